// The tester update: instead of running a drive, a port's worker rewrites the
// firmware of the board the drive sits in. A fixture (tester kind 1) has an
// EEPROM image and an SD card image, a plain board (kind 0) only the EEPROM
// image, and the Genesys bridge (kind 2) a serial flash reached through its
// own 6-byte command set. The result goes into the port's row like a run's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "legacy_engine/legacy_job.h"

// The bridge image's layout: 896 blocks of 64 bytes, the bridge's own
// descriptor kept where it was, the CRC at the end.
inline constexpr uint32_t kBridgeImageSize = 57344;
inline constexpr uint32_t kBridgeBlockSize = 64;
inline constexpr uint32_t kBridgeDescriptorOffset = 57088;
inline constexpr uint32_t kBridgeCrcOffset = 57341;
inline constexpr uint32_t kBridgeDateOffset = 8224;
// The SD image: two 64 KiB halves; its date field near the end.
inline constexpr uint32_t kTesterSdImageSize = 131072;
inline constexpr uint32_t kTesterSdDateOffset = 130571;
// The EEPROM image's date text (kind 0).
inline constexpr uint32_t kTesterEepromDateOffset = 524;

// The worker of a port in the "Update Tester" mode: ErrorCode 0 on a pass
// (TesterUpdated 1), 19 when the EEPROM or bridge update failed, 20 when the
// SD update failed. Reports the result and raises DoneFlag; returns 0.
int UpdateTesterThread(VRXTest7081* job);
// Clears the port's cells and shows "Initial"; returns 1.
int TesterInitialStep(VRXTest7081* job);
// 1 when the image went into the tester and read back the same, else 0.
int UpdateTesterEEPROM(VRXTest7081* job);
int UpdateTesterSD(VRXTest7081* job);
int UpdateTester(VRXTest7081* job);

// CRC-16/USB: polynomial 0x8005 reflected, initial 0xFFFF, final XOR 0xFFFF.
uint16_t Crc16Usb7081(const uint8_t* bytes, size_t length);
// The SD image's date as FwDate takes it: "201y-mm-dd" from the year letter
// ('K' is 2011) and the month and day characters. Returns 0 and leaves date
// as it was when the letter is below 'K' or past the decade ('T' and on
// would not be a year of the 2010s).
int SdImageDate7081(const uint8_t* sdImage, char date[10]);
