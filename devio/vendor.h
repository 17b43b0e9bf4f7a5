// The vendor command protocol of the VX7092/VX7093 controllers. A 16-byte
// command block travels inside ordinary disk commands so that it passes any
// pass-through road and any USB bridge: on the mailbox road it is written to
// LBA 0x55AA after a knock of reads, and its data phase is a read or write of
// the same LBA; on the direct-ATA road ([OPTION] Vavira) it is the data of the
// vendor ATA command 0xF0, and the data phase a second 0xF0 that carries the
// opcode. The one-opcode wrappers live in vendor_wrappers.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "devio/transport.h"
#include "devio/vendor_reply.h"

// The mailbox sector and the knock that opens it, in order.
inline constexpr uint32_t kMailboxLba = 0x55AA;
inline constexpr uint32_t kKnockLbas[4] = {0xAA, 0xAA00, 0x55, 0x5500};
inline constexpr int kKnockTries = 10;

// Byte 0 of a block: data from the device (or none), data to the device.
inline constexpr uint8_t kVendorDataIn = 0xF0;
inline constexpr uint8_t kVendorDataOut = 0xF1;

// The direction argument of VRX_VDR_CMD; any other value has no data phase.
inline constexpr int kVendorReadData = 1;
inline constexpr int kVendorWriteData = 0;
inline constexpr int kVendorNoData = 2;

// The largest data phase: byte 11 of a block and the ATA count register
// carry at most 255 sectors.
inline constexpr uint32_t kVendorMaxDataLength = 255 * 512;

// 16 bytes, zeroed by each wrapper: 0 direction, 1 opcode, 2-10 and 12-15
// the opcode's parameters, 11 the data length in sectors.
struct VendorCmdBlock {
    uint8_t bytes[16];
};
static_assert(sizeof(VendorCmdBlock) == 16);

// The vendor command sector, and the 512-byte block of the wrappers that
// carry parameters beyond the 16 bytes (only the direct-ATA road sends them).
inline constexpr uint32_t kVendorSectorSize = 512;

// Chip code of the VX7093 generation, set once either model text is seen;
// -1 before a scan. Written by any port thread, always with the same value.
inline constexpr int32_t kDetectedChip7093 = 2424;
extern std::atomic<int32_t> DetectedController;

// The 1024-byte reply of the flash-ID command.
inline constexpr uint32_t kFlashIdReplySize = 1024;
enum FwState : uint8_t {
    kFwRomCode = 0,
    kFwMpisp = 1,
    kFwIsp = 2,
    kFwShim = 3,
    kFwIspRdt = 4,  // the ISP firmware in its reliability-test form
};
inline constexpr uint32_t kFlashIdPretestResultByte = 1;
inline constexpr uint32_t kFlashIdFwStateByte = 4;
// The capacity in sectors, big-endian.
inline constexpr uint32_t kFlashIdCapacityAt = 20;
// 0 when the controller took what it was last given (signed code, PSID).
inline constexpr uint32_t kFlashIdSecureStatusByte = 480;
// Where the reply names the system block (big-endian), and the data type of
// the system pages the system-data read returns.
inline constexpr uint32_t kSystemBlockNumberAt = 564;
inline constexpr uint8_t kSystemDataType = 17;
inline constexpr uint32_t kFlashIdTableOffset = 48;
inline constexpr int kFlashIdCeRows = 8;
inline constexpr int kFlashIdChannels = 4;
inline constexpr uint32_t kFlashIdEntrySize = 8;
inline constexpr uint32_t kFlashIdModelOffset = 672;
// Where the knock's reply carries the model text.
inline constexpr uint32_t kMailboxModelOffset = 46;
inline constexpr uint32_t kModelTextLength = 6;

// Reads of a reply of `length` bytes, bounded by it: -1 (or nullptr) when the
// byte lies outside the reply or the index outside the table.
int FlashIdFwState(const uint8_t* reply, uint32_t length);
int FlashIdPretestResult(const uint8_t* reply, uint32_t length);
// The 8 ID bytes of CE row `ce` (0-7), channel `channel` (0-3), maker code first.
const uint8_t* FlashIdEntry(const uint8_t* reply, uint32_t length, int ce, int channel);

// The knock: 1 when the drive answered with a model text ("VX7092" or
// "VX7093"; DetectedController is then 2424), else 0 with the error class
// set: 1 for a drive that answers but not as a controller in vendor mode,
// 2 time-out, 3 device gone, 4 any other failure.
int VRX_CMD_START(CmdStatus* status, DriveHandle handle, TransportMode transportMode);

// One block and its data phase. `block` holds blockLength bytes: 16, or 512
// for a block whose bytes 16-511 carry parameters; the mailbox road sends only
// the first 16, the direct-ATA road all 512 (zeros after a 16-byte block).
// direction 1 reads dataLength bytes into dataBuffer, 0 writes them, any
// other value has no data phase. dataLength is a multiple of 512 and at most
// kVendorMaxDataLength (else refused with 87 before anything is sent).
// 1 for success; 0 with status filled.
int VRX_VDR_CMD(CmdStatus* status, DriveHandle handle, const uint8_t* block, uint32_t blockLength,
                void* dataBuffer, uint32_t dataLength, uint32_t timeoutSeconds, int direction,
                TransportMode transportMode);
// VRX_VDR_CMD reading a reply the caller knows more of than its block tells
// (a NamedOnly kind of devio/reply_kinds.inc): the reply is judged as that
// kind. A kind of another road, direction or opcode is refused with 87.
int VendorReadAs(ReplyKind kind, CmdStatus* status, DriveHandle handle, const uint8_t* block,
                 uint32_t blockLength, void* dataBuffer, uint32_t dataLength,
                 uint32_t timeoutSeconds, TransportMode transportMode);

// Sets DetectedController to 2424 when fwState is not 2 and reply bytes 46-51
// are "VX7092" or "VX7093", or when fwState is 2 and reply bytes 672-677 are
// "VX7093". A reply too short for the bytes it should hold changes nothing.
void CheckControllerModel(int fwState, const uint8_t* reply, uint32_t replyLength);
// The same test without the side effect: 1 when this reply shows the model.
int ControllerModelShown(int fwState, const uint8_t* reply, uint32_t replyLength);

// The three commands of the direct-ATA road (ATA 0xF0, the signature "XRV"
// in the LBA registers): the 512-byte command sector (features 0x55), and the
// data phase with the opcode in features, in or out; length 0 sends the
// non-data form. 1 when the drive took the command, else 0 with status filled.
int SendVendorBlockAta(CmdStatus* status, DriveHandle handle, const uint8_t* sector,
                       uint32_t timeoutSeconds, TransportMode transportMode);
int VendorDataInAta(CmdStatus* status, DriveHandle handle, uint8_t opcode, void* buffer,
                    uint32_t length, uint32_t timeoutSeconds, TransportMode transportMode);
int VendorDataOutAta(CmdStatus* status, DriveHandle handle, uint8_t opcode, const void* buffer,
                     uint32_t length, uint32_t timeoutSeconds, TransportMode transportMode);

// The protocol's waits (1 ms and 1000 ms around a reset) go through this
// function; tests replace it to see the waits without waiting. nullptr
// returns to the real sleep.
using VendorSleepFunction = void (*)(uint32_t milliseconds);
void SetVendorSleep(VendorSleepFunction sleep);
// Every other wait of the device layer (drive opening, scanning, fixture
// power cycles) goes through the same function.
void VendorWait(uint32_t milliseconds);
