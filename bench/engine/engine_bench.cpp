// Port runs of the engine on simulated controllers with the kit's firmware
// set, through the download-and-pretest road (force-ROM, Shim, MP package,
// pretest, ISP, eFuse, reset, device information, disk size).
//
// BM_PortRunCpu: one port, no latency and no fixed waits: the CPU time per
// drive, the program's ("host_cpu_ms_per_drive") apart from the controller
// model's, which checks every image ("model_cpu_ms_per_drive").
// BM_SixteenPortsOverOne: the wall time of 16 ports at once over that of one
// port, with 1 ms of latency per transfer and no fixed waits, and the
// program's CPU time per drive in each: a cost the ports share (a lock they
// wait on, a log they all write) shows as the second growing over the first.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/drive_time.h"
#include "devio/vendor.h"
#include "engine/port_events.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/worker.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/setting_flags.h"
#include "tests/core/engine/engine_kit.h"

namespace {

namespace ps = platform::storage;

void NoSleep(uint32_t) {}

const enginekit::Kit& Kit() {
    const enginekit::Kit& kit = enginekit::SharedKit();
    if (!kit.ok()) {
        std::fprintf(stderr, "kit: %s\n", kit.failure.c_str());
        std::abort();
    }
    SetEngineSleep(NoSleep);
    SetVendorSleep(NoSleep);
    SettingFlags.ENDEBUGLOG = 1;
    return kit;
}

// Runs `ports` fresh drives at once; false when any did not pass. The drives'
// time goes to `drives`.
bool RunPorts(int ports, uint32_t latencyMicros, benchsupport::DriveTime& drives) {
    const enginekit::Kit& kit = Kit();
    auto rig = std::make_shared<sim::Rig>();
    sim::VxProfile profile;
    std::memcpy(profile.flashId.data(), kit.flashId, 6);
    for (int n = 0; n < ports; ++n) {
        sim::DriveConfig config;
        config.sectors = 1 << 24;
        config.faults.latencyMicros = latencyMicros;
        rig->Add(
            n, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile)));
    }
    ps::SetBackend(drives.Wrap(rig->MakeBackend()));
    std::vector<std::unique_ptr<VRXTest>> tests;
    std::vector<DriveHandle> handles;
    for (int n = 0; n < ports; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", n);
        handles.push_back(ps::OpenDrive(name));
        PortImageRecord record;
        record.driveHandle = handles.back();
        record.shimImage = kit.shim.data();
        record.shimSize = static_cast<uint32_t>(kit.shim.size());
        record.mpImage = kit.mp.data();
        record.mpSize = static_cast<uint32_t>(kit.mp.size());
        record.ispImage = kit.isp.data();
        record.ispSize = static_cast<uint32_t>(kit.isp.size());
        record.PRETEST = record.DOWNLOADISP = record.PROGRAMEFUSE = 1;
        auto test = std::make_unique<VRXTest>();
        // What the ports show costs nothing here: no list to post to.
        test->events = &DroppedPortEvents();
        test->LoadPortSettings(&record, n + 1);
        std::memcpy(test->selectedFlashId, kit.flashId, 6);
        test->CheckFlashIdCount = 6;
        tests.push_back(std::move(test));
    }
    for (auto& test : tests) test->Begin();
    bool passed = true;
    for (auto& test : tests) {
        // The program's own poll: the wait ends at the worker's signal, and a
        // shorter one only spends the CPU the ports are measured on.
        WaitPortWorker(*test, nullptr, 200);
        passed = passed && test->stepCode == kStepPass;
    }
    tests.clear();
    for (DriveHandle handle : handles) ps::CloseDrive(handle);
    ps::SetBackend(nullptr);
    return passed;
}

// CPU seconds of the whole process (every thread).
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_PortRunCpu(benchmark::State& state) {
    Kit();
    benchsupport::DriveTime drives;
    const double before = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!RunPorts(1, 0, drives)) state.SkipWithError("the port did not pass");
    }
    // The worker's CPU time too, which the main thread's clock leaves out.
    const double all = ProcessCpuSeconds() - before;
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_drive"] = all * 1e3 / n;
    state.counters["model_cpu_ms_per_drive"] = drives.cpuSeconds() * 1e3 / n;
    state.counters["host_cpu_ms_per_drive"] = (all - drives.cpuSeconds()) * 1e3 / n;
}
BENCHMARK(BM_PortRunCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SixteenPortsOverOne(benchmark::State& state) {
    Kit();
    using Clock = std::chrono::steady_clock;
    double one = 0, sixteen = 0, oneHost = 0, sixteenHost = 0, oneInDrive = 0, sixteenInDrive = 0;
    for (auto _ : state) {
        benchsupport::DriveTime oneDrive, sixteenDrives;
        const double cpuStart = ProcessCpuSeconds();
        auto start = Clock::now();
        if (!RunPorts(1, 1000, oneDrive)) state.SkipWithError("the port did not pass");
        auto middle = Clock::now();
        const double cpuMiddle = ProcessCpuSeconds();
        if (!RunPorts(16, 1000, sixteenDrives)) state.SkipWithError("a port did not pass");
        auto end = Clock::now();
        const double cpuEnd = ProcessCpuSeconds();
        one += std::chrono::duration<double, std::milli>(middle - start).count();
        sixteen += std::chrono::duration<double, std::milli>(end - middle).count();
        oneHost += cpuMiddle - cpuStart - oneDrive.cpuSeconds();
        sixteenHost += cpuEnd - cpuMiddle - sixteenDrives.cpuSeconds();
        oneInDrive += oneDrive.wallSeconds();
        sixteenInDrive += sixteenDrives.wallSeconds() / 16;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_port_ms"] = one / n;
    state.counters["sixteen_ports_ms"] = sixteen / n;
    state.counters["ratio"] = sixteen / one;
    state.counters["host_cpu_ms_per_drive_1"] = oneHost * 1e3 / n;
    state.counters["host_cpu_ms_per_drive_16"] = sixteenHost * 1e3 / (16 * n);
    // A port's wall time inside its drive's requests, the latency included.
    state.counters["in_drive_ms_per_port_1"] = oneInDrive * 1e3 / n;
    state.counters["in_drive_ms_per_port_16"] = sixteenInDrive * 1e3 / n;
}
BENCHMARK(BM_SixteenPortsOverOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
