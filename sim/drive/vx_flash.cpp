/*
 * Stores programmed pages sparsely in a hash map and keeps erase counts and bad blocks beside it,
 * all indexed through one packed block key. Addresses are range-checked before a page is read,
 * programmed or erased. Data goes in through Program, stays until Erase or Cycle removes it, and
 * comes back through Read, which lays the configured faults over the caller's copy, so the stored
 * bytes stay as programmed.
 */
#include "sim/drive/vx_flash.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sim/drive/isp_read_back.h"

namespace sim {

// Packs channel, CE and plane above bit 32 and the block below. The factors 8 and 4 leave room for
// CE 0-7 and plane 0-3: channel 1, CE 1, plane 1 gives (1 * 8 + 1) * 4 + 1 = 37 in the upper half.
uint64_t FlashArray::BlockKey(int channel, int ce, int plane, uint32_t block) const {
    return ((static_cast<uint64_t>(channel) * 8 + static_cast<uint64_t>(ce)) * 4 +
            static_cast<uint64_t>(plane))
               << 32 |
           block;
}

bool FlashArray::Contains(const FlashAddress& at) const {
    return at.channel >= 0 && at.channel < geometry_.channels && at.ce >= 0 &&
           at.ce < geometry_.ces && at.plane >= 0 && at.plane < geometry_.planes &&
           at.block < geometry_.blocksPerPlane && at.page < geometry_.pagesPerBlock;
}

bool FlashArray::IsBad(int channel, int ce, int plane, uint32_t block) const {
    return bad_.count(BlockKey(channel, ce, plane, block)) != 0;
}

void FlashArray::MarkBad(int channel, int ce, int plane, uint32_t block) {
    if (!Contains({channel, ce, plane, block, 0})) return;
    bad_.insert(BlockKey(channel, ce, plane, block));
}

uint32_t FlashArray::EraseCount(int channel, int ce, int plane, uint32_t block) const {
    auto it = eraseCounts_.find(BlockKey(channel, ce, plane, block));
    return it == eraseCounts_.end() ? 0 : it->second;
}

// A bad block still reads; Program, Erase and Cycle turn it away.
bool FlashArray::Read(const FlashAddress& at, uint8_t* out) const {
    if (!Contains(at) || faults_.Unreadable(at.block, at.page)) return false;
    // Multiplying by the pages per block gives each block a run of consecutive keys, which Erase
    // and Cycle rely on.
    uint64_t key =
        BlockKey(at.channel, at.ce, at.plane, at.block) * geometry_.pagesPerBlock + at.page;
    auto it = pages_.find(key);
    if (it == pages_.end()) {
        std::memset(out, 0xFF, geometry_.rawPageBytes());
    } else {
        std::memcpy(out, it->second.get(), geometry_.rawPageBytes());
    }
    if (faults_.Flips(at.block, at.page) && faults_.FlipsOn(at.channel, at.ce) &&
        faults_.flipByte < geometry_.rawPageBytes()) {
        out[faults_.flipByte] ^= faults_.flipMask;
    }
    // Later faults replace earlier ones: a constant fill hides a flip, and noise hides both.
    if (const int byte = faults_.ReadsAs(at.block, at.page); byte >= 0) {
        std::memset(out, byte, geometry_.rawPageBytes());
    }
    if (faults_.ReadsNoise(at.block, at.page)) {
        // Folding in the key's upper half lets the die shape the noise, and the seed repeats for
        // the same page.
        const uint32_t seed = static_cast<uint32_t>(key) ^ static_cast<uint32_t>(key >> 32);
        FillNoise(seed, out, geometry_.rawPageBytes());
    }
    return true;
}

bool FlashArray::Program(const FlashAddress& at, const uint8_t* data, uint32_t length) {
    if (!Contains(at) || IsBad(at.channel, at.ce, at.plane, at.block)) return false;
    uint64_t key =
        BlockKey(at.channel, at.ce, at.plane, at.block) * geometry_.pagesPerBlock + at.page;
    if (pages_.count(key) != 0) return false;  // NAND programs only erased pages
    // Leaves no entry, so Programmed stays false and a later Program is not refused as a rewrite.
    if (faults_.DropsProgram(at.block, at.page)) return true;
    auto page = std::make_unique<uint8_t[]>(geometry_.rawPageBytes());
    std::memset(page.get(), 0xFF, geometry_.rawPageBytes());
    // Longer data is cut at the page end; shorter data leaves the 0xFF fill behind it.
    std::memcpy(page.get(), data, std::min(length, geometry_.rawPageBytes()));
    pages_.emplace(key, std::move(page));
    return true;
}

bool FlashArray::Programmed(const FlashAddress& at) const {
    if (!Contains(at)) return false;
    return pages_.count(BlockKey(at.channel, at.ce, at.plane, at.block) * geometry_.pagesPerBlock +
                        at.page) != 0;
}

bool FlashArray::Erase(int channel, int ce, int plane, uint32_t block) {
    if (!Contains({channel, ce, plane, block, 0}) || IsBad(channel, ce, plane, block)) {
        return false;
    }
    uint64_t first = BlockKey(channel, ce, plane, block) * geometry_.pagesPerBlock;
    for (uint32_t page = 0; page < geometry_.pagesPerBlock; ++page) pages_.erase(first + page);
    ++eraseCounts_[BlockKey(channel, ce, plane, block)];
    return true;
}

bool FlashArray::Cycle(int channel, int ce, int plane, uint32_t block, uint32_t cycles) {
    if (!Contains({channel, ce, plane, block, 0}) || IsBad(channel, ce, plane, block)) {
        return false;
    }
    // Zero cycles succeeds and keeps both data and count.
    if (cycles == 0) return true;
    // A whole array is cycled at once: walk whichever is smaller, the block's
    // pages or the pages programmed anywhere.
    const uint64_t first = BlockKey(channel, ce, plane, block) * geometry_.pagesPerBlock;
    const uint64_t end = first + geometry_.pagesPerBlock;
    // With 10 pages stored and 576 per block, this visits 10 entries instead of trying 576 keys.
    if (pages_.size() < geometry_.pagesPerBlock) {
        for (auto it = pages_.begin(); it != pages_.end();) {
            it = it->first >= first && it->first < end ? pages_.erase(it) : std::next(it);
        }
    } else {
        for (uint64_t key = first; key < end; ++key) pages_.erase(key);
    }
    eraseCounts_[BlockKey(channel, ce, plane, block)] += cycles;
    return true;
}

}  // namespace sim
