// The debug dialog's compares and the files they read and write, apart from
// any widget: the copy-and-compare patterns, the flash copy-and-compare on
// an open port, the bad-block dump to ".bad" conversion, the compare of two
// ".bad" files, the search for repeated values in a dump ("DMUS"), the TLC
// page ranges and the TLC compare and block write.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/vendor.h"

namespace flashcmp {

inline constexpr uint32_t kPatternBytes = 512;
using Pattern = std::array<uint8_t, kPatternBytes>;

// [CopyCmpPattern] of Arg.set: entries "0".."63" up to the first missing
// one, and the files of Customize1..3.
struct PatternTable {
    std::vector<std::string> entries;
    std::array<std::string, 3> customFiles;
};
PatternTable ReadPatternTable(const std::string& argFile);

// The pattern a schedule character runs: "0" the entry 0 ("0-255": every
// value 0 to 255 in turn), "1".."8" and "C" their entries, "9", "A", "B" the
// files of Customize1..3 (their first 512 bytes, repeated when shorter).
// An entry is "0-255", a Customize name or a hex byte. nullopt for a
// character without a pattern, an entry that is none of these, or a file
// that cannot be read or is empty: the schedule goes on without it.
std::optional<Pattern> BuildPattern(char scheduleChar, const PatternTable& table);

// ---- copy-and-compare ----

struct CopyCompareSettings {
    uint32_t startBlock = 0, endBlock = 0, startPage = 0, endPage = 0;
    uint32_t loops = 1;
    uint8_t retry = 0;
    std::string schedule;
    PatternTable patterns;
    uint32_t pauseMs = 1000;  // before each pass
};

// Reads the range, the loop count and the schedule from Arg.set; nullopt
// with *error when a value is not a number or the range runs backwards.
std::optional<CopyCompareSettings> ReadCopyCompareSettings(const std::string& argFile,
                                                           std::string* error);

// What the run needs from whoever shows it; every member is called on the
// thread that runs the compare.
struct CopyCompareHooks {
    // A line such as "L[ 1] P[ 2] Write \r\n 40%" and the percent.
    std::function<void(const std::string& text, int percent)> progress;
    // A page that differs or a command that failed: true to go on.
    std::function<bool(const std::string& question)> ask;
    const std::atomic<bool>* cancel = nullptr;
};

struct CopyCompareResult {
    uint32_t passes = 0;           // schedule characters run
    uint32_t skippedPatterns = 0;  // characters without a pattern
    uint32_t pagesCompared = 0;
    uint32_t pagesDiffering = 0;
    uint32_t eraseFails = 0, writeFails = 0, readFails = 0;
    bool stopped = false;  // "No" to a question
    bool cancelled = false;
};

CopyCompareResult RunCopyCompare(DriveHandle handle, TransportMode mode,
                                 const CopyCompareSettings& settings,
                                 const CopyCompareHooks& hooks);

// The command block of a copy-and-compare page write (0xF1) or read (0xF0).
VendorCmdBlock CopyComparePageBlock(uint8_t direction, uint32_t block, uint32_t page,
                                    uint8_t retry);

// ---- bad-block files ----

// A bad-block dump as ".bad" entries: FlashMakerID and "Bad%d" values
// "%x%.3x" (CE, block) in CE and block order. nullopt with *error for a dump
// too short for its CE count.
struct BadFile {
    std::string makerId;  // "%.2x", empty when no byte names one
    std::vector<std::string> entries;
};
std::optional<BadFile> BadFileFromDump(const std::vector<uint8_t>& dump, std::string* error);
// The ".bad" text: [BADBLOCK] with TOTALBADBLOCK, Bad0.. and FlashMakerID.
std::string BadFileText(const BadFile& file);
// The entries of a ".bad" file, TOTALBADBLOCK of them (an entry missing
// reads as empty).
std::vector<std::string> ReadBadEntries(const std::string& path);

enum class BadCompareMode { kPlane, kAddress };
// The ".dif" text of two entry lists: "%s + %s\r\n" with the file's name and
// the entry as read for each entry that only one list holds.
std::string CompareBadEntries(const std::vector<std::string>& a, const std::string& nameA,
                              const std::vector<std::string>& b, const std::string& nameB,
                              BadCompareMode mode);

// "DMUS Cmp": rows of 16 bytes (row 0 aside) whose bytes 3 and 4 repeat
// those of a later row and are not both 0, one line per pair in row order.
std::string DmusCompare(const std::vector<uint8_t>& dump);

// ---- TLC ----

// The TLC table (0xF0 0x22, 4096 bytes): bytes 0-1 the pages of a block in
// SLC use and 2-3 the first TLC block (big-endian), byte 4 the layout type,
// from byte 16 the word line of each page index.
inline constexpr uint32_t kTlcTableBytes = 4096;
inline constexpr uint32_t kTlcEntriesAt = 16;
struct TlcTable {
    uint32_t slcPages = 0;
    uint32_t firstTlcBlock = 0;
    uint8_t layout = 0;
    std::vector<uint8_t> wordLines;
};
TlcTable ParseTlcTable(const uint8_t* bytes);

// The index range of a TLC block's page range (inclusive).
struct IndexRange {
    uint32_t first, last;
};
IndexRange TlcIndexRange(uint8_t layout, uint32_t startPage, uint32_t endPage);
// The pages (units of SPP sectors) one TLC index transfers.
uint32_t TlcUnits(uint8_t layout, uint8_t wordLine);

}  // namespace flashcmp
