// What the engineers' pages read of the simulated VX controller beyond the
// production sequence: the long-time self test's record, the flash-interface
// training windows the pretest measured, and (vx_phy.cpp) the PHY mailbox.
#include <cstring>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

// The read type of the firmware's system data: a raw read of this type of
// an ISP copy's page 2 gives the ISP's information page.
constexpr uint8_t kSystemDataRead = 0x11;
constexpr uint32_t kIspInfoPage = 2;
// Where the information page holds the training windows: channel-major,
// 8 CEs per channel, one byte each.
constexpr uint32_t kTrainingTableAt = 2304;
constexpr uint32_t kLtsInfoBytes = 1024;

}  // namespace

uint8_t VxController::TrainingWindow(int ce, int channel) const {
    if (ce < 0 || ce >= 8 || channel < 0 || channel >= 4 || !DiePresent(ce, channel)) return 0;
    // Each die trains to its own window, about the middle of the range.
    return static_cast<uint8_t>(0x1C + (ce * 4 + channel) * 7 % 13);
}

void VxController::PutTrainingWindows(uint8_t* page) const {
    for (int channel = 0; channel < 4; ++channel) {
        for (int ce = 0; ce < 8; ++ce) {
            page[kTrainingTableAt + 8 * channel + ce] = TrainingWindow(ce, channel);
        }
    }
}

bool VxController::IsIspInfoRead(const FlashAddress& at, uint8_t type) const {
    if ((type & 0x3F) != kSystemDataRead || at.page != kIspInfoPage || at.channel != 0 ||
        at.ce != 0) {
        return false;
    }
    for (int copy = 0; copy < 2; ++copy) {
        if (at.block == profile_.ispCopyBlocks[copy] && (ispCopies_ & (1u << copy)) != 0) {
            return true;
        }
    }
    return false;
}

bool VxController::ReadIspInfoPage(uint32_t capacity) {
    // The ISP keeps one information page for both copies: the one its
    // pretest wrote.
    return ReadPage({0, 0, 0, profile_.superBlockTableBlock, kIspInfoPage}, capacity);
}

void VxController::BuildLtsInfo(uint32_t length) {
    uint8_t* out = BeginReply(std::min(length, kLtsInfoBytes));
    out[0] = profile_.lts.passed ? 1 : 0;
    PutLe32(out + 4, profile_.lts.runTimeTenths);
    std::memcpy(out + 12, "LTS", 3);
}

}  // namespace sim
