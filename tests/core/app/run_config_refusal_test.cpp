// Start and the QC button refuse a configuration a run would have to wrap,
// cut or read two ways: before any serial number is given out or any drive
// written, with a box that names the key, its value and its range (or the
// file and the line), as the operator presses the page's own buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <vector>

#include "tests/core/app/run_fixture.h"

namespace runtest {
namespace {

struct Key {
    const char* section;
    const char* key;
    const char* value;  // nullptr removes the key
};

struct RefusedCase {
    const char* name;
    std::vector<Key> config;
    std::vector<Key> setting;  // of the tool state file
    const char* said;          // what the refusal's box holds
};

// The kit's flash line with its third flash ID byte mistyped.
std::string MistypedFlashInfo(const std::string& info) {
    const size_t second = info.find(',', info.find(',') + 1);
    std::string typo = info;
    typo.replace(second + 1, 2, "6X");
    return typo;
}

std::vector<RefusedCase> RefusedCases(const std::string& flashInfo);

class RunConfigRefusalTest : public OperatorTest {
  protected:
    std::string SettingFile() const { return dir_ / "VUV_IR/Setting.set"; }

    void Apply(const RefusedCase& c) {
        for (const Key& k : c.config) {
            ASSERT_EQ(platform::WritePrivateProfileString(k.section, k.key, k.value,
                                                          ConfigFile().c_str()),
                      1);
        }
        for (const Key& k : c.setting) SetOption(k.section, k.key, k.value);
    }

    // Nothing of a run happened: no port started, no serial given out, the
    // drives as they were, no timer of a run armed.
    void ExpectNoRun(const std::string& serialBegin, sim::VxFwState state) {
        EXPECT_EQ(g_MPRunning.load(), 0);
        EXPECT_EQ(ConfigValue("SERIALBEGIN"), serialBegin);
        for (int port = 1; port <= 2; ++port) {
            SCOPED_TRACE(port);
            EXPECT_EQ(PortStepCodes[port - 1].load(), 0u) << RowStatus(port);
            EXPECT_EQ(PortPassFail[port].load(), 0);
            EXPECT_STREQ(g_PortLaunch[port].serialNumber, "");
            EXPECT_EQ(Vx(port).state(), state);
        }
        EXPECT_EQ(g_TotalCount.load(), 0u);
        EXPECT_FALSE(page_->timerActive(tp::kTimerOverallTimeout));
        EXPECT_FALSE(page_->timerActive(tp::kTimerEndOfRun));
    }

    // Each case's files, the page opened on them, Scan Drive and then the
    // button pressed: refused, and nothing of a run; the files put back.
    void PressOnEachCase(int button, sim::VxFwState state) {
        for (const RefusedCase& c : RefusedCases(ConfigValue("FLASHDBINFO"))) {
            SCOPED_TRACE(c.name);
            std::string config, setting;
            ASSERT_TRUE(platform::fs::ReadFile(ConfigFile(), config));
            ASSERT_TRUE(platform::fs::ReadFile(SettingFile(), setting));
            Apply(c);
            const std::string serialBegin = ConfigValue("SERIALBEGIN");
            OpenPage();
            g_TestPageScan.done = 0;
            Press(tp::IDC_SCAN);
            ASSERT_EQ(PortCardFlags[1], 1) << ::testing::PrintToString(Boxes());
            const size_t from = prompter_.shown().size();
            Press(button);
            ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
            ExpectSaid(from, c.said);
            ExpectNoRun(serialBegin, state);
            EXPECT_FALSE(page_->RunState().qcRunActive);

            page_.reset();
            ResetRunGlobals();
            ASSERT_TRUE(platform::fs::WriteFileAtomic(ConfigFile(), config));
            ASSERT_TRUE(platform::fs::WriteFileAtomic(SettingFile(), setting));
        }
    }

    // The first box since `from` is the refusal's, with what the case says.
    void ExpectSaid(size_t from, const char* said) {
        const std::vector<ui::ScriptedPrompter::Shown> boxes = prompter_.shown();
        ASSERT_GT(boxes.size(), from) << "no box";
        EXPECT_NE(boxes[from].text.find(said), std::string::npos) << boxes[from].text;
        EXPECT_EQ(boxes[from].caption, "ERROR");
    }
};

std::vector<RefusedCase> RefusedCases(const std::string& flashInfo) {
    static std::string typo;
    typo = MistypedFlashInfo(flashInfo);
    return {
        {"a time-out that wraps the overall timer",
         {{"TEST", "TIMEOUT", "2147482"}},
         {},
         "[TEST] TIMEOUT: 2147482 is outside 0 to 2147481"},
        {"a negative time-out",
         {{"TEST", "TIMEOUT", "-1"}},
         {},
         "[TEST] TIMEOUT: -1 is outside 0 to 2147481"},
        {"a thermal stage the CID byte would cut",
         {{"CID", "ThermalThrottlingStage1", "300"}},
         {},
         "[CID] ThermalThrottlingStage1: \"300\" is not a decimal number from 0 to 255"},
        {"an SSC range past a byte",
         {{"CID", "SSCRange", "256"}},
         {},
         "[CID] SSCRange: 256 is outside 0 to 255"},
        {"a temperature adjustment past seven bits",
         {{"CID", "AdjustTemperatureValue", "200"}},
         {},
         "[CID] AdjustTemperatureValue: 200 is outside -99 to 127"},
        {"PE cycles past 16 bits",
         {{"CID", "NandPECycle", "70000"}},
         {},
         "[CID] NandPECycle: \"70000\" is not a decimal number from 0 to 65535"},
        {"an early retire PE count the build and the QC read two ways",
         {{"CID", "EarlyRetirePE", "0x10"}},
         {},
         "[CID] EarlyRetirePE: \"0x10\" is not a decimal number from 0 to 65535"},
        {"the erase interval's [CID] copy saying another value",
         {{"TEST", "ExtendEraseInterval", "1"}, {"CID", "ExtendEraseInterval", "2"}},
         {},
         "[CID] ExtendEraseInterval: \"2\" differs from [TEST] ExtendEraseInterval 1"},
        {"the erase-fail switch's [CID] copy saying another value",
         {{"TEST", "IgnoreEraseFailStatus", "1"}, {"CID", "IgnoreEraseFailStatus", "0"}},
         {{"OPTION", "ShowIgnoreEraseFailStatus", "1"}},
         "[CID] IgnoreEraseFailStatus: \"0\" differs from [TEST] IgnoreEraseFailStatus 1"},
        {"a begin serial with control bytes",
         {{"TEST", "SERIALBEGIN", "VX2612\x01\x02\x03\x04\x05\x06"}},
         {},
         "[TEST] SERIALBEGIN: \"VX2612\\x01\\x02\\x03\\x04\\x05\\x06\" holds byte 0x01 at "
         "position 7, which is not a printable character"},
        {"an end serial with a control byte",
         {{"TEST", "SERIALEND",
           "VX2612\x7F"
           "99999"}},
         {},
         "[TEST] SERIALEND: \"VX2612\\x7F99999\" holds byte 0x7F at position 7"},
        {"a begin serial the counter cannot step",
         {{"TEST", "SERIALBEGIN", "VX26X2000001"}},
         {},
         "[TEST] SERIALBEGIN: \"VX26X2000001\" holds 'X' at position 5, where SERIALMASK "
         "counts ('#')"},
        {"a mistyped flash ID in FLASHDBINFO",
         {{"TEST", "FLASHDBINFO", typo.c_str()}},
         {},
         "is malformed: token 2 \"6X\" is not a hexadecimal number."},
    };
}

// Start on two fresh drives: each refusal before anything of a run.
TEST_F(RunConfigRefusalTest, StartRefusesWhatTheRunWouldWrapCutOrReadTwoWays) {
    AddDrive(1);
    AddDrive(2);
    PressOnEachCase(tp::IDC_START, Vx(1).state());
}

// The mistyped FLASHDBINFO names the configuration's file and the line the
// key stands on.
TEST_F(RunConfigRefusalTest, AMistypedFlashIdNamesTheFileAndTheLine) {
    const std::string typo = MistypedFlashInfo(ConfigValue("FLASHDBINFO"));
    SetConfig("FLASHDBINFO", typo.c_str());
    const int line = platform::ini::IniFile::Load(ConfigFile()).LineOf("TEST", "FLASHDBINFO");
    ASSERT_GT(line, 0);
    AddDrive(1);
    OpenPage();
    Press(tp::IDC_SCAN);
    Press(tp::IDC_START);
    ASSERT_TRUE(WaitRunEnd());
    ASSERT_FALSE(prompter_.shown().empty());
    const std::string text = prompter_.shown().front().text;
    EXPECT_EQ(prompter_.shown().front().caption, "ERROR");
    EXPECT_EQ(text, "The flash information of " + ConfigValue("FLASHNAME") + " at line " +
                        std::to_string(line) + " of " + platform::fs::MapPath(ConfigFile()) +
                        " is malformed: token 2 \"6X\" is not a hexadecimal number.");
    EXPECT_EQ(PortStepCodes[0].load(), 0u);
}

// The longest time-out the timer holds is armed as it is, never shorter.
TEST_F(RunConfigRefusalTest, TheLongestTimeOutIsArmedInFull) {
    SetConfig("TIMEOUT", "2147481");
    AddDrive(1);
    OpenPage();
    Press(tp::IDC_SCAN);
    Press(tp::IDC_START);
    EXPECT_EQ(page_->timerInterval(tp::kTimerOverallTimeout), 2147483000);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
}

// The QC reads the values the build wrote, by the build's own reader: an
// erase interval kept in [TEST] alone is what the drive's own QC expects.
TEST_F(RunConfigRefusalTest, TheRunsQcExpectsTheValuesAsTheBuildReadThem) {
    ASSERT_EQ(ConfigValue("QC"), "1");
    ASSERT_EQ(platform::GetPrivateProfileInt("QC", "CheckCID", 0, ConfigFile().c_str()), 1);
    SetConfig("ExtendEraseInterval", "3");
    ASSERT_EQ(platform::WritePrivateProfileString("CID", "ExtendEraseInterval", nullptr,
                                                  ConfigFile().c_str()),
              1);
    SetConfig("EarlyRetirePE", "2500", "CID");
    AddDrive(1);
    OpenPage();
    ScanAndStart();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
}

// The QC button on a drive Start built: the same refusals, before the QC
// run starts.
TEST_F(RunConfigRefusalTest, TheQcButtonRefusesTheSameConfigurations) {
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    ScanAndStart();
    ASSERT_TRUE(Passed(1)) << RowStatus(1);
    page_.reset();
    ResetRunGlobals();

    SetOption("FUNCTION", "BeQCTool", "1");
    LoadPageFlags(SettingFile().c_str());
    PressOnEachCase(tp::IDC_QC, sim::VxFwState::kIsp);
}

}  // namespace
}  // namespace runtest
