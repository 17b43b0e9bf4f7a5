#include "sim/drive/legacy_tester.h"

#include <algorithm>
#include <cstring>

#include "platform/storage_sat.h"
#include "sim/drive/byte_order.h"
#include "sim/drive/sector_store.h"

namespace sim {

namespace {

namespace sat = platform::storage::sat;
using platform::storage::Direction;
using platform::storage::ScsiReply;
using platform::storage::ScsiRequest;

constexpr uint8_t kCheckCondition = 0x02;

bool Refuse(const ScsiRequest& request, ScsiReply& reply, uint8_t key, uint8_t asc, uint8_t ascq) {
    reply = ScsiReply{};
    reply.scsiStatus = kCheckCondition;
    reply.senseLength = sat::BuildFixedSense(key, asc, ascq, request.sense, request.senseCapacity);
    return true;
}

bool InvalidField(const ScsiRequest& request, ScsiReply& reply) {
    return Refuse(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
}

// A reply of up to `size` bytes; the host may take fewer, never more.
bool DataIn(const ScsiRequest& request, ScsiReply& reply, const uint8_t* bytes, uint32_t size) {
    if (request.direction != Direction::kIn || request.data == nullptr) {
        return InvalidField(request, reply);
    }
    const uint32_t n = std::min(size, request.dataLength);
    std::memcpy(request.data, bytes, n);
    reply = ScsiReply{};
    reply.transferred = n;
    return true;
}

bool NoData(const ScsiRequest& request, ScsiReply& reply) {
    if (request.dataLength != 0) return InvalidField(request, reply);
    reply = ScsiReply{};
    return true;
}

}  // namespace

void LegacyTester::SetPower(TesterSeat& seat, bool on) {
    if (on == powered_) return;
    powered_ = on;
    if (!on) return seat.PowerOff();
    ++powerCycles_;
    // A sleeping drive wakes after the power cycles it needs, if ever.
    if (asleep_ && cyclesToWake_ != 0 && --cyclesToWake_ == 0) asleep_ = false;
    seat.PowerOn();
}

bool LegacyTester::Command(TesterSeat& seat, const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    // The 10-byte sector commands travel in CDBs of 10 or 16 bytes; the
    // board moves exactly the sectors the CDB names, so a host buffer of
    // another size is refused before the drive sees the command.
    if ((cdb[0] == 0x28 || cdb[0] == 0x2A) && request.cdbLength >= 10) {
        const uint32_t sectors = Be16(cdb + 7);
        const bool wantIn = cdb[0] == 0x28;
        const Direction expected =
            sectors == 0 ? Direction::kNone : (wantIn ? Direction::kIn : Direction::kOut);
        if (static_cast<uint64_t>(sectors) * kSectorSize != request.dataLength ||
            (sectors != 0 && request.direction != expected)) {
            return InvalidField(request, reply);
        }
    }
    if (config_.kind == LegacyTesterKind::kNone) return false;
    if (request.cdbLength == 16 && (cdb[0] == 0xF0 || cdb[0] == 0xF1 || cdb[0] == 0xF8)) {
        return Vendor(seat, request, reply);
    }
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY: no powered drive, no ready drive
            if (!powered_) return Refuse(request, reply, sat::kSenseNotReady, 0x04, 0x02);
            if (!config_.card) return Refuse(request, reply, sat::kSenseNotReady, 0x3A, 0x00);
            if (asleep_) return Refuse(request, reply, sat::kSenseNotReady, 0x04, 0x02);
            return false;
        case 0x1B:  // START STOP UNIT switches the port's power
            if (request.cdbLength < 5 || request.dataLength != 0) {
                return InvalidField(request, reply);
            }
            SetPower(seat, cdb[4] != 2);
            repowering_ = false;
            powerPollsLeft_ = 0;
            reply = ScsiReply{};
            return true;
        default:
            // Nothing reaches the drive of an empty or unpowered port, nor
            // a sleeping drive.
            if (DriveReachable()) return false;
            if (asleep_ && config_.card && powered_) {
                return Refuse(request, reply, sat::kSenseNotReady, 0x04, 0x02);
            }
            return Refuse(request, reply, sat::kSenseNotReady, 0x3A, 0x00);
    }
}

bool LegacyTester::Vendor(TesterSeat& seat, const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    uint8_t data[kSectorSize] = {};
    const uint16_t code = static_cast<uint16_t>(cdb[0] << 8 | cdb[1]);
    switch (code) {
        case 0xF083: {
            if (config_.kind != LegacyTesterKind::kFixture) {
                return Refuse(request, reply, sat::kSenseIllegalRequest, 0x20, 0x00);
            }
            if (request.dataLength != kSectorSize) return InvalidField(request, reply);
            if (cdb[6] == 1 && cdb[7] == 1 && cdb[15] == 1) {
                // The power request: ready once the fixture brought the
                // port up again and the drive answers.
                if (powerPollsLeft_ != 0) {
                    --powerPollsLeft_;
                } else if (repowering_) {
                    repowering_ = false;
                    SetPower(seat, true);
                }
                data[11] = DriveReachable() && !seat.Gone() ? 1 : 0;
                data[30] = 0xAA;
                data[31] = 0x55;
            } else {
                data[12] = config_.card ? 1 : 0;
                data[26] = powered_ ? 1 : 0;
                data[29] = config_.port;
                data[30] = 0x55;
                data[31] = 0xAA;
            }
            return DataIn(request, reply, data, kSectorSize);
        }
        case 0xF002:
            if (request.dataLength != kSectorSize) return InvalidField(request, reply);
            data[497] = config_.config497;
            data[511] = config_.config511;
            return DataIn(request, reply, data, kSectorSize);
        case 0xF800:
            if (request.dataLength == 0 || request.dataLength > kSectorSize) {
                return InvalidField(request, reply);
            }
            std::memcpy(data, "VRX", 3);
            data[7] = DriveReachable() && !seat.Gone() ? 1 : 0;
            return DataIn(request, reply, data, kSectorSize);
        case 0xF181:
            if (cdb[2] != 0x01) break;
            switch (cdb[3]) {
                case 0x03:
                    return NoData(request, reply);
                case 0x04:
                    std::memcpy(lamps_, cdb + 4, 3);
                    return NoData(request, reply);
                case 0x05:
                    if (request.dataLength != 0) return InvalidField(request, reply);
                    watchdogSwitch_ = cdb[4];
                    watchdogSeconds_ = Be16(cdb + 5);
                    return NoData(request, reply);
                case 0x06:
                    if (request.dataLength != 0) return InvalidField(request, reply);
                    SetPower(seat, false);
                    // The fixture brings the port back up by itself.
                    repowering_ = true;
                    powerPollsLeft_ = config_.powerOnPolls;
                    return NoData(request, reply);
                default:
                    break;
            }
            break;
        case 0xF089:
            if (request.dataLength != 0 || cdb[2] > 1) return InvalidField(request, reply);
            if (cdb[2] == 0) {
                polling_ = false;
                return NoData(request, reply);
            }
            polling_ = true;
            if (!powered_ || !seat.PollPretest()) {
                return Refuse(request, reply, sat::kSenseNotReady, 0x04, 0x07);
            }
            return NoData(request, reply);
        case 0xF084:
            polling_ = false;
            return NoData(request, reply);
        default:
            // Other vendor CDBs go on to the drive (which refuses them).
            return false;
    }
    return InvalidField(request, reply);
}

}  // namespace sim
