// The walk of broken replies over the VX7081 roads (tests/support/reply_walk.h):
// every reply kind a road reads, broken in every form a failing firmware
// answers with, where the road reads it, eight drives at a time. No road
// passes a drive after a broken reply it took, programs or erases a block
// the healthy road leaves alone, leaves a drive that booted from its copies
// without one, or saves a file.
#include "tests/support/reply_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "devio/vendor_reply.h"
#include "tests/legacy_engine/vx7081_ports.h"

namespace {

using legacytest::JobMaker;

constexpr size_t kPorts = 8;

// A road of the VX7081 generation: the drive it meets, the job it runs and
// whether it keeps the firmware the drive boots (a road that produces the
// drive anew erases it on its way).
struct Road {
    const char* name;
    const char* driveKeys;
    JobMaker job;
    bool keepsFirmware = false;
    // Whether the road reads the ISP copies' blocks the flash-ID reply names:
    // one that never does cannot be misled by a reply naming others.
    bool readsCopyBlocks = true;
};

// Names the road in a failure rather than dumping its bytes.
void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

std::unique_ptr<VRXTest7081> KeepingJob(const legacytest::Vx7081Line& line,
                                        platform::storage::DriveHandle drive, int port,
                                        PortEventSink* rows) {
    auto job = legacytest::PretestRunJob(line, drive, port, rows);
    job->KeepIdTable = 1;
    job->WriteIdTable = 0;
    return job;
}

// The line's production run in one of the modes that replace it.
JobMaker ModeJob(void (*mode)(VRXTest7081&)) {
    return [mode](const legacytest::Vx7081Line& line, platform::storage::DriveHandle drive,
                  int port, PortEventSink* rows) {
        auto job = legacytest::ProductionRunJob(line, drive, port, rows);
        mode(*job);
        return job;
    };
}

constexpr char kProduced[] = "FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\n";

const Road kRoads[] = {
    {"ProductionRunOnAFreshDrive", "FwState=0\n", legacytest::ProductionRunJob},
    {"ProductionRunWithThePretest", "FwState=0\nPretestPolls=0\n", legacytest::PretestRunJob},
    // A produced drive whose identity the run keeps: Keep ID Table, then the
    // pretest and the downloads.
    {"ProductionRunKeepingTheIdentity",
     "FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\nPretestPolls=0\n", KeepingJob},
    // A produced drive its MPISP runs on: the ISP download onto copies the
    // drive boots from.
    {"ProductionRunOnAProducedDrive", "FwState=1\nIspInstalled=1\nSerial=OLDSERIAL01\n",
     legacytest::ProductionRunJob, true},
    {"IdentityUpdate", kProduced, legacytest::IdentityUpdateJob, true},
    {"SerialNumberUpdate", kProduced, legacytest::SerialUpdateJob, true},
    // A firmware that lists the pages of its ISP blocks.
    {"ProductionRunWithAnIspPageList", "FwState=0\nIspPageList=1\n", legacytest::ProductionRunJob},
    // The modes that erase the blocks the flash-ID reply names, and that
    // clear SMART on the drive's word.
    {"EraseSystemBlock", kProduced, ModeJob([](VRXTest7081& j) { j.EraseSystemBlockMode = 1; })},
    {"ClearSmart", kProduced, ModeJob([](VRXTest7081& j) { j.ClearSmartMode = 1; }), true, false},
};

class ReplyWalk7081Test : public ::testing::TestWithParam<Road>, public legacytest::Vx7081Ports {
  protected:
    void SetUp() override { SetUpPorts(); }
    void TearDown() override { TearDownPorts(); }
};

TEST_P(ReplyWalk7081Test, NoBrokenReplyPassesChangesTheDriveOrIsSaved) {
    const Road& road = GetParam();
    const std::vector<legacytest::PortRun> clean = RunPorts(road.driveKeys, {""}, road.job);
    ASSERT_EQ(clean.size(), 1u);
    ASSERT_TRUE(clean[0].passed) << "the road passes a healthy drive: " << clean[0].codes;
    const std::map<std::string, std::string> files = replywalk::FilesUnder(dir_.path());
    const std::set<int> blocks = replywalk::BlocksChanged(clean[0].commands);
    std::vector<replywalk::Case> cases = replywalk::CasesOf(clean[0].commands, clean[0].judged);
    if (!road.readsCopyBlocks) {
        std::erase_if(cases, replywalk::NamesOtherCopyBlocks);
    }
    ASSERT_FALSE(cases.empty());
    size_t struck = 0;
    for (size_t from = 0; from < cases.size(); from += kPorts) {
        const size_t to = std::min(cases.size(), from + kPorts);
        std::vector<std::string> keys;
        for (size_t i = from; i < to; ++i) keys.push_back(replywalk::FaultKeys(cases[i]));
        const std::vector<legacytest::PortRun> runs = RunPorts(road.driveKeys, keys, road.job);
        ASSERT_EQ(runs.size(), keys.size());
        const std::vector<std::string> saved = replywalk::FilesSaved(files, dir_.path());
        for (size_t i = from; i < to; ++i) {
            bool hit = false;
            const legacytest::PortRun& run = runs[i - from];
            EXPECT_EQ(replywalk::Verdict(cases[i], run, blocks, road.keepsFirmware, saved, &hit),
                      "")
                << road.name << ": " << cases[i].Name() << " from arrival " << cases[i].onCount
                << ", " << run.codes;
            struck += hit ? 1 : 0;
        }
        replywalk::PutFilesBack(files, dir_.path());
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
