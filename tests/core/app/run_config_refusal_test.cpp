// Start and the QC button refuse a configuration a run would have to wrap,
// cut or read two ways: before any serial number is given out or any drive
// written, with a box that names the key, its value and its range (or the
// file and the line), as the operator presses the page's own buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <vector>

#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"

namespace runtest {
namespace {

struct Key {
    const char* section;
    const char* key;
    const char* value;  // nullptr removes the key
};

struct RefusedCase {
    std::string name;
    std::vector<Key> config;
    std::vector<Key> setting;  // of the tool state file
    std::string said;          // what the refusal's box holds
    // Lines as a person writes them by hand: put after the configuration's
    // first line (its [TEST] header), and added at the end of each file.
    std::string configAfterHeader = {};
    std::string configTail = {};
    std::string settingTail = {};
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
        std::string text;
        ASSERT_TRUE(platform::fs::ReadFile(ConfigFile(), text));
        ASSERT_EQ(text.rfind("[TEST]\r\n", 0), 0u) << "the configuration starts with [TEST]";
        text.insert(8, c.configAfterHeader);
        ASSERT_TRUE(platform::fs::WriteFileAtomic(ConfigFile(), text + c.configTail));
        ASSERT_TRUE(platform::fs::ReadFile(SettingFile(), text));
        ASSERT_TRUE(platform::fs::WriteFileAtomic(SettingFile(), text + c.settingTail));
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
        PressOnEachCase(button, state, RefusedCases(ConfigValue("FLASHDBINFO")));
    }
    void PressOnEachCase(int button, sim::VxFwState state, const std::vector<RefusedCase>& cases) {
        for (const RefusedCase& c : cases) {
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
    void ExpectSaid(size_t from, const std::string& said) {
        const std::vector<ui::ScriptedPrompter::Shown> boxes = prompter_.shown();
        ASSERT_GT(boxes.size(), from) << "no box";
        EXPECT_NE(boxes[from].text.find(said), std::string::npos) << boxes[from].text;
        EXPECT_EQ(boxes[from].caption, "ERROR");
    }
};

std::vector<RefusedCase> RefusedCases(const std::string& flashInfo) {
    static std::string typo;
    typo = MistypedFlashInfo(flashInfo);
    // A value its field refuses, said as the refusal says it.
    auto dec = [](const char* section, const char* key, const char* value, const char* range) {
        return RefusedCase{std::string(key) + "=" + value,
                           {{section, key, value}},
                           {},
                           std::string("[") + section + "] " + key + ": \"" + value +
                               "\" is not a decimal number from " + range};
    };
    return {
        dec("TEST", "TIMEOUT", "2147482", "0 to 2147481"),
        dec("TEST", "TIMEOUT", "-1", "0 to 2147481"),
        dec("CID", "ThermalThrottlingStage1", "300", "0 to 255"),
        dec("CID", "SSCRange", "256", "0 to 8"),
        dec("CID", "AdjustTemperatureValue", "200", "-99 to 127"),
        dec("CID", "NandPECycle", "70000", "0 to 65535"),
        {"an early retire PE count the build and the QC read two ways",
         {{"CID", "EarlyRetirePE", "0x10"}},
         {},
         "[CID] EarlyRetirePE: \"0x10\" is not a decimal number from 0 to 65535"},
        // Numbers cut at their first other character, or read in another base.
        dec("TEST", "MANUALCAP", "1e6", "0 to 4294967295"),
        dec("TEST", "MANUALCAP", "900000abc", "0 to 4294967295"),
        dec("TEST", "MANUALCAP", "0xF4240", "0 to 4294967295"),
        {"a WWN with a letter O for a zero",
         {{"CID", "WWNStr", "5000000000O00001"}},
         {},
         "[CID] WWNStr: \"5000000000O00001\" is not exactly 16 hexadecimal digits, or empty"},
        {"a WWN of twelve digits",
         {{"CID", "WWNStr", "500000000001"}},
         {},
         "[CID] WWNStr: \"500000000001\" is not exactly 16 hexadecimal digits"},
        // Fields of a few bits.
        dec("TEST", "FormFactor", "17", "0 to 4"),
        dec("TEST", "DRAMVENDOR", "8", "0 to 7"),
        dec("TEST", "DRAMCLOCK", "4", "0 to 1"),
        dec("TEST", "DRAMSize", "16", "0 to 15"),
        {"a DRAM size this generation's three bits cannot hold",
         {{"TEST", "DRAMSize", "8"}},
         {},
         "[TEST] DRAMSize: 8 is more than the DRAM set-up's three bits hold (0 to 7)"},
        // Bytes and words.
        dec("TEST", "DRAMTESTLOOP", "256", "0 to 255"),
        dec("TEST", "DRAMTESTLOOP", "-1", "0 to 255"),
        dec("CID", "EarlyMoveTH", "300", "0 to 67"),
        dec("CID", "RDTECCFailTH", "256", "0 to 255"),
        dec("CID", "RDTHours", "256", "0 to 255"),
        dec("CID", "RDTTempFailTH", "300", "0 to 81"),
        dec("CID", "RDTLoops", "300", "0 to 255"),
        dec("CID", "LTSSetupTime", "300", "0 to 255"),
        dec("CID", "RDTMT1IN", "300", "0 to 255"),
        dec("CID", "RestrictCH0CE", "256", "0 to 255"),
        {"a hexadecimal byte with a letter past F",
         {{"CID", "ThrmlClbrtA", "5Z"}},
         {},
         "[CID] ThrmlClbrtA: \"5Z\" is not 1 to 2 hexadecimal digits"},
        dec("CID", "POHTHA", "70000", "0 to 65535"),
        // A serial rule that gives no serial.
        dec("TEST", "SNRULE", "7", "0 to 3"),
        dec("TEST", "SNRULE", "-1", "0 to 3"),
        {"a begin serial shorter than SNLEN gives",
         {{"TEST", "SERIALBEGIN", "VX26120001"}},
         {},
         "[TEST] SERIALBEGIN: \"VX26120001\" holds 10 characters; SNLEN 2 gives serials of 12"},
        // Identity texts that reach the drives.
        {"a begin serial with control bytes",
         {{"TEST", "SERIALBEGIN", "VX2612\x01\x02\x03\x04\x05\x06"}},
         {},
         "[TEST] SERIALBEGIN: \"VX2612\\x01\\x02\\x03\\x04\\x05\\x06\" is not printable text"},
        {"an end serial with a control byte",
         {{"TEST", "SERIALEND",
           "VX2612\x7F"
           "99999"}},
         {},
         "[TEST] SERIALEND: \"VX2612\\x7F99999\" is not printable text"},
        {"a PSID with a control byte",
         {{"CID", "PSID", "PSID\x01"}},
         {},
         "[CID] PSID: \"PSID\\x01\" is not printable text (characters 0x20 to 0x7E) of at most "
         "32 characters"},
        {"an MSID with a delete byte",
         {{"CID", "MSID", "MSID\x7F"}},
         {},
         "[CID] MSID: \"MSID\\x7F\" is not printable text"},
        {"a model name with a control byte",
         {{"TEST", "MODELSTRING", "VX7093\x02SSD"}},
         {},
         "[TEST] MODELSTRING: \"VX7093\\x02SSD\" is not printable text"},
        // Misspelt sections and keys that would switch a check off.
        {"a misspelt [QC] section",
         {{"QCC", "CheckDiskSize", "1"}},
         {},
         "[QCC]: is not a section this program reads; did you mean [QC]?"},
        {"a misspelt check key",
         {{"QC", "CheckDiskSise", "1"}},
         {},
         "[QC] CheckDiskSise: is not a key this program reads in [QC]; did you mean "
         "CheckDiskSize?"},
        {"a misspelt begin serial, which would leave the serials to the default",
         {{"TEST", "SERIALBEGN", "VX2612000001"}},
         {},
         "[TEST] SERIALBEGN: is not a key this program reads in [TEST]; did you mean "
         "SERIALBEGIN?"},
        {"an SN changer serial with a delete byte",
         {},
         {{"SNINDICATOR", "ENSNINDICATOR", "1"},
          {"SNINDICATOR", "PHYSICALDRIVE1_SN",
           "VX\x7F"
           "1"}},
         "[SNINDICATOR] PHYSICALDRIVE1_SN: \"VX\\x7F"
         "1\" is not printable text"},
        {"an SN changer serial past the 0x7E characters",
         {},
         {{"SNINDICATOR", "ENSNINDICATOR", "1"},
          {"SNINDICATOR", "PHYSICALDRIVE1_SN",
           "VX\xC3\xA9"
           "1"}},
         "[SNINDICATOR] PHYSICALDRIVE1_SN: \"VX\xC3\xA9"
         "1\" is not printable text"},
        {"a misspelt SMART key",
         {{"CID", "EnableSMRT", "1"}},
         {},
         "[CID] EnableSMRT: is not a key this program reads in [CID]; did you mean EnableSMART?"},
        {"the erase interval's [CID] copy saying another value",
         {{"TEST", "ExtendEraseInterval", "1"}, {"CID", "ExtendEraseInterval", "2"}},
         {},
         "[CID] ExtendEraseInterval: \"2\" differs from [TEST] ExtendEraseInterval 1"},
        {"the erase-fail switch's [CID] copy saying another value",
         {{"TEST", "IgnoreEraseFailStatus", "1"}, {"CID", "IgnoreEraseFailStatus", "0"}},
         {{"OPTION", "ShowIgnoreEraseFailStatus", "1"}},
         "[CID] IgnoreEraseFailStatus: \"0\" differs from [TEST] IgnoreEraseFailStatus 1"},
        {"a begin serial the counter cannot step",
         {{"TEST", "SERIALBEGIN", "VX26X2000001"}},
         {},
         "[TEST] SERIALBEGIN: \"VX26X2000001\" holds 'X' at position 5, where SERIALMASK "
         "counts ('#')"},
        {"a mistyped flash ID in FLASHDBINFO",
         {{"TEST", "FLASHDBINFO", typo.c_str()}},
         {},
         "is malformed: token 2 \"6X\" is not a hexadecimal number."},
        // The tool state file: what the window read at start-up and the file
        // as it is at Start.
        {"a tool state time-out of -1",
         {},
         {{"OPTION", "TIMEOUT", "-1"}},
         "[OPTION] TIMEOUT: \"-1\" is not a decimal number from 1 to 2147481"},
        {"a tool state time-out of 0",
         {},
         {{"OPTION", "TIMEOUT", "0"}},
         "[OPTION] TIMEOUT: \"0\" is not a decimal number from 1 to 2147481"},
        {"a tool state time-out of 1e4",
         {},
         {{"OPTION", "TIMEOUT", "1e4"}},
         "[OPTION] TIMEOUT: \"1e4\" is not a decimal number from 1 to 2147481"},
        {"a tool state time-out in seconds",
         {},
         {{"OPTION", "TIMEOUT", "4000s"}},
         "[OPTION] TIMEOUT: \"4000s\" is not a decimal number from 1 to 2147481"},
        {"a misspelt option",
         {},
         {{"OPTION", "SkipWW", "1"}},
         "[OPTION] SkipWW: is not a key this program reads in [OPTION]; did you mean SkipWWN?"},
        // What the Windows reader would not read as written, naming both lines.
        {"a model name in a second [TEST], which is never read",
         {},
         {},
         "[TEST] MODELSTRING: stands in the second [TEST] at line ",
         "",
         "[TEST]\r\nMODELSTRING=VX7093 LINE3 SSD\r\n"},
        {"SNALIGNRIGHT in a second [OPTION], which is never read",
         {},
         {},
         "[OPTION] SNALIGNRIGHT: stands in the second [OPTION] at line ",
         "",
         "",
         "[OPTION]\r\nSNALIGNRIGHT=1\r\n"},
        {"a key set again to another value",
         {},
         {},
         "[TEST] SNLEN: is set again to \"2\"; line 2 sets it to \"5\", the value a read takes: "
         "keep one",
         "SNLEN=5\r\n"},
        // [TEST] copies of the [CID] words the program reads (older readers
        // take them from [TEST]) say the same or refuse the file.
        {"a [TEST] copy of WWN16 saying another value",
         {{"CID", "WWN16", "0"}, {"TEST", "WWN16", "1"}},
         {},
         "[TEST] WWN16: \"1\" differs from [CID] WWN16 0, which the build and the run take"},
        {"a [TEST] copy of a channel's CE mask saying another value",
         {{"CID", "RestrictCH2CE", "0"}, {"TEST", "RestrictCH2CE", "3"}},
         {},
         "[TEST] RestrictCH2CE: \"3\" differs from [CID] RestrictCH2CE 0"},
        {"a [TEST] copy of EnLoadPSIDFile the run does not take",
         {{"TEST", "EnLoadPSIDFile", "1"}},
         {},
         "[TEST] EnLoadPSIDFile: \"1\" differs from [CID] EnLoadPSIDFile 0, which the run takes"},
    };
}

// Serials the run would shape into no WWN, or into one the QC counts
// short: Start's refusals (a QC gives out no serial).
std::vector<RefusedCase> SerialShapeCases() {
    return {
        {"a begin serial right-aligned where the QC counts it",
         {},
         {{"OPTION", "SNALIGNRIGHT", "1"}},
         "[TEST] SERIALBEGIN: \"VX2612000001\", right-aligned in 20 columns by [OPTION] "
         "SNALIGNRIGHT, is counted by the QC ([TEST] QC) as 0 characters where SNLEN 2 gives 12: "
         "every drive would fail \"SN Length Mismatch\""},
        {"a right-aligned begin serial the WWN rule makes no WWN of",
         {{"TEST", "QC", "0"}},
         {{"OPTION", "SNALIGNRIGHT", "1"}, {"FUNCTION", "ENABLEAVANTWWN", "1"}},
         "[TEST] SERIALBEGIN: \"VX2612000001\", right-aligned in 20 columns by [OPTION] "
         "SNALIGNRIGHT, gives no WWN by [FUNCTION] ENABLEAVANTWWN (\"5888914\" and the serial's "
         "last 9 characters, which must be hexadecimal digits)"},
        {"a fixed letter of the mask where the WWN rule takes digits",
         {{"TEST", "SERIALMASK", "VX26Z2######"},
          {"TEST", "SERIALBEGIN", "VX26Z2000001"},
          {"TEST", "SERIALEND", "VX26Z2999999"}},
         {{"FUNCTION", "ENABLEAVANTWWN", "1"}},
         "[TEST] SERIALBEGIN: \"VX26Z2000001\" gives no WWN by [FUNCTION] ENABLEAVANTWWN"},
        {"a random serial the WWN rule makes no WWN of",
         {{"TEST", "SNRULE", "3"}},
         {{"FUNCTION", "ENABLECPGWWN", "1"}},
         "[TEST] SNRULE: a random serial (SNRULE 3) such as \"ZZZZZZZZZZZZ\" gives no WWN by "
         "[FUNCTION] ENABLECPGWWN"},
    };
}

// The SN changer's values of the tool state file that are not the field the
// drive carries (a finished drive takes them).
std::vector<RefusedCase> ChangerCases() {
    const std::vector<Key> changer = {{"SNINDICATOR", "ENSNINDICATOR", "1"},
                                      {"SNINDICATOR", "PHYSICALDRIVE1_SN", "VX2612000077"}};
    auto with = [](std::vector<Key> keys, const Key& k) {
        keys.push_back(k);
        return keys;
    };
    return {
        {"an SN changer serial of another length",
         {},
         with(changer, {"SNINDICATOR", "PHYSICALDRIVE2_SN", "ABCD"}),
         "[SNINDICATOR] PHYSICALDRIVE2_SN: \"ABCD\" holds 4 characters; SNLEN 2 of "},
        {"an SN changer WWN of 12 digits",
         {},
         with(changer, {"SNINDICATOR", "PHYSICALDRIVE1_WWN", "500000000001"}),
         "[SNINDICATOR] PHYSICALDRIVE1_WWN: \"500000000001\" is not exactly 16 or 32 hexadecimal "
         "digits, or empty"},
        {"an SN changer WWN of 15 digits",
         {},
         with(changer, {"SNINDICATOR", "PHYSICALDRIVE1_WWN", "500000000000001"}),
         "[SNINDICATOR] PHYSICALDRIVE1_WWN: \"500000000000001\" is not exactly 16 or 32"},
    };
}

// Start on two fresh drives: each refusal before anything of a run.
TEST_F(RunConfigRefusalTest, StartRefusesWhatTheRunWouldWrapCutOrReadTwoWays) {
    AddDrive(1);
    AddDrive(2);
    PressOnEachCase(tp::IDC_START, Vx(1).state());
}

// Before any serial is given out, Start refuses the serials the run would
// shape into no WWN or into one the QC counts short.
TEST_F(RunConfigRefusalTest, StartRefusesSerialsTheRunWouldShapeIntoNoWwnOrACountTheQcFails) {
    AddDrive(1);
    AddDrive(2);
    PressOnEachCase(tp::IDC_START, Vx(1).state(), SerialShapeCases());
}

// On drives Start built, whose ISP takes the SN changer's values: Start
// refuses the values that are not the field the drive carries, before any
// drive is written.
TEST_F(RunConfigRefusalTest, StartRefusesSnChangerValuesThatAreNotTheFieldTheDriveCarries) {
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    ScanAndStart();
    ASSERT_TRUE(Passed(1)) << RowStatus(1);
    page_.reset();
    ResetRunGlobals();
    PressOnEachCase(tp::IDC_START, sim::VxFwState::kIsp, ChangerCases());
}

// The mistyped FLASHDBINFO names the configuration's file and the line the
// key stands on.
TEST_F(RunConfigRefusalTest, AMistypedFlashIdNamesTheFileAndTheLine) {
    const std::string typo = MistypedFlashInfo(ConfigValue("FLASHDBINFO"));
    SetConfig("FLASHDBINFO", typo.c_str());
    const int line = testsupport::RawIni::Load(ConfigFile()).LineOf("TEST", "FLASHDBINFO");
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
    ASSERT_EQ(testsupport::GetPrivateProfileInt("QC", "CheckCID", 0, ConfigFile().c_str()), 1);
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
