/*
 * Checks finished drives against the expected values of one QC settings file and shows the outcome
 * in a list. Row 0 holds the chosen file's values and row n the drive on port n. Picking a file
 * fills settings_, loadResult_ and loaded_, a drive scan fills the port flags, and QC Start needs
 * both before it reads each ready drive off the UI thread and judges its replies against
 * settings_. Scan and check share busy_ and the scan flag taken with BeginScan, so neither starts
 * while the other holds them.
 */
#include "pages/qc_test_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/page_scan.h"
#include "pages/qc_test_setting_dlg.h"
#include "platform/fs.h"
#include "state/run_state.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

using controls::CReportListCtrl;
using qccheck::QcDriveReplies;
using qccheck::QcDriveValues;
using qccheck::QcReadError;
using qcfile::QcCheck;

namespace {

constexpr const char* kCaption = "QC Test";
// The value columns are one unbroken run that loops walk with both ends included. kColumnCheck and
// the texts in ShowPortResult are indexed from its first column, so a column added or moved here
// must be changed in those too.
constexpr int kFirstValueColumn = CQCTestPage::kColModel;
constexpr int kLastValueColumn = CQCTestPage::kColDram;

struct ColumnInfo {
    const char* heading;
    int width;
};
// Indexed by column number: OnInitDialog passes the position in this table as the column to
// insert, so the entries must stand in the order of the kCol constants.
constexpr ColumnInfo kColumns[CQCTestPage::kColumnCount] = {
    {"Disk", 50},    {"State", 120},    {"Model Name", 170}, {"Serial Number", 160},
    {"FW Ver.", 80}, {"Bad Block", 80}, {"Sata Speed", 105}, {"Capacity", 130},
    {"NCQ", 60},     {"DRAMSize", 130},
};

// The check each value column shows, in column order.
constexpr QcCheck kColumnCheck[] = {
    QcCheck::kModelName, QcCheck::kSerialNumber, QcCheck::kFwVersion, QcCheck::kBadBlocks,
    QcCheck::kSataSpeed, QcCheck::kCapacity,     QcCheck::kNcq,       QcCheck::kDramSize,
};

}  // namespace

CQCTestPage::CQCTestPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CQCTestPage");
    Build();
}

CQCTestPage::~CQCTestPage() = default;

// Only creates the controls and connects their handlers. The list gets its columns and rows, and
// the combo box its files, in OnInitDialog.
void CQCTestPage::Build() {
    auto* top = new QVBoxLayout(this);
    list_ = new CReportListCtrl(kColumnCount, this);
    addControl(IDC_LIST, list_);
    top->addWidget(list_, 1);

    auto* bar = new QHBoxLayout;
    // Registers each button under its id as well as creating it, since the handlers later reach
    // the buttons through control(id).
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        addControl(id, b);
        return b;
    };
    bar->addWidget(button(IDC_QC_SETTING, "QC Setting"));
    auto* label = new QLabel("Select QC setting File : ", this);
    addControl(IDC_FILE_LABEL, label);
    bar->addWidget(label);
    auto* combo = new QComboBox(this);
    combo->setMinimumContentsLength(24);
    addControl(IDC_QC_FILE, combo);
    bar->addWidget(combo);
    bar->addStretch(1);
    bar->addWidget(button(IDC_SCAN_DRIVE, "Scan Drive"));
    bar->addWidget(button(IDC_QC_START, "QC Start"));
    top->addLayout(bar);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setStyleSheet("QLabel { color: #C00000; }");
    addControl(IDC_FILE_NOTE, note_);
    top->addWidget(note_);

    onClicked(IDC_SCAN_DRIVE, [this] { OnButtonScanDrive(); });
    onClicked(IDC_QC_START, [this] { OnButtonQCStart(); });
    onClicked(IDC_QC_SETTING, [this] { OnButtonQCSetting(); });
    onSelChange(IDC_QC_FILE, [this] { OnSelchangeQCFile(); });
}

bool CQCTestPage::OnInitDialog() {
    programFolder_ = platform::fs::ProgramFolder();
    list_->SetRowFrame(false);
    list_->SetGridLines(true);
    list_->SetListFont(16);
    list_->DeleteAllRows();
    for (int column = 0; column < kColumnCount; ++column) {
        list_->InsertColumnEx(column, kColumns[column].heading, controls::LVCFMT_LEFT,
                              kColumns[column].width, column);
    }
    // Makes kPorts + 1 rows, so a port number is also its row number. Row 0 keeps an empty first
    // cell because it shows the settings file, not a port.
    for (int row = 0; row <= kPorts; ++row) {
        std::vector<std::string> texts(kColumnCount);
        if (row > 0) texts[0] = "Port " + std::to_string(row);
        list_->InsertRow(&texts, row);
    }
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->RepositionProgressBars();

    selectedName_.clear();
    // Fills the combo box with its signals blocked, so nothing is loaded yet; the direct call to
    // OnSelchangeQCFile below loads the first file.
    ListQCSettingFiles();
    settings_ = qcfile::QcSettings{};
    loaded_ = false;
    OnSelchangeQCFile();
    return true;
}

// --- The QC settings files ---------------------------------------------------------------

void CQCTestPage::ListQCSettingFiles() {
    auto* combo = control<QComboBox>(IDC_QC_FILE);
    // Clearing, adding and selecting entries would otherwise each be able to run OnSelchangeQCFile
    // on a half-filled list. Callers must therefore call that handler themselves once the list is
    // complete.
    const QSignalBlocker quiet(combo);
    combo->clear();
    const std::string folder = qcfile::QcFolder();
    // A file where the folder belongs is as much in the way as a failed creation.
    if (!platform::fs::IsDirectory(folder)) platform::fs::CreateDirectory(folder);
    // Tests for the folder again instead of relying on the creation call, which also catches a
    // plain file of that name standing in the way.
    if (!platform::fs::IsDirectory(folder)) {
        ui::MessageBox("Can't create folder, please help to create it manually.\r\nPath = " +
                           platform::fs::MapPath(folder),
                       "ERROR", ui::MB_ICONERROR);
        return;
    }
    std::vector<std::string> names;
    // Leaves the combo box empty and selectedName_ as it was; the caller's OnSelchangeQCFile then
    // sees a count of 0 and clears the name and the settings.
    if (qcfile::ListQcSettingNames(names) != qcfile::QcListing::kListed) return;
    for (const std::string& name : names) combo->addItem(QString::fromStdString(name));
    selectedName_ = names.front();
    combo->setCurrentIndex(0);
}

void CQCTestPage::OnSelchangeQCFile() {
    auto* combo = control<QComboBox>(IDC_QC_FILE);
    // An index below 0 with entries present comes up when OnButtonQCSetting cannot find the
    // earlier file in the new list. The page then holds no settings, as with an empty list, but
    // the note stays blank because there are files to choose from.
    if (combo->count() == 0 || combo->currentIndex() < 0) {
        // Nothing to check against: forget the file the list no longer offers.
        selectedName_.clear();
        settings_ = qcfile::QcSettings{};
        loadResult_ = qcfile::QcLoadResult{};
        loaded_ = false;
        ClearRow(0);
        list_->SetItemText(0, kColState, "");
        note_->setText(combo->count() == 0
                           ? "No QC setting file in " +
                                 QString::fromStdString(platform::fs::MapPath(qcfile::QcFolder())) +
                                 ". Make one with \"QC Setting\"."
                           : QString());
        return;
    }
    selectedName_ = combo->currentText().toStdString();
    ClearRow(0);
    for (int column = kColState; column <= kLastValueColumn; ++column) {
        list_->SetCellBkColor(kPaleYellow, 0, column);
        list_->SetCellTextColor(kBlue, 0, column);
    }
    LoadQCSetting(qcfile::QcSettingsPath(selectedName_));
    ShowQCSetting();
}

// Replaces settings_ as a whole, since the loader clears each field first. A file with problems
// still counts as loaded: loaded_ only says that it was found, and the problems go into the note,
// one per line.
void CQCTestPage::LoadQCSetting(const std::string& path) {
    loadResult_ = qcfile::LoadQcSettings(path, qcfile::QcDialect::kTest, settings_);
    loaded_ = loadResult_.fileFound;
    std::string text;
    if (!loadResult_.fileFound) text = platform::fs::MapPath(path) + " is missing.";
    for (const qcfile::QcProblem& p : loadResult_.problems) {
        if (!text.empty()) text += "\n";
        text += p.message;
    }
    note_->setText(QString::fromStdString(text));
}

std::string CQCTestPage::FileNote() const {
    return note_->text().toStdString();
}

void CQCTestPage::ShowQCSetting() {
    const qcfile::QCConfigRecord& c = settings_.Config;
    list_->SetItemText(0, kColState, selectedName_ + ".ini");
    // A check that the file switches off shows "-" in place of its value, so a stored value that
    // will not be compared is not mistaken for a requirement.
    auto show = [&](int column, QcCheck check, const std::string& text) {
        SetCell(0, column, settings_.IsChecked(check) ? text : "-");
    };
    show(kColModel, QcCheck::kModelName, c.ModelName);
    show(kColSerial, QcCheck::kSerialNumber, c.SerialNumber);
    show(kColFirmware, QcCheck::kFwVersion, c.FwVersion);
    show(kColBadBlock, QcCheck::kBadBlocks, std::to_string(c.BadBlockLimit));
    show(kColSata, QcCheck::kSataSpeed, qccheck::SataSpeedText(c.SataSpeed));
    show(kColCapacity, QcCheck::kCapacity, qccheck::ExpectedCapacityText(c));
    show(kColNcq, QcCheck::kNcq, qccheck::NcqText(c.Ncq));
    show(kColDram, QcCheck::kDramSize, qccheck::DramSizeText(c.DramSize));
}

// Empties the texts of the value columns only; the port name, the state and the cell colours stay
// for the caller to set.
void CQCTestPage::ClearRow(int row) {
    for (int column = kFirstValueColumn; column <= kLastValueColumn; ++column) {
        list_->SetItemText(row, column, "");
    }
}

void CQCTestPage::SetCell(int row, int column, const std::string& text) {
    list_->SetItemText(row, column, text);
}

// --- The scan flag -----------------------------------------------------------------------

bool CQCTestPage::BeginScan() {
    // An outside owner of the flag, when linked, decides alone; otherwise the page's own flag
    // does. A second call before EndScan gets false from the own flag. Each true result must be
    // paired with one EndScan, or later scans and checks stay refused.
    if (links_.beginScan) return links_.beginScan();
    if (ownScanFlag_) return false;
    ownScanFlag_ = true;
    return true;
}

void CQCTestPage::EndScan() {
    if (links_.endScan) {
        links_.endScan();
        return;
    }
    ownScanFlag_ = false;
}

// --- Scan --------------------------------------------------------------------------------

void CQCTestPage::OnButtonScanDrive() {
    // busy_ is set only after BeginScan succeeds, so a refused scan leaves the page usable. The
    // scan button itself stays enabled and shows its progress text; a further click on it ends at
    // this test.
    if (busy_ || g_MPRunning.load() != 0) return;
    if (!BeginScan()) return;
    busy_ = true;
    auto* scan = control<QPushButton>(IDC_SCAN_DRIVE);
    scan->setText("Scanning..");
    control(IDC_QC_START)->setEnabled(false);
    control(IDC_QC_SETTING)->setEnabled(false);
    ScanDrive();
    // Turns the port flags into one of three states: nothing found gives an empty state, a card
    // gives "Ready", and a port found without a card gives "No Card". The white background removes
    // the red that an earlier check left on failed values.
    for (int port = 1; port <= kPorts; ++port) {
        for (int column = kFirstValueColumn; column <= kLastValueColumn; ++column) {
            list_->SetCellBkColor(kWhite, port, column);
        }
        if (!PortFoundFlags[port]) {
            ClearRow(port);
            list_->SetCellTextColor(kGrey, port, kColState);
            list_->SetItemText(port, kColState, "");
        } else if (PortCardFlags[port]) {
            list_->SetCellTextColor(kBlue, port, kColState);
            list_->SetItemText(port, kColState, "Ready");
        } else {
            ClearRow(port);
            list_->SetCellTextColor(kGrey, port, kColState);
            list_->SetItemText(port, kColState, "No Card");
        }
    }
    scan->setText("Scan Drive");
    control(IDC_QC_START)->setEnabled(true);
    control(IDC_QC_SETTING)->setEnabled(true);
    busy_ = false;
    EndScan();
}

void CQCTestPage::ScanDrive() {
    bool testerRefused = false;
    // The walk runs on another thread and only sets a local flag, which is read after the call has
    // returned. The warning is thus raised from the page's own thread, not from inside the walk.
    ui::RunOffUiThread([&testerRefused] {
        PageDiskWalk walk;
        walk.slotUpdate = 0;
        walk.fixedPortsPlainOnly = true;
        testerRefused = !WalkPageScanDisks(walk);
    });
    if (testerRefused) {
        ui::MessageBox(kFixedPortTesterRefusal, "WARNNING", ui::MB_ICONWARNING);
    }
}

// --- QC Start ----------------------------------------------------------------------------

std::string CQCTestPage::RefusalReason() const {
    // The first reason that applies is returned, and an empty string means the check may start.
    // The file must be known to be loaded before the tests below, because they judge loadResult_
    // and settings_, which say nothing useful without one.
    if (g_MPRunning.load() != 0) {
        return "A production run is using the drives. QC Start is available again once the run "
               "has ended.";
    }
    if (!loaded_) {
        return "No QC setting file is loaded. Choose one under \"Select QC setting File\" or make "
               "one with \"QC Setting\", then press QC Start again.";
    }
    const std::string file = selectedName_ + ".ini";
    // Such a file does load and sets loaded_, so it needs a refusal of its own: ITEM7 and ITEM8
    // would switch on the wrong checks and CAPACITY would be compared as another kind of number.
    if (loadResult_.dialectMismatch) {
        return file +
               " was written by the QC Tool page: its items 7 and 8 and its capacity mean "
               "other things there. Make a QC Test file with \"QC Setting\".";
    }
    // With no item switched on there is nothing to compare, so the start is refused with a text
    // naming the file.
    if (!qccheck::AnyItemChecked(settings_)) return qccheck::NothingCheckedText(file);
    return {};
}

void CQCTestPage::OnButtonQCStart() {
    if (busy_) return;
    if (const std::string reason = RefusalReason(); !reason.empty()) {
        ui::MessageBox(reason, kCaption, ui::MB_ICONWARNING);
        return;
    }
    // The list is fixed here from the flags the last scan left, and the check works through this
    // list alone. Without a scan that found a card it is empty and the user is sent to "Scan
    // Drive".
    std::vector<int> ready;
    for (int port = 1; port <= kPorts; ++port) {
        if (PortCardFlags[port]) ready.push_back(port);
    }
    if (ready.empty()) {
        ui::MessageBox("No drive is ready. Press \"Scan Drive\" first.", kCaption,
                       ui::MB_ICONWARNING);
        return;
    }
    // The drives are opened locked: no scan and no run may reach them meanwhile.
    if (!BeginScan()) {
        ui::MessageBox("A drive scan is running. Press QC Start again once it has ended.", kCaption,
                       ui::MB_ICONWARNING);
        return;
    }
    busy_ = true;
    // The file box is locked too, since another choice would replace settings_ while
    // ShowPortResult is still judging drives against it.
    for (int id : {IDC_SCAN_DRIVE, IDC_QC_START, IDC_QC_SETTING, IDC_QC_FILE}) {
        control(id)->setEnabled(false);
    }
    for (int port = 1; port <= kPorts; ++port) {
        for (int column = kFirstValueColumn; column <= kLastValueColumn; ++column) {
            list_->SetCellBkColor(kWhite, port, column);
        }
    }
    // Drives are read one after another, and each result is shown before the next read begins. The
    // lambda passed to ui::send refers to error and replies, which last for one pass of the loop,
    // so it must have finished before that pass ends.
    ui::RunOffUiThread([this, &ready] {
        for (int port : ready) {
            QcDriveReplies replies;
            const QcReadError error = qccheck::ReadQcDrive(port, replies);
            ui::send([&] { ShowPortResult(port, error, replies); });
        }
    });
    for (int id : {IDC_SCAN_DRIVE, IDC_QC_START, IDC_QC_SETTING, IDC_QC_FILE}) {
        control(id)->setEnabled(true);
    }
    busy_ = false;
    EndScan();
}

void CQCTestPage::ShowPortResult(int port, QcReadError error, const QcDriveReplies& r) {
    // A failed read gives no verdict: the row loses its old values and the state names the error
    // in red.
    if (error != QcReadError::kNone) {
        ClearRow(port);
        list_->SetCellTextColor(kRed, port, kColState);
        list_->SetItemText(port, kColState, qccheck::QcReadErrorText(error));
        // Why the drive's reply was refused, where the row has room to say it.
        if (r.problem != nullptr) {
            list_->SetCellTextColor(kRed, port, kColModel);
            list_->SetItemText(port, kColModel, qccheck::QcRefusedReplyText(r.problem));
        }
        return;
    }
    // The CID is passed only when it was really read; a null pointer tells the decoder that there
    // is none.
    const QcDriveValues v =
        qccheck::DecodeQcReplies(r.flashId, r.parameter, r.cidRead ? r.cid : nullptr, r.identify);
    const qccheck::QcVerdict verdict = qccheck::CheckQcDrive(settings_, v);
    const bool passed = verdict.Passed();
    list_->SetCellTextColor(passed ? kGreen : kRed, port, kColState);
    list_->SetItemText(port, kColState, passed ? "QC Pass" : "QC Fail");
    // These texts follow the order of kColumnCheck, because the loop below uses one index for
    // both. With Disk at 0 and State at 1 the values fill columns 2 to 9, so the loop runs 9 - 2 +
    // 1 = 8 times and both arrays need 8 entries.
    const std::string texts[] = {
        qccheck::FieldText(v.Model()),
        qccheck::FieldText(v.Serial()),
        qccheck::FieldText(v.Firmware()),
        // The count the check judges: both counts together.
        std::to_string(v.BadBlockSum()),
        qccheck::DriveSataSpeedText(v),
        qccheck::CapacityMbText(v.Sectors),
        v.Ncq ? "Enable" : "Disable",
        qccheck::DramSizeText(v.DramSize),
    };
    for (int i = 0; i < kLastValueColumn - kFirstValueColumn + 1; ++i) {
        const int column = kFirstValueColumn + i;
        list_->SetCellTextColor(kNavy, port, column);
        // Red marks each value whose check failed. Unlike row 0, a drive's row shows its values
        // even for checks that are switched off.
        list_->SetCellBkColor(verdict.Failed(kColumnCheck[i]) ? kRed : kWhite, port, column);
        list_->SetItemText(port, column, texts[i]);
    }
}

// --- QC Setting --------------------------------------------------------------------------

void CQCTestPage::OnButtonQCSetting() {
    if (busy_) return;
    CQCTestSettingDlg dlg(this);
    dlg.programFolder = programFolder_;
    // The dialog starts from the values now loaded, or from cleared ones when no file is loaded.
    // Its edits do not come back through these fields: after OK the page reads the saved file
    // again.
    dlg.items = settings_.Items;
    dlg.config = settings_.Config;
    const int result = links_.runSettingDialog ? links_.runSettingDialog(dlg) : dlg.DoModal();
    if (result != ui::IDOK) return;
    // Kept because ListQCSettingFiles sets selectedName_ to the first name in the list.
    const std::string previous = selectedName_;
    ListQCSettingFiles();
    auto* combo = control<QComboBox>(IDC_QC_FILE);
    const int index = combo->findText(QString::fromStdString(dlg.savedTitle));
    if (index < 0) {
        // Saved outside the QC folder: the page goes on with the file it had.
        const int kept = combo->findText(QString::fromStdString(previous));
        {
            const QSignalBlocker quiet(combo);
            // If the earlier file has gone as well, kept is -1, which selects nothing and makes
            // the call below clear the settings.
            combo->setCurrentIndex(kept);
        }
        OnSelchangeQCFile();
        ui::MessageBox("\"" + dlg.savedTitle +
                           ".ini\" is not in the QC folder, so this page does not offer it. It "
                           "lists the files in " +
                           platform::fs::MapPath(qcfile::QcFolder()) + ".",
                       kCaption, ui::MB_ICONINFORMATION);
        return;
    }
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
    // Called directly because the selection was set with signals blocked. It is needed even when
    // the same name is chosen again, since the dialog may have changed the contents of that file.
    OnSelchangeQCFile();
}
