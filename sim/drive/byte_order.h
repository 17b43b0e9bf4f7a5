// The byte order of the fields that the simulated drive, its bridges and its
// controller read and write: big-endian for SCSI's, little-endian for USB
// bulk-only blocks; the controller's records use both; ATA texts swap the two
// bytes of each word. One copy for all of them. Internal to sim/drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

inline uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, static_cast<uint16_t>(v));
    PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}

// An ATA text field of size bytes (IDENTIFY's serial, firmware and model, and
// the image tables that mirror them): the text cut to size, then pad, with
// the two bytes of each word swapped. An odd size's last byte has no partner
// and stays in place, so nothing is written past the field.
inline void PutAtaText(uint8_t* out, std::string_view text, size_t size, char pad = ' ') {
    for (size_t i = 0; i < size; ++i) {
        const size_t at = (i ^ 1) < size ? i ^ 1 : i;
        out[at] = static_cast<uint8_t>(i < text.size() ? text[i] : pad);
    }
}

}  // namespace sim
