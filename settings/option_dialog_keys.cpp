/*
 * Reads configuration keys for the option dialogs, checking each stored value against its declared
 * field and collecting a message for what cannot be used. KeyReader holds one reading of the file,
 * taken at construction, and its typed getters add to one problem list that ShowProblems displays
 * at the end. ReadInt does a similar job for callers that hold their own reading, and returns the
 * verdict instead of a message. After a dialog has written its keys, RefreshChangedWords compares
 * readings from before and after to update the page's options.
 */
#include "settings/option_dialog_keys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/error.h"
#include "platform/fs.h"
#include "settings/config_file.h"
#include "ui/prompter.h"

namespace option_dialog {

// def covers only a key the table lacks. A known text key without a default yields an empty
// string, whereas TableIntDefault falls back to def there.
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
    // atoi takes the leading digits, so a text default of "12ab" counts as 12 and one without
    // digits as 0.
    return row->textDefault ? static_cast<int32_t>(std::atoi(row->textDefault)) : def;
}

// A failed load is recorded as the first problem and the reader stays usable, so the dialog can
// still open.
KeyReader::KeyReader(const std::string& path) : reading_(path), path_(path) {
    if (reading_.loadError() != 0) {
        problems_.push_back("the file cannot be read (error " +
                            std::to_string(reading_.loadError()) +
                            "); every key shows its default");
    }
}

void KeyReader::Problem(const char* section, const char* key, const std::string& what) {
    problems_.push_back(std::string("[") + section + "] " + key + ": " + what);
}

// Ends the program for an undeclared key, so the getters can use the returned reference without a
// check.
const keys::Field& KeyReader::FieldOf(const char* section, const char* key) const {
    const keys::Field* field = keys::FindField(keys::FileKind::kConfig, section, key);
    if (field == nullptr) {
        // A dialog's key the declarations lack is a fault of the program.
        std::fprintf(stderr, "[KeyReader]: no declaration of [%s] %s\n", section, key);
        std::abort();
    }
    return *field;
}

// A stored value its field refuses is told and reads as the field's default.
std::string KeyReader::Text(const char* section, const char* key, size_t maxChars) {
    const keys::Field& field = FieldOf(section, key);
    const int index = field.IndexOf(key);
    // A missing key has no raw text and is not a problem; it just reads as the default. The check
    // sees the whole stored text, before the cut to maxChars.
    if (const auto raw = reading_.Raw(field, index); raw) {
        if (const std::string why = field.Refusal(*raw); !why.empty()) Problem(section, key, why);
    }
    std::string text = reading_.Text(field, index);
    // Counts bytes, so a multi-byte character at the limit would be split.
    if (text.size() > maxChars) text.resize(maxChars);
    return text;
}

// instead changes only the wording of the problem; the returned number is the same with or without
// it.
int32_t KeyReader::Int(const char* section, const char* key, const char* instead) {
    const keys::Field& field = FieldOf(section, key);
    const int index = field.IndexOf(key);
    if (const auto raw = reading_.Raw(field, index); raw) {
        if (const std::string why = field.Refusal(*raw); !why.empty()) {
            Problem(section, key,
                    why + "; " +
                        (instead ? std::string(instead) : field.def + std::string(" is shown")));
        }
    }
    return reading_.Int(field, index);
}

// With first 1 and count 4, a stored 3 gives position 2, while a stored 5 gives 4, which is not
// below count, and is reported as outside 1 to 4. A default taken for a missing key passes through
// the same range test.
int KeyReader::Index(const char* section, const char* key, int count, int first) {
    const keys::Field& field = FieldOf(section, key);
    const int index = field.IndexOf(key);
    if (const auto raw = reading_.Raw(field, index); raw) {
        if (const std::string why = field.Refusal(*raw); !why.empty()) {
            Problem(section, key, why + "; nothing is selected");
            return -1;
        }
    }
    const int32_t value = reading_.Int(field, index);
    // Widened to 64 bits because subtracting first from a value near the int32_t minimum would
    // overflow.
    const int64_t at = int64_t{value} - first;
    if (at < 0 || at >= count) {
        Problem(section, key,
                std::to_string(value) + " is outside " + std::to_string(first) + " to " +
                    std::to_string(first + count - 1) + "; nothing is selected");
        return -1;
    }
    return static_cast<int>(at);
}

// The digits are tested on the text as returned by Text, so after a refusal it is the default that
// is tested. An empty text fails AllHex and is reported too.
std::string KeyReader::HexText(const char* section, const char* key, size_t maxChars) {
    std::string text = Text(section, key, maxChars);
    if (!AllHex(text)) {
        Problem(section, key, "\"" + text + "\" is not hexadecimal");
    }
    return text;
}

void KeyReader::ShowProblems() const {
    if (problems_.empty()) return;
    std::string text = ProblemsHead(path_);
    for (const std::string& p : problems_) text += p + "\n";
    ui::MessageBox(text, "WARNING", ui::MB_ICONWARNING);
}

std::string ProblemsHead(const std::string& configPath) {
    return "Some values of " + platform::fs::MapPath(configPath) +
           " are not valid; each is shown as its default, or a list with no choice, and stays "
           "in the file as written unless you change its control:\n";
}

// Missing key: def, usable, empty text. Refused value: def, not usable, text kept for the message.
// Blank value the field accepts: def and usable. Unlike KeyReader, an undeclared key gives def
// instead of ending the program.
StoredInt ReadInt(const keys::ConfigReading& file, std::string_view section, std::string_view key,
                  int32_t def) {
    StoredInt out;
    const keys::Field* field = keys::FindField(keys::FileKind::kConfig, section, key);
    const std::optional<std::string> stored =
        field != nullptr ? file.Raw(*field, field->IndexOf(key)) : std::nullopt;
    if (!stored) {
        out.value = def;
        return out;
    }
    out.text = *stored;
    // field cannot be null here, since stored is only filled through it.
    out.usable = field->Refusal(*stored).empty();
    out.value = out.usable ? static_cast<int32_t>(field->NumberOf(*stored)) : def;
    if (out.usable && stored->empty()) out.value = def;
    return out;
}

// The length is tested first so both characters exist. The casts are needed because isxdigit is
// undefined for negative char values.
bool IsHexPair(std::string_view text) {
    return text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
           std::isxdigit(static_cast<unsigned char>(text[1]));
}

// Builds the same layout as KeyReader::ShowProblems from ConfigProblem entries, but leaves showing
// it to the caller.
std::string ProblemsText(const std::string& configPath,
                         const std::vector<ConfigProblem>& problems) {
    std::string text = ProblemsHead(configPath);
    for (const ConfigProblem& p : problems) {
        text += p.Text() + "\n";
    }
    return text;
}

// before must be read ahead of the dialog's write, otherwise no difference is found. If the page
// has an unsaved edit to one key and the dialog wrote another, only the second is replaced.
void RefreshChangedWords(ConfigOptions& options, const keys::ConfigReading& before,
                         const std::string& configPath, const SettingFlagsRecord& flags) {
    const keys::ConfigReading after(configPath);
    ConfigOptions fresh;
    LoadConfigFile(configPath, fresh, flags);
    for (const ConfigKey& row : ConfigKeyTable()) {
        if (!row.isReadByLoader()) continue;
        // Compares optional texts, so a key that was added or removed counts as changed as well.
        if (before.Raw(*row.field, row.fieldIndex) == after.Raw(*row.field, row.fieldIndex))
            continue;
        if (row.intWord != nullptr) options.*row.intWord = fresh.*row.intWord;
        if (row.stringWord != nullptr) options.*row.stringWord = fresh.*row.stringWord;
        if (row.textWord != nullptr) {
            // Both are the same field of a ConfigOptions, and the loader
            // ended the fresh one within it.
            const char* from = row.textWord(fresh);
            // The extra byte copies the terminator, so a shorter new text is not followed by the
            // tail of the old one.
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
