#include "settings/config_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "devio/serial_numbers.h"
#include "platform/error.h"
#include "platform/ini.h"
#include "settings/config_gates.h"

namespace {

using R = SettingFlagsRecord;
using O = ConfigOptions;
using E = ConfigEncoding;

// Read and write gates of the table.
using namespace config_gates;
bool SmartOption(const R& f, const O&) {
    return f.RerevuvLog != 0 || f.ShowSmartOption != 0;
}
// The security chain: TCG only behind AES, the rest only behind both.
bool AesOn(const R&, const O& o) {
    return o.AES != 0;
}
bool AesTcgOn(const R&, const O& o) {
    return o.AES != 0 && o.TCG != 0;
}
bool AesTcgLoadPsid(const R& f, const O& o) {
    return AesTcgOn(f, o) && f.EnableLoadPSID != 0;
}
// MaxTemp54 stands in for a SetPeakTemp that the file lacks (read as 255).
bool PeakTempAbsent(const R& f, const O& o) {
    return f.ShowSetPeakTemp != 0 && o.SetPeakTemp == 255;
}
bool SmartC7Read(const R& f, const O& o) {
    return SmartC7Shown(f, o) || f.ShowSmartOption != 0;
}

// One macro per encoding keeps each row on one line and the key spelled once:
// the word is named after its key.
#define I(sec, NAME, def, rd, wr)                                                    \
    ConfigKey {                                                                      \
        sec, #NAME, E::kInteger, &O::NAME, nullptr, nullptr, 0, def, nullptr, rd, wr \
    }
#define F(sec, KEY, NAME, def, rd, wr)                                             \
    ConfigKey {                                                                    \
        sec, KEY, E::kInteger, &O::NAME, nullptr, nullptr, 0, def, nullptr, rd, wr \
    }
#define T(sec, NAME, def, rd, wr) TextConfigKey<&O::NAME>(sec, #NAME, def, rd, wr)
#define S(sec, NAME, def, rd, wr) TextConfigKey<&O::NAME>(sec, #NAME, def, rd, wr, E::kSerial)
#define H(sec, NAME, def, rd, wr)                                                \
    ConfigKey {                                                                  \
        sec, #NAME, E::kHexByte, &O::NAME, nullptr, nullptr, 255, 0, def, rd, wr \
    }
#define D(sec, NAME, def, rd, wr)                                                    \
    ConfigKey {                                                                      \
        sec, #NAME, E::kDecimalText, &O::NAME, nullptr, nullptr, 255, 0, def, rd, wr \
    }
#define M(sec, NAME, def, rd, wr)                                                   \
    ConfigKey {                                                                     \
        sec, #NAME, E::kMaskPosition, &O::NAME, nullptr, nullptr, 2, 0, def, rd, wr \
    }
#define P(sec, NAME, def, rd, wr)                                                                \
    ConfigKey {                                                                                  \
        sec, #NAME, E::kPatternOrder, nullptr, nullptr, &O::NAME, kPatternOrderMaxChars, 0, def, \
            rd, wr                                                                               \
    }

// The 32 offsets of the FW Authentication dialog, "FWAuthenticationOffset%d".
template <int N>
char* FwAuthOffset(O& o) {
    return o.FWAuthenticationOffset[N - 1];
}
#define A(N)                                                                                       \
    ConfigKey {                                                                                    \
        "FWAuth", "FWAuthenticationOffset" #N, E::kText, nullptr, &FwAuthOffset<N>, nullptr,       \
            static_cast<uint16_t>(sizeof(O::FWAuthenticationOffset[0]) - 1), 0, "0", Always, Never \
    }

// The loader's order. The [RDT], [Others] and three [TEST] keys behind
// [OPTION] Vavira come straight after TIMEOUT, as the loader reads them.
const std::vector<ConfigKey> kKeys = {
    I("TEST", TIMEOUT, kDefaultRunTimeoutSeconds, Always, Always),
    I("Others", PublicKey, 0, On<&R::Vavira>, Never),
    T("CID", RollbackEpoch, "0000", On<&R::Vavira>, Never),
    I("TEST", PhyLossLevel, 9, On<&R::Vavira>, Never),
    I("TEST", PhyAdjustLevel, 0, On<&R::Vavira>, Never),
    I("TEST", SataIPM, 0, On<&R::Vavira>, Never),
    I("RDT", EnSampling, 0, On<&R::Vavira>, Never),
    I("RDT", EnFullDieTest, 0, On<&R::Vavira>, Never),
    T("RDT", TLCFullDieCycle, "0001", On<&R::Vavira>, Never),
    T("RDT", TLCFullDieLogInterval, "0001", On<&R::Vavira>, Never),
    I("RDT", TLCFullDieECCTH, 49, On<&R::Vavira>, Never),
    I("RDT", TLCFullDieBadTH, 29, On<&R::Vavira>, Never),
    T("RDT", TLCSamplingCycle, "0001", On<&R::Vavira>, Never),
    T("RDT", TLCSamplingLogInterval, "0001", On<&R::Vavira>, Never),
    T("RDT", TLCSamplingBlockQuantity, "0100", On<&R::Vavira>, Never),
    T("RDT", TLCSamplingStartBlock, "0000", On<&R::Vavira>, Never),
    T("RDT", TLCSamplingEndBlock, "0000", On<&R::Vavira>, Never),
    T("RDT", TLCSamplingDWellTime, "00000000", On<&R::Vavira>, Never),
    I("RDT", TLCSamplingECCTH, 49, On<&R::Vavira>, Never),
    I("RDT", TLCSamplingTestMode, 1, On<&R::Vavira>, Never),
    T("RDT", SLCFullDieCycle, "0001", On<&R::Vavira>, Never),
    T("RDT", SLCFullDieLogInterval, "0001", On<&R::Vavira>, Never),
    I("RDT", SLCFullDieECCTH, 24, On<&R::Vavira>, Never),
    I("RDT", SLCFullDieBadTH, 19, On<&R::Vavira>, Never),
    T("RDT", SLCSamplingCycle, "0001", On<&R::Vavira>, Never),
    T("RDT", SLCSamplingLogInterval, "0001", On<&R::Vavira>, Never),
    T("RDT", SLCSamplingBlockQuantity, "0100", On<&R::Vavira>, Never),
    T("RDT", SLCSamplingStartBlock, "0000", On<&R::Vavira>, Never),
    T("RDT", SLCSamplingEndBlock, "0000", On<&R::Vavira>, Never),
    T("RDT", SLCSamplingDWellTime, "00000000", On<&R::Vavira>, Never),
    I("RDT", SLCSamplingECCTH, 24, On<&R::Vavira>, Never),
    I("RDT", SLCSamplingTestMode, 1, On<&R::Vavira>, Never),
    I("TEST", PRETEST, 0, Always, Always),
    I("TEST", PRETEST_OPTION, 0, Always, Always),
    I("TEST", DOWNLOADISP, 0, Always, Always),
    I("TEST", ISP_TYPE, 0, Always, Always),
    I("TEST", DownloadNoRaidISP, 0, On<&R::ShowNoRAIDISP>, On<&R::ShowNoRAIDISP>),
    I("TEST", DOWNLOADSPI, 0, On<&R::ShowDownloadSPI>, On<&R::ShowDownloadSPI>),
    I("TEST", CHECKRDT, 0, Always, Always),
    I("TEST", COPYCOMPARE, 0, Always, Always),
    I("TEST", COPYCOMPARETYPE, 0, Always, Always),
    I("TEST", COPYCOMPAREPERCENTAGE, 0, Always, Always),
    I("TEST", COPYCOMPAREPERCENTAGEMB, 0, Always, Always),
    I("TEST", COPYCOMPAREFAILCOUNT, 0, Always, Always),
    I("TEST", COPYCOMPARERANDOM, 0, Always, Always),
    I("TEST", COPYCOMPARELBACOUNT, 0, Always, Always),
    P("TEST", COPYCOMPAREPATTERNORDER, "", Always, Always),
    I("TEST", QC, 0, Always, Always),
    T("TEST", MODELSTRING, "SSD DISK", Always, Always),
    T("TEST", VENDORSPECIFIC, "SSD DISK", Always, Always),
    T("TEST", FIRMWAREVERSION, "", Always, Always),
    I("TEST", DISKTYPE, 0, Always, Always),
    I("TEST", CAPACITYTYPE, 0, Always, Always),
    I("TEST", DISKSIZE, 0, Always, Always),
    T("TEST", MANUALCAP, "", Always, Always),
    I("TEST", SNRULE, 0, Always, Always),
    I("TEST", SNLEN, 0, Always, Always),
    S("TEST", SERIALBEGIN, "AA000000000000000001", Always, Always),
    S("TEST", SERIALEND, "AA999999999999999999", Always, Always),
    S("TEST", SERIALMASK, "AA##################", Always, Always),
    I("TEST", AUTODATEMASK, 0, Always, Always),
    I("TEST", AUTODATEADJUST, 0, Always, Always),
    M("TEST", STARTMASKCHAR, "0", Always, Always),
    M("TEST", ENDMASKCHAR, "0", Always, Always),
    T("TEST", HEXCHAR, "", Always, Always),
    I("TEST", STRONGPAGEMODE, 0, On<&R::ShowWholeDriveStrongPage>,
      On<&R::ShowWholeDriveStrongPage>),
    I("TEST", ADJUSTTRANNINGFAILBYPASS, 0, On<&R::ShowAdjFailBypass>, Always),
    I("TEST", AdjustChannelCE, 0, Always, Always),
    I("CID", RestrictCH0CE, 0, Always, Never),
    I("CID", RestrictCH1CE, 0, Always, Never),
    I("CID", RestrictCH2CE, 0, Always, Never),
    I("CID", RestrictCH3CE, 0, Always, Never),
    I("TEST", FormFactor, 1, Always, Always),
    I("TEST", ManualFlashDriving, 0, Always, Always),
    I("TEST", ManualFlashDrivingValue, 0, Always, Always),
    I("TEST", ExtendEraseInterval, 0, Always, Always),
    I("TEST", Run2Plane, 0, On<&R::ShowRun2Plane>, On<&R::ShowRun2Plane>),
    I("TEST", IgnoreEraseFailStatus, 0, On<&R::ShowIgnoreEraseFailStatus>,
      On<&R::ShowIgnoreEraseFailStatus>),
    I("TEST", TranAdjMaxECC, 0, On<&R::ShowTranAdjMaxECC>, On<&R::ShowTranAdjMaxECC>),
    T("CID", GUIDSTR, "00000000000000000000000000000000", On<&R::ShowGUID>, Never),
    I("TEST", SyncMode, 0, Off<&R::B16>, Off<&R::B16>),
    I("TEST", AsyncMode, 0, Always, Always),
    I("TEST", EnProgramMTP, 0, On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    I("CID", CAPHealthFAIL, 0, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", SlaveAddress, "63", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", ApplicationReg, "34", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", STORAGE33, "7F", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", STORAGE50, "7F", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", RELEASE33, "02", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", RELEASE50, "17", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", ISOMOSReg, "64", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", BSTMOSandISOMOSReg, "16", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", RegulatorReg, "0F", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", CapcitorDetect, "18", On<&R::ShowVARIZIzozavuCustomization>, Never),
    H("CID", DetectTime, "45", On<&R::ShowVARIZIzozavuCustomization>, Never),
    I("CID", LTTFlashPLL, 0, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I("CID", HTTFlashPLL, 0, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I("CID", TTDeltaT, 0, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I("CID", TTDeltaT2, 10, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I("CID", TTDeltaT3, 10, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I("CID", IdleTBeforeStandbyFlow, 0, On<&R::ShowVARIZIzozavuCustomization>, Never),
    T("CID", CloseSLCBlockEarlyMoveTH, "0", On<&R::ShowReadCountSetting>, Never),
    T("CID", OpenSLCBlockForceEarlyMoveTH, "0", On<&R::ShowReadCountSetting>, Never),
    T("CID", TLCBlockEarlyMoveTH, "0", On<&R::ShowReadCountSetting>, Never),
    I("TEST", DRAMSetting, 0, Always, Always),
    I("TEST", DRAMVENDOR, 0, Always, Always),
    I("TEST", DRAMCLOCK, 0, Always, Always),
    I("TEST", DRAMSize, 0, Always, Always),
    I("TEST", DRAMTESTLOOP, 0, Always, Always),
    I("TEST", DUALDRAM, 0, Always, Always),
    I("TEST", EnableDramECC, 0, Always, Always),
    I("TEST", ForceDramECC, 0, Always, Always),
    I("CID", RDTCompareFailCNTTH, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMT1IN, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMT1DELTA, 0, On<&R::B27RDT>, Never),
    I("CID", RDTStartDelayTime, 0, On<&R::B27RDT>, Never),
    I("CID", RDTTestDelayTime, 0, On<&R::B27RDT>, Never),
    I("CID", RDTSLCByPassCnt, 0, On<&R::B27RDT>, Never),
    I("CID", RDTTLCByPassCnt, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMT1FlashClock, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMT1SystemClock, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMT1LDPCClock, 0, On<&R::B27RDT>, Never),
    I("CID", RDTCacheProgramSLC, 0, On<&R::B27RDT>, Never),
    I("CID", RDTCacheProgramTLC, 0, On<&R::B27RDT>, Never),
    I("CID", RDTScanSLCMode, 0, On<&R::B27RDT>, Never),
    I("CID", RDTOnlyTLCRegion, 0, On<&R::B27RDT>, Never),
    I("CID", RDTCacheReadSLC, 0, On<&R::B27RDT>, Never),
    I("CID", RDTCacheReadTLC, 0, On<&R::B27RDT>, Never),
    I("CID", RDTThermalThrottling, 0, On<&R::B27RDT>, Never),
    I("CID", RDTForceScanAllBlocks, 0, On<&R::B27RDT>, Never),
    I("CID", RDTIOBusTest, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMode1, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMode2, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMode3, 0, On<&R::B27RDT>, Never),
    I("CID", RDTMode4, 0, On<&R::B27RDT>, Never),
    I("CID", EnableRDTRetry, 0, On<&R::B27RDT>, Never),
    I("CID", RDTExtraReadVerify, 0, On<&R::B27RDT>, Never),
    I("CID", RDTSinglePCycleFor1PFail, 0, On<&R::B27RDT>, Never),
    I("CID", ENNCQ, 0, Always, Always),
    I("CID", PROGRAMFAILHANDLE, 0, Always, Always),
    I("CID", ENEARLYMOVERETIRE, 0, Always, Always),
    I("CID", ENUNC, 0, Always, Always),
    I("CID", STANDBY, 0, Always, Always),
    I("CID", DIPM, 0, Always, Always),
    I("CID", HIPM, 0, Always, Always),
    I("CID", FwPartialToSlumber, 0, Always, Always),
    I("CID", OutputUART, 0, Always, Always),
    I("CID", MaxSATAspeed, 2, Always, Always),
    I("CID", EnShadowErase, 0, On<&R::ShowEnableShallowErase>, Never),
    I("CID", EnATAWriteCache, 0, Always, Always),
    T("CID", ThermalThrottlingStage1, "85", ThermalStage1, ThermalStage1),
    T("CID", ThermalThrottlingStage2, "100", On<&R::ShowThermalStage>, On<&R::ShowThermalStage>),
    T("CID", DeviceCategory, "0", On<&R::ShowDeviceCategory>, On<&R::ShowDeviceCategory>),
    T("CID", NandPECycle, "0", On<&R::ShowNandPECycle>, On<&R::ShowNandPECycle>),
    T("CID", DynamicSLCSize, "0", Always, Never),
    I("CID", FLASHODT, 0, On<&R::ShowFLASHODT>, On<&R::ShowFLASHODT>),
    I("CID", EnableSMART, 0, Always, Always),
    I("CID", AES, 0, Always, Never),
    I("CID", TCG, 0, AesOn, Never),
    I("CID", IEEE1667, 0, AesTcgOn, Never),
    T("CID", PSID, "", AesTcgOn, Never),
    T("CID", MSID, "", AesTcgOn, Never),
    I("CID", Pyrite, 0, AesTcgOn, Never),
    I("CID", Opalite, 0, AesTcgOn, Never),
    I("CID", EnLoadPSIDFile, 0, AesTcgLoadPsid, Never),
    I("CID", EnDarararezATASecurity, 0, On<&R::ShowDarararezATASecurity>,
      On<&R::ShowDarararezATASecurity>),
    I("CID", HwWriteProtect, 0, Always, Always),
    T("CID", ThermalThrottlingStage3, "120", On<&R::ShowThermalStage>, On<&R::ShowThermalStage>),
    I("CID", OutputDriveStrength, 1, On<&R::ShowOutputDriveStrength>,
      On<&R::ShowOutputDriveStrength>),
    I("CID", EarlyMoveTH, 1, Always, Always),
    I("CID", EarlyRetireTH, 1, Always, Always),
    T("CID", ThermalThrottlingPolicy, "0", Always, Never),
    I("CID", SupportSCP, 0, On<&R::ShowSupportSCP>, Never),
    I("CID", RDTHours, 0, Always, Never),
    I("CID", RDTTempFailTH, 0, Always, Never),
    I("CID", LTSSetupTime, 0, Always, Always),
    I("CID", LTSTestTime, 0, Always, Always),
    I("CID", RDTECCFailTH, 0, Always, Never),
    I("CID", RDTEraseFailTH, 0, Always, Never),
    I("CID", RDTProgramFailTH, 0, Always, Never),
    I("CID", RDTLoops, 0, Always, Never),
    I("CID", RDTErrCntTH, 0, Always, Never),
    I("CID", RDTSLCLoops, 0, Always, Never),
    I("CID", FixDeviceTemperature, 0, Always, Always),
    I("CID", RDTAccessMethod, 0, Always, Never),
    I("CID", DoRDT, 0, Always, Always),
    I("CID", DoLTS, 0, Always, Always),
    I("CID", SetPeakTemp, 255, On<&R::ShowSetPeakTemp>, On<&R::ShowSetPeakTemp>),
    F("CID", "MaxTemp54", SetPeakTemp, 0, PeakTempAbsent, Never),
    I("CID", DisableSmartC7, 0, On<&R::ShowDisableSmartC7Option>, On<&R::ShowDisableSmartC7Option>),
    I("CID", SmartC7Be0, 0, SmartC7Read, On<&R::ShowSmartC7Always0Option>),
    I("CID", FlashDDRSpeed, 1, Always, Always),
    I("CID", RDTTotalFailTH, 0, Always, Never),
    I("CID", SCT, 0, Always, Always),
    I("CID", PHYEvent, 0, Always, Always),
    I("CID", WWN16, 0, Always, Always),
    I("CID", WWN, 0, Always, Always),
    T("CID", WWNStr, "", Always, Always),
    I("CID", SupportDEVSLP, 0, Always, Always),
    I("CID", DisableSmartTemp, 0, Always, Always),
    I("CID", ToggleDASP, 0, Always, Always),
    I("CID", DisableSSC, 0, Always, Always),
    I("CID", FlushDRAM, 0, Always, Always),
    I("CID", DevSlpNoSlb, 0, Always, Always),
    T("CID", ReadRetryIteration, "1", Always, Always),
    T("CID", SmartVendorID, "0", Always, Always),
    T("CID", SataTxPreEmphasisGen1, "21", On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T("CID", SataTxPreEmphasisGen2, "21", On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T("CID", SataTxPreEmphasisGen3, "21", On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T("CID", SataTxAmplitudeGen1, "84", On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T("CID", SataTxAmplitudeGen2, "84", On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T("CID", SataTxAmplitudeGen3, "96", On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T("CID", ThrmlClbrtA, "5A", On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    T("CID", ThrmlClbrtB, "8640", On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    T("CID", EarlyRetirePE, "", Always, Always),
    I("CID", SataRxEqualizer, 0, On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    I("CID", TMP102, 0, On<&R::ShowTMP102>, On<&R::ShowTMP102>),
    I("CID", DisableL06BDirectWrite, 1, L06BDirectWrite, L06BDirectWrite),
    I("CID", EnableODTandDiffClock, 1, Always, Always),
    I("CID", RDTLedLowActive, 0, Always, Always),
    I("CID", ForceIMSetFeature, 0, Always, Always),
    I("CID", AdjustTemperatureValue, 0, Always, Always),
    I("CID", RDTSLCErrBitsTH, 0, Always, Never),
    I("CID", SSCRange, 0, Always, Always),
    I("CID", Smart5Be0, 0, SmartOption, Never),
    I("CID", SmartC3Be0, 0, SmartOption, Never),
    I("CID", SmartC4Be0, 0, SmartOption, Never),
    I("CID", EnThermalThrottling, 0, Always, Always),
    T("CID", VaultingZoneThreshold, "0", On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    I("CID", LBAReadTH, 2, On<&R::EnableABS>, Never),
    I("CID", RemainingLifeTH, 50, On<&R::EnableABS>, Never),
    I("CID", ThermalTH, 25, On<&R::EnableABS>, Never),
    D("CID", POHTHA, "720", On<&R::EnableABS>, Never),
    D("CID", POHTHW, "168", On<&R::EnableABS>, Never),
    I("CID", EnCISCOWWN, 0, On<&R::ENABLEVARAVUWWN>, Never),
    I("CID", EnVARAVUWWN, 0, On<&R::ENABLEVARAVUWWN>, Never),
    A(1),
    A(2),
    A(3),
    A(4),
    A(5),
    A(6),
    A(7),
    A(8),
    A(9),
    A(10),
    A(11),
    A(12),
    A(13),
    A(14),
    A(15),
    A(16),
    A(17),
    A(18),
    A(19),
    A(20),
    A(21),
    A(22),
    A(23),
    A(24),
    A(25),
    A(26),
    A(27),
    A(28),
    A(29),
    A(30),
    A(31),
    A(32),
    I("FWAuth", FWAuthenticationEachRandom, 0, Always, Never),
    I("CID", IgnoreEraseFailStatus, 0, Never, On<&R::ShowIgnoreEraseFailStatus>),
    I("CID", ODS_VALUE, 0, Never, On<&R::ShowOutputDriveStrength>),
    I("CID", ExtendEraseInterval, 0, Never, Always),
    // The QC check setting and copy-compare dialogs write these themselves.
    I("QC", CheckIDTable, 0, Always, Never),
    T("QC", CheckIDTableFilePath, "", Always, Never),
    I("QC", CheckModelName, 0, Always, Never),
    I("QC", CheckVendorSpecific, 0, Always, Never),
    I("QC", CheckSN, 0, Always, Never),
    I("QC", CheckFWVer, 0, Always, Never),
    I("QC", CheckCID, 0, Always, Never),
    I("QC", CheckDramSetting, 0, Always, Never),
    I("QC", CheckDiskSize, 0, Always, Never),
    I("QC", CheckFormFactor, 0, Always, Never),
    T("CopyCmpPattern", Customize1, "", Always, Never),
    T("CopyCmpPattern", Customize2, "", Always, Never),
    T("CopyCmpPattern", Customize3, "", Always, Never),
};

#undef I
#undef F
#undef T
#undef S
#undef H
#undef D
#undef M
#undef P
#undef A

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The leading decimal number of a text (blanks, a sign, digits), as the
// plain decimal conversion of the decimal-text keys takes it.
std::string_view LeadingDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(0, i);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What a value's field holds (the overall time-out's 32-bit timer, a byte or
// a 16-bit word of the firmware set): a value outside would wrap or be cut
// there, and a QC that reads the file would expect another value than the
// build wrote. Such a value is told at load, so that no set is built from
// it. A decimal text of this list must be nothing but digits.
struct ValueRange {
    const char* section;
    const char* key;
    int32_t low;
    int32_t high;
};
constexpr ValueRange kRanges[] = {
    {"TEST", "TIMEOUT", 0, kMaxTimeoutSeconds},
    {"TEST", "ExtendEraseInterval", 0, 255},
    {"CID", "ThermalThrottlingStage1", 0, 255},
    {"CID", "ThermalThrottlingStage2", 0, 255},
    {"CID", "ThermalThrottlingStage3", 0, 255},
    {"CID", "NandPECycle", 0, 65535},
    {"CID", "EarlyRetirePE", 0, 65535},
    {"CID", "ReadRetryIteration", 0, 255},
    {"CID", "SmartVendorID", 0, 255},
    {"CID", "SataTxPreEmphasisGen1", 0, 255},
    {"CID", "SataTxPreEmphasisGen2", 0, 255},
    {"CID", "SataTxPreEmphasisGen3", 0, 255},
    {"CID", "SataTxAmplitudeGen1", 0, 255},
    {"CID", "SataTxAmplitudeGen2", 0, 255},
    {"CID", "SataTxAmplitudeGen3", 0, 255},
    {"CID", "SataRxEqualizer", 0, 255},
    {"CID", "SSCRange", 0, 255},
    // The page's range, within the sign and seven bits of the CID byte.
    {"CID", "AdjustTemperatureValue", -99, 127},
};

const ValueRange* RangeOf(const ConfigKey& row) {
    for (const ValueRange& r : kRanges) {
        if (std::strcmp(r.section, row.section) == 0 && std::strcmp(r.key, row.key) == 0) {
            return &r;
        }
    }
    return nullptr;
}

std::string RangeText(const ValueRange& range) {
    return std::to_string(range.low) + " to " + std::to_string(range.high);
}

class Loader {
  public:
    Loader(const platform::ini::IniFile& file, ConfigOptions& options)
        : file_(file), options_(options) {}

    void Read(const ConfigKey& row) {
        const std::optional<std::string> stored = file_.Get(row.section, row.key);
        // Defaults are cut to their fields without a word (the 20-character
        // serial defaults at the default length of 10).
        fromFile_ = stored.has_value();
        switch (row.encoding) {
            case E::kInteger:
                options_.*row.intWord = Integer(row, stored);
                if (row.intWord == &O::SNLEN) SetSerialLength();
                break;
            case E::kText:
                Copy(row, Text(row, stored), row.textWord(options_), row.textLength);
                if (fromFile_) CheckDecimalText(row, row.textWord(options_));
                break;
            case E::kSerial:
                Copy(row, Text(row, stored), row.textWord(options_),
                     static_cast<size_t>(options_.SerialLength));
                // A serial reaches the drives as text: a control byte read
                // from the file would be written into every drive.
                if (const std::string why = UnprintableSerialText(row.textWord(options_));
                    fromFile_ && !why.empty()) {
                    Report(row, why);
                }
                break;
            case E::kHexByte:
                options_.*row.intWord = HexByte(row, Text(row, stored));
                break;
            case E::kDecimalText:
            case E::kMaskPosition:
                options_.*row.intWord = DecimalText(row, Text(row, stored));
                break;
            case E::kPatternOrder: {
                std::string order = Cut(row, Text(row, stored), row.textLength);
                options_.*row.stringWord = order.empty() ? "0" : order;
                break;
            }
        }
    }

    // A problem of the whole file rather than of one key.
    void ReportFile(std::string message) { problems_.push_back({"", "", std::move(message)}); }

    // What needs the whole file read: the counter's digits, the [CID] copies
    // of two [TEST] words.
    void CheckAcrossKeys(const platform::ini::IniFile& file, const SettingFlagsRecord& flags) {
        // Rule 0 steps the begin serial at the mask's '#' positions.
        const size_t at =
            FirstUncountableDigit(options_.SERIALBEGIN, options_.SERIALMASK, flags.SN16 != 0);
        if (options_.SNRULE == 0 && at != std::string::npos &&
            UnprintableSerialText(options_.SERIALBEGIN).empty()) {
            problems_.push_back(
                {"TEST", "SERIALBEGIN",
                 "\"" + std::string(options_.SERIALBEGIN) + "\" holds '" +
                     options_.SERIALBEGIN[at] + "' at position " + std::to_string(at + 1) +
                     ", where SERIALMASK counts ('#'); the serial counter steps digits only"});
        }
        // The set is built from the [TEST] words and the QC reads the
        // [CID] copies the save writes beside them: both must say the same.
        CheckCopy(file, "ExtendEraseInterval", options_.ExtendEraseInterval, false);
        if (flags.ShowIgnoreEraseFailStatus != 0) {
            CheckCopy(file, "IgnoreEraseFailStatus", options_.IgnoreEraseFailStatus, true);
        }
    }

    std::vector<ConfigProblem> TakeProblems() { return std::move(problems_); }

  private:
    void Report(const ConfigKey& row, std::string message) {
        problems_.push_back({row.section, row.key, std::move(message)});
    }

    // A decimal text of the range list: nothing but digits (or empty, which
    // reads as 0), within the range.
    void CheckDecimalText(const ConfigKey& row, const char* text) {
        const ValueRange* range = RangeOf(row);
        if (range == nullptr) return;
        const std::string_view kept = TrimBlanks(text);
        if (kept.empty()) return;
        const bool digits =
            std::all_of(kept.begin(), kept.end(), [](char c) { return c >= '0' && c <= '9'; });
        const platform::ini::ProfileNumber n = platform::ini::ReadProfileNumber(kept);
        if (!digits || !n.plain || n.value < range->low || n.value > range->high) {
            Report(row, "\"" + std::string(text) + "\" is not a decimal number from " +
                            RangeText(*range));
        }
    }

    // [CID] key, when the file holds it, against the [TEST] word of that
    // name (flag: only whether each is 0 counts).
    void CheckCopy(const platform::ini::IniFile& file, const char* key, int32_t testValue,
                   bool flag) {
        const std::optional<std::string> stored = file.Get("CID", key);
        if (!stored) return;
        const platform::ini::ProfileNumber n = platform::ini::ReadProfileNumber(*stored);
        const bool same =
            n.plain && (flag ? (n.value != 0) == (testValue != 0) : n.value == testValue);
        if (same) return;
        problems_.push_back({"CID", key,
                             "\"" + *stored + "\" differs from [TEST] " + key + " " +
                                 std::to_string(testValue) +
                                 ", which the firmware set is built with; the two must hold "
                                 "the same value"});
    }

    std::string Text(const ConfigKey& row, const std::optional<std::string>& stored) const {
        return stored ? *stored : std::string(TrimBlanks(row.textDefault ? row.textDefault : ""));
    }

    std::string Cut(const ConfigKey& row, const std::string& text, size_t length) {
        if (text.size() <= length) return text;
        if (fromFile_)
            Report(row, "\"" + text + "\" is longer than " + std::to_string(length) +
                            " characters; only \"" + text.substr(0, length) + "\" is used");
        return text.substr(0, length);
    }

    void Copy(const ConfigKey& row, const std::string& text, char* out, size_t length) {
        const std::string kept = Cut(row, text, length);
        std::memcpy(out, kept.data(), kept.size());
        out[kept.size()] = '\0';
    }

    int32_t Integer(const ConfigKey& row, const std::optional<std::string>& stored) {
        if (!stored || TrimBlanks(*stored).empty()) return row.intDefault;
        // The value the run's own reads of the file give.
        const platform::ini::ProfileNumber n = platform::ini::ReadProfileNumber(*stored);
        if (n.beyond32Bits) {
            Report(row, "\"" + *stored + "\" is beyond a 32-bit number; it reads as " +
                            std::to_string(n.value));
        } else if (!n.plain) {
            Report(row,
                   "\"" + *stored + "\" is not a number; it reads as " + std::to_string(n.value));
        } else if (const ValueRange* range = RangeOf(row);
                   range != nullptr && (n.value < range->low || n.value > range->high)) {
            Report(row, std::to_string(n.value) + " is outside " + RangeText(*range));
        }
        return n.value;
    }

    // The first two characters as one hexadecimal byte; the rest is ignored.
    int32_t HexByte(const ConfigKey& row, const std::string& text) {
        const std::string kept = Cut(row, text, row.textLength);
        int32_t value = 0;
        size_t i = 0;
        for (; i < 2 && i < kept.size() && HexDigit(kept[i]) >= 0; ++i) {
            value = value * 16 + HexDigit(kept[i]);
        }
        if (i == 0 && !kept.empty()) {
            Report(row, "\"" + kept + "\" does not begin with a hexadecimal byte; it reads as 0");
        }
        return value;
    }

    int32_t DecimalText(const ConfigKey& row, const std::string& text) {
        const std::string kept = Cut(row, text, row.textLength);
        const std::string_view leading = LeadingDecimal(kept);
        const platform::ini::ProfileNumber n = platform::ini::ReadProfileNumber(leading);
        if ((!n.plain || TrimBlanks(leading) != TrimBlanks(kept)) && !TrimBlanks(kept).empty()) {
            Report(row, "\"" + kept + "\" is not a number; it reads as " + std::to_string(n.value));
        }
        return n.value;
    }

    // The serial keys are read with room for exactly SNLEN + 10 characters;
    // an SNLEN outside the list ("10" to "20") would overrun them.
    // The range is checked on SNLEN itself, before the sum could overflow.
    void SetSerialLength() {
        if (options_.SNLEN < 0 || options_.SNLEN > kMaxSerialLength - kMinSerialLength) {
            problems_.push_back({"TEST", "SNLEN",
                                 std::to_string(options_.SNLEN) +
                                     " is outside 0 to 10 (serial lengths 10 to 20); 0 is used"});
            options_.SNLEN = 0;
        }
        options_.SerialLength = options_.SNLEN + kMinSerialLength;
    }

    const platform::ini::IniFile& file_;
    ConfigOptions& options_;
    std::vector<ConfigProblem> problems_;
    bool fromFile_ = false;
};

bool HasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

// The text a row writes.
std::string Formatted(const ConfigKey& row, const ConfigOptions& options) {
    switch (row.encoding) {
        case E::kText:
        case E::kSerial:
            return row.textWord(const_cast<ConfigOptions&>(options));
        case E::kPatternOrder:
            return options.*row.stringWord;
        default: {
            char buffer[260];
            std::snprintf(buffer, sizeof buffer, "%d", options.*row.intWord);
            return buffer;
        }
    }
}

}  // namespace

const std::vector<ConfigKey>& ConfigKeyTable() {
    return kKeys;
}

const ConfigKey* FindConfigKey(std::string_view section, std::string_view key) {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const ConfigKey& row : kKeys) {
        if (same(row.section, section) && same(row.key, key)) return &row;
    }
    return nullptr;
}

namespace {

// Every word of keys to its row's default. Backwards, so that where two rows
// fill one word the first row's default stands (SetPeakTemp before its
// MaxTemp54 stand-in).
void ResetWords(std::span<const ConfigKey> keys, ConfigOptions& options) {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const ConfigKey& row = *it;
        if (!row.isReadByLoader()) continue;
        const std::string_view def = row.textDefault ? row.textDefault : "";
        switch (row.encoding) {
            case E::kInteger:
                options.*row.intWord = row.intDefault;
                break;
            case E::kText:
            case E::kSerial: {
                char* out = row.textWord(options);
                const size_t n = std::min(def.size(), static_cast<size_t>(row.textLength));
                std::memcpy(out, def.data(), n);
                out[n] = '\0';
                break;
            }
            case E::kHexByte:
                options.*row.intWord =
                    static_cast<int32_t>(std::strtol(std::string(def).c_str(), nullptr, 16));
                break;
            case E::kDecimalText:
            case E::kMaskPosition:
                options.*row.intWord = std::atoi(std::string(def).c_str());
                break;
            case E::kPatternOrder:
                options.*row.stringWord = def.empty() ? "0" : std::string(def);
                break;
        }
    }
}

}  // namespace

void ResetConfigOptions(ConfigOptions& options) {
    options = ConfigOptions{};
    ResetWords(kKeys, options);
    options.SerialLength = options.SNLEN + kMinSerialLength;
    // The serial defaults are 20 characters; the default length keeps 10.
    options.SERIALBEGIN[options.SerialLength] = '\0';
    options.SERIALEND[options.SerialLength] = '\0';
    options.SERIALMASK[options.SerialLength] = '\0';
}

namespace {

// Reads the open rows of keys over what options holds; with wholeTable, the
// checks across keys too.
std::vector<ConfigProblem> ReadKeys(std::string_view path, std::span<const ConfigKey> keys,
                                    ConfigOptions& options, const SettingFlagsRecord& flags,
                                    bool wholeTable) {
    const platform::ini::IniFile file = platform::ini::IniFile::Load(path);
    Loader loader(file, options);
    // A missing file is the defaults; one that is there but unreadable must
    // not pass for them unnoticed.
    if (file.loadError() != 0) {
        loader.ReportFile(std::string(path) + " cannot be read (error " +
                          std::to_string(file.loadError()) + "); every key takes its default");
    }
    for (const ConfigKey& row : keys) {
        if (row.isReadByLoader() && row.read(flags, options)) loader.Read(row);
    }
    if (wholeTable) loader.CheckAcrossKeys(file, flags);
    return loader.TakeProblems();
}

}  // namespace

std::vector<ConfigProblem> LoadConfigKeys(std::string_view path, std::span<const ConfigKey> keys,
                                          ConfigOptions& options, const SettingFlagsRecord& flags) {
    ResetWords(keys, options);
    return ReadKeys(path, keys, options, flags, false);
}

std::vector<ConfigProblem> LoadConfigFile(
    std::string_view path, ConfigOptions& options, const SettingFlagsRecord& flags,
    const std::function<void(ConfigOptions&)>& afterSerialKeys) {
    ResetConfigOptions(options);
    std::vector<ConfigProblem> problems = ReadKeys(path, kKeys, options, flags, true);
    if (flags.B27RDT != 0) ApplyRdtCorrections(options, flags);
    SelectFlashSpeedIndex(options, flags);
    // Nothing read after the serial keys depends on them, so the range is
    // rebuilt once everything is in.
    if (afterSerialKeys) afterSerialKeys(options);
    return problems;
}

int SaveConfigKeys(std::string_view path, std::span<const ConfigKey> keys,
                   const ConfigOptions& options, const SettingFlagsRecord& flags,
                   std::string* failure, const std::vector<ConfigExtraKey>& extra) {
    std::vector<std::pair<const ConfigKey*, std::string>> writes;
    for (const ConfigKey& row : keys) {
        if (!row.isWrittenBySave() || !row.write(flags, options)) continue;
        std::string value = Formatted(row, options);
        // A value with a line break would not read back as written.
        if (HasLineBreak(value)) {
            if (failure) {
                *failure = std::string("[") + row.section + "] " + row.key +
                           " holds a line break and cannot be saved";
            }
            platform::SetLastError(87);
            return 0;
        }
        writes.emplace_back(&row, std::move(value));
    }
    for (const ConfigExtraKey& k : extra) {
        if (HasLineBreak(k.value)) {
            if (failure)
                *failure =
                    "[" + k.section + "] " + k.key + " holds a line break and cannot be saved";
            platform::SetLastError(87);
            return 0;
        }
    }
    const int ok = platform::ini::Update(path, [&](platform::ini::IniFile& file) {
        for (const auto& [row, value] : writes) file.Set(row->section, row->key, value);
        for (const ConfigExtraKey& k : extra) file.Set(k.section, k.key, k.value);
    });
    if (!ok && failure) {
        *failure = "Can't write " + std::string(path) + ", error " +
                   std::to_string(platform::GetLastError());
    }
    return ok;
}

int SaveConfigFile(std::string_view path, const ConfigOptions& options,
                   const SettingFlagsRecord& flags, std::string* failure,
                   const std::vector<ConfigExtraKey>& extra) {
    return SaveConfigKeys(path, kKeys, options, flags, failure, extra);
}

std::vector<int32_t> FlashSpeedItemData(const SettingFlagsRecord& flags) {
    if (flags.ShowMoreFlashClock != 0) return {0, 1, 3, 4, 5, 6, 2, 7, 8};
    return {0, 1, 2, 7, 8};
}

void SelectFlashSpeedIndex(ConfigOptions& options, const SettingFlagsRecord& flags) {
    const std::vector<int32_t> items = FlashSpeedItemData(flags);
    options.FlashSpeedIndex = 2;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == options.FlashDDRSpeed) {
            options.FlashSpeedIndex = static_cast<int32_t>(i);
            break;
        }
    }
}

void ApplyRdtCorrections(ConfigOptions& options, const SettingFlagsRecord& flags) {
    if (options.RDTMode1 == 0) {
        options.RDTScanSLCMode = 0;
        options.RDTExtraReadVerify = 0;
        options.RDTTestDelayTime = 0;
    }
    if (options.RDTScanSLCMode == 0) {
        options.RDTCacheProgramSLC = 0;
        options.RDTCacheReadSLC = 0;
    }
    if (flags.ENGINEERMODE == 0) {
        options.RDTCompareFailCNTTH = 0;
        options.RDTMT1FlashClock = 0;
        options.RDTMT1SystemClock = 20;
        options.RDTMT1LDPCClock = 16;
        options.RDTMT1DELTA = 5;
    }
}

std::vector<std::string> MissingRunKeys(std::string_view path) {
    // The flash the set is built for and the drives are compared with, and
    // where the drives' WWNs come from: the Test page and the set builder
    // take different defaults for these, so a file without them would give
    // a run that disagrees with the set it downloads.
    static const std::pair<const char*, const char*> kNeeded[] = {
        {"TEST", "FLASHNAME"}, {"TEST", "FLASHDBINFO"}, {"CID", "WWN16"}};
    const platform::ini::IniFile file = platform::ini::IniFile::Load(path);
    std::vector<std::string> missing;
    for (const auto& [section, key] : kNeeded) {
        if (TrimBlanks(file.GetString(section, key)).empty()) {
            missing.push_back(std::string("[") + section + "] " + key);
        }
    }
    return missing;
}

std::string MissingRunKeysText(const std::string& configPath,
                               const std::vector<std::string>& missing) {
    // The file as the user knows it: its name in the Config folder.
    size_t at = configPath.rfind("\\Config\\");
    at = at != std::string::npos ? at + 8 : configPath.find_last_of("\\/") + 1;
    std::string text = "Config\\" + configPath.substr(at) + " lacks ";
    for (size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
    return text + ", which a run needs";
}
