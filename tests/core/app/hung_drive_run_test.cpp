// A whole run of sixteen drives in which port 5's drive stops answering a
// write: the other ports open their drives while it hangs, run their whole
// road and end with their own results; port 5 ends only when its drive
// gives its command up, and is booked as a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/mass_production_app.h"
#include "platform/error.h"
#include "tests/core/app/run_fixture.h"

namespace runtest {
namespace {

// The hung command: it stays until the test lets it go.
class HangGate {
  public:
    void Hang() {
        std::unique_lock lock(mutex_);
        hung_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    // The guard only keeps a broken build from blocking for ever.
    bool WaitHung() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return hung_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool hung() {
        std::lock_guard lock(mutex_);
        return hung_;
    }
    bool released() {
        std::lock_guard lock(mutex_);
        return released_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hung_ = false;
    bool released_ = false;
};

// The rig, but the drives after the hung one open only once its command
// hangs: every one of those ports opens its drive while port 5 is stuck.
class AfterTheHangBackend : public ps::Backend {
  public:
    AfterTheHangBackend(std::shared_ptr<ps::Backend> rig, HangGate* gate, int hungDrive)
        : rig_(std::move(rig)), gate_(gate), hungDrive_(hungDrive) {}
    std::vector<int> PhysicalDrives() override { return rig_->PhysicalDrives(); }
    std::unique_ptr<ps::Device> OpenPhysicalDrive(int number, const ps::OpenOptions& options,
                                                  uint32_t* error) override {
        if (number > hungDrive_ && !gate_->WaitHung()) {
            *error = platform::kErrorSemTimeout;
            return nullptr;
        }
        return rig_->OpenPhysicalDrive(number, options, error);
    }
    std::unique_ptr<ps::Device> OpenVolume(char letter, const ps::OpenOptions& options,
                                           uint32_t* error) override {
        return rig_->OpenVolume(letter, options, error);
    }
    bool Describe(int number, ps::DriveInfo* info) override { return rig_->Describe(number, info); }
    int VolumeDisk(char letter) override { return rig_->VolumeDisk(letter); }
    uint32_t VolumeType(char letter) override { return rig_->VolumeType(letter); }
    std::unique_ptr<ps::DriveClaim> Claim(int number, uint32_t* error) override {
        return rig_->Claim(number, error);
    }

  private:
    std::shared_ptr<ps::Backend> rig_;
    HangGate* gate_;
    int hungDrive_;
};

class HungDriveRunTest : public RunTest {
  protected:
    void TearDown() override {
        gate_.Release();  // whatever happened, nothing stays stuck
        RunTest::TearDown();
    }
    HangGate gate_;
};

TEST_F(HungDriveRunTest, EveryOtherPortEndsWithItsOwnResultWhileOnePortsDriveHangs) {
    constexpr int kHungPort = 5;
    constexpr int kFailingPort = 9;
    sim::VxProfile failing = Healthy();
    failing.pretestResult = 0x05;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (port == kHungPort) {
            // Its firmware never answers a write; the host's driver would
            // give up only after the command's time-out.
            sim::DriveFaults faults;
            faults.timeoutOpcode = 0x2A;
            AddDrive(port, Healthy(), faults)->SetWaitForTesting([this](auto) { gate_.Hang(); });
        } else {
            AddDrive(port, port == kFailingPort ? failing : Healthy());
        }
    }
    ps::SetBackend(
        std::make_shared<AfterTheHangBackend>(rig_->MakeBackend(), &gate_, kHungPort - 1));
    Init();
    OnBUTTONStart(*page_);

    auto othersEnded = [] {
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (port != kHungPort && g_PortLaunch[port].state.load() != 2) return false;
        }
        return true;
    };
    // Guard only: with a port waiting on the hung drive this never comes.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!othersEnded() && std::chrono::steady_clock::now() < guard) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::string waiting;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (port != kHungPort && g_PortLaunch[port].state.load() != 2) {
            waiting += " " + std::to_string(port);
        }
    }
    EXPECT_EQ(waiting, "") << "ports held back by port " << kHungPort << "'s drive";
    ASSERT_TRUE(gate_.hung());
    EXPECT_FALSE(gate_.released());
    EXPECT_EQ(g_PortLaunch[kHungPort].state.load(), 1) << "its command still hangs";

    for (int port = 1; port <= kMaxPorts; ++port) {
        if (port == kHungPort) continue;
        SCOPED_TRACE(port);
        if (port == kFailingPort) {
            EXPECT_EQ(PortPassFail[port].load(), 2);
            EXPECT_EQ(PortResultMark(port), 49 * 256 + 0x05);
        } else {
            EXPECT_EQ(PortPassFail[port].load(), 1);
            EXPECT_EQ(PortResultMark(port), 0);
            EXPECT_EQ(RowStatus(port).rfind("Pass!  ", 0), 0u) << RowStatus(port);
        }
    }

    // The drive gives the write up: port 5 fails, and the run ends.
    gate_.Release();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortPassFail[kHungPort].load(), 2);
    EXPECT_NE(PortResultMark(kHungPort), 0);
    EXPECT_EQ(BuildPortResultMask(), (1u << (kHungPort - 1)) | (1u << (kFailingPort - 1)));
    EXPECT_EQ(g_PassCount.load(), 14u);
    EXPECT_EQ(g_FailCount.load(), 2u);
}

}  // namespace
}  // namespace runtest
