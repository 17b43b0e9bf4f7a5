#include "settings/option_dialog_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "tests/settings/settings_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

const ConfigKey* FirstRow(ConfigEncoding encoding, const ConfigKey* other = nullptr) {
    for (const ConfigKey& row : ConfigKeyTable()) {
        if (row.encoding != encoding || !row.isReadByLoader() || &row == other) continue;
        if (encoding == ConfigEncoding::kInteger && std::strcmp(row.key, "SNLEN") == 0) continue;
        return &row;
    }
    return nullptr;
}

// An option dialog writes some keys behind the page's back; the page's words
// of exactly those keys follow the file, whatever their section and kind,
// and the page's own unsaved edits of other keys stay.
TEST(RefreshChangedWordsTest, TakesTheKeysADialogWroteAndKeepsThePagesOtherEdits) {
    const SettingFlagsRecord flags = settingstest::AllGatesOpen();
    const ConfigKey* intRow = FirstRow(ConfigEncoding::kInteger);
    const ConfigKey* editedRow = FirstRow(ConfigEncoding::kInteger, intRow);
    const ConfigKey* textRow = FirstRow(ConfigEncoding::kText);
    const ConfigKey* orderRow = FirstRow(ConfigEncoding::kPatternOrder);
    ASSERT_TRUE(intRow && editedRow && textRow && orderRow);

    TempDir dir;
    const std::string path = dir.write("Config/Page.ini", "[CID]\r\n");
    ConfigOptions page;
    LoadConfigFile(path, page, flags);
    // The operator's edit on the page, not saved yet.
    page.*editedRow->intWord = 7777;

    const keys::ConfigReading before(path);
    // What the dialog's OK wrote.
    platform::WritePrivateProfileString(intRow->section, intRow->key, "4242", path.c_str());
    // A text that fits its field, so that the load keeps it whole.
    const std::string text = std::string("NEWTEXTVALUE").substr(0, textRow->textLength);
    platform::WritePrivateProfileString(textRow->section, textRow->key, text.c_str(), path.c_str());
    platform::WritePrivateProfileString(orderRow->section, orderRow->key, "0A3", path.c_str());

    option_dialog::RefreshChangedWords(page, before, path, flags);
    EXPECT_EQ(page.*intRow->intWord, 4242) << intRow->key;
    EXPECT_EQ(std::string(textRow->textWord(page)), text) << textRow->key;
    EXPECT_EQ(page.*orderRow->stringWord, "0A3") << orderRow->key;
    EXPECT_EQ(page.*editedRow->intWord, 7777) << editedRow->key;
}

// Cancel, or an OK that changed nothing: the page keeps every edit.
TEST(RefreshChangedWordsTest, AnUnchangedFileLeavesEveryWord) {
    const SettingFlagsRecord flags = settingstest::AllGatesOpen();
    const ConfigKey* row = FirstRow(ConfigEncoding::kInteger);
    ASSERT_NE(row, nullptr);
    TempDir dir;
    const std::string path = dir.write("Config/Page.ini", "[CID]\r\n");
    ConfigOptions page;
    LoadConfigFile(path, page, flags);
    page.*row->intWord = 31;
    const keys::ConfigReading before(path);
    option_dialog::RefreshChangedWords(page, before, path, flags);
    EXPECT_EQ(page.*row->intWord, 31);
}

// Every dialog reads a stored number by one rule: a plain decimal (blanks
// around it, an optional sign) that fits 32 bits; anything else is reported
// and the key table's default (MaxSATAspeed: 2) is shown.
TEST(KeyReaderTest, ReadsANumberOnlyWhenItIsAPlainDecimalThatFits32Bits) {
    struct Case {
        const char* stored;  // nullptr: no such key
        int32_t shown;
        bool reported;
    };
    const Case cases[] = {
        {nullptr, 2, false},
        {"", 2, false},
        {" 12 ", 12, false},
        {"+7", 7, false},
        {"-3", -3, false},
        {"1000000000", 1000000000, false},
        {"2147483647", INT32_MAX, false},
        {"-2147483648", INT32_MIN, false},
        {"2147483648", 2, true},
        {"4294967295", 2, true},
        {"00000000005", 5, false},
        {"12a", 2, true},
        {"+", 2, true},
        {"0x10", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        TempDir dir;
        const std::string path = dir.write(
            "Config/Dialog.ini",
            c.stored ? std::string("[CID]\r\nMaxSATAspeed=") + c.stored + "\r\n" : "[CID]\r\n");
        option_dialog::KeyReader reader(path);
        EXPECT_EQ(reader.Int("CID", "MaxSATAspeed"), c.shown);
        EXPECT_EQ(!reader.Problems().empty(), c.reported);
        // A list position follows the same rule: a number out of the list's
        // range is told as such, not as "not a number".
        option_dialog::KeyReader list(path);
        const int index = list.Index("CID", "MaxSATAspeed", 3);
        if (c.reported) {
            EXPECT_EQ(index, -1);
            ASSERT_EQ(list.Problems().size(), 1u);
            EXPECT_NE(list.Problems()[0].find("is not a number"), std::string::npos);
        } else if (c.shown >= 0 && c.shown < 3) {
            EXPECT_EQ(index, c.shown);
        } else {
            EXPECT_EQ(index, -1);
            ASSERT_EQ(list.Problems().size(), 1u);
            EXPECT_NE(list.Problems()[0].find("is outside 0 to 2"), std::string::npos);
        }
    }
}

// A stored number has one reading wherever it is read: the configuration's
// loader (the Parameter page), the option dialogs and the run's own reads of
// the file all take GetPrivateProfileInt's value, and the loader and the
// dialogs tell the same texts as not plain numbers.
TEST(StoredNumberTest, TheLoaderTheDialogsAndTheRunReadOneValue) {
    struct Case {
        const char* stored;
        int32_t value;
        bool plain;
    };
    const Case cases[] = {
        {"5", 5, true},
        {"00000000005", 5, true},
        {"000000000000000000000000000000042", 42, true},
        {" -12 ", -12, true},
        {"+7", 7, true},
        {"-0", 0, true},
        {"2147483647", INT32_MAX, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483648", INT32_MIN, false},
        {"4294967295", -1, false},
        {"4294967296", 0, false},
        {"-2147483649", INT32_MAX, false},
        {"99999999999", 1215752191, false},
        {"12abc", 12, false},
        {"abc", 0, false},
        {"+", 0, false},
        {"0x10", 16, false},
        {"1 2", 1, false},
    };
    const SettingFlagsRecord flags = settingstest::AllGatesOpen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        // A key without a range of its own: only the text's reading counts.
        const std::string path = dir.write(
            "Config/Numbers.ini", std::string("[TEST]\r\nDRAMTESTLOOP=") + c.stored + "\r\n");

        // The loader: the value, and a word about it unless it is plain.
        ConfigOptions options;
        const std::vector<ConfigProblem> problems = LoadConfigFile(path, options, flags);
        EXPECT_EQ(options.DRAMTESTLOOP, c.value);
        size_t told = 0;
        for (const ConfigProblem& p : problems) told += p.key == "DRAMTESTLOOP" ? 1 : 0;
        EXPECT_EQ(told, c.plain ? 0u : 1u);

        // The dialogs' reader: the same value, usable exactly when plain.
        const option_dialog::StoredInt stored =
            option_dialog::ReadInt(keys::ConfigReading(path), "TEST", "DRAMTESTLOOP", 600);
        EXPECT_EQ(stored.value, c.value);
        EXPECT_EQ(stored.usable, c.plain);
        option_dialog::KeyReader reader(path);
        EXPECT_EQ(reader.Int("TEST", "DRAMTESTLOOP"), c.plain ? c.value : 0);
        EXPECT_EQ(reader.Problems().empty(), c.plain);

        // The run reads the key with GetPrivateProfileInt.
        EXPECT_EQ(platform::GetPrivateProfileInt("TEST", "DRAMTESTLOOP", 600, path.c_str()),
                  c.value);
    }
}

}  // namespace
