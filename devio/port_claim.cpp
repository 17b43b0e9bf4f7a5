/*
 * Ties opening a port's drive to holding a claim on it. A port number is resolved to a physical
 * drive, the drive is taken for one holder, and the resulting pass is handed to the openers.
 * PortDrive runs this sequence for a page: its opening methods go through Claim, which keeps a
 * claim already held on the same port and lets go of one on another port.
 */
#include "devio/port_claim.h"

#include <utility>

#include "devio/drive_open_internal.h"
#include "state/limits.h"
#include "state/run_state.h"

int PortPhysicalDrive(int port) {
    if (!devio_detail::ValidPort(port)) return -1;
    // A port that names its drive by number names that drive even while it
    // is away (just reset): the claim holds it then too.
    if (devio_detail::FixedPortMode()) {
        // Without a usable disk number in the table, a fixed port falls through and is resolved by
        // its device path below.
        if (PortDiskTable[port] >= 0 && PortDiskTable[port] < kMaxDisks) return PortDiskTable[port];
    } else if (PortDriveTable[port] < kFirstLetterDriveId) {
        return PortDriveTable[port];
    }
    char path[kDevicePathSize] = {};
    if (!devio_detail::PortPath(port, path, sizeof path)) return -1;
    return GetDeviceNumber(path);
}

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept {
    if (this != &other) {
        Release();
        holder_ = std::move(other.holder_);
        // A moved-from optional still counts as holding a value; without the reset the source's
        // destructor would release the drive that now belongs here.
        other.holder_.reset();
        pass_.drive_ = std::exchange(other.pass_.drive_, -1);
        pass_.hold_ = std::exchange(other.pass_.hold_, 0);
        pass_.held_ = std::exchange(other.pass_.held_, false);
    }
    return *this;
}

bool PortClaim::Take(int port, const DriveHolder& holder, std::string* heldBy) {
    return TakeDisk(PortPhysicalDrive(port), port, holder, heldBy);
}

bool PortClaim::TakeDisk(int disk, int port, const DriveHolder& holder, std::string* heldBy) {
    if (holder_) {
        // The claim is its holder's from its first command to its last:
        // another holder asking for it is refused, never handed the drive.
        if (holder_->id() != holder.id()) {
            if (heldBy != nullptr) *heldBy = holder_->name();
            return false;
        }
        // Release empties this claim before the drive is taken anew, so a failed retake leaves it
        // holding nothing.
        Release();
    }
    if (!TakeDrive(disk, port, holder, heldBy)) return false;
    holder_ = holder;
    pass_.drive_ = disk;
    pass_.hold_ = DriveHold(disk);
    pass_.held_ = true;
    return true;
}

void PortClaim::Release() {
    if (!holder_) return;
    // The pass stops counting as held before the drive is given up, so it is already invalid when
    // another holder can take the drive.
    pass_.held_ = false;
    ReleaseDrive(pass_.drive_, *holder_);
    pass_.drive_ = -1;
    pass_.hold_ = 0;
    holder_.reset();
}

bool TakePortForPage(PortClaim& claim, int port, const DriveHolder& work, std::string* refusal) {
    // The run is asked first, so its own text is shown even where the drive's holder could be
    // named too.
    if (RunHoldsPort(port)) {
        if (refusal != nullptr) *refusal = RunHoldsPortText(port);
        return false;
    }
    std::string holder;
    if (claim.Take(port, work, &holder)) return true;
    if (refusal != nullptr) *refusal = DriveInUseText(port, holder);
    return false;
}

std::string PortInUseText(int port) {
    const int disk = port >= 1 && port <= kMaxPorts && PortDiskTable[port] >= 0
                         ? PortDiskTable[port]
                         : PortPhysicalDrive(port);
    std::string holder;
    DriveHeld(disk, &holder);
    return DriveInUseText(port, holder.empty() ? "other work" : holder);
}

bool PortDrive::Claim(int port) {
    refusal_.clear();
    if (port < 1 || port > kMaxPorts) return false;
    if (claim_.held() && claimedPort_ == port) return true;
    Close();
    if (!TakePortForPage(claim_, port, holder_, &refusal_)) return false;
    claimedPort_ = port;
    return true;
}

bool PortDrive::Open(int port) {
    if (!Claim(port)) return false;
    CloseHandle();
    if (OpenDriveHandle(claim_.pass(), port, &handle_, 1) == 0) {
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
    // A drive-letter port whose volume is away names no drive: its claim
    // holds none and opens none. Taken again before each try, the claim
    // holds the drive once the volume is back, before anything reaches it.
    auto reclaim = [this, port] {
        // A claim that already names a drive is kept; retaking it would let the drive go for a
        // moment between tries.
        if (claim_.pass().drive() >= 0) return true;
        return TakePortForPage(claim_, port, holder_, &refusal_);
    };
    if (OpenDriveHandleRetry(claim_.pass(), PortDriveTable[port], &handle_, reclaim) == 0) {
        handle_ = INVALID_HANDLE_VALUE;
        return false;
    }
    opened_ = Opened::kByDriveId;
    port_ = port;
    mode_ = GetTransportMode(handle_);
    return true;
}

// The claim stays held after the answer, until Close or a claim on another port.
bool PortDrive::AnswersKnock(int port) {
    if (!Claim(port) || PortDriveTable[port] == kNoDriveId) return false;
    return Send_Inquiry_XP(claim_.pass(), PortDriveTable[port]) != 0;
}

void PortDrive::CloseHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        // opened_ remembers which call made the handle, since the two kinds are closed
        // differently.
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
    // Closing first keeps another holder from taking the drive while this handle is still open.
    CloseHandle();
    claim_.Release();
    claimedPort_ = 0;
}
