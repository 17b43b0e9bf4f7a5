// The "Write CID" step of the VX7081 run: patches the controller's
// configuration block (the CID block, image bytes 384-639) and the rest of
// the image header from the configuration's CID settings file, then stamps
// the checksum of the image body. It sends nothing to the drive; Download
// ISP writes the patched image afterwards.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// The image header: the first 1024 bytes, with the CID block from byte 384
// (CID byte n is image byte 384 + n) and the body checksum at 1020-1023.
inline constexpr uint32_t kCidHeaderBytes7081 = 1024;
inline constexpr uint32_t kCidBlockAt7081 = 384;
inline constexpr uint32_t kCidBlockBytes7081 = 256;
inline constexpr uint32_t kCidChecksumAt7081 = 1020;

// Why the step failed, in PhaseCode and DetailCode (ErrorCode stays 64).
inline constexpr uint32_t kCidNoImage = 1;     // no image, or shorter than its header
inline constexpr uint32_t kCidNoSettings = 2;  // the CID settings file is missing

// Whether CID byte 76 bit 6 (the drive reports its identity items) is set:
// when the [CID] WWN key is non-zero or any of the identity item switches
// IdItemA, IdItemB, IdItemC, IdItemD, IdItemE and IdItemG is set. IdItemF
// does not count. The CID write and the QC that reads the block back both
// decide it here, so a drive never fails its own QC on this bit.
bool CidWwnBit7081(const VRXTest7081* job, int32_t wwnKey);

// CID byte 75: the temperature adjustment in sign and magnitude (-5 is
// 0x85). The magnitude has seven bits, so values beyond +-127 are clamped.
uint8_t CidTemperatureByte7081(int32_t adjust);

// The 32-bit wrapping byte sum of image bytes 1024 to size - 1; 0 for an
// image of the header alone or less.
uint32_t CidImageChecksum7081(const uint8_t* image, uint32_t size);
// Stamps that checksum into bytes 1020-1023, high byte first; image holds
// at least the header.
void PutCidImageChecksum7081(uint8_t* image, uint32_t size);

// The step: ErrorCode 64, status text "Write CID". Nonzero on success. It
// refuses (0, codes above) an image that is missing or shorter than its
// header, and a configuration without its CID settings file: a drive built
// with the defaults of a missing file would pass as configured.
int WriteCID7081(VRXTest7081* job);
