// The "Password" dialog that guards the commands which change the production
// setup ("Edit Config", the QC Setting and clear-SMART pages, the Test page's
// "Debug"). The decision is a plain function of the typed text, the dialog's
// mode and the tool state file, so callers and tests can reason about it
// without a window; the dialog only asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/setting_flags.h"
#include "ui/dialog.h"

class QLineEdit;

// The accepted values (program constants).
namespace password_values {
inline constexpr const char* kModeA[2] = {"7093", "VXMP"};
inline constexpr const char* kModeB[2] = {"2424", "*"};
inline constexpr const char* kVezizuvBit0 = "093";      // 3 digits
inline constexpr const char* kVezizuvBit1 = "vx";       // 2 characters
inline constexpr const char* kVezizuvBit2 = "mastrel";  // 7 lower-case letters
inline constexpr const char* kNewPasswordDefault = "8888";
inline constexpr const char* kDefault = "mp";
inline constexpr const char* kBypass = "NOPASSWORDS";  // [SECURITY] PWDMODE
}  // namespace password_values

// What the tool state file says about passwords, read when the question is
// answered (so a changed file counts at once).
struct PasswordSettings {
    std::string pwdMode = "0";      // [SECURITY] PWDMODE
    int32_t vezizuvMode = 0;        // [SECURITY] VEZIZUVMODE as a decimal number
    int32_t enableNewPassword = 0;  // [FUNCTION] ENABLENEWPSD
    std::string newPassword = password_values::kNewPasswordDefault;  // [FUNCTION] NEWPASSWORDSTR
};
PasswordSettings ReadPasswordSettings(const std::string& settingFile,
                                      const SettingFlagsRecord& flags = SettingFlags);

// True when PWDMODE lets every caller in without asking.
bool PasswordBypassed(const PasswordSettings& settings);
// 1 when text opens the gate in the given mode. A text that is not a value of
// the caller's mode (A or B) is still tried against the general values, so
// the modes only add values.
int PasswordAccepted(std::string_view text, int modeA, int modeB, const PasswordSettings& settings);

class CPasswordDlg : public ui::Dialog {
  public:
    enum : int { IDC_PASSWORD = 1000 };

    explicit CPasswordDlg(QWidget* parent = nullptr);

    int m_ModeA = 0;
    int m_ModeB = 0;
    int m_Result = 0;  // 1 accepted, 0 refused or cancelled

    // Runs the question modally (not at all when PWDMODE bypasses it) and
    // returns m_Result.
    int DoModal();
    // false when the dialog ended at once (bypass); the question is not shown.
    bool OnInitDialog();
    bool OnOK() override;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    std::string settingFile_;
    QLineEdit* edit_ = nullptr;
};
