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

}  // namespace sim
