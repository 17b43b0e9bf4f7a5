// What the QC Tool reads of the simulated VX controller beyond the
// production sequence: the flash interface in the flash-ID reply, and the
// size by geometry of a firmware that states it so (the pretest header it
// reads is vx_info_header.cpp's).
#include <algorithm>

#include "sim/drive/byte_order.h"
#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kFlashIdFlashInterface = 46;   // bits 0-2: 0 SDR, else DDR
constexpr uint32_t kFlashIdInterleaveShift = 10;  // bit 0: the CE field is shifted
constexpr uint32_t kFlashIdDies = 11;             // CEs - 1 in bits 0-2, channels - 1 in 3-5
constexpr uint32_t kFlashIdSizeByGeometry = 13;   // bit 0
constexpr uint32_t kParameterShift = 62;
constexpr uint32_t kParameterLbaCount = 76;  // 32 bits, low byte first

}  // namespace

void VxController::PutQcFlashIdFields(uint8_t* reply) const {
    reply[kFlashIdFlashInterface] =
        static_cast<uint8_t>((reply[kFlashIdFlashInterface] & ~7u) | (profile_.flashDdr ? 1 : 0));
    if (!profile_.capacityByGeometry) return;
    const FlashGeometry& g = profile_.geometry;
    const int ceField = std::clamp((g.ces >> profile_.interleaveShift) - 1, 0, 7);
    reply[kFlashIdDies] = static_cast<uint8_t>(ceField | std::clamp(g.channels - 1, 0, 7) << 3);
    if (profile_.interleaveShift != 0) reply[kFlashIdInterleaveShift] |= 0x01;
    reply[kFlashIdSizeByGeometry] |= 0x01;
}

void VxController::PutQcParameterFields(Drive& drive, uint8_t* parameter) const {
    if (!profile_.capacityByGeometry) return;
    parameter[kParameterShift] = profile_.interleaveShift;
    PutLe32(parameter + kParameterLbaCount,
            static_cast<uint32_t>(std::min<uint64_t>(IspCapacity(drive), 0xFFFFFFFFu)));
}

}  // namespace sim
