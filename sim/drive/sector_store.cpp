#include "sim/drive/sector_store.h"

#include <algorithm>
#include <cstring>

namespace sim {

void SectorStore::Read(uint64_t lba, uint64_t count, uint8_t* out) const {
    while (count != 0) {
        uint64_t chunk = lba / kChunkSectors;
        uint64_t first = lba % kChunkSectors;
        uint64_t n = std::min(count, kChunkSectors - first);
        size_t bytes = static_cast<size_t>(n * kSectorSize);
        auto it = chunks_.find(chunk);
        if (it == chunks_.end()) {
            std::memset(out, 0, bytes);
        } else {
            std::memcpy(out, it->second.get() + first * kSectorSize, bytes);
        }
        out += bytes;
        lba += n;
        count -= n;
    }
}

void SectorStore::Write(uint64_t lba, uint64_t count, const uint8_t* in) {
    while (count != 0) {
        uint64_t chunk = lba / kChunkSectors;
        uint64_t first = lba % kChunkSectors;
        uint64_t n = std::min(count, kChunkSectors - first);
        size_t bytes = static_cast<size_t>(n * kSectorSize);
        std::unique_ptr<uint8_t[]>& data = chunks_[chunk];
        if (!data) data = std::make_unique<uint8_t[]>(kChunkBytes);  // zeroed
        std::memcpy(data.get() + first * kSectorSize, in, bytes);
        in += bytes;
        lba += n;
        count -= n;
    }
}

}  // namespace sim
