// The NAND array behind a simulated VX7092/VX7093 controller: pages with
// their spare areas per channel, CE, plane and block, erase counts, and the
// bad blocks that a fresh die comes with or that a failed erase leaves.
// Pages that were never programmed read as erased (0xFF) and cost nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "sim/drive/vx_flash_faults.h"

namespace sim {

struct FlashGeometry {
    int channels = 4;  // 1 to 4
    int ces = 2;       // CEs per channel, 1 to 8
    int planes = 2;    // 1 to 4
    uint32_t blocksPerPlane = 712;
    uint32_t pagesPerBlock = 576;
    uint32_t pageBytes = 16384;
    uint32_t spareBytes = 2208;

    uint32_t rawPageBytes() const { return pageBytes + spareBytes; }
};

// One physical page address.
struct FlashAddress {
    int channel = 0;
    int ce = 0;
    int plane = 0;
    uint32_t block = 0;
    uint32_t page = 0;
};

class FlashArray {
  public:
    explicit FlashArray(FlashGeometry geometry, FlashFaults faults = {})
        : geometry_(geometry), faults_(std::move(faults)) {}

    const FlashGeometry& geometry() const { return geometry_; }

    // Whether the address names a page of this array.
    bool Contains(const FlashAddress& at) const;
    bool IsBad(int channel, int ce, int plane, uint32_t block) const;
    void MarkBad(int channel, int ce, int plane, uint32_t block);
    uint32_t EraseCount(int channel, int ce, int plane, uint32_t block) const;
    // Program/erase cycles a test ran on a block and left it erased after:
    // the erase count grows by cycles. False outside the array or on a bad block.
    bool Cycle(int channel, int ce, int plane, uint32_t block, uint32_t cycles);

    // Reads page data then spare into out (rawPageBytes bytes); an erased
    // page reads all 0xFF. False for an address outside the array or a page
    // the rig made unreadable; a flipping page reads with its bits flipped.
    bool Read(const FlashAddress& at, uint8_t* out) const;
    // Programs up to rawPageBytes bytes (the rest of the page stays erased).
    // False outside the array, on a bad block, or on a page not erased. A
    // page whose program the rig drops reports success and stays erased.
    bool Program(const FlashAddress& at, const uint8_t* data, uint32_t length);
    // Whether a page was programmed since its block's last erase (a page
    // whose program the rig dropped was not).
    bool Programmed(const FlashAddress& at) const;
    // Erases a block of one plane. False outside the array or on a bad block.
    bool Erase(int channel, int ce, int plane, uint32_t block);

  private:
    uint64_t BlockKey(int channel, int ce, int plane, uint32_t block) const;

    FlashGeometry geometry_;
    FlashFaults faults_;
    std::unordered_map<uint64_t, std::unique_ptr<uint8_t[]>> pages_;
    std::unordered_map<uint64_t, uint32_t> eraseCounts_;
    std::unordered_set<uint64_t> bad_;
};

}  // namespace sim
