/*
 * Turns raw drive replies and tables into counts, table rows and report text, with no I/O and no
 * state kept between calls. BitmapGeometryOf reads the layout from a reply, ReadPlan splits the
 * bitmap read by it, and CountImage applies its masks to the bytes. DecodeMarkBad yields the
 * entries that MarkBadRow prints and the counting functions sort into grids; DecodeTrans does the
 * same for UncRow. Byte order differs by source: mark-bad entries are little-endian, while the
 * info block, UNC entries and erase-count bases are big-endian.
 */
#include "pages/flash_diagnosis.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace flashdiag {

namespace {

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Output beyond 159 characters is cut off, so a longer line needs a larger buffer.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool EndsWithNoCase(const std::string& name, const char* suffix) {
    const std::string s(suffix);
    // Keeps the iterator subtraction below inside the string when the name is shorter than the
    // suffix.
    if (name.size() < s.size()) return false;
    return std::equal(s.begin(), s.end(), name.end() - static_cast<std::ptrdiff_t>(s.size()),
                      [](char a, char b) {
                          // tolower is undefined for negative values other than EOF, hence the
                          // casts for bytes above 0x7F.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

int CountBits(uint32_t value) {
    int bits = 0;
    // Each pass clears the lowest set bit: 0x0B becomes 0x0A, 0x08, then 0, which counts 3.
    for (; value != 0; value &= value - 1) ++bits;
    return bits;
}

bool HasInfoBlock(const uint8_t* reply) {
    return (reply[9] & 0x03) != 0;
}

// Reads bytes 560 and 561, so the reply must be at least 562 bytes long.
uint16_t InfoBlock(const uint8_t* reply) {
    return Be16(reply + 560);
}

BitmapGeometry BitmapGeometryOf(const uint8_t* reply) {
    BitmapGeometry g;
    for (int bit = 0; bit < 4; ++bit) {
        // The lowest set bit of the low nibble wins: 0x04 gives 4 << 2 = 16 sectors. With none
        // set, pageSectors keeps its default.
        if ((reply[43] & (1u << bit)) != 0) {
            g.pageSectors = 4u << bit;
            break;
        }
    }
    // The top three bits hold the plane count less one, so 0x20 means 2 planes.
    g.planes = static_cast<uint32_t>(reply[45] >> 5) + 1;
    switch (g.planes) {
        case 1:
            g.lowMask = 0x01;
            g.highMask = 0x10;
            break;
        case 2:
            g.lowMask = 0x03;
            g.highMask = 0x30;
            break;
        case 4:
            g.lowMask = 0x0F;
            g.highMask = 0xF0;
            break;
        default:
            // No mask counts such a bitmap: treat it as no bitmap at all.
            g.planes = 0;
            break;
    }
    // For example, 16-sector pages on 2 planes give 16 * 2 * 2 = 64 sectors. Zero planes give
    // zero, which makes ReadPlan return an empty plan.
    g.readSectors = g.planes == 0 ? 0 : g.pageSectors * 2 * g.planes;
    return g;
}

std::vector<ReadPart> ReadPlan(const BitmapGeometry& g) {
    std::vector<ReadPart> plan;
    if (g.readSectors == 0) return plan;
    // A small bitmap is fetched in one part: 64 sectors give a count of 65 and 32768 bytes.
    if (g.readSectors < 128) {
        plan.push_back({0, g.readSectors + 1, g.readSectors * 512});
        return plan;
    }
    const uint32_t planeSectors = g.pageSectors * 2;
    for (uint32_t part = 0; part < g.readSectors / kPartSectors; ++part) {
        // The part's first sector divided by the sectors of one plane. The plane number then goes
        // into the top two bits of the byte, which has room for planes 0 to 3: plane 3 becomes
        // 0xC0.
        const uint32_t plane = part * kPartSectors / planeSectors;
        plan.push_back({static_cast<uint8_t>(plane << 6), kPartSectors + 1, kPartBytes});
    }
    return plan;
}

// Each four-byte group fills one grid row, and the rows repeat every 32 bytes. Byte b of a group
// adds its low-mask bits to column 2b and its high-mask bits to column 2b + 1. With two planes,
// 0x31 at offset 5 falls in row 1 and adds 1 to column 2 and 2 to column 3. Trailing bytes short
// of a full group are ignored.
Grid CountImage(const uint8_t* image, size_t size, const BitmapGeometry& g) {
    Grid grid{};
    for (size_t group = 0; group + 4 <= size; group += 4) {
        auto& row = grid[(group / 4) % 8];
        for (int b = 0; b < 4; ++b) {
            const uint8_t byte = image[group + static_cast<size_t>(b)];
            row[2 * b] += static_cast<uint32_t>(CountBits(byte & g.lowMask));
            row[2 * b + 1] += static_cast<uint32_t>(CountBits(byte & g.highMask));
        }
    }
    return grid;
}

uint32_t Sum(const Grid& grid) {
    uint32_t sum = 0;
    for (const auto& row : grid) {
        for (uint32_t value : row) sum += value;
    }
    return sum;
}

BitmapPages BitmapPagesOf(const uint8_t* info) {
    BitmapPages pages;
    pages.first = info[128];
    // Byte 129 is the end, not included: 2 and 6 give four pages. An end at or below the start
    // gives none instead of wrapping around.
    pages.count = info[129] > info[128] ? static_cast<uint32_t>(info[129] - info[128]) : 0;
    return pages;
}

std::vector<MarkBadEntry> DecodeMarkBad(const uint8_t* data, size_t size) {
    std::vector<MarkBadEntry> entries;
    if (size < 2) return entries;
    // The count shares the first entry's bytes 0 and 1, which the entry decoding leaves alone.
    // Capping it by the entries that fit keeps a too-large count from reading past the buffer.
    const size_t count = std::min<size_t>(Le16(data), size / kMarkBadEntryBytes);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + i * kMarkBadEntryBytes;
        MarkBadEntry entry;
        entry.block = Le16(e + 2);
        entry.page = Le16(e + 4);
        entry.reasonByte = e[6];
        entry.eccBits = e[7];
        entry.ce = e[8];
        entry.channel = e[9];
        entry.plane = e[14];
        entry.eraseCount = Le32(e + 16);
        entry.hours = Le32(e + 20);
        entries.push_back(entry);
    }
    return entries;
}

std::string ReasonText(uint8_t reasonByte) {
    // Only the low nibble selects the text; values without a name give an empty string.
    switch (reasonByte & 0x0F) {
        case 0:
            return "ECC Fail";
        case 1:
            return "Program Fail";
        case 2:
            return "Erase Fail";
        case 3:
            return "Early Retire";
        case 5:
            return "Wrong Meta";
        default:
            return "";
    }
}

std::vector<std::string> MarkBadRow(const MarkBadEntry& e) {
    // The ECC bit count is printed for early retirement alone; other reasons show asterisks in
    // that column.
    const bool earlyRetire = (e.reasonByte & 0x0F) == 3;
    return {Format("%d (%Xh)", e.block, e.block),
            Format("%d (%Xh)", e.page, e.page),
            ReasonText(e.reasonByte),
            earlyRetire ? std::to_string(e.eccBits) : std::string("************"),
            std::to_string(e.ce),
            std::to_string(e.channel),
            e.plane == 255 ? std::string("*") : std::to_string(e.plane),
            std::to_string(e.eraseCount),
            std::to_string(e.hours)};
}

Grid CountMarkBad(const std::vector<MarkBadEntry>& entries) {
    Grid grid{};
    for (const MarkBadEntry& e : entries) {
        // Entries outside the 8 by 8 grid are skipped, so the grid's sum can be below the number
        // of entries.
        if (e.ce < 8 && e.channel < 8) ++grid[e.ce][e.channel];
    }
    return grid;
}

CauseGrid CountCauses(const std::vector<MarkBadEntry>& entries) {
    CauseGrid grid{};
    for (const MarkBadEntry& e : entries) {
        if (e.ce < 8 && e.channel < 8) ++grid[e.ce][e.channel][e.reasonByte & 0x03];
    }
    return grid;
}

// Expects 4 * kTransEntries bytes at data, since no size is passed. An entry counts only when its
// block has the top bit set and neither block byte is 0xFF; the returned block keeps that bit.
// Entry 3 of a table for LBA 1024 with 16 sectors per page gets page address 64 + 3 = 67.
std::vector<UncPage> DecodeTrans(const uint8_t* data, uint64_t lba, uint32_t sectorsPerPage) {
    std::vector<UncPage> pages;
    if (sectorsPerPage == 0) return pages;
    for (uint32_t i = 0; i < kTransEntries; ++i) {
        const uint8_t* e = data + 4 * i;
        if (e[0] == 0xFF || e[1] == 0xFF) continue;
        const uint16_t block = Be16(e);
        if ((block & 0x8000) == 0) continue;
        pages.push_back({lba / sectorsPerPage + i, block, Be16(e + 2)});
    }
    return pages;
}

std::vector<std::string> UncRow(const UncPage& unc) {
    return {Format("0x%X", static_cast<uint32_t>(unc.pageAddress)), Format("0x%X", unc.block),
            Format("0x%X", unc.page)};
}

std::string WithBadSuffix(const std::string& name) {
    // Case is ignored in the check, so "list.BAD" stays as it is and "list" becomes "list.Bad".
    return EndsWithNoCase(name, ".bad") ? name : name + ".Bad";
}

std::string WithTxtSuffix(const std::string& name) {
    return EndsWithNoCase(name, ".txt") ? name : name + ".txt";
}

uint32_t BlockSectorsOf(const uint8_t* reply) {
    // Byte 43's block bits first, lowest first; byte 47 bit 7 only when none is set.
    uint32_t pages = 64;
    if ((reply[43] & 0x10) != 0) {
        pages = 128;
    } else if ((reply[43] & 0x20) != 0) {
        pages = 256;
    } else if ((reply[43] & 0x40) != 0) {
        pages = 192;
    } else if ((reply[43] & 0x80) != 0) {
        pages = 258;
    } else if ((reply[47] & 0x80) != 0) {
        pages = 512;
    }
    // For example, bit 0x20 with 32 in byte 3 gives 256 * 32 = 8192 sectors.
    return pages * reply[3];
}

bool EraseCountReport(const EraseCountInput& in, std::string* text) {
    // Cleared first, so a caller that gets false finds an empty text and not an old report.
    text->clear();
    // The bases stand in the ten bytes behind the end block.
    if (in.firstBlock > in.endBlock || static_cast<size_t>(in.endBlock) + 10 > in.table.size()) {
        return false;
    }
    const uint8_t* table = in.table.data();
    // The table has one byte per block, indexed by block number, then the SLC base, the TLC base
    // and the first SLC block.
    const uint32_t slcBase = Be32(table + in.endBlock);
    const uint32_t tlcBase = Be32(table + in.endBlock + 4);
    const uint16_t firstSlc = Be16(table + in.endBlock + 8);
    std::string out;
    if (in.allBlocks) out += "       FBlock / Erase Counts         XX is mean to bad block\r\n";
    uint64_t slcSum = 0, tlcSum = 0;
    for (uint32_t b = in.firstBlock; b < in.endBlock; ++b) {
        // 0xFE marks a bad block: it adds nothing to the sums and is listed only when all blocks
        // are asked for.
        if (table[b] == 0xFE) {
            if (in.allBlocks) out += Format("       %X        XX ", b) + "\r\n";
            continue;
        }
        // Blocks below firstSlc take the TLC base, but only on a TLC drive; otherwise every block
        // uses the SLC base.
        const bool tlcBlock = in.tlc && b < firstSlc;
        // A block's byte is an offset from its base: 5 on a base of 1000 gives 1005. The sum is
        // widened to 64 bits first so it cannot wrap.
        const uint64_t count = table[b] + static_cast<uint64_t>(tlcBlock ? tlcBase : slcBase);
        (tlcBlock ? tlcSum : slcSum) += count;
        out += Format("       %X        %" PRIu64 " ", b, count) + "\r\n";
    }
    const uint64_t total = slcSum + tlcSum;
    out += "-------------------------------------------\r\n";
    out += Format("-MAX spare counts #------------------------%d\r\n", in.maxSpare);
    out += Format("-Bad #-------------------------------------%d\r\n", in.badBlocks);
    if (in.tlc) {
        out += Format("-Total Erase Count(part of SLC) #-----------------------%" PRIu64 "\r\n",
                      slcSum);
        out += Format("-Total Erase Count(part of TLC) #-----------------------%" PRIu64 "\r\n",
                      tlcSum);
    } else {
        out += Format("-Total Erase Count #-----------------------%" PRIu64 "\r\n", total);
    }
    // Write amplification: the sectors the erases since power-on made room
    // for over the sectors the host wrote; a TLC block holds three times an
    // SLC block's data.
    double wai = 0, waiTlc = 0;
    // With no host writes both ratios stay 0, which avoids dividing by zero. Otherwise 10 erases
    // of 8192 sectors over 40960 written give 2.0, and 6.0 for TLC.
    if (in.hostWriteSectors != 0) {
        wai = static_cast<double>(in.eraseTotal) * in.blockSectors /
              static_cast<double>(in.hostWriteSectors);
        waiTlc = wai * 3;
    }
    out += Format("-W.A.I.(since Power-On) #------------------%16.12f\r\n", wai);
    if (in.tlc) {
        out +=
            Format("-W.A.I.(since Power-On) with TLC block #------------------%16.12f\r\n", waiTlc);
    }
    out += Format("-Host Write Sector Count(since Power-On) #-0x%-" PRIx64 "(%-" PRId64 ")\r\n",
                  in.hostWriteSectors, static_cast<int64_t>(in.hostWriteSectors));
    out += Format("-Total Erase Count(since Power-On) #-------0x%-" PRIx64 "(%-" PRId64 ")\r\n",
                  in.eraseTotal, static_cast<int64_t>(in.eraseTotal));
    *text = std::move(out);
    return true;
}

}  // namespace flashdiag
