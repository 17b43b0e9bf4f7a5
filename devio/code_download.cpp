/*
 * Prepares controller code for download: one function finds the code inside a file, the other
 * sends a buffer in zero-padded pieces. The start, length and address found by the first can serve
 * as source, size and target of the second.
 */
#include "devio/code_download.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devio/byte_helpers.h"
#include "devio/vendor_wrappers.h"

namespace {

constexpr uint32_t kImageHeaderSize = 1024;
constexpr uint32_t kShimDescriptorAt = 660;

}  // namespace

int DownloadCodeInPieces(CmdStatus* status, DriveHandle handle, uint32_t address,
                         const uint8_t* data, uint32_t size, TransportMode transportMode,
                         const uint8_t* options) {
    std::vector<uint8_t> piece(kDownloadPieceBytes);
    // The 64-bit sum keeps a size near 4 GiB from wrapping.
    uint32_t sectors = static_cast<uint32_t>((uint64_t{size} + 511) / 512);
    uint32_t position = 0;
    while (sectors > 0) {
        const uint32_t count = std::min(sectors, kDownloadPieceSectors);
        const uint32_t bytes = count * 512;
        // For 66000 bytes (129 sectors), the second piece holds 464 bytes of data and 48 zeros.
        const uint32_t copy = position < size ? std::min(size - position, bytes) : 0;
        if (copy != 0) std::memcpy(piece.data(), data + position, copy);
        // Clears what the previous piece left in the shared buffer.
        std::memset(piece.data() + copy, 0, kDownloadPieceBytes - copy);
        const int sent =
            options != nullptr
                ? DownloadCodeWithOption(status, handle, address, piece.data(), bytes, options[0],
                                         options[1], transportMode)
                : DownloadCode(status, handle, address, piece.data(), bytes, transportMode);
        if (!sent) return 0;
        address += bytes;
        position += bytes;
        sectors -= count;
    }
    return 1;
}

bool LocateShimCode(const uint8_t* file, size_t size, ShimCode* code) {
    if (file == nullptr || size < kImageHeaderSize || size > UINT32_MAX) return false;
    const uint32_t descriptor = Le32(file + kShimDescriptorAt);
    // Twelve bytes cover the three dwords of the descriptor.
    if (uint64_t{descriptor} + 12 > size) return false;
    // Counted from the start of the file, not from the descriptor: a header length of 512 gives
    // 1536.
    const uint64_t start = uint64_t{Le32(file + descriptor)} + kImageHeaderSize;
    if (start >= size) return false;
    code->start = static_cast<uint32_t>(start);
    code->length = static_cast<uint32_t>(size - start);
    code->address = Le32(file + descriptor + 8);
    return true;
}
