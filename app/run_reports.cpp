// The run's reports and logs.
#include "app/run_reports.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "app/mass_production_dlg.h"
#include "app/page_notices.h"
#include "app/run_logs.h"
#include "app/test_page_dlg.h"
#include "app/test_page_settings.h"
#include "controls/color_label.h"
#include "devio/shared_helpers.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/key_fields.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/ui_thread.h"

namespace {

// PaddedSerial fills a serial to this width but never cuts a longer one: 12 characters become 12 +
// 2 + 8 = 22, while 25 become 27 and push the columns after them to the right.
constexpr size_t kSerialWidth = 20;
constexpr uint32_t kResultPass = 1;
// The error codes here are compared as decimal numbers but printed in hexadecimal by Hex2, so
// error 53 shows in a report as 35 and error 112 as 70.
constexpr uint32_t kErrorPretestDetail = 4;
constexpr uint32_t kErrorCidSub = 53;
constexpr uint32_t kErrorMismatchText = 112;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Measures first, then writes. The first pass uses up its va_list, so it works on a copy and the
// second pass gets the untouched one. The size + 1 lets vsnprintf put its terminator on the
// string's own closing null. Empty output or a formatting error (a negative size) gives an empty
// string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string out;
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}

// Takes the array by reference so that N is its real size: a field filled to its last character
// has no terminator, and the bounded length keeps the read inside it.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// A time of the packed report record, copied out byte by byte: its fields
// are not aligned for a reference.
PortTime TimeAt(const PortReportRecord& record, size_t offset) {
    PortTime time;
    std::memcpy(&time, reinterpret_cast<const char*>(&record) + offset, sizeof time);
    return time;
}

// The report counters are unsigned but their columns use "%d". A value above 2147483647 prints as
// a negative number, 0xFFFFFFFF as -1.
int AsInt(uint32_t value) {
    return static_cast<int>(value);
}

std::string Date(const PortTime& t, const char* separator) {
    return Format("%04d%s%02d%s%02d", t.wYear, separator, t.wMonth, separator, t.wDay);
}

std::string Clock(const PortTime& t) {
    return Format("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

// The serial and its blanks up to 20 characters, after the two separator blanks.
std::string PaddedSerial(const std::string& serial) {
    std::string out = serial + "  ";
    if (serial.size() < kSerialWidth) out.append(kSerialWidth - serial.size(), ' ');
    return out;
}

// --- Write failures and the tool's start ---------------------------------------------

std::atomic<uint32_t> g_WriteFailures{0};
// Guards the failure text alone. The counter beside it is atomic and is raised before the text is
// stored, so another thread can briefly see the new count with the previous text.
std::mutex g_FailureMutex;
std::string g_LastFailure;

// Guards the start time, which stays empty until SetToolStartTime stores one or the first
// ToolStartTime call takes the clock.
std::mutex g_StartMutex;
std::optional<std::tm> g_ToolStart;

// Accepts both kinds of slash: "a\b\c.txt" gives "a\b". A bare file name gives an empty string,
// which MakeParentFolders takes as nothing to create.
std::string ParentFolder(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A fresh program folder has no "\Log file" yet, and a folder may be removed
// while the tool runs: a report makes its folders before it gives up.
void MakeParentFolders(const std::string& path) {
    // A failure here is only traced. The callers go on to open or write the file, and it is that
    // step's failure that gets counted and shown.
    const std::string folder = ParentFolder(path);
    if (!folder.empty() && !platform::fs::CreateDirectories(folder)) {
        TraceLog("[RunReports]: can't create %s, error %u", folder.c_str(),
                 platform::GetLastError());
    }
}

// Common end of a failed write: trace, count, remember, show. It returns 0 so that a writer can
// return its result directly. A null page leaves out the label notice, as ExitSummary needs.
int WriteFailed(CTestPageDlg* page, const char* who, const std::string& path) {
    // Read before anything else, because the tracing and the calls after it may replace the
    // thread's last error.
    const uint32_t error = platform::GetLastError();
    TraceLog("[%s]: can't write %s, error %u", who, path.c_str(), error);
    g_WriteFailures.fetch_add(1);
    {
        // The text must be stored before the notice, which reads it back for its tooltip. The lock
        // must also end before that: LastReportWriteFailure takes the same mutex, which is not
        // recursive, so holding it here would deadlock on the UI thread.
        std::lock_guard lock(g_FailureMutex);
        g_LastFailure = path + " (error " + std::to_string(error) + ")";
    }
    if (page != nullptr) ShowLogWriteFailure(*page);
    return 0;
}

// Takes over the file: it is closed on success and on failure, so callers must not touch the
// handle afterwards. Success needs the seek, the full write, the flush and the close all to work.
bool WriteAllAtEnd(FILE* file, const std::string& text) {
    bool ok = std::fseek(file, 0, SEEK_END) == 0 &&
              std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
              std::fflush(file) == 0;
    // The close stands first in the condition. With ok in front, an earlier failure would skip
    // fclose and leave the file open.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// kYes marks the page's day file, whose successful write sets logOpen. The CSV file passes kNo,
// since logOpen says nothing about it.
enum class DayFile { kNo, kYes };
enum class Warn { kNo, kWhenVanished };

// Appends row to path, creating the file with header when it is missing. A
// day file that the page had open and that has gone since is created again
// with the warning; a new day's file is simply started.
int AppendRow(CTestPageDlg& page, const char* who, const std::string& path,
              const std::string& header, const std::string& row, bool textMode, DayFile dayFile,
              Warn warn) {
    if (path.empty()) return WriteFailed(&page, who, "(no log file name)");
    // The "r+" modes open an existing file without emptying it and fail when there is none. That
    // failure is what leads to the header; an append mode would create the file silently and the
    // rows would start without one.
    FILE* file = platform::fs::OpenFile(path, textMode ? "r+" : "rb+");
    std::string text = row;
    bool created = false;
    if (file == nullptr) {
        // A file that is there but cannot be opened is never replaced: its
        // rows would be lost.
        if (platform::fs::Exists(path)) return WriteFailed(&page, who, path);
        MakeParentFolders(path);
        // The "w+" modes empty a file that exists, so this is reached only after the check above
        // found none.
        file = platform::fs::OpenFile(path, textMode ? "w+" : "wb+");
        if (file == nullptr) return WriteFailed(&page, who, path);
        created = true;
        text = header + row;
    }
    if (!WriteAllAtEnd(file, text)) return WriteFailed(&page, who, path);
    RunLogState& logs = page.Logs();
    // Tests logOpen before the next line sets it. In the other order the first file of a day would
    // already count as vanished and bring up the warning.
    if (created && warn == Warn::kWhenVanished && logs.logOpen) ShowLogModifiedWarning(page);
    if (dayFile == DayFile::kYes) logs.logOpen = 1;
    return 1;
}

void ApplyWarningStyle(CTestPageDlg& page, const char* text, const QString& tip) {
    auto* label = page.control<controls::CColorLabel>(tp::IDC_LOG_MODIFIED);
    if (label == nullptr) return;
    ShowLabelNotice(*label, text, 10);
    label->setToolTip(tip);
    label->show();
}

// Writers may run on port threads, but the label belongs to the UI thread. A posted fn can run
// after the caller has returned, so it must own what it uses and not refer to the caller's locals;
// the page itself has to be still there.
void OnUiThread(CTestPageDlg& page, std::function<void()> fn) {
    if (ui::IsUiThread()) {
        fn();
    } else {
        ui::post(&page, std::move(fn));
    }
}

std::string DayFilePath(CTestPageDlg& page) {
    const RunLogState& logs = page.Logs();
    return std::string(logs.runLogPath, strnlen(logs.runLogPath, sizeof logs.runLogPath));
}

// Numbers continue from the file's rows; a missing file starts with header.
void CheckDayFileHeader(CTestPageDlg& page, const char* who, std::string_view marker,
                        std::string_view skipWord, const std::string& header) {
    // The page opens its day file as the tool starts: the start time is
    // taken by then at the latest.
    ToolStartTime();
    // Reset before any exit, so a new file, an unreadable one and a missing path all leave the
    // numbering at 0 and not at the previous file's last number.
    page.RunState().reportRowCounter = 0;
    RunLogState& logs = page.Logs();
    const std::string path = DayFilePath(page);
    if (path.empty()) {
        WriteFailed(&page, who, "(no log file name)");
        return;
    }
    std::string text;
    // A readable file is left as it is, with no second header. Its largest row number becomes the
    // counter: rows up to 000042 set it to 42.
    if (platform::fs::ReadFile(path, text)) {
        page.RunState().reportRowCounter = LargestRowNumber(text, marker, skipWord);
        logs.logOpen = 1;
        return;
    }
    // The file is there but can't be read. Going on to the "wb" open below would empty it and lose
    // its rows.
    if (platform::fs::Exists(path)) {
        WriteFailed(&page, who, path);
        return;
    }
    MakeParentFolders(path);
    FILE* file = platform::fs::OpenFile(path, "wb");
    if (file == nullptr || !WriteAllAtEnd(file, header)) {
        WriteFailed(&page, who, path);
        return;
    }
    logs.logOpen = 1;
}

std::string ProgramFolderOf(const CTestPageDlg& page) {
    const char* folder = page.Paths().programFolder;
    return folder[0] != '\0' ? std::string(folder) : platform::fs::ProgramFolder();
}

// Two digits are the minimum, not the limit: 0x0B gives "0B", 0x1A2 gives "1A2".
std::string Hex2(uint32_t value) {
    return Format("%.2X", value);
}

// The step code and the reason behind it: the error detail code stands in for
// error 4; error 53 may carry its sub-code (withSub).
std::string StepAndError(const ReportRow& row, const char* separator, bool withSub) {
    // For step 0x12, error 4 and detail 0x0B with the separator "/", the result is "12/0B"; the 4
    // itself does not appear.
    if (row.errorCode == kErrorPretestDetail) {
        return Hex2(row.stepCode) + separator + Hex2(row.errorDetail);
    }
    std::string code = Hex2(row.stepCode) + separator + Hex2(row.errorCode);
    if (withSub && row.errorCode == kErrorCidSub) {
        // The dash follows the separator's style. Step 0x12, error 53 and sub-code 7 give
        // "12/35-07" with "/", and "123507" with an empty separator.
        code += (*separator ? "-" : "") + Hex2(row.errorSub);
    }
    return code;
}

}  // namespace

// --- Texts -------------------------------------------------------------------------

namespace {

// Index 0 not run, 1 pass, 2 fail; anything else reads as not run.
const char* ResultWord(uint32_t index, bool upperCase) {
    static constexpr const char* kWords[2][3] = {{"----", "Pass", "Fail"},
                                                 {"----", "PASS", "FAIL"}};
    return kWords[upperCase ? 1 : 0][index <= 2 ? index : 0];
}

}  // namespace

const char* StepWord(uint32_t index) {
    return ResultWord(index, false);
}

const char* SerialFileWord(uint32_t index) {
    return ResultWord(index, true);
}

// Copies a port's results into plain fields, so the row builders need neither the packed record
// nor the port. Identity, times and stages come from the record, while capacity, flash ID and the
// error codes come from the test itself. Several names change on the way: badBlocks is
// parameterWord, mismatch is dieText.
ReportRow ReportRowFrom(const VRXTest& test) {
    const PortReportRecord& r = test.report;
    ReportRow row;
    row.number = r.reportNumber;
    row.port = r.port;
    row.start = TimeAt(r, offsetof(PortReportRecord, startTime));
    row.end = TimeAt(r, offsetof(PortReportRecord, endTime));
    row.serial = FieldText(r.serialNumber);
    row.wwn = FieldText(r.wwn);
    row.ppid = FieldText(r.ppid);
    row.psid = FieldText(r.psid);
    row.msid = FieldText(r.msid);
    row.badBlocks = r.parameterWord;
    row.capacity = test.capacity;
    std::memcpy(row.flashId, test.selectedFlashId, sizeof row.flashId);
    row.flashIdCount = r.differingDies;
    row.badBlockList = FieldText(r.badSuperBlocks);
    // The order is that of the columns: 0 to 3 are pretest, its check, the ISP download and its
    // check; 4 to 6 are copy compare, clear CC and the QC check. TabRow relies on this to put the
    // PPID word between 3 and 4.
    for (int i = 0; i < 7; ++i) row.stages[i] = r.stage[i];
    row.writePpid = r.ppidState;
    row.result = r.result;
    row.stepCode = test.stepCode;
    row.errorCode = test.errorCode;
    row.errorDetail = test.pretestResultCode;
    row.errorSub = static_cast<uint32_t>(test.commandStatusValue);
    row.mismatch = FieldText(r.dieText);
    return row;
}

ReportPageInfo LoadReportPageInfo(const char* configFile) {
    ReportPageInfo info;
    using keys::Cfg;
    const keys::ConfigReading config(configFile);
    info.modelName = config.Text(Cfg::TEST_MODELSTRING);
    info.pretestType = config.Int(Cfg::TEST_PRETEST_OPTION);
    std::string firmware = config.Text(Cfg::TEST_FIRMWAREVERSION);
    // The configured version wins, and the ISP image is asked only when there is none. If that
    // fails too, the version stays empty and the reports show a blank value.
    if (firmware.empty()) {
        // A version of eight characters fills this buffer with no terminator, hence the length
        // limit in the assign below.
        char image[8] = {};
        const int kind = config.Int(Cfg::TEST_ISP_TYPE);
        if (ReadIspVersionFromImage(kind, image)) firmware.assign(image, strnlen(image, 8));
    }
    // Cut at the first blank, then to eight characters: "AB12CD34EF x" becomes "AB12CD34EF" and
    // then "AB12CD34".
    const size_t blank = firmware.find(' ');
    if (blank != std::string::npos) firmware.resize(blank);
    if (firmware.size() > 8) firmware.resize(8);
    info.firmwareVersion = firmware;
    return info;
}

ReportPageInfo ReportPageInfoFrom(const CTestPageDlg& page) {
    // The configuration file is read again on each call, so a result file shows its values as they
    // are when that drive is written. The MAC text and tool version come from the running tool.
    ReportPageInfo info = LoadReportPageInfo(page.ConfigPath().c_str());
    const RunLogState& logs = page.Logs();
    info.macText.assign(logs.macText, strnlen(logs.macText, sizeof logs.macText));
    info.toolVersion.assign(g_VersionCode, strnlen(g_VersionCode, sizeof g_VersionCode));
    return info;
}

// OpenReportHeader finds this line by "Pretest" and skips repeats of it by "Result". Rewording
// either column would break the numbering of an existing day file, and the blanks have to suit
// those TextRow writes.
std::string FixedWidthHeader() {
    return "  No.    Port.        StartTime              EndTime         SerialNumber           "
           "Bad Blocks     Pretest   CheckPretest   DL_ISP   CheckISP   CopyCompare   ClearCC   "
           "QcCheck   Result  \r\n";
}

std::string TabHeader(bool showPpid, bool showPsidMsid) {
    std::string header =
        "  No. \t Port.\t      StartTime    \t       EndTime     \tWorkOrder\tPartNumber\t"
        "WeekCode\tSerialNumber\t";
    if (showPpid) {
        header += "   PPID\t    WWN       \t";
        // The row carries PSID and MSID whenever they are shown; so does the
        // header, or every later column would sit under the wrong name.
        if (showPsidMsid) header += "PSID      \t     MSID    \t";
        header += "Pretest\t CheckPretest\t DL_ISP\t CheckISP\t WritePPID\t";
    } else if (showPsidMsid) {
        header +=
            "      WWN       \tPSID      \t     MSID    \tPretest\t CheckPretest\t DL_ISP\t "
            "CheckISP\t WritePPID\t";
    } else {
        header += "      WWN       \tPretest\t CheckPretest\t DL_ISP\t CheckISP\t";
    }
    return header + " CopyCompare\t ClearCC\t QcCheck\t Result\t\r\n";
}

std::string CsvHeader() {
    return "PortID,StartTime,EndTime,SerialNumber,Bad Blocks,Pretest,CheckPretest,DL_ISP,"
           "CheckISP,CopyCompare,ClearCC,QcCheck,Result\n";
}

// The words "ID" and "BadBlockNumber" are also the search texts of OpenCustomerLogHeader, so they
// must change together.
std::string CustomerHeader() {
    return "ID\t\t        BadBlock\tCapacity\t SN\t\tTime\t\t\tBadBlockNumber\r\n";
}

std::string TabRow(const ReportRow& row, bool showPpid, bool showPsidMsid) {
    std::string s = Format("%06d\t%06d\t", AsInt(row.number), AsInt(row.port));
    s += Date(row.start, "/") + " " + Clock(row.start) + "\t";
    s += Date(row.end, "/") + " " + Clock(row.end) + "\t";
    // Three empty columns, for WorkOrder, PartNumber and WeekCode. Without these tabs the serial
    // would land under WorkOrder.
    s += "\t\t\t";
    s += row.serial + "\t";
    if (showPpid) s += row.ppid + "\t";
    s += row.wwn + "\t";
    if (showPsidMsid) s += row.psid + "\t" + row.msid + "\t";
    for (int i = 0; i < 4; ++i) s += std::string(StepWord(row.stages[i])) + "\t";
    if (showPpid) s += std::string(StepWord(row.writePpid)) + "\t";
    for (int i = 4; i < 7; ++i) s += std::string(StepWord(row.stages[i])) + "\t";
    // Any result but 1, not run included, gets the step and error code in place of the word. Step
    // 0x12 with error 53 gives "1235": the sub-code is left out here.
    if (row.result == kResultPass) return s + "Pass\t\r\n";
    return s + StepAndError(row, "", false) + "\t\r\n";
}

std::string TextRow(const ReportRow& row, int mode) {
    std::string s = Format("%06d  %06d  ", AsInt(row.number), AsInt(row.port));
    s += Date(row.start, "/") + " " + Clock(row.start) + "   ";
    s += Date(row.end, "/") + " " + Clock(row.end) + "   ";
    s += PaddedSerial(row.serial);
    s += Format("    %05d       ", AsInt(row.badBlocks));
    // Blanks before and after each stage word.
    static constexpr int kStageBlanks[7][2] = {{3, 3}, {4, 7}, {2, 3}, {2, 5},
                                               {4, 7}, {2, 3}, {3, 3}};
    // The stage words are all four characters long, so the blanks alone set the widths: the first
    // column is 3 + 4 + 3 = 10 characters. A longer word would shift the columns after it.
    for (int i = 0; i < 7; ++i) {
        s += std::string(kStageBlanks[i][0], ' ') + StepWord(row.stages[i]) +
             std::string(kStageBlanks[i][1], ' ');
    }
    // Mode 1 shows just the result word, so a failed row reads "Fail" with no code. In other modes
    // a failure shows its codes, such as "12/70<...>" with the mismatch text for error 112.
    if (mode == 1) return s + "  " + StepWord(row.result) + "  \r\n";
    if (row.result == kResultPass) return s + "  Pass\r\n";
    std::string code = StepAndError(row, "/", true);
    if (row.errorCode == kErrorMismatchText) code += "<" + row.mismatch + ">";
    return s + "  " + code + "\r\n";
}

std::string CsvRow(const ReportRow& row) {
    std::string s = Format("%d,", AsInt(row.port));
    s += Date(row.start, "/") + "-" + Clock(row.start) + ",";
    s += Date(row.end, "/") + "-" + Clock(row.end) + ",";
    s += row.serial + ",";
    s += Format("%d,", AsInt(row.badBlocks));
    for (uint32_t stage : row.stages) s += std::string(StepWord(stage)) + ",";
    return s + StepWord(row.result) + "\n";
}

std::string BadBlockRow(const ReportRow& row) {
    // The six ID bytes are followed by a fixed "0000" and the die count: bytes 01 to 06 with 4
    // dies give "0102030405060000*4". The bad-block list varies in length and therefore ends the
    // row.
    const uint8_t* id = row.flashId;
    // Unsigned: a capacity of 2^31 sectors or more is still a capacity.
    std::string s = Format("%.2X%.2X%.2X%.2X%.2X%.2X0000*%u  ", id[0], id[1], id[2], id[3], id[4],
                           id[5], row.flashIdCount);
    s += Format("    %05d       ", AsInt(row.badBlocks));
    s += Format("%u        ", row.capacity);
    s += PaddedSerial(row.serial);
    s += Date(row.end, "-") + " " + Clock(row.end) + "    ";
    return s + row.badBlockList + "\r\n";
}

std::string DriveResultText(const ReportRow& row, const ReportPageInfo& info,
                            const std::tm& runStart) {
    std::string s = "SN:                " + row.serial + "\r\n";
    s += std::string("Result:            ") + SerialFileWord(row.result) + "\r\n";
    // A pass writes "00#" whatever codes are left in the row. A failure joins its codes with no
    // separator but with the sub-code, as in "123507#".
    if (row.result == kResultPass) {
        s += "Error Code:        00#\r\n";
    } else {
        s += "Error Code:        " + StepAndError(row, "", true) + "#\r\n";
    }
    s += "Mac Addr:          " + info.macText + "\r\n\r\n\r\n";
    s += "Mac Addr:          " + info.macText + "\r\n";
    s += "VEDido Version:    " + info.toolVersion + "\r\n";
    s += "Firmware Version:  " + info.firmwareVersion + "\r\n";
    s += "Model Name:        " + info.modelName + "\r\n";
    s += Format("Manufacture Date:  %04d/%02d/%02d\r\n", runStart.tm_year + 1900,
                runStart.tm_mon + 1, runStart.tm_mday);
    s += Format("Pretest Type:      pretest%d\r\n", info.pretestType);
    const uint8_t* id = row.flashId;
    s += Format("Flash ID:          %.2X%.2X%.2X%.2X%.2X%.2X\r\n", id[0], id[1], id[2], id[3],
                id[4], id[5]);
    s += Format("Capacity:          %u\r\n", row.capacity);
    s += Format("BadBlock:          %d\r\n", AsInt(row.badBlocks));
    return s + "BadBlock Addr:     " + row.badBlockList + "\r\n";
}

// The three leading line breaks set this block apart from the rows above it in the day file. Its
// lines begin with letters, so LargestRowNumber reads them as 0 when the tool starts again and the
// numbering is not disturbed.
std::string ExitSummaryText(const ReportPageInfo& info, const std::tm& toolStart,
                            const std::tm& now, uint32_t total, uint32_t passed, uint32_t failed) {
    auto stamp = [](const std::tm& t) {
        return Format("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
    };
    std::string s = "\r\n\r\n\r\nMac Addr:               " + info.macText + "\r\n";
    s += "VEDido Version:         " + info.toolVersion + "\r\n";
    s += "Firmware Version:       " + info.firmwareVersion + "\r\n";
    s += "Model Name:             " + info.modelName + "\r\n";
    s += Format("Manufacture Date:       %04d/%02d/%02d\r\n", toolStart.tm_year + 1900,
                toolStart.tm_mon + 1, toolStart.tm_mday);
    s += Format("Pretest Type:           pretest%d\r\n", info.pretestType);
    s += "VEDido Start Time:      " + stamp(toolStart) + "\r\n";
    s += "VEDido Exit Time:       " + stamp(now) + "\r\n";
    s += Format("Total Products:         %d\r\n", AsInt(total));
    s += Format("Non-Defective Products: %d\r\n", AsInt(passed));
    s += Format("Defective Products:     %d\r\n", AsInt(failed));
    return s;
}

std::string SafeFileNamePart(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative, pass
        // the test for control characters and turn non-ASCII text into underscores. "A/B:1"
        // becomes "A_B_1".
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) c = '_';
    }
    return out;
}

std::string DriveResultPath(const std::string& programFolder, const std::string& serial,
                            const std::tm& runStart) {
    // The date is that of the run's start, so a run that passes midnight keeps one date for its
    // drives. The same serial in another run started that day gives the same path and replaces the
    // file.
    return programFolder + "\\Log file\\Log file\\" + SafeFileNamePart(serial) +
           Format("_%04d%02d%02d.txt", runStart.tm_year + 1900, runStart.tm_mon + 1,
                  runStart.tm_mday);
}

// Scans line by line and keeps the maximum, not the last number, so the rows need not be in order.
// Text with no header line gives 0.
uint32_t LargestRowNumber(std::string_view text, std::string_view headerMarker,
                          std::string_view skipWord) {
    bool header = false;
    uint32_t largest = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a line break still counts: it ends at the text's end, and the
        // position after it stops the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Lines up to and including the first one with the marker are passed over, so numbers
        // ahead of the header can't count as rows.
        if (!header) {
            header = line.find(headerMarker) != std::string_view::npos;
            continue;
        }
        // Drops header lines that appear again further down the file.
        if (line.find(skipWord) != std::string_view::npos) continue;
        // The number in the first 6 characters, read as atoi reads it.
        std::string_view head = line.substr(0, 6);
        size_t i = 0;
        while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
        if (i < head.size() && head[i] == '+') ++i;
        // A line with no leading digit leaves this at 0 and can't raise the maximum. Six
        // characters hold at most 999999, so the sum can't overflow. "000042  000003" gives 42;
        // the port number lies beyond the cut.
        uint32_t number = 0;
        while (i < head.size() && std::isdigit(static_cast<unsigned char>(head[i]))) {
            number = number * 10 + static_cast<uint32_t>(head[i] - '0');
            ++i;
        }
        largest = std::max(largest, number);
    }
    return largest;
}

// --- Writers ------------------------------------------------------------------------

int RunReportTab(CTestPageDlg& page, VRXTest& test) {
    // Both choices are read once and passed to the header and the row alike, so a setting changed
    // meanwhile can't make the two disagree within one write.
    const bool ppid = SettingFlags.ShowPPID != 0;
    const bool psid = IsBarcodePsidMsidShown();
    return AppendRow(page, "RunReportTab", DayFilePath(page), TabHeader(ppid, psid),
                     TabRow(ReportRowFrom(test), ppid, psid), false, DayFile::kYes,
                     Warn::kWhenVanished);
}

int RunReportText(CTestPageDlg& page, VRXTest& test, int mode) {
    return AppendRow(page, "RunReportText", DayFilePath(page), FixedWidthHeader(),
                     TextRow(ReportRowFrom(test), mode), false, DayFile::kYes, Warn::kWhenVanished);
}

int RunReportCsv(CTestPageDlg& page, VRXTest& test) {
    const RunLogState& logs = page.Logs();
    const std::string path(logs.csvLogPath, strnlen(logs.csvLogPath, sizeof logs.csvLogPath));
    // Text mode: each "\n" is stored as CR LF.
    return AppendRow(page, "RunReportCsv", path, CsvHeader(), CsvRow(ReportRowFrom(test)), true,
                     DayFile::kNo, Warn::kNo);
}

int DriveResultLog(CTestPageDlg& page, VRXTest& test) {
    const ReportRow row = ReportRowFrom(test);
    // Read once for both the file name and the manufacture date inside, so the two agree.
    const std::tm runStart = GetRunStartDate();
    const std::string path = DriveResultPath(ProgramFolderOf(page), row.serial, runStart);
    MakeParentFolders(path);
    // Replaces an older file of the same name whole, never half.
    if (!platform::fs::WriteFileAtomic(path,
                                       DriveResultText(row, ReportPageInfoFrom(page), runStart))) {
        return WriteFailed(&page, "DriveResultLog", path);
    }
    return 1;
}

int BadBlockSummary(CTestPageDlg& page, VRXTest& test) {
    return AppendRow(page, "BadBlockSummary", DayFilePath(page), CustomerHeader(),
                     BadBlockRow(ReportRowFrom(test)), false, DayFile::kYes, Warn::kNo);
}

void OpenReportHeader(CTestPageDlg& page) {
    std::string header;
    // Has to pick the layout of the rows that will follow: tabs with ENADATA or ENABLEBARCODEWWN,
    // fixed widths otherwise. An existing file keeps the header it has.
    if (!SettingFlags.ENADATA && !SettingFlags.ENABLEBARCODEWWN) {
        header = FixedWidthHeader();
    } else {
        header = TabHeader(SettingFlags.ShowPPID != 0, IsBarcodePsidMsidShown());
    }
    CheckDayFileHeader(page, "OpenReportHeader", "Pretest", "Result", header);
}

void OpenCustomerLogHeader(CTestPageDlg& page) {
    CheckDayFileHeader(page, "OpenCustomerLogHeader", "ID", "BadBlockNumber", CustomerHeader());
}

void WriteRunLogHeader(CTestPageDlg& page) {
    // The header of the rows that will follow: the customer rows are written
    // only when no other report comes first.
    const bool customer = SettingFlags.RerevuvLog && !SettingFlags.ENADATA &&
                          !SettingFlags.ENABLEBARCODEWWN && !SettingFlags.ENABLE_MP_LOG;
    if (customer) {
        OpenCustomerLogHeader(page);
    } else {
        OpenReportHeader(page);
    }
}

int ExitSummary(CTestPageDlg& page) {
    const std::string path = DayFilePath(page);
    // Opens without creating: a summary alone is not worth a new day file. A missing file is
    // traced and gives 0, but is not counted as a write failure.
    FILE* file = path.empty() ? nullptr : platform::fs::OpenFile(path, "rb+");
    if (file == nullptr) {
        TraceLog("[ExitSummary]: no day file %s, error %u", path.c_str(), platform::GetLastError());
        return 0;
    }
    const std::string text =
        ExitSummaryText(ReportPageInfoFrom(page), ToolStartTime(), platform::sysinfo::LocalTime(),
                        g_TotalCount.load(), g_PassCount.load(), g_FailCount.load());
    if (!WriteAllAtEnd(file, text)) return WriteFailed(nullptr, "ExitSummary", path);
    return 1;
}

void ShowLogModifiedWarning(CTestPageDlg& page) {
    OnUiThread(page, [&page] { ApplyWarningStyle(page, "Log File is Modified", QString()); });
}

void ShowLogWriteFailure(CTestPageDlg& page) {
    // The text is fetched before any posting and captured by value, so the tooltip keeps the
    // failure known at this call even if the UI thread gets to it later.
    const QString tip = QString::fromStdString(LastReportWriteFailure());
    OnUiThread(page, [&page, tip] { ApplyWarningStyle(page, "Log File Write Fail", tip); });
}

uint32_t ReportWriteFailures() {
    return g_WriteFailures.load();
}

std::string LastReportWriteFailure() {
    std::lock_guard lock(g_FailureMutex);
    return g_LastFailure;
}

void ResetReportWriteFailures() {
    g_WriteFailures = 0;
    std::lock_guard lock(g_FailureMutex);
    g_LastFailure.clear();
}

// Replaces a time already taken, including one that ToolStartTime filled in by itself.
void SetToolStartTime(const std::tm& start) {
    std::lock_guard lock(g_StartMutex);
    g_ToolStart = start;
}

std::tm ToolStartTime() {
    std::lock_guard lock(g_StartMutex);
    // The first call without a stored time fixes it, and later calls return that same value.
    // CheckDayFileHeader calls this early for that reason: left to the exit summary, the start
    // would equal the exit time.
    if (!g_ToolStart) g_ToolStart = platform::sysinfo::LocalTime();
    return *g_ToolStart;
}
