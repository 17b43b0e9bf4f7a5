// The rig's bridges as bulk pipes: the device of a hub port (a drive's
// bridge, named "rig-drive<N>" in the rig's USB tree) opens as a bulk-only
// bridge of its own in front of that drive, its bulk-in endpoint one pipe
// and its bulk-out endpoint the other.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bulk_pipe.h"
#include "platform/error.h"
#include "sim/drive/bulk_bridge.h"
#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"

namespace sim {

namespace {

namespace bp = platform::bulk_pipe;

// The bridge both pipes of an open pair talk to; one transfer at a time, as
// a bridge serves them.
struct SharedBridge {
    explicit SharedBridge(std::shared_ptr<Drive> drive) : bridge(std::move(drive)) {}
    std::mutex mutex;
    BulkOnlyBridge bridge;
};

class RigPipe final : public bp::Pipe {
  public:
    RigPipe(std::shared_ptr<SharedBridge> shared, bp::Endpoint endpoint)
        : shared_(std::move(shared)), endpoint_(endpoint) {}

    int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
              uint32_t* systemError) override {
        *moved = 0;
        if (endpoint_.in()) return Fail(systemError);
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->bridge.WritePipe(bytes, length, moved, systemError);
    }
    int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) override {
        *moved = 0;
        if (!endpoint_.in()) return Fail(systemError);
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->bridge.ReadPipe(bytes, length, moved, systemError);
    }

  private:
    // A pipe moves data its endpoint's way only.
    static int Fail(uint32_t* systemError) {
        *systemError = platform::kErrorInvalidFunction;
        return 0;
    }

    std::shared_ptr<SharedBridge> shared_;
    bp::Endpoint endpoint_;
};

class RigPipeBackend final : public bp::Backend {
  public:
    explicit RigPipeBackend(std::shared_ptr<Rig::State> state) : state_(std::move(state)) {}

    uint32_t Open(const platform::usb::Node& device, const bp::BulkInterface& interface,
                  std::unique_ptr<bp::Pipe>* pipe0, std::unique_ptr<bp::Pipe>* pipe1) override {
        static const std::string kPrefix = "rig-drive";
        if (device.driverKey.rfind(kPrefix, 0) != 0) return platform::kErrorFileNotFound;
        char* end = nullptr;
        const char* digits = device.driverKey.c_str() + kPrefix.size();
        const long number = std::strtol(digits, &end, 10);
        if (end == digits || *end != '\0') return platform::kErrorFileNotFound;
        // A drive that left the bus since the tree was read is not there.
        std::shared_ptr<Drive> drive = state_->Find(static_cast<int>(number));
        if (!drive) return platform::kErrorFileNotFound;
        if (interface.number != 0 || !(IsOurs(interface.pipes[0]) && IsOurs(interface.pipes[1]))) {
            return platform::kErrorFileNotFound;
        }
        auto shared = std::make_shared<SharedBridge>(std::move(drive));
        *pipe0 = std::make_unique<RigPipe>(shared, interface.pipes[0]);
        *pipe1 = std::make_unique<RigPipe>(shared, interface.pipes[1]);
        return platform::kErrorSuccess;
    }

  private:
    static bool IsOurs(const bp::Endpoint& endpoint) {
        return endpoint.address == kRigBridgeEndpointIn ||
               endpoint.address == kRigBridgeEndpointOut;
    }

    std::shared_ptr<Rig::State> state_;
};

}  // namespace

std::shared_ptr<bp::Backend> Rig::MakeBulkPipeBackend() {
    return std::make_shared<RigPipeBackend>(state_);
}

}  // namespace sim
