#include "sim/drive/isp_read_back.h"

#include <cstring>

#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"

namespace sim {

const char* ParseIspReadBackKey(const RigFile& file, const std::string& section, IspReadBack* out) {
    std::optional<std::string> value = file.Get(section, "IspReadBack");
    if (!value) return nullptr;
    const std::string name = Trim(*value);
    if (name == "Erased") {
        *out = IspReadBack::kErased;
    } else if (name == "Random") {
        *out = IspReadBack::kRandom;
    } else if (name == "Cut") {
        *out = IspReadBack::kCut;
    } else {
        return "IspReadBack";
    }
    return nullptr;
}

void SpoilIspRead(IspReadBack fault, uint32_t at, uint32_t middle, uint32_t seed, uint8_t* bytes,
                  uint32_t length) {
    switch (fault) {
        case IspReadBack::kWhole:
            return;
        case IspReadBack::kCut:
            if (at < middle) return;
            [[fallthrough]];
        case IspReadBack::kErased:
            std::memset(bytes, 0xFF, length);
            return;
        case IspReadBack::kRandom: {
            uint32_t state = seed * 2654435761u + 0x9E3779B9u;
            for (uint32_t i = 0; i < length; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                bytes[i] = static_cast<uint8_t>(state >> 11);
            }
            return;
        }
    }
}

}  // namespace sim
