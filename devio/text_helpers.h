// Text, number and identity helpers shared by the pages, the settings code and
// the engine: number parsing, serial stepping, random identifiers, small file
// helpers, the WWN table, the MAC address and the clock-code text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Filled by LoadWWNTable.
extern uint8_t g_WwnTable[16];

// The number "%d" (or "%X") scans from the first 255 characters of text; 0
// when the text holds none.
int DecStrToInt(const char* text);
uint32_t HexStrToInt(const char* text);
// "%X" scanned into 32 bits, zero-extended.
int64_t HexStrToInt64(const char* text);

// The byte written by two hexadecimal characters ("7f" and "7F" give 0x7F).
// Digits and A-F (either case) as usual; other letters count as their code
// minus 55, other characters as their distance from '0'; a missing second
// character counts as 0.
uint8_t HexPairToByte(const char* text);

int HexCharToValue(char ch);
char ValueToHexChar(int value);
int IsHexChar(char ch);

// Copies 24 bytes exchanging the bytes of each 16-bit word (ATA IDENTIFY
// strings). source and target may be the same.
void SwapBytes24(const uint8_t* source, uint8_t* target);

uint32_t SumU32Array(const uint32_t* values, uint32_t count);

// Index of the n-th (from 1) occurrence of ch in text; 0 when there are fewer.
int FindNthChar(const char* text, char ch, int n);

// Serials stepped by these hold at most this many characters.
inline constexpr int kLongSerialMaxLength = 43;

// Adds one to the counter formed by the '#' positions of mask. 1 normally; 0
// when the carry ran out of the leftmost '#' (wrapped to zeros), when no '#'
// lies within the serial, or when the serial is too long (left unchanged).
int IncSerialDec(char* serial, const char* mask);
int IncSerialHex(char* serial, const char* mask);

// length characters A-Z and 0-9, uniformly from a cryptographic source, then
// a terminator (out holds length + 1 bytes). seed is accepted for the callers
// and not needed. 1, or 0 for bad arguments or no random source.
int MakeRandomString(char* out, int length, int seed);

// count bytes of a 512-entry table (index modulo 256) shuffled by swapping
// entry i with a random entry below n; n = 256 with count <= 256 gives
// distinct bytes. n and count must be 1 to 512: otherwise 0 and out untouched.
int MakeRandomPermutation(int n, int count, uint8_t* out);

// 1 when the file was written whole; 0 otherwise.
int WriteBufferToFile(const char* path, const void* buffer, uint32_t length);
// Appends text (created when missing) in text mode, each "\n" written as
// CR LF. 1, or 0 when it cannot be opened or written.
int AppendTextToFile(const char* path, const char* text);
// Reads the whole file into buffer. 1, or 0 when it cannot be opened, does not
// fit or cannot be read; with showError an error box tells which.
int LoadFileToBuffer(const char* path, void* buffer, uint32_t bufferSize, int showError);

// Appends "." and ext to name unless it already ends in ".ext" (any case).
// 1, or 0 when the result would not fit in size bytes (name unchanged).
int EnsureFileExtension(char* name, size_t size, const char* ext);

// Appends a received (isReceive) or sent message to the day's RS232 log in
// "<program folder>\Log file\".
void WriteRS232Log(int isReceive, int id, const char* message);

// 1 when block (size bytes, 1024 used) holds 8 label lines of 12 characters
// ('0' or above) with CR LF after each of the first seven.
int CheckLabelTextBlock(const char* block, size_t size);

// Reads [WWN] WWN16 of "<program folder>\WWN.ini": 16 pairs of hexadecimal
// digits separated by commas. 1 with g_WwnTable filled; 0 when the key is
// missing, empty or malformed (the table is then unchanged).
int LoadWWNTable();

// The first network adapter's address as 12 upper-case hexadecimal digits;
// out needs 13 bytes. 1, or 0.
int GetMacAddress(char* out, size_t size);

// The controller clock of a code (bits 0-6 multiplier of 12.5 MHz, bits 7-8
// its power-of-two divider), e.g. "112.5MHz"; codes without a setting give
// "400MHz".
std::string ClockCodeToText(uint32_t code);
