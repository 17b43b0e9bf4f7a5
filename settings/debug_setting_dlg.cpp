/*
 * Builds the dialog's controls and moves a DebugSettingRecord into them and back. The constructor
 * registers each control under its id, and OnInitDialog and OnOK find it again by that id, so the
 * ids tie the three together. DoModal fills the controls from m_Record before it shows the dialog,
 * so the opener has to set the record first. OnOK writes into the same record, and leaves a field
 * alone where a list or the program mode has no selection.
 */
#include "settings/debug_setting_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/prompter.h"

namespace {
// These are the list lengths, so they also bound what OnOK can store. Four plane switch positions
// are as many as the two bits kept for them can hold.
constexpr int kChannels = 4, kIntlv = 8, kPlaneSwitches = 4;
}

// Only creates, lays out and registers the controls; the lists stay empty and no button is checked
// until OnInitDialog runs.
CDebugSettingDlg::CDebugSettingDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Debug/Setting");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    auto addList = [&](int id, const char* label) {
        auto* list = new QComboBox(this);
        form->addRow(label, list);
        addControl(id, list);
    };
    addList(IDC_CHANNEL, "Channel");
    addList(IDC_INTLV_ODD_A, "IntlvOddA");
    layout->addLayout(form);

    // Radio pairs in frames of their own, each its own exclusive group.
    auto radios = [&](const char* title, std::initializer_list<std::pair<int, const char*>> items) {
        auto* frame = new QGroupBox(title, this);
        auto* row = new QHBoxLayout(frame);
        // A QButtonGroup is exclusive by default, so checking one button unchecks the others of
        // its frame. The frame is its parent and deletes it.
        auto* group = new QButtonGroup(frame);
        for (const auto& [id, caption] : items) {
            auto* r = new QRadioButton(caption, frame);
            group->addButton(r);
            row->addWidget(r);
            addControl(id, r);
        }
        layout->addWidget(frame);
        return frame;
    };
    radios("Program Mode",
           {{IDC_MODE_AUTO, "Auto mode"}, {IDC_MODE_TLC, "TLC mode"}, {IDC_MODE_SLC, "SLC mode"}});
    auto* planeSwitch = new QGroupBox("Plane Switch", this);
    auto* switchRow = new QHBoxLayout(planeSwitch);
    auto* switchList = new QComboBox(planeSwitch);
    switchRow->addWidget(switchList);
    addControl(IDC_PLANE_SWITCH, switchList);
    layout->addWidget(planeSwitch);
    radios("Plane Mode",
           {{IDC_PLANE_FORCE_ONE, "Force one plane"}, {IDC_PLANE_MULTI, "M plane operation"}});
    radios("ECC Mode Switch", {{IDC_ECC_ENABLE, "Enable"}, {IDC_ECC_DISABLE, "Disable"}});
    radios("Strong Page", {{IDC_STRONG_ENABLE, "Enable"}, {IDC_STRONG_DISABLE, "Disable"}});
    radios("Scramble", {{IDC_SCRAMBLE_ENABLE, "Enable"}, {IDC_SCRAMBLE_DISABLE, "Disable"}});
    auto* orphan = new QCheckBox("Disable use orphan table", this);
    layout->addWidget(orphan);
    addControl(IDC_DISABLE_ORPHAN, orphan);

    addOkCancelButtons(layout);
}

// The controls are filled anew on each call, so a dialog opened twice shows the record as it
// stands at that moment.
int CDebugSettingDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CDebugSettingDlg::OnInitDialog() {
    auto fill = [this](int id, int count, uint32_t value) {
        auto* list = control<QComboBox>(id);
        // Clearing first keeps a second call from appending the same numbers again.
        list->clear();
        for (int i = 0; i < count; ++i) list->addItem(QString::number(i));
        // A value the list does not hold selects nothing and is kept on OK.
        list->setCurrentIndex(value < static_cast<uint32_t>(count) ? static_cast<int>(value) : -1);
    };
    fill(IDC_CHANNEL, kChannels, m_Record.channel);
    fill(IDC_INTLV_ODD_A, kIntlv, m_Record.intlvOddA);
    // The list position sits in the top two bits: a record byte of 128 shows position 2. The shift
    // of an 8-bit value gives 0 to 3, so this list always finds its entry.
    fill(IDC_PLANE_SWITCH, kPlaneSwitches, m_Record.planeSwitch >> 6);

    // Exclusive groups cannot be cleared by unchecking one button; lifting
    // exclusivity for a moment lets a record with no valid mode show none.
    auto setPair = [this](int onId, int offId, bool on, bool any) {
        auto* a = control<QRadioButton>(onId);
        auto* b = control<QRadioButton>(offId);
        for (QRadioButton* r : {a, b}) {
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
        // The chosen button is checked last, after both have been handled above.
        if (any) (on ? a : b)->setChecked(true);
    };
    // In these four pairs 1 means the first button and every other value the second. An eccMode of
    // 5 therefore shows Disable, and OK stores it as 0.
    setPair(IDC_PLANE_FORCE_ONE, IDC_PLANE_MULTI, m_Record.planeMode == 1, true);
    setPair(IDC_ECC_ENABLE, IDC_ECC_DISABLE, m_Record.eccMode == 1, true);
    setPair(IDC_STRONG_ENABLE, IDC_STRONG_DISABLE, m_Record.strongPage == 1, true);
    setPair(IDC_SCRAMBLE_ENABLE, IDC_SCRAMBLE_DISABLE, m_Record.scramble == 1, true);

    const int modes[] = {IDC_MODE_AUTO, IDC_MODE_TLC, IDC_MODE_SLC};
    for (int id : modes) {
        auto* r = control<QRadioButton>(id);
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    // The stored modes are not consecutive: 2 has no button. Such a value checks nothing here, and
    // OnOK writes programMode only if it finds a button checked.
    switch (m_Record.programMode) {
        case 0:
            control<QRadioButton>(IDC_MODE_AUTO)->setChecked(true);
            break;
        case 1:
            control<QRadioButton>(IDC_MODE_TLC)->setChecked(true);
            break;
        case 3:
            control<QRadioButton>(IDC_MODE_SLC)->setChecked(true);
            break;
        default:
            break;
    }
    // Any nonzero word shows as checked; OK stores it back as exactly 1.
    control<QCheckBox>(IDC_DISABLE_ORPHAN)->setChecked(m_Record.disableOrphanTable != 0);
}

bool CDebugSettingDlg::OnOK() {
    const int channel = control<QComboBox>(IDC_CHANNEL)->currentIndex();
    const int intlv = control<QComboBox>(IDC_INTLV_ODD_A)->currentIndex();
    const int planeSwitch = control<QComboBox>(IDC_PLANE_SWITCH)->currentIndex();
    // An index of -1 means no selection. Casting it would store 255, so the record keeps its
    // earlier value instead.
    if (channel >= 0) m_Record.channel = static_cast<uint8_t>(channel);
    if (intlv >= 0) m_Record.intlvOddA = static_cast<uint8_t>(intlv);
    // Positions 0 to 3 become 0, 64, 128 and 192, which still fit a byte. The lower six bits
    // become zero, whatever they held before.
    if (planeSwitch >= 0) m_Record.planeSwitch = static_cast<uint8_t>(planeSwitch << 6);
    // Only the first button of a pair is asked; if it is not checked, the field becomes 0.
    auto on = [this](int id) { return control<QRadioButton>(id)->isChecked() ? 1u : 0u; };
    m_Record.planeMode = on(IDC_PLANE_FORCE_ONE);
    m_Record.eccMode = on(IDC_ECC_ENABLE);
    m_Record.strongPage = on(IDC_STRONG_ENABLE);
    m_Record.scramble = on(IDC_SCRAMBLE_ENABLE);
    m_Record.disableOrphanTable = control<QCheckBox>(IDC_DISABLE_ORPHAN)->isChecked() ? 1 : 0;
    // There is no final else: with no mode button checked, programMode stays as it was loaded.
    if (on(IDC_MODE_AUTO)) {
        m_Record.programMode = 0;
    } else if (on(IDC_MODE_TLC)) {
        m_Record.programMode = 1;
    } else if (on(IDC_MODE_SLC)) {
        m_Record.programMode = 3;
    }
    // The record is complete by now, and no input is refused.
    return true;
}
