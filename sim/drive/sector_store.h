// The media of a simulated drive: sectors that were never written read as
// zeros and cost nothing, so a 512 GB drive holds only what a test wrote.
//
// What is written is kept as runs of sectors that repeat a block of content:
// a pass that fills gigabytes with one pattern (copy compare) is a single
// run, and so is one that stamps each sector with its own LBA in its last
// four bytes (the random method) or repeats a whole transfer buffer. Data
// without such a repetition costs its own size. Reads give back exactly the
// bytes that were written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sim {

inline constexpr uint32_t kSectorSize = 512;

class SectorStore {
  public:
    // count sectors from lba; the caller keeps the range inside the drive.
    void Read(uint64_t lba, uint64_t count, uint8_t* out) const;
    void Write(uint64_t lba, uint64_t count, const uint8_t* in);

    // Bytes held for written content (each shared block counted once).
    uint64_t BytesHeld() const;
    // Runs the written sectors are kept in.
    size_t RunCount() const { return runs_.size(); }
    // Forgets every written sector: all read as zeros again.
    void Clear() {
        runs_.clear();
        lastBlock_.reset();
    }

  private:
    // Sector i of a run (from its first LBA) holds block sector
    // (phase + i) mod period; a stamped run then carries that sector's LBA,
    // big-endian, in its last four bytes (zero in the block).
    struct Run {
        uint64_t count = 0;
        std::shared_ptr<const std::vector<uint8_t>> block;
        uint64_t period = 1;  // sectors in block
        uint64_t phase = 0;
        bool stamped = false;

        // Sector `index` of the run as its block holds it (stamp bytes zero).
        const uint8_t* Sector(uint64_t index) const;
        // Whether sector `index`, at `lba`, holds exactly these bytes.
        bool Holds(uint64_t index, uint64_t lba, const uint8_t* sector) const;
    };

    // Removes [lba, end) from the runs, keeping what lies around it.
    void Carve(uint64_t lba, uint64_t end);
    // Joins `left` with the run that begins where it ends, when that one
    // goes on with the same content.
    void MergeWithRight(std::map<uint64_t, Run>::iterator left);
    static bool Continues(const Run& left, const Run& right);
    static Run Encode(uint64_t lba, uint64_t count, const uint8_t* in);

    std::map<uint64_t, Run> runs_;  // by first LBA; never overlapping
    // The content of the last write that made a run of its own.
    std::shared_ptr<const std::vector<uint8_t>> lastBlock_;
};

}  // namespace sim
