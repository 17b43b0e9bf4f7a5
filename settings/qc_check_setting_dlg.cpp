#include "settings/qc_check_setting_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_file.h"
#include "settings/option_dialog_keys.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

namespace {

struct CheckKey {
    int id;
    const char* caption;
    const char* key;
};

// The check boxes in the order their keys are written; the path follows the first.
constexpr CheckKey kChecks[] = {
    {CQCCheckSettingDlg::IDC_CHECK_ID_TABLE, "Check ID Table", "CheckIDTable"},
    {CQCCheckSettingDlg::IDC_CHECK_MODEL_NAME, "Check Model Name", "CheckModelName"},
    {CQCCheckSettingDlg::IDC_CHECK_VENDOR_SPECIFIC, "Check Vendor Specific", "CheckVendorSpecific"},
    {CQCCheckSettingDlg::IDC_CHECK_SN, "Check Serial Number", "CheckSN"},
    {CQCCheckSettingDlg::IDC_CHECK_FW_VER, "Check FW Version", "CheckFWVer"},
    {CQCCheckSettingDlg::IDC_CHECK_CID, "Check CID", "CheckCID"},
    {CQCCheckSettingDlg::IDC_CHECK_DRAM_SETTING, "Check Dram Setting(Size, Clock, Dual, Vendor)",
     "CheckDramSetting"},
    {CQCCheckSettingDlg::IDC_CHECK_DISK_SIZE, "Check Disk Size", "CheckDiskSize"},
    {CQCCheckSettingDlg::IDC_CHECK_FORM_FACTOR, "Check Form Factor", "CheckFormFactor"},
};
constexpr const char* kSection = "QC";
constexpr const char* kPathKey = "CheckIDTableFilePath";

}  // namespace

CQCCheckSettingDlg::CQCCheckSettingDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("QC Setting");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Identify Section", this);
    auto* groupLayout = new QVBoxLayout(group);
    for (const CheckKey& c : kChecks) {
        auto* box = new QCheckBox(c.caption, group);
        addControl(c.id, box);
        groupLayout->addWidget(box);
        if (c.id == IDC_CHECK_ID_TABLE) {
            auto* row = new QHBoxLayout();
            auto* edit = new QLineEdit(group);
            edit->setMaxLength(kPathChars);
            edit->setMinimumWidth(320);
            auto* browse = new QPushButton("....", group);
            browse->setAutoDefault(false);
            row->addWidget(edit, 1);
            row->addWidget(browse);
            groupLayout->addLayout(row);
            addControl(IDC_ID_TABLE_PATH, edit);
            addControl(IDC_BROWSE_ID_TABLE, browse);
        }
    }
    layout->addWidget(group);
    addOkCancelButtons(layout);
    onClicked(IDC_BROWSE_ID_TABLE, [this] { OnButtonBrowse(); });
}

void CQCCheckSettingDlg::Open(const std::string& configPath) {
    configPath_ = configPath;
    OnInitDialog();
}

int CQCCheckSettingDlg::ShowWithConfig(const std::string& configPath) {
    Open(configPath);
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

void CQCCheckSettingDlg::OnInitDialog() {
    const keys::ConfigReading file(configPath_);
    for (const CheckKey& c : kChecks) {
        control<QCheckBox>(c.id)->setChecked(
            file.Int(*keys::FindField(keys::FileKind::kConfig, kSection, c.key)) != 0);
    }
    const std::string path = file.Text(keys::Cfg::QC_CheckIDTableFilePath);
    control<QLineEdit>(IDC_ID_TABLE_PATH)
        ->setText(QString::fromStdString(path.substr(0, kPathChars)));
}

void CQCCheckSettingDlg::OnButtonBrowse() {
    const std::string folder = platform::fs::ProgramFolder() + "\\QC\\";
    const std::optional<std::string> chosen = ui::AskOpenFile(
        "Open", platform::fs::MapPath(folder), "IDTable Files (*.bin);;All Files(*.*)");
    if (!chosen) return;
    // A longer path would be read back cut, and the check would open another file.
    if (chosen->size() > static_cast<size_t>(kPathChars)) {
        ui::MessageBox("The path of the ID table file is longer than 255 characters:\r\n" + *chosen,
                       "ERROR", ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    control<QLineEdit>(IDC_ID_TABLE_PATH)->setText(QString::fromStdString(*chosen));
}

bool CQCCheckSettingDlg::OnOK() {
    const std::string path = control<QLineEdit>(IDC_ID_TABLE_PATH)->text().toStdString();
    // One replacement of the file: a failed write leaves no key half saved.
    const int ok = platform::ini::Update(configPath_, [&](platform::ini::IniFile& file) {
        for (const CheckKey& c : kChecks) {
            file.Set(kSection, c.key, control<QCheckBox>(c.id)->isChecked() ? "1" : "0");
            if (c.id == IDC_CHECK_ID_TABLE) file.Set(kSection, kPathKey, path);
        }
    });
    if (!ok) {
        ui::MessageBox("Can't write " + configPath_ + " (error " +
                           std::to_string(platform::GetLastError()) +
                           "); the QC settings are not saved.",
                       "ERROR", ui::MB_OK | ui::MB_ICONWARNING);
        return false;
    }
    return true;
}
