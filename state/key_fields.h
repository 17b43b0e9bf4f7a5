// Every key the program reads from the settings files a person edits by hand
// (a production configuration, "\VUV_IR\Setting.set", "\default.ini" and the
// identity-update tool's own files) is declared once, with the field its
// value must fit: its form, its length and its range or list. One reader
// takes values through those declarations, so the firmware-set build, the
// QC, the run and the pages all see the same value, and a value that would be
// cut, wrap or read two ways is told at load instead of reaching a drive.
//
// The declarations are the keys_*.inc files beside this header, one line a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"

namespace keys {

// The files whose keys are declared. Each kind has its own key list and id type.
enum class FileKind : uint8_t {
    kConfig,    // "\Config\<name>.ini", the production configuration (both generations)
    kSetting,   // "\VUV_IR\Setting.set", the tool state file (Mastrel's and the
                // identity-update tool's keys: a program folder may hold both)
    kDefaults,  // "\default.ini", the tool defaults (likewise)
    kCid,       // "\CID\<name>.ini", a VX7081 configuration's CID settings
};

enum class Form : uint8_t {
    kDecimal,    // digits, a '-' only where the range goes below 0
    kHex,        // hexadecimal digits without a prefix, kept as their value
    kHexText,    // hexadecimal digits kept as text (a WWN: wider than a number)
    kText,       // any characters but control bytes
    kPrintable,  // letters, digits, blanks and marks only (0x20 to 0x7E): it reaches a drive
};

// What a value must be. Numbers: low..high (or one of `list`), in
// minChars..maxChars characters when maxChars is not 0 (a number kept as text
// in a buffer, a fixed count of hexadecimal digits). Texts: minChars..maxChars
// characters.
struct Shape {
    Form form = Form::kText;
    int64_t low = 0;
    int64_t high = 0;
    std::span<const int32_t> list = {};
    uint16_t minChars = 0;
    uint16_t maxChars = 0;
    // A numbered family ("FWAuthenticationOffset%d"): the indexes it has.
    int16_t firstIndex = -1;
    int16_t lastIndex = -1;
    // An empty value fits too (and reads as empty, or as the default).
    bool emptyOk = false;
    // Words taken as they are besides the form ("0-255" among pattern bytes).
    std::span<const char* const> words = {};
    // A number outside low..high is taken as the nearer end and said, not
    // refused (a count the program keeps within its range).
    bool clamp = false;
    // Texts: exactly this many characters fit too (a WWN of 16 or 32 digits).
    uint16_t alsoChars = 0;

    // At most n characters, as the buffer the number is kept in holds.
    constexpr Shape Chars(uint16_t n) const {
        Shape s = *this;
        s.maxChars = n;
        return s;
    }
    constexpr Shape OrEmpty() const {
        Shape s = *this;
        s.emptyOk = true;
        return s;
    }
    constexpr Shape OrWords(std::span<const char* const> w) const {
        Shape s = *this;
        s.words = w;
        return s;
    }
    constexpr Shape Clamped() const {
        Shape s = *this;
        s.clamp = true;
        return s;
    }
    constexpr Shape OrChars(uint16_t n) const {
        Shape s = *this;
        s.alsoChars = n;
        return s;
    }
    constexpr Shape AtLeast(uint16_t n) const {
        Shape s = *this;
        s.minChars = n;
        return s;
    }
    constexpr Shape Numbered(int16_t first, int16_t last) const {
        Shape s = *this;
        s.firstIndex = first;
        s.lastIndex = last;
        return s;
    }
};

constexpr Shape Dec(int64_t low, int64_t high) {
    return Shape{Form::kDecimal, low, high};
}
// A check box: 0 or 1.
constexpr Shape Flag() {
    return Dec(0, 1);
}
constexpr Shape List(std::span<const int32_t> values) {
    Shape s{Form::kDecimal, values.empty() ? 0 : values[0], values.empty() ? 0 : values[0], values};
    for (int32_t v : values) {
        s.low = v < s.low ? v : s.low;
        s.high = v > s.high ? v : s.high;
    }
    return s;
}
// minDigits..maxDigits hexadecimal digits, the value at most high.
constexpr Shape Hex(uint16_t minDigits, uint16_t maxDigits, int64_t high) {
    return Shape{Form::kHex, 0, high, {}, minDigits, maxDigits};
}
constexpr Shape HexText(uint16_t minDigits, uint16_t maxDigits) {
    return Shape{Form::kHexText, 0, 0, {}, minDigits, maxDigits};
}
constexpr Shape Text(uint16_t maxChars) {
    return Shape{Form::kText, 0, 0, {}, 0, maxChars};
}
constexpr Shape Print(uint16_t minChars, uint16_t maxChars) {
    return Shape{Form::kPrintable, 0, 0, {}, minChars, maxChars};
}

struct Field {
    FileKind file;
    const char* section;
    const char* key;  // holds "%d" in a numbered family
    Shape shape;
    const char* def;  // the value a missing key reads as, as the file would hold it

    bool numbered() const { return shape.firstIndex >= 0; }
    bool number() const { return shape.form == Form::kDecimal || shape.form == Form::kHex; }
    // The key of entry `index` of a numbered family; the key itself otherwise.
    std::string KeyName(int index = 0) const;
    // The entry a key of a numbered family names ("FWAuthenticationOffset12"
    // gives 12); 0 for a plain key or a key that is no entry.
    int IndexOf(std::string_view key) const;
    // "a decimal number from 0 to 255", "one of 0, 1, 2, 7, 8", ...
    std::string Describe() const;
    std::string DescribeForm() const;
    // Why `value` does not fit this field; empty when it does. An empty value
    // fits only where the default is empty too (a number left blank is no
    // number).
    std::string Refusal(std::string_view value) const;
    // The value of a number that fits (the default's when value is empty),
    // within low..high where the field clamps.
    int64_t NumberOf(std::string_view value) const;
    // Where the field clamps: what is said of a number it takes as another
    // ("8" is taken as 6), else empty.
    std::string Clamping(std::string_view value) const;
};

// The ids, one enumerator per declared key, in the order of the key lists.
enum class Cfg : uint16_t {
#define KEY(id, ...) id,
#include "state/keys_config.inc"
#undef KEY
};
enum class Set : uint16_t {
#define KEY(id, ...) id,
#include "state/keys_setting.inc"
#undef KEY
};
enum class Def : uint16_t {
#define KEY(id, ...) id,
#include "state/keys_defaults.inc"
#undef KEY
};
enum class Cid : uint16_t {
#define KEY(id, ...) id,
#include "state/keys_cid.inc"
#undef KEY
};

const Field& FieldOf(Cfg id);
const Field& FieldOf(Set id);
const Field& FieldOf(Def id);
const Field& FieldOf(Cid id);

// Every declared key of one file kind, in declaration order.
std::span<const Field> FieldsOf(FileKind kind);
// The declaration of [section] key of a file kind (names without regard to
// case; a numbered family matches its keys: read an entry by its index,
// Field::IndexOf), or nullptr.
const Field* FindField(FileKind kind, std::string_view section, std::string_view key);

// The declaration of a plain key a table of the program names by its text; a
// key without one, or the name of an entry of a numbered family (read those
// by their id and index), is a fault of the program, which stops naming it.
const Field& Declared(FileKind kind, std::string_view section, std::string_view key);

// Something a reading found in the file: a value its field refuses, or a
// section, key or line the program does not know.
struct KeyProblem {
    std::string file;  // the file as the user knows it
    int line = 0;      // 0: not in the file (a check across keys)
    std::string section;
    std::string key;
    std::string text;  // what is wrong, and the field it must fit

    // "<file> line <n>: [SECTION] KEY: <text>"
    std::string Line() const;
};

// One reading of one settings file: the file is parsed once, every key it
// holds is checked against its declaration, and typed reads take values
// through the declarations. A value its field refuses reads as the field's
// default and stands in Problems(); a road that is about to build a set,
// give out serials or write a drive refuses the file while it has any.
class FileReading {
  public:
    FileReading(FileKind kind, std::string_view path);
    FileReading(FileKind kind, std::string_view path, platform::ini::IniFile file);

    FileKind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    // The path as the user knows it ("Config\FullProduction.ini").
    std::string ShownName() const;

    bool Has(const Field& field, int index = 0) const;
    // The value as written, when the file holds the key.
    std::optional<std::string> Raw(const Field& field, int index = 0) const;
    // The line (from 1) a read of the key finds; 0 when the file lacks it.
    int LineOf(const Field& field, int index = 0) const;
    int32_t Int(const Field& field, int index = 0) const;
    std::string Text(const Field& field, int index = 0) const;

    // Checked once, when first asked: a reader that takes one key of the
    // file pays for the parse only.
    const std::vector<KeyProblem>& Problems() const;
    // What is said but not refused: a number taken as the nearer end of its
    // field's range. One a line, for a log or a box.
    const std::vector<KeyProblem>& Notes() const;
    std::string NotesText() const;
    // A check of the caller's own (across keys, say), told like the rest.
    void AddProblem(const Field& field, int index, std::string text);
    // All problems, one a line, for a box.
    std::string ProblemsText() const;

    // The error of a file that is there but could not be read (0 when it
    // was read, or is missing): none of its values can then be used.
    uint32_t loadError() const { return file_.loadError(); }

  private:
    void Check() const;

    FileKind kind_;
    std::string path_;
    platform::ini::IniFile file_;
    mutable std::vector<KeyProblem> problems_;
    mutable std::vector<KeyProblem> notes_;
    mutable bool checked_ = false;
};

// Typed readings: a configuration's id cannot be read from Setting.set.
template <class Id, FileKind K>
class Reading : public FileReading {
  public:
    explicit Reading(std::string_view path) : FileReading(K, path) {}
    Reading(std::string_view path, platform::ini::IniFile file)
        : FileReading(K, path, std::move(file)) {}

    bool Has(Id id, int index = 0) const { return FileReading::Has(FieldOf(id), index); }
    int LineOf(Id id, int index = 0) const { return FileReading::LineOf(FieldOf(id), index); }
    std::optional<std::string> Raw(Id id, int index = 0) const {
        return FileReading::Raw(FieldOf(id), index);
    }
    int32_t Int(Id id, int index = 0) const { return FileReading::Int(FieldOf(id), index); }
    std::string Text(Id id, int index = 0) const { return FileReading::Text(FieldOf(id), index); }
    using FileReading::Has;
    using FileReading::Int;
    using FileReading::LineOf;
    using FileReading::Raw;
    using FileReading::Text;
};

using ConfigReading = Reading<Cfg, FileKind::kConfig>;
using SettingReading = Reading<Set, FileKind::kSetting>;
using DefaultsReading = Reading<Def, FileKind::kDefaults>;
using CidReading = Reading<Cid, FileKind::kCid>;

// One key of one file, read on its own (a small reader that needs one flag).
int32_t ReadInt(Cfg id, std::string_view path);
int32_t ReadInt(Set id, std::string_view path);
int32_t ReadInt(Def id, std::string_view path);
std::string ReadText(Cfg id, std::string_view path);
std::string ReadText(Set id, std::string_view path);

// A value shown in a message: control bytes as \xNN, a long one cut.
std::string ShownValue(std::string_view value);

}  // namespace keys
