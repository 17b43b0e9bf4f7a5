/*
 * Holds the last scan's results and the latch that keeps page scans from overlapping each other or
 * a production run. A scan takes the latch with BeginPageScan and calls EndPageScan only after a
 * true return, since the end clears the flag without checking who set it. The flash-ID reply goes
 * in and out as a whole copy under one mutex.
 */
#include "state/scan_state.h"

#include <cstring>
#include <mutex>

#include "state/run_state.h"

uint8_t g_ScanFlashIdReply[1024] = {};
std::atomic<int32_t> g_ScanDeviceCount{0};
uint8_t g_DriveFlashId[6] = {};
std::atomic<int32_t> g_ScanFoundFlag{0};

std::atomic<int32_t> g_PortScanRunning{0};
std::atomic<uint32_t> PortRunningFlags[kMaxDisks];
std::atomic<int32_t> FixedPortCount{0};
VolumeBypassEntry VolumeBypassTable[kMaxDisks];

namespace {
std::mutex g_scanReplyLock;
}  // namespace

bool BeginPageScan() {
    if (RunHoldsAnyPort()) return false;
    int32_t idle = 0;
    // The exchange succeeds only from 0 to 1, so of two scans starting together one gets false.
    if (!g_PortScanRunning.compare_exchange_strong(idle, 1)) return false;
    // A run that began meanwhile keeps the drives.
    if (RunHoldsAnyPort()) {
        g_PortScanRunning = 0;
        return false;
    }
    return true;
}

void EndPageScan() {
    g_PortScanRunning = 0;
}

void KeepScanFlashIdReply(const uint8_t* reply) {
    std::lock_guard lock(g_scanReplyLock);
    std::memcpy(g_ScanFlashIdReply, reply, sizeof g_ScanFlashIdReply);
}

void CopyScanFlashIdReply(uint8_t (&out)[1024]) {
    std::lock_guard lock(g_scanReplyLock);
    std::memcpy(out, g_ScanFlashIdReply, sizeof out);
}

void ResetScanState() {
    {
        std::lock_guard lock(g_scanReplyLock);
        std::memset(g_ScanFlashIdReply, 0, sizeof g_ScanFlashIdReply);
    }
    g_ScanDeviceCount = 0;
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);
    g_ScanFoundFlag = 0;
    g_PortScanRunning = 0;
    for (auto& flag : PortRunningFlags) flag = 0;
    FixedPortCount = 0;
    for (VolumeBypassEntry& entry : VolumeBypassTable) entry = VolumeBypassEntry{};
}
