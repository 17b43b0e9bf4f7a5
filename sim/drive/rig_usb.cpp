// The rig as a USB backend: its host controllers, hubs and the drives'
// bridges on their ports, as the tree stands at each walk.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"

namespace sim {

namespace {

// What a rig's USB-to-SATA bridge tells of itself: one configuration with
// one bulk-only mass-storage interface, a bulk-in and a bulk-out endpoint of
// 512-byte packets (a high-speed bridge).
std::vector<uint8_t> BridgeDescriptors() {
    return {
        9,    2,    32,
        0,    1,    1,
        0,    0x80, 50,  // configuration
        9,    4,    0,
        0,    2,    0x08,
        0x06, 0x50, 0,  // interface 0
        7,    5,    kRigBridgeEndpointIn,
        0x02, 0x00, 0x02,
        0,  // bulk in
        7,    5,    kRigBridgeEndpointOut,
        0x02, 0x00, 0x02,
        0,  // bulk out
    };
}

}  // namespace

platform::usb::Node Rig::State::Build(const std::string& hub, int ports, int depth) const {
    platform::usb::Node node;
    node.connected = true;
    node.isHub = true;
    node.driverKey = "rig-" + hub;
    node.ports.resize(static_cast<size_t>(ports));
    if (depth > 7) return node;
    for (int p = 1; p <= ports; ++p) {
        const std::string place = hub + "." + std::to_string(p);
        platform::usb::Node& slot = node.ports[static_cast<size_t>(p - 1)];
        for (const auto& [name, child] : hubs) {
            if (child.on != place) continue;
            slot = Build("Hub" + name, child.ports, depth + 1);
            slot.vendorId = child.vendorId;
            slot.productId = child.productId;
        }
        for (const auto& [number, drive] : drives) {
            const DriveConfig& config = drive->config();
            if (drive->gone() || config.usbPort != place) continue;
            slot.connected = true;
            slot.vendorId = config.usbVendor;
            slot.productId = config.usbProduct;
            slot.revision = config.usbRevision;
            slot.configDescriptors = BridgeDescriptors();
            slot.driverKey = "rig-drive" + std::to_string(number);
            char path[160];
            std::snprintf(path, sizeof path, "\\\\?\\usbstor#disk&ven_%04x&prod_%04x#rigdrive%d#%s",
                          config.usbVendor, config.usbProduct, number,
                          platform::usb::kDiskInterfaceClass);
            slot.diskInterface = path;
            slot.disk = number;
        }
    }
    return node;
}

namespace {

class RigUsbBackend final : public platform::usb::Backend {
  public:
    explicit RigUsbBackend(std::shared_ptr<Rig::State> state) : state_(std::move(state)) {}

    platform::usb::Topology Walk() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        platform::usb::Topology topology;
        for (const auto& [index, ports] : state_->hosts) {
            topology.controllers.push_back(state_->Build("Host" + std::to_string(index), ports, 0));
        }
        return topology;
    }

  private:
    std::shared_ptr<Rig::State> state_;
};

}  // namespace

std::shared_ptr<platform::usb::Backend> Rig::MakeUsbBackend() {
    return std::make_shared<RigUsbBackend>(state_);
}

}  // namespace sim
