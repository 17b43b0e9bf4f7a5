// The legacy worker with the real steps against the simulated VX7081 and its
// fixture, through Begin and the bounded wait: a full run, the fixture's
// lamps, a failed format, the pretest polling, the daily log, and the
// identity-update road on a produced drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_results.h"
#include "legacy_engine/legacy_worker.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/download_steps_fixture.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// A VX7081 fresh from assembly in a fixture port, its job as the page builds
// one for a full run, the steps and waits the real ones.
class RigWorkerTest : public DownloadStepsTest {
  protected:
    void SetUp() override {
        DownloadStepsTest::SetUp();
        ResetRunState();
        SetScanId(kDriveId.data());
        SetExpectedId(kDriveId.data());
        Reinstall("");
        StatusColumnIndex = 2;
    }
    void Reinstall(const std::string& keys) {
        Install(keys);
        job_.FlashIdCompareCount = 6;
        job_.PortIndex = 0;
        job_.PortNumber = 1;
        job_.ListCtrl = &rows_;
    }
    void TearDown() override {
        g_TesterType = 0;
        ResetLegacyWorkerSteps();
        ClearPortScanTables();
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

TEST_F(RigWorkerTest, TheFixtureSeesTheStartAndTheResultLamps) {
    struct Case {
        const char* keys;
        std::vector<Bytes> lamps;
        uint32_t error;
    } cases[] = {
        {"", {{0, 0, 1}, {1, 0, 0}}, 0},
        // The MPISP download refused (a failed vendor write): the fixture
        // shows the failure.
        {"FailOpcode=0x27\n", {{0, 0, 1}, {0, 1, 0}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Reinstall(c.keys);
        g_TesterType = kTesterFixture;
        ASSERT_EQ(job_.Begin(), 1);
        ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 60000), 1);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(Lamps(), c.lamps);
        EXPECT_EQ(Bytes(vx().tester().lamps(), vx().tester().lamps() + 3), c.lamps.back());
    }
    // Without a fixture the board is told nothing.
    Reinstall("");
    g_TesterType = kTesterPlainDisk;
    VX7081Thread(&job_);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_TRUE(Lamps().empty());
}

// The format leaves the drive closed when it fails: the fixture still hears
// of the failure, through the port's drive opened again.
TEST_F(RigWorkerTest, AFailedFormatTellsTheFixtureThroughTheDriveOpenedAgain) {
    struct Case {
        uint8_t portDrive;  // the port's drive in the scan's table; 0xFF none
        std::vector<Bytes> lamps;
    } cases[] = {{0, {{0, 0, 1}, {0, 1, 0}}}, {0xFF, {{0, 0, 1}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portDrive);
        Reinstall("");
        ResetRunState();
        ResetLegacyState();
        rows_ = RowRecorder{};
        g_TesterType = kTesterFixture;
        PortDriveTable[1] = c.portDrive;
        job_.FormatAfterRun = 1;
        LegacyWorkerSteps().FormatDisk = [](VRXTest7081* job) {
            job->ErrorCode = 166;
            job->DriveHandle = platform::storage::kInvalidDriveHandle;
            return 0;
        };
        VX7081Thread(&job_);
        EXPECT_EQ(job_.ErrorCode, 166u);
        EXPECT_EQ(job_.PhaseCode, 44u);
        EXPECT_EQ(Lamps(), c.lamps);
        EXPECT_EQ(job_.DriveHandle != platform::storage::kInvalidDriveHandle, c.portDrive == 0);
        // Booked as a failure either way.
        EXPECT_EQ(g_FailCount.load(), 1u);
        EXPECT_EQ(g_LegacyErrorCounts[166][1].load(), 1u);
        EXPECT_EQ(rows_.statuses.back().color, kLegacyFailColor);
        EXPECT_EQ(job_.DoneFlag, 1u);
        CloseDriveHandle(1, job_.DriveHandle, 0);
    }
}

// A produced drive whose replies are broken fails the run before the RDT
// result is taken, where it once passed: an info page (the first ISP
// copy's header) that reads erased or unfilled is no header, and the
// flash-ID compare that reads the running version from it fails; a
// bad-block table whose page range ends where it starts gives an empty
// original-bad table, and the RDT check fails. The same drive with its pages
// whole passes the check.
TEST_F(RigWorkerTest, BrokenRdtRepliesFailTheRunAtTheRdtCheck) {
    struct Case {
        const char* name;
        const char* keys;
        uint32_t step, error, subCode;
    };
    // The info page is page 0 of the first ISP copy's block (row 2).
    const Case cases[] = {
        {"info page erased", "FlashErasedPages=2:0\n", kStepFlashIdFirst, 2, 0},
        {"info page of zeros", "FlashZeroPages=2:0\n", kStepFlashIdFirst, 2, 0},
        {"no bad-block table pages", "BadTablePages=16:16\n", kStepRdt, 123, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reinstall(std::string("FwState=2\nRdtRunTime=86400\nRdtMaxTemp=61\nRdtLimits=70:5:3:3\n") +
                  c.keys);
        std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SN7081R");
        job_.CheckRdt = 1;
        job_.SkipSerialCheck = 1;
        ASSERT_EQ(job_.Begin(), 1);
        ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 60000), 1);
        EXPECT_EQ(job_.StepCode, c.step);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.SubCode, c.subCode);
        EXPECT_EQ(rows_.statuses.back().color, kLegacyFailColor);
        EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/Log file/RDTINFO/SN7081R_OriBad.bad"));
    }
    Reinstall("FwState=2\nRdtRunTime=86400\nRdtMaxTemp=61\nRdtLimits=70:5:3:3\n");
    std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SN7081R");
    job_.CheckRdt = 1;
    job_.SkipSerialCheck = 1;
    ASSERT_EQ(job_.Begin(), 1);
    ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 60000), 1);
    EXPECT_NE(job_.StepCode, static_cast<uint32_t>(kStepRdt)) << job_.ErrorCode;
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/Log file/RDTINFO/SN7081R_OriBad.bad"));
}

TEST_F(RigWorkerTest, AfterStartUpAGenesysTesterEndsThePretestPolling) {
    auto stopUnits = [this] {
        std::vector<uint8_t> out;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (r.cdb[0] == 0x1B) out.push_back(r.cdb[4]);
        }
        return out;
    };
    g_TesterType = kTesterGenesys;
    VX7081Thread(&job_);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_TRUE(stopUnits().empty()) << "not before the window stands";

    Reinstall("");
    g_LegacyStartedUp = 1;
    VX7081Thread(&job_);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(stopUnits(), std::vector<uint8_t>{0});
    EXPECT_TRUE(Lamps().empty());
}

TEST_F(RigWorkerTest, TheDailyLogGetsTheJobsLineWhenItsSwitchIsOn) {
    std::tm start{};
    start.tm_year = 2026 - 1900;
    start.tm_mon = 2;
    start.tm_mday = 4;
    SetLegacyRunStartTime(start);
    std::filesystem::create_directories(dir_ / "Log file");
    const auto log = dir_ / "Log file/20260304/Line7081_All.txt";
    std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SN0001");
    VX7081Thread(&job_);
    EXPECT_FALSE(std::filesystem::exists(log)) << "the switch is off";

    g_LegacyDailyLog = 1;
    Reinstall("FailOpcode=0x27\n");
    std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SN0002");
    VX7081Thread(&job_);
    ASSERT_EQ(job_.ErrorCode, 200u);
    EXPECT_EQ(job_.StepCode, 54u);
    const std::string text = testsupport::TempDir::read(log);
    EXPECT_EQ(text.rfind("Line7081 ; ", 0), 0u) << text;
    EXPECT_NE(text.find(" ; 0 ; c8 ; SN0002\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SN0001"), std::string::npos);
}

// The identity-update road: the job as the run fills it from the page's
// record, on a produced drive.
class IspUpdateRunTest : public Vx7081JobTest {
  protected:
    void TearDown() override {
        ResetRunState();
        Vx7081JobTest::TearDown();
    }
    void Run(const std::string& keys) {
        Install("FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\n" + keys);
        ResetRunState();
        CIDUpdatePortRecord record;
        record.DriveHandle = handle_;
        record.IspUpdateMode = 1;
        record.UpdateItems[kUpdateSerialNumber] = 1;
        std::snprintf(record.SerialNumber, sizeof record.SerialNumber, "%s", "LG8100000042");
        std::snprintf(record.ModelName, sizeof record.ModelName, "%s", "MODEL 7081");
        job_ = VRXTest7081{};
        job_.InitFromScanRecord(record, 3);
        job_.PortNumber = 3;
        job_.ListCtrl = &rows_;
        ASSERT_EQ(job_.Begin(), 1);
        ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 60000), 1);
    }
    std::string Serial() {
        Bytes identify(512);
        EXPECT_TRUE(ReadIdentify7081(&job_, identify.data()));
        return sim::Vx7081AtaText(identify.data() + 20, 20);
    }
    RowRecorder rows_;
};

TEST_F(IspUpdateRunTest, TheDriveTakesItsNewSerialAndThePortReadsUpdateSuccess) {
    Run("");
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(job_.StepCode, 185u);
    EXPECT_EQ(Serial(), "LG8100000042");
    ASSERT_FALSE(rows_.statuses.empty());
    EXPECT_EQ(rows_.statuses.back().text, "Update Success!");
    EXPECT_EQ(rows_.statuses.back().color, kLegacyPassColor);
    EXPECT_EQ(rows_.statuses.back().port, 3);
    EXPECT_EQ(PortStepCodes[2].load(), 185u);
    EXPECT_EQ(g_PassCount.load(), 1u);
}

TEST_F(IspUpdateRunTest, ADriveThatRefusesItsIspPagesKeepsItsSerialAndFails) {
    Run("FailOpcode=0x0A\n");
    EXPECT_EQ(job_.ErrorCode, 157u);
    EXPECT_EQ(Serial(), "OLDSERIAL01");
    EXPECT_EQ(rows_.statuses.back().color, kLegacyFailColor);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(g_LegacyErrorCounts[157][3].load(), 1u);
}

}  // namespace
