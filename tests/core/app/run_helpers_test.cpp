// The Test page's own helpers around a run, pressed as an operator presses
// them: Start in auto-test mode, Standby (AutoRun), Force ROM Code and
// Debug, judged by what the drives, the rows and the counters got.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "app/auto_detect.h"
#include "app/autorun.h"
#include "app/test_page_controls.h"
#include "controls/hex_edit.h"
#include "devio/port_claim.h"
#include "settings/password_dlg.h"
#include "state/step_codes.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/held_command.h"
#include "tests/support/held_step.h"
#include "tests/support/raw_reads.h"
#include "tools/view_cid_dlg.h"

namespace runtest {
namespace {

class RunHelpersTest : public OperatorTest {
  protected:
    void TearDown() override {
        if (page_) {
            SetAutoRunToggle(0);
            page_->RunState().autoRun.Abort();
            if (page_->RunState().autoTestMode) StopAutoTestMode(*page_);
        }
        OperatorTest::TearDown();
    }
    // The page up, with quick starts, polls and AutoRun rounds.
    void OpenPage() {
        ASSERT_NO_FATAL_FAILURE(OperatorTest::OpenPage());
        TestPageRunState& state = page_->RunState();
        state.autoRun.afterStartMs = 1;
        state.autoRun.pollMs = 5;
        state.autoRun.betweenRoundsMs = 1;
    }
    std::string Caption(int id) const {
        return page_->control<QAbstractButton>(id)->text().toStdString();
    }
    // Pumps events until done() holds; false after the ceiling.
    template <class Done>
    bool PumpUntil(Done done, int ceilingMs = 120000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (done()) {
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }
    // Auto-test mode's launcher ticks, as its timer gives them, until done()
    // holds with no scan and no port start under way.
    template <class Done>
    bool TickUntil(Done done, int ceilingMs = 120000) {
        TestPageRunState& state = page_->RunState();
        return PumpUntil(
            [&] {
                if (state.detectRunning.load() != 0 || state.launching.load()) return false;
                if (done()) return true;
                RunOnTimer(*page_, tp::kTimerAutoTest);
                return false;
            },
            ceilingMs);
    }
    bool PortsIdle() const {
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (g_PortLaunch[port].state.load() == 1) return false;
        }
        return page_->RunState().runningMask.load() == 0;
    }
    bool AutoRunEnded() { return !page_->RunState().autoRun.running.load(); }

    // The page and its rig gone, for the next case of a table.
    void NextCase() {
        if (page_ && page_->RunState().autoTestMode) StopAutoTestMode(*page_);
        page_.reset();
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        drives_.clear();
        ResetRunGlobals();
        g_BarcodeMode = 0;
        g_BarcodePendingScan = 0;
    }
    // Waits, handling no event (so no tick of the launcher's timer starts
    // another), until the auto test's own scan has ended.
    bool DetectScanEnded() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (page_->RunState().detectRunning.load() != 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Auto-test mode begun with drives on ports 1 and 2, port 1's engine
    // held at its pretest (port 2's runs to its end), no scan under way.
    void AutoTestWithPort1Held(testsupport::HeldStep& held) {
        SetOption("OPTION", "ENABLEAUTOTEST", "1");
        SetOption("OPTION", "SupportHotKey", "1");
        SetOption("OPTION", "AutoScan", "1");
        SetConfig("SERIALBEGIN", "VX2612000100");
        AddDrive(1);
        AddDrive(2);
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        Press(tp::IDC_START);
        ASSERT_TRUE(page_->RunState().autoTestMode) << ::testing::PrintToString(Boxes());
        // The test gives the launcher's ticks itself.
        page_->killTimer(tp::kTimerAutoTest);
        ASSERT_TRUE(TickUntil([&] {
            return held.Reached() && g_TotalCount.load() == 1 && g_PortLaunch[2].state.load() == 2;
        }));
        ASSERT_TRUE(Passed(2)) << RowStatus(2);
        ASSERT_TRUE(DetectScanEnded());
        ASSERT_EQ(g_PortLaunch[1].state.load(), 1);
    }
    // Lets port 1's engine go on and waits until every port has ended.
    void EndPort1(testsupport::HeldStep& held) {
        int ticks = 0;
        ASSERT_TRUE(TickUntil([&] { return ++ticks > 3; }));
        held.Release();
        ASSERT_TRUE(TickUntil([&] { return PortsIdle() && g_PortLaunch[1].state.load() == 2; }))
            << RowStatus(1);
        ticks = 0;
        ASSERT_TRUE(TickUntil([&] { return ++ticks > 3 && PortsIdle(); }));
    }
    // One engine ran on port 1's drive and passed it with the next number.
    void ExpectOneRunOnPort1(const testsupport::HeldStep& held) {
        EXPECT_EQ(held.Count(1, kStepRunPretest), 1) << "engines run on port 1's drive";
        EXPECT_TRUE(Passed(1)) << RowStatus(1);
        EXPECT_EQ(g_TotalCount.load(), 2u);
        EXPECT_EQ(g_FailCount.load(), 0u);
        EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000102") << "one number for each drive";
        EXPECT_NE(DriveSerial(1), DriveSerial(2));
    }
};

// Start in auto-test mode hands the ports to the scans: each drive found
// runs once with the next serial number, a drive that stays is not run
// again, a new drive in its place is, and Start again ends the mode.
TEST_F(RunHelpersTest, AutoTestModeRunsEachDriveTheScansFindOnce) {
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    SetConfig("SERIALBEGIN", "VX2612000100");
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    Press(tp::IDC_START);
    ASSERT_TRUE(page_->RunState().autoTestMode) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Caption(tp::IDC_START), "STOP");
    EXPECT_TRUE(page_->control(tp::IDC_START)->isEnabled());
    EXPECT_FALSE(page_->control(tp::IDC_SCAN)->isEnabled());
    EXPECT_EQ(page_->timerInterval(tp::kTimerAutoTest), 1000);
    EXPECT_EQ(g_MPRunning.load(), 0) << "no run as a whole: each port runs on its own";

    ASSERT_TRUE(TickUntil([&] { return g_TotalCount.load() == 2 && PortsIdle(); }))
        << RowStatus(1) << " / " << RowStatus(2);
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_TRUE(Passed(2)) << RowStatus(2);
    const std::string serials[2] = {DriveSerial(1), DriveSerial(2)};
    EXPECT_NE(serials[0], serials[1]);
    for (const std::string& serial : serials) {
        EXPECT_TRUE(serial == "VX2612000100" || serial == "VX2612000101") << serial;
    }
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000102");

    // The drives stay in: later scans leave them be.
    int ticks = 0;
    ASSERT_TRUE(TickUntil([&] { return ++ticks > 5; }));
    EXPECT_EQ(g_TotalCount.load(), 2u);

    // Port 1's drive is taken out and another put in.
    rig_->Unplug(0);
    ASSERT_TRUE(TickUntil([&] { return page_->RunState().autoTest.present[1] == 0; }));
    EXPECT_EQ(page_->PortTile(1)->caption(), "N");
    AddDrive(1);
    ASSERT_TRUE(TickUntil([&] { return g_TotalCount.load() == 3 && PortsIdle(); })) << RowStatus(1);
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_EQ(DriveSerial(1), "VX2612000102");

    Press(tp::IDC_START);
    EXPECT_FALSE(page_->RunState().autoTestMode);
    EXPECT_FALSE(page_->timerActive(tp::kTimerAutoTest));
    EXPECT_EQ(Caption(tp::IDC_START), "Start\n\r(Space Key)");
    EXPECT_EQ(Caption(tp::IDC_SCAN), "Scan Drive");
    EXPECT_TRUE(page_->control(tp::IDC_SCAN)->isEnabled());
    EXPECT_EQ(page_->RunState().detectRunning.load(), 0);
}

// Start ends auto-test mode even while the mode's own scan is inside a
// drive: the stop waits for that scan rather than being ignored.
TEST_F(RunHelpersTest, StartEndsAutoTestModeWhileTheModesScanIsInADrive) {
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    AddDrive(1);
    OpenPage();
    // Held from before Start: the scan that Start itself begins is the one
    // caught in the drive (held later, a slow machine may catch the port's
    // run that an earlier scan started instead).
    testsupport::HeldCommand held(*drives_.at(1), testsupport::HeldCommand::Which::kFirstCommand);
    Press(tp::IDC_START);
    ASSERT_TRUE(page_->RunState().autoTestMode) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(held.PumpUntilHeld());
    ASSERT_NE(g_TestPageScan.running.load(), 0) << "the mode's scan holds the scan flag";
    // The scan goes on only once the mode has been told to end.
    QTimer releaser;
    QObject::connect(&releaser, &QTimer::timeout, [&] {
        if (!page_->RunState().autoTestMode) held.Release();
    });
    releaser.start(1);
    Press(tp::IDC_START);
    releaser.stop();
    held.Release();
    EXPECT_FALSE(page_->RunState().autoTestMode);
    EXPECT_EQ(Caption(tp::IDC_START), "Start\n\r(Space Key)");
    EXPECT_EQ(page_->RunState().detectRunning.load(), 0);
    EXPECT_EQ(g_TestPageScan.running.load(), 0);
}

// The auto-test launcher stops at the end of the serial range as Start's
// allocation does: a drive that would get a number at or past SERIALEND is
// booked failed, never run, and the operator is told once.
TEST_F(RunHelpersTest, TheAutoTestLauncherHandsOutNoNumberPastTheEndOfTheRange) {
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    SetConfig("SERIALBEGIN", "VX2612000100");
    SetConfig("SERIALEND", "VX2612000101");
    for (int port = 1; port <= 3; ++port) AddDrive(port);
    const std::string before[3] = {DriveSerial(1), DriveSerial(2), DriveSerial(3)};
    OpenPage();
    Press(tp::IDC_START);
    ASSERT_TRUE(page_->RunState().autoTestMode) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(TickUntil([&] { return g_TotalCount.load() == 3 && PortsIdle(); }))
        << RowStatus(1) << " / " << RowStatus(2) << " / " << RowStatus(3);
    int ticks = 0;
    ASSERT_TRUE(TickUntil([&] { return ++ticks > 3; }));

    int passed = 0;
    std::vector<std::string> given;
    for (int port = 1; port <= 3; ++port) {
        SCOPED_TRACE(port);
        if (Passed(port)) {
            ++passed;
            given.push_back(DriveSerial(port));
            continue;
        }
        EXPECT_EQ(RowStatus(port),
                  "Caution! Current serial number is same as end serial number!  ");
        EXPECT_EQ(PortPassFail[port].load(), 2);
        EXPECT_EQ(DriveSerial(port), before[port - 1]) << "the drive was never run";
    }
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(given, std::vector<std::string>{"VX2612000100"});
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000101");
    EXPECT_EQ(g_TotalCount.load(), 3u) << "each drive booked once";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Please check the serial number setting: Caution! Current serial "
                           "number is same as end serial number!  "}));
}

// Port 1's engine waits at its pretest while auto-test mode runs. The scans
// the operator's R key, a drive put into another socket (a device arrival,
// with AutoScan) and the bar-code entry's pending scan start meet the
// running port: they leave its launch state, drive and row alone, so no
// launcher tick starts a second engine on its drive. The new drive is
// found and run on the next port; one engine, one number, one pass each.
TEST_F(RunHelpersTest, AScanWhileAnAutoTestPortRunsLeavesItsRunAlone) {
    struct Road {
        const char* name;
        std::function<void(CTestPageDlg&)> scan;
    };
    const Road roads[] = {
        {"the R key",
         [](CTestPageDlg& page) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier);
             QCoreApplication::sendEvent(page.PortList(), &key);
         }},
        {"a device arrival",
         [](CTestPageDlg& page) {
             static_cast<DeviceChangeSink&>(page).OnDeviceChange(kDevNodesChanged, 0);
         }},
        {"the bar-code entry's pending scan",
         [](CTestPageDlg& page) {
             g_BarcodeMode = 1;
             g_BarcodePendingScan = 1;
             QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
             QCoreApplication::sendEvent(&page, &move);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        testsupport::HeldStep held(1, kStepRunPretest);
        ASSERT_NO_FATAL_FAILURE(AutoTestWithPort1Held(held));
        // A drive put into a free socket while port 1 runs (no scan has
        // found it yet).
        AddDrive(3);
        ClearPortScanEntry(3);
        const int scans = page_->scanRequests();
        road.scan(*page_);
        ASSERT_EQ(page_->scanRequests(), scans + 1) << "the road scanned";
        QCoreApplication::processEvents();
        EXPECT_EQ(g_PortLaunch[1].state.load(), 1) << "port 1 still runs";
        EXPECT_EQ(PortDriveTable[1], 0) << "with its drive";
        EXPECT_EQ(RowStatus(1).find("in use"), std::string::npos) << RowStatus(1);
        EXPECT_EQ(g_PortLaunch[2].state.load(), 2) << "port 2's drive has had its run";
        EXPECT_EQ(PortDriveTable[3], 2) << "the new drive is found on the next port";
        EXPECT_EQ(PortCardFlags[3], 1);

        ASSERT_NO_FATAL_FAILURE(EndPort1(held));
        for (int port : {1, 2, 3}) {
            EXPECT_EQ(held.Count(port, kStepRunPretest), 1) << "engine runs on port " << port;
        }
        EXPECT_TRUE(Passed(1)) << RowStatus(1);
        EXPECT_TRUE(Passed(3)) << RowStatus(3);
        EXPECT_EQ(g_TotalCount.load(), 3u);
        EXPECT_EQ(g_PassCount.load(), 3u);
        EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000103") << "one number for each drive";
        EXPECT_NE(DriveSerial(1), DriveSerial(2));
        EXPECT_NE(DriveSerial(1), DriveSerial(3));
        NextCase();
    }
}

// AutoRun meets the same running port: auto-test mode ended with port 1's
// engine still at its pretest, the operator starts AutoRun, whose round
// scans (leaving port 1 alone) and presses Start, which a running port
// refuses: its record and drive are its run's until it ends.
TEST_F(RunHelpersTest, AutoRunsRoundLeavesAPortOfTheEndedAutoTestAlone) {
    testsupport::HeldStep held(1, kStepRunPretest);
    ASSERT_NO_FATAL_FAILURE(AutoTestWithPort1Held(held));
    Press(tp::IDC_START);
    ASSERT_FALSE(page_->RunState().autoTestMode);
    SetOption("FUNCTION", "EnAutoRunTest", "2");
    SettingFlags.EnAutoRunTest = 2;
    Press(tp::IDC_AUTORUN);
    ASSERT_TRUE(PumpUntil([&] { return AutoRunEnded(); }));
    EXPECT_EQ(g_PortLaunch[1].state.load(), 1) << "port 1 still runs";
    EXPECT_EQ(PortDriveTable[1], 0);
    EXPECT_FALSE(page_->RunState().autoTestMode) << "no Start began while port 1 runs";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{": Thread is running", ": Thread is running"}));

    held.Release();
    ASSERT_TRUE(PumpUntil([&] { return PortsIdle() && g_PortLaunch[1].state.load() == 2; }));
    ExpectOneRunOnPort1(held);
}

// A drive a page's work holds when the launcher's tick comes to it costs no
// serial number: the port is booked failed naming the work, the drive gets
// nothing, and the next drive takes the number.
TEST_F(RunHelpersTest, TheAutoTestLauncherTakesTheDriveBeforeItsNumber) {
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    SetConfig("SERIALBEGIN", "VX2612000100");
    AddDrive(1);
    AddDrive(2);
    const std::string before = DriveSerial(1);
    OpenPage();
    Press(tp::IDC_START);
    ASSERT_TRUE(page_->RunState().autoTestMode) << ::testing::PrintToString(Boxes());
    page_->killTimer(tp::kTimerAutoTest);
    // The first scan finds both drives before the page's work takes drive 1.
    ASSERT_TRUE(TickUntil([&] { return page_->RunState().autoTest.detected[1] == 1; }));
    PortDrive work("ID Table");
    ASSERT_TRUE(work.Claim(1));
    ASSERT_TRUE(TickUntil([&] { return g_TotalCount.load() == 2 && PortsIdle(); }))
        << RowStatus(1) << " / " << RowStatus(2);
    EXPECT_EQ(RowStatus(1), "Port1 is in use by ID Table !!");
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_EQ(g_PortLaunch[1].serialNumber[0], '\0') << "no number for it";
    EXPECT_TRUE(Passed(2)) << RowStatus(2);
    EXPECT_EQ(DriveSerial(2), "VX2612000100");
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000101");
    work.Close();
    EXPECT_EQ(DriveSerial(1), before);
}

// The ports of an auto batch start together, once every chosen port holds
// a drive.
TEST_F(RunHelpersTest, AnAutoBatchWaitsForEveryChosenPort) {
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    SetOption("OPTION", "ENAUTOBATCHMODE", "1");
    AddDrive(1);
    OpenPage();
    for (int port = 1; port <= kMaxPorts; ++port) {
        page_->Check(tp::IDC_PORT_CHECK_BASE + port - 1, port <= 2);
    }
    Press(tp::IDC_START);
    ASSERT_TRUE(page_->RunState().autoTestMode) << ::testing::PrintToString(Boxes());
    int ticks = 0;
    ASSERT_TRUE(TickUntil([&] { return ++ticks > 4; }));
    EXPECT_EQ(g_PortLaunch[1].state.load(), 0) << "port 2 is still empty";
    EXPECT_EQ(g_TotalCount.load(), 0u);
    AddDrive(2);
    ASSERT_TRUE(TickUntil([&] { return g_TotalCount.load() == 2 && PortsIdle(); }));
    EXPECT_TRUE(Passed(1) && Passed(2)) << RowStatus(1) << " / " << RowStatus(2);
}

// Standby starts AutoRun; it ends by itself after its rounds, at once when
// it has none, and after the scan when no drive is there. Each time the
// button is ready for the next press.
TEST_F(RunHelpersTest, AutoRunEndsByItselfAndTheButtonStartsItAgain) {
    struct Case {
        const char* rounds;
        bool drive;
        uint32_t runs;
        bool scanned;
    };
    const Case cases[] = {{"2", true, 2, true}, {"0", true, 0, false}, {"3", false, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("rounds ") + c.rounds + (c.drive ? " with a drive" : ""));
        SetOption("FUNCTION", "EnAutoRunTest", c.rounds);
        if (c.drive) AddDrive(1);
        OpenPage();
        g_TotalCount = 0;
        g_TestPageScan.done = 0;
        Press(tp::IDC_AUTORUN);
        EXPECT_EQ(Caption(tp::IDC_AUTORUN), "STOP");
        ASSERT_TRUE(PumpUntil([&] { return AutoRunEnded(); })) << RowStatus(1);
        EXPECT_EQ(g_TotalCount.load(), c.runs);
        EXPECT_EQ(g_TestPageScan.done.load(), c.scanned ? 1 : 0);
        if (c.runs > 0) {
            EXPECT_TRUE(Passed(1)) << RowStatus(1);
        }
        EXPECT_EQ(g_MPRunning.load(), 0);
        EXPECT_EQ(Caption(tp::IDC_AUTORUN), "AutoRun Test");
        EXPECT_EQ(AutoRunToggle(), 0);
        // One press starts it again.
        Press(tp::IDC_AUTORUN);
        EXPECT_EQ(Caption(tp::IDC_AUTORUN), "STOP");
        ASSERT_TRUE(PumpUntil([&] { return AutoRunEnded(); }));
        page_.reset();
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        drives_.clear();
        ResetRunGlobals();
    }
}

// A drive that the scan found but that failed it is still a drive: AutoRun
// does not end with "Can't find device" but starts the run, which books
// the drive failed.
TEST_F(RunHelpersTest, AutoRunRunsADriveThatFailedTheScan) {
    SetOption("FUNCTION", "EnAutoRunTest", "1");
    sim::VxProfile blank = Healthy();
    blank.flashId = {0x2C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};  // no valid flash ID
    AddDrive(1, blank);
    OpenPage();
    g_TotalCount = 0;
    Press(tp::IDC_AUTORUN);
    ASSERT_TRUE(PumpUntil([&] { return AutoRunEnded(); })) << RowStatus(1);
    EXPECT_EQ(PortFoundFlags[1], 1);
    EXPECT_EQ(PortCardFlags[1], 0) << "the drive failed the scan";
    EXPECT_EQ(g_TotalCount.load(), 1u) << "the run was started and booked it";
    EXPECT_EQ(PortPassFail[1].load(), 2) << RowStatus(1);
    EXPECT_EQ(g_MPRunning.load(), 0);
}

// The second press asks AutoRun to end: the round under way finishes, no
// other starts.
TEST_F(RunHelpersTest, StandbyPressedAgainEndsAutoRunAfterItsRound) {
    SetOption("FUNCTION", "EnAutoRunTest", "50");
    AddDrive(1);
    OpenPage();
    Press(tp::IDC_AUTORUN);
    EXPECT_EQ(Caption(tp::IDC_AUTORUN), "STOP");
    EXPECT_EQ(AutoRunToggle(), 1);
    Press(tp::IDC_AUTORUN);
    EXPECT_EQ(Caption(tp::IDC_AUTORUN), "Wait to exit ...");
    EXPECT_EQ(AutoRunToggle(), 0);
    ASSERT_TRUE(PumpUntil([&] { return AutoRunEnded(); }));
    EXPECT_EQ(g_TotalCount.load(), 1u);
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_EQ(Caption(tp::IDC_AUTORUN), "AutoRun Test");
}

// Closing the page while AutoRun waits for its run ends the worker too.
TEST_F(RunHelpersTest, ClosingThePageEndsAutoRun) {
    SetOption("FUNCTION", "EnAutoRunTest", "50");
    AddDrive(1);
    OpenPage();
    page_->RunState().autoRun.betweenRoundsMs = 60000;
    Press(tp::IDC_AUTORUN);
    ASSERT_TRUE(PumpUntil([&] { return g_TotalCount.load() == 1; }));
    page_.reset();  // must not hang
    EXPECT_EQ(AutoRunToggle(), 0);
}

TEST_F(RunHelpersTest, ForceRomCodeStartsARunOnlyAfterAScan) {
    AddDrive(1);
    OpenPage();
    Press(tp::IDC_FORCE_ROM_CODE);
    QCoreApplication::processEvents();
    EXPECT_EQ(g_ForceRomCodeFlag.load(), 0);
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));

    Press(tp::IDC_SCAN);
    Press(tp::IDC_FORCE_ROM_CODE);
    EXPECT_EQ(g_ForceRomCodeFlag.load(), 1);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
}

// Debug asks for the password of its mode and only then shows the debug
// dialog, whose Read Flash ID reads the first drive that answers.
TEST_F(RunHelpersTest, DebugShowsTheDebugDialogOnlyForItsPassword) {
    SetOption("FUNCTION", "ENDBGMODE", "1");
    AddDrive(1);
    OpenPage();
    ASSERT_FALSE(page_->control(tp::IDC_DEBUG)->isHidden());
    Press(tp::IDC_SCAN);
    const struct {
        const char* password;
        bool opens;
    } cases[] = {{"2424", true}, {"*", true}, {"wrong", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        bool passwordAsked = false;
        std::string caption;
        std::vector<uint8_t> shown;
        QString portShown;
        // Answers whichever dialog is up, once each.
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* password = dynamic_cast<CPasswordDlg*>(modal); password && !passwordAsked) {
                passwordAsked = true;
                password->control<QLineEdit>(CPasswordDlg::IDC_PASSWORD)->setText(c.password);
                password->control<QAbstractButton>(ui::IDOK)->click();
            } else if (auto* debug = dynamic_cast<CViewCidDlg*>(modal); debug && caption.empty()) {
                caption = debug->windowTitle().toStdString();
                debug->control<QAbstractButton>(ui::IDOK)->click();
                shown.resize(1024);
                debug->HexView()->GetData(shown.data(), 1024);
                portShown = debug->control<QLineEdit>(CViewCidDlg::IDC_PORT_EDIT)->text();
                debug->control<QAbstractButton>(ui::IDCANCEL)->click();
            }
        });
        watcher.start();
        Press(tp::IDC_DEBUG);
        watcher.stop();
        EXPECT_TRUE(passwordAsked);
        EXPECT_EQ(caption, c.opens ? "View CID" : "");
        if (!c.opens) continue;
        EXPECT_EQ(portShown, "1");
        ASSERT_EQ(shown.size(), 1024u);
        EXPECT_EQ(std::memcmp(shown.data() + 48, enginekit::SharedKit().flashId, 6), 0);
        EXPECT_EQ(testsupport::GetPrivateProfileInt("ARG", "PORTIDX", 0,
                                                    (dir_ / "VUV_IR/Arg.set").c_str()),
                  1);
    }
}

}  // namespace
}  // namespace runtest
