// The flash checks of the full run, and the flash-ID helpers they share with
// the identity steps.
#pragma once

#include <cstddef>
#include <cstdint>

class VRXTest;

int CompareFlashId(VRXTest* test);
int CheckFlashCEBalace(VRXTest* test);
int Check_MicronIntel_WillnotChangeByRomCode(VRXTest* test);
// Position p (CE row p / 4, channel p mod 4) of a flash-ID reply's table.
const uint8_t* FlashIdPosition(const uint8_t* reply, int p);
// CheckFlashIdCount bounded to the six bytes of an ID.
size_t FlashIdCompareBytes(const VRXTest* test);
