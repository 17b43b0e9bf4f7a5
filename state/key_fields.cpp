/*
 * Declares the keys of each kind of settings file in a table, judges a file's lines against its
 * table and reads values through it. A Field decides by Refusal what fits, and both the readers
 * and the checker ask it, so they agree. FileReading's Int and Text fall back to the declared
 * default when a value is missing or refused, without a word; Problems and Notes are where the
 * user is told. Those two run Check on the first call and keep its results for later ones.
 */
#include "state/key_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/fs.h"
#include "platform/text.h"
#include "state/limits.h"
#include "state/setting_flags.h"

namespace keys {
namespace {

// The lists of values that some keys choose from.
#include "state/key_lists.inc"

// FieldOf uses a Cfg id as a plain index into this table, so the entries must stand in the order
// of the ids; the id itself is dropped here. The same holds for the three tables below and their
// own ids.
constexpr Field kConfigFields[] = {
#define KEY(id, sec, key, shape, def) Field{FileKind::kConfig, sec, key, shape, def},
#include "state/keys_config.inc"
#undef KEY
};
constexpr Field kSettingFields[] = {
#define KEY(id, sec, key, shape, def) Field{FileKind::kSetting, sec, key, shape, def},
#include "state/keys_setting.inc"
#undef KEY
};
constexpr Field kDefaultsFields[] = {
#define KEY(id, sec, key, shape, def) Field{FileKind::kDefaults, sec, key, shape, def},
#include "state/keys_defaults.inc"
#undef KEY
};
constexpr Field kCidFields[] = {
#define KEY(id, sec, key, shape, def) Field{FileKind::kCid, sec, key, shape, def},
#include "state/keys_cid.inc"
#undef KEY
};

// Whether a file of the kind may hold keys the program does not know. A
// configuration may not: a misspelt check key there would switch the check
// off without a word.
struct KindRule {
    std::span<const Field> fields;
    bool refusesUnknownKeys;
};
// A kind outside the enumerators gets the empty rule at the end: no fields, and nothing refused as
// unknown.
KindRule RuleOf(FileKind kind) {
    switch (kind) {
        case FileKind::kConfig:
            return {kConfigFields, true};
        case FileKind::kSetting:
            return {kSettingFields, true};
        case FileKind::kDefaults:
            return {kDefaultsFields, true};
        case FileKind::kCid:
            return {kCidFields, false};
    }
    return {};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Answers -1 for anything but a hexadecimal digit; ParseNumber and Refusal both test for that
// sign.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal or hexadecimal number written with nothing else, within 63 bits.
std::optional<int64_t> ParseNumber(Form form, std::string_view text) {
    // Only a decimal number may carry a sign. In hexadecimal text the "-" stays in place, and
    // HexValue turns it down.
    const bool negative = form == Form::kDecimal && !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // A lone "-" has become empty by now and is refused here too.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        const int digit = form == Form::kHex ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
        if (digit < 0) return std::nullopt;
        // Hexadecimal "1F" goes 1, then 1 * 16 + 15 = 31.
        value = value * (form == Form::kHex ? 16 : 10) + digit;
    }
    return negative ? -value : value;
}

// The index of a numbered family's key ("FWAuthenticationOffset12" of
// "FWAuthenticationOffset%d"), or -1.
int IndexIn(std::string_view pattern, std::string_view key) {
    const size_t at = pattern.find("%d");
    if (at == std::string_view::npos) return -1;
    const std::string_view head = pattern.substr(0, at);
    const std::string_view tail = pattern.substr(at + 2);
    // The key must be longer than the fixed parts together, so at least one digit is left for the
    // index. This also keeps head and tail from overlapping in the two comparisons that follow.
    if (key.size() <= head.size() + tail.size()) return -1;
    if (!platform::EqualsNoCase(key.substr(0, head.size()), head)) return -1;
    if (!platform::EqualsNoCase(key.substr(key.size() - tail.size()), tail)) return -1;
    // For "FWAuthenticationOffset12" the head has 22 characters and the tail none, which leaves 24
    // - 22 = 2 digits, "12".
    const std::string_view digits = key.substr(head.size(), key.size() - head.size() - tail.size());
    if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), IsDigit)) return -1;
    // "07" is not key 7: a read of key 7 would never find it.
    if (digits.size() > 1 && digits.front() == '0') return -1;
    int index = 0;
    for (char c : digits) index = index * 10 + (c - '0');
    return index;
}

// IndexIn's -1 for a name outside the family is sorted out by the range test alone, so a numbered
// field's firstIndex must not be negative.
bool Matches(const Field& f, std::string_view section, std::string_view key) {
    if (!platform::EqualsNoCase(f.section, section)) return false;
    if (!f.numbered()) return platform::EqualsNoCase(f.key, key);
    const int index = IndexIn(f.key, key);
    return index >= f.shape.firstIndex && index <= f.shape.lastIndex;
}

// Edits between two names, without regard to case: the nearest known name
// of a misspelt one.
size_t Distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = platform::LowerAscii(a[i - 1]) == platform::LowerAscii(b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known name nearest to `name`, when it is near enough to be a slip.
std::string Nearest(std::string_view name, const std::vector<std::string>& known) {
    std::string best;
    // One more than the edits allowed, as the test below is strict. A name of up to 8 characters
    // may be 2 edits off, one of 12 may be 12 / 3 = 4 off. When two known names are equally near,
    // the first in the list wins; when none is near enough, the result stays empty.
    size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
    for (const std::string& k : known) {
        const size_t d = Distance(name, k);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

// One problem a line, for a box.
std::string LinesOf(const std::vector<KeyProblem>& problems) {
    std::string text;
    for (const KeyProblem& p : problems) {
        if (!text.empty()) text += "\r\n";
        text += p.Line();
    }
    return text;
}

std::string NumberText(Form form, int64_t value) {
    if (form != Form::kHex) return std::to_string(value);
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The index is ignored for a key that is not numbered. For a family it is written without leading
// zeros, the one spelling IndexIn accepts.
std::string Field::KeyName(int index) const {
    std::string name = key;
    if (!numbered()) return name;
    const size_t at = name.find("%d");
    return name.replace(at, 2, std::to_string(index));
}

// Gives a phrase that reads on after "is not " in Refusal. With the words A, B and C it ends in:
// or "A", "B" or "C".
std::string Field::Describe() const {
    std::string text = DescribeForm();
    if (!shape.words.empty()) {
        text += " or";
        for (size_t i = 0; i < shape.words.size(); ++i) {
            text += std::string(i == 0                        ? " \""
                                : i + 1 == shape.words.size() ? " or \""
                                                              : ", \"") +
                    shape.words[i] + "\"";
        }
    }
    if (shape.emptyOk) text += ", or empty";
    return text;
}

std::string Field::DescribeForm() const {
    const Shape& s = shape;
    const std::string most = std::to_string(s.maxChars);
    switch (s.form) {
        case Form::kDecimal: {
            std::string text;
            if (!s.list.empty()) {
                text = "one of";
                for (size_t i = 0; i < s.list.size(); ++i) {
                    text += (i == 0 ? " " : ", ") + std::to_string(s.list[i]);
                }
            } else if (s.clamp) {
                text = "a decimal number (one outside " + std::to_string(s.low) + " to " +
                       std::to_string(s.high) + " is taken as the nearer end)";
            } else {
                text = "a decimal number from " + std::to_string(s.low) + " to " +
                       std::to_string(s.high);
            }
            if (s.maxChars != 0) text += ", in at most " + most + " characters";
            return text;
        }
        case Form::kHex: {
            // A least length of 0 is shown as 1, because Refusal judges an empty value apart from
            // the length and Describe adds "or empty" itself.
            std::string text = s.minChars == s.maxChars
                                   ? most + " hexadecimal digits"
                                   : std::to_string(std::max<uint16_t>(s.minChars, 1)) + " to " +
                                         most + " hexadecimal digits";
            // The largest number the allowed digits can write: 4 digits give (1 << 16) - 1, or
            // FFFF. The range is added only when high lies below that and so tells the reader
            // something more. From 16 digits on the shift would reach the width of the type, which
            // is undefined, so the 64-bit maximum stands in.
            const int64_t widest =
                s.maxChars >= 16 ? INT64_MAX : (int64_t{1} << (4 * s.maxChars)) - 1;
            if (s.high < widest) text += " from 0 to " + NumberText(Form::kHex, s.high);
            return text;
        }
        // With both lengths 32 and alsoChars 64 this reads "exactly 32 or 64 hexadecimal digits".
        case Form::kHexText:
            return (s.minChars == s.maxChars ? "exactly " + most
                    : s.minChars == 0        ? "at most " + most
                                             : std::to_string(s.minChars) + " to " + most) +
                   (s.alsoChars != 0 ? " or " + std::to_string(s.alsoChars) : std::string()) +
                   " hexadecimal digits";
        case Form::kText:
            return "a text of " +
                   (s.minChars == 0 ? "at most " + most
                                    : std::to_string(s.minChars) + " to " + most) +
                   " characters without control bytes";
        case Form::kPrintable:
            return "printable text (characters 0x20 to 0x7E) of " +
                   (s.minChars == 0            ? "at most " + most
                    : s.minChars == s.maxChars ? "exactly " + most
                                               : std::to_string(s.minChars) + " to " + most) +
                   " characters";
    }
    return {};
}

// An empty result means the value fits; otherwise it is the sentence to show. The order matters:
// the empty value is settled first, then the words, and only then are length, form and range
// looked at.
std::string Field::Refusal(std::string_view value) const {
    const Shape& s = shape;
    if (value.empty()) {
        // NumberOf reads an empty number as the default. An empty value is therefore refused where
        // a default is declared, unless emptyOk allows it; for a text the least length decides.
        const bool fits = s.emptyOk || (number() ? def[0] == '\0' : s.minChars == 0);
        return fits ? std::string() : "an empty value is not " + Describe();
    }
    // A listed word fits whatever its length or form, so a number field can take a word that
    // ParseNumber would refuse.
    for (const char* word : s.words) {
        if (platform::EqualsNoCase(value, word)) return {};
    }
    const std::string refused = "\"" + ShownValue(value) + "\" is not " + Describe();
    if (number()) {
        // For a number, a maxChars of 0 means no length rule at all, and minChars is then not
        // looked at either. A minus sign counts as a character.
        if (s.maxChars != 0 && (value.size() > s.maxChars || value.size() < s.minChars)) {
            return refused;
        }
        const std::optional<int64_t> n = ParseNumber(s.form, value);
        // With clamp set, a number outside the range is no refusal, since NumberOf brings it to
        // the nearer end. Text that is no number is refused either way.
        if (!n || (!s.clamp && (*n < s.low || *n > s.high))) return refused;
        if (!s.list.empty() &&
            std::find(s.list.begin(), s.list.end(), static_cast<int32_t>(*n)) == s.list.end()) {
            return refused;
        }
        return {};
    }
    // alsoChars is one further exact length, not a wider range: with a most of 32 and alsoChars
    // 64, a value of 40 characters is refused.
    const bool alsoFits = s.alsoChars != 0 && value.size() == s.alsoChars;
    if (!alsoFits && (value.size() < s.minChars || value.size() > s.maxChars)) return refused;
    if (s.form == Form::kHexText) {
        const bool digits =
            std::all_of(value.begin(), value.end(), [](char c) { return HexValue(c) >= 0; });
        return digits ? std::string() : refused;
    }
    for (char ch : value) {
        // Where char is signed, a byte from 0x80 up would be negative and fail as a control byte.
        // As unsigned it passes for kText, and only kPrintable refuses it.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return refused;
        if (s.form == Form::kPrintable && c > 0x7E) return refused;
    }
    return {};
}

// Expects a value that Refusal has accepted, or an empty one for the default. It reports no
// failure: an accepted word that is not itself a number comes out as 0, and so does an empty
// default, before any clamping.
int64_t Field::NumberOf(std::string_view value) const {
    if (value.empty()) value = def;
    const int64_t n = ParseNumber(shape.form, value).value_or(0);
    return shape.clamp ? std::clamp(n, shape.low, shape.high) : n;
}

// The note for a value that is accepted but read as another number. With a range of 1 to 10, "25"
// parses as 25 and is taken as 10, so the two differ and a text is returned; "7" gives none, and
// neither does a refused value, which is a problem and not a note.
std::string Field::Clamping(std::string_view value) const {
    if (!shape.clamp || value.empty() || !Refusal(value).empty()) return {};
    const int64_t n = ParseNumber(shape.form, value).value_or(0);
    const int64_t taken = NumberOf(value);
    if (n == taken) return {};
    return "\"" + ShownValue(value) + "\" is taken as " + std::to_string(taken) + " (it counts " +
           std::to_string(shape.low) + " to " + std::to_string(shape.high) + ")";
}

const Field& FieldOf(Cfg id) {
    return kConfigFields[static_cast<size_t>(id)];
}
const Field& FieldOf(Set id) {
    return kSettingFields[static_cast<size_t>(id)];
}
const Field& FieldOf(Def id) {
    return kDefaultsFields[static_cast<size_t>(id)];
}
const Field& FieldOf(Cid id) {
    return kCidFields[static_cast<size_t>(id)];
}

std::span<const Field> FieldsOf(FileKind kind) {
    return RuleOf(kind).fields;
}

// The first match in table order wins. The pointer leads into a constant table, so it stays valid
// for the life of the program.
const Field* FindField(FileKind kind, std::string_view section, std::string_view key) {
    for (const Field& f : FieldsOf(kind)) {
        if (Matches(f, section, key)) return &f;
    }
    return nullptr;
}

// A name outside the family also gives 0, the same as entry 0, so ask only about a name that
// FindField has matched to this field.
int Field::IndexOf(std::string_view name) const {
    return numbered() ? std::max(IndexIn(key, name), 0) : 0;
}

// For keys named in the program itself: a name that is undeclared or numbered ends the process
// here. A name that comes from a file belongs to FindField, which answers null instead.
const Field& Declared(FileKind kind, std::string_view section, std::string_view key) {
    const Field* field = FindField(kind, section, key);
    if (field != nullptr && !field->numbered()) return *field;
    // An entry of a numbered family read by its own name would read entry 0.
    std::fprintf(stderr, "[keys::Declared]: [%.*s] %.*s %s\n", static_cast<int>(section.size()),
                 section.data(), static_cast<int>(key.size()), key.data(),
                 field == nullptr ? "has no declaration"
                                  : "is an entry of a numbered family: read it by id and index");
    std::abort();
}

std::string KeyProblem::Line() const {
    std::string out = file;
    if (line > 0) out += " line " + std::to_string(line);
    out += ": ";
    if (!section.empty() || !key.empty()) {
        out += "[" + section + "]";
        if (!key.empty()) out += " " + key;
        out += ": ";
    }
    return out + text;
}

FileReading::FileReading(FileKind kind, std::string_view path)
    : FileReading(kind, path, platform::ini::IniFile::Load(path)) {}

FileReading::FileReading(FileKind kind, std::string_view path, platform::ini::IniFile file)
    : kind_(kind), path_(path), file_(std::move(file)) {}

const std::vector<KeyProblem>& FileReading::Problems() const {
    if (!checked_) Check();
    return problems_;
}

const std::vector<KeyProblem>& FileReading::Notes() const {
    if (!checked_) Check();
    return notes_;
}

std::string FileReading::NotesText() const {
    return LinesOf(Notes());
}

std::string FileReading::ShownName() const {
    return platform::fs::MapPath(path_);
}

// Tells of presence only: a value that Refusal turns down still counts as there, though Int and
// Text would answer the default.
bool FileReading::Has(const Field& field, int index) const {
    return Raw(field, index).has_value();
}

std::optional<std::string> FileReading::Raw(const Field& field, int index) const {
    return file_.Get(platform::ini::ReadPass(), field.section, field.KeyName(index));
}

int FileReading::LineOf(const Field& field, int index) const {
    return file_.LineOf(platform::ini::ReadPass(), field.section, field.KeyName(index));
}

// An empty view makes NumberOf use the default, so a missing value, a refused one and a field that
// is no number all end there. With a default of "5", a file that says "abc" reads as 5.
int32_t FileReading::Int(const Field& field, int index) const {
    const std::optional<std::string> raw = Raw(field, index);
    const bool fits = raw && field.number() && field.Refusal(*raw).empty();
    return static_cast<int32_t>(field.NumberOf(fits ? std::string_view(*raw) : std::string_view()));
}

// Unlike in Int, an empty value that fits is returned as empty and not replaced by the default.
std::string FileReading::Text(const Field& field, int index) const {
    const std::optional<std::string> raw = Raw(field, index);
    if (raw && field.Refusal(*raw).empty()) return *raw;
    return field.def;
}

// The check runs first so that the file's own problems stand ahead of the added one.
void FileReading::AddProblem(const Field& field, int index, std::string text) {
    if (!checked_) Check();
    const std::string key = field.KeyName(index);
    problems_.push_back({ShownName(), LineOf(field, index), field.section, key, std::move(text)});
}

std::string FileReading::ProblemsText() const {
    return LinesOf(Problems());
}

void FileReading::Check() const {
    // Set before any return, so a file that failed to load is also checked just once; a second run
    // would add every problem again.
    checked_ = true;
    const std::string shown = ShownName();
    // An unreadable file gets this single problem and no look at its lines.
    if (file_.loadError() != 0) {
        problems_.push_back({shown,
                             0,
                             {},
                             {},
                             "cannot be read (error " + std::to_string(file_.loadError()) +
                                 "); none of its settings can be used"});
        return;
    }
    const KindRule rule = RuleOf(kind_);
    // Each section of the table once, in table order, for the test of known sections and as the
    // names Nearest may suggest.
    std::vector<std::string> sections;
    for (const Field& f : rule.fields) {
        if (std::none_of(sections.begin(), sections.end(), [&](const std::string& s) {
                return platform::EqualsNoCase(s, f.section);
            }))
            sections.push_back(f.section);
    }
    auto knownSection = [&](std::string_view name) {
        return std::any_of(sections.begin(), sections.end(),
                           [&](const std::string& s) { return platform::EqualsNoCase(s, name); });
    };
    // The file's grammar is the Windows reader's: lines that are no
    // key=value (comments, a title, a Ctrl-Z) pass as it passes them. What it
    // would not read as written is told naming both lines: a key set again to
    // another value, and any key of a later section of a name, which it never
    // reads.
    struct FirstSeen {
        std::string name;  // "section]key" or "section", in lower case
        int line;
        std::string_view value;
    };
    std::vector<FirstSeen> sectionsSeen, keysSeen;
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), platform::LowerAscii);
        return text;
    };
    auto find = [](std::vector<FirstSeen>& seen, const std::string& name) {
        return std::find_if(seen.begin(), seen.end(),
                            [&](const FirstSeen& s) { return s.name == name; });
    };
    // When the lines stand in a later section of a name: its header's line,
    // and that of the first, which is read.
    int repeatAt = 0, repeatOf = 0;
    // Relies on the entries coming in file order: what a header sets in repeatOf and repeatAt
    // applies to the keys after it, up to the next header.
    for (const platform::ini::IniFile::Entry& e : file_.Entries(platform::ini::ReadPass())) {
        const std::string section(e.section);
        switch (e.kind) {
            case platform::ini::LineKind::kSection: {
                const auto first = find(sectionsSeen, lower(section));
                repeatOf = first != sectionsSeen.end() ? first->line : 0;
                repeatAt = repeatOf != 0 ? e.line : 0;
                if (first == sectionsSeen.end())
                    sectionsSeen.push_back({lower(section), e.line, {}});
                if (!rule.refusesUnknownKeys || knownSection(e.name) || repeatOf != 0) break;
                const std::string near = Nearest(e.name, sections);
                problems_.push_back({shown,
                                     e.line,
                                     section,
                                     {},
                                     "is not a section this program reads" +
                                         (near.empty() ? std::string(" from this file")
                                                       : "; did you mean [" + near + "]?")});
                break;
            }
            case platform::ini::LineKind::kKey: {
                const std::string key(e.name);
                const Field* field = FindField(kind_, e.section, e.name);
                if (e.section.empty()) {
                    // A title line may hold an '='; a key this file has
                    // stands where nothing is read, though meant to count.
                    const bool declared =
                        std::any_of(rule.fields.begin(), rule.fields.end(), [&](const Field& f) {
                            // There is no section to go by yet, so the name is tried under each
                            // declared one, and a single match is enough. Other names pass in
                            // silence.
                            return FindField(kind_, f.section, e.name) != nullptr;
                        });
                    if (declared) {
                        problems_.push_back({shown,
                                             e.line,
                                             {},
                                             key,
                                             "stands before any [section], where nothing is read"});
                    }
                    break;
                }
                // Leaves before keysSeen is touched, so a key in a repeated section neither counts
                // as the first setting nor is compared with it.
                if (repeatOf != 0) {
                    if (field == nullptr && rule.refusesUnknownKeys && !knownSection(e.section))
                        break;  // its section is told already
                    problems_.push_back(
                        {shown, e.line, section, key,
                         "stands in the second [" + section + "] at line " +
                             std::to_string(repeatAt) + ", which is never read; the [" + section +
                             "] that is read begins at line " + std::to_string(repeatOf)});
                    break;
                }
                if (field == nullptr) {
                    // In an unknown section the header has been told already, so its keys are not
                    // told one by one.
                    if (!rule.refusesUnknownKeys || !knownSection(e.section)) break;
                    std::vector<std::string> names;
                    for (const Field& f : rule.fields) {
                        // Families are left out, as their declared name holds a "%d" and is no key
                        // anyone could write.
                        if (platform::EqualsNoCase(f.section, e.section) && !f.numbered())
                            names.push_back(f.key);
                    }
                    const std::string near = Nearest(e.name, names);
                    problems_.push_back(
                        {shown, e.line, section, key,
                         "is not a key this program reads in [" + section + "]" +
                             (near.empty() ? std::string() : "; did you mean " + near + "?")});
                    break;
                }
                // The "]" keeps the parts apart: without it, key "c" in [ab] and key "bc" in [a]
                // would both be "abc". Lower case matches the way FindField compares names.
                const std::string id = lower(section + "]" + key);
                const auto first = find(keysSeen, id);
                // Values are compared as written, so "5" and "05" differ here even if both read as
                // the same number.
                if (first != keysSeen.end()) {
                    // Written again with the same value it reads one way.
                    if (e.value == first->value) break;
                    problems_.push_back({shown, e.line, section, key,
                                         "is set again to \"" + ShownValue(e.value) + "\"; line " +
                                             std::to_string(first->line) + " sets it to \"" +
                                             ShownValue(first->value) +
                                             "\", the value a read takes: keep one"});
                    break;
                }
                keysSeen.push_back({id, e.line, e.value});
                // Only the first setting of a key is judged, being the one a read takes. A refused
                // value is a problem; one moved to the end of its range is still used and goes to
                // the notes.
                if (std::string why = field->Refusal(e.value); !why.empty()) {
                    problems_.push_back({shown, e.line, section, key, std::move(why)});
                } else if (std::string said = field->Clamping(e.value); !said.empty()) {
                    notes_.push_back({shown, e.line, section, key, std::move(said)});
                }
                break;
            }
            default:
                // A line that is no key=value: the Windows reader passes it over.
                break;
        }
    }
}

// Makes a reading for this one value and drops it again, as do the other short forms below. To
// take several keys from the same state of a file, keep one reading and ask it for each.
int32_t ReadInt(Cfg id, std::string_view path) {
    return ConfigReading(path).Int(id);
}
int32_t ReadInt(Set id, std::string_view path) {
    return SettingReading(path).Int(id);
}
int32_t ReadInt(Def id, std::string_view path) {
    return DefaultsReading(path).Int(id);
}
std::string ReadText(Cfg id, std::string_view path) {
    return ConfigReading(path).Text(id);
}
std::string ReadText(Set id, std::string_view path) {
    return SettingReading(path).Text(id);
}

std::string ShownValue(std::string_view value) {
    return platform::ShownText(value, false);
}

}  // namespace keys
