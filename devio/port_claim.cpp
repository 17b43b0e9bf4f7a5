#include "devio/port_claim.h"

#include <utility>

#include "devio/drive_open_internal.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "state/limits.h"
#include "state/run_state.h"

int PortPhysicalDrive(int port) {
    char path[kDevicePathSize] = {};
    if (!devio_detail::PortPath(port, path, sizeof path)) return -1;
    if (devio_detail::IsInterfacePath(path)) return platform::usb::DiskOfInterface(path);
    return platform::storage::DriveNumberOf(path);
}

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept {
    if (this != &other) {
        Release();
        drive_ = std::exchange(other.drive_, -1);
        owner_ = std::exchange(other.owner_, DriveOwner::kNone);
    }
    return *this;
}

bool PortClaim::Take(int port, DriveOwner owner, const std::string& name, std::string* holder) {
    Release();
    const int drive = PortPhysicalDrive(port);
    if (!TakeDrive(drive, port, owner, name, holder)) return false;
    drive_ = drive;
    owner_ = owner;
    return true;
}

void PortClaim::Release() {
    if (owner_ == DriveOwner::kNone) return;
    ReleaseDrive(drive_, owner_);
    drive_ = -1;
    owner_ = DriveOwner::kNone;
}

bool TakePortForPage(PortClaim& claim, int port, const std::string& page, std::string* refusal) {
    if (RunHoldsPort(port)) {
        if (refusal != nullptr) *refusal = RunHoldsPortText(port);
        return false;
    }
    std::string holder;
    if (claim.Take(port, DriveOwner::kPage, page, &holder)) return true;
    if (refusal != nullptr) *refusal = DriveInUseText(port, holder);
    return false;
}

std::string PortInUseText(int port) {
    const int disk = port >= 1 && port <= kMaxPorts && PortDiskTable[port] >= 0
                         ? PortDiskTable[port]
                         : PortPhysicalDrive(port);
    std::string holder;
    OwnerOfDrive(disk, &holder);
    return DriveInUseText(port, holder.empty() ? "other work" : holder);
}

bool PortDrive::Claim(int port) {
    refusal_.clear();
    if (port < 1 || port > kMaxPorts) return false;
    if (claim_.held() && claimedPort_ == port) return true;
    Close();
    if (!TakePortForPage(claim_, port, owner_, &refusal_)) return false;
    claimedPort_ = port;
    return true;
}

bool PortDrive::Open(int port) {
    if (!Claim(port)) return false;
    CloseHandle();
    if (OpenDriveHandle(port, &handle_, 1) == 0) {
        handle_ = INVALID_HANDLE_VALUE;
        return false;
    }
    opened_ = Opened::kByPort;
    port_ = port;
    mode_ = static_cast<TransportMode>(PortTransportModes[port]);
    return true;
}

bool PortDrive::OpenRetrying(int port) {
    if (!Claim(port)) return false;
    CloseHandle();
    if (OpenDriveHandleRetry(PortDriveTable[port], &handle_) == 0) {
        handle_ = INVALID_HANDLE_VALUE;
        return false;
    }
    opened_ = Opened::kByDriveId;
    port_ = port;
    mode_ = GetTransportMode(handle_);
    return true;
}

bool PortDrive::AnswersKnock(int port) {
    if (!Claim(port) || PortDriveTable[port] == kNoDriveId) return false;
    return Send_Inquiry_XP(PortDriveTable[port]) != 0;
}

void PortDrive::CloseHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        if (opened_ == Opened::kByDriveId) {
            UnlockAndCloseHandle(handle_);
        } else {
            CloseDriveHandle(port_, handle_, 1);
        }
    }
    handle_ = INVALID_HANDLE_VALUE;
    opened_ = Opened::kNone;
    port_ = 0;
}

void PortDrive::Close() {
    CloseHandle();
    claim_.Release();
    claimedPort_ = 0;
}
