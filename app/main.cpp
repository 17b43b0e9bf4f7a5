#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/mass_production_app.h"
#include "app/mass_production_dlg.h"
#include "sim/drive/rig.h"

namespace {

// The drives are the simulated rig MASTREL_SIM names when it is set, else
// this machine's own (SG_IO).
bool InstallDrives() {
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) == sim::RigInstall::kFailed) {
        std::fprintf(stderr, "Error!MASTREL_SIM: %s\n", error.c_str());
        return false;
    }
    return true;
}

// With MASTREL_UI_STALL_REPORT set, a 10 ms timer on the user-interface
// thread notes the longest gap between its ticks while the window runs, and
// the program says it on standard error at its end: how long the window
// could not answer the user (scripts/perf-run reads it).
bool g_watchStalls = false;
QElapsedTimer g_sinceTick;
qint64 g_longestGapMs = 0;

void WatchUserInterfaceStalls() {
    const char* on = std::getenv("MASTREL_UI_STALL_REPORT");
    g_watchStalls = on != nullptr && *on != '\0';
    if (!g_watchStalls) return;
    CMassProductionApp::SetAfterStartHook([](CMassProductionDlg& dlg) {
        auto* timer = new QTimer(&dlg);
        timer->setTimerType(Qt::PreciseTimer);
        g_sinceTick.start();
        QObject::connect(timer, &QTimer::timeout,
                         [] { g_longestGapMs = std::max(g_longestGapMs, g_sinceTick.restart()); });
        timer->start(10);
    });
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// A ThreadSanitizer build: Qt is not built for the sanitizer, and its own
// pooled threads allocate through the intercepted allocator with atomics the
// sanitizer cannot see; every run of the program would end in false reports
// and the sanitizer's exit code. Our own code is still checked.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif

int main(int argc, char** argv) {
    WatchUserInterfaceStalls();
    CMassProductionApp app;
    const int status = app.Run(argc, argv, InstallDrives);
    if (g_watchStalls) {
        std::fprintf(stderr, "Mastrel: longest gap between 10 ms ticks of the window: %lld ms\n",
                     static_cast<long long>(g_longestGapMs));
    }
    return status;
}
