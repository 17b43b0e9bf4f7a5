// The bad-block tables of a VX7081 drive: the table reader against the
// model's own tables, the original-bad and RDT-info files byte for byte, the
// information-block check, and the bad-table restore with a fault at each
// step.
#include "legacy_engine/legacy_bad_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "sim/drive/vx7081_image.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace legacytest {
namespace {

constexpr uint32_t kImage = kBadTableImageBytes;

// A table image marking these (CE, channel, plane, block) cells.
Bytes TableWith(std::initializer_list<std::array<int, 4>> bad) {
    Bytes table(kImage, 0);
    for (auto [ce, ch, plane, block] : bad) {
        table[32 * block + 4 * ce + ch / 2] |= uint8_t(1 << (plane + (ch % 2) * 4));
    }
    return table;
}

class BadTablesTest : public Vx7081JobTest {
  protected:
    void SetUp() override {
        Vx7081JobTest::SetUp();
        timeout_ = SettingFlags.TIMEOUT;
    }
    void TearDown() override {
        SettingFlags.TIMEOUT = timeout_;
        g_BridgeType = 0;
        Vx7081JobTest::TearDown();
    }
    // A produced drive (ISP running, information block and ISP copies in the
    // flash) with these keys, its serial number in the job.
    void Produced(const std::string& keys) {
        Install("FwState=2\n" + keys);
        std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SN7081A");
        job_.ListCtrl = &row_;
    }
    void GiveMpisp(uint32_t payload = 65536 + 4096) {
        const Bytes image = sim::MakeVx7081Image(
            sim::Vx7081CodeKind::kMpisp, sim::kVx7081MpispLoadAddress, payload, "MPISP7081");
        job_.MpImage = ImageOf(image);
        job_.MpImageSize = static_cast<uint32_t>(image.size());
    }
    std::string File(const std::string& relative) {
        std::string bytes;
        EXPECT_TRUE(platform::fs::ReadFile(dir_.path() + "/" + relative, bytes)) << relative;
        return bytes;
    }
    bool Exists(const std::string& relative) {
        return platform::fs::Exists(dir_.path() + "/" + relative);
    }
    // Page numbers of the F0 33 reads, with the mode and sector count of each.
    struct PageRead {
        int page, mode, sectors;
        bool operator==(const PageRead&) const = default;
    };
    std::vector<PageRead> PageReads() {
        std::vector<PageRead> out;
        for (const Bytes& b : Blocks(0x33)) out.push_back({b[9] << 8 | b[10], b[8], b[11]});
        return out;
    }
    // The fixture watchdog CDBs, as (switch, seconds).
    std::vector<std::pair<int, int>> Watchdogs() {
        std::vector<std::pair<int, int>> out;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (r.cdbLength == 16 && r.cdb[0] == 0xF1 && r.cdb[1] == 0x81 && r.cdb[2] == 0x01 &&
                r.cdb[3] == 0x05) {
                out.emplace_back(r.cdb[4], r.cdb[5] << 8 | r.cdb[6]);
            }
        }
        return out;
    }
    // Vendor opcodes as "F0 20" in the order the firmware took them.
    std::vector<std::string> Opcodes() {
        std::vector<std::string> out;
        for (const Bytes& b : Blocks()) {
            char text[8];
            std::snprintf(text, sizeof text, "%02X %02X", b[0], b[1]);
            if (out.empty() || out.back() != text || b[1] == 0x33 || b[1] == 0x11) {
                out.emplace_back(text);
            }
        }
        return out;
    }
    static Bytes Head(const Bytes& table, size_t n) {
        return Bytes(table.begin(), table.begin() + n);
    }

    RowRecorder row_;
    decltype(SettingFlags.TIMEOUT) timeout_{};
};

// ---- reading the tables ----

struct GeometryCase {
    const char* name;
    const char* keys;
    uint32_t unitSectors;
    std::vector<std::pair<int, int>> parts;  // (mode, sectors) of each read of a page
};

TEST_F(BadTablesTest, BothHalvesReadBackAsTheModelKeepsThemOnEveryPageSize) {
    const GeometryCase cases[] = {
        {"32 sectors, one read", "", 32, {{0x11, 33}}},
        {"4 planes x 32 sectors: halves, the second from plane 2",
         "Planes=4\nPageBytes=16384\n",
         128,
         {{0x11, 65}, {0x91, 65}}},
        {"2 planes x 64 sectors: halves, the second from plane 1",
         "Planes=2\nPageBytes=32768\n",
         128,
         {{0x11, 65}, {0x91, 65}}},
        {"4 planes x 64 sectors: 256 sectors, halves",
         "Planes=4\nPageBytes=32768\n",
         256,
         {{0x11, 129}, {0x91, 129}}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Produced(std::string(c.keys) +
                 "BadBlocks=1:3:1:100 0:0:0:2047\nMarkBadRecords=900:1:0:9:0:2:0:10:1\n");
        const uint32_t pageBytes = c.unitSectors * 512;
        const uint32_t pagesPerHalf = (2048 * 32 + pageBytes - 1) / pageBytes;
        Bytes original(kImage, 0xEE), total(kImage, 0xEE);
        std::fill(original.begin(), original.end(), 0);
        std::fill(total.begin(), total.end(), 0);
        ASSERT_EQ(ReadBadBlockTable7081(&job_, original.data(), 0, 0), 1) << job_.SubCode;
        ASSERT_EQ(ReadBadBlockTable7081(&job_, total.data(), 1, 0), 1) << job_.SubCode;
        const size_t kept = size_t(pagesPerHalf) * pageBytes;
        EXPECT_EQ(Head(original, kept), Head(vx().originalBadTable(), kept));
        EXPECT_EQ(Head(total, kept), Head(vx().TotalBadTable(), kept));
        EXPECT_NE(original, total);  // the retired block is only in the second
        // Every page read in the parts its size asks for, original half first.
        std::vector<PageRead> expected;
        for (uint32_t p = 0; p < 2 * pagesPerHalf; ++p) {
            for (auto [mode, sectors] : c.parts) expected.push_back({int(16 + p), mode, sectors});
        }
        EXPECT_EQ(PageReads(), expected);
    }
}

TEST_F(BadTablesTest, AnOddPageCountGivesTheExtraPageToTheMarkBadHalf) {
    Produced("BadTablePages=20:25\nBadBlocks=0:0:0:10\n");
    Bytes original(kImage, 0), total(kImage, 0);
    ASSERT_EQ(ReadBadBlockTable7081(&job_, original.data(), 0, 0), 1);
    EXPECT_EQ(PageReads(), (std::vector<PageRead>{{20, 0x11, 33}, {21, 0x11, 33}}));
    vx().SetReceivedLog(true);
    ASSERT_EQ(ReadBadBlockTable7081(&job_, total.data(), 1, 0), 1);
    EXPECT_EQ(PageReads(), (std::vector<PageRead>{{22, 0x11, 33}, {23, 0x11, 33}, {24, 0x11, 33}}));
    EXPECT_EQ(Head(original, 2 * 16384), Head(vx().originalBadTable(), 2 * 16384));
    EXPECT_EQ(Head(total, 3 * 16384), Head(vx().TotalBadTable(), 3 * 16384));
    EXPECT_TRUE(std::all_of(original.begin() + 2 * 16384, original.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(BadTablesTest, ATableThatDoesNotFitTheImageIsNeverRead) {
    struct Case {
        const char* keys;
        int result;
        uint32_t subCode;
    };
    // A last page at or below the first, or one page that leaves the
    // original-bad half without a page, names no table (refused with the
    // page it was read from), and so does an info page that is noise, not
    // the drive's (it lacks its tag, whatever its bytes 128-129 say); 127
    // pages of 16 KiB would run 1.7 MiB past a 256 KiB image.
    for (const Case& c : {Case{"BadTablePages=30:20\n", 0, 4}, Case{"BadTablePages=16:16\n", 0, 4},
                          Case{"BadTablePages=16:17\n", 0, 4}, Case{"FlashNoisePages=0:1\n", 0, 4},
                          Case{"BadTablePages=0:255\n", 0, 5}}) {
        SCOPED_TRACE(c.keys);
        Produced(std::string(c.keys) + "BadBlocks=0:0:0:10\n");
        std::vector<uint8_t> image(kImage + 64, 0);
        job_.SubCode = 0;
        EXPECT_EQ(ReadBadBlockTable7081(&job_, image.data(), 1, 0), c.result);
        EXPECT_EQ(job_.SubCode, c.subCode);
        EXPECT_TRUE(Blocks(0x33).empty());
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(BadTablesTest, EachFailedReadNamesItsSubCode) {
    struct Case {
        const char* keys;
        uint32_t subCode;
    };
    for (const Case& c : {Case{"FailOpcode=0x20\n", 1}, Case{"FailOpcode=0x0A\n", 4},
                          Case{"FailOpcode=0x33\nFailOnCount=3\n", 5}}) {
        SCOPED_TRACE(c.keys);
        Produced(c.keys);
        Bytes image(kImage, 0);
        EXPECT_EQ(ReadBadBlockTable7081(&job_, image.data(), 0, 0), 0);
        EXPECT_EQ(job_.SubCode, c.subCode);
    }
}

// ---- the original-bad file ----

TEST_F(BadTablesTest, TheOriginalBadFileIsTheModelsOriginalTable) {
    Produced("BadBlocks=1:3:1:100 0:2:0:5 1:0:1:2000\nMarkBadRecords=900:1:0:9:0:2:0:10:1\n");
    std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SN/70:81");
    EXPECT_EQ(SaveOriginalBad7081(&job_), 1);
    EXPECT_EQ(job_.ErrorCode, 123u);
    EXPECT_STREQ(job_.StatusText, "Save Original Bad.");
    // A serial number never names another folder; the missing folders are made.
    const std::string file = File("Log file/ORIBAD/SN_70_81_OriBad.bad");
    const Bytes& expected = vx().originalBadTable();
    ASSERT_EQ(file.size(), size_t(kImage));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           reinterpret_cast<const uint8_t*>(file.data())));
    EXPECT_EQ(file[32 * 100 + 4 + 1], 0x20);
    // One read per page, one sector more than the page.
    EXPECT_EQ(PageReads(), (std::vector<PageRead>{
                               {16, 0x11, 33}, {17, 0x11, 33}, {18, 0x11, 33}, {19, 0x11, 33}}));
}

// The older form on the older firmware: the page from reply byte 41 (and
// byte 11 bit 6), the table's pages from page 0 of the table block, the
// pages in the older mode; no status text.
TEST_F(BadTablesTest, TheOlderFormSavesTheOlderFirmwaresOriginalTable) {
    struct Case {
        const char* keys;
        int sectors;  // of a table page
        size_t pages;
    } cases[] = {{"Planes=1\n", 16, 8}, {"Planes=2\n", 32, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Produced(std::string("OlderFirmware=1\n") + c.keys +
                 "BadBlocks=1:3:0:100 0:2:0:5 1:0:0:2000\n");
        std::filesystem::remove_all(dir_.path() + "/Log file");
        EXPECT_EQ(SaveOriginalBadAlt7081(&job_), 1);
        EXPECT_EQ(job_.ErrorCode, 123u);
        EXPECT_TRUE(row_.statuses.empty());
        const std::string file = File("Log file/ORIBAD/SN7081A_OriBad.bad");
        ASSERT_EQ(file.size(), size_t(kImage));
        const Bytes& expected = vx().originalBadTable();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               reinterpret_cast<const uint8_t*>(file.data())));
        EXPECT_EQ(file[32 * 100 + 4 + 1], 0x10);
        const std::vector<Bytes> range = Blocks(0x0A);
        ASSERT_EQ(range.size(), 1u);
        EXPECT_EQ(range[0], Block({{0, 0xF0}, {1, 0x0A}, {11, 2}})) << "page 0, mode 0";
        std::vector<PageRead> expectedReads;
        for (size_t i = 0; i < c.pages; ++i) {
            expectedReads.push_back({int(16 + i), 0x10, c.sectors + 1});
        }
        EXPECT_EQ(PageReads(), expectedReads);
    }
    // The current firmware's reply has no older layout: byte 9 names one
    // information bit, and nothing is read or written.
    Produced("BadBlocks=0:0:0:10\n");
    std::filesystem::remove_all(dir_.path() + "/Log file");
    EXPECT_EQ(SaveOriginalBadAlt7081(&job_), 0);
    EXPECT_TRUE(Blocks(0x33).empty());
    EXPECT_FALSE(Exists("Log file/ORIBAD/SN7081A_OriBad.bad"));
    // A table page the drive does not give fails the step, no file left.
    Produced("OlderFirmware=1\nFailOpcode=0x33\nFailOnCount=2\n");
    std::filesystem::remove_all(dir_.path() + "/Log file");
    EXPECT_EQ(SaveOriginalBadAlt7081(&job_), 0);
    EXPECT_FALSE(Exists("Log file/ORIBAD/SN7081A_OriBad.bad"));
}

// A table page range that ends at or before it starts, or whose halves do
// not both hold a page (one page: the original-bad half has none), is no
// table: an original-bad file of zeros would pass as a drive without a bad
// block.
TEST_F(BadTablesTest, ATableOfNoPagesIsRefusedAndSavesNothing) {
    for (const char* range :
         {"BadTablePages=16:16\n", "BadTablePages=30:20\n", "BadTablePages=16:17\n"}) {
        SCOPED_TRACE(range);
        Produced(std::string(range) + "BadBlocks=0:0:0:10\n");
        EXPECT_EQ(SaveOriginalBad7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 123u);
        EXPECT_TRUE(Blocks(0x33).empty());
        EXPECT_FALSE(Exists("Log file/ORIBAD/SN7081A_OriBad.bad"));
    }
    for (uint8_t last : {16, 17}) {
        Bytes image(kImage, 0);
        EXPECT_EQ(ReadOriginalBadAlt7081(&job_, 0, 32, 16, last, image.data()), 0) << int(last);
    }
}

TEST_F(BadTablesTest, AVeryLargePageIsSavedInHalvesItsCountCanName) {
    // 256 sectors a page: 257 cannot stand in the command's count.
    Produced("Planes=4\nPageBytes=32768\nBadBlocks=0:0:3:1000\n");
    EXPECT_EQ(SaveOriginalBad7081(&job_), 1);
    EXPECT_EQ(PageReads(), (std::vector<PageRead>{{16, 0x11, 129}, {16, 0x91, 129}}));
    const std::string file = File("Log file/ORIBAD/SN7081A_OriBad.bad");
    EXPECT_EQ(static_cast<uint8_t>(file[32 * 1000]), 0x08);
}

TEST_F(BadTablesTest, TheOriginalBadStepWritesNothingWhenTheTableCannotBeRead) {
    struct Case {
        const char* name;
        const char* keys;
        bool produced;
    };
    for (const Case& c : {Case{"no information block", "", false},
                          Case{"flash ID refused", "FailOpcode=0x20\n", true},
                          Case{"table page refused", "FailOpcode=0x33\nFailOnCount=2\n", true}}) {
        SCOPED_TRACE(c.name);
        if (c.produced) {
            Produced(c.keys);
        } else {
            Install(c.keys);
            std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SN7081A");
        }
        EXPECT_EQ(SaveOriginalBad7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 123u);
        EXPECT_FALSE(Exists("Log file/ORIBAD/SN7081A_OriBad.bad"));
    }
}

// ---- the RDT-info files ----

TEST_F(BadTablesTest, TheRdtInfoFilesHoldTheirInputsByteForByte) {
    Produced("BadBlocks=1:3:1:100\n");
    Bytes original(kImage, 0);
    ASSERT_EQ(ReadBadBlockTable7081(&job_, original.data(), 0, 0), 1);
    const Bytes rdt = Pattern(16384, 3);  // a result block of 32 sectors
    const Bytes erase = Pattern(32768, 9);
    EXPECT_EQ(DumpRdtInfo7081(&job_, rdt.data(), erase.data(), original.data()), 1);
    EXPECT_EQ(job_.ErrorCode, 124u);
    EXPECT_EQ(File("Log file/RDTINFO/SN7081A_OriBad.bad"),
              std::string(vx().originalBadTable().begin(), vx().originalBadTable().end()));
    EXPECT_EQ(File("Log file/RDTINFO/SN7081A_MarkBad.bin"),
              std::string(rdt.begin(), rdt.begin() + 4096));
    EXPECT_EQ(File("Log file/RDTINFO/SN7081A_EraseCnt.bin"),
              std::string(erase.begin(), erase.end()));
}

TEST_F(BadTablesTest, TheFirstRdtInfoFileThatCannotBeWrittenStopsTheRest) {
    Produced("");
    // A folder where the mark-bad file should go.
    dir_.write("Log file/RDTINFO/SN7081A_MarkBad.bin/keep", "x");
    const Bytes image(kImage, 0x11), rdt(4096, 0x22), erase(32768, 0x33);
    EXPECT_EQ(DumpRdtInfo7081(&job_, rdt.data(), erase.data(), image.data()), 0);
    EXPECT_EQ(job_.ErrorCode, 124u);
    EXPECT_EQ(File("Log file/RDTINFO/SN7081A_OriBad.bad"), std::string(kImage, '\x11'));
    EXPECT_FALSE(Exists("Log file/RDTINFO/SN7081A_EraseCnt.bin"));
}

// ---- the information block ----

TEST_F(BadTablesTest, TheInfoBlockCheckTellsADriveWithoutOne) {
    Produced("");
    job_.PhaseCode = 7;
    EXPECT_EQ(Find_INFO_BLOCK7081(&job_), 1);
    EXPECT_EQ(job_.PhaseCode, 0u);

    Install("");  // fresh from assembly
    EXPECT_EQ(Find_INFO_BLOCK7081(&job_), 0);
    EXPECT_EQ(job_.PhaseCode, 179u);
    EXPECT_STREQ(job_.PretestText, "Info block not exist!");

    Produced("FailOpcode=0x0A\n");
    job_.PhaseCode = 7;
    EXPECT_EQ(Find_INFO_BLOCK7081(&job_), 0);
    EXPECT_EQ(job_.PhaseCode, 7u);
    EXPECT_STREQ(job_.PretestText, "");
}

// ---- the restore ----

TEST_F(BadTablesTest, TheRestoreFlowWritesTheMarkBadTableBackThroughTheMpisp) {
    Produced("BadBlocks=1:3:1:100\nMarkBadRecords=900:1:0:9:0:2:1:10:1 40:7:2:0:1:1:255:77:9\n");
    GiveMpisp();
    g_TesterType = kTesterFixture;
    SettingFlags.TIMEOUT = 300;
    job_.PretestByte19 = 0x1A5;
    const Bytes total = vx().TotalBadTable();
    ASSERT_TRUE(vx().HasIspCopy());

    EXPECT_EQ(RestoreBadFlow7081(&job_), 1) << job_.ErrorCode << "/" << job_.SubCode;
    EXPECT_STREQ(job_.StatusText, "Restore bad success");
    // The firmware holds the table it was given and has retired its blocks.
    EXPECT_EQ(Head(vx().originalBadTable(), 65536), Head(total, 65536));
    EXPECT_TRUE(vx().flash().IsBad(2, 0, 1, 900));
    EXPECT_TRUE(vx().flash().IsBad(1, 1, 0, 40));
    EXPECT_TRUE(vx().flash().IsBad(1, 1, 1, 40));
    // The ISP copies went to leave the ISP; the final reset boots ROM code.
    EXPECT_FALSE(vx().HasIspCopy());
    EXPECT_EQ(vx().state(), sim::Vx7081State::kRomCode);
    EXPECT_EQ(job_.IspRunning, 1u);
    EXPECT_EQ(job_.IspBlockHigh1 << 8 | job_.IspBlockLow1, sim::Vx7081Controller::kIspBlocks[0]);
    EXPECT_EQ(job_.IspBlockHigh2 << 8 | job_.IspBlockLow2, sim::Vx7081Controller::kIspBlocks[1]);

    // Read the table, leave the ISP, load the MPISP, write, restore, check, reset.
    const std::vector<std::string> order = Opcodes();
    auto at = [&](const std::string& op, size_t from = 0) {
        return std::find(order.begin() + long(from), order.end(), op) - order.begin();
    };
    const size_t erase = at("F0 0C"), download = at("F1 27"), piece = at("F1 11"),
                 restore = at("F1 6B");
    EXPECT_LT(at("F0 33"), erase);
    EXPECT_LT(erase, at("F0 2C"));
    EXPECT_LT(at("F0 2C"), download);
    EXPECT_LT(download, piece);
    EXPECT_LT(piece, restore);
    EXPECT_EQ(std::count(order.begin(), order.end(), "F1 11"), 4);
    EXPECT_EQ(order.back(), "F0 2C");
    EXPECT_EQ(order[order.size() - 2], "F0 20");
    for (const auto& r : vx().received()) {
        if (r.sector[0] == 0xF1 && r.sector[1] == 0x6B) {
            EXPECT_EQ(r.sector[19], 0xA5);
            EXPECT_EQ(r.data, Bytes(512, 0));
        }
    }
    // Armed for the restore with twice the time-out, off after it.
    const auto watchdogs = Watchdogs();
    ASSERT_GE(watchdogs.size(), 2u);
    EXPECT_EQ(watchdogs[watchdogs.size() - 2], (std::pair<int, int>{1, 600}));
    EXPECT_EQ(watchdogs.back(), (std::pair<int, int>{0, 0}));
}

// The restore command (F1 6B) rebuilds the tables before the controller
// answers: it alone waits 3000 s, or TIMEOUT when that is longer, over its
// command sector, its data and the status read behind them. The MPISP's
// start and the table's pieces before it, and the checks after it, wait the
// usual 60 s.
TEST_F(BadTablesTest, OnlyTheRestoreCommandWaitsTheLongTimeOut) {
    struct Case {
        int32_t setting;
        uint32_t seconds;
    };
    const Bytes table = TableWith({{0, 1, 0, 60}});
    for (const Case c : {Case{300, 3000}, Case{3000, 3000}, Case{3001, 3001}, Case{9000, 9000},
                         Case{0, 3000}, Case{-5, 3000}}) {
        SCOPED_TRACE("TIMEOUT " + std::to_string(c.setting));
        Produced("");
        GiveMpisp();
        SettingFlags.TIMEOUT = c.setting;
        ASSERT_EQ(RestoreBad7081(&job_, table.data(), kImage), 1) << job_.SubCode;
        ASSERT_EQ(Blocks(0x6B).size(), 1u);
        ASSERT_FALSE(Blocks(0x28).empty()) << "the MPISP was started";
        ASSERT_EQ(Blocks(0x11).size(), 4u);
        ExpectLongTimeoutOnlyOn(0x6B, c.seconds);
    }
}

TEST_F(BadTablesTest, ADriveInRomCodeTakesTheMpispFirstAndKeepsItsIspCopies) {
    Install("IspInstalled=1\nMarkBadRecords=900:1:0:9:0:2:1:10:1\n");
    GiveMpisp();
    const Bytes total = vx().TotalBadTable();
    ASSERT_EQ(vx().state(), sim::Vx7081State::kRomCode);

    EXPECT_EQ(RestoreBadFlow7081(&job_), 1) << job_.ErrorCode << "/" << job_.SubCode;
    EXPECT_EQ(job_.IspRunning, 0u);
    EXPECT_TRUE(Blocks(0x0C).empty());
    // The download comes before the table is read; the copies boot after the reset.
    const std::vector<std::string> order = Opcodes();
    EXPECT_LT(std::find(order.begin(), order.end(), "F1 28") - order.begin(),
              std::find(order.begin(), order.end(), "F0 33") - order.begin());
    EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
    EXPECT_EQ(Head(vx().originalBadTable(), 65536), Head(total, 65536));
    EXPECT_TRUE(vx().flash().IsBad(2, 0, 1, 900));
}

TEST_F(BadTablesTest, TheRestoreFlowNeedsTheInfoBlockAndTheTable) {
    // A drive whose MPISP is running and has no information block.
    Install("FwState=1\n");
    GiveMpisp();
    EXPECT_EQ(RestoreBadFlow7081(&job_), 0);
    EXPECT_EQ(job_.PhaseCode, 179u);
    EXPECT_TRUE(Blocks(0x33).empty());

    // A table that cannot be read, and one whose page range names no table:
    // nothing is erased and no empty table is written back.
    for (const char* keys :
         {"FailOpcode=0x33\n", "BadTablePages=16:16\n", "BadTablePages=16:17\n"}) {
        SCOPED_TRACE(keys);
        Produced(keys);
        GiveMpisp();
        EXPECT_EQ(RestoreBadFlow7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 127u);
        EXPECT_TRUE(Blocks(0x0C).empty());
        EXPECT_TRUE(Blocks(0x11).empty());
        EXPECT_TRUE(vx().HasIspCopy());
    }
}

struct RestoreFault {
    const char* name;
    const char* keys;
    uint32_t errorCode;
    uint32_t subCode;
    bool erased;                   // the ISP copies are gone
    bool restored;                 // the firmware took the table
    const char* status = nullptr;  // the last status text, where it tells
};

TEST_F(BadTablesTest, ARestoreFaultAtEachStepStopsThereAndSwitchesTheWatchdogOff) {
    const RestoreFault faults[] = {
        {"erase refused", "FailOpcode=0x0C\n", 57, 3, false, false},
        {"reset refused after the erase", "FailOpcode=0x2C\n", 57, 4, true, false},
        // The download's failure keeps the codes it left.
        {"MPISP piece refused", "FailOpcode=0x27\n", 0, 3, true, false},
        {"table piece refused", "FailOpcode=0x11\nFailOnCount=2\n", 57, 5, true, false},
        {"restore refused", "FailOpcode=0x6B\n", 57, 6, true, false, "Restore bad Fail"},
        {"restore did not take", "BadTableRestoreFails=1\n", 57, 7, true, false,
         "Check Restore bad Result"},
        {"reset refused at the end", "FailOpcode=0x2C\nFailOnCount=2\n", 57, 10, true, true,
         "Restore bad Fail"},
    };
    const Bytes table = TableWith({{0, 1, 0, 60}});
    for (const RestoreFault& f : faults) {
        SCOPED_TRACE(f.name);
        Produced(f.keys);
        GiveMpisp();
        g_TesterType = kTesterFixture;
        EXPECT_EQ(RestoreBad7081(&job_, table.data(), kImage), 0);
        if (f.errorCode != 0) {
            EXPECT_EQ(job_.ErrorCode, f.errorCode);
        }
        EXPECT_EQ(job_.SubCode, f.subCode);
        EXPECT_EQ(!vx().HasIspCopy(), f.erased);
        EXPECT_EQ(vx().flash().IsBad(1, 0, 0, 60), f.restored);
        if (f.status != nullptr) {
            EXPECT_STREQ(job_.StatusText, f.status);
        }
        const auto watchdogs = Watchdogs();
        if (!watchdogs.empty()) {
            EXPECT_EQ(watchdogs.back(), (std::pair<int, int>{0, 0}));
        }
    }
}

TEST_F(BadTablesTest, NothingIsErasedUntilTheTableAndTheMpispAreKnownGood) {
    struct Case {
        const char* name;
        uint32_t size;
        bool mpisp;
        uint32_t errorCode, subCode;
    };
    const Bytes table(kImage + 65536, 0);
    for (const Case& c : {Case{"no table", 0, true, 57, 9},
                          Case{"table larger than the image", kImage + 1, true, 57, 9},
                          Case{"no MPISP image", kImage, false, 54, 6}}) {
        SCOPED_TRACE(c.name);
        Produced("");
        if (c.mpisp) GiveMpisp();
        EXPECT_EQ(RestoreBad7081(&job_, table.data(), c.size), 0);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        EXPECT_EQ(job_.SubCode, c.subCode);
        EXPECT_TRUE(Blocks().empty());
        EXPECT_TRUE(vx().HasIspCopy());
        EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
    }
}

TEST_F(BadTablesTest, AShortTableGoesInWholePiecesPaddedWithZeros) {
    // A drive already in MPISP: no erase, straight to the download.
    Install("FwState=1\nIspInstalled=1\n");
    GiveMpisp();
    Bytes table(65536 + 100, 0);
    table[32 * 8 + 4] = 0x10;  // CE 1, channel 1, plane 0 of block 8
    table[65536 + 99] = 0x01;  // the last byte of the table
    EXPECT_EQ(RestoreBad7081(&job_, table.data(), uint32_t(table.size())), 1) << job_.SubCode;
    EXPECT_TRUE(Blocks(0x0C).empty());
    std::vector<Bytes> pieces;
    for (const auto& r : vx().received()) {
        if (r.sector[0] == 0xF1 && r.sector[1] == 0x11) pieces.push_back(r.data);
    }
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].size(), 65536u);
    EXPECT_EQ(pieces[1][99], 0x01);
    EXPECT_TRUE(
        std::all_of(pieces[1].begin() + 100, pieces[1].end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(vx().flash().IsBad(1, 1, 0, 8));
}

}  // namespace
}  // namespace legacytest
