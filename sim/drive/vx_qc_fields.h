// What a finished drive reports that a QC check compares and nothing else
// of the controller model decides: the DRAM size in the flash-ID reply, the
// blocks that went bad after the factory in the parameter block, and the two
// faults of a drive that leaves production other than it was set up (a
// capacity short of the one it was given, a CID keeping another SATA
// speed). Internal to sim/drive.
#pragma once

#include <cstdint>

#include "sim/drive/vx_controller.h"

namespace sim {

// Flash-ID byte 12: the DRAM setting byte (size code in bits 0-2).
void PutFlashIdDramSize(uint8_t* reply, const VxProfile& profile);

// Parameter bytes 138-139: the blocks marked bad beyond those the array
// came with.
void PutGrownBadCount(uint8_t* parameter, const VxProfile& profile, const FlashArray& flash);

// The capacity a drive reports for the one it was given.
uint64_t ShortOfCapacity(uint64_t sectors, const VxProfile& profile);

// System page 0 as the ISP writes it: the CID's maximum SATA speed bits
// (byte 386 bits 2-3: 1 Gen1, 2 Gen2, 0 Gen3) replaced when the profile
// keeps its own speed.
void ApplyCidSataSpeed(uint8_t* systemPage, const VxProfile& profile);

}  // namespace sim
