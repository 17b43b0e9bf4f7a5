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
// Parameter block.
constexpr uint32_t kCardMode1 = 11;
constexpr uint32_t kPagesPerBlock = 58;
// IDENTIFY words 76 (supported speeds) and 77 (current speed), low bytes.
constexpr uint32_t kIdentifySupportedSpeeds = 152;
constexpr uint32_t kIdentifyCurrentSpeed = 154;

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

void PutCardModeGeometry(uint8_t* parameter, const FlashGeometry& geometry) {
    const int channels = std::clamp(geometry.channels, 1, 8);
    const int ces = std::clamp(geometry.ces, 1, 8);
    parameter[kCardMode1] = static_cast<uint8_t>((channels - 1) << 3 | (ces - 1));
    PutLe16(parameter + kPagesPerBlock,
            static_cast<uint16_t>(std::min<uint32_t>(geometry.pagesPerBlock, 0xFFFF)));
}

void PutCurrentSataSpeed(uint8_t* identify) {
    const uint8_t offered = identify[kIdentifySupportedSpeeds] & 0x0E;
    uint8_t current = 0;
    for (uint8_t gen = 3; gen >= 1 && current == 0; --gen) {
        if (offered & (1u << gen)) current = gen;
    }
    identify[kIdentifyCurrentSpeed] =
        static_cast<uint8_t>((identify[kIdentifyCurrentSpeed] & ~0x0E) | current << 1);
}

}  // namespace sim
