// The run's reports and logs: one row per finished port, written under
// ReportLock with one write at the end of its file.
//
// Each file's text is built by a pure function over the port's report values
// (ReportRow) and the page's values (ReportPageInfo), so that the exact bytes
// can be checked; the writers only choose the file, create it (with its
// folders) when it is missing and append the text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/port_object.h"

class CTestPageDlg;
class VRXTest;

// Each 1 when the row was written, 0 when the file could not be written. A
// failure is traced, counted (ReportWriteFailures) and shown on the page's
// label 2370; the run's result is not changed by it.
int RunReportTab(CTestPageDlg& page, VRXTest& test);
// mode 1 ends the row with the result word, mode 0 with the result code.
int RunReportText(CTestPageDlg& page, VRXTest& test, int mode);
int RunReportCsv(CTestPageDlg& page, VRXTest& test);
int DriveResultLog(CTestPageDlg& page, VRXTest& test);
int BadBlockSummary(CTestPageDlg& page, VRXTest& test);

// Header check of the day file when the page opens it: the row counter
// continues from the largest row number already in the file; a missing file
// is created with the header of the report in force. Run on the
// user-interface thread before any port runs.
void OpenReportHeader(CTestPageDlg& page);
// The same for the customer log (header marker "ID", skip word
// "BadBlockNumber").
void OpenCustomerLogHeader(CTestPageDlg& page);
// The page's log-header hook (CTestPageDlg::writeLogHeader): the customer
// header when the customer log is the report written, else the common one.
void WriteRunLogHeader(CTestPageDlg& page);
// Appends the customer log's closing summary to the day file (never creates
// it). 1 when appended. Called when the page is destroyed with RerevuvLog.
int ExitSummary(CTestPageDlg& page);
// The "Log File is Modified" label. Safe from any thread.
void ShowLogModifiedWarning(CTestPageDlg& page);
// The same label telling that a report could not be written. Safe from any
// thread.
void ShowLogWriteFailure(CTestPageDlg& page);

// Report write failures since the program started (or the last reset), and
// the last file that failed with its reason, for the exit code and the
// operator.
uint32_t ReportWriteFailures();
std::string LastReportWriteFailure();
void ResetReportWriteFailures();

// The time the tool started ("VEDido Start Time", the exit summary's
// manufacture date). Set once at start-up; without that, the time of the
// first ask, which the page's header check makes as it opens its day file.
void SetToolStartTime(const std::tm& start);
std::tm ToolStartTime();

// --- The texts --------------------------------------------------------------------

// What a row shows of a finished port.
struct ReportRow {
    uint32_t number = 0;
    uint32_t port = 0;
    PortTime start{};
    PortTime end{};
    std::string serial;
    std::string wwn;
    std::string ppid;
    std::string psid;
    std::string msid;
    uint32_t badBlocks = 0;
    uint32_t capacity = 0;
    uint8_t flashId[6] = {};
    uint32_t flashIdCount = 0;  // printed after the flash ID in the customer log
    std::string badBlockList;
    // Stage indexes: 0 not run, 1 pass, 2 fail.
    uint32_t stages[7] = {};
    uint32_t writePpid = 0;
    uint32_t result = 0;
    uint32_t stepCode = 0;
    uint32_t errorCode = 0;
    uint32_t errorDetail = 0;  // replaces the error code when it is 4
    uint32_t errorSub = 0;     // follows error code 53
    std::string mismatch;      // follows error code 112
};
ReportRow ReportRowFrom(const VRXTest& test);

// The page's values in the customer files.
struct ReportPageInfo {
    std::string macText;
    std::string toolVersion;
    std::string firmwareVersion;
    std::string modelName;
    int32_t pretestType = 0;
};
ReportPageInfo ReportPageInfoFrom(const CTestPageDlg& page);
// The configuration's part: [TEST] MODELSTRING, PRETEST_OPTION and the
// firmware version (FIRMWAREVERSION, else the reference image's of the
// ISP_TYPE kind), cut at its first blank and to 8 characters.
ReportPageInfo LoadReportPageInfo(const char* configFile);

// "----", "Pass", "Fail"; the per-serial-number file's "----", "PASS", "FAIL".
const char* StepWord(uint32_t index);
const char* SerialFileWord(uint32_t index);

std::string FixedWidthHeader();
// With both flags the header names PPID, PSID and MSID, as the row carries them.
std::string TabHeader(bool showPpid, bool showPsidMsid);
std::string CsvHeader();
std::string CustomerHeader();

std::string TabRow(const ReportRow& row, bool showPpid, bool showPsidMsid);
std::string TextRow(const ReportRow& row, int mode);
std::string CsvRow(const ReportRow& row);
std::string BadBlockRow(const ReportRow& row);
std::string DriveResultText(const ReportRow& row, const ReportPageInfo& info,
                            const std::tm& runStart);
std::string ExitSummaryText(const ReportPageInfo& info, const std::tm& toolStart,
                            const std::tm& now, uint32_t total, uint32_t passed, uint32_t failed);

// The per-serial-number file under the program folder:
// "\Log file\Log file\<serial>_YYYYMMDD.txt", the serial made safe for a name.
std::string DriveResultPath(const std::string& programFolder, const std::string& serial,
                            const std::tm& runStart);
// A text usable as (part of) one file name: separators, drive colons,
// wildcards and control characters become '_'.
std::string SafeFileNamePart(std::string_view text);

// The largest row number of a day file's text: the lines after the first one
// that contains headerMarker, except those that contain skipWord, each give
// the number in their first 6 characters. 0 when there is no header line.
uint32_t LargestRowNumber(std::string_view text, std::string_view headerMarker,
                          std::string_view skipWord);
