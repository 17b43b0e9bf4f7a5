#include "app/mass_production_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "app/about_dlg.h"
#include "app/page_tab_ctrl.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_factory.h"
#include "app/test_page_scan.h"
#include "app/test_page_settings.h"
#include "devio/shared_helpers.h"
#include "platform/devnotify.h"
#include "platform/error.h"
#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "settings/ignore_volume_dlg.h"
#include "settings/quorix_binding.h"
#include "state/key_fields.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

char g_VersionCode[16] = {};

namespace {

IgnoreVolumeDialogRunner g_ignoreVolumeRunner = RunIgnoreVolumeDialogOnWindow;

// The window's own timer, apart from the pages' ids.
constexpr int kTimerCloseWhenIdle = 0x7A01;
constexpr int kIdlePollMs = 200;

constexpr size_t kTitleMax = 511;
constexpr size_t kCaptionMax = 255;
constexpr size_t kTitleTextMax = 34;

}  // namespace

std::string BuildMainTitle(const MainTitleParts& parts, std::string& versionCode) {
    const std::string caption = parts.caption.substr(0, kCaptionMax);
    const size_t dash = caption.find('-');
    std::string product = caption.substr(0, dash);
    std::string second;
    if (dash != std::string::npos) {
        const size_t next = caption.find('-', dash + 1);
        second = caption.substr(dash + 1,
                                next == std::string::npos ? std::string::npos : next - dash - 1);
    }
    // The code sits 14 characters into the second piece: a caption without
    // it gives no code rather than a read past its end.
    versionCode = second.size() > 14 ? second.substr(14, 6) : std::string();
    if (!parts.quorixVersion.empty()) product += "<Quorix " + parts.quorixVersion + ">";
    const std::string titleText = parts.titleText.substr(0, kTitleTextMax);

    char title[kTitleMax + 1];
    if (parts.clearSmartMode) {
        std::snprintf(title, sizeof title, "%s(%s)",
                      "VX7093  B27       Clear S.M.A.R.T. Tool Version 1.7", versionCode.c_str());
    } else if (parts.qcMode) {
        std::snprintf(title, sizeof title, "                   - %s B27 QC Tool %s -     %s",
                      "VX7092", versionCode.c_str(), titleText.c_str());
    } else {
        std::snprintf(title, sizeof title, "%s  - VX7093 IM 3D B27 %s -     %s", product.c_str(),
                      versionCode.c_str(), titleText.c_str());
    }
    return (std::string(title) + "** RSA **").substr(0, kTitleMax);
}

int LoadBypassVolumeMap() {
    for (int i = 0; i < kMaxDisks; ++i) {
        VolumeBypassTable[i].letter = static_cast<char>('C' + i);
        VolumeBypassTable[i].skip = 0;
    }
    char value[260] = {};
    ReadBypassVolumeText(kBypassMapFile, value, sizeof value);
    if (value[0] == '\0') return 0;
    int found = 0;
    char* save = nullptr;
    for (char* token = strtok_r(value, " \t,", &save); token != nullptr;
         token = strtok_r(nullptr, " \t,", &save)) {
        bool matched = false;
        for (int i = 0; i < kMaxDisks; ++i) {
            if (token[0] == VolumeBypassTable[i].letter) {
                VolumeBypassTable[i].skip = 1;
                matched = true;
                found = 1;
            }
        }
        if (!matched && token[0] >= 'c' && token[0] <= 'z') {
            TraceLog("[LoadBypassVolumeMap]: lower-case volume %c ignored", token[0]);
        }
    }
    return found;
}

bool NobodyAnswersBoxes(std::string_view platformName, const char* settingFile) {
    if (platformName == "offscreen" || platformName == "minimal") return true;
    const keys::SettingReading file(settingFile);
    return file.Int(keys::Set::OPTION_OpenMP) != 0 && file.Int(keys::Set::OPTION_FinishClose) != 0;
}

int TakeProgramFolderLock(platform::FolderLock& lock) {
    const std::string folder = platform::fs::ProgramFolder();
    switch (lock.Lock(folder + kProgramLockFile)) {
        case platform::FolderLock::Result::kLocked:
            return 1;
        case platform::FolderLock::Result::kHeldElsewhere:
            ui::MessageBox("Another Mastrel is already running on the program folder " + folder +
                               ".\r\nTwo programs on one folder would hand out the same serial "
                               "numbers and mix their reports: close the other one first.",
                           "ERROR", ui::MB_OK | ui::MB_ICONERROR);
            return 0;
        case platform::FolderLock::Result::kFailed:
            break;
    }
    // Without the lock nothing keeps a second program off the folder: a
    // folder where not even the lock file can be made holds no logs either.
    char text[1024];
    std::snprintf(text, sizeof text, "Can't create the lock file %s%s, Error Code=%u",
                  folder.c_str(), kProgramLockFile, platform::GetLastError());
    ui::MessageBox(text, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    return 0;
}

void SetIgnoreVolumeDialogRunner(IgnoreVolumeDialogRunner runner) {
    g_ignoreVolumeRunner = runner;
}

void RunIgnoreVolumeDialogOnWindow() {
    RunIgnoreVolumeDialog(ShowTestPageBypassVolumes);
}

CMassProductionDlg::CMassProductionDlg(QWidget* parent) : ui::Dialog(parent), pageHost_(nullptr) {
    setWindowTitle(kMainCaption);
    setObjectName("CMassProductionDlg");
    setWindowIcon(ProgramIcon());
    // The About item after a separator, as the window menu carries it.
    systemMenu_ = new QMenu(this);
    systemMenu_->addSeparator();
    QAction* about = systemMenu_->addAction(kAboutMenuText);
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(kIdmAboutBox); });
    // The page host reads its flags when the window is built.
    pageHost_ = new CPageTabCtrl(this);
    addControl(1170, pageHost_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageHost_);
}

CMassProductionDlg::~CMassProductionDlg() {
    OnDestroy();
}

bool CMassProductionDlg::OnInitDialog() {
    if (ui::NobodyAtScreen()) {
        // Boxes come from any thread; the window hears of them on its own.
        ui::SetUnansweredBoxListener([this] { ui::post(this, [this] { CloseWhenIdle(); }); });
        boxListener_ = true;
    }
    programFolder_ = platform::fs::ProgramFolder();
    settingFile_ = programFolder_ + "\\VUV_IR\\Setting.set";
    // Every key of a file that is not text reads as missing: the tool would
    // run on its defaults and blame a key.
    if (const std::string fault = SettingFileTextFault(settingFile_.c_str()); !fault.empty()) {
        ui::MessageBox(fault, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        reject();
        return false;
    }
    LoadMainSetting(settingFile_.c_str());

    // Quorix, the package and the ISP image; with Vavira the signing library
    // and key set A. Each failure has shown its message.
    if (!RunSecurityStartup(SettingFlags.Vavira)) {
        reject();
        return false;
    }
    int version[4] = {};
    if (_Get_Quorix_Version != nullptr && _Get_Quorix_Version(version) == 1) {
        char text[64];
        std::snprintf(text, sizeof text, "V%d.%d.%d.%d", version[0] & 0xFF, version[1] & 0xFF,
                      version[2] & 0xFF, version[3] & 0xFF);
        quorixVersion_ = text;
    }

    // The volumes to leave alone are known before any page can scan, and only
    // when the option asks for them: a map left behind must not hide volumes
    // from a scan that was told to take them all. The Test page reads the
    // option with its words later, so it is read here on its own.
    const int bypassVolumes = keys::ReadInt(keys::Set::OPTION_SETTINGBYPASSVOLUMES, settingFile_);
    const int bypassFound = bypassVolumes ? LoadBypassVolumeMap() : 0;

    pageHost_->CreatePages();
    // Device nodes changed (7), as the window would be told of it.
    deviceWatcher_ = platform::devnotify::Watcher::Start(
        [this] { ui::post(this, [this] { OnDeviceChange(7, 0); }); });
    // Large enough for the largest page, within the screen.
    QSize size = sizeHint().expandedTo(QSize(1024, 720));
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableSize());
    resize(size);

    MainTitleParts parts;
    parts.caption = windowTitle().toStdString();
    parts.quorixVersion = quorixVersion_;
    parts.titleText = SettingFlags.TITLEBARSTR;
    parts.clearSmartMode = SettingFlags.ENABLECLEARSMARTTOOL != 0;
    parts.qcMode = SettingFlags.BeQCTool != 0;
    std::string versionCode;
    const std::string title = BuildMainTitle(parts, versionCode);
    std::memset(g_VersionCode, 0, sizeof g_VersionCode);
    std::memcpy(g_VersionCode, versionCode.data(), versionCode.size());
    setWindowTitle(QString::fromStdString(title));

    if (SettingFlags.ENABLEMAXWINDOWS) setWindowState(windowState() | Qt::WindowMaximized);

    // The question runs once the window is up, on the user-interface thread
    // (a dialog needs it), and is dropped if the window goes first.
    if (bypassVolumes && !bypassFound) {
        ui::post(this, [this] { BypassVolumeCheck(); });
    }
    return true;
}

void CMassProductionDlg::BypassVolumeCheck() {
    startupCheckAsked_ = true;
    if (ui::NobodyAtScreen()) {
        // A dialog nobody can answer would hold the run for ever.
        ui::CancelUnattended("Ignore Volume Settings", "a dialog");
        return;
    }
    if (g_ignoreVolumeRunner != nullptr) g_ignoreVolumeRunner();
}

void CMassProductionDlg::CloseWhenIdle() {
    // A run that has begun ends first: its drives are finished and booked
    // rather than cut off half programmed. So does a Start that is still
    // readying its run while the window answers events.
    const bool starting = g_pTestPage != nullptr && g_pTestPage->RunState().starting;
    if (g_MPRunning.load() != 0 || g_TestPageScan.running.load() != 0 || starting) {
        if (!timerActive(kTimerCloseWhenIdle)) {
            onTimer(kTimerCloseWhenIdle, kIdlePollMs, [this] { CloseWhenIdle(); });
        }
        return;
    }
    killTimer(kTimerCloseWhenIdle);
    close();
}

void CMassProductionDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) != kIdmAboutBox) return;
    CAboutDlg about(this);
    about.exec();
}

void CMassProductionDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        OnSysCommand(kIdmAboutBox);
        return;
    }
    ui::Dialog::keyPressEvent(event);
}

void CMassProductionDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Only the row of the page tabs: the pages keep their own right clicks.
    const QWidget* tabs = pageHost_ ? pageHost_->tabBar() : nullptr;
    const QPoint at = pageHost_ ? pageHost_->mapFromGlobal(event->globalPos()) : QPoint();
    if (tabs == nullptr || at.y() < 0 || at.y() > tabs->geometry().bottom()) {
        event->ignore();
        return;
    }
    event->accept();
    systemMenu_->popup(event->globalPos());
}

void CMassProductionDlg::OnDeviceChange(uint32_t event, uintptr_t param) {
    if (auto* sink = dynamic_cast<DeviceChangeSink*>(pageHost_->PageOfSlot(0))) {
        sink->OnDeviceChange(event, param);
    }
}

void CMassProductionDlg::closeEvent(QCloseEvent* event) {
    if (!OnCancel()) {
        event->ignore();
        return;
    }
    ui::Dialog::closeEvent(event);
}

void CMassProductionDlg::OnDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (boxListener_) ui::SetUnansweredBoxListener(nullptr);
    deviceWatcher_.reset();
    // The pages may hold what the libraries gave them: they go first.
    delete pageHost_;
    pageHost_ = nullptr;
    if (g_hQuorixDll != nullptr) FreeQuorixDll();
    if (SettingFlags.Vavira && g_hSigningDll != nullptr) FreeSigningDll();
    std::memset(g_PrivateKeyPem, 0, sizeof g_PrivateKeyPem);
}
