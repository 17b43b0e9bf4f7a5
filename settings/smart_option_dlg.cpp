#include "settings/smart_option_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/option_dialog_keys.h"
#include "ui/prompter.h"

namespace {
struct Box {
    int id;
    const char* key;
    const char* caption;
};
constexpr Box kBoxes[] = {
    {CSmartOptionDlg::IDC_SMART_5, "Smart5Be0", "0x5 Disable Marked Bad Count"},
    {CSmartOptionDlg::IDC_SMART_C3, "SmartC3Be0", "0xC3 Hardware ECC Recovered"},
    {CSmartOptionDlg::IDC_SMART_C4, "SmartC4Be0", "0xC4 Reallocation Event Count"},
    {CSmartOptionDlg::IDC_SMART_C7, "SmartC7Be0", "0xC7 UDMA CRC Error"},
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
}

int CSmartOptionDlg::ShowWithConfig(const std::string& configPath) {
    m_ConfigPath = configPath;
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
    if (flags_.ShowSmartOption) {
        setWindowTitle("Smart Option");
        control<QCheckBox>(IDC_SMART_5)->setChecked(false);
        control<QCheckBox>(IDC_SMART_5)->setVisible(false);
        m_Smart5Be0 = 0;
    }
    reader.ShowProblems();
}

bool CSmartOptionDlg::OnOK() {
    option_dialog::KeyWriter writer;
    int32_t* words[] = {&m_Smart5Be0, &m_SmartC3Be0, &m_SmartC4Be0, &m_SmartC7Be0};
    for (size_t i = 0; i < std::size(kBoxes); ++i) {
        const int32_t on = control<QCheckBox>(kBoxes[i].id)->isChecked() ? 1 : 0;
        *words[i] = on;
        writer.SetInt("CID", kBoxes[i].key, on);
    }
    return writer.Commit(m_ConfigPath) == 1;
}
