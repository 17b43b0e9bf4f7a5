// The diagnosis pages' decoders without a drive: the bitmap geometry and
// its read plan, the image counts, the mark-bad records, the translation
// table's uncorrectable pages and the erase-count report's text.
#include "pages/flash_diagnosis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace flashdiag;

// Builds a zeroed reply with just the two bytes that set the bitmap geometry. The low four bits of
// byte 43 choose the page size, and byte 45 holds the plane count less one from bit 5 up.
std::vector<uint8_t> ReplyWith(uint8_t byte43, uint8_t byte45) {
    std::vector<uint8_t> reply(kFlashIdBytes, 0);
    reply[43] = byte43;
    reply[45] = byte45;
    return reply;
}

// The read size is twice the page sectors times the planes: 16 sectors on 4 planes give 2 * 16 * 4
// = 128. Up to 64 sectors go in one transfer and larger reads are cut into parts of 64. Each
// transfer asks for one sector more than it keeps, hence 9, 17, 33 and 65.
TEST(FlashDiagnosisGeometryTest, PageSizePlanesAndReadPlanFollowTheReply) {
    struct Case {
        uint8_t byte43;
        uint8_t planesLess1;
        uint32_t pageSectors;
        uint32_t planes;
        uint32_t readSectors;
        // Holds one mode value per part, in reading order. The read size alone does not settle
        // them: for 128 sectors the second part needs 0x80 with four 16-sector planes but 0x40
        // with two 32-sector planes.
        std::vector<uint8_t> partBits;  // empty: nothing to read
        uint32_t transfer;
    };
    // Bits 0 to 3 of byte 43 stand for 4, 8, 16 and 32 sectors, and the lowest set bit decides:
    // 0x06 has bits 1 and 2 set and gives 8, not 16.
    const Case cases[] = {
        {0x01, 0, 4, 1, 8, {0x00}, 9},
        {0x22, 1, 8, 2, 32, {0x00}, 33},  // block-size bits above bit 3 do not count
        {0x06, 0, 8, 1, 16, {0x00}, 17},  // the first set bit wins
        {0x04, 1, 16, 2, 64, {0x00}, 65},
        {0x04, 3, 16, 4, 128, {0x00, 0x80}, 65},
        {0x08, 1, 32, 2, 128, {0x00, 0x40}, 65},
        {0x08, 3, 32, 4, 256, {0x00, 0x40, 0x80, 0xC0}, 65},
        {0x00, 1, 0, 2, 0, {}, 0},  // no page size: no bitmap to read
        {0x02, 2, 8, 0, 0, {}, 0},  // three planes: no mask counts them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << int(c.byte43) << " planes-1 " << int(c.planesLess1));
        // The two low bits are set as noise, to show that the plane count is taken from bit 5 up.
        // For four planes the byte is 3 << 5 | 3 = 0x63.
        const auto reply = ReplyWith(c.byte43, static_cast<uint8_t>(c.planesLess1 << 5 | 0x03));
        const BitmapGeometry g = BitmapGeometryOf(reply.data());
        EXPECT_EQ(g.pageSectors, c.pageSectors);
        EXPECT_EQ(g.planes, c.planes);
        EXPECT_EQ(g.readSectors, c.readSectors);
        const auto plan = ReadPlan(g);
        // This has to stop the test on a mismatch, because the loop below indexes partBits by the
        // plan's length.
        ASSERT_EQ(plan.size(), c.partBits.size());
        uint32_t kept = 0;
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].modeBits, c.partBits[i]) << i;
            EXPECT_EQ(plan[i].transferSectors, c.transfer);
            // The last sector of each transfer is dropped: 65 sectors read keep 64 * 512 = 32768
            // bytes.
            EXPECT_EQ(plan[i].keepBytes, (plan[i].transferSectors - 1) * 512);
            kept += plan[i].keepBytes;
        }
        // The parts together keep exactly one bitmap page.
        EXPECT_EQ(kept, c.readSectors * 512);
    }
}

// The low half of an image byte counts for one column and the high half for the next. The plane
// count limits which bits of each half are looked at: the lowest one, the lowest two or all four.
TEST(FlashDiagnosisCountTest, EachPlaneCountSplitsBytesIntoTwoColumnsByMask) {
    struct Case {
        uint32_t planesLess1;
        uint8_t byte;
        uint32_t low;
        uint32_t high;
    };
    // With two planes the masks are 0x03 and 0x30. 0x4C has bits 2, 3 and 6 set, so both counts
    // are 0. With four planes 0x31 gives bit 0 to the low column and bits 4 and 5 to the high one.
    const Case cases[] = {
        {0, 0xFF, 1, 1},  // one plane: bits 0 and 4 only
        {1, 0xFF, 2, 2},  // two planes: bits 0-1 and 4-5
        {3, 0xFF, 4, 4},  // four planes: every bit
        {1, 0x4C, 0, 0},  // bits outside both masks count nowhere
        {3, 0x31, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.planesLess1 << " " << int(c.byte));
        const auto reply = ReplyWith(0x02, static_cast<uint8_t>(c.planesLess1 << 5));
        const BitmapGeometry g = BitmapGeometryOf(reply.data());
        std::vector<uint8_t> image(kImageBytes, 0);
        // Group 13 is CE 5; its byte 2 counts for columns C (low) and D (high).
        image[13 * 4 + 2] = c.byte;
        // Group 8 wraps back to CE 0, byte 3: columns G and H.
        image[8 * 4 + 3] = c.byte;
        // Groups are four bytes long and go round the eight CEs, so group 13 lands on row 13 % 8 =
        // 5. Byte b of a group fills columns 2b and 2b + 1, which puts byte 2 in columns 4 and 5.
        const Grid grid = CountImage(image.data(), image.size(), g);
        EXPECT_EQ(grid[5][4], c.low);
        EXPECT_EQ(grid[5][5], c.high);
        EXPECT_EQ(grid[0][6], c.low);
        EXPECT_EQ(grid[0][7], c.high);
        // The same byte was planted twice, so the whole grid must hold its two counts twice.
        // Anything more means a bit was also counted in some other cell.
        EXPECT_EQ(Sum(grid), 2 * (c.low + c.high));
    }
    EXPECT_EQ(CountBits(0), 0);
    EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
    EXPECT_EQ(CountBits(0x80000001u), 2);
}

// Byte 128 is the first bitmap page and byte 129 the page after the last, so 4 and 12 give 8
// pages. With an end of 3 the plain difference would be -1, which an unsigned count would turn
// into a huge number; the result has to be 0.
TEST(FlashDiagnosisCountTest, BitmapPagesAreEmptyWhenTheEndIsNotPastTheFirst) {
    uint8_t info[kInfoBlockBytes] = {};
    info[128] = 4;
    info[129] = 12;
    EXPECT_EQ(BitmapPagesOf(info).first, 4u);
    EXPECT_EQ(BitmapPagesOf(info).count, 8u);
    info[129] = 3;
    EXPECT_EQ(BitmapPagesOf(info).count, 0u);
}

// A record as the firmware lays it out.
void PutRecord(uint8_t* at, uint16_t block, uint16_t page, uint8_t reason, uint8_t ecc, uint8_t ce,
               uint8_t channel, uint8_t plane, uint32_t erases, uint32_t hours) {
    // Block and page are stored low byte first: 0x1234 becomes 0x34, 0x12. Bytes 0 and 1 are left
    // untouched, since in the first record they hold the count of the whole table.
    at[2] = static_cast<uint8_t>(block);
    at[3] = static_cast<uint8_t>(block >> 8);
    at[4] = static_cast<uint8_t>(page);
    at[5] = static_cast<uint8_t>(page >> 8);
    at[6] = reason;
    at[7] = ecc;
    at[8] = ce;
    at[9] = channel;
    at[14] = plane;
    // Both counters are four bytes, low byte first: 70000 is 0x00011170 and is stored as 70 11 01
    // 00.
    for (int i = 0; i < 4; ++i) {
        at[16 + i] = static_cast<uint8_t>(erases >> (8 * i));
        at[20 + i] = static_cast<uint8_t>(hours >> (8 * i));
    }
}

TEST(FlashDiagnosisMarkBadTest, RecordsBecomeRowsWithTheirReasonAndUnknownPlane) {
    std::vector<uint8_t> data(4 * 32, 0);
    PutRecord(&data[0], 0x1234, 0x00FF, 0x00, 9, 1, 2, 0, 70000, 12);
    // Reason 0xF3 checks that the high four bits are ignored, leaving 3. Plane 255 stands for an
    // unknown plane and is shown as an asterisk, and the largest hour count must print unsigned.
    PutRecord(&data[32], 700, 3, 0xF3, 42, 7, 3, 255, 5, 0xFFFFFFFF);
    PutRecord(&data[64], 1, 2, 0x05, 1, 0, 0, 1, 0, 0);
    PutRecord(&data[96], 1, 2, 0x04, 1, 0, 0, 1, 0, 0);
    data[0] = 4;  // the count shares entry 0's first two bytes
    const auto entries = DecodeMarkBad(data.data(), data.size());
    ASSERT_EQ(entries.size(), 4u);
    using Row = std::vector<std::string>;
    // The ECC value 9 of this record is hidden behind asterisks because its reason is not early
    // retire. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(MarkBadRow(entries[0]), (Row{"4660 (1234h)", "255 (FFh)", "ECC Fail", "************",
                                           "1", "2", "0", "70000", "12"}));
    // The reason comes from the low four bits; ECC bits show for early retire.
    EXPECT_EQ(MarkBadRow(entries[1]), (Row{"700 (2BCh)", "3 (3h)", "Early Retire", "42", "7", "3",
                                           "*", "5", "4294967295"}));
    EXPECT_EQ(ReasonText(entries[2].reasonByte), "Wrong Meta");
    EXPECT_EQ(ReasonText(entries[3].reasonByte), "");
    EXPECT_EQ(ReasonText(0x01), "Program Fail");
    EXPECT_EQ(ReasonText(0x02), "Erase Fail");
}

// The count is read from the data and cannot be relied on for the length: 0xFFFF claims 65535
// records, while 96 bytes hold 96 / 32 = 3.
TEST(FlashDiagnosisMarkBadTest, ACountBeyondTheBufferIsCutToTheRecordsItHolds) {
    std::vector<uint8_t> data(3 * 32, 0);
    data[0] = 0xFF;
    data[1] = 0xFF;
    EXPECT_EQ(DecodeMarkBad(data.data(), data.size()).size(), 3u);
    // One byte is too short for the two-byte count itself, so no record may come out.
    EXPECT_TRUE(DecodeMarkBad(data.data(), 1).empty());
    data[0] = 0;
    data[1] = 0;
    EXPECT_TRUE(DecodeMarkBad(data.data(), data.size()).empty());
}

// Grid rows are CEs and columns are channels, both 0 to 7. A record beyond either limit is left
// out of the sum instead of being written past the grid.
TEST(FlashDiagnosisMarkBadTest, CountsByPositionAndCauseLeaveOutPositionsBeyondTheGrid) {
    std::vector<uint8_t> data(6 * 32, 0);
    PutRecord(&data[0], 0, 0, 0x00, 0, 1, 2, 0, 0, 0);
    PutRecord(&data[32], 0, 0, 0x01, 0, 1, 2, 0, 0, 0);
    PutRecord(&data[64], 0, 0, 0xF3, 0, 1, 2, 0, 0, 0);
    PutRecord(&data[96], 0, 0, 0x02, 0, 7, 7, 0, 0, 0);
    PutRecord(&data[128], 0, 0, 0x02, 0, 8, 0, 0, 0, 0);    // CE 8: no such row
    PutRecord(&data[160], 0, 0, 0x02, 0, 0, 200, 0, 0, 0);  // channel 200: no such column
    data[0] = 6;
    const auto entries = DecodeMarkBad(data.data(), data.size());
    const Grid grid = CountMarkBad(entries);
    EXPECT_EQ(grid[1][2], 3u);
    EXPECT_EQ(grid[7][7], 1u);
    EXPECT_EQ(Sum(grid), 4u);
    const CauseGrid causes = CountCauses(entries);
    // The four slots follow the low four bits of the reason, so 0x00, 0x01 and 0xF3 raise slots 0,
    // 1 and 3.
    EXPECT_EQ(causes[1][2], (std::array<uint32_t, 4>{1, 1, 0, 1}));
    EXPECT_EQ(causes[7][7], (std::array<uint32_t, 4>{0, 0, 1, 0}));
}

// Entries are four bytes with the high byte first in each half, so bit 15 is the top bit of byte
// 0. Filling the table with 0xFF makes the entries not put below count as unused.
TEST(FlashDiagnosisUncTest, OnlyUsedEntriesWithBit15AreUncPagesAtTheirPageAddress) {
    std::vector<uint8_t> table(kTransBytes, 0xFF);
    auto put = [&](uint32_t i, uint8_t b0, uint8_t b1, uint8_t p0, uint8_t p1) {
        table[4 * i] = b0;
        table[4 * i + 1] = b1;
        table[4 * i + 2] = p0;
        table[4 * i + 3] = p1;
    };
    put(0, 0x80, 0x12, 0x00, 0x05);  // UNC
    put(1, 0x00, 0x12, 0x00, 0x06);  // mapped, readable
    // Bit 15 is set here too, so this entry shows that the unused mark wins over it.
    put(2, 0x80, 0xFF, 0x00, 0x07);  // byte 1 0xFF: unused
    put(4095, 0xC1, 0x00, 0x01, 0x00);
    const uint64_t lba = 0x1'0000'0000ull;  // past 2^32: the address keeps its low 32 bits
    const auto pages = DecodeTrans(table.data(), lba, 64);
    ASSERT_EQ(pages.size(), 2u);
    // The division has to come before the cut to 32 bits: 2^32 / 64 = 0x4000000, whereas cutting
    // the LBA first would leave 0. Entry 4095 then adds 0xFFF.
    EXPECT_EQ(pages[0].pageAddress, lba / 64);
    EXPECT_EQ(UncRow(pages[0]), (std::vector<std::string>{"0x4000000", "0x8012", "0x5"}));
    EXPECT_EQ(UncRow(pages[1]), (std::vector<std::string>{"0x4000FFF", "0xC100", "0x100"}));
    // A page size of zero gives an empty list, as there is nothing to divide the LBA by.
    EXPECT_TRUE(DecodeTrans(table.data(), 0, 0).empty());
}

TEST(FlashDiagnosisFileNameTest, SuffixIsAddedUnlessTheNameEndsInItInAnyCase) {
    EXPECT_EQ(WithBadSuffix("x"), "x.Bad");
    EXPECT_EQ(WithBadSuffix("log.BAD"), "log.BAD");
    EXPECT_EQ(WithBadSuffix("log.bad"), "log.bad");
    EXPECT_EQ(WithBadSuffix("log.bad.txt"), "log.bad.txt.Bad");
    // This name is shorter than the suffix and has no dot, so it still gets one.
    EXPECT_EQ(WithBadSuffix("bad"), "bad.Bad");
    EXPECT_EQ(WithTxtSuffix("counts"), "counts.txt");
    EXPECT_EQ(WithTxtSuffix("counts.TXT"), "counts.TXT");
}

// A table of blocks 2-5 with block 4 bad, the bases behind block 6.
EraseCountInput SmallTable(bool tlc, bool allBlocks) {
    // The table holds one byte per block, indexed by block number, and endBlock is exclusive: the
    // ten base bytes start right at offset 6.
    EraseCountInput in;
    in.allBlocks = allBlocks;
    in.tlc = tlc;
    in.blockSectors = 4096;
    in.firstBlock = 2;
    in.endBlock = 6;
    in.badBlocks = 1;
    in.maxSpare = 48;
    in.hostWriteSectors = 0x100000;
    in.eraseTotal = 1024;
    in.table.assign(kEraseTableBytes, 0);
    // Blocks 0 and 1 lie before firstBlock, so their 9s must not reach the report. 0xFE marks
    // block 4 as bad and is not a count.
    const uint8_t counts[] = {9, 9, 3, 0x0A, 0xFE, 0x01};
    std::memcpy(in.table.data(), counts, sizeof counts);
    const uint8_t bases[] = {0, 0, 0, 100, 0, 0, 0x01, 0x00, 0x00, 0x04};  // SLC 100, TLC 256, 4
    std::memcpy(in.table.data() + 6, bases, sizeof bases);
    return in;
}

// Each line shows the SLC base plus the block's byte: 100 + 3, 100 + 10 and 100 + 1, in total 314.
// The W.A.I. is erased sectors over host-written sectors: 1024 * 4096 / 0x100000 = 4.
TEST(FlashDiagnosisEraseCountTest, ReportOfAnSlcDriveLeavesOutTheBadBlock) {
    std::string text;
    ASSERT_TRUE(EraseCountReport(SmallTable(false, false), &text));
    EXPECT_EQ(text,
              "       2        103 \r\n"
              "       3        110 \r\n"
              "       5        101 \r\n"
              "-------------------------------------------\r\n"
              "-MAX spare counts #------------------------48\r\n"
              "-Bad #-------------------------------------1\r\n"
              "-Total Erase Count #-----------------------314\r\n"
              "-W.A.I.(since Power-On) #------------------  4.000000000000\r\n"
              "-Host Write Sector Count(since Power-On) #-0x100000(1048576)\r\n"
              "-Total Erase Count(since Power-On) #-------0x400(1024)\r\n");
}

// Block 5 is at or past the first SLC block and uses base 100, while blocks 2 and 3 use 256. The
// totals are kept apart: 101 for SLC, and 259 + 266 = 525 for TLC. The bad block adds to neither.
TEST(FlashDiagnosisEraseCountTest, AllBlockReportOfATlcDriveSplitsTheCountsAndMarksBadBlocks) {
    std::string text;
    EraseCountInput in = SmallTable(true, true);
    in.hostWriteSectors = 0;  // nothing written since power-on: no W.A.I.
    ASSERT_TRUE(EraseCountReport(in, &text));
    EXPECT_EQ(text,
              "       FBlock / Erase Counts         XX is mean to bad block\r\n"
              "       2        259 \r\n"  // below the first SLC block (4): TLC base
              "       3        266 \r\n"
              "       4        XX \r\n"
              "       5        101 \r\n"
              "-------------------------------------------\r\n"
              "-MAX spare counts #------------------------48\r\n"
              "-Bad #-------------------------------------1\r\n"
              "-Total Erase Count(part of SLC) #-----------------------101\r\n"
              "-Total Erase Count(part of TLC) #-----------------------525\r\n"
              "-W.A.I.(since Power-On) #------------------  0.000000000000\r\n"
              "-W.A.I.(since Power-On) with TLC block #------------------  0.000000000000\r\n"
              "-Host Write Sector Count(since Power-On) #-0x0(0)\r\n"
              "-Total Erase Count(since Power-On) #-------0x400(1024)\r\n");
}

TEST(FlashDiagnosisEraseCountTest, ARangeWhoseBasesFallOutsideTheTableIsRefused) {
    // The old content shows that a refused report clears the text instead of leaving an earlier
    // one in place.
    std::string text = "old";
    EraseCountInput in = SmallTable(false, false);
    in.endBlock = 65530;  // the bases would stand at 65530-65539
    EXPECT_FALSE(EraseCountReport(in, &text));
    EXPECT_EQ(text, "");
    in = SmallTable(false, false);
    in.firstBlock = 7;  // first past the end
    EXPECT_FALSE(EraseCountReport(in, &text));
    in = SmallTable(false, false);
    in.endBlock = 65526;  // the last ten bytes: still inside
    EXPECT_TRUE(EraseCountReport(in, &text));
}

// Sectors a block holds: byte 43's block bits decide first, as every other
// reader of the reply takes them; byte 47 bit 7 only when none is set.
TEST(FlashDiagnosisEraseCountTest, BlockSectorsTakeByte43BeforeByte47) {
    // The expected pages per block are 128, 256, 192 and 258 for bits 4, 5, 6 and 7 of byte 43.
    // With 0x31 bits 4 and 5 are both set and the lower one decides, giving 128.
    struct Case {
        uint8_t byte43, byte47;
        uint32_t pages;
    };
    const Case cases[] = {
        {0x01, 0x00, 64},  {0x11, 0x00, 128}, {0x21, 0x00, 256}, {0x41, 0x00, 192},
        {0x81, 0x00, 258}, {0x01, 0x80, 512}, {0x11, 0x80, 128}, {0x21, 0x80, 256},
        {0x41, 0x80, 192}, {0x81, 0x80, 258}, {0x31, 0x80, 128},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> reply(kFlashIdBytes, 0);
        // The expected size is the page count times this 16, not times the 4 sectors that bit 0 of
        // byte 43 means to BitmapGeometryOf: 0x41 gives 192 * 16 = 3072.
        reply[3] = 16;
        reply[43] = c.byte43;
        reply[47] = c.byte47;
        EXPECT_EQ(BlockSectorsOf(reply.data()), c.pages * 16)
            << std::hex << int{c.byte43} << " " << int{c.byte47};
    }
}

}  // namespace
