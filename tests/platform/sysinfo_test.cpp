#include "platform/sysinfo.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace si = platform::sysinfo;

namespace {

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
    EXPECT_GE(b, a);
}

TEST(SysinfoTest, PresentsAWindowsVersionOfTen) {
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

TEST(SysinfoTest, ComputerNameIsKnown) { EXPECT_FALSE(si::GetComputerName().empty()); }

}  // namespace
