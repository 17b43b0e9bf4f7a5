// A 512-byte sector read or write through the whole stack: CmdStatus, the
// transport road, the storage seam and a simulated drive without latency.
// The "allocs/cmd" counter counts the program's heap allocations per
// command; it must be 0. The simulated drive's own are left out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "devio/transport.h"
#include "drive_allocs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"

namespace {

// Arguments: transport mode, direction (0 read, 1 write).
void OneSector(benchmark::State& state) {
    std::string error;
    auto rig = sim::Rig::FromText("[Drive0]\nCapacity=512G\n", &error);
    bench::DriveAllocations drives;
    platform::storage::SetBackend(drives.Wrap(rig->MakeBackend()));
    DriveHandle handle = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
    auto mode = static_cast<TransportMode>(state.range(0));
    const bool write = state.range(1) == 1;
    std::vector<uint8_t> sector(512, 0x5A);
    CmdStatus status;
    auto once = [&] {
        return write ? WriteSectors(&status, handle, 0x55AA, sector.data(), 512, 30, mode)
                     : ReadSectors(&status, handle, 0x55AA, sector.data(), 512, 30, mode);
    };
    // One of each before counting, so per-thread buffers and the sector exist already.
    WriteSectors(&status, handle, 0x55AA, sector.data(), 512, 30, mode);
    ReadSectors(&status, handle, 0x55AA, sector.data(), 512, 30, mode);

    const uint64_t before = bench::AllocationCount();
    const uint64_t driveBefore = drives.count();
    uint64_t failures = 0;
    for (auto _ : state) {
        if (!once()) ++failures;
        benchmark::DoNotOptimize(sector.data());
    }
    const uint64_t inDrive = drives.count() - driveBefore;
    state.counters["allocs/cmd"] =
        static_cast<double>(bench::AllocationCount() - before - inDrive) /
        static_cast<double>(state.iterations());
    if (failures != 0) state.SkipWithError("a transfer failed");
    platform::storage::CloseDrive(handle);
    platform::storage::SetBackend(nullptr);
}

BENCHMARK(OneSector)
    ->ArgNames({"mode", "write"})
    ->ArgsProduct({{kTransportScsi, kTransportTester, kTransportAta}, {0, 1}});

}  // namespace
