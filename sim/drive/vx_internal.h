// What the files of the simulated VX controller share and nobody else
// needs: the direction bytes of a command sector and the sizes more than
// one of its parts works with (the byte order of its fields is
// byte_order.h's). Internal to sim/drive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sim/drive/byte_order.h"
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
// Where the flash-ID reply of either generation names a block of its own
// (big-endian): the system block, the first ISP copy.
inline constexpr uint32_t kSystemBlockAt = 564;
inline constexpr uint8_t kIdentifySignature = 0xA5;  // low byte of IDENTIFY word 255
inline constexpr uint8_t kPretestTooMuchBad = 0x13;  // pretest result: one CH/CE past its limit

inline bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

}  // namespace sim
