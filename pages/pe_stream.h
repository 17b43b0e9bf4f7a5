// The program/erase (PE) test record that the RDT firmware leaves per loop:
// one byte per page, plane and die (kind in bits 7-6, error bits in 5-0),
// and what the PE Test Result page makes of it. Everything here is pure: the
// page reads the bytes (from a drive or from loop files) and hands them in,
// and the texts come back through an Output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

inline constexpr uint32_t kFlashIdBytes = 1024;
inline constexpr uint32_t kSector = 512;
inline constexpr uint32_t kMaxLoops = 256;
inline constexpr uint16_t kNoBlock = 0xFFFF;

// The device as its flash-ID reply describes it.
struct Geometry {
    uint32_t blocks = 0;    // bytes 16-17
    uint32_t channels = 1;  // byte 11 (devio/flash_id_dies.h)
    uint32_t ces = 1;
    uint32_t planes = 1;         // byte 45 bits 5-7, plus one
    uint32_t pagesPerBlock = 0;  // byte 43 bits 4-7, or byte 47 bit 7
    uint32_t pageUnit = 0;       // sectors of one plane's page (byte 43 bits 0-3)
    uint32_t maxEcc = 0;         // byte 45 bits 0-2 through the ECC table
    bool strong = false;         // byte 10 bit 5: the whole drive on strong pages
    uint32_t startBlock = 0;     // the largest system block (bytes 560-575)

    uint32_t dies() const { return channels * ces; }
    // One page of every plane of a die: what one step of the stream holds.
    uint32_t pageBytes() const { return pageUnit * planes * kSector; }
    // Bytes in one loop's record: a byte for every unit of the drive.
    uint64_t streamBytes() const {
        return uint64_t{channels} * ces * planes * pagesPerBlock * blocks;
    }
};
Geometry DecodeGeometry(const uint8_t* reply1024);

// Where one byte of the stream belongs.
struct Unit {
    uint8_t channel = 0;
    uint8_t ce = 0;
    uint8_t plane = 0;
    uint32_t die = 0;  // CE x channels + channel
    uint16_t page = 0;
    uint16_t block = 0;
};
Unit Locate(const Geometry& g, uint64_t position);

enum Kind : uint8_t { kEccOver = 0, kErase = 1, kProgram = 2, kUncorrectable = 3 };

struct PEFailRecord {
    uint8_t channel = 0;
    uint8_t ce = 0;
    uint8_t plane = 0;
    uint16_t page = 0;  // blocks of up to 512 pages
    uint16_t block = 0;
    uint8_t value = 0;  // error bits
    uint8_t kind = 0;
};

// One loop's findings: the fail records in stream order, the largest and
// the summed error bits per die and plane (sized from the geometry, so every
// die the drive has gets its own entry), and the counters.
struct LoopResult {
    LoopResult() = default;
    explicit LoopResult(const Geometry& g);

    std::vector<PEFailRecord> fails;
    std::vector<uint8_t> maxBits;  // [die x planes + plane]
    std::vector<uint32_t> sumBits;
    uint32_t failRecords = 0;
    uint32_t eraseFail = 0;
    uint32_t programPages = 0;
    uint32_t programBlocks = 0;
    uint32_t eccPages = 0;
    uint32_t eccBlocks = 0;
    uint32_t uncPages = 0;
    uint32_t uncBlocks = 0;
    uint32_t planes = 1;

    uint8_t Max(uint32_t die, uint32_t plane) const { return maxBits[die * planes + plane]; }
    uint32_t Sum(uint32_t die, uint32_t plane) const { return sumBits[die * planes + plane]; }
};

// ParsingPEtestResult: the bytes at stream offset `offset` into the loop's
// result. A correctable byte counts as a fail only above the threshold; an
// erase, program or uncorrectable byte always does.
void ParsingPEtestResult(const Geometry& g, uint32_t threshold, uint64_t offset,
                         const uint8_t* bytes, size_t count, LoopResult* loop);

// Where the texts go: the report view and the two logs. Log texts carry
// their own line ends.
class Output {
  public:
    virtual ~Output() = default;
    virtual void View(const std::string& line) = 0;
    virtual void BlockLog(const std::string& text) = 0;
    virtual void PlaneLog(const std::string& text) = 0;
    // One fail section written (progress).
    virtual void SectionDone() {}
};

enum class Display { kPlane = 0, kBlock = 1 };

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

void DeviceInformation(const Geometry& g, Output& out);
void Separator(Output& out);
// The four fail sections and the summary of one loop; fills the block counts.
void WriteFailSections(const Geometry& g, Display display, uint32_t threshold, LoopResult* loop,
                       Output& out);
void WriteSummary(const LoopResult& loop, Output& out);
// The error-bit tables over the analysed loops (loop number, result).
struct AnalysedLoop {
    uint32_t loop = 0;
    const LoopResult* result = nullptr;
};
void WriteTables(const Geometry& g, const std::vector<AnalysedLoop>& loops, bool maxTable,
                 bool averageTable, Output& out);
// How the dies are split over the table's column groups: the dies of each.
std::vector<std::vector<uint32_t>> TableGroups(uint32_t dies, uint32_t planes);

// The "Result is lost" line for `bytes` stream bytes from `offset`.
std::string LostLine(const Geometry& g, uint64_t offset, uint64_t bytes);

// A drive's serial as part of a file name: up to its first NUL, trailing
// blanks dropped, separators, wildcards and other unsafe characters as '_'.
std::string SafeName(std::string_view raw);

}  // namespace pe
