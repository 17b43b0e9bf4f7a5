#include "app/test_page_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "devio/drive_scan.h"
#include "devio/number_text.h"
#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/parameter_page.h"

SnIndicatorTables g_SnIndicator;
PsidIndicatorTables g_PsidIndicator;

namespace {

using platform::GetPrivateProfileInt;
using platform::GetPrivateProfileString;

// A text key read into a buffer of `size` bytes (size - 1 characters kept).
template <size_t N>
void ReadText(const char* section, const char* key, const char* def, char (&out)[N],
              const char* file) {
    GetPrivateProfileString(section, key, def, out, N, file);
}

}  // namespace

int BuildTestPagePaths(TestPagePaths& paths) {
    paths = TestPagePaths{};
    if (!GetProgramFolder(paths.programFolder, sizeof paths.programFolder)) return 0;
    const bool ok =
        JoinText(paths.defaultIni, kPagePathSize, paths.programFolder, "\\default.ini") &&
        JoinText(paths.settingFile, kPagePathSize, paths.programFolder, "\\VUV_IR\\Setting.set") &&
        JoinText(paths.psidFile, kPagePathSize, paths.programFolder, "\\psid.txt");
    if (!ok) paths = TestPagePaths{};
    return ok ? 1 : 0;
}

// --- Configuration loaders ------------------------------------------------------

void LoadCopyCompareSetting(const char* configFile, CopyCompareRecord& record) {
    record.type = GetPrivateProfileInt("TEST", "COPYCOMPARETYPE", 0, configFile);
    record.percentage = GetPrivateProfileInt("TEST", "COPYCOMPAREPERCENTAGE", 0, configFile);
    record.percentageMB = GetPrivateProfileInt("TEST", "COPYCOMPAREPERCENTAGEMB", 0, configFile);
    record.failCount = GetPrivateProfileInt("TEST", "COPYCOMPAREFAILCOUNT", 0, configFile);
    record.random = GetPrivateProfileInt("TEST", "COPYCOMPARERANDOM", 0, configFile);
    record.lbaCount = GetPrivateProfileInt("TEST", "COPYCOMPARELBACOUNT", 0, configFile);
    ReadText("TEST", "COPYCOMPAREPATTERNORDER", "", record.patternOrder, configFile);
    LoadCopyComparePattern(configFile, record);
    if (!JoinText(record.configPath, sizeof record.configPath, configFile, "")) {
        TraceLog("[LoadCopyCompareSetting]: configuration path too long");
    }
}

void LoadCopyComparePattern(const char* configFile, CopyCompareRecord& record) {
    record.patternCount = 0;
    // Pattern k is key "k" wherever the keys before it stand, read as the
    // settings dialog reads it, so that the run writes what its buttons
    // show. A key that holds no pattern leaves its entry kNoPattern (the
    // run leaves out a character that names it) and moves no other pattern.
    const CopyComparePatterns patterns = ReadCopyComparePatterns(configFile);
    for (const std::string& line : patterns.refused) {
        TraceLog("[LoadCopyComparePattern]: %s", line.c_str());
    }
    for (int index = 0; index < kCopyComparePatternMax; ++index) {
        const int32_t value = patterns.values[static_cast<size_t>(index)];
        record.patterns[index] = value;
        if (value != kNoPattern) record.patternCount = index + 1;
    }
}

int ReadIspVersionFromImage(int kind, char target[8]) {
    static constexpr const char* kNames[] = {"ISP7093.bin", "ISP_SelfTest.bin", "ISP7093NR.bin"};
    if (kind < 0 || kind > 2) kind = 0;
    const std::string folder = platform::fs::ProgramFolder() + "\\Firmware\\7093\\OriginalFW\\";
    // Only the version bytes are needed, so the image is never copied into a
    // fixed buffer whatever its size.
    auto version = [&](const char* name, char out[8]) {
        std::string image;
        if (!platform::fs::ReadFile(folder + name, image) || image.size() < 16) return false;
        std::memcpy(out, image.data() + 8, 8);
        return true;
    };
    if (version(kNames[kind], target)) return 1;
    if (kind == 0 && version("ISP7092.bin", target)) return 1;
    return 0;
}

int LoadQCCheckSetting(const char* configFile, QCCheckRecord& qc, CIDCheckRecord& cid) {
    qc.checkIDTable = GetPrivateProfileInt("QC", "CheckIDTable", 0, configFile);
    if (qc.checkIDTable) {
        ReadText("QC", "CheckIDTableFilePath", "", qc.idTableFilePath, configFile);
        // The first 512 bytes; a longer file is fine, a shorter one is
        // zero-filled behind its end.
        std::string table;
        if (qc.idTableFilePath[0] == '\0' || !platform::fs::ReadFile(qc.idTableFilePath, table)) {
            TraceLog("[LoadQCCheckSetting]: can't read the ID table %s", qc.idTableFilePath);
            return 0;
        }
        std::memset(qc.idTable, 0, sizeof qc.idTable);
        std::memcpy(qc.idTable, table.data(), std::min(table.size(), sizeof qc.idTable));
        qc.idTableRead = 1;
    }
    qc.checkModelName = GetPrivateProfileInt("QC", "CheckModelName", 0, configFile);
    ReadText("TEST", "MODELSTRING", "SSD DISK", qc.modelString, configFile);
    qc.checkVendorSpecific = GetPrivateProfileInt("QC", "CheckVendorSpecific", 0, configFile);
    ReadText("TEST", "VENDORSPECIFIC", "", qc.vendorSpecific, configFile);
    qc.checkSN = GetPrivateProfileInt("QC", "CheckSN", 0, configFile);
    qc.checkFWVer = GetPrivateProfileInt("QC", "CheckFWVer", 0, configFile);

    // The QC check skips the CID and DRAM items of the test firmware forms,
    // so these two are needed whether or not a version comes from an image.
    qc.doRDT = GetPrivateProfileInt("CID", "DoRDT", 0, configFile);
    qc.doLTS = GetPrivateProfileInt("CID", "DoLTS", 0, configFile);
    // A version that the configuration leaves empty is the reference image's.
    auto versionFromImage = [&](char(&version)[9]) {
        qc.ispType = GetPrivateProfileInt("TEST", "ISP_TYPE", 0, configFile);
        char bytes[8];
        if (ReadIspVersionFromImage(qc.ispType, bytes)) {
            std::memcpy(version, bytes, 8);
            version[8] = '\0';
        }
    };
    ReadText("TEST", "FIRMWAREVERSION", "", qc.firmwareVersion, configFile);
    if (qc.firmwareVersion[0] == '\0') versionFromImage(qc.firmwareVersion);
    ReadText("TEST", "ISPVersion", "", qc.ispVersion, configFile);
    if (qc.ispVersion[0] == '\0') versionFromImage(qc.ispVersion);

    qc.checkCID = GetPrivateProfileInt("QC", "CheckCID", 0, configFile);
    // Read whatever CheckCID says: the WWN item runs on [CID] WWN alone, and
    // the QC tool turns the CID items on by itself. A record left over from
    // an earlier configuration would be compared instead.
    LoadCIDCheckSetting(configFile, cid);
    // The DRAM settings that CheckDramSetting compares come with the run
    // preparation's loader.
    qc.checkDramSetting = GetPrivateProfileInt("QC", "CheckDramSetting", 0, configFile);
    qc.checkDiskSize = GetPrivateProfileInt("QC", "CheckDiskSize", 0, configFile);
    qc.capacityType = GetPrivateProfileInt("TEST", "CAPACITYTYPE", 0, configFile);
    qc.diskSize = GetPrivateProfileInt("TEST", "DISKSIZE", 0, configFile);
    ReadText("TEST", "MANUALCAP", "", qc.manualCap, configFile);
    qc.checkFormFactor = GetPrivateProfileInt("QC", "CheckFormFactor", 0, configFile);
    qc.formFactor = GetPrivateProfileInt("TEST", "FormFactor", 1, configFile);
    qc.pretestOption = GetPrivateProfileInt("TEST", "PRETEST_OPTION", 0, configFile);
    qc.diskType = GetPrivateProfileInt("TEST", "DISKTYPE", 0, configFile);
    qc.snLen = GetPrivateProfileInt("TEST", "SNLEN", 0, configFile) + 10;
    return 1;
}

namespace {

// How a [CID] key reaches its word.
enum class CidKind { kInt, kDecimalText, kHexText };
struct CidWord {
    const char* key;
    CidKind kind;
    int32_t intDefault;
    const char* textDefault;
    int32_t CIDCheckRecord::*field;
};
using C = CIDCheckRecord;
constexpr CidWord I(const char* key, int32_t C::*field, int32_t def = 0) {
    return {key, CidKind::kInt, def, nullptr, field};
}
constexpr CidWord D(const char* key, int32_t C::*field, const char* def) {
    return {key, CidKind::kDecimalText, 0, def, field};
}
constexpr CidWord X(const char* key, int32_t C::*field, const char* def) {
    return {key, CidKind::kHexText, 0, def, field};
}

// In the configuration's order; the four kept texts are read apart.
constexpr CidWord kCidWords[] = {
    I("ENNCQ", &C::ENNCQ),
    I("PROGRAMFAILHANDLE", &C::PROGRAMFAILHANDLE),
    I("ENEARLYMOVERETIRE", &C::ENEARLYMOVERETIRE),
    I("ENUNC", &C::ENUNC),
    I("STANDBY", &C::STANDBY),
    I("DIPM", &C::DIPM),
    I("HIPM", &C::HIPM),
    I("FwPartialToSlumber", &C::FwPartialToSlumber),
    I("OutputUART", &C::OutputUART),
    I("MaxSATAspeed", &C::MaxSATAspeed),
    I("IgnoreEraseFailStatus", &C::IgnoreEraseFailStatus),
    I("EnATAWriteCache", &C::EnATAWriteCache),
    D("ThermalThrottlingStage1", &C::ThermalThrottlingStage1, "85"),
    D("ThermalThrottlingStage2", &C::ThermalThrottlingStage2, "100"),
    X("DeviceCategory", &C::DeviceCategory, "0"),
    D("NandPECycle", &C::NandPECycle, "0"),
    I("EnableSMART", &C::EnableSMART),
    I("AES", &C::AES),
    I("TCG", &C::TCG),
    I("IEEE1667", &C::IEEE1667),
    I("Pyrite", &C::Pyrite),
    I("Opalite", &C::Opalite),
    I("EnDarararezATASecurity", &C::EnDarararezATASecurity),
    I("HwWriteProtect", &C::HwWriteProtect),
    D("ThermalThrottlingStage3", &C::ThermalThrottlingStage3, "12"),
    I("ODS_VALUE", &C::ODS_VALUE, 255),
    I("EarlyMoveTH", &C::EarlyMoveTH),
    I("EarlyRetireTH", &C::EarlyRetireTH),
    I("FixDeviceTemperature", &C::FixDeviceTemperature),
    I("DoRDT", &C::DoRDT),
    I("DoLTS", &C::DoLTS),
    I("SetPeakTemp", &C::SetPeakTemp, 255),
    I("MaxTemp54", &C::MaxTemp54),
    I("DisableSmartC7", &C::DisableSmartC7),
    I("SmartC7Be0", &C::SmartC7Be0),
    I("FlashDDRSpeed", &C::FlashDDRSpeed),
    I("SCT", &C::SCT),
    I("PHYEvent", &C::PHYEvent),
    I("WWN16", &C::WWN16),
    I("WWN", &C::WWN),
    I("SupportDEVSLP", &C::SupportDEVSLP),
    I("DisableSmartTemp", &C::DisableSmartTemp),
    I("ToggleDASP", &C::ToggleDASP),
    I("DisableSSC", &C::DisableSSC),
    I("FlushDRAM", &C::FlushDRAM),
    I("DevSlpNoSlb", &C::DevSlpNoSlb),
    D("ReadRetryIteration", &C::ReadRetryIteration, "1"),
    D("SmartVendorID", &C::SmartVendorID, "0"),
    D("SataTxPreEmphasisGen1", &C::SataTxPreEmphasisGen1, "21"),
    D("SataTxPreEmphasisGen2", &C::SataTxPreEmphasisGen2, "21"),
    D("SataTxPreEmphasisGen3", &C::SataTxPreEmphasisGen3, "21"),
    D("SataTxAmplitudeGen1", &C::SataTxAmplitudeGen1, "84"),
    D("SataTxAmplitudeGen2", &C::SataTxAmplitudeGen2, "84"),
    D("SataTxAmplitudeGen3", &C::SataTxAmplitudeGen3, "96"),
    I("EarlyRetirePE", &C::EarlyRetirePE),
    I("SataRxEqualizer", &C::SataRxEqualizer),
    I("TMP102", &C::TMP102),
    I("DisableL06BDirectWrite", &C::DisableL06BDirectWrite),
    I("RDTLedLowActive", &C::RDTLedLowActive),
    I("ForceIMSetFeature", &C::ForceIMSetFeature),
    I("EnableODTandDiffClock", &C::EnableODTandDiffClock),
    I("AdjustTemperatureValue", &C::AdjustTemperatureValue),
    I("SSCRange", &C::SSCRange),
    I("ExtendEraseInterval", &C::ExtendEraseInterval),
    I("Smart5Be0", &C::Smart5Be0),
    I("SmartC3Be0", &C::SmartC3Be0),
    I("SmartC4Be0", &C::SmartC4Be0),
    I("EnThermalThrottling", &C::EnThermalThrottling),
};

}  // namespace

void LoadCIDCheckSetting(const char* configFile, CIDCheckRecord& record) {
    const platform::ini::IniFile file = platform::ini::IniFile::Load(configFile);
    for (const CidWord& w : kCidWords) {
        if (w.kind == CidKind::kInt) {
            record.*w.field = file.GetInt("CID", w.key, w.intDefault);
            continue;
        }
        // Texts of 64 characters, as the private-profile read keeps them.
        std::string text = file.GetString("CID", w.key, w.textDefault).substr(0, 64);
        record.*w.field = w.kind == CidKind::kHexText
                              ? static_cast<int32_t>(HexStrToInt(text.c_str()))
                              : DecStrToInt(text.c_str());
    }
    auto keep = [&](const char* key, char* out, size_t size) {
        const std::string text = file.GetString("CID", key, "");
        std::memset(out, 0, size);
        std::memcpy(out, text.data(), std::min(text.size(), size - 1));
    };
    keep("PSID", record.PSID, sizeof record.PSID);
    keep("MSID", record.MSID, sizeof record.MSID);
    keep("WWNStr", record.WWNStr, sizeof record.WWNStr);
    keep("WWN16StrBackup", record.WWN16StrBackup, sizeof record.WWN16StrBackup);
}

void LoadFlashIdFromConfig(const char* configFile, uint8_t flashId[6]) {
    std::string info(2048, '\0');
    GetPrivateProfileString("TEST", "FLASHDBINFO", "", info.data(),
                            static_cast<uint32_t>(info.size()), configFile);
    const char* field = info.c_str();
    for (int i = 0; i < 6; ++i) {
        // Each field is a hexadecimal pair; a missing field reads as 00 rather
        // than running past the text.
        flashId[i] = (field && *field && *field != ',') ? HexPairToByte(field) : 0;
        if (field) {
            field = std::strchr(field, ',');
            if (field) ++field;
        }
    }
}

void ResetLaunchRecord(PortLaunchRecord& r, int port, void* ownerPage) {
    std::memset(r.serialNumber, 0, sizeof r.serialNumber);
    r.state = 0;
    r.result = 0;
    r.timedOut = 0;
    r.verdict = 0;
    r.givenModel = r.givenWwn = r.givenWwnB = r.givenWwnC = 0;
    r.givenPsid = r.givenMsid = r.givenOther = 0;
    std::memset(r.wwn, 0, sizeof r.wwn);
    std::memset(r.model, 0, sizeof r.model);
    std::memset(r.psid, 0, sizeof r.psid);
    std::memset(r.ppid, 0, sizeof r.ppid);
    std::memset(r.msid, 0, sizeof r.msid);
    r.port = port;
    r.ownerPage = ownerPage;
    r.portType = PortTransportModes[port];
    r.transportMode = PortTransportModes[port];
}

void LoadSerialRule(const char* configFile, SerialRuleRecord& rule, int32_t portEnables[17],
                    const bool* portChecks) {
    ReadText("TEST", "SERIALBEGIN", "AA000000000000000001", rule.serialBegin, configFile);
    rule.snRule = GetPrivateProfileInt("TEST", "SNRULE", 0, configFile);
    rule.snLen = GetPrivateProfileInt("TEST", "SNLEN", 0, configFile) + 10;
    ReadText("TEST", "SERIALMASK", "AA##################", rule.serialMask, configFile);
    ReadText("TEST", "SERIALEND", "AA999999999999999999", rule.serialEnd, configFile);
    if (g_pParameterPage) g_pParameterPage->ApplyAutoDateSerial();
    for (int port = 1; port <= kMaxPorts; ++port) {
        ResetLaunchRecord(g_PortLaunch[port], port, nullptr);
        g_PortLaunch[port].port = 0;  // numbered again when it starts
        if (SettingFlags.ENAUTOBATCHMODE && portChecks && portEnables) {
            portEnables[port] = portChecks[port - 1] ? 1 : 0;
        }
    }
}

// --- Side files ------------------------------------------------------------------

namespace {

// Reads key into out (size bytes), turns the NULs of the first `width` bytes
// into blanks and ends the text at `width` characters, so the value stays
// blank-padded to its field and never runs past it.
void ReadPadded(const char* key, char* out, size_t size, size_t width, const char* file) {
    char text[80] = {};
    GetPrivateProfileString("SNINDICATOR", key, "", text, static_cast<uint32_t>(width + 1), file);
    std::memset(out, ' ', width);
    std::memcpy(out, text, std::strlen(text));
    std::memset(out + width, 0, size - width);
}

}  // namespace

void LoadSNIndicator(const char* settingFile, SnIndicatorTables& tables) {
    std::memset(tables.marks, 0, sizeof tables.marks);
    for (int i = 0; i < kMaxPorts; ++i) {
        std::memset(tables.serial[i], 0, sizeof tables.serial[i]);
        std::memset(tables.serial[i], ' ', 20);
        std::memset(tables.model[i], 0, sizeof tables.model[i]);
        std::memset(tables.model[i], ' ', 40);
        std::memset(tables.wwn[i], 0, sizeof tables.wwn[i]);
        std::memset(tables.psid[i], 0, sizeof tables.psid[i]);
    }
    for (int port = 1; port <= kMaxPorts; ++port) {
        const int slot = port - 1;
        char key[40];
        std::snprintf(key, sizeof key, "PHYSICALDRIVE%d_SN", port);
        char value[21] = {};
        GetPrivateProfileString("SNINDICATOR", key, "DEFAULT", value, sizeof value, settingFile);
        tables.marks[port] = 1;
        if (std::strcmp(value, "DEFAULT") == 0) {
            tables.marks[port] = 0;
            continue;
        }
        if (value[0] != '\0') {
            ReadPadded(key, tables.serial[slot], sizeof tables.serial[slot], 20, settingFile);
        }
        char text[41] = {};
        std::snprintf(key, sizeof key, "PHYSICALDRIVE%d_MD", port);
        if (GetPrivateProfileString("SNINDICATOR", key, "", text, sizeof text, settingFile) > 0) {
            ReadPadded(key, tables.model[slot], sizeof tables.model[slot], 40, settingFile);
        }
        std::snprintf(key, sizeof key, "PHYSICALDRIVE%d_WWN", port);
        if (GetPrivateProfileString("SNINDICATOR", key, "", text, 33, settingFile) > 0) {
            ReadPadded(key, tables.wwn[slot], sizeof tables.wwn[slot], 32, settingFile);
        }
        std::snprintf(key, sizeof key, "PHYSICALDRIVE%d_PSID", port);
        if (GetPrivateProfileString("SNINDICATOR", key, "", text, 33, settingFile) > 0) {
            std::memcpy(tables.psid[slot], text, std::strlen(text) + 1);
        }
    }
}

void LoadPSIDIndicator(const char* settingFile, PsidIndicatorTables& tables) {
    std::memset(tables.marks, 0, sizeof tables.marks);
    std::memset(tables.psid, 0, sizeof tables.psid);
    for (int port = 1; port <= kMaxPorts; ++port) {
        char key[16];
        std::snprintf(key, sizeof key, "PSID%d", port);
        // Read wider than a PSID: a longer value cut to 32 characters would
        // pass as a PSID that nobody gave.
        char value[260] = {};
        GetPrivateProfileString("SNINDICATOR", key, "DEFAULT", value, sizeof value, settingFile);
        if (std::strcmp(value, "DEFAULT") == 0) {
            tables.marks[port] = 1;
        } else if (std::strlen(value) == 32) {
            std::memcpy(tables.psid[port - 1], value, 32);
            tables.marks[port] = 0;
        } else {
            tables.marks[port] = 2;
        }
    }
}

void ReadTcpIpSetting(const char* tcpIpFile, TcpIpSetting& setting) {
    ReadText("TCPIP", "HOST_IP_ADDR", "0.0.0.0", setting.hostIp, tcpIpFile);
    setting.hostPort = GetPrivateProfileInt("TCPIP", "HOST_PORT", 0, tcpIpFile);
    int ip[4] = {};
    std::sscanf(setting.hostIp, "%d.%d.%d.%d", &ip[0], &ip[1], &ip[2], &ip[3]);
    for (int i = 0; i < 4; ++i) setting.ip[i] = ip[i];
}

void ReadBypassVolumeText(const char* mapFile, char* out, size_t size) {
    if (!out || size == 0) return;
    GetPrivateProfileString("MAP", "VOL", "", out,
                            static_cast<uint32_t>(std::min<size_t>(size, 260)), mapFile);
}

int WriteProgramEfuseSetting(const char* defaultIni, int checked) {
    char value[16];
    std::snprintf(value, sizeof value, "%d", checked);
    return platform::WritePrivateProfileString("MAIN", "PROGRAMEFUSE", value, defaultIni);
}

const ColumnKeys kPortListColumnKeys[10] = {
    {nullptr, nullptr, 1},          {"ENPROG", "PROGWIDTH", 0},
    {"ENSTATUS", "STATUSWIDTH", 1}, {"ENCAP", "CAPWIDTH", 1},
    {"ENSN", "SNWIDTH", 1},         {"ENVIDPID", "VIDPIDWIDTH", 1},
    {"ENFLASH", "FLASHIDWIDTH", 1}, {"ENBADBLK", "BADBLOCKWIDTH", 1},
    {"ENINQ", "INQWIDTH", 1},       {"ENWP", "WPWIDTH", 1},
};

void ReadPortListLayout(const char* defaultIni, PortListLayout& layout) {
    layout.fontSize = GetPrivateProfileInt("TEST", "FONTSIZE", 16, defaultIni);
    // The port count indexes the 16-port tables: anything outside 1..16 would
    // reach past them, so it is kept within.
    layout.portCount =
        std::clamp(GetPrivateProfileInt("TEST", "NUMOFBUTTON", 16, defaultIni), 1, kMaxPorts);
    for (int column = 1; column <= 9; ++column) {
        const ColumnKeys& k = kPortListColumnKeys[column];
        layout.shown[column] =
            GetPrivateProfileInt("TEST", k.showKey, k.shownByDefault, defaultIni);
        // A negative width cannot be shown; it reads as the default.
        const int32_t width = GetPrivateProfileInt("TEST", k.widthKey, 58, defaultIni);
        layout.width[column] = width < 0 ? 58 : width;
    }
}

void ReadComPortSetting(const char* defaultIni, ComPortSetting& setting) {
    setting.showPlc = GetPrivateProfileInt("EXTRA", "ENABLEPLCSHOW", 0, defaultIni);
    setting.portIndex = GetPrivateProfileInt("EXTRA", "COMPORTIDX", 0, defaultIni);
    setting.enabled = GetPrivateProfileInt("EXTRA", "ENABLECOMPORT", 0, defaultIni);
}

int32_t ClampCheckFlashIdCount(int32_t count) {
    if (count >= 7) return 6;
    if (count < 3) return 3;
    return count;
}
