// The SCSI road of a simulated drive: the commands the bridge answers
// itself (TEST UNIT READY, INQUIRY, READ CAPACITY, READ/WRITE 10 and 16) and
// SAT ATA PASS-THROUGH 12 and 16, which hands its task file to the ATA road.
#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/storage_sat.h"
#include "sim/drive/byte_order.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_internal.h"
#include "sim/drive/vx7081_controller.h"

namespace sim {

namespace sat = platform::storage::sat;
using platform::storage::ScsiReply;
using platform::storage::ScsiRequest;

namespace {

// The SCSI status byte for CHECK CONDITION, which tells the host to look at the sense data.
constexpr uint8_t kScsiCheckCondition = 0x02;

// What the command log and the test hook see of a request.
CommandRecord RecordOf(const ScsiRequest& request) {
    CommandRecord record;
    // The copy stops at 16 bytes even for a longer CDB; cdbLength below still records the length
    // the host gave.
    std::memcpy(record.cdb, request.cdb, std::min<size_t>(request.cdbLength, 16));
    record.cdbLength = request.cdbLength;
    record.direction = request.direction;
    record.dataLength = request.dataLength;
    record.timeoutSeconds = request.timeoutSeconds;
    return record;
}

}  // namespace

// The hook, the latency and the final wait run outside ScsiCommand, which takes mutex_ and drops
// it again. The thread of a timed-out command can thus wait without holding that lock against
// other threads.
void Drive::Scsi(const ScsiRequest& request, ScsiReply& reply, uint64_t owner) {
    reply = ScsiReply{};
    if (const BeforeCommand hook = BeforeCommandHook()) hook(RecordOf(request));
    WaitLatency(LatencyMicros(), request.dataLength);
    ScsiCommand(request, reply, owner);
    if (reply.systemError == platform::kErrorSemTimeout) WaitOut(request.timeoutSeconds);
}

// Settles a command under mutex_ in a fixed order: an injected fault may end it before it runs,
// then the controller runs it, then a gone or hung controller overrides the answer. Logging comes
// before the faults, so commands that a fault ends are recorded too.
void Drive::ScsiCommand(const ScsiRequest& request, ScsiReply& reply, uint64_t owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    NoteOwner(owner);
    commandTimeout_ = request.timeoutSeconds;
    if (logging_) Record(RecordOf(request));
    sat::AtaCommand inner;
    // Minus one lies outside the ATA command bytes (0 to 255), so a plain SCSI command cannot be
    // mistaken for a wrapped one.
    int innerOpcode =
        sat::ParsePassThrough(request.cdb, request.cdbLength, &inner) ? inner.current.command : -1;
    switch (NextCommand(request.cdb[0], innerOpcode)) {
        case Fault::kGone:
            reply.systemError = platform::kErrorDevNotExist;
            return;
        case Fault::kTimeout:
            reply.systemError = platform::kErrorSemTimeout;
            return;
        case Fault::kSense: {
            reply.scsiStatus = kScsiCheckCondition;
            const std::vector<uint8_t>& sense = config_.faults.sense;
            // The smallest limit wins: 18 bytes of sense with room for 14 give 14. The 255 keeps
            // the count within one byte.
            uint8_t n =
                static_cast<uint8_t>(std::min<size_t>({sense.size(), request.senseCapacity, 255}));
            if (n != 0) std::memcpy(request.sense, sense.data(), n);
            reply.senseLength = n;
            return;
        }
        case Fault::kAtaStatus:  // the command runs; its ending is the fault's
        case Fault::kNone:
            break;
    }
    // A hung firmware answers nothing, the command that hung it included.
    if (!controller_->Hung()) ScsiLocked(request, reply);
    // Asked after the command ran, so a command that makes the controller vanish loses its own
    // answer too; clearing the reply drops whatever it had filled in.
    if (controller_->Gone()) {
        gone_ = true;
        reply = ScsiReply{};
        reply.systemError = platform::kErrorDevNotExist;
    } else if (controller_->Hung()) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorSemTimeout;
    }
}

// Runs with mutex_ held by ScsiCommand. In the switch an unknown opcode ends with ASC 0x20, while
// a known one whose CDB is too short breaks out to ASC 0x24 at the end. A case that returns
// without touching the reply leaves it cleared, which is good status.
void Drive::ScsiLocked(const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    uint8_t length = request.cdbLength;
    // A VX7081 sits in a board of its own that answers its tester CDBs and
    // checks every transfer before the drive's standard commands.
    if (auto* legacy = dynamic_cast<Vx7081Controller*>(controller_.get());
        legacy != nullptr && legacy->FrontCommand(request, reply)) {
        return;
    }
    if (BridgeCommand(request, reply)) return;
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
            if (!controller_->Ready()) {
                CheckCondition(request, reply, sat::kSenseNotReady, 0x04, 0x01);
            }
            return;
        case 0x12:
            if (length >= 6) return Inquiry(request, reply);
            break;
        case 0x25:
            if (length >= 10) return ReadCapacity(request, reply, false);
            break;
        case 0x9E:
            // The low five bits of byte 1 are the service action; 0x10 selects READ CAPACITY (16),
            // and other values are refused as an invalid field.
            if (length >= 16 && (cdb[1] & 0x1F) == 0x10) return ReadCapacity(request, reply, true);
            break;
        case 0x28:
        case 0x2A:
            if (length >= 10) {
                // The block count is big-endian in bytes 7 and 8: 01 00 asks for 256 blocks.
                return MediaScsi(request, reply, Be32(cdb + 2),
                                 static_cast<uint32_t>(cdb[7] << 8 | cdb[8]), cdb[0] == 0x2A);
            }
            break;
        case 0x88:
        case 0x8A:
            if (length >= 16) {
                // The 64-bit address is two big-endian halves: 00 00 00 01 and 00 00 00 02 give
                // 0x100000002. The cast comes before the shift, which would not fit in 32 bits.
                uint64_t lba = static_cast<uint64_t>(Be32(cdb + 2)) << 32 | Be32(cdb + 6);
                return MediaScsi(request, reply, lba, Be32(cdb + 10), cdb[0] == 0x8A);
            }
            break;
        case sat::kOpAtaPassThrough12:
        case sat::kOpAtaPassThrough16:
            return PassThrough(request, reply);
        default:
            return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x20, 0x00);
    }
    CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
}

// Sets status and sense alone. A transferred count already in the reply survives, which MediaScsi
// relies on.
void Drive::CheckCondition(const ScsiRequest& request, ScsiReply& reply, uint8_t key, uint8_t asc,
                           uint8_t ascq) {
    reply.scsiStatus = kScsiCheckCondition;
    reply.senseLength = sat::BuildFixedSense(key, asc, ascq, request.sense, request.senseCapacity);
}

// A null from the port means the host's buffer cannot take the data; the reply then becomes a
// system error with no SCSI status or sense.
void Drive::DataIn(const ScsiRequest& request, ScsiReply& reply, const uint8_t* bytes,
                   uint32_t size) {
    DataPort port(request.direction, request.data, request.dataLength);
    uint8_t* out = port.ToHost(size);
    if (out == nullptr) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    if (size != 0) std::memcpy(out, bytes, size);
    reply.transferred = port.transferred();
}

void Drive::Inquiry(const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    // The EVPD bit asks for a vital product data page; there are none here, so it is an invalid
    // field.
    if (cdb[1] & 0x01) return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0);
    uint32_t allocation = static_cast<uint32_t>(cdb[3] << 8 | cdb[4]);
    uint8_t data[36] = {};
    data[2] = 0x05;
    data[3] = 0x02;
    // The additional length counts the bytes after this one: 36 - 5 = 31. It stays 31 when a small
    // allocation cuts the reply.
    data[4] = sizeof data - 5;
    PutPadded(data + 8, "ATA", 8);
    PutPadded(data + 16, config_.model, 16);
    PutPadded(data + 32, config_.firmware, 4);
    // An allocation of 5 moves 5 bytes, one of 255 moves 36.
    DataIn(request, reply, data, std::min<uint32_t>(allocation, sizeof data));
}

// Moves at most one sector, so `bytes` must hold as much as the host asks for, up to a sector.
void Drive::Reply512(const ScsiRequest& request, ScsiReply& reply, const uint8_t* bytes) {
    DataIn(request, reply, bytes, std::min<uint32_t>(request.dataLength, kSectorSize));
}

void Drive::ReadCapacity(const ScsiRequest& request, ScsiReply& reply, bool sixteen) {
    uint64_t last = config_.sectors - 1;
    if (!sixteen) {
        uint8_t data[8];
        // The host gets the last block's address, not the count: 1000 sectors give 999. An address
        // above 0xFFFFFFFE becomes 0xFFFFFFFF, which sends the host to the 16-byte form.
        PutBe32(data, last > 0xFFFFFFFEu ? 0xFFFFFFFFu : static_cast<uint32_t>(last));
        PutBe32(data + 4, kSectorSize);
        return DataIn(request, reply, data, sizeof data);
    }
    uint8_t data[32] = {};
    PutBe32(data, static_cast<uint32_t>(last >> 32));
    PutBe32(data + 4, static_cast<uint32_t>(last));
    PutBe32(data + 8, kSectorSize);
    DataIn(request, reply, data, std::min<uint32_t>(Be32(request.cdb + 10), sizeof data));
}

void Drive::MediaScsi(const ScsiRequest& request, ScsiReply& reply, uint64_t lba, uint32_t count,
                      bool write) {
    // Subtracting avoids the overflow that lba + count could have. With 1000 sectors, address 990
    // allows a count of 10 and refuses 11.
    if (lba > config_.sectors || count > config_.sectors - lba) {
        return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x21, 0x00);
    }
    if (count == 0) return;  // no blocks: nothing moves
    DataPort port(request.direction, request.data, request.dataLength);
    // Widened before the multiplication, because a 16-byte CDB can carry a count whose byte size
    // exceeds 32 bits.
    uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
    AtaResult result;
    if (write) {
        const uint8_t* in = port.FromHost(bytes);
        if (in != nullptr) result = Ending(controller_->WriteMedia(*this, lba, count, in));
    } else {
        uint8_t* out = port.ToHost(bytes);
        if (out != nullptr) result = Ending(controller_->ReadMedia(*this, lba, count, out));
    }
    if (port.overrun()) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    // Set before the status is examined, so a failed transfer still reports the bytes the port
    // counted.
    reply.transferred = port.transferred();
    if (result.status & (platform::storage::kAtaStatusErr | platform::storage::kAtaStatusDf)) {
        CheckCondition(request, reply, sat::kSenseMediumError, write ? 0x0C : 0x11, 0x00);
    }
}

// Unpacks the task file, checks that the CDB agrees with itself, runs the command through
// ExecuteAta and turns the ATA ending into SCSI status and sense.
void Drive::PassThrough(const ScsiRequest& request, ScsiReply& reply) {
    sat::AtaCommand command;
    if (!sat::ParsePassThrough(request.cdb, request.cdbLength, &command)) {
        return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
    }
    // The direction the protocol moves data in; T_DIR must agree with it.
    Direction moves;
    switch (command.protocol) {
        case sat::kProtocolNonData:
            moves = Direction::kNone;
            break;
        case sat::kProtocolPioIn:
        case sat::kProtocolUdmaIn:
            moves = Direction::kIn;
            break;
        case sat::kProtocolPioOut:
        case sat::kProtocolUdmaOut:
            moves = Direction::kOut;
            break;
        case sat::kProtocolDma:
            // Plain DMA names no direction, so T_DIR supplies it and the direction check below
            // holds by itself.
            moves = command.toHost ? Direction::kIn : Direction::kOut;
            break;
        default:
            return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
    }
    // A non-data command must have a zero length field and the others a nonzero one. PIO-in with
    // T_DIR pointing to the device is refused; for non-data T_DIR is ignored.
    if ((moves == Direction::kNone) != (command.lengthField == 0) ||
        (moves != Direction::kNone && command.toHost != (moves == Direction::kIn))) {
        return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
    }
    // Data moves only where the protocol and the host agree.
    Direction port_direction = moves == request.direction ? moves : Direction::kNone;
    // A host direction that disagrees is not refused here: the command still runs, with a port of
    // no direction, and port.overrun() decides afterwards.
    DataPort port(port_direction, request.data, request.dataLength);
    AtaCall call{command.current, command.previous, command.extend, &port};
    AtaResult result = Ending(ExecuteAta(call));
    if (port.overrun()) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    reply.transferred = port.transferred();
    bool failed =
        result.status & (platform::storage::kAtaStatusErr | platform::storage::kAtaStatusDf);
    // With the check-condition bit set, even a success goes on to return CHECK CONDITION, as that
    // is how the host gets the registers.
    if (!failed && !command.checkCondition) return;
    AtaRegisters registers = command.current;
    // ATA reads status where the command was written and error where features were, so the results
    // take those two fields.
    registers.command = result.status;
    registers.features = result.error;
    reply.scsiStatus = kScsiCheckCondition;
    reply.senseLength = sat::BuildAtaStatusSense(
        failed ? sat::kSenseAbortedCommand : sat::kSenseRecoveredError, 0x00,
        failed ? 0x00 : sat::kAscAtaInformationAvailableQ, registers, command.previous,
        command.extend, request.sense, request.senseCapacity);
}

}  // namespace sim
