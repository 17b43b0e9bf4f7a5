// Copy compare: the two steps, and the pieces they are made of, open to tests
// and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/result_codes.h"

struct PortImageRecord;
class VRXTest;

// Patterns written over the chosen area, read back and compared; the clean
// pass leaves the area zeroed.
int DoCopyCompare(VRXTest* test, int argument);
int DoCleanCopyCompare(VRXTest* test, int argument);

// A pattern value the configuration does not define: the run leaves out a
// character of the order that names it, as the settings dialog does.
inline constexpr uint32_t kNoPatternValue = 0xFFFFFFFF;

inline constexpr uint32_t kCopyCompareMaxLbaCount = 128;
inline constexpr uint32_t kCopyCompareTimeoutSeconds = 30;
inline constexpr int kCopyCompareTries = 6;

// Sectors the settings ask for, from LBA 0: a percentage of the capacity or
// a size in units of 10 MiB (20480 sectors), in 64-bit arithmetic, negative
// settings as 0, never beyond the capacity.
uint64_t CopyCompareArea(const PortImageRecord& settings, uint32_t capacity);
// Sectors per transfer: the LBA count, or 128 (as the settings dialog shows
// it) when the count lies outside 1 to 128.
uint32_t CopyCompareLbaCount(int32_t lbaCount);
// The compare-fail mode as the settings dialog shows it: 0, 1, or 2 for
// every other value.
int CopyCompareMode(int32_t mode);

// The random method's chunks: area / lbaCount, one more for a remainder.
uint64_t CopyCompareChunkCount(uint64_t area, uint32_t lbaCount);
struct CopyCompareChunk {
    uint32_t lba;
    uint32_t sectors;
};
// Chunk c: LBA c x lbaCount, lbaCount sectors, the last one the remainder.
CopyCompareChunk CopyCompareChunkAt(uint64_t area, uint32_t lbaCount, uint64_t chunk);
// The random method's order: every chunk number below count once, shuffled
// by a generator seeded with seed.
void FillCopyCompareOrder(uint32_t* table, uint64_t count, uint64_t seed);
// Stamps sector j of buffer (bytes 508 to 511) with firstLba + j, big-endian.
void StampCopyCompareSectors(uint8_t* buffer, uint32_t sectors, uint32_t firstLba);

// Fills size bytes of buffer (zeroed by the caller) for one character of the
// pattern order; *lastValue carries the most recent '1'-'8' or 'C' value
// between characters. 0, or the step's error code for a custom pattern file
// (18: it cannot be opened, or holds nothing; 17: no memory for it).
uint32_t FillCopyComparePattern(const PortImageRecord& settings, char character, uint8_t* buffer,
                                size_t size, uint8_t* lastValue);

// Offset of the first byte in which a and b differ, or n when they agree.
size_t FirstDifferingByte(const uint8_t* a, const uint8_t* b, size_t n);
// Bytes in which a and b differ; equal buffers cost one memcmp.
uint64_t CountDifferingBytes(const uint8_t* a, const uint8_t* b, size_t n);
