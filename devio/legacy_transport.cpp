/*
 * Carries vendor commands and raw CDBs to a drive by SMART or ATA DMA task files, by SCSI
 * pass-through on the handle, or over a bridge's bulk pipes. VRXReadSector and VRXWritesector
 * check the length, pad through Staging and hand over to SectorTransfer, which picks the road.
 * Vendor commands are built from these: VX708Start has to succeed first, then the command sector
 * goes to the mailbox LBA, and data and status follow at that same LBA. The raw CDB senders use
 * neither the knock nor the sector routines. The switches that pick the road are process-wide and
 * read at each transfer.
 */
#include "devio/legacy_transport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devio/system_helpers.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/sysinfo.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"

namespace ps = platform::storage;
using platform::debug::OutputDebugString;
using platform::debug::OutputDebugStringF;

// Holds 0 until IsVistaOrLater7081 has run, so a 0 can also mean that nobody has asked yet.
int g_IsVistaOrLater7081 = 0;

namespace {

// The knock reads kKnockLbas of the current protocol, then the mailbox.
constexpr int kLegacyKnockTries = 5;
constexpr uint8_t kSmartCommand = 0xB0;
constexpr uint8_t kSmartWriteLog = 0xD6;
constexpr uint8_t kSmartReadLog = 0xD5;
constexpr uint8_t kSmartReadData = 0xD0;
// The maker's letters that mark a SMART command as a mailbox transfer.
constexpr uint8_t kLetterV = 0x56, kLetterR = 0x52, kLetterX = 0x58;
// Bit 6 selects LBA addressing; the low four bits, which would hold LBA bits 24-27, are 0.
constexpr uint8_t kDeviceLba = 0xE0;
// A 28-bit count register holds 1 to 255 sectors without the 0-means-256 rule.
constexpr uint32_t kMaxAtaSectors = 255;
constexpr uint32_t kMaxScsiSectors = 0xFFFF;
constexpr uint8_t kCdbLength = 16;
constexpr uint32_t kCdb16WriteTag = 0x04030201;

// The sector count a transfer of length bytes sends, or 0 when it cannot be
// sent on a road whose count holds at most limit sectors.
uint32_t SectorsFor(uint32_t length, uint32_t limit) {
    // Rounds up without adding to length first, which could wrap near UINT32_MAX: 512 gives 1, 513
    // gives 2 and 0 gives 0.
    uint32_t sectors = length / kLegacySectorSize + (length % kLegacySectorSize != 0 ? 1 : 0);
    // The callers take 0 as a refusal, so a count past the limit is never cut down to a shorter
    // transfer: 65536 sectors against 0xFFFF give 0.
    return sectors <= limit ? sectors : 0;
}

// Lays out READ(10) or WRITE(10), with the LBA big-endian in bytes 2-5 and the count in bytes 7-8:
// the mailbox LBA becomes 00 00 55 AA. cdb must have room for 16 bytes, and all are cleared
// because the pass-through road sends all 16.
void PutRw10(uint8_t* cdb, uint8_t opcode, uint32_t lba, uint32_t sectors) {
    std::memset(cdb, 0, kCdbLength);
    cdb[0] = opcode;
    cdb[2] = static_cast<uint8_t>(lba >> 24);
    cdb[3] = static_cast<uint8_t>(lba >> 16);
    cdb[4] = static_cast<uint8_t>(lba >> 8);
    cdb[5] = static_cast<uint8_t>(lba);
    cdb[7] = static_cast<uint8_t>(sectors >> 8);
    cdb[8] = static_cast<uint8_t>(sectors);
}

// Splits the address over the three LBA registers, lowest byte first: 0x55AA gives low 0xAA, mid
// 0x55, high 0.
AtaTaskFile TaskFile(uint8_t features, uint32_t sectors, uint32_t lba, uint8_t command) {
    AtaTaskFile tf = {};
    tf.features = features;
    tf.sectorCount = sectors;
    tf.lbaLow = lba & 0xFF;
    tf.lbaMid = (lba >> 8) & 0xFF;
    tf.lbaHigh = (lba >> 16) & 0xFF;
    tf.device = kDeviceLba;
    tf.command = command;
    return tf;
}

// The LBA registers carry the letters in place of an address, so a SMART transfer does not use the
// lba its caller passed.
AtaTaskFile SmartTaskFile(uint8_t features, uint32_t sectors) {
    AtaTaskFile tf = {};
    tf.features = features;
    tf.sectorCount = sectors;
    tf.lbaLow = kLetterV;
    tf.lbaMid = kLetterR;
    tf.lbaHigh = kLetterX;
    tf.device = kDeviceLba;
    tf.command = kSmartCommand;
    return tf;
}

// Read afresh at each transfer, so a change in the middle of a command applies from its next
// transfer on.
bool SmartSwitchOn() {
    return g_LegacySmartSwitchA.load(std::memory_order_relaxed) != 0;
}

// The SMART form a transfer takes: the command's choice, only while the
// drive is in SMART mode.
LegacySmartForm SmartFormOf(const LegacyTransfer& transfer) {
    return SmartSwitchOn() ? transfer.smart : LegacySmartForm::kNone;
}

// A command's time-out holds on the bulk road too: each transfer of its
// exchange may take that long before the pipe gives up on the bridge.
void SetPipeTimeouts(UsbPipeHandle readPipe, UsbPipeHandle writePipe, uint32_t seconds) {
    // Clamps the seconds before multiplying so that the product cannot wrap: UINT32_MAX / 1000 is
    // 4294967, so at most 4294967000 ms are set. 60 s become 60000.
    const uint32_t milliseconds = std::min<uint32_t>(seconds, UINT32_MAX / 1000) * 1000;
    if (readPipe != nullptr) readPipe->SetTimeout(milliseconds);
    if (writePipe != nullptr) writePipe->SetTimeout(milliseconds);
}

// One sector transfer; VRXReadSector and VRXWritesector's shared body. For a
// write, data holds sectors whole sectors already padded.
int SectorTransfer(bool write, uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                   DriveHandle handle, uint32_t lba, uint8_t* data, uint32_t sectors,
                   uint8_t opcode, const LegacyTransfer& transfer) {
    // Cannot overflow: the callers cap sectors at 0xFFFF, which makes 33553920 bytes.
    const uint32_t bytes = sectors * kLegacySectorSize;
    // Decided once, so the road test and the task file built below agree even if the switch
    // changes meanwhile.
    const LegacySmartForm smart = SmartFormOf(transfer);
    // SMART goes ahead of the ATA setting, and both go ahead of usb: with either of them the
    // transfer uses the drive handle and the pipes stay idle.
    if (smart != LegacySmartForm::kNone || SettingFlags.ENABLEPATAPASSTHROUGHUDMA) {
        if (sectors > kMaxAtaSectors) {
            OutputDebugStringF("[%s]: LBA = 0x%x, %u sectors do not fit one ATA command\n",
                               write ? "VRXWritesector" : "VRXReadSector", lba, sectors);
            return 0;
        }
        // 28-bit commands have no high-order register bytes, so the previous task file stays zero.
        AtaTaskFile previous = {};
        if (smart != LegacySmartForm::kNone) {
            uint8_t features = write                            ? kSmartWriteLog
                               : smart == LegacySmartForm::kLog ? kSmartReadLog
                                                                : kSmartReadData;
            AtaTaskFile tf = SmartTaskFile(features, sectors);
            return write ? PATAWrite7081(handle, &tf, &previous, data, bytes, kAtaMode28Pio,
                                         transfer.timeoutSeconds)
                         : PATARead7081(handle, &tf, &previous, data, bytes, kAtaMode28Pio,
                                        transfer.timeoutSeconds);
        }
        // 0xCA is WRITE DMA and 0xC8 READ DMA, both 28-bit commands. The SCSI opcode the caller
        // passed plays no part on this road.
        AtaTaskFile tf = TaskFile(0, sectors, lba, write ? 0xCA : 0xC8);
        return write ? PATAWrite7081(handle, &tf, &previous, data, bytes, kAtaMode28Dma,
                                     transfer.timeoutSeconds)
                     : PATARead7081(handle, &tf, &previous, data, bytes, kAtaMode28Dma,
                                    transfer.timeoutSeconds);
    }
    uint8_t cdb[kCdbLength];
    PutRw10(cdb, opcode, lba, sectors);
    if (usb == 0) {
        ps::ScsiRequest request;
        request.cdb = cdb;
        request.cdbLength = kCdbLength;
        request.direction = write ? ps::Direction::kOut : ps::Direction::kIn;
        request.data = data;
        request.dataLength = bytes;
        request.timeoutSeconds = transfer.timeoutSeconds;
        ps::ScsiReply reply;
        // Two failures are kept apart: the call itself, with its reason in systemError, and a
        // completed call with a nonzero SCSI status. Both return 0 and differ only in the debugger
        // output.
        int ok = ps::ScsiPassThrough(handle, request, reply);
        if (write) {
            if (ok && reply.scsiStatus == 0) return 1;
            if (ok) {
                OutputDebugStringF(
                    "[VRXWritesector]: Data[0] = 0x%x, Data[1] = 0x%x, Fw return error = %d\n",
                    data[0], data[1], reply.scsiStatus);
            } else {
                OutputDebugStringF(
                    "[VRXWritesector]: Data[0] = 0x%x, Data[1] = 0x%x, DeviceIoControl ERROR = "
                    "%d\n",
                    data[0], data[1], static_cast<int>(reply.systemError));
            }
            return 0;
        }
        if (!ok) {
            OutputDebugStringF("[VRXReadSector]: Read LBA = 0x%x, DeviceIoControl ERROR = %d\n",
                               lba, static_cast<int>(reply.systemError));
            return 0;
        }
        if (reply.scsiStatus != 0) {
            OutputDebugStringF("[VRXReadSector]: Read LBA = 0x%x, Fw return error = %d\n", lba,
                               reply.scsiStatus);
            return 0;
        }
        // A bridge that hands back less than it was asked for leaves the rest
        // of the buffer stale: that is no answer.
        if (reply.transferred != bytes) {
            OutputDebugStringF("[VRXReadSector]: Read LBA = 0x%x, 8Port issue fail\n", lba);
            return 0;
        }
        return 1;
    }
    SetPipeTimeouts(readPipe, writePipe, transfer.timeoutSeconds);
    UsbPipePair pipes(readPipe, writePipe);
    // Ten bytes of the CDB are declared here, against 16 on the pass-through road; !write marks
    // data that comes in.
    BulkCommand command{0, cdb, 10, 0, !write, data, bytes};
    uint32_t systemError = 0;
    if (SendBulkCommand(pipes, command, &systemError)) return 1;
    // Affects the debugger output only. A failed transfer returns 0 whichever error it met.
    if (!write && systemError != 0 && systemError != platform::kErrorIoDevice) {
        OutputDebugString("Pipe Stall");
    }
    return 0;
}

// A staging copy for lengths that are no multiple of a sector; none needed
// otherwise.
struct Staging {
    // Owns the copy, so the pointer Whole returns must not outlive this object.
    std::vector<uint8_t> bytes;
    // For a write of 700 bytes, 2 sectors, 1024 bytes are cleared and 700 copied, so the last 324
    // go out as zeros. After a read into the copy, the caller has to copy the result back itself.
    uint8_t* Whole(void* caller, uint32_t length, uint32_t sectors, bool write) {
        if (length == sectors * kLegacySectorSize) return static_cast<uint8_t*>(caller);
        bytes.assign(static_cast<size_t>(sectors) * kLegacySectorSize, 0);
        if (write) std::memcpy(bytes.data(), caller, length);
        return bytes.data();
    }
};

// Reads two bytes without a null test, so the callers check the block first.
bool IsBlock(const uint8_t* block, uint8_t b0, uint8_t b1) {
    return block[0] == b0 && block[1] == b1;
}

// The shared body of the two vendor writes. Each step runs only if the one before it worked, and
// the result is that of the last transfer: the content of statusSector, which must hold 512 bytes,
// is left to the caller.
int VendorWrite(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe, DriveHandle handle,
                const void* data, uint32_t length, const uint8_t* block512, bool longTimeout,
                uint8_t* statusSector) {
    // Refused before the knock, so such a call sends nothing. Null data is accepted when length is
    // 0.
    if (block512 == nullptr || (data == nullptr && length != 0)) return 0;
    if (!VX708Start(usb, readPipe, writePipe, handle)) return 0;
    LegacyTransfer transfer;
    // Without the switch even F1 28 stays at 60 s. With it, a TIMEOUT of 5000 gives 5000 s and one
    // of 100 gives 3000 s. The limit covers the command, data and status transfers, but not the
    // knock, which has already run with its own.
    if (longTimeout && (IsBlock(block512, 0xF1, 0x28) || IsBlock(block512, 0xF1, 0x6B))) {
        transfer.timeoutSeconds = LegacyLongTimeout(kLegacyLongWriteSeconds);
    }
    transfer.smart = LegacySmartForm::kLog;
    // A download whose command or data did not reach the drive has failed,
    // whatever the status sector says afterwards.
    if (!VRXWritesector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, block512,
                        kLegacySectorSize, kLegacyOpWrite10, transfer)) {
        return 0;
    }
    // A length of 0 must skip this call: VRXWritesector refuses an empty transfer, and that would
    // fail a command that simply has no data.
    if (length != 0 && !VRXWritesector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, data,
                                       length, kLegacyOpWrite10, transfer)) {
        return 0;
    }
    // Keeps the status read out of the SMART form even with the switch on; the time-out chosen
    // above stays in force.
    transfer.smart = LegacySmartForm::kNone;
    return VRXReadSector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, statusSector,
                         kLegacySectorSize, kLegacyOpRead10, transfer);
}

// The shared body of the four raw CDB senders. The CDB goes out as given, with no knock and no
// SMART form, and length is not rounded to sectors: 100 asks for 100 bytes.
int SendCdb(bool write, uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
            DriveHandle handle, void* buffer, uint32_t length, const uint8_t* cdb16,
            uint32_t timeoutSeconds, uint32_t tag) {
    if (cdb16 == nullptr || (buffer == nullptr && length != 0)) return 0;
    if (usb != 0) {
        SetPipeTimeouts(readPipe, writePipe, timeoutSeconds);
        UsbPipePair pipes(readPipe, writePipe);
        BulkCommand command{tag,   cdb16, kCdbLength, 0, !write, static_cast<uint8_t*>(buffer),
                            length};
        uint32_t systemError = 0;
        return SendBulkCommand(pipes, command, &systemError);
    }
    ps::ScsiRequest request;
    request.cdb = cdb16;
    request.cdbLength = kCdbLength;
    // A command without data needs kNone whatever write says. SendCDB_F280_7081 relies on this,
    // since it comes through the read sender with length 0.
    request.direction = length == 0 ? ps::Direction::kNone
                        : write     ? ps::Direction::kOut
                                    : ps::Direction::kIn;
    request.data = static_cast<uint8_t*>(buffer);
    request.dataLength = length;
    request.timeoutSeconds = timeoutSeconds;
    ps::ScsiReply reply;
    // The whole && expression is the condition: 1 needs both a completed call and SCSI status 0.
    // The details in reply are dropped.
    return ps::ScsiPassThrough(handle, request, reply) && reply.scsiStatus == 0 ? 1 : 0;
}

}  // namespace

// Clears moved first, so a missing pipe reports 0 bytes. systemError is set here for that case
// alone and otherwise left to the pipe.
int UsbPipePair::Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
                       uint32_t* systemError) {
    *moved = 0;
    if (write_ == nullptr) {
        *systemError = platform::kErrorInvalidHandle;
        return 0;
    }
    return write_->Write(bytes, length, moved, systemError);
}

// The counterpart of Write on the other pipe. The pair owns neither pipe, so it can be built anew
// on the stack for each exchange.
int UsbPipePair::Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) {
    *moved = 0;
    if (read_ == nullptr) {
        *systemError = platform::kErrorInvalidHandle;
        return 0;
    }
    return read_->Read(bytes, length, moved, systemError);
}

// A setting of 0 or below counts as none. The sign is tested before the cast because -1 would
// become 4294967295 and win the comparison.
uint32_t LegacyLongTimeout(uint32_t fixedSeconds) {
    int32_t setting = SettingFlags.TIMEOUT;
    return setting > 0 ? std::max(fixedSeconds, static_cast<uint32_t>(setting)) : fixedSeconds;
}

int VRXWritesector(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                   DriveHandle handle, uint32_t lba, const void* buffer, uint32_t length,
                   uint8_t opcode, const LegacyTransfer& transfer) {
    // Checked against the widest road's limit, as the road is not known yet. SectorTransfer
    // applies the 255 sectors (130560 bytes) of the task-file roads once it has picked one.
    uint32_t sectors = SectorsFor(length, kMaxScsiSectors);
    if (sectors == 0 || buffer == nullptr) {
        OutputDebugStringF("[VRXWritesector]: LBA = 0x%x, length %u refused\n", lba, length);
        return 0;
    }
    Staging staging;
    // The const cast lets both directions share Staging and SectorTransfer; for a write, Staging
    // at most copies from the caller's memory.
    uint8_t* data = staging.Whole(const_cast<void*>(buffer), length, sectors, true);
    return SectorTransfer(true, usb, readPipe, writePipe, handle, lba, data, sectors, opcode,
                          transfer);
}

int VRXReadSector(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe, DriveHandle handle,
                  uint32_t lba, void* buffer, uint32_t length, uint8_t opcode,
                  const LegacyTransfer& transfer) {
    uint32_t sectors = SectorsFor(length, kMaxScsiSectors);
    if (sectors == 0 || buffer == nullptr) {
        OutputDebugStringF("[VRXReadSector]: Read LBA = 0x%x, length %u refused\n", lba, length);
        return 0;
    }
    Staging staging;
    uint8_t* data = staging.Whole(buffer, length, sectors, false);
    int ok = SectorTransfer(false, usb, readPipe, writePipe, handle, lba, data, sectors, opcode,
                            transfer);
    // Only a staged read needs copying, and only length bytes of it: for 700 bytes, 1024 are read
    // and 700 copied. A failed staged read leaves the caller's buffer untouched; an unstaged one
    // may already have changed it.
    if (ok && data != buffer) std::memcpy(buffer, data, length);
    return ok;
}

int VX708Start(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe, DriveHandle handle) {
    uint8_t reply[kLegacySectorSize];
    LegacyTransfer mailbox;
    // Only the mailbox read may take the SMART form. The knock reads below pass no transfer of
    // their own and stay sector reads, since a SMART task file would carry letters in place of the
    // knock address.
    mailbox.smart = LegacySmartForm::kReadData;
    for (int attempt = 1; attempt <= kLegacyKnockTries; ++attempt) {
        // These reads matter for their addresses, sent in the order of kKnockLbas. Their results
        // are ignored and their data overwrites one buffer, as the mailbox reply alone decides.
        for (uint32_t lba : kKnockLbas) {
            VRXReadSector(usb, readPipe, writePipe, handle, lba, reply, sizeof reply,
                          kLegacyOpRead10);
        }
        // Clears what the knock reads left, so that old data can never pass for a model name.
        std::memset(reply, 0, sizeof reply);
        if (!VRXReadSector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, reply, sizeof reply,
                           kLegacyOpRead10, mailbox)) {
            // A failed mailbox read starts the whole knock again, as the next try.
            continue;
        }
        const uint8_t* model = reply + 46;
        // Eight letters are compared for the VX7085 pair and six for the other two, so VX7085AC is
        // refused while VX7092 passes with any suffix.
        if (std::memcmp(model, "VX7085AA", 8) == 0 || std::memcmp(model, "VX7085AB", 8) == 0 ||
            std::memcmp(model, "VX7092", 6) == 0 || std::memcmp(model, "VX7093", 6) == 0) {
            return 1;
        }
        OutputDebugStringF("(%d) VX708Start success but content is mismatch ! %X %X %X %X %X %X",
                           attempt, model[0], model[1], model[2], model[3], model[4], model[5]);
    }
    OutputDebugString("VX708Start Command Broken !");
    return 0;
}

int VendorCmdWrite7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                       DriveHandle handle, const void* data, uint32_t length,
                       const uint8_t* block512, bool longTimeout) {
    // Receives the status sector that VendorWrite reads to finish the exchange. It is not looked
    // at, so a result of 1 speaks for the transfers only.
    uint8_t status[kLegacySectorSize];
    return VendorWrite(usb, readPipe, writePipe, handle, data, length, block512, longTimeout,
                       status);
}

int VendorCmdWriteStatus7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                             DriveHandle handle, const void* data, uint32_t length,
                             const uint8_t* block512) {
    uint8_t status[kLegacySectorSize] = {};
    if (!VendorWrite(usb, readPipe, writePipe, handle, data, length, block512, false, status)) {
        return -1;
    }
    // Widened from a byte, the status is 0 to 255 and cannot be mistaken for the -1 of a failed
    // transfer.
    return status[0];
}

int VendorCmdRead7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                      DriveHandle handle, void* data, uint32_t length, const uint8_t* block16) {
    // Tested here because ReplyKindOf gets the block before VendorCmdRead7081As could refuse it.
    if (block16 == nullptr) return 0;
    return VendorCmdRead7081As(ReplyKindOf(ReplyRoad::kVx7081, block16).kind, usb, readPipe,
                               writePipe, handle, data, length, block16);
}

int VendorCmdRead7081As(ReplyKind kind, uint32_t usb, UsbPipeHandle readPipe,
                        UsbPipeHandle writePipe, DriveHandle handle, void* data, uint32_t length,
                        const uint8_t* block16) {
    if (block16 == nullptr || (data == nullptr && length != 0)) return 0;
    const ReplyKindInfo& judgedAs = ReplyKindInfoOf(kind);
    // Runs ahead of the first transfer, so a kind that does not fit the block costs no knock and
    // changes no sector.
    if (!KindTakesBlock(judgedAs, ReplyRoad::kVx7081, block16)) return 0;
    uint8_t saved[kLegacySectorSize];
    // Must come before the knock, while the address still reads as user data; afterwards it
    // answers as the mailbox. A failed save does not stop the command, it only turns the restore
    // check off.
    bool haveSaved = VRXReadSector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, saved,
                                   sizeof saved, kLegacyOpRead10) != 0;
    if (!VX708Start(usb, readPipe, writePipe, handle)) return 0;
    // The 496 bytes after the block are zeros, which makes the whole sector known for the 512-byte
    // comparisons below.
    uint8_t command[kLegacySectorSize] = {};
    std::memcpy(command, block16, 16);
    // If the sector already held these very bytes, the check below could not tell a stored command
    // from the old data, and there would be nothing to restore.
    if (haveSaved && std::memcmp(saved, command, sizeof command) == 0) haveSaved = false;

    LegacyTransfer transfer;
    transfer.smart = LegacySmartForm::kLog;
    // Stays set in transfer, so the data read and the restore check may take as long too; the save
    // and the knock keep 60 s.
    if (IsBlock(block16, 0xF0, 0x0D)) transfer.timeoutSeconds = kLegacyClearSmartSeconds;
    if (!VRXWritesector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, command,
                        sizeof command, kLegacyOpWrite10, transfer)) {
        // Reads LBA 0 so that a bridge that took the write half-way settles;
        // into a scratch sector, never the caller's buffer.
        uint8_t scratch[kLegacySectorSize];
        VRXReadSector(usb, readPipe, writePipe, handle, 0, scratch, sizeof scratch,
                      kLegacyOpRead10);
        return 0;
    }
    // Wraps the caller's buffer around the exchange: Prepare goes before the read, Take after it.
    // Until Take has accepted the reply, each way out returns 0.
    VendorReplyBuffer reply(data, length);
    reply.Prepare();
    if (length != 0 && !VRXReadSector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, data,
                                      length, kLegacyOpRead10, transfer)) {
        return 0;
    }
    if (haveSaved) {
        // The restore check is about the mailbox sector's user data: plain
        // sector transfers.
        transfer.smart = LegacySmartForm::kNone;
        uint8_t check[kLegacySectorSize];
        // Saved data goes back only on proof, a read that worked and returned all 512 command
        // bytes. Otherwise the write could land in the mailbox of a drive that did take the
        // command.
        if (VRXReadSector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, check, sizeof check,
                          kLegacyOpRead10, transfer) &&
            std::memcmp(check, command, sizeof command) == 0) {
            // The drive is not in vendor mode: it stored the command as data.
            VRXWritesector(usb, readPipe, writePipe, handle, kLegacyMailboxLba, saved, sizeof saved,
                           kLegacyOpWrite10, transfer);
            // Fails even though the data read worked, because what it brought came from ordinary
            // storage and was no reply.
            return 0;
        }
    }
    // The reply comes only through the check of its kind.
    return reply.Take(judgedAs, handle, block16) ? 1 : 0;
}

// This sender and the three after it differ only in direction, time-out and tag.
int SendCDBRead7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                    DriveHandle handle, void* buffer, uint32_t length, const uint8_t* cdb16) {
    return SendCdb(false, usb, readPipe, writePipe, handle, buffer, length, cdb16,
                   kLegacyCdbReadSeconds, 0);
}

int SendCDBWrite7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                     DriveHandle handle, const void* buffer, uint32_t length,
                     const uint8_t* cdb16) {
    return SendCdb(true, usb, readPipe, writePipe, handle, const_cast<void*>(buffer), length, cdb16,
                   kLegacyCdbWriteSeconds, 0);
}

int SendCDB16Read7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                      DriveHandle handle, void* buffer, uint32_t length, const uint8_t* cdb16) {
    return SendCdb(false, usb, readPipe, writePipe, handle, buffer, length, cdb16,
                   kLegacyCdb16ReadSeconds, 0);
}

int SendCDB16Write7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                       DriveHandle handle, const void* buffer, uint32_t length,
                       const uint8_t* cdb16) {
    // The tag goes out on the bulk road only; SendCdb does not use it on the drive handle.
    return SendCdb(true, usb, readPipe, writePipe, handle, const_cast<void*>(buffer), length, cdb16,
                   kLegacyCdbWriteSeconds, kCdb16WriteTag);
}

int PATARead7081(DriveHandle handle, const AtaTaskFile* taskFile,
                 const AtaTaskFile* previousTaskFile, void* buffer, uint32_t length, uint8_t mode,
                 uint32_t timeoutSeconds) {
    if (handle == INVALID_HANDLE_VALUE) {
        // Prints the low 16 bits of the address, or 0 without a task file. For a SMART task file
        // these are letters: 0x56 and 0x52 show as 0x5256.
        OutputDebugStringF(
            "[PATARead]: Read LBA = 0x%04X, Disk handle invalid\n",
            taskFile ? (taskFile->lbaLow & 0xFF) | (taskFile->lbaMid & 0xFF) << 8 : 0u);
        return 0;
    }
    // Serves this one call and is dropped, so the caller gets the result but no details.
    CmdStatus status = {};
    return PATARead(&status, taskFile, previousTaskFile, length, buffer, mode, timeoutSeconds,
                    handle);
}

int PATAWrite7081(DriveHandle handle, const AtaTaskFile* taskFile,
                  const AtaTaskFile* previousTaskFile, const void* buffer, uint32_t length,
                  uint8_t mode, uint32_t timeoutSeconds) {
    if (handle == INVALID_HANDLE_VALUE) {
        OutputDebugStringF(
            "[PATAWrite]: Write LBA = 0x%04X, Disk handle invalid\n",
            taskFile ? (taskFile->lbaLow & 0xFF) | (taskFile->lbaMid & 0xFF) << 8 : 0u);
        return 0;
    }
    CmdStatus status = {};
    return PATAWrite(&status, taskFile, previousTaskFile, length, buffer, mode, timeoutSeconds,
                     handle);
}

namespace {

constexpr uint8_t kVendorFa = 0xFA;
// As kDeviceLba but with bit 6, the LBA bit, clear: these commands carry no address.
constexpr uint8_t kFaDevice = 0xA0;

// With the signature the count register holds 0x56, a marker and no sector count, so the transfer
// size rests on the byte length passed beside the task file.
AtaTaskFile FaTaskFile(uint8_t features, bool signature) {
    AtaTaskFile tf = {};
    tf.features = features;
    if (signature) {
        tf.sectorCount = kLegacyFaSignature[0];
        tf.lbaLow = kLegacyFaSignature[1];
        tf.lbaMid = kLegacyFaSignature[2];
        tf.lbaHigh = kLegacyFaSignature[3];
    } else {
        tf.sectorCount = 1;
    }
    tf.device = kFaDevice;
    tf.command = kVendorFa;
    return tf;
}

int FaRead(DriveHandle handle, uint8_t features, void* buffer512) {
    if (buffer512 == nullptr) return 0;
    const AtaTaskFile tf = FaTaskFile(features, true);
    const AtaTaskFile previous = {};
    return PATARead7081(handle, &tf, &previous, buffer512, kLegacySectorSize, kAtaMode28Pio);
}

}  // namespace

int AtaVendorFA_55_7081(DriveHandle handle, void* buffer512) {
    return FaRead(handle, 0x55, buffer512);
}

int AtaVendorFA_AA_7081(DriveHandle handle, void* buffer512) {
    return FaRead(handle, 0xAA, buffer512);
}

int AtaVendorFA_3E_7081(DriveHandle handle, const void* buffer512) {
    if (buffer512 == nullptr) return 0;
    const AtaTaskFile tf = FaTaskFile(0x3E, false);
    const AtaTaskFile previous = {};
    return PATAWrite7081(handle, &tf, &previous, buffer512, kLegacySectorSize, kAtaMode28Pio);
}

int PassThroughRead(const uint8_t* cdb, uint8_t cdbLength, uint32_t length, void* buffer,
                    uint32_t timeoutSeconds, DriveHandle handle) {
    CmdStatus status = {};
    return SPTISSD_ReadCMD(&status, cdb, cdbLength, length, buffer, timeoutSeconds, handle);
}

int PassThroughWrite(const uint8_t* cdb, uint8_t cdbLength, uint32_t length, const void* buffer,
                     uint32_t timeoutSeconds, DriveHandle handle) {
    CmdStatus status = {};
    return SPTISSD_WriteCMD(&status, cdb, cdbLength, length, buffer, timeoutSeconds, handle);
}

namespace {

// F0 0A of a page: false when its sector count does not fit the block's byte.
bool RawPageBlock(uint16_t block, uint8_t page, uint32_t length, uint8_t command[16]) {
    // 131072 bytes are 256 sectors, which the single byte would hold as 0.
    if (length / kLegacySectorSize > 0xFF) return false;
    // Block 0x0123, page 5 and 4096 bytes give F0 0A 01 23 05 00 00 00 11 00 00 08, then four
    // zeros.
    std::memset(command, 0, 16);
    command[0] = 0xF0;
    command[1] = 0x0A;
    command[2] = static_cast<uint8_t>(block >> 8);
    command[3] = static_cast<uint8_t>(block);
    command[4] = page;
    command[8] = 0x11;
    command[11] = static_cast<uint8_t>(length / kLegacySectorSize);
    return true;
}

}  // namespace

int SendRawVendorReadF00A(DriveHandle handle, uint16_t block, uint8_t page, void* buffer,
                          uint32_t length) {
    uint8_t command[16];
    // command is still unset when this fails, so it must not be sent.
    if (!RawPageBlock(block, page, length, command)) return 0;
    return VendorCmdRead7081(0, nullptr, nullptr, handle, buffer, length, command);
}

int SendRawVendorReadF00AAs(ReplyKind kind, DriveHandle handle, uint16_t block, uint8_t page,
                            void* buffer, uint32_t length) {
    uint8_t command[16];
    if (!RawPageBlock(block, page, length, command)) return 0;
    return VendorCmdRead7081As(kind, 0, nullptr, nullptr, handle, buffer, length, command);
}

int SendCDB_F280_7081(DriveHandle handle, uint8_t value) {
    uint8_t cdb[16] = {0xF2, 0x80, value};
    // The result is not looked at: the wait and the 1 follow even when the CDB failed.
    SendCDBRead7081(0, nullptr, nullptr, handle, nullptr, 0, cdb);
    VendorWait(3000);
    return 1;
}

int IsVistaOrLater7081() {
    // Starting from 0.0 makes the answer 0 if no version is filled in.
    uint32_t major = 0, minor = 0;
    platform::sysinfo::GetOsVersion(&major, &minor);
    g_IsVistaOrLater7081 = major >= 6 ? 1 : 0;
    if (major == 6 && minor == 0) OutputDebugString("Win vsita <-----------------");
    if (major == 6 && minor == 1) OutputDebugString("Win 7 <-----------------");
    // Takes in each version from 6.2 up, so Windows 10, which is 10.0, logs this text too.
    if (major > 6 || (major == 6 && minor >= 2)) OutputDebugString("Win 8 <-----------------");
    return g_IsVistaOrLater7081;
}
