// The device-change watcher: which kernel events count as a disk coming or
// going, and one call per settled burst, on a socket pair in place of the
// kernel's.
#include "platform/devnotify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using platform::devnotify::IsDiskArrivalOrRemoval;
using platform::devnotify::Watcher;

std::string Event(const char* action, const char* subsystem, const char* devtype) {
    std::string e = std::string(action) + "@/devices/pci0000:00/host2/block/sdb";
    e += '\0';
    e += std::string("ACTION=") + action + '\0';
    e += std::string("SUBSYSTEM=") + subsystem + '\0';
    e += std::string("DEVTYPE=") + devtype + '\0';
    e += "DEVNAME=sdb";
    return e;
}

TEST(DevNotifyTest, OnlyAWholeDiskAddedOrRemovedCounts) {
    EXPECT_TRUE(IsDiskArrivalOrRemoval(Event("add", "block", "disk")));
    EXPECT_TRUE(IsDiskArrivalOrRemoval(Event("remove", "block", "disk")));
    EXPECT_FALSE(IsDiskArrivalOrRemoval(Event("add", "block", "partition")));
    EXPECT_FALSE(IsDiskArrivalOrRemoval(Event("change", "block", "disk")));
    EXPECT_FALSE(IsDiskArrivalOrRemoval(Event("add", "usb", "usb_device")));
    EXPECT_FALSE(IsDiskArrivalOrRemoval(""));
    EXPECT_FALSE(IsDiskArrivalOrRemoval(std::string("ACTION=add\0SUBSYSTEM", 21)));
    // A key that only begins like another is not it.
    std::string e = Event("add", "block", "disk");
    e.replace(e.find("ACTION="), 7, "ACTIONX=");
    EXPECT_FALSE(IsDiskArrivalOrRemoval(e));
}

TEST(DevNotifyTest, ABurstOfEventsGivesOneCallOnceItSettles) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    std::atomic<int> calls{0};
    auto watcher = Watcher::StartOnSocket(
        fds[0], [&] { ++calls; }, 50);
    ASSERT_NE(watcher, nullptr);
    auto send = [&](const std::string& e) {
        ASSERT_EQ(::send(fds[1], e.data(), e.size(), 0), static_cast<ssize_t>(e.size()));
    };
    auto waitFor = [&](int wanted) {
        for (int i = 0; i < 400 && calls.load() < wanted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return calls.load();
    };
    send(Event("add", "usb", "usb_device"));
    send(Event("add", "block", "disk"));
    send(Event("add", "block", "partition"));
    send(Event("add", "block", "disk"));
    EXPECT_EQ(waitFor(1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(calls.load(), 1) << "one burst, one call";
    send(Event("remove", "block", "disk"));
    EXPECT_EQ(waitFor(2), 2);
    send(Event("add", "block", "partition"));
    watcher.reset();  // stops at once, with nothing pending called
    EXPECT_EQ(calls.load(), 2);
    ::close(fds[1]);
}

}  // namespace
