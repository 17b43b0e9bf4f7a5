// What the VX7081-generation controller reports about itself and its flash,
// and whether the drive carries the flash the run expects: the parameter
// and identify pages, the flash-ID read with its plausibility rule, the
// maker and CH/CE layout check (step 5), the flash-ID compare (step 2) and
// the flash-ID table saved for the Linux tool. All return 1 on success and
// 0 on failure, leaving the cause in the job's codes.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

inline constexpr uint32_t kFlashIdReplyBytes = 1024;

// F0 04 and F0 3F: one 512-byte page each.
int ReadParameter7081(VRXTest7081* job, uint8_t* buffer512);
int ReadIdentify7081(VRXTest7081* job, uint8_t* buffer512);

// F0 20 (1024 bytes), up to 10 tries; with check set (and FlashIdSkip
// clear) a reply counts only when it is plausible. PhaseCode: 176 while
// reading, 177 while checking, 0 after a success.
int ReadFlashID7081(VRXTest7081* job, uint8_t* buffer1024, uint32_t check);
// Some ID group (CH outer, CE inner) carries the scan's five ID bytes; four
// are enough when byte 32 is 0xAD and bit 7 of byte 42 is set.
int CheckFlashIDPlausible7081(VRXTest7081* job, const uint8_t* reply);
// A check without a body: always 1.
int DummyCheck7081(VRXTest7081* job, void* first, void* second);
// Step 5: the maker of the scan's flash ID and the CH/CE layout.
int CheckFlashMaker7081(VRXTest7081* job);
// The first 512 bytes of the reply as "\File For Linux Tool\FLASHID.bin".
// FlashIdSaved is set once the file is written whole.
int SaveFlashIDBin7081(VRXTest7081* job, const uint8_t* reply);
// Step 2: the flash compare, the ISP block locations, the capacity, the
// running firmware's version and the pretest time.
int CompareFlashId7081(VRXTest7081* job, uint32_t unused);

// The flash-ID reply's fields the steps share.
inline uint32_t FlashIdCapacity(const uint8_t* reply) {
    return static_cast<uint32_t>(reply[20]) << 24 | static_cast<uint32_t>(reply[21]) << 16 |
           static_cast<uint32_t>(reply[22]) << 8 | reply[23];
}
// Group (CE, CH) of the ID table; ce < 8, channel < 4.
inline const uint8_t* FlashIdGroup(const uint8_t* reply, int ce, int channel) {
    return reply + 48 + 32 * ce + 8 * channel;
}
// Byte i (0..15) of FwDate and FwTag taken together.
char& FwIdentityByte(VRXTest7081* job, int i);
