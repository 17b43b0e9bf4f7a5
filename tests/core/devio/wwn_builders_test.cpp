// The four WWN builders against serial numbers whose WWNs are worked out by
// hand from the rules: prefix plus the serial's tail, or the fixed base plus
// the serial read as a number.
#include "devio/wwn_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Builder = int (*)(const char*, int, char*);

// One serial and the text it must give. A serial with NULs inside is built from a pointer and a
// length, because a plain literal would end at its first NUL.
struct WwnCase {
    const char* what;
    std::string serial;  // may hold NULs: a zero-filled serial field
    int length;          // -1: the serial's size
    const char* wwn;     // nullptr: no WWN for this serial
};

// Runs one builder on one case. With wwn null, the builder must return 0 and leave an empty
// string, so a caller never reads the old contents as a WWN; otherwise it must return 1 and the
// exact text.
void Check(Builder build, const WwnCase& c) {
    SCOPED_TRACE(c.what);
    char out[kWwnTextBufferSize + 8];
    std::memset(out, 'X', sizeof out);  // a buffer that held something before
    const int length = c.length < 0 ? static_cast<int>(c.serial.size()) : c.length;
    const int built = build(c.serial.data(), length, out);
    if (c.wwn == nullptr) {
        EXPECT_EQ(built, 0);
        EXPECT_EQ(out[0], '\0');
        return;
    }
    EXPECT_EQ(built, 1);
    // An ASSERT, because the next line reads out as a C string: with the fill of 'X' still in the
    // terminator's place, that read could run past the buffer.
    ASSERT_EQ(out[kWwnTextChars], '\0');
    EXPECT_EQ(std::string(out), c.wwn);
}

// Seven fixed characters and nine of the serial make the 16 of a WWN. The tail is counted from the
// end of the text, which is the given length or an earlier NUL: "1234567890123" with length 10
// ends at "1234567890" and gives "234567890".
TEST(WwnBuilders, PrefixAIsFixedSevenAndTheLastNineCharacters) {
    const WwnCase cases[] = {
        {"12 characters", "AB0123456789", -1, "5888914123456789"},
        {"exactly 9", "987654321", -1, "5888914987654321"},
        {"20 characters", "SN000000000ABCDEF012", -1, "5888914ABCDEF012"},
        {"letters only before the tail", "XYZ123456789", -1, "5888914123456789"},
        {"length shorter than the text", "1234567890123", 10, "5888914234567890"},
        {"zero-filled field", std::string("123456789\0\0\0", 12), -1, "5888914123456789"},
        {"8 characters: too short", "12345678", -1, nullptr},
        {"empty", "", -1, nullptr},
        {"non-hex character in the tail", "AB01234567XZ", -1, nullptr},
        {"blank in the tail", "AB0123 56789", -1, nullptr},
    };
    for (const WwnCase& c : cases) Check(BuildWwnPrefixA, c);
}

// The same rule with eight and eight: "AB0123456789" gives 500A0751 and 23456789. The ten-byte
// field holding seven characters fails, since the NULs behind them do not count towards the eight
// needed.
TEST(WwnBuilders, PrefixBIsFixedEightAndTheLastEightCharacters) {
    const WwnCase cases[] = {
        {"12 characters", "AB0123456789", -1, "500A075123456789"},
        {"exactly 8", "89ABCDEF", -1, "500A075189ABCDEF"},
        {"lower-case hex kept as written", "0000abcdef12", -1, "500A0751abcdef12"},
        {"7 characters: too short", "1234567", -1, nullptr},
        {"zero-filled field shorter than 8", std::string("1234567\0\0\0", 10), -1, nullptr},
        {"non-hex character in the tail", "00001234567G", -1, nullptr},
    };
    for (const WwnCase& c : cases) Check(BuildWwnPrefixB, c);
}

// The low eight hex digits hold the number, 305419896 being 12345678h. Negative numbers down to
// -2^31 and positive ones up to 2^32 - 1 are taken, so "-1" and "4294967295" give the same WWN.
// Beyond either end the serial is refused rather than wrapped or clamped.
TEST(WwnBuilders, FromSerialAddsTheDecimalNumberToTheBase) {
    const WwnCase cases[] = {
        {"0x12345678", "305419896", -1, "5006026012345678"},
        {"zero", "0", -1, "5006026000000000"},
        {"leading zeros in a long serial", "00000000000000000255", -1, "50060260000000FF"},
        {"2^31 needs the unsigned reading", "2147483648", -1, "5006026080000000"},
        {"largest 32-bit number", "4294967295", -1, "50060260FFFFFFFF"},
        {"leading blanks", "  42", -1, "500602600000002A"},
        {"plus sign", "+16", -1, "5006026000000010"},
        {"minus one is all ones", "-1", -1, "50060260FFFFFFFF"},
        {"stops at the first other character", "123ABC", -1, "500602600000007B"},
        {"trailing blanks of the field", "123        ", -1, "500602600000007B"},
        {"only the given length", "12345", 3, "500602600000007B"},
        {"one beyond 32 bits", "4294967296", -1, nullptr},
        {"20 digits", "99999999999999999999", -1, nullptr},
        {"below -2^31", "-2147483649", -1, nullptr},
        {"no digits", "ABC123", -1, nullptr},
        {"sign only", "-", -1, nullptr},
        {"blanks only", "   ", -1, nullptr},
        {"empty", "", -1, nullptr},
    };
    for (const WwnCase& c : cases) Check(FormatWwnFromSerial, c);
}

// Digits fill the eight places from the left, so "1A2B" becomes 1A2B0000 and not 00001A2B. A bad
// character matters only within the first eight: "1A2BABCDXYZ" passes while "1A2G0000" fails.
TEST(WwnBuilders, FromHexSerialAddsTheFirstEightHexDigitsToTheBase) {
    const WwnCase cases[] = {
        {"upper-case", "1A2BABCD", -1, "500602601A2BABCD"},
        {"lower-case pairs count as their hex value", "12ab34CD", -1, "5006026012AB34CD"},
        {"largest value", "FFFFFFFF", -1, "50060260FFFFFFFF"},
        {"only the first eight count", "1A2BABCDXYZ", -1, "500602601A2BABCD"},
        {"short serial: missing characters are 0", "1A2B", -1, "500602601A2B0000"},
        {"zero-filled field", std::string("1A2B\0\0\0\0", 8), -1, "500602601A2B0000"},
        {"odd length", "ABC", -1, "50060260ABC00000"},
        {"letter beyond F", "1A2G0000", -1, nullptr},
        {"blank inside", "12 34567", -1, nullptr},
        {"empty", "", -1, nullptr},
    };
    for (const WwnCase& c : cases) Check(FormatWwnFromHexSerial, c);
}

TEST(WwnBuilders, NoSerialOrNoBufferBuildsNothing) {
    char out[kWwnTextBufferSize] = "previous";
    for (Builder build :
         {BuildWwnPrefixA, BuildWwnPrefixB, FormatWwnFromSerial, FormatWwnFromHexSerial}) {
        // Set again for each builder, since the one before has just emptied the buffer and would
        // hide a builder that leaves it alone.
        std::strcpy(out, "previous");
        EXPECT_EQ(build(nullptr, 12, out), 0);
        EXPECT_EQ(out[0], '\0');
        EXPECT_EQ(build("305419896123", 12, nullptr), 0);
    }
}

}  // namespace
