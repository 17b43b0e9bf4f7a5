// Signed firmware packages and key files for the separate Linux production
// tool, written into "\File For Linux Tool\RSABin" instead of the firmware
// set when [OPTION] Vavira is set. Each package is a 1024-byte package header
// (signed through the outside signing library) followed by a firmware image;
// the boot ISP and ISP images carry a key block and a signature of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/firmware_set.h"

inline constexpr uint32_t kPackageHeaderSize = 1024;
inline constexpr uint32_t kPackageMagic = 0xDDBBCCAA;
inline constexpr uint32_t kHeaderFileSize = 512;
inline constexpr uint32_t kDriveParamBlockSize = 649;
inline constexpr uint32_t kBootIspSize = 14336;
inline constexpr uint32_t kPackageIspImageSize = 0xA0400;

// Package kinds.
enum PackageKind : int {
    kPackageDramSet = 1,
    kPackageMpisp = 2,
    kPackageIsp = 5,
    kPackageRdtIsp = 7,
    kPackagePretest = 11,
    kPackageUnlockAccess = 12,
    kPackageInvalidKeyFlag = 13,
};
// The file a kind is written to ("DRAMSETPKG_RSA.bin", ...).
const char* PackageFileName(int kind);
// How many image bytes a kind reads from its source (0 for header-only kinds).
uint32_t PackageReadLimit(int kind);

// The header of a kind, without digests and signature (0xFF there).
void BuildPackageHeader(int kind, int keySet, const uint8_t publicKey[256],
                        uint8_t header[kPackageHeaderSize]);
// `PackDriveSetting`: the two DRAM option bytes of the DRAM package.
void PackDriveSetting(const ConfigOptions& options, uint8_t out[2]);
// `DriveParamBlock`: the 649-byte block of the pretest package.
void BuildDriveParamBlock(const FirmwareSetConfig& config, uint32_t capacity,
                          const uint8_t defaultSignal[7], uint8_t block[kDriveParamBlockSize]);
// The two records a port run hands the second command path with the DRAMSET
// and pretest packages: the DRAM option bytes and the pretest's key record
// (drive parameter block of the configuration's capacity, with the default
// signal values of the ISP source "\Firmware\7093\OriginalFW\ISP7093.bin"
// as the packages carry them). Unless built, both records are zeroed.
enum class RunRecords { kBuilt, kNoCapacity, kNoIspSource };
RunRecords BuildSignedRunRecords(const FirmwareSetConfig& config, uint8_t dramSetOption[2],
                                 uint8_t pretestKey[kDriveParamBlockSize]);
// `FillSignatureId`: the 32-byte identifier of a boot ISP key block (the fixed
// bytes when given is null).
void FillSignatureId(uint8_t id[32], const uint8_t* given = nullptr);

// The key blocks of signed images, for key set keySet (0-2) of publicKey:
// `FillISPSignatureBlock` of a 656384-byte ISP image (public key at
// 0xA01F0, the magic at 0xA02F0, the key-set bit at 0xA02F4, 0xFF behind);
// `FillImageSignatureBlock` of a 14336-byte boot ISP image (bytes
// 6576..6911: the id, the SHA-256 of image bytes 7168..14335, the public
// key, the magic and the key-set bit).
inline constexpr uint32_t kIspSignedLength = 0xA0300;
inline constexpr uint32_t kBootSignedLength = 6912;
void FillISPSignatureBlock(uint8_t* image, const uint8_t publicKey[256], int keySet);
void FillImageSignatureBlock(uint8_t* bootImage, const uint8_t id[32], const uint8_t publicKey[256],
                             int keySet);
// Signs the SHA-256 of length bytes of data with the signing library's
// `Sign_Hash` into the 256 bytes at signature. false when the library is not
// bound or refuses.
bool SignHashOf(const uint8_t* data, uint32_t length, uint8_t* signature);

// `CheckPackageId`: reads back the kind field(s) of a written package. 1 or 0.
int CheckPackageId(const std::string& folder, int kind);

// `CParameterPage::CreateRSABinFiles`: every package, key and header file,
// each checked. versionField: the page's 8-character firmware version. 1 on
// success; 0 after the failing step's box, with "\File For Linux Tool\RSABin"
// as it was.
int CreateRSABinFiles(FirmwareSetConfig& config, const char* versionField);
