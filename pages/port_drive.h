// A port's drive opened for one handler of a diagnosis page and closed
// however the handler ends.
#pragma once

#include "devio/drive_scan.h"
#include "state/limits.h"

class PortDrive {
  public:
    PortDrive() = default;
    PortDrive(const PortDrive&) = delete;
    PortDrive& operator=(const PortDrive&) = delete;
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
    int port_ = -1;
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
};

// Opens the port's drive for a handler: a port a production run holds is
// left alone and a drive that does not open is refused, each said in a box
// (the handler's own text for the failed open). False when the handler
// goes no further.
bool OpenPagePort(PortDrive& drive, int port, const char* openFailure, const char* caption = "");
