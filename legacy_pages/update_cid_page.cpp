#include "legacy_pages/update_cid_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "controls/report_list.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/key_writes.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

constexpr int kCidBytes = 128;
constexpr int kMinSnLen = 10;
constexpr int kMaxSnLen = 20;
constexpr int kProgressStep = 10;
constexpr int kEndRunPeriodMs = 2000;
constexpr int kAutoTestPeriodMs = 1000;
constexpr int kProgressPeriodMs = 1000;
// Room around a cell's text: the grid line and a few pixels either side.
constexpr int kCellPadding = 12;

const char* const kNoInputText =
    "No Device please insert device and press scan device or fill the string in specific "
    "field!\n";

const char* const kAnimation[10] = {"S",      "Sc",      "Sca",      "Scan",       "Scann",
                                    "Scanni", "Scannin", "Scanning", "Scanning !", ""};

constexpr int kUpdateIds[kUpdateItemCount] = {
    CUpdateCIDPage::IDC_UPDATE_MODEL, CUpdateCIDPage::IDC_UPDATE_VENDOR,
    CUpdateCIDPage::IDC_UPDATE_FIRMWARE, CUpdateCIDPage::IDC_UPDATE_SERIAL,
    CUpdateCIDPage::IDC_UPDATE_CID};

// Every input the scanning state disables and the idle state enables again.
constexpr int kInputIds[] = {CUpdateCIDPage::IDC_SCAN,
                             CUpdateCIDPage::IDC_QUIT,
                             CUpdateCIDPage::IDC_AUTO_TEST,
                             CUpdateCIDPage::IDC_KEEP_SN,
                             CUpdateCIDPage::IDC_MODEL,
                             CUpdateCIDPage::IDC_VENDOR,
                             CUpdateCIDPage::IDC_FIRMWARE,
                             CUpdateCIDPage::IDC_LOAD_VENDOR_FILE,
                             CUpdateCIDPage::IDC_BEGIN_SERIAL,
                             CUpdateCIDPage::IDC_END_SERIAL,
                             CUpdateCIDPage::IDC_SERIAL_MASK,
                             CUpdateCIDPage::IDC_SN_METHOD,
                             CUpdateCIDPage::IDC_SNLEN,
                             CUpdateCIDPage::IDC_AUTODATE,
                             CUpdateCIDPage::IDC_MASK_START,
                             CUpdateCIDPage::IDC_MASK_END,
                             CUpdateCIDPage::IDC_HEX_CHARS,
                             CUpdateCIDPage::IDC_AUTODATE_ADJUST,
                             CUpdateCIDPage::IDC_UPDATE_MODEL,
                             CUpdateCIDPage::IDC_UPDATE_VENDOR,
                             CUpdateCIDPage::IDC_UPDATE_FIRMWARE,
                             CUpdateCIDPage::IDC_UPDATE_SERIAL,
                             CUpdateCIDPage::IDC_UPDATE_CID};

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

void CopyText(char* out, size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

CUpdateCIDPage::CUpdateCIDPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CUpdateCIDPage");
    setWindowTitle("Only Update CID/Identify");
    for (int port = 0; port <= kUpdateCidPorts; ++port) state_.DeviceMap[port] = 0xFF;
    Build();
}

CUpdateCIDPage::~CUpdateCIDPage() {
    // The run's threads still call the page: they end before it goes.
    if (state_.AutoTestRunning) StopAutoTest();
    JoinUpdateCidThreads(state_);
    if (GetLegacyOwnerWindow() == this) SetLegacyOwnerWindow(nullptr);
}

// --- Building ----------------------------------------------------------------------------

void CUpdateCIDPage::Build() {
    auto* top = new QVBoxLayout(this);
    list_ = new controls::CReportListCtrl(kCidColumnCount, this);
    addControl(IDC_LIST, list_);
    top->addWidget(list_, 1);

    auto edit = [&](int id, int limit) {
        auto* e = new QLineEdit(this);
        e->setMaxLength(limit);
        addControl(id, e);
        return e;
    };
    auto check = [&](int id, const char* text) {
        auto* c = new QCheckBox(text, this);
        addControl(id, c);
        return c;
    };
    auto label = [&](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        if (id) addControl(id, l);
        return l;
    };

    auto* inputs = new QGridLayout;
    inputs->addWidget(label(0, "Model Name"), 0, 0);
    inputs->addWidget(edit(IDC_MODEL, 40), 0, 1, 1, 3);
    inputs->addWidget(label(0, "Vendor Specific"), 1, 0);
    inputs->addWidget(edit(IDC_VENDOR, 63), 1, 1, 1, 3);
    auto* loadVendor = new QPushButton("Load Vendor Specific File", this);
    loadVendor->setCheckable(true);
    addControl(IDC_LOAD_VENDOR_FILE, loadVendor);
    inputs->addWidget(loadVendor, 1, 4);
    inputs->addWidget(label(0, "Firmware Version"), 2, 0);
    inputs->addWidget(edit(IDC_FIRMWARE, 8), 2, 1);
    top->addLayout(inputs);

    auto* serial = new QGroupBox("Serial Number", this);
    auto* sg = new QGridLayout(serial);
    sg->addWidget(label(0, "Begin Serial"), 0, 0);
    sg->addWidget(edit(IDC_BEGIN_SERIAL, kMaxSnLen), 0, 1);
    sg->addWidget(label(IDC_SNLEN_LABEL1, "20"), 0, 2);
    sg->addWidget(label(0, "End Serial"), 1, 0);
    sg->addWidget(edit(IDC_END_SERIAL, kMaxSnLen), 1, 1);
    sg->addWidget(label(IDC_SNLEN_LABEL2, "20"), 1, 2);
    sg->addWidget(label(0, "Serial Mask"), 2, 0);
    sg->addWidget(edit(IDC_SERIAL_MASK, kMaxSnLen), 2, 1);
    sg->addWidget(label(IDC_SNLEN_LABEL3, "20"), 2, 2);
    auto* method = new QComboBox(this);
    addControl(IDC_SN_METHOD, method);
    sg->addWidget(method, 0, 3);
    sg->addWidget(label(0, "SN Length"), 1, 3);
    auto* snLen = new QComboBox(this);
    addControl(IDC_SNLEN, snLen);
    sg->addWidget(snLen, 1, 4);
    sg->addWidget(check(IDC_KEEP_SN, "Keep SN Setting"), 2, 3);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(check(IDC_AUTODATE, ""));
    dateRow->addWidget(label(0, "Mask Start Pos"));
    dateRow->addWidget(edit(IDC_MASK_START, 2));
    dateRow->addWidget(label(0, "Mask End Pos"));
    dateRow->addWidget(edit(IDC_MASK_END, 2));
    dateRow->addWidget(label(0, "Hex Char:"));
    dateRow->addWidget(edit(IDC_HEX_CHARS, 15));
    dateRow->addWidget(check(IDC_AUTODATE_ADJUST, "Auto Date Adjust"));
    sg->addLayout(dateRow, 3, 0, 1, 5);
    top->addWidget(serial);

    auto* update = new QGroupBox("Update Option", this);
    addControl(IDC_UPDATE_GROUP, update);
    auto* ug = new QHBoxLayout(update);
    const char* const updateNames[kUpdateItemCount] = {"Model Name", "Vendor Specific",
                                                       "Firmware Version", "Serial Number", "CID"};
    for (int i = 0; i < kUpdateItemCount; ++i) ug->addWidget(check(kUpdateIds[i], updateNames[i]));
    top->addWidget(update);

    auto* cid = new QGroupBox("CID Section", this);
    addControl(IDC_CID_GROUP, cid);
    auto* cg = new QGridLayout(cid);
    for (int c = 0; c < 16; ++c) {
        cg->addWidget(label(IDC_CID_COLUMN_LABEL_FIRST + c, QString::asprintf("%X", c)), 0, c + 1);
    }
    for (int r = 0; r < 8; ++r) {
        cg->addWidget(label(IDC_CID_ROW_LABEL_FIRST + r, QString::asprintf("0x%.2X", r * 16)),
                      r + 1, 0);
        for (int c = 0; c < 16; ++c) {
            auto* e = edit(IDC_CID_BYTE_FIRST + r * 16 + c, 2);
            e->setText("00");
            e->setMaximumWidth(32);
            cg->addWidget(e, r + 1, c + 1);
        }
    }
    top->addWidget(cid);

    auto* bar = new QHBoxLayout;
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        addControl(id, b);
        bar->addWidget(b);
        return b;
    };
    bar->addWidget(check(IDC_AUTO_TEST, "Auto Test"));
    bar->addStretch(1);
    button(IDC_SCAN, "Scan Drive");
    button(IDC_START, "START");
    button(IDC_QUIT, "Quit");
    top->addLayout(bar);

    // Edits lose focus: the serial fields are refreshed then.
    for (int id : {IDC_BEGIN_SERIAL, IDC_END_SERIAL, IDC_SERIAL_MASK}) {
        control(id)->installEventFilter(this);
    }
    // Until OnInitDialog has checked the package nothing can be pressed.
    for (int id : kInputIds) control(id)->setEnabled(false);
    control(IDC_START)->setEnabled(false);
    ConnectHandlers();
}

void CUpdateCIDPage::BuildList() {
    list_->SetRowFrame(false);
    list_->SetGridLines(true);
    list_->SetListFont(17);
    list_->DeleteAllRows();
    const std::vector<std::string> names = {"Item",  "Progress", "Status",    "Capacity", "Serial",
                                            "Model", "Flash",    "Bad Block", "FW Ver",   ""};
    const std::vector<uint8_t> percents(kCidColumnCount, 10);
    list_->SetColumns(&names, &percents);
    SizeListColumns();
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        std::vector<std::string> texts(kCidColumnCount);
        texts[kCidColItem] = "Port " + std::to_string(port);
        list_->InsertRow(&texts, port - 1);
        list_->CreateCellProgress(port - 1);
    }
    // The engine writes these columns of the rows.
    StatusColumnIndex = kCidColStatus;
    CapacityColumnIndex = kCidColCapacity;
    SerialColumnIndex = kCidColSerial;
    ModelColumnIndex = kCidColModel;
    BadBlockColumnIndex = kCidColBadBlock;
    FirmwareColumnIndex = kCidColFwVer;
    list_->RepositionProgressBars();
}

// Each column 10 % of the list, then the pixel widths of the named ones. The
// list has its width only once the page is laid out: the page sizes them
// again when it is first shown, so that the Progress column holds its bars.
void CUpdateCIDPage::SizeListColumns() {
    const int usable = list_->width() - 20;
    const int widths[kCidColumnCount] = {75, -1, 170, 75, 150, 100, 65, 60, 60, -1};
    for (int c = 0; c < kCidColumnCount; ++c) {
        list_->SetColumnWidth(c, widths[c] > 0 ? widths[c] : std::max(usable * 10 / 100, 0));
    }
    // The pixel widths were meant for a narrower font than this platform's:
    // they are the least a column gets, and each named one widens to its
    // heading (and, as the run writes them, to its texts).
    for (int c = kCidColStatus; c < kCidColSpare; ++c) {
        FitColumn(c, list_->model()->headerData(c, Qt::Horizontal).toString().toStdString());
    }
    list_->RepositionProgressBars();
}

// A cell read in part is no reading: the column widens to the whole text
// (its blank padding aside). It never narrows, so a column keeps its width
// while the run rewrites its cells.
void CUpdateCIDPage::FitColumn(int column, const std::string& text) {
    const size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) return;
    const QString shown = QString::fromStdString(text.substr(0, end + 1));
    const int needed = list_->fontMetrics().horizontalAdvance(shown) + kCellPadding;
    if (needed > list_->GetColumnWidth(column)) list_->SetColumnWidth(column, needed);
}

void CUpdateCIDPage::showEvent(QShowEvent* event) {
    ui::Dialog::showEvent(event);
    if (columnsSized_ || list_ == nullptr) return;
    if (layout() != nullptr) layout()->activate();
    columnsSized_ = true;
    SizeListColumns();
}

void CUpdateCIDPage::SetupCidSection() {
    const bool show = settings_.ShowCid != 0;
    control(IDC_CID_GROUP)->setVisible(show);
    control(IDC_UPDATE_CID)->setVisible(show);
    for (int i = 0; i < kCidBytes; ++i) {
        control(IDC_CID_BYTE_FIRST + i)->setVisible(show);
        SetEditText(IDC_CID_BYTE_FIRST + i, "00");
    }
    for (int r = 0; r < 8; ++r) control(IDC_CID_ROW_LABEL_FIRST + r)->setVisible(show);
    for (int c = 0; c < 16; ++c) control(IDC_CID_COLUMN_LABEL_FIRST + c)->setVisible(show);
}

void CUpdateCIDPage::WriteDefaultsKey(keys::Def id, const std::string& value) {
    std::string failure;
    if (!keys::WriteKey(id, value, defaultIni_, &failure)) {
        ui::MessageBox(keys::NotSavedText(defaultIni_, failure), "ERROR", ui::MB_ICONERROR);
    }
}

void CUpdateCIDPage::ConnectHandlers() {
    onClicked(IDC_SCAN, [this] { Scanusb(); });
    onClicked(IDC_START, [this] { OnStart(); });
    onClicked(IDC_QUIT, [this] { OnQuit(); });
    for (int i = 0; i < kUpdateItemCount; ++i) {
        onClicked(kUpdateIds[i], [this, i] { updateItems_[i] = Checked(kUpdateIds[i]) ? 1 : 0; });
    }
    onClicked(IDC_AUTO_TEST, [this] {
        settings_.EnableAutoTest = Checked(IDC_AUTO_TEST) ? 1 : 0;
        WriteDefaultsKey(keys::Def::TEST_ENABLEAUTOTEST, settings_.EnableAutoTest ? "1" : "0");
    });
    onClicked(IDC_KEEP_SN, [this] {
        settings_.KeepSnSetting = Checked(IDC_KEEP_SN) ? 1 : 0;
        WriteDefaultsKey(keys::Def::TEST_KeepLastSNSetting, settings_.KeepSnSetting ? "1" : "0");
        if (settings_.KeepSnSetting) {
            settings_.Serial = LoadSerialSettings(defaultIni_);
            ShowSerialSettings();
        }
    });
    onSelChange(IDC_SN_METHOD, [this] { OnMethodChange(); });
    onSelChange(IDC_SNLEN, [this] { OnSnLenChange(); });
    onClicked(IDC_AUTODATE, [this] {
        settings_.Serial.AutoDate = Checked(IDC_AUTODATE) ? 1 : 0;
        for (int id : {IDC_AUTODATE_ADJUST, IDC_MASK_START, IDC_MASK_END, IDC_HEX_CHARS}) {
            control(id)->setEnabled(settings_.Serial.AutoDate != 0);
        }
    });
    onClicked(IDC_AUTODATE_ADJUST,
              [this] { settings_.Serial.AutoDateAdjust = Checked(IDC_AUTODATE_ADJUST) ? 1 : 0; });
    onClicked(IDC_LOAD_VENDOR_FILE,
              [this] { loadVendorFile_ = Checked(IDC_LOAD_VENDOR_FILE) ? 1 : 0; });
    for (int id : {IDC_MASK_START, IDC_MASK_END}) {
        connect(control<QLineEdit>(id), &QLineEdit::textEdited, this,
                [this, id] { OnMaskPosChanged(id); });
    }
    connect(control<QLineEdit>(IDC_HEX_CHARS), &QLineEdit::textEdited, this, [this] {
        settings_.Serial.HexChars = EditText(IDC_HEX_CHARS).substr(0, 16);
        RefreshSerialFields();
    });
}

// --- Initialisation ----------------------------------------------------------------------

bool CUpdateCIDPage::OnInitDialog() {
    SetLegacyOwnerWindow(this);
    g_LegacyDailyLog = 0;
    // A run on this page starts its counts and its per-error table afresh.
    for (auto& row : g_LegacyErrorCounts) {
        for (auto& count : row) count = 0;
    }
    g_PassCount = 0;
    g_FailCount = 0;
    g_TotalCount = 0;
    stateFile_ = UpdateCidStateFilePath();
    defaultIni_ = UpdateCidDefaultIniPath();

    if (const std::string problem = UpdateCidPackageProblem(stateFile_); !problem.empty()) {
        // The page stays, but nothing on it can start a run on drives of
        // another generation.
        initialised_ = false;
        for (int id : kInputIds) control(id)->setEnabled(false);
        control(IDC_START)->setEnabled(false);
        ui::MessageBox(problem, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }

    for (int port = 0; port <= kUpdateCidPorts; ++port) {
        state_.ReadyMarks[port] = 0;
        state_.PresentMarks[port] = 0;
        state_.DeviceMap[port] = 0xFF;
        state_.Launch[port].Port = static_cast<uint32_t>(port);
        state_.Launch[port].State = 0;
        progress_[port] = 0;
    }
    for (auto& item : updateItems_) item = 0;
    loadVendorFile_ = 0;
    animationStep_ = 0;

    settings_ = LoadUpdateCidPageSettings(stateFile_, defaultIni_);
    SetLegacyLogPath(settings_.LogPath);
    LoadTimeoutSetting(stateFile_.c_str());
    {
        auto* snLen = control<QComboBox>(IDC_SNLEN);
        const QSignalBlocker quiet(snLen);
        snLen->clear();
        for (int len = kMinSnLen; len <= kMaxSnLen; ++len) snLen->addItem(QString::number(len));
    }
    ShowSerialSettings();
    {
        const QSignalBlocker quiet(control(IDC_AUTO_TEST));
        control<QCheckBox>(IDC_AUTO_TEST)->setChecked(settings_.EnableAutoTest != 0);
        control<QCheckBox>(IDC_KEEP_SN)->setChecked(settings_.KeepSnSetting != 0);
    }
    SetupCidSection();
    BuildList();
    initialised_ = true;
    // The window that runs legacy jobs stands: each job's end may now end a
    // bridge's pretest polling.
    g_LegacyStartedUp = 1;
    RestoreIdleState();
    if (settings_.AutoScanDevice) ui::post(this, [this] { Scanusb(); });
    return true;
}

// Puts the serial settings into their controls.
void CUpdateCIDPage::ShowSerialSettings() {
    const UpdateCidSerialSettings& s = settings_.Serial;
    const QSignalBlocker a(control(IDC_SNLEN)), b(control(IDC_SN_METHOD)),
        c(control(IDC_MASK_START)), d(control(IDC_MASK_END)), e(control(IDC_HEX_CHARS));
    // A stored length the combo does not offer selects nothing: START
    // refuses it until a length is chosen.
    control<QComboBox>(IDC_SNLEN)->setCurrentIndex(SnLenInRange(s.SnLen) ? s.SnLen - kMinSnLen
                                                                         : -1);
    FillMethodCombo();
    control<QComboBox>(IDC_SN_METHOD)->setCurrentIndex(static_cast<int>(s.Method));
    control(IDC_SNLEN)->setEnabled(initialised_ && s.Method == kSnFromRange);
    for (int id : {IDC_BEGIN_SERIAL, IDC_END_SERIAL, IDC_SERIAL_MASK}) {
        control<QLineEdit>(id)->setMaxLength(static_cast<int>(EditLength()));
    }
    SetEditText(IDC_BEGIN_SERIAL, s.Begin);
    SetEditText(IDC_END_SERIAL, s.End);
    SetEditText(IDC_SERIAL_MASK, s.Mask);
    storedBegin_ = s.Begin;
    for (int id : {IDC_SNLEN_LABEL1, IDC_SNLEN_LABEL2, IDC_SNLEN_LABEL3}) {
        control<QLabel>(id)->setText(QString::number(s.SnLen));
    }
    control<QCheckBox>(IDC_AUTODATE)->setChecked(s.AutoDate != 0);
    control<QCheckBox>(IDC_AUTODATE_ADJUST)->setChecked(s.AutoDateAdjust != 0);
    SetEditText(IDC_MASK_START, std::to_string(s.AutoDateStart));
    SetEditText(IDC_MASK_END, std::to_string(s.AutoDateEnd));
    SetEditText(IDC_HEX_CHARS, s.HexChars);
}

void CUpdateCIDPage::FillMethodCombo() {
    auto* combo = control<QComboBox>(IDC_SN_METHOD);
    const QSignalBlocker quiet(combo);
    const int selected = combo->currentIndex();
    combo->clear();
    combo->addItem(QString::asprintf("%d Bytes", settings_.Serial.SnLen));
    for (const char* item : {"Keep SN", "NO increase Serial", "NO Serial", "Random SN"}) {
        combo->addItem(item);
    }
    combo->setCurrentIndex(selected < 0 ? 0 : selected);
}

// --- Handlers ----------------------------------------------------------------------------

void CUpdateCIDPage::OnMethodChange() {
    const int index = control<QComboBox>(IDC_SN_METHOD)->currentIndex();
    settings_.Serial.Method = static_cast<uint32_t>(std::max(index, 0));
    control(IDC_SNLEN)->setEnabled(settings_.Serial.Method == kSnFromRange);
}

void CUpdateCIDPage::OnSnLenChange() {
    UpdateCidSerialSettings& s = settings_.Serial;
    s.SnLen = control<QComboBox>(IDC_SNLEN)->currentIndex() + kMinSnLen;
    FillMethodCombo();
    for (int id : {IDC_BEGIN_SERIAL, IDC_END_SERIAL, IDC_SERIAL_MASK}) {
        control<QLineEdit>(id)->setMaxLength(s.SnLen);
    }
    SetEditText(IDC_BEGIN_SERIAL, s.Begin.substr(0, static_cast<size_t>(s.SnLen)));
    SetEditText(IDC_END_SERIAL, s.End.substr(0, static_cast<size_t>(s.SnLen)));
    s.Mask = PadMask(EditText(IDC_SERIAL_MASK), s.SnLen);
    SetEditText(IDC_SERIAL_MASK, s.Mask);
    for (int id : {IDC_SNLEN_LABEL1, IDC_SNLEN_LABEL2, IDC_SNLEN_LABEL3}) {
        control<QLabel>(id)->setText(QString::number(s.SnLen));
    }
    RefreshSerialFields();
}

void CUpdateCIDPage::OnMaskPosChanged(int id) {
    const int typed = QString::fromStdString(EditText(id)).toInt();
    const int value = ClampMaskPos(typed);
    if (value != typed) SetEditText(id, std::to_string(value));
    (id == IDC_MASK_START ? settings_.Serial.AutoDateStart : settings_.Serial.AutoDateEnd) = value;
    RefreshSerialFields();
}

size_t CUpdateCIDPage::EditLength() const {
    const int snLen = settings_.Serial.SnLen;
    return static_cast<size_t>(SnLenInRange(snLen) ? snLen : kMaxSnLen);
}

void CUpdateCIDPage::RefreshSerialFields() {
    UpdateCidSerialSettings& s = settings_.Serial;
    const size_t len = EditLength();
    s.Mask = EditText(IDC_SERIAL_MASK).substr(0, len + 1);
    const std::string begin = EditText(IDC_BEGIN_SERIAL).substr(0, len + 1);
    const std::string end = EditText(IDC_END_SERIAL).substr(0, len + 1);
    s.End = RefreshedEndSerial(end, storedBegin_, settings_.Sn16 != 0);
    if (s.End != end) SetEditText(IDC_END_SERIAL, s.End);
    s.Begin = begin;
    storedBegin_ = begin;
    SetEditText(IDC_BEGIN_SERIAL, begin);
}

bool CUpdateCIDPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) RefreshSerialFields();
    return ui::Dialog::eventFilter(watched, event);
}

void CUpdateCIDPage::OnQuit() {
    // As the tool always did: Quit ends the program, not only the page.
    QCoreApplication::quit();
    close();
}

// --- Scan --------------------------------------------------------------------------------

void CUpdateCIDPage::ShowScanningState() {
    control<QPushButton>(IDC_SCAN)->setText("Scanning..");
    EnableInputs(false);
    control(IDC_START)->setEnabled(false);
}

void CUpdateCIDPage::RestoreIdleState() {
    control<QPushButton>(IDC_SCAN)->setText("Scan Drive");
    control<QPushButton>(IDC_START)->setText("START");
    EnableInputs(true);
    control(IDC_START)->setEnabled(initialised_);
}

void CUpdateCIDPage::EnableInputs(bool enable) {
    enable = enable && initialised_;
    for (int id : kInputIds) control(id)->setEnabled(enable);
    if (enable) {
        control(IDC_SNLEN)->setEnabled(settings_.Serial.Method == kSnFromRange);
        for (int id : {IDC_AUTODATE_ADJUST, IDC_MASK_START, IDC_MASK_END, IDC_HEX_CHARS}) {
            control(id)->setEnabled(settings_.Serial.AutoDate != 0);
        }
    }
    for (int i = 0; i < kCidBytes; ++i) control(IDC_CID_BYTE_FIRST + i)->setEnabled(enable);
}

void CUpdateCIDPage::Scanusb() {
    if (!initialised_) return;
    if (scanning_ || state_.RunFlag || state_.AutoTestRunning) {
        platform::debug::OutputDebugString("[Scanusb]: Thread running, exit!\n");
        return;
    }
    platform::debug::OutputDebugString(
        "------------------------ Scan Device START ------------------------\n");
    scanning_ = true;
    ShowScanningState();
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        for (int c = kCidColStatus; c < kCidColumnCount; ++c) list_->SetItemText(port - 1, c, "");
    }
    UpdateCidScanResult result;
    // The drives are read off the page's thread; their rows come back
    // through posts that are handled before this returns.
    ui::RunOffUiThread([this, &result] {
        EnumerateUpdateCidDrives(state_);
        result = ScanUpdateCidPorts(state_, *this);
    });
    if (result.Fill.Filled) ApplyScanFill(result.Fill);
    scanning_ = false;
    RestoreIdleState();
    platform::debug::OutputDebugString(
        "------------------------ Scan Device END ------------------------\n");
}

void CUpdateCIDPage::ApplyScanFill(const UpdateCidScanFill& fill) {
    scannedSerial_ = fill.Serial;
    scannedPort_ = fill.Port;
    SetEditText(IDC_MODEL, fill.ModelName);
    SetEditText(IDC_VENDOR, fill.VendorText);
    SetEditText(IDC_FIRMWARE, fill.FirmwareVersion);
    ApplyScannedSerial(settings_.Serial, fill.Serial, settings_.KeepSnSetting != 0,
                       settings_.Sn16 != 0);
    ShowSerialSettings();
    if (fill.CidRead) {
        for (int i = 0; i < kCidBytes; ++i) {
            SetEditText(IDC_CID_BYTE_FIRST + i,
                        QString::asprintf("%.2X", fill.Cid[i]).toStdString());
        }
    }
}

// --- START and its timers ----------------------------------------------------------------

bool CUpdateCIDPage::ReadInputs() {
    UpdateCidInputs& in = state_.Inputs;
    UpdateCidSerialSettings& s = settings_.Serial;
    CopyText(in.ModelName, sizeof in.ModelName, EditText(IDC_MODEL));
    CopyText(in.FirmwareVersion, sizeof in.FirmwareVersion, EditText(IDC_FIRMWARE));
    s.Method =
        static_cast<uint32_t>(std::max(control<QComboBox>(IDC_SN_METHOD)->currentIndex(), 0));
    // No length chosen keeps the stored one, which START then refuses.
    if (const int index = control<QComboBox>(IDC_SNLEN)->currentIndex(); index >= 0) {
        s.SnLen = index + kMinSnLen;
    }
    // An edit holds text only: bytes of a drive's serial that are not UTF-8
    // show there as replacement characters. While the edit still shows what
    // the scan filled in, the begin serial is the drive's own bytes.
    const QString begin = control<QLineEdit>(IDC_BEGIN_SERIAL)->text();
    s.Begin = !scannedSerial_.empty() && begin == QString::fromStdString(scannedSerial_)
                  ? scannedSerial_.substr(0, 20)
                  : begin.toStdString().substr(0, 20);
    s.End = EditText(IDC_END_SERIAL).substr(0, 20);
    s.Mask = EditText(IDC_SERIAL_MASK).substr(0, 20);
    in.SnMethod = s.Method;
    for (int i = 0; i < kUpdateItemCount; ++i) in.UpdateItems[i] = updateItems_[i];
    for (int i = 0; i < kCidBytes; ++i) {
        bool ok = false;
        const uint32_t value =
            QString::fromStdString(EditText(IDC_CID_BYTE_FIRST + i)).toUInt(&ok, 16);
        in.CidBytes[i] = ok ? static_cast<uint8_t>(value) : 0;
    }
    std::memset(in.VendorText, 0, sizeof in.VendorText);
    if (loadVendorFile_) return LoadVendorFile();
    const std::string vendor = EditText(IDC_VENDOR).substr(0, 62);
    std::memcpy(in.VendorText, vendor.data(), vendor.size());
    return true;
}

bool CUpdateCIDPage::LoadVendorFile() {
    const std::string path =
        platform::fs::ProgramFolder() + "\\VendorSpecific\\" + EditText(IDC_VENDOR);
    std::string bytes;
    if (!platform::fs::ReadFile(path, bytes)) {
        ui::MessageBox("Fail to load Vendor Specific information from < " + path + " >", "ERROR",
                       ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    std::memcpy(state_.Inputs.VendorText, bytes.data(), std::min<size_t>(bytes.size(), 62));
    return true;
}

void CUpdateCIDPage::OnStart() {
    if (!initialised_) return;
    if (state_.AutoTestRunning) {
        StopAutoTest();
        return;
    }
    if (state_.RunFlag) {
        ui::MessageBox("Thread is running", "WARNING", ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    const UpdateCidSerialSettings& s = settings_.Serial;
    if (s.AutoDate && s.AutoDateAdjust) RefreshSerialFields();
    if (!ReadInputs()) return;
    if (state_.Inputs.ModelName[0] == '\0' || state_.Inputs.FirmwareVersion[0] == '\0' ||
        s.Begin.empty()) {
        ui::MessageBox(kNoInputText, "No Device or ATA string is empty", ui::MB_OK);
        return;
    }
    // Nothing is written to a drive, nor the settings to default.ini, with a
    // length, a serial or a time-out that the run would have to cut or wrap.
    const std::string beginSource = !scannedSerial_.empty() && s.Begin == scannedSerial_
                                        ? "Begin Serial (the serial the drive on port " +
                                              std::to_string(scannedPort_) + " reports)"
                                        : std::string("Begin Serial");
    std::string refusal = SerialStartProblem(
        s, settings_.Sn16 != 0, updateItems_[kUpdateSerialNumber] != 0, defaultIni_, beginSource);
    // The files as they are now (the time-out the jobs run with among them).
    if (refusal.empty()) refusal = UpdateCidFilesProblem(stateFile_, defaultIni_);
    if (!refusal.empty()) {
        ui::MessageBox(refusal, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }

    UpdateCidSerials::Settings serials;
    serials.Method = s.Method;
    serials.SnLen = s.SnLen;
    serials.Begin = s.Begin;
    serials.End = s.End;
    serials.Mask = s.Mask;
    serials.Sn16 = settings_.Sn16 != 0;
    serials.AutoDate = s.AutoDate != 0;
    serials.Increase = updateItems_[kUpdateSerialNumber] != 0;
    state_.Serials.Start(serials);
    // A port whose job runs past the TIMEOUT setting is stopped and given up.
    if (SettingFlags.TIMEOUT > 0) {
        state_.PortLimitMs = static_cast<uint32_t>(SettingFlags.TIMEOUT) * 1000u;
    }

    ShowScanningState();
    control<QPushButton>(IDC_START)->setText("STOP");
    control(IDC_START)->setEnabled(true);
    if (settings_.EnableAutoTest) {
        state_.AutoTestRunning = 1;
        for (int port = 1; port <= kUpdateCidPorts; ++port) {
            for (int c = kCidColProgress; c < kCidColumnCount; ++c) {
                list_->SetItemText(port - 1, c, "");
            }
        }
        for (auto& byte : g_LegacyScanFlashId) byte = 0;
        for (int port = 0; port <= kUpdateCidPorts; ++port) {
            state_.ReadyMarks[port] = 0;
            state_.PresentMarks[port] = 0;
            state_.DeviceMap[port] = 0xFF;
            state_.Launch[port].Port = static_cast<uint32_t>(port);
            state_.Launch[port].State = 0;
        }
        state_.AutoBuildStarted = 1;
        StartUpdateCidAutoDetect(state_, *this);
        animationStep_ = 0;
        onTimer(kUpdateCidAutoTestTimer, kAutoTestPeriodMs,
                [this] { OnTimer(kUpdateCidAutoTestTimer); });
    } else {
        // Set before the thread runs, so that the end-of-run timer never
        // finds the flag clear before the run has begun.
        state_.RunFlag = 1;
        onTimer(kUpdateCidEndRunTimer, kEndRunPeriodMs, [this] { OnTimer(kUpdateCidEndRunTimer); });
        StartUpdateCidStartAll(state_, *this);
    }
}

void CUpdateCIDPage::ShowCurrentSerial() {
    const std::string current = state_.Serials.Current();
    if (!current.empty()) SetEditText(IDC_BEGIN_SERIAL, current);
}

// What the end of a run and the stop of an auto test share.
void CUpdateCIDPage::EndRunTidy() {
    ShowCurrentSerial();
    const UpdateCidSerialSettings& s = settings_.Serial;
    if (s.AutoDate && s.AutoDateAdjust) RefreshSerialFields();
    if (settings_.KeepSnSetting) {
        UpdateCidSerialSettings save = settings_.Serial;
        save.Begin = EditText(IDC_BEGIN_SERIAL);
        std::string failure;
        if (!SaveSerialSettings(defaultIni_, save, &failure)) {
            ui::MessageBox(keys::NotSavedText(defaultIni_, failure), "ERROR", ui::MB_ICONERROR);
        }
    }
    RestoreIdleState();
}

void CUpdateCIDPage::StopAutoTest() {
    state_.AutoTestRunning = 0;
    killTimer(kUpdateCidAutoTestTimer);
    // Ports already started run to their end; until they have, the page
    // stays busy, so that no new run takes their drives or their serials.
    if (UpdateCidThreadsRunning(state_)) {
        stampWhenIdle_ = true;
        control<QPushButton>(IDC_START)->setText("START");
        control(IDC_START)->setEnabled(false);
        onTimer(kUpdateCidEndRunTimer, kEndRunPeriodMs, [this] { OnTimer(kUpdateCidEndRunTimer); });
        return;
    }
    EndRunTidy();
    StampEndTime();
}

void CUpdateCIDPage::OnTimer(int id) {
    if (id == kUpdateCidEndRunTimer) {
        OnTimerEndRun();
    } else if (id == kUpdateCidAutoTestTimer) {
        OnTimerAutoTest();
    } else {
        OnTimerPort(id - kUpdateCidProgressTimerBase);
    }
}

void CUpdateCIDPage::OnTimerPort(int port) {
    if (port < 1 || port > kUpdateCidPorts) return;
    progress_[port] += kProgressStep;
    if (progress_[port] >= 100) progress_[port] = 0;
    list_->SetCellProgress(port - 1, progress_[port]);
}

void CUpdateCIDPage::OnTimerEndRun() {
    if (state_.RunFlag || (stampWhenIdle_ && UpdateCidThreadsRunning(state_))) return;
    killTimer(kUpdateCidEndRunTimer);
    EndRunTidy();
    if (stampWhenIdle_) {
        stampWhenIdle_ = false;
        StampEndTime();
    }
}

void CUpdateCIDPage::OnTimerAutoTest() {
    control<QPushButton>(IDC_SCAN)->setText(kAnimation[animationStep_ % 10]);
    ++animationStep_;
    if (state_.AutoBuildStarted == 0) UpdateCidAutoTick(state_, *this);
}

// --- The run's host ----------------------------------------------------------------------

void CUpdateCIDPage::PostCell(int port, int column, const std::string& text, int colorIndex) {
    if (port < 1 || port > kUpdateCidPorts || column < 1) return;
    ui::post(this, [this, port, column, text, colorIndex] {
        if (colorIndex >= 0) list_->SetCellTextColor(colorIndex, port - 1, column);
        list_->SetItemText(port - 1, column, text);
        if (column >= kCidColStatus && column < kCidColSpare) FitColumn(column, text);
    });
}

void CUpdateCIDPage::PortStatus(int port, const std::string& text, int colorIndex) {
    PostCell(port, kCidColStatus, text, colorIndex);
}

void CUpdateCIDPage::PortCellText(int port, int column, const std::string& text) {
    PostCell(port, column, text, -1);
}

void CUpdateCIDPage::StartPortProgress(int port) {
    if (port < 1 || port > kUpdateCidPorts) return;
    ui::post(this, [this, port] {
        onTimer(kUpdateCidProgressTimerBase + port, kProgressPeriodMs,
                [this, port] { OnTimer(kUpdateCidProgressTimerBase + port); });
    });
}

void CUpdateCIDPage::ResetPortProgress(int port) {
    if (port < 1 || port > kUpdateCidPorts) return;
    ui::post(this, [this, port] {
        // A job that never reached its end left its progress timer running.
        killTimer(kUpdateCidProgressTimerBase + port);
        progress_[port] = 0;
        list_->SetCellProgress(port - 1, 0);
    });
}

void CUpdateCIDPage::ShowMessage(const std::string& text, const std::string& caption) {
    ui::post(this, [text, caption] { ui::MessageBox(text, caption, ui::MB_OK); });
}

void CUpdateCIDPage::StampEndTime() {
    const std::string text = LocalTimeText();
    const std::lock_guard<std::mutex> hold(endTimeLock_);
    endTime_ = text;
}

std::string CUpdateCIDPage::EndTimeText() const {
    const std::lock_guard<std::mutex> hold(endTimeLock_);
    return endTime_;
}

void CUpdateCIDPage::KillPortTimer(uint32_t timerId) {
    ui::post(this, [this, timerId] { killTimer(static_cast<int>(timerId)); });
}

void CUpdateCIDPage::Status(int port, const std::string& text, int colorIndex) {
    PostCell(port, StatusColumnIndex.load(), text, colorIndex);
}

void CUpdateCIDPage::Cell(int port, PortCell cell, const std::string& text) {
    int column = -1;
    switch (cell) {
        case PortCell::kCapacity:
            column = CapacityColumnIndex.load();
            break;
        case PortCell::kSerial:
            column = SerialColumnIndex.load();
            break;
        case PortCell::kModel:
            column = ModelColumnIndex.load();
            break;
        case PortCell::kFirmware:
            column = FirmwareColumnIndex.load();
            break;
        case PortCell::kParameter:
            // The pretest time goes where the list shows bad blocks.
            column = BadBlockColumnIndex.load();
            break;
    }
    PostCell(port, column, text, -1);
}

void CUpdateCIDPage::ColumnText(int port, int column, const std::string& text) {
    PostCell(port, column, text, -1);
}

void CUpdateCIDPage::ProgressDone(int port) {
    KillPortTimer(static_cast<uint32_t>(kUpdateCidProgressTimerBase + port));
}

void CUpdateCIDPage::Finished(int, uint32_t, uint32_t) {}

// --- Control helpers ---------------------------------------------------------------------

std::string CUpdateCIDPage::EditText(int id) const {
    return control<QLineEdit>(id)->text().toStdString();
}

void CUpdateCIDPage::SetEditText(int id, const std::string& text) {
    auto* edit = control<QLineEdit>(id);
    const QSignalBlocker quiet(edit);
    edit->setText(QString::fromStdString(text));
}

bool CUpdateCIDPage::Checked(int id) const {
    auto* button = control<QAbstractButton>(id);
    return button != nullptr && button->isChecked();
}
