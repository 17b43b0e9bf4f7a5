// The USB host controllers of the machine, the hubs below them and the
// device on each hub port, with the disk behind a mass-storage device: what
// the port map walks to give each USB-attached drive the number of the hub
// port it is plugged into. Backends: Linux sysfs (/sys/bus/usb/devices), or
// the simulated rig's topology when MASTREL_SIM names a rig.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::usb {

// Whatever sits on one hub port (or a controller's root hub).
struct Node {
    bool connected = false;  // a device answers on the port
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t revision = 0;  // the device's release number (bcdDevice)
    bool isHub = false;
    std::vector<Node> ports;  // a hub's ports; port p is ports[p - 1]
    // Names the device for the device tree; empty when it has none.
    std::string driverKey;
    // The number the device has on its bus (0 unknown).
    uint32_t devnum = 0;
    // The device's configuration descriptors as the device gave them, one
    // after the other, each with its interfaces and endpoints.
    std::vector<uint8_t> configDescriptors;
    // A mass-storage device: the device-interface path of the disk behind
    // it (it contains "usbstor") and that disk's physical drive number.
    std::string diskInterface;
    int disk = -1;
};

// Host controllers 0 to 9, each as its root hub.
struct Topology {
    std::vector<Node> controllers;
};

// The class of disk device interfaces, the last part of every disk path.
inline constexpr const char* kDiskInterfaceClass = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

class Backend {
  public:
    virtual ~Backend() = default;
    // The tree as it stands now.
    virtual Topology Walk() = 0;
};

// nullptr returns to the Linux sysfs backend.
void SetBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> CurrentBackend();

// Reads root + "/sys/bus/usb/devices" ("" for this machine). Physical drive
// numbers follow the storage layer's rule (the kernel's order of sd names).
std::shared_ptr<Backend> MakeSysfsBackend(std::string root = "");

// The physical drive behind a disk interface path of the current tree, or -1.
int DiskOfInterface(const std::string& path);

// Devices of a tree (connected ones only), searched depth-first: the one
// whose disk has this interface path, the one whose disk is this physical
// drive; nullptr when none is.
const Node* FindInterfaceDevice(const std::vector<Node>& nodes, const std::string& path);
const Node* FindDiskDevice(const std::vector<Node>& nodes, int disk);
// The one whose driver key is this whole key ("1-1" does not find "1-1.3").
const Node* FindDriverKeyDevice(const std::vector<Node>& nodes, std::string_view key);
// true when the disk is the node's own or that of a device below it.
bool HoldsDisk(const Node& node, int disk);

// The hub a path names: "\\.\" and the hub's driver key (a root hub's
// too); nullptr when the tree has no such hub.
const Node* FindHub(const Topology& tree, std::string_view hubPath);
// What answers on port `port` (from 1) of a hub: connected, and a hub or a
// device with a vendor id; nullptr for an empty port or no such port.
const Node* DeviceOnPort(const Node& hub, int port);

}  // namespace platform::usb
