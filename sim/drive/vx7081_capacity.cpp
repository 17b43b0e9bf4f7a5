// What the VX7081 firmware answers about the drive's size and its AES
// hardware: IDENTIFY as the profile shapes it, the AES state, and the flash
// ID each die reports (a foreign die makes the drive mixed flash).
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kAesStateQuery = 0xC1;
constexpr uint8_t kAesReadyBit = 0x02;

}  // namespace

const std::array<uint8_t, 8>& Vx7081Controller::DieFlashId(int ce, int channel) const {
    const int position = ce * 4 + channel;
    const bool foreign = std::find(profile_.foreignDies.begin(), profile_.foreignDies.end(),
                                   position) != profile_.foreignDies.end();
    return foreign ? profile_.foreignFlashId : profile_.flashId;
}

// A drive without 48-bit addressing clears word 83 bit 10 and reports no
// 48-bit count.
void Vx7081Controller::ApplyIdentifyProfile(uint8_t* identify) const {
    if (profile_.lba48) return;
    identify[167] = static_cast<uint8_t>(identify[167] & ~0x04);
    std::memset(identify + 200, 0, 8);
}

// F0 CC with byte 2 = C1: byte 0 bit 1 is the AES pin. Other queries are
// not the firmware's.
bool Vx7081Controller::OpAesState(Drive&, const uint8_t*, uint32_t) {
    if (pending_[2] != kAesStateQuery) return false;
    uint8_t* out = BeginReply(kSectorSize);
    out[0] = profile_.aesPinHigh ? kAesReadyBit : 0;
    return true;
}

}  // namespace sim
