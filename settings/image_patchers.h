// The per-drive patches that a port's run writes into its own copies of the
// firmware set's images: the WWN and model name into the ISP image's IDENTIFY
// data and CID strings, the port's PSID and MSID into the CID bins, values of
// the drive's system data and a fixed flag into the MPISP parameter block,
// and the two rewrites of the set's "\CSS\ISP7093.bin".
//
// Every patcher takes the image with its length, walks the bin table up to
// its end marker and checks every byte it would write against the length
// first: an image whose bins do not lie inside it is refused (0) and left
// exactly as it was. They keep no state and touch nothing shared, so port
// threads call them at the same time on their own images; the two file
// rewrites are serialised among themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "devio/transport.h"

inline constexpr size_t kModelNameLength = 40;
inline constexpr size_t kPsidLength = 32;
inline constexpr size_t kMsidLength = 16;
inline constexpr uint32_t kSystemDataSize = 4096;

// Where the patches land.
inline constexpr uint32_t kCidWwnFlagAt = 460;       // CID data byte, bit 0x40
inline constexpr uint32_t kCidModelAt = 296;         // CID data, 40 bytes swapped
inline constexpr uint32_t kCidPsidAt = 53;           // CID data, 32 bytes as given
inline constexpr uint32_t kCidMsidAt = 101;          // CID data, 16 bytes as given
inline constexpr uint32_t kIdentifyModelAt = 54;     // IDENTIFY words 27-46
inline constexpr uint32_t kIdentifyWwnAt = 216;      // IDENTIFY words 108-115
inline constexpr uint32_t kParamDriveValuesAt = 32;  // parameter block bytes 32-36
inline constexpr uint32_t kParamFlagAt = 45;         // parameter block byte 45, bit 0

// `CParameterPage::PatchImageWWN`: sets bit 0x40 of CID data byte 460 and
// writes the WWN (hexadecimal text, two digits a byte, up to 16 bytes, ending
// at the first pair that is not hexadecimal; the rest zero) pair-swapped into
// IDENTIFY bytes 216-231 of every ISP bin. 1, or 0 with the image unchanged.
int PatchImageWWN(uint8_t* image, uint32_t size, const char* wwnText);

// `CParameterPage::PatchImageModelName`: the model (blank-padded to 40
// characters, cut at 40) pair-swapped into CID data bytes 296-335 and
// IDENTIFY bytes 54-93. 1, or 0 with the image unchanged.
int PatchImageModelName(uint8_t* image, uint32_t size, const char* model);

// `CParameterPage::SetParamBlockFlag`: parameter-block byte 45 |= 0x01 in
// every MPISP bin. 1, or 0 with the image unchanged.
int SetParamBlockFlag(uint8_t* image, uint32_t size);

// The five drive values of a 4096-byte system-data read into parameter-block
// bytes 32-36 of every MPISP bin (the part of PatchImageFromDrive that needs
// no drive). 1, or 0 with the image unchanged.
int PatchParamBlockFromSystemData(uint8_t* image, uint32_t size,
                                  const uint8_t systemData[kSystemDataSize]);

// `CParameterPage::PatchImageFromDrive`: reads the drive's flash-ID reply
// and, when its firmware state is 4, the system data it names, then patches
// as above (zeros when the state is not 4: there is nothing to read). A read
// that fails, or a reply that is not the drive's answer (a flash-ID reply,
// or a produced drive's system page, the one way in refuses: why is said
// in *problem when given), leaves the image unchanged and returns 0, so the
// run can stop instead of writing zeros, 0xFF or noise over the drive's
// values.
int PatchImageFromDrive(CmdStatus* status, DriveHandle handle, TransportMode transportMode,
                        uint8_t* image, uint32_t size, std::string* problem = nullptr);

// `CParameterPage::PatchImageVendor32` (the port's PSID, 32 bytes) and
// `CParameterPage::PatchImageField16` (its MSID, 16 bytes): copied byte for
// byte into every CID bin. 1, or 0 with the image unchanged.
int PatchImageVendor32(uint8_t* image, uint32_t size, const uint8_t psid[kPsidLength]);
int PatchImageField16(uint8_t* image, uint32_t size, const uint8_t msid[kMsidLength]);

// The drive's own ISP parts, as the read-back of its ISP copy gives them (a
// 1024-byte head, then the ISP code), laid into a new ISP image: the head at
// the start of the CID bin's data (cut to that bin), the code over the whole
// of the ISP bin's data. The bin table and the bins' headers are never
// written, so the image still lists its bins after it (the caller renews the
// digests with its next patch). 1, or 0 with the image unchanged when it
// lacks a CID or an ISP bin or when driveSize (the bytes read) falls short
// of DriveIspBytesNeeded.
inline constexpr uint32_t kDriveIspHeadSize = 1024;
int MergeDriveIspParts(uint8_t* image, uint32_t size, const uint8_t* drive, uint32_t driveSize);
// The bytes of a read-back that MergeDriveIspParts needs for this image: the
// head and as much code as its ISP bin holds. 0 when it lacks either bin.
uint32_t DriveIspBytesNeeded(const uint8_t* image, uint32_t size);
// Why a read-back (driveSize bytes) is not the drive's whole ISP as this
// image's bins take it, checked before anything of it is merged; nullptr
// when it is. It must hold DriveIspBytesNeeded bytes, a head that is
// neither all erased nor all zero, where this image's ISP bin carries its
// ISP key (neither all 0x00 nor all 0xFF) the same key at the same place of
// its code, and the ISP whole by what it carries of itself (IspOwnProblem),
// no longer than this image's ISP bin: a read-back of erased pages, of
// noise, with a page missing or cut off anywhere has no such ISP.
const char* DriveIspReadBackProblem(const uint8_t* image, uint32_t size, const uint8_t* drive,
                                    uint32_t driveSize);

// An ISP in its raw form (the 1024-byte head, then the code), as a drive's
// copy holds it, carries what it is: the length of its code at head bytes
// 16-19 (little-endian), the ISP key at bytes 516032-516063 and its keyed
// digest at 516064-516095: SHA-256 of the key, then of the head and the
// code with the digest's own bytes zeroed.
inline constexpr uint32_t kIspOwnLengthAt = 16;
inline constexpr uint32_t kIspOwnKeyAt = 516032;
inline constexpr uint32_t kIspOwnDigestAt = 516064;
inline constexpr uint32_t kIspOwnDigestSize = 32;
// Why the rawSize bytes of a raw ISP are not that ISP whole by its own
// length and digest; nullptr when they are.
const char* IspOwnProblem(const uint8_t* raw, uint32_t rawSize);
// The keyed digest a raw ISP should carry (over the length its head names):
// 1, or 0 when its head names a length raw does not hold or one that ends
// before the digest.
int IspOwnDigest(const uint8_t* raw, uint32_t rawSize, uint8_t digest[kIspOwnDigestSize]);
// Renews the keyed digest of the ISP a combined image carries (the head at
// the front of its CID bin's data, the code its ISP bin's data) after a
// patch of the head or the code, so that the ISP a drive is given reads
// back as whole. An image whose ISP names no length of its own that its ISP
// bin holds (nothing to renew) is left as it was. 1, or 0 when the image
// lacks a CID or an ISP bin.
int RenewIspOwnDigest(uint8_t* image, uint32_t size);
// The image's digests after a patch: its ISP's own (RenewIspOwnDigest) and
// then every bin's (UpdateCSSDigests). 1, or 0 when either could not be
// made.
int RenewImageDigests(uint8_t* image, uint32_t size);

// `CParameterPage::CopyISPForLinuxTool`: writes the image (its own length)
// over the set's "\CSS\ISP7093.bin" and copies that file to "\File For Linux
// Tool\ISP7093.bin". Each port's write and copy is whole: ports never
// interleave. 1, or 0 when the set has no ISP image or a write fails.
int CopyISPForLinuxTool(const uint8_t* image, uint32_t size);

// `CParameterPage::UpdateCSSISPFile`: the run's WWN patched into the set's
// "\CSS\ISP7093.bin" with its digests renewed. 1, or 0 when the file cannot
// be read, patched or written back (the file is then as it was).
int UpdateCSSISPFile(const char* wwnText);
