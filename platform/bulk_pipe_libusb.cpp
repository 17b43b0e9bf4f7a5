// The bulk pipes of a real USB device, through libusb-1.0: the device is the
// one at the tree's place (its bus and the chain of hub ports in its sysfs
// name, "1-2.3"), its interface is claimed (the kernel's driver of it, such
// as usb-storage, steps aside while the pipes are open and comes back after)
// and each pipe is one bulk endpoint of it.
#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bulk_pipe.h"
#include "platform/error.h"

namespace platform::bulk_pipe {

namespace {

// USB allows seven tiers of hubs below a root hub.
constexpr int kMaxPortChain = 7;

uint32_t ErrorOf(int libusbError) {
    switch (libusbError) {
        case LIBUSB_SUCCESS:
            return kErrorSuccess;
        case LIBUSB_ERROR_TIMEOUT:
            return kErrorSemTimeout;
        case LIBUSB_ERROR_PIPE:  // the endpoint stalled
            return kErrorGenFailure;
        case LIBUSB_ERROR_NO_DEVICE:
            return kErrorDevNotExist;
        case LIBUSB_ERROR_NOT_FOUND:
            return kErrorFileNotFound;
        case LIBUSB_ERROR_ACCESS:
            return kErrorAccessDenied;
        case LIBUSB_ERROR_BUSY:
            return kErrorSharingViolation;
        case LIBUSB_ERROR_INVALID_PARAM:
            return kErrorInvalidParameter;
        case LIBUSB_ERROR_NO_MEM:
            return kErrorNotEnoughMemory;
        case LIBUSB_ERROR_OVERFLOW:  // the device sent more than was asked for
        case LIBUSB_ERROR_IO:
            return kErrorIoDevice;
        default:
            return kErrorGenFailure;
    }
}

// "1-2.3": bus 1, port 2 of its root hub, port 3 of the hub there. false
// for a name of another form (a root hub's, or no Linux device name).
bool ParsePlace(const std::string& name, int* bus, std::vector<uint8_t>* chain) {
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string::npos) return false;
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    if (end != name.c_str() + dash || number < 1 || number > 255) return false;
    *bus = static_cast<int>(number);
    chain->clear();
    const char* at = name.c_str() + dash + 1;
    while (true) {
        const long port = std::strtol(at, &end, 10);
        if (end == at || port < 1 || port > 255 ||
            chain->size() == static_cast<size_t>(kMaxPortChain)) {
            return false;
        }
        chain->push_back(static_cast<uint8_t>(port));
        if (*end == '\0') return true;
        if (*end != '.') return false;
        at = end + 1;
    }
}

// The opened device with its claimed interface; both pipes share it.
class OpenDevice {
  public:
    OpenDevice(libusb_device_handle* handle, int interface)
        : handle_(handle), interface_(interface) {}
    ~OpenDevice() {
        libusb_release_interface(handle_, interface_);
        libusb_close(handle_);
    }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    libusb_device_handle* handle() const { return handle_; }

  private:
    libusb_device_handle* handle_;
    int interface_;
};

class LibusbPipe final : public Pipe {
  public:
    LibusbPipe(std::shared_ptr<OpenDevice> device, Endpoint endpoint)
        : device_(std::move(device)), endpoint_(endpoint) {}

    int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
              uint32_t* systemError) override {
        return Transfer(const_cast<uint8_t*>(bytes), length, false, moved, systemError);
    }
    int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) override {
        return Transfer(bytes, length, true, moved, systemError);
    }

  private:
    int Transfer(uint8_t* bytes, uint32_t length, bool in, uint32_t* moved, uint32_t* systemError) {
        *moved = 0;
        *systemError = kErrorSuccess;
        if (endpoint_.in() != in) {
            *systemError = kErrorInvalidFunction;
            return 0;
        }
        if (length > static_cast<uint32_t>(INT_MAX) || (bytes == nullptr && length != 0)) {
            *systemError = kErrorInvalidParameter;
            return 0;
        }
        int transferred = 0;
        const int result =
            libusb_bulk_transfer(device_->handle(), endpoint_.address, bytes,
                                 static_cast<int>(length), &transferred, timeoutMs());
        *moved = transferred > 0 ? static_cast<uint32_t>(transferred) : 0;
        if (result == LIBUSB_SUCCESS) return 1;
        *systemError = ErrorOf(result);
        return 0;
    }

    std::shared_ptr<OpenDevice> device_;
    Endpoint endpoint_;
};

class LibusbBackend final : public Backend {
  public:
    ~LibusbBackend() override {
        if (context_ != nullptr) libusb_exit(context_);
    }

    uint32_t Open(const usb::Node& node, const BulkInterface& interface,
                  std::unique_ptr<Pipe>* pipe0, std::unique_ptr<Pipe>* pipe1) override {
        int bus = 0;
        std::vector<uint8_t> chain;
        if (!ParsePlace(node.driverKey, &bus, &chain)) return kErrorFileNotFound;
        libusb_context* context = Context();
        if (context == nullptr) return kErrorFileNotFound;  // no USB to reach here

        libusb_device* found = nullptr;
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        for (ssize_t i = 0; i < count && found == nullptr; ++i) {
            uint8_t ports[kMaxPortChain] = {};
            const int depth = libusb_get_port_numbers(list[i], ports, kMaxPortChain);
            if (libusb_get_bus_number(list[i]) != bus || depth != static_cast<int>(chain.size()) ||
                !std::equal(chain.begin(), chain.end(), ports)) {
                continue;
            }
            // The same place may hold another device since the tree was
            // read; the bus address tells.
            if (node.devnum != 0 && libusb_get_device_address(list[i]) != node.devnum) continue;
            found = libusb_ref_device(list[i]);
        }
        if (count >= 0) libusb_free_device_list(list, 1);
        if (found == nullptr) return kErrorFileNotFound;

        libusb_device_handle* handle = nullptr;
        int result = libusb_open(found, &handle);
        libusb_unref_device(found);
        if (result != LIBUSB_SUCCESS) return ErrorOf(result);
        libusb_set_auto_detach_kernel_driver(handle, 1);
        result = libusb_claim_interface(handle, interface.number);
        if (result != LIBUSB_SUCCESS) {
            libusb_close(handle);
            return ErrorOf(result);
        }
        auto device = std::make_shared<OpenDevice>(handle, interface.number);
        *pipe0 = std::make_unique<LibusbPipe>(device, interface.pipes[0]);
        *pipe1 = std::make_unique<LibusbPipe>(device, interface.pipes[1]);
        return kErrorSuccess;
    }

  private:
    // Made on first use; none when the library finds no USB on this machine.
    libusb_context* Context() {
        std::call_once(once_, [this] {
            if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
        });
        return context_;
    }

    std::once_flag once_;
    libusb_context* context_ = nullptr;
};

}  // namespace

std::shared_ptr<Backend> MakeLibusbBackend() {
    return std::make_shared<LibusbBackend>();
}

}  // namespace platform::bulk_pipe
