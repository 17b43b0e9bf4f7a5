// Start and the serial-number allocation on simulated drives: the ports run
// side by side, each with its own number from the configuration, and the
// rules, the end of the range and the checks that refuse a start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/run_reports.h"
#include "controls/report_list.h"
#include "engine/result_codes.h"
#include "platform/fs.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"

namespace runtest {
namespace {

TEST_F(RunTest, SixteenPortsRunSideBySideAndPassWithTheirOwnSerialNumbers) {
    for (int port = 1; port <= kMaxPorts; ++port) AddDrive(port);
    Init();
    SetConfig("SERIALBEGIN", "VX2612000041");
    OnBUTTONStart(*page_);
    EXPECT_EQ(g_MPRunning.load(), 1);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());

    std::set<std::string> serials;
    std::set<std::string> expected;
    for (int port = 1; port <= kMaxPorts; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortStepCodes[port - 1].load(), 255u);
        EXPECT_EQ(PortPassFail[port].load(), 1);
        EXPECT_EQ(g_PortLaunch[port].state.load(), 2);
        EXPECT_EQ(g_PortLaunch[port].result.load(), 1);
        EXPECT_EQ(PortResultMark(port), 0);
        EXPECT_EQ(page_->PortTile(port)->caption(), "O");
        // The number given is the number the drive now answers.
        EXPECT_EQ(DriveSerial(port), std::string(g_PortLaunch[port].serialNumber));
        EXPECT_FALSE(page_->timerActive(tp::kTimerPortTimeoutBase + port));
        serials.insert(g_PortLaunch[port].serialNumber);
        expected.insert(QString::asprintf("VX26120000%02d", 40 + port).toStdString());
    }
    EXPECT_EQ(serials, expected);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000057");
    EXPECT_EQ(g_PassCount.load(), 16u);
    EXPECT_EQ(g_FailCount.load(), 0u);
    EXPECT_EQ(g_TotalCount.load(), 16u);
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(0), "Test Count : 16");
    EXPECT_EQ(page_->RunState().notPassedMask.load(), 0u);
    EXPECT_EQ(page_->RunState().runningMask.load(), 0u);
    EXPECT_EQ(BuildPortResultMask(), 0u);
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_FALSE(page_->timerActive(tp::kTimerOverallTimeout));
}

TEST_F(RunTest, ASecondRunContinuesTheNumbersAndNeverRepeatsOne) {
    AddDrive(3);
    AddDrive(4);
    Init();
    SetConfig("SERIALBEGIN", "VX2612000100");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    const std::string first[2] = {g_PortLaunch[3].serialNumber, g_PortLaunch[4].serialNumber};
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(first[0], "VX2612000100");
    EXPECT_EQ(first[1], "VX2612000101");
    EXPECT_EQ(std::string(g_PortLaunch[3].serialNumber), "VX2612000102");
    EXPECT_EQ(std::string(g_PortLaunch[4].serialNumber), "VX2612000103");
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000104");
    EXPECT_EQ(g_TotalCount.load(), 4u);
}

// Start readies the run (the ISP check, the firmware build, the images)
// away from the page's thread: the page answers meanwhile, and what a user
// does then neither starts a second run, nor scans the drives, nor changes
// the configuration under it.
TEST_F(RunTest, ThePageAnswersWhileStartReadiesTheRunAndKeepsItsHandsOff) {
    AddDrive(1);
    AddDrive(2);
    Init();
    SetConfig("SERIALBEGIN", "VX2612000300");
    auto* combo = page_->control<QComboBox>(tp::IDC_CONFIG_COMBO);
    ASSERT_NE(combo, nullptr);
    ASSERT_GE(combo->count(), 2);
    const int chosen = combo->currentIndex();
    bool answered = false;
    bool portsStartedYet = true;
    QTimer::singleShot(0, page_.get(), [&] {
        answered = true;
        portsStartedYet = page_->timerActive(tp::kTimerEndOfRun);
        page_->control<QAbstractButton>(tp::IDC_START)->click();
        page_->control<QAbstractButton>(tp::IDC_SCAN)->click();
        combo->setCurrentIndex(chosen == 0 ? 1 : 0);
    });
    page_->control<QAbstractButton>(tp::IDC_START)->click();
    EXPECT_TRUE(answered) << "the page handled no event while Start readied the run";
    EXPECT_FALSE(portsStartedYet);
    EXPECT_EQ(combo->currentIndex(), chosen);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());

    EXPECT_EQ(Boxes(), std::vector<std::string>{": Thread is running"})
        << "the configuration choice";
    EXPECT_EQ(g_TestPageScan.done.load(), 0) << "no scan ran";
    EXPECT_EQ(PortPassFail[1].load(), 1);
    EXPECT_EQ(PortPassFail[2].load(), 1);
    EXPECT_EQ(DriveSerial(1), "VX2612000300");
    EXPECT_EQ(DriveSerial(2), "VX2612000301");
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000302") << "one run, two numbers";
    EXPECT_EQ(g_TotalCount.load(), 2u);
}

TEST_F(RunTest, TheEndOfTheRangeStopsTheAllocationAndTheRunStillEnds) {
    for (int port : {1, 2, 3}) AddDrive(port);
    Init();
    // One number is left before the end: port 1 gets it, port 2 meets the
    // end, port 3 is never started. SERIALEND itself is never given.
    SetConfig("SERIALBEGIN", "VX2612999998");
    SetConfig("SERIALEND", "VX2612999999");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << "ports left unstarted must not hold the run open";
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text,
              "Caution! Current serial number is same as end serial number!  ");
    EXPECT_EQ(prompter_.shown()[0].caption, "Please check the serial number setting");
    EXPECT_EQ(std::string(g_PortLaunch[1].serialNumber), "VX2612999998");
    EXPECT_EQ(PortStepCodes[0].load(), 255u);
    EXPECT_EQ(PortStepCodes[1].load(), 0u);
    EXPECT_EQ(PortStepCodes[2].load(), 0u);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612999999");
    EXPECT_EQ(Vx(2).received().size(), 0u);
    // The drives left without a number are failed, never passed: the
    // counters, the rows and the exit code say so alike.
    EXPECT_EQ(g_TotalCount.load(), 3u);
    EXPECT_EQ(g_PassCount.load(), 1u);
    EXPECT_EQ(g_FailCount.load(), 2u);
    for (int port : {2, 3}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 2);
        EXPECT_EQ(RowStatus(port),
                  "Caution! Current serial number is same as end serial number!  ");
        EXPECT_EQ(PortResultMark(port), 0x0058);
        EXPECT_EQ(page_->PortTile(port)->caption(), "X");
    }
    EXPECT_EQ(page_->RunState().notPassedMask.load(), 0b110u);
    EXPECT_EQ(BuildPortResultMask(), 0b110u);
    // The next Start is not refused as "Thread is running".
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(prompter_.shown().back().text,
              "Caution! Current serial number is same as end serial number!  ");
}

// Each case: the rule's keys, the SERIALBEGIN before, what ports 1 and 2 get
// and the SERIALBEGIN after.
struct RuleCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> keys;
    int sn16;
    int alignRight;
    const char* port1;
    const char* port2;
    const char* after;
};

class SerialRuleTest : public RunTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(SerialRuleTest, GivesTheNumbersOfItsRule) {
    const RuleCase& c = GetParam();
    AddDrive(1);
    AddDrive(2);
    Init();
    for (const auto& [key, value] : c.keys) SetConfig(key, value);
    SettingFlags.SN16 = c.sn16;
    SettingFlags.SNALIGNRIGHT = c.alignRight;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(std::string(g_PortLaunch[1].serialNumber), c.port1);
    EXPECT_EQ(std::string(g_PortLaunch[2].serialNumber), c.port2);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), c.after);
}

const RuleCase kRuleCases[] = {
    {"rule 0 carries into the next digit",
     {{"SERIALMASK", "XXXXXXAB####"},
      {"SERIALBEGIN", "XXXXXXAB0199"},
      {"SERIALEND", "XXXXXXAB9999"}},
     0,
     0,
     "XXXXXXAB0199",
     "XXXXXXAB0200",
     "XXXXXXAB0201"},
    {"rule 0 with SN16 steps 9 to A and F to 0",
     {{"SERIALMASK", "XXXXXXAB####"},
      {"SERIALBEGIN", "XXXXXXAB019F"},
      {"SERIALEND", "XXXXXXAB9999"}},
     1,
     0,
     "XXXXXXAB019F",
     "XXXXXXAB01A0",
     "XXXXXXAB01A1"},
    {"rule 0 leaves the positions outside the mask alone",
     {{"SERIALMASK", "XXXXXXAB##X#"},
      {"SERIALBEGIN", "XXXXXXAB19X9"},
      {"SERIALEND", "XXXXXXAC0000"}},
     0,
     0,
     "XXXXXXAB19X9",
     "XXXXXXAB20X0",
     "XXXXXXAB20X1"},
    {"rule 1 gives every port the same number and keeps SERIALBEGIN",
     {{"SNRULE", "1"}, {"SERIALBEGIN", "VX2612000007"}},
     0,
     0,
     "VX2612000007",
     "VX2612000007",
     "VX2612000007"},
    {"right-aligned numbers fill 20 columns and stay terminated (no QC counts them)",
     {{"QC", "0"},
      {"SERIALMASK", "XXXXXXAB####"},
      {"SERIALBEGIN", "XXXXXXAB0001"},
      {"SERIALEND", "XXXXXXAB9999"}},
     0,
     1,
     "        XXXXXXAB0001",
     "        XXXXXXAB0002",
     "XXXXXXAB0003"},
};

INSTANTIATE_TEST_SUITE_P(Rules, SerialRuleTest, ::testing::ValuesIn(kRuleCases));

TEST_F(RunTest, AWrappingCounterCountsAsTheEndOfTheRange) {
    AddDrive(1);
    AddDrive(2);
    Init();
    SetConfig("SERIALMASK", "XXXXXXXXAB##");
    SetConfig("SERIALBEGIN", "XXXXXXXXAB99");
    SetConfig("SERIALEND", "ZZZZZZZZZZ99");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    // AB99 + 1 would wrap to AB00 and give the range's first numbers again.
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text,
              "Caution! Current serial number is same as end serial number!  ");
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "XXXXXXXXAB99");
    EXPECT_EQ(g_PassCount.load(), 0u);
    EXPECT_EQ(g_FailCount.load(), 2u);
    EXPECT_EQ(BuildPortResultMask(), 0b11u) << "no drive was made: the run did not pass";
}

TEST_F(RunTest, RandomNumbersHaveTheirLengthAndTooLongALengthSkipsEachPort) {
    AddDrive(1);
    AddDrive(2);
    Init();
    SetConfig("SNRULE", "3");
    SetConfig("SNLEN", "4");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    for (int port : {1, 2}) {
        const std::string serial = g_PortLaunch[port].serialNumber;
        EXPECT_EQ(serial.size(), 14u) << serial;
        EXPECT_EQ(serial.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos)
            << serial;
    }
    EXPECT_NE(std::string(g_PortLaunch[1].serialNumber), g_PortLaunch[2].serialNumber);

    // A length beyond 20 never reaches the ports: the firmware build refuses
    // the configuration first.
    SetConfig("SNLEN", "11");
    const size_t before = prompter_.shown().size();
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << "a refused start must not leave a run open";
    ASSERT_GE(prompter_.shown().size(), before + 1) << ::testing::PrintToString(Boxes());
    EXPECT_NE(prompter_.shown()[before].text.find(
                  "[TEST] SNLEN: \"11\" is not a decimal number from 0 to 10"),
              std::string::npos)
        << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown().back().text, "Build FW Bin Fail");
    EXPECT_EQ(g_TotalCount.load(), 2u) << "no port of the second run started";
}

// Rule 2 keeps what the scan read from the drive: a serial cell that holds
// anything else (here text no scan put there) is no serial of that drive.
TEST_F(RunTest, RuleTwoRefusesASerialCellTheScanDidNotReadFromTheDrive) {
    AddDrive(1);
    Init();
    SetConfig("SNRULE", "2");
    ASSERT_GT(g_SerialColumn, 0);
    page_->PortList()->SetItemText(0, g_SerialColumn, "ROWSERIAL001");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_EQ(RowStatus(1), kSerialNotReadText);
    EXPECT_EQ(g_PortLaunch[1].serialNumber[0], 0);
    EXPECT_EQ(DriveSerial(1), "SIM0000000000000");
    EXPECT_EQ(Vx(1).state(), sim::VxFwState::kRomCode) << "nothing was downloaded";
}

TEST_F(RunTest, SnChangerValuesGoToTheirDrivesAndPortsWithoutThemAreSkipped) {
    const std::string setting = dir_ / "VUV_IR/Setting.set";
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"PHYSICALDRIVE1_SN", "CHG000000001"},
             {"PHYSICALDRIVE1_WWN", "5000000000000ABC"},
             {"PHYSICALDRIVE2_SN", "DEFAULT"}}) {
        ASSERT_EQ(platform::WritePrivateProfileString("SNINDICATOR", key, value, setting.c_str()),
                  1);
    }
    AddDrive(1);
    AddDrive(2);
    Init();
    // The changer's values are what is looked at here, not the QC's.
    SetConfig("QC", "0");
    SettingFlags.EnInitCardWithSNChanger = 1;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    SettingFlags.EnInitCardWithSNChanger = 0;

    EXPECT_EQ(PortStepCodes[0].load(), 255u);
    EXPECT_EQ(DriveSerial(1), "CHG000000001");
    EXPECT_EQ(std::string(g_PortLaunch[1].wwn), "5000000000000ABC");
    EXPECT_EQ(g_PortLaunch[1].givenOther, 1);
    // The configuration's model name is written with the changer's values.
    const std::string model = page_->RunState().prep.settings.options.MODELSTRING;
    ASSERT_FALSE(model.empty());
    const std::vector<uint8_t> identify = DriveIdentify(1);
    ASSERT_EQ(identify.size(), 512u);
    std::string shown;
    for (int w = 27; w < 47; ++w) {
        shown += static_cast<char>(identify[2 * w + 1]);
        shown += static_cast<char>(identify[2 * w]);
    }
    EXPECT_EQ(shown.substr(0, model.size()), model);

    EXPECT_EQ(RowStatus(2), "Skip Case!");
    EXPECT_EQ(g_PortLaunch[2].state.load(), 2);
    EXPECT_EQ(Vx(2).received().size(), 0u);
    // The serial number file is not used on this road.
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000001");
}

TEST_F(RunTest, APortThatShowsReadyButIsGoneIsToldToReinsert) {
    AddDrive(1);
    Init();
    page_->PortList()->SetItemText(1, g_ColumnIndex[2], "Ready");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(RowStatus(2), "Disk Missing, Please Reinsert Again!");
    EXPECT_EQ(g_PortLaunch[2].state.load(), 0);
    EXPECT_EQ(PortStepCodes[0].load(), 255u);
}

TEST_F(RunTest, ChecksThatRefuseAStartLeaveNoRunBehind) {
    AddDrive(1);
    Init();
    // A run that is still going, whose overall time-out has fired: a press
    // neither lifts its stop nor takes away its time-out or its clock.
    g_MPRunning = 1;
    StopAllFlag = 1;
    page_->RunState().runClock = 42;
    page_->onTimer(tp::kTimerOverallTimeout, 60000, [] {});
    page_->RunState().overallTimeoutArmed = true;
    OnBUTTONStart(*page_);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, "Thread is running");
    EXPECT_EQ(StopAllFlag.load(), 1);
    EXPECT_TRUE(page_->timerActive(tp::kTimerOverallTimeout));
    EXPECT_EQ(page_->RunState().runClock, 42);
    g_MPRunning = 0;
    StopAllFlag = 0;
    page_->killTimer(tp::kTimerOverallTimeout);
    page_->RunState().overallTimeoutArmed = false;

    // No configuration chosen.
    page_->control<QComboBox>(tp::IDC_CONFIG_COMBO)->setCurrentIndex(-1);
    OnBUTTONStart(*page_);
    EXPECT_EQ(prompter_.shown().back().text, "Please selected one List No. First");
    EXPECT_EQ(CheckWWN16(*page_), 0);
    EXPECT_EQ(prompter_.shown().back().text, "Please select one List No. First");
    EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));
    EXPECT_EQ(g_PortLaunch[1].state.load(), 0);
}

TEST_F(RunTest, AMissingImageStopsTheStartAndItsTimers) {
    AddDrive(1);
    Init();
    // Start's build makes every image, so take one away between the build
    // and the load, with the timers that Start has armed by then.
    std::filesystem::remove(dir_ / "CSS/MP7093.bin");
    page_->onTimer(tp::kTimerRunClock, 1000, [] {});
    page_->onTimer(tp::kTimerOverallTimeout, 60000, [] {});
    page_->RunState().overallTimeoutArmed = true;
    EXPECT_EQ(LoadRunImages(*page_), 0);
    ASSERT_EQ(prompter_.shown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown()[0].text, "Open MPISP file fail");
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_FALSE(page_->timerActive(tp::kTimerOverallTimeout));
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));
    EXPECT_FALSE(page_->RunState().shim.loaded);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000001");
}

// An image loaded for an earlier run is never sent in place of one that is
// gone now.
TEST_F(RunTest, AnImageGoneSinceTheLastLoadIsNotTakenFromIt) {
    AddDrive(1);
    Init();
    ASSERT_EQ(LoadRunImages(*page_), 1) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(page_->RunState().mpisp.loaded);
    std::filesystem::remove(dir_ / "CSS/MP7093.bin");
    EXPECT_EQ(LoadRunImages(*page_), 0);
    ASSERT_EQ(prompter_.shown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown()[0].text, "Open MPISP file fail");
    EXPECT_FALSE(page_->RunState().mpisp.loaded);
    EXPECT_TRUE(page_->RunState().mpisp.data.empty());
}

TEST_F(RunTest, WwnFromTheSerialNumberOrAPortBookedFailed) {
    AddDrive(1);
    Init();
    SettingFlags.ENABLECPGWWN = 1;
    SetConfig("SERIALBEGIN", "VX2612000001");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(std::string(g_PortLaunch[1].wwn), "500A075112000001");
    EXPECT_EQ(g_PortLaunch[1].givenWwn, 1);
    // The drive answers it in IDENTIFY words 108-111.
    const std::vector<uint8_t> identify = DriveIdentify(1);
    ASSERT_EQ(identify.size(), 512u);
    const uint8_t wwn[8] = {0x50, 0x0A, 0x07, 0x51, 0x12, 0x00, 0x00, 0x01};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(identify[216 + (i ^ 1)], wwn[i]) << i;

    // A begin serial whose end is no hexadecimal number gives no WWN: Start
    // refuses it before the serial is given out.
    SetConfig("SNRULE", "1");
    SetConfig("SERIALBEGIN", "VX26120000ZZ");
    SettingFlags.ENABLECPGWWN = 1;
    size_t before = Vx(1).received().size();
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    ASSERT_FALSE(prompter_.shown().empty());
    EXPECT_NE(prompter_.shown().front().text.find(
                  "[TEST] SERIALBEGIN: \"VX26120000ZZ\" gives no WWN by [FUNCTION] ENABLECPGWWN"),
              std::string::npos)
        << prompter_.shown().front().text;
    EXPECT_EQ(Vx(1).received().size(), before) << "no command went to the drive";
    // A drive's own serial that gives no WWN (Keep SN): KeptSerialTest.
}

// The number written back for the next drive is checked as the next load
// reads it: one whose leading number no longer fits the WWN rule's 32 bits is
// not written, so the port that needs it takes no number, and the counter
// stays at a value a load takes.
TEST_F(RunTest, ANextSerialTheLoadWouldRefuseIsNotWrittenBack) {
    AddDrive(1);
    AddDrive(2);
    Init();
    // The load reads the rule's key by the file's word, the run by start-up's.
    testpage::WriteKey(dir_ / "VUV_IR/Setting.set", "FUNCTION", "ENABLEVARAVUWWN", "1");
    SettingFlags.ENABLEVARAVUWWN = 1;
    SetConfig("EnVARAVUWWN", "1", "CID");
    SetConfig("SERIALMASK", "##########AB");
    SetConfig("SERIALBEGIN", "4294967294AB");
    SetConfig("SERIALEND", "4294967299AB");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    EXPECT_EQ(std::string(g_PortLaunch[1].serialNumber), "4294967294AB");
    EXPECT_NE(PortPassFail[2].load(), 1) << RowStatus(2);
    EXPECT_EQ(std::string(g_PortLaunch[2].serialNumber), "");
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "4294967295AB");
    ASSERT_FALSE(prompter_.shown().empty());
    EXPECT_NE(prompter_.shown().back().text.find("Can't write the next serial number to"),
              std::string::npos)
        << prompter_.shown().back().text;
    EXPECT_NE(prompter_.shown().back().text.find("[TEST] SERIALBEGIN"), std::string::npos)
        << prompter_.shown().back().text;
    ConfigOptions loaded;
    EXPECT_TRUE(LoadConfigFile(ConfigFile(), loaded).empty());
}

TEST_F(RunTest, ScannedLabelsGiveTheDrivesTheirNumbersAndAreUsedOnce) {
    AddDrive(1);
    AddDrive(2);
    Init();
    // The labels are longer than the configuration's serial numbers: the QC
    // at the end would fail them for that, which is not looked at here.
    SetConfig("QC", "0");
    SettingFlags.ENABLEBARCODEWWN = 1;
    SettingFlags.ShowPPID = 1;
    // Without a scanned batch the start is refused, with either setting.
    OnBUTTONStart(*page_);
    ASSERT_EQ(prompter_.shown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown()[0].text, "Please Check the Barcode SN/WWN whether is inputted !");
    EXPECT_EQ(prompter_.shown()[0].caption, "Mastrel");
    SettingFlags.ENABLEBARCODE = 1;
    OnBUTTONStart(*page_);
    EXPECT_EQ(prompter_.shown().back().text, "Please Check the Barcode SN whether is inputted !");
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));
    EXPECT_EQ(Vx(1).received().size(), 0u);

    SettingFlags.ENABLEBARCODE = 0;
    const char* labels[2] = {"LBL0000000000000007", "LBL0000000000000019"};
    const char* wwns[2] = {"5000000000000A07", "5000000000000A19"};
    for (int i = 0; i < 2; ++i) {
        std::snprintf(g_BarcodeTables.serial[i], 64, "%s", labels[i]);
        std::snprintf(g_BarcodeTables.wwn[i], 17, "%s", wwns[i]);
        // A full-width PPID leaves no room for a terminator in its table.
        std::memset(g_BarcodeTables.ppid[i], 'P', 24);
    }
    g_BarcodeTables.entered = 1;
    const size_t boxes = prompter_.shown().size();
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown().size(), boxes) << ::testing::PrintToString(Boxes());
    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1);
        EXPECT_EQ(std::string(g_PortLaunch[port].serialNumber), labels[port - 1]);
        EXPECT_EQ(DriveSerial(port), labels[port - 1]);
        EXPECT_EQ(std::string(g_PortLaunch[port].wwn), wwns[port - 1]);
        EXPECT_EQ(g_PortLaunch[port].givenWwnB, 1);
        EXPECT_EQ(std::string(g_PortLaunch[port].ppid), std::string(24, 'P'));
    }
    // The file's numbers are not spent on labelled drives.
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000001");
    // The same labels are not given to the next batch.
    EXPECT_EQ(g_BarcodeTables.entered, 0);
    OnBUTTONStart(*page_);
    EXPECT_EQ(prompter_.shown().back().text,
              "Please Check the Barcode SN/WWN whether is inputted !");
    EXPECT_EQ(g_TotalCount.load(), 2u);
}

TEST_F(RunTest, APageClosedWhileItsPortRunsEndsThePortBeforeTheDaysTotals) {
    // A slow drive: the page goes long before it could finish.
    sim::DriveFaults slow;
    slow.latencyMicros = 20000;
    AddDrive(1, Healthy(), slow);
    Init();
    SettingFlags.RerevuvLog = 1;
    OpenCustomerLogHeader(*page_);
    g_pTestPageActive = page_.get();
    const std::string dayFile = page_->Logs().runLogPath;
    ASSERT_FALSE(dayFile.empty());
    OnBUTTONStart(*page_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_PortLaunch[1].state.load() != 1 && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(g_PortLaunch[1].state.load(), 1);
    page_.reset();

    EXPECT_EQ(g_PortLaunch[1].state.load(), 2);
    EXPECT_EQ(PortPassFail[1].load(), 2) << "a drive stopped half-way never passes";
    std::string log;
    ASSERT_TRUE(platform::fs::ReadFile(dayFile, log));
    const size_t totals = log.find("Total Products:");
    ASSERT_NE(totals, std::string::npos) << log;
    // The port's own row, then totals that count it.
    EXPECT_EQ(log.find("Total Products:         1\r\n"), totals) << log;
    EXPECT_NE(log.find("Defective Products:     1\r\n", totals), std::string::npos) << log;
    EXPECT_EQ(log.find("Total Products:", totals + 1), std::string::npos) << log;
}

TEST_F(RunTest, TheStatusPanesShowTheCountsAsTheyAreWhenDrawn) {
    Init();
    // Port 3 books; before its pane update is drawn, another port's booking
    // (whose own update was drawn first) has moved the counts on.
    BookEarlyFailure(*page_, 3, "Open handle fail !!", 0x50);
    g_TotalCount = 2;
    g_PassCount = 1;
    QCoreApplication::processEvents();
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(0), "Test Count : 2");
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(1), "Pass : 1");
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(2), "Fail : 1");
}

// With the completeness check on, the page clears its bar-code tables as
// soon as the ports are allotted: each port still gets its own entries.
TEST_F(RunTest, BarCodesCheckedForCompletenessStillReachTheirPorts) {
    AddDrive(1);
    AddDrive(2);
    Init();
    // The labels are longer than the configuration's serial numbers: the QC
    // at the end would fail them for that, which is not looked at here.
    SetConfig("QC", "0");
    SettingFlags.ENABLEBARCODEWWN = 1;
    SettingFlags.ShowPPID = 1;
    SettingFlags.CheckBarcodeAllInput = 1;
    g_BarcodeTables = BarcodeTables{};
    OnBUTTONStart(*page_);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(prompter_.shown().back().text, "Port 1 Serial Number is empty in Barcode!");
    EXPECT_EQ(g_PortLaunch[1].state.load(), 0) << "no port started without its bar codes";
    // Without the completeness check, Start still wants the batch's entries.
    SettingFlags.CheckBarcodeAllInput = 0;
    OnBUTTONStart(*page_);
    EXPECT_EQ(prompter_.shown().back().text,
              "Please Check the Barcode SN/WWN whether is inputted !");
    SettingFlags.CheckBarcodeAllInput = 1;

    const char* serials[] = {"BC0000000001", "BC0000000002"};
    const char* wwns[] = {"5000000000000A01", "5000000000000A02"};
    const char* ppids[] = {"PPID-PORT-ONE", "PPID-PORT-TWO"};
    for (int i = 0; i < 2; ++i) {
        std::strcpy(g_BarcodeTables.serial[i], serials[i]);
        std::strcpy(g_BarcodeTables.wwn[i], wwns[i]);
        std::strcpy(g_BarcodeTables.ppid[i], ppids[i]);
    }
    g_BarcodeTables.entered = 1;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    for (int port : {1, 2}) {
        EXPECT_EQ(PortStepCodes[port - 1].load(), 255u) << port;
        EXPECT_EQ(std::string(g_PortLaunch[port].serialNumber), serials[port - 1]);
        EXPECT_EQ(std::string(g_PortLaunch[port].wwn), wwns[port - 1]);
        EXPECT_EQ(std::string(g_PortLaunch[port].ppid), ppids[port - 1]);
        EXPECT_EQ(g_PortLaunch[port].givenWwnB, 1);
        EXPECT_EQ(DriveSerial(port), serials[port - 1]);
    }
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000001") << "no number was taken from the file";
    EXPECT_EQ(g_BarcodeTables.entered, 0);
    EXPECT_EQ(g_BarcodeTables.serial[0][0], 0) << "cleared for the next batch";

    // Without new entries the next Start is refused again.
    OnBUTTONStart(*page_);
    EXPECT_EQ(prompter_.shown().back().text, "Port 1 Serial Number is empty in Barcode!");
    g_BarcodeTables = BarcodeTables{};
}

// The kit's production line ends with the QC procedure, its CID feature
// settings included: the drive the run builds passes its own QC, and the
// same drive with one feature bit changed on it fails on that item.
TEST_F(RunTest, ADriveTheRunBuildsPassesItsOwnQcAndAChangedCidFieldFailsIt) {
    ASSERT_EQ(ConfigValue("QC"), "1");
    ASSERT_EQ(testsupport::GetPrivateProfileInt("QC", "CheckCID", 0, ConfigFile().c_str()), 1);
    // One number for both runs: the QC-only run checks the serial the
    // production run gave.
    SetConfig("SNRULE", "1");
    AddDrive(1);
    Init();
    Vx(1).SetReceivedLog(true);
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortStepCodes[0].load(), 255u) << RowStatus(1);
    EXPECT_EQ(PortErrorCodes[0].load(), 0u) << RowStatus(1);

    ClearDriveHipm(1);
    if (HasFatalFailure()) return;

    SettingFlags.QCTestOnly = 1;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortStepCodes[0].load(), static_cast<uint32_t>(kStepQc)) << RowStatus(1);
    EXPECT_EQ(PortErrorCodes[0].load(), 53u) << RowStatus(1);
    EXPECT_NE(RowStatus(1).find("/(35-0D) CID Mismatch<HIPM>"), std::string::npos) << RowStatus(1);
    EXPECT_EQ(BuildPortResultMask(), 1u);
}

// A configuration that lacks a key the run needs is refused for that key,
// as the command line refuses it; the WWN.ini message stays for a WWN.ini
// that fails a configuration asking for it.
TEST_F(RunTest, AStartOnAConfigurationLackingARunKeySaysWhichKey) {
    AddDrive(1);
    Init();
    ASSERT_FALSE(std::filesystem::exists(dir_ / "WWN.ini"));
    ASSERT_EQ(platform::WritePrivateProfileString("CID", "WWN16", nullptr, ConfigFile().c_str()),
              1);
    OnBUTTONStart(*page_);
    EXPECT_EQ(g_MPRunning.load(), 0);
    ASSERT_EQ(prompter_.shown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown()[0].text,
              "Config\\FullProduction.ini lacks [CID] WWN16, which a run needs");
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(PortStepCodes[0].load(), 0u);

    SetConfig("WWN16", "1", "CID");
    OnBUTTONStart(*page_);
    EXPECT_EQ(g_MPRunning.load(), 0);
    ASSERT_EQ(prompter_.shown().size(), 2u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown()[1].text, "Please Check the WWN.ini file!");
}

// The auto-handler's WWN16 check and Start read the same key: a
// configuration that needs no WWN table is not refused by one of them, and
// one that needs it is refused by both.
TEST_F(RunTest, StartAndTheWwn16CheckAskTheSameKeyForTheWwnTable) {
    AddDrive(1);
    Init();
    ASSERT_FALSE(std::filesystem::exists(dir_ / "WWN.ini"));

    // The kit's configuration has [CID] WWN16=0: no table needed.
    EXPECT_EQ(CheckWWN16(*page_), 1) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortPassFail[1].load(), 1);

    // [CID] WWN16=1 without "\WWN.ini": both refuse.
    SetConfig("WWN16", "1", "CID");
    EXPECT_EQ(CheckWWN16(*page_), 0);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown().back().text, "Please Check the WWN.ini file");
    EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
    OnBUTTONStart(*page_);
    ASSERT_EQ(prompter_.shown().size(), 2u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown().back().text, "Please Check the WWN.ini file!");
    EXPECT_EQ(g_TotalCount.load(), 1u) << "the refused start ran no port";
}

// The PSID changer gives each drive the PSID its port has in the tool state
// file: a port with none is skipped, never given an empty PSID.
TEST_F(RunTest, ThePsidChangerGivesEachDriveItsOwnPsidFromTheToolStateFile) {
    const char* psid = "PSID0123456789ABCDEFGHIJKLMNOPQR";
    ASSERT_EQ(std::strlen(psid), 32u);
    const std::string setting = dir_ / "VUV_IR/Setting.set";
    testpage::WriteKey(setting, "SNINDICATOR", "ENSNINDICATOR", "0");
    testpage::WriteKey(setting, "SNINDICATOR", "ENPSIDChange", "1");
    testpage::WriteKey(setting, "SNINDICATOR", "PSID1", psid);
    // Drives that were produced: their ISP runs.
    sim::VxProfile produced = Healthy();
    produced.initialState = sim::VxFwState::kIsp;
    produced.ispInstalled = true;
    AddDrive(1, produced);
    AddDrive(2, produced);
    Init();
    ASSERT_EQ(SettingFlags.ENPSIDChange, 1) << "read with the page's settings";
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());

    EXPECT_EQ(PortPassFail[1].load(), 1)
        << "step " << PortStepCodes[0].load() << " error " << PortErrorCodes[0].load();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Vx(1).psid()), 32), psid);
    EXPECT_EQ(std::string(g_PortLaunch[1].psid), psid);

    // Port 2's PSID is left at "DEFAULT": that drive is not touched.
    EXPECT_EQ(RowStatus(2), "Skip Case!");
    EXPECT_EQ(Vx(2).received().size(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Vx(2).psid()), 32), std::string(32, '\0'));
    EXPECT_EQ(g_PassCount.load(), 1u);
}

// A PSID that the run would write empty fails the drive before anything is
// sent to it; the drives whose PSIDs are there still run.
TEST_F(RunTest, ADriveThatWouldGetAnEmptyPsidFailsBeforeItsRun) {
    AddDrive(1);
    AddDrive(2);
    Init();
    // The labels are longer than the configuration's serial numbers: the QC
    // at the end would fail them for that, which is not what is looked at here.
    SetConfig("QC", "0");
    SetConfig("AES", "1", "CID");
    SetConfig("TCG", "1", "CID");
    SettingFlags.ENABLEBARCODEWWN = 1;
    SettingFlags.ShowBarcodePSIDMSID = 1;
    const char* psid = "PSIDFROMLABEL0123456789ABCDEFGHI";
    for (int i = 0; i < 2; ++i) {
        std::snprintf(g_BarcodeTables.serial[i], 64, "LBL00000000000000%02d", i + 1);
        std::snprintf(g_BarcodeTables.wwn[i], 17, "5000000000000B%02d", i + 1);
        std::memcpy(g_BarcodeTables.msid[i], "MSIDFROMLABEL012", 16);
    }
    std::memcpy(g_BarcodeTables.psid[0], psid, 32);  // port 2's label has no PSID
    g_BarcodeTables.entered = 1;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());

    EXPECT_EQ(PortPassFail[1].load(), 1)
        << "step " << PortStepCodes[0].load() << " error " << PortErrorCodes[0].load();
    EXPECT_EQ(std::string(g_PortLaunch[1].psid), psid);
    EXPECT_EQ(g_PortLaunch[1].givenPsid, 1);
    EXPECT_EQ(PortPassFail[2].load(), 2);
    EXPECT_EQ(RowStatus(2), "PSID is empty, nothing to write !!");
    EXPECT_EQ(PortResultMark(2), 0x0058);
    EXPECT_EQ(Vx(2).received().size(), 0u) << "no command went to the drive";
    EXPECT_EQ(BuildPortResultMask(), 0x2u);
}

// Options that promise each drive a WWN but give none are refused before
// anything runs, with the options named.
struct NoWwnCase {
    const char* what;
    int32_t SettingFlagsRecord::*option;
    bool barcodes;
    const char* message;
};

class NoWwnOptionTest : public RunTest, public ::testing::WithParamInterface<NoWwnCase> {};

TEST_P(NoWwnOptionTest, StartRefusesOptionsThatGiveNoWwn) {
    const NoWwnCase& c = GetParam();
    AddDrive(1);
    Init();
    SettingFlags.*c.option = 1;
    if (c.barcodes) {
        SettingFlags.ENABLEBARCODEWWN = 1;
        std::snprintf(g_BarcodeTables.serial[0], 64, "LBL0000000000000001");
        std::snprintf(g_BarcodeTables.wwn[0], 17, "5000000000000C01");
        g_BarcodeTables.entered = 1;
    }
    OnBUTTONStart(*page_);
    ASSERT_EQ(prompter_.shown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(prompter_.shown()[0].text, c.message);
    EXPECT_EQ(prompter_.shown()[0].caption, "Mastrel");
    EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_EQ(Vx(1).received().size(), 0u);
    g_BarcodeTables = BarcodeTables{};
}

INSTANTIATE_TEST_SUITE_P(
    Options, NoWwnOptionTest,
    ::testing::Values(
        NoWwnCase{"the default WWN with bar codes", &SettingFlagsRecord::ENABLEDEFAULTWWN, true,
                  "ENABLEDEFAULTWWN=1 with ENABLEBARCODEWWN=1 gives the drives no WWN, please "
                  "check."},
        NoWwnCase{"the customer's WWN without its rule", &SettingFlagsRecord::ENABLEVARAVUWWN,
                  false,
                  "ENABLEVARAVUWWN=1 needs EnVARAVUWWN or EnCISCOWWN in the configuration, "
                  "please check."}));

// With a rule that makes the WWN from the serial number, the default-WWN
// option with labels gives each drive that WWN.
TEST_F(RunTest, TheDefaultWwnWithLabelsRunsWhenTheSerialMakesTheWwn) {
    AddDrive(1);
    Init();
    SettingFlags.ENABLEBARCODEWWN = 1;
    SettingFlags.ENABLEDEFAULTWWN = 1;
    SettingFlags.ENABLECPGWWN = 1;
    std::snprintf(g_BarcodeTables.serial[0], 64, "LBL012345678");  // the length SNLEN gives
    std::snprintf(g_BarcodeTables.wwn[0], 17, "5000000000000E01");
    g_BarcodeTables.entered = 1;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortPassFail[1].load(), 1);
    EXPECT_EQ(std::string(g_PortLaunch[1].wwn), "500A075112345678");
}

// A port whose WWN comes out empty or zero is failed before its drive is
// touched; a port with its WWN runs.
TEST_F(RunTest, APortWhoseWwnEndsEmptyOrZeroFailsBeforeItsRun) {
    for (int port : {1, 2, 3}) AddDrive(port);
    Init();
    // The labels are longer than the configuration's serial numbers: the QC
    // at the end would fail them for that, which is not what is looked at here.
    SetConfig("QC", "0");
    SettingFlags.ENABLEBARCODEWWN = 1;
    const char* wwns[3] = {"5000000000000D01", "", "0000000000000000"};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(g_BarcodeTables.serial[i], 64, "LBL00000000000000%02d", i + 1);
        std::snprintf(g_BarcodeTables.wwn[i], 17, "%s", wwns[i]);
    }
    g_BarcodeTables.entered = 1;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortPassFail[1].load(), 1);
    for (int port : {2, 3}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 2);
        EXPECT_EQ(RowStatus(port), "No WWN for this drive, nothing to write !!");
        EXPECT_EQ(PortResultMark(port), 0x0058);
        EXPECT_EQ(Vx(port).received().size(), 0u);
    }
    EXPECT_EQ(BuildPortResultMask(), 0b110u);
}

// Drives that fail the scan are drives of the run: Start books them failed
// with their report rows, the drives after them run on their own ports, and
// the exit mask names exactly the drives that did not pass.
TEST_F(RunTest, DrivesThatFailTheScanAreFailedDrivesOfTheRun) {
    sim::VxProfile hangs = Healthy();
    hangs.hangOpcode = 0x20;
    sim::VxProfile otherModel = Healthy();
    otherModel.modelText = "VX9999";
    AddDrive(1);
    AddDrive(2, hangs);
    AddDrive(3, otherModel);
    AddDrive(4);
    Init();
    ASSERT_EQ(SettingFlags.ENABLE_MP_LOG, 1);
    page_->control<QAbstractButton>(tp::IDC_SCAN)->click();
    ASSERT_EQ(g_TestPageScan.readyPortMask, 0b1001u) << ::testing::PrintToString(Boxes());
    page_->control<QAbstractButton>(tp::IDC_START)->click();
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());

    for (int port : {1, 4}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1);
        EXPECT_EQ(DriveSerial(port), std::string(g_PortLaunch[port].serialNumber));
    }
    const std::pair<int, const char*> failed[] = {{2, "Read FlashID Fail!!"},
                                                  {3, "Controller is not VX7092/VX7093 !!"}};
    for (const auto& [port, row] : failed) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 2);
        EXPECT_EQ(RowStatus(port), row);
        EXPECT_EQ(page_->PortTile(port)->caption(), "X");
        EXPECT_EQ(g_PortLaunch[port].serialNumber[0], 0) << "no number is spent on it";
    }
    EXPECT_EQ(PortResultMark(2), kMarkFlashIdNotRead);
    EXPECT_EQ(PortResultMark(3), kMarkOtherModel);
    EXPECT_EQ(g_TotalCount.load(), 4u);
    EXPECT_EQ(g_FailCount.load(), 2u);
    EXPECT_EQ(BuildPortResultMask(), 0b0110u);
    EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000003") << "two numbers given";

    // Every drive has its row in the day file's CSV twin.
    std::set<std::string> rows;
    for (const std::string& row : CsvRows()) {
        rows.insert(row.substr(0, row.find(',')) + ":" + row.substr(row.rfind(',') + 1));
    }
    EXPECT_EQ(rows, (std::set<std::string>{"1:Pass", "2:Fail", "3:Fail", "4:Pass"}));
}

}  // namespace
}  // namespace runtest
