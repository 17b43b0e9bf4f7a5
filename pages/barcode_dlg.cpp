/*
 * Gathers serial numbers, WWNs and other codes for the drive ports and logs them to text files.
 * OnInitDialog must run first: it derives a mode and a variant from global settings, and these
 * decide the columns, rows, prompts and length limits used later. Values sit in tables indexed by
 * port minus 1, while the list has its own row numbers, which RowPort maps to ports. Finish tests
 * the cells, then builds the logs from the tables and closes the dialog only if that succeeds.
 * Compare reads drives off the UI thread; MES work is handed to the mes functions.
 */
#include "pages/barcode_dlg.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devio/ata_text.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/program_files.h"
#include "devio/vendor_wrappers.h"
#include "platform/debug.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

using namespace barcode;

int32_t BarcodeResumeMode = 0;
// The resume slot and row are globals, so they outlive the dialog. OnInitDialog leaves them as
// they are; a new choice in the combo sets both to 0.
int32_t g_BarcodeResumeSlot = 0;
int32_t g_BarcodeResumeRow = 0;

namespace {

constexpr int kStatusRows = 8;
// Column 0 is the port and column 1 the serial number, so this holds only for the status mode's
// three columns; in the identity mode column 2 is the WWN.
constexpr int kStatusColumn = 2;

// Drops blanks only, not tabs or line ends; a text of nothing but blanks becomes empty.
std::string TrimLeft(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Clicks on the list, wherever they land (a click below the last row too).
class ListClickFilter : public QObject {
  public:
    // The list is the QObject parent, so it deletes the filter and the reference to it cannot
    // outlive it.
    ListClickFilter(CBarCodeDlg& dialog, QTableWidget& list)
        : QObject(&list), dialog_(dialog), list_(list) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            // The filter sits on the viewport, so the position is already in the coordinates that
            // indexAt expects.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = list_.indexAt(at);
            // A click outside the cells is passed on as -1, -1, which makes OnClickList close the
            // cell editor.
            dialog_.OnClickList(index.isValid() ? index.row() : -1,
                                index.isValid() ? index.column() : -1);
        }
        // Returning false lets the table handle the event too; otherwise it would never see the
        // mouse release.
        return false;
    }

  private:
    CBarCodeDlg& dialog_;
    QTableWidget& list_;
};

}  // namespace

CBarCodeDlg::CBarCodeDlg(QWidget* parent) : ui::Dialog(parent) {
    BuildControls();
}

CBarCodeDlg::~CBarCodeDlg() = default;

void CBarCodeDlg::BuildControls() {
    setWindowTitle("Bar code");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    itemLabel_ = new QLabel("SN / WWN :", this);
    entry_ = new QLineEdit(this);
    inputItem_ = new QComboBox(this);
    inputItem_->setMinimumWidth(320);
    top->addWidget(itemLabel_);
    top->addWidget(entry_, 1);
    top->addWidget(inputItem_);
    layout->addLayout(top);

    list_ = new QTableWidget(this);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(list_, 1);
    list_->viewport()->installEventFilter(new ListClickFilter(*this, *list_));

    // A child of the viewport, so that OnClickList can use a cell's visualRect as the editor's
    // geometry without converting it.
    cellEditor_ = new QLineEdit(list_->viewport());
    cellEditor_->hide();

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("Save Log File Path", this));
    logFolder_ = new QLineEdit(this);
    bottom->addWidget(logFolder_, 1);
    auto* browse = new QPushButton("...", this);
    // Buttons in a dialog are auto-default unless told otherwise and would take Enter while
    // focused; switching this off on the others leaves OK as the default button.
    browse->setAutoDefault(false);
    bottom->addWidget(browse);
    compare_ = new QPushButton("Compare", this);
    compare_->setAutoDefault(false);
    // Hidden until OnInitDialog finds the status mode, the only one with a column for the results.
    compare_->hide();
    bottom->addWidget(compare_);
    auto* finish = new QPushButton("Finish", this);
    finish->setAutoDefault(false);
    bottom->addWidget(finish);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setAutoDefault(false);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    addControl(ui::IDOK, ok);
    addControl(ui::IDCANCEL, cancel);
    addControl(IDC_ENTRY, entry_);
    addControl(IDC_INPUT_ITEM, inputItem_);
    addControl(IDC_FINISH, finish);
    addControl(IDC_LOG_FOLDER, logFolder_);
    addControl(IDC_BROWSE, browse);
    addControl(IDC_ITEM_LABEL, itemLabel_);
    addControl(IDC_PORT_LIST, list_);
    addControl(IDC_COMPARE, compare_);
    addControl(IDC_CELL_EDITOR, cellEditor_);

    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    onClicked(IDC_FINISH, [this] { OnButtonFinish(); });
    onClicked(IDC_BROWSE, [this] { OnButtonBrowse(); });
    onClicked(IDC_COMPARE, [this] { OnButtonCompare(); });
    onSelChange(IDC_INPUT_ITEM, [this] { OnSelchangeInputItem(); });
    resize(900, 520);
}

int CBarCodeDlg::DoModal() {
    // Rows, tables and counters are set up afresh before each showing, so nothing typed in an
    // earlier one is carried over.
    OnInitDialog();
    return exec();
}

// --- Opening ---------------------------------------------------------------------------

void CBarCodeDlg::OnInitDialog() {
    const SettingFlagsRecord& f = SettingFlags;
    // The order is the priority: a running barcode pass wins over both flags, and the work-order
    // flag wins over the status flag.
    if (g_BarcodeRunning == 1) {
        mode_ = Mode::kIdentity;
    } else if (f.ENABLEPNYZUDEDI == 1) {
        mode_ = Mode::kWorkOrder;
    } else if (f.ENABLEPNYMODE == 1) {
        mode_ = Mode::kStatus;
    } else {
        mode_ = Mode::kSerial;
    }
    // PPID wins if both settings are on. The variant is set in every mode, but columns and prompts
    // use it only in the identity mode.
    variant_ = f.ShowPPID                 ? Variant::kPpid
               : IsBarcodePsidMsidShown() ? Variant::kPsidMsid
                                          : Variant::kBasic;
    const bool identity = mode_ == Mode::kIdentity;
    // The identity mode also takes the work-order row layout when that flag is on: ports 1 to 8
    // only, and no per-port items in the combo.
    workOrderRows_ = mode_ == Mode::kWorkOrder || (identity && f.ENABLEPNYZUDEDI);

    char folder[520] = {};
    GetProgramFolder(folder, sizeof folder);
    logFolder_->setText(QString::fromLocal8Bit(folder));
    entry_->setMaxLength(mode_ == Mode::kWorkOrder ? kWorkOrderChars : kSerialChars);

    // Columns.
    list_->clear();
    list_->setRowCount(0);
    QStringList headings{"Port Number"};
    // Headings and widths grow in step: a branch that adds a heading must add its width, because
    // the loop below sets one width for each entry.
    std::vector<int> widths{95};
    switch (mode_) {
        case Mode::kWorkOrder:
            headings << "Work Order Number";
            widths.push_back(185);
            break;
        case Mode::kStatus:
            headings << "Serial Number"
                     << "Status";
            widths.insert(widths.end(), {185, 200});
            break;
        case Mode::kSerial:
            headings << "Serial Number";
            widths.push_back(185);
            break;
        case Mode::kIdentity:
            if (variant_ == Variant::kPpid) {
                headings << "Serial Number"
                         << "World Wide Name"
                         << "PPID";
                widths.insert(widths.end(), {185, 200, 380});
            } else if (variant_ == Variant::kPsidMsid) {
                headings << "Serial Number"
                         << "World Wide Name"
                         << "PSID"
                         << "MSID";
                widths.insert(widths.end(), {185, 150, 280, 150});
            } else {
                headings << "Serial Number"
                         << "World Wide Name";
                widths.insert(widths.end(), {185, 580});
            }
            break;
    }
    list_->setColumnCount(static_cast<int>(headings.size()));
    list_->setHorizontalHeaderLabels(headings);
    for (size_t i = 0; i < widths.size(); ++i)
        list_->setColumnWidth(static_cast<int>(i), widths[i]);

    // The combo's prompt, then the rows with their re-entry items.
    {
        // The first item added to an empty combo changes its current index; without the blocker
        // that would count as a choice by the user and run OnSelchangeInputItem in the middle of
        // the setup.
        const QSignalBlocker quiet(inputItem_);
        inputItem_->clear();
        if (identity) {
            inputItem_->addItem(
                variant_ == Variant::kPpid       ? "Input [Serial Number] / [WWN] / [PPID]"
                : variant_ == Variant::kPsidMsid ? "Input [Serial Number] / [WWN] / [PSID] / [MSID]"
                                                 : "Input [Serial Number] / [World Wide Name]");
        } else if (mode_ == Mode::kWorkOrder) {
            inputItem_->addItem("Input [Work Order #]");
        } else {
            inputItem_->addItem("Input [Serial number]");
        }
        RowCount = 0;
        std::memset(RowPort, 0, sizeof RowPort);
        if (mode_ == Mode::kStatus) {
            compare_->show();
            // All eight ports are listed whether ready or not, so here row and port minus 1 are
            // the same number; OnButtonCompare relies on that.
            for (int port = 1; port <= kStatusRows; ++port) AddRow(port, true);
        } else if (workOrderRows_) {
            for (int port = 1; port <= 8; ++port) {
                if (ReadyPort(port)) AddRow(port, false);
            }
        } else {
            for (int port = 1; port <= kMaxPorts; ++port) {
                if (ReadyPort(port)) AddRow(port, true);
            }
        }
    }

    // The counters and value tables are cleared together, since a value left from an earlier
    // showing would be logged by Finish although its cell is blank.
    SlotIndex = 0;
    RowIndex = 0;
    EnterCount = 0;
    CurrentItem = 1;
    std::memset(SerialNumbers, 0, sizeof SerialNumbers);
    std::memset(WorkOrderNumbers, 0, sizeof WorkOrderNumbers);
    std::memset(Wwns, 0, sizeof Wwns);
    std::memset(Ppids, 0, sizeof Ppids);
    std::memset(Psids, 0, sizeof Psids);
    std::memset(Msids, 0, sizeof Msids);
    std::memset(SerialGiven, 0, sizeof SerialGiven);
    Entered = 0;
    SelectInputItem(0);
    itemLabel_->setText(identity ? (variant_ == Variant::kPpid       ? "SN / WWN / PPID:"
                                    : variant_ == Variant::kPsidMsid ? "SN / WWN / PSID / MSID:"
                                                                     : "SN / WWN :")
                        : mode_ == Mode::kWorkOrder ? "W.O.# :"
                                                    : "SN :");
    ResetScanGap();
    g_BarcodePendingScan = 0;
    CellEditActive = 0;
    cellEditor_->hide();
    // Comes last, when the rows are built and the value tables are empty.
    if (identity && f.ENABLEMES) SetupMes();
}

void CBarCodeDlg::AddRow(int port, bool comboItem) {
    // Item 0 is the prompt, so the item for a row is at row + 1. That holds only if all rows of a
    // mode get an item or none does.
    if (comboItem) inputItem_->addItem(QString::asprintf("Update Port %d", port));
    const int row = RowCount;
    list_->insertRow(row);
    list_->setItem(row, 0, new QTableWidgetItem(QString::asprintf("Port %d", port)));
    for (int c = 1; c < list_->columnCount(); ++c) list_->setItem(row, c, new QTableWidgetItem);
    // Rows are packed while ports may have gaps: with only ports 2 and 5 ready, row 1 stands for
    // port 5, whose values are in slot 4.
    RowPort[row] = static_cast<uint8_t>(port);
    ++RowCount;
}

bool CBarCodeDlg::ReadyPort(int port) const {
    // PortCardFlags is indexed by the port number itself, not by port minus 1; the range test has
    // to come first to keep the index in bounds.
    return port >= 1 && port <= kMaxPorts && PortCardFlags[port] == 1;
}

// --- Small helpers ---------------------------------------------------------------------

void CBarCodeDlg::SetCell(int row, int column, const std::string& text) {
    // Rows and columns beyond the list are ignored, so a caller may offer a value for a column
    // that the current mode does not show.
    if (row < 0 || row >= list_->rowCount() || column >= list_->columnCount()) return;
    QTableWidgetItem* item = list_->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        list_->setItem(row, column, item);
    }
    item->setText(QString::fromStdString(text));
}

std::string CBarCodeDlg::CellText(int row, int column) const {
    if (row < 0 || row >= list_->rowCount() || column < 0 || column >= list_->columnCount())
        return {};
    const QTableWidgetItem* item = list_->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

std::string CBarCodeDlg::EntryText() const {
    // While a cell is being edited the input comes from the editor over it, not from the entry
    // field.
    QLineEdit* source = CellEditActive ? cellEditor_ : entry_;
    return WithoutLineEnds(source->text().toStdString());
}

void CBarCodeDlg::ClearEntryField() {
    entry_->clear();
    // Focus goes back to the field so that the next input lands there without a click.
    entry_->setFocus();
}

void CBarCodeDlg::SelectInputItem(int index) {
    // Selecting from code must not run OnSelchangeInputItem, which would zero EnterCount and pull
    // the focus back to the entry field.
    const QSignalBlocker quiet(inputItem_);
    inputItem_->setCurrentIndex(index);
}

void CBarCodeDlg::ResetScanGap() {
    ScanGapCount = 0;
    ScanGapLastBlink = 0;
    ScanGapBlink = 0;
    // A timer left running would still flip ScanGapBlink after the reset and make a gap look
    // elapsed too early.
    killTimer(kScanGapTimer);
}

int CBarCodeDlg::ScanGapElapsed() const {
    // With no scan counted there is no gap to wait for, so the answer is 1. After that it is 1
    // only while the blink differs from the one last noted, which OnTimer brings about by flipping
    // it.
    return ScanGapCount == 0 || ScanGapBlink != ScanGapLastBlink ? 1 : 0;
}

int CBarCodeDlg::ItemsPerRow() const {
    // These counts equal the identity mode's columns without the port column; OnClickList needs
    // that to turn a cell into an entry number.
    switch (variant_) {
        case Variant::kPpid:
            return 3;
        case Variant::kPsidMsid:
            return 4;
        default:
            return 2;
    }
}

Item CBarCodeDlg::ItemOf(int itemIndex) const {
    // Numbers other than 1 to 3, 0 included, give the last item of the variant's row: PPID, MSID
    // or, in the basic variant, the WWN.
    switch (itemIndex) {
        case 1:
            return Item::kSerial;
        case 2:
            return Item::kWwn;
        case 3:
            return Item::kPsid;
        default:
            return variant_ == Variant::kPpid       ? Item::kPpid
                   : variant_ == Variant::kPsidMsid ? Item::kMsid
                                                    : Item::kWwn;
    }
}

// The rows a sequential pass can fill: the ports the last scan found, and in
// the status mode never more than its eight rows.
int CBarCodeDlg::SequentialLimit() const {
    const int detected = static_cast<int>(g_PortFoundCount);
    // Only the status mode is capped by its rows: with 12 ports found it yields 8, the other modes
    // 12.
    return mode_ == Mode::kStatus ? std::min(detected, RowCount) : detected;
}

const char* CBarCodeDlg::RepeatText() const {
    return mode_ == Mode::kWorkOrder ? "The input Work Order number is repeat"
                                     : "The input serial number is repeat";
}

const char* CBarCodeDlg::AssignFailText(bool reentry) const {
    if (mode_ != Mode::kWorkOrder) return "Serial Number Assign Fail!";
    return reentry ? "Work Order Number Assign Fail!" : "Work Order number Assign Fail";
}

std::string CBarCodeDlg::EnteredValue(Item item, int port) const {
    // Ports count from 1 and the tables from 0. There is no range check, so the caller must pass a
    // valid port.
    const int i = port - 1;
    switch (item) {
        case Item::kSerial:
            return TrimLeft(FieldText(SerialNumbers[i], kSerialSlot));
        case Item::kWwn:
            return FieldText(Wwns[i], kWwnSlot);
        case Item::kPpid: {
            const std::string text = TrimRight(PpidText(Ppids[i]));
            return text;
        }
        case Item::kPsid:
            return FieldText(Psids[i], kPsidSlot);
        case Item::kMsid:
            return FieldText(Msids[i], kMsidSlot);
        case Item::kWorkOrder:
            return FieldText(WorkOrderNumbers[i], kWorkOrderSlot);
    }
    return {};
}

// --- Combo, list and timer -------------------------------------------------------------

void CBarCodeDlg::OnSelchangeInputItem() {
    // A choice in the combo starts entry over from the first slot and item, and drops the saved
    // resume position as well. Values already stored stay.
    SlotIndex = 0;
    RowIndex = 0;
    g_BarcodeResumeSlot = 0;
    g_BarcodeResumeRow = 0;
    ResetScanGap();
    CurrentItem = 1;
    EnterCount = 0;
    ClearEntryField();
    if (mode_ == Mode::kIdentity) entry_->setMaxLength(kSerialChars);
}

void CBarCodeDlg::OnClickList(int row, int column) {
    if (mode_ != Mode::kIdentity) return;
    update();
    // Column 0 names the port and cannot be edited; a click there or outside the rows ends cell
    // editing, and EntryText reads the entry field again.
    if (row < 0 || row >= RowCount || column < 1 || column >= list_->columnCount()) {
        cellEditor_->hide();
        CellEditActive = 0;
        return;
    }
    const QRect cell = list_->visualRect(list_->model()->index(row, column));
    cellEditor_->setGeometry(cell);
    cellEditor_->clear();
    // Each column takes no more than its slot holds.
    int limit = kSerialChars;
    // Column 2 is the WWN, column 3 the PPID or PSID depending on the variant, column 4 the MSID;
    // column 1 keeps the serial number's limit.
    if (column == 2) limit = kWwnChars;
    if (column == 3) limit = variant_ == Variant::kPpid ? kPpidChars : kPsidChars;
    if (column == 4) limit = kMsidChars;
    cellEditor_->setMaxLength(limit);
    cellEditor_->show();
    cellEditor_->raise();
    cellEditor_->setFocus();
    // With work-order rows the combo holds nothing but its prompt, so item 0 is the only valid
    // choice; otherwise the clicked port's item is shown.
    SelectInputItem(workOrderRows_ ? 0 : row + 1);
    // Sets the counter as if all cells before this one had been entered. With three items per row,
    // row 2 and column 3 give 2 * 3 + 3 - 1 = 8.
    EnterCount = row * ItemsPerRow() + column - 1;
    CellEditActive = 1;
}

void CBarCodeDlg::OnTimer(int id) {
    if (id == kScanGapTimer) {
        ScanGapBlink = ScanGapBlink ? 0 : 1;
        // The timer is stopped at its first tick, so one start flips the blink once; a second flip
        // would undo the sign that ScanGapElapsed looks for.
        killTimer(kScanGapTimer);
    }
}

void CBarCodeDlg::OnButtonBrowse() {
    std::optional<std::string> folder =
        ui::AskFolder("Select boot files Directory", logFolder_->text().toStdString());
    if (!folder) return;
    // Trailing separators are dropped, but a lone "/" is kept, since without it the path would be
    // empty.
    std::string path = *folder;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    logFolder_->setText(QString::fromStdString(path));
}

// --- Finish ----------------------------------------------------------------------------

void CBarCodeDlg::OnButtonFinish() {
    const std::string folder = logFolder_->text().toStdString();
    const SettingFlagsRecord& f = SettingFlags;
    bool present = false;
    if (f.CheckBarcodeSNAllInput) {
        present = true;
        // Every listed row must have its first value here; one blank cell is enough to refuse.
        for (int row = 0; row < RowCount; ++row) present = present && !CellText(row, 1).empty();
        if (!present) ui::MessageBox("Please check all port whether inputted SN!", "");
    } else {
        // Without the strict setting one filled cell among the first eight rows is enough.
        for (int row = 0; row < std::min(RowCount, 8); ++row) {
            present = present || !CellText(row, 1).empty();
        }
        if (!present) {
            ui::MessageBox(mode_ == Mode::kIdentity    ? "Please check whether inputted WWN!"
                           : mode_ == Mode::kWorkOrder ? "Please check whether inputted Work "
                                                         "order number!"
                                                       : "Please check whether inputted SN!",
                           "");
        }
    }
    if (!present) {
        ClearEntryField();
        return;
    }

    const bool workOrder = mode_ == Mode::kWorkOrder;
    std::memset(SerialGiven, 0, sizeof SerialGiven);
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        // A slot counts as given when its first byte is not zero. This reads the stored values,
        // not the cells tested above, and covers all ports, listed or not.
        SerialGiven[slot] = (workOrder ? WorkOrderNumbers[slot][0] : SerialNumbers[slot][0]) != 0;
    }

    const bool done = mode_ == Mode::kStatus ? FinishStatusMode(folder) : FinishOtherModes(folder);
    // On a refusal or a failed write the dialog stays open and Entered is not set, so the user can
    // correct the input and press Finish again.
    if (!done) return;
    Entered = 1;
    EndDialog(ui::IDOK);
}

bool CBarCodeDlg::FinishStatusMode(const std::string& folder) {
    bool allRows = true;
    // Blank cells are allowed in this mode, but only after the user confirms; otherwise the input
    // goes on.
    for (int row = 0; row < std::min(RowCount, kStatusRows); ++row) {
        allRows = allRows && !CellText(row, 1).empty();
    }
    if (!allRows) {
        const int answer = ui::MessageBox("One or More Ports Contain No Serial Number! ",
                                          "Warning!!", ui::MB_OKCANCEL | ui::MB_ICONWARNING,
                                          ui::ButtonTexts("Continue", "Return"));
        if (answer != ui::IDOK) {  // "Return"
            ClearEntryField();
            return false;
        }
        g_BarcodePendingScan = 1;  // "Continue"
    }
    int first = -1;
    std::string lines;
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        if (!SerialGiven[slot]) continue;
        // The lowest slot with a serial number names the file for all. With ports 2 and 4 given,
        // port 2's number is the name and the file gets a line for each of the two.
        if (first < 0) first = slot;
        const std::string value = FieldText(SerialNumbers[slot], kSerialSlot);
        lines += "Port " + std::to_string(slot + 1) + ": " + value + "\r\n";
    }
    // With nothing stored there is neither a name nor a line, so no file is made and the dialog
    // may still close.
    if (first < 0) return true;
    const std::string name = FieldText(SerialNumbers[first], kSerialSlot);
    // The name is typed text that becomes part of a path, so it is checked before any file is
    // created.
    if (!UsableInFileName(name)) {
        ui::MessageBox("The SN can't name a log file: \"" + name + "\", please check it.", "ERROR",
                       ui::MB_OK | ui::MB_ICONERROR);
        ClearEntryField();
        return false;
    }
    std::string failed;
    if (!WriteLogFiles(folder, {{"SN_" + name + ".Log", lines}}, &failed)) {
        ui::MessageBox("Can't create log file '" + failed + "', please check the log folder!",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    g_BarcodePendingScan = 1;
    return true;
}

bool CBarCodeDlg::FinishOtherModes(const std::string& folder) {
    // The same port range that OnInitDialog used for the rows, so that the log covers the ports
    // the user was shown.
    const int lastPort = workOrderRows_ ? 8 : kMaxPorts;
    std::vector<int> ready;
    for (int port = 1; port <= lastPort; ++port) {
        if (ReadyPort(port)) ready.push_back(port);
    }
    // With no port found or ready there is nothing to log; that counts as success and lets the
    // dialog close. It also guards ready.front() below.
    if (g_PortFoundCount == 0 || ready.empty()) return true;

    // The first ready port names the files, even though each of them lists all ready ports.
    const int p = ready.front() - 1;
    const bool identity = mode_ == Mode::kIdentity;
    std::vector<LogFile> files;
    std::string nameValue;
    std::string nameItem;
    auto line = [](int port, const std::string& value) {
        return "Port " + std::to_string(port) + ": " + value + "\r\n";
    };
    if (identity) {
        nameItem = "WWN";
        nameValue = FieldText(Wwns[p], kWwnSlot);
        // The WWN file is always files[0]. A second file exists only in the PPID and PSID/MSID
        // variants, so the loop may touch files[1] only under those same conditions.
        files.push_back({"WWN_" + nameValue + ".Log", {}});
        if (variant_ == Variant::kPpid) {
            // The file name takes the PPID without its trailing blanks, unlike the content line
            // below.
            files.push_back({"PPID_" + TrimRight(PpidText(Ppids[p])) + ".Log", {}});
        } else if (variant_ == Variant::kPsidMsid) {
            files.push_back({"PSID_MSID_" + FieldText(Psids[p], kPsidSlot) + ".Log", {}});
        }
        for (int port : ready) {
            const int i = port - 1;
            files[0].content += line(port, FieldText(Wwns[i], kWwnSlot));
            if (variant_ == Variant::kPpid) {
                // The PPID as it was typed, all 24 characters of its field.
                files[1].content += line(port, PpidText(Ppids[i]));
            } else if (variant_ == Variant::kPsidMsid) {
                files[1].content += line(
                    port, FieldText(Psids[i], kPsidSlot) + "    " + FieldText(Msids[i], kMsidSlot));
            }
        }
    } else {
        const bool workOrder = mode_ == Mode::kWorkOrder;
        auto value = [&](int i) {
            return workOrder ? FieldText(WorkOrderNumbers[i], kWorkOrderSlot)
                             : FieldText(SerialNumbers[i], kSerialSlot);
        };
        nameItem = workOrder ? "work order number" : "SN";
        nameValue = value(p);
        files.push_back({(workOrder ? "WON_" : "SN_") + nameValue + ".Log", {}});
        // Each ready port gets a line, even one without a value, so the log also shows which ports
        // were left blank.
        for (int port : ready) files[0].content += line(port, value(port - 1));
    }
    for (const LogFile& file : files) {
        // The value lies between the prefix and ".Log".
        const std::string part = file.name.substr(file.name.find('_') + 1);
        // All names are checked before the first write, so a bad second name does not leave the
        // first file behind.
        if (!UsableInFileName(part)) {
            // The part still ends in ".Log"; taking off 4 characters keeps the extension out of
            // the message.
            ui::MessageBox("The " + nameItem + " can't name a log file: \"" +
                               part.substr(0, part.size() - 4) + "\", please check it.",
                           "ERROR", ui::MB_OK | ui::MB_ICONERROR);
            ClearEntryField();
            return false;
        }
    }
    std::string failed;
    if (!WriteLogFiles(folder, files, &failed)) {
        ui::MessageBox("Can't create log file '" + failed + "', please check the log folder!",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    return true;
}

// --- Compare ---------------------------------------------------------------------------

void CBarCodeDlg::OnButtonCompare() {
    struct Result {
        int row;
        std::string text;
    };
    // The serial numbers are copied here, on the UI thread, so the worker never reads the dialog's
    // tables.
    std::vector<std::pair<int, std::string>> wanted;
    for (int slot = 0; slot < kStatusRows && slot < RowCount; ++slot) {
        // A first character below '0' skips empty slots and those starting with a blank. The
        // unsigned cast keeps characters above 127 from counting as negative.
        if (static_cast<unsigned char>(SerialNumbers[slot][0]) >= '0') {
            wanted.push_back({slot, FieldText(SerialNumbers[slot], kSerialSlot)});
        }
    }
    std::vector<Result> results;
    // The drives are read away from the window, which keeps answering; a
    // second press meanwhile would open the same drives again.
    compare_->setEnabled(false);
    ui::RunOffUiThread([&wanted, &results] {
        for (const auto& [slot, serial] : wanted) {
            const int port = slot + 1;
            // PortDriveTable goes by port number, while SerialNumbers goes by slot, one less. An
            // id of 0 or kNoDriveId means there is no drive, and the open is then not tried.
            const uint8_t driveId = PortDriveTable[port];
            // A drive other work holds is sent nothing: its cell says whose it is.
            PortDrive portDrive("Bar Code");
            if (driveId == 0 || driveId == kNoDriveId || !portDrive.OpenRetrying(port)) {
                char text[64];
                std::snprintf(text, sizeof text, "Open Drive Port%d Fail !!", port);
                results.push_back({slot, portDrive.NotOpenedText(text)});
                continue;  // every port gets its answer
            }
            uint8_t page[512] = {};
            CmdStatus status{};
            const int read = ReadIdentify(&status, portDrive.handle(), page, kTransportScsi);
            // Closed before the result is looked at, so the port is released on the failure path
            // too.
            portDrive.Close();
            if (!read) {
                results.push_back({slot, "Read ID Table Fail!"});
                continue;
            }
            // Bytes 20 to 39 of the ATA IDENTIFY data are words 10 to 19, the drive's serial
            // number.
            const std::string drive = AtaText(page + 20, 20);
            // The match is exact, case included; a difference in case alone is reported as a
            // failure.
            results.push_back({slot, drive == serial ? "Compare SN success!" : "Compare SN Fail!"});
        }
    });
    compare_->setEnabled(true);
    // The cells are filled only now, back on the UI thread, because widgets must not be touched
    // from the worker. Slots without a serial number keep their old text.
    for (const Result& r : results) SetCell(r.row, kStatusColumn, r.text);
}

// --- MES ------------------------------------------------------------------------------

void CBarCodeDlg::SetupMes() {
    mes::SetUpMesQuery(*this);
}

int CBarCodeDlg::GetWWNFromMES(int row) {
    if (row < 0 || row >= RowCount) return 0;
    // Rows and ports differ when some ports are not ready, so the port comes from RowPort and its
    // slots are at port - 1.
    const int port = RowPort[row];
    std::string cell;
    const int got = mes::GetWWNFromMES(*this, port, SerialNumbers[port - 1], Wwns[port - 1],
                                       PortCardFlags[port], cell);
    // The cell is set whatever the result, so it shows what this query returned rather than an
    // earlier text.
    SetCell(row, 2, cell);
    return got;
}

int CBarCodeDlg::ParseMESLog(int port, const char* serial) {
    // Refuses a port outside the table before it is used as an index, and a null serial, with the
    // same 0.
    if (port < 1 || port > kMaxPorts || serial == nullptr) return 0;
    return mes::ParseMESLog(*this, port, serial, Wwns[port - 1]);
}

int CBarCodeDlg::CheckFileExists(const char* path) {
    // A std::string must not be built from a null pointer, so null is passed on as an empty path.
    return mes::CheckFileExists(path ? path : "");
}
