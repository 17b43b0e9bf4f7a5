// The bulk pipes of a USB device (a test fixture or a USB-to-SATA bridge)
// for talking to it directly with the bulk-only protocol: the device is found
// on its hub port in the USB tree (platform/usb), and its bulk endpoints are
// opened through a backend: the system's USB library (libusb-1.0) on this
// machine, or the simulated rig's bridges when MASTREL_SIM names a rig.
//
// PIPE00 and PIPE01 are the first two bulk endpoints of the device's first
// interface that has two, in the order its descriptor lists them; each pipe
// moves data one way only, as its endpoint does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/usb.h"

namespace platform::bulk_pipe {

// What a transfer may take unless the pipe's owner says otherwise.
inline constexpr uint32_t kDefaultTimeoutMs = 60000;

// One opened bulk pipe. A pipe is used by one thread at a time (its owner).
class Pipe {
  public:
    virtual ~Pipe() = default;
    // Up to length bytes out or in; *moved the bytes moved. 0 with
    // *systemError (a Windows number) when the pipe failed: 1 for the wrong
    // direction, 121 when the transfer did not end within the time-out, 31
    // for a stalled pipe, 55 for a device that left the bus.
    virtual int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
                      uint32_t* systemError) = 0;
    virtual int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) = 0;

    // How long one transfer may take, in milliseconds; 0 waits for as long
    // as it takes.
    void SetTimeout(uint32_t milliseconds) {
        timeoutMs_.store(milliseconds, std::memory_order_relaxed);
    }
    uint32_t timeoutMs() const { return timeoutMs_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint32_t> timeoutMs_{kDefaultTimeoutMs};
};

// A bulk endpoint of an interface descriptor.
struct Endpoint {
    uint8_t address = 0;  // bit 7: data in
    uint16_t maxPacket = 0;
    bool in() const { return (address & 0x80) != 0; }
};

// The interface whose first two bulk endpoints are PIPE00 and PIPE01.
struct BulkInterface {
    uint8_t number = 0;
    Endpoint pipes[2];
};

// The first interface (alternate setting 0) of the first configuration
// that has two bulk endpoints. false when there is none, or the
// descriptors' lengths do not hold together.
bool FindBulkInterface(const std::vector<uint8_t>& configDescriptors, BulkInterface* out);

class Backend {
  public:
    virtual ~Backend() = default;
    // Opens both pipes of the interface of a device of the current USB tree.
    // 0 with both set, else the Windows number (2 the device is not there,
    // 5 no access, 32 another driver or program holds it, 55 gone).
    virtual uint32_t Open(const usb::Node& device, const BulkInterface& interface,
                          std::unique_ptr<Pipe>* pipe0, std::unique_ptr<Pipe>* pipe1) = 0;
};

// nullptr returns to the system's USB library.
void SetBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> CurrentBackend();
std::shared_ptr<Backend> MakeLibusbBackend();

// PIPE00 and PIPE01 of the device on port `port` (from 1) of the hub that
// hubPath names: "\\.\" and the hub's driver key, as the port map names hubs
// (a root hub too). 1 with both pipes, or 0 with both empty and
// GetLastError() set: 87 for no hub path or a port below 1, 2 when there is
// no such hub, no device on the port (or a hub), or no interface with two
// bulk endpoints; else the backend's number.
int OpenDevicePipes(std::string_view hubPath, int port, std::unique_ptr<Pipe>* pipe0,
                    std::unique_ptr<Pipe>* pipe1);

}  // namespace platform::bulk_pipe
