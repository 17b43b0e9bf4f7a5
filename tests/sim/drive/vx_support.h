// What the VX controller tests share: a drive's configuration, the model on
// a firmware state, and raw sectors, knocks and vendor commands on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/vx_controller.h"

namespace vxtest {

namespace ps = platform::storage;

using Bytes = std::vector<uint8_t>;
using sim::VxFwState;

inline sim::DriveConfig Config() {
    sim::DriveConfig config;
    config.sectors = 1 << 22;
    config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
    return config;
}

// One raw ATA command on the drive: the ending status register.
inline uint8_t Ata(sim::Drive& drive, ps::AtaRegisters registers, uint8_t flags, uint8_t* data,
                   uint32_t length) {
    return drivetest::Ata(drive, registers, flags, data, length).status();
}

// The controller model running the given firmware.
inline std::unique_ptr<sim::Controller> Model(VxFwState state) {
    sim::VxProfile profile;
    profile.initialState = state;
    return std::make_unique<sim::VxController>(profile);
}
inline uint8_t ReadSector(sim::Drive& drive, uint32_t lba, uint8_t* out) {
    return Ata(drive, {0, 1, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16), 0xE0, 0xC8},
               ps::kAtaDataIn, out, 512);
}
inline uint8_t WriteSector(sim::Drive& drive, uint32_t lba, const uint8_t* in) {
    return Ata(drive, {0, 1, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16), 0xE0, 0xCA},
               ps::kAtaDataOut, const_cast<uint8_t*>(in), 512);
}
inline void Knock(sim::Drive& drive, uint8_t* reply) {
    for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u}) ReadSector(drive, lba, reply);
    ReadSector(drive, 0x55AA, reply);
}
inline uint8_t Vendor(sim::Drive& drive, uint8_t features, uint8_t count, uint8_t flags,
                      uint8_t* data, uint32_t length, uint8_t lbaHigh = 0x56) {
    return Ata(drive, {features, count, 0x58, 0x52, lbaHigh, 0xE0, 0xF0}, flags, data, length);
}

inline sim::VxController& Vx(sim::Drive& drive) {
    return dynamic_cast<sim::VxController&>(drive.controller());
}

inline Bytes Block(uint8_t dir, uint8_t op, uint8_t count = 0) {
    Bytes b(512, 0);
    b[0] = dir;
    b[1] = op;
    b[11] = count;
    return b;
}

}  // namespace vxtest
