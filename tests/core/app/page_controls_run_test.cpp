// The Test page's own controls over simulated drives: the configuration
// combo, Scan Drive, Start and the QC button pressed as an operator presses
// them, judged by what the drives, the rows and the configuration files got.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "engine/result_codes.h"
#include "platform/ini.h"
#include "settings/parameter_page.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"

namespace runtest {
namespace {

class PageControlsTest : public OperatorTest {
  protected:
    QComboBox* Combo() const { return page_->control<QComboBox>(tp::IDC_CONFIG_COMBO); }
    std::string Summary() const {
        return page_->control<QLabel>(tp::IDC_CONFIG_SUMMARY)->text().toStdString();
    }
    std::string SerialBegin(const std::string& config) const {
        return testsupport::RawIni::Load(dir_ / ("Config/" + config + ".ini"))
            .GetString("TEST", "SERIALBEGIN");
    }
    // Every configuration's serial counter.
    std::map<std::string, std::string> Counters() const {
        std::map<std::string, std::string> counters;
        for (const char* name : {"FullProduction", "PretestOnly", "CopyCompare", "QCOnly"}) {
            counters[name] = SerialBegin(name);
        }
        return counters;
    }
    // The drives come off a production run, as a QC page finds them.
    void ProduceDrives(std::initializer_list<int> ports) {
        OpenPage();
        Press(tp::IDC_SCAN);
        Press(tp::IDC_START);
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
        for (int port : ports) ASSERT_TRUE(Passed(port)) << RowStatus(port);
        g_TotalCount = 0;
    }
    // The page of the QC mode.
    void OpenQcPage() {
        SetOption("FUNCTION", "BeQCTool", "1");
        // The page host reads the page mode before it makes the page.
        LoadPageFlags((dir_ / "VUV_IR/Setting.set").c_str());
        OpenPage();
    }
};

// The operator chooses a configuration in the combo: Start builds that one,
// its numbers reach the drives and only its counter moves on.
TEST_F(PageControlsTest, TheConfigurationChosenInTheComboIsTheOneTheDrivesGet) {
    AddDrive(1);
    AddDrive(2);
    // The page comes up on a configuration of another flash than these drives'.
    SetOption("INITIAL", "LISTNO", "PretestOnly");
    SetConfig("SERIALBEGIN", "VX2612000200");
    OpenPage();
    ASSERT_EQ(Combo()->currentText().toStdString(), "PretestOnly");
    const std::string pretestBegin = SerialBegin("PretestOnly");

    const int full = Combo()->findText("FullProduction");
    ASSERT_GE(full, 0);
    Combo()->setCurrentIndex(full);
    EXPECT_EQ(page_->ConfigPath(), platform::fs::ProgramFolder() + "\\Config\\FullProduction.ini");
    EXPECT_NE(Summary().find("B27B_TLC_512Gb_4CE"), std::string::npos) << Summary();

    Press(tp::IDC_SCAN);
    Press(tp::IDC_START);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Passed(port)) << RowStatus(port);
        EXPECT_EQ(DriveSerial(port), "VX261200020" + std::to_string(port - 1));
    }
    EXPECT_EQ(SerialBegin("FullProduction"), "VX2612000202");
    EXPECT_EQ(SerialBegin("PretestOnly"), pretestBegin);
}

// A choice made while ports run would change the configuration under them.
TEST_F(PageControlsTest, TheComboKeepsItsConfigurationWhilePortsRun) {
    OpenPage();
    const std::string name = Combo()->currentText().toStdString();
    g_MPRunning = 1;
    Combo()->setCurrentIndex(Combo()->findText("QCOnly"));
    g_MPRunning = 0;
    EXPECT_EQ(Combo()->currentText().toStdString(), name);
    EXPECT_EQ(std::string(g_ConfigName), name);
    EXPECT_EQ(Boxes(), std::vector<std::string>{": Thread is running"});
}

// NUMOFBUTTON 2 on a rig of four drives: the ports without buttons get no
// row, no card and no run, and their drives are left as they were.
TEST_F(PageControlsTest, PortsBeyondTheButtonCountAreNeitherScannedNorRun) {
    SetOption("TEST", "NUMOFBUTTON", "2", "default.ini");
    for (int port = 1; port <= 4; ++port) AddDrive(port);
    OpenPage();
    for (int port = 3; port <= 4; ++port) {
        EXPECT_FALSE(page_->IsChecked(tp::IDC_PORT_CHECK_BASE + port - 1)) << port;
    }
    const std::string before[2] = {DriveSerial(3), DriveSerial(4)};

    Press(tp::IDC_SCAN);
    EXPECT_EQ(PortCardFlags[1], 1);
    EXPECT_EQ(PortCardFlags[2], 1);
    EXPECT_EQ(PortCardFlags[3], 0);
    EXPECT_EQ(PortCardFlags[4], 0);
    EXPECT_EQ(g_TestPageScan.readyPortMask, 0b11u);

    Press(tp::IDC_START);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1));
    EXPECT_TRUE(Passed(2));
    for (int port : {3, 4}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 0);
        EXPECT_EQ(PortStepCodes[port - 1].load(), 0u);
        EXPECT_EQ(DriveSerial(port), before[port - 3]);
    }
    EXPECT_EQ(g_TotalCount.load(), 2u);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000003");
}

// Run settings that do not load (here the QC check's ID table file is gone)
// stop Start with a message that names the file: nothing runs on half of them.
TEST_F(PageControlsTest, RunSettingsThatDoNotLoadStopTheStartWithTheirOwnMessage) {
    AddDrive(1);
    const std::string table = dir_ / "IDTable/gone.bin";
    SetConfig("QC", "1");
    SetConfig("CheckIDTable", "1", "QC");
    SetConfig("CheckIDTableFilePath", table.c_str(), "QC");
    OpenPage();
    Press(tp::IDC_SCAN);
    const std::string serial = DriveSerial(1);

    Press(tp::IDC_START);
    QCoreApplication::processEvents();
    ASSERT_EQ(prompter_.shown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_NE(prompter_.shown()[0].text.find(table), std::string::npos)
        << prompter_.shown()[0].text;
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(g_MPRunning.load(), 0);
    for (int id :
         {int(tp::kTimerRunClock), int(tp::kTimerOverallTimeout), int(tp::kTimerEndOfRun)}) {
        EXPECT_FALSE(page_->timerActive(id)) << id;
    }
    EXPECT_EQ(g_PortLaunch[1].state.load(), 0);
    EXPECT_EQ(PortPassFail[1].load(), 0);
    EXPECT_EQ(DriveSerial(1), serial);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000001");
}

// A configuration that does not name its time-out: the page's Start gives
// the run the ten minutes a production run fits in, and the drives are made.
TEST_F(PageControlsTest, StartGivesARunWithoutATimeOutTenMinutes) {
    AddDrive(1);
    ASSERT_EQ(platform::WritePrivateProfileString("TEST", "TIMEOUT", nullptr, ConfigFile().c_str()),
              1);
    OpenPage();
    Press(tp::IDC_SCAN);
    Press(tp::IDC_START);
    EXPECT_EQ(page_->timerInterval(tp::kTimerOverallTimeout), 600 * 1000 + 2000);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(StopAllFlag.load(), 0);
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
}

// The PSID changer through the page: the scan reads the switch and its
// table, Start reads the table again as it stands, and each drive gets its
// own port's PSID; a port left at "DEFAULT" is skipped, its drive untouched.
TEST_F(PageControlsTest, ThePsidChangerGivesTheScannedDrivesThePsidsOfTheToolStateFile) {
    const char* first = "PSIDAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    const char* now = "PSIDBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
    SetOption("SNINDICATOR", "ENSNINDICATOR", "0");
    SetOption("SNINDICATOR", "ENPSIDChange", "1");
    SetOption("SNINDICATOR", "PSID1", first);
    // The changer takes drives whose ISP runs.
    sim::VxProfile produced = Healthy();
    produced.initialState = sim::VxFwState::kIsp;
    produced.ispInstalled = true;
    AddDrive(1, produced);
    AddDrive(2, produced);
    OpenPage();
    Press(tp::IDC_SCAN);
    ASSERT_EQ(PortCardFlags[1], 1);
    ASSERT_EQ(SettingFlags.ENPSIDChange, 1);
    const size_t scanned = Vx(2).received().size();
    SetOption("SNINDICATOR", "PSID1", now);

    Press(tp::IDC_START);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Vx(1).psid()), 32), now);
    EXPECT_EQ(RowStatus(2), "Skip Case!");
    EXPECT_EQ(Vx(2).received().size(), scanned) << "nothing after the scan";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Vx(2).psid()), 32), std::string(32, '\0'));
}

// With OpenScan and no OpenMP the drives are scanned at start-up; the
// page's first paint comes after and must leave them ready for Start.
TEST_F(PageControlsTest, DrivesScannedAtStartUpAreStillReadyAfterTheFirstPaint) {
    AddDrive(1);
    AddDrive(2);
    SetOption("OPTION", "OpenScan", "1");
    OpenPage();
    EXPECT_EQ(g_TestPageScan.readyPortMask, 0b11u);
    page_->grab();
    ASSERT_FALSE(page_->FirstPaintPending());
    EXPECT_EQ(RowStatus(1), "Ready");

    Press(tp::IDC_START);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Passed(port)) << RowStatus(port);
        EXPECT_EQ(DriveSerial(port), "VX261200000" + std::to_string(port));
    }
    EXPECT_EQ(g_TotalCount.load(), 2u);
}

// A configuration that is gone is said by its name and nothing is run in
// its place: no drive is touched and no configuration's counter moves.
TEST_F(PageControlsTest, AMissingConfigurationIsRefusedAndNoOtherRunsInItsPlace) {
    struct Case {
        const char* what;
        const char* listNo;  // nullptr: the [INITIAL] section is gone
        const char* named;   // what the message names
    };
    const Case cases[] = {
        {"LISTNO names a file that is gone", "Retired", "Retired"},
        {"the [INITIAL] section is gone", nullptr, "LISTNO"},
    };
    AddDrive(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.listNo) {
            SetOption("INITIAL", "LISTNO", c.listNo);
        } else {
            ASSERT_EQ(platform::WritePrivateProfileString("INITIAL", nullptr, nullptr,
                                                          (dir_ / "VUV_IR/Setting.set").c_str()),
                      1);
        }
        const std::map<std::string, std::string> counters = Counters();
        const size_t seen = prompter_.shown().size();
        OpenPage();
        ASSERT_GT(prompter_.shown().size(), seen);
        EXPECT_NE(prompter_.shown()[seen].text.find(c.named), std::string::npos)
            << prompter_.shown()[seen].text;
        EXPECT_EQ(Combo()->currentIndex(), -1);
        EXPECT_EQ(std::string(g_ConfigName), "");

        Press(tp::IDC_SCAN);
        Press(tp::IDC_START);
        QCoreApplication::processEvents();
        EXPECT_EQ(prompter_.shown().back().text, "Please selected one List No. First");
        EXPECT_EQ(g_MPRunning.load(), 0);
        EXPECT_EQ(Counters(), counters);
        EXPECT_EQ(PortPassFail[1].load(), 0);
        EXPECT_EQ(g_PortLaunch[1].state.load(), 0);
    }
}

// A configuration file that went away after the page listed it: Start and
// the QC button both refuse it by name, and it is not made anew.
TEST_F(PageControlsTest, AConfigurationFileThatWentAwayIsRefusedByStartAndQc) {
    AddDrive(1);
    OpenPage();
    Press(tp::IDC_SCAN);
    const std::map<std::string, std::string> counters = Counters();
    const std::string file = dir_ / "Config/FullProduction.ini";
    std::filesystem::rename(file, dir_ / "FullProduction.keep");
    for (int id : {int(tp::IDC_START), int(tp::IDC_QC)}) {
        SCOPED_TRACE(id);
        const size_t seen = prompter_.shown().size();
        Press(id);
        QCoreApplication::processEvents();
        ASSERT_GT(prompter_.shown().size(), seen);
        EXPECT_NE(prompter_.shown()[seen].text.find("FullProduction"), std::string::npos)
            << ::testing::PrintToString(Boxes());
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(g_MPRunning.load(), 0);
        EXPECT_EQ(g_PortLaunch[1].state.load(), 0);
    }
    std::filesystem::rename(dir_ / "FullProduction.keep", file);
    EXPECT_EQ(Counters(), counters);
}

// The QC page of a finished line: the QC button checks the drives that a
// scan found, with the QC-only sequence, again at every press once the last
// run has ended; before a scan it does nothing.
TEST_F(PageControlsTest, TheQcButtonRunsTheQcOnlySequenceAfterAScan) {
    AddDrive(1);
    AddDrive(2);
    // The drives come off the production run first.
    OpenPage();
    Press(tp::IDC_SCAN);
    Press(tp::IDC_START);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(Passed(1) && Passed(2)) << RowStatus(1) << " / " << RowStatus(2);
    const std::string serials[2] = {DriveSerial(1), DriveSerial(2)};
    const std::string counter = ConfigValue("SERIALBEGIN");

    SetOption("FUNCTION", "BeQCTool", "1");
    // The page host reads the page mode before it makes the page.
    LoadPageFlags((dir_ / "VUV_IR/Setting.set").c_str());
    OpenPage();
    ASSERT_FALSE(page_->control(tp::IDC_QC)->isHidden());
    g_TotalCount = 0;
    Press(tp::IDC_QC);
    EXPECT_EQ(g_MPRunning.load(), 0) << "no QC before a scan";
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));

    Press(tp::IDC_SCAN);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The second round after a stop the run before left behind (its
        // overall time-out): the QC's own run is not stopped by it.
        if (round == 2) StopAllFlag = 1;
        Press(tp::IDC_QC);
        EXPECT_FALSE(page_->timerActive(tp::kTimerAutoTest));
        EXPECT_EQ(SettingFlags.QCTestOnly, 1);
        EXPECT_TRUE(page_->RunState().shim.loaded && page_->RunState().isp.loaded);
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        for (int port : {1, 2}) {
            SCOPED_TRACE(port);
            // The QC tool's own checks, CID and DRAM items included, pass
            // the drive the production run made; the drive is left as it was.
            EXPECT_EQ(PortStepCodes[port - 1].load(), 255u) << RowStatus(port);
            EXPECT_EQ(PortPassFail[port].load(), 1) << RowStatus(port);
            EXPECT_EQ(DriveSerial(port), serials[port - 1]);
            EXPECT_EQ(Vx(port).state(), sim::VxFwState::kIsp);
        }
        EXPECT_EQ(g_TotalCount.load(), 2u * static_cast<uint32_t>(round));
    }
    // A drive changed since its run: the button's QC finds it.
    ClearDriveHipm(2);
    if (HasFatalFailure()) return;
    Press(tp::IDC_QC);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    EXPECT_EQ(PortPassFail[2].load(), 2);
    EXPECT_NE(RowStatus(2).find("CID Mismatch<HIPM>"), std::string::npos) << RowStatus(2);
    EXPECT_EQ(BuildPortResultMask(), 0b10u);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), counter);
}

// The QC page in auto-test mode: the QC button hands the ports to the scans
// and the launcher, as Start does; each drive found is checked once, with
// no serial number taken. Pressed again it stops that mode: the timers
// killed, the captions and buttons back and the stop time shown.
TEST_F(PageControlsTest, TheQcButtonInAutoTestModeRunsTheLauncherAndItsNextPressStopsIt) {
    AddDrive(1);
    AddDrive(2);
    ProduceDrives({1, 2});
    if (HasFatalFailure()) return;
    const std::string serials[2] = {DriveSerial(1), DriveSerial(2)};
    const std::string counter = ConfigValue("SERIALBEGIN");
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    OpenQcPage();
    Press(tp::IDC_SCAN);
    Press(tp::IDC_QC);
    TestPageRunState& state = page_->RunState();
    ASSERT_TRUE(state.autoTestMode) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(page_->timerInterval(tp::kTimerAutoTest), 1000);
    EXPECT_TRUE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_EQ(page_->control<QAbstractButton>(tp::IDC_START)->text(), "STOP");
    EXPECT_FALSE(page_->control(tp::IDC_SCAN)->isEnabled());
    EXPECT_TRUE(page_->control(tp::IDC_QC)->isEnabled());

    // The launcher's ticks, as its timer gives them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (g_TotalCount.load() < 2 && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (state.detectRunning.load() == 0 && !state.launching.load()) {
            RunOnTimer(*page_, tp::kTimerAutoTest);
        }
    }
    while ((state.runningMask.load() != 0 || state.launching.load()) &&
           std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(g_TotalCount.load(), 2u) << RowStatus(1) << " / " << RowStatus(2);
    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Passed(port)) << RowStatus(port);
        EXPECT_EQ(DriveSerial(port), serials[port - 1]) << "a QC check leaves the drive be";
    }
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), counter) << "the QC tool takes no numbers";

    Press(tp::IDC_QC);
    EXPECT_FALSE(state.autoTestMode);
    EXPECT_FALSE(page_->timerActive(tp::kTimerAutoTest));
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_EQ(page_->control<QAbstractButton>(tp::IDC_START)->text(), "Start\n\r(Space Key)");
    EXPECT_EQ(page_->control<QAbstractButton>(tp::IDC_SCAN)->text(), "Scan Drive");
    EXPECT_TRUE(page_->control(tp::IDC_SCAN)->isEnabled());
    EXPECT_EQ(page_->control<QLabel>(tp::IDC_SPEND_TIME)->text().toStdString(), state.runEndTime);
    EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(state.runEndTime))
                    .hasMatch())
        << state.runEndTime;
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    // The next press begins a new QC session.
    Press(tp::IDC_QC);
    EXPECT_TRUE(state.autoTestMode);
    Press(tp::IDC_QC);
    EXPECT_FALSE(state.autoTestMode);
}

// A press of the QC button while its run's ports still work stops that run
// as the button does: its clock stops and the page's buttons come back; the
// port under way ends by itself and is booked, and the run ends.
TEST_F(PageControlsTest, APressDuringAQcRunStopsThatRun) {
    auto drive = AddDrive(1);
    ProduceDrives({1});
    if (HasFatalFailure()) return;
    OpenQcPage();
    Press(tp::IDC_SCAN);
    ASSERT_EQ(PortCardFlags[1], 1);
    // From now on the drive's reads get no answer until the test lets them go.
    HeldCommands held(*drive);
    sim::DriveFaults faults;
    faults.timeoutOpcode = 0x28;
    drive->SetFaults(faults);

    Press(tp::IDC_QC);
    ASSERT_EQ(g_MPRunning.load(), 1) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(page_->timerActive(tp::kTimerRunClock));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!held.Held() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(held.Held());

    Press(tp::IDC_QC);
    EXPECT_TRUE(Boxes().empty()) << "a stop, not a refusal: " << ::testing::PrintToString(Boxes());
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_TRUE(page_->control(tp::IDC_SCAN)->isEnabled());
    EXPECT_EQ(page_->control<QAbstractButton>(tp::IDC_SCAN)->text(), "Scan Drive");
    EXPECT_EQ(page_->control<QLabel>(tp::IDC_SPEND_TIME)->text().toStdString(),
              page_->RunState().runEndTime);

    held.Release();
    drive->SetFaults({});
    ASSERT_TRUE(WaitRunEnd()) << RowStatus(1);
    EXPECT_EQ(g_PortLaunch[1].state.load(), 2);
    EXPECT_EQ(g_TotalCount.load(), 1u) << "the port was booked";

    // Its run over, the button starts a new one.
    Press(tp::IDC_QC);
    EXPECT_EQ(g_MPRunning.load(), 1) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(WaitRunEnd()) << RowStatus(1);
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
}

}  // namespace
}  // namespace runtest
