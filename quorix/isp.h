// ISP firmware: signing of a combined image (CSS header, bins, signature
// block) and the keyed-digest check of a raw ISP file.
//
// CSS header (first 1024 bytes of a combined image): bytes 656..991 hold seven
// 48-byte bin entries { u32 type, u32 offset, 8 zero bytes, SHA-256 of the
// bin's header length + image size bytes }; type 0xFFFFFFFF ends the table.
// Every bin starts with u32 header length, u32 image size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorix {

inline constexpr size_t CSS_HEADER_SIZE = 1024;
inline constexpr size_t kBinTableAt = 656;
inline constexpr size_t kBinEntrySize = 48;
inline constexpr size_t kBinEntryCount = 7;
inline constexpr size_t kBinEntryDigestAt = 16;
inline constexpr uint32_t kBinTypeIsp = 5;
inline constexpr uint32_t kBinTypeEnd = 0xFFFFFFFF;

// Offsets inside an ISP bin (or a raw ISP file).
inline constexpr size_t kIspKeyDigestAt = 515056;  // SHA-256 of the signer's public-key blob
inline constexpr size_t kIspKeyAt = 516032;        // the 32-byte ISP key
inline constexpr size_t kIspDigestAt = 516064;     // SHA-256(ISP key || file, this field zeroed)
inline constexpr size_t kIspFileSize = 656384;

// `_Quorix_RSA_ISP`: signs `image` in place; `length` includes the 1024
// bytes of the signature block at its end. 0, 6, 14, 15 or 18 (18 also when
// the ISP bin or its key-digest field lies outside the signed part, checked
// before anything is written).
int RSA_ISP(uint8_t* image, unsigned length, const char* pem, int pemLength);

// `_Quorix_Verify_ISP` against a given ISP key: 0, 1, 3, 4 or 5.
int Verify_ISP(const uint8_t* ispBin, const uint8_t ispKey[32]);
int Verify_ISP(const uint8_t* ispBin);

}  // namespace quorix
