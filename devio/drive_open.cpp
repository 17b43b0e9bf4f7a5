// Opening and closing drives, and the paths and numbers that name them.
#include <cstdio>
#include <cstring>

#include "devio/drive_link.h"
#include "devio/drive_open_internal.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/usb_port_map.h"
#include "devio/vendor_reply.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "state/limits.h"
#include "state/setting_flags.h"

namespace ps = platform::storage;

namespace {

// A wait follows each failed try, the last included, so a drive that never opens costs 22 x 1500
// ms = 33 seconds of requested waits besides the opens themselves.
constexpr int kOpenTries = 22;
constexpr uint32_t kOpenRetryWaitMs = 1500;

}  // namespace

namespace devio_detail {

bool FixedPortMode() {
    return SettingFlags.ENABLESORTUSB != 0;
}

bool ValidPort(int port) {
    return port >= 1 && port <= kMaxPorts;
}

bool IsInterfacePath(const char* path) {
    return std::strncmp(path, "\\\\?\\", 4) == 0;
}

// Ports count from 1 and the names in UsbDiskTable from 0, hence port - 1. A PortDiskTable entry
// of -1 makes GetPortDevicePath return 0, which leads to the slot's name.
bool PortPath(int port, char* path, size_t size) {
    if (!ValidPort(port)) return false;
    if (FixedPortMode()) {
        if (GetPortDevicePath(path, size, PortDiskTable[port])) return true;
        const char* name = UsbDiskTable.names[port - 1];
        if (name[0] == '\0') return false;
        std::snprintf(path, size, "%s", name);
        return true;
    }
    return DriveIdPath(PortDriveTable[port], path, size) != 0;
}

// Slot 0 is port 1, so it reads PortDiskTable[1] but names[0]. An empty name means that the slot
// has no drive to offer.
bool SlotPath(int slot, char* path, size_t size) {
    if (slot < 0 || slot >= kMaxPorts) return false;
    if (GetPortDevicePath(path, size, PortDiskTable[slot + 1])) return true;
    if (UsbDiskTable.names[slot][0] == '\0') return false;
    std::snprintf(path, size, "%s", UsbDiskTable.names[slot]);
    return true;
}

// On false the handle is already closed and the caller must not use it again. On true the drive is
// locked and a dismount was requested; UnlockAndCloseHandle is the counterpart.
bool LockOrClose(const char* who, DriveHandle handle) {
    if (ps::LockDrive(handle)) {
        ps::DismountDrive(handle);
        return true;
    }
    // Taken before the trace and the close, which could replace it, and put back so that the
    // caller sees why the lock was refused.
    uint32_t error = platform::GetLastError();
    TraceLog("[%s]: the drive is in use by another program or mounted (error %u); left alone\n",
             who, error);
    ps::CloseDrive(handle);
    platform::SetLastError(error);
    return false;
}

}  // namespace devio_detail

using devio_detail::FixedPortMode;
using devio_detail::IsInterfacePath;
using devio_detail::LockOrClose;
using devio_detail::PortPath;
using devio_detail::SlotPath;
using devio_detail::ValidPort;

// A DriveId is either a disk number or the character code of a drive letter: 3 gives
// \\.\PhysicalDrive3 and 'K' gives \\.\K: as the path. kNoDriveId is refused first, since it would
// otherwise be formatted as a letter.
int DriveIdPath(DriveId driveId, char* path, size_t size) {
    if (driveId == kNoDriveId || path == nullptr || size == 0) return 0;
    if (driveId < kFirstLetterDriveId) {
        std::snprintf(path, size, "\\\\.\\PhysicalDrive%d", driveId);
    } else {
        std::snprintf(path, size, "\\\\.\\%c:", driveId);
    }
    return 1;
}

// The other openers here all end in this one, so the claim is checked in one place. A pass for
// drive 2 opens \\.\PhysicalDrive2 or a letter on disk 2; a letter on disk 3 fails with access
// denied.
DriveHandle OpenDevicePath(const DrivePass& pass, const char* path) {
    if (path == nullptr || path[0] == '\0') {
        platform::SetLastError(platform::kErrorInvalidName);
        return INVALID_HANDLE_VALUE;
    }
    // A pass let go, or one taken for another drive, opens nothing: the
    // claim is on the drive, not on the road to it. Nor does a claim taken
    // while its port named no drive (a letter whose volume was away): it
    // holds none, and the drive that comes back may be another holder's.
    // (A path that names no drive now fails below as it would anyway.)
    const int drive = GetDeviceNumber(path);
    if (!pass.held() || pass.drive() < 0 || (drive >= 0 && !pass.Covers(drive))) {
        TraceLog("[OpenDevicePath]: %s is not the drive of the claim (drive %d%s); not opened\n",
                 path, pass.drive(), pass.held() ? "" : ", let go");
        platform::SetLastError(platform::kErrorAccessDenied);
        return INVALID_HANDLE_VALUE;
    }
    // The handle serves the claim's hold: the drive is told whose work its
    // commands are.
    ps::OpenOptions opening;
    opening.owner = pass.hold();
    // The interface path is turned into the disk's PhysicalDrive name, which is what gets opened.
    if (IsInterfacePath(path)) {
        int disk = platform::usb::DiskOfInterface(path);
        if (disk < 0) {
            platform::SetLastError(platform::kErrorFileNotFound);
            return INVALID_HANDLE_VALUE;
        }
        char physical[32];
        std::snprintf(physical, sizeof physical, "\\\\.\\PhysicalDrive%d", disk);
        return ps::OpenDrive(physical, opening);
    }
    return ps::OpenDrive(path, opening);
}

DriveHandle GetHandleID(const DrivePass& pass, DriveId driveId) {
    char path[kDevicePathSize] = {};
    platform::debug::OutputDebugString("GetHandleID");
    if (!DriveIdPath(driveId, path, sizeof path)) return INVALID_HANDLE_VALUE;
    platform::debug::OutputDebugStringF("Drive %s handle", path);
    return OpenDevicePath(pass, path);
}

DriveHandle OpenDriveById(const DrivePass& pass, DriveId driveId) {
    char path[kDevicePathSize] = {};
    if (!DriveIdPath(driveId, path, sizeof path)) return INVALID_HANDLE_VALUE;
    return OpenDevicePath(pass, path);
}

// On 0 *handleOut is invalid and nothing stays open. On 1 the caller owns the handle and gives it
// back through CloseDriveHandle, which also drops the link attached here.
int OpenDriveHandle(const DrivePass& pass, int port, DriveHandle* handleOut, int lock) {
    *handleOut = INVALID_HANDLE_VALUE;
    char path[kDevicePathSize] = {};
    if (!PortPath(port, path, sizeof path)) {
        platform::SetLastError(platform::kErrorFileNotFound);
        return 0;
    }
    DriveHandle handle = OpenDevicePath(pass, path);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    if (lock) {
        if (!ps::LockDrive(handle)) {
            uint32_t error = platform::GetLastError();
            TraceLog(
                "[OpenDriveHandle]: Port %d (%s) is in use by another program or mounted "
                "(error %u)\n",
                port, path, error);
            ps::CloseDrive(handle);
            platform::SetLastError(error);
            return 0;
        }
        // The dismount is asked for only when the scan found an answering card on the port, unlike
        // LockOrClose, which asks for it after each lock.
        if (PortCardFlags[port] == 1) ps::DismountDrive(handle);
    }
    // The port's roads are read from the settings here, once for the drive.
    AttachDriveLink(port, MakeDriveLink(handle, PortTransportModes[port]));
    *handleOut = handle;
    return 1;
}

// The link and the replies are looked up by handle value, so they go before the close; a later
// drive given the same value must not inherit them. Pass unlock when the handle was opened with
// lock.
void CloseDriveHandle(int port, DriveHandle handle, int unlock) {
    if (handle == INVALID_HANDLE_VALUE) return;
    DetachDriveLink(port, handle);
    ForgetVendorReplies(handle);
    if (unlock) {
        // ValidPort guards the table index; with a port outside 1-16 the handle is still unlocked
        // and closed.
        if (ValidPort(port) && PortCardFlags[port] == 1) ps::IsDriveMounted(handle);
        ps::UnlockDrive(handle);
    }
    ps::CloseDrive(handle);
}

// driveIdOrSlot is a slot from 0 in fixed-port mode and a DriveId otherwise. beforeTry runs ahead
// of each try, and its false ends the attempts at once with 0. No link is attached, so commands on
// this handle take their roads from the settings.
int OpenDriveHandleRetry(const DrivePass& pass, int driveIdOrSlot, DriveHandle* handleOut,
                         const std::function<bool()>& beforeTry) {
    *handleOut = INVALID_HANDLE_VALUE;
    char path[kDevicePathSize] = {};
    // The path is built once and each try opens the same name. The 0-0xFF check comes before the
    // cast, so that a larger number is not cut down to another drive's id.
    bool havePath = FixedPortMode()
                        ? SlotPath(driveIdOrSlot, path, sizeof path)
                        : driveIdOrSlot >= 0 && driveIdOrSlot <= 0xFF &&
                              DriveIdPath(static_cast<DriveId>(driveIdOrSlot), path, sizeof path);
    DriveHandle handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        if (beforeTry && !beforeTry()) return 0;
        if (havePath) handle = OpenDevicePath(pass, path);
        if (handle != INVALID_HANDLE_VALUE) break;
        VendorWait(kOpenRetryWaitMs);
    }
    if (handle == INVALID_HANDLE_VALUE) return 0;
    // Only the open is retried; a refused lock ends the call.
    if (!LockOrClose("OpenDriveHandleRetry", handle)) return 0;
    *handleOut = handle;
    return 1;
}

// Closes handles that were locked without a port, such as those from OpenDriveHandleRetry. It
// leaves links and vendor replies alone, so a port's handle goes through CloseDriveHandle instead.
int UnlockAndCloseHandle(DriveHandle handle) {
    if (handle == INVALID_HANDLE_VALUE) return 1;
    ps::IsDriveMounted(handle);
    ps::UnlockDrive(handle);
    ps::CloseDrive(handle);
    return 1;
}

TransportMode GetTransportMode(DriveHandle handle) {
    ps::DriveInfo info;
    bool known = ps::QueryDriveInfo(handle, &info) != 0;
    TransportMode mode = kTransportScsi;
    // A USB drive that reports command queueing gets the tester mode, and other or unknown drives
    // stay on SCSI. The ATA setting is tested last because it overrides both.
    if (known && info.busType == ps::kBusTypeUsb && info.commandQueueing) mode = kTransportTester;
    if (SettingFlags.ENABLEPATAPASSTHROUGHUDMA) mode = kTransportAta;
    platform::debug::OutputDebugStringF(
        "BusType: ( %d )  CommandQueueing: ( %d )  u08Tester: (%d)-----------\n", info.busType,
        info.commandQueueing ? 1 : 0, static_cast<int>(g_TesterType.load()));
    return mode;
}

// Gives the physical disk number behind a path, or a negative value when there is none;
// OpenDevicePath compares it with the claim's drive.
int GetDeviceNumber(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    if (IsInterfacePath(path)) return platform::usb::DiskOfInterface(path);
    return ps::DriveNumberOf(path);
}

int GetDiskNumberOfLetter(char letter, int* diskOut) {
    // Optical drives are left out before their path is queried. On 0 *diskOut is not written.
    if (ps::GetVolumeType(letter) == ps::kVolumeCdRom) return 0;
    char path[8];
    std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
    int disk = GetDeviceNumber(path);
    if (disk < 0) return 0;
    *diskOut = disk;
    return 1;
}

// The index is a disk number, not a port. An entry of 'K' for disk 2 gives \\.\K: as the path, and
// an entry of 2 gives \\.\PhysicalDrive2.
int GetPortDevicePath(char* pathOut, size_t size, int diskNumber) {
    if (diskNumber < 0 || diskNumber >= kMaxDisks) return 0;
    return DriveIdPath(DiskDriveIdTable[diskNumber], pathOut, size);
}
