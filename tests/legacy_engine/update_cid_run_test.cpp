// The identity-update run on a rig of produced VX7081 drives: a START run
// through the ready ports (the drives afterwards answer with their new
// identity), the ports it skips or stops, the port time-out that lets the
// other ports go on, and the auto test's scan rounds that leave a running
// port alone.
#include "legacy_engine/update_cid_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_results.h"
#include "legacy_engine/legacy_worker.h"
#include "legacy_engine/update_cid_scan.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_claim.h"
#include "tests/support/vx7081_drive.h"

namespace {

namespace ps = platform::storage;

// The page as the run sees it: every call recorded, from any thread.
class RecordingHost : public UpdateCidRunHost, public PortEventSink {
  public:
    struct Line {
        int port;
        std::string text;
        int color;
    };
    void PortStatus(int port, const std::string& text, int colorIndex) override {
        std::lock_guard<std::mutex> hold(lock_);
        statuses_.push_back({port, text, colorIndex});
    }
    PortEventSink* RowSink() override { return this; }
    void StartPortProgress(int port) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++progressStarts_[port];
    }
    void ResetPortProgress(int port) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++progressResets_[port];
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(caption + ": " + text);
    }
    void StampEndTime() override { ++stamps_; }
    void PortCellText(int port, int column, const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        cells_[{port, column}] = text;
    }
    // The job's row: its status texts go with the run's own.
    void Status(int port, const std::string& text, int colorIndex) override {
        PortStatus(port, text, colorIndex);
    }
    void Cell(int, PortCell, const std::string&) override {}
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}

    std::vector<std::string> Texts(int port) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> texts;
        for (const Line& line : statuses_) {
            if (line.port == port) texts.push_back(line.text);
        }
        return texts;
    }
    // The last text of the port and its colour ("" when none).
    Line Last(int port) {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = statuses_.rbegin(); it != statuses_.rend(); ++it) {
            if (it->port == port) return *it;
        }
        return {port, "", -1};
    }
    bool Shown(int port, const std::string& text) {
        const std::vector<std::string> texts = Texts(port);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }
    std::string CellOf(int port, int column) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = cells_.find({port, column});
        return it == cells_.end() ? "" : it->second;
    }
    int ProgressStarts(int port) {
        std::lock_guard<std::mutex> hold(lock_);
        return progressStarts_[port];
    }
    int ProgressResets(int port) {
        std::lock_guard<std::mutex> hold(lock_);
        return progressResets_[port];
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        statuses_.clear();
        cells_.clear();
        messages_.clear();
        progressStarts_.clear();
        progressResets_.clear();
    }
    std::atomic<int> stamps_{0};

  private:
    std::mutex lock_;
    std::vector<Line> statuses_;
    std::vector<std::string> messages_;
    std::map<std::pair<int, int>, std::string> cells_;
    std::map<int, int> progressStarts_;
    std::map<int, int> progressResets_;
};

// The engine's waits are counted, never slept; several ports wait at once.
std::atomic<uint32_t> g_waitedMs{0};
void CountWait(uint32_t milliseconds) {
    g_waitedMs += milliseconds;
}

// A port whose ISP update blocks until the test lets it go: the worker
// that does not end. Every other port runs the real step.
struct Blocker {
    std::mutex lock;
    uint32_t port = 0;
    bool honoursStop = false;  // ends by itself once asked to stop
    bool countsTime = true;    // the run's wait for it runs out at once
    bool released = false;
    int calls = 0;
    VRXTest7081* job = nullptr;
    int Calls() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
};
Blocker* g_blocker = nullptr;
LegacyWorkerSteps7081::Step g_realIspUpdate = nullptr;

int BlockingIspUpdate(VRXTest7081* job) {
    Blocker& b = *g_blocker;
    if (job->PortNumber != b.port) return g_realIspUpdate(job);
    {
        std::lock_guard<std::mutex> hold(b.lock);
        ++b.calls;
        b.job = job;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(b.lock);
            if (b.released || (b.honoursStop && job->StopFlag != 0)) break;
        }
        std::this_thread::yield();
    }
    CheckPortTimeout7081(job);
    return 0;
}

// The blocked port's wait counts its time at once, up to the stop request,
// but only once its worker is held in the step (or has ended): a worker
// still on its way there would be given up before it came. A worker that
// honours the stop is then given the time it takes to end. The other ports'
// waits last until their workers end.
uint32_t CountedJobWait(const VRXTest7081* job, uint32_t milliseconds) {
    Blocker* b = g_blocker;
    if (b != nullptr && b->countsTime && job->PortNumber == b->port &&
        !(b->honoursStop && job->StopFlag != 0)) {
        while (b->Calls() == 0 && job->DoneFlag == 0) std::this_thread::yield();
        std::this_thread::yield();
        return milliseconds;
    }
    while (job->DoneFlag == 0) std::this_thread::yield();
    return 0;
}

// A drive whose command gets no answer until the test lets it go.
struct DriveHang {
    std::mutex lock;
    std::condition_variable changed;
    bool hung = false;
    bool released = false;
    VRXTest7081* job = nullptr;  // the hung port's, once its update began
    void Hang() {
        std::unique_lock<std::mutex> hold(lock);
        hung = true;
        changed.notify_all();
        changed.wait(hold, [this] { return released; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
};
DriveHang* g_driveHang = nullptr;

// The hung port's run gives up as soon as its drive hangs; the others' waits
// last until their workers end.
uint32_t GiveUpOnceHung(const VRXTest7081* job, uint32_t milliseconds) {
    if (job->PortNumber == 1) {
        std::unique_lock<std::mutex> hold(g_driveHang->lock);
        g_driveHang->changed.wait(hold, [] { return g_driveHang->hung; });
        return milliseconds;
    }
    while (job->DoneFlag == 0) std::this_thread::yield();
    return 0;
}

int NotingIspUpdate(VRXTest7081* job) {
    if (job->PortNumber == 1) {
        std::lock_guard<std::mutex> hold(g_driveHang->lock);
        g_driveHang->job = job;
    }
    return g_realIspUpdate(job);
}

class UpdateCidRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_waitedMs = 0;
        SetVendorSleep(CountWait);
        platform::fs::SetProgramFolderForTesting(dir_.path());
        platform::debug::SetSink([this](std::string_view line) {
            std::lock_guard<std::mutex> hold(debugLock_);
            debug_.emplace_back(line);
        });
        StatusColumnIndex = kCidColStatus;
        SerialColumnIndex = kCidColSerial;
        ModelColumnIndex = kCidColModel;
        FirmwareColumnIndex = kCidColFwVer;
    }
    void TearDown() override {
        ReleaseBlocker();
        JoinUpdateCidThreads(state_);
        g_blocker = nullptr;
        SetLegacyJobWait(nullptr);
        ResetLegacyWorkerSteps();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::debug::SetSink(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        for (auto& launch : g_PortLaunch) launch.state = 0;
        SettingFlags = SettingFlagsRecord{};
        g_TesterType = 0;
        ResetLegacyState();
    }

    // count produced drives in fixture ports 1 to count, "[DriveN]" with
    // extra keys by drive number.
    void Rig(int count, std::map<int, std::string> extra = {}) {
        std::string text;
        for (int n = 0; n < count; ++n) {
            // A key given twice counts where it is first given.
            text += testsupport::Vx7081ProducedDrive(
                n, extra[n], 250069680,
                "Model=OLD MODEL 128G\nSerial=OLDSERIAL0" + std::to_string(n) +
                    "\nBridgePort=" + std::to_string(n + 1) + "\n");
        }
        testsupport::InstallRig(text, rig_);
    }
    // The page's scan: which ports are ready.
    void Scan() { EnumerateUpdateCidDrives(state_); }

    // A run that writes model, firmware and serial from a range.
    void Inputs(const std::string& begin, const std::string& end, bool autoDate = false) {
        UpdateCidInputs& in = state_.Inputs;
        in = UpdateCidInputs{};
        std::snprintf(in.ModelName, sizeof in.ModelName, "%s", "NEW MODEL 256G");
        std::snprintf(in.FirmwareVersion, sizeof in.FirmwareVersion, "%s", "FW0815");
        in.UpdateItems[kUpdateModelName] = 1;
        in.UpdateItems[kUpdateFirmwareVersion] = 1;
        in.UpdateItems[kUpdateSerialNumber] = 1;
        in.SnMethod = kSnFromRange;
        UpdateCidSerials::Settings s;
        s.Method = kSnFromRange;
        s.SnLen = static_cast<int32_t>(begin.size());
        s.Begin = begin;
        s.End = end;
        s.Mask = "SN####";
        s.AutoDate = autoDate;
        state_.Serials.Start(s);
    }

    // IDENTIFY as drive n answers it now: serial, model, firmware.
    struct Identity {
        std::string serial, model, firmware;
    };
    Identity IdentityOf(int n) {
        VRXTest7081 probe;
        probe.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(n));
        EXPECT_NE(probe.DriveHandle, ps::kInvalidDriveHandle);
        uint8_t identify[512] = {};
        EXPECT_TRUE(ReadIdentify7081(&probe, identify));
        ps::CloseDrive(probe.DriveHandle);
        return {sim::Vx7081AtaText(identify + 20, 20), sim::Vx7081AtaText(identify + 54, 40),
                sim::Vx7081AtaText(identify + 46, 8)};
    }

    void Block(uint32_t port, bool honoursStop, bool countsTime = true) {
        if (blocker_) retired_.push_back(std::move(blocker_));
        blocker_ = std::make_unique<Blocker>();
        blocker_->port = port;
        blocker_->honoursStop = honoursStop;
        blocker_->countsTime = countsTime;
        g_blocker = blocker_.get();
        g_realIspUpdate = LegacyWorkerSteps().UpdateIspProcedure;
        LegacyWorkerSteps().UpdateIspProcedure = BlockingIspUpdate;
        SetLegacyJobWait(CountedJobWait);
    }
    // Lets a blocked worker go; a job the run left behind is freed once its
    // worker has ended. The blocker itself stays until the test ends: the
    // worker may still be looking at it.
    void ReleaseBlocker() {
        if (!blocker_) return;
        VRXTest7081* job = nullptr;
        {
            std::lock_guard<std::mutex> hold(blocker_->lock);
            blocker_->released = true;
            job = blocker_->job;
        }
        if (job != nullptr && leakedJob_) {
            while (job->DoneFlag == 0) std::this_thread::yield();
            // The run left the job and its row relay to the worker.
            PortEventSink* row = job->ListCtrl;
            delete job;
            delete row;
        }
        leakedJob_ = false;
    }

    bool Said(const std::string& text) {
        std::lock_guard<std::mutex> hold(debugLock_);
        return std::any_of(debug_.begin(), debug_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    testsupport::TempDir dir_;
    std::shared_ptr<sim::Rig> rig_;
    UpdateCidRunState state_;
    RecordingHost host_;
    std::unique_ptr<Blocker> blocker_;
    std::vector<std::unique_ptr<Blocker>> retired_;
    bool leakedJob_ = false;
    std::mutex debugLock_;
    std::vector<std::string> debug_;
};

TEST_F(UpdateCidRunTest, StartRunGivesEachReadyDriveItsNewIdentity) {
    Rig(3);
    Scan();
    ASSERT_EQ(state_.ReadyMarks[1].load(), 1);
    ASSERT_EQ(state_.ReadyMarks[3].load(), 1);
    Inputs("SN0001", "SN0009");
    UpdateCIDStartAllThread(state_, host_);

    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const int port = n + 1;
        const Identity id = IdentityOf(n);
        EXPECT_EQ(id.serial, "SN000" + std::to_string(port));
        EXPECT_EQ(id.model, "NEW MODEL 256G");
        EXPECT_EQ(id.firmware, "FW0815");
        const RecordingHost::Line last = host_.Last(port);
        EXPECT_EQ(last.text, "Update Success!");
        EXPECT_EQ(last.color, kLegacyPassColor);
        // The status cell was cleared before the job started.
        EXPECT_EQ(host_.Texts(port).front(), "");
        EXPECT_EQ(host_.ProgressStarts(port), 1);
        EXPECT_EQ(host_.ProgressResets(port), 1);
    }
    EXPECT_EQ(state_.Serials.Current(), "SN0004");
    EXPECT_EQ(state_.RunFlag.load(), 0);
    EXPECT_EQ(host_.stamps_.load(), 1);
    EXPECT_TRUE(host_.Messages().empty());
    // Every drive is closed and unlocked again: the page's scan opens it.
    for (int port = 1; port <= 3; ++port) {
        DriveHandle handle;
        ASSERT_TRUE(OpenDriveHandle(testsupport::TestClaim(port).pass(), port, &handle, 1)) << port;
        CloseDriveHandle(port, handle, 1);
    }
}

TEST_F(UpdateCidRunTest, VendorTextAndCidReachTheDriveUnlessTheirItemsAreOff) {
    Rig(1);
    Scan();
    Inputs("SN0001", "SN0009");
    // Only the serial: model and firmware stay as the drive had them.
    state_.Inputs.UpdateItems[kUpdateModelName] = 0;
    state_.Inputs.UpdateItems[kUpdateFirmwareVersion] = 0;
    const Identity before = IdentityOf(0);
    EXPECT_EQ(MP_START_UPT_CIDID(state_, host_, 1), 1);
    const Identity after = IdentityOf(0);
    EXPECT_EQ(after.serial, "SN0001");
    EXPECT_EQ(after.model, before.model);
    EXPECT_EQ(after.firmware, before.firmware);
    EXPECT_EQ(host_.Last(1).text, "Update Success!");
}

TEST_F(UpdateCidRunTest, PortsThatCannotRunAreSkippedAndTheRunGoesOn) {
    Rig(3);
    Scan();
    // Port 2's drive left after the scan.
    rig_->Unplug(1);
    Inputs("SN0001", "SN0009");
    UpdateCIDStartAllThread(state_, host_);

    EXPECT_EQ(host_.Texts(2), std::vector<std::string>{"Open handle fail !!"});
    EXPECT_EQ(host_.Last(2).color, 10);
    EXPECT_EQ(host_.ProgressStarts(2), 0);
    // No serial was used up by the port that did not run.
    EXPECT_EQ(IdentityOf(0).serial, "SN0001");
    EXPECT_EQ(IdentityOf(2).serial, "SN0002");
    EXPECT_EQ(host_.Last(3).text, "Update Success!");
    EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(UpdateCidRunTest, AnOpenFailureIsReportedAsNoRun) {
    Rig(1);
    Scan();
    Inputs("SN0001", "SN0009");
    // A ready mark left from a drive that has gone since.
    rig_->Unplug(0);
    EXPECT_EQ(MP_START_UPT_CIDID(state_, host_, 1), 0);
    EXPECT_EQ(host_.Texts(1), std::vector<std::string>{"Open handle fail !!"});
    EXPECT_EQ(state_.Serials.Current(), "SN0001");
}

TEST_F(UpdateCidRunTest, AUsedUpRangeStopsThePorts) {
    struct Case {
        const char* name;
        bool autoDate;
        std::vector<std::string> lastTexts;  // ports 1-3
        size_t messages;
    } cases[] = {
        // The run ends at the first stopped port, with the message.
        {"AUTODATE off", false, {"Update Success!", "Stop action ....", ""}, 1},
        // The run goes on, but no port gets a serial past the end.
        {"AUTODATE on", true, {"Update Success!", "Stop action ....", "Stop action ...."}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.Clear();
        Rig(3);
        Scan();
        Inputs("SN0005", "SN0005", c.autoDate);
        UpdateCIDStartAllThread(state_, host_);
        for (int port = 1; port <= 3; ++port) {
            EXPECT_EQ(host_.Last(port).text, c.lastTexts[port - 1]) << "port " << port;
        }
        EXPECT_EQ(IdentityOf(0).serial, "SN0005");
        EXPECT_EQ(IdentityOf(1).serial, "OLDSERIAL01");
        EXPECT_EQ(IdentityOf(2).serial, "OLDSERIAL02");
        const std::vector<std::string> messages = host_.Messages();
        ASSERT_EQ(messages.size(), c.messages);
        if (c.messages != 0) {
            EXPECT_EQ(messages[0],
                      "ERROR: The begin serial is already larger than end serial, please check "
                      "it.");
        }
        // A stopped port's drive is closed again.
        DriveHandle handle;
        ASSERT_TRUE(OpenDriveHandle(testsupport::TestClaim(2).pass(), 2, &handle, 1));
        CloseDriveHandle(2, handle, 1);
        EXPECT_EQ(state_.RunFlag.load(), 0);
    }
}

TEST_F(UpdateCidRunTest, AStartWithNoReadyPortEndsAtOnce) {
    Rig(2);
    // No scan: no port is ready.
    Inputs("SN0001", "SN0009");
    StartUpdateCidStartAll(state_, host_);
    JoinUpdateCidThreads(state_);
    EXPECT_EQ(state_.RunFlag.load(), 0);
    EXPECT_EQ(host_.stamps_.load(), 1);
    for (int port = 1; port <= kUpdateCidPorts; ++port) EXPECT_TRUE(host_.Texts(port).empty());
    EXPECT_EQ(IdentityOf(0).serial, "OLDSERIAL00");
}

TEST_F(UpdateCidRunTest, AHungPortTimesOutAndTheNextPortStillRuns) {
    struct Case {
        const char* name;
        bool honoursStop;
    } cases[] = {
        // The worker sees the stop request and ends through its epilogue.
        {"the worker ends when asked", true},
        // It never does: the run gives up on it and leaves it the job.
        {"the worker never ends", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.Clear();
        {
            std::lock_guard<std::mutex> hold(debugLock_);
            debug_.clear();
        }
        Rig(2);
        Scan();
        Inputs("SN0001", "SN0009");
        state_.PortLimitMs = 5000;
        state_.PortGraceMs = 1000;
        Block(1, c.honoursStop);
        leakedJob_ = !c.honoursStop;
        const uint32_t failsBefore = g_FailCount.load(), passesBefore = g_PassCount.load();
        const uint32_t totalBefore = g_TotalCount.load();
        const uint32_t timeoutsBefore = g_LegacyErrorCounts[144][1].load();
        UpdateCIDStartAllThread(state_, host_);

        const RecordingHost::Line last = host_.Last(1);
        EXPECT_EQ(last.text, "Timeout Fail(90)");
        EXPECT_EQ(last.color, kLegacyFailColor);
        EXPECT_EQ(blocker_->Calls(), 1);
        EXPECT_EQ(host_.ProgressResets(1), 1);
        EXPECT_EQ(Said("did not end"), !c.honoursStop);
        // The next port ran in full, with the next serial.
        EXPECT_EQ(host_.Last(2).text, "Update Success!");
        EXPECT_EQ(IdentityOf(1).serial, "SN0002");
        EXPECT_EQ(state_.RunFlag.load(), 0);
        // The counters say what the rows say: port 1 failed once as a
        // time-out, port 2 passed; booked by the worker that ended on the
        // stop request, or by the run that gave up on the other.
        EXPECT_EQ(g_LegacyErrorCounts[144][1].load() - timeoutsBefore, 1u);
        EXPECT_EQ(g_FailCount.load() - failsBefore, 1u);
        EXPECT_EQ(g_PassCount.load() - passesBefore, 1u);
        EXPECT_EQ(g_TotalCount.load() - totalBefore, 2u);
        // A worker the run gave up on reaches the page no more, however it
        // ends: the page may be gone by then.
        const std::vector<std::string> shown = host_.Texts(1);
        ReleaseBlocker();
        EXPECT_EQ(host_.Texts(1), shown);
        SetLegacyJobWait(nullptr);
        ResetLegacyWorkerSteps();
    }
}

// Port 1's drive stops answering inside a command: the run gives the port
// up, closes its drive without waiting for the command and runs port 2.
TEST_F(UpdateCidRunTest, APortWhoseDriveHangsInACommandIsClosedAndTheNextPortRuns) {
    Rig(2);
    Scan();
    Inputs("SN0001", "SN0009");
    DriveHang hang;
    g_driveHang = &hang;
    sim::DriveFaults faults;
    faults.timeoutOpcode = 0x2A;  // no write gets an answer
    rig_->drive(0)->SetFaults(faults);
    rig_->drive(0)->SetWaitForTesting([&hang](std::chrono::microseconds) { hang.Hang(); });
    g_realIspUpdate = LegacyWorkerSteps().UpdateIspProcedure;
    LegacyWorkerSteps().UpdateIspProcedure = NotingIspUpdate;
    SetLegacyJobWait(GiveUpOnceHung);

    auto run = std::async(std::launch::async, [this] { UpdateCIDStartAllThread(state_, host_); });
    // The guard only keeps a broken build from blocking for ever.
    const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) hang.Release();
    run.wait();
    EXPECT_TRUE(ended) << "the run waited for port 1's hung command";
    EXPECT_EQ(host_.Last(1).text, "Timeout Fail(90)");
    EXPECT_EQ(host_.Last(2).text, "Update Success!");
    EXPECT_EQ(IdentityOf(1).serial, "SN0002");
    EXPECT_EQ(state_.RunFlag.load(), 0);

    // The command ends at last; the worker's drive is closed by then, so it
    // goes no further, and its row no longer reaches the page.
    const std::vector<std::string> shown = host_.Texts(1);
    VRXTest7081* job = nullptr;
    {
        std::lock_guard<std::mutex> hold(hang.lock);
        job = hang.job;
    }
    hang.Release();
    ASSERT_NE(job, nullptr);
    while (job->DoneFlag == 0) std::this_thread::yield();
    EXPECT_NE(job->ErrorCode, 0u);
    EXPECT_EQ(host_.Texts(1), shown);
    rig_->drive(0)->SetFaults({});
    EXPECT_EQ(IdentityOf(0).serial, "OLDSERIAL00");
    PortEventSink* row = job->ListCtrl;
    delete job;
    delete row;
    SetLegacyJobWait(nullptr);
    ResetLegacyWorkerSteps();
    g_driveHang = nullptr;
}

TEST_F(UpdateCidRunTest, FindPortSlotByMapThenFirstFreePort) {
    struct Case {
        const char* name;
        std::map<int, uint8_t> map;  // port -> device index
        std::vector<int> ready;
        uint32_t device;
        uint32_t expect;
    } cases[] = {
        {"an empty page: the first port", {}, {}, 4, 1},
        {"the port already holding the device", {{5, 4}}, {1, 2, 3, 4, 5}, 4, 5},
        {"held but not ready still keeps its port", {{7, 2}}, {}, 2, 7},
        {"else the first port without a ready mark", {{1, 0}, {2, 1}}, {1, 2}, 9, 3},
        {"device 0 is a device like any other", {{3, 0}}, {1}, 0, 3},
        {"every port ready: none",
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         6,
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateCidRunState state;
        for (auto& entry : state.DeviceMap) entry = 0xFF;
        for (auto [port, device] : c.map) state.DeviceMap[port] = device;
        for (int port : c.ready) state.ReadyMarks[port] = 1;
        EXPECT_EQ(FindPortSlot(state, c.device), c.expect);
    }
}

TEST_F(UpdateCidRunTest, AutoScanShowsWhatChangedAndKeepsRunningPorts) {
    Rig(3);
    for (auto& entry : state_.DeviceMap) entry = 0xFF;
    UpdateCIDAutoScan(state_, host_);
    for (int port = 1; port <= 3; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(state_.ReadyMarks[port].load(), 1);
        EXPECT_EQ(state_.DeviceMap[port].load(), port - 1);
        EXPECT_EQ(host_.Texts(port), std::vector<std::string>{"Ready"});
        EXPECT_EQ(host_.CellOf(port, kCidColCapacity), "122104 M");
        EXPECT_EQ(host_.CellOf(port, kCidColSerial), "OLDSERIAL0" + std::to_string(port - 1));
        ASSERT_TRUE(state_.FlashIdReplies[port]);
        EXPECT_EQ(state_.FlashIdReplies[port][4], 2);  // ISP
    }
    EXPECT_EQ(state_.ReadyMarks[4].load(), 0);

    // A round with nothing changed shows nothing again.
    host_.Clear();
    UpdateCIDAutoScan(state_, host_);
    for (int port = 1; port <= 3; ++port) EXPECT_TRUE(host_.Texts(port).empty()) << port;

    // Port 1 runs; drive 2 leaves. Port 1 keeps its drive and is not
    // opened by the scan; port 3 shows its loss.
    state_.Launch[1].State = 1;
    rig_->Unplug(2);
    const uint64_t commands = rig_->drive(0)->commandCount();
    UpdateCIDAutoScan(state_, host_);
    EXPECT_TRUE(host_.Texts(1).empty());
    EXPECT_EQ(rig_->drive(0)->commandCount(), commands);
    EXPECT_TRUE(Said("Idx 1 is Running MP now"));
    EXPECT_EQ(state_.ReadyMarks[1].load(), 1);
    EXPECT_EQ(state_.DeviceMap[1].load(), 0);
    EXPECT_EQ(PortDriveTable[1], 0);
    EXPECT_TRUE(host_.Texts(2).empty());
    EXPECT_EQ(host_.Texts(3), std::vector<std::string>{"No Card !"});
    EXPECT_EQ(state_.ReadyMarks[3].load(), 0);
    EXPECT_EQ(state_.DeviceMap[3].load(), 0xFF);
}

TEST_F(UpdateCidRunTest, AutoScanShowsANotIspDriveAndAnEmptyFlashId) {
    Rig(2, {{0, "FwState=0\nIspInstalled=0\n"}});
    for (auto& entry : state_.DeviceMap) entry = 0xFF;
    UpdateCIDAutoScan(state_, host_);
    EXPECT_EQ(host_.Texts(1), (std::vector<std::string>{"Ready", "Not ISP Mode"}));
    EXPECT_EQ(host_.Last(1).color, 10);
    // No cells are read from a drive in its ROM code.
    EXPECT_EQ(host_.CellOf(1, kCidColSerial), "");
    EXPECT_EQ(host_.Texts(2), std::vector<std::string>{"Ready"});
}

TEST_F(UpdateCidRunTest, AutoTestNeverRestartsARunningPort) {
    Rig(2);
    for (auto& entry : state_.DeviceMap) entry = 0xFF;
    Inputs("SN0001", "SN0009");
    state_.AutoTestRunning = 1;
    Block(1, false, false);
    // The first round: the detect thread's scan, then the tick starts both.
    StartUpdateCidAutoDetect(state_, host_);
    while (state_.AutoBuildStarted.load() != 0) std::this_thread::yield();
    UpdateCidAutoTick(state_, host_);
    // Port 1's worker is held in its update; port 2's runs to its end.
    while (state_.Launch[2].State.load() != 2) std::this_thread::yield();
    while (state_.AutoBuildStarted.load() != 0) std::this_thread::yield();
    EXPECT_EQ(state_.Launch[1].State.load(), 1);

    // More rounds while port 1 still runs: nothing starts it again, and
    // the scan leaves its drive alone.
    host_.Clear();
    for (int round = 0; round < 3; ++round) {
        UpdateCidAutoTick(state_, host_);
        while (state_.AutoBuildStarted.load() != 0) std::this_thread::yield();
    }
    EXPECT_EQ(blocker_->Calls(), 1);
    EXPECT_TRUE(host_.Texts(1).empty());
    EXPECT_EQ(state_.Launch[1].State.load(), 1);
    // Port 2 is done, not idle: it is not updated twice either.
    EXPECT_TRUE(host_.Texts(2).empty());
    // Whichever of the two took its serial first.
    const std::string second = IdentityOf(1).serial;
    EXPECT_TRUE(second == "SN0001" || second == "SN0002") << second;

    state_.AutoTestRunning = 0;
    ReleaseBlocker();
    JoinUpdateCidThreads(state_);
    EXPECT_EQ(state_.Launch[1].State.load(), 2);
    // Its update failed once let go, and the run booked it as a failure.
    EXPECT_EQ(host_.Last(1).color, kLegacyFailColor);
    EXPECT_EQ(IdentityOf(0).serial, "OLDSERIAL00");
    EXPECT_TRUE(Said(" -----PORT : 1,  AUTO_BUILD_THREAD_UPT_CIDID START  ----- \n"));
    EXPECT_TRUE(Said(" -----  AUTO_DETECT_THREAD_UPT_CIDID END  ----- \n"));
}

TEST_F(UpdateCidRunTest, AutoTestRunsSeveralDrivesAtOnceWithSerialsOfTheirOwn) {
    Rig(4);
    for (auto& entry : state_.DeviceMap) entry = 0xFF;
    Inputs("SN0001", "SN0009");
    state_.AutoTestRunning = 1;
    UpdateCIDAutoScan(state_, host_);
    UpdateCidAutoTick(state_, host_);
    for (int port = 1; port <= 4; ++port) {
        while (state_.Launch[port].State.load() != 2) std::this_thread::yield();
    }
    state_.AutoTestRunning = 0;
    JoinUpdateCidThreads(state_);
    std::vector<std::string> serials;
    for (int n = 0; n < 4; ++n) serials.push_back(IdentityOf(n).serial);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"SN0001", "SN0002", "SN0003", "SN0004"}));
    for (int port = 1; port <= 4; ++port) EXPECT_EQ(host_.Last(port).text, "Update Success!");
}

TEST_F(UpdateCidRunTest, AutoBuildThreadsStartASecondApartInPortOrder) {
    // Three ready marks with no drive behind them: each build ends at its
    // open, so the only waits are the ones between the starts.
    Rig(0);
    for (auto& entry : state_.DeviceMap) entry = 0xFF;
    Inputs("SN0001", "SN0009");
    for (int port : {2, 5, 9}) state_.ReadyMarks[port] = 1;
    state_.Launch[5].State = 2;  // done in this auto test: not again
    state_.AutoTestRunning = 1;
    UpdateCidAutoTick(state_, host_);
    while (state_.AutoBuildStarted.load() != 0) std::this_thread::yield();
    state_.AutoTestRunning = 0;
    JoinUpdateCidThreads(state_);
    EXPECT_EQ(g_waitedMs.load(), 1000u);
    EXPECT_EQ(host_.Texts(2), std::vector<std::string>{"Open handle fail !!"});
    EXPECT_EQ(host_.Texts(9), std::vector<std::string>{"Open handle fail !!"});
    EXPECT_TRUE(host_.Texts(5).empty());
    std::vector<std::string> starts;
    {
        std::lock_guard<std::mutex> hold(debugLock_);
        for (const std::string& line : debug_) {
            if (line.find("AUTO_BUILD_THREAD_UPT_CIDID START") != std::string::npos) {
                starts.push_back(line);
            }
        }
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{
                          " -----PORT : 2,  AUTO_BUILD_THREAD_UPT_CIDID START  ----- \n",
                          " -----PORT : 9,  AUTO_BUILD_THREAD_UPT_CIDID START  ----- \n"}));
    EXPECT_EQ(state_.Launch[2].State.load(), 2);
    EXPECT_EQ(state_.Launch[9].State.load(), 2);
}

}  // namespace
