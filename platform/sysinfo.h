// Time, tick counts and facts about this machine.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform::sysinfo {

// Seconds since the epoch; fixed by SetClockForTesting.
std::time_t Now();
// Local time of Now(), as localtime_r gives it.
std::tm LocalTime();
// Tests pin the clock so that date-shaped output is predictable.
void SetClockForTesting(std::optional<std::time_t> now);

// Milliseconds since an arbitrary start, monotonic (32-bit wraps like Windows).
uint32_t GetTickCount();
uint64_t GetTickCount64();
void Sleep(uint32_t milliseconds);

// The first network adapter's hardware address (by interface name, loopback
// left out). 1 with the 6 bytes, 0 when there is none.
int GetMacAddress(uint8_t out[6]);
// The same rule over another sysfs "class/net" folder (tests): an Ethernet
// adapter with a device behind it first, then any other with a 6-byte address.
int GetMacAddressFrom(const std::string& netRoot, uint8_t out[6]);

std::string GetComputerName();

// The Windows version this layer presents to code that asks for one: 10.0.
void GetOsVersion(uint32_t* major, uint32_t* minor);

}  // namespace platform::sysinfo
