/*
 * Turns drive bytes and hexadecimal text into numbers and tests runs of bytes, without keeping
 * state. HexTextToBytes feeds pairs to ParseHexNumber, which takes each digit from HexDigitValue.
 * The big-endian readers check nothing, so the caller must supply enough bytes.
 */
#include "devio/byte_helpers.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

uint32_t GetBigEndian32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

uint16_t GetBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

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
            // "1F" gives 1, then 16 + 15 = 31. Empty text never gets here and counts as a valid 0.
            result = (result << 4) | static_cast<uint32_t>(digit);
        }
    }
    if (value != nullptr) *value = result;
    return ok;
}

int HexTextToBytes(const char* text, uint8_t out[16]) {
    if (text == nullptr || out == nullptr) return 0;
    // Looks at 32 characters at most, so the text needs no terminator after them; further
    // characters are ignored.
    if (strnlen(text, 32) < 32) return 0;
    for (int i = 0; i < 16; ++i) {
        const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        uint32_t value = 0;
        if (!ParseHexNumber(pair, &value)) return 0;
        out[i] = static_cast<uint8_t>(value);
    }
    return 1;
}

int CompareBytesOrdered(const uint8_t* a, const uint8_t* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        // As signed values, 0x80 is -128 and sorts below 0x7F.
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

bool AllBytesAre(const uint8_t* bytes, size_t length, uint8_t value) {
    return std::all_of(bytes, bytes + length, [value](uint8_t b) { return b == value; });
}

bool IsBlankReply(const uint8_t* bytes, size_t length) {
    // The zero-length test also keeps length - 1 below from wrapping.
    if (length == 0 || (bytes[0] != 0x00 && bytes[0] != 0xFF)) return false;
    // Compares the run with itself shifted by one byte: a match means every byte equals its
    // neighbour.
    return std::memcmp(bytes, bytes + 1, length - 1) == 0;
}
