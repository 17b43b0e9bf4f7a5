#include "settings/option_dialog_keys.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/error.h"
#include "platform/fs.h"
#include "settings/config_file.h"
#include "ui/prompter.h"

namespace option_dialog {

std::string TableDefault(const char* section, const char* key, const char* def) {
    const ConfigKey* row = FindConfigKey(section, key);
    if (row == nullptr) return def;
    switch (row->encoding) {
        case ConfigEncoding::kInteger:
            return std::to_string(row->intDefault);
        default:
            return row->textDefault ? row->textDefault : "";
    }
}

int32_t TableIntDefault(const char* section, const char* key, int32_t def) {
    const ConfigKey* row = FindConfigKey(section, key);
    if (row == nullptr) return def;
    if (row->encoding == ConfigEncoding::kInteger) return row->intDefault;
    return row->textDefault ? static_cast<int32_t>(std::atoi(row->textDefault)) : def;
}

KeyReader::KeyReader(const std::string& path)
    : file_(platform::ini::IniFile::Load(path)), path_(path) {
    if (file_.loadError() != 0) {
        problems_.push_back("the file cannot be read (error " + std::to_string(file_.loadError()) +
                            "); every key shows its default");
    }
}

void KeyReader::Problem(const char* section, const char* key, const std::string& what) {
    problems_.push_back(std::string("[") + section + "] " + key + ": " + what);
}

std::string KeyReader::Text(const char* section, const char* key, size_t maxChars) {
    const std::optional<std::string> stored = file_.Get(section, key);
    std::string text = stored ? *stored : TableDefault(section, key, "");
    if (text.size() > maxChars) {
        if (stored)
            Problem(section, key,
                    "\"" + text + "\" is longer than " + std::to_string(maxChars) +
                        " characters; only \"" + text.substr(0, maxChars) + "\" is shown");
        text.resize(maxChars);
    }
    return text;
}

int32_t KeyReader::Int(const char* section, const char* key) {
    const int32_t def = TableIntDefault(section, key, 0);
    const StoredInt stored = ReadInt(file_, section, key, def);
    if (!stored.usable) {
        Problem(section, key,
                "\"" + stored.text + "\" is not a number; " + std::to_string(def) + " is shown");
        return def;
    }
    return stored.value;
}

int KeyReader::Index(const char* section, const char* key, int count, int first) {
    const StoredInt stored = ReadInt(file_, section, key, TableIntDefault(section, key, 0));
    if (!stored.usable) {
        Problem(section, key, "\"" + stored.text + "\" is not a number; nothing is selected");
        return -1;
    }
    const int32_t value = stored.value;
    const int64_t index = int64_t{value} - first;
    if (index < 0 || index >= count) {
        Problem(section, key,
                std::to_string(value) + " is outside " + std::to_string(first) + " to " +
                    std::to_string(first + count - 1) + "; nothing is selected");
        return -1;
    }
    return static_cast<int>(index);
}

std::string KeyReader::HexText(const char* section, const char* key, size_t maxChars) {
    std::string text = Text(section, key, maxChars);
    if (!AllHex(text)) {
        Problem(section, key, "\"" + text + "\" is not hexadecimal");
    }
    return text;
}

void KeyReader::ShowProblems() const {
    if (problems_.empty()) return;
    std::string text = "Some values of " + platform::fs::MapPath(path_) + " cannot be used:\n";
    for (const std::string& p : problems_) text += p + "\n";
    text += "Correct them before you save.";
    ui::MessageBox(text, "WARNING", ui::MB_ICONWARNING);
}

void KeyWriter::Set(const char* section, const char* key, std::string value) {
    keys_.push_back({section, key, std::move(value)});
}

void KeyWriter::SetInt(const char* section, const char* key, int32_t value) {
    Set(section, key, std::to_string(value));
}

int KeyWriter::Commit(const std::string& path) const {
    for (const Key& k : keys_) {
        if (k.value.find_first_of("\r\n") != std::string::npos) {
            ui::MessageBox(
                "[" + k.section + "] " + k.key + " holds a line break and cannot be saved",
                "ERROR");
            return 0;
        }
    }
    const int ok = platform::ini::Update(path, [this](platform::ini::IniFile& file) {
        for (const Key& k : keys_) file.Set(k.section, k.key, k.value);
    });
    if (!ok) {
        ui::MessageBox("Can't write " + platform::fs::MapPath(path) + ", error " +
                           std::to_string(platform::GetLastError()) + "; nothing was saved.",
                       "ERROR");
    }
    return ok;
}

StoredInt ReadInt(const platform::ini::IniFile& file, std::string_view section,
                  std::string_view key, int32_t def) {
    StoredInt out;
    const std::optional<std::string> stored = file.Get(section, key);
    if (!stored || stored->find_first_not_of(" \t") == std::string::npos) {
        out.value = def;
        return out;
    }
    out.text = *stored;
    const platform::ini::ProfileNumber n = platform::ini::ReadProfileNumber(*stored);
    out.value = n.value;
    out.usable = n.plain;
    return out;
}

bool IsHexPair(std::string_view text) {
    return text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
           std::isxdigit(static_cast<unsigned char>(text[1]));
}

std::string ProblemsText(const std::string& configPath,
                         const std::vector<ConfigProblem>& problems) {
    std::string text = "Some values of " + platform::fs::MapPath(configPath) +
                       " are not valid; they are shown empty and stay as stored "
                       "unless you choose new ones:\n";
    for (const ConfigProblem& p : problems) {
        text += "[" + p.section + "] " + p.key + ": " + p.message + "\n";
    }
    return text;
}

void RefreshChangedWords(ConfigOptions& options, const platform::ini::IniFile& before,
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

bool AllHex(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace option_dialog
