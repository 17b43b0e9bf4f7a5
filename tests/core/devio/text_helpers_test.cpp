/*
 * Pins down three text routines on literal input: finding the nth occurrence of a character,
 * adding a file extension in place, and checking a label block of eight fixed-width lines. The
 * extension tests pass a writable buffer with its size and read the result from that same buffer.
 * The label tests start from one well-formed block and spoil one thing at a time.
 */
#include "devio/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FindNthCharTest, IndexOfTheNthOccurrence) {
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 1), 1);
    // The commas sit at 1, 3 and 4, so the third is at 4. A miss gives 0, which is also the index
    // of a first character.
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 3), 4);
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 4), 0);
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 0), 0);
    EXPECT_EQ(FindNthChar("", ',', 1), 0);
}

TEST(EnsureFileExtensionTest, AppendsOnlyWhenMissing) {
    struct Case {
        const char* name;
        const char* ext;
        const char* expected;
    };
    const Case cases[] = {
        {"report", "txt", "report.txt"},
        {"report.TXT", "txt", "report.TXT"},
        {"reporttxt", "txt", "reporttxt.txt"},
        {"txt", "txt", "txt.txt"},
        {"a.bin", "txt", "a.bin.txt"},
        {".txt", "txt", ".txt"},
        {"A.BIN", "Bin", "A.BIN"},
        {"report_txt", "txt", "report_txt.txt"},
        // An empty extension is a trailing dot.
        {"report.", "", "report."},
        {"report", "", "report."},
        // Only ASCII letters match across case.
        {"x.\xC9", "\xE9", "x.\xC9.\xE9"},
    };
    for (const auto& c : cases) {
        char name[32];
        std::snprintf(name, sizeof name, "%s", c.name);
        EXPECT_EQ(EnsureFileExtension(name, sizeof name, c.ext), 1);
        EXPECT_STREQ(name, c.expected);
    }
}

TEST(EnsureFileExtensionTest, RefusesWhenTheResultDoesNotFit) {
    char name[11] = "report";  // "report.txt" needs exactly 11
    EXPECT_EQ(EnsureFileExtension(name, sizeof name, "txt"), 1);
    EXPECT_STREQ(name, "report.txt");
    char small[10] = "report";
    // The 10 characters of "report.txt" fill the buffer and leave no room for the terminator; a
    // refusal must keep the old name.
    EXPECT_EQ(EnsureFileExtension(small, sizeof small, "txt"), 0);
    EXPECT_STREQ(small, "report");
}

std::string GoodLabelBlock() {
    std::string block(1024, '\0');
    for (int line = 0; line < 8; ++line) {
        // Lines start 14 bytes apart: 12 characters, then CR LF. The eighth starts at 98 and ends
        // at 109, so the text takes 110 bytes.
        for (int i = 0; i < 12; ++i)
            block[line * 14 + i] = static_cast<char>('A' + (line + i) % 26);
        if (line < 7) {
            block[line * 14 + 12] = '\r';
            block[line * 14 + 13] = '\n';
        }
    }
    return block;
}

TEST(CheckLabelTextBlockTest, AcceptsEightLinesOfTwelve) {
    const std::string block = GoodLabelBlock();
    EXPECT_EQ(CheckLabelTextBlock(block.data(), block.size()), 1);
    std::string withEnd = block;
    // A line end after the eighth line is optional: zeros and CR LF both pass.
    withEnd[110] = '\r';
    withEnd[111] = '\n';
    EXPECT_EQ(CheckLabelTextBlock(withEnd.data(), withEnd.size()), 1);
}

TEST(CheckLabelTextBlockTest, RejectsBrokenLayouts) {
    struct Case {
        const char* what;
        size_t position;
        char value;
    };
    const Case cases[] = {
        {"blank in the last line", 7 * 14 + 5, ' '},
        {"control character in the first line", 0, '\t'},
        {"missing CR after line 4", 3 * 14 + 12, 'A'},
        {"LF replaced after line 7", 6 * 14 + 13, 'B'},
        {"short first line", 11, '\r'},
    };
    for (const auto& c : cases) {
        std::string block = GoodLabelBlock();
        block[c.position] = c.value;
        EXPECT_EQ(CheckLabelTextBlock(block.data(), block.size()), 0) << c.what;
    }
    const std::string block = GoodLabelBlock();
    // One byte less than the 110 the text needs.
    EXPECT_EQ(CheckLabelTextBlock(block.data(), 109), 0);
    EXPECT_EQ(CheckLabelTextBlock(nullptr, 1024), 0);
}

}  // namespace
