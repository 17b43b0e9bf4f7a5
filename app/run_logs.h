// The tool's output folders and the name of the current run log: a daily
// MES-style log when the tab-separated report is in use, otherwise a daily
// text log (and CSV) whose name follows the customer log options. Dates come
// from the clock of platform::sysinfo, which tests pin. A port's verdict is
// kept and said the same way by every run that nobody may watch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

inline constexpr size_t kRunLogPathSize = 260;

// What the page keeps of its logs.
struct RunLogState {
    char runLogPath[kRunLogPathSize] = {};
    char csvLogPath[kRunLogPathSize] = {};
    char macText[13] = {};
    // 0: the next writer opens the file and writes its header first.
    int logOpen = 0;
};

// Ends the program after a fatal set-up failure. Tests replace it (nullptr
// restores the default, which exits with code 1) so that they see the end
// without the test process dying; the caller gives up its work when the
// replacement returns.
using ProgramEnd = std::function<void(int exitCode)>;
void SetProgramEndForTesting(ProgramEnd end);
// Shows text with the caption "ERROR" and a stop icon, then ends the program.
void FatalSetupError(const std::string& text);

// Makes the output folders under the program folder, each with every missing
// parent: "\Log file\7093", "\File For Linux Tool", "\QC", "\RDT File", and
// only with their options (SettingFlags) "\Log file\Log file" ([OPTION]
// RerevuvLog) and "\File For Linux Tool\RSABin" ([OPTION] Vavira). Failures
// are traced, not fatal: the writers then report that they cannot open their
// files.
void CreateLogFolders(const char* programFolder);

// The MES-style log "<folder>\YYYYMMDD_000.txt" of today: folder is [MES]
// MESLOGDIR of the tool state file, or "<program folder>\Log file" when that is
// empty. A MESLOGDIR that cannot be made (or whose path would not fit) ends
// the program. 1 with state.runLogPath set and the log-open flag cleared.
int BuildMesLogPath(const char* settingFile, const char* programFolder, RunLogState& state);

// The text log's names under "<program folder>\Log file": "YYYYMMDD_VRX.txt"
// and ".csv" with ENABLE_MP_LOG, else "<MAC>_YYYYMMDDhhmmss.txt" with
// RerevuvLog, else "YYYYMMDD.txt". 1, or 0 (paths empty) when a path would
// not fit.
int BuildRunLogPaths(const char* programFolder, const std::tm& now, int mpLog, int rerevuvLog,
                     RunLogState& state);

// The run's start date, set by the Test page's initialisation and IsNewDay;
// port threads may ask at the same time, so it is kept behind a lock.
void SetRunStartDate(const std::tm& date);
std::tm GetRunStartDate();
// 1 when today (by year, month and day) is not the stored date, which is then
// set to now; 0 otherwise.
int IsNewDay();

// A port's verdict as the last line of its log gives it: "Verdict: Pass" or
// "Fail", the step and error codes in hexadecimal, then the port's text.
std::string PortVerdictLine(bool passed, uint32_t stepCode, uint32_t errorCode,
                            std::string_view text);
// A failed port's text for whoever reads standard error of a run nobody
// watches, as "[PortN] text"; nothing when someone is at the screen or the
// port passed.
void SayFailedPort(int port, bool passed, std::string_view text);
