// The expected values of the QC check of a finished drive: what the Test
// page loads from the production configuration and the per-port driver
// copies into the port object, so the settings loaders and the engine share
// one definition.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kQcPathChars = 520;

// The QC check of a finished drive and the ID table it compares.
struct QCCheckRecord {
    int32_t checkIDTable = 0;
    char idTableFilePath[kQcPathChars] = {};
    uint8_t idTable[512] = {};
    // Set when the ID-table file was read: a check against a table that
    // never arrived must fail, not compare zeros.
    int32_t idTableRead = 0;
    int32_t checkModelName = 0;
    char modelString[41] = {};
    int32_t checkVendorSpecific = 0;
    char vendorSpecific[63] = {};
    int32_t checkSN = 0;
    int32_t checkFWVer = 0;
    char firmwareVersion[9] = {};
    int32_t doRDT = 0;
    int32_t doLTS = 0;
    int32_t ispType = 0;
    char ispVersion[9] = {};
    int32_t checkCID = 0;
    int32_t checkDramSetting = 0;
    int32_t checkDiskSize = 0;
    int32_t capacityType = 0;
    int32_t diskSize = 0;
    char manualCap[12] = {};
    int32_t checkFormFactor = 0;
    int32_t formFactor = 0;
    int32_t pretestOption = 0;
    int32_t diskType = 0;
    int32_t snLen = 0;  // [TEST] SNLEN + 10
};

// The [CID] values of the configuration that the QC check compares with
// the drive, one word per key (texts converted as the key says).
struct CIDCheckRecord {
    int32_t ENNCQ = 0, PROGRAMFAILHANDLE = 0, ENEARLYMOVERETIRE = 0, ENUNC = 0, STANDBY = 0;
    int32_t DIPM = 0, HIPM = 0, FwPartialToSlumber = 0, OutputUART = 0, MaxSATAspeed = 0;
    int32_t IgnoreEraseFailStatus = 0, EnATAWriteCache = 0;
    int32_t ThermalThrottlingStage1 = 0, ThermalThrottlingStage2 = 0;
    int32_t DeviceCategory = 0, NandPECycle = 0;
    int32_t EnableSMART = 0, AES = 0, TCG = 0, IEEE1667 = 0;
    char PSID[33] = {};
    char MSID[17] = {};
    int32_t Pyrite = 0, Opalite = 0, EnDarararezATASecurity = 0, HwWriteProtect = 0;
    int32_t ThermalThrottlingStage3 = 0, ODS_VALUE = 0, EarlyMoveTH = 0, EarlyRetireTH = 0;
    int32_t FixDeviceTemperature = 0, DoRDT = 0, DoLTS = 0, SetPeakTemp = 0, MaxTemp54 = 0;
    int32_t DisableSmartC7 = 0, SmartC7Be0 = 0, FlashDDRSpeed = 0, SCT = 0, PHYEvent = 0;
    int32_t WWN16 = 0, WWN = 0;
    char WWNStr[17] = {};
    char WWN16StrBackup[33] = {};
    int32_t SupportDEVSLP = 0, DisableSmartTemp = 0, ToggleDASP = 0, DisableSSC = 0;
    int32_t FlushDRAM = 0, DevSlpNoSlb = 0, ReadRetryIteration = 0, SmartVendorID = 0;
    int32_t SataTxPreEmphasisGen1 = 0, SataTxPreEmphasisGen2 = 0, SataTxPreEmphasisGen3 = 0;
    int32_t SataTxAmplitudeGen1 = 0, SataTxAmplitudeGen2 = 0, SataTxAmplitudeGen3 = 0;
    int32_t EarlyRetirePE = 0, SataRxEqualizer = 0, TMP102 = 0, DisableL06BDirectWrite = 0;
    int32_t RDTLedLowActive = 0, ForceIMSetFeature = 0, EnableODTandDiffClock = 0;
    int32_t AdjustTemperatureValue = 0, SSCRange = 0, ExtendEraseInterval = 0;
    int32_t Smart5Be0 = 0, SmartC3Be0 = 0, SmartC4Be0 = 0, EnThermalThrottling = 0;
};
