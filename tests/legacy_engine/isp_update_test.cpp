// The ISP update against a simulated VX7081: what it refuses before it
// touches the flash, the card reset and its polls, and the identity it
// shows in the port's row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "legacy_engine/legacy_isp_update.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace legacytest {
namespace {

constexpr uint32_t kTesterFixture = 1;
// A produced drive that runs its ISP.
const std::string kProduced = "FwState=2\nIspInstalled=1\n";

class IspUpdateTest : public Vx7081JobTest {
  protected:
    void SetUp() override {
        Vx7081JobTest::SetUp();
        StatusColumnIndex = 1;
        SerialColumnIndex = 2;
        ModelColumnIndex = 3;
        FirmwareColumnIndex = 4;
    }
    void InstallDrive(const std::string& keys) {
        Install(keys);
        job_.StepCode = 185;
        job_.ListCtrl = &row_;
        row_ = RowRecorder{};
    }
    size_t Sent(uint8_t direction, uint8_t opcode) {
        size_t n = 0;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == direction && r.sector[1] == opcode) ++n;
        }
        return n;
    }
    // Page 0 of both ISP copies as the flash holds them.
    std::vector<Bytes> IspCopies() {
        std::vector<Bytes> copies;
        for (uint16_t block : sim::Vx7081Controller::kIspBlocks) {
            Bytes page(vx().flash().geometry().rawPageBytes());
            vx().flash().Read({0, 0, 0, block, 0}, page.data());
            copies.push_back(page);
        }
        return copies;
    }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> texts;
        for (const auto& s : row_.statuses) texts.push_back(s.text);
        return texts;
    }

    RowRecorder row_;
};

TEST_F(IspUpdateTest, RefusalsBeforeTheFlashIsTouched) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t error;
        uint32_t detail;
    } cases[] = {
        {"the flash ID cannot be read", kProduced + "FailOpcode=0x20\n", 2, 0},
        {"the controller runs its ROM code", "", 155, 0},
        {"the parameter page cannot be read", kProduced + "FailOpcode=0x04\n", 10, 0},
        {"the first ISP page cannot be read", kProduced + "FailOpcode=0x0A\n", 157, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(c.keys);
        const std::vector<Bytes> before = IspCopies();
        job_.UpdateItems[kUpdateModelName] = 1;
        std::snprintf(job_.ModelName, sizeof job_.ModelName, "%s", "NEW MODEL");
        EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.ErrorDetail, c.detail);
        // Nothing erased, nothing written: both copies as they were.
        EXPECT_EQ(Sent(0xF0, 0x0C), 0u);
        EXPECT_EQ(Sent(0xF1, 0x0B), 0u);
        EXPECT_EQ(IspCopies(), before);
        EXPECT_EQ(Statuses().front(), "Initial ....");
    }
}

TEST_F(IspUpdateTest, CardResetWaitsForTheIsp) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t tester;
        bool ispErased;
        int expect;
        uint32_t error;
        size_t flashIdPolls;
        size_t testerPolls;
        sim::Vx7081State after;
    } cases[] = {
        {"a produced drive comes back in ISP", kProduced, 0, false, 1, 80, 1, 0,
         sim::Vx7081State::kIsp},
        {"through the fixture, which sees the drive", kProduced, kTesterFixture, false, 1, 80, 1, 1,
         sim::Vx7081State::kIsp},
        // No ISP copy left in the flash: the reset boots the ROM code, and
        // the poll gives up after ten flash-ID reads a second apart.
        {"a drive that boots its ROM code", kProduced, 0, true, 0, 80, 10, 0,
         sim::Vx7081State::kRomCode},
        {"the reset is not taken", kProduced + "FailOpcode=0x2C\n", 0, false, 0, 81, 0, 0,
         sim::Vx7081State::kIsp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(c.keys);
        if (c.ispErased) {
            for (uint16_t block : sim::Vx7081Controller::kIspBlocks) {
                for (int plane = 0; plane < vx().flash().geometry().planes; ++plane) {
                    ASSERT_TRUE(vx().flash().Erase(0, 0, plane, block));
                }
            }
        }
        g_TesterType = c.tester;
        g_sleeps.clear();
        EXPECT_EQ(CardReset7081(&job_), c.expect);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(Sent(0xF0, 0x20), c.flashIdPolls);
        size_t testerPolls = 0;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (!r.ata && r.cdb[0] == 0xF8) ++testerPolls;
        }
        EXPECT_EQ(testerPolls, c.testerPolls);
        if (c.flashIdPolls != 0) {
            // The reset's own waits (1 s, 3 s), then a second before each poll.
            const std::ptrdiff_t seconds = std::count(g_sleeps.begin(), g_sleeps.end(), 1000u);
            EXPECT_EQ(seconds, static_cast<std::ptrdiff_t>(1 + c.flashIdPolls + c.testerPolls));
            EXPECT_EQ(std::count(g_sleeps.begin(), g_sleeps.end(), 3000u), 1);
        }
        EXPECT_EQ(vx().state(), c.after);
    }
}

// The drive leaves the port while the host waits for the fixture to see it.
sim::LegacyTester* g_leaving = nullptr;
VRXTest7081* g_leavingJob = nullptr;
void LeaveWhileChecking(uint32_t milliseconds) {
    RecordSleep(milliseconds);
    if (g_leaving != nullptr && std::string(g_leavingJob->StatusText) == "Check ISP running") {
        g_leaving->Doze();
    }
}

TEST_F(IspUpdateTest, CardResetGivesUpWhenTheFixtureLosesTheDrive) {
    InstallDrive(kProduced + "WakeCycles=0\n");
    g_TesterType = kTesterFixture;
    g_leaving = &vx().tester();
    g_leavingJob = &job_;
    SetVendorSleep(LeaveWhileChecking);
    g_sleeps.clear();
    EXPECT_EQ(CardReset7081(&job_), 0);
    g_leaving = nullptr;
    EXPECT_EQ(job_.ErrorCode, 80u);
    EXPECT_EQ(job_.SubCode, 1u);
    size_t testerPolls = 0;
    for (const sim::CommandRecord& r : drive().CommandLog()) {
        if (!r.ata && r.cdb[0] == 0xF8) ++testerPolls;
    }
    EXPECT_EQ(testerPolls, 10u);
    // No flash-ID poll once the fixture gave up on the drive.
    EXPECT_EQ(Sent(0xF0, 0x20), 0u);
}

TEST_F(IspUpdateTest, NewIdentityGoesIntoTheRowBySwitch) {
    struct Case {
        const char* name;
        std::vector<int> items;
        std::vector<std::pair<PortCell, std::string>> cells;
    } cases[] = {
        {"nothing to show", {}, {}},
        {"serial number", {kUpdateSerialNumber}, {{PortCell::kSerial, "SN7081ABCDEF"}}},
        {"model and firmware",
         {kUpdateModelName, kUpdateFirmwareVersion},
         {{PortCell::kModel, "ACME SSD 128G"}, {PortCell::kFirmware, "FW1.23"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(kProduced + "Serial=SN7081ABCDEF\nModel=ACME SSD 128G\nFirmware=FW1.23\n");
        job_.PortIndex = 2;
        for (int item : c.items) job_.UpdateItems[item] = 1;
        EXPECT_EQ(ReadSerialToList7081(&job_), 1);
        ASSERT_EQ(row_.cells.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(row_.cells[i].port, 3);
            EXPECT_EQ(row_.cells[i].cell, c.cells[i].first);
            // The drive's text with its blank padding.
            EXPECT_EQ(row_.cells[i].text.substr(0, c.cells[i].second.size()), c.cells[i].second);
            EXPECT_EQ(row_.cells[i].text.find_first_not_of(' ', c.cells[i].second.size()),
                      std::string::npos);
        }
    }
}

TEST_F(IspUpdateTest, UnreadIdentityFailsTheRow) {
    InstallDrive(kProduced + "FailOpcode=0x3F\n");
    job_.UpdateItems[kUpdateSerialNumber] = 1;
    EXPECT_EQ(ReadSerialToList7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 9u);
    EXPECT_TRUE(row_.cells.empty());
}

}  // namespace
}  // namespace legacytest
