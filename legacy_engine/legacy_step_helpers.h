// Small routines several legacy steps share: a flash-ID read that waits for
// a known flash maker, the capacity, serial number and pretest time in the
// port's row, the log of a failed flash-ID compare, and the signed
// difference of a byte's two nibbles.
#pragma once

#include <cstdint>

#include "devio/vendor.h"
#include "legacy_engine/legacy_job.h"

// The flash-ID reply of F0 20 holds 32 entries of 8 bytes from byte 48; an
// entry is populated when each of its first 4 bytes is below 0xFF, and its
// first byte names the flash maker.
inline constexpr uint32_t kFlashIdEntryCount = 32;

// 1 when the maker code is one this tool knows.
bool IsKnownFlashMaker(uint8_t maker);
// 1 when the populated entries that name a maker all name the same known one.
bool FlashMakersKnown(const uint8_t* reply);

// Reads the flash-ID reply (into reply, 1024 bytes, when given) up to five
// times, a second apart, until a known maker answers: nonzero then. A failed
// read ends it at once; either failure leaves ErrorCode 87.
int ReadFlashIdRetry7081(VRXTest7081* job, uint8_t* reply = nullptr);

// Writes the capacity ("%d MB"), the serial number and the pretest time into
// the port's row, each where the list has its column; always nonzero.
int ShowPortCapacity7081(VRXTest7081* job);

// Writes "\Log file\CompareFailFlashID.txt" under the program folder anew:
// both flash IDs and the first 512 bytes of the flash-ID reply. 0 when the
// file was written and closed; EOF when it could not be created or written.
int LogFlashIdCompareFail(const uint8_t* flashIdBuffer, const uint8_t* expectedId,
                          const uint8_t* databaseId);

// Whether the board in front of the drive keeps a watchdog on long vendor
// work (a test fixture, or any bridge), and the time it is armed with: twice
// the run's time-out, in the watchdog's 16 bits.
bool FixtureWatchdogUsed7081();
uint16_t FixtureWatchdogSeconds7081();

// The high nibble minus the low nibble, -15 to 15.
int8_t NibbleDifference(uint8_t value);
