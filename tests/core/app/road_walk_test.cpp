// A walk over every road that reaches a drive or a lot, in a random order
// that a seed fixes: Start, Scan Drive and the R key, drives put in and
// taken out (a device arrival), the auto test's launcher tick and its box,
// AutoRun, a page's button (ID Table's read), the host's "@START_TEST" and
// "@TIME_OUT+", the link going down and Connect, and drives that stall in a
// command until the walk lets them go. The steps come from a timer on the
// page's thread, so a step also lands inside another one's wait (a scan's,
// a connect's), as an operator's or a host's does. After every step:
// - no drive has had two holders' commands interleaved (the simulated
//   drive tells the works apart by the claim each handle was opened in),
//   and no engine's drive left the claim its run began in;
// - every report the page sent names the lot it handled last (its count
//   of ports, no named port "skipped", no pass without a run in that lot).
// And once the walk has ended and everything has come to rest: each booked
// result has its one report row, each engine run's number is in exactly one
// row, and the serial counter moved by exactly the numbers given.
//
// MASTREL_WALK_SEED=<seed> walks that one sequence again; MASTREL_WALK_SEQUENCES=<n>
// walks n sequences from a random first seed (printed on failure).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/auto_detect.h"
#include "app/autorun.h"
#include "app/test_page_controls.h"
#include "pages/id_table_page.h"
#include "platform/debug.h"
#include "tests/core/app/handler_fixture.h"
#include "tests/core/app/road_walk_watch.h"
#include "tests/support/held_command.h"

namespace runtest {
namespace {

using roadwalk::Watch;

constexpr int kSockets = 4;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSequences = 40;
#else
constexpr int kDefaultSequences = 300;
#endif

enum class Road {
    kStart,
    kScan,
    kHotKey,
    kArrival,
    kTick,
    kAutoTestBox,
    kAutoRun,
    kPageRead,
    kHostStart,
    kHostTimeOut,
    kLinkLoss,
    kConnect,
    kStall,
    kRelease,
    kSettle,
};

const char* RoadName(Road road) {
    switch (road) {
        case Road::kStart:
            return "Start";
        case Road::kScan:
            return "Scan Drive";
        case Road::kHotKey:
            return "R key";
        case Road::kArrival:
            return "device arrival";
        case Road::kTick:
            return "auto-test tick";
        case Road::kAutoTestBox:
            return "Auto Test box";
        case Road::kAutoRun:
            return "AutoRun";
        case Road::kPageRead:
            return "ID Table read";
        case Road::kHostStart:
            return "@START_TEST";
        case Road::kHostTimeOut:
            return "@TIME_OUT+";
        case Road::kLinkLoss:
            return "link lost";
        case Road::kConnect:
            return "Connect";
        case Road::kStall:
            return "drive stalls";
        case Road::kRelease:
            return "drives answer";
        case Road::kSettle:
            return "settle";
    }
    return "?";
}

// The serial's number: its trailing digits.
uint64_t SerialNumberValue(const std::string& serial) {
    size_t digits = serial.size();
    while (digits > 0 && serial[digits - 1] >= '0' && serial[digits - 1] <= '9') --digits;
    return std::stoull("0" + serial.substr(digits));
}

class RoadWalkTest : public AutoHandlerTest {
  protected:
    void SetUp() override {
        AutoHandlerTest::SetUp();
        if (HasFatalFailure()) return;
        SetOption("OPTION", "SupportHotKey", "1");
        SetOption("OPTION", "AutoScan", "1");
        SetOption("FUNCTION", "EnAutoRunTest", "1");
        SetConfig("SERIALBEGIN", "VX2612000000");
        SetConfig("SERIALEND", "VX2612999999");
        std::filesystem::create_directories(dir_ / "Log file");
        Watch::Instance().Reset();
        platform::debug::SetSink(Watch::Trace);
        SetStepObserver(Watch::ObserveStep);
    }
    void TearDown() override {
        SetStepObserver(nullptr);
        platform::debug::SetSink({});
        EndSequence();
        AutoHandlerTest::TearDown();
    }

    // One sequence: its rig and page, the walk, the rest, the checks.
    // Empty when every check held; else what failed and the steps taken.
    std::string Walk(uint32_t seed) {
        rng_.seed(seed);
        steps_.clear();
        Watch::Instance().Reset();
        ResetRunGlobals();
        const uint64_t serialBefore = SerialNumberValue(ConfigValue("SERIALBEGIN"));
        const size_t rowsBefore = CsvRows().size();
        // A walk leans towards the operator's auto test, the host, or neither;
        // every road stays open to each.
        focus_ = static_cast<Focus>(Chance(3));
        SetOption("OPTION", "ENABLEAUTOTEST",
                  focus_ == Focus::kAutoTest || Chance(3) == 0 ? "1" : "0");
        for (int socket = 0; socket < kSockets; ++socket) {
            if (Chance(3) != 0) Plug(socket);
        }
        OpenPage();
        if (HasFatalFailure() || !page_) return "the page did not open";
        TestPageRunState& state = page_->RunState();
        state.portStartStaggerMs = 5;
        state.reportStaggerMsPerPort = 1;
        state.autoRun.afterStartMs = 1;
        state.autoRun.pollMs = 5;
        state.autoRun.betweenRoundsMs = 1;
        idTable_ = std::make_unique<CIDTablePage>();
        idTable_->OnInitDialog();

        if (focus_ == Focus::kAutoTest) {
            Press(tp::IDC_START);
            steps_.push_back("Start");
        } else if (focus_ == Focus::kHost) {
            PressConnect();
            if (g_AutoHandlerConnected.load() == 0 || !host_.AcceptTool(10000)) {
                return "the first Connect did not connect: " + host_.error();
            }
            steps_.push_back("Connect");
        }
        left_ = 8 + static_cast<int>(rng_() % 16);
        // Steps come from the timer, also inside a step's own wait; once
        // they are done (or a check failed) it lets stalled drives go, so
        // every step still waiting can end.
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (left_ <= 0 || !fault_.empty()) {
                left_ = 0;
                ReleaseStalls();
                if (std::chrono::steady_clock::now() > ceiling && fault_.empty()) {
                    fault_ = "the walk's steps did not end";
                }
                return;
            }
            --left_;
            // Three draws a step whatever the state: the seed alone fixes
            // the roads taken and their choices.
            const Road road = Pick();
            const uint32_t choice = rng_();
            timer.setInterval(static_cast<int>(rng_() % 12));
            ++depth_;
            Step(road, choice);
            --depth_;
            CheckNow();
        });
        timer.start(0);
        while (left_ > 0 || depth_ > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        timer.stop();
        if (fault_.empty()) Rest();
        CheckNow();
        if (fault_.empty()) CheckLedger(serialBefore, rowsBefore);
        walked_.steps += static_cast<int>(steps_.size());
        walked_.engineRuns += static_cast<int>(Watch::Instance().Engines().size());
        walked_.lots += static_cast<int>(Watch::Instance().LotCount());
        walked_.reports += static_cast<int>(Watch::Instance().ReportCount());
        walked_.booked += static_cast<int>(g_TotalCount.load());
        if (std::getenv("MASTREL_WALK_VERBOSE")) {
            std::printf("seed %u focus %d: %zu engine runs, %u booked, boxes %zu:", seed,
                        static_cast<int>(focus_), Watch::Instance().Engines().size(),
                        g_TotalCount.load(), prompter_.shown().size());
            for (const std::string& step : steps_) std::printf(" [%s]", step.c_str());
            std::printf("\n");
        }
        std::string result = fault_;
        if (!result.empty()) {
            std::ostringstream text;
            text << result << "\n  steps:";
            for (const std::string& step : steps_) text << " [" << step << "]";
            result = text.str();
        }
        EndSequence();
        return result;
    }

    enum class Focus { kAutoTest, kHost, kNone };

    // What the walks did, all told.
    struct Walked {
        int steps = 0;
        int engineRuns = 0;
        int booked = 0;
        int lots = 0;
        int reports = 0;
    } walked_;

  private:
    int Chance(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    // A road by weight, as the walk's lean has it.
    Road Pick() {
        const bool autoTest = focus_ == Focus::kAutoTest;
        const bool host = focus_ == Focus::kHost;
        const std::pair<Road, int> weights[] = {
            {Road::kStart, autoTest ? 2 : 4},
            {Road::kScan, 3},
            {Road::kHotKey, autoTest ? 4 : 2},
            {Road::kArrival, autoTest ? 4 : 2},
            {Road::kTick, autoTest ? 10 : 2},
            {Road::kAutoTestBox, 1},
            {Road::kAutoRun, 1},
            {Road::kPageRead, 2},
            {Road::kHostStart, host ? 6 : 1},
            {Road::kHostTimeOut, host ? 4 : 1},
            {Road::kLinkLoss, host ? 2 : 1},
            {Road::kConnect, host ? 3 : 1},
            {Road::kStall, 2},
            {Road::kRelease, 2},
            {Road::kSettle, 5},
        };
        int total = 0;
        for (const auto& [road, weight] : weights) total += weight;
        int pick = Chance(total);
        for (const auto& [road, weight] : weights) {
            if (pick < weight) return road;
            pick -= weight;
        }
        return Road::kSettle;
    }

    // A healthy drive into an empty socket, answering with a short latency.
    void Plug(int socket) {
        sim::DriveConfig config;
        config.sectors = 1 << 24;
        config.timeoutMicrosPerSecond = 0;
        config.faults.latencyMicros = 100;
        auto drive =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(Healthy()));
        rig_->Add(socket, drive);
        sockets_[socket] = drive;
        everyDrive_.push_back(drive);
    }

    // One step; choice picks among what the road may choose (a socket, a
    // port, a list). Noted in the order the steps began.
    void Step(Road road, uint32_t choice) {
        const size_t at = steps_.size();
        steps_.push_back(RoadName(road));
        std::string note = RoadName(road);
        switch (road) {
            case Road::kStart:
                Press(tp::IDC_START);
                break;
            case Road::kScan:
                Press(tp::IDC_SCAN);
                break;
            case Road::kHotKey: {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier);
                QCoreApplication::sendEvent(page_->PortList(), &key);
                break;
            }
            case Road::kArrival: {
                const int socket = static_cast<int>(choice % kSockets);
                if (sockets_[socket]) {
                    rig_->Unplug(socket);
                    sockets_[socket].reset();
                    note += " (out of " + std::to_string(socket) + ")";
                } else {
                    Plug(socket);
                    note += " (into " + std::to_string(socket) + ")";
                }
                static_cast<DeviceChangeSink&>(*page_).OnDeviceChange(kDevNodesChanged, 0);
                break;
            }
            case Road::kTick:
                RunOnTimer(*page_, tp::kTimerAutoTest);
                break;
            case Road::kAutoTestBox:
                Press(tp::IDC_AUTO_TEST);
                break;
            case Road::kAutoRun:
                Press(tp::IDC_AUTORUN);
                break;
            case Road::kPageRead: {
                // The page reads on the window's thread: a drive the walk
                // holds stalled would hold the walk too. It reads the port
                // tables a scan writes, and takes no scan flag (a page's
                // read beside a scan is left out of the walk).
                if (!stalled_.empty() || g_TestPageScan.running.load() != 0 ||
                    page_->RunState().detectRunning.load() != 0) {
                    break;
                }
                idTable_->FillDiskCombo();
                auto* disks = idTable_->control<QComboBox>(idtable::IDC_DISK);
                if (disks->count() == 0) break;
                disks->setCurrentIndex(
                    static_cast<int>(choice % static_cast<uint32_t>(disks->count())));
                note += " (" + disks->currentText().toStdString() + ")";
                idTable_->control<QAbstractButton>(idtable::IDC_READ_ID_TABLE)->click();
                break;
            }
            case Road::kHostStart: {
                // One to four ports, each named or not (two of three are).
                const uint32_t count = 1 + choice % kSockets;
                std::string list;
                for (uint32_t i = 0; i < count; ++i)
                    list += (choice >> (4 + 2 * i)) % 3 != 0 ? '1' : '0';
                note += " " + list;
                host_.SendStartTest(list);
                break;
            }
            case Road::kHostTimeOut:
                host_.SendTimeOut();
                break;
            case Road::kLinkLoss:
                host_.CloseConnection();
                break;
            case Road::kConnect: {
                const bool connected = g_AutoHandlerConnected.load() != 0;
                PressConnect();
                if (connected) break;  // the press disconnected, or was refused
                if (g_AutoHandlerConnected.load() != 0) {
                    if (!host_.AcceptTool(10000)) {
                        fault_ = "Connect: the host saw no connection (" + host_.error() + ")";
                    }
                } else if (!page_->AutoHandler().connecting) {
                    // A connect the page refused once it went through (its
                    // own run had begun meanwhile) left the host a closed
                    // connection: taken now, so the next Connect's is its
                    // own. (A press while another Connect still waits was
                    // ignored: that one's connection is not to be taken.)
                    host_.AcceptTool(0);
                }
                break;
            }
            case Road::kStall: {
                // Its next command waits until the walk lets it go (once a walk).
                const int socket = static_cast<int>(choice % kSockets);
                const std::shared_ptr<sim::Drive>& drive = sockets_[socket];
                if (!drive || stalled_.count(drive.get()) != 0) break;
                note += " (" + std::to_string(socket) + ")";
                stalled_.insert(drive.get());
                stalls_.push_back(std::make_unique<testsupport::HeldCommand>(
                    *drive, testsupport::HeldCommand::Which::kFirstCommand));
                break;
            }
            case Road::kRelease:
                ReleaseStalls();
                break;
            case Road::kSettle: {
                // Time for the work under way: the end of a run, a port's
                // next steps.
                if (page_->timerActive(tp::kTimerEndOfRun)) RunOnTimer(*page_, tp::kTimerEndOfRun);
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + choice % 60);
                while (std::chrono::steady_clock::now() < until) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
                break;
            }
        }
        steps_[at] = note;
    }

    void ReleaseStalls() {
        for (auto& stall : stalls_) stall->Release();
    }

    void CheckNow() {
        if (!fault_.empty()) return;
        for (const auto& drive : everyDrive_) {
            if (drive->interleavedCommands() != 0) {
                fault_ =
                    "two holders' commands interleaved in a drive: " + drive->firstInterleave();
                return;
            }
        }
        Watch::Instance().CheckReports();
        const std::vector<std::string> faults = Watch::Instance().Faults();
        if (!faults.empty()) fault_ = faults.front();
    }

    bool Quiet() {
        const TestPageRunState& state = page_->RunState();
        return depth_ == 0 && !state.autoTestMode && !state.autoRun.running.load() &&
               !page_->AutoHandler().workerRunning.load() && g_TestPageScan.running.load() == 0 &&
               state.detectRunning.load() == 0 && !state.launching.load() && !state.starting &&
               state.runningMask.load() == 0 && !RunHoldsAnyPort() &&
               !page_->timerActive(tp::kTimerEndOfRun);
    }

    // Waits until the page has come to rest: the auto test ended, every
    // port, scan, worker and the run's end done. False after the ceiling.
    bool WaitQuiet() {
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int quietRounds = 0;
        while (quietRounds < 3) {
            if (std::chrono::steady_clock::now() > ceiling) {
                const TestPageRunState& state = page_->RunState();
                std::ostringstream still;
                still << "the page did not come to rest: auto test " << state.autoTestMode
                      << ", AutoRun " << state.autoRun.running.load() << ", host worker "
                      << page_->AutoHandler().workerRunning.load() << ", scan "
                      << g_TestPageScan.running.load() << ", detect " << state.detectRunning.load()
                      << ", launching " << state.launching.load() << ", starting " << state.starting
                      << ", running " << state.runningMask.load() << ", run " << g_MPRunning.load()
                      << ", end-of-run timer " << page_->timerActive(tp::kTimerEndOfRun)
                      << ", steps under way " << depth_ << ", Start "
                      << (page_->control(tp::IDC_START)->isEnabled() ? "enabled" : "disabled")
                      << ", host " << g_AutoHandlerConnected.load();
                fault_ = still.str();
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            TestPageRunState& state = page_->RunState();
            // The operator ends the auto test with Start, as ever.
            if (state.autoTestMode && depth_ == 0 && !state.starting) Press(tp::IDC_START);
            if (page_->timerActive(tp::kTimerEndOfRun)) RunOnTimer(*page_, tp::kTimerEndOfRun);
            quietRounds = Quiet() ? quietRounds + 1 : 0;
        }
        return true;
    }

    // Everything let go and ended: the stalls, AutoRun, the auto test; the
    // host's lot runs to its end and its report; then the link goes (no
    // kept start begins). A host that commanded anything comes back and
    // asks what became of the lot it commanded last.
    bool Rest() {
        ReleaseStalls();
        SetAutoRunToggle(0);
        if (!WaitQuiet()) return false;
        if (!LinkDown() || !WaitQuiet()) return false;
        if (Watch::Instance().LotCount() == 0) return true;
        PressConnect();
        if (g_AutoHandlerConnected.load() == 0) {
            const auto boxes = prompter_.shown();
            fault_ = "Connect did not connect again (" + TcpStatus() + ", the button " +
                     (page_->control(tp::IDC_CONNECT)->isEnabled() ? "enabled" : "disabled") +
                     ", last box: " + (boxes.empty() ? "none" : boxes.back().text) + ")";
            return true;
        }
        if (!host_.AcceptTool(10000)) {
            fault_ = "the host saw no connection again: " + host_.error();
            return true;
        }
        steps_.push_back("Connect");
        const auto report = AsHost([this] {
            std::optional<sim::TestDoneReport> none;
            return host_.SendTimeOut() ? host_.WaitTestDone(10000) : none;
        });
        steps_.push_back("@TIME_OUT+");
        if (!report) fault_ = "the host's last time-out had no report: " + host_.error();
        return LinkDown() && WaitQuiet();
    }

    // The host goes away, and the page has seen it go.
    bool LinkDown() {
        host_.CloseConnection();
        if (Pump([] { return g_AutoHandlerConnected.load() == 0; })) return true;
        fault_ = "the page never saw the host go";
        return false;
    }

    // Each booked result has its report row; each engine run's number is
    // in exactly one row; the counter moved by the numbers the rows carry,
    // none given twice.
    void CheckLedger(uint64_t serialBefore, size_t rowsBefore) {
        const std::vector<std::string> all = CsvRows();
        const std::vector<std::string> rows(all.begin() + static_cast<long>(rowsBefore), all.end());
        std::ostringstream why;
        if (rows.size() != g_TotalCount.load()) {
            why << rows.size() << " report rows for " << g_TotalCount.load() << " booked results";
        }
        std::multiset<std::string> serials;
        for (const std::string& row : rows) {
            // Port, start, end, serial number, ...
            size_t at = 0;
            for (int field = 0; field < 3 && at != std::string::npos; ++field) {
                at = row.find(',', at);
                if (at != std::string::npos) ++at;
            }
            if (at == std::string::npos) {
                why << "; a row without its serial field: " << row;
                continue;
            }
            const std::string serial = row.substr(at, row.find(',', at) - at);
            if (!serial.empty() && serial.find_first_not_of(' ') != std::string::npos) {
                serials.insert(serial);
            }
        }
        for (const std::string& serial : serials) {
            if (serials.count(serial) > 1) why << "; " << serial << " in two rows";
        }
        for (const roadwalk::EngineRun& run : Watch::Instance().Engines()) {
            if (serials.count(run.serial) != 1) {
                why << "; port " << run.port << "'s run of " << run.serial << " has "
                    << serials.count(run.serial) << " rows";
            }
        }
        const uint64_t given = SerialNumberValue(ConfigValue("SERIALBEGIN")) - serialBefore;
        if (given != serials.size()) {
            why << "; " << given << " numbers given, " << serials.size() << " in the rows";
        }
        fault_ = why.str();
    }

    // The page, its rig and the link gone, for the next sequence.
    void EndSequence() {
        ReleaseStalls();
        if (page_) {
            SetAutoRunToggle(0);
            page_->RunState().autoRun.Abort();
            if (page_->RunState().autoTestMode) StopAutoTestMode(*page_);
            CloseAutoHandler(*page_);
            StopAllFlag = 1;
            WaitRunEnd(60000);
        }
        host_.CloseConnection();
        idTable_.reset();
        page_.reset();
        stalls_.clear();
        stalled_.clear();
        for (auto& socket : sockets_) socket.reset();
        everyDrive_.clear();
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        drives_.clear();
        ResetRunGlobals();
        ResetDriveOwners();
        g_TestPageScan.hostNamedPorts = 0;
        g_TestPageScan.done = 0;
        g_TestPageScan.running = 0;
        fault_.clear();
        depth_ = 0;
        left_ = 0;
    }

    std::mt19937 rng_;
    Focus focus_ = Focus::kNone;
    std::vector<std::string> steps_;
    std::string fault_;
    int left_ = 0;
    int depth_ = 0;
    std::shared_ptr<sim::Drive> sockets_[kSockets];
    std::vector<std::shared_ptr<sim::Drive>> everyDrive_;
    std::vector<std::unique_ptr<testsupport::HeldCommand>> stalls_;
    std::set<const sim::Drive*> stalled_;
    std::unique_ptr<CIDTablePage> idTable_;
};

TEST_F(RoadWalkTest, EveryRoadInAnyOrderKeepsOneHolderADriveAndOneLotAReport) {
    uint32_t first = std::random_device{}();
    int sequences = kDefaultSequences;
    if (const char* seed = std::getenv("MASTREL_WALK_SEED"); seed && *seed) {
        first = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
        sequences = 1;
    } else if (const char* count = std::getenv("MASTREL_WALK_SEQUENCES"); count && *count) {
        sequences = std::max(1, std::atoi(count));
    }
    for (int i = 0; i < sequences; ++i) {
        const uint32_t seed = first + static_cast<uint32_t>(i);
        const std::string fault = Walk(seed);
        ASSERT_TRUE(fault.empty())
            << "sequence " << i + 1 << " of " << sequences << ", seed " << seed
            << " (again: MASTREL_WALK_SEED=" << seed << "): " << fault;
    }
    std::printf(
        "%d walks from seed %u: %d steps, %d engine runs, %d results booked, %d host "
        "starts handled, %d reports sent\n",
        sequences, first, walked_.steps, walked_.engineRuns, walked_.booked, walked_.lots,
        walked_.reports);
}

}  // namespace
}  // namespace runtest
