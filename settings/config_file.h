// The production configuration "\Config\<name>.ini": every key the Parameter
// page reads or writes, held as one table that drives both the load and the
// save, and the option words (`ConfigOptions`) that the page, the firmware-set
// builder and the image patchers use.
//
// A load parses the file once and a save writes it once (atomically), with
// the private-profile rules of each key: case-insensitive names, first match
// wins, defaults for missing keys, texts cut to their buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/key_fields.h"
#include "state/setting_flags.h"

// [TEST] TIMEOUT of a configuration that does not set it, in seconds: a
// whole production run fits in it.
inline constexpr int32_t kDefaultRunTimeoutSeconds = 600;

// Room for the longest serial number (SNLEN 10 gives 20 characters).
inline constexpr size_t kSerialBufferSize = 21;
inline constexpr int32_t kMinSerialLength = 10;
inline constexpr int32_t kMaxSerialLength = 20;

// The longest copy-compare pattern order (one character per pattern) that a
// configuration holds: the page, the copy-compare dialog and the Test page's
// run settings all keep this many, so no reader runs a shorter order than
// the one the operator built.
inline constexpr size_t kPatternOrderMaxChars = 255;
// Room for a file path read from a configuration (MAX_PATH - 1 characters).
inline constexpr size_t kConfigPathChars = 259;

// One word per key of the configuration, named after its key: 32-bit signed
// integers for integer keys, character buffers of n + 1 for texts of at most
// n characters. Hex byte texts and decimal texts are kept as their values.
// Defaults come from the key table (see ResetConfigOptions).
struct ConfigOptions {
    int32_t TIMEOUT = 0;
    int32_t PRETEST = 0;
    int32_t PRETEST_OPTION = 0;
    int32_t DOWNLOADISP = 0;
    int32_t ISP_TYPE = 0;
    int32_t DownloadNoRaidISP = 0;
    int32_t DOWNLOADSPI = 0;
    int32_t CHECKRDT = 0;
    int32_t COPYCOMPARE = 0;
    int32_t COPYCOMPARETYPE = 0;
    int32_t COPYCOMPAREPERCENTAGE = 0;
    int32_t COPYCOMPAREPERCENTAGEMB = 0;
    int32_t COPYCOMPAREFAILCOUNT = 0;
    int32_t COPYCOMPARERANDOM = 0;
    int32_t COPYCOMPARELBACOUNT = 0;
    std::string COPYCOMPAREPATTERNORDER = "0";  // growable, "0" when empty
    int32_t QC = 0;
    char MODELSTRING[41] = {};
    char VENDORSPECIFIC[63] = {};
    char FIRMWAREVERSION[9] = {};
    char ISPVersion[9] = {};  // only the QC Setting page edits it
    int32_t DISKTYPE = 0;
    int32_t CAPACITYTYPE = 0;
    int32_t DISKSIZE = 0;
    char MANUALCAP[11] = {};
    int32_t SNRULE = 0;
    int32_t SNLEN = 0;
    char SERIALBEGIN[kSerialBufferSize] = {};
    char SERIALEND[kSerialBufferSize] = {};
    char SERIALMASK[kSerialBufferSize] = {};
    int32_t AUTODATEMASK = 0;
    int32_t AUTODATEADJUST = 0;
    int32_t STARTMASKCHAR = 0;
    int32_t ENDMASKCHAR = 0;
    char HEXCHAR[21] = {};
    int32_t STRONGPAGEMODE = 0;
    int32_t ADJUSTTRANNINGFAILBYPASS = 0;
    int32_t AdjustChannelCE = 0;
    int32_t RestrictCH0CE = 0;
    int32_t RestrictCH1CE = 0;
    int32_t RestrictCH2CE = 0;
    int32_t RestrictCH3CE = 0;
    int32_t FormFactor = 0;
    int32_t ManualFlashDriving = 0;
    int32_t ManualFlashDrivingValue = 0;
    int32_t ExtendEraseInterval = 0;
    int32_t Run2Plane = 0;
    int32_t IgnoreEraseFailStatus = 0;
    int32_t TranAdjMaxECC = 0;
    char GUIDSTR[33] = {};
    int32_t SyncMode = 0;
    int32_t AsyncMode = 0;
    int32_t EnProgramMTP = 0;
    int32_t CAPHealthFAIL = 0;
    int32_t SlaveAddress = 0;
    int32_t ApplicationReg = 0;
    int32_t STORAGE33 = 0;
    int32_t STORAGE50 = 0;
    int32_t RELEASE33 = 0;
    int32_t RELEASE50 = 0;
    int32_t ISOMOSReg = 0;
    int32_t BSTMOSandISOMOSReg = 0;
    int32_t RegulatorReg = 0;
    int32_t CapcitorDetect = 0;
    int32_t DetectTime = 0;
    int32_t LTTFlashPLL = 0;
    int32_t HTTFlashPLL = 0;
    int32_t TTDeltaT = 0;
    int32_t TTDeltaT2 = 0;
    int32_t TTDeltaT3 = 0;
    int32_t IdleTBeforeStandbyFlow = 0;
    char CloseSLCBlockEarlyMoveTH[6] = {};
    char OpenSLCBlockForceEarlyMoveTH[6] = {};
    char TLCBlockEarlyMoveTH[6] = {};
    int32_t DRAMSetting = 0;
    int32_t DRAMVENDOR = 0;
    int32_t DRAMCLOCK = 0;
    int32_t DRAMSize = 0;
    int32_t DRAMTESTLOOP = 0;
    int32_t DUALDRAM = 0;
    int32_t EnableDramECC = 0;
    int32_t ForceDramECC = 0;
    int32_t RDTCompareFailCNTTH = 0;
    int32_t RDTMT1IN = 0;
    int32_t RDTMT1DELTA = 0;
    int32_t RDTStartDelayTime = 0;
    int32_t RDTTestDelayTime = 0;
    int32_t RDTSLCByPassCnt = 0;
    int32_t RDTTLCByPassCnt = 0;
    int32_t RDTMT1FlashClock = 0;
    int32_t RDTMT1SystemClock = 0;
    int32_t RDTMT1LDPCClock = 0;
    int32_t RDTCacheProgramSLC = 0;
    int32_t RDTCacheProgramTLC = 0;
    int32_t RDTScanSLCMode = 0;
    int32_t RDTOnlyTLCRegion = 0;
    int32_t RDTCacheReadSLC = 0;
    int32_t RDTCacheReadTLC = 0;
    int32_t RDTThermalThrottling = 0;
    int32_t RDTForceScanAllBlocks = 0;
    int32_t RDTIOBusTest = 0;
    int32_t RDTMode1 = 0;
    int32_t RDTMode2 = 0;
    int32_t RDTMode3 = 0;
    int32_t RDTMode4 = 0;
    int32_t EnableRDTRetry = 0;
    int32_t RDTExtraReadVerify = 0;
    int32_t RDTSinglePCycleFor1PFail = 0;
    int32_t ENNCQ = 0;
    int32_t PROGRAMFAILHANDLE = 0;
    int32_t ENEARLYMOVERETIRE = 0;
    int32_t ENUNC = 0;
    int32_t STANDBY = 0;
    int32_t DIPM = 0;
    int32_t HIPM = 0;
    int32_t FwPartialToSlumber = 0;
    int32_t OutputUART = 0;
    int32_t MaxSATAspeed = 0;
    int32_t EnShadowErase = 0;
    int32_t EnATAWriteCache = 0;
    char ThermalThrottlingStage1[4] = {};
    char ThermalThrottlingStage2[4] = {};
    char DeviceCategory[3] = {};
    char NandPECycle[6] = {};
    char DynamicSLCSize[4] = {};
    int32_t FLASHODT = 0;
    int32_t EnableSMART = 0;
    int32_t AES = 0;
    int32_t TCG = 0;
    int32_t IEEE1667 = 0;
    char PSID[33] = {};
    char MSID[17] = {};
    int32_t Pyrite = 0;
    int32_t Opalite = 0;
    int32_t EnLoadPSIDFile = 0;
    int32_t EnDarararezATASecurity = 0;
    int32_t HwWriteProtect = 0;
    char ThermalThrottlingStage3[4] = {};
    int32_t OutputDriveStrength = 0;
    int32_t EarlyMoveTH = 0;
    int32_t EarlyRetireTH = 0;
    char ThermalThrottlingPolicy[4] = {};
    int32_t SupportSCP = 0;
    int32_t RDTHours = 0;
    int32_t RDTTempFailTH = 0;
    int32_t LTSSetupTime = 0;
    int32_t LTSTestTime = 0;
    int32_t RDTECCFailTH = 0;
    int32_t RDTEraseFailTH = 0;
    int32_t RDTProgramFailTH = 0;
    int32_t RDTLoops = 0;
    int32_t RDTErrCntTH = 0;
    int32_t RDTSLCLoops = 0;
    int32_t FixDeviceTemperature = 0;
    int32_t RDTAccessMethod = 0;
    int32_t DoRDT = 0;
    int32_t DoLTS = 0;
    int32_t SetPeakTemp = 0;
    int32_t DisableSmartC7 = 0;
    int32_t SmartC7Be0 = 0;
    int32_t FlashDDRSpeed = 0;
    int32_t RDTTotalFailTH = 0;
    int32_t SCT = 0;
    int32_t PHYEvent = 0;
    int32_t WWN16 = 0;
    int32_t WWN = 0;
    char WWNStr[17] = {};
    int32_t SupportDEVSLP = 0;
    int32_t DisableSmartTemp = 0;
    int32_t ToggleDASP = 0;
    int32_t DisableSSC = 0;
    int32_t FlushDRAM = 0;
    int32_t DevSlpNoSlb = 0;
    char ReadRetryIteration[4] = {};
    char SmartVendorID[4] = {};
    char SataTxPreEmphasisGen1[4] = {};
    char SataTxPreEmphasisGen2[4] = {};
    char SataTxPreEmphasisGen3[4] = {};
    char SataTxAmplitudeGen1[4] = {};
    char SataTxAmplitudeGen2[4] = {};
    char SataTxAmplitudeGen3[4] = {};
    char ThrmlClbrtA[3] = {};
    char ThrmlClbrtB[5] = {};
    char EarlyRetirePE[6] = {};
    int32_t SataRxEqualizer = 0;
    int32_t TMP102 = 0;
    int32_t DisableL06BDirectWrite = 0;
    int32_t EnableODTandDiffClock = 0;
    int32_t RDTLedLowActive = 0;
    int32_t ForceIMSetFeature = 0;
    int32_t AdjustTemperatureValue = 0;
    int32_t RDTSLCErrBitsTH = 0;
    int32_t SSCRange = 0;
    int32_t Smart5Be0 = 0;
    int32_t SmartC3Be0 = 0;
    int32_t SmartC4Be0 = 0;
    int32_t EnThermalThrottling = 0;
    char VaultingZoneThreshold[11] = {};
    int32_t LBAReadTH = 0;
    int32_t RemainingLifeTH = 0;
    int32_t ThermalTH = 0;
    int32_t POHTHA = 0;
    int32_t POHTHW = 0;
    int32_t PublicKey = 0;
    char RollbackEpoch[5] = {};
    int32_t PhyLossLevel = 0;
    int32_t PhyAdjustLevel = 0;
    int32_t SataIPM = 0;
    int32_t EnSampling = 0;
    int32_t EnFullDieTest = 0;
    char TLCFullDieCycle[5] = {};
    char TLCFullDieLogInterval[5] = {};
    int32_t TLCFullDieECCTH = 0;
    int32_t TLCFullDieBadTH = 0;
    char TLCSamplingCycle[5] = {};
    char TLCSamplingLogInterval[5] = {};
    char TLCSamplingBlockQuantity[5] = {};
    char TLCSamplingStartBlock[5] = {};
    char TLCSamplingEndBlock[5] = {};
    char TLCSamplingDWellTime[9] = {};
    int32_t TLCSamplingECCTH = 0;
    int32_t TLCSamplingTestMode = 0;
    char SLCFullDieCycle[5] = {};
    char SLCFullDieLogInterval[5] = {};
    int32_t SLCFullDieECCTH = 0;
    int32_t SLCFullDieBadTH = 0;
    char SLCSamplingCycle[5] = {};
    char SLCSamplingLogInterval[5] = {};
    char SLCSamplingBlockQuantity[5] = {};
    char SLCSamplingStartBlock[5] = {};
    char SLCSamplingEndBlock[5] = {};
    char SLCSamplingDWellTime[9] = {};
    int32_t SLCSamplingECCTH = 0;
    int32_t SLCSamplingTestMode = 0;
    int32_t EnCISCOWWN = 0;
    int32_t EnVARAVUWWN = 0;
    char FWAuthenticationOffset[32][65] = {};  // [FWAuth] FWAuthenticationOffset1 to 32
    int32_t FWAuthenticationEachRandom = 0;
    // [QC]: only the QC check setting dialog writes them.
    int32_t CheckIDTable = 0;
    char CheckIDTableFilePath[256] = {};
    int32_t CheckModelName = 0;
    int32_t CheckVendorSpecific = 0;
    int32_t CheckSN = 0;
    int32_t CheckFWVer = 0;
    int32_t CheckCID = 0;
    int32_t CheckDramSetting = 0;
    int32_t CheckDiskSize = 0;
    int32_t CheckFormFactor = 0;
    // [CopyCmpPattern]: the customised pattern files, written by the copy-compare dialog.
    char Customize1[kConfigPathChars + 1] = {};
    char Customize2[kConfigPathChars + 1] = {};
    char Customize3[kConfigPathChars + 1] = {};
    int32_t ODS_VALUE = 0;  // computed by the page from the output-strength choice before a save
    // Derived words.
    int32_t SerialLength = kMinSerialLength;  // SNLEN + 10
    int32_t FlashSpeedIndex = 2;              // "Flash Interface Speed" list position
    int32_t DiskSizeListIndex = 0;            // beside DISKSIZE when CAPACITYTYPE is 1
    int32_t OutputStrengthItemData = 0;       // item data of the "Output Drive Strength" choice
};

// What a row of the key table does with its value.
enum class ConfigEncoding : uint8_t {
    kInteger,       // "%d" written, decimal read with the row's default
    kText,          // fixed buffer, cut to its size
    kSerial,        // text with room for exactly the serial length
    kHexByte,       // first two characters as a hexadecimal byte; not written
    kDecimalText,   // read as text, kept as its decimal value; not written
    kMaskPosition,  // read as a two-character decimal text, written as "%d"
    kPatternOrder,  // the growable copy-compare pattern order, "0" when empty
};

// Whether a row is read or written, from the settings words and (for the
// chained security keys) the words read so far.
using ConfigGate = bool (*)(const SettingFlagsRecord& flags, const ConfigOptions& options);

struct ConfigKey {
    const char* section;
    const char* key;
    ConfigEncoding encoding;
    int32_t ConfigOptions::*intWord;         // integer-valued encodings
    char* (*textWord)(ConfigOptions&);       // kText and kSerial
    std::string ConfigOptions::*stringWord;  // kPatternOrder
    uint16_t textLength;  // characters kept (kText) or read (kDecimalText, kMaskPosition)
    int32_t intDefault;
    const char* textDefault;
    ConfigGate read;   // nullptr: never read by the loader
    ConfigGate write;  // nullptr: never written by the save
    // The key's declaration (state/keys_config.inc): the field its value
    // must fit; fieldIndex names the entry of a numbered family.
    const keys::Field* field = nullptr;
    int16_t fieldIndex = 0;

    bool isReadByLoader() const { return read != nullptr; }
    bool isWrittenBySave() const { return write != nullptr; }
};

// A row of key `id` (section, key, field and default from its declaration),
// with no word yet: the caller points it at its word.
ConfigKey ConfigKeyOf(keys::Cfg id, ConfigEncoding encoding, ConfigGate read, ConfigGate write,
                      int index = 0);

// The key table, in the order the loader reads it.
const std::vector<ConfigKey>& ConfigKeyTable();
// The row of [section] key (names without regard to case), or nullptr. The
// option dialogs take their keys' defaults from here.
const ConfigKey* FindConfigKey(std::string_view section, std::string_view key);

// Something a load found worth telling: a value cut to its field, a number
// that is not one, a value outside what its word can hold.
struct ConfigProblem {
    std::string section;
    std::string key;
    std::string message;
    int line = 0;  // of the file, counted from 1; 0 when the file holds no such line
    // Another file than the configuration (the tool state file), as the user knows it.
    std::string file = {};

    // "[file ]line N: [SECTION] KEY: message", each part where there is one.
    std::string Text() const;
};

// Every word to its table default (a missing file loads as this).
void ResetConfigOptions(ConfigOptions& options);

// `CParameterPage::LoadConfigFile`: reads the file into options. Every word is
// first set to its default, so a row whose read is gated off never keeps a
// value of an earlier configuration. afterSerialKeys, when given, runs once the
// serial keys are in (the windowed page rebuilds the range from the mask
// there). Problems are returned, the rules across keys among them
// (CheckConfigAcrossKeys, settings/config_across_keys.h; with setting, those of
// the tool state file's values too); a load never fails. A file that exists
// but cannot be read loads as the defaults with a problem (no section, no key)
// that names it.
std::vector<ConfigProblem> LoadConfigFile(
    std::string_view path, ConfigOptions& options, const SettingFlagsRecord& flags = SettingFlags,
    const std::function<void(ConfigOptions&)>& afterSerialKeys = {},
    const keys::SettingReading* setting = nullptr);

// The same load of one reading of a configuration (held in memory, say):
// what the save checks the file it would leave by.
std::vector<ConfigProblem> LoadConfigReading(
    const keys::ConfigReading& reading, ConfigOptions& options,
    const SettingFlagsRecord& flags = SettingFlags,
    const std::function<void(ConfigOptions&)>& afterSerialKeys = {},
    const keys::SettingReading* setting = nullptr);

// `CParameterPage::SaveConfigFile`: writes the words whose write gate is open,
// in table order, in one atomic replacement of the file; keys it does not
// write stay as they are. What it writes is checked as the next load reads it
// (WriteConfigKeys, settings/config_writes.h). 1 on success; 0 with
// GetLastError() set and, when failure is given, a line saying why (the file
// is then unchanged).
// extra: further keys (section, key, value) written in the same replacement.
struct ConfigExtraKey {
    std::string section;
    std::string key;
    std::string value;
};
int SaveConfigFile(std::string_view path, const ConfigOptions& options,
                   const SettingFlagsRecord& flags = SettingFlags, std::string* failure = nullptr,
                   const std::vector<ConfigExtraKey>& extra = {});

// The same load and save on a key table of another page (the QC Setting
// page edits a subset of the file under gates of its own): only the words of
// keys are reset and read, only their open rows written.
std::vector<ConfigProblem> LoadConfigKeys(std::string_view path, std::span<const ConfigKey> keys,
                                          ConfigOptions& options,
                                          const SettingFlagsRecord& flags = SettingFlags);
int SaveConfigKeys(std::string_view path, std::span<const ConfigKey> keys,
                   const ConfigOptions& options, const SettingFlagsRecord& flags = SettingFlags,
                   std::string* failure = nullptr, const std::vector<ConfigExtraKey>& extra = {});

// `CParameterPage::SelectFlashSpeedIndex`: the "Flash Interface Speed" list
// position of FlashDDRSpeed (first entry with that item data, else 2).
void SelectFlashSpeedIndex(ConfigOptions& options, const SettingFlagsRecord& flags = SettingFlags);
// The item data of the "Flash Interface Speed" list, by position.
std::vector<int32_t> FlashSpeedItemData(const SettingFlagsRecord& flags = SettingFlags);

// The reliability-test corrections that follow a read of the [CID] RDT words
// (also applied by the RDT Setting dialog).
void ApplyRdtCorrections(ConfigOptions& options, const SettingFlagsRecord& flags = SettingFlags);

// The keys of a configuration that a run needs and that the file lacks (or
// holds empty), as "[SECTION] KEY"; empty when it has them all. A build or a
// run refuses such a configuration with MissingRunKeysText.
std::vector<std::string> MissingRunKeys(std::string_view path);
// "Config\<file> lacks [TEST] FLASHNAME, ..., which a run needs" for the
// configuration at configPath.
std::string MissingRunKeysText(const std::string& configPath,
                               const std::vector<std::string>& missing);
