/*
 * Sends SCSI and ATA commands to a drive and records each outcome in a CmdStatus. Sector routines
 * choose between READ/WRITE(10) and ATA commands; AtaByMode then sends an ATA command either
 * through the ATA pass-through or wrapped in a SCSI CDB. ScsiCommand and AtaCommand make the
 * system calls and report how many bytes moved, which CheckWhole compares where a short transfer
 * must fail. The routines taking a DriveLink also store the classified outcome in link.status;
 * those taking a bare handle build a temporary link and leave only the CmdStatus.
 */
#include "devio/transport.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "devio/command_outcome.h"
#include "devio/drive_link.h"
#include "devio/shared_helpers.h"
#include "platform/error.h"

namespace {

using platform::storage::AtaReply;
using platform::storage::AtaRequest;
using platform::storage::Direction;
using platform::storage::ScsiReply;
using platform::storage::ScsiRequest;

// The buffered SCSI block: sense at byte 48, data at byte 80.
constexpr size_t kBufferedBlockSize = 2128;
// The direct form uses the block only for what comes before the data, so this is all it has to
// clear.
constexpr size_t kDirectBlockSize = 80;
constexpr size_t kSenseOffset = 48;
constexpr size_t kDataOffset = 80;
// Must stay above 21, the sense byte ScsiCommand inspects, and the sense must end before the data:
// 48 + 24 = 72, below 80.
constexpr uint8_t kSenseLength = 24;
constexpr uint32_t kBufferedLimit = 8;  // shorter transfers go through the block

constexpr uint32_t kSectorSize = 512;
// In seconds, for the commands whose callers give no timeout.
constexpr uint32_t kFixedTimeout = 30;
// The device register with LBA addressing selected; its low four bits are free for LBA bits 27 to
// 24 of a 28-bit command.
constexpr uint8_t kDeviceLba = 0xE0;
constexpr uint32_t kLba28Limit = 1u << 28;

void Clear(CmdStatus* status) {
    std::memset(status, 0, sizeof *status);
}

// One SCSI command in the buffered (short data-in) or direct form; the
// routines' shared body. *transferred gets the data bytes that moved.
int ScsiCommand(CmdStatus* status, const char* name, const uint8_t* cdb, uint8_t cdbLength,
                uint32_t dataLength, void* buffer, Direction direction, uint32_t timeoutSeconds,
                DriveHandle handle, uint32_t* transferred) {
    Clear(status);
    *transferred = 0;
    // This returns 0 with a clear record, so the caller sees neither a system error nor an error
    // class.
    if (handle == INVALID_HANDLE_VALUE) {
        TraceLog("[%s]: Invalid Handle.", name);
        return 0;
    }
    if (buffer == nullptr && dataLength != 0)
        return RefuseCommand(status, platform::kErrorInvalidParameter);
    // A command without data counts as buffered when its direction is in, as with TestUnitReady;
    // writes take the direct form whatever their length.
    bool buffered = direction == Direction::kIn && dataLength < kBufferedLimit;
    alignas(4) uint8_t block[kBufferedBlockSize];
    // Clears only the part in use: 84 bytes for a 4-byte read, 80 for the direct form. The sense
    // area lies inside both, so sense bytes that never arrive read as 0.
    std::memset(block, 0, buffered ? kDataOffset + dataLength : kDirectBlockSize);

    ScsiRequest request;
    request.cdb = cdb;
    request.cdbLength = cdbLength;
    request.direction = direction;
    request.data = buffered ? block + kDataOffset : static_cast<uint8_t*>(buffer);
    request.dataLength = dataLength;
    request.sense = block + kSenseOffset;
    request.senseCapacity = kSenseLength;
    request.timeoutSeconds = timeoutSeconds;
    ScsiReply reply;
    int ok = platform::storage::ScsiPassThrough(handle, request, reply);
    // The buffered form hands back what arrived, whether or not the call succeeded.
    if (buffered && dataLength != 0) std::memcpy(buffer, block + kDataOffset, dataLength);
    // Success needs both the system call and SCSI status 0. The record then stays as cleared, with
    // result 0 too, so the return value is what tells success.
    if (ok && reply.scsiStatus == 0) {
        *transferred = reply.transferred;
        return 1;
    }
    const uint8_t* sense = block + kSenseOffset;
    // Separates a call the system rejected (0) from one the drive answered with a bad SCSI status
    // (nonzero).
    status->result = static_cast<uint8_t>(ok);
    status->scsiStatus = reply.scsiStatus;
    status->senseByte2 = sense[2];
    if (!ok) {
        status->systemError = reply.systemError;
        status->errorClass = ErrorClassFor(ClassifyCommand(0, *status));
        return 0;
    }
    // CHECK CONDITION carrying an ATA status of "ready, no error" (sense byte
    // 21) is not counted as a failure class on the buffered read and the write.
    bool ataReady = reply.scsiStatus == 2 && reply.senseLength > 21 && sense[21] == 0x50;
    // A direct read, 8 bytes or more, is not exempt, so the same sense there gets a failure class.
    // The exemption changes only the class; the function still returns 0.
    bool exempt = buffered || direction == Direction::kOut;
    status->errorClass =
        ataReady && exempt ? kClassNone : ErrorClassFor(ClassifyCommand(0, *status));
    return 0;
}

// Grows once per thread, so steady sector traffic allocates nothing.
uint8_t* StagingBuffer(uint32_t size) {
    // Each thread has its own buffer, so parallel commands do not mix their data. The pointer
    // holds until a larger request on the same thread makes the vector move.
    thread_local std::vector<uint8_t> staging;
    if (staging.size() < size) {
        try {
            staging.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return staging.data();
}

// Keeps the low byte of each register word. A null task file gives all zeros, which makes the
// previous registers optional for callers.
void LowBytes(const AtaTaskFile* taskFile, platform::storage::AtaRegisters* out) {
    if (taskFile == nullptr) {
        *out = {};
        return;
    }
    *out = {static_cast<uint8_t>(taskFile->features), static_cast<uint8_t>(taskFile->sectorCount),
            static_cast<uint8_t>(taskFile->lbaLow),   static_cast<uint8_t>(taskFile->lbaMid),
            static_cast<uint8_t>(taskFile->lbaHigh),  static_cast<uint8_t>(taskFile->device),
            static_cast<uint8_t>(taskFile->command)};
}

// One ATA task file; PATARead and PATAWrite's shared body.
int AtaCommand(CmdStatus* status, bool write, const AtaTaskFile* taskFile,
               const AtaTaskFile* previousTaskFile, uint32_t dataLength, void* buffer, uint8_t mode,
               uint32_t timeoutSeconds, DriveHandle handle, uint32_t* transferred) {
    // Both directions start from a clear record, so no earlier failure
    // outlives a command that succeeds.
    Clear(status);
    *transferred = 0;
    if (handle == INVALID_HANDLE_VALUE) {
        if (write) TraceLog("[PATAWrite]: Invalid Handle.");
        return 0;
    }
    if (taskFile == nullptr || (buffer == nullptr && dataLength != 0)) {
        return RefuseCommand(status, platform::kErrorInvalidParameter);
    }
    // Used in the trace lines only, and holds just LBA bits 15 to 0.
    uint32_t lbaWord = (taskFile->lbaLow & 0xFF) | (taskFile->lbaMid & 0xFF) << 8;
    AtaRequest request;
    request.flags = platform::storage::kAtaDrdyRequired |
                    (write ? platform::storage::kAtaDataOut : platform::storage::kAtaDataIn);
    // These tests rest on the numeric order of the modes: kAtaMode28Dma and above use DMA,
    // kAtaMode48Dma and above are 48-bit, and kAtaMode48Pio is matched by itself. A new mode value
    // has to fit that order.
    bool ext = mode == kAtaMode48Pio || mode >= kAtaMode48Dma;
    if (ext) request.flags |= platform::storage::kAta48Bit;
    if (mode >= kAtaMode28Dma) request.flags |= platform::storage::kAtaUseDma;
    LowBytes(taskFile, &request.current);
    if (ext) LowBytes(previousTaskFile, &request.previous);
    request.dataLength = dataLength;
    request.timeoutSeconds = timeoutSeconds;
    uint8_t* staging = nullptr;
    if (dataLength != 0) {
        if (write) {
            // A write goes straight from the caller's buffer; the cast is needed because one
            // request field serves both directions.
            request.data = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer));
        } else {
            staging = StagingBuffer(dataLength);
            if (staging == nullptr) {
                TraceLog("[PATARead]: Read LBA = 0x%04X, Allocate memory fail\n", lbaWord);
                return RefuseCommand(status, platform::kErrorNotEnoughMemory);
            }
            // The staging buffer starts as the caller's: a drive that moves
            // less than it says leaves the caller's bytes, never another
            // command's data this thread read before.
            std::memcpy(staging, buffer, dataLength);
            request.data = staging;
        }
    }
    AtaReply reply;
    int ok = platform::storage::AtaPassThrough(handle, request, reply);
    // Unlike ScsiCommand, a successful ATA command leaves result nonzero in the record.
    status->result = static_cast<uint8_t>(ok);
    if (!ok) {
        status->systemError = reply.systemError;
        status->errorClass = ErrorClassFor(ClassifyCommand(0, *status));
        if (write) {
            const uint8_t* data = static_cast<const uint8_t*>(buffer);
            TraceLog(
                "[PATAWrite]: Write LBA = 0x%04x, CMD=0x%02X-0x%02X, DeviceIoControl ERROR = %d\n",
                lbaWord, dataLength >= 1 ? data[0] : 0, dataLength >= 2 ? data[1] : 0,
                static_cast<int>(reply.systemError));
        } else {
            TraceLog("[PATARead]: Read LBA = 0x%04x, Length=%d, DeviceIoControl ERROR = %d\n",
                     lbaWord, static_cast<int>(dataLength), static_cast<int>(reply.systemError));
        }
        return 0;
    }
    // The drive refused or broke off the command: its data is not to be used.
    if (reply.status() & (platform::storage::kAtaStatusErr | platform::storage::kAtaStatusDf)) {
        // The system call worked but the drive reported an error, so the record is rewritten to
        // look like a failed call with its own error code. Returning here, before the copy below,
        // leaves the caller's read buffer unchanged.
        status->result = 0;
        status->systemError = kAtaStatusErrorCode;
        status->errorClass = ErrorClassFor(ClassifyCommand(0, *status));
        return 0;
    }
    // Only what the drive sent: the staging buffer still holds the data of
    // earlier commands of this thread beyond it.
    if (staging != nullptr && reply.transferred != 0) {
        std::memcpy(buffer, staging, reply.transferred);
    }
    *transferred = reply.transferred;
    // Fewer bytes than asked still count as success at this level; callers that need them all go
    // through CheckWhole.
    return 1;
}

// One ATA command on the link's road; SendAtaCommand's body, with the bytes
// that moved.
int AtaByMode(CmdStatus* status, const DriveLink& link, const AtaRoadCommand& command,
              uint32_t* transferred) {
    const DriveHandle handle = link.handle;
    const AtaTaskFile& tf = command.taskFile;
    // The ATA road uses the DMA modes whatever satProtocol says, and takes ataLength; the SCSI
    // roads below take scsiLength, and the two may differ.
    if (UsesAtaRoad(link)) {
        return AtaCommand(status, command.write, &tf, &command.previousTaskFile, command.ataLength,
                          command.data, command.ext ? kAtaMode48Dma : kAtaMode28Dma,
                          command.timeoutSeconds, handle, transferred);
    }
    auto low = [](uint32_t word) { return static_cast<uint8_t>(word); };
    const char* name = command.write ? "SPTISSD_WriteCMD" : "SPTISSD_ReadCMD";
    Direction direction = command.write ? Direction::kOut : Direction::kIn;
    if (!command.ext) {
        // ATA PASS-THROUGH (12) has room for one set of registers, which is enough for a 28-bit
        // command.
        const uint8_t cdb[12] = {0xA1,
                                 command.satProtocol,
                                 command.satFlags,
                                 low(tf.features),
                                 low(tf.sectorCount),
                                 low(tf.lbaLow),
                                 low(tf.lbaMid),
                                 low(tf.lbaHigh),
                                 low(tf.device),
                                 low(tf.command),
                                 0,
                                 0};
        return ScsiCommand(status, name, cdb, sizeof cdb, command.scsiLength, command.data,
                           direction, command.timeoutSeconds, handle, transferred);
    }
    const AtaTaskFile& hob = command.previousTaskFile;
    // ATA PASS-THROUGH (16) carries both register sets, each previous byte just before its current
    // one. The low bit of byte 1 is the extend flag that makes the previous bytes count, so it is
    // set here and callers pass satProtocol without it.
    const uint8_t cdb[16] = {0x85,
                             static_cast<uint8_t>(command.satProtocol | 1),
                             command.satFlags,
                             low(hob.features),
                             low(tf.features),
                             low(hob.sectorCount),
                             low(tf.sectorCount),
                             low(hob.lbaLow),
                             low(tf.lbaLow),
                             low(hob.lbaMid),
                             low(tf.lbaMid),
                             low(hob.lbaHigh),
                             low(tf.lbaHigh),
                             low(tf.device),
                             low(tf.command),
                             0};
    return ScsiCommand(status, name, cdb, sizeof cdb, command.scsiLength, command.data, direction,
                       command.timeoutSeconds, handle, transferred);
}

// A sector transfer whose every byte must move; a short one is an I/O error.
int CheckWhole(CmdStatus* status, int ok, uint32_t transferred, uint32_t byteLength) {
    // A command that already failed keeps the record describing its own error.
    if (!ok) return 0;
    if (transferred == byteLength) return 1;
    Clear(status);
    // Marks that the system call itself went through; the I/O error is added because, for example,
    // only 3584 of 4096 bytes moved.
    status->result = 1;
    status->systemError = platform::kErrorIoDevice;
    status->errorClass = ErrorClassFor(ClassifyCommand(0, *status));
    return 0;
}

// The roads of the sector routines.
int Sectors(CmdStatus* status, const DriveLink& link, uint32_t lba, void* buffer,
            uint32_t byteLength, uint32_t timeoutSeconds, bool write) {
    const DriveHandle handle = link.handle;
    const TransportMode mode = link.transportMode;
    // Tested before anything else, so an empty transfer succeeds without the handle or the mode
    // being examined.
    if (byteLength == 0) {  // nothing to move on any road
        Clear(status);
        return 1;
    }
    // Only whole sectors can be addressed, and a link off the ATA road must have a mode no higher
    // than kTransportAta.
    if (byteLength % kSectorSize != 0 || (!UsesAtaRoad(link) && mode > kTransportAta)) {
        return RefuseCommand(status, platform::kErrorInvalidParameter);
    }
    uint32_t count = byteLength / kSectorSize;
    // 28-bit commands carry up to 255 sectors (LBA bits 27..24 in the device
    // register) and reach LBA 0FFFFFFEh at most: a transfer that would touch
    // 0FFFFFFFh or beyond takes the 48-bit EXT commands.
    bool fits28 = count <= 0xFF && uint64_t{lba} + count < kLba28Limit;
    // The sum above is taken in 64 bits so that an LBA near the 32-bit top cannot wrap. LBA
    // 0FFFFFFEh with one sector still fits 28 bits; with two it does not. The 16-bit count of the
    // larger commands, READ/WRITE(10) included, sets the limit here: 65535 sectors, or 33,553,920
    // bytes.
    if (!fits28 && count > 0xFFFF) return RefuseCommand(status, platform::kErrorInvalidParameter);
    uint32_t transferred = 0;
    if (mode == kTransportScsi && !UsesAtaRoad(link)) {
        // READ(10) is 0x28 and WRITE(10) is 0x2A; LBA and count go most significant byte first.
        const uint8_t cdb[10] = {static_cast<uint8_t>(write ? 0x2A : 0x28),
                                 0,
                                 static_cast<uint8_t>(lba >> 24),
                                 static_cast<uint8_t>(lba >> 16),
                                 static_cast<uint8_t>(lba >> 8),
                                 static_cast<uint8_t>(lba),
                                 0,
                                 static_cast<uint8_t>(count >> 8),
                                 static_cast<uint8_t>(count),
                                 0};
        int ok = ScsiCommand(
            status, write ? "SPTISSD_WriteCMD" : "SPTISSD_ReadCMD", cdb, sizeof cdb, byteLength,
            buffer, write ? Direction::kOut : Direction::kIn, timeoutSeconds, handle, &transferred);
        return CheckWhole(status, ok, transferred, byteLength);
    }
    // READ/WRITE DMA (EXT) as UDMA in or out, the count in the sector count.
    AtaRoadCommand command = {};
    command.ext = !fits28;
    // For LBA 0x01234567 and 8 sectors, the LBA registers get 0x67, 0x45 and 0x23 and the device
    // register 0xE1, its low four bits holding LBA bits 27 to 24. An EXT command leaves those bits
    // 0, since its upper LBA byte travels in the previous registers.
    command.taskFile = {0,
                        count & 0xFF,
                        lba & 0xFF,
                        (lba >> 8) & 0xFF,
                        (lba >> 16) & 0xFF,
                        kDeviceLba | (fits28 ? (lba >> 24) & 0x0F : 0u),
                        fits28 ? (write ? 0xCAu : 0xC8u) : (write ? 0x35u : 0x25u)};
    // The upper halves for 48 bits: 300 sectors (0x012C) at LBA 0x12345678 put 1 and 0x12 here,
    // while the current registers hold 0x2C and 0x78, 0x56, 0x34. The LBA has 32 bits, so the
    // other previous LBA registers stay 0.
    if (command.ext) command.previousTaskFile = {0, count >> 8, lba >> 24, 0, 0, 0, 0};
    // The SAT protocol number sits one bit up: 10, UDMA in, becomes 0x14 and 11, UDMA out, becomes
    // 0x16. Bit 0 is left for AtaByMode.
    command.satProtocol = write ? 0x16 : 0x14;
    // Both values say that the length is the sector count in blocks; the 0x08 bit of the read adds
    // the direction towards the host.
    command.satFlags = write ? 0x06 : 0x0E;
    command.write = write;
    command.data = buffer;
    command.scsiLength = command.ataLength = byteLength;
    command.timeoutSeconds = timeoutSeconds;
    int ok = AtaByMode(status, link, command, &transferred);
    return CheckWhole(status, ok, transferred, byteLength);
}

}  // namespace

uint32_t ErrorClassOf(uint32_t systemError) {
    return ErrorClassFor(OutcomeOfSystemError(systemError));
}

// Reports a command that was not sent as if the system had failed it with systemError. It returns
// 0 so that callers can return its result directly.
int RefuseCommand(CmdStatus* status, uint32_t systemError) {
    Clear(status);
    status->systemError = systemError;
    status->errorClass = ErrorClassFor(ClassifyCommand(0, *status));
    return 0;
}

// The byte count is dropped, so success does not prove that dataLength bytes arrived. For reads
// under 8 bytes the buffer is overwritten even on failure, with zeros where nothing arrived.
int SPTISSD_ReadCMD(CmdStatus* status, const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength,
                    void* buffer, uint32_t timeoutSeconds, DriveHandle handle) {
    uint32_t transferred;
    return ScsiCommand(status, "SPTISSD_ReadCMD", cdb, cdbLength, dataLength, buffer,
                       Direction::kIn, timeoutSeconds, handle, &transferred);
}

// The cast only satisfies the shared body, which for this direction uses the buffer as the data
// source.
int SPTISSD_WriteCMD(CmdStatus* status, const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength,
                     const void* buffer, uint32_t timeoutSeconds, DriveHandle handle) {
    uint32_t transferred;
    return ScsiCommand(status, "SPTISSD_WriteCMD", cdb, cdbLength, dataLength,
                       const_cast<void*>(buffer), Direction::kOut, timeoutSeconds, handle,
                       &transferred);
}

// previousTaskFile matters only in the 48-bit modes and may be null. The buffer changes only when
// the command succeeds, and then only over the bytes that moved.
int PATARead(CmdStatus* status, const AtaTaskFile* taskFile, const AtaTaskFile* previousTaskFile,
             uint32_t dataLength, void* buffer, uint8_t mode, uint32_t timeoutSeconds,
             DriveHandle handle) {
    uint32_t transferred;
    return AtaCommand(status, false, taskFile, previousTaskFile, dataLength, buffer, mode,
                      timeoutSeconds, handle, &transferred);
}

// A success here does not check that the full dataLength moved.
int PATAWrite(CmdStatus* status, const AtaTaskFile* taskFile, const AtaTaskFile* previousTaskFile,
              uint32_t dataLength, const void* buffer, uint8_t mode, uint32_t timeoutSeconds,
              DriveHandle handle) {
    uint32_t transferred;
    return AtaCommand(status, true, taskFile, previousTaskFile, dataLength,
                      const_cast<void*>(buffer), mode, timeoutSeconds, handle, &transferred);
}

int ReadSectorsOn(DriveLink& link, CmdStatus* status, uint32_t lba, void* buffer,
                  uint32_t byteLength, uint32_t timeoutSeconds) {
    int ok = Sectors(status, link, lba, buffer, byteLength, timeoutSeconds, false);
    // Refused requests are classified as well, so link.status reflects the latest call even when
    // nothing was sent.
    link.status = ClassifyCommand(ok, *status);
    return ok;
}

int WriteSectorsOn(DriveLink& link, CmdStatus* status, uint32_t lba, const void* buffer,
                   uint32_t byteLength, uint32_t timeoutSeconds) {
    int ok =
        Sectors(status, link, lba, const_cast<void*>(buffer), byteLength, timeoutSeconds, true);
    link.status = ClassifyCommand(ok, *status);
    return ok;
}

// Accepts a short transfer; SendWholeAtaCommandOn is the form that turns one into an I/O error.
int SendAtaCommandOn(DriveLink& link, CmdStatus* status, const AtaRoadCommand& command) {
    uint32_t transferred;
    int ok = AtaByMode(status, link, command, &transferred);
    link.status = ClassifyCommand(ok, *status);
    return ok;
}

int SendWholeAtaCommandOn(DriveLink& link, CmdStatus* status, const AtaRoadCommand& command) {
    uint32_t transferred = 0;
    int ok = AtaByMode(status, link, command, &transferred);
    // The expected length is that of the road the command took, because ataLength and scsiLength
    // can differ.
    ok = CheckWhole(status, ok, transferred,
                    UsesAtaRoad(link) ? command.ataLength : command.scsiLength);
    // Classified after the length check, so a short transfer reaches link.status as a failure.
    link.status = ClassifyCommand(ok, *status);
    return ok;
}

int ReadSectors(CmdStatus* status, DriveHandle handle, uint32_t lba, void* buffer,
                uint32_t byteLength, uint32_t timeoutSeconds, TransportMode transportMode) {
    // The link lives for this call only and its classified status goes with it; the caller learns
    // the outcome from status and the return value.
    DriveLink link = LinkForHandle(handle, transportMode);
    return ReadSectorsOn(link, status, lba, buffer, byteLength, timeoutSeconds);
}

int WriteSectors(CmdStatus* status, DriveHandle handle, uint32_t lba, const void* buffer,
                 uint32_t byteLength, uint32_t timeoutSeconds, TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return WriteSectorsOn(link, status, lba, buffer, byteLength, timeoutSeconds);
}

int TestUnitReady(CmdStatus* status, DriveHandle handle) {
    // Six zero bytes are the TEST UNIT READY command, whose operation code is 0. With no data the
    // null buffer passes the check in ScsiCommand.
    const uint8_t cdb[6] = {};
    return SPTISSD_ReadCMD(status, cdb, sizeof cdb, 0, nullptr, kFixedTimeout, handle);
}

int SendAtaCommand(CmdStatus* status, DriveHandle handle, const AtaRoadCommand& command,
                   TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return SendAtaCommandOn(link, status, command);
}

int DownloadMicrocode(CmdStatus* status, DriveHandle handle, uint16_t offset, uint8_t subcommand,
                      uint8_t blockCount, const void* buffer, uint32_t byteLength,
                      uint32_t timeoutSeconds, TransportMode transportMode) {
    AtaRoadCommand command = {};
    // The 16-bit offset is split over LBA mid and high: 0x0140 puts 0x40 in mid and 0x01 in high.
    // The block count goes in the sector count register and is not compared with byteLength, so
    // the caller has to keep the two in step.
    command.taskFile = {
        subcommand, blockCount, 0, offset & 0xFFu, static_cast<uint32_t>(offset >> 8),
        kDeviceLba, 0x92};
    command.satProtocol = 0x0A;  // PIO out
    command.satFlags = 0x03;     // length in the transport's own field
    command.write = true;
    command.data = const_cast<void*>(buffer);
    command.scsiLength = command.ataLength = byteLength;
    command.timeoutSeconds = timeoutSeconds;
    return SendAtaCommand(status, handle, command, transportMode);
}

int AtaVendorFA_B4(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    // No data on the SCSI road; the ATA road reads a sector into scratch.
    uint8_t scratch[kSectorSize];
    AtaRoadCommand command = {};
    command.taskFile = {0xB4, 0, 0, 0, 0, kDeviceLba, 0xFA};
    command.satProtocol = 0x06;  // non-data
    command.satFlags = 0x00;
    command.data = scratch;
    // The lengths differ on purpose, which is why this must not be sent with one common length:
    // zero bytes over SCSI, one sector over ATA.
    command.scsiLength = 0;
    command.ataLength = sizeof scratch;
    command.timeoutSeconds = kFixedTimeout;
    return SendAtaCommand(status, handle, command, transportMode);
}

int AtaVendorFA_B0(CmdStatus* status, DriveHandle handle, const void* buffer512,
                   uint32_t timeoutSeconds, TransportMode transportMode) {
    AtaRoadCommand command = {};
    command.taskFile = {0xB0, 1, 0, 0, 0, kDeviceLba, 0xFA};
    command.satProtocol = 0x0A;  // PIO out
    command.satFlags = 0x03;
    command.write = true;
    command.data = const_cast<void*>(buffer512);
    // The sector count of 1 above matches this length, so the buffer must supply 512 bytes.
    command.scsiLength = command.ataLength = kSectorSize;
    command.timeoutSeconds = timeoutSeconds;
    return SendAtaCommand(status, handle, command, transportMode);
}

int AtaVendorFA_20(CmdStatus* status, DriveHandle handle, void* buffer512,
                   TransportMode transportMode) {
    AtaRoadCommand command = {};
    command.taskFile = {0x20, 1, 0, 0, 0, kDeviceLba, 0xFA};
    command.satProtocol = 0x08;  // PIO in
    command.satFlags = 0x0E;     // to the host, in 512-byte blocks of the sector count
    command.data = buffer512;
    // The buffer must have room for a full sector. As SendAtaCommand does not check the length, a
    // short answer still returns 1.
    command.scsiLength = command.ataLength = kSectorSize;
    command.timeoutSeconds = kFixedTimeout;
    return SendAtaCommand(status, handle, command, transportMode);
}

// Allocates extra room and rounds the address up. alignmentMask is the alignment less one: for 100
// bytes at mask 511 it allocates 611, and a raw address of 4112 rounds up to 4608, 496 bytes on.
// The caller owns the block and must pass *rawOut, not *alignedOut, to free. On failure both
// outputs are null.
int AllocAlignedBuffer(size_t size, size_t alignmentMask, void** alignedOut, void** rawOut) {
    *alignedOut = nullptr;
    *rawOut = nullptr;
    // The slack is what rounding up may skip, so the aligned block always holds size bytes.
    size_t slack = alignmentMask;
    // Keeps size + slack from wrapping to a small allocation.
    if (size > SIZE_MAX - slack) return 0;
    // malloc(0) may return null, so one byte is requested instead and null can only mean failure.
    void* raw = std::malloc(size + slack == 0 ? 1 : size + slack);
    if (raw == nullptr) return 0;
    uintptr_t step = static_cast<uintptr_t>(alignmentMask) + 1;
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    // Step 1 needs no rounding, and a mask of all ones wraps step to 0, which must not reach the
    // division.
    uintptr_t aligned = step <= 1 ? address : (address + step - 1) / step * step;
    *alignedOut = reinterpret_cast<void*>(aligned);
    *rawOut = raw;
    return 1;
}
