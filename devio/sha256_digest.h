// SHA-256 of a block of bytes.
#pragma once

#include <cstdint>

// SHA-256 of length bytes into digest[32]. 1, or 0 (digest zeroed) when the
// digest could not be computed.
int CalcSHA256(const void* data, uint32_t length, uint8_t digest[32]);
