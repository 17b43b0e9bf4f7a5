// A port's drive held by one owner, a production run or a page's device
// work, from the work's first command to its last (state/drive_owners.h).
// The claim is on the drive the port names when it is taken.
#pragma once

#include <string>

#include "state/drive_owners.h"

// The physical drive port 1-16 names now, or -1 when it names none.
int PortPhysicalDrive(int port);

class PortClaim {
  public:
    PortClaim() = default;
    ~PortClaim() { Release(); }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    PortClaim(PortClaim&& other) noexcept { *this = std::move(other); }
    PortClaim& operator=(PortClaim&& other) noexcept;

    // Takes the drive on `port` for `owner`, named `name` for whoever is
    // refused. A port that names no drive has nothing to keep and is taken.
    // False when the other owner holds the drive: *holder names it. A claim
    // held already is released first.
    bool Take(int port, DriveOwner owner, const std::string& name, std::string* holder = nullptr);
    void Release();
    bool held() const { return owner_ != DriveOwner::kNone; }

  private:
    int drive_ = -1;
    DriveOwner owner_ = DriveOwner::kNone;
};

// A page's device work takes the port: false while a production run holds it
// (RunHoldsPort, or the run's claim on the drive).
bool TakePortForPage(PortClaim& claim, int port, const std::string& page);
