// The secure unlock of a locked controller: the challenge read, the signed
// answer sent, the state checked. Each sets its error on failure.
#pragma once

#include <cstdint>

class VRXTest;

// 2 when an unlock is due, the firmware state otherwise (4 for a drive marked
// by its system block), 0 after a failed read.
int QuerySecureFwState(VRXTest* test);
int DoAuthenticateUnlock(VRXTest* test);
int GetUnlockChallenge(VRXTest* test, uint8_t* state);
int SendUnlockAuthentication(VRXTest* test, uint8_t requestedState);
int ReadUnlockDeviceData(VRXTest* test, uint8_t out32[32]);
