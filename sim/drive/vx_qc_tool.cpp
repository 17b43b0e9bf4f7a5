// What the QC Tool reads of the simulated VX controller beyond the
// production sequence: the flash interface in the flash-ID reply, and the
// pretest header the ISP keeps on page 1 of its copies (a system-data read
// there gives it; the header holds the capacity the pretest set the drive
// up with).
#include <algorithm>
#include <cstring>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kFlashIdDramSize = 12;        // bits 0-2: size code
constexpr uint32_t kFlashIdFlashInterface = 46;  // bits 0-2: 0 SDR, else DDR
constexpr uint8_t kSystemDataRead = 0x11;
constexpr uint32_t kPretestHeaderPage = 1;
// The header's place in the page and its fields.
constexpr uint32_t kPretestHeaderAt = 2558;
constexpr uint32_t kHeaderHalfBlocks = 12;  // bit 0: the block count counts planes twice
constexpr uint32_t kHeaderCapacity = 21;    // big-endian 32-bit sector count

}  // namespace

void VxController::PutQcFlashIdFields(uint8_t* reply) const {
    reply[kFlashIdFlashInterface] =
        static_cast<uint8_t>((reply[kFlashIdFlashInterface] & ~7u) | (profile_.flashDdr ? 1 : 0));
}

bool VxController::IsPretestHeaderRead(const FlashAddress& at, uint8_t type) const {
    if ((type & 0x3F) != kSystemDataRead || at.page != kPretestHeaderPage || at.channel != 0 ||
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

bool VxController::ReadPretestHeaderPage(const Drive& drive) {
    const uint32_t raw = profile_.geometry.rawPageBytes();
    if (raw > kReplyCapacity || raw < kPretestHeaderAt + kSectorSize) return false;
    uint8_t* page = BeginReply(raw);
    uint8_t* header = page + kPretestHeaderAt;
    header[kHeaderHalfBlocks] = 0;
    const uint64_t sectors = std::min<uint64_t>(IspCapacity(drive), 0xFFFFFFFFu);
    PutBe32(header + kHeaderCapacity, static_cast<uint32_t>(sectors));
    return true;
}

}  // namespace sim
