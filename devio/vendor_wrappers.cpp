#include "devio/vendor_wrappers.h"

#include <cstring>

#include "platform/error.h"

namespace {

constexpr uint32_t kSector = 512;

// Timeouts of the operations, in seconds.
constexpr uint32_t kShort = 30;
constexpr uint32_t kFormat = 60;
constexpr uint32_t kIdTable = 300;
constexpr uint32_t kLong = 3000;
constexpr uint32_t kPretest = 30000;

// A zeroed block of one opcode. Bytes 16-511 only matter to the wrappers
// that send the 512-byte form.
struct Block {
    uint8_t bytes[kVendorSectorSize] = {};

    Block(uint8_t direction, uint8_t opcode) {
        bytes[0] = direction;
        bytes[1] = opcode;
    }
    void Le32(int at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    void Be32(int at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    void Be16(int at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
    }
    // Byte 11: the data length in sectors (a longer phase is refused by the sender).
    void Sectors(uint32_t length) { bytes[11] = static_cast<uint8_t>(length / kSector); }
};

int Send(CmdStatus* status, DriveHandle handle, const Block& block, uint32_t blockLength,
         const void* data, uint32_t length, uint32_t timeout, int direction, TransportMode mode) {
    return VRX_VDR_CMD(status, handle, block.bytes, blockLength, const_cast<void*>(data), length,
                       timeout, direction, mode);
}

int In(CmdStatus* status, DriveHandle handle, const Block& block, void* data, uint32_t length,
       uint32_t timeout, TransportMode mode) {
    return Send(status, handle, block, sizeof(VendorCmdBlock), data, length, timeout,
                kVendorReadData, mode);
}

int Out(CmdStatus* status, DriveHandle handle, const Block& block, const void* data,
        uint32_t length, uint32_t timeout, TransportMode mode) {
    return Send(status, handle, block, sizeof(VendorCmdBlock), data, length, timeout,
                kVendorWriteData, mode);
}

// Direction "in" with no data.
int NoData(CmdStatus* status, DriveHandle handle, const Block& block, uint32_t blockLength,
           uint32_t timeout, TransportMode mode) {
    return Send(status, handle, block, blockLength, nullptr, 0, timeout, kVendorReadData, mode);
}

// One status sector of the wrapper's own; the caller gets only the result.
int ScratchIn(CmdStatus* status, DriveHandle handle, const Block& block, uint32_t timeout,
              TransportMode mode) {
    uint8_t scratch[kSector] = {};
    return In(status, handle, block, scratch, kSector, timeout, mode);
}

// Opcodes that read the caller's buffer with byte 11 = its sector count.
int ReadN(CmdStatus* status, DriveHandle handle, uint8_t opcode, void* buffer, uint32_t length,
          TransportMode mode) {
    Block block(kVendorDataIn, opcode);
    block.Sectors(length);
    return In(status, handle, block, buffer, length, kShort, mode);
}

// Opcodes that read one sector into the caller's buffer with byte 11 = 1.
int ReadOne(CmdStatus* status, DriveHandle handle, uint8_t opcode, void* buffer512,
            TransportMode mode) {
    Block block(kVendorDataIn, opcode);
    block.bytes[11] = 1;
    return In(status, handle, block, buffer512, kSector, kShort, mode);
}

int Status(CmdStatus* status, DriveHandle handle, uint8_t opcode, uint32_t timeout,
           TransportMode mode) {
    return ScratchIn(status, handle, Block(kVendorDataIn, opcode), timeout, mode);
}

Block Reset(bool toRom) {
    Block block(kVendorDataIn, 0x2C);
    if (toRom) block.bytes[2] = 1;
    return block;
}

}  // namespace

int ReadFlashID(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                TransportMode transportMode) {
    return ReadN(status, handle, 0x20, buffer, length, transportMode);
}

int ReadParameter(CmdStatus* status, DriveHandle handle, void* buffer512,
                  TransportMode transportMode) {
    return ReadOne(status, handle, 0x04, buffer512, transportMode);
}

int ReadEraseCount(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                   TransportMode transportMode) {
    return ReadN(status, handle, 0x06, buffer, length, transportMode);
}

int ReadFlashRaw(CmdStatus* status, DriveHandle handle, uint16_t block, uint16_t page,
                 uint8_t byte5, uint8_t byte6, uint8_t type, uint8_t firstPosition,
                 uint8_t secondPosition, uint8_t byte13, uint8_t byte14, uint8_t byte15,
                 void* buffer, uint32_t length, TransportMode transportMode) {
    Block b(kVendorDataIn, 0x0A);
    b.Be16(2, block);
    b.bytes[4] = static_cast<uint8_t>(page);
    b.bytes[5] = byte5;
    b.bytes[6] = byte6;
    b.bytes[7] = static_cast<uint8_t>(page >> 8);
    b.bytes[8] = type;
    b.bytes[10] = static_cast<uint8_t>((secondPosition & 7) * 8 + (firstPosition & 7));
    b.Sectors(length);
    b.bytes[13] = byte13;
    b.bytes[14] = byte14;
    b.bytes[15] = byte15;
    return In(status, handle, b, buffer, length, kShort, transportMode);
}

int EraseBlockCmd(CmdStatus* status, DriveHandle handle, uint16_t block,
                  TransportMode transportMode, uint8_t flag) {
    Block b(kVendorDataIn, 0x0C);
    b.Be16(2, block);
    b.bytes[11] = 1;
    b.bytes[13] = flag;
    return ScratchIn(status, handle, b, kShort, transportMode);
}

int FormatCmd(CmdStatus* status, DriveHandle handle, TransportMode transportMode,
              uint8_t argument) {
    Block b(kVendorDataIn, 0x0D);
    b.bytes[2] = argument;
    b.bytes[11] = 1;
    return ScratchIn(status, handle, b, kFormat, transportMode);
}

namespace {

Block SystemDataBlock(uint16_t block, uint16_t page, uint8_t index, uint8_t type, uint32_t length) {
    Block b(kVendorDataIn, 0x12);
    b.Be16(2, block);
    b.bytes[5] = index;
    b.bytes[8] = type;
    b.Be16(9, page);
    b.Sectors(length);
    return b;
}

}  // namespace

int ReadSystemData(CmdStatus* status, DriveHandle handle, uint16_t block, uint16_t page,
                   uint8_t index, uint8_t type, void* buffer, uint32_t length,
                   TransportMode transportMode) {
    return In(status, handle, SystemDataBlock(block, page, index, type, length), buffer, length,
              kShort, transportMode);
}

int ReadSystemDataAs(ReplyKind kind, CmdStatus* status, DriveHandle handle, uint16_t block,
                     uint16_t page, uint8_t index, uint8_t type, void* buffer, uint32_t length,
                     TransportMode transportMode) {
    const Block b = SystemDataBlock(block, page, index, type, length);
    return VendorReadAs(kind, status, handle, b.bytes, sizeof(VendorCmdBlock), buffer, length,
                        kShort, transportMode);
}

int ReadPPID(CmdStatus* status, DriveHandle handle, void* buffer512, TransportMode transportMode) {
    return ReadOne(status, handle, 0x19, buffer512, transportMode);
}

int WritePPID(CmdStatus* status, DriveHandle handle, const void* buffer512,
              TransportMode transportMode) {
    return Out(status, handle, Block(kVendorDataOut, 0x19), buffer512, kSector, kShort,
               transportMode);
}

int BackupCapTestCmd(CmdStatus* status, DriveHandle handle, uint8_t argument, void* buffer,
                     uint32_t length, TransportMode transportMode) {
    Block b(kVendorDataIn, 0x1E);
    b.bytes[2] = argument;
    b.Sectors(length);
    return In(status, handle, b, buffer, length, kShort, transportMode);
}

int DownloadCode(CmdStatus* status, DriveHandle handle, uint32_t offset, const void* buffer,
                 uint32_t length, TransportMode transportMode) {
    Block b(kVendorDataOut, 0x27);
    b.Le32(6, offset);
    return Out(status, handle, b, buffer, length, kLong, transportMode);
}

int DownloadCodeWithOption(CmdStatus* status, DriveHandle handle, uint32_t offset,
                           const void* buffer, uint32_t length, uint8_t option0, uint8_t option1,
                           TransportMode transportMode) {
    Block b(kVendorDataOut, 0x27);
    b.Le32(6, offset);
    b.bytes[16] = option0;
    b.bytes[17] = option1;
    return Send(status, handle, b, sizeof b.bytes, buffer, length, kLong, kVendorWriteData,
                transportMode);
}

int ActiveShimCode(CmdStatus* status, DriveHandle handle, uint32_t parameter,
                   TransportMode transportMode) {
    Block b(kVendorDataOut, 0x28);
    b.Le32(6, parameter);
    const uint8_t zeros[kSector] = {};
    return Out(status, handle, b, zeros, kSector, kLong, transportMode);
}

int ReadDRAM(CmdStatus* status, DriveHandle handle, uint32_t address, void* buffer, uint32_t length,
             TransportMode transportMode) {
    Block b(kVendorDataIn, 0x2A);
    b.Be32(2, address);
    b.Sectors(length);
    return In(status, handle, b, buffer, length, kShort, transportMode);
}

int WriteDRAM(CmdStatus* status, DriveHandle handle, uint32_t address, uint16_t value,
              const void* buffer, uint32_t length, TransportMode transportMode) {
    // The write address goes little-endian, unlike the read's: the controller
    // firmware reads them so.
    Block b(kVendorDataOut, 0x2B);
    b.Le32(2, address);
    b.Be16(6, value);
    b.Sectors(length);
    return Out(status, handle, b, buffer, length, kLong, transportMode);
}

int ForceRom(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    return NoData(status, handle, Reset(true), sizeof(VendorCmdBlock), kShort, transportMode);
}

int ForceRomReadStatus(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    return ScratchIn(status, handle, Reset(true), kShort, transportMode);
}

int ResetCPU(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    return NoData(status, handle, Reset(false), sizeof(VendorCmdBlock), kShort, transportMode);
}

int ResetCPUReadStatus(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    return ScratchIn(status, handle, Reset(false), kLong, transportMode);
}

int WriteIDTableCmd(CmdStatus* status, DriveHandle handle, const void* buffer1024,
                    TransportMode transportMode) {
    return Out(status, handle, Block(kVendorDataOut, 0x37), buffer1024, 2 * kSector, kIdTable,
               transportMode);
}

int ReadSmartData(CmdStatus* status, DriveHandle handle, void* buffer512,
                  TransportMode transportMode) {
    Block b(kVendorDataIn, 0x3E);
    b.bytes[3] = 0xD0;
    b.bytes[11] = 1;
    return In(status, handle, b, buffer512, kSector, kShort, transportMode);
}

int ReadIdentify(CmdStatus* status, DriveHandle handle, void* buffer512,
                 TransportMode transportMode) {
    return ReadOne(status, handle, 0x3F, buffer512, transportMode);
}

int ActiveISPCode(CmdStatus* status, DriveHandle handle, uint32_t address,
                  TransportMode transportMode) {
    Block b(kVendorDataIn, 0x60);
    b.Le32(6, address);
    return ScratchIn(status, handle, b, kLong, transportMode);
}

int RunPretestCmd(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    return Status(status, handle, 0x61, kPretest, transportMode);
}

int DownloadSignatureKey(CmdStatus* status, DriveHandle handle, const void* buffer512,
                         TransportMode transportMode) {
    return Out(status, handle, Block(kVendorDataOut, 0x63), buffer512, kSector, kShort,
               transportMode);
}

int WriteEfuse(CmdStatus* status, DriveHandle handle, uint8_t first, uint8_t second,
               TransportMode transportMode) {
    Block b(kVendorDataIn, 0x64);
    b.bytes[2] = first;
    b.bytes[4] = second;
    return ScratchIn(status, handle, b, kShort, transportMode);
}

int ActiveCode(CmdStatus* status, DriveHandle handle, uint32_t parameter,
               TransportMode transportMode) {
    Block b(kVendorDataIn, 0x66);
    b.Le32(6, parameter);
    return NoData(status, handle, b, sizeof(VendorCmdBlock), kLong, transportMode);
}

int ActiveCodeWithKey(CmdStatus* status, DriveHandle handle, uint32_t parameter,
                      const uint8_t* keyRecord, TransportMode transportMode) {
    if (keyRecord == nullptr) return RefuseCommand(status, platform::kErrorInvalidParameter);
    Block b(kVendorDataIn, 0x66);
    b.Le32(6, parameter);
    // Record bytes 0-239 at 16, 512-648 at 256, 240-303 at 448; 304-511 unused.
    std::memcpy(b.bytes + 16, keyRecord, 240);
    std::memcpy(b.bytes + 256, keyRecord + 512, kCodeKeyRecordSize - 512);
    std::memcpy(b.bytes + 448, keyRecord + 240, 64);
    return NoData(status, handle, b, sizeof b.bytes, kLong, transportMode);
}

int ActiveCodeWithOption(CmdStatus* status, DriveHandle handle, uint32_t parameter, uint8_t option0,
                         uint8_t option1, TransportMode transportMode) {
    Block b(kVendorDataIn, 0x66);
    b.Le32(6, parameter);
    b.bytes[16] = option0;
    b.bytes[17] = option1;
    return NoData(status, handle, b, sizeof b.bytes, kLong, transportMode);
}

int WriteProductFlag(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    return Status(status, handle, 0x6F, kShort, transportMode);
}

int FindInfoBlockCmd(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    return Status(status, handle, 0x70, kLong, transportMode);
}

int ReadRDTResult(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                  TransportMode transportMode) {
    return ReadN(status, handle, 0xBC, buffer, length, transportMode);
}

int ReadRDTInfo(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                TransportMode transportMode) {
    return ReadN(status, handle, 0xBD, buffer, length, transportMode);
}

int ReadMarkBadInfo(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                    TransportMode transportMode) {
    return ReadN(status, handle, 0xBE, buffer, length, transportMode);
}

int ReadRDTRetryInfo(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                     uint8_t argument4, uint8_t argument5, uint8_t argument6,
                     TransportMode transportMode) {
    Block b(kVendorDataIn, 0xBF);
    b.bytes[4] = argument4;
    b.bytes[5] = argument5;
    b.bytes[6] = argument6;
    b.Sectors(length);
    return In(status, handle, b, buffer, length, kShort, transportMode);
}

int ReadISPStatus(CmdStatus* status, DriveHandle handle, void* buffer512,
                  TransportMode transportMode) {
    return ReadOne(status, handle, 0xC1, buffer512, transportMode);
}

int CheckFlashVendorC2(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    Block b(kVendorDataIn, 0xC2);
    b.bytes[11] = 1;
    return ScratchIn(status, handle, b, kShort, transportMode);
}

int CheckFlashVendorC3(CmdStatus* status, DriveHandle handle, uint8_t selector,
                       TransportMode transportMode) {
    Block b(kVendorDataIn, 0xC3);
    b.bytes[2] = selector == 0 ? 1 : 0;
    b.bytes[11] = 1;
    return ScratchIn(status, handle, b, kShort, transportMode);
}

int ReadInfoC4(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
               TransportMode transportMode) {
    return ReadN(status, handle, 0xC4, buffer, length, transportMode);
}

int WritePSID(CmdStatus* status, DriveHandle handle, const void* buffer512,
              TransportMode transportMode) {
    return Out(status, handle, Block(kVendorDataOut, 0xCC), buffer512, kSector, kShort,
               transportMode);
}

int ReadPSID(CmdStatus* status, DriveHandle handle, void* buffer512, TransportMode transportMode) {
    return In(status, handle, Block(kVendorDataIn, 0xCD), buffer512, kSector, kShort,
              transportMode);
}

int ReadDieInfoDE(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                  TransportMode transportMode) {
    return ReadN(status, handle, 0xDE, buffer, length, transportMode);
}

int ReadDieInfoDF(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                  TransportMode transportMode) {
    return ReadN(status, handle, 0xDF, buffer, length, transportMode);
}

int ReadUnlockChallenge(CmdStatus* status, DriveHandle handle, void* buffer512,
                        TransportMode transportMode) {
    return ReadOne(status, handle, 0xF0, buffer512, transportMode);
}

int WriteUnlockAnswer(CmdStatus* status, DriveHandle handle, const void* buffer, uint32_t length,
                      TransportMode transportMode) {
    Block b(kVendorDataOut, 0xF1);
    b.Sectors(length);
    return Out(status, handle, b, buffer, length, kShort, transportMode);
}
