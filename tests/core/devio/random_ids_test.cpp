/*
 * The tests check random output by what must hold for any draw: length, terminator, character set,
 * distinct bytes and unchanged neighbours. Exact bytes are compared only where a single choice
 * leaves nothing to chance, and repeated calls must differ even with the same seed.
 */
#include "devio/random_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(MakeRandomStringTest, LettersThenDigitsAndATerminator) {
    char out[40];
    std::memset(out, 'x', sizeof out);
    // Length 0 is valid and writes just the terminator, unlike a negative length, which is
    // refused.
    EXPECT_EQ(MakeRandomString(out, 0, 3), 1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');

    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(MakeRandomString(out, 32, 1), 1);
    EXPECT_EQ(std::strlen(out), 32u);
    // The terminator takes out[32], so out[33] is the first byte that must stay untouched.
    EXPECT_EQ(out[33], 'x');

    EXPECT_EQ(MakeRandomString(out, -1, 0), 0);
    EXPECT_EQ(MakeRandomString(nullptr, 4, 0), 0);
}

TEST(MakeRandomStringTest, DrawsFromAllThirtySixCharacters) {
    std::string all;
    for (int i = 0; i < 300; ++i) {
        char out[37];
        ASSERT_EQ(MakeRandomString(out, 36, i), 1);
        all += out;
    }
    std::set<char> seen(all.begin(), all.end());
    // A set of char iterates in ascending order, which puts the digits before the letters.
    std::string expected = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    EXPECT_EQ(std::string(seen.begin(), seen.end()), expected);
}

TEST(MakeRandomStringTest, CallsInTheSameSecondDiffer) {
    // Same seed, same second: a time-seeded generator would repeat itself.
    char first[33], second[33];
    ASSERT_EQ(MakeRandomString(first, 32, 0), 1);
    ASSERT_EQ(MakeRandomString(second, 32, 0), 1);
    EXPECT_STRNE(first, second);
}

TEST(MakeRandomPermutationTest, ThirtyTwoDistinctBytes) {
    std::array<uint8_t, 32> first{}, second{};
    ASSERT_EQ(MakeRandomPermutation(256, 32, first.data()), 1);
    ASSERT_EQ(MakeRandomPermutation(256, 32, second.data()), 1);
    EXPECT_EQ(std::set<uint8_t>(first.begin(), first.end()).size(), 32u);
    EXPECT_NE(first, second);
}

TEST(MakeRandomPermutationTest, KeepsTheTableContents) {
    std::vector<uint8_t> out(512);
    ASSERT_EQ(MakeRandomPermutation(256, 256, out.data()), 1);
    std::vector<uint8_t> sorted(out.begin(), out.begin() + 256);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);

    // The whole table holds every byte twice.
    ASSERT_EQ(MakeRandomPermutation(512, 512, out.data()), 1);
    std::array<int, 256> counts{};
    for (uint8_t b : out) ++counts[b];
    for (int i = 0; i < 256; ++i) EXPECT_EQ(counts[i], 2) << i;
}

TEST(MakeRandomPermutationTest, WithOneChoiceTheSwapsAreFixed) {
    // Every swap is with entry 0: entry 0 collects the newest index.
    uint8_t out[5];
    ASSERT_EQ(MakeRandomPermutation(1, 5, out), 1);
    // Starting from 0 1 2 3 4, the swaps give 1 0 2 3 4, then 2 0 1 3 4, then 3 0 1 2 4 and last 4
    // 0 1 2 3.
    const uint8_t expected[5] = {4, 0, 1, 2, 3};
    EXPECT_EQ(std::memcmp(out, expected, 5), 0);
}

TEST(MakeRandomPermutationTest, BadSizesWriteNothing) {
    // Both numbers must lie in 1 to 512. The count may exceed the number of choices, as the test
    // above does with 1 and 5.
    const std::pair<int, int> cases[] = {{0, 4}, {513, 4}, {256, 0}, {256, 513}, {-1, 4}};
    for (const auto& [n, count] : cases) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(MakeRandomPermutation(n, count, out), 0) << n << "," << count;
        EXPECT_EQ(out[0], 0xEE);
    }
}

}  // namespace
