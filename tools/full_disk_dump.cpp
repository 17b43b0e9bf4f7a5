/*
 * Reads every sector of the plan with vendor commands and writes them to an open file in loop
 * order. DumpFullDisk gathers sectors in a memory chunk, and its flush step hands that chunk to
 * the file when it is full, on a cancel and at the end. A failed read costs just its own sector,
 * while a short write ends the dump. The caller keeps ownership of the file and the port; neither
 * is opened or closed here.
 */
#include "tools/full_disk_dump.h"

#include <cstring>
#include <vector>

namespace dumps {

namespace {

constexpr uint32_t kReadBytes = 1024;
constexpr uint32_t kTimeout = 30;
// Sectors gathered before they go to the file: one large write instead of a
// small one per sector.
constexpr uint32_t kChunkSectors = 2048;

}  // namespace

FullDiskResult DumpFullDisk(DriveHandle handle, TransportMode mode, const FullDiskPlan& plan,
                            FILE* file, const std::atomic<bool>& cancel,
                            const std::function<void(int percent)>& progress,
                            const std::function<void(uint32_t step)>& step) {
    FullDiskResult result;
    const uint64_t total = plan.Sectors();
    std::vector<uint8_t> chunk(size_t{kChunkSectors} * kVendorSectorSize);
    uint32_t pending = 0;
    // What is gathered goes to the file; only sectors the file took count.
    auto flush = [&] {
        const size_t taken = std::fwrite(chunk.data(), kVendorSectorSize, pending, file);
        // A short write adds just the whole sectors taken: 2000 of 2048 adds 2000 and sets
        // writeFailed, which no later flush clears.
        result.sectors += static_cast<uint32_t>(taken);
        result.writeFailed = result.writeFailed || taken != pending;
        pending = 0;
        return !result.writeFailed;
    };
    uint8_t buffer[kReadBytes];
    int shown = -1;
    uint32_t i = 0;
    for (uint32_t a = 0; a < FullDiskPlan::kOuter; ++a) {
        for (uint32_t block = 0; block < plan.blocks; ++block) {
            for (uint32_t b = 0; b < FullDiskPlan::kInner; ++b) {
                for (uint32_t page = 0; page < FullDiskPlan::kPages; ++page, ++i) {
                    if (cancel.load(std::memory_order_relaxed)) {
                        result.cancelled = true;
                        // Up to 2047 sectors can still be pending here; without this flush a
                        // cancelled dump would lose them.
                        flush();
                        return result;
                    }
                    if (step) step(i);
                    const VendorCmdBlock cmd = FullDiskBlock(a, block, b, page);
                    CmdStatus status{};
                    uint8_t* sector = chunk.data() + size_t{pending} * kVendorSectorSize;
                    if (VRX_VDR_CMD(&status, handle, cmd.bytes, sizeof cmd.bytes, buffer,
                                    sizeof buffer, kTimeout, kVendorReadData, mode)) {
                        std::memcpy(sector, buffer, kVendorSectorSize);
                    } else {
                        // The sector keeps its place in the file, erased-looking.
                        std::memset(sector, 0xFF, kVendorSectorSize);
                        ++result.unreadable;
                    }
                    if (++pending == kChunkSectors && !flush()) return result;
                    // Widened to 64 bits because i * 100 no longer fits 32 bits from i = 42949673
                    // on.
                    const int percent = static_cast<int>(uint64_t{i} * 100 / total);
                    if (percent != shown && progress) progress(shown = percent);
                }
            }
        }
    }
    flush();
    return result;
}

}  // namespace dumps
