// A VX7081 drive on a rig and the raw commands the legacy transport sends
// it: 16-byte CDBs on the pass-through road, SMART task files, and the
// mailbox sequence spelled out, for the VX7081 and legacy tester suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"

namespace vx7081test {

namespace ps = platform::storage;
using Bytes = std::vector<uint8_t>;

// One drive of a rig built from a "[Drive0]" section with these extra keys.
inline std::shared_ptr<sim::Drive> MakeDrive(const std::string& keys = "") {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7081\nSectors=0x400000\nTimeoutMicrosPerSecond=0\n" + keys, &error);
    EXPECT_TRUE(rig) << error;
    return rig ? rig->drive(0) : nullptr;
}

inline sim::Vx7081Controller& Model(sim::Drive& drive) {
    return dynamic_cast<sim::Vx7081Controller&>(drive.controller());
}

struct Outcome {
    ps::ScsiReply reply;
    uint8_t senseKey = 0;
    bool ok() const { return reply.systemError == 0 && reply.scsiStatus == 0; }
};

// One 16-byte CDB on the pass-through road.
inline Outcome Cdb(sim::Drive& drive, const Bytes& cdbBytes, ps::Direction direction, uint8_t* data,
                   uint32_t length) {
    uint8_t cdb[16] = {};
    std::memcpy(cdb, cdbBytes.data(), std::min<size_t>(cdbBytes.size(), 16));
    uint8_t sense[32] = {};
    ps::ScsiRequest request;
    request.cdb = cdb;
    request.cdbLength = 16;
    request.direction = length == 0 ? ps::Direction::kNone : direction;
    request.data = data;
    request.dataLength = length;
    request.sense = sense;
    request.senseCapacity = sizeof sense;
    request.timeoutSeconds = 60;
    Outcome outcome;
    drive.Scsi(request, outcome.reply);
    outcome.senseKey = outcome.reply.senseLength > 2 ? sense[2] & 0x0F : 0;
    return outcome;
}

// READ(10) / WRITE(10) in a 16-byte CDB, as the legacy pass-through road
// sends them: opcode 00 L3 L2 L1 L0 00 nH nL 00.
inline Bytes Rw10(uint8_t opcode, uint32_t lba, uint16_t sectors) {
    return {opcode,       0, uint8_t(lba >> 24),    uint8_t(lba >> 16), uint8_t(lba >> 8),
            uint8_t(lba), 0, uint8_t(sectors >> 8), uint8_t(sectors),   0};
}
inline bool Read(sim::Drive& drive, uint32_t lba, uint8_t* out, uint32_t bytes) {
    return Cdb(drive, Rw10(0x28, lba, uint16_t(bytes / 512)), ps::Direction::kIn, out, bytes).ok();
}
inline bool Write(sim::Drive& drive, uint32_t lba, const uint8_t* in, uint32_t bytes) {
    return Cdb(drive, Rw10(0x2A, lba, uint16_t(bytes / 512)), ps::Direction::kOut,
               const_cast<uint8_t*>(in), bytes)
        .ok();
}

inline constexpr uint32_t kMailbox = 0x55AA;

// The knock: the four reads and the mailbox read; the status sector.
inline Bytes Knock(sim::Drive& drive) {
    Bytes sector(512);
    for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u}) Read(drive, lba, sector.data(), 512);
    EXPECT_TRUE(Read(drive, kMailbox, sector.data(), 512));
    return sector;
}

inline Bytes CommandSector(Bytes block) {
    block.resize(512, 0);
    return block;
}

// A vendor read: knock, command sector, data in. False when a transfer failed.
inline bool VendorRead(sim::Drive& drive, const Bytes& block, uint8_t* out, uint32_t bytes) {
    Knock(drive);
    Bytes sector = CommandSector(block);
    return Write(drive, kMailbox, sector.data(), 512) && Read(drive, kMailbox, out, bytes);
}
// A vendor write: knock, command sector, data out; the status sector after.
inline bool VendorWrite(sim::Drive& drive, const Bytes& block, const uint8_t* in, uint32_t bytes,
                        Bytes* status = nullptr) {
    Knock(drive);
    Bytes sector = CommandSector(block);
    bool ok = Write(drive, kMailbox, sector.data(), 512) && Write(drive, kMailbox, in, bytes);
    Bytes after(512);
    bool read = Read(drive, kMailbox, after.data(), 512);
    if (status) *status = after;
    return ok && read;
}

inline Bytes FlashId(sim::Drive& drive) {
    Bytes reply(1024);
    EXPECT_TRUE(VendorRead(drive, {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, reply.data(), 1024));
    return reply;
}

inline std::string Text(const Bytes& bytes, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), n);
}

}  // namespace vx7081test
