// A 512-byte sector read or write through the whole stack: CmdStatus, the
// transport road, the storage seam and a drive: 0 a simulated drive without
// latency, 1 fixed replies at the storage seam, 2 fixed replies at the SG_IO
// call (the program's own cost alone). The "allocs/cmd" counter
// counts the program's heap allocations per command; it must be 0. The
// simulated drive's own are left out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "answering_drive.h"
#include "devio/transport.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"

namespace {

// Arguments: drive, transport mode, direction (0 read, 1 write).
void OneSector(benchmark::State& state) {
    std::shared_ptr<platform::storage::Backend> model;
    if (state.range(0) == bench::kModel) {
        std::string error;
        model = sim::Rig::FromText("[Drive0]\nCapacity=512G\n", &error)->MakeBackend();
    }
    bench::AnsweringDrive drive(static_cast<int>(state.range(0)), model);
    const DriveHandle handle = drive.handle();
    auto mode = static_cast<TransportMode>(state.range(1));
    const bool write = state.range(2) == 1;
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
    const uint64_t driveBefore = drive.driveAllocations();
    uint64_t failures = 0;
    for (auto _ : state) {
        if (!once()) ++failures;
        benchmark::DoNotOptimize(sector.data());
    }
    const uint64_t inDrive = drive.driveAllocations() - driveBefore;
    state.counters["allocs/cmd"] =
        static_cast<double>(bench::AllocationCount() - before - inDrive) /
        static_cast<double>(state.iterations());
    if (failures != 0) state.SkipWithError("a transfer failed");
}

BENCHMARK(OneSector)
    ->ArgNames({"drive", "mode", "write"})
    ->ArgsProduct({{bench::kModel, bench::kFixedSeam, bench::kFixedSgIo},
                   {kTransportScsi, kTransportTester, kTransportAta},
                   {0, 1}});

}  // namespace
