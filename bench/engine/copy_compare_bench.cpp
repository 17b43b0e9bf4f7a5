// Copy compare speed.
//
// BM_Memcmp / BM_CountDifferingBytes / BM_FirstDifferingByte: the compare
// loop of a transfer against memcmp on the same 64 KiB buffers (equal, so
// each must read every byte); the ratio of their bytes per second is the
// figure to watch (the counting loop must not fall back to a byte loop on
// equal data). BM_CountDifferingBytesAllDiffer: the counting loop on a
// transfer in which every byte differs (a dead drive).
// BM_CompareOverDrive: the compare loop over 1 GiB of a simulated drive with
// no latency that holds the pattern: every transfer of the area is read back
// (not timed), then compared with the pattern buffer by the step's compare
// routine and by memcmp, each timed on the same buffers. bytes_per_second is
// the routine's; memcmp_bytes_per_second and ratio (routine / memcmp) are
// counters. Argument 0: the first-difference search of compare-fail mode 0;
// 1: the counting loop of modes 1 and 2.
// BM_CopyComparePass: one pattern of DoCopyCompare over 1 GiB of a simulated
// drive with no latency (write pass, read pass and compare): bytes per second
// of the area.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "devio/transport.h"
#include "engine/copy_compare.h"
#include "engine/port_events.h"
#include "engine/port_object.h"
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

// A 1 GiB simulated drive running its ISP with no latency, and a port
// object set for copy compare of the whole drive with pattern 1 alone.
class GibDrive {
  public:
    static constexpr uint64_t kSectors = (1ull << 30) / 512;
    static constexpr uint8_t kPattern = 0x5A;

    explicit GibDrive(int compareFailMode) {
        SetEngineSleep(NoSleep);
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        sim::DriveConfig config;
        config.sectors = kSectors;
        auto rig = std::make_shared<sim::Rig>();
        drive_ = std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
        rig->Add(0, drive_);
        ps::SetBackend(rig->MakeBackend());
        handle_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        PortImageRecord record;
        record.driveHandle = handle_;
        record.copyComparePercentage = 100;
        record.lbaCount = static_cast<int32_t>(kCopyCompareMaxLbaCount);
        record.compareFailMode = compareFailMode;
        record.patternOrder.push_back('1');
        record.patternValues[1] = kPattern;
        test_ = std::make_unique<VRXTest>();
        test_->events = &DroppedPortEvents();
        test_->LoadPortSettings(&record, 1);
        test_->transport = kTransportScsi;
    }
    ~GibDrive() {
        test_.reset();
        ps::CloseDrive(handle_);
        ps::SetBackend(nullptr);
        SetEngineSleep(nullptr);
    }
    GibDrive(const GibDrive&) = delete;
    GibDrive& operator=(const GibDrive&) = delete;

    bool CopyCompare() { return DoCopyCompare(test_.get(), 0) == 1; }
    // The whole gibibyte holds the pattern, up to the drive's last sector.
    bool Filled() const {
        uint8_t last[512];
        drive_->ReadStore(kSectors - 1, 1, last);
        return last[0] == kPattern;
    }
    DriveHandle handle() const { return handle_; }

  private:
    std::shared_ptr<sim::Drive> drive_;
    DriveHandle handle_ = ps::kInvalidDriveHandle;
    std::unique_ptr<VRXTest> test_;
};

void BM_CompareOverDrive(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    GibDrive gib(static_cast<int>(state.range(0)));
    if (!gib.CopyCompare() || !gib.Filled()) {
        state.SkipWithError("the drive could not be filled");
        return;
    }
    const bool counting = state.range(0) != 0;
    std::vector<uint8_t> pattern(kTransfer, GibDrive::kPattern);
    std::vector<uint8_t> read(kTransfer);
    double routineSeconds = 0;
    double memcmpSeconds = 0;
    for (auto _ : state) {
        double routine = 0;
        for (uint64_t lba = 0; lba < GibDrive::kSectors; lba += kCopyCompareMaxLbaCount) {
            CmdStatus status{};
            if (!ReadSectors(&status, gib.handle(), static_cast<uint32_t>(lba), read.data(),
                             kTransfer, kCopyCompareTimeoutSeconds, kTransportScsi)) {
                state.SkipWithError("read failed");
                return;
            }
            // Neither goes first always: the one after finds the buffers warmer.
            const bool routineFirst = (lba / kCopyCompareMaxLbaCount) % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const auto start = Clock::now();
                if ((turn == 0) == routineFirst) {
                    if (counting) {
                        benchmark::DoNotOptimize(
                            CountDifferingBytes(pattern.data(), read.data(), kTransfer));
                    } else {
                        benchmark::DoNotOptimize(
                            FirstDifferingByte(pattern.data(), read.data(), kTransfer));
                    }
                    routine += std::chrono::duration<double>(Clock::now() - start).count();
                } else {
                    benchmark::DoNotOptimize(std::memcmp(pattern.data(), read.data(), kTransfer));
                    memcmpSeconds += std::chrono::duration<double>(Clock::now() - start).count();
                }
            }
        }
        routineSeconds += routine;
        state.SetIterationTime(routine);
    }
    const double bytes = static_cast<double>(state.iterations()) * (1ull << 30);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["memcmp_bytes_per_second"] = benchmark::Counter(
        bytes / memcmpSeconds, benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
    state.counters["ratio"] = memcmpSeconds / routineSeconds;
}
BENCHMARK(BM_CompareOverDrive)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CopyComparePass(benchmark::State& state) {
    GibDrive gib(static_cast<int>(state.range(0)));
    // The simulated drive's first writes allocate its sparse store; that is
    // the model's cost, not the step's, so one pass runs before the timing.
    if (!gib.CopyCompare()) state.SkipWithError("copy compare failed");
    for (auto _ : state) {
        if (!gib.CopyCompare()) {
            state.SkipWithError("copy compare failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1ll << 30));
    if (!gib.Filled()) state.SkipWithError("the area did not reach the drive's end");
}
BENCHMARK(BM_CopyComparePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
