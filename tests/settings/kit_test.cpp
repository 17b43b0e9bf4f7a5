// The sample kit read by the settings code: every key a run reads is in each
// configuration, with values the loaders take without complaint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_file.h"
#include "sim/kit/settings_kit.h"
#include "state/setting_flags.h"
#include "tests/settings/settings_support.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the sample kit's ini files through the same loaders the settings code runs. The fixture
// writes the kit into a temporary folder, and the tests compare the raw keys on disk with what the
// loaders put into ConfigOptions, SettingFlags and g_ChipCode. The last test needs no kit: it
// writes its own settings file for each gate word. SettingFlags and g_ChipCode are globals shared
// by the whole process, so the tests that load them clear SettingFlags first and reset what they
// changed at the end.
class SettingsKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        // A fatal failure here keeps the test body from running on a half-written kit.
        ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
    }
    testsupport::TempDir dir_;
};

TEST_F(SettingsKitTest, EveryConfigurationHoldsEveryKeyTheLoaderReads) {
    // Without this count an empty list would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_EQ(simkit::KitConfigs().size(), 4u);
    for (const simkit::KitConfig& c : simkit::KitConfigs()) {
        const std::string path = dir_ / ("Config/" + std::string(c.name) + ".ini");
        const testsupport::RawIni file = testsupport::RawIni::Load(path);
        for (const ConfigKey& row : ConfigKeyTable()) {
            EXPECT_TRUE(file.Get(row.section, row.key).has_value())
                << c.name << " lacks [" << row.section << "] " << row.key;
        }
        for (const char* key : {"FLASHNAME", "FLASHDBINFO", "ISPVersion"}) {
            EXPECT_TRUE(file.Get("TEST", key).has_value()) << c.name << " lacks " << key;
        }
        for (const char* key : {"CheckIDTable", "CheckModelName", "CheckSN", "CheckFWVer",
                                "CheckCID", "CheckDiskSize", "CheckFormFactor"}) {
            EXPECT_TRUE(file.Get("QC", key).has_value()) << c.name << " lacks [QC] " << key;
        }
        // The fallback "0" differs from the expected text, so a missing key fails too.
        EXPECT_EQ(file.GetString("CopyCmpPattern", "0"), "0-255");

        ConfigOptions options;
        const std::vector<ConfigProblem> problems =
            LoadConfigFile(path, options, settingstest::AllGatesOpen());
        for (const ConfigProblem& p : problems) {
            ADD_FAILURE() << c.name << ": [" << p.section << "] " << p.key << ": " << p.message;
        }
        // Equality is stricter than fitting: a first serial shorter than SerialLength fails as
        // well.
        EXPECT_EQ(static_cast<int32_t>(std::strlen(options.SERIALBEGIN)), options.SerialLength)
            << c.name << ": the serials fit their length";
    }
}

TEST_F(SettingsKitTest, ConfigurationsDifferInWhatTheRunDoes) {
    struct Case {
        const char* name;
        int32_t pretest, isp, copy, qc;
    };
    const Case cases[] = {
        {"FullProduction", 1, 1, 0, 1},
        {"PretestOnly", 1, 0, 0, 0},
        {"CopyCompare", 1, 1, 1, 0},
        {"QCOnly", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // A fresh record for each row keeps one configuration's values out of the next. The flags
        // passed are default ones, so these four options must load without any gate being opened.
        ConfigOptions o;
        LoadConfigFile(dir_ / ("Config/" + std::string(c.name) + ".ini"), o, SettingFlagsRecord{});
        EXPECT_EQ(o.PRETEST, c.pretest) << c.name;
        EXPECT_EQ(o.DOWNLOADISP, c.isp) << c.name;
        EXPECT_EQ(o.COPYCOMPARE, c.copy) << c.name;
        EXPECT_EQ(o.QC, c.qc) << c.name;
    }
    // The production line checks what it built, its CID feature settings too.
    EXPECT_EQ(testsupport::GetPrivateProfileInt("QC", "CheckCID", 0,
                                                (dir_ / "Config/FullProduction.ini").c_str()),
              1);
}

TEST_F(SettingsKitTest, ToolStateFileSelectsTheControllerAndTheFirstConfiguration) {
    const std::string setting = dir_ / "VUV_IR/Setting.set";
    SettingFlags = SettingFlagsRecord{};
    LoadMainSetting(setting.c_str());
    LoadTestPageSetting(setting.c_str());
    EXPECT_EQ(g_ChipCode, 2424);
    EXPECT_EQ(SettingFlags.ShowSetPeakTemp, 1);
    EXPECT_EQ(SettingFlags.B27RDT, 1);
    EXPECT_EQ(SettingFlags.ENGINEERMODE, 0);
    char list[64] = {};
    // The empty default turns a missing LISTNO into the path "Config/.ini", which the existence
    // check below then rejects.
    testsupport::GetPrivateProfileString("INITIAL", "LISTNO", "", list, sizeof list,
                                         setting.c_str());
    EXPECT_TRUE(platform::fs::Exists(dir_ / ("Config/" + std::string(list) + ".ini"))) << list;
    EXPECT_EQ(
        testsupport::GetPrivateProfileInt("TEST", "NUMOFBUTTON", 0, (dir_ / "default.ini").c_str()),
        16);
    // Only non-fatal checks come before this, so the reset is reached even when one of them fails.
    SettingFlags = SettingFlagsRecord{};
    g_ChipCode = 2423;
}

}  // namespace

namespace {

// Each settings word the configuration's gates use comes from its own key:
// set alone, a key turns on its own word and no other.
TEST(ConfigGateWordsTest, EachWordIsReadFromItsOwnOptionKey) {
    testsupport::TempDir dir;
    for (const settingstest::GateWord& on : settingstest::kGateWords) {
        SCOPED_TRACE(on.key);
        std::string text = "[OPTION]\r\nB16=1\r\n";
        for (const settingstest::GateWord& g : settingstest::kGateWords) {
            // Both loops walk the same array by reference, so comparing addresses picks out
            // exactly one key to set to 1 in each pass.
            text += std::string(g.key) + "=" + (&g == &on ? "1" : "0") + "\r\n";
        }
        text += "[FUNCTION]\r\nUseBetaDataBase=1\r\n";
        const std::string file = dir.write("VUV_IR/Setting.set", text);
        // Clears the word turned on by the previous pass, which could otherwise hide a key that is
        // not read.
        SettingFlags = SettingFlagsRecord{};
        LoadMainSetting(file.c_str());
        LoadTestPageSetting(file.c_str());
        EXPECT_EQ(g_SettingFileProblems, "");
        for (const settingstest::GateWord& g : settingstest::kGateWords) {
            // Options the tool never offers stay off whatever the file says.
            const bool alwaysOff = std::string(g.key) == "ShowDownloadSPI" ||
                                   std::string(g.key) == "ShowNoRAIDISP" ||
                                   std::string(g.key) == "ShowDeviceCategory";
            // The condition groups as (same word and not always off) ? 1 : 0. In the ShowNoRAIDISP
            // pass every gate word is therefore expected to be 0.
            EXPECT_EQ(SettingFlags.*g.word, &g == &on && !alwaysOff ? 1 : 0) << g.key;
        }
        // These two are 1 in every pass, which proves the file was read even when all gate words
        // stay 0.
        EXPECT_EQ(SettingFlags.B16, 1);
        EXPECT_EQ(SettingFlags.UseBetaDataBase, 1);
    }
    ResetSettingFlags();
}

}  // namespace
