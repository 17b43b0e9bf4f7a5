/*
 * Reads the read-back fault of a drive's section and overwrites the bytes of a read with it in
 * place. A key that is absent leaves the caller's value alone, so defaults must be set beforehand.
 * SpoilIspRead knows nothing of the page range; its caller has to apply it.
 */
#include "sim/drive/isp_read_back.h"

#include <cstring>

#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"

namespace sim {

const char* ParseIspReadBackKey(const RigFile& file, const std::string& section, IspReadBack* out,
                                IspReadBackPages* pages) {
    if (std::optional<std::string> value = file.Get(section, "IspReadBack")) {
        const std::string name = Trim(*value);
        if (name == "Erased") {
            *out = IspReadBack::kErased;
        } else if (name == "Random") {
            *out = IspReadBack::kRandom;
        } else if (name == "Cut") {
            *out = IspReadBack::kCut;
        } else if (name == "PageCut") {
            *out = IspReadBack::kPageCut;
        } else {
            return "IspReadBack";
        }
    }
    if (std::optional<std::string> value = file.Get(section, "IspReadBackPages")) {
        const std::string text = Trim(*value);
        const size_t dash = text.find('-');
        // "17-63" gives 17 and 63. Without a dash the substring is the whole text, so "17" gives
        // 17 for both ends.
        std::optional<uint64_t> first = ParseNumber(text.substr(0, dash));
        std::optional<uint64_t> last =
            dash == std::string::npos ? first : ParseNumber(text.substr(dash + 1));
        // Emptiness is tested before the values are read; "63-17" is refused.
        if (!first || !last || *first > *last || *last > 0xFFFF) return "IspReadBackPages";
        pages->first = static_cast<uint32_t>(*first);
        pages->last = static_cast<uint32_t>(*last);
    }
    return nullptr;
}

void FillNoise(uint32_t seed, uint8_t* bytes, uint32_t length) {
    // The multiplication sets neighbouring seeds apart: 0 starts at 0x9E3779B9, 1 at 0x3C6EF36A.
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (uint32_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<uint8_t>(state >> 11);
    }
}

void SpoilIspRead(IspReadBack fault, uint32_t at, uint32_t middle, uint32_t seed, uint8_t* bytes,
                  uint32_t length) {
    switch (fault) {
        case IspReadBack::kWhole:
            return;
        case IspReadBack::kCut:
            // Places before the middle stay whole; from there on the read is erased.
            if (at < middle) return;
            [[fallthrough]];
        case IspReadBack::kErased:
            std::memset(bytes, 0xFF, length);
            return;
        case IspReadBack::kPageCut:
            // An odd length erases the larger part: of 5 bytes, 2 stay.
            std::memset(bytes + length / 2, 0xFF, length - length / 2);
            return;
        case IspReadBack::kRandom:
            FillNoise(seed, bytes, length);
            return;
    }
}

}  // namespace sim
