/*
 * Carries commands to a drive in three ways. A mailbox command on a job is a run of ordinary
 * sector transfers at one fixed LBA: a knock, a write of the 512-byte command sector, the data,
 * then a closing read of the mailbox that helps decide the result. The raw-handle reads skip the
 * mailbox and pass a 16-byte block straight to the vendor sender, while SendPortCDB picks USB
 * pipes or drive handle by the job's mode. The C2 routines send 10-byte CDBs on the drive handle,
 * with long transfers cut into pieces that all end in SectorC2. The job carries the pipes, the
 * handle and the error codes between these calls.
 */
#include "legacy_engine/legacy_commands.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "devio/bulk_only.h"
#include "devio/diagnostics.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "platform/debug.h"
#include "state/legacy_state.h"

using platform::debug::OutputDebugStringF;

namespace {

constexpr uint32_t kSector = kLegacySectorSize;
constexpr int kReadTries = 10;
constexpr int kTestUnitReadyTries = 200;
constexpr uint32_t kPieceBytes = 65536;
// 65536 / 512 = 128 sectors, so a piece always fits under kMaxC2Sectors.
constexpr uint32_t kPieceSectors = kPieceBytes / kSector;
constexpr uint32_t kSectorC2Timeout = 60;
constexpr uint32_t kMaxC2Sectors = 255;
// Exactly 800 pieces of 64 KiB, so BufferSpeedLoop never ends on a short piece.
constexpr uint32_t kSpeedLoopBytes = 52428800;
// SendPortCDB passes the job's LUN only for this opcode; every other CDB goes to LUN 0.
constexpr uint8_t kLunRoutedOpcode = 0xD3;

// Relaxed order is enough because the flag is read on its own and guards no other data. While it
// is set, both mailbox commands report success without sending anything.
bool NoDevice() {
    return g_LegacyNoDevice.load(std::memory_order_relaxed) != 0;
}

bool IsBlock(const uint8_t* block, uint8_t b0, uint8_t b1) {
    return block[0] == b0 && block[1] == b1;
}

int ReadJob(VRXTest7081* job, uint32_t lba, void* buffer, uint32_t length,
            const LegacyTransfer& transfer = {}) {
    return VRXReadSector(job->UsbMode, job->UsbPipeIn, job->UsbPipeOut, job->DriveHandle, lba,
                         buffer, length, kLegacyOpRead10, transfer);
}

int WriteJob(VRXTest7081* job, uint32_t lba, const void* buffer, uint32_t length,
             const LegacyTransfer& transfer = {}) {
    return VRXWritesector(job->UsbMode, job->UsbPipeIn, job->UsbPipeOut, job->DriveHandle, lba,
                          buffer, length, kLegacyOpWrite10, transfer);
}

// Must come before every write of a command sector to the mailbox. Both callers give up at once
// when it fails; it does not use up a retry.
int KnockJob(VRXTest7081* job) {
    return VX708Start(job->UsbMode, job->UsbPipeIn, job->UsbPipeOut, job->DriveHandle);
}

// The read of LBA 0 after a failed mailbox transfer, which lets a bridge
// that was left half-way settle. Into a scratch buffer: the caller's holds
// nothing of LBA 0.
void DummyRead(VRXTest7081* job, uint32_t length) {
    std::vector<uint8_t> scratch;
    try {
        // Never less than one sector, so a zero or short length still has a whole sector of room.
        // If even this allocation fails, the settling read is simply left out.
        scratch.resize(std::max(length, kSector));
    } catch (const std::bad_alloc&) {
        return;
    }
    ReadJob(job, 0, scratch.data(), length == 0 ? kSector : length);
}

// One 10-byte sector command on the drive handle; the two C2 routines'
// shared body.
int SectorC2(VRXTest7081* job, bool write, uint64_t lba, uint8_t* buffer, uint32_t length,
             uint8_t opcode) {
    const char* name = write ? "VRXWriteSectorC2" : "VRXReadSectorC2";
    // Rounds up without adding to length first, which could wrap near the 32-bit limit: 1000 bytes
    // give 1 + 1 = 2 sectors.
    uint32_t sectors = length / kSector + (length % kSector != 0 ? 1 : 0);
    // The CDB holds a 32-bit LBA and an 8-bit count: anything else would
    // reach other sectors than the caller named.
    if (buffer == nullptr || sectors == 0 || sectors > kMaxC2Sectors || lba > 0xFFFFFFFFull) {
        TraceLog("[%s]: refused : LBA=0x%08llX, Length=%u\n", name,
                 static_cast<unsigned long long>(lba), length);
        return 0;
    }
    uint8_t cdb[10] = {opcode};
    // The LBA goes in high byte first, so 0x00012345 becomes 00 01 23 45. The count fits in byte 8
    // alone because of the 255-sector limit above.
    cdb[2] = static_cast<uint8_t>(lba >> 24);
    cdb[3] = static_cast<uint8_t>(lba >> 16);
    cdb[4] = static_cast<uint8_t>(lba >> 8);
    cdb[5] = static_cast<uint8_t>(lba);
    cdb[8] = static_cast<uint8_t>(sectors);
    uint32_t bytes = sectors * kSector;
    std::vector<uint8_t> staging;
    uint8_t* data = buffer;
    // A length of 1000 moves 1024 bytes, 24 more than the caller's buffer holds, so a partial
    // sector goes through a zeroed copy. On a write those zeros do reach the drive and replace the
    // tail of the last sector.
    if (bytes != length) {
        staging.assign(bytes, 0);
        if (write) std::memcpy(staging.data(), buffer, length);
        data = staging.data();
    }
    CmdStatus status = {};
    int ok = write ? SPTISSD_WriteCMD(&status, cdb, sizeof cdb, bytes, data, kSectorC2Timeout,
                                      job->DriveHandle)
                   : SPTISSD_ReadCMD(&status, cdb, sizeof cdb, bytes, data, kSectorC2Timeout,
                                     job->DriveHandle);
    const uint32_t lba32 = static_cast<uint32_t>(lba);
    if (!ok) {
        // The system error takes precedence over the SCSI status. When both are zero the failure
        // is returned without a trace line.
        uint32_t systemError = status.systemError;
        if (systemError != 0) {
            TraceLog("[%s]: IoCtrl fail : LBA=0x%08X, Length=%d, ErrorCode=%d\n", name, lba32,
                     static_cast<int>(length), static_cast<int>(systemError));
        } else if (status.scsiStatus != 0) {
            TraceLog("[%s]: FW report fail : LBA=0x%08X, Length=%d, ErrorCode=%d\n", name, lba32,
                     static_cast<int>(length), status.scsiStatus);
        }
        return 0;
    }
    // Copies back only the bytes asked for; the padding of the last sector is dropped.
    if (!write && data != buffer) std::memcpy(buffer, data, length);
    TraceLog("[%s]: LBA=0x%08X, Length=%d\n", name, lba32, static_cast<int>(length));
    return 1;
}

int RawVendorRead(DriveHandle handle, uint8_t opcode, void* buffer, uint32_t length,
                  bool countInBlock) {
    if (length / kSector > 0xFF) return 0;  // the block's count is one byte
    uint8_t block[16] = {0xF0, opcode};
    // Whole sectors only: 1024 bytes give 2. Without countInBlock, byte 11 stays zero, though the
    // length limit above still applies.
    if (countInBlock) block[11] = static_cast<uint8_t>(length / kSector);
    return VendorCmdRead7081(0, nullptr, nullptr, handle, buffer, length, block);
}

}  // namespace

int SCSICommandRead(VRXTest7081* job, const uint8_t* block, void* buffer, uint32_t length) {
    // Answered here because the next step needs the block to choose the reply kind. The no-device
    // flag still wins, as it does in SCSICommandReadAs.
    if (block == nullptr) return NoDevice() ? 1 : 0;
    return SCSICommandReadAs(job, ReplyKindOf(ReplyRoad::kVx7081, block).kind, block, buffer,
                             length);
}

// Success needs four things: a data phase that worked, a readable mailbox afterwards, a mailbox
// that does not just echo the command, and a reply accepted for its kind. Only the exchange itself
// is retried; a failure in the later checks is final.
int SCSICommandReadAs(VRXTest7081* job, ReplyKind kind, const uint8_t* block, void* buffer,
                      uint32_t length) {
    // Success here leaves the buffer as it was, so callers cannot take its contents for an answer.
    if (NoDevice()) return 1;
    if (block == nullptr || (buffer == nullptr && length != 0)) return 0;
    const bool clearSmart = IsBlock(block, 0xF0, 0x0D);
    // Clear-SMART gets one round only, so a failed data phase never sends the clear a second time.
    const int tries = clearSmart ? 1 : kReadTries;
    uint8_t saved[kSector];
    // The 16 block bytes are followed by 496 zeros. The echo check below compares the full sector,
    // so the padding has to be defined.
    uint8_t command[kSector] = {};
    std::memcpy(command, block, 16);
    LegacyTransfer transfer;
    transfer.smart = LegacySmartForm::kLog;
    if (clearSmart) transfer.timeoutSeconds = LegacyLongTimeout(kLegacyClearSmartSeconds);

    VendorReplyBuffer reply(buffer, length);
    bool haveSaved = false;
    bool ended = false;
    bool dataOk = false;
    for (int attempt = 0; attempt < tries && !ended; ++attempt) {
        // Keeps the mailbox's present contents so they can be put back if the drive stores the
        // command as data. A failed read does not stop the command; there is just nothing to
        // compare or restore. On a retry this may pick up the command sector stored by an earlier
        // round, which is the case heldBefore covers.
        haveSaved = ReadJob(job, kLegacyMailboxLba, saved, sizeof saved) != 0;
        if (!KnockJob(job)) {
            OutputDebugStringF("Vendor Read Command Broken ! %X %X %X %X", block[0], block[1],
                               block[2], block[3]);
            return 0;
        }
        if (!WriteJob(job, kLegacyMailboxLba, command, sizeof command, transfer)) {
            OutputDebugStringF("Retry %d - SCSICommandRead VRXWritesector Fail! %X %X %X %X",
                               attempt, block[0], block[1], block[2], block[3]);
            DummyRead(job, length);
            continue;
        }
        reply.Prepare();
        // A length of 0 has no data phase and counts as done.
        dataOk = length == 0 || ReadJob(job, kLegacyMailboxLba, buffer, length, transfer);
        // Clear-SMART leaves the loop even when its data phase failed, so the echo check and the
        // restore below still run.
        if (dataOk || clearSmart) {
            ended = true;
            break;
        }
        OutputDebugStringF("Retry %d - SCSICommandRead VRXReadSector Fail! %X %X %X %X", attempt,
                           block[0], block[1], block[2], block[3]);
        DummyRead(job, length);
    }
    // Reached only when every round failed. The echo check and the restore are skipped in that
    // case.
    if (!ended) {
        OutputDebugStringF("Vendor Read Command Fail ! %X %X %X %X", block[0], block[1], block[2],
                           block[3]);
        return 0;
    }
    // The reset command gets one second before the mailbox is read again. DoResetCPU7081 adds
    // three more after this call returns.
    if (IsBlock(block, 0xF0, 0x2C)) VendorWait(1000);
    // The restore check looks at the mailbox sector's user data: plain
    // sector transfers, still at this command's time-out.
    LegacyTransfer restore = transfer;
    restore.smart = LegacySmartForm::kNone;
    uint8_t check[kSector];
    int result = ReadJob(job, kLegacyMailboxLba, check, sizeof check, restore);
    // A mailbox that held this very sector before tells nothing either way.
    bool heldBefore = haveSaved && std::memcmp(saved, command, sizeof command) == 0;
    // If the mailbox held other data before and now holds the command, the sector was stored, so
    // the old data goes back and the command fails. If the old contents could not be read, it
    // still fails but nothing is restored.
    if (result && !heldBefore && std::memcmp(check, command, sizeof command) == 0) {
        // The drive stored the command as plain data: it is not in vendor
        // mode, and what the buffer got is no answer.
        if (haveSaved) WriteJob(job, kLegacyMailboxLba, saved, sizeof saved, restore);
        return 0;
    }
    // A clear-SMART whose data phase failed has failed, whatever the check says.
    if (!result || !dataOk) return 0;
    // The reply comes only through the check of its kind.
    return reply.Take(ReplyKindInfoOf(kind), job->DriveHandle, block) ? 1 : 0;
}

// Makes a single attempt, unlike the read. commandSector is both input and output, so it must be
// 512 writable bytes, and a caller that wants to send the command again has to rebuild it.
int SCSICommandWrite(VRXTest7081* job, uint8_t* commandSector, const void* buffer,
                     uint32_t length) {
    // commandSector still holds the command in this case, not a status.
    if (NoDevice()) return 1;
    if (commandSector == nullptr || (buffer == nullptr && length != 0)) return 0;
    if (!KnockJob(job)) {
        OutputDebugStringF("Vendor Write Command Broken ! %X %X %X %X", commandSector[0],
                           commandSector[1], commandSector[2], commandSector[3]);
        return 0;
    }
    uint8_t command[kSector];
    std::memcpy(command, commandSector, sizeof command);
    LegacyTransfer transfer;
    transfer.smart = LegacySmartForm::kLog;
    // Only F1 28 and F1 6B can get the long time-out, and only when the flag is exactly 1.
    if (job->LongCommandFlag == 1 &&
        (IsBlock(command, 0xF1, 0x28) || IsBlock(command, 0xF1, 0x6B))) {
        transfer.timeoutSeconds = LegacyLongTimeout(kLegacyLongWriteSeconds);
    }
    if (!WriteJob(job, kLegacyMailboxLba, command, sizeof command, transfer)) {
        OutputDebugStringF("SCSICommandWrite VRXWritesector ! %X %X %X %X", command[0], command[1],
                           command[2], command[3]);
        // Set only when the command sector could not be written. A failed knock, data phase or
        // status read leaves ErrorCode unchanged.
        job->ErrorCode = 200;
        return 0;
    }
    bool dataOk = length == 0 || WriteJob(job, kLegacyMailboxLba, buffer, length, transfer);
    // No early return here: the status sector is still read, so the caller can look at it even
    // though the command will fail.
    if (!dataOk) {
        OutputDebugStringF("SCSICommandWrite VRXWritesector ! %X %X %X %X", command[0], command[1],
                           command[2], command[3]);
    }
    // The controller's status sector, at this command's time-out.
    transfer.smart = LegacySmartForm::kNone;
    int result = ReadJob(job, kLegacyMailboxLba, commandSector, kSector, transfer);
    // Data that did not reach the drive fails the command, whatever the
    // status sector says.
    return result && dataOk ? 1 : 0;
}

int SendPortCDB(VRXTest7081* job, const uint8_t* cdb, void* buffer, uint32_t length,
                uint32_t secondPair) {
    if (cdb == nullptr || (buffer == nullptr && length != 0)) return 0;
    if (job->UsbMode != 0) {
        UsbPipePair pipes(secondPair ? job->UsbPipeIn2 : job->UsbPipeIn,
                          secondPair ? job->UsbPipeOut2 : job->UsbPipeOut);
        // A LUN the command block cannot carry fails the command there.
        uint8_t lun =
            cdb[0] == kLunRoutedOpcode ? static_cast<uint8_t>(std::min(job->Lun, 0xFFu)) : 0;
        // The LUN is capped rather than cut to its low byte: 300 becomes 255, where a plain cast
        // would give 44 and address a different unit.
        BulkCommand command{0, cdb, 16, lun, true, static_cast<uint8_t*>(buffer), length};
        uint32_t systemError = 0;
        return SendBulkCommand(pipes, command, &systemError);
    }
    if (job->DriveHandle == INVALID_HANDLE_VALUE) return 0;
    return SendCDBRead7081(0, nullptr, nullptr, job->DriveHandle, buffer, length, cdb);
}

int SendTestUnitReady(VRXTest7081* job) {
    // Test Unit Ready is opcode 00 with the other bytes zero, and it has no data phase.
    const uint8_t cdb[16] = {};
    return SendPortCDB(job, cdb, nullptr, 0, 0);
}

int DoTestUnitReady7081(VRXTest7081* job) {
    // Stays at 88 on success as well as on failure, so only the return value tells them apart.
    job->SubCode = 88;
    for (int attempt = 0; attempt < kTestUnitReadyTries; ++attempt) {
        SetPortStatusText7081(job, "Test Unit Ready");
        if (SendTestUnitReady(job)) {
            SetPortStatusText7081(job, "Test Unit Ready ok");
            return 1;
        }
        SetPortStatusText7081(job, "Retry Test Unit Ready");
        // Also runs after the last attempt, so a drive that never becomes ready costs at least 200
        // seconds.
        VendorWait(1000);
    }
    return 0;
}

int DoResetCPU7081(VRXTest7081* job) {
    // Set before the command and kept on success. SubCode tells the outcome: 0 when the reset went
    // through, 2 when it failed.
    job->ErrorCode = 81;
    job->SubCode = 0;
    uint8_t block[16] = {0xF0, 0x2C};
    // One sector, matching the 512-byte reply buffer.
    block[11] = 1;
    uint8_t reply[kSector];
    if (!SCSICommandRead(job, block, reply, sizeof reply)) {
        job->SubCode = 2;
        return 0;
    }
    VendorWait(3000);
    return 1;
}

int VRXWriteSectorC2(VRXTest7081* job, uint64_t lba, const void* buffer, uint32_t length,
                     uint8_t opcode) {
    return SectorC2(job, true, lba, static_cast<uint8_t*>(const_cast<void*>(buffer)), length,
                    opcode);
}

int VRXReadSectorC2(VRXTest7081* job, uint64_t lba, void* buffer, uint32_t length, uint8_t opcode) {
    return SectorC2(job, false, lba, static_cast<uint8_t*>(buffer), length, opcode);
}

// Stops at the first failed piece, and the pieces before it are already on the drive.
int WriteSectorsC2(VRXTest7081* job, uint64_t lba, const void* buffer, uint32_t length,
                   uint8_t opcode) {
    if (length == 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // 150000 bytes go out as 65536, 65536 and 18928. The third piece starts at lba + 256 and is
    // padded to 37 sectors. The 64-bit sum keeps an LBA past 32 bits intact, so SectorC2 refuses
    // it instead of wrapping to a low sector.
    for (uint32_t offset = 0, piece = 0; offset < length; offset += kPieceBytes, ++piece) {
        uint32_t size = std::min(kPieceBytes, length - offset);
        if (!VRXWriteSectorC2(job, lba + uint64_t{kPieceSectors} * piece, bytes + offset, size,
                              opcode)) {
            return 0;
        }
    }
    return 1;
}

int ReadSectorsC2(VRXTest7081* job, uint64_t lba, void* buffer, uint32_t length, uint8_t opcode) {
    // Zero length counts as failure, here and in WriteSectorsC2, so a transfer that moved nothing
    // cannot pass.
    if (length == 0) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    int result = 1;
    for (uint32_t offset = 0, piece = 0; offset < length; offset += kPieceBytes, ++piece) {
        uint32_t size = std::min(kPieceBytes, length - offset);
        // Every piece is read; one that failed fails the whole read.
        if (!VRXReadSectorC2(job, lba + uint64_t{kPieceSectors} * piece, bytes + offset, size,
                             opcode)) {
            result = 0;
        }
    }
    return result;
}

int BufferSpeedLoop(VRXTest7081* job) {
    // On failure SubCode names the stage: 1 for no memory, 2 for a failed read, 3 for a wrong
    // byte.
    job->SubCode = 0;
    std::vector<uint8_t> piece;
    try {
        piece.resize(kPieceBytes);
    } catch (const std::bad_alloc&) {
        job->SubCode = 1;
        return 0;
    }
    for (uint32_t offset = 0; offset < kSpeedLoopBytes; offset += kPieceBytes) {
        uint32_t size = std::min(kPieceBytes, kSpeedLoopBytes - offset);
        // Clears the previous piece, so its matching bytes cannot pass for data that was never
        // read.
        std::fill(piece.begin(), piece.end(), 0);
        if (!ReadSectorsC2(job, offset / kSector, piece.data(), size, kLegacyOpRead10)) {
            job->SubCode = 2;
            return 0;
        }
        for (uint32_t i = 0; i < size; ++i) {
            // 256 selects a counting pattern, 00 to FF over and over. Since 256 divides the piece
            // size, the index within the piece gives the right byte for every piece. Any other
            // value is cut to its low byte, so 0x1A5 expects A5.
            uint8_t expected = job->PatternWord == 256 ? static_cast<uint8_t>(i)
                                                       : static_cast<uint8_t>(job->PatternWord);
            if (piece[i] != expected) {
                job->SubCode = 3;
                return 0;
            }
        }
    }
    return 1;
}

int RawCmdF080Job7081(VRXTest7081* job) {
    // Set before sending, so the code is there after a success too.
    job->ErrorCode = 167;
    return SendRawVendorReadF080(job->DriveHandle);
}

int RawCmdF081Job7081(VRXTest7081* job) {
    job->ErrorCode = 168;
    return SendRawVendorReadF081(job->DriveHandle);
}

int SendRawVendorReadF080(DriveHandle handle) {
    // The drive's reply lands here and is dropped; callers learn only whether the transfer worked.
    uint8_t reply[kSector];
    return RawVendorRead(handle, 0x80, reply, sizeof reply, false);
}

int SendRawVendorReadF081(DriveHandle handle) {
    uint8_t reply[kSector];
    return RawVendorRead(handle, 0x81, reply, sizeof reply, false);
}

int SendRawVendorReadF004(DriveHandle handle, void* buffer, uint32_t length) {
    return RawVendorRead(handle, 0x04, buffer, length, true);
}

int SendRawVendorReadF0BC(DriveHandle handle, void* buffer, uint32_t length) {
    return RawVendorRead(handle, 0xBC, buffer, length, true);
}

int SendRawVendorReadF0BD(DriveHandle handle, void* buffer, uint32_t length) {
    // Byte 11 stays zero for this command, whatever the length.
    return RawVendorRead(handle, 0xBD, buffer, length, false);
}

int SendRawVendorReadF00ABlock(DriveHandle handle, uint16_t block, void* buffer, uint32_t length) {
    return SendRawVendorReadF00A(handle, block, 0, buffer, length);
}

int SendRawVendorReadF006(DriveHandle handle, void* buffer, uint32_t length) {
    return RawVendorRead(handle, 0x06, buffer, length, true);
}

int SendRawVendorReadF012(DriveHandle handle, uint16_t first, uint16_t second, uint8_t third,
                          void* buffer, uint32_t length) {
    // Without this limit, 256 sectors would wrap to a count of 0 in byte 11.
    if (length / kSector > 0xFF) return 0;
    uint8_t block[16] = {0xF0, 0x12};
    // The arguments do not follow the block's order: third sits in byte 8, ahead of second in
    // bytes 9 and 10. Both 16-bit values go high byte first, so 0x1234 becomes 12 34.
    block[2] = static_cast<uint8_t>(first >> 8);
    block[3] = static_cast<uint8_t>(first);
    block[8] = third;
    block[9] = static_cast<uint8_t>(second >> 8);
    block[10] = static_cast<uint8_t>(second);
    block[11] = static_cast<uint8_t>(length / kSector);
    return VendorCmdRead7081(0, nullptr, nullptr, handle, buffer, length, block);
}

int SendFixturePortCommand(DriveHandle handle, uint8_t on, uint16_t value) {
    uint8_t cdb[16] = {0xF1, 0x81, 0x01, 0x05};
    // Passed on as given, not reduced to 0 or 1. A value of 300 (0x012C) puts 01 in byte 5 and 2C
    // in byte 6.
    cdb[4] = on;
    cdb[5] = static_cast<uint8_t>(value >> 8);
    cdb[6] = static_cast<uint8_t>(value);
    return SendCDBRead7081(0, nullptr, nullptr, handle, nullptr, 0, cdb);
}
