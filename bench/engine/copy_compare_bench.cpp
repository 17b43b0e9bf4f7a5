// Copy compare speed.
//
// BM_Memcmp / BM_CountDifferingBytes / BM_FirstDifferingByte: the compare
// loop of a transfer against memcmp on the same 64 KiB buffers (equal, so
// each must read every byte); the ratio of their bytes per second is the
// figure to watch (the counting loop must not fall back to a byte loop on
// equal data). BM_CountDifferingBytesAllDiffer: the counting loop on a
// transfer in which every byte differs (a dead drive).
// BM_CopyComparePass: one pattern of DoCopyCompare over 1 GiB of a simulated
// drive with no latency (write pass, read pass and compare): bytes per second
// of the area.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/copy_compare.h"
#include "engine/port_object.h"
#include "engine/steps.h"
#include "engine/worker.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"

namespace {

namespace ps = platform::storage;
constexpr size_t kTransfer = kCopyCompareMaxLbaCount * 512;

struct Buffers {
    std::vector<uint8_t> a = std::vector<uint8_t>(kTransfer);
    std::vector<uint8_t> b = std::vector<uint8_t>(kTransfer);
    Buffers() {
        for (size_t i = 0; i < kTransfer; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 31);
    }
};

void BM_Memcmp(benchmark::State& state) {
    Buffers buffers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(buffers.a.data(), buffers.b.data(), kTransfer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTransfer);
}
BENCHMARK(BM_Memcmp);

void BM_CountDifferingBytes(benchmark::State& state) {
    Buffers buffers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CountDifferingBytes(buffers.a.data(), buffers.b.data(), kTransfer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTransfer);
}
BENCHMARK(BM_CountDifferingBytes);

void BM_FirstDifferingByte(benchmark::State& state) {
    Buffers buffers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FirstDifferingByte(buffers.a.data(), buffers.b.data(), kTransfer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTransfer);
}
BENCHMARK(BM_FirstDifferingByte);

void BM_CountDifferingBytesAllDiffer(benchmark::State& state) {
    Buffers buffers;
    for (uint8_t& byte : buffers.b) byte = static_cast<uint8_t>(~byte);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CountDifferingBytes(buffers.a.data(), buffers.b.data(), kTransfer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTransfer);
}
BENCHMARK(BM_CountDifferingBytesAllDiffer);

void NoSleep(uint32_t) {}

void BM_CopyComparePass(benchmark::State& state) {
    constexpr uint64_t kSectors = (1ull << 30) / 512;
    SetEngineSleep(NoSleep);
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    sim::DriveConfig config;
    config.sectors = kSectors;
    auto rig = std::make_shared<sim::Rig>();
    auto drive = std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
    rig->Add(0, drive);
    ps::SetBackend(rig->MakeBackend());
    DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    PortImageRecord record;
    record.driveHandle = handle;
    record.copyComparePercentage = 100;
    record.lbaCount = static_cast<int32_t>(kCopyCompareMaxLbaCount);
    record.compareFailMode = static_cast<int32_t>(state.range(0));
    record.patternOrder.push_back('1');  // pattern 1 alone
    record.patternValues[1] = 0x5A;
    auto test = std::make_unique<VRXTest>();
    test->LoadPortSettings(&record, 1);
    test->transport = kTransportScsi;
    // The simulated drive's first writes allocate its sparse store; that is
    // the model's cost, not the step's, so one pass runs before the timing.
    if (DoCopyCompare(test.get(), 0) != 1) state.SkipWithError("copy compare failed");
    for (auto _ : state) {
        if (DoCopyCompare(test.get(), 0) != 1) {
            state.SkipWithError("copy compare failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1ll << 30));
    // The whole gibibyte went to the drive.
    uint8_t last[512];
    drive->ReadStore(kSectors - 1, 1, last);
    if (last[0] != 0x5A) state.SkipWithError("the area did not reach the drive's end");
    test.reset();
    ps::CloseDrive(handle);
    ps::SetBackend(nullptr);
    SetEngineSleep(nullptr);
}
BENCHMARK(BM_CopyComparePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
