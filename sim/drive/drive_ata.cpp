// The ATA road of a simulated drive: raw task files, and every ATA command
// whichever road carried it; media reads and writes are checked here before
// the firmware takes them, every other command goes to the controller.
#include <algorithm>

#include "platform/error.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_internal.h"

namespace sim {

using platform::storage::AtaReply;
using platform::storage::AtaRequest;

namespace {

CommandRecord RecordOf(const AtaRequest& request) {
    CommandRecord record;
    record.ata = true;
    record.current = request.current;
    record.previous = request.previous;
    record.flags = request.flags;
    record.dataLength = request.dataLength;
    record.timeoutSeconds = request.timeoutSeconds;
    return record;
}

}  // namespace

void Drive::Ata(const AtaRequest& request, AtaReply& reply, uint64_t owner) {
    reply = AtaReply{};
    if (const BeforeCommand hook = BeforeCommandHook()) hook(RecordOf(request));
    WaitLatency(LatencyMicros(), request.dataLength);
    AtaCommand(request, reply, owner);
    if (reply.systemError == platform::kErrorSemTimeout) WaitOut(request.timeoutSeconds);
}

void Drive::AtaCommand(const AtaRequest& request, AtaReply& reply, uint64_t owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    NoteOwner(owner);
    commandTimeout_ = request.timeoutSeconds;
    bool ext = (request.flags & platform::storage::kAta48Bit) != 0;
    if (logging_) Record(RecordOf(request));
    Direction host = Direction::kNone;
    if (request.flags & platform::storage::kAtaDataIn) host = Direction::kIn;
    if (request.flags & platform::storage::kAtaDataOut) host = Direction::kOut;
    AtaRegisters previous = ext ? request.previous : AtaRegisters{};
    AtaResult result;
    DataPort port(host, request.data, request.dataLength);
    switch (NextCommand(request.current.command, -1)) {
        case Fault::kGone:
            reply.systemError = platform::kErrorDevNotExist;
            return;
        case Fault::kTimeout:
            reply.systemError = platform::kErrorSemTimeout;
            return;
        case Fault::kSense:
            // The ATA road has no sense data: the drive aborts the command.
            result = AtaResult::Abort();
            break;
        case Fault::kAtaStatus:
        case Fault::kNone: {
            AtaCall call{request.current, previous, ext, &port};
            if (!controller_->Hung()) result = Ending(ExecuteAta(call));
            if (controller_->Gone()) {
                gone_ = true;
                reply.systemError = platform::kErrorDevNotExist;
                return;
            }
            if (controller_->Hung()) {
                reply.systemError = platform::kErrorSemTimeout;
                return;
            }
            break;
        }
    }
    if (port.overrun()) {
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    reply.current = request.current;
    reply.current.command = result.status;
    reply.current.features = result.error;
    reply.previous = previous;
    reply.transferred = port.transferred();
}

AtaResult Drive::ExecuteAta(AtaCall& call) {
    switch (call.current.command) {
        case 0xC8:  // READ DMA
        case 0x20:  // READ SECTORS
        case 0xC4:  // READ MULTIPLE
            return Media(call, false, false);
        case 0x25:  // READ DMA EXT
        case 0x24:  // READ SECTORS EXT
        case 0x29:  // READ MULTIPLE EXT
            return Media(call, false, true);
        case 0xCA:  // WRITE DMA
        case 0x30:  // WRITE SECTORS
        case 0xC5:  // WRITE MULTIPLE
            return Media(call, true, false);
        case 0x35:  // WRITE DMA EXT
        case 0x34:  // WRITE SECTORS EXT
        case 0x39:  // WRITE MULTIPLE EXT
            return Media(call, true, true);
        default:
            return controller_->Execute(*this, call);
    }
}

AtaResult Drive::Media(AtaCall& call, bool write, bool ext) {
    // Without the LBA bit the registers name a cylinder, head and sector.
    if (!ext && !(call.current.device & 0x40)) return AtaResult::Abort();
    uint64_t lba = ext ? call.Lba48() : call.Lba28();
    uint32_t count = ext ? call.Count48() : call.Count28();
    // A 28-bit command reaches only the sectors IDENTIFY words 60-61 give
    // (at most 0FFFFFFFh of them); the rest of the drive takes the EXT form.
    const uint64_t reach = ext ? config_.sectors : std::min<uint64_t>(config_.sectors, kSectors28);
    if (lba > reach || count > reach - lba) {
        return AtaResult::Fail(kErrorIdNotFound);
    }
    uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
    if (write) {
        const uint8_t* in = call.port->FromHost(bytes);
        if (in == nullptr) return AtaResult::Abort();
        return controller_->WriteMedia(*this, lba, count, in);
    }
    uint8_t* out = call.port->ToHost(bytes);
    if (out == nullptr) return AtaResult::Abort();
    return controller_->ReadMedia(*this, lba, count, out);
}

}  // namespace sim
