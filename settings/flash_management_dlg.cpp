/*
 * Lets the user choose a flash maker and the CE and channel boxes, and packs the boxes into one
 * mask. Open keeps pointers to the caller's two values, OnInitDialog fills the controls from them,
 * and OnOK writes them back. Until then the caller's values stay untouched, which also lets
 * OnCheckDontCare restore the boxes from them.
 */
#include "settings/flash_management_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/setting_flags.h"
#include "ui/prompter.h"

// The position in this list is the value stored for the maker (2 is Toshiba), so reordering it
// would change the meaning of stored values.
const char* const CFlashManagementDlg::kMakers[kMakerCount] = {
    "Don't Care", "Samsung", "Toshiba", "Hynix",   "STM", "Power Flash",
    "Micron",     "Intel",   "Numonyx", "SanDisk", "YMTC"};

namespace {
constexpr int kBoxes = 8;
}  // namespace

CFlashManagementDlg::CFlashManagementDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Flash Management");
    auto* layout = new QVBoxLayout(this);
    auto* makerRow = new QHBoxLayout();
    makerRow->addWidget(new QLabel("Maker", this));
    auto* combo = new QComboBox(this);
    makerRow->addWidget(combo, 1);
    addControl(IDC_MAKER, combo);
    auto* dontCare = new QCheckBox("Don't Care", this);
    makerRow->addWidget(dontCare);
    addControl(IDC_DONT_CARE, dontCare);
    layout->addLayout(makerRow);
    // Control IDs of a group run on from first, and the other methods rely on that to reach box i.
    // Box 5 lands in row 1, column 1.
    auto group = [&](const char* title, int first, const char* prefix) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        for (int i = 0; i < kBoxes; ++i) {
            auto* check = new QCheckBox(QString(prefix) + QString::number(i), box);
            grid->addWidget(check, i / 4, i % 4);
            addControl(first + i, check);
        }
        layout->addWidget(box);
    };
    group("CE", IDC_CE_FIRST, "CE");
    group("Channel", IDC_CH_FIRST, "CH ");
    addOkCancelButtons(layout);
    onClicked(IDC_DONT_CARE, [this] { OnCheckDontCare(); });
}

// The pointers must be set before OnInitDialog reads them, and what they point to must live until
// OnOK has run.
void CFlashManagementDlg::Open(uint32_t* maker, uint32_t* mask) {
    maker_ = maker;
    mask_ = mask;
    OnInitDialog();
}

int CFlashManagementDlg::ShowWithSettings(uint32_t* maker, uint32_t* mask) {
    if (maker == nullptr || mask == nullptr) return ui::IDCANCEL;
    Open(maker, mask);
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

// CE boxes take bits 0-7 and channel boxes bits 8-15: 0x0301 ticks CE0, CH 0 and CH 1. OnOK packs
// them the same way, so both must change together.
void CFlashManagementDlg::SetBoxesFromMask(uint32_t mask) {
    for (int i = 0; i < kBoxes; ++i) {
        control<QCheckBox>(IDC_CE_FIRST + i)->setChecked((mask >> i) & 1u);
        control<QCheckBox>(IDC_CH_FIRST + i)->setChecked((mask >> (8 + i)) & 1u);
    }
}

void CFlashManagementDlg::EnableBoxes(bool on) {
    for (int i = 0; i < kBoxes; ++i) {
        control(IDC_CE_FIRST + i)->setEnabled(on);
        control(IDC_CH_FIRST + i)->setEnabled(on);
    }
}

void CFlashManagementDlg::OnInitDialog() {
    auto* combo = control<QComboBox>(IDC_MAKER);
    // Emptied first, so opening the dialog again does not list the makers twice.
    combo->clear();
    for (const char* maker : kMakers) combo->addItem(maker);
    // An index outside the list selects nothing (and OK keeps it) rather
    // than pointing at a maker the caller never chose.
    const uint32_t maker = maker_ ? *maker_ : 0;
    combo->setCurrentIndex(maker < static_cast<uint32_t>(kMakerCount) ? static_cast<int>(maker)
                                                                      : -1);
    const uint32_t mask = mask_ ? *mask_ : kDontCare;
    const bool dontCare = mask == kDontCare;
    control<QCheckBox>(IDC_DONT_CARE)->setChecked(dontCare);
    // The Don't Care value is a marker and not a set of boxes, so the boxes are shown empty
    // instead of decoding its bits.
    SetBoxesFromMask(dontCare ? 0 : mask);
    EnableBoxes(!dontCare);
    // These controllers have four channels.
    const bool fourChannels = g_ChipCode == 2423 || g_ChipCode == 2424;
    // Hiding does not untick: a channel bit 4-7 already in the mask stays checked and is written
    // back by OnOK.
    for (int i = 4; i < kBoxes; ++i) control(IDC_CH_FIRST + i)->setVisible(!fourChannels);
}

void CFlashManagementDlg::OnCheckDontCare() {
    if (control<QCheckBox>(IDC_DONT_CARE)->isChecked()) {
        SetBoxesFromMask(0);
        EnableBoxes(false);
        return;
    }
    EnableBoxes(true);
    const uint32_t mask = mask_ ? *mask_ : kDontCare;
    // Unticking Don't Care brings back the caller's mask, not the ticks made since the dialog
    // opened.
    SetBoxesFromMask(mask == kDontCare ? 0 : mask);
}

bool CFlashManagementDlg::OnOK() {
    if (maker_ == nullptr || mask_ == nullptr) return true;
    const int selected = control<QComboBox>(IDC_MAKER)->currentIndex();
    // With no maker selected the index is -1, and the caller's value is kept.
    if (selected >= 0) *maker_ = static_cast<uint32_t>(selected);
    uint32_t mask = 0;
    // Don't Care takes precedence over the boxes. Without it and with no box ticked, the mask
    // becomes 0.
    if (control<QCheckBox>(IDC_DONT_CARE)->isChecked()) {
        mask = kDontCare;
    } else {
        for (int i = 0; i < kBoxes; ++i) {
            if (control<QCheckBox>(IDC_CE_FIRST + i)->isChecked()) mask |= 1u << i;
            if (control<QCheckBox>(IDC_CH_FIRST + i)->isChecked()) mask |= 1u << (8 + i);
        }
    }
    *mask_ = mask;
    return true;
}
