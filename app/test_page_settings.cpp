#include "app/test_page_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "devio/drive_scan.h"
#include "devio/number_text.h"
#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "settings/flash_db.h"
#include "settings/parameter_page.h"
#include "state/key_fields.h"
#include "state/key_writes.h"

SnIndicatorTables g_SnIndicator;
PsidIndicatorTables g_PsidIndicator;

namespace {

using keys::Cfg;

// A declared text into a buffer; the field keeps it within the buffer, and
// the copy never runs past it whatever the field says.
template <size_t N>
void CopyText(const std::string& text, char (&out)[N]) {
    std::snprintf(out, N, "%s", text.c_str());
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
    const keys::ConfigReading file(configFile);
    record.type = file.Int(Cfg::TEST_COPYCOMPARETYPE);
    record.percentage = file.Int(Cfg::TEST_COPYCOMPAREPERCENTAGE);
    record.percentageMB = file.Int(Cfg::TEST_COPYCOMPAREPERCENTAGEMB);
    record.failCount = file.Int(Cfg::TEST_COPYCOMPAREFAILCOUNT);
    record.random = file.Int(Cfg::TEST_COPYCOMPARERANDOM);
    record.lbaCount = file.Int(Cfg::TEST_COPYCOMPARELBACOUNT);
    CopyText(file.Text(Cfg::TEST_COPYCOMPAREPATTERNORDER), record.patternOrder);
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
    const keys::ConfigReading file(configFile);
    qc.checkIDTable = file.Int(Cfg::QC_CheckIDTable);
    if (qc.checkIDTable) {
        CopyText(file.Text(Cfg::QC_CheckIDTableFilePath), qc.idTableFilePath);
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
    qc.checkModelName = file.Int(Cfg::QC_CheckModelName);
    CopyText(file.Text(Cfg::TEST_MODELSTRING), qc.modelString);
    qc.checkVendorSpecific = file.Int(Cfg::QC_CheckVendorSpecific);
    CopyText(file.Text(Cfg::TEST_VENDORSPECIFIC), qc.vendorSpecific);
    qc.checkSN = file.Int(Cfg::QC_CheckSN);
    qc.checkFWVer = file.Int(Cfg::QC_CheckFWVer);

    // The QC check skips the CID and DRAM items of the test firmware forms,
    // so these two are needed whether or not a version comes from an image.
    qc.doRDT = file.Int(Cfg::CID_DoRDT);
    qc.doLTS = file.Int(Cfg::CID_DoLTS);
    // A version that the configuration leaves empty is the reference image's.
    auto versionFromImage = [&](char(&version)[9]) {
        qc.ispType = file.Int(Cfg::TEST_ISP_TYPE);
        char bytes[8];
        if (ReadIspVersionFromImage(qc.ispType, bytes)) {
            std::memcpy(version, bytes, 8);
            version[8] = '\0';
        }
    };
    CopyText(file.Text(Cfg::TEST_FIRMWAREVERSION), qc.firmwareVersion);
    if (qc.firmwareVersion[0] == '\0') versionFromImage(qc.firmwareVersion);
    CopyText(file.Text(Cfg::TEST_ISPVersion), qc.ispVersion);
    if (qc.ispVersion[0] == '\0') versionFromImage(qc.ispVersion);

    qc.checkCID = file.Int(Cfg::QC_CheckCID);
    // Read whatever CheckCID says: the WWN item runs on [CID] WWN alone, and
    // the QC tool turns the CID items on by itself. A record left over from
    // an earlier configuration would be compared instead.
    LoadCIDCheckSetting(file, cid);
    // The DRAM settings that CheckDramSetting compares come with the run
    // preparation's loader.
    qc.checkDramSetting = file.Int(Cfg::QC_CheckDramSetting);
    qc.checkDiskSize = file.Int(Cfg::QC_CheckDiskSize);
    qc.capacityType = file.Int(Cfg::TEST_CAPACITYTYPE);
    qc.diskSize = file.Int(Cfg::TEST_DISKSIZE);
    CopyText(file.Text(Cfg::TEST_MANUALCAP), qc.manualCap);
    qc.checkFormFactor = file.Int(Cfg::QC_CheckFormFactor);
    qc.formFactor = file.Int(Cfg::TEST_FormFactor);
    qc.pretestOption = file.Int(Cfg::TEST_PRETEST_OPTION);
    qc.diskType = file.Int(Cfg::TEST_DISKTYPE);
    qc.snLen = file.Int(Cfg::TEST_SNLEN) + 10;
    return 1;
}

namespace {

// The [CID] words the QC compares, each by its declaration (a hexadecimal
// DeviceCategory, decimal texts, integers), so that the QC expects the value
// the firmware set was built with.
using C = CIDCheckRecord;
struct CidWord {
    Cfg id;
    int32_t C::*field;
};
// In the configuration's order; the four kept texts are read apart.
constexpr CidWord kCidWords[] = {
    {Cfg::CID_ENNCQ, &C::ENNCQ},
    {Cfg::CID_PROGRAMFAILHANDLE, &C::PROGRAMFAILHANDLE},
    {Cfg::CID_ENEARLYMOVERETIRE, &C::ENEARLYMOVERETIRE},
    {Cfg::CID_ENUNC, &C::ENUNC},
    {Cfg::CID_STANDBY, &C::STANDBY},
    {Cfg::CID_DIPM, &C::DIPM},
    {Cfg::CID_HIPM, &C::HIPM},
    {Cfg::CID_FwPartialToSlumber, &C::FwPartialToSlumber},
    {Cfg::CID_OutputUART, &C::OutputUART},
    {Cfg::CID_MaxSATAspeed, &C::MaxSATAspeed},
    {Cfg::CID_IgnoreEraseFailStatus, &C::IgnoreEraseFailStatus},
    {Cfg::CID_EnATAWriteCache, &C::EnATAWriteCache},
    {Cfg::CID_ThermalThrottlingStage1, &C::ThermalThrottlingStage1},
    {Cfg::CID_ThermalThrottlingStage2, &C::ThermalThrottlingStage2},
    {Cfg::CID_DeviceCategory, &C::DeviceCategory},
    {Cfg::CID_NandPECycle, &C::NandPECycle},
    {Cfg::CID_EnableSMART, &C::EnableSMART},
    {Cfg::CID_AES, &C::AES},
    {Cfg::CID_TCG, &C::TCG},
    {Cfg::CID_IEEE1667, &C::IEEE1667},
    {Cfg::CID_Pyrite, &C::Pyrite},
    {Cfg::CID_Opalite, &C::Opalite},
    {Cfg::CID_EnDarararezATASecurity, &C::EnDarararezATASecurity},
    {Cfg::CID_HwWriteProtect, &C::HwWriteProtect},
    {Cfg::CID_ThermalThrottlingStage3, &C::ThermalThrottlingStage3},
    {Cfg::CID_ODS_VALUE, &C::ODS_VALUE},
    {Cfg::CID_EarlyMoveTH, &C::EarlyMoveTH},
    {Cfg::CID_EarlyRetireTH, &C::EarlyRetireTH},
    {Cfg::CID_FixDeviceTemperature, &C::FixDeviceTemperature},
    {Cfg::CID_DoRDT, &C::DoRDT},
    {Cfg::CID_DoLTS, &C::DoLTS},
    {Cfg::CID_SetPeakTemp, &C::SetPeakTemp},
    {Cfg::CID_MaxTemp54, &C::MaxTemp54},
    {Cfg::CID_DisableSmartC7, &C::DisableSmartC7},
    {Cfg::CID_SmartC7Be0, &C::SmartC7Be0},
    {Cfg::CID_FlashDDRSpeed, &C::FlashDDRSpeed},
    {Cfg::CID_SCT, &C::SCT},
    {Cfg::CID_PHYEvent, &C::PHYEvent},
    {Cfg::CID_WWN16, &C::WWN16},
    {Cfg::CID_WWN, &C::WWN},
    {Cfg::CID_SupportDEVSLP, &C::SupportDEVSLP},
    {Cfg::CID_DisableSmartTemp, &C::DisableSmartTemp},
    {Cfg::CID_ToggleDASP, &C::ToggleDASP},
    {Cfg::CID_DisableSSC, &C::DisableSSC},
    {Cfg::CID_FlushDRAM, &C::FlushDRAM},
    {Cfg::CID_DevSlpNoSlb, &C::DevSlpNoSlb},
    {Cfg::CID_ReadRetryIteration, &C::ReadRetryIteration},
    {Cfg::CID_SmartVendorID, &C::SmartVendorID},
    {Cfg::CID_SataTxPreEmphasisGen1, &C::SataTxPreEmphasisGen1},
    {Cfg::CID_SataTxPreEmphasisGen2, &C::SataTxPreEmphasisGen2},
    {Cfg::CID_SataTxPreEmphasisGen3, &C::SataTxPreEmphasisGen3},
    {Cfg::CID_SataTxAmplitudeGen1, &C::SataTxAmplitudeGen1},
    {Cfg::CID_SataTxAmplitudeGen2, &C::SataTxAmplitudeGen2},
    {Cfg::CID_SataTxAmplitudeGen3, &C::SataTxAmplitudeGen3},
    {Cfg::CID_EarlyRetirePE, &C::EarlyRetirePE},
    {Cfg::CID_SataRxEqualizer, &C::SataRxEqualizer},
    {Cfg::CID_TMP102, &C::TMP102},
    {Cfg::CID_DisableL06BDirectWrite, &C::DisableL06BDirectWrite},
    {Cfg::CID_RDTLedLowActive, &C::RDTLedLowActive},
    {Cfg::CID_ForceIMSetFeature, &C::ForceIMSetFeature},
    {Cfg::CID_EnableODTandDiffClock, &C::EnableODTandDiffClock},
    {Cfg::CID_AdjustTemperatureValue, &C::AdjustTemperatureValue},
    {Cfg::CID_SSCRange, &C::SSCRange},
    {Cfg::CID_ExtendEraseInterval, &C::ExtendEraseInterval},
    {Cfg::CID_Smart5Be0, &C::Smart5Be0},
    {Cfg::CID_SmartC3Be0, &C::SmartC3Be0},
    {Cfg::CID_SmartC4Be0, &C::SmartC4Be0},
    {Cfg::CID_EnThermalThrottling, &C::EnThermalThrottling},
};

}  // namespace

void LoadCIDCheckSetting(const keys::ConfigReading& file, CIDCheckRecord& record) {
    for (const CidWord& w : kCidWords) record.*w.field = file.Int(w.id);
    CopyText(file.Text(Cfg::CID_PSID), record.PSID);
    CopyText(file.Text(Cfg::CID_MSID), record.MSID);
    CopyText(file.Text(Cfg::CID_WWNStr), record.WWNStr);
    CopyText(file.Text(Cfg::CID_WWN16StrBackup), record.WWN16StrBackup);
}

void LoadCIDCheckSetting(const char* configFile, CIDCheckRecord& record) {
    LoadCIDCheckSetting(keys::ConfigReading(configFile), record);
}

void LoadFlashIdFromConfig(const char* configFile, uint8_t flashId[6]) {
    const std::string info = keys::ReadText(Cfg::TEST_FLASHDBINFO, configFile);
    // The flash database's own reader of a line, which Start has checked it
    // with (ConfigFlashInfoProblem); a missing byte reads as 00.
    FlashDBRecord record;
    ParseFlashDBInfo(record, info.c_str(), 1);
    std::memcpy(flashId, record.FlashId(), 6);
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
    // The serials with room for exactly the length SNLEN gives, as the
    // configuration's loader reads them.
    const keys::ConfigReading file(configFile);
    rule.snRule = file.Int(Cfg::TEST_SNRULE);
    rule.snLen = file.Int(Cfg::TEST_SNLEN) + 10;
    const size_t length = static_cast<size_t>(rule.snLen);
    CopyText(file.Text(Cfg::TEST_SERIALBEGIN).substr(0, length), rule.serialBegin);
    CopyText(file.Text(Cfg::TEST_SERIALMASK).substr(0, length), rule.serialMask);
    CopyText(file.Text(Cfg::TEST_SERIALEND).substr(0, length), rule.serialEnd);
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

// A value into its slot, blank-padded to `width` characters and ended there,
// so the value stays blank-padded to its field and never runs past it.
void Padded(const std::string& text, char* out, size_t size, size_t width) {
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(text.size(), width));
    std::memset(out + width, 0, size - width);
}

}  // namespace

void LoadSNIndicator(const char* settingFile, SnIndicatorTables& tables) {
    LoadSNIndicator(keys::SettingReading(settingFile), tables);
}

void LoadSNIndicator(const keys::SettingReading& file, SnIndicatorTables& tables) {
    using keys::Set;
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
        // Each value through its field: a serial or model name that is not
        // printable text never reaches a drive (the file's check refuses it).
        const std::string serial = file.Text(Set::SNINDICATOR_PHYSICALDRIVEN_SN, port);
        tables.marks[port] = 1;
        if (serial == "DEFAULT") {
            tables.marks[port] = 0;
            continue;
        }
        if (!serial.empty()) Padded(serial, tables.serial[slot], sizeof tables.serial[slot], 20);
        const std::string model = file.Text(Set::SNINDICATOR_PHYSICALDRIVEN_MD, port);
        if (!model.empty()) Padded(model, tables.model[slot], sizeof tables.model[slot], 40);
        const std::string wwn = file.Text(Set::SNINDICATOR_PHYSICALDRIVEN_WWN, port);
        if (!wwn.empty()) Padded(wwn, tables.wwn[slot], sizeof tables.wwn[slot], 32);
        const std::string psid = file.Text(Set::SNINDICATOR_PHYSICALDRIVEN_PSID, port);
        if (!psid.empty()) CopyText(psid, tables.psid[slot]);
    }
}

void LoadPSIDIndicator(const char* settingFile, PsidIndicatorTables& tables) {
    LoadPSIDIndicator(keys::SettingReading(settingFile), tables);
}

void LoadPSIDIndicator(const keys::SettingReading& file, PsidIndicatorTables& tables) {
    std::memset(tables.marks, 0, sizeof tables.marks);
    std::memset(tables.psid, 0, sizeof tables.psid);
    for (int port = 1; port <= kMaxPorts; ++port) {
        const std::string value = file.Text(keys::Set::SNINDICATOR_PSIDN, port);
        if (value == "DEFAULT") {
            tables.marks[port] = 1;
        } else if (value.size() == 32) {
            std::memcpy(tables.psid[port - 1], value.data(), 32);
            tables.marks[port] = 0;
        } else {
            tables.marks[port] = 2;
        }
    }
}

int WriteProgramEfuseSetting(const char* defaultIni, int checked) {
    return keys::WriteKey(keys::Def::MAIN_PROGRAMEFUSE, std::to_string(checked), defaultIni);
}

const ColumnKeys kPortListColumnKeys[10] = {
    {nullptr, nullptr, 1},          {"ENPROG", "PROGWIDTH", 0},
    {"ENSTATUS", "STATUSWIDTH", 1}, {"ENCAP", "CAPWIDTH", 1},
    {"ENSN", "SNWIDTH", 1},         {"ENVIDPID", "VIDPIDWIDTH", 1},
    {"ENFLASH", "FLASHIDWIDTH", 1}, {"ENBADBLK", "BADBLOCKWIDTH", 1},
    {"ENINQ", "INQWIDTH", 1},       {"ENWP", "WPWIDTH", 1},
};

void ReadPortListLayout(const char* defaultIni, PortListLayout& layout) {
    using keys::Def;
    const keys::DefaultsReading file(defaultIni);
    layout.fontSize = file.Int(Def::TEST_FONTSIZE);
    // The port count indexes the 16-port tables: its field keeps it within 1..16.
    layout.portCount = std::clamp(file.Int(Def::TEST_NUMOFBUTTON), 1, kMaxPorts);
    for (int column = 1; column <= 9; ++column) {
        const ColumnKeys& k = kPortListColumnKeys[column];
        layout.shown[column] =
            file.Int(*keys::FindField(keys::FileKind::kDefaults, "TEST", k.showKey));
        layout.width[column] =
            file.Int(*keys::FindField(keys::FileKind::kDefaults, "TEST", k.widthKey));
    }
}

void ReadComPortSetting(const char* defaultIni, ComPortSetting& setting) {
    using keys::Def;
    const keys::DefaultsReading file(defaultIni);
    setting.showPlc = file.Int(Def::EXTRA_ENABLEPLCSHOW);
    // A port its field refuses is no port: nothing is chosen, never COM 1 in
    // its place (Start refuses the file meanwhile).
    const std::optional<std::string> port = file.Raw(Def::EXTRA_COMPORTIDX);
    const bool refused = port && !keys::FieldOf(Def::EXTRA_COMPORTIDX).Refusal(*port).empty();
    setting.portIndex = refused ? -1 : file.Int(Def::EXTRA_COMPORTIDX);
    setting.enabled = file.Int(Def::EXTRA_ENABLECOMPORT);
}

int32_t ClampCheckFlashIdCount(int32_t count) {
    if (count >= 7) return 6;
    if (count < 3) return 3;
    return count;
}
