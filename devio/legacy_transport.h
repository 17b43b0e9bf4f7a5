// The transport of the older controller generation (VX7081, VX7085): the
// same knock and mailbox at LBA 0x55AA as the current vendor protocol, but
// carried either on the drive handle through SCSI pass-through, or straight
// to a USB bridge through its two bulk pipes, or (with g_LegacySmartSwitchA)
// as SMART commands. Results are 1 or 0; the details go to the debugger
// output, there is no CmdStatus.
//
// Every routine takes the USB flag (nonzero: the bulk-pipe road), the read
// pipe, the write pipe and the drive handle first; they belong to the
// caller. What one command chooses for itself (a longer time-out, the SMART
// form of its mailbox transfers) lives on that command's stack, so ports
// that send at the same time never see each other's choice.
#pragma once

#include <cstdint>

#include "devio/bulk_only.h"
#include "devio/transport.h"
#include "devio/vendor_reply.h"

// One bulk pipe of a USB bridge (the bulk-in pipe is read, the bulk-out pipe
// written); nullptr is no pipe. On the bulk road each transfer may take the
// command's time-out (the pipe's SetTimeout is set before every exchange).
using UsbPipeHandle = BulkPipes*;

// A read pipe and a write pipe as one bulk-only link; a missing pipe fails
// its transfers with 6 (invalid handle).
class UsbPipePair : public BulkPipes {
  public:
    UsbPipePair(UsbPipeHandle readPipe, UsbPipeHandle writePipe)
        : read_(readPipe), write_(writePipe) {}
    int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
              uint32_t* systemError) override;
    int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) override;

  private:
    UsbPipeHandle read_;
    UsbPipeHandle write_;
};

inline constexpr uint32_t kLegacyMailboxLba = 0x55AA;
inline constexpr uint32_t kLegacySectorSize = 512;
// Every pass-through transfer of a command unless the command says otherwise.
inline constexpr uint32_t kLegacyTimeoutSeconds = 60;
// F1 28 and F1 6B with the long-time-out switch; F0 0D (clear SMART).
inline constexpr uint32_t kLegacyLongWriteSeconds = 3000;
inline constexpr uint32_t kLegacyClearSmartSeconds = 30000;
// The raw CDB senders' own time-outs.
inline constexpr uint32_t kLegacyCdbReadSeconds = 5;
inline constexpr uint32_t kLegacyCdbWriteSeconds = 300;
inline constexpr uint32_t kLegacyCdb16ReadSeconds = 20;

inline constexpr uint8_t kLegacyOpRead10 = 0x28;
inline constexpr uint8_t kLegacyOpWrite10 = 0x2A;

// The SMART form a mailbox transfer takes while g_LegacySmartSwitchA is
// set: the log form (write log 0xD6, read log 0xD5) for a vendor command's
// command sector and data, the read-data form (0xD0) for the knock's mailbox
// read. Without the switch every transfer is a sector transfer.
enum class LegacySmartForm : uint8_t { kNone, kLog, kReadData };

// What one command chose for one transfer.
struct LegacyTransfer {
    uint32_t timeoutSeconds = kLegacyTimeoutSeconds;
    LegacySmartForm smart = LegacySmartForm::kNone;
};

// The long time-out a command asks for: the larger of the fixed one and the
// TIMEOUT setting.
uint32_t LegacyLongTimeout(uint32_t fixedSeconds);

// length bytes at lba by the road the flags pick: the SMART form, the ATA
// road (ENABLEPATAPASSTHROUGHUDMA), SCSI pass-through on the handle (usb 0)
// or the bridge's bulk pipes. The count sent is whole sectors: a length that
// is no multiple of 512 is padded (a read hands back only length bytes, a
// write sends zeros after them); a length of 0, or more sectors than the
// road's count holds, is refused and nothing is sent. A read that moves
// fewer bytes than asked fails. opcode is 0x28 for reads and 0x2A for writes.
int VRXWritesector(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                   DriveHandle handle, uint32_t lba, const void* buffer, uint32_t length,
                   uint8_t opcode, const LegacyTransfer& transfer = {});
int VRXReadSector(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe, DriveHandle handle,
                  uint32_t lba, void* buffer, uint32_t length, uint8_t opcode,
                  const LegacyTransfer& transfer = {});

// The knock: up to 5 tries of reads at 0xAA, 0xAA00, 0x55, 0x5500 and the
// mailbox, whose reply must name VX7085AA, VX7085AB, VX7092 or VX7093 at
// byte 46. 1 when it did.
int VX708Start(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe, DriveHandle handle);

// Vendor command with data to the drive: knock, the 512-byte command sector,
// the data (none for length 0), then the controller's status sector. 1 when
// all of them went through. longTimeout is this command's own switch: F1 28
// and F1 6B then run with the long time-out.
int VendorCmdWrite7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                       DriveHandle handle, const void* data, uint32_t length,
                       const uint8_t* block512, bool longTimeout = false);
// As VendorCmdWrite7081 at the plain time-out; byte 0 of the status sector,
// or -1 when a transfer failed.
int VendorCmdWriteStatus7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                             DriveHandle handle, const void* data, uint32_t length,
                             const uint8_t* block512);
// Vendor command with data from the drive (none for length 0): save the
// mailbox sector, knock, the command sector (16 block bytes and zeros), the
// data, and the saved sector written back when the drive took the command as
// plain data (then 0).
int VendorCmdRead7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                      DriveHandle handle, void* data, uint32_t length, const uint8_t* block16);
// The same for a reply the caller knows more of than its block tells (a
// NamedOnly kind of devio/reply_kinds.inc): judged as that kind. A kind of
// another road, direction or opcode sends nothing and fails.
int VendorCmdRead7081As(ReplyKind kind, uint32_t usb, UsbPipeHandle readPipe,
                        UsbPipeHandle writePipe, DriveHandle handle, void* data, uint32_t length,
                        const uint8_t* block16);

// One raw 16-byte CDB for the bridge or tester, with length bytes of data in
// (none for 0) or out. Pass-through time-outs 5 s (read) and 300 s (write).
int SendCDBRead7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                    DriveHandle handle, void* buffer, uint32_t length, const uint8_t* cdb16);
int SendCDBWrite7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                     DriveHandle handle, const void* buffer, uint32_t length, const uint8_t* cdb16);
// The same with 20 s and 300 s; the write's command block carries the tag
// 04030201h.
int SendCDB16Read7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                      DriveHandle handle, void* buffer, uint32_t length, const uint8_t* cdb16);
int SendCDB16Write7081(uint32_t usb, UsbPipeHandle readPipe, UsbPipeHandle writePipe,
                       DriveHandle handle, const void* buffer, uint32_t length,
                       const uint8_t* cdb16);

// One ATA task file at the given time-out; the call's result. Both fail when
// the drive ends the command with ERR or DF.
int PATARead7081(DriveHandle handle, const AtaTaskFile* taskFile,
                 const AtaTaskFile* previousTaskFile, void* buffer, uint32_t length, uint8_t mode,
                 uint32_t timeoutSeconds = kLegacyTimeoutSeconds);
int PATAWrite7081(DriveHandle handle, const AtaTaskFile* taskFile,
                  const AtaTaskFile* previousTaskFile, const void* buffer, uint32_t length,
                  uint8_t mode, uint32_t timeoutSeconds = kLegacyTimeoutSeconds);

// The three ATA vendor commands 0xFA of this generation, one sector each at
// the plain time-out, device 0xA0. Features 0x55 and 0xAA read a sector and
// carry the signature in the count and LBA low, mid and high registers;
// features 0x3E writes one (count 1). The call's result.
inline constexpr uint8_t kLegacyFaSignature[4] = {'V', 'X', '8', '1'};
int AtaVendorFA_55_7081(DriveHandle handle, void* buffer512);
int AtaVendorFA_AA_7081(DriveHandle handle, void* buffer512);
int AtaVendorFA_3E_7081(DriveHandle handle, const void* buffer512);

// SPTISSD_ReadCMD / SPTISSD_WriteCMD with a CmdStatus of their own.
int PassThroughRead(const uint8_t* cdb, uint8_t cdbLength, uint32_t length, void* buffer,
                    uint32_t timeoutSeconds, DriveHandle handle);
int PassThroughWrite(const uint8_t* cdb, uint8_t cdbLength, uint32_t length, const void* buffer,
                     uint32_t timeoutSeconds, DriveHandle handle);

// The vendor read F0 0A on the drive handle: block most significant byte
// first at bytes 2-3, page at byte 4, 0x11 at byte 8, length / 512 at 11.
int SendRawVendorReadF00A(DriveHandle handle, uint16_t block, uint8_t page, void* buffer,
                          uint32_t length);
// The same read of a page the caller knows (the CID page, the information
// page a bad-block table is read by), judged as that kind.
int SendRawVendorReadF00AAs(ReplyKind kind, DriveHandle handle, uint16_t block, uint8_t page,
                            void* buffer, uint32_t length);
// The CDB F2 80 with the value at byte 2, no data, then 3 s. Always 1.
int SendCDB_F280_7081(DriveHandle handle, uint8_t value);

// As IsVistaOrLater, keeping the answer in g_IsVistaOrLater7081.
int IsVistaOrLater7081();
extern int g_IsVistaOrLater7081;
