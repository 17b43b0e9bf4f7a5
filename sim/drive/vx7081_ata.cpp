// The ATA commands the VX7081 takes besides the media: the SMART road that
// carries the mailbox's transfers, and the 0xFA commands that leave a
// sector, give it back or answer the status sector.
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadLog = 0xD5;
constexpr uint8_t kSmartWriteLog = 0xD6;
constexpr uint8_t kVendorFa = 0xFA;
constexpr uint8_t kFaSignature[4] = {'V', 'X', '8', '1'};
constexpr uint8_t kFaDevice = 0xA0;
constexpr uint8_t kLetters[3] = {0x56, 0x52, 0x58};  // V R X: LBA low, mid, high

}  // namespace

AtaResult Vx7081Controller::Execute(Drive& drive, AtaCall& call) {
    if (!tester_.DriveReachable()) return AtaResult::Abort();
    if (call.current.command == kSmart) return SmartRoad(drive, call);
    if (call.current.command == kVendorFa) {
        const uint8_t f = call.current.features;
        if (f == 0x55 || f == 0xAA || f == 0x3E) return VendorFa7081(call);
    }
    return Controller::Execute(drive, call);
}

// 0xFA: features 0x3E takes one sector (count 1), 0xAA gives it back and
// 0x55 answers with the status sector (the model text at byte 46); the two
// reads only with the signature "VX81" in the count and LBA low, mid and
// high registers and device 0xA0.
AtaResult Vx7081Controller::VendorFa7081(AtaCall& call) {
    const AtaRegisters& r = call.current;
    if (r.features == 0x3E) {
        if (r.count != 1) return AtaResult::Abort();
        const uint8_t* in = call.port->FromHost(kSectorSize);
        if (in == nullptr) return AtaResult::Abort();
        std::memcpy(faSector_.data(), in, kSectorSize);
        return AtaResult::Good();
    }
    if (r.count != kFaSignature[0] || r.lbaLow != kFaSignature[1] || r.lbaMid != kFaSignature[2] ||
        r.lbaHigh != kFaSignature[3] || r.device != kFaDevice) {
        return AtaResult::Abort();
    }
    uint8_t* out = call.port->ToHost(kSectorSize);
    if (out == nullptr) return AtaResult::Abort();
    if (r.features == 0x55) {
        BuildStatusSector(out);
    } else {
        std::memcpy(out, faSector_.data(), kSectorSize);
    }
    return AtaResult::Good();
}

AtaResult Vx7081Controller::SmartRoad(Drive& drive, AtaCall& call) {
    const AtaRegisters& r = call.current;
    if (r.lbaLow != kLetters[0] || r.lbaMid != kLetters[1] || r.lbaHigh != kLetters[2]) {
        return AtaResult::Abort();  // the drive keeps no SMART of its own on this road
    }
    const uint32_t count = r.count;
    const uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
    // The count register is the whole transfer: the host's buffer must be
    // exactly that, no more, no less.
    if (count == 0 || call.port->hostLength() != bytes) return AtaResult::Abort();
    switch (r.features) {
        case kSmartReadData:
            // Only the knock's mailbox read comes this way.
            if (knockStep_ != 4 || count != 1) {
                Disarm();
                return AtaResult::Abort();
            }
            [[fallthrough]];
        case kSmartReadLog: {
            uint8_t* out = call.port->ToHost(bytes);
            if (out == nullptr) return AtaResult::Abort();
            return MailboxRead(drive, count, out, true);
        }
        case kSmartWriteLog: {
            const uint8_t* in = call.port->FromHost(bytes);
            if (in == nullptr) return AtaResult::Abort();
            return MailboxWrite(drive, count, in, true);
        }
        default:
            return AtaResult::Abort();
    }
}

}  // namespace sim
