// The walk of broken replies over the VX7092/VX7093 production run
// (tests/support/reply_walk.h): every reply kind the run reads, broken in
// every form a failing firmware answers with, where the run reads it. No
// run passes a drive after a broken reply it took, programs or erases a
// block the healthy run leaves alone, or saves a file that holds other bytes
// than the healthy run's (the flash-ID reply the Linux tool takes).
#include "tests/support/reply_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "devio/vendor_reply.h"
#include "tests/core/engine/engine_support.h"

namespace {

using namespace enginetest;

// A road of the production run: the drive it meets and what the run is
// told to do on it.
struct Road {
    const char* name;
    std::function<void(sim::VxProfile&)> drive;
    std::function<void(VRXTest&)> run;
    bool keepsFirmware = false;
};

// Names the road in a failure rather than dumping its bytes.
void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

const Road kRoads[] = {
    {"FullRunOnAFreshDrive", [](sim::VxProfile& p) { p.initialState = sim::VxFwState::kRomCode; },
     [](VRXTest& t) { t.image.PRETEST = t.image.DOWNLOADISP = t.image.PROGRAMEFUSE = 1; }},
    {"FullRunOnAProducedDrive",
     [](sim::VxProfile& p) {
         p.initialState = sim::VxFwState::kIsp;
         p.ispInstalled = true;
     },
     [](VRXTest&) {}, true},
};

class ReplyWalk7093Test : public EngineTest, public ::testing::WithParamInterface<Road> {
  protected:
    // The road once, with these fault keys of the drive's firmware.
    replywalk::Run RunRoad(const Road& road, const replywalk::Case* fault) {
        FreshProfile();
        road.drive(profile_);
        if (fault != nullptr) {
            profile_.replyFaultOpcode = fault->opcode;
            profile_.replyFaultOnCount = fault->onCount;
            profile_.replyFault = fault->fault;
            profile_.replyFaultBytes = 256;
        }
        test_.reset();
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
        Prepare();
        road.run(*test_);
        replywalk::Run run;
        run.bootableBefore = vx().ispCopies() != 0;
        replywalk::Judgements::Of().Start();
        Run();
        replywalk::Judgements::Of().Stop();
        run.passed = test_->stepCode == kStepPass;
        run.commands = replywalk::CommandsOf(vx().received());
        run.judged = replywalk::Judgements::Of().For(handle_);
        run.bootableAfter = vx().ispCopies() != 0;
        return run;
    }
};

TEST_P(ReplyWalk7093Test, NoBrokenReplyPassesChangesTheDriveOrIsSaved) {
    const Road& road = GetParam();
    const replywalk::Run clean = RunRoad(road, nullptr);
    ASSERT_TRUE(clean.passed) << "the road passes a healthy drive: " << ResultText();
    // What the run saves of a drive's replies: the Linux tool's files.
    const std::string saves = kit().folder + "/File For Linux Tool";
    const std::map<std::string, std::string> files = replywalk::FilesUnder(saves);
    const std::set<int> blocks = replywalk::BlocksChanged(clean.commands);
    const std::vector<replywalk::Case> cases = replywalk::CasesOf(clean.commands, clean.judged);
    ASSERT_FALSE(cases.empty());

    size_t struck = 0;
    for (const replywalk::Case& c : cases) {
        const replywalk::Run run = RunRoad(road, &c);
        bool hit = false;
        EXPECT_EQ(replywalk::Verdict(c, run, blocks, road.keepsFirmware,
                                     replywalk::FilesSaved(files, saves), &hit),
                  "")
            << road.name << ": " << c.Name() << " from arrival " << c.onCount << ", "
            << ResultText();
        struck += hit ? 1 : 0;
        replywalk::PutFilesBack(files, saves);
    }
    EXPECT_GE(struck * 10, cases.size() * 8) << struck << " of " << cases.size();
}

INSTANTIATE_TEST_SUITE_P(Roads, ReplyWalk7093Test, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& road) {
                             return std::string(road.param.name);
                         });

}  // namespace
