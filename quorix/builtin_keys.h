// The key values built into the library, generated from the key set that
// the build names (QUORIX_KEY_SET_DIR). Read-only for the life of the process.
#pragma once

#include <cstdint>

namespace quorix {

struct BuiltinKeys {
    uint8_t packageModulus[256];  // package verification key, big-endian, exponent 65537
    uint8_t ispKey[32];           // compared with and hashed into ISP images
    uint8_t preDefKey[64];        // `PreDefKey` of the SK map
    uint8_t attributeId[32];      // identifier of the trailing attribute block
};

extern const BuiltinKeys kBuiltinKeys;

}  // namespace quorix
