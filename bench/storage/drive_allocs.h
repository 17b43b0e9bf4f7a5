// Tells the program's heap allocations from the simulated drive's own: a
// backend around the rig's whose devices count what the drive allocates while
// it serves a request (its sparse media, its flash pages). The program's road
// is what the counter shows less that.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "alloc_counter.h"
#include "bench/support/metered_backend.h"
#include "platform/storage.h"

namespace bench {

class DriveAllocations {
  public:
    // The allocations the drives made so far.
    uint64_t count() const { return meter_->count; }

    // The rig's backend with every device it opens counted.
    std::shared_ptr<platform::storage::Backend> Wrap(
        std::shared_ptr<platform::storage::Backend> inner) {
        return std::make_shared<benchsupport::MeteredBackend<Meter>>(std::move(inner), meter_);
    }

  private:
    // One benchmark thread: a plain count.
    struct Meter {
        static uint64_t Start() { return AllocationCount(); }
        void Stop(uint64_t started) { count += AllocationCount() - started; }
        uint64_t count = 0;
    };

    std::shared_ptr<Meter> meter_ = std::make_shared<Meter>();
};

}  // namespace bench
