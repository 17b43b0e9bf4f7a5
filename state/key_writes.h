// Every write into a settings file a person edits by hand goes through here,
// checked as the next load will read it: each value by its key's declared
// field, then the whole file as the write would leave it by the rules its
// load applies (the reading's own findings, and the rules across keys a
// loader adds). A write the next load would refuse writes nothing and says
// which key and which field; so what one saves, the next load takes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/key_fields.h"

namespace keys {

// One key to write: its declaration, the entry of a numbered family, the text.
struct KeyWrite {
    const Field* field = nullptr;
    int index = 0;
    std::string value;

    KeyWrite() = default;
    KeyWrite(const Field& f, std::string v, int i = 0) : field(&f), index(i), value(std::move(v)) {}
    KeyWrite(Cfg id, std::string v, int i = 0) : KeyWrite(FieldOf(id), std::move(v), i) {}
    KeyWrite(Set id, std::string v, int i = 0) : KeyWrite(FieldOf(id), std::move(v), i) {}
    KeyWrite(Def id, std::string v, int i = 0) : KeyWrite(FieldOf(id), std::move(v), i) {}

    std::string Key() const { return field->KeyName(index); }
    // "[SECTION] KEY"
    std::string Name() const;
    bool SameKey(const Field& f, int i) const { return field == &f && index == i; }
};

// Whether a stored text reads as the value a write would put there ("05" and
// "5" of a number do; two texts only when they are equal).
bool SameValue(const Field& field, std::string_view stored, std::string_view value);

// What a load finds in a file (its path, its text held in memory): the
// reading's own findings and whatever rules across keys its loader adds. It
// runs inside the file's write lock, so it must read nothing from disk.
using LoadRules =
    std::function<std::vector<KeyProblem>(std::string_view path, const platform::ini::IniFile&)>;

// Writes `writes` into the file at `path` (of kind `kind`) in one atomic
// replacement, or writes nothing:
// - a value its field refuses, or with a line break, is refused;
// - a key whose stored text reads as the value to write keeps its text, so
//   the file's bytes stay as they were;
// - the file as it would be is read by `rules` (the reading's own findings
//   when empty); a finding about a key this write changes, or about a key
//   that had none before, refuses the write. What the file held wrong before
//   and this write does not touch stays the file's own.
// 1 on success; 0 with GetLastError() set (87 for a refused value, else the
// write's error) and, when failure is given, a line per cause:
// "[SECTION] KEY: <why, and the field the value must fit>".
int WriteKeys(FileKind kind, std::string_view path, std::span<const KeyWrite> writes,
              std::string* failure = nullptr, const LoadRules& rules = {});

// "Nothing was saved in <file>:" and the causes a write gave, one a line:
// what every writer tells the person.
std::string NotSavedText(std::string_view path, const std::string& failure);

// One key of "\VUV_IR\Setting.set" or "\default.ini", for the pages that
// write one at once.
int WriteKey(Set id, std::string_view value, std::string_view path, std::string* failure = nullptr);
int WriteKey(Def id, std::string_view value, std::string_view path, std::string* failure = nullptr);

}  // namespace keys
