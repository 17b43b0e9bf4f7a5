// A drive that hangs inside a call never holds back another drive, nor the
// closing of its own handle. Each test blocks one call of drive 0 at a gate
// that only the test opens, and does the other drive's work meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/storage.h"

namespace ps = platform::storage;

namespace {

// A call that, once entered, stays until Open().
class Gate {
  public:
    void Pass() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void WaitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

enum class Blocked { kScsi, kAta, kClaim, kDescribe, kNothing };

struct HangState {
    Blocked blocked = Blocked::kNothing;
    Gate gate;
    std::atomic<int> scsiCalls{0};
    std::atomic<int> claims{0};
    std::atomic<int> destroyed{0};
};

// Drive 0's blocked call waits at the gate; drive 1 answers at once.
class HangDevice : public ps::Device {
  public:
    HangDevice(HangState* state, int number) : state_(state), number_(number) {}
    ~HangDevice() override { ++state_->destroyed; }
    void Scsi(const ps::ScsiRequest&, ps::ScsiReply& reply) override {
        ++state_->scsiCalls;
        if (number_ == 0 && state_->blocked == Blocked::kScsi) state_->gate.Pass();
        reply = ps::ScsiReply{};
    }
    void Ata(const ps::AtaRequest&, ps::AtaReply& reply) override {
        if (number_ == 0 && state_->blocked == Blocked::kAta) state_->gate.Pass();
        reply = ps::AtaReply{};
        reply.current.command = ps::kAtaStatusDrdy;
    }

  private:
    HangState* state_;
    int number_;
};

class HangBackend : public ps::Backend {
  public:
    explicit HangBackend(HangState* state) : state_(state) {}
    std::vector<int> PhysicalDrives() override { return {0, 1}; }
    std::unique_ptr<ps::Device> OpenPhysicalDrive(int number, const ps::OpenOptions&,
                                                  uint32_t* error) override {
        if (number != 0 && number != 1) {
            *error = platform::kErrorFileNotFound;
            return nullptr;
        }
        return std::make_unique<HangDevice>(state_, number);
    }
    std::unique_ptr<ps::Device> OpenVolume(char, const ps::OpenOptions&, uint32_t* error) override {
        *error = platform::kErrorFileNotFound;
        return nullptr;
    }
    bool Describe(int number, ps::DriveInfo* info) override {
        if (number == 0 && state_->blocked == Blocked::kDescribe && describeBlocks) {
            state_->gate.Pass();
        }
        info->busType = ps::kBusTypeSata;
        return number == 0 || number == 1;
    }
    std::unique_ptr<ps::DriveClaim> Claim(int number, uint32_t*) override {
        ++state_->claims;
        if (number == 0 && state_->blocked == Blocked::kClaim) state_->gate.Pass();
        return std::make_unique<ps::DriveClaim>();
    }
    // Opening describes the drive too; only the test's own call blocks.
    std::atomic<bool> describeBlocks{false};

  private:
    HangState* state_;
};

// The guard only keeps a broken build from hanging the suite: what is shown
// is that the work ends while drive 0's call is still held at its gate.
constexpr auto kGuard = std::chrono::seconds(60);

class StorageHangTest : public ::testing::TestWithParam<Blocked> {
  protected:
    void SetUp() override {
        state_.blocked = GetParam();
        backend_ = std::make_shared<HangBackend>(&state_);
        ps::SetBackend(backend_);
    }
    void TearDown() override {
        state_.gate.Open();
        if (stuck_.joinable()) stuck_.join();
        ps::SetBackend(nullptr);
    }

    // Starts drive 0's blocked call on a thread of its own and waits until
    // it sits at the gate. Its result arrives in stuckResult_.
    void BlockDriveZero(ps::DriveHandle handle) {
        if (GetParam() == Blocked::kDescribe) backend_->describeBlocks = true;
        stuck_ = std::thread([this, handle] {
            int result = 0;
            switch (GetParam()) {
                case Blocked::kScsi: {
                    const uint8_t cdb[10] = {0x2A};
                    ps::ScsiReply reply;
                    result = ps::ScsiPassThrough(handle, {cdb, 10}, reply);
                    break;
                }
                case Blocked::kAta: {
                    ps::AtaReply reply;
                    result = ps::AtaPassThrough(handle, ps::AtaRequest{}, reply);
                    break;
                }
                case Blocked::kClaim:
                    result = ps::LockDrive(handle);
                    break;
                case Blocked::kDescribe: {
                    ps::DriveInfo info;
                    result = ps::QueryDriveInfo(handle, &info);
                    break;
                }
                case Blocked::kNothing:
                    break;
            }
            stuckResult_ = result;
        });
        state_.gate.WaitEntered();
    }

    // Runs `work` while drive 0 stays blocked; false when it did not end.
    bool EndsWhileBlocked(const std::function<void()>& work) {
        auto done = std::async(std::launch::async, work);
        if (done.wait_for(kGuard) == std::future_status::ready) {
            done.get();
            return true;
        }
        // Let the waiting call through so that the test can end.
        state_.gate.Open();
        done.wait();
        return false;
    }

    HangState state_;
    std::shared_ptr<HangBackend> backend_;
    std::thread stuck_;
    std::atomic<int> stuckResult_{-1};
};

TEST_P(StorageHangTest, AnotherDriveOpensWorksAndClosesWhileOneCallHangs) {
    ps::DriveHandle zero = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(zero, ps::kInvalidDriveHandle);
    BlockDriveZero(zero);

    int opened = 0, commanded = 0, locked = 0, described = 0, unlocked = 0, closed = 0;
    ASSERT_TRUE(EndsWhileBlocked([&] {
        ps::DriveHandle one = ps::OpenDrive("\\\\.\\PhysicalDrive1");
        opened = one != ps::kInvalidDriveHandle;
        locked = ps::LockDrive(one);
        const uint8_t cdb[10] = {0x28};
        ps::ScsiReply reply;
        commanded = ps::ScsiPassThrough(one, {cdb, 10}, reply);
        ps::DriveInfo info;
        described = ps::QueryDriveInfo(one, &info);
        unlocked = ps::UnlockDrive(one);
        closed = ps::CloseDrive(one);
    })) << "drive 1 waited on drive 0's call";
    EXPECT_TRUE(state_.gate.entered());
    EXPECT_EQ(stuckResult_, -1) << "drive 0's call was still held";
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(commanded, 1);
    EXPECT_EQ(described, 1);
    EXPECT_EQ(unlocked, 1);
    EXPECT_EQ(closed, 1);

    // Drive 0's call ends with its own result once its drive answers.
    state_.gate.Open();
    stuck_.join();
    EXPECT_EQ(stuckResult_, 1);
    EXPECT_EQ(ps::CloseDrive(zero), 1);
}

std::string BlockedName(const ::testing::TestParamInfo<Blocked>& param) {
    static const char* const kNames[] = {"Scsi", "Ata", "Claim", "Describe", "Nothing"};
    return kNames[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(EachCallThatReachesTheDrive, StorageHangTest,
                         ::testing::Values(Blocked::kScsi, Blocked::kAta, Blocked::kClaim,
                                           Blocked::kDescribe),
                         BlockedName);

class StorageHungCloseTest : public StorageHangTest {};

// The run that gives up on a hung port closes its handle and goes on: the
// close does not wait for the command, and the command, when it ends, still
// finds its device. Nothing later reaches it through the closed handle.
TEST_P(StorageHungCloseTest, TheHandleOfAHungCommandClosesAtOnce) {
    ps::DriveHandle zero = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(zero, ps::kInvalidDriveHandle);
    ASSERT_EQ(ps::LockDrive(zero), 1);
    BlockDriveZero(zero);

    int closed = 0;
    ASSERT_TRUE(EndsWhileBlocked([&] { closed = ps::CloseDrive(zero); }))
        << "the close waited for the hung command";
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(state_.destroyed, 0) << "the device went while its command ran";
    const uint8_t cdb[6] = {};
    ps::ScsiReply reply;
    const int callsBefore = state_.scsiCalls;
    EXPECT_EQ(ps::ScsiPassThrough(zero, {cdb, 6}, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorInvalidHandle);
    EXPECT_EQ(state_.scsiCalls, callsBefore);
    // The drive opens again meanwhile, under a handle of its own.
    ps::DriveHandle again = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(again, ps::kInvalidDriveHandle);
    EXPECT_NE(again, zero);
    EXPECT_EQ(ps::CloseDrive(again), 1);

    state_.gate.Open();
    stuck_.join();
    EXPECT_EQ(stuckResult_, 1);
    EXPECT_EQ(state_.destroyed, 2);
}

INSTANTIATE_TEST_SUITE_P(EachCommand, StorageHungCloseTest,
                         ::testing::Values(Blocked::kScsi, Blocked::kAta), BlockedName);

// Two handles of one drive share one claim, however their locks meet.
TEST(StorageClaimTest, HandlesOfOneDriveLockingAtOnceShareOneClaim) {
    HangState state;
    ps::SetBackend(std::make_shared<HangBackend>(&state));
    constexpr int kHandles = 8;
    for (int round = 0; round < 50; ++round) {
        std::vector<ps::DriveHandle> handles;
        for (int i = 0; i < kHandles; ++i)
            handles.push_back(ps::OpenDrive("\\\\.\\PhysicalDrive0"));
        std::vector<std::thread> threads;
        std::atomic<int> locked{0};
        for (ps::DriveHandle handle : handles) {
            threads.emplace_back([&locked, handle] { locked += ps::LockDrive(handle); });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(locked, kHandles);
        for (ps::DriveHandle handle : handles) EXPECT_EQ(ps::CloseDrive(handle), 1);
    }
    EXPECT_EQ(state.claims, 50) << "one claim a round, whatever the order of the locks";
    ps::SetBackend(nullptr);
}

// Sixteen ports open, command and close their drives at once: every open
// handle is its own, and no request reaches another port's device.
TEST(StorageSlotsTest, PortsOpeningAndClosingAtOnceNeverShareAHandle) {
    HangState state;
    ps::SetBackend(std::make_shared<HangBackend>(&state));
    std::mutex heldMutex;
    std::set<ps::DriveHandle> held;
    std::atomic<int> clashes{0}, failures{0};
    std::vector<std::thread> ports;
    for (int port = 0; port < 16; ++port) {
        ports.emplace_back([&, port] {
            for (int i = 0; i < 200; ++i) {
                ps::DriveHandle handle = ps::OpenDrive(port % 2 == 0 ? "\\\\.\\PhysicalDrive1"
                                                                     : "\\\\.\\PhysicalDrive0");
                if (handle == ps::kInvalidDriveHandle) {
                    ++failures;
                    continue;
                }
                {
                    std::lock_guard lock(heldMutex);
                    if (!held.insert(handle).second) ++clashes;
                }
                const uint8_t cdb[6] = {};
                ps::ScsiReply reply;
                if (ps::ScsiPassThrough(handle, {cdb, 6}, reply) != 1) ++failures;
                {
                    std::lock_guard lock(heldMutex);
                    held.erase(handle);
                }
                if (ps::CloseDrive(handle) != 1) ++failures;
            }
        });
    }
    for (std::thread& t : ports) t.join();
    EXPECT_EQ(clashes, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(state.scsiCalls, 16 * 200);
    EXPECT_EQ(state.destroyed, 16 * 200);
    ps::SetBackend(nullptr);
}

}  // namespace
