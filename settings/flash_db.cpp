/*
 * Finds the tagged section of a flash database, lists the flashes named under its numbered keys,
 * and turns the chosen flash's information line into fixed byte positions of a record. A lookup
 * takes two steps: a key such as A12 gives a flash name, and that name is itself the key of the
 * information line. SearchAllFlashList has to run first, since it fills section_ and entries_,
 * which ParseFlashDataBaseInfo then reads through selected_. A selected line is checked in full
 * before it is parsed into the record or written to the configuration.
 */
#include "settings/flash_db.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "devio/shared_helpers.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "settings/config_writes.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

namespace {

// Where token t of an information line goes. width 0 marks the three tokens
// of a computed field, which is stored when its last token has been read.
struct TokenField {
    // Position in FlashDBRecord::bytes. The name takes bytes 0-63, so the table starts at 64.
    uint16_t offset;
    uint8_t width;
    bool hex;
};

constexpr int kTokenCount = 71;

// The array index is the token's position in the line. Inserting a token shifts those behind it,
// and the literals 46 and 67 in ParseFlashDBInfo must then move with the computed fields.
constexpr std::array<TokenField, kTokenCount> MakeTokenTable() {
    std::array<TokenField, kTokenCount> t{};
    // Spreads a run of one-byte tokens over consecutive offsets: bytes(14, 17, 94, false) sends
    // token 16 to 94 + 16 - 14 = 96.
    auto bytes = [&t](int first, int last, uint16_t offset, bool hex) {
        for (int i = first; i <= last; ++i)
            t[i] = {static_cast<uint16_t>(offset + i - first), 1, hex};
    };
    bytes(0, 5, 64, true);  // the flash ID
    bytes(6, 7, 70, false);
    t[8] = {72, 4, false};
    t[9] = {76, 4, false};
    t[10] = {80, 2, false};
    t[11] = {82, 4, false};
    t[12] = {86, 4, false};
    t[13] = {90, 4, true};
    bytes(14, 17, 94, false);
    t[18] = {98, 1, true};
    t[19] = {99, 1, false};
    t[20] = {100, 1, true};
    t[21] = {101, 1, false};
    bytes(22, 23, 102, true);
    t[24] = {104, 2, true};
    bytes(25, 27, 106, true);
    bytes(28, 34, 109, false);
    bytes(35, 38, 116, true);
    bytes(39, 41, 120, false);
    bytes(42, 45, 123, true);
    // Three tokens share one offset because their single 16-bit result fills bytes 127 and 128;
    // the next field therefore starts at 129.
    for (int i = 46; i <= 48; ++i) t[i] = {127, 0, false};
    bytes(49, 51, 129, true);
    // Offsets jump from 131 to 176 here. No token writes bytes 132-175, so a parse leaves them as
    // they were.
    bytes(52, 54, 176, true);
    bytes(55, 62, 179, true);
    t[63] = {187, 2, true};
    bytes(64, 66, 189, true);
    for (int i = 67; i <= 69; ++i) t[i] = {192, 0, false};
    t[70] = {194, 1, true};
    return t;
}

constexpr std::array<TokenField, kTokenCount> kTokens = MakeTokenTable();

// Storing byte by byte works at odd offsets such as 109 and does not depend on the host's byte
// order. 0x1234 with width 2 is stored as 34 12. The width may be at most 8, the size of value.
void StoreLittleEndian(uint8_t* at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The token's number in its base; whole says whether the token was nothing
// but that number. Negative decimals keep their two's-complement low bytes.
uint64_t TokenValue(const std::string& token, bool hex, bool& whole) {
    const char* begin = token.c_str();
    char* end = nullptr;
    // The conversions set errno on a range error but do not clear it on success, so an old ERANGE
    // would otherwise condemn a good token.
    errno = 0;
    uint64_t value = 0;
    if (hex) {
        // Base 16 also accepts a 0x prefix. A minus sign wraps around, so "-1" becomes a huge
        // value that the width check in ParseFlashDBInfo then reports.
        value = std::strtoull(begin, &end, 16);
    } else {
        // The signed conversion lets "-1" through as all one bits, of which a one-byte field keeps
        // 0xFF.
        value = static_cast<uint64_t>(std::strtoll(begin, &end, 10));
    }
    // At least one digit was read, nothing is left over and the number fits. "12x" returns 12 with
    // whole false; "x" returns 0 with whole false.
    whole = end != begin && *end == '\0' && errno != ERANGE;
    if (end == begin) value = 0;
    return value;
}

// a·10^e + b·10^(e-2), that is (100a + b)·10^(e-2), as an integer part;
// false when it does not fit in 64 bits.
bool ScaledValue(int64_t a, int64_t b, int64_t e, int64_t& out) {
    // Working on 100a + b keeps everything in integers. With a=1, b=50, e=3 the mantissa is 150
    // and the power 1, which gives 1500. With e=0 the power is -2, and 150 goes to 15 and then to
    // 1.
    int64_t mantissa = 0;
    if (__builtin_mul_overflow(a, int64_t{100}, &mantissa) ||
        __builtin_add_overflow(mantissa, b, &mantissa)) {
        return false;
    }
    // Past 10^±40 a 64-bit mantissa has either overflowed or dropped to zero,
    // so a wild exponent is held there: no overflow of e - 2, no long count
    // down, and a zero stays zero however large the power.
    const int64_t power = std::clamp<int64_t>(e, -40, 40) - 2;
    for (int64_t i = power; i > 0 && mantissa != 0; --i) {
        if (__builtin_mul_overflow(mantissa, int64_t{10}, &mantissa)) return false;
    }
    // Each division truncates toward zero, so digits below the integer part are dropped, not
    // rounded.
    for (int64_t i = power; i < 0 && mantissa != 0; ++i) mantissa /= 10;
    out = mantissa;
    return true;
}

// A run of separators counts as one, so "1, ,2" gives two tokens. An empty place in a line
// therefore does not hold a position: the tokens behind it move up.
std::vector<std::string> SplitTokens(const char* line) {
    std::vector<std::string> tokens;
    // A null line is read as an empty one and gives no tokens.
    std::string_view rest = line ? line : "";
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(" \t,");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const size_t stop = rest.find_first_of(" \t,");
        tokens.emplace_back(rest.substr(0, stop));
        // The last token runs to the end of the line. Leaving here keeps remove_prefix from being
        // called with npos.
        if (stop == std::string_view::npos) break;
        rest.remove_prefix(stop);
    }
    return tokens;
}

constexpr platform::ini::SideFile kFlashDatabaseFile = platform::ini::SideFile::kFlashDatabase;

void ErrorBox(const std::string& text) {
    ui::MessageBox(text, "ERROR");
}

// A private-profile read into a 2048-character buffer.
std::string ReadValue(const platform::ini::SideFileReader& file, const char* section,
                      const std::string& key) {
    std::string value = file.GetString(section, key);
    if (value.size() >= kFlashDBValueSize) value.resize(kFlashDBValueSize - 1);
    return value;
}

// out must have room for kFlashNameSize bytes. ParseFlashDataBaseInfo and LoadConfiguredFlash
// compare names cut to the same 63 characters, so a change of this length must reach them too.
void CopyName(char* out, std::string_view name) {
    const size_t n = std::min(name.size(), kFlashNameSize - 1);
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

}  // namespace

// There is no range check: offset + 1 must lie below kFlashDBRecordSize.
uint16_t FlashDBRecord::U16(size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Each byte is widened before its shift, because a plain uint8_t promotes to a signed int and a
// shift by 24 could reach its sign bit. offset + 3 must lie inside the record.
uint32_t FlashDBRecord::U32(size_t offset) const {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Walks the tokens and kTokens in step, storing as it goes. Malformed tokens are counted but do
// not stop the walk, so a caller that needs a clean record must test the result or run
// CheckFlashDBLine first.
int ParseFlashDBInfo(FlashDBRecord& record, const char* line, int idOnly,
                     FlashDBLineProblem* problem) {
    const std::vector<std::string> tokens = SplitTokens(line);
    // Limiting the count both keeps the index inside kTokens and lets a short line end early.
    const size_t count = std::min<size_t>(tokens.size(), idOnly ? 6 : kTokenCount);
    int malformed = 0;
    auto note = [&](size_t t, const char* why) {
        // The counter goes up for each problem, but just the first one is handed out, so the
        // message names the earliest bad token.
        if (malformed++ == 0 && problem != nullptr) {
            *problem = {static_cast<int>(t), tokens[t], why};
        }
    };
    // Holds the parts of one computed field at a time. The two fields, tokens 46-48 and 67-69, do
    // not overlap and can share it.
    int64_t scaled[3] = {};
    for (size_t t = 0; t < count; ++t) {
        const TokenField& field = kTokens[t];
        bool whole = false;
        const uint64_t value = TokenValue(tokens[t], field.hex, whole);
        if (!whole) note(t, field.hex ? "is not a hexadecimal number" : "is not a decimal number");
        // A hexadecimal value wider than its field would be stored cut (a
        // flash ID byte of three digits names another flash).
        if (whole && field.hex && field.width != 0 && field.width < 8 &&
            (value >> (8 * field.width)) != 0) {
            // Reached for "1FF" in a one-byte field, since 0x1FF >> 8 is 1. Width 0 is left out
            // because those tokens have no field of their own.
            note(t, field.width == 1 ? "is more than one byte" : "is more than its field holds");
        }
        if (field.width != 0) {
            StoreLittleEndian(record.bytes + field.offset, value, field.width);
            continue;
        }
        // The first, second and third token of a computed field.
        const size_t part = (t - (t < 67 ? 46 : 67));
        scaled[part] = static_cast<int64_t>(value);
        // Nothing is stored until the third token, so a line that ends at token 47 leaves bytes
        // 127 and 128 untouched.
        if (part == 2) {
            int64_t result = 0;
            if (!ScaledValue(scaled[0], scaled[1], scaled[2], result)) {
                note(t, "gives a value beyond 64 bits with the two tokens before it");
                // An overflowing field is stored as 0, so it does not keep a value from an earlier
                // parse.
                result = 0;
            }
            StoreLittleEndian(record.bytes + field.offset, static_cast<uint64_t>(result), 2);
        }
    }
    return malformed;
}

// Parses into a scratch record, so a refused line leaves no trace in the caller's data.
bool CheckFlashDBLine(const char* line, FlashDBLineProblem* problem) {
    FlashDBLineProblem found;
    FlashDBRecord scratch;
    if (ParseFlashDBInfo(scratch, line, 0, &found) != 0) {
        if (problem != nullptr) *problem = found;
        return false;
    }
    // Tested after the parse, so a line that is both short and malformed is reported for its bad
    // token. An empty line gets here and fails on its length.
    if (SplitTokens(line).size() < 6) {
        if (problem != nullptr) {
            *problem = {-1, "", "it ends before the 6 bytes of the flash ID"};
        }
        return false;
    }
    return true;
}

std::string FlashDBLineProblemText(const std::string& flash, int line, const std::string& file,
                                   const FlashDBLineProblem& problem) {
    std::string text = "The flash information of " + flash + " at line " + std::to_string(line) +
                       " of " + file + " is malformed: ";
    // Token -1 stands for a problem of the whole line, where there is no token to quote. Otherwise
    // the text reads like: token 2 "1FF" is more than one byte.
    if (problem.token >= 0) {
        text += "token " + std::to_string(problem.token) + " \"" + problem.text + "\" ";
    }
    return text + problem.why + ".";
}

std::string ConfigFlashInfoProblem(const std::string& configPath) {
    const keys::ConfigReading file(configPath);
    const std::string name = file.Text(keys::Cfg::TEST_FLASHNAME);
    const std::string info = file.Text(keys::Cfg::TEST_FLASHDBINFO);
    FlashDBLineProblem problem;
    // The empty test comes first because CheckFlashDBLine would reject an empty line as too short,
    // while a missing key is no problem here.
    if (info.empty() || CheckFlashDBLine(info.c_str(), &problem)) return {};
    return FlashDBLineProblemText(name, file.LineOf(keys::Cfg::TEST_FLASHDBINFO),
                                  platform::fs::MapPath(configPath), problem);
}

FlashDatabase::FlashDatabase(std::string flashSetPath, std::string configPath)
    : flashSetPath_(std::move(flashSetPath)), configPath_(std::move(configPath)) {}

std::string FlashDatabase::DefaultFlashSetPath() {
    return platform::fs::ProgramFolder() + "\\FlashDB\\7093\\Flash.SET";
}

std::string FlashDatabase::ConfigPathFor(const std::string& configName) {
    return platform::fs::ProgramFolder() + "\\Config\\" + configName + ".ini";
}

// The buffer needs kFlashNameSize + 1 bytes: a name may use all 64 characters, and the terminator
// follows. It is emptied first, so a failure leaves an empty string.
int FlashDatabase::ReadFlashDBSection(char section[kFlashNameSize + 1]) {
    section[0] = '\0';
    std::string text;
    if (!platform::fs::ReadFile(flashSetPath_, text)) {
        ErrorBox("Can't find " + flashSetPath_ + " file, please check.");
        return 0;
    }
    // Text mode: a Ctrl-Z ends the file.
    if (const size_t eof = text.find('\x1a'); eof != std::string::npos) text.resize(eof);
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline; the rest is then consumed whole, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // The tag may stand anywhere on the line, also outside the brackets. The section name is
        // whatever the brackets hold.
        if (line.find(kFlashDBTag) == std::string_view::npos) continue;
        // A commented-out header is no section to the key reads.
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line[first] == ';') continue;
        const size_t open = line.find('[');
        // A missing "[" passes its npos on to close, so the single test below covers both
        // brackets.
        const size_t close = open == std::string_view::npos ? open : line.find(']', open + 1);
        // A tagged line without a usable name is skipped, and the search goes on to later lines.
        if (close == std::string_view::npos || close - open - 1 > kFlashNameSize) continue;
        const std::string_view name = line.substr(open + 1, close - open - 1);
        std::memcpy(section, name.data(), name.size());
        section[name.size()] = '\0';
        return 1;
    }
    ErrorBox(std::string("It's not VX7093 flash database.\r\nCan't find  ") + kFlashDBTag +
             "  string at " + flashSetPath_ + " file.");
    return 0;
}

// Index 12 gives "A12", or "B12" for the beta list. Listing and rereading both build their keys
// here, so they must be given the same flags to meet the same entry.
std::string FlashDatabase::KeyFor(int32_t index, const SettingFlagsRecord& flags) const {
    return (flags.UseBetaDataBase != 0 ? "B" : "A") + std::to_string(index);
}

// Rebuilds entries_ from nothing and drops the selection, since old positions mean nothing in the
// new list. It returns 1 even when no flash matched; the callers look at the size of entries_ for
// that.
int FlashDatabase::SearchAllFlashList(int listAll, const uint8_t driveFlashId[6],
                                      const SettingFlagsRecord& flags) {
    entries_.clear();
    selected_ = -1;
    if (!ReadFlashDBSection(section_)) return 0;
    const platform::ini::SideFileReader file(kFlashDatabaseFile, flashSetPath_);
    static constexpr uint8_t kNoDrive[6] = {};
    const bool driveKnown = driveFlashId != nullptr && std::memcmp(driveFlashId, kNoDrive, 6) != 0;
    for (int32_t i = 0; i < kFlashListCapacity; ++i) {
        const std::string name = ReadValue(file, section_, KeyFor(i, flags));
        // A gap in the numbering is skipped; the list ends at a name beginning with "[END]" or at
        // the capacity.
        if (name.empty()) continue;
        if (name.rfind("[END]", 0) == 0) break;
        if (!listAll) {
            if (!driveKnown) continue;
            // Looked up under the uncut name, because the key in the file may be longer than the
            // 63 characters an entry keeps.
            const std::string info = ReadValue(file, section_, name);
            if (info.empty()) continue;
            FlashDBRecord id;
            // An ID that does not read as numbers matches no drive.
            if (ParseFlashDBInfo(id, info.c_str(), 1) != 0) continue;
            if (std::memcmp(id.FlashId(), driveFlashId, 6) != 0) continue;
        }
        FlashListEntry entry;
        // Gaps and the ID filter make list positions differ from key numbers, so the number is
        // kept for the later reread.
        entry.keyIndex = i;
        CopyName(entry.name, name);
        entries_.push_back(entry);
    }
    return 1;
}

// Reads the file again instead of relying on the list, so an edit made in between shows up as a
// missing key or a changed name. The line, its short copy and the record are emptied before they
// are refilled.
int FlashDatabase::ParseFlashDataBaseInfo(const SettingFlagsRecord& flags, bool writeInfo) {
    infoLine_.clear();
    flashDbInfo_[0] = '\0';
    if (selected_ < 0 || selected_ >= static_cast<int>(entries_.size())) return 0;
    const FlashListEntry& entry = entries_[static_cast<size_t>(selected_)];
    // Nothing of a flash parsed before may show through a shorter name or line.
    record_ = FlashDBRecord{};
    const platform::ini::SideFileReader file(kFlashDatabaseFile, flashSetPath_);
    const std::string key = KeyFor(entry.keyIndex, flags);
    const std::string name = ReadValue(file, section_, key);
    if (name.empty()) {
        ErrorBox("Can't find Tag=" + key + " at " + flashSetPath_ + " file");
        return 0;
    }
    // The list keeps 63 characters of a name; those are what must agree.
    if (std::string_view(name).substr(0, kFlashNameSize - 1) != entry.name) {
        ui::MessageBox("Flash Name is mismatch", "ERROR");
        return 0;
    }
    CopyName(reinterpret_cast<char*>(record_.bytes), entry.name);
    // The information line is found under the whole name, not the cut one.
    const std::string info = ReadValue(file, section_, name);
    if (info.empty()) {
        ErrorBox("Can't find flash information for " + name + " at " + flashSetPath_ + " file");
        return 0;
    }
    // A line that does not read as numbers would put a made-up flash into
    // the firmware: it is refused, and the record stays empty.
    if (FlashDBLineProblem problem; !CheckFlashDBLine(info.c_str(), &problem)) {
        record_ = FlashDBRecord{};
        ErrorBox(FlashDBLineProblemText(name, file.LineOf(section_, name), flashSetPath_, problem));
        return 0;
    }
    const size_t kept = std::min(info.size(), kFlashDBInfoKept);
    std::memcpy(flashDbInfo_, info.data(), kept);
    flashDbInfo_[kept] = '\0';
    // The result can be ignored: CheckFlashDBLine has just accepted this very line.
    ParseFlashDBInfo(record_, info.c_str(), 0);
    infoLine_ = info;
    if (!writeInfo) return 1;
    // Checked as the next load reads it, as every writer of a configuration.
    const keys::KeyWrite line(keys::Cfg::TEST_FLASHDBINFO, info);
    std::string failure;
    // A failed write returns 0, but the record and the line stay filled with the flash parsed
    // above.
    if (!WriteConfigKeys(configPath_, std::span(&line, 1), flags, &failure)) {
        ErrorBox("Can't write FLASHDBINFO to " + configPath_ + ":\r\n" + failure);
        return 0;
    }
    return 1;
}

// Only lists and marks the first entry; the record is not filled until SelectFlash or
// ParseFlashDataBaseInfo runs. A failed search leaves entries_ empty, so its result needs no test.
int FlashDatabase::ListManual(const SettingFlagsRecord& flags) {
    SearchAllFlashList(1, nullptr, flags);
    selected_ = entries_.empty() ? -1 : 0;
    return static_cast<int>(entries_.size());
}

int FlashDatabase::ListAuto(const uint8_t driveFlashId[6], const SettingFlagsRecord& flags) {
    // A database that cannot be read has shown its error and lists nothing:
    // the warning below follows as for any empty list.
    SearchAllFlashList(0, driveFlashId, flags);
    const int found = static_cast<int>(entries_.size());
    // Exactly one match shows no box, as there is nothing to choose.
    if (found >= 2) {
        char text[128];
        std::snprintf(text, sizeof text, "Found %d Flash, Please Select Your Flash", found);
        ui::MessageBox(text, "Mastrel");
    } else if (found == 0) {
        ui::MessageBox("WARNING!! Please Connect Your Device or Your Flash doesn't Support Now",
                       "Mastrel");
    }
    selected_ = found > 0 ? 0 : -1;
    return found;
}

int FlashDatabase::SelectFlash(int position, const SettingFlagsRecord& flags, bool writeInfo) {
    record_ = FlashDBRecord{};
    infoLine_.clear();
    // The size is cast to int because an unsigned comparison would turn position -1 into a huge
    // number. Negative positions pass through and are caught by the next line.
    selected_ = position < static_cast<int>(entries_.size()) ? position : -1;
    if (selected_ < 0) return 0;
    return ParseFlashDataBaseInfo(flags, writeInfo);
}

// Opens the database anew for each call and takes the section from the caller, so it works without
// a previous listing.
std::string FlashDatabase::InfoOf(const char* section, const std::string& flashName) const {
    return ReadValue(platform::ini::SideFileReader(kFlashDatabaseFile, flashSetPath_), section,
                     flashName);
}

int FlashDatabase::LineOf(const char* section, const std::string& flashName) const {
    return platform::ini::SideFileReader(kFlashDatabaseFile, flashSetPath_)
        .LineOf(section, flashName);
}

std::string FlashDatabase::LoadConfiguredFlash(const SettingFlagsRecord& flags) {
    // Cuts FLASHNAME to 63 characters as CopyName does for the entries, so a longer name still
    // compares equal below.
    std::snprintf(flashName_, sizeof flashName_, "%s",
                  keys::ReadText(keys::Cfg::TEST_FLASHNAME, configPath_).c_str());
    SearchAllFlashList(1, nullptr, flags);
    // The first entry is the fallback. The loop replaces it on a match and stops there, so the
    // first of several equal names wins.
    selected_ = entries_.empty() ? -1 : 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (std::strcmp(entries_[i].name, flashName_) == 0) {
            selected_ = static_cast<int>(i);
            break;
        }
    }
    return flashName_;
}
