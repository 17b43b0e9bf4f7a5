// The program's window hosting its pages: the pages the tool state file
// chooses, the Parameter and Test (or QC Setting) pages sharing one
// configuration, and runs started from the window on simulated drives.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/mass_production_app.h"
#include "app/mass_production_dlg.h"
#include "app/page_tab_ctrl.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "engine/worker.h"
#include "pages/lts_info_page.h"
#include "pages/phy_modify_page.h"
#include "pages/qc_setting_page.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "settings/parameter_page_dlg.h"
#include "sim/drive/rig.h"
#include "sim/kit/run_kit.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "tests/core/app/main_window_fixture.h"
#include "tests/core/app/test_page_support.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/raw_reads.h"
#include "tests/support/sim_rig.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

using namespace mainwindowtest;

// --- The page host -------------------------------------------------------------

class PageHostTest : public MainWindowTest {
  protected:
    std::vector<std::string> Tabs(const CPageTabCtrl& host) {
        std::vector<std::string> tabs;
        for (int i = 0; i < host.count(); ++i) tabs.push_back(host.tabText(i).toStdString());
        return tabs;
    }
};

TEST_F(PageHostTest, TheToolStateFlagsChooseThePages) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> words;  // "SECTION/KEY", value
        std::vector<std::string> tabs;
    };
    const std::vector<std::string> standard{
        "Test", "Parameter", "ID Table", "Self Test Result", "LTS Info", "8P RDT Result"};
    const Case cases[] = {
        {{}, standard},
        {{{"OPTION/EnRirivMode", "1"}, {"FUNCTION/PHYMODIFY", "1"}},
         {"Test", "Parameter", "ID Table", "Self Test Result", "Phy Modify", "LTS Info",
          "8P RDT Result", "QC Test"}},
        {{{"FUNCTION/PHYMODIFY", "1"}},
         {"Test", "Parameter", "ID Table", "Self Test Result", "Phy Modify", "LTS Info",
          "8P RDT Result"}},
        {{{"FUNCTION/BeQCTool", "1"}, {"OPTION/ENABLECLEARSMARTTOOL", "1"}}, {"QC", "QC Setting"}},
        {{{"FUNCTION/BeQCTool", "1"}, {"OPTION/EnRirivMode", "1"}}, {"QC", "QC Setting"}},
        {{{"OPTION/ENABLECLEARSMARTTOOL", "1"}, {"FUNCTION/PHYMODIFY", "1"}}, {"Clear SMART Tool"}},
        {{{"OPTION/ENABLECLEARSMARTTOOL", "0"}, {"OPTION/EnRirivMode", "0"}}, standard},
    };
    const std::string setting = dir_ / "VUV_IR/Setting.set";
    const std::string pristine = Read("VUV_IR/Setting.set");
    for (const Case& c : cases) {
        dir_.write("VUV_IR/Setting.set", pristine);
        std::string what;
        for (auto [path, value] : c.words) {
            const std::string p = path;
            const std::string section = p.substr(0, p.find('/'));
            const std::string key = p.substr(p.find('/') + 1);
            SetWord(section.c_str(), key.c_str(), value);
            what += p + "=" + value + " ";
        }
        CPageTabCtrl host;
        host.CreatePages();
        EXPECT_EQ(Tabs(host), c.tabs) << what;
        EXPECT_EQ(host.PageCount(), static_cast<int>(c.tabs.size())) << what;
        EXPECT_EQ(host.currentIndex(), 0) << what;
        EXPECT_EQ(host.KindOfSlot(static_cast<int>(c.tabs.size())), CPageTabCtrl::kEmptySlot)
            << what;
        for (int slot = 0; slot < host.count(); ++slot) {
            EXPECT_NE(host.PageOfSlot(slot), nullptr) << what << " slot " << slot;
        }
    }
}

TEST_F(PageHostTest, TheLtsInfoAndPhyModifyTabsHoldTheirPages) {
    SetWord("FUNCTION", "PHYMODIFY", "1");
    CPageTabCtrl host;
    host.CreatePages();
    auto* lts = dynamic_cast<CLTSInfoPage*>(host.PageOfKind(kPageLtsInfo));
    auto* phy = dynamic_cast<CPhyModifyPage*>(host.PageOfKind(kPagePhyModify));
    ASSERT_NE(lts, nullptr);
    ASSERT_NE(phy, nullptr);
    EXPECT_TRUE(lts->isPage());
    EXPECT_EQ(phy->AddressEdit()->maxLength(), 4);  // initialised
}

TEST_F(PageHostTest, TheClearSmartPageOptionsAreReadOnlyInItsMode) {
    SetWord("OPTION", "ShowSecurityLock", "1");
    SetWord("OPTION", "ShowSetMID", "1");
    {
        CPageTabCtrl host;
        EXPECT_EQ(SettingFlags.ShowSecurityLock, 0);
        EXPECT_EQ(SettingFlags.ShowSetMID, 0);
    }
    SetWord("OPTION", "ENABLECLEARSMARTTOOL", "1");
    CPageTabCtrl host;
    EXPECT_EQ(SettingFlags.ShowSecurityLock, 1);
    EXPECT_EQ(SettingFlags.ShowSetMID, 1);
    EXPECT_EQ(SettingFlags.ShowDownloadMicrocode, 0);
}

TEST_F(PageHostTest, SwitchingRefreshesTheNewPageOnlyWhenItChanges) {
    CPageTabCtrl host;
    host.CreatePages();
    std::vector<int> refreshed;
    host.SetRefreshObserver([&](int kind) { refreshed.push_back(kind); });
    host.OnTabSelected(0);  // the page already shown
    EXPECT_TRUE(refreshed.empty());
    host.setCurrentIndex(1);
    host.setCurrentIndex(1);
    host.setCurrentIndex(0);
    host.OnTabSelected(3);
    EXPECT_EQ(refreshed, (std::vector<int>{kPageParameter, kPageTest, kPageSelfTestResult}));
    EXPECT_EQ(host.CurrentSlot(), 3);
    EXPECT_EQ(host.currentIndex(), 3);
}

TEST_F(PageHostTest, TheHostOwnsTheConfigurationListAndThePagePointers) {
    g_ConfigCount = 0;
    ASSERT_EQ(ListConfigIniFiles(), 1);
    ASSERT_GT(g_ConfigCount, 0);
    {
        CPageTabCtrl host;
        EXPECT_EQ(g_ConfigCount, 0);
        host.CreatePages();
        EXPECT_NE(g_pParameterPage, nullptr);
    }
    EXPECT_EQ(g_pParameterPage, nullptr);
    EXPECT_EQ(g_ConfigCount, 0);
    for (char* name : g_ConfigList) EXPECT_EQ(name, nullptr);
}

// --- The two pages of one configuration --------------------------------------------

class ConfigChoiceTest : public PageHostTest {
  protected:
    static CTestPageDlg* TestPage(const CPageTabCtrl& host) {
        return dynamic_cast<CTestPageDlg*>(host.PageOfKind(kPageTest));
    }
    static CParameterPageDlg* ParameterPage(const CPageTabCtrl& host) {
        return dynamic_cast<CParameterPageDlg*>(host.PageOfKind(kPageParameter));
    }
    static std::string ComboText(ui::Dialog* page, int id) {
        return page->control<QComboBox>(id)->currentText().toStdString();
    }
    static void Choose(ui::Dialog* page, int id, const char* name) {
        auto* combo = page->control<QComboBox>(id);
        const int at = combo->findText(name);
        ASSERT_GE(at, 0) << name;
        combo->setCurrentIndex(at);
    }
    std::string ListNo() const {
        return testsupport::RawIni::Load(dir_ / "VUV_IR/Setting.set")
            .GetString("INITIAL", "LISTNO");
    }
    std::string Summary(CTestPageDlg* page) const {
        return page->control<QLabel>(tp::IDC_CONFIG_SUMMARY)->text().toStdString();
    }
};

// A choice on either page is the other page's choice, and a switch to the
// Test page shows the configuration that is current.
TEST_F(ConfigChoiceTest, EitherPagesChoiceIsTheOtherPagesChoice) {
    CPageTabCtrl host;
    host.CreatePages();
    CTestPageDlg* test = TestPage(host);
    CParameterPageDlg* parameter = ParameterPage(host);
    ASSERT_TRUE(test && parameter);
    ASSERT_EQ(ComboText(test, tp::IDC_CONFIG_COMBO), "FullProduction");

    // On the Parameter page: the Test page follows, with the summary.
    host.setCurrentIndex(1);
    Choose(parameter, pp::IDC_LIST_NO, "PretestOnly");
    host.setCurrentIndex(0);
    EXPECT_EQ(ComboText(test, tp::IDC_CONFIG_COMBO), "PretestOnly");
    EXPECT_NE(Summary(test).find("T4_TLC_256Gb_2CE"), std::string::npos) << Summary(test);
    EXPECT_EQ(test->ConfigPath(), platform::fs::ProgramFolder() + "\\Config\\PretestOnly.ini");

    // On the Test page: the Parameter page loads it and keeps it for the next start.
    Choose(test, tp::IDC_CONFIG_COMBO, "CopyCompare");
    EXPECT_EQ(std::string(g_ConfigName), "CopyCompare");
    EXPECT_EQ(ComboText(parameter, pp::IDC_LIST_NO), "CopyCompare");
    EXPECT_EQ(parameter->Page().Control(pp::IDC_FLASH_NAME).text, "B27B_TLC_512Gb_4CE");
    EXPECT_EQ(ListNo(), "CopyCompare");
    EXPECT_NE(Summary(test).find("B27B_TLC_512Gb_4CE"), std::string::npos) << Summary(test);

    // The current configuration changed behind the Test page's back: a
    // switch to its tab shows it again.
    host.setCurrentIndex(1);
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", "QCOnly");
    host.setCurrentIndex(0);
    EXPECT_EQ(ComboText(test, tp::IDC_CONFIG_COMBO), "QCOnly");
    EXPECT_EQ(test->ConfigPath(), platform::fs::ProgramFolder() + "\\Config\\QCOnly.ini");
}

// The QC mode: the QC Setting page stands in its tab, follows the Test page's
// combo, and a choice on it is the Test page's choice.
TEST_F(ConfigChoiceTest, InTheQCModeTheQCSettingPageAndTheTestPageShowOneConfiguration) {
    SetWord("FUNCTION", "BeQCTool", "1");
    CPageTabCtrl host;
    host.CreatePages();
    CTestPageDlg* test = TestPage(host);
    auto* qc = dynamic_cast<CQCSettingPage*>(host.PageOfKind(kPageQcSetting));
    ASSERT_NE(test, nullptr);
    ASSERT_NE(qc, nullptr) << ::testing::PrintToString(Tabs(host));
    EXPECT_EQ(g_pQCSettingPage, qc);
    EXPECT_EQ(ComboText(qc, CQCSettingPage::IDC_LIST_NO), "FullProduction");

    Choose(test, tp::IDC_CONFIG_COMBO, "PretestOnly");
    EXPECT_EQ(ComboText(qc, CQCSettingPage::IDC_LIST_NO), "PretestOnly");
    EXPECT_EQ(qc->control<QLineEdit>(CQCSettingPage::IDC_MODEL_NAME)->text().toStdString(),
              "VX7093 SATA SSD 256GB");

    host.setCurrentIndex(1);
    Choose(qc, CQCSettingPage::IDC_LIST_NO, "CopyCompare");
    host.setCurrentIndex(0);
    EXPECT_EQ(ComboText(test, tp::IDC_CONFIG_COMBO), "CopyCompare");
    EXPECT_EQ(ListNo(), "CopyCompare");
    EXPECT_NE(Summary(test).find("B27B_TLC_512Gb_4CE"), std::string::npos) << Summary(test);
}

// "Load Config from" an outside file: the Parameter page brings it into the
// Config folder at start-up and makes it current; the Test page shows it,
// though [INITIAL] LISTNO still names another.
TEST_F(ConfigChoiceTest, TheLoadAsConfigurationOfTheStartUpIsTheTestPagesToo) {
    std::filesystem::create_directories(dir_ / "outside");
    dir_.write("outside/Outside.ini", Read("Config/PretestOnly.ini"));
    SetWord("INITIAL", "ISLOADCONFIGAS", "1");
    SetWord("INITIAL", "LOADCONFIGASFILENAMEPATH", (dir_ / "outside/Outside.ini").c_str());
    SetWord("INITIAL", "LOADCONFIGASFILENAMETITLE", "Outside");
    CPageTabCtrl host;
    host.CreatePages();
    CTestPageDlg* test = TestPage(host);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(std::string(g_ConfigName), "Outside");
    EXPECT_EQ(ComboText(test, tp::IDC_CONFIG_COMBO), "Outside");
    EXPECT_EQ(test->ConfigPath(), platform::fs::ProgramFolder() + "\\Config\\Outside.ini");
    EXPECT_NE(Summary(test).find("T4_TLC_256Gb_2CE"), std::string::npos) << Summary(test);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// --- The program with simulated drives ----------------------------------------------

void NoWait(uint32_t) {}

class WindowRunTest : public MainWindowTest {
  protected:
    static constexpr int kDrives = 2;
    void SetUp() override {
        MainWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The kit's healthy rig, cut to its first drives.
        std::string text = simkit::HealthyRigText();
        text.resize(text.find("[Drive" + std::to_string(kDrives) + "]"));
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(text, rig_));
        SetEngineSleep(NoWait);
        SetVendorSleep(NoWait);
        for (int port = 0; port <= kMaxPorts; ++port) {
            PortPassFail[port] = 0;
            PortCardFlags[port] = 0;
        }
        g_TotalCount = 0;
    }
    void TearDown() override {
        platform::storage::SetBackend(nullptr);
        SetEngineSleep(nullptr);
        SetVendorSleep(nullptr);
        MainWindowTest::TearDown();
    }

    // Handles the window's events until done() holds; false when it did
    // not within the ceiling.
    static bool PumpUntil(const std::function<bool()>& done, int ceilingMs = 120000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done()) return true;
        }
        return false;
    }
    static bool RunEnded(CTestPageDlg* page) {
        return g_MPRunning == 0 && !page->timerActive(tp::kTimerEndOfRun);
    }
    static void Press(ui::Dialog* page, int id) { page->control<QAbstractButton>(id)->click(); }
    std::string SerialBegin(const char* config) const {
        return testsupport::RawIni::Load(dir_ / (std::string("Config/") + config + ".ini"))
            .GetString("TEST", "SERIALBEGIN");
    }
    // The serial number a drive answers in IDENTIFY.
    std::string DriveSerial(int port) const {
        DriveHandle handle =
            platform::storage::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(port - 1));
        if (handle == platform::storage::kInvalidDriveHandle) return "(not opened)";
        uint8_t identify[512] = {};
        CmdStatus status{};
        const int read = ReadIdentify(&status, handle, identify, kTransportScsi);
        platform::storage::CloseDrive(handle);
        if (!read) return "(no identify)";
        return testpage::IdentifySerial(identify);
    }
    // The day's fixed-width report.
    std::string DayReport() const {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char name[64];
        std::strftime(name, sizeof name, "Log file/%Y%m%d_VRX.txt", &local);
        return Read(name);
    }

    std::shared_ptr<sim::Rig> rig_;
};

// The operator picks the configuration on the Parameter page and presses
// Start on the Test page: that configuration's numbers reach the drives.
TEST_F(WindowRunTest, TheConfigurationPickedOnTheParameterPageIsTheOneThatRuns) {
    SetWord("INITIAL", "LISTNO", "PretestOnly");
    const std::string pretestBegin = SerialBegin("PretestOnly");
    const std::string fullBegin = SerialBegin("FullProduction");
    std::string shown;
    Seen seen;
    RunWindow(seen, [&](CMassProductionDlg& dlg) {
        CPageTabCtrl& host = dlg.PageHost();
        auto* test = dynamic_cast<CTestPageDlg*>(host.PageOfKind(kPageTest));
        auto* parameter = dynamic_cast<CParameterPageDlg*>(host.PageOfKind(kPageParameter));
        ASSERT_TRUE(test && parameter);
        host.setCurrentIndex(1);
        auto* list = parameter->control<QComboBox>(pp::IDC_LIST_NO);
        list->setCurrentIndex(list->findText("FullProduction"));
        host.setCurrentIndex(0);
        shown = test->control<QComboBox>(tp::IDC_CONFIG_COMBO)->currentText().toStdString();
        Press(test, tp::IDC_SCAN);
        Press(test, tp::IDC_START);
        EXPECT_TRUE(PumpUntil([test] { return RunEnded(test); }));
    });
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(shown, "FullProduction");
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    for (int port = 1; port <= kDrives; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1);
        EXPECT_EQ(PortStepCodes[port - 1].load(), 255u);
    }
    EXPECT_NE(SerialBegin("FullProduction"), fullBegin);
    EXPECT_EQ(SerialBegin("PretestOnly"), pretestBegin);
    EXPECT_EQ(DriveSerial(1), fullBegin);
}

// The operator switches tabs while Start builds the firmware set: each tab
// refreshes its configuration from the current one, and the run goes on with
// the configuration that was shown.
TEST_F(WindowRunTest, TabSwitchesWhileStartBuildsTheSetLeaveItsConfiguration) {
    const std::string fullBegin = SerialBegin("FullProduction");
    bool switched = false;
    Seen seen;
    RunWindow(seen, [&](CMassProductionDlg& dlg) {
        CPageTabCtrl& host = dlg.PageHost();
        auto* test = dynamic_cast<CTestPageDlg*>(host.PageOfKind(kPageTest));
        ASSERT_NE(test, nullptr);
        Press(test, tp::IDC_SCAN);
        // Fires in each pass of the loops Start runs while its work goes on.
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (switched || g_MPRunning == 0 || !test->RunState().starting) return;
            switched = true;
            host.setCurrentIndex(1);
            host.setCurrentIndex(0);
        });
        poll.start();
        Press(test, tp::IDC_START);
        poll.stop();
        EXPECT_TRUE(PumpUntil([test] { return RunEnded(test); }));
    });
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(switched) << "the window answered no event while Start readied the run";
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    for (int port = 1; port <= kDrives; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1);
    }
    EXPECT_EQ(DriveSerial(1), fullBegin);
}

// OpenScan without OpenMP: the program scans as it opens; the operator sees
// the drives ready and presses Start, and every one of them is made.
TEST_F(WindowRunTest, WithOpenScanAloneStartRunsTheDrivesTheWindowShowsReady) {
    SetWord("OPTION", "OpenScan", "1");
    const std::string begin = SerialBegin("FullProduction");
    std::string status;
    Seen seen;
    RunWindow(seen, [&](CMassProductionDlg& dlg) {
        auto* test = dynamic_cast<CTestPageDlg*>(dlg.PageHost().PageOfKind(kPageTest));
        ASSERT_NE(test, nullptr);
        ASSERT_TRUE(PumpUntil([test] { return !test->FirstPaintPending(); }, 30000));
        status = test->PortList()->GetItemText(0, g_ColumnIndex[2]);
        Press(test, tp::IDC_START);
        EXPECT_TRUE(PumpUntil([test] { return RunEnded(test); }));
    });
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(status, "Ready");
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(g_TotalCount.load(), static_cast<uint32_t>(kDrives));
    const std::string report = DayReport();
    for (int port = 1; port <= kDrives; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1);
        const std::string serial = DriveSerial(port);
        EXPECT_EQ(serial.substr(0, begin.size() - 1), begin.substr(0, begin.size() - 1));
        EXPECT_NE(report.find(serial), std::string::npos) << report;
    }
}

// With nobody at the screen a box closes the window once nothing is going.
// One said while Start readies its run (the window keeps answering then)
// must wait for that run: a window closed under it would stop every port
// it starts.
TEST_F(WindowRunTest, ABoxSaidWhileStartReadiesItsRunClosesTheWindowOnlyAfterTheRun) {
    ui::SetNobodyAtScreen(true);
    bool stoppedByWatchdog = false;
    CMassProductionApp::SetAfterStartHook([&](CMassProductionDlg& dlg) {
        auto* test = dynamic_cast<CTestPageDlg*>(dlg.PageHost().PageOfKind(kPageTest));
        ASSERT_NE(test, nullptr);
        Press(test, tp::IDC_SCAN);
        // Handled while Start checks the ISP image, before its run has begun;
        // the window hears of the box at once.
        ui::post(&dlg, [] {
            ui::AnswerUnattended("A notice nobody can answer", "WARNING", ui::MB_OK);
            QCoreApplication::processEvents();
        });
        Press(test, tp::IDC_START);
        CloseIfItNeverCloses(dlg, stoppedByWatchdog);
    });
    ::testing::internal::CaptureStderr();
    CMassProductionApp app;
    EXPECT_EQ(app.InitInstance(std::string()), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARNING] A notice nobody can answer\n"), std::string::npos) << err;
    EXPECT_FALSE(stoppedByWatchdog) << "never closed by itself";
    for (int port = 1; port <= kDrives; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1);
        EXPECT_EQ(PortStepCodes[port - 1].load(), 255u);
    }
    // The box still makes the run one a person has to look at.
    EXPECT_EQ(app.ExitInstance(), 1u);
}

// The configuration the tool state file names is gone: the window says so
// by its name, and the automatic start runs no other configuration instead.
TEST_F(WindowRunTest, AGoneConfigurationIsNamedAndTheAutomaticStartRunsNoOther) {
    SetWord("INITIAL", "LISTNO", "Retired");
    SetWord("OPTION", "OpenScan", "1");
    SetWord("OPTION", "OpenMP", "1");
    std::map<std::string, std::string> counters;
    for (const char* name : {"FullProduction", "PretestOnly", "CopyCompare", "QCOnly"})
        counters[name] = SerialBegin(name);
    Seen seen;
    RunWindow(seen, [&](CMassProductionDlg& dlg) {
        auto* test = dynamic_cast<CTestPageDlg*>(dlg.PageHost().PageOfKind(kPageTest));
        ASSERT_NE(test, nullptr);
        // The automatic start comes 2 s after start-up.
        EXPECT_TRUE(PumpUntil([test] { return !test->timerActive(tp::kTimerOpenMP); }, 30000));
        EXPECT_TRUE(PumpUntil([test] { return RunEnded(test); }));
    });
    ASSERT_TRUE(seen.ran);
    const std::vector<std::string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.front().find("Retired"), std::string::npos) << boxes.front();
    EXPECT_EQ(boxes.back(), "Please selected one List No. First");
    for (const auto& [name, begin] : counters) EXPECT_EQ(SerialBegin(name.c_str()), begin) << name;
    for (int port = 1; port <= kDrives; ++port) EXPECT_EQ(PortPassFail[port].load(), 0) << port;
    EXPECT_EQ(g_TotalCount.load(), 0u);
}

}  // namespace
