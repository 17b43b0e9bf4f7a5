// The Test page's Scan Drive over sixteen simulated drives with 1 ms of
// latency per transfer: how long the scan takes, and the longest time the
// page's event loop went without running (its longest stall) meanwhile.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/test_page_dlg.h"
#include "app/test_page_scan.h"
#include "bench/support/bench_folder.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "sim/kit/settings_kit.h"
#include "ui/prompter.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_page_scan";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string SixteenDrives(int latencyMicros) {
    std::string rig;
    for (int d = 0; d < 16; ++d) {
        rig += "[Drive" + std::to_string(d) +
               "]\nController=VX7093\nFwState=2\nIspInstalled=1\nLatencyMicros=" +
               std::to_string(latencyMicros) + "\n";
    }
    return rig;
}

// Argument: latency per transfer in microseconds.
void PageScanSixteenDrives(benchmark::State& state) {
    App();
    benchsupport::BenchFolder folder;
    if (!simkit::WriteSettingsKit(folder.path())) {
        state.SkipWithError("kit not written");
        return;
    }
    platform::fs::SetProgramFolderForTesting(folder.path());
    ::setenv("MASTREL_DRIVES", (folder.path() + "/drives").c_str(), 1);
    std::string error;
    auto rig = sim::Rig::FromText(SixteenDrives(static_cast<int>(state.range(0))), &error);
    platform::storage::SetBackend(rig->MakeBackend());
    platform::usb::SetBackend(rig->MakeUsbBackend());
    ui::ScriptedPrompter prompter;
    {
        CTestPageDlg page;
        page.resize(1400, 800);
        page.OnInitDialog();

        // A zero-time timer runs whenever the event loop gets a turn: the
        // longest gap between its runs is the page's longest stall.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        int ready = 0;
        for (auto _ : state) {
            clock.restart();
            last = 0;
            ticker.start();
            OnButtonScanusb(page);
            ticker.stop();
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            ready = __builtin_popcount(g_TestPageScan.readyPortMask);
        }
        state.counters["ready_ports"] = ready;
        state.counters["longest_ui_stall_ms"] = static_cast<double>(longest) / 1e6;
    }
    platform::usb::SetBackend(nullptr);
    platform::storage::SetBackend(nullptr);
    platform::fs::SetProgramFolderForTesting("");
    ::unsetenv("MASTREL_DRIVES");
}
BENCHMARK(PageScanSixteenDrives)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
