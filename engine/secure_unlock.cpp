// The secure unlock of a locked controller: its challenge is signed by
// Quorix with the factory's private key and sent back; the controller then
// reports the state it is in. An answer goes out only when Quorix signed it.
// Whether an unlock is due comes from the firmware state and the system block.
#include "engine/secure_unlock.h"

#include <cstring>

#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/step_frame.h"
#include "settings/quorix_binding.h"

namespace {

constexpr uint32_t kChallengeSize = sizeof(VRXTest::unlockChallenge);
constexpr uint32_t kAnswerSize = 1536;
constexpr uint32_t kChallengeState = 16;
constexpr uint32_t kChallengeRequest = 17;
constexpr uint32_t kAnswerDeviceData = 1028;
constexpr uint32_t kDeviceDataSize = 32;
constexpr uint32_t kSystemDeviceDataAt = 53;
constexpr uint8_t kProducedMarker = 0x52;
constexpr uint8_t kUnlocked = 1;
static_assert(kChallengeSize == 512);

// The flash-ID reply (retried while the drive restarts) and the system block
// it names; false with error 160 or 180 when either cannot be read.
bool ReadSystemBlock(VRXTest* test, uint8_t reply[kFlashIdReplySize], uint8_t system[1024]) {
    CmdStatus status{};
    return RetryFlashIdReply(test, &status, reply, kErrGetFwStatus) &&
           ReadSystemBlockPage(test, &status, reply, system, 1024);
}

}  // namespace

int QuerySecureFwState(VRXTest* test) {
    uint8_t reply[kFlashIdReplySize];
    uint8_t system[1024];
    if (!ReadSystemBlock(test, reply, system)) return 0;
    if (system[15] == kProducedMarker) return 4;
    return reply[kFlashIdFwStateByte];
}

int GetUnlockChallenge(VRXTest* test, uint8_t* state) {
    // A reply that does not arrive must not leave an old state behind.
    std::memset(test->unlockChallenge, 0, sizeof test->unlockChallenge);
    CmdStatus status{};
    if (!ReadUnlockChallenge(&status, test->image.driveHandle, test->unlockChallenge,
                             test->transport)) {
        return StepFail(test, kErrUnlockChallenge, &status);
    }
    *state = test->unlockChallenge[kChallengeState];
    return 1;
}

int ReadUnlockDeviceData(VRXTest* test, uint8_t out32[32]) {
    uint8_t reply[kFlashIdReplySize];
    uint8_t system[1024];
    if (!ReadSystemBlock(test, reply, system)) return 0;
    std::memcpy(out32, system + kSystemDeviceDataAt, kDeviceDataSize);
    return 1;
}

int SendUnlockAuthentication(VRXTest* test, uint8_t requestedState) {
    uint8_t answer[kAnswerSize] = {};
    std::memcpy(answer, test->unlockChallenge, kChallengeSize);
    answer[kChallengeRequest] = requestedState;
    // The device data is optional: without it the bytes stay zero, and its
    // read's failure is no failure of the unlock.
    const uint32_t error = test->errorCode;
    const int32_t commandStatus = test->commandStatusValue;
    if (!ReadUnlockDeviceData(test, answer + kAnswerDeviceData)) {
        std::memset(answer + kAnswerDeviceData, 0, kDeviceDataSize);
        PortLog(test, "[SendUnlockAuthentication]: no device data for the answer \r\n");
    }
    test->errorCode = error;
    test->commandStatusValue = commandStatus;

    PortLog(test, "[SendUnlockAuthentication]: Sign the challenge \r\n");
    const QuorixRsaUnlockFn sign = _Quorix_RSA_Unlock;
    const int signedResult =
        sign != nullptr ? sign(answer, test->privateKey, static_cast<int>(sizeof test->privateKey))
                        : -1;
    if (signedResult != 0) {
        PortLogF(test, "[SendUnlockAuthentication]: Quorix RSA unlock fail (%d) \r\n",
                 signedResult);
        return StepFail(test, kErrUnlockSign);
    }
    PortLog(test, "[SendUnlockAuthentication]: Send the answer [0xF1] \r\n");
    CmdStatus status{};
    if (!WriteUnlockAnswer(&status, test->image.driveHandle, answer, sizeof answer,
                           test->transport)) {
        return StepFail(test, kErrUnlockAnswer, &status);
    }
    return 1;
}

int DoAuthenticateUnlock(VRXTest* test) {
    PortLog(test, "[DoAuthenticateUnlock]: Get the unlock challenge [0xF0] \r\n");
    uint8_t state = 0;
    if (!GetUnlockChallenge(test, &state)) return 0;
    if (!SendUnlockAuthentication(test, kUnlocked)) return 0;
    if (!GetUnlockChallenge(test, &state)) return 0;
    PortLogF(test, "[DoAuthenticateUnlock]: Unlock state 0x%X \r\n", state);
    if (state != kUnlocked) return StepFail(test, kErrUnlockState);
    return 1;
}
