#include "app/test_page_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/autorun.h"
#include "app/fixture_link.h"
#include "app/report_list_sink.h"
#include "app/run_preparation.h"
#include "app/run_reports.h"
#include "app/shell_globals.h"
#include "app/test_page_scan.h"
#include "controls/color_label.h"
#include "controls/hover_button.h"
#include "controls/report_list.h"
#include "controls/string_table.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/usb_port_map.h"
#include "pages/qc_setting_page.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "settings/parameter_page.h"
#include "state/fixture_state.h"
#include "state/run_state.h"
#include "tools/ssd_information_dlg.h"
#include "ui/prompter.h"
#include "ui/status_bar.h"

using namespace tp;

namespace {

// The port list's headers by column kind.
constexpr const char* kColumnHeaders[kPortListColumns] = {
    "Item",    "Progress", "Status",    "Capacity", "Serial Number",
    "VID/PID", "Flash ID", "Bad Block", "Inquiry",  "Write Protect",
};

constexpr int kTileWidth = 116;
constexpr int kTileHeight = 60;
constexpr int kTileFontHeight = 40;
// The tiles' tool-tip in the string table: what a tile's caption says.
constexpr int IDS_PORT_TILE_TIP = 190;

// A port tile's face: a drive bay with a dark front and a bevelled edge.
QPixmap TileBitmap(QColor face) {
    QPixmap bitmap(kTileWidth, kTileHeight);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, kTileHeight);
    gradient.setColorAt(0, face.lighter(135));
    gradient.setColorAt(1, face.darker(125));
    p.setBrush(gradient);
    p.setPen(QPen(face.darker(170), 2));
    p.drawRoundedRect(QRectF(1, 1, kTileWidth - 2, kTileHeight - 2), 6, 6);
    p.setPen(QPen(face.lighter(160), 1));
    p.drawLine(QPointF(60, kTileHeight - 14), QPointF(kTileWidth - 10, kTileHeight - 14));
    return bitmap;
}

// A COLORREF (0x00BBGGRR) as a colour.
QColor FromColorRef(uint32_t ref) {
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

}  // namespace

CTestPageDlg::CTestPageDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Test");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, pageColor_);
    setPalette(palette);
    tileBitmap_ = TileBitmap(QColor(70, 78, 90));
    tileBitmapDone_ = TileBitmap(QColor(40, 96, 60));
    BuildWidgets();
    ConnectRunHelperButtons(*this);
    g_pTestPage = this;
    g_pTestPageList = list_;
    g_MPRunning = 0;
    StopAllFlag = 0;
    g_AutoHandlerConnected = 0;
    scanHandler = [this] { OnButtonScanusb(*this); };
    openSsdInformation = [this](int port) {
        CSSDInformationDlg dialog(this);
        dialog.SetPort(port);
        dialog.DoModal();
    };
    writeLogHeader = WriteRunLogHeader;
    controls_ = std::make_unique<TestPageControls>(*this);
    // Closing the page closes both links: their readers hand texts to it.
    controls_->closeFixtureLink = [this] { CloseFixtureLink(); };
    controls_->closeAutoHandler = [this] { CloseAutoHandler(*this); };
}

CTestPageDlg::~CTestPageDlg() {
    // Ports stopped and booked, the customer log's totals, widths, windows
    // and links: the page's teardown.
    controls_->OnDestroy();
    if (PortTimerOwner() == this) SetPortTimerOwner(nullptr);
    if (g_pTestPage == this) {
        g_pTestPage = nullptr;
        g_pTestPageList = nullptr;
    }
    if (g_pTestPageActive == this) g_pTestPageActive = nullptr;
}

// --- Widgets -----------------------------------------------------------------------

void CTestPageDlg::BuildWidgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 0);
    outer->setSpacing(6);
    outer->addWidget(BuildTopBar());

    auto* middle = new QHBoxLayout;
    middle->setSpacing(8);
    middle->addWidget(BuildPortTiles());
    list_ = new controls::CReportListCtrl(kPortListColumns, this);
    list_->setMinimumWidth(420);
    addControl(1000, list_);
    middle->addWidget(list_, 1);
    outer->addLayout(middle, 1);

    outer->addWidget(BuildOptions());

    statusBar_ = new ui::StatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    outer->addWidget(statusBar_);
}

QWidget* CTestPageDlg::BuildTopBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* config = new QGroupBox("Configuration", bar);
    auto* grid = new QGridLayout(config);
    auto* combo = new QComboBox(config);
    combo->setMinimumWidth(220);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addControl(IDC_CONFIG_COMBO, combo);
    grid->addWidget(combo, 0, 0);
    auto* summary = new QLabel(config);
    summary->setMinimumWidth(360);
    summary->setTextFormat(Qt::PlainText);
    addControl(IDC_CONFIG_SUMMARY, summary);
    grid->addWidget(summary, 0, 1, 2, 1);
    auto* workOrder = new QLabel("Work Order Number : ", config);
    workOrder->hide();
    addControl(IDC_WORK_ORDER, workOrder);
    grid->addWidget(workOrder, 1, 0);
    row->addWidget(config);

    auto* start = new QPushButton("       Start           (Space Key)", bar);
    start->setMinimumSize(250, 64);
    QFont big = start->font();
    big.setPointSize(big.pointSize() + 5);
    big.setBold(true);
    start->setFont(big);
    addControl(IDC_START, start);
    connect(start, &QAbstractButton::clicked, this, [this] { OnBUTTONStart(*this); });
    auto* qc = new QPushButton("QC", bar);
    qc->setMinimumSize(250, 64);
    qc->setFont(big);
    qc->hide();
    addControl(IDC_QC, qc);
    connect(qc, &QAbstractButton::clicked, this, [this] { OnButtonQc(*this); });
    row->addWidget(start);
    row->addWidget(qc);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(4);
    const std::pair<int, const char*> commands[] = {
        {IDC_SCAN, "Scan Drive"},
        {IDC_QUIT, "Exit"},
        {IDC_ERROR_CODE_DEFINE, "Error Code Define"},
        {IDC_DEBUG, "Debug"},
    };
    int at = 0;
    for (const auto& [id, caption] : commands) {
        auto* b = new QPushButton(caption, bar);
        b->setMinimumWidth(130);
        addControl(id, b);
        if (id == IDC_SCAN) connect(b, &QAbstractButton::clicked, this, [this] { RequestScan(); });
        buttons->addWidget(b, at % 2, at / 2);
        ++at;
    }
    Show(IDC_DEBUG, false);
    row->addLayout(buttons);

    auto* time = new QLabel("Initial Card Spend Time", bar);
    time->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    time->setAlignment(Qt::AlignCenter);
    time->setMinimumWidth(200);
    QFont timeFont = time->font();
    timeFont.setPointSize(timeFont.pointSize() + 3);
    time->setFont(timeFont);
    addControl(IDC_SPEND_TIME, time);
    row->addWidget(time);

    auto* labels = new QVBoxLayout;
    logModifiedLabel_ = new controls::CColorLabel(bar);
    logModifiedLabel_->SetText("Log File Is Modified").SetTextColor(QColor(200, 0, 0));
    logModifiedLabel_->hide();
    addControl(IDC_LOG_MODIFIED, logModifiedLabel_);
    betaLabel_ = new controls::CColorLabel(bar);
    betaLabel_->SetText("Beta").SetTextColor(QColor(0, 0, 200));
    betaLabel_->hide();
    addControl(IDC_BETA, betaLabel_);
    labels->addWidget(logModifiedLabel_);
    labels->addWidget(betaLabel_);
    row->addLayout(labels);
    row->addStretch(1);
    return bar;
}

QWidget* CTestPageDlg::BuildPortTiles() {
    auto* box = new QGroupBox("Ports", this);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    for (int port = 1; port <= kMaxPorts; ++port) {
        auto* cell = new QWidget(box);
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        auto* head = new QHBoxLayout;
        head->setSpacing(2);
        auto* number = new QPushButton(QString("Port %1").arg(port), cell);
        number->setFlat(true);
        number->setFocusPolicy(Qt::NoFocus);
        addControl(IDC_PORT_NUMBER_BASE + port, number);
        auto* check = new QCheckBox(cell);
        check->hide();  // shown in auto batch mode
        addControl(IDC_PORT_CHECK_BASE + port - 1, check);
        head->addWidget(number);
        head->addStretch(1);
        head->addWidget(check);
        v->addLayout(head);
        auto* tile = new controls::CHoverButton(cell);
        tile->setFixedSize(kTileWidth, kTileHeight);
        addControl(IDC_PORT_TILE_BASE + port, tile);
        tiles_[static_cast<size_t>(port)] = tile;
        connect(tile, &QAbstractButton::clicked, this, [this, port] { OnPortCommand(port); });
        v->addWidget(tile);
        grid->addWidget(cell, (port - 1) / 4, (port - 1) % 4);
    }
    grid->setRowStretch(4, 1);
    return box;
}

QWidget* CTestPageDlg::BuildOptions() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* options = new QGroupBox("Options", bar);
    auto* grid = new QGridLayout(options);
    grid->setVerticalSpacing(2);
    const std::pair<int, const char*> checks[] = {
        {IDC_AUTO_TEST, "Auto Test"},
        {IDC_ENABLE_LOG, "Enable Log"},
        {IDC_QC_TEST_ONLY, "QC Test Only"},
        {IDC_ONLY_CHECK_MIXED, "Only Check if Same Grade Flash"},
        {IDC_ONLY_CHECK_B16_MIXED, "Only Check B1x Flash is Same Grade"},
        {IDC_DRIVE_ON_SATA, "Drive connect to Sata interface"},
        {IDC_UPDATE_TESTER, "Update Tester"},
        {IDC_CLEAR_SMART, "Clear S.M.A.R.T. and Un-format"},
        {IDC_ERASE_SYSTEM_BLOCK, "Erase System Block"},
        {IDC_BACKUP_CAP_TEST, "Backup Cap Test"},
        {IDC_PROGRAM_EFUSE, "Program eFuse"},
    };
    int at = 0;
    for (const auto& [id, caption] : checks) {
        auto* c = new QCheckBox(caption, options);
        addControl(id, c);
        grid->addWidget(c, at % 3, at / 3);
        ++at;
    }
    for (int id : {IDC_UPDATE_TESTER, IDC_CLEAR_SMART, IDC_ERASE_SYSTEM_BLOCK, IDC_BACKUP_CAP_TEST,
                   IDC_PROGRAM_EFUSE}) {
        Show(id, false);
    }
    row->addWidget(options);

    auto* tools = new QGroupBox("Tools", bar);
    auto* toolGrid = new QGridLayout(tools);
    toolGrid->setVerticalSpacing(2);
    const std::pair<int, const char*> buttons[] = {
        {IDC_DRAM_TEST, "DRAM TEST"},
        {IDC_FORCE_ROM_CODE, "Force ROM Code"},
        {IDC_FIX_USB_PORT, "Fix USB Port"},
        {IDC_BAR_CODE, "Bar Code"},
        {IDC_BAR_CODE_SN_WWN, "Bar Code    SN && WWN"},
        {IDC_TRAINING_WINDOWS, "Show Training Windows"},
        {IDC_AUTORUN, "Standby"},
    };
    at = 0;
    for (const auto& [id, caption] : buttons) {
        auto* b = new QPushButton(caption, tools);
        addControl(id, b);
        toolGrid->addWidget(b, at % 3, at / 3);
        ++at;
    }
    for (int id :
         {IDC_FIX_USB_PORT, IDC_BAR_CODE, IDC_BAR_CODE_SN_WWN, IDC_TRAINING_WINDOWS, IDC_AUTORUN}) {
        Show(id, false);
    }
    row->addWidget(tools);

    auto* fixture = new QGroupBox("Fixture", bar);
    auto* fixtureGrid = new QGridLayout(fixture);
    fixtureGrid->setVerticalSpacing(2);
    auto* com = new QCheckBox("COM Port", fixture);
    addControl(IDC_COM_CHECK, com);
    auto* comCombo = new QComboBox(fixture);
    addControl(IDC_COM_COMBO, comCombo);
    fixtureGrid->addWidget(com, 0, 0);
    fixtureGrid->addWidget(comCombo, 0, 1);
    row->addWidget(fixture);
    addControl(kComFrame, fixture);

    auto* tcp = new QGroupBox("TCP/IP AutoHandler Set", bar);
    addControl(IDC_TCP_GROUP, tcp);
    auto* tcpGrid = new QGridLayout(tcp);
    tcpGrid->setVerticalSpacing(2);
    auto* ipLabel = new QLabel("IP :", tcp);
    auto* ip = new QLineEdit(tcp);
    // Four numbers of 0 to 255 with dots, as the address control takes
    // them, shown as typed (a mask would fill the gaps with placeholders).
    const QString octet = "(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)";
    ip->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^" + octet + "(\\." + octet + "){3}$"), ip));
    ip->setFixedWidth(130);
    auto* portLabel = new QLabel("Port :", tcp);
    auto* port = new QLineEdit(tcp);
    port->setFixedWidth(70);
    auto* connect = new QPushButton("Connect", tcp);
    addControl(IDC_TCP_IP_LABEL, ipLabel);
    addControl(IDC_TCP_IP, ip);
    addControl(IDC_TCP_PORT_LABEL, portLabel);
    addControl(IDC_TCP_PORT, port);
    addControl(IDC_CONNECT, connect);
    tcpGrid->addWidget(ipLabel, 0, 0);
    tcpGrid->addWidget(ip, 0, 1);
    tcpGrid->addWidget(portLabel, 1, 0);
    tcpGrid->addWidget(port, 1, 1);
    tcpGrid->addWidget(connect, 0, 2, 2, 1);
    tcp->hide();
    for (int id : {IDC_TCP_IP_LABEL, IDC_TCP_IP, IDC_TCP_PORT_LABEL, IDC_TCP_PORT, IDC_CONNECT}) {
        Show(id, false);
    }
    row->addWidget(tcp);
    row->addStretch(1);
    return bar;
}

// --- Control helpers --------------------------------------------------------------

void CTestPageDlg::Show(int id, bool on) {
    if (QWidget* w = control(id)) w->setVisible(on);
}

void CTestPageDlg::Check(int id, bool on) {
    if (auto* b = control<QAbstractButton>(id)) b->setChecked(on);
}

bool CTestPageDlg::IsChecked(int id) const {
    auto* b = control<QAbstractButton>(id);
    return b && b->isChecked();
}

void CTestPageDlg::SetText(int id, const QString& text) {
    if (auto* b = control<QAbstractButton>(id)) {
        b->setText(text);
    } else if (auto* l = control<QLabel>(id)) {
        l->setText(text);
    }
}

controls::CHoverButton* CTestPageDlg::PortTile(int port) const {
    return port >= 1 && port <= kMaxPorts ? tiles_[static_cast<size_t>(port)] : nullptr;
}

const QPixmap* CTestPageDlg::TileBitmapById(int id) const {
    if (id == 176) return &tileBitmap_;
    if (id == 177) return &tileBitmapDone_;
    return nullptr;
}

int32_t CTestPageDlg::PortEnable(int port) const {
    return port >= 0 && port <= kMaxPorts ? portEnables_[port] : 0;
}

void CTestPageDlg::EnableMainButtons(bool enable, bool skipStart) {
    for (int id :
         {IDC_START, IDC_SCAN, IDC_QUIT, IDC_DEBUG, IDC_FIX_USB_PORT, IDC_CONNECT, IDC_AUTORUN}) {
        if (id == IDC_START && skipStart) continue;
        if (QWidget* w = control(id)) w->setEnabled(enable);
    }
}

void CTestPageDlg::ClearPortRowCells(int port) {
    if (!list_ || port < 1 || port > kMaxPorts) return;
    for (int column = 2; column <= 9; ++column) {
        if (g_ColumnIndex[column] > 0) list_->SetItemText(port - 1, g_ColumnIndex[column], "");
    }
}

void CTestPageDlg::OnPortCommand(int port) {
    // A drive the run holds (the auto test's ones too) is the run's alone.
    if (g_MPRunning || port < 1 || port > kMaxPorts || RunHoldsPort(port)) return;
    selectedPort_ = port;
    if (PortCardFlags[port] == 1 && openSsdInformation) openSsdInformation(port);
}

void CTestPageDlg::OnDeviceChange(uint32_t event, uintptr_t) {
    controls_->OnDeviceChange(event);
}

void CTestPageDlg::RequestScan() {
    ++scanRequests_;
    if (scanHandler) scanHandler();
}

void CTestPageDlg::OnTimer(int id) {
    RunOnTimer(*this, id);
}

// --- Settings readers and writers of the page ----------------------------------------

void CTestPageDlg::SaveProgramEfuseSetting() {
    efuseChecked_ = IsChecked(IDC_PROGRAM_EFUSE) ? 1 : 0;
    // A choice that never reached the file is gone at the next start: say so.
    if (!WriteProgramEfuseSetting(paths_.defaultIni, efuseChecked_)) {
        ui::MessageBox(std::string("Can't write ") + paths_.defaultIni +
                           ", the Program eFuse setting is not saved.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    }
}

void CTestPageDlg::LoadBypassVolumeList() {
    char volumes[260] = {};
    ReadBypassVolumeText(kBypassMapFile, volumes, sizeof volumes);
    if (statusBar_) statusBar_->setPaneText(4, QString::fromLocal8Bit(volumes));
}

void CTestPageDlg::LoadTcpIpSetting() {
    const std::string file = std::string(paths_.programFolder) + "\\TCPIP.def";
    ReadTcpIpSetting(file.c_str(), tcpIp_);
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

void CTestPageDlg::ShowEraseSystemBlock() {
    Show(IDC_ERASE_SYSTEM_BLOCK, true);
    g_EraseSystemBlockMode = 1;
    Check(IDC_ERASE_SYSTEM_BLOCK, true);
}

// --- Log names ----------------------------------------------------------------------

void CTestPageDlg::OpenMesLog() {
    if (!SettingFlags.ENABLEBARCODEWWN) {
        Show(IDC_BAR_CODE_SN_WWN, false);
        return;
    }
    if (!BuildMesLogPath(paths_.settingFile, paths_.programFolder, logs_)) return;
    if (writeLogHeader) writeLogHeader(*this);
    Show(IDC_BAR_CODE_SN_WWN, true);
}

void CTestPageDlg::OpenDataLog() {
    if (!BuildMesLogPath(paths_.settingFile, paths_.programFolder, logs_)) return;
    if (writeLogHeader) writeLogHeader(*this);
}

void CTestPageDlg::SwitchDataLogDay() {
    BuildMesLogPath(paths_.settingFile, paths_.programFolder, logs_);
}

void CTestPageDlg::OpenRunLog() {
    if (SettingFlags.RerevuvLog && !GetMacAddress(logs_.macText, sizeof logs_.macText)) {
        logs_.macText[0] = '\0';
    }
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

// --- Configuration choice -------------------------------------------------------------

namespace {

// The Parameter page loads the configuration too, so that it shows and
// keeps (as [INITIAL] LISTNO) what the Test page runs.
void LoadIntoParameterPage(const std::string& name) {
    CParameterPage* parameter = g_pParameterPage;
    if (parameter == nullptr || name == g_ConfigName) return;
    const std::vector<std::string>& items = parameter->Control(pp::IDC_LIST_NO).items;
    const auto at = std::find(items.begin(), items.end(), name);
    if (at == items.end()) return;
    g_SelectedConfigIndex = static_cast<int>(at - items.begin());
    parameter->ReloadSelectedConfig();
}

}  // namespace

void CTestPageDlg::FillConfigCombo() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    if (!combo) return;
    const QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (g_ConfigList[i]) combo->addItem(QString::fromLocal8Bit(g_ConfigList[i]));
    }
}

std::string CTestPageDlg::GetSelectedConfigName() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    configComboIndex_ = combo ? combo->currentIndex() : -1;
    if (configComboIndex_ < 0) return {};
    return combo->itemText(configComboIndex_).toLocal8Bit().toStdString().substr(0, 260);
}

bool CTestPageDlg::MakeConfigCurrent(const std::string& name) {
    // g_ConfigName holds 63 characters: a longer name would name another file.
    if (name.size() > kConfigNameMax) {
        ui::MessageBox("The configuration name \"" + name +
                           "\" is longer than 63 characters. Please rename the file.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    LoadIntoParameterPage(name);
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
    BuildConfigPath();
    return true;
}

void CTestPageDlg::OnSelchangeConfigCombo() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    if (!combo) return;
    const int previous = configComboIndex_;
    // The ports of a run read its configuration to their end, and Start
    // reads it while it readies them.
    if (g_MPRunning || runState_.starting) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(previous);
        ui::MessageBox("Thread is running", "");
        return;
    }
    const std::string name = GetSelectedConfigName();
    if (name.empty()) {
        SetText(IDC_CONFIG_SUMMARY, "");
        return;
    }
    fetchedConfigPath_.clear();
    if (!MakeConfigCurrent(name)) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(previous);
        configComboIndex_ = previous;
        return;
    }
    LoadConfigFile(name);
    // The QC mode edits the configuration on the QC Setting page: it shows what runs.
    if (SettingFlags.BeQCTool != 0 && g_pQCSettingPage != nullptr) {
        g_SelectedConfigIndex = configComboIndex_;
        g_pQCSettingPage->ReloadSelectedConfig();
    }
}

void CTestPageDlg::ReloadCurrentConfig() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    if (!combo) return;
    const std::string name = g_ConfigName;
    const int index = name.empty() ? -1
                                   : combo->findText(QString::fromLocal8Bit(name),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
    {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    }
    configComboIndex_ = index;
    if (index < 0) {
        // Never the summary of a configuration that is not the one chosen.
        SetText(IDC_CONFIG_SUMMARY, "");
        return;
    }
    BuildConfigPath();
    LoadConfigFile(name);
}

bool CTestPageDlg::UseSelectedConfig() {
    const std::string name = GetSelectedConfigName();
    if (name.empty() || !MakeConfigCurrent(name)) return false;
    // A file gone since the list was made would read as defaults and be
    // written anew by the serial-number counter.
    if (!platform::fs::Exists(configPath_)) {
        ui::MessageBox("The configuration \"" + name + "\" is gone: " + configPath_ +
                           " does not exist. Please choose another configuration.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    return true;
}

void CTestPageDlg::LoadConfigFile(const std::string& name) {
    if (name.empty()) return;
    const std::string file = std::string(paths_.programFolder) + "\\Config\\" + name + ".ini";
    char flash[260] = {};
    platform::GetPrivateProfileString("TEST", "FLASHNAME", "", flash, sizeof flash, file.c_str());
    const int ispType = platform::GetPrivateProfileInt("TEST", "ISP_TYPE", 0, file.c_str());
    const char* firmware = ispType == 0 ? "ISP7093.bin" : "";
    char summary[1024];
    std::snprintf(summary, sizeof summary,
                  "                       == Current Parameter setting ==\r\nFlash:   %s\r\n"
                  "Firmware:   %s\n",
                  flash, firmware);
    QString text = QString::fromLocal8Bit(summary);
    text.replace("\r\n", "\n");
    // The heading's leading blanks centre it over the lines below.
    while (text.endsWith('\n')) text.chop(1);
    SetText(IDC_CONFIG_SUMMARY, text);
}

void CTestPageDlg::BuildConfigPath() {
    // The port threads of a run read the path; a tab switch during the run
    // rebuilds the same one and must not write it under them.
    std::string path = std::string(paths_.programFolder) + "\\Config\\" + g_ConfigName + ".ini";
    // A configuration the fixture sent stays the run's until the operator
    // chooses another.
    if (!fetchedConfigPath_.empty()) path = fetchedConfigPath_;
    if (path != configPath_) configPath_ = std::move(path);
}

bool CTestPageDlg::ChooseConfiguration() {
    if (!ListConfigIniFiles() || g_ConfigCount <= 0) return false;
    FillConfigCombo();
    const char* key = "[OPTION] DEFAULT_INI_SELECT";
    char wanted[260] = {};
    platform::GetPrivateProfileString("OPTION", "DEFAULT_INI_SELECT", "", wanted, sizeof wanted,
                                      paths_.settingFile);
    if (wanted[0] == '\0') {
        key = "[INITIAL] LISTNO";
        platform::GetPrivateProfileString("INITIAL", "LISTNO", "", wanted, sizeof wanted,
                                          paths_.settingFile);
    }
    int index = -1;
    for (int i = 0; i < g_ConfigCount && wanted[0] != '\0'; ++i) {
        if (g_ConfigList[i] && std::strcmp(g_ConfigList[i], wanted) == 0) {
            index = i;
            break;
        }
    }
    if (platform::GetPrivateProfileInt("OPTION", "ENABLEPNYMODE", 0, paths_.settingFile)) {
        index = -1;
    } else if (index < 0) {
        // Another configuration in its place would program the drives with
        // other settings and spend its serial numbers: the operator chooses.
        const std::string where = std::string(key) + " of " + paths_.settingFile;
        ui::MessageBox(wanted[0] == '\0'
                           ? "No configuration is chosen: " + where +
                                 " is missing. Please choose one in the configuration list."
                           : "The configuration \"" + std::string(wanted) + "\" that " + where +
                                 " names is not in the Config folder. Please choose one in the "
                                 "configuration list.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    }
    g_ConfigIndex = index;
    g_SelectedConfigIndex = index;
    std::string name;
    if (index >= 0 && g_ConfigList[index]) name = g_ConfigList[index];
    // A name too long for the configuration name is not taken.
    if (name.size() > kConfigNameMax) {
        TraceLog("[CTestPageDlg]: configuration name too long: %s", name.c_str());
        name.clear();
    }
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
    ReloadCurrentConfig();
    return true;
}

// --- Initialisation -------------------------------------------------------------------

void CTestPageDlg::SetupFixedPorts() {
    FixedPortCount = 0;
    if (!SettingFlags.ENABLESORTUSB) return;
    Show(IDC_FIX_USB_PORT, true);
    const char* file = SettingFlags.FixUsbPortFile;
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
    FILE* created = platform::fs::IsDirectory(file) ? nullptr : platform::fs::OpenFile(file, "wb");
    if (!created) {
        FatalSetupError(std::string("Can't create file = ") + file);
        return;
    }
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
    if (f.ShowPPID) {
        SetText(IDC_BAR_CODE_SN_WWN, "Bar Code    SN && WWN && PPID");
        f.ENABLEBARCODEWWN = 1;
    } else if (f.ShowBarcodePSIDMSID) {
        SetText(IDC_BAR_CODE_SN_WWN, "Bar Code    SN && WWN && PSID/MSID");
        f.ENABLEBARCODEWWN = 1;
    }
}

void CTestPageDlg::SetupStatusBar() {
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
    const int v = u * 8 / 10;
    if (u == statusPaneUnit_ && statusBar_->paneCount() == 5) return;
    statusPaneUnit_ = u;
    std::vector<QString> texts;
    for (int i = 0; i < statusBar_->paneCount(); ++i) texts.push_back(statusBar_->paneText(i));
    statusBar_->setPanes({u, v, v, u, 0});
    for (size_t i = 0; i < texts.size(); ++i) {
        statusBar_->setPaneText(static_cast<int>(i), texts[i]);
    }
}

void CTestPageDlg::SetupPortList() {
    ReadPortListLayout(paths_.defaultIni, layout_);
    std::vector<std::string> names(kColumnHeaders, kColumnHeaders + kPortListColumns);
    for (int i = 0; i < kPortListColumns; ++i) controls::g_ColumnNameTable[i] = names[i];
    std::vector<uint8_t> percents(kPortListColumns, 10);
    // As with a Windows font, height 0 is the default size and a negative
    // height counts by its size.
    const int fontSize = layout_.fontSize == 0 ? 16 : std::abs(layout_.fontSize);
    list_->SetRowFrame(false);
    list_->SetListFont(fontSize);
    list_->SetColumns(&names, &percents);
    for (int port = 1; port <= layout_.portCount; ++port) {
        std::vector<std::string> row(kPortListColumns);
        row[0] = "Port " + std::to_string(port);
        const int at = list_->InsertRow(&row, port - 1);
        list_->CreateCellProgress(at);
    }
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int i = 0; i < kPortListColumns; ++i) g_ColumnIndex[i] = i;
    for (int column = 1; column <= 9; ++column) {
        if (!layout_.shown[column]) {
            list_->HideColumn(column, g_ColumnIndex, kPortListColumns);
        } else {
            list_->SetColumnWidth(g_ColumnIndex[column], layout_.width[column]);
        }
    }
    // "Item" keeps room for the longest port name whatever the page's width.
    const int itemWidth = list_->fontMetrics().horizontalAdvance("Port 16") + 24;
    if (list_->GetColumnWidth(0) < itemWidth) list_->SetColumnWidth(0, itemWidth);
    list_->SetListFont(fontSize);
    for (auto& progress : g_PortProgress) progress = 0;
    list_->RepositionProgressBars();
    g_StatusColumn = std::max(0, g_ColumnIndex[2]);
    g_CapacityColumn = std::max(0, g_ColumnIndex[3]);
    g_SerialColumn = std::max(0, g_ColumnIndex[4]);
    // The run shows the parameter block's bad-block word where the scan
    // shows its bad-block count.
    g_ParameterColumn = std::max(0, g_ColumnIndex[7]);
}

void CTestPageDlg::SetupComPort() {
    ReadComPortSetting(paths_.defaultIni, fixtureCom_);
    Check(IDC_COM_CHECK, fixtureCom_.enabled != 0);
    ShowComPortControls();
    if (auto* combo = control<QComboBox>(IDC_COM_COMBO)) {
        const QSignalBlocker block(combo);
        combo->clear();
        for (int port = 1; port <= 20; ++port) {
            combo->addItem(QString::asprintf("COM %.2d", port));
        }
        const int index = fixtureCom_.portIndex;
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
    for (auto& mark : g_Fixture.ready) mark = 0;
    g_Fixture.startPending = 0;
    g_Fixture.portCount = std::clamp(layout_.portCount, 1, int(kMaxPorts));
    g_Fixture.comOpen = 0;
    runState_.fixturePowerOff = SendFixturePowerOff;
    // Pane 4 is the bypass list's while the link is not in use.
    if (fixtureCom_.enabled) {
        OpenFixtureLink();
        RefreshFixtureLinkStatus();
    }
}

void CTestPageDlg::SetupPortTiles() {
    controls::AddResourceStrings(
        {{IDS_PORT_TILE_TIP,
          "N: no drive   <size> M: ready, its capacity   Init: running   O: passed   "
          "X: failed"}});
    for (int port = 1; port <= kMaxPorts; ++port) {
        controls::CHoverButton* tile = tiles_[static_cast<size_t>(port)];
        tile->SetBitmaps(&tileBitmap_);
        tile->setFixedSize(kTileWidth, kTileHeight);
        // The caption's top-left corner 7 and 5 pixels into the tile.
        QFont font(controls::CHoverButton::DefaultFace());
        font.setPixelSize(kTileFontHeight);
        const int half = QFontMetrics(font).horizontalAdvance("N") / 2;
        tile->SetTextAndColors("N", 7 + half, 5 + kTileFontHeight / 2, FromColorRef(0x80FFFF),
                               kTileFontHeight);
        tile->SetTooltipTextById(IDS_PORT_TILE_TIP, true);
    }
}

void CTestPageDlg::ResetPortTables() {
    for (int port = 1; port <= layout_.portCount; ++port) {
        PortCardFlags[port] = 0;
        PortDriveTable[port] = kNoDriveId;
    }
    std::memset(PortCardFlags, 0, sizeof PortCardFlags);
    for (auto& mark : g_PortPassMark) mark = 0;
}

void CTestPageDlg::SetRunOptionChecks() {
    const char* file = paths_.settingFile;
    autoTest_ = platform::GetPrivateProfileInt("OPTION", "ENABLEAUTOTEST", 0, file);
    Check(IDC_AUTO_TEST, autoTest_ != 0);
    saveLogFile_ = platform::GetPrivateProfileInt("OPTION", "SaveLogFile", 1, file);
    Check(IDC_ENABLE_LOG, saveLogFile_ != 0);
    g_ClearSmartMode = platform::GetPrivateProfileInt("OPTION", "ClearSmart", 0, file);
    Check(IDC_CLEAR_SMART, g_ClearSmartMode != 0);
    const bool backupShown = SettingFlags.B16 && SettingFlags.ShowBackupCapTest;
    doBackupCapTest_ =
        backupShown ? platform::GetPrivateProfileInt("FUNCTION", "DoBackupCapTest", 0, file) : 0;
    Check(IDC_BACKUP_CAP_TEST, doBackupCapTest_ != 0);
}

bool CTestPageDlg::OnInitDialog() {
    // 1-4: the page's tables start cleared.
    g_TestPageInitialised = 1;
    g_pTestPageActive = this;
    SetPortTimerOwner(this);
    g_AutoHandlerConnected = 0;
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
    SettingFlags.ENABLECLEARSMARTFEATURE = 0;
    SetRunStartDate(platform::sysinfo::LocalTime());
    for (int i = 0; i < kMaxPorts; ++i) {
        PortStepCodes[i] = 0;
        PortErrorCodes[i] = 0;
    }

    // 5: paths, settings, log folders.
    if (!BuildTestPagePaths(paths_)) TraceLog("[CTestPageDlg]: the program folder is unknown");
    LoadTestPageSetting(paths_.settingFile);
    WarnOptionConflicts(*this);
    CreateLogFolders(paths_.programFolder);

    // 6: program eFuse.
    efuseChecked_ = 0;
    programEfuseEnable_ = SettingFlags.ENPROGRAMEFUSE;
    if (programEfuseEnable_) {
        Show(IDC_PROGRAM_EFUSE, true);
        efuseChecked_ =
            platform::GetPrivateProfileInt("MAIN", "PROGRAMEFUSE", 0, paths_.defaultIni);
        Check(IDC_PROGRAM_EFUSE, efuseChecked_ != 0);
    }
    onClicked(IDC_PROGRAM_EFUSE, [this] { SaveProgramEfuseSetting(); });
    onSelChange(IDC_CONFIG_COMBO, [this] { OnSelchangeConfigCombo(); });
    onClicked(IDC_CONNECT, [this] { OnButtonConnect(*this); });
    onClicked(IDC_COM_CHECK, [this] { OnCheckEnableComPort(); });
    onSelChange(IDC_COM_COMBO, [this] { OnSelchangeComPort(); });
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
    firstPaint_ = true;
    g_PassCount = 0;
    g_FailCount = 0;
    g_TotalCount = 0;
    g_MPRunning = 0;

    // 20-25: status bar, port list, COM port, tiles.
    SetupStatusBar();
    SetupPortList();
    for (int port = layout_.portCount + 1; port <= kMaxPorts; ++port) {
        Show(IDC_PORT_NUMBER_BASE + port, false);
        Show(IDC_PORT_TILE_BASE + port, false);
    }
    SetupComPort();
    for (int port = layout_.portCount + 1; port <= kMaxPorts; ++port) {
        const int check = IDC_PORT_CHECK_BASE + port - 1;
        // The box is the port's enable that the scan reads.
        Check(check, false);
        Show(check, false);
        for (int id : {check, IDC_PORT_NUMBER_BASE + port, IDC_PORT_TILE_BASE + port}) {
            if (QWidget* w = control(id)) w->setEnabled(false);
        }
        portEnables_[port] = 0;
    }
    SetupPortTiles();

    // 26: the configuration choice. Without any configuration the port
    // tables and the option boxes are still set up; only the start-up scan
    // and run, which need a configuration, are left out.
    const bool haveConfig = ChooseConfiguration();

    // 27-29.
    ResetPortTables();
    const int pnyMode =
        platform::GetPrivateProfileInt("OPTION", "ENABLEPNYMODE", 0, paths_.settingFile);
    const int pnyZudedi =
        platform::GetPrivateProfileInt("OPTION", "ENABLEPNYZUDEDI", 0, paths_.settingFile);
    if (pnyMode || pnyZudedi) Show(IDC_AUTO_TEST, false);
    if (pnyZudedi) Show(IDC_WORK_ORDER, true);
    scanAtFirstPaint_ = pnyMode != 0 && haveConfig;
    SetRunOptionChecks();
    if (autoTest_) controls_->OnOptionBox(IDC_AUTO_TEST);
    if (!haveConfig) return false;

    // 30-31: start-up scan and run.
    if (SettingFlags.OpenScan) RequestScan();
    if (SettingFlags.OpenMP) onTimer(kTimerOpenMP, 2000, [this] { OnTimer(kTimerOpenMP); });
    return true;
}

void CTestPageDlg::OnFirstPaint() {
    firstPaint_ = false;
    SetRunOptionChecks();
    // A scan of the start-up (OpenScan) found the drives that the rows show
    // ready and that Start runs: its tables stay.
    if (g_TestPageScan.done.load() == 0 && g_TestPageScan.running.load() == 0) {
        std::memset(PortCardFlags, 0, sizeof PortCardFlags);
        for (auto& mark : g_PortPassMark) mark = 0;
    }
    if (SettingFlags.ENABLENETCONNECT && SettingFlags.AUTOCONNECTNET) {
        onTimer(kTimerAutoConnect, 1, [this] { OnTimer(kTimerAutoConnect); });
    }
}

void CTestPageDlg::paintEvent(QPaintEvent* e) {
    ui::Dialog::paintEvent(e);
    if (firstPaint_) OnFirstPaint();
    if (scanAtFirstPaint_) {
        scanAtFirstPaint_ = false;
        RequestScan();
    }
    if (SettingFlags.SupportHotKey && list_ && !list_->hasFocus()) list_->setFocus();
}

void CTestPageDlg::resizeEvent(QResizeEvent* e) {
    ui::Dialog::resizeEvent(e);
    if (statusBar_ && statusBar_->paneCount() > 0) LayoutStatusPanes();
}
