// The lowest layer of device access: one SCSI command block or one ATA task
// file on an opened drive, with the outcome in the caller's CmdStatus; the
// sector reads and writes by TransportMode; TEST UNIT READY; DOWNLOAD
// MICROCODE; the ATA vendor commands 0xFA. Free functions, no state between
// calls, no heap allocation per command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/storage.h"

using DriveHandle = platform::storage::DriveHandle;
inline constexpr DriveHandle INVALID_HANDLE_VALUE = platform::storage::kInvalidDriveHandle;

// The outcome of the last command: 11 packed bytes owned by the caller.
#pragma pack(push, 1)
struct CmdStatus {
    uint8_t result;        // 1 the call went through, 0 it failed
    uint8_t scsiStatus;    // 2 = CHECK CONDITION
    uint8_t senseByte2;    // byte 2 of the sense data
    uint32_t systemError;  // Windows number after a failed call; 81 for an ATA error status
    uint32_t errorClass;   // one of the ErrorClass values
};
#pragma pack(pop)
static_assert(sizeof(CmdStatus) == 11);

enum ErrorClass : uint32_t {
    kClassNone = 0,
    kClassKnockBroken = 1,  // set by the vendor knock only
    kClassTimeout = 2,      // system error 121
    kClassDeviceGone = 3,   // system error 55
    kClassOther = 4,
};

// The error class of a failed call's system error: 2 for 121, 3 for 55, else 4.
uint32_t ErrorClassOf(uint32_t systemError);
// Fails a request before anything is sent: the record holds only the system
// error and its class. Returns 0.
int RefuseCommand(CmdStatus* status, uint32_t systemError);

// The system error an ATA command that ended with ERR or DF reports.
inline constexpr uint32_t kAtaStatusErrorCode = 81;

// How sectors reach a drive; chosen per opened drive.
using TransportMode = uint8_t;
inline constexpr TransportMode kTransportScsi = 0;    // READ(10) / WRITE(10)
inline constexpr TransportMode kTransportTester = 1;  // SAT ATA PASS-THROUGH READ/WRITE DMA
inline constexpr TransportMode kTransportAta = 2;     // ATA pass-through READ/WRITE DMA

// Seven task-file registers; only the low byte of each word is sent.
struct AtaTaskFile {
    uint32_t features;
    uint32_t sectorCount;
    uint32_t lbaLow;
    uint32_t lbaMid;
    uint32_t lbaHigh;
    uint32_t device;
    uint32_t command;
};

// Access modes of PATARead / PATAWrite.
inline constexpr uint8_t kAtaMode28Pio = 0;
inline constexpr uint8_t kAtaMode48Pio = 1;
inline constexpr uint8_t kAtaMode28Dma = 2;
inline constexpr uint8_t kAtaMode48Dma = 3;

// SCSI command with a data-in phase (or none). 1 when the call went through
// with SCSI status 0; else 0 with status filled.
int SPTISSD_ReadCMD(CmdStatus* status, const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength,
                    void* buffer, uint32_t timeoutSeconds, DriveHandle handle);
// SCSI command with a data-out phase.
int SPTISSD_WriteCMD(CmdStatus* status, const uint8_t* cdb, uint8_t cdbLength, uint32_t dataLength,
                     const void* buffer, uint32_t timeoutSeconds, DriveHandle handle);

// One ATA command. 1 when the call went through and the drive reported
// neither ERR nor DF; else 0 with the result byte, system error and class set.
// A read hands back only the bytes the drive sent; the rest of the buffer
// stays as it was.
int PATARead(CmdStatus* status, const AtaTaskFile* taskFile, const AtaTaskFile* previousTaskFile,
             uint32_t dataLength, void* buffer, uint8_t mode, uint32_t timeoutSeconds,
             DriveHandle handle);
int PATAWrite(CmdStatus* status, const AtaTaskFile* taskFile, const AtaTaskFile* previousTaskFile,
              uint32_t dataLength, const void* buffer, uint8_t mode, uint32_t timeoutSeconds,
              DriveHandle handle);

// byteLength bytes (a multiple of 512) at lba, by the transport mode (the ATA
// road whenever ENABLEPATAPASSTHROUGHUDMA is on). A transfer that the road's
// short form cannot carry goes in the long form; one that no form carries is
// refused with system error 87 and nothing is sent.
int ReadSectors(CmdStatus* status, DriveHandle handle, uint32_t lba, void* buffer,
                uint32_t byteLength, uint32_t timeoutSeconds, TransportMode transportMode);
int WriteSectors(CmdStatus* status, DriveHandle handle, uint32_t lba, const void* buffer,
                 uint32_t byteLength, uint32_t timeoutSeconds, TransportMode transportMode);

// 1 ready, 0 not.
int TestUnitReady(CmdStatus* status, DriveHandle handle);

// One ATA command on the road the transport mode picks: the SCSI road sends
// it as SAT ATA PASS-THROUGH(12) (PASS-THROUGH(16) when ext) with the given
// protocol bytes; the ATA road (mode 2, or ENABLEPATAPASSTHROUGHUDMA) sends
// the task file through PATARead / PATAWrite in DMA mode, 28- or 48-bit.
struct AtaRoadCommand {
    AtaTaskFile taskFile;
    AtaTaskFile previousTaskFile;  // the high bytes, with ext
    bool ext;
    uint8_t satProtocol;  // SAT byte 1 without the extend bit
    uint8_t satFlags;     // SAT byte 2
    bool write;           // data out, else in (or none)
    void* data;
    uint32_t scsiLength;  // data bytes on the SCSI road
    uint32_t ataLength;   // on the ATA road
    uint32_t timeoutSeconds;
};
int SendAtaCommand(CmdStatus* status, DriveHandle handle, const AtaRoadCommand& command,
                   TransportMode transportMode);

// ATA DOWNLOAD MICROCODE (0x92); offset and blockCount in 512-byte blocks.
int DownloadMicrocode(CmdStatus* status, DriveHandle handle, uint16_t offset, uint8_t subcommand,
                      uint8_t blockCount, const void* buffer, uint32_t byteLength,
                      uint32_t timeoutSeconds, TransportMode transportMode);

// ATA vendor command 0xFA: features 0xB4 (security lock, no data), 0xB0 (set
// MID, one sector out) and 0x20 (lock state, one sector in).
int AtaVendorFA_B4(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
int AtaVendorFA_B0(CmdStatus* status, DriveHandle handle, const void* buffer512,
                   uint32_t timeoutSeconds, TransportMode transportMode);
int AtaVendorFA_20(CmdStatus* status, DriveHandle handle, void* buffer512,
                   TransportMode transportMode);

// size bytes plus alignmentMask slack (exactly size for a mask of 0 or 1);
// *alignedOut is the next multiple of alignmentMask + 1, *rawOut what to free
// with std::free. 1, or 0 when the allocation failed.
int AllocAlignedBuffer(size_t size, size_t alignmentMask, void** alignedOut, void** rawOut);
