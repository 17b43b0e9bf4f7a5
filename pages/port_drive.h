// A port's drive opened for one handler of a diagnosis page and closed
// however the handler ends. The page's work holds the drive meanwhile: a
// production run started in between leaves it alone.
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
    bool Open(int port) {
        if (port < 1 || port > kMaxPorts) return false;
        port_ = port;
        return OpenDriveHandle(port_, &handle_, 1) != 0;
    }
    ~PortDrive() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseDriveHandle(port_, handle_, 1);
    }
    DriveHandle handle() const { return handle_; }

  private:
    std::string owner_;
    // Released after the drive is closed.
    PortClaim claim_;
    int port_ = -1;
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
};

// Opens the port's drive for a handler and holds it for the page's work: a
// port a production run holds is left alone and a drive that does not open
// is refused, each said in a box (the handler's own text for the failed
// open). False when the handler goes no further.
bool OpenPagePort(PortDrive& drive, int port, const char* openFailure, const char* caption = "");
