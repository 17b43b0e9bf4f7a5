#include "devio/reply_shapes.h"

namespace {

constexpr uint32_t kStateAt = 4;
constexpr uint32_t kSectorBytes = 512;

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

bool SystemPageBlock7081(const uint8_t* b) {
    return b[4] == 0 && b[7] == 0 && (b[8] == 0x01 || b[8] == 0x11);
}

bool InfoPageBlock7081(const uint8_t* b) {
    return b[4] == 1 && b[7] == 0 && (b[8] == 0x01 || b[8] == 0x11);
}

bool IspUnitBlock7081(const uint8_t* b) {
    return (b[8] & 0x0F) == 0x05;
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
