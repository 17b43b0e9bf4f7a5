// The simulated VX7081 as the tests build it: the rig section of a produced
// drive, and the pretest's parameter block for the model's default flash.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A produced VX7081 (its ISP running) as rig drive `number`: its own keys
// first, so that they win over the defaults after them, then the defaults,
// `more` keys, and time-outs that end at once.
inline std::string Vx7081ProducedDrive(int number, const std::string& keys, uint64_t sectors,
                                       const std::string& more = "") {
    return "[Drive" + std::to_string(number) + "]\n" + keys +
           "Controller=VX7081\nFwState=2\nIspInstalled=1\nSectors=" + std::to_string(sectors) +
           "\n" + more + "TimeoutMicrosPerSecond=0\n";
}

// The pretest's parameter block for a drive whose flash is the model's
// default: the image's 32-byte header, the tag, the flash ID, ECC 24, 8 KiB
// pages and two planes.
inline std::vector<uint8_t> Vx7081ParameterSector(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> sector(512, 0);
    std::memcpy(sector.data(), image.data(), 32);
    std::memcpy(sector.data() + 48, "VX7081PARA", 10);
    const uint8_t id[6] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51};
    std::memcpy(sector.data() + 58, id, 6);
    sector[26] = 24;  // ECC level
    sector[66] = 2;   // 8 KiB pages
    sector[67] = 2;   // planes
    return sector;
}

}  // namespace testsupport
