/*
 * Generates the three rig files of sixteen drives and changes settings in a kit folder for
 * unattended runs and the fixture link. The healthy and the faulty rig share RigText and AddDrive,
 * and take their flash ID from the kit's tables: the run's configuration names a flash, and that
 * flash's information line begins with the ID. The VX7081 rig is built separately, with keys of
 * its own. The setters write single keys, one after another, and report the first write that
 * fails.
 */
#include "sim/kit/run_kit.h"

#include <cstdio>
#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/kit/settings_kit.h"

namespace simkit {
namespace {

// The first six bytes of a flash's information line ("2C,C4,E5,...") as the
// rig's FlashId= value ("2C C4 E5 32 AA 04").
std::string FlashIdOf(std::string_view info) {
    // Copies fields as they stand, up to six, with a space before each but the first. From
    // "2C,C4,E5,..." the first pass finds the comma at 2, takes "2C" and drops three characters. A
    // line with fewer fields gives a shorter ID, and an empty line an empty one.
    std::string id;
    for (int byte = 0; byte < 6 && !info.empty(); ++byte) {
        const size_t comma = info.find(',');
        if (!id.empty()) id += ' ';
        id += info.substr(0, comma);
        info.remove_prefix(comma == std::string_view::npos ? info.size() : comma + 1);
    }
    return id;
}

// An unknown name gives an empty string, which RunFlashId passes on and WriteRigs treats as a
// failure.
std::string FlashIdOfFlash(std::string_view name) {
    for (const KitFlash& flash : KitFlashes()) {
        if (name == flash.name) return FlashIdOf(flash.info);
    }
    return {};
}

// The flash ID of the run's configuration.
std::string RunFlashId() {
    // The string_view makes this a comparison of text. The first configuration of that name
    // decides, even if its flash is not found.
    for (const KitConfig& config : KitConfigs()) {
        if (std::string_view(config.name) == kRunConfig) return FlashIdOfFlash(config.flashName);
    }
    return {};
}

// A drive's keys, then its faults' keys ("Key=value" lines), each replacing
// a healthy key of the same name.
void AddDrive(platform::ini::IniFile& rig, int port, std::string_view faultKeys) {
    // Sixteen characters, so port 3 has serial SIM0000000000003 in section [Drive2].
    // DefaultMesTable in mes_kit.cpp builds the same serials and has to change together with this
    // format.
    char serial[32];
    std::snprintf(serial, sizeof serial, "SIM%013d", port);
    const std::string section = "Drive" + std::to_string(port - 1);
    rig.Set(section, "Controller", "VX7093");
    rig.Set(section, "FwState", "0");
    rig.Set(section, "Sectors", kRigDriveSectors);
    rig.Set(section, "Serial", serial);
    rig.Set(section, "FlashId", RunFlashId());
    rig.Set(section, "TimeoutMicrosPerSecond", std::to_string(kRigTimeoutMicrosPerSecond));
    // Has to run after the healthy keys are set: port 3's FlashId from FaultyDrives then takes the
    // place of the run's flash ID. Lines are cut at '\n', so port 4 gets GoneOpcode and
    // GoneOnCount in two passes; a last line without a newline is taken whole and empties the
    // view.
    while (!faultKeys.empty()) {
        const size_t end = faultKeys.find('\n');
        const std::string_view line = faultKeys.substr(0, end);
        faultKeys.remove_prefix(end == std::string_view::npos ? faultKeys.size() : end + 1);
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos) rig.Set(section, line.substr(0, eq), line.substr(eq + 1));
    }
}

std::string RigText(bool faulty) {
    platform::ini::IniFile rig = platform::ini::IniFile::FromText(
        faulty ? "; Sixteen drives fresh from assembly, the first four with faults\r\n"
               : "; Sixteen healthy drives fresh from assembly\r\n");
    for (int port = 1; port <= kRigPorts; ++port) {
        std::string_view keys;
        if (faulty) {
            for (const FaultyDrive& drive : FaultyDrives()) {
                // The view stays empty for a port without an entry, and AddDrive then adds
                // nothing. If two entries named the same port, the later one would replace the
                // earlier, so a drive's faults belong together in one keys string.
                if (drive.port == port) keys = drive.keys;
            }
        }
        AddDrive(rig, port, keys);
    }
    return rig.Text();
}

int Fail(std::string* failure, const std::string& text) {
    if (failure) *failure = text;
    return 0;
}

}  // namespace

// The list lives until the program ends, so RigText can hold views into its strings. Several keys
// for one drive are joined with '\n'.
const std::vector<FaultyDrive>& FaultyDrives() {
    static const std::vector<FaultyDrive> drives = {
        {1, "firmware hangs when the pretest starts: every command times out", "HangOpcode=0x61"},
        {2, "pretest fails (database has no bank)", "PretestResult=0x05"},
        // Another part than the configuration's flash. Port 1 is healthy in
        // this respect, so the scan's run flash ID stays the right one.
        {3, "flash of another part", "FlashId=98 3C 98 B3 76 72"},
        {4, "drops off the bus while its ISP is programmed", "GoneOpcode=0x60\nGoneOnCount=2"},
    };
    return drives;
}

std::string HealthyRigText() {
    return RigText(false);
}

std::string FaultyRigText() {
    return RigText(true);
}

std::string Vx7081RigText() {
    platform::ini::IniFile rig = platform::ini::IniFile::FromText(
        "; Sixteen VX7081 drives fresh from assembly in a test fixture\r\n");
    // Does not use AddDrive, since these drives get no FlashId but a Tester and a BridgePort. The
    // LEG prefix keeps their serials apart from the SIM ones of the other two rigs.
    for (int port = 1; port <= kRigPorts; ++port) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "LEG%013d", port);
        const std::string section = "Drive" + std::to_string(port - 1);
        rig.Set(section, "Controller", "VX7081");
        rig.Set(section, "FwState", "0");
        rig.Set(section, "Sectors", "16777216");
        rig.Set(section, "Serial", serial);
        rig.Set(section, "Tester", "Fixture");
        rig.Set(section, "BridgePort", std::to_string(port));
        rig.Set(section, "TimeoutMicrosPerSecond", std::to_string(kRigTimeoutMicrosPerSecond));
    }
    return rig.Text();
}

int WriteRigs(const std::string& folder, std::string* failure) {
    // Checked before anything is written, because AddDrive would otherwise put an empty FlashId
    // into each drive without a word.
    if (RunFlashId().empty()) return Fail(failure, std::string("No flash for ") + kRunConfig);
    // The three texts are complete before the first file is written. The names bring their own
    // slash, and the folder must already exist, as it is not made here.
    for (const auto& [name, text] : {std::pair{"/rig-healthy.ini", HealthyRigText()},
                                     std::pair{"/rig-faulty.ini", FaultyRigText()},
                                     std::pair{"/rig-vx7081.ini", Vx7081RigText()}}) {
        const std::string path = folder + name;
        if (!platform::fs::WriteFileAtomic(path, text)) {
            return Fail(failure, "Can't write " + path + ", error " +
                                     std::to_string(platform::GetLastError()));
        }
    }
    return 1;
}

int SetRunOptions(const std::string& folder, std::string* failure) {
    const std::string setting = folder + "/VUV_IR/Setting.set";
    struct Key {
        const char* section;
        const char* key;
    };
    for (const Key& k : {Key{"OPTION", "OpenScan"}, Key{"OPTION", "OpenMP"},
                         Key{"OPTION", "FinishClose"}, Key{"FUNCTION", "ENABLEAVANTWWN"}}) {
        if (!platform::WritePrivateProfileString(k.section, k.key, "1", setting.c_str())) {
            return Fail(failure, "Can't write " + setting + ", error " +
                                     std::to_string(platform::GetLastError()));
        }
    }
    // Covers the configurations in the kit's table, not whatever files lie in the folder.
    // CopyCompare gets 600 seconds and the others 120; a failure midway leaves the earlier files
    // with their new time-out.
    for (const KitConfig& config : KitConfigs()) {
        const std::string path = folder + "/Config/" + config.name + ".ini";
        const std::string timeout = std::to_string(
            std::string_view(config.name) == kCopyCompareConfig ? kCopyCompareTimeoutSeconds
                                                                : kRunTimeoutSeconds);
        if (!platform::WritePrivateProfileString("TEST", "TIMEOUT", timeout.c_str(),
                                                 path.c_str())) {
            return Fail(failure, "Can't write " + path + ", error " +
                                     std::to_string(platform::GetLastError()));
        }
    }
    return 1;
}

int SetFixtureLink(const std::string& folder, int com, std::string* failure) {
    // The Test page's COM combo lists COM 01 to COM 20.
    if (com < 1 || com > 20) {
        return Fail(failure, "COM port " + std::to_string(com) + " is outside 1 to 20");
    }
    const std::string defaultIni = folder + "/default.ini";
    // The setting counts from 0: COM 1 is stored as 0 and COM 20 as 19. The range check above runs
    // first, so a refused port leaves default.ini untouched.
    const std::string index = std::to_string(com - 1);
    if (!platform::WritePrivateProfileString("EXTRA", "ENABLECOMPORT", "1", defaultIni.c_str()) ||
        !platform::WritePrivateProfileString("EXTRA", "COMPORTIDX", index.c_str(),
                                             defaultIni.c_str())) {
        return Fail(failure, "Can't write " + defaultIni + ", error " +
                                 std::to_string(platform::GetLastError()));
    }
    return 1;
}

}  // namespace simkit
