// The per-port driver on simulated drives: what a port that fails before its
// engine runs, a failing engine and a port's own time-out leave in the rows,
// the marks, the counters and the exit mask; and the page's image slots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "settings/quorix_binding.h"
#include "tests/core/app/run_fixture.h"
#include "tests/core/engine/signed_images.h"
#include "tests/support/signed_code.h"

namespace runtest {
namespace {

TEST_F(RunTest, ADriveThatCannotBeOpenedIsBookedAsAFailedPort) {
    AddDrive(1);
    AddDrive(2);
    Init();
    rig_->Unplug(1);  // port 2's drive is gone after the scan
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());

    EXPECT_EQ(RowStatus(2), "Open handle fail !!");
    EXPECT_EQ(page_->PortList()->GetCellTextColor(1, g_ColumnIndex[2]),
              controls::GetReportColor(10));
    EXPECT_EQ(PortResultMark(2), 0x0050);
    EXPECT_EQ(PortPassFail[2].load(), 2);
    EXPECT_EQ(page_->PortTile(2)->caption(), "X");
    EXPECT_EQ(g_PortLaunch[2].state.load(), 2);
    EXPECT_EQ(PortStepCodes[1].load(), 0u) << "its engine never ran";

    EXPECT_EQ(PortStepCodes[0].load(), 255u);
    EXPECT_EQ(g_PassCount.load(), 1u);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(g_TotalCount.load(), 2u);
    EXPECT_EQ(page_->RunState().notPassedMask.load(), 0x2u);
    // The exit code, the counters and the rows say the same.
    EXPECT_EQ(BuildPortResultMask(), 0x2u);
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(0), "Test Count : 2");
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(1), "Pass : 1");
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(2), "Fail : 1");
}

TEST_F(RunTest, AFailingPretestIsMarkedWithItsDetailCode) {
    sim::VxProfile failing = Healthy();
    failing.pretestResult = 0x05;
    AddDrive(1);
    AddDrive(3, failing);
    Init();
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortStepCodes[2].load(), 49u);
    EXPECT_EQ(PortErrorCodes[2].load(), 4u);
    // Error 4 carries the pretest's own code in the mark's low byte.
    EXPECT_EQ(PortResultMark(3), 49 * 256 + 0x05);
    EXPECT_EQ(PortPassFail[3].load(), 2);
    EXPECT_EQ(g_PortLaunch[3].result.load(), 0);
    EXPECT_EQ(page_->PortTile(3)->caption(), "X");
    EXPECT_EQ(PortResultMark(1), 0);
    EXPECT_EQ(page_->RunState().notPassedMask.load(), 0x4u);
    EXPECT_EQ(BuildPortResultMask(), 0x4u);
    EXPECT_EQ(ExitStatusForMask(BuildPortResultMask()), 4);
}

// A drive that never becomes ready: with the engine's real waits between
// its ready tries, it is still busy long after a healthy port has finished.
sim::DriveFaults NeverReady() {
    sim::DriveFaults faults;
    faults.senseOpcode = 0x00;
    faults.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
    return faults;
}

TEST_F(RunTest, APortsOwnTimeOutEndsThatPortAloneAndSwitchesItOffOnce) {
    AddDrive(1);
    AddDrive(2, Healthy(), NeverReady());
    Init();
    SetEngineSleep(nullptr);
    std::atomic<int> powerOffs[kMaxPorts + 1] = {};
    page_->RunState().fixturePowerOff = [&powerOffs](int port) { ++powerOffs[port]; };
    OnBUTTONStart(*page_);
    // Port 2's time-out fires while its engine runs.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_PortLaunch[2].state.load() != 1 && std::chrono::steady_clock::now() < ceiling) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(g_PortLaunch[2].state.load(), 1);
    RunOnTimer(*page_, tp::kTimerPortTimeoutBase + 2);
    ASSERT_TRUE(WaitRunEnd());

    EXPECT_EQ(PortStepCodes[1].load(), 240u);
    EXPECT_EQ(PortResultMark(2), 240 * 256 + static_cast<int>(PortErrorCodes[1].load() & 0xFF));
    EXPECT_EQ(PortPassFail[2].load(), 2);
    EXPECT_EQ(powerOffs[2].load(), 1) << "once, not at every poll";
    EXPECT_FALSE(page_->timerActive(tp::kTimerPortTimeoutBase + 2));

    // The other port ran its whole road, unaffected.
    EXPECT_EQ(PortStepCodes[0].load(), 255u);
    EXPECT_EQ(powerOffs[1].load(), 0);
    EXPECT_EQ(g_PortLaunch[1].timedOut.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerPortTimeoutBase + 1)) << "killed at the port's end";
    EXPECT_EQ(BuildPortResultMask(), 0x2u);
}

TEST_F(RunTest, ThePortTimeOutTimerFiresAfterItsPeriod) {
    AddDrive(4, Healthy(), NeverReady());
    Init();
    SetEngineSleep(nullptr);
    page_->RunState().portTimeoutMs = 300;
    int powerOffs = 0;
    page_->RunState().fixturePowerOff = [&powerOffs](int) { ++powerOffs; };
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortStepCodes[3].load(), 240u);
    EXPECT_EQ(powerOffs, 1);
    EXPECT_EQ(BuildPortResultMask(), 0x8u);
}

TEST_F(RunTest, TheSignedSetRunsWithTheOptionAndKeyRecordsOfTheConfiguration) {
    const enginekit::SignedImages& signedSet = enginekit::SharedSignedImages();
    ASSERT_TRUE(signedSet.ok()) << signedSet.failure;
    AddDrive(1);
    // The firmware set is built signed when the tool state file says so.
    ASSERT_EQ(platform::WritePrivateProfileString("OPTION", "Vavira", "1",
                                                  (dir_ / "VUV_IR/Setting.set").c_str()),
              1);
    Init();
    SettingFlags.Vavira = 1;
    // The records of the configuration as a signed run loads it: its
    // signed-road fields (PHY levels, SATA power) are in the key record.
    FirmwareSetConfig config;
    uint8_t options[2] = {};
    uint8_t keyRecord[kCodeKeyRecordSize] = {};
    ASSERT_TRUE(LoadFirmwareSetConfig("FullProduction", config) &&
                BuildSignedRunRecords(config, options, keyRecord));
    ASSERT_EQ(RunSecurityStartup(1), 1) << ::testing::PrintToString(Boxes());
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    SettingFlags.Vavira = 0;
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortStepCodes[0].load(), 255u) << "error " << PortErrorCodes[0].load();
    // The signed ISP package programmed the drive, which boots it.
    EXPECT_NE(Vx(1).ispCopies(), 0);
    EXPECT_EQ(Vx(1).state(), sim::VxFwState::kIsp);
    EXPECT_EQ(Vx(1).dramOptions()[0], options[0]);
    EXPECT_EQ(Vx(1).dramOptions()[1], options[1]);
    bool keyed = false;
    for (const auto& r : Vx(1).received()) {
        if (r.sector[1] == 0x66 &&
            std::equal(r.sector.begin() + 16, r.sector.begin() + 256, keyRecord)) {
            keyed = true;
        }
    }
    EXPECT_TRUE(keyed) << "the pretest started with the configuration's key record";
}

// The drives take signed code only from the kit's key sets: a signed set
// made with a key set they do not trust, or whose private half is not the
// one the drives know, fails every port at its first signed load, the MPISP
// package, with the secure status the drive leaves.
TEST_F(RunTest, ASignedSetTheDrivesDoNotTrustFailsThePortWithItsSecureStatus) {
    const std::string stranger = testsupport::OtherKeyPem();
    std::string ourN, ourD, otherN, otherD;
    ASSERT_TRUE(testsupport::KeyBins(testsupport::KitKeySetPem('a'), ourN, ourD));
    ASSERT_TRUE(testsupport::KeyBins(stranger, otherN, otherD));
    struct Case {
        const char* name;
        const std::string& publicBin;
        const std::string& privateBin;
        const char* text;
    };
    const Case cases[] = {
        {"another key set", otherN, otherD,
         "Download MP Package Fail(21)/0x41, Public Key Compare Fail!"},
        {"the kit's public key with another private key", ourN, otherD,
         "Download MP Package Fail(21)/0x42, RSA Verify Fail!"},
    };
    ASSERT_EQ(platform::WritePrivateProfileString("OPTION", "Vavira", "1",
                                                  (dir_ / "VUV_IR/Setting.set").c_str()),
              1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("RSAKey/A/public.bin", c.publicBin);
        dir_.write("RSAKey/A/private.bin", c.privateBin);
        AddDrive(1);
        Init();
        SettingFlags.Vavira = 1;
        ASSERT_EQ(RunSecurityStartup(1), 1) << ::testing::PrintToString(Boxes());
        OnBUTTONStart(*page_);
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
        SettingFlags.Vavira = 0;
        EXPECT_EQ(PortStepCodes[0].load(), 33u);
        EXPECT_EQ(PortErrorCodes[0].load(), 128u);
        EXPECT_EQ(RowStatus(1), c.text);
        EXPECT_EQ(PortPassFail[1].load(), 2);
        EXPECT_EQ(BuildPortResultMask(), 0x1u);
        // Nothing of the set ran: the drive is still in ROM code.
        EXPECT_EQ(Vx(1).state(), sim::VxFwState::kRomCode);
        EXPECT_EQ(Vx(1).ispCopies(), 0);
        page_.reset();
        ResetRunGlobals();
    }
}

TEST_F(RunTest, TheReportLockIsTakenOnlyWhenAReportIsKept) {
    ASSERT_EQ(platform::WritePrivateProfileString("OPTION", "SaveLogFile", "0",
                                                  (dir_ / "VUV_IR/Setting.set").c_str()),
              1);
    AddDrive(1);
    Init();
    // Someone else holds the lock for the whole test.
    struct Held {
        bool held = ReportLock.Acquire(0);
        ~Held() {
            if (held) ReportLock.Release();
        }
    } lock;
    ASSERT_TRUE(lock.held);
    // No report kept: the port never waits for the lock.
    SettingFlags.ENABLE_MP_LOG = 0;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd(60000));
    EXPECT_EQ(PortStepCodes[0].load(), 255u);

    // The MP log kept: the port books its result, then waits for the lock
    // before it ends.
    SettingFlags.ENABLE_MP_LOG = 1;
    OnBUTTONStart(*page_);
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_TotalCount.load() < 2 && std::chrono::steady_clock::now() < ceiling) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(g_TotalCount.load(), 2u);
    EXPECT_FALSE(WaitRunEnd(500)) << "the port waits for the report lock";
    EXPECT_EQ(g_PortLaunch[1].state.load(), 1);
    ReportLock.Release();
    lock.held = false;
    EXPECT_TRUE(WaitRunEnd());
    EXPECT_EQ(g_PortLaunch[1].state.load(), 2);
}

TEST_F(RunTest, AnImageThatGrewIsReadWholeIntoItsSlot) {
    Init();
    ASSERT_EQ(LoadPlainImageSet(*page_), 1);
    TestPageRunState& state = page_->RunState();
    const size_t before = state.mpisp.data.size();
    ASSERT_GT(before, 0u);
    std::string grown(before + 4096, '\x5A');
    dir_.write("CSS/MP7093.bin", grown);
    ASSERT_EQ(LoadPlainImageSet(*page_), 1);
    EXPECT_EQ(state.mpisp.data, std::vector<uint8_t>(grown.begin(), grown.end()));
    // The Linux tool gets the same pieces.
    std::string copy;
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "File For Linux Tool/MP7093.bin", copy));
    EXPECT_EQ(copy, grown);

    FreePageImages(*page_);
    for (const ImageSlot* slot : {&state.shim, &state.mpisp, &state.isp}) {
        EXPECT_FALSE(slot->loaded);
        EXPECT_TRUE(slot->data.empty());
    }
}

TEST_F(RunTest, TheSelfTestImageIsTheIspOfIspTypeOne) {
    Init();
    dir_.write("CSS/SelfTest7093.bin", "self test image");
    page_->RunState().prep.settings.ISP_TYPE = 1;
    LoadPlainImageSet(*page_);
    const ImageSlot& isp = page_->RunState().isp;
    EXPECT_EQ(std::string(isp.data.begin(), isp.data.end()), "self test image");
}

}  // namespace
}  // namespace runtest
