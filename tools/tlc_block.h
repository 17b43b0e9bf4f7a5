// "Cmp TLC" and the TLC "Write Block" of the debug dialog, apart from any
// widget: the reads or writes a page range of one block takes through the
// drive's TLC table, and the walk that sends them on an open port. Blocks
// below the table's first TLC block are walked page by page (one page over
// all planes each); TLC blocks by program index, each moving the whole word
// line the table gives the index, whose data lie in the file at its word
// line's place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "tools/flash_access.h"
#include "tools/flash_compare.h"

namespace tlcblock {

// One read or write: the page (SLC) or index (TLC) in bytes 4 and 7, the
// pages it moves and where its data lie in the file.
struct Step {
    bool tlc = false;
    uint32_t number = 0;
    uint32_t units = 1;
    uint32_t sectors = 0;  // byte 11
    uint64_t fileOffset = 0;
    uint32_t bytes = 0;
};

// Reads the TLC table on an open port (0xF0 0x22, 4096 bytes); nullopt when
// the drive refuses it.
std::optional<flashcmp::TlcTable> ReadTlcTable(DriveHandle handle, TransportMode mode);

// The steps of pages startPage..endPage of block (sectorsPerPage over all
// planes): an SLC block's range ends at its last page in SLC use. nullopt
// with *error when the range cannot be walked: a page size or word line
// beyond what byte 11 counts, or a range beyond the block or its table.
std::optional<std::vector<Step>> PlanSteps(const flashcmp::TlcTable& table, uint32_t sectorsPerPage,
                                           uint32_t block, uint32_t startPage, uint32_t endPage,
                                           std::string* error);

enum class Mode { kCompare, kWrite };

// What the walk needs from whoever shows it; called on the walk's thread.
struct Hooks {
    std::function<void(int percent)> progress;
    // A page that differs, with its message: true to go on.
    std::function<bool(const std::string& message)> differs;
    const std::atomic<bool>* cancel = nullptr;
};

struct Result {
    uint32_t done = 0;  // steps read and compared, or written
    uint32_t differing = 0;
    // The message of what ended the walk early (a failed command, file data
    // that end too soon); empty when it ran through.
    std::string failure;
    bool stopped = false;  // Cancel to a differing page
    bool cancelled = false;
};

// Walks the steps on an open port: reads and compares each with the file
// (or, with fill non-empty, with the fill pattern), or writes the file's
// data. The address fields give bytes 2..12 and 13 of every command.
Result Walk(DriveHandle handle, TransportMode mode, Mode what, const flashaccess::FlashFields& at,
            const std::vector<Step>& steps, const std::vector<uint8_t>& file,
            const std::string& fill, const Hooks& hooks);

// The message of a step whose data differ: "A1".."A3" for SLC pages (from
// the file, from the fill value, read erased), "A4".."A8" for TLC indexes
// (from the file in the word line's first, second or third page, from the
// fill value, read erased).
std::string MismatchMessage(const Step& step, bool fillMode, const uint8_t* got,
                            const uint8_t* want, uint32_t pageBytes);

}  // namespace tlcblock
