// The debug dialog's sequential LBA read/write test, apart from any widget:
// the step file ("Write 2048 16" / "Read 0 8" lines) and one step run on an
// open port in pieces, so that a step of any length shows its progress and
// stops at a Cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/vendor.h"

namespace lbatest {

struct LbaStep {
    bool write = false;
    uint32_t index = 0;  // 1, 2, ... in file order
    uint32_t lba = 0;
    uint32_t length = 0;  // sectors
};

// The steps of a step file's text. Lines end in CR LF, LF or CR, the last
// one maybe in none; a line is a step when it holds "Write" (or, failing
// that, "Read") followed by two blank-separated decimal numbers, the LBA and
// the length, each beginning with a digit. Other lines are skipped, and so
// are steps of length 0 or past the 32-bit LBA space.
std::vector<LbaStep> ParseStepFile(std::string_view text);

// The group box caption for the step after the current one.
std::string StepCaption(const LbaStep* step);

// Sectors one command of a step carries.
inline constexpr uint32_t kPieceSectors = 256;
// Sectors of a step the hex view keeps (its start).
inline constexpr uint32_t kShownSectors = 2048;

struct StepHooks {
    // The share of the step done, 0..100; on the thread that runs the step.
    std::function<void(int percent)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

struct StepResult {
    bool ok = true;
    bool cancelled = false;
    uint32_t failedLba = 0;  // where a transfer failed
    uint32_t sectorsDone = 0;
    std::vector<uint8_t> shown;  // the step's first sectors: written or read
};

// Runs a step on the open port: a write sends the fill value's pattern (see
// flashaccess::FillPattern), or random bytes when fill is empty; a read
// reads. Stops at the first failed transfer.
StepResult RunStep(DriveHandle handle, TransportMode mode, const LbaStep& step,
                   std::string_view fill, const StepHooks& hooks);

}  // namespace lbatest
