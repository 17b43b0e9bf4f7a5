// A port's engine held at one of its steps until the test lets it go: the
// first engine of the port that reaches the step waits there before the
// step sends anything; later engines, and other ports', pass. Every step
// each port's engines reach is counted, so a test sees how many engine runs
// a drive got. A test shows what other roads do while a run is under way
// this way, never with a timer. One at a time (the engine has one step
// observer); the engine is let go when the holder goes.
#pragma once

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "engine/port_object.h"
#include "engine/worker.h"
#include "state/limits.h"

namespace testsupport {

class HeldStep {
  public:
    HeldStep(int port, uint32_t step) {
        Gate& gate = TheGate();
        std::lock_guard lock(gate.mutex);
        gate.port = port;
        gate.step = step;
        gate.armed = true;
        gate.reached = false;
        gate.released = false;
        gate.counts.clear();
        SetStepObserver(Observe);
    }
    ~HeldStep() {
        Release();
        SetStepObserver(nullptr);
    }
    HeldStep(const HeldStep&) = delete;
    HeldStep& operator=(const HeldStep&) = delete;

    // The engine waits at the step now (or did, before Release).
    bool Reached() const {
        Gate& gate = TheGate();
        std::lock_guard lock(gate.mutex);
        return gate.reached;
    }
    void Release() {
        Gate& gate = TheGate();
        {
            std::lock_guard lock(gate.mutex);
            gate.released = true;
        }
        gate.changed.notify_all();
    }
    // Handles events until the engine waits at the step; false when none
    // came within the ceiling (a hang would be the fault, not the test's).
    bool PumpUntilHeld(int ceilingMs = 60000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
        while (!Reached() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return Reached();
    }
    // How often the port's engines reached the step (one for each engine
    // run that got there).
    int Count(int port, uint32_t step) const {
        Gate& gate = TheGate();
        std::lock_guard lock(gate.mutex);
        const auto found = gate.counts.find({port, step});
        return found == gate.counts.end() ? 0 : found->second;
    }

  private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int port = 0;
        uint32_t step = 0;
        bool armed = false;
        bool reached = false;
        bool released = false;
        std::map<std::pair<int, uint32_t>, int> counts;
    };
    static Gate& TheGate() {
        static Gate gate;
        return gate;
    }
    static void Observe(const VRXTest* test, uint32_t step) {
        Gate& gate = TheGate();
        std::unique_lock lock(gate.mutex);
        const int port = test->image.port;
        ++gate.counts[{port, step}];
        if (!gate.armed || port != gate.port || step != gate.step || gate.reached) return;
        gate.reached = true;
        gate.changed.wait(lock, [&] { return gate.released; });
    }
};

}  // namespace testsupport
