// Verification and unpacking of "Package.pkg" (layout in package_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quorix/package_format.h"

namespace quorix {

inline constexpr size_t kRewriteSlotSize = 128;

// Opens `path` (a program-built name: backslashes allowed) for binary
// reading: 1 not opened. A null buffer stores the size in *length and gives
// 0; with a buffer, 2 when *length is below the size, 5 when the read came
// short, else 0.
int ReadFileToBuffer(const char* path, uint8_t* buffer, uint64_t* length);

// Checks the signature of a whole package held in memory against a 256-byte
// big-endian modulus (exponent 65537): 0 valid, 3 digest failure, 7 bad
// signature, 10 too short to hold a signature, 14 the key cannot be made.
int VerifyPackage(const uint8_t* package, size_t size, const uint8_t* modulus,
                  size_t modulusLength);

// Writes the files of a verified package (`signedLength` bytes before its
// signature) under `folder`. The whole layout is checked before anything is
// written: 10 for entries, names or data outside the signed part, names of
// 256 bytes or more, and names that climb out of the folder (a name ends at
// its first zero byte). Then 8 or 9
// when a file cannot be created or is written short (earlier files stay).
// Existing files are kept unless their target path contains the text of one
// of the slots (128 bytes each, zero-terminated).
int UnpackFramePackage(const uint8_t* package, size_t signedLength, const std::string& folder,
                       int slotCount, const char (*slots)[kRewriteSlotSize]);

// The whole operation with a given key and target folder.
int DecryptFrameImage(const char* packagePath, const uint8_t* modulus, size_t modulusLength,
                      const std::string& folder);

// The export's body: the built-in key, the program folder.
int DecryptFrameImage(const char* packagePath);

}  // namespace quorix
