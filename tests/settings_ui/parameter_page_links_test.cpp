// The Parameter page's calls beyond itself: the Test page's refresh and its
// summary reach the page only through the links that the page host sets, and
// a page built without them works alone.
#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/settings_ui/page_fixture.h"
#include "tests/support/raw_reads.h"

namespace pagetest {
namespace {

// What the Test page would see at each call: the refresh reads the current
// configuration's name and the tool state's LISTNO.
struct Call {
    std::string what;
    std::string configName;
    std::string listNo;
};

class PageLinksTest : public PageTest {
  protected:
    std::unique_ptr<CParameterPageDlg> MakeRecordedDialog() {
        auto dlg = std::make_unique<CParameterPageDlg>(nullptr, flags_);
        ParameterPageLinks& links = dlg->Page().Links();
        links.askPassword = [](int, int) { return 1; };
        links.refreshTestPageConfig = [this] {
            calls_.push_back({"refresh", g_ConfigName, ListNo()});
        };
        links.showTestPageSummary = [this](const std::string& name) {
            calls_.push_back({"summary:" + name, g_ConfigName, ListNo()});
        };
        dlg->OnInitDialog();
        return dlg;
    }
    std::string ListNo() const {
        return testsupport::RawIni::Load(Setting()).GetString("INITIAL", "LISTNO");
    }
    static void Choose(CParameterPageDlg& dlg, const std::string& name) {
        auto* list = dlg.control<QComboBox>(pp::IDC_LIST_NO);
        const int index = list->findText(QString::fromStdString(name));
        ASSERT_GE(index, 0) << name;
        list->setCurrentIndex(index);
    }
    std::vector<Call> calls_;
};

TEST_F(PageLinksTest, TheStartAndEveryChoiceRefreshTheTestPageWithTheChosenConfiguration) {
    SelectAtStart("PretestOnly");
    auto dlg = MakeRecordedDialog();
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].what, "refresh");
    EXPECT_EQ(calls_[0].configName, "PretestOnly");
    EXPECT_EQ(calls_[0].listNo, "PretestOnly");

    for (const std::string name : {"CopyCompare", "FullProduction"}) {
        calls_.clear();
        Choose(*dlg, name);
        ASSERT_EQ(calls_.size(), 1u) << name;
        EXPECT_EQ(calls_[0].what, "refresh");
        // The Test page reloads the configuration now chosen, not the last one.
        EXPECT_EQ(calls_[0].configName, name);
        EXPECT_EQ(calls_[0].listNo, name);
    }
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
}

// A configuration named in letters beyond ASCII: the page's own choice
// writes it as [INITIAL] LISTNO, which the next reading of the tool state
// file takes as written (a name never reaches a drive).
TEST_F(PageLinksTest, AChoiceNamedBeyondAsciiIsReadBackAsWritten) {
    const std::string name = "L\xC3\xADnea3";
    std::filesystem::copy_file(Config("FullProduction"), Config(name));
    ASSERT_EQ(ListConfigIniFiles(), 1);
    auto dlg = MakeRecordedDialog();
    calls_.clear();
    Choose(*dlg, name);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].listNo, name);
    const keys::SettingReading setting(Setting());
    EXPECT_EQ(setting.ProblemsText(), "");
    EXPECT_EQ(setting.Text(keys::Set::INITIAL_LISTNO), name);
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
}

TEST_F(PageLinksTest, AChoiceRefusedDuringARunCallsNothing) {
    auto dlg = MakeRecordedDialog();
    calls_.clear();
    g_MPRunning = 1;
    Choose(*dlg, "CopyCompare");
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(std::string(g_ConfigName), "FullProduction");
    EXPECT_EQ(LastBox(), "Thread is running");
}

TEST_F(PageLinksTest, SaveShowsTheSummaryOfTheSavedConfigurationFirst) {
    auto dlg = MakeRecordedDialog();
    Choose(*dlg, "CopyCompare");
    calls_.clear();
    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].what, "summary:CopyCompare");
    EXPECT_EQ(dlg->Page().ConfigSaved(), 1);
}

// The command-line road and the tests build the page with no host: nothing
// is called and the page does its own work.
TEST_F(PageLinksTest, APageWithoutLinksLoadsChoosesAndSavesAlone) {
    auto dlg = std::make_unique<CParameterPageDlg>(nullptr, flags_);
    dlg->Page().Links().askPassword = [](int, int) { return 1; };
    dlg->OnInitDialog();
    EXPECT_EQ(std::string(g_ConfigName), "FullProduction");
    Choose(*dlg, "PretestOnly");
    EXPECT_EQ(std::string(g_ConfigName), "PretestOnly");
    EXPECT_EQ(ListNo(), "PretestOnly");
    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    EXPECT_EQ(dlg->Page().ConfigSaved(), 1);

    CParameterPage windowless(false, flags_);
    windowless.OnInitDialog();
    windowless.SelectItem(pp::IDC_LIST_NO, 0);
    EXPECT_FALSE(windowless.ConfigPath().empty());
}

}  // namespace
}  // namespace pagetest
