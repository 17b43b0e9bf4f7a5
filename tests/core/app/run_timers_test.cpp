// The run's timers on the Test page: the clock and its elapsed text, the
// progress bars, the port time-outs, the overall time-out and the end of the
// run, up to the OpenMP road that scans, runs and closes by itself.
#include <gtest/gtest.h>

#include <chrono>

#include "app/test_page_scan.h"
#include "tests/core/app/run_fixture.h"

namespace runtest {
namespace {

TEST(FormatElapsedTest, HoursMinutesAndSecondsOfACount) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "00 hrs, 00 mins, 00 secs"},
        {3725, "01 hrs, 02 mins, 05 secs"},
        {59, "00 hrs, 00 mins, 59 secs"},
        {3600 * 27 + 60 * 59 + 1, "27 hrs, 59 mins, 01 secs"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatElapsed(seconds), text) << seconds;
}

TEST_F(RunTest, TheRunClockShowsItsCountAndKeepsTheElapsedText) {
    Init();
    TestPageRunState& state = page_->RunState();
    state.runClock = 3724;
    RunOnTimer(*page_, tp::kTimerRunClock);
    EXPECT_EQ(page_->control(tp::IDC_SPEND_TIME)->property("text").toString().toStdString(),
              "3724 Secs");
    EXPECT_EQ(state.runClock, 3725);
    EXPECT_EQ(state.elapsedText, "01 hrs, 02 mins, 05 secs");
}

TEST_F(RunTest, ProgressStepsOnlyForThePortTimersAndOnlyWithItsColumn) {
    ASSERT_EQ(
        platform::WritePrivateProfileString("TEST", "ENPROG", "1", (dir_ / "default.ini").c_str()),
        1);
    Init();
    ASSERT_GT(g_ColumnIndex[1], 0);
    for (auto& p : g_PortProgress) p = 0;
    // Id 2 is the driver wizard's, not port 0's progress.
    RunOnTimer(*page_, tp::kTimerDriverWizard);
    for (int port = 0; port <= kMaxPorts; ++port) EXPECT_EQ(g_PortProgress[port].load(), 0);

    g_PortProgress[5] = 90;
    RunOnTimer(*page_, tp::kTimerProgressBase + 5);
    EXPECT_EQ(g_PortProgress[5].load(), 100);
    EXPECT_EQ(page_->PortList()->GetCellProgress(4), 100);
    RunOnTimer(*page_, tp::kTimerProgressBase + 5);
    EXPECT_EQ(g_PortProgress[5].load(), 0) << "back to 0 above 100";
    RunOnTimer(*page_, tp::kTimerProgressBase + 16);
    EXPECT_EQ(g_PortProgress[16].load(), 10);
    for (auto& p : g_PortProgress) p = 0;
}

TEST_F(RunTest, APortTimeOutTimerMarksItsOwnPort) {
    Init();
    RunOnTimer(*page_, tp::kTimerPortTimeoutBase + 7);
    for (int port = 1; port <= kMaxPorts; ++port) {
        EXPECT_EQ(g_PortLaunch[port].timedOut.load(), port == 7 ? 1 : 0) << port;
    }
}

TEST_F(RunTest, TheEndOfRunWaitsForEveryReadyPort) {
    Init();
    MarkFound(2);
    MarkFound(9);
    g_MPRunning = 1;
    int closes = 0;
    page_->RunState().closeProgram = [&closes] { ++closes; };
    SettingFlags.OpenMP = 1;
    SettingFlags.FinishClose = 1;
    page_->onTimer(tp::kTimerEndOfRun, 500, [] {});
    page_->onTimer(tp::kTimerRunClock, 1000, [] {});
    page_->RunState().elapsedText = "00 hrs, 00 mins, 07 secs";

    g_PortLaunch[2].state = 2;
    g_PortLaunch[9].state = 1;
    RunOnTimer(*page_, tp::kTimerEndOfRun);
    EXPECT_EQ(g_MPRunning.load(), 1);
    EXPECT_TRUE(page_->timerActive(tp::kTimerEndOfRun));
    EXPECT_EQ(closes, 0);

    // A port that is not ready does not count, whatever its state.
    g_PortLaunch[9].state = 2;
    g_PortLaunch[10].state = 1;
    RunOnTimer(*page_, tp::kTimerEndOfRun);
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_EQ(page_->control(tp::IDC_SPEND_TIME)->property("text").toString().toStdString(),
              "00 hrs, 00 mins, 07 secs");
    EXPECT_EQ(closes, 1);
    g_PortLaunch[10].state = 0;
}

TEST_F(RunTest, TheOverallTimeOutStopsEveryPortAndTheRunEnds) {
    // Both drives never become ready; the overall time-out stops them
    // through the stop-all flag.
    sim::DriveFaults notReady;
    notReady.senseOpcode = 0x00;
    notReady.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
    AddDrive(1, Healthy(), notReady);
    AddDrive(2, Healthy(), notReady);
    Init();
    SetEngineSleep(nullptr);
    SetConfig("TIMEOUT", "600");
    OnBUTTONStart(*page_);
    EXPECT_TRUE(page_->timerActive(tp::kTimerOverallTimeout));
    RunOnTimer(*page_, tp::kTimerOverallTimeout);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(StopAllFlag.load(), 1);
    EXPECT_EQ(PortStepCodes[0].load(), 240u);
    EXPECT_EQ(PortStepCodes[1].load(), 240u);
    EXPECT_EQ(BuildPortResultMask(), 0x3u);
    // Killed with the run: it must not stop the next one.
    EXPECT_FALSE(page_->timerActive(tp::kTimerOverallTimeout));
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));

    // The next Start clears the flag and runs.
    drives_.clear();
    AddDrive(3);
    SetEngineSleep(NoWait);
    PortCardFlags[1] = PortCardFlags[2] = 0;
    OnBUTTONStart(*page_);
    EXPECT_EQ(StopAllFlag.load(), 0);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortStepCodes[2].load(), 255u);
}

// Start and the start-up run wait for a scan the operator started: the
// allocation must not read port tables that the scan is still filling.
TEST_F(RunTest, NeitherStartNorTheStartUpRunBeginsWhileAScanRuns) {
    AddDrive(1);
    Init();
    int scans = 0;
    page_->scanHandler = [this, &scans] {
        ++scans;
        for (const auto& entry : drives_) MarkFound(entry.first);
    };
    page_->onTimer(tp::kTimerOpenMP, 2000, [] {});
    g_TestPageScan.running = 1;
    OnBUTTONStart(*page_);
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));
    EXPECT_EQ(g_PortLaunch[1].state.load(), 0);
    RunOnTimer(*page_, tp::kTimerOpenMP);
    EXPECT_EQ(scans, 0);
    EXPECT_TRUE(page_->timerActive(tp::kTimerOpenMP)) << "it tries again at its next tick";
    EXPECT_EQ(g_MPRunning.load(), 0);

    g_TestPageScan.running = 0;
    RunOnTimer(*page_, tp::kTimerOpenMP);
    EXPECT_EQ(scans, 1);
    EXPECT_FALSE(page_->timerActive(tp::kTimerOpenMP));
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortStepCodes[0].load(), 255u);
}

TEST_F(RunTest, OpenMpScansRunsAndClosesWhenFinishCloseIsSet) {
    for (const char* key : {"OpenMP", "FinishClose"}) {
        ASSERT_EQ(platform::WritePrivateProfileString("OPTION", key, "1",
                                                      (dir_ / "VUV_IR/Setting.set").c_str()),
                  1);
    }
    AddDrive(1);
    AddDrive(6);
    Init();
    ASSERT_TRUE(page_->timerActive(tp::kTimerOpenMP));
    int scans = 0;
    page_->scanHandler = [this, &scans] {
        ++scans;
        for (const auto& entry : drives_) MarkFound(entry.first);
    };
    int closes = 0;
    page_->RunState().closeProgram = [&closes] { ++closes; };
    // The start-up timer presses Start by itself.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_MPRunning == 0 && std::chrono::steady_clock::now() < ceiling) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(g_MPRunning.load(), 1) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(scans, 1);
    EXPECT_FALSE(page_->timerActive(tp::kTimerOpenMP));
    EXPECT_EQ(PortStepCodes[0].load(), 255u);
    EXPECT_EQ(PortStepCodes[5].load(), 255u);
    EXPECT_EQ(closes, 1);
}

// A configuration that does not name its time-out gets ten minutes, which a
// whole production run fits in; it never stops every port after seconds.
TEST_F(RunTest, AConfigurationWithoutATimeOutGivesTheRunTenMinutes) {
    AddDrive(1);
    Init();
    ASSERT_EQ(platform::WritePrivateProfileString("TEST", "TIMEOUT", nullptr, ConfigFile().c_str()),
              1);
    OnBUTTONStart(*page_);
    EXPECT_EQ(page_->RunState().prep.settings.TIMEOUT, 600);
    EXPECT_EQ(page_->timerInterval(tp::kTimerOverallTimeout), 600 * 1000 + 2000);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(StopAllFlag.load(), 0);
    EXPECT_EQ(PortStepCodes[0].load(), 255u) << RowStatus(1);
}

}  // namespace
}  // namespace runtest
