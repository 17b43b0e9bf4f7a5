// The flash identification steps against the simulated VX7081: the read
// with its plausibility rule, the maker and layout check, and the flash-ID
// compare with everything it takes from the reply.
#include "legacy_engine/legacy_flash_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "state/legacy_state.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// Install keys for a drive that runs its ISP: with them the compare sets IspRunning to 1 and finds
// a capacity, while the rows without FwState=2 leave both at 0.
constexpr const char* kProduced = "FwState=2\nIspInstalled=1\n";
// Differs from the simulated drive's own ID only in its first byte. The maker 6 row sets it as the
// scan ID so that its B5 reply reads plausible and the check gets as far as the maker.
constexpr uint8_t kB5Scan[5] = {0xB5, 0xDE, 0x94, 0x93, 0x76};

// A reply whose only filled group (CE 3, CH 2) holds these bytes.
Bytes ReplyWithGroup(const uint8_t* id, uint8_t byte32 = 0, uint8_t byte42 = 0) {
    Bytes reply(1024, 0xFF);
    reply[32] = byte32;
    reply[42] = byte42;
    // Groups start at byte 48, 32 bytes to a CE and 8 to a channel, so this one starts at 48 + 96
    // + 16 = 160. Five bytes are copied and the group's other three stay 0xFF.
    std::memcpy(reply.data() + 48 + 32 * 3 + 8 * 2, id, 5);
    return reply;
}

// Four equal bytes are enough only when byte 32 is 0xAD and byte 42 has bit 7 set. Each refused
// row takes one thing away from the accepted one: the whole flag, bit 7 (0x7F), the 0xAD, or the
// fourth equal byte.
TEST(FlashIdPlausibleTest, FiveBytesOfTheScanIdOrFourWithTheFlag) {
    const uint8_t scan[5] = {0xAD, 0xDE, 0x94, 0x93, 0x76};
    const uint8_t oneOff[5] = {0xAD, 0xDE, 0x94, 0x93, 0x00};
    const uint8_t twoOff[5] = {0xAD, 0xDE, 0x94, 0x00, 0x00};
    struct Case {
        const char* name;
        const uint8_t* group;
        uint8_t byte32, byte42;
        int noDevice;
        int expect;
    } cases[] = {
        {"all five equal", scan, 0, 0, 0, 1},
        {"four equal, no flag", oneOff, 0, 0, 0, 0},
        {"four equal, AD and bit 7", oneOff, 0xAD, 0x80, 0, 1},
        {"four equal, AD without bit 7", oneOff, 0xAD, 0x7F, 0, 0},
        {"four equal, bit 7 without AD", oneOff, 0x98, 0x80, 0, 0},
        {"three equal, AD and bit 7", twoOff, 0xAD, 0x80, 0, 0},
        {"no device: anything holds", twoOff, 0, 0, 1, 1},
    };
    SetScanId(scan);
    VRXTest7081 job;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_LegacyNoDevice = c.noDevice;
        Bytes reply = ReplyWithGroup(c.group, c.byte32, c.byte42);
        EXPECT_EQ(CheckFlashIDPlausible7081(&job, reply.data()), c.expect);
    }
    // The last row leaves this global at 1, and a plain TEST has no fixture to put it back. Left
    // set, it could send a later test in the same process down the no-device path.
    g_LegacyNoDevice = 0;
}

using FlashIdTest = Vx7081JobTest;

TEST_F(FlashIdTest, ReadSendsF020ForTwoSectorsAndChecksAgainstTheScan) {
    Install("");
    Bytes reply(1024, 0);
    ASSERT_EQ(ReadFlashID7081(&job_, reply.data(), 1), 1);
    EXPECT_EQ(job_.PhaseCode, 0u);
    // The whole list is compared, so this also proves that a plausible first reply is not followed
    // by a second read.
    EXPECT_EQ(Blocks(), std::vector<Bytes>{Block({{0, 0xF0}, {1, 0x20}, {11, 2}})});
    EXPECT_TRUE(std::equal(kDriveId.begin(), kDriveId.end(), reply.begin() + 48));
}

// A reply that arrives but is implausible is read again, ten times in all, and ends in phase 177.
// Passing 0 for the check or setting FlashIdSkip takes the same reply at the first read. A failed
// read ends in phase 176, and Blocks lists no such command, so its 0 does not count the tries.
TEST_F(FlashIdTest, ReadOfAnotherDrivesFlashTriesTenTimes) {
    struct Case {
        const char* name;
        const char* keys;
        uint32_t check, skip;
        int expect;
        uint32_t phase;
        size_t reads;
    } cases[] = {
        {"implausible reply", "FlashId=EC D7 94 76 54 43\n", 1, 0, 0, 177, 10},
        {"without the check", "FlashId=EC D7 94 76 54 43\n", 0, 0, 1, 0, 1},
        {"FlashIdSkip", "FlashId=EC D7 94 76 54 43\n", 1, 1, 1, 0, 1},
        {"the read fails", "FailOpcode=0x20\n", 1, 0, 0, 176, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        job_.PretestParams.FlashIdSkip = c.skip;
        Bytes reply(1024, 0);
        EXPECT_EQ(ReadFlashID7081(&job_, reply.data(), c.check), c.expect);
        EXPECT_EQ(job_.PhaseCode, c.phase);
        EXPECT_EQ(Blocks(0x20).size(), c.reads);
    }
}

// SubCode tells which stage was the last to run: 1 the read, 3 the maker, 5 the layout. A passing
// stage leaves its SubCode and phase 177 behind, so only the return value and DetailCode tell pass
// from fail. Maker 2 on this 0x98 drive gives 1 with detail 0, maker 1 gives 0 with detail 3, and
// both end with sub 3 and phase 177.
TEST_F(FlashIdTest, MakerAndLayoutCheck) {
    struct Case {
        const char* name;
        const char* keys;
        const uint8_t* scanId;  // nullptr: the drive's
        // The mask's high byte has a bit for each channel and its low byte one for each CE. 0x0F03
        // is channels 0-3 with CE 0 and 1; clearing bit 1 gives 0x0F01, without CE 1, and clearing
        // bit 11 gives 0x0703, without channel 3.
        uint32_t maker, mask;
        int expect;
        uint32_t sub, detail, phase;
    } cases[] = {
        {"no maker, no layout", "", nullptr, 0, kLegacyNoLayoutCheck, 1, 0, 0, 0},
        {"maker 2 is 0x98", "", nullptr, 2, kLegacyNoLayoutCheck, 1, 3, 0, 177},
        {"maker 1 is 0xEC", "", nullptr, 1, kLegacyNoLayoutCheck, 0, 3, 3, 177},
        {"maker 6 takes 0xB5", "FlashId=B5 DE 94 93 76 51\n", kB5Scan, 6, kLegacyNoLayoutCheck, 1,
         3, 0, 177},
        {"maker 11 sets no condition", "", nullptr, 11, kLegacyNoLayoutCheck, 1, 3, 0, 177},
        // Four channels of two CEs: CE 2-7 are empty slots.
        {"layout as built, ROM code", "", nullptr, 0, 0x0F03, 1, 5, 0, 177},
        {"layout as built, ISP", kProduced, nullptr, 0, 0x0F03, 1, 5, 0, 177},
        {"CE 1 not expected", "", nullptr, 0, 0x0F01, 0, 5, 4, 177},
        {"CH 3 not expected", kProduced, nullptr, 0, 0x0703, 0, 5, 4, 177},
        {"a die missing", "AbsentDies=6\n", nullptr, 0, 0x0F03, 0, 5, 4, 177},
        {"a foreign die", "ForeignDies=1\n", nullptr, 0, 0x0F03, 0, 5, 4, 177},
        {"the ID never reads plausible", "FlashId=EC D7 94 76 54 43\n", nullptr, 0,
         kLegacyNoLayoutCheck, 0, 1, 177, 177},
        {"the read fails", "FailOpcode=0x20\n", nullptr, 0, kLegacyNoLayoutCheck, 0, 1, 176, 176},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        // Has to come after Install, which puts the drive's own ID in place for the rows that name
        // none.
        if (c.scanId != nullptr) SetScanId(c.scanId);
        g_LegacyFlashMakerIndex = c.maker;
        // The layout has to match both ways: a die found outside the mask fails, and so does a die
        // the mask expects but the drive lacks.
        g_LegacyChCeMask = c.mask;
        EXPECT_EQ(CheckFlashMaker7081(&job_), c.expect);
        EXPECT_EQ(job_.ErrorCode, 5u);
        EXPECT_EQ(job_.SubCode, c.sub);
        EXPECT_EQ(job_.DetailCode, c.detail);
        EXPECT_EQ(job_.PhaseCode, c.phase);
    }
}

// Maker 1 would fail on this drive, as the table above shows, so the pass means the maker was
// never compared. ErrorCode still at 0 means the step returned before setting its usual 5.
TEST_F(FlashIdTest, MakerCheckWithNoDeviceSendsNothing) {
    Install("");
    g_LegacyNoDevice = 1;
    g_LegacyFlashMakerIndex = 1;
    EXPECT_EQ(CheckFlashMaker7081(&job_), 1);
    EXPECT_TRUE(Blocks().empty());
    EXPECT_EQ(job_.ErrorCode, 0u);
}

TEST_F(FlashIdTest, CompareOnAProducedDriveTakesCapacityFirmwareAndPretestTime) {
    Install(kProduced);
    Bytes image(1024, 0);
    // This version text must not show up in the result: on a drive with a running ISP, the version
    // read from the ISP block takes its place. Only the date at byte 8 is kept from the image.
    std::memcpy(image.data() + 344, "IMGVERSN", 8);
    std::memcpy(image.data() + 8, "20261213", 8);
    job_.IspImage = ImageOf(image);
    job_.IspImageSize = static_cast<uint32_t>(image.size());

    ASSERT_EQ(CompareFlashId7081(&job_, 0), 1);
    EXPECT_EQ(job_.ErrorCode, 5u) << "the step leaves its code for the worker to clear";
    EXPECT_EQ(job_.DetailCode, 0u);
    EXPECT_EQ(job_.PhaseCode, 0u);
    EXPECT_EQ(job_.IspRunning, 1u);
    EXPECT_TRUE(std::equal(kDriveId.begin(), kDriveId.end(), job_.PortFlashId));
    EXPECT_EQ(job_.CapacitySectors, kDriveSectors);
    EXPECT_EQ(job_.CapacitySectors2, kDriveSectors);
    // 2048 sectors of 512 bytes make one megabyte.
    EXPECT_EQ(g_LegacyCapacityMb.load(), kDriveSectors / 2048);
    // The ISP copies sit in blocks 2 and 3.
    EXPECT_EQ((Bytes{job_.IspBlockHigh1, job_.IspBlockLow1, job_.IspBlockHigh2, job_.IspBlockLow2}),
              (Bytes{0, 2, 0, 3}));
    // The running ISP's version as its block stores it (plain text,
    // blank-padded), then the image's date and tag.
    EXPECT_EQ(std::string(job_.FwDate, 10), std::string("V1.06   20", 10));
    // The eight date characters are split over two fields: "20" fills the last two places of
    // FwDate and "261213" goes here.
    EXPECT_EQ(std::string(job_.FwTag, 6), "261213");
    EXPECT_EQ(job_.PretestSeconds, 95);
    // Byte 3 names block 2 and byte 11 asks for five sectors. The first ISP copy is the only block
    // read; the second is not touched.
    EXPECT_EQ(Blocks(0x0A),
              std::vector<Bytes>{Block({{0, 0xF0}, {1, 0x0A}, {3, 2}, {8, 0x11}, {11, 5}})});
    // The parameter page is read once, while the ROM code test below expects no 0x04 at all.
    EXPECT_EQ(Blocks(0x04).size(), 1u);
}

TEST_F(FlashIdTest, CompareInRomCodeReadsThePretestTimeFromTheInformationBlock) {
    struct Case {
        const char* name;
        const char* keys;
        int32_t seconds;
        size_t blockReads;
    } cases[] = {
        {"information block present", "IspInstalled=1\n", 95, 1},
        {"a fresh drive: no page at all", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        // A value the compare would not produce, so the 0 expected from a fresh drive proves that
        // the field was written and not just left alone.
        job_.PretestSeconds = -1;
        // A drive without an information block still passes, with 0 seconds. One whose block is
        // there but cannot be read fails with phase 178, as CompareFailures shows.
        ASSERT_EQ(CompareFlashId7081(&job_, 0), 1);
        EXPECT_EQ(job_.IspRunning, 0u);
        EXPECT_EQ(job_.CapacitySectors, 0u) << "ROM code knows no capacity";
        EXPECT_EQ(job_.PretestSeconds, c.seconds);
        std::vector<Bytes> reads = Blocks(0x0A);
        // Must stop the test on a mismatch, because reads[0] is used below.
        ASSERT_EQ(reads.size(), c.blockReads);
        if (c.blockReads != 0) {
            // Page 1 of the information block (block 0), two sectors.
            EXPECT_EQ(reads[0], Block({{0, 0xF0}, {1, 0x0A}, {4, 1}, {8, 0x11}, {11, 2}}));
        }
        EXPECT_TRUE(Blocks(0x04).empty());
    }
}

TEST_F(FlashIdTest, CompareFailures) {
    // Equal to the drive's ID in the first five bytes and different in the sixth, 0x50 against
    // 0x51. A count of 5 therefore passes and a count of 6 fails.
    const uint8_t other[6] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x50};
    struct Case {
        const char* name;
        const char* keys;
        const uint8_t* expected;  // nullptr: the drive's ID
        // Limited to 0-6: 100 acts as 6 and finds the difference in the last byte, -3 acts as 0
        // and finds none. The count governs the mixed-flash check too, so with 0 a foreign die
        // goes unnoticed.
        int32_t count;
        // Changes only the DetailCode of a mixed-flash failure: 2 in step 2, 0 in step 9.
        uint32_t step;
        int expect;
        // ErrorCode 5 appears in passing rows as well as failing ones, so it does not mark a
        // failure by itself. Where a read fails, detail and phase carry the same number.
        uint32_t error, detail, phase;
    } cases[] = {
        {"mixed flash", "ForeignDies=5\n", nullptr, 6, 2, 0, 5, 2, 177},
        {"mixed flash outside step 2", "ForeignDies=5\n", nullptr, 6, 9, 0, 5, 0, 177},
        {"mixed flash, nothing compared", "ForeignDies=5\n", nullptr, 0, 2, 1, 5, 0, 0},
        {"wrong flash", "", other, 6, 2, 0, 3, 3, 177},
        {"wrong flash in byte 6, five compared", "", other, 5, 2, 1, 5, 0, 0},
        {"a count past the ID is the whole ID", "", other, 100, 2, 0, 3, 3, 177},
        {"a negative count compares nothing", "", other, -3, 2, 1, 5, 0, 0},
        {"the flash ID never reads", "FailOpcode=0x20\n", nullptr, 6, 2, 0, 2, 176, 176},
        {"the ISP block does not read", "FwState=2\nIspInstalled=1\nFailOpcode=0x0A\n", nullptr, 6,
         2, 0, 2, 182, 182},
        {"the parameter page does not read", "FwState=2\nIspInstalled=1\nFailOpcode=0x04\n",
         nullptr, 6, 2, 0, 5, 183, 183},
        {"the information block does not read", "IspInstalled=1\nFailOpcode=0x0A\n", nullptr, 6, 2,
         0, 5, 178, 178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        if (c.expected != nullptr) SetExpectedId(c.expected);
        job_.FlashIdCompareCount = c.count;
        job_.StepCode = c.step;
        EXPECT_EQ(CompareFlashId7081(&job_, 0), c.expect);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.DetailCode, c.detail);
        EXPECT_EQ(job_.PhaseCode, c.phase);
    }
}

// Both logged IDs are the drive's own, because the expected ID matches and only one die is
// foreign. The dump of the reply is the one part of the log that shows why the compare failed.
TEST_F(FlashIdTest, AFailedCompareLogsBothIdsAndTheReply) {
    Install("ForeignDies=5\n");
    // The empty file is there only to create the folder the log goes into.
    dir_.write("Log file/keep", "");
    ASSERT_EQ(CompareFlashId7081(&job_, 0), 0);
    const std::string log = testsupport::TempDir::read(dir_ / "Log file/CompareFailFlashID.txt");
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(log.rfind("Initialization Flash ID:98,DE,94,93,76,51\r\n\r\n"
                        "Database selected Flash ID:98,DE,94,93,76,51\r\n\r\n"
                        "Flash ID Buffer:\r\n\r\n",
                        0),
              0u);
    // The foreign die's group is in the dump of the reply.
    EXPECT_NE(log.find("EC   D7   94   76   54   43"), std::string::npos);
}

// The foreign die and the wrong expected ID would each fail the compare on their own; the skip has
// to override both.
TEST_F(FlashIdTest, FlashIdSkipTakesTheDriveWhateverItsFlash) {
    Install("ForeignDies=5\n");
    const uint8_t other[6] = {0x2C, 0x64, 0x44, 0x4B, 0xA9, 0x00};
    SetExpectedId(other);
    job_.PretestParams.FlashIdSkip = 1;
    EXPECT_EQ(CompareFlashId7081(&job_, 0), 1);
    // A full compare passes with 5, so the 2 shows that the skip left the step by an earlier way
    // out.
    EXPECT_EQ(job_.ErrorCode, 2u);
}

TEST_F(FlashIdTest, CompareNeverUsesAnIdLeftFromAnEarlierRead) {
    // No group carries a known maker: the reply names no flash at all.
    Install("FlashId=11 22 33 44 55 66\n");
    const uint8_t unknown[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // With the reply's own bytes as scan ID the read passes its plausibility rule. Otherwise the
    // step would already fail there and never reach the compare.
    SetScanId(unknown);
    // Plants the ID the compare expects. If the step used this leftover instead of the new reply,
    // it would wrongly pass.
    std::memcpy(job_.PortFlashId, kDriveId.data(), 6);
    EXPECT_EQ(CompareFlashId7081(&job_, 0), 0);
    EXPECT_EQ(job_.ErrorCode, 3u);
    EXPECT_EQ(Bytes(job_.PortFlashId, job_.PortFlashId + 6), Bytes(6, 0));
}

TEST_F(FlashIdTest, CompareWaitsForTheTesterToSeeTheDrive) {
    struct Case {
        const char* name;
        const char* keys;
        int expect;
        uint32_t error;
        size_t polls;
    } cases[] = {
        {"the fixture sees the drive", "", 1, 5, 1},
        {"the port holds no drive", "Card=0\n", 0, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        g_TesterType = kTesterFixture;
        // Drops the waits recorded so far, so that the count below holds only those of the
        // compare.
        g_sleeps.clear();
        EXPECT_EQ(CompareFlashId7081(&job_, 0), c.expect);
        EXPECT_EQ(job_.ErrorCode, c.error);
        size_t polls = 0;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            // ATA records are left out, since only the others are told apart by the first CDB
            // byte.
            if (!r.ata && r.cdb[0] == 0xF8) ++polls;
        }
        EXPECT_EQ(polls, c.polls);
        // A second before each poll (and before each flash-ID read).
        EXPECT_GE(std::count(g_sleeps.begin(), g_sleeps.end(), 1000u),
                  static_cast<std::ptrdiff_t>(c.polls));
    }
}

TEST_F(FlashIdTest, CompareWithNoDeviceTakesTheImageIdentityOnly) {
    Install("");
    g_LegacyNoDevice = 1;
    for (bool withImage : {true, false}) {
        SCOPED_TRACE(withImage ? "with an image" : "no image loaded");
        Bytes image(400, 0);
        std::memcpy(image.data() + 344, "ABCDEFGH", 8);
        std::memcpy(image.data() + 8, "IJKLMNOP", 8);
        // Set again on each pass; otherwise the pass without an image would find the text left by
        // the pass before it.
        std::memcpy(job_.FwDate, "old date..", 10);
        job_.IspImage = withImage ? ImageOf(image) : nullptr;
        job_.IspImageSize = withImage ? 400 : 0;
        EXPECT_EQ(CompareFlashId7081(&job_, 0), 1);
        // Eight characters from byte 344 and the first two from byte 8 make up the ten: "ABCDEFGH"
        // and "IJ".
        EXPECT_EQ(std::string(job_.FwDate, 10), withImage ? "ABCDEFGHIJ" : "old date..");
    }
    EXPECT_TRUE(Blocks().empty());
}

TEST_F(FlashIdTest, MixFlashCheckSavesTheTableForTheLinuxTool) {
    Install(kProduced);
    dir_.write("File For Linux Tool/keep", "");
    job_.MixFlashCheck = 1;
    ASSERT_EQ(CompareFlashId7081(&job_, 0), 1);
    EXPECT_EQ(job_.FlashIdSaved, 1u);
    const std::string saved = testsupport::TempDir::read(dir_ / "File For Linux Tool/FLASHID.bin");
    ASSERT_EQ(saved.size(), 512u);
    Bytes reply(1024, 0);
    // Read again without the plausibility check to get a reference: the file must equal the first
    // 512 bytes of the 1024-byte reply.
    ASSERT_EQ(ReadFlashID7081(&job_, reply.data(), 0), 1);
    EXPECT_EQ(Bytes(saved.begin(), saved.end()), Bytes(reply.begin(), reply.begin() + 512));
}

// A save that fails does not change the step's result, so FlashIdSaved, not the return value,
// tells whether the table was written.
TEST_F(FlashIdTest, AnUnwrittenTableIsNotMarkedSaved) {
    Install(kProduced);
    job_.MixFlashCheck = 1;  // no "File For Linux Tool" folder
    EXPECT_EQ(CompareFlashId7081(&job_, 0), 1) << "the compare itself passes";
    EXPECT_EQ(job_.FlashIdSaved, 0u);
}

}  // namespace
