/*
 * Takes a snapshot of the USB tree from sysfs and answers lookups on such snapshots. Walk() starts
 * at each root hub, Device() recurses through the ports of the hubs, and FindDisk() ties a device
 * that is not expanded as a hub to its block device. The lookups search depth-first and return
 * pointers into the caller's tree, so a result is valid only while that tree lives unchanged.
 */
#include "platform/usb.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/backend_slot.h"
#include "platform/storage_sgio.h"
#include "platform/sysfs.h"

namespace platform::usb {

namespace {

BackendSlot<Backend> g_backend([] { return MakeSysfsBackend(); });

// A hub has at most 255 ports; sysfs trees deeper than USB allows are cut.
constexpr int kMaxHubPorts = 255;
// The root hub is tier 0, so hubs on tiers 0 to 6 are expanded; one on tier 7 is recorded as a
// plain device without ports.
constexpr int kMaxTiers = 7;

// Text without leading hex digits gives 0, and a larger value keeps its low 16 bits: "1d6b"
// becomes 0x1D6B.
uint16_t Hex16(const std::string& text) {
    return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16) & 0xFFFF);
}

// The kernel's raw descriptors of a device: its device descriptor, then the
// configuration descriptors. The configurations alone; nothing when the
// device descriptor is not where it belongs.
std::vector<uint8_t> ConfigDescriptors(const std::string& raw) {
    constexpr uint8_t kDeviceDescriptorType = 1;
    if (raw.size() < 2 || static_cast<uint8_t>(raw[1]) != kDeviceDescriptorType) return {};
    // The first byte is the descriptor's own length: 0x12 skips 18 bytes. The cast matters because
    // a signed char of 0x80 or more would turn into a huge size.
    const size_t skip = static_cast<uint8_t>(raw[0]);
    if (skip < 2 || skip > raw.size()) return {};
    return std::vector<uint8_t>(raw.begin() + static_cast<std::ptrdiff_t>(skip), raw.end());
}

class SysfsBackend final : public Backend {
  public:
    explicit SysfsBackend(std::string root) : root_(std::move(root)) {}

    // Refreshes devices_ and disks_ before descending, since Device() and FindDisk() read both;
    // one disk list per walk keeps the drive numbers of all nodes consistent.
    Topology Walk() override {
        std::lock_guard<std::mutex> lock(mutex_);
        devices_ = root_ + "/sys/bus/usb/devices/";
        disks_ = storage::SortDiskNames(sysfs::List(root_ + "/sys/block"));
        std::vector<std::pair<int, std::string>> buses;
        for (const std::string& name : sysfs::List(devices_)) {
            if (name.rfind("usb", 0) != 0 || name.size() == 3) continue;
            char* end = nullptr;
            long bus = std::strtol(name.c_str() + 3, &end, 10);
            // Reaching the end of the name rejects entries with trailing text, such as "usb1x".
            if (*end == '\0' && bus > 0) buses.emplace_back(static_cast<int>(bus), name);
        }
        // Sorts by number, not text, so usb2 comes before usb10; the order decides each
        // controller's index.
        std::sort(buses.begin(), buses.end());
        Topology topology;
        for (const auto& [bus, name] : buses) {
            // Bus 1 passes "1-", so its port 3 is "1-3", and port 2 of a hub there is "1-3.2".
            Node root = Device(name, std::to_string(bus) + "-", 0);
            // Device() clears the flag when it reads no ports, but a root must stay a hub for
            // FindHub() to return it.
            root.isHub = true;
            topology.controllers.push_back(std::move(root));
        }
        return topology;
    }

  private:
    // The device of a sysfs name; childPrefix + p names the device on port p.
    Node Device(const std::string& name, const std::string& childPrefix, int tier) {
        const std::string dir = devices_ + name;
        Node node;
        node.connected = true;
        node.vendorId = Hex16(sysfs::ReadLine(dir + "/idVendor"));
        node.productId = Hex16(sysfs::ReadLine(dir + "/idProduct"));
        node.revision = Hex16(sysfs::ReadLine(dir + "/bcdDevice"));
        node.driverKey = name;
        node.devnum = static_cast<uint32_t>(
            std::strtoul(sysfs::ReadLine(dir + "/devnum").c_str(), nullptr, 10));
        node.configDescriptors = ConfigDescriptors(sysfs::ReadText(dir + "/descriptors"));
        int ports = std::atoi(sysfs::ReadLine(dir + "/maxchild").c_str());
        node.isHub = sysfs::ReadLine(dir + "/bDeviceClass") == "09" && ports > 0;
        if (node.isHub && tier < kMaxTiers) {
            ports = std::min(ports, kMaxHubPorts);
            // Sized up front so that port p stays at p - 1; ports with nothing attached keep a
            // default Node, whose connected is false.
            node.ports.resize(static_cast<size_t>(ports));
            for (int p = 1; p <= ports; ++p) {
                std::string child = childPrefix + std::to_string(p);
                if (!sysfs::Exists(devices_ + child)) continue;
                node.ports[static_cast<size_t>(p - 1)] = Device(child, child + ".", tier + 1);
            }
            return node;
        }
        node.isHub = false;
        FindDisk(name, node);
        return node;
    }

    // The block device behind the device's mass-storage interface:
    // <name>:<config>.<interface>/host*/target*/<h:c:t:l>/block/<sdX>.
    void FindDisk(const std::string& name, Node& node) {
        for (const std::string& iface : sysfs::List(devices_)) {
            // The colon keeps "1-1" from matching "1-1.3:1.0", an interface of a device further
            // down.
            if (iface.rfind(name + ":", 0) != 0) continue;
            const std::string dir = devices_ + iface;
            if (sysfs::ReadLine(dir + "/bInterfaceClass") != "08") continue;
            for (const std::string& host : sysfs::List(dir)) {
                if (host.rfind("host", 0) != 0) continue;
                for (const std::string& target : sysfs::List(dir + "/" + host)) {
                    if (target.rfind("target", 0) != 0) continue;
                    const std::string targetDir = dir + "/" + host + "/" + target;
                    for (const std::string& lun : sysfs::List(targetDir)) {
                        for (const std::string& block :
                             sysfs::List(targetDir + "/" + lun + "/block")) {
                            auto it = std::find(disks_.begin(), disks_.end(), block);
                            char path[160];
                            std::snprintf(
                                path, sizeof path, "\\\\?\\usbstor#disk&ven_%04x&prod_%04x#%s#%s",
                                node.vendorId, node.productId, name.c_str(), kDiskInterfaceClass);
                            node.diskInterface = path;
                            // The drive number is the position in the sorted list; a block device
                            // not in it gets -1 but keeps its interface path. The first block
                            // device found ends the search, so further units of a card reader are
                            // not recorded.
                            node.disk =
                                it == disks_.end() ? -1 : static_cast<int>(it - disks_.begin());
                            return;
                        }
                    }
                }
            }
        }
    }

    std::mutex mutex_;  // one walk at a time: the fields below are its state
    std::string root_;
    std::string devices_;
    std::vector<std::string> disks_;
};

}  // namespace

const Node* FindInterfaceDevice(const std::vector<Node>& nodes, const std::string& path) {
    // Nodes without a disk have an empty diskInterface, which an empty path would match.
    if (path.empty()) return nullptr;
    for (const Node& node : nodes) {
        if (!node.connected) continue;
        if (node.diskInterface == path) return &node;
        if (const Node* found = FindInterfaceDevice(node.ports, path)) return found;
    }
    return nullptr;
}

const Node* FindDiskDevice(const std::vector<Node>& nodes, int disk) {
    // -1 marks a node without a disk, so a negative number must not reach the comparison.
    if (disk < 0) return nullptr;
    for (const Node& node : nodes) {
        if (!node.connected) continue;
        if (node.disk == disk) return &node;
        if (const Node* found = FindDiskDevice(node.ports, disk)) return found;
    }
    return nullptr;
}

const Node* FindDriverKeyDevice(const std::vector<Node>& nodes, std::string_view key) {
    for (const Node& node : nodes) {
        if (!node.connected) continue;
        if (node.driverKey == key) return &node;
        if (const Node* found = FindDriverKeyDevice(node.ports, key)) return found;
    }
    return nullptr;
}

// Accepts the key with or without the prefix: "\\.\1-1" and "1-1" find the same hub. A key that
// names a device other than a hub gives nullptr.
const Node* FindHub(const Topology& tree, std::string_view hubPath) {
    if (hubPath.rfind("\\\\.\\", 0) == 0) hubPath.remove_prefix(4);
    // An empty key would match a connected node that has no driver key.
    if (hubPath.empty()) return nullptr;
    const Node* hub = FindDriverKeyDevice(tree.controllers, hubPath);
    return hub != nullptr && hub->isHub ? hub : nullptr;
}

const Node* DeviceOnPort(const Node& hub, int port) {
    // The lower bound is tested first, because a negative port cast to size_t would become a huge
    // number.
    if (port < 1 || static_cast<size_t>(port) > hub.ports.size()) return nullptr;
    const Node& node = hub.ports[static_cast<size_t>(port - 1)];
    return node.connected && (node.isHub || node.vendorId != 0) ? &node : nullptr;
}

bool HoldsDisk(const Node& node, int disk) {
    return node.connected && disk >= 0 &&
           (node.disk == disk || FindDiskDevice(node.ports, disk) != nullptr);
}

void SetBackend(std::shared_ptr<Backend> backend) {
    g_backend.Set(std::move(backend));
}

// The caller shares ownership, so a backend replaced in the middle of a walk lives until that
// caller lets go of it.
std::shared_ptr<Backend> CurrentBackend() {
    return g_backend.Get();
}

std::shared_ptr<Backend> MakeSysfsBackend(std::string root) {
    return std::make_shared<SysfsBackend>(std::move(root));
}

// Walks the whole tree on each call and returns the number rather than the node, which dies with
// the local tree. -1 also covers a device whose disk has no drive number.
int DiskOfInterface(const std::string& path) {
    const Topology tree = CurrentBackend()->Walk();
    const Node* device = FindInterfaceDevice(tree.controllers, path);
    return device != nullptr ? device->disk : -1;
}

}  // namespace platform::usb
