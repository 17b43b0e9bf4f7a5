// Numbers read from and written as text: decimal and hexadecimal scans,
// hexadecimal characters and pairs, and the controller clock-code text.
#pragma once

#include <cstdint>
#include <string>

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

uint32_t SumU32Array(const uint32_t* values, uint32_t count);

// The controller clock of a code (bits 0-6 multiplier of 12.5 MHz, bits 7-8
// its power-of-two divider), e.g. "112.5MHz"; codes without a setting give
// "400MHz".
std::string ClockCodeToText(uint32_t code);
