// The DRAM test against the simulated VX7081 in its fixture: the settings
// of the configuration in the command that reaches the controller, the
// verdict of the test the controller runs, and the job's codes when a step
// of it fails.
#include "legacy_engine/legacy_dram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_job_settings.h"
#include "legacy_engine/legacy_results.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/download_steps_fixture.h"

namespace {

using namespace legacytest;

// The drive the identity-update scan saw: the rig's dies.
class DramTestSteps : public DownloadStepsTest {
  protected:
    void SetUp() override {
        DownloadStepsTest::SetUp();
        const uint8_t scanned[5] = {0x98, 0xDE, 0x94, 0x93, 0x76};
        for (int i = 0; i < 5; ++i) g_LegacyScanFlashId[i] = scanned[i];
    }
};

// ---- the DRAM test ----

TEST_F(DramTestSteps, DramTestPassesWithTheConfiguredSetting) {
    Install("DramSetting=0x35\nDramChips=2\n");
    WriteConfig(
        "DRAMSize=3\r\nDRAMSetting=1\r\nDRAMVENDOR=2\r\nDRAMCLOCK=1\r\nDRAMTESTLOOP=4\r\n"
        "DUALDRAM=1\r\n");
    g_TesterType = kTesterFixture;
    SettingFlags.TIMEOUT = 900;
    ASSERT_EQ(DramTest7081(&job_), 1);
    EXPECT_EQ(job_.ErrorCode, 162u) << "the worker clears it once the step passed";
    EXPECT_EQ(job_.DramFailKind, 0);
    EXPECT_EQ(job_.DramFailed, 0);
    EXPECT_EQ(row_.texts.front(), "DRAM TEST");
    EXPECT_STREQ(job_.StatusText, "Check DRAM TEST Result");
    auto got = Downloads();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& r : got) {
        EXPECT_EQ(r.sector[11], 0x30) << "clock and dual bits";
        EXPECT_EQ(r.sector[18], 0x35);
        EXPECT_EQ(r.sector[27], 4);
        EXPECT_EQ(Le32At(&r.sector[6]), kDramBase);
    }
    EXPECT_EQ(got[1].sector[1], 0x28);
    using W = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Watchdogs(), (W{{1, 1800}, {0, 0}}));
    EXPECT_NE(std::find(g_sleeps.begin(), g_sleeps.end(), 3000u), g_sleeps.end());
    // The start runs the test: it alone waits the long time-out.
    int longWrites = 0;
    for (const sim::CommandRecord& r : drive().CommandLog()) {
        if (r.timeoutSeconds == 3000) ++longWrites;
    }
    EXPECT_EQ(longWrites, 3) << "the start's command, its data and its status";
    EXPECT_EQ(job_.LongCommandFlag, 0u);
}

TEST_F(DramTestSteps, DramSettingByteAsTheBoardTrainsIt) {
    struct Case {
        const char* config;
        uint8_t byte18;
        uint8_t loops;        // byte 27
        const char* refused;  // the key whose value its field refuses, or nullptr
    } cases[] = {
        {"", 0x00, 0, nullptr},
        {"DRAMSize=3\r\nDRAMSetting=1\r\nDRAMVENDOR=2\r\nDRAMTESTLOOP=7\r\n", 0x35, 7, nullptr},
        {"DRAMSize=3\r\nDRAMSetting=1\r\nDRAMVENDOR=5\r\n", 0x31, 0, nullptr},
        {"DRAMSize=3\r\nDRAMSetting=1\r\nDRAMVENDOR=6\r\n", 0x31, 0, nullptr},
        // The widest value of each field fills its bits and no other's.
        {"DRAMSize=15\r\nDRAMSetting=1\r\nDRAMVENDOR=7\r\nDRAMTESTLOOP=255\r\n", 0xFF, 255,
         nullptr},
        // Values their fields refuse (a size or vendor past its bits, a byte
        // past its eight, another base) read as the default: none is cut or
        // spills into its neighbour's bits. The worker refuses such a file
        // before the drive gets anything.
        {"DRAMSize=0x13\r\nDRAMVENDOR=1\r\n", 0x02, 0, "DRAMSize"},
        {"DRAMSize=16\r\nDRAMVENDOR=1\r\n", 0x02, 0, "DRAMSize"},
        {"DRAMVENDOR=8\r\nDRAMSize=1\r\n", 0x10, 0, "DRAMVENDOR"},
        {"DRAMSetting=0x1C0\r\nDRAMSize=1\r\n", 0x10, 0, "DRAMSetting"},
        {"DRAMTESTLOOP=300\r\n", 0x00, 0, "DRAMTESTLOOP"},
        {"DRAMTESTLOOP=-1\r\n", 0x00, 0, "DRAMTESTLOOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        char keys[64];
        std::snprintf(keys, sizeof keys, "DramSetting=0x%02X\n", c.byte18);
        Install(keys);
        WriteConfig(c.config);
        const std::string problems = LegacyJobSettingsProblems7081(&job_);
        if (c.refused == nullptr) {
            EXPECT_EQ(problems, "");
        } else {
            EXPECT_NE(problems.find("/Config/Line7081.ini line "), std::string::npos) << problems;
            EXPECT_NE(problems.find(std::string("[TEST] ") + c.refused + ": \""), std::string::npos)
                << problems;
        }
        EXPECT_EQ(DramTest7081(&job_), 1);
        EXPECT_EQ(job_.DramFailKind, 0) << "trained";
        ASSERT_FALSE(Downloads().empty());
        EXPECT_EQ(Downloads().front().sector[18], c.byte18);
        EXPECT_EQ(Downloads().front().sector[27], c.loops);
    }
}

// The test image of one piece that is no whole number of sectors goes
// whole, padded with zeros, and no byte past the image is read.
TEST_F(DramTestSteps, DramTestImageOfOneShortPiece) {
    SetDramTest(1000);
    ASSERT_EQ(DramTest7081(&job_), 1);
    auto got = Downloads();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].data.size(), 1024u);
    EXPECT_TRUE(std::equal(dram_.begin() + 32, dram_.end(), got[0].data.begin()));
    EXPECT_TRUE(std::all_of(got[0].data.begin() + 1000, got[0].data.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(DramTestSteps, DramVerdicts) {
    struct Case {
        const char* name;
        const char* keys;
        const char* config;
        uint8_t kind;
        const char* report;  // the row's result text
    } cases[] = {
        {"bad cell", "DramBadCell=0x2345\n", "", 2, "DRAM TEST Fail(A2),DRAM Miss Compare"},
        {"bad cell in the untested second chip", "DramChips=2\nDramBadCell=0x11000\n", "", 0,
         nullptr},
        {"bad cell in the second chip, dual", "DramChips=2\nDramBadCell=0x11000\n",
         "DUALDRAM=1\r\n", 2, "DRAM TEST Fail(A2),DRAM Miss Compare"},
        {"another DRAM setting", "DramSetting=0x02\n", "DRAMVENDOR=5\r\n", 1,
         "DRAM TEST Fail(A2),DRAM Training Fail"},
        {"dual asked of one chip", "", "DUALDRAM=1\r\n", 1,
         "DRAM TEST Fail(A2),DRAM Training Fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        WriteConfig(c.config);
        EXPECT_EQ(DramTest7081(&job_), c.kind == 0 ? 1 : 0);
        EXPECT_EQ(job_.ErrorCode, 162u);
        EXPECT_EQ(job_.DramFailKind, c.kind);
        EXPECT_EQ(job_.DramResult, c.kind);
        EXPECT_EQ(job_.DramFailed, 0);
        if (c.report != nullptr) {
            ReportPortResult7081(&job_, job_.ErrorCode, job_.SubCode);
            EXPECT_EQ(row_.texts.back(), c.report);
        }
    }
}

TEST_F(DramTestSteps, DramTestNeedsTheRomCode) {
    Install("FwState=2\nIspInstalled=1\n");
    g_TesterType = kTesterFixture;
    EXPECT_EQ(DramTest7081(&job_), 0);
    EXPECT_EQ(job_.DramFailed, 1);
    EXPECT_EQ(job_.ErrorCode, 162u);
    EXPECT_TRUE(Downloads().empty());
    EXPECT_TRUE(Watchdogs().empty());
    EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
    ReportPortResult7081(&job_, job_.ErrorCode, job_.SubCode);
    EXPECT_EQ(row_.texts.back(), "It's not ROM code mode when DRAM testing!");
}

TEST_F(DramTestSteps, DramTestFailures) {
    struct Case {
        const char* name;
        const char* keys;
        uint32_t testerType;
        uint32_t payload;  // 0: no image
        uint32_t subCode;
    } cases[] = {
        {"flash ID unreadable", "FailOpcode=0x20\n", kTesterPlainDisk, 8192, 1},
        {"another flash than the scan saw", "FlashId=EC D7 14 76 54\n", kTesterPlainDisk, 8192, 1},
        {"no image", "", kTesterPlainDisk, 0, 6},
        {"watchdog refused by a plain board", "Tester=None\n", kTesterFixture, 8192, 2},
        {"first of three refused", "FailOpcode=0x27\n", kTesterPlainDisk, 0x28000, 8},
        {"last of three refused", "FailOpcode=0x27\nFailOnCount=3\n", kTesterPlainDisk, 0x28000, 7},
        {"single piece refused", "FailOpcode=0x27\n", kTesterPlainDisk, 8192, 9},
        {"start refused", "FailOpcode=0x28\n", kTesterPlainDisk, 8192, 5},
        {"verdict unreadable", "FailOpcode=0x20\nFailOnCount=2\n", kTesterPlainDisk, 8192, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        g_TesterType = c.testerType;
        if (c.payload == 0) {
            job_.DramImage = nullptr;
            job_.DramImageSize = 0;
        } else {
            SetDramTest(c.payload);
        }
        EXPECT_EQ(DramTest7081(&job_), 0);
        EXPECT_EQ(job_.SubCode, c.subCode);
        EXPECT_EQ(job_.DramFailKind, 0);
        EXPECT_EQ(job_.LongCommandFlag, 0u) << "no long time-out left behind";
    }
}

}  // namespace

namespace {

using namespace legacytest;

// A configuration name as long as its field has no terminator in it.
TEST_F(DownloadStepsTest, DramSettingsOfAConfigurationNamedToTheFieldsEnd) {
    const std::string name(sizeof job_.ConfigName, 'L');
    Install("DramSetting=0x35\n");
    std::memcpy(job_.ConfigName, name.data(), name.size());
    dir_.write("Config/" + name + ".ini",
               "[TEST]\r\nDRAMSize=3\r\nDRAMSetting=1\r\nDRAMVENDOR=2\r\n");
    const LegacyDramSettings settings = ReadDramSettings7081(&job_);
    EXPECT_EQ(settings.size, 3);
    EXPECT_EQ(settings.setting, 1);
    EXPECT_EQ(settings.vendor, 2);
}

}  // namespace
