// One vendor command with a 512-byte data phase through the whole stack:
// the wrapper, the sender on its road, the transports, the storage seam and
// the simulated VX controller (no latency). The mailbox road costs the save
// read, the five knock reads, the command write, the data phase and the
// check read; the direct-ATA road two ATA commands. "allocs/cmd" counts the
// program's heap allocations per command, in either direction; it must be 0.
// "drive allocs/cmd" counts the simulated drive's own (a PSID written while
// the ISP runs goes into its flash's system block).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "drive_allocs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/setting_flags.h"

namespace {

// Drive 0 of a rig with one VX controller running ISP.
class VxDrive {
  public:
    explicit VxDrive(bool direct) {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        sim::DriveConfig config;
        auto rig = std::make_shared<sim::Rig>();
        rig->Add(
            0, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile)));
        platform::storage::SetBackend(drives.Wrap(rig->MakeBackend()));
        handle = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
        SettingFlags.Vavira = direct ? 1 : 0;
    }
    ~VxDrive() {
        platform::storage::CloseDrive(handle);
        platform::storage::SetBackend(nullptr);
        SettingFlags.Vavira = 0;
    }
    bench::DriveAllocations drives;
    DriveHandle handle;
};

// Arguments: road (0 mailbox, 1 direct-ATA), transport mode, direction (0 in, 1 out).
void VendorCommand512(benchmark::State& state) {
    VxDrive drive(state.range(0) == 1);
    auto mode = static_cast<TransportMode>(state.range(1));
    bool out = state.range(2) == 1;
    std::vector<uint8_t> data(512, 0x5A);
    CmdStatus status;
    auto once = [&] {
        return out ? WritePSID(&status, drive.handle, data.data(), mode)
                   : ReadParameter(&status, drive.handle, data.data(), mode);
    };
    once();  // per-thread buffers come into being here
    const uint64_t before = bench::AllocationCount();
    const uint64_t driveBefore = drive.drives.count();
    uint64_t failures = 0;
    for (auto _ : state) {
        if (!once()) ++failures;
        benchmark::DoNotOptimize(data.data());
    }
    const uint64_t inDrive = drive.drives.count() - driveBefore;
    const auto perCommand = [&](uint64_t n) {
        return static_cast<double>(n) / static_cast<double>(state.iterations());
    };
    state.counters["allocs/cmd"] = perCommand(bench::AllocationCount() - before - inDrive);
    state.counters["drive allocs/cmd"] = perCommand(inDrive);
    if (failures != 0) state.SkipWithError("a command failed");
}

void Knock(benchmark::State& state) {
    VxDrive drive(false);
    auto mode = static_cast<TransportMode>(state.range(0));
    CmdStatus status;
    VRX_CMD_START(&status, drive.handle, mode);
    const uint64_t before = bench::AllocationCount();
    const uint64_t driveBefore = drive.drives.count();
    uint64_t failures = 0;
    for (auto _ : state) {
        if (!VRX_CMD_START(&status, drive.handle, mode)) ++failures;
    }
    const uint64_t inDrive = drive.drives.count() - driveBefore;
    state.counters["allocs/cmd"] =
        static_cast<double>(bench::AllocationCount() - before - inDrive) /
        static_cast<double>(state.iterations());
    if (failures != 0) state.SkipWithError("a knock failed");
}

BENCHMARK(VendorCommand512)
    ->ArgNames({"direct", "mode", "out"})
    ->ArgsProduct({{0}, {kTransportScsi, kTransportTester, kTransportAta}, {0, 1}})
    ->ArgsProduct({{1}, {kTransportScsi, kTransportAta}, {0, 1}});
BENCHMARK(Knock)->ArgName("mode")->Arg(kTransportScsi)->Arg(kTransportTester)->Arg(kTransportAta);

}  // namespace
