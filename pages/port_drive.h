// A port's drive opened for one handler of a page and closed however the
// handler ends. The page's work holds the drive meanwhile: a production run
// started in between leaves it alone.
#pragma once

#include <string>
#include <utility>

#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "state/limits.h"

class PortDrive {
  public:
    // `owner` names the page's work to a run that finds the drive held.
    explicit PortDrive(std::string owner) : owner_(std::move(owner)) {}
    PortDrive(const PortDrive&) = delete;
    PortDrive& operator=(const PortDrive&) = delete;
    // Takes the port's drive for the page's work: false while a production
    // run holds it.
    bool Claim(int port) {
        if (port < 1 || port > kMaxPorts) return false;
        return TakePortForPage(claim_, port, owner_);
    }
    // Opens the port's drive locked, with the transport mode the scan chose.
    bool Open(int port) {
        if (port < 1 || port > kMaxPorts) return false;
        port_ = port;
        if (OpenDriveHandle(port_, &handle_, 1) == 0) return false;
        mode_ = static_cast<TransportMode>(PortTransportModes[port_]);
        return true;
    }
    // Opens the drive the port names by its DriveId, retrying while it does
    // not open (the RDT result pages' road), with the mode the drive reports.
    bool OpenRetrying(int port) {
        if (port < 1 || port > kMaxPorts) return false;
        if (OpenDriveHandleRetry(PortDriveTable[port], &handle_) == 0) return false;
        port_ = kByDriveId;
        mode_ = GetTransportMode(handle_);
        return true;
    }
    // Closes the drive and lets it go, before the handler's end where it has
    // more to do without the drive.
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            if (port_ == kByDriveId) {
                UnlockAndCloseHandle(handle_);
            } else {
                CloseDriveHandle(port_, handle_, 1);
            }
        }
        handle_ = INVALID_HANDLE_VALUE;
        port_ = -1;
        claim_.Release();
    }
    ~PortDrive() { Close(); }
    DriveHandle handle() const { return handle_; }
    TransportMode mode() const { return mode_; }

  private:
    static constexpr int kByDriveId = 0;
    std::string owner_;
    // Released after the drive is closed.
    PortClaim claim_;
    int port_ = -1;
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    TransportMode mode_ = kTransportScsi;
};

// Opens the port's drive for a handler and holds it for the page's work: a
// port a production run holds is left alone and a drive that does not open
// is refused, each said in a box (the handler's own text for the failed
// open). False when the handler goes no further.
bool OpenPagePort(PortDrive& drive, int port, const char* openFailure, const char* caption = "");
