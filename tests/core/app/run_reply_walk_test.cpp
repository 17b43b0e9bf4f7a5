// The walk of broken replies over the Test page's Scan Drive and Start
// (tests/support/reply_walk.h) on the roads that take a value the drive
// gives into what goes down to it: serial rule 2 (Keep SN), whose serial
// cell is the scan's IDENTIFY, and PRETEST_OPTION 2, whose MPISP carries
// values of the drive's system page. Every reply kind the scan and the run
// read, broken in every form a failing firmware answers with, where they
// read it, sixteen drives a run: no port passes after a broken reply it
// took, and none programs or erases a block the healthy run leaves alone
// or leaves a drive that booted from its copies without one. Reports are
// off: each run's own time and lot differ from the healthy run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/mass_production_app.h"
#include "devio/vendor_reply.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/reply_walk.h"

namespace runtest {
namespace {

// A road: the drive the run meets and the configuration it runs with.
struct Road {
    const char* name;
    std::function<void(sim::VxProfile&)> drive;
    std::vector<std::pair<const char*, const char*>> config;
    bool keepsFirmware = false;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

const Road kRoads[] = {
    // A produced drive keeps the serial the scan read from its IDENTIFY.
    {"KeepSerialOnAProducedDrive",
     [](sim::VxProfile& p) {
         p.initialState = sim::VxFwState::kIsp;
         p.ispInstalled = true;
     },
     {{"SNRULE", "2"}},
     true},
    // A drive in its second ISP form takes its own settings into the MPISP.
    {"PretestOptionTwoOnADriveBackFromRdt",
     [](sim::VxProfile& p) {
         p.initialState = sim::VxFwState::kIspRdt;
         p.ispInstalled = true;
     },
     {{"PRETEST_OPTION", "2"}},
     true},
};

class RunReplyWalkTest : public OperatorTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        SetOption("OPTION", "SaveLogFile", "0");
        SetOption("OPTION", "ENABLE_MP_LOG", "0");
        for (const auto& [key, value] : GetParam().config) SetConfig(key, value);
    }

    // One Scan Drive and Start over a drive on each port, each with its
    // case (nullptr: healthy): what each port's drive did.
    std::vector<replywalk::Run> RunPorts(const std::vector<const replywalk::Case*>& cases) {
        page_.reset();
        ps::SetBackend(nullptr);
        ResetRunGlobals();
        drives_.clear();
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        std::vector<bool> bootable;
        for (size_t i = 0; i < cases.size(); ++i) {
            sim::VxProfile profile = Healthy();
            GetParam().drive(profile);
            if (const replywalk::Case* c = cases[i]) {
                profile.replyFaultOpcode = c->opcode;
                profile.replyFaultOnCount = c->onCount;
                profile.replyFault = c->fault;
                profile.replyFaultBytes = 256;
            }
            sim::DriveConfig config;
            config.sectors = 1 << 24;
            config.serial = "KEEP" + std::to_string(10000000 + i);
            config.timeoutMicrosPerSecond = 0;
            auto drive =
                std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
            auto& vx = dynamic_cast<sim::VxController&>(drive->controller());
            vx.SetReceivedLog(true);
            bootable.push_back(vx.ispCopies() != 0);
            const int port = static_cast<int>(i) + 1;
            rig_->Add(port - 1, drive);
            drives_[port] = drive;
        }
        OpenPage();
        replywalk::Judgements::Of().Start();
        ScanAndStart();
        replywalk::Judgements::Of().Stop();
        std::vector<replywalk::Run> runs;
        for (size_t i = 0; i < cases.size(); ++i) {
            const int port = static_cast<int>(i) + 1;
            replywalk::Run run;
            run.passed = Passed(port);
            run.commands = replywalk::CommandsOf(Vx(port).received());
            run.judged = replywalk::Judgements::Of().ForDrive(port - 1);
            run.bootableBefore = bootable[i];
            run.bootableAfter = Vx(port).ispCopies() != 0;
            runs.push_back(std::move(run));
        }
        return runs;
    }
};

TEST_P(RunReplyWalkTest, NoBrokenReplyPassesOrChangesTheDrive) {
    const Road& road = GetParam();
    const std::vector<replywalk::Run> clean = RunPorts({nullptr});
    ASSERT_TRUE(clean[0].passed) << "the road passes a healthy drive: " << RowStatus(1);
    const std::set<int> blocks = replywalk::BlocksChanged(clean[0].commands);
    std::vector<replywalk::Case> cases = replywalk::CasesOf(clean[0].commands, clean[0].judged);
    // No road here takes the ISP copies' blocks.
    std::erase_if(cases, replywalk::NamesOtherCopyBlocks);
    ASSERT_FALSE(cases.empty());
    size_t struck = 0;
    for (size_t from = 0; from < cases.size(); from += kMaxPorts) {
        const size_t to = std::min(cases.size(), from + kMaxPorts);
        std::vector<const replywalk::Case*> batch;
        for (size_t i = from; i < to; ++i) batch.push_back(&cases[i]);
        const std::vector<replywalk::Run> runs = RunPorts(batch);
        for (size_t i = from; i < to; ++i) {
            bool hit = false;
            EXPECT_EQ(
                replywalk::Verdict(cases[i], runs[i - from], blocks, road.keepsFirmware, {}, &hit),
                "")
                << road.name << ": " << cases[i].Name() << " from arrival " << cases[i].onCount
                << ", " << RowStatus(static_cast<int>(i - from) + 1);
            struck += hit ? 1 : 0;
        }
    }
    // Nearly every case met a reply it changed: a walk that broke nothing
    // would prove nothing.
    EXPECT_GE(struck * 10, cases.size() * 8) << struck << " of " << cases.size();
}

INSTANTIATE_TEST_SUITE_P(Roads, RunReplyWalkTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& road) {
                             return std::string(road.param.name);
                         });

}  // namespace
}  // namespace runtest
