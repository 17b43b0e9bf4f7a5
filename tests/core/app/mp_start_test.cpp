// The per-port driver on simulated drives: what a port that fails before its
// engine runs, a failing engine and a port's own time-out leave in the rows,
// the marks, the counters and the exit mask; and the page's image slots.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "app/run_preparation.h"
#include "engine/result_codes.h"
#include "settings/copy_compare_dlg.h"
#include "settings/quorix_binding.h"
#include "state/step_codes.h"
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

// A port that fails before its engine runs keeps why as well: its own log is
// made anew with the verdict alone (an earlier run's log would tell another
// story), and with nobody at the screen its row text is said on standard
// error. The port that passed says nothing there; its log ends with its pass.
TEST_F(RunTest, APortThatFailedBeforeItsEngineKeepsItsVerdict) {
    AddDrive(1);
    AddDrive(2);
    Init();
    SettingFlags.ENDEBUGLOG = 1;
    dir_.write("Log file/VX7092_Port2.log", "an earlier run's log\r\n");
    rig_->Unplug(1);
    ui::SetNobodyAtScreen(true);
    ::testing::internal::CaptureStderr();
    OnBUTTONStart(*page_);
    const bool ended = WaitRunEnd();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ui::SetNobodyAtScreen(false);
    SettingFlags.ENDEBUGLOG = 0;
    ASSERT_TRUE(ended);
    ASSERT_EQ(RowStatus(2), "Open handle fail !!");

    EXPECT_EQ(said, "[Port2] Open handle fail !!\n");
    std::string log;
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "Log file/VX7092_Port2.log", log));
    EXPECT_EQ(log, "Verdict: Fail  Step Code: 00  Error Code: 50  Open handle fail !!\r\n");
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "Log file/VX7092_Port1.log", log));
    const std::string passed =
        "\r\nVerdict: Pass  Step Code: FF  Error Code: 00  " + RowStatus(1) + "\r\n";
    ASSERT_GT(log.size(), passed.size());
    EXPECT_EQ(log.substr(log.size() - passed.size()), passed);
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

// The port thread wakes when its engine ends: with an hour between its looks
// at the port, the run still ends, the port booked and its progress timer
// killed (a lost wake-up would hold the run past WaitRunEnd's ceiling).
TEST_F(RunTest, APortIsBookedAsSoonAsItsEngineEndsNotAtTheNextPoll) {
    AddDrive(1);
    AddDrive(2);
    Init();
    page_->RunState().portPollMs = 3'600'000;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd());
    for (int port = 1; port <= 2; ++port) {
        EXPECT_EQ(PortPassFail[port].load(), 1) << port;
        EXPECT_EQ(RowStatus(port).rfind("Pass!  ", 0), 0u) << RowStatus(port);
        EXPECT_EQ(page_->PortList()->GetCellTextColor(port - 1, g_ColumnIndex[2]),
                  controls::GetReportColor(kColorPass));
        EXPECT_FALSE(page_->timerActive(tp::kTimerProgressBase + port)) << port;
    }
    EXPECT_EQ(g_PassCount.load(), 2u);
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
    // Port 2's time-out fires while its engine runs: once its timer is armed,
    // as the real timer can only fire then (the port has cleared its run's
    // fields and waits on its engine).
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!page_->timerActive(tp::kTimerPortTimeoutBase + 2) &&
           std::chrono::steady_clock::now() < ceiling) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(page_->timerActive(tp::kTimerPortTimeoutBase + 2));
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
                BuildSignedRunRecords(config, options, keyRecord) == RunRecords::kBuilt);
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

// What a signed run's port cannot get ready, its row says: each case
// changes the program folder after the set was built and loaded.
struct SignedPrepCase {
    const char* what;
    std::function<void(const std::string& folder)> change;
    const char* row;
};

class SignedPrepTest : public RunTest, public ::testing::WithParamInterface<SignedPrepCase> {};

TEST_P(SignedPrepTest, ThePortsRowSaysWhatWasMissing) {
    ASSERT_TRUE(enginekit::SharedSignedImages().ok());
    AddDrive(1);
    testpage::WriteKey(dir_ / "VUV_IR/Setting.set", "OPTION", "Vavira", "1");
    Init();
    SettingFlags.Vavira = 1;
    ASSERT_EQ(RunSecurityStartup(1), 1) << ::testing::PrintToString(Boxes());
    ASSERT_NE(GenerateFirmwareSet(*page_), 0) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(LoadRunImages(*page_), 1) << ::testing::PrintToString(Boxes());
    GetParam().change(dir_.path());
    g_MPRunning = 1;
    AllocateSNAndStartPorts(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    SettingFlags.Vavira = 0;
    EXPECT_EQ(RowStatus(1), GetParam().row);
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_EQ(PortResultMark(1), 0x0058);
    EXPECT_EQ(Vx(1).received().size(), 0u) << "the drive was left alone";
}

void SetConfigKey(const std::string& folder, const char* key, const char* value) {
    testpage::WriteKey(folder + "/Config/FullProduction.ini", "TEST", key, value);
}

INSTANTIATE_TEST_SUITE_P(
    Missing, SignedPrepTest,
    ::testing::Values(
        SignedPrepCase{"a configuration that no longer loads",
                       [](const std::string& f) { SetConfigKey(f, "FLASHNAME", "NoSuchFlash"); },
                       "Load configuration FullProduction fail !!"},
        SignedPrepCase{"a capacity setting without a sector count",
                       [](const std::string& f) {
                           // The disk-size list of capacity type 0 has six entries.
                           SetConfigKey(f, "CAPACITYTYPE", "0");
                           SetConfigKey(f, "DISKSIZE", "9");
                       },
                       "The capacity setting gives no sector count !!"},
        SignedPrepCase{"no ISP source for the signal values",
                       [](const std::string& f) {
                           std::filesystem::remove(f + "/Firmware/7093/OriginalFW/ISP7093.bin");
                       },
                       "Read signal values from ISP7093.bin fail !!"}));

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

// The image a drive received at an address through its code downloads
// (vendor opcode 0x27, the address in bytes 6-9 of the command block).
std::vector<uint8_t> Downloaded(const sim::VxController& vx, uint32_t address, size_t size) {
    std::vector<uint8_t> image(size, 0);
    for (const auto& r : vx.received()) {
        if (r.sector[1] != 0x27) continue;
        const uint32_t at = r.sector[6] | r.sector[7] << 8 | r.sector[8] << 16 |
                            static_cast<uint32_t>(r.sector[9]) << 24;
        if (at < address || at >= address + size) continue;
        const size_t n = std::min(r.data.size(), size - (at - address));
        std::copy_n(r.data.begin(), n, image.begin() + (at - address));
    }
    return image;
}

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Parameter-block byte 45 of each MPISP bin (type 2) of a CSS image.
std::vector<uint8_t> ParamFlagBytes(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> flags;
    for (int i = 0; i < 7; ++i) {
        const size_t entry = 656 + 48 * i;
        if (Le32At(image, entry) != 2) continue;
        flags.push_back(image.at(Le32At(image, entry + 4) + 32 + 45));
    }
    return flags;
}

// Each port's MPISP copy gets the parameter block's flag (and digests that
// still hold, or the drive would not start it), whatever the pretest option;
// the page's image stays as built.
TEST_F(RunTest, EveryPortsMpispImageCarriesTheParameterBlockFlag) {
    AddDrive(1);
    Init();
    ASSERT_EQ(ConfigValue("PRETEST_OPTION"), "0");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(PortStepCodes[0].load(), 255u) << "error " << PortErrorCodes[0].load();

    std::string built;
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "CSS/MP7093.bin", built));
    const std::vector<uint8_t> page(built.begin(), built.end());
    const std::vector<uint8_t> sent = Downloaded(Vx(1), 0x40040000, page.size());
    const std::vector<uint8_t> flags = ParamFlagBytes(sent);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0] & 0x01, 0x01);
    EXPECT_EQ(ParamFlagBytes(page)[0] & 0x01, 0x00) << "the page's image is the port's source";
}

// PRETEST_OPTION 2 ("Reference Runtime Bad") on the Test page's road: the
// MPISP of a drive in its second ISP form goes down with five values of the
// drive's own system page. A flash-ID reply or a system page the drive did
// not fill (blank, erased, noise, its command echoed) at the driver's read
// gives no values of the drive's: the port fails before anything is sent to
// it, where zeros, 0xFF or noise once went down with the MPISP and the run
// passed.
TEST_F(OperatorTest, PretestOptionTwoSendsTheDrivesOwnValuesOrNothing) {
    struct Case {
        const char* what;
        int opcode;
        uint32_t onCount;  // the driver's read: after the scan's
        sim::VxReplyFault fault;
        const char* problem;
    };
    const Case broken[] = {
        {"flash ID blank", 0x20, 3, sim::VxReplyFault::kBlank, "flash ID reads blank"},
        {"flash ID noise", 0x20, 3, sim::VxReplyFault::kRandom, "flash ID reads as noise"},
        {"system page blank", 0x12, 1, sim::VxReplyFault::kBlank, "system page reads blank"},
        {"system page erased", 0x12, 1, sim::VxReplyFault::kErased, "system page reads erased"},
        {"system page noise", 0x12, 1, sim::VxReplyFault::kRandom, "system page reads as noise"},
        {"system page echoed", 0x12, 1, sim::VxReplyFault::kEcho,
         "system page is the command block sent back"},
    };
    auto produced = [] {
        sim::VxProfile profile = Healthy();
        profile.initialState = sim::VxFwState::kIspRdt;
        profile.ispInstalled = true;
        return profile;
    };
    AddDrive(1, produced());
    int port = 2;
    for (const Case& c : broken) {
        sim::VxProfile profile = produced();
        profile.replyFaultOpcode = c.opcode;
        profile.replyFaultOnCount = c.onCount;
        profile.replyFaultTimes = 1;
        profile.replyFault = c.fault;
        AddDrive(port++, profile);
    }
    // The drive's own values, as its system page holds them before the run.
    sim::VxController& good = Vx(1);
    std::vector<uint8_t> system(good.profile().geometry.rawPageBytes());
    ASSERT_TRUE(good.flash().Read({0, 0, 0, good.profile().systemBlock, 0}, system.data()));
    const uint8_t* r = system.data() + 384;
    const std::vector<uint8_t> values = {r[56], r[66], r[107], r[67],
                                         static_cast<uint8_t>(r[99] & 0x20)};
    ASSERT_NE(values, std::vector<uint8_t>(5, 0)) << "a drive with values to send";
    SetConfig("PRETEST_OPTION", "2");
    OpenPage();
    ScanAndStart();

    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    std::string built;
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "CSS/MP7093.bin", built));
    const std::vector<uint8_t> sent = Downloaded(good, 0x40040000, built.size());
    int parameterBins = 0;
    for (size_t entry = 656; entry < 656 + 7 * 48; entry += 48) {
        if (Le32At(sent, entry) != 2) continue;
        ++parameterBins;
        const size_t block = Le32At(sent, entry + 4) + 32;
        EXPECT_EQ(std::vector<uint8_t>(sent.begin() + static_cast<std::ptrdiff_t>(block + 32),
                                       sent.begin() + static_cast<std::ptrdiff_t>(block + 37)),
                  values);
    }
    EXPECT_EQ(parameterBins, 1);

    port = 2;
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PortPassFail[port].load(), 2);
        EXPECT_EQ(RowStatus(port),
                  std::string("Read drive setting for MPISP fail !! (") + c.problem + ")");
        for (const auto& received : Vx(port).received()) {
            EXPECT_NE(received.sector[1], 0x27) << "the MPISP went down";
        }
        EXPECT_EQ(Vx(port).state(), sim::VxFwState::kIspRdt);
        ++port;
    }
}

// An ISP image the serial-number patch refuses fails the port before its
// run: the drive is never programmed without its serial number.
TEST_F(RunTest, AnIspImageThatRefusesTheSerialNumberFailsThePort) {
    AddDrive(1);
    Init();
    ASSERT_EQ(LoadPlainImageSet(*page_), 1);
    // A header whose bins lie beyond the end of the image.
    page_->RunState().isp.data.resize(2048);
    g_MPRunning = 1;
    AllocateSNAndStartPorts(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(RowStatus(1), "Patch serial number into ISP fail !!");
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_EQ(PortResultMark(1), 0x0058);
    EXPECT_EQ(Vx(1).received().size(), 0u) << "nothing was sent to the drive";
    EXPECT_EQ(BuildPortResultMask(), 1u);
}

// The SN changer on a produced drive: the port's new image takes the drive's
// own ISP parts and its new serial number, and the drive answers with the
// serial number the tool state file names for its port.
TEST_F(RunTest, TheSnChangerGivesAProducedDriveItsNewSerialNumber) {
    sim::VxProfile produced = Healthy();
    produced.initialState = sim::VxFwState::kIsp;
    produced.ispInstalled = true;
    AddDrive(1, produced);
    const std::string setting = dir_ / "VUV_IR/Setting.set";
    testpage::WriteKey(setting, "SNINDICATOR", "ENSNINDICATOR", "1");
    testpage::WriteKey(setting, "SNINDICATOR", "PHYSICALDRIVE1_SN", "SNC000000001");
    Init();
    ASSERT_EQ(SettingFlags.ENSNINDICATOR, 1);
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(RowStatus(1).rfind("SN Changer Pass!", 0), 0u) << RowStatus(1);
    EXPECT_EQ(PortResultMark(1), 0);
    EXPECT_EQ(DriveSerial(1), "SNC000000001");
    // The drive's own ISP was read for the merge.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Log file/7093/ReadISP0.bin"));
}

// The port object's database flash ID is the configuration's flash record,
// not the first drive the scan read: a drive of another part says so in its
// debug log next to the database's ID.
TEST_F(RunTest, TheDatabaseFlashIdIsTheConfigurationsFlashRecord) {
    sim::VxProfile other = Healthy();
    other.flashId = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0, 0};
    AddDrive(1, other);
    Init();
    // The scan's run flash ID is the first drive's own.
    const uint8_t scanned[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    std::memcpy(g_DriveFlashId, scanned, 6);
    SettingFlags.ENDEBUGLOG = 1;
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    SettingFlags.ENDEBUGLOG = 0;
    EXPECT_EQ(PortStepCodes[0].load(), 3u);
    EXPECT_EQ(PortErrorCodes[0].load(), 7u);
    std::string log;
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "Log file/VX7092_Port1.log", log));
    const uint8_t* id = enginekit::SharedKit().flashId;
    char expected[96];
    std::snprintf(expected, sizeof expected, "Database Flash ID : 0x%X 0x%X 0x%X 0x%X 0x%X 0x%X ",
                  id[0], id[1], id[2], id[3], id[4], id[5]);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("Device Flash ID : 0x98 0x3C 0x98 0xB3 0x76 0x72 "), std::string::npos)
        << log;
}

// Drives that failed before their engines ran have their report rows like
// every other drive: the rows, the counters and the exit mask agree.
TEST_F(RunTest, DrivesFailedBeforeTheirRunHaveTheirReportRows) {
    for (int port : {1, 2, 3, 4}) AddDrive(port);
    Init();
    ASSERT_EQ(SettingFlags.ENABLE_MP_LOG, 1) << "the kit keeps the fixed-width table and its CSV";
    rig_->Unplug(1);  // port 2's drive no longer opens
    // Two numbers left: port 1 and port 2 take them, ports 3 and 4 meet the end.
    SetConfig("SERIALBEGIN", "VX2612999997");
    SetConfig("SERIALEND", "VX2612999999");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());

    const std::vector<std::string> rows = CsvRows();
    ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
    std::map<int, std::string> byPort;
    for (const std::string& row : rows) {
        const int port = std::stoi(row.substr(0, row.find(',')));
        EXPECT_TRUE(byPort.emplace(port, row).second) << "port " << port << " twice";
    }
    ASSERT_EQ(byPort.size(), 4u);
    // The kit's production line ends with its QC check.
    const std::string tail = ",Pass,Pass,Pass,Pass,----,----,Pass,Pass";
    EXPECT_EQ(byPort[1].substr(byPort[1].size() - tail.size()), tail) << byPort[1];
    EXPECT_NE(byPort[1].find(",VX2612999997,"), std::string::npos) << byPort[1];
    // Port 2 had its number when its drive did not open.
    EXPECT_NE(byPort[2].find(",VX2612999998,"), std::string::npos) << byPort[2];
    const std::string failed = ",----,----,----,----,----,----,----,Fail";
    int failedRows = 0;
    for (int port : {2, 3, 4}) {
        SCOPED_TRACE(port);
        const std::string& row = byPort[port];
        EXPECT_EQ(row.substr(row.size() - failed.size()), failed) << row;
        ++failedRows;
    }
    EXPECT_EQ(g_TotalCount.load(), rows.size());
    EXPECT_EQ(g_FailCount.load(), static_cast<uint32_t>(failedRows));
    EXPECT_EQ(BuildPortResultMask(), 0b1110u);
}

// Port 1's drive keeps 0x77 in its first sector whatever is written there,
// and the configuration runs copy compare over it with these patterns: the
// first differing byte fails it.
class CopyCompareRunTest : public RunTest {
  protected:
    void KeepPattern3AndCompare(
        std::initializer_list<std::pair<const char*, const char*>> patterns) {
        sim::DriveFaults faults;
        faults.dropWrites = {0, 1};
        auto drive = AddDrive(1, Healthy(), faults);
        std::vector<uint8_t> kept(512, 0x77);
        drive->WriteStore(0, 1, kept.data());
        for (const auto& [key, value] : patterns) SetConfig(key, value, "CopyCmpPattern");
        SetConfig("COPYCOMPARE", "1");
        SetConfig("COPYCOMPARETYPE", "1");
        SetConfig("COPYCOMPAREPERCENTAGEMB", "1");  // 20480 sectors
        SetConfig("COPYCOMPAREFAILCOUNT", "0");     // the first differing byte fails
        SetConfig("COPYCOMPARERANDOM", "0");
    }
};

// The pattern the operator picks on the copy-compare dialog is the pattern
// the run writes, by its key, whatever keys before it hold: an empty key and
// a missing key move no later pattern. The drive keeps
// 0x77 in its first sector whatever is written there, so copy compare
// passes only when pattern 3 (shown as 0x77) is what it wrote; the clean
// pass after it, which writes zeros, then finds that sector.
TEST_F(CopyCompareRunTest, TheCopyComparePatternChosenOnTheDialogIsThePatternTheRunWrites) {
    KeepPattern3AndCompare({{"0", "0-255"}, {"1", "11"}, {"2", ""}, {"3", "77"}, {"5", "A5"}});

    // The operator's choice on the dialog, as its buttons give it.
    std::string order = "0";
    int32_t mode = 0, method = 0, lba = 128;
    {
        CCopyCompareDlg dlg;
        dlg.Open(&order, &mode, &method, &lba, ConfigFile());
        auto* pattern3 = dlg.control<QRadioButton>(CCopyCompareDlg::IDC_PATTERN_FIRST + 3);
        ASSERT_EQ(pattern3->text(), "0x77");
        EXPECT_TRUE(dlg.control(CCopyCompareDlg::IDC_PATTERN_FIRST + 2)->isHidden());
        dlg.control<QAbstractButton>(CCopyCompareDlg::IDC_CLEAR_ALL)->click();
        pattern3->click();
        dlg.control<QAbstractButton>(CCopyCompareDlg::IDC_ADD)->click();
        dlg.control<QAbstractButton>(ui::IDOK)->click();
    }
    ASSERT_EQ(order, "3");
    // What the Parameter page's save writes.
    SetConfig("COPYCOMPAREPATTERNORDER", order.c_str());
    SetConfig("COPYCOMPARELBACOUNT", std::to_string(lba).c_str());

    Init();
    page_->control<QAbstractButton>(tp::IDC_START)->click();
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(page_->RunSettings().copyCompare.patterns[3], 0x77);
    EXPECT_EQ(PortStepCodes[0].load(), static_cast<uint32_t>(kStepCleanCopyCompare))
        << "copy compare read back pattern 3 as written; " << RowStatus(1);
    EXPECT_EQ(PortErrorCodes[0].load(), 22u) << RowStatus(1);
}

// An order character whose pattern the file does not define (key 2 is empty,
// key 6 is missing) is left out by the run as the dialog leaves
// it out, and the port's log says so: the run writes pattern 3 alone (the
// drive's first sector keeps 0x77, so only a run that writes nothing but
// pattern 3 there passes copy compare) and fails at the clean pass.
TEST_F(CopyCompareRunTest, AnOrderCharacterWithoutItsPatternIsLeftOutOfTheRunAndSaid) {
    KeepPattern3AndCompare({{"0", "0-255"}, {"1", "11"}, {"2", ""}, {"3", "77"}});
    SetConfig("COPYCOMPARELBACOUNT", "128");
    SetConfig("COPYCOMPAREPATTERNORDER", "326");

    // The dialog shows the one row it can name, and says why the others went.
    {
        std::string order = "326";
        int32_t mode = 0, method = 0, lba = 128;
        CCopyCompareDlg dlg;
        const size_t boxes = prompter_.shown().size();
        dlg.Open(&order, &mode, &method, &lba, ConfigFile());
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        const std::string said = prompter_.shown().back().text;
        EXPECT_NE(said.find("'2' names pattern 2"), std::string::npos) << said;
        EXPECT_NE(said.find("'6' names pattern 6"), std::string::npos) << said;
        dlg.reject();
    }

    Init();
    SettingFlags.ENDEBUGLOG = 1;
    page_->control<QAbstractButton>(tp::IDC_START)->click();
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    SettingFlags.ENDEBUGLOG = 0;
    EXPECT_EQ(PortStepCodes[0].load(), static_cast<uint32_t>(kStepCleanCopyCompare))
        << "copy compare wrote pattern 3 and nothing for '2' and '6'; " << RowStatus(1);
    EXPECT_EQ(PortErrorCodes[0].load(), 22u) << RowStatus(1);
    std::string log;
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "Log file/VX7092_Port1.log", log));
    for (const char* said :
         {"[Copy Compare]: COPYCOMPAREPATTERNORDER: '2' names pattern 2, which [CopyCmpPattern] "
          "does not define; left out",
          "[Copy Compare]: COPYCOMPAREPATTERNORDER: '6' names pattern 6, which [CopyCmpPattern] "
          "does not define; left out"}) {
        EXPECT_NE(log.find(said), std::string::npos) << log;
    }
}

// A port's run shows what it read of the drive in its row: the parameter
// block's bad-block word goes into the Bad Block column.
TEST_F(RunTest, ThePortsRowShowsTheParameterValueOfItsRun) {
    sim::VxProfile profile = Healthy();
    profile.parameterValue = 291;
    AddDrive(1, profile);
    Init();
    ASSERT_GT(g_ColumnIndex[7], 0) << "the Bad Block column is shown by default";
    EXPECT_EQ(g_ParameterColumn, g_ColumnIndex[7]);
    page_->control<QAbstractButton>(tp::IDC_START)->click();
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    EXPECT_EQ(page_->PortList()->GetItemText(0, g_ColumnIndex[7]), "291");
}

}  // namespace
}  // namespace runtest
