// The ID Table page's two decodes, free of any widget: a drive's 512-byte
// IDENTIFY data as title rows (a word's title and value) and description
// rows (empty item, one flag or field each), and its 512-byte SMART data as
// one row per attribute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace idtable {

inline constexpr int kIdentifyBytes = 512;
inline constexpr int kSmartBytes = 512;
inline constexpr uint8_t kChecksumSignature = 0xA5;

struct IdRow {
    std::string item;         // empty for a description row
    std::string description;  // the value of a title row
};

// What word 255 says about the page: with the signature 0xA5 in its low byte
// the 512 bytes must sum to 0 (mod 256); without it there is nothing to check.
enum class Checksum { kValid, kBad, kNotUsed };
Checksum VerifyChecksum(const uint8_t* data);

// The rows of the IDENTIFY data, in the list's order.
std::vector<IdRow> DecodeIdentify(const uint8_t* data);

struct SmartRow {
    std::string id;
    std::string current;
    std::string worst;
    std::string data;
};

// One row per attribute entry whose ID is not 0: 30 entries of 12 bytes from
// byte 2; the raw value is the whole six bytes of the entry (bytes 5-10).
std::vector<SmartRow> DecodeSmart(const uint8_t* data);

}  // namespace idtable
