/*
 * Turns typed text into numbers and numbers into command bytes, using plain functions that keep no
 * state and send nothing to a device. ParseHex and ParseDecimal both rest on ParseDigits, and
 * FillPattern builds on ParseHex. Address fields pass through PackFlashAddress and then
 * FlashBlock, which moves some of the bytes once more. The geometry functions index a flash-ID
 * reply up to byte 47, so their caller must supply at least 48 bytes.
 */
#include "tools/flash_access.h"

#include <algorithm>
#include <cctype>

namespace flashaccess {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Blanks at either end do not count towards maxDigits, but leading zeros do. A sign, a 0x prefix
// or an inner blank is refused as a non-digit.
std::optional<uint32_t> ParseDigits(std::string_view text, int base, int maxDigits,
                                    uint32_t maxValue) {
    text = Trimmed(text);
    if (text.empty() || static_cast<int>(text.size()) > maxDigits) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            // Decimal digits were taken above, so only letters get here: 'b' gives 98 - 97 + 10 =
            // 11.
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after each digit, so the 64-bit value cannot overflow however many digits are
        // allowed.
        if (value > maxValue) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<uint32_t> ParseHex(std::string_view text, int maxDigits, uint32_t maxValue) {
    return ParseDigits(text, 16, maxDigits, maxValue);
}

std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t maxValue) {
    return ParseDigits(text, 10, 10, maxValue);
}

FlashAddressBytes PackFlashAddress(const FlashFields& f) {
    FlashAddressBytes a{};
    a[0] = static_cast<uint8_t>(f.block >> 8);
    a[1] = static_cast<uint8_t>(f.block);
    a[2] = static_cast<uint8_t>(f.page);
    a[3] = f.chunk;
    a[4] = f.retry;
    // The high byte sits apart from the low one: page 0x0123 puts 0x23 in a[2] and 0x01 here.
    a[5] = static_cast<uint8_t>(f.page >> 8);
    a[6] = f.intlv;
    a[7] = static_cast<uint8_t>(f.gp >> 8);
    a[8] = static_cast<uint8_t>(f.gp);
    a[9] = f.option;
    a[10] = 0;
    a[11] = f.option;
    return a;
}

VendorCmdBlock FlashBlock(uint8_t direction, uint8_t opcode, const FlashAddressBytes& address,
                          uint8_t sectors) {
    VendorCmdBlock b{};
    b.bytes[0] = direction;
    b.bytes[1] = opcode;
    for (int i = 0; i <= 10; ++i) b.bytes[2 + i] = address[i];
    // Must follow the loop, which has just put address[9] here. The option still reaches the block
    // through its second copy, address[11].
    b.bytes[11] = sectors;
    b.bytes[13] = address[11];
    return b;
}

bool CarriesSoftMode(int chipCode) {
    return chipCode == 2423 || chipCode == 2424;
}

uint32_t SectorsPerPage(const uint8_t* flashId) {
    uint32_t sectors = 8;
    const uint8_t bits = flashId[43];
    if (bits & 0x01) sectors = 8;
    if (bits & 0x02) sectors = 16;
    if (bits & 0x04) sectors = 32;
    if (bits & 0x08) sectors = 64;
    // The top three bits hold the factor less one: 0x20 gives 2.
    return sectors * ((flashId[45] >> 5) + 1u);
}

uint32_t PagesPerBlock(const uint8_t* flashId) {
    const uint8_t bits = flashId[43];
    // Unlike in SectorsPerPage, the lowest set bit wins: 0x30 gives 128, not 256.
    if (bits & 0x10) return 128;
    if (bits & 0x20) return 256;
    if (bits & 0x40) return 192;
    if (bits & 0x80) return 258;
    return flashId[47] > 127 ? 512 : 64;
}

uint32_t GlobalPages(const uint8_t* flashId) {
    const uint8_t m = flashId[11];
    return PagesPerBlock(flashId) * ((m & 7u) + 1) * (((m >> 3) & 7u) + 1);
}

uint16_t StepBlock(uint16_t block, int direction) {
    const uint16_t next = static_cast<uint16_t>(block + direction);
    // Stepping down from 0 wraps to 65535, which this limit turns back into 0.
    return next > 16384 ? 0 : next;
}

uint16_t StepPage(uint16_t page, int direction) {
    return static_cast<uint16_t>(page + direction);
}

uint8_t StepChunk(uint8_t chunk, int direction) {
    // Down stops at 0, while up goes from 15 round to 0.
    if (direction < 0) return chunk == 0 ? 0 : static_cast<uint8_t>(chunk - 1);
    return chunk + 1 > 15 ? 0 : static_cast<uint8_t>(chunk + 1);
}

uint8_t StepRetry(uint8_t retry, int direction) {
    if (direction < 0) return retry == 0 ? 0 : static_cast<uint8_t>(retry - 1);
    return static_cast<uint8_t>(retry + 1);
}

uint16_t StepGlobalPage(uint16_t gp, int direction, uint32_t count) {
    if (count == 0) return gp;
    const int64_t next = (static_cast<int64_t>(gp) + direction) % static_cast<int64_t>(count);
    // A negative remainder stays negative in C++: gp 0 stepped down with count 256 gives -1, which
    // becomes 255.
    return static_cast<uint16_t>(next < 0 ? next + count : next);
}

std::optional<std::vector<uint8_t>> FillPattern(std::string_view text, size_t length) {
    auto value = ParseHex(text, 4, 0xFFFF);
    if (!value) return std::nullopt;
    std::vector<uint8_t> out(length);
    // The digits typed decide the width, not the value: 5A repeats 5A, but 005A gives 00 5A 00 5A.
    if (Trimmed(text).size() <= 2) {
        std::fill(out.begin(), out.end(), static_cast<uint8_t>(*value));
    } else {
        for (size_t i = 0; i < length; ++i) {
            out[i] = static_cast<uint8_t>(i % 2 == 0 ? *value >> 8 : *value);
        }
    }
    return out;
}

uint32_t CommandWriteLength(const uint8_t* block, uint32_t viewLength) {
    if (block[0] == 0x2A || block[0] == 0xD4) {
        return (block[7] << 8 | block[8]) == 0 ? 0 : viewLength;
    }
    return block[11] == 0 ? 0 : viewLength;
}

std::vector<WritePiece> SplitCommandWrite(uint32_t length) {
    std::vector<WritePiece> pieces;
    // The index must fit one byte, so length may be at most kMaxWritePieces * kWritePieceBytes. A
    // length of 65537 gives a full piece and a second one of 1 byte in one sector.
    for (uint32_t offset = 0, index = 0; offset < length; offset += kWritePieceBytes, ++index) {
        const uint32_t bytes = std::min(length - offset, kWritePieceBytes);
        pieces.push_back({static_cast<uint8_t>(index),
                          static_cast<uint8_t>((bytes + kVendorSectorSize - 1) / kVendorSectorSize),
                          offset, bytes});
    }
    return pieces;
}

uint32_t ByteSum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += data[i];
    return sum;
}

}  // namespace flashaccess
