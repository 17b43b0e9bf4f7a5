// A command held inside a simulated drive until the test lets it go: the
// first command of the drive that waits out its time-out (a drive set to
// hang) blocks in that wait until Release, or with kFirstCommand the first
// command the drive is sent from now on; later ones pass at once. A test
// shows what happens while a drive is busy with it, without timing anything.
// The command is let go when the holder goes, so no thread stays blocked
// when a test fails half-way.
#pragma once

#include <QCoreApplication>
#include <QTimer>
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
        void Hold() {
            std::unique_lock lock(mutex);
            if (reached) return;
            reached = true;
            changed.wait(lock, [this] { return open; });
        }
    };
    std::shared_ptr<Gate> gate_;
};

}  // namespace testsupport
