// The backend a platform module talks to: replaceable (tests, the simulated
// rig), made on first use from the machine's own when none was set.
#pragma once

#include <memory>
#include <mutex>

namespace platform {

template <typename Backend>
class BackendSlot {
  public:
    using Factory = std::shared_ptr<Backend> (*)();
    explicit BackendSlot(Factory makeDefault) : makeDefault_(makeDefault) {}

    void Set(std::shared_ptr<Backend> backend) {
        std::lock_guard<std::mutex> lock(mutex_);
        backend_ = std::move(backend);
    }
    std::shared_ptr<Backend> Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!backend_) backend_ = makeDefault_();
        return backend_;
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<Backend> backend_;
    Factory makeDefault_;
};

}  // namespace platform
