/*
 * Screens an image in stages, returning the first reason against it: size, uniform content, then,
 * if a reply is given, each byte against the drive's geometry. The size test comes first because
 * the later scans read size bytes.
 */
#include "devio/bad_table_image.h"

#include "devio/byte_helpers.h"
#include "devio/flash_id_dies.h"

const char* BadTableImageProblem(const uint8_t* image, size_t size, const uint8_t* flashIdReply) {
    constexpr size_t kRowBytes = 32;
    if (size != kBadTableImageBytes) return "not 262144 bytes";
    if (AllBytesAre(image, size, 0xFF)) return "erased";
    if (AllBytesAre(image, size, 0x00)) return "marking no bad block";
    if (flashIdReply == nullptr) return nullptr;
    // The top three bits hold the plane count less one: 0x20 gives 1 + 1 = 2 planes and the mask
    // 0x03.
    const uint32_t planes = (flashIdReply[45] >> 5) + 1u;
    uint8_t lowMask = 0;
    switch (planes) {
        case 1:
            lowMask = 0x01;
            break;
        case 2:
            lowMask = 0x03;
            break;
        case 4:
            lowMask = 0x0F;
            break;
        default:
            return "of a drive without a plane count the table has";
    }
    const FlashIdDies dies = FlashIdDiesOf(flashIdReply);
    // A block count of 0 lifts the row limit; the CE and channel limits still hold.
    const uint32_t blocks = GetBigEndian16(flashIdReply + 16);
    for (size_t at = 0; at < size; ++at) {
        const size_t row = at / kRowBytes;
        // Byte 37 is row 1, CE 1 (5 / 4) and channels 2 and 3.
        const uint32_t ce = static_cast<uint32_t>(at % kRowBytes / 4);
        const uint32_t channel = static_cast<uint32_t>(at % 4) * 2;
        uint8_t allowed = 0;
        if (ce < dies.ces && (blocks == 0 || row < blocks)) {
            if (channel < dies.channels) allowed |= lowMask;
            if (channel + 1 < dies.channels) allowed = static_cast<uint8_t>(allowed | lowMask << 4);
        }
        if ((image[at] & ~allowed) != 0) return "marking blocks the drive does not have";
    }
    return nullptr;
}
