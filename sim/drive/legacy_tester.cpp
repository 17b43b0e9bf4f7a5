/*
 * Plays the tester board that sits between the host and a drive. Command is the way in: true means
 * the board has filled the reply, a refusal included, and false passes the command on to the
 * drive. It checks sector transfers first, then tries the board's own firmware stores, then the
 * vendor CDBs, and last holds back what an unpowered, empty or sleeping port cannot answer. Power
 * changes run through SetPower, which tells the seat, and the power state then decides what later
 * commands get.
 */
#include "sim/drive/legacy_tester.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// Returns true because a refusal is also an answer: callers can return it directly and the command
// does not go on to the drive.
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
    // A missing buffer or a wrong direction is refused before the copy. A host asking for 8 bytes
    // of a 4-byte reply gets 4, and transferred says so.
    if (request.direction != Direction::kIn || request.data == nullptr) {
        return InvalidField(request, reply);
    }
    const uint32_t n = std::min(size, request.dataLength);
    std::memcpy(request.data, bytes, n);
    reply = ScsiReply{};
    reply.transferred = n;
    return true;
}

// Both a check and an answer: a host that brings a data length is refused. Commands that must not
// act in that case test the length themselves before they change anything.
bool NoData(const ScsiRequest& request, ScsiReply& reply) {
    if (request.dataLength != 0) return InvalidField(request, reply);
    reply = ScsiReply{};
    return true;
}

bool Taken(ScsiReply& reply, uint32_t moved) {
    reply = ScsiReply{};
    reply.transferred = moved;
    return true;
}

// A command out of its order (a write outside programming mode, an erase
// without a write enable).
bool SequenceError(const ScsiRequest& request, ScsiReply& reply) {
    return Refuse(request, reply, sat::kSenseIllegalRequest, 0x2C, 0x00);
}

// Key 0x03 is a medium error and ASC 0x0C a write error.
bool WriteFault(const ScsiRequest& request, ScsiReply& reply) {
    return Refuse(request, reply, 0x03, 0x0C, 0x00);
}

// The serial flash's answers to its ID commands.
constexpr uint8_t kFlashMaker = 0xC8;
constexpr uint8_t kFlashDevice = 0x12;

}  // namespace

// The kind decides which stores exist; one left empty marks a board without it, and Firmware tests
// for that. powered_ reads config_ rather than the parameter, which has been moved from, so
// config_ must be declared before powered_.
LegacyTester::LegacyTester(LegacyTesterConfig config)
    : config_(std::move(config)), powered_(config_.powered) {
    switch (config_.kind) {
        case LegacyTesterKind::kFixture:
            eeprom_ = FactoryFirmware(kTesterEepromBytes, 0x31);
            sd_ = FactoryFirmware(kTesterSdBytes, 0x53);
            break;
        case LegacyTesterKind::kBridge:
            eeprom_ = FactoryFirmware(kTesterEepromBytes, 0x31);
            break;
        case LegacyTesterKind::kGenesys:
            spi_ = FactoryFirmware(kTesterSpiBytes, 0x47);
            // The bridge's own descriptor: what makes this board this board.
            for (uint32_t i = 0; i < 64; ++i) {
                // The port number is part of the sum, so boards on different ports differ: byte 0
                // is 0xD0 on port 0 and 0xD2 on port 2. Larger sums wrap to one byte.
                spi_[kTesterSpiDescriptor + i] = static_cast<uint8_t>(0xD0 + i * 3 + config_.port);
            }
            break;
        case LegacyTesterKind::kNone:
            break;
    }
}

// A repeatable pattern. The i >> 8 term shifts it every 256 bytes, where i * 11 alone would
// repeat: seed 0x31 gives 0x31 at 0 and 0x32 at 256, so a misplaced block shows.
std::vector<uint8_t> LegacyTester::FactoryFirmware(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 11 + (i >> 8));
    return bytes;
}

// Counts the write attempts of all stores together, the failing one included. A setting of 3 fails
// the third write and lets the fourth through; 0 fails none. Callers ask after their checks, so a
// refused command does not count.
bool LegacyTester::TakeFirmwareWrite() {
    ++firmwareWrites_;
    return config_.failFirmwareWrite == 0 || firmwareWrites_ != config_.failFirmwareWrite;
}

// The caller must have checked that offset + length fits the store. The stuck byte is zeroed in
// the answer alone, and the store keeps its value: with 70000 stuck, a read of 65536 bytes from
// 65536 clears out[4464]. A negative setting matches nothing.
void LegacyTester::ReadStore(const std::vector<uint8_t>& store, uint32_t offset, uint32_t length,
                             uint8_t* out) const {
    std::memcpy(out, store.data() + offset, length);
    const int64_t stuck = config_.stuckFirmwareByte;
    if (stuck >= offset && stuck < static_cast<int64_t>(offset) + length) out[stuck - offset] = 0;
}

// Answers reads and writes of the board's own stores. False means the CDB is none of these, and
// Command tries its other handlers.
bool LegacyTester::Firmware(const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    if (config_.kind == LegacyTesterKind::kGenesys) return SerialFlash(request, reply);
    if (request.cdbLength != 16 || eeprom_.empty()) return false;
    const uint16_t code = static_cast<uint16_t>(cdb[0] << 8 | cdb[1]);
    const uint32_t length = uint32_t{cdb[11]} * kSectorSize;
    switch (code) {
        case 0xF10E:  // the EEPROM, from its start
            if (request.direction != Direction::kOut || cdb[11] == 0 ||
                request.dataLength != length || length > eeprom_.size()) {
                return InvalidField(request, reply);
            }
            // Asked before the copy, so a failed write leaves the old contents whole.
            if (!TakeFirmwareWrite()) return WriteFault(request, reply);
            std::memcpy(eeprom_.data(), request.data, length);
            return Taken(reply, length);
        case 0xF00E:
            if (request.direction != Direction::kIn || cdb[11] == 0 ||
                request.dataLength != length || length > eeprom_.size()) {
                return InvalidField(request, reply);
            }
            ReadStore(eeprom_, 0, length, static_cast<uint8_t*>(request.data));
            return Taken(reply, length);
        case 0xF181:
        case 0xF080: {
            const bool write = code == 0xF181;
            if (write && cdb[2] != 0x00) return false;            // the fixture's own commands
            if (!write && request.dataLength == 0) return false;  // the drive's F0 80
            // The sub-code and length have already shown this to be a store command, so a board
            // without the SD store refuses it instead of passing it on.
            if (sd_.empty()) return InvalidField(request, reply);
            const uint32_t half = uint32_t{kTesterSdBytes} / 2;
            if (request.direction != (write ? Direction::kOut : Direction::kIn) || cdb[8] != 0 ||
                cdb[10] > 1 || cdb[11] != 128 || request.dataLength != half) {
                return InvalidField(request, reply);
            }
            // The store moves in two halves; byte 10, checked above to be 0 or 1, picks the first
            // or the second.
            const uint32_t offset = cdb[10] * half;
            if (write) {
                if (!TakeFirmwareWrite()) return WriteFault(request, reply);
                std::memcpy(sd_.data() + offset, request.data, half);
            } else {
                ReadStore(sd_, offset, half, static_cast<uint8_t*>(request.data));
            }
            return Taken(reply, half);
        }
        default:
            return false;
    }
}

// Handles flash reads (0xE4), writes (0xE5) and the 0xF3 control commands. Writing needs
// programming mode, and erasing needs a write enable on top of it.
bool LegacyTester::SerialFlash(const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    if (request.cdbLength != 6 && request.cdbLength != 16) return false;
    if (cdb[0] == 0xE4 || cdb[0] == 0xE5) {
        const bool write = cdb[0] == 0xE5;
        // The address has two bytes and the length one, so a command moves at most 255 bytes and
        // their sum cannot overflow: 01 00 is address 256.
        const uint32_t address = static_cast<uint32_t>(cdb[2] << 8 | cdb[3]);
        const uint32_t length = cdb[4];
        if (length == 0 || request.dataLength != length ||
            request.direction != (write ? Direction::kOut : Direction::kIn) ||
            address + length > spi_.size()) {
            return InvalidField(request, reply);
        }
        if (!write) {
            ReadStore(spi_, address, length, static_cast<uint8_t*>(request.data));
            return Taken(reply, length);
        }
        if (!programming_) return SequenceError(request, reply);
        if (!TakeFirmwareWrite()) return WriteFault(request, reply);
        // Programming only clears bits.
        const auto* in = static_cast<const uint8_t*>(request.data);
        // Writing 0x3C over 0xF0 leaves 0x30, so new contents need an erase to 0xFF first.
        for (uint32_t i = 0; i < length; ++i) spi_[address + i] &= in[i];
        return Taken(reply, length);
    }
    if (cdb[0] != 0xF3) return false;
    switch (cdb[1]) {
        case 0x06:
            programming_ = true;
            return NoData(request, reply);
        case 0x00:
            // Tested here because NoData below would refuse only after the mode had been left and
            // the restart counted.
            if (request.dataLength != 0) return InvalidField(request, reply);
            // Leaving programming mode counts as a restart; repeating the command outside it does
            // not.
            if (programming_) ++restarts_;
            programming_ = false;
            writeEnabled_ = false;
            return NoData(request, reply);
        case 0x02: {  // a flash command: its first data byte
            if (request.direction != Direction::kOut || request.dataLength == 0) {
                return InvalidField(request, reply);
            }
            const uint8_t op = static_cast<const uint8_t*>(request.data)[0];
            switch (op) {
                case 0x90:
                    flashReply_ = {kFlashMaker, kFlashDevice, kFlashMaker, kFlashDevice};
                    break;
                case 0x9F:
                    flashReply_ = {kFlashMaker, 0x40, 0x13};
                    break;
                case 0xAB:
                    flashReply_ = {kFlashDevice, kFlashDevice, kFlashDevice};
                    break;
                default:
                    // An unknown flash command is accepted but leaves no reply, so a read that
                    // follows is refused.
                    flashReply_.clear();
                    break;
            }
            return Taken(reply, request.dataLength);
        }
        case 0x04:
            if (request.direction == Direction::kOut) return Taken(reply, request.dataLength);
            // The host may read fewer bytes than the reply holds but not more. The reply is not
            // used up, so a second read gives the same bytes.
            if (request.direction != Direction::kIn || request.dataLength == 0 ||
                request.dataLength > flashReply_.size()) {
                return InvalidField(request, reply);
            }
            std::memcpy(request.data, flashReply_.data(), request.dataLength);
            return Taken(reply, request.dataLength);
        case 0x08:
            return NoData(request, reply);
        case 0x01:
            if (!programming_) return SequenceError(request, reply);
            writeEnabled_ = true;
            return NoData(request, reply);
        case 0x09:
            if (request.dataLength != 0 || cdb[2] != 0xC7) return InvalidField(request, reply);
            // The write enable is spent by the erase, so each erase needs a new one; the mode
            // itself stays on.
            if (!programming_ || !writeEnabled_) return SequenceError(request, reply);
            std::fill(spi_.begin(), spi_.end(), 0xFF);
            writeEnabled_ = false;
            return NoData(request, reply);
        case 0x05: {
            // An erase is finished within its own command, so the status bytes are zero at any
            // time.
            const uint8_t status[4] = {};
            return DataIn(request, reply, status, sizeof status);
        }
        default:
            return InvalidField(request, reply);
    }
}

bool LegacyTester::StartStopPowers(uint8_t action) const {
    // The Genesys bridge reads the command as a disk does: 1 starts (gives
    // the port power), anything else stops it. The fixture's boards use 2
    // to cut the power and any other value to give it back.
    if (config_.kind == LegacyTesterKind::kGenesys) return action == 1;
    return action != 2;
}

// Setting the state the port already has does nothing, so it neither counts a cycle nor disturbs
// the seat. A cycle counts when power returns. With cyclesToWake_ at 2 the first return leaves 1
// and the second wakes the drive; 0 from the start means it sleeps on.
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
        // A count of zero moves nothing, so the host's direction is then not checked, but its data
        // length must still be 0.
        const Direction expected =
            sectors == 0 ? Direction::kNone : (wantIn ? Direction::kIn : Direction::kOut);
        if (static_cast<uint64_t>(sectors) * kSectorSize != request.dataLength ||
            (sectors != 0 && request.direction != expected)) {
            return InvalidField(request, reply);
        }
    }
    // Comes after the sector check, which therefore holds for a drive without a tester as well.
    if (config_.kind == LegacyTesterKind::kNone) return false;
    // Has to come before Vendor: both know F1 81, and Vendor would refuse the form with byte 2
    // zero, which writes the SD store.
    if (Firmware(request, reply)) return true;
    if (request.cdbLength == 16 && (cdb[0] == 0xF0 || cdb[0] == 0xF1 || cdb[0] == 0xF8)) {
        return Vendor(seat, request, reply);
    }
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY: no powered drive, no ready drive
            // The order picks the reason when several apply: no power, then no card, then asleep.
            // With none of them the drive answers for itself.
            if (!powered_) return Refuse(request, reply, sat::kSenseNotReady, 0x04, 0x02);
            if (!config_.card) return Refuse(request, reply, sat::kSenseNotReady, 0x3A, 0x00);
            if (asleep_) return Refuse(request, reply, sat::kSenseNotReady, 0x04, 0x02);
            return false;
        case 0x1B:  // START STOP UNIT switches the port's power
            if (request.cdbLength < 5 || request.dataLength != 0) {
                return InvalidField(request, reply);
            }
            SetPower(seat, StartStopPowers(cdb[4]));
            // An explicit power command cancels a pending automatic power-up; otherwise a later
            // poll could switch on a port the host had just switched off.
            repowering_ = false;
            powerPollsLeft_ = 0;
            reply = ScsiReply{};
            return true;
        default:
            // Nothing reaches the drive of an empty or unpowered port, nor
            // a sleeping drive.
            if (DriveReachable()) return false;
            // A sleeping drive is told apart from an empty or unpowered port, which reports no
            // medium (0x3A).
            if (asleep_ && config_.card && powered_) {
                return Refuse(request, reply, sat::kSenseNotReady, 0x04, 0x02);
            }
            return Refuse(request, reply, sat::kSenseNotReady, 0x3A, 0x00);
    }
}

// Replies are built in a zeroed sector, so bytes not set here read as 0. A break leads to the
// refusal at the end; a code the switch does not know returns false.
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
                    // With 2 polls left, two requests merely count down; the third restores the
                    // power before data[11] is worked out.
                    --powerPollsLeft_;
                } else if (repowering_) {
                    repowering_ = false;
                    SetPower(seat, true);
                }
                data[11] = DriveReachable() && !seat.Gone() ? 1 : 0;
                // The two marker bytes are swapped in the status form below, which tells the two
                // replies apart.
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
        case 0xF002: {
            if (request.dataLength != kSectorSize) return InvalidField(request, reply);
            const std::string& text = config_.settingsText;
            // With 512-byte sectors at most 174 characters fit. They take every second byte from
            // 164, hence even places, and cannot touch bytes 497 and 511. Ten characters give a
            // length byte of 12.
            const size_t n = std::min<size_t>(text.size(), (kSectorSize - 164) / 2);
            data[162] = static_cast<uint8_t>(n + 2);
            for (size_t i = 0; i < n; ++i) data[164 + 2 * i] = static_cast<uint8_t>(text[i]);
            data[497] = config_.config497;
            data[511] = config_.config511;
            return DataIn(request, reply, data, kSectorSize);
        }
        case 0xF800:
            if (request.dataLength == 0 || request.dataLength > kSectorSize) {
                return InvalidField(request, reply);
            }
            std::memcpy(data, "VRX", 3);
            data[7] = DriveReachable() && !seat.Gone() ? 1 : 0;
            return DataIn(request, reply, data, kSectorSize);
        case 0xF181:
            // Byte 2 is 1 for these commands; other values break out to the refusal.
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
                    // Tested before the power is cut, so a refused command leaves the port as it
                    // was.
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
            // Byte 2 switches the polling: 0 stops it and 1 makes a poll.
            if (request.dataLength != 0 || cdb[2] > 1) return InvalidField(request, reply);
            if (cdb[2] == 0) {
                polling_ = false;
                return NoData(request, reply);
            }
            polling_ = true;
            // Without power the seat is not asked. Either way a refusal leaves polling_ on, so the
            // host can poll again.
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
    // Reached by break: a vendor code the board knows with a sub-code it does not is refused here
    // and kept from the drive.
    return InvalidField(request, reply);
}

}  // namespace sim
