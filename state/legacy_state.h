// The switches of the VX7081 generation that its transport reads and its
// engine sets: written by the legacy engine before it sends, read by every
// legacy transfer of every port thread.
#pragma once

#include <atomic>
#include <cstdint>

// Nonzero: the drive takes mailbox transfers as SMART commands (0xB0, the
// log and read-data forms) instead of sector reads and writes.
extern std::atomic<int32_t> g_LegacySmartSwitchA;
// 1: the vendor writes F1 28 and F1 6B run with the long time-out (3000 s,
// or the TIMEOUT setting when that is larger).
extern std::atomic<int32_t> g_LegacyLongTimeoutSwitch;
// The command layer's name for the same switch.
inline std::atomic<int32_t>& LongCommandFlag = g_LegacyLongTimeoutSwitch;
// Set while a legacy job runs with no device behind it: the job-level
// commands answer success and send nothing.
extern std::atomic<int32_t> g_LegacyNoDevice;

// The one-at-a-time latch over the ports of a run: a busy word and one byte
// per slot 1 to 16 (index 0 unused); cleared at the start of a run.
extern std::atomic<uint32_t> g_SingleRunBusy;
extern std::atomic<uint8_t> g_SingleRunSlots[17];

void ResetLegacyState();
