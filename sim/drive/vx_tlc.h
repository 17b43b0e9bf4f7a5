// The TLC layout of a simulated VX7093 on TLC flash: blocks below the first
// TLC block run as SLC (one page per word line); the others keep three bits
// a cell and are programmed through a fixed sequence of program steps
// ("indexes"), each step a pass over one word line with all of its pages.
//
// Layout type 3 has short word lines at the block's start (word line 0 holds
// one page, word lines 1 and 2 two, the rest three); any other type has three
// pages on every word line. The step sequence lags the passes as TLC cells
// need (a word line gets its last pass after its neighbours' first ones):
//
//   type 3:  0 1 2 1 3 | 4 3 2 | 5 4 3 | 6 5 4 | ...   (w0 once, w1 and w2 twice)
//   other:   0 1 0 2 1 0 | 3 2 1 | 4 3 2 | ...         (every word line three times)
//
// and ends where the block's last word line has had all of its passes.
// Word line w holds the physical pages FirstPageOf(w) .. + PagesOf(w) - 1.
//
// The TLC table the firmware answers (0xF0 0x22, 4096 bytes): bytes 0-1 the
// pages of a block in SLC use (its word lines) and 2-3 the first TLC block,
// big-endian; byte 4 the layout type; from byte 16 one byte per step, its
// word line, and 0xFF past the last step.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class VxTlcLayout {
  public:
    static constexpr uint32_t kTableBytes = 4096;
    static constexpr uint32_t kEntriesAt = 16;
    static constexpr uint8_t kNoWordLine = 0xFF;

    VxTlcLayout(uint8_t type, uint32_t pagesPerBlock);

    uint8_t type() const { return type_; }
    // Word lines of a block; also its pages in SLC use.
    uint32_t wordLines() const { return static_cast<uint32_t>(first_.size()); }
    // Program steps of a block.
    uint32_t steps() const { return static_cast<uint32_t>(order_.size()); }
    // The word line step index passes over; nullopt past the last step.
    std::optional<uint32_t> WordLineOf(uint32_t index) const;
    uint32_t PagesOf(uint32_t wordLine) const;
    uint32_t FirstPageOf(uint32_t wordLine) const { return first_[wordLine]; }
    // The 4096-byte table.
    void FillTable(uint8_t* out, uint16_t firstTlcBlock) const;

  private:
    uint8_t type_;
    std::vector<uint32_t> order_;  // word line of each step
    std::vector<uint32_t> first_;  // first physical page of each word line
};

// The steps one TLC block has taken since it was last erased: steps go in
// ascending order, each once, and the first pass over a word line is the one
// that places its data.
struct VxTlcBlockPasses {
    uint64_t eraseStamp = 0;  // the block's erase counts when these were taken
    int64_t lastStep = -1;
    std::vector<bool> passed;  // by word line
};

}  // namespace sim
