// The legacy worker on a fixture of eight VX7081 drives at once, with the
// real steps against the simulated controller: a production run on drives
// fresh from assembly (with and without the pretest), the same run with a
// hung, a failing, a vanished and a never-ready drive among them, ports told
// to stop, and the identity update on produced drives, by job and through
// the run's build threads sharing one serial range.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_job.h"
#include "legacy_engine/legacy_qc.h"
#include "legacy_engine/legacy_results.h"
#include "legacy_engine/legacy_worker.h"
#include "legacy_engine/update_cid_run.h"
#include "legacy_engine/update_cid_scan.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/sysinfo.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/vx7081_production.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPorts = 8;
using legacytest::kLineConfig;
using legacytest::LineSerial;

// Waits of the legacy engine end at once; how many there were is counted so
// that a test can tell the hook was used.
std::atomic<uint32_t> g_waits{0};
void NoWait(uint32_t) {
    ++g_waits;
}

// The rows of the eight ports as a page would see them: the workers write
// from their own threads at once.
class RigRows : public PortEventSink {
  public:
    void Status(int port, const std::string& text, int color) override {
        std::lock_guard<std::mutex> hold(lock_);
        statuses_[port].push_back({text, color});
    }
    void Cell(int port, PortCell cell, const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        cells_[port][cell] = text;
    }
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}

    struct Shown {
        std::string text;
        int color = -1;
    };
    // The port's last status text: its result once the job ended.
    Shown Last(int port) const {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = statuses_.find(port);
        if (it == statuses_.end() || it->second.empty()) return {};
        return it->second.back();
    }
    std::vector<std::string> Texts(int port) const {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> texts;
        auto it = statuses_.find(port);
        if (it != statuses_.end()) {
            for (const Shown& s : it->second) texts.push_back(s.text);
        }
        return texts;
    }
    std::string CellText(int port, PortCell cell) const {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = cells_.find(port);
        if (it == cells_.end()) return {};
        auto c = it->second.find(cell);
        return c == it->second.end() ? std::string() : c->second;
    }

  private:
    mutable std::mutex lock_;
    std::map<int, std::vector<Shown>> statuses_;
    std::map<int, std::map<PortCell, std::string>> cells_;
};

// The page that owns the jobs: the timers the ending jobs stopped on it.
class RigOwner : public LegacyOwnerWindow {
  public:
    void KillPortTimer(uint32_t timerId) override {
        std::lock_guard<std::mutex> hold(lock_);
        killed_.push_back(timerId);
    }
    std::multiset<uint32_t> Killed() const {
        std::lock_guard<std::mutex> hold(lock_);
        return {killed_.begin(), killed_.end()};
    }

  private:
    mutable std::mutex lock_;
    std::vector<uint32_t> killed_;
};

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    legacytest::SetLineText(field, text);
}

std::string Padded(std::string text, size_t size) {
    text.resize(size, ' ');
    return text;
}

class LegacyWorkerRigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_waits = 0;
        SetVendorSleep(NoWait);
        platform::debug::SetSink([](std::string_view) {});
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ResetLegacyState();
        ResetRunState();
        StatusColumnIndex = 1;
        SerialColumnIndex = 2;
        legacytest::PrepareVx7081Line(dir_.path());
    }
    void TearDown() override {
        SetLegacyOwnerWindow(nullptr);
        jobs_.clear();
        for (ps::DriveHandle& h : handles_) {
            if (h != ps::kInvalidDriveHandle) ps::CloseDrive(h);
        }
        handles_.clear();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::debug::SetSink(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        ResetLegacyState();
        ResetRunState();
    }

    // Eight VX7081 drives in a fixture, opened; keys holds a port's own extra
    // rig keys (a fault, a state).
    void OpenRig(const std::string& common, const std::map<int, std::string>& keys = {}) {
        std::string text;
        for (int port = 1; port <= kPorts; ++port) {
            text += legacytest::Vx7081LineDrive(port, common);
            auto it = keys.find(port);
            if (it != keys.end()) text += it->second;
        }
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(text, rig_));
        handles_.assign(kPorts, ps::kInvalidDriveHandle);
        for (int i = 0; i < kPorts; ++i) {
            handles_[i] = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(i));
            ASSERT_NE(handles_[i], ps::kInvalidDriveHandle) << i;
        }
    }
    sim::Vx7081Controller& vx(int port) {
        return dynamic_cast<sim::Vx7081Controller&>(rig_->drive(port - 1)->controller());
    }

    // The job of a production run on the port's drive: the line's images,
    // its flash, the drive's identity and the steps the line runs.
    std::unique_ptr<VRXTest7081> ProductionJob(int port) {
        return legacytest::MakeVx7081ProductionJob(line_, handles_[port - 1], port, &rows_);
    }

    testsupport::TempDir dir_;
    std::shared_ptr<sim::Rig> rig_;
    std::vector<ps::DriveHandle> handles_;
    std::vector<std::unique_ptr<VRXTest7081>> jobs_;
    RigRows rows_;
    legacytest::Vx7081Line line_;
};

}  // namespace

namespace {

// Noon of a fixed day, local time: the daily log's folder and lines.
std::time_t Noon() {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 12;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    return std::mktime(&when);
}

// One line of the daily log, cut at its " ; " separators.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at; (at = line.find(" ; ", from)) != std::string::npos; from = at + 3) {
        fields.push_back(line.substr(from, at - from));
    }
    fields.push_back(line.substr(from));
    return fields;
}

class WorkerRigRunTest : public LegacyWorkerRigTest {
  protected:
    void SetUp() override {
        LegacyWorkerRigTest::SetUp();
        platform::sysinfo::SetClockForTesting(Noon());
        SetLegacyRunStartTime(platform::sysinfo::LocalTime());
        g_LegacyDailyLog = 1;
        g_TesterType = kTesterFixture;
    }
    void TearDown() override {
        g_TesterType = 0;
        platform::sysinfo::SetClockForTesting(std::nullopt);
        LegacyWorkerRigTest::TearDown();
    }
    // Starts every port's job at once, then waits for each.
    void RunAll() {
        for (auto& job : jobs_) ASSERT_EQ(job->Begin(), 1);
        for (auto& job : jobs_) {
            ASSERT_EQ(WaitForLegacyJob7081(job.get(), 600 * 1000, 10 * 1000, 50), 1)
                << "port " << job->PortNumber << " never ended";
        }
    }
    void ProductionRun() {
        for (int port = 1; port <= kPorts; ++port) {
            jobs_.push_back(ProductionJob(port));
        }
        for (int port = 1; port <= kPorts; ++port) rig_->drive(port - 1)->SetCommandLog(true);
        RunAll();
    }
    VRXTest7081& Job(int port) { return *jobs_[port - 1]; }

    // IDENTIFY as the port's drive answers it now.
    Bytes Identify(int port) {
        Bytes identify(512);
        EXPECT_EQ(ReadIdentify7081(&Job(port), identify.data()), 1) << "port " << port;
        return identify;
    }
    // The fixture status bytes the port's drive was sent, in order.
    std::vector<Bytes> FixtureStatuses(int port) {
        std::vector<Bytes> out;
        for (const sim::CommandRecord& r : rig_->drive(port - 1)->CommandLog()) {
            if (r.cdbLength == 16 && r.cdb[0] == 0xF1 && r.cdb[1] == 0x81 && r.cdb[2] == 0x01 &&
                r.cdb[3] == 0x04) {
                out.push_back(Bytes(r.cdb + 4, r.cdb + 7));
            }
        }
        return out;
    }
    // The daily log's lines (text mode: each ends in CR LF), by serial number.
    std::map<std::string, std::vector<std::string>> DailyLog() {
        const std::string text = testsupport::TempDir::read(
            dir_ / ("Log file/20261212/" + std::string(kLineConfig) + "_All.txt"));
        std::map<std::string, std::vector<std::string>> lines;
        size_t from = 0;
        for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
            std::vector<std::string> fields = Fields(text.substr(from, at - from));
            EXPECT_EQ(fields.size(), 7u) << text.substr(from, at - from);
            if (fields.size() == 7) lines[fields[6]] = fields;
        }
        EXPECT_EQ(from, text.size()) << "the last line is whole";
        return lines;
    }
    uint32_t ErrorTableTotal() {
        uint32_t total = 0;
        for (auto& row : g_LegacyErrorCounts) {
            for (auto& counter : row) total += counter.load();
        }
        return total;
    }
};

TEST_F(WorkerRigRunTest, EightFreshDrivesAllPassAndHoldWhatTheRunWrote) {
    OpenRig("FwState=0\n");
    RigOwner owner;
    SetLegacyOwnerWindow(&owner);
    ProductionRun();
    SetLegacyOwnerWindow(nullptr);
    // Each ended job stopped its own port's progress timer (port + 2), once.
    EXPECT_EQ(owner.Killed(), (std::multiset<uint32_t>{3, 4, 5, 6, 7, 8, 9, 10}));

    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const VRXTest7081& job = Job(port);
        EXPECT_EQ(job.StepCode, 240u);
        EXPECT_EQ(job.ErrorCode, 0u) << "phase " << job.PhaseCode << " sub " << job.SubCode;
        EXPECT_EQ(job.PhaseCode, 0u);
        EXPECT_EQ(job.DoneFlag, 1u);
        EXPECT_EQ(std::vector<uint8_t>(job.StepMarks, job.StepMarks + kStepMarkCount),
                  (std::vector<uint8_t>{0, 0, 1, 1, 0, 0, 1, 1}))
            << "no pretest, no copy-compare; the rest done";
        // The drive boots the ISP the run downloaded, with this port's identity.
        EXPECT_EQ(vx(port).state(), sim::Vx7081State::kIsp);
        const Bytes copy0 = vx(port).ReadIspCopy(0);
        EXPECT_FALSE(copy0.empty());
        EXPECT_EQ(vx(port).ReadIspCopy(1), copy0);
        const Bytes identify = Identify(port);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 20, 20), LineSerial(port));
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 54, 40), legacytest::kLineModel);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 46, 8), legacytest::kLineFirmware);
        // Booked: the port's tables, its row and the fixture's lamps.
        EXPECT_EQ(PortStepCodes[port - 1].load(), 240u);
        EXPECT_EQ(PortErrorCodes[port - 1].load(), 0u);
        const RigRows::Shown last = rows_.Last(port);
        EXPECT_EQ(last.text.rfind("Pass", 0), 0u) << last.text;
        EXPECT_EQ(last.color, kLegacyPassColor);
        EXPECT_EQ(FixtureStatuses(port), (std::vector<Bytes>{{0, 0, 1}, {1, 0, 0}}));
    }
    EXPECT_EQ(g_PassCount.load(), 8u);
    EXPECT_EQ(g_FailCount.load(), 0u);
    EXPECT_EQ(g_TotalCount.load(), 8u);
    EXPECT_EQ(ErrorTableTotal(), 0u);
    EXPECT_EQ(g_LegacyLastResult.load(), 0);
    EXPECT_GT(g_waits.load(), 0u) << "the steps' waits went through the wait hook";

    // One daily-log line a port, each saying it passed.
    const auto log = DailyLog();
    ASSERT_EQ(log.size(), 8u);
    for (int port = 1; port <= kPorts; ++port) {
        auto it = log.find(LineSerial(port));
        ASSERT_NE(it, log.end()) << LineSerial(port);
        EXPECT_EQ(it->second[0], kLineConfig);
        EXPECT_EQ(it->second[1], "2026/12/12");
        EXPECT_EQ(it->second[5], "0");
    }
}

}  // namespace

namespace {

TEST_F(WorkerRigRunTest, HungFailingVanishedAndUnreadyDrivesFailAloneWithTheirStepsCodes) {
    // Port 3 hangs when told to start its MPISP, port 5 refuses its ISP
    // writes, port 7 drops off the bus at its reset, and port 8 never gets
    // ready after its reset.
    OpenRig("FwState=0\n", {{3, "HangOpcode=0x28\n"},
                            {5, "FailOpcode=0x0B\n"},
                            {7, "GoneOpcode=0x2C\n"},
                            {8, "NotReadyAfterReset=100000\n"}});
    ProductionRun();

    struct Expected {
        uint32_t step, error, detail, phase;
        const char* row;
    };
    const std::map<int, Expected> faulty = {
        {3, {54, 200, 181, 181, "SCSIWrite Fail(C8)"}},
        {5, {65, 66, 6, 180, "Download ISP Fail(42)"}},
        {7, {81, 81, 1, 0, "Reset Fail(51)"}},
        {8, {81, 88, 2, 33, "SCSI CMD TestUnitReady Fail(58)"}},
    };
    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const VRXTest7081& job = Job(port);
        EXPECT_EQ(job.DoneFlag, 1u);
        const RigRows::Shown last = rows_.Last(port);
        auto it = faulty.find(port);
        if (it == faulty.end()) {
            EXPECT_EQ(job.StepCode, 240u);
            EXPECT_EQ(job.ErrorCode, 0u);
            EXPECT_EQ(last.color, kLegacyPassColor) << last.text;
            EXPECT_EQ(vx(port).state(), sim::Vx7081State::kIsp);
            EXPECT_EQ(sim::Vx7081AtaText(Identify(port).data() + 20, 20), LineSerial(port));
            EXPECT_EQ(PortStepCodes[port - 1].load(), 240u);
            EXPECT_EQ(PortErrorCodes[port - 1].load(), 0u);
            continue;
        }
        const Expected& e = it->second;
        EXPECT_EQ(job.StepCode, e.step);
        EXPECT_EQ(job.ErrorCode, e.error);
        EXPECT_EQ(job.DetailCode, e.detail);
        EXPECT_EQ(job.PhaseCode, e.phase);
        EXPECT_EQ(last.text, e.row);
        EXPECT_EQ(last.color, kLegacyFailColor);
        EXPECT_EQ(job.StepMarks[kMarkFinal], kMarkRunning) << "a failed run's final mark";
        EXPECT_EQ(PortStepCodes[port - 1].load(), e.step);
        EXPECT_EQ(PortErrorCodes[port - 1].load(), e.phase);
        EXPECT_EQ(g_LegacyErrorCounts[e.error][port].load(), 1u);
        // The unready drive booted its ISP; it only never answered ready.
        if (port != 8) {
            EXPECT_NE(vx(port).state(), sim::Vx7081State::kIsp) << "never reached its ISP";
        }
    }
    // The failing drive still answers: the fixture hears the run start and fail.
    EXPECT_EQ(FixtureStatuses(5), (std::vector<Bytes>{{0, 0, 1}, {0, 1, 0}}));
    EXPECT_EQ(FixtureStatuses(1), (std::vector<Bytes>{{0, 0, 1}, {1, 0, 0}}));

    EXPECT_EQ(g_PassCount.load(), 4u);
    EXPECT_EQ(g_FailCount.load(), 4u);
    EXPECT_EQ(g_TotalCount.load(), 8u);
    EXPECT_EQ(ErrorTableTotal(), 4u) << "one count for each faulty port, nowhere else";

    // The daily log agrees: each port's line carries its error code.
    const auto log = DailyLog();
    ASSERT_EQ(log.size(), 8u);
    for (int port = 1; port <= kPorts; ++port) {
        auto line = log.find(LineSerial(port));
        ASSERT_NE(line, log.end()) << LineSerial(port);
        auto it = faulty.find(port);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", it == faulty.end() ? 0u : it->second.error);
        EXPECT_EQ(line->second[5], hex) << "port " << port;
    }
}

// Port 2's ISP lost the capacity it was given: its flash-ID reply and its
// IDENTIFY both answer 0 sectors. The two agree, yet no drive has no size:
// the port fails at the capacity step, the others pass.
TEST_F(WorkerRigRunTest, ADriveThatReportsNoCapacityFailsAtTheCapacityStepAlone) {
    OpenRig("FwState=0\n", {{2, "CapacityLost=1\n"}});
    ProductionRun();
    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const VRXTest7081& job = Job(port);
        EXPECT_EQ(job.DoneFlag, 1u);
        if (port != 2) {
            EXPECT_EQ(job.StepCode, 240u);
            EXPECT_EQ(job.ErrorCode, 0u);
            continue;
        }
        EXPECT_EQ(job.StepCode, static_cast<uint32_t>(kStepCapacity));
        EXPECT_EQ(job.ErrorCode, 96u);
        EXPECT_EQ(job.SubCode, 3u);
        EXPECT_EQ(rows_.Last(port).color, kLegacyFailColor);
    }
    EXPECT_EQ(g_PassCount.load(), 7u);
    EXPECT_EQ(g_FailCount.load(), 1u);
}

// With the pretest the drives get their settings page, and the QC checks
// every item of it. Port 4's pretest finds a fault: its check fails it.
TEST_F(WorkerRigRunTest, FreshDrivesPassThePretestAndTheWholeQcUnlessTheirPretestFails) {
    OpenRig("FwState=0\nPretestPolls=0\n", {{4, "PretestResult=0x11\n"}});
    for (int port = 1; port <= kPorts; ++port) {
        jobs_.push_back(
            legacytest::MakeVx7081ProductionJob(line_, handles_[port - 1], port, &rows_, true));
    }
    RunAll();
    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const VRXTest7081& job = Job(port);
        if (port == 4) {
            EXPECT_EQ(job.StepCode, 49u);
            EXPECT_EQ(job.ErrorCode, 49u);
            EXPECT_EQ(job.DetailCode, 0x11u);
            EXPECT_EQ(rows_.Last(port).text.rfind("Chk PreTest Fail(31) /0x11", 0), 0u)
                << rows_.Last(port).text;
            EXPECT_EQ(std::vector<uint8_t>(job.StepMarks, job.StepMarks + kStepMarkCount),
                      (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 2}));
            EXPECT_EQ(g_LegacyErrorCounts[49][4].load(), 1u);
            continue;
        }
        EXPECT_EQ(job.StepCode, 240u);
        EXPECT_EQ(job.ErrorCode, 0u) << rows_.Last(port).text;
        EXPECT_EQ(std::vector<uint8_t>(job.StepMarks, job.StepMarks + kStepMarkCount),
                  (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 1, 1}));
        EXPECT_TRUE(vx(port).HasInfoBlock()) << "the pretest's information block";
        EXPECT_EQ(vx(port).state(), sim::Vx7081State::kIsp);
        EXPECT_EQ(sim::Vx7081AtaText(Identify(port).data() + 20, 20), LineSerial(port));
        EXPECT_EQ(rows_.Last(port).color, kLegacyPassColor);
    }
    EXPECT_EQ(g_PassCount.load(), 7u);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(ErrorTableTotal(), 1u);
}

// Ports whose owner has asked them to stop (their time is up) end at the
// first stop check as a time-out; the ports beside them run on and pass.
TEST_F(WorkerRigRunTest, StoppedPortsEndAsTimeOutsAndTheOthersGoOn) {
    OpenRig("FwState=0\n");
    for (int port = 1; port <= kPorts; ++port) jobs_.push_back(ProductionJob(port));
    Job(2).StopFlag = 1;
    Job(6).StopFlag = 1;
    RunAll();

    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const VRXTest7081& job = Job(port);
        if (port != 2 && port != 6) {
            EXPECT_EQ(job.StepCode, 240u);
            EXPECT_EQ(job.ErrorCode, 0u);
            EXPECT_EQ(vx(port).state(), sim::Vx7081State::kIsp);
            continue;
        }
        // The MPISP download has no stop check; the ID-table write's is the first.
        EXPECT_EQ(job.StepCode, 112u);
        EXPECT_EQ(job.ErrorCode, 144u);
        EXPECT_EQ(job.DetailCode, 144u);
        EXPECT_EQ(rows_.Last(port).text, "Timeout Fail(90)");
        EXPECT_EQ(rows_.Last(port).color, kLegacyFailColor);
        EXPECT_EQ(g_LegacyErrorCounts[144][port].load(), 1u);
        EXPECT_EQ(vx(port).state(), sim::Vx7081State::kMpisp) << "stopped before its ISP";
    }
    EXPECT_EQ(g_PassCount.load(), 6u);
    EXPECT_EQ(g_FailCount.load(), 2u);
    EXPECT_EQ(ErrorTableTotal(), 2u);
}

// The identity update as its page's run starts it: a job per port built from
// the port record, on produced drives running their ISP.
TEST_F(WorkerRigRunTest, EightProducedDrivesTakeTheirNewIdentityAtOnce) {
    OpenRig("FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\nModel=OLD MODEL 128G\n");
    const std::string model = "VX SSD 256GB NEW";
    auto newSerial = [](int port) { return "UPD7081SN" + std::to_string(100 + port); };
    for (int port = 1; port <= kPorts; ++port) {
        CIDUpdatePortRecord record;
        record.DriveHandle = handles_[port - 1];
        record.IspUpdateMode = 1;
        record.UpdateItems[kUpdateModelName] = 1;
        record.UpdateItems[kUpdateSerialNumber] = 1;
        record.UpdateItems[kUpdateFirmwareVersion] = 1;
        SetText(record.ModelName, model);
        SetText(record.SerialNumber, newSerial(port));
        SetText(record.FirmwareVersion, "V3.00");
        auto job = std::make_unique<VRXTest7081>();
        job->InitFromScanRecord(record, static_cast<uint32_t>(port));
        job->ListCtrl = &rows_;
        job->PortNumber = static_cast<uint32_t>(port);
        SetText(job->ConfigName, kLineConfig);
        jobs_.push_back(std::move(job));
    }
    RunAll();

    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const VRXTest7081& job = Job(port);
        EXPECT_EQ(job.StepCode, 185u);
        EXPECT_EQ(job.ErrorCode, 0u) << "detail " << job.ErrorDetail << " sub " << job.SubCode;
        EXPECT_EQ(rows_.Last(port).text, "Update Success!");
        EXPECT_EQ(rows_.Last(port).color, kLegacyPassColor);
        // The row shows the drive's own fields, blank-padded.
        EXPECT_EQ(rows_.CellText(port, PortCell::kSerial), Padded(newSerial(port), 20));
        EXPECT_EQ(rows_.CellText(port, PortCell::kModel), Padded(model, 40));
        // The drive itself: both copies hold the new image, and it boots it.
        EXPECT_EQ(vx(port).state(), sim::Vx7081State::kIsp);
        const Bytes copy0 = vx(port).ReadIspCopy(0);
        EXPECT_FALSE(copy0.empty());
        EXPECT_EQ(vx(port).ReadIspCopy(1), copy0);
        const Bytes identify = Identify(port);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 20, 20), newSerial(port));
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 54, 40), model);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 46, 8), "V3.00");
        EXPECT_EQ(PortStepCodes[port - 1].load(), 185u);
    }
    EXPECT_EQ(g_PassCount.load(), 8u);
    EXPECT_EQ(g_TotalCount.load(), 8u);
    EXPECT_EQ(ErrorTableTotal(), 0u);
    EXPECT_EQ(DailyLog().size(), 8u);
}

// A produced drive whose firmware answers the reads of its ISP copies with
// erased pages or noise, on a run that keeps the drive's identity: the run
// fails at the flash-ID compare, which reads the running version from the
// first copy's header and finds none, before anything is erased or written;
// the drive keeps its copies and boots with its own identity.
TEST_F(WorkerRigRunTest, KeepIdTableFailsOnAReadBackThatHoldsNoHeaderBeforeAnythingIsWritten) {
    const std::map<int, std::string> faults = {{1, "IspReadBack=Erased\n"},
                                               {2, "IspReadBack=Random\n"}};
    OpenRig("FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\n", faults);
    std::map<int, Bytes> before;
    for (const auto& [port, keys] : faults) {
        before[port] = vx(port).ReadIspCopy(0);
        vx(port).SetReceivedLog(true);
        jobs_.push_back(ProductionJob(port));
        jobs_.back()->KeepIdTable = 1;
    }
    RunAll();
    for (const auto& [port, keys] : faults) {
        SCOPED_TRACE(keys);
        const VRXTest7081& job = Job(port);
        EXPECT_EQ(job.StepCode, 2u);
        EXPECT_EQ(job.ErrorCode, 2u);
        EXPECT_EQ(job.PhaseCode, 182u);
        EXPECT_EQ(rows_.Last(port).text, "Read FlashID Fail(02)");
        for (const auto& r : vx(port).received()) {
            EXPECT_FALSE(r.sector[0] == 0xF1 && r.sector[1] == 0x0B) << "a page written";
            EXPECT_FALSE(r.sector[0] == 0xF0 && r.sector[1] == 0x0C) << "a block erased";
        }
        EXPECT_EQ(vx(port).ReadIspCopy(0), before[port]);
        EXPECT_EQ(vx(port).ReadIspCopy(1), before[port]);
        EXPECT_EQ(vx(port).state(), sim::Vx7081State::kIsp);
        EXPECT_EQ(sim::Vx7081AtaText(Identify(port).data() + 20, 20), "OLDSERIAL01");
    }
}

// The serial-number update mode on produced drives, three of whose
// firmware answer the reads of their ISP copies with erased pages, noise,
// or a copy cut off in its middle: those fail with the mode's code and the
// cause, erase nothing and keep the ISP they boot; the others take the new
// serial.
TEST_F(WorkerRigRunTest, SerialNumberModeSendsDownOnlyAWholeImage) {
    const std::map<int, std::string> faults = {
        {2, "IspReadBack=Erased\n"}, {3, "IspReadBack=Random\n"}, {4, "IspReadBack=Cut\n"}};
    OpenRig("FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\n", faults);
    std::map<int, Bytes> before;
    for (int port = 1; port <= kPorts; ++port) {
        before[port] = vx(port).ReadIspCopy(0);
        vx(port).SetReceivedLog(true);
        auto job = std::make_unique<VRXTest7081>();
        job->DriveHandle = handles_[port - 1];
        job->PortIndex = static_cast<uint32_t>(port - 1);
        job->PortNumber = static_cast<uint32_t>(port);
        job->ListCtrl = &rows_;
        job->UpdateIspSnMode = 1;
        job->FlashIdCompareCount = 6;
        SetText(job->ConfigName, kLineConfig);
        SetText(job->SerialNumber, "NEWSN" + std::to_string(port));
        jobs_.push_back(std::move(job));
    }
    RunAll();

    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const VRXTest7081& job = Job(port);
        size_t erases = 0;
        for (const auto& r : vx(port).received()) {
            if (r.sector[0] == 0xF0 && r.sector[1] == 0x0C) ++erases;
        }
        const Bytes identify = Identify(port);
        if (faults.count(port) == 0) {
            EXPECT_EQ(job.ErrorCode, 0u) << "sub " << job.SubCode;
            EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 20, 20), "NEWSN" + std::to_string(port));
            continue;
        }
        EXPECT_EQ(job.ErrorCode, 72u);
        EXPECT_EQ(job.SubCode, 11u);
        EXPECT_EQ(rows_.Last(port).text, "Update ISP SN Fail(48) / ISP image not valid");
        EXPECT_EQ(erases, 0u);
        EXPECT_EQ(vx(port).ReadIspCopy(0), before[port]);
        EXPECT_EQ(vx(port).ReadIspCopy(1), before[port]);
        EXPECT_EQ(vx(port).state(), sim::Vx7081State::kIsp);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 20, 20), "OLDSERIAL01");
    }
    EXPECT_EQ(g_FailCount.load(), 3u);
    EXPECT_EQ(g_PassCount.load(), 5u);
}

}  // namespace

namespace {

// The identity-update page as its run sees it, from every port's thread.
class RigRunHost : public UpdateCidRunHost {
  public:
    explicit RigRunHost(RigRows& rows) : rows_(rows) {}
    void PortStatus(int port, const std::string& text, int colorIndex) override {
        rows_.Status(port, text, colorIndex);
    }
    PortEventSink* RowSink() override { return &rows_; }
    void StartPortProgress(int) override {}
    void ResetPortProgress(int) override {}
    void ShowMessage(const std::string& text, const std::string& caption) override {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(caption + ": " + text);
    }
    void StampEndTime() override {}
    void PortCellText(int, int, const std::string&) override {}

  private:
    RigRows& rows_;
    std::mutex lock_;
    std::vector<std::string> messages_;
};

// Eight build threads of the auto test at once, drawing serials from a range
// that holds five: five drives get five different serials of the range, the
// other three stop, and none gets one past the end.
TEST_F(LegacyWorkerRigTest, EightPortsAtOnceNeverShareASerialNorPassTheRangeEnd) {
    OpenRig("FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\nModel=OLD MODEL 128G\n");
    for (ps::DriveHandle& h : handles_) ps::CloseDrive(h);
    handles_.assign(kPorts, ps::kInvalidDriveHandle);
    UpdateCidRunState state;
    RigRunHost host(rows_);
    EnumerateUpdateCidDrives(state);
    UpdateCidInputs& in = state.Inputs;
    SetText(in.ModelName, "NEW MODEL 256G");
    in.UpdateItems[kUpdateModelName] = 1;
    in.UpdateItems[kUpdateSerialNumber] = 1;
    in.SnMethod = kSnFromRange;
    UpdateCidSerials::Settings s;
    s.Method = kSnFromRange;
    s.SnLen = 6;
    s.Begin = "SN0001";
    s.End = "SN0005";
    s.Mask = "SN####";
    state.Serials.Start(s);

    std::vector<std::thread> builds;
    for (uint32_t port = 1; port <= kPorts; ++port) {
        builds.emplace_back(
            [&state, &host, port] { AUTO_BUILD_THREAD_UPT_CIDID(state, host, port); });
    }
    for (std::thread& t : builds) t.join();

    std::multiset<std::string> given;
    int stopped = 0;
    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        EXPECT_EQ(state.Launch[port].State.load(), 2u);
        VRXTest7081 probe;
        probe.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(port - 1));
        uint8_t identify[512] = {};
        EXPECT_EQ(ReadIdentify7081(&probe, identify), 1);
        ps::CloseDrive(probe.DriveHandle);
        const std::string serial = sim::Vx7081AtaText(identify + 20, 20);
        const std::string last = rows_.Last(port).text;
        if (last == "Stop action ....") {
            ++stopped;
            EXPECT_EQ(serial, "OLDSERIAL01") << "a stopped port leaves its drive alone";
            continue;
        }
        EXPECT_EQ(last, "Update Success!");
        EXPECT_EQ(sim::Vx7081AtaText(identify + 54, 40), "NEW MODEL 256G");
        given.insert(serial);
    }
    EXPECT_EQ(stopped, 3);
    EXPECT_EQ(given,
              (std::multiset<std::string>{"SN0001", "SN0002", "SN0003", "SN0004", "SN0005"}));
}

}  // namespace
