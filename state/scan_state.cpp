#include "state/scan_state.h"

#include <cstring>

uint8_t g_ScanFlashIdReply[1024] = {};
std::atomic<int32_t> g_ScanDeviceCount{0};
uint8_t g_DriveFlashId[6] = {};
std::atomic<int32_t> g_ScanFoundFlag{0};

std::atomic<uint32_t> PortRunningFlags[kMaxDisks];
std::atomic<int32_t> FixedPortCount{0};
VolumeBypassEntry VolumeBypassTable[kMaxDisks];

void ResetScanState() {
    std::memset(g_ScanFlashIdReply, 0, sizeof g_ScanFlashIdReply);
    g_ScanDeviceCount = 0;
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);
    g_ScanFoundFlag = 0;
    for (auto& flag : PortRunningFlags) flag = 0;
    FixedPortCount = 0;
    for (VolumeBypassEntry& entry : VolumeBypassTable) entry = VolumeBypassEntry{};
}
