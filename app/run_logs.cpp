#include "app/run_logs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "devio/shared_helpers.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

namespace {

std::mutex g_EndMutex;
ProgramEnd g_ProgramEnd;

std::mutex g_DateMutex;
std::tm g_RunStartDate{};

}  // namespace

void SetProgramEndForTesting(ProgramEnd end) {
    std::lock_guard lock(g_EndMutex);
    g_ProgramEnd = std::move(end);
}

void FatalSetupError(const std::string& text) {
    ui::MessageBox(text, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    ProgramEnd end;
    {
        std::lock_guard lock(g_EndMutex);
        end = g_ProgramEnd;
    }
    if (end) {
        end(1);
        return;
    }
    std::fflush(nullptr);
    std::exit(1);
}

void CreateLogFolders(const char* programFolder) {
    struct Folder {
        const char* name;
        bool wanted;
    };
    // The customer log's folder and the signed packages' folder belong to
    // their options: a folder made for nothing reads as a log or a package
    // set that went missing.
    const Folder folders[] = {
        {"\\Log file\\7093", true},
        {"\\Log file\\Log file", SettingFlags.RerevuvLog != 0},
        {"\\File For Linux Tool", true},
        {"\\QC", true},
        {"\\RDT File", true},
        {"\\File For Linux Tool\\RSABin", SettingFlags.Vavira != 0},
    };
    const std::string root = programFolder ? programFolder : "";
    for (const Folder& folder : folders) {
        if (!folder.wanted) continue;
        // Parents too: on a fresh program folder "\Log file" does not exist
        // yet, and every daily log would be lost without it.
        if (!platform::fs::CreateDirectories(root + folder.name)) {
            TraceLog("[CreateLogFolders]: can't create %s%s, error %u", root.c_str(), folder.name,
                     platform::GetLastError());
        }
    }
}

int BuildMesLogPath(const char* settingFile, const char* programFolder, RunLogState& state) {
    std::string dir = keys::ReadText(keys::Set::MES_MESLOGDIR, settingFile);
    if (dir.empty()) {
        dir = std::string(programFolder ? programFolder : "") + "\\Log file";
    } else if (!platform::fs::CreateDirectories(dir)) {
        FatalSetupError(
            "Can't create 'MESLOGDIR' folder, please help to create it manually.\r\n"
            "Path = " +
            dir + "\r\n");
        return 0;
    }
    const std::tm now = platform::sysinfo::LocalTime();
    char name[64];
    std::snprintf(name, sizeof name, "\\%04d%02d%02d_000.txt", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    if (!JoinText(state.runLogPath, sizeof state.runLogPath, dir.c_str(), name)) {
        // A folder name too long for the log's path can hold no log either.
        FatalSetupError(
            "Can't create 'MESLOGDIR' folder, please help to create it manually.\r\n"
            "Path = " +
            dir + "\r\n");
        return 0;
    }
    state.logOpen = 0;
    return 1;
}

int BuildRunLogPaths(const char* programFolder, const std::tm& now, int mpLog, int rerevuvLog,
                     RunLogState& state) {
    const std::string dir = std::string(programFolder ? programFolder : "") + "\\Log file";
    const int year = now.tm_year + 1900, month = now.tm_mon + 1, day = now.tm_mday;
    char run[96] = {};
    char csv[96] = {};
    if (mpLog) {
        std::snprintf(run, sizeof run, "\\%04d%02d%02d_VRX.txt", year, month, day);
        std::snprintf(csv, sizeof csv, "\\%04d%02d%02d_VRX.csv", year, month, day);
    } else if (rerevuvLog) {
        std::snprintf(run, sizeof run, "\\%.12s_%04d%02d%02d%02d%02d%02d.txt", state.macText, year,
                      month, day, now.tm_hour, now.tm_min, now.tm_sec);
    } else {
        std::snprintf(run, sizeof run, "\\%04d%02d%02d.txt", year, month, day);
    }
    bool ok = JoinText(state.runLogPath, sizeof state.runLogPath, dir.c_str(), run);
    // Without a CSV name of its own the CSV path stays the log folder.
    ok = JoinText(state.csvLogPath, sizeof state.csvLogPath, dir.c_str(), csv) && ok;
    if (!ok) {
        state.runLogPath[0] = state.csvLogPath[0] = '\0';
        return 0;
    }
    state.logOpen = 0;
    return 1;
}

void SetRunStartDate(const std::tm& date) {
    std::lock_guard lock(g_DateMutex);
    g_RunStartDate = date;
}

std::tm GetRunStartDate() {
    std::lock_guard lock(g_DateMutex);
    return g_RunStartDate;
}

int IsNewDay() {
    const std::tm now = platform::sysinfo::LocalTime();
    std::lock_guard lock(g_DateMutex);
    // The whole date: a run that goes on for a month must not keep writing
    // into last month's file of the same day number.
    if (now.tm_mday == g_RunStartDate.tm_mday && now.tm_mon == g_RunStartDate.tm_mon &&
        now.tm_year == g_RunStartDate.tm_year) {
        return 0;
    }
    g_RunStartDate = now;
    return 1;
}

std::string PortVerdictLine(bool passed, uint32_t stepCode, uint32_t errorCode,
                            std::string_view text) {
    char codes[80];
    std::snprintf(codes, sizeof codes, "Verdict: %s  Step Code: %.2X  Error Code: %.2X  ",
                  passed ? "Pass" : "Fail", static_cast<unsigned>(stepCode & 0xFF),
                  static_cast<unsigned>(errorCode & 0xFF));
    return codes + std::string(text);
}

void SayFailedPort(int port, bool passed, std::string_view text) {
    if (!passed && ui::NobodyAtScreen()) ui::SayUnattended("Port" + std::to_string(port), text);
}
