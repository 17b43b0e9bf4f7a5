// The DRAM test of the VX7081 generation: the DRAM test image is loaded with
// the DRAM settings of the production configuration and started, and the
// controller's verdict read back from the flash-ID reply.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// The DRAM settings, as [TEST] of the job's configuration holds them.
struct LegacyDramSettings {
    int32_t size = 0;     // DRAMSize
    int32_t setting = 0;  // DRAMSetting
    int32_t vendor = 0;   // DRAMVENDOR
    int32_t clock = 0;    // DRAMCLOCK
    int32_t loops = 0;    // DRAMTESTLOOP
    int32_t dual = 0;     // DUALDRAM
};
// From "\Config\<ConfigName>.ini" under the program folder; 0 for a missing key.
LegacyDramSettings ReadDramSettings7081(const VRXTest7081* job);
// Sets the DRAM test's fields (bytes 11, 18 and 27) of a command sector
// that holds the image's header.
void ApplyDramSettings7081(const LegacyDramSettings& settings, uint8_t sector[512]);

// 1 when the DRAM test passed, else 0 with ErrorCode 162, the SubCode of
// the failure, and the verdict in DramFailed, DramFailKind and DramResult.
int DramTest7081(VRXTest7081* job);
