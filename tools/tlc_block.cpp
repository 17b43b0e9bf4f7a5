/*
 * Turns a page range of one block into a list of steps and sends them as vendor commands to an
 * open drive. ReadTlcTable fetches the table that separates SLC from TLC blocks and maps program
 * indexes to word lines, PlanSteps uses it to give each step its sector count and file position,
 * and Walk runs the steps in order. Page ranges and command sizes are checked while planning, the
 * file's length only as each step comes up. Nothing is kept between calls, so the caller carries
 * table and steps from one to the next.
 */
#include "tools/tlc_block.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace tlcblock {

namespace {

constexpr uint32_t kSeconds = 30;
constexpr uint32_t kMaxSectors = 255;  // byte 11 counts them
constexpr uint8_t kErased = 0xFF;

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    // vsnprintf cuts longer text off at 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

const char* const kBeyondBlock = "Start or End Page address exceeds page number per block!";

}  // namespace

std::optional<flashcmp::TlcTable> ReadTlcTable(DriveHandle handle, TransportMode mode) {
    VendorCmdBlock b{};
    b.bytes[0] = kVendorDataIn;
    b.bytes[1] = 0x22;
    // The length goes out in sectors, so the table size must stay a whole multiple of the sector
    // size.
    b.bytes[11] = flashcmp::kTlcTableBytes / kVendorSectorSize;
    std::vector<uint8_t> table(flashcmp::kTlcTableBytes);
    CmdStatus status{};
    if (VRX_VDR_CMD(&status, handle, b.bytes, sizeof b.bytes, table.data(),
                    static_cast<uint32_t>(table.size()), kSeconds, kVendorReadData, mode) == 0) {
        return std::nullopt;
    }
    return flashcmp::ParseTlcTable(table.data());
}

// Every nullopt return sets *error first, so error must not be null. A range whose start lies
// after its end in an SLC block gives an empty plan, not an error.
std::optional<std::vector<Step>> PlanSteps(const flashcmp::TlcTable& table, uint32_t spp,
                                           uint32_t block, uint32_t startPage, uint32_t endPage,
                                           std::string* error) {
    if (spp == 0 || spp > kMaxSectors) {
        *error = "It exceeds 256 sectorperpage";
        return std::nullopt;
    }
    // Held in 64 bits so that the file offsets computed from it below do not wrap at 4 GiB.
    const uint64_t pageBytes = uint64_t{spp} * kVendorSectorSize;
    std::vector<Step> steps;
    if (block < table.firstTlcBlock) {
        // An SLC block has one page per word line.
        if (table.slcPages == 0 || startPage >= table.slcPages) {
            *error = kBeyondBlock;
            return std::nullopt;
        }
        // The check above rules out slcPages == 0, so the subtraction cannot wrap. With 128 SLC
        // pages, a request for 100..200 becomes 100..127, which is 28 steps.
        const uint32_t last = std::min(endPage, table.slcPages - 1);
        for (uint32_t p = startPage; p <= last; ++p) {
            steps.push_back({false, p, 1, spp, p * pageBytes, spp * kVendorSectorSize});
        }
        return steps;
    }
    const flashcmp::IndexRange range = flashcmp::TlcIndexRange(table.layout, startPage, endPage);
    // An index without an entry has no word line to move.
    if (range.last >= table.wordLines.size()) {
        *error = kBeyondBlock;
        return std::nullopt;
    }
    // The range includes its last index, which the check above has already held inside wordLines.
    for (uint32_t i = range.first; i <= range.last; ++i) {
        const uint8_t w = table.wordLines[i];
        const uint32_t units = flashcmp::TlcUnits(table.layout, w);
        // At 64 sectors a page, a word line of 3 units takes 192 sectors and passes; at 96 it
        // would take 288 and is refused.
        if (units * spp > kMaxSectors) {
            *error = Format("A word line of %u sectors exceeds the 255 sectors of one command",
                            units * spp);
            return std::nullopt;
        }
        steps.push_back({true, i, units, units * spp, uint64_t{w} * units * pageBytes,
                         static_cast<uint32_t>(units * pageBytes)});
    }
    return steps;
}

std::string MismatchMessage(const Step& step, bool fillMode, const uint8_t* got,
                            const uint8_t* want, uint32_t pageBytes) {
    // Tested before the mode is looked at, so data that read all 0xFF are reported as erased in
    // file and fill mode alike.
    const bool erased = std::all_of(got, got + step.bytes, [](uint8_t b) { return b == kErased; });
    int kind;
    if (!step.tlc) {
        kind = erased ? 3 : fillMode ? 2 : 1;
    } else if (erased) {
        kind = 8;
    } else if (fillMode) {
        kind = 7;
    } else {
        // The first differing byte picks the page, capped at the third. A difference in the second
        // pageBytes of the word line gives 4 + 1, so "A5".
        const auto diff = std::mismatch(got, got + step.bytes, want);
        kind = 4 + static_cast<int>(
                       std::min<uint32_t>(static_cast<uint32_t>(diff.first - got) / pageBytes, 2));
    }
    return Format("A%d.Compare Page 0x%X fail", kind, step.number);
}

Result Walk(DriveHandle handle, TransportMode mode, Mode what, const flashaccess::FlashFields& at,
            const std::vector<Step>& steps, const std::vector<uint8_t>& file,
            const std::string& fill, const Hooks& hooks) {
    Result r;
    const bool write = what == Mode::kWrite;
    // A write takes its data from the file even when a fill value is given.
    const bool fillMode = !write && !fill.empty();
    std::vector<uint8_t> want, got;
    for (size_t k = 0; k < steps.size(); ++k) {
        // Looked at only between steps, so a command already sent is finished and counted first.
        if (hooks.cancel != nullptr && hooks.cancel->load()) {
            r.cancelled = true;
            return r;
        }
        const Step& s = steps[k];
        if (fillMode) {
            want = flashaccess::FillPattern(fill, s.bytes).value_or(std::vector<uint8_t>{});
        } else if (s.fileOffset + s.bytes > file.size()) {
            // Must come before the iterators below are formed, since they would otherwise run past
            // the end of file.
            r.failure = "Read WordLine overflow witnin File data buffer!";
            return r;
        } else {
            want.assign(file.begin() + static_cast<std::ptrdiff_t>(s.fileOffset),
                        file.begin() + static_cast<std::ptrdiff_t>(s.fileOffset + s.bytes));
        }
        flashaccess::FlashFields fields = at;
        fields.page = static_cast<uint16_t>(s.number);
        const VendorCmdBlock block = flashaccess::FlashBlock(
            write ? kVendorDataOut : kVendorDataIn, write ? 0x0B : 0x0A,
            flashaccess::PackFlashAddress(fields), static_cast<uint8_t>(s.sectors));
        CmdStatus status{};
        if (write) {
            if (VRX_VDR_CMD(&status, handle, block.bytes, sizeof block.bytes, want.data(), s.bytes,
                            kSeconds, kVendorWriteData, mode) == 0) {
                r.failure = Format("Write Page 0x%X fail", s.number);
                return r;
            }
        } else {
            // Sized to the step because the vector comparison below also compares lengths; zeroing
            // drops the previous step's data.
            got.assign(s.bytes, 0);
            if (VRX_VDR_CMD(&status, handle, block.bytes, sizeof block.bytes, got.data(), s.bytes,
                            kSeconds, kVendorReadData, mode) == 0) {
                r.failure = Format("Read Page 0x%X fail", s.number);
                return r;
            }
            if (got != want) {
                ++r.differing;
                const uint32_t pageBytes = s.bytes / s.units;
                // Without a differs hook, mismatches are only counted and the walk goes on.
                if (hooks.differs && !hooks.differs(MismatchMessage(s, fillMode, got.data(),
                                                                    want.data(), pageBytes))) {
                    // The step was read and compared, so it counts as done even though the walk
                    // ends here.
                    ++r.done;
                    r.stopped = true;
                    return r;
                }
            }
        }
        ++r.done;
        // Three steps report 33, 66 and 100.
        if (hooks.progress) hooks.progress(static_cast<int>((k + 1) * 100 / steps.size()));
    }
    return r;
}

}  // namespace tlcblock
