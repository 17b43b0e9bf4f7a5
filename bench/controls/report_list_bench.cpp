// The port list under a production load: 16 port threads each write their
// row (progress, status colour, status text) 100 times a second while the
// user-interface thread runs its loop. Reports the time from a posted update
// to the paint that shows it, and the processor time the whole process spent.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "controls/report_list.h"

namespace {

using Clock = std::chrono::steady_clock;

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_controls";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals go first, and an application
    // object torn down after them crashes the program after its results.
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::unique_ptr<controls::CReportListCtrl> MakeList() {
    auto list = std::make_unique<controls::CReportListCtrl>(5);
    list->resize(800, 400);
    list->SetListFont(16);
    std::vector<std::string> names{"Port", "Progress", "Status", "Serial", "Time"};
    std::vector<uint8_t> percents{10, 25, 30, 25, 10};
    list->SetColumns(&names, &percents);
    std::vector<std::string> row(5);
    for (int port = 0; port < 16; ++port) {
        row[0] = std::to_string(port + 1);
        list->InsertRow(&row, port);
        list->CreateCellProgress(port);
    }
    list->show();
    for (int i = 0; i < 20 && !list->isVisible(); ++i) QApplication::processEvents();
    QApplication::processEvents();
    return list;
}

// Processor time of the whole process, or of the calling thread alone.
double CpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Notes when the viewport paints and how long the oldest unshown update waited.
class PaintProbe : public QObject {
  public:
    std::atomic<int64_t> oldestPending{0};  // ns since epoch of the clock, 0 = none
    std::vector<double> latenciesMs;
    int paints = 0;

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            const int64_t since = oldestPending.exchange(0);
            if (since != 0) {
                const int64_t now = Clock::now().time_since_epoch().count();
                latenciesMs.push_back(static_cast<double>(now - since) / 1e6);
            }
        }
        return false;
    }
};

void BM_SixteenPortsAt100Hz(benchmark::State& state) {
    App();
    auto list = MakeList();
    PaintProbe probe;
    list->viewport()->installEventFilter(&probe);
    const auto duration = std::chrono::seconds(3);

    for (auto _ : state) {
        probe.latenciesMs.clear();
        probe.paints = 0;
        std::atomic<bool> stop{false};
        std::atomic<int64_t> updates{0};
        const double cpu0 = CpuSeconds();
        const double ui0 = CpuSeconds(RUSAGE_THREAD);
        const auto t0 = Clock::now();
        std::vector<std::thread> ports;
        for (int port = 0; port < 16; ++port) {
            ports.emplace_back([&, port] {
                auto next = Clock::now();
                for (int i = 0; !stop; ++i) {
                    int64_t expected = 0;
                    probe.oldestPending.compare_exchange_strong(
                        expected, Clock::now().time_since_epoch().count());
                    list->SetCellProgress(port, i % 101);
                    list->SetCellTextColor(i % 2 ? 6 : 7, port, 2);
                    list->SetItemText(port, 2, "Step " + std::to_string(i));
                    ++updates;
                    next += std::chrono::milliseconds(10);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
        const double ui = CpuSeconds(RUSAGE_THREAD) - ui0;
        stop = true;
        for (auto& t : ports) t.join();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;

        std::vector<double> l = probe.latenciesMs;
        std::sort(l.begin(), l.end());
        state.counters["updates_per_s"] = static_cast<double>(updates) / wall;
        state.counters["paints_per_s"] = probe.paints / wall;
        state.counters["latency_ms_p50"] = l.empty() ? -1 : l[l.size() / 2];
        state.counters["latency_ms_p99"] = l.empty() ? -1 : l[l.size() * 99 / 100];
        state.counters["latency_ms_max"] = l.empty() ? -1 : l.back();
        // The user-interface thread does all of the list's work but the cell
        // writes themselves; the process figure adds the 16 port threads.
        state.counters["ui_thread_cpu_percent"] = 100.0 * ui / wall;
        state.counters["process_cpu_percent"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_SixteenPortsAt100Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The cost of one cell write from a port thread (stored, repaint requested).
void BM_CellWrite(benchmark::State& state) {
    App();
    auto list = MakeList();
    int i = 0;
    for (auto _ : state) {
        list->SetCellTextColor(i % 26, i % 16, 2);
        ++i;
        if (i % 4096 == 0) QApplication::processEvents();
    }
    QApplication::processEvents();
}
BENCHMARK(BM_CellWrite);

// One whole paint of the 16-row list.
void BM_PaintSixteenRows(benchmark::State& state) {
    App();
    auto list = MakeList();
    for (auto _ : state) {
        QPixmap shot = list->viewport()->grab();
        benchmark::DoNotOptimize(shot);
    }
}
BENCHMARK(BM_PaintSixteenRows)->Unit(benchmark::kMicrosecond);

}  // namespace
