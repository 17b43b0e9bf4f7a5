// The "FW Authentication" dialog: the offsets it reads and writes, its
// refusals (equal bytes, non-hexadecimal text), Generate Random, Cancel, and
// the page's button.
#include "settings/fw_authentication_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <set>

#include "tests/settings_ui/option_dialog_fixture.h"

namespace pagetest {
namespace {

using D = CFWAuthenticationDlg;

// Opens the dialog on the FullProduction configuration, works its edits and buttons, and compares
// the file's keys before and after. Open() hands over the path before OnInitDialog, which fills
// the controls from that file, and Save() tells whether OK was accepted. The last test goes
// through the Parameter page's own button instead: the dialog then runs modally, so its answer is
// queued with WhenShown before the click.
class FwAuthenticationTest : public PageTest {
  protected:
    std::string Path() const { return Config("FullProduction"); }
    std::unique_ptr<D> Open() {
        auto dlg = std::make_unique<D>();
        dlg->m_ConfigPath = Path();
        dlg->OnInitDialog();
        return dlg;
    }
    // Offsets count from 1 as in the key names, control ids from IDC_OFFSET_FIRST: n = 17 gives
    // IDC_OFFSET_FIRST + 16.
    static QLineEdit* Offset(D& dlg, int n) {
        return dlg.control<QLineEdit>(D::IDC_OFFSET_FIRST + n - 1);
    }
    static bool Save(D& dlg) {
        // -1 is neither Accepted nor Rejected, so a result left from earlier cannot pass for an
        // accepted OK.
        dlg.setResult(-1);
        dlg.control<QPushButton>(ui::IDOK)->click();
        return dlg.result() == QDialog::Accepted;
    }
};

TEST_F(FwAuthenticationTest, OpensWithTheStoredOffsetsAndSavesKeyByKey) {
    const Keys before = ReadKeys(Path());
    auto dlg = Open();
    EXPECT_EQ(Offset(*dlg, 1)->text(), "01");
    EXPECT_EQ(Offset(*dlg, 32)->text(), "20");
    EXPECT_EQ(Offset(*dlg, 1)->maxLength(), 2);
    Offset(*dlg, 5)->setText("C8");
    dlg->control<QCheckBox>(D::IDC_EACH_DEVICE_RANDOM)->click();
    ASSERT_TRUE(Save(*dlg)) << LastBox();
    // Changed() lists only the keys that differ, so equality with two entries also proves that the
    // other 31 offsets kept their text.
    EXPECT_EQ(Changed(before, ReadKeys(Path())),
              (Keys{{"[FWAuth] FWAuthenticationOffset5", "C8"},
                    {"[FWAuth] FWAuthenticationEachRandom", "1"}}));
    EXPECT_EQ(dlg->m_EachDeviceRandom, 1);
}

TEST_F(FwAuthenticationTest, RefusalsNameTheOffsetsAndWriteNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> edits;
        const char* text;
        const char* caption;
    };
    // "7A" against "7a" shows that the comparison ignores case, and two empty fields count as
    // equal too. The message names the higher offset first: 3 and 17 give "Offset 17 and 3".
    const std::vector<Case> cases = {
        {"3 and 17 equal",
         {{3, "7A"}, {17, "7a"}},
         "Offset 17 and 3 is the same, please modify it!",
         "Digit Repetition"},
        {"two empty",
         {{9, ""}, {30, ""}},
         "Offset 30 and 9 is the same, please modify it!",
         "Digit Repetition"},
        {"first equal pair wins",
         {{2, "F0"}, {4, "F0"}, {6, "F0"}},
         "Offset 4 and 2 is the same, please modify it!",
         "Digit Repetition"},
        {"not hexadecimal",
         {{12, "G1"}},
         "Offset 12 is not a hexadecimal byte, please modify it!",
         "ERROR"},
    };
    const Keys before = ReadKeys(Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = Open();
        // The box is toggled as well, so a refused OK that still wrote its key would show up in
        // Changed().
        dlg->control<QCheckBox>(D::IDC_EACH_DEVICE_RANDOM)->click();
        for (const auto& [n, text] : c.edits) Offset(*dlg, n)->setText(text);
        EXPECT_FALSE(Save(*dlg));
        ASSERT_FALSE(prompter_.shown().empty());
        EXPECT_EQ(prompter_.shown().back().text, c.text);
        EXPECT_EQ(prompter_.shown().back().caption, c.caption);
        EXPECT_EQ(prompter_.shown().back().type, static_cast<unsigned>(ui::MB_ICONWARNING));
        EXPECT_EQ(Changed(before, ReadKeys(Path())), Keys{});
    }
}

TEST_F(FwAuthenticationTest, GenerateRandomGivesDistinctBytesThatSave) {
    // One draw proves little: 32 independent random bytes are all different roughly one time in
    // eight. Twenty rounds in a row would not pass by luck.
    for (int round = 0; round < 20; ++round) {
        auto dlg = Open();
        dlg->control<QPushButton>(D::IDC_GENERATE_RANDOM)->click();
        std::set<std::string> seen;
        for (int n = 1; n <= D::kOffsets; ++n) {
            const std::string text = Offset(*dlg, n)->text().toStdString();
            ASSERT_EQ(text.size(), 2u) << text;
            // The text must equal its own upper case, so "7A" passes and "7a" fails.
            ASSERT_TRUE(isxdigit(text[0]) && isxdigit(text[1]) &&
                        text == QString::fromStdString(text).toUpper().toStdString())
                << text;
            seen.insert(text);
        }
        // The set drops duplicates, so 32 entries mean that no byte came twice.
        EXPECT_EQ(seen.size(), 32u);
        ASSERT_TRUE(Save(*dlg)) << LastBox();
        EXPECT_EQ(ReadKeys(Path()).at("[FWAuth] FWAuthenticationOffset7"),
                  Offset(*dlg, 7)->text().toStdString());
    }
}

TEST_F(FwAuthenticationTest, AHandEditedFileIsSaidAtOpening) {
    // "ZZ" has the right length but no hex digit, "1234" has hex digits but too many; each must
    // get its own line in the box.
    platform::WritePrivateProfileString("FWAuth", "FWAuthenticationOffset4", "ZZ", Path().c_str());
    platform::WritePrivateProfileString("FWAuth", "FWAuthenticationOffset8", "1234",
                                        Path().c_str());
    auto dlg = Open();
    const std::string box = LastBox();
    EXPECT_NE(box.find("[FWAuth] FWAuthenticationOffset4: \"ZZ\" is not at most 2 hexadecimal "
                       "digits\n"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("[FWAuth] FWAuthenticationOffset8: \"1234\" is not at most 2 hexadecimal "
                       "digits\n"),
              std::string::npos)
        << box;
    // Never a part of the stored value: the edit shows the default.
    EXPECT_EQ(Offset(*dlg, 8)->text(), "0");
    EXPECT_EQ(Offset(*dlg, 4)->text(), "0");
}

TEST_F(FwAuthenticationTest, ThePagesButtonOpensItAndCancelChangesNothing) {
    const Keys before = ReadKeys(Path());
    auto page = MakeDialog();
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* button = page->control<QPushButton>(pp::IDC_FW_AUTHENTICATION);
    ASSERT_NE(button, nullptr);
    // click() does nothing on a disabled button, and the queued answer would then find no dialog.
    ASSERT_TRUE(button->isEnabled());
    WhenShown<D>([](D& d) {
        d.control<QLineEdit>(D::IDC_OFFSET_FIRST)->setText("EE");
        d.reject();
    });
    button->click();
    EXPECT_EQ(Changed(before, ReadKeys(Path())), Keys{});

    // The same edit with OK does reach the file, so the empty difference above is due to Cancel.
    // The first reading still serves as the base because nothing has changed since.
    WhenShown<D>([](D& d) {
        d.control<QLineEdit>(D::IDC_OFFSET_FIRST)->setText("EE");
        d.control<QPushButton>(ui::IDOK)->click();
    });
    button->click();
    EXPECT_EQ(Changed(before, ReadKeys(Path())),
              (Keys{{"[FWAuth] FWAuthenticationOffset1", "EE"}}));
}

}  // namespace
}  // namespace pagetest
