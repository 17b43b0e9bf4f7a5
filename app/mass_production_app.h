// The program's entry: the application object `CMassProductionApp` takes one
// of two roads. With arguments it builds the firmware set of a configuration
// into an output folder without a window (the road a factory script calls);
// without it runs the top-level window `CMassProductionDlg` until it closes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMassProductionDlg;

// The four images of a firmware set that the command-line road hands out, in
// the order they are copied.
inline constexpr const char* kFwBinFiles[4] = {"Shim7093.bin", "MP7093.bin", "ISP7093.bin",
                                               "SelfTest7093.bin"};

// `IsConfigFileExist`: 1 when "\Config\<fileName>" under the program folder
// opens for reading, else 0.
int IsConfigFileExist(const std::string& fileName);

// `CopyFwBinFiles`: copies the four images from "\CSS\" to "\<outputFolder>\"
// under the program folder, overwriting. 1 when all four were copied; 0 at the
// first failure (the rest are not copied), after its line on standard error.
int CopyFwBinFiles(const std::string& outputFolder);

// The words of a command line as a POSIX shell splits them: blanks separate,
// single quotes keep everything, double quotes keep all but \" \\ \$ \`, a
// backslash outside quotes keeps the next character.
std::vector<std::string> SplitCommandLine(const std::string& text);

// `GenerateFwBinFromConfig`: the command-line road. args are the output
// folder (a folder below the program folder, made when missing) and the
// configuration file name (a file of the Config folder, with its
// extension). The flash is the configuration's own [TEST] FLASHNAME and
// FLASHDBINFO. 1 when the set was built and all four images copied; 0 after
// a line on standard error saying why not: a name that leads out of its
// folder, a configuration that is missing, lacks the keys a run needs or
// whose flash line is malformed, a failed build or copy.
int GenerateFwBinFromConfig(const std::vector<std::string>& args);
// The same from what follows the program name, split by SplitCommandLine.
int GenerateFwBinFromConfig(const std::string& commandLine);

// `BuildPortResultMask`: 0x12345678 when no port ran (every step code 0 and
// no port booked);
// otherwise bit (port - 1) set for each port whose step code is above 0 and
// not 255 (step codes are read as signed), and for each port booked as
// failed before its engine ran (`PortPassFail` 2 with step code 0).
uint32_t BuildPortResultMask();
inline constexpr uint32_t kNoPortRan = 0x12345678u;

// The 8-bit status a process can return for a failed-port mask: the mask
// itself while it fits, else 255, so that a failure never reads as 0.
int ExitStatusForMask(uint32_t mask);

// The usage text of `Mastrel --help`.
std::string UsageText(const char* programName);

class CMassProductionApp {
  public:
    // `InitInstance`: takes the road the command line asks for. Always FALSE
    // (0), as the framework expects; the outcome is in ExitInstance.
    int InitInstance(const std::vector<std::string>& args);
    int InitInstance(const std::string& commandLine);
    // `ExitInstance`: the process exit code. The failed-port mask when the
    // window ran with [OPTION] OpenMP, 0 after a normal window or a
    // successful build, 1 when the build or the window's start-up failed,
    // another program holds the folder, or a box nobody could answer came
    // up in a run that would otherwise read as good.
    uint32_t ExitInstance() const;

    // Runs the program as main() does: InitInstance, then the exit status
    // (ExitInstance fitted to 8 bits). --help and -h print the usage. The
    // window's road first calls installDrives (when given), which says on
    // standard error why it failed and returns false to end the program.
    int Run(int argc, char** argv, bool (*installDrives)() = nullptr);

    // Called once the top-level window's message loop runs (after its
    // start-up), so that a test can look at the window and close it.
    static void SetAfterStartHook(std::function<void(CMassProductionDlg&)> hook);

  private:
    int RunWindow();

    bool failed_ = false;
    bool windowRan_ = false;
    // A box went unanswered while the window ran (nobody at the screen).
    bool unanswered_ = false;
};
