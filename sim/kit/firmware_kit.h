// The firmware and security part of the sample program folder: synthetic
// firmware pieces under "\Firmware\7093\OriginalFW\" (each with its header;
// the ISP images with the ISP key and keyed digest that Quorix checks, a CID
// front and an IDENTIFY template), the header layout "CSSDef.SET", the
// factory key "\Quorix\private.pem", the signing library's key sets under
// "\RSAKey\", the libraries, and "Package.pkg" signed with the package key.
// All of it made from the DEMO key set: nothing here proves anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simkit {

// Where the kit's keys and libraries come from.
struct FirmwareKitSources {
    std::string keyDir;          // a key-set folder with the private package key
    std::string quorixLibrary;   // libQuorix.so, copied to "\Quorix\"; empty: none
    std::string signingLibrary;  // libMSSHA256DLL.so, copied beside; empty: none
};

// The defaults of this build (the demo key set and the built libraries).
FirmwareKitSources DefaultFirmwareKitSources();

// The firmware version the kit's ISP images carry (bytes 8..15 and 344..351).
inline constexpr const char* kKitFirmwareRevision = "V1.2.0A ";

// One firmware piece: its name under "\Firmware\7093\OriginalFW\" and bytes.
struct KitPiece {
    std::string name;
    std::string data;
};
// The pieces, made from keyDir's ISP key (isp_key.hex), the ISP images
// carrying revision (8 characters). Empty with *failure set when the key
// cannot be read.
std::vector<KitPiece> MakeFirmwarePieces(const std::string& keyDir, std::string* failure = nullptr,
                                         const char* revision = kKitFirmwareRevision);

// "CSSDef.SET" of the kit's pieces.
std::string KitCssDefinition();

// Writes the pieces, "CSSDef.SET", the keys, the libraries and "Package.pkg"
// under folder. 1, or 0 with failure set.
int WriteFirmwareKit(const std::string& folder, const FirmwareKitSources& sources,
                     std::string* failure = nullptr);

// The settings kit and the firmware kit: a complete program folder.
int WriteKit(const std::string& folder, const FirmwareKitSources& sources,
             std::string* failure = nullptr);

}  // namespace simkit
