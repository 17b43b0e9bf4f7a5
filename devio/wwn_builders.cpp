/*
 * Turns a serial number into the 16 hexadecimal digits of a WWN by one of four rules, and words
 * those rules for messages. ChosenWwnRule picks the rule from five settings, and BuildWwnByRule
 * passes the serial to its builder. Two builders put the end of the serial behind a fixed prefix;
 * the other two add a 32-bit number from its start to a fixed base. The functions keep no state of
 * their own, so a caller may also use a builder directly.
 */
#include "devio/wwn_builders.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "devio/number_text.h"

namespace {

// NAA 5 with the organisation identifier of the two formatting builders.
constexpr uint64_t kFormattedWwnBase = 0x5006026000000000ull;

// The serial's characters up to its length or its first NUL.
size_t SerialLength(const char* serial, int length) {
    // The test for a negative length must come before the cast, which would turn -1 into a huge
    // size_t.
    if (serial == nullptr || length <= 0) return 0;
    return strnlen(serial, static_cast<size_t>(length));
}

// Clears the text as well as reporting failure, so that a WWN left in the buffer from an earlier
// call cannot be taken for this one.
int Reject(char* out) {
    if (out != nullptr) out[0] = '\0';
    return 0;
}

// prefix and the serial's last (16 - prefix length) characters. A WWN is
// hexadecimal: a serial that would put anything else into it gives none.
int BuildWithPrefix(const char* prefix, const char* serial, int length, char* out) {
    if (out == nullptr) return 0;
    const size_t prefixLength = std::strlen(prefix);
    const size_t tail = kWwnTextChars - prefixLength;
    const size_t have = SerialLength(serial, length);
    // Without this test have - tail would wrap around below zero and last would point outside the
    // serial.
    if (have < tail) return Reject(out);
    const char* last = serial + (have - tail);
    // Only the copied tail has to be hexadecimal. With the prefix 5888914 the serial XY0123456789
    // gives the tail 123456789 and the WWN 5888914123456789; the X and Y do not matter.
    for (size_t i = 0; i < tail; ++i) {
        if (!IsHexChar(last[i])) return Reject(out);
    }
    std::memcpy(out, prefix, prefixLength);
    std::memcpy(out + prefixLength, last, tail);
    out[kWwnTextChars] = '\0';
    return 1;
}

void WriteWwn(uint64_t value, char* out) {
    std::snprintf(out, kWwnTextBufferSize, "%016llX", static_cast<unsigned long long>(value));
}

}  // namespace

int BuildWwnPrefixA(const char* serial, int length, char* out) {
    return BuildWithPrefix("5888914", serial, length, out);
}

int BuildWwnPrefixB(const char* serial, int length, char* out) {
    return BuildWithPrefix("500A0751", serial, length, out);
}

// Reads digits up to the first other character and ignores the rest: " 123AB" gives 123, which is
// 0x7B, and the WWN 500602600000007B.
int FormatWwnFromSerial(const char* serial, int length, char* out) {
    if (out == nullptr) return 0;
    const size_t have = SerialLength(serial, length);
    size_t at = 0;
    while (at < have && std::isspace(static_cast<unsigned char>(serial[at]))) ++at;
    bool negative = false;
    if (at < have && (serial[at] == '+' || serial[at] == '-')) negative = serial[at++] == '-';
    // Every drive whose serial holds no number would get the same WWN; a
    // number beyond 32 bits would be cut to another drive's.
    if (at >= have || !std::isdigit(static_cast<unsigned char>(serial[at]))) return Reject(out);
    uint64_t magnitude = 0;
    for (; at < have && std::isdigit(static_cast<unsigned char>(serial[at])); ++at) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(serial[at] - '0');
        // Testing after each digit keeps magnitude within 32 bits before the next multiplication,
        // so even a very long row of digits cannot overflow the 64-bit value.
        if (magnitude > 0xFFFFFFFFull) return Reject(out);
    }
    if (negative && magnitude > 0x80000000ull) return Reject(out);
    // The unsigned subtraction wraps by definition: -1 becomes 0xFFFFFFFF and gives
    // 50060260FFFFFFFF. The base has its low 32 bits clear, so the sum never carries into the
    // prefix.
    const uint32_t low = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude))
                                  : static_cast<uint32_t>(magnitude);
    WriteWwn(kFormattedWwnBase + low, out);
    return 1;
}

int FormatWwnFromHexSerial(const char* serial, int length, char* out) {
    if (out == nullptr) return 0;
    const size_t have = SerialLength(serial, length);
    if (have == 0) return Reject(out);
    char digits[8];
    for (size_t i = 0; i < sizeof digits; ++i) {
        // Missing characters are filled in on the right, so they become the low digits: 12AB is
        // read as 12AB0000, not as 000012AB.
        digits[i] = i < have ? serial[i] : '0';
        if (!IsHexChar(digits[i])) return Reject(out);
    }
    uint32_t value = 0;
    for (size_t pair = 0; pair < 4; ++pair) {
        const char text[3] = {digits[2 * pair], digits[2 * pair + 1], '\0'};
        value = value << 8 | HexPairToByte(text);
    }
    WriteWwn(kFormattedWwnBase + value, out);
    return 1;
}

// The order of the tests is the precedence. With varavu set but neither of its keys, the choice
// falls through to cpg and then avant.
WwnRule ChosenWwnRule(bool avant, bool cpg, bool varavu, bool enVaravu, bool enCisco) {
    if (varavu && enVaravu) return WwnRule::kFromSerial;
    if (varavu && enCisco) return WwnRule::kFromHexSerial;
    if (cpg) return WwnRule::kPrefixB;
    if (avant) return WwnRule::kPrefixA;
    return WwnRule::kNone;
}

int BuildWwnByRule(WwnRule rule, const char* serial, int length, char* out) {
    switch (rule) {
        case WwnRule::kPrefixA:
            return BuildWwnPrefixA(serial, length, out);
        case WwnRule::kPrefixB:
            return BuildWwnPrefixB(serial, length, out);
        case WwnRule::kFromSerial:
            return FormatWwnFromSerial(serial, length, out);
        case WwnRule::kFromHexSerial:
            return FormatWwnFromHexSerial(serial, length, out);
        case WwnRule::kNone:
            break;
    }
    // Nothing is written to out for kNone, unlike a refused serial, which gives 0 and an empty
    // text.
    return -1;
}

namespace {

// What each rule is chosen by and makes a WWN of, for messages.
struct RuleWords {
    const char* keys;
    const char* text;
};
// These texts repeat the prefixes and lengths used by the builders, so a change to a builder needs
// the same change here.
RuleWords WordsOf(WwnRule rule) {
    switch (rule) {
        case WwnRule::kPrefixA:
            return {"[FUNCTION] ENABLEAVANTWWN",
                    "\"5888914\" and the serial's last 9 characters, which must be hexadecimal "
                    "digits"};
        case WwnRule::kPrefixB:
            return {"[FUNCTION] ENABLECPGWWN",
                    "\"500A0751\" and the serial's last 8 characters, which must be hexadecimal "
                    "digits"};
        case WwnRule::kFromSerial:
            return {"[FUNCTION] ENABLEVARAVUWWN with [CID] EnVARAVUWWN",
                    "the serial's leading decimal number, which must fit 32 bits"};
        case WwnRule::kFromHexSerial:
            return {"[FUNCTION] ENABLEVARAVUWWN with [CID] EnCISCOWWN",
                    "the serial's first 8 characters, which must be hexadecimal digits"};
        case WwnRule::kNone:
            break;
    }
    return {"", ""};
}

}  // namespace

const char* WwnRuleText(WwnRule rule) {
    // The RuleWords object is temporary, but its pointers refer to string literals and stay valid
    // for the caller.
    return WordsOf(rule).text;
}

const char* WwnRuleKeys(WwnRule rule) {
    return WordsOf(rule).keys;
}
