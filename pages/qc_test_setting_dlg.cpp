/*
 * Lets the operator choose which QC items a settings file checks and what each should expect, then
 * saves the file. The page fills the public fields, DoModal copies them into the controls, and OK
 * runs the way back: CollectSettings checks what was typed and puts it into the fields, then
 * SaveQCSetting asks for a path and writes them. Only a written file ends the dialog as accepted;
 * a refused value or a failed write leaves it open for another try. The button handlers keep the
 * value controls in step with their check boxes and radios.
 */
#include "pages/qc_test_setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>
#include <optional>

#include "pages/qc_checks.h"
#include "ui/prompter.h"

namespace {

using qcfile::IdemaCodeGigabytes;
using qcfile::IsIdemaCode;

// The sizes the capacity combo offers and their codes, smallest first.
constexpr uint32_t kListedCodes[CQCTestSettingDlg::kListedCapacities] = {
    29, 27, 20, 26, 7, 8, 23, 28, 24, 6, 1, 17, 31, 9, 10, 2, 18, 21, 30, 11, 12, 3, 25, 15, 16, 4,
};

constexpr const char* kIniFilter = "ini Files (*.ini);;All Files (*)";
// Four digits hold the limit to 9999, the upper end the error message in CollectSettings names.
constexpr int kBadBlockDigits = 4;
// Ten digits are what 4294967295 needs. Larger ten-digit numbers such as 9999999999 can still be
// typed, and TypedNumber refuses those.
constexpr int kSectorDigits = 10;

// The value of a typed decimal number; nullopt for anything else (an empty
// edit is 0, as the file writes a missing number).
std::optional<uint64_t> TypedNumber(const std::string& text) {
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Testing after each digit also keeps the sum from overflowing: value is at most
        // 4294967295 before the next multiplication, far inside 64 bits. "4294967295" is accepted;
        // "4294967296" reaches 429496729 * 10 + 6 and is refused.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return value;
}

// Blanks around a number are dropped before TypedNumber sees it, so an edit holding only spaces
// counts as empty and gives 0.
std::string Trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

std::string CodeText(uint32_t code) {
    return std::to_string(IdemaCodeGigabytes(code)) + "GB";
}

}  // namespace

// Only the controls are made here. The fields still hold their defaults at this point, so the
// values wait for OnInitDialog.
CQCTestSettingDlg::CQCTestSettingDlg(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CQCTestSettingDlg");
    setWindowTitle("QC Setting");
    Build();
}

// Registers each control under its ID. OnInitDialog and CollectSettings use control<T>(id) without
// a null test, so a control dropped here, or made with another type, breaks them.
void CQCTestSettingDlg::Build() {
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // Places the box in column 0 but leaves row alone; the edit or combo that follows fills column
    // 1 and moves on. Each check call therefore needs exactly one edit or combo call after it, or
    // two items land in the same row.
    auto check = [&](int id, const char* caption) {
        auto* box = new QCheckBox(caption, this);
        addControl(id, box);
        grid->addWidget(box, row, 0);
        return box;
    };
    auto edit = [&](int id, int limit, const char* label) {
        auto* e = new QLineEdit(this);
        e->setMaxLength(limit);
        addControl(id, e);
        grid->addWidget(e, row, 1);
        if (label != nullptr) grid->addWidget(new QLabel(label, this), row, 2);
        ++row;
    };
    auto combo = [&](int id) {
        auto* c = new QComboBox(this);
        addControl(id, c);
        grid->addWidget(c, row, 1);
        ++row;
    };
    check(IDC_CHECK_MODEL_NAME, "Model Name");
    edit(IDC_MODEL_NAME, qcfile::kModelNameChars, "40");
    check(IDC_CHECK_SERIAL, "Serial Number");
    edit(IDC_SERIAL, qcfile::kSerialChars, "20");
    check(IDC_CHECK_FW_VERSION, "FW Version");
    edit(IDC_FW_VERSION, qcfile::kFwVersionChars, "8");
    check(IDC_CHECK_BAD_BLOCK, "Bad Block (Dec)");
    edit(IDC_BAD_BLOCK, kBadBlockDigits, nullptr);
    check(IDC_CHECK_SATA_SPEED, "SATA Speed");
    combo(IDC_SATA_SPEED);
    check(IDC_CHECK_NCQ, "NCQ");
    combo(IDC_NCQ);
    check(IDC_CHECK_DRAM_SIZE, "DRAM Size");
    combo(IDC_DRAM_SIZE);
    top->addLayout(grid);

    auto* group = new QGroupBox("    Capacity", this);
    auto* capacity = new QGridLayout(group);
    auto* capacityBox = new QCheckBox(group);
    addControl(IDC_CHECK_CAPACITY, capacityBox);
    capacity->addWidget(capacityBox, 0, 0);
    auto* idema = new QRadioButton("IDEMA", group);
    auto* manual = new QRadioButton("Manual", group);
    // The handlers decide which radio is on, as the page's rules say.
    idema->setAutoExclusive(false);
    manual->setAutoExclusive(false);
    addControl(IDC_IDEMA, idema);
    addControl(IDC_MANUAL, manual);
    auto* list = new QComboBox(group);
    addControl(IDC_IDEMA_LIST, list);
    auto* sectors = new QLineEdit(group);
    sectors->setMaxLength(kSectorDigits);
    addControl(IDC_SECTORS, sectors);
    capacity->addWidget(idema, 0, 1);
    capacity->addWidget(list, 0, 2);
    capacity->addWidget(manual, 1, 1);
    capacity->addWidget(sectors, 1, 2);
    capacity->addWidget(new QLabel("Sectors", group), 1, 3);
    top->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    addControl(IDC_OK, ok);
    buttons->addWidget(ok);
    top->addLayout(buttons);

    onClicked(IDC_IDEMA, [this] { OnButtonIDEMA(); });
    onClicked(IDC_MANUAL, [this] { OnButtonManual(); });
    onClicked(IDC_CHECK_MODEL_NAME, [this] { OnButtonModelName(); });
    onClicked(IDC_CHECK_SERIAL, [this] { OnButtonSerialNumber(); });
    onClicked(IDC_CHECK_FW_VERSION, [this] { OnButtonFWVersion(); });
    onClicked(IDC_CHECK_BAD_BLOCK, [this] { OnButtonBadBlock(); });
    onClicked(IDC_CHECK_SATA_SPEED, [this] { OnButtonSATASpeed(); });
    onClicked(IDC_CHECK_NCQ, [this] { OnButtonNCQ(); });
    onClicked(IDC_CHECK_DRAM_SIZE, [this] { OnButtonDRAMSize(); });
    onClicked(IDC_CHECK_CAPACITY, [this] { OnButtonCapacity(); });
    onClicked(IDC_OK, [this] { OnButtonOK(); });
}

// An ID without a button reads as not checked.
bool CQCTestSettingDlg::Checked(int id) const {
    auto* button = control<QAbstractButton>(id);
    return button != nullptr && button->isChecked();
}

void CQCTestSettingDlg::SetChecked(int id, bool on) {
    if (auto* button = control<QAbstractButton>(id)) button->setChecked(on);
}

void CQCTestSettingDlg::Enable(int id, bool on) {
    if (QWidget* w = control(id)) w->setEnabled(on);
}

// Unticking an item only disables its value control. The text or choice stays in it, and
// CollectSettings still reads and stores it, so the value is there again when the item is ticked
// later.
void CQCTestSettingDlg::FollowCheck(int checkId, int valueId) {
    Enable(valueId, Checked(checkId));
}

// Copies items and config into the controls, so both must be set before. Each item follows the
// same order: tick, value, then its handler, called by hand because setChecked raises no clicked
// signal in Qt. Item[5] is the capacity, Item[6] NCQ and Item[7] the DRAM size, the order
// kItemBoxes repeats in CollectSettings.
bool CQCTestSettingDlg::OnInitDialog() {
    auto setText = [this](int id, const char* field, size_t size) {
        // The record's text fields need not end in a zero byte when full, so strnlen stops at the
        // field's width: a 40-character model name is read as 40 characters and no further.
        control<QLineEdit>(id)->setText(QString::fromLatin1(field, strnlen(field, size)));
    };
    SetChecked(IDC_CHECK_MODEL_NAME, items.Item[0] != 0);
    setText(IDC_MODEL_NAME, config.ModelName, qcfile::kModelNameChars);
    OnButtonModelName();
    SetChecked(IDC_CHECK_SERIAL, items.Item[1] != 0);
    setText(IDC_SERIAL, config.SerialNumber, qcfile::kSerialChars);
    OnButtonSerialNumber();
    SetChecked(IDC_CHECK_FW_VERSION, items.Item[2] != 0);
    setText(IDC_FW_VERSION, config.FwVersion, qcfile::kFwVersionChars);
    OnButtonFWVersion();
    SetChecked(IDC_CHECK_BAD_BLOCK, items.Item[3] != 0);
    control<QLineEdit>(IDC_BAD_BLOCK)->setText(QString::number(config.BadBlockLimit));
    OnButtonBadBlock();

    SetChecked(IDC_CHECK_SATA_SPEED, items.Item[4] != 0);
    auto* sata = control<QComboBox>(IDC_SATA_SPEED);
    // Emptied first, so that a second OnInitDialog does not list the entries twice.
    sata->clear();
    sata->addItems({"Gen1 (1.5Gb/s)", "Gen2 (3Gb/s) ", "Gen3 (6Gb/s) "});
    // The position in the combo is the stored value itself: 0 is Gen1, 2 is Gen3. Entries must
    // keep their order. A stored value outside the list selects nothing, and CollectSettings then
    // reads -1 back.
    sata->setCurrentIndex(config.SataSpeed >= 0 && config.SataSpeed < 3 ? config.SataSpeed : -1);
    OnButtonSATASpeed();

    SetChecked(IDC_CHECK_NCQ, items.Item[6] != 0);
    auto* ncq = control<QComboBox>(IDC_NCQ);
    ncq->clear();
    ncq->addItems({"Disable", "Enable"});
    ncq->setCurrentIndex(config.Ncq >= 0 && config.Ncq < 2 ? config.Ncq : -1);
    OnButtonNCQ();
    SetChecked(IDC_CHECK_DRAM_SIZE, items.Item[7] != 0);
    auto* dram = control<QComboBox>(IDC_DRAM_SIZE);
    dram->clear();
    // Stored by position as well: 0 is 16MB and each step doubles, so 3 is 128MB and 7 is 2-GB.
    dram->addItems({"16MB", "32MB", "64MB", "128MB", "256MB", "512MB", "1-GB", "2-GB"});
    dram->setCurrentIndex(config.DramSize >= 0 && config.DramSize < 8 ? config.DramSize : -1);
    OnButtonDRAMSize();

    SetChecked(IDC_CHECK_CAPACITY, items.Item[5] != 0);
    // Must come before FindCapacityIndex, which searches the entries this call puts into the
    // combo.
    FillCapacityList();
    // Capacity has two meanings: an IDEMA code for type 0, a sector count for type 1. With any
    // other type no radio is turned on here, and unless the operator picks one, CollectSettings
    // keeps the stored type and capacity.
    if (config.DiskSizeType == 0) {
        control<QComboBox>(IDC_IDEMA_LIST)->setCurrentIndex(FindCapacityIndex(config.Capacity));
        OnButtonIDEMA();
    } else if (config.DiskSizeType == 1) {
        control<QLineEdit>(IDC_SECTORS)->setText(QString::number(config.Capacity));
        OnButtonManual();
    }
    OnButtonCapacity();
    return true;
}

// The controls are filled here and not in the constructor, because the caller sets the fields in
// between. Any end other than an accepted one, closing the window included, comes back as
// IDCANCEL.
int CQCTestSettingDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

void CQCTestSettingDlg::OnButtonIDEMA() {
    // With auto-exclusion off, a click on a radio that is already on turns it off. Setting it
    // again here keeps one of the two on after every click, and the other is cleared by hand
    // below.
    SetChecked(IDC_IDEMA, true);
    Enable(IDC_IDEMA_LIST, true);
    SetChecked(IDC_MANUAL, false);
    Enable(IDC_SECTORS, false);
}

void CQCTestSettingDlg::OnButtonManual() {
    SetChecked(IDC_MANUAL, true);
    Enable(IDC_SECTORS, true);
    SetChecked(IDC_IDEMA, false);
    Enable(IDC_IDEMA_LIST, false);
}

void CQCTestSettingDlg::OnButtonModelName() {
    FollowCheck(IDC_CHECK_MODEL_NAME, IDC_MODEL_NAME);
}
void CQCTestSettingDlg::OnButtonSerialNumber() {
    FollowCheck(IDC_CHECK_SERIAL, IDC_SERIAL);
}
void CQCTestSettingDlg::OnButtonFWVersion() {
    FollowCheck(IDC_CHECK_FW_VERSION, IDC_FW_VERSION);
}
void CQCTestSettingDlg::OnButtonBadBlock() {
    FollowCheck(IDC_CHECK_BAD_BLOCK, IDC_BAD_BLOCK);
}
void CQCTestSettingDlg::OnButtonSATASpeed() {
    FollowCheck(IDC_CHECK_SATA_SPEED, IDC_SATA_SPEED);
}
void CQCTestSettingDlg::OnButtonNCQ() {
    FollowCheck(IDC_CHECK_NCQ, IDC_NCQ);
}
void CQCTestSettingDlg::OnButtonDRAMSize() {
    FollowCheck(IDC_CHECK_DRAM_SIZE, IDC_DRAM_SIZE);
}

void CQCTestSettingDlg::OnButtonCapacity() {
    // The combo and the edit keep their state: the chosen capacity is still saved.
    const bool on = Checked(IDC_CHECK_CAPACITY);
    Enable(IDC_IDEMA, on);
    Enable(IDC_MANUAL, on);
}

void CQCTestSettingDlg::FillCapacityList() {
    auto* list = control<QComboBox>(IDC_IDEMA_LIST);
    list->clear();
    for (uint32_t code : kListedCodes) {
        // The code travels as the entry's data, and CollectSettings reads it from there. The text
        // is for display only, and the entry's position means nothing to the file.
        list->addItem(QString::fromStdString(CodeText(code)), QVariant(code));
    }
    // A code the list does not offer (2048 GB, say) stays choosable, so that
    // opening and saving a file never turns its capacity into another.
    if (config.DiskSizeType == 0 && IsIdemaCode(config.Capacity) &&
        IndexOfCode(config.Capacity) < 0) {
        list->addItem(QString::fromStdString(CodeText(config.Capacity)), QVariant(config.Capacity));
    }
    // OnInitDialog moves on to the stored code for type 0. For a sector count the first entry
    // stays selected, ready if the operator turns to IDEMA.
    list->setCurrentIndex(0);
}

int CQCTestSettingDlg::IndexOfCode(uint32_t code) const {
    const auto* list = control<QComboBox>(IDC_IDEMA_LIST);
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toUInt() == code) return i;
    }
    return -1;
}

int CQCTestSettingDlg::FindCapacityIndex(uint32_t code) const {
    const int index = IndexOfCode(code);
    return index < 0 ? 0 : index;
}

// Builds the new settings in a local copy and hands them to items and config only at the end, so a
// refused value leaves both as they were. Starting from config carries over whatever the controls
// do not set.
bool CQCTestSettingDlg::CollectSettings() {
    // Indexed by item number, not by place on the dialog: the capacity is item 5 although its box
    // stands last. Must match the Item indices OnInitDialog uses.
    static const int kItemBoxes[qcfile::kTestItemCount] = {
        IDC_CHECK_MODEL_NAME, IDC_CHECK_SERIAL,   IDC_CHECK_FW_VERSION, IDC_CHECK_BAD_BLOCK,
        IDC_CHECK_SATA_SPEED, IDC_CHECK_CAPACITY, IDC_CHECK_NCQ,        IDC_CHECK_DRAM_SIZE,
    };
    qcfile::QcSettings s;
    s.Dialect = qcfile::QcDialect::kTest;
    s.Config = config;
    for (int i = 0; i < qcfile::kTestItemCount; ++i) s.Items.Item[i] = Checked(kItemBoxes[i]);
    qcfile::SetModelName(s.Config, control<QLineEdit>(IDC_MODEL_NAME)->text().toStdString());
    qcfile::SetSerialNumber(s.Config, control<QLineEdit>(IDC_SERIAL)->text().toStdString());
    qcfile::SetFwVersion(s.Config, control<QLineEdit>(IDC_FW_VERSION)->text().toStdString());

    const std::string badText = Trimmed(control<QLineEdit>(IDC_BAD_BLOCK)->text());
    // Read whether or not the item is ticked, so a text that is no number stops the save even for
    // an item that is off.
    const std::optional<uint64_t> bad = TypedNumber(badText);
    if (!bad) {
        ui::MessageBox("The bad-block limit \"" + badText +
                           "\" is not a decimal number. Please type 0 to 9999.",
                       "QC Setting", ui::MB_ICONERROR);
        return false;
    }
    // The edit takes four characters at most, so the value fits the signed field.
    s.Config.BadBlockLimit = static_cast<int32_t>(*bad);
    s.Config.SataSpeed = control<QComboBox>(IDC_SATA_SPEED)->currentIndex();
    s.Config.Ncq = control<QComboBox>(IDC_NCQ)->currentIndex();
    s.Config.DramSize = control<QComboBox>(IDC_DRAM_SIZE)->currentIndex();
    if (Checked(IDC_IDEMA)) {
        s.Config.DiskSizeType = 0;
        s.Config.Capacity = control<QComboBox>(IDC_IDEMA_LIST)->currentData().toUInt();
    } else if (Checked(IDC_MANUAL)) {
        const std::string text = Trimmed(control<QLineEdit>(IDC_SECTORS)->text());
        const std::optional<uint64_t> sectors = TypedNumber(text);
        if (!sectors) {
            ui::MessageBox(
                "The sector count \"" + text + "\" is not a decimal number of at most 4294967295.",
                "QC Setting", ui::MB_ICONERROR);
            return false;
        }
        s.Config.DiskSizeType = 1;
        // TypedNumber has already refused anything above 4294967295, so the cast loses nothing.
        s.Config.Capacity = static_cast<uint32_t>(*sectors);
    }
    // Values out of range for the items that are on (a limit of 0, no
    // sector count) would fail or pass every drive.
    const std::vector<qcfile::QcProblem> problems = qcfile::CheckQcSettings(s);
    if (!problems.empty()) {
        std::string text = "The QC setting is not saved:";
        // All problems go into one message, so the operator can correct them in one pass.
        for (const qcfile::QcProblem& p : problems) text += "\r\n" + p.message;
        ui::MessageBox(text, "QC Setting", ui::MB_ICONERROR);
        return false;
    }
    // From here the fields hold the new values even if the save is then skipped or fails. A caller
    // must go by DoModal's result, not by these fields.
    std::memcpy(items.Item, s.Items.Item, sizeof items.Item);
    config = s.Config;
    return true;
}

int CQCTestSettingDlg::SaveQCSetting() {
    const std::optional<std::string> chosen =
        ui::AskSaveFile("Save As", programFolder + "\\QC\\", kIniFilter);
    if (!chosen || chosen->empty()) {
        const int answer = ui::MessageBox("Not selected any file to save new setting, skip it?",
                                          "WARNING", ui::MB_YESNO | ui::MB_ICONWARNING);
        // Yes means skip, which closes the dialog as cancelled; No returns to the open dialog with
        // everything typed still in place.
        return answer == ui::IDYES ? -1 : 0;
    }
    // A file type the operator typed (".ini", ".txt") gives way to ".ini";
    // every other dot is part of the name: "Line.v2" is saved as
    // "Line.v2.ini" and listed as "Line.v2", never as "Line", another file.
    std::string path = *chosen;
    // Splits at the last slash of either kind, so dots in folder names are never taken for a file
    // type. For "D:\QC.old\Line.TXT" nameAt is 10 and the name "Line.TXT", which becomes "Line"
    // and is saved as "D:\QC.old\Line.ini".
    const size_t nameAt =
        path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    std::string name = path.substr(nameAt);
    // A shorter name cannot end in a four-character type, and the substr below would start before
    // its beginning.
    if (name.size() >= 4) {
        const QString type = QString::fromStdString(name.substr(name.size() - 4)).toLower();
        if (type == ".ini" || type == ".txt") name.resize(name.size() - 4);
    }
    // Reached by a path that ends in a slash and by a bare ".ini" or ".txt", which would otherwise
    // be written as a file called ".ini".
    if (name.empty()) {
        ui::MessageBox("\"" + *chosen + "\" names no file. Please choose a file name.",
                       "QC Setting", ui::MB_ICONERROR);
        return 0;
    }
    path = path.substr(0, nameAt) + name + ".ini";

    qcfile::QcSettings s;
    s.Dialect = qcfile::QcDialect::kTest;
    s.Items = items;
    s.Config = config;
    std::string failure;
    if (!qcfile::SaveQcSettings(path, s, &failure)) {
        ui::MessageBox(failure, "QC Setting", ui::MB_ICONERROR);
        return 0;
    }
    // Set only after the write succeeded, from the name without folder or type.
    savedTitle = name;
    return 1;
}

// A result of 0 matches neither test below, so the dialog stays open and the next OK collects the
// controls afresh.
void CQCTestSettingDlg::OnButtonOK() {
    if (!CollectSettings()) return;
    const int saved = SaveQCSetting();
    // Skipping the save leaves the page's file as it was: a cancel, not an OK.
    if (saved > 0) EndDialog(QDialog::Accepted);
    if (saved < 0) EndDialog(QDialog::Rejected);
}
