#include "platform/ini.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace platform {
namespace {

using ini::LineKind;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
// The end-of-file mark an old editor leaves after the last line.
constexpr char kCtrlZ = '\x1A';

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin])) ++begin;
    size_t end = s.size();
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

std::string_view TrimRight(std::string_view s) {
    size_t end = s.size();
    while (end > 0 && IsBlank(s[end - 1])) --end;
    return s.substr(0, end);
}

struct NoCaseHash {
    size_t operator()(std::string_view s) const noexcept {
        size_t h = 14695981039346656037ull;
        for (char c : s) {
            h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
        }
        return h;
    }
};
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};
// Names already listed: each name appears once, in its first spelling.
using NameSet = std::unordered_set<std::string_view, NoCaseHash, NoCaseEqual>;

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string_view StripBom(std::string_view data) {
    if (data.substr(0, kBom.size()) == kBom) data.remove_prefix(kBom.size());
    return data;
}

// How many Ctrl-Z bytes end the data: they mark its end and belong to no line.
size_t EndMarkLength(std::string_view data) {
    size_t n = 0;
    while (n < data.size() && data[data.size() - 1 - n] == kCtrlZ) ++n;
    return n;
}

// The lines of a file as the reads see them: no byte-order mark, no end mark.
std::string_view ProfileText(std::string_view data) {
    data = StripBom(data);
    data.remove_suffix(EndMarkLength(data));
    return data;
}

struct ParsedLine {
    LineKind kind = LineKind::kBlank;
    std::string_view name;
    std::string_view value;
};

// Reads one line (without its line end). A line that starts with ';' or '#' is
// a comment, a "#KEY=value" too (a key put out of use). Only the first '='
// splits, so a value may hold more of them; a key line needs a name, so "=x"
// is kept as plain text.
ParsedLine Classify(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return {LineKind::kBlank, {}, {}};
    if (text[i] == '[') {
        std::string_view rest = text.substr(i + 1);
        size_t close = rest.find(']');
        if (close != std::string_view::npos) rest = rest.substr(0, close);
        return {LineKind::kSection, TrimBlanks(rest), {}};
    }
    if (text[i] == ';' || text[i] == '#') return {LineKind::kComment, {}, {}};
    size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) return {LineKind::kOther, {}, {}};
    std::string_view key = TrimBlanks(text.substr(i, eq - i));
    if (key.empty()) return {LineKind::kOther, {}, {}};
    return {LineKind::kKey, key, TrimBlanks(text.substr(eq + 1))};
}

// A header's name, or false for any other line: lets the read scan skip the
// lines of other sections without splitting them.
bool HeaderName(std::string_view text, std::string_view& name) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size() || text[i] != '[') return false;
    name = Classify(text).name;
    return true;
}

struct RawLine {
    std::string_view text;
    std::string_view end;  // "", "\n" or "\r\n"
};

// Splits at LF; a CR right before the LF belongs to the line end. Bytes are
// bytes: NULs and lone CRs stay in the text.
class LineReader {
  public:
    explicit LineReader(std::string_view data) : data_(data) {}

    bool Next(RawLine& line) {
        if (pos_ >= data_.size()) return false;
        size_t nl = data_.find('\n', pos_);
        if (nl == std::string_view::npos) {
            line = {data_.substr(pos_), {}};
            pos_ = data_.size();
            return true;
        }
        if (nl > pos_ && data_[nl - 1] == '\r') {
            line = {data_.substr(pos_, nl - 1 - pos_), data_.substr(nl - 1, 2)};
        } else {
            line = {data_.substr(pos_, nl - pos_), data_.substr(nl, 1)};
        }
        pos_ = nl + 1;
        return true;
    }

  private:
    std::string_view data_;
    size_t pos_ = 0;
};

// The file's bytes in the calling thread's buffer, so that a loader reading
// hundreds of keys does not allocate a new one for each; a missing or
// unreadable file reads as empty.
class FileText {
  public:
    explicit FileText(const char* file) {
        buffer_.clear();
        if (file != nullptr && fs::ReadFile(file, buffer_)) {
            data_ = ProfileText(buffer_);
        } else {
            buffer_.clear();
        }
    }
    ~FileText() {
        // One huge file should not pin its memory for the thread's lifetime.
        if (buffer_.capacity() > (1u << 20)) std::string().swap(buffer_);
    }
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    std::string_view data() const { return data_; }

  private:
    static thread_local std::string buffer_;
    std::string_view data_;
};
thread_local std::string FileText::buffer_;

// Calls onLine(ParsedLine) for every non-header line of the first section
// named `section`, in file order, until it returns false. A later section of
// the same name is never read, as the Windows reader never reads it.
template <class OnLine>
void ForEachLineIn(std::string_view data, std::string_view section, OnLine onLine) {
    LineReader reader(data);
    RawLine raw;
    bool inSection = false;
    std::string_view header;
    while (reader.Next(raw)) {
        if (HeaderName(raw.text, header)) {
            if (inSection) return;
            inSection = EqualsNoCase(header, section);
        } else if (inSection) {
            if (!onLine(Classify(raw.text))) return;
        }
    }
}

// Raw value (trimmed, quotes kept) of the first matching key, or false.
bool FindValue(std::string_view data, std::string_view section, std::string_view key,
               std::string_view& value) {
    bool found = false;
    ForEachLineIn(data, section, [&](const ParsedLine& line) {
        if (line.kind == LineKind::kKey && EqualsNoCase(line.name, key)) {
            value = line.value;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

uint32_t CopyValue(std::string_view value, char* out, uint32_t size) {
    if (out == nullptr || size == 0) return 0;
    size_t n = std::min<size_t>(value.size(), size - 1);
    if (n > 0) std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Writes a list of NUL-ended items and a final NUL. What does not fit is cut
// where the buffer ends, and the buffer then ends in two NULs and the result
// is size - 2, as Windows does it.
class ListWriter {
  public:
    ListWriter(char* out, uint32_t size) : out_(out), size_(size) {}

    void Add(std::string_view piece) {
        if (total_ + 1 < size_) {
            size_t n = std::min<size_t>(piece.size(), size_ - 1 - total_);
            if (n > 0) std::memcpy(out_ + total_, piece.data(), n);
        }
        total_ += piece.size();
    }
    void EndItem() { Add(std::string_view("", 1)); }

    uint32_t Finish() {
        if (total_ + 1 <= size_) {
            out_[total_] = '\0';
            if (total_ == 0 && size_ >= 2) out_[1] = '\0';
            return static_cast<uint32_t>(total_);
        }
        if (size_ < 2) {
            out_[0] = '\0';
            return 0;
        }
        out_[size_ - 2] = '\0';
        out_[size_ - 1] = '\0';
        return size_ - 2;
    }

  private:
    char* out_;
    size_t size_;
    size_t total_ = 0;
};

uint32_t ListSections(std::string_view data, char* out, uint32_t size) {
    ListWriter writer(out, size);
    NameSet seen;
    LineReader reader(data);
    RawLine raw;
    std::string_view name;
    while (reader.Next(raw)) {
        if (HeaderName(raw.text, name) && !name.empty() && seen.insert(name).second) {
            writer.Add(name);
            writer.EndItem();
        }
    }
    return writer.Finish();
}

// The keys of a section (names only, or "key=value" entries): each distinct
// key once, as the reads see it, in the first section of the name.
uint32_t ListKeys(std::string_view data, std::string_view section, bool withValues, char* out,
                  uint32_t size) {
    ListWriter writer(out, size);
    NameSet seen;
    ForEachLineIn(data, section, [&](const ParsedLine& line) {
        if (line.kind == LineKind::kKey && seen.insert(line.name).second) {
            writer.Add(line.name);
            if (withValues) {
                writer.Add("=");
                writer.Add(line.value);
            }
            writer.EndItem();
        }
        return true;
    });
    return writer.Finish();
}

// Names as written to a file must read back as the same name.
bool ValidSectionName(std::string_view name) {
    return !name.empty() && name.find_first_of("\r\n]") == std::string_view::npos;
}
bool ValidKeyName(std::string_view name) {
    return !name.empty() && name.front() != '[' && name.front() != ';' && name.front() != '#' &&
           name.find_first_of("\r\n=") == std::string_view::npos;
}
bool ValidValue(std::string_view value) {
    return value.find_first_of("\r\n") == std::string_view::npos;
}

// Read-modify-write of one file by two threads must not lose either change,
// so every write holds this lock from its load to its save. A thread that
// already holds it (a write from inside an Update edit) does not get it: it
// would wait on itself, or on the same file have its write saved over.
class WriteLock {
  public:
    WriteLock() : owns_(!held_) {
        if (owns_) {
            Mutex().lock();
            held_ = true;
        }
    }
    ~WriteLock() {
        if (owns_) {
            held_ = false;
            Mutex().unlock();
        }
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // False, with GetLastError() set, when this thread holds the lock already.
    bool Acquired() const {
        if (!owns_) SetLastError(kErrorBusy);
        return owns_;
    }

  private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static thread_local bool held_;
    bool owns_;
};
thread_local bool WriteLock::held_ = false;

// Caller holds the WriteLock.
int WriteText(std::string_view file, std::string_view text) {
    if (file.empty()) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    SetLastError(kErrorSuccess);
    // A missing folder fails here (3): settings never create folders.
    if (fs::WriteFileAtomic(file, text) != 0) return 1;
    if (GetLastError() == kErrorSuccess) SetLastError(kErrorWriteFault);
    return 0;
}

}  // namespace

uint32_t GetPrivateProfileString(ini::ReadPass, const char* section, const char* key,
                                 const char* def, char* out, uint32_t size, const char* file) {
    if (out == nullptr || size == 0) return 0;
    FileText text(file);
    if (section == nullptr) return ListSections(text.data(), out, size);
    std::string_view sectionName = TrimBlanks(section);
    if (key == nullptr) return ListKeys(text.data(), sectionName, false, out, size);
    std::string_view value;
    if (FindValue(text.data(), sectionName, TrimBlanks(key), value)) {
        return CopyValue(Unquote(value), out, size);
    }
    return CopyValue(TrimRight(def != nullptr ? def : ""), out, size);
}

int32_t GetPrivateProfileInt(ini::ReadPass, const char* section, const char* key, int32_t def,
                             const char* file) {
    if (section == nullptr || key == nullptr) return def;
    FileText text(file);
    std::string_view value;
    if (!FindValue(text.data(), TrimBlanks(section), TrimBlanks(key), value)) return def;
    value = Unquote(value);
    return value.empty() ? def : ini::ParseProfileInt(value);
}

uint32_t GetPrivateProfileSection(ini::ReadPass, const char* section, char* out, uint32_t size,
                                  const char* file) {
    if (out == nullptr || size == 0) return 0;
    if (section == nullptr) return ListWriter(out, size).Finish();
    FileText text(file);
    return ListKeys(text.data(), TrimBlanks(section), true, out, size);
}

uint32_t GetPrivateProfileSectionNames(ini::ReadPass pass, char* out, uint32_t size,
                                       const char* file) {
    return GetPrivateProfileString(pass, nullptr, nullptr, nullptr, out, size, file);
}

int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file) {
    if (section == nullptr || file == nullptr || *file == '\0') {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    std::string_view sectionName = TrimBlanks(section);
    std::string_view keyName = key != nullptr ? TrimBlanks(key) : std::string_view();
    if (!ValidSectionName(sectionName) || (key != nullptr && !ValidKeyName(keyName)) ||
        (key != nullptr && value != nullptr && !ValidValue(value))) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }

    // Removing what is not there, or writing the same value again, leaves
    // the file and its time stamp alone.
    return ini::Update(file, [&](ini::IniFile& ini) {
        if (key == nullptr) {
            ini.RemoveSection(sectionName);
        } else if (value == nullptr) {
            ini.RemoveKey(sectionName, keyName);
        } else {
            ini.Set(sectionName, keyName, value);
        }
    });
}

namespace ini {

IniFile::Line IniFile::MakeLine(std::string bytes) {
    Line line;
    line.bytes = std::move(bytes);
    std::string_view all(line.bytes);
    if (!all.empty() && all.back() == '\n') {
        line.endLength = (all.size() >= 2 && all[all.size() - 2] == '\r') ? 2 : 1;
    }
    ParsedLine parsed = Classify(all.substr(0, all.size() - line.endLength));
    line.kind = parsed.kind;
    if (!parsed.name.empty()) {
        line.nameOffset = static_cast<size_t>(parsed.name.data() - all.data());
        line.nameLength = parsed.name.size();
    }
    if (!parsed.value.empty()) {
        line.valueOffset = static_cast<size_t>(parsed.value.data() - all.data());
        line.valueLength = parsed.value.size();
    }
    return line;
}

IniFile IniFile::FromText(std::string text) {
    IniFile ini;
    std::string_view data(text);
    if (data.substr(0, kBom.size()) == kBom) {
        ini.bom_ = true;
        data.remove_prefix(kBom.size());
    }
    // The end mark is kept as it was and stays last when lines are added.
    const size_t mark = EndMarkLength(data);
    ini.endMark_ = std::string(data.substr(data.size() - mark));
    data.remove_suffix(mark);
    ini.lines_.reserve(static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) + 1);
    LineReader reader(data);
    RawLine raw;
    while (reader.Next(raw)) {
        std::string bytes;
        bytes.reserve(raw.text.size() + raw.end.size());
        bytes.append(raw.text).append(raw.end);
        ini.lines_.push_back(MakeLine(std::move(bytes)));
    }
    return ini;
}

IniFile IniFile::Load(std::string_view file) {
    std::string text;
    uint32_t error = 0;
    SetLastError(kErrorSuccess);
    errno = 0;
    if (!fs::ReadFile(file, text)) {
        text.clear();
        // Missing reads as empty; present but unreadable must not be
        // overwritten by a save of the empty text.
        if (fs::Exists(file)) {
            error = GetLastError();
            if (error == kErrorSuccess) error = errno != 0 ? ErrorFromErrno(errno) : 0;
            if (error == kErrorSuccess || error == kErrorFileNotFound) error = kErrorAccessDenied;
        }
    }
    IniFile ini = FromText(std::move(text));
    ini.path_ = std::string(file);
    ini.loadError_ = error;
    return ini;
}

const IniFile::Line* IniFile::Find(std::string_view section, std::string_view key) const {
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    bool inSection = false;
    for (const Line& line : lines_) {
        if (line.kind == LineKind::kSection) {
            // Only the first section of the name is read.
            if (inSection) return nullptr;
            inSection = EqualsNoCase(line.Name(), section);
        } else if (inSection && line.kind == LineKind::kKey && EqualsNoCase(line.Name(), key)) {
            return &line;
        }
    }
    return nullptr;
}

std::optional<std::string> IniFile::Get(ReadPass, std::string_view section,
                                        std::string_view key) const {
    const Line* line = Find(section, key);
    if (line == nullptr) return std::nullopt;
    return std::string(Unquote(line->Value()));
}

std::vector<IniFile::Entry> IniFile::Entries(ReadPass) const {
    std::vector<Entry> out;
    std::string_view section;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == LineKind::kBlank || line.kind == LineKind::kComment) continue;
        if (line.kind == LineKind::kSection) section = line.Name();
        Entry e;
        e.line = static_cast<int>(i) + 1;
        e.kind = line.kind;
        e.section = section;
        e.text = std::string_view(line.bytes).substr(0, line.bytes.size() - line.endLength);
        e.name = line.kind != LineKind::kOther ? line.Name() : TrimBlanks(e.text);
        if (line.kind == LineKind::kKey) e.value = Unquote(line.Value());
        out.push_back(e);
    }
    return out;
}

int IniFile::LineOf(ReadPass, std::string_view section, std::string_view key) const {
    const Line* line = Find(section, key);
    return line != nullptr ? static_cast<int>(line - lines_.data()) + 1 : 0;
}

std::string IniFile::GetString(ReadPass, std::string_view section, std::string_view key,
                               std::string_view def) const {
    const Line* line = Find(section, key);
    return std::string(line != nullptr ? Unquote(line->Value()) : TrimRight(def));
}

int32_t IniFile::GetInt(ReadPass, std::string_view section, std::string_view key,
                        int32_t def) const {
    const Line* line = Find(section, key);
    if (line == nullptr) return def;
    std::string_view value = Unquote(line->Value());
    return value.empty() ? def : ParseProfileInt(value);
}

void IniFile::EnsureLineEnd(size_t index) {
    Line& line = lines_[index];
    if (line.endLength == 0) line = MakeLine(line.bytes + std::string(kCrLf));
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    if (!ValidSectionName(section) || !ValidKeyName(key) || !ValidValue(value)) return;

    // Only the first section of the name is read, so only it is written. A
    // key it holds more than once (with one value, which reads one way) gets
    // the new value on every line, so that it still reads one way.
    bool inSection = false;
    bool seenSection = false;
    bool found = false;
    size_t insertAfter = std::string::npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == LineKind::kSection) {
            if (inSection) break;
            inSection = !seenSection && EqualsNoCase(line.Name(), section);
            if (inSection) {
                seenSection = true;
                insertAfter = i;
            }
            continue;
        }
        if (!inSection) continue;
        // Trailing blank and comment lines usually introduce the next section.
        if (line.kind == LineKind::kKey || line.kind == LineKind::kOther) insertAfter = i;
        if (line.kind == LineKind::kKey && EqualsNoCase(line.Name(), key)) {
            found = true;
            std::string bytes;
            bytes.reserve(line.nameLength + 1 + value.size() + line.endLength);
            bytes.append(line.Name()).append("=").append(value);
            bytes.append(std::string_view(line.bytes).substr(line.bytes.size() - line.endLength));
            if (bytes != line.bytes) lines_[i] = MakeLine(std::move(bytes));
        }
    }
    if (found) return;

    std::string keyLine;
    keyLine.reserve(key.size() + 1 + value.size() + kCrLf.size());
    keyLine.append(key).append("=").append(value).append(kCrLf);
    if (insertAfter != std::string::npos) {
        EnsureLineEnd(insertAfter);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1,
                      MakeLine(std::move(keyLine)));
        return;
    }
    if (!lines_.empty()) {
        EnsureLineEnd(lines_.size() - 1);
        if (lines_.back().kind != LineKind::kBlank) lines_.push_back(MakeLine(std::string(kCrLf)));
    }
    std::string header;
    header.reserve(section.size() + 2 + kCrLf.size());
    header.append("[").append(section).append("]").append(kCrLf);
    lines_.push_back(MakeLine(std::move(header)));
    lines_.push_back(MakeLine(std::move(keyLine)));
}

// Removes the key lines (or, with wholeSection, every line) of the sections
// named `section`, every duplicate included, so an older copy cannot show up
// after a delete.
void IniFile::DropLines(std::string_view section, std::string_view key, bool wholeSection) {
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    size_t kept = 0;
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == LineKind::kSection) inSection = EqualsNoCase(line.Name(), section);
        if (inSection &&
            (wholeSection || (line.kind == LineKind::kKey && EqualsNoCase(line.Name(), key)))) {
            continue;
        }
        if (kept != i) lines_[kept] = std::move(lines_[i]);
        ++kept;
    }
    lines_.resize(kept);
}

void IniFile::RemoveKey(std::string_view section, std::string_view key) {
    DropLines(section, key, false);
}

void IniFile::RemoveSection(std::string_view section) {
    DropLines(section, {}, true);
}

std::vector<std::string> IniFile::Sections(ReadPass) const {
    std::vector<std::string> names;
    NameSet seen;
    for (const Line& line : lines_) {
        if (line.kind == LineKind::kSection && line.nameLength > 0 &&
            seen.insert(line.Name()).second) {
            names.emplace_back(line.Name());
        }
    }
    return names;
}

std::vector<std::string> IniFile::Keys(ReadPass, std::string_view section) const {
    section = TrimBlanks(section);
    std::vector<std::string> names;
    NameSet seen;
    bool inSection = false;
    for (const Line& line : lines_) {
        if (line.kind == LineKind::kSection) {
            if (inSection) break;
            inSection = EqualsNoCase(line.Name(), section);
        } else if (inSection && line.kind == LineKind::kKey && seen.insert(line.Name()).second) {
            names.emplace_back(line.Name());
        }
    }
    return names;
}

std::string IniFile::Text() const {
    size_t total = (bom_ ? kBom.size() : 0) + endMark_.size();
    for (const Line& line : lines_) total += line.bytes.size();
    std::string text;
    text.reserve(total);
    if (bom_) text.append(kBom);
    for (const Line& line : lines_) text.append(line.bytes);
    text.append(endMark_);
    return text;
}

int IniFile::Save() const {
    if (path_.empty()) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    if (loadError_ != 0) {
        SetLastError(loadError_);
        return 0;
    }
    return SaveAs(path_);
}

int IniFile::SaveAs(std::string_view file) const {
    std::string text = Text();
    WriteLock lock;
    if (!lock.Acquired()) return 0;
    return WriteText(file, text);
}

int Update(std::string_view file, const std::function<void(IniFile&)>& edit) {
    if (file.empty() || !edit) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    WriteLock lock;
    if (!lock.Acquired()) return 0;
    IniFile ini = IniFile::Load(file);
    if (ini.loadError_ != 0) {
        SetLastError(ini.loadError_);
        return 0;
    }
    // Compare whole texts rather than track edits: a key set and removed
    // again, or the edit assigning a fresh IniFile, still compare right.
    const std::string before = ini.Text();
    edit(ini);
    std::string after = ini.Text();
    if (after == before) {
        SetLastError(kErrorSuccess);
        return 1;
    }
    return WriteText(file, after);
}

int32_t ParseProfileInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        char prefix = text[i + 1];
        if (prefix == 'x' || prefix == 'X') {
            base = 16;
        } else if (prefix == 'o') {
            base = 8;
        } else if (prefix == 'b') {
            base = 2;
        }
        if (base != 10) i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        if (digit >= base) break;
        value = value * base + digit;  // unsigned: wraps mod 2^32
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

ProfileNumber ReadProfileNumber(std::string_view text) {
    ProfileNumber out;
    out.value = ParseProfileInt(text);
    std::string_view t = TrimBlanks(text);
    const bool negative = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    if (t.empty()) return out;
    int64_t magnitude = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return out;
        // Past 2^31 the number is out of range whatever follows.
        if (magnitude <= int64_t{INT32_MAX} + 1) magnitude = magnitude * 10 + (c - '0');
    }
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
    out.beyond32Bits = magnitude > limit;
    out.plain = !out.beyond32Bits;
    return out;
}

}  // namespace ini
}  // namespace platform
