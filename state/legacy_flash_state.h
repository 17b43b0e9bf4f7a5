// The process-wide values the VX7081 flash identification reads and writes:
// what the identity-update scan found, what the configuration expects, and
// the capacity the last flash-ID compare read. Written between runs (or by
// one port's compare) and read by every port thread, so each byte is atomic.
#pragma once

#include <atomic>
#include <cstdint>

// The first five ID bytes (maker first) of the drive the scan read last.
extern std::atomic<uint8_t> g_LegacyScanFlashId[5];
// The six ID bytes the flash-ID compare expects ([TEST] FLASHID0..5).
extern std::atomic<uint8_t> g_LegacyExpectedFlashId[6];
// The maker check of step 5: 0 none, 1..10 a maker (see CheckFlashMaker7081).
extern std::atomic<uint32_t> g_LegacyFlashMakerIndex;
// The layout check of step 5: bit 8 + CH marks channel CH present, bit CE
// chip enable CE; with all twelve bits set (kLegacyNoLayoutCheck) no check.
extern std::atomic<uint32_t> g_LegacyChCeMask;
inline constexpr uint32_t kLegacyNoLayoutCheck = 0x0FFF;
// The capacity in MiB that the run reports show, from the last compare.
extern std::atomic<uint32_t> g_LegacyCapacityMb;

void ResetLegacyFlashState();
