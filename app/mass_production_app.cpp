#include "app/mass_production_app.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mass_production_dlg.h"
#include "app/run_reports.h"
#include "app/test_page_run.h"
#include "devio/drive_scan.h"
#include "platform/error.h"
#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "settings/config_file.h"
#include "settings/firmware_set.h"
#include "settings/parameter_page.h"
#include "settings/quorix_binding.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/qt_prompter.h"
#include "ui/ui_thread.h"

namespace {

std::function<void(CMassProductionDlg&)> g_afterStartHook;

// A name that does not start where it is put: a root, or a drive letter.
bool AbsoluteName(const std::string& name) {
    return !name.empty() &&
           (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos);
}

// The parts of a relative name ("a/b", "a\b"), with "." dropped and ".."
// taking back the part before it; false when the name is empty or absolute
// or climbs above where it starts.
bool RelativeParts(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty() || AbsoluteName(name)) return false;
    size_t at = 0;
    while (at <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", at), name.size());
        const std::string part = name.substr(at, end - at);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += "\\" + part;
    return text;
}

// Whether the real path of name (its existing part) lies under the real
// path of folder: a link inside the program folder may point anywhere.
bool RealPathUnder(const std::string& name, const std::string& folder) {
    std::error_code realError, baseError;
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(platform::fs::MapPath(name), realError);
    const std::filesystem::path base =
        std::filesystem::weakly_canonical(platform::fs::MapPath(folder), baseError);
    if (realError || baseError) return false;
    const auto [baseEnd, realAt] =
        std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    return baseEnd == base.end() && realAt != real.end();
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            // Everything up to the closing quote, as it stands.
            const size_t end = std::min(text.find('\'', i + 1), text.size());
            word.append(text, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::strchr("\"\\$`", text[i + 1]) != nullptr) {
                    ++i;
                }
                word += text[i];
            }
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

int IsConfigFileExist(const std::string& fileName) {
    const std::string path = platform::fs::ProgramFolder() + "\\Config\\" + fileName;
    FILE* file = platform::fs::OpenFile(path, "rb");
    if (file == nullptr) return 0;
    std::fclose(file);
    // A folder opens for reading too, but holds no configuration.
    return platform::fs::IsDirectory(path) ? 0 : 1;
}

int CopyFwBinFiles(const std::string& outputFolder) {
    const std::string folder = platform::fs::ProgramFolder();
    for (const char* name : kFwBinFiles) {
        const std::string from = folder + "\\CSS\\" + name;
        const std::string to = folder + "\\" + outputFolder + "\\" + name;
        if (!platform::fs::CopyFile(from, to, false)) {
            const int error = static_cast<int>(platform::GetLastError());
            std::fprintf(stderr,
                         "Can't copy file from .\\CSS\\%s to .\\%s\\%s, s32ErrorCode = %d\n", name,
                         outputFolder.c_str(), name, error);
            return 0;
        }
    }
    std::printf("Gnerate VRX FW bin file success.\n");
    return 1;
}

int GenerateFwBinFromConfig(const std::string& commandLine) {
    return GenerateFwBinFromConfig(SplitCommandLine(commandLine));
}

int GenerateFwBinFromConfig(const std::vector<std::string>& args) {
    std::printf("Hello to Generate FW Bin\n");
    std::fflush(stdout);
    g_CommandLineMode = 1;

    const std::string outputFolder = args.empty() ? std::string() : args[0];
    if (args.size() < 2) {
        std::fprintf(stderr, "Error!There is no configuration file name after the output folder\n");
        return 0;
    }
    const std::string configFile = args[1];
    const std::string folder = platform::fs::ProgramFolder();
    // Both names stay inside the program folder: the output folder below
    // it, the configuration in its Config folder.
    std::vector<std::string> outputParts, configParts;
    if (!RelativeParts(outputFolder, outputParts) || outputParts.empty() ||
        !RealPathUnder(folder + Joined(outputParts), folder)) {
        std::fprintf(stderr,
                     "Error!The output folder %s is not a folder under the program folder\n",
                     outputFolder.c_str());
        return 0;
    }
    if (AbsoluteName(configFile) || !RelativeParts("Config/" + configFile, configParts) ||
        configParts.size() < 2 || configParts[0] != "Config" ||
        !RealPathUnder(folder + Joined(configParts), folder + "\\Config")) {
        std::fprintf(stderr, "Error!The configuration file %s is not in ./Config\n",
                     configFile.c_str());
        return 0;
    }
    const std::string configName = Joined(configParts).substr(std::strlen("\\Config\\"));
    if (!IsConfigFileExist(configName)) {
        std::fprintf(stderr, "Error!There is no %s file in ./Config\n", configFile.c_str());
        return 0;
    }
    // A configuration the window would refuse to run is not built here either.
    const std::string configPath = folder + "\\Config\\" + configName;
    if (const auto missing = MissingRunKeys(configPath); !missing.empty()) {
        std::fprintf(stderr, "Error!%s\n", MissingRunKeysText(configPath, missing).c_str());
        return 0;
    }

    const std::string output = Joined(outputParts).substr(1);
    const std::string outputPath = folder + "\\" + output;
    // A folder that cannot be made shows up at the copy.
    if (!platform::fs::IsDirectory(outputPath)) platform::fs::CreateDirectories(outputPath);

    // The build signs the ISP image and makes the SK map: it needs Quorix
    // bound and the factory key read, which the window's start-up would do.
    if (!PrepareQuorixForBuild()) {
        // A library that loaded but lacks an export stays loaded otherwise,
        // and the next build in this process would take it as bound.
        FreeQuorixDll();
        std::memset(g_PrivateKeyPem, 0, sizeof g_PrivateKeyPem);
        std::fprintf(stderr,
                     "Error!Quorix could not be loaded or the private key read; nothing was "
                     "built\n");
        return 0;
    }
    // The words of the tool state file that gate configuration keys, so that
    // this build makes the same set as the window's; a file the window's
    // Start would refuse builds nothing here either.
    LoadTestPageSetting((folder + "\\VUV_IR\\Setting.set").c_str());
    if (!g_SettingFileProblems.empty()) {
        FreeQuorixDll();
        std::memset(g_PrivateKeyPem, 0, sizeof g_PrivateKeyPem);
        std::fprintf(stderr,
                     "Error!These settings can't be used as written:\n%s\nNothing was built\n",
                     g_SettingFileProblems.c_str());
        return 0;
    }

    // The flash is the one the configuration was saved with (its FLASHNAME
    // and FLASHDBINFO), whatever the database holds today.
    FirmwareSetConfig config;
    const std::string baseName = platform::EndsWithNoCase(configName, ".ini")
                                     ? configName.substr(0, configName.size() - 4)
                                     : configName;
    int built = 0;
    {
        CParameterPage page(false);
        if (page.LoadFlashConfig(configName) >= 0 && LoadFirmwareSetOptions(baseName, config)) {
            SetFirmwareSetFlash(config, page.Record(), page.Record().Name(), page.FlashDBInfo());
            built = 1;
        }
    }
    if (built) {
        FirmwareSetBuilder builder(config);
        built = builder.GenerateCSSFiles();
    }
    FreeQuorixDll();
    std::memset(g_PrivateKeyPem, 0, sizeof g_PrivateKeyPem);
    if (!built) {
        // "\CSS\" still holds the previous set: copying it would hand out old images.
        std::fprintf(stderr, "Error!Can't generate the firmware set of %s; nothing was copied\n",
                     configFile.c_str());
        return 0;
    }
    return CopyFwBinFiles(output);
}

uint32_t BuildPortResultMask() {
    bool anyRan = false;
    uint32_t mask = 0;
    for (int i = 0; i < kMaxPorts; ++i) {
        const auto step = static_cast<int32_t>(PortStepCodes[i].load());
        // A port that failed before its engine ran (drive not opened, no
        // memory, no WWN) has no step code but is booked as failed.
        const bool failedEarly = PortPassFail[i + 1].load() == 2;
        if (step != 0 || failedEarly) anyRan = true;
        if ((step > 0 && step != 255) || failedEarly) mask |= 1u << i;
    }
    return anyRan ? mask : kNoPortRan;
}

int ExitStatusForMask(uint32_t mask) {
    return mask <= 0xFF ? static_cast<int>(mask) : 0xFF;
}

std::string UsageText(const char* programName) {
    std::string text = "Usage: ";
    text += programName;
    text +=
        " [OUTPUT_FOLDER CONFIG_FILE]\n"
        "\n"
        "Without arguments: the production window.\n"
        "\n"
        "With arguments: builds the firmware set of the configuration CONFIG_FILE (a file\n"
        "in the Config folder, named with its extension, e.g. FullProduction.ini) for the\n"
        "flash it was saved with into the CSS folder and copies Shim7093.bin, MP7093.bin,\n"
        "ISP7093.bin and SelfTest7093.bin into OUTPUT_FOLDER (a folder below the program\n"
        "folder, made when missing). Quote a name that holds blanks; a name that leads\n"
        "out of its folder is refused. Exit status 0 when all four images were copied,\n"
        "1 otherwise, 2 (with this text) for any other command line.\n"
        "\n"
        "The program folder is the executable's folder, or MASTREL_HOME when set.\n";
    return text;
}

int CMassProductionApp::InitInstance(const std::string& commandLine) {
    return InitInstance(SplitCommandLine(commandLine));
}

int CMassProductionApp::InitInstance(const std::vector<std::string>& args) {
    g_CommandLineMode = 0;
    // Held to the end of either road: a second program on this folder would
    // hand out the same serial numbers and write into the same reports.
    platform::FolderLock folderLock;
    if (!TakeProgramFolderLock(folderLock)) {
        failed_ = true;
        return 0;
    }
    if (!args.empty()) {
        failed_ = GenerateFwBinFromConfig(args) == 0;
        return 0;
    }
    SetToolStartTime(platform::sysinfo::LocalTime());
    const unsigned unansweredBefore = ui::UnansweredBoxes();
    failed_ = RunWindow() == 0;
    unanswered_ = ui::UnansweredBoxes() != unansweredBefore;
    return 0;
}

uint32_t CMassProductionApp::ExitInstance() const {
    if (failed_) return 1;
    const uint32_t code = windowRan_ && SettingFlags.OpenMP ? BuildPortResultMask() : 0;
    // A box nobody could answer stopped something a person has to look at.
    return code == 0 && unanswered_ ? 1 : code;
}

int CMassProductionApp::Run(int argc, char** argv, bool (*installDrives)()) {
    // The arguments as the shell passed them: a quoted name with blanks is
    // one argument.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText(argv[0]).c_str(), stdout);
            return 0;
        }
        args.push_back(arg);
    }
    // Nothing, or an output folder and a configuration: any other command
    // line is refused before anything is built. A name never starts with
    // "-" (write "./-name"), which keeps a mistyped option from becoming a
    // folder.
    const bool namesOnly = std::none_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg.empty() || arg[0] == '-';
    });
    if ((!args.empty() && args.size() != 2) || !namesOnly) {
        std::fputs(UsageText(argv[0]).c_str(), stderr);
        return 2;
    }
    if (!args.empty()) {
        InitInstance(args);
        return ExitStatusForMask(ExitInstance());
    }

    if (installDrives != nullptr && !installDrives()) return 1;
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QApplication>(argc, argv);
    ui::QtPrompter prompter("Mastrel");
    const std::string settingFile = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    ui::SetNobodyAtScreen(
        NobodyAnswersBoxes(QGuiApplication::platformName().toStdString(), settingFile.c_str()));
    InitInstance(std::vector<std::string>());
    // The window that showed a lost report row may already be gone (FinishClose):
    // say it where the caller of an unattended run looks.
    if (const uint32_t lost = ReportWriteFailures()) {
        std::fprintf(stderr, "Mastrel: %u report write(s) failed; the last: %s\n", lost,
                     LastReportWriteFailure().c_str());
    }
    // An unattended run that found nothing to run must not look like a run
    // whose drives all failed without a word; drives that were there but
    // never ran (a refused Start) are not "no drive".
    if (!failed_ && windowRan_ && SettingFlags.OpenMP && BuildPortResultMask() == kNoPortRan) {
        int found = 0;
        for (int port = 1; port <= kMaxPorts; ++port) found += PortFoundFlags[port] != 0;
        if (found == 0) {
            std::fputs("Mastrel: no drive was found on any port; no port ran\n", stderr);
        } else {
            std::fprintf(stderr, "Mastrel: %d drive(s) were found, but no port ran\n", found);
        }
    }
    return ExitStatusForMask(ExitInstance());
}

void CMassProductionApp::SetAfterStartHook(std::function<void(CMassProductionDlg&)> hook) {
    g_afterStartHook = std::move(hook);
}

int CMassProductionApp::RunWindow() {
    CMassProductionDlg dlg(nullptr);
    if (!dlg.OnInitDialog()) return 0;
    windowRan_ = true;
    if (g_afterStartHook) {
        auto hook = g_afterStartHook;
        ui::post(&dlg, [hook, &dlg] { hook(dlg); });
    }
    dlg.exec();
    return 1;
}
