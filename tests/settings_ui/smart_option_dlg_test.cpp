// The SMART option dialog ("Rerevuv Setting"): the four keys key by key,
// the ShowSmartOption form, Cancel, and the page's button.
#include "settings/smart_option_dlg.h"

#include <QCheckBox>
#include <QPushButton>

#include "tests/settings_ui/option_dialog_fixture.h"

namespace pagetest {
namespace {

using D = CSmartOptionDlg;

// The path and flags_ are shared state: Open hands both to the dialog, so a test sets its keys and
// flags before it calls Open.
class SmartOptionTest : public PageTest {
  protected:
    std::string Path() const { return Config("FullProduction"); }
    std::unique_ptr<D> Open() {
        auto dlg = std::make_unique<D>(nullptr, flags_);
        // The path has to be in place before OnInitDialog, which sets up the boxes from that file.
        dlg->m_ConfigPath = Path();
        dlg->OnInitDialog();
        return dlg;
    }
    void Set(const char* key, const char* value) {
        platform::WritePrivateProfileString("CID", key, value, Path().c_str());
    }
};

TEST_F(SmartOptionTest, OkWritesTheFourBoxesKeyByKey) {
    // With this key at 1, one click clears its box while the clicks on 5 and C7 set theirs, so
    // both directions are covered. C3 is left alone and must stay out of the difference.
    Set("SmartC4Be0", "1");
    const Keys before = ReadKeys(Path());
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle(), "Rerevuv Setting");
    EXPECT_TRUE(dlg->control<QCheckBox>(D::IDC_SMART_C4)->isChecked());
    dlg->control<QCheckBox>(D::IDC_SMART_5)->click();
    dlg->control<QCheckBox>(D::IDC_SMART_C4)->click();
    dlg->control<QCheckBox>(D::IDC_SMART_C7)->click();
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(
        Changed(before, ReadKeys(Path())),
        (Keys{{"[CID] Smart5Be0", "1"}, {"[CID] SmartC4Be0", "0"}, {"[CID] SmartC7Be0", "1"}}));
}

TEST_F(SmartOptionTest, ShowSmartOptionHidesAndZeroesTheMarkedBadCount) {
    Set("Smart5Be0", "1");
    flags_.ShowSmartOption = 1;
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle(), "Smart Option");
    EXPECT_FALSE(dlg->control(D::IDC_SMART_5)->isVisibleTo(dlg.get()));
    // The member is 0 before accept, although the file still holds 1; accept then writes that 0
    // over the 1.
    EXPECT_EQ(dlg->m_Smart5Be0, 0);
    dlg->accept();
    EXPECT_EQ(ReadKeys(Path()).at("[CID] Smart5Be0"), "0");
}

TEST_F(SmartOptionTest, CancelAndAnUnusableValue) {
    Set("SmartC3Be0", "yes");
    // The snapshot already holds "yes", so an empty difference at the end shows that neither the 0
    // on display nor the click on C7 was written.
    const Keys before = ReadKeys(Path());
    auto dlg = Open();
    EXPECT_NE(LastBox().find("[CID] SmartC3Be0: \"yes\" is not a decimal number from 0 to 1; 0 "
                             "is shown"),
              std::string::npos)
        << LastBox();
    EXPECT_FALSE(dlg->control<QCheckBox>(D::IDC_SMART_C3)->isChecked());
    dlg->control<QCheckBox>(D::IDC_SMART_C7)->click();
    dlg->reject();
    EXPECT_EQ(Changed(before, ReadKeys(Path())), Keys{});
}

TEST_F(SmartOptionTest, ThePagesButtonOpensItAndTheSavedPageLoadsItBack) {
    flags_.RerevuvLog = 1;
    auto page = MakeDialog();
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    // The answer is registered before the button is clicked, because the file is read directly
    // after that click and must already hold the result.
    WhenShown<D>([](D& d) {
        d.control<QCheckBox>(D::IDC_SMART_C3)->click();
        d.control<QCheckBox>(D::IDC_SMART_C7)->click();
        d.control<QPushButton>(ui::IDOK)->click();
    });
    page->control<QPushButton>(pp::IDC_REREVUV_OPTION)->click();
    EXPECT_EQ(ReadKeys(Path()).at("[CID] SmartC3Be0"), "1");
    // The first page is destroyed before the second is made, so the options checked below come
    // from the file.
    page.reset();
    auto again = MakeDialog();
    EXPECT_EQ(again->Page().Options().SmartC3Be0, 1);
    EXPECT_EQ(again->Page().Options().SmartC7Be0, 1);
}

}  // namespace
}  // namespace pagetest
