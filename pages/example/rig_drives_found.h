// What a scan leaves for an installed rig's drives, for the example windows:
// each drive on the port of its number + 1, those that open marked found.
#pragma once

#include "devio/drive_scan.h"
#include "devio/port_claim.h"

namespace example {

inline void MarkRigDrivesFound() {
    for (int port = 1; port <= kMaxPorts; ++port) {
        DriveHandle handle = INVALID_HANDLE_VALUE;
        PortDriveTable[port] = static_cast<uint8_t>(port - 1);
        PortTransportModes[port] = kTransportScsi;
        PortClaim claim;
        if (claim.Take(port, DriveHolder("the example")) &&
            OpenDriveHandle(claim.pass(), port, &handle, 0)) {
            CloseDriveHandle(port, handle, 0);
            PortCardFlags[port] = 1;
            PortFoundFlags[port] = 1;
        } else {
            PortDriveTable[port] = kNoDriveId;
        }
    }
}

}  // namespace example
