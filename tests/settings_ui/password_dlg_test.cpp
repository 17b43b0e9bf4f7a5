// The password decision as a table, and the dialog itself answered through
// its edit and OK button.
#include "settings/password_dlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

namespace pv = password_values;

TEST(PasswordAccepted, ModesBitsAndDefaults) {
    struct Case {
        const char* text;
        int modeA, modeB;
        int32_t vezizuv;
        int32_t enableNew;
        const char* newPassword;  // nullptr: the key is missing (its default)
        int accepted;
    };
    const Case cases[] = {
        {pv::kDefault, 0, 0, 0, 0, nullptr, 1},
        {"mp ", 0, 0, 0, 0, nullptr, 0},  // a trailing blank counts
        {"MP", 0, 0, 0, 0, nullptr, 0},
        {pv::kModeA[0], 0, 0, 0, 0, nullptr, 0},  // mode values only in their mode
        {pv::kModeA[0], 1, 0, 0, 0, nullptr, 1},
        {pv::kModeA[1], 1, 0, 4, 0, nullptr, 1},
        {pv::kModeB[0], 0, 1, 0, 0, nullptr, 1},
        {pv::kModeB[1], 0, 1, 7, 1, "x", 1},  // whatever VEZIZUVMODE holds
        {pv::kVezizuvBit2, 0, 0, 4, 0, nullptr, 1},
        {pv::kDefault, 0, 0, 4, 0, nullptr, 0},  // bits set: the default is out
        {pv::kVezizuvBit0, 0, 0, 3, 0, nullptr, 1},
        {pv::kVezizuvBit1, 0, 0, 3, 0, nullptr, 1},
        {pv::kVezizuvBit2, 0, 0, 3, 0, nullptr, 0},
        {pv::kNewPasswordDefault, 0, 0, 0, 1, nullptr, 1},
        {pv::kDefault, 0, 0, 0, 1, nullptr, 0},
        {"line3", 0, 0, 0, 1, "line3", 1},
        {pv::kNewPasswordDefault, 0, 0, 0, 1, "line3", 0},
        {pv::kDefault, 1, 0, 0, 0, nullptr, 1},  // a mode adds values, takes none away
    };
    for (const Case& c : cases) {
        PasswordSettings s;
        s.vezizuvMode = c.vezizuv;
        s.enableNewPassword = c.enableNew;
        if (c.newPassword) s.newPassword = c.newPassword;
        EXPECT_EQ(PasswordAccepted(c.text, c.modeA, c.modeB, s), c.accepted)
            << "'" << c.text << "' A" << c.modeA << " B" << c.modeB << " m" << c.vezizuv << " new"
            << c.enableNew;
    }
}

TEST_F(PageTest, TheSettingFileDecidesThePasswords) {
    platform::WritePrivateProfileString("SECURITY", "VEZIZUVMODE", "4", Setting().c_str());
    flags_.ENABLENEWPSD = 1;
    const PasswordSettings s = ReadPasswordSettings(Setting(), flags_);
    EXPECT_EQ(s.vezizuvMode, 4);
    EXPECT_EQ(s.newPassword, pv::kNewPasswordDefault);
    EXPECT_FALSE(PasswordBypassed(s));
    platform::WritePrivateProfileString("SECURITY", "PWDMODE", pv::kBypass, Setting().c_str());
    EXPECT_TRUE(PasswordBypassed(ReadPasswordSettings(Setting(), flags_)));
}

// Types text into the dialog once it shows and presses OK (or Cancel).
void AnswerDialog(const QString& text, bool ok) {
    QTimer::singleShot(0, [text, ok] {
        auto* dlg = dynamic_cast<CPasswordDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->control<QLineEdit>(CPasswordDlg::IDC_PASSWORD)->setText(text);
        dlg->control<QPushButton>(ok ? ui::IDOK : ui::IDCANCEL)->click();
    });
}

TEST_F(PageTest, TheDialogAcceptsRefusesAndCancels) {
    CPasswordDlg dlg;
    AnswerDialog(pv::kDefault, true);
    EXPECT_EQ(dlg.DoModal(), 1);
    AnswerDialog("wrong", true);
    EXPECT_EQ(dlg.DoModal(), 0);
    AnswerDialog(pv::kDefault, false);
    EXPECT_EQ(dlg.DoModal(), 0) << "Cancel leaves the result 0";
    dlg.m_ModeB = 1;
    AnswerDialog(pv::kModeB[0], true);
    EXPECT_EQ(dlg.DoModal(), 1);
}

TEST_F(PageTest, TheBypassEndsTheDialogBeforeItShows) {
    platform::WritePrivateProfileString("SECURITY", "PWDMODE", pv::kBypass, Setting().c_str());
    for (int mode : {0, 1, 2}) {
        CPasswordDlg dlg;
        dlg.m_ModeA = mode == 1;
        dlg.m_ModeB = mode == 2;
        EXPECT_EQ(dlg.DoModal(), 1);
        EXPECT_FALSE(dlg.isVisible());
    }
    // The page's Edit Config takes the real dialog when nobody stands in for it.
    CParameterPage page(true, flags_);
    page.OnInitDialog();
    page.Click(pp::IDC_EDIT_CONFIG);
    EXPECT_EQ(page.EditorUnlocked(), 1);
}

}  // namespace
}  // namespace pagetest
