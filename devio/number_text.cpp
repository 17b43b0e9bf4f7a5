/*
 * Converts between numbers and short texts without reporting errors: a text that does not scan
 * gives 0, and a clock code without a setting gives a fixed text. The decimal and hexadecimal
 * scans share one bounded copy of their input. No state is kept between calls.
 */
#include "devio/number_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// At most 255 characters of the text, as the scans have always seen it.
void CopyForScan(const char* text, char (&buffer)[256]) {
    // A null text leaves this empty string, on which sscanf converts nothing, so the scans return
    // 0 for it.
    buffer[0] = '\0';
    if (text != nullptr) std::snprintf(buffer, sizeof buffer, "%s", text);
}

int IsLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c));
}

}  // namespace

int DecStrToInt(const char* text) {
    char buffer[256];
    CopyForScan(text, buffer);
    int value = 0;
    if (std::sscanf(buffer, "%d", &value) != 1) return 0;
    return value;
}

uint32_t HexStrToInt(const char* text) {
    char buffer[256];
    CopyForScan(text, buffer);
    unsigned int value = 0;
    if (std::sscanf(buffer, "%X", &value) != 1) return 0;
    return value;
}

int64_t HexStrToInt64(const char* text) {
    return static_cast<int64_t>(HexStrToInt(text));
}

uint8_t HexPairToByte(const char* text) {
    if (text == nullptr) return 0;
    auto valueOf = [](char c) -> int {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (IsLetter(c)) return c - 55;
        return c - '0';
    };
    const int high = text[0] == '\0' ? 0 : valueOf(text[0]);
    // Testing text[0] again keeps an empty text from being read past its terminator; "7f" gives 7
    // * 16 + 15 = 127.
    const int low = (text[0] == '\0' || text[1] == '\0') ? 0 : valueOf(text[1]);
    return static_cast<uint8_t>(high * 16 + low);
}

int HexCharToValue(char ch) {
    const int difference = ch - '0';
    if (difference < 16) return difference;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return 0;
}

char ValueToHexChar(int value) {
    if (value < 10) return static_cast<char>('0' + value);
    if (value <= 15) return static_cast<char>('A' + value - 10);
    return 0;
}

int IsHexChar(char ch) {
    // strchr also finds the terminator, so a zero character has to be ruled out first.
    return ch != '\0' && (std::strchr("0123456789abcdef", ch) != nullptr ||
                          std::strchr("ABCDEF", ch) != nullptr)
               ? 1
               : 0;
}

uint32_t SumU32Array(const uint32_t* values, uint32_t count) {
    uint32_t sum = 0;
    // The sum wraps modulo 2^32; a null array sums to 0.
    for (uint32_t i = 0; values != nullptr && i < count; ++i) sum += values[i];
    return sum;
}

std::string ClockCodeToText(uint32_t code) {
    const uint32_t multiplier = code & 0x7F;
    const uint32_t divider = (code >> 7) & 0x3;
    bool known = false;
    // The masks drop bits above 8, so a larger code is refused here instead of passing for a
    // smaller one.
    if (code <= 0x1FF && multiplier % 2 == 0 && multiplier >= 18) {
        switch (divider) {
            case 0:
                known = multiplier <= 44;
                break;
            case 1:
                known = multiplier <= 34;
                break;
            case 2:
                known = multiplier <= 32;
                break;
            default:
                known = multiplier == 18 || multiplier == 20 || multiplier == 24 ||
                        multiplier == 28 || multiplier == 32;
                break;
        }
    }
    if (!known) return "400MHz";
    // m * 12.5 / 2^d has at most three decimals here, each exact in a double.
    char text[32];
    // Code 0x92 has multiplier 18 and divider 1: 18 * 12.5 / 2 prints as 112.5000 and is trimmed
    // to 112.5.
    std::snprintf(text, sizeof text, "%.4f", multiplier * 12.5 / (1u << divider));
    std::string result(text);
    while (result.back() == '0') result.pop_back();
    // The point stops the trimming, so 400.0000 becomes 400 and keeps its own zeros.
    if (result.back() == '.') result.pop_back();
    return result + "MHz";
}
