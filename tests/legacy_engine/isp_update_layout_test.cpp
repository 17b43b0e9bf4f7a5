// The ISP update's arithmetic without a drive: the geometry a flash-ID
// reply gives, the pages the dump reads, the pages the write sends with
// their placement bytes, and the identity patches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "legacy_engine/legacy_isp_update.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Reply {
    uint8_t bytes[1024] = {};
    uint8_t parameter[512] = {};
};

TEST(IspUpdateLayout, GeometryFromTheReply) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> reply;
        uint8_t shift;  // parameter page byte 62
        uint32_t s, b;
        uint64_t p;
        uint32_t q, r;
        bool alternate, list, noFiller;
    } cases[] = {
        {"nothing set", {}, 0, 8, 64, 1, 1, 1, false, false, false},
        {"16 sectors, 256 pages", {{43, 0x22}}, 0, 16, 256, 1, 1, 1, false, false, false},
        {"the lowest page bit wins", {{43, 0x0E}}, 0, 16, 64, 1, 1, 1, false, false, false},
        {"64 sectors", {{43, 0x08}}, 0, 64, 64, 1, 1, 1, false, false, false},
        {"the lowest block bit wins", {{43, 0xC0}}, 0, 8, 192, 1, 1, 1, false, false, false},
        {"258 pages", {{43, 0x80}}, 0, 8, 258, 1, 1, 1, false, false, false},
        {"512 pages by byte 47", {{47, 0x80}}, 0, 8, 512, 1, 1, 1, false, false, false},
        {"block bits before byte 47",
         {{43, 0x10}, {47, 0x80}},
         0,
         8,
         128,
         1,
         1,
         1,
         false,
         false,
         false},
        {"planes, ways, page planes",
         {{11, 0x0B}, {45, 0x20}},
         0,
         8,
         64,
         4,
         2,
         2,
         false,
         false,
         false},
        {"plane shift on a large page",
         {{10, 0x01}, {11, 0x01}},
         2,
         8,
         64,
         8,
         1,
         1,
         false,
         false,
         false},
        {"plane shift without a large page", {{11, 0x01}}, 2, 8, 64, 2, 1, 1, false, false, false},
        {"only the shift's low five bits", {{10, 0x01}}, 0x21, 8, 64, 2, 1, 1, false, false, false},
        {"the list", {{42, 0x40}}, 0, 8, 64, 1, 1, 1, false, true, false},
        {"the list without filler", {{42, 0xC0}}, 0, 8, 64, 1, 1, 1, false, true, true},
        {"byte 44 bit 4: no filler",
         {{42, 0x40}, {44, 0x10}},
         0,
         8,
         64,
         1,
         1,
         1,
         false,
         true,
         true},
        {"alternate by byte 47 turns the list off",
         {{42, 0x40}, {47, 0x04}},
         0,
         8,
         64,
         1,
         1,
         1,
         true,
         false,
         true},
        {"alternate by byte 44 bit 0", {{44, 0x01}}, 0, 8, 64, 1, 1, 1, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r;
        for (auto [at, value] : c.reply) r.bytes[at] = value;
        r.parameter[62] = c.shift;
        const IspGeometry7081 g = IspGeometryOf7081(r.bytes, r.parameter);
        EXPECT_EQ(g.sectorsPerPage, c.s);
        EXPECT_EQ(g.pagesPerBlock, c.b);
        EXPECT_EQ(g.planes, c.p);
        EXPECT_EQ(g.ways, c.q);
        EXPECT_EQ(g.pagePlanes, c.r);
        EXPECT_EQ(g.alternate, c.alternate);
        EXPECT_EQ(g.listInUse, c.list);
        EXPECT_EQ(g.noFiller, c.noFiller);
    }
}

IspGeometry7081 Geometry(uint32_t s, uint32_t r, uint32_t p, uint32_t q, uint32_t b) {
    IspGeometry7081 g;
    g.sectorsPerPage = s;
    g.pagePlanes = r;
    g.planes = p;
    g.ways = q;
    g.pagesPerBlock = b;
    return g;
}

uint32_t Gathered(const std::vector<IspDumpRead7081>& walk) {
    uint32_t total = 0;
    for (const IspDumpRead7081& r : walk) total += r.dataBytes;
    return total;
}

// A plane shift from the drive can ask for more planes than a page command
// names (byte 10 has three bits for the plane): such a geometry is never
// walked, so a bad reply can neither wrap onto other pages nor run the walk
// and the plan into billions of entries.
TEST(IspUpdateLayout, PlaneShiftsBeyondWhatACommandNamesAreRefused) {
    struct Case {
        uint8_t planesLess1;  // reply byte 11 bits 0-2
        uint8_t shift;        // parameter byte 62
        uint64_t planes;
        bool usable;
    } cases[] = {
        {0, 3, 8, true},
        {1, 2, 8, true},
        {1, 3, 16, false},
        {0, 16, 65536, false},
        {7, 31, uint64_t{8} << 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shift));
        Reply r;
        r.bytes[10] = 0x01;
        r.bytes[11] = c.planesLess1;
        r.bytes[43] = 0x22;
        r.parameter[62] = c.shift;
        const IspGeometry7081 g = IspGeometryOf7081(r.bytes, r.parameter);
        EXPECT_EQ(g.planes, c.planes);
        EXPECT_EQ(IspAddressable7081(g), c.usable);
        EXPECT_EQ(IspDumpWalk7081(g, nullptr).empty(), !c.usable);
        bool complete = true;
        const auto plan = IspWritePlan7081(g, 0x40000, nullptr, &complete);
        EXPECT_EQ(complete, c.usable);
        EXPECT_EQ(plan.empty(), !c.usable);
    }
}

TEST(IspUpdateLayout, DumpWalkReadsTheWholeBuffer) {
    struct Case {
        const char* name;
        IspGeometry7081 g;
        size_t reads;
        uint32_t bytes;
    } cases[] = {
        // U = 32: the header's read and ceil((1,049,600 - 1,024) / 16,384) =
        // 64 more fill the buffer, as the longest image a copy takes does.
        {"unit of 32 sectors", Geometry(16, 2, 2, 2, 256), 65, 1024 + 64 * 16384},
        // U = 8 asks for 256 pages; the dump stops after 129.
        {"129 reads at most", Geometry(8, 1, 1, 1, 256), 129, 1024 + 128 * 4096},
        {"no more pages than a block holds", Geometry(8, 1, 1, 1, 64), 64, 1024 + 63 * 4096},
        // 64 pages a block, but a copy runs over 2 planes and 4 ways of them:
        // the 129 pages the buffer asks for all lie in the copy.
        {"a copy spreads over planes and ways", Geometry(16, 1, 2, 4, 64), 129, 1024 + 128 * 8192},
        {"the same on 4 KB pages", Geometry(8, 1, 2, 4, 64), 129, 1024 + 128 * 4096},
        {"unit of 64 sectors", Geometry(64, 1, 4, 2, 256), 33, 1024 + 32 * 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<IspDumpRead7081> walk = IspDumpWalk7081(c.g, nullptr);
        EXPECT_EQ(walk.size(), c.reads);
        EXPECT_EQ(Gathered(walk), c.bytes);
        EXPECT_LE(Gathered(walk), kIspBufferBytes7081);
    }
}

// What a copy gives back, as the write lays it down: the header page (the
// header, then zeros), the body in pages of `page` bytes with the last one
// padded with zeros, the body again, then erased pages.
Bytes CopyImage(const Bytes& image, uint32_t page, uint32_t repeats, uint32_t erased) {
    Bytes body(image.begin() + 1024, image.end());
    body.resize((body.size() + page - 1) / page * page, 0);
    Bytes out(image.begin(), image.begin() + 1024);
    out.insert(out.end(), body.begin(), body.end());
    for (uint32_t i = 0; i < repeats; ++i) {
        out.insert(out.end(), body.begin(), body.begin() + page);
    }
    out.insert(out.end(), static_cast<size_t>(erased) * page, 0xFF);
    return out;
}

// An image of `body` bytes with its header and its checksum at 1020-1023.
Bytes SealedImage(uint32_t body, uint32_t seed = 7) {
    Bytes image(1024 + body);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 8));
    }
    image.back() |= 1;  // the image ends where its bytes do
    uint32_t sum = 0;
    for (size_t i = 1024; i < image.size(); ++i) sum += image[i];
    for (int i = 0; i < 4; ++i) image[1020 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    return image;
}

TEST(IspUpdateLayout, ReadBackIsTheImageItsHeaderDescribes) {
    constexpr uint32_t kPage = 8192;
    const Bytes image = SealedImage(72 * kPage + 100);  // the last page mostly padding
    Bytes zeroTail = image;                             // the image ends in two pages of zeros
    zeroTail.resize(zeroTail.size() + 2 * kPage - 100, 0);
    const Bytes whole = CopyImage(image, kPage, 8, 20);
    Bytes erased(whole.size(), 0xFF);
    Bytes noise(whole.size());
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    Bytes cut = whole;  // erased from the middle of the image on
    std::fill(cut.begin() + 1024 + 36 * kPage, cut.end(), 0xFF);
    Bytes zeroHeader = whole;
    std::fill(zeroHeader.begin(), zeroHeader.begin() + 1024, 0);
    Bytes wrongPadding = whole;  // a byte after the image in its last page
    wrongPadding[image.size() + 10] = 1;
    Bytes tooShort = SealedImage(0x20000);  // ends before its IDENTIFY image
    struct Case {
        const char* name;
        Bytes read;
        uint32_t readBytes;
        IspReadBack7081 expect;
        uint32_t length;
    } cases[] = {
        {"a whole copy", whole, static_cast<uint32_t>(whole.size()), IspReadBack7081::kWhole,
         static_cast<uint32_t>(image.size())},
        {"read to the image's end alone", whole, static_cast<uint32_t>(image.size()),
         IspReadBack7081::kWhole, static_cast<uint32_t>(image.size())},
        {"pages of zeros are the image's own", CopyImage(zeroTail, kPage, 8, 0),
         static_cast<uint32_t>(CopyImage(zeroTail, kPage, 8, 0).size()), IspReadBack7081::kWhole,
         static_cast<uint32_t>(1024 + 74 * kPage)},
        {"read short of the image's end", whole, static_cast<uint32_t>(1024 + 63 * kPage),
         IspReadBack7081::kLongerThanRead, 0},
        {"erased", erased, static_cast<uint32_t>(erased.size()), IspReadBack7081::kNotValid, 0},
        {"noise", noise, static_cast<uint32_t>(noise.size()), IspReadBack7081::kNotValid, 0},
        {"cut off in the middle", cut, static_cast<uint32_t>(cut.size()),
         IspReadBack7081::kNotValid, 0},
        {"a zero header", zeroHeader, static_cast<uint32_t>(zeroHeader.size()),
         IspReadBack7081::kNotValid, 0},
        {"more than zeros after it in its page", wrongPadding,
         static_cast<uint32_t>(wrongPadding.size()), IspReadBack7081::kNotValid, 0},
        {"too short to hold IDENTIFY", tooShort, static_cast<uint32_t>(tooShort.size()),
         IspReadBack7081::kNotValid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t length = 1;
        EXPECT_EQ(CheckIspReadBack7081(c.read.data(), c.readBytes, kPage, &length), c.expect);
        EXPECT_EQ(length, c.length);
    }
}

TEST(IspUpdateLayout, DumpWalkAddressesPagesAsTheWriteDoes) {
    // P = 2, Q = 2: page p is block p / 4, way p mod 2, plane (p / 2) mod 2.
    const std::vector<IspDumpRead7081> walk = IspDumpWalk7081(Geometry(16, 2, 2, 2, 256), nullptr);
    ASSERT_GE(walk.size(), 8u);
    struct Expect {
        uint32_t block;
        uint8_t way, plane;
    } expect[] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}};
    for (size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(walk[i].index, i);
        EXPECT_EQ(walk[i].block, expect[i].block);
        EXPECT_EQ(walk[i].way, expect[i].way);
        EXPECT_EQ(walk[i].plane, expect[i].plane);
        EXPECT_EQ(walk[i].pagePlane, 0);
        EXPECT_EQ(walk[i].dataBytes, i == 0 ? 1024u : 16384u);
    }
}

TEST(IspUpdateLayout, BigUnitsReadEachPlaneAndPassOverOnlyTheHeaderPlanes) {
    // S = 64, R = 2: U = 128 makes a read one plane of a page (64 sectors).
    // Only the header page's second plane is passed over; every other page
    // gives both its planes, so no part of the body is lost.
    const std::vector<IspDumpRead7081> walk = IspDumpWalk7081(Geometry(64, 2, 1, 1, 256), nullptr);
    ASSERT_GE(walk.size(), 4u);
    EXPECT_EQ(IspDumpUnit7081(Geometry(64, 2, 1, 1, 256)), 64u);
    struct Expect {
        uint32_t index, block;
        uint8_t pagePlane;
    } expect[] = {{0, 0, 0}, {2, 1, 0}, {3, 1, 1}, {4, 2, 0}};
    for (size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(walk[i].index, expect[i].index);
        EXPECT_EQ(walk[i].block, expect[i].block);
        EXPECT_EQ(walk[i].pagePlane, expect[i].pagePlane);
    }
    // The header's read and ceil((1,049,600 - 1,024) / 32,768) = 32 more;
    // the plane passed over takes none of them.
    EXPECT_EQ(walk.size(), 33u);
    EXPECT_EQ(Gathered(walk), kIspBufferBytes7081);
}

TEST(IspUpdateLayout, DumpWalkPassesOverPagesTheListLeavesOut) {
    uint16_t list[kIspListEntries7081];
    for (uint32_t i = 0; i < kIspListEntries7081; ++i) list[i] = static_cast<uint16_t>(i);
    list[2] = 0xFFFF;  // page 2 holds no ISP data
    list[300] = 2;     // beyond the 256 entries that count
    const IspGeometry7081 g = Geometry(16, 2, 2, 2, 256);
    const std::vector<IspDumpRead7081> walk = IspDumpWalk7081(g, list);
    // As many reads as without the list: the walk goes on past page 2.
    EXPECT_EQ(walk.size(), 65u);
    EXPECT_EQ(Gathered(walk), 1024u + 64 * 16384);
    for (const IspDumpRead7081& r : walk) EXPECT_NE(r.block, 2u);
    EXPECT_EQ(walk[8].block, 3u);
    EXPECT_EQ(walk.back().block, 17u);
}

TEST(IspUpdateLayout, PlacementBytes) {
    struct Case {
        uint32_t unitSectors, pages, written;
        uint8_t expect;
    } cases[] = {
        // U = 32: the first 8 pages after the header count 0-7, then 0 on.
        {32, 65, 0, 0},
        {32, 65, 1, 0},
        {32, 65, 8, 7},
        {32, 65, 9, 0},
        {32, 65, 10, 1},
        {32, 65, 64, 55},
        // Past the image's own pages: 0, never a read beyond the table.
        {32, 65, 65, 0},
        {32, 65, 200, 0},
        // U = 8: the first run is 32 long, longer than this image.
        {8, 10, 5, 4},
        {8, 10, 32, 31},
        {8, 10, 33, 0},
        // U = 64, five pages: 256 / 64 = 4 numbered 0-3.
        {64, 5, 4, 3},
        {64, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "U " << c.unitSectors << " N " << c.pages << " k " << c.written);
        EXPECT_EQ(IspPlacementByte7081(c.written, c.pages, c.unitSectors), c.expect);
    }
}

TEST(IspUpdateLayout, ImagePages) {
    const IspGeometry7081 g = Geometry(16, 2, 2, 2, 256);  // pages of 16,384 bytes
    EXPECT_EQ(IspImagePages7081(g, 1024), 0u);
    EXPECT_EQ(IspImagePages7081(g, 1025), 2u);
    EXPECT_EQ(IspImagePages7081(g, 1024 + 16384), 2u);
    EXPECT_EQ(IspImagePages7081(g, 1024 + 16385), 3u);
    EXPECT_EQ(IspImagePages7081(g, kIspBufferBytes7081), 65u);
}

TEST(IspUpdateLayout, WritePlanRepeatsTheImageToThePageLimit) {
    const IspGeometry7081 g = Geometry(16, 2, 2, 2, 256);  // P x Q = 4
    const uint32_t size = 1024 + 4 * 16384 - 100;          // N = 5, the last page short
    bool complete = false;
    const std::vector<IspPageWrite7081> plan = IspWritePlan7081(g, size, nullptr, &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(plan.size(), 5u + 8 * 4);
    EXPECT_EQ(plan[0].kind, IspPageWrite7081::kHeader);
    const uint32_t offsets[] = {1024, 1024 + 16384, 1024 + 2 * 16384, 1024 + 3 * 16384, 1024};
    for (size_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan[i].kind, IspPageWrite7081::kBody);
        EXPECT_EQ(plan[i].offset, offsets[i - 1]);
    }
    EXPECT_EQ(plan[5].block, 1u);
    EXPECT_EQ(plan[5].way, 1);
    EXPECT_EQ(plan[6].plane, 1);
    EXPECT_EQ(plan[36].block, 9u);
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].index, i);
        EXPECT_EQ(plan[i].placement, IspPlacementByte7081(static_cast<uint32_t>(i), 5, 32));
    }
}

TEST(IspUpdateLayout, WritePlanStopsAtTheBlocksEnd) {
    struct Case {
        const char* name;
        uint32_t pagesPerBlock;
        size_t planned;
        bool complete;
    } cases[] = {
        {"room for the image and its repeats", 256, 5 + 8, true},
        {"room for the image only", 5, 5, true},
        {"no room for the image", 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool complete = !c.complete;
        const std::vector<IspPageWrite7081> plan = IspWritePlan7081(
            Geometry(8, 1, 1, 1, c.pagesPerBlock), 1024 + 4 * 4096, nullptr, &complete);
        EXPECT_EQ(plan.size(), c.planned);
        EXPECT_EQ(complete, c.complete);
    }
}

TEST(IspUpdateLayout, WritePlanFillsOrPassesOverPagesLeftOutOfTheList) {
    uint16_t list[kIspListEntries7081] = {};
    for (uint32_t i = 0; i < kIspListEntries7081; ++i) list[i] = static_cast<uint16_t>(i);
    list[1] = 0xFFFF;  // page row 1 (pages 4-7) is left out
    for (bool noFiller : {false, true}) {
        SCOPED_TRACE(noFiller ? "no filler" : "filler");
        IspGeometry7081 g = Geometry(16, 2, 2, 2, 256);
        g.listInUse = true;
        g.noFiller = noFiller;
        bool complete = false;
        const std::vector<IspPageWrite7081> plan =
            IspWritePlan7081(g, 1024 + 4 * 16384, list, &complete);
        EXPECT_TRUE(complete);
        size_t fillers = 0;
        uint32_t written = 0;
        for (const IspPageWrite7081& w : plan) {
            if (w.kind == IspPageWrite7081::kFiller) {
                ++fillers;
                EXPECT_EQ(w.block, 1u);
            } else {
                EXPECT_NE(w.block, 1u);
                EXPECT_EQ(w.placement, IspPlacementByte7081(written, 5, 32));
                ++written;
            }
        }
        EXPECT_EQ(fillers, noFiller ? 0u : 4u);
        // The four left out push the end on by four: 5 + 32 written pages.
        EXPECT_EQ(written, 5u + 32);
        EXPECT_EQ(plan.back().index, 5u + 32 + 4 - 1);
    }
}

// The image as the patches leave it, against an image of 0x5A bytes.
struct Patched {
    Bytes image = Bytes(kIspIdentifyAt7081 + 512, 0x5A);
    std::string at(size_t offset, size_t size) const {
        return std::string(image.begin() + offset, image.begin() + offset + size);
    }
    // Every byte outside [offset, offset + size) of the two places is 0x5A.
    bool untouchedBut(size_t header, size_t identify, size_t size) const {
        for (size_t i = 0; i < image.size(); ++i) {
            const bool inside =
                (i >= header && i < header + size) ||
                (i >= kIspIdentifyAt7081 + identify && i < kIspIdentifyAt7081 + identify + size);
            if (!inside && image[i] != 0x5A) return false;
        }
        return true;
    }
};

TEST(IspUpdateLayout, PatchesWriteHeaderAndIdentifyPlaces) {
    VRXTest7081 job;
    std::snprintf(job.ModelName, sizeof job.ModelName, "%s", "MASTREL 128G");
    std::snprintf(job.SerialNumber, sizeof job.SerialNumber, "%s", "AB12345");
    std::snprintf(job.FirmwareVersion, sizeof job.FirmwareVersion, "%s", "V2.01");
    std::snprintf(job.VendorText, sizeof job.VendorText, "%s", "XYZ");
    struct Case {
        const char* name;
        void (*patch)(VRXTest7081*, uint8_t*);
        size_t header, identify, size;
        std::string headerText, identifyText;
    } cases[] = {
        {"model", PatchIdentifyModel7081, 296, 54, 40, "AMTSER L21G8" + std::string(28, ' '),
         "AMTSER L21G8" + std::string(28, ' ')},
        {"serial", PatchIdentifySerial7081, 268, 20, 20, "BA2143 5" + std::string(12, ' '),
         "BA2143 5" + std::string(12, ' ')},
        // The header keeps the revision plain; IDENTIFY swaps its pairs.
        {"firmware", PatchIdentifyFirmware7081, 344, 46, 8, "V2.01   ", "2V0. 1  "},
        // The vendor text is padded with zeros, not blanks.
        {"vendor text", PatchIdentifyText62_7081, 192, 258, 62,
         std::string("YX\0Z", 4) + std::string(58, '\0'),
         std::string("YX\0Z", 4) + std::string(58, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patched p;
        c.patch(&job, p.image.data());
        EXPECT_EQ(p.at(c.header, c.size), c.headerText);
        EXPECT_EQ(p.at(kIspIdentifyAt7081 + c.identify, c.size), c.identifyText);
        EXPECT_TRUE(p.untouchedBut(c.header, c.identify, c.size));
    }
}

TEST(IspUpdateLayout, PatchesStayInsideTheirFieldsWithFullTexts) {
    VRXTest7081 job;
    std::memset(job.ModelName, 'M', 40);  // no room left for padding
    std::memset(job.SerialNumber, 'S', 20);
    Patched p;
    PatchIdentifyModel7081(&job, p.image.data());
    PatchIdentifySerial7081(&job, p.image.data());
    EXPECT_EQ(p.at(296, 40), std::string(40, 'M'));
    EXPECT_EQ(p.at(268, 20), std::string(20, 'S'));
    EXPECT_EQ(p.image[336], 0x5A);
    EXPECT_EQ(p.image[288], 0x5A);
    EXPECT_EQ(p.image[kIspIdentifyAt7081 + 94], 0x5A);
}

}  // namespace
