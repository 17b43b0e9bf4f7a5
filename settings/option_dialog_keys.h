// What the Parameter page's option dialogs share: reading their keys of the
// configuration with the key table's defaults, telling the user about values
// a hand edit left unusable, and writing all their keys in one replacement
// of the file, so that a refused or failed save leaves it as it was.
//
// A stored value is used only when its declared field takes it; anything
// else is reported and left in the file as it stands.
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

// The keys a save writes, collected while the values are checked and written
// together once every check has passed.
class KeyWriter {
  public:
    void Set(const char* section, const char* key, std::string value);
    void SetInt(const char* section, const char* key, int32_t value);
    // 1 when all keys reached the file; 0 after an "ERROR" box (the file is
    // then unchanged).
    int Commit(const std::string& path) const;
    bool Empty() const { return keys_.empty(); }

  private:
    struct Key {
        std::string section, key, value;
    };
    std::vector<Key> keys_;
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

// One box that lists what a dialog could not show as stored.
std::string ProblemsText(const std::string& configPath, const std::vector<ConfigProblem>& problems);

// After an option dialog's OK: the page's words of every key whose stored
// text differs from before (the keys the dialog wrote) take what a load of
// the file now gives; the page's other words stay as edited.
void RefreshChangedWords(ConfigOptions& options, const keys::ConfigReading& before,
                         const std::string& configPath, const SettingFlagsRecord& flags);

}  // namespace option_dialog
