/*
 * Checks the byte-swapping and fixed-width text helpers against small literal buffers, where
 * sentinel bytes show that nothing is written beyond the last whole word.
 */
#include "devio/ata_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(SwapBytePairsTest, SwapsTheBytesOfEachWord) {
    uint8_t source[24];
    for (int i = 0; i < 24; ++i) source[i] = static_cast<uint8_t>(i);
    uint8_t target[25];
    target[24] = 0xEE;
    SwapBytePairs(source, target, 24);
    // i ^ 1 is the other index of the pair: target[6] must be 7 and target[7] must be 6.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(target[i], i ^ 1) << i;
    EXPECT_EQ(target[24], 0xEE);

    SwapBytePairs(source, source, 24);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(source[i], i ^ 1) << i;
}

TEST(SwapBytePairsTest, AnOddLastByteIsNotWritten) {
    const char text[] = "ABCDE";
    char out[6] = "xxxxx";
    SwapBytePairs(text, out, 5);
    EXPECT_STREQ(out, "BADCx");
}

TEST(AtaTextTest, ReadingOrderWithPaddingAndNulsKept) {
    // "SN 1" blank padded to 6, then a NUL word, as the drive stores it.
    const uint8_t field[8] = {'N', 'S', '1', ' ', ' ', ' ', 0, 0};
    EXPECT_EQ(AtaText(field, 8), std::string("SN 1  \0\0", 8));
    // The seventh byte has no partner and is dropped, leaving six characters.
    EXPECT_EQ(AtaText(field, 7), "SN 1  ");
    EXPECT_EQ(AtaText(field, 0), "");
}

TEST(PaddedTextTest, CutOrPaddedToTheFieldAndNeverReadPastIt) {
    const char field[4] = {'A', 'B', 'C', 'D'};  // full: no NUL inside
    EXPECT_EQ(PaddedText(field, sizeof field, 6, ' '), "ABCD  ");
    EXPECT_EQ(PaddedText(field, sizeof field, 2, ' '), "AB");
    // The field ends at its first NUL, so the Z behind it becomes padding.
    EXPECT_EQ(PaddedText("XY\0Z", 5, 4, '\0'), std::string("XY\0\0", 4));
}

}  // namespace
