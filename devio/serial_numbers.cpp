/*
 * Builds, checks and steps serial numbers against a mask, where '#' marks a counter digit and
 * other characters stand for themselves or, in the date window, for parts of the date. Formatting
 * keeps counter digits already in the buffer, so a serial can be stepped and then formatted again
 * without losing its count. The three increment functions share one routine and differ in number
 * base and length limit. The text checks return an empty string when there is nothing to report,
 * and the position searches return npos.
 */
#include "devio/serial_numbers.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/sysinfo.h"
#include "platform/text.h"

namespace {

bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsPrintable(char c) {
    return c >= ' ' && c <= '~';
}

// Accepts lower-case hexadecimal too, which stepping can handle, while formatting keeps only
// upper-case digits.
bool IsCounterDigit(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

}  // namespace

// Works on a copy in three passes: the old serial, then the date fields, then the mask over the
// rest. The serial is read as well as written, so it must hold valid text or an empty string on
// entry. The result is 1 even when a null argument leaves nothing done.
int FormatSerialNumber(char* serial, size_t serialSize, const char* mask, int length, int start,
                       int end, int dateFlag, int hexFlag, char fill, int letterCount,
                       const char* letterSet) {
    if (serial == nullptr || serialSize == 0 || mask == nullptr) return 1;
    // A mask shorter than length ends the serial where the mask ends.
    int len = length;
    if (len > kSerialMaxLength) len = kSerialMaxLength;
    // Leaves room for the terminating NUL, which is copied back with the text.
    if (static_cast<size_t>(len) > serialSize - 1) len = static_cast<int>(serialSize - 1);
    const int maskLen = static_cast<int>(strnlen(mask, kSerialMaxLength));
    if (len > maskLen) len = maskLen;
    if (len < 0) len = 0;

    // Zeroed, so positions past the end of the old serial hold no digit and a '#' there takes the
    // fill character.
    char work[kSerialMaxLength + 1] = {};
    std::memcpy(work, serial, strnlen(serial, static_cast<size_t>(len)));

    auto counterDigit = [&](char c) {
        if (hexFlag) return IsUpperHexDigit(c);
        return c >= '0' && c <= '9';
    };

    int low = 0, high = -1;
    bool isDate[kSerialMaxLength] = {};
    if (dateFlag) {
        // The window is given from 1 with both ends included: start 3 and end 6 cover indexes 2 to
        // 5. It is cut to the serial's length so that mask and work are not passed.
        low = start - 1 < 0 ? 0 : start - 1;
        high = end - 1 > len - 1 ? len - 1 : end - 1;
        const std::tm now = platform::sysinfo::LocalTime();
        char weekText[4] = {};
        // Week of the year counted from Sundays, 00 to 53; days before the first Sunday are week
        // 00.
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
            // A field's letters are counted in either case and filled as one run from the first,
            // so they must stand together in the mask.
            for (int i = low; i <= high; ++i) {
                if (platform::LowerAscii(mask[i]) == lower) {
                    if (first < 0) first = i;
                    ++count;
                }
            }
            if (first < 0) continue;
            // Each field chooses its own base: with its letter in the set, 2024 is written as 7E8.
            const bool hex = IsCharInSet(letterSet, field.letter, letterCount) ||
                             IsCharInSet(letterSet, lower, letterCount);
            char digits[16];
            const int n = std::snprintf(digits, sizeof digits, hex ? "%X" : "%d", field.value);
            // Right-aligned: the value's last digits, '0' in front, extra digits dropped.
            for (int k = 0; k < count; ++k) {
                // For 2024 under "YY", k = 0 puts '4' in the second place and k = 1 puts '2' in
                // the first, giving "24". Month 5 under "MM" gives "05".
                const int pos = first + count - 1 - k;
                if (pos > high) continue;
                work[pos] = k < n ? digits[n - 1 - k] : '0';
                isDate[pos] = true;
            }
        }
    }

    for (int i = 0; i < len; ++i) {
        // An existing counter digit is kept; anything else under '#' becomes the fill character,
        // including a lower-case hexadecimal digit.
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

size_t FirstUnprintableByte(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsPrintable(text[i])) return i;
    }
    return std::string_view::npos;
}

std::string UnprintableSerialText(std::string_view text) {
    const size_t at = FirstUnprintableByte(text);
    if (at == std::string_view::npos) return {};
    std::string shown = "\"";
    for (char c : text) {
        if (IsPrintable(c)) {
            shown += c;
            continue;
        }
        char hex[8];
        // The cast keeps a byte above 0x7F from being sign-extended where char is signed, so it
        // prints as two digits.
        std::snprintf(hex, sizeof hex, "\\x%.2X", static_cast<unsigned char>(c));
        shown += hex;
    }
    char first[96];
    // Names the first such byte only, counting positions from 1.
    std::snprintf(first, sizeof first,
                  "\" holds byte 0x%.2X at position %zu, which is not a printable character",
                  static_cast<unsigned char>(text[at]), at + 1);
    return shown + first;
}

std::string KeptSerialProblem(std::string_view cell, std::string_view read, size_t length) {
    if (read.empty()) return "no serial was read from the drive";
    if (cell != read) return "the serial cell is not what was read from the drive";
    if (std::string why = UnprintableSerialText(cell); !why.empty()) return why;
    // Blanks at both ends are not counted but inner ones are: two blanks, "AB C" and a blank keep
    // 4 characters. A cell of blanks alone keeps 0.
    const size_t first = cell.find_first_not_of(' ');
    const size_t kept =
        first == std::string_view::npos ? 0 : cell.find_last_not_of(' ') - first + 1;
    if (kept != length) {
        return "the drive's serial has " + std::to_string(kept) +
               " characters, the configuration gives " + std::to_string(length);
    }
    return {};
}

size_t FirstUncountableDigit(std::string_view serial, std::string_view mask, bool hex) {
    // Stops at the shorter of the two, so a '#' without a serial character is not judged.
    for (size_t i = 0; i < serial.size() && i < mask.size(); ++i) {
        if (mask[i] == '#' && !IsCounterDigit(serial[i], hex)) return i;
    }
    return std::string_view::npos;
}

int IsCharInSet(const char* set, char ch, int count) {
    if (set == nullptr) return 0;
    for (int i = 0; i < count && set[i] != '\0'; ++i) {
        if (set[i] == ch) return 1;
    }
    return 0;
}

namespace devio_detail {

// Returns 1 when the serial was stepped. A 0 from the early checks leaves it unchanged, but a 0
// after the loop can leave it already wrapped: 999 has become 000, so callers must not use it as
// the next serial.
int IncrementMaskedSerial(char* serial, const char* mask, bool hex, size_t maxLength) {
    if (serial == nullptr || mask == nullptr) return 0;
    // Looks one byte past the limit to tell a serial of full length from one too long or
    // unterminated.
    const size_t len = strnlen(serial, maxLength + 1);
    if (len > maxLength) return 0;
    const size_t maskLen = strnlen(mask, len);
    // Only digits count: stepping any other byte would write a serial that
    // is not text (a control byte becomes the next control byte).
    if (FirstUncountableDigit(std::string_view(serial, len), std::string_view(mask, maskLen),
                              hex) != std::string_view::npos) {
        return 0;
    }
    const char highest = hex ? 'F' : '9';
    // Goes from the right and skips fixed characters, so a carry passes over them: decimal "A09"
    // under "A##" turns 9 to 0, then 0 to 1, giving "A10".
    for (size_t i = len; i-- > 0;) {
        if (i >= maskLen || mask[i] != '#') continue;
        char& c = serial[i];
        // 'A' does not follow '9' in ASCII, so this step is made by hand; it gives upper case
        // whatever the other digits use.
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
        // Only the highest digit carries on to the next '#'; any other digit is stepped and ends
        // the work.
        if (c + 1 > highest) {
            c = '0';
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

int IncSerialDec(char* serial, const char* mask) {
    return devio_detail::IncrementMaskedSerial(serial, mask, false, kLongSerialMaxLength);
}

int IncSerialHex(char* serial, const char* mask) {
    return devio_detail::IncrementMaskedSerial(serial, mask, true, kLongSerialMaxLength);
}

// Writes all kSerialMaxLength + 1 bytes, so the buffer must have that size however short the
// serial: "AB" ends up in the last two columns with blanks before it.
void AlignSerialRight(char serial[kSerialMaxLength + 1]) {
    constexpr size_t kColumns = kSerialMaxLength;
    size_t count = 0;
    for (size_t i = 0; i < kColumns && serial[i] != 0; ++i) {
        if (serial[i] != ' ') ++count;
    }
    char text[kColumns + 1];
    std::memset(text, ' ', kColumns);
    text[kColumns] = 0;
    std::memcpy(text + kColumns - count, serial, count);
    std::memcpy(serial, text, sizeof text);
}

// Stops at the first blank, NUL or max, so "AB C" counts 2, and a field of max characters needs no
// NUL.
size_t CountedSerialLength(const char* serial, size_t max) {
    size_t length = 0;
    while (length < max && serial[length] != ' ' && serial[length] != 0) ++length;
    return length;
}
