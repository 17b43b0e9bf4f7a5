// What the flash diagnosis and mark bad info pages make of a VX7081 drive's
// records, without the drive: the bad-block bitmap's geometry and how its
// pages are read, the counts of an original bad-block image, the mark-bad
// records and the translation table's uncorrectable pages, and the
// erase-count report. Every length from the drive is checked against the
// buffer it describes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flashdiag {

// The ORIBAD image: the bitmap pages one after the other.
inline constexpr uint32_t kImageBytes = 262144;
inline constexpr uint32_t kFlashIdBytes = 1024;
inline constexpr uint32_t kInfoBlockBytes = 1024;
inline constexpr uint32_t kParameterBytes = 512;
inline constexpr uint32_t kEraseTableBytes = 65536;
inline constexpr uint32_t kTransEntries = 4096;
inline constexpr uint32_t kTransBytes = kTransEntries * 4;
inline constexpr uint32_t kMarkBadEntryBytes = 32;
inline constexpr uint32_t kPartSectors = 64;
inline constexpr uint32_t kPartBytes = kPartSectors * 512;

// Counters by CE (row, 0-7) and channel column (A-H).
using Grid = std::array<std::array<uint32_t, 8>, 8>;

int CountBits(uint32_t value);

// Flash-ID reply byte 9 bits 0-1: the drive has an information block.
bool HasInfoBlock(const uint8_t* reply);
uint16_t InfoBlock(const uint8_t* reply);  // bytes 560-561

// The bitmap pages' geometry from the flash-ID reply.
struct BitmapGeometry {
    uint32_t pageSectors = 0;  // byte 43, first set bit of 0-3: 4, 8, 16, 32; else 0
    uint32_t planes = 0;       // byte 45 bits 5-7 plus one: 1, 2 or 4; else 0
    uint8_t lowMask = 0;
    uint8_t highMask = 0;
    // Sectors of one bitmap page: page sectors x 2 x planes; 0 when the
    // reply names no page size or a plane count the bitmap has no mask for.
    uint32_t readSectors = 0;
};
BitmapGeometry BitmapGeometryOf(const uint8_t* reply);

// One read of a bitmap page: the bits added to command byte 8, the sectors
// the transfer moves and the data kept of it (the last sector is left).
struct ReadPart {
    uint8_t modeBits = 0;
    uint32_t transferSectors = 0;
    uint32_t keepBytes = 0;
};
// A page of 128 sectors or more is read 64 sectors at a time; bits 6-7 of
// byte 8 name the plane a part starts at.
std::vector<ReadPart> ReadPlan(const BitmapGeometry& geometry);

// Counts the set bits of an image into the grid: 4-byte group g belongs to
// CE g mod 8, byte b's bits under the low mask to column 2b and under the
// high mask to column 2b + 1.
Grid CountImage(const uint8_t* image, size_t size, const BitmapGeometry& geometry);
uint32_t Sum(const Grid& grid);

// The bitmap pages of the information block (bytes 128 and 129), halved
// into the original and the original-plus-new bitmap.
struct BitmapPages {
    uint32_t first = 0;
    uint32_t count = 0;  // n = end - first; 0 when end <= first
};
BitmapPages BitmapPagesOf(const uint8_t* info);

// One mark-bad record (32 bytes, little-endian).
struct MarkBadEntry {
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t reasonByte = 0;  // byte 6 as read
    uint8_t eccBits = 0;
    uint8_t ce = 0;
    uint8_t channel = 0;
    uint8_t plane = 0;  // 255: unknown
    uint32_t eraseCount = 0;
    uint32_t hours = 0;
};
// The count in bytes 0-1 and that many records; a count beyond what the
// buffer holds is cut to the records it holds.
std::vector<MarkBadEntry> DecodeMarkBad(const uint8_t* data, size_t size);
// The reason text of byte 6's low four bits; empty for a code without one.
std::string ReasonText(uint8_t reasonByte);
// The list row of an entry: block, page, reason, ECC bits, CE, channel,
// plane, erase count, time stamp.
std::vector<std::string> MarkBadRow(const MarkBadEntry& entry);

// Records per CE and channel; records that name a CE or channel beyond the
// grid are not counted.
Grid CountMarkBad(const std::vector<MarkBadEntry>& entries);
// The four causes (byte 6 bits 0-1: ECC, program, erase, early retire).
using CauseGrid = std::array<std::array<std::array<uint32_t, 4>, 8>, 8>;
CauseGrid CountCauses(const std::vector<MarkBadEntry>& entries);

// One uncorrectable page of the translation table.
struct UncPage {
    uint64_t pageAddress = 0;  // LBA / sectors per page + entry index
    uint16_t block = 0;        // with bit 15
    uint16_t page = 0;
};
// The used entries with bit 15 of one 16384-byte read of the table at lba.
std::vector<UncPage> DecodeTrans(const uint8_t* data, uint64_t lba, uint32_t sectorsPerPage);
std::vector<std::string> UncRow(const UncPage& unc);

// ".Bad" is added unless the name ends in ".bad" in any case.
std::string WithBadSuffix(const std::string& name);
// ".txt" is added unless the name ends in ".txt" in any case.
std::string WithTxtSuffix(const std::string& name);

// Where the flash-ID reply carries the counters since power-on (LE u64).
inline constexpr uint32_t kHostWriteSectorsAt = 768;
inline constexpr uint32_t kEraseTotalAt = 776;

// The erase-count report's inputs.
struct EraseCountInput {
    bool allBlocks = false;     // list bad blocks as "XX" instead of leaving them out
    bool tlc = false;           // flash-ID reply byte 42 bit 7
    uint32_t blockSectors = 0;  // sectors a block holds (W.A.I.)
    uint16_t firstBlock = 0;
    uint16_t endBlock = 0;
    uint16_t badBlocks = 0;
    uint16_t maxSpare = 0;
    uint64_t hostWriteSectors = 0;
    uint64_t eraseTotal = 0;
    std::vector<uint8_t> table;  // the erase-count table as read
};
// The report text; false with nothing written when the table cannot hold
// the block range and the bases behind it.
bool EraseCountReport(const EraseCountInput& input, std::string* text);
// Sectors a block holds from the flash-ID reply (byte 3 the page unit,
// byte 43 bits 4-7 and byte 47 bit 7 the pages a block).
uint32_t BlockSectorsOf(const uint8_t* reply);

}  // namespace flashdiag
