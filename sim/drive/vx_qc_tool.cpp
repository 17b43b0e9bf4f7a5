// What the QC Tool reads of the simulated VX controller beyond the
// production sequence: the flash interface in the flash-ID reply (the
// pretest header it reads is vx_info_header.cpp's).
#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kFlashIdFlashInterface = 46;  // bits 0-2: 0 SDR, else DDR

}  // namespace

void VxController::PutQcFlashIdFields(uint8_t* reply) const {
    reply[kFlashIdFlashInterface] =
        static_cast<uint8_t>((reply[kFlashIdFlashInterface] & ~7u) | (profile_.flashDdr ? 1 : 0));
}

}  // namespace sim
