/*
 * Adds what a kit folder needs for eight finished VX7081 drives: firmware images, settings, a
 * vendor text and two rig files. WriteLegacyKit runs these steps in that order and stops at the
 * first that returns 0, leaving what was already written. Settings are set key by key, so a kit
 * written into the folder earlier keeps its other keys. Both rig files come from one generator,
 * which lays the entries of LegacyFaultyDrives over the healthy drives when the faulty rig is
 * asked for.
 */
#include "sim/kit/legacy_kit.h"

#include <cstdio>
#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx7081_isp_image.h"
#include "sim/kit/kit_folder.h"
#include "sim/kit/run_kit.h"

namespace simkit {
namespace {

// Returns the 0 that means failure here, so a caller can store the reason and leave in one return
// statement; with a null failure the text is dropped.
int Fail(std::string* failure, const std::string& text) {
    if (failure) *failure = text;
    return 0;
}

// Reads the platform's last error, so call it straight after the write that failed, before another
// platform call can replace the code.
int CantWrite(std::string* failure, const std::string& path) {
    return Fail(failure,
                "Can't write " + path + ", error " + std::to_string(platform::GetLastError()));
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

int WriteFirmware(const std::string& folder, std::string* failure) {
    const std::string dir = folder + kLegacyFirmwareFolder;
    if (!MakeKitFolder(dir, failure)) return 0;
    sim::Vx7081IspIdentity identity;
    identity.model = kLegacyRigModel;
    identity.serial = "";
    identity.revision = kLegacyRigRevision;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } pieces[] = {
        {kLegacyMpispFile, sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp,
                                                sim::kVx7081MpispLoadAddress, 0x8000, "MPISP7081")},
        {kLegacyPretestFile,
         sim::MakeVx7081Image(sim::Vx7081CodeKind::kPretest, sim::kVx7081PretestLoadAddress,
                              sim::kVx7081PretestPayloadMin, "PRETEST7081")},
        {kLegacyDramTestFile,
         sim::MakeVx7081Image(sim::Vx7081CodeKind::kDramTest, sim::kVx7081DramTestLoadAddress,
                              0x4000, "DRAM7081")},
        {kLegacyIspFile, sim::MakeVx7081IspImage(identity)},
    };
    // The four images are built before the first is written, and dir already ends in a slash, so
    // the names are joined without one.
    for (const auto& piece : pieces) {
        const std::string path = dir + piece.name;
        if (!platform::fs::WriteFileAtomic(path, Text(piece.bytes)))
            return CantWrite(failure, path);
    }
    return 1;
}

int WriteSettings(const std::string& folder, std::string* failure) {
    if (!MakeKitFolder(folder + "/VUV_IR", failure)) return 0;
    const std::string setting = folder + "/VUV_IR/Setting.set";
    const std::string defaults = folder + "/default.ini";
    // Must outlive the table below, which keeps only a pointer to its characters. The value, 12,
    // is also the length of the serial limits and the mask: "LG81" and eight more characters.
    const std::string snLen = std::to_string(kLegacySnLen);
    struct Key {
        const std::string* file;
        const char* section;
        const char* key;
        const char* value;
    };
    const Key keys[] = {
        {&setting, "CONTROLLER", "ICVersion", kLegacyIcVersion},
        // The command scans by itself when asked to; the page does not.
        {&setting, "FUNCTION", "AUTOSCANDEVICE", "0"},
        {&setting, "OPTION", "SN16", "0"},
        {&setting, "OPTION", "MainPageOnlyUpdateCID_Identify_ShowCID", "1"},
        {&setting, "OPTION", "ENABLELOGPATH", ""},
        {&defaults, "TEST", "KeepLastSNSetting", "1"},
        {&defaults, "TEST", "ENABLEAUTOTEST", "0"},
        {&defaults, "TEST", "SERIALMETHOD", "0"},
        {&defaults, "TEST", "SNLEN", snLen.c_str()},
        {&defaults, "TEST", "SERIALBEGIN", kLegacySerialBegin},
        {&defaults, "TEST", "SERIALEND", kLegacySerialEnd},
        {&defaults, "TEST", "SERIALMASK", kLegacySerialMask},
        {&defaults, "TEST", "AUTODATE", "0"},
        {&defaults, "TEST", "AUTODATEADJUST", "0"},
        {&defaults, "TEST", "AUTODATESTART", "3"},
        {&defaults, "TEST", "AUTODATEEND", "10"},
        {&defaults, "TEST", "HEXCHARS", ""},
    };
    for (const Key& k : keys) {
        if (!platform::WritePrivateProfileString(k.section, k.key, k.value, k.file->c_str())) {
            return CantWrite(failure, *k.file);
        }
    }
    const std::string vendorDir = folder + "/VendorSpecific/";
    if (!MakeKitFolder(vendorDir, failure)) return 0;
    std::string vendor(kLegacyVendorText);
    // Brings the text to exactly 62 bytes: the 25 characters of kLegacyVendorText get 37 spaces
    // behind them, and a longer text would be cut.
    vendor.resize(62, ' ');
    if (!platform::fs::WriteFileAtomic(vendorDir + kLegacyVendorFile, vendor)) {
        return CantWrite(failure, vendorDir + kLegacyVendorFile);
    }
    return 1;
}

std::string RigText(bool faulty) {
    platform::ini::IniFile rig = platform::ini::IniFile::FromText(
        faulty ? "; Eight produced VX7081 drives, three of them faulty, for the identity update\r\n"
               : "; Eight produced VX7081 drives for the identity update\r\n");
    // Ports count from 1 and sections from 0: port 3 is [Drive2], with serial LG7900000300, letter
    // G and BridgePort 3.
    for (int port = 1; port <= kLegacyRigPorts; ++port) {
        // The serial the factory gave them first, outside the kit's range and
        // a hundred apart, so that serials counted on from one drive's own
        // are none of the other drives' old ones.
        char serial[16];
        std::snprintf(serial, sizeof serial, "LG79%08d", port * 100);
        const std::string section = "Drive" + std::to_string(port - 1);
        rig.Set(section, "Controller", "VX7081");
        rig.Set(section, "FwState", "2");
        rig.Set(section, "IspInstalled", "1");
        rig.Set(section, "Sectors", "250069680");
        rig.Set(section, "Model", kLegacyRigModel);
        rig.Set(section, "Serial", serial);
        // Each in its port of a test fixture, as a line holds them.
        // A fixture's drive is reopened by its volume's letter.
        rig.Set(section, "Letter", std::string(1, static_cast<char>('E' + port - 1)));
        rig.Set(section, "Bridge", "Fixture");
        rig.Set(section, "Tester", "Fixture");
        rig.Set(section, "BridgePort", std::to_string(port));
        rig.Set(section, "TimeoutMicrosPerSecond", std::to_string(kRigTimeoutMicrosPerSecond));
        if (!faulty) continue;
        // An entry's keys go on top of the healthy ones set above; ports 1, 2, 4, 6 and 8 have no
        // entry and stay as in the healthy rig.
        for (const LegacyFaultyDrive& drive : LegacyFaultyDrives()) {
            if (drive.port != port) continue;
            std::string_view keys = drive.keys;
            // Takes one "Key=value" line per pass and skips a line without '='. For port 7 the
            // first pass finds the newline at 15, sets GoneOpcode and drops 16 characters; the
            // second finds no newline, takes GoneOnCount=2 as the whole rest and ends the loop.
            // Without the npos case, end + 1 would wrap to 0 and the loop would never finish.
            while (!keys.empty()) {
                const size_t end = keys.find('\n');
                const std::string_view line = keys.substr(0, end);
                keys.remove_prefix(end == std::string_view::npos ? keys.size() : end + 1);
                const size_t eq = line.find('=');
                if (eq != std::string_view::npos)
                    rig.Set(section, line.substr(0, eq), line.substr(eq + 1));
            }
        }
    }
    return rig.Text();
}

}  // namespace

// Built at the first call and kept until the program ends, so the reference stays valid. RigText
// matches entries by port, so a port outside 1 to kLegacyRigPorts would never reach the rig.
const std::vector<LegacyFaultyDrive>& LegacyFaultyDrives() {
    // Each at an opcode that only the ISP update sends (the scan never
    // erases or writes), so the scan finds all eight ready.
    static const std::vector<LegacyFaultyDrive> drives = {
        {3, "firmware hangs at the first ISP erase: every command times out", "HangOpcode=0x0C"},
        {5, "refuses the ISP write", "FailOpcode=0x0B"},
        {7, "drops off the bus at the second ISP copy's erase", "GoneOpcode=0x0C\nGoneOnCount=2"},
    };
    return drives;
}

std::string LegacyHealthyRigText() {
    return RigText(false);
}

std::string LegacyFaultyRigText() {
    return RigText(true);
}

int WriteLegacyKit(const std::string& folder, std::string* failure) {
    if (!WriteFirmware(folder, failure) || !WriteSettings(folder, failure)) return 0;
    // Both texts are made before either file is written. The folder exists by now, because the two
    // steps above made folders inside it.
    for (const auto& [name, text] : {std::pair{kLegacyHealthyRig, LegacyHealthyRigText()},
                                     std::pair{kLegacyFaultyRig, LegacyFaultyRigText()}}) {
        const std::string path = folder + "/" + name;
        if (!platform::fs::WriteFileAtomic(path, text)) return CantWrite(failure, path);
    }
    return 1;
}

}  // namespace simkit
