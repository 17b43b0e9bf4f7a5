// The full-disk raw dump apart from the dialog: every sector of the fixed
// flash range read on an open port and appended to a file in loop order,
// unreadable sectors kept in place as 0xFF and counted, stoppable between
// two reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "devio/vendor.h"
#include "tools/dumps.h"

namespace dumps {

struct FullDiskResult {
    uint32_t sectors = 0;     // written to the file
    uint32_t unreadable = 0;  // of them, read failures written as 0xFF
    bool cancelled = false;
    bool writeFailed = false;  // the file took less than it was given
};

// progress(percent) is called when the percentage changes; step(i) before
// read i (may be empty).
FullDiskResult DumpFullDisk(DriveHandle handle, TransportMode mode, const FullDiskPlan& plan,
                            FILE* file, const std::atomic<bool>& cancel,
                            const std::function<void(int percent)>& progress,
                            const std::function<void(uint32_t step)>& step = {});

}  // namespace dumps
