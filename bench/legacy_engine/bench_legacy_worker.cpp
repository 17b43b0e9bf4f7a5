// The legacy worker's production run on VX7081 drives fresh from assembly
// (flash-ID compare, MPISP, ID table, CID, ISP download, reset into ISP,
// capacity, ID-table check, QC), with the steps' real waits and 1 ms of
// latency per transfer.
//
// BM_LegacyRunOnePort: the wall time of one port's run, and how much of it
// the steps' own waits take.
// BM_LegacyEightPortsOverOne: eight ports at once against one port; the
// ratio is 1 when the ports share nothing but the host.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_folder.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "engine/port_events.h"
#include "legacy_engine/legacy_worker.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/vx7081_production.h"

namespace {

namespace ps = platform::storage;

// The steps' waits are slept for real; their sum tells the fixed waits from
// the transfers' time.
std::atomic<uint64_t> g_waitedMs{0};
void CountedSleep(uint32_t milliseconds) {
    g_waitedMs += milliseconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

struct Line {
    Line() {
        legacytest::PrepareVx7081Line(folder.path());
        platform::fs::SetProgramFolderForTesting(folder.path());
        // The debugger output of eight ports costs nothing here.
        platform::debug::SetSink([](std::string_view) {});
        g_TesterType = kTesterFixture;
        g_LegacyDailyLog = 1;
        SetVendorSleep(CountedSleep);
    }
    benchsupport::BenchFolder folder;
    legacytest::Vx7081Line images;
};

const Line& SharedLine() {
    static const Line line;
    return line;
}

// Runs `ports` fresh drives at once; false when any did not pass.
bool RunPorts(int ports, uint32_t latencyMicros) {
    const Line& line = SharedLine();
    std::string text;
    for (int n = 0; n < ports; ++n) {
        text += "[Drive" + std::to_string(n) +
                "]\nController=VX7081\nFwState=0\nSectors=16777216\nTester=Fixture\n"
                "BridgePort=" +
                std::to_string(n + 1) + "\nLatencyMicros=" + std::to_string(latencyMicros) + "\n";
    }
    std::string error;
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(text, &error);
    if (!rig) {
        std::fprintf(stderr, "rig: %s\n", error.c_str());
        std::abort();
    }
    ps::SetBackend(rig->MakeBackend());
    std::vector<ps::DriveHandle> handles;
    std::vector<std::unique_ptr<VRXTest7081>> jobs;
    for (int n = 0; n < ports; ++n) {
        handles.push_back(ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(n)));
        jobs.push_back(legacytest::MakeVx7081ProductionJob(line.images, handles.back(), n + 1,
                                                           &DroppedPortEvents()));
    }
    for (auto& job : jobs) job->Begin();
    bool passed = true;
    for (auto& job : jobs) {
        if (!WaitForLegacyJob7081(job.get(), 600 * 1000, 10 * 1000)) std::abort();
        passed = passed && job->StepCode == kStepRunPassed && job->ErrorCode == 0;
    }
    jobs.clear();
    for (ps::DriveHandle handle : handles) ps::CloseDrive(handle);
    ps::SetBackend(nullptr);
    return passed;
}

void BM_LegacyRunOnePort(benchmark::State& state) {
    SharedLine();
    g_waitedMs = 0;
    for (auto _ : state) {
        if (!RunPorts(1, 1000)) state.SkipWithError("the port did not pass");
    }
    state.counters["waits_ms"] =
        static_cast<double>(g_waitedMs.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LegacyRunOnePort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_LegacyEightPortsOverOne(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double one = 0, eight = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!RunPorts(1, 1000)) state.SkipWithError("the port did not pass");
        const auto middle = Clock::now();
        if (!RunPorts(8, 1000)) state.SkipWithError("a port did not pass");
        const auto end = Clock::now();
        one += std::chrono::duration<double, std::milli>(middle - start).count();
        eight += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_port_ms"] = one / n;
    state.counters["eight_ports_ms"] = eight / n;
    state.counters["ratio"] = eight / one;
}
BENCHMARK(BM_LegacyEightPortsOverOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
