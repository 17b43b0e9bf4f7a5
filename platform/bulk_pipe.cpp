/*
 * Finds a USB device by hub and port, picks the interface to use from its raw configuration
 * descriptors and has the current backend open that interface's two bulk pipes. OpenDevicePipes
 * runs these steps in order and reports a failure through the last error. The backend sits in one
 * shared slot, so replacing it affects later opens.
 */
#include "platform/bulk_pipe.h"

#include "platform/backend_slot.h"
#include "platform/error.h"

namespace platform::bulk_pipe {

namespace {

BackendSlot<Backend> g_backend([] { return MakeLibusbBackend(); });

// Descriptor types and sizes as the USB standard defines them. The sizes serve as minimums, so
// longer descriptors are accepted.
constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kInterfaceType = 4;
constexpr uint8_t kEndpointType = 5;
constexpr size_t kConfigurationSize = 9;
constexpr size_t kInterfaceSize = 9;
constexpr size_t kEndpointSize = 7;
constexpr uint8_t kTransferTypeMask = 0x03;
constexpr uint8_t kBulk = 0x02;

int Refuse(uint32_t error) {
    SetLastError(error);
    return 0;
}

}  // namespace

bool FindBulkInterface(const std::vector<uint8_t>& all, BulkInterface* out) {
    // The first configuration; its total length covers its interfaces.
    if (all.size() < kConfigurationSize || all[0] < kConfigurationSize ||
        all[1] != kConfigurationType) {
        return false;
    }
    // Little-endian: bytes 0x20, 0x00 mean 32. Data beyond this total, such as a further
    // configuration, is not looked at.
    const size_t total = all[2] | static_cast<size_t>(all[3]) << 8;
    if (total < kConfigurationSize || total > all.size()) return false;

    BulkInterface found;
    int bulk = 0;
    bool inCandidate = false;  // an interface of alternate setting 0
    for (size_t at = all[0]; at + 2 <= total;) {
        const uint8_t length = all[at];
        // A length of 0 would keep the walk in place for ever, and one past the total would let
        // the field reads below leave the configuration.
        if (length < 2 || length > total - at) return false;
        const uint8_t type = all[at + 1];
        if (type == kInterfaceType) {
            if (length < kInterfaceSize) return false;
            inCandidate = all[at + 3] == 0;
            // Every interface descriptor starts afresh, so endpoints of two interfaces or
            // alternate settings are never paired.
            found = BulkInterface{};
            found.number = all[at + 2];
            bulk = 0;
        } else if (type == kEndpointType && inCandidate) {
            if (length < kEndpointSize) return false;
            if ((all[at + 3] & kTransferTypeMask) == kBulk) {
                Endpoint& endpoint = found.pipes[bulk];
                endpoint.address = all[at + 2];
                endpoint.maxPacket = static_cast<uint16_t>(all[at + 4] | all[at + 5] << 8);
                // Returning at the second bulk endpoint also keeps the index into pipes at 0 or 1.
                if (++bulk == 2) {
                    *out = found;
                    return true;
                }
            }
        }
        // Descriptors of other types are stepped over by their own length.
        at += length;
    }
    return false;
}

void SetBackend(std::shared_ptr<Backend> backend) {
    g_backend.Set(std::move(backend));
}

std::shared_ptr<Backend> CurrentBackend() {
    return g_backend.Get();
}

int OpenDevicePipes(std::string_view hubPath, int port, std::unique_ptr<Pipe>* pipe0,
                    std::unique_ptr<Pipe>* pipe1) {
    // Emptied first, so that every failure below leaves the caller without an old pipe.
    pipe0->reset();
    pipe1->reset();
    if (hubPath.empty() || port < 1) return Refuse(kErrorInvalidParameter);
    const usb::Topology tree = usb::CurrentBackend()->Walk();
    const usb::Node* hub = usb::FindHub(tree, hubPath);
    const usb::Node* device = hub != nullptr ? usb::DeviceOnPort(*hub, port) : nullptr;
    BulkInterface interface;
    if (device == nullptr || device->isHub ||
        !FindBulkInterface(device->configDescriptors, &interface)) {
        return Refuse(kErrorFileNotFound);
    }
    // Opened into locals and handed over only as a pair; if just one opened, it is released on
    // return.
    std::unique_ptr<Pipe> first;
    std::unique_ptr<Pipe> second;
    const uint32_t error = CurrentBackend()->Open(*device, interface, &first, &second);
    if (error != kErrorSuccess || !first || !second) {
        return Refuse(error != kErrorSuccess ? error : kErrorFileNotFound);
    }
    *pipe0 = std::move(first);
    *pipe1 = std::move(second);
    return 1;
}

}  // namespace platform::bulk_pipe
