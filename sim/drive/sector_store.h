// The media of a simulated drive: sectors that were never written read as
// zeros and cost nothing, so a 512 GB drive holds only what a test wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace sim {

inline constexpr uint32_t kSectorSize = 512;

class SectorStore {
  public:
    // count sectors from lba; the caller keeps the range inside the drive.
    void Read(uint64_t lba, uint64_t count, uint8_t* out) const;
    void Write(uint64_t lba, uint64_t count, const uint8_t* in);

    // Bytes held for written sectors.
    uint64_t BytesHeld() const { return chunks_.size() * kChunkBytes; }

  private:
    // Sectors are kept in small chunks: few enough map entries for a long
    // transfer, little waste for a scattered one.
    static constexpr uint64_t kChunkSectors = 8;
    static constexpr uint64_t kChunkBytes = kChunkSectors * kSectorSize;

    std::unordered_map<uint64_t, std::unique_ptr<uint8_t[]>> chunks_;
};

}  // namespace sim
