// What the assembly verification page reads of a drive and how it judges
// it: the verification file of the customer folder DAD, the drive's facts
// read through the older vendor transport, the five items in their order,
// and the details text. No widgets here: the page shows what these return.
#pragma once

#include <cstdint>
#include <string>

namespace assembly {

inline constexpr int kPorts = 8;
// Who holds a drive while the page's scan or comparison reads it.
inline constexpr const char* kPageOwner = "Assembly Verification";
// Result values of a port: items passed before the first failure (5 all
// passed), or 6 for a drive the scan found ready.
inline constexpr int kAllPassed = 5;
inline constexpr int kReady = 6;

// [VERIFICATION] of "<program folder>\DAD\<name>.ini".
struct Verification {
    uint64_t capacity = 0;        // sectors
    int32_t runtimeBad = 0;       // run-time bad blocks must stay below it
    int32_t pllFrequencyMhz = 0;  // expected DRAM clock
    std::string fwVersion;        // blank-padded to 8
};
// A file that cannot be read reads as zeros and an empty version.
Verification LoadVerification(const std::string& path);

// The DRAM clock table, both ways: 0 for a frequency or a code it lacks.
uint8_t FrequencyToPllCode(int32_t mhz);
int32_t PllCodeToFrequency(uint8_t code);

struct DriveFacts {
    uint32_t capacity = 0;  // sectors, as the flash-ID reply gives them
    uint8_t pllCode = 0;
    std::string serial;    // 20 characters
    std::string firmware;  // 8
    std::string model;     // 40
    uint8_t wwn[8] = {};   // IDENTIFY bytes 216-223
    uint16_t totalBad = 0;
    uint16_t originalBad = 0;
    // When a read failed: why its reply was refused as no answer of its
    // kind (devio/reply_kinds.inc), or why the parameter page is not this
    // drive's (its ISP copies outside the flash-ID reply's system blocks);
    // nullptr when the command itself failed.
    const char* refused = nullptr;
    bool normalFirmware = false;
    // Negative when the drive counts fewer bad blocks than it came with.
    int32_t RuntimeBad() const { return int32_t{totalBad} - int32_t{originalBad}; }
};

// Reads the drive of port 1-8, opening and closing it: "" with facts
// filled, or the failure text the port's status line shows (and in
// facts->refused why its reply was refused, where it was).
std::string ReadDrive(int port, DriveFacts* facts);

struct Verdict {
    int result = 0;    // items passed before the first failure
    std::string text;  // the first failure, or "All Item Pass!"
};
// barcode: the serial number entered for the port; skipSerial: the serial
// item always passes ([OPTION] ENABLEPNYZUDEDI).
Verdict Judge(const DriveFacts& facts, const Verification& expected, const std::string& barcode,
              bool skipSerial);

// The details box of a compared drive, each line ending in CR LF; the
// firmware kind leads with ENABLEPNYZUDEDI.
std::string DetailText(const DriveFacts& facts, bool withFirmwareKind);
// The details box of a drive whose read failed on a refused reply: why.
std::string RefusedDetailText(const char* refused);

}  // namespace assembly
