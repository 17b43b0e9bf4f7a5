// The legacy worker: which steps each mode and option set runs and in what
// order (with recording stand-ins for the steps), how a failure or a stop
// ends the run, what the epilogue books, and a run of the real steps against
// the simulated VX7081 and its fixture through Begin and the bounded wait.
#include "legacy_engine/legacy_worker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_results.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/download_steps_fixture.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// ---- recording stand-ins for the steps ----

struct Call {
    std::string step;
    uint32_t stepCode;
    bool operator==(const Call&) const = default;
};
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << c.step << "@" << c.stepCode;
}

struct Recorder {
    std::vector<Call> calls;
    // Steps that fail, with the code they leave (0: none).
    std::map<std::string, uint32_t> failing;
    // Compares that report the controller in ISP (by call count, from 1).
    int ispFromCompare = 1;
    int compares = 0;
    // A step that waits for the owner's stop request, then fails.
    std::string waitsForStop;
};
Recorder g_rec;

int Record(const char* name, VRXTest7081* job) {
    g_rec.calls.push_back({name, job->StepCode});
    if (g_rec.waitsForStop == name) {
        while (job->StopFlag == 0) std::this_thread::yield();
        return 1;  // the stop check after it ends the run
    }
    auto failing = g_rec.failing.find(name);
    if (failing != g_rec.failing.end()) {
        if (failing->second != 0) job->ErrorCode = failing->second;
        return 0;
    }
    return 1;
}

#define STAND_IN(name)             \
    int name(VRXTest7081* job) {   \
        return Record(#name, job); \
    }
STAND_IN(IspUpdate)
STAND_IN(CardReset)
STAND_IN(ReadSerial)
STAND_IN(ForceRom)
STAND_IN(ClearSmart)
STAND_IN(EraseSys)
STAND_IN(IspSerial)
STAND_IN(Qc)
STAND_IN(Dram)
STAND_IN(Maker)
STAND_IN(SerialCheck)
STAND_IN(KeepId)
STAND_IN(Pretest)
STAND_IN(ChkPretest)
STAND_IN(Mpisp)
STAND_IN(IdWrite)
STAND_IN(Cid)
STAND_IN(Isp)
STAND_IN(Reset)
STAND_IN(Tur)
STAND_IN(Capacity)
STAND_IN(Aes)
STAND_IN(OrigBad)
STAND_IN(ShowCap)
STAND_IN(IdCheck)
STAND_IN(Copy)
STAND_IN(Clean)
STAND_IN(Format)
#undef STAND_IN

int Compare(VRXTest7081* job, uint32_t) {
    ++g_rec.compares;
    job->IspRunning = g_rec.compares >= g_rec.ispFromCompare ? 1 : 0;
    return Record("Compare", job);
}
int Rdt(VRXTest7081* job, uint32_t checkOnly) {
    return Record(checkOnly ? "RdtOnly" : "Rdt", job);
}
uint32_t Ecc(VRXTest7081* job) {
    return static_cast<uint32_t>(Record("Ecc", job));
}
uint32_t Lts(VRXTest7081* job) {
    return static_cast<uint32_t>(Record("Lts", job));
}

void InstallStandIns() {
    LegacyWorkerSteps7081& s = LegacyWorkerSteps();
    s.UpdateIspProcedure = IspUpdate;
    s.CardReset = CardReset;
    s.ReadSerialToList = ReadSerial;
    s.ForceRom = ForceRom;
    s.ClearSmart = ClearSmart;
    s.EraseSystemBlock = EraseSys;
    s.UpdateIspSerial = IspSerial;
    s.Qc = Qc;
    s.DramTest = Dram;
    s.CompareFlashId = Compare;
    s.CheckFlashMaker = Maker;
    s.CheckSerialNumber = SerialCheck;
    s.CheckRdt = Rdt;
    s.SaveRdtEcc = Ecc;
    s.CheckLts = Lts;
    s.KeepIdTable = KeepId;
    s.Pretest = Pretest;
    s.CheckPretest = ChkPretest;
    s.Mpisp = Mpisp;
    s.WriteIdTable = IdWrite;
    s.WriteCid = Cid;
    s.DownloadIsp = Isp;
    s.ResetCpu = Reset;
    s.TestUnitReady = Tur;
    s.VerifyDiskSize = Capacity;
    s.CheckAes = Aes;
    s.SaveOriginalBad = OrigBad;
    s.ShowCapacity = ShowCap;
    s.CheckIdTable = IdCheck;
    s.CopyCompare = Copy;
    s.CleanCopyCompare = Clean;
    s.FormatDisk = Format;
}

// Counts time without waiting: every poll of the bounded wait "takes" its
// interval; a test may also let the worker finish first.
uint32_t g_waited = 0;
bool g_waitLetsWorkerEnd = false;
[[maybe_unused]] uint32_t CountedWait(const VRXTest7081* job, uint32_t ms) {
    g_waited += ms;
    if (g_waitLetsWorkerEnd && job->StopFlag != 0) {
        while (job->DoneFlag == 0) std::this_thread::yield();
    }
    return ms;
}

class WorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_rec = Recorder{};
        g_sleeps.clear();
        SetVendorSleep(RecordSleep);
        ResetRunState();
        ResetLegacyState();
        InstallStandIns();
        g_TesterType = 99;  // no fixture
        g_BridgeType = 0;
        job_.PortIndex = 4;
        job_.PortNumber = 5;
        job_.ListCtrl = &row_;
    }
    void TearDown() override {
        ResetLegacyWorkerSteps();
        SetLegacyJobWait(nullptr);
        SetLegacyOwnerWindow(nullptr);
        SetVendorSleep(nullptr);
        g_TesterType = 0;
        ResetRunState();
        ResetLegacyState();
    }
    std::vector<std::string> Steps() const {
        std::vector<std::string> names;
        for (const Call& c : g_rec.calls) names.push_back(c.step);
        return names;
    }
    std::string Result() const { return row_.statuses.empty() ? "" : row_.statuses.back().text; }

    VRXTest7081 job_;
    RowRecorder row_;
};

// ---- the real steps on the simulated drive ----

// A VX7081 fresh from assembly in a fixture port, its job as the page builds
// one for a full run, the steps and waits the real ones.
class RigWorkerTest : public DownloadStepsTest {
  protected:
    void SetUp() override {
        DownloadStepsTest::SetUp();
        ResetRunState();
        SetScanId(kDriveId.data());
        SetExpectedId(kDriveId.data());
        job_.FlashIdCompareCount = 6;
        job_.PortIndex = 0;
        job_.PortNumber = 1;
        job_.ListCtrl = &rows_;
        StatusColumnIndex = 2;
    }
    void TearDown() override {
        g_TesterType = 0;
        ResetRunState();
        DownloadStepsTest::TearDown();
    }
    // The fixture's result lamps as they were sent, in order.
    std::vector<Bytes> Lamps() {
        std::vector<Bytes> out;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (r.cdbLength == 16 && r.cdb[0] == 0xF1 && r.cdb[1] == 0x81 && r.cdb[2] == 0x01 &&
                r.cdb[3] == 0x04) {
                out.push_back(Bytes(r.cdb + 4, r.cdb + 7));
                EXPECT_EQ(Bytes(r.cdb + 7, r.cdb + 16), Bytes(9, 0));
            }
        }
        return out;
    }
    std::string Result() const { return rows_.statuses.empty() ? "" : rows_.statuses.back().text; }
    RowRecorder rows_;
};

TEST_F(RigWorkerTest, AFullRunWithNoOptionsDownloadsTheMpispAndPasses) {
    ASSERT_EQ(job_.Begin(), 1);
    ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 60000), 1);
    EXPECT_EQ(job_.Thread, nullptr);
    EXPECT_EQ(job_.DoneFlag, 1u);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(job_.StepCode, uint32_t{kStepRunPassed});
    EXPECT_EQ(vx().state(), sim::Vx7081State::kMpisp);
    EXPECT_EQ(job_.StepMarks[kMarkFinal], kMarkDone);
    EXPECT_EQ(g_PassCount.load(), 1u);
    EXPECT_EQ(g_FailCount.load(), 0u);
    EXPECT_EQ(g_TotalCount.load(), 1u);
    EXPECT_EQ(PortStepCodes[0].load(), 240u);
    EXPECT_EQ(PortErrorCodes[0].load(), 0u);
    ASSERT_FALSE(rows_.statuses.empty());
    EXPECT_EQ(rows_.statuses.back().color, kLegacyPassColor);
    EXPECT_EQ(Result().rfind("Pass", 0), 0u) << Result();
    EXPECT_TRUE(Said("Into VX7081 thread!!"));
}

}  // namespace
