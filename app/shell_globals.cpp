#include "app/shell_globals.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/ini.h"

SettingFlagsRecord SettingFlags;
int32_t g_ChipCode = 2423;
int32_t g_ChipFlag = 0;

CTestPageDlg* g_pTestPage = nullptr;
CReportListCtrl* g_pTestPageList = nullptr;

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
int32_t g_ScanDeviceCount = 0;
uint8_t g_DriveFlashId[6] = {};
int32_t g_ScanFoundFlag = 0;

std::atomic<uint32_t> PortRunningFlags[kMaxDisks];
int32_t FixedPortCount = 0;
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
    SettingFlags.Vavira = platform::GetPrivateProfileInt("OPTION", "Vavira", 0, settingFile);
}

void LoadTestPageSetting(const char* settingFile) {
    auto word = [settingFile](const char* section, const char* key, int32_t def = 0) {
        return platform::GetPrivateProfileInt(section, key, def, settingFile);
    };
    SettingFlags.ENABLESORTUSB = word("FUNCTION", "ENABLESORTUSB");

    char root[260] = {};
    platform::GetPrivateProfileString("FIXUSBPORT", "PortInfo_RootPath", "C", root, sizeof root,
                                      settingFile);
    std::snprintf(SettingFlags.FixUsbPortFile, sizeof SettingFlags.FixUsbPortFile,
                  "%s:\\VRX_Port_Info\\FixUsbPort.set", root);

    SettingFlags.ENDEBUGLOG = word("FUNCTION", "ENDEBUGLOG");
    SettingFlags.ENABLEBARCODEWWN = word("FUNCTION", "ENABLEBARCODEWWN");
    SettingFlags.ENABLENEWPSD = word("FUNCTION", "ENABLENEWPSD");
    SettingFlags.ENABLEAVANTWWN = word("FUNCTION", "ENABLEAVANTWWN");
    SettingFlags.ENABLECPGWWN = word("FUNCTION", "ENABLECPGWWN");
    SettingFlags.SkipWWN = word("OPTION", "SkipWWN");
    SettingFlags.SETTINGBYPASSVOLUMES = word("OPTION", "SETTINGBYPASSVOLUMES");
    SettingFlags.IntelL06B = word("OPTION", "IntelL06B");
    SettingFlags.ENABLEPATAPASSTHROUGHUDMA = word("OPTION", "ENABLEPATAPASSTHROUGHUDMA");
    SettingFlags.ForceGenesys4Port = word("OPTION", "ForceGenesys4Port");
    SettingFlags.RerevuvLog = word("OPTION", "RerevuvLog");
    SettingFlags.ClearSmart = word("OPTION", "ClearSmart");
    SettingFlags.ShowBarcodePSIDMSID = word("OPTION", "ShowBarcodePSIDMSID");
    SettingFlags.ENABLEVARAVUWWN = word("FUNCTION", "ENABLEVARAVUWWN");
    SettingFlags.ENPSIDChange = word("SNINDICATOR", "ENPSIDChange");
}
