// The run's report files: the exact bytes of every header and row for a
// passing and a failing port, the files made in a fresh program folder, rows
// appended without touching earlier ones, 16 port threads under the report
// lock, failures that are shown, the day change and the "modified" warning.
#include "app/run_reports.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/mass_production_dlg.h"
#include "app/run_logs.h"
#include "app/test_page_dlg.h"
#include "controls/color_label.h"
#include "engine/port_object.h"
#include "platform/sysinfo.h"
#include "sim/kit/settings_kit.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/support/program_folder.h"
#include "ui/prompter.h"

namespace {

// Each argument is narrowed to the 16-bit field it fills, and the braces zero whatever other
// fields PortTime has, so two calls with the same numbers give the same record.
PortTime At(int year, int month, int day, int hour, int minute, int second) {
    PortTime t{};
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    return t;
}

// std::tm counts years from 1900 and months from 0, so Day(2024, 3, 5) holds 124, 2 and 5. The
// hour defaults to noon, well away from a day change, and tm_isdst of -1 leaves mktime to work out
// daylight saving for the date.
std::tm Day(int year, int month, int day, int hour = 12) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return t;
}

// Fills a fixed char array as a C string. N comes from the array itself, so this takes real arrays
// and no pointers. Text of N characters or more is cut to N - 1, which keeps the last byte as the
// terminator.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
    // The whole field is cleared first because tests put a second, shorter value over an earlier
    // one; the old tail must not stay behind the new text.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A finished port's object with the report values every port has.
std::unique_ptr<VRXTest> Port(uint32_t number, uint8_t port, PortTime start, PortTime end,
                              const std::string& serial, const std::array<uint8_t, 7>& stages,
                              uint32_t result) {
    // Texts such as WWN, PPID and the bad block list are not set here, so a port built from this
    // alone shows how the rows look when those values are missing.
    auto test = std::make_unique<VRXTest>();
    PortReportRecord& r = test->report;
    r.reportNumber = number;
    r.port = port;
    r.startTime = start;
    r.endTime = end;
    Put(r.serialNumber, serial);
    // The seven stages stand in column order: Pretest, CheckPretest, DL_ISP, CheckISP,
    // CopyCompare, ClearCC, QcCheck. In the expected rows 1 prints as Pass, 2 as Fail and 0 as
    // four dashes.
    std::memcpy(r.stage, stages.data(), stages.size());
    r.result = result;
    // Six bytes of flash ID are set. The per-serial file prints these six, 983C98B37672, while the
    // customer row prints eight and so ends in 0000.
    const uint8_t flash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    std::memcpy(test->selectedFlashId, flash, 6);
    return test;
}

// A port that passed every stage it ran; copy-compare, its clean-up and QC
// did not run.
std::unique_ptr<VRXTest> PassingPort() {
    auto test = Port(7, 3, At(2024, 3, 5, 8, 9, 10), At(2024, 3, 5, 8, 15, 42),
                     "AA000000000000000007", {1, 1, 1, 1, 0, 0, 0}, kReportPass);
    PortReportRecord& r = test->report;
    Put(r.wwn, "5888914000000007");
    Put(r.ppid, "PPID0123456789ABCDEFGHIJ");
    Put(r.psid, "PSID");
    Put(r.msid, "MSID");
    Put(r.badSuperBlocks, "0012,0345,");
    // This word is the bad block count of the reports: 00012 in the fixed-width and customer rows,
    // a plain 12 in the CSV row and in the per-serial file.
    r.parameterWord = 12;
    // The PPID state has its own field beside the stage array. It fills the WritePPID column,
    // which the tab rows carry when PPID is shown.
    r.ppidState = 1;
    test->capacity = 250069680;
    // A step code must not leak into a passing port's reports: the expected rows end in Pass, and
    // the per-serial file gives 00# as the error code.
    test->stepCode = 255;
    return test;
}

// A port whose pretest check failed (started, never finished): error 4 with
// the controller's pretest result 0x1A.
std::unique_ptr<VRXTest> FailingPort() {
    auto test = Port(8, 12, At(2024, 3, 5, 8, 9, 11), At(2024, 3, 5, 8, 10, 2), "SN123",
                     {1, 2, 0, 0, 0, 0, 0}, kReportFail);
    // Printed after the star that follows the flash ID in the customer row, so this port gives *2
    // where the passing one gives *0.
    test->report.differingDies = 2;
    test->stepCode = 0x31;
    // With error 4 the reports print the pretest result in place of the error number, so step 0x31
    // with result 0x1A reads 31/1A in the fixed-width row and 311A in the tab row.
    test->errorCode = 4;
    test->pretestResultCode = 0x1A;
    return test;
}

// The expected headers are compared byte for byte, so the blanks and the line end count. Changing
// a width here means changing the report format, which readers of existing logs would notice.
const std::string kFixedHeader =
    "  No.    Port.        StartTime              EndTime         SerialNumber           Bad "
    "Blocks     Pretest   CheckPretest   DL_ISP   CheckISP   CopyCompare   ClearCC   QcCheck   "
    "Result  \r\n";
// Common start of the four tab headers. It has to stand above them: globals in one source file are
// initialised in the order they are written, and the headers below are built from it.
const std::string kTabHead =
    "  No. \t Port.\t      StartTime    \t       EndTime     \tWorkOrder\tPartNumber\tWeekCode\t"
    "SerialNumber\t";
const std::string kTabPlainHeader =
    kTabHead +
    "      WWN       \tPretest\t CheckPretest\t DL_ISP\t CheckISP\t CopyCompare\t ClearCC\t "
    "QcCheck\t Result\t\r\n";
// Showing PPID adds two columns, the PPID itself before the WWN and WritePPID after CheckISP.
const std::string kTabPpidHeader =
    kTabHead +
    "   PPID\t    WWN       \tPretest\t CheckPretest\t DL_ISP\t CheckISP\t WritePPID\t "
    "CopyCompare\t ClearCC\t QcCheck\t Result\t\r\n";
const std::string kTabPsidHeader =
    kTabHead +
    "      WWN       \tPSID      \t     MSID    \tPretest\t CheckPretest\t DL_ISP\t CheckISP\t "
    "WritePPID\t CopyCompare\t ClearCC\t QcCheck\t Result\t\r\n";
const std::string kTabBothHeader =
    kTabHead +
    "   PPID\t    WWN       \tPSID      \t     MSID    \tPretest\t CheckPretest\t DL_ISP\t "
    "CheckISP\t WritePPID\t CopyCompare\t ClearCC\t QcCheck\t Result\t\r\n";
const std::string kCustomerHeader =
    "ID\t\t        BadBlock\tCapacity\t SN\t\tTime\t\t\tBadBlockNumber\r\n";
const std::string kCsvHeader =
    "PortID,StartTime,EndTime,SerialNumber,Bad Blocks,Pretest,CheckPretest,DL_ISP,CheckISP,"
    "CopyCompare,ClearCC,QcCheck,Result\r\n";

// The first of the four closing tabs ends the EndTime cell. The other three are the WorkOrder,
// PartNumber and WeekCode cells, which are empty for these ports.
const std::string kPassTimes = "000007\t000003\t2024/03/05 08:09:10\t2024/03/05 08:15:42\t\t\t\t";
const std::string kFailTimes = "000008\t000012\t2024/03/05 08:09:11\t2024/03/05 08:10:02\t\t\t\t";
// Stops before the result cell. The tests append that part, because it is what differs between
// report mode 0 and mode 1.
const std::string kPassText =
    "000007  000003  2024/03/05 08:09:10   2024/03/05 08:15:42   AA000000000000000007  "
    "    00012          Pass       Pass         Pass     Pass         ----         ----      "
    "----   ";
// The serial column is filled to 20 characters, so the five of SN123 are followed by 15 more
// blanks beside the two separators.
const std::string kFailText =
    "000008  000012  2024/03/05 08:09:11   2024/03/05 08:10:02   SN123  " + std::string(15, ' ') +
    "    00000          Pass       Fail         ----     ----       "
    "  ----         ----      ----   ";

// When the text is shorter than the wanted start, compare takes just the characters there are and
// reports a difference, so the answer is false and nothing is read out of range.
bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Every cell of the tab table, the last included, ends in a tab, so the number of tabs is the
// number of columns.
size_t Columns(const std::string& line) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
}

// Splits at the line feed, so a carriage return stays at the end of each line. A closing line end
// adds no empty entry, and the size of the result is therefore the number of lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Gives each test a page whose day file lies in the temporary folder dir_, with the clock held at
// noon on 5 March 2024 and the count of failed writes back at zero. Tests then change the
// settings, paths or clock they need and call the report writers directly.
class RunReportsTest : public testsupport::ProgramFolderTest {
  protected:
    // The base class goes first because the day file's path is built from dir_. The failure count
    // is shared by the whole program and the tests compare it with exact numbers, so it is reset
    // here.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        ResetReportWriteFailures();
        platform::sysinfo::SetClockForTesting(std::mktime(&today_));
        // The run's start date and the clock name the same day, so a test that wants a day change
        // has to move the clock itself.
        SetRunStartDate(Day(2024, 3, 5));
        page_ = std::make_unique<CTestPageDlg>();
        SetDayFile("Log file\\20240305.txt");
    }
    // Undoes SetUp in reverse: the page goes while its folder and the fixed clock are still in
    // place, then the real clock returns, then the base class cleans up.
    void TearDown() override {
        page_.reset();
        platform::sysinfo::SetClockForTesting(std::nullopt);
        ProgramFolderTest::TearDown();
    }
    // The page is given a path with backslashes, as the tool uses them, while Read and Exists name
    // the same file with forward slashes.
    void SetDayFile(const std::string& name) {
        Put(page_->Logs().runLogPath, dir_.path() + "\\" + name);
    }
    void SetCsvFile(const std::string& name) {
        Put(page_->Logs().csvLogPath, dir_.path() + "\\" + name);
    }
    std::string Read(const std::string& name) const {
        return testsupport::TempDir::read(dir_ / name);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    controls::CColorLabel* Label() const {
        return page_->control<controls::CColorLabel>(tp::IDC_LOG_MODIFIED);
    }
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // parent page is not on the screen, and so could not tell a shown warning from none.
    bool LabelShown() const { return Label() != nullptr && !Label()->isHidden(); }

    std::tm today_ = Day(2024, 3, 5);
    std::unique_ptr<CTestPageDlg> page_;
};

// --- The texts ---------------------------------------------------------------------

TEST(RunReportTexts, RowsOfAPassingAndAFailingPort) {
    // The port object is gone at the end of this statement, while the row is used through the
    // whole test. A ReportRow must therefore hold its own copies of the texts and not point into
    // the port.
    const ReportRow pass = ReportRowFrom(*PassingPort());
    const ReportRow fail = ReportRowFrom(*FailingPort());

    // The second argument is the report mode. Mode 0 ends a failing row with its codes and mode 1
    // with the word Fail; mode 1 also puts two blanks after the word, for a passing port as well.
    EXPECT_EQ(TextRow(pass, 0), kPassText + "  Pass\r\n");
    EXPECT_EQ(TextRow(pass, 1), kPassText + "  Pass  \r\n");
    EXPECT_EQ(TextRow(fail, 0), kFailText + "  31/1A\r\n");
    EXPECT_EQ(TextRow(fail, 1), kFailText + "  Fail  \r\n");

    // The two flags are PPID and then PSID with MSID. They decide which extra cells stand around
    // the WWN, so a row is only readable under the header made with the same flags.
    EXPECT_EQ(TabRow(pass, false, false), kPassTimes +
                                              "AA000000000000000007\t5888914000000007\tPass\tPass\t"
                                              "Pass\tPass\t----\t----\t----\tPass\t\r\n");
    EXPECT_EQ(TabRow(pass, true, false),
              kPassTimes +
                  "AA000000000000000007\tPPID0123456789ABCDEFGHIJ\t5888914000000007\tPass\tPass\t"
                  "Pass\tPass\tPass\t----\t----\t----\tPass\t\r\n");
    EXPECT_EQ(TabRow(pass, false, true),
              kPassTimes +
                  "AA000000000000000007\t5888914000000007\tPSID\tMSID\t"
                  "Pass\tPass\tPass\tPass\t----\t----\t----\tPass\t\r\n");
    EXPECT_EQ(TabRow(pass, true, true),
              kPassTimes +
                  "AA000000000000000007\tPPID0123456789ABCDEFGHIJ\t5888914000000007\tPSID\tMSID\t"
                  "Pass\tPass\tPass\tPass\tPass\t----\t----\t----\tPass\t\r\n");
    // The failing port has no WWN, yet its cell is kept: the two tabs after SN123 hold an empty
    // column, so the stages stay under their headings.
    EXPECT_EQ(TabRow(fail, false, false),
              kFailTimes + "SN123\t\tPass\tFail\t----\t----\t----\t----\t----\t311A\t\r\n");

    // The row text ends in a bare line feed. In the file the line ends in a carriage return and a
    // line feed, which CsvTwinHasCrLfLines checks.
    EXPECT_EQ(CsvRow(pass),
              "3,2024/03/05-08:09:10,2024/03/05-08:15:42,AA000000000000000007,12,Pass,Pass,Pass,"
              "Pass,----,----,----,Pass\n");
    EXPECT_EQ(CsvRow(fail),
              "12,2024/03/05-08:09:11,2024/03/05-08:10:02,SN123,0,Pass,Fail,----,----,----,----,"
              "----,Fail\n");

    // The customer row writes the end time with dashes in the date, unlike the slashes of the
    // other tables, and closes with the list of bad block addresses, which is empty for the
    // failing port.
    EXPECT_EQ(BadBlockRow(pass),
              "983C98B376720000*0      00012       250069680        AA000000000000000007  "
              "2024-03-05 08:15:42    0012,0345,\r\n");
    EXPECT_EQ(BadBlockRow(fail), "983C98B376720000*2      00000       0        SN123  " +
                                     std::string(15, ' ') + "2024-03-05 08:10:02    \r\n");
}

TEST(RunReportTexts, FailureCodesEndEachReportInItsOwnForm) {
    struct Case {
        uint32_t step;
        uint32_t error;
        // The controller's pretest result. It is printed in place of the error number in the first
        // case, whose error is 4.
        uint32_t detail;
        // The command status. Beside error 53 it is added to the fixed-width row and to the
        // per-serial file, but not to the tab row.
        int32_t sub;
        // Die text for error 112, printed in angle brackets in the fixed-width row; the tab row
        // and the per-serial file carry just the codes.
        const char* mismatch;
        const char* text;   // fixed-width table, mode 0
        const char* tab;    // tab table
        const char* drive;  // per-serial-number file
    };
    // Step and error are two hex digits each, so error 53 prints as 35. Step 0x80 with error 53
    // and status 0x12 gives 80/35-12 in the fixed-width row, 8035 in the tab row and 803512# in
    // the per-serial file.
    const Case cases[] = {
        {0x31, 4, 0x1A, 0, "", "  31/1A\r\n", "311A\t\r\n", "311A#"},
        {0x80, 53, 0, 0x12, "", "  80/35-12\r\n", "8035\t\r\n", "803512#"},
        {0x07, 112, 0, 0, "Different Grade Die: CH1 CE0,",
         "  07/70<Different Grade Die: CH1 CE0,>\r\n", "0770\t\r\n", "0770#"},
        // A command status beside another error is not printed.
        {0x10, 161, 0, 2, "", "  10/A1\r\n", "10A1\t\r\n", "10A1#"},
        {0xF0, 0, 0, 0, "", "  F0/00\r\n", "F000\t\r\n", "F000#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto test = FailingPort();
        test->stepCode = c.step;
        test->errorCode = c.error;
        test->pretestResultCode = c.detail;
        test->commandStatusValue = c.sub;
        Put(test->report.dieText, c.mismatch);
        const ReportRow row = ReportRowFrom(*test);
        EXPECT_EQ(TextRow(row, 0), kFailText + c.text);
        EXPECT_EQ(TextRow(row, 1), kFailText + "  Fail  \r\n") << "mode 1 prints the word";
        const std::string tab = TabRow(row, false, false);
        // Just the tail is compared, since the cells before the result are the same in all the
        // cases. For 311A the tail is seven characters: four digits, the tab and the line end.
        EXPECT_EQ(tab.substr(tab.size() - std::strlen(c.tab)), c.tab);
        const std::string drive = DriveResultText(row, ReportPageInfo{}, Day(2024, 3, 5));
        // The line ends on both sides are part of the searched text, so extra digits before or
        // after the code would make the test fail.
        EXPECT_NE(drive.find(std::string("\r\nError Code:        ") + c.drive + "\r\n"),
                  std::string::npos)
            << drive;
    }
}

TEST(RunReportTexts, SerialPaddingToTwentyCharacters) {
    struct Case {
        const char* serial;
        size_t blanks;  // after the two separator blanks
    };
    // The blanks are 20 less the length of the serial: none for 20 characters, 15 for SN123 and
    // all 20 for an empty serial, so the columns after it stay in line.
    for (const Case c : {Case{"AA000000000000000007", 0}, Case{"SN123", 15}, Case{"", 20}}) {
        auto test = PassingPort();
        Put(test->report.serialNumber, c.serial);
        const std::string row = TextRow(ReportRowFrom(*test), 0);
        const std::string expected =
            std::string(c.serial) + "  " + std::string(c.blanks, ' ') + "    00012       ";
        // The end time before the serial fixes where the search matches. Without it, the case with
        // an empty serial could match a run of blanks elsewhere in the row.
        EXPECT_NE(row.find("08:15:42   " + expected), std::string::npos) << row;
        EXPECT_NE(BadBlockRow(ReportRowFrom(*test))
                      .find(std::string("250069680        ") + c.serial + "  " +
                            std::string(c.blanks, ' ') + "2024-03-05"),
                  std::string::npos);
    }
}

TEST(RunReportTexts, TabHeaderAndRowHaveTheSameColumns) {
    const ReportRow row = ReportRowFrom(*PassingPort());
    EXPECT_EQ(TabHeader(false, false), kTabPlainHeader);
    EXPECT_EQ(TabHeader(true, false), kTabPpidHeader);
    EXPECT_EQ(TabHeader(false, true), kTabPsidHeader);
    EXPECT_EQ(TabHeader(true, true), kTabBothHeader);
    // By count, the plain table has 17 columns in header and row, the one with PPID 19, and the
    // one with PPID, PSID and MSID 21.
    EXPECT_EQ(Columns(TabHeader(false, false)), Columns(TabRow(row, false, false)));
    EXPECT_EQ(Columns(TabHeader(true, false)), Columns(TabRow(row, true, false)));
    EXPECT_EQ(Columns(TabHeader(true, true)), Columns(TabRow(row, true, true)))
        << "PPID, PSID and MSID together";
    // As the format has always been: with PSID and MSID alone the header names
    // a WritePPID column that the rows leave out.
    EXPECT_EQ(Columns(TabHeader(false, true)), Columns(TabRow(row, false, true)) + 1);
}

TEST(RunReportTexts, DriveResultFileAndExitSummary) {
    ReportPageInfo info;
    info.macText = "A0B1C2D3E4F5";
    info.toolVersion = "V1.2.3";
    info.firmwareVersion = "SBFM61.3";
    info.modelName = "SSD DISK";
    info.pretestType = 2;
    // The manufacture date comes from the date passed in, not from the port's times, and pretest
    // type 2 is written as pretest2.
    EXPECT_EQ(DriveResultText(ReportRowFrom(*PassingPort()), info, Day(2024, 3, 5)),
              "SN:                AA000000000000000007\r\n"
              "Result:            PASS\r\n"
              "Error Code:        00#\r\n"
              "Mac Addr:          A0B1C2D3E4F5\r\n\r\n\r\n"
              "Mac Addr:          A0B1C2D3E4F5\r\n"
              "VEDido Version:    V1.2.3\r\n"
              "Firmware Version:  SBFM61.3\r\n"
              "Model Name:        SSD DISK\r\n"
              "Manufacture Date:  2024/03/05\r\n"
              "Pretest Type:      pretest2\r\n"
              "Flash ID:          983C98B37672\r\n"
              "Capacity:          250069680\r\n"
              "BadBlock:          12\r\n"
              "BadBlock Addr:     0012,0345,\r\n");
    const std::string fail = DriveResultText(ReportRowFrom(*FailingPort()), info, Day(2024, 3, 5));
    EXPECT_TRUE(StartsWith(
        fail,
        "SN:                SN123\r\nResult:            FAIL\r\nError Code:        311A#\r\n"))
        << fail;

    // The start lies a day before the exit to show which one the summary uses: its manufacture
    // date is the start date, 2024/03/04, although the tool closes on 5 March.
    std::tm start = Day(2024, 3, 4, 7);
    start.tm_min = 5;
    start.tm_sec = 9;
    std::tm now = Day(2024, 3, 5, 18);
    now.tm_min = 30;
    EXPECT_EQ(ExitSummaryText(info, start, now, 16, 14, 2),
              "\r\n\r\n\r\nMac Addr:               A0B1C2D3E4F5\r\n"
              "VEDido Version:         V1.2.3\r\n"
              "Firmware Version:       SBFM61.3\r\n"
              "Model Name:             SSD DISK\r\n"
              "Manufacture Date:       2024/03/04\r\n"
              "Pretest Type:           pretest2\r\n"
              "VEDido Start Time:      2024-03-04 07:05:09\r\n"
              "VEDido Exit Time:       2024-03-05 18:30:00\r\n"
              "Total Products:         16\r\n"
              "Non-Defective Products: 14\r\n"
              "Defective Products:     2\r\n");
}

TEST(RunReportTexts, LongFieldsAreNeverCut) {
    auto test = FailingPort();
    // Error 112 is what brings the die text into the fixed-width row; with the port's own error 4
    // the long text would not be printed at all.
    test->errorCode = 112;
    // The loop adds eight characters at a time and stops while there is still room for the
    // terminator. Put then cuts nothing, and a missing end can only come from the report code.
    std::string die = "Different Grade Die: ";
    while (die.size() + 9 < sizeof test->report.dieText) die += "CH3 CE7,";
    Put(test->report.dieText, die);
    std::string list;
    while (list.size() + 5 < sizeof test->report.badSuperBlocks) list += "0ABC,";
    Put(test->report.badSuperBlocks, list);
    const ReportRow row = ReportRowFrom(*test);
    const std::string text = TextRow(row, 0);
    // The three characters beyond the die text are the closing bracket and the line end.
    EXPECT_EQ(text.substr(text.size() - die.size() - 3), die + ">\r\n");
    const std::string summary = BadBlockRow(row);
    // Shows that the list really is long: a writer working with a small fixed buffer could not
    // produce a row of this size.
    EXPECT_GT(summary.size(), 3000u);
    EXPECT_EQ(summary.substr(summary.size() - list.size() - 2), list + "\r\n");
    const std::string drive = DriveResultText(row, ReportPageInfo{}, Day(2024, 3, 5));
    // The 21 characters beside the list are the 19 of the padded label and the two of the line
    // end.
    EXPECT_EQ(drive.substr(drive.size() - list.size() - 21), "BadBlock Addr:     " + list + "\r\n");
}

TEST(RunReportTexts, ConfigurationGivesModelPretestTypeAndFirmware) {
    testsupport::TempDir dir;
    // LoadReportPageInfo is given just the configuration's path, so the firmware image it may fall
    // back on has to be found through the program folder.
    platform::fs::SetProgramFolderForTesting(dir.path());
    const std::string config = dir.write("Config/A.ini",
                                         "[TEST]\r\nMODELSTRING=VX SSD 512G\r\nPRETEST_OPTION=2\r\n"
                                         "FIRMWAREVERSION=SBFM61 X\r\nISP_TYPE=0\r\n");
    ReportPageInfo info = LoadReportPageInfo(config.c_str());
    EXPECT_EQ(info.modelName, "VX SSD 512G");
    EXPECT_EQ(info.pretestType, 2);
    EXPECT_EQ(info.firmwareVersion, "SBFM61") << "cut at its first blank";

    // Without a version in the configuration: the reference image's.
    const std::string bare = dir.write("Config/B.ini", "[TEST]\r\nISP_TYPE=0\r\n");
    // The version stands at offset 8 of the image, after eight zero bytes, and is followed by
    // other bytes without a terminator. The expected result is exactly the eight characters
    // SBFM7100.
    dir.write("Firmware/7093/OriginalFW/ISP7093.bin",
              std::string(8, '\0') + "SBFM7100" + std::string(48, '\xEE'));
    info = LoadReportPageInfo(bare.c_str());
    EXPECT_EQ(info.modelName, "SSD DISK");
    EXPECT_EQ(info.pretestType, 0);
    EXPECT_EQ(info.firmwareVersion, "SBFM7100");
    // The program folder is a setting of the whole program and this test has no fixture to put it
    // back, so it clears the folder before its temporary directory goes away.
    platform::fs::SetProgramFolderForTesting("");
}

// --- The files ---------------------------------------------------------------------

TEST_F(RunReportsTest, EachWriterMakesItsFileWithHeaderAndAppendsOneRowPerCall) {
    struct Case {
        const char* name;
        int32_t showPpid;
        int32_t showPsidMsid;
        // All writers are called through one signature and return 1 for a written row and 0 for a
        // failed one.
        int (*write)(CTestPageDlg&, VRXTest&);
        std::string header;
        std::string passRow;
        std::string failRow;
    };
    // RunReportText takes a mode as well, so it is wrapped. The lambdas capture nothing, which is
    // what lets them convert to the plain function pointer in Case.
    const auto text0 = [](CTestPageDlg& page, VRXTest& test) {
        return RunReportText(page, test, 0);
    };
    const auto text1 = [](CTestPageDlg& page, VRXTest& test) {
        return RunReportText(page, test, 1);
    };
    const std::string passTab = "AA000000000000000007\t";
    const Case cases[] = {
        {"text mode 0", 0, 0, text0, kFixedHeader, kPassText + "  Pass\r\n",
         kFailText + "  31/1A\r\n"},
        {"text mode 1", 0, 0, text1, kFixedHeader, kPassText + "  Pass  \r\n",
         kFailText + "  Fail  \r\n"},
        {"tab", 0, 0, RunReportTab, kTabPlainHeader,
         kPassTimes + passTab +
             "5888914000000007\tPass\tPass\tPass\tPass\t----\t----\t----\tPass\t\r\n",
         kFailTimes + "SN123\t\tPass\tFail\t----\t----\t----\t----\t----\t311A\t\r\n"},
        {"tab PPID", 1, 0, RunReportTab, kTabPpidHeader,
         kPassTimes + passTab +
             "PPID0123456789ABCDEFGHIJ\t5888914000000007\tPass\tPass\tPass\tPass\tPass\t----\t----"
             "\t"
             "----\tPass\t\r\n",
         kFailTimes + "SN123\t\t\tPass\tFail\t----\t----\t----\t----\t----\t----\t311A\t\r\n"},
        {"tab PSID MSID", 0, 1, RunReportTab, kTabPsidHeader,
         kPassTimes + passTab +
             "5888914000000007\tPSID\tMSID\tPass\tPass\tPass\tPass\t----\t----\t----\tPass\t\r\n",
         kFailTimes + "SN123\t\t\t\tPass\tFail\t----\t----\t----\t----\t----\t311A\t\r\n"},
        {"tab both", 1, 1, RunReportTab, kTabBothHeader,
         kPassTimes + passTab +
             "PPID0123456789ABCDEFGHIJ\t5888914000000007\tPSID\tMSID\tPass\tPass\tPass\tPass\tPass"
             "\t"
             "----\t----\t----\tPass\t\r\n",
         kFailTimes + "SN123\t\t\t\t\tPass\tFail\t----\t----\t----\t----\t----\t----\t311A\t\r\n"},
        {"customer", 0, 0, BadBlockSummary, kCustomerHeader,
         "983C98B376720000*0      00012       250069680        AA000000000000000007  2024-03-05 "
         "08:15:42    0012,0345,\r\n",
         "983C98B376720000*2      00000       0        SN123  " + std::string(15, ' ') +
             "2024-03-05 08:10:02    \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for every case, because the cases share one day file name; in a common
        // folder the second case would find a file that already has another header.
        testsupport::TempDir fresh;
        platform::fs::SetProgramFolderForTesting(fresh.path());
        Put(page_->Logs().runLogPath, fresh.path() + "\\Log file\\20240305.txt");
        // The case before left this at 1. Each case has to start as if no day file had been opened
        // yet.
        page_->Logs().logOpen = 0;
        SettingFlags.ShowPPID = c.showPpid;
        SettingFlags.ShowBarcodePSIDMSID = c.showPsidMsid;

        ASSERT_FALSE(std::filesystem::exists(fresh / "Log file")) << "a fresh program folder";
        ASSERT_EQ(c.write(*page_, *PassingPort()), 1);
        EXPECT_EQ(testsupport::TempDir::read(fresh / "Log file/20240305.txt"),
                  c.header + c.passRow);
        // The second call finds the file in place and must add its row without a second header,
        // which the comparison of the whole text below proves.
        ASSERT_EQ(c.write(*page_, *FailingPort()), 1);
        EXPECT_EQ(testsupport::TempDir::read(fresh / "Log file/20240305.txt"),
                  c.header + c.passRow + c.failRow)
            << "the second row follows the first, which stays as it was";
        EXPECT_EQ(page_->Logs().logOpen, 1);
        EXPECT_FALSE(LabelShown()) << "a new file is no modified file";
    }
    EXPECT_EQ(ReportWriteFailures(), 0u);
}

TEST_F(RunReportsTest, CsvTwinHasCrLfLines) {
    // The CSV has its own path in the page's logs, beside that of the day file, so the two can be
    // checked apart.
    SetCsvFile("Log file\\20240305_VRX.csv");
    ASSERT_EQ(RunReportCsv(*page_, *PassingPort()), 1);
    ASSERT_EQ(RunReportCsv(*page_, *FailingPort()), 1);
    EXPECT_EQ(
        Read("Log file/20240305_VRX.csv"),
        kCsvHeader +
            "3,2024/03/05-08:09:10,2024/03/05-08:15:42,AA000000000000000007,12,Pass,Pass,Pass,"
            "Pass,----,----,----,Pass\r\n"
            "12,2024/03/05-08:09:11,2024/03/05-08:10:02,SN123,0,Pass,Fail,----,----,----,----,"
            "----,Fail\r\n");
    EXPECT_FALSE(Exists("Log file/20240305.txt")) << "the CSV writer leaves the day file alone";
    EXPECT_FALSE(LabelShown());
}

TEST_F(RunReportsTest, DriveResultFileIsReplacedWholeUnderASafeName) {
    Put(page_->Logs().macText, "A0B1C2D3E4F5");
    // The version is a global buffer that other tests share. A copy is kept here and put back at
    // the end.
    const std::string savedVersion = g_VersionCode;
    Put(g_VersionCode, "1.0.42");
    ASSERT_EQ(DriveResultLog(*page_, *FailingPort()), 1);
    // The per-serial files lie in a second folder of the same name inside the first. The name is
    // the serial, an underscore and the day, so a drive run twice on one day meets its own file
    // again.
    const std::string file = "Log file/Log file/SN123_20240305.txt";
    const std::string first = Read(file);
    EXPECT_TRUE(StartsWith(
        first,
        "SN:                SN123\r\nResult:            FAIL\r\nError Code:        311A#\r\n"))
        << first;
    EXPECT_NE(first.find("\r\nVEDido Version:    1.0.42\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\nModel Name:        SSD DISK\r\n"), std::string::npos);
    EXPECT_NE(
        first.find("Mac Addr:          A0B1C2D3E4F5\r\n\r\n\r\nMac Addr:          A0B1C2D3E4F5"),
        std::string::npos);

    // The drive is run again the same day and passes: one file, the new result.
    auto again = PassingPort();
    // The same serial on the same day gives the same file name, which is what makes this the
    // replacing case.
    Put(again->report.serialNumber, "SN123");
    ASSERT_EQ(DriveResultLog(*page_, *again), 1);
    const std::string second = Read(file);
    EXPECT_TRUE(StartsWith(
        second,
        "SN:                SN123\r\nResult:            PASS\r\nError Code:        00#\r\n"))
        << second;
    // The file itself starts with SN:, so the search begins at position 1; any later match would
    // be a second result behind the first.
    EXPECT_EQ(second.find("SN:", 1), std::string::npos) << "replaced, not appended";

    // A bar-code serial with separators stays a name inside the folder.
    auto odd = PassingPort();
    // Slash, colon and backslash each become an underscore while the dots stay, giving .._AB_12_x.
    // Left as they are, the leading dots and slash would lead to the parent folder.
    Put(odd->report.serialNumber, "../AB:12\\x");
    ASSERT_EQ(DriveResultLog(*page_, *odd), 1);
    EXPECT_TRUE(Exists("Log file/Log file/.._AB_12_x_20240305.txt"));
    // Two files are expected in the whole program folder: the one for SN123, written twice, and
    // the one for the odd serial.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (entry.is_regular_file()) ++files;
    }
    EXPECT_EQ(files, 2u) << "nothing written outside the per-serial folder";
    Put(g_VersionCode, savedVersion);
}

TEST_F(RunReportsTest, SixteenPortThreadsUnderTheReportLockWriteWholeRows) {
    std::vector<std::unique_ptr<VRXTest>> ports;
    for (int port = 1; port <= kMaxPorts; ++port) {
        // Ports 3, 6, 9, 12 and 15 fail and the other eleven pass, so rows of different lengths
        // are written side by side and a mixed-up row would show.
        auto test = port % 3 == 0 ? FailingPort() : PassingPort();
        test->report.reportNumber = static_cast<uint32_t>(port);
        test->report.port = static_cast<uint8_t>(port);
        // Adding 10 keeps the ending at two digits, 11 to 26, so every row has its own serial and
        // all serials have the same length.
        Put(test->report.serialNumber, "AA0000000000000000" + std::to_string(10 + port));
        ports.push_back(std::move(test));
    }
    std::vector<std::thread> threads;
    // Starts at -1, which no writer returns, so a thread that did not get to its write is seen.
    // Each thread stores into its own element, and the results are read after the joins.
    std::vector<int> results(kMaxPorts, -1);
    for (int i = 0; i < kMaxPorts; ++i) {
        threads.emplace_back([&, i] {
            // The port thread takes the lock around the whole call, as the writer's caller.
            // Checking for the file, writing the header and adding the row must not mix with
            // another port, or there could be two headers.
            ReportLockGuard lock;
            results[static_cast<size_t>(i)] =
                RunReportText(*page_, *ports[static_cast<size_t>(i)], 0);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(results, std::vector<int>(kMaxPorts, 1));

    const std::string text = Read("Log file/20240305.txt");
    ASSERT_EQ(text.substr(0, kFixedHeader.size()), kFixedHeader) << "one header";
    // Sets are compared because the threads may reach the lock in any order, so the order of the
    // rows in the file is not fixed.
    std::set<std::string> expected;
    for (const auto& port : ports) expected.insert(TextRow(ReportRowFrom(*port), 0));
    std::set<std::string> found;
    std::string rest = text.substr(kFixedHeader.size());
    // Counted apart from the set, which would swallow a repeated row. Sixteen rows and sixteen
    // matching different texts together show that none is missing or doubled.
    size_t rows = 0;
    for (size_t at = 0; at < rest.size(); ++rows) {
        const size_t end = rest.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        // The line end is kept with the row, since TextRow's text includes it.
        found.insert(rest.substr(at, end + 2 - at));
        at = end + 2;
    }
    EXPECT_EQ(rows, 16u);
    EXPECT_EQ(found, expected) << "every row whole, none twice";
}

TEST_F(RunReportsTest, UnwritableReportsAreReportedNotLost) {
    // "\Log file" is a file: no folder, no report under it.
    dir_.write("Log file", "in the way");
    SetCsvFile("Log file\\20240305_VRX.csv");
    struct Case {
        const char* name;
        int (*write)(CTestPageDlg&, VRXTest&);
    };
    const Case cases[] = {
        {"text", [](CTestPageDlg& p, VRXTest& t) { return RunReportText(p, t, 0); }},
        {"tab", RunReportTab},
        {"csv", RunReportCsv},
        {"drive", DriveResultLog},
        {"customer", BadBlockSummary},
    };
    uint32_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(*page_, *PassingPort()), 0);
        // One failed report must add exactly one to the count, whichever writer it was, so the
        // expected value goes up by one per case.
        EXPECT_EQ(ReportWriteFailures(), ++failures);
        EXPECT_NE(LastReportWriteFailure().find("Log file"), std::string::npos)
            << LastReportWriteFailure();
    }
    // The file in the way must survive: a writer may not delete it to make room for its folder.
    EXPECT_EQ(Read("Log file"), "in the way");
    ASSERT_TRUE(LabelShown());
    EXPECT_EQ(Label()->text(), "Log File Write Fail");
    EXPECT_EQ(Label()->textColor(), QColor(255, 0, 0));
}

TEST_F(RunReportsTest, FailureOnAPortThreadReachesTheLabel) {
    dir_.write("Log file", "in the way");
    int result = -1;
    // The port thread does what a real one does: it takes the report lock and writes. The result
    // is read after the join.
    std::thread port([&] {
        ReportLockGuard lock;
        result = RunReportText(*page_, *FailingPort(), 0);
    });
    port.join();
    EXPECT_EQ(result, 0);
    // Qt lets widgets be changed on the GUI thread alone, so what a port thread asks of the label
    // can wait in the event queue. No event loop runs in the test, so the queue is worked off here
    // before the label is read.
    QCoreApplication::processEvents();
    ASSERT_TRUE(LabelShown());
    EXPECT_EQ(Label()->text(), "Log File Write Fail");
}

TEST_F(RunReportsTest, AnUnopenableDayFileIsNeverReplaced) {
    // Something that is not a file holds the day file's name.
    std::filesystem::create_directories(dir_ / "Log file/20240305.txt");
    // A file inside the folder shows whether anything was cleared away: if the writer removed the
    // folder to make its own file, this one would be gone too.
    dir_.write("Log file/20240305.txt/rows", "kept");
    EXPECT_EQ(RunReportText(*page_, *PassingPort(), 0), 0);
    EXPECT_EQ(ReportWriteFailures(), 1u);
    EXPECT_EQ(Read("Log file/20240305.txt/rows"), "kept");
    // The header check meets the same obstacle by another road and counts a failure of its own,
    // which brings the total to two.
    OpenReportHeader(*page_);
    EXPECT_EQ(ReportWriteFailures(), 2u) << "the header check says so too";
    EXPECT_EQ(Read("Log file/20240305.txt/rows"), "kept");
}

TEST_F(RunReportsTest, VanishedDayFileComesBackWithHeaderAndWarning) {
    ASSERT_EQ(RunReportText(*page_, *PassingPort(), 0), 1);
    EXPECT_FALSE(LabelShown());
    // The file disappears between two rows of one run. The next write must succeed with a new
    // header, but the earlier row is lost, and the label has to tell the operator so.
    std::filesystem::remove(dir_ / "Log file/20240305.txt");
    ASSERT_EQ(RunReportText(*page_, *FailingPort(), 0), 1);
    EXPECT_EQ(Read("Log file/20240305.txt"), kFixedHeader + kFailText + "  31/1A\r\n");
    ASSERT_TRUE(LabelShown());
    EXPECT_EQ(Label()->text(), "Log File is Modified");
    // Red bold Verdana in 10 points, over the page's own background.
    EXPECT_EQ(Label()->logFont().faceName, "Verdana");
    EXPECT_EQ(Label()->logFont().charSet, 0);
    EXPECT_EQ(Label()->logFont().weight, 700);
    EXPECT_EQ(Label()->textColor(), QColor(255, 0, 0));
    EXPECT_TRUE(Label()->transparent());
    // Falls back to 96 dots per inch when the label reports no resolution, so the expected height
    // below is not zero.
    const int dpi = Label()->logicalDpiY() > 0 ? Label()->logicalDpiY() : 96;
    // Points to pixels with rounding, as Windows fonts are sized: at 96 dots per inch, (10 * 96 +
    // 36) / 72 is 13 in whole numbers. The minus sign marks a character height rather than a cell
    // height.
    EXPECT_EQ(Label()->logFont().height, -((10 * dpi + 36) / 72));
    EXPECT_EQ(ReportWriteFailures(), 0u) << "a warning, not a failure";
}

TEST_F(RunReportsTest, VanishedFolderIsMadeAgain) {
    // Puts the tab report in force, so the header written again after the loss belongs to the rows
    // that RunReportTab adds.
    SettingFlags.ENADATA = 1;
    ASSERT_EQ(RunReportTab(*page_, *PassingPort()), 1);
    // Takes the folder as well as the file, so the writer has to make both again before it can add
    // its row.
    std::filesystem::remove_all(dir_ / "Log file");
    ASSERT_EQ(RunReportTab(*page_, *FailingPort()), 1);
    EXPECT_EQ(Read("Log file/20240305.txt").substr(0, kTabPlainHeader.size()), kTabPlainHeader);
    EXPECT_TRUE(LabelShown());
}

TEST_F(RunReportsTest, MidnightStartsTheNewDayFileWithoutWarning) {
    SettingFlags.ENADATA = 1;
    const std::string setting = dir_.write("VUV_IR/Setting.set", "[MES]\r\nMESLOGDIR=\r\n");
    // Replaces the fixture's day file by a name built from the clock, here 20240305_000.txt.
    ASSERT_EQ(BuildMesLogPath(setting.c_str(), dir_.path().c_str(), page_->Logs()), 1);
    OpenReportHeader(*page_);
    ASSERT_EQ(RunReportTab(*page_, *PassingPort()), 1);

    // One minute past midnight on 6 March, the first moments in which a run from the day before
    // meets the new date.
    std::tm next = Day(2024, 3, 6, 0);
    next.tm_min = 1;
    platform::sysinfo::SetClockForTesting(std::mktime(&next));
    ASSERT_EQ(IsNewDay(), 1);
    // The path has to be built again after the day change; until then the page still names
    // yesterday's file and the row would go there.
    ASSERT_EQ(BuildMesLogPath(setting.c_str(), dir_.path().c_str(), page_->Logs()), 1);
    ASSERT_EQ(RunReportTab(*page_, *FailingPort()), 1);

    EXPECT_EQ(Read("Log file/20240306_000.txt"),
              kTabPlainHeader + kFailTimes +
                  "SN123\t\tPass\tFail\t----\t----\t----\t----\t----\t311A\t\r\n");
    // Two lines are the header and the passing row, so the failing row did not land here as well.
    EXPECT_EQ(Lines(Read("Log file/20240305_000.txt")).size(), 2u) << "yesterday's file as it was";
    EXPECT_FALSE(LabelShown()) << "nobody touched the log";
}

// --- Header check and exit summary ---------------------------------------------------

TEST_F(RunReportsTest, RowNumbersContinueFromTheLargestInTheFile) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t counter;
    };
    const std::string row17 = "000017  000001  2024/03/05 08:09:10 ...  Pass\r\n";
    const std::string row9 = "000009  000002  2024/03/05 08:09:10 ...  Pass\r\n";
    // The counter takes the largest number below a header, not the last: rows 17 and 9 give 17.
    // Without a header no row counts, and the result is 0 even with rows in the file.
    const Case cases[] = {
        {"rows 17 and 9", kFixedHeader + row17 + "\r\n" + row9, 17},
        {"numbers before the header and result lines do not count",
         "000050 before\r\n" + kFixedHeader + row9 + "000099 Result\r\n", 9},
        {"tab header", kTabPlainHeader + "000004\t000003\t...\r\n", 4},
        {"no header", row17 + row9, 0},
        {"header only", kFixedHeader, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("Log file/20240305.txt", c.text);
        // A leftover value that none of the cases expects, so the check has to set the counter in
        // each of them, also where the answer is 0.
        page_->RunState().reportRowCounter = 1234;
        page_->Logs().logOpen = 0;
        OpenReportHeader(*page_);
        EXPECT_EQ(page_->RunState().reportRowCounter.load(), c.counter);
        EXPECT_EQ(Read("Log file/20240305.txt"), c.text) << "the file is only read";
        EXPECT_EQ(page_->Logs().logOpen, 1);
    }
}

TEST_F(RunReportsTest, MissingDayFileStartsWithTheHeaderOfTheReportInForce) {
    struct Case {
        const char* name;
        int32_t enaData, barcodeWwn, mpLog, rerevuv, ppid, psidMsid;
        std::string header;
    };
    // MES data or a bar-code WWN chooses the tab header, where the PPID and PSID flags pick the
    // columns. Otherwise the customer header needs RerevuvLog without the MP log, and the
    // fixed-width one is left. The first case sets both column flags to show that they do not
    // affect the fixed-width header.
    const Case cases[] = {
        {"fixed width", 0, 0, 0, 0, 1, 1, kFixedHeader},
        {"MES plain", 1, 0, 0, 0, 0, 0, kTabPlainHeader},
        {"bar-code WWN, PPID", 0, 1, 0, 0, 1, 0, kTabPpidHeader},
        {"MES PSID MSID", 1, 0, 0, 0, 0, 1, kTabPsidHeader},
        {"MES both", 1, 0, 0, 0, 1, 1, kTabBothHeader},
        {"customer", 0, 0, 0, 1, 0, 0, kCustomerHeader},
        // The MP log's rows follow, whatever RerevuvLog says.
        {"MP log before customer", 0, 0, 1, 1, 0, 0, kFixedHeader},
        {"MES before customer", 1, 0, 0, 1, 0, 0, kTabPlainHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir fresh;
        // The new folder has no "Log file" in it yet, so writing the header must make the folder
        // too.
        Put(page_->Logs().runLogPath, fresh.path() + "\\Log file\\20240305.txt");
        SettingFlags.ENADATA = c.enaData;
        SettingFlags.ENABLEBARCODEWWN = c.barcodeWwn;
        SettingFlags.ENABLE_MP_LOG = c.mpLog;
        SettingFlags.RerevuvLog = c.rerevuv;
        SettingFlags.ShowPPID = c.ppid;
        SettingFlags.ShowBarcodePSIDMSID = c.psidMsid;
        // A file that has just been started holds no rows, so the counter must go from 5 back to 0
        // and the next row be numbered 1.
        page_->RunState().reportRowCounter = 5;
        WriteRunLogHeader(*page_);
        EXPECT_EQ(testsupport::TempDir::read(fresh / "Log file/20240305.txt"), c.header);
        EXPECT_EQ(page_->RunState().reportRowCounter.load(), 0u);
    }
    EXPECT_FALSE(LabelShown());
}

TEST_F(RunReportsTest, ExitSummaryAppendsToTheCustomerLogOnly) {
    EXPECT_EQ(ExitSummary(*page_), 0) << "no day file";
    EXPECT_FALSE(Exists("Log file/20240305.txt")) << "and none is made";

    // The summary belongs to the customer report, so this setting comes before the header is
    // written and the summary is asked for.
    SettingFlags.RerevuvLog = 1;
    OpenCustomerLogHeader(*page_);
    ASSERT_EQ(BadBlockSummary(*page_, *PassingPort()), 1);
    // Taken just before the summary, so that what was in the file can be compared unchanged and
    // the rest looked at alone.
    const std::string before = Read("Log file/20240305.txt");
    SetToolStartTime(Day(2024, 3, 5, 7));
    // The totals are global counters of the tool. They are kept here and put back as soon as the
    // summary is written.
    const uint32_t total = g_TotalCount, passed = g_PassCount, failed = g_FailCount;
    g_TotalCount = 3;
    g_PassCount = 2;
    g_FailCount = 1;
    ASSERT_EQ(ExitSummary(*page_), 1);
    g_TotalCount = total;
    g_PassCount = passed;
    g_FailCount = failed;

    const std::string after = Read("Log file/20240305.txt");
    ASSERT_EQ(after.substr(0, before.size()), before);
    const std::string summary = after.substr(before.size());
    EXPECT_EQ(summary.substr(0, 6), "\r\n\r\n\r\n");
    EXPECT_NE(summary.find("VEDido Start Time:      2024-03-05 07:00:00\r\n"), std::string::npos);
    // The exit time is the fixture's clock, noon on 5 March, and not the real time, which is why
    // it can be compared exactly.
    EXPECT_NE(summary.find("VEDido Exit Time:       2024-03-05 12:00:00\r\n"), std::string::npos);
    EXPECT_NE(summary.find("Total Products:         3\r\nNon-Defective Products: 2\r\n"
                           "Defective Products:     1\r\n"),
              std::string::npos)
        << summary;
}

// The page on the sample kit (ENABLE_MP_LOG) with the header hook in place:
// its initialisation starts the day file in a fresh program folder, and a
// page started again later numbers on from the rows already written.
TEST(RunReportsOnThePage, KitPageStartsItsDayFileAndARestartNumbersOn) {
    testsupport::TempDir dir;
    std::string failure;
    ASSERT_EQ(simkit::WriteSettingsKit(dir.path(), &failure), 1) << failure;
    platform::fs::SetProgramFolderForTesting(dir.path());
    ::setenv("MASTREL_DRIVES", (dir / "drives").c_str(), 1);
    std::tm day = Day(2024, 3, 5);
    platform::sysinfo::SetClockForTesting(std::mktime(&day));
    // Stands in for the operator's message boxes and records them. It is made before the page, so
    // that a box raised during initialisation is caught as well; the end of the test expects none.
    ui::ScriptedPrompter prompter;
    ASSERT_FALSE(std::filesystem::exists(dir / "Log file"));
    {
        CTestPageDlg page;
        // The hook has to be set before OnInitDialog, which calls it; set afterwards, the day file
        // would not exist at the check below.
        page.writeLogHeader = WriteRunLogHeader;
        ASSERT_TRUE(page.OnInitDialog());
        EXPECT_EQ(testsupport::TempDir::read(dir / "Log file/20240305_VRX.txt"), kFixedHeader);
        EXPECT_EQ(page.RunState().reportRowCounter.load(), 0u);
        for (int i = 0; i < 3; ++i) {
            auto port = PassingPort();
            // The counter is raised before it is used, so the three rows get the numbers 1, 2 and
            // 3.
            port->report.reportNumber = ++page.RunState().reportRowCounter;
            ReportLockGuard lock;
            EXPECT_EQ(RunReportText(page, *port, 1), 1);
            EXPECT_EQ(RunReportCsv(page, *port), 1);
        }
    }
    {
        // The first page is gone by now, so the count of 3 can only come from the file it left
        // behind.
        CTestPageDlg page;
        page.writeLogHeader = WriteRunLogHeader;
        ASSERT_TRUE(page.OnInitDialog());
        EXPECT_EQ(page.RunState().reportRowCounter.load(), 3u);
    }
    const std::vector<std::string> rows =
        Lines(testsupport::TempDir::read(dir / "Log file/20240305_VRX.txt"));
    // One header and three rows: the second page found the file and added no header of its own.
    // The CSV below has the same four lines.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].substr(0, 6), "000003");
    EXPECT_EQ(Lines(testsupport::TempDir::read(dir / "Log file/20240305_VRX.csv")).size(), 4u);
    EXPECT_TRUE(prompter.shown().empty());
    // The clock, the environment variable and the program folder belong to the whole process, and
    // no fixture restores them here, so the tests that follow depend on these lines.
    platform::sysinfo::SetClockForTesting(std::nullopt);
    ::unsetenv("MASTREL_DRIVES");
    platform::fs::SetProgramFolderForTesting("");
}

}  // namespace
