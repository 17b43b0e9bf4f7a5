// The Download ISP step's arithmetic: the geometry it takes from the
// flash-ID and CID replies, the units of an image, where each unit lies, the
// placement bytes and the command sectors it sends.
#include "legacy_engine/legacy_isp_download.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/legacy_rig.h"

namespace {

using namespace legacytest;

// Both replies start as zeros, so a case names only the bytes it cares about and the rest read as
// the defaults.
struct Reply {
    std::array<uint8_t, 1024> flashId{};
    std::array<uint8_t, 1024> cid{};
};

// ---- the geometry ----

TEST(IspDownloadGeometry, FromTheFlashIdAndCidReplies) {
    // Each case lists flash-ID bytes as offset and value pairs, then the geometry they must give.
    // In byte 45 the top three bits hold the planes less one: 0x20 gives 2 and 0xE0 gives 8. Byte
    // 11 packs two such counts: 0x3B is 111 011 in binary, so 3 + 1 = 4 channels and 7 + 1 = 8
    // CEs.
    struct Case {
        std::string name;
        std::vector<std::pair<int, uint8_t>> flashId;
        // The shift counts only when bit 0 of flash-ID byte 10 is set, and only its low five bits
        // are used: 0x22 becomes 2, so one channel turns into 1 << 2 = 4.
        uint8_t shift;  // CID byte 62
        // Sectors per page, planes, and their product, the unit in sectors: 32 x 2 = 64. The low
        // four bits of byte 43 choose the page size from 8 to 64 sectors.
        uint32_t s, p, u;
        // Units of 128 and 256 sectors are split in two halves for reading, while those of 64 or
        // fewer are read whole.
        bool split;
        // Channels, CEs, their product as the interleave, and pages per block. The interleave is
        // the number of dies a page row spans, such as 4 x 8 = 32.
        uint32_t c, e, i, n;
        // Long mode brings noFiller with it and overrides a page list: byte 42 = 0x40 alone asks
        // for the list, but together with byte 47 = 0x02 the list is off.
        bool longMode, noFiller, pageList;
    } cases[] = {
        {"all zero: the defaults", {}, 0, 8, 1, 8, false, 1, 1, 1, 64, false, false, false},
        {"32 sectors, 2 planes, 2 channels x 2 CEs",
         {{43, 0x04}, {45, 0x20}, {11, 0x09}},
         0,
         32,
         2,
         64,
         false,
         2,
         2,
         4,
         64,
         false,
         false,
         false},
        {"the highest page-size bit wins",
         {{43, 0x03}},
         0,
         16,
         1,
         16,
         false,
         1,
         1,
         1,
         64,
         false,
         false,
         false},
        {"64 sectors x 2 planes splits",
         {{43, 0x09}, {45, 0x20}},
         0,
         64,
         2,
         128,
         true,
         1,
         1,
         1,
         64,
         false,
         false,
         false},
        {"8 planes of 32",
         {{43, 0x04}, {45, 0xE0}},
         0,
         32,
         8,
         256,
         true,
         1,
         1,
         1,
         64,
         false,
         false,
         false},
        {"4 channels x 8 CEs", {{11, 0x3B}}, 0, 8, 1, 8, false, 4, 8, 32, 64, false, false, false},
        {"the shift doubles the channels",
         {{10, 0x01}, {11, 0x01}},
         1,
         8,
         1,
         8,
         false,
         4,
         1,
         4,
         64,
         false,
         false,
         false},
        {"only the shift's low 5 bits count",
         {{10, 0x01}},
         0x22,
         8,
         1,
         8,
         false,
         4,
         1,
         4,
         64,
         false,
         false,
         false},
        {"no shift without byte 10 bit 0",
         {{11, 0x01}},
         3,
         8,
         1,
         8,
         false,
         2,
         1,
         2,
         64,
         false,
         false,
         false},
        {"128 pages", {{43, 0x11}}, 0, 8, 1, 8, false, 1, 1, 1, 128, false, false, false},
        {"bit 4 wins over bit 5",
         {{43, 0x30}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         128,
         false,
         false,
         false},
        {"256 pages", {{43, 0x20}}, 0, 8, 1, 8, false, 1, 1, 1, 256, false, false, false},
        {"192 pages", {{43, 0x40}}, 0, 8, 1, 8, false, 1, 1, 1, 192, false, false, false},
        {"258 pages", {{43, 0x80}}, 0, 8, 1, 8, false, 1, 1, 1, 258, false, false, false},
        {"512 pages from byte 47",
         {{47, 0x80}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         512,
         false,
         false,
         false},
        {"a page list", {{42, 0x40}}, 0, 8, 1, 8, false, 1, 1, 1, 64, false, false, true},
        {"a page list without filler",
         {{42, 0xC0}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         64,
         false,
         true,
         true},
        {"byte 44 bit 4: no filler",
         {{42, 0x40}, {44, 0x10}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         64,
         false,
         true,
         true},
        {"byte 47 bit 1: long mode ends the list",
         {{42, 0x40}, {47, 0x02}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         64,
         true,
         true,
         false},
        {"byte 47 bit 2: long mode",
         {{47, 0x04}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         64,
         true,
         true,
         false},
        {"byte 47 bit 5: long mode",
         {{47, 0x20}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         64,
         true,
         true,
         false},
        {"byte 44 bit 0: long mode",
         {{42, 0x40}, {44, 0x01}},
         0,
         8,
         1,
         8,
         false,
         1,
         1,
         1,
         64,
         true,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Reply for each case keeps the bytes of one case from leaking into the next.
        Reply r;
        for (auto [at, value] : c.flashId) r.flashId[at] = value;
        r.cid[62] = c.shift;
        const IspDownloadGeometry g = IspDownloadGeometry7081(r.flashId.data(), r.cid.data());
        EXPECT_EQ(g.sectorsPerPage, c.s);
        EXPECT_EQ(g.planes, c.p);
        EXPECT_EQ(g.unitSectors, c.u);
        EXPECT_EQ(g.split, c.split);
        EXPECT_EQ(g.channels, c.c);
        EXPECT_EQ(g.ces, c.e);
        EXPECT_EQ(g.interleave, c.i);
        EXPECT_EQ(g.pagesPerBlock, c.n);
        EXPECT_EQ(g.longMode, c.longMode);
        EXPECT_EQ(g.noFiller, c.noFiller);
        EXPECT_EQ(g.pageList, c.pageList);
        // A unit of 256 sectors is more than command byte 11 names.
        EXPECT_EQ(IspGeometryProblem(g) != nullptr, g.unitSectors > 255);
    }
}

// The channel count is shifted in 32 bits, so a large shift can give a huge number or wrap to
// nothing. 1 << 31 is 2147483648, while 2 << 31 and 8 << 31 both come out as 0. Both kinds of
// result must be reported as a problem.
TEST(IspDownloadGeometry, AShiftNoCommandCanNameIsRefused) {
    // A CID byte 62 of 0x1F pushes the channels past 32 (or to 0 in 32 bits):
    // no die address of command byte 10 could reach them.
    for (uint8_t channelsLess1 : {0, 1, 7}) {
        SCOPED_TRACE(int(channelsLess1));
        Reply r;
        // Without this bit the shift would be ignored and the geometry would be an ordinary one.
        r.flashId[10] = 0x01;
        r.flashId[11] = channelsLess1;
        r.cid[62] = 0x1F;
        const IspDownloadGeometry g = IspDownloadGeometry7081(r.flashId.data(), r.cid.data());
        EXPECT_NE(IspGeometryProblem(g), nullptr);
    }
    // This is the largest count that still fits. Command byte 10 holds channel x 8 + CE, so
    // channel 31 with CE 7 gives 31 x 8 + 7 = 255, the top of a byte.
    Reply r;
    r.flashId[10] = 0x01;
    r.flashId[11] = 0x03;
    r.cid[62] = 3;  // 4 channels << 3 = 32: still nameable
    EXPECT_EQ(IspGeometryProblem(IspDownloadGeometry7081(r.flashId.data(), r.cid.data())), nullptr);
    IspDownloadGeometry none;
    // A zero interleave or unit size would later be a divisor, so each is refused on its own.
    none.interleave = 0;
    EXPECT_NE(IspGeometryProblem(none), nullptr);
    // Starting again from the default values drops the zero set above, so this check is about the
    // unit size.
    none = {};
    none.unitSectors = 0;
    EXPECT_NE(IspGeometryProblem(none), nullptr);
}

// ---- units of an image ----

TEST(IspDownloadUnits, BodyUnitsUnitsAndTheWriteLimit) {
    // The image size includes a 1024-byte header. The body is rounded up to whole units of u x 512
    // bytes to give d, and t adds one unit for the header. With u = 64 a unit is 32768 bytes, so
    // 131072 bytes make 4 units and 131073 make 5.
    struct Case {
        uint32_t imageBytes, u, i, n;
        uint32_t d, t, w;
    } cases[] = {
        {1024 + 130048, 64, 4, 64, 4, 5, 37},         // 130,048 bytes of body in units of 32 KiB
        {1024 + 131072, 64, 4, 64, 4, 5, 37},         // exactly four units
        {1024 + 131073, 64, 4, 64, 5, 6, 38},         // one byte more: a fifth
        {1025, 8, 1, 64, 1, 2, 10},                   // a one-byte body is a whole unit
        {1024 + 100 * 4096, 8, 1, 64, 100, 101, 64},  // capped at N x I
        {1024 + 100 * 4096, 8, 1, 256, 100, 101, 109},
        {1024 + 128 * 4096, 8, 2, 128, 128, 129, 145},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageBytes);
        const IspImageUnits units = IspImageUnits7081(c.imageBytes, c.u);
        EXPECT_EQ(units.bodyBytes, c.imageBytes - 1024);
        EXPECT_EQ(units.dataUnits, c.d);
        EXPECT_EQ(units.units, c.t);
        IspDownloadGeometry g;
        g.unitSectors = c.u;
        g.interleave = c.i;
        g.pagesPerBlock = c.n;
        // The write limit adds eight spare pages on every die and is capped at what the block
        // holds. With interleave 4, 5 units give 5 + 8 x 4 = 37. With interleave 1 and 64 pages,
        // 101 + 8 = 109 is cut to 64, but 256 pages leave it at 109.
        EXPECT_EQ(IspWriteUnits(g, units.units), c.w);
    }
}

// With 1024 bytes or fewer there is nothing after the header. The sizes are unsigned, so taking
// 1024 from a smaller one would wrap to a huge body. The header unit is not counted either, which
// makes both results 0.
TEST(IspDownloadUnits, AnImageWithoutBodyHasNoUnits) {
    for (uint32_t bytes : {0u, 1u, 1024u}) {
        SCOPED_TRACE(bytes);
        const IspImageUnits units = IspImageUnits7081(bytes, 64);
        EXPECT_EQ(units.dataUnits, 0u);
        EXPECT_EQ(units.units, 0u);
    }
    // A unit size of zero must give no units instead of a division by zero.
    EXPECT_EQ(IspImageUnits7081(5000, 0).dataUnits, 0u);
}

TEST(IspDownloadUnits, SplitModeReadsEveryHalfOfEveryUnit) {
    IspDownloadGeometry g;
    g.unitSectors = 64;
    // Without a split one read fetches a whole unit, so the reads equal the units.
    EXPECT_EQ(IspReadUnits(g, 5), 5u);
    g.unitSectors = 128;
    g.split = true;
    // The header and two body units: halves 0 to 5 (half 1 is not read). A
    // body ending in the first half of its last unit still reads both
    // halves, so the compare never meets a half it did not read.
    EXPECT_EQ(IspReadUnits(g, 3), 6u);
}

// The page is unit / interleave, and the remainder picks the die, with the CE moving fastest. Unit
// 7 on four dies is page 1 with remainder 3, which is channel 3 / 2 = 1 and CE 3 % 2 = 1.
TEST(IspDownloadUnits, UnitsWalkTheDiesBeforeThePages) {
    IspDownloadGeometry g;
    g.channels = 2;
    g.ces = 2;
    // The interleave is a field of its own, so a geometry built by hand must keep it equal to
    // channels x CEs.
    g.interleave = 4;
    struct Case {
        uint32_t unit, page, channel, ce;
    } cases[] = {
        {0, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 1, 0},  {3, 0, 1, 1},
        {4, 1, 0, 0}, {7, 1, 1, 1}, {36, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const IspUnitPlace place = IspUnitPlace7081(g, c.unit);
        EXPECT_EQ(place.page, c.page);
        EXPECT_EQ(place.channel, c.channel);
        EXPECT_EQ(place.ce, c.ce);
    }
}

// ---- the placement bytes ----

TEST(IspDownloadPlacement, TheTableByUnitsWritten) {
    // Entry 0, before anything is written, is 0. The next 256 / u entries hold k - 1, and then the
    // count restarts at 0 until entry t - 1. For u = 64 and t = 8, entries 1 to 4 are 0 to 3,
    // entries 5 to 7 are 0 to 2, and later ones are 0.
    struct Case {
        uint32_t u, t;
        std::vector<uint8_t> bytes;  // for written = 0, 1, 2, ...
    } cases[] = {
        // 256 / 64 = 4 units hold their own index; T - 1 - 4 = 0 follow.
        {64, 5, {0, 0, 1, 2, 3, 0, 0}},
        {64, 8, {0, 0, 1, 2, 3, 0, 1, 2, 0, 0}},
        // 256 / 128 = 2, then 0, 1, 2.
        {128, 6, {0, 0, 1, 0, 1, 2, 0}},
        // No unit holds its index when a unit is larger than 256 sectors.
        {512, 3, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u * 1000 + c.t);
        for (uint32_t k = 0; k < c.bytes.size(); ++k) {
            EXPECT_EQ(IspPlacementByte(c.u, c.t, k), c.bytes[k]) << "written " << k;
        }
    }
}

TEST(IspDownloadPlacement, PastTheTableIsZero) {
    // U = 8: 32 own entries, then 0 .. 95 up to entry 127; 129 units.
    EXPECT_EQ(IspPlacementByte(8, 129, 32), 31);
    // The count has restarted here: the value is k - 1 - 256 / U, so 33 - 1 - 32 = 0, and entry
    // 128 gives 128 - 1 - 32 = 95.
    EXPECT_EQ(IspPlacementByte(8, 129, 33), 0);
    EXPECT_EQ(IspPlacementByte(8, 129, 128), 95);
    // The spare units of a 129-unit image run past the 128 entries.
    for (uint32_t k : {129u, 130u, 137u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(IspPlacementByte(8, 129, k), 0) << k;
    }
    // With U = 256 only one unit holds its own index, so entry 128 is 128 - 1 - 1 = 126.
    EXPECT_EQ(IspPlacementByte(256, 129, 128), 126);
    // A zero unit size must not reach the division 256 / U, and gives 0.
    EXPECT_EQ(IspPlacementByte(0, 5, 3), 0);
}

// ---- the commands ----

TEST(IspDownloadCommands, TheWriteCommandSector) {
    IspDownloadGeometry g;
    g.sectorsPerPage = 32;
    g.planes = 2;
    g.unitSectors = 64;
    g.ces = 2;
    uint8_t sector[512];
    // The sector starts out dirty, so any byte the builder fails to clear shows up in the
    // comparison with zeros.
    std::fill(std::begin(sector), std::end(sector), 0x5A);
    // The braces hold page, channel and CE. The two values before them land in bytes 2 and 3, and
    // the one after them is the placement byte at 257.
    IspWriteCommandSector(g, 0x01, 0x1F, {3, 1, 1}, 0x02, sector);
    Bytes expected(512, 0);
    expected[0] = 0xF1;
    expected[1] = 0x0B;
    expected[2] = 0x01;
    expected[3] = 0x1F;
    expected[4] = 3;
    expected[8] = 0x01;
    expected[10] = 1 * 8 + 1;
    expected[11] = 64;
    // There is one marker for each sector of the unit, starting at byte 256: 32 sectors x 2 planes
    // = 64 markers, up to byte 319.
    for (int i = 256; i < 320; ++i) expected[i] = 0xE4;
    // The placement byte takes the place of the second marker, so it has to be stored after the
    // markers are filled in.
    expected[257] = 0x02;
    EXPECT_EQ(Bytes(sector, sector + 512), expected);

    // Long mode, eight planes (the markers fill the sector's second half),
    // a page past 255.
    g.planes = 8;
    g.unitSectors = 256;
    g.longMode = true;
    IspWriteCommandSector(g, 0x00, 0x02, {0x105, 0, 0}, 0x00, sector);
    // The page number is split over two bytes that are not neighbours: 0x105 puts 0x05 in byte 4
    // and 0x01 in byte 7.
    EXPECT_EQ(sector[4], 0x05);
    EXPECT_EQ(sector[7], 0x01);
    // Long mode adds bit 0x10 to the 0x01 of an ordinary write.
    EXPECT_EQ(sector[8], 0x11);
    EXPECT_EQ(sector[11], 0x00);  // 256 as a byte
    EXPECT_EQ(sector[257], 0x00);
    EXPECT_EQ(sector[256], 0xE4);
    EXPECT_EQ(sector[511], 0xE4);
    // With 32 x 8 = 256 markers the fill takes exactly bytes 256 to 511, and must not start early
    // or run past the sector.
    EXPECT_EQ(sector[255], 0x00);
}

TEST(IspDownloadCommands, TheReadBlocks) {
    struct Case {
        std::string name;
        uint32_t u;
        bool split, longMode, odd;
        // The mode starts at 0x05, long mode adds 0x10 and the second half adds 0x80, so all
        // together give 0x95. The sector count is one more than what is read: 64 + 1 = 65 for a
        // whole unit of 64, and 256 / 2 + 1 = 129 for half of 256.
        uint8_t mode, sectors;
    } cases[] = {
        {"whole unit", 64, false, false, false, 0x05, 65},
        {"whole unit, long mode", 64, false, true, false, 0x15, 65},
        {"first half", 128, true, false, false, 0x05, 65},
        {"second half", 128, true, false, true, 0x85, 65},
        {"second half, long mode", 256, true, true, true, 0x95, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IspDownloadGeometry g;
        g.unitSectors = c.u;
        g.split = c.split;
        g.longMode = c.longMode;
        // The block is left uninitialised, so the builder has to write all sixteen bytes, zeros
        // included.
        uint8_t block[16];
        IspReadBlock(g, 0x00, 0x03, {9, 2, 1}, c.odd, block);
        // Page 9 goes in byte 4, and channel 2 with CE 1 gives 2 x 8 + 1 = 17 in byte 10.
        const Bytes expected = {0xF0,   0x0A, 0x00, 0x03,      9, 0, 0, 0,
                                c.mode, 0,    17,   c.sectors, 0, 0, 0, 0};
        EXPECT_EQ(Bytes(block, block + 16), expected);
    }
}

// A page is looked up by value and not by position, which is why 0x120 is found in entry 255.
// Entry 256 is the first one outside the search, so the 7 stored there does not count.
TEST(IspDownloadCommands, OnlyTheFirst256ListEntriesCount) {
    std::vector<uint16_t> list(512, 0xFFFF);
    list[0] = 4;
    list[255] = 0x120;
    list[256] = 7;
    EXPECT_TRUE(IspPageListed(list.data(), 4));
    EXPECT_TRUE(IspPageListed(list.data(), 0x120));
    EXPECT_FALSE(IspPageListed(list.data(), 7));
    EXPECT_FALSE(IspPageListed(list.data(), 5));
}

TEST(IspDownloadCommands, ACopyHoldsAUnitOnEveryDieOfEveryPageItMayUse) {
    IspDownloadGeometry g;
    g.interleave = 8;
    g.pagesPerBlock = 64;
    // Without a list every page counts, giving 64 x 8 = 512 units.
    EXPECT_EQ(IspCopyCapacity(g, nullptr), 512u);
    // Listed: pages 0, 1, 2 and 63, and 64, which lies past the block.
    std::vector<uint16_t> list(512, 0xFFFF);
    // Page 64 sits among the searched entries, so only the block's size of 64 pages can rule it
    // out. Pages 0, 1, 2 and 63 remain, each with one unit on 8 dies, which makes 32.
    for (uint16_t p : {0, 1, 2, 63, 64}) list[p] = p;
    list[300] = 5;  // past the searched entries
    EXPECT_EQ(IspCopyCapacity(g, list.data()), 4 * 8u);
}

}  // namespace
