/*
 * Turns the code a port's run ended with into the text the operator sees, shows it, and writes the
 * run's logs and counters. PortResultText7081 does the choosing: two codes are built in place,
 * others are looked up in kCodeTexts, and a code without an entry, 0 included, falls to
 * FinishedRunText, which goes by the job's mode flags. The text draws on detail fields of the job,
 * so those must still hold the run's values when it is built. The log writers stand apart from
 * this path and report their own failures through LogWriteFailed.
 */
#include "legacy_engine/legacy_results.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devio/diagnostics.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/legacy_state.h"
#include "ui/prompter.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// One code's text from the table below, whose entries each take the code
// once.
std::string FormatCode(const char* tableText, uint32_t code) {
    char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is not a literal here, so the compiler's warning is switched off and the table
    // has to be right: at most one conversion an entry, fit for an unsigned int. Entry 56 has
    // none, and the spare argument is then ignored. The code prints in hex, so 115 shows as 73.
    std::snprintf(buffer, sizeof buffer, tableText, code);
#pragma GCC diagnostic pop
    return buffer;
}

// A text field that may fill its array without a terminator.
template <size_t N>
std::string FieldText(const char (&field)[N], size_t most = N) {
    return std::string(field, strnlen(field, most < N ? most : N));
}

// What follows a code's own text.
enum class Suffix {
    kNone,
    kPretestText,
    kBadCells,
    kShim,
    kRdt,
    kUpdateIspSn,
    kDumpIsp,
    kUpdateIsp,
    kKeepIdTable,
    kQc,
    kSettings
};

// One text serves the codes from first to last, both included. The ranges do not overlap, so the
// order of entries does not affect the lookup.
struct CodeText {
    uint32_t first;
    uint32_t last;
    const char* text;
    Suffix suffix = Suffix::kNone;
};

// Codes 162 and 211 are built in place; every other code with a text is here.
constexpr CodeText kCodeTexts[] = {
    {1, 1, "Device Initial Fail(%.2X)"},
    {2, 2, "Read FlashID Fail(%.2X)"},
    {3, 3, "Compare Flash Fail(%.2X)"},
    {4, 4, "Flash Connect Fail(%.2X)"},
    {5, 5, "Flash Management Fail(%.2X)"},
    {6, 6, "SWAP ISP Fail(%.2X)"},
    {7, 7, "Settings Refused(%.2X)", Suffix::kSettings},
    {9, 9, "Read ID Table Fail(%.2X)"},
    {10, 10, "Read Parameter Info Fail(%.2X)"},
    {13, 13, "Firmware version mismatch(%.2X)"},
    {16, 17, "Prescan Fail(%.2X)"},
    {18, 18, "Check Prescan Fail(%.2X)"},
    {19, 19, "Update Tester Fail(%.2X)"},
    {20, 20, "Update Tester SD Fail(%.2X)"},
    {21, 21, "Clear S.M.A.R.T. and UnFormat Fail(%.2X)"},
    {23, 23, "Erase System Block Fail(%.2X)"},
    {24, 24, "Not ISP mode(%.2X)"},
    {25, 25, "Force ROM Code Fail(%.2X)"},
    {48, 48, "PreTest Fail(%.2X)"},
    {49, 49, "Chk PreTest Fail(%.2X)", Suffix::kPretestText},
    {50, 52, "Check PreTest Fail(%.2X)"},
    {53, 53, "Download SATA Link ISP  Fail(%.2X)"},
    {54, 54, "Download MPISP  Fail(%.2X)"},
    {55, 55, "DRAMSET  Fail(%.2X)"},
    {56, 56, "Pretest Bad exceeds TH, CH/CE:", Suffix::kBadCells},
    {57, 57, "RestoreBad Fail(%.2X)"},
    {58, 58, "Get Bad Block Table Fail(%.2X)"},
    {59, 59, "Force ROM code Fail(%.2X)"},
    {60, 60, "SPIROM read compare/download Fail(%.2X)"},
    {61, 61, "Download Shim FW Fail(%.2X)", Suffix::kShim},
    {64, 64, "Write CID Fail(%.2X)"},
    {65, 71, "Download ISP Fail(%.2X)"},
    {72, 72, "Update ISP SN Fail(%.2X)", Suffix::kUpdateIspSn},
    {80, 80, "Run ISP Fail(%.2X)"},
    {81, 81, "Reset Fail(%.2X)"},
    {82, 86, "Check ISP Fail(%.2X)"},
    {87, 87, "Read Flash ID Retry Fail(%.2X)"},
    {88, 88, "SCSI CMD TestUnitReady Fail(%.2X)"},
    {96, 96, "Check Size Fail(%.2X)"},
    {112, 112, "Write IDTable Fail(%.2X)"},
    {113, 113, "Check IDTable Fail(%.2X)"},
    {114, 114, "Check S/N Fail(%.2X)"},
    {115, 115, "Check RDT Fail(%.2X)", Suffix::kRdt},
    {116, 116, "SAVE RDT File Fail(%.2X)"},
    {117, 117, "Check LTS Fail(%.2X)"},
    {118, 118, "SAVE LTS File Fail(%.2X)"},
    {119, 119, "SAVE LOG File Fail(%.2X)"},
    {120, 120, "RDT Info not exist(%.2X)"},
    {121, 121, "Modify S/N Fail(%.2X)"},
    {122, 122, "Keep ID Table Fail(%.2X)", Suffix::kKeepIdTable},
    {123, 123, "Dump Original Bad to file Fail(%.2X)"},
    {125, 125, "Write IDTable WWN Fail(%.2X)"},
    {126, 126, "RDT Reuslt is fail(%.2X)"},
    {127, 127, "Dump Total RUN Time Bad Fail(%.2X)"},
    {128, 128, "CopyCompare Fail(%.2X)"},
    {129, 129, "LTS Info no exist(%.2X)"},
    {130, 130, "RDT Config fail(%.2X)"},
    {131, 131, "RDT NEWBad TH1 fail(%.2X)"},
    {132, 132, "RDT NEWBad TH2 fail(%.2X)"},
    {133, 133, "RDT Summation Bad TH1 fail(%.2X)"},
    {134, 134, "RDT Summation Bad TH2 fail(%.2X)"},
    {136, 136, "Read LTS Info fail(%.2X)"},
    {137, 137, "Check RDT Fail Count fail(%.2X)"},
    {144, 144, "Timeout Fail(%.2X)"},
    {145, 145, "P21 not Pull high when AES enable(%.2X)"},
    {152, 152, "Create 'VX7085MLC.log' file Fail(%.2X)"},
    {153, 153, "Write Log to Disk Fail(%.2X)"},
    {155, 155, "Not ISP Code Fail(%.2X)"},
    {157, 157, "Dump ISP fail(%.2X)", Suffix::kDumpIsp},
    {158, 158, "Erase ISP fail(%.2X)"},
    {159, 159, "Update ISP fail(%.2X)", Suffix::kUpdateIsp},
    {160, 160, "Erase ISP block Fail(%.2X)"},
    {161, 161, "Erase Info block Fail(%.2X)"},
    {163, 163, "Swap ID Table Fail(%.2X)"},
    {166, 166, "Format Fail(%.2X)"},
    {167, 167, "Trim Device Fail(%.2X)"},
    {168, 168, "Send Standby to Device Fail(%.2X)"},
    {190, 191, "Unknown Fail(%.2X)"},
    {193, 193, "Unknown Fail(%.2X)"},
    {200, 200, "SCSIWrite Fail(%.2X)"},
    {208, 208, "QC Fail(%.2X)", Suffix::kQc},
    {209, 209, "QC Check ISP1 block Fail(%.2X)"},
    {210, 210, "QC Check ISP2 block Fail(%.2X)"},
    {213, 213, "QC Check File System Fail(%.2X)"},
    {215, 215, "QC Form Factor Fail(%.2X)"},
    {216, 216, "QC Max Interleave Fail(%.2X)"},
    {217, 217, "QC Spare Ratio Fail(%.2X)"},
    {218, 218, "QC SN Length Fail(%.2X)"},
    {220, 220, "QC ID Table Fail(%.2X)"},
    {221, 221, "QC ADJ Training Fail(%.2X)"},
    {222, 222, "QC Check New BAD Fail(%.2X)"},
    {223, 223, "QC Check Initial BAD Fail(%.2X)"},
    {224, 224, "QC EQA S/N Fail(%.2X)"},
    {225, 225, "QC EQA Model name Fail(%.2X)"},
    {226, 226, "QC EQA Firmware Version Fail(%.2X)"},
    {227, 227, "QC Check I2C Fail(%.2X)"},
    {228, 228, "QC Check Production String Fail(%.2X)"},
    {229, 229, "QC Minimum Spare block Fail(%.2X)"},
    {230, 230, "QC Flash Management again Fail(%.2X)"},
    {231, 231, "QC Check First 50MB Fail(%.2X)"},
};

// Null means the code has no text of its own, as with 0, 8 or 22. The pointer refers to the
// constant table and stays valid.
const CodeText* FindCodeText(uint32_t code) {
    for (const CodeText& entry : kCodeTexts) {
        if (code >= entry.first && code <= entry.last) return &entry;
    }
    return nullptr;
}

struct DetailText {
    uint32_t value;
    const char* text;
};

// An unknown value gives an empty string, so the message simply ends after the code. The same
// value means different things by table: 38 is an invalid image for a dump but a compare failure
// for an update, so each table must be searched with its own field.
const char* DetailFor(const DetailText* table, size_t count, uint32_t value) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].value == value) return table[i].text;
    }
    return "";
}

constexpr DetailText kShimDetails[] = {{1, " Write Code Fail"},
                                       {2, " Write Code Fail"},
                                       {3, " Jump Code Fail"},
                                       {4, " Read FlashID Fail"},
                                       {5, " It's not Shim state"}};
constexpr DetailText kRdtDetails[] = {{2, " / Read Flash ID fail"},
                                      {32, " / RDT Test Unfinish"},
                                      {54, " / Download MPISP fail"},
                                      {135, " / Read RDT Result Fail"},
                                      {138, " / Get Original Bad Count from Block0 fail"}};
// The read-back faults say what the copy gave, beside the texts the dump's
// own failures have always had.
constexpr DetailText kUpdateIspSnDetails[] = {{9, " / Read ISP fail"},
                                              {11, " / ISP image not valid"},
                                              {12, " / ISP image longer than read"},
                                              {13, " / ISP blocks not valid"},
                                              {14, " / ISP copies disagree"}};
constexpr DetailText kDumpIspDetails[] = {
    {10, " / Read Parameter Info fail"},   {12, " / Read strong table fail"},
    {37, " / ISP image longer than read"}, {38, " / ISP image not valid"},
    {39, " / ISP copies disagree"},        {156, " / Allocate memory fail"}};
constexpr DetailText kKeepIdTableDetails[] = {{38, " / ISP header not valid"},
                                              {39, " / ID table not valid"}};
constexpr DetailText kUpdateIspDetails[] = {{36, " / Page unit exceeds 255 sectors"},
                                            {37, " / PageNum exceed 129"},
                                            {38, " / Read back compare fail"},
                                            {156, " / Allocate memory fail"},
                                            {182, " / Read back fail"}};

// The marked cells of the pretest bad table, CH outer and CE inner; the
// table's rows are CEs.
std::string BadCells(const VRXTest7081& job, bool leadingBlank) {
    // Marked cells are listed as channel/CE, each with a trailing comma: BadTable[3][2] set gives
    // "2/3,", with a blank before it if asked. With no cell marked the string is empty.
    std::string cells;
    for (int ch = 0; ch < 8; ++ch) {
        for (int ce = 0; ce < 8; ++ce) {
            if (job.BadTable[ce][ch] != 0)
                cells += leadingBlank ? Format(" %d/%d,", ch, ce) : Format("%d/%d,", ch, ce);
        }
    }
    return cells;
}

std::string CodeResultText(VRXTest7081* job, const CodeText& entry, uint32_t code,
                           uint32_t subCode) {
    std::string text = FormatCode(entry.text, code);
    // The detail's source differs by suffix: kShim and kUpdateIspSn use the subCode argument,
    // kRdt, kDumpIsp and kUpdateIsp use ErrorDetail, kKeepIdTable uses DetailCode and kQc uses
    // QcResult. A value left in the wrong one of these is not found and its detail is missing from
    // the text.
    switch (entry.suffix) {
        case Suffix::kNone:
            break;
        case Suffix::kPretestText:
            text += FieldText(job->PretestText);
            break;
        case Suffix::kBadCells:
            text += BadCells(*job, true);
            break;
        case Suffix::kShim:
            // The sub-code is printed even when no text matches it: code 61 with 3 gives Download
            // Shim FW Fail(3D)/(03) Jump Code Fail.
            text += Format("/(%.2X)", subCode);
            text += DetailFor(kShimDetails, std::size(kShimDetails), subCode);
            break;
        case Suffix::kRdt:
            text += DetailFor(kRdtDetails, std::size(kRdtDetails), job->ErrorDetail);
            break;
        case Suffix::kUpdateIspSn:
            text += DetailFor(kUpdateIspSnDetails, std::size(kUpdateIspSnDetails), subCode);
            break;
        case Suffix::kDumpIsp:
            text += DetailFor(kDumpIspDetails, std::size(kDumpIspDetails), job->ErrorDetail);
            break;
        case Suffix::kUpdateIsp:
            text += DetailFor(kUpdateIspDetails, std::size(kUpdateIspDetails), job->ErrorDetail);
            break;
        case Suffix::kKeepIdTable:
            text += DetailFor(kKeepIdTableDetails, std::size(kKeepIdTableDetails), job->DetailCode);
            break;
        case Suffix::kQc:
            if (job->QcResult != 0) text += Format("/(%.2X)", job->QcResult);
            break;
        case Suffix::kSettings:
            text += ": " + job->SettingsProblem;
            break;
    }
    return text;
}

// The text of a run that left no code with a text of its own. A failure
// that only a mode or the pretest bad table names keeps that name; any
// other failure must never read as a pass.
std::string FinishedRunText(VRXTest7081* job, uint32_t code) {
    const bool failed = code != 0;
    // These flags speak only of success and are skipped for a failed run. The first one set wins,
    // so a job with several set is named by the earliest test.
    if (!failed) {
        if (job->IspUpdateMode != 0) return "Update Success!";
        if (job->TesterUpdated != 0) {
            return "Update Tester Pass FW:" + FieldText(job->FwDate, 10);
        }
        if (job->DramTestPassed == 1) return "DRAM TEST Pass!";
        if (job->QcOnlyPassed != 0) {
            // The flag is cleared once reported, so building the text a second time for the same
            // job can give a different answer.
            job->QcOnlyPassed = 0;
            return "QC Pass!";
        }
    }
    // From here the modes name both outcomes and are tested before the generic texts, so a failed
    // system block erase reads Erase SysBlock Fail! without its code.
    if (job->ClearSmartMode != 0) return failed ? "Clear Fail!" : "Clear Success!";
    if (job->ForceRomMode != 0) return failed ? "Force ROM Code Fail!" : "Force ROM Code Success!";
    if (job->EraseSystemBlockMode != 0) {
        return failed ? "Erase SysBlock Fail!" : "Erase SysBlock Success!";
    }
    // Tested for both outcomes, so the marked cells are named even when the code is 0.
    if (job->PretestBad != 0) return "Pret Bad exceeds TH,CH/CE:" + BadCells(*job, false);
    // Code 22, which has no table entry, ends here as Unknown Fail(16) when no mode is set.
    if (failed) return Format("Unknown Fail(%.2X)", code);
    // The firmware text is shown only if its first character lies between '0' and 'Z' in ASCII,
    // which takes digits and capitals but not an empty field or lower case.
    const unsigned char first = static_cast<unsigned char>(job->FwDate[0]);
    if (first >= '0' && first <= 'Z') return "Pass    Firmware: " + FieldText(job->FwDate, 8);
    return "Pass! ";
}

// Counts the failure and traces the path without touching the job. The caller decides whether the
// job fails too: LogEqaResult sets an error code, WriteDailyLog7081 does not.
void LogWriteFailed(const char* who, const std::string& path) {
    g_LegacyLogWriteFailures.fetch_add(1);
    TraceLog("[%s]: can't write %s", who, path.c_str());
}

}  // namespace

// Once StopFlag is set, both codes become 144, replacing whatever they held, and later read as
// Timeout Fail(90). Otherwise the job is left alone and earlier codes survive.
int CheckPortTimeout7081(VRXTest7081* job) {
    if (job->StopFlag == 0) return 0;
    job->DetailCode = 144;
    job->ErrorCode = 144;
    return 1;
}

std::string PortResultText7081(VRXTest7081* job, uint32_t code, uint32_t subCode) {
    if (code == 162) {
        return job->DramFailed == 1 ? "It's not ROM code mode when DRAM testing!"
                                    : Format("DRAM TEST Fail(%.2X)", code);
    }
    // Unlike code 208, this prints the QC result even when it is 0: a result of 5 gives QC Check
    // CID Fail(D3)/(05).
    if (code == 211) return Format("QC Check CID Fail(%.2X)/(%.2X)", code, job->QcResult);
    if (const CodeText* entry = FindCodeText(code)) {
        return CodeResultText(job, *entry, code, subCode);
    }
    return FinishedRunText(job, code);
}

int ReportPortResult7081(VRXTest7081* job, uint32_t code, uint32_t subCode) {
    // Built before it is known whether anything is shown, so QcOnlyPassed can be cleared even when
    // the status column is off.
    std::string text = PortResultText7081(job, code, subCode);
    if (job->ListCtrl != nullptr) {
        if (job->DramFailKind == 1) text += ",DRAM Training Fail";
        if (job->DramFailKind == 2) text += ",DRAM Miss Compare";
        // With no status column nothing is displayed and the function still returns 1. The colour
        // depends on the code alone, not on the text.
        if (StatusColumnIndex > 0) {
            job->ListCtrl->Status(static_cast<int>(job->PortIndex) + 1, text,
                                  code != 0 ? kLegacyFailColor : kLegacyPassColor);
        }
    } else {
        ui::MessageBox(Format("DiskIdx[%d] , Error String is :%s\r\n",
                              static_cast<int>(job->PortIndex), text.c_str()),
                       "", ui::MB_OK);
    }
    return 1;
}

std::string DailyLogFolder7081() {
    // The folder is dated by the run's start, so a run that passes midnight keeps to one folder,
    // while the time WriteDailyLog7081 puts in each line is the current clock.
    const std::tm start = LegacyRunStartTime();
    const std::string date =
        Format("%.4d%.2d%.2d", start.tm_year + 1900, start.tm_mon + 1, start.tm_mday);
    const std::string setting = LegacyLogPath();
    // A configured path replaces the program's Log file folder; the date folder is added under
    // either.
    if (!setting.empty()) return setting + "\\" + date;
    return platform::fs::ProgramFolder() + "\\Log file\\" + date;
}

// Adds one line a call to the configuration's file. It returns 1 even when the write fails; the
// failure shows only in the counter and the trace.
int WriteDailyLog7081(VRXTest7081* job) {
    const std::string folder = DailyLogFolder7081();
    if (!platform::fs::IsDirectory(folder)) platform::fs::CreateDirectory(folder);
    const std::string path = folder + "\\" + FieldText(job->ConfigName) + "_All.txt";
    const std::tm now = platform::sysinfo::LocalTime();
    // The error code is written in hex without a prefix, so 144 appears as 90; the field before it
    // is a constant 0.
    const std::string line =
        Format("%s ; %.4d/%.2d/%.2d ; %.2d:%.2d:%.2d ; %d ; %d ; %x ; %s\n",
               FieldText(job->ConfigName).c_str(), now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
               now.tm_hour, now.tm_min, now.tm_sec, job->PretestSeconds, 0, job->ErrorCode,
               FieldText(job->SerialNumber).c_str());
    FILE* file = platform::fs::OpenFile(path, "a");
    if (file == nullptr) {
        LogWriteFailed("WriteDailyLog7081", path);
        return 1;
    }
    // The whole line in one write: every port of the day appends to this file.
    std::setvbuf(file, nullptr, _IOFBF, line.size() * 2 + 64);
    // The buffer is larger than the line, so fwrite only fills it and the data goes out at fclose.
    // That is why both results are tested below.
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    if ((std::fclose(file) != 0) || !written) LogWriteFailed("WriteDailyLog7081", path);
    return 1;
}

// Changes path in place to a name not yet taken: if A_EQA.log exists the result is A_EQA_1.log,
// then A_EQA_2.log. A free name is left as it is.
void MakeUniqueLogName(std::string& path) {
    if (!platform::fs::Exists(path)) return;
    // The last four characters are dropped as the extension, so the path is expected to end in
    // .log.
    const std::string stem = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
    // Past 99 the numbering goes on, so that an existing log is never
    // written over.
    for (int n = 1;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + ".log";
        if (!platform::fs::Exists(candidate)) {
            path = std::move(candidate);
            return;
        }
    }
}

// A nonzero argument means that check failed. Returns 1 when the log was written; otherwise 0 with
// ErrorCode 119, which replaces an earlier code and later reads SAVE LOG File Fail(77).
int LogEqaResult(VRXTest7081* job, int serialFailed, int modelFailed, int firmwareFailed) {
    // A serial number names the file; separators in it must not name another
    // folder.
    std::string serial = FieldText(job->SerialNumber);
    for (char& c : serial) {
        if (c == '\\' || c == '/') c = '_';
    }
    std::string path = platform::fs::ProgramFolder() + "\\Log file\\EQA\\" + serial + "_EQA.log";
    MakeUniqueLogName(path);

    // The whole buffer is written, so the file is 2048 bytes long, the three verdicts followed by
    // zero bytes; the initialiser is what makes that tail zero.
    char buffer[2048] = {};
    std::snprintf(
        buffer, sizeof buffer, "%s%s%s",
        serialFailed ? "EQA Serial Number Fail!\r\n\r\n" : "EQA Serial Number Pass!\r\n\r\n",
        modelFailed ? "EQA Model name Fail!\r\n\r\n" : "EQA Model name Pass!\r\n\r\n",
        firmwareFailed ? "EQA Firmware Fail!\r\n\r\n" : "EQA Firmware Pass!\r\n\r\n");
    FILE* file = platform::fs::OpenFile(path, "wb");
    bool written = false;
    if (file != nullptr) {
        written = std::fwrite(buffer, 1, sizeof buffer, file) == sizeof buffer;
        // The close stands first in the expression so that it also happens after a short write.
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        LogWriteFailed("LogEqaResult", path);
        job->ErrorCode = 119;
        return 0;
    }
    return 1;
}

// Rounds up to steps of 5 seconds: 1 to 5 give 1, 6 gives 2, and zero or less gives 0.
int PretestTimeBucket(int32_t seconds) {
    if (seconds <= 0) return 0;
    // Adding the remainder's step separately avoids the overflow that seconds + 4 could cause near
    // the type's limit.
    const int32_t bucket = seconds / 5 + (seconds % 5 != 0 ? 1 : 0);
    // The last bucket collects all longer times, so the index handed to the histogram has a fixed
    // upper bound.
    return bucket > kPretestTimeBuckets - 1 ? kPretestTimeBuckets - 1 : bucket;
}

int CountPretestTime7081(VRXTest7081* job) {
    g_PretestTimeHistogram[PretestTimeBucket(job->PretestSeconds)].fetch_add(1);
    return 1;
}
