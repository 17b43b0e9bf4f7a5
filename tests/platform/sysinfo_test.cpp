/*
 * Checks the clock, tick count, OS version, adapter address and computer name that the sysinfo
 * functions report. The pinned clock stays in force across calls until it is released. The choice
 * of adapter runs on a made-up folder tree, so its rules hold on whatever hardware runs the test.
 */
#include "platform/sysinfo.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace si = platform::sysinfo;

namespace {

// LocalTime depends on the zone, so TZ is set and re-read first; otherwise hour 22 would shift
// with the machine.
TEST(SysinfoTest, PinnedClockDrivesNowAndLocalTime) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    si::SetClockForTesting(std::time_t{1700000000});  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(si::Now(), 1700000000);
    std::tm tm = si::LocalTime();
    EXPECT_EQ(tm.tm_year + 1900, 2023);
    EXPECT_EQ(tm.tm_mon + 1, 11);
    EXPECT_EQ(tm.tm_mday, 14);
    EXPECT_EQ(tm.tm_hour, 22);
    EXPECT_EQ(tm.tm_min, 13);
    si::SetClockForTesting(std::nullopt);
    EXPECT_NEAR(static_cast<double>(si::Now()), static_cast<double>(std::time(nullptr)), 5.0);
}

TEST(SysinfoTest, TickCountNeverGoesBackwards) {
    uint64_t a = si::GetTickCount64();
    si::Sleep(2);
    uint64_t b = si::GetTickCount64();
    // Equality is allowed, as both reads may fall on one tick.
    EXPECT_GE(b, a);
}

TEST(SysinfoTest, PresentsAWindowsVersionOfTen) {
    // Minor starts at 9 so that a call leaving it untouched fails.
    uint32_t major = 0, minor = 9;
    si::GetOsVersion(&major, &minor);
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 0u);
}

TEST(SysinfoTest, MacAddressIsNeverAllZero) {
    uint8_t mac[6] = {};
    if (si::GetMacAddress(mac) == 0) GTEST_SKIP() << "this machine has no network adapter";
    bool any = false;
    for (uint8_t b : mac) any = any || b != 0;
    EXPECT_TRUE(any);
}

TEST(SysinfoTest, MacAddressPrefersARealEthernetAdapter) {
    testsupport::TempDir net;
    auto adapter = [&](const std::string& name, const std::string& address, const char* type,
                       bool device) {
        net.write(name + "/address", address + "\n");
        net.write(name + "/type", std::string(type) + "\n");
        if (device) std::filesystem::create_directories(net / (name + "/device"));
    };
    adapter("br-1234", "02:42:ac:11:00:01", "1", false);  // bridge: no device
    adapter("docker0", "02:42:00:00:00:02", "1", false);
    adapter("eth0", "00:00:00:00:00:00", "1", true);  // all zero: not an address
    // Twenty bytes of address and type 32: no fit for the six-byte result.
    adapter("ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:11:22:33:44:55:66:77", "32", true);
    adapter("lo", "00:00:00:00:00:00", "772", false);
    // Last by name, yet chosen: the one entry with type 1, a device folder and a non-zero address.
    adapter("wlan0", "a4:5e:60:c1:d2:e3", "1", true);

    uint8_t mac[6] = {};
    ASSERT_EQ(si::GetMacAddressFrom(net.path(), mac), 1);
    const uint8_t wlan[6] = {0xa4, 0x5e, 0x60, 0xc1, 0xd2, 0xe3};
    EXPECT_EQ(std::memcmp(mac, wlan, 6), 0);

    // Without a physical adapter the first virtual one with an address serves.
    std::filesystem::remove_all(net / "wlan0");
    ASSERT_EQ(si::GetMacAddressFrom(net.path(), mac), 1);
    // br-1234 comes before docker0 by name; eth0 stays refused for its zero address.
    const uint8_t bridge[6] = {0x02, 0x42, 0xac, 0x11, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(mac, bridge, 6), 0);

    testsupport::TempDir empty;
    EXPECT_EQ(si::GetMacAddressFrom(empty.path(), mac), 0);
    EXPECT_EQ(si::GetMacAddressFrom(empty / "missing", mac), 0);
}

TEST(SysinfoTest, ComputerNameIsKnown) {
    EXPECT_FALSE(si::GetComputerName().empty());
}

}  // namespace
