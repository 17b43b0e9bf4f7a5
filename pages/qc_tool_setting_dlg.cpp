/*
 * Lets the operator edit one settings file of the QC Tool dialect and save it under a chosen name.
 * OnInitDialog loads the file into loaded_ and fills the controls from it, and the checkboxes
 * enable or disable the value controls beside them. On OK, Collect overlays the controls on a copy
 * of loaded_ and checks the result, and only then is a path asked for and the file written.
 * loaded_ is also the fallback for a list with nothing selected, so OnInitDialog must run before
 * Collect. A false result from OnOK stands for "not saved", and savedTitle_ is set only after a
 * successful write.
 */
#include "pages/qc_tool_setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "ui/prompter.h"

namespace {

using qcfile::QcDialect;
using qcfile::QcSettings;

// In this and the following lists the position is the value the settings hold: SATA speed 2 is
// "6Gb". Reordering or inserting an entry would change what saved files mean.
constexpr const char* kSataTexts[] = {"1.5Gb", "3Gb", "6Gb"};
// Each entry doubles the one before: index 0 is 16 MB, and index 7 is 16 MB << 7 = 2048 MB, shown
// as 2GB.
constexpr const char* kDramTexts[] = {"16MB",  "32MB",  "64MB", "128MB",
                                      "256MB", "512MB", "1GB",  "2GB"};
constexpr const char* kFlashModeTexts[] = {"SDR", "DDR"};
constexpr const char* kNcqTexts[] = {"Disable", "Enable"};
// Indexed like IdemaListSectors, with 14 entries. The default list has 14 as well, but the same
// index means another size there.
constexpr const char* kIdemaTexts[] = {"16GB",  "32GB",  "48GB",  "60GB",  "64GB",
                                       "80GB",  "120GB", "128GB", "240GB", "250GB",
                                       "256GB", "480GB", "500GB", "512GB"};

// The default size list: "Auto", 512 MB, then 1 GB doubling to 2048 GB.
// blank: a blank before the unit, as the list shows it when the dialog opens.
void FillDefaultList(QComboBox* combo, bool blank) {
    combo->addItem("Auto");
    combo->addItem(blank ? "512 MB" : "512MB");
    // Twelve sizes at indexes 2 to 13, which fits the rule 512 MB << (index - 1): index 4 gives
    // 4096 MB, the "4 GB" entry.
    for (int gb = 1; gb <= 2048; gb *= 2) {
        char text[16];
        std::snprintf(text, sizeof text, blank ? "%d GB" : "%dGB", gb);
        combo->addItem(text);
    }
}

// Empties a list from its last entry on, as the list control does it.
void EmptyList(QComboBox* combo) {
    // Goes backwards, so a removal does not shift the entries still to be visited.
    for (int i = combo->count() - 1; i >= 0; --i) combo->removeItem(i);
}

// The array length is deduced, so a list can grow without a count to keep in step.
template <size_t N>
void Fill(QComboBox* combo, const char* const (&texts)[N]) {
    for (const char* text : texts) combo->addItem(text);
}

// Selects value when the list has it; otherwise nothing is selected and the
// value stays what the file holds.
void SelectIndex(QComboBox* combo, int64_t value) {
    // Index -1 means "no selection" to Qt. A capacity index of 20 in a list of 14 ends there, and
    // Collect then keeps the 20. The 64-bit parameter takes an unsigned 32-bit value without
    // making it negative.
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? static_cast<int>(value) : -1);
}

// Ignores case, so "A.INI" counts. The cast to unsigned char is needed because tolower is
// undefined for negative char values, as non-ASCII bytes can be.
bool EndsWithIni(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".ini";
}

// The last component of a path of either separator.
std::string FileNameOf(const std::string& path) {
    // A name without a separator comes back whole; a path ending in one gives an empty name.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Creates the controls only. Their values come from OnInitDialog, which the owner calls before the
// dialog is run.
CQCToolSettingDlg::CQCToolSettingDlg(std::string programFolder, std::string selectedName,
                                     QWidget* parent)
    : ui::Dialog(parent),
      programFolder_(std::move(programFolder)),
      selectedName_(std::move(selectedName)) {
    setWindowTitle("QC Setting");
    Build();
}

void CQCToolSettingDlg::Build() {
    auto* outer = new QVBoxLayout(this);
    auto* items = new QGroupBox("QC Item", this);
    auto* grid = new QGridLayout(items);
    // Shared by the three lambdas: check() places its box without moving on, while edit() and
    // combo() fill column 1 of the same row and then advance it. Each check() therefore needs
    // exactly one value control after it, or the rows slip.
    int row = 0;
    auto check = [&](int id, const char* caption) {
        auto* box = new QCheckBox(caption, items);
        addControl(id, box);
        grid->addWidget(box, row, 0);
        return box;
    };
    auto edit = [&](int id, int limit) {
        auto* e = new QLineEdit(items);
        e->setMaxLength(limit);
        addControl(id, e);
        grid->addWidget(e, row, 1);
        ++row;
    };
    auto combo = [&](int id) {
        auto* c = new QComboBox(items);
        addControl(id, c);
        grid->addWidget(c, row, 1);
        ++row;
        return c;
    };
    check(IDC_CHECK_MODEL_NAME, "Model Name");
    edit(IDC_EDIT_MODEL_NAME, qcfile::kModelNameChars);
    check(IDC_CHECK_SERIAL_NUMBER, "Serial Number");
    edit(IDC_EDIT_SERIAL_NUMBER, qcfile::kSerialChars);
    check(IDC_CHECK_FW_VERSION, "FW Version");
    edit(IDC_EDIT_FW_VERSION, qcfile::kFwVersionChars);
    check(IDC_CHECK_BAD_BLOCK, "Bad Block");
    // Three characters, so at most 999, the same limit Collect tests for.
    edit(IDC_EDIT_BAD_BLOCK, 3);
    check(IDC_CHECK_SATA_SPEED, "SATA Speed");
    combo(IDC_COMBO_SATA_SPEED);
    check(IDC_CHECK_CAPACITY, "Capacity (GB)");
    auto* capacityRow = new QHBoxLayout();
    auto* capacity = new QComboBox(items);
    addControl(IDC_COMBO_CAPACITY, capacity);
    auto* byDefault = new QPushButton("Default", items);
    auto* byIdema = new QPushButton("IDEMA", items);
    // Checkable but not exclusive to Qt; the two click handlers keep them apart. Both unchecked is
    // a valid state, for a file whose size type is neither 0 nor 1.
    for (QPushButton* b : {byDefault, byIdema}) b->setCheckable(true);
    addControl(IDC_BUTTON_DEFAULT, byDefault);
    addControl(IDC_BUTTON_IDEMA, byIdema);
    capacityRow->addWidget(capacity, 1);
    capacityRow->addWidget(byDefault);
    capacityRow->addWidget(byIdema);
    // Laid out by hand because three controls share the cell, so the row has to be advanced here
    // too.
    grid->addLayout(capacityRow, row++, 1);
    check(IDC_CHECK_DRAM_SIZE, "DRAM Size");
    combo(IDC_COMBO_DRAM_SIZE);
    check(IDC_CHECK_FLASH_MODE, "Flash Mode");
    combo(IDC_COMBO_FLASH_MODE);
    check(IDC_CHECK_NCQ, "NCQ");
    combo(IDC_COMBO_NCQ);
    outer->addWidget(items);
    addOkCancelButtons(outer);

    onClicked(IDC_CHECK_MODEL_NAME, [this] { OnButtonModelName(); });
    onClicked(IDC_CHECK_SERIAL_NUMBER, [this] { OnButtonSerialNumber(); });
    onClicked(IDC_CHECK_FW_VERSION, [this] { OnButtonFWVersion(); });
    onClicked(IDC_CHECK_BAD_BLOCK, [this] { OnButtonBadBlock(); });
    onClicked(IDC_CHECK_SATA_SPEED, [this] { OnButtonSATASpeed(); });
    onClicked(IDC_CHECK_CAPACITY, [this] { OnButtonCapacity(); });
    onClicked(IDC_CHECK_DRAM_SIZE, [this] { OnButtonDRAMSize(); });
    onClicked(IDC_CHECK_FLASH_MODE, [this] { OnButtonFlashMode(); });
    onClicked(IDC_CHECK_NCQ, [this] { OnButtonNCQ(); });
    onClicked(IDC_BUTTON_DEFAULT, [this] { OnButtonDefault(); });
    onClicked(IDC_BUTTON_IDEMA, [this] { OnButtonIDEMA(); });
}

int CQCToolSettingDlg::OnInitDialog() {
    // With no name selected, the path falls back to QCSetting.ini in the QC folder.
    loadedPath_ = programFolder_ + "\\QC\\" +
                  (selectedName_.empty() ? std::string("QCSetting") : selectedName_) + ".ini";
    const QcSettings defaults = qcfile::QcToolDialogDefaults();
    // The result is not tested: the dialog opens also without a file, so a first one can be made
    // here.
    qcfile::LoadQcSettings(loadedPath_, QcDialect::kTool, loaded_, &defaults);
    const QcSettings& s = loaded_;

    control<QLineEdit>(IDC_EDIT_MODEL_NAME)->setText(s.Config.ModelName);
    control<QLineEdit>(IDC_EDIT_SERIAL_NUMBER)->setText(s.Config.SerialNumber);
    control<QLineEdit>(IDC_EDIT_FW_VERSION)->setText(s.Config.FwVersion);
    control<QLineEdit>(IDC_EDIT_BAD_BLOCK)->setText(QString::number(s.Config.BadBlockLimit));
    auto* sata = control<QComboBox>(IDC_COMBO_SATA_SPEED);
    sata->clear();
    Fill(sata, kSataTexts);
    SelectIndex(sata, s.Config.SataSpeed);

    auto* capacity = control<QComboBox>(IDC_COMBO_CAPACITY);
    auto* byDefault = control<QPushButton>(IDC_BUTTON_DEFAULT);
    auto* byIdema = control<QPushButton>(IDC_BUTTON_IDEMA);
    EmptyList(capacity);
    // Type 1 shows the IDEMA list and type 0 the default one. Any other type leaves the list empty
    // and both buttons unchecked, which Collect takes as the sign to keep the file's type and
    // index.
    if (s.Config.DiskSizeType == 1) {
        byDefault->setChecked(false);
        byIdema->setChecked(true);
        Fill(capacity, kIdemaTexts);
    } else if (s.Config.DiskSizeType == 0) {
        byDefault->setChecked(true);
        byIdema->setChecked(false);
        FillDefaultList(capacity, true);
    }
    // Must come after the list is filled, since the index is tested against the entry count.
    SelectIndex(capacity, s.Config.Capacity);

    auto* dram = control<QComboBox>(IDC_COMBO_DRAM_SIZE);
    Fill(dram, kDramTexts);
    SelectIndex(dram, s.Config.DramSize);
    auto* flashMode = control<QComboBox>(IDC_COMBO_FLASH_MODE);
    Fill(flashMode, kFlashModeTexts);
    SelectIndex(flashMode, s.FlashMode);
    auto* ncq = control<QComboBox>(IDC_COMBO_NCQ);
    Fill(ncq, kNcqTexts);
    SelectIndex(ncq, s.Config.Ncq);

    // In the order of Items.Item, since the position here is the index there. Collect holds the
    // same table, and the two must stay equal, or checks would be saved for other items than those
    // shown.
    constexpr int kChecks[qcfile::kToolItemCount] = {
        IDC_CHECK_MODEL_NAME, IDC_CHECK_SERIAL_NUMBER, IDC_CHECK_FW_VERSION,
        IDC_CHECK_BAD_BLOCK,  IDC_CHECK_SATA_SPEED,    IDC_CHECK_CAPACITY,
        IDC_CHECK_DRAM_SIZE,  IDC_CHECK_FLASH_MODE,    IDC_CHECK_NCQ,
    };
    for (int i = 0; i < qcfile::kToolItemCount; ++i) {
        control<QCheckBox>(kChecks[i])->setChecked(s.Items.Item[i] != 0);
    }
    // Qt sends no clicked signal for setChecked, so the handlers are called by hand to bring the
    // value controls in line with the boxes.
    OnButtonModelName();
    OnButtonSerialNumber();
    OnButtonFWVersion();
    OnButtonBadBlock();
    OnButtonSATASpeed();
    OnButtonCapacity();
    OnButtonDRAMSize();
    OnButtonFlashMode();
    OnButtonNCQ();
    return 1;
}

// Disabling does not empty a control, and Collect reads disabled ones as well, so the value of an
// unchecked item is still saved and is there when the item is checked again.
void CQCToolSettingDlg::EnableWhenChecked(int checkId, int valueId) {
    const bool on = control<QCheckBox>(checkId)->isChecked();
    control(valueId)->setEnabled(on);
}

void CQCToolSettingDlg::OnButtonModelName() {
    EnableWhenChecked(IDC_CHECK_MODEL_NAME, IDC_EDIT_MODEL_NAME);
}
void CQCToolSettingDlg::OnButtonSerialNumber() {
    EnableWhenChecked(IDC_CHECK_SERIAL_NUMBER, IDC_EDIT_SERIAL_NUMBER);
}
void CQCToolSettingDlg::OnButtonFWVersion() {
    EnableWhenChecked(IDC_CHECK_FW_VERSION, IDC_EDIT_FW_VERSION);
}
void CQCToolSettingDlg::OnButtonBadBlock() {
    EnableWhenChecked(IDC_CHECK_BAD_BLOCK, IDC_EDIT_BAD_BLOCK);
}
void CQCToolSettingDlg::OnButtonSATASpeed() {
    EnableWhenChecked(IDC_CHECK_SATA_SPEED, IDC_COMBO_SATA_SPEED);
}
// The capacity item has three value controls: the list and the two buttons that switch it.
void CQCToolSettingDlg::OnButtonCapacity() {
    EnableWhenChecked(IDC_CHECK_CAPACITY, IDC_COMBO_CAPACITY);
    EnableWhenChecked(IDC_CHECK_CAPACITY, IDC_BUTTON_DEFAULT);
    EnableWhenChecked(IDC_CHECK_CAPACITY, IDC_BUTTON_IDEMA);
}
void CQCToolSettingDlg::OnButtonDRAMSize() {
    EnableWhenChecked(IDC_CHECK_DRAM_SIZE, IDC_COMBO_DRAM_SIZE);
}
void CQCToolSettingDlg::OnButtonFlashMode() {
    EnableWhenChecked(IDC_CHECK_FLASH_MODE, IDC_COMBO_FLASH_MODE);
}
void CQCToolSettingDlg::OnButtonNCQ() {
    EnableWhenChecked(IDC_CHECK_NCQ, IDC_COMBO_NCQ);
}

// A click on a checkable button toggles it, so a second click would leave neither button checked;
// setting both states outright prevents that. The selection restarts at "Auto", because an index
// can't be carried over: 1 is 512MB here but 32GB in the IDEMA list.
void CQCToolSettingDlg::OnButtonDefault() {
    control<QPushButton>(IDC_BUTTON_DEFAULT)->setChecked(true);
    control<QPushButton>(IDC_BUTTON_IDEMA)->setChecked(false);
    auto* capacity = control<QComboBox>(IDC_COMBO_CAPACITY);
    EmptyList(capacity);
    FillDefaultList(capacity, false);
    capacity->setCurrentIndex(0);
}

// The counterpart of OnButtonDefault: it sets both button states, refills the list and starts at
// its first entry, 16GB.
void CQCToolSettingDlg::OnButtonIDEMA() {
    control<QPushButton>(IDC_BUTTON_IDEMA)->setChecked(true);
    control<QPushButton>(IDC_BUTTON_DEFAULT)->setChecked(false);
    auto* capacity = control<QComboBox>(IDC_COMBO_CAPACITY);
    EmptyList(capacity);
    Fill(capacity, kIdemaTexts);
    capacity->setCurrentIndex(0);
}

// Starts from loaded_, so values without a control here pass through unchanged. On a false result,
// out may be half filled and must not be used; why may be null if the caller wants no text.
bool CQCToolSettingDlg::Collect(QcSettings& out, std::string* why) const {
    out = loaded_;
    out.Dialect = QcDialect::kTool;
    constexpr int kChecks[qcfile::kToolItemCount] = {
        IDC_CHECK_MODEL_NAME, IDC_CHECK_SERIAL_NUMBER, IDC_CHECK_FW_VERSION,
        IDC_CHECK_BAD_BLOCK,  IDC_CHECK_SATA_SPEED,    IDC_CHECK_CAPACITY,
        IDC_CHECK_DRAM_SIZE,  IDC_CHECK_FLASH_MODE,    IDC_CHECK_NCQ,
    };
    for (int i = 0; i < qcfile::kToolItemCount; ++i) {
        out.Items.Item[i] = control<QCheckBox>(kChecks[i])->isChecked() ? 1 : 0;
    }
    auto text = [this](int id) { return control<QLineEdit>(id)->text().toStdString(); };
    qcfile::SetModelName(out.Config, text(IDC_EDIT_MODEL_NAME));
    qcfile::SetSerialNumber(out.Config, text(IDC_EDIT_SERIAL_NUMBER));
    qcfile::SetFwVersion(out.Config, text(IDC_EDIT_FW_VERSION));

    // A limit that is no number would read back as 0 and fail every drive.
    const std::string badBlock = text(IDC_EDIT_BAD_BLOCK);
    // Makes the stoi below unable to throw: empty text, "-1" and "1e3" are refused, and three
    // digits can't overflow. "007" is accepted and becomes 7.
    const bool digits = !badBlock.empty() && badBlock.size() <= 3 &&
                        badBlock.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        if (why) *why = "Bad Block must be a number of 0 to 999, not \"" + badBlock + "\".";
        return false;
    }
    out.Config.BadBlockLimit = std::stoi(badBlock);

    // A list with nothing selected keeps the value the file holds.
    auto index = [this](int id, int32_t kept) {
        // currentIndex is -1 when SelectIndex found no entry for the file's value, and kept is
        // returned then.
        const int i = control<QComboBox>(id)->currentIndex();
        return i >= 0 ? i : kept;
    };
    out.Config.SataSpeed = index(IDC_COMBO_SATA_SPEED, loaded_.Config.SataSpeed);
    out.Config.DramSize = index(IDC_COMBO_DRAM_SIZE, loaded_.Config.DramSize);
    out.FlashMode = index(IDC_COMBO_FLASH_MODE, loaded_.FlashMode);
    out.Config.Ncq = index(IDC_COMBO_NCQ, loaded_.Config.Ncq);
    const bool byDefault = control<QPushButton>(IDC_BUTTON_DEFAULT)->isChecked();
    const bool byIdema = control<QPushButton>(IDC_BUTTON_IDEMA)->isChecked();
    // Neither list shown: the type and index stay as the file has them.
    if (byDefault || byIdema) {
        out.Config.DiskSizeType = byDefault ? 0 : 1;
        // The casts to int32_t and back return the same 32 bits, so a kept large index survives.
        // It can only belong to the list it came from, since switching lists selects entry 0.
        out.Config.Capacity = static_cast<uint32_t>(
            index(IDC_COMBO_CAPACITY, static_cast<int32_t>(loaded_.Config.Capacity)));
    }

    // Checks the settings as a whole after all controls are read, so the operator gets every
    // problem in one message, each on its own line.
    const std::vector<qcfile::QcProblem> problems = qcfile::CheckQcSettings(out);
    if (!problems.empty()) {
        if (why) {
            *why = "The QC settings are not saved:";
            for (const qcfile::QcProblem& p : problems) *why += "\r\n" + p.message;
        }
        return false;
    }
    return true;
}

// Validates before asking for a path, so no name is chosen for settings that can't be saved. Each
// failure returns false with the controls untouched, and the operator can correct them and try
// again.
bool CQCToolSettingDlg::OnOK() {
    QcSettings settings;
    std::string why;
    if (!Collect(settings, &why)) {
        ui::MessageBox(why, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    const std::optional<std::string> chosen = ui::AskSaveFile(
        "Save QC Setting", programFolder_ + "\\QC\\", "ini Files (*.ini);;All Files (*.*)");
    // Cancelled: nothing is written and the dialog stays.
    if (!chosen || chosen->empty()) return false;
    std::string path = *chosen;
    // "abc" becomes "abc.ini" and "abc.txt" becomes "abc.txt.ini", while "abc.INI" stays as it is.
    if (!EndsWithIni(FileNameOf(path))) path += ".ini";
    std::string failure;
    // savedTitle_ is not touched when the write fails, so it names only a file that was saved.
    if (!qcfile::SaveQcSettings(path, settings, &failure)) {
        ui::MessageBox(failure, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    // The name the page lists the file by, so that it finds it again.
    savedTitle_ = qcfile::QcSettingsName(FileNameOf(path));
    return true;
}
