#include "tools/full_disk_dump.h"

#include <cstring>

namespace dumps {

namespace {

constexpr uint32_t kReadBytes = 1024;
constexpr uint32_t kTimeout = 30;

}  // namespace

FullDiskResult DumpFullDisk(DriveHandle handle, TransportMode mode, const FullDiskPlan& plan,
                            FILE* file, const std::atomic<bool>& cancel,
                            const std::function<void(int percent)>& progress,
                            const std::function<void(uint32_t step)>& step) {
    FullDiskResult result;
    const uint64_t total = plan.Sectors();
    uint8_t buffer[kReadBytes];
    int shown = -1;
    uint32_t i = 0;
    for (uint32_t a = 0; a < FullDiskPlan::kOuter; ++a) {
        for (uint32_t block = 0; block < plan.blocks; ++block) {
            for (uint32_t b = 0; b < FullDiskPlan::kInner; ++b) {
                for (uint32_t page = 0; page < FullDiskPlan::kPages; ++page, ++i) {
                    if (cancel.load(std::memory_order_relaxed)) {
                        result.cancelled = true;
                        return result;
                    }
                    if (step) step(i);
                    const VendorCmdBlock cmd = FullDiskBlock(a, block, b, page);
                    CmdStatus status{};
                    if (!VRX_VDR_CMD(&status, handle, cmd.bytes, sizeof cmd.bytes, buffer,
                                     sizeof buffer, kTimeout, kVendorReadData, mode)) {
                        // The sector keeps its place in the file, erased-looking.
                        std::memset(buffer, 0xFF, sizeof buffer);
                        ++result.unreadable;
                    }
                    if (std::fwrite(buffer, 1, kVendorSectorSize, file) != kVendorSectorSize) {
                        result.writeFailed = true;
                        return result;
                    }
                    ++result.sectors;
                    const int percent = static_cast<int>(uint64_t{i} * 100 / total);
                    if (percent != shown && progress) progress(shown = percent);
                }
            }
        }
    }
    return result;
}

}  // namespace dumps
