#include "devio/drive_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devio/command_outcome.h"
#include "devio/devio_reset.h"
#include "devio/drive_link.h"
#include "devio/drive_open_internal.h"
#include "devio/port_claim.h"
#include "devio/shared_helpers.h"
#include "devio/usb_port_map.h"
#include "devio/vendor_wrappers.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "state/drive_owners.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "state/tester_port_mapping.h"
#include "ui/prompter.h"

namespace ps = platform::storage;

uint8_t PortDriveTable[kMaxPorts + 1];
int32_t PortDiskTable[kMaxPorts + 1];
uint8_t PortFoundFlags[kMaxPorts + 1];
uint8_t PortCardFlags[kMaxPorts + 1];
uint8_t PortTransportModes[kMaxPorts + 1];
uint8_t PortScanFailures[kMaxPorts + 1];
uint32_t g_PortFoundCount = 0;

uint8_t DiskDriveIdTable[kMaxDisks];
DiskLetterRecord DiskLetterTable[kMaxDisks];
uint8_t g_ReservedLetterTable[kMaxDisks][4];
uint8_t g_AssignedLetterTable[kMaxDisks];
uint32_t g_SystemDisk = 255;
uint32_t g_ProgramDisk = 255;

std::atomic<uint32_t> g_TesterType{kTesterPlainDisk};
uint32_t g_FixtureFlagA = 0;
uint32_t g_FixtureFlagB = 0;
uint32_t g_BridgeType = 0;
uint32_t g_UsbSlotValid[kMaxPorts];

using devio_detail::FixedPortMode;
using devio_detail::LockOrClose;
using devio_detail::SlotPath;
using devio_detail::ValidPort;

namespace {

constexpr uint32_t kFlashIdRetries = 5;
constexpr uint32_t kMailboxReadTimeout = 30;
constexpr uint8_t kNoLetter = 0xFF;

// Starts out as if a scan had just cleared everything.
struct TablesAtStart {
    TablesAtStart() { ResetDriveScanTables(); }
} g_tablesAtStart;

// A known drive letter (C to Z) of the scan, else 0.
char LetterOf(int letter) {
    return letter >= 'C' && letter <= 'Z' ? static_cast<char>(letter) : 0;
}

// The knock's reply names a controller of the family ("VX" and four letters
// or digits) that is not one of ours.
bool KnockNamesOtherModel(DriveHandle handle, TransportMode mode) {
    CmdStatus status = {};
    uint8_t reply[kVendorSectorSize];
    for (uint32_t lba : kKnockLbas) {
        if (!ReadSectors(&status, handle, lba, reply, sizeof reply, kMailboxReadTimeout, mode)) {
            return false;
        }
    }
    std::memset(reply, 0, sizeof reply);
    if (!ReadSectors(&status, handle, kMailboxLba, reply, sizeof reply, kMailboxReadTimeout,
                     mode)) {
        return false;
    }
    const uint8_t* text = reply + kMailboxModelOffset;
    if (text[0] != 'V' || text[1] != 'X') return false;
    for (uint32_t i = 2; i < kModelTextLength; ++i) {
        if (!std::isalnum(text[i])) return false;
    }
    return !ControllerModelShown(-1, reply, sizeof reply);
}

// The flash-ID read of a scan. *modelShown: this drive's own replies named
// the controller model (the knock on the mailbox road, the model check on the
// direct-ATA road), which is what makes it a drive of ours. *failure: why a
// drive that is one of the family did not give its reply (kScanOk for any
// other disk).
int ReadFlashIdForScan(DriveHandle handle, uint8_t* replyOut, uint32_t length, TransportMode mode,
                       bool* modelShown, ScanFailure* failure = nullptr) {
    *modelShown = false;
    if (failure != nullptr) *failure = kScanOk;
    if (handle == INVALID_HANDLE_VALUE) {
        platform::debug::OutputDebugString(
            "[Inquiry_And_ReadFlashID]: Device handle is not valid\n");
        return 0;
    }
    if (!ps::LockDrive(handle)) {
        TraceLog(
            "[Inquiry_And_ReadFlashID]: the drive is in use by another program or "
            "mounted; not read\n");
        return 0;
    }
    ps::DismountDrive(handle);
    CmdStatus status = {};
    uint8_t reply[kFlashIdReplySize];
    int result = RetryToReadFlashID(&status, handle, reply, sizeof reply, mode);
    bool shown = result != 0;
    if (!result && failure != nullptr) {
        // A drive that stops answering is a drive that is there; a knock
        // that names another model comes from a controller of the family.
        if (ClassifyCommand(result, status) == CommandOutcome::kTimeout) {
            *failure = kScanNoAnswer;
        } else if (ClassifyCommand(result, status) != CommandOutcome::kGone &&
                   !SettingFlags.Vavira && KnockNamesOtherModel(handle, mode)) {
            *failure = kScanOtherModel;
        }
    }
    if (SettingFlags.Vavira) {
        // The direct road has no knock: the model text proves the controller.
        uint8_t sector[kVendorSectorSize] = {};
        CmdStatus sectorStatus = {};
        bool sectorRead = ReadSectors(&sectorStatus, handle, kMailboxLba, sector, sizeof sector,
                                      kMailboxReadTimeout, mode) != 0;
        int state = FlashIdFwState(reply, sizeof reply);
        const uint8_t* where = state == kFwIsp ? reply : (sectorRead ? sector : nullptr);
        uint32_t whereLength = state == kFwIsp ? sizeof reply : sizeof sector;
        CheckControllerModel(state, where, whereLength);
        shown = result != 0 && ControllerModelShown(state, where, whereLength);
    }
    ps::UnlockDrive(handle);
    ps::IsDriveMounted(handle);
    if (result && replyOut != nullptr) {
        std::memcpy(replyOut, reply, std::min<uint32_t>(length, sizeof reply));
    }
    *modelShown = shown;
    return result;
}

// Port number checks: a fixture or bridge that names a port outside 1-16 is
// refused rather than folded onto another port's tables.
bool RefusePort(const char* road, int port) {
    TraceLog("[ScanSingleUsbDevice]: %s reports port %d, outside 1-%d; refused\n", road, port,
             kMaxPorts);
    return false;
}

// The fixture and Genesys roads open the drive by its letter: rescan and
// reopen. The new handle, or invalid.
DriveHandle ReopenByLetter(const DrivePass& pass, DriveHandle handle, int disk, DriveId* driveId) {
    if (*driveId >= kMaxDisks) return handle;
    VendorWait(200);
    RescanDrives();
    ps::CloseDrive(handle);
    if (disk < 0 || disk >= kMaxDisks || DiskDriveIdTable[disk] < kMaxDisks) {
        return INVALID_HANDLE_VALUE;
    }
    *driveId = DiskDriveIdTable[disk];
    return OpenDriveById(pass, *driveId);
}

// The card of a fixture or bridge port: there, powered (after a power
// cycle when it was not) and answering the flash-ID read. A card that is
// there but does not come up is a drive that failed.
void ReadCard(int port, DriveHandle handle, bool present, bool powered, uint8_t* reply1024,
              bool* modelShown) {
    *modelShown = false;
    PortCardFlags[port] = 0;
    if (!present) return;
    if (!powered && !TesterPowerCycle(handle, 0)) {
        PortScanFailures[port] = kScanNoAnswer;
        return;
    }
    ScanFailure failure = kScanOk;
    if (ReadFlashIdForScan(handle, reply1024, kFlashIdReplySize, kTransportScsi, modelShown,
                           &failure)) {
        PortCardFlags[port] = 1;
    } else {
        // Behind a fixture the card is one of the station's drives whatever
        // it answered.
        PortScanFailures[port] = failure == kScanOtherModel ? kScanOtherModel : kScanNoAnswer;
    }
}

// A port a run is using, or one another drive took earlier in this scan,
// is not handed to this drive: two drives on one port would each be run
// through the other's tables.
bool PortTaken(const char* road, int port, DriveId driveId) {
    const bool running = g_PortLaunch[port].state.load() == 1;
    if (!running && (PortFoundFlags[port] == 0 || PortDriveTable[port] == driveId)) return false;
    TraceLog("[ScanSingleUsbDevice]: %s reports port %d, which %s; refused\n", road, port,
             running ? "a run is using" : "another drive took in this scan");
    return true;
}

void MarkFound(int port, DriveId driveId) {
    PortFoundFlags[port] = 1;
    ++g_PortFoundCount;
    PortDriveTable[port] = driveId;
}

int ScanDevice(int disk, int letter, int port, uint8_t* replyOut, bool forPage);

}  // namespace

void ResetDriveScanTables() {
    std::memset(PortDriveTable, kNoDriveId, sizeof PortDriveTable);
    std::fill(std::begin(PortDiskTable), std::end(PortDiskTable), -1);
    std::memset(PortFoundFlags, 0, sizeof PortFoundFlags);
    std::memset(PortCardFlags, 0, sizeof PortCardFlags);
    std::memset(PortTransportModes, 0, sizeof PortTransportModes);
    std::memset(PortScanFailures, 0, sizeof PortScanFailures);
    g_PortFoundCount = 0;
    for (int i = 0; i < kMaxDisks; ++i) {
        DiskDriveIdTable[i] = static_cast<uint8_t>(i);
        DiskLetterTable[i].disk = i;
        std::memset(DiskLetterTable[i].letters, kNoLetter, 4);
    }
    std::memset(g_ReservedLetterTable, kNoLetter, sizeof g_ReservedLetterTable);
    std::memset(g_AssignedLetterTable, 0, sizeof g_AssignedLetterTable);
    g_SystemDisk = 255;
    g_ProgramDisk = 255;
    g_TesterType = kTesterPlainDisk;
    g_FixtureFlagA = 0;
    g_FixtureFlagB = 0;
    g_BridgeType = 0;
    std::memset(g_UsbSlotValid, 0, sizeof g_UsbSlotValid);
}

void ClearPortScanEntry(int port) {
    PortDriveTable[port] = kNoDriveId;
    PortDiskTable[port] = -1;
    PortFoundFlags[port] = 0;
    PortCardFlags[port] = 0;
    PortTransportModes[port] = 0;
    PortScanFailures[port] = kScanOk;
}

void ClearPortScanTables() {
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (g_PortLaunch[port].state.load() == 1) continue;  // a run is using it
        ClearPortScanEntry(port);
    }
    g_PortFoundCount = 0;
}

void RescanDrives() {
    g_SystemDisk = 255;
    g_ProgramDisk = 255;
    for (int i = 0; i < kMaxDisks; ++i) {
        DiskDriveIdTable[i] = static_cast<uint8_t>(i);
        DiskLetterTable[i].disk = i;
        std::memset(DiskLetterTable[i].letters, kNoLetter, 4);
    }
    std::memset(g_ReservedLetterTable, kNoLetter, sizeof g_ReservedLetterTable);

    // This machine has no Windows folder; its own disks are the ones that
    // hold its mounted file systems.
    for (int disk : ps::EnumeratePhysicalDrives()) {
        ps::DriveInfo info;
        if (ps::DescribeDrive(disk, &info) && info.systemDisk) {
            g_SystemDisk = static_cast<uint32_t>(disk);
            g_ProgramDisk = static_cast<uint32_t>(disk);
            break;
        }
    }
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        int disk = -1;
        if (!GetDiskNumberOfLetter(letter, &disk) || disk < 0 || disk >= kMaxDisks) continue;
        uint8_t recorded = DiskDriveIdTable[disk];
        if (!SettingFlags.ENABLEBARCODEWWN && recorded != 0 && recorded != disk) continue;
        DiskDriveIdTable[disk] = static_cast<uint8_t>(letter);
        for (uint8_t& slot : DiskLetterTable[disk].letters) {
            if (slot == kNoLetter) {
                slot = static_cast<uint8_t>(letter);
                break;
            }
        }
    }
}

void FindFreeDriveLetter(int port) {
    if (!ValidPort(port)) return;
    int disk = PortDiskTable[port];
    if (disk < 0 || disk >= kMaxDisks) return;
    uint8_t current = FixedPortMode() ? g_AssignedLetterTable[disk] : PortDriveTable[port];
    if (current >= kFirstLetterDriveId && current != kNoDriveId) return;
    for (char letter = 'K'; letter <= 'Z'; ++letter) {
        const uint8_t code = static_cast<uint8_t>(letter);
        bool reserved = false;
        for (const auto& row : g_ReservedLetterTable) {
            reserved = reserved || std::find(std::begin(row), std::end(row), code) != std::end(row);
        }
        if (reserved ||
            std::find(std::begin(g_AssignedLetterTable), std::end(g_AssignedLetterTable), code) !=
                std::end(g_AssignedLetterTable)) {
            continue;
        }
        if (ps::GetVolumeType(letter) != ps::kVolumeNoRootDir) continue;
        g_AssignedLetterTable[disk] = code;
        return;
    }
}

int SearchUsbPort(int scan) {
    // The slots as the fixed-port file knows them, with last scan's names.
    uint32_t known[kMaxPorts];
    char names[kMaxPorts][kDevicePathSize];
    char previous[kMaxPorts][kDevicePathSize];
    bool valid[kMaxPorts] = {};
    // A running port keeps what the last scan gave it, even while its drive
    // is off the bus for a reset.
    bool running[kMaxPorts] = {};
    uint32_t runningValid[kMaxPorts] = {};
    int used = 0;
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        running[slot] = g_PortLaunch[slot + 1].state.load() == 1;
        runningValid[slot] = g_UsbSlotValid[slot];
        known[slot] = UsbPortSlotTable[slot];
        if (known[slot] != 0) ++used;
        std::memcpy(previous[slot], UsbDiskTable.names[slot], kDevicePathSize);
        previous[slot][kDevicePathSize - 1] = '\0';
        names[slot][0] = '\0';
    }
    // A full fixture still scans its known ports; only learning stops.
    const bool full = FixedPortCount.load() >= kMaxPorts || used >= kMaxPorts;

    char walkNames[kMaxPorts][kDevicePathSize] = {};
    char* walkPointers[kMaxPorts];
    for (int i = 0; i < kMaxPorts; ++i) walkPointers[i] = walkNames[i];
    uint32_t walkIds[kMaxPorts] = {};
    UsbWalkPortCounter = 0;
    const int found = std::clamp(EnumerateUsbDisks(walkPointers, walkIds, 0), 0, kMaxPorts);

    for (int slot = 0; slot < kMaxPorts; ++slot) {
        if (known[slot] == 0) continue;
        for (int j = 0; j < found; ++j) {
            if (walkIds[j] == known[slot]) {
                std::memcpy(names[slot], walkNames[j], kDevicePathSize);
                valid[slot] = true;
                break;
            }
        }
    }

    bool refused = false;
    auto nextFree = [&]() {
        for (int slot = 0; slot < kMaxPorts; ++slot) {
            if (known[slot] == 0) return slot;
        }
        return kMaxPorts;
    };
    for (int j = 0; j < found && walkNames[j][0] != '\0'; ++j) {
        bool matched = false;
        for (int slot = 0; slot < kMaxPorts; ++slot)
            matched = matched || (valid[slot] && known[slot] == walkIds[j]);
        if (matched) continue;
        bool moved = false;
        for (int slot = 0; slot < kMaxPorts; ++slot) {
            if (known[slot] != 0 && known[slot] != walkIds[j] &&
                std::strcmp(previous[slot], walkNames[j]) == 0) {
                moved = true;
                valid[slot] = false;
            }
        }
        if (scan != 1) continue;
        int slot = nextFree();
        if (full || slot >= kMaxPorts) {
            refused = true;
            continue;
        }
        if (!moved && !KnockTestUsbDisk(walkNames[j])) continue;
        known[slot] = walkIds[j];
        std::memcpy(names[slot], walkNames[j], kDevicePathSize);
        valid[slot] = true;
    }

    std::memset(&UsbDiskTable, 0, sizeof UsbDiskTable);
    std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        UsbPortSlotTable[slot] = known[slot];
        if (running[slot]) {
            g_UsbSlotValid[slot] = runningValid[slot];
            if (previous[slot][0] == '\0') continue;
            UsbDiskTable.portIds[slot] = known[slot];
            std::memcpy(UsbDiskTable.names[slot], previous[slot], kDevicePathSize);
            ++UsbDiskTable.count;
            continue;
        }
        g_UsbSlotValid[slot] = valid[slot] ? 1 : 0;
        if (!valid[slot]) continue;
        UsbDiskTable.portIds[slot] = known[slot];
        std::memcpy(UsbDiskTable.names[slot], names[slot], kDevicePathSize);
        ++UsbDiskTable.count;
    }
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        if (running[slot]) continue;
        int disk = valid[slot] ? GetDeviceNumber(UsbDiskTable.names[slot]) : -1;
        PortDiskTable[slot + 1] = disk >= 0 && disk < kMaxDisks ? disk : -1;
    }
    // A full fixture keeps its known ports; only the disk that found no
    // slot is reported.
    if (refused) {
        ui::MessageBox(
            "Fixed USB Port number exceed maximum port index!\r\nIf want fixed port "
            "again, please delete original file \\VRX_Port_Info\\FixUsbPort.set",
            "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    }
    return 1;
}

int ScanSingleUsbDevice(int disk, int letter, int port, uint8_t* replyOut) {
    return ScanDevice(disk, letter, port, replyOut, false);
}

int ScanSingleUsbDeviceForPage(int disk, int letter, int port, uint8_t* replyOut) {
    return ScanDevice(disk, letter, port, replyOut, true);
}

namespace {

int ScanDevice(int disk, int letter, int port, uint8_t* replyOut, bool forPage) {
    const bool fixed = FixedPortMode();
    if (disk < 0 || disk >= kMaxDisks) return 0;
    if (PortRunningFlags[disk].load() != 0) {
        TraceLog("Idx %d is Running MP now\n", disk);
        return 0;
    }

    char path[kDevicePathSize] = {};
    DriveId driveId;
    int diskNumber;
    if (fixed) {
        if (disk >= kMaxPorts || !g_UsbSlotValid[disk] || !SlotPath(disk, path, sizeof path)) {
            return 0;
        }
        driveId = static_cast<DriveId>(disk);
        diskNumber = PortDiskTable[disk + 1];
    } else {
        if (DiskDriveIdTable[disk] < kFirstLetterDriveId) {
            driveId = static_cast<DriveId>(disk);
        } else if (char l = LetterOf(letter)) {
            driveId = static_cast<DriveId>(l);
        } else {
            return 0;
        }
        DriveIdPath(driveId, path, sizeof path);
        diskNumber = disk;
    }
    // The machine's own disks and the volumes the operator set aside are
    // never touched.
    ps::DriveInfo info;
    if (diskNumber >= 0 && ps::DescribeDrive(diskNumber, &info) && info.systemDisk) return 0;
    if (char l = LetterOf(letter); l != 0 && VolumeBypassTable[l - 'C'].skip != 0) return 0;
    // The scan holds the drive from its first command to its last: a drive
    // another holder has (a run's port, a page's work, another scan) gets no
    // command; it keeps the port its holder reached it by, found, without
    // a card.
    const int heldDisk = diskNumber >= 0 ? diskNumber : GetDeviceNumber(path);
    PortClaim claim;
    std::string holder;
    if (!claim.TakeDisk(heldDisk, port, DriveHolder(forPage ? "a page's scan" : "the scan"),
                        &holder)) {
        int heldPort = 0;
        DriveHeld(heldDisk, nullptr, &heldPort);
        TraceLog("[ScanSingleUsbDevice]: disk %d is held by %s; left alone\n", heldDisk,
                 holder.c_str());
        if (ValidPort(heldPort) && !PortTaken(holder.c_str(), heldPort, driveId)) {
            MarkFound(heldPort, driveId);
            PortCardFlags[heldPort] = 0;
            PortScanFailures[heldPort] = kScanInUse;
            PortDiskTable[heldPort] = heldDisk;
        }
        return 0;
    }

    DriveHandle handle = OpenDevicePath(claim.pass(), path);
    if (handle == INVALID_HANDLE_VALUE) return 0;

    uint8_t reply[kFlashIdReplySize] = {};
    bool modelShown = false;
    int assigned = 0;
    uint8_t bridgeReply[512] = {};
    if (IsVrxInquiryDevice(handle) && DetectBridgeType(handle, bridgeReply)) {
        g_TesterType = kTesterFixture;
        ReadTesterConfig(handle);
        int fixturePort = bridgeReply[29];
        handle = ReopenByLetter(claim.pass(), handle, diskNumber, &driveId);
        if (handle == INVALID_HANDLE_VALUE) return 0;
        if (TesterPortMapOn != 0) {
            if (!ValidPort(fixturePort)) {
                RefusePort("the fixture", fixturePort);
                ps::CloseDrive(handle);
                return 0;
            }
            fixturePort = TesterPortMap[fixturePort];
        }
        if (fixturePort == 0) g_ChipFlag = 0;
        if (!ValidPort(fixturePort)) {
            RefusePort("the fixture", fixturePort);
            ps::CloseDrive(handle);
            return 0;
        }
        if (PortTaken("the fixture", fixturePort, driveId)) {
            ps::CloseDrive(handle);
            return 0;
        }
        assigned = fixturePort;
        MarkFound(assigned, driveId);
        ReadCard(assigned, handle, bridgeReply[12] != 0, bridgeReply[26] != 0, reply, &modelShown);
    } else if (!IsGenesysBridge(handle)) {
        TransportMode mode = kTransportScsi;
        if (!SettingFlags.ENABLEPATAPASSTHROUGHUDMA) {
            ps::CloseDrive(handle);
            handle = OpenDevicePath(claim.pass(), path);
            if (handle == INVALID_HANDLE_VALUE) return 0;
            mode = GetTransportMode(handle);
        }
        ScanFailure failure = kScanOk;
        const int read =
            ReadFlashIdForScan(handle, reply, sizeof reply, mode, &modelShown, &failure);
        if (read || failure != kScanOk) {
            g_TesterType = kTesterPlainDisk;
            int target = fixed ? disk + 1 : port;
            if (!ValidPort(target)) {
                RefusePort("the scan", target);
                ps::CloseDrive(handle);
                return 0;
            }
            if (PortTaken("the scan", target, driveId)) {
                ps::CloseDrive(handle);
                return 0;
            }
            assigned = target;
            MarkFound(assigned, driveId);
            PortCardFlags[assigned] = read ? 1 : 0;
            PortScanFailures[assigned] = failure;
            PortTransportModes[assigned] = mode;
            PortDiskTable[assigned] = diskNumber;
        }
    } else if (Send_Genesys_ScanDevice(handle, bridgeReply, sizeof bridgeReply)) {
        g_TesterType = kTesterGenesys;
        g_FixtureFlagA = 2;
        int bridgePort =
            SettingFlags.ForceGenesys4Port ? (bridgeReply[0] & 3) + 1 : bridgeReply[0] + 1;
        if (!ValidPort(bridgePort)) {
            RefusePort("the Genesys bridge", bridgePort);
            ps::CloseDrive(handle);
            return 0;
        }
        handle = ReopenByLetter(claim.pass(), handle, diskNumber, &driveId);
        if (handle == INVALID_HANDLE_VALUE) return 0;
        if (PortTaken("the Genesys bridge", bridgePort, driveId)) {
            ps::CloseDrive(handle);
            return 0;
        }
        assigned = bridgePort;
        MarkFound(assigned, driveId);
        ReadCard(assigned, handle, bridgeReply[36] == 0, bridgeReply[8] != 0, reply, &modelShown);
    }
    ps::CloseDrive(handle);

    if (assigned == 0) return 0;
    // A drive that failed the scan keeps its port with the reason.
    if (PortCardFlags[assigned] != 1) {
        if (PortScanFailures[assigned] != kScanOk) PortDiskTable[assigned] = diskNumber;
        return 0;
    }
    // Only a drive whose own replies named the controller is one of ours;
    // one that answered the vendor commands under another name is a drive
    // of the family that fails.
    if (!modelShown) {
        PortCardFlags[assigned] = 0;
        PortScanFailures[assigned] = kScanOtherModel;
        PortDiskTable[assigned] = diskNumber;
        return 0;
    }
    if (replyOut != nullptr) std::memcpy(replyOut, reply, sizeof reply);
    PortDiskTable[assigned] = diskNumber;
    return assigned;
}

}  // namespace

int Inquiry_And_ReadFlashID(DriveHandle handle, uint8_t* replyOut, uint32_t length,
                            TransportMode transportMode) {
    bool modelShown = false;
    return ReadFlashIdForScan(handle, replyOut, length, transportMode, &modelShown);
}

int RetryToReadFlashID(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                       TransportMode transportMode) {
    for (uint32_t attempt = 0; attempt < kFlashIdRetries; ++attempt) {
        std::memset(buffer, 0, length);
        if (ReadFlashID(status, handle, buffer, length, transportMode)) return 1;
        if (DriveStoppedAnswering(*status)) {
            TraceLog("[RetryToReadFlashID]: CMD timeout or device abnormal ...\n");
            return 0;
        }
    }
    return 0;
}

int Send_Inquiry_XP(const DrivePass& pass, DriveId driveId) {
    platform::debug::OutputDebugString("Send_Inquiry_XP");
    DriveHandle handle;
    if (FixedPortMode()) {
        char path[kDevicePathSize] = {};
        if (!SlotPath(driveId, path, sizeof path)) return 0;
        TraceLog("DiskName = %s\n", path);
        handle = OpenDevicePath(pass, path);
    } else {
        handle = GetHandleID(pass, driveId);
    }
    if (handle == INVALID_HANDLE_VALUE) return 0;
    if (!LockOrClose("Send_Inquiry_XP", handle)) return 0;
    TransportMode mode = GetTransportMode(handle);
    CmdStatus status = {};
    int result = 0;
    if (VRX_CMD_START(&status, handle, mode)) {
        platform::debug::OutputDebugString("VRX device");
        uint8_t command[kVendorSectorSize] = {};
        command[0] = kVendorDataIn;
        command[1] = 0x20;
        command[11] = 2;
        if (WriteSectors(&status, handle, kMailboxLba, command, sizeof command, 30, mode)) {
            uint8_t reply[kFlashIdReplySize];
            ReadSectors(&status, handle, kMailboxLba, reply, sizeof reply, 30, mode);
            result = 1;
        } else {
            platform::debug::OutputDebugString("VRXWritesector Vendor Command Fail");
        }
    }
    UnlockAndCloseHandle(handle);
    return result;
}

int KnockTestUsbDisk(const char* deviceName) {
    const int disk = GetDeviceNumber(deviceName);
    char path[kDevicePathSize] = {};
    if (!GetPortDevicePath(path, sizeof path, disk)) return 0;
    // The knock is a scan's: a disk another holder has is sent nothing, for
    // a knock between a port's command and its reply would take the reply.
    PortClaim claim;
    std::string holder;
    if (!claim.TakeDisk(disk, 0, DriveHolder("the fixed-port scan"), &holder)) {
        TraceLog("[KnockTestUsbDisk]: disk %d is held by %s; not knocked\n", disk, holder.c_str());
        return kKnockLeftAlone;
    }
    DriveHandle handle = OpenDevicePath(claim.pass(), path);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    // Nor a disk another program is using.
    if (!LockOrClose("KnockTestUsbDisk", handle)) return 0;
    CmdStatus status = {};
    int result = VRX_CMD_START(&status, handle, GetTransportMode(handle));
    UnlockAndCloseHandle(handle);
    return result != 0 ? 1 : 0;
}

int SendScsiCmdByPath(const DrivePass& pass, const char* path, const uint8_t* cdb16) {
    DriveHandle handle = OpenDevicePath(pass, path);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    CmdStatus status = {};
    int result = SPTISSD_ReadCMD(&status, cdb16, 6, 0, nullptr, 30, handle);
    ps::CloseDrive(handle);
    return result;
}
