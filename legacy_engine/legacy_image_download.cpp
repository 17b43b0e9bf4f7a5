/*
 * Checks a loader image and sends it to the controller through SCSICommandWrite. The piece loop
 * and the start command each patch their own copy of the shared command sector, so the caller's
 * sector keeps the header's load address. No state is held between calls: the caller checks the
 * image, builds the sector, sends the pieces, and starts only after kNone.
 */
#include "legacy_engine/legacy_image_download.h"

#include <algorithm>
#include <cstring>

#include "legacy_engine/legacy_commands.h"

namespace {

uint32_t LoadAddress(const uint8_t* sector) {
    const uint8_t* at = sector + kLegacyLoadAddressAt;
    // The top byte is widened first because shifting it by 24 as an int could reach the sign bit.
    return static_cast<uint32_t>(at[0]) | at[1] << 8 | at[2] << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void PutLoadAddress(uint8_t* sector, uint32_t address) {
    for (int i = 0; i < 4; ++i) {
        sector[kLegacyLoadAddressAt + i] = static_cast<uint8_t>(address >> (8 * i));
    }
}

}  // namespace

const char* LegacyImageProblem(const uint8_t* image, uint32_t imageBytes) {
    if (image == nullptr || imageBytes == 0) return "missing";
    if (imageBytes <= kLegacyImageHeaderBytes) return "too short";
    const uint64_t payload = imageBytes - kLegacyImageHeaderBytes;
    // The sum is 64-bit because payload is: address 0xFFFFFFF0 with 32 payload bytes gives
    // 0x100000010 and is refused instead of wrapping.
    if (imageBytes > kLegacyImageMaxBytes || LoadAddress(image) + payload > 0x100000000ull) {
        return "too large";
    }
    return nullptr;
}

void LegacyImageCommandSector(const uint8_t* image, uint8_t sector[512]) {
    std::memset(sector, 0, kLegacySectorSize);
    std::memcpy(sector, image, kLegacyImageHeaderBytes);
}

LegacyPieceFailure DownloadImagePieces7081(VRXTest7081* job, const uint8_t sector[512],
                                           const uint8_t* payload, uint32_t payloadBytes) {
    // Rounds up, so 65537 bytes make two pieces, the second of 1 byte; an empty payload sends
    // nothing and returns kNone.
    const uint32_t pieces = (payloadBytes + kLegacyImagePieceBytes - 1) / kLegacyImagePieceBytes;
    const uint32_t base = LoadAddress(sector);
    uint8_t command[kLegacySectorSize];
    for (uint32_t i = 0; i < pieces; ++i) {
        const uint32_t offset = i * kLegacyImagePieceBytes;
        const uint32_t size = std::min(kLegacyImagePieceBytes, payloadBytes - offset);
        std::memcpy(command, sector, sizeof command);
        PutLoadAddress(command, base + offset);
        // The transport sends whole sectors: a short tail goes out padded
        // with zeros, read no further than the payload.
        if (!SCSICommandWrite(job, command, payload + offset, size)) {
            // A lone piece is also the last, so this test must come first.
            if (pieces == 1) return LegacyPieceFailure::kSingle;
            return i + 1 == pieces ? LegacyPieceFailure::kLast : LegacyPieceFailure::kBeforeLast;
        }
    }
    return LegacyPieceFailure::kNone;
}

int StartDownloadedImage7081(VRXTest7081* job, const uint8_t sector[512]) {
    uint8_t command[kLegacySectorSize];
    std::memcpy(command, sector, sizeof command);
    command[1] = kLegacyStartOpcode;
    const uint8_t data[kLegacySectorSize] = {};
    return SCSICommandWrite(job, command, data, sizeof data);
}
