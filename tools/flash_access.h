// The arithmetic of the debug dialog's flash, memory and command-block
// tools, apart from any widget: parsing the typed fields, packing the flash
// address into command blocks, the page geometry the flash-ID reply gives,
// the field steps, the fill patterns and the pieces of a command-block
// write. The dialog reads its edits, calls these and sends what they build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/vendor.h"

namespace flashaccess {

// A hex field: up to maxDigits hex digits (blanks around are allowed), at
// most maxValue. nullopt for an empty field, a non-hex character, too many
// digits or a value out of range.
std::optional<uint32_t> ParseHex(std::string_view text, int maxDigits, uint32_t maxValue);
// A decimal field up to maxValue; nullopt as above.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t maxValue);

// The flash address fields as typed.
struct FlashFields {
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t chunk = 0;
    uint8_t retry = 0;
    uint8_t intlv = 0;
    uint16_t gp = 0;
    uint8_t option = 0;
};

// The 12 address bytes the flash tools put into their blocks.
using FlashAddressBytes = std::array<uint8_t, 12>;
FlashAddressBytes PackFlashAddress(const FlashFields& f);

// A flash block: direction, opcode, address bytes 0..10 at block bytes
// 2..12, then byte 11 = the transfer's sector count and byte 13 = address
// byte 11.
VendorCmdBlock FlashBlock(uint8_t direction, uint8_t opcode, const FlashAddressBytes& address,
                          uint8_t sectors);

// Chip codes whose page reads carry the SoftMode and StepSZ choices in
// block bytes 14 and 15.
bool CarriesSoftMode(int chipCode);

// Sectors of one page from the flash-ID reply: 8, 16, 32 or 64 by the
// highest of bits 0..3 of byte 43, times the planes of byte 45.
uint32_t SectorsPerPage(const uint8_t* flashId);
// Pages per block from the flash-ID reply (bits 4..7 of byte 43, else byte
// 47), without the multipliers of byte 11.
uint32_t PagesPerBlock(const uint8_t* flashId);
// The global page count a "G.P" step wraps at: pages per block times the
// two multipliers of byte 11.
uint32_t GlobalPages(const uint8_t* flashId);

// The field steps (down = -1, up = +1).
uint16_t StepBlock(uint16_t block, int direction);
uint16_t StepPage(uint16_t page, int direction);
uint8_t StepChunk(uint8_t chunk, int direction);
uint8_t StepRetry(uint8_t retry, int direction);
uint16_t StepGlobalPage(uint16_t gp, int direction, uint32_t count);

// "Fill Data": the pattern of the fill edit over length bytes: one or two
// hex digits repeat a byte, three or four a 16-bit value, high byte first.
// nullopt for a non-hex edit; an empty edit is the caller's (random bytes).
std::optional<std::vector<uint8_t>> FillPattern(std::string_view text, size_t length);

// The data length a typed block sends with "SCSI Write": the hex view's
// length, or 0 when the block itself asks for no data (a WRITE(10) or 0xD4
// block whose transfer length, bytes 7..8, is 0; any other block whose
// byte 11 is 0).
uint32_t CommandWriteLength(const uint8_t* block, uint32_t viewLength);

// One piece of a command-block write: bytes 10 and 11 of its block and
// where its data lie in the view; the last piece is padded with zeros to
// whole sectors.
struct WritePiece {
    uint8_t index;
    uint8_t sectors;
    uint32_t offset;
    uint32_t length;  // bytes of the view it carries (the rest of its sectors are zeros)
};
inline constexpr uint32_t kWritePieceBytes = 65536;
inline constexpr uint32_t kMaxWritePieces = 256;  // byte 10 numbers them
std::vector<WritePiece> SplitCommandWrite(uint32_t length);

// The 32-bit sum of the bytes.
uint32_t ByteSum(const uint8_t* data, size_t length);

}  // namespace flashaccess
