/*
 * Lays out small copies of /sys, /dev and /proc in temporary folders and checks what the USB walk
 * and the search for system disks read from them. SysfsTree writes the attribute files of each
 * device, and the test follows the resulting tree from bus through hub port to bridge and disk.
 * The last test traces mounts and swap back to whole disks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sysfs.h"
#include "platform/usb.h"
#include "tests/support/temp_dir.h"

namespace usb = platform::usb;
namespace fsys = std::filesystem;

namespace {

// A small /sys of a machine with two USB buses (and a tenth): on bus 1 a
// 4-port hub on root port 1 with a SATA bridge on its port 3 (disk sdb) and
// a keyboard on root port 2; on bus 2 a stick whose disk has not appeared.
class SysfsTree {
  public:
    SysfsTree() {
        Device("usb1", "1d6b", "0002", "09", 2);
        Device("usb2", "1d6b", "0003", "09", 1);
        // As text, usb10 would sort before usb2; it is here to prove that buses are ordered by
        // number.
        Device("usb10", "1d6b", "0002", "09", 1);
        Device("1-1", "05e3", "0610", "09", 4);
        Device("1-1.3", "152d", "0578", "00", 0);
        dir_.write(kDevices + "1-1.3/bcdDevice", "020b\n");
        // Interface class 08 is mass storage. The block folder below this interface is what ties
        // the bridge to sdb; the stick has the same class but no such folder.
        Interface("1-1.3:1.0", "08");
        dir_.write(kDevices + "1-1.3:1.0/host6/target6:0:0/6:0:0:0/block/sdb/size", "100\n");
        Device("1-2", "046d", "c31c", "00", 0);
        Interface("1-2:1.0", "03");
        Device("2-1", "0781", "5581", "00", 0);
        Interface("2-1:1.0", "08");
        dir_.write("sys/block/sda/size", "1\n");
        dir_.write("sys/block/sdb/size", "1\n");
    }
    const std::string& root() const { return dir_.path(); }

  private:
    static inline const std::string kDevices = "sys/bus/usb/devices/";
    void Device(const std::string& name, const char* vid, const char* pid, const char* cls,
                int ports) {
        // Values are bare hex text with a line break, as the kernel writes them. Class 09 marks a
        // hub, and maxchild gives its number of ports.
        dir_.write(kDevices + name + "/idVendor", std::string(vid) + "\n");
        dir_.write(kDevices + name + "/idProduct", std::string(pid) + "\n");
        dir_.write(kDevices + name + "/bDeviceClass", std::string(cls) + "\n");
        dir_.write(kDevices + name + "/maxchild", std::to_string(ports) + "\n");
    }
    void Interface(const std::string& name, const char* cls) {
        dir_.write(kDevices + name + "/bInterfaceClass", std::string(cls) + "\n");
    }
    testsupport::TempDir dir_;
};

TEST(UsbSysfsTest, WalksBusesHubsAndTheDiskBehindAMassStorageDevice) {
    SysfsTree tree;
    usb::Topology topology = usb::MakeSysfsBackend(tree.root())->Walk();
    ASSERT_EQ(topology.controllers.size(), 3u);  // usb1, usb2, usb10 by bus number
    const usb::Node& bus1 = topology.controllers[0];
    EXPECT_TRUE(bus1.isHub);
    ASSERT_EQ(bus1.ports.size(), 2u);
    // Ports count from 1 on the bus and from 0 here, so port 3 of the hub is ports[2]. Free ports
    // keep their entry, marked as not connected.
    const usb::Node& hub = bus1.ports[0];
    EXPECT_TRUE(hub.connected);
    EXPECT_TRUE(hub.isHub);
    EXPECT_EQ(hub.vendorId, 0x05E3);
    ASSERT_EQ(hub.ports.size(), 4u);
    EXPECT_FALSE(hub.ports[0].connected);
    EXPECT_FALSE(hub.ports[3].connected);
    const usb::Node& bridge = hub.ports[2];
    EXPECT_TRUE(bridge.connected);
    EXPECT_FALSE(bridge.isHub);
    EXPECT_EQ(bridge.vendorId, 0x152D);
    EXPECT_EQ(bridge.productId, 0x0578);
    EXPECT_EQ(bridge.revision, 0x020B);
    EXPECT_EQ(bridge.driverKey, "1-1.3");
    // The letter becomes an index from sda as 0.
    EXPECT_EQ(bridge.disk, 1);  // sdb
    EXPECT_EQ(
        bridge.diskInterface,
        "\\\\?\\usbstor#disk&ven_152d&prod_0578#1-1.3#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
    const usb::Node& keyboard = bus1.ports[1];
    EXPECT_TRUE(keyboard.connected);
    EXPECT_EQ(keyboard.vendorId, 0x046D);
    EXPECT_TRUE(keyboard.diskInterface.empty());
    EXPECT_EQ(keyboard.disk, -1);
    const usb::Node& stick = topology.controllers[1].ports.at(0);
    EXPECT_TRUE(stick.connected);
    EXPECT_TRUE(stick.diskInterface.empty()) << "no block device yet";
    EXPECT_EQ(topology.controllers[2].ports.size(), 1u);

    // DiskOfInterface takes no tree and asks the installed backend. Port 1-1.4 is free, so its
    // name leads to no disk.
    usb::SetBackend(usb::MakeSysfsBackend(tree.root()));
    EXPECT_EQ(usb::DiskOfInterface(bridge.diskInterface), 1);
    EXPECT_EQ(usb::DiskOfInterface("\\\\?\\usbstor#disk&ven_152d&prod_0578#1-1.4#x"), -1);
    EXPECT_EQ(usb::DiskOfInterface(""), -1);
    usb::SetBackend(nullptr);
}

TEST(UsbSysfsTest, NoUsbAtAllIsAnEmptyTree) {
    testsupport::TempDir empty;
    EXPECT_TRUE(usb::MakeSysfsBackend(empty.path())->Walk().controllers.empty());
}

TEST(SystemDiskTest, DisksUnderMountsAndSwapThroughPartitionsAndDeviceMapper) {
    testsupport::TempDir dir;
    for (const char* path :
         {"sys/block/sda/sda1/partition", "sys/block/sda/sda2/partition", "sys/block/sdb/size",
          "sys/block/sdc/size", "sys/block/sdd/sdd1/partition", "sys/block/sde/size",
          "sys/block/dm-0/slaves/sdc/x", "dev/dm-0"}) {
        dir.write(path, "1\n");
    }
    fsys::create_directories(dir.path() + "/dev/mapper");
    // The link is relative so that it resolves inside the fixture; an absolute one would lead to
    // the machine's own /dev.
    fsys::create_directory_symlink("../dm-0", dir.path() + "/dev/mapper/vg-home");
    dir.write("proc/self/mounts",
              "/dev/sda2 / ext4 rw 0 0\nproc /proc proc rw 0 0\n"
              "/dev/mapper/vg-home /home ext4 rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n");
    dir.write("proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n/dev/sdd1 partition 100 0 -2\n");
    // The partition sda2 leads to sda, vg-home through dm-0 and its slaves to sdc, and the swap
    // partition sdd1 to sdd. Neither sdb nor sde is in use, proc and tmpfs name no device, and the
    // heading of the swap list must not count as one.
    EXPECT_EQ(platform::sysfs::SystemDisks(dir.path()),
              (std::set<std::string>{"sda", "sdc", "sdd"}));
}

}  // namespace
