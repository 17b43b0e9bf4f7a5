// The pretest step against the VX7081 model: how it prepares the drive by
// the firmware it finds, what reaches the controller (the command sector,
// the patched tables), what the controller's pretest then decides, and
// every failure's codes, with what was sent up to it.
#include "legacy_engine/legacy_pretest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_check_pretest.h"
#include "platform/fs.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/download_steps_fixture.h"

namespace {

using namespace legacytest;

constexpr uint32_t kPretestBase = sim::kVx7081PretestLoadAddress;
// The 32-byte header brings the image to 69664 bytes, enough for the tables that end at 69408. The
// payload is 65536 + 4096 bytes, so the download takes two pieces.
constexpr uint32_t kPayload = 69632;
// The same six bytes stand in decimal in the configuration Prepare() writes: 152 is 0x98, 81 is
// 0x51.
constexpr uint8_t kId[6] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51};

// A table file's bytes: table i of the file starts with seed + i.
Bytes TableFile(uint8_t seed, int tables) {
    Bytes bytes(static_cast<size_t>(tables) * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Seed plus table index plus three times the position, cut to 8 bits: table 1 of the file
        // with seed 0x10 runs 0x11, 0x14, 0x17. With the seeds used here no two tables start
        // alike, so a wrong file or a wrong offset shows.
        bytes[i] = static_cast<uint8_t>(seed + i / 1024 + (i % 1024) * 3);
    }
    return bytes;
}
Bytes TableOf(const Bytes& file, int index) {
    return Bytes(file.begin() + index * 1024, file.begin() + (index + 1) * 1024);
}

// Runs the pretest step on a drive whose flash, configuration and files agree, so that a test
// changes one thing and sees its effect. Prepare() sets all that up; the helpers then read what
// the controller took from its received log.
class PretestStepTest : public DownloadStepsTest {
  protected:
    void SetUp() override {
        DownloadStepsTest::SetUp();
        for (int i = 0; i < 5; ++i) g_LegacyScanFlashId[i] = kId[i];
        for (int i = 0; i < 6; ++i) g_LegacyExpectedFlashId[i] = kId[i];
        // Also the number of polls after which a hanging pretest is given up.
        SettingFlags.TIMEOUT = 30;
        Prepare("PretestPolls=0\n");
    }
    void TearDown() override {
        // These globals outlive the test; a fixture type left behind would bring watchdog commands
        // into the next one.
        g_TesterType = 0;
        g_BridgeType = 0;
        g_FixtureFlagB = 0;
        DownloadStepsTest::TearDown();
    }
    // A drive with these keys, a job on it with the pretest image, and a
    // program folder with the configuration and every table file.
    void Prepare(const std::string& keys, const std::string& cidKeys = "",
                 const std::string& testKeys = "") {
        Install(keys);
        // A fatal failure inside Install() returns from Install() alone, so it has to be asked for
        // before the drive is used.
        if (HasFatalFailure()) return;
        job_.FlashIdCompareCount = 6;
        image_ = sim::MakeVx7081Image(sim::Vx7081CodeKind::kPretest, kPretestBase, kPayload,
                                      "PRETEST7081");
        job_.PretestImage = HeldImage(image_);
        job_.PretestImageSize = static_cast<uint32_t>(image_.size());
        // cidKeys stand before the fixed keys because the first of two equal names counts; that is
        // how a test overrides ECCLEVEL or READRETRYTABLE1.
        dir_.write("Config/Line7081.ini",
                   "[TEST]\r\n" + testKeys + "[CID]\r\n" + cidKeys +
                       "FLASH_ID0=152\r\nFLASH_ID1=222\r\nFLASH_ID2=148\r\n"
                       "FLASH_ID3=147\r\nFLASH_ID4=118\r\nFLASH_ID5=81\r\nECCLEVEL=24\r\n"
                       "PAGESIZE=8\r\nPLANENUMBER=2\r\nSDR_DRVSetting1_VX7081=3\r\n"
                       "READRETRYTABLE1=3\r\n");
        // Offset 1 picks the second table of the strong, weak and TLC files.
        dir_.write("CID/Line7081.ini", "[CID]\r\nStrongPageOffset=1\r\n");
        // Three tables to this file, so offsets 0 to 2 exist and 3 is already past the end.
        strong_ = TableFile(0x10, 3);
        weak_ = TableFile(0x40, 3);
        retry_ = TableFile(0x70, 4);
        wordLine_ = TableFile(0xA0, 3);
        wordLineOrder_ = TableFile(0xB0, 3);
        seed_ = TableFile(0xC0, 3);
        WriteTable("Firmware/7081AA/StrongPageTable.bin", strong_);
        WriteTable("Firmware/7081AA/WeakPageTable.bin", weak_);
        WriteTable("Firmware/7081AA/retry_table_7081.bin", retry_);
        WriteTable("Firmware/7085AA/ProgOrder2WordLine.bin", wordLine_);
        WriteTable("Firmware/7085AA/ProgOrder2WLOrder.bin", wordLineOrder_);
        WriteTable("Firmware/7085AA/TLCSeedTable.bin", seed_);
        vx().SetReceivedLog(true);
        drive().SetCommandLog(true);
    }
    void WriteTable(const std::string& name, const Bytes& bytes) {
        dir_.write(name, std::string(bytes.begin(), bytes.end()));
    }
    void RemoveFile(const std::string& name) {
        // The next Prepare() writes the file again, so a removal lasts for one row.
        platform::fs::DeleteFile(platform::fs::ProgramFolder() + "\\" + name);
    }
    // The vendor blocks (bytes 0, 1) the firmware took, in order.
    std::vector<std::pair<uint8_t, uint8_t>> Opcodes() {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const auto& r : vx().received()) out.emplace_back(r.sector[0], r.sector[1]);
        return out;
    }
    // The blocks (bytes 2, 3) of the F0 0C erases, in order.
    std::vector<std::pair<uint8_t, uint8_t>> Erases() {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == 0xF0 && r.sector[1] == 0x0C) {
                EXPECT_EQ(r.sector[11], 1);
                out.emplace_back(r.sector[2], r.sector[3]);
            }
        }
        return out;
    }
    size_t Count(uint8_t direction, uint8_t opcode) {
        const auto ops = Opcodes();
        return static_cast<size_t>(
            std::count(ops.begin(), ops.end(), std::pair{direction, opcode}));
    }
    // Where the first (direction, opcode) came; -1 none.
    int IndexOf(uint8_t direction, uint8_t opcode) {
        const auto ops = Opcodes();
        auto it = std::find(ops.begin(), ops.end(), std::pair{direction, opcode});
        // -1 sorts before any real index, so a test that compares two positions also counts the
        // commands or checks the resets.
        return it == ops.end() ? -1 : static_cast<int>(it - ops.begin());
    }
    // The pieces of the pretest image the controller took.
    size_t PretestPieces() {
        size_t n = 0;
        for (const auto& r : vx().received()) {
            // MPISP goes out with F1 27 as well; the load address within the pretest image and the
            // tag at byte 48 keep its pieces out of the count.
            const uint32_t address = Le32At(r.sector.data() + 6);
            // The pretest's sector carries its parameter block.
            if (r.sector[0] == 0xF1 && r.sector[1] == 0x27 && address >= kPretestBase &&
                address < kPretestBase + kPayload &&
                std::memcmp(r.sector.data() + 48, "VX7081PARA", 10) == 0) {
                ++n;
            }
        }
        return n;
    }
    Bytes ModelTable(uint32_t imageOffset) {
        const Bytes& t = vx().pretestTables();
        // Offsets are given as in the image file; the model's table area begins at 63520, so the
        // strong page table at 65312 is found 1792 bytes in.
        const size_t at = imageOffset - 63520;
        return Bytes(t.begin() + at, t.begin() + at + 1024);
    }
    // An information block whose CH and CE masks are these.
    void WriteInfoBlock(uint8_t channels, uint8_t ces) {
        sim::FlashArray& flash = vx().flash();
        // NAND flash must be erased before it can be programmed; both planes of the block are
        // cleared, then one page is written.
        for (int plane = 0; plane < 2; ++plane) flash.Erase(0, 0, plane, 0);
        Bytes page(1024, 0);
        // The tag marks the page as an information block; the masks follow in bytes 24 and 25.
        std::memcpy(page.data(), "VX7081PARA", 10);
        page[24] = channels;
        page[25] = ces;
        ASSERT_TRUE(flash.Program({0, 0, 0, 0, 1}, page.data(), 1024));
    }

    // What Prepare() handed out, kept to compare with the controller's tables and the job's own
    // image.
    Bytes image_, strong_, weak_, retry_, wordLine_, wordLineOrder_, seed_;
};

TEST_F(PretestStepTest, AFreshDriveGetsThePatchedImageAndPassesItsPretest) {
    g_TesterType = kTesterFixture;
    ASSERT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
    EXPECT_EQ(job_.ErrorCode, 48u);
    // Nothing to prepare on a drive in ROM code with nothing in its flash.
    EXPECT_TRUE(Erases().empty());
    EXPECT_EQ(vx().resets(), 0u);
    EXPECT_EQ(Count(0xF1, 0x27), 2u) << "two pieces: 65536 bytes and the rest";
    ASSERT_EQ(Count(0xF1, 0x28), 1u);
    // The controller ran the pretest with the tables the files hold.
    const sim::Vx7081PretestOutcome& outcome = vx().pretestOutcome();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(vx().HasInfoBlock());
    // READRETRYTABLE1 counts from 1 and StrongPageOffset from 0, so 3 means index 2 here while 1
    // means index 1 below.
    EXPECT_EQ(ModelTable(63520), TableOf(retry_, 2)) << "READRETRYTABLE1 3: the third table";
    EXPECT_TRUE(Said("RRTable is 3!"));
    EXPECT_EQ(ModelTable(65312), TableOf(strong_, 1)) << "StrongPageOffset 1";
    EXPECT_EQ(ModelTable(66336), TableOf(weak_, 1));
    // The area from 67360 to 69408 has room for two more tables of 1024 bytes, which are patched
    // for TLC flash.
    EXPECT_EQ(Bytes(vx().pretestTables().begin() + (67360 - 63520), vx().pretestTables().end()),
              Bytes(image_.begin() + 67360, image_.begin() + 69408))
        << "without TLC tables the rest stays as loaded";
    // pretestSector() is the start's sector: byte 1 is 0x28 and the address is the image's base,
    // with the parameter block still in it.
    const auto& sector = vx().pretestSector();
    EXPECT_EQ(std::string(sector.begin() + 48, sector.begin() + 58), "VX7081PARA");
    EXPECT_EQ(Bytes(sector.begin() + 58, sector.begin() + 64), Bytes(kId, kId + 6));
    EXPECT_EQ(sector[0], 0xF1);
    EXPECT_EQ(sector[1], 0x28);
    EXPECT_EQ(Le32At(sector.data() + 6), kPretestBase);
    EXPECT_EQ(sector[20], 0xFF) << "both spare nibbles at their defaults";
    // The start's data is zeros, and the job's own image stays as loaded.
    for (const auto& r : vx().received()) {
        if (r.sector[1] == 0x28) {
            EXPECT_EQ(r.data, Bytes(512, 0));
        }
    }
    // The tables are patched into a copy, so the job's image can serve another run.
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), job_.PretestImage.get()));
    EXPECT_EQ(Watchdogs(), (std::vector<std::pair<int, int>>{{1, 60}, {0, 0}}));
    EXPECT_EQ(job_.LongCommandFlag, 0u);
}

// The start (F1 28) runs the pretest before the controller answers: it
// alone waits 3000 s, or TIMEOUT when that is longer, over its command
// sector, its data and the status read behind them. The pieces before it
// and every command after it wait the usual 60 s.
TEST_F(PretestStepTest, OnlyTheStartWaitsTheLongTimeOut) {
    struct Case {
        int32_t setting;
        uint32_t seconds;
    };
    // 3000 s is a floor: 30, 0 and -5 all end at 3000, 3000 itself changes nothing, and from 3001
    // on the setting counts.
    for (const Case c : {Case{30, 3000}, Case{3000, 3000}, Case{3001, 3001}, Case{7200, 7200},
                         Case{0, 3000}, Case{-5, 3000}}) {
        SCOPED_TRACE("TIMEOUT " + std::to_string(c.setting));
        Prepare("PretestPolls=0\n");
        SettingFlags.TIMEOUT = c.setting;
        ASSERT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
        ASSERT_EQ(Count(0xF1, 0x28), 1u);
        ASSERT_EQ(Count(0xF1, 0x27), 2u);
        ExpectLongTimeoutOnlyOn(0x28, c.seconds);
    }
}

TEST_F(PretestStepTest, AnIspDriveHasItsIspBlocksErasedAndIsResetIntoRomCode) {
    Prepare("PretestPolls=0\nFwState=2\nIspInstalled=1\n");
    ASSERT_TRUE(vx().HasIspCopy());
    ASSERT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
    // ISP blocks 2 and 3; the information block's layout still holds, so
    // it stays until the pretest writes it anew.
    EXPECT_EQ(Erases(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 2}, {0, 3}}));
    EXPECT_FALSE(vx().HasIspCopy());
    EXPECT_EQ(vx().resets(), 1u);
    // The order matters: a running ISP takes no download, so the reset has to bring up the ROM
    // code first.
    EXPECT_LT(IndexOf(0xF0, 0x2C), IndexOf(0xF1, 0x27)) << "reset before the download";
    // One start: the running ISP does the erases itself and no MPISP is loaded for them.
    EXPECT_EQ(Count(0xF1, 0x28), 1u);
    EXPECT_EQ(vx().pretestOutcome().code, 0);
    EXPECT_EQ(job_.IspRunning, 0u);
}

// A drive still running its ISP is restarted after its ISP blocks are gone:
// behind a test fixture by the reset command, behind the Genesys bridge by
// the bridge's own power cycle (stop, 4 s, start, 4 s), after which the
// drive boots its ROM code and takes the pretest.
TEST_F(PretestStepTest, AnIspDriveIsRestartedByEachTestersOwnReset) {
    struct Case {
        const char* name;
        const char* board;
        uint32_t tester;
        // In START STOP UNIT (0x1B) bit 0 of byte 4 is the start bit: 0 stops the drive, 1 starts
        // it.
        std::vector<uint8_t> stopUnits;  // byte 4 of each START STOP UNIT
        uint32_t powerCycles;
        size_t cpuResets;  // the reset command (F0 2C)
    } cases[] = {
        {"test fixture", "Tester=Fixture\n", kTesterFixture, {}, 0, 1},
        {"Genesys bridge", "Tester=Genesys\n", kTesterGenesys, {0, 1}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulated board and g_TesterType have to name the same tester: the board key shapes
        // the drive's side, the global the step's.
        Prepare(std::string("PretestPolls=0\nFwState=2\nIspInstalled=1\n") + c.board);
        g_TesterType = c.tester;
        // The list is global and would still hold the waits of the row before.
        g_sleeps.clear();
        ASSERT_EQ(Pretest7081(&job_), 1)
            << job_.ErrorCode << "/" << job_.SubCode << "/" << job_.DetailCode;
        EXPECT_EQ(job_.ErrorCode, 48u);
        EXPECT_EQ(job_.IspRunning, 0u);
        EXPECT_EQ(Erases(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 2}, {0, 3}}));
        // resets() counts the bridge's power cycle as well, so it is 1 in both rows; the count of
        // F0 2C tells them apart.
        EXPECT_EQ(vx().resets(), 1u);
        EXPECT_EQ(vx().powerCycles(), c.powerCycles);
        EXPECT_EQ(Count(0xF0, 0x2C), c.cpuResets);
        std::vector<uint8_t> stopUnits;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (r.cdb[0] == 0x1B) stopUnits.push_back(r.cdb[4]);
        }
        EXPECT_EQ(stopUnits, c.stopUnits);
        if (!c.stopUnits.empty()) {
            // Searched as a neighbouring pair: other waits may come before or after, but not
            // between the two.
            const std::vector<uint32_t> waits = {4000, 4000};
            EXPECT_NE(std::search(g_sleeps.begin(), g_sleeps.end(), waits.begin(), waits.end()),
                      g_sleeps.end());
        }
        EXPECT_TRUE(vx().tester().powered());
        EXPECT_EQ(Count(0xF1, 0x28), 1u);
        EXPECT_EQ(vx().pretestOutcome().code, 0);
        g_TesterType = 0;
    }
}

TEST_F(PretestStepTest, TheInformationBlocksGoWhenTheSpareByteOverrideOrLayoutAsks) {
    struct Case {
        const char* name;
        std::function<void()> set;
        bool erased;
    } cases[] = {
        {"nothing asks", [this] {}, false},
        {"spare low nibble", [this] { job_.PretestParams.PretestNibbleLow = 3; }, true},
        {"spare high nibble", [this] { job_.PretestParams.PretestNibbleHigh = 1; }, true},
        {"override", [this] { job_.PretestParams.PretestByte20Override = 1; }, true},
        {"a CE the block names is gone", [this] { WriteInfoBlock(0x0F, 0x07); }, true},
        {"a channel the block does not name", [this] { WriteInfoBlock(0x07, 0x03); }, true},
        {"the block names the dies there are", [this] { WriteInfoBlock(0x0F, 0x03); }, false},
    };
    // In the rows that write a block, channel mask 0x0F and CE mask 0x03 fit the drive and the
    // block stays; CE mask 0x07 or channel mask 0x07 gets it erased.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare("PretestPolls=0\n");
        c.set();
        // Asked before the step runs, since the pretest writes a new block. Without a block the
        // two erases both name block 0; with one they name 0 and 1.
        const bool info = vx().HasInfoBlock();
        vx().SetReceivedLog(true);
        ASSERT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
        if (!c.erased) {
            EXPECT_TRUE(Erases().empty());
            EXPECT_EQ(Count(0xF1, 0x27), 2u) << "the pretest image alone";
            EXPECT_EQ(vx().resets(), 0u);
            continue;
        }
        // In ROM code: MPISP first, then both information blocks, then the reset.
        const std::vector<std::pair<uint8_t, uint8_t>> blocks =
            info ? std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}, {0, 1}}
                 : std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}, {0, 0}};
        EXPECT_EQ(Erases(), blocks);
        EXPECT_EQ(Count(0xF1, 0x28), 2u) << "MPISP started, then the pretest";
        // MPISP has to run before the first erase, and the reset has to come after it, so that the
        // pretest is loaded into ROM code again.
        EXPECT_LT(IndexOf(0xF1, 0x28), IndexOf(0xF0, 0x0C));
        EXPECT_LT(IndexOf(0xF0, 0x0C), IndexOf(0xF0, 0x2C));
        EXPECT_EQ(vx().resets(), 1u);
        EXPECT_EQ(vx().pretestOutcome().code, 0);
        EXPECT_EQ(job_.ErrorCode, 48u);
    }
}

TEST_F(PretestStepTest, TlcTablesTakeTheWeakTablesPlaceAndReadRetryZeroOr99SendsNoRetryTable) {
    // The first of two keys of the same name counts.
    Prepare("PretestPolls=0\n", "READRETRYTABLE1=99\r\nBITSPERCELL=3\r\nTLCTYPE=2\r\n");
    // With the file gone, any try to read it would fail the step with detail 20.
    RemoveFile("Firmware\\7081AA\\retry_table_7081.bin");
    ASSERT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
    EXPECT_EQ(ModelTable(63520), Bytes(image_.begin() + 63520, image_.begin() + 64544))
        << "no retry table: the image's bytes as loaded";
    EXPECT_FALSE(Said("RRTable is"));
    EXPECT_EQ(ModelTable(65312), TableOf(strong_, 1));
    // The three TLC tables fill 66336, 67360 and 68384, each 1024 bytes long, up to the end at
    // 69408; the first takes the weak table's place.
    EXPECT_EQ(ModelTable(66336), TableOf(wordLine_, 1));
    EXPECT_EQ(ModelTable(67360), TableOf(wordLineOrder_, 1));
    EXPECT_EQ(ModelTable(68384), TableOf(seed_, 1));
    const Bytes& t = vx().pretestTables();
    const Bytes weak = TableOf(weak_, 1);
    // Searched over the whole area and not at one offset, so a misplaced copy is found too.
    EXPECT_EQ(std::search(t.begin(), t.end(), weak.begin(), weak.end()), t.end())
        << "the weak page table never reaches the controller";
    EXPECT_EQ(vx().pretestSector()[71], 3);
    EXPECT_EQ(vx().pretestSector()[83], 2);
}

TEST_F(PretestStepTest, UnusableTableFilesEndTheStepBeforeTheDownload) {
    struct Case {
        const char* name;
        std::function<void()> set;
        // 18 is the strong table, 19 the weak, 20 the retry table and 22 a TLC table.
        uint32_t detail;
        const char* file;
        // Too short means the chosen table does not fit whole: offset 3 needs 4096 bytes of a
        // 3072-byte file, weak table 1 needs 2048 and gets 2047, retry table 3 needs 3072 and gets
        // 3071.
        const char* what;
    } cases[] = {
        {"strong missing", [this] { RemoveFile("Firmware\\7081AA\\StrongPageTable.bin"); }, 18,
         "\\Firmware\\7081AA\\StrongPageTable.bin", " not found!"},
        {"weak missing", [this] { RemoveFile("Firmware\\7081AA\\WeakPageTable.bin"); }, 19,
         "\\Firmware\\7081AA\\WeakPageTable.bin", " not found!"},
        {"retry missing", [this] { RemoveFile("Firmware\\7081AA\\retry_table_7081.bin"); }, 20,
         "\\Firmware\\7081AA\\retry_table_7081.bin", " not found!"},
        {"strong table past the file's end",
         [this] { dir_.write("CID/Line7081.ini", "[CID]\r\nStrongPageOffset=3\r\n"); }, 18,
         "\\Firmware\\7081AA\\StrongPageTable.bin", " too short!"},
        {"weak file shorter than its table",
         [this] { WriteTable("Firmware/7081AA/WeakPageTable.bin", Bytes(2047, 1)); }, 19,
         "\\Firmware\\7081AA\\WeakPageTable.bin", " too short!"},
        {"retry table past the file's end",
         [this] { WriteTable("Firmware/7081AA/retry_table_7081.bin", Bytes(3071, 1)); }, 20,
         "\\Firmware\\7081AA\\retry_table_7081.bin", " too short!"},
        {"TLC seed table missing",
         [this] {
             // This replaces the configuration from Prepare() and names no READRETRYTABLE1;
             // BITSPERCELL and TLCTYPE bring in the TLC files.
             dir_.write("Config/Line7081.ini",
                        "[CID]\r\nFLASH_ID0=152\r\nECCLEVEL=24\r\nPAGESIZE=8\r\n"
                        "SDR_DRVSetting1_VX7081=3\r\nBITSPERCELL=3\r\nTLCTYPE=1\r\n");
             RemoveFile("Firmware\\7085AA\\TLCSeedTable.bin");
         },
         22, "\\Firmware\\7085AA\\TLCSeedTable.bin", " not found!"},
        {"TLC word-line table too short",
         [this] {
             dir_.write("Config/Line7081.ini",
                        "[CID]\r\nFLASH_ID0=152\r\nECCLEVEL=24\r\nPAGESIZE=8\r\n"
                        "SDR_DRVSetting1_VX7081=3\r\nBITSPERCELL=3\r\nTLCTYPE=4\r\n");
         },
         22, "\\Firmware\\7085AA\\ProgOrder2WordLine.bin", " not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare("PretestPolls=0\n");
        // Needed for the watchdog check: the step fails after switching it on and must still
        // switch it off.
        g_TesterType = kTesterFixture;
        c.set();
        EXPECT_EQ(Pretest7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 48u);
        EXPECT_EQ(job_.DetailCode, c.detail);
        EXPECT_EQ(Count(0xF1, 0x27), 0u) << "nothing downloaded";
        EXPECT_EQ(Count(0xF1, 0x28), 0u);
        EXPECT_TRUE(Shown(platform::fs::ProgramFolder() + c.file + c.what))
            << (row_.texts.empty() ? std::string() : row_.texts.back());
        EXPECT_EQ(Watchdogs(), (std::vector<std::pair<int, int>>{{1, 60}, {0, 0}}))
            << "the watchdog is switched off again";
        g_TesterType = 0;
    }
}

TEST_F(PretestStepTest, EachFailureLeavesItsCodes) {
    struct Case {
        const char* name;
        const char* keys;
        std::function<void()> set;
        // The error names the stage: 48 the step itself, 160 the ISP erase, 161 the information
        // block erase, 81 the reset and the wait for ready, 87 the flash ID read after the
        // bridge's power cycle, 200 a refused transfer. Sub, detail and phase then narrow it down.
        uint32_t error, sub, detail, phase;
        bool downloaded;  // a pretest piece reached the controller
        // A fixture unless the row says otherwise; the bridge rows need the tester that restarts
        // the drive by a power cycle.
        uint32_t tester = kTesterFixture;
    } cases[] = {
        {"flash ID unreadable", "FailOpcode=0x20\n", nullptr, 48, 1, 176, 176, false},
        {"ISP erase refused", "FwState=2\nIspInstalled=1\nFailOpcode=0x0C\n", nullptr, 160, 4, 4,
         0x0F, false},
        {"information block erase refused", "FailOpcode=0x0C\n",
         [this] { job_.PretestParams.PretestNibbleLow = 1; }, 161, 4, 4, 0xF0, false},
        // The reset stage leaves its own code, not the erase's before it.
        {"reset refused", "FwState=2\nIspInstalled=1\nFailOpcode=0x2C\n", nullptr, 81, 5, 5, 5,
         false},
        {"never ready after the reset", "FwState=2\nIspInstalled=1\nNotReadyAfterReset=100000\n",
         nullptr, 81, 16, 16, 33, false},
        {"never ready after the bridge's power cycle",
         "FwState=2\nIspInstalled=1\nTester=Genesys\nNotReadyAfterReset=100000\n", nullptr, 81, 16,
         16, 33, false, kTesterGenesys},
        {"flash ID unreadable after the bridge's power cycle",
         "FwState=2\nIspInstalled=1\nTester=Genesys\nFailOpcode=0x20\nFailOnCount=2\n", nullptr, 87,
         5, 5, 5, false, kTesterGenesys},
        {"another flash", "", [this] { g_LegacyExpectedFlashId[0] = 0xEC; }, 48, 6, 6, 177, false},
        {"ISP still there after the reset", "IspInstalled=1\n",
         [this] { job_.PretestParams.PretestNibbleLow = 1; }, 48, 6, 17, 0, false},
        {"drive settings missing", "",
         [this] { dir_.write("Config/Line7081.ini", "[CID]\r\nREADRETRYTABLE1=3\r\n"); }, 48, 11,
         11, 0, false},
        {"image cannot hold its tables", "",
         [this] {
             // 63488 bytes and the header end at 63520, exactly where the first table would begin,
             // so the image has no room for any of them.
             image_ = sim::MakeVx7081Image(sim::Vx7081CodeKind::kPretest, kPretestBase, 63488,
                                           "PRETEST7081");
             job_.PretestImage = HeldImage(image_);
             job_.PretestImageSize = static_cast<uint32_t>(image_.size());
         },
         48, 21, 21, 0, false},
        // A refused transfer leaves the command layer's 200.
        {"first piece refused", "FailOpcode=0x27\n", nullptr, 200, 8, 180, 180, false},
        {"last piece refused", "FailOpcode=0x27\nFailOnCount=2\n", nullptr, 200, 7, 180, 180, true},
        {"start refused", "FailOpcode=0x28\n", nullptr, 200, 10, 181, 181, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(std::string("PretestPolls=0\n") + c.keys);
        g_TesterType = c.tester;
        // Calling an empty std::function throws, and the rows without a change pass nullptr.
        if (c.set) {
            c.set();
        }
        EXPECT_EQ(Pretest7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.SubCode, c.sub);
        EXPECT_EQ(job_.DetailCode, c.detail);
        EXPECT_EQ(job_.PhaseCode, c.phase);
        // Count(0xF1, 0x27) would not do: erasing the information blocks may load MPISP first, and
        // that is no pretest piece.
        EXPECT_EQ(PretestPieces() > 0, c.downloaded);
        EXPECT_FALSE(vx().pretestOutcome().finished) << "no pretest ran";
        EXPECT_EQ(job_.LongCommandFlag, 0u);
        // The watchdog, once on, is off again on every exit.
        const auto dogs = Watchdogs();
        // A step that ends before the watchdog is switched on sends none, so an empty list is
        // fine.
        if (!dogs.empty()) {
            EXPECT_EQ(dogs.back(), (std::pair<int, int>{0, 0}));
        }
        g_TesterType = 0;
        // SetUp() fills the expected ID once per test and Prepare() does not, so the row with
        // another flash must be undone here.
        for (int i = 0; i < 6; ++i) g_LegacyExpectedFlashId[i] = kId[i];
    }
}

TEST_F(PretestStepTest, ThePretestTheControllerRunsDecidesOnTheBlockTheStepSent) {
    // The step passes once the pretest has started; the controller's own
    // verdict comes from what the sector said about the flash.
    struct Case {
        const char* name;
        const char* keys;
        const char* cidKeys;
        uint8_t code;
    } cases[] = {
        {"as configured", "", "", 0x00},
        {"ECC level beyond the spare area", "", "ECCLEVEL=40\r\n", 0x0E},
        {"16 KiB pages configured", "", "PAGESIZE=16\r\n", 0x06},
        {"too few good blocks left", "DieBadBlocks=2:100\n", "MINIMUM_BLOCK=2000\r\n", 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's keys come first in [CID] and so win over ECCLEVEL=24 and PAGESIZE=8.
        Prepare(std::string("PretestPolls=0\n") + c.keys, c.cidKeys);
        // 1 in all rows, the failing ones too: the verdict is left for CheckPretest7081 to read.
        ASSERT_EQ(Pretest7081(&job_), 1);
        EXPECT_EQ(vx().pretestOutcome().code, c.code);
        // A pretest that fails leaves no information block behind.
        EXPECT_EQ(vx().HasInfoBlock(), c.code == 0);
    }
}

TEST_F(PretestStepTest, TheLinuxToolFilesHoldWhatTheControllerGot) {
    job_.MixFlashCheck = 1;
    ASSERT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
    std::string pret, preth;
    ASSERT_TRUE(platform::fs::ReadFile(
        platform::fs::ProgramFolder() + "\\File For Linux Tool\\PRET.bin", pret));
    ASSERT_TRUE(platform::fs::ReadFile(
        platform::fs::ProgramFolder() + "\\File For Linux Tool\\PRETH.bin", preth));
    // The file is the payload without the 32-byte header, so image offset 63520 is file offset
    // 63488.
    ASSERT_EQ(pret.size(), kPayload);
    const Bytes file(pret.begin(), pret.end());
    EXPECT_EQ(Bytes(file.begin() + (63520 - 32), file.begin() + (69408 - 32)),
              vx().pretestTables());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + (63520 - 32)),
              Bytes(image_.begin() + 32, image_.begin() + 63520))
        << "the code as the image holds it";
    Bytes sent(vx().pretestSector().begin(), vx().pretestSector().end());
    // Download and start sector are the same but for byte 1, so with the opcode set back all 512
    // bytes can be compared.
    sent[1] = 0x27;  // the file holds the download's sector
    EXPECT_EQ(Bytes(preth.begin(), preth.end()), sent);
}

TEST_F(PretestStepTest, WithNoDeviceTheLinuxToolFilesAreTheWholeOutcome) {
    job_.MixFlashCheck = 1;
    g_LegacyNoDevice = 1;
    const int result = Pretest7081(&job_);
    // Cleared right after the call and before the first assertion, since a failing ASSERT would
    // leave the test with the global still set.
    g_LegacyNoDevice = 0;
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(vx().received().empty()) << "nothing reaches a drive";
    std::string pret, preth;
    ASSERT_TRUE(platform::fs::ReadFile(
        platform::fs::ProgramFolder() + "\\File For Linux Tool\\PRET.bin", pret));
    ASSERT_TRUE(platform::fs::ReadFile(
        platform::fs::ProgramFolder() + "\\File For Linux Tool\\PRETH.bin", preth));
    ASSERT_EQ(pret.size(), kPayload);
    ASSERT_EQ(preth.size(), 512u);
    const Bytes file(pret.begin(), pret.end());
    // The tables are patched in even with no device, as the strong page table at its place shows.
    EXPECT_EQ(Bytes(file.begin() + (65312 - 32), file.begin() + (66336 - 32)), TableOf(strong_, 1));
    EXPECT_EQ(preth.substr(48, 10), "VX7081PARA");
}

// The tester's pretest CDBs (F0 89 xx), by their byte 2, in order.
std::vector<int> PollCdbs(sim::Drive& drive) {
    std::vector<int> out;
    for (const sim::CommandRecord& r : drive.CommandLog()) {
        // Byte 2 is 0 to turn polling off and 1 for a poll; the length check keeps out shorter
        // commands that begin alike.
        if (r.cdbLength == 16 && r.cdb[0] == 0xF0 && r.cdb[1] == 0x89) out.push_back(r.cdb[2]);
    }
    return out;
}

TEST_F(PretestStepTest, APollingTesterIsAskedUntilThePretestIsDoneAndNoLonger) {
    // One 0, then 30 polls: TIMEOUT is 30 in SetUp() and counts polls here.
    std::vector<int> thirty = {0};
    thirty.insert(thirty.end(), 30, 1);
    struct Case {
        const char* name;
        const char* keys;
        // Goes to g_FixtureFlagB, the sign that the tester can be polled. At 0 the step sends no
        // F0 89 command, not even the one with 0.
        uint32_t flagB;
        int result;
        // PretestPolls=3 is done at the third poll, and PretestPolls=0 still needs one poll to
        // find out.
        std::vector<int> polls;  // 0 polling off, 1 a poll
        // False with a result of 1 in the row that is not polled: the step returns while the
        // pretest is still unfinished.
        bool finished;
        const char* text;
    } cases[] = {
        {"done at the third poll", "PretestPolls=3\n", 1, 1, {0, 1, 1, 1}, true, "Pretest Finish"},
        {"done at once", "PretestPolls=0\n", 1, 1, {0, 1}, true, "Pretest Finish"},
        {"a tester without the feature is not asked", "PretestPolls=3\n", 0, 1, {}, false, nullptr},
        {"a hanging pretest is given up after TIMEOUT polls", "PretestHangs=1\n", 1, 0, thirty,
         false, "Polling Pretest Status fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.keys);
        g_TesterType = kTesterFixture;
        g_FixtureFlagB = c.flagB;
        EXPECT_EQ(Pretest7081(&job_), c.result);
        EXPECT_EQ(PollCdbs(drive()), c.polls);
        EXPECT_EQ(vx().pretestOutcome().finished, c.finished);
        EXPECT_EQ(vx().HasInfoBlock(), c.finished);
        if (c.text != nullptr) {
            EXPECT_TRUE(Shown(c.text));
        }
        if (c.result == 0) {
            EXPECT_EQ(job_.ErrorCode, 48u);
            EXPECT_EQ(job_.SubCode, 18u);
            EXPECT_EQ(job_.PhaseCode, 19u);
        }
        // The watchdog goes off after the last poll, however it ended.
        EXPECT_EQ(Watchdogs(), (std::vector<std::pair<int, int>>{{1, 60}, {0, 0}}));
        const std::vector<sim::CommandRecord> log = drive().CommandLog();
        // -1 while none is seen; with no polls lastPoll stays -1 and the comparison still holds.
        int lastPoll = -1, lastDog = -1;
        for (int i = 0; i < static_cast<int>(log.size()); ++i) {
            if (log[i].cdb[0] == 0xF0 && log[i].cdb[1] == 0x89) lastPoll = i;
            // F1 81 is the watchdog command; the last one in the log is the switch-off, which must
            // not come while polls still go out.
            if (log[i].cdb[0] == 0xF1 && log[i].cdb[1] == 0x81) lastDog = i;
        }
        EXPECT_LT(lastPoll, lastDog);
        g_TesterType = 0;
        g_FixtureFlagB = 0;
    }
}

TEST_F(PretestStepTest, TheCheckThatFollowsReadsWhatThePretestDecided) {
    struct Case {
        const char* name;
        const char* keys;
        const char* cidKeys;
        int checked;
        uint32_t error;
        uint8_t code;
        // Set when the bad count stopped the check, with error 56; the controller's own failures
        // leave it 0 and keep 49.
        uint32_t pretestBad;
    } cases[] = {
        {"a pass", "", "", 1, 49, 0, 0},
        {"too few good blocks", "DieBadBlocks=5:100\n", "MINIMUM_BLOCK=2000\r\n", 0, 49, 0x13, 0},
        {"bad blocks over the limit the step sent", "DieBadBlocks=5:41\n", "", 0, 56, 0x20, 1},
        {"a forced training failure", "PretestResult=0x11\n", "", 0, 49, 0x11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(std::string("PretestPolls=0\n") + c.keys, c.cidKeys);
        dir_.write("Log file/keep.txt", "");
        job_.RdtOnly = 1;
        job_.PretestOption1 = 1;
        // RdtOnly and PretestOption1 together let the limit into the sector. With 40, the row with
        // 41 bad blocks is one over. The row with 100 is over as well, yet there the controller's
        // code 0x13 is what the check reports.
        job_.PretestParams.BadCountLimit = 40;
        ASSERT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
        // Pretest7081 passes in all four rows; the check is what turns a bad code into a failure.
        EXPECT_EQ(CheckPretest7081(&job_), c.checked);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.PretestBad, c.pretestBad);
        // The code's text and result, unless the bad count stopped the check first.
        if (c.code != 0 && c.error == 49) {
            EXPECT_EQ(job_.DramResult, c.code);
            // Seven characters, as in " /0x13,", and the closing zero fill the buffer exactly.
            char prefix[8];
            std::snprintf(prefix, sizeof prefix, " /0x%02X,", c.code);
            EXPECT_EQ(std::string(job_.PretestText).substr(0, 7), prefix);
        }
    }
}

}  // namespace
