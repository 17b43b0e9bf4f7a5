#include "sim/drive/vx_ssd_info.h"

#include <algorithm>
#include <vector>

#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kValidity = 9;
constexpr uint8_t kCidCopy1Valid = 0x04;
constexpr uint32_t kCellType = 42;
constexpr uint8_t kCellMlc = 0x40;
constexpr uint8_t kCellTlc = 0x80;
constexpr uint32_t kPureSpare = 608;
constexpr uint32_t kRunningSpare = 610;
constexpr uint32_t kTotalDies = 638;
// The firmware keeps one block in this many of each plane as spares.
constexpr uint32_t kSpareShare = 32;

}  // namespace

void PutFlashIdInformation(uint8_t* reply, const VxProfile& profile, const FlashArray& flash,
                           uint32_t badSuperBlocks,
                           const std::function<bool(int ce, int channel)>& diePresent) {
    const FlashGeometry& g = profile.geometry;
    // The CID copy is valid once the system data has been written (page 0
    // of the system block holds the CID bin of a produced drive).
    std::vector<uint8_t> page(g.rawPageBytes());
    if (flash.Read({0, 0, 0, profile.systemBlock, 0}, page.data()) &&
        !std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) {
        reply[kValidity] |= kCidCopy1Valid;
    }
    reply[kCellType] = profile.flashType == 3 ? kCellTlc : profile.flashType == 2 ? kCellMlc : 0;
    const uint32_t spare = g.blocksPerPlane / kSpareShare;
    PutBe16(reply + kPureSpare, static_cast<uint16_t>(spare));
    PutBe16(reply + kRunningSpare,
            static_cast<uint16_t>(spare > badSuperBlocks ? spare - badSuperBlocks : 0));
    uint16_t dies = 0;
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) dies += diePresent(ce, ch) ? 1 : 0;
    }
    PutBe16(reply + kTotalDies, dies);
}

}  // namespace sim
