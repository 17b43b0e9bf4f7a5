/*
 * Answers questions about time and about this machine from the C library, the steady clock and
 * sysfs. Now is the one source of wall time, so pinning it also fixes LocalTime; the tick counts
 * and Sleep run on regardless of the pin.
 */
#include "platform/sysinfo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::sysinfo {

namespace {
std::atomic<bool> g_clockPinned{false};
std::atomic<std::time_t> g_pinnedNow{0};
}  // namespace

std::time_t Now() {
    if (g_clockPinned.load(std::memory_order_acquire)) return g_pinnedNow.load();
    return std::time(nullptr);
}

std::tm LocalTime() {
    std::time_t now = Now();
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

void SetClockForTesting(std::optional<std::time_t> now) {
    if (now) {
        // The value goes in before the flag. The release store pairs with the acquire load in Now,
        // so a thread that sees the flag set also sees this time and not an older one.
        g_pinnedNow.store(*now);
        g_clockPinned.store(true, std::memory_order_release);
    } else {
        g_clockPinned.store(false, std::memory_order_release);
    }
}

uint64_t GetTickCount64() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, so it starts again at 0 after about 49.7 days. An unsigned difference of
// two readings stays right across one wrap.
uint32_t GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64());
}

void Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// Exactly six octets: longer hardware addresses (InfiniBand) are not MACs.
bool ParseMac(const std::string& text, uint8_t out[6]) {
    unsigned v[6];
    int consumed = 0;
    // The length and the %n count must both be 17, so neither a longer address nor trailing text
    // passes as a match of its first six octets.
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%n", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &consumed) != 6 ||
        consumed != 17)
        return false;
    bool allZero = true;
    for (int i = 0; i < 6; ++i) {
        out[i] = static_cast<uint8_t>(v[i]);
        if (v[i]) allZero = false;
    }
    return !allZero;
}

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

int GetMacAddressFrom(const std::string& netRoot, uint8_t out[6]) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(netRoot.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "lo") continue;
            names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    // A real Ethernet adapter (one with a device behind it) before bridges,
    // virtual links and tunnels, which come and go with containers.
    for (int pass = 0; pass < 2; ++pass) {
        // Names are sorted because readdir has no fixed order. With docker0 and eth0, the first
        // pass skips docker0, which has no device folder, and takes eth0; the second pass accepts
        // any address that parses.
        for (const auto& name : names) {
            const std::string dir = netRoot + "/" + name;
            if (pass == 0) {
                struct stat st;
                if (ReadLine(dir + "/type") != "1" || ::stat((dir + "/device").c_str(), &st) != 0)
                    continue;
            }
            if (ParseMac(ReadLine(dir + "/address"), out)) return 1;
        }
    }
    return 0;
}

int GetMacAddress(uint8_t out[6]) {
    return GetMacAddressFrom("/sys/class/net", out);
}

std::string GetComputerName() {
    char buf[256] = {};
    // One byte is held back so that a name cut to fit still ends in a zero.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

void GetOsVersion(uint32_t* major, uint32_t* minor) {
    if (major) *major = 10;
    if (minor) *minor = 0;
}

}  // namespace platform::sysinfo
