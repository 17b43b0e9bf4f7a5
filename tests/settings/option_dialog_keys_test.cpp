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
        // A text row of words, not of a number or hexadecimal digits kept as text.
        const keys::Form form = row.field->shape.form;
        if (encoding == ConfigEncoding::kText && form != keys::Form::kText &&
            form != keys::Form::kPrintable)
            continue;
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

// Every dialog reads a stored number by one rule, its key's declared field
// (MaxSATAspeed: a decimal number from 0 to 2, default 2): anything else is
// reported with the key, the value and the field, and the default is shown;
// a list shows no choice instead.
TEST(KeyReaderTest, ReadsANumberOnlyWhenItsFieldTakesIt) {
    struct Case {
        const char* stored;  // nullptr: no such key
        int32_t shown;
        bool reported;
    };
    const Case cases[] = {
        {nullptr, 2, false},     {"0", 0, false}, {" 1 ", 1, false}, {"2", 2, false},
        {"01", 1, false},        {"3", 2, true},  {"-1", 2, true},   {"+1", 2, true},
        {"", 2, true},           {"1a", 2, true}, {"0x1", 2, true},  {"1e0", 2, true},
        {"4294967297", 2, true},  // 1 in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        TempDir dir;
        const std::string path = dir.write(
            "Config/Dialog.ini",
            c.stored ? std::string("[CID]\r\nMaxSATAspeed=") + c.stored + "\r\n" : "[CID]\r\n");
        option_dialog::KeyReader reader(path);
        EXPECT_EQ(reader.Int("CID", "MaxSATAspeed"), c.shown);
        ASSERT_EQ(reader.Problems().size(), c.reported ? 1u : 0u);
        const std::string told =
            "[CID] MaxSATAspeed: \"" + std::string(c.stored ? c.stored : "") + "\" is not";
        if (c.reported) {
            EXPECT_EQ(reader.Problems()[0].rfind(std::string(c.stored).empty()
                                                     ? "[CID] MaxSATAspeed: an empty value is not"
                                                     : told,
                                                 0),
                      0u)
                << reader.Problems()[0];
            EXPECT_NE(reader.Problems()[0].find("a decimal number from 0 to 2; 2 is shown"),
                      std::string::npos)
                << reader.Problems()[0];
        }
        // A list of the whole field selects the value, or nothing.
        option_dialog::KeyReader list(path);
        EXPECT_EQ(list.Index("CID", "MaxSATAspeed", 3), c.reported ? -1 : c.shown);
        ASSERT_EQ(list.Problems().size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_NE(list.Problems()[0].find("from 0 to 2; nothing is selected"),
                      std::string::npos)
                << list.Problems()[0];
        }
        // A list shorter than the field tells a value it has no entry for as such.
        option_dialog::KeyReader shortList(path);
        const int index = shortList.Index("CID", "MaxSATAspeed", 2);
        const bool beyond = !c.reported && c.shown >= 2;
        EXPECT_EQ(index, c.reported || beyond ? -1 : c.shown);
        if (beyond) {
            ASSERT_EQ(shortList.Problems().size(), 1u);
            EXPECT_EQ(shortList.Problems()[0],
                      "[CID] MaxSATAspeed: 2 is outside 0 to 1; nothing is selected");
        }
    }
}

// The numbered families are read entry by entry, wherever the entry's
// number stands in the key's name.
TEST(KeyReaderTest, ReadsEachEntryOfANumberedFamily) {
    TempDir dir;
    const std::string path =
        dir.write("Config/Dialog.ini",
                  "[CID]\r\nRestrictCH0CE=1\r\nRestrictCH1CE=2\r\nRestrictCH2CE=300\r\n"
                  "[FWAuth]\r\nFWAuthenticationOffset1=A1\r\nFWAuthenticationOffset12=C2\r\n");
    option_dialog::KeyReader reader(path);
    EXPECT_EQ(reader.Int("CID", "RestrictCH0CE"), 1);
    EXPECT_EQ(reader.Int("CID", "RestrictCH1CE"), 2);
    EXPECT_EQ(reader.Int("CID", "RestrictCH2CE"), 0);
    EXPECT_EQ(reader.Int("CID", "RestrictCH3CE"), 0);
    EXPECT_EQ(reader.Text("FWAuth", "FWAuthenticationOffset1", 2), "A1");
    EXPECT_EQ(reader.Text("FWAuth", "FWAuthenticationOffset12", 2), "C2");
    EXPECT_EQ(reader.Problems(),
              std::vector<std::string>{"[CID] RestrictCH2CE: \"300\" is not a decimal number "
                                       "from 0 to 255; 0 is shown"});
    EXPECT_EQ(option_dialog::ReadInt(keys::ConfigReading(path), "CID", "RestrictCH1CE", 9).value,
              2);
}

// A stored number has one reading wherever it is read: the configuration's
// loader (the Parameter page), the option dialogs and the run all take it
// through its key's field, and the loader and the dialogs tell the same
// texts as refused (DRAMTESTLOOP: a decimal number from 0 to 255, default 0).
TEST(StoredNumberTest, TheLoaderTheDialogsAndTheRunReadOneValue) {
    struct Case {
        const char* stored;
        int32_t value;
        bool plain;
    };
    const Case cases[] = {
        {"5", 5, true},
        {"00000000005", 5, true},
        {" 12 ", 12, true},
        {"0", 0, true},
        {"255", 255, true},
        {"256", 0, false},
        {"-1", 0, false},
        {"+7", 0, false},
        {"2147483648", 0, false},
        {"4294967296", 0, false},
        {"99999999999", 0, false},
        {"12abc", 0, false},
        {"abc", 0, false},
        {"0x10", 0, false},
        {"1e2", 0, false},
        {"1 2", 0, false},
        {"", 0, false},
    };
    const SettingFlagsRecord flags = settingstest::AllGatesOpen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        const std::string path = dir.write(
            "Config/Numbers.ini", std::string("[TEST]\r\nDRAMTESTLOOP=") + c.stored + "\r\n");

        // The loader: the value, and a word about it unless it is plain.
        ConfigOptions options;
        const std::vector<ConfigProblem> problems = LoadConfigFile(path, options, flags);
        EXPECT_EQ(options.DRAMTESTLOOP, c.value);
        size_t told = 0;
        for (const ConfigProblem& p : problems) told += p.key == "DRAMTESTLOOP" ? 1 : 0;
        EXPECT_EQ(told, c.plain ? 0u : 1u);

        // The dialogs' readers: the same value, usable exactly when plain
        // (else the caller's default).
        const option_dialog::StoredInt stored =
            option_dialog::ReadInt(keys::ConfigReading(path), "TEST", "DRAMTESTLOOP", 600);
        EXPECT_EQ(stored.value, c.plain ? c.value : 600);
        EXPECT_EQ(stored.usable, c.plain);
        option_dialog::KeyReader reader(path);
        EXPECT_EQ(reader.Int("TEST", "DRAMTESTLOOP"), c.value);
        EXPECT_EQ(reader.Problems().empty(), c.plain);

        // The run reads the key through the same declaration.
        EXPECT_EQ(keys::ConfigReading(path).Int(keys::Cfg::TEST_DRAMTESTLOOP), c.value);
    }
}

}  // namespace
