// What the flash-ID reply tells an engineer's information view beyond the
// production fields: the valid CID copy, the cell type, the spare blocks and
// the dies. Internal to sim/drive.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/drive/vx_controller.h"

namespace sim {

// Writes those fields into the 1024-byte reply. diePresent(ce, channel)
// says whether a die answers at that position; badSuperBlocks is what the
// last pretest retired.
void PutFlashIdInformation(uint8_t* reply, const VxProfile& profile, const FlashArray& flash,
                           uint32_t badSuperBlocks,
                           const std::function<bool(int ce, int channel)>& diePresent);

// The parameter block's geometry words: channels and CEs in card mode 1
// (bits 3-5 and 0-2, each less one) and the pages per block at 58.
void PutCardModeGeometry(uint8_t* parameter, const FlashGeometry& geometry);

// IDENTIFY word 77 bits 1-3: the link runs at the highest speed word 76
// offers (1 Gen1, 2 Gen2, 3 Gen3).
void PutCurrentSataSpeed(uint8_t* identify);

}  // namespace sim
