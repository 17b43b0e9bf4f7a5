// What the controller answers the engineers' dumps beyond the page reads:
// the error-correction status of every chunk of a page at every read-retry
// level, and the memory write that stages a run of bytes in a 16 KiB buffer
// and stores only the run.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

// The ECC engine corrects chunks of this size.
constexpr uint32_t kChunkBytes = 1024;
// What a chunk that cannot be corrected reports.
constexpr uint8_t kUncorrectable = 0xFF;
// A chunk read with its status: the chunk, then the status sector.
constexpr uint32_t kChunkStatusReply = 1536;
constexpr uint32_t kChunkStatusAt = 1052;
// The erase-count table's tail after the block bytes, and a retired block.
constexpr uint32_t kEraseTableTail = 10;
constexpr uint8_t kEraseRetired = 254;
// The firmware keeps one block in this many of each plane as spares.
constexpr uint32_t kSpareShare = 32;

}  // namespace

// The chunk count the flash-ID reply names (byte 43): 4, 8, 16 or 32 chunks
// of 1 KiB; another page size has no chunk code.
uint32_t VxController::ChunksPerPlanePage() const {
    const uint32_t chunks = profile_.geometry.pageBytes / kChunkBytes;
    return chunks == 4 || chunks == 8 || chunks == 16 || chunks == 32 ? chunks : 0;
}

bool VxController::ReadChunkWithStatus(const FlashAddress& at, uint32_t chunk) {
    const FlashGeometry& g = profile_.geometry;
    if (!flash_.Contains(at)) return false;
    std::vector<uint8_t> page(g.rawPageBytes());
    flash_.Read(at, page.data());
    uint8_t* out = BeginReply(kChunkStatusReply);
    const uint32_t from = chunk * kChunkBytes;
    if (from < g.pageBytes) {
        std::memcpy(out, page.data() + from, std::min(kChunkBytes, g.pageBytes - from));
    }
    // The decoder's verdict on the chunk in the third sector: a bit per
    // plane for each half of the chunk that it could not correct.
    if (flash_.IsBad(at.channel, at.ce, at.plane, at.block)) {
        const uint8_t p = static_cast<uint8_t>(1u << at.plane);
        out[kChunkStatusAt] = static_cast<uint8_t>(p | p << 4);
    }
    return true;
}

void VxController::PutWearFields(uint8_t* reply) const {
    const FlashGeometry& g = profile_.geometry;
    uint64_t slc = 0, all = 0;
    for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
        const uint32_t erases = MostErases(block);
        all += erases;
        if (block < profile_.rdt.tlcStartBlock) slc += erases;
    }
    PutBe32(reply + 592, static_cast<uint32_t>(profile_.hostWriteSectors >> 32));
    PutBe32(reply + 596, static_cast<uint32_t>(profile_.hostWriteSectors));
    PutBe32(reply + 600, static_cast<uint32_t>(slc));
    PutBe32(reply + 604, g.pagesPerBlock * (g.pageBytes / kSectorSize) *
                             static_cast<uint32_t>(std::max(g.planes, 1)));
    PutBe32(reply + 612, static_cast<uint32_t>(all));
}

void VxController::PutEraseListFields(uint8_t* parameter) const {
    const FlashGeometry& g = profile_.geometry;
    PutLe16(parameter + 64, profile_.systemBlockCount);
    PutLe16(parameter + 66, static_cast<uint16_t>(std::min<uint32_t>(g.blocksPerPlane, 0xFFFF)));
    PutLe16(parameter + 72, static_cast<uint16_t>(g.blocksPerPlane / kSpareShare));
}

// The erase-count table: a byte per block over the base of its kind (SLC
// below the first TLC block, TLC from it on), 254 for a retired block, then
// the TLC base, the SLC base and the first TLC block, big-endian.
void VxController::BuildEraseCounts(uint32_t capacity) {
    const FlashGeometry& g = profile_.geometry;
    const uint32_t blocks = std::min(g.blocksPerPlane, capacity - kEraseTableTail);
    const uint32_t firstTlc = std::min<uint32_t>(profile_.rdt.tlcStartBlock, blocks);
    std::vector<uint32_t> erases(blocks);
    std::vector<bool> retired(blocks);
    uint32_t slcBase = UINT32_MAX, tlcBase = UINT32_MAX;
    for (uint32_t block = 0; block < blocks; ++block) {
        erases[block] = MostErases(block);
        for (int ch = 0; ch < g.channels; ++ch)
            for (int ce = 0; ce < g.ces; ++ce)
                for (int plane = 0; plane < g.planes; ++plane)
                    if (flash_.IsBad(ch, ce, plane, block)) retired[block] = true;
        if (retired[block]) continue;
        uint32_t& base = block < firstTlc ? slcBase : tlcBase;
        base = std::min(base, erases[block]);
    }
    if (slcBase == UINT32_MAX) slcBase = 0;
    if (tlcBase == UINT32_MAX) tlcBase = 0;
    uint8_t* out = BeginReply(blocks + kEraseTableTail);
    for (uint32_t block = 0; block < blocks; ++block) {
        const uint32_t base = block < firstTlc ? slcBase : tlcBase;
        out[block] = retired[block] ? kEraseRetired
                                    : static_cast<uint8_t>(std::min(erases[block] - base, 253u));
    }
    PutBe32(out + blocks, tlcBase);
    PutBe32(out + blocks + 4, slcBase);
    PutBe16(out + blocks + 8, static_cast<uint16_t>(firstTlc));
}

bool VxController::OpChunkStatus(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    const FlashGeometry& g = profile_.geometry;
    const uint32_t chunks = ChunksPerPlanePage();
    const uint32_t planes = static_cast<uint32_t>(g.planes);
    const uint32_t levels = profile_.readRetryLevels;
    const uint32_t bytes = (chunks + 1) * planes * levels;
    if (levels == 0 || static_cast<uint32_t>(b[11]) * kSectorSize < bytes) return false;
    FlashAddress at{b[10] & 7, b[10] >> 3, 0, static_cast<uint32_t>(b[2] << 8 | b[3]),
                    static_cast<uint32_t>(b[4] | b[7] << 8)};
    if (!flash_.Contains(at)) return false;
    uint8_t* out = BeginReply(b[11] * kSectorSize);
    // A block that went bad corrects nothing at any level; a good one
    // reads clean.
    for (uint32_t r = 0; r < levels; ++r) {
        for (uint32_t p = 0; p < planes; ++p) {
            const bool bad = flash_.IsBad(at.channel, at.ce, static_cast<int>(p), at.block);
            std::memset(out + (r * planes + p) * (chunks + 1), bad ? kUncorrectable : 0,
                        chunks + 1);
        }
    }
    return true;
}

bool VxController::StagedMemoryWrite(const uint8_t* data, uint32_t length) {
    const uint8_t* b = pending_.data();
    const uint32_t count = Be16(b + 6) + 1u;
    if (length != kStagedWriteSectors * kSectorSize || count > length) return false;
    return WriteMemory(Be32(b + 2), data, count);
}

}  // namespace sim
