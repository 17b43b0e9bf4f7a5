// One wrapper per vendor operation of the controller: each builds the block
// of its opcode with the parameters in their fixed bytes and sends it once
// with VRX_VDR_CMD (no retry; retries belong to the callers). CmdStatus
// first, the drive handle second, the TransportMode last (but where noted);
// 1 for success, 0 for failure. Buffers of "512" or "1024" wrappers hold that
// many bytes; lengths are multiples of 512 up to kVendorMaxDataLength.
#pragma once

#include <cstdint>

#include "devio/vendor.h"

// The pretest's key record handed to ActiveCodeWithKey.
inline constexpr uint32_t kCodeKeyRecordSize = 649;

// The buffer is untyped, so the compiler cannot check it against length: the caller must own at
// least length bytes there. Because length is a multiple of 512, even a caller that wants a few
// bytes passes a 512-byte buffer.
int ReadFlashID(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                TransportMode transportMode);
// There is no length parameter to send less: the caller always provides the full 512 bytes,
// whatever part of them it uses.
int ReadParameter(CmdStatus* status, DriveHandle handle, void* buffer512,
                  TransportMode transportMode);
int ReadEraseCount(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                   TransportMode transportMode);
// block and page are 16 bits wide, so a larger number is cut at the call: block 65536 would arrive
// as block 0. The eight single-byte parameters stand side by side, and two of them swapped still
// compile, so check their order at each call.
int ReadFlashRaw(CmdStatus* status, DriveHandle handle, uint16_t block, uint16_t page,
                 uint8_t byte5, uint8_t byte6, uint8_t type, uint8_t firstPosition,
                 uint8_t secondPosition, uint8_t byte13, uint8_t byte14, uint8_t byte15,
                 void* buffer, uint32_t length, TransportMode transportMode);
// The flag comes after the transport mode.
int EraseBlockCmd(CmdStatus* status, DriveHandle handle, uint16_t block,
                  TransportMode transportMode, uint8_t flag);
// The argument comes after the transport mode.
int FormatCmd(CmdStatus* status, DriveHandle handle, TransportMode transportMode, uint8_t argument);
// index comes before type, and both are bytes, so the compiler does not notice them exchanged. Use
// ReadSystemDataAs where the block alone does not tell what kind of reply to expect.
int ReadSystemData(CmdStatus* status, DriveHandle handle, uint16_t block, uint16_t page,
                   uint8_t index, uint8_t type, void* buffer, uint32_t length,
                   TransportMode transportMode);
// The same read of a page the caller knows more of than the block tells
// (the CID page, a produced drive's system page): its reply is judged as
// that kind of devio/reply_kinds.inc.
int ReadSystemDataAs(ReplyKind kind, CmdStatus* status, DriveHandle handle, uint16_t block,
                     uint16_t page, uint8_t index, uint8_t type, void* buffer, uint32_t length,
                     TransportMode transportMode);
int ReadPPID(CmdStatus* status, DriveHandle handle, void* buffer512, TransportMode transportMode);
// All 512 bytes belong to the parameter block's data, so a shorter value needs a buffer that the
// caller has filled to the end.
int WritePPID(CmdStatus* status, DriveHandle handle, const void* buffer512,
              TransportMode transportMode);
// argument is a single byte placed ahead of the buffer; a wider number loses its upper bits, so
// 256 becomes 0.
int BackupCapTestCmd(CmdStatus* status, DriveHandle handle, uint8_t argument, void* buffer,
                     uint32_t length, TransportMode transportMode);
// One call carries at most kVendorMaxDataLength bytes. A longer image takes several calls, with
// the caller working out offset for each and checking each result, since a failed piece is not
// sent again here.
int DownloadCode(CmdStatus* status, DriveHandle handle, uint32_t offset, const void* buffer,
                 uint32_t length, TransportMode transportMode);
// Takes the parameters of DownloadCode in the same order, with the two option bytes between length
// and the transport mode.
int DownloadCodeWithOption(CmdStatus* status, DriveHandle handle, uint32_t offset,
                           const void* buffer, uint32_t length, uint8_t option0, uint8_t option1,
                           TransportMode transportMode);
int ActiveShimCode(CmdStatus* status, DriveHandle handle, uint32_t parameter,
                   TransportMode transportMode);
// A range longer than one transfer has to be split by the caller, who also moves address on
// between the calls.
int ReadDRAM(CmdStatus* status, DriveHandle handle, uint32_t address, void* buffer, uint32_t length,
             TransportMode transportMode);
// value is a parameter of its own and not the byte count, which is length. It keeps only 16 bits:
// 0x12345 would arrive as 0x2345.
int WriteDRAM(CmdStatus* status, DriveHandle handle, uint32_t address, uint16_t value,
              const void* buffer, uint32_t length, TransportMode transportMode);
int ForceRom(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
// No buffer is passed, so the outcome reaches the caller only through the return value and status.
// The signature equals that of ForceRom, and the compiler cannot tell one used for the other.
int ForceRomReadStatus(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
int ResetCPU(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
// As with ForceRomReadStatus, the caller has only the return value and status to go by.
int ResetCPUReadStatus(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
// This table takes 1024 bytes, twice the usual fixed size; a 512-byte buffer passed here would be
// too short, and the untyped pointer hides that.
int WriteIDTableCmd(CmdStatus* status, DriveHandle handle, const void* buffer1024,
                    TransportMode transportMode);
int ReadSmartData(CmdStatus* status, DriveHandle handle, void* buffer512,
                  TransportMode transportMode);
int ReadIdentify(CmdStatus* status, DriveHandle handle, void* buffer512,
                 TransportMode transportMode);
int ActiveISPCode(CmdStatus* status, DriveHandle handle, uint32_t address,
                  TransportMode transportMode);
int RunPretestCmd(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
int DownloadSignatureKey(CmdStatus* status, DriveHandle handle, const void* buffer512,
                         TransportMode transportMode);
// first and second have the same type, so exchanging them compiles. After a 0 the caller decides
// whether to send the bytes again.
int WriteEfuse(CmdStatus* status, DriveHandle handle, uint8_t first, uint8_t second,
               TransportMode transportMode);
// The plain form of three: ActiveCodeWithKey adds a key record to the same parameter, and
// ActiveCodeWithOption adds two option bytes.
int ActiveCode(CmdStatus* status, DriveHandle handle, uint32_t parameter,
               TransportMode transportMode);
// keyRecord: the kCodeKeyRecordSize bytes of the pretest's key record.
int ActiveCodeWithKey(CmdStatus* status, DriveHandle handle, uint32_t parameter,
                      const uint8_t* keyRecord, TransportMode transportMode);
int ActiveCodeWithOption(CmdStatus* status, DriveHandle handle, uint32_t parameter, uint8_t option0,
                         uint8_t option1, TransportMode transportMode);
int WriteProductFlag(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
int FindInfoBlockCmd(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
int ReadRDTResult(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                  TransportMode transportMode);
int ReadRDTInfo(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                TransportMode transportMode);
int ReadMarkBadInfo(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                    TransportMode transportMode);
// The three argument bytes follow length here, whereas ReadFlashRaw and BackupCapTestCmd take
// theirs before the buffer.
int ReadRDTRetryInfo(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                     uint8_t argument4, uint8_t argument5, uint8_t argument6,
                     TransportMode transportMode);
int ReadISPStatus(CmdStatus* status, DriveHandle handle, void* buffer512,
                  TransportMode transportMode);
// A 1 says that the command succeeded, not which flash is present.
// Check_MicronIntel_WillnotChangeByRomCode therefore pauses after it and reads the flash ID again
// to compare.
int CheckFlashVendorC2(CmdStatus* status, DriveHandle handle, TransportMode transportMode);
// Differs from CheckFlashVendorC2 in its signature by the selector byte; it hands back no data
// either.
int CheckFlashVendorC3(CmdStatus* status, DriveHandle handle, uint8_t selector,
                       TransportMode transportMode);
int ReadInfoC4(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
               TransportMode transportMode);
int WritePSID(CmdStatus* status, DriveHandle handle, const void* buffer512,
              TransportMode transportMode);
int ReadPSID(CmdStatus* status, DriveHandle handle, void* buffer512, TransportMode transportMode);
int ReadDieInfoDE(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                  TransportMode transportMode);
// The parameters are those of ReadDieInfoDE, so only the name at the call tells which of the two
// operations is sent.
int ReadDieInfoDF(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                  TransportMode transportMode);
int ReadUnlockChallenge(CmdStatus* status, DriveHandle handle, void* buffer512,
                        TransportMode transportMode);
// The challenge is a fixed 512 bytes, but the answer carries its own length, which still has to be
// a multiple of 512: a shorter answer is padded by the caller.
int WriteUnlockAnswer(CmdStatus* status, DriveHandle handle, const void* buffer, uint32_t length,
                      TransportMode transportMode);
