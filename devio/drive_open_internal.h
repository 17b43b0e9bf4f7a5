// What the opening of drives shares with the scan: the paths of ports and
// fixed-port slots and the lock that keeps other programs off a drive.
#pragma once

#include <cstddef>

#include "devio/drive_scan.h"

namespace devio_detail {

// [FUNCTION] ENABLESORTUSB: drives keep the ports of their USB slots.
bool FixedPortMode();
bool ValidPort(int port);
// A device-interface path ("\\?\...").
bool IsInterfacePath(const char* path);
// The path of port's drive: in fixed-port mode its disk, or the USB slot's
// device name when the disk number is unknown; else its DriveId.
bool PortPath(int port, char* path, size_t size);
// The path of a fixed-port slot 0-15.
bool SlotPath(int slot, char* path, size_t size);
// Locks an opened drive for raw writes; closes it when that is refused.
bool LockOrClose(const char* who, DriveHandle handle);

}  // namespace devio_detail
