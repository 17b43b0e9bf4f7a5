// The Test page (`CTestPageDlg`): the production page of the page host. It
// carries the port list (one row per port), one large tile per port, the
// configuration choice, Start, Scan Drive and the option boxes, and the
// status bar with the run's counters. Its initialisation loads the tool
// state file and the tool defaults, prepares the log names, builds the list,
// the tiles and the status bar, and arms its start-up timers.
//
// The run itself (scan, Start, the per-port threads, the timers' actions,
// the reports) is the run code's (test_page_run.h and its neighbours); the
// page hands it its buttons, its scan requests and its timers.
#pragma once

#include <QColor>
#include <QPixmap>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/auto_handler.h"
#include "app/mass_production_dlg.h"
#include "app/run_logs.h"
#include "app/test_page_controls.h"
#include "app/test_page_run.h"
#include "app/test_page_settings.h"
#include "state/limits.h"
#include "ui/dialog.h"

namespace controls {
class CHoverButton;
class CColorLabel;
class CReportListCtrl;
}  // namespace controls
namespace ui {
class StatusBar;
}
class QLabel;

// Control ids of the Test page.
namespace tp {
enum : int {
    IDC_QUIT = 2,
    IDC_QC = 3,
    IDC_DEBUG = 1004,
    IDC_QC_TEST_ONLY = 1024,
    IDC_COM_COMBO = 1025,
    IDC_ONLY_CHECK_MIXED = 1048,
    IDC_ONLY_CHECK_B16_MIXED = 1069,
    IDC_BACKUP_CAP_TEST = 1070,
    IDC_PORT_NUMBER_BASE = 1114,  // + port
    IDC_TRAINING_WINDOWS = 1225,
    IDC_COM_CHECK = 1296,
    IDC_SCAN = 1357,
    IDC_AUTO_TEST = 1359,
    IDC_ENABLE_LOG = 1366,
    IDC_CONFIG_COMBO = 1381,
    IDC_ERROR_CODE_DEFINE = 1498,
    IDC_DRAM_TEST = 1522,
    IDC_SPEND_TIME = 1533,
    IDC_PORT_CHECK_BASE = 1545,  // + port - 1
    IDC_UPDATE_TESTER = 1629,
    IDC_BAR_CODE = 1647,
    IDC_CLEAR_SMART = 1778,
    IDC_BAR_CODE_SN_WWN = 1807,
    IDC_WORK_ORDER = 1865,
    IDC_FIX_USB_PORT = 1866,
    IDC_ERASE_SYSTEM_BLOCK = 1915,
    IDC_FORCE_ROM_CODE = 1920,
    IDC_START = 1936,
    IDC_TCP_GROUP = 2066,
    IDC_TCP_IP = 2067,
    IDC_TCP_PORT = 2068,
    IDC_CONNECT = 2069,
    IDC_TCP_IP_LABEL = 2070,
    IDC_TCP_PORT_LABEL = 2071,
    IDC_CONFIG_SUMMARY = 2072,
    IDC_AUTORUN = 2084,
    IDC_PROGRAM_EFUSE = 2100,
    IDC_DRIVE_ON_SATA = 2167,
    IDC_PORT_TILE_BASE = 2200,  // + port
    IDC_BETA = 2278,
    IDC_LOG_MODIFIED = 2370,
    kComFrame = 3000,  // the frame of the COM controls
};
// Timer ids armed here.
enum : int {
    kTimerDriverWizard = 2,
    kTimerAutoConnect = 0x500,
    kTimerOpenMP = 0x601,
};
}  // namespace tp

class CTestPageDlg : public ui::Dialog, public DeviceChangeSink {
  public:
    explicit CTestPageDlg(QWidget* parent = nullptr);
    ~CTestPageDlg() override;

    // The page's initialisation; false when no configuration file exists
    // (the page stays up without a configuration).
    bool OnInitDialog();
    // Enter does not close the page.
    bool OnOK() override { return false; }

    // Enables or disables Start, Scan Drive, Quit, Debug, Fix USB Port,
    // Connect and Standby; with skipStart Start is left as it is.
    void EnableMainButtons(bool enable, bool skipStart);
    // Empties the row's cells of the shown columns 2 to 9.
    void ClearPortRowCells(int port);
    // Opens and closes again the drive of every port with a card, with the
    // main buttons disabled meanwhile: "PASS !" or "Can't get device
    // handle !" in its status cell. Not while a scan or a run holds drives.
    void CheckPortHandles();

    // [MAIN] PROGRAMEFUSE of the tool defaults from box 2100.
    void SaveProgramEfuseSetting();
    // The bypass map's [MAP] VOL in status pane 4.
    void LoadBypassVolumeList();
    // The auto-handler address of "\TCPIP.def" into its controls, shown.
    void LoadTcpIpSetting();
    // Shows and checks "Erase System Block".
    void ShowEraseSystemBlock();

    // Log names (run logs).
    void OpenMesLog();
    void OpenDataLog();
    void OpenRunLog();
    // The daily MES log's name for a new day, without its header.
    void SwitchDataLogDay();

    // The configuration choice (combo 1381). The combo always shows the
    // current configuration (g_ConfigName), the one Start builds and runs.
    void FillConfigCombo();
    // The name selected in the combo, "" for none; the index is remembered.
    std::string GetSelectedConfigName();
    // The operator's choice in the combo: made the current configuration
    // here and on the Parameter page (refused while ports run).
    void OnSelchangeConfigCombo();
    // Selects the current configuration in the combo and shows its summary
    // (nothing selected when it is not listed).
    void ReloadCurrentConfig();
    // Makes the combo's choice the current configuration for a run: false
    // when nothing is selected, or after a message naming a configuration
    // whose file is gone.
    bool UseSelectedConfig();
    // The summary of a configuration in control 2072 (nothing for "").
    void LoadConfigFile(const std::string& name);
    // Builds the configuration path from the current configuration name.
    void BuildConfigPath();

    // The run code's connections: the scan (Scan Drive, OpenScan, the first
    // paint's request), the log header writer and the fixture link. Unset
    // ones are skipped; each scan request is counted.
    std::function<void()> scanHandler;
    std::function<void(CTestPageDlg&)> writeLogHeader;
    std::function<bool(int comPort)> connectFixture;
    // The dialogs that the page's buttons open: the SSD information of a
    // port (its tile) and the training windows (1225).
    std::function<void(int port)> openSsdInformation;
    std::function<void()> openTrainingWindow;

    // A port tile's click: while no run goes on, remembers the port and,
    // when the scan found its drive, opens its SSD information.
    void OnPortCommand(int port);
    int SelectedPort() const { return selectedPort_; }
    int scanRequests() const { return scanRequests_; }

    // The fixture serial link (fixture_link.cpp).
    int OpenFixtureLink();
    void RefreshFixtureLinkStatus();
    void ShowComPortControls();
    void OnCheckEnableComPort();
    void OnSelchangeComPort();
    // A fixture text (`WM_PLC_COMMAND`), on the user-interface thread.
    void OnPLCCommand(const std::string& command, const std::string& second);
    int DownloadIni(const std::string& name);
    void SetTitleConfigName(const std::string& path);
    void SendStartTestResult(int resultFlag);
    // Closes the link and forgets it (the page's close): a link left open
    // would hand its texts to a page that is gone.
    void CloseFixtureLink();
    const ComPortSetting& FixtureCom() const { return fixtureCom_; }

    // State the run code reads.
    controls::CReportListCtrl* PortList() const { return list_; }
    controls::CHoverButton* PortTile(int port) const;
    // A tile's bitmap set by its resource number (176 idle, 177 drive in);
    // null for any other number.
    const QPixmap* TileBitmapById(int id) const;
    ui::StatusBar* StatusBarCtrl() const { return statusBar_; }
    const TestPagePaths& Paths() const { return paths_; }
    const RunLogState& Logs() const { return logs_; }
    RunLogState& Logs() { return logs_; }
    TestPageRunSettings& RunSettings() { return run_; }
    const PortListLayout& Layout() const { return layout_; }
    const std::string& ConfigPath() const { return configPath_; }
    int32_t PortEnable(int port) const;
    int32_t ProgramEfuseEnabled() const { return programEfuseEnable_; }
    int32_t EfuseChecked() const { return efuseChecked_; }
    bool FirstPaintPending() const { return firstPaint_; }
    int32_t AutoTestFlag() const { return autoTest_; }
    int32_t SaveLogFileFlag() const { return saveLogFile_; }
    int32_t DoBackupCapTestFlag() const { return doBackupCapTest_; }
    const TcpIpSetting& TcpIp() const { return tcpIp_; }
    TestPageRunState& RunState() { return runState_; }
    const TestPageRunState& RunState() const { return runState_; }
    AutoHandlerState& AutoHandler() { return autoHandler_; }
    const AutoHandlerState& AutoHandler() const { return autoHandler_; }
    // The option boxes, tool buttons, hot keys, list actions and close.
    TestPageControls& Controls() { return *controls_; }
    // WM_DEVICECHANGE handed on by the window.
    void OnDeviceChange(uint32_t event, uintptr_t param) override;

    // Control helpers by id for the run code.
    void Show(int id, bool on);
    void Check(int id, bool on);
    bool IsChecked(int id) const;
    void SetText(int id, const QString& text);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    friend class TestPageControls;
    void BuildWidgets();
    QWidget* BuildTopBar();
    QWidget* BuildPortTiles();
    QWidget* BuildOptions();
    void OnTimer(int id);
    void RequestScan();
    void SetupFixedPorts();
    void WarnBarcodeConflicts();
    void SetupStatusBar();
    void LayoutStatusPanes();
    void SetupPortList();
    void SetupComPort();
    void SetupPortTiles();
    bool ChooseConfiguration();
    bool MakeConfigCurrent(const std::string& name);
    void ResetPortTables();
    void SetRunOptionChecks();
    void OnFirstPaint();

    controls::CReportListCtrl* list_ = nullptr;
    ui::StatusBar* statusBar_ = nullptr;
    controls::CColorLabel* logModifiedLabel_ = nullptr;           // 2370
    controls::CColorLabel* betaLabel_ = nullptr;                  // 2278
    std::array<controls::CHoverButton*, kMaxPorts + 1> tiles_{};  // by port
    QPixmap tileBitmap_;                                          // bitmap 176
    QPixmap tileBitmapDone_;                                      // bitmap 177
    QColor pageColor_{190, 190, 190};

    int32_t portEnables_[kMaxPorts + 1] = {};
    int selectedPort_ = 0;
    TestPagePaths paths_;
    std::string configPath_;
    int configComboIndex_ = -1;
    int32_t programEfuseEnable_ = 0;
    int32_t efuseChecked_ = 0;
    RunLogState logs_;
    TestPageRunSettings run_;
    PortListLayout layout_;
    TcpIpSetting tcpIp_;
    ComPortSetting fixtureCom_;
    std::string fetchedConfigPath_;  // a fixture's "DOWNLOADINI", until the next choice
    TestPageRunState runState_;
    AutoHandlerState autoHandler_;
    int32_t autoTest_ = 0;
    int32_t saveLogFile_ = 0;
    int32_t doBackupCapTest_ = 0;
    bool firstPaint_ = false;
    bool scanAtFirstPaint_ = false;
    int scanRequests_ = 0;
    int statusPaneUnit_ = 0;
    std::unique_ptr<TestPageControls> controls_;
};
