// Byte order, hexadecimal text and bit counts of drive replies and files.
#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian fields of replies from the drive.
inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t GetBigEndian32(const uint8_t* bytes);
uint16_t GetBigEndian16(const uint8_t* bytes);

// Parses the whole text as hexadecimal (no prefix, wraps at 32 bits). 1 at the
// end of the text; 0 at the first other character, with the value so far.
int ParseHexNumber(const char* text, uint32_t* value);

// 32 hexadecimal characters to 16 bytes, first pair first. 1 when every pair
// parses; 0 at the first that does not or when the text is shorter.
int HexTextToBytes(const char* text, uint8_t out[16]);

// Signed 8-bit comparison from the first byte: 1 when a is not below b.
int CompareBytesOrdered(const uint8_t* a, const uint8_t* b, uint32_t length);

int CountBits(uint32_t value);

// True when each of the length bytes is value (none: true).
bool AllBytesAre(const uint8_t* bytes, size_t length, uint8_t value);

// True when the reply holds one byte throughout, all 0x00 or all 0xFF: an
// erased page, or a read the drive answered without filling. Never a table
// or a page of settings the drive keeps.
bool IsBlankReply(const uint8_t* bytes, size_t length);
