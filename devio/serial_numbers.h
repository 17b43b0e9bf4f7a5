// The serial-number mask formatter and incrementers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Serial numbers are at most this long.
inline constexpr int kSerialMaxLength = 20;

// Applies mask to serial (a buffer of serialSize bytes) over length
// characters: '#' keeps a counter digit (else fill); with dateFlag, the Y M D
// W H N fields of mask positions start..end (1-based) take the local date and
// time, in hexadecimal when their letter is among the first letterCount
// characters of letterSet; other mask characters are copied. Returns 1.
int FormatSerialNumber(char* serial, size_t serialSize, const char* mask, int length, int start,
                       int end, int dateFlag, int hexFlag, char fill, int letterCount,
                       const char* letterSet);

// 1 when ch is among the first count characters of set.
int IsCharInSet(const char* set, char ch, int count);

// Adds one to the digits of serial at the '#' positions of mask (hexadecimal
// when hex). 1 normally; 0 when the carry ran out of the leftmost '#' (the
// counter wrapped to zeros), when mask has no '#' in the serial's length, or
// (left unchanged) when the serial is longer than kSerialMaxLength or a '#'
// position holds anything but a digit.
int IncrementSerialNumber(int hex, char* serial, const char* mask);

// A serial is text: every byte a printable character (a blank to '~'). The
// position (from 0) of the first byte that is not one, or npos.
size_t FirstUnprintableByte(std::string_view text);
// What a refusal says of a serial that is not text: the serial as a quoted
// text with its other bytes as \xNN, and the first of them with its position
// counted from 1; empty when every byte is printable.
std::string UnprintableSerialText(std::string_view text);

// Why a serial cell cannot be kept as its drive's serial (serial rule 2,
// Keep SN), or empty when it can: the cell must be the 20 characters the
// scan read from the drive on its port (read; empty when it read none),
// printable text, and without its blank padding of the configured length.
std::string KeptSerialProblem(std::string_view cell, std::string_view read, size_t length);

// The counter steps digits only: the position (from 0) of the first '#' of
// mask within serial whose character is not a digit (0-9, with hex also A-F
// and a-f), or npos.
size_t FirstUncountableDigit(std::string_view serial, std::string_view mask, bool hex);

// [OPTION] SNALIGNRIGHT: the serial right-aligned in 20 columns, blanks
// before it (serial holds 21 bytes; its first n characters are kept, n the
// count of its characters up to the 20th that are not blanks).
void AlignSerialRight(char serial[kSerialMaxLength + 1]);
// The QC's count of a drive's serial: its characters up to the first blank
// or NUL, at most max.
size_t CountedSerialLength(const char* serial, size_t max);

// Serials stepped by these hold at most this many characters.
inline constexpr int kLongSerialMaxLength = 43;

// Adds one to the counter formed by the '#' positions of mask. 1 normally; 0
// when the carry ran out of the leftmost '#' (wrapped to zeros), when no '#'
// lies within the serial, or (left unchanged) when the serial is too long or
// a '#' position holds anything but a digit.
int IncSerialDec(char* serial, const char* mask);
int IncSerialHex(char* serial, const char* mask);

namespace devio_detail {
// The counter step shared by every serial incrementer: serials longer than
// maxLength, and serials with anything but a digit at a '#', are refused.
int IncrementMaskedSerial(char* serial, const char* mask, bool hex, size_t maxLength);
}  // namespace devio_detail
