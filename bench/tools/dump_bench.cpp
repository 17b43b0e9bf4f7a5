// The debug dialog's full-disk dump against a plain loop of the same reads
// through the same stack (vendor road, transports, storage seam, simulated
// controller on a 1 GB drive), so that what the dump adds (the 0xFF fill,
// the file writes, the progress and the Cancel check) shows as a ratio of
// the two rates. Argument: blocks of the fixed range dumped (of 512).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "devio/vendor.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "tools/full_disk_dump.h"

namespace {

class DumpDrive {
  public:
    DumpDrive() {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        profile.geometry.pageBytes = 2048;
        profile.geometry.spareBytes = 64;
        profile.geometry.blocksPerPlane = 512;
        profile.geometry.pagesPerBlock = 64;
        sim::DriveConfig config;
        config.sectors = (1ull << 30) / 512;
        config.timeoutMicrosPerSecond = 0;
        auto rig = std::make_shared<sim::Rig>();
        rig->Add(
            0, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile)));
        platform::storage::SetBackend(rig->MakeBackend());
        handle = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
    }
    ~DumpDrive() {
        platform::storage::CloseDrive(handle);
        platform::storage::SetBackend(nullptr);
    }
    DriveHandle handle;
};

void FullDiskDump(benchmark::State& state) {
    DumpDrive drive;
    dumps::FullDiskPlan plan;
    plan.blocks = static_cast<uint32_t>(state.range(0));
    std::atomic<bool> cancel{false};
    uint64_t sectors = 0, unreadable = 0;
    for (auto _ : state) {
        FILE* file = std::tmpfile();
        const auto result =
            dumps::DumpFullDisk(drive.handle, kTransportScsi, plan, file, cancel, [](int) {});
        std::fclose(file);
        sectors += result.sectors;
        unreadable += result.unreadable;
    }
    state.counters["sectors/s"] =
        benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kIsRate);
    if (unreadable != 0) state.SkipWithError("a read failed");
}

void PlainReadLoop(benchmark::State& state) {
    DumpDrive drive;
    const uint32_t blocks = static_cast<uint32_t>(state.range(0));
    uint8_t buffer[1024];
    uint64_t sectors = 0, failures = 0;
    for (auto _ : state) {
        for (uint32_t a = 0; a < 4; ++a)
            for (uint32_t block = 0; block < blocks; ++block)
                for (uint32_t b = 0; b < 4; ++b)
                    for (uint32_t page = 0; page < 64; ++page) {
                        const VendorCmdBlock cmd = dumps::FullDiskBlock(a, block, b, page);
                        CmdStatus status{};
                        if (!VRX_VDR_CMD(&status, drive.handle, cmd.bytes, sizeof cmd.bytes, buffer,
                                         sizeof buffer, 30, kVendorReadData, kTransportScsi))
                            ++failures;
                        benchmark::DoNotOptimize(buffer);
                        ++sectors;
                    }
    }
    state.counters["sectors/s"] =
        benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kIsRate);
    if (failures != 0) state.SkipWithError("a read failed");
}

BENCHMARK(FullDiskDump)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReadLoop)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
