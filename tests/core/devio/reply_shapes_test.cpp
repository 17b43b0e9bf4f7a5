// The shapes of the declared reply kinds (devio/reply_shapes.h), on what the
// simulated controller answers: each kind a produced drive gives is taken
// whole through the one way in, and each way a failing firmware answers
// instead (blank, erased, noise, cut off, the command block echoed) fails
// the read, unless the bytes read are the drive's own all the same; then
// each kind's own rules on replies edited by hand from whole ones, and the
// check across two replies.
#include "devio/reply_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devio/reply_agreement.h"
#include "devio/vendor_reply.h"
#include "devio/vendor_wrappers.h"
#include "tests/core/devio/vendor_support.h"

namespace {

using vendortest::VendorFixture;
using Bytes = std::vector<uint8_t>;

class ReplyShapesTest : public VendorFixture {
  protected:
    // A produced drive in its second ISP form: every kind below answers.
    void StartProduced() {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIspRdt;
        profile.ispInstalled = true;
        StartVx(profile);
    }
};

// One kind as its readers read it: the read, and its command block.
struct Kind {
    const char* name;
    ReplyKind kind;
    int opcode;
    uint32_t length;
    std::function<int(DriveHandle, Bytes&)> read;
};

uint16_t SystemBlock(DriveHandle handle) {
    Bytes id(1024, 0);
    CmdStatus status{};
    if (!ReadFlashID(&status, handle, id.data(), 1024, kTransportScsi)) return 0;
    return static_cast<uint16_t>(id[564] << 8 | id[565]);
}

std::vector<Kind> Kinds() {
    auto systemPage = [](ReplyKind kind) {
        return [kind](DriveHandle handle, Bytes& bytes) {
            const uint16_t block = SystemBlock(handle);
            CmdStatus status{};
            return ReadSystemDataAs(kind, &status, handle, block, 0, 0, 17, bytes.data(),
                                    static_cast<uint32_t>(bytes.size()), kTransportScsi);
        };
    };
    return {
        {"flash ID", ReplyKind::kFlashId7093, 0x20, 1024,
         [](DriveHandle handle, Bytes& bytes) {
             CmdStatus status{};
             return ReadFlashID(&status, handle, bytes.data(), 1024, kTransportScsi);
         }},
        {"parameter page", ReplyKind::kInfoBlock7093, 0x04, 512,
         [](DriveHandle handle, Bytes& bytes) {
             CmdStatus status{};
             return ReadParameter(&status, handle, bytes.data(), kTransportScsi);
         }},
        {"IDENTIFY", ReplyKind::kIdentify7093, 0x3F, 512,
         [](DriveHandle handle, Bytes& bytes) {
             CmdStatus status{};
             return ReadIdentify(&status, handle, bytes.data(), kTransportScsi);
         }},
        {"CID page", ReplyKind::kCidPage7093, 0x12, 2560, systemPage(ReplyKind::kCidPage7093)},
        {"system page", ReplyKind::kProducedSystemPage7093, 0x12, 4096,
         systemPage(ReplyKind::kProducedSystemPage7093)},
    };
}

TEST_F(ReplyShapesTest, AProducedDrivesRepliesAreTakenAndEveryBrokenFormFailsTheRead) {
    const struct {
        const char* name;
        sim::VxReplyFault fault;
    } faults[] = {{"blank", sim::VxReplyFault::kBlank},
                  {"erased", sim::VxReplyFault::kErased},
                  {"noise", sim::VxReplyFault::kRandom},
                  {"cut", sim::VxReplyFault::kCut},
                  {"echo", sim::VxReplyFault::kEcho}};
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        StartProduced();
        Bytes whole(kind.length, 0);
        ASSERT_EQ(kind.read(handle_, whole), 1) << LastRefusedVendorReply();
        for (const auto& f : faults) {
            SCOPED_TRACE(f.name);
            vx().SetReplyFault(kind.opcode, f.fault);
            Bytes spoilt(kind.length, 0x3C);
            if (kind.read(handle_, spoilt) == 1) {
                // A fault past what the read takes leaves the drive's own bytes.
                EXPECT_EQ(spoilt, whole) << "broken bytes were taken";
            } else {
                EXPECT_NE(LastRefusedVendorReply(), nullptr);
                EXPECT_EQ(spoilt, Bytes(kind.length, 0x3C)) << "the caller's buffer was changed";
            }
            vx().SetReplyFault(-1, sim::VxReplyFault::kErased);
        }
    }
}

// Each kind's rules on replies edited by hand from the drive's whole ones.
TEST_F(ReplyShapesTest, EachKindRefusesWhatItsOwnFieldsCannotHold) {
    StartProduced();
    std::vector<Bytes> whole;
    for (const Kind& kind : Kinds()) {
        whole.emplace_back(kind.length, 0);
        ASSERT_EQ(kind.read(handle_, whole.back()), 1) << kind.name;
    }
    Bytes& id = whole[0];
    using Edit = std::function<void(Bytes&)>;
    const struct {
        const char* what;
        size_t kind;  // in Kinds()
        Edit edit;
        const char* why;  // nullptr: taken
    } cases[] = {
        {"flash ID: a state no firmware has", 0, [](Bytes& b) { b[4] = 5; },
         "holds no firmware state"},
        // A drive whose flash answers no ID says so itself ("FlashID Empty").
        {"flash ID: no die with a known maker", 0,
         [](Bytes& b) { std::memset(b.data() + 48, 0, 256); }, nullptr},
        {"flash ID: its system block past its system blocks", 0,
         [](Bytes& b) { b[564] = 0, b[565] = static_cast<uint8_t>(b[571] + 1); },
         "names a system block past its own"},
        {"flash ID: out of ISP, no system block to name", 0,
         [](Bytes& b) { b[4] = 0, b[564] = 0x7F; }, nullptr},
        // A page size the page does not name is the drive's answer: the
        // device detail says "Can't get SectorsPerPage information".
        {"parameter: no page size", 1, [](Bytes& b) { b[27] = 3; }, nullptr},
        {"parameter: both copies in one block", 1, [](Bytes& b) { b[38] = b[36], b[39] = 0; },
         "names one block for both ISP copies"},
        {"IDENTIFY: a control byte in its serial", 2, [](Bytes& b) { b[25] = 0x07; },
         "holds a serial number that is not text"},
        // An image may leave a field's end unset, never its middle.
        {"IDENTIFY: a NUL in the middle of its serial", 2, [](Bytes& b) { b[22] = 0x00; },
         "holds a serial number that is not text"},
        {"IDENTIFY: its serial's end unset", 2, [](Bytes& b) { b[38] = b[39] = b[510] = 0x00; },
         nullptr},
        {"IDENTIFY: no serial set", 2,
         [](Bytes& b) { std::memset(b.data() + 20, 0, 20), b[510] = 0x00; }, nullptr},
        {"IDENTIFY: a control byte in its firmware", 2, [](Bytes& b) { b[47] = 0x01; },
         "holds a firmware revision that is not text"},
        {"IDENTIFY: a control byte in its model", 2, [](Bytes& b) { b[60] = 0x07; },
         "holds a model number that is not text"},
        // A VX7093's image may carry no model; a VX7081 ID table kept as a
        // drive's identity must (vendor_reply_test).
        {"IDENTIFY: a model of blanks", 2,
         [](Bytes& b) { std::memset(b.data() + 54, ' ', 40), b[510] = 0; }, nullptr},
        {"IDENTIFY: its checksum", 2, [](Bytes& b) { b[100] ^= 1; }, "fails its checksum"},
        // Without the integrity word there is no checksum to fail.
        {"IDENTIFY: unsigned", 2, [](Bytes& b) { b[510] = 0, b[100] ^= 1; }, nullptr},
        {"CID page: settings never written", 3,
         [](Bytes& b) { std::memset(b.data() + 384, 0, 128); }, "holds blank settings"},
        {"CID page: settings erased", 3, [](Bytes& b) { std::memset(b.data() + 384, 0xFF, 128); },
         "holds erased settings"},
        // The CID page the QC reads needs no produced drive's mark.
        {"CID page: not a produced drive's", 3, [](Bytes& b) { b[15] = 0; }, nullptr},
        {"system page: not a produced drive's", 4, [](Bytes& b) { b[15] = 0; },
         "holds no produced drive's mark"},
        {"system page: settings never written", 4,
         [](Bytes& b) { std::memset(b.data() + 384, 0, 128); }, "holds blank settings"},
    };
    const std::vector<Kind> kinds = Kinds();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Kind& kind = kinds[c.kind];
        Bytes edited = whole[c.kind];
        c.edit(edited);
        Bytes block(16, 0);
        block[0] = 0xF0;
        block[1] = static_cast<uint8_t>(kind.opcode);
        const char* why =
            VendorReplyProblem(ReplyKindInfoOf(kind.kind), block.data(), edited.data(),
                               static_cast<uint32_t>(edited.size()), nullptr);
        EXPECT_EQ(why ? std::string(why) : "(taken)", c.why ? c.why : "(taken)");
    }
    // A parameter page naming a copy outside the system blocks its drive's
    // flash-ID reply gives: each alone is taken, together they disagree.
    Bytes parameter = whole[1];
    EXPECT_EQ(ParameterCopiesProblem(parameter.data(), id.data()), nullptr);
    parameter[38] = static_cast<uint8_t>(id[571] + 1);
    parameter[39] = 0;
    EXPECT_STREQ(ParameterCopiesProblem(parameter.data(), id.data()),
                 "names ISP copies outside the system blocks");
    parameter[38] = whole[1][38];
    parameter[39] = 1;
    EXPECT_STREQ(ParameterCopiesProblem(parameter.data(), id.data()),
                 "names ISP copies outside the system blocks");
}

// A named kind only for the commands of its road, direction and opcode: a
// step that names another sends nothing.
TEST_F(ReplyShapesTest, AKindNamedForAnotherOpcodeSendsNothing) {
    StartProduced();
    const uint16_t block = SystemBlock(handle_);
    const uint64_t before = drive().commandCount();
    Bytes bytes(2560, 0x3C);
    CmdStatus status{};
    EXPECT_EQ(ReadSystemDataAs(ReplyKind::kIdentify7093, &status, handle_, block, 0, 0, 17,
                               bytes.data(), 2560, kTransportScsi),
              0);
    const uint32_t systemError = status.systemError;
    EXPECT_EQ(systemError, 87u);
    EXPECT_EQ(bytes, Bytes(2560, 0x3C));
    EXPECT_EQ(drive().commandCount(), before);
}

TEST(BadTablePagesTest, BothHalvesOfTheRangeHoldAPage) {
    EXPECT_EQ(BadTablePagesProblem(16, 18), nullptr);
    EXPECT_EQ(BadTablePagesProblem(0, 254), nullptr);
    for (auto [first, last] : {std::pair{16, 17}, {16, 16}, {17, 16}, {0, 0}, {255, 255}}) {
        EXPECT_STREQ(BadTablePagesProblem(static_cast<uint8_t>(first), static_cast<uint8_t>(last)),
                     "names no table pages")
            << first << ":" << last;
    }
}

// The information page a bad-block table is read by, through the gate as
// its kind: the tag and a table, never a page the drive did not fill.
TEST(TableInfoPageTest, AnInfoPageNamesItsTagAndATable) {
    const Bytes block = {0xF0, 0x0A, 0, 2, 1, 0, 0, 0, 0x11, 0, 0, 2, 0, 0, 0, 0};
    const ReplyKindInfo& kind = ReplyKindInfoOf(ReplyKind::kTableInfoPage7081);
    auto problem = [&](const Bytes& page) {
        return VendorReplyProblem(kind, block.data(), page.data(),
                                  static_cast<uint32_t>(page.size()), nullptr);
    };
    Bytes page(1024, 0);
    std::memcpy(page.data(), "VX7081PARA", 10);
    page[128] = 16;
    page[129] = 24;
    // Its records end erased.
    std::fill(page.begin() + 512, page.end(), 0xFF);
    EXPECT_EQ(problem(page), nullptr);
    page[129] = 17;
    EXPECT_STREQ(problem(page), "names no table pages");
    page[129] = 24;
    page[0] = 'W';
    EXPECT_STREQ(problem(page), "holds no VX7081PARA tag");
    Bytes echoed(1024, 0);
    std::copy(block.begin(), block.end(), echoed.begin());
    EXPECT_STREQ(problem(echoed), "is the command block sent back");
    EXPECT_STREQ(problem(Bytes(1024, 0xFF)), "reads erased");
    EXPECT_STREQ(problem(Bytes(1024, 0x00)), "reads blank");
}

}  // namespace
