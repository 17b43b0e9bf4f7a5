/*
 * Asks the fixture for its status, then repeats a knock and a power cycle until the drive answers,
 * the port is empty or the fixture goes silent. One status buffer runs through the whole loop:
 * each round starts by judging the reply that the step before it left there. Every transfer uses
 * the caller's handle, which stays open.
 */
#include "pages/fixture_recovery.h"

#include <cstring>

#include "devio/diagnostics.h"
#include "devio/legacy_transport.h"
#include "devio/vendor.h"

namespace {

constexpr int kRounds = 5;
constexpr int kReadyTries = 10;
constexpr uint32_t kPowerOffMillis = 4000;
// The knock and its mailbox read.
constexpr uint32_t kWakeReads[] = {kKnockLbas[0], kKnockLbas[1], kKnockLbas[2], kKnockLbas[3],
                                   kLegacyMailboxLba};

// The port's status: true with the reply when the fixture answered.
bool ReadTesterStatus(DriveHandle handle, uint8_t (&reply)[512]) {
    uint8_t cdb[16] = {0xF0, 0x83};
    cdb[11] = 1;
    std::memset(reply, 0, sizeof reply);
    return SendCDBRead7081(0, nullptr, nullptr, handle, reply, sizeof reply, cdb) != 0;
}

bool DriveInPort(const uint8_t (&reply)[512]) {
    return (reply[12] & 0x01) != 0;
}

bool ReadSector(DriveHandle handle, uint32_t lba) {
    uint8_t sector[512];
    return VRXReadSector(0, nullptr, nullptr, handle, lba, sector, sizeof sector,
                         kLegacyOpRead10) != 0;
}

void StartStopUnit(DriveHandle handle, uint8_t how) {
    uint8_t cdb[16] = {0x1B};
    cdb[4] = how;
    SendCDBRead7081(0, nullptr, nullptr, handle, nullptr, 0, cdb);
}

bool UnitReady(DriveHandle handle) {
    const uint8_t cdb[16] = {};
    return SendCDBRead7081(0, nullptr, nullptr, handle, nullptr, 0, cdb) != 0;
}

}  // namespace

FixtureRecovery RecoverFixturePort(DriveHandle handle, StatusPoll poll) {
    uint8_t status[512];
    if (!ReadTesterStatus(handle, status)) {
        TraceLog("[RecoverFixturePort]: the fixture did not answer its status\n");
        return FixtureRecovery::kNotAsked;
    }
    for (int round = 0; round < kRounds; ++round) {
        if (!DriveInPort(status)) return FixtureRecovery::kNoDrive;
        // Every knock read is sent: the knock is the whole sequence.
        bool knocked = true;
        // ReadSector stands left of &&, so an earlier failure cannot short-circuit the remaining
        // reads.
        for (uint32_t lba : kWakeReads) knocked = ReadSector(handle, lba) && knocked;
        if (knocked) {
            // The result is ignored: the knock alone decides that the drive is awake.
            ReadSector(handle, 0);
            return FixtureRecovery::kAwake;
        }
        // The value goes into byte 4 of START STOP UNIT: 2 here, then 0 after the four-second
        // wait. Neither result is checked; the ready tries below show whether the drive came back.
        StartStopUnit(handle, 2);
        VendorWait(kPowerOffMillis);
        StartStopUnit(handle, 0);
        for (int i = 0; i < kReadyTries; ++i) {
            if (UnitReady(handle)) break;
            // Without per-try polling the loop simply makes up to ten tries, and the status is
            // read once after it.
            if (poll != StatusPoll::kAfterEachFailedTry) continue;
            if (!ReadTesterStatus(handle, status)) return FixtureRecovery::kNoAnswer;
            if (!DriveInPort(status)) return FixtureRecovery::kNoDrive;
        }
        // A fixture that stops answering has no drive to offer either.
        if (!ReadTesterStatus(handle, status)) return FixtureRecovery::kNoAnswer;
    }
    // Judges the status read at the end of the fifth round, to tell an emptied port from a silent
    // drive.
    if (!DriveInPort(status)) return FixtureRecovery::kNoDrive;
    TraceLog("[RecoverFixturePort]: the drive did not wake in %d power cycles\n", kRounds);
    return FixtureRecovery::kNoAnswer;
}
