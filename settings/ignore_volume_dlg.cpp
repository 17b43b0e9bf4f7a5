#include "settings/ignore_volume_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/scan_state.h"
#include "ui/prompter.h"

namespace {
constexpr const char* kFolder = "C:\\VRX_Port_Info";
constexpr const char* kMapFile = "C:\\VRX_Port_Info\\BypassVol.map";
constexpr uint32_t kErrorAlreadyExists = 183;
}  // namespace

CIgnoreVolumeDlg::CIgnoreVolumeDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Ignore Volume Settings");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    for (int i = 0; i < kMaxDisks; ++i) {
        auto* box = new QCheckBox(QString("%1:").arg(QChar('C' + i)), this);
        grid->addWidget(box, i / 6, i % 6);
        addControl(IDC_VOLUME_FIRST + i, box);
    }
    layout->addLayout(grid);
    auto* all = new QCheckBox("Select All Volumes", this);
    layout->addWidget(all);
    addControl(IDC_SELECT_ALL, all);
    onClicked(IDC_SELECT_ALL, [this] { OnSelectAll(); });
    addOkCancelButtons(layout);
    OnInitDialog();
}

void CIgnoreVolumeDlg::OnInitDialog() {
    // The scan's table is left as it is until OK: a cancelled dialog must not
    // let the next scan open volumes that were being left alone.
    for (int i = 0; i < kMaxDisks; ++i) control<QCheckBox>(IDC_VOLUME_FIRST + i)->setChecked(false);
}

void CIgnoreVolumeDlg::OnSelectAll() {
    const bool on = control<QCheckBox>(IDC_SELECT_ALL)->isChecked();
    for (int i = 0; i < kMaxDisks; ++i) control<QCheckBox>(IDC_VOLUME_FIRST + i)->setChecked(on);
}

bool CIgnoreVolumeDlg::OnOK() {
    std::string value;
    bool checked[kMaxDisks] = {};
    for (int i = 0; i < kMaxDisks; ++i) {
        checked[i] = control<QCheckBox>(IDC_VOLUME_FIRST + i)->isChecked();
        if (checked[i]) {
            value += static_cast<char>('C' + i);
            value += ',';
        }
    }
    // The drive's root always exists on the factory machine; here it may not.
    if (!platform::fs::CreateDirectories(kFolder) &&
        platform::GetLastError() != kErrorAlreadyExists) {
        ui::MessageBox(std::string("Can't create folder, please help to create it manually.\r\n"
                                   "Path = ") +
                           kFolder,
                       "ERROR");
    }
    // A choice that never reached the file would be gone at the next start:
    // say so and keep the dialog open.
    if (!platform::WritePrivateProfileString("MAP", "VOL", value.c_str(), kMapFile)) {
        ui::MessageBox(std::string("Can't write ") + kMapFile + ", the volumes are not saved.",
                       "ERROR");
        return false;
    }
    // The scan follows the choice once it is saved, never a choice the
    // dialog is still open for.
    for (int i = 0; i < kMaxDisks; ++i) {
        VolumeBypassTable[i].skip = checked[i] ? 1 : 0;
        VolumeBypassTable[i].letter = static_cast<char>('C' + i);
    }
    if (onSaved_) onSaved_();
    return true;
}

void RunIgnoreVolumeDialog(const std::function<void()>& onSaved) {
    CIgnoreVolumeDlg dlg;
    dlg.SetSavedHandler(onSaved);
    dlg.exec();
}
