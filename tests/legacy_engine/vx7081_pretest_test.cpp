// The simulated VX7081's pretest, driven as a host drives it: the pretest
// image downloaded through the command layer and started with its
// parameter block, the tester polled until it is done, and what the
// controller decided and left in its flash afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "legacy_engine/legacy_commands.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "tests/legacy_engine/vx7081_rig.h"
#include "tests/support/legacy_rig.h"
#include "tests/support/vx7081_drive.h"

namespace {

using namespace legacytest;
namespace ps = platform::storage;

constexpr uint32_t kBase = sim::kVx7081PretestLoadAddress;
// The 32-byte header is not counted here. At this size the download takes two transfers, 65536
// bytes and then 4096, so the loop in LoadAll runs more than once.
constexpr uint32_t kPayload = 69632;  // 136 sectors: code, then the table area
// Table offsets count from the start of the image, header included, and the end is exclusive. A
// payload size is therefore 32 less than the offset it reaches: a payload of kTablesAt - 32 stops
// right where the tables would begin.
constexpr uint32_t kTablesAt = sim::kVx7081PretestTablesAt;
constexpr uint32_t kTablesEnd = sim::kVx7081PretestTablesEnd;

Bytes PretestImage(uint32_t payload = kPayload) {
    return sim::MakeVx7081Image(sim::Vx7081CodeKind::kPretest, kBase, payload, "PRETEST7081");
}

// Holds one drive, one job and the steps of a pretest run. Install puts in a fresh drive, Run
// loads and starts the image, PollUntilDone waits as the tester would, and vx() shows what the
// controller decided. With PretestPolls=0 the pretest is over when the start command returns, so
// those tests read the outcome without polling.
class Vx7081PretestTest : public Vx7081RigTest {
  protected:
    void SetUp() override {
        Vx7081RigTest::SetUp();
        // Gives each test a drive with no extra keys; a test that needs other keys calls Install
        // again before it loads anything.
        Install("");
    }
    // A VX7081 fresh from assembly (ROM code) in a fixture port.
    void Install(const std::string& keys) { InstallVx7081(keys); }
    // The parameter block of a drive whose flash it describes as the
    // model's default flash is: 8 KiB pages, two planes, ECC 24.
    static Bytes GoodSector(const Bytes& image) {
        return testsupport::Vx7081ParameterSector(image);
    }
    // Sends the payload without its header in pieces of at most 64 KiB, each to its own address,
    // and stops at the first piece that is refused. The image is not judged here: a damaged one
    // still loads and is turned down by Start.
    bool LoadAll(const Bytes& image, const Bytes& sector) {
        const uint8_t* payload = image.data() + 32;
        const uint32_t bytes = static_cast<uint32_t>(image.size() - 32);
        for (uint32_t at = 0; at < bytes; at += 65536) {
            // The command layer hands the status sector back in the command's place.
            Bytes piece = sector;
            piece[1] = 0x27;
            const uint32_t address = kBase + at;
            // The load address goes into bytes 6 to 9, lowest byte first. It moves on with each
            // piece, so the second one goes to kBase + 65536.
            for (int i = 0; i < 4; ++i) piece[6 + i] = static_cast<uint8_t>(address >> (8 * i));
            if (SCSICommandWrite(&job_, piece.data(), payload + at,
                                 std::min<uint32_t>(65536, bytes - at)) != 1) {
                return false;
            }
        }
        return true;
    }
    // Takes the sector by value, because the opcode and address are written into it and the
    // command layer overwrites it with the status; the caller's copy stays fit for reuse and
    // comparison.
    int Start(Bytes sector) {
        sector[1] = 0x28;
        // The start names the base of the image, not the address of the last piece loaded.
        for (int i = 0; i < 4; ++i) sector[6 + i] = static_cast<uint8_t>(kBase >> (8 * i));
        Bytes data(512, 0);
        return SCSICommandWrite(&job_, sector.data(), data.data(), 512);
    }
    // Loads and starts the image with this parameter block.
    void Run(const Bytes& sector, const Bytes& image = PretestImage()) {
        // A failed ASSERT here leaves only Run, not the test that called it, so the test's later
        // checks still execute and can fail as a consequence.
        ASSERT_TRUE(LoadAll(image, sector));
        ASSERT_EQ(Start(sector), 1);
    }
    // The tester's pretest poll, F0 89 01: true when the pretest is done.
    bool Poll() {
        // The poll goes straight to the drive as a CDB with no data, past the command layer and
        // the job.
        uint8_t cdb[16] = {0xF0, 0x89, 0x01};
        ps::ScsiRequest request;
        request.cdb = cdb;
        request.cdbLength = 16;
        request.direction = ps::Direction::kNone;
        uint8_t sense[32] = {};
        request.sense = sense;
        request.senseCapacity = sizeof sense;
        request.timeoutSeconds = 5;
        ps::ScsiReply reply;
        drive().Scsi(request, reply);
        // False covers both a pretest still at work and a command that failed; the two cannot be
        // told apart here.
        return reply.systemError == 0 && reply.scsiStatus == 0;
    }
    // Polls until done, at most `most` times; the polls it took.
    int PollUntilDone(int most = 20) {
        // Counts from 1, so PretestPolls=3 gives 3: two polls answered busy and the third answered
        // done. The result is -1 when no poll succeeded.
        for (int i = 1; i <= most; ++i) {
            if (Poll()) return i;
        }
        return -1;
    }
    Bytes FlashId() {
        const uint8_t block[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        // The 0xEE filling keeps untouched bytes from passing for an answer: it is not 1, and its
        // lowest bit is clear, so both checks made on this reply would fail.
        Bytes reply(1024, 0xEE);
        EXPECT_EQ(SCSICommandRead(&job_, block, reply.data(), 1024), 1);
        return reply;
    }
    // Reads the page straight from the simulated flash, with no command to the controller, so
    // looking at it does not depend on the controller's state. The buffer has the raw page size
    // that the read fills.
    Bytes InfoPage() {
        Bytes page(vx().flash().geometry().rawPageBytes());
        vx().flash().Read(
            {0, 0, 0, sim::Vx7081Controller::kInfoBlock, sim::Vx7081Controller::kInfoPage},
            page.data());
        return page;
    }
};

TEST_F(Vx7081PretestTest, PatchedTablesLeaveTheCodeWholeButAShortImageOrChangedCodeNeverRuns) {
    const Bytes good = PretestImage();
    Bytes patched = good;
    for (uint32_t at = kTablesAt; at < kTablesEnd; ++at) patched[at] = static_cast<uint8_t>(at * 3);
    Bytes changedCode = good;
    // Flips one bit in the byte just before the tables, the last one that still counts as code.
    changedCode[kTablesAt - 1] ^= 0x40;
    struct Case {
        const char* name;
        Bytes image;
        bool runs;
    } cases[] = {
        {"as built", good, true},
        {"tables patched in", patched, true},
        {"the last code byte changed", changedCode, false},
        {"a sector short of the tables' end", PretestImage(135 * 512), false},
        {"code only", PretestImage(kTablesAt - 32), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new drive, since a run that succeeds leaves the controller in the
        // MPISP state and no longer in its ROM code.
        Install("PretestPolls=0\n");
        const Bytes sector = GoodSector(c.image);
        ASSERT_TRUE(LoadAll(c.image, sector));
        // A refused image fails the start command itself and leaves the ROM code running. That
        // differs from a refused parameter block, where the start succeeds and the outcome carries
        // an error code.
        EXPECT_EQ(Start(sector), c.runs ? 1 : 0);
        EXPECT_EQ(vx().pretestOutcome().finished, c.runs);
        EXPECT_EQ(vx().state(), c.runs ? sim::Vx7081State::kMpisp : sim::Vx7081State::kRomCode);
        if (c.runs) {
            // The controller runs with the tables the host sent.
            EXPECT_EQ(vx().pretestTables(),
                      Bytes(c.image.begin() + kTablesAt, c.image.begin() + kTablesEnd));
        }
    }
}

TEST_F(Vx7081PretestTest, APassWritesTheInformationBlockOnlyOnceTheTesterSeesItDone) {
    Install("PretestPolls=3\n");
    const Bytes image = PretestImage();
    Bytes sector = GoodSector(image);
    // This byte and byte 96 are set apart from the helper's sector so that the comparison with the
    // information block covers values chosen by this test.
    sector[21] = 0x3A;
    sector[96] = 0x5C;
    Run(sector, image);
    EXPECT_FALSE(vx().pretestOutcome().finished);
    EXPECT_FALSE(vx().HasInfoBlock()) << "nothing is written before it is done";
    EXPECT_EQ(PollUntilDone(), 3);
    const sim::Vx7081PretestOutcome& outcome = vx().pretestOutcome();
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.bad.empty());
    EXPECT_EQ(outcome.channelMask, 0x0F);
    EXPECT_EQ(outcome.ceMask, 0x03);
    ASSERT_TRUE(vx().HasInfoBlock());
    const Bytes page = InfoPage();
    EXPECT_EQ(page[24], 0x0F) << "channels found";
    EXPECT_EQ(page[25], 0x03) << "CEs found";
    Bytes started = sector;
    // Run and Start worked on copies, so the start opcode is put in again here. The address in
    // bytes 6 to 9 is not, so the comparison also relies on the parameter sector already carrying
    // kBase there.
    started[1] = 0x28;
    EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 1024), started)
        << "the second sector keeps the command sector it ran with";
    // The controller reports where it is, and its MPISP service answers.
    const Bytes reply = FlashId();
    EXPECT_EQ(reply[4], 1);
    EXPECT_EQ(reply[9] & 0x01, 0x01) << "the information block is found";
    EXPECT_TRUE(Poll()) << "a finished pretest stays finished";
}

TEST_F(Vx7081PretestTest, TheParameterBlockIsCheckedAgainstTheFlash) {
    struct Case {
        const char* name;
        const char* keys;
        // Pairs of offset and new value, applied to a sector that would otherwise pass. The cases
        // touch the tag at 48 to 57, the flash ID at 58 to 63, the page size at 66, the planes at
        // 67 and the ECC level at 26.
        std::vector<std::pair<int, uint8_t>> bytes;  // command sector changes
        uint8_t code;
        // Logical numbers, left at 0 when the fault is in the parameter block and not in a die.
        // Foreign die 6 is CE 1, channel 2; with dies 0 and 4 absent, channel 0 is gone and the
        // same die reports channel 1.
        uint8_t failCe, failChannel;
    } cases[] = {
        {"tag missing", "", {{48, 'X'}}, 0x04, 0, 0},
        {"tag's last letter", "", {{57, 'B'}}, 0x04, 0, 0},
        {"page size 16 KiB", "", {{66, 3}}, 0x06, 0, 0},
        {"page size not given", "", {{66, 0}}, 0x06, 0, 0},
        {"another flash", "", {{58, 0xEC}}, 0x07, 0, 0},
        {"the last ID byte", "", {{63, 0x50}}, 0x07, 0, 0},
        {"a foreign die", "ForeignDies=6\n", {}, 0x07, 1, 2},
        {"a foreign die behind an absent channel",
         "AbsentDies=0 4\nForeignDies=6\n",
         {},
         0x07,
         1,
         1},
        {"no planes", "", {{67, 0}}, 0x08, 0, 0},
        {"ECC level 0", "", {{26, 0}}, 0x0E, 0, 0},
        {"ECC level the spare area cannot hold", "", {{26, 31}}, 0x0E, 0, 0},
        {"highest ECC level it holds", "", {{26, 30}}, 0x00, 0, 0},
        {"absent dies alone", "AbsentDies=3 7\n", {}, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(std::string("PretestPolls=0\n") + c.keys);
        const Bytes image = PretestImage();
        Bytes sector = GoodSector(image);
        for (auto [at, value] : c.bytes) sector[at] = value;
        Run(sector, image);
        const sim::Vx7081PretestOutcome& outcome = vx().pretestOutcome();
        // A pretest that refuses its parameters still finishes; only the code tells a pass from a
        // failure.
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.failCe, c.failCe);
        EXPECT_EQ(outcome.failChannel, c.failChannel);
        EXPECT_EQ(vx().HasInfoBlock(), c.code == 0) << "only a pass leaves the information block";
    }
}

TEST_F(Vx7081PretestTest, BadBlocksAreCountedPerDieAgainstTheBlocksLimits) {
    // Die 5 is CE 1, channel 1. Limits: bad (block, plane) pairs at 28-29,
    // fewest good blocks at 79-80; 2048 blocks a plane.
    struct Case {
        const char* name;
        const char* keys;
        // Zero switches a limit off. Both limits are inclusive: 40 bad pairs pass a limit of 40,
        // and 40 bad blocks out of 2048 leave exactly the 2008 good ones asked for, while 41 leave
        // 2007 and fail.
        uint16_t badLimit, minimumGood;
        // 0x20 means too many bad pairs, 0x13 too few good blocks, and 0x13 wins even from a later
        // die. With limits 5 and 2008, die 0 has 10 bad blocks and breaks only the first limit,
        // yet the result names die 5, whose 41 break the second.
        uint8_t code;
        uint8_t failCe, failChannel;
    } cases[] = {
        {"no limits", "DieBadBlocks=5:40\n", 0, 0, 0x00, 0, 0},
        {"at the bad limit", "DieBadBlocks=5:40\n", 40, 0, 0x00, 0, 0},
        {"one over the bad limit", "DieBadBlocks=5:41\n", 40, 0, 0x20, 1, 1},
        {"both planes of one block count twice", "BadBlocks=1:1:0:100 1:1:1:100\n", 1, 0, 0x20, 1,
         1},
        {"good blocks at the minimum", "DieBadBlocks=5:40\n", 0, 2008, 0x00, 0, 0},
        {"one good block short", "DieBadBlocks=5:41\n", 0, 2008, 0x13, 1, 1},
        {"too much bad wins over the threshold", "DieBadBlocks=0:10 5:41\n", 5, 2008, 0x13, 1, 1},
        {"logical numbers without channel 0", "AbsentDies=0 4\nDieBadBlocks=5:41\n", 40, 0, 0x20, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(std::string("PretestPolls=0\n") + c.keys);
        const Bytes image = PretestImage();
        Bytes sector = GoodSector(image);
        // Both limits are stored high byte first, the reverse of the load address: 2008 is 0x07D8,
        // so byte 79 gets 0x07 and byte 80 gets 0xD8.
        sector[28] = static_cast<uint8_t>(c.badLimit >> 8);
        sector[29] = static_cast<uint8_t>(c.badLimit);
        sector[79] = static_cast<uint8_t>(c.minimumGood >> 8);
        sector[80] = static_cast<uint8_t>(c.minimumGood);
        Run(sector, image);
        const sim::Vx7081PretestOutcome& outcome = vx().pretestOutcome();
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.failCe, c.failCe);
        EXPECT_EQ(outcome.failChannel, c.failChannel);
    }
}

TEST_F(Vx7081PretestTest, TheBadListNamesLogicalDiesPlanesAndBlocks) {
    // The keys use physical numbers, BadBlocks as CE:channel:plane:block. Die 6 is CE 1, channel
    // 2, and its three bad blocks start at 16 and alternate planes: 16 in plane 0, 17 in plane 1,
    // 18 in plane 0.
    Install("PretestPolls=0\nAbsentDies=0 4\nBadBlocks=1:1:1:700 0:3:0:9\nDieBadBlocks=6:3\n");
    const Bytes image = PretestImage();
    Run(GoodSector(image), image);
    const sim::Vx7081PretestOutcome& outcome = vx().pretestOutcome();
    ASSERT_EQ(outcome.code, 0);
    // The mask keeps physical positions, with bit 0 clear for the absent channel, whereas the bad
    // list below is renumbered without it.
    EXPECT_EQ(outcome.channelMask, 0x0E);
    EXPECT_EQ(outcome.ceMask, 0x03);
    std::vector<std::tuple<int, int, int, uint32_t>> found;
    for (const auto& b : outcome.bad) found.emplace_back(b.ce, b.channel, b.plane, b.block);
    // Sorting makes the check independent of the order in which blocks were found. The expected
    // list must follow the same tuple order, which is why block 18 of plane 0 stands before block
    // 17 of plane 1.
    std::sort(found.begin(), found.end());
    // Physical channel 1 is logical 0, 2 is 1, 3 is 2.
    const std::vector<std::tuple<int, int, int, uint32_t>> expected = {
        {0, 2, 0, 9}, {1, 0, 1, 700}, {1, 1, 0, 16}, {1, 1, 0, 18}, {1, 1, 1, 17}};
    EXPECT_EQ(found, expected);
}

TEST_F(Vx7081PretestTest, AForcedResultNamesItsDieAndLeavesNoInformationBlock) {
    // Die 7 is CE 1, channel 3. Only die 4 is absent, so channel 0 still exists through die 0 and
    // the failing channel keeps its number 3.
    Install("PretestPolls=1\nPretestResult=0x11\nPretestFailDie=7\nAbsentDies=4\n");
    const Bytes image = PretestImage();
    Run(GoodSector(image), image);
    EXPECT_EQ(PollUntilDone(), 1);
    const sim::Vx7081PretestOutcome& outcome = vx().pretestOutcome();
    EXPECT_EQ(outcome.code, 0x11);
    EXPECT_EQ(outcome.failCe, 1);
    EXPECT_EQ(outcome.failChannel, 3);
    EXPECT_FALSE(vx().HasInfoBlock());
    // A parameter block the pretest refuses fails before the forced fault.
    Install("PretestPolls=0\nPretestResult=0x11\n");
    Bytes untagged = GoodSector(image);
    // Spoils the first letter of the tag, which gives code 0x04 where the forced 0x11 would
    // otherwise appear.
    untagged[48] = 0;
    Run(untagged, image);
    EXPECT_EQ(vx().pretestOutcome().code, 0x04);
}

TEST_F(Vx7081PretestTest, AHangingPretestNeverFinishesUntilTheCpuIsReset) {
    // With PretestPolls=0 a pretest would normally end during the start, so this value shows that
    // the hang overrides it too.
    for (const char* polls : {"PretestPolls=0\n", "PretestPolls=2\n"}) {
        SCOPED_TRACE(polls);
        Install(std::string("PretestHangs=1\n") + polls);
        const Bytes image = PretestImage();
        Run(GoodSector(image), image);
        EXPECT_EQ(PollUntilDone(50), -1);
        EXPECT_FALSE(vx().pretestOutcome().finished);
        EXPECT_FALSE(vx().HasInfoBlock());
        ASSERT_EQ(DoResetCPU7081(&job_), 1);
        EXPECT_TRUE(Poll()) << "nothing runs after the reset";
        // A successful poll alone does not prove that the pretest ran to its end: after the reset
        // the poll succeeds while the outcome stays unfinished.
        EXPECT_FALSE(vx().pretestOutcome().finished);
    }
}

// Only the reading of the rig text is tested here, with no job and no command. The accepted values
// sit on the edge of their ranges: die 7 takes 2032 bad blocks because they start at 16 and end at
// 2047, the last block, and one more would not fit.
TEST(Vx7081PretestRigTest, PretestKeysAreChecked) {
    struct Case {
        const char* keys;
        bool ok;
    } cases[] = {
        {"PretestHangs=1\n", true},
        {"PretestHangs=2\n", false},
        {"PretestResult=0x20\nPretestFailDie=31\n", true},
        {"PretestResult=0x100\n", false},
        {"PretestFailDie=32\n", false},
        {"BadBlocks=1:3:1:2047 0:0:0:0\n", true},
        {"BadBlocks=2:0:0:5\n", false},     // two CEs: 0 and 1
        {"BadBlocks=0:4:0:5\n", false},     // four channels
        {"BadBlocks=0:0:2:5\n", false},     // two planes
        {"BadBlocks=0:0:0:2048\n", false},  // 2048 blocks
        {"BadBlocks=0:0:0\n", false},
        {"BadBlocks=0:0:0:1:2\n", false},
        {"DieBadBlocks=7:2032\n", true},
        {"DieBadBlocks=7:2033\n", false},
        {"DieBadBlocks=8:1\n", false},  // CE 2
        {"DieBadBlocks=5\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string error;
        // A refused text gives a null rig, and the message is printed if the result differs from
        // the one expected.
        auto rig = sim::Rig::FromText(
            std::string("[Drive0]\nController=VX7081\nSectors=0x400000\n") + c.keys, &error);
        EXPECT_EQ(rig != nullptr, c.ok) << error;
    }
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7081\nSectors=0x400000\nBadBlocks=1:2:1:33\nDieBadBlocks=3:2\n",
        &error);
    ASSERT_TRUE(rig) << error;
    auto& model = dynamic_cast<sim::Vx7081Controller&>(rig->drive(0)->controller());
    // IsBad takes the channel before the CE, while the BadBlocks key names the CE first, so
    // 1:2:1:33 is looked up as 2, 1, 1, 33.
    EXPECT_TRUE(model.flash().IsBad(2, 1, 1, 33));
    EXPECT_TRUE(model.flash().IsBad(3, 0, 0, 16));
    EXPECT_TRUE(model.flash().IsBad(3, 0, 1, 17));
    // Two bad blocks were asked for on die 3, so block 18, which a third would have taken, must
    // stay good.
    EXPECT_FALSE(model.flash().IsBad(3, 0, 0, 18));
}

}  // namespace
