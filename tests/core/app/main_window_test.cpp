// The windowed start on the offscreen platform: the security start-up, the
// title, the exit code, the work folders and the volume-bypass question;
// message boxes answered by script.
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
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/about_dlg.h"
#include "app/mass_production_app.h"
#include "app/mass_production_dlg.h"
#include "app/page_tab_ctrl.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/ignore_volume_dlg.h"
#include "settings/parameter_page_dlg.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/core/app/main_window_fixture.h"
#include "tests/settings/kit_folder.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

using namespace mainwindowtest;

// RunWindow's result is the program's exit code, and `seen` keeps what was noted while the window
// was up. `seen.ran` is asserted before the other fields are read, and it prints the boxes shown,
// so a start-up that was refused explains itself by its own message.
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
    // A NUL in the first character makes the key an empty string; the rest of the buffer is not
    // looked at here.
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
        // The About box is modal, so the call that opens it does not return until it is closed.
        // The zero timer is therefore queued beforehand and fires inside the box's own event loop.
        // If another widget, or none, is modal by then, nothing is counted and `opened` falls
        // short of 2.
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
        // The icon has to bring both a 32 and a 16 pixel image of its own; a single size would
        // fail the check.
        windowIcon = !dlg.windowIcon().isNull() &&
                     dlg.windowIcon().availableSizes().contains(QSize(32, 32)) &&
                     dlg.windowIcon().availableSizes().contains(QSize(16, 16));
        // The tab bar needs a real layout before tabRect(0) gives a usable point, so the window is
        // sized, shown and its pending events handled first.
        dlg.resize(1200, 800);
        dlg.show();
        QCoreApplication::processEvents();
        QTabBar* tabs = dlg.PageHost().tabBar();
        const QPoint onTab = tabs->tabRect(0).center();
        // The event carries the point twice, in the tab bar's coordinates and in the screen's.
        // sendEvent delivers it before returning, so the menu's visibility can be read straight
        // afterwards.
        QContextMenuEvent onTabs(QContextMenuEvent::Mouse, onTab, tabs->mapToGlobal(onTab));
        QApplication::sendEvent(tabs, &onTabs);
        menuShown = dlg.SystemMenu()->isVisible();
        const QList<QAction*> actions = dlg.SystemMenu()->actions();
        // front() and back() must not be called on an empty list, so this check comes before them.
        // The About entry is expected last in the menu, after a separator that comes first.
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_TRUE(actions.front()->isSeparator());
        EXPECT_EQ(actions.back()->text().toStdString(), kAboutMenuText);
        pressOkOnNextAbout();
        actions.back()->trigger();
        // The menu is hidden again so that its visibility after the next right click can only come
        // from that click.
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
    // One opening comes from the menu entry and one from F1. The texts kept are those of the later
    // box, since each opening overwrites them.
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
        // An empty handler replaces the page's scan, so the request is counted without a scan
        // being carried out.
        page->scanHandler = [] {};
        // The counter is read first so that requests made during start-up are left out; only the
        // one caused by the device change counts.
        const int before = page->scanRequests();
        dlg.OnDeviceChange(7, 0);
        scans = page->scanRequests() - before;
        page->control<QAbstractButton>(tp::IDC_QUIT)->click();
        QCoreApplication::processEvents();
        closedByExit = !dlg.isVisible();
        // `closedByExit` is already settled here. Closing the window by hand only lets
        // InitInstance return when the Exit button did not do it, so the test fails instead of
        // hanging.
        if (!closedByExit) dlg.close();
    });
    CMassProductionApp app;
    // InitInstance gives 0 for a window that ran and for a refused start alike, as the folder lock
    // test below shows; the outcome is told by ExitInstance.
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
    // This was noted while the window was open. The null handle below is read after it closed, so
    // the two together show the library bound during the run and freed at its end.
    EXPECT_TRUE(seen.signingBound);
    EXPECT_EQ(g_hSigningDll, nullptr);
}

TEST_F(MainWindowTest, TheWindowWordsOfTheToolStateFileShapeIt) {
    // 34 characters is the longest text the title keeps, so this one must come through whole; the
    // title test at the end of the file cuts one of 60 down to 34.
    SetWord("OPTION", "TITLEBARSTR", std::string(34, 'T').c_str());
    SetWord("OPTION", "ENABLEMAXWINDOWS", "1");
    SetWord("FUNCTION", "BeQCTool", "1");
    Seen seen;
    bool maximised = false;
    EXPECT_EQ(RunWindow(seen,
                        [&](CMassProductionDlg& dlg) {
                            // The window state is a set of flags, so the maximised bit is masked
                            // out rather than compared with the whole value.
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
    // `damage` spoils one thing in the fresh kit. `box` holds just the beginning of the expected
    // message, because what follows it, such as a status value or a path, is not fixed by the
    // test.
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
             // One byte in the middle is XORed with a mask that is not zero, so it is sure to
             // change while the package keeps its length.
             std::string package = Read("Package.pkg");
             package[package.size() / 2] ^= 0x5A;
             dir_.write("Package.pkg", package);
         },
         "Quorix Decrypt Image is not valid(status = 0x", "WARNNING"},
        {"no factory key", [&] { std::filesystem::remove(dir_ / "Quorix/private.pem"); },
         "Cannot Open ", "WARNNING"},
        {"Vavira without the signing library",
         [&] {
             // Both steps are needed: without the option the signing library is not loaded at all,
             // and its absence would go unnoticed.
             SetWord("OPTION", "Vavira", "1");
             std::filesystem::remove(dir_ / "libMSSHA256DLL.so");
         },
         "Load MSSha256 DLL fail,Error Code=126", "WARNNING"},
    };
    // The copy stands beside the kit folder, not in it, so emptying the kit folder for each case
    // leaves the copy whole.
    const std::string pristine = dir_.path() + ".pristine";
    std::filesystem::copy(dir_.path(), pristine, std::filesystem::copy_options::recursive);
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the kit.
        std::filesystem::remove_all(dir_.path());
        std::filesystem::copy(pristine, dir_.path(), std::filesystem::copy_options::recursive);
        // A new prompter for each case makes shown() hold this case's boxes alone, which the check
        // for exactly one box depends on.
        ui::ScriptedPrompter prompter;
        c.damage();
        Seen seen;
        EXPECT_EQ(RunWindow(seen), 1u) << c.what;
        EXPECT_FALSE(seen.ran) << c.what;
        const auto shown = prompter.shown();
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].text.rfind(c.box, 0), 0u) << c.what << ": " << shown[0].text;
        EXPECT_EQ(shown[0].caption, c.caption) << c.what;
        // A start that fails part of the way must also give back what it had loaded, for instance
        // the library that loads but lacks an export.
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
        // With the automatic mode on, port N sets bit N-1 of the exit code when it failed. Port 1
        // (0x42) gives 1, port 2 (255, passed) gives nothing, port 3 (240) gives 4, together 5.
        // Ports left at 0 add nothing either.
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
    // The mode is still automatic, but no hook writes results this time. The exit code is then
    // this fixed value, not a port mask and not the 0 of a good run.
    EXPECT_EQ(RunWindow(seen), 0x12345678u);
}

// It lives outside the tests so that the runner lambdas can count without capturing anything. Both
// tests that use it set it to 0 before they start the window.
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
    // The question depends on whether the map yields a volume, not on whether the file exists: "d"
    // leaves a map in place and still brings the question, while "D,E," answers it beforehand.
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
        // The map from the case before must go, or a "no map" case would find it. MapPath turns
        // the Windows-style path into the real one that std::filesystem needs.
        std::filesystem::remove(platform::fs::MapPath(map));
        if (c.vol) {
            ASSERT_EQ(platform::WritePrivateProfileString("MAP", "VOL", c.vol, map.c_str()), 1);
        }
        // The table is global and outlives each window. Without this the D and E flags set by the
        // third case would still be there in the fourth, which expects none.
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
        // Folders left by the kit or by the case before would satisfy the checks below, so both
        // trees are removed before the window starts.
        std::filesystem::remove_all(dir_ / "Log file");
        std::filesystem::remove_all(dir_ / "File For Linux Tool");
        SetWord("OPTION", "RerevuvLog", c.rerevuvLog);
        SetWord("OPTION", "Vavira", c.vavira);
        Seen seen;
        RunWindow(seen);
        ASSERT_TRUE(seen.ran) << ::testing::PrintToString(Boxes());
        // These two folders are expected whatever the options say; the two after them are expected
        // just in the case that turns the options on.
        EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Log file/7093"));
        EXPECT_TRUE(std::filesystem::is_directory(dir_ / "RDT File"));
        EXPECT_EQ(std::filesystem::exists(dir_ / "Log file/Log file"), c.customerFolder);
        EXPECT_EQ(std::filesystem::exists(dir_ / "File For Linux Tool/RSABin"), c.signedFolder);
    }
}

TEST_F(MainWindowTest, ASecondProgramOnTheFolderIsRefusedOnEitherRoad) {
    // This lock plays the program that is already running. It takes the same lock file path as the
    // program does, the kit folder plus kProgramLockFile.
    platform::FolderLock first;
    ASSERT_EQ(first.Lock(dir_.path() + kProgramLockFile), platform::FolderLock::Result::kLocked);
    const std::string refused =
        "Another Mastrel is already running on the program folder " + dir_.path() + ".\r\n";

    Seen seen;
    EXPECT_EQ(RunWindow(seen), 1u);
    EXPECT_FALSE(seen.ran);
    CMassProductionApp build;
    // The second road is a start with a command line, an output name and a configuration. It is
    // refused the same way: InitInstance returns 0 and the refusal shows in the exit code 1.
    EXPECT_EQ(build.InitInstance("out FullProduction.ini"), 0);
    EXPECT_EQ(build.ExitInstance(), 1u);
    // Neither folder may appear, so the lock has to be tried before the build writes anything.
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
    // `seen` is used again. Its `ran` was still false after the refused start, so true below can
    // only come from this one.
    EXPECT_EQ(RunWindow(seen), 0u);
    EXPECT_TRUE(seen.ran);
}

TEST_F(MainWindowTest, AFolderWhereTheLockCannotBeMadeIsRefused) {
    // A directory under the lock file's name makes it impossible to create the file. This has to
    // be told apart from a lock held by another program, which gets a different message.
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
        // The hook pretends a run is going by setting the flag itself; no port is started.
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
        // Here the page's `starting` flag is the sign of work, and the hook does not touch
        // g_MPRunning. The window must therefore look at both before it closes, or it would go in
        // the gap between pressing Start and the ports running.
        page->RunState().starting = true;
        ui::AnswerUnattended("Can't write the next serial number", "ERROR", ui::MB_OK);
        // `page` is a local of the hook and is gone when this runs, so it is captured by value;
        // the flags belong to the test and outlive the window.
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
    // The runner only counts. A count above 0 would mean that the dialog was really run with
    // nobody there to answer it.
    SetIgnoreVolumeDialogRunner([] { ++g_volumeDialogRuns; });
    g_volumeDialogRuns = 0;
    SetWord("OPTION", "SETTINGBYPASSVOLUMES", "1");  // and no map: the dialog's case
    // Looks after the window's reaction to the question; closes a window
    // that would otherwise wait.
    bool leftOpen = false;
    CMassProductionApp::SetAfterStartHook([&](CMassProductionDlg& dlg) {
        // The inner post is queued only when the outer one runs, so it comes after whatever the
        // window queued in the meantime. `leftOpen` starts false and turns true only if the window
        // is still visible at that later point.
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
    // The offscreen and minimal platforms are enough by themselves. On a platform with a screen
    // both options are needed: OpenMP starts the run without a person and FinishClose closes the
    // window after it, and either one alone still counts as attended.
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
    // The text is read letter by letter: "Dx,,e,F" gives D and F, the lower case x and e being
    // passed over and the empty item doing no harm. Blanks and tabs may stand between letters as
    // well. "C Z\tQ," reads back as CQZ because the letters are collected in the table's order.
    // The result is 1 when at least one volume was named, otherwise 0.
    const Case cases[] = {
        {"D,E,", 1, "DE"}, {"d", 0, ""}, {"C Z\tQ,", 1, "CQZ"}, {"Dx,,e,F", 1, "DF"}, {"", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(platform::WritePrivateProfileString("MAP", "VOL", c.vol, map.c_str()), 1);
        // The flags are not cleared between the cases here. After "D,E," the case "d" expects none
        // set, so the load itself has to reset the table before it marks anything.
        EXPECT_EQ(LoadBypassVolumeMap(), c.result) << c.vol;
        std::string skipped;
        for (const VolumeBypassEntry& e : VolumeBypassTable) {
            if (e.skip) skipped += e.letter;
        }
        EXPECT_EQ(skipped, c.skipped) << c.vol;
    }
    std::filesystem::remove(platform::fs::MapPath(map));
    // A missing map file gives 0, the same as a map that names no volume.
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
    // The parts are the caption, the library version, the title text, the Clear SMART mode and the
    // QC mode. The caption is split at its dashes: the first piece opens the production title, and
    // the code is taken from offset 14 of the second. In " 0123456789ABCDEF" that leaves "DEF"; "
    // VX7092" is too short and gives an empty code. The QC title drops the product and version,
    // and the Clear SMART title drops the title text too.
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
        // The code starts out as junk so that the cases expecting an empty one prove it was
        // cleared and not merely left alone.
        std::string code = "junk";
        EXPECT_EQ(BuildMainTitle(c.parts, code), c.title) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
    // A caption of more than 2000 characters must not carry over into the title at full length;
    // the result has to stay within 511 characters.
    MainTitleParts huge{std::string(2000, 'x') + "- VX7092 B0KB  Q3806B-", "", "", false, false};
    std::string code;
    EXPECT_LE(BuildMainTitle(huge, code).size(), 511u);
}

}  // namespace
