/*
 * Patches individual fields of reply buffers with values taken from the drive's profile, its
 * configuration or the flash array. The functions share no state and write at fixed offsets, so
 * the caller's buffer must reach past them; ShortOfCapacity only computes a number.
 */
#include "sim/drive/vx_qc_fields.h"

#include <string>

#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kFlashIdDram = 12;
constexpr uint32_t kParameterGrownBad = 138;
constexpr uint32_t kCidSataSpeed = 386;
constexpr uint8_t kCidSataMask = 0x0C;

}  // namespace

// Covers the ATA serial, firmware and model fields at words 10, 23 and 27; without staleIdentity
// the buffer is left alone.
void ApplyStaleIdentity(uint8_t* identify, const DriveConfig& config, const VxProfile& profile) {
    if (!profile.staleIdentity) return;
    PutAtaText(identify + 20, config.serial, 20);
    PutAtaText(identify + 46, config.firmware, 8);
    PutAtaText(identify + 54, config.model, 40);
}

void PutFlashIdDramSize(uint8_t* reply, const VxProfile& profile) {
    reply[kFlashIdDram] = profile.dramSetting;
}

void PutGrownBadCount(uint8_t* parameter, const VxProfile& profile, const FlashArray& flash) {
    const FlashGeometry& g = profile.geometry;
    uint32_t bad = 0;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
                    if (flash.IsBad(ch, ce, plane, block)) ++bad;
                }
            }
        }
    }
    const uint32_t factory = static_cast<uint32_t>(profile.factoryBad.size());
    // 12 bad blocks against 5 factory ones give 7. The test keeps a smaller count from wrapping
    // below zero.
    const uint32_t grown = bad > factory ? bad - factory : 0;
    PutLe16(parameter + kParameterGrownBad, static_cast<uint16_t>(grown > 0xFFFF ? 0xFFFF : grown));
}

uint64_t ShortOfCapacity(uint64_t sectors, const VxProfile& profile) {
    // A shortfall equal to or above the size gives 0 rather than wrapping.
    return sectors > profile.capacityShortfall ? sectors - profile.capacityShortfall : 0;
}

void ApplyCidSataSpeed(uint8_t* systemPage, const VxProfile& profile) {
    if (profile.cidSataSpeed < 0 || profile.cidSataSpeed > 2) return;
    static const uint8_t kCode[] = {0x04, 0x08, 0x00};  // Gen1, Gen2, Gen3
    uint8_t& bits = systemPage[kCidSataSpeed];
    // Only bits 2 and 3 change: 0xFF with speed 0 becomes 0xF3 | 0x04 = 0xF7.
    bits = static_cast<uint8_t>((bits & ~kCidSataMask) | kCode[profile.cidSataSpeed]);
}

}  // namespace sim
