/*
 * Sends the tester its polling commands as bare 16-byte CDBs through one shared sender, and turns
 * their results into a wait for the pretest. The wait loop repeats the poll command until it
 * returns non-zero or the tries run out, while the clean-up picks its commands by the process-wide
 * tester type. The code lookup stands apart and touches no device.
 */
#include "legacy_engine/legacy_pretest_poll.h"

#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/vendor.h"
#include "state/setting_flags.h"

namespace {

constexpr uint32_t kPollIntervalMs = 1000;

int SendRaw(DriveHandle handle, const uint8_t* cdb16) {
    return SendCDBRead7081(0, nullptr, nullptr, handle, nullptr, 0, cdb16);
}

int StartStopUnit(DriveHandle handle, uint8_t action) {
    uint8_t cdb[16] = {0x1B};
    cdb[4] = action;
    return SendRaw(handle, cdb);
}

}  // namespace

int PretestPollOff7081(DriveHandle handle) {
    const uint8_t cdb[16] = {0xF0, 0x89, 0x00};
    return SendRaw(handle, cdb);
}

int PretestPollOn7081(DriveHandle handle) {
    const uint8_t cdb[16] = {0xF0, 0x89, 0x01};
    return SendRaw(handle, cdb);
}

int PollPretestStatus7081(VRXTest7081* job) {
    // A TIMEOUT of 0 or less allows no poll at all: the wait still ends.
    const int32_t tries = SettingFlags.TIMEOUT;
    // A failed send also returns 0, so it counts as not finished and is retried. The pause follows
    // the last try too: a TIMEOUT of 3 gives up after about 3 seconds plus command time.
    for (int32_t i = 0; i < tries; ++i) {
        SetPortStatusText7081(job, "Polling Pretest status");
        if (PretestPollOn7081(job->DriveHandle)) {
            SetPortStatusText7081(job, "Pretest Finish");
            return 1;
        }
        VendorWait(kPollIntervalMs);
    }
    SetPortStatusText7081(job, "Polling Pretest Status fail");
    return 0;
}

int EndPretestPolling7081(DriveHandle handle) {
    switch (g_TesterType.load()) {
        case kTesterFixture: {
            StartStopUnit(handle, 2);
            const uint8_t cdb[16] = {0xF0, 0x84};
            return SendRaw(handle, cdb);
        }
        case kTesterGenesys:
            return StartStopUnit(handle, 0);
        default:
            return 0;
    }
}

uint8_t LookupCodeTable7081(uint8_t code) {
    switch (code) {
        case 8:
            return 0x92;
        case 10:
            return 0x96;
        case 12:
            return 0x9A;
        case 14:
            return 0x4E;
        default:
            break;
    }
    // Integer division pairs the codes: 18 and 19 both give 8, 38 gives 18.
    if (code >= 18 && code <= 38) return static_cast<uint8_t>(code / 2 - 1);
    return 8;
}
