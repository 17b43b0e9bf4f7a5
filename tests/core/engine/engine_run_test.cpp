// Whole port runs on the simulated controller with the kit's firmware set:
// the download-and-pretest road, the faults a drive can bring, the stop
// request, and the choice of mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devio/vendor_wrappers.h"
#include "engine/check_steps.h"
#include "engine/download_steps.h"
#include "engine/worker.h"
#include "settings/config_file.h"
#include "settings/firmware_set.h"
#include "tests/core/engine/engine_support.h"

namespace enginetest {
namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Offset of the first bin of a type in a CSS image.
uint32_t BinOffset(const std::vector<uint8_t>& image, uint32_t type) {
    for (int i = 0; i < 7; ++i) {
        const uint8_t* entry = image.data() + 656 + 48 * i;
        if (Le32(entry) == type) return Le32(entry + 4);
    }
    return 0;
}

// Text of IDENTIFY words [first, first + words) in reading order.
std::string IdentifyText(const uint8_t* identify, int first, int words) {
    std::string text;
    for (int w = first; w < first + words; ++w) {
        text += static_cast<char>(identify[2 * w + 1]);
        text += static_cast<char>(identify[2 * w]);
    }
    return text;
}

bool Contains(const std::vector<uint8_t>& codes, uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_F(EngineTest, FreshDriveGoesThroughTheWholeDownloadAndPretestRoad) {
    profile_.initialState = sim::VxFwState::kRomCode;
    Prepare();
    test_->image.PRETEST = 1;
    test_->image.DOWNLOADISP = 1;
    test_->image.PROGRAMEFUSE = 1;
    Run();

    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_EQ(test_->errorCode, 0u);
    EXPECT_EQ(PortStepCodes[0].load(), kStepPass);
    EXPECT_EQ(PortErrorCodes[0].load(), 0u);
    EXPECT_EQ(Packed(test_->report.result), kReportPass);
    for (int stage = 0; stage < 4; ++stage) EXPECT_EQ(test_->report.stage[stage], 1) << stage;
    EXPECT_EQ(test_->report.stage[kStageQc], 0);

    // The drive runs the ISP it was given, with the identity that image carries.
    EXPECT_EQ(vx().state(), sim::VxFwState::kIsp);
    EXPECT_EQ(vx().ispCopies(), 3);
    ASSERT_TRUE(vx().hasImageIdentity());
    const uint32_t ispBin = BinOffset(kit().isp, 5);
    const uint8_t* identify = kit().isp.data() + ispBin + Le32(kit().isp.data() + ispBin) + 131072;
    EXPECT_EQ(std::string(test_->serialReadBack), IdentifyText(identify, 10, 10));
    EXPECT_EQ(std::string(test_->firmwareRevision), IdentifyText(identify, 23, 4));
    EXPECT_EQ(ResultText(), "Pass!  Firmware: " + IdentifyText(identify, 23, 4));
    const uint32_t mpBin = BinOffset(kit().mp, 2);
    const uint32_t imageCapacity = Le32(kit().mp.data() + mpBin + 32 + 8);
    EXPECT_EQ(test_->capacity, imageCapacity != 0 ? imageCapacity : 1u << 24);
    EXPECT_EQ(test_->firmwareState, 2);

    // The pretest's table: the array's two factory-bad super blocks.
    EXPECT_STREQ(test_->report.badSuperBlocks, "0025,0191,");
    EXPECT_EQ(test_->parameterValue, profile_.parameterValue);
    EXPECT_EQ(Packed(test_->report.parameterWord), profile_.parameterWord);

    // eFuses hold the ISP image's key bytes; the product flag is set.
    EXPECT_EQ(std::memcmp(vx().efuse(), kit().isp.data() + 128, 68), 0);
    EXPECT_TRUE(vx().productFlag());

    // Files of the run.
    EXPECT_EQ(ReadFile("File For Linux Tool/FLASHID.bin").size(), 1024u);
    EXPECT_TRUE(ReadFile("Log file/7093/ISP_Normal_Write.bin") ==
                std::string(kit().isp.begin(), kit().isp.end()));
    const std::string log = ReadFile("Log file/VX7092_Port1.log");
    EXPECT_EQ(log.rfind("Start to VX7092 thread !!\r\n", 0), 0u);
    for (const char* line : {"[DL_Shim]: Active Shim Code [0x28] \r\n",
                             "[RunPretest]: Send [0xF0,0x61] to Run Pretest \r\n",
                             "[Check_ISPDownloadSuccess]: Status : 0x3 \r\n",
                             "\r\n ------------ STEP 8-1 ---------------- \r\nVerify Disk Size "}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // The fixed waits: 1 s after force-ROM, 50 ms after the flash hard reset,
    // 500 ms after the CPU reset; the drive was ready at the first try.
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{1000, 50, 500}));

    // What the port showed: each step's status in the status colour from
    // "Initial" on, the capacity and serial cells, then the result in the
    // pass colour; the run ends with its progress, its result and its codes.
    const std::vector<PortEvent> events = events_.Events();
    ASSERT_GE(events.size(), 4u);
    const std::vector<std::string> statuses = events_.Texts(PortEvent::kStatus);
    EXPECT_EQ(statuses.front(), "Initial");
    for (const char* step : {"Download Shim FW", "Download MP Package FW", "Run Pretest",
                             "Download ISP", "Program eFuse"}) {
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), step), statuses.end()) << step;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].port, 1);
        if (events[i].kind == PortEvent::kStatus && i + 2 < events.size()) {
            EXPECT_EQ(events[i].color, kColorStatus) << events[i].text;
        }
    }
    EXPECT_EQ(events[events.size() - 3].kind, PortEvent::kProgressDone);
    const PortEvent& result = events[events.size() - 2];
    EXPECT_EQ(result.kind, PortEvent::kStatus);
    EXPECT_EQ(result.text, ResultText());
    EXPECT_EQ(result.color, kColorPass);
    const PortEvent& finished = events.back();
    EXPECT_EQ(finished.kind, PortEvent::kFinished);
    EXPECT_EQ(finished.stepCode, kStepPass);
    EXPECT_EQ(finished.errorCode, 0u);
    char capacity[32];
    std::snprintf(capacity, sizeof capacity, "%u MB", test_->capacity >> 11);
    EXPECT_EQ(events_.LastCell(PortCell::kCapacity), capacity);
    EXPECT_EQ(events_.LastCell(PortCell::kSerial), IdentifyText(identify, 10, 10));
    EXPECT_EQ(events_.LastCell(PortCell::kParameter), std::to_string(profile_.parameterValue));
}

TEST_F(EngineTest, DownloadsGoInPiecesOf128SectorsWithTheLastPaddedWithZeros) {
    Prepare();
    // An MP package whose size is no multiple of 512 still starts: the
    // padding lies behind every bin.
    mp_.resize(mp_.size() + 100, 0);
    record_.mpImage = mp_.data();
    record_.mpSize = static_cast<uint32_t>(mp_.size());
    test_->LoadPortSettings(&record_, 1);
    test_->image.PRETEST = 1;
    Run();
    EXPECT_EQ(test_->stepCode, kStepDeviceInfo) << ResultText();  // MPISP has no parameter block
    std::vector<const sim::VxController::Received*> pieces;
    for (const auto& r : vx().received()) {
        if (r.sector[1] == 0x27 && Le32(r.sector.data() + 6) >= 0x40040000) pieces.push_back(&r);
    }
    const uint32_t sectors = static_cast<uint32_t>((mp_.size() + 511) / 512);
    ASSERT_EQ(pieces.size(), (sectors + 127) / 128);
    uint32_t address = 0x40040000;
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(Le32(pieces[i]->sector.data() + 6), address) << i;
        const uint32_t expect = std::min<uint32_t>(128, sectors - 128 * static_cast<uint32_t>(i));
        EXPECT_EQ(pieces[i]->data.size(), expect * 512) << i;
        address += expect * 512;
    }
    const auto& last = pieces.back()->data;
    const size_t used = mp_.size() - 65536 * (pieces.size() - 1);
    EXPECT_TRUE(std::equal(last.begin(), last.begin() + used, mp_.end() - used));
    EXPECT_TRUE(std::all_of(last.begin() + used, last.end(), [](uint8_t b) { return b == 0; }));
}

struct FaultCase {
    const char* name;
    std::function<void(EngineTest&, sim::VxProfile&, sim::DriveFaults&)> setup;
    uint32_t step;
    uint32_t error;
    int32_t value;
    const char* text;
};

class EngineFaultTest : public EngineTest, public ::testing::WithParamInterface<FaultCase> {
  public:
    // Tests reach the images and the record through this.
    std::vector<uint8_t>& shim() { return shim_; }
    std::vector<uint8_t>& mp() { return mp_; }
    PortImageRecord& record() { return record_; }
};

TEST_P(EngineFaultTest, EndsWithItsStepErrorAndText) {
    const FaultCase& c = GetParam();
    c.setup(*this, profile_, faults_);
    Prepare();
    test_->image.PRETEST = 1;
    test_->image.DOWNLOADISP = 1;
    test_->image.PROGRAMEFUSE = 1;
    if (std::string(c.name) == "DoRDT expects the reliability-test form") test_->image.DoRDT = 1;
    if (std::string(c.name) == "reliability-test check of a drive that never ran one") {
        test_->image.CHECKRDT = 1;
    }
    if (std::string(c.name) == "copy compare on a drive that drops a write") {
        test_->image.COPYCOMPARE = 1;
        test_->image.copyCompareType = 1;
        test_->image.copyCompareSize = 1;
        test_->image.lbaCount = 64;
        test_->image.patternOrder = "1";
        test_->image.patternValues[1] = 0x5A;
    }
    Run();
    EXPECT_EQ(test_->stepCode, c.step);
    EXPECT_EQ(test_->errorCode, c.error);
    EXPECT_EQ(test_->commandStatusValue, c.value);
    EXPECT_EQ(ResultText(), c.text);
    EXPECT_EQ(PortStepCodes[0].load(), c.step);
    EXPECT_EQ(PortErrorCodes[0].load(), c.error);
    EXPECT_EQ(Packed(test_->report.result), kReportFail);
    EXPECT_TRUE(test_->Finished());
    // The failure shows as the row's result in the fail colour, and the end
    // carries the same codes; no cells of a drive that did not pass.
    const std::vector<PortEvent> events = events_.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3].kind, PortEvent::kProgressDone);
    const PortEvent& result = events[events.size() - 2];
    EXPECT_EQ(result.kind, PortEvent::kStatus);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.color, kColorFail);
    EXPECT_EQ(events.back().kind, PortEvent::kFinished);
    EXPECT_EQ(events.back().stepCode, c.step);
    EXPECT_EQ(events.back().errorCode, c.error);
    EXPECT_EQ(events_.LastCell(PortCell::kCapacity), "");
}

const FaultCase kFaultCases[] = {
    {"flash ID of another flash",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) { p.flashId[2] ^= 0x01; }, 3, 7, 0,
     "Flash ID Mismatch with Database(03)/(07) Device Flash ID Mismatch with User Select"},
    {"failing pretest",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) { p.pretestResult = 0x05; }, 49, 4, 0,
     "Check Pretest Fail(31)/0x05,Database No Bank!"},
    {"bad blocks above the limit",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) {
         p.grownBadBlocks = 70;
         p.badBlockLimit = 64;
     },
     49, 4, 0, "Check Pretest Fail(31)/0x20,Pretest Bad exceeds TH"},
    {"ISP copy 1 reads back corrupted",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) { p.corruptIspCopy = 1; }, 68, 39, 0,
     "Check Download ISP Fail(44)/(27) Download ISP 1 Fail"},
    {"ISP copy 0 reads back corrupted",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) { p.corruptIspCopy = 0; }, 68, 38, 0,
     "Check Download ISP Fail(44)/(26) Download ISP 0 Fail"},
    {"time-out at the pretest",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) { p.hangOpcode = 0x61; }, 48, 165, 2,
     "Run Pretest Fail(30)/(A5-2)"},
    {"time-out at the Shim start",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) { p.hangOpcode = 0x28; }, 32, 163, 2,
     "Download Shim Fail(20)/(A3-2) Active Shim fail"},
    {"time-out at the reset",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) {
         p.hangOpcode = 0x2C;
         p.hangOnCount = 2;  // the first 0x2C is the force-ROM
     },
     80, 168, 2, "Reset CPU Fail(50)/(A8-2)"},
    {"drive vanishes during the ISP download",
     [](EngineTest&, sim::VxProfile&, sim::DriveFaults& f) { f.goneFromCommand = 180; }, 64, 162, 3,
     "Download ISP Fail(40)/(A2-3) Move Code fail"},
    {"corrupted Shim image is not started",
     [](EngineTest& t, sim::VxProfile&, sim::DriveFaults&) {
         auto& shim = static_cast<EngineFaultTest&>(t).shim();
         shim[shim.size() - 1] ^= 0xFF;
     },
     32, 163, 4, "Download Shim Fail(20)/(A3-4) Active Shim fail"},
    {"corrupted MP package is not started",
     [](EngineTest& t, sim::VxProfile&, sim::DriveFaults&) {
         auto& mp = static_cast<EngineFaultTest&>(t).mp();
         mp[mp.size() / 2] ^= 0xFF;
     },
     33, 164, 4, "Download MP Package Fail(21)/(A4-4) Active Code fail"},
    {"Shim descriptor outside the image",
     [](EngineTest& t, sim::VxProfile&, sim::DriveFaults&) {
         auto& shim = static_cast<EngineFaultTest&>(t).shim();
         const uint32_t beyond = static_cast<uint32_t>(shim.size());
         std::memcpy(shim.data() + 660, &beyond, 4);
     },
     32, 162, 0, "Download Shim Fail(20)/(A2-0) Move Code fail"},
    {"eFuses already blown with another key",
     [](EngineTest&, sim::VxProfile& p, sim::DriveFaults&) { p.efuseBlown = true; }, 65, 173, 4,
     "Program efuse Fail(41)/(AD-4) Write eFuse key fail"},
    {"DoRDT expects the reliability-test form",
     [](EngineTest&, sim::VxProfile&, sim::DriveFaults&) {}, 81, 5, 0,
     "Run ISP Fail(51)/(05) Not ISP Mode"},
    {"reliability-test check of a drive that never ran one",
     [](EngineTest&, sim::VxProfile&, sim::DriveFaults&) {}, 17, 34, 0,
     "Check RDT Fail(11)/(22) No RDT Info Fail"},
    {"copy compare on a drive that drops a write",
     [](EngineTest&, sim::VxProfile&, sim::DriveFaults& f) {
         f.dropWrites = {4100, 1};
     },
     112, 22, 0, "Copy Compare Fail(70)/(16) Compare Fail"},
};

INSTANTIATE_TEST_SUITE_P(Faults, EngineFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST_F(EngineTest, StopRequestMidRunEndsAtTheNextStopCheckWith240) {
    Prepare();
    test_->image.PRETEST = 1;
    test_->image.DOWNLOADISP = 1;
    // The stop request comes while the force-ROM step waits; the Shim
    // download does not look at it, the stop check after it does.
    OnSleep() = [this](uint32_t ms) {
        if (ms == 1000) test_->RequestStop();
    };
    Run();
    EXPECT_EQ(test_->stepCode, kStepStopped);
    EXPECT_EQ(test_->errorCode, 0u);
    EXPECT_EQ(ResultText(), "TimeOut Fail(F0)");
    EXPECT_EQ(PortStepCodes[0].load(), kStepStopped);
    EXPECT_EQ(vx().state(), sim::VxFwState::kShim);
    EXPECT_FALSE(Contains(Opcodes(), 0x60));
}

// The per-port driver's wait passes both stop requests on to the worker: the
// stop-all flag and the port's own time-out. A drive that never becomes
// ready then ends with 240 instead of holding the port through its tries.
TEST_F(EngineTest, StopRequestsReachAWorkerWaitingForAnUnreadyDrive) {
    for (bool ownTimeout : {true, false}) {
        SCOPED_TRACE(ownTimeout ? "port time-out" : "stop-all flag");
        // TEST UNIT READY answers CHECK CONDITION (not ready) forever.
        faults_.senseOpcode = 0x00;
        faults_.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
        Sleeps().clear();
        Prepare();
        test_->image.PRETEST = 1;
        test_->image.DOWNLOADISP = 1;
        PortLaunchRecord& launch = g_PortLaunch[1];
        launch.timedOut = 0;
        // The request comes during the first wait between ready tries; the
        // wait lasts until the driver has passed it on.
        OnSleep() = [&launch, ownTimeout, this](uint32_t ms) {
            if (ms != 1000 || std::count(Sleeps().begin(), Sleeps().end(), 1000u) != 2) return;
            if (ownTimeout) {
                launch.timedOut = 1;
            } else {
                StopAllFlag = 1;
            }
            while (test_->timeoutFlag.load() == 0) std::this_thread::yield();
        };
        Run(&launch);
        launch.timedOut = 0;
        StopAllFlag = 0;
        EXPECT_EQ(test_->stepCode, kStepStopped);
        EXPECT_EQ(ResultText(), "TimeOut Fail(F0)");
        EXPECT_EQ(std::count(Sleeps().begin(), Sleeps().end(), 1000u), 2);
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// After the CPU reset the drive answers NOT READY while its firmware
// starts: the ready loop asks again each second, up to ten times.
TEST_F(EngineTest, ReadyLoopWaitsForTheDriveThatTheResetRestarts) {
    struct Case {
        uint32_t notReady;
        uint32_t step, error;
        const char* text;  // null: a pass
    };
    const Case cases[] = {
        {3, kStepPass, 0, nullptr},
        {9, kStepPass, 0, nullptr},
        {10, kStepResetCpu, kErrTestUnitReady, "Reset CPU Fail(50)/(A9-0) Test Unit Ready fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notReady);
        Sleeps().clear();
        profile_.notReadyAfterReset = c.notReady;
        Prepare();
        test_->image.PRETEST = 1;
        test_->image.DOWNLOADISP = 1;
        Run();
        EXPECT_EQ(test_->stepCode, c.step) << ResultText();
        EXPECT_EQ(test_->errorCode, c.error);
        if (c.text != nullptr) {
            EXPECT_EQ(ResultText(), c.text);
        }
        // 1 s after force-ROM, 50 ms after the hard reset, 500 ms after the
        // CPU reset, then 1 s after each NOT READY.
        std::vector<uint32_t> waits = {1000, 50, 500};
        waits.insert(waits.end(), c.notReady, 1000);
        EXPECT_EQ(Sleeps(), waits);
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

TEST_F(EngineTest, ReadyLoopEndsAtOnceOnATimeOut) {
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    faults_.timeoutOpcode = 0x00;  // TEST UNIT READY gets no answer
    Prepare();
    EXPECT_EQ(DoTestUnitReady(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 169u);
    EXPECT_EQ(test_->commandStatusValue, 2);
    EXPECT_TRUE(Sleeps().empty());
}

// Lengths that come from files or settings never take a read past its buffer.
TEST_F(EngineTest, ShortIspImageGivesNoEfuseKeyAndSendsNothing) {
    profile_.initialState = sim::VxFwState::kMpisp;
    Prepare();
    test_->image.ispSize = 300;  // the key lies at bytes 128..387
    EXPECT_EQ(Program_eFuse(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, static_cast<uint32_t>(kErrEfuseKey));
    EXPECT_EQ(test_->commandStatusValue, 0);
    EXPECT_TRUE(vx().received().empty());
}

TEST_F(EngineTest, FlashIdCountAboveTheIdLengthComparesTheSixBytes) {
    Prepare();
    test_->CheckFlashIdCount = 1000;
    EXPECT_EQ(CompareFlashId(test_.get()), 1);
    test_->selectedFlashId[5] ^= 1;
    EXPECT_EQ(CompareFlashId(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, static_cast<uint32_t>(kErrFlashIdMismatch));
}

// A port object filled the way a launch fills it, with the selected flash
// but no compare length of its own: a drive with another flash part must
// still fail the flash-ID checks, whichever ID byte differs.
TEST_F(EngineTest, AnotherFlashPartFailsTheIdChecksOfAPortObjectFilledByTheLaunch) {
    for (int differing : {1, 3, 5}) {
        SCOPED_TRACE(differing);
        profile_.flashId[differing] ^= 0x01;
        Prepare();
        VRXTest test;
        test.LoadPortSettings(&record_, port_);
        PortLaunchRecord launch;
        CopyRunSettings(test, ConfigOptions{}, &launch);
        std::memcpy(test.selectedFlashId, kit().flashId, 6);
        EXPECT_EQ(CompareFlashId(&test), 0);
        EXPECT_EQ(test.errorCode, static_cast<uint32_t>(kErrFlashIdMismatch));
        EXPECT_EQ(Check_MicronIntel_WillnotChangeByRomCode(&test), 0);
        EXPECT_EQ(test.errorCode, static_cast<uint32_t>(kErrFlashIdCompare));
        profile_.flashId[differing] ^= 0x01;
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

TEST_F(EngineTest, WithoutDownloadsAProducedDriveIsCheckedAndPasses) {
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    Prepare();
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    const std::vector<uint8_t> codes = Opcodes();
    EXPECT_FALSE(Contains(codes, 0x27));
    EXPECT_FALSE(Contains(codes, 0x2C));
    EXPECT_TRUE(Contains(codes, 0x3F));  // the disk size was verified
    // Its system block marks it produced: no unlock is attempted.
    EXPECT_FALSE(Contains(codes, 0xF0));
    EXPECT_FALSE(Contains(codes, 0xF1));
    // The drive's own identity (no image identity): the sim's IDENTIFY.
    EXPECT_STREQ(test_->serialReadBack, "SIM0000000000000    ");
}

// The capacity cell a run leaves: whole megabytes, and the ROM code's mark
// only at the ROM code's own size, as the Test page's scan writes it.
TEST_F(EngineTest, TheCapacityCellMarksOnlyTheRomCodesOwnSize) {
    struct Case {
        uint64_t sectors;
        const char* cell;
    };
    const Case cases[] = {
        {2097151, "1023 MB"}, {2097152, "1024 MB(romcode)"}, {2097153, "1024 MB"},
        {2099199, "1024 MB"}, {2099200, "1025 MB"},
    };
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        sectors_ = c.sectors;
        Prepare();
        Run();
        EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
        EXPECT_EQ(test_->capacity, c.sectors);
        EXPECT_EQ(events_.LastCell(PortCell::kCapacity), c.cell);
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
        events_.Clear();
    }
}

// The port object carries no factory key (and Quorix is not bound): no
// answer can be signed, so none is sent and the drive is not passed.
TEST_F(EngineTest, ALockedDriveWithoutAFactoryKeyIsNotPassed) {
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    profile_.locked = true;
    Prepare();
    Run();
    EXPECT_EQ(test_->stepCode, kStepUnlock);
    EXPECT_EQ(test_->errorCode, 44u);
    EXPECT_EQ(ResultText(), "Authenticate Unlock(25)/(2C) Quorix RSA Unlock Fail");
    EXPECT_TRUE(Contains(Opcodes(), 0xF0));
    EXPECT_FALSE(Contains(Opcodes(), 0xF1));
    EXPECT_TRUE(vx().locked());
}

// Every port writes "ISP_Normal_Write.bin" and "FLASHID.bin" under the same
// names; ports that get there together must leave one drive's whole file,
// never a mixture.
TEST_F(EngineTest, PortsFinishingTogetherLeaveOneDrivesWholeFiles) {
    constexpr int kPorts = 8;
    SetEngineSleep(NoSleep);  // the recorder serves one port at a time
    // Each drive gets its own ISP image: its serial patched in.
    std::vector<std::vector<uint8_t>> images(kPorts, kit().isp);
    for (int n = 0; n < kPorts; ++n) {
        const std::string serial = "PORTSERIAL" + std::to_string(n);
        ASSERT_EQ(PatchImageSerialNumber(images[n].data(), static_cast<uint32_t>(images[n].size()),
                                         serial.c_str()),
                  1);
        ASSERT_EQ(UpdateCSSDigests(images[n].data(), static_cast<uint32_t>(images[n].size())), 1);
    }
    for (int round = 0; round < 3; ++round) {
        auto rig = std::make_shared<sim::Rig>();
        for (int n = 0; n < kPorts; ++n) {
            sim::DriveConfig config;
            config.sectors = (1u << 24) + 4096u * static_cast<uint32_t>(n + 8 * round);
            rig->Add(n, std::make_shared<sim::Drive>(
                            config, std::make_unique<sim::VxController>(profile_)));
        }
        ps::SetBackend(rig->MakeBackend());
        std::vector<DriveHandle> handles;
        std::vector<std::unique_ptr<VRXTest>> tests;
        for (int n = 0; n < kPorts; ++n) {
            handles.push_back(ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(n)));
            PortImageRecord record;
            record.driveHandle = handles.back();
            record.shimImage = shim_.data();
            record.shimSize = static_cast<uint32_t>(shim_.size());
            record.mpImage = mp_.data();
            record.mpSize = static_cast<uint32_t>(mp_.size());
            record.ispImage = images[n].data();
            record.ispSize = static_cast<uint32_t>(images[n].size());
            record.PRETEST = record.DOWNLOADISP = 1;
            tests.push_back(std::make_unique<VRXTest>());
            LoadKitPort(*tests.back(), record, n + 1);
        }
        for (auto& test : tests) test->Begin();
        for (auto& test : tests) {
            WaitPortWorker(*test, nullptr, 1);
            EXPECT_EQ(test->stepCode, kStepPass) << PortResultText(*test);
        }
        tests.clear();
        const std::string isp = ReadFile("Log file/7093/ISP_Normal_Write.bin");
        int ispMatches = 0;
        for (const auto& image : images) {
            if (isp == std::string(image.begin(), image.end())) ++ispMatches;
        }
        EXPECT_EQ(ispMatches, 1) << "round " << round;
        const std::string flashId = ReadFile("File For Linux Tool/FLASHID.bin");
        int flashIdMatches = 0;
        for (DriveHandle handle : handles) {
            CmdStatus status{};
            std::string reply(1024, '\0');
            ASSERT_EQ(ReadFlashID(&status, handle, reply.data(), 1024, kTransportScsi), 1);
            if (reply == flashId) ++flashIdMatches;
            ps::CloseDrive(handle);
        }
        EXPECT_GE(flashIdMatches, 1) << "round " << round;
        ps::SetBackend(nullptr);
    }
}

struct ModeCase {
    const char* name;
    int erase, clearSmart, qcOnly, mixed, snChanger;
    uint32_t step;   // where the run ends
    uint32_t error;  // and why
    uint8_t opcode;  // a command only that mode sends (0: none)
};

TEST_F(EngineTest, ModeChoiceFirstMatchWins) {
    const ModeCase cases[] = {
        {"erase system block overrides everything", 1, 1, 1, 1, 1, kStepPass, 0, 0x0C},
        {"serial changer before the mixed-flash check", 0, 0, 1, 1, 1, kStepPass, 0, 0x37},
        {"mixed-flash check", 0, 0, 0, 1, 0, kStepPass, 0, 0x28},
        // No QC values were filled in: the serial-length item fails.
        {"QC only ignores the mixed-flash check", 0, 0, 1, 1, 0, kStepQc, 73, 0},
        {"clear SMART", 0, 1, 0, 1, 0, kStepPass, 0, 0x0D},
        {"clear SMART wins over QC only", 0, 1, 1, 0, 0, kStepPass, 0, 0x0D},
    };
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        test_->eraseSystemBlockMode = c.erase;
        test_->clearSmartMode = c.clearSmart;
        test_->QCTestOnly = c.qcOnly;
        test_->OnlyCheckIfMixedFlash = c.mixed;
        test_->snChangerFlag = c.snChanger;
        Run();
        EXPECT_EQ(test_->stepCode, c.step) << ResultText();
        EXPECT_EQ(test_->errorCode, c.error);
        if (c.opcode != 0) {
            EXPECT_TRUE(Contains(Opcodes(), c.opcode));
        }
        for (uint8_t other : {0x0C, 0x37, 0x28, 0x0D}) {
            if (other != c.opcode) {
                EXPECT_FALSE(Contains(Opcodes(), other)) << int(other);
            }
        }
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// The second command path without its DRAMSET image: nothing to load, the
// run ends there and the pretest is never started.
TEST_F(EngineTest, TheSecondCommandPathWithoutItsDramSetImageFailsAtThatStep) {
    Prepare();
    test_->vaviraCommandSet = 1;
    Run();
    EXPECT_EQ(test_->stepCode, kStepDramSet) << ResultText();
    EXPECT_EQ(test_->errorCode, kErrMoveCode);
    EXPECT_EQ(vx().state(), sim::VxFwState::kMpisp);
    EXPECT_FALSE(vx().pretestRun());
}

// The reply fault a drive starts to answer with when the run reaches the
// device-information step (armed between two of its commands, on the
// worker's thread).
struct ArmedFault {
    sim::VxController* vx = nullptr;
    int opcode = -1;
    sim::VxReplyFault fault = sim::VxReplyFault::kErased;
    uint32_t step = kStepDeviceInfo;  // the step that arms it
    uint32_t onCount = 1;             // from which of the opcode's replies on
};
ArmedFault g_armed;
void ArmAtDeviceInfo(const VRXTest*, uint32_t step) {
    if (step == g_armed.step && g_armed.vx != nullptr && g_armed.opcode >= 0) {
        g_armed.vx->SetReplyFault(g_armed.opcode, g_armed.fault, g_armed.onCount);
    }
}

// A produced drive seen running its ISP answers the device-information
// step with replies that are none of its own (erased, blank, noise), each
// with good status: the port fails at that step with the code of the read
// that brought it (or of the table it read), and nothing of the reply
// reaches the report or the Linux tool's file.
TEST_F(EngineTest, DeviceInformationTakesOnlyRepliesTheDriveCanGive) {
    using sim::VxReplyFault;
    // The super-block table's page: the one after the page the profile names.
    const uint32_t tableBlock = profile_.superBlockTableBlock;
    const uint32_t tablePage = profile_.superBlockTablePage + 1u;
    const sim::FlashPageRange table{tableBlock, tablePage, tablePage};
    struct Case {
        const char* name;
        int opcode;  // the reply that goes wrong at the step (-1: none)
        VxReplyFault fault;
        std::vector<sim::FlashPageRange> sim::FlashFaults::*pages;  // or the table's page
        uint32_t error;
        uint32_t armStep = kStepDeviceInfo;
        uint32_t onCount = 1;
        bool freshDrive = false;  // the whole road: pretest, ISP download, reset
    } cases[] = {
        {"flash ID erased", 0x20, VxReplyFault::kErased, nullptr, kErrReadFlashId},
        {"flash ID blank", 0x20, VxReplyFault::kBlank, nullptr, kErrReadFlashId},
        {"flash ID noise", 0x20, VxReplyFault::kRandom, nullptr, kErrReadFlashId},
        {"parameter block blank", 0x04, VxReplyFault::kBlank, nullptr, kErrReadParam},
        {"parameter block erased", 0x04, VxReplyFault::kErased, nullptr, kErrReadParam},
        {"super-block table erased", -1, VxReplyFault::kErased, &sim::FlashFaults::readErased,
         kErrSuperBlockBad},
        {"super-block table blank", -1, VxReplyFault::kErased, &sim::FlashFaults::readZero,
         kErrSuperBlockBad},
        {"super-block table noise", -1, VxReplyFault::kErased, &sim::FlashFaults::readNoise,
         kErrSuperBlockBad},
        // From the reply after the one that showed the ISP running: the reads
        // between that check and this step must not make the run forget it.
        {"flash ID blank from the read after the ISP check", 0x20, VxReplyFault::kBlank, nullptr,
         kErrReadFlashId, kStepIspRunning, 2, true},
        {"flash ID erased from the read after the ISP check", 0x20, VxReplyFault::kErased, nullptr,
         kErrReadFlashId, kStepIspRunning, 2, true},
    };
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    SetStepObserver(ArmAtDeviceInfo);
    const std::string flashIdFile = kit().folder + "/File For Linux Tool/FLASHID.bin";
    const sim::VxProfile produced = profile_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_ = produced;
        if (c.pages != nullptr) (profile_.flashFaults.*c.pages).push_back(table);
        if (c.freshDrive) {
            profile_.initialState = sim::VxFwState::kRomCode;
            profile_.ispInstalled = false;
        }
        Prepare();
        if (c.freshDrive) test_->image.PRETEST = test_->image.DOWNLOADISP = 1;
        g_armed = {&vx(), c.opcode, c.fault, c.armStep, c.onCount};
        std::filesystem::remove(flashIdFile);
        Run();
        EXPECT_EQ(test_->stepCode, kStepDeviceInfo) << ResultText();
        EXPECT_EQ(test_->errorCode, c.error) << ResultText();
        EXPECT_STREQ(test_->report.badSuperBlocks, "");
        EXPECT_EQ(events_.LastCell(PortCell::kCapacity), "");
        // A reply that is not the drive's never becomes the tool's file.
        EXPECT_EQ(std::filesystem::exists(flashIdFile), c.opcode != 0x20);
        g_armed = {};
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
        events_.Clear();
    }
    SetStepObserver(nullptr);
}

TEST_F(EngineTest, DebugLogThatCannotBeCreatedEndsTheRunWithStep1) {
    Prepare();
    // A file where the log folder should be.
    const std::string folder = kit().folder + "/Log file";
    const std::string moved = kit().folder + "/Log file.kept";
    std::filesystem::create_directories(folder);
    std::filesystem::rename(folder, moved);
    { std::ofstream(folder) << "x"; }
    Run();
    std::filesystem::remove(folder);
    std::filesystem::rename(moved, folder);
    EXPECT_EQ(test_->stepCode, kStepDebugLog);
    EXPECT_EQ(test_->errorCode, 0u);
    EXPECT_EQ(ResultText(), "Create VX7092 debug log fail(01)");
    EXPECT_TRUE(vx().received().empty());
}

}  // namespace
}  // namespace enginetest
