#include "legacy_engine/update_cid_settings.h"

#include <algorithm>
#include <cstdio>

#include "devio/serial_numbers.h"
#include "legacy_engine/update_cid_run.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/key_fields.h"
#include "state/key_writes.h"

namespace {

constexpr int kMinSnLen = 10;
constexpr int kMaxSnLen = 20;
constexpr int kMaxMaskPos = 20;
constexpr size_t kHexCharsMax = 15;
constexpr size_t kLogPathMax = 260;

int ClampSnLen(int len) {
    return std::clamp(len, kMinSnLen, kMaxSnLen);
}

}  // namespace

std::string UpdateCidStateFilePath() {
    return platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
}

std::string UpdateCidDefaultIniPath() {
    return platform::fs::ProgramFolder() + "\\default.ini";
}

bool UpdateCidPackageMatches(const std::string& stateFile) {
    return keys::ReadText(keys::Set::CONTROLLER_ICVersion, stateFile).find("VX7081") !=
           std::string::npos;
}

std::string UpdateCidPackageProblem(const std::string& stateFile) {
    if (UpdateCidPackageMatches(stateFile)) return {};
    // A folder that is not there, or holds no tool state file, reads as a
    // package of no generation: say which of the two first.
    const std::string folder = platform::fs::ProgramFolder();
    std::string missing;
    if (!platform::fs::IsDirectory(folder)) {
        missing = "The program folder " + platform::fs::MapPath(folder) + " is missing.\r\n";
    } else if (!platform::fs::Exists(stateFile)) {
        missing = "The settings file " + platform::fs::MapPath(stateFile) + " is missing.\r\n";
    }
    return missing + kUpdateCidWrongPackageText;
}

std::string UpdateCidFilesProblem(const std::string& stateFile, const std::string& defaultIni) {
    std::string text = keys::SettingReading(stateFile).ProblemsText();
    const std::string defaults = keys::DefaultsReading(defaultIni).ProblemsText();
    if (!defaults.empty()) text += (text.empty() ? "" : "\r\n") + defaults;
    if (text.empty()) return {};
    return "These settings can't be used as written:\r\n" + text +
           "\r\nPlease correct them first; no drive was written.";
}

UpdateCidSerialSettings FixedSerialSettings() {
    return UpdateCidSerialSettings{};
}

bool SnLenInRange(int snLen) {
    return snLen >= kMinSnLen && snLen <= kMaxSnLen;
}

UpdateCidSerialSettings LoadSerialSettings(const std::string& ini) {
    using keys::Def;
    const keys::DefaultsReading file(ini);
    UpdateCidSerialSettings s;
    s.Method = static_cast<uint32_t>(file.Int(Def::TEST_SERIALMETHOD));
    // A length its field refuses reads as the default; START refuses the file.
    s.SnLen = file.Int(Def::TEST_SNLEN);
    const size_t len = static_cast<size_t>(SnLenInRange(s.SnLen) ? s.SnLen : kMaxSnLen);
    s.Begin = file.Text(Def::TEST_SERIALBEGIN).substr(0, len);
    s.End = file.Text(Def::TEST_SERIALEND).substr(0, len);
    s.Mask = file.Text(Def::TEST_SERIALMASK).substr(0, len);
    s.AutoDate = static_cast<uint32_t>(file.Int(Def::TEST_AUTODATE));
    s.AutoDateAdjust = static_cast<uint32_t>(file.Int(Def::TEST_AUTODATEADJUST));
    s.AutoDateStart = file.Int(Def::TEST_AUTODATESTART);
    s.AutoDateEnd = file.Int(Def::TEST_AUTODATEEND);
    s.HexChars = file.Text(Def::TEST_HEXCHARS).substr(0, kHexCharsMax);
    return s;
}

std::string SerialStartProblem(const UpdateCidSerialSettings& s, bool sn16, bool increase,
                               const std::string& defaultIni, const std::string& beginSource) {
    if (!SnLenInRange(s.SnLen)) {
        return "[TEST] SNLEN of " + platform::fs::MapPath(defaultIni) + ": " +
               std::to_string(s.SnLen) + " is outside " + std::to_string(kMinSnLen) + " to " +
               std::to_string(kMaxSnLen) + "; please choose the SN Length.";
    }
    if (s.Method != kSnFromRange && s.Method != kSnNoIncrease) return {};
    if (const std::string why = UnprintableSerialText(s.Begin); !why.empty()) {
        return beginSource + ": " + why + ".";
    }
    if (s.Method != kSnFromRange) return {};
    if (const std::string why = UnprintableSerialText(s.End); !why.empty()) {
        return "End Serial: " + why + ".";
    }
    const size_t at = FirstUncountableDigit(s.Begin, s.Mask, sn16);
    if (increase && at != std::string::npos) {
        return beginSource + ": \"" + s.Begin + "\" holds '" + s.Begin[at] + "' at position " +
               std::to_string(at + 1) +
               ", where the Serial Mask counts ('#'); the serial counter steps digits only.";
    }
    return {};
}

bool SaveSerialSettings(const std::string& ini, const UpdateCidSerialSettings& s,
                        std::string* failure) {
    using keys::Def;
    // One replacement of the file, each value checked as the next load reads it.
    const keys::KeyWrite writes[] = {
        {Def::TEST_SERIALMETHOD, std::to_string(static_cast<int>(s.Method))},
        {Def::TEST_SNLEN, std::to_string(s.SnLen)},
        {Def::TEST_SERIALBEGIN, s.Begin},
        {Def::TEST_SERIALEND, s.End},
        {Def::TEST_SERIALMASK, s.Mask},
        {Def::TEST_AUTODATE, std::to_string(static_cast<int>(s.AutoDate))},
        {Def::TEST_AUTODATEADJUST, std::to_string(static_cast<int>(s.AutoDateAdjust))},
        {Def::TEST_AUTODATESTART, std::to_string(s.AutoDateStart)},
        {Def::TEST_AUTODATEEND, std::to_string(s.AutoDateEnd)},
        {Def::TEST_HEXCHARS, s.HexChars},
    };
    return keys::WriteKeys(keys::FileKind::kDefaults, ini, writes, failure) != 0;
}

UpdateCidPageSettings LoadUpdateCidPageSettings(const std::string& stateFile,
                                                const std::string& ini) {
    using keys::Def;
    using keys::Set;
    const keys::SettingReading state(stateFile);
    const keys::DefaultsReading defaults(ini);
    UpdateCidPageSettings p;
    p.AutoScanDevice = static_cast<uint32_t>(state.Int(Set::FUNCTION_AUTOSCANDEVICE));
    p.Sn16 = static_cast<uint32_t>(state.Int(Set::OPTION_SN16));
    p.ShowCid =
        static_cast<uint32_t>(state.Int(Set::OPTION_MainPageOnlyUpdateCID_Identify_ShowCID));
    p.LogPath = state.Text(Set::OPTION_ENABLELOGPATH).substr(0, kLogPathMax);
    p.KeepSnSetting = static_cast<uint32_t>(defaults.Int(Def::TEST_KeepLastSNSetting));
    p.EnableAutoTest = static_cast<uint32_t>(defaults.Int(Def::TEST_ENABLEAUTOTEST));
    p.Serial = p.KeepSnSetting ? LoadSerialSettings(ini) : FixedSerialSettings();
    return p;
}

std::string EndSerialFromMask(const std::string& begin, const std::string& mask, bool sn16) {
    std::string end = begin;
    for (size_t i = 0; i < end.size() && i < mask.size(); ++i) {
        if (mask[i] == '#') end[i] = sn16 ? 'F' : '9';
    }
    return end;
}

std::string PadMask(const std::string& mask, int snLen) {
    std::string out = mask.substr(0, static_cast<size_t>(std::max(snLen, 0)));
    out.resize(static_cast<size_t>(std::max(snLen, 0)), '#');
    return out;
}

std::string RefreshedEndSerial(const std::string& end, const std::string& storedBegin, bool sn16) {
    if (end != storedBegin) return end;
    std::string out = end;
    for (size_t i = out.size() > 3 ? out.size() - 3 : 0; i < out.size(); ++i) {
        out[i] = sn16 ? 'F' : '9';
    }
    return out;
}

int ClampMaskPos(int value) {
    return std::min(value, kMaxMaskPos);
}

void ApplyScannedSerial(UpdateCidSerialSettings& s, const std::string& serial, bool keepSn,
                        bool sn16) {
    s.Begin = serial;
    if (!keepSn) {
        s.SnLen = ClampSnLen(static_cast<int>(serial.size()));
        s.End = EndSerialFromMask(serial, s.Mask, sn16);
    }
    s.Mask = PadMask(s.Mask, s.SnLen);
}

std::string FlashMakerName7081(uint8_t maker) {
    switch (maker) {
        case 0x07:
            return "RENESES";
        case 0x20:
            return "ST";
        case 0x2C:
            return "MICRON";
        case 0x45:
            return "SANDISK";
        case 0x89:
            return "INTEL";
        case 0x98:
            return "TOSHIBA";
        case 0x9B:
            return "YMTC";
        case 0xAD:
            return "HYNIX";
        case 0xB5:
            return "MICRON";
        case 0xC1:
            return "INFINEON";
        case 0xC8:
            return "POWERCHIP";
        case 0xEC:
            return "SAMSUNG";
        default:
            return "";
    }
}

const char* FlashCellSuffix7081(uint8_t byte42) {
    if (byte42 & 0x40) return " (MLC)";
    if (byte42 & 0x80) return " (TLC)";
    return " (SLC)";
}

bool SelectFlashIdEntry7081(const uint8_t* reply, uint8_t id[6]) {
    for (int entry = 0; entry < 32; ++entry) {
        const uint8_t* e = reply + 48 + 8 * entry;
        if (FlashMakerName7081(e[0]).empty()) continue;
        if (e[1] == 0xFF || e[2] == 0xFF || e[3] == 0xFF || e[4] == 0xFF) continue;
        std::copy(e, e + 6, id);
        return true;
    }
    return false;
}
