// What the VX7081 ISP tells the diagnosis pages: the erase-count table, the
// logical-to-physical table with its uncorrectable pages, and the block
// range, spare count and counters that go with them.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kEraseTableBytes = 65536;
constexpr uint8_t kBadMark = 0xFE;
constexpr uint8_t kMostCount = 0xFD;
constexpr uint32_t kTransEntries = 4096;
constexpr uint32_t kTransBytes = kTransEntries * 4;
constexpr uint16_t kUncBit = 0x8000;

}  // namespace

bool Vx7081Controller::BlockRowBad(uint32_t block) const {
    const FlashGeometry& g = flash_.geometry();
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            if (!DiePresent(ce, ch)) continue;
            for (int plane = 0; plane < g.planes; ++plane) {
                if (flash_.IsBad(ch, ce, plane, block)) return true;
            }
        }
    }
    return false;
}

uint32_t Vx7081Controller::EraseCountOf(uint32_t block) const {
    const FlashGeometry& g = flash_.geometry();
    uint32_t most = 0;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                most = std::max(most, flash_.EraseCount(ch, ce, plane, block));
            }
        }
    }
    for (const auto& [at, erases] : profile_.wear) {
        if (at == block) most += erases;
    }
    return most;
}

void Vx7081Controller::PutDiagParameterFields(uint8_t* page) const {
    const FlashGeometry& g = flash_.geometry();
    PutLe16(page + 48, static_cast<uint16_t>(FirstUserBlock()));
    PutLe16(page + 64, static_cast<uint16_t>(std::min<uint32_t>(g.blocksPerPlane, 0xFFFF)));
    PutLe16(page + 74, profile_.spareBlocks);
}

void Vx7081Controller::PutDiagReplyFields(uint8_t* reply) const {
    if (profile_.firstSlcBlock != 0) reply[42] |= 0x80;
    // The firmware's counters: the host's writes it has seen and the block
    // erases it made.
    uint64_t erases = 0;
    for (uint32_t b = FirstUserBlock(); b < flash_.geometry().blocksPerPlane; ++b) {
        const FlashGeometry& g = flash_.geometry();
        for (int ch = 0; ch < g.channels; ++ch) {
            for (int ce = 0; ce < g.ces; ++ce) {
                for (int plane = 0; plane < g.planes; ++plane) {
                    erases += flash_.EraseCount(ch, ce, plane, b);
                }
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        reply[768 + i] = static_cast<uint8_t>(smart_.sectorsWritten >> (8 * i));
        reply[776 + i] = static_cast<uint8_t>(erases >> (8 * i));
    }
}

// One byte a block: its count less its kind's base, 0xFE for a bad block;
// the bases and the first SLC block behind the end block.
bool Vx7081Controller::OpEraseCountTable(Drive&, const uint8_t*, uint32_t) {
    if (pending_[11] != kEraseTableBytes / kSectorSize) return false;
    uint8_t* out = BeginReply(kEraseTableBytes);
    const uint32_t end =
        std::min<uint32_t>(flash_.geometry().blocksPerPlane, kEraseTableBytes - 10);
    for (uint32_t b = FirstUserBlock(); b < end; ++b) {
        if (BlockRowBad(b)) {
            out[b] = kBadMark;
            continue;
        }
        // The count above the base of the block's kind (TLC or SLC).
        out[b] = static_cast<uint8_t>(std::min<uint32_t>(EraseCountOf(b), kMostCount));
    }
    PutBe32(out + end, profile_.slcEraseBase);
    PutBe32(out + end + 4, profile_.tlcEraseBase);
    PutBe16(out + end + 8, profile_.firstSlcBlock);
    return true;
}

// 4096 entries from the page the LBA falls in: the physical block (bit 15
// for an uncorrectable page) and page, big-endian; pages past the drive's
// capacity are unused (0xFF).
bool Vx7081Controller::OpTranslationTable(Drive& drive, const uint8_t*, uint32_t) {
    if (pending_[11] != kTransBytes / kSectorSize) return false;
    const uint32_t spp = UnitSectors();
    if (spp == 0) return false;
    const FlashGeometry& g = flash_.geometry();
    const uint64_t capacity = profile_.ispCapacity != 0 ? profile_.ispCapacity : drive.sectors();
    const uint64_t lba = Be32(&pending_[2]);
    uint8_t* out = BeginReply(kTransBytes);
    std::memset(out, 0xFF, kTransBytes);
    const uint32_t userBlocks = g.blocksPerPlane - FirstUserBlock();
    for (uint32_t i = 0; i < kTransEntries; ++i) {
        const uint64_t page = lba / spp + i;
        if (page * spp >= capacity) break;
        uint16_t block =
            static_cast<uint16_t>(FirstUserBlock() + (page / g.pagesPerBlock) % userBlocks);
        if (std::find(profile_.uncPages.begin(), profile_.uncPages.end(), page) !=
            profile_.uncPages.end()) {
            block |= kUncBit;
        }
        PutBe16(out + 4 * i, block);
        PutBe16(out + 4 * i + 2, static_cast<uint16_t>(page % g.pagesPerBlock));
    }
    return true;
}

}  // namespace sim
