// The CID settings of a drive as text: the 128-byte feature area that the
// production run writes into page 0 of the CID block (page bytes 384-511),
// one line per option, then the area in hex. A plain function of the bytes,
// so the dialog that reads them and the tests share one decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where the area lies in CID page 0, and its size.
inline constexpr size_t kCidSettingsOffset = 384;
inline constexpr size_t kCidSettingsSize = 128;
// The page byte whose bit 4 says the drive speaks TCG Opal.
inline constexpr size_t kCidTcgByte = 420;
inline constexpr uint8_t kCidTcgBit = 0x10;

struct CidDecodeInput {
    // The area: page bytes 384-511.
    const uint8_t* area = nullptr;
    // The flash name the drive carries; the thermal-throttling policy is
    // shown for B16/B17 flashes only.
    std::string_view flashName;
    // [OPTION] IntelL06B: the L06B direct-write line and the MLC wording of
    // the RDT ECC threshold.
    bool intelL06B = false;
    // The PSID/MSID block (512 bytes, PSID at 0-31, MSID at 32-47) read from
    // a TCG drive; nullptr prints the TCG lines without them.
    const uint8_t* psidBlock = nullptr;
};

// Whether the area says the drive speaks TCG Opal.
inline bool CidSupportsTcg(const uint8_t* area) {
    return (area[kCidTcgByte - kCidSettingsOffset] & kCidTcgBit) != 0;
}

// The whole text, every line ending in "\r\n".
std::string DecodeCidSettings(const CidDecodeInput& input);
