// The firmware set: the images that the production run downloads, combined
// from the pieces in "\Firmware\7093\OriginalFW\" with the header layout of
// "\Firmware\7093\CSSDef.SET", copied into "\CSS\" and patched with the
// production configuration (DRAM options, parameter block and flash record,
// CID strings, settings and page, IDENTIFY data, bin digests). The ISP image
// is signed and the SK map made through Quorix.
//
// The builder works on a plain configuration object, without any window: the
// Parameter page, the command-line road and engineering dialogs call it the
// same way. A build that fails at any point leaves the previous "\CSS\" as it
// was: it builds into a folder of its own and swaps it in at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/flash_db.h"

// CSS header and its bin table.
inline constexpr uint32_t kCssHeaderSize = 1024;
inline constexpr uint32_t kCssBinTableAt = 656;
inline constexpr uint32_t kCssBinEntrySize = 48;
inline constexpr int kCssBinEntryCount = 7;
inline constexpr uint32_t kCssBinDigestAt = 16;
inline constexpr uint32_t kCssBinTypeEnd = 0xFFFFFFFF;
enum CssBinType : uint32_t {
    kBinDramSet = 1,
    kBinMpisp = 2,
    kBinCid = 4,
    kBinIsp = 5,
    kBinShim = 8,
};

// Where the patches go inside bins and images.
inline constexpr uint32_t kParameterBlockAt = 32;      // MPISP bin
inline constexpr uint32_t kParameterBlockSize = 256;   // bytes 176.. are the flash record
inline constexpr uint32_t kFlashRecordAt = 208;        // MPISP bin: record bytes 64..879
inline constexpr uint32_t kRetryTableTagAt = 116736;   // behind H + MPISPSize
inline constexpr uint32_t kBootIspOverlayAt = 120864;  // in the pretest work buffer
inline constexpr uint32_t kIdentifyAt = 131072;        // ISP bin, behind its header
inline constexpr uint32_t kIdentifySize = 512;
// The 32-byte ISP key every ISP bin carries, from the bin's first byte
// (its header's), as a raw ISP file carries it from its own.
inline constexpr uint32_t kIspBinKeyAt = 516032;
inline constexpr uint32_t kIspKeySize = 32;
inline constexpr uint32_t kCidPageAt = 517152;  // image byte
inline constexpr uint32_t kCidPageSize = 1024;
inline constexpr uint32_t kIspAppendedZeros = 992;

// Signing: the ISP image is signed as this many bytes, the last 1024 of them
// the signature block.
inline constexpr uint32_t kIspSignLength = 789504;
inline constexpr uint32_t kSkMapSize = 4096;
inline constexpr uint32_t kBuildBufferSize = 1u << 20;
inline constexpr uint32_t kSpiImageSize = 2u << 20;

enum ImageKind : int {
    kKindShim = 0,
    kKindMP = 1,
    kKindISP = 2,
    kKindSelfTest = 3,
    kKindMPISPDebug = 4,
    kKindSPI = 5,
};
// "Shim7093.bin", "MP7093.bin", "ISP7093.bin", "SelfTest7093.bin",
// "MPISP7093_Debug.bin", "SPI7093.bin".
const char* ImageFileName(int kind);

// The [OPTION] words of the tool state file that the builder reads.
struct CssBuildFlags {
    int32_t Vavira = 0;
    int32_t B16 = 0;
    int32_t B27RDT = 0;
    int32_t EnableABS = 0;
    int32_t EnableBasicThermalThrottle = 0;
    int32_t HardResetNoP26P27Off = 0;
    int32_t DisablePartialSwapAct0 = 0;
    int32_t DURUVEarlyMovePolicy = 0;
    int32_t JudgeAct1PolicyOn = 0;
    int32_t DURUVInternalTest = 0;
    int32_t SNALIGNRIGHT = 0;
    int32_t ShowDarararezATASecurity = 0;
    int32_t ShowDisableSmartC7Option = 0;
    int32_t ShowDownloadSPI = 0;
    int32_t ShowDynamicSLCSize = 0;
    int32_t ShowFLASHODT = 0;
    int32_t ShowForceDramECC = 0;
    int32_t ShowGUID = 0;
    int32_t IntelL06B = 0;
    int32_t ShowIgnoreEraseFailStatus = 0;
    int32_t ShowManualFlashDriving = 0;
    int32_t ShowNandPECycle = 0;
    int32_t ShowOutputDriveStrength = 0;
    int32_t ShowReadCountSetting = 0;
    int32_t ShowSSCRange = 0;
    int32_t ShowSataSignalAdjustment = 0;
    int32_t ShowSetPeakTemp = 0;
    int32_t ShowSupportSCP = 0;
    int32_t ShowL06BDirectWrite = 0;
    int32_t ShowTMP102 = 0;
    int32_t ShowThermalStage = 0;
    int32_t ShowThermalThrottlingPolicy = 0;
    int32_t ShowTranAdjMaxECC = 0;
    int32_t ShowVARIZIzozavuCustomization = 0;
    int32_t ShowWholeDriveStrongPage = 0;
    int32_t VaviraUpdateOptionToBin = 0;
    int32_t WriteVaviraNewRDTOption = 0;
};
// Reads them from the tool state file (0 for missing keys).
CssBuildFlags LoadCssBuildFlags(const std::string& settingFile);
CssBuildFlags CssBuildFlagsOf(const keys::SettingReading& file);

// The tool state file as one Start (or QC start) reads it, once: its
// checks, the configuration's load (the gates of its keys), the build (the
// builder's words) and the allocation all take their words from this one
// reading, so a file edited since start-up never builds a set from one
// reading and loads the configuration by another.
struct ToolStateWords {
    explicit ToolStateWords(const std::string& settingFile,
                            const SettingFlagsRecord& base = SettingFlags);
    keys::SettingReading file;
    // base with the words that gate the configuration's keys as the reading
    // holds them (ReadConfigGateWords).
    SettingFlagsRecord flags;
    // The builder's words as the reading holds them.
    CssBuildFlags build;
};

// What a build works from: the configuration's words, the selected flash and
// the settings words.
struct FirmwareSetConfig {
    ConfigOptions options;
    FlashDBRecord flashRecord;
    char flashName[kFlashNameSize] = {};
    char flashDbInfo[kFlashDBInfoKept + 1] = {};
    CssBuildFlags flags;
    // First byte of the connected drive's flash ID (0 when none was read).
    uint8_t driveFlashIdFirstByte = 0;
    // The command-line road (the SelfTest image gets its RDT bits); loaded
    // from g_CommandLineMode.
    bool commandLine = false;
    // The configuration file; reloaded when the page holds unsaved changes.
    std::string configPath;
    bool configSaved = true;
};

// The configuration's words as a build and a run take them (LoadConfigFile):
// 1, or 0 after an "ERROR" box that names the file and every value that
// can't be used as written (cut, not a number, outside its field's range,
// two keys that disagree).
// setting, when given, is the tool state file the run takes its per-port
// values from: they are checked against the configuration too.
int LoadUsableConfig(const std::string& configPath, ConfigOptions& options,
                     const SettingFlagsRecord& gates = SettingFlags,
                     const keys::SettingReading* setting = nullptr);

// Fills config from "\Config\<configName>.ini", the flash it names in
// "\FlashDB\7093\Flash.SET" and the tool state file. 1, or 0 after an "ERROR"
// box (no such configuration, a flash that the database lacks or a database
// line that is malformed). words: the tool state file as a Start read it;
// without it the gates are SettingFlags and the builder's words are read from
// the file.
int LoadFirmwareSetConfig(const std::string& configName, FirmwareSetConfig& config,
                          const ToolStateWords* words = nullptr);
// The same from a configuration file anywhere (a fixture's fetched file
// lives beside the program, not under "\Config\").
int LoadFirmwareSetConfigFile(const std::string& configPath, FirmwareSetConfig& config,
                              const ToolStateWords* words = nullptr);
// The same without the flash: the configuration's words and the tool state
// file's options. 1, or 0 after an "ERROR" box.
int LoadFirmwareSetOptions(const std::string& configName, FirmwareSetConfig& config,
                           const ToolStateWords* words = nullptr);
int LoadFirmwareSetOptionsFile(const std::string& configPath, FirmwareSetConfig& config,
                               const ToolStateWords* words = nullptr);
// The flash a build is made for: its parsed record (the name goes over the
// record's first 64 bytes), name and information line; the drive strength
// value follows from it.
void SetFirmwareSetFlash(FirmwareSetConfig& config, const FlashDBRecord& record,
                         const std::string& flashName, const std::string& flashDbInfo);

// A folder built beside its target (starting from a copy of the target's
// files) and swapped in whole, so that a build that stops half-way leaves the
// target as it was. The staging folder is removed unless committed.
class StagedFolder {
  public:
    // target: a program-built folder name ("<program folder>\CSS").
    explicit StagedFolder(const std::string& target);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // 1, or 0 after an "ERROR" box.
    int Begin();
    // The real path of the staging folder.
    const std::string& Path() const { return staging_; }
    // Swaps the staging folder in. 1, or 0 after an "ERROR" box (the target
    // is then as it was).
    int Commit();

  private:
    std::string target_;
    std::string staging_;
    std::string previous_;
};

// The unsaved-configuration question of the build buttons: 1 to go on (the
// saved configuration reloaded after Yes), 0 after "Please click [Save
// Config] first.".
int ConfirmSavedConfig(FirmwareSetConfig& config);

// The "Create CSS File with All Parameter" button: "Thread is running" while
// a run goes on; with [OPTION] Vavira the signed packages for the Linux tool
// (versionField is the page's firmware-version field); otherwise the firmware
// set, then the ISP image copied for the Linux tool. 1 on success.
int CreateCssFileWithAllParameter(FirmwareSetConfig& config, const char* versionField);

// `ODS_VALUE` as the Parameter page works it out from the "Output Drive
// Strength" choice and the selected flash (a window-less build has no list).
int32_t OutputDriveStrengthValue(const FirmwareSetConfig& config);

// What a build of `config` writes into the CID settings beyond the [CID] keys
// as the file has them: the values the QC of a drive built from it expects.
// The build writes these, and Start and the QC button take their
// expectations from here, so that the writer and the checks agree.
struct BuiltCidValues {
    // CID byte kOutputDriveStrengthAt; 255 when the build writes none
    // ([OPTION] ShowOutputDriveStrength off).
    int32_t outputDriveStrength = 255;
    // The values the build takes from the configuration's words, each as the
    // build reads it (the loader has refused any that its field cannot
    // hold): the thermal throttling stages 1 to 3, the NAND PE cycles (0
    // without [OPTION] ShowNandPECycle), the early retire PE count, the SSC
    // range, the temperature adjustment and the erase interval, and the
    // [TEST] erase-fail switch (the QC reads it only with [OPTION]
    // ShowIgnoreEraseFailStatus).
    int32_t thermalStage[3] = {};
    int32_t nandPeCycle = 0;
    int32_t earlyRetirePe = 0;
    int32_t sscRange = 0;
    int32_t temperatureAdjust = 0;
    int32_t extendEraseInterval = 0;
    int32_t ignoreEraseFailStatus = 0;
};
BuiltCidValues BuiltCidValuesOf(const FirmwareSetConfig& config);

// One CSSDef.SET section as a bin definition.
struct BinDefinition {
    uint32_t headerLength = 0;
    uint32_t imageSize = 0;
    uint32_t address = 0;
    uint32_t reserved = 0;
    uint32_t mpispSize = 0;
    uint32_t pretestSize = 0;
};

class FirmwareSetBuilder {
  public:
    explicit FirmwareSetBuilder(FirmwareSetConfig& config);

    // `CParameterPage::CombineBinFiles`: the combined images of every kind
    // into "\Firmware\7093\". 1 when all were made.
    int CombineBinFiles();
    // `CombineImage`: one combined image. 1, or 0 after its box.
    int CombineImage(int kind, uint8_t* buffer, uint32_t size);
    // `CParameterPage::CopyFirmwareToCSS`: the unsaved-configuration question,
    // then the firmware set into "\CSS\". 1 when it was built and swapped in.
    int CopyFirmwareToCSS();
    // `CParameterPage::GenerateCSSFiles`: combine and build "\CSS\" with no
    // question asked (command-line road, engineering dialogs). 1 on success.
    int GenerateCSSFiles();
    // `GenerateCSSFile`: patches, digests (and for ISP signs) one file of
    // folder. 1, or 0 after its box.
    int GenerateCSSFile(int kind, uint8_t* buffer, uint32_t size, const std::string& folder);

    // The kinds a build handles, in order.
    std::vector<int> Kinds() const;
    // Seconds spent in the signing and SK-map calls of the last build.
    double SigningSeconds() const { return signingSeconds_; }
    // Values kept from the sources while combining.
    const uint8_t* DefaultSignalBytes() const { return defaultSignal_; }
    const char* DefaultFirmwareRevision() const { return defaultRevision_; }
    uint32_t CapacitySectors() const { return capacity_; }

  private:
    int BuildCss(const char* copyMessagePrefix);
    int ReadBinDefinition(uint32_t type, BinDefinition& def);
    int PatchMp(uint8_t* image, uint32_t size);
    int PatchIsp(int kind, uint8_t* image, uint32_t size);
    int SignIsp(uint8_t* image, uint32_t size);

    FirmwareSetConfig& config_;
    std::string folder_;
    uint8_t defaultSignal_[7] = {};
    char defaultRevision_[9] = {};
    uint32_t capacity_ = 0;
    std::vector<uint8_t> skMap_;
    double signingSeconds_ = 0;
};

// --- Byte layouts (used by the builder, the patchers and the tests) ---------

// One entry of a CSS header's bin table with the bin's own header words.
struct CssBinRef {
    uint32_t type;
    uint32_t offset;        // from the image start
    uint32_t headerLength;  // the bin's data begins this far into the bin
    uint32_t imageSize;
    uint8_t* entry;  // the table entry inside the header
};
// The bins of the table up to its end marker (at most kCssBinEntryCount).
// false when the image is shorter than a header or a bin, with its header
// and data, does not lie wholly inside the image.
bool ListCssBins(uint8_t* image, uint32_t size, std::vector<CssBinRef>& bins);

// `CParameterPage::CopyFlashInfoToBin`: the 64-character flash name to bytes
// 704..767 and the 224-character FLASHDBINFO to bytes 768..991 of a CID
// bin's data (at least 992 bytes).
void CopyFlashInfoToBin(uint8_t* data, const char* flashName, const char* flashDbInfo);

// `CalcCapacitySectors`: 1 with sectors set; 0 when the setting indexes
// nothing or the count does not fit 32 bits.
int CalcCapacitySectors(const ConfigOptions& options, uint32_t* sectors);
// `ClockIndexToValue`.
uint16_t ClockIndexToValue(int index);
// `CParameterPage::UpdateCSSDigests`: each entry's SHA-256 of its bin. 0 when
// an entry's bin lies outside the image (nothing written for it).
int UpdateCSSDigests(uint8_t* image, uint32_t size);
// `CParameterPage::PatchImageSerialNumber`: 1, or 0 for a serial longer than
// 20 characters or a bin outside the image (image unchanged).
int PatchImageSerialNumber(uint8_t* image, uint32_t size, const char* serial,
                           bool alignRight = false);
// Text blank-padded (or right-aligned) to length, each pair of characters
// swapped, as ATA strings are stored.
void PutSwappedText(uint8_t* out, const char* text, size_t length, bool alignRight = false);

// `BuildParameterBlock`: the 256-byte block from the default block.
void BuildParameterBlock(const FirmwareSetConfig& config, uint32_t capacity,
                         const uint8_t defaultSignal[7], uint8_t block[kParameterBlockSize]);
// The flash record with the configuration's driving tweaks.
FlashDBRecord TweakFlashRecord(const FirmwareSetConfig& config);
// `BuildCIDStrings` and `BuildCIDSettings` on a CID image (at least 1024 bytes).
void BuildCIDStrings(const FirmwareSetConfig& config, uint8_t* cid);
void BuildCIDSettings(const FirmwareSetConfig& config, uint8_t* cid);
// `BuildCIDPage`: the 1024-byte page.
void BuildCIDPage(const FirmwareSetConfig& config, const uint8_t defaultSignal[7], uint8_t* page);
// `BuildIdentifyData`: the fields of the 512-byte IDENTIFY data.
void BuildIdentifyData(const FirmwareSetConfig& config, const char defaultRevision[9],
                       uint8_t* identify);

// One key of the firmware folder's header layout "CSSDef.SET", as written.
std::string CssDefValue(const std::string& path, const char* section, const char* key);
