#include "devio/port_claim.h"

#include <utility>

#include "devio/drive_open_internal.h"
#include "platform/storage.h"
#include "platform/usb.h"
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

bool TakePortForPage(PortClaim& claim, int port, const std::string& page) {
    return !RunHoldsPort(port) && claim.Take(port, DriveOwner::kPage, page);
}
