// What the files of the simulated drive share and nobody else needs.
// Internal to sim/drive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace sim {

// A text in a fixed field of `size` bytes, blank-padded (the INQUIRY names).
inline void PutPadded(uint8_t* out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

// A command that moves data waits out the latency fault first, on the
// thread that sends it and outside the drive's lock.
inline void WaitLatency(uint32_t latencyMicros, uint32_t dataLength) {
    if (latencyMicros != 0 && dataLength != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(latencyMicros));
    }
}

}  // namespace sim
