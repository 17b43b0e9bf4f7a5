// Who has a drive: a drive has one holder at a time, one holder and not one
// kind of holder (a production run's port, one page's one piece of device
// work, one scan). The holder holds the drive from its first command to its
// last; anyone else who asks meanwhile, of any kind, is refused and told who
// holds it. Only the holder itself may take the drive again (nest).
#pragma once

#include <cstdint>
#include <string>

// One holder of drives, named for whoever it refuses. Each holder made is
// a new one; a copy is the same holder (its holds nest).
class DriveHolder {
  public:
    explicit DriveHolder(std::string name);
    uint64_t id() const { return id_; }
    const std::string& name() const { return name_; }

  private:
    uint64_t id_;
    std::string name_;
};

// Takes physical drive `drive` (0-23), which the holder reaches as `port`,
// for `holder`. Holds of the same holder nest; the drive is free again when
// the last is released. False while another holder holds the drive:
// *heldBy then names it. A drive number outside the table has nothing to
// guard and is taken.
bool TakeDrive(int drive, int port, const DriveHolder& holder, std::string* heldBy = nullptr);
void ReleaseDrive(int drive, const DriveHolder& holder);
// Whether anyone holds the drive now, its holder's name and the port it was
// taken by.
bool DriveHeld(int drive, std::string* name = nullptr, int* port = nullptr);
// The hold the drive is in now: a number that names one holder's hold from
// its first take to its last release (nested takes share it) and is never
// given again; 0 while nobody holds the drive, or for a drive outside the
// table.
uint64_t DriveHold(int drive);

// What a port's line shows when its drive is held by `holder`.
std::string DriveInUseText(int port, const std::string& holder);

// Nobody holds any drive (for tests).
void ResetDriveOwners();
