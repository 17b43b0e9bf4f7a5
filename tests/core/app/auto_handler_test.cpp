// The TCP auto-handler client: its framing and report as tables, and the
// Test page driven over loopback by the handler host double (Connect pressed
// on the page, the host's start, scan, run and report).
#include "app/auto_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "sim/handler/handler_host.h"
#include "state/step_codes.h"
#include "tests/core/app/handler_fixture.h"
#include "tests/support/held_command.h"
#include "tests/support/raw_reads.h"
#include "ui/status_bar.h"

namespace {

// --- The wire protocol ---------------------------------------------------------------

struct FramingCase {
    const char* name;
    std::vector<std::string> receives;
    std::vector<std::string> commands;
    std::string left;
};

TEST(AutoHandlerProtocolTest, EveryCompleteCommandIsTakenWhateverTheReceivesLookLike) {
    const std::string longList(2000, '1');
    const std::vector<FramingCase> cases = {
        {"one command", {"@START_TEST 1011+"}, {"@START_TEST 1011+"}, ""},
        {"noise around", {"xx@TIME_OUT+yy"}, {"@TIME_OUT+"}, ""},
        {"split in three", {"@START_", "TEST 10", "11+"}, {"@START_TEST 1011+"}, ""},
        {"two in one", {"@START_TEST 1+@TIME_OUT+"}, {"@START_TEST 1+", "@TIME_OUT+"}, ""},
        {"a stray plus first", {"+ @TIME_OUT+"}, {"@TIME_OUT+"}, ""},
        {"unfinished waits", {"ab@START_TEST 11"}, {}, "@START_TEST 11"},
        {"no at at all", {"garbage+\r\n"}, {}, ""},
        {"binary bytes", {std::string("\0\xff@TIME_OUT+\x01", 14)}, {"@TIME_OUT+"}, ""},
        {"over-long without plus is dropped", {"@START_TEST " + longList}, {}, ""},
        {"after an over-long one the next is taken",
         {"@" + longList, "@TIME_OUT+"},
         {"@TIME_OUT+"},
         ""},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pending;
        std::vector<std::string> taken;
        for (const std::string& block : c.receives) {
            pending += block;
            for (std::string& command : TakeHostCommands(pending)) taken.push_back(command);
            EXPECT_LE(pending.size(), kHostPendingLimit);
        }
        EXPECT_EQ(taken, c.commands);
        EXPECT_EQ(pending, c.left);
    }
}

TEST(AutoHandlerProtocolTest, ThePortListNamesPortsByDigitAndNeverRunsPastTheTable) {
    struct Case {
        const char* command;
        int count;
        std::vector<int> entries;  // ports 1.. as parsed
    };
    const std::vector<Case> cases = {
        {"@START_TEST 1011+", 4, {1, 0, 1, 1}},
        {"@START_TEST 0f9A+", 4, {0, 15, 9, 10}},
        {"@START_TEST 1G1+", 3, {1, 0, 1}},  // not a digit: skipped
        {"@START_TEST+", 0, {}},             // no blank: no ports
        {"@START_TEST +", 0, {}},
        {"@START_TEST 11111111111111111111+", 16, std::vector<int>(16, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        uint8_t table[kMaxPorts + 1];
        std::fill(std::begin(table), std::end(table), uint8_t{0xEE});
        EXPECT_EQ(ParseStartTestPorts(c.command, table), c.count);
        EXPECT_EQ(table[0], 0);
        for (int port = 1; port <= kMaxPorts; ++port) {
            const int want = port <= static_cast<int>(c.entries.size()) ? c.entries[port - 1] : 0;
            EXPECT_EQ(table[port], want) << "port " << port;
        }
    }
}

TEST(AutoHandlerProtocolTest, TheReportCarriesOneUpperCaseMarkPerCommandedPort) {
    uint16_t marks[kMaxPorts + 1] = {};
    marks[1] = 0x12A3;
    marks[2] = 0xFF00;
    for (int port = 3; port <= kMaxPorts; ++port) marks[port] = static_cast<uint16_t>(port);
    EXPECT_EQ(FormatTestDone(2, marks), "@TEST_DONE 12A3 FF00+");
    EXPECT_EQ(FormatTestDone(0, marks), "@TEST_DONE+");
    const std::string all = FormatTestDone(40, marks);
    EXPECT_EQ(all.size(), 10u + 5u * kMaxPorts + 1u);
    EXPECT_EQ(all.substr(all.size() - 6), " 0010+");
    // The host double reads what the client writes.
    const auto parsed = sim::ParseTestDone(FormatTestDone(2, marks));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->marks, (std::vector<uint16_t>{0x12A3, 0xFF00}));
    for (const char* bad :
         {"@TEST_DONE 12a3+", "@TEST_DONE 12A+", "@TEST_DONE12A3+", "@TEST_DONE"}) {
        EXPECT_FALSE(sim::ParseTestDone(bad)) << bad;
    }
}

}  // namespace

// --- The page driven by the host double ------------------------------------------------

namespace runtest {
namespace {

// The main road: Connect pressed, the host names ports 1, 3 and 4 of a rig
// with drives on 1, 2 and 3 (3 fails its pretest); only the named drives
// run, and the report's marks are the rows' results.
TEST_F(AutoHandlerTest, AWholeRunCommandedByTheHostIsReportedPortByPort) {
    AddDrive(1);
    AddDrive(2);
    sim::VxProfile failing = Healthy();
    failing.pretestResult = 5;
    AddDrive(3, failing);
    OpenPage();
    for (int port = 1; port <= kMaxPorts; ++port) {
        PortCardFlags[port] = 0;
        PortFoundFlags[port] = 0;
    }
    const std::string serial2 = DriveSerial(2);

    Connect();
    EXPECT_EQ(host_.greeting(), "TEST COMMAND");
    EXPECT_EQ(ConnectCaption(), "STOP");
    EXPECT_EQ(TcpStatus(), "Connecting");
    for (int id : {tp::IDC_START, tp::IDC_SCAN, tp::IDC_TCP_IP, tp::IDC_TCP_PORT}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    // The address that worked is kept.
    const auto def = testsupport::RawIni::Load(dir_ / "TCPIP.def");
    EXPECT_EQ(def.GetString("TCPIP", "HOST_IP_ADDR"), "127.0.0.1");
    EXPECT_EQ(def.GetString("TCPIP", "HOST_PORT"), std::to_string(host_.Port()));

    // The command comes in pieces, with noise around it.
    const auto report = AsHost([this] {
        std::optional<sim::TestDoneReport> none;
        if (!host_.Send("noise @START_") || !host_.Send("TEST 1011+ tail")) return none;
        return host_.WaitTestDone(120000);
    });
    ASSERT_TRUE(report) << host_.error();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    ASSERT_EQ(report->marks.size(), 4u) << report->raw;
    EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    EXPECT_EQ(report->marks[0], 0x0000) << report->raw;
    EXPECT_EQ(report->marks[1], 0xFF00) << "a drive the host did not name";
    EXPECT_EQ(PortPassFail[3].load(), 2) << RowStatus(3);
    // The pretest's step, and its failure code in place of the error code.
    EXPECT_EQ(report->marks[2] >> 8, PortStepCodes[2].load()) << report->raw;
    EXPECT_EQ(report->marks[2], 0x3105) << report->raw;
    EXPECT_EQ(report->marks[3], 0xFFFF) << "named, but no drive";
    EXPECT_EQ(RowStatus(4), "Can't find device !");
    // The skipped drive was left alone.
    EXPECT_EQ(PortPassFail[2].load(), 0);
    EXPECT_EQ(DriveSerial(2), serial2);
    EXPECT_EQ(RowStatus(2), "AutoHandler Skip !");
    // Still connected, ready for the next command.
    EXPECT_EQ(g_AutoHandlerConnected.load(), 1);
    EXPECT_EQ(TcpStatus(), "Connecting");
}

// The host gives up: every commanded port reads FFFF at once, the stopped
// run still ends (the page is free again) and sends nothing more.
TEST_F(AutoHandlerTest, TheHostsTimeOutIsAnsweredAtOnceAndTheRunStillEnds) {
    // Slow drives: the host gives up while they still run.
    sim::DriveFaults slow;
    slow.latencyMicros = 20000;
    AddDrive(1, Healthy(), slow);
    AddDrive(2, Healthy(), slow);
    OpenPage();
    Connect();
    const auto report = AsHost([this] {
        std::optional<sim::TestDoneReport> none;
        if (!host_.SendStartTest("11")) return none;
        // Wait until the ports run before giving up on them.
        HostWaitsFor([&] { return g_PortLaunch[1].state.load() == 1; }, std::chrono::seconds(60));
        if (!host_.SendTimeOut()) return none;
        return host_.WaitTestDone(60000);
    });
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(report->raw, "@TEST_DONE FFFF FFFF+");
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_EQ(StopAllFlag.load(), 1);
    // No second report once the stopped ports have ended.
    EXPECT_FALSE(AsHost([this] { return host_.WaitTestDone(300); }));
    EXPECT_EQ(host_.error(), "no report in time");

    // Before any start the report names no port.
    CloseAutoHandler(*page_);
    page_->AutoHandler().closing = false;
    page_->AutoHandler().commandedCount = 0;
    Connect();
    const auto empty = TimeOutReport();
    ASSERT_TRUE(empty) << host_.error();
    EXPECT_EQ(empty->raw, "@TEST_DONE+");
}

// The host gives up while one port is still held in its pretest: the port
// that has ended keeps its own mark (a drive that passed is not reported
// failed), only the one still running reads FFFF. The start command also
// empties the progress cells a run cut short left behind.
TEST_F(AutoHandlerTest, TheHostsTimeOutKeepsTheMarksOfThePortsThatHaveEnded) {
    SetKey("default.ini", "TEST", "ENPROG", "1");
    AddDrive(1);
    sim::VxProfile hangs = Healthy();
    hangs.hangOpcode = 0x61;  // the firmware stops answering at the pretest
    HeldCommands held(*AddDrive(2, hangs));
    OpenPage();
    ASSERT_GT(g_ColumnIndex[1], 0);
    page_->PortList()->SetCellProgress(2, 70);  // left by an earlier run
    Connect();
    const auto report = AsHost([&] {
        std::optional<sim::TestDoneReport> none;
        if (!host_.SendStartTest("11")) return none;
        // Port 1 has ended; port 2 waits in its pretest.
        auto ready = [&] { return held.Held() && g_PortLaunch[1].state.load() == 2; };
        if (!HostWaitsFor(ready, std::chrono::seconds(120)) || !host_.SendTimeOut()) return none;
        return host_.WaitTestDone(60000);
    });
    held.Release();
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(report->raw, "@TEST_DONE 0000 FFFF+");
    EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    EXPECT_EQ(page_->PortList()->GetCellProgress(2), 0);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortResultMark(1), 0);
}

// The host gives up at the moment a passed port has booked its verdict but
// still waits to write its reports (another port holds the report lock):
// the verdict stands in the report. The port still running reads FFFF, and
// that mark stays when the port later ends on its own.
TEST_F(AutoHandlerTest, TheHostsTimeOutLeavesAVerdictBookedBeforeItsReports) {
    AddDrive(1);
    sim::VxProfile hangs = Healthy();
    hangs.hangOpcode = 0x61;
    HeldCommands held(*AddDrive(2, hangs));
    OpenPage();
    ASSERT_EQ(SettingFlags.ENABLE_MP_LOG, 1) << "a port writes its reports under the lock";
    Connect();
    // Another port's reports are being written.
    ASSERT_TRUE(ReportLock.Acquire(0));
    int stateAtTimeOut = -1;
    const auto report = AsHost([&] {
        std::optional<sim::TestDoneReport> none;
        if (!host_.SendStartTest("11")) return none;
        auto booked = [&] { return held.Held() && PortPassFail[1].load() == 1; };
        HostWaitsFor(booked, std::chrono::seconds(120));
        stateAtTimeOut = g_PortLaunch[1].state.load();
        if (!booked() || !host_.SendTimeOut()) return none;
        return host_.WaitTestDone(60000);
    });
    const int stateAtReport = g_PortLaunch[1].state.load();
    ReportLock.Release();
    held.Release();
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(stateAtTimeOut, 1) << "port 1 had not ended when the host gave up";
    EXPECT_EQ(stateAtReport, 1) << "port 1 still waited for the report lock";
    EXPECT_EQ(report->raw, "@TEST_DONE 0000 FFFF+");
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortResultMark(1), 0);
    EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    EXPECT_EQ(g_PortLaunch[1].timedOut.load(), 0) << "a booked port is not timed out";
    EXPECT_EQ(PortResultMark(2), 0xFFFF) << "what the host was told stays the port's mark";
    EXPECT_EQ(PortPassFail[2].load(), 2) << RowStatus(2);
}

// The host gives up while its own start still scans (the scan waits in its
// first command to drive 1): it is told FFFF for both ports, and neither
// drive is then produced: the host bins them as failed, so a drive that
// went on to pass would carry a serial number nobody reported. The rows say
// why; a Start pressed afterwards (as the time-out may land while Start
// readies the run) starts nothing either, and what the host was told stays.
TEST_F(AutoHandlerTest, ATimeOutWhileTheHostsStartScansStartsNoDrive) {
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    const std::string serial1 = DriveSerial(1);
    const std::string serial2 = DriveSerial(2);
    const std::string begin = ConfigValue("SERIALBEGIN");
    Connect();
    testsupport::HeldCommand held(*drives_.at(1), testsupport::HeldCommand::Which::kFirstCommand);
    bool heldAtTimeOut = false;
    const auto report = AsHost([&] {
        std::optional<sim::TestDoneReport> none;
        if (!host_.SendStartTest("11")) return none;
        HostWaitsFor([&] { return held.Reached(); }, std::chrono::seconds(60));
        heldAtTimeOut = held.Reached() && page_->AutoHandler().workerRunning.load();
        if (!heldAtTimeOut || !host_.SendTimeOut()) return none;
        auto done = host_.WaitTestDone(60000);
        held.Release();
        return done;
    });
    held.Release();
    ASSERT_TRUE(report) << host_.error();
    EXPECT_TRUE(heldAtTimeOut) << "the host's scan was under way";
    EXPECT_EQ(report->raw, "@TEST_DONE FFFF FFFF+");
    ASSERT_TRUE(Pump([this] { return !page_->AutoHandler().workerRunning.load(); }));
    ASSERT_TRUE(WaitRunEnd());

    auto expectNothingProduced = [&] {
        EXPECT_EQ(DriveSerial(1), serial1);
        EXPECT_EQ(DriveSerial(2), serial2);
        EXPECT_EQ(ConfigValue("SERIALBEGIN"), begin) << "no serial number was spent";
        for (int port : {1, 2}) {
            EXPECT_EQ(PortPassFail[port].load(), 0) << port;
            EXPECT_EQ(RowStatus(port), kHostTimedOutText) << port;
        }
    };
    expectNothingProduced();

    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    expectNothingProduced();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    // Asked again, the host hears what it was told: the scan's marks did
    // not replace it, and no report went out in between.
    const auto again = TimeOutReport();
    ASSERT_TRUE(again) << host_.error();
    EXPECT_EQ(again->raw, "@TEST_DONE FFFF FFFF+");
}

// The host gives up while its own start still scans, and again while that
// scan still ends (it has marked the ports it found): both reports name the
// two ports without a result. The scan never writes its "skipped" or "no
// card" marks over what the host was told of a test it gave up.
TEST_F(AutoHandlerTest, ASecondTimeOutWhileTheHostsScanEndsHearsTheSameMarks) {
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    Connect();
    // The scan waits in its first command to port 2's drive (port 1's has
    // been read), then in the first command of its read of port 1's drive
    // (the ports' marks are set by then).
    testsupport::HeldCommand discovery(*drives_.at(2),
                                       testsupport::HeldCommand::Which::kFirstCommand);
    std::unique_ptr<testsupport::HeldCommand> reading;
    std::vector<std::string> reports;
    AsHost([&] {
        if (!host_.SendStartTest("11")) return;
        if (!HostWaitsFor([&] { return discovery.Reached(); }, std::chrono::seconds(60))) return;
        auto first = host_.SendTimeOut() ? host_.WaitTestDone(60000) : std::nullopt;
        if (!first) return;
        reports.push_back(first->raw);
        reading = std::make_unique<testsupport::HeldCommand>(
            *drives_.at(1), testsupport::HeldCommand::Which::kFirstCommand);
        discovery.Release();
        if (!HostWaitsFor([&] { return reading->Reached(); }, std::chrono::seconds(60))) return;
        auto second = host_.SendTimeOut() ? host_.WaitTestDone(60000) : std::nullopt;
        reading->Release();
        if (second) reports.push_back(second->raw);
    });
    discovery.Release();
    if (reading) reading->Release();
    EXPECT_EQ(reports, (std::vector<std::string>{"@TEST_DONE FFFF FFFF+", "@TEST_DONE FFFF FFFF+"}))
        << host_.error();
    ASSERT_TRUE(Pump([this] { return !page_->AutoHandler().workerRunning.load(); }));
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortPassFail[1].load(), 0);
    EXPECT_EQ(PortPassFail[2].load(), 0);
}

// The host times out while Start brings its ports up one by one: the port
// already running is stopped, and the port still waiting its turn takes no
// serial number and never starts; nor does the launcher sit out its wait.
TEST_F(AutoHandlerTest, ATimeOutWhileStartLaunchesItsPortsStartsNoMore) {
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    // Far longer than the test waits for anything: only the time-out can
    // end the launcher's wait before port 2.
    page_->RunState().portStartStaggerMs = 600000;
    const std::string serial2 = DriveSerial(2);
    Connect();
    bool port1Running = false;
    const auto report = AsHost([&] {
        std::optional<sim::TestDoneReport> none;
        if (!host_.SendStartTest("11")) return none;
        HostWaitsFor([&] { return g_PortLaunch[1].state.load() == 1; }, std::chrono::seconds(60));
        port1Running = g_PortLaunch[1].state.load() == 1 && page_->RunState().launching.load();
        if (!port1Running || !host_.SendTimeOut()) return none;
        return host_.WaitTestDone(60000);
    });
    ASSERT_TRUE(report) << host_.error();
    EXPECT_TRUE(port1Running) << "port 1 ran while the launcher waited before port 2";
    EXPECT_EQ(report->raw, "@TEST_DONE FFFF FFFF+");
    ASSERT_TRUE(WaitRunEnd(60000)) << "the launcher sat out its wait";

    EXPECT_EQ(DriveSerial(2), serial2);
    EXPECT_EQ(RowStatus(2), kHostTimedOutText);
    EXPECT_EQ(PortPassFail[2].load(), 0);
    // Port 1 took the run's first serial number; port 2 none.
    EXPECT_EQ(g_PortLaunch[2].serialNumber[0], '\0');
    EXPECT_NE(PortPassFail[1].load(), 1) << "port 1 was stopped";
    // The host hears again what it was told.
    const auto again = TimeOutReport();
    ASSERT_TRUE(again) << host_.error();
    EXPECT_EQ(again->raw, "@TEST_DONE FFFF FFFF+");
}

// The host gives up a test while port 2 is held in its pretest and is told
// "0000 FFFF"; port 2 then still ends. What the host sends next, at once:
class HostLotTest : public AutoHandlerTest {
  protected:
    // Drives on ports 1 to 3, port 2's firmware stops answering at the
    // pretest; "@START_TEST 11+", port 1 ends, port 2 waits, "@TIME_OUT+".
    // The time-out's report, and the host's next command sent at once.
    std::optional<sim::TestDoneReport> TimeOutWhilePort2Ends(const std::string& next) {
        return AsHost([&] {
            std::optional<sim::TestDoneReport> none;
            if (!host_.SendStartTest("11")) return none;
            auto ready = [&] { return held_->Held() && g_PortLaunch[1].state.load() == 2; };
            if (!HostWaitsFor(ready, std::chrono::seconds(120)) || !host_.SendTimeOut()) {
                return none;
            }
            auto report = host_.WaitTestDone(60000);
            if (!report || !host_.Send(next)) return none;
            return report;
        });
    }
    void SetUpRig() {
        AddDrive(1);
        sim::VxProfile hangs = Healthy();
        hangs.hangOpcode = 0x61;
        held_ = std::make_unique<HeldCommands>(*AddDrive(2, hangs));
        AddDrive(3);
        OpenPage();
        serial3_ = DriveSerial(3);
        Connect();
    }
    // The time-out answered "0000 FFFF", then "@START_TEST 111+" sent and
    // kept while port 2 still ends.
    void StartKeptAfterTimeOut() {
        ASSERT_NO_FATAL_FAILURE(SetUpRig());
        const auto first = TimeOutWhilePort2Ends("@START_TEST 111+");
        ASSERT_TRUE(first) << host_.error();
        EXPECT_EQ(first->raw, "@TEST_DONE 0000 FFFF+");
        ASSERT_TRUE(Pump([this] { return !page_->AutoHandler().pendingStart.empty(); }));
    }
    void TearDown() override {
        if (held_) held_->Release();
        AutoHandlerTest::TearDown();
    }
    std::unique_ptr<HeldCommands> held_;
    std::string serial3_;
};

// Its next "@START_TEST 111+": kept, not dropped, while the stopped run
// still ends, and begun when it has: the three named ports are scanned and
// run, and the report is that test's own, three marks, none the test
// before's.
TEST_F(HostLotTest, AStartWhileATimedOutRunEndsBeginsOnceItHasEnded) {
    ASSERT_NO_FATAL_FAILURE(StartKeptAfterTimeOut());
    EXPECT_EQ(g_PortLaunch[2].state.load(), 1) << "port 2 still ends";

    held_->Release();
    const auto second = AsHost([this] { return host_.WaitTestDone(120000); });
    ASSERT_TRUE(second) << host_.error();
    ASSERT_TRUE(WaitRunEnd());
    ASSERT_EQ(second->marks.size(), 3u) << second->raw;
    EXPECT_EQ(second->marks[0], 0x0000) << RowStatus(1);
    EXPECT_EQ(second->marks[2], 0x0000) << RowStatus(3);
    EXPECT_EQ(PortPassFail[3].load(), 1) << RowStatus(3);
    EXPECT_NE(DriveSerial(3), serial3_) << "port 3 was produced";
    // Port 2's firmware still does not answer: this test's own failure.
    EXPECT_NE(second->marks[1], 0x0000) << second->raw;
    EXPECT_NE(second->marks[1], 0xFFFF) << second->raw;
    EXPECT_TRUE(page_->AutoHandler().pendingStart.empty());
}

// Its next "@START_TEST 111+" and at once "@TIME_OUT+" again: the report
// names the three ports of the test given up, none with a result, and that
// test never begins: port 3's drive is never produced, and the report the
// host next asks for is the same.
TEST_F(HostLotTest, ATimeOutOfAKeptStartReportsItsPortsAndNoneOfThemStarts) {
    ASSERT_NO_FATAL_FAILURE(SetUpRig());
    const auto first = TimeOutWhilePort2Ends("@START_TEST 111+@TIME_OUT+");
    ASSERT_TRUE(first) << host_.error();
    EXPECT_EQ(first->raw, "@TEST_DONE 0000 FFFF+");
    const auto second = AsHost([this] { return host_.WaitTestDone(60000); });
    ASSERT_TRUE(second) << host_.error();
    EXPECT_EQ(second->raw, "@TEST_DONE FFFF FFFF FFFF+");
    EXPECT_EQ(g_PortLaunch[2].state.load(), 1) << "port 2 still ends";

    held_->Release();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(page_->AutoHandler().pendingStart.empty());
    EXPECT_EQ(PortPassFail[3].load(), 0);
    EXPECT_EQ(DriveSerial(3), serial3_);
    const auto again = TimeOutReport();
    ASSERT_TRUE(again) << host_.error();
    EXPECT_EQ(again->raw, "@TEST_DONE FFFF FFFF FFFF+");
}

// Its next "@START_TEST 111+", kept, and then the link goes down before
// port 2 ends. Connected again, the host's "@TIME_OUT+" hears of that last
// lot, three ports and none with a result: never the lot before, whose
// port 1 passed (port 1 of this lot was never tested). Port 3 is never
// produced.
TEST_F(HostLotTest, AStartKeptAsTheLinkGoesDownIsTheLotReportedAfterConnect) {
    ASSERT_NO_FATAL_FAILURE(StartKeptAfterTimeOut());
    host_.CloseConnection();
    ASSERT_TRUE(Pump([] { return g_AutoHandlerConnected.load() == 0; }));
    EXPECT_EQ(g_PortLaunch[2].state.load(), 1) << "port 2 still ends";

    held_->Release();
    ASSERT_TRUE(WaitRunEnd());
    ASSERT_NO_FATAL_FAILURE(Connect());
    const auto report = TimeOutReport();
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(report->raw, "@TEST_DONE FFFF FFFF FFFF+");
    EXPECT_EQ(PortPassFail[3].load(), 0);
    EXPECT_EQ(DriveSerial(3), serial3_);
}

// The host gives up while an SN changer port still reads its drive's ISP
// back, before its engine starts (held in the read-back's first command):
// the host is told FFFF, and the port's engine never starts: the drive
// keeps its serial number, and the port is booked stopped, not passed.
TEST_F(AutoHandlerTest, ATimeOutWhileTheSnChangerReadsTheIspBackStartsNoEngine) {
    AddDrive(1);
    OpenPage();
    ASSERT_NO_FATAL_FAILURE(ScanAndStart());  // the drive comes off the line
    ASSERT_TRUE(Passed(1)) << RowStatus(1);
    const std::string serial = DriveSerial(1);
    g_PassCount = 0;
    SetOption("SNINDICATOR", "ENSNINDICATOR", "1");
    SetOption("SNINDICATOR", "PHYSICALDRIVE1_SN", "SNC000000001");
    std::atomic<int> powerOffs{0};
    page_->RunState().fixturePowerOff = [&powerOffs](int port) {
        powerOffs += port == 1 ? 1 : 100;
    };
    Connect();
    // Port 1's first command once it runs.
    testsupport::HeldCommand held(*drives_.at(1), [](const sim::CommandRecord&) {
        return g_PortLaunch[1].state.load() == 1;
    });
    const auto report = AsHost([&] {
        std::optional<sim::TestDoneReport> none;
        if (!host_.SendStartTest("1")) return none;
        if (!HostWaitsFor([&] { return held.Reached(); }, std::chrono::seconds(120)) ||
            !host_.SendTimeOut()) {
            return none;
        }
        return host_.WaitTestDone(60000);
    });
    held.Release();
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(report->raw, "@TEST_DONE FFFF+");
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(DriveSerial(1), serial);
    EXPECT_EQ(PortStepCodes[0].load(), uint32_t{kStepStopped}) << RowStatus(1);
    EXPECT_EQ(PortPassFail[1].load(), 2) << RowStatus(1);
    EXPECT_EQ(g_PassCount.load(), 0u);
    EXPECT_EQ(PortResultMark(1), 0xFFFF);
    // Stopped before its engine began, the port's fixture slot is still
    // switched off, once.
    EXPECT_EQ(powerOffs.load(), 1);
    page_->RunState().fixturePowerOff = nullptr;
}

// Garbage from the host never starts a port; a start while ports run does
// not take them over (it waits for their end); the link stays up through
// both.
TEST_F(AutoHandlerTest, GarbageAndAStartDuringARunStartNothing) {
    AddDrive(1);
    OpenPage();
    const std::string serial = DriveSerial(1);
    Connect();
    std::string binary(300, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 + 1);
    binary.erase(std::remove(binary.begin(), binary.end(), '@'), binary.end());
    const bool sent = AsHost([&] {
        return host_.Send(binary) && host_.Send("@START_TEST" + std::string(3000, '1')) &&
               host_.Send("@HELLO+@+ @TEST_DONE+");
    });
    ASSERT_TRUE(sent);
    // The bytes have all been read once the link answers a time-out.
    const auto report = TimeOutReport();
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(report->raw, "@TEST_DONE+");
    EXPECT_EQ(g_TestPageScan.done.load(), 0) << "nothing scanned";
    EXPECT_EQ(PortPassFail[1].load(), 0);
    EXPECT_EQ(DriveSerial(1), serial);
    EXPECT_EQ(g_AutoHandlerConnected.load(), 1);

    // A start while a run goes on leaves its tables alone; it is kept for
    // the run's end.
    g_PortLaunch[1].state = 1;
    g_MPRunning = 1;
    OnNetAutoHandler(*page_, "@START_TEST 1+", "@START_TEST 1+");
    EXPECT_EQ(g_PortLaunch[1].state.load(), 1);
    EXPECT_FALSE(page_->AutoHandler().worker.joinable());
    EXPECT_EQ(page_->AutoHandler().pendingStart, "@START_TEST 1+");
    g_MPRunning = 0;
    page_->AutoHandler().pendingStart.clear();
}

// Connect's refusals and failures, each with what the operator sees.
TEST_F(AutoHandlerTest, ConnectSaysWhyItDidNotConnect) {
    struct Case {
        const char* name;
        std::function<void(CTestPageDlg&)> arrange;
        std::string status;              // pane 4 afterwards
        std::vector<std::string> boxes;  // "caption: text"
    };
    const std::vector<Case> cases = {
        {"nobody listens",
         [](CTestPageDlg& page) {
             platform::net::TcpListener probe;
             ASSERT_EQ(probe.Listen("127.0.0.1", 0), platform::net::kSocketOk);
             page.control<QLineEdit>(tp::IDC_TCP_PORT)->setText(QString::number(probe.Port()));
         },
         "Failed to Connect",
         {}},
        {"port 0",
         [](CTestPageDlg& page) { page.control<QLineEdit>(tp::IDC_TCP_PORT)->setText("0"); },
         "Failed to Connect",
         {}},
        {"bar codes on",
         [](CTestPageDlg&) { SettingFlags.ENABLEBARCODE = 1; },
         "DisConnected",
         {"TCP Connect: Can't use BarCode and AutoHandler in the same time."}},
        {"a run under way",
         [](CTestPageDlg&) { g_MPRunning = 1; },
         "DisConnected",
         {"TCP Connect: Thread is running, please wait!"}},
    };
    OpenPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_->control<QLineEdit>(tp::IDC_TCP_PORT)->setText(QString::number(host_.Port()));
        page_->StatusBarCtrl()->setPaneText(4, "DisConnected");
        const size_t shownBefore = Boxes().size();
        c.arrange(*page_);
        PressConnect();
        EXPECT_EQ(g_AutoHandlerConnected.load(), 0);
        EXPECT_EQ(ConnectCaption(), "Connect");
        EXPECT_EQ(TcpStatus(), c.status);
        const std::vector<std::string> boxes = Boxes();
        EXPECT_EQ(
            std::vector<std::string>(boxes.begin() + static_cast<long>(shownBefore), boxes.end()),
            c.boxes);
        EXPECT_TRUE(Enabled(tp::IDC_START));
        SettingFlags.ENABLEBARCODE = 0;
        g_MPRunning = 0;
    }
}

// STOP pressed, or the host going away, give the page back to the operator.
TEST_F(AutoHandlerTest, PressingStopOrTheHostLeavingDisconnects) {
    OpenPage();
    Connect();
    PressConnect();
    EXPECT_EQ(g_AutoHandlerConnected.load(), 0);
    EXPECT_EQ(ConnectCaption(), "Connect");
    EXPECT_EQ(TcpStatus(), "DisConnected");
    EXPECT_TRUE(Enabled(tp::IDC_START));
    EXPECT_TRUE(Enabled(tp::IDC_TCP_IP));
    EXPECT_TRUE(AsHost([this] { return host_.WaitToolClosed(10000); }));

    // Again, and this time the host leaves.
    Connect();
    host_.CloseConnection();
    ASSERT_TRUE(Pump([] { return g_AutoHandlerConnected.load() == 0; }));
    EXPECT_EQ(TcpStatus(), "DisConnected");
    EXPECT_EQ(ConnectCaption(), "Connect");
    EXPECT_TRUE(Enabled(tp::IDC_START));
    EXPECT_TRUE(Enabled(tp::IDC_SCAN));
}

// The start-up's auto-connect presses the same button: the host is greeted.
TEST_F(AutoHandlerTest, TheAutoConnectTimerConnectsOnce) {
    OpenPage();
    auto accepted = std::async(std::launch::async, [this] { return host_.AcceptTool(10000); });
    page_->onTimer(tp::kTimerAutoConnect, 1, [this] { RunOnTimer(*page_, tp::kTimerAutoConnect); });
    ASSERT_TRUE(Pump(
        [&] { return accepted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(accepted.get()) << host_.error();
    EXPECT_EQ(host_.greeting(), "TEST COMMAND");
    EXPECT_EQ(g_AutoHandlerConnected.load(), 1);
    EXPECT_FALSE(page_->timerActive(tp::kTimerAutoConnect));
    EXPECT_EQ(ConnectCaption(), "STOP");
}

// A report the host can no longer take is not counted as delivered.
TEST_F(AutoHandlerTest, AReportThatCannotBeSentDisconnects) {
    OpenPage();
    Connect();
    // The page's side of the link is cut under it (as a failed network does)
    // while it still believes itself connected.
    host_.CloseConnection();
    for (int i = 0; i < 50 && g_AutoHandlerConnected.load() != 0; ++i) {
        ReportTestResult(*page_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(g_AutoHandlerConnected.load(), 0);
    EXPECT_EQ(TcpStatus(), "DisConnected");
}

// The host times out and crashes at once: the report's send fails while the
// reader still waits for the command that sent it. The link must come down
// (and be ready for the next connect) rather than wait on itself.
TEST_F(AutoHandlerTest, AReportThatFailsWhileTheReaderHandsItOnDisconnects) {
    OpenPage();
    Connect();
    // Both arrive before the page's thread gets a turn: the report is sent
    // to a connection already reset.
    ASSERT_TRUE(host_.SendTimeOut()) << host_.error();
    host_.ResetConnection();
    ASSERT_TRUE(Pump([] { return g_AutoHandlerConnected.load() == 0; }));
    EXPECT_EQ(TcpStatus(), "DisConnected");
    EXPECT_EQ(ConnectCaption(), "Connect");
    EXPECT_TRUE(Enabled(tp::IDC_START));

    // The old reader is gone; a new connection works end to end.
    Connect();
    const auto report = TimeOutReport();
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(report->raw, "@TEST_DONE+");
}

// A host that takes no connection: a listener whose queue is full, so a
// connect to it waits unanswered until the queue is emptied.
class FullListener {
  public:
    // False when the queue never filled.
    bool Fill() {
        if (listener_.Listen("127.0.0.1", 0) != platform::net::kSocketOk) return false;
        for (int i = 0; i < 32; ++i) {
            queued_.emplace_back();
            if (queued_.back().Connect("127.0.0.1", Port(), 200) == platform::net::kWsaTimedOut) {
                return true;
            }
        }
        return false;
    }
    uint16_t Port() const { return listener_.Port(); }
    // Takes every connection waiting: a connect still waiting goes through.
    void EmptyQueue() {
        for (;;) {
            taken_.emplace_back();
            if (listener_.Accept(0, taken_.back()) != platform::net::kSocketOk) return;
        }
    }

  private:
    platform::net::TcpListener listener_;
    std::vector<platform::net::TcpSocket> queued_;
    std::vector<platform::net::TcpSocket> taken_;
};

// A host that takes no connection holds Connect for its time-out, while the
// page keeps handling events: neither the button nor the auto-connect timer
// may start a second connect on the same socket meanwhile.
TEST_F(AutoHandlerTest, ASecondConnectWhileOneIsUnderWayIsRefused) {
    FullListener full;
    ASSERT_TRUE(full.Fill()) << "the listener's queue never filled";

    OpenPage();
    page_->AutoHandler().connectTimeoutMs = 1500;
    page_->control<QLineEdit>(tp::IDC_TCP_PORT)->setText(QString::number(full.Port()));
    page_->StatusBarCtrl()->setPaneText(4, "DisConnected");
    bool buttonEnabledMeanwhile = true;
    std::string statusAfterSecond;
    QTimer::singleShot(100, page_.get(), [&] {
        buttonEnabledMeanwhile = Enabled(tp::IDC_CONNECT);
        RunOnTimer(*page_, tp::kTimerAutoConnect);
        statusAfterSecond = TcpStatus();
    });
    PressConnect();
    EXPECT_FALSE(buttonEnabledMeanwhile);
    EXPECT_EQ(statusAfterSecond, "DisConnected") << "a second connect ran";
    EXPECT_EQ(TcpStatus(), "Failed to Connect");
    EXPECT_EQ(g_AutoHandlerConnected.load(), 0);
    EXPECT_TRUE(Enabled(tp::IDC_CONNECT));

    // The button works again afterwards.
    page_->control<QLineEdit>(tp::IDC_TCP_PORT)->setText(QString::number(host_.Port()));
    Connect();
    EXPECT_EQ(ConnectCaption(), "STOP");
}

// Start pressed while Connect still waits for the host (the auto test
// begins): once the connect goes through, it leaves the page to the auto
// test, saying so. A host connected then would take over a page whose runs
// it never commanded, and the Start that ends the auto test would be its.
TEST_F(AutoHandlerTest, AStartWhileConnectWaitsKeepsThePageToItsRun) {
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    AddDrive(1);
    // The connect waits until the queue is emptied.
    FullListener full;
    ASSERT_TRUE(full.Fill()) << "the listener's queue never filled";

    OpenPage();
    page_->AutoHandler().connectTimeoutMs = 10000;
    page_->control<QLineEdit>(tp::IDC_TCP_PORT)->setText(QString::number(full.Port()));
    bool autoTestMeanwhile = false;
    QTimer::singleShot(0, page_.get(), [&] {
        Press(tp::IDC_START);
        autoTestMeanwhile = page_->RunState().autoTestMode;
        full.EmptyQueue();  // the connect goes through
    });
    PressConnect();
    ASSERT_TRUE(autoTestMeanwhile) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(g_AutoHandlerConnected.load(), 0);
    EXPECT_EQ(ConnectCaption(), "Connect");
    EXPECT_TRUE(Enabled(tp::IDC_START)) << "the Start that ends the auto test";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"TCP Connect: Thread is running, please wait!"});
    Press(tp::IDC_START);
    EXPECT_FALSE(page_->RunState().autoTestMode);
}

// The link goes down while the host's Start readies its run (its firmware
// build is reading a piece): true once that Start has ended, with
// *downWhileStarting whether the page saw the link go while it readied.
class LinkLostWhileStartingTest : public AutoHandlerTest {
  protected:
    bool LoseLinkWhileTheHostsStartReads(bool* downWhileStarting) {
        // A piece of the build is a pipe until the test fills it: the Start
        // waits inside its read, as it would on a slow disk.
        const std::filesystem::path isp = dir_ / "Firmware/7093/OriginalFW/BootISP7093.bin";
        const std::filesystem::path real = isp.string() + ".real";
        std::filesystem::rename(isp, real);
        EXPECT_EQ(::mkfifo(isp.c_str(), 0600), 0);
        std::string bytes;
        EXPECT_TRUE(platform::fs::ReadFile(real.string(), bytes));
        std::atomic<bool> reading{false};
        std::promise<void> go;
        std::thread writer([&, goes = go.get_future()] {
            const int fd = ::open(isp.c_str(), O_WRONLY);  // until the check opens it
            reading = true;
            goes.wait();
            // The file itself is back for the reads after this one.
            std::filesystem::rename(real, isp);
            for (size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            if (fd >= 0) ::close(fd);
        });
        // Inside the Start's wait: once the build reads, the host goes; once
        // the page has seen it go, the piece comes.
        *downWhileStarting = false;
        bool released = false;
        QTimer steps;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            if (!reading.load() || released) return;
            if (g_AutoHandlerConnected.load() != 0) {
                host_.CloseConnection();
                return;
            }
            *downWhileStarting = page_->RunState().starting;
            released = true;
            go.set_value();
        });
        steps.start(1);
        EXPECT_TRUE(host_.SendStartTest("1")) << host_.error();
        const bool ended = Pump([&] { return released && !page_->RunState().starting; });
        steps.stop();
        if (!released) go.set_value();
        writer.join();
        return ended;
    }
};

// The run stays the host's, never an auto test of the operator's that the
// host's controls would leave no Start to end. It runs the port the host
// named and gives the controls back at its end.
TEST_F(LinkLostWhileStartingTest, TheRunStaysTheHostsAndGivesTheControlsBackAtItsEnd) {
    SetOption("OPTION", "ENABLEAUTOTEST", "1");
    AddDrive(1);
    OpenPage();
    Connect();
    bool downWhileStarting = false;
    ASSERT_TRUE(LoseLinkWhileTheHostsStartReads(&downWhileStarting));
    ASSERT_TRUE(downWhileStarting) << "the link went down while the host's Start readied";
    EXPECT_FALSE(page_->RunState().autoTestMode) << "the host's start became an auto test";
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_TRUE(Enabled(tp::IDC_START));
    EXPECT_TRUE(Enabled(tp::IDC_SCAN));
}

// The link goes while a Start readies, and that Start then begins no run
// (a refused setting, a drive a page holds): there is no run's end to give
// the host's controls back, so the Start's own end does. Left disabled, an
// auto test begun later by AutoRun's round had no Start to end it.
TEST_F(AutoHandlerTest, AStartThatBeginsNoRunAfterTheLinkWentGivesTheControlsBack) {
    AddDrive(1);
    OpenPage();
    Connect();
    page_->RunState().starting = true;
    host_.CloseConnection();
    ASSERT_TRUE(Pump([] { return g_AutoHandlerConnected.load() == 0; }));
    EXPECT_FALSE(Enabled(tp::IDC_START)) << "the controls wait for the run being readied";
    page_->RunState().starting = false;
    StartEndedWithoutRun(*page_);
    for (int id : {tp::IDC_START, tp::IDC_SCAN, tp::IDC_QUIT, tp::IDC_TCP_IP, tp::IDC_TCP_PORT}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    EXPECT_FALSE(page_->AutoHandler().enableControlsAtRunEnd);
    // A run under way keeps them waiting for its end.
    Connect();
    page_->RunState().starting = true;
    host_.CloseConnection();
    ASSERT_TRUE(Pump([] { return g_AutoHandlerConnected.load() == 0; }));
    page_->RunState().starting = false;
    g_MPRunning = 1;
    StartEndedWithoutRun(*page_);
    EXPECT_FALSE(Enabled(tp::IDC_START));
    g_MPRunning = 0;
}

// AutoRun's round presses Start on the page's thread just as the host's
// "@START_TEST" has begun its lot, before the host's worker has scanned: the
// press is not the host's and starts nothing; the worker's own scan and
// press run the lot the host named, and its report speaks of that run.
TEST_F(AutoHandlerTest, AStartPressedWhileTheHostsWorkerReadiesItsLotStartsNothing) {
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    Connect();
    // The host's command handled and another press at once, in one turn of
    // the page's thread, as the queued press of AutoRun's round follows it.
    OnNetAutoHandler(*page_, "@START_TEST 1+", "@START_TEST 1+");
    ASSERT_TRUE(page_->AutoHandler().workerRunning.load());
    OnBUTTONStart(*page_);
    EXPECT_EQ(g_MPRunning.load(), 0) << "a press beside the host's worker began a run";
    const auto report = AsHost([this] { return host_.WaitTestDone(120000); });
    ASSERT_TRUE(report) << host_.error();
    ASSERT_TRUE(WaitRunEnd());
    ASSERT_EQ(report->marks.size(), 1u) << report->raw;
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_EQ(report->marks[0], 0x0000) << report->raw;
    EXPECT_EQ(PortPassFail[2].load(), 0) << "a drive the host did not name ran";
}

// The page closes while the host's worker scans: the worker presses no Start
// on a closing page, and the page's end waits for it.
TEST_F(AutoHandlerTest, ClosingThePageWhileTheHostsWorkerScansStartsNothing) {
    sim::DriveFaults slow;
    slow.latencyMicros = 5000;
    AddDrive(1, Healthy(), slow);
    OpenPage();
    const std::string serial = DriveSerial(1);
    Connect();
    ASSERT_TRUE(host_.SendStartTest("1")) << host_.error();
    ASSERT_TRUE(Pump([this] { return page_->AutoHandler().workerRunning.load(); }));
    page_.reset();
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_EQ(g_AutoHandlerConnected.load(), 0);
    EXPECT_EQ(PortPassFail[1].load(), 0);
    EXPECT_EQ(g_PortLaunch[1].state.load(), 0) << "a port was started for a closed page";
    EXPECT_EQ(DriveSerial(1), serial);
    // The host sees the page's side close.
    EXPECT_TRUE(host_.WaitToolClosed(10000));
}

}  // namespace
}  // namespace runtest
