#include "pages/tester_wakeup.h"

#include <cstdint>
#include <cstring>

#include "devio/legacy_transport.h"
#include "devio/vendor.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kUnitTimeoutSeconds = 10;

// True when the fixture says its drive is outside the vendor mode; a status
// that cannot be read says nothing of the kind. The fixture answers its
// status only to the block with bytes 6, 11 and 15 set, as its other users
// send it.
bool OutsideVendorMode(DriveHandle handle) {
    uint8_t cdb[16] = {0xF0, 0x83};
    cdb[6] = 1;
    cdb[11] = 1;
    cdb[15] = 1;
    uint8_t reply[kSector] = {};
    if (!SendCDBRead7081(0, nullptr, nullptr, handle, reply, sizeof reply, cdb)) return false;
    return (reply[12] & 0x01) != 0;
}

bool Knock(DriveHandle handle) {
    uint8_t sector[kSector];
    for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u, kLegacyMailboxLba}) {
        if (!VRXReadSector(0, nullptr, nullptr, handle, lba, sector, kSector, kLegacyOpRead10)) {
            return false;
        }
    }
    return true;
}

bool UnitCommand(DriveHandle handle, uint8_t opcode, uint8_t byte4) {
    const uint8_t cdb[6] = {opcode, 0, 0, 0, byte4, 0};
    return PassThroughRead(cdb, sizeof cdb, 0, nullptr, kUnitTimeoutSeconds, handle) != 0;
}

}  // namespace

void WakeTesterDrive(DriveHandle handle) {
    if (!OutsideVendorMode(handle)) return;
    for (int round = 0; round < 5; ++round) {
        if (Knock(handle)) {
            uint8_t sector[kSector];
            VRXReadSector(0, nullptr, nullptr, handle, 0, sector, kSector, kLegacyOpRead10);
            return;
        }
        UnitCommand(handle, 0x1B, 2);
        VendorWait(4000);
        UnitCommand(handle, 0x1B, 0);
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (UnitCommand(handle, 0x00, 0)) break;
            if (!OutsideVendorMode(handle)) return;
        }
        if (!OutsideVendorMode(handle)) return;
    }
}
