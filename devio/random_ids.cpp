#include "devio/random_ids.h"

#include <openssl/rand.h>

#include <cstring>

namespace {

// A uniform value below bound from the cryptographic generator (rejection
// keeps the draw unbiased). False when the generator fails.
bool RandomBelow(uint32_t bound, uint32_t* out) {
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    for (;;) {
        uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) return false;
        if (value < limit) {
            *out = value % bound;
            return true;
        }
    }
}

}  // namespace

int MakeRandomString(char* out, int length, int /*seed*/) {
    // Parallel ports ask within the same second: a time seed would hand them
    // the same identifiers.
    if (out == nullptr || length < 0) return 0;
    for (int i = 0; i < length; ++i) {
        uint32_t value = 0;
        if (!RandomBelow(36, &value)) {
            out[0] = '\0';
            return 0;
        }
        out[i] = value < 26 ? static_cast<char>('A' + value) : static_cast<char>('0' + value - 26);
    }
    out[length] = '\0';
    return 1;
}

int MakeRandomPermutation(int n, int count, uint8_t* out) {
    if (out == nullptr || n < 1 || n > 512 || count < 1 || count > 512) return 0;
    uint8_t table[512];
    for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(i % 256);
    for (int i = 0; i < count; ++i) {
        uint32_t j = 0;
        if (!RandomBelow(static_cast<uint32_t>(n), &j)) return 0;
        const uint8_t held = table[i];
        table[i] = table[j];
        table[j] = held;
    }
    std::memcpy(out, table, static_cast<size_t>(count));
    return 1;
}
