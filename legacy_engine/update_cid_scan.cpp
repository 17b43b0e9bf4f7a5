#include "legacy_engine/update_cid_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devio/ata_text.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/page_scan.h"
#include "devio/port_claim.h"
#include "devio/shared_helpers.h"
#include "devio/transport.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/update_cid_settings.h"
#include "platform/debug.h"
#include "state/legacy_flash_state.h"
#include "state/scan_state.h"

namespace {

constexpr uint32_t kTesterStatusSeconds = 60;
constexpr uint8_t kTesterBusyBit = 0x01;

// The tester's status block (F0 83); false when the read itself failed.
bool ReadTesterStatus(DriveHandle handle, uint8_t* reply512) {
    uint8_t cdb[16] = {0xF0, 0x83};
    cdb[11] = 1;
    std::memset(reply512, 0, 512);
    CmdStatus status{};
    return SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 512, reply512, kTesterStatusSeconds, handle) !=
           0;
}

bool TesterBusy(const uint8_t* reply512) {
    return (reply512[12] & kTesterBusyBit) != 0;
}

// The knock: the five reads that wake the controller's vendor mode.
bool Knock(DriveHandle handle, TransportMode mode) {
    CmdStatus status{};
    uint8_t sector[512];
    for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u, 0x55AAu}) {
        if (!ReadSectors(&status, handle, lba, sector, sizeof sector, 40, mode)) return false;
    }
    return true;
}

// A tester's port that reports itself busy is woken: the knock, else a
// stop and start of the unit and Test Unit Ready until it answers.
void WakeTesterPort(DriveHandle handle, TransportMode mode) {
    uint8_t reply[512];
    ReadTesterStatus(handle, reply);
    CmdStatus status{};
    for (int round = 0; round < 5 && TesterBusy(reply); ++round) {
        if (Knock(handle, mode)) {
            ReadTesterStatus(handle, reply);
            break;
        }
        uint8_t startStop[6] = {0x1B, 0, 0, 0, 2, 0};
        SPTISSD_ReadCMD(&status, startStop, sizeof startStop, 0, nullptr, 10, handle);
        VendorWait(4000);
        startStop[4] = 0;
        SPTISSD_ReadCMD(&status, startStop, sizeof startStop, 0, nullptr, 10, handle);
        for (int i = 0; i < 10; ++i) {
            if (TestUnitReady(&status, handle)) break;
            ReadTesterStatus(handle, reply);
            if (!TesterBusy(reply)) break;
        }
        ReadTesterStatus(handle, reply);
    }
}

void ClearPortMarks(UpdateCidRunState& state, int port) {
    state.ReadyMarks[port] = 0;
    state.PresentMarks[port] = 0;
    state.DeviceMap[port] = 0xFF;
}

// The CID read: block F0 0A with the CID's location from the flash-ID reply.
bool ReadCid(DriveHandle handle, const uint8_t* reply1024, uint8_t* cid128) {
    uint8_t block[16] = {0xF0, 0x0A};
    block[2] = reply1024[564];
    block[3] = reply1024[565];
    block[8] = 0x11;
    block[11] = 2;
    uint8_t data[1024] = {};
    if (!VendorCmdRead7081(0, nullptr, nullptr, handle, data, sizeof data, block)) return false;
    std::memcpy(cid128, data + 384, 128);
    return true;
}

bool ReadIdentifyPage(DriveHandle handle, uint8_t* identify512) {
    uint8_t block[16] = {0xF0, 0x3F};
    block[11] = 1;
    return VendorCmdRead7081(0, nullptr, nullptr, handle, identify512, 512, block) != 0;
}

}  // namespace

bool UpdateCidPortHasCard(int port) {
    if (port < 1 || port > kMaxPorts || !PortFoundFlags[port]) return false;
    return PortCardFlags[port] == 1 || PortScanFailures[port] == kScanOtherModel;
}

int ReadUpdateCidFlashId(DriveHandle handle, uint8_t* reply1024) {
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    std::memset(reply1024, 0, 1024);
    return VendorCmdRead7081(0, nullptr, nullptr, handle, reply1024, 1024, block);
}

std::string IdentifyWordsText(const uint8_t* identify, int firstWord, int lastWord) {
    const int words = std::max(lastWord - firstWord + 1, 0);
    std::string text = AtaText(identify + 2 * firstWord, 2 * static_cast<size_t>(words));
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void EnumerateUpdateCidDrives(UpdateCidRunState& state) {
    platform::debug::OutputDebugString("[OnlyUpdateCID_Identify] : ScanDrive START\n");
    for (int port = 1; port <= kUpdateCidPorts; ++port) ClearPortMarks(state, port);
    PageDiskWalk walk;
    walk.lastPort = kUpdateCidPorts;
    walk.slotUpdate = 1;
    walk.clearFirst = true;
    WalkPageScanDisks(walk);
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        state.PresentMarks[port] = PortFoundFlags[port] ? 1 : 0;
        state.ReadyMarks[port] = UpdateCidPortHasCard(port) ? 1 : 0;
        state.DeviceMap[port] = PortDriveTable[port];
    }
    platform::debug::OutputDebugString("[OnlyUpdateCID_Identify] : ScanDrive END\n");
}

void ShowUpdateCidPortInfo(UpdateCidRunHost& host, int port, DriveHandle handle,
                           const uint8_t* reply, const char* capacityUnit) {
    char text[64];
    const uint32_t sectors = static_cast<uint32_t>(reply[20]) << 24 |
                             static_cast<uint32_t>(reply[21]) << 16 |
                             static_cast<uint32_t>(reply[22]) << 8 | reply[23];
    host.PortCellText(port, kCidColCapacity,
                      std::to_string(static_cast<int>(sectors / 2048)) + capacityUnit);

    uint8_t parameter[512] = {};
    if (SendRawVendorReadF004(handle, parameter, sizeof parameter)) {
        std::snprintf(text, sizeof text, "%d", parameter[54] | parameter[55] << 8);
        host.PortCellText(port, kCidColBadBlock, text);
    }

    uint8_t identify[512] = {};
    if (ReadIdentifyPage(handle, identify)) {
        host.PortCellText(port, kCidColSerial, IdentifyWordsText(identify, 10, 19));
        host.PortCellText(port, kCidColModel, IdentifyWordsText(identify, 27, 46));
        host.PortCellText(port, kCidColFwVer, IdentifyWordsText(identify, 23, 26));
    }

    uint8_t maker = g_LegacyScanFlashId[0].load();
    if (maker == 0) {
        uint8_t own[6];
        if (SelectFlashIdEntry7081(reply, own)) maker = own[0];
    }
    host.PortCellText(port, kCidColFlash,
                      FlashMakerName7081(maker) + FlashCellSuffix7081(reply[42]));
}

UpdateCidScanResult ScanUpdateCidPorts(UpdateCidRunState& state, UpdateCidRunHost& host) {
    UpdateCidScanResult result;
    for (auto& byte : g_LegacyScanFlashId) byte = 0;
    bool haveExpected = false;
    const bool tester = g_TesterType.load() == kTesterFixture && g_FixtureFlagA != 0;

    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        if (!state.PresentMarks[port] && !state.ReadyMarks[port]) {
            host.PortStatus(port, "No Card !", kCidScanColorNeutral);
            continue;
        }
        DriveHandle handle = INVALID_HANDLE_VALUE;
        // The scan's while it reads it: a drive another holder has is left alone.
        PortClaim claim;
        std::string heldBy;
        if (state.ReadyMarks[port] && !claim.Take(port, DriveHolder("the scan"), &heldBy)) {
            state.ReadyMarks[port] = 0;
            host.PortStatus(port, DriveInUseText(port, heldBy), kCidScanColorFail);
            continue;
        }
        if (!state.ReadyMarks[port] || OpenDriveHandle(claim.pass(), port, &handle, 1) == 0) {
            state.ReadyMarks[port] = 0;
            host.PortStatus(port, "Card Fail !", kCidScanColorFail);
            continue;
        }
        if (tester) WakeTesterPort(handle, PortTransportModes[port]);

        host.PortStatus(port, "Ready", kCidScanColorReady);
        uint8_t reply[1024] = {};
        if (!ReadUpdateCidFlashId(handle, reply)) {
            host.PortStatus(port, "Read FlashID fail!", kCidScanColorNeutral);
            CloseDriveHandle(port, handle, 1);
            continue;
        }
        uint8_t id[6] = {};
        if (!SelectFlashIdEntry7081(reply, id)) {
            host.PortStatus(port, "FlashID is Empty!", kCidScanColorNeutral);
            CloseDriveHandle(port, handle, 1);
            continue;
        }
        if (!haveExpected) {
            haveExpected = true;
            std::memcpy(result.ExpectedFlashId, id, 6);
            for (int i = 0; i < 5; ++i) g_LegacyScanFlashId[i] = id[i];
        }
        if (reply[4] != kCidIspState) {
            // The port keeps its ready mark: a START runs it and its row
            // then tells why it failed.
            host.PortStatus(port, "Not ISP Mode", kCidScanColorNeutral);
            CloseDriveHandle(port, handle, 1);
            continue;
        }

        ShowUpdateCidPortInfo(host, port, handle, reply);
        ++result.ReadyPorts;

        if (!result.Fill.Filled) {
            uint8_t identify[512] = {};
            if (ReadIdentifyPage(handle, identify)) {
                UpdateCidScanFill& fill = result.Fill;
                fill.Filled = true;
                fill.Port = port;
                fill.ModelName = IdentifyWordsText(identify, 27, 46);
                fill.VendorText = IdentifyWordsText(identify, 129, 159);
                fill.FirmwareVersion = IdentifyWordsText(identify, 23, 26);
                fill.Serial = IdentifyWordsText(identify, 10, 19);
                fill.CidRead = ReadCid(handle, reply, fill.Cid);
            }
        }
        CloseDriveHandle(port, handle, 1);
    }
    return result;
}
