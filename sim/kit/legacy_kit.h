// The program folder of the older VX7081 generation, as the identity-update
// page and a legacy run read it: the 7081 firmware pieces, the package and
// serial-number settings, a vendor-specific file, and two rigs of eight
// VX7081 drives that finished production (running their ISP), one of them
// with a hung, a failing and a vanished drive.
#pragma once

#include <string>
#include <vector>

namespace simkit {

// The firmware pieces, under "\Firmware\7081\".
inline constexpr const char* kLegacyFirmwareFolder = "/Firmware/7081/";
inline constexpr const char* kLegacyMpispFile = "MPISP7081.bin";
inline constexpr const char* kLegacyIspFile = "ISP7081.bin";
inline constexpr const char* kLegacyPretestFile = "Pretest7081.bin";
inline constexpr const char* kLegacyDramTestFile = "DramTest7081.bin";

// The package name "\VUV_IR\Setting.set" [CONTROLLER] ICVersion carries.
inline constexpr const char* kLegacyIcVersion = "VX7081EN";

// The serial range of "\default.ini" [TEST] (KeepLastSNSetting=1 keeps it).
inline constexpr int kLegacySnLen = 12;
inline constexpr const char* kLegacySerialBegin = "LG8100000001";
inline constexpr const char* kLegacySerialEnd = "LG8100099999";
inline constexpr const char* kLegacySerialMask = "LG81########";

// The file under "\VendorSpecific\" and the text it holds (62 bytes used).
inline constexpr const char* kLegacyVendorFile = "VX7081Vendor.txt";
inline constexpr const char* kLegacyVendorText = "VX7081 LINE 7 VENDOR AREA";

// The identity the rigs' drives carry before an update.
inline constexpr const char* kLegacyRigModel = "VX7081 SATA SSD 128GB";
inline constexpr const char* kLegacyRigRevision = "V1.06";

inline constexpr int kLegacyRigPorts = 8;
inline constexpr const char* kLegacyHealthyRig = "rig-update-cid.ini";
inline constexpr const char* kLegacyFaultyRig = "rig-update-cid-faulty.ini";

// One faulty drive of the faulty rig: its port (drive N on port N + 1),
// what happens to it and its rig keys.
struct LegacyFaultyDrive {
    int port;
    const char* what;
    const char* keys;
};
const std::vector<LegacyFaultyDrive>& LegacyFaultyDrives();

// The two rigs' text: "[DriveN]" sections for ports 1 to 8.
std::string LegacyHealthyRigText();
std::string LegacyFaultyRigText();

// Writes the firmware pieces, the settings (on top of those a kit already
// holds), the vendor-specific file and both rigs into folder. 1, or 0 with
// failure set.
int WriteLegacyKit(const std::string& folder, std::string* failure = nullptr);

}  // namespace simkit
