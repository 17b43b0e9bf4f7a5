#include "app/shell_globals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ini.h"

SettingFlagsRecord SettingFlags;
int32_t g_ChipCode = 2423;
std::atomic<int32_t> g_ChipFlag{0};

CTestPageDlg* g_pTestPage = nullptr;
controls::CReportListCtrl* g_pTestPageList = nullptr;

int32_t g_StatusColumn = 0;
int32_t g_CapacityColumn = 0;
int32_t g_SerialColumn = 0;
int32_t g_ParameterColumn = 0;
char g_ColumnNameTable[kColumnNameCount][32] = {};

PortLaunchRecord g_PortLaunch[kMaxPorts + 1];

std::atomic<uint32_t> PortStepCodes[kMaxPorts];
std::atomic<uint32_t> PortErrorCodes[kMaxPorts];
std::atomic<int32_t> g_PortPassMark[kMaxPorts];
std::atomic<uint32_t> g_PassCount{0};
std::atomic<uint32_t> g_FailCount{0};
std::atomic<uint32_t> g_TotalCount{0};
std::atomic<uint32_t> g_RunningPortMask{0};

std::atomic<int32_t> StopAllFlag{0};
std::atomic<int32_t> g_MPRunning{0};
int32_t g_CommandLineMode = 0;

ReportSemaphore ReportLock;

uint8_t g_ScanFlashIdReply[1024] = {};
std::atomic<int32_t> g_ScanDeviceCount{0};
uint8_t g_DriveFlashId[6] = {};
std::atomic<int32_t> g_ScanFoundFlag{0};

std::atomic<uint32_t> PortRunningFlags[kMaxDisks];
std::atomic<int32_t> FixedPortCount{0};
VolumeBypassEntry VolumeBypassTable[kMaxDisks];

char g_RunWwnText[17] = {};
int32_t g_EraseSystemBlockMode = 0;
int32_t g_ClearSmartMode = 0;
uint8_t g_B16MixedSkipList[8] = {};
int32_t g_B16MixedSkipFlag = 0;

bool ReportSemaphore::Acquire(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs < 0) {
        released_.wait(lock, [this] { return !held_; });
    } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return !held_; })) {
        return false;
    }
    held_ = true;
    return true;
}

void ReportSemaphore::Release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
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
// In the order the Test page reads them.
constexpr SettingWord kTestPageWords[] = {
    {"FUNCTION", "ENABLESORTUSB", 0, &R::ENABLESORTUSB},
    {"FUNCTION", "ENDEBUGLOG", 0, &R::ENDEBUGLOG},
    {"FUNCTION", "ENABLEBARCODEWWN", 0, &R::ENABLEBARCODEWWN},
    {"FUNCTION", "ENABLENEWPSD", 0, &R::ENABLENEWPSD},
    {"FUNCTION", "ENABLEAVANTWWN", 0, &R::ENABLEAVANTWWN},
    {"FUNCTION", "ENABLECPGWWN", 0, &R::ENABLECPGWWN},
    {"OPTION", "SkipWWN", 0, &R::SkipWWN},
    {"OPTION", "SETTINGBYPASSVOLUMES", 0, &R::SETTINGBYPASSVOLUMES},
    {"OPTION", "IntelL06B", 0, &R::IntelL06B},
    {"OPTION", "ENABLEPATAPASSTHROUGHUDMA", 0, &R::ENABLEPATAPASSTHROUGHUDMA},
    {"OPTION", "ForceGenesys4Port", 0, &R::ForceGenesys4Port},
    {"OPTION", "RerevuvLog", 0, &R::RerevuvLog},
    {"OPTION", "ClearSmart", 0, &R::ClearSmart},
    {"OPTION", "ShowBarcodePSIDMSID", 0, &R::ShowBarcodePSIDMSID},
    {"FUNCTION", "ENABLEVARAVUWWN", 0, &R::ENABLEVARAVUWWN},
    {"SNINDICATOR", "ENPSIDChange", 0, &R::ENPSIDChange},
    {"OPTION", "B16", 0, &R::B16},
    {"OPTION", "B27RDT", 0, &R::B27RDT},
    {"OPTION", "ENGINEERMODE", 0, &R::ENGINEERMODE},
    {"OPTION", "EnableABS", 0, &R::EnableABS},
    {"OPTION", "EnableBasicThermalThrottle", 0, &R::EnableBasicThermalThrottle},
    {"OPTION", "EnableLoadPSID", 0, &R::EnableLoadPSID},
    {"OPTION", "ShowAdjFailBypass", 0, &R::ShowAdjFailBypass},
    {"OPTION", "ShowDarararezATASecurity", 0, &R::ShowDarararezATASecurity},
    {"OPTION", "ShowDeviceCategory", 0, &R::ShowDeviceCategory},
    {"OPTION", "ShowDisableSmartC7Option", 0, &R::ShowDisableSmartC7Option},
    {"OPTION", "ShowDownloadSPI", 0, &R::ShowDownloadSPI},
    {"OPTION", "ShowEnableShallowErase", 0, &R::ShowEnableShallowErase},
    {"OPTION", "ShowFLASHODT", 0, &R::ShowFLASHODT},
    {"OPTION", "ShowGUID", 0, &R::ShowGUID},
    {"OPTION", "ShowIgnoreEraseFailStatus", 0, &R::ShowIgnoreEraseFailStatus},
    {"OPTION", "ShowL06BDirectWrite", 0, &R::ShowL06BDirectWrite},
    {"OPTION", "ShowMoreFlashClock", 0, &R::ShowMoreFlashClock},
    {"OPTION", "ShowNandPECycle", 0, &R::ShowNandPECycle},
    {"OPTION", "ShowNoRAIDISP", 0, &R::ShowNoRAIDISP},
    {"OPTION", "ShowOutputDriveStrength", 0, &R::ShowOutputDriveStrength},
    {"OPTION", "ShowReadCountSetting", 0, &R::ShowReadCountSetting},
    {"OPTION", "ShowRun2Plane", 0, &R::ShowRun2Plane},
    {"OPTION", "ShowSataSignalAdjustment", 0, &R::ShowSataSignalAdjustment},
    {"OPTION", "ShowSetPeakTemp", 0, &R::ShowSetPeakTemp},
    {"OPTION", "ShowSmartC7Always0Option", 0, &R::ShowSmartC7Always0Option},
    {"OPTION", "ShowSmartOption", 0, &R::ShowSmartOption},
    {"OPTION", "ShowSupportSCP", 0, &R::ShowSupportSCP},
    {"OPTION", "ShowTMP102", 0, &R::ShowTMP102},
    {"OPTION", "ShowThermalStage", 0, &R::ShowThermalStage},
    {"OPTION", "ShowTranAdjMaxECC", 0, &R::ShowTranAdjMaxECC},
    {"OPTION", "ShowVARIZIzozavuCustomization", 0, &R::ShowVARIZIzozavuCustomization},
    {"OPTION", "ShowWholeDriveStrongPage", 0, &R::ShowWholeDriveStrongPage},
    {"OPTION", "SN16", 0, &R::SN16},
    {"OPTION", "ENHPESSDCAPA", 0, &R::ENHPESSDCAPA},
    {"OPTION", "DoNotCheckThermalStage", 0, &R::DoNotCheckThermalStage},
    {"OPTION", "ShowForceDramECC", 0, &R::ShowForceDramECC},
    {"OPTION", "ShowSSCRange", 0, &R::ShowSSCRange},
    {"OPTION", "ShowManualFlashDriving", 0, &R::ShowManualFlashDriving},
    {"OPTION", "ShowShortStroke", 0, &R::ShowShortStroke},
    {"OPTION", "ShowPowerOnSwapAct0", 0, &R::ShowPowerOnSwapAct0},
    {"OPTION", "ShowThermalThrottlingPolicy", 0, &R::ShowThermalThrottlingPolicy},
    {"FUNCTION", "UseBetaDataBase", 0, &R::UseBetaDataBase},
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

    char root[260] = {};
    platform::GetPrivateProfileString("FIXUSBPORT", "PortInfo_RootPath", "C", root, sizeof root,
                                      settingFile);
    std::snprintf(SettingFlags.FixUsbPortFile, sizeof SettingFlags.FixUsbPortFile,
                  "%s:\\VRX_Port_Info\\FixUsbPort.set", root);

    char skip[33] = {};
    platform::GetPrivateProfileString("OPTION", "B16MixedSkipValue", "", skip, sizeof skip,
                                      settingFile);
    ParseB16MixedSkipValue(skip);
}
