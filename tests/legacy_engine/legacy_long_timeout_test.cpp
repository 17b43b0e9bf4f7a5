// The long time-out of a code start (F1 28) belongs to the job that asked
// for it: three VX7081 drives side by side, one held inside its DRAM test's
// download while the others run, and the time-out each start command got.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "legacy_engine/legacy_dram.h"
#include "legacy_engine/legacy_job.h"
#include "legacy_engine/legacy_mpisp.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/support/legacy_rig.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace ps = platform::storage;

namespace {

using namespace legacytest;

constexpr int kDrives = 3;

// Holds the first multi-sector mailbox write (a download piece's data) that
// reaches its drive until the test lets it go.
class Gate {
  public:
    void Hook(const sim::CommandRecord& r) {
        const bool pieceData = !r.ata && r.cdb[0] == 0x2A && r.cdb[4] == 0x55 && r.cdb[5] == 0xAA &&
                               (r.cdb[7] << 8 | r.cdb[8]) > 1;
        if (!pieceData) return;
        std::unique_lock<std::mutex> hold(lock_);
        if (used_) return;
        used_ = true;
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return open_; });
    }
    void WaitHeld() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return held_; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool used_ = false;
    bool held_ = false;
    bool open_ = false;
};

class LongTimeoutTest : public LegacyRigTest {
  protected:
    void SetUp() override {
        LegacyRigTest::SetUp();
        platform::fs::SetProgramFolderForTesting(dir_.path());
        std::string text;
        for (int i = 0; i < kDrives; ++i) {
            text += "[Drive" + std::to_string(i) + "]\nSectors=0x400000\nController=VX7081\n";
        }
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(text + "TimeoutMicrosPerSecond=0\n", rig_));
        const uint8_t scanned[5] = {0x98, 0xDE, 0x94, 0x93, 0x76};
        for (int i = 0; i < 5; ++i) g_LegacyScanFlashId[i] = scanned[i];
        mpisp_ = sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp, sim::kVx7081MpispLoadAddress,
                                      65536 * 2 + 4096, "MPISP7081");
        dram_ = sim::MakeVx7081Image(sim::Vx7081CodeKind::kDramTest,
                                     sim::kVx7081DramTestLoadAddress, 65536 + 8192, "DRAM");
        for (int i = 0; i < kDrives; ++i) {
            handles_[i] = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(i));
            ASSERT_NE(handles_[i], ps::kInvalidDriveHandle);
            VRXTest7081& job = jobs_[i];
            job.DriveHandle = handles_[i];
            job.PortIndex = static_cast<uint32_t>(i);
            std::snprintf(job.ConfigName, sizeof job.ConfigName, "%s", "Line7081");
            job.MpImage = Held(mpisp_);
            job.MpImageSize = static_cast<uint32_t>(mpisp_.size());
            job.DramImage = Held(dram_);
            job.DramImageSize = static_cast<uint32_t>(dram_.size());
            vx(i).SetReceivedLog(true);
        }
        SettingFlags.TIMEOUT = 600;
    }
    void TearDown() override {
        for (ps::DriveHandle& h : handles_) {
            if (h != ps::kInvalidDriveHandle) ps::CloseDrive(h);
            h = ps::kInvalidDriveHandle;
        }
        platform::fs::SetProgramFolderForTesting("");
        LegacyRigTest::TearDown();
    }
    static LegacyImage Held(const Bytes& bytes) {
        LegacyImage image(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), image.get());
        return image;
    }
    sim::Vx7081Controller& vx(int i) {
        return dynamic_cast<sim::Vx7081Controller&>(rig_->drive(i)->controller());
    }
    // The time-outs the drive's code-start commands (F1 28) were sent with.
    std::vector<uint32_t> StartTimeouts(int i) {
        std::vector<uint32_t> out;
        for (const auto& r : vx(i).received()) {
            if (r.sector[0] == 0xF1 && r.sector[1] == 0x28) out.push_back(r.timeoutSeconds);
        }
        return out;
    }

    testsupport::TempDir dir_;
    ps::DriveHandle handles_[kDrives] = {ps::kInvalidDriveHandle, ps::kInvalidDriveHandle,
                                         ps::kInvalidDriveHandle};
    VRXTest7081 jobs_[kDrives];
    Bytes mpisp_;
    Bytes dram_;
};

TEST_F(LongTimeoutTest, NoPortStretchesOrShortensAnotherPortsStart) {
    // Port 1's DRAM test is held inside its download, its long time-out
    // asked for; port 2 starts its MPISP and port 3 runs a DRAM test of its
    // own to the end meanwhile.
    Gate gate;
    rig_->drive(0)->SetBeforeCommandForTesting(
        [&gate](const sim::CommandRecord& r) { gate.Hook(r); });
    int held = -1;
    std::thread port1([&] { held = DramTest7081(&jobs_[0]); });
    gate.WaitHeld();

    EXPECT_EQ(DL_MPISP7081(&jobs_[1]), 1) << jobs_[1].SubCode;
    EXPECT_EQ(DramTest7081(&jobs_[2]), 1) << jobs_[2].SubCode;
    gate.Open();
    port1.join();
    rig_->drive(0)->SetBeforeCommandForTesting(nullptr);
    EXPECT_EQ(held, 1) << jobs_[0].SubCode;

    // The MPISP start asks for no long time-out; each DRAM test's does.
    EXPECT_EQ(StartTimeouts(1), (std::vector<uint32_t>{60}));
    EXPECT_EQ(StartTimeouts(2), (std::vector<uint32_t>{3000}));
    EXPECT_EQ(StartTimeouts(0), (std::vector<uint32_t>{3000}))
        << "port 3 ending its DRAM test does not cut port 1's start short";
    for (const VRXTest7081& job : jobs_) EXPECT_EQ(job.LongCommandFlag, 0u);
}

}  // namespace
