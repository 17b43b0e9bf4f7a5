/*
 * Shows four [CID] flags as check boxes and writes them back on OK. The kBoxes table drives the
 * whole dialog: the constructor, KeyControls, the load and Writes walk it in the same order.
 * ShowWithConfig stores the path, loads the boxes through OnInitDialog, then runs the dialog. The
 * box states at load go to kept_ as a baseline, and OnOK passes the new states through its filter
 * before writing.
 */
#include "settings/smart_option_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/config_writes.h"
#include "settings/option_dialog_keys.h"
#include "ui/prompter.h"

namespace {
using keys::Cfg;
struct Box {
    int id;
    const char* key;
    Cfg field;
    const char* caption;
};
// OnInitDialog and OnOK pair row i with entry i of their own words arrays, so a new or moved row
// must change both arrays too; their loops run to the size of this table.
constexpr Box kBoxes[] = {
    {CSmartOptionDlg::IDC_SMART_5, "Smart5Be0", Cfg::CID_Smart5Be0, "0x5 Disable Marked Bad Count"},
    {CSmartOptionDlg::IDC_SMART_C3, "SmartC3Be0", Cfg::CID_SmartC3Be0,
     "0xC3 Hardware ECC Recovered"},
    {CSmartOptionDlg::IDC_SMART_C4, "SmartC4Be0", Cfg::CID_SmartC4Be0,
     "0xC4 Reallocation Event Count"},
    {CSmartOptionDlg::IDC_SMART_C7, "SmartC7Be0", Cfg::CID_SmartC7Be0, "0xC7 UDMA CRC Error"},
};
}  // namespace

CSmartOptionDlg::CSmartOptionDlg(QWidget* parent, const SettingFlagsRecord& flags)
    : ui::Dialog(parent), flags_(flags) {
    setWindowTitle("Rerevuv Setting");
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox("Smart Alway be 0 Setting", this);
    auto* inner = new QVBoxLayout(frame);
    for (const Box& b : kBoxes) {
        auto* box = new QCheckBox(b.caption, frame);
        inner->addWidget(box);
        addControl(b.id, box);
    }
    layout->addWidget(frame);
    addOkCancelButtons(layout);
    ReleaseWhenWorked(*this, KeyControls(), kept_);
}

const std::vector<KeyControl>& CSmartOptionDlg::KeyControls() {
    static const std::vector<KeyControl> controls = [] {
        std::vector<KeyControl> out;
        for (const Box& b : kBoxes) out.emplace_back(b.id, b.field);
        return out;
    }();
    return controls;
}

int CSmartOptionDlg::ShowWithConfig(const std::string& configPath) {
    m_ConfigPath = configPath;
    // The path must be set before this call, since the reader opens m_ConfigPath.
    OnInitDialog();
    return exec();
}

void CSmartOptionDlg::OnInitDialog() {
    option_dialog::KeyReader reader(m_ConfigPath);
    int32_t* words[] = {&m_Smart5Be0, &m_SmartC3Be0, &m_SmartC4Be0, &m_SmartC7Be0};
    for (size_t i = 0; i < std::size(kBoxes); ++i) {
        *words[i] = reader.Check("CID", kBoxes[i].key) ? 1 : 0;
        control<QCheckBox>(kBoxes[i].id)->setChecked(*words[i] != 0);
    }
    // What the boxes could not show as read stays in the file; the Smart
    // option mode's own rule (0x5 hidden and written as 0) acts after.
    kept_.Open(reader.Reading(), Writes());
    if (flags_.ShowSmartOption) {
        setWindowTitle("Smart Option");
        // Writes reads hidden boxes as well, so the box is cleared here and not just hidden.
        control<QCheckBox>(IDC_SMART_5)->setChecked(false);
        control<QCheckBox>(IDC_SMART_5)->setVisible(false);
        m_Smart5Be0 = 0;
    }
    reader.ShowProblems();
}

std::vector<keys::KeyWrite> CSmartOptionDlg::Writes() const {
    std::vector<keys::KeyWrite> writes;
    for (const Box& b : kBoxes) {
        writes.emplace_back(b.field, control<QCheckBox>(b.id)->isChecked() ? "1" : "0");
    }
    return writes;
}

// The member words change only after the write returned 1; on a refusal they keep the values from
// before.
bool CSmartOptionDlg::OnOK() {
    // A box shown as the default of a value the file held refused stays as it was.
    if (WriteConfigKeysOrSay(m_ConfigPath, kept_.Filter(Writes()), flags_) != 1) return false;
    int32_t* words[] = {&m_Smart5Be0, &m_SmartC3Be0, &m_SmartC4Be0, &m_SmartC7Be0};
    for (size_t i = 0; i < std::size(kBoxes); ++i) {
        *words[i] = control<QCheckBox>(kBoxes[i].id)->isChecked() ? 1 : 0;
    }
    return true;
}
