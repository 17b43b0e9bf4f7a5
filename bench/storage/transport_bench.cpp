// A 512-byte sector read through the whole stack: CmdStatus, the transport
// road, the storage seam and a simulated drive without latency. The
// "allocs/cmd" counter counts heap allocations per command; it must be 0.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "devio/transport.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"

namespace {

void ReadOneSector(benchmark::State& state) {
    std::string error;
    auto rig = sim::Rig::FromText("[Drive0]\nCapacity=512G\n", &error);
    platform::storage::SetBackend(rig->MakeBackend());
    DriveHandle handle = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
    auto mode = static_cast<TransportMode>(state.range(0));
    std::vector<uint8_t> sector(512, 0x5A);
    CmdStatus status;
    WriteSectors(&status, handle, 0x55AA, sector.data(), 512, 30, mode);
    // One read before counting, so per-thread buffers exist already.
    ReadSectors(&status, handle, 0x55AA, sector.data(), 512, 30, mode);

    uint64_t before = bench::AllocationCount();
    uint64_t failures = 0;
    for (auto _ : state) {
        if (!ReadSectors(&status, handle, 0x55AA, sector.data(), 512, 30, mode)) ++failures;
        benchmark::DoNotOptimize(sector.data());
    }
    uint64_t allocations = bench::AllocationCount() - before;
    state.counters["allocs/cmd"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    if (failures != 0) state.SkipWithError("a read failed");
    platform::storage::CloseDrive(handle);
    platform::storage::SetBackend(nullptr);
}

BENCHMARK(ReadOneSector)->Arg(kTransportScsi)->Arg(kTransportTester)->Arg(kTransportAta);

}  // namespace
