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
#include "platform/sysinfo.h"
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

// --- Port list and tiles -----------------------------------------------------------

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
