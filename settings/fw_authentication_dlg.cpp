#include "settings/fw_authentication_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>

#include "devio/number_text.h"
#include "devio/random_ids.h"
#include "settings/config_writes.h"
#include "settings/option_dialog_keys.h"
#include "ui/prompter.h"

namespace {
constexpr const char* kSection = "FWAuth";
std::string OffsetKey(int n) {
    return "FWAuthenticationOffset" + std::to_string(n);
}
// Characters that are not hexadecimal digits; an empty edit has none.
bool HasNonHex(const std::string& text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return true;
    }
    return false;
}
}  // namespace

CFWAuthenticationDlg::CFWAuthenticationDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("FW Authentication");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    for (int i = 0; i < kOffsets; ++i) {
        auto* label = new QLabel(QString("%1 0x").arg(i + 1), this);
        auto* edit = new QLineEdit(this);
        edit->setMaxLength(2);
        edit->setFixedWidth(36);
        const int row = i % 8, col = (i / 8) * 2;
        grid->addWidget(label, row, col, Qt::AlignRight);
        grid->addWidget(edit, row, col + 1);
        addControl(IDC_OFFSET_FIRST + i, edit);
    }
    layout->addLayout(grid);
    auto* bottom = new QHBoxLayout();
    auto* generate = new QPushButton("Generate Random", this);
    auto* each = new QCheckBox("Each Device Random", this);
    auto* save = new QPushButton("Save", this);
    bottom->addWidget(generate);
    bottom->addWidget(each);
    bottom->addStretch();
    bottom->addWidget(save);
    layout->addLayout(bottom);
    addControl(IDC_GENERATE_RANDOM, generate);
    addControl(IDC_EACH_DEVICE_RANDOM, each);
    addControl(ui::IDOK, save);
    onClicked(IDC_GENERATE_RANDOM, [this] { OnGenerateRandom(); });
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    ReleaseWhenWorked(*this, KeyControls(), kept_);
}

const std::vector<KeyControl>& CFWAuthenticationDlg::KeyControls() {
    static const std::vector<KeyControl> controls = [] {
        std::vector<KeyControl> out;
        for (int i = 0; i < kOffsets; ++i) {
            out.emplace_back(IDC_OFFSET_FIRST + i, keys::Cfg::FWAuth_FWAuthenticationOffsetN,
                             i + 1);
        }
        out.emplace_back(IDC_EACH_DEVICE_RANDOM, keys::Cfg::FWAuth_FWAuthenticationEachRandom);
        return out;
    }();
    return controls;
}

std::vector<keys::KeyWrite> CFWAuthenticationDlg::Writes() const {
    std::vector<keys::KeyWrite> writes;
    for (const KeyControl& c : KeyControls()) {
        std::string value;
        if (c.id == IDC_EACH_DEVICE_RANDOM) {
            value = control<QCheckBox>(c.id)->isChecked() ? "1" : "0";
        } else {
            value = control<QLineEdit>(c.id)->text().left(2).toStdString();
        }
        writes.emplace_back(*c.field, std::move(value), c.index);
    }
    return writes;
}

int CFWAuthenticationDlg::ShowWithConfig(const std::string& configPath) {
    m_ConfigPath = configPath;
    OnInitDialog();
    return exec();
}

void CFWAuthenticationDlg::OnInitDialog() {
    option_dialog::KeyReader reader(m_ConfigPath);
    for (int i = 0; i < kOffsets; ++i) {
        const std::string key = OffsetKey(i + 1);
        // At most two hexadecimal digits, as the field declares: anything
        // else is told by the reader and shows the default, never a part of it.
        const std::string text = reader.Text(kSection, key.c_str(), 2);
        control<QLineEdit>(IDC_OFFSET_FIRST + i)->setText(QString::fromStdString(text));
    }
    m_EachDeviceRandom = reader.Check(kSection, "FWAuthenticationEachRandom") ? 1 : 0;
    control<QCheckBox>(IDC_EACH_DEVICE_RANDOM)->setChecked(m_EachDeviceRandom != 0);
    kept_.Open(reader.Reading(), Writes());
    reader.ShowProblems();
}

void CFWAuthenticationDlg::OnGenerateRandom() {
    uint8_t bytes[kOffsets] = {};
    if (!MakeRandomPermutation(256, kOffsets, bytes)) {
        ui::MessageBox("No random source, the offsets are left as they are.", "ERROR");
        return;
    }
    for (int i = 0; i < kOffsets; ++i) {
        char text[3];
        std::snprintf(text, sizeof text, "%.2X", bytes[i]);
        control<QLineEdit>(IDC_OFFSET_FIRST + i)->setText(text);
    }
}

bool CFWAuthenticationDlg::OnOK() {
    // An offset still showing the default of a value the file held refused
    // stays as it was, so only what is written is checked.
    const std::vector<keys::KeyWrite> writes = kept_.Filter(Writes());
    std::vector<std::pair<int, uint8_t>> offsets;  // (offset number, byte)
    for (const keys::KeyWrite& w : writes) {
        if (w.field != &keys::FieldOf(keys::Cfg::FWAuth_FWAuthenticationOffsetN)) continue;
        // A letter beyond F would give a byte that no one typed.
        if (HasNonHex(w.value)) {
            char message[96];
            std::snprintf(message, sizeof message,
                          "Offset %d is not a hexadecimal byte, please modify it!", w.index);
            ui::MessageBox(message, "ERROR", ui::MB_ICONWARNING);
            return false;
        }
        offsets.emplace_back(w.index, HexPairToByte(w.value.c_str()));
    }
    for (size_t i = 1; i < offsets.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (offsets[i].second != offsets[j].second) continue;
            char message[96];
            std::snprintf(message, sizeof message,
                          "Offset %d and %d is the same, please modify it!", offsets[i].first,
                          offsets[j].first);
            ui::MessageBox(message, "Digit Repetition", ui::MB_ICONWARNING);
            return false;
        }
    }
    if (WriteConfigKeysOrSay(m_ConfigPath, writes) != 1) return false;
    m_EachDeviceRandom = control<QCheckBox>(IDC_EACH_DEVICE_RANDOM)->isChecked() ? 1 : 0;
    return true;
}
