#include "devio/reply_shapes.h"

#include <algorithm>
#include <cstring>

#include "devio/byte_helpers.h"

namespace {

constexpr uint32_t kStateAt = 4;
constexpr uint32_t kSectorBytes = 512;
// The flash-ID reply's ISP system block against the count of its system
// blocks.
constexpr uint32_t kSystemBlockAt = 564;
constexpr uint32_t kSystemBlockCountAt = 571;
// The parameter page's two ISP copies' blocks.
constexpr uint32_t kFirstCopyAt = 36;
constexpr uint32_t kSecondCopyAt = 38;
// The CID page's feature settings, and a produced drive's mark.
constexpr uint32_t kCidSettingsAt = 384;
constexpr uint32_t kCidSettingsBytes = 128;
constexpr uint32_t kProducedMarkAt = 15;
constexpr uint8_t kProducedMark = 0x52;
// The VX7081 information page's tag and the table's pages it names.
constexpr char kInfoTag[] = "VX7081PARA";
constexpr uint32_t kTableFirstPageAt = 128;
constexpr uint32_t kTableLastPageAt = 129;
// A VX7081 ISP image: its header, where the header keeps its body's sum, and
// the most a body of the image buffer (1 MiB) sums to.
constexpr uint32_t kIspHeaderBytes = 1024;
constexpr uint32_t kChecksumAt = 1020;
constexpr uint64_t kMostBodySum = 0xFFull * (1049600 - kIspHeaderBytes);

bool TextByte(uint8_t c) {
    return c == 0 || (c >= 0x20 && c <= 0x7E);
}

bool Printable(uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}

// Why the bytes [from, to) are not text: nullptr when each is printable or NUL.
const char* NotText(const uint8_t* reply, uint32_t length, uint32_t from, uint32_t to,
                    const char* why) {
    for (uint32_t i = from; i < to && i < length; ++i) {
        if (!TextByte(reply[i])) return why;
    }
    return nullptr;
}

// Why the IDENTIFY field [from, to) (even bounds) is not ATA text: nullptr
// when, read in text order (each word's high byte first), it is printable
// characters, then NULs to its end where an image left it unset.
const char* NotAtaText(const uint8_t* reply, uint32_t from, uint32_t to, const char* why) {
    bool ended = false;
    for (uint32_t i = from; i < to; ++i) {
        const uint8_t c = reply[i ^ 1];
        if (c == 0) {
            ended = true;
        } else if (ended || !Printable(c)) {
            return why;
        }
    }
    return nullptr;
}

// IDENTIFY's texts (the serial number where asked: else the road judges
// it), a model that is there (where asked), and word 255's checksum.
const char* IdentityProblem(const uint8_t* reply, uint32_t length, bool serial, bool model) {
    if (length < kSectorBytes) return "is shorter than a sector";
    if (serial) {
        if (const char* why = NotAtaText(reply, 20, 40, "holds a serial number that is not text")) {
            return why;
        }
    }
    if (const char* why = NotAtaText(reply, 46, 54, "holds a firmware revision that is not text")) {
        return why;
    }
    if (const char* why = NotAtaText(reply, 54, 94, "holds a model number that is not text")) {
        return why;
    }
    if (model &&
        std::all_of(reply + 54, reply + 94, [](uint8_t c) { return c == ' ' || c == 0; })) {
        return "holds no model number";
    }
    // Word 255: signature 0xA5, and a checksum that makes the sector's
    // bytes sum to 0.
    if (reply[510] == 0xA5) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < kSectorBytes; ++i) sum = static_cast<uint8_t>(sum + reply[i]);
        if (sum != 0) return "fails its checksum";
    }
    return nullptr;
}

const char* StateAbove(const uint8_t* reply, uint32_t length, uint8_t highest) {
    if (length <= kStateAt) return "is too short for a firmware state";
    return reply[kStateAt] > highest ? "holds no firmware state" : nullptr;
}

}  // namespace

bool AnyBlock(const uint8_t*) {
    return true;
}

bool NamedOnly(const uint8_t*) {
    return false;
}

bool StatusSectorBlock7093(const uint8_t* b) {
    switch (b[1]) {
        case 0x2C:
        case 0x60:
        case 0x61:
        case 0x64:
        case 0x66:
        case 0x6F:
        case 0x70:
        case 0xC2:
        case 0xC3:
            return true;
        default:
            return false;
    }
}

bool IspUnitBlock7081(const uint8_t* b) {
    return (b[8] & 0x0F) == 0x05;
}

const char* StatusSectorShape(const uint8_t* reply, uint32_t length) {
    return StateAbove(reply, length, 4);
}

const char* FlashIdShape(const uint8_t* reply, uint32_t length) {
    if (const char* why = StateAbove(reply, length, 4)) return why;
    const uint8_t state = reply[kStateAt];
    if ((state == 2 || state == 4) && length > kSystemBlockCountAt) {
        const auto systemBlocks = static_cast<uint8_t>(reply[kSystemBlockCountAt] + 1);
        const uint32_t block = uint32_t{reply[kSystemBlockAt]} << 8 | reply[kSystemBlockAt + 1];
        if (block >= systemBlocks) return "names a system block past its own";
    }
    return nullptr;
}

const char* IdentifyShape(const uint8_t* reply, uint32_t length) {
    return IdentityProblem(reply, length, true, false);
}

const char* IdTableShape7081(const uint8_t* reply, uint32_t length) {
    return IdentityProblem(reply, length, false, true);
}

const char* ParameterPageShape(const uint8_t* reply, uint32_t length) {
    if (length < kSectorBytes) return "is shorter than a sector";
    // Two copies in one block would be one copy.
    if (reply[kFirstCopyAt] == Le16(reply + kSecondCopyAt))
        return "names one block for both ISP copies";
    return nullptr;
}

const char* CidPageShape(const uint8_t* reply, uint32_t length) {
    if (length < kCidSettingsAt + kCidSettingsBytes) return "is shorter than a sector";
    if (AllBytesAre(reply + kCidSettingsAt, kCidSettingsBytes, 0x00)) return "holds blank settings";
    if (AllBytesAre(reply + kCidSettingsAt, kCidSettingsBytes, 0xFF))
        return "holds erased settings";
    return nullptr;
}

const char* ProducedSystemPageShape(const uint8_t* reply, uint32_t length) {
    if (const char* why = CidPageShape(reply, length)) return why;
    if (reply[kProducedMarkAt] != kProducedMark) return "holds no produced drive's mark";
    return nullptr;
}

const char* TableInfoPageShape7081(const uint8_t* reply, uint32_t length) {
    if (length <= kTableLastPageAt) return "is too short for the table's pages";
    if (!OpensWithInfoTag7081(reply, length)) return "holds no VX7081PARA tag";
    return BadTablePagesProblem(reply[kTableFirstPageAt], reply[kTableLastPageAt]);
}

bool OpensWithInfoTag7081(const uint8_t* page, uint32_t length) {
    return length >= sizeof kInfoTag - 1 && std::memcmp(page, kInfoTag, sizeof kInfoTag - 1) == 0;
}

const char* BadTablePagesProblem(uint8_t first, uint8_t last) {
    if (last <= first || last - first < 2) return "names no table pages";
    return nullptr;
}

const char* IspHeaderShape7081(const uint8_t* reply, uint32_t length) {
    if (length < kIspHeaderBytes) return "is shorter than an ISP header";
    const uint64_t sum = static_cast<uint64_t>(reply[kChecksumAt]) << 24 |
                         static_cast<uint64_t>(reply[kChecksumAt + 1]) << 16 |
                         static_cast<uint64_t>(reply[kChecksumAt + 2]) << 8 |
                         reply[kChecksumAt + 3];
    if (sum == 0 || sum > kMostBodySum) return "holds no checksum of a body";
    for (uint32_t i = 268; i < 288; ++i) {
        if (!Printable(reply[i])) return "holds a serial number that is not text";
    }
    if (const char* why = NotText(reply, length, 296, 336, "holds a model that is not text")) {
        return why;
    }
    return NotText(reply, length, 344, 352, "holds a firmware revision that is not text");
}
