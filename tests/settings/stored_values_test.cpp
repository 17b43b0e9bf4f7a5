#include "settings/stored_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

    const platform::ini::IniFile before = platform::ini::IniFile::Load(path);
    // What the dialog's OK wrote.
    platform::WritePrivateProfileString(intRow->section, intRow->key, "4242", path.c_str());
    // A text that fits its field, so that the load keeps it whole.
    const std::string text = std::string("NEWTEXTVALUE").substr(0, textRow->textLength);
    platform::WritePrivateProfileString(textRow->section, textRow->key, text.c_str(), path.c_str());
    platform::WritePrivateProfileString(orderRow->section, orderRow->key, "0A3", path.c_str());

    stored_values::RefreshChangedWords(page, before, path, flags);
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
    const platform::ini::IniFile before = platform::ini::IniFile::Load(path);
    stored_values::RefreshChangedWords(page, before, path, flags);
    EXPECT_EQ(page.*row->intWord, 31);
}

}  // namespace
