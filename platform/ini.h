// Settings files with the semantics of the Windows private-profile functions:
// a missing file, section or key reads as the default; section and key names
// match without regard to case; the first key of a name wins, and only the
// first section of a name is read (a later one of the same name never is);
// blanks around names and values are trimmed; a value in matching quotes
// loses them; lines that start with ';' or '#' are comments, and Ctrl-Z bytes
// that end the file mark its end; reads into a short buffer truncate with the
// Windows return value. Writes keep every other
// line, comment and the order of the file, end new lines with CRLF and replace
// the file atomically, so a crash or a full disk never leaves half a file.
//
// File names go through fs::MapPath, so "<program folder>\Config\x.ini" works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keys {
class FileReading;
}
namespace testsupport {
struct RawReads;
}

namespace platform {
namespace ini {

class SideFileReader;

// Leave to read a settings file's keys raw, by names the caller chooses. The
// files a person edits by hand (a configuration, Setting.set, default.ini, a
// VX7081 CID file) are read only through their declared fields
// (keys::FileReading), and every other settings file only through the reader
// of that one file (SideFileReader); the tests check what was written with
// testsupport::RawReads. Only they can make a pass, and every raw read below
// asks for one, so no other road to a raw read compiles.
class ReadPass {
  private:
    constexpr ReadPass() = default;
    friend class ::keys::FileReading;
    friend class SideFileReader;
    friend struct ::testsupport::RawReads;
};

}  // namespace ini

// Copies the value (or the default, trailing blanks removed) into out and
// returns the number of characters copied, without the terminator. A value that
// does not fit is cut to size - 1 characters and size - 1 is returned.
// section == nullptr: the section names, each ended by a NUL, the list ended by
// a second NUL; key == nullptr: the key names of the section, likewise. A list
// that does not fit is cut at size - 2 and returns size - 2.
uint32_t GetPrivateProfileString(ini::ReadPass, const char* section, const char* key,
                                 const char* def, char* out, uint32_t size, const char* file);

// The value as an integer: default when the key is missing or empty; otherwise
// leading blanks, an optional sign, "0x"/"0o"/"0b" prefixes and the digits up
// to the first other character (a text without digits gives 0), wrapping to 32 bits.
int32_t GetPrivateProfileInt(ini::ReadPass, const char* section, const char* key, int32_t def,
                             const char* file);

// Sets key = value in the first section of the name (the one a read reads),
// creating the file and the section when missing; every line of the key in
// that section takes the value, so a key written twice still reads one way.
// value == nullptr removes the key (every line of that name in every section
// of the name, so no older duplicate shows through); key == nullptr removes
// the section with all its lines, every duplicate. A new key goes after the
// last line of the section that is neither blank nor a comment, so the
// comments that head the next section stay with it.
// 1 on success, 0 with GetLastError() set (the file is then unchanged); a
// section or key name that would not read back (empty, a line break, ']' in
// a section, '=' in a key or a key starting with '[', ';' or '#') or a value
// with a line break gives 87.
int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file);

// The "key=value" entries of a section, each ended by a NUL, the list by a
// second NUL: each key once, with the value a read finds (quotes kept), from
// the first section of the name. Cut like the lists above.
uint32_t GetPrivateProfileSection(ini::ReadPass, const char* section, char* out, uint32_t size,
                                  const char* file);
uint32_t GetPrivateProfileSectionNames(ini::ReadPass, char* out, uint32_t size, const char* file);

namespace ini {

// How a line of a settings file reads.
enum class LineKind : uint8_t { kBlank, kComment, kSection, kKey, kOther };

// One parse, many reads or edits: for loaders that read hundreds of keys of
// the same file. Savers of many keys edit through Update below: a Load ...
// Save of their own loses any write another thread makes in between, so it
// stays for read-only use, for text built in memory and for tests.
class IniFile {
  public:
    // A missing file loads as empty. Lines of any length, binary bytes, a
    // missing final newline, duplicate sections and keys are all kept.
    static IniFile Load(std::string_view file);
    static IniFile FromText(std::string text);

    // The reads ask for a pass (ReadPass): the raw keys of a settings file
    // are read by its own reader only.
    std::optional<std::string> Get(ReadPass, std::string_view section, std::string_view key) const;
    std::string GetString(ReadPass, std::string_view section, std::string_view key,
                          std::string_view def = {}) const;
    int32_t GetInt(ReadPass, std::string_view section, std::string_view key, int32_t def) const;
    // The line (counted from 1) of the key that a read finds; 0 when none
    // does. For messages that point at a value in the file.
    int LineOf(ReadPass, std::string_view section, std::string_view key) const;

    // The edits of WritePrivateProfileString; names or a value that it would
    // refuse leave the text as it is.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

    std::vector<std::string> Sections(ReadPass) const;
    std::vector<std::string> Keys(ReadPass, std::string_view section) const;

    // Every line that is neither blank nor a comment, in file order, with the
    // section it stands in: for checks that must see each key as written,
    // duplicates, keys of a later section of the same name and lines that are
    // no key at all among them.
    struct Entry {
        int line = 0;  // counted from 1
        LineKind kind = LineKind::kOther;
        std::string_view section;  // the section's name as written ("" before the first)
        std::string_view name;     // the section's or the key's name; the text of another line
        std::string_view value;    // a key's value as a read gives it
        std::string_view text;     // the whole line as written, without its end
    };
    std::vector<Entry> Entries(ReadPass) const;

    // The file as it would be written.
    std::string Text() const;
    // Writes atomically to the file it was loaded from (or to `file`),
    // replacing whatever is there now, including writes made since the Load.
    // 1 on success, 0 with GetLastError() set and the old file unchanged. Save
    // refuses when the file existed but could not be read, rather than
    // replacing it with what little was loaded.
    int Save() const;
    int SaveAs(std::string_view file) const;
    // The error of a file that exists but could not be read, which then loads
    // as empty; 0 for a file read (or missing).
    uint32_t loadError() const { return loadError_; }

  private:
    // One line of the file with its own line end, as read, and where its
    // section or key name and its value lie inside it.
    struct Line {
        std::string bytes;
        size_t endLength = 0;  // 0 (last line without end), 1 (LF) or 2 (CRLF)
        LineKind kind = LineKind::kBlank;
        size_t nameOffset = 0, nameLength = 0;
        size_t valueOffset = 0, valueLength = 0;

        std::string_view Name() const {
            return std::string_view(bytes).substr(nameOffset, nameLength);
        }
        std::string_view Value() const {
            return std::string_view(bytes).substr(valueOffset, valueLength);
        }
    };
    static Line MakeLine(std::string bytes);
    const Line* Find(std::string_view section, std::string_view key) const;
    void DropLines(std::string_view section, std::string_view key, bool wholeSection);
    void EnsureLineEnd(size_t index);

    friend int Update(std::string_view file, const std::function<void(IniFile&)>& edit);

    std::string path_;
    std::vector<Line> lines_;
    bool bom_ = false;
    std::string endMark_;     // Ctrl-Z bytes after the last line, kept as they were
    uint32_t loadError_ = 0;  // the file existed but could not be read: Save refuses
};

// Loads the file, lets `edit` change it and writes it back atomically, all
// under the lock WritePrivateProfileString takes, so no write of another
// thread in this process falls between the load and the save. A missing file
// loads as empty and is created; an edit that leaves the text as it was
// leaves the file (and its time stamp) alone.
// 1 on success, 0 with GetLastError() set and the file unchanged: 87 for an
// empty name or no edit, the error of a file that exists but cannot be read
// (edit is then not called), or that of the failed write. An exception from
// edit leaves the file unchanged and passes through. The edit must not write
// settings files itself (WritePrivateProfileString, Save, SaveAs, Update):
// such a write would wait on the lock its own thread holds, or be saved
// over, so it fails with 170.
int Update(std::string_view file, const std::function<void(IniFile&)>& edit);

// The integer rule of GetPrivateProfileInt applied to a text.
int32_t ParseProfileInt(std::string_view text);

// A stored number as every reader of a settings file takes it: the value is
// GetPrivateProfileInt's (ParseProfileInt); plain says the text is a decimal
// number that value keeps as written (blanks around it, an optional sign, any
// number of digits, within 32 bits), so nothing about it needs telling.
struct ProfileNumber {
    int32_t value = 0;
    bool plain = false;
    bool beyond32Bits = false;  // decimal digits only, but past a 32-bit number
};
ProfileNumber ReadProfileNumber(std::string_view text);

}  // namespace ini
}  // namespace platform
