/*
 * Checks a batch of key writes in two passes: each value alone, before the update starts, then
 * inside the update callback, where the findings on the text before and after the change are
 * compared. Both passes collect their causes in one string, and a non-empty string means that
 * nothing is written. The callback returns nothing, so on a refusal it puts the original text
 * back, and the code after the update turns the causes into the result.
 */
#include "state/key_writes.h"

#include <algorithm>
#include <optional>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace keys {
namespace {

constexpr uint32_t kErrorInvalidParameter = 87;

bool SameName(std::string_view a, std::string_view b) {
    return platform::EqualsNoCase(a, b);
}

std::string NameOf(std::string_view section, std::string_view key) {
    return "[" + std::string(section) + "] " + std::string(key);
}

// Why a value cannot be written at all, before the file is looked at.
std::string ValueRefusal(const KeyWrite& w) {
    if (const std::string why = w.field->Refusal(w.value); !why.empty()) return why;
    if (w.value.find_first_of("\r\n") != std::string::npos) {
        return "holds a line break, which would not read back as written";
    }
    return {};
}

std::vector<KeyProblem> FindingsOf(FileKind kind, std::string_view path,
                                   const platform::ini::IniFile& file, const LoadRules& rules) {
    // Rules from the caller replace the reading's own findings here, so they have to include those
    // findings themselves if they are to count.
    if (rules) return rules(path, file);
    return FileReading(kind, path, file).Problems();
}

}  // namespace

std::string KeyWrite::Name() const {
    return NameOf(field->section, Key());
}

bool SameValue(const Field& field, std::string_view stored, std::string_view value) {
    if (stored == value) return true;
    // NumberOf gives the default for an empty text, so without this test a blank stored value
    // would match a written default and stay blank.
    if (!field.number() || stored.empty() || value.empty()) return false;
    // NumberOf is meant for numbers that fit, hence the refusals first. In a field clamped to at
    // most 6, a stored "8" and a written "6" both give 6 and count as the same.
    return field.Refusal(stored).empty() && field.Refusal(value).empty() &&
           field.NumberOf(stored) == field.NumberOf(value);
}

int WriteKeys(FileKind kind, std::string_view path, std::span<const KeyWrite> writes,
              std::string* failure, const LoadRules& rules) {
    std::string refused;
    auto refuse = [&refused](const std::string& line) {
        refused += (refused.empty() ? "" : "\r\n") + line;
    };
    for (const KeyWrite& w : writes) {
        // The null test comes first, and the continue below keeps ValueRefusal and Name from
        // following a null field.
        if (w.field == nullptr || w.field->file != kind) {
            refuse("a key of another file was given to write");
            continue;
        }
        if (const std::string why = ValueRefusal(w); !why.empty()) refuse(w.Name() + ": " + why);
    }
    if (!refused.empty()) {
        if (failure) *failure = refused;
        platform::SetLastError(kErrorInvalidParameter);
        return 0;
    }
    const int ok = platform::ini::Update(path, [&](platform::ini::IniFile& file) {
        // This copy is both the baseline for the findings and the text restored on a refusal, so
        // it must be taken before the first Set.
        const platform::ini::IniFile original = file;
        const FileReading stored(kind, path, original);
        std::vector<const KeyWrite*> changed;
        for (const KeyWrite& w : writes) {
            const std::optional<std::string> was = stored.Raw(*w.field, w.index);
            // A key the file lacks is written even when the value equals its default.
            if (was && SameValue(*w.field, *was, w.value)) continue;
            file.Set(w.field->section, w.Key(), w.value);
            changed.push_back(&w);
        }
        // With nothing changed the findings are not compared, so old problems in the file cannot
        // refuse this write.
        if (changed.empty()) return;
        const std::vector<KeyProblem> before = FindingsOf(kind, path, original, rules);
        const std::vector<KeyProblem> after = FindingsOf(kind, path, file, rules);
        for (const KeyProblem& p : after) {
            const bool written =
                std::any_of(changed.begin(), changed.end(), [&](const KeyWrite* w) {
                    return SameName(w->field->section, p.section) && SameName(w->Key(), p.key);
                });
            // Keys are matched by name, not by line or text: an untouched key with one finding
            // before and a different one after is still passed over.
            const bool hadOne = std::any_of(before.begin(), before.end(), [&](const KeyProblem& b) {
                return SameName(b.section, p.section) && SameName(b.key, p.key);
            });
            if (!written && hadOne) continue;
            refuse((p.section.empty() && p.key.empty() ? std::string()
                                                       : NameOf(p.section, p.key) + ": ") +
                   p.text);
        }
        // Left as it was, the file is not written at all.
        if (!refused.empty()) file = original;
    });
    // The first pass has already returned on its own causes, so these come from the callback. They
    // are tested before ok, which does not tell of a refusal.
    if (!refused.empty()) {
        if (failure) *failure = refused;
        platform::SetLastError(kErrorInvalidParameter);
        return 0;
    }
    if (!ok && failure) {
        *failure = "Can't write " + platform::fs::MapPath(path) + ", error " +
                   std::to_string(platform::GetLastError());
    }
    return ok;
}

std::string NotSavedText(std::string_view path, const std::string& failure) {
    return "Nothing was saved in " + platform::fs::MapPath(path) + ":\r\n" + failure;
}

int WriteKey(Set id, std::string_view value, std::string_view path, std::string* failure) {
    const KeyWrite w(id, std::string(value));
    return WriteKeys(FileKind::kSetting, path, std::span(&w, 1), failure);
}

int WriteKey(Def id, std::string_view value, std::string_view path, std::string* failure) {
    const KeyWrite w(id, std::string(value));
    return WriteKeys(FileKind::kDefaults, path, std::span(&w, 1), failure);
}

}  // namespace keys
