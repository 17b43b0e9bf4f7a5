// The PE test record's analysis: geometry from the flash-ID reply, where a
// stream byte belongs, which bytes become fail records, and the report texts.
#include "pages/pe_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pe::Geometry;

// Stands in for the report's receivers and keeps what each one gets. View lines stay separate
// because they carry no line ends, while the two logs are joined into one text each, so the tests
// can compare them with their CRLFs included.
struct Recorder : pe::Output {
    std::vector<std::string> view;
    std::string block, plane;
    int sections = 0;
    void View(const std::string& line) override { view.push_back(line); }
    void BlockLog(const std::string& text) override { block += text; }
    void PlaneLog(const std::string& text) override { plane += text; }
    void SectionDone() override { ++sections; }
};

// Makes a geometry from channels, CEs, planes, pages per block and blocks, in that order. One page
// row takes c * e * p stream bytes and one block g times as many, which is how the positions in
// the tests below are worked out.
Geometry Small(uint32_t c, uint32_t e, uint32_t p, uint32_t g, uint32_t blocks) {
    Geometry geo;
    geo.channels = c;
    geo.ces = e;
    geo.planes = p;
    geo.pagesPerBlock = g;
    geo.blocks = blocks;
    geo.pageUnit = 8;
    return geo;
}

TEST(PeGeometryTest, DecodesTheFlashIdReply) {
    struct Case {
        const char* name;
        uint8_t b11, b43, b45, b47, b10;
        uint32_t channels, ces, pages, unit, planes, ecc;
        bool strong;
    };
    // Byte 43 carries the page unit in its low half, in steps of 8 (0x2 gives 16), and the pages
    // per block in its high half. 0xC4 has both the 192 and the 258 bit set, and the lower one
    // decides. The top three bits of byte 45 hold planes - 1, so 0x63 gives 4 planes, and its low
    // bits select the ECC limit: 3 gives 40, 5 gives 48 and 7 gives 66.
    const Case cases[] = {
        // Byte 11: CEs - 1 low, channels - 1 above.
        {"4 CH x 2 CE", 0x19, 0x12, 0x20, 0, 0, 4, 2, 128, 16, 2, 0, false},
        {"1 CH x 8 CE", 0x07, 0x21, 0x00, 0, 0, 1, 8, 256, 8, 1, 0, false},
        {"lowest block bit wins", 0x00, 0xC4, 0x63, 0, 0x20, 1, 1, 192, 32, 4, 40, true},
        {"258 pages", 0x00, 0x88, 0x07, 0, 0, 1, 1, 258, 64, 1, 66, false},
        {"512 from byte 47", 0x00, 0x01, 0x05, 0x80, 0, 1, 1, 512, 8, 1, 48, false},
        {"no page bits at all", 0x00, 0x00, 0x00, 0, 0, 1, 1, 0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t reply[1024] = {};
        reply[10] = c.b10;
        reply[11] = c.b11;
        // The words are big-endian. The 0xFF at byte 575 is the low half of another word, 0x00FF,
        // which is less than 0x0102, so a maximum taken over single bytes would give a wrong start
        // block.
        reply[16] = 0x08;
        reply[17] = 0x01;
        reply[43] = c.b43;
        reply[45] = c.b45;
        reply[47] = c.b47;
        reply[563] = 3;
        reply[568] = 0x01;  // 0x0102, the largest of the eight words
        reply[569] = 0x02;
        reply[575] = 0xFF;
        const Geometry g = pe::DecodeGeometry(reply);
        // Bytes 16 and 17 are read high byte first and taken as they are, with no 1 added as there
        // is for the CEs and channels.
        EXPECT_EQ(g.blocks, 0x801u);
        EXPECT_EQ(g.channels, c.channels);
        EXPECT_EQ(g.ces, c.ces);
        EXPECT_EQ(g.pagesPerBlock, c.pages);
        EXPECT_EQ(g.pageUnit, c.unit);
        EXPECT_EQ(g.planes, c.planes);
        EXPECT_EQ(g.maxEcc, c.ecc);
        EXPECT_EQ(g.strong, c.strong);
        EXPECT_EQ(g.startBlock, 0x102u);
        // The unit counts 512-byte sectors per plane, so the first case gives 16 * 2 * 512 = 16384
        // bytes.
        EXPECT_EQ(g.pageBytes(), c.unit * c.planes * 512);
    }
}

TEST(PeStreamTest, PositionsRunChannelCePlanePageBlock) {
    const Geometry g = Small(2, 3, 2, 4, 3);  // 12 units a page, 48 a block
    struct Case {
        uint64_t p;
        int channel, ce, die, plane, page, block;
    };
    // The channel changes fastest, then CE, plane, page and block. Position 143 is 2 * 48 + 47, so
    // block 2; 47 is 3 * 12 + 11, so page 3; 11 is 6 + 5, so plane 1; and 5 is 2 * 2 + 1, so CE 2
    // on channel 1.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0},   {1, 1, 0, 1, 0, 0, 0},  {2, 0, 1, 2, 0, 0, 0},
        {5, 1, 2, 5, 0, 0, 0},   {6, 0, 0, 0, 1, 0, 0},  {12, 0, 0, 0, 0, 1, 0},
        {47, 1, 2, 5, 1, 3, 0},  {48, 0, 0, 0, 0, 0, 1}, {143, 1, 2, 5, 1, 3, 2},
        {144, 0, 0, 0, 0, 0, 0},  // past the last block the count wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        const pe::Unit u = pe::Locate(g, c.p);
        EXPECT_EQ(u.channel, c.channel);
        EXPECT_EQ(u.ce, c.ce);
        // The die number is ce * channels + channel, so CE 2 on channel 1 is die 2 * 2 + 1 = 5.
        EXPECT_EQ(u.die, static_cast<uint32_t>(c.die));
        EXPECT_EQ(u.plane, c.plane);
        EXPECT_EQ(u.page, c.page);
        EXPECT_EQ(u.block, c.block);
    }
}

TEST(PeStreamTest, PageNumbersPast255AreKeptWhole) {
    const Geometry g = Small(1, 1, 1, 512, 4);
    pe::LoopResult loop(g);
    const uint8_t bad = 0x81;  // program fail
    // With one unit a page and 512 pages a block, position 812 is page 300 of block 1. A page
    // number cut to eight bits would come out as 44.
    pe::ParsingPEtestResult(g, 10, 512 + 300, &bad, 1, &loop);
    ASSERT_EQ(loop.fails.size(), 1u);
    EXPECT_EQ(loop.fails[0].page, 300);
    EXPECT_EQ(loop.fails[0].block, 1);
    Recorder out;
    pe::WriteFailSections(g, pe::Display::kPlane, 10, &loop, out);
    EXPECT_NE(out.plane.find("0001)  FBlock 0x0001, Page 0x12C, P0 : CHA - CE0 \r\n"),
              std::string::npos)
        << out.plane;
}

TEST(PeStreamTest, EachByteIsClassifiedByItsKindAndTheThreshold) {
    struct Case {
        uint8_t byte;
        uint32_t threshold;
        bool record;
        uint8_t kind;
        uint8_t max;   // the loop's maximum for the unit afterwards
        uint32_t sum;  // its sum
    };
    // The top two bits give the kind: 00 a corrected error count, 01 erase, 10 program, 11
    // uncorrectable. The low six bits are the value. Only a corrected count is held against the
    // threshold, and it has to exceed it. Erase and program values go into neither the maximum nor
    // the sum.
    const Case cases[] = {
        {0x85, 10, true, pe::kProgram, 0, 0},  // a program fail whatever the threshold
        {0x85, 0, true, pe::kProgram, 0, 0},
        {0x05, 4, true, pe::kEccOver, 5, 5},  // correctable over the threshold
        {0x05, 5, false, 0, 5, 5},            // at the threshold: not a fail
        {0x05, 60, false, 0, 5, 5},
        {0x00, 0, false, 0, 0, 0},
        {0x47, 99, true, pe::kErase, 0, 0},
        {0xC7, 99, true, pe::kUncorrectable, 0, 7},  // counts in the sum, not the maximum
        {0x3F, 62, true, pe::kEccOver, 63, 63},
    };
    const Geometry g = Small(2, 1, 2, 2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << int(c.byte) << " TH " << std::dec << c.threshold);
        pe::LoopResult loop(g);
        // Position 3: channel 1, plane 1, page 0, block 0.
        pe::ParsingPEtestResult(g, c.threshold, 3, &c.byte, 1, &loop);
        // This has to be an ASSERT, since fails[0] is read further down.
        ASSERT_EQ(loop.fails.size(), c.record ? 1u : 0u);
        EXPECT_EQ(loop.failRecords, c.record ? 1u : 0u);
        EXPECT_EQ(loop.Max(1, 1), c.max);
        EXPECT_EQ(loop.Sum(1, 1), c.sum);
        // The other three die and plane cells stay at zero, so the byte was booked only to its own
        // place.
        EXPECT_EQ(loop.Max(0, 0) + loop.Max(0, 1) + loop.Max(1, 0), 0);
        if (!c.record) continue;
        const pe::PEFailRecord& r = loop.fails[0];
        EXPECT_EQ(r.kind, c.kind);
        // The six-bit value is kept for every kind, including those that leave the maximum and the
        // sum alone.
        EXPECT_EQ(r.value, c.byte & 0x3F);
        EXPECT_EQ(r.channel, 1);
        EXPECT_EQ(r.plane, 1);
        // Exactly one of the four counters moves for a record, whichever kind it is.
        EXPECT_EQ(loop.eraseFail + loop.programPages + loop.uncPages + loop.eccPages, 1u);
    }
}

// The text of one fail section of a log, heading included.
std::string Section(const std::string& log, const char* number) {
    // Returns an empty string when the section's heading is missing, so a comparison with the
    // expected text then fails.
    const size_t from = log.find(std::string(" ===== ") + number);
    if (from == std::string::npos) return {};
    // Starting at from + 1 skips the section's own heading. The row of = signs that ends a heading
    // cannot match, because the pattern needs a space after exactly five of them. The last section
    // runs to the end of the log.
    const size_t to = log.find(" ===== ", from + 1);
    return log.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(PeStreamTest, TheWorstRecordOfEachDieInABlockMakesItsBlockLine) {
    // C=2, E=1, P=2, G=2: 8 units a block; threshold 2.
    const Geometry g = Small(2, 1, 2, 2, 3);
    // Die 0 has its 3 at page 0 plane 0, its 9 at page 0 plane 1 and its 4 at page 1 plane 1. Die
    // 1 has its 5 at page 1 plane 1 of block 0 and its 6 at page 0 plane 0 of block 2.
    const std::vector<uint8_t> stream = {
        0x03, 0x00, 0x09, 0x00, 0x00, 0x00, 0x04, 0x05,  // block 0: die 0 thrice (3, 9, 4), die 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block 1: clean
        0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block 2: die 1
    };
    pe::LoopResult loop(g);
    pe::ParsingPEtestResult(g, 2, 0, stream.data(), stream.size(), &loop);
    Recorder out;
    // Both logs are filled whatever the display base is; that choice affects only the view.
    pe::WriteFailSections(g, pe::Display::kBlock, 2, &loop, out);
    EXPECT_EQ(loop.eccPages, 5u);
    // Blocks are counted once per die: block 0 counts for die 0 and again for die 1, and block 2
    // for die 1, which makes 3 out of the 5 page records.
    EXPECT_EQ(loop.eccBlocks, 3u);
    const std::string heading =
        " ===== 4. Correctable with over threshold case (Target ECC = 02) =============\r\n";
    // Die 0's three records in block 0 shrink to the one with the highest value, 9. Numbering runs
    // on through the section and does not restart with each block.
    EXPECT_EQ(Section(out.block, "4."), heading +
                                            "0001)  FBlock 0x0000 : CHA - CE0 (ECC=9)\r\n"
                                            "0002)  FBlock 0x0000 : CHB - CE0 (ECC=5)\r\n"
                                            "0003)  FBlock 0x0002 : CHB - CE0 (ECC=6)\r\n");
    EXPECT_EQ(Section(out.plane, "4."),
              heading +
                  "0001)  FBlock 0x0000, Page 0x00, P0 : CHA - CE0 (ECC=3)\r\n"
                  "0002)  FBlock 0x0000, Page 0x00, P1 : CHA - CE0 (ECC=9)\r\n"
                  "0003)  FBlock 0x0000, Page 0x01, P1 : CHA - CE0 (ECC=4)\r\n"
                  "0004)  FBlock 0x0000, Page 0x01, P1 : CHB - CE0 (ECC=5)\r\n"
                  "0005)  FBlock 0x0002, Page 0x00, P0 : CHB - CE0 (ECC=6)\r\n");
    // The kinds without records: a heading and nothing after it.
    EXPECT_EQ(Section(out.block, "2."),
              " ===== 2. Program fail case ===========================================\r\n");
    // SectionDone is called for each of the four fail sections, including those with no records.
    EXPECT_EQ(out.sections, 4);
}

TEST(PeStreamTest, TheViewShowsTheChosenBaseAndEraseAlwaysByBlock) {
    const Geometry g = Small(2, 1, 1, 2, 2);
    // There are four units a block here. The two 0x41 bytes are erase fails of die 0 at pages 0
    // and 1 of block 0, so they must merge into one line. The 0x09 is die 0 at page 0 of block 1,
    // over the threshold of 3.
    const std::vector<uint8_t> stream = {0x41, 0x00, 0x41, 0x00, 0x09, 0x00, 0x00, 0x00};
    for (pe::Display display : {pe::Display::kPlane, pe::Display::kBlock}) {
        SCOPED_TRACE(static_cast<int>(display));
        pe::LoopResult loop(g);
        pe::ParsingPEtestResult(g, 3, 0, stream.data(), stream.size(), &loop);
        Recorder out;
        pe::WriteFailSections(g, display, 3, &loop, out);
        std::vector<std::string> want = {
            " ===== 1. Erase fail case =============================================",
            "0001)  FBlock 0x0000 : CHA - CE0 ",
            " ===== 2. Program fail case ===========================================",
            " ===== 3. Uncorrectable fail case =======================================",
            " ===== 4. Correctable with over threshold case (Target ECC = 03) =============",
        };
        // Only this last line depends on the display base; the erase line above it names no page
        // or plane in either one.
        want.push_back(display == pe::Display::kPlane
                           ? "0001)  FBlock 0x0001, Page 0x00, P0 : CHA - CE0 (ECC=9)"
                           : "0001)  FBlock 0x0001 : CHA - CE0 (ECC=9)");
        EXPECT_EQ(out.view, want);
        EXPECT_EQ(loop.eraseFail, 1u);  // the erase count is by block
        EXPECT_EQ(loop.eccPages, 1u);
        EXPECT_EQ(loop.eccBlocks, 1u);
    }
}

TEST(PeStreamTest, SummaryLinesGoToTheirLogs) {
    pe::LoopResult loop;
    // Each counter gets a different number, so a total printed from the wrong counter shows up in
    // the comparison.
    loop.eraseFail = 1;
    loop.programPages = 2;
    loop.programBlocks = 3;
    loop.uncPages = 4;
    loop.uncBlocks = 5;
    loop.eccPages = 6;
    loop.eccBlocks = 7;
    Recorder out;
    pe::WriteSummary(loop, out);
    const std::string heading =
        " ===== 5. Summary ==================================================\r\n";
    EXPECT_EQ(out.block, heading +
                             "  Total erase fail block counts = 1\r\n"
                             "  Total program fail block counts = 3\r\n"
                             "  Total uncorrectable fail block counts = 5\r\n"
                             "  Total correctable over threshold block counts = 7\r\n");
    // The plane log reports pages where the block log reports blocks, but the erase total is by
    // block in both.
    EXPECT_EQ(out.plane, heading +
                             "  Total erase fail block counts = 1\r\n"
                             "  Total program fail page counts (by plane) = 2\r\n"
                             "  Total uncorrectable fail page counts (by plane) = 4\r\n"
                             "  Total correctable over threshold page counts (by plane) = 6\r\n");
    // The view gets both sets of totals: eight lines fit the heading, the erase total once, and a
    // block and a page total for each of the other three kinds.
    EXPECT_EQ(out.view.size(), 8u);
}

TEST(PeStreamTest, TableGroupsShowEveryDie) {
    struct Case {
        uint32_t dies, planes;
        std::vector<size_t> sizes;
    };
    // The sizes follow from columns = dies * planes. Dividing by 8 and rounding down, but to no
    // less than 1, gives the number of groups, and dies divided by that, rounded up, gives the
    // group size. For 7 dies of 4 planes, 28 / 8 gives 3 groups and 7 / 3 rounds up to 3, so one
    // die is left for the last group.
    const Case cases[] = {
        {2, 2, {2}},        // under eight columns: one group
        {4, 2, {4}},        // eight columns
        {8, 2, {4, 4}},     //
        {7, 4, {3, 3, 1}},  // 28 columns: three groups, the last holds the seventh die
        {3, 4, {3}},        //
        {64, 4, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dies << " dies x " << c.planes);
        const auto groups = pe::TableGroups(c.dies, c.planes);
        std::vector<size_t> sizes;
        std::vector<uint32_t> all;
        for (const auto& group : groups) {
            sizes.push_back(group.size());
            all.insert(all.end(), group.begin(), group.end());
        }
        EXPECT_EQ(sizes, c.sizes);
        // The loop below indexes all by die number, so a short list has to stop the test here.
        ASSERT_EQ(all.size(), c.dies);
        // Joined together, the groups must name the dies in rising order, with none skipped or
        // repeated.
        for (uint32_t d = 0; d < c.dies; ++d) EXPECT_EQ(all[d], d);
    }
}

TEST(PeStreamTest, TablesOfEveryDieOfALargeDrive) {
    // 8 channels x 8 CEs x 8 planes: far past a fixed 32 x 4 table.
    const Geometry g = Small(8, 8, 8, 2, 1);
    pe::LoopResult loop(g);
    std::vector<uint8_t> stream(64 * 8 * 2, 0);
    // A plane holds one byte for each of the 64 dies, so die 63 of plane 7 sits at 63 + 64 * 7 =
    // 511, the last byte of page 0.
    stream[63 + 64 * 7] = 0x2A;  // die 63 (channel 7, CE 7), plane 7, page 0
    // A threshold of 63 is the largest six-bit value, so the 42 reaches the maximum without
    // becoming a fail record.
    pe::ParsingPEtestResult(g, 63, 0, stream.data(), stream.size(), &loop);
    EXPECT_EQ(loop.Max(63, 7), 42);
    Recorder out;
    // The number paired with the loop is its row label, 5 printed as 005. The two flags ask for
    // the maximum table and the average table, in that order.
    pe::WriteTables(g, {{5, &loop}}, true, false, out);
    EXPECT_NE(out.block.find("D63P7   "), std::string::npos);
    // Eight planes fill a group with a single die, so the 42 is the last of the eight cells in its
    // row.
    EXPECT_NE(out.block.find("005     00     00     00     00     00     00     00     42     "),
              std::string::npos);
}

TEST(PeStreamTest, MaxAndAverageTables) {
    const Geometry g = Small(2, 1, 1, 2, 2);  // 2 dies, 1 plane: 4 units a die
    pe::LoopResult first(g), second(g);
    // Die 0 owns the even positions and die 1 the odd ones. The 0xC2 is uncorrectable, so its 2
    // goes into die 0's sum but not its maximum.
    const std::vector<uint8_t> a = {0x03, 0x01, 0x05, 0x00, 0xC2, 0x00, 0x00, 0x00};
    // Die 1's single 7 gives a maximum of 7 and an average of 7 / 4 = 1.75.
    const std::vector<uint8_t> b = {0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    pe::ParsingPEtestResult(g, 60, 0, a.data(), a.size(), &first);
    pe::ParsingPEtestResult(g, 60, 0, b.data(), b.size(), &second);
    Recorder out;
    pe::WriteTables(g, {{0, &first}, {1, &second}}, true, true, out);
    // Die 0: max 5, sum 3 + 5 + 2 = 10 over 4 units; die 1: max 1, sum 1.
    EXPECT_EQ(out.block,
              " ===== Max error bit of block per loop =========================\r\n"
              "LOOP   D0P0   D1P0   \r\n"
              "000     05     01     \r\n"
              "001     00     07     \r\n"
              " ===== Average of max error bit of block per loop ============\r\n"
              "LOOP   D0P0   D1P0   \r\n"
              "000    2.50   0.25   \r\n"
              "001    0.00   1.75   \r\n");
    EXPECT_EQ(out.plane, out.block);
    // The view has its own column widths and no line ends, so its text is spelled out separately
    // from the logs.
    EXPECT_EQ(out.view, (std::vector<std::string>{
                            " ===== Max error bit of block per loop =========================",
                            "LOOP   D0P0   D1P0   ",
                            "  000     05        01        ",
                            "  001     00        07        ",
                            " ===== Average of max error bit of block per loop ============",
                            "LOOP     D0P0    D1P0    ",
                            "  000      2.50      0.25      ",
                            "  001      0.00      1.75      ",
                        }));
}

TEST(PeStreamTest, LostLinesNameTheRangeTheyLose) {
    const Geometry g = Small(2, 1, 2, 4, 8);  // 4 units a page, 16 a block
    // The arguments are a start position and a number of units. The range ends at the last lost
    // unit, so 16 and 4 cover 16 to 19, a single page, and a range of one is printed as one
    // number.
    EXPECT_EQ(pe::LostLine(g, 16, 4),
              " <ERROR> (FBlock, page) = (0x0001, 0x00) => Result is lost!! ");
    EXPECT_EQ(pe::LostLine(g, 16, 8),
              " <ERROR> (FBlock, page) = (0x0001, 0x00 ~ 0x01) => Result is lost!! ");
    EXPECT_EQ(pe::LostLine(g, 16, 32),
              " <ERROR> (FBlock, page) = (0x0001 ~ 0x0002, 0x00 ~ 0x03) => Result is lost!! ");
    // Units 28 to 35 run from page 3 of block 1 to page 0 of block 2. The page pair gives the
    // pages of the first and last unit, not the lowest and highest, so it can run backwards.
    EXPECT_EQ(pe::LostLine(g, 28, 8),
              " <ERROR> (FBlock, page) = (0x0001 ~ 0x0002, 0x03 ~ 0x00) => Result is lost!! ");
}

TEST(PeStreamTest, DriveNamesAreSafeInFileNames) {
    struct Case {
        std::string raw, safe;
    };
    // The name ends at the first NUL and loses its trailing spaces. Separators, wildcards, control
    // characters and bytes past ASCII each become an underscore, while dots stay unless the whole
    // name is "..". The explicit length of 5 keeps the embedded NUL in the test string. An empty
    // result is possible, so callers must be ready for one.
    const Case cases[] = {
        {"PE0000000001        ", "PE0000000001"},
        {std::string("AB\0CD", 5), "AB"},
        {"..\\..\\x/y:z*?", ".._.._x_y_z__"},
        {"..", ""},
        {"   ", ""},
        {"A\tB\x80", "A_B_"},
    };
    for (const Case& c : cases) EXPECT_EQ(pe::SafeName(c.raw), c.safe) << c.raw;
}

}  // namespace
