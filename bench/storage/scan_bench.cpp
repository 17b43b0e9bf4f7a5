// A whole scan of sixteen simulated drives (no latency), as the Test page
// runs it: the disk tables rebuilt, in fixed-port mode the USB walk with its
// knocks and the slot update, then each drive's probes, knock and flash-ID
// read. Shows what the scan itself costs apart from the drives' own time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/bench_folder.h"
#include "devio/drive_scan.h"
#include "devio/usb_port_map.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "state/setting_flags.h"

namespace {

std::string SixteenDrivesBehindHubs() {
    std::string rig = "[UsbHost0]\nPorts=4\n";
    for (int hub = 1; hub <= 4; ++hub) {
        rig +=
            "[UsbHub" + std::to_string(hub) + "]\nOn=Host0." + std::to_string(hub) + "\nPorts=4\n";
    }
    for (int d = 0; d < 16; ++d) {
        rig += "[Drive" + std::to_string(d) + "]\nController=VX7093\nUsbPort=Hub" +
               std::to_string(d / 4 + 1) + "." + std::to_string(d % 4 + 1) + "\n";
    }
    return rig;
}

// Argument: 1 fixed-port mode, 0 plain disks.
void ScanSixteenDrives(benchmark::State& state) {
    benchsupport::BenchFolder folder;
    platform::fs::SetProgramFolderForTesting(folder.path());
    std::string error;
    auto rig = sim::Rig::FromText(SixteenDrivesBehindHubs(), &error);
    platform::storage::SetBackend(rig->MakeBackend());
    platform::usb::SetBackend(rig->MakeUsbBackend());
    const bool fixed = state.range(0) == 1;
    SettingFlags.ENABLESORTUSB = fixed ? 1 : 0;
    uint32_t found = 0;
    for (auto _ : state) {
        ClearPortScanTables();
        RescanDrives();
        if (fixed) SearchUsbPort(1);
        for (int disk = 0; disk < 16; ++disk) {
            uint8_t reply[1024];
            ScanSingleUsbDevice(disk, 'C' + disk, fixed ? disk : disk + 1, reply);
        }
        found = g_PortFoundCount;
    }
    state.counters["ports"] = found;
    SettingFlags.ENABLESORTUSB = 0;
    platform::usb::SetBackend(nullptr);
    platform::storage::SetBackend(nullptr);
    platform::fs::SetProgramFolderForTesting("");
}
BENCHMARK(ScanSixteenDrives)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
