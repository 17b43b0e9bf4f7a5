// The walk of broken replies over the VX7081 roads (tests/support/reply_walk.h):
// every reply kind a road reads, broken in every form a failing firmware
// answers with, where the road first reads it, eight drives at a time. No
// road passes a drive, changes a drive or saves a file after a broken reply.
#include "tests/support/reply_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "legacy_engine/legacy_job.h"
#include "legacy_engine/legacy_worker.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/vx7081_production.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace ps = platform::storage;

namespace {

constexpr int kPorts = 8;

void NoWait(uint32_t) {}

// The rows nobody reads.
class NoRows : public PortEventSink {
  public:
    void Status(int, const std::string&, int) override {}
    void Cell(int, PortCell, const std::string&) override {}
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}
};

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    legacytest::SetLineText(field, text);
}

using JobMaker = std::function<std::unique_ptr<VRXTest7081>(
    const legacytest::Vx7081Line&, ps::DriveHandle, int port, PortEventSink*)>;

// A road of the VX7081 generation: the drive it meets, the job it runs and
// whether the road keeps the firmware the drive boots (a road that produces
// the drive anew erases it on its way).
struct Road {
    const char* name;
    const char* driveKeys;
    JobMaker job;
    bool keepsFirmware = false;
};

std::unique_ptr<VRXTest7081> ProductionJob(const legacytest::Vx7081Line& line,
                                           ps::DriveHandle drive, int port, PortEventSink* rows) {
    return legacytest::MakeVx7081ProductionJob(line, drive, port, rows);
}

std::unique_ptr<VRXTest7081> PretestJob(const legacytest::Vx7081Line& line, ps::DriveHandle drive,
                                        int port, PortEventSink* rows) {
    return legacytest::MakeVx7081ProductionJob(line, drive, port, rows, true);
}

const Road kRoads[] = {
    {"ProductionRunOnAFreshDrive", "FwState=0\n", ProductionJob},
    {"ProductionRunWithThePretest", "FwState=0\nPretestPolls=0\n", PretestJob},
    // A produced drive whose identity the run keeps: Keep ID Table, then
    // the pretest and the downloads.
    {"ProductionRunKeepingTheIdentity",
     "FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\nPretestPolls=0\n",
     [](const legacytest::Vx7081Line& line, ps::DriveHandle drive, int port, PortEventSink* rows) {
         auto job = PretestJob(line, drive, port, rows);
         job->KeepIdTable = 1;
         job->WriteIdTable = 0;
         return job;
     }},
    // A produced drive its MPISP runs on: the ISP download onto copies the
    // drive boots from.
    {"ProductionRunOnAProducedDrive", "FwState=1\nIspInstalled=1\nSerial=OLDSERIAL01\n",
     ProductionJob, true},
    {"IdentityUpdate", "FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\n",
     [](const legacytest::Vx7081Line&, ps::DriveHandle drive, int port, PortEventSink* rows) {
         CIDUpdatePortRecord record;
         record.DriveHandle = drive;
         record.IspUpdateMode = 1;
         record.UpdateItems[kUpdateModelName] = 1;
         record.UpdateItems[kUpdateSerialNumber] = 1;
         SetText(record.ModelName, "VX SSD 256GB NEW");
         SetText(record.SerialNumber, "UPD7081SN" + std::to_string(100 + port));
         auto job = std::make_unique<VRXTest7081>();
         job->InitFromScanRecord(record, static_cast<uint32_t>(port));
         job->ListCtrl = rows;
         job->PortNumber = static_cast<uint32_t>(port);
         SetText(job->ConfigName, legacytest::kLineConfig);
         return job;
     },
     true},
    {"SerialNumberUpdate", "FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\n",
     [](const legacytest::Vx7081Line&, ps::DriveHandle drive, int port, PortEventSink* rows) {
         auto job = std::make_unique<VRXTest7081>();
         job->DriveHandle = drive;
         job->PortIndex = static_cast<uint32_t>(port - 1);
         job->PortNumber = static_cast<uint32_t>(port);
         job->ListCtrl = rows;
         job->UpdateIspSnMode = 1;
         job->FlashIdCompareCount = 6;
         SetText(job->ConfigName, legacytest::kLineConfig);
         SetText(job->SerialNumber, "NEWSN" + std::to_string(port));
         return job;
     },
     true},
};

// What one port's run did.
struct Outcome : replywalk::Run {
    std::string codes;
};

class ReplyWalk7081Test : public ::testing::TestWithParam<Road> {
  protected:
    void SetUp() override {
        SetVendorSleep(NoWait);
        platform::debug::SetSink([](std::string_view) {});
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ResetLegacyState();
        ResetRunState();
        legacytest::PrepareVx7081Line(dir_.path());
        g_TesterType = kTesterFixture;
    }
    void TearDown() override {
        g_TesterType = 0;
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::debug::SetSink(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        ResetLegacyState();
        ResetRunState();
    }

    // The road on one drive a port, each with its own fault keys, all at once.
    std::vector<Outcome> Run(const Road& road, const std::vector<std::string>& faults) {
        std::string text;
        for (size_t i = 0; i < faults.size(); ++i) {
            text +=
                legacytest::Vx7081LineDrive(static_cast<int>(i) + 1, road.driveKeys) + faults[i];
        }
        std::shared_ptr<sim::Rig> rig;
        testsupport::InstallRig(text, rig);
        if (rig == nullptr) return {};
        std::vector<ps::DriveHandle> handles;
        std::vector<std::unique_ptr<VRXTest7081>> jobs;
        std::vector<bool> bootable;
        for (size_t i = 0; i < faults.size(); ++i) {
            const int port = static_cast<int>(i) + 1;
            handles.push_back(ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(i)));
            auto& vx = dynamic_cast<sim::Vx7081Controller&>(rig->drive(i)->controller());
            vx.SetReceivedLog(true);
            bootable.push_back(vx.HasIspCopy());
            jobs.push_back(road.job(line_, handles.back(), port, &rows_));
        }
        replywalk::Judgements::Of().Start();
        for (auto& job : jobs) EXPECT_EQ(job->Begin(), 1);
        std::vector<Outcome> outcomes;
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(WaitForLegacyJob7081(jobs[i].get(), 600 * 1000, 10 * 1000, 20), 1);
            Outcome outcome;
            outcome.passed = jobs[i]->ErrorCode == 0;
            outcome.codes = "step " + std::to_string(jobs[i]->StepCode) + " error " +
                            std::to_string(jobs[i]->ErrorCode) + " phase " +
                            std::to_string(jobs[i]->PhaseCode) + " sub " +
                            std::to_string(jobs[i]->SubCode);
            auto& vx = dynamic_cast<sim::Vx7081Controller&>(rig->drive(i)->controller());
            outcome.commands = replywalk::CommandsOf(vx.received());
            outcome.judged = replywalk::Judgements::Of().For(handles[i]);
            outcome.bootableBefore = bootable[i];
            outcome.bootableAfter = vx.HasIspCopy();
            outcomes.push_back(std::move(outcome));
        }
        replywalk::Judgements::Of().Stop();
        for (ps::DriveHandle h : handles) ps::CloseDrive(h);
        ps::SetBackend(nullptr);
        ResetLegacyState();
        legacytest::PrepareVx7081Line(dir_.path());
        return outcomes;
    }

    testsupport::TempDir dir_;
    legacytest::Vx7081Line line_;
    NoRows rows_;
};

TEST_P(ReplyWalk7081Test, NoBrokenReplyPassesChangesTheDriveOrIsSaved) {
    const Road& road = GetParam();
    const std::vector<Outcome> clean = Run(road, {""});
    ASSERT_EQ(clean.size(), 1u);
    ASSERT_TRUE(clean[0].passed) << "the road passes a healthy drive: " << clean[0].codes;
    const std::set<std::string> files = replywalk::FilesUnder(dir_.path());
    const std::set<int> blocks = replywalk::BlocksChanged(clean[0].commands);
    const std::vector<replywalk::Case> cases =
        replywalk::CasesOf(clean[0].commands, clean[0].judged);
    ASSERT_FALSE(cases.empty());
    size_t struck = 0;
    for (size_t from = 0; from < cases.size(); from += kPorts) {
        const size_t to = std::min(cases.size(), from + kPorts);
        std::vector<std::string> keys;
        for (size_t i = from; i < to; ++i) keys.push_back(replywalk::FaultKeys(cases[i]));
        const std::vector<Outcome> outcomes = Run(road, keys);
        ASSERT_EQ(outcomes.size(), keys.size());
        std::vector<std::string> saved;
        for (const std::string& file : replywalk::FilesUnder(dir_.path())) {
            if (files.count(file) == 0) saved.push_back(file);
        }
        for (size_t i = from; i < to; ++i) {
            bool hit = false;
            const Outcome& o = outcomes[i - from];
            EXPECT_EQ(replywalk::Verdict(cases[i], o, blocks, road.keepsFirmware, saved, &hit), "")
                << road.name << ": " << cases[i].Name() << " from arrival " << cases[i].onCount;
            struck += hit ? 1 : 0;
        }
    }
    // Nearly every case met a reply it changed: a walk that broke nothing
    // would prove nothing.
    EXPECT_GE(struck * 10, cases.size() * 8) << struck << " of " << cases.size();
}

INSTANTIATE_TEST_SUITE_P(Roads, ReplyWalk7081Test, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& road) {
                             return std::string(road.param.name);
                         });

}  // namespace
