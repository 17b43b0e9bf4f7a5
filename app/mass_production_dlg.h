// The program's one top-level window. Its start-up is the windowed start of
// the whole system: the tool state file's main keys, Quorix bound and the
// start-up security sequence run (with [OPTION] Vavira the signing library
// and its key set too), the pages created, the title built, and a one-time
// check whether the user should pick the volumes the scan must leave alone.
// Any failure of the security steps closes the window, which ends the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/dialog.h"

class CPageTabCtrl;
class QMenu;
namespace platform {
class FolderLock;
namespace devnotify {
class Watcher;
}
}  // namespace platform

// The caption of the window's resource; the title takes the product name and
// the version code from it.
inline constexpr const char* kMainCaption =
    "VRX Mass Production Tool                                     - VX7092 B0KB  Q3806B-";

// The 6-character version code cut from the caption, zero-filled (the run
// reports print it).
extern char g_VersionCode[16];

// The parts of the window title.
struct MainTitleParts {
    std::string caption;        // the window's resource caption
    std::string quorixVersion;  // "V%d.%d.%d.%d", empty when unknown
    std::string titleText;      // [OPTION] TITLEBARSTR
    bool clearSmartMode = false;
    bool qcMode = false;
};
// The window title of the settings' mode; versionCode receives the 6
// characters from index 14 of the caption's second "-" piece (empty when the
// caption is too short). At most 511 characters.
std::string BuildMainTitle(const MainTitleParts& parts, std::string& versionCode);

// `LoadBypassVolumeMap`: fills VolumeBypassTable from [MAP] VOL of
// "C:\VRX_Port_Info\BypassVol.map" (letters C to Z, upper case only). 1 when
// at least one volume is to be ignored.
int LoadBypassVolumeMap();

// What asks the start-up's volume question on the user-interface thread: the
// "Ignore Volume Settings" dialog, run modally (tests put their own).
using IgnoreVolumeDialogRunner = void (*)();
void SetIgnoreVolumeDialogRunner(IgnoreVolumeDialogRunner runner);
// The window's runner: the dialog, and after OK the Test page shows the
// saved volumes again.
void RunIgnoreVolumeDialogOnWindow();

// Whether nobody can answer the program's boxes: the window is drawn off
// screen (Qt's "offscreen" or "minimal" platform), or [OPTION] OpenMP and
// FinishClose of settingFile make the run start and close by itself.
bool NobodyAnswersBoxes(std::string_view platformName, const char* settingFile);

// The lock file in the program folder that keeps a second program off it.
inline constexpr const char* kProgramLockFile = "\\Mastrel.lock";
// Takes the program folder's lock into lock: 1, or 0 after a box that says
// why the program cannot go on (another one runs on the folder, or the lock
// file cannot be made).
int TakeProgramFolderLock(platform::FolderLock& lock);

class CMassProductionDlg : public ui::Dialog {
  public:
    explicit CMassProductionDlg(QWidget* parent = nullptr);
    ~CMassProductionDlg() override;

    // `OnInitDialog`: true when the window stays open; false after a start-up
    // failure (its message was shown) has closed it.
    bool OnInitDialog();

    // WM_DEVICECHANGE: handed to the first page first.
    void OnDeviceChange(uint32_t event, uintptr_t param);

    // `OnSysCommand`: the About command (kIdmAboutBox) runs the About box
    // modally; the window manager handles the rest of the window menu.
    void OnSysCommand(int command);
    // The window's own menu (a right click on the row of the page tabs, the
    // nearest this desktop has to the title bar's menu): the About item.
    QMenu* SystemMenu() const { return systemMenu_; }

    CPageTabCtrl& PageHost() { return *pageHost_; }
    const std::string& QuorixVersion() const { return quorixVersion_; }
    bool StartupCheckAsked() const { return startupCheckAsked_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // F1 opens the About box from anywhere in the window.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // `OnDestroy`: frees the libraries the start-up loaded.
    void OnDestroy();
    void BypassVolumeCheck();
    // With nobody at the screen, a box that needed an answer ends the
    // program: once no run or scan is going, the window closes.
    void CloseWhenIdle();

    CPageTabCtrl* pageHost_;
    QMenu* systemMenu_ = nullptr;
    std::string programFolder_;
    std::string settingFile_;
    std::string quorixVersion_;
    bool destroyed_ = false;
    bool startupCheckAsked_ = false;
    bool boxListener_ = false;
    // Disks coming and going, handed to the first page as a device change.
    std::unique_ptr<platform::devnotify::Watcher> deviceWatcher_;
};

// A page that wants the device arrival and removal notices of the window.
class DeviceChangeSink {
  public:
    virtual ~DeviceChangeSink() = default;
    virtual void OnDeviceChange(uint32_t event, uintptr_t param) = 0;
};
