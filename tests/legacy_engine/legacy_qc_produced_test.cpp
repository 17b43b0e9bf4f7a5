// The QC of drives that this run's own steps produced on the rig: the real
// pretest wrote the settings page, the CID write patched the image, the
// download put it into both ISP copies. What the run wrote is what its QC
// checks: the CID settings the write leaves alone or sets, the drive
// settings the pretest sent, and the ISP copies wherever the drive says
// they are, also when the QC runs alone.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_job.h"
#include "legacy_engine/legacy_qc.h"
#include "legacy_engine/legacy_worker.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_production.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;

void NoWait(uint32_t) {}

class ProducedQcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetVendorSleep(NoWait);
        platform::debug::SetSink([](std::string_view) {});
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ResetLegacyState();
        ResetRunState();
        StatusColumnIndex = 1;
        SerialColumnIndex = 2;
        legacytest::PrepareVx7081Line(dir_.path());
        g_TesterType = kTesterFixture;
    }
    void TearDown() override {
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::debug::SetSink(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        g_TesterType = 0;
        ResetLegacyState();
        ResetRunState();
    }
    // A VX7081 fresh from assembly in port 1 of a fixture, opened.
    void OpenDrive() {
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(
            legacytest::Vx7081LineDrive(1, "FwState=0\nPretestPolls=0\n"), rig_));
        handle_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle_, ps::kInvalidDriveHandle);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_.path() / std::filesystem::path(name), std::ios::binary) << text;
    }
    sim::Vx7081Controller& vx() {
        return dynamic_cast<sim::Vx7081Controller&>(rig_->drive(0)->controller());
    }
    // The production job of port 1, with the pretest and the whole QC.
    std::unique_ptr<VRXTest7081> Job() {
        return legacytest::MakeVx7081ProductionJob(line_, handle_, 1, &row_, true);
    }
    // Runs the job on its worker to its end.
    void Run(VRXTest7081& job) {
        ASSERT_EQ(job.Begin(), 1);
        ASSERT_EQ(WaitForLegacyJob7081(&job, 600 * 1000, 10 * 1000, 50), 1);
    }
    static std::string Codes(const VRXTest7081& job) {
        return "step " + std::to_string(job.StepCode) + " error " + std::to_string(job.ErrorCode) +
               " detail " + std::to_string(job.DetailCode) + " qc " + std::to_string(job.QcResult);
    }
    // CID byte n of the drive's first ISP copy, as the QC reads it back.
    uint8_t DriveCid(uint32_t n) {
        const Bytes copy = vx().ReadIspCopy(0);
        EXPECT_GT(copy.size(), 384u + n);
        return copy.size() > 384u + n ? copy[384 + n] : 0;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<sim::Rig> rig_;
    ps::DriveHandle handle_ = ps::kInvalidDriveHandle;
    legacytest::Vx7081Line line_;
    legacytest::RowRecorder row_;
};

// The image of the line carries a SMART vendor id of its own (CID byte 79);
// a CID file that names none leaves it, and the QC takes it as it is.
TEST_F(ProducedQcTest, ASmartVendorIdTheCidFileLeavesAlonePasses) {
    line_.isp[384 + 79] = 0x5A;
    for (const char* key : {"", "SMARTVENDORID=0\r\n"}) {
        SCOPED_TRACE(key[0] == '\0' ? "no key" : key);
        Write("CID/Line7081.ini", std::string("[CID]\r\nAES=1\r\nQUICKERASE=1\r\nEnableNCQ=1\r\n") +
                                      key + "StrongPageOffset=0\r\n");
        OpenDrive();
        auto job = Job();
        Run(*job);
        EXPECT_EQ(job->StepCode, 240u) << Codes(*job);
        EXPECT_EQ(job->ErrorCode, 0u) << Codes(*job);
        EXPECT_EQ(DriveCid(79), 0x5A);
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
    // A vendor id the file names is written and checked.
    Write("CID/Line7081.ini",
          "[CID]\r\nAES=1\r\nQUICKERASE=1\r\nEnableNCQ=1\r\nSMARTVENDORID=7\r\n"
          "StrongPageOffset=0\r\n");
    OpenDrive();
    auto job = Job();
    Run(*job);
    EXPECT_EQ(job->ErrorCode, 0u) << Codes(*job);
    EXPECT_EQ(DriveCid(79), 7);
}

// EnableSmart on: the drive carries it (CID byte 36 bit 7) and passes its
// QC with the item selected and without selection; off, the bit stays clear.
TEST_F(ProducedQcTest, EnableSmartIsWrittenAndCheckedAlike) {
    struct Case {
        const char* name;
        int enableSmart;
        bool selection;
    } cases[] = {{"on, every item", 1, false},
                 {"on, EnableSmart selected", 1, true},
                 {"off, EnableSmart selected", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("CID/Line7081.ini", "[CID]\r\nAES=1\r\nQUICKERASE=1\r\nEnableNCQ=1\r\nEnableSmart=" +
                                      std::to_string(c.enableSmart) + "\r\nStrongPageOffset=0\r\n");
        OpenDrive();
        auto job = Job();
        if (c.selection) {
            job->PretestParams.QcItemSelect = 1;
            for (uint32_t code : {16u, 17u, 43u}) job->QcItemSwitches[code] = 1;
        }
        Run(*job);
        EXPECT_EQ(job->StepCode, 240u) << Codes(*job);
        EXPECT_EQ(job->ErrorCode, 0u) << Codes(*job);
        EXPECT_EQ((DriveCid(36) & 0x80) != 0, c.enableSmart != 0);
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// The form-factor check takes the drive settings the pretest sent: the
// configuration's keys of the job's form factor, in settings-page bytes 84
// and 85 (88 and 89 are the flash clocks).
TEST_F(ProducedQcTest, TheFormFactorCheckFindsTheSettingsThePretestSent) {
    struct Case {
        uint32_t formFactor;
        const char* keys;
    } cases[] = {
        {0, "SDR_DRVSetting1_VX7081=3\r\nSDR_DRVSetting2_VX7081=4\r\n"},
        {1, "2_5Inch_DRVSetting_1=33\r\n2_5Inch_DRVSetting_2=52\r\n"},
        {3, "NGFF_DRVSetting_1=12\r\nNGFF_DRVSetting_2=0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Write("Config/Line7081.ini",
              std::string("[TEST]\r\nFLASHID0=152\r\nFLASHID1=222\r\nFLASHID2=148\r\n"
                          "FLASHID3=147\r\nFLASHID4=118\r\nFLASHID5=81\r\n"
                          "[CID]\r\nFLASH_ID0=152\r\nFLASH_ID1=222\r\nFLASH_ID2=148\r\n"
                          "FLASH_ID3=147\r\nFLASH_ID4=118\r\nFLASH_ID5=81\r\nECCLEVEL=24\r\n"
                          "PAGESIZE=8\r\nPLANENUMBER=2\r\nSDR_FlshPLLFreq_VX7081=7\r\n"
                          "DDR_FlshPLLFreq_VX7081=9\r\n") +
                  c.keys);
        OpenDrive();
        auto job = Job();
        job->PretestParams.FormFactor = c.formFactor;
        job->QcValues[1] = 1;
        Run(*job);
        EXPECT_EQ(job->StepCode, 240u) << Codes(*job);
        EXPECT_EQ(job->ErrorCode, 0u) << Codes(*job);
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
    // A drive whose settings differ from the configuration's fails.
    OpenDrive();
    auto job = Job();
    job->PretestParams.FormFactor = 3;
    job->QcValues[1] = 1;
    Run(*job);
    ASSERT_EQ(job->ErrorCode, 0u) << Codes(*job);
    std::array<uint8_t, 512> settings = vx().SettingsPage();
    settings[85] = 1;
    vx().SetSettingsPage(settings);
    auto qc = Job();
    qc->PretestParams.FormFactor = 3;
    qc->QcValues[1] = 1;
    EXPECT_EQ(DoQCProcedure7081(qc.get()), 0);
    EXPECT_EQ(qc->ErrorCode, 215u) << Codes(*qc);
}

// The QC-only mode on a drive a production run finished: no step before it
// named the ISP copies' blocks, so the QC takes them from the drive.
TEST_F(ProducedQcTest, QcAloneFindsTheIspCopiesOfAProducedDrive) {
    OpenDrive();
    auto produced = Job();
    Run(*produced);
    ASSERT_EQ(produced->ErrorCode, 0u) << Codes(*produced);

    auto qc = Job();
    qc->QcOnlyMode = 1;
    qc->QcCheck2 = 1;  // the read-back copies are held to the image
    Run(*qc);
    // No step before it named the copies: the QC took them from the drive.
    EXPECT_EQ(qc->IspBlockHigh1 << 8 | qc->IspBlockLow1, sim::Vx7081Controller::kIspBlocks[0]);
    EXPECT_EQ(qc->IspBlockHigh1 << 8 | qc->IspBlockLow2, sim::Vx7081Controller::kIspBlocks[1]);
    EXPECT_EQ(qc->StepCode, 179u) << Codes(*qc);
    EXPECT_EQ(qc->ErrorCode, 0u) << Codes(*qc);
    ASSERT_FALSE(row_.statuses.empty());
    EXPECT_EQ(row_.statuses.back().text, "QC Pass!");

    // A copy that really differs from the run's image is still found out.
    qc = Job();
    qc->QcOnlyMode = 1;
    qc->QcCheck2 = 1;
    qc->IspImage.get()[0x10000] ^= 0xFF;
    Run(*qc);
    EXPECT_EQ(qc->ErrorCode, 226u) << Codes(*qc);
}

}  // namespace
