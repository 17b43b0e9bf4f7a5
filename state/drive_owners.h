// Who has a drive: a drive has one owner at a time, the Test page's
// production run (its scans included) or a page's device work (a restore, a
// dump, a clear, a check). The owner holds the drive from its first command
// to its last; the other side is refused meanwhile and says so.
#pragma once

#include <cstdint>
#include <string>

enum class DriveOwner : int32_t { kNone = 0, kRun = 1, kPage = 2 };

// Takes physical drive `drive` (0-23), which the owner reaches as `port`,
// for `owner`, named `name` for whoever is refused. Holds of one owner nest
// (two of a page's handlers, a run's launcher and its port thread); the
// drive is free again when the last is released. False when the other owner
// holds the drive: *holder then names it. A drive number outside the table
// has nothing to guard and is taken.
bool TakeDrive(int drive, int port, DriveOwner owner, const std::string& name,
               std::string* holder = nullptr);
void ReleaseDrive(int drive, DriveOwner owner);
// The drive's owner now, its name and the port it was taken by.
DriveOwner OwnerOfDrive(int drive, std::string* name = nullptr, int* port = nullptr);

// What a run shows in the row of a port whose drive a page's work holds.
std::string DriveInUseText(int port, const std::string& holder);

// Nobody holds any drive (for tests).
void ResetDriveOwners();
