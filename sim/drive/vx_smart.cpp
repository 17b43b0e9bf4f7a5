// The controller's SMART attributes: the table its firmware keeps (a drive's
// history from its profile, power cycles counted by its resets), the SMART
// read (0x3E with byte 3 0xD0) and the update of one attribute's raw value
// (0x3E with byte 3 0xFF, the ID in byte 4, six raw bytes most significant
// first in bytes 5-10); and the seal of an IDENTIFY page.
#include <algorithm>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kSmartRead = 0xD0;
constexpr uint8_t kSmartUpdate = 0xFF;
constexpr uint16_t kSmartVersion = 0x0010;
constexpr int kSmartEntries = 30;
constexpr int kSmartEntryBytes = 12;
constexpr uint64_t kRawMask = (uint64_t{1} << 48) - 1;

// The attributes of the firmware, in its table order, with their flags.
struct AttributeDefinition {
    uint8_t id;
    uint16_t flags;
};
constexpr AttributeDefinition kAttributes[] = {
    {0x09, 0x0012},  // power-on hours
    {0x0C, 0x0012},  // power cycles
    {0x05, 0x0013},  // reallocated blocks
    {0xAB, 0x0032},  // program fails
    {0xAC, 0x0032},  // erase fails
    {0xAD, 0x0032},  // average erase count
    {0xAE, 0x0032},  // unexpected power losses
    {0xC2, 0x0022},  // temperature
    {0xC7, 0x0032},  // interface CRC errors
    {0xF1, 0x0032},  // LBAs written
    {0xF2, 0x0032},  // LBAs read
};

}  // namespace

void VxController::InitSmart() {
    smart_.clear();
    for (const AttributeDefinition& d : kAttributes) {
        VxSmartAttribute a;
        a.id = d.id;
        a.flags = d.flags;
        auto history = profile_.smartRaw.find(d.id);
        if (history != profile_.smartRaw.end()) a.raw = history->second & kRawMask;
        smart_.push_back(a);
    }
}

uint64_t VxController::SmartRaw(uint8_t id) const {
    for (const VxSmartAttribute& a : smart_) {
        if (a.id == id) return a.raw;
    }
    return 0;
}

bool VxController::UpdateSmart(uint8_t id, uint64_t raw) {
    for (VxSmartAttribute& a : smart_) {
        if (a.id == id) {
            a.raw = raw & kRawMask;
            return true;
        }
    }
    return false;
}

void VxController::ClearSmart() {
    for (VxSmartAttribute& a : smart_) a.raw = 0;
}

void VxController::CountPowerCycle() {
    UpdateSmart(kSmartPowerCycles, SmartRaw(kSmartPowerCycles) + 1);
}

bool VxController::OpSmart(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    if (b[3] == kSmartUpdate) {
        // ID 0 marks an empty entry: the firmware has no such attribute.
        uint64_t raw = 0;
        for (int i = 5; i <= 10; ++i) raw = raw << 8 | b[i];
        if (b[4] == 0 || !UpdateSmart(b[4], raw)) return false;
        BuildSmart();
        return true;
    }
    if (b[3] != kSmartRead) return false;
    BuildSmart();
    return true;
}

void VxController::BuildSmart() {
    uint8_t* out = BeginReply(kSectorSize);
    PutLe16(out, kSmartVersion);
    const size_t count = std::min<size_t>(smart_.size(), kSmartEntries);
    for (size_t i = 0; i < count; ++i) {
        const VxSmartAttribute& a = smart_[i];
        uint8_t* at = out + 2 + kSmartEntryBytes * i;
        at[0] = a.id;
        PutLe16(at + 1, a.flags);
        at[3] = a.current;
        at[4] = a.worst;
        for (int b = 0; b < 6; ++b) at[5 + b] = static_cast<uint8_t>(a.raw >> (8 * b));
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kSectorSize - 1; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out[kSectorSize - 1] = static_cast<uint8_t>(-sum);
}

void VxController::SealIdentify(uint8_t* out) {
    out[510] = kIdentifySignature;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kSectorSize - 1; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out[511] = static_cast<uint8_t>(-sum);
}

}  // namespace sim
