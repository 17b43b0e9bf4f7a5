/*
 * Turns raw reply bytes into geometry, command blocks and report text, sending nothing itself and
 * keeping no state between calls. A flash-ID reply is decoded first, and the resulting values then
 * bound a caller's loops, shape the command blocks or feed the erase report. Multi-byte fields of
 * the flash-ID reply, the erase table and the commands are big-endian, while those of the
 * parameter block are little-endian. Apart from the erase table and the DRAM vectors, inputs come
 * without a length, so the caller must supply buffers that reach the highest offset read.
 */
#include "tools/dumps.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace dumps {

namespace {

uint32_t Be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] << 8 | p[1]);
}

// Each byte is widened before its shift: a plain byte of 0x80 or more moved up by 24 would not fit
// a signed int.
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p) {
    return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4);
}

uint32_t Le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}

// Keeps the low 16 bits of v; higher bits are dropped without notice.
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Starts from an all-zero block, so the builders below set only the bytes that differ from zero.
VendorCmdBlock Block(uint8_t direction, uint8_t opcode) {
    VendorCmdBlock b{};
    b.bytes[0] = direction;
    b.bytes[1] = opcode;
    return b;
}

__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
    // A formatted line is cut at 159 characters, which leaves room for the terminator.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// To be checked before SurveyBlock, which narrows the sector count to one byte: 256 sectors per
// page plus one would go out as 257 & 0xFF = 1.
bool SurveyGeometry::ReadFits() const {
    return sectorsPerPage != 0 && sectorsPerPage + 1 <= 0xFF && ReadBytes() <= kSurveyBuffer;
}

// Reads up to byte 607 of the reply. With byte 43 = 0x04 a page has 2 << 4 = 32 sectors, and with
// byte 45 = 0x20 there are 1 + 1 = 2 planes. The added ones keep the planes and both dividers from
// being zero, as SurveyCount divides by them.
SurveyGeometry SurveyGeometryOf(const uint8_t* id) {
    SurveyGeometry g;
    g.sectorsPerPage = 2u << (id[43] & 15);
    g.planes = (id[45] >> 5) + 1u;
    g.blocks = Be16(id + 16);
    g.sectorsPerBlock = Be32(id + 604);
    g.dividerA = ((id[11] >> 3) & 7) + 1u;
    g.dividerB = (id[11] & 7) + 1u;
    return g;
}

// The division runs before the kind is looked at, so sectorsPerPage must be non-zero for every
// kind; SurveyGeometryOf gives at least 2. For example, 32768 sectors per block with 32 per page
// and 2 planes make 512 pages, and dividers 2 and 2 bring the DDS count to 128.
uint32_t SurveyCount(Kind kind, const SurveyGeometry& g, std::optional<uint16_t> parameterPages) {
    const uint32_t pages = g.sectorsPerBlock / (g.sectorsPerPage * g.planes);
    switch (kind) {
        case kDps:
            return pages;
        case kDbs:
            return g.blocks;
        case kDds:
            return parameterPages ? *parameterPages : pages / g.dividerA / g.dividerB;
    }
    return 0;
}

// The index i is the page for DPS and DDS but the block for DBS, where f.block is ignored.
VendorCmdBlock SurveyBlock(Kind kind, uint32_t i, const SurveyFields& f, const SurveyGeometry& g) {
    VendorCmdBlock b = Block(kVendorDataIn, kind == kDds ? 0x0A : 0x33);
    b.bytes[8] = f.byteA;
    b.bytes[11] = static_cast<uint8_t>(g.sectorsPerPage + 1);
    b.bytes[13] = f.bits3 & 7;
    switch (kind) {
        case kDps:
            PutBe16(b.bytes + 2, f.block);
            PutBe16(b.bytes + 9, i);
            break;
        case kDbs:
            PutBe16(b.bytes + 2, i);
            break;
        case kDds:
            PutBe16(b.bytes + 2, f.block);
            // The page number is split over two separate bytes: page 0x123 puts 0x23 in byte 4 and
            // 0x01 in byte 7.
            b.bytes[4] = static_cast<uint8_t>(i);
            b.bytes[7] = static_cast<uint8_t>(i >> 8);
            b.bytes[10] = f.byteB;
            break;
    }
    return b;
}

// The 10 and 6 bytes fill exactly one kRecordBytes record; extra must hold at least 32 bytes.
void SpareRecord(const uint8_t* extra, uint8_t* record) {
    std::copy(extra + 2, extra + 12, record);
    std::copy(extra + 26, extra + 32, record + 10);
}

// The default of 512 is also the ceiling: a count of 300 gives 300 blocks and 4 * 300 * 4 * 64 =
// 307200 sectors, while 1024 still gives 512.
FullDiskPlan FullDiskPlanOf(const uint8_t* flashId) {
    FullDiskPlan plan;
    const uint32_t blocks = Be16(flashId + 16);
    if (blocks != 0) plan.blocks = std::min(plan.blocks, blocks);
    return plan;
}

VendorCmdBlock FullDiskBlock(uint32_t a, uint32_t block, uint32_t b, uint32_t page) {
    VendorCmdBlock cmd = Block(kVendorDataIn, 0x0A);
    PutBe16(cmd.bytes + 2, block);
    cmd.bytes[4] = static_cast<uint8_t>(page);
    cmd.bytes[5] = static_cast<uint8_t>(b);
    cmd.bytes[6] = static_cast<uint8_t>(a);
    cmd.bytes[8] = 2;
    cmd.bytes[11] = 2;
    return cmd;
}

FailEccGeometry FailEccGeometryOf(const uint8_t* id) {
    FailEccGeometry g;
    g.a = ((id[11] >> 3) & 7) + 1u;
    g.b = (id[11] & 7) + 1u;
    g.planes = std::min((id[45] >> 5) + 1u, 4u);
    const uint8_t code = id[43];
    // The bits are tested from bit 4 upwards and the first one set wins, so 0x30 gives 128 pages.
    // Byte 47 counts only when none of the four is set.
    if (code & 0x10)
        g.pages = 128;
    else if (code & 0x20)
        g.pages = 256;
    else if (code & 0x40)
        g.pages = 192;
    else if (code & 0x80)
        g.pages = 258;
    else
        g.pages = id[47] > 127 ? 512 : 64;
    if (code & 0x01)
        g.chunks = 4;
    else if (code & 0x02)
        g.chunks = 8;
    else if (code & 0x04)
        g.chunks = 16;
    else if (code & 0x08)
        g.chunks = 32;
    return g;
}

VendorCmdBlock FailEccBlock(uint16_t block, uint32_t a, uint32_t b, uint32_t plane, uint32_t page,
                            uint32_t chunk, uint8_t option) {
    VendorCmdBlock cmd = Block(kVendorDataIn, 0x0A);
    PutBe16(cmd.bytes + 2, block);
    cmd.bytes[4] = static_cast<uint8_t>(page);
    cmd.bytes[5] = static_cast<uint8_t>(chunk);
    cmd.bytes[7] = static_cast<uint8_t>(page >> 8);
    // The plane takes the top two bits, so it must be 0 to 3, which the cap in FailEccGeometryOf
    // ensures: plane 2 gives 0x81.
    cmd.bytes[8] = static_cast<uint8_t>(plane << 6 | 1);
    cmd.bytes[10] = static_cast<uint8_t>((a & 3) + (b & 7) * 8);
    cmd.bytes[11] = 3;
    cmd.bytes[13] = option;
    return cmd;
}

// The low half of the status holds the first flags and the high half the second. For plane 1,
// status 0x20 gives first false and second true; a plane of 4 or more lies outside both masks.
ChunkFail DecodeEccStatus(uint8_t status, uint32_t plane) {
    const uint32_t p = 1u << plane;
    return {(status & 0x0F & p) != 0, (status & 0xF0 & (p << 4)) != 0};
}

// Needs 616 bytes of flash-ID reply and 74 bytes of parameter block.
EraseReportInput EraseReportInputOf(const uint8_t* id, const uint8_t* parameter) {
    EraseReportInput in;
    in.tlc = (id[42] & 0x80) != 0;
    in.hostWrites = Be64(id + 592);
    in.eraseCount = Be32(id + 600);
    in.sectorsPerBlock = Be32(id + 604);
    in.eraseCountTlc = Be32(id + 612);
    in.firstBlock = Le16(parameter + kParamFirstBlock);
    in.blockCount = Le16(parameter + kParamBlockCount);
    in.bad = Le16(parameter + kParamBadCount);
    in.maxSpare = Le16(parameter + kParamMaxSpare);
    return in;
}

std::optional<std::string> EraseReport(const EraseReportInput& in, const uint8_t* table,
                                       uint32_t tableLength) {
    const uint32_t n = in.blockCount;
    // The bases follow the N block bytes: a count the table cannot hold is refused.
    if (static_cast<uint64_t>(n) + kEraseTableTail > tableLength) return std::nullopt;
    // With 100 blocks the base is at 100-103, the SLC base at 104-107 and the first TLC block at
    // 108-109.
    const uint32_t base = Be32(table + n);
    const uint32_t slcBase = Be32(table + n + 4);
    const uint32_t firstTlc = Be16(table + n + 8);
    std::string text;
    uint64_t total = 0, slcSum = 0, tlcSum = 0;
    uint32_t line = 0;
    for (uint32_t block = in.firstBlock; block < n; ++block) {
        // A skipped block adds to no sum and uses up no line number, so the hex number in the list
        // is a running position, not the block number.
        if (table[block] == kEraseNotListed) continue;
        uint32_t count;
        if (in.tlc) {
            const bool tlcBlock = block >= firstTlc;
            // The table byte is an offset on a shared base: 5 with a base of 1000 means 1005
            // erases. On a TLC drive, blocks below firstTlc use the SLC base.
            count = table[block] + (tlcBlock ? base : slcBase);
            (tlcBlock ? tlcSum : slcSum) += count;
        } else {
            count = table[block] + base;
            total += count;
        }
        text += Printf("       %X        %d ", line++, count);
        text += "\r\n";
    }
    text += "-------------------------------------------\r\n";
    text += Printf("-MAX spare counts #------------------------%d\r\n", in.maxSpare);
    text += Printf("-Bad #-------------------------------------%d\r\n", in.bad);
    if (in.tlc) {
        text += Printf("-Total Erase Count(part of SLC) #-----------------------%d\r\n",
                       static_cast<int>(slcSum));
        text += Printf("-Total Erase Count(part of TLC) #-----------------------%d\r\n",
                       static_cast<int>(tlcSum));
    } else {
        text +=
            Printf("-Total Erase Count #-----------------------%d\r\n", static_cast<int>(total));
    }
    text += Printf("-Host Write Sector Count(since Power-On) #-0x%-" PRIx64 "(%-" PRId64 ")\r\n",
                   in.hostWrites, static_cast<int64_t>(in.hostWrites));
    // Without host writes there is no amplification to tell.
    const uint64_t erases = in.tlc ? in.eraseCountTlc : in.eraseCount;
    // Erased sectors per host sector written: 10 erases of 32768 sectors against 163840 written
    // give 2.0. Converting to double first keeps the product from overflowing an integer.
    const double wai = in.hostWrites == 0 ? 0.0
                                          : static_cast<double>(erases) * in.sectorsPerBlock /
                                                static_cast<double>(in.hostWrites);
    const char* suffix = in.tlc ? " with TLC block" : "";
    text += Printf("-W.A.I.(since Power-On)%s #------------------%16.12f\r\n", suffix, wai);
    text += Printf("-Total Erase Count(since Power-On)%s #-------0x%-" PRIx64 "(%-" PRId64 ")\r\n",
                   suffix, erases, static_cast<int64_t>(erases));
    return text;
}

// Runs come out in ascending order and cover only differing bytes, so equal data give an empty
// list. A difference of 40000 bytes becomes pieces of 16384, 16384 and 7232.
std::vector<DramRun> DramRuns(const std::vector<uint8_t>& reference,
                              const std::vector<uint8_t>& data) {
    std::vector<DramRun> runs;
    const uint32_t length = static_cast<uint32_t>(std::min(reference.size(), data.size()));
    uint32_t i = 0;
    while (i < length) {
        if (reference[i] == data[i]) {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < length && reference[end] != data[end]) ++end;
        for (uint32_t at = i; at < end; at += kDramWritePiece) {
            runs.push_back({at, std::min(kDramWritePiece, end - at)});
        }
        i = end;
    }
    return runs;
}

// The length is sent less one, so a full piece is 0x3FFF. The run must not be empty, as zero would
// wrap to 0xFFFF; DramRuns makes no empty runs. Byte 11 names the sectors of a whole piece even
// for a shorter run.
VendorCmdBlock DramWriteBlock(uint32_t address, const DramRun& run) {
    VendorCmdBlock cmd = Block(kVendorDataOut, 0x2B);
    const uint32_t at = address + run.offset;
    for (int i = 0; i < 4; ++i) cmd.bytes[2 + i] = static_cast<uint8_t>(at >> (24 - 8 * i));
    PutBe16(cmd.bytes + 6, run.length - 1);
    cmd.bytes[11] = kDramWritePiece / kVendorSectorSize;
    return cmd;
}

}  // namespace dumps
