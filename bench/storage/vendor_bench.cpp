// One vendor command with a 512-byte data phase through the whole stack:
// the wrapper, the sender on its road, the transports, the storage seam and
// a drive. The mailbox road costs the save read, the five knock reads, the
// command write, the data phase and the check read; the direct-ATA road two
// ATA commands.
//
// "drive" picks what answers: 0 the simulated VX controller (no latency),
// whose flash work is most of the time; 1 fixed replies at the storage seam
// and 2 fixed replies at the SG_IO call, which leave the program's own cost
// per command (the time per command over "transfers/cmd", the requests the
// road sends, is its cost per request).
// "allocs/cmd" counts the program's heap allocations per command, in either
// direction; it must be 0. "drive allocs/cmd" counts the simulated drive's
// own (a PSID written while the ISP runs goes into its flash's system block).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "answering_drive.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/setting_flags.h"

namespace {

// A rig with one VX controller running ISP.
std::shared_ptr<platform::storage::Backend> VxModel() {
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    sim::DriveConfig config;
    auto rig = std::make_shared<sim::Rig>();
    rig->Add(0, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile)));
    return rig->MakeBackend();
}

// The road's requests to the drive per command: the mailbox road's save
// read, five knock reads, command write, data phase and check read; the
// direct road's two ATA commands.
double TransfersPerCommand(bool direct) {
    return direct ? 2 : 9;
}

class Road {
  public:
    explicit Road(bool direct) { SettingFlags.Vavira = direct ? 1 : 0; }
    ~Road() { SettingFlags.Vavira = 0; }
};

// Arguments: drive (see above), road (0 mailbox, 1 direct-ATA), transport
// mode, direction (0 in, 1 out).
void VendorCommand512(benchmark::State& state) {
    const bool direct = state.range(1) == 1;
    Road road(direct);
    bench::AnsweringDrive drive(static_cast<int>(state.range(0)),
                                state.range(0) == bench::kModel ? VxModel() : nullptr);
    auto mode = static_cast<TransportMode>(state.range(2));
    bool out = state.range(3) == 1;
    std::vector<uint8_t> data(512, 0x5A);
    CmdStatus status;
    auto once = [&] {
        return out ? WritePSID(&status, drive.handle(), data.data(), mode)
                   : ReadParameter(&status, drive.handle(), data.data(), mode);
    };
    once();  // per-thread buffers come into being here
    if (state.range(0) != bench::kModel && !out &&
        std::memcmp(data.data(), benchsupport::FixedReplyData(), data.size()) != 0) {
        state.SkipWithError("the read did not bring the drive's reply back");
        return;
    }
    const uint64_t before = bench::AllocationCount();
    const uint64_t driveBefore = drive.driveAllocations();
    uint64_t failures = 0;
    for (auto _ : state) {
        if (!once()) ++failures;
        benchmark::DoNotOptimize(data.data());
    }
    const uint64_t inDrive = drive.driveAllocations() - driveBefore;
    const auto perCommand = [&](uint64_t n) {
        return static_cast<double>(n) / static_cast<double>(state.iterations());
    };
    state.counters["allocs/cmd"] = perCommand(bench::AllocationCount() - before - inDrive);
    state.counters["drive allocs/cmd"] = perCommand(inDrive);
    state.counters["transfers/cmd"] = TransfersPerCommand(direct);
    if (failures != 0) state.SkipWithError("a command failed");
}

// Argument: drive, transport mode.
void Knock(benchmark::State& state) {
    Road road(false);
    bench::AnsweringDrive drive(static_cast<int>(state.range(0)),
                                state.range(0) == bench::kModel ? VxModel() : nullptr);
    auto mode = static_cast<TransportMode>(state.range(1));
    CmdStatus status;
    VRX_CMD_START(&status, drive.handle(), mode);
    const uint64_t before = bench::AllocationCount();
    const uint64_t driveBefore = drive.driveAllocations();
    uint64_t failures = 0;
    for (auto _ : state) {
        if (!VRX_CMD_START(&status, drive.handle(), mode)) ++failures;
    }
    const uint64_t inDrive = drive.driveAllocations() - driveBefore;
    state.counters["allocs/cmd"] =
        static_cast<double>(bench::AllocationCount() - before - inDrive) /
        static_cast<double>(state.iterations());
    if (failures != 0) state.SkipWithError("a knock failed");
}

BENCHMARK(VendorCommand512)
    ->ArgNames({"drive", "direct", "mode", "out"})
    ->ArgsProduct({{bench::kModel, bench::kFixedSeam, bench::kFixedSgIo},
                   {0},
                   {kTransportScsi, kTransportTester, kTransportAta},
                   {0, 1}})
    ->ArgsProduct({{bench::kModel, bench::kFixedSeam, bench::kFixedSgIo},
                   {1},
                   {kTransportScsi, kTransportAta},
                   {0, 1}});
BENCHMARK(Knock)
    ->ArgNames({"drive", "mode"})
    ->ArgsProduct({{bench::kModel, bench::kFixedSeam, bench::kFixedSgIo},
                   {kTransportScsi, kTransportTester, kTransportAta}});

}  // namespace
