/*
 * Reads the password settings, judges a typed text against them and runs the question as a modal
 * dialog. DoModal clears m_Result, lets OnInitDialog end early on the bypass and otherwise runs
 * the event loop, in which OnOK stores the verdict. OnOK reads m_ModeA and m_ModeB, so a caller
 * sets them before DoModal.
 */
#include "settings/password_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/ini.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

PasswordSettings ReadPasswordSettings(const std::string& settingFile,
                                      const SettingFlagsRecord& flags) {
    using keys::Set;
    const keys::SettingReading file(settingFile);
    PasswordSettings s;
    s.pwdMode = file.Text(Set::SECURITY_PWDMODE);
    s.vezizuvMode = file.Int(Set::SECURITY_VEZIZUVMODE);
    // Comes from the flags record handed in, by default the global SettingFlags; the other three
    // fields are read from settingFile here.
    s.enableNewPassword = flags.ENABLENEWPSD;
    s.newPassword = file.Text(Set::FUNCTION_NEWPASSWORDSTR);
    return s;
}

bool PasswordBypassed(const PasswordSettings& settings) {
    return settings.pwdMode == password_values::kBypass;
}

int PasswordAccepted(std::string_view text, int modeA, int modeB, const PasswordSettings& s) {
    namespace pv = password_values;
    if (modeA == 1 && (text == pv::kModeA[0] || text == pv::kModeA[1])) return 1;
    if (modeB == 1 && (text == pv::kModeB[0] || text == pv::kModeB[1])) return 1;
    // A nonzero mode shuts out both the new password and the default. Mode 5 (4 + 1) takes the bit
    // 0 and bit 2 values and refuses the bit 1 value.
    if (s.vezizuvMode != 0) {
        if ((s.vezizuvMode & 1) && text == pv::kVezizuvBit0) return 1;
        if ((s.vezizuvMode & 2) && text == pv::kVezizuvBit1) return 1;
        if ((s.vezizuvMode & 4) && text == pv::kVezizuvBit2) return 1;
        return 0;
    }
    if (s.enableNewPassword != 0) return text == s.newPassword ? 1 : 0;
    return text == pv::kDefault ? 1 : 0;
}

CPasswordDlg::CPasswordDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Password");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please input password:", this));
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    addControl(IDC_PASSWORD, edit_);
    addControl(ui::IDOK, buttons->button(QDialogButtonBox::Ok));
    addControl(ui::IDCANCEL, buttons->button(QDialogButtonBox::Cancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(280);
}

bool CPasswordDlg::OnInitDialog() {
    // OnOK reads the settings again through this path, so it must be set before the question
    // shows.
    settingFile_ = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    if (PasswordBypassed(ReadPasswordSettings(settingFile_))) {
        m_Result = 1;
        return false;
    }
    edit_->setMaxLength(255);
    return true;
}

int CPasswordDlg::DoModal() {
    // Without this, a reused dialog would return an earlier acceptance after a Cancel.
    m_Result = 0;
    if (!OnInitDialog()) return m_Result;
    exec();
    return m_Result;
}

bool CPasswordDlg::OnOK() {
    const std::string text = edit_->text().left(255).toStdString();
    m_Result = PasswordAccepted(text, m_ModeA, m_ModeB, ReadPasswordSettings(settingFile_));
    // True for a refused text as well; the verdict is in m_Result alone.
    return true;
}

void CPasswordDlg::paintEvent(QPaintEvent* e) {
    ui::Dialog::paintEvent(e);
    edit_->setFocus();
}
