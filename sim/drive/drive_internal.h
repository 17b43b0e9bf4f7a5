// What the files of the simulated drive share and nobody else needs.
// Internal to sim/drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// A text in a fixed field of `size` bytes, blank-padded (the INQUIRY names).
inline void PutPadded(uint8_t* out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

}  // namespace sim
