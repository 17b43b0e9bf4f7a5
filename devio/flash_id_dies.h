// The dies a VX7081-generation flash-ID reply (F0 20, 1024 bytes) names in
// its byte 11: CEs less one in bits 0-2, channels less one in bits 3-5. Every
// reader of that byte takes it from here, so that a page's labels, a size
// check and the engine's per-die reads name the same die the same way.
#pragma once

#include <cstdint>

struct FlashIdDies {
    uint32_t ces = 1;       // CEs a channel
    uint32_t channels = 1;  // channels
    uint32_t count() const { return ces * channels; }
};

inline FlashIdDies FlashIdDiesOf(const uint8_t* reply) {
    FlashIdDies dies;
    dies.ces = (reply[11] & 7u) + 1;
    dies.channels = ((reply[11] >> 3) & 7u) + 1;
    return dies;
}
