/*
 * Connects the Test page's option boxes, tool buttons, keys and mouse to the flags, settings keys
 * and calls behind them. The constructor registers the click handlers and dialog callbacks, then
 * puts an event filter on the application; eventFilter picks out the input that belongs to this
 * page. Option boxes go through kOptionBoxRules, which says what a box saves and which others it
 * switches off. Bar-code entries pass from the dialog through an entry struct into
 * g_BarcodeTables. Port detail windows are kept in details_ by row. OnDestroy takes this down in a
 * fixed order, while the page still exists.
 */
#include "app/test_page_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdio>
#include <cstring>

#include "app/run_preparation.h"
#include "app/run_reports.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "app/test_page_settings.h"
#include "controls/report_list.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "pages/barcode_dlg.h"
#include "pages/device_detail_dlg.h"
#include "pages/error_code_dlg.h"
#include "platform/ini.h"
#include "state/key_fields.h"
#include "state/key_writes.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

using namespace tp;

namespace {

// A row holds the box, the section and key that keep its state, and the boxes to clear when it is
// switched on. A null key means the choice is not saved. The list works from its own row outwards,
// so a new exclusion between two boxes needs an entry in both rows to hold both ways.
const OptionBoxRule kOptionBoxRules[] = {
    {IDC_AUTO_TEST, "OPTION", "ENABLEAUTOTEST", {}},
    {IDC_UPDATE_TESTER, nullptr, nullptr, {}},
    {IDC_ENABLE_LOG, "OPTION", "SaveLogFile", {}},
    {IDC_CLEAR_SMART,
     "OPTION",
     "ClearSmart",
     {IDC_PROGRAM_EFUSE, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY, IDC_ONLY_CHECK_B16_MIXED}},
    // A mode that wipes the drive's system area is never kept for the next start.
    {IDC_ERASE_SYSTEM_BLOCK,
     nullptr,
     nullptr,
     {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_QC_TEST_ONLY}},
    {IDC_QC_TEST_ONLY,
     "FUNCTION",
     "QCTestOnly",
     {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_ERASE_SYSTEM_BLOCK, IDC_ONLY_CHECK_B16_MIXED,
      IDC_BACKUP_CAP_TEST}},
    {IDC_ONLY_CHECK_MIXED,
     "FUNCTION",
     "OnlyCheckIfMixedFlash",
     {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY}},
    {IDC_ONLY_CHECK_B16_MIXED,
     "FUNCTION",
     "OnlyCheckIfB16MixedFlash",
     {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY,
      IDC_ONLY_CHECK_MIXED, IDC_BACKUP_CAP_TEST}},
    {IDC_BACKUP_CAP_TEST,
     "FUNCTION",
     "DoBackupCapTest",
     {IDC_PROGRAM_EFUSE, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY, IDC_ONLY_CHECK_MIXED,
      IDC_ONLY_CHECK_B16_MIXED}},
    {IDC_DRIVE_ON_SATA, nullptr, nullptr, {}},
};

// Column kinds in the order their widths are saved.
constexpr int kWidthSaveOrder[] = {2, 1, 3, 4, 5, 6, 7, 8, 9};

// Copies a dialog field into a table entry of the same or larger size,
// always terminated.
template <size_t N, size_t M>
void CopyEntry(char (&to)[N], const char (&from)[M]) {
    // With equal sizes the last source byte gives way to the terminator: from char[64] to
    // char[64], 63 bytes are copied. A smaller source is copied whole and the zeros from memset
    // follow it.
    static_assert(N >= M);
    std::memset(to, 0, N);
    std::memcpy(to, from, M < N ? M : N - 1);
    to[N - 1] = '\0';
}

// Copies a fixed-width field that has no terminator (PPID, PSID, MSID):
// every byte counts, the last one too.
template <size_t N>
void CopyFixed(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
}

// The dialog's Finish, as the Test page keeps it: the entries are the next
// run's, and which ports got a serial number.
void TakeFinish(const CBarCodeDlg& dialog) {
    // Without a Finish the flags and the mode of an earlier entry stay as they were.
    if (!dialog.Entered) return;
    g_BarcodeTables.entered = 1;
    for (int i = 0; i < kMaxPorts; ++i) g_BarcodeFlagTable[i] = dialog.SerialGiven[i] ? 1 : 0;
    // OnMouseMove asks for a pending scan only while this mode is set.
    g_BarcodeMode = SettingFlags.ENABLEPNYMODE;
}

}  // namespace

// Null for an id without a row. IDC_PROGRAM_EFUSE is such an id: it stands in the clear lists but
// has no rule of its own.
const OptionBoxRule* FindOptionBoxRule(int id) {
    for (const OptionBoxRule& rule : kOptionBoxRules) {
        if (rule.id == id) return &rule;
    }
    return nullptr;
}

// Gives at least two upper-case hex digits, a dot and the name, filled with blanks to 25
// characters. 0x30 becomes "30.Pretest Error", 16 characters, plus 9 blanks. Even an eight-digit
// unknown code takes 23, so the result is 25 long for every code.
std::string FormatErrorText(uint32_t code) {
    const char* what = "Un-Known Error";
    switch (code) {
        case 0x30:
            what = "Pretest Error";
            break;
        case 0x40:
            what = "Write CID Error";
            break;
        case 0x41:
            what = "Download ISP Error";
            break;
        case 0x80:
            what = "Copy Compare Error";
            break;
        case 0x90:
            what = "Time Out";
            break;
        case 0xA6:
            what = "Format Error";
            break;
        case 0xBE:
            what = "Device Over Current";
            break;
        case 0xBF:
            what = "Device Not Find";
            break;
        default:
            break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2X.%s", code, what);
    std::string padded = text;
    if (padded.size() < 25) padded.resize(25, ' ');
    return padded;
}

// Qt numbers the letter keys and the digit keys in unbroken order, so the distance from Key_A or
// Key_0 gives the character. Letters come out upper case whatever the Shift state; a key outside
// these ranges gives an empty text, which matches no hot key.
std::string KeyNameText(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return std::string(1, char('A' + qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return std::string(1, char('0' + qtKey - Qt::Key_0));
    if (qtKey == Qt::Key_Space) return "Space";
    return {};
}

TestPageControls::TestPageControls(CTestPageDlg& page) : page_(page) {
    for (const OptionBoxRule& rule : kOptionBoxRules) {
        const int id = rule.id;
        page_.onClicked(id, [this, id] { OnOptionBox(id); });
    }
    page_.onClicked(IDC_DRAM_TEST, [this] { OnDramTest(); });
    page_.onClicked(IDC_FIX_USB_PORT, [this] { OnFixUsbPort(); });
    page_.onClicked(IDC_BAR_CODE, [this] { OnBarCode(); });
    page_.onClicked(IDC_BAR_CODE_SN_WWN, [this] { OnBarCodeSnWwn(); });
    page_.onClicked(IDC_ERROR_CODE_DEFINE, [this] { OnErrorCodeDefine(); });
    page_.onClicked(IDC_QUIT, [this] { OnCancel(); });
    // The callback hands over both forms of the serial number, and shortEntry tells OnBarCode
    // which one to take. The copies use the sizes of the entry's arrays, so the dialog's arrays
    // must be at least as large.
    runBarcodeSerialDialog = [this](BarcodeSerialEntry& entry) {
        CBarCodeDlg dialog(&page_);
        const int result = dialog.DoModal();
        entry.shortEntry = SettingFlags.ENABLEPNYZUDEDI != 0;
        std::memcpy(entry.serial, dialog.SerialNumbers, sizeof entry.serial);
        std::memcpy(entry.shortSerial, dialog.WorkOrderNumbers, sizeof entry.shortSerial);
        TakeFinish(dialog);
        return result;
    };
    runBarcodeIdentityDialog = [this](BarcodeIdentityEntry& entry) {
        // Cleared before the dialog opens, so that it is 1 afterwards only if TakeFinish saw a
        // Finish this time.
        g_BarcodeTables.entered = 0;
        CBarCodeDlg dialog(&page_);
        const int result = dialog.DoModal();
        for (int i = 0; i < kMaxPorts; ++i) {
            std::memcpy(entry.serial[i], dialog.SerialNumbers[i], sizeof entry.serial[i]);
            std::memcpy(entry.wwn[i], dialog.Wwns[i], sizeof entry.wwn[i]);
            std::memcpy(entry.ppid[i], dialog.Ppids[i], sizeof entry.ppid[i]);
            std::memcpy(entry.psid[i], dialog.Psids[i], sizeof entry.psid[i]);
            std::memcpy(entry.msid[i], dialog.Msids[i], sizeof entry.msid[i]);
        }
        TakeFinish(dialog);
        return result;
    };
    runErrorCodeDialog = [this] {
        CErrorCodeDlg dialog(&page_);
        dialog.exec();
    };
    // Mouse moves over the page itself, as the dialog's own window gets them.
    page_.setMouseTracking(true);
    // A filter on the application sees the events of every object in the GUI thread, child widgets
    // included, before they do. OnDestroy takes it off again.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

TestPageControls::~TestPageControls() {
    // The detail windows have no parent that would delete them. Here mayClose is not asked, and
    // deleting a null pointer does nothing.
    for (Detail& d : details_) delete d.dialog;
}

// --- Option boxes ---------------------------------------------------------------------

int32_t* TestPageControls::OptionFlag(int id) {
    // The flags lie in the page, in this object and in globals, and the address lets OnOptionBox
    // and ClearOptionBox treat them alike. Each row of kOptionBoxRules has a case here; a new row
    // without one would save its key but set no flag.
    switch (id) {
        case IDC_AUTO_TEST:
            return &page_.autoTest_;
        case IDC_UPDATE_TESTER:
            return &updateTester_;
        case IDC_ENABLE_LOG:
            return &page_.saveLogFile_;
        case IDC_CLEAR_SMART:
            return &g_ClearSmartMode;
        case IDC_ERASE_SYSTEM_BLOCK:
            return &g_EraseSystemBlockMode;
        case IDC_QC_TEST_ONLY:
            return &SettingFlags.QCTestOnly;
        case IDC_ONLY_CHECK_MIXED:
            return &SettingFlags.OnlyCheckIfMixedFlash;
        case IDC_ONLY_CHECK_B16_MIXED:
            return &SettingFlags.OnlyCheckIfB16MixedFlash;
        case IDC_BACKUP_CAP_TEST:
            return &page_.doBackupCapTest_;
        case IDC_DRIVE_ON_SATA:
            return &SettingFlags.ENABLEPATAPASSTHROUGHUDMA;
        default:
            return nullptr;
    }
}

void TestPageControls::WriteOptionKey(const OptionBoxRule& rule, bool on) {
    if (!rule.key) return;
    const char* file = page_.Paths().settingFile;
    const keys::KeyWrite w(keys::Declared(keys::FileKind::kSetting, rule.section, rule.key),
                           on ? "1" : "0");
    std::string failure;
    // A failed write is reported but not rolled back: the box and its flag keep the new state for
    // this session.
    if (!keys::WriteKeys(keys::FileKind::kSetting, file, std::span(&w, 1), &failure)) {
        ui::MessageBox(keys::NotSavedText(file, failure), "ERROR", ui::MB_ICONERROR);
    }
}

// Switches one box off without following that box's own clear list, so clearing never spreads from
// rule to rule. The old state is read before anything changes, because it decides at the end
// whether the key has to be written.
void TestPageControls::ClearOptionBox(int id) {
    const bool wasChecked = page_.IsChecked(id);
    page_.Check(id, false);
    if (id == IDC_PROGRAM_EFUSE) {
        // Its own handler keeps the choice in the tool defaults.
        if (wasChecked) page_.SaveProgramEfuseSetting();
        return;
    }
    // The flag is looked at as well as the box, since it can be on while the box shows unchecked.
    int32_t* flag = OptionFlag(id);
    const bool wasOn = flag && *flag != 0;
    if (flag) *flag = 0;
    // This mode is held twice, in g_ClearSmartMode and in SettingFlags.ClearSmart, and both must
    // change together.
    if (id == IDC_CLEAR_SMART) SettingFlags.ClearSmart = 0;
    g_LegacyUpdateTester = updateTester_;
    // A key left at "1" would turn the cleared mode on again at the next start.
    if (wasChecked || wasOn) {
        if (const OptionBoxRule* rule = FindOptionBoxRule(id)) WriteOptionKey(*rule, false);
    }
}

// Sets the box's own flag, clears the boxes it excludes, then saves its key. Switching on
// IDC_QC_TEST_ONLY sets QCTestOnly to 1, clears the five boxes in its row and writes "1";
// switching it off writes "0" and leaves the other boxes alone.
void TestPageControls::OnOptionBox(int id) {
    const OptionBoxRule* rule = FindOptionBoxRule(id);
    if (!rule) return;
    const bool on = page_.IsChecked(id);
    if (int32_t* flag = OptionFlag(id)) *flag = on ? 1 : 0;
    if (id == IDC_CLEAR_SMART) SettingFlags.ClearSmart = on ? 1 : 0;
    if (on) {
        for (int cleared : rule->clears) {
            // A zero entry names no box.
            if (cleared != 0) ClearOptionBox(cleared);
        }
    }
    if (id == IDC_AUTO_TEST && on) {
        // Auto test excludes the tester box through this step, not through its clear list.
        // updateTester_ has to follow the box here, because its value is copied to
        // g_LegacyUpdateTester at the end.
        page_.Check(IDC_UPDATE_TESTER, false);
        if (QWidget* w = page_.control(IDC_UPDATE_TESTER)) w->setEnabled(false);
        updateTester_ = page_.IsChecked(IDC_UPDATE_TESTER) ? 1 : 0;
    }
    if (id == IDC_ENABLE_LOG && !on) page_.Check(IDC_ENABLE_LOG, false);
    WriteOptionKey(*rule, on);
    // The legacy jobs read the box's flag when they start.
    g_LegacyUpdateTester = updateTester_;
}

// --- Tool buttons ---------------------------------------------------------------------

bool TestPageControls::ScanFinished() const {
    // Both values are tested, so a new scan in progress counts as unfinished even if done still
    // reads 1.
    return g_TestPageScan.done.load() == 1 && g_TestPageScan.running.load() == 0;
}

void TestPageControls::OnDramTest() {
    if (!ScanFinished()) {
        TraceLog("[OnDramTest]: no finished scan, DRAM test ignored");
        return;
    }
    // Start is given nothing but the page, so the request travels in this global and must be set
    // before the call.
    g_DramTestRequest = 1;
    OnBUTTONStart(page_);
}

void TestPageControls::OnFixUsbPort() {
    // Set ahead of the request, so that the scan finds the mark when it begins.
    g_TestPageScan.firstFixedScan = 1;
    page_.RequestScan();
}

void TestPageControls::OnBarCode() {
    if (!runBarcodeSerialDialog) {
        ui::MessageBox("The bar-code entry dialog is not available.", "ERROR",
                       ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    BarcodeSerialEntry entry;
    runBarcodeSerialDialog(entry);
    // Taken whatever the dialog answered: its entries are what the operator typed.
    for (int i = 0; i < kMaxPorts; ++i) {
        // Every port's entry is replaced, so an empty field wipes the serial number the port had
        // before.
        char(&target)[64] = g_BarcodeTables.serial[i];
        if (entry.shortEntry) {
            // The short field does not fill the 64 bytes by itself; clearing first keeps the tail
            // of a longer, earlier serial number from showing behind it.
            std::memset(target, 0, sizeof target);
            std::memcpy(target, entry.shortSerial[i], sizeof entry.shortSerial[i]);
        } else {
            CopyEntry(target, entry.serial[i]);
        }
    }
}

void TestPageControls::OnBarCodeSnWwn() {
    if (!runBarcodeIdentityDialog) {
        ui::MessageBox("The bar-code entry dialog is not available.", "ERROR",
                       ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // Marks the time the dialog is open. Any return added between here and the reset at the end
    // must clear it too.
    g_BarcodeRunning = 1;
    // Every port starts as flagged. A Finish then replaces this in TakeFinish with the ports that
    // really got a serial number.
    std::memset(g_BarcodeFlagTable, 1, sizeof g_BarcodeFlagTable);
    BarcodeIdentityEntry entry;
    // Any other result keeps the table texts of the last entry. TakeFinish has run by then and
    // goes by the dialog's Entered, not by this result.
    if (runBarcodeIdentityDialog(entry) == 1) {
        for (int i = 0; i < kMaxPorts; ++i) {
            CopyEntry(g_BarcodeTables.serial[i], entry.serial[i]);
            CopyEntry(g_BarcodeTables.wwn[i], entry.wwn[i]);
            // A field that is not shown is not copied, so its table keeps what it held.
            if (SettingFlags.ShowPPID) CopyFixed(g_BarcodeTables.ppid[i], entry.ppid[i]);
            if (SettingFlags.ShowBarcodePSIDMSID) {
                CopyFixed(g_BarcodeTables.psid[i], entry.psid[i]);
                CopyFixed(g_BarcodeTables.msid[i], entry.msid[i]);
            }
        }
    }
    g_BarcodeRunning = 0;
}

void TestPageControls::OnErrorCodeDefine() {
    if (runErrorCodeDialog) runErrorCodeDialog();
}

// --- Keys, device changes, mouse ------------------------------------------------------

bool TestPageControls::PreTranslateMessage(const QKeyEvent& key) {
    // True means the key is used up: eventFilter returns it to Qt, and the focused widget never
    // sees the press. Without that, Space would also press a focused button.
    if (key.type() != QEvent::KeyPress) return false;
    const std::string name = KeyNameText(key.key());
    const bool scanKey = SettingFlags.SupportHotKey && name == "R";
    const bool startKey = name == "Space";
    if (!scanKey && !startKey) return false;
    // A held key repeats: one press is one scan or one Start.
    if (key.isAutoRepeat()) return true;
    if (scanKey) {
        page_.RequestScan();
    } else {
        OnBUTTONStart(page_);
    }
    return true;
}

void TestPageControls::OnDeviceChange(uint32_t event) {
    if (event == kDevNodesChanged && SettingFlags.AutoScan) page_.RequestScan();
}

void TestPageControls::OnMouseMove() {
    // The pending mark is cleared before the scan is requested, so the stream of further mouse
    // moves asks for no second one.
    if (g_BarcodePendingScan && g_BarcodeMode) {
        g_BarcodePendingScan = 0;
        page_.RequestScan();
    }
}

bool TestPageControls::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first because every event of the application comes through here, and most
    // need no further look.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != &page_ && !page_.isAncestorOf(widget)) || destroyed_) return false;
    // A dialog the page opened has its own keys: Space there is not Start.
    if (widget->window() != page_.window()) return false;
    switch (type) {
        case QEvent::KeyPress:
            return PreTranslateMessage(static_cast<QKeyEvent&>(*event));
        case QEvent::MouseMove:
            if (widget == &page_) OnMouseMove();
            return false;
        default:
            break;
    }
    controls::CReportListCtrl* list = page_.PortList();
    // Qt delivers mouse events of a scrolling list to its viewport, not to the list widget itself.
    if (!list || widget != list->viewport()) return false;
    const auto& mouse = static_cast<QMouseEvent&>(*event);
    // A click beside the rows needs no check here: both handlers turn away a negative row.
    int column = -1;
    const int row = list->HitTest(mouse.position().toPoint(), &column);
    if (type == QEvent::MouseButtonPress && mouse.button() == Qt::RightButton) {
        OpenPortDetail(row);
    } else if (type == QEvent::MouseButtonDblClick && mouse.button() == Qt::LeftButton) {
        OnListDoubleClick(row, column == 0);
    }
    // Mouse events are passed on, so the list still does its own selecting.
    return false;
}

// --- Port detail windows --------------------------------------------------------------

void TestPageControls::OpenPortDetail(int row) {
    controls::CReportListCtrl* list = page_.PortList();
    if (!list) return;
    list->viewport()->update();
    // Rows count from 0 while PortCardFlags counts ports from 1: row 4 is checked as
    // PortCardFlags[5]. The step and error codes below are indexed by row. The status column must
    // be shown, because the window takes its text from there.
    if (row < 0 || row >= kMaxPorts || row >= list->GetItemCount()) return;
    if (PortCardFlags[row + 1] != 1 || g_ColumnIndex[2] <= 0) return;
    // One window per port: a new click shows the port as it is now.
    details_[static_cast<size_t>(row)].mayClose = true;
    ClosePortDetail(row);
    // Without a parent it is a window of its own, so the page's keys do not act in it, and
    // details_ has to see to its deletion.
    auto* dialog = new CDeviceDetailDlg(nullptr);
    // Qt leaves this window out when it decides whether the last window has closed, so an open
    // detail does not keep the program running.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    dialog->row = row;
    dialog->statusText = list->GetItemText(row, g_ColumnIndex[2]);
    dialog->stepCode = PortStepCodes[row].load();
    dialog->errorCode = PortErrorCodes[row].load();
    // Its analyses compare the drive with the page's configuration.
    dialog->configPath = page_.ConfigPath();
    LoadFlashIdFromConfig(dialog->configPath.c_str(), dialog->selectedFlashId);
    const std::string flash = keys::ReadText(keys::Cfg::TEST_FLASHNAME, dialog->configPath);
    dialog->flashB16B17 =
        flash.find("B16") != std::string::npos || flash.find("B17") != std::string::npos;
    dialog->onClosed = [this](int closedRow) {
        if (closedRow >= 0 && closedRow < kMaxPorts) {
            details_[static_cast<size_t>(closedRow)].mayClose = true;
        }
    };
    // Called once the fields above are filled, so that the set-up can use them.
    dialog->OnInitDialog();
    // With mayClose false, ClosePortDetail leaves the window open until the operator closes it,
    // clicks the port again or the page goes.
    details_[static_cast<size_t>(row)] = {dialog, false};
    dialog->show();
}

// Does nothing for a window still in use; a caller that must get rid of it sets mayClose first.
// Emptying the slot afterwards also resets mayClose.
void TestPageControls::ClosePortDetail(int port0) {
    if (port0 < 0 || port0 >= kMaxPorts) return;
    Detail& d = details_[static_cast<size_t>(port0)];
    if (!d.mayClose) return;
    delete d.dialog;  // null when the window went already
    d = Detail{};
}

// Null for a port out of range or without a window. The window stays owned by details_, so callers
// must not delete it.
CDeviceDetailDlg* TestPageControls::PortDetail(int port0) const {
    return port0 >= 0 && port0 < kMaxPorts ? details_[static_cast<size_t>(port0)].dialog.data()
                                           : nullptr;
}

// The first selected row wins over the one clicked, which serves only when nothing is selected.
// The command takes a port number, so row 0 becomes port 1.
void TestPageControls::OnListDoubleClick(int row, bool onStateIcon) {
    if (!onStateIcon || row < 0) return;
    int selected = row;
    if (controls::CReportListCtrl* list = page_.PortList(); list && list->selectionModel()) {
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        if (!rows.isEmpty()) selected = rows.first().row();
    }
    if (selected >= 0 && selected < kMaxPorts) page_.OnPortCommand(selected + 1);
}

// --- Close ----------------------------------------------------------------------------

void TestPageControls::OnCancel() {
    // As a posted quit: the handler that asked returns first, then the
    // window closes and the program ends.
    QWidget* top = page_.window();
    ui::post(top, [top] { top->close(); });
}

void TestPageControls::SaveColumnWidths() {
    const char* file = page_.Paths().defaultIni;
    controls::CReportListCtrl* list = page_.PortList();
    // The column indexes are globals that describe the list in g_pTestPageList; for another list
    // they would pair widths with the wrong keys.
    if (!list || file[0] == '\0' || g_pTestPageList != list) return;
    // A hidden column keeps the width it had when it was last shown.
    std::vector<keys::KeyWrite> widths;
    for (int kind : kWidthSaveOrder) {
        if (g_ColumnIndex[kind] <= 0) continue;
        // The key goes by the column's kind, the width by its place in the list: if kind 2 is
        // shown at index 3, the width of column 3 is saved under the key of kind 2.
        widths.emplace_back(
            keys::Declared(keys::FileKind::kDefaults, "TEST", kPortListColumnKeys[kind].widthKey),
            std::to_string(list->GetColumnWidth(g_ColumnIndex[kind])));
    }
    // The page is closing: a width the file cannot take is said in the trace.
    std::string failure;
    if (!keys::WriteKeys(keys::FileKind::kDefaults, file, widths, &failure)) {
        TraceLog("[SaveColumnWidths]: %s", keys::NotSavedText(file, failure).c_str());
    }
}

void TestPageControls::OnDestroy() {
    // A second call does nothing. The mark is set before the teardown, so eventFilter already
    // ignores input that arrives during it.
    if (destroyed_) return;
    destroyed_ = true;
    closing_ = true;
    // The host's link goes first, connected or not: its reader and the
    // worker that scans and starts for it reach into this page.
    if (closeAutoHandler) closeAutoHandler();
    // Ports still running end first: their rows and counts belong before the
    // day's totals, and they write through this page to their end.
    StopRunThreads(page_.RunState());
    if (SettingFlags.RerevuvLog && g_pTestPageActive == &page_) ExitSummary(page_);
    // Closed, never reopened: its reader would hand lines to a page that is gone.
    if (closeFixtureLink) closeFixtureLink();
    // Needs the list and the column indexes, so it must come before either is taken down.
    SaveColumnWidths();
    FreePageImages(page_);
    for (int port0 = 0; port0 < kMaxPorts; ++port0) {
        // Set by force, because ClosePortDetail would otherwise spare the windows still open.
        details_[static_cast<size_t>(port0)].mayClose = true;
        ClosePortDetail(port0);
    }
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}
