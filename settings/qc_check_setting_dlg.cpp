/*
 * Builds a dialog from one table of check boxes, fills it from a configuration file and writes the
 * controls back on OK. KeyControls() turns the table into control and key pairs, which loading and
 * Writes() both walk, so the two stay in step. Open stores the path first, because OnInitDialog
 * and later OnOK work on configPath_. Stored values that a field refuses are collected in
 * problems_ and held by kept_, which filters what OK writes.
 */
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
#include "settings/config_writes.h"
#include "settings/option_dialog_keys.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

namespace {

using keys::Cfg;
using D = CQCCheckSettingDlg;

// One row supplies both the check box the constructor creates and the key it is tied to, so a new
// check needs an id in the header and a row here.
struct CheckKey {
    int id;
    const char* caption;
    Cfg key;
};

// The check boxes in the order their keys are written; the path follows the first.
constexpr CheckKey kChecks[] = {
    {D::IDC_CHECK_ID_TABLE, "Check ID Table", Cfg::QC_CheckIDTable},
    {D::IDC_CHECK_MODEL_NAME, "Check Model Name", Cfg::QC_CheckModelName},
    {D::IDC_CHECK_VENDOR_SPECIFIC, "Check Vendor Specific", Cfg::QC_CheckVendorSpecific},
    {D::IDC_CHECK_SN, "Check Serial Number", Cfg::QC_CheckSN},
    {D::IDC_CHECK_FW_VER, "Check FW Version", Cfg::QC_CheckFWVer},
    {D::IDC_CHECK_CID, "Check CID", Cfg::QC_CheckCID},
    {D::IDC_CHECK_DRAM_SETTING, "Check Dram Setting(Size, Clock, Dual, Vendor)",
     Cfg::QC_CheckDramSetting},
    {D::IDC_CHECK_DISK_SIZE, "Check Disk Size", Cfg::QC_CheckDiskSize},
    {D::IDC_CHECK_FORM_FACTOR, "Check Form Factor", Cfg::QC_CheckFormFactor},
};

}  // namespace

// Built once, on the first call, from kChecks. The path goes in right after the ID table box, so
// the nine boxes and the path make ten entries, with the path second.
const std::vector<KeyControl>& CQCCheckSettingDlg::KeyControls() {
    static const std::vector<KeyControl> controls = [] {
        std::vector<KeyControl> out;
        for (const CheckKey& c : kChecks) {
            out.push_back({c.id, c.key});
            if (c.id == IDC_CHECK_ID_TABLE) {
                out.push_back({IDC_ID_TABLE_PATH, Cfg::QC_CheckIDTableFilePath});
            }
        }
        return out;
    }();
    return controls;
}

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
            // Matches the cut made on loading and the limit in OnButtonBrowse; all three use
            // kPathChars.
            edit->setMaxLength(kPathChars);
            edit->setMinimumWidth(320);
            auto* browse = new QPushButton("....", group);
            // Push buttons in a QDialog are auto-default, so Enter in the edit could otherwise
            // open the file question instead of pressing OK.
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
    // Comes after the loop, when each control named by KeyControls() has been added.
    ReleaseWhenWorked(*this, KeyControls(), kept_);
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
    // The dialog can be opened again with another file, and Problems() must speak of the last
    // opening only.
    problems_.clear();
    const keys::ConfigReading file(configPath_);
    for (const KeyControl& c : KeyControls()) {
        const keys::Field& field = *c.field;
        // A key missing from the file is no problem: only a value that is present is put to the
        // field's Refusal.
        if (const auto raw = file.Raw(field); raw) {
            if (std::string why = field.Refusal(*raw); !why.empty()) {
                problems_.push_back({field.section, field.key, std::move(why)});
            }
        }
        if (c.id == IDC_ID_TABLE_PATH) {
            const std::string path = file.Text(field);
            control<QLineEdit>(c.id)->setText(QString::fromStdString(path.substr(0, kPathChars)));
        } else {
            // Any nonzero number ticks the box, while Writes() can only give back "1" or "0".
            control<QCheckBox>(c.id)->setChecked(file.Int(field) != 0);
        }
    }
    // Must follow the loop: Writes() reads the controls, so only now does it give the values as
    // shown at opening, before the user has changed one.
    kept_.Open(file, Writes());
    if (!problems_.empty()) {
        ui::MessageBox(option_dialog::ProblemsText(configPath_, problems_), "WARNING",
                       ui::MB_ICONWARNING);
    }
}

void CQCCheckSettingDlg::OnButtonBrowse() {
    const std::string folder = platform::fs::ProgramFolder() + "\\QC\\";
    const std::optional<std::string> chosen = ui::AskOpenFile(
        "Open", platform::fs::MapPath(folder), "IDTable Files (*.bin);;All Files(*.*)");
    // A cancelled question leaves the path in the edit as it was.
    if (!chosen) return;
    // A longer path would be read back cut, and the check would open another file.
    if (chosen->size() > static_cast<size_t>(kPathChars)) {
        // The limit is inclusive: 255 passes, 256 is refused. The size counts bytes, so a path
        // with non-ASCII characters in UTF-8 reaches it with fewer than 255 characters.
        ui::MessageBox("The path of the ID table file is longer than 255 characters:\r\n" + *chosen,
                       "ERROR", ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    control<QLineEdit>(IDC_ID_TABLE_PATH)->setText(QString::fromStdString(*chosen));
}

std::vector<keys::KeyWrite> CQCCheckSettingDlg::Writes() const {
    std::vector<keys::KeyWrite> writes;
    for (const KeyControl& c : KeyControls()) {
        // The path is the one text entry; each other id in the table belongs to a check box, so a
        // new key of another kind needs its own branch here and in OnInitDialog.
        if (c.id == IDC_ID_TABLE_PATH) {
            writes.emplace_back(*c.field, control<QLineEdit>(c.id)->text().toStdString());
        } else {
            writes.emplace_back(*c.field, control<QCheckBox>(c.id)->isChecked() ? "1" : "0");
        }
    }
    return writes;
}

bool CQCCheckSettingDlg::OnOK() {
    // One replacement of the file: a refused or failed write leaves no key
    // half saved, and a value shown as the default of one the file held
    // refused stays as it was.
    return WriteConfigKeysOrSay(configPath_, kept_.Filter(Writes())) == 1;
}
