// The Test page's start: the settings it reads and writes back, the logs it
// names, and OnInitDialog with the set-up steps it runs in order.
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/autorun.h"
#include "app/fixture_link.h"
#include "app/report_list_sink.h"
#include "app/run_logs.h"
#include "app/run_preparation.h"
#include "app/run_reports.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_scan.h"
#include "app/test_page_settings.h"
#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/system_helpers.h"
#include "devio/usb_port_map.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/fixture_state.h"
#include "state/key_fields.h"
#include "state/run_state.h"
#include "ui/prompter.h"
#include "ui/status_bar.h"

using namespace tp;

// --- Settings readers and writers of the page ----------------------------------------

void CTestPageDlg::SaveProgramEfuseSetting() {
    // The member is set before the write, so the current session uses the operator's choice even
    // when the file can't be written; only the next start then loses it.
    efuseChecked_ = IsChecked(IDC_PROGRAM_EFUSE) ? 1 : 0;
    // A choice that never reached the file is gone at the next start: say so.
    if (!WriteProgramEfuseSetting(paths_.defaultIni, efuseChecked_)) {
        ui::MessageBox(std::string("Can't write ") + paths_.defaultIni +
                           ", the Program eFuse setting is not saved.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    }
}

void CTestPageDlg::LoadBypassVolumeList() {
    // The zeroed buffer means that a read which leaves it untouched shows as an empty pane, not as
    // stray bytes. The text is decoded with the system's 8-bit encoding, not as UTF-8.
    char volumes[260] = {};
    ReadBypassVolumeText(kBypassMapFile, volumes, sizeof volumes);
    if (statusBar_) statusBar_->setPaneText(4, QString::fromLocal8Bit(volumes));
}

void CTestPageDlg::LoadTcpIpSetting() {
    const std::string file = std::string(paths_.programFolder) + "\\TCPIP.def";
    ReadTcpIpSetting(file.c_str(), tcpIp_);
    // The controls are shown whatever the read gave. The values stay in tcpIp_, which the run code
    // reads through TcpIp(), so a missing edit field only skips the display.
    for (int id : {IDC_TCP_GROUP, IDC_TCP_IP_LABEL, IDC_TCP_PORT_LABEL, IDC_TCP_IP, IDC_TCP_PORT,
                   IDC_CONNECT}) {
        Show(id, true);
    }
    if (auto* ip = control<QLineEdit>(IDC_TCP_IP)) {
        ip->setText(QString("%1.%2.%3.%4")
                        .arg(tcpIp_.ip[0])
                        .arg(tcpIp_.ip[1])
                        .arg(tcpIp_.ip[2])
                        .arg(tcpIp_.ip[3]));
    }
    if (auto* port = control<QLineEdit>(IDC_TCP_PORT))
        port->setText(QString::number(tcpIp_.hostPort));
}

// Box, its check and the mode flag are set together, so that what the operator sees matches
// g_EraseSystemBlockMode. OnInitDialog zeroes that flag early, so this must run after that point.
void CTestPageDlg::ShowEraseSystemBlock() {
    Show(IDC_ERASE_SYSTEM_BLOCK, true);
    g_EraseSystemBlockMode = 1;
    Check(IDC_ERASE_SYSTEM_BLOCK, true);
}

// --- Log names ----------------------------------------------------------------------

void CTestPageDlg::OpenMesLog() {
    // The caption follows the flag at the time of the call. WarnBarcodeConflicts can turn the flag
    // on, so it has to run first.
    if (!SettingFlags.ENABLEBARCODEWWN) {
        Show(IDC_BAR_CODE_SN_WWN, false);
        return;
    }
    // When no path can be built, no header is written and the caption keeps its present
    // visibility.
    if (!BuildMesLogPath(paths_.settingFile, paths_.programFolder, logs_)) return;
    if (writeLogHeader) writeLogHeader(*this);
    Show(IDC_BAR_CODE_SN_WWN, true);
}

void CTestPageDlg::OpenDataLog() {
    if (!BuildMesLogPath(paths_.settingFile, paths_.programFolder, logs_)) return;
    if (writeLogHeader) writeLogHeader(*this);
}

// Rebuilds the names in the same logs_ that OpenMesLog and OpenDataLog fill, but leaves
// writeLogHeader uncalled. A failed build is not reported here.
void CTestPageDlg::SwitchDataLogDay() {
    BuildMesLogPath(paths_.settingFile, paths_.programFolder, logs_);
}

void CTestPageDlg::OpenRunLog() {
    // The address is looked up only for this kind of log. A failed lookup leaves an empty text, so
    // nothing half-written or left from an earlier call is used.
    if (SettingFlags.RerevuvLog && !GetMacAddress(logs_.macText, sizeof logs_.macText)) {
        logs_.macText[0] = '\0';
    }
    // With both flags set the first caption wins, although both flags still go to
    // BuildRunLogPaths. With neither set the caption stays as built.
    if (SettingFlags.ENABLE_MP_LOG) {
        SetText(IDC_ENABLE_LOG, "Enable Virodi Log");
    } else if (SettingFlags.RerevuvLog) {
        SetText(IDC_ENABLE_LOG, "Enable Rerevuv Log");
    }
    if (!BuildRunLogPaths(paths_.programFolder, platform::sysinfo::LocalTime(),
                          SettingFlags.ENABLE_MP_LOG, SettingFlags.RerevuvLog, logs_)) {
        TraceLog("[OpenRunLog]: the log path does not fit");
        return;
    }
    if (writeLogHeader) writeLogHeader(*this);
}

// --- Initialisation -------------------------------------------------------------------

void CTestPageDlg::SetupFixedPorts() {
    // Zeroed before the flag is tested, so a page started with the feature off does not keep a
    // count from an earlier one.
    FixedPortCount = 0;
    if (!SettingFlags.ENABLESORTUSB) return;
    Show(IDC_FIX_USB_PORT, true);
    const char* file = SettingFlags.FixUsbPortFile;
    // A folder that carries the file's name does not count as the file. It falls through to the
    // creation below, where it ends in the "Can't create file" error.
    if (platform::fs::Exists(file) && !platform::fs::IsDirectory(file)) {
        LoadFixedUsbPortSlots(file);
        return;
    }
    const char* root = SettingFlags.PortInfoRoot;
    if (!platform::fs::CreateDirectories(root)) {
        FatalSetupError(std::string("Can't create folder, please help to create it manually.\r\n"
                                    "Path = ") +
                        root);
        return;
    }
    // The folder must exist before this point, since opening a file for writing does not create
    // its parent folders.
    FILE* created = platform::fs::IsDirectory(file) ? nullptr : platform::fs::OpenFile(file, "wb");
    if (!created) {
        FatalSetupError(std::string("Can't create file = ") + file);
        return;
    }
    // Nothing is written: the empty file only has to exist, and the next start then takes the
    // loading branch above. The slot table is cleared to match a file without entries.
    std::fclose(created);
    std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
}

void CTestPageDlg::WarnBarcodeConflicts() {
    SettingFlagsRecord& f = SettingFlags;
    if (f.ShowPPID && f.ShowBarcodePSIDMSID) {
        ui::MessageBox(
            "Please Check Setting.set Conflict ShowPPID=1 and ShowBarcodePSIDMSID=1, "
            "Please modify it!",
            "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    }
    if (f.ENABLEBARCODE && f.ENABLEBARCODEWWN) {
        ui::MessageBox(
            "Please Check Setting.set Conflict ENABLEBARCODE=1 and ENABLEBARCODEWWN=1, "
            "Please modify it!",
            "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    }
    // ShowPPID wins when both options are set. Either one forces ENABLEBARCODEWWN on in memory,
    // and OnInitDialog relies on that right afterwards, when OpenMesLog runs and when it chooses
    // between the data log and the run log.
    if (f.ShowPPID) {
        SetText(IDC_BAR_CODE_SN_WWN, "Bar Code    SN && WWN && PPID");
        f.ENABLEBARCODEWWN = 1;
    } else if (f.ShowBarcodePSIDMSID) {
        SetText(IDC_BAR_CODE_SN_WWN, "Bar Code    SN && WWN && PSID/MSID");
        f.ENABLEBARCODEWWN = 1;
    }
}

void CTestPageDlg::SetupStatusBar() {
    // The panes have to exist before their texts are set. Pane 4 starts as "DisConnected", is
    // replaced by the bypass volumes when that option is on, and is handed to the fixture link
    // later if SetupComPort finds it enabled.
    LayoutStatusPanes();
    statusBar_->setMinimumHeight(25);
    statusBar_->setPaneText(0, "Test Count : 0");
    statusBar_->setPaneText(1, "Pass : 0");
    statusBar_->setPaneText(2, "Fail : 0");
    statusBar_->setPaneText(4, "DisConnected");
    if (SettingFlags.SETTINGBYPASSVOLUMES) LoadBypassVolumeList();
}

void CTestPageDlg::LayoutStatusPanes() {
    if (!statusBar_) return;
    // Five parts ending at u, u + v, u + 2v, u + 2v + u and the right edge.
    const int u = std::max(width(), 200) / 5;
    // Integer arithmetic: a width of 1000 gives u = 200 and v = 160, so the parts end at 200, 360,
    // 520 and 720. Widths below 200 count as 200, which gives u = 40 and v = 32.
    const int v = u * 8 / 10;
    // Small width changes often leave u the same, for example 1000 to 1004, and then the panes are
    // not rebuilt. The pane count is checked too, so the first call builds them.
    if (u == statusPaneUnit_ && statusBar_->paneCount() == 5) return;
    statusPaneUnit_ = u;
    // The texts are saved and put back around the rebuild, so the counters and the link state
    // survive a new layout.
    std::vector<QString> texts;
    for (int i = 0; i < statusBar_->paneCount(); ++i) texts.push_back(statusBar_->paneText(i));
    statusBar_->setPanes({u, v, v, u, 0});
    for (size_t i = 0; i < texts.size(); ++i) {
        statusBar_->setPaneText(static_cast<int>(i), texts[i]);
    }
}

void CTestPageDlg::SetupComPort() {
    ReadComPortSetting(paths_.defaultIni, fixtureCom_);
    Check(IDC_COM_CHECK, fixtureCom_.enabled != 0);
    ShowComPortControls();
    if (auto* combo = control<QComboBox>(IDC_COM_COMBO)) {
        // Refilling the combo and setting its index would otherwise signal a selection change, as
        // if the operator had picked a port. OnSelchangeComPort is already connected by now.
        const QSignalBlocker block(combo);
        combo->clear();
        for (int port = 1; port <= 20; ++port) {
            combo->addItem(QString::asprintf("COM %.2d", port));
        }
        // The stored index counts from 0, so 4 selects "COM 05" and 19 the last entry, "COM 20".
        // Anything outside 0 to 19 leaves nothing selected.
        const int index = fixtureCom_.portIndex;
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
    // The shared fixture state is reset before the link is opened below, so that the reset can't
    // wipe out anything the opened link sets.
    for (auto& mark : g_Fixture.ready) mark = 0;
    g_Fixture.startPending = 0;
    // At least one port is kept, so a layout count of 0 becomes 1, and the upper limit is the size
    // of the port tables.
    g_Fixture.portCount = std::clamp(layout_.portCount, 1, int(kMaxPorts));
    g_Fixture.comOpen = 0;
    runState_.fixturePowerOff = SendFixturePowerOff;
    // Pane 4 is the bypass list's while the link is not in use.
    if (fixtureCom_.enabled) {
        OpenFixtureLink();
        RefreshFixtureLinkStatus();
    }
}

// Drive ids are reset for the layout's ports only, while card flags and pass marks are cleared
// over their whole tables. Ports beyond the layout keep the kNoDriveId that OnInitDialog gave
// them. It must run before a scan is requested, or it would erase the scan's result.
void CTestPageDlg::ResetPortTables() {
    for (int port = 1; port <= layout_.portCount; ++port) {
        PortCardFlags[port] = 0;
        PortDriveTable[port] = kNoDriveId;
    }
    std::memset(PortCardFlags, 0, sizeof PortCardFlags);
    for (auto& mark : g_PortPassMark) mark = 0;
}

void CTestPageDlg::SetRunOptionChecks() {
    using keys::Set;
    // The file is read afresh on each call. OnInitDialog and OnFirstPaint both call this, so at
    // the first paint the boxes and their flags go back to the file's values.
    const keys::SettingReading file(paths_.settingFile);
    autoTest_ = file.Int(Set::OPTION_ENABLEAUTOTEST);
    Check(IDC_AUTO_TEST, autoTest_ != 0);
    saveLogFile_ = file.Int(Set::OPTION_SaveLogFile);
    Check(IDC_ENABLE_LOG, saveLogFile_ != 0);
    g_ClearSmartMode = file.Int(Set::OPTION_ClearSmart);
    Check(IDC_CLEAR_SMART, g_ClearSmartMode != 0);
    const bool backupShown = SettingFlags.B16 && SettingFlags.ShowBackupCapTest;
    // While the box is not offered the flag is forced to 0, whatever the file says, so a hidden
    // option can't take effect.
    doBackupCapTest_ = backupShown ? file.Int(Set::FUNCTION_DoBackupCapTest) : 0;
    Check(IDC_BACKUP_CAP_TEST, doBackupCapTest_ != 0);
}

// The order of the steps matters: tables are cleared first, then the settings are loaded, then the
// controls are set from them, and scans or timed runs come last. A false result means only that no
// configuration was chosen; the page is set up all the same.
bool CTestPageDlg::OnInitDialog() {
    // 1-4: the page's tables start cleared.
    g_TestPageInitialised = 1;
    g_pTestPageActive = this;
    SetPortTimerOwner(this);
    g_AutoHandlerConnected = 0;
    // These tables are indexed by port number from 1, with entry 0 unused as a port, hence the
    // inclusive limit. The check boxes and the step and error codes below count from 0 instead, so
    // port 3 has box 1547.
    for (int port = 0; port <= kMaxPorts; ++port) {
        PortCardFlags[port] = 0;
        PortDriveTable[port] = kNoDriveId;
        portEnables_[port] = 1;
    }
    for (auto& mark : g_PortPassMark) mark = 0;
    for (int i = 0; i < kMaxPorts; ++i) Check(IDC_PORT_CHECK_BASE + i, true);
    // No scan of this page has run yet: the QC button waits for one.
    if (g_TestPageScan.running.load() == 0) g_TestPageScan.done = 0;
    g_EraseSystemBlockMode = 0;
    // Cleared before the setting file is loaded, so the Clear Smart box further down appears only
    // if something after this line turns the option on.
    SettingFlags.ENABLECLEARSMARTFEATURE = 0;
    SetRunStartDate(platform::sysinfo::LocalTime());
    for (int i = 0; i < kMaxPorts; ++i) {
        PortStepCodes[i] = 0;
        PortErrorCodes[i] = 0;
    }

    // 5: paths, settings, log folders.
    if (!BuildTestPagePaths(paths_)) TraceLog("[CTestPageDlg]: the program folder is unknown");
    // Fills SettingFlags, which nearly every later step tests, so nothing that depends on an
    // option may move above it.
    LoadTestPageSetting(paths_.settingFile);
    if (!g_SettingFileNotes.empty()) {
        ui::MessageBox("These settings are taken otherwise than written:\r\n" + g_SettingFileNotes,
                       "WARNING", ui::MB_OK | ui::MB_ICONWARNING);
    }
    WarnOptionConflicts(*this);
    CreateLogFolders(paths_.programFolder);

    // 6: program eFuse.
    efuseChecked_ = 0;
    // With the option off, efuseChecked_ stays 0 and the stored choice in the defaults file is not
    // even read.
    programEfuseEnable_ = SettingFlags.ENPROGRAMEFUSE;
    if (programEfuseEnable_) {
        Show(IDC_PROGRAM_EFUSE, true);
        efuseChecked_ = keys::ReadInt(keys::Def::MAIN_PROGRAMEFUSE, paths_.defaultIni);
        Check(IDC_PROGRAM_EFUSE, efuseChecked_ != 0);
    }
    onClicked(IDC_PROGRAM_EFUSE, [this] { SaveProgramEfuseSetting(); });
    onSelChange(IDC_CONFIG_COMBO, [this] { OnSelchangeConfigCombo(); });
    onClicked(IDC_CONNECT, [this] { OnButtonConnect(*this); });
    onClicked(IDC_COM_CHECK, [this] { OnCheckEnableComPort(); });
    onSelChange(IDC_COM_COMBO, [this] { OnSelchangeComPort(); });
    // The callback is tested at the click, not here, so it may be set or replaced after
    // initialisation.
    onClicked(IDC_TRAINING_WINDOWS, [this] {
        if (openTrainingWindow) openTrainingWindow();
    });

    // 7-8: tester update (never offered) and AutoRun.
    Show(IDC_UPDATE_TESTER, false);
    g_AutoRunToggle = 0;
    if (SettingFlags.EnAutoRunTest) {
        Show(IDC_AUTORUN, true);
        SetText(IDC_AUTORUN, "AutoRun Test");
    }

    // 9: fixed USB ports.
    SetupFixedPorts();

    // 10-12: bar-code conflicts, the MES log, the run log.
    WarnBarcodeConflicts();
    OpenMesLog();
    Show(IDC_BAR_CODE, SettingFlags.ENABLEBARCODE != 0);
    Show(IDC_TRAINING_WINDOWS, SettingFlags.ShowTrainingWindow != 0);
    Show(IDC_DEBUG, SettingFlags.ENDBGMODE != 0);
    // WarnBarcodeConflicts may have just set ENABLEBARCODEWWN, so ShowPPID or ShowBarcodePSIDMSID
    // also leads to the data log. Both branches fill the same logs_.
    if (SettingFlags.ENADATA || SettingFlags.ENABLEBARCODEWWN) {
        OpenDataLog();
    } else {
        OpenRunLog();
    }

    // 13-16: optional controls.
    if (SettingFlags.ENABLENETCONNECT) LoadTcpIpSetting();
    if (SettingFlags.ENABLEERASESYSTEMBLOCK) ShowEraseSystemBlock();
    if (SettingFlags.ENAUTOBATCHMODE) {
        SetText(IDC_AUTO_TEST, "Auto Batch Test");
        // This shows the boxes of all possible ports; those beyond the layout are hidden again
        // further down, once the port count is known.
        for (int i = 0; i < kMaxPorts; ++i) Show(IDC_PORT_CHECK_BASE + i, true);
    }
    if (SettingFlags.ENABLECLEARSMARTFEATURE) Show(IDC_CLEAR_SMART, true);
    Check(IDC_QC_TEST_ONLY, SettingFlags.QCTestOnly != 0);
    Check(IDC_ONLY_CHECK_MIXED, SettingFlags.OnlyCheckIfMixedFlash != 0);
    Check(IDC_DRIVE_ON_SATA, SettingFlags.ENABLEPATAPASSTHROUGHUDMA != 0);
    SettingFlags.CheckFlashIdCount = ClampCheckFlashIdCount(SettingFlags.CheckFlashIdCount);
    if (SettingFlags.B16 && SettingFlags.ShowBackupCapTest) Show(IDC_BACKUP_CAP_TEST, true);
    if (SettingFlags.BeQCTool) ArrangeQcLayout(*this);

    // 17-18: the driver-wizard timer; counters cleared.
    onTimer(kTimerDriverWizard, 1000, [this] { OnTimer(kTimerDriverWizard); });
    // Tells the first paint that OnFirstPaint is still due; that method clears it again.
    firstPaint_ = true;
    g_PassCount = 0;
    g_FailCount = 0;
    g_TotalCount = 0;
    g_MPRunning = 0;

    // 20-25: status bar, port list, COM port, tiles.
    SetupStatusBar();
    SetupPortList();
    // Numbers and tiles use the port itself as offset: with a 4-port layout hiding starts at 1119
    // and 2205.
    for (int port = layout_.portCount + 1; port <= kMaxPorts; ++port) {
        Show(IDC_PORT_NUMBER_BASE + port, false);
        Show(IDC_PORT_TILE_BASE + port, false);
    }
    SetupComPort();
    for (int port = layout_.portCount + 1; port <= kMaxPorts; ++port) {
        // Boxes are offset by port - 1, so port 5 has box 1549, unlike the number and tile ids.
        const int check = IDC_PORT_CHECK_BASE + port - 1;
        // The box is the port's enable that the scan reads.
        Check(check, false);
        Show(check, false);
        for (int id : {check, IDC_PORT_NUMBER_BASE + port, IDC_PORT_TILE_BASE + port}) {
            if (QWidget* w = control(id)) w->setEnabled(false);
        }
        // Matches the cleared box, so PortEnable's table and the controls agree that the port is
        // not in use.
        portEnables_[port] = 0;
    }
    SetupPortTiles();

    // 26: the configuration choice. Without any configuration the port
    // tables and the option boxes are still set up; only the start-up scan
    // and run, which need a configuration, are left out.
    const bool haveConfig = ChooseConfiguration();

    // 27-29.
    ResetPortTables();
    const keys::SettingReading setting(paths_.settingFile);
    const int pnyMode = setting.Int(keys::Set::OPTION_ENABLEPNYMODE);
    const int pnyZudedi = setting.Int(keys::Set::OPTION_ENABLEPNYZUDEDI);
    if (pnyMode || pnyZudedi) Show(IDC_AUTO_TEST, false);
    if (pnyZudedi) Show(IDC_WORK_ORDER, true);
    // The paint-time scan needs a configuration as well as the mode, since a scan without one is
    // left out.
    scanAtFirstPaint_ = pnyMode != 0 && haveConfig;
    SetRunOptionChecks();
    // A box ticked from the file comes without a click, so its handling is run here by hand.
    // SetRunOptionChecks must come first, as it sets autoTest_.
    if (autoTest_) controls_->OnOptionBox(IDC_AUTO_TEST);
    if (!haveConfig) return false;

    // 30-31: start-up scan and run.
    if (SettingFlags.OpenScan) RequestScan();
    if (SettingFlags.OpenMP) onTimer(kTimerOpenMP, 2000, [this] { OnTimer(kTimerOpenMP); });
    return true;
}

void CTestPageDlg::OnFirstPaint() {
    // Cleared before the work below, so a further paint does not start it again.
    firstPaint_ = false;
    SetRunOptionChecks();
    // A scan of the start-up (OpenScan) found the drives that the rows show
    // ready and that Start runs: its tables stay.
    if (g_TestPageScan.done.load() == 0 && g_TestPageScan.running.load() == 0) {
        std::memset(PortCardFlags, 0, sizeof PortCardFlags);
        for (auto& mark : g_PortPassMark) mark = 0;
    }
    // ENABLENETCONNECT is required because only then did OnInitDialog load the address into
    // tcpIp_. The short timer lets the connection start after the paint has finished instead of
    // inside it.
    if (SettingFlags.ENABLENETCONNECT && SettingFlags.AUTOCONNECTNET) {
        onTimer(kTimerAutoConnect, 1, [this] { OnTimer(kTimerAutoConnect); });
    }
}
