// The serial-number check and the RDT check on a simulated VX7081 drive that
// ran its own reliability test: the pass rule against the limits the drive
// stores, the per-die ECC grading of the job's limits, what a damaged result
// block or a failing read leaves, and the files a checked drive leaves.
#include "legacy_engine/legacy_rdt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy_engine/legacy_results.h"
#include "platform/sysinfo.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace legacytest {
namespace {

constexpr char kSerial[] = "SN7081A";
constexpr char kDayFile[] = "Log file/RDT/RDTResult_20261214.txt";

std::time_t Noon(int year, int month, int day) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    return std::mktime(&when);
}

// n ECC fail records, all on CE 0, channel 0, plane 0.
std::string EccFailsOnOneDie(int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += " " + std::to_string(100 + i) + ":5:30:0:0:0:7";
    return list;
}

class RdtCheckTest : public Vx7081JobTest {
  protected:
    void SetUp() override {
        Vx7081JobTest::SetUp();
        platform::sysinfo::SetClockForTesting(Noon(2026, 12, 14));
        SerialColumnIndex = 2;
        StatusColumnIndex = 1;
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        SerialColumnIndex = 0;
        StatusColumnIndex = 0;
        Vx7081JobTest::TearDown();
    }
    // A produced drive running its ISP, with this RDT outcome.
    void Produced(const std::string& keys) {
        Install("FwState=2\nSerial=" + std::string(kSerial) + "\n" + keys);
        std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", kSerial);
        job_.ListCtrl = &row_;
    }
    std::string File(const std::string& relative) {
        std::string bytes;
        platform::fs::ReadFile(dir_.path() + "/" + relative, bytes);
        return bytes;
    }
    bool Exists(const std::string& relative) {
        return platform::fs::Exists(dir_.path() + "/" + relative);
    }
    bool AnyFile() {
        return Exists("Log file/RDT") || Exists("Log file/RDTINFO") ||
               Exists("Log file/RDTINFO/SN7081A_MarkBad.bin");
    }
    std::vector<std::string> Statuses() {
        std::vector<std::string> out;
        for (const auto& s : row_.statuses) out.push_back(s.text);
        return out;
    }
    RowRecorder row_;
};

// A drive whose RDT passed: the commands the check sends, the verdict and
// every file it leaves.
TEST_F(RdtCheckTest, PassingDriveLeavesItsRawDataAndReport) {
    Produced(
        "RdtRunTime=86400\nRdtMaxTemp=61\nRdtLimits=70:5:3:3\n"
        "RdtMaxEcc=12:4:52:1:2:1\nRdtEccFails=12:4:52:1:2:1:40 30:9:20:0:3:0:41\n"
        "RdtProgramFails=40:1:0:1:0:1:9\nRdtEraseCycles=12:40 30:41 40:9 5:2\n");
    ASSERT_EQ(Check_RDT7081(&job_, 0), 1) << job_.ErrorCode << "/" << job_.SubCode;
    EXPECT_EQ(job_.ErrorCode, 116u);
    EXPECT_EQ(job_.RdtValue, 86400u);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_EQ(statuses, (std::vector<std::string>{"Check RDT", "RDT PASS!", "SAVE RDT File"}));
    for (const auto& cell : row_.cells) EXPECT_EQ(cell.text, kSerial);
    EXPECT_EQ(row_.cells.size(), 3u);

    // 8 KiB pages of two planes: the result block is 32 sectors; the limits
    // come from the first system block (reply bytes 564-565) in mode 0x05.
    ASSERT_EQ(Blocks(0xBC).size(), 1u);
    EXPECT_EQ(Blocks(0xBC)[0], Block({{0, 0xF0}, {1, 0xBC}, {11, 32}}));
    EXPECT_EQ(Blocks(0xBD)[0], Block({{0, 0xF0}, {1, 0xBD}}));
    const Bytes info = Blocks(0x0A).back();
    EXPECT_EQ(info, Block({{0, 0xF0}, {1, 0x0A}, {3, 2}, {8, 0x05}, {11, 5}}));

    // The raw data as the drive answered it.
    const std::string markBad = File("Log file/RDTINFO/SN7081A_MarkBad.bin");
    ASSERT_EQ(markBad.size(), 4096u);
    EXPECT_EQ(markBad.substr(0, 4), std::string("\x80\x51\x01\x00", 4));
    EXPECT_EQ(markBad.substr(12, 3), "RDT");
    EXPECT_EQ(File("Log file/RDTINFO/SN7081A_EraseCnt.bin").size(), 32768u);
    EXPECT_EQ(File("Log file/RDTINFO/SN7081A_OriBad.bad").size(), 262144u);

    // The report: verdict, counters, the records and the erase table of
    // 2 CEs x 4 channels, the records' own counts in their cells.
    const std::string text = File(kDayFile);
    EXPECT_EQ(text.rfind("RDT result ==> PASS!\r\nTotal Run Time is 86400 seconds.\r\n"
                         "ECC fail Counts are 2.\r\nProgram fail Counts are 1.\r\n"
                         "Erase fail Counts are 0.\r\nHgihest Temperature is 61.\r\n"
                         "\r\nMaximum Correctable ECC is as below:\r\n"
                         "Block:12  Page:4  ECC error Count:52  CE:1  Channel:2  Plane:1\r\n",
                         0),
              0u)
        << text.substr(0, 400);
    EXPECT_NE(text.find("\r\nProgram Fail 3      40        1         Program Fail       0      "),
              std::string::npos);
    EXPECT_NE(text.find("Block     CE0/CH0   CE0/CH1   CE0/CH2   CE0/CH3   CE1/CH0   CE1/CH1   "
                        "CE1/CH2   CE1/CH3   \r\n0         "),
              std::string::npos);
    EXPECT_NE(text.find("\r\n5         2         2         2         2         2         2         "
                        "2         2         \r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n12        40        40        40        40        40        40        "
                        "40        40        \r\n"),
              std::string::npos);
    // Blocks a CE: 2048 a plane x 2 planes.
    EXPECT_NE(text.find("\r\n4095      0 "), std::string::npos);
    EXPECT_EQ(text.find("\r\n4096 "), std::string::npos);
}

// The pass rule against the limits the drive keeps (0: no limit); the
// reduced check gives the verdict and writes nothing.
TEST_F(RdtCheckTest, PassRuleAgainstTheDrivesLimits) {
    struct Case {
        const char* limits;  // temperature:ECC:erase:program
        const char* counts;  // the announced ECC:program:erase counts
        uint8_t maxTemp;
        bool passes;
    };
    const Case cases[] = {
        {"0:0:0:0", "100:100:100", 255, true}, {"60:0:0:0", "0:0:0", 59, true},
        {"60:0:0:0", "0:0:0", 60, false},      {"0:3:0:0", "2:0:0", 0, true},
        {"0:3:0:0", "3:0:0", 0, false},        {"0:0:3:0", "0:0:3", 0, false},
        {"0:0:3:0", "0:5:2", 0, true},         {"0:0:0:3", "0:3:0", 0, false},
        {"70:5:3:3", "4:2:2", 69, true},       {"70:5:3:3", "4:2:3", 69, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.limits) + " with " + c.counts + ", temp " +
                     std::to_string(c.maxTemp));
        Produced("RdtRunTime=100\nRdtLimits=" + std::string(c.limits) +
                 "\nRdtMaxTemp=" + std::to_string(c.maxTemp) + "\nRdtCounts=" + c.counts + "\n");
        const int got = Check_RDT7081(&job_, 1);
        EXPECT_EQ(got, c.passes ? 1 : 0);
        if (!c.passes) {
            EXPECT_EQ(job_.ErrorCode, 126u);
        }
        EXPECT_FALSE(AnyFile());
    }
}

// A failing drive checked in full still leaves its raw data and its report.
TEST_F(RdtCheckTest, FailingDriveLeavesAFailReport) {
    Produced("RdtRunTime=500\nRdtLimits=0:2:0:0\nRdtEccFails=" + EccFailsOnOneDie(2) + "\n");
    EXPECT_EQ(Check_RDT7081(&job_, 0), 0);
    EXPECT_EQ(job_.ErrorCode, 126u);
    EXPECT_EQ(File(kDayFile).rfind("RDT result ==> Fail!\r\n", 0), 0u);
    EXPECT_TRUE(Exists("Log file/RDTINFO/SN7081A_MarkBad.bin"));
}

// No result: a run time of 0 fails before anything else, tag or not, and
// leaves no file; a result without its tag is reported as missing.
TEST_F(RdtCheckTest, MissingResult) {
    for (const char* tag : {"1", "0"}) {
        Produced(std::string("RdtRunTime=0\nRdtTag=") + tag + "\n");
        EXPECT_EQ(Check_RDT7081(&job_, 0), 0);
        EXPECT_EQ(job_.ErrorCode, 120u);
        EXPECT_EQ(job_.RdtValue, 0u);
        EXPECT_EQ(Blocks(0x0A).size(), 2u) << "only the two table reads: no limits read";
        EXPECT_FALSE(AnyFile());
    }
    Produced("RdtRunTime=30\nRdtTag=0\n");
    EXPECT_EQ(Check_RDT7081(&job_, 1), 0);
    EXPECT_EQ(job_.ErrorCode, 120u);
    EXPECT_FALSE(AnyFile());
    EXPECT_EQ(Check_RDT7081(&job_, 0), 0);
    EXPECT_EQ(job_.ErrorCode, 120u);
    EXPECT_EQ(File(kDayFile).rfind("RDT Info is not exist !\r\nTotal Run Time is 30 seconds.", 0),
              0u);
}

// The job's ECC grading: the total against RdtLimit3/RdtLimit4, then each
// CE, channel and plane against RdtLimit1/RdtLimit2.
TEST_F(RdtCheckTest, PerDieEccGrading) {
    struct Case {
        const char* name;
        std::string records;
        int32_t limit1, limit2, limit3, limit4;
        uint32_t errorCode;  // 0: passes
    };
    // Two records on each of two dies.
    const std::string spread = "1:0:9:0:0:0 2:0:9:0:0:0 3:0:9:1:3:1 4:0:9:1:3:1";
    const Case cases[] = {
        {"total equal to limit 4", EccFailsOnOneDie(5), 2, 10, 2, 5, 42},
        {"total past limit 4", EccFailsOnOneDie(6), 2, 10, 2, 5, 33},
        {"total equal to limit 3 goes on", EccFailsOnOneDie(2), 2, 10, 2, 5, 0},
        {"total equal to limit 3, its die in the band", EccFailsOnOneDie(2), 1, 10, 2, 5, 41},
        {"die in the warning band", spread, 1, 2, 10, 20, 41},
        {"die past limit 2", spread, 0, 1, 10, 20, 33},
        {"die at limit 1", spread, 2, 5, 10, 20, 0},
        {"zero limits fail any record", EccFailsOnOneDie(1), 0, 0, 0, 0, 33},
        {"zero limits pass a clean drive", "", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Produced("RdtRunTime=100\nRdtEccFails=" + c.records + "\n");
        job_.RdtOption = 1;
        job_.RdtLimit1 = c.limit1;
        job_.RdtLimit2 = c.limit2;
        job_.RdtLimit3 = c.limit3;
        job_.RdtLimit4 = c.limit4;
        EXPECT_EQ(Check_RDT7081(&job_, 1), c.errorCode == 0 ? 1 : 0);
        if (c.errorCode != 0) {
            EXPECT_EQ(job_.ErrorCode, c.errorCode);
        }
    }
}

// Records that name a die or plane the drive does not have, or more records
// than the block holds, are a damaged result.
TEST_F(RdtCheckTest, DamagedRecordsGiveSubCode13) {
    struct Case {
        const char* name;
        std::string keys;
        bool rdtOption;
    };
    const Case cases[] = {
        // Two planes, two CEs, four channels.
        {"plane equal to the plane count", "RdtProgramFails=5:0:0:0:0:2\n", true},
        {"CE equal to the CE count", "RdtEraseFails=5:0:0:2:0:0\n", true},
        {"channel equal to the channel count", "RdtEccFails=5:0:0:0:4:0\n", true},
        // A 16 KiB block holds 510 records.
        {"more records than the block", "RdtCounts=500:10:1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Produced("RdtRunTime=100\n" + c.keys);
        job_.RdtOption = c.rdtOption ? 1 : 0;
        job_.RdtLimit1 = job_.RdtLimit2 = job_.RdtLimit3 = job_.RdtLimit4 = 1000;
        EXPECT_EQ(Check_RDT7081(&job_, 0), 0);
        EXPECT_EQ(job_.ErrorCode, 115u);
        EXPECT_EQ(job_.SubCode, 13u);
        EXPECT_FALSE(AnyFile());
    }
    // 510 records fit.
    Produced("RdtRunTime=100\nRdtCounts=500:10:0\n");
    EXPECT_EQ(Check_RDT7081(&job_, 1), 1);
}

// Each read that fails stops the check with its own code.
TEST_F(RdtCheckTest, FailedReadsAndSaves) {
    struct Case {
        const char* name;
        std::string keys;
        const char* blocker;  // a plain file where this folder should be
        uint32_t errorCode, subCode;
    };
    const Case cases[] = {
        {"flash ID", "FailOpcode=0x20\n", nullptr, 115, 1},
        {"parameter page", "FailOpcode=0x04\n", nullptr, 115, 4},
        {"original-bad table", "FailOpcode=0x33\n", nullptr, 123, 0},
        {"mark-bad table", "FailOpcode=0x0A\nFailOnCount=2\n", nullptr, 127, 0},
        {"erase counts", "FailOpcode=0xBD\n", nullptr, 115, 6},
        {"result block", "FailOpcode=0xBC\n", nullptr, 115, 7},
        {"limits", "FailOpcode=0x0A\nFailOnCount=3\n", nullptr, 115, 9},
        {"raw data", "", "Log file/RDTINFO", 124, 10},
        {"result text", "", "Log file/RDT", 116, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Produced("RdtRunTime=100\n" + c.keys);
        if (c.blocker != nullptr) dir_.write(c.blocker, "in the way");
        job_.SubCode = 0;
        EXPECT_EQ(Check_RDT7081(&job_, 0), 0);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        if (c.subCode != 0) {
            EXPECT_EQ(job_.SubCode, c.subCode);
        }
        if (c.blocker != nullptr) std::filesystem::remove(dir_.path() + "/" + c.blocker);
    }
    // A drive not running its ISP.
    Install("FwState=1\nRdtRunTime=100\n");
    job_.SubCode = 0;
    EXPECT_EQ(Check_RDT7081(&job_, 1), 0);
    EXPECT_EQ(job_.SubCode, 3u);
}

TEST_F(RdtCheckTest, SerialNumber) {
    struct Case {
        const char* drive;
        const char* job;
        int result;
    };
    // The drive's whole 20-character field against the job's serial
    // padded with blanks: a job serial that is only the start of the
    // drive's is another drive's. A job without a serial names no drive:
    // it never confirms the drive on the port, whatever the drive holds.
    const Case cases[] = {
        {"SN7081AB", "SN7081AB", 1},
        {"SN7081AB", "SN7081AC", 0},
        {"SN7081AB", "NS7081AB", 0},
        {"SN7081A", "SN7081A", 1},
        {"SN7081AX", "SN7081A", 0},
        {"SN7081AX", "SN7081B", 0},
        {"WR7081RIG00000000001", "WR7081RIG00000000001", 1},
        {"WR7081RIG00000000001", "WR7081RIG0000000000", 0},
        {"WR7081RIG00000000001", "WR7081RIG0", 0},
        {"WR7081RIG00000000001", "WR70", 0},
        {"WR7081RIG00000000001", "W", 0},
        {"WR7081RIG00000000001", "", 0},
        {"SN7081AB", "", 0},
        {"WR7081RIG00000000001", "WR7081RIG00000000002", 0},
        // Blanks are what an empty serial is padded with: a job serial of
        // blanks only names no drive either, not even one whose field is blank.
        {"", "", 0},
        {"", " ", 0},
        {"", "                    ", 0},
        {"SN7081AB", "    ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " / " + c.job);
        Install(std::string("FwState=2\nSerial=") + c.drive + "\n");
        std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", c.job);
        job_.ListCtrl = &row_;
        EXPECT_EQ(CheckSerialNumber7081(&job_), c.result);
        EXPECT_EQ(job_.ErrorCode, 114u);
        ASSERT_EQ(Blocks(0x3F).size(), 1u);
        EXPECT_EQ(Blocks(0x3F)[0], Block({{0, 0xF0}, {1, 0x3F}, {11, 1}}));
    }
    // A page that cannot be read answers 0, with or without a serial.
    for (const char* serial : {kSerial, ""}) {
        SCOPED_TRACE(std::string("unreadable page / ") + serial);
        Install("FwState=2\nFailOpcode=0x3F\n");
        std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", serial);
        EXPECT_EQ(CheckSerialNumber7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 114u);
    }
}

// ---- the older form, on the older firmware ----

// An ISP of the earlier release (one plane of 8 KiB pages: the older layout's
// page is the whole page there) with its RDT outcome: what the older check
// sends, its verdict and its files.
TEST_F(RdtCheckTest, TheOlderFormReadsTheOlderFirmwaresLayout) {
    Produced(
        "OlderFirmware=1\nPlanes=1\nBadBlocks=1:3:0:100 0:2:0:5\nRdtRunTime=86400\n"
        "RdtMaxTemp=61\nRdtLimits=70:5:3:3\nRdtEccFails=12:4:52:1:2:0:40\n"
        "RdtEraseCycles=12:40 30:41\n");
    ASSERT_EQ(Check_RDTAlt7081(&job_), 1) << job_.ErrorCode << "/" << job_.SubCode;
    EXPECT_EQ(job_.ErrorCode, 116u);
    EXPECT_EQ(job_.RdtValue, 86400u);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Check RDT", "RDT PASS!", "SAVE RDT File"}));

    // The older blocks: the erase counts and the result block as reads of
    // F1 blocks, the limits from page 0 of the first system block in mode 0,
    // the table pages in mode 0x10 with the page's 16 sectors and one more.
    ASSERT_EQ(Blocks(0xBD).size(), 1u);
    EXPECT_EQ(Blocks(0xBD)[0], Block({{0, 0xF1}, {1, 0xBD}}));
    ASSERT_EQ(Blocks(0xBC).size(), 1u);
    EXPECT_EQ(Blocks(0xBC)[0], Block({{0, 0xF1}, {1, 0xBC}}));
    EXPECT_EQ(Blocks(0x0A).back(), Block({{0, 0xF0}, {1, 0x0A}, {3, 2}, {11, 5}}));
    const std::vector<Bytes> pages = Blocks(0x33);
    ASSERT_EQ(pages.size(), 8u) << "the original half of 16 table pages";
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(
            pages[i],
            Block({{0, 0xF0}, {1, 0x33}, {8, 0x10}, {10, static_cast<uint8_t>(16 + i)}, {11, 17}}))
            << i;
    }

    // The raw data: the drive's original table and its result block.
    const std::string oriBad = File("Log file/RDTINFO/SN7081A_OriBad.bad");
    ASSERT_EQ(oriBad.size(), 262144u);
    EXPECT_TRUE(std::equal(vx().originalBadTable().begin(), vx().originalBadTable().end(),
                           reinterpret_cast<const uint8_t*>(oriBad.data())));
    const std::string markBad = File("Log file/RDTINFO/SN7081A_MarkBad.bin");
    ASSERT_EQ(markBad.size(), 4096u);
    EXPECT_EQ(markBad.substr(0, 4), std::string("\x80\x51\x01\x00", 4));
    EXPECT_EQ(File("Log file/RDTINFO/SN7081A_EraseCnt.bin").size(), 32768u);
    // The older text, in a file of the drive's own: 2 CEs by 4 channels.
    const std::string text = File("Log file/RDT/SN7081A_rdt.txt");
    EXPECT_EQ(text.rfind("RDT result ==> PASS!\r\nTotal Run Time is 86400 seconds.\r\n", 0), 0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("Block     CE0/CH0   CE0/CH1   CE0/CH2   CE0/CH3   CE1/CH0"),
              std::string::npos);
    EXPECT_FALSE(Exists(kDayFile)) << "the day's file is the newer check's";
}

TEST_F(RdtCheckTest, TheOlderFormsVerdicts) {
    struct Case {
        const char* name;
        const char* keys;
        int result;
        uint32_t error, sub;
        bool report;
    } cases[] = {
        {"the pass rule fails", "RdtRunTime=100\nRdtLimits=0:2:0:0\n", 0, 126, 0, true},
        {"no tag", "RdtRunTime=100\nRdtTag=0\n", 0, 120, 0, true},
        {"no RDT ran", "RdtRunTime=0\n", 0, 120, 0, false},
        {"the result block does not read", "RdtRunTime=100\nFailOpcode=0xBC\n", 0, 115, 7, false},
        {"the erase counts do not read", "RdtRunTime=100\nFailOpcode=0xBD\n", 0, 115, 6, false},
        {"a table page does not read", "RdtRunTime=100\nFailOpcode=0x33\nFailOnCount=2\n", 0, 115,
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string keys = std::string("OlderFirmware=1\nPlanes=1\n") + c.keys;
        if (c.error == 126) keys += "RdtEccFails=" + EccFailsOnOneDie(2) + "\n";
        Produced(keys);
        std::filesystem::remove_all(dir_.path() + "/Log file");
        job_.SubCode = 0;
        EXPECT_EQ(Check_RDTAlt7081(&job_), c.result);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.SubCode, c.sub);
        EXPECT_EQ(Exists("Log file/RDT/SN7081A_rdt.txt"), c.report);
        if (c.report) {
            EXPECT_EQ(
                File("Log file/RDT/SN7081A_rdt.txt")
                    .rfind(c.error == 126 ? "RDT result ==> Fail!" : "RDT Info is not exist !", 0),
                0u);
        }
    }
    // The current firmware takes none of the older reads: its table pages
    // asked for in the older mode are refused.
    Produced("Planes=1\nRdtRunTime=100\n");
    job_.SubCode = 0;
    EXPECT_EQ(Check_RDTAlt7081(&job_), 0);
    EXPECT_TRUE(Blocks(0xBC).empty());
}

// Whatever ends the check, the port's result reads as a failure.
TEST(RdtResultText, EveryRdtFailureReadsAsAFailure) {
    for (uint32_t code : {33u, 41u, 42u, 114u, 115u, 116u, 120u, 123u, 124u, 126u, 127u}) {
        VRXTest7081 job;
        const std::string text = PortResultText7081(&job, code, 0);
        EXPECT_EQ(text.find("Pass"), std::string::npos) << code << ": " << text;
        EXPECT_TRUE(text.find("Fail") != std::string::npos ||
                    text.find("fail") != std::string::npos ||
                    text.find("not exist") != std::string::npos)
            << code << ": " << text;
    }
}

}  // namespace
}  // namespace legacytest
