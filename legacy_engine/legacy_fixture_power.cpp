#include "legacy_engine/legacy_fixture_power.h"

#include "devio/vendor.h"
#include "legacy_engine/legacy_commands.h"

namespace {

constexpr int kPowerPolls = 6;
constexpr uint32_t kOffMilliseconds = 3000;
constexpr uint32_t kPollMilliseconds = 5000;

}  // namespace

int ForceIDPower7081(VRXTest7081* job) {
    SetPortStatusText7081(job, "ForceID Power Off");
    const uint8_t off[16] = {0xF1, 0x81, 0x01, 0x06};
    // A fixture that did not take the command never cut the power: waiting
    // for the drive to come back would only report a cycle that never was.
    if (!SendPortCDB(job, off, nullptr, 0, 0)) return 0;
    VendorWait(kOffMilliseconds);
    SetPortStatusText7081(job, "ForceID Power On");
    for (int poll = 0; poll < kPowerPolls; ++poll) {
        VendorWait(kPollMilliseconds);
        uint8_t request[16] = {0xF0, 0x83};
        request[6] = 1;
        request[7] = 1;
        request[15] = 1;
        uint8_t reply[512] = {};
        if (!SendPortCDB(job, request, reply, sizeof reply, 0)) continue;
        if (reply[30] == 0xAA && reply[31] == 0x55 && reply[11] == 1) return 1;
    }
    return 0;
}
