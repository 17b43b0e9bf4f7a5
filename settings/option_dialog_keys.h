// What the Parameter page's option dialogs share: reading their keys of the
// configuration with the key table's defaults and telling the user about
// values a hand edit left unusable. They write through WriteConfigKeys
// (settings/config_writes.h), all keys in one replacement of the file.
//
// A stored value is used only when its declared field takes it; anything
// else is reported and left in the file as it stands (KeptValues).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"
#include "settings/config_file.h"
#include "state/setting_flags.h"

namespace option_dialog {

// The key table's default of a key, as text ("%d" for integer keys); def when
// the table does not know the key.
std::string TableDefault(const char* section, const char* key, const char* def);
int32_t TableIntDefault(const char* section, const char* key, int32_t def);

// Reads the keys of one dialog from the configuration as it is when the
// dialog opens, and collects what could not be used.
class KeyReader {
  public:
    explicit KeyReader(const std::string& path);

    // The stored text (cut to maxChars) or the table's default.
    std::string Text(const char* section, const char* key, size_t maxChars);
    // The stored number or the table's default; a value its field refuses is
    // reported and reads as the default. instead: what the dialog then shows,
    // when that is not the default ("nothing is selected" of a list).
    int32_t Int(const char* section, const char* key, const char* instead = nullptr);
    // A list position: the stored value (or the table's default) when it is
    // 0 to count - 1 after subtracting first, else -1 (no selection) and a
    // problem; the list then keeps the stored value on save.
    int Index(const char* section, const char* key, int count, int first = 0);
    // A check box: anything but 0 is checked.
    bool Check(const char* section, const char* key) { return Int(section, key) != 0; }
    // A hexadecimal text of at most maxChars; anything else is reported (and
    // still shown, so the user sees what to mend).
    std::string HexText(const char* section, const char* key, size_t maxChars);

    // The file as it was read.
    const keys::ConfigReading& Reading() const { return reading_; }
    void Problem(const char* section, const char* key, const std::string& what);
    const std::vector<std::string>& Problems() const { return problems_; }
    // Shows the problems (if any) in one box naming the file.
    void ShowProblems() const;

  private:
    const keys::Field& FieldOf(const char* section, const char* key) const;

    keys::ConfigReading reading_;
    std::string path_;
    std::vector<std::string> problems_;
};

// True when every character of text is a hexadecimal digit (and there is one).
bool AllHex(const std::string& text);
// True when text is exactly two hexadecimal digits.
bool IsHexPair(std::string_view text);

// A stored number as the dialogs read it.
struct StoredInt {
    int32_t value = 0;
    // Missing, or a value its declared field takes (the rule the
    // configuration's loader keeps too).
    bool usable = true;
    std::string text;  // the stored text, for messages
};
// [section] key of file through its declaration; def when the key is
// missing, blank or refused by its field.
StoredInt ReadInt(const keys::ConfigReading& file, std::string_view section, std::string_view key,
                  int32_t def);

// The first line of the box that lists what a dialog could not show as stored.
std::string ProblemsHead(const std::string& configPath);
// One box that lists what a dialog could not show as stored.
std::string ProblemsText(const std::string& configPath, const std::vector<ConfigProblem>& problems);

// After an option dialog's OK: the page's words of every key whose stored
// text differs from before (the keys the dialog wrote) take what a load of
// the file now gives; the page's other words stay as edited.
void RefreshChangedWords(ConfigOptions& options, const keys::ConfigReading& before,
                         const std::string& configPath, const SettingFlagsRecord& flags);

}  // namespace option_dialog
