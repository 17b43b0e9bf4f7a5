// The words of the tool state file that several subsystems read: loaded at
// start-up (and by the pages that edit them) before any worker runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "state/key_fields.h"

// Flags of "\VUV_IR\Setting.set", one signed 32-bit word per key (0 when the
// key is missing unless noted). Loaded at start-up before any worker runs;
// read without a lock afterwards.
struct SettingFlagsRecord {
    // [OPTION], by LoadMainSetting
    int32_t Vavira = 0;
    // [FUNCTION], by LoadTestPageSetting
    int32_t ENABLESORTUSB = 0;
    int32_t ENDEBUGLOG = 0;
    int32_t ENABLEBARCODEWWN = 0;
    int32_t ENABLEVARAVUWWN = 0;
    int32_t ENABLENEWPSD = 0;
    int32_t ENABLEAVANTWWN = 0;
    int32_t ENABLECPGWWN = 0;
    // [SNINDICATOR]
    int32_t ENPSIDChange = 0;
    // [OPTION], by LoadTestPageSetting
    int32_t ENABLEPATAPASSTHROUGHUDMA = 0;
    int32_t ForceGenesys4Port = 0;
    int32_t IntelL06B = 0;
    int32_t SETTINGBYPASSVOLUMES = 0;
    int32_t RerevuvLog = 0;
    int32_t SkipWWN = 0;
    int32_t ClearSmart = 0;
    // [OPTION] words that gate keys of the production configuration.
    int32_t B16 = 0;
    int32_t B27RDT = 0;
    int32_t ENGINEERMODE = 0;
    int32_t EnableABS = 0;
    int32_t EnableBasicThermalThrottle = 0;
    int32_t EnableLoadPSID = 0;
    int32_t ShowAdjFailBypass = 0;
    int32_t ShowDarararezATASecurity = 0;
    int32_t ShowDeviceCategory = 0;
    int32_t ShowDisableSmartC7Option = 0;
    int32_t ShowDownloadSPI = 0;
    int32_t ShowEnableShallowErase = 0;
    int32_t ShowFLASHODT = 0;
    int32_t ShowGUID = 0;
    int32_t ShowIgnoreEraseFailStatus = 0;
    int32_t ShowL06BDirectWrite = 0;
    int32_t ShowMoreFlashClock = 0;
    int32_t ShowNandPECycle = 0;
    int32_t ShowNoRAIDISP = 0;
    int32_t ShowOutputDriveStrength = 0;
    int32_t ShowReadCountSetting = 0;
    int32_t ShowRun2Plane = 0;
    int32_t ShowSataSignalAdjustment = 0;
    int32_t ShowSetPeakTemp = 0;
    int32_t ShowSmartC7Always0Option = 0;
    int32_t ShowSmartOption = 0;
    int32_t ShowSupportSCP = 0;
    int32_t ShowTMP102 = 0;
    int32_t ShowThermalStage = 0;
    int32_t ShowTranAdjMaxECC = 0;
    int32_t ShowVARIZIzozavuCustomization = 0;
    int32_t ShowWholeDriveStrongPage = 0;
    // [OPTION] words that show controls of the Parameter page or change its rules.
    int32_t SN16 = 0;
    int32_t ENHPESSDCAPA = 0;
    int32_t DoNotCheckThermalStage = 0;
    int32_t ShowForceDramECC = 0;
    int32_t ShowSSCRange = 0;
    int32_t ShowManualFlashDriving = 0;
    int32_t ShowShortStroke = 0;
    int32_t ShowPowerOnSwapAct0 = 0;
    int32_t ShowThermalThrottlingPolicy = 0;
    // [FUNCTION] UseBetaDataBase: the flash database lists B keys instead of A keys.
    int32_t UseBetaDataBase = 0;
    // Counts as set only when it is exactly 1.
    int32_t ShowBarcodePSIDMSID = 0;
    // [OPTION] TIMEOUT: the VX7081 jobs' time-out in seconds (the long
    // commands, the pretest polls, the fixture's watchdog, the identity
    // update's limit of a port), by LoadTimeoutSetting.
    int32_t TIMEOUT = 600;
    // The top-level window's words, by LoadMainSetting.
    int32_t EnableStandbyFunc = 0;  // [FUNCTION]; stored, no effect
    int32_t ENABLEMAXWINDOWS = 0;   // [OPTION]; the window starts maximised
    char TITLEBARSTR[35] = {};      // [OPTION]; the end of the window title
    // The page host's words, by LoadPageFlags.
    int32_t PHYMODIFY = 0;             // [FUNCTION]; adds the Phy Modify page
    int32_t ENABLECLEARSMARTTOOL = 0;  // [OPTION]; the Clear SMART page alone
    int32_t ShowSecurityLock = 0;      // [OPTION]; read only in the Clear SMART mode
    int32_t ShowDownloadMicrocode = 0;
    int32_t ShowSetMID = 0;
    int32_t BeQCTool = 0;     // [FUNCTION]; the QC mode
    int32_t EnRirivMode = 0;  // [OPTION]; adds the QC Test page
    int32_t ENABLEPNYMODE = 0;
    int32_t ENDARARAREZFEATURE = 0;
    int32_t ENABLEPNYZUDEDI = 0;
    int32_t ENABLEATPMODE = 0;  // stored, no effect
    int32_t EnableZezaduruMode = 0;
    int32_t EnableVUZIMode = 0;
    // "<PortInfo_RootPath>:\VRX_Port_Info\FixUsbPort.set"
    char FixUsbPortFile[260] = {};
    // "<PortInfo_RootPath>:\VRX_Port_Info", the folder of the fixed-port file.
    char PortInfoRoot[260] = {};

    // The rest of the Test page's words ([FUNCTION], [MES], [SNINDICATOR],
    // [OPTION]); Start, the port threads and the reports read them.
    int32_t ENABLELEDFIXTURE = 0;  // read only with ENABLESORTUSB
    int32_t ENPROGRAMEFUSE = 0;
    int32_t EnAutoRunTest = 0;
    int32_t ENABLEBARCODE = 0;
    int32_t ShowTrainingWindow = 0;
    int32_t ENDBGMODE = 0;
    int32_t ENABLENETCONNECT = 0;
    int32_t AUTOCONNECTNET = 0;
    int32_t ENABLECLEARSMARTFEATURE = 0;
    int32_t QCTestOnly = 0;
    int32_t OnlyCheckIfMixedFlash = 0;
    int32_t OnlyCheckIfB16MixedFlash = 0;
    int32_t ENABLEMES = 0;
    int32_t ENSNINDICATOR = 0;
    int32_t EnInitCardWithSNChanger = 0;
    int32_t SkipFillPSID = 0;
    int32_t ENADATA = 0;
    int32_t ENABLE_MP_LOG = 0;
    int32_t ENABLEADATARESULTFORMAT = 0;
    int32_t OpenScan = 0;
    int32_t OpenMP = 0;
    int32_t FinishClose = 0;
    int32_t ENABLEDEFAULTWWN = 0;
    int32_t SupportHotKey = 0;
    int32_t ENABLEERASESYSTEMBLOCK = 0;
    int32_t ENAUTOBATCHMODE = 0;
    int32_t ShowNoRestriction = 0;
    int32_t AutoScan = 0;
    int32_t AllowSLCNum = 0;
    int32_t FrontBlockAddress = 0;
    int32_t ShowPPID = 0;
    // Read with default 6; the Test page keeps it within 3..6.
    int32_t CheckFlashIdCount = 0;
    int32_t BarcodeSNRightJustify = 0;
    int32_t ShowDynamicSLCSize = 0;
    int32_t DoNotCheckB16Mix = 0;
    int32_t ShowTestWritePerformance = 0;
    int32_t ShowBackupCapTest = 0;
    int32_t ChannelCacheRead = 0;
    int32_t VaviraUpdateOptionToBin = 0;
    int32_t WriteVaviraNewRDTOption = 0;
    int32_t SNALIGNRIGHT = 0;
    int32_t CheckBarcodeSNAllInput = 0;
    int32_t CheckBarcodeAllInput = 0;
    int32_t DisablePartialSwapAct0 = 0;
    int32_t B27 = 0;  // stored, no effect
    int32_t HardResetNoP26P27Off = 0;
    int32_t DURUVEarlyMovePolicy = 0;
    int32_t JudgeAct1PolicyOn = 0;
    int32_t DURUVInternalTest = 0;
    int32_t EnRizevHPSmart = 0;
    // [OPTION] B16MixedSkipValue as read (32 characters).
    char B16MixedSkipValue[33] = {};
};
extern SettingFlagsRecord SettingFlags;

// One word of the tool state file: where it lives, its default, its field.
// LoadTestPageSetting reads its table in order.
struct SettingWord {
    keys::Set id;  // its declaration: section, key, default, field
    int32_t SettingFlagsRecord::*field;
};

// Chip code from [CONTROLLER] ICVersion: 2424 for "7093AA", else 2423, with
// the chip flag (1 for "7093AA") that a fixture reporting port 0 clears.
extern int32_t g_ChipCode;
extern std::atomic<int32_t> g_ChipFlag;

// Reads the top-level window's keys of the tool state file: [CONTROLLER]
// ICVersion, [FUNCTION] EnableStandbyFunc, [OPTION] TITLEBARSTR (at most 34
// characters kept), ENABLEMAXWINDOWS and Vavira.
void LoadMainSetting(const char* settingFile);
// Why the tool state file cannot be read as settings at all: it is there but
// not a text file (a zero byte, or a control byte other than tab, CR and
// LF, or the Ctrl-Z bytes that may end it), so every key would read as
// missing. Empty when it reads as text or is
// missing (which reads as empty).
std::string SettingFileTextFault(const char* settingFile);
// Reads the page host's keys of the tool state file, in its order.
void LoadPageFlags(const char* settingFile);
// Reads every Test page word above in the tool state file's order, builds the
// port-information folder and the fixed-port file's name from [FIXUSBPORT]
// PortInfo_RootPath (default "C") and the B16 skip list from [OPTION]
// B16MixedSkipValue. Six options that this tool never offers (ShowDownloadSPI,
// ShowNoRAIDISP, ShowDeviceCategory, ShowShortStroke, ShowPowerOnSwapAct0,
// ShowTestWritePerformance) are kept off whatever the file says.
void LoadTestPageSetting(const char* settingFile);
// The words of LoadTestPageSetting that gate the keys of a configuration
// (read or written only while the word is set) and correct what is read, from
// a reading made already, into flags: a Start takes the gates of its load and
// of its build from its own one reading of the file, whatever start-up read.
void ReadConfigGateWords(const keys::SettingReading& file, SettingFlagsRecord& flags);
// Those words.
std::span<int32_t SettingFlagsRecord::*const> ConfigGateWords();
// The longest time-out in seconds that a TIMEOUT may give: the overall
// time-out of a run is armed at TIMEOUT x 1000 + 2000 ms in 32 bits.
inline constexpr int32_t kMaxTimeoutSeconds = (INT32_MAX - 2000) / 1000;
// Reads [OPTION] TIMEOUT of the tool state file (default 600) into
// SettingFlags.TIMEOUT. A value that is not a number from 1 to
// kMaxTimeoutSeconds is not taken (the word keeps 600); the text returned
// then names the file, the key, the value and the range, else it is empty.
// LoadTestPageSetting calls it; a road that runs VX7081 jobs refuses to
// start while it has a text.
std::string LoadTimeoutSetting(const char* settingFile);
// True for ShowBarcodePSIDMSID, whose "set" means exactly 1.
inline bool IsBarcodePsidMsidShown() {
    return SettingFlags.ShowBarcodePSIDMSID == 1;
}
// [OPTION] B16MixedSkipValue as up to 8 numbers, with its flag (key not empty).
extern uint8_t g_B16MixedSkipList[8];
extern int32_t g_B16MixedSkipFlag;
// Fills the list and its flag from the key's text; numbers outside 0-255 are
// left out rather than cut to a byte.
void ParseB16MixedSkipValue(const char* text);

// What LoadTestPageSetting found in the tool state file that its fields
// refuse, or keys and sections it does not know, one line each ("" when
// nothing): Start and every road that builds a set, gives out serials or
// writes a drive refuse while it holds anything.
extern std::string g_SettingFileProblems;
// What it took otherwise than written and says (a count kept within its
// range), one line each ("" when nothing): the Test page says it at start-up.
extern std::string g_SettingFileNotes;

// Back to the values of a program that has read no file (for tests).
void ResetSettingFlags();
