// The legacy result texts byte for byte, the row they go into, the stop
// check, the daily and EQA logs, and the counters every port thread shares.
#include "legacy_engine/legacy_results.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sysinfo.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/support/program_folder.h"
#include "ui/prompter.h"

namespace {

using legacytest::RowRecorder;

// Drives the result reporting and logging calls with a hand-set job and compares what they leave
// in the list row, a message box, files or global counters. ReportPortResult7081 reads the job's
// mode flags and detail fields, and its text and colour land in the row recorder the job points
// to; the Report helper hands the text back. The log tests work in a program folder on disk, where
// the parent folders must exist before the call. Settings and counters are global, so the fixture
// resets the legacy state after each test.
struct CodeRow {
    uint32_t code;
    // Compared byte for byte, so double spaces and odd spellings are part of the expectation. The
    // suffix is the code in two hex digits, as 163 gives (A3); code 56 ends in a colon instead,
    // since its list of bad cells is empty here.
    const char* text;
};

// Every code with a text of its own, with nothing else set in the job.
const CodeRow kCodeTexts[] = {
    {1, "Device Initial Fail(01)"},
    {2, "Read FlashID Fail(02)"},
    {3, "Compare Flash Fail(03)"},
    {4, "Flash Connect Fail(04)"},
    {5, "Flash Management Fail(05)"},
    {6, "SWAP ISP Fail(06)"},
    {9, "Read ID Table Fail(09)"},
    {10, "Read Parameter Info Fail(0A)"},
    {13, "Firmware version mismatch(0D)"},
    {16, "Prescan Fail(10)"},
    {17, "Prescan Fail(11)"},
    {18, "Check Prescan Fail(12)"},
    {19, "Update Tester Fail(13)"},
    {20, "Update Tester SD Fail(14)"},
    {21, "Clear S.M.A.R.T. and UnFormat Fail(15)"},
    {23, "Erase System Block Fail(17)"},
    {24, "Not ISP mode(18)"},
    {25, "Force ROM Code Fail(19)"},
    {48, "PreTest Fail(30)"},
    {49, "Chk PreTest Fail(31)"},
    {50, "Check PreTest Fail(32)"},
    {51, "Check PreTest Fail(33)"},
    {52, "Check PreTest Fail(34)"},
    {53, "Download SATA Link ISP  Fail(35)"},
    {54, "Download MPISP  Fail(36)"},
    {55, "DRAMSET  Fail(37)"},
    {56, "Pretest Bad exceeds TH, CH/CE:"},
    {57, "RestoreBad Fail(39)"},
    {58, "Get Bad Block Table Fail(3A)"},
    {59, "Force ROM code Fail(3B)"},
    {60, "SPIROM read compare/download Fail(3C)"},
    {64, "Write CID Fail(40)"},
    {65, "Download ISP Fail(41)"},
    {66, "Download ISP Fail(42)"},
    {67, "Download ISP Fail(43)"},
    {68, "Download ISP Fail(44)"},
    {69, "Download ISP Fail(45)"},
    {70, "Download ISP Fail(46)"},
    {71, "Download ISP Fail(47)"},
    {72, "Update ISP SN Fail(48)"},
    {80, "Run ISP Fail(50)"},
    {81, "Reset Fail(51)"},
    {82, "Check ISP Fail(52)"},
    {83, "Check ISP Fail(53)"},
    {84, "Check ISP Fail(54)"},
    {85, "Check ISP Fail(55)"},
    {86, "Check ISP Fail(56)"},
    {87, "Read Flash ID Retry Fail(57)"},
    {88, "SCSI CMD TestUnitReady Fail(58)"},
    {96, "Check Size Fail(60)"},
    {112, "Write IDTable Fail(70)"},
    {113, "Check IDTable Fail(71)"},
    {114, "Check S/N Fail(72)"},
    {115, "Check RDT Fail(73)"},
    {116, "SAVE RDT File Fail(74)"},
    {117, "Check LTS Fail(75)"},
    {118, "SAVE LTS File Fail(76)"},
    {119, "SAVE LOG File Fail(77)"},
    {120, "RDT Info not exist(78)"},
    {121, "Modify S/N Fail(79)"},
    {122, "Keep ID Table Fail(7A)"},
    {123, "Dump Original Bad to file Fail(7B)"},
    {125, "Write IDTable WWN Fail(7D)"},
    {126, "RDT Reuslt is fail(7E)"},
    {127, "Dump Total RUN Time Bad Fail(7F)"},
    {128, "CopyCompare Fail(80)"},
    {129, "LTS Info no exist(81)"},
    {130, "RDT Config fail(82)"},
    {131, "RDT NEWBad TH1 fail(83)"},
    {132, "RDT NEWBad TH2 fail(84)"},
    {133, "RDT Summation Bad TH1 fail(85)"},
    {134, "RDT Summation Bad TH2 fail(86)"},
    {136, "Read LTS Info fail(88)"},
    {137, "Check RDT Fail Count fail(89)"},
    {144, "Timeout Fail(90)"},
    {145, "P21 not Pull high when AES enable(91)"},
    {152, "Create 'VX7085MLC.log' file Fail(98)"},
    {153, "Write Log to Disk Fail(99)"},
    {155, "Not ISP Code Fail(9B)"},
    {157, "Dump ISP fail(9D)"},
    {158, "Erase ISP fail(9E)"},
    {159, "Update ISP fail(9F)"},
    {160, "Erase ISP block Fail(A0)"},
    {161, "Erase Info block Fail(A1)"},
    {163, "Swap ID Table Fail(A3)"},
    {166, "Format Fail(A6)"},
    {167, "Trim Device Fail(A7)"},
    {168, "Send Standby to Device Fail(A8)"},
    {190, "Unknown Fail(BE)"},
    {191, "Unknown Fail(BF)"},
    {193, "Unknown Fail(C1)"},
    {200, "SCSIWrite Fail(C8)"},
    {208, "QC Fail(D0)"},
    {209, "QC Check ISP1 block Fail(D1)"},
    {210, "QC Check ISP2 block Fail(D2)"},
    {213, "QC Check File System Fail(D5)"},
    {215, "QC Form Factor Fail(D7)"},
    {216, "QC Max Interleave Fail(D8)"},
    {217, "QC Spare Ratio Fail(D9)"},
    {218, "QC SN Length Fail(DA)"},
    {220, "QC ID Table Fail(DC)"},
    {221, "QC ADJ Training Fail(DD)"},
    {222, "QC Check New BAD Fail(DE)"},
    {223, "QC Check Initial BAD Fail(DF)"},
    {224, "QC EQA S/N Fail(E0)"},
    {225, "QC EQA Model name Fail(E1)"},
    {226, "QC EQA Firmware Version Fail(E2)"},
    {227, "QC Check I2C Fail(E3)"},
    {228, "QC Check Production String Fail(E4)"},
    {229, "QC Minimum Spare block Fail(E5)"},
    {230, "QC Flash Management again Fail(E6)"},
    {231, "QC Check First 50MB Fail(E7)"},
};

// Points the job at the recorder row_, so a report on job_ can be read back from there. Tests that
// replace job_ must set PortIndex and ListCtrl again.
class LegacyResultsTest : public testsupport::ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // The index counts from 0 while the row is addressed from 1, so this 2 shows up as port 3
        // in Report.
        job_.PortIndex = 2;
        job_.ListCtrl = &row_;
    }
    void TearDown() override {
        ResetLegacyState();
        platform::sysinfo::SetClockForTesting(std::nullopt);
        ProgramFolderTest::TearDown();
    }
    // std::tm counts years from 1900 and months from 0, so 2026, 3, 4 is stored as 126, 2, 4.
    static std::tm Date(int year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        // A negative value lets std::mktime work out daylight saving itself; a fixed 0 could shift
        // the hour by one when the local date falls in summer time.
        t.tm_isdst = -1;
        return t;
    }
    std::string Report(uint32_t code, uint32_t subCode = 0) {
        // Dropping earlier entries makes the count of one below hold for this call alone, and
        // leaves the new entry in row_ for the caller's colour check.
        row_.statuses.clear();
        EXPECT_EQ(ReportPortResult7081(&job_, code, subCode), 1);
        if (row_.statuses.empty()) return "(nothing written)";
        EXPECT_EQ(row_.statuses.size(), 1u);
        EXPECT_EQ(row_.statuses.back().port, 3);
        return row_.statuses.back().text;
    }

    VRXTest7081 job_;
    RowRecorder row_;
};

TEST_F(LegacyResultsTest, EveryCodeWithATextShowsItWithTheCodeInHexInTheFailColour) {
    for (const CodeRow& row : kCodeTexts) {
        // A fresh job per row keeps anything an earlier report left in the job from changing the
        // next text; it also wipes the port and list, which are set again.
        job_ = VRXTest7081{};
        job_.PortIndex = 2;
        job_.ListCtrl = &row_;
        EXPECT_EQ(Report(row.code), row.text) << "code " << row.code;
        EXPECT_EQ(row_.statuses.back().color, kLegacyFailColor) << "code " << row.code;
    }
}

// The extra text comes from the sub code for 61, from ErrorDetail for 115, 157 and 159, and from
// fields such as BadTable, PretestText or QcResult for the rest.
TEST_F(LegacyResultsTest, CodesWithDetailsAppendTheirDetailText) {
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t subCode;
        void (*set)(VRXTest7081&);
        const char* text;
    };
    // Values without a wording of their own differ by code: 61 still appends the sub code, as 0x1A
    // gives /(1A), while 115 with detail 7 appends nothing. A zero QcResult is left out for 208
    // but printed as /(00) for 211.
    const Case cases[] = {
        {"49 with the pretest's text", 49, 0,
         [](VRXTest7081& j) { std::strcpy(j.PretestText, " CH2 CE1 bad 40"); },
         "Chk PreTest Fail(31) CH2 CE1 bad 40"},
        {"56 lists CH then CE, CH outer", 56, 0,
         [](VRXTest7081& j) {
             // The first index is the CE and the second the CH, the reverse of the printed order,
             // so this cell reads 0/1 and comes first although its CE is higher than the next
             // one's.
             j.BadTable[1][0] = 1;  // CE 1, CH 0
             j.BadTable[0][2] = 7;  // CE 0, CH 2
             j.BadTable[7][7] = 1;
         },
         "Pretest Bad exceeds TH, CH/CE: 0/1, 2/0, 7/7,"},
        {"61 jump", 61, 3, [](VRXTest7081&) {}, "Download Shim FW Fail(3D)/(03) Jump Code Fail"},
        {"61 write 1", 61, 1, [](VRXTest7081&) {},
         "Download Shim FW Fail(3D)/(01) Write Code Fail"},
        {"61 write 2", 61, 2, [](VRXTest7081&) {},
         "Download Shim FW Fail(3D)/(02) Write Code Fail"},
        {"61 flash ID", 61, 4, [](VRXTest7081&) {},
         "Download Shim FW Fail(3D)/(04) Read FlashID Fail"},
        {"61 not shim", 61, 5, [](VRXTest7081&) {},
         "Download Shim FW Fail(3D)/(05) It's not Shim state"},
        {"61 other", 61, 0x1A, [](VRXTest7081&) {}, "Download Shim FW Fail(3D)/(1A)"},
        {"115 unfinished", 115, 0, [](VRXTest7081& j) { j.ErrorDetail = 32; },
         "Check RDT Fail(73) / RDT Test Unfinish"},
        {"115 flash ID", 115, 0, [](VRXTest7081& j) { j.ErrorDetail = 2; },
         "Check RDT Fail(73) / Read Flash ID fail"},
        {"115 MPISP", 115, 0, [](VRXTest7081& j) { j.ErrorDetail = 54; },
         "Check RDT Fail(73) / Download MPISP fail"},
        {"115 result", 115, 0, [](VRXTest7081& j) { j.ErrorDetail = 135; },
         "Check RDT Fail(73) / Read RDT Result Fail"},
        {"115 block 0", 115, 0, [](VRXTest7081& j) { j.ErrorDetail = 138; },
         "Check RDT Fail(73) / Get Original Bad Count from Block0 fail"},
        {"115 other", 115, 0, [](VRXTest7081& j) { j.ErrorDetail = 7; }, "Check RDT Fail(73)"},
        {"157 parameter", 157, 0, [](VRXTest7081& j) { j.ErrorDetail = 10; },
         "Dump ISP fail(9D) / Read Parameter Info fail"},
        {"157 strong table", 157, 0, [](VRXTest7081& j) { j.ErrorDetail = 12; },
         "Dump ISP fail(9D) / Read strong table fail"},
        {"157 memory", 157, 0, [](VRXTest7081& j) { j.ErrorDetail = 156; },
         "Dump ISP fail(9D) / Allocate memory fail"},
        {"159 pages", 159, 0, [](VRXTest7081& j) { j.ErrorDetail = 37; },
         "Update ISP fail(9F) / PageNum exceed 129"},
        {"159 memory", 159, 0, [](VRXTest7081& j) { j.ErrorDetail = 156; },
         "Update ISP fail(9F) / Allocate memory fail"},
        {"162", 162, 0, [](VRXTest7081&) {}, "DRAM TEST Fail(A2)"},
        {"162 not in ROM code", 162, 0, [](VRXTest7081& j) { j.DramFailed = 1; },
         "It's not ROM code mode when DRAM testing!"},
        {"208 alone", 208, 0, [](VRXTest7081&) {}, "QC Fail(D0)"},
        {"208 with a QC result", 208, 0, [](VRXTest7081& j) { j.QcResult = 0x0C; },
         "QC Fail(D0)/(0C)"},
        {"211", 211, 0, [](VRXTest7081& j) { j.QcResult = 0x4F; }, "QC Check CID Fail(D3)/(4F)"},
        {"211 without a result", 211, 0, [](VRXTest7081&) {}, "QC Check CID Fail(D3)/(00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_ = VRXTest7081{};
        job_.PortIndex = 2;
        job_.ListCtrl = &row_;
        c.set(job_);
        EXPECT_EQ(Report(c.code, c.subCode), c.text);
        EXPECT_EQ(row_.statuses.back().color, kLegacyFailColor);
    }
}

// With code 0 the mode flags decide the text, then the firmware, then a bare pass. With another
// code, the clear SMART, force ROM and erase modes have a fail text of their own, while the ISP
// update and DRAM pass flags are passed over in favour of Unknown Fail.
TEST_F(LegacyResultsTest, AFinishedRunShowsTheTextOfItsModeOrItsFirmware) {
    struct Case {
        const char* name;
        uint32_t code;
        void (*set)(VRXTest7081&);
        const char* text;
        int color;
    };
    // Ten characters are stored in the plain firmware case but eight are shown, V1.06D0913
    // becoming V1.06D09. The first character has to lie from '0' to 'Z': '/' is just below '0' and
    // 'a' is above 'Z', so both give the bare pass text. Code 300 shows as 12C, so the hex is not
    // cut to two digits.
    const Case cases[] = {
        {"ISP update", 0, [](VRXTest7081& j) { j.IspUpdateMode = 1; }, "Update Success!",
         kLegacyPassColor},
        {"ISP update beats everything", 0,
         [](VRXTest7081& j) {
             j.IspUpdateMode = 1;
             j.TesterUpdated = 1;
             j.ClearSmartMode = 1;
         },
         "Update Success!", kLegacyPassColor},
        {"tester update, ten characters", 0,
         [](VRXTest7081& j) {
             j.TesterUpdated = 1;
             // Fills ten characters and copies no terminator; the expected text ends after the 9,
             // so TAG from FwTag is not picked up.
             std::memcpy(j.FwDate, "0123456789", 10);
             std::memcpy(j.FwTag, "TAG", 3);
         },
         "Update Tester Pass FW:0123456789", kLegacyPassColor},
        {"DRAM test", 0, [](VRXTest7081& j) { j.DramTestPassed = 1; }, "DRAM TEST Pass!",
         kLegacyPassColor},
        {"QC only", 0, [](VRXTest7081& j) { j.QcOnlyPassed = 1; }, "QC Pass!", kLegacyPassColor},
        {"clear SMART", 0, [](VRXTest7081& j) { j.ClearSmartMode = 1; }, "Clear Success!",
         kLegacyPassColor},
        {"force ROM", 0, [](VRXTest7081& j) { j.ForceRomMode = 1; }, "Force ROM Code Success!",
         kLegacyPassColor},
        {"erase system block", 0, [](VRXTest7081& j) { j.EraseSystemBlockMode = 1; },
         "Erase SysBlock Success!", kLegacyPassColor},
        {"pretest bad", 0,
         [](VRXTest7081& j) {
             j.PretestBad = 1;
             // CE 3 on CH 1 prints as 1/3. It is set before CE 0 on CH 1 yet listed after it,
             // since the CE rises within a CH.
             j.BadTable[3][1] = 1;
             j.BadTable[0][1] = 1;
         },
         "Pret Bad exceeds TH,CH/CE:1/0,1/3,", kLegacyPassColor},
        {"firmware", 0, [](VRXTest7081& j) { std::memcpy(j.FwDate, "V1.06D0913", 10); },
         "Pass    Firmware: V1.06D09", kLegacyPassColor},
        {"firmware starting with a digit", 0, [](VRXTest7081& j) { std::strcpy(j.FwDate, "0A"); },
         "Pass    Firmware: 0A", kLegacyPassColor},
        {"firmware starting below '0'", 0, [](VRXTest7081& j) { std::strcpy(j.FwDate, "/A"); },
         "Pass! ", kLegacyPassColor},
        {"firmware starting above 'Z'", 0, [](VRXTest7081& j) { std::strcpy(j.FwDate, "a1"); },
         "Pass! ", kLegacyPassColor},
        {"nothing", 0, [](VRXTest7081&) {}, "Pass! ", kLegacyPassColor},
        // Failures the modes name keep their mode's text.
        {"clear SMART failed", 22, [](VRXTest7081& j) { j.ClearSmartMode = 1; }, "Clear Fail!",
         kLegacyFailColor},
        {"force ROM failed", 300, [](VRXTest7081& j) { j.ForceRomMode = 1; },
         "Force ROM Code Fail!", kLegacyFailColor},
        {"erase failed", 41, [](VRXTest7081& j) { j.EraseSystemBlockMode = 1; },
         "Erase SysBlock Fail!", kLegacyFailColor},
        // A failure without a text never reads as a pass.
        {"code 22 with firmware", 22,
         [](VRXTest7081& j) { std::memcpy(j.FwDate, "V1.06D0913", 10); }, "Unknown Fail(16)",
         kLegacyFailColor},
        {"code 124 after an ISP update", 124, [](VRXTest7081& j) { j.IspUpdateMode = 1; },
         "Unknown Fail(7C)", kLegacyFailColor},
        {"code 33 after a DRAM pass", 33, [](VRXTest7081& j) { j.DramTestPassed = 1; },
         "Unknown Fail(21)", kLegacyFailColor},
        {"code above 231", 300, [](VRXTest7081&) {}, "Unknown Fail(12C)", kLegacyFailColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_ = VRXTest7081{};
        job_.PortIndex = 2;
        job_.ListCtrl = &row_;
        c.set(job_);
        EXPECT_EQ(Report(c.code), c.text);
        EXPECT_EQ(row_.statuses.back().color, c.color);
    }
}

TEST_F(LegacyResultsTest, TheQcOnlyPassIsShownOnce) {
    job_.QcOnlyPassed = 1;
    EXPECT_EQ(Report(0), "QC Pass!");
    // The report itself clears the flag, so a second report on the same job falls through to the
    // bare pass text.
    EXPECT_EQ(job_.QcOnlyPassed, 0u);
    EXPECT_EQ(Report(0), "Pass! ");
}

// Code 162 gets a suffix from DramFailKind: 1 names the training, 2 the compare. With kind 0, as
// in the detail table, the plain DRAM TEST Fail(A2) is shown.
TEST_F(LegacyResultsTest, AFailedDramTestSaysHowItFailed) {
    job_.DramFailKind = 1;
    EXPECT_EQ(Report(162), "DRAM TEST Fail(A2),DRAM Training Fail");
    job_.DramFailKind = 2;
    EXPECT_EQ(Report(162), "DRAM TEST Fail(A2),DRAM Miss Compare");
    job_.DramTestPassed = 1;
    job_.DramFailKind = 0;
    EXPECT_EQ(Report(0), "DRAM TEST Pass!");
}

TEST_F(LegacyResultsTest, WithoutAStatusColumnNothingIsWritten) {
    // An index of 0 stands for a list without the column. Report still expects a return of 1, so
    // the skipped write does not count as an error.
    StatusColumnIndex = 0;
    EXPECT_EQ(Report(3), "(nothing written)");
}

TEST_F(LegacyResultsTest, AJobWithoutAListShowsItsResultInABox) {
    // It is not passed to the call, yet the box ends up in its list, so it has to exist before the
    // report is made.
    ui::ScriptedPrompter prompter;
    job_.ListCtrl = nullptr;
    // The box prints this index as it is, 7, whereas a list row would be addressed as port 8.
    job_.PortIndex = 7;
    // Has to be without effect: the DRAM suffix belongs to code 162, and the text for 115 below
    // shows none.
    job_.DramFailKind = 1;
    EXPECT_EQ(ReportPortResult7081(&job_, 115, 0), 1);
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "DiskIdx[7] , Error String is :Check RDT Fail(73)\r\n");
    EXPECT_EQ(prompter.shown()[0].caption, "");
    EXPECT_EQ(prompter.shown()[0].type, unsigned(ui::MB_OK));
}

TEST_F(LegacyResultsTest, TheStopCheckFailsTheJobOnlyWhenItsOwnerAsked) {
    job_.ErrorCode = 5;
    job_.DetailCode = 2;
    EXPECT_EQ(CheckPortTimeout7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 5u);
    EXPECT_EQ(job_.DetailCode, 2u);
    // With the flag set the check returns 1 and overwrites both earlier codes with 144, 0x90,
    // which Report then turns into the timeout text.
    job_.StopFlag = 1;
    EXPECT_EQ(CheckPortTimeout7081(&job_), 1);
    EXPECT_EQ(job_.ErrorCode, 144u);
    EXPECT_EQ(job_.DetailCode, 144u);
    EXPECT_EQ(Report(job_.ErrorCode), "Timeout Fail(90)");
}

// ---- the daily log ----

TEST_F(LegacyResultsTest, TheDailyLogLineGoesUnderTheRunStartDate) {
    // Folder and line take their dates from different places. The run starts on 4 March and the
    // clock stands on 5 March, so the folder is 20260304 while the lines carry 2026/03/05.
    SetLegacyRunStartTime(Date(2026, 3, 4));
    std::tm now = Date(2026, 3, 5, 1, 2, 3);
    platform::sysinfo::SetClockForTesting(std::mktime(&now));
    std::strcpy(job_.ConfigName, "CFG_A");
    std::strcpy(job_.SerialNumber, "SN42");
    job_.PretestSeconds = 95;
    // Written as lower-case hex without prefix or padding: a2 here, and a single 0 for the second
    // line.
    job_.ErrorCode = 0xA2;
    // The writer creates the day's folder but not its parent, so this one has to be there first.
    std::filesystem::create_directories(dir_ / "Log file");
    EXPECT_EQ(WriteDailyLog7081(&job_), 1);
    job_.ErrorCode = 0;
    job_.PretestSeconds = 7;
    EXPECT_EQ(WriteDailyLog7081(&job_), 1);
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "Log file/20260304/CFG_A_All.txt"),
              "CFG_A ; 2026/03/05 ; 01:02:03 ; 95 ; 0 ; a2 ; SN42\r\n"
              "CFG_A ; 2026/03/05 ; 01:02:03 ; 7 ; 0 ; 0 ; SN42\r\n");
    EXPECT_EQ(g_LegacyLogWriteFailures, 0u);
}

TEST_F(LegacyResultsTest, TheDailyLogFolderSettingReplacesTheProgramFolder) {
    SetLegacyRunStartTime(Date(2025, 12, 31));
    testsupport::TempDir logs;
    SetLegacyLogPath(logs.path());
    std::strcpy(job_.ConfigName, "C");
    EXPECT_EQ(WriteDailyLog7081(&job_), 1);
    EXPECT_TRUE(std::filesystem::exists(logs / "20251231/C_All.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Log file"));
}

TEST_F(LegacyResultsTest, ADailyLogThatCannotBeWrittenIsCountedNotFatal) {
    // No "Log file" folder: only one level is made, so the day's folder
    // cannot be.
    std::strcpy(job_.ConfigName, "CFG");
    // The return value is 1 even though nothing was written; the loss shows in
    // g_LegacyLogWriteFailures instead.
    EXPECT_EQ(WriteDailyLog7081(&job_), 1);
    EXPECT_EQ(g_LegacyLogWriteFailures, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Log file"));
}

// Eight threads append 50 lines each to one file, 400 in all. A line carries a pattern tied to its
// port, so a lost line lowers that port's count and a line mixed from two ports breaks the
// pattern.
TEST_F(LegacyResultsTest, PortsWritingTheDailyLogAtOnceLoseNoLineAndSplitNone) {
    std::filesystem::create_directories(dir_ / "Log file");
    SetLegacyRunStartTime(Date(2026, 1, 2));
    constexpr int kPorts = 8;
    constexpr int kLines = 50;
    std::vector<std::thread> ports;
    for (int p = 0; p < kPorts; ++p) {
        ports.emplace_back([p] {
            VRXTest7081 job;
            std::strcpy(job.ConfigName, "SHARED");
            const std::string serial = "PORT" + std::string(p < 10 ? "0" : "") + std::to_string(p) +
                                       "-" + std::string(10, static_cast<char>('A' + p));
            std::strcpy(job.SerialNumber, serial.c_str());
            for (int i = 0; i < kLines; ++i) {
                job.PretestSeconds = i;
                WriteDailyLog7081(&job);
            }
        });
    }
    for (std::thread& t : ports) t.join();
    std::istringstream text(testsupport::TempDir::read(dir_ / "Log file/20260102/SHARED_All.txt"));
    std::string line;
    int count[kPorts] = {};
    while (std::getline(text, line)) {
        ASSERT_EQ(line.back(), '\r') << line;
        const size_t at = line.find("PORT");
        ASSERT_NE(at, std::string::npos) << line;
        const int p = std::stoi(line.substr(at + 4, 2));
        // Skips the seven characters of a prefix such as PORT03- and wants ten copies of the
        // port's own letter and the \r, with nothing more up to the line's end.
        ASSERT_EQ(line.substr(at + 7), std::string(10, static_cast<char>('A' + p)) + "\r");
        ++count[p];
    }
    for (int p = 0; p < kPorts; ++p) EXPECT_EQ(count[p], kLines) << "port " << p;
}

// ---- the EQA log ----

TEST_F(LegacyResultsTest, TheEqaLogIsAlways2048BytesOfItsThreeVerdicts) {
    std::filesystem::create_directories(dir_ / "Log file/EQA");
    std::strcpy(job_.SerialNumber, "SNEQA");
    // A 1 in an argument means that item failed and a 0 that it passed, in the order serial
    // number, model name, firmware.
    EXPECT_EQ(LogEqaResult(&job_, 1, 0, 1), 1);
    const std::string content = testsupport::TempDir::read(dir_ / "Log file/EQA/SNEQA_EQA.log");
    ASSERT_EQ(content.size(), 2048u);
    const std::string text =
        "EQA Serial Number Fail!\r\n\r\nEQA Model name Pass!\r\n\r\nEQA Firmware Fail!\r\n\r\n";
    EXPECT_EQ(content.substr(0, text.size()), text);
    // The three verdicts take 27 + 24 + 22 = 73 characters, so 1975 zero bytes follow up to 2048.
    EXPECT_EQ(content.substr(text.size()), std::string(2048 - text.size(), '\0'));
    EXPECT_EQ(job_.ErrorCode, 0u);

    // Opposite verdicts for the same serial number make the two files differ, so an overwrite
    // would show. The first name is taken, which moves this log to the _1 name.
    EXPECT_EQ(LogEqaResult(&job_, 0, 1, 0), 1);
    const std::string second =
        "EQA Serial Number Pass!\r\n\r\nEQA Model name Fail!\r\n\r\nEQA Firmware Pass!\r\n\r\n";
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "Log file/EQA/SNEQA_EQA_1.log"),
              second + std::string(2048 - second.size(), '\0'));
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "Log file/EQA/SNEQA_EQA.log"), content)
        << "the first log is kept";
}

// Unlike the daily log, a missing EQA folder makes the call return 0 and sets the job's code to
// 119, 0x77, which Report can show as it stands.
TEST_F(LegacyResultsTest, AMissingEqaFolderFailsWithError119) {
    std::strcpy(job_.SerialNumber, "SNX");
    EXPECT_EQ(LogEqaResult(&job_, 0, 0, 0), 0);
    EXPECT_EQ(job_.ErrorCode, 119u);
    EXPECT_EQ(g_LegacyLogWriteFailures, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Log file")) << "the folder is not made";
    EXPECT_EQ(Report(job_.ErrorCode), "SAVE LOG File Fail(77)");
}

TEST_F(LegacyResultsTest, ASerialNumberCannotNameAnotherFolder) {
    std::filesystem::create_directories(dir_ / "Log file/EQA");
    // Both kinds of separator become underscores while the dots stay, so the two parent steps turn
    // into plain characters of the file name and the log remains inside EQA.
    std::strcpy(job_.SerialNumber, "..\\..\\X/Y");
    EXPECT_EQ(LogEqaResult(&job_, 0, 0, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Log file/EQA/.._.._X_Y_EQA.log"));
}

// MakeUniqueLogName changes its argument in place, inserting _1, _2 and so on before the extension
// until no file has that name.
TEST_F(LegacyResultsTest, UniqueNamesCountUpAndNeverReuseAnExistingLog) {
    const std::string base = dir_ / "S_EQA.log";
    std::string name = base;
    MakeUniqueLogName(name);
    EXPECT_EQ(name, base) << "a free name stays";

    dir_.write("S_EQA.log", "0");
    dir_.write("S_EQA_1.log", "1");
    name = base;
    MakeUniqueLogName(name);
    EXPECT_EQ(name, dir_ / "S_EQA_2.log");

    for (int n = 2; n <= 99; ++n) dir_.write("S_EQA_" + std::to_string(n) + ".log", "x");
    name = base;
    MakeUniqueLogName(name);
    EXPECT_EQ(name, dir_ / "S_EQA_100.log");
}

// ---- the counters ----

TEST_F(LegacyResultsTest, PretestTimesFallIntoFiveSecondBuckets) {
    // A bucket is the seconds divided by five and rounded up, so 5 stays in 1 and 6 moves to 2.
    // Above 70 everything lands in 15, and negative values go to 0. INT32_MAX would overflow if
    // the rounding added 4 first in 32 bits.
    const std::pair<int32_t, int> cases[] = {{0, 0},    {1, 1},  {5, 1},         {6, 2},
                                             {10, 2},   {11, 3}, {70, 14},       {71, 15},
                                             {200, 15}, {-4, 0}, {INT32_MAX, 15}};
    for (auto [seconds, bucket] : cases) {
        EXPECT_EQ(PretestTimeBucket(seconds), bucket) << seconds << " s";
    }
    job_.PretestSeconds = 6;
    EXPECT_EQ(CountPretestTime7081(&job_), 1);
    EXPECT_EQ(g_PretestTimeHistogram[2], 1u);
}

TEST_F(LegacyResultsTest, PortThreadsCountingAtOnceLoseNoCount) {
    constexpr int kPorts = 16;
    constexpr int kRounds = 2000;
    std::vector<std::thread> ports;
    for (int p = 1; p <= kPorts; ++p) {
        ports.emplace_back([p] {
            VRXTest7081 job;
            job.PretestSeconds = 12;  // bucket 3
            for (int i = 0; i < kRounds; ++i) {
                CountPretestTime7081(&job);
                CountLegacyError(144, 5);
                CountLegacyError(96, static_cast<uint32_t>(p));
            }
        });
    }
    for (std::thread& t : ports) t.join();
    // 16 threads times 2000 rounds is 32000; an unguarded read, add and write could leave less.
    EXPECT_EQ(g_PretestTimeHistogram[3], uint32_t(kPorts * kRounds));
    EXPECT_EQ(g_LegacyErrorCounts[144][5], uint32_t(kPorts * kRounds));
    for (int p = 1; p <= kPorts; ++p) EXPECT_EQ(g_LegacyErrorCounts[96][p], uint32_t(kRounds));
}

TEST_F(LegacyResultsTest, AnErrorCountOutsideTheTableIsDropped) {
    // Steps just past the last row, then just past the last column, with the other index small, so
    // the two bounds are tested separately.
    CountLegacyError(kLegacyErrorRows, 1);
    CountLegacyError(1, kLegacyErrorColumns);
    CountLegacyError(0xFFFFFFFF, 0xFFFFFFFF);
    uint64_t total = 0;
    for (auto& row : g_LegacyErrorCounts) {
        for (auto& counter : row) total += counter;
    }
    EXPECT_EQ(total, 0u);
    CountLegacyError(231, 32);
    EXPECT_EQ(g_LegacyErrorCounts[231][32], 1u);
}

}  // namespace
