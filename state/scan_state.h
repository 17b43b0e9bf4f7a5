// What the last scan found and which scan indexes a run uses, with the
// volumes the scan leaves alone and the fixed USB ports.
#pragma once

#include <atomic>
#include <cstdint>

#include "state/limits.h"

// The last scan: the flash-ID reply of the drive last read, how many drives
// it found (0 = none known), the connected drive's 6-byte flash ID.
// Written by the scan thread, read by the user-interface thread.
extern uint8_t g_ScanFlashIdReply[1024];
extern std::atomic<int32_t> g_ScanDeviceCount;
extern uint8_t g_DriveFlashId[6];
extern std::atomic<int32_t> g_ScanFoundFlag;

// The scan thread keeps a drive's reply and the window's thread takes a
// copy of it, each under one lock, so that the copy is never half of two
// drives' replies.
void KeepScanFlashIdReply(const uint8_t* reply);
void CopyScanFlashIdReply(uint8_t (&out)[1024]);

// The window's one scan flag: set while a scan rewrites the port tables (the
// Test page's, the auto-test's and every page's), taken in one step, so two
// scans never fill the tables at once and Start never reads them half made.
extern std::atomic<int32_t> g_PortScanRunning;
// A page's scan takes the flag: false while another scan holds it or a
// production run uses the drives (a scan would open them between the run's
// commands and renumber its ports; RunHoldsAnyPort).
bool BeginPageScan();
void EndPageScan();

// Per scan index, 1 while a production run uses it.
extern std::atomic<uint32_t> PortRunningFlags[kMaxDisks];
// Fixed USB ports loaded from the fixed-port file.
extern std::atomic<int32_t> FixedPortCount;

// Volumes the scan leaves alone; index 0 is drive letter C.
struct VolumeBypassEntry {
    int32_t skip = 0;
    char letter = 0;
};
extern VolumeBypassEntry VolumeBypassTable[kMaxDisks];

// Back to the state before any scan (for tests).
void ResetScanState();
