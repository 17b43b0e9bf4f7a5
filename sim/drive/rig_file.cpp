// The rig file's reader: its drive sections into drive configurations and
// firmware models (the keys of a VX7092/VX7093 are vx_rig.cpp's, of a VX7081
// vx7081_rig.cpp's), its USB sections into the rig's tree.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"
#include "sim/drive/vx7081_controller.h"

namespace sim {

namespace {

// Guards g_factory, which SetControllerFactory may replace while another thread is reading a rig.
std::mutex g_factoryMutex;
Rig::ControllerFactory g_factory;

// Turns a size such as "2K" into bytes, with decimal units: 2 * 1000 = 2000, not 2048. The suffix
// may be in either case, and a number without one is taken as bytes. Gives nullopt when the number
// does not parse or the product does not fit.
std::optional<uint64_t> ParseCapacity(std::string_view text) {
    uint64_t scale = 1;
    if (!text.empty()) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
            case 'K':
                scale = 1000ull;
                break;
            case 'M':
                scale = 1000ull * 1000;
                break;
            case 'G':
                scale = 1000ull * 1000 * 1000;
                break;
            case 'T':
                scale = 1000ull * 1000 * 1000 * 1000;
                break;
            default:
                break;
        }
        // A scale still at 1 means that no unit letter was seen, so the last character is part of
        // the number and has to stay.
        if (scale != 1) text.remove_suffix(1);
    }
    std::optional<uint64_t> value = ParseNumber(text);
    // The division tests for overflow before the product is formed. With a T suffix UINT64_MAX /
    // scale is 18446744, so "18446745T" is refused instead of wrapping round to a small size.
    if (!value || *value > UINT64_MAX / scale) return std::nullopt;
    return *value * scale;
}

// "152D:0578": a vendor and a product id in hexadecimal.
bool ParseUsbId(const std::string& text, uint16_t* vendor, uint16_t* product) {
    size_t colon = text.find(':');
    // The fixed layout of four digits, a colon and four digits is checked first, because the
    // parsing below reads at offsets 0 to 9 without looking at the length again.
    if (colon != 4 || text.size() != 9) return false;
    uint32_t v = 0, p = 0;
    auto [e1, c1] = std::from_chars(text.data(), text.data() + 4, v, 16);
    auto [e2, c2] = std::from_chars(text.data() + 5, text.data() + 9, p, 16);
    // from_chars stops at the first character that is no hex digit and still reports success, so
    // "15G0" would pass as 0x15. Comparing the end pointers makes all four digits count. The
    // outputs are written only after both halves pass, so a caller's defaults survive a bad id.
    if (c1 != std::errc() || c2 != std::errc() || e1 != text.data() + 4 || e2 != text.data() + 9) {
        return false;
    }
    *vendor = static_cast<uint16_t>(v);
    *product = static_cast<uint16_t>(p);
    return true;
}

// The name after a prefix of a section ("UsbHub" "1" of "UsbHub1"), or nullopt.
std::optional<std::string> SectionSuffix(const std::string& section, std::string_view prefix) {
    // A section that is just the prefix has no name to return, so a bare [UsbHub] does not count
    // as a hub.
    if (section.size() <= prefix.size()) return std::nullopt;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(section[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return std::nullopt;
        }
    }
    // The prefix matches in any case, but the rest is handed back as written.
    return section.substr(prefix.size());
}

// The drive number of a "[DriveN]" section, -1 for other sections, -2 for a
// drive section with a bad number.
int DriveNumber(const std::string& section) {
    // The prefix is kept in lower case because only the section's characters are folded in the
    // comparison.
    constexpr std::string_view kPrefix = "drive";
    if (section.size() <= kPrefix.size()) return -1;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(section[i])) != kPrefix[i]) return -1;
    }
    std::optional<uint64_t> n = ParseNumber(std::string_view(section).substr(kPrefix.size()));
    // Anything that starts with "drive" has been claimed as a drive section by now, so a bad or
    // too large number gives -2 and not -1. That lets the caller complain about the number rather
    // than about an unknown section.
    if (!n || *n >= static_cast<uint64_t>(platform::storage::kMaxPhysicalDrives)) return -2;
    return static_cast<int>(*n);
}

// "section\nkey" in lower case: the file's names match whatever their case.
std::string AskedName(std::string_view section, std::string_view key) {
    // The newline keeps the two parts apart: neither a section nor a key on one line of the file
    // can hold one, so two different pairs cannot join into the same name.
    std::string name = Trim(section) + "\n" + Trim(key);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The most sectors a drive holds: what 48-bit addressing reaches.
constexpr uint64_t kMaxDriveSectors = uint64_t{1} << 48;

// A line's text as a message may show it: control bytes as \xNN, cut short.
std::string Shown(std::string_view text) {
    return platform::ShownText(text, true);
}

enum class SectionKind { kUnknown, kDrive, kUsbHost, kUsbHub };

SectionKind KindOf(const std::string& section) {
    // The test is against -1 on purpose: a drive section with a bad number (-2) is still of the
    // drive kind, and LayoutProblem then reports the allowed range for it.
    if (DriveNumber(section) != -1) return SectionKind::kDrive;
    if (SectionSuffix(section, "UsbHost")) return SectionKind::kUsbHost;
    if (SectionSuffix(section, "UsbHub")) return SectionKind::kUsbHub;
    return SectionKind::kUnknown;
}

// The first line of the file that does not say what a rig reads from it: a
// line that is no [section] and no key=value (a header without its
// brackets), a header not closed or with more after it, a section no part of
// the rig reads (a misspelt [Drvie0]), a section or drive described a second
// time, a key before any section or one a USB section does not have. Each
// would drop what it describes without a word. Empty when there is none;
// *line is the line it stands on.
std::string LayoutProblem(const platform::ini::SideFileReader& file, int* line) {
    const std::string kLastDrive = std::to_string(platform::storage::kMaxPhysicalDrives - 1);
    // Both lists keep the line of the first description, so that a message about a repeat can
    // point back to it.
    std::vector<std::pair<std::string, int>> sections;  // name in lower case, first line
    std::map<int, int> drives;                          // number, first line
    for (const platform::ini::IniFile::Entry& e : file.Entries()) {
        *line = e.line;
        // The name as written decides; the message shows it as text.
        const std::string name(e.name);
        const std::string shown = Shown(name);
        switch (e.kind) {
            case platform::ini::LineKind::kOther: {
                std::string why = "\"" + shown + "\" is neither a [section] nor a key=value line";
                // A line such as "Drive0" without its brackets would be a good section name, so
                // the message adds the bracketed form as a hint.
                if (KindOf(name) != SectionKind::kUnknown) {
                    why += "; a section's name stands in brackets: [" + shown + "]";
                }
                return why;
            }
            case platform::ini::LineKind::kSection: {
                const size_t close = e.text.find(']');
                if (close == std::string_view::npos) {
                    return "\"" + Shown(Trim(e.text)) + "\": a section's header ends with ']'";
                }
                const std::string after = Trim(e.text.substr(close + 1));
                // A comment after the header is let through; other text behind the bracket is
                // refused, since it would be lost.
                if (!after.empty() && after[0] != ';') {
                    return "\"" + Shown(after) + "\" after [" + shown +
                           "]: a header stands alone on its line (a comment starts with ';')";
                }
                if (name.empty()) return "[]: a section without a name";
                const SectionKind kind = KindOf(name);
                if (kind == SectionKind::kUnknown) {
                    return "[" + shown +
                           "] is not a section of a rig file: drives are [Drive0] to [Drive" +
                           kLastDrive +
                           "], USB host controllers [UsbHost0] to [UsbHost9] and hubs "
                           "[UsbHub<name>]";
                }
                // Names are compared in lower case because lookups ignore case: [Drive0] and
                // [DRIVE0] would answer for each other's keys.
                std::string lower = name;
                for (char& c : lower) c = platform::LowerAscii(c);
                for (const auto& [seen, first] : sections) {
                    if (seen == lower) {
                        return "[" + shown + "] is described twice (first at line " +
                               std::to_string(first) + ")";
                    }
                }
                sections.emplace_back(std::move(lower), e.line);
                if (kind == SectionKind::kDrive) {
                    // KindOf lets -2 through as a drive, so the number has to be checked here
                    // before it is used as a key of the map.
                    const int number = DriveNumber(name);
                    if (number < 0) {
                        return "[" + shown + "]: drives are numbered 0 to " + kLastDrive;
                    }
                    // Names that differ as text may still parse to the same number, which the
                    // comparison of names above cannot see. emplace leaves the first entry in
                    // place, so its line is there for the message.
                    if (auto [at, added] = drives.emplace(number, e.line); !added) {
                        return "[" + shown + "]: drive " + std::to_string(number) +
                               " is described twice (first at line " + std::to_string(at->second) +
                               ")";
                    }
                }
                break;
            }
            case platform::ini::LineKind::kKey: {
                if (e.section.empty()) {
                    return shown + "=" + Shown(e.value) +
                           " stands before any [section], where nothing is read";
                }
                // Keys of a USB section are checked against fixed lists here. Those of a drive
                // section pass, because which ones are valid depends on its controller; Rig::Read
                // checks them after the drive has been built.
                const std::string section(e.section);
                const SectionKind kind = KindOf(section);
                if (kind == SectionKind::kUsbHost && !platform::EqualsNoCase(name, "Ports")) {
                    return "[" + Shown(section) + "] " + shown + "=" + Shown(e.value) +
                           ": not a key of a USB host's section (it has Ports=)";
                }
                if (kind == SectionKind::kUsbHub && !platform::EqualsNoCase(name, "Ports") &&
                    !platform::EqualsNoCase(name, "On") && !platform::EqualsNoCase(name, "UsbId")) {
                    return "[" + Shown(section) + "] " + shown + "=" + Shown(e.value) +
                           ": not a key of a USB hub's section (it has On=, Ports= and UsbId=)";
                }
                break;
            }
            default:
                break;
        }
    }
    *line = 0;
    // The line is back at 0 by now, which tells Load and FromText that a later error has no line
    // for them to put in front.
    return {};
}

}  // namespace

// Records that someone asked for this key, whether the file has it or not. KeysNotRead later
// subtracts these names from the keys present in the section.
void RigFile::Note(std::string_view section, std::string_view key) const {
    asked_.insert(AskedName(section, key));
}

// Code that builds a drive has to look its keys up through this class and not through the file
// directly, or a valid key would be reported as unread.
std::optional<std::string> RigFile::Get(std::string_view section, std::string_view key) const {
    Note(section, key);
    return file_.Get(section, key);
}

std::string RigFile::GetString(std::string_view section, std::string_view key,
                               std::string_view def) const {
    Note(section, key);
    return file_.GetString(section, key, def);
}

// Does not count as reading the key: it serves messages, and asking for a line must not hide a key
// that nothing uses.
int RigFile::LineOf(std::string_view section, std::string_view key) const {
    return file_.LineOf(section, key);
}

// The answer is meaningful only after every reader of the section has run, since it lists whatever
// has not been asked for up to this moment.
std::vector<std::string> RigFile::KeysNotRead(std::string_view section) const {
    std::vector<std::string> keys;
    for (const std::string& key : file_.Keys(section)) {
        if (asked_.count(AskedName(section, key)) == 0) keys.push_back(key);
    }
    return keys;
}

// Values already in the config act as defaults: an absent key leaves its field alone, apart from
// the flip byte and mask. On failure the config may be half filled, so a caller should drop it and
// use the error.
bool ParseDriveSection(const RigFile& file, const std::string& section, DriveConfig* config,
                       std::string* error) {
    // Returns false so that a caller can set the error and leave in one statement.
    auto fail = [&](const char* key, const std::string& value) {
        *error = "[" + section + "] " + key + "=" + value + ": not a valid value";
        return false;
    };
    // An absent key is a success that leaves *out untouched; only a value that is present and does
    // not parse fails. The lambdas below build on this to keep their defaults.
    auto number = [&](const char* key, uint64_t* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        if (!n) return fail(key, *value);
        *out = *n;
        return true;
    };
    auto opcode = [&](const char* key, int* out) {
        // UINT64_MAX marks "key not given", as an opcode has to fit in a byte. In that case *out
        // keeps its value, which may be a negative "none".
        uint64_t value = UINT64_MAX;
        if (!number(key, &value)) return false;
        if (value == UINT64_MAX) return true;
        if (value > 0xFF) return fail(key, file.GetString(section, key));
        *out = static_cast<int>(value);
        return true;
    };

    // A size no drive holds is refused with the range, not cut or wrapped
    // by the commands that report it.
    auto size = [&](const char* key, const std::string& value) {
        *error = "[" + section + "] " + key + "=" + value + " (line " +
                 std::to_string(file.LineOf(section, key)) + "): a drive holds 1 to " +
                 std::to_string(kMaxDriveSectors) + " sectors (" +
                 std::to_string(kMaxDriveSectors * kSectorSize) + " bytes)";
        return false;
    };
    if (std::optional<std::string> capacity = file.Get(section, "Capacity")) {
        std::optional<uint64_t> bytes = ParseCapacity(Trim(*capacity));
        if (!bytes) return fail("Capacity", *capacity);
        // Less than one sector would round down to a drive of none. The upper bound is compared in
        // sectors, and a remainder smaller than a sector is dropped by the division below.
        if (*bytes < kSectorSize || *bytes / kSectorSize > kMaxDriveSectors) {
            return size("Capacity", *capacity);
        }
        config->sectors = *bytes / kSectorSize;
    }
    // Read after Capacity, so Sectors= wins when a section has both. It also has to come before
    // the sector ranges further down, which are checked against config->sectors.
    if (!number("Sectors", &config->sectors)) return false;
    if (config->sectors == 0 || config->sectors > kMaxDriveSectors) {
        return size("Sectors", file.GetString(section, "Sectors"));
    }
    if (auto v = file.Get(section, "Model")) config->model = *v;
    if (auto v = file.Get(section, "Serial")) config->serial = *v;
    if (auto v = file.Get(section, "Firmware")) config->firmware = *v;
    // One letter in either case is accepted and stored as a capital: "e" becomes 'E', while "E:"
    // is refused for its length.
    if (auto v = file.Get(section, "Letter")) {
        std::string letter = Trim(*v);
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
            return fail("Letter", *v);
        }
        config->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    }
    DriveFaults& faults = config->faults;
    uint64_t latency = 0;
    // The chain stops at the first key that fails, so the error names that key and is not
    // overwritten by a later one.
    if (!number("TimeoutOnCommand", &faults.timeoutOnCommand) ||
        !opcode("TimeoutOpcode", &faults.timeoutOpcode) ||
        !number("GoneFromCommand", &faults.goneFromCommand) ||
        !number("SenseOnCommand", &faults.senseOnCommand) ||
        !opcode("SenseOpcode", &faults.senseOpcode) || !number("LatencyMicros", &latency) ||
        !number("AtaStatusOnCommand", &faults.ataStatusOnCommand) ||
        !opcode("AtaStatusOpcode", &faults.ataStatusOpcode)) {
        return false;
    }
    for (auto [key, out] :
         {std::pair{"AtaStatus", &faults.ataStatus}, std::pair{"AtaError", &faults.ataError}}) {
        // Starts at -1 to tell an absent key from a given 0: 0 is a valid register value and is
        // stored, while -1 leaves the field as it was.
        int value = -1;
        if (!opcode(key, &value)) return false;
        if (value >= 0) *out = static_cast<uint8_t>(value);
    }
    // The limit is ten seconds, which also keeps the value well inside the 32 bits it is narrowed
    // to.
    if (latency > 10'000'000) return fail("LatencyMicros", std::to_string(latency));
    faults.latencyMicros = static_cast<uint32_t>(latency);
    // A rig only shortens the wait: more than real time is no drive's.
    uint64_t timeoutWait = config->timeoutMicrosPerSecond;
    if (!number("TimeoutMicrosPerSecond", &timeoutWait)) return false;
    if (timeoutWait > 1'000'000) {
        return fail("TimeoutMicrosPerSecond", file.GetString(section, "TimeoutMicrosPerSecond"));
    }
    config->timeoutMicrosPerSecond = static_cast<uint32_t>(timeoutWait);
    if (auto v = file.Get(section, "Sense")) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(*v);
        if (!bytes) return fail("Sense", *v);
        faults.sense = std::move(*bytes);
    }
    // Checked after all three keys have been read, so their order in the file does not matter. An
    // opcode of 0 or more counts as set, since 0 is an opcode too.
    if ((faults.senseOnCommand != 0 || faults.senseOpcode >= 0) && faults.sense.empty()) {
        *error = "[" + section + "] a sense fault needs Sense=";
        return false;
    }
    // "LBA" or "first-last", both inclusive.
    auto range = [&](const char* key, DriveFaults::SectorRange* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        const std::string text = Trim(*value);
        const size_t dash = text.find('-');
        // Without a dash the position is npos, and substr(0, npos) takes the whole text, so a
        // single LBA goes through the same line.
        std::optional<uint64_t> first = ParseNumber(Trim(text.substr(0, dash)));
        std::optional<uint64_t> last =
            dash == std::string::npos ? first : ParseNumber(Trim(text.substr(dash + 1)));
        // A range has to lie wholly on the drive: with 1000 sectors the highest last sector is
        // 999. This bound also keeps the count computed below from overflowing.
        if (!first || !last || *last < *first || *last >= config->sectors) {
            return fail(key, *value);
        }
        *out = {*first, *last - *first + 1};
        return true;
    };
    // Without FlipByte= and FlipMask= the lowest bit of a sector's first byte is chosen. These two
    // defaults replace whatever the config held before.
    uint64_t flipByte = 0, flipMask = 0x01;
    if (!range("FlipOnRead", &faults.flipOnRead) || !range("DropWrites", &faults.dropWrites) ||
        !range("Unreadable", &faults.unreadable) || !range("Unwritable", &faults.unwritable) ||
        !number("FlipByte", &flipByte) || !number("FlipMask", &flipMask) ||
        !number("FlipReads", &faults.flipReads)) {
        return false;
    }
    if (flipByte >= kSectorSize) return fail("FlipByte", file.GetString(section, "FlipByte"));
    // A mask of 0 selects no bit, so a flip fault with it would change nothing.
    if (flipMask == 0 || flipMask > 0xFF) {
        return fail("FlipMask", file.GetString(section, "FlipMask"));
    }
    faults.flipByte = static_cast<uint32_t>(flipByte);
    faults.flipMask = static_cast<uint8_t>(flipMask);
    // Takes 0 or 1 and refuses other numbers. The current setting seeds the value, so an absent
    // key writes back what was there.
    auto flag = [&](const char* key, bool* out) {
        uint64_t value = *out ? 1 : 0;
        if (!number(key, &value)) return false;
        if (value > 1) return fail(key, file.GetString(section, key));
        *out = value == 1;
        return true;
    };
    if (!flag("CommandQueueing", &config->commandQueueing) ||
        !flag("SystemDisk", &config->systemDisk) || !flag("InUse", &config->inUse) ||
        !flag("Card", &config->bridge.card) || !flag("Powered", &config->bridge.powered)) {
        return false;
    }
    // Unlike section and key names, the value is compared with its case: "USB" is accepted and
    // "usb" is refused.
    if (auto v = file.Get(section, "Bus")) {
        std::string bus = Trim(*v);
        if (bus == "USB") {
            config->busType = platform::storage::kBusTypeUsb;
        } else if (bus == "SATA") {
            config->busType = platform::storage::kBusTypeSata;
        } else if (bus == "SCSI") {
            config->busType = platform::storage::kBusTypeScsi;
        } else {
            return fail("Bus", *v);
        }
    }
    if (auto v = file.Get(section, "Bridge")) {
        std::string kind = Trim(*v);
        if (kind == "Plain") {
            config->bridge.kind = BridgeKind::kPlain;
        } else if (kind == "Fixture") {
            config->bridge.kind = BridgeKind::kFixture;
        } else if (kind == "Genesys") {
            config->bridge.kind = BridgeKind::kGenesys;
        } else if (kind == "LedBoard") {
            config->bridge.kind = BridgeKind::kLedBoard;
        } else {
            return fail("Bridge", *v);
        }
    }
    // Held in 64 bits until the range is checked: narrowed first, 256 would turn into port 0 and
    // go unnoticed. The wake cycles, config bytes and revision below are handled the same way.
    uint64_t port = config->bridge.port;
    if (!number("BridgePort", &port)) return false;
    if (port > 0xFF) return fail("BridgePort", file.GetString(section, "BridgePort"));
    config->bridge.port = static_cast<uint8_t>(port);
    uint64_t wakeCycles = config->bridge.wakeCycles;
    if (!number("AsleepFromCommand", &config->bridge.asleepFromCommand) ||
        !number("WakeCycles", &wakeCycles)) {
        return false;
    }
    if (wakeCycles > 1000) return fail("WakeCycles", file.GetString(section, "WakeCycles"));
    config->bridge.wakeCycles = static_cast<uint32_t>(wakeCycles);
    for (auto [key, out] : {std::pair{"ConfigByte497", &config->bridge.config497},
                            std::pair{"ConfigByte511", &config->bridge.config511}}) {
        uint64_t value = *out;
        if (!number(key, &value)) return false;
        if (value > 0xFF) return fail(key, file.GetString(section, key));
        *out = static_cast<uint8_t>(value);
    }
    // Only the name is taken here. Whether such a port exists and is free is checked by Rig::Read,
    // which has the tree.
    if (auto v = file.Get(section, "UsbPort")) config->usbPort = Trim(*v);
    if (auto v = file.Get(section, "UsbId")) {
        if (!ParseUsbId(Trim(*v), &config->usbVendor, &config->usbProduct))
            return fail("UsbId", *v);
    }
    uint64_t revision = config->usbRevision;
    if (!number("UsbRev", &revision)) return false;
    if (revision > 0xFFFF) return fail("UsbRev", file.GetString(section, "UsbRev"));
    config->usbRevision = static_cast<uint16_t>(revision);
    return true;
}

// The default way to build a drive's model, used by Rig::Read when no factory is set. A null
// result always comes with an error text from this function or from the maker it calls.
std::unique_ptr<Controller> MakeControllerFromSection(const RigFile& file,
                                                      const std::string& section,
                                                      std::string* error) {
    std::optional<std::string> kind = file.Get(section, "Controller");
    // No Controller= is not an error: the drive gets the base Controller, as a plain disk.
    if (!kind) return std::make_unique<Controller>();
    auto fail = [&](const char* key, const std::string& value) -> std::unique_ptr<Controller> {
        *error = "[" + section + "] " + key + "=" + value + ": not a valid value";
        return nullptr;
    };
    std::string model = Trim(*kind);
    // Model names must match exactly, case included. The VX7081 has its own reader; the other two
    // share one, which is why the model is passed on to it.
    if (model == "VX7081") return MakeVx7081FromSection(file, section, error);
    if (model != "VX7093" && model != "VX7092") return fail("Controller", *kind);
    return MakeVxFromSection(file, section, model, error);
}

// Affects rigs read after this call; one being read keeps the copy it took. An empty function
// brings back MakeControllerFromSection.
void Rig::SetControllerFactory(ControllerFactory factory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::shared_ptr<Rig> Rig::Load(const std::string& path, std::string* error) {
    std::string text;
    if (!platform::fs::ReadFile(path, text)) {
        *error = path + ": cannot read the rig file";
        return nullptr;
    }
    int line = 0;
    std::shared_ptr<Rig> rig = Read(std::move(text), &line, error);
    if (!rig) *error = path + (line > 0 ? " line " + std::to_string(line) : "") + ": " + *error;
    return rig;
}

// The same as Load for text already in memory: with no path to name, an error gets a prefix only
// when its line is known.
std::shared_ptr<Rig> Rig::FromText(std::string text, std::string* error) {
    int line = 0;
    std::shared_ptr<Rig> rig = Read(std::move(text), &line, error);
    if (!rig && line > 0) *error = "line " + std::to_string(line) + ": " + *error;
    return rig;
}

// Works in stages that build on each other: the layout, then the USB tree, then the drives. The
// first problem ends the reading with null, so a caller never gets a rig with part of its drives.
std::shared_ptr<Rig> Rig::Read(std::string text, int* line, std::string* error) {
    *line = 0;
    const platform::ini::SideFileReader file =
        platform::ini::SideFileReader::FromText(platform::ini::SideFile::kRig, std::move(text));
    // A file of no section (another file, or random bytes) would read as a
    // rig without a drive.
    if (file.Sections().empty()) {
        *error = "no [DriveN] or [UsbHostN] section: not a rig file";
        return nullptr;
    }
    if (std::string problem = LayoutProblem(file, line); !problem.empty()) {
        *error = std::move(problem);
        return nullptr;
    }
    // Copied under the lock and called without it, so a factory may take its time or even call
    // SetControllerFactory without a deadlock. All drives of this rig are built by the same copy.
    ControllerFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    auto rig = std::make_shared<Rig>();
    // The tree has to stand before the first drive is added, because each UsbPort= is looked up in
    // it.
    if (!LoadUsbTree(file, *rig, error)) return nullptr;
    for (const std::string& section : file.Sections()) {
        const int number = DriveNumber(section);
        // Skips the USB sections. A drive section with a bad number cannot get this far, as
        // LayoutProblem has refused it, and it has refused repeated numbers too.
        if (number < 0) continue;
        DriveConfig config;
        // A new reader for each drive, shared by the drive's parser and the controller's maker, so
        // that it gathers the keys both of them ask for.
        const RigFile reads(file);
        if (!ParseDriveSection(reads, section, &config, error)) return nullptr;
        std::unique_ptr<Controller> controller =
            factory ? factory(reads, section, error)
                    : MakeControllerFromSection(reads, section, error);
        if (!controller) return nullptr;
        // A key neither the drive nor its model reads is a mistake: a
        // misspelt Controller= would leave a plain disk that no scan takes.
        if (const std::vector<std::string> unread = reads.KeysNotRead(section); !unread.empty()) {
            const std::string& key = unread.front();
            *error = "[" + section + "] " + Shown(key) + "=" + Shown(file.GetString(section, key)) +
                     " (line " + std::to_string(file.LineOf(section, key)) +
                     "): not a key of this drive's section";
            return nullptr;
        }
        // Checked while the config still owns its strings: it is moved into the drive below. A
        // drive without UsbPort= skips the test.
        if (!config.usbPort.empty() && (!rig->state_->PlaceExists(config.usbPort) ||
                                        rig->state_->PlaceTaken(config.usbPort))) {
            *error = "[" + section + "] UsbPort=" + config.usbPort + ": no free port of that name";
            return nullptr;
        }
        rig->Add(number, std::make_shared<Drive>(std::move(config), std::move(controller)));
    }
    return rig;
}

// Hosts go into the rig as they are met, while hubs are collected first and placed once all hosts
// are known. A hub may therefore stand before its host in the file.
bool Rig::LoadUsbTree(const platform::ini::SideFileReader& file, Rig& rig, std::string* error) {
    struct HubSection {
        std::string section, name, on;
        int ports;
        // The ids a hub keeps when its section has no UsbId=.
        uint16_t vendor = 0x05E3, product = 0x0610;
    };
    std::vector<HubSection> hubs;
    for (const std::string& section : file.Sections()) {
        // Gives 0 for a missing, malformed or out-of-range Ports=, which no valid section can
        // have, so callers need only one test.
        auto ports = [&]() -> int {
            std::optional<uint64_t> n = ParseNumber(Trim(file.GetString(section, "Ports")));
            return n && *n >= 1 && *n <= 255 ? static_cast<int>(*n) : 0;
        };
        if (std::optional<std::string> host = SectionSuffix(section, "UsbHost")) {
            std::optional<uint64_t> index = ParseNumber(*host);
            // KindOf accepts any text after "UsbHost", so the suffix is first checked as a number
            // here.
            if (!index || *index > 9 || ports() == 0) {
                *error = "[" + section + "]: hosts are numbered 0 to 9 and have Ports=1 to 255";
                return false;
            }
            if (!rig.AddUsbHost(static_cast<int>(*index), ports(), error)) return false;
        } else if (std::optional<std::string> hub = SectionSuffix(section, "UsbHub")) {
            HubSection h{section, *hub, Trim(file.GetString(section, "On")), ports()};
            if (h.ports == 0) {
                *error = "[" + section + "]: a hub has Ports=1 to 255";
                return false;
            }
            if (auto id = file.Get(section, "UsbId");
                id && !ParseUsbId(Trim(*id), &h.vendor, &h.product)) {
                *error = "[" + section + "] UsbId=" + *id + ": not a valid value";
                return false;
            }
            hubs.push_back(std::move(h));
        }
    }
    // A hub may sit on a hub described after it: place them until none is left.
    while (!hubs.empty()) {
        size_t before = hubs.size();
        // The predicate does the placing: a hub that the rig accepts is erased from the list, and
        // a refused one stays for the next round. With hub 2 on hub 1 but listed before it, hub 2
        // may be refused in the first round and placed in the second.
        std::erase_if(hubs, [&](const HubSection& h) {
            // A refusal may just mean that the parent is not placed yet, so its text is dropped
            // here; the error is written below once no round can help.
            std::string ignored;
            return rig.AddUsbHub(h.name, h.on, h.ports, h.vendor, h.product, &ignored);
        });
        // A round that places nothing would repeat for ever. This ends the loop for an unknown or
        // occupied port, and for hubs that name each other in a circle. The message names the
        // first hub left over.
        if (hubs.size() == before) {
            *error = "[" + hubs.front().section + "] On=" + hubs.front().on +
                     ": no free port of that name";
            return false;
        }
    }
    return true;
}

}  // namespace sim
