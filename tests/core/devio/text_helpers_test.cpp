#include "devio/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using testsupport::ProgramFolderTest;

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
    const Case cases[] = {
        {"7F", 0x7F}, {"7f", 0x7F}, {"a0", 0xA0}, {"Ff", 0xFF},
        {"00", 0x00}, {"9", 0x90},  {"", 0x00},   {"123", 0x12},
    };
    for (const auto& c : cases) EXPECT_EQ(HexPairToByte(c.text), c.expected) << c.text;
}

TEST(HexCharTest, ValuesAndCharacters) {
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

TEST(SwapBytes24Test, SwapsTheBytesOfEachWord) {
    uint8_t source[24];
    for (int i = 0; i < 24; ++i) source[i] = static_cast<uint8_t>(i);
    uint8_t target[25];
    target[24] = 0xEE;
    SwapBytes24(source, target);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(target[i], i ^ 1) << i;
    EXPECT_EQ(target[24], 0xEE);

    SwapBytes24(source, source);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(source[i], i ^ 1) << i;
}

TEST(SumU32ArrayTest, WrapsAtThirtyTwoBits) {
    const uint32_t values[] = {0xFFFFFFFF, 2, 5};
    EXPECT_EQ(SumU32Array(values, 3), 6u);
    EXPECT_EQ(SumU32Array(values, 0), 0u);
}

TEST(FindNthCharTest, IndexOfTheNthOccurrence) {
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 1), 1);
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 3), 4);
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 4), 0);
    EXPECT_EQ(FindNthChar("a,b,,c", ',', 0), 0);
    EXPECT_EQ(FindNthChar("", ',', 1), 0);
}

TEST(IncSerialTest, StepsTheMaskedCounter) {
    struct Case {
        bool hex;
        const char* serial;
        const char* mask;
        const char* expected;
        int result;
    };
    const Case cases[] = {
        {false, "AB0199", "AA####", "AB0200", 1},
        {true, "X09F", "A###", "X0A0", 1},
        {false, "9", "#", "0", 0},
        {false, "99", "##", "00", 0},
        {true, "X0af", "A###", "X0b0", 1},
        {true, "X0fF", "A###", "X100", 1},
        {false, "1A99", "#A##", "2A00", 1},
    };
    for (const auto& c : cases) {
        char serial[64] = {};
        std::snprintf(serial, sizeof serial, "%s", c.serial);
        const int result = c.hex ? IncSerialHex(serial, c.mask) : IncSerialDec(serial, c.mask);
        EXPECT_EQ(result, c.result) << c.serial;
        EXPECT_STREQ(serial, c.expected) << c.serial << " / " << c.mask;
    }
}

TEST(IncSerialTest, AcceptsFortyThreeCharactersAndNoMore) {
    std::string serial43(43, '0');
    std::string mask43(43, '#');
    EXPECT_EQ(IncSerialDec(serial43.data(), mask43.c_str()), 1);
    EXPECT_EQ(serial43, std::string(42, '0') + "1");

    std::string serial44(44, '0');
    std::string mask44(44, '#');
    EXPECT_EQ(IncSerialHex(serial44.data(), mask44.c_str()), 0);
    EXPECT_EQ(serial44, std::string(44, '0'));

    // The same counter under the shorter limit of the production serials.
    std::string serial21(21, '0');
    EXPECT_EQ(IncSerialDec(serial21.data(), mask43.c_str()), 1);
    serial21.assign(21, '0');
    EXPECT_EQ(IncrementSerialNumber(0, serial21.data(), mask43.c_str()), 0);
}

TEST(MakeRandomStringTest, LettersThenDigitsAndATerminator) {
    char out[40];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(MakeRandomString(out, 0, 3), 1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');

    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(MakeRandomString(out, 32, 1), 1);
    EXPECT_EQ(std::strlen(out), 32u);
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
    const uint8_t expected[5] = {4, 0, 1, 2, 3};
    EXPECT_EQ(std::memcmp(out, expected, 5), 0);
}

TEST(MakeRandomPermutationTest, BadSizesWriteNothing) {
    const std::pair<int, int> cases[] = {{0, 4}, {513, 4}, {256, 0}, {256, 513}, {-1, 4}};
    for (const auto& [n, count] : cases) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(MakeRandomPermutation(n, count, out), 0) << n << "," << count;
        EXPECT_EQ(out[0], 0xEE);
    }
}

TEST(FileHelpersTest, WriteBufferReplacesTheFile) {
    testsupport::TempDir dir;
    const std::string path = dir / "out.bin";
    EXPECT_EQ(WriteBufferToFile(path.c_str(), "long content\0x", 14), 1);
    EXPECT_EQ(testsupport::TempDir::read(path), std::string("long content\0x", 14));
    EXPECT_EQ(WriteBufferToFile(path.c_str(), "ab", 2), 1);
    EXPECT_EQ(testsupport::TempDir::read(path), "ab");
    EXPECT_EQ(WriteBufferToFile((dir / "missing/out.bin").c_str(), "ab", 2), 0);
}

TEST(FileHelpersTest, AppendCreatesAndAppendsInTextMode) {
    testsupport::TempDir dir;
    const std::string path = dir / "log.txt";
    EXPECT_EQ(AppendTextToFile(path.c_str(), "one\n"), 1);
    EXPECT_EQ(AppendTextToFile(path.c_str(), "two"), 1);
    EXPECT_EQ(testsupport::TempDir::read(path), "one\r\ntwo");
    EXPECT_EQ(AppendTextToFile((dir / "missing/log.txt").c_str(), "x"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(FileHelpersTest, LoadFileToBufferReadsAFileThatFits) {
    testsupport::TempDir dir;
    const std::string path = dir.write("ReadISP1.bin", std::string("\x01\x00\x02", 3));
    char buffer[4] = {'x', 'x', 'x', 'x'};
    ui::ScriptedPrompter prompter;
    EXPECT_EQ(LoadFileToBuffer(path.c_str(), buffer, 3, 1), 1);
    EXPECT_EQ(std::string(buffer, 4), std::string("\x01\x00\x02x", 4));
    const std::string empty = dir.write("empty.bin", "");
    EXPECT_EQ(LoadFileToBuffer(empty.c_str(), buffer, 0, 1), 1);
    // An empty file needs no buffer at all.
    EXPECT_EQ(LoadFileToBuffer(empty.c_str(), nullptr, 100, 1), 1);
    EXPECT_TRUE(prompter.shown().empty());
}

TEST(FileHelpersTest, LoadFileToBufferRefusesWithAnOptionalBox) {
    testsupport::TempDir dir;
    const std::string big = dir.write("big.bin", "12345");
    const std::string missing = dir / "missing.bin";
    struct Case {
        const std::string* path;  // null: no name at all
        bool nullBuffer;
        int showError;
        std::string box;  // empty: no box
    };
    const Case cases[] = {
        {&big, false, 1, big + " is larger than the buffer (4 bytes), please check."},
        {&big, false, 0, ""},
        // Without a buffer a file with any content does not fit, whatever the size says.
        {&big, true, 1, big + " is larger than the buffer (4 bytes), please check."},
        {&missing, false, 1, "Can't open " + missing + ", please check."},
        {&missing, false, 0, ""},
        {&missing, true, 1, "Can't open " + missing + ", please check."},
        {nullptr, false, 1, ""},
    };
    for (const auto& c : cases) {
        const char* path = c.path ? c.path->c_str() : nullptr;
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        ui::ScriptedPrompter prompter;
        EXPECT_EQ(LoadFileToBuffer(path, c.nullBuffer ? nullptr : buffer, 4, c.showError), 0)
            << (path ? path : "(null)");
        EXPECT_EQ(std::string(buffer, 8), std::string(8, 'x'));
        auto shown = prompter.shown();
        if (c.box.empty()) {
            EXPECT_TRUE(shown.empty()) << (path ? path : "(null)");
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.box);
            EXPECT_EQ(shown[0].caption, "ERROR");
        }
    }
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
    EXPECT_EQ(EnsureFileExtension(small, sizeof small, "txt"), 0);
    EXPECT_STREQ(small, "report");
}

class WriteRS232LogTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        platform::sysinfo::SetClockForTesting(1709647625);  // 2024-03-05 14:07:05 UTC
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        if (savedTz_) {
            setenv("TZ", savedTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        ProgramFolderTest::TearDown();
    }
    std::optional<std::string> savedTz_;
};

TEST_F(WriteRS232LogTest, AppendsBothDirectionsToTheDaysLog) {
    std::filesystem::create_directories(dir_ / "Log file");
    WriteRS232Log(1, 3, "@START+");
    WriteRS232Log(0, 4, "@PASS+");
    const std::string star52(52, '*');
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "Log file/20240305_RS232.txt"),
              "************3 VEDido Receive 2024/03/05 14:07:05**********\r\n"
              "**Message: @START+\r\n" +
                  star52 +
                  "\r\n\r\n"
                  "************4 VEDido Send 2024/03/05 14:07:05**********\r\n"
                  "**Message: @PASS+\r\n" +
                  star52 + "\r\n\r\n");
}

TEST_F(WriteRS232LogTest, WithoutTheLogFolderNothingIsWritten) {
    WriteRS232Log(1, 1, "x");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Log file"));
}

std::string GoodLabelBlock() {
    std::string block(1024, '\0');
    for (int line = 0; line < 8; ++line) {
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
    EXPECT_EQ(CheckLabelTextBlock(block.data(), 109), 0);
    EXPECT_EQ(CheckLabelTextBlock(nullptr, 1024), 0);
}

class LoadWWNTableTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        for (int i = 0; i < 16; ++i) g_WwnTable[i] = 0xEE;
    }
    bool TableUnchanged() const {
        return std::all_of(g_WwnTable, g_WwnTable + 16, [](uint8_t b) { return b == 0xEE; });
    }
};

TEST_F(LoadWWNTableTest, FillsTheTableFromSixteenPairs) {
    const uint8_t expected[16] = {0x50, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD,
                                  0xEF, 0x7F, 0xa0, 0x00, 0xFF, 0x10, 0x20, 0x30};
    for (const char* value : {"50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30",
                              "50,01,23,45,67,89,ab,cd,ef,7f,a0,00,ff,10,20,30"}) {
        dir_.write("WWN.ini", std::string("[WWN]\r\nWWN16=") + value + "\r\n");
        EXPECT_EQ(LoadWWNTable(), 1) << value;
        EXPECT_EQ(std::memcmp(g_WwnTable, expected, 16), 0) << value;
    }
}

TEST_F(LoadWWNTableTest, RefusesAnythingElseAndKeepsTheTable) {
    const char* files[] = {
        "[WWN]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,3\r\n",  // 46 characters
        "[WWN]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,3G\r\n",
        "[WWN]\r\nWWN16=50;01;23;45;67;89;AB;CD;EF;7F;A0;00;FF;10;20;30\r\n",
        "[WWN]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30,40\r\n",
        "[WWN]\r\nWWN16=500,1,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30\r\n",
        "[WWN]\r\nWWN16= 0,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30,\r\n",
        "[WWN]\r\nWWN16=\r\n",
        "[WWN]\r\nWWN8=50,01,23,45,67,89,AB,CD\r\n",
        "[OTHER]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30\r\n",
    };
    for (const char* file : files) {
        dir_.write("WWN.ini", file);
        EXPECT_EQ(LoadWWNTable(), 0) << file;
        EXPECT_TRUE(TableUnchanged()) << file;
    }
    std::filesystem::remove(dir_ / "WWN.ini");
    EXPECT_EQ(LoadWWNTable(), 0);
}

TEST(GetMacAddressTest, TwelveUpperCaseDigitsOfTheFirstAdapter) {
    uint8_t mac[6] = {};
    const int available = platform::sysinfo::GetMacAddress(mac);
    char out[13];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GetMacAddress(out, sizeof out), available);
    if (available) {
        char expected[13];
        std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2],
                      mac[3], mac[4], mac[5]);
        EXPECT_STREQ(out, expected);
    } else {
        EXPECT_STREQ(out, "");
    }
    char shortBuffer[12];
    EXPECT_EQ(GetMacAddress(shortBuffer, sizeof shortBuffer), 0);
    EXPECT_STREQ(shortBuffer, "");
}

// The clock of a code with a setting, worked out in thousandths of a MHz.
std::optional<std::string> ExpectedClock(uint32_t code) {
    const uint32_t m = code & 0x7F, d = (code >> 7) & 3;
    if (code > 0x1FF || m % 2 != 0 || m < 18) return std::nullopt;
    const uint32_t limits[] = {44, 34, 32};
    if (d < 3 && m > limits[d]) return std::nullopt;
    if (d == 3 && m != 18 && m != 20 && m != 24 && m != 28 && m != 32) return std::nullopt;
    const uint32_t thousandths = m * 12500 >> d;
    std::string text = std::to_string(thousandths / 1000);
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
