// The secure unlock of a locked controller with Quorix's signed answer, the
// firmware-state query that decides it, and the second command path's
// worker with its signed DRAMSET and pretest loads.
#include "engine/secure_unlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devio/vendor_wrappers.h"
#include "engine/download_steps.h"
#include "settings/quorix_binding.h"
#include "tests/core/engine/engine_support.h"
#include "tests/core/engine/signed_images.h"
#include "tests/support/signed_code.h"

namespace enginetest {
namespace {

using Bytes = std::vector<uint8_t>;

bool Contains(const std::vector<uint8_t>& codes, uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The step codes the second command path's worker sets, in order.
std::mutex g_stepsMutex;
std::vector<uint32_t> g_steps;
void RecordStep(const VRXTest*, uint32_t stepCode) {
    std::lock_guard<std::mutex> lock(g_stepsMutex);
    g_steps.push_back(stepCode);
}

class SecureUnlockTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(enginekit::SharedSignedImages().ok())
            << enginekit::SharedSignedImages().failure;
        ASSERT_EQ(PrepareQuorixForBuild(), 1);
        g_steps.clear();
        SetStepObserver(RecordStep);
    }
    void TearDown() override {
        SetStepObserver(nullptr);
        SettingFlags.Vavira = 0;
        EngineTest::TearDown();
        FreeQuorixDll();
    }

    static const enginekit::SignedImages& signedImages() { return enginekit::SharedSignedImages(); }

    // The port object as the per-port driver fills it: the factory key.
    void PrepareLocked() {
        profile_.initialState = sim::VxFwState::kIsp;
        profile_.ispInstalled = true;
        profile_.locked = true;
        Prepare();
        std::memcpy(test_->privateKey, g_PrivateKeyPem, sizeof test_->privateKey);
    }

    // The second command path: direct-ATA road, the signed images in the
    // image record.
    void PrepareSigned() {
        SettingFlags.Vavira = 1;
        Prepare();
        std::memcpy(test_->privateKey, g_PrivateKeyPem, sizeof test_->privateKey);
        const auto& s = signedImages();
        test_->image.dramSetImage = s.dramSet.data();
        test_->image.dramSetSize = static_cast<uint32_t>(s.dramSet.size());
        test_->image.dramSetOptionRecord = s.dramSetOptions;
        test_->image.pretestImage = pretest_.data();
        test_->image.pretestSize = static_cast<uint32_t>(pretest_.size());
        test_->image.pretestKeyRecord = s.pretestKeyRecord;
        test_->vaviraCommandSet = 1;
    }

    // Ends one case of a table: the port object and the drive go.
    void Release() {
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }

    void SetKey(const std::string& pem) {
        std::memset(test_->privateKey, 0, sizeof test_->privateKey);
        std::memcpy(test_->privateKey, pem.data(), std::min(pem.size(), sizeof test_->privateKey));
    }

    // The answers the controller was sent.
    std::vector<Bytes> Answers() {
        std::vector<Bytes> answers;
        for (const auto& r : vx().received()) {
            if (r.sector[1] == 0xF1) answers.push_back(r.data);
        }
        return answers;
    }

    Bytes pretest_ = signedImages().pretest;
};

TEST_F(SecureUnlockTest, FactoryKeyUnlocksALockedDriveAndTheRunPasses) {
    PrepareLocked();
    test_->image.PRETEST = 1;
    test_->image.DOWNLOADISP = 1;
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_FALSE(vx().locked());
    EXPECT_EQ(test_->unlockChallenge[16], 1);
    // One answer: the challenge asked for state 1, the factory modulus, the
    // exponent, the signature; nothing behind it.
    const std::vector<Bytes> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    const Bytes& answer = answers[0];
    ASSERT_EQ(answer.size(), 1536u);
    EXPECT_EQ(answer[17], 1);
    EXPECT_EQ((Bytes{answer[768], answer[769], answer[770], answer[771]}), (Bytes{1, 0, 1, 0}));
    EXPECT_EQ(Bytes(answer.begin() + 1028, answer.end()), Bytes(508, 0));
    // Once programmed and unlocked, the drive is marked: no second unlock.
    const std::vector<uint8_t> codes = Opcodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), uint8_t{0xF0}), 2);
}

struct UnlockFailure {
    const char* name;
    int key;  // 0 another valid key, 1 no key text, 2 Quorix not bound, 3 the factory key
    int hangOpcode;
    uint32_t hangOnCount;
    uint32_t error;
    bool answerTaken;
    const char* text;
};

TEST_F(SecureUnlockTest, FailedUnlocksEndTheRunWithTheirErrorAndKeepTheDriveLocked) {
    const std::string other = testsupport::OtherKeyPem();  // not the factory's
    const UnlockFailure cases[] = {
        {"another factory's key", 0, -1, 1, kErrUnlockState, true,
         "Authenticate Unlock(25)/(2D) Unlock State is not Requested State"},
        {"a key Quorix cannot import", 1, -1, 1, kErrUnlockSign, false,
         "Authenticate Unlock(25)/(2C) Quorix RSA Unlock Fail"},
        {"Quorix not bound", 2, -1, 1, kErrUnlockSign, false,
         "Authenticate Unlock(25)/(2C) Quorix RSA Unlock Fail"},
        {"challenge read times out", 3, 0xF0, 1, kErrUnlockChallenge, false,
         "Authenticate Unlock(25)/(C3-2) Get Challenge Data CMD fail"},
        {"answer write times out", 3, 0xF1, 1, kErrUnlockAnswer, false,
         "Authenticate Unlock(25)/(C4-2) Authenticate Unlock CMD fail"},
        // The drive took the answer, but the state cannot be read back: no pass.
        {"state read after the answer times out", 3, 0xF0, 2, kErrUnlockChallenge, true,
         "Authenticate Unlock(25)/(C3-2) Get Challenge Data CMD fail"},
    };
    for (const UnlockFailure& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.hangOpcode = c.hangOpcode;
        profile_.hangOnCount = c.hangOnCount;
        PrepareLocked();
        if (c.key == 0) SetKey(other);
        if (c.key == 1)
            SetKey("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
        if (c.key == 2) FreeQuorixDll();
        test_->image.PRETEST = 1;
        test_->image.DOWNLOADISP = 1;
        Run();
        EXPECT_EQ(test_->stepCode, kStepUnlock);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_EQ(ResultText(), c.text);
        // Only a verified answer opens the drive.
        EXPECT_EQ(vx().locked(), !(c.answerTaken && c.key == 3));
        EXPECT_EQ(Contains(Opcodes(), 0xF1), c.answerTaken);
        EXPECT_FALSE(Contains(Opcodes(), 0x27));  // nothing loaded onto a locked drive
        if (c.key == 2) {
            ASSERT_EQ(PrepareQuorixForBuild(), 1);
        }
        Release();
    }
}

struct FwStateCase {
    const char* name;
    sim::VxFwState state;
    bool installed, locked;
    int hangOpcode;
    int result;
    uint32_t error;
};

TEST_F(SecureUnlockTest, QuerySecureFwStateTellsWhenAnUnlockIsDue) {
    const FwStateCase cases[] = {
        {"produced drive: marked", sim::VxFwState::kIsp, true, false, -1, 4, 0},
        {"locked ISP drive: unlock due", sim::VxFwState::kIsp, true, true, -1, 2, 0},
        {"ROM code", sim::VxFwState::kRomCode, false, false, -1, 0, 0},
        {"flash ID unreadable", sim::VxFwState::kIsp, true, true, 0x20, 0, kErrGetFwStatus},
        {"system block unreadable", sim::VxFwState::kIsp, true, true, 0x12, 0, kErrReadSystemBlock},
    };
    SetEngineSleep(NoSleep);
    for (const FwStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.initialState = c.state;
        profile_.ispInstalled = c.installed;
        profile_.locked = c.locked;
        profile_.hangOpcode = c.hangOpcode;
        Prepare();
        test_->errorCode = 0;
        EXPECT_EQ(QuerySecureFwState(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        Release();
    }
}

TEST_F(SecureUnlockTest, SecondCommandPathRunsItsFixedSequenceAndPasses) {
    PrepareSigned();
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_EQ(g_steps, (std::vector<uint32_t>{3, 4, 16, 33, 38, 48, 49, 64, 80, 81, 96, 2}));
    EXPECT_EQ(vx().state(), sim::VxFwState::kIsp);
    EXPECT_EQ(vx().ispCopies(), 3);
    // The DRAMSET options reached the controller with the load and its start.
    EXPECT_EQ(vx().dramOptions()[0], signedImages().dramSetOptions[0]);
    EXPECT_EQ(vx().dramOptions()[1], signedImages().dramSetOptions[1]);
    // Every command went by the direct-ATA road; the pretest started with
    // its key record in the start block.
    bool keyed = false;
    for (const auto& r : vx().received()) {
        EXPECT_TRUE(r.direct);
        if (r.sector[1] == 0x66 &&
            std::equal(r.sector.begin() + 16, r.sector.begin() + 256,
                       signedImages().pretestKeyRecord) &&
            std::equal(r.sector.begin() + 256, r.sector.begin() + 393,
                       signedImages().pretestKeyRecord + 512)) {
            keyed = true;
        }
    }
    EXPECT_TRUE(keyed);
    EXPECT_EQ(test_->capacity, signedImages().capacity);
    EXPECT_EQ(test_->report.stage[kStagePretestRoad], 1);
    EXPECT_EQ(test_->report.stage[kStagePretestCheck], 1);
    EXPECT_EQ(test_->report.stage[kStageIspDownload], 1);
    EXPECT_EQ(test_->report.stage[kStageIspCheck], 2);
    // ROM code jump, the pretest's and the ISP's waits, the reset.
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{1000, 8000, 2500, 5000, 500}));
    const std::string log = ReadFile("Log file/VX7092_Port1.log");
    EXPECT_EQ(log.rfind("Start to G VX7092 thread !!\r\n", 0), 0u);
    for (const char* line : {"[DL_DramSet]: Active DramSet Code [0x66] \r\n",
                             "[DL_Pretest]: Active Pretest Code [0x66] \r\n",
                             "\r\n ------------ STEP 3 ---------------- \r\nDownload Pretest"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// A data phase the drive cuts short from the step named on (armed between
// two commands, on the worker's thread): the firmware moves only `bytes` of
// the reply to the opcode, with good status, as a bad bridge does.
struct ShortReply {
    sim::VxController* vx = nullptr;
    uint32_t step = 0;
    uint8_t opcode = 0;
    uint32_t bytes = 0;
};
ShortReply g_short;
void RecordStepAndCutShort(const VRXTest* test, uint32_t stepCode) {
    RecordStep(test, stepCode);
    if (g_short.vx != nullptr && stepCode == g_short.step) {
        g_short.vx->SetReplyFault(g_short.opcode, sim::VxReplyFault::kShort, 1, g_short.bytes);
    }
}

// On the direct-ATA road a data phase that moves part of the reply (64
// bytes) or none of it, with good status, is never taken for the whole
// reply: the step that asked fails with its read's code, on the SCSI and
// on the ATA pass-through alike, and the run is never passed on what its
// buffers held before.
TEST_F(SecureUnlockTest, SecondCommandPathTakesNoShortReplyForAWholeOne) {
    struct Case {
        const char* name;
        uint32_t step;
        uint8_t opcode;
        uint32_t bytes;
        uint32_t error;
    } cases[] = {
        {"the flash ID of the CE balance, 64 bytes", kStepCeBalance, 0x20, 64, kErrReadFlashId},
        {"the flash ID of the disk size, none", kStepVerifyDiskSize, 0x20, 0, kErrReadFlashId},
        {"the flash ID of the device information, 64 bytes", kStepDeviceInfo, 0x20, 64,
         kErrReadFlashId},
        {"the parameter block, none", kStepDeviceInfo, 0x04, 0, kErrReadParam},
        {"the super-block table, 64 bytes", kStepDeviceInfo, 0x12, 64, kErrSuperBlockBad},
    };
    SetStepObserver(RecordStepAndCutShort);
    for (TransportMode transport : {kTransportScsi, kTransportAta}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (transport == kTransportAta ? ", ATA road" : ""));
            PrepareSigned();
            test_->transport = transport;
            g_short = {&vx(), c.step, c.opcode, c.bytes};
            Run();
            EXPECT_EQ(test_->stepCode, c.step) << ResultText();
            EXPECT_EQ(test_->errorCode, c.error) << ResultText();
            EXPECT_NE(test_->commandStatusValue, 0);
            EXPECT_NE(Packed(test_->report.result), kReportPass);
            g_short = {};
            Release();
            g_steps.clear();
        }
    }
    SetStepObserver(RecordStep);
}

struct SignedFault {
    const char* name;
    uint8_t dramSetStatus, pretestStatus;
    size_t corruptPretestAt;  // 0: none
    uint32_t step;
    const char* text;
};

TEST_F(SecureUnlockTest, RefusedSignedLoadsFailWithTheirSecureStatusText) {
    const SignedFault cases[] = {
        {"DRAMSET at a wrong base", 0x50, 0, 0, kStepDramSet,
         "Download DramSet(26)/0x50, Image Base Address Fail!"},
        {"an unknown code", 0x3C, 0, 0, kStepDramSet, "Download DramSet(26)/0x3C, Unknown Fail"},
        {"pretest key refused", 0, 0x4B, 0, kStepRunPretest,
         "Run Pretest Fail(30)/0x4B, Invalid Key!"},
        {"pretest body damaged", 0, 0, 5000, kStepRunPretest,
         "Run Pretest Fail(30)/0x46, Hash Verify Fail!"},
    };
    for (const SignedFault& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.dramSetSecureStatus = c.dramSetStatus;
        profile_.pretestSecureStatus = c.pretestStatus;
        pretest_ = signedImages().pretest;
        if (c.corruptPretestAt != 0) pretest_[c.corruptPretestAt] ^= 0x01;
        PrepareSigned();
        Run();
        EXPECT_EQ(test_->stepCode, c.step);
        EXPECT_EQ(test_->errorCode, kErrSecureStatus);
        EXPECT_EQ(ResultText(), c.text);
        EXPECT_FALSE(Contains(Opcodes(), 0x60));  // no ISP started after a refused load
        Release();
        g_steps.clear();
    }
}

TEST_F(SecureUnlockTest, SecondCommandPathUnlocksALockedDriveOnItsWayToRomCode) {
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    profile_.locked = true;
    PrepareSigned();
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_FALSE(vx().locked());
    EXPECT_EQ(Answers().size(), 1u);
}

// Ports unlocking together: each signs its own challenge and every drive opens.
TEST_F(SecureUnlockTest, SeveralPortsUnlockAtOnceEachWithItsOwnAnswer) {
    constexpr int kPorts = 8;
    SetEngineSleep(NoSleep);
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    profile_.locked = true;
    auto rig = std::make_shared<sim::Rig>();
    std::vector<std::shared_ptr<sim::Drive>> drives;
    for (int n = 0; n < kPorts; ++n) {
        sim::DriveConfig config;
        config.sectors = 1 << 24;
        config.serial = "SIMLOCKED" + std::to_string(n);
        drives.push_back(
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile_)));
        dynamic_cast<sim::VxController&>(drives.back()->controller()).SetReceivedLog(true);
        rig->Add(n, drives.back());
    }
    ps::SetBackend(rig->MakeBackend());
    std::vector<DriveHandle> handles;
    std::vector<std::unique_ptr<VRXTest>> tests;
    for (int n = 0; n < kPorts; ++n) {
        handles.push_back(ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(n)));
        PortImageRecord record;
        record.driveHandle = handles.back();
        tests.push_back(std::make_unique<VRXTest>());
        LoadKitPort(*tests.back(), record, n + 1);
        std::memcpy(tests.back()->privateKey, g_PrivateKeyPem, sizeof tests.back()->privateKey);
    }
    for (auto& test : tests) test->Begin();
    std::vector<Bytes> firstHalves;
    for (int n = 0; n < kPorts; ++n) {
        WaitPortWorker(*tests[n], nullptr, 1);
        EXPECT_EQ(tests[n]->stepCode, kStepPass) << PortResultText(*tests[n]);
        auto& controller = dynamic_cast<sim::VxController&>(drives[n]->controller());
        EXPECT_FALSE(controller.locked()) << n;
        for (const auto& r : controller.received()) {
            if (r.sector[1] == 0xF1) firstHalves.emplace_back(r.data.begin(), r.data.begin() + 512);
        }
    }
    tests.clear();
    for (DriveHandle handle : handles) ps::CloseDrive(handle);
    ps::SetBackend(nullptr);
    // Eight answers to eight different challenges.
    ASSERT_EQ(firstHalves.size(), static_cast<size_t>(kPorts));
    std::sort(firstHalves.begin(), firstHalves.end());
    EXPECT_EQ(std::unique(firstHalves.begin(), firstHalves.end()), firstHalves.end());
}

TEST(SecureStatusTextTest, CodesHaveTheirTextsAndOthersAreUnknown) {
    const struct {
        uint8_t code;
        const char* text;
    } cases[] = {
        {0x41, "/0x41, Public Key Compare Fail!"},
        {0x42, "/0x42, RSA Verify Fail!"},
        {0x43, "/0x43, Efuse Key Program Fail!"},
        {0x44, "/0x44, Efuse Flag Program Fail!"},
        {0x45, "/0x45, Image Type ID Invalid!"},
        {0x46, "/0x46, Hash Verify Fail!"},
        {0x47, "/0x47, Efuse Key is not Blank Fail!"},
        {0x48, "/0x48, Efuse Invalid Key Flag A Program Fail!"},
        {0x49, "/0x49, Efuse Invalid Key Flag B Program Fail!"},
        {0x4A, "/0x4A, Efuse Invalid Key Flag C Program Fail!"},
        {0x4B, "/0x4B, Invalid Key!"},
        {0x4C, "/0x4C, Unlock Access Fail with PSID!"},
        {0x4D, "/0x4D, Unlock Access Fail!"},
        {0x4E, "/0x4E, Pubkey Indicator Fail!"},
        {0x4F, "/0x4F, Efuse Unlock Access Flag Program Fail!"},
        {0x50, "/0x50, Image Base Address Fail!"},
        {0x40, "/0x40, Unknown Fail"},
        {0x51, "/0x51, Unknown Fail"},
        {0x3C, "/0x3C, Unknown Fail"},
        {0x01, "/0x01, Unknown Fail"},
    };
    VRXTest test;
    for (const auto& c : cases) {
        SecureStatusText(&test, c.code);
        EXPECT_STREQ(test.error128Text, c.text) << int(c.code);
    }
}

}  // namespace
}  // namespace enginetest
