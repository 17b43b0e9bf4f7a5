// The windowed start on the offscreen platform: the security start-up, the
// pages the tool state file selects, the title, the exit code and the
// volume-bypass question; message boxes answered by script.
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
#include <map>
#include <string>
#include <vector>

#include "app/about_dlg.h"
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
#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "settings/ignore_volume_dlg.h"
#include "settings/parameter_page_dlg.h"
#include "sim/drive/rig.h"
#include "sim/kit/run_kit.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "tests/core/app/test_page_support.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

// Closes a window that never closes by itself, so that the test ends and
// says so, a minute on.
void CloseIfItNeverCloses(CMassProductionDlg& dlg, bool& stoppedByWatchdog) {
    QTimer::singleShot(60000, &dlg, [&dlg, &stoppedByWatchdog] {
        stoppedByWatchdog = true;
        dlg.close();
    });
}

using settingstest::KitFolderTest;

const std::string kProduct = "VRX Mass Production Tool" + std::string(37, ' ');

// What the window showed once its message loop ran.
struct Seen {
    bool ran = false;
    std::string title;
    std::vector<std::string> tabs;
    bool quorixBound = false;
    bool signingBound = false;
    bool parameterPageIsReal = false;
    bool testPageIsReal = false;
    bool askedVolumes = false;
};

class MainWindowTest : public KitFolderTest {
  protected:
    void SetUp() override { KitFolderTest::SetUp(); }
    void TearDown() override {
        CMassProductionApp::SetAfterStartHook({});
        SetIgnoreVolumeDialogRunner(RunIgnoreVolumeDialogOnWindow);
        ui::SetNobodyAtScreen(false);
        KitFolderTest::TearDown();
    }

    void SetWord(const char* section, const char* key, const char* value) {
        ASSERT_EQ(platform::WritePrivateProfileString(section, key, value,
                                                      (dir_ / "VUV_IR/Setting.set").c_str()),
                  1);
    }

    // Runs the windowed road; the hook looks at the window, runs extra, and
    // closes it. Returns ExitInstance's code.
    uint32_t RunWindow(Seen& seen, std::function<void(CMassProductionDlg&)> extra = {}) {
        CMassProductionApp::SetAfterStartHook([&seen, extra](CMassProductionDlg& dlg) {
            seen.ran = true;
            seen.title = dlg.windowTitle().toStdString();
            CPageTabCtrl& host = dlg.PageHost();
            for (int i = 0; i < host.count(); ++i)
                seen.tabs.push_back(host.tabText(i).toStdString());
            seen.quorixBound = g_hQuorixDll != nullptr && _Quorix_RSA_ISP != nullptr;
            seen.signingBound = g_hSigningDll != nullptr;
            seen.testPageIsReal =
                g_pTestPage != nullptr &&
                host.PageOfKind(kPageTest) == static_cast<ui::Dialog*>(g_pTestPage);
            seen.parameterPageIsReal =
                dynamic_cast<CParameterPageDlg*>(host.PageOfKind(kPageParameter)) != nullptr;
            seen.askedVolumes = dlg.StartupCheckAsked();
            if (extra) extra(dlg);
            dlg.close();
        });
        CMassProductionApp app;
        EXPECT_EQ(app.InitInstance(std::string()), 0);
        return app.ExitInstance();
    }

    void UseQuorix(const char* library) {
        std::filesystem::copy_file(library, dir_ / "Quorix/libQuorix.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(MainWindowTest, TheKitStartsWithItsPagesAndTitle) {
    Seen seen;
    EXPECT_EQ(RunWindow(seen), 0u);
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(seen.tabs,
              (std::vector<std::string>{"Test", "Parameter", "ID Table", "Self Test Result",
                                        "LTS Info", "8P RDT Result"}));
    EXPECT_EQ(seen.title,
              kProduct + "<Quorix V2.0.4.0>  - VX7093 IM 3D B27 Q3806B -     Line 3** RSA **");
    EXPECT_STREQ(g_VersionCode, "Q3806B");
    EXPECT_TRUE(seen.quorixBound);
    EXPECT_TRUE(seen.parameterPageIsReal);
    EXPECT_TRUE(seen.testPageIsReal);
    // Without Vavira the signing library is never loaded.
    EXPECT_FALSE(seen.signingBound);
    // Closed: the library is freed and the key forgotten.
    EXPECT_EQ(g_hQuorixDll, nullptr);
    EXPECT_EQ(_Quorix_RSA_ISP, nullptr);
    EXPECT_EQ(g_PrivateKeyPem[0], '\0');
}

// The window wears the program's icon, and its About box, with the icon,
// its text and OK, opens from the window's menu (a right click on the row
// of the page tabs) and from F1 pressed anywhere in the window; a right
// click inside a page is the page's own.
TEST_F(MainWindowTest, TheAboutBoxOpensFromTheWindowsMenuAndFromF1) {
    struct AboutSeen {
        int opened = 0;
        std::string caption, text;
        bool iconShown = false;
    } about;
    // Looks at the About box as it comes up and presses its OK.
    auto pressOkOnNextAbout = [&about] {
        QTimer::singleShot(0, qApp, [&about] {
            auto* box = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            ++about.opened;
            about.caption = box->windowTitle().toStdString();
            about.text = box->control<QLabel>(CAboutDlg::IDC_ABOUT_TEXT)->text().toStdString();
            const QLabel* icon = box->control<QLabel>(CAboutDlg::IDC_ABOUT_ICON);
            about.iconShown = !icon->pixmap().isNull();
            box->control<QAbstractButton>(ui::IDOK)->click();
        });
    };
    bool menuShown = false, pageMenuShown = false, windowIcon = false;
    Seen seen;
    RunWindow(seen, [&](CMassProductionDlg& dlg) {
        windowIcon = !dlg.windowIcon().isNull() &&
                     dlg.windowIcon().availableSizes().contains(QSize(32, 32)) &&
                     dlg.windowIcon().availableSizes().contains(QSize(16, 16));
        dlg.resize(1200, 800);
        dlg.show();
        QCoreApplication::processEvents();
        QTabBar* tabs = dlg.PageHost().tabBar();
        const QPoint onTab = tabs->tabRect(0).center();
        QContextMenuEvent onTabs(QContextMenuEvent::Mouse, onTab, tabs->mapToGlobal(onTab));
        QApplication::sendEvent(tabs, &onTabs);
        menuShown = dlg.SystemMenu()->isVisible();
        const QList<QAction*> actions = dlg.SystemMenu()->actions();
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_TRUE(actions.front()->isSeparator());
        EXPECT_EQ(actions.back()->text().toStdString(), kAboutMenuText);
        pressOkOnNextAbout();
        actions.back()->trigger();
        dlg.SystemMenu()->hide();

        // Inside a page a right click is the page's.
        QWidget* page = dlg.PageHost().currentWidget();
        const QPoint inPage = page->rect().center();
        QContextMenuEvent onPage(QContextMenuEvent::Mouse, inPage, page->mapToGlobal(inPage));
        QApplication::sendEvent(page, &onPage);
        pageMenuShown = dlg.SystemMenu()->isVisible();

        // F1 on a control of a page.
        QWidget* control = g_pTestPage->control(tp::IDC_SCAN);
        pressOkOnNextAbout();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(control, &f1);
    });
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(windowIcon);
    EXPECT_TRUE(menuShown);
    EXPECT_FALSE(pageMenuShown);
    EXPECT_EQ(about.opened, 2);
    EXPECT_EQ(about.text, "vx610Xtest 2.0   2007/10/05");
    EXPECT_EQ(about.caption, "About vx610testB");
    EXPECT_TRUE(about.iconShown);
}

// The window hands a device change to the Test page, which scans with
// AutoScan; the page's Exit button closes the window and ends the program.
TEST_F(MainWindowTest, ADeviceChangeReachesTheTestPagesScanAndItsExitEndsTheProgram) {
    SetWord("OPTION", "AutoScan", "1");
    int scans = -1;
    bool closedByExit = false;
    CMassProductionApp::SetAfterStartHook([&](CMassProductionDlg& dlg) {
        ASSERT_NE(g_pTestPage, nullptr);
        CTestPageDlg* page = g_pTestPage;
        page->scanHandler = [] {};
        const int before = page->scanRequests();
        dlg.OnDeviceChange(7, 0);
        scans = page->scanRequests() - before;
        page->control<QAbstractButton>(tp::IDC_QUIT)->click();
        QCoreApplication::processEvents();
        closedByExit = !dlg.isVisible();
        if (!closedByExit) dlg.close();
    });
    CMassProductionApp app;
    EXPECT_EQ(app.InitInstance(std::string()), 0);
    EXPECT_EQ(app.ExitInstance(), 0u);
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(closedByExit);
}

TEST_F(MainWindowTest, WithVaviraTheSigningLibraryIsBoundAndFreed) {
    SetWord("OPTION", "Vavira", "1");
    Seen seen;
    EXPECT_EQ(RunWindow(seen), 0u);
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(seen.signingBound);
    EXPECT_EQ(g_hSigningDll, nullptr);
}

TEST_F(MainWindowTest, TheWindowWordsOfTheToolStateFileShapeIt) {
    SetWord("OPTION", "TITLEBARSTR", std::string(50, 'T').c_str());
    SetWord("OPTION", "ENABLEMAXWINDOWS", "1");
    SetWord("FUNCTION", "BeQCTool", "1");
    Seen seen;
    bool maximised = false;
    EXPECT_EQ(RunWindow(seen,
                        [&](CMassProductionDlg& dlg) {
                            maximised = (dlg.windowState() & Qt::WindowMaximized) != 0;
                        }),
              0u);
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(maximised);
    EXPECT_EQ(seen.tabs, (std::vector<std::string>{"QC", "QC Setting"}));
    EXPECT_EQ(seen.title, "                   - VX7092 B27 QC Tool Q3806B -     " +
                              std::string(34, 'T') + "** RSA **");
}

TEST_F(MainWindowTest, StartUpFailuresShowTheirMessageAndEndWithNonZero) {
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string box;  // the start of the one box shown
        std::string caption;
    };
    const Case cases[] = {
        {"no library", [&] { std::filesystem::remove(dir_ / "Quorix/libQuorix.so"); },
         "Load Quorix DLL fail,Error Code=126", "WARNNING"},
        {"an export missing", [&] { UseQuorix(FAKE_QUORIX_NO_UNLOCK); },
         "Load Quorix DLL API fail,Error Code=6", "WARNNING"},
        {"a tampered package",
         [&] {
             std::string package = Read("Package.pkg");
             package[package.size() / 2] ^= 0x5A;
             dir_.write("Package.pkg", package);
         },
         "Quorix Decrypt Image is not valid(status = 0x", "WARNNING"},
        {"no factory key", [&] { std::filesystem::remove(dir_ / "Quorix/private.pem"); },
         "Cannot Open ", "WARNNING"},
        {"Vavira without the signing library",
         [&] {
             SetWord("OPTION", "Vavira", "1");
             std::filesystem::remove(dir_ / "libMSSHA256DLL.so");
         },
         "Load MSSha256 DLL fail,Error Code=126", "WARNNING"},
    };
    const std::string pristine = dir_.path() + ".pristine";
    std::filesystem::copy(dir_.path(), pristine, std::filesystem::copy_options::recursive);
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the kit.
        std::filesystem::remove_all(dir_.path());
        std::filesystem::copy(pristine, dir_.path(), std::filesystem::copy_options::recursive);
        ui::ScriptedPrompter prompter;
        c.damage();
        Seen seen;
        EXPECT_EQ(RunWindow(seen), 1u) << c.what;
        EXPECT_FALSE(seen.ran) << c.what;
        const auto shown = prompter.shown();
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].text.rfind(c.box, 0), 0u) << c.what << ": " << shown[0].text;
        EXPECT_EQ(shown[0].caption, c.caption) << c.what;
        EXPECT_EQ(g_hQuorixDll, nullptr) << c.what;
        EXPECT_EQ(g_hSigningDll, nullptr) << c.what;
    }
    std::filesystem::remove_all(pristine);
}

TEST_F(MainWindowTest, AVersionQueryThatFailsOnlyLeavesTheVersionOut) {
    UseQuorix(FAKE_QUORIX_VERSION_FAILS);
    Seen seen;
    EXPECT_EQ(RunWindow(seen), 0u);
    ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(seen.title, kProduct + "  - VX7093 IM 3D B27 Q3806B -     Line 3** RSA **");
}

TEST_F(MainWindowTest, TheExitCodeIsTheFailedPortMaskOnlyInTheAutomaticMode) {
    // The Test page clears the step codes when it starts; the hook stands in
    // for a run that ends with ports 1 and 3 failed and port 2 passed.
    const auto run = [](CMassProductionDlg&) {
        for (auto& step : PortStepCodes) step = 0;
        PortStepCodes[0] = 0x42;
        PortStepCodes[1] = 255;
        PortStepCodes[2] = 240;
    };
    Seen seen;
    EXPECT_EQ(RunWindow(seen, run), 0u);
    // The Test page reads [OPTION] OpenMP while the pages are made.
    SetWord("OPTION", "OpenMP", "1");
    EXPECT_EQ(RunWindow(seen, run), 5u);
    EXPECT_EQ(RunWindow(seen), 0x12345678u);
}

int g_volumeDialogRuns = 0;

TEST_F(MainWindowTest, TheVolumeQuestionComesOnlyWhenNoVolumeIsIgnored) {
    const std::string map = "C:\\VRX_Port_Info\\BypassVol.map";
    ASSERT_EQ(platform::fs::CreateDirectories("C:\\VRX_Port_Info"), 1);
    SetIgnoreVolumeDialogRunner([] { ++g_volumeDialogRuns; });
    struct Case {
        int setting;
        const char* vol;  // nullptr: no map file
        bool asked;
        std::string skipped;  // letters the scan leaves alone
    };
    const Case cases[] = {
        {1, nullptr, true, ""},
        {1, "d", true, ""},  // lower case names nothing
        {1, "D,E,", false, "DE"},
        {0, nullptr, false, ""},
        // Without the option a map left behind hides nothing from the scan.
        {0, "D,E,", false, ""},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.setting) + " " + (c.vol ? c.vol : "no map");
        std::filesystem::remove(platform::fs::MapPath(map));
        if (c.vol) {
            ASSERT_EQ(platform::WritePrivateProfileString("MAP", "VOL", c.vol, map.c_str()), 1);
        }
        for (VolumeBypassEntry& e : VolumeBypassTable) e.skip = 0;
        g_volumeDialogRuns = 0;
        SetWord("OPTION", "SETTINGBYPASSVOLUMES", c.setting ? "1" : "0");
        Seen seen;
        RunWindow(seen);
        ASSERT_TRUE(seen.ran);
        EXPECT_EQ(seen.askedVolumes, c.asked) << what;
        EXPECT_EQ(g_volumeDialogRuns, c.asked ? 1 : 0) << what;
        std::string skipped;
        for (const VolumeBypassEntry& e : VolumeBypassTable) {
            if (e.skip) skipped += e.letter;
        }
        EXPECT_EQ(skipped, c.skipped) << what;
    }
}

// --- Work folders, one program per folder, nobody at the screen ---------------

TEST_F(MainWindowTest, TheWorkFoldersFollowTheirOptions) {
    struct Case {
        const char* rerevuvLog;
        const char* vavira;
        bool customerFolder;
        bool signedFolder;
    };
    const Case cases[] = {{"0", "0", false, false}, {"1", "1", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("RerevuvLog ") + c.rerevuvLog + " Vavira " + c.vavira);
        std::filesystem::remove_all(dir_ / "Log file");
        std::filesystem::remove_all(dir_ / "File For Linux Tool");
        SetWord("OPTION", "RerevuvLog", c.rerevuvLog);
        SetWord("OPTION", "Vavira", c.vavira);
        Seen seen;
        RunWindow(seen);
        ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Log file/7093"));
        EXPECT_TRUE(std::filesystem::is_directory(dir_ / "RDT File"));
        EXPECT_EQ(std::filesystem::exists(dir_ / "Log file/Log file"), c.customerFolder);
        EXPECT_EQ(std::filesystem::exists(dir_ / "File For Linux Tool/RSABin"), c.signedFolder);
    }
}

TEST_F(MainWindowTest, ASecondProgramOnTheFolderIsRefusedOnEitherRoad) {
    platform::FolderLock first;
    ASSERT_EQ(first.Lock(dir_.path() + kProgramLockFile), platform::FolderLock::Result::kLocked);
    const std::string refused =
        "Another Mastrel is already running on the program folder " + dir_.path() + ".\r\n";

    Seen seen;
    EXPECT_EQ(RunWindow(seen), 1u);
    EXPECT_FALSE(seen.ran);
    CMassProductionApp build;
    EXPECT_EQ(build.InitInstance("out FullProduction.ini"), 0);
    EXPECT_EQ(build.ExitInstance(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));

    const auto shown = prompter_.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text.rfind(refused, 0), 0u) << box.text;
        EXPECT_EQ(box.caption, "ERROR");
    }

    // Gone (as a crash would end it): the next program starts.
    first.Unlock();
    EXPECT_EQ(RunWindow(seen), 0u);
    EXPECT_TRUE(seen.ran);
}

TEST_F(MainWindowTest, AFolderWhereTheLockCannotBeMadeIsRefused) {
    std::filesystem::create_directory(dir_ / "Mastrel.lock");
    Seen seen;
    EXPECT_EQ(RunWindow(seen), 1u);
    EXPECT_FALSE(seen.ran);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("Can't create the lock file " + dir_.path() + "\\Mastrel.lock", 0),
              0u)
        << Boxes()[0];
}

TEST_F(MainWindowTest, WithNobodyAtTheScreenABoxEndsTheProgramOnceTheRunHasEnded) {
    ui::SetNobodyAtScreen(true);
    bool openWhileRunning = false;
    bool stoppedByWatchdog = false;
    CMassProductionApp::SetAfterStartHook([&](CMassProductionDlg& dlg) {
        g_MPRunning = 1;
        // What the window's prompter does with a box nobody can answer.
        ui::AnswerUnattended("Can't write the next serial number", "ERROR", ui::MB_OK);
        // Runs after the window heard of the box and looked at the run.
        ui::post(&dlg, [&] {
            openWhileRunning = dlg.isVisible();
            g_MPRunning = 0;
        });
        CloseIfItNeverCloses(dlg, stoppedByWatchdog);
    });
    ::testing::internal::CaptureStderr();
    CMassProductionApp app;
    EXPECT_EQ(app.InitInstance(std::string()), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(openWhileRunning) << "closed while its run was going";
    EXPECT_FALSE(stoppedByWatchdog) << "never closed by itself";
    EXPECT_NE(err.find("[ERROR] Can't write the next serial number\n"), std::string::npos) << err;
    // Not a good run, although no port failed.
    EXPECT_EQ(app.ExitInstance(), 1u);
}

// Start readies its run (build, images) while the window answers events:
// a box said meanwhile must not close the window under a Start that is about
// to start the ports, which would then be cut off with the window.
TEST_F(MainWindowTest, WithNobodyAtTheScreenABoxWaitsForAStartThatIsReadyingItsRun) {
    ui::SetNobodyAtScreen(true);
    bool openWhileStarting = false;
    bool stoppedByWatchdog = false;
    CMassProductionApp::SetAfterStartHook([&](CMassProductionDlg& dlg) {
        ASSERT_NE(g_pTestPage, nullptr);
        CTestPageDlg* page = g_pTestPage;
        page->RunState().starting = true;
        ui::AnswerUnattended("Can't write the next serial number", "ERROR", ui::MB_OK);
        ui::post(&dlg, [&, page] {
            openWhileStarting = dlg.isVisible();
            page->RunState().starting = false;
        });
        CloseIfItNeverCloses(dlg, stoppedByWatchdog);
    });
    ::testing::internal::CaptureStderr();
    CMassProductionApp app;
    EXPECT_EQ(app.InitInstance(std::string()), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(openWhileStarting) << "closed while Start readied its run";
    EXPECT_FALSE(stoppedByWatchdog) << "never closed by itself";
    EXPECT_EQ(app.ExitInstance(), 1u);
}

TEST_F(MainWindowTest, WithNobodyAtTheScreenTheVolumeDialogIsSaidInsteadOfShown) {
    ui::SetNobodyAtScreen(true);
    SetIgnoreVolumeDialogRunner([] { ++g_volumeDialogRuns; });
    g_volumeDialogRuns = 0;
    SetWord("OPTION", "SETTINGBYPASSVOLUMES", "1");  // and no map: the dialog's case
    // Looks after the window's reaction to the question; closes a window
    // that would otherwise wait.
    bool leftOpen = false;
    CMassProductionApp::SetAfterStartHook([&](CMassProductionDlg& dlg) {
        ui::post(&dlg, [&] {
            ui::post(&dlg, [&] {
                leftOpen = dlg.isVisible();
                dlg.close();
            });
        });
    });
    ::testing::internal::CaptureStderr();
    CMassProductionApp app;
    app.InitInstance(std::string());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_volumeDialogRuns, 0);
    EXPECT_NE(err.find("[Ignore Volume Settings] (a dialog nobody can answer: cancelled)\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(app.ExitInstance(), 1u);
}

TEST(NobodyAtTheScreenTest, OffScreenOrAnAutomaticRunThatClosesItself) {
    testsupport::TempDir dir;
    struct Case {
        const char* platformName;
        const char* options;
        bool nobody;
    };
    const Case cases[] = {
        {"xcb", "", false},
        {"wayland", "OpenMP=1\r\n", false},
        {"xcb", "FinishClose=1\r\n", false},
        {"xcb", "OpenMP=1\r\nFinishClose=1\r\n", true},
        {"offscreen", "", true},
        {"minimal", "", true},
    };
    for (const Case& c : cases) {
        const std::string setting =
            dir.write("Setting.set", std::string("[OPTION]\r\n") + c.options);
        EXPECT_EQ(NobodyAnswersBoxes(c.platformName, setting.c_str()), c.nobody)
            << c.platformName << " " << c.options;
    }
}

// --- Pieces ------------------------------------------------------------------

TEST_F(MainWindowTest, TheBypassMapNamesUpperCaseVolumesOnly) {
    const std::string map = "C:\\VRX_Port_Info\\BypassVol.map";
    ASSERT_EQ(platform::fs::CreateDirectories("C:\\VRX_Port_Info"), 1);
    struct Case {
        const char* vol;
        int result;
        std::string skipped;  // letters whose flag is set
    };
    const Case cases[] = {
        {"D,E,", 1, "DE"}, {"d", 0, ""}, {"C Z\tQ,", 1, "CQZ"}, {"Dx,,e,F", 1, "DF"}, {"", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(platform::WritePrivateProfileString("MAP", "VOL", c.vol, map.c_str()), 1);
        EXPECT_EQ(LoadBypassVolumeMap(), c.result) << c.vol;
        std::string skipped;
        for (const VolumeBypassEntry& e : VolumeBypassTable) {
            if (e.skip) skipped += e.letter;
        }
        EXPECT_EQ(skipped, c.skipped) << c.vol;
    }
    std::filesystem::remove(platform::fs::MapPath(map));
    EXPECT_EQ(LoadBypassVolumeMap(), 0);
}

TEST(MainTitleTest, TheTitleFollowsTheModeAndKeepsWithinItsTexts) {
    struct Case {
        const char* what;
        MainTitleParts parts;
        std::string title;
        std::string code;
    };
    const std::string longText(60, 'L');
    const Case cases[] = {
        {"production",
         {kMainCaption, "V1.2.3.4", "Line 7", false, false},
         kProduct + "<Quorix V1.2.3.4>  - VX7093 IM 3D B27 Q3806B -     Line 7** RSA **",
         "Q3806B"},
        {"no version",
         {kMainCaption, "", "", false, false},
         kProduct + "  - VX7093 IM 3D B27 Q3806B -     ** RSA **",
         "Q3806B"},
        {"QC mode",
         {kMainCaption, "V1.2.3.4", "Line 7", false, true},
         "                   - VX7092 B27 QC Tool Q3806B -     Line 7** RSA **",
         "Q3806B"},
        {"Clear SMART wins over QC",
         {kMainCaption, "V1.2.3.4", "Line 7", true, true},
         "VX7093  B27       Clear S.M.A.R.T. Tool Version 1.7(Q3806B)** RSA **",
         "Q3806B"},
        {"title text cut at 34",
         {kMainCaption, "", longText, false, false},
         kProduct + "  - VX7093 IM 3D B27 Q3806B -     " + std::string(34, 'L') + "** RSA **",
         "Q3806B"},
        {"no dash",
         {"Plain caption", "", "", false, false},
         "Plain caption  - VX7093 IM 3D B27  -     ** RSA **",
         ""},
        {"short second piece",
         {"Tool- VX7092-", "", "", false, false},
         "Tool  - VX7093 IM 3D B27  -     ** RSA **",
         ""},
        {"code cut at the caption's end",
         {"Tool- 0123456789ABCDEF", "", "", false, false},
         "Tool  - VX7093 IM 3D B27 DEF -     ** RSA **",
         "DEF"},
    };
    for (const Case& c : cases) {
        std::string code = "junk";
        EXPECT_EQ(BuildMainTitle(c.parts, code), c.title) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
    MainTitleParts huge{std::string(2000, 'x') + "- VX7092 B0KB  Q3806B-", "", "", false, false};
    std::string code;
    EXPECT_LE(BuildMainTitle(huge, code).size(), 511u);
}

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
        return platform::ini::IniFile::Load(dir_ / "VUV_IR/Setting.set")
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
        std::string error;
        rig_ = sim::Rig::FromText(text, &error);
        ASSERT_TRUE(rig_) << error;
        platform::storage::SetBackend(rig_->MakeBackend());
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
        return platform::ini::IniFile::Load(dir_ / (std::string("Config/") + config + ".ini"))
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
