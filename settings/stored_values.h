// Reading the values an option dialog shows from a hand-editable
// configuration file: a value is used only when it is a plain number in
// range; anything else is reported and left in the file as it stands.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_file.h"

namespace stored_values {

struct StoredInt {
    int32_t value = 0;   // as GetPrivateProfileInt reads it
    bool usable = true;  // missing, or a plain decimal number that fits 32 bits
    std::string text;    // the stored text, for messages
};

inline StoredInt ReadInt(const platform::ini::IniFile& file, std::string_view section,
                         std::string_view key, int32_t def) {
    StoredInt out;
    const std::optional<std::string> stored = file.Get(section, key);
    if (!stored || stored->find_first_not_of(" \t") == std::string::npos) {
        out.value = def;
        return out;
    }
    out.text = *stored;
    out.value = platform::ini::ParseProfileInt(*stored);
    std::string_view t = *stored;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    const size_t digits = t.size() - i;
    out.usable = digits > 0 && digits <= 10;
    int64_t v = 0;
    for (; out.usable && i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) out.usable = false;
        v = v * 10 + (t[i] - '0');
    }
    if (out.usable && (t[0] == '-' ? -v < INT32_MIN : v > INT32_MAX)) out.usable = false;
    return out;
}

inline bool IsHexPair(std::string_view text) {
    return text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
           std::isxdigit(static_cast<unsigned char>(text[1]));
}

// One box that lists what the dialog could not show as stored.
inline std::string ProblemsText(const std::string& configPath,
                                const std::vector<ConfigProblem>& problems) {
    std::string text = "Some values of " + platform::fs::MapPath(configPath) +
                       " are not valid; they are shown empty and stay as stored "
                       "unless you choose new ones:\n";
    for (const ConfigProblem& p : problems) {
        text += "[" + p.section + "] " + p.key + ": " + p.message + "\n";
    }
    return text;
}

// After an option dialog's OK: the page's words of every key whose stored
// text differs from before (the keys the dialog wrote) take what a load of
// the file now gives; the page's other words stay as edited.
inline void RefreshChangedWords(ConfigOptions& options, const platform::ini::IniFile& before,
                                const std::string& configPath, const SettingFlagsRecord& flags) {
    const platform::ini::IniFile after = platform::ini::IniFile::Load(configPath);
    ConfigOptions fresh;
    LoadConfigFile(configPath, fresh, flags);
    for (const ConfigKey& row : ConfigKeyTable()) {
        if (!row.isReadByLoader()) continue;
        if (before.Get(row.section, row.key) == after.Get(row.section, row.key)) continue;
        if (row.intWord != nullptr) options.*row.intWord = fresh.*row.intWord;
        if (row.stringWord != nullptr) options.*row.stringWord = fresh.*row.stringWord;
        if (row.textWord != nullptr) {
            // Both are the same field of a ConfigOptions, and the loader
            // ended the fresh one within it.
            const char* from = row.textWord(fresh);
            std::memcpy(row.textWord(options), from, std::strlen(from) + 1);
        }
    }
}

}  // namespace stored_values
