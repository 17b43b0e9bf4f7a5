// Probes of the bridges and test fixtures a drive may sit behind.
#include <cstring>

#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "platform/debug.h"
#include "platform/storage.h"
#include "state/setting_flags.h"

namespace ps = platform::storage;

namespace {

// A 16-byte vendor CDB with byte 11 = 1 and the given bytes set.
void VendorCdb(uint8_t* cdb, uint8_t b0, uint8_t b1) {
    // Clearing all 16 bytes lets a caller reuse the buffer without keeping bytes set for an
    // earlier command.
    std::memset(cdb, 0, 16);
    cdb[0] = b0;
    cdb[1] = b1;
    cdb[11] = 1;
}

// INQUIRY of 36 bytes; true only when the command succeeded.
bool Inquiry36(DriveHandle handle, uint8_t* data, uint32_t timeoutSeconds) {
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
    std::memset(data, 0, 36);
    CmdStatus status = {};
    return SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 36, data, timeoutSeconds, handle) != 0;
}

}  // namespace

int IsLedBoardInquiry(DriveHandle handle) {
    uint8_t data[36];
    if (!Inquiry36(handle, data, 30)) return 0;
    // Needs all three marks: vrx at byte 5, RD3 at 12 and LED at 16.
    return std::memcmp(data + 5, "vrx", 3) == 0 && data[12] == 'R' && data[13] == 'D' &&
           data[14] == '3' && std::memcmp(data + 16, "LED", 3) == 0;
}

// A classification is made only from the answer of a command that succeeded:
// a failed INQUIRY leaves nothing in the buffer to judge by.
int IsVrxInquiryDevice(DriveHandle handle) {
    // With this setting on, the answer is 0 before any command is sent.
    if (SettingFlags.ENABLEPATAPASSTHROUGHUDMA) return 0;
    uint8_t data[36];
    if (!Inquiry36(handle, data, 5)) return 0;
    return std::memcmp(data + 5, "vrx", 3) == 0 && data[12] != 'R' && data[13] != 'D' &&
           data[14] != '3';
}

int IsGenesysBridge(DriveHandle handle) {
    // Other transports are turned away before the oversized INQUIRY goes out.
    if (GetTransportMode(handle) != kTransportScsi) return 0;
    // The buffer holds the whole allocation length the CDB names.
    constexpr uint32_t kAllocation = 0x552E;
    // Bytes 3 and 4 carry the allocation length high byte first, 0x55 and 0x2E for 0x552E; change
    // them together with kAllocation, or the transfer and the buffer no longer agree.
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x55, 0x2E, 0x00};
    std::vector<uint8_t> data(kAllocation, 0);
    CmdStatus status = {};
    if (!SPTISSD_ReadCMD(&status, cdb, sizeof cdb, kAllocation, data.data(), 5, handle)) return 0;
    // An H at byte 44 is enough by itself; otherwise the vendor text and a letter from N to Z at
    // byte 32 must both match.
    if (data[44] == 'H') return 1;
    return std::memcmp(data.data() + 8, "Genesys", 7) == 0 && data[32] >= 'N' && data[32] <= 'Z';
}

int Send_Genesys_ScanDevice(DriveHandle handle, uint8_t* out, uint32_t length) {
    if (handle == INVALID_HANDLE_VALUE) {
        platform::debug::OutputDebugString("[Send_Genesys_ScanDevice]: CreateHandle failed");
        return 0;
    }
    uint8_t cdb[16];
    VendorCdb(cdb, 0xF8, 0xFF);
    uint8_t reply[512] = {};
    CmdStatus status = {};
    int ok = SPTISSD_ReadCMD(&status, cdb, sizeof cdb, sizeof reply, reply, 30, handle);
    // The copy is made even when the command failed, so out may hold data while the result is 0.
    // At most 512 bytes are copied; a longer out keeps its remaining bytes as they were.
    if (out != nullptr) std::memcpy(out, reply, std::min<uint32_t>(length, sizeof reply));
    return ok && std::memcmp(reply + 128, "VRX", 3) == 0;
}

// Tries two vendor commands in turn. The result is 1 only for the first one's 55 AA signature at
// bytes 30 and 31; a VRX answer to the second shows only in g_BridgeType, which keeps its earlier
// value when neither matches. reply512 must hold 512 bytes and receives the first command's reply
// only.
int DetectBridgeType(DriveHandle handle, uint8_t* reply512) {
    uint8_t cdb[16];
    VendorCdb(cdb, 0xF0, 0x83);
    cdb[6] = 1;
    cdb[15] = 1;
    std::memset(reply512, 0, 512);
    CmdStatus status = {};
    if (SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 512, reply512, 10, handle) &&
        reply512[30] == 0x55 && reply512[31] == 0xAA) {
        g_BridgeType = 0;
        return 1;
    }
    // Rebuilding the CDB also drops bytes 6 and 15, which were set for the first command alone.
    VendorCdb(cdb, 0xF8, 0x00);
    uint8_t second[512] = {};
    if (SPTISSD_ReadCMD(&status, cdb, sizeof cdb, sizeof second, second, 10, handle) &&
        std::memcmp(second, "VRX", 3) == 0) {
        g_BridgeType = 1;
    }
    return 0;
}

// Opens its own handle for the probe and closes it whatever the outcome; when the open fails,
// reply512 is left untouched.
int DetectBridgeTypeById(const DrivePass& pass, DriveId driveId, uint8_t* reply512) {
    DriveHandle handle = GetHandleID(pass, driveId);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    int result = DetectBridgeType(handle, reply512);
    ps::CloseDrive(handle);
    return result;
}

void ReadTesterConfig(DriveHandle handle) {
    // Cleared before the command, so a failed read leaves both flags 0 instead of those of an
    // earlier fixture.
    g_FixtureFlagA = 0;
    g_FixtureFlagB = 0;
    uint8_t cdb[16];
    VendorCdb(cdb, 0xF0, 0x02);
    uint8_t reply[512] = {};
    CmdStatus status = {};
    if (!SPTISSD_ReadCMD(&status, cdb, sizeof cdb, sizeof reply, reply, 30, handle)) return;
    if (reply[497] == 8) g_FixtureFlagA = 1;
    if (reply[511] == 1) g_FixtureFlagB = 1;
}

// Sends two START STOP UNIT commands that differ in byte 4, 0 then 1 for the Genesys tester and 2
// then 0 otherwise. Their results are not looked at; success is judged only by the drive turning
// ready afterwards.
int TesterPowerCycle(DriveHandle handle, int wait) {
    const bool genesys = g_TesterType == kTesterGenesys;
    const uint8_t first = genesys ? 0 : 2;
    const uint8_t second = genesys ? 1 : 0;
    CmdStatus status = {};
    uint8_t cdb[16] = {0x1B};
    cdb[4] = first;
    SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 0, nullptr, 30, handle);
    if (wait) VendorWait(genesys ? 1500 : 3000);
    cdb[4] = second;
    SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 0, nullptr, 30, handle);
    // Polls up to 100 times, pausing after each failed try, and returns at the first ready answer.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (TestUnitReady(&status, handle)) return 1;
        VendorWait(100);
    }
    return 0;
}
