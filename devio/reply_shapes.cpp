#include "devio/reply_shapes.h"

namespace {

constexpr uint32_t kStateAt = 4;
constexpr uint32_t kSectorBytes = 512;
// A VX7081 ISP image: its header, where the header keeps its body's sum, and
// the most a body of the image buffer (1 MiB) sums to.
constexpr uint32_t kIspHeaderBytes = 1024;
constexpr uint32_t kChecksumAt = 1020;
constexpr uint64_t kMostBodySum = 0xFFull * (1049600 - kIspHeaderBytes);

bool TextByte(uint8_t c) {
    return c == 0 || (c >= 0x20 && c <= 0x7E);
}

// Why the bytes [from, to) are not text: nullptr when each is printable or NUL.
const char* NotText(const uint8_t* reply, uint32_t length, uint32_t from, uint32_t to,
                    const char* why) {
    for (uint32_t i = from; i < to && i < length; ++i) {
        if (!TextByte(reply[i])) return why;
    }
    return nullptr;
}

const char* StateAbove(const uint8_t* reply, uint32_t length, uint8_t highest) {
    if (length <= kStateAt) return "is too short for a firmware state";
    return reply[kStateAt] > highest ? "holds no firmware state" : nullptr;
}

// IDENTIFY's firmware revision and model number. The serial number is left
// to the roads that read it: each judges it and names what the drive gave.
const char* IdentityTexts(const uint8_t* reply, uint32_t length) {
    if (const char* why =
            NotText(reply, length, 46, 54, "holds a firmware revision that is not text")) {
        return why;
    }
    return NotText(reply, length, 54, 94, "holds a model number that is not text");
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
    return StateAbove(reply, length, 4);
}

const char* IdentifyShape(const uint8_t* reply, uint32_t length) {
    if (length < kSectorBytes) return "is shorter than a sector";
    // Word 255: signature 0xA5, and a checksum that makes the sector's
    // bytes sum to 0.
    if (reply[510] == 0xA5) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < kSectorBytes; ++i) sum = static_cast<uint8_t>(sum + reply[i]);
        if (sum != 0) return "fails its checksum";
    }
    return IdentityTexts(reply, length);
}

const char* IspHeaderShape7081(const uint8_t* reply, uint32_t length) {
    if (length < kIspHeaderBytes) return "is shorter than an ISP header";
    const uint64_t sum = static_cast<uint64_t>(reply[kChecksumAt]) << 24 |
                         static_cast<uint64_t>(reply[kChecksumAt + 1]) << 16 |
                         static_cast<uint64_t>(reply[kChecksumAt + 2]) << 8 |
                         reply[kChecksumAt + 3];
    if (sum == 0 || sum > kMostBodySum) return "holds no checksum of a body";
    for (uint32_t i = 268; i < 288; ++i) {
        if (reply[i] < 0x20 || reply[i] > 0x7E) return "holds a serial number that is not text";
    }
    if (const char* why = NotText(reply, length, 296, 336, "holds a model that is not text")) {
        return why;
    }
    return NotText(reply, length, 344, 352, "holds a firmware revision that is not text");
}
