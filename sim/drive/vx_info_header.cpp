// The information header the ISP keeps with its copies: page 1 of an ISP
// copy block, read as system data, holds at byte 2558 the 512-byte header of
// what the drive was produced with: the block-count flags at 12 (bit 0: the
// count is doubled), the capacity in sectors at 21-24 (most significant byte
// first) and the PLL code of the DRAM clock at 91.
#include <algorithm>

#include "sim/drive/byte_order.h"
#include "sim/drive/drive.h"
#include "sim/drive/vx_controller.h"

namespace sim {

namespace {

constexpr uint8_t kSystemDataRead = 0x11;
constexpr uint32_t kInfoHeaderPage = 1;
constexpr uint32_t kInfoHeaderAt = 2558;
constexpr uint32_t kHeaderCapacity = 21;
constexpr uint32_t kHeaderDramPll = 91;

}  // namespace

bool VxController::IsInfoHeaderRead(const FlashAddress& at, uint8_t type) const {
    if (type != kSystemDataRead || at.page != kInfoHeaderPage || at.channel != 0 || at.ce != 0) {
        return false;
    }
    // Only a copy the ISP was written to carries it.
    for (int copy = 0; copy < 2; ++copy) {
        if (at.block == profile_.ispCopyBlocks[copy] && (ispCopies_ & (1u << copy)) != 0) {
            return true;
        }
    }
    return false;
}

bool VxController::ReadInfoHeaderPage(const Drive& drive, uint32_t capacity) {
    const uint32_t raw = profile_.geometry.rawPageBytes();
    if (raw > capacity || raw < kInfoHeaderAt + kSectorSize) return false;
    uint8_t* header = BeginReply(raw) + kInfoHeaderAt;
    PutBe32(header + kHeaderCapacity,
            static_cast<uint32_t>(std::min<uint64_t>(IspCapacity(drive), 0xFFFFFFFFu)));
    header[kHeaderDramPll] = profile_.dramPllCode;
    return true;
}

}  // namespace sim
