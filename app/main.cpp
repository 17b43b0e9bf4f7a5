#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/mass_production_app.h"
#include "app/mass_production_dlg.h"
#include "app/test_page_scan.h"
#include "sim/drive/rig.h"
#include "state/run_state.h"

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

// With MASTREL_UI_STALL_REPORT set, a 1 ms timer on the user-interface
// thread notes the longest time between two of its ticks beyond its own
// period, from the window's first frame to its end, and the program says it
// on standard error at its end: the longest time the window could not
// answer the user (scripts/perf-run and scripts/perf-handler read it). It
// says it twice: over the whole life of the window, and over the ticks a
// scan or run was under way at either end of, the figure a run is judged
// by. Before its first frame the window is not on the screen, so its first
// paint is not counted; on an X display the frame after it waits for the
// server to take the first whole window, which only the first figure holds.
bool g_watchStalls = false;
constexpr int kWatchTickMs = 1;
QElapsedTimer g_sinceTick;
qint64 g_longestStallMs = 0;
qint64 g_longestRunStallMs = 0;
bool g_ranAtLastTick = false;

bool ScanOrRunUnderWay() {
    return g_MPRunning.load() != 0 || g_TestPageScan.running.load() != 0;
}

void StartTicking(QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setTimerType(Qt::PreciseTimer);
    g_sinceTick.start();
    QObject::connect(timer, &QTimer::timeout, [] {
        const qint64 stall = g_sinceTick.restart() - kWatchTickMs;
        g_longestStallMs = std::max(g_longestStallMs, stall);
        const bool running = ScanOrRunUnderWay();
        if (running || g_ranAtLastTick) g_longestRunStallMs = std::max(g_longestRunStallMs, stall);
        g_ranAtLastTick = running;
    });
    timer->start(kWatchTickMs);
}

// Starts the ticks once the window's first paint has ended.
class FirstFrameWatch : public QObject {
  public:
    explicit FirstFrameWatch(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Paint) {
            window_->removeEventFilter(this);
            QWidget* window = window_;
            QTimer::singleShot(0, window, [window] { StartTicking(window); });
        }
        return false;
    }

  private:
    QWidget* window_;
};

void WatchUserInterfaceStalls() {
    const char* on = std::getenv("MASTREL_UI_STALL_REPORT");
    g_watchStalls = on != nullptr && *on != '\0';
    if (!g_watchStalls) return;
    // The hook runs as the window's loop begins, before its first paint.
    CMassProductionApp::SetAfterStartHook(
        [](CMassProductionDlg& dlg) { new FirstFrameWatch(&dlg); });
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
        std::fprintf(stderr,
                     "Mastrel: longest stall of the window's thread during a scan or run: %lld "
                     "ms\n",
                     static_cast<long long>(g_longestRunStallMs));
        std::fprintf(stderr, "Mastrel: longest stall of the window's thread: %lld ms\n",
                     static_cast<long long>(g_longestStallMs));
    }
    return status;
}
