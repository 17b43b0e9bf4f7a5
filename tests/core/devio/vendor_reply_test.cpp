#include "devio/vendor_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "devio/legacy_transport.h"
#include "devio/vendor_wrappers.h"
#include "sim/drive/vx7081_controller.h"
#include "tests/core/devio/vendor_support.h"

namespace {

using namespace vendortest;
using Bytes = std::vector<uint8_t>;
using sim::VxReplyFault;

Bytes Block(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    Bytes block(16, 0);
    for (auto [at, value] : bytes) block[at] = value;
    return block;
}

const char* KindName(ReplyRoad road, const Bytes& block) {
    return ReplyKindOf(road, block.data()).name;
}

TEST(VendorReplyKindsTest, EachBlockFindsItsDeclaredKind) {
    struct Case {
        ReplyRoad road;
        Bytes block;
        const char* kind;
    } cases[] = {
        {ReplyRoad::kVx7093, Block({{0, 0xF0}, {1, 0x20}, {11, 2}}), "kFlashId7093"},
        {ReplyRoad::kVx7093, Block({{0, 0xF0}, {1, 0x3F}, {11, 1}}), "kIdentify7093"},
        {ReplyRoad::kVx7093, Block({{0, 0xF0}, {1, 0xBF}}), "kRdtRetry7093"},
        {ReplyRoad::kVx7093, Block({{0, 0xF0}, {1, 0x99}}), "kRaw7093"},
        {ReplyRoad::kVx7093, Block({{0, 0xF1}, {1, 0x19}}), "kRaw7093"},
        {ReplyRoad::kVx7081, Block({{0, 0xF0}, {1, 0x20}}), "kFlashId7081"},
        {ReplyRoad::kVx7081, Block({{0, 0xF0}, {1, 0x3F}}), "kIdentify7081"},
        // F0 0A by what it reads: a unit of a copy with its spare sector
        // (either half), or a page; the ISP header and the information page
        // only as the steps that read them name them.
        {ReplyRoad::kVx7081, Block({{0, 0xF0}, {1, 0x0A}, {3, 3}, {4, 7}, {8, 0x95}, {11, 9}}),
         "kIspUnit7081"},
        {ReplyRoad::kVx7081, Block({{0, 0xF0}, {1, 0x0A}, {3, 2}, {8, 0x11}, {11, 5}}),
         "kFlashPage7081"},
        {ReplyRoad::kVx7081, Block({{0, 0xF0}, {1, 0x0A}, {4, 1}, {8, 0x11}, {11, 2}}),
         "kFlashPage7081"},
        {ReplyRoad::kVx7081, Block({{0, 0xF0}, {1, 0x0C}, {3, 2}, {11, 1}}), "kEraseAnswer7081"},
        {ReplyRoad::kVx7081, Block({{0, 0xF0}, {1, 0x77}}), "kRaw7081"},
        {ReplyRoad::kVx7081, Block({{0, 0xF1}, {1, 0xBE}}), "kRawWrite7081"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(KindName(c.road, c.block), c.kind);
    }
}

TEST(VendorReplyKindsTest, EachKindIsDeclaredOnceAndKeepsTheRulesOfEveryReply) {
    std::set<std::string> names;
    for (const ReplyKindInfo& kind : DeclaredReplyKinds()) {
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(names.insert(kind.name).second) << "declared twice";
        EXPECT_EQ(&ReplyKindInfoOf(kind.kind), &kind);
        EXPECT_NE(kind.rules & kRefuseUnfilled, 0u) << "a buffer never filled is no reply";
        // Only a kind whose firmware answers "no such function" with the
        // block itself lets the block through.
        if (kind.kind != ReplyKind::kRdtRetry7093) {
            EXPECT_NE(kind.rules & kRefuseEcho, 0u);
        }
    }
}

// What no reply of a kind can be, checked on its bytes alone.
TEST(VendorReplyCheckTest, RefusesWhatNoReplyOfItsKindCanBe) {
    const Bytes flashIdBlock = Block({{0, 0xF0}, {1, 0x20}, {11, 2}});
    const Bytes identifyBlock = Block({{0, 0xF0}, {1, 0x3F}, {11, 1}});
    const Bytes pageBlock = Block({{0, 0xF0}, {1, 0x0A}, {3, 9}, {4, 3}, {11, 2}});
    Bytes flashId(1024, 0);
    flashId[4] = 2;
    for (int i = 48; i < 56; ++i) flashId[i] = static_cast<uint8_t>(0x90 + i);
    flashId[564] = 0;
    flashId[565] = 2;
    flashId[571] = 7;  // 8 system blocks
    Bytes unfilled(1024);
    PrepareVendorReply(unfilled.data(), 1024);
    // The first sector moved, the second never did.
    Bytes half = unfilled;
    std::copy(flashId.begin(), flashId.begin() + 512, half.begin());
    Bytes echoed(1024, 0);
    std::copy(flashIdBlock.begin(), flashIdBlock.end(), echoed.begin());
    Bytes cut = flashId;
    std::fill(cut.begin() + 512, cut.end(), 0xFF);
    Bytes noState = flashId;
    noState[4] = 9;
    Bytes identify(512, 0);
    std::memcpy(identify.data() + 54, "XEDOM DS", 8);
    Bytes badSum = identify;
    badSum[510] = 0xA5;
    badSum[511] = 0x00;
    Bytes goodSum = identify;
    goodSum[510] = 0xA5;
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + goodSum[i]);
    goodSum[511] = static_cast<uint8_t>(-sum);
    Bytes controlModel = identify;
    controlModel[60] = 0x07;
    Bytes controlSerial = identify;
    controlSerial[20] = 0x01;
    Bytes noModel = identify;
    std::fill(noModel.begin() + 54, noModel.begin() + 94, ' ');
    // An IDENTIFY read left in the buffer, as the flash-ID reply.
    Bytes stale(1024, 0);
    std::copy(identify.begin(), identify.end(), stale.begin());
    const PreviousReply identifyBefore{ReplyKind::kIdentify7093, identifyBlock.data(),
                                       identify.data(), 512};
    const PreviousReply flashIdBefore{ReplyKind::kFlashId7093, flashIdBlock.data(), stale.data(),
                                      1024};
    const PreviousReply pageBefore{ReplyKind::kRaw7093, pageBlock.data(), stale.data(), 1024};

    struct Case {
        const char* name;
        ReplyRoad road;
        const Bytes& block;
        const Bytes& reply;
        const PreviousReply* previous;
        const char* problem;  // nullptr: taken
    } cases[] = {
        {"the drive's flash ID", ReplyRoad::kVx7093, flashIdBlock, flashId, nullptr, nullptr},
        {"a buffer never filled", ReplyRoad::kVx7093, flashIdBlock, unfilled, nullptr,
         "was never filled by the drive"},
        {"one sector of two filled", ReplyRoad::kVx7093, flashIdBlock, half, nullptr,
         "was never filled by the drive"},
        {"the block handed back", ReplyRoad::kVx7093, flashIdBlock, echoed, nullptr,
         "is the command block sent back"},
        {"erased", ReplyRoad::kVx7093, flashIdBlock, Bytes(1024, 0xFF), nullptr, "reads erased"},
        {"blank", ReplyRoad::kVx7093, flashIdBlock, Bytes(1024, 0x00), nullptr, "reads blank"},
        {"cut in its middle", ReplyRoad::kVx7093, flashIdBlock, cut, nullptr,
         "is erased from its middle on"},
        {"no firmware state", ReplyRoad::kVx7093, flashIdBlock, noState, nullptr,
         "holds no firmware state"},
        {"another table left in the buffer", ReplyRoad::kVx7093, flashIdBlock, stale,
         &identifyBefore, "repeats the reply of the command before"},
        // A drive answers the same command the same way.
        {"the same command again", ReplyRoad::kVx7093, flashIdBlock, stale, &flashIdBefore,
         nullptr},
        {"a page may hold a table's copy", ReplyRoad::kVx7093, flashIdBlock, flashId, &pageBefore,
         nullptr},
        {"IDENTIFY", ReplyRoad::kVx7093, identifyBlock, identify, nullptr, nullptr},
        {"IDENTIFY signed and summed", ReplyRoad::kVx7093, identifyBlock, goodSum, nullptr,
         nullptr},
        {"IDENTIFY failing its sum", ReplyRoad::kVx7093, identifyBlock, badSum, nullptr,
         "fails its checksum"},
        {"IDENTIFY with a control byte in its model", ReplyRoad::kVx7093, identifyBlock,
         controlModel, nullptr, "holds a model number that is not text"},
        // The VX7081 ID table's serial is left to the road that reads it,
        // and names it; a VX7093's IDENTIFY carries its serial as text.
        {"IDENTIFY with a control byte in its serial", ReplyRoad::kVx7081, identifyBlock,
         controlSerial, nullptr, nullptr},
        {"VX7093 IDENTIFY with a control byte in its serial", ReplyRoad::kVx7093, identifyBlock,
         controlSerial, nullptr, "holds a serial number that is not text"},
        // A VX7081 ID table is kept as a drive's identity: its model is there.
        {"an ID table of no model", ReplyRoad::kVx7081, identifyBlock, noModel, nullptr,
         "holds no model number"},
        {"VX7093 IDENTIFY of no model", ReplyRoad::kVx7093, identifyBlock, noModel, nullptr,
         nullptr},
        // A page of the flash may be erased, blank or end erased.
        {"an erased page", ReplyRoad::kVx7093, pageBlock, Bytes(1024, 0xFF), nullptr, nullptr},
        {"a blank page", ReplyRoad::kVx7093, pageBlock, Bytes(1024, 0x00), nullptr, nullptr},
        {"a page never filled", ReplyRoad::kVx7093, pageBlock, unfilled, nullptr,
         "was never filled by the drive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyKindInfo& kind = ReplyKindOf(c.road, c.block.data());
        const char* problem = VendorReplyProblem(kind, c.block.data(), c.reply.data(),
                                                 static_cast<uint32_t>(c.reply.size()), c.previous);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, nullptr) << problem;
        } else {
            EXPECT_STREQ(problem, c.problem);
        }
    }
    // The same flash ID twice is the drive's answer both times; another
    // command's table in its place is not, once it was taken.
    EXPECT_EQ(TakeVendorReply(ReplyRoad::kVx7093, 77, identifyBlock.data(), identify.data(), 512),
              nullptr);
    EXPECT_STREQ(TakeVendorReply(ReplyRoad::kVx7093, 77, flashIdBlock.data(), stale.data(), 1024),
                 "repeats the reply of the command before");
    ForgetVendorReplies(77);
    EXPECT_EQ(TakeVendorReply(ReplyRoad::kVx7093, 77, flashIdBlock.data(), stale.data(), 1024),
              nullptr)
        << "a closed drive's replies are forgotten";
    ForgetVendorReplies(INVALID_HANDLE_VALUE);
}

// Every form of a reply that is none of the drive's, on every road a
// vendor read takes: the read fails with "the data is invalid", and the
// caller's buffer is as the caller left it.
class VendorReplyRoadTest : public VendorFixture {};

TEST_F(VendorReplyRoadTest, ABrokenFlashIdReplyFailsItsReadOnEveryRoad) {
    for (const Road& road : kRoads) {
        for (VxReplyFault fault :
             {VxReplyFault::kErased, VxReplyFault::kBlank, VxReplyFault::kRandom,
              VxReplyFault::kCut, VxReplyFault::kShort, VxReplyFault::kUnfilled,
              VxReplyFault::kEcho, VxReplyFault::kPrevious}) {
            SCOPED_TRACE(std::string(road.name) + " " + sim::ReplyFaultName(fault));
            sim::VxProfile profile;
            profile.initialState = sim::VxFwState::kIsp;
            profile.replyFaultOpcode = 0x20;
            profile.replyFault = fault;
            profile.replyFaultBytes = 512;
            profile.replyFaultOnCount = 2;
            StartVx(profile);
            Use(road);
            CmdStatus status;
            Bytes reply(1024, 0x3C);
            ASSERT_EQ(ReadFlashID(&status, handle_, reply.data(), 1024, road.mode), 1);
            ASSERT_NE(reply, Bytes(1024, 0x3C));
            // The reply before this one: IDENTIFY, a table of another command.
            Bytes identify(512);
            ASSERT_EQ(ReadIdentify(&status, handle_, identify.data(), road.mode), 1);
            std::fill(reply.begin(), reply.end(), 0x3C);
            EXPECT_EQ(ReadFlashID(&status, handle_, reply.data(), 1024, road.mode), 0);
            // The direct road sees a short data phase for what it is first.
            const bool seenShort = road.direct && fault == VxReplyFault::kShort;
            // CmdStatus is packed: its fields are read by value.
            const uint32_t systemError = status.systemError;
            const uint32_t errorClass = status.errorClass;
            EXPECT_EQ(systemError, seenShort ? 1117u : 13u);
            EXPECT_EQ(errorClass, 4u);
            EXPECT_EQ(reply, Bytes(1024, 0x3C));
            ForgetVendorReplies(handle_);
        }
    }
}

TEST_F(VendorReplyRoadTest, ABrokenReplyFailsTheOlderGenerationsReadToo) {
    for (VxReplyFault fault :
         {VxReplyFault::kErased, VxReplyFault::kBlank, VxReplyFault::kCut, VxReplyFault::kShort,
          VxReplyFault::kUnfilled, VxReplyFault::kEcho, VxReplyFault::kPrevious}) {
        SCOPED_TRACE(sim::ReplyFaultName(fault));
        sim::Vx7081Profile profile;
        profile.initialState = sim::Vx7081State::kIsp;
        profile.ispInstalled = true;
        profile.replyFaultOpcode = 0x20;
        profile.replyFault = fault;
        profile.replyFaultBytes = 512;
        Start(std::make_unique<sim::Vx7081Controller>(profile));
        const uint8_t identifyBlock[16] = {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        Bytes identify(512);
        ASSERT_EQ(
            VendorCmdRead7081(0, nullptr, nullptr, handle_, identify.data(), 512, identifyBlock),
            1);
        const uint8_t flashIdBlock[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        Bytes reply(1024, 0x3C);
        EXPECT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle_, reply.data(), 1024, flashIdBlock),
                  0);
        EXPECT_EQ(reply, Bytes(1024, 0x3C));
        ForgetVendorReplies(handle_);
    }
}

}  // namespace
