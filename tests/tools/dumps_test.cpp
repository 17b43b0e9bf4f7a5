// The dumps' arithmetic: survey geometry and its bounds, the blocks they
// send, the spare record, the fail-ECC status, the erase-count report's
// edge cases and the DRAM write-back runs.
#include "tools/dumps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The reply's numbers are high byte first: 0x02C8 is 712 blocks, and 0x00009000 is 36864 sectors
// per block, which over 32 x 2 sectors gives 576 pages.
TEST(DumpsTest, SurveyGeometryAndCountsFromTheReply) {
    uint8_t id[1024] = {};
    id[43] = 4;     // 32 sectors per page
    id[45] = 0x20;  // two planes
    id[16] = 0x02;  // 712 blocks
    id[17] = 0xC8;
    id[604] = 0;  // 576 pages x 32 x 2 sectors per block
    id[605] = 0;
    id[606] = 0x90;
    id[607] = 0x00;
    id[11] = 0x09;  // dividers 2 and 2
    const auto g = dumps::SurveyGeometryOf(id);
    EXPECT_TRUE(g.ReadFits());
    EXPECT_EQ(dumps::SurveyCount(dumps::kDps, g, std::nullopt), 576u);
    EXPECT_EQ(dumps::SurveyCount(dumps::kDbs, g, std::nullopt), 712u);
    // The dividers apply to this kind: 576 / (2 * 2) = 144. A count passed in takes the place of
    // the computed one, as the 300 below shows.
    EXPECT_EQ(dumps::SurveyCount(dumps::kDds, g, std::nullopt), 144u);
    EXPECT_EQ(dumps::SurveyCount(dumps::kDds, g, uint16_t{300}), 300u);
    // 2 << 6 sectors and their extra sector would run past the 64 KiB buffer.
    id[43] = 6;
    // 128 sectors fill 65536 bytes by themselves, so a 129th can't fit. With 5 in byte 43 it is 64
    // + 1 sectors, 33280 bytes.
    EXPECT_FALSE(dumps::SurveyGeometryOf(id).ReadFits());
    id[43] = 5;
    EXPECT_TRUE(dumps::SurveyGeometryOf(id).ReadFits());
}

// The index 0x102 has two different bytes, so its place and order show: bytes 9 and 10 for kDps,
// bytes 2 and 3 in place of the block for kDbs, and low byte in 4 with high byte in 7 for kDds.
// Byte 11 is 33, the page's 32 sectors and one extra.
TEST(DumpsTest, SurveyBlocksPutTheIndexWhereEachKindReadsIt) {
    dumps::SurveyGeometry g;
    g.sectorsPerPage = 32;
    const dumps::SurveyFields f{0x0130, 0x41, 0x0B, 0x0F};
    const struct {
        dumps::Kind kind;
        Bytes block;
    } cases[] = {
        {dumps::kDps, {0xF0, 0x33, 0x01, 0x30, 0, 0, 0, 0, 0x41, 0x01, 0x02, 33, 0, 7, 0, 0}},
        {dumps::kDbs, {0xF0, 0x33, 0x01, 0x02, 0, 0, 0, 0, 0x41, 0, 0, 33, 0, 7, 0, 0}},
        {dumps::kDds, {0xF0, 0x0A, 0x01, 0x30, 0x02, 0, 0, 0x01, 0x41, 0, 0x0B, 33, 0, 7, 0, 0}},
    };
    for (const auto& c : cases) {
        const VendorCmdBlock b = dumps::SurveyBlock(c.kind, 0x102, f, g);
        EXPECT_EQ(Bytes(b.bytes, b.bytes + 16), c.block) << c.kind;
    }
    uint8_t extra[512];
    // Each of the first 256 bytes holds its own offset, so the record below reads as a list of
    // source offsets: 2 to 11, then 26 to 31, 16 in all.
    for (int i = 0; i < 512; ++i) extra[i] = static_cast<uint8_t>(i);
    uint8_t record[16];
    dumps::SpareRecord(extra, record);
    EXPECT_EQ(Bytes(record, record + 16),
              (Bytes{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 26, 27, 28, 29, 30, 31}));
}

TEST(DumpsTest, FullDiskPlanStopsAtTheArraysLastBlock) {
    uint8_t id[1024] = {};
    // A block count of zero in the reply does not give an empty plan.
    EXPECT_EQ(dumps::FullDiskPlanOf(id).Sectors(), 524288u);
    id[17] = 100;
    EXPECT_EQ(dumps::FullDiskPlanOf(id).blocks, 100u);
    id[16] = 0x10;
    // Bytes 16 and 17 now hold 0x1064, or 4196 blocks, and the plan is held at 512.
    EXPECT_EQ(dumps::FullDiskPlanOf(id).blocks, 512u);
    // Block 0x1FF is 511, the last one the limit of 512 allows. It goes into bytes 2 and 3 high
    // byte first, 63 into byte 4, 2 into byte 5 and the leading 3 into byte 6.
    const VendorCmdBlock b = dumps::FullDiskBlock(3, 0x1FF, 2, 63);
    EXPECT_EQ(Bytes(b.bytes, b.bytes + 12),
              (Bytes{0xF0, 0x0A, 0x01, 0xFF, 63, 2, 3, 0, 2, 0, 0, 2}));
}

// Plane p has bit p for the first half and bit p + 4 for the second. So 0x22 sets both for plane 1
// and neither for plane 0, and 0x80 is the second half of plane 3.
TEST(DumpsTest, EccStatusHasABitPerPlaneInEachHalf) {
    const struct {
        uint8_t status;
        uint32_t plane;
        bool first, second;
    } cases[] = {{0x00, 0, false, false}, {0x01, 0, true, false},  {0x10, 0, false, true},
                 {0x22, 1, true, true},   {0x22, 0, false, false}, {0x80, 3, false, true},
                 {0x0F, 2, true, false}};
    for (const auto& c : cases) {
        const auto fail = dumps::DecodeEccStatus(c.status, c.plane);
        EXPECT_EQ(fail.first, c.first) << int(c.status) << "/" << c.plane;
        EXPECT_EQ(fail.second, c.second) << int(c.status) << "/" << c.plane;
    }
    uint8_t id[1024] = {};
    id[45] = 0xE0;  // 8 planes: the status byte tells only four
    id[47] = 200;
    auto g = dumps::FailEccGeometryOf(id);
    EXPECT_EQ(g.planes, 4u);
    EXPECT_EQ(g.pages, 512u);
    EXPECT_EQ(g.chunks, 4u);
    // Byte 47 still holds 200, which gave 512 pages above; the page bit in byte 43 goes before it.
    id[43] = 0x28;  // 256 pages, 32 chunks
    g = dumps::FailEccGeometryOf(id);
    EXPECT_EQ(g.pages, 256u);
    EXPECT_EQ(g.chunks, 32u);
}

// Block 0's byte 5 lies before firstBlock, and 254 gives neither a row nor a count. That leaves
// the byte 2 on the base 10: one row of 12, and a total of 12. With no host writes the W.A.I. is
// printed as zero, not divided.
TEST(DumpsTest, EraseReportWithoutTlcOrHostWritesAndWithABadBlockCount) {
    dumps::EraseReportInput in;
    in.firstBlock = 1;
    in.blockCount = 3;
    in.maxSpare = 7;
    in.bad = 2;
    in.eraseCount = 9;
    in.sectorsPerBlock = 256;
    // Three block bytes, the base 10, the SLC base and the first TLC block.
    Bytes table = {5, 2, 254, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0};
    const auto text = dumps::EraseReport(in, table.data(), static_cast<uint32_t>(table.size()));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "       0        12 \r\n"
              "-------------------------------------------\r\n"
              "-MAX spare counts #------------------------7\r\n"
              "-Bad #-------------------------------------2\r\n"
              "-Total Erase Count #-----------------------12\r\n"
              "-Host Write Sector Count(since Power-On) #-0x0(0)\r\n"
              "-W.A.I.(since Power-On) #------------------  0.000000000000\r\n"
              "-Total Erase Count(since Power-On) #-------0x9(9)\r\n");
    // A block count whose bases would lie past the table is refused.
    in.blockCount = 5;
    EXPECT_FALSE(dumps::EraseReport(in, table.data(), static_cast<uint32_t>(table.size())));
}

// The changes are one byte at 0, 20000 bytes from 100 and one byte at 39999. The middle stretch is
// cut into 16384 and 3616 bytes, so four runs are expected, in rising order of offset.
TEST(DumpsTest, DramRunsCoverEveryChangedByteInPiecesOf16K) {
    Bytes reference(40000, 0);
    Bytes data = reference;
    data[0] = 1;
    for (size_t i = 100; i < 100 + 20000; ++i) data[i] = 2;
    data[39999] = 3;
    data.push_back(9);  // past the reference: not compared
    const auto runs = dumps::DramRuns(reference, data);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].offset, 0u);
    EXPECT_EQ(runs[0].length, 1u);
    EXPECT_EQ(runs[1].offset, 100u);
    EXPECT_EQ(runs[1].length, 16384u);
    EXPECT_EQ(runs[2].offset, 100u + 16384);
    EXPECT_EQ(runs[2].length, 20000u - 16384);
    EXPECT_EQ(runs[3].offset, 39999u);
    // The address is the base plus the run's offset, 0x20000064, in bytes 2 to 5. Bytes 6 and 7
    // hold the length less one, 0x3FFF, and byte 11 the count of 512-byte sectors, 16384 / 512 =
    // 0x20.
    const VendorCmdBlock b = dumps::DramWriteBlock(0x20000000, runs[1]);
    EXPECT_EQ(Bytes(b.bytes, b.bytes + 12),
              (Bytes{0xF1, 0x2B, 0x20, 0x00, 0x00, 0x64, 0x3F, 0xFF, 0, 0, 0, 0x20}));
}

}  // namespace
