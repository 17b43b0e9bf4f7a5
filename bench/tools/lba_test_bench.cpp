// The debug dialog's LBA test over a 1 GB simulated drive (no latency)
// against a plain loop of sector transfers of the same size through the same
// stack: what the test's own bookkeeping (pieces, progress, the bytes it
// keeps to show, the cancel check) costs. Aim: at least 0.8 of the loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "devio/transport.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "tools/lba_test.h"

namespace {

constexpr uint32_t kSectors = 2097152;  // 1 GiB

struct Drive {
    Drive() {
        std::string error;
        rig = sim::Rig::FromText("[Drive0]\nSectors=2097152\n", &error);
        platform::storage::SetBackend(rig->MakeBackend());
        handle = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
    }
    ~Drive() {
        platform::storage::CloseDrive(handle);
        platform::storage::SetBackend(nullptr);
    }
    std::shared_ptr<sim::Rig> rig;
    DriveHandle handle;
};

// Argument: 0 read, 1 write (with a fill value).
void LbaTestStep(benchmark::State& state) {
    Drive drive;
    const lbatest::LbaStep step{state.range(0) == 1, 1, 0, kSectors};
    std::atomic<bool> cancel{false};
    int progress = 0;
    lbatest::StepHooks hooks;
    hooks.cancel = &cancel;
    hooks.progress = [&](int percent) { progress = percent; };
    for (auto _ : state) {
        lbatest::StepResult r = lbatest::RunStep(drive.handle, kTransportScsi, step, "A5", hooks);
        if (!r.ok) state.SkipWithError("a transfer failed");
        benchmark::DoNotOptimize(r.shown.data());
    }
    benchmark::DoNotOptimize(progress);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSectors * 512);
}

void PlainLoop(benchmark::State& state) {
    Drive drive;
    const bool write = state.range(0) == 1;
    std::vector<uint8_t> piece(lbatest::kPieceSectors * 512, 0xA5);
    const uint32_t bytes = static_cast<uint32_t>(piece.size());
    for (auto _ : state) {
        for (uint32_t lba = 0; lba < kSectors; lba += lbatest::kPieceSectors) {
            CmdStatus status{};
            const int ok = write ? WriteSectors(&status, drive.handle, lba, piece.data(), bytes, 30,
                                                kTransportScsi)
                                 : ReadSectors(&status, drive.handle, lba, piece.data(), bytes, 30,
                                               kTransportScsi);
            if (!ok) state.SkipWithError("a transfer failed");
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSectors * 512);
}

BENCHMARK(LbaTestStep)->ArgName("write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoop)->ArgName("write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
