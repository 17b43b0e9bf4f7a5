// The debug dialog's test and compare arithmetic apart from any drive: step
// files, copy-and-compare patterns, bad-block dumps and their compare, the
// repeated-value search and the TLC index ranges.
#include "tools/flash_compare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"
#include "tools/lba_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lbatest::LbaStep;

// Holds a step's four values with a comparison, so a whole list can be checked by one EXPECT_EQ.
struct StepView {
    bool write;
    uint32_t index, lba, length;
    bool operator==(const StepView&) const = default;
};
// Copies field by field and keeps the order, so a step that is missing or out of place fails the
// comparison.
std::vector<StepView> View(const std::vector<LbaStep>& steps) {
    std::vector<StepView> out;
    for (const LbaStep& s : steps) out.push_back({s.write, s.index, s.lba, s.length});
    return out;
}

// Every line-end form reads every line, the last one too without an end.
TEST(StepFileTest, EveryLineEndFormReadsEveryStep) {
    // Steps are numbered from 1. The last one ends exactly at the top of the 32-bit range: LBA
    // 4294967295 with length 1.
    const std::vector<StepView> expected = {
        {true, 1, 2048, 16}, {false, 2, 0, 8}, {true, 3, 4294967295u, 1}};
    for (const char* end : {"\r\n", "\n", "\r"}) {
        for (bool lastEnded : {true, false}) {
            std::string text = std::string("Write 2048 16") + end + "Read 0 8" + end +
                               "Write 4294967295 1" + (lastEnded ? end : "");
            // PrintToString writes the control characters as escapes, so a failure shows which
            // line end was in use.
            SCOPED_TRACE(testing::PrintToString(text));
            EXPECT_EQ(View(lbatest::ParseStepFile(text)), expected);
        }
    }
    // Mixed ends and blank lines in one file.
    EXPECT_EQ(View(lbatest::ParseStepFile("Write 2048 16\r\n\nRead 0 8\r\r\nWrite 4294967295 1")),
              expected);
}

// A step needs the word, blanks, and two numbers that begin with a digit. The length must be above
// 0 and the range must stay within 32 bits: LBA 4294967295 with length 2 would end one sector past
// the space. A line is searched for the step, so text before or after it does no harm.
TEST(StepFileTest, OnlyWellFormedStepLinesCount) {
    const struct {
        const char* line;
        bool step;
        bool write;
        uint32_t lba, length;
    } cases[] = {
        {"Write 100 8", true, true, 100, 8},
        {"Read\t100\t8", true, false, 100, 8},
        {"[12:00] Write 7 1 ok", true, true, 7, 1},  // text around the step
        {"ReadWrite 5 6", true, true, 5, 6},         // "Write" wins over "Read"
        {"Write 100", false, false, 0, 0},           // one number
        {"Write x100 8", false, false, 0, 0},        // a number not beginning with a digit
        {"Write 100 -8", false, false, 0, 0},
        {"Write: 100 8", false, false, 0, 0},  // the word must be followed by blanks and a number
        {"Write 1008", false, false, 0, 0},
        {"Write 100 0", false, false, 0, 0},         // nothing to move
        {"Write 4294967295 2", false, false, 0, 0},  // past the 32-bit LBA space
        {"Write 99999999999 1", false, false, 0, 0},
        {"write 100 8", false, false, 0, 0},  // the word is case-sensitive
        {"# a comment", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto steps = lbatest::ParseStepFile(c.line);
        // The size must be right before the contents are compared; a refused line has nothing more
        // to check.
        ASSERT_EQ(steps.size(), c.step ? 1u : 0u);
        if (!c.step) continue;
        EXPECT_EQ(View(steps), (std::vector<StepView>{{c.write, 1, c.lba, c.length}}));
    }
    EXPECT_TRUE(lbatest::ParseStepFile("no steps here\r\nat all\r\n").empty());
}

// The LBA is padded to 7 digits and the length to 5, and Read gets a second blank, so both
// captions are equally long. A null step gives the name of the whole test.
TEST(StepFileTest, CaptionNamesTheStepOrTheTest) {
    LbaStep write{true, 2, 1234, 56};
    LbaStep read{false, 3, 9999999, 65535};
    EXPECT_EQ(lbatest::StepCaption(&write), "Write LBA:0001234 Len:00056 ");
    EXPECT_EQ(lbatest::StepCaption(&read), "Read  LBA:9999999 Len:65535 ");
    EXPECT_EQ(lbatest::StepCaption(nullptr), "LBA Sequential Read / Write");
}

// ---- patterns ----

class PatternTest : public ::testing::Test {
  protected:
    // Writes the bytes in binary mode and returns the path. The stream is a temporary, closed at
    // the end of its statement, so the file is complete before it is read.
    std::string File(const char* name, const Bytes& bytes) {
        const std::string path = dir_.path() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    testsupport::TempDir dir_;
};

// A schedule character is a hex digit in either case. 0 to 8 and C pick the entry of that index,
// while 9, A and B go straight to the three custom files: entry 9 is "x" here and still the first
// file is used. The names Customize1 onward count from 1, so Customize2 is customFiles[1].
TEST_F(PatternTest, EachScheduleCharacterGivesItsPattern) {
    flashcmp::PatternTable table;
    table.entries = {"0-255", "5A", "a5", "0", "FF", "Customize2", "7",
                     "8",     "9",  "x",  "y", "z",  "3C"};
    // Longer than a pattern's 512 bytes: the first 512 count and the rest is left out.
    Bytes big(700);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    table.customFiles = {File("short.bin", {1, 2, 3}), File("big.bin", big),
                         dir_.path() + "/missing.bin"};
    auto filled = [](uint8_t v) {
        flashcmp::Pattern p;
        p.fill(v);
        return p;
    };
    flashcmp::Pattern counting, shortFile, bigFile;
    for (size_t i = 0; i < 512; ++i) {
        counting[i] = static_cast<uint8_t>(i);  // every value 0..255, then again
        // A file shorter than a pattern is repeated until it is full: 1, 2, 3, 1 and so on, with
        // byte 511 being 511 % 3 + 1 = 2.
        shortFile[i] = static_cast<uint8_t>(i % 3 + 1);
        bigFile[i] = big[i];
    }
    const struct {
        char c;
        std::optional<flashcmp::Pattern> pattern;
    } cases[] = {
        {'0', counting},     {'1', filled(0x5A)}, {'2', filled(0xA5)},
        {'4', filled(0xFF)}, {'5', bigFile},  // an entry may name a Customize file
        {'9', shortFile},    {'A', bigFile},      {'a', bigFile},
        {'B', std::nullopt},  // its file is missing
        {'C', filled(0x3C)}, {'D', std::nullopt}, {'-', std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(flashcmp::BuildPattern(c.c, table), c.pattern);
    }
    // These two check the expected pattern itself: the cast wraps after 255, so the second half
    // repeats the first.
    EXPECT_EQ(counting[255], 255);
    EXPECT_EQ(counting[256], 0);

    table.entries = {"0-255", "5A"};  // entries end at the first missing key
    // With two entries, a character whose index lies past them gives no pattern.
    EXPECT_EQ(flashcmp::BuildPattern('2', table), std::nullopt);
    EXPECT_EQ(flashcmp::BuildPattern('C', table), std::nullopt);
    table.entries = {"GG"};
    // Neither a hex byte, a range nor a custom file's name, so the entry is refused.
    EXPECT_EQ(flashcmp::BuildPattern('0', table), std::nullopt);
}

// Block and page numbers are read as hex: 10 is 0x10 and 1f is 0x1F. The pattern keys are read
// from 0 up to the first gap, so key 3 is dropped because key 2 is absent.
TEST_F(PatternTest, SettingsComeFromArgSetAndBadRangesAreRefused) {
    const std::string arg = dir_.path() + "/Arg.set";
    // Opening the file this way empties it first, so each call replaces the settings of the one
    // before.
    auto write = [&](const std::string& text) { std::ofstream(arg, std::ios::binary) << text; };
    write(
        "[CopyCmpSetting]\r\nSTARTBLOCK=10\r\nENDBLOCK=1f\r\nSTARTPAGE=2\r\nENDPAGE=FF\r\n"
        "TESTLOOP=3\r\nCCSCHEDULE=01C\r\n[CopyCmpPattern]\r\n0=0-255\r\n1=5A\r\n3=77\r\n"
        "Customize1=c:\\p.bin\r\n");
    std::string error;
    auto s = flashcmp::ReadCopyCompareSettings(arg, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->startBlock, 0x10u);
    EXPECT_EQ(s->endBlock, 0x1Fu);
    EXPECT_EQ(s->startPage, 2u);
    EXPECT_EQ(s->endPage, 0xFFu);
    EXPECT_EQ(s->loops, 3u);
    EXPECT_EQ(s->schedule, "01C");
    EXPECT_EQ(s->patterns.entries, (std::vector<std::string>{"0-255", "5A"}));
    EXPECT_EQ(s->patterns.customFiles[0], "c:\\p.bin");

    // Each text breaks one rule: block 0x20 starts after 0x1F, page 0x100 is past the largest page
    // 0xFF, page 9 starts after 8, the loop count is no number, block 0x10000 needs more than 16
    // bits, and zz is not hex. Pages have a single byte in the command block and blocks have two.
    for (const char* bad :
         {"STARTBLOCK=20\r\nENDBLOCK=1f", "ENDPAGE=100", "STARTPAGE=9\r\nENDPAGE=8", "TESTLOOP=x",
          "ENDBLOCK=10000", "STARTBLOCK=zz"}) {
        SCOPED_TRACE(bad);
        write(std::string("[CopyCmpSetting]\r\n") + bad + "\r\n");
        // Cleared on each pass, so a message left from the previous bad text can't satisfy the
        // check below.
        error.clear();
        EXPECT_FALSE(flashcmp::ReadCopyCompareSettings(arg, &error));
        EXPECT_FALSE(error.empty());
    }
    // A missing file: one page of block 0, once, with no schedule.
    std::filesystem::remove(arg);
    s = flashcmp::ReadCopyCompareSettings(arg, &error);
    // An absent value falls back to its default, while a present but bad one is an error.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->loops, 1u);
    EXPECT_TRUE(s->schedule.empty());
}

// The first byte sets the direction and the second goes with it: F1 with 0B, F0 with 0A. The rest
// is the same for both: block 0x1234 in bytes 2 and 3, page 0xC5 in byte 4, retry 7 in byte 6.
TEST(CopyCompareBlockTest, PageCommandsCarryBlockPageAndRetry) {
    const VendorCmdBlock w = flashcmp::CopyComparePageBlock(0xF1, 0x1234, 0xC5, 7);
    EXPECT_EQ(Bytes(w.bytes, w.bytes + 16),
              (Bytes{0xF1, 0x0B, 0x12, 0x34, 0xC5, 0x03, 7, 0, 2, 0, 0, 2, 0, 0, 0, 0}));
    const VendorCmdBlock r = flashcmp::CopyComparePageBlock(0xF0, 0x1234, 0xC5, 7);
    EXPECT_EQ(Bytes(r.bytes, r.bytes + 16),
              (Bytes{0xF0, 0x0A, 0x12, 0x34, 0xC5, 0x03, 7, 0, 2, 0, 0, 2, 0, 0, 0, 0}));
}

// ---- bad-block files ----

Bytes BadDump(uint8_t ces) {
    // Five sectors come first, then one sector for each CE, whose count is in byte 0.
    Bytes dump((5 + ces) * 512, 0);
    dump[0] = ces;
    // The maker candidates stand 16 bytes apart. 0xFF and 0x00 are passed over, so 0x2C is taken
    // and 0x98 is not reached.
    dump[32] = 0xFF;  // neither 0 nor 255 names the maker
    dump[48] = 0x00;
    dump[64] = 0x2C;
    dump[80] = 0x98;
    return dump;
}

// A CE's bitmap is 128 bytes for 1024 blocks, lowest bit first: byte 127 with bit 7 is 127 * 8 + 7
// = 1023, or 3ff. An entry is the CE's digit and then three hex digits of the block, so byte 2
// with bit 4 on CE 1 is block 20 and reads 1014.
TEST(BadFileTest, BitmapsOfEveryCeBecomeNumberedEntries) {
    Bytes dump = BadDump(2);
    dump[5 * 512 + 0] = 0x81;    // CE 0: blocks 0 and 7
    dump[5 * 512 + 127] = 0x80;  // CE 0: block 1023
    dump[5 * 512 + 128] = 0xFF;  // past the bitmap: not a block
    dump[6 * 512 + 2] = 0x10;    // CE 1: block 20
    std::string error;
    auto file = flashcmp::BadFileFromDump(dump, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->makerId, "2c");
    EXPECT_EQ(file->entries, (std::vector<std::string>{"0000", "0007", "03ff", "1014"}));
    EXPECT_EQ(flashcmp::BadFileText(*file),
              "[BADBLOCK]\r\nTOTALBADBLOCK=4\r\nBad0=0000\r\nBad1=0007\r\nBad2=03ff\r\n"
              "Bad3=1014\r\nFlashMakerID=2c\r\n");

    // The file reads back through the profile functions.
    const auto ini = testsupport::RawIni::FromText(flashcmp::BadFileText(*file));
    // The default of -1 can't be mistaken for a count that was read.
    EXPECT_EQ(ini.GetInt("BADBLOCK", "TOTALBADBLOCK", -1), 4);
    EXPECT_EQ(ini.GetString("BADBLOCK", "Bad3"), "1014");
}

TEST(BadFileTest, ADumpShorterThanItsCeCountIsRefused) {
    std::string error;
    Bytes dump = BadDump(3);
    // The third CE starts at 7 * 512 = 3584 and needs 128 bytes, 3712 in all. The rest of its
    // sector may be missing, as the accepted resize below shows.
    dump.resize(7 * 512 + 127);  // the third CE's bitmap lacks its last byte
    EXPECT_FALSE(flashcmp::BadFileFromDump(dump, &error));
    EXPECT_NE(error.find("3 CEs"), std::string::npos) << error;
    dump.resize(7 * 512 + 128);
    EXPECT_TRUE(flashcmp::BadFileFromDump(dump, &error));
    // An empty dump has no CE count to read, so it is refused.
    EXPECT_FALSE(flashcmp::BadFileFromDump({}, &error));
    Bytes none = BadDump(0);
    // With no CEs there is no bitmap to require. 100 bytes still hold the maker candidates up to
    // offset 80, and the result is a file without entries.
    none.resize(100);
    auto file = flashcmp::BadFileFromDump(none, &error);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->entries.empty());
}

// The expected lines come in the order of a merge of two sorted lists: the smaller current entry
// is written first, and equal ones are skipped in both. With A holding 0001 and B holding 0000,
// 0002 and 0003, that gives B's 0000, A's 0001, then the rest of B. The mode decides which
// character positions count as equal: 00010123 and 00011133 differ at 4 and 6 alone, so plane mode
// takes them as the same.
TEST(BadFileTest, CompareWritesEveryEntryOnlyOneFileHolds) {
    using M = flashcmp::BadCompareMode;
    using L = std::vector<std::string>;
    const struct {
        const char* name;
        L a, b;
        M mode;
        std::string dif;
    } cases[] = {
        {"identical", {"0001", "0010", "1020"}, {"0001", "0010", "1020"}, M::kAddress, ""},
        {"both empty", {}, {}, M::kAddress, ""},
        {"one each",
         {"0001", "0005", "1020"},
         {"0001", "0007", "1020"},
         M::kAddress,
         "A.bad + 0005\r\nB.bad + 0007\r\n"},
        {"B ends first: A's rest",
         {"0001", "0002", "0003"},
         {"0001"},
         M::kAddress,
         "A.bad + 0002\r\nA.bad + 0003\r\n"},
        {"A ends first: B's rest, its current entry too",
         {"0001"},
         {"0000", "0002", "0003"},
         M::kAddress,
         "B.bad + 0000\r\nA.bad + 0001\r\nB.bad + 0002\r\nB.bad + 0003\r\n"},
        {"one empty", {}, {"0001", "0002"}, M::kPlane, "B.bad + 0001\r\nB.bad + 0002\r\n"},
        {"letter case alike", {"00AB"}, {"00ab"}, M::kAddress, ""},
        {"plane mode drops positions 4, 6, ...", {"00010123"}, {"00011133"}, M::kPlane, ""},
        {"plane mode keeps the others",
         {"00010123"},
         {"00010124"},
         M::kPlane,
         "A.bad + 00010123\r\nB.bad + 00010124\r\n"},
        {"address mode keeps positions 0-3 only", {"00010123"}, {"0001ffff"}, M::kAddress, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flashcmp::CompareBadEntries(c.a, "A.bad", c.b, "B.bad", c.mode), c.dif);
    }
}

TEST(BadFileTest, EntriesReadUpToTheirTotal) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/x.bad";
    std::ofstream(path, std::ios::binary)
        << "[BADBLOCK]\r\nTOTALBADBLOCK=3\r\nBad0=0001\r\nBad2=0003\r\nBad3=0004\r\n";
    // Bad1 is absent but keeps its place as an empty string, so positions match the numbers. Bad3
    // lies past the total of 3 and is not read.
    EXPECT_EQ(flashcmp::ReadBadEntries(path), (std::vector<std::string>{"0001", "", "0003"}));
    EXPECT_TRUE(flashcmp::ReadBadEntries(dir.path() + "/none.bad").empty());
}

// ---- DMUS ----

TEST(DmusTest, RepeatedValuesArePairedInRowOrder) {
    Bytes dump(16 * 6 + 7, 0);  // six rows and a part row
    auto row = [&](size_t r, uint8_t b3, uint8_t b4) {
        dump[r * 16 + 3] = b3;
        dump[r * 16 + 4] = b4;
    };
    row(0, 0x12, 0x34);  // row 0 takes no part
    row(1, 0x12, 0x34);
    row(2, 0x00, 0x00);  // never reported
    row(3, 0x12, 0x34);
    row(4, 0x00, 0x00);
    row(5, 0x12, 0x34);
    // Offsets 99 and 100 lie inside the 103 bytes, but the seventh row has just 7 of its 16 bytes.
    dump[6 * 16 + 3] = 0x12;  // the part row takes no part
    dump[6 * 16 + 4] = 0x34;
    EXPECT_EQ(flashcmp::DmusCompare(dump),
              "Cmpee Idx[0010] value[12 34] Cmped Idx[0030] Value[12 34]\n"
              "Cmpee Idx[0010] value[12 34] Cmped Idx[0050] Value[12 34]\n"
              "Cmpee Idx[0030] value[12 34] Cmped Idx[0050] Value[12 34]\n");
    EXPECT_EQ(flashcmp::DmusCompare({}), "");
    // Reaches past offset 0xFFFF: the index has at least four digits and grows to five for row
    // 0x1000. The value 00 01 is reported, since a row is passed over only when both bytes are
    // zero.
    Bytes big(16 * 0x1001, 0);
    big[0x1000 * 16 + 4] = 1;
    big[0x0FFF * 16 + 4] = 1;
    EXPECT_EQ(flashcmp::DmusCompare(big),
              "Cmpee Idx[FFF0] value[00 01] Cmped Idx[10000] Value[00 01]\n");
}

// ---- TLC ----

TEST(TlcTest, PageRangesBecomeIndexRanges) {
    const struct {
        uint8_t layout;
        uint32_t sp, ep, first, last;
    } cases[] = {
        {3, 0, 0, 0, 0},       {3, 2, 1, 2, 3}, {3, 3, 2, 4, 7}, {3, 4, 5, 5, 16},
        {3, 10, 100, 23, 301}, {1, 0, 0, 0, 5}, {1, 1, 1, 6, 8}, {0, 7, 9, 24, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.layout) << " " << c.sp << "-" << c.ep);
        const auto r = flashcmp::TlcIndexRange(c.layout, c.sp, c.ep);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
    }
    // In layout 3 page 0 has one unit, pages 1 and 2 have two, and pages 3 and 200 have three. In
    // layout 1 even page 0 has three.
    EXPECT_EQ(flashcmp::TlcUnits(3, 0), 1u);
    EXPECT_EQ(flashcmp::TlcUnits(3, 1), 2u);
    EXPECT_EQ(flashcmp::TlcUnits(3, 2), 2u);
    EXPECT_EQ(flashcmp::TlcUnits(3, 3), 3u);
    EXPECT_EQ(flashcmp::TlcUnits(3, 200), 3u);
    EXPECT_EQ(flashcmp::TlcUnits(1, 0), 3u);
}

}  // namespace
