/*
 * Judges raw reply buffers by their bytes alone and answers with a short reason or nullptr. Checks
 * run from general to specific: length where it is passed, then the unfilled patterns, then what
 * the kind itself must hold, so the first failure names the reason and later reads stay in bounds.
 * Checks for narrower kinds call the wider one first. Where a flash-ID reply is given too, its
 * counts set the limits for block numbers and bad-block marks.
 */
#include "devio/reply_checks.h"

#include <algorithm>
#include <cstring>

#include "devio/byte_helpers.h"
#include "devio/device_info.h"
#include "devio/flash_id_dies.h"

namespace reply {
namespace {

// The mailbox sector's command block: what an unfilled answer still holds.
constexpr size_t kCommandBlockBytes = 16;

// True for a length of 0, so callers rule out empty ranges before asking.
bool Every(const uint8_t* bytes, size_t length, uint8_t value) {
    return std::all_of(bytes, bytes + length, [value](uint8_t b) { return b == value; });
}

// IDENTIFY text fields: printable characters, blank-padded.
bool IsText(const uint8_t* bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b >= 0x20 && b <= 0x7E; });
}

// High byte first, the opposite order to Le16, which the parameter page's second copy uses.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// A reply whose transfer stopped in its middle: the rest reads erased.
bool CutOff(const uint8_t* bytes, size_t length) {
    // An odd length puts the middle byte in the tested half: of 3 bytes, the last 2 must be 0xFF.
    return length >= 2 && Every(bytes + length / 2, length - length / 2, 0xFF);
}

}  // namespace

const char* UnfilledReplyProblem(const uint8_t* bytes, size_t length) {
    if (length == 0) return "empty";
    if (IsBlankReply(bytes, length)) return bytes[0] == 0x00 ? "blank" : "erased";
    // Without the length test a 16-byte reply would leave an empty rest, which Every accepts, and
    // would count as echoed.
    if (length > kCommandBlockBytes &&
        Every(bytes + kCommandBlockBytes, length - kCommandBlockBytes, 0x00)) {
        return "echoed";
    }
    return nullptr;
}

const char* ParameterPageProblem(const uint8_t* page, size_t length, const uint8_t* flashIdReply) {
    if (length < kParameterPageBytes) return "cut short";
    if (const char* why = UnfilledReplyProblem(page, length)) return why;
    if (CutOff(page, length)) return "cut off";
    if (DecodePageSizeKB(page[27]) == 0) return "without a page size";
    const uint16_t first = page[36];
    const uint16_t second = Le16(page + 38);
    // Two copies in one block would be one copy.
    if (first == second) return "naming one block for both ISP copies";
    // Byte 571 is the last block's number: 7 gives 8 blocks, so copies may lie in 0 to 7. 0xFF
    // wraps to 0 and refuses every copy.
    if (flashIdReply != nullptr) {
        const auto systemBlocks = static_cast<uint8_t>(flashIdReply[571] + 1);
        if (first >= systemBlocks || second >= systemBlocks) {
            return "naming ISP copies outside the system blocks";
        }
    }
    return nullptr;
}

const char* CidPageProblem(const uint8_t* page, size_t length) {
    if (length < kCidSettingsAt + kCidSettingsBytes) return "cut short";
    if (const char* why = UnfilledReplyProblem(page, length)) return why;
    const uint8_t* settings = page + kCidSettingsAt;
    if (Every(settings, kCidSettingsBytes, 0x00)) return "without settings (blank)";
    if (Every(settings, kCidSettingsBytes, 0xFF)) return "without settings (erased)";
    return nullptr;
}

const char* SystemPageProblem(const uint8_t* page, size_t length) {
    // Running the CID check first also ensures 512 bytes, so the mark can be read.
    if (const char* why = CidPageProblem(page, length)) return why;
    if (page[kProducedMarkAt] != kProducedMark) return "without the produced drive's mark";
    return nullptr;
}

const char* IdentifyProblem(const uint8_t* identify) {
    if (const char* why = UnfilledReplyProblem(identify, kIdentifyBytes)) return why;
    // Words 128-255 end with reserved words and the integrity word: never
    // all 0xFFFF.
    if (CutOff(identify, kIdentifyBytes)) return "cut off";
    // Each byte is judged alone, so the byte order within the words does not matter. A NUL is
    // refused here, as it lies below 0x20.
    if (!IsText(identify + 20, 20) || !IsText(identify + 46, 8) || !IsText(identify + 54, 40)) {
        return "without text in its serial, firmware or model";
    }
    if (Every(identify + 54, 40, ' ')) return "without a model name";
    // The sum is kept in 8 bits and covers the signature and checksum bytes too. Without the
    // signature nothing is summed and the data passes.
    if (identify[510] == 0xA5) {
        uint8_t sum = 0;
        for (size_t i = 0; i < kIdentifyBytes; ++i) sum = static_cast<uint8_t>(sum + identify[i]);
        if (sum != 0) return "with a wrong checksum";
    }
    return nullptr;
}

const char* FlashIdStateProblem(const uint8_t* reply) {
    if (const char* why = UnfilledReplyProblem(reply, kFlashIdReplyBytes)) return why;
    const uint8_t state = reply[4];
    if (state > 4) return "without a firmware state";
    bool flashId = false;
    // The table is 32 entries of 8 bytes from byte 48; one known maker is enough, and the search
    // stops there.
    for (int entry = 0; entry < 32 && !flashId; ++entry) {
        flashId = IsKnownFlashMaker(reply + 48 + 8 * entry) != 0;
    }
    if (!flashId) return "without a flash ID";
    // Its system blocks are byte 571 + 1, counted in 8 bits.
    const auto systemBlocks = static_cast<uint8_t>(reply[571] + 1);
    // Only states 2 and 4 are held to this. With byte 571 at 3 there are 4 blocks, so block 3
    // passes and block 4 is refused.
    if ((state == 2 || state == 4) && Be16(reply + 564) >= systemBlocks) {
        return "naming a system block past its own";
    }
    return nullptr;
}

const char* BadTablePagesProblem(uint8_t first, uint8_t last) {
    // The last page is not included: 10 and 12 give pages 10 and 11, one for each half, while 10
    // and 11 leave a single page and are refused.
    if (last <= first || last - first < 2) return "naming no table pages";
    return nullptr;
}

const char* InfoPage7081Problem(const uint8_t* page, size_t length) {
    constexpr char kTag[] = "VX7081PARA";
    // Leaves out the terminating NUL, which the page need not hold after the tag.
    constexpr size_t kTagBytes = sizeof kTag - 1;
    if (length < 130) return "cut short";
    if (const char* why = UnfilledReplyProblem(page, length)) return why;
    if (std::memcmp(page, kTag, kTagBytes) != 0) return "without its VX7081PARA tag";
    return BadTablePagesProblem(page[128], page[129]);
}

const char* BadTableImageProblem(const uint8_t* image, size_t size, const uint8_t* flashIdReply) {
    constexpr size_t kRowBytes = 32;
    if (size != kBadTableImageBytes) return "not 262144 bytes";
    if (Every(image, size, 0xFF)) return "erased";
    if (Every(image, size, 0x00)) return "marking no bad block";
    if (flashIdReply == nullptr) return nullptr;
    // Bits 5-7 hold the plane count less one: 0x20 gives 2 planes and the mask 0x03, 0x60 gives 4
    // and 0x0F. Other counts have no mask and are refused.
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
    const uint32_t blocks = Be16(flashIdReply + 16);
    // Byte 37 is in row 1 (37 / 32), CE 1 (5 / 4) and channels 2 and 3 (5 % 4 = 1, doubled). The
    // fixed size makes 8192 rows.
    for (size_t at = 0; at < size; ++at) {
        const size_t row = at / kRowBytes;
        const uint32_t ce = static_cast<uint32_t>(at % kRowBytes / 4);
        const uint32_t channel = static_cast<uint32_t>(at % 4) * 2;
        uint8_t allowed = 0;
        // A block count of 0 sets no limit on rows. For a CE or row outside the drive, allowed
        // stays 0 and any set bit refuses the image.
        if (ce < dies.ces && (blocks == 0 || row < blocks)) {
            if (channel < dies.channels) allowed |= lowMask;
            // The nibbles are allowed separately, so with an odd channel count the last pair keeps
            // only its low one. Two planes on both channels allow 0x33, and a byte of 0x04 is
            // refused.
            if (channel + 1 < dies.channels) allowed = static_cast<uint8_t>(allowed | lowMask << 4);
        }
        if ((image[at] & ~allowed) != 0) return "marking blocks the drive does not have";
    }
    return nullptr;
}

}  // namespace reply
