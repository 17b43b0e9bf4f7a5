/*
 * Shows eleven two-digit hex fields and one list from the configuration's CID section, and writes
 * them back on OK. MtpFields fixes the order of rows, control ids and keys, and KeyControls joins
 * each control to its key. OnInitDialog fills the controls, then hands kept_ the writes a save
 * would make at that moment; working a control releases its key again. OnOK filters the current
 * writes through kept_, checks the hex fields that remain and saves that same list.
 */
#include "settings/mtp_setting_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_writes.h"
#include "settings/option_dialog_keys.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kSection = "CID";
constexpr const char* kCapHealthFail = "CAPHealthFAIL";
constexpr const char* kDontWriteProtect = "Don't Write Protect";

}  // namespace

// A field's position gives its row and its control id, IDC_FIELD_FIRST + position. Each key must
// be a declared configuration field, because OnInitDialog uses the lookup's result directly.
const std::vector<CMTPSettingDlg::Field>& CMTPSettingDlg::MtpFields() {
    static const std::vector<Field> fields = {
        {"Slave Address", "SlaveAddress", "SlaveAddress"},
        {"STORAGE33", "STORAGE33", "STORAGE33"},
        {"ISOMOSReg", "ISOMOSReg", "ISOMOSReg"},
        {"CapcitorDetect", "CapcitorDetect", "CapcitorDetect"},
        {"ApplicationReg", "ApplicationReg", "ApplicationReg"},
        {"STORAGE50", "STORAGE50", "Storage50"},
        {"RegulatorReg", "RegulatorReg", "RegulatorReg"},
        {"DetectTime", "DetectTime", "DetectTime"},
        {"RELEASE33", "RELEASE33", "Release33"},
        {"RELEASE50", "RELEASE50", "Release50"},
        {"BSTMOS and ISOMOSReg", "BSTMOSandISOMOSReg", "BSTMOSandISOMOSReg"},
    };
    return fields;
}

const std::vector<KeyControl>& CMTPSettingDlg::KeyControls() {
    static const std::vector<KeyControl> controls = [] {
        std::vector<KeyControl> out;
        // The list comes first, so field i sits at position i + 1; OnOK counts on that.
        out.emplace_back(IDC_CAP_HEALTH_FAIL, keys::Cfg::CID_CAPHealthFAIL);
        const auto& fields = MtpFields();
        for (size_t i = 0; i < fields.size(); ++i) {
            // KeyControl stores the field's address, and KeptValues compares addresses, so this
            // has to be the lasting declared object and not a copy.
            out.emplace_back(IDC_FIELD_FIRST + static_cast<int>(i),
                             keys::Declared(keys::FileKind::kConfig, kSection, fields[i].key));
        }
        return out;
    }();
    return controls;
}

std::vector<const char*> CMTPSettingDlg::SavedKeys() {
    std::vector<const char*> keys = {kCapHealthFail};
    for (const Field& f : MtpFields()) keys.push_back(f.key);
    return keys;
}

CMTPSettingDlg::CMTPSettingDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("MTP Setting");
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    const auto& fields = MtpFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const int row = static_cast<int>(i);
        grid->addWidget(new QLabel(fields[i].label, this), row, 0);
        auto* edit = new QLineEdit(this);
        edit->setFixedWidth(48);
        // Only the hex edits get the filter, which lets eventFilter turn the watched widget's id
        // into a row.
        edit->installEventFilter(this);
        grid->addWidget(edit, row, 1, Qt::AlignLeft);
        addControl(IDC_FIELD_FIRST + row, edit);
    }
    const int last = static_cast<int>(fields.size());
    grid->addWidget(new QLabel("CAPHealthFAIL", this), last, 0);
    auto* list = new QComboBox(this);
    list->setEditable(true);
    // Text typed into the list never becomes an entry, so the list keeps its single choice at
    // index 0.
    list->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(list, last, 1);
    addControl(IDC_CAP_HEALTH_FAIL, list);
    outer->addWidget(new QLabel("** All fields are hex **", this));

    addOkCancelButtons(outer);
    // Comes last because it attaches to controls by the ids that addControl registered above.
    ReleaseWhenWorked(*this, KeyControls(), kept_);
}

int CMTPSettingDlg::ShowWithConfig(const std::string& configPath) {
    configPath_ = configPath;
    // The controls are filled before exec, so the warning about stored values appears ahead of the
    // dialog.
    if (!OnInitDialog()) return ui::IDCANCEL;
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

bool CMTPSettingDlg::OnInitDialog() {
    problems_.clear();
    // Read only: opening leaves the file as it is.
    const keys::ConfigReading file(configPath_);
    const auto& fields = MtpFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        auto* edit = control<QLineEdit>(IDC_FIELD_FIRST + static_cast<int>(i));
        edit->setMaxLength(2);
        const keys::Field& field =
            *keys::FindField(keys::FileKind::kConfig, kSection, fields[i].key);
        // The check below uses this raw text, while the edit gets the field's accepted text. A
        // stored "ZZ" is therefore quoted in the warning even though the edit shows something
        // else. A missing key is judged by its default.
        const std::string text = file.Raw(field).value_or(field.def);
        // A value its field refuses shows the default; the file keeps it.
        edit->setText(QString::fromStdString(file.Text(field).substr(0, 2)));
        if (!option_dialog::IsHexPair(text)) {
            problems_.push_back(
                {kSection, fields[i].key, "\"" + text + "\" is not two hexadecimal digits"});
        }
    }
    auto* list = control<QComboBox>(IDC_CAP_HEALTH_FAIL);
    list->clear();
    list->addItem(kDontWriteProtect);
    const option_dialog::StoredInt cap =
        option_dialog::ReadInt(file, kSection, kCapHealthFail,
                               option_dialog::TableIntDefault(kSection, kCapHealthFail, 0));
    // With one entry in the list only a stored 0 is selected. For a stored 1 the list is left at
    // index -1 with empty text, and Writes then leaves the key out.
    if (cap.usable && cap.value >= 0 && cap.value < list->count()) {
        list->setCurrentIndex(cap.value);
    } else {
        list->setCurrentIndex(-1);
        list->setEditText("");
        problems_.push_back({kSection, kCapHealthFail,
                             "\"" + cap.text + "\" is not an entry of CAPHealthFAIL (0)"});
    }
    // Must follow the filling of all controls, since Writes reads what they show; run earlier, it
    // would take half-filled controls for the opening state.
    kept_.Open(file, Writes());
    if (!problems_.empty()) {
        ui::MessageBox(option_dialog::ProblemsText(configPath_, problems_), "WARNING",
                       ui::MB_ICONWARNING);
    }
    return true;
}

// Used both at the opening and on OK, so kept_ compares values formed in the same way.
std::vector<keys::KeyWrite> CMTPSettingDlg::Writes() const {
    std::vector<keys::KeyWrite> writes;
    for (const KeyControl& c : KeyControls()) {
        if (c.id == IDC_CAP_HEALTH_FAIL) {
            const int cap = control<QComboBox>(c.id)->currentIndex();
            // No choice keeps what the file holds.
            if (cap >= 0) writes.emplace_back(*c.field, std::to_string(cap));
        } else {
            writes.emplace_back(*c.field, control<QLineEdit>(c.id)->text().left(2).toStdString());
        }
    }
    return writes;
}

// Only warns, and only about length: "5" brings the box, while "ZZ" passes here and is stopped by
// OnOK.
void CMTPSettingDlg::OnFieldKillFocus(int row) {
    const auto& fields = MtpFields();
    if (row < 0 || row >= static_cast<int>(fields.size())) return;
    const QString text = control<QLineEdit>(IDC_FIELD_FIRST + row)->text().left(2);
    if (text.size() < 2) {
        ui::MessageBox(std::string(fields[row].messageName) + ",Please fill up 2 digits", "ERROR",
                       ui::MB_OK);
    }
}

bool CMTPSettingDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus taken by a window (our own message box among them) or by
        // Cancel is not the user leaving the field.
        const bool leaving = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                             reason == Qt::MouseFocusReason || reason == Qt::OtherFocusReason;
        // Qt has already moved the focus when it delivers FocusOut, so focusWidget() names the
        // control being entered, not the one being left.
        if (leaving && QApplication::focusWidget() != control(ui::IDCANCEL)) {
            const int id = controlId(static_cast<QWidget*>(watched));
            OnFieldKillFocus(id - IDC_FIELD_FIRST);
        }
    }
    // The event is passed on in every case, so the edit still does its own focus handling.
    return ui::Dialog::eventFilter(watched, event);
}

bool CMTPSettingDlg::OnOK() {
    const auto& fields = MtpFields();
    // A field shown as the default of a value the file held refused, left
    // as shown, stays as it was.
    const std::vector<keys::KeyWrite> writes = kept_.Filter(Writes());
    for (size_t i = 0; i < fields.size(); ++i) {
        const keys::Field& field = *KeyControls()[i + 1].field;
        const auto w = std::find_if(writes.begin(), writes.end(),
                                    [&](const keys::KeyWrite& k) { return k.SameKey(field, 0); });
        // The byte goes into the drive's registers: a short or non-hex value
        // would program a wrong one.
        if (w != writes.end() && !option_dialog::IsHexPair(w->value)) {
            ui::MessageBox(
                std::string(fields[i].messageName) + ",Please fill up 2 hex digits (00 to FF)",
                "ERROR", ui::MB_OK);
            return false;
        }
    }
    // Reached only when every remaining field passed, so one bad field means nothing is written. A
    // save that does not return 1 makes OnOK return false too.
    return WriteConfigKeysOrSay(configPath_, writes) == 1;
}
