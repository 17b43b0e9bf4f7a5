// The pretest of the VX7081 generation (step 48): the controller is
// prepared (stale ISP and information blocks erased, reset into its loader),
// the pretest image is patched with the flash tables and downloaded with a
// command sector that carries the production configuration's parameter
// block, and started; on a tester that polls, the step waits for the
// pretest to report that it finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "legacy_engine/legacy_job.h"

// The settings the command sector is built from: [TEST] and [CID] of
// "\Config\<ConfigName>.ini" and [CID] StrongPageOffset of
// "\CID\<ConfigName>.ini"; each 0 when its key is missing.
struct LegacyPretestSettings {
    // [TEST]
    int32_t DisableTwoPlaneDatabase = 0;  // DISABLETWOPLANE_DATABASE
    int32_t ToshibaShift = 0;             // TOSHIBASHIFT
    int32_t SpareBlockRatio = 0;          // SPAREBLOCKRATIO
    int32_t ExtendBlock = 0;              // EXTENDBLOCK
    int32_t DramSize = 0;                 // DRAMSize
    int32_t DramSetting = 0;              // DRAMSetting
    int32_t DramVendor = 0;               // DRAMVENDOR
    int32_t DramClock = 0;                // DRAMCLOCK
    int32_t DramTestLoop = 0;             // DRAMTESTLOOP
    int32_t DualDram = 0;                 // DUALDRAM
    int32_t InterleaveWay = 0;            // InterleaveWay
    int32_t ForceOneplane = 0;            // ForceOneplane
    int32_t EnableSyncMode = 0;           // EnableSyncMode
    int32_t InternalInterleave = 0;       // InternalInterleave
    int32_t StrongPageMode = 0;           // STRONGPAGEMODE
    int32_t ForceSlcMode = 0;             // FORCESLCMODE
    // [CID] of the configuration
    int32_t EccLevel = 0;                  // ECCLEVEL
    int32_t RSlcCmdPattern = 0;            // R_SLCCMDPATTERN
    int32_t SlcCmdPattern = 0;             // SLCCMDPATTERN
    int32_t PwrOnInterface = 0;            // PWRONINTERFACE
    int32_t ReadRetryTable1 = 0;           // READRETRYTABLE1
    int32_t ReadRetryTable2 = 0;           // READRETRYTABLE2 (read, not used)
    int32_t InternalChipNum = 0;           // INTERNALCHIPNUM
    int32_t BlockEndurance = 0;            // BLOCKENDURANCE
    int32_t BlockEnduranceNum = 0;         // BLOCKENDURANCENUM
    int32_t SpareArea = 0;                 // SPAREAREA (read, not used)
    int32_t MinimumBlock = 0;              // MINIMUM_BLOCK
    int32_t BlockCntPerDie = 0;            // BLOCKCNTPERDIE
    int32_t PagePerBlock = 0;              // PAGEPERBLOCK
    int32_t PlaneNumber = 0;               // PLANENUMBER
    int32_t BitsPerCell = 0;               // BITSPERCELL
    int32_t CmdOpt1 = 0;                   // CMDOPT1
    int32_t Process = 0;                   // PROCESS (read, not used)
    int32_t CmdOpt2 = 0;                   // CMDOPT2 (read, not used)
    int32_t FlashInterface = 0;            // FLASHINTERFACE
    int32_t PageSize = 0;                  // PAGESIZE
    int32_t FOpt2 = 0;                     // F_OPT2
    int32_t SpeedUpPretest = 0;            // SPEEDUPPRETEST
    int32_t SlcRegionCapacity = 0;         // SLCREGIONCAPACITY
    int32_t ProgramFailHandle = 0;         // PROGRAMFAILHANDLE
    int32_t SdrDrvSetting1 = 0;            // SDR_DRVSetting1_VX7081
    int32_t SdrDrvSetting2 = 0;            // SDR_DRVSetting2_VX7081
    int32_t DdrDrvSetting1 = 0;            // DDR_DRVSetting1_VX7081
    int32_t DdrDrvSetting2 = 0;            // DDR_DRVSetting2_VX7081
    int32_t SdrFlshPllFreq = 0;            // SDR_FlshPLLFreq_VX7081
    int32_t DdrFlshPllFreq = 0;            // DDR_FlshPLLFreq_VX7081
    int32_t Drv25InchSetting1 = 0;         // 2_5Inch_DRVSetting_1
    int32_t Drv25InchSetting2 = 0;         // 2_5Inch_DRVSetting_2
    int32_t MsataDrvSetting1 = 0;          // mSATA_DRVSetting_1
    int32_t MsataDrvSetting2 = 0;          // mSATA_DRVSetting_2
    int32_t NgffDrvSetting1 = 0;           // NGFF_DRVSetting_1
    int32_t NgffDrvSetting2 = 0;           // NGFF_DRVSetting_2
    int32_t TlcType = 0;                   // TLCTYPE
    int32_t TlcStBlock = 0;                // TLCSTBLOCK
    int32_t AdjustTrainingFailBypass = 0;  // ADJUSTTRANNINGFAILBYPASS
    int32_t EnPllFrequencySetting = 0;     // ENPLLFREQUENCYSETTING
    int32_t PllFrequencySetting = 0;       // PLLFREQUENCYSETTING
    int32_t FlashId[6] = {};               // FLASH_ID0 to FLASH_ID5
    int32_t FlashOutputDriving = 0;        // FlashOutputDriving_VX7081
    // [CID] of the CID file
    int32_t StrongPageOffset = 0;
};

LegacyPretestSettings ReadPretestSettings7081(const VRXTest7081* job);

// What the command sector takes besides the settings and the job.
struct LegacyPretestFacts {
    // The maker scan of the flash-ID reply stopped at a 0x98 group.
    bool makerScanStopped98 = false;
    // The process-wide switches: TLC start block in bytes 2-3, bit 2 of byte 15.
    bool tlcStartBlockSwitch = false;
    bool pretestSwitch = false;
    // The per-channel drive table whose first non-zero entry, times
    // INTERNALCHIPNUM, above 4 raises every drive setting by 17.
    uint8_t driveTable[4] = {};
};

// The process-wide switches of bytes 2-3 and 15; nothing sets them yet.
extern std::atomic<int32_t> g_PretestTlcStartBlockSwitch;
extern std::atomic<int32_t> g_PretestByte15Switch;

// The capacity tables, in 512-byte sectors; 0 for an index outside the table.
uint32_t PretestIdemaCapacity(uint32_t index);
uint32_t PretestBinaryCapacity(uint32_t index);
// The capacity the job's index and table choose; a non-zero one sets
// CapacityGiven and CapacitySetting.
void ApplyPretestCapacity7081(VRXTest7081* job);
// The spare byte: low nibble + high nibble x 16, 0 meaning 15 for each.
uint8_t PretestSpareByte(const VRXTest7081& job);

// Builds the 512-byte command sector from the image's 32-byte header, the
// settings, the job's pretest fields (capacity already applied) and the
// facts. 0 when it is whole; else the code of the drive-setting group that
// sums to 0 (11 for form factor 0, 12 to 14 for 1 to 3); the sector is
// filled either way.
// The drive settings of a form factor that the pretest sends in command
// bytes 84 and 85: SDR_DRVSetting1/2_VX7081 (form factor 0), the
// 2_5Inch_, mSATA_ or NGFF_DRVSetting_1/2 keys (1, 2, 3). False for another
// form factor.
bool PretestDriveSettings7081(const LegacyPretestSettings& settings, uint32_t formFactor,
                              int32_t out[2]);

uint32_t BuildPretestCommandSector7081(const LegacyPretestSettings& settings,
                                       const VRXTest7081& job, const LegacyPretestFacts& facts,
                                       const uint8_t* header32, uint8_t out[512]);

// The table area of the pretest image, as image file offsets (header
// included), each table 1024 bytes.
inline constexpr uint32_t kPretestRetryTableAt = 63520;
inline constexpr uint32_t kPretestStrongTableAt = 65312;
inline constexpr uint32_t kPretestWeakTableAt = 66336;
inline constexpr uint32_t kPretestWordLineTableAt = 66336;
inline constexpr uint32_t kPretestWordLineOrderTableAt = 67360;
inline constexpr uint32_t kPretestSeedTableAt = 68384;
inline constexpr uint32_t kPretestTableBytes = 1024;
// A pretest image must hold the whole table area.
inline constexpr uint32_t kPretestTablesEnd = kPretestSeedTableAt + kPretestTableBytes;

// The three TLC tables of this TLC type from "\Firmware\7085AA\": 1 when
// each of the three files gave its 1024 bytes; else 0 with the missing or
// short file's path in *missing (when given) and nothing shown.
int LoadProgOrderTables7085(uint32_t tlcType, uint8_t* wordLine, uint8_t* wordLineOrder,
                            uint8_t* seed, std::string* missing = nullptr);

// Step 48: 1 when the pretest was started (and, on a polling tester,
// finished); else 0 with ErrorCode 48, 81, 160 or 161 and the failure's
// SubCode, DetailCode and PhaseCode.
int Pretest7081(VRXTest7081* job);
