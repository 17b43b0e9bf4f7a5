// Tells the program's time from the simulated drives': a backend around
// another whose devices add up the time their requests take, as CPU time of
// the calling thread (a latency the drive sleeps is none) and as wall time
// (the latency included). Ports running side by side add to one total.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "bench/support/metered_backend.h"

namespace benchsupport {

class DriveTime {
  public:
    // Seconds the drives took so far, on every thread.
    double cpuSeconds() const { return static_cast<double>(meter_->cpu.load()) * 1e-9; }
    double wallSeconds() const { return static_cast<double>(meter_->wall.load()) * 1e-9; }

    std::shared_ptr<platform::storage::Backend> Wrap(
        std::shared_ptr<platform::storage::Backend> inner) {
        return std::make_shared<MeteredBackend<Meter>>(std::move(inner), meter_);
    }

  private:
    struct Reading {
        uint64_t cpu;
        uint64_t wall;
    };

    struct Meter {
        static uint64_t Nanos(clockid_t clock) {
            timespec now{};
            clock_gettime(clock, &now);
            return static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                   static_cast<uint64_t>(now.tv_nsec);
        }
        static Reading Start() { return {Nanos(CLOCK_THREAD_CPUTIME_ID), Nanos(CLOCK_MONOTONIC)}; }
        void Stop(Reading started) {
            const Reading now = Start();
            cpu.fetch_add(now.cpu - started.cpu, std::memory_order_relaxed);
            wall.fetch_add(now.wall - started.wall, std::memory_order_relaxed);
        }
        std::atomic<uint64_t> cpu{0};
        std::atomic<uint64_t> wall{0};
    };

    std::shared_ptr<Meter> meter_ = std::make_shared<Meter>();
};

}  // namespace benchsupport
