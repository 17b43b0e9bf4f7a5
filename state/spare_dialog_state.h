// Values that the small stand-alone dialogs (a new configuration's list
// number, the RDT result thresholds) keep for the life of the process.
#pragma once

#include <cstdint>

// The list number last entered for a new configuration (at most 127
// characters and the terminator).
inline constexpr int kNewConfigListNoSize = 128;
extern char NewConfigListNo[kNewConfigListNoSize];

// The RDT result thresholds; zero at start.
struct RDTResultThresholdSet {
    int32_t EccThreshold1 = 0;  // in bits
    int32_t EccThreshold2 = 0;
    int32_t NewBadThreshold1 = 0;
    int32_t NewBadThreshold2 = 0;
    int32_t SumBadThreshold1 = 0;
    int32_t SumBadThreshold2 = 0;
};
extern RDTResultThresholdSet RDTResultThresholds;

void ResetSpareDialogState();
