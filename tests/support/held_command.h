// A command held inside a simulated drive until the test lets it go: the
// first command of the drive that waits out its time-out (a drive set to
// hang) blocks in that wait until Release, or with kFirstCommand the first
// command the drive is sent from now on, or the first that a test's
// predicate picks (a command in the middle of a vendor command's sequence);
// later ones pass at once. A test shows what happens while a drive is busy
// with it, without timing anything.
// The command is let go when the holder goes, so no thread stays blocked
// when a test fails half-way.
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "sim/drive/drive.h"

namespace testsupport {

class HeldCommand {
  public:
    enum class Which { kFirstTimeOut, kFirstCommand };
    explicit HeldCommand(sim::Drive& drive, Which which = Which::kFirstTimeOut)
        : gate_(std::make_shared<Gate>()) {
        if (which == Which::kFirstCommand) {
            drive.SetBeforeCommandForTesting(
                [gate = gate_](const sim::CommandRecord&) { gate->Hold(); });
        } else {
            drive.SetWaitForTesting([gate = gate_](std::chrono::microseconds) { gate->Hold(); });
        }
    }
    // Holds the first command for which holdThis answers true (it sees
    // every command until then, on the commanding thread).
    HeldCommand(sim::Drive& drive, std::function<bool(const sim::CommandRecord&)> holdThis)
        : gate_(std::make_shared<Gate>()) {
        drive.SetBeforeCommandForTesting(
            [gate = gate_, holdThis = std::move(holdThis)](const sim::CommandRecord& record) {
                if (!gate->Passed() && holdThis(record)) gate->Hold();
            });
    }
    ~HeldCommand() { Release(); }
    HeldCommand(const HeldCommand&) = delete;
    HeldCommand& operator=(const HeldCommand&) = delete;

    // A command is held now (or was, before Release).
    bool Reached() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->reached;
    }
    void Release() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->changed.notify_all();
    }
    // Runs fn on the user-interface thread once a command is held: inside
    // whatever event loop runs then (a handler's wait for its worker too).
    void WhenHeld(std::function<void()> fn) {
        QTimer::singleShot(0, [this, fn = std::move(fn)]() mutable {
            if (Reached()) {
                fn();
            } else {
                WhenHeld(std::move(fn));
            }
        });
    }
    // Handles events until a command is held; false when none came within
    // the ceiling (a hang would be the fault, not the test's).
    bool PumpUntilHeld(int ceilingMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
        while (!Reached() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return Reached();
    }

  private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool open = false;
        bool Passed() {
            std::lock_guard lock(mutex);
            return reached;
        }
        void Hold() {
            std::unique_lock lock(mutex);
            if (reached) return;
            reached = true;
            changed.wait(lock, [this] { return open; });
        }
    };
    std::shared_ptr<Gate> gate_;
};

// The reply read of the first vendor command from now on: a READ(10) of
// the mailbox sector right after a block was written there.
inline std::function<bool(const sim::CommandRecord&)> MailboxReplyRead() {
    constexpr uint32_t kMailbox = 0x55AA;
    // Shared: the drive runs a copy of its hook for each command.
    auto written = std::make_shared<std::atomic<bool>>(false);
    return [written](const sim::CommandRecord& r) {
        const uint32_t lba = static_cast<uint32_t>(r.cdb[2]) << 24 |
                             static_cast<uint32_t>(r.cdb[3]) << 16 |
                             static_cast<uint32_t>(r.cdb[4]) << 8 | r.cdb[5];
        if (r.ata || lba != kMailbox) return false;
        if (r.cdb[0] == 0x2A) *written = true;
        return r.cdb[0] == 0x28 && written->load();
    };
}

}  // namespace testsupport
