/*
 * Turns files, hexadecimal text, serial numbers and system queries into simple results, usually an
 * int with 1 for success. The state kept here is the configuration list: ListConfigIniFiles fills
 * g_ConfigList and g_ConfigCount together, and the count says which slots are current.
 * ReadWholeFile reduces the outcomes of ReadFileInto to a byte count or -1, and HexTextToBytes
 * parses its pairs through ParseHexNumber. For serials, FormatSerialNumber lays the text over a
 * mask, and IncrementSerialNumber then steps the digits at the same '#' positions.
 */
#include "devio/shared_helpers.h"

#include <openssl/evp.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>

#include "platform/debug.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "state/setting_flags.h"
#include "ui/message_loop.h"
#include "ui/prompter.h"

// A slot gets its buffer the first time a listing reaches it and keeps it for later listings, so a
// non-null slot may hold a name from an earlier run.
char* g_ConfigList[kConfigListMax] = {};
// Only the slots below this count belong to the latest listing.
int g_ConfigCount = 0;

namespace {

// Accepts upper case only, so FormatSerialNumber replaces a lower-case hexadecimal digit at a '#'
// with the fill character.
bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Takes either case; -1 marks a character that is no hexadecimal digit.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void TraceLog(const char* format, ...) {
    // Testing Enabled first spares the formatting work when nobody listens.
    if (format == nullptr || !platform::debug::Enabled()) return;
    va_list args;
    va_start(args, format);
    std::optional<std::string> line = platform::debug::FormatV(format, args);
    va_end(args);
    if (!line) return;
    // Callers write bare lines; ending them keeps a shared log readable.
    if (line->empty() || line->back() != '\n') line->push_back('\n');
    platform::debug::OutputDebugString(*line);
}

int GetProgramFolder(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::memset(buffer, 0, size);
    std::string folder = platform::fs::ProgramFolder();
    // A folder exactly as long as the buffer is refused too, as no byte would be left for the NUL;
    // the buffer then stays all zeros, an empty string.
    if (folder.size() >= size) return 0;
    std::memcpy(buffer, folder.data(), folder.size());
    return 1;
}

int WritePortLog(platform::fs::FileHandle file, const void* text, uint32_t length) {
    // With the debug log switched off this counts as success before the handle is looked at, so
    // callers need not open a file.
    if (!SettingFlags.ENDEBUGLOG) return 1;
    if (file == platform::fs::kInvalidFileHandle || file < 0) return 0;
    if (length == 0) return 1;
    if (text == nullptr) return 0;
    uint32_t written = 0;
    return platform::fs::WriteFile(file, text, length, &written) ? 1 : 0;
}

int CalcSHA256(const void* data, uint32_t length, uint8_t digest[32]) {
    if (digest == nullptr) return 0;
    static const uint8_t kNothing = 0;
    if (data == nullptr) {
        if (length != 0) {
            std::memset(digest, 0, 32);
            return 0;
        }
        data = &kNothing;
    }
    unsigned int size = 0;
    if (EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1 || size != 32) {
        std::memset(digest, 0, 32);
        return 0;
    }
    return 1;
}

int ReadWholeFile(const char* path, void* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || path == nullptr) return -1;
    // The count comes back as an int: a longer file is refused like one that
    // does not fit.
    const uint64_t capacity = bufferSize < INT32_MAX ? bufferSize : INT32_MAX;
    size_t read = 0;
    switch (devio_detail::ReadFileInto(path, buffer, capacity, &read)) {
        // A short read is not an error here: the caller gets the bytes that did arrive and must
        // compare the count if it needs the whole file.
        case devio_detail::FileRead::kWhole:
        case devio_detail::FileRead::kShort:
            return static_cast<int>(read);
        default:
            return -1;
    }
}

uint32_t GetBigEndian32(const uint8_t* bytes) {
    // The casts come before the shifts because a byte promotes to a signed int, where 0x80 shifted
    // by 24 would reach the sign bit.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

uint16_t GetBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Builds the number digit by digit: "1F" gives 1, then 1 * 16 + 15 = 31. Empty text is accepted as
// 0. On a bad character the result is 0 but value still receives the digits before it, so "12G"
// leaves 0x12.
int ParseHexNumber(const char* text, uint32_t* value) {
    uint32_t result = 0;
    int ok = 1;
    if (text == nullptr) {
        ok = 0;
    } else {
        for (const char* p = text; *p != '\0'; ++p) {
            int digit = HexDigitValue(*p);
            if (digit < 0) {
                ok = 0;
                break;
            }
            // Nothing limits the number of digits; past eight, the earliest ones are shifted out
            // and the last eight remain.
            result = (result << 4) | static_cast<uint32_t>(digit);
        }
    }
    if (value != nullptr) *value = result;
    return ok;
}

int HexTextToBytes(const char* text, uint8_t out[16]) {
    if (text == nullptr || out == nullptr) return 0;
    // Text must have at least 32 characters and anything after them is ignored; this also keeps
    // the pair reads below inside the string.
    if (strnlen(text, 32) < 32) return 0;
    for (int i = 0; i < 16; ++i) {
        const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        uint32_t value = 0;
        // A bad pair ends the work with the earlier bytes of out already written, so out is usable
        // only when 1 is returned.
        if (!ParseHexNumber(pair, &value)) return 0;
        out[i] = static_cast<uint8_t>(value);
    }
    return 1;
}

void ShowHexDump(const uint8_t* bytes, uint32_t count, int toBox) {
    std::string text;
    // Each byte prints as five characters, such as "0x0A ", and the line end takes two more.
    text.reserve(static_cast<size_t>(count) * 5 + 2);
    for (uint32_t i = 0; bytes != nullptr && i < count; ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "0x%.2X ", bytes[i]);
        text += item;
    }
    text += "\r\n";
    if (toBox) {
        ui::MessageBox(text, "Mastrel");
    } else {
        platform::debug::OutputDebugString(text);
    }
}

int IsVistaOrLater() {
    uint32_t major = 0, minor = 0;
    platform::sysinfo::GetOsVersion(&major, &minor);
    if (major >= 6) {
        platform::debug::OutputDebugString("Win vista or later version\n");
        return 1;
    }
    platform::debug::OutputDebugString("Win XP or previous version\n");
    return 0;
}

int IsWin8OrLater() {
    uint32_t major = 0, minor = 0;
    platform::sysinfo::GetOsVersion(&major, &minor);
    platform::debug::OutputDebugStringF("OS Major=%d, Minor=%d, bSuccess=%d\n",
                                        static_cast<int>(major), static_cast<int>(minor), 1);
    // Windows 8 reports itself as 6.2, so 6.1 fails and 6.2 and 6.3 pass, as does major version
    // 10.
    return (major == 10 || (major == 6 && minor >= 2)) ? 1 : 0;
}

int ListConfigIniFiles() {
    // Reset before any check, so a missing folder or an empty one leaves an empty list rather than
    // the previous one.
    g_ConfigCount = 0;
    // Listed by absolute name: other threads open relative paths, so the
    // current directory must stay where it is.
    const std::string folder = platform::fs::ProgramFolder() + "\\Config";
    if (!platform::fs::IsDirectory(folder)) {
        ui::MessageBox("Fail to find Config folder", "ERROR");
        return 0;
    }
    const auto entries = platform::fs::FindFiles(folder + "\\*.ini");
    if (entries.empty()) {
        ui::MessageBox("Not find any *.ini files of Config folder", "ERROR");
        return 0;
    }
    for (const auto& entry : entries) {
        if (g_ConfigCount >= kConfigListMax) break;
        // Directories that match the pattern are skipped after the empty test above, so the
        // function can return 1 with a count of 0.
        if (entry.isDirectory) continue;
        std::string name = entry.name;
        // Only the last extension goes: "a.b.ini" is listed as "a.b".
        if (auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
        char*& slot = g_ConfigList[g_ConfigCount];
        if (slot == nullptr) {
            slot = new (std::nothrow) char[kConfigNameSize];
            if (slot == nullptr) {
                ui::MessageBox("Fail to allocate memory to store Ini file name", "ERROR");
                // The names stored so far stay counted although the call reports failure.
                return 0;
            }
        }
        // A name too long for its slot is cut to kConfigNameSize - 1 characters.
        std::snprintf(slot, kConfigNameSize, "%s", name.c_str());
        ++g_ConfigCount;
    }
    return 1;
}

// Builds the new text in work and copies it back at the end, since the old serial supplies the
// counter digits. Mask "SN####" over "XX0012" without a date gives "SN0012"; over an empty serial
// with fill '0' it gives "SN0000". Date fields are written first and marked in isDate, so that the
// final pass does not put the mask letters back over them.
int FormatSerialNumber(char* serial, size_t serialSize, const char* mask, int length, int start,
                       int end, int dateFlag, int hexFlag, char fill, int letterCount,
                       const char* letterSet) {
    if (serial == nullptr || serialSize == 0 || mask == nullptr) return 1;
    // A mask shorter than length ends the serial where the mask ends.
    int len = length;
    if (len > kSerialMaxLength) len = kSerialMaxLength;
    // One byte is held back for the terminating NUL.
    if (static_cast<size_t>(len) > serialSize - 1) len = static_cast<int>(serialSize - 1);
    const int maskLen = static_cast<int>(strnlen(mask, kSerialMaxLength));
    if (len > maskLen) len = maskLen;
    if (len < 0) len = 0;

    char work[kSerialMaxLength + 1] = {};
    std::memcpy(work, serial, strnlen(serial, static_cast<size_t>(len)));

    auto counterDigit = [&](char c) {
        if (hexFlag) return IsUpperHexDigit(c);
        return c >= '0' && c <= '9';
    };

    int low = 0, high = -1;
    bool isDate[kSerialMaxLength] = {};
    if (dateFlag) {
        // Turns the 1-based positions into indexes and clamps them to the serial: start 3 and end
        // 6 cover indexes 2 to 5. If the range is empty, the loops below find no field.
        low = start - 1 < 0 ? 0 : start - 1;
        high = end - 1 > len - 1 ? len - 1 : end - 1;
        const std::tm now = platform::sysinfo::LocalTime();
        char weekText[4] = {};
        // %U numbers the weeks from 00 to 53 with Sunday as their first day; two digits and the
        // NUL fit in weekText.
        std::strftime(weekText, sizeof weekText, "%U", &now);
        struct Field {
            char letter;
            int value;
        };
        const Field fields[] = {
            {'Y', now.tm_year + 1900},  {'M', now.tm_mon + 1}, {'D', now.tm_mday},
            {'W', std::atoi(weekText)}, {'H', now.tm_hour},    {'N', now.tm_min},
        };
        for (const Field& field : fields) {
            const char lower = platform::LowerAscii(field.letter);
            int first = -1, count = 0;
            for (int i = low; i <= high; ++i) {
                if (platform::LowerAscii(mask[i]) == lower) {
                    // Digits are placed as one run from the first letter found, so the letters of
                    // a field need to stand side by side.
                    if (first < 0) first = i;
                    ++count;
                }
            }
            if (first < 0) continue;
            // IsCharInSet is case-sensitive, so both cases of the letter are tried.
            const bool hex = IsCharInSet(letterSet, field.letter, letterCount) ||
                             IsCharInSet(letterSet, lower, letterCount);
            char digits[16];
            const int n = std::snprintf(digits, sizeof digits, hex ? "%X" : "%d", field.value);
            // Right-aligned: the value's last digits, '0' in front, extra digits dropped.
            for (int k = 0; k < count; ++k) {
                // For "YY" in 2024, '4' goes to the second place and '2' to the first, giving
                // "24". For "MM" in March there is one digit, so the place before it gets '0',
                // giving "03". In hexadecimal 2024 is 7E8, which fills "YYY".
                const int pos = first + count - 1 - k;
                if (pos > high) continue;
                work[pos] = k < n ? digits[n - 1 - k] : '0';
                isDate[pos] = true;
            }
        }
    }

    for (int i = 0; i < len; ++i) {
        if (mask[i] == '#') {
            if (!counterDigit(work[i])) work[i] = fill;
        } else if (!isDate[i]) {
            work[i] = mask[i];
        }
    }
    work[len] = '\0';
    std::memcpy(serial, work, static_cast<size_t>(len) + 1);
    return 1;
}

int IsCharInSet(const char* set, char ch, int count) {
    if (set == nullptr) return 0;
    // The NUL test keeps a count larger than the set from reading past its end.
    for (int i = 0; i < count && set[i] != '\0'; ++i) {
        if (set[i] == ch) return 1;
    }
    return 0;
}

namespace devio_detail {

// Measures the file by seeking to its end, then reads it only if it fits completely, so kTooLarge
// leaves the buffer untouched. A null buffer counts as no capacity and lets only an empty file
// through.
FileRead ReadFileInto(const char* path, void* buffer, uint64_t capacity, size_t* bytesRead) {
    *bytesRead = 0;
    FILE* file = platform::fs::OpenFile(path, "rb");
    if (file == nullptr) return FileRead::kCannotOpen;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return FileRead::kNoSize;
    }
    if (static_cast<uint64_t>(size) > (buffer == nullptr ? 0 : capacity)) {
        std::fclose(file);
        return FileRead::kTooLarge;
    }
    const size_t wanted = static_cast<size_t>(size);
    if (wanted != 0) *bytesRead = std::fread(buffer, 1, wanted, file);
    std::fclose(file);
    return *bytesRead == wanted ? FileRead::kWhole : FileRead::kShort;
}

// Walks from the last character to the first and steps the first '#' digit that does not overflow.
// With mask "SN####", decimal "SN0199" turns both nines to '0' and the 1 to 2, giving "SN0200"; in
// hexadecimal the same serial becomes "SN019A" at once.
int IncrementMaskedSerial(char* serial, const char* mask, bool hex, size_t maxLength) {
    if (serial == nullptr || mask == nullptr) return 0;
    // Looking one character past the limit tells a serial that is too long from one that just
    // fits.
    const size_t len = strnlen(serial, maxLength + 1);
    if (len > maxLength) return 0;
    const size_t maskLen = strnlen(mask, len);
    const char highest = hex ? 'F' : '9';
    for (size_t i = len; i-- > 0;) {
        if (i >= maskLen || mask[i] != '#') continue;
        char& c = serial[i];
        // '9' and 'A' are not neighbours in ASCII; a plain increment would give ':'.
        if (hex && c == '9') {
            c = 'A';
            return 1;
        }
        // Lower-case hexadecimal digits step within their own case.
        if (hex && c >= 'a' && c <= 'f') {
            if (c == 'f') {
                c = '0';
                continue;
            }
            ++c;
            return 1;
        }
        if (c + 1 > highest) {
            c = '0';
            // Moving on to the next '#' on the left is the carry.
            continue;
        }
        ++c;
        return 1;
    }
    // The carry ran out of the leftmost '#' (or there was none): the serial
    // has wrapped and would repeat.
    return 0;
}

}  // namespace devio_detail

int IncrementSerialNumber(int hex, char* serial, const char* mask) {
    return devio_detail::IncrementMaskedSerial(serial, mask, hex != 0, kSerialMaxLength);
}

// Returns 1 when a is equal to or above b, decided by the first differing byte; length 0 counts as
// equal. Bytes compare as signed values, so 0x80 is -128 and ranks below 0x01.
int CompareBytesOrdered(const uint8_t* a, const uint8_t* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const auto x = static_cast<int8_t>(a[i]);
        const auto y = static_cast<int8_t>(b[i]);
        if (x > y) return 1;
        if (x < y) return 0;
    }
    return 1;
}

int CountBits(uint32_t value) {
    return std::popcount(value);
}

void PumpMessages() {
    ui::PumpPendingMessages();
}

int CopyIspForLinuxTool() {
    const std::string folder = platform::fs::ProgramFolder();
    // The setting picks which image is taken, but the copy has the same name in both cases.
    const char* source = SettingFlags.IntelL06B ? "\\CSS\\ISP7093_ori.bin" : "\\CSS\\ISP7093.bin";
    return platform::fs::CopyFile(folder + source,
                                  folder + "\\File For Linux Tool\\DLMicroCode.bin", false);
}
