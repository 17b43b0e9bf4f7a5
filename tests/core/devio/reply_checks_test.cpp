// The reply checks on what the simulated controller answers: each kind of
// reply a produced drive gives is taken whole, and each way a failing
// firmware answers instead (blank, erased, noise, cut off, the command block
// echoed) is refused, unless the bytes read are the drive's own all the same;
// then the checks' own rules on replies made by hand.
#include "devio/reply_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devio/vendor_wrappers.h"
#include "tests/core/devio/vendor_support.h"

namespace {

using vendortest::VendorFixture;

// Gives each test a simulated drive to read from. StartProduced has to come before the reads,
// which go through handle_.
class ReplyChecksTest : public VendorFixture {
  protected:
    // A produced drive in its second ISP form: every kind below answers.
    void StartProduced() {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIspRdt;
        profile.ispInstalled = true;
        StartVx(profile);
    }
    // A failed read is reported without stopping the test, and the caller then gets the reply as
    // far as it was filled, zeros elsewhere.
    std::vector<uint8_t> FlashId() {
        std::vector<uint8_t> reply(1024, 0);
        CmdStatus status{};
        EXPECT_EQ(ReadFlashID(&status, handle_, reply.data(), 1024, kTransportScsi), 1);
        return reply;
    }
};

// One kind of reply: the opcode a fault is attached to, and a reader that fills the bytes and
// returns null when the check takes them. A command that fails returns a text too, so it counts as
// a refusal just as a failed check does.
struct Kind {
    const char* name;
    int opcode;
    // Reads the reply and says what its check makes of it.
    std::function<const char*(DriveHandle, std::vector<uint8_t>&)> read;
};

// The buffer is zeroed first, so bytes a reply does not deliver are the same in each run and two
// reads can be compared whole.
const char* ReadFlashIdChecked(DriveHandle handle, std::vector<uint8_t>& bytes) {
    bytes.assign(1024, 0);
    CmdStatus status{};
    if (!ReadFlashID(&status, handle, bytes.data(), 1024, kTransportScsi)) return "read failed";
    return reply::FlashIdStateProblem(bytes.data());
}

std::vector<Kind> Kinds() {
    return {
        {"flash ID", 0x20, ReadFlashIdChecked},
        {"parameter page", 0x04,
         [](DriveHandle handle, std::vector<uint8_t>& bytes) -> const char* {
             bytes.assign(1024, 0);
             CmdStatus status{};
             if (!ReadParameter(&status, handle, bytes.data(), kTransportScsi)) {
                 return "read failed";
             }
             // The command is given 1024 bytes of room, but only the first 512 are checked.
             // Cutting the vector also keeps the rest out of the later comparison of a spoilt
             // reply with the whole one.
             bytes.resize(512);
             return reply::ParameterPageProblem(bytes.data(), bytes.size());
         }},
        {"IDENTIFY", 0x3F,
         [](DriveHandle handle, std::vector<uint8_t>& bytes) -> const char* {
             bytes.assign(512, 0);
             CmdStatus status{};
             if (!ReadIdentify(&status, handle, bytes.data(), kTransportScsi)) return "read failed";
             return reply::IdentifyProblem(bytes.data());
         }},
        {"system page", 0x12,
         [](DriveHandle handle, std::vector<uint8_t>& bytes) -> const char* {
             // The block the flash-ID reply names, as the readers take it.
             std::vector<uint8_t> id(1024, 0);
             CmdStatus status{};
             if (!ReadFlashID(&status, handle, id.data(), 1024, kTransportScsi)) return "no ID";
             bytes.assign(4096, 0);
             // The block number is stored high byte first: bytes 1 and 2 would name block 0x0102,
             // or 258.
             const auto block = static_cast<uint16_t>(id[564] << 8 | id[565]);
             if (!ReadSystemData(&status, handle, block, 0, 0, 17, bytes.data(), 4096,
                                 kTransportScsi)) {
                 return "read failed";
             }
             return reply::SystemPageProblem(bytes.data(), bytes.size());
         }},
    };
}

// For each kind, a clean read first sets the reference bytes, then the same read is repeated under
// each fault. A spoilt reply may pass the check only if its bytes equal the reference.
TEST_F(ReplyChecksTest, AProducedDrivesRepliesAreTakenAndEveryBrokenFormIsRefused) {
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
        // Each kind starts on a new drive, so no state is carried over from the faults of the kind
        // before.
        StartProduced();
        std::vector<uint8_t> whole;
        const char* why = kind.read(handle_, whole);
        ASSERT_EQ(why, nullptr) << why;
        for (const auto& f : faults) {
            SCOPED_TRACE(f.name);
            vx().SetReplyFault(kind.opcode, f.fault);
            std::vector<uint8_t> spoilt;
            why = kind.read(handle_, spoilt);
            // A fault past what the read takes leaves the drive's own bytes.
            if (why == nullptr) {
                EXPECT_EQ(spoilt, whole) << "broken bytes were taken";
            }
            // No kind has opcode -1, so the fault named beside it does not matter.
            vx().SetReplyFault(-1, sim::VxReplyFault::kErased);
        }
    }
}

// The checks' rules on replies made by hand from whole ones.
TEST_F(ReplyChecksTest, EachKindRefusesWhatItsOwnFieldsCannotHold) {
    StartProduced();
    std::vector<uint8_t> id = FlashId();
    std::vector<uint8_t> parameter(512, 0), identify(512, 0), system(4096, 0);
    CmdStatus status{};
    ASSERT_EQ(ReadParameter(&status, handle_, parameter.data(), kTransportScsi), 1);
    ASSERT_EQ(ReadIdentify(&status, handle_, identify.data(), kTransportScsi), 1);
    ASSERT_EQ(ReadSystemData(&status, handle_, static_cast<uint16_t>(id[564] << 8 | id[565]), 0, 0,
                             17, system.data(), 4096, kTransportScsi),
              1);
    // The flash ID is passed as well here, so that the ISP copies can be held against the drive's
    // system blocks. These three checks are fatal because the cases below blame each refusal on
    // their one edit, which holds only if the unedited replies are taken.
    ASSERT_EQ(reply::ParameterPageProblem(parameter.data(), 512, id.data()), nullptr);
    ASSERT_EQ(reply::IdentifyProblem(identify.data()), nullptr);
    ASSERT_EQ(reply::SystemPageProblem(system.data(), system.size()), nullptr);

    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Each case names a whole reply, one edit to it and the exact reason expected. The pointer in
    // bytes has two uses: it says which reply to copy and, further down, which check to run.
    const struct {
        const char* what;
        std::vector<uint8_t>* bytes;
        Edit edit;
        std::string why;
    } cases[] = {
        {"flash ID: a state no firmware has", &id, [](auto& b) { b[4] = 5; },
         "without a firmware state"},
        {"flash ID: no die with a known maker", &id,
         [](auto& b) { std::memset(b.data() + 48, 0, 256); }, "without a flash ID"},
        {"flash ID: its system page past its system blocks", &id,
         [](auto& b) { b[564] = 0, b[565] = static_cast<uint8_t>(b[571] + 1); },
         "naming a system block past its own"},
        {"parameter: no page size", &parameter, [](auto& b) { b[27] = 3; }, "without a page size"},
        {"parameter: both copies in one block", &parameter,
         [](auto& b) { b[38] = b[36], b[39] = 0; }, "naming one block for both ISP copies"},
        {"parameter: a copy outside the system blocks", &parameter, [](auto& b) { b[39] = 1; },
         "naming ISP copies outside the system blocks"},
        {"IDENTIFY: a control byte in its serial", &identify, [](auto& b) { b[25] = 0x07; },
         "without text in its serial, firmware or model"},
        {"IDENTIFY: a model of blanks", &identify,
         [](auto& b) { std::memset(b.data() + 54, ' ', 40); }, "without a model name"},
        {"IDENTIFY: its checksum", &identify, [](auto& b) { b[100] ^= 1; },
         "with a wrong checksum"},
        {"system page: settings never written", &system,
         [](auto& b) { std::memset(b.data() + 384, 0, 128); }, "without settings (blank)"},
        {"system page: settings erased", &system,
         [](auto& b) { std::memset(b.data() + 384, 0xFF, 128); }, "without settings (erased)"},
        {"system page: not a produced drive's", &system, [](auto& b) { b[15] = 0; },
         "without the produced drive's mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The edit works on a copy, so cases do not build on each other and the parameter page is
        // still compared with an unspoilt flash ID.
        std::vector<uint8_t> edited = *c.bytes;
        c.edit(edited);
        // The order of the checks shows in the reasons: a control byte in the serial upsets the
        // IDENTIFY checksum too, yet the text is what must be named, so the text fields have to be
        // looked at before the checksum.
        const char* why =
            c.bytes == &id          ? reply::FlashIdStateProblem(edited.data())
            : c.bytes == &parameter ? reply::ParameterPageProblem(edited.data(), 512, id.data())
            : c.bytes == &identify  ? reply::IdentifyProblem(edited.data())
                                    : reply::SystemPageProblem(edited.data(), edited.size());
        // A null reason becomes "(taken)", since a std::string cannot be built from null and a
        // reply taken by mistake then reads plainly in the failure.
        EXPECT_EQ(why ? std::string(why) : "(taken)", c.why);
    }
    // The CID page the QC reads needs no produced drive's mark.
    system[15] = 0;
    // SystemPageProblem refuses this same page for its missing mark. The original vector is
    // changed here, which is possible only because the table of cases is done with it.
    EXPECT_EQ(reply::CidPageProblem(system.data(), system.size()), nullptr);
    // A model or serial shorter than its field is padded with blanks, and
    // an IDENTIFY without the integrity word has no checksum to fail.
    identify[510] = 0;
    // Clearing byte 510 alters the sum of the bytes without adjusting byte 511, so this reply
    // would be refused if the checksum were still worked out.
    EXPECT_EQ(reply::IdentifyProblem(identify.data()), nullptr);
}

TEST(BadTablePagesTest, BothHalvesOfTheRangeHoldAPage) {
    // Pages 16 to 18 are the narrowest range taken: a difference of 2 leaves one page for each
    // half, while 16 to 17 leaves a difference of 1, which cannot be shared.
    EXPECT_EQ(reply::BadTablePagesProblem(16, 18), nullptr);
    EXPECT_EQ(reply::BadTablePagesProblem(0, 254), nullptr);
    // The first pair is spelled out to give the list its element type. Besides ranges that are too
    // narrow, the list holds a reversed one, 17 to 16.
    for (auto [first, last] : {std::pair{16, 17}, {16, 16}, {17, 16}, {0, 0}, {255, 255}}) {
        EXPECT_STREQ(
            reply::BadTablePagesProblem(static_cast<uint8_t>(first), static_cast<uint8_t>(last)),
            "naming no table pages")
            << first << ":" << last;
    }
}

TEST(InfoPage7081Test, AnInfoPageNamesItsTagAndATable) {
    std::vector<uint8_t> page(1024, 0);
    std::memcpy(page.data(), "VX7081PARA", 10);
    // Bytes 128 and 129 hold the first and last table page and follow the range rule of the test
    // above, so 16 to 24 is taken and 16 to 17 is not.
    page[128] = 16;
    page[129] = 24;
    EXPECT_EQ(reply::InfoPage7081Problem(page.data(), page.size()), nullptr);
    page[129] = 17;
    EXPECT_STREQ(reply::InfoPage7081Problem(page.data(), page.size()), "naming no table pages");
    page[129] = 24;
    page[0] = 'W';
    EXPECT_STREQ(reply::InfoPage7081Problem(page.data(), page.size()),
                 "without its VX7081PARA tag");
    std::vector<uint8_t> echoed(1024, 0);
    echoed[0] = 0xF0, echoed[1] = 0x0A, echoed[11] = 2;
    // This reply has no tag either, but the echo is named first: the general forms of a broken
    // reply are told apart before the page's own fields are read. The erased page below shows the
    // same order.
    EXPECT_STREQ(reply::InfoPage7081Problem(echoed.data(), echoed.size()), "echoed");
    EXPECT_STREQ(reply::InfoPage7081Problem(std::vector<uint8_t>(1024, 0xFF).data(), 1024),
                 "erased");
}

// A bad-block image as the table of a drive of 2 CEs x 3 channels x 2
// planes and 100 blocks a CE: only its dies, planes and blocks may be marked.
TEST(BadTableImageTest, AnImageMarksOnlyBlocksTheDriveHas) {
    std::vector<uint8_t> reply(1024, 0);
    // Both counts are stored less one, the CEs in the low bits and the channels from bit 3 up: 1 |
    // 2 << 3 = 17.
    reply[11] = static_cast<uint8_t>(1 | 2 << 3);  // 2 CEs, 3 channels
    // The plane count is stored less one as well, from bit 5 up.
    reply[45] = 1 << 5;                            // 2 planes
    reply[16] = 0;
    // With byte 16 as the high half, 0 and 100 make 100 blocks, numbered 0 to 99.
    reply[17] = 100;
    // A block takes 32 bytes, so the image has room for 262144 / 32 = 8192 blocks, far more than
    // the 100 this drive has.
    std::vector<uint8_t> image(262144, 0);
    // Within a block each CE has 4 bytes, each byte holds two channels, the lower one in the low
    // four bits, and each bit is a plane. Offset 224 + 4 + 1 = 229 is thus CE 1 with channels 2
    // and 3, and 0x02 is plane 1 of channel 2.
    image[32 * 7 + 4 * 1 + 1] = 0x02;   // block 7, CE 1, channel 2, plane 1
    // The high four bits of byte 0 belong to channel 1, and 0x30 sets planes 0 and 1 there. Block
    // 99 is the last one the drive has.
    image[32 * 99 + 4 * 0 + 0] = 0x30;  // block 99, CE 0, channel 1, both planes
    EXPECT_EQ(reply::BadTableImageProblem(image.data(), image.size(), reply.data()), nullptr);
    // Each entry steps just past one limit. In the byte for channels 2 and 3, 0x04 is plane 2 of
    // channel 2 and 0x10 is plane 0 of channel 3; CE 2 and block 100 are likewise the first that
    // do not exist.
    const struct {
        const char* what;
        size_t at;
        uint8_t bits;
    } outside[] = {
        {"a third plane", 32 * 7 + 4 * 1 + 1, 0x04},
        {"a fourth channel", 32 * 7 + 4 * 1 + 1, 0x10},
        {"a third CE", 32 * 7 + 4 * 2 + 0, 0x01},
        {"a block past the CE's", 32 * 100, 0x01},
    };
    for (const auto& o : outside) {
        SCOPED_TRACE(o.what);
        std::vector<uint8_t> marked = image;
        // The bit is added to an image that was taken, so the refusal can come only from this one
        // mark.
        marked[o.at] |= o.bits;
        EXPECT_STREQ(reply::BadTableImageProblem(marked.data(), marked.size(), reply.data()),
                     "marking blocks the drive does not have");
    }
    EXPECT_STREQ(
        reply::BadTableImageProblem(std::vector<uint8_t>(262144, 0).data(), 262144, reply.data()),
        "marking no bad block");
    // An image of all ones also marks blocks outside the drive, yet it must be named as erased, so
    // that form is recognised before the marks are checked.
    EXPECT_STREQ(reply::BadTableImageProblem(std::vector<uint8_t>(262144, 0xFF).data(), 262144,
                                             reply.data()),
                 "erased");
    // The data is the image taken above and only the length is one byte short, so nothing but the
    // size can be the reason.
    EXPECT_STREQ(reply::BadTableImageProblem(image.data(), 262143, reply.data()),
                 "not 262144 bytes");
}

}  // namespace
