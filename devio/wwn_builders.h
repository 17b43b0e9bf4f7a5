// The world wide names of customers whose WWNs follow the serial number: each
// builder turns a port's serial number into the 16-character WWN text that the
// serial-number allocation stores in the port's launch record.
//
// serial holds length characters (a NUL before that ends it early); out holds
// at least kWwnTextBufferSize bytes and always ends with a terminator. 1 when
// the WWN was built; 0 when the serial cannot give a WWN by the builder's rule
// (too short, a character that is not a hexadecimal digit where the WWN takes
// it, a number beyond 32 bits): out is then the empty text, so that no WWN of
// another drive or a made-up one is ever programmed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kWwnTextChars = 16;
inline constexpr size_t kWwnTextBufferSize = kWwnTextChars + 1;

// "5888914" and the serial's last 9 characters.
int BuildWwnPrefixA(const char* serial, int length, char* out);
// "500A0751" and the serial's last 8 characters.
int BuildWwnPrefixB(const char* serial, int length, char* out);
// 0x5006026000000000 plus the serial's leading decimal number (leading blanks
// and a sign allowed, as the standard conversion reads it; a negative number
// counts as its 32-bit two's complement), as 16 upper-case hexadecimal digits.
int FormatWwnFromSerial(const char* serial, int length, char* out);
// 0x5006026000000000 plus the serial's first 8 characters read as a 32-bit
// hexadecimal number (characters missing from a shorter serial count as 0).
int FormatWwnFromHexSerial(const char* serial, int length, char* out);

// Which builder a run gives the drives their WWNs with, from the tool state
// words [FUNCTION] ENABLEAVANTWWN, ENABLECPGWWN and ENABLEVARAVUWWN and the
// configuration's [CID] EnVARAVUWWN and EnCISCOWWN: the later word of the
// three wins, and ENABLEVARAVUWWN chooses only with one of its two keys.
enum class WwnRule : uint8_t { kNone, kPrefixA, kPrefixB, kFromSerial, kFromHexSerial };
WwnRule ChosenWwnRule(bool avant, bool cpg, bool varavu, bool enVaravu, bool enCisco);
// The rule's builder on the serial: 1 or 0 as the builder gives; -1 for kNone.
int BuildWwnByRule(WwnRule rule, const char* serial, int length, char* out);
// What the rule makes a WWN of, for a message ("\"5888914\" and the serial's
// last 9 characters, which must be hexadecimal digits").
const char* WwnRuleText(WwnRule rule);
// The keys that choose the rule ("[FUNCTION] ENABLEAVANTWWN").
const char* WwnRuleKeys(WwnRule rule);
