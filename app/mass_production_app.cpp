#include "app/mass_production_app.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/mass_production_dlg.h"
#include "app/run_reports.h"
#include "app/shell_globals.h"
#include "app/test_page_run.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "settings/firmware_set.h"
#include "settings/quorix_binding.h"
#include "ui/qt_prompter.h"
#include "ui/ui_thread.h"

namespace {

std::function<void(CMassProductionDlg&)> g_afterStartHook;

// Blank-separated tokens; a run of blanks is one separator.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        const size_t end = text.find(' ', at);
        tokens.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end;
    }
    return tokens;
}

}  // namespace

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
    std::printf("Hello to Generate FW Bin\n");
    std::fflush(stdout);
    g_CommandLineMode = 1;

    const std::vector<std::string> tokens = SplitAtBlanks(commandLine);
    const std::string outputFolder = tokens.empty() ? std::string() : tokens[0];
    if (tokens.size() < 2) {
        std::fprintf(stderr, "Error!There is no configuration file name after the output folder\n");
        return 0;
    }
    const std::string configFile = tokens[1];
    if (!IsConfigFileExist(configFile)) {
        std::fprintf(stderr, "Error!There is no %s file in ./Config\n", configFile.c_str());
        return 0;
    }

    const std::string folder = platform::fs::ProgramFolder();
    const std::string outputPath = folder + "\\" + outputFolder;
    // One level, as asked; a folder that cannot be made shows up at the copy.
    if (!platform::fs::IsDirectory(outputPath)) platform::fs::CreateDirectory(outputPath);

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
    // this build makes the same set as the window's.
    LoadTestPageSetting((folder + "\\VUV_IR\\Setting.set").c_str());

    FirmwareSetConfig config;
    const std::string configName =
        configFile.size() > 4 && platform::EndsWithNoCase(configFile, ".ini")
            ? configFile.substr(0, configFile.size() - 4)
            : configFile;
    int built = LoadFirmwareSetConfig(configName, config);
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
    return CopyFwBinFiles(outputFolder);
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
        "in the Config folder, named with its extension, e.g. FullProduction.ini) into\n"
        "the CSS folder and copies Shim7093.bin, MP7093.bin, ISP7093.bin and\n"
        "SelfTest7093.bin into OUTPUT_FOLDER (a folder under the program folder, made\n"
        "when missing). Exit status 0 when all four images were copied, 1 otherwise.\n"
        "\n"
        "The program folder is the executable's folder, or MASTREL_HOME when set.\n";
    return text;
}

int CMassProductionApp::InitInstance(const std::string& commandLine) {
    g_CommandLineMode = 0;
    if (!SplitAtBlanks(commandLine).empty()) {
        failed_ = GenerateFwBinFromConfig(commandLine) == 0;
        return 0;
    }
    SetToolStartTime(platform::sysinfo::LocalTime());
    failed_ = RunWindow() == 0;
    return 0;
}

uint32_t CMassProductionApp::ExitInstance() const {
    if (failed_) return 1;
    if (windowRan_ && SettingFlags.OpenMP) return BuildPortResultMask();
    return 0;
}

int CMassProductionApp::Run(int argc, char** argv, bool (*installDrives)()) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText(argv[0]).c_str(), stdout);
            return 0;
        }
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += arg;
    }
    if (!SplitAtBlanks(commandLine).empty()) {
        InitInstance(commandLine);
        return ExitStatusForMask(ExitInstance());
    }

    if (installDrives != nullptr && !installDrives()) return 1;
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QApplication>(argc, argv);
    ui::QtPrompter prompter("Mastrel");
    InitInstance(std::string());
    // The window that showed a lost report row may already be gone (FinishClose):
    // say it where the caller of an unattended run looks.
    if (const uint32_t lost = ReportWriteFailures()) {
        std::fprintf(stderr, "Mastrel: %u report write(s) failed; the last: %s\n", lost,
                     LastReportWriteFailure().c_str());
    }
    // An unattended run that found nothing to run must not look like a run
    // whose drives all failed without a word.
    if (!failed_ && windowRan_ && SettingFlags.OpenMP && BuildPortResultMask() == kNoPortRan) {
        std::fputs("Mastrel: no drive was found on any port; no port ran\n", stderr);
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
