// The flash checks of the full run; the steps of later build stages, which
// fail until they exist.
#include "engine/check_steps.h"

#include <algorithm>
#include <cstring>

#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/step_frame.h"
#include "engine/worker.h"

namespace {

// Positions are numbered row by row, so one index runs over the whole table.
constexpr int kPositions = kFlashIdCeRows * kFlashIdChannels;

const uint8_t* Position(const uint8_t* reply, int p) {
    return FlashIdPosition(reply, p);
}

// The makers whose ID names the device's flash.
bool DeviceMaker(uint8_t maker) {
    switch (maker) {
        case 0x89:
        case 0x2C:
        case 0xB5:
        case 0x9B:
        case 0xEC:
        case 0x98:
            return true;
        default:
            return false;
    }
}

// The first position of a known maker, or null.
const uint8_t* DeviceFlashId(const uint8_t* reply) {
    // The lowest position wins: its ID stands for the whole device in the steps below.
    for (int p = 0; p < kPositions; ++p) {
        if (DeviceMaker(Position(reply, p)[0])) return Position(reply, p);
    }
    return nullptr;
}

size_t IdBytes(const VRXTest* test) {
    return FlashIdCompareBytes(test);
}

}  // namespace

const uint8_t* FlashIdPosition(const uint8_t* reply, int p) {
    // p is not checked here, so callers keep it from 0 to kPositions - 1.
    return reply + kFlashIdTableOffset + kFlashIdEntrySize * p;
}

// CheckFlashIdCount bytes, never more than the 6 that the IDs hold.
size_t FlashIdCompareBytes(const VRXTest* test) {
    // The lower bound keeps a negative setting from becoming a huge size_t in memcmp. A setting of
    // 9 compares 6 bytes, and 0 compares none, which matches any ID.
    return static_cast<size_t>(std::clamp(test->CheckFlashIdCount, 0, 6));
}

// Judges the drive by its first position of a known maker. The other positions are compared with
// that one only for the count in the report; a difference among them does not fail the step.
int CompareFlashId(VRXTest* test) {
    BeginStep(test, "Compare Flash ID");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    const uint8_t* device = DeviceFlashId(reply);
    if (device != nullptr) {
        uint32_t differing = 0;
        for (int p = 0; p < kPositions; ++p) {
            const uint8_t* id = Position(reply, p);
            // All six bytes count here, whatever CheckFlashIdCount says. Positions without a known
            // maker, such as empty ones, are left out.
            if (DeviceMaker(id[0]) && std::memcmp(id, device, 6) != 0) ++differing;
        }
        test->report.differingDies = differing;
    }
    if (device == nullptr) return StepFail(test, kErrFlashIdMismatch);
    size_t count = 0;
    switch (device[0]) {
        case 0x89:
            // For this maker only the first byte has to match, independent of CheckFlashIdCount.
            count = 1;
            break;
        case 0x07:
        case 0x20:
        case 0x2C:
        case 0x45:
        case 0x98:
        case 0x9B:
        case 0xAD:
        case 0xB5:
        case 0xC8:
        case 0xEC:
            count = IdBytes(test);
            break;
        default:
            return StepFail(test, kErrFlashIdMismatch);
    }
    if (std::memcmp(device, test->selectedFlashId, count) == 0) return 1;
    PortLog(test,
            "\r\n ------------ STEP 0: Read Flash ID and Compare with Select Database "
            "---------------- \r\n");
    PortLogF(test, "\r\n Device Flash ID : 0x%X 0x%X 0x%X 0x%X 0x%X 0x%X \r\n", device[0],
             device[1], device[2], device[3], device[4], device[5]);
    const uint8_t* s = test->databaseFlashId;
    PortLogF(test, "\r\n Database Flash ID : 0x%X 0x%X 0x%X 0x%X 0x%X 0x%X \r\n", s[0], s[1], s[2],
             s[3], s[4], s[5]);
    return StepFail(test, kErrFlashIdMismatch);
}

// Reduces the ID table to one channel mask per CE row and leaves the judgement to the two mask
// checks. It sets errorCode itself and returns 0 at the end, so that both checks can run.
int CheckFlashCEBalace(VRXTest* test) {
    BeginStep(test, "Check Flash CE Balace");
    PortLog(test, "[CheckFlashCEBalace]: Start to issue command [0x20] \r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    // Bit n stands for channel n: a row with IDs on channels 0 and 2 gets the mask 5. Rows start
    // at 0, so one without IDs stays empty.
    uint32_t masks[kFlashIdCeRows] = {};
    for (int row = 0; row < kFlashIdCeRows; ++row) {
        for (int channel = 0; channel < kFlashIdChannels; ++channel) {
            const uint8_t* id = Position(reply, row * kFlashIdChannels + channel);
            if (id[0] != 0 && id[1] != 0xFF) masks[row] |= 1u << channel;
        }
    }
    bool ok = true;
    if (!CheckChannelCeMasks(masks)) {
        test->errorCode = kErrCeLayout;
        ok = false;
    }
    // Runs only for IntelL06B, and even after the first check failed; if both fail,
    // kErrCeUnbalance replaces kErrCeLayout.
    if (test->IntelL06B && !CheckChannelMaskSet(masks)) {
        test->errorCode = kErrCeUnbalance;
        ok = false;
    }
    return ok ? 1 : 0;
}

// Sends the C2 command and then checks that the flash ID still matches the selected one. The order
// matters: an ID read before the command would say nothing about its effect.
int Check_MicronIntel_WillnotChangeByRomCode(VRXTest* test) {
    BeginStep(test, "Check Micron/Intel Flash");
    PortLog(test, "[Check_MicronIntel_WillnotChangeByRomCode]: Start to issue command [0xC2] \r\n");
    CmdStatus status{};
    if (!CheckFlashVendorC2(&status, test->image.driveHandle, test->transport)) {
        return StepFail(test, kErrHardReset, &status);
    }
    // Gives the drive time after the command before the next one asks for the ID.
    EngineSleep(50);
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    const uint8_t* device = DeviceFlashId(reply);
    // Every known maker is compared over IdBytes here, including 0x89, for which CompareFlashId
    // looks at one byte. A reply without a known maker is not compared.
    if (device != nullptr && std::memcmp(device, test->selectedFlashId, IdBytes(test)) != 0) {
        return StepFail(test, kErrFlashIdCompare);
    }
    return 1;
}
