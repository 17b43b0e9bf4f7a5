/*
 * These tests pin down conversions between text and numbers, a wrapping sum and the text of a
 * clock code, with fixed results for empty, overlong and malformed input as well. ExpectedClock
 * works the clock rule out a second time in whole numbers for the sweep over codes, while a short
 * list of literal texts keeps both from sharing one mistake.
 */
#include "devio/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

TEST(NumberTextTest, DecimalScan) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"123", 123}, {"  -45x", -45}, {"+7", 7}, {"abc", 0}, {"", 0}, {nullptr, 0}, {"12 34", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(DecStrToInt(c.text), c.expected) << c.text;

    // Only the first 255 characters are scanned.
    const std::string cut = std::string(254, ' ') + "12";
    // The string has 256 characters: the '1' is the 255th and still counts, the '2' is one too
    // far, so the result is 1 and not 12.
    EXPECT_EQ(DecStrToInt(cut.c_str()), 1);
    EXPECT_EQ(HexStrToInt(cut.c_str()), 1u);
}

TEST(NumberTextTest, HexadecimalScan) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"1aF", 0x1AF}, {"FFFFFFFF", 0xFFFFFFFF}, {" 10 ", 0x10}, {"0x20", 0x20}, {"zz", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(HexStrToInt(c.text), c.expected) << c.text;
    EXPECT_EQ(HexStrToInt64("FFFFFFFF"), 4294967295);
    EXPECT_EQ(HexStrToInt64("80000000"), 0x80000000);
    EXPECT_EQ(HexStrToInt64("nothing"), 0);
}

TEST(HexPairToByteTest, EitherCaseGivesTheSameByte) {
    struct Case {
        const char* text;
        uint8_t expected;
    };
    // A lone digit fills the high half, so "9" gives 0x90, and a third character is ignored.
    const Case cases[] = {
        {"7F", 0x7F}, {"7f", 0x7F}, {"a0", 0xA0}, {"Ff", 0xFF},
        {"00", 0x00}, {"9", 0x90},  {"", 0x00},   {"123", 0x12},
    };
    for (const auto& c : cases) EXPECT_EQ(HexPairToByte(c.text), c.expected) << c.text;
}

TEST(HexCharTest, ValuesAndCharacters) {
    // Letters count in upper case only. Below 'A' the code of '0' is simply subtracted, so ':'
    // gives 58 - 48 = 10 and a space 32 - 48 = -16.
    const std::pair<char, int> values[] = {
        {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'G', 0}, {'a', 0}, {':', 10}, {' ', -16},
    };
    for (const auto& [ch, value] : values) EXPECT_EQ(HexCharToValue(ch), value) << ch;

    const std::pair<int, char> chars[] = {
        {0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, '\0'}, {-1, '/'},
    };
    for (const auto& [value, ch] : chars) EXPECT_EQ(ValueToHexChar(value), ch) << value;
}

TEST(HexCharTest, IsHexCharAcceptsExactlyTheTwentyTwoDigits) {
    std::string accepted;
    for (int c = -128; c < 128; ++c) {
        if (IsHexChar(static_cast<char>(c))) accepted += static_cast<char>(c);
    }
    EXPECT_EQ(accepted, "0123456789ABCDEFabcdef");
}

TEST(SumU32ArrayTest, WrapsAtThirtyTwoBits) {
    // The true sum is 0x100000006; the carry is lost and 6 remains.
    const uint32_t values[] = {0xFFFFFFFF, 2, 5};
    EXPECT_EQ(SumU32Array(values, 3), 6u);
    EXPECT_EQ(SumU32Array(values, 0), 0u);
}

// The clock of a code with a setting, worked out in thousandths of a MHz.
std::optional<std::string> ExpectedClock(uint32_t code) {
    const uint32_t m = code & 0x7F, d = (code >> 7) & 3;
    if (code > 0x1FF || m % 2 != 0 || m < 18) return std::nullopt;
    const uint32_t limits[] = {44, 34, 32};
    if (d < 3 && m > limits[d]) return std::nullopt;
    if (d == 3 && m != 18 && m != 20 && m != 24 && m != 28 && m != 32) return std::nullopt;
    // Multiplying before the shift keeps the fraction exact: code 0x192 has m = 18 and d = 3, so
    // 225000 >> 3 = 28125, written 28.125MHz.
    const uint32_t thousandths = m * 12500 >> d;
    std::string text = std::to_string(thousandths / 1000);
    // Adding 1000 and dropping the first digit keeps leading zeros, so 25 would become "025".
    std::string fraction = std::to_string(1000 + thousandths % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + "MHz";
}

TEST(ClockCodeToTextTest, EveryCodeFollowsTheRule) {
    int known = 0;
    for (uint32_t code = 0; code < 0x400; ++code) {
        const auto expected = ExpectedClock(code);
        if (expected) ++known;
        EXPECT_EQ(ClockCodeToText(code), expected.value_or("400MHz")) << std::hex << code;
    }
    // Even m from 18 up to 44, 34 and 32 gives 14, 9 and 8 codes; d = 3 adds its five listed
    // values.
    EXPECT_EQ(known, 14 + 9 + 8 + 5);
}

TEST(ClockCodeToTextTest, KnownTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x92, "112.5MHz"}, {0x13, "400MHz"},    {0x12, "225MHz"},  {0x2C, "550MHz"},
        {0xA2, "212.5MHz"}, {0x112, "56.25MHz"}, {0x120, "100MHz"}, {0x192, "28.125MHz"},
        {0x1A0, "50MHz"},   {0x1A2, "400MHz"},   {0x212, "400MHz"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(ClockCodeToText(code), text) << code;
}

}  // namespace
