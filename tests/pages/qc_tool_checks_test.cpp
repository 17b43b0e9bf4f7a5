// The QC Tool's judgement of a drive from its replies: the capacity rule in
// its list, Auto and geometry forms, and the SATA speed a CID gives.
#include "pages/qc_tool_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using namespace qctool;

void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v & 0xFFFF);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Replies {
    std::array<uint8_t, kFlashIdBytes> flashId{};
    std::array<uint8_t, kParameterBytes> parameter{};
    std::array<uint8_t, kPretestHeaderBytes> header{};
    bool Check(int index, int type) const {
        return CheckCapacity(index, type, flashId.data(), parameter.data(), header.data());
    }
};

// The size lists compare with the pretest header's sector count.
TEST(QcToolCapacity, TheSizeListsExpectTheirSectorCountsInThePretestHeader) {
    const struct {
        int type;
        int index;
        uint32_t header;
        bool passes;
    } cases[] = {
        {1, 0, 31'277'232, true},
        // The factory's 32 GB count, not the IDEMA one (62,533,296).
        {1, 1, 61'500'000, true},
        {1, 1, 62'533'296, false},
        {1, 13, 1'000'215'216, true},
        {1, 13, 1'000'215'215, false},
        {0, 1, 1'048'576, true},        // 512 MB
        {0, 5, 16'777'216, true},       // 8 GB
        {0, 12, 2'147'483'648u, true},  // 1024 GB, past 2^31
        // 2048 GB is 2^32 sectors, which no 32-bit count holds: a header of 0
        // must not pass for it.
        {0, 13, 0, false},
        {0, 14, 0, false},  // past the list
        {1, 14, 0, false},
        {2, 1, 61'500'000, false},  // no such list
    };
    for (const auto& c : cases) {
        Replies r;
        PutBe32(r.header.data() + 21, c.header);
        EXPECT_EQ(r.Check(c.index, c.type), c.passes)
            << "type " << c.type << " index " << c.index << " header " << c.header;
    }
}

TEST(QcToolCapacity, PagesPerBlockComeFromTheFlashIdBits) {
    const struct {
        uint8_t byte43;
        uint8_t byte47;
        uint64_t pages;
    } cases[] = {{0x10, 0, 128}, {0x30, 0, 128},    {0x20, 0, 256},  {0x40, 0, 192},
                 {0x80, 0, 258}, {0x00, 0x80, 512}, {0x0F, 0x7F, 64}};
    for (const auto& c : cases) {
        Replies r;
        r.flashId[3] = 1;
        r.flashId[43] = c.byte43;
        r.flashId[47] = c.byte47;
        EXPECT_EQ(CapacityUnit(r.flashId.data(), r.parameter.data()), c.pages)
            << std::hex << int(c.byte43);
    }
}

// Auto: the parameter block's LBA count over the sectors of a super block
// must give the flash-ID's block count.
TEST(QcToolCapacity, AutoComparesTheBlockCountWithTheGeometry) {
    Replies r;
    r.flashId[3] = 32;                       // sectors per page
    r.flashId[11] = (2 - 1) << 3 | (4 - 1);  // 2 channels, 4 CEs
    r.flashId[43] = 0x20;                    // 256 pages per block
    const uint32_t unit = 32 * 256 * 4 * 2;  // 65,536
    ASSERT_EQ(CapacityUnit(r.flashId.data(), r.parameter.data()), unit);
    PutBe16(r.flashId.data() + 18, 1000);
    PutLe32(r.parameter.data() + 76, 1000 * unit + unit - 1);  // whole super blocks count
    EXPECT_TRUE(r.Check(0, 0));
    PutLe32(r.parameter.data() + 76, 999 * unit);
    EXPECT_FALSE(r.Check(0, 0));
    // The header's flag halves the block count.
    PutLe32(r.parameter.data() + 76, 500 * unit);
    EXPECT_FALSE(r.Check(0, 0));
    r.header[12] = 0x01;
    EXPECT_TRUE(r.Check(0, 0));
    // Index 0 of the IDEMA list is 16 GB, not Auto.
    EXPECT_FALSE(r.Check(0, 1));
}

TEST(QcToolCapacity, TheCeShiftIsBoundedAndANullGeometryNeverPasses) {
    Replies r;
    r.flashId[3] = 1;
    r.flashId[10] = 0x01;
    r.parameter[62] = 2;
    EXPECT_EQ(CapacityUnit(r.flashId.data(), r.parameter.data()), 4u * 64);
    for (uint8_t shift : {9, 31, 64, 255}) {
        r.parameter[62] = shift;
        EXPECT_EQ(CapacityUnit(r.flashId.data(), r.parameter.data()), 0u) << int(shift);
        EXPECT_FALSE(r.Check(0, 0)) << int(shift);
    }
    // Byte 3 of 0 gives no unit: no division by it, and no pass.
    Replies zero;
    EXPECT_EQ(CapacityUnit(zero.flashId.data(), zero.parameter.data()), 0u);
    EXPECT_FALSE(zero.Check(0, 0));
    zero.flashId[13] = 0x01;
    EXPECT_FALSE(zero.Check(0, 0));
}

// Byte 13 bit 0: the size comes from the raw block count and the geometry,
// whatever the list says.
TEST(QcToolCapacity, TheGeometryFormRoundsToAMarketSize) {
    const struct {
        const char* name;
        uint8_t byte11;     // CE - 1 | (channels - 1) << 3
        uint32_t blocks;    // flash-ID bytes 16-17
        uint32_t expected;  // the LBA count that passes
    } cases[] = {
        // 8 dies, unit 8 x 256 x 64 = 131,072: 8193 blocks are just past
        // 2,097,152 x 512, so 500 GB.
        {"500 GB", 0x07, 8193, 976'773'168},
        // Exactly on the threshold is not past it: 250 GB.
        {"on the threshold", 0x07, 8192, 488'397'168},
        // Below 30 GB's threshold: raw x 15 / 16 GB, then the small-size rule.
        {"small", 0x07, 400, 44'858'081},
        // Two channels of one CE is even as well.
        {"two dies", 0x08, 32'769, 976'773'168},
    };
    for (const auto& c : cases) {
        Replies r;
        r.flashId[13] = 0x01;
        r.flashId[3] = 64;
        r.flashId[43] = 0x20;
        r.flashId[11] = c.byte11;
        PutBe16(r.flashId.data() + 16, c.blocks);
        PutLe32(r.parameter.data() + 76, c.expected);
        EXPECT_TRUE(r.Check(5, 1)) << c.name;
        PutLe32(r.parameter.data() + 76, c.expected - 1);
        EXPECT_FALSE(r.Check(5, 1)) << c.name;
    }
}

// The "1 or even" rule counts the dies the unit counts: with the CE shift, one
// CE field of three channels is two CEs (even), without it three dies (odd).
// 17,067 blocks of 2 x 3 x 64 x 64 sectors are 200 GiB: the market rounding
// gives 120 GB, the 15/16 rule 187 GB.
TEST(QcToolCapacity, TheGeometryFormsParityTakesTheShiftedCeCount) {
    const struct {
        const char* name;
        uint8_t shift;
        uint8_t byte11;     // CE - 1 | (channels - 1) << 3
        uint32_t expected;  // the LBA count that passes
    } cases[] = {
        {"1 CE shifted to 2, 3 channels: even", 1, 0x10, 234'441'648},
        {"2 CEs, 3 channels, no shift: even", 0, 0x11, 234'441'648},
        {"1 CE, 3 channels, no shift: odd", 0, 0x10, 365'326'416},
    };
    for (const auto& c : cases) {
        Replies r;
        r.flashId[13] = 0x01;
        r.flashId[3] = 64;
        r.flashId[11] = c.byte11;
        r.flashId[10] = c.shift != 0 ? 0x01 : 0x00;
        r.parameter[62] = c.shift;
        // The odd case has half the dies: twice the blocks for the same size.
        PutBe16(r.flashId.data() + 16, c.byte11 == 0x10 && c.shift == 0 ? 34'134 : 17'067);
        PutLe32(r.parameter.data() + 76, c.expected);
        EXPECT_TRUE(r.Check(5, 1)) << c.name;
        PutLe32(r.parameter.data() + 76, c.expected == 234'441'648 ? 365'326'416 : 234'441'648);
        EXPECT_FALSE(r.Check(5, 1)) << c.name;
    }
}

TEST(QcToolCapacity, LbaCountsPast2To31CompareUnsigned) {
    Replies r;
    r.flashId[13] = 0x01;
    r.flashId[3] = 64;
    r.flashId[43] = 0x20;                    // 256 pages
    r.flashId[11] = 0x02;                    // 3 CEs, 1 channel: odd, so always the 15/16 rule
    PutBe16(r.flashId.data() + 16, 54'614);  // raw 2,684,387,328: 1200 GB
    PutLe32(r.parameter.data() + 76, 2'344'225'968u);
    EXPECT_TRUE(r.Check(0, 0));
}

// A CID never written (its settings blank or erased) never reaches the
// decode: the one way in refuses it as no CID page (reply_shapes_test).
TEST(QcToolSata, TheCidSaysTheSpeed) {
    std::array<uint8_t, kCidBytes> cid{};
    cid[420] = 0x10;  // some setting written, speed bits clear
    EXPECT_EQ(SataSpeedIndex(cid.data()), 2);
    cid[386] = 0x04;
    EXPECT_EQ(SataSpeedIndex(cid.data()), 0);
    cid[386] = 0x08;
    EXPECT_EQ(SataSpeedIndex(cid.data()), 1);
    cid[386] = 0x0C;
    EXPECT_EQ(SataSpeedIndex(cid.data()), 0);
}

TEST(QcToolJudge, UncheckedItemsPassAndAnUnmeasuredSpeedFails) {
    QcToolReplies r;
    QcToolValues v = DecodeQcToolValues(r);
    qcfile::QcSettings s;
    s.Dialect = qcfile::QcDialect::kTool;
    EXPECT_TRUE(JudgeQcTool(s, r, v).AllPassed()) << "nothing checked";
    s.Items.Item[4] = 1;  // SATA speed
    s.Config.SataSpeed = 2;
    EXPECT_TRUE(JudgeQcTool(s, r, v).passed[kItemSataSpeed]) << "the CID's speed bits clear";
    v.sataSpeed = -1;
    const QcToolVerdict unmeasured = JudgeQcTool(s, r, v);
    EXPECT_FALSE(unmeasured.passed[kItemSataSpeed]);
    EXPECT_TRUE(unmeasured.passed[kItemModelName]);
    s.Items.Item[3] = 1;  // bad blocks, limit 0: no drive is below it
    EXPECT_FALSE(JudgeQcTool(s, r, v).passed[kItemBadBlocks]);
    s.Config.BadBlockLimit = 1;
    EXPECT_TRUE(JudgeQcTool(s, r, v).passed[kItemBadBlocks]);
    v.badBlocks = 1;
    EXPECT_FALSE(JudgeQcTool(s, r, v).passed[kItemBadBlocks]);
}

}  // namespace
