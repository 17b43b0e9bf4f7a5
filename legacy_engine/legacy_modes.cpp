#include "legacy_engine/legacy_modes.h"

#include <algorithm>
#include <cstring>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_mpisp.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "state/setting_flags.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kRegisterAddress[4] = {0x50, 0x00, 0x00, 0x0C};
constexpr uint8_t kForceRomBit = 0x40;
constexpr size_t kStateAt = 4;
constexpr size_t kFlagsAt = 9;
constexpr uint8_t kClearSmartAccepted = 0x80;
constexpr uint8_t kStateRom = 0;
constexpr uint8_t kStateMpisp = 1;
constexpr uint16_t kBootBlocks = 9;  // blocks 0 to 8 in MPISP
// The system-block erase order: both ISP copies, then the two system blocks.
constexpr size_t kSystemBlockOrder[4] = {564, 566, 560, 562};

constexpr uint32_t kForceRomError = 25;
constexpr uint32_t kEraseSystemError = 23;
constexpr uint32_t kClearSmartError = 21;

int Fail(VRXTest7081* job, uint32_t subCode) {
    job->SubCode = subCode;
    return 0;
}

int EraseBlock(VRXTest7081* job, uint8_t high, uint8_t low) {
    uint8_t block[16] = {0xF0, 0x0C, high, low};
    block[11] = 1;
    uint8_t reply[kSector];
    return SCSICommandRead(job, block, reply, sizeof reply);
}

// Reads the register, sets or clears the force-ROM bit and writes it back;
// the sub-codes name which of the two failed.
int SetForceRom(VRXTest7081* job, bool on, uint32_t readFail, uint32_t writeFail) {
    uint8_t reg[kSector] = {};
    if (!VendorRead2A7081(job, 0, sizeof reg, reg)) return Fail(job, readFail);
    reg[0] = static_cast<uint8_t>(on ? reg[0] | kForceRomBit : reg[0] & ~kForceRomBit);
    if (!VendorWrite2B7081(job, 0, sizeof reg, reg)) return Fail(job, writeFail);
    return 1;
}

}  // namespace

int VendorRead2A7081(VRXTest7081* job, uint32_t, uint32_t length, void* buffer) {
    uint8_t block[16] = {0xF0, 0x2A};
    std::memcpy(block + 2, kRegisterAddress, sizeof kRegisterAddress);
    block[11] = static_cast<uint8_t>(length / kSector);
    return SCSICommandRead(job, block, buffer, length);
}

int VendorWrite2B7081(VRXTest7081* job, uint32_t, uint32_t length, const void* buffer) {
    uint8_t sector[kSector] = {0xF1, 0x2B};
    std::memcpy(sector + 2, kRegisterAddress, sizeof kRegisterAddress);
    sector[6] = static_cast<uint8_t>(length >> 8);
    sector[7] = static_cast<uint8_t>(length);
    sector[11] = static_cast<uint8_t>(length / kSector);
    return SCSICommandWrite(job, sector, buffer, length);
}

int SendResetCPU7081(VRXTest7081* job) {
    uint8_t block[16] = {0xF0, 0x2C};
    block[11] = 1;
    uint8_t reply[kSector];
    return SCSICommandRead(job, block, reply, sizeof reply);
}

int DoForceToROMcode7081(VRXTest7081* job) {
    job->ErrorCode = kForceRomError;
    SetPortStatusText7081(job, "Force ROM Code");
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 0)) return Fail(job, 1);

    if (reply[kStateAt] != kStateRom) {
        // The bit takes effect at the reset. It is left set when a later
        // command fails: the next attempt boots ROM code at once.
        if (!SetForceRom(job, true, 2, 3)) return 0;
        if (!SendResetCPU7081(job)) return Fail(job, 4);
        if (!ReadFlashID7081(job, reply, 0)) return Fail(job, 5);
        if (reply[kStateAt] != kStateRom) return Fail(job, 6);
    }

    if (!DL_MPISP7081(job)) return 0;
    // The download left its own error code; what fails from here on is
    // this procedure's.
    job->ErrorCode = kForceRomError;
    if (!ReadFlashID7081(job, reply, 0)) return Fail(job, 7);
    if (reply[kStateAt] != kStateMpisp) return Fail(job, 8);

    for (uint16_t block = 0; block < kBootBlocks; ++block) {
        if (!EraseBlock(job, 0, static_cast<uint8_t>(block))) return Fail(job, 9);
    }
    if (!SetForceRom(job, false, 10, 11)) return 0;

    SetPortStatusText7081(job, "Reset CPU");
    if (!SendResetCPU7081(job)) return Fail(job, 12);
    if (!ReadFlashID7081(job, reply, 0)) return Fail(job, 13);
    return reply[kStateAt] == kStateRom ? 1 : 0;
}

int EraseSystemBlock7081(VRXTest7081* job) {
    job->ErrorCode = kEraseSystemError;
    SetPortStatusText7081(job, "Erase System Block");
    uint8_t reply[kFlashIdReplyBytes];
    // The reply names what is erased: one that names blocks no ISP copy can
    // be (block 0, a system block, one block for both) is no drive's, and
    // counts as a failed read.
    if (!ReadFlashID7081(job, reply, 1) || IspCopyBlocksProblem7081(reply) != nullptr) {
        return Fail(job, 2);
    }
    for (size_t at : kSystemBlockOrder) {
        if (!EraseBlock(job, reply[at], reply[at + 1])) return 0;
    }
    SetPortStatusText7081(job, "Reset CPU");
    if (!DoResetCPU7081(job) || !DoTestUnitReady7081(job)) return 0;
    job->SubCode = 0;
    return 1;
}

int ClearSmartAndFormat7081(VRXTest7081* job) {
    job->ErrorCode = kClearSmartError;
    SetPortStatusText7081(job, "Clear SMART and Unformat");
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) return Fail(job, 2);
    if ((reply[kFlagsAt] & kClearSmartAccepted) == 0) return 0;

    const bool watchdog = FixtureWatchdogUsed7081();
    if (watchdog) SendFixturePortCommand(job->DriveHandle, 1, FixtureWatchdogSeconds7081());
    uint8_t block[16] = {0xF0, 0x0D};
    block[11] = 1;
    uint8_t answer[kSector];
    const int cleared = SCSICommandRead(job, block, answer, sizeof answer);
    // The watchdog guards the long command only: it goes off again whatever
    // the command gave, so no later step runs under it.
    if (watchdog) SendFixturePortCommand(job->DriveHandle, 0, 0);
    if (!cleared) {
        job->ErrorCode = kClearSmartError;
        return 0;
    }

    SetPortStatusText7081(job, "Reset CPU");
    if (!DoResetCPU7081(job) || !DoTestUnitReady7081(job)) return 0;
    job->SubCode = 0;
    return 1;
}
