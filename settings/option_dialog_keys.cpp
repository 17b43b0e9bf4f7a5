#include "settings/option_dialog_keys.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/fs.h"
#include "settings/config_file.h"
#include "ui/prompter.h"

namespace option_dialog {
namespace {

const ConfigKey* FindRow(const char* section, const char* key) {
    for (const ConfigKey& row : ConfigKeyTable()) {
        if (strcasecmp(row.section, section) == 0 && strcasecmp(row.key, key) == 0) return &row;
    }
    return nullptr;
}

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// A whole decimal number (optional sign), or false.
bool WholeNumber(const std::string& text, int32_t& value) {
    const std::string s = Trimmed(text);
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i == s.size() || s.size() - i > 9) return false;
    for (size_t k = i; k < s.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    }
    value = static_cast<int32_t>(std::stol(s));
    return true;
}

}  // namespace

std::string TableDefault(const char* section, const char* key, const char* def) {
    const ConfigKey* row = FindRow(section, key);
    if (row == nullptr) return def;
    switch (row->encoding) {
        case ConfigEncoding::kInteger:
            return std::to_string(row->intDefault);
        default:
            return row->textDefault ? row->textDefault : "";
    }
}

int32_t TableIntDefault(const char* section, const char* key, int32_t def) {
    const ConfigKey* row = FindRow(section, key);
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
    const std::optional<std::string> stored = file_.Get(section, key);
    if (!stored || Trimmed(*stored).empty()) return def;
    int32_t value = 0;
    if (!WholeNumber(*stored, value)) {
        Problem(section, key,
                "\"" + *stored + "\" is not a number; " + std::to_string(def) + " is shown");
        return def;
    }
    return value;
}

int KeyReader::Index(const char* section, const char* key, int count, int first) {
    const std::optional<std::string> stored = file_.Get(section, key);
    const int32_t def = TableIntDefault(section, key, 0);
    int32_t value = def;
    if (stored && !Trimmed(*stored).empty() && !WholeNumber(*stored, value)) {
        Problem(section, key, "\"" + *stored + "\" is not a number; nothing is selected");
        return -1;
    }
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

bool AllHex(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace option_dialog
