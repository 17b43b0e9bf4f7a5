/*
 * Builds four modal dialogs in code and moves their values between controls and the caller's data.
 * Each constructor registers its controls under numeric ids with addControl, and the other methods
 * find them again by those ids, so an id must be registered before it is used. Where a dialog has
 * OnInitDialog, that copies the stored values into the controls, and OnOK checks the input and
 * copies it back. An OnOK that returns false has shown a notice first. The threshold and sector
 * count dialogs parse their text with LeadingDecimal.
 */
#include "pages/spare_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <limits>
#include <string>

#include "state/spare_dialog_state.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kAppCaption = "Mastrel";

// The id must belong to a QLineEdit added with addControl. The text comes back as UTF-8, so its
// size in bytes can exceed the number of characters typed.
std::string EditText(const ui::Dialog& dialog, int id) {
    return dialog.control<QLineEdit>(id)->text().toStdString();
}

}  // namespace

// Gathers the magnitude in 64 bits and applies the sign last, so that -2147483648 is accepted
// while 2147483648 is not. Whatever follows the digits is ignored: " -12abc" gives -12. A caller
// that wants nothing but a number has to check the rest itself, as CSectorCountDlg::OnOK does.
std::optional<int32_t> LeadingDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // Takes one sign at most; "+-5" then finds no digit and yields nullopt.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const size_t first = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so value stays far below the 64-bit limit however long the text
        // is. The bound is one above the 32-bit maximum because the sign is not applied yet, and
        // 2147483648 is still valid as a negative number.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (i == first) return std::nullopt;
    if (negative) value = -value;
    // Only an unsigned or "+" 2147483648 is stopped here; larger magnitudes have already returned
    // from the loop.
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

// --- CAddNewConfigDlg -------------------------------------------------------------------

CAddNewConfigDlg::CAddNewConfigDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Add New Config");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    auto* edit = new QLineEdit(this);
    // Leaves one place for the terminating zero. The limit counts characters, so OnOK caps the
    // length again in bytes.
    edit->setMaxLength(kNewConfigListNoSize - 1);
    form->addRow("Input List No.", edit);
    layout->addLayout(form);
    addControl(IDC_EDIT_LIST_NO, edit);
    addOkCancelButtons(layout);
}

bool CAddNewConfigDlg::OnOK() {
    const std::string text = EditText(*this, IDC_EDIT_LIST_NO);
    const size_t n = std::min(text.size(), static_cast<size_t>(kNewConfigListNoSize - 1));
    // Clearing the whole buffer ends the copied text with a zero and removes the tail of a longer
    // earlier number: "12" copied over "12345" would otherwise still read "12345".
    std::memset(NewConfigListNo, 0, sizeof NewConfigListNo);
    std::memcpy(NewConfigListNo, text.data(), n);
    // The buffer is already cleared at this point, so a refused OK leaves it empty and does not
    // bring back the former number.
    if (n == 0) {
        ui::MessageBox("Please Input New List No. ", kAppCaption);
        return false;
    }
    return true;
}

// --- CQCCIDSettingDlg -------------------------------------------------------------------

const CQCCIDSettingDlg::Item CQCCIDSettingDlg::kItems[kItemCount] = {
    {1695, "Sync Mode"},
    {1696, "NCQ"},
    {1697, "Partial2Slumber"},
    {1698, "Return UNC"},
    {1699, "Cache Program"},
    {1700, "Enable Smart"},
    {1701, "HIPM"},
    {1702, "DIPM"},
    {1703, "Standby Mode"},
    {1704, "Enable Early Move and retire"},
    {1503, "Early Move Threshold"},
    {1504, "Early Retire Threshold"},
    {1505, "RDT Fail ECC Threshold"},
    {1506, "RDT Fail Program Threshold"},
    {1507, "RDT Fail EraseThreshold"},
    {1508, "RDT Hours"},
    {1509, "LTS SetupTime"},
    {1510, "LTS Test Time"},
    {1511, "Fix Device Temperature"},
    {1512, "Adjust Temperature"},
    {1513, "Max SATA Speed"},
    {1705, "Model Name"},
    {1706, "Vendor Specific"},
    {1707, "FW Version"},
    {1708, "Disk Type"},
    {1709, "RDT Loops"},
    {1710, "Update RDT BB"},
    {1711, "DarararezTSBTek"},
    {1712, "AHCCMDTCompatible"},
    {1714, "DCO"},
    {1713, "SCT"},
    {1715, "PHYEvent"},
    {1721, "Dram Clock"},
    {1724, "Dram Size"},
    {1024, "Dram vendor"},
    {1025, "Dram Setting"},
    {1725, "Command 31"},
    {1727, "RDT ECC TH"},
    {1732, "Device Sleep Mode"},
    {1733, "World wide Name"},
    {1734, "Disable SMART Temperature"},
    {1048, "Speed Up Pretest"},
    {1069, "More Check"},
    {1070, "Pretest Channel"},
    {1736, "Pretest CE"},
    {1737, "Strong Page Ratio"},
    {1742, "SMART VENDOR ID"},
    {1746, "Toggle DASP"},
    {1747, "Disable SSC"},
    {1748, "Read Retry Iteration"},
    {1752, "Early Retire PE"},
    {1026, "Dram Test Loop"},
    {1796, "Dual DRAM"},
    {1514, "RDT Fail Temp.Threshold"},
};

namespace {

// The items that the drive's identify data shows go to the ID-table group;
// the rest are the controller's configuration.
bool IsIdTableItem(int id) {
    return id == 1705 || id == 1706 || id == 1707 || id == 1708 || id == 1733;
}

}  // namespace

CQCCIDSettingDlg::CQCCIDSettingDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("QC setting");
    // Made without a parent because the dialog's own layout is the vertical one built at the end,
    // which takes this one in above the buttons.
    auto* layout = new QHBoxLayout();
    auto* cid = new QGroupBox("Check CID setting", this);
    auto* cidGrid = new QGridLayout(cid);
    auto* idTable = new QGroupBox("Check ID Table", this);
    auto* idLayout = new QVBoxLayout(idTable);
    // Counts only the boxes placed in the three-column grid, so ID-table items leave no holes.
    // Cell 7, for example, lands in row 2, column 1, both counted from 0.
    int cell = 0;
    for (const Item& item : kItems) {
        QGroupBox* group = IsIdTableItem(item.id) ? idTable : cid;
        auto* box = new QCheckBox(item.caption, group);
        addControl(item.id, box);
        if (group == idTable) {
            idLayout->addWidget(box);
        } else {
            cidGrid->addWidget(box, cell / 3, cell % 3);
            ++cell;
        }
    }
    // These three carry on from the same cell counter. The table puts 49 of its 54 items in the
    // grid (cells 0 to 48), so they take cells 49, 50 and 51.
    auto* maxIntlv = new QCheckBox("Check Max Ext-Intlv", cid);
    auto* spare = new QCheckBox("Check Spare Ratio", cid);
    auto* isp = new QCheckBox("Check ISP File", cid);
    for (QCheckBox* box : {maxIntlv, spare, isp}) {
        cidGrid->addWidget(box, cell / 3, cell % 3);
        ++cell;
    }
    addControl(IDC_CHECK_MAX_EXT_INTLV, maxIntlv);
    addControl(IDC_CHECK_SPARE_RATIO, spare);
    addControl(IDC_CHECK_ISP_FILE, isp);

    auto* formFactor = new QCheckBox("Check Form Factor", idTable);
    idLayout->addWidget(formFactor);
    addControl(IDC_CHECK_FORM_FACTOR, formFactor);
    auto* snRow = new QHBoxLayout();
    auto* snCheck = new QCheckBox("Check SN Length", idTable);
    auto* snCombo = new QComboBox(idTable);
    // The entry at index i stands for length i + 1. OnInitDialog and OnOK convert by that rule, so
    // the list must start at 1 and have no gaps.
    for (int n = 1; n <= kMaxSnLength; ++n) snCombo->addItem(QString::number(n));
    snRow->addWidget(snCheck);
    snRow->addWidget(snCombo);
    idLayout->addLayout(snRow);
    idLayout->addStretch(1);
    addControl(IDC_CHECK_SN_LENGTH, snCheck);
    addControl(IDC_COMBO_SN_LENGTH, snCombo);

    layout->addWidget(cid, 3);
    layout->addWidget(idTable, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(layout);
    addOkCancelButtons(outer);
    onClicked(IDC_CHECK_SN_LENGTH, [this] { OnButtonCheckSNLength(); });
}

// Gives the creator's pointer behind one of the int32_t check boxes. Null means either that the
// creator set none or that the id has no case here, so callers test it before they use it.
// SnLength is left out because a list, not a check box, shows it.
int32_t* CQCCIDSettingDlg::value(int id) const {
    switch (id) {
        case IDC_CHECK_FORM_FACTOR:
            return CheckFormFactor;
        case IDC_CHECK_MAX_EXT_INTLV:
            return CheckMaxExtIntlv;
        case IDC_CHECK_SPARE_RATIO:
            return CheckSpareRatio;
        case IDC_CHECK_SN_LENGTH:
            return CheckSnLength;
        case IDC_CHECK_ISP_FILE:
            return CheckIspFile;
        default:
            return nullptr;
    }
}

namespace {
// The check boxes backed by int32_t values rather than ItemFlag bytes. An id added here also needs
// a case in value(), or its box stays disabled and is never written back.
constexpr int kValueBoxes[] = {
    CQCCIDSettingDlg::IDC_CHECK_FORM_FACTOR, CQCCIDSettingDlg::IDC_CHECK_MAX_EXT_INTLV,
    CQCCIDSettingDlg::IDC_CHECK_SPARE_RATIO, CQCCIDSettingDlg::IDC_CHECK_SN_LENGTH,
    CQCCIDSettingDlg::IDC_CHECK_ISP_FILE};
}

void CQCCIDSettingDlg::OnInitDialog() {
    // Flag i belongs to kItems[i] by position alone, so reordering the table would tie the
    // creator's flags to other captions.
    for (int i = 0; i < kItemCount; ++i) {
        auto* box = control<QCheckBox>(kItems[i].id);
        box->setEnabled(ItemFlag[i] != nullptr);
        box->setChecked(ItemFlag[i] != nullptr && *ItemFlag[i] != 0);
    }
    for (int id : kValueBoxes) {
        auto* box = control<QCheckBox>(id);
        box->setEnabled(value(id) != nullptr);
        box->setChecked(value(id) != nullptr && *value(id) != 0);
    }
    // A stored length outside 1..20 (0 included) shows no choice.
    const int32_t length = SnLength ? *SnLength : 0;
    control<QComboBox>(IDC_COMBO_SN_LENGTH)
        ->setCurrentIndex(length >= 1 && length <= kMaxSnLength ? length - 1 : -1);
    // Has to come last, since it reads the check state and the pointer that decide whether the
    // list is enabled.
    OnButtonCheckSNLength();
}

void CQCCIDSettingDlg::OnButtonCheckSNLength() {
    // Without SnLength there is nowhere to store a choice, so the list stays disabled even when
    // the box is checked.
    control<QComboBox>(IDC_COMBO_SN_LENGTH)
        ->setEnabled(SnLength != nullptr && control<QCheckBox>(IDC_CHECK_SN_LENGTH)->isChecked());
}

bool CQCCIDSettingDlg::OnOK() {
    const int index = control<QComboBox>(IDC_COMBO_SN_LENGTH)->currentIndex();
    // Checked before anything is written, so a refused OK leaves all of the creator's values as
    // they were.
    if (control<QCheckBox>(IDC_CHECK_SN_LENGTH)->isChecked() && index < 0) {
        ui::MessageBox("Please choose the serial number length to check.", kAppCaption);
        return false;
    }
    for (int i = 0; i < kItemCount; ++i) {
        // Stores exactly 0 or 1: a flag that held 5 was shown as checked and becomes 1 after OK.
        if (ItemFlag[i]) *ItemFlag[i] = control<QCheckBox>(kItems[i].id)->isChecked() ? 1 : 0;
    }
    for (int id : kValueBoxes) {
        if (value(id)) *value(id) = control<QCheckBox>(id)->isChecked() ? 1 : 0;
    }
    // Written whether or not the length check is on. With nothing chosen the index is -1 and 0 is
    // stored, which OnInitDialog shows as no choice next time.
    if (SnLength) *SnLength = index + 1;
    return true;
}

// --- CRDTResultSetDlg -------------------------------------------------------------------

namespace {

// Ties an edit to its caption and, through a member pointer, to its field, so the constructor,
// OnInitDialog and OnOK all work from one table.
struct ThresholdEdit {
    int id;
    const char* caption;
    int32_t RDTResultThresholdSet::*field;
};

// In the order OK reads them.
constexpr ThresholdEdit kThresholdEdits[] = {
    {CRDTResultSetDlg::IDC_NEW_BAD_TH1, "NEW Bad TH1: ", &RDTResultThresholdSet::NewBadThreshold1},
    {CRDTResultSetDlg::IDC_NEW_BAD_TH2, "NEW Bad TH2: ", &RDTResultThresholdSet::NewBadThreshold2},
    {CRDTResultSetDlg::IDC_SUM_BAD_TH1,
     "Summation Bad TH1: ", &RDTResultThresholdSet::SumBadThreshold1},
    {CRDTResultSetDlg::IDC_SUM_BAD_TH2,
     "Summation Bad TH2: ", &RDTResultThresholdSet::SumBadThreshold2},
    {CRDTResultSetDlg::IDC_ECC_TH1, "1. ECC TH 1(bits): ", &RDTResultThresholdSet::EccThreshold1},
    {CRDTResultSetDlg::IDC_ECC_TH2, "2. ECC TH 2(bits): ", &RDTResultThresholdSet::EccThreshold2},
};

}  // namespace

CRDTResultSetDlg::CRDTResultSetDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("RDT Result Set");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    // Shown ECC first, as the captions number them.
    for (int id : {IDC_ECC_TH1, IDC_ECC_TH2, IDC_NEW_BAD_TH1, IDC_NEW_BAD_TH2, IDC_SUM_BAD_TH1,
                   IDC_SUM_BAD_TH2}) {
        // The outer list sets the order on screen and this search fetches the caption. An id
        // missing from the outer list would get no edit, although the other two methods look one
        // up for each table row.
        for (const ThresholdEdit& e : kThresholdEdits) {
            if (e.id != id) continue;
            auto* edit = new QLineEdit(this);
            form->addRow(e.caption, edit);
            addControl(e.id, edit);
        }
    }
    layout->addLayout(form);
    // This dialog has an OK button only, so it is registered under IDOK by hand instead of through
    // addOkCancelButtons.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    addControl(ui::IDOK, buttons->button(QDialogButtonBox::Ok));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void CRDTResultSetDlg::OnInitDialog() {
    for (const ThresholdEdit& e : kThresholdEdits) {
        control<QLineEdit>(e.id)->setText(QString::number(RDTResultThresholds.*e.field));
    }
}

bool CRDTResultSetDlg::OnOK() {
    for (const ThresholdEdit& e : kThresholdEdits) {
        // Each edit is judged alone: "12 bits" sets 12, while an empty edit or 3000000000 keeps
        // the former threshold without a notice. Negative numbers are accepted.
        if (const std::optional<int32_t> v = LeadingDecimal(EditText(*this, e.id))) {
            RDTResultThresholds.*e.field = *v;
        }
    }
    return true;
}

// --- CSectorCountDlg --------------------------------------------------------------------

CSectorCountDlg::CSectorCountDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Dialog");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    auto* edit = new QLineEdit(this);
    // Roomy enough for any 32-bit number, which needs at most 11 characters with its sign;
    // LeadingDecimal turns away values that are too large.
    edit->setMaxLength(15);
    form->addRow("Sector Count", edit);
    layout->addLayout(form);
    addControl(IDC_EDIT_SECTOR_COUNT, edit);
    addOkCancelButtons(layout);
}

void CSectorCountDlg::OnInitDialog() {
    control<QLineEdit>(IDC_EDIT_SECTOR_COUNT)->setText(QString::number(SectorCount));
}

bool CSectorCountDlg::OnOK() {
    std::string text = EditText(*this, IDC_EDIT_SECTOR_COUNT);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // Blanks at both ends are dropped so that the strict test below does not refuse them. A text
    // of blanks only becomes empty and then fails as having no number.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // The count sizes a transfer: a text with more than a number in it is
    // more likely a slip of the keyboard than a count, so it is refused.
    const std::optional<int32_t> count = LeadingDecimal(text);
    // Steps over one leading sign, so "+8" passes as 8. "12a" is refused although LeadingDecimal
    // reads 12 from it, and "-5" is refused for its value.
    const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (!count || *count < 0 || text.find_first_not_of("0123456789", digits) != std::string::npos) {
        ui::MessageBox("Please input the sector count as a decimal number (0 or more).",
                       kAppCaption);
        return false;
    }
    // Reached only with an accepted count; after a refusal SectorCount keeps its former value.
    SectorCount = *count;
    return true;
}
