/*
 * Moves option values between the process-wide g_NimboCidOptions and two control sets, of which
 * one is visible at a time. The constructor builds both sets, DoModal has OnInitDialog fill the
 * one g_NimboCidPageFlag selects, and OnOK copies that set back into the same global. Tables pair
 * control ids with option words, so loading and saving run over the same rows; the edits, the DRAM
 * list and the delta list are handled by name. OnInitDialog and OnOK both read the flag, so it
 * must keep its value while the dialog is open.
 */
#include "settings/nimbo_cid_option_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/option_dialog_state.h"
#include "ui/prompter.h"

namespace {

using O = NimboCidOptions;

// Ties a list's control id to the option word that holds its selected position. The member pointer
// lets OnInitDialog and OnOK share the rows, so a new row is both loaded and saved.
struct ListWord {
    int id;
    int32_t O::*word;
};
// Same pairing for check boxes. A nonzero word loads as checked and OnOK writes back 0 or 1, so a
// stored 5 becomes 1 after OK.
struct CheckWord {
    int id;
    int32_t O::*word;
};
using D = CNimboCIDOptionDlg;

// Order matters: the first seven rows take their upper limits by position from tops in
// OnInitDialog, and the last row is filled separately.
const ListWord kListsA[] = {
    {D::IDC_POWER_ON_REFRESH_TIME_TH, &O::PowerOnRefreshTimeTH},
    {D::IDC_SCAN_PAGE_DIV, &O::ScanPageDiv},
    {D::IDC_REFRESH_ERROR_BIT_TH, &O::RefreshErrorBitTH},
    {D::IDC_REFRESH_PAGE_CNT, &O::RefreshPageCnt},
    {D::IDC_CMD_NUM_TRIG_REFRESH, &O::CmdNumTrigRefresh},
    {D::IDC_IDLE_TIME_TRIG_REFRESH, &O::IdleTimeTrigRefresh},
    {D::IDC_TRIG_LOOK_AHEAD_CONT_TH, &O::TrigLookAheadContTH},
    {D::IDC_CONTINUE_READ_LENGTH, &O::ContinueReadLength},
};
// The constructor pairs these rows with its checksA captions by position, so a row and its caption
// must move together.
const CheckWord kChecksA[] = {
    {D::IDC_MULTI_CHANNEL_DIV_PROG, &O::MultiChannelDivProg},
    {D::IDC_ENABLE_PROGRAM_WRITE_PROTECT, &O::EnableProgramWriteProtect},
    {D::IDC_ENABLE_DEBUG, &O::EnableDebug},
    {D::IDC_LOOK_AHEAD, &O::LookAhead},
    {D::IDC_DMA_FOR_NCQ, &O::DmaForNcq},
    {D::IDC_ENABLE_PREREAD_IN_PAGE, &O::EnablePreReadInPage},
};
// Paired by position with the checksB captions in the constructor; the last row lands in grid row
// 7, where the delta list is placed next to it.
const CheckWord kChecksB[] = {
    {D::IDC_DATA_FLUSH_GPIO, &O::DataFlushGpio},
    {D::IDC_DATA_FLUSH_4V, &O::DataFlush4V},
    {D::IDC_ENABLE_RTBB_REMAPPING, &O::EnableRtbbRemapping},
    {D::IDC_ENABLE_LBA48, &O::EnableLba48},
    {D::IDC_SUPPORT_SYSTEM_BLOCK_CHECKSUM, &O::SupportSystemBlockChecksum},
    {D::IDC_SUPPORT_IDLE_SCAN, &O::SupportIdleScan},
    {D::IDC_FILLWL_FLUSH_CACHE, &O::FillWlFlushCache},
    {D::IDC_CUSTOM_WEAR_LEVELING_DELTA, &O::CustomWearLevelingDelta},
};

// Both ends are included: 0 to 42 gives 43 entries. Clearing first keeps a second run of the
// dialog from appending the numbers again. With from at 0 an entry's position equals its number;
// with from at 1 it is one less.
void FillNumbers(QComboBox* combo, int from, int to) {
    combo->clear();
    for (int i = from; i <= to; ++i) combo->addItem(QString::number(i));
}

// A stored index the list has, else no selection.
void Select(QComboBox* combo, int32_t index) {
    // The list must be filled before this runs, because the range test uses its count. In a list
    // of 0 to 128, 128 is selected and 129 gives -1, which OnOK takes as "leave the word alone".
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

// Creates and registers the controls of both sets without reading any option; values, list entries
// other than labels, and visibility come from OnInitDialog.
CNimboCIDOptionDlg::CNimboCIDOptionDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Nimbo CID option");
    auto* outer = new QVBoxLayout(this);
    setA_ = new QWidget(this);
    setB_ = new QWidget(this);
    outer->addWidget(setA_);
    outer->addWidget(setB_);
    // The Add helpers fetch these layouts from the set widgets and cast them to QGridLayout, so
    // they must be in place before the first control is added.
    new QGridLayout(setA_);
    new QGridLayout(setB_);

    AddList(IDC_POWER_ON_REFRESH_TIME_TH, "PowerOnRefreshTimeTH", 0, 0);
    AddList(IDC_SCAN_PAGE_DIV, "Scan Page Div", 1, 0);
    AddList(IDC_REFRESH_ERROR_BIT_TH, "Refresh Error Bit TH", 2, 0);
    AddList(IDC_REFRESH_PAGE_CNT, "Refresh Page Cnt", 3, 0);
    AddList(IDC_CMD_NUM_TRIG_REFRESH, "Cmd Num Trig Refresh", 4, 0);
    AddList(IDC_IDLE_TIME_TRIG_REFRESH, "Idle Time Trig Refresh", 5, 0);
    AddList(IDC_TRIG_LOOK_AHEAD_CONT_TH, "Trig look ahead Cont TH", 6, 0);
    AddList(IDC_CONTINUE_READ_LENGTH, "Continue Read Lenth", 7, 0);
    const char* checksA[] = {"Multi Channel Div Prog",
                             "Enable Program Write Protect",
                             "Enable Debug",
                             "Look ahead",
                             "DMA for NCQ",
                             "Enable PreRead In Page"};
    // Rows 0 to 7 of the set hold the lists, so the boxes start at row 8.
    for (int i = 0; i < 6; ++i) AddCheck(kChecksA[i].id, checksA[i], 8 + i, 0);

    const char* checksB[] = {"Data Flush (GPIO)",
                             "Data Flush (4V)",
                             "Enable RTBB Remapping",
                             "Enable LBA48",
                             "Support System Block Checksum",
                             "Support Idle Scan",
                             "FillWL_FlushCache",
                             "Custom Wear-Leveling Delta"};
    for (int i = 0; i < 8; ++i) AddCheck(kChecksB[i].id, checksB[i], i, 1);
    AddEdit(IDC_READ_THRESHOLD, "Read Threshold", " ( Unit : 10000 )", 8);
    AddEdit(IDC_DELAY_TIME_D2H, "DelayTime_D2H", " ( Unit : 5ms )", 9);
    AddEdit(IDC_FLASH_MAX_PE, "Flash Max PE", " ( Unit : 100 )", 10);
    AddEdit(IDC_SMART_MAX_PE, "SMART Max PE", " ( Unit : 100 )", 11);
    AddEdit(IDC_SMART_MIN_SPARE, "SMART Min Spr", "", 12);
    AddList(IDC_DRAM_CACHE_SIZE, "DRAM Cache Size", 13, 1);
    // The delta list sits beside its check box.
    auto* delta = new QComboBox(setB_);
    // Row 7 is where the loop above put the last box of kChecksB; column 1 of that row is free
    // because AddCheck uses column 0 only.
    static_cast<QGridLayout*>(setB_->layout())->addWidget(delta, 7, 1);
    addControl(IDC_WEAR_LEVELING_DELTA, delta);

    addOkCancelButtons(outer);
    onClicked(IDC_SUPPORT_IDLE_SCAN, [this] { OnSupportIdleScan(); });
    onClicked(IDC_CUSTOM_WEAR_LEVELING_DELTA, [this] { OnCustomWearLevelingDelta(); });
}

// A nonzero setB puts the row in the second set. The list stays empty here; addControl registers
// it under its id, which is how the other methods reach it.
void CNimboCIDOptionDlg::AddList(int id, const char* label, int row, int setB) {
    QWidget* set = setB ? setB_ : setA_;
    auto* grid = static_cast<QGridLayout*>(set->layout());
    grid->addWidget(new QLabel(label, set), row, 0);
    auto* combo = new QComboBox(set);
    combo->setMaxVisibleItems(20);
    grid->addWidget(combo, row, 1);
    addControl(id, combo);
}

void CNimboCIDOptionDlg::AddCheck(int id, const char* caption, int row, int setB) {
    QWidget* set = setB ? setB_ : setA_;
    auto* box = new QCheckBox(caption, set);
    static_cast<QGridLayout*>(set->layout())->addWidget(box, row, 0);
    addControl(id, box);
}

// Edits exist in the second set only, hence no set parameter. Their length limits are set in
// OnInitDialog, and EditNumber relies on them.
void CNimboCIDOptionDlg::AddEdit(int id, const char* label, const char* unit, int row) {
    auto* grid = static_cast<QGridLayout*>(setB_->layout());
    grid->addWidget(new QLabel(label, setB_), row, 0);
    auto* edit = new QLineEdit(setB_);
    edit->setFixedWidth(64);
    grid->addWidget(edit, row, 1, Qt::AlignLeft);
    // An empty unit string adds no third column.
    if (*unit) grid->addWidget(new QLabel(unit, setB_), row, 2);
    addControl(id, edit);
}

// Fills only the set being shown; the other keeps whatever its controls held, and OnOK does not
// read it.
bool CNimboCIDOptionDlg::OnInitDialog() {
    const O& o = g_NimboCidOptions;
    const bool setB = g_NimboCidPageFlag != 0;
    setA_->setHidden(setB);
    setB_->setHidden(!setB);
    if (!setB) {
        // Inclusive upper limits for the first seven rows of kListsA, in that order.
        const int tops[] = {255, 128, 42, 128, 255, 255, 255};
        for (int i = 0; i < 7; ++i) FillNumbers(control<QComboBox>(kListsA[i].id), 0, tops[i]);
        // This list starts at 1, yet loading and saving use positions: a stored 0 selects "1" and
        // a stored 254 selects "255".
        FillNumbers(control<QComboBox>(IDC_CONTINUE_READ_LENGTH), 1, 255);
        for (const ListWord& l : kListsA) Select(control<QComboBox>(l.id), o.*l.word);
        for (const CheckWord& c : kChecksA) SetChecked(c.id, o.*c.word != 0);
        return true;
    }
    auto* dram = control<QComboBox>(IDC_DRAM_CACHE_SIZE);
    dram->clear();
    dram->addItems({"32KB", "64KB", "128KB", "256KB", "512KB", "1024KB", "2048KB"});
    Select(dram, o.DramCacheSize);
    for (const CheckWord& c : kChecksB) SetChecked(c.id, o.*c.word != 0);
    // Reads the check box, so it has to follow the loop that sets the boxes.
    OnSupportIdleScan();
    const std::pair<int, int32_t> edits[] = {{IDC_READ_THRESHOLD, o.ReadThreshold},
                                             {IDC_DELAY_TIME_D2H, o.DelayTimeD2H},
                                             {IDC_FLASH_MAX_PE, o.FlashMaxPE},
                                             {IDC_SMART_MAX_PE, o.SmartMaxPE},
                                             {IDC_SMART_MIN_SPARE, o.SmartMinSpare}};
    for (const auto& [id, value] : edits) {
        auto* edit = control<QLineEdit>(id);
        // The limit caps what EditNumber can later return: 999 for the three-digit fields and
        // 99999 for the others.
        edit->setMaxLength(id == IDC_READ_THRESHOLD || id == IDC_DELAY_TIME_D2H ? 3 : 5);
        edit->setText(QString::number(value));
    }
    OnCustomWearLevelingDelta();
    auto* delta = control<QComboBox>(IDC_WEAR_LEVELING_DELTA);
    delta->clear();
    delta->addItem("Disable");
    // "Disable" holds position 0, so the entry for number i sits at position i and the stored word
    // is the number itself.
    for (int i = 1; i <= 250; ++i) delta->addItem(QString(" %1 ").arg(i));
    Select(delta, o.WearLevelingDelta);
    return true;
}

// The threshold can be edited only while idle scan is on; OnOK follows the same condition when
// storing it.
void CNimboCIDOptionDlg::OnSupportIdleScan() {
    control(IDC_READ_THRESHOLD)->setEnabled(Checked(IDC_SUPPORT_IDLE_SCAN));
}

// Only enables or disables the list. Its selection survives unchecking, so checking the box again
// brings the earlier choice back.
void CNimboCIDOptionDlg::OnCustomWearLevelingDelta() {
    control(IDC_WEAR_LEVELING_DELTA)->setEnabled(Checked(IDC_CUSTOM_WEAR_LEVELING_DELTA));
}

// Turns "12a" into 12: 0 * 10 + 1, then 1 * 10 + 2, then a stop at the letter. Blank text or a
// leading minus sign gives 0. With the limits OnInitDialog sets, five digits at most are read,
// which int32_t holds.
int32_t CNimboCIDOptionDlg::EditNumber(int id) const {
    auto* edit = control<QLineEdit>(id);
    // Plain decimal conversion: the leading digits, 0 when there are none.
    const QString text = edit->text().left(edit->maxLength());
    int32_t value = 0;
    for (QChar ch : text) {
        if (!ch.isDigit()) break;
        value = value * 10 + ch.digitValue();
    }
    return value;
}

// Writes straight into the global, one word after another, and returns true on both paths; no
// input is refused.
bool CNimboCIDOptionDlg::OnOK() {
    O& o = g_NimboCidOptions;
    if (g_NimboCidPageFlag == 0) {
        // A list without a choice keeps its value.
        for (const ListWord& l : kListsA) {
            const int index = control<QComboBox>(l.id)->currentIndex();
            if (index >= 0) o.*l.word = index;
        }
        for (const CheckWord& c : kChecksA) o.*c.word = Checked(c.id) ? 1 : 0;
        return true;
    }
    for (const CheckWord& c : kChecksB) o.*c.word = Checked(c.id) ? 1 : 0;
    o.DelayTimeD2H = EditNumber(IDC_DELAY_TIME_D2H);
    // With idle scan off the edit is disabled, and the earlier threshold stays stored.
    if (Checked(IDC_SUPPORT_IDLE_SCAN)) o.ReadThreshold = EditNumber(IDC_READ_THRESHOLD);
    if (!Checked(IDC_CUSTOM_WEAR_LEVELING_DELTA)) {
        // Unchecked means a fixed 100, whatever the list shows; the next time this set opens, 100
        // is what the list selects.
        o.WearLevelingDelta = 100;
    } else if (const int index = control<QComboBox>(IDC_WEAR_LEVELING_DELTA)->currentIndex();
               index >= 0) {
        o.WearLevelingDelta = index;
    }
    // No selection keeps the stored size; otherwise the position is stored, so "128KB" is saved as
    // 2.
    if (const int index = control<QComboBox>(IDC_DRAM_CACHE_SIZE)->currentIndex(); index >= 0) {
        o.DramCacheSize = index;
    }
    o.FlashMaxPE = EditNumber(IDC_FLASH_MAX_PE);
    o.SmartMaxPE = EditNumber(IDC_SMART_MAX_PE);
    o.SmartMinSpare = EditNumber(IDC_SMART_MIN_SPARE);
    return true;
}

// Refills the controls from the global before each run, so edits dropped by Cancel do not reappear
// when the same object is shown again.
int CNimboCIDOptionDlg::DoModal() {
    if (!OnInitDialog()) return ui::IDCANCEL;
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

// A null button reads as unchecked.
bool CNimboCIDOptionDlg::Checked(int id) const {
    const auto* b = control<QAbstractButton>(id);
    return b != nullptr && b->isChecked();
}

void CNimboCIDOptionDlg::SetChecked(int id, bool on) {
    if (auto* b = control<QAbstractButton>(id)) b->setChecked(on);
}
