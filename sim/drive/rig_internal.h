// What the rig's files share and nobody else needs: the state that the rig
// and its backends hold together, and the number reading that both the rig
// file's reader and the rig's USB places use. Internal to sim/drive.
#pragma once

#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb.h"
#include "sim/drive/rig.h"

namespace sim {

inline std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Decimal, or hexadecimal after 0x; the whole text must be the number.
inline std::optional<uint64_t> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Hexadecimal bytes, blank- or comma-separated ("2C A4 64"): at most 252.
inline std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0 || digits.size() / 2 > 252) return std::nullopt;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The endpoints of a rig's bridge: PIPE00 is its bulk-in pipe, PIPE01 its
// bulk-out pipe.
inline constexpr uint8_t kRigBridgeEndpointIn = 0x81;
inline constexpr uint8_t kRigBridgeEndpointOut = 0x02;

// Shared by the rig and its backends, so that a change shows at once.
struct Rig::State {
    struct Hub {
        std::string on;  // "Host0.2", "Hub1.3"
        int ports = 0;
        uint16_t vendorId = 0x05E3;
        uint16_t productId = 0x0610;
    };
    mutable std::mutex mutex;
    std::map<int, std::shared_ptr<Drive>> drives;
    std::map<int, int> hosts;  // index, ports
    std::map<std::string, Hub> hubs;

    std::shared_ptr<Drive> Find(int number) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = drives.find(number);
        return it == drives.end() || it->second->gone() ? nullptr : it->second;
    }
    std::shared_ptr<Drive> FindLetter(char letter) const {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [number, drive] : drives) {
            char own =
                static_cast<char>(std::toupper(static_cast<unsigned char>(drive->config().letter)));
            if (own != 0 && own == letter && !drive->gone()) return drive;
        }
        return nullptr;
    }
    int LetterDisk(char letter) const {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [number, drive] : drives) {
            char own =
                static_cast<char>(std::toupper(static_cast<unsigned char>(drive->config().letter)));
            if (own != 0 && own == letter && !drive->gone()) return number;
        }
        return -1;
    }

    // The hub ("Host0", "Hub1") and port of a place, or false.
    bool PlaceExists(const std::string& place) const {
        size_t dot = place.rfind('.');
        if (dot == std::string::npos) return false;
        std::optional<uint64_t> port = ParseNumber(place.substr(dot + 1));
        std::string hub = place.substr(0, dot);
        int ports = 0;
        if (hub.rfind("Host", 0) == 0) {
            std::optional<uint64_t> index = ParseNumber(hub.substr(4));
            auto it = index ? hosts.find(static_cast<int>(*index)) : hosts.end();
            if (it == hosts.end()) return false;
            ports = it->second;
        } else if (hub.rfind("Hub", 0) == 0) {
            auto it = hubs.find(hub.substr(3));
            if (it == hubs.end()) return false;
            ports = it->second.ports;
        } else {
            return false;
        }
        return port && *port >= 1 && *port <= static_cast<uint64_t>(ports);
    }
    bool PlaceTaken(const std::string& place) const {
        for (const auto& [name, hub] : hubs) {
            if (hub.on == place) return true;
        }
        for (const auto& [number, drive] : drives) {
            if (!drive->gone() && drive->config().usbPort == place) return true;
        }
        return false;
    }

    // The hub named `hub` ("Host0", "Hub1") with everything below it;
    // the USB backend builds its walk from it.
    platform::usb::Node Build(const std::string& hub, int ports, int depth) const;
};

// The VX7092/VX7093 model a drive section names with Controller= (vx_rig.cpp;
// its keys are rig.h's); nullptr with *error for a bad value.
std::unique_ptr<Controller> MakeVxFromSection(const RigFile& file, const std::string& section,
                                              const std::string& model, std::string* error);

}  // namespace sim
