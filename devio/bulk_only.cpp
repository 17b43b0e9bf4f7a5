/*
 * Carries one command over a bridge's two bulk pipes as up to three transfers in a fixed order:
 * command block, data, status block. Building and parsing the blocks touch no pipe, and
 * SendBulkCommand joins them. It uses the same tag and data length for the outgoing block and for
 * checking the answer, which ties the two together. No state is kept between calls, so the caller
 * supplies the tag.
 */
#include "devio/bulk_only.h"

#include <cstring>

#include "platform/error.h"

namespace {

constexpr uint8_t kCommandSignature[4] = {'U', 'S', 'B', 'C'};
constexpr uint8_t kStatusSignature[4] = {'U', 'S', 'B', 'S'};

// Writes byte by byte, so neither host byte order nor alignment matters: 0x12345678 is stored as
// 78 56 34 12.
void PutLittle32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int BuildBulkCommandBlock(uint32_t tag, uint32_t dataLength, bool dataIn, uint8_t lun,
                          const uint8_t* cdb, uint8_t cdbLength,
                          uint8_t out[kBulkCommandBlockSize]) {
    if (cdb == nullptr || cdbLength == 0 || cdbLength > kBulkMaxCdbLength || lun > 15) return 0;
    // The zeros must come before the fields: with a 6-byte command, bytes 21 to 30 keep them as
    // padding.
    std::memset(out, 0, kBulkCommandBlockSize);
    std::memcpy(out, kCommandSignature, 4);
    PutLittle32(out + 4, tag);
    PutLittle32(out + 8, dataLength);
    out[12] = dataIn ? kBulkFlagDataIn : 0;
    out[13] = lun;
    out[14] = cdbLength;
    // The longest command, 16 bytes, ends exactly at the block's end: 15 + 16 = 31.
    std::memcpy(out + 15, cdb, cdbLength);
    return 1;
}

int ParseBulkStatusBlock(const uint8_t* block, uint32_t length, uint32_t tag, uint32_t dataLength,
                         uint8_t* status, uint32_t* residue) {
    if (block == nullptr || length != kBulkStatusBlockSize) return 0;
    if (std::memcmp(block, kStatusSignature, 4) != 0 || Little32(block + 4) != tag) return 0;
    uint32_t left = Little32(block + 8);
    // A residue is the part of the data not handled, so it cannot exceed the length asked for.
    // Both outputs stay untouched on every refusal.
    if (left > dataLength || block[12] > kBulkStatusPhaseError) return 0;
    *status = block[12];
    *residue = left;
    return 1;
}

int SendBulkCommand(BulkPipes& pipes, const BulkCommand& command, uint32_t* systemError) {
    *systemError = platform::kErrorSuccess;
    uint8_t block[kBulkCommandBlockSize];
    if ((command.dataLength != 0 && command.data == nullptr) ||
        !BuildBulkCommandBlock(command.tag, command.dataLength, command.dataIn, command.lun,
                               command.cdb, command.cdbLength, block)) {
        *systemError = platform::kErrorInvalidParameter;
        return 0;
    }
    uint32_t moved = 0;
    if (!pipes.Write(block, sizeof block, &moved, systemError)) return 0;
    if (moved != sizeof block) {
        // The bridge took part of the block: it waits for the rest, not for data.
        *systemError = platform::kErrorIoDevice;
        return 0;
    }
    uint32_t dataMoved = 0;
    if (command.dataLength != 0) {
        int ok = command.dataIn
                     ? pipes.Read(command.data, command.dataLength, &dataMoved, systemError)
                     : pipes.Write(command.data, command.dataLength, &dataMoved, systemError);
        if (!ok) return 0;
    }
    // The status block follows even a short data phase; it says why.
    uint8_t answer[kBulkStatusBlockSize];
    uint32_t answered = 0;
    if (!pipes.Read(answer, sizeof answer, &answered, systemError)) return 0;
    uint8_t status = 0;
    uint32_t residue = 0;
    // Passing the count received makes a short answer fail the length check before its unfilled
    // bytes are looked at.
    if (!ParseBulkStatusBlock(answer, answered, command.tag, command.dataLength, &status,
                              &residue)) {
        *systemError = platform::kErrorIoDevice;
        return 0;
    }
    if (status == kBulkStatusFailed) return 0;  // the device refused it; its sense says why
    // A phase error parses as a valid answer and is turned down here. The residue is checked
    // besides the pipe's own count because a full 512 bytes may move while the bridge reports that
    // some of them do not count.
    if (status != kBulkStatusGood || residue != 0 || dataMoved != command.dataLength) {
        *systemError = platform::kErrorIoDevice;
        return 0;
    }
    return 1;
}
