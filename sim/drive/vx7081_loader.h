// The VX7081's RAM as its ROM code sees it: the code download that fills it
// piece by piece, the start that checks the loaded code and jumps to it, and
// the DRAM the DRAM test image exercises.
//
// Download: pieces of whole sectors, at most 65536 bytes each. The first
// piece opens a load at its address; every later one must follow at the
// address where the load ends, and only after full pieces of 65536 bytes (a
// shorter piece is the last). A piece out of order, of the wrong size or
// past the RAM is refused and the load dropped.
//
// Start: at the address the load began, with a whole, unchanged code (its
// descriptor, vx7081_image.h); anything else does not start, and the load
// is dropped either way.
//
// DRAM test: the controller trains the DRAM with the setting byte the start
// command carries (byte 18) and, when that worked, runs a march over every
// cell of the chips the test covers (one, both with the dual bit 5 of byte
// 11), byte 27 times (at least once): patterns 00, FF, 55, AA and the low
// address byte, each written over the whole DRAM and read back.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/drive/vx7081_image.h"

namespace sim {

struct Vx7081DramConfig {
    // The setting byte (command byte 18) this board's DRAM trains with;
    // any other fails the training.
    uint8_t setting = 0;
    uint8_t chips = 1;  // 1 or 2
    uint32_t chipBytes = 64 * 1024;
    // A cell (byte address over both chips) whose bit 3 is stuck at 0; -1 none.
    int64_t badCell = -1;
};

// The DRAM test's verdict, as the flash-ID reply's byte 1 gives it.
enum class Vx7081DramVerdict : uint8_t { kPass = 0, kTrainingFailed = 1, kMissCompare = 2 };

class Vx7081Loader {
  public:
    static constexpr uint32_t kPieceBytes = 65536;
    static constexpr uint32_t kRamBytes = 4u << 20;

    // One download piece; true when taken.
    bool Piece(uint32_t address, const uint8_t* data, uint32_t length);
    // The start at address: the kind of code it started, kNone when the
    // start does not take.
    Vx7081CodeKind Start(uint32_t address);
    // Drops the load (the piece log stays).
    void Clear();
    // A reset or power cycle: the load, the running code and the piece log.
    void Forget() {
        Clear();
        running_.clear();
        pieces_.clear();
    }
    // The payload the last start took, as it was loaded (the pretest reads
    // its flash tables from it); empty after a start that did not take.
    const std::vector<uint8_t>& running() const { return running_; }

    bool loading() const { return !image_.empty(); }
    uint32_t loadedBytes() const { return static_cast<uint32_t>(image_.size()); }

    // Every piece taken since the last reset (address, length), for tests.
    struct PieceRecord {
        uint32_t address;
        uint32_t length;
    };
    const std::vector<PieceRecord>& pieces() const { return pieces_; }

  private:
    uint32_t base_ = 0;
    std::vector<uint8_t> image_;
    std::vector<uint8_t> running_;
    std::vector<PieceRecord> pieces_;
};

// The DRAM test on a board with this DRAM, as the start command asks it.
Vx7081DramVerdict RunVx7081DramTest(const Vx7081DramConfig& dram, uint8_t flags11,
                                    uint8_t setting18, uint8_t loops27);

}  // namespace sim
