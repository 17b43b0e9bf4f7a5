// What the files of the simulated VX controller share and nobody else
// needs: the byte order of the fields it reads and writes, the direction
// bytes of a command sector, and the sizes more than one of its parts
// works with. Internal to sim/drive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sim/drive/drive.h"

namespace sim {

// The direction byte of a command sector: data in, data out.
inline constexpr uint8_t kDirIn = 0xF0;
inline constexpr uint8_t kDirOut = 0xF1;

// A reply never exceeds what one data phase carries: 255 sectors.
inline constexpr uint32_t kReplyCapacity = 255 * kSectorSize;
// Controller memory is kept in pages of this size.
inline constexpr uint32_t kMemoryPageBytes = 64 * 1024;
// The bad-block map: 32 bytes per block.
inline constexpr uint32_t kMarkBadBytesPerBlock = 32;
inline constexpr uint8_t kIdentifySignature = 0xA5;  // low byte of IDENTIFY word 255
inline constexpr uint8_t kPretestTooMuchBad = 0x13;  // pretest result: one CH/CE past its limit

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

inline bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

}  // namespace sim
