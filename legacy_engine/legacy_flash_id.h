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
// clear) a reply counts only when it is plausible, and once the job took the
// ISP copies' addresses only when it names those. PhaseCode: 176 while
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

// The ISP copies' blocks a flash-ID reply names (564-565 the first, 566-567
// the second, high byte first; the download addresses the second copy by
// location 564 and block 567): nullptr when they may be the copies, else
// why not. Block 0, the information block (560-561) and the table block
// (562-563) hold the drive's system data; one block cannot hold both copies.
const char* IspCopyBlocksProblem7081(const uint8_t* reply);
// The copies' addresses into the job: from this reply when the job holds
// none yet, else the reply must name the ones the job already took. 0 (the
// job unchanged) when the reply names others or blocks no copy can be, so
// that nothing is read, erased or written at an address a broken reply gave.
int TakeIspCopyBlocks7081(VRXTest7081* job, const uint8_t* reply);
// Why a read of the information page (page 1 of the block at 560-561) is
// not the page of this drive: nullptr when it may be. A drive whose flash-ID
// reply names an information block (byte 9, bit 0 or 1) holds one that
// begins with its tag "VX7081PARA".
const char* InfoPageProblem7081(const uint8_t* reply, const uint8_t* page, uint32_t length);
// The information page read as the steps read it: F0 0A at the block of
// reply bytes 560-561, page 1, as system data, `sectors` sectors; 0 when
// the read fails or the page is not this drive's (InfoPageProblem7081).
int ReadInfoPage7081(VRXTest7081* job, const uint8_t* reply, uint8_t* page, uint32_t sectors);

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
