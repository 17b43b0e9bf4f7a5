/*
 * Turns the text of a production configuration into a ConfigOptions record, driven by a table
 * whose rows tie a key to a word of the record, an encoding, a read gate and a write gate. A full
 * load resets the record to its defaults, walks the table through Loader, checks the rules across
 * keys, then corrects the RDT words and finds the flash speed's list position. Table order
 * matters, because later gates and the serial rows use words that earlier rows have just filled. A
 * page can load a subset of rows without those later steps. Findings come back as a list and do
 * not stop the load.
 */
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
#include "platform/text.h"
#include "settings/config_across_keys.h"
#include "settings/config_gates.h"

namespace {

using R = SettingFlagsRecord;
using O = ConfigOptions;
using E = ConfigEncoding;

// Read and write gates of the table.
using namespace config_gates;
// Either flag opens the read of Smart5Be0, SmartC3Be0 and SmartC4Be0. With both 0 the three words
// stay at their defaults, whatever the file holds.
bool SmartOption(const R& f, const O&) {
    return f.RerevuvLog != 0 || f.ShowSmartOption != 0;
}
// The security chain: TCG only behind AES, the rest only behind both.
bool AesOn(const R&, const O& o) {
    // Looks at the option word, not at a flag, so the AES row has to stand before the TCG row in
    // the table. Otherwise the gate would see the default instead of the file's value.
    return o.AES != 0;
}
// Both words are tested because a closed gate leaves TCG at its default: with AES 0 the TCG row is
// not read, so TCG alone would say nothing about this file.
bool AesTcgOn(const R&, const O& o) {
    return o.AES != 0 && o.TCG != 0;
}
// The tool state flag narrows the chain once more: with AES 1, TCG 1 and EnableLoadPSID 0, [CID]
// EnLoadPSIDFile is not read and its word keeps the default.
bool AesTcgLoadPsid(const R& f, const O& o) {
    return AesTcgOn(f, o) && f.EnableLoadPSID != 0;
}
// MaxTemp54 stands in for a SetPeakTemp that the file lacks (read as 255).
bool PeakTempAbsent(const R& f, const O& o) {
    // Works only if the SetPeakTemp row has been read just before. A file that stores 255 in
    // SetPeakTemp is treated like one without the key, so the MaxTemp54 row then fills the word.
    return f.ShowSetPeakTemp != 0 && o.SetPeakTemp == 255;
}
// Wider than the row's write gate: ShowSmartOption alone is enough to read SmartC7Be0, while
// writing it needs ShowSmartC7Always0Option.
bool SmartC7Read(const R& f, const O& o) {
    return SmartC7Shown(f, o) || f.ShowSmartOption != 0;
}

// One macro per encoding keeps each row on one line and the key spelled once:
// the word is named after its key, and the row takes its section, key, field
// and default from the key's declaration (state/keys_config.inc).
#define I(sec, NAME, rd, wr) Row(keys::Cfg::sec##_##NAME, E::kInteger, &O::NAME, rd, wr)
// For a key that fills a word named after another key, so the key's id is spelled out in full and
// the word is given separately.
#define F(ID, NAME, rd, wr) Row(keys::Cfg::ID, E::kInteger, &O::NAME, rd, wr)
// The word is a template argument rather than a function argument, because a row reaches its
// character array through a textWord function, and each array needs its own.
#define T(sec, NAME, rd, wr) TextConfigKey<&O::NAME>(keys::Cfg::sec##_##NAME, rd, wr)
// Same as a text row but with the kSerial encoding, which makes Loader limit the copy to the
// current SerialLength instead of the row's textLength.
#define S(sec, NAME, rd, wr) TextConfigKey<&O::NAME>(keys::Cfg::sec##_##NAME, rd, wr, E::kSerial)
// The encoding differs from a plain integer row, but the loader handles both alike: the key's
// declared field does the conversion and the result lands in an int32_t word.
#define H(sec, NAME, rd, wr) Row(keys::Cfg::sec##_##NAME, E::kHexByte, &O::NAME, rd, wr)
#define D(sec, NAME, rd, wr) Row(keys::Cfg::sec##_##NAME, E::kDecimalText, &O::NAME, rd, wr)
#define M(sec, NAME, rd, wr) Row(keys::Cfg::sec##_##NAME, E::kMaskPosition, &O::NAME, rd, wr)

// Covers the encodings whose value ends in an int32_t word. The caller must pass one of those
// four, since Loader and ResetWords pick the member pointer by encoding and would follow an unset
// one for text.
ConfigKey Row(keys::Cfg id, E encoding, int32_t O::*word, ConfigGate rd, ConfigGate wr) {
    ConfigKey row = ConfigKeyOf(id, encoding, rd, wr);
    row.intWord = word;
    return row;
}

// [CID] RestrictCH<ch>CE: read, never written (the channel/CE dialog writes it).
ConfigKey RestrictRow(int channel) {
    // The four rows share one declared field, so ConfigKeyOf would give them all the same key. The
    // real names are put in here because FindConfigKey and the filter on reading problems compare
    // row.key with the name in the file.
    static constexpr const char* kKeys[] = {"RestrictCH0CE", "RestrictCH1CE", "RestrictCH2CE",
                                            "RestrictCH3CE"};
    static constexpr int32_t O::*kWords[] = {&O::RestrictCH0CE, &O::RestrictCH1CE,
                                             &O::RestrictCH2CE, &O::RestrictCH3CE};
    // The channel goes in as the field index, which is how the reading later tells the four keys
    // of this one field apart.
    ConfigKey row = ConfigKeyOf(keys::Cfg::CID_RestrictCHNCE, E::kInteger, Always, Never, channel);
    row.key = kKeys[channel];
    row.intWord = kWords[channel];
    return row;
}

// The only row whose word is a std::string. Its textLength is filled in for users of the row, but
// Loader does not cut the order to that length.
ConfigKey PatternOrderRow(ConfigGate rd, ConfigGate wr) {
    ConfigKey row = ConfigKeyOf(keys::Cfg::TEST_COPYCOMPAREPATTERNORDER, E::kPatternOrder, rd, wr);
    row.stringWord = &O::COPYCOMPAREPATTERNORDER;
    row.textLength = kPatternOrderMaxChars;
    return row;
}

// The 32 offsets of the FW Authentication dialog, "FWAuthenticationOffset%d".
template <int N>
char* FwAuthOffset(O& o) {
    // Key numbers start at 1 and array elements at 0, so FWAuthenticationOffset1 lives in element
    // 0 and FWAuthenticationOffset32 in element 31.
    return o.FWAuthenticationOffset[N - 1];
}
// N must be a literal: it is pasted into the key name, chooses the FwAuthOffset instance and
// serves as the field index. The length leaves one character of the array for the terminating
// zero, which Loader and ResetWords write at out[n].
#define A(N)                                                                                    \
    [] {                                                                                        \
        ConfigKey row =                                                                         \
            ConfigKeyOf(keys::Cfg::FWAuth_FWAuthenticationOffsetN, E::kText, Always, Never, N); \
        row.key = "FWAuthenticationOffset" #N;                                                  \
        row.textWord = &FwAuthOffset<N>;                                                        \
        row.textLength = static_cast<uint16_t>(sizeof(O::FWAuthenticationOffset[0]) - 1);       \
        return row;                                                                             \
    }()

// The loader's order. The [RDT], [Others] and three [TEST] keys behind
// [OPTION] Vavira come straight after TIMEOUT, as the loader reads them.
const std::vector<ConfigKey> kKeys = {
    I(TEST, TIMEOUT, Always, Always),
    I(Others, PublicKey, On<&R::Vavira>, Never),
    T(CID, RollbackEpoch, On<&R::Vavira>, Never),
    I(TEST, PhyLossLevel, On<&R::Vavira>, Never),
    I(TEST, PhyAdjustLevel, On<&R::Vavira>, Never),
    I(TEST, SataIPM, On<&R::Vavira>, Never),
    I(RDT, EnSampling, On<&R::Vavira>, Never),
    I(RDT, EnFullDieTest, On<&R::Vavira>, Never),
    T(RDT, TLCFullDieCycle, On<&R::Vavira>, Never),
    T(RDT, TLCFullDieLogInterval, On<&R::Vavira>, Never),
    I(RDT, TLCFullDieECCTH, On<&R::Vavira>, Never),
    I(RDT, TLCFullDieBadTH, On<&R::Vavira>, Never),
    T(RDT, TLCSamplingCycle, On<&R::Vavira>, Never),
    T(RDT, TLCSamplingLogInterval, On<&R::Vavira>, Never),
    T(RDT, TLCSamplingBlockQuantity, On<&R::Vavira>, Never),
    T(RDT, TLCSamplingStartBlock, On<&R::Vavira>, Never),
    T(RDT, TLCSamplingEndBlock, On<&R::Vavira>, Never),
    T(RDT, TLCSamplingDWellTime, On<&R::Vavira>, Never),
    I(RDT, TLCSamplingECCTH, On<&R::Vavira>, Never),
    I(RDT, TLCSamplingTestMode, On<&R::Vavira>, Never),
    T(RDT, SLCFullDieCycle, On<&R::Vavira>, Never),
    T(RDT, SLCFullDieLogInterval, On<&R::Vavira>, Never),
    I(RDT, SLCFullDieECCTH, On<&R::Vavira>, Never),
    I(RDT, SLCFullDieBadTH, On<&R::Vavira>, Never),
    T(RDT, SLCSamplingCycle, On<&R::Vavira>, Never),
    T(RDT, SLCSamplingLogInterval, On<&R::Vavira>, Never),
    T(RDT, SLCSamplingBlockQuantity, On<&R::Vavira>, Never),
    T(RDT, SLCSamplingStartBlock, On<&R::Vavira>, Never),
    T(RDT, SLCSamplingEndBlock, On<&R::Vavira>, Never),
    T(RDT, SLCSamplingDWellTime, On<&R::Vavira>, Never),
    I(RDT, SLCSamplingECCTH, On<&R::Vavira>, Never),
    I(RDT, SLCSamplingTestMode, On<&R::Vavira>, Never),
    I(TEST, PRETEST, Always, Always),
    I(TEST, PRETEST_OPTION, Always, Always),
    I(TEST, DOWNLOADISP, Always, Always),
    I(TEST, ISP_TYPE, Always, Always),
    I(TEST, DownloadNoRaidISP, On<&R::ShowNoRAIDISP>, On<&R::ShowNoRAIDISP>),
    I(TEST, DOWNLOADSPI, On<&R::ShowDownloadSPI>, On<&R::ShowDownloadSPI>),
    I(TEST, CHECKRDT, Always, Always),
    I(TEST, COPYCOMPARE, Always, Always),
    I(TEST, COPYCOMPARETYPE, Always, Always),
    I(TEST, COPYCOMPAREPERCENTAGE, Always, Always),
    I(TEST, COPYCOMPAREPERCENTAGEMB, Always, Always),
    I(TEST, COPYCOMPAREFAILCOUNT, Always, Always),
    I(TEST, COPYCOMPARERANDOM, Always, Always),
    I(TEST, COPYCOMPARELBACOUNT, Always, Always),
    PatternOrderRow(Always, Always),
    I(TEST, QC, Always, Always),
    T(TEST, MODELSTRING, Always, Always),
    T(TEST, VENDORSPECIFIC, Always, Always),
    T(TEST, FIRMWAREVERSION, Always, Always),
    I(TEST, DISKTYPE, Always, Always),
    I(TEST, CAPACITYTYPE, Always, Always),
    I(TEST, DISKSIZE, Always, Always),
    T(TEST, MANUALCAP, Always, Always),
    I(TEST, SNRULE, Always, Always),
    I(TEST, SNLEN, Always, Always),
    S(TEST, SERIALBEGIN, Always, Always),
    S(TEST, SERIALEND, Always, Always),
    S(TEST, SERIALMASK, Always, Always),
    I(TEST, AUTODATEMASK, Always, Always),
    I(TEST, AUTODATEADJUST, Always, Always),
    M(TEST, STARTMASKCHAR, Always, Always),
    M(TEST, ENDMASKCHAR, Always, Always),
    T(TEST, HEXCHAR, Always, Always),
    I(TEST, STRONGPAGEMODE, On<&R::ShowWholeDriveStrongPage>, On<&R::ShowWholeDriveStrongPage>),
    I(TEST, ADJUSTTRANNINGFAILBYPASS, On<&R::ShowAdjFailBypass>, Always),
    I(TEST, AdjustChannelCE, Always, Always),
    RestrictRow(0),
    RestrictRow(1),
    RestrictRow(2),
    RestrictRow(3),
    I(TEST, FormFactor, Always, Always),
    I(TEST, ManualFlashDriving, Always, Always),
    I(TEST, ManualFlashDrivingValue, Always, Always),
    I(TEST, ExtendEraseInterval, Always, Always),
    I(TEST, Run2Plane, On<&R::ShowRun2Plane>, On<&R::ShowRun2Plane>),
    I(TEST, IgnoreEraseFailStatus, On<&R::ShowIgnoreEraseFailStatus>,
      On<&R::ShowIgnoreEraseFailStatus>),
    I(TEST, TranAdjMaxECC, On<&R::ShowTranAdjMaxECC>, On<&R::ShowTranAdjMaxECC>),
    T(CID, GUIDSTR, On<&R::ShowGUID>, Never),
    I(TEST, SyncMode, Off<&R::B16>, Off<&R::B16>),
    I(TEST, AsyncMode, Always, Always),
    I(TEST, EnProgramMTP, On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    I(CID, CAPHealthFAIL, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, SlaveAddress, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, ApplicationReg, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, STORAGE33, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, STORAGE50, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, RELEASE33, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, RELEASE50, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, ISOMOSReg, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, BSTMOSandISOMOSReg, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, RegulatorReg, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, CapcitorDetect, On<&R::ShowVARIZIzozavuCustomization>, Never),
    H(CID, DetectTime, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I(CID, LTTFlashPLL, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I(CID, HTTFlashPLL, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I(CID, TTDeltaT, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I(CID, TTDeltaT2, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I(CID, TTDeltaT3, On<&R::ShowVARIZIzozavuCustomization>, Never),
    I(CID, IdleTBeforeStandbyFlow, On<&R::ShowVARIZIzozavuCustomization>, Never),
    T(CID, CloseSLCBlockEarlyMoveTH, On<&R::ShowReadCountSetting>, Never),
    T(CID, OpenSLCBlockForceEarlyMoveTH, On<&R::ShowReadCountSetting>, Never),
    T(CID, TLCBlockEarlyMoveTH, On<&R::ShowReadCountSetting>, Never),
    I(TEST, DRAMSetting, Always, Always),
    I(TEST, DRAMVENDOR, Always, Always),
    I(TEST, DRAMCLOCK, Always, Always),
    I(TEST, DRAMSize, Always, Always),
    I(TEST, DRAMTESTLOOP, Always, Always),
    I(TEST, DUALDRAM, Always, Always),
    I(TEST, EnableDramECC, Always, Always),
    I(TEST, ForceDramECC, Always, Always),
    I(CID, RDTCompareFailCNTTH, On<&R::B27RDT>, Never),
    I(CID, RDTMT1IN, On<&R::B27RDT>, Never),
    I(CID, RDTMT1DELTA, On<&R::B27RDT>, Never),
    I(CID, RDTStartDelayTime, On<&R::B27RDT>, Never),
    I(CID, RDTTestDelayTime, On<&R::B27RDT>, Never),
    I(CID, RDTSLCByPassCnt, On<&R::B27RDT>, Never),
    I(CID, RDTTLCByPassCnt, On<&R::B27RDT>, Never),
    I(CID, RDTMT1FlashClock, On<&R::B27RDT>, Never),
    I(CID, RDTMT1SystemClock, On<&R::B27RDT>, Never),
    I(CID, RDTMT1LDPCClock, On<&R::B27RDT>, Never),
    I(CID, RDTCacheProgramSLC, On<&R::B27RDT>, Never),
    I(CID, RDTCacheProgramTLC, On<&R::B27RDT>, Never),
    I(CID, RDTScanSLCMode, On<&R::B27RDT>, Never),
    I(CID, RDTOnlyTLCRegion, On<&R::B27RDT>, Never),
    I(CID, RDTCacheReadSLC, On<&R::B27RDT>, Never),
    I(CID, RDTCacheReadTLC, On<&R::B27RDT>, Never),
    I(CID, RDTThermalThrottling, On<&R::B27RDT>, Never),
    I(CID, RDTForceScanAllBlocks, On<&R::B27RDT>, Never),
    I(CID, RDTIOBusTest, On<&R::B27RDT>, Never),
    I(CID, RDTMode1, On<&R::B27RDT>, Never),
    I(CID, RDTMode2, On<&R::B27RDT>, Never),
    I(CID, RDTMode3, On<&R::B27RDT>, Never),
    I(CID, RDTMode4, On<&R::B27RDT>, Never),
    I(CID, EnableRDTRetry, On<&R::B27RDT>, Never),
    I(CID, RDTExtraReadVerify, On<&R::B27RDT>, Never),
    I(CID, RDTSinglePCycleFor1PFail, On<&R::B27RDT>, Never),
    I(CID, ENNCQ, Always, Always),
    I(CID, PROGRAMFAILHANDLE, Always, Always),
    I(CID, ENEARLYMOVERETIRE, Always, Always),
    I(CID, ENUNC, Always, Always),
    I(CID, STANDBY, Always, Always),
    I(CID, DIPM, Always, Always),
    I(CID, HIPM, Always, Always),
    I(CID, FwPartialToSlumber, Always, Always),
    I(CID, OutputUART, Always, Always),
    I(CID, MaxSATAspeed, Always, Always),
    I(CID, EnShadowErase, On<&R::ShowEnableShallowErase>, Never),
    I(CID, EnATAWriteCache, Always, Always),
    T(CID, ThermalThrottlingStage1, ThermalStage1, ThermalStage1),
    T(CID, ThermalThrottlingStage2, On<&R::ShowThermalStage>, On<&R::ShowThermalStage>),
    T(CID, DeviceCategory, On<&R::ShowDeviceCategory>, On<&R::ShowDeviceCategory>),
    T(CID, NandPECycle, On<&R::ShowNandPECycle>, On<&R::ShowNandPECycle>),
    T(CID, DynamicSLCSize, Always, Never),
    I(CID, FLASHODT, On<&R::ShowFLASHODT>, On<&R::ShowFLASHODT>),
    I(CID, EnableSMART, Always, Always),
    I(CID, AES, Always, Never),
    I(CID, TCG, AesOn, Never),
    I(CID, IEEE1667, AesTcgOn, Never),
    T(CID, PSID, AesTcgOn, Never),
    T(CID, MSID, AesTcgOn, Never),
    I(CID, Pyrite, AesTcgOn, Never),
    I(CID, Opalite, AesTcgOn, Never),
    I(CID, EnLoadPSIDFile, AesTcgLoadPsid, Never),
    I(CID, EnDarararezATASecurity, On<&R::ShowDarararezATASecurity>,
      On<&R::ShowDarararezATASecurity>),
    I(CID, HwWriteProtect, Always, Always),
    T(CID, ThermalThrottlingStage3, On<&R::ShowThermalStage>, On<&R::ShowThermalStage>),
    I(CID, OutputDriveStrength, On<&R::ShowOutputDriveStrength>, On<&R::ShowOutputDriveStrength>),
    I(CID, EarlyMoveTH, Always, Always),
    I(CID, EarlyRetireTH, Always, Always),
    T(CID, ThermalThrottlingPolicy, Always, Never),
    I(CID, SupportSCP, On<&R::ShowSupportSCP>, Never),
    I(CID, RDTHours, Always, Never),
    I(CID, RDTTempFailTH, Always, Never),
    I(CID, LTSSetupTime, Always, Always),
    I(CID, LTSTestTime, Always, Always),
    I(CID, RDTECCFailTH, Always, Never),
    I(CID, RDTEraseFailTH, Always, Never),
    I(CID, RDTProgramFailTH, Always, Never),
    I(CID, RDTLoops, Always, Never),
    I(CID, RDTErrCntTH, Always, Never),
    I(CID, RDTSLCLoops, Always, Never),
    I(CID, FixDeviceTemperature, Always, Always),
    I(CID, RDTAccessMethod, Always, Never),
    I(CID, DoRDT, Always, Always),
    I(CID, DoLTS, Always, Always),
    I(CID, SetPeakTemp, On<&R::ShowSetPeakTemp>, On<&R::ShowSetPeakTemp>),
    F(CID_MaxTemp54, SetPeakTemp, PeakTempAbsent, Never),
    I(CID, DisableSmartC7, On<&R::ShowDisableSmartC7Option>, On<&R::ShowDisableSmartC7Option>),
    I(CID, SmartC7Be0, SmartC7Read, On<&R::ShowSmartC7Always0Option>),
    I(CID, FlashDDRSpeed, Always, Always),
    I(CID, RDTTotalFailTH, Always, Never),
    I(CID, SCT, Always, Always),
    I(CID, PHYEvent, Always, Always),
    I(CID, WWN16, Always, Always),
    I(CID, WWN, Always, Always),
    T(CID, WWNStr, Always, Always),
    I(CID, SupportDEVSLP, Always, Always),
    I(CID, DisableSmartTemp, Always, Always),
    I(CID, ToggleDASP, Always, Always),
    I(CID, DisableSSC, Always, Always),
    I(CID, FlushDRAM, Always, Always),
    I(CID, DevSlpNoSlb, Always, Always),
    T(CID, ReadRetryIteration, Always, Always),
    T(CID, SmartVendorID, Always, Always),
    T(CID, SataTxPreEmphasisGen1, On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T(CID, SataTxPreEmphasisGen2, On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T(CID, SataTxPreEmphasisGen3, On<&R::ShowSataSignalAdjustment>,
      On<&R::ShowSataSignalAdjustment>),
    T(CID, SataTxAmplitudeGen1, On<&R::ShowSataSignalAdjustment>, On<&R::ShowSataSignalAdjustment>),
    T(CID, SataTxAmplitudeGen2, On<&R::ShowSataSignalAdjustment>, On<&R::ShowSataSignalAdjustment>),
    T(CID, SataTxAmplitudeGen3, On<&R::ShowSataSignalAdjustment>, On<&R::ShowSataSignalAdjustment>),
    T(CID, ThrmlClbrtA, On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    T(CID, ThrmlClbrtB, On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    T(CID, EarlyRetirePE, Always, Always),
    I(CID, SataRxEqualizer, On<&R::ShowSataSignalAdjustment>, On<&R::ShowSataSignalAdjustment>),
    I(CID, TMP102, On<&R::ShowTMP102>, On<&R::ShowTMP102>),
    I(CID, DisableL06BDirectWrite, L06BDirectWrite, L06BDirectWrite),
    I(CID, EnableODTandDiffClock, Always, Always),
    I(CID, RDTLedLowActive, Always, Always),
    I(CID, ForceIMSetFeature, Always, Always),
    I(CID, AdjustTemperatureValue, Always, Always),
    I(CID, RDTSLCErrBitsTH, Always, Never),
    I(CID, SSCRange, Always, Always),
    I(CID, Smart5Be0, SmartOption, Never),
    I(CID, SmartC3Be0, SmartOption, Never),
    I(CID, SmartC4Be0, SmartOption, Never),
    I(CID, EnThermalThrottling, Always, Always),
    T(CID, VaultingZoneThreshold, On<&R::ShowVARIZIzozavuCustomization>,
      On<&R::ShowVARIZIzozavuCustomization>),
    I(CID, LBAReadTH, On<&R::EnableABS>, Never),
    I(CID, RemainingLifeTH, On<&R::EnableABS>, Never),
    I(CID, ThermalTH, On<&R::EnableABS>, Never),
    D(CID, POHTHA, On<&R::EnableABS>, Never),
    D(CID, POHTHW, On<&R::EnableABS>, Never),
    I(CID, EnCISCOWWN, On<&R::ENABLEVARAVUWWN>, Never),
    I(CID, EnVARAVUWWN, On<&R::ENABLEVARAVUWWN>, Never),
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
    I(FWAuth, FWAuthenticationEachRandom, Always, Never),
    I(CID, IgnoreEraseFailStatus, Never, On<&R::ShowIgnoreEraseFailStatus>),
    I(CID, ODS_VALUE, Never, On<&R::ShowOutputDriveStrength>),
    I(CID, ExtendEraseInterval, Never, Always),
    // The QC check setting and copy-compare dialogs write these themselves.
    I(QC, CheckIDTable, Always, Never),
    T(QC, CheckIDTableFilePath, Always, Never),
    I(QC, CheckModelName, Always, Never),
    I(QC, CheckVendorSpecific, Always, Never),
    I(QC, CheckSN, Always, Never),
    I(QC, CheckFWVer, Always, Never),
    I(QC, CheckCID, Always, Never),
    I(QC, CheckDramSetting, Always, Never),
    I(QC, CheckDiskSize, Always, Never),
    I(QC, CheckFormFactor, Always, Never),
    T(CopyCmpPattern, Customize1, Always, Never),
    T(CopyCmpPattern, Customize2, Always, Never),
    T(CopyCmpPattern, Customize3, Always, Never),
};

#undef I
#undef F
#undef T
#undef S
#undef H
#undef D
#undef M
#undef A

// Strips spaces and tabs at both ends and nothing else. The result is a view into the caller's
// characters, so it may not outlive them; a string of blanks only gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads the rows of a table from one reading of the file: each value through
// its key's declared field, so a value its field refuses is never taken cut,
// wrapped or read another way (the reading tells it instead).
class Loader {
  public:
    // Keeps references to both arguments, so the reading and the options must outlive the loader.
    // Values go straight into options, where the gates of later rows can see them.
    Loader(const keys::ConfigReading& reading, ConfigOptions& options)
        : reading_(reading), options_(options) {}

    // Takes one row whose gate the caller has already found open. The encoding decides which of
    // the row's word pointers is used, so a row with the wrong encoding would reach for a pointer
    // that was not set.
    void Read(const ConfigKey& row) {
        const keys::Field& field = *row.field;
        switch (row.encoding) {
            case E::kInteger:
            case E::kHexByte:
            case E::kDecimalText:
            case E::kMaskPosition:
                // The four number encodings share one path because the declared field knows how
                // its text is to be read. fieldIndex picks the entry when one field stands for
                // several keys.
                options_.*row.intWord = reading_.Int(field, row.fieldIndex);
                // SerialLength has to follow at once, since the SERIALBEGIN, SERIALEND and
                // SERIALMASK rows come later in the table and are cut to it. An SNLEN of 5 gives
                // kMinSerialLength + 5. In a page's table without SNLEN, the length that options
                // already holds applies.
                if (row.intWord == &O::SNLEN) {
                    options_.SerialLength = options_.SNLEN + kMinSerialLength;
                }
                break;
            case E::kText:
                // textWord finds the array inside this options record, and textLength does not
                // count the terminator, so the array must have textLength + 1 characters.
                Copy(reading_.Text(field, row.fieldIndex), row.textWord(options_), row.textLength);
                break;
            case E::kSerial:
                // Read with room for exactly the serial length SNLEN gives;
                // a serial of another length is told by the rules across keys.
                Copy(reading_.Text(field), row.textWord(options_),
                     static_cast<size_t>(options_.SerialLength));
                break;
            case E::kPatternOrder: {
                const std::string order = reading_.Text(field);
                options_.*row.stringWord = order.empty() ? "0" : order;
                break;
            }
        }
    }

    // The reading's own findings: of every key the file holds, or (a table
    // of a page) of the table's keys only.
    void TakeReadingProblems(std::span<const ConfigKey> keys, bool wholeFile) {
        // Copies findings the reading made on its own; nothing is parsed here. It does not depend
        // on the gates, so a refused value is told even when its row is not read.
        for (const keys::KeyProblem& p : reading_.Problems()) {
            // With wholeFile set the table is not searched at all, which lets findings about keys
            // outside the table through. Otherwise section and key must both match a row, without
            // regard to case.
            const bool ofTable =
                wholeFile || std::any_of(keys.begin(), keys.end(), [&](const ConfigKey& row) {
                    return platform::EqualsNoCase(row.section, p.section) &&
                           platform::EqualsNoCase(row.key, p.key);
                });
            if (ofTable) problems_.push_back({p.section, p.key, p.text, p.line});
        }
    }

    // Moves the list out, so it is to be called once, after the last finding has been added.
    std::vector<ConfigProblem> TakeProblems() { return std::move(problems_); }

  private:
    // Copies at most length characters and ends them with a zero, so out must have room for length
    // + 1. With length 4, "ABCDEF" is stored as "ABCD" with the zero in out[4]; an empty text
    // leaves just the zero.
    static void Copy(const std::string& text, char* out, size_t length) {
        const size_t n = std::min(text.size(), length);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }

    const keys::ConfigReading& reading_;
    ConfigOptions& options_;
    std::vector<ConfigProblem> problems_;
};

}  // namespace

std::string ConfigProblem::Text() const {
    std::string text = file.empty() ? std::string() : file + " ";
    text += line > 0 ? "line " + std::to_string(line) + ": " : std::string();
    if (!section.empty()) text += "[" + section + "]" + (key.empty() ? "" : " " + key) + ": ";
    return text + message;
}

// Fills in what the key's declaration gives. The caller must still set the word pointer that suits
// the encoding (intWord, textWord or stringWord), the textLength of a text row, and the key name
// where one field covers several keys.
ConfigKey ConfigKeyOf(keys::Cfg id, ConfigEncoding encoding, ConfigGate read, ConfigGate write,
                      int index) {
    const keys::Field& field = keys::FieldOf(id);
    ConfigKey row{};
    row.section = field.section;
    row.key = field.key;
    row.encoding = encoding;
    // The number default is what the field makes of an empty text, so it is taken from the
    // declaration and not repeated in the table.
    row.intDefault = static_cast<int32_t>(field.NumberOf(""));
    row.textDefault = field.def;
    row.read = read;
    row.write = write;
    // The row keeps the address of the declaration, not a copy, so the object FieldOf refers to
    // has to live as long as the table does.
    row.field = &field;
    row.fieldIndex = static_cast<int16_t>(index);
    return row;
}

// The table is filled while the program's static objects are initialised, so a static initialiser
// in another source file cannot count on finding it ready. After that it does not change, and
// pointers to its rows stay valid.
const std::vector<ConfigKey>& ConfigKeyTable() {
    return kKeys;
}

// Searches the table from the top and gives the first row that matches, or nullptr. The section
// counts as well as the key: ExtendEraseInterval has one row under TEST, which is read, and
// another under CID, which is only written.
const ConfigKey* FindConfigKey(std::string_view section, std::string_view key) {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // The casts are needed because tolower takes an unsigned char value or EOF; a
                   // character above 127 in a signed char would be negative and its result
                   // undefined.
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
        // The gates are left out on purpose: a row whose gate is closed is reset too, so its word
        // ends at the default and not at a value from an earlier load. Rows the loader does not
        // read are passed over here, as in ReadKeys, and their words keep what they hold.
        if (!row.isReadByLoader()) continue;
        // A string_view may not be built from a null pointer, so a row without a text default
        // counts as one with an empty default.
        const std::string_view def = row.textDefault ? row.textDefault : "";
        switch (row.encoding) {
            case E::kInteger:
            case E::kHexByte:
            case E::kDecimalText:
            case E::kMaskPosition:
                options.*row.intWord = row.intDefault;
                break;
            case E::kText:
            case E::kSerial: {
                char* out = row.textWord(options);
                // The limit is the row's full textLength for serial rows too, not SerialLength, so
                // a default serial can be longer than the current length. ResetConfigOptions
                // shortens the three serials afterwards.
                const size_t n = std::min(def.size(), static_cast<size_t>(row.textLength));
                std::memcpy(out, def.data(), n);
                out[n] = '\0';
                break;
            }
            case E::kPatternOrder:
                options.*row.stringWord = def.empty() ? "0" : std::string(def);
                break;
        }
    }
}

}  // namespace

// Gives the state of a configuration with no keys stored. The order is fixed: a fresh record, then
// the table's defaults, then the serial length, which needs SNLEN's default, and last the cut of
// the serials to that length.
void ResetConfigOptions(ConfigOptions& options) {
    // Clears the words ResetWords does not touch, such as FlashSpeedIndex and those of rows that
    // are only written. Without it they would carry over from the configuration loaded before.
    options = ConfigOptions{};
    ResetWords(kKeys, options);
    // ResetWords sets SNLEN but not the length derived from it; only Loader does that, and only
    // when it reads the SNLEN row.
    options.SerialLength = options.SNLEN + kMinSerialLength;
    // The serial defaults are 20 characters; the default length keeps 10.
    options.SERIALBEGIN[options.SerialLength] = '\0';
    options.SERIALEND[options.SerialLength] = '\0';
    options.SERIALMASK[options.SerialLength] = '\0';
}

namespace {

// Reads the open rows of keys over what options holds; with wholeTable, the
// checks across keys too (and, given Setting.set, those that span both
// files). One reading: a missing file is the defaults; one that is there but
// unreadable is told, as is every key it holds that its field refuses (and,
// read whole, every key and section the program does not know).
std::vector<ConfigProblem> ReadKeys(const keys::ConfigReading& reading,
                                    std::span<const ConfigKey> keys, ConfigOptions& options,
                                    const SettingFlagsRecord& flags, bool wholeTable,
                                    const keys::SettingReading* setting) {
    Loader loader(reading, options);
    // Comes first so that the list starts with what is wrong in the file's own text, ahead of the
    // findings of the rules across keys.
    loader.TakeReadingProblems(keys, wholeTable);
    // Has to go in table order and one row at a time, since each gate is asked with the options as
    // filled so far. With AES 0 in the file, the gates of TCG, PSID and MSID are closed by the
    // time their rows come up.
    for (const ConfigKey& row : keys) {
        if (row.isReadByLoader() && row.read(flags, options)) loader.Read(row);
    }
    std::vector<ConfigProblem> problems = loader.TakeProblems();
    // The rules compare words from many parts of the record. After a page's subset some of those
    // words may not come from this file, so the rules run only when the whole table has been read.
    if (wholeTable) {
        for (ConfigProblem& p : CheckConfigAcrossKeys(reading, options, flags, setting)) {
            problems.push_back(std::move(p));
        }
    }
    return problems;
}

}  // namespace

// Loads a page's own rows and leaves the other words of options alone. Gates still look at the
// whole record, so a page that lists TCG without AES depends on the AES value options already
// holds. The RDT corrections and the flash speed index are not brought up to date here.
std::vector<ConfigProblem> LoadConfigKeys(std::string_view path, std::span<const ConfigKey> keys,
                                          ConfigOptions& options, const SettingFlagsRecord& flags) {
    ResetWords(keys, options);
    // The reading is a temporary that lives until the end of this statement, long enough for the
    // Loader inside ReadKeys, which holds a reference to it.
    return ReadKeys(keys::ConfigReading(path), keys, options, flags, false, nullptr);
}

// Reads the file once and leaves the rest to LoadConfigReading, which a caller with a reading
// already in hand can use directly.
std::vector<ConfigProblem> LoadConfigFile(
    std::string_view path, ConfigOptions& options, const SettingFlagsRecord& flags,
    const std::function<void(ConfigOptions&)>& afterSerialKeys,
    const keys::SettingReading* setting) {
    return LoadConfigReading(keys::ConfigReading(path), options, flags, afterSerialKeys, setting);
}

// The full load. The returned problems do not undo anything: options is filled even when the list
// is not empty, so the caller has to look at the list before using the words.
std::vector<ConfigProblem> LoadConfigReading(
    const keys::ConfigReading& reading, ConfigOptions& options, const SettingFlagsRecord& flags,
    const std::function<void(ConfigOptions&)>& afterSerialKeys,
    const keys::SettingReading* setting) {
    ResetConfigOptions(options);
    // The rules across keys run inside this call, so they judge the words as the file gave them,
    // before the corrections and afterSerialKeys change any.
    std::vector<ConfigProblem> problems = ReadKeys(reading, kKeys, options, flags, true, setting);
    // The words it corrects are read from the file only behind the same flag; without it they stay
    // at their defaults.
    if (flags.B27RDT != 0) ApplyRdtCorrections(options, flags);
    SelectFlashSpeedIndex(options, flags);
    // Nothing read after the serial keys depends on them, so the range is
    // rebuilt once everything is in.
    if (afterSerialKeys) afterSerialKeys(options);
    return problems;
}

// Maps a position in the speed list to its FlashDDRSpeed code; the position is not the code. Code
// 2 is at position 2 of the short list but at position 6 of the long one, and code 7 is at
// position 3 or 7. The order must match the list as shown, or a choice would stand for another
// speed.
std::vector<int32_t> FlashSpeedItemData(const SettingFlagsRecord& flags) {
    if (flags.ShowMoreFlashClock != 0) return {0, 1, 3, 4, 5, 6, 2, 7, 8};
    return {0, 1, 2, 7, 8};
}

// Finds the list position of the stored code, so it must run after FlashDDRSpeed is read and again
// when that word or ShowMoreFlashClock changes. FlashDDRSpeed itself is left as it was read.
void SelectFlashSpeedIndex(ConfigOptions& options, const SettingFlagsRecord& flags) {
    const std::vector<int32_t> items = FlashSpeedItemData(flags);
    // Stands when the code is not in the list, for example code 5 while the short list is in use.
    options.FlashSpeedIndex = 2;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == options.FlashDDRSpeed) {
            options.FlashSpeedIndex = static_cast<int32_t>(i);
            break;
        }
    }
}

// Makes the RDT words agree with each other by switching off what depends on a mode that is off.
// It changes only the record, not the file.
void ApplyRdtCorrections(ConfigOptions& options, const SettingFlagsRecord& flags) {
    if (options.RDTMode1 == 0) {
        options.RDTScanSLCMode = 0;
        options.RDTExtraReadVerify = 0;
        options.RDTTestDelayTime = 0;
    }
    // Must follow the RDTMode1 step, which may have just cleared RDTScanSLCMode. With RDTMode1 0,
    // RDTScanSLCMode 1 and RDTCacheReadSLC 1 in the file, the first step clears the scan mode and
    // this one then clears the cache word.
    if (options.RDTScanSLCMode == 0) {
        options.RDTCacheProgramSLC = 0;
        options.RDTCacheReadSLC = 0;
    }
    // Outside engineer mode these five words take fixed values whatever the file says: a stored
    // RDTMT1DELTA of 9 becomes 5. This is not limited to files that lack the keys.
    if (flags.ENGINEERMODE == 0) {
        options.RDTCompareFailCNTTH = 0;
        options.RDTMT1FlashClock = 0;
        options.RDTMT1SystemClock = 20;
        options.RDTMT1LDPCClock = 16;
        options.RDTMT1DELTA = 5;
    }
}

// Returns the names of the needed keys that the file does not give, in the order of kNeeded; an
// empty list means all three have a value. It looks only for presence and does not judge the
// values.
std::vector<std::string> MissingRunKeys(std::string_view path) {
    // The flash the set is built for and the drives are compared with, and
    // where the drives' WWNs come from: the Test page and the set builder
    // take different defaults for these, so a file without them would give
    // a run that disagrees with the set it downloads.
    static constexpr keys::Cfg kNeeded[] = {keys::Cfg::TEST_FLASHNAME, keys::Cfg::TEST_FLASHDBINFO,
                                            keys::Cfg::CID_WWN16};
    const keys::ConfigReading file(path);
    std::vector<std::string> missing;
    for (keys::Cfg id : kNeeded) {
        // Looks at the raw text because a read through the field would put a default in place of
        // an absent key and hide the gap. An absent key and one holding only blanks both count as
        // missing. The temporary string lasts until the end of the condition, so the trimmed view
        // is still good when it is tested.
        if (TrimBlanks(file.Raw(id).value_or("")).empty()) {
            const keys::Field& field = keys::FieldOf(id);
            missing.push_back(std::string("[") + field.section + "] " + field.key);
        }
    }
    return missing;
}

// Joins the names from MissingRunKeys into one sentence for the user. The list should hold at
// least one name, as the sentence has no form for none.
std::string MissingRunKeysText(const std::string& configPath,
                               const std::vector<std::string>& missing) {
    // The file as the user knows it: its name in the Config folder.
    size_t at = configPath.rfind("\\Config\\");
    // 8 is the length of "\Config\", so D:\Tool\Config\A\b.ini is shown as Config\A\b.ini, with
    // its subfolder. Without that folder only the file name is kept; if there is no separator
    // either, npos + 1 wraps to 0 and the whole path is used.
    at = at != std::string::npos ? at + 8 : configPath.find_last_of("\\/") + 1;
    std::string text = "Config\\" + configPath.substr(at) + " lacks ";
    for (size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
    return text + ", which a run needs";
}
