/*
 * Walks the USB tree, gives port numbers in walk order and keeps the disks that pass
 * KnockTestUsbDisk in a table indexed by slot. A walk loads g_walkTree, then runs
 * EnumerateHostControllerSearch per controller, which descends through GetPortDataSearch and fills
 * UsbDiskTable and UsbPortSlotTable. EnumerateUsbDisks clears both tables first;
 * EnumerateUsbDisksKeepSlots keeps them, so slots read earlier by LoadFixedUsbPortSlots stay bound
 * to their ports. These globals are shared without a lock, so two such walks must not overlap. The
 * descriptor, driver key and interface list queries take a tree of their own and leave the tables
 * alone.
 */
#include "devio/usb_port_map.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "devio/devio_reset.h"
#include "devio/shared_helpers.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "platform/usb.h"
#include "state/scan_state.h"

// Indexed by slot, like UsbPortSlotTable. An empty name means no disk has been recorded in that
// slot, even if the slot is reserved for a port.
UsbDiskTableRecord UsbDiskTable;
// 0 marks a free slot; any other value is the walk port id the slot belongs to. An id loaded from
// the file reserves its slot before a disk is seen there.
uint32_t UsbPortSlotTable[kMaxPorts];
// The last port id given out. It is raised before use, so ids start at 1 after a reset and 0 stays
// available as the free mark.
uint32_t UsbWalkPortCounter = 0;
// Holds the path of the hub being searched, and for a moment the path of the disk under test.
// GetPortDataSearch has to put the hub path back after each device.
char UsbWalkPath[kDevicePathSize];

namespace {

// The tree of the walk under way; CM_Get_DevNode looks devices up in it.
platform::usb::Topology g_walkTree;

}  // namespace

// Clears the port counter as well, which EnumerateUsbDisks does not do: without this call, its ids
// run on from the previous walk.
void ResetUsbPortMap() {
    std::memset(&UsbDiskTable, 0, sizeof UsbDiskTable);
    std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
    UsbWalkPortCounter = 0;
    std::memset(UsbWalkPath, 0, sizeof UsbWalkPath);
    g_walkTree = {};
}

namespace {

// Walk port ids are counted over at most 10 controllers of 255-port hubs
// seven tiers deep; a file value beyond this is no walk port id.
constexpr long kMaxWalkPortId = 10L * 255 * 7 * 255;

void SetWalkPath(const std::string& text) {
    std::snprintf(UsbWalkPath, sizeof UsbWalkPath, "%s", text.c_str());
}

// The slot that holds this walk port id, else the first free one, else 16.
int ChooseSlot(uint32_t portId) {
    // The whole table is searched for the id before a free slot is considered. With slot 0 free
    // and slot 3 reserved for port 7, port 7 gets 3, not 0. The slot is only proposed here; the
    // caller claims it once the disk passes its test.
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        if (UsbPortSlotTable[slot] == portId) return slot;
    }
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        if (UsbPortSlotTable[slot] == 0) return slot;
    }
    return kMaxPorts;
}

// Numbers all ports of this hub first, then descends into the hubs on them. With a 4-port root as
// ids 1 to 4, a 4-port hub on port 2 gets 5 to 8, not 3 to 6. Changing this order would change the
// ids and break their match with saved slots.
int GetPortDataSearch(const platform::usb::Node& hub, int portCount, int depth) {
    char logPath[600];
    std::snprintf(logPath, sizeof logPath, "%s\\FixPortHubCreatName.txt",
                  platform::fs::ProgramFolder().c_str());
    FILE* log = platform::fs::OpenFile(logPath, "a+");
    char saved[kDevicePathSize];
    std::memcpy(saved, UsbWalkPath, sizeof saved);

    int result = 0;
    for (int p = 1; p <= portCount; ++p) {
        // Counted before any test, so an empty port uses up an id too, and plugging a plain device
        // into it does not shift the ids of the others.
        const uint32_t portId = ++UsbWalkPortCounter;
        if (static_cast<size_t>(p) > hub.ports.size()) continue;  // the query failed
        const platform::usb::Node* node = platform::usb::DeviceOnPort(hub, p);
        if (node == nullptr) {
            platform::debug::OutputDebugString("    No device connect\r\n");
            continue;
        }
        if (node->isHub) continue;
        if (node->driverKey.empty()) continue;
        result = 1;
        platform::debug::OutputDebugStringF("    ClassName = %s\r\n", node->driverKey.c_str());
        int slot = ChooseSlot(portId);
        // On failure the path is left as it was, so the test below then sees the hub's path and
        // not a disk's.
        CM_Get_DevNode(UsbWalkPath, sizeof UsbWalkPath, node->driverKey.c_str());
        if (log != nullptr) std::fprintf(log, "%s\r\n", UsbWalkPath);
        // The path and slot checks come first, so the knock is sent only to a path that looks like
        // a disk and only when there is a slot to hold it. The match is case-sensitive and expects
        // lower case.
        if ((std::strstr(UsbWalkPath, "usbstor") != nullptr ||
             std::strstr(UsbWalkPath, "scsi") != nullptr) &&
            slot < kMaxPorts && KnockTestUsbDisk(UsbWalkPath)) {
            // A slot taken again (a walk that kept the tables) is no new disk.
            if (UsbDiskTable.names[slot][0] == '\0') ++UsbDiskTable.count;
            UsbDiskTable.portIds[slot] = portId;
            UsbPortSlotTable[slot] = portId;
            std::memcpy(UsbDiskTable.names[slot], UsbWalkPath, kDevicePathSize);
        }
        std::memcpy(UsbWalkPath, saved, sizeof saved);
    }
    // Closed before the descent, because each nested call opens the same log file for itself.
    if (log != nullptr) std::fclose(log);

    // The bound on ports.size() matters here as above: portCount may be larger than the list of
    // ports actually read.
    for (int p = 1; p <= portCount && static_cast<size_t>(p) <= hub.ports.size(); ++p) {
        const platform::usb::Node* node = platform::usb::DeviceOnPort(hub, p);
        if (node == nullptr || !node->isHub) continue;
        platform::debug::OutputDebugString("    *****  device is hub ********\r\n");
        SetWalkPath("\\\\.\\" + node->driverKey);
        result = GetPortDataSearch(*node, static_cast<int>(node->ports.size()), depth + 1);
    }
    return result;
}

}  // namespace

// Since the slot table is cleared, disks fill slots from 0 without gaps, and the first count
// entries are exactly the ones found. Each non-null names[i] must have room for kDevicePathSize
// bytes, as the whole field is copied. Either array may be null.
int EnumerateUsbDisks(char* const* names, uint32_t* portIds, int useRegistryOnNt4) {
    (void)useRegistryOnNt4;  // no registry walk here: the tree is read directly
    std::memset(&UsbDiskTable, 0, sizeof UsbDiskTable);
    std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
    g_walkTree = platform::usb::CurrentBackend()->Walk();
    const size_t controllers = std::min<size_t>(g_walkTree.controllers.size(), 10);
    for (size_t c = 0; c < controllers; ++c) EnumerateHostControllerSearch(static_cast<int>(c));
    const int count = std::min(UsbDiskTable.count, kMaxPorts);
    for (int i = 0; i < count; ++i) {
        if (names != nullptr && names[i] != nullptr) {
            std::memcpy(names[i], UsbDiskTable.names[i], kDevicePathSize);
        }
        if (portIds != nullptr) portIds[i] = UsbDiskTable.portIds[i];
    }
    g_walkTree = {};
    return count;
}

// Works only while a walk holds g_walkTree; outside one the tree is empty and the result is 0. A
// controller that is not connected uses up no port ids.
int EnumerateHostControllerSearch(int controller) {
    if (controller < 0 || static_cast<size_t>(controller) >= g_walkTree.controllers.size()) {
        return 0;
    }
    const platform::usb::Node& root = g_walkTree.controllers[static_cast<size_t>(controller)];
    if (!root.connected) return 0;
    SetWalkPath("\\\\.\\" + root.driverKey);
    return GetPortDataSearch(root, static_cast<int>(root.ports.size()), 0);
}

int CM_Get_DevNode(char* path, size_t size, const char* driverKey) {
    // The device of the driver key, then the disk beneath it.
    return GetDeviceInterfacePath(path, size, driverKey);
}

// Looks the key up in g_walkTree, so it finds nothing outside a walk. When it returns 0, path is
// untouched.
int GetDeviceInterfacePath(char* path, size_t size, const char* device) {
    if (device == nullptr || device[0] == '\0' || path == nullptr || size == 0) return 0;
    const platform::usb::Node* node =
        platform::usb::FindDriverKeyDevice(g_walkTree.controllers, device);
    if (node == nullptr || node->diskInterface.empty()) return 0;
    std::snprintf(path, size, "%s", node->diskInterface.c_str());
    return 1;
}

namespace {

// Depth first: a node's own disk comes before those below its ports. A node that is not connected
// hides everything beneath it.
void CollectDisks(const std::vector<platform::usb::Node>& nodes, std::vector<std::string>& out) {
    for (const platform::usb::Node& node : nodes) {
        if (!node.connected) continue;
        if (!node.diskInterface.empty()) out.push_back(node.diskInterface);
        CollectDisks(node.ports, out);
    }
}

}  // namespace

// Takes a fresh tree and sends no knock, so it lists disks that EnumerateUsbDisks may leave out.
// Each of the paths needs size bytes; the list ends at capacity or 512, whichever is lower.
int GetDeviceInterfacePaths(const char* classGuid, char* const* paths, int capacity, size_t size) {
    if (classGuid == nullptr || std::strcmp(classGuid, platform::usb::kDiskInterfaceClass) != 0) {
        return 0;
    }
    std::vector<std::string> found;
    CollectDisks(platform::usb::CurrentBackend()->Walk().controllers, found);
    int count = 0;
    for (const std::string& path : found) {
        if (count >= capacity || count >= 512) break;
        std::snprintf(paths[count++], size, "%s", path.c_str());
    }
    return count;
}

// Merges into the caller's list instead of rebuilding it. Both arrays must be non-null with
// kMaxPorts entries, and an empty name marks a free entry. Ids match a loaded slot table only if
// UsbWalkPortCounter starts from the same value as in the walk that produced them.
int EnumerateUsbDisksKeepSlots(char* const* names, uint32_t* portIds, int useRegistryOnNt4) {
    (void)useRegistryOnNt4;
    g_walkTree = platform::usb::CurrentBackend()->Walk();
    const size_t controllers = std::min<size_t>(g_walkTree.controllers.size(), 10);
    for (size_t c = 0; c < controllers; ++c) EnumerateHostControllerSearch(static_cast<int>(c));
    g_walkTree = {};
    // Reserved slots can leave gaps in the table, so all slots are visited rather than the first
    // count.
    for (int disk = 0; disk < kMaxPorts; ++disk) {
        if (UsbDiskTable.names[disk][0] == '\0') continue;
        bool known = false;
        int free = -1;
        for (int i = 0; i < kMaxPorts; ++i) {
            if (names[i][0] == '\0') {
                if (free < 0) free = i;
                continue;
            }
            // Port id and path must both match, so the same disk on another port is added as a new
            // entry. The entry is the caller's first free one and can differ from the table slot:
            // a disk in slot 5 goes to entry 2 when 0 and 1 are taken.
            known = known || (portIds[i] == UsbDiskTable.portIds[disk] &&
                              std::strcmp(names[i], UsbDiskTable.names[disk]) == 0);
        }
        if (known || free < 0) continue;
        std::memcpy(names[free], UsbDiskTable.names[disk], kDevicePathSize);
        portIds[free] = UsbDiskTable.portIds[disk];
    }
    // The number of disks in the table, not the number just added to the caller's list.
    return UsbDiskTable.count;
}

namespace {

// A tree deeper than USB allows is not walked further.
constexpr int kMaxHubTiers = 7;

// The hub a walk path names in the tree, or null (a null path too).
const platform::usb::Node* HubOfPath(const platform::usb::Topology& tree, const char* hubPath) {
    return hubPath != nullptr ? platform::usb::FindHub(tree, hubPath) : nullptr;
}

// Configuration `index` of a device's descriptors; empty when there is no
// such configuration or the lengths do not hold together.
std::vector<uint8_t> ConfigurationAt(const std::vector<uint8_t>& all, int index) {
    // Configurations lie end to end, each giving its total length in bytes 2 and 3, low byte
    // first. If the first is 32 bytes long, index 1 starts at offset 32. The minimum of 9 also
    // guarantees that the loop moves forward.
    constexpr uint8_t kConfigurationType = 2;
    constexpr size_t kConfigurationSize = 9;
    size_t at = 0;
    for (int i = 0; index >= 0 && at + 4 <= all.size(); ++i) {
        if (all[at + 1] != kConfigurationType) return {};
        const size_t total = all[at + 2] | static_cast<size_t>(all[at + 3]) << 8;
        if (total < kConfigurationSize || total > all.size() - at) return {};
        const auto begin = all.begin() + static_cast<std::ptrdiff_t>(at);
        if (i == index) return {begin, begin + static_cast<std::ptrdiff_t>(total)};
        at += total;
    }
    return {};
}

// The first interface of a configuration is bulk-only mass storage and its
// first endpoint carries 64-byte packets.
bool FullSpeedBulkOnly(const std::vector<uint8_t>& config) {
    constexpr uint8_t kInterfaceType = 4;
    constexpr uint8_t kEndpointType = 5;
    bool inFirstInterface = false;
    for (size_t at = 0; at + 2 <= config.size();) {
        const uint8_t length = config[at];
        // A length below 2 would stall the loop or misread the type; one past the end would read
        // outside the vector.
        if (length < 2 || length > config.size() - at) return false;
        const uint8_t type = config[at + 1];
        if (type == kInterfaceType) {
            // A second interface before any endpoint: the first has none.
            if (inFirstInterface || length < 9) return false;
            // Interface class, subclass and protocol: mass storage, SCSI command set, bulk-only
            // transport.
            if (config[at + 5] != 8 || config[at + 6] != 6 || config[at + 7] != 0x50) return false;
            inFirstInterface = true;
        } else if (type == kEndpointType && inFirstInterface) {
            if (length < 7) return false;
            // Bits 11 and 12 count extra transactions, not bytes.
            const unsigned maxPacket = (config[at + 4] | config[at + 5] << 8) & 0x7FFu;
            return maxPacket == 64;
        }
        at += length;
    }
    return false;
}

// Returns 1 at the first match, trying devices on this hub before going deeper. portCount limits
// only the starting hub; nested hubs are searched over all their ports.
int SearchDescriptors(const platform::usb::Node& hub, int portCount, int depth) {
    const int ports = std::min(portCount, static_cast<int>(hub.ports.size()));
    for (int p = 1; p <= ports; ++p) {
        const platform::usb::Node* device = platform::usb::DeviceOnPort(hub, p);
        if (device == nullptr || device->isHub) continue;
        if (FullSpeedBulkOnly(ConfigurationAt(device->configDescriptors, 0))) return 1;
    }
    if (depth >= kMaxHubTiers) return 0;
    for (int p = 1; p <= ports; ++p) {
        const platform::usb::Node* device = platform::usb::DeviceOnPort(hub, p);
        if (device == nullptr || !device->isHub) continue;
        if (SearchDescriptors(*device, static_cast<int>(device->ports.size()), depth + 1)) return 1;
    }
    return 0;
}

}  // namespace

// The tree is local to the call, so the bytes are returned as a copy. An empty result stands for
// no hub, no device on the port, or no valid configuration at index.
std::vector<uint8_t> GetConnectionDescriptor(const char* hubPath, int port, int index) {
    const platform::usb::Topology tree = platform::usb::CurrentBackend()->Walk();
    const platform::usb::Node* hub = HubOfPath(tree, hubPath);
    const platform::usb::Node* device =
        hub != nullptr ? platform::usb::DeviceOnPort(*hub, port) : nullptr;
    if (device == nullptr) return {};
    return ConfigurationAt(device->configDescriptors, index);
}

int EnumerateHubPortsDescriptors(const char* hubPath, int portCount, int depth) {
    const platform::usb::Topology tree = platform::usb::CurrentBackend()->Walk();
    const platform::usb::Node* hub = HubOfPath(tree, hubPath);
    return hub != nullptr ? SearchDescriptors(*hub, portCount, depth) : 0;
}

int EnumerateRootHubDevices(int controller) {
    const platform::usb::Topology tree = platform::usb::CurrentBackend()->Walk();
    if (controller < 0 || controller >= 10 ||
        static_cast<size_t>(controller) >= tree.controllers.size()) {
        return 0;
    }
    const platform::usb::Node& root = tree.controllers[static_cast<size_t>(controller)];
    if (!root.connected) return 0;
    return SearchDescriptors(root, static_cast<int>(root.ports.size()), 0);
}

int EnumerateFirstControllerDevices() {
    return EnumerateRootHubDevices(0);
}

// Takes the number after the first backslash of the driver key, so a key ending in \0012 gives 12;
// base 10 keeps the leading zeros from meaning octal. A key without a backslash gives devnum. 0
// also stands for no hub, no device or no number.
uint32_t GetDeviceConnectionDriverKey(const char* hubPath, int port) {
    const platform::usb::Topology tree = platform::usb::CurrentBackend()->Walk();
    const platform::usb::Node* hub = HubOfPath(tree, hubPath);
    const platform::usb::Node* device =
        hub != nullptr ? platform::usb::DeviceOnPort(*hub, port) : nullptr;
    if (device == nullptr) return 0;
    const size_t slash = device->driverKey.find('\\');
    if (slash == std::string::npos) return device->devnum;
    const char* number = device->driverKey.c_str() + slash + 1;
    // strtoul would accept leading blanks and a sign, turning "-1" into a huge value, so the first
    // character must be a digit.
    if (!std::isdigit(static_cast<unsigned char>(*number))) return 0;
    return static_cast<uint32_t>(std::strtoul(number, nullptr, 10));
}

// This and the two version checks below are constants: callers always take the branch for other
// systems.
int IsWindowsMajor4() {
    return 0;
}

int IsWin2000() {
    return 0;
}

int IsWinVistaFamily() {
    return 0;
}

int IsEnhancedHostController(const char* text, size_t length) {
    if (text == nullptr || length < 16) return 0;
    // length is only an upper bound: the scan stops at a terminator, and text without one is not
    // read past length.
    std::string_view view(text, strnlen(text, length));
    for (size_t at = view.find("2.0"); at != std::string_view::npos;
         at = view.find("2.0", at + 1)) {
        if (view.substr(at + 4, 8) == "Enhanced") return 1;
    }
    return 0;
}

// Tells whether the configuration or one of its interfaces names a string, that is, has a non-zero
// string index. The header is tested first, then the descriptors behind it up to the shorter of
// length and the stated total. A malformed entry ends the search with 0.
int ParseConfigDescriptor(const uint8_t* descriptor, size_t length) {
    if (descriptor == nullptr || length < 9 || descriptor[1] != 2) return 0;
    if (descriptor[6] != 0) return 1;  // iConfiguration
    const size_t total = std::min<size_t>(length, descriptor[2] | descriptor[3] << 8);
    for (size_t at = descriptor[0]; at + 2 <= total;) {
        const uint8_t size = descriptor[at];
        if (size < 2 || at + size > total) break;
        if (descriptor[at + 1] == 4 && size >= 9 && descriptor[at + 8] != 0)
            return 1;  // iInterface
        at += size;
    }
    return 0;
}

// Must run before EnumerateUsbDisksKeepSlots to have effect, as EnumerateUsbDisks clears the slots
// again. A bad entry costs only its own slot; the rest still load.
int LoadFixedUsbPortSlots(const char* fixedPortFile) {
    std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
    int count = 0;
    const platform::ini::SideFileReader file(platform::ini::SideFile::kFixedPorts, fixedPortFile);
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        char key[16];
        std::snprintf(key, sizeof key, "PORTINDEX%d", slot);
        char text[32] = {};
        file.String("INITIAL", key, "0", text, sizeof text);
        char* end = nullptr;
        // strtol reports overflow only through errno and never clears it, so an old error would
        // otherwise reject a good value.
        errno = 0;
        long value = std::strtol(text, &end, 10);
        // The whole text must be a number: "12a" stops at the a and is refused, and so is an empty
        // value. A missing key reads as "0" and leaves the slot free without a message.
        if (end == text || *end != '\0' || errno != 0 || value < 0 || value > kMaxWalkPortId) {
            platform::debug::OutputDebugStringF(
                "[LoadFixedUsbPortSlots]: %s=%s is no USB port; slot %d left free\n", key, text,
                slot);
            continue;
        }
        if (value == 0) continue;
        bool repeated = false;
        // One port may own one slot, since ChooseSlot returns the first match and a second would
        // stay reserved but never filled. With PORTINDEX0=5 and PORTINDEX3=5, slot 0 keeps the
        // port and slot 3 stays free.
        for (int earlier = 0; earlier < slot; ++earlier) {
            repeated = repeated || UsbPortSlotTable[earlier] == static_cast<uint32_t>(value);
        }
        if (repeated) {
            platform::debug::OutputDebugStringF(
                "[LoadFixedUsbPortSlots]: %s=%ld repeats an earlier slot; slot %d left free\n", key,
                value, slot);
            continue;
        }
        UsbPortSlotTable[slot] = static_cast<uint32_t>(value);
        ++count;
    }
    FixedPortCount = count;
    return count;
}

int SaveFixedUsbPortSlots(const char* fixedPortFile) {
    char folder[600];
    std::snprintf(folder, sizeof folder, "%s", fixedPortFile);
    char* cut = std::strrchr(folder, '\\');
    // Either separator may come last, so the later of the two ends the folder part. A bare file
    // name has none, and no folder is created.
    if (char* slash = std::strrchr(folder, '/'); slash != nullptr && slash > cut) cut = slash;
    if (cut != nullptr) {
        *cut = '\0';
        platform::fs::CreateDirectories(folder);
    }
    int ok = 1;
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        // A free slot is skipped, not written as 0, so a key already in the file keeps its value.
        if (UsbPortSlotTable[slot] == 0) continue;
        char key[16], value[16];
        std::snprintf(key, sizeof key, "PORTINDEX%d", slot);
        std::snprintf(value, sizeof value, "%d", static_cast<int>(UsbPortSlotTable[slot]));
        // A failed write does not stop the others; the result is 0 if at least one failed.
        if (!platform::WritePrivateProfileString("INITIAL", key, value, fixedPortFile)) ok = 0;
    }
    return ok;
}

int GetUsbPortSetPath(char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    int n = std::snprintf(out, size, "%s\\USBPort.Set", platform::fs::ProgramFolder().c_str());
    // snprintf returns the length it needed, so n >= size means the path was cut. The buffer is
    // emptied so that a shortened path is not used as a file name.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return 0;
    }
    return n;
}
