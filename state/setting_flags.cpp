#include "state/setting_flags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "platform/ini.h"

SettingFlagsRecord SettingFlags;
int32_t g_ChipCode = 2423;
std::atomic<int32_t> g_ChipFlag{0};
uint8_t g_B16MixedSkipList[8] = {};
int32_t g_B16MixedSkipFlag = 0;

void ResetSettingFlags() {
    SettingFlags = SettingFlagsRecord{};
    g_ChipCode = 2423;
    g_ChipFlag = 0;
    std::memset(g_B16MixedSkipList, 0, sizeof g_B16MixedSkipList);
    g_B16MixedSkipFlag = 0;
}

void LoadMainSetting(const char* settingFile) {
    char icVersion[32] = {};
    platform::GetPrivateProfileString("CONTROLLER", "ICVersion", "0", icVersion, sizeof icVersion,
                                      settingFile);
    const bool is7093AA = std::strstr(icVersion, "7093AA") != nullptr;
    g_ChipCode = is7093AA ? 2424 : 2423;
    g_ChipFlag = is7093AA ? 1 : 0;
    SettingFlags.EnableStandbyFunc =
        platform::GetPrivateProfileInt("FUNCTION", "EnableStandbyFunc", 0, settingFile);
    // The buffer holds 34 characters: a longer text is cut, never overrun.
    platform::GetPrivateProfileString("OPTION", "TITLEBARSTR", "", SettingFlags.TITLEBARSTR,
                                      sizeof SettingFlags.TITLEBARSTR, settingFile);
    SettingFlags.ENABLEMAXWINDOWS =
        platform::GetPrivateProfileInt("OPTION", "ENABLEMAXWINDOWS", 0, settingFile);
    SettingFlags.Vavira = platform::GetPrivateProfileInt("OPTION", "Vavira", 0, settingFile);
}

std::string SettingFileTextFault(const char* settingFile) {
    std::string bytes;
    if (!platform::fs::ReadFile(settingFile, bytes)) return {};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 || c == '\t' || c == '\r' || c == '\n') continue;
        char text[96];
        std::snprintf(text, sizeof text, " is not a text file (byte 0x%02X at offset %zu)", c, i);
        return std::string(settingFile) + text +
               ": none of its settings can be read. Please restore Setting.set.";
    }
    return {};
}

void LoadPageFlags(const char* settingFile) {
    SettingFlagsRecord& f = SettingFlags;
    auto word = [settingFile](const char* section, const char* key) {
        return platform::GetPrivateProfileInt(section, key, 0, settingFile);
    };
    f.PHYMODIFY = word("FUNCTION", "PHYMODIFY");
    f.ENABLECLEARSMARTTOOL = word("OPTION", "ENABLECLEARSMARTTOOL");
    f.ShowSecurityLock = 0;
    f.ShowDownloadMicrocode = 0;
    f.ShowSetMID = 0;
    if (f.ENABLECLEARSMARTTOOL) {
        f.ShowSecurityLock = word("OPTION", "ShowSecurityLock");
        f.ShowDownloadMicrocode = word("OPTION", "ShowDownloadMicrocode");
        f.ShowSetMID = word("OPTION", "ShowSetMID");
    }
    f.BeQCTool = word("FUNCTION", "BeQCTool");
    f.EnRirivMode = word("OPTION", "EnRirivMode");
    f.ENABLEPNYMODE = word("OPTION", "ENABLEPNYMODE");
    f.ENDARARAREZFEATURE = word("OPTION", "ENDARARAREZFEATURE");
    f.ENABLEPNYZUDEDI = word("OPTION", "ENABLEPNYZUDEDI");
    f.ENABLEATPMODE = word("OPTION", "ENABLEATPMODE");
    f.EnableZezaduruMode = word("OPTION", "EnableZezaduruMode");
    f.EnableVUZIMode = word("OPTION", "EnableVUZIMode");
}

namespace {

using R = SettingFlagsRecord;
// In the order the Test page reads them. ENABLELEDFIXTURE follows ENABLESORTUSB
// only when that is set, so it is read apart.
constexpr SettingWord kTestPageWords[] = {
    {"FUNCTION", "ENABLESORTUSB", 0, &R::ENABLESORTUSB},
    {"FUNCTION", "ENPROGRAMEFUSE", 0, &R::ENPROGRAMEFUSE},
    {"FUNCTION", "ENDEBUGLOG", 0, &R::ENDEBUGLOG},
    {"FUNCTION", "EnAutoRunTest", 0, &R::EnAutoRunTest},
    {"FUNCTION", "ENABLEBARCODEWWN", 0, &R::ENABLEBARCODEWWN},
    {"FUNCTION", "ENABLEBARCODE", 0, &R::ENABLEBARCODE},
    {"FUNCTION", "ShowTrainingWindow", 0, &R::ShowTrainingWindow},
    {"FUNCTION", "ENDBGMODE", 0, &R::ENDBGMODE},
    {"FUNCTION", "ENABLENETCONNECT", 0, &R::ENABLENETCONNECT},
    {"FUNCTION", "AUTOCONNECTNET", 0, &R::AUTOCONNECTNET},
    {"FUNCTION", "ENABLENEWPSD", 0, &R::ENABLENEWPSD},
    {"FUNCTION", "ENABLECLEARSMARTFEATURE", 0, &R::ENABLECLEARSMARTFEATURE},
    {"FUNCTION", "QCTestOnly", 0, &R::QCTestOnly},
    {"FUNCTION", "OnlyCheckIfMixedFlash", 0, &R::OnlyCheckIfMixedFlash},
    {"FUNCTION", "ENABLEAVANTWWN", 0, &R::ENABLEAVANTWWN},
    {"FUNCTION", "OnlyCheckIfB16MixedFlash", 0, &R::OnlyCheckIfB16MixedFlash},
    {"FUNCTION", "ENABLECPGWWN", 0, &R::ENABLECPGWWN},
    {"MES", "ENABLEMES", 0, &R::ENABLEMES},
    {"SNINDICATOR", "ENSNINDICATOR", 0, &R::ENSNINDICATOR},
    {"OPTION", "EnInitCardWithSNChanger", 0, &R::EnInitCardWithSNChanger},
    {"OPTION", "SkipWWN", 0, &R::SkipWWN},
    {"OPTION", "SkipFillPSID", 0, &R::SkipFillPSID},
    {"OPTION", "SETTINGBYPASSVOLUMES", 0, &R::SETTINGBYPASSVOLUMES},
    {"OPTION", "ShowSetPeakTemp", 0, &R::ShowSetPeakTemp},
    {"OPTION", "ShowDisableSmartC7Option", 0, &R::ShowDisableSmartC7Option},
    {"OPTION", "ShowSmartC7Always0Option", 0, &R::ShowSmartC7Always0Option},
    {"OPTION", "IntelL06B", 0, &R::IntelL06B},
    {"OPTION", "ENABLEPATAPASSTHROUGHUDMA", 0, &R::ENABLEPATAPASSTHROUGHUDMA},
    {"OPTION", "ENADATA", 0, &R::ENADATA},
    {"OPTION", "ENABLE_MP_LOG", 0, &R::ENABLE_MP_LOG},
    {"OPTION", "ShowForceDramECC", 0, &R::ShowForceDramECC},
    {"OPTION", "ShowAdjFailBypass", 0, &R::ShowAdjFailBypass},
    {"OPTION", "ShowSSCRange", 0, &R::ShowSSCRange},
    {"OPTION", "ShowManualFlashDriving", 0, &R::ShowManualFlashDriving},
    {"OPTION", "ENABLEADATARESULTFORMAT", 0, &R::ENABLEADATARESULTFORMAT},
    {"OPTION", "OpenScan", 0, &R::OpenScan},
    {"OPTION", "OpenMP", 0, &R::OpenMP},
    {"OPTION", "FinishClose", 0, &R::FinishClose},
    {"OPTION", "ENABLEDEFAULTWWN", 0, &R::ENABLEDEFAULTWWN},
    {"OPTION", "ShowDownloadSPI", 0, &R::ShowDownloadSPI},
    {"OPTION", "ShowL06BDirectWrite", 0, &R::ShowL06BDirectWrite},
    {"OPTION", "SupportHotKey", 0, &R::SupportHotKey},
    {"OPTION", "ENABLEERASESYSTEMBLOCK", 0, &R::ENABLEERASESYSTEMBLOCK},
    {"OPTION", "SN16", 0, &R::SN16},
    {"OPTION", "ForceGenesys4Port", 0, &R::ForceGenesys4Port},
    {"OPTION", "ShowOutputDriveStrength", 0, &R::ShowOutputDriveStrength},
    {"OPTION", "ENAUTOBATCHMODE", 0, &R::ENAUTOBATCHMODE},
    {"OPTION", "RerevuvLog", 0, &R::RerevuvLog},
    {"OPTION", "ShowSataSignalAdjustment", 0, &R::ShowSataSignalAdjustment},
    {"OPTION", "ShowRun2Plane", 0, &R::ShowRun2Plane},
    {"OPTION", "ShowNoRestriction", 0, &R::ShowNoRestriction},
    {"OPTION", "ShowMoreFlashClock", 0, &R::ShowMoreFlashClock},
    {"OPTION", "ShowDarararezATASecurity", 0, &R::ShowDarararezATASecurity},
    {"OPTION", "ShowThermalStage", 0, &R::ShowThermalStage},
    {"OPTION", "EnableBasicThermalThrottle", 0, &R::EnableBasicThermalThrottle},
    {"OPTION", "AutoScan", 0, &R::AutoScan},
    {"OPTION", "ShowNoRAIDISP", 0, &R::ShowNoRAIDISP},
    {"OPTION", "AllowSLCNum", 0, &R::AllowSLCNum},
    {"OPTION", "FrontBlockAddress", 0, &R::FrontBlockAddress},
    {"OPTION", "ShowIgnoreEraseFailStatus", 0, &R::ShowIgnoreEraseFailStatus},
    {"OPTION", "EnableLoadPSID", 0, &R::EnableLoadPSID},
    {"OPTION", "ShowTranAdjMaxECC", 0, &R::ShowTranAdjMaxECC},
    {"OPTION", "ShowDeviceCategory", 0, &R::ShowDeviceCategory},
    {"OPTION", "ShowNandPECycle", 0, &R::ShowNandPECycle},
    {"OPTION", "ShowPPID", 0, &R::ShowPPID},
    {"OPTION", "CheckFlashIdCount", 6, &R::CheckFlashIdCount},
    {"OPTION", "ShowTMP102", 0, &R::ShowTMP102},
    {"OPTION", "ShowShortStroke", 0, &R::ShowShortStroke},
    {"OPTION", "B16", 0, &R::B16},
    {"OPTION", "ShowBarcodePSIDMSID", 0, &R::ShowBarcodePSIDMSID},
    {"OPTION", "BarcodeSNRightJustify", 0, &R::BarcodeSNRightJustify},
    {"OPTION", "ShowSmartOption", 0, &R::ShowSmartOption},
    {"OPTION", "ShowDynamicSLCSize", 0, &R::ShowDynamicSLCSize},
    {"OPTION", "ShowPowerOnSwapAct0", 0, &R::ShowPowerOnSwapAct0},
    {"OPTION", "ShowWholeDriveStrongPage", 0, &R::ShowWholeDriveStrongPage},
    {"OPTION", "DoNotCheckThermalStage", 0, &R::DoNotCheckThermalStage},
    {"OPTION", "DoNotCheckB16Mix", 0, &R::DoNotCheckB16Mix},
    {"OPTION", "ShowThermalThrottlingPolicy", 0, &R::ShowThermalThrottlingPolicy},
    {"OPTION", "ShowEnableShallowErase", 0, &R::ShowEnableShallowErase},
    {"OPTION", "ShowTestWritePerformance", 0, &R::ShowTestWritePerformance},
    {"OPTION", "ShowReadCountSetting", 0, &R::ShowReadCountSetting},
    {"OPTION", "ShowBackupCapTest", 0, &R::ShowBackupCapTest},
    {"OPTION", "ShowSupportSCP", 0, &R::ShowSupportSCP},
    {"OPTION", "ChannelCacheRead", 0, &R::ChannelCacheRead},
    {"OPTION", "VaviraUpdateOptionToBin", 0, &R::VaviraUpdateOptionToBin},
    {"OPTION", "WriteVaviraNewRDTOption", 0, &R::WriteVaviraNewRDTOption},
    {"OPTION", "SNALIGNRIGHT", 0, &R::SNALIGNRIGHT},
    {"OPTION", "ShowGUID", 0, &R::ShowGUID},
    {"OPTION", "CheckBarcodeSNAllInput", 0, &R::CheckBarcodeSNAllInput},
    {"OPTION", "CheckBarcodeAllInput", 0, &R::CheckBarcodeAllInput},
    {"OPTION", "B27RDT", 0, &R::B27RDT},
    {"FUNCTION", "ENABLEVARAVUWWN", 0, &R::ENABLEVARAVUWWN},
    {"OPTION", "ShowVARIZIzozavuCustomization", 0, &R::ShowVARIZIzozavuCustomization},
    {"OPTION", "DisablePartialSwapAct0", 0, &R::DisablePartialSwapAct0},
    {"OPTION", "B27", 0, &R::B27},
    {"OPTION", "ENGINEERMODE", 0, &R::ENGINEERMODE},
    {"OPTION", "ShowFLASHODT", 0, &R::ShowFLASHODT},
    {"OPTION", "HardResetNoP26P27Off", 0, &R::HardResetNoP26P27Off},
    {"OPTION", "ENHPESSDCAPA", 0, &R::ENHPESSDCAPA},
    {"OPTION", "DURUVEarlyMovePolicy", 0, &R::DURUVEarlyMovePolicy},
    {"OPTION", "JudgeAct1PolicyOn", 0, &R::JudgeAct1PolicyOn},
    {"OPTION", "DURUVInternalTest", 0, &R::DURUVInternalTest},
    {"OPTION", "EnRizevHPSmart", 0, &R::EnRizevHPSmart},
    {"OPTION", "EnableABS", 0, &R::EnableABS},
    // Read here as well for the pages that share this record: the clear-SMART
    // box, the PSID changer and the flash database's list.
    {"OPTION", "ClearSmart", 0, &R::ClearSmart},
    {"SNINDICATOR", "ENPSIDChange", 0, &R::ENPSIDChange},
    {"FUNCTION", "UseBetaDataBase", 0, &R::UseBetaDataBase},
};

// Options this tool never offers: off whatever the file says.
constexpr int32_t R::*kAlwaysOff[] = {
    &R::ShowDownloadSPI, &R::ShowNoRAIDISP,       &R::ShowDeviceCategory,
    &R::ShowShortStroke, &R::ShowPowerOnSwapAct0, &R::ShowTestWritePerformance,
};

}  // namespace

void ParseB16MixedSkipValue(const char* text) {
    std::memset(g_B16MixedSkipList, 0, sizeof g_B16MixedSkipList);
    g_B16MixedSkipFlag = (text && *text) ? 1 : 0;
    if (!g_B16MixedSkipFlag) return;
    size_t count = 0;
    const char* p = text;
    while (*p && count < sizeof g_B16MixedSkipList) {
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        if (end != p && value >= 0 && value <= 255) {
            g_B16MixedSkipList[count++] = static_cast<uint8_t>(value);
        }
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
}

void LoadTestPageSetting(const char* settingFile) {
    for (const SettingWord& w : kTestPageWords) {
        SettingFlags.*w.field =
            platform::GetPrivateProfileInt(w.section, w.key, w.defaultValue, settingFile);
    }
    for (int32_t R::*field : kAlwaysOff) SettingFlags.*field = 0;
    SettingFlags.ENABLELEDFIXTURE =
        SettingFlags.ENABLESORTUSB
            ? platform::GetPrivateProfileInt("FUNCTION", "ENABLELEDFIXTURE", 0, settingFile)
            : 0;

    char root[260] = {};
    platform::GetPrivateProfileString("FIXUSBPORT", "PortInfo_RootPath", "C", root, sizeof root,
                                      settingFile);
    // A root too long for the folder name falls back to the default drive
    // rather than a cut name that points somewhere else.
    std::string folder = std::string(root) + ":\\VRX_Port_Info";
    if (folder.size() + std::strlen("\\FixUsbPort.set") >= sizeof SettingFlags.FixUsbPortFile) {
        folder = "C:\\VRX_Port_Info";
    }
    const std::string file = folder + "\\FixUsbPort.set";
    std::memcpy(SettingFlags.PortInfoRoot, folder.c_str(), folder.size() + 1);
    std::memcpy(SettingFlags.FixUsbPortFile, file.c_str(), file.size() + 1);

    platform::GetPrivateProfileString("OPTION", "B16MixedSkipValue", "",
                                      SettingFlags.B16MixedSkipValue,
                                      sizeof SettingFlags.B16MixedSkipValue, settingFile);
    ParseB16MixedSkipValue(SettingFlags.B16MixedSkipValue);
}
