// Pages of the simulated NAND array that misbehave, as a rig describes them:
// pages that read back with bits flipped, pages that cannot be read at all,
// and pages whose program the die reports done but never makes. Each fault
// names a block and a page range and holds on every die (channel, CE,
// plane), so that a tool that walks any die meets it.
//
//   FlashFlipPages=5:3 7:0-15   ; block:page or block:first-last
//   FlashFlipByte=17            ; ... the byte of the page that flips (default 0)
//   FlashFlipMask=0x10          ; ... and its bits (default 0x01)
//   FlashFlipDie=0:1            ; ... only on this die, channel:CE (default every die)
//   FlashUnreadablePages=9:2    ; reads of these pages fail
//   FlashDropPrograms=11:0-3    ; programs there report success, the page stays erased
//   FlashErasedPages=4:0        ; reads there succeed but give an erased page (all 0xFF),
//                               ; as a page whose program was lost reads
//   FlashZeroPages=4:0          ; reads there succeed but give all zero bytes, as a
//                               ; controller that hands back its buffer unfilled
//   FlashNoisePages=4:1         ; reads there succeed but give noise (the same for the
//                               ; same page), as a page whose cells lost their charge
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class RigFile;

struct FlashPageRange {
    uint32_t block = 0;
    uint32_t firstPage = 0;
    uint32_t lastPage = 0;

    bool Holds(uint32_t b, uint32_t page) const {
        return b == block && page >= firstPage && page <= lastPage;
    }
};

struct FlashFaults {
    std::vector<FlashPageRange> flip;
    uint32_t flipByte = 0;
    uint8_t flipMask = 0x01;
    std::vector<FlashPageRange> unreadable;
    std::vector<FlashPageRange> dropPrograms;
    std::vector<FlashPageRange> readErased;
    std::vector<FlashPageRange> readZero;
    std::vector<FlashPageRange> readNoise;
    int flipChannel = -1;  // the die the flip is on (-1: every die)
    int flipCe = -1;

    bool Flips(uint32_t block, uint32_t page) const;
    // ... on this die.
    bool FlipsOn(int channel, int ce) const {
        return flipChannel < 0 || (channel == flipChannel && ce == flipCe);
    }
    bool Unreadable(uint32_t block, uint32_t page) const;
    bool DropsProgram(uint32_t block, uint32_t page) const;
    // The byte a page's read gives everywhere whatever it holds, or -1.
    int ReadsAs(uint32_t block, uint32_t page) const;
    bool ReadsNoise(uint32_t block, uint32_t page) const;
};

// Reads the keys above from a drive's section; nullptr, or the name of the
// key whose value is not valid.
const char* ParseFlashFaultKeys(const RigFile& file, const std::string& section,
                                FlashFaults* faults);

}  // namespace sim
