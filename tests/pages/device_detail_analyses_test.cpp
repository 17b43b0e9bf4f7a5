// The tables of the device detail report, printed from small fixtures of
// what a drive gives: the maps that turn the controller's logical
// channels and CEs into physical ones, and each table's exact text.
#include "pages/device_detail_analyses.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace devdetail;

// Splits on CRLF. A final CRLF adds no empty entry, while a blank line in the middle gives "", so
// the line counts asserted below include inner blank lines but not the end of the text. A last
// line without CRLF is still returned: end becomes text.size() and the loop stops.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Flash-ID reply with every position of a maker and ID (8 bytes each).
std::vector<uint8_t> Reply(uint8_t maker, int positions = 32) {
    std::vector<uint8_t> reply(1024, 0);
    for (int p = 0; p < positions; ++p) {
        // IDs start at byte 48 and stand 8 bytes apart. Only six bytes are written, so the last
        // two of each slot stay zero. Position p is CE * 4 + channel, for example 5 is CH1/CE1.
        // Positions from the given count upward stay all zero, which the die map tests use as "no
        // die here".
        const uint8_t id[6] = {maker, 0xA4, 0x64, 0x32, 0xAA, 0x04};
        std::copy(id, id + 6, reply.begin() + 48 + 8 * p);
    }
    return reply;
}

TEST(DetailMapsTest, EntriesAreTheEnabledBitsInOrder) {
    // Bits 1 and 3 are set, so logical channel 0 becomes physical 1 and logical 1 becomes physical
    // 3. Entries left over are 0xFF, the mark for "no physical counterpart" that the table
    // functions have to skip.
    EXPECT_EQ(ChannelMapFromMask(0b1010), (ChannelMap{1, 3, 0xFF, 0xFF}));
    EXPECT_EQ(ChannelMapFromMask(0x0F), (ChannelMap{0, 1, 2, 3}));
    EXPECT_EQ(ChannelMapFromMask(0xF0), (ChannelMap{0xFF, 0xFF, 0xFF, 0xFF}))
        << "bits above channel 3 name no channel";
    EXPECT_EQ(CeMapFromMask(0b10000101), (CeMap{0, 2, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    const ChannelMap map = ChannelMapFromMask(0x0F);
    // The index may come straight from the drive, so MapEntry must check it against the map's size
    // and answer 0xFF instead of reading past the end. Index 4 is the first one outside a
    // four-channel map.
    EXPECT_EQ(MapEntry(map, 3), 3);
    EXPECT_EQ(MapEntry(map, 4), 0xFF) << "an index from the drive beyond the map";
    EXPECT_EQ(MapEntry(map, 0xFFFFFFFF), 0xFF);
}

TEST(DetailMapsTest, GeometryFromTheFlashIdReply) {
    std::vector<uint8_t> reply(1024, 0);
    // The highest set bit of the low nibble decides: 0x05 has bits 0 and 2 and gives 32 sectors,
    // 0x0F reaches bit 3 and gives 64. The high nibble does not count, so 0xF0 gives 0, the same
    // as no flag at all.
    const std::pair<uint8_t, int> pages[] = {{0x00, 0},  {0x01, 8},  {0x02, 16},
                                             {0x05, 32}, {0x0F, 64}, {0xF0, 0}};
    for (auto [flags, sectors] : pages) {
        reply[43] = flags;
        EXPECT_EQ(SectorsPerPage(reply.data()), sectors) << int(flags);
    }
    // The plane count sits above the low five bits: 0 there means 1 plane, and 3 means 4 planes.
    reply[45] = 0x1F;  // low bits are not the plane count
    EXPECT_EQ(PlaneCount(reply.data()), 1);
    reply[45] = 3 << 5;
    EXPECT_EQ(PlaneCount(reply.data()), 4);
}

TEST(PretestCodeTextTest, KnownUnknownAndTheTwoThatLeaveTheLineOpen) {
    // The texts for 0x0F and 0x10 end without CRLF because the window appends the failing die to
    // the same line, as in "fail.  CH:1, CE:0". Codes with no text of their own, here 0x24 and
    // 0xFF, still print their number before the common text.
    const std::pair<uint8_t, const char*> cases[] = {
        {0x01, "(0x01) : DRAM Training Fail! \r\n\r\n"},
        {0x0F, "(0x0F) : TrainADJ WCmdQHalt fail."},
        {0x10, "(0x10) : TrainADJ RCmdQHalt fail."},
        {0x1A, "(0x1A) : Data bus Error at Ch3. \r\n\r\n"},
        {0x24, "(0x24) : Unknow Fail. \r\n\r\n"},
        {0x44, "(0x44) : Test Write Performance not achieved! \r\n\r\n"},
        {0xFF, "(0xFF) : Unknow Fail. \r\n\r\n"},
    };
    for (auto [code, text] : cases) {
        std::string report;
        ShowPretestErrorCode(report, code);
        EXPECT_EQ(report, text);
    }
}

// Logical channels 0-1 are physical 1 and 3, logical CEs 0-1 physical 0 and 2.
TEST(AdjTrainTableTest, ValuesLandOnThePhysicalDieAndOnlyFailuresAreListed) {
    // 0xF0 is the value that does not count as a failure, so filling the record with it leaves
    // just the bytes set below to be listed. The index is logical channel * 8 + logical CE.
    std::vector<uint8_t> data(512, 0xF0);
    data[0 * 8 + 0] = 0x33;  // logical CH0/CE0 -> CH1/CE0
    data[1 * 8 + 1] = 0x44;  // logical CH1/CE1 -> CH3/CE2
    data[2 * 8 + 0] = 0x55;  // logical CH2: no such channel enabled
    std::string report;
    ShowAdjTrainTable(report, data.data(), ChannelMapFromMask(0b1010), CeMapFromMask(0b0101));
    const std::vector<std::string> lines = Lines(report);
    // Title, a second line, column header, eight CE rows (3 to 10), a blank line, then the failure
    // title, one more line and the two failures: 16 in all. A CE row is therefore at index 3 + CE.
    ASSERT_EQ(lines.size(), 16u) << report;
    EXPECT_EQ(lines[0], "--- AdjTrain value for each channel and ce ---");
    EXPECT_EQ(lines[2], " CH     0      1      2       3 ");
    EXPECT_EQ(lines[3], "CE0  0xF0  0x33  0xF0  0xF0  ");
    EXPECT_EQ(lines[5], "CE2  0xF0  0xF0  0xF0  0x44  ");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "--- AdjTrainFail channel and ce --- ");
    EXPECT_EQ(lines[14], "( Ch1, Ce0 )  =  0x33");
    EXPECT_EQ(lines[15], "( Ch3, Ce2 )  =  0x44");
    // Logical channel 2 maps to 0xFF under mask 0b1010, so its value must reach neither the grid
    // nor the failure list.
    EXPECT_EQ(report.find("0x55"), std::string::npos);
}

TEST(WriteSpeedTableTest, EverySecondByteByLogicalChannelAndCe) {
    std::vector<uint8_t> data(512, 0);
    // Each die takes two bytes and the speed is the first. CH3/CE7 is entry 3 * 8 + 7 = 31, so its
    // speed is byte 62 and byte 63 must be ignored. This table takes no maps: rows and columns are
    // the logical indices.
    data[2 * (0 * 8 + 0)] = 210;
    data[2 * (3 * 8 + 7)] = 95;
    data[2 * (3 * 8 + 7) + 1] = 0xEE;  // odd bytes are not speeds
    std::string report;
    // The required speed is passed as text and appears unchanged in the heading. The measured
    // speeds print as three decimal digits, so 95 becomes 095.
    ShowTestWriteSpeed(report, data.data(), "150");
    const std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), 18u) << report;
    EXPECT_EQ(lines[4], "--- Test Speed requirment: 150MB/S ---");
    EXPECT_EQ(lines[8], " CH     0      1      2       3 ");
    EXPECT_EQ(lines[9], "CE0  210  000  000  000  ");
    EXPECT_EQ(lines[16], "CE7  000  000  000  095  ");
    EXPECT_EQ(lines[17], "");
}

TEST(FailRetryTableTest, SixtyFourRowsOfSixteenWithAColonInTheMiddle) {
    std::vector<uint8_t> data(1024);
    // The cast wraps every 256 bytes, so a row's first value equals the low byte of its offset.
    // The last row, 63, starts at 63 * 16 = 0x3F0 and so begins with F0.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    std::string report;
    ShowFailRetryTable(report, data.data());
    const std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), 4u + 64u) << report;
    EXPECT_EQ(lines[2], "OFT   00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F");
    EXPECT_EQ(lines[3], std::string(71, '='));
    EXPECT_EQ(lines[4],
              "0000  00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F  ");
    EXPECT_EQ(lines[5],
              "0010  10  11  12  13  14  15  16  17  :  18  19  1A  1B  1C  1D  1E  1F  ");
    EXPECT_EQ(lines[67],
              "03F0  F0  F1  F2  F3  F4  F5  F6  F7  :  F8  F9  FA  FB  FC  FD  FE  FF  ");
    // Data rows keep two trailing spaces, which the header row lacks, and no blank line follows
    // the last row.
    EXPECT_EQ(report.substr(report.size() - 4), "  \r\n");
}

// The bitmap: word w is logical CE w mod 8, nibble n logical channel n, bit
// p plane p.
TEST(PlaneBadTableTest, CountsBadPlanesOfThePlaneCountOnThePhysicalGrid) {
    // A block takes 32 bytes: eight 4-byte words, one for each logical CE. In 0x21 the low nibble
    // 1 is CH0 plane 0 and the high nibble 2 is CH1 plane 1. Byte 32 + 1 belongs to the second
    // block, and its low nibble is the word's nibble 2, hence CH2.
    std::vector<uint8_t> data(kPretestDataBytes, 0);
    data[0] = 0x21;       // block 0, CE0: CH0 plane 0, CH1 plane 1
    data[32 + 1] = 0x0F;  // block 1, CE0: CH2 planes 0-3
    data[4 * 3] = 0x10;   // block 0, CE3: CH1 plane 0
    const ChannelMap channels = ChannelMapFromMask(0x0F);
    const CeMap ces = CeMapFromMask(0xFF);
    struct Case {
        int planes;
        const char* ce0;
        const char* ce3;
    };
    // Bits at or above the plane count are ignored. With one plane, CH1's plane 1 bit on CE0
    // vanishes and CH2's 0x0F counts as 1; with two planes they give 1 and 2; with four, CH2 gives
    // 4.
    const Case cases[] = {
        {1, "CE0   0001   0000   0001   0000   ", "CE3   0000   0001   0000   0000   "},
        {2, "CE0   0001   0001   0002   0000   ", "CE3   0000   0001   0000   0000   "},
        {4, "CE0   0001   0001   0004   0000   ", "CE3   0000   0001   0000   0000   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planes);
        std::string report;
        ShowPlaneBadTable(report, data, c.planes, channels, ces);
        const std::vector<std::string> lines = Lines(report);
        ASSERT_EQ(lines.size(), 11u) << report;
        EXPECT_EQ(lines[0], "--- Total Plane Bad Block numbers for each channel and ce ---");
        EXPECT_EQ(lines[2], " CH      0        1       2        3 ");
        EXPECT_EQ(lines[3], c.ce0);
        EXPECT_EQ(lines[6], c.ce3);
    }
}

TEST(PlaneBadTableTest, APlaneCountWithoutMasksIsSaidNotPrintedAsZeros) {
    // Every bit is set, so a table that was printed anyway would show large counts. The exact
    // match on the report shows that the message replaces the table entirely.
    std::vector<uint8_t> data(kPretestDataBytes, 0xFF);
    for (int planes : {3, 5, 8}) {
        std::string report;
        ShowPlaneBadTable(report, data, planes, ChannelMapFromMask(0x0F), CeMapFromMask(0xFF));
        EXPECT_EQ(report, "Plane count " + std::to_string(planes) +
                              " is not supported. \r\nCan't count plane bad blocks.\r\n\r\n");
    }
}

TEST(PlaneBadTableTest, DiesOfUnmappedLogicalIndicesStayOffTheGrid) {
    std::vector<uint8_t> data(kPretestDataBytes, 0);
    data[0] = 0x11;  // CE0: CH0 and CH1 plane 0
    std::string report;
    // Logical channel 0 is physical 2; logical channel 1 has no channel.
    ShowPlaneBadTable(report, data, 1, ChannelMapFromMask(0b0100), CeMapFromMask(0b0010));
    const std::vector<std::string> lines = Lines(report);
    ASSERT_GE(lines.size(), 5u);
    // CE mask 0b0010 makes logical CE 0 physical CE1, so the count moves from the CE0 row to the
    // next one. Logical channel 1 maps to 0xFF and its bad plane is dropped, not written outside
    // the grid.
    EXPECT_EQ(lines[3], "CE0   0000   0000   0000   0000   ");
    EXPECT_EQ(lines[4], "CE1   0000   0000   0001   0000   ");
}

TEST(FrontBlockTableTest, PrintedOnlyWhenSetAndSomeDieReachesTheLimit) {
    std::vector<uint8_t> data(kPretestDataBytes, 0);
    // Byte 32 * block + 4 * 2 is the word of CE2. Blocks 0 to 2 give this die a count of 3,
    // because the front block address is included in the range.
    for (int block = 0; block < 3; ++block) data[32 * block + 4 * 2] = 0x01;  // CE2 CH0 plane 0
    data[32 * 9 + 4 * 2] = 0x01;  // past FrontBlockAddress 2: not counted
    struct Case {
        int32_t allow;
        int32_t front;
        bool printed;
    };
    // A count equal to the limit is enough: 3 bad blocks print at limit 3 but not at 4. A zero
    // limit, or a front address that is zero or negative, switches the table off and leaves the
    // report empty.
    const Case cases[] = {
        {3, 2, true}, {4, 2, false}, {0, 2, false}, {3, 0, false}, {3, -5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.allow << "/" << c.front);
        std::string report;
        ShowBadBlocks(report, data, c.allow, c.front);
        if (!c.printed) {
            EXPECT_EQ(report, "");
            continue;
        }
        const std::vector<std::string> lines = Lines(report);
        ASSERT_EQ(lines.size(), 12u) << report;
        EXPECT_EQ(lines[1], "--- Total Plane Bad Block numbers for each channel and ce ---");
        EXPECT_EQ(lines[2], "Allow SLC Number = 3,  Front Block Address = 2");
        EXPECT_EQ(lines[3], " CH      0        1       2        3");
        EXPECT_EQ(lines[6], "CE2   0003   0000   0000   0000");
    }
}

TEST(DieMapTest, WithoutB16EveryDieOfAnotherGradeIsListed) {
    std::vector<uint8_t> reply = Reply(0x2C);
    // The grade bytes are a second table in the same reply, one byte per position from 704.
    // Position 30 is CE7/CH2, since 7 * 4 + 2 = 30.
    for (int p = 0; p < 32; ++p) reply[704 + p] = 1;
    reply[704 + 5] = 0;   // CH1 CE1
    reply[704 + 30] = 0;  // CH2 CE7
    std::string report;
    ShowDifferentGradeDies(report, reply.data());
    EXPECT_EQ(report, "Different Grade Die :\r\nCH1 CE1\r\nCH2 CE7\r\n");
}

TEST(DieMapTest, IntelGradesPrintAsTheirIdByteAndEmptyPositionsAsF0) {
    std::vector<uint8_t> reply = Reply(0x89, 8);  // CE0 and CE1 populated
    std::vector<uint8_t> dies(512, 0);
    // Die information starts at byte 16, 8 bytes per position, and for this maker the first byte
    // alone is shown. Position 8 is CE2/CH0, which has no ID in the reply; its 7 must give way to
    // F0, since the reply decides whether a die exists.
    dies[16 + 8 * 0] = 2;     // prints 48
    dies[16 + 8 * 1] = 0;     // no grade: hexadecimal
    dies[16 + 8 * 2] = 0xFF;  // no grade: hexadecimal
    dies[16 + 8 * 3] = 0x30;
    dies[16 + 8 * 8] = 7;  // CE2 has no die: its info is not shown
    EXPECT_EQ(DieMapReferenceMaker(reply.data()), 0x89);
    std::string report;
    ShowB16DieMap(report, reply.data(), dies.data());
    const std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), 23u) << report;
    EXPECT_EQ(lines[0], "CH/CE Die Map :");
    EXPECT_EQ(lines[2], "CE0   O      O      O      O");
    EXPECT_EQ(lines[4], "CE2   X      X      X      X");
    EXPECT_EQ(lines[11], "Different Grade Die :");
    EXPECT_EQ(lines[12], "      CH0    CH1   CH2   CH3");
    EXPECT_EQ(lines[13], "CE0   48    00    FF    94    ");
    EXPECT_EQ(lines[15], "CE2   F0    F0    F0    F0    ");
    // The legend's mark is the proper character, not a code-page byte pair.
    EXPECT_EQ(lines[22],
              "\u201C"
              "F0 means CHx/CEx no flash");
}

TEST(DieMapTest, MicronDiesPrintTheirFirstFiveInfoBytes) {
    std::vector<uint8_t> reply = Reply(0xB5, 4);  // CE0 only
    std::vector<uint8_t> dies(512, 0);
    const uint8_t info[8] = {0x2C, 0xC3, 0x08, 0x32, 0xEA, 0x30, 0, 0};
    // Position 1 is CE0/CH1. Of the eight bytes the first five are printed, so 0x30 does not
    // appear. The other CE0 dies exist but have zero information and print as zeros, which stays
    // distinct from the FFFFFFFFF0 of a position without a die.
    std::copy(info, info + 8, dies.begin() + 16 + 8 * 1);
    std::string report;
    ShowB16DieMap(report, reply.data(), dies.data());
    const std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), 23u) << report;
    EXPECT_EQ(lines[12], "        CH0              CH1               CH2               CH3");
    EXPECT_EQ(lines[13], "CE0   0000000000    2CC30832EA    0000000000    0000000000    ");
    EXPECT_EQ(lines[14], "CE1   FFFFFFFFF0    FFFFFFFFF0    FFFFFFFFF0    FFFFFFFFF0    ");
    EXPECT_EQ(lines[22],
              "\u201C"
              "FFFFFFFFF0 means CHx/CEx no flash");
}

TEST(DieMapTest, NoB16MakerMeansNoReferenceAndEveryCellF0) {
    // All 32 positions carry an ID and all the die information is filled in, yet with no reference
    // maker the map must show X and F0 throughout.
    std::vector<uint8_t> reply = Reply(0x98);
    std::vector<uint8_t> dies(512, 0x11);
    EXPECT_EQ(DieMapReferenceMaker(reply.data()), 0);
    std::string report;
    ShowB16DieMap(report, reply.data(), dies.data());
    const std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[2], "CE0   X      X      X      X");
    EXPECT_EQ(lines[13], "CE0   F0    F0    F0    F0    ");
}

TEST(BadTotalsTest, SelectedFlashMapsPickTheDiesOfThatFlash) {
    std::vector<uint8_t> reply = Reply(0x2C, 0);
    const uint8_t selected[6] = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    // Positions 1 and 3 are CE0 on CH1 and CH3, and 9 and 11 are CE2 on the same channels. Each
    // channel and CE enters its map once and in rising order, however many dies share it.
    for (int p : {1, 3, 9, 11}) std::copy(selected, selected + 6, reply.begin() + 48 + 8 * p);
    reply[48 + 8 * 20] = 0x98;  // another flash at CE5/CH0
    ChannelMap channels;
    CeMap ces;
    SelectedFlashMaps(reply.data(), selected, channels, ces);
    EXPECT_EQ(channels, (ChannelMap{1, 3, 0xFF, 0xFF}));
    EXPECT_EQ(ces, (CeMap{0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(BadTotalsTest, CountsPerPlaneAndTheirSumOnThePhysicalGrid) {
    std::vector<uint8_t> record(64 * 1024, 0);
    // Same layout as the pretest bitmap, 32 bytes per block, so 64 KB covers 2048 blocks. The
    // totals are indexed by logical channel, CE and plane.
    record[0] = 0x31;                       // CE0: CH0 plane 0, CH1 planes 0-1
    record[1] = 0x80;                       // CE0: CH3 plane 3 (a 2-plane flash does not count it)
    record[32] = 0x02;                      // next block, CE0: CH0 plane 1
    record[record.size() - 32 + 4] = 0x01;  // last block, CE1: CH0 plane 0
    const BadTotals totals = CountBadRecord(record, 2);
    EXPECT_EQ(totals.perPlane[0][0][0], 1);
    EXPECT_EQ(totals.perPlane[1][0][0], 1);
    EXPECT_EQ(totals.perPlane[0][0][1], 1);
    EXPECT_EQ(totals.perPlane[1][0][1], 1);
    EXPECT_EQ(totals.perPlane[3][0][3], 0);
    EXPECT_EQ(totals.perPlane[0][1][0], 1) << "the record is counted to its end";

    std::string report;
    ShowBadTotals(report, totals, ChannelMapFromMask(0b0111), CeMapFromMask(0b0011));
    const std::vector<std::string> lines = Lines(report);
    // Two opening lines, then five tables of ten lines: all planes together and planes 0 to 3. A
    // table's header is at 2 + 10 * n, so plane 3 starts at 42, and it is printed even though this
    // flash was counted with two planes.
    ASSERT_EQ(lines.size(), 2u + 5 * 10) << report;
    EXPECT_EQ(lines[0], "<< Total bad block numbers for each channel and CE >>");
    EXPECT_EQ(lines[2], "         CH0  CH1   CH2   CH3   (All-Plane)");
    // CH0's 002 is plane 0 of the first block plus plane 1 of the next; CH1's is both planes of
    // one block. CH3 is not in the channel mask and shows ---, which keeps a missing die apart
    // from one with no bad blocks (000).
    EXPECT_EQ(lines[3], "CE0    002   002   000   ---    ");
    EXPECT_EQ(lines[4], "CE1    001   000   000   ---    ");
    EXPECT_EQ(lines[5], "CE2    ---    ---    ---    ---    ");
    EXPECT_EQ(lines[12], "         CH0  CH1   CH2   CH3   (Plane-0)");
    EXPECT_EQ(lines[13], "CE0    001   001   000   ---    ");
    EXPECT_EQ(lines[23], "CE0    001   001   000   ---    ");  // plane 1
    EXPECT_EQ(lines[42], "         CH0  CH1   CH2   CH3   (Plane-3)");
}

}  // namespace
