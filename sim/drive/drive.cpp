// A simulated drive's own state, under its lock: how it is built (its
// controller and the fixture board in front of it), its opens and the other
// program's hold, the sector store between commands, the test hooks and the
// command log, and the wait of a command that got no answer. The commands
// themselves come by drive_scsi.cpp and drive_ata.cpp.
#include "sim/drive/drive.h"

#include <chrono>
#include <thread>

namespace sim {

// Reserves the next bytes of the caller's buffer and counts them as transferred at once, so the
// controller must fill them. With 1024 bytes in all and 512 used, a request for 1024 is refused
// and marks overrun_. A request for 0 bytes passes in either direction.
uint8_t* DataPort::ToHost(uint64_t bytes) {
    if ((bytes != 0 && direction_ != Direction::kIn) || bytes > length_ - transferred_) {
        overrun_ = true;
        return nullptr;
    }
    uint8_t* at = data_ + transferred_;
    transferred_ += static_cast<uint32_t>(bytes);
    return at;
}

// Shares the transferred_ cursor with ToHost, so successive calls return successive parts of the
// host's data.
const uint8_t* DataPort::FromHost(uint64_t bytes) {
    if ((bytes != 0 && direction_ != Direction::kOut) || bytes > length_ - transferred_) {
        overrun_ = true;
        return nullptr;
    }
    const uint8_t* at = data_ + transferred_;
    transferred_ += static_cast<uint32_t>(bytes);
    return at;
}

Drive::Drive(DriveConfig config, std::unique_ptr<Controller> controller)
    : config_(std::move(config)), controller_(std::move(controller)) {
    if (!controller_) controller_ = std::make_unique<Controller>();
    // The parameter has been moved from, so everything from here on reads config_.
    inUse_ = config_.inUse;
    const BridgeConfig& bridge = config_.bridge;
    bridgePowered_ = bridge.powered;
    if (bridge.kind == BridgeKind::kFixture) {
        LegacyTesterConfig front;
        front.kind = LegacyTesterKind::kFixture;
        front.port = bridge.port;
        front.card = bridge.card;
        front.powered = bridge.powered;
        front.config497 = bridge.config497;
        front.config511 = bridge.config511;
        front.asleepFromCommand = bridge.asleepFromCommand;
        front.wakeCycles = bridge.wakeCycles;
        fixture_ = std::make_unique<LegacyTester>(front);
    }
    controller_->Attached(config_);
}

bool Drive::inUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inUse_;
}

void Drive::SetInUse(bool inUse) {
    std::lock_guard<std::mutex> lock(mutex_);
    inUse_ = inUse;
}

void Drive::Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
}

bool Drive::gone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_;
}

uint64_t Drive::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void Drive::ReadStore(uint64_t lba, uint32_t count, uint8_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    store_.Read(lba, count, out);
}

void Drive::WriteStore(uint64_t lba, uint32_t count, const uint8_t* in) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_.Write(lba, count, in);
}

void Drive::SetWaitForTesting(Wait wait) {
    // The hooks have a mutex of their own, so setting one does not wait for a holder of mutex_.
    std::lock_guard<std::mutex> lock(hookMutex_);
    wait_ = std::move(wait);
}

void Drive::SetBeforeCommandForTesting(BeforeCommand hook) {
    std::lock_guard<std::mutex> lock(hookMutex_);
    beforeCommand_ = std::move(hook);
}

// Counts returns to an owner whose run had already ended: owners 1, 1, 2, 1 give one interleave,
// at the fourth command. Further commands of the same run add nothing, and owner 0 neither counts
// nor ends a run. It takes no lock although it changes state guarded by mutex_, so the caller must
// hold that.
void Drive::NoteOwner(uint64_t owner) {
    if (owner == 0 || owner == lastOwner_) return;
    if (earlierOwners_.count(owner) != 0) {
        if (interleaved_++ == 0) {
            // The + 1 numbers the current command, so this must run before commands_ counts it.
            firstInterleave_ = "command " + std::to_string(commands_ + 1) + " of work " +
                               std::to_string(owner) + " came after work " +
                               std::to_string(lastOwner_) + "'s, which came after its own";
        }
    }
    if (lastOwner_ != 0) earlierOwners_.insert(lastOwner_);
    lastOwner_ = owner;
}

uint64_t Drive::interleavedCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interleaved_;
}

std::string Drive::firstInterleave() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstInterleave_;
}

// Returns a copy, so the caller can run the hook without holding hookMutex_.
Drive::BeforeCommand Drive::BeforeCommandHook() const {
    std::lock_guard<std::mutex> lock(hookMutex_);
    return beforeCommand_;
}

void Drive::SetCommandLog(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    logging_ = on;
    // Cleared when switching off as well, so fetch the log with CommandLog first.
    log_.clear();
}

std::vector<CommandRecord> Drive::CommandLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// Shared opens can coexist; an exclusive one needs the drive to have no opens and then blocks all
// others. After two shared opens, an exclusive one fails until both are released.
bool Drive::Acquire(bool exclusive) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (exclusive_ || (exclusive && openCount_ > 0)) return false;
    exclusive_ = exclusive;
    ++openCount_;
    return true;
}

// Pass the same flag as to Acquire; an exclusive open released as shared would leave exclusive_
// set and block every later open.
void Drive::Release(bool exclusive) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (openCount_ > 0) --openCount_;
    if (exclusive) exclusive_ = false;
}

// Takes no lock itself, so the caller must hold mutex_, which guards log_ elsewhere.
void Drive::Record(const CommandRecord& record) {
    if (logging_) log_.push_back(record);
}

// The time-out is scaled by the configuration: 30 seconds at 1000 microseconds each wait 30 ms. A
// scale of 0 skips the sleep, but a hook is still called, with a wait of 0.
void Drive::WaitOut(uint32_t timeoutSeconds) {
    // Outside the lock: a hung command does not keep the rest of the
    // program from the drive's state.
    const std::chrono::microseconds wait(uint64_t{timeoutSeconds} * config_.timeoutMicrosPerSecond);
    Wait hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex_);
        // Copied so that the hook runs with hookMutex_ released and may itself set a new hook
        // without a deadlock.
        hook = wait_;
    }
    if (hook) {
        hook(wait);
    } else if (wait.count() != 0) {
        std::this_thread::sleep_for(wait);
    }
}

}  // namespace sim
