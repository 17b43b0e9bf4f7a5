// The QC Setting page's configuration keys without the page: every key of
// its table loaded, saved and read back, and the keys behind options kept
// when the option is off.
#include "pages/qc_setting_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/ini.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

using Keys = std::map<std::string, std::string>;  // "[SECTION] KEY" -> value

Keys ReadKeys(const std::string& path) {
    const testsupport::RawIni file = testsupport::RawIni::Load(path);
    Keys keys;
    for (const std::string& section : file.Sections()) {
        for (const std::string& key : file.Keys(section)) {
            keys["[" + section + "] " + key] = file.GetString(section, key);
        }
    }
    return keys;
}

std::string Name(const ConfigKey& row) {
    return std::string("[") + row.section + "] " + row.key;
}

SettingFlagsRecord AllOptionsOn() {
    SettingFlagsRecord f;
    for (int32_t SettingFlagsRecord::*word :
         {&SettingFlagsRecord::ShowDownloadSPI, &SettingFlagsRecord::ShowAdjFailBypass,
          &SettingFlagsRecord::ShowRun2Plane, &SettingFlagsRecord::ShowIgnoreEraseFailStatus,
          &SettingFlagsRecord::ShowThermalStage, &SettingFlagsRecord::EnableBasicThermalThrottle,
          &SettingFlagsRecord::ShowDarararezATASecurity,
          &SettingFlagsRecord::ShowOutputDriveStrength, &SettingFlagsRecord::ShowSetPeakTemp,
          &SettingFlagsRecord::ShowDisableSmartC7Option,
          &SettingFlagsRecord::ShowSmartC7Always0Option,
          &SettingFlagsRecord::ShowSataSignalAdjustment, &SettingFlagsRecord::IntelL06B,
          &SettingFlagsRecord::ShowL06BDirectWrite, &SettingFlagsRecord::RerevuvLog,
          &SettingFlagsRecord::ShowMoreFlashClock}) {
        f.*word = 1;
    }
    return f;
}

// A value for each row that its key's field takes and that is not its
// default: check boxes the other way (TCG among them, so the Opal keys are
// read), numbers one to five steps past their default, texts of their own
// digits.
std::string FixtureValue(size_t i, const ConfigKey& row) {
    const keys::Field& field = *row.field;
    const keys::Shape& s = field.shape;
    if (field.number()) {
        const int64_t span = s.list.empty() ? s.high - s.low + 1 : std::ssize(s.list);
        const int64_t def = field.NumberOf("");
        const auto listed = std::find(s.list.begin(), s.list.end(), def);
        const int64_t at = s.list.empty() ? def - s.low : listed - s.list.begin();
        const int64_t next =
            span < 2 ? 0
                     : (at + 1 + static_cast<int64_t>(i) % std::min<int64_t>(span - 1, 5)) % span;
        return std::to_string(s.list.empty() ? s.low + next : s.list[static_cast<size_t>(next)]);
    }
    std::string digits = std::to_string(10 + i % 240);
    digits.resize(std::min<size_t>({digits.size(), row.textLength, s.maxChars}));
    if (digits.size() < s.minChars) digits.insert(0, s.minChars - digits.size(), '0');
    return digits;
}

class QCSettingKeysTest : public ::testing::Test {
  protected:
    // Every key the table reads at its fixture value, and a key it never touches.
    Keys WriteFixture(const std::string& path) {
        Keys written;
        platform::ini::IniFile file;
        const auto table = QCSettingKeyTable();
        for (size_t i = 0; i < table.size(); ++i) {
            const ConfigKey& row = table[i];
            if (!row.isReadByLoader() || std::string(row.key) == "MaxTemp54") continue;
            file.Set(row.section, row.key, FixtureValue(i, row));
            written[Name(row)] = FixtureValue(i, row);
        }
        file.Set("TEST", "FLASHNAME", "B27B_TLC_512Gb_4CE");
        file.Set("CID", "WWN16StrBackup", "00112233445566778899AABBCCDDEEFF");
        EXPECT_TRUE(file.SaveAs(path));
        return written;
    }
    testsupport::TempDir dir_;
};

TEST_F(QCSettingKeysTest, EveryKeyReadAndWrittenUnderItsOptionComesBackAsItWas) {
    const SettingFlagsRecord on = AllOptionsOn();
    const std::string source = dir_ / "source.ini";
    const Keys written = WriteFixture(source);
    ConfigOptions options;
    ResetConfigOptions(options);
    EXPECT_TRUE(LoadQCSettingKeys(source, options, on).empty());

    // Saved into an empty file: exactly the keys the page writes, each as read.
    const std::string target = dir_ / "target.ini";
    std::string failure;
    ASSERT_EQ(SaveQCSettingKeys(target, options, on, &failure), 1) << failure;
    const Keys saved = ReadKeys(target);
    std::set<std::string> expected;
    for (const ConfigKey& row : QCSettingKeyTable()) {
        if (row.isWrittenBySave() && row.write(on, options)) expected.insert(Name(row));
    }
    for (const auto& [key, value] : saved) {
        EXPECT_TRUE(expected.count(key)) << key << " written though the page does not write it";
    }
    for (const std::string& key : expected) {
        ASSERT_TRUE(saved.count(key)) << key << " not written";
        // The [CID] twins carry their [TEST] key's value.
        std::string source_key = key;
        if (key == "[CID] ExtendEraseInterval") source_key = "[TEST] ExtendEraseInterval";
        if (key == "[CID] IgnoreEraseFailStatus") source_key = "[TEST] IgnoreEraseFailStatus";
        EXPECT_EQ(saved.at(key), written.at(source_key)) << key;
    }
    // Read-only keys: loaded, never written back.
    for (const char* key : {"[CID] RestrictCH0CE", "[CID] RestrictCH3CE", "[CID] Smart5Be0",
                            "[CID] SmartC3Be0", "[CID] SmartC4Be0", "[CID] MaxTemp54"}) {
        EXPECT_FALSE(saved.count(key)) << key;
    }
    EXPECT_EQ(options.RestrictCH2CE, std::stoi(written.at("[CID] RestrictCH2CE")));
    EXPECT_EQ(options.Smart5Be0, std::stoi(written.at("[CID] Smart5Be0")));
}

TEST_F(QCSettingKeysTest, ASaveWithTheOptionsOffLeavesTheirKeysAsTheFileHeldThem) {
    const std::string path = dir_ / "line.ini";
    const Keys before = WriteFixture(path);
    const SettingFlagsRecord off;
    ConfigOptions options;
    ResetConfigOptions(options);
    LoadQCSettingKeys(path, options, off);
    // What the page shows for a key it did not read is the default.
    EXPECT_EQ(options.ADJUSTTRANNINGFAILBYPASS, 0);
    EXPECT_STREQ(options.SataTxAmplitudeGen3, "96");
    options.TCG = 0;  // Opal switched off on the page
    ASSERT_EQ(SaveQCSettingKeys(path, options, off), 1);
    const Keys after = ReadKeys(path);
    for (const char* key :
         {"[TEST] Run2Plane", "[TEST] DOWNLOADSPI", "[TEST] IgnoreEraseFailStatus",
          "[CID] ThermalThrottlingStage1", "[CID] ThermalThrottlingStage2", "[CID] SetPeakTemp",
          "[CID] SmartC7Be0", "[CID] SataTxPreEmphasisGen1", "[CID] SataRxEqualizer",
          "[CID] OutputDriveStrength", "[CID] DisableL06BDirectWrite", "[CID] PSID", "[CID] MSID",
          "[CID] IEEE1667", "[CID] Pyrite", "[CID] Opalite"}) {
        EXPECT_EQ(after.at(key), before.at(key)) << key;
    }
    EXPECT_EQ(after.at("[CID] TCG"), "0");
    // Saved as the Parameter page saves it: what the page holds, 0 unread.
    ASSERT_NE(before.at("[TEST] ADJUSTTRANNINGFAILBYPASS"), "0");
    EXPECT_EQ(after.at("[TEST] ADJUSTTRANNINGFAILBYPASS"), "0");
    // Keys outside the page's table are untouched.
    EXPECT_EQ(after.at("[TEST] FLASHNAME"), "B27B_TLC_512Gb_4CE");
    EXPECT_EQ(after.at("[CID] WWN16StrBackup"), "00112233445566778899AABBCCDDEEFF");
    EXPECT_FALSE(after.count("[CID] IgnoreEraseFailStatus"));
}

TEST_F(QCSettingKeysTest, MissingKeysReadAsTheirDefaults) {
    struct Case {
        const char* file;    // the configuration's text
        bool peakOption;     // [OPTION] ShowSetPeakTemp
        bool basicThermal;   // [OPTION] EnableBasicThermalThrottle alone
        const char* what;    // the word looked at
        std::string expect;  // its value after the load
    };
    const Case cases[] = {
        {"[TEST]\r\n", false, false, "MODELSTRING", "SSD DISK"},
        {"[TEST]\r\n", false, false, "VENDORSPECIFIC", "SSD DISK"},
        {"[TEST]\r\n", false, false, "FormFactor", "1"},
        {"[TEST]\r\n", false, false, "MaxSATAspeed", "2"},
        {"[TEST]\r\n", false, false, "EarlyMoveTH", "1"},
        {"[TEST]\r\n", false, false, "FlashDDRSpeed", "1"},
        {"[TEST]\r\n", false, false, "ReadRetryIteration", "1"},
        {"[TEST]\r\nCOPYCOMPAREPATTERNORDER=\r\n", false, false, "COPYCOMPAREPATTERNORDER", "0"},
        // The peak temperature of an older file stands in MaxTemp54.
        {"[CID]\r\nMaxTemp54=1\r\n", true, false, "SetPeakTemp", "1"},
        {"[CID]\r\nMaxTemp54=1\r\nSetPeakTemp=0\r\n", true, false, "SetPeakTemp", "0"},
        // With the basic throttle stage 1 is shown and written, so it is read.
        {"[CID]\r\nThermalThrottlingStage1=70\r\n", false, true, "ThermalThrottlingStage1", "70"},
        // Opal off: the Opal keys are not read.
        {"[CID]\r\nTCG=0\r\nPSID=ABC\r\n", false, false, "PSID", ""},
        {"[CID]\r\nTCG=1\r\nPSID=ABC\r\n", false, false, "PSID", "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.what);
        const std::string path = dir_.write("c.ini", c.file);
        SettingFlagsRecord flags;
        flags.ShowSetPeakTemp = c.peakOption ? 1 : 0;
        flags.EnableBasicThermalThrottle = c.basicThermal ? 1 : 0;
        ConfigOptions options;
        ResetConfigOptions(options);
        LoadQCSettingKeys(path, options, flags);
        std::string got;
        for (const ConfigKey& row : QCSettingKeyTable()) {
            if (std::string(row.key) != c.what) continue;
            got = row.intWord    ? std::to_string(options.*row.intWord)
                  : row.textWord ? std::string(row.textWord(options))
                                 : options.*row.stringWord;
            break;
        }
        EXPECT_EQ(got, c.expect);
    }
}

TEST_F(QCSettingKeysTest, PeakTemperatureTakenFromMaxTemp54IsSavedAsSetPeakTempAlone) {
    const std::string path = dir_.write("c.ini", "[CID]\r\nMaxTemp54=1\r\n");
    SettingFlagsRecord flags;
    flags.ShowSetPeakTemp = 1;
    ConfigOptions options;
    ResetConfigOptions(options);
    LoadQCSettingKeys(path, options, flags);
    ASSERT_EQ(SaveQCSettingKeys(path, options, flags), 1);
    const Keys after = ReadKeys(path);
    EXPECT_EQ(after.at("[CID] SetPeakTemp"), "1");
    EXPECT_EQ(after.at("[CID] MaxTemp54"), "1");
}

TEST_F(QCSettingKeysTest, TheListsKeepTheirCodes) {
    std::set<int32_t> codes;
    for (const QCListEntry& e : QCIdemaDiskSizes()) codes.insert(e.code);
    EXPECT_EQ(QCIdemaDiskSizes().size(), 24u);
    EXPECT_EQ(codes.size(), 24u);
    EXPECT_FALSE(codes.count(16));
    SettingFlagsRecord more;
    more.ShowMoreFlashClock = 1;
    EXPECT_EQ(QCFlashSpeeds(more).size(), 9u);
    EXPECT_EQ(QCFlashSpeeds(more)[5].code, 6);
    EXPECT_EQ(QCFlashSpeeds(SettingFlagsRecord{}).size(), 5u);
    EXPECT_EQ(QCFlashSpeeds(SettingFlagsRecord{})[2].code, 2);
}

TEST_F(QCSettingKeysTest, AFileThatCannotBeWrittenIsSaid) {
    // A folder where the file should be: no user can replace it by a file.
    const std::string path = dir_ / "Line.ini";
    std::filesystem::create_directories(path + "/inside");
    ConfigOptions options;
    ResetConfigOptions(options);
    std::string failure;
    EXPECT_EQ(SaveQCSettingKeys(path, options, SettingFlagsRecord{}, &failure), 0);
    EXPECT_NE(failure.find("Can't write"), std::string::npos) << failure;
    EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
}

}  // namespace
