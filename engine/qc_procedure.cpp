// The QC procedure: a finished drive's identify data, parameter block,
// system pages and CID block read back and compared item by item with what
// the production configuration says the drive must carry. It only reads: a
// QC run must never change the drive it judges.
#include "engine/qc_procedure.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/identity_steps.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/step_frame.h"
#include "engine/worker.h"
#include "settings/cid_layout.h"
#include "state/setting_flags.h"

namespace {

// Judges a finished drive by comparing what it reports with expected values held in the port's
// image record, stopping at the first difference. FillQcSettings puts those values and their
// on/off words into the record, and DoQCProcedure later reads them from there. DoQCProcedure first
// fetches the identify data, the parameter block and two system pages, then compares in a fixed
// order, handing the WWN to WwnCheck and the CID block to QCCheckItems. These checks return 1 for
// a match and 0 for a failure, with the reason left in the port's errorCode and
// commandStatusValue.
constexpr uint32_t kPage0Bytes = 1024;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kIspVersionAt = 8;
// This offset and the next one index page 2, which is read at 4096 bytes; they would lie outside
// the 1024 bytes read of page 0.
constexpr uint32_t kPretestOptionAt = 2642;
constexpr uint32_t kFormFactorAt = 2644;
constexpr size_t kSerialChars = 20;
constexpr size_t kModelChars = 40;
constexpr size_t kFirmwareChars = 8;
constexpr size_t kVendorChars = 62;

// The feature value is an offset from the first flag word, so the words must lie in QcFeature
// order, as FillQcSettings writes them.
bool FlagOn(const VRXTest* test, QcFeature feature) {
    return test->image.runSettings[kRunSettingsQcFlagsWord + feature] != 0;
}

// The expected text as n bytes: its characters, then zeros where it ends.
std::vector<char> ExpectedText(const char* text, size_t capacity, size_t n) {
    std::vector<char> out(n, '\0');
    // Bounded by both the source array and n, so a text without a terminator is never read past
    // its end. "AB" with n = 8 gives 'A', 'B' and six zeros.
    std::memcpy(out.data(), text, strnlen(text, std::min(capacity, n)));
    return out;
}

// Position by position: equal characters match, and a drive space matches
// only where the expected text has ended.
bool PaddedMatch(const uint8_t* drive, const std::vector<char>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto want = static_cast<uint8_t>(expected[i]);
        if (drive[i] == want || (drive[i] == ' ' && want == 0)) continue;
        return false;
    }
    return true;
}

bool Blank(const uint8_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != ' ' && text[i] != 0) return false;
    }
    return true;
}

// The looser rule of the serial and the vendor text, where a drive space
// matches any expected character. A drive field that is blank throughout
// was never programmed, so it cannot stand for an expected text.
bool LooseMatch(const uint8_t* drive, const std::vector<char>& expected) {
    const auto* want = reinterpret_cast<const uint8_t*>(expected.data());
    // Must come before the loop, which would accept a field of spaces against any text. When both
    // sides are blank the loop decides.
    if (Blank(drive, expected.size()) && !Blank(want, expected.size())) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (drive[i] == want[i] || drive[i] == ' ') continue;
        return false;
    }
    return true;
}

// Exactly `digits` hexadecimal digits as bytes; false for any other text,
// so that a mistyped WWN is never compared half converted.
bool WwnBytes(const char* text, size_t capacity, size_t digits, uint8_t out[16]) {
    return strnlen(text, capacity) == digits && WwnTextToBytes(text, capacity, out);
}

// The WWN the port's driver wrote into this drive's image (from its bar
// code, its serial number or the SN changer), when it was given one.
bool PortWwn(const VRXTest* test, uint8_t out[16]) {
    const bool given = test->launchFlags[0] != 0 || test->launchFlags[1] != 0;
    if (!given || SettingFlags.SkipWWN || test->wwnText[0] == '\0') return false;
    return WwnTextToBytes(test->wwnText, sizeof test->wwnText, out);
}

// Compares 8 bytes when WWN is set and 16 when only WWN16 is; with both set, the 8-byte form wins.
// With neither set there is nothing to compare and the drive passes.
int WwnCheck(VRXTest* test, const uint8_t* identify) {
    const CIDCheckRecord& cid = test->image.cidCheck;
    if (!cid.WWN && !cid.WWN16) return 1;
    uint8_t expected[16] = {};
    const size_t bytes = cid.WWN ? 8 : 16;
    // A drive given a WWN of its own is judged by that one, not by the
    // configuration's, which its image no longer carries.
    const bool parsed =
        PortWwn(test, expected) ||
        (cid.WWN ? WwnBytes(cid.WWNStr, sizeof cid.WWNStr, 16, expected)
                 : WwnBytes(cid.WWN16StrBackup, sizeof cid.WWN16StrBackup, 32, expected));
    if (!parsed) {
        PortLog(test, "[DoQCProcedure]: the configured WWN is no hexadecimal WWN\r\n");
        return StepFail(test, kErrWwn);
    }
    uint8_t drive[16];
    CopyIdentifyWWN(identify, drive);
    for (size_t i = 0; i < bytes; ++i) {
        if (drive[i] == expected[i]) continue;
        // Set directly instead of through StepFail, so that the first differing drive byte can be
        // reported as the status value.
        test->errorCode = kErrWwn;
        test->commandStatusValue = drive[i];
        return 0;
    }
    return 1;
}

// A setting's value as the table lists it: the code of the setting, or -1
// for "no rule". Tables are indexed only after the bound check.
template <size_t N>
int32_t TableValue(const int32_t (&table)[N], int32_t index) {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. For a table of four, indexes -1 and 4 both give -1.
    return index >= 0 && static_cast<size_t>(index) < N ? table[index] : -1;
}

}  // namespace

void FillQcSettings(PortImageRecord& record, const QCCheckRecord& qc, const CIDCheckRecord& cid) {
    record.qcCheck = qc;
    record.cidCheck = cid;
    uint32_t* words = record.runSettings;
    words[kRunSettingsCheckIdTableWord] = qc.checkIDTable != 0 ? 1 : 0;
    // The order of this list is what ties a setting to its feature: FlagOn finds each one by
    // position, so an entry moved here would switch a different check.
    const int32_t flags[kQcFeatureFlagCount] = {qc.checkModelName,
                                                qc.checkVendorSpecific,
                                                qc.checkSN,
                                                qc.checkFWVer,
                                                qc.checkCID,
                                                qc.checkDramSetting,
                                                qc.checkDiskSize,
                                                qc.checkFormFactor,
                                                0,
                                                0};
    for (int i = 0; i < kQcFeatureFlagCount; ++i) {
        // Any nonzero setting is stored as 1, so the words hold plain on/off values whatever
        // number the configuration used.
        words[kRunSettingsQcFlagsWord + i] = flags[i] != 0 ? 1 : 0;
    }
    words[kRunSettingsCapacityTypeWord] = static_cast<uint32_t>(qc.capacityType);
    words[kRunSettingsDiskSizeWord] = static_cast<uint32_t>(qc.diskSize);
    char* manualCap = reinterpret_cast<char*>(words + kRunSettingsManualCapWord);
    // One byte more than the copy can fill is cleared, so the text stays terminated even at its
    // full length, and nothing of a longer earlier text is left behind.
    std::memset(manualCap, 0, kManualCapChars + 1);
    std::memcpy(manualCap, qc.manualCap, strnlen(qc.manualCap, kManualCapChars));
}

// Walks the CID page in a fixed order and reports the first mismatch, so a drive with several
// faults shows one detail code. Numeric settings are compared as full integers with one byte or a
// 16-bit value of the page; a setting of 300 against a single byte can never match.
int QCCheckItems(VRXTest* test) {
    test->errorCode = 0;
    test->commandStatusValue = 0;
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    // The reply has to be fetched first because ReadSystemBlockPage takes it as an input.
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    std::vector<uint8_t> page(kPageBytes);
    if (!ReadSystemBlockPage(test, &status, reply, page.data(), kPageBytes)) return 0;
    const uint8_t* p = page.data();
    const CIDCheckRecord& s = test->image.cidCheck;
    const SettingFlagsRecord& o = SettingFlags;
    auto bit = [&](cid::Bit b) { return cid::Get(p, b); };
    // Returns 0 so that a caller can record the detail and leave the check in one statement.
    auto fail = [&](int detail) {
        PortLogF(test, "[QCCheckItems]: CID Mismatch %d\r\n", detail);
        test->errorCode = kErrCidMismatch;
        test->commandStatusValue = detail;
        return 0;
    };
    // A flag setting against one bit of the block.
    struct FlagItem {
        int detail;
        int32_t setting;
        cid::Bit field;
    };
    // Returns the detail of the first item that differs, or 0 when all agree, so 0 cannot serve as
    // an item's detail code. A setting counts as on for any nonzero value: 5 agrees with a set
    // bit.
    auto flags = [&](std::initializer_list<FlagItem> items) {
        for (const FlagItem& item : items) {
            if ((item.setting != 0) != bit(item.field)) return item.detail;
        }
        return 0;
    };
    if (int d = flags({{2, s.ENNCQ, cid::kNcq},
                       {3, s.PROGRAMFAILHANDLE, cid::kProgramFailHandle},
                       {4, s.ENEARLYMOVERETIRE, cid::kEarlyMoveRetire},
                       {10, s.ENUNC, cid::kReturnUnc},
                       {11, s.STANDBY, cid::kStandby},
                       {12, s.DIPM, cid::kDipm},
                       {13, s.HIPM, cid::kHipm},
                       {14, s.FwPartialToSlumber, cid::kPartialToSlumber},
                       {17, s.OutputUART, cid::kOutputUart}})) {
        return fail(d);
    }
    // A negative code means that the configured speed has no counterpart to compare, and the check
    // is skipped. The drive's side is a two-bit field, 0 to 3.
    const int32_t speed = cid::MaxSataSpeedCode(s.MaxSATAspeed);
    if (speed >= 0 && (p[cid::kMaxSataSpeedAt] >> cid::kMaxSataSpeedShift & 3) != speed) {
        return fail(18);
    }
    // Settings behind an option flag are judged only while that option is on; otherwise the
    // drive's bit may have either value.
    if (o.ShowIgnoreEraseFailStatus &&
        (s.IgnoreEraseFailStatus != 0) != bit(cid::kIgnoreEraseFail)) {
        return fail(24);
    }
    if ((s.EnATAWriteCache != 0) != bit(cid::kAtaWriteCache)) return fail(57);
    // Stage 1 is compared under either option, stages 2 and 3 only under ShowThermalStage. The bit
    // that turns throttling on is compared near the end, so a drive wrong in both reports 84 and
    // not 218.
    const bool thermal =
        (o.ShowThermalStage || o.EnableBasicThermalThrottle) && s.EnThermalThrottling != 0;
    if (thermal && s.ThermalThrottlingStage1 != p[cid::kThermalStage1At]) return fail(84);
    if (thermal && o.ShowThermalStage) {
        if (s.ThermalThrottlingStage2 != p[cid::kThermalStage2At]) return fail(85);
        if (s.ThermalThrottlingStage3 != p[cid::kThermalStage3At]) return fail(220);
    }
    if (o.ShowNandPECycle && s.NandPECycle != Le16(p + cid::kNandPeCycleAt)) return fail(87);
    if (s.TCG) {
        if (int d = flags({{98, s.Pyrite, cid::kPyrite}, {99, s.Opalite, cid::kOpalite}})) {
            return fail(d);
        }
    }
    const bool psidGiven = test->launchFlags[3] != 0;
    // A port that was given a PSID needs both AES and TCG on the drive, whatever the configuration
    // says. Without one the configuration decides, and the TCG bit is compared only when AES is
    // configured.
    if (psidGiven) {
        if (!bit(cid::kAes)) return fail(103);
        if (!bit(cid::kTcg)) return fail(104);
    } else {
        if ((s.AES != 0) != bit(cid::kAes)) return fail(103);
        if (s.AES && (s.TCG != 0) != bit(cid::kTcg)) return fail(104);
    }
    if (s.TCG && (s.IEEE1667 != 0) != bit(cid::kIeee1667)) return fail(105);
    const bool opal = s.TCG || s.Pyrite || s.Opalite;
    if (!psidGiven && opal) {
        uint8_t psid[32] = {};
        // The text is copied into a zeroed 32-byte field, so the comparison covers the padding
        // too: a drive that carries extra characters after a shorter PSID fails. A port with its
        // own PSID skips this, as the configured text is not the one to expect.
        std::memcpy(psid, s.PSID, strnlen(s.PSID, sizeof psid));
        if (std::memcmp(psid, p + cid::kPsidAt, sizeof psid) != 0) {
            return StepFail(test, kErrPsid);
        }
    }
    // Follows the PSID rule with a 16-byte field, but has its own switch: a port may be given one
    // of the two and still be held to the configured value of the other.
    if (!test->msidGiven && opal) {
        uint8_t msid[16] = {};
        std::memcpy(msid, s.MSID, strnlen(s.MSID, sizeof msid));
        if (std::memcmp(msid, p + cid::kMsidAt, sizeof msid) != 0) {
            return StepFail(test, kErrMsid);
        }
    }
    if (int d = flags({{106, s.EnDarararezATASecurity, cid::kAtaSecurity},
                       {107, s.EnableSMART, cid::kSmart},
                       {115, s.HwWriteProtect, cid::kHwWriteProtect}})) {
        return fail(d);
    }
    // The value 255 stands for no configured strength and leaves the byte unjudged.
    if (o.ShowOutputDriveStrength && s.ODS_VALUE != 255 &&
        s.ODS_VALUE != p[cid::kOutputDriveStrengthAt]) {
        return fail(116);
    }
    if (s.ENEARLYMOVERETIRE) {
        // Both thresholds are read; the first that differs names the fault.
        const bool moveOk = cid::EarlyThresholdByte(s.EarlyMoveTH) == p[cid::kEarlyMoveThAt];
        const bool retireOk = cid::EarlyThresholdByte(s.EarlyRetireTH) == p[cid::kEarlyRetireThAt];
        if (!moveOk) return fail(117);
        if (!retireOk) return fail(118);
    }
    // SetPeakTemp decides unless it is 255, which hands the choice to MaxTemp54. With 255 and
    // MaxTemp54 = 1 the bit must be set; with SetPeakTemp = 0 it must be clear, whatever MaxTemp54
    // holds.
    const int32_t peak = s.SetPeakTemp == 255 ? s.MaxTemp54 : s.SetPeakTemp;
    if (int d = flags({{138, s.FixDeviceTemperature, cid::kFixTemperature},
                       {142, peak, cid::kPeakTemperature},
                       {143, s.DisableSmartC7, cid::kSmartC7Off},
                       {144, s.SmartC7Be0, cid::kSmartC7Be0}})) {
        return fail(d);
    }
    switch (s.FlashDDRSpeed) {
        case 0:
        case 2:
            // Speeds 0 and 2 share one bit: it must be set for 2 and clear for 0.
            if (bit(cid::kFlashDdr400) != (s.FlashDDRSpeed == 2)) return fail(145);
            break;
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            // The speed is itself the bit number in the rate byte, so speed 5 needs bit 5 (0x20).
            // Other bits of that byte are not looked at.
            if (!(p[cid::kFlashDdrRateAt] >> s.FlashDDRSpeed & 1)) return fail(209);
            break;
        case 8:
            // Bit 8 does not exist in a one-byte field, so this speed has a bit of its own
            // elsewhere in the page.
            if (!bit(cid::kFlashDdr500)) return fail(221);
            break;
        default:
            break;  // no speed of the list: nothing to compare
    }
    if (int d = flags({{150, s.SCT, cid::kSct}, {151, s.PHYEvent, cid::kPhyEvent}})) {
        return fail(d);
    }
    const bool wwnSet = s.WWN || s.WWN16;
    // A drive with the WWN bit set needs a reason for it, either a configured WWN or launch flag
    // 0. A drive without the bit fails only when the configuration asks for a WWN.
    if (bit(cid::kWwn) ? !(wwnSet || test->launchFlags[0]) : wwnSet) return fail(153);
    if (int d = flags({{155, s.SupportDEVSLP, cid::kDevSlp},
                       {156, s.DisableSmartTemp, cid::kSmartTemperatureOff},
                       {157, s.ToggleDASP, cid::kToggleDasp},
                       {158, s.DisableSSC, cid::kSscOff},
                       {161, s.FlushDRAM, cid::kFlushDram},
                       {162, s.DevSlpNoSlb, cid::kDevSlpNoSlumber}})) {
        return fail(d);
    }
    if (s.ReadRetryIteration != p[cid::kReadRetryAt]) return fail(163);
    if (s.SmartVendorID != p[cid::kSmartVendorIdAt]) return fail(164);
    if (o.ShowSataSignalAdjustment) {
        // The order must follow the six consecutive page bytes, and it also sets the detail code:
        // SataTxAmplitudeGen1 is entry 3 and reports 168.
        const int32_t signal[6] = {s.SataTxPreEmphasisGen1, s.SataTxPreEmphasisGen2,
                                   s.SataTxPreEmphasisGen3, s.SataTxAmplitudeGen1,
                                   s.SataTxAmplitudeGen2,   s.SataTxAmplitudeGen3};
        for (int i = 0; i < 6; ++i) {
            if (signal[i] != p[cid::kTxPreEmphasisAt + i]) return fail(165 + i);
        }
    }
    if (s.ENEARLYMOVERETIRE && s.EarlyRetirePE != Le16(p + cid::kEarlyRetirePeAt)) {
        return fail(178);
    }
    if (o.ShowSataSignalAdjustment && s.SataRxEqualizer != p[cid::kRxEqualizerAt]) {
        return fail(179);
    }
    if (o.ShowTMP102 && (s.TMP102 != 0) != bit(cid::kTmp102)) return fail(182);
    if (int d = flags({{192, s.EnableODTandDiffClock, cid::kOdtDiffClock},
                       {193, s.ForceIMSetFeature, cid::kForceImSetFeature},
                       {197, s.RDTLedLowActive, cid::kLedLowActive}})) {
        return fail(d);
    }
    if (o.IntelL06B) {
        // While the direct-write option is not shown, the drive is expected to have direct write
        // switched off, and the setting itself is ignored.
        const bool directWrite = o.ShowL06BDirectWrite ? s.DisableL06BDirectWrite != 0 : true;
        if (directWrite != bit(cid::kL06bDirectWriteOff)) return fail(196);
    }
    // Widened to 64 bits so that taking the absolute value cannot overflow, even for the lowest
    // 32-bit number.
    const int64_t adjust = s.AdjustTemperatureValue;
    const uint8_t offset = p[cid::kTemperatureOffsetAt];
    // The drive keeps sign and magnitude apart: bit 7 is set for a negative offset and the low
    // seven bits hold its size. An adjustment of -5 is 0x85 and +5 is 0x05. 0x80 fails against 0,
    // because its sign bit is set, and a size above 127 cannot match.
    if ((offset >> 7 != 0) != (adjust < 0)) return fail(204);
    if (std::llabs(adjust) != (offset & 0x7F)) return fail(205);
    if (s.SSCRange != p[cid::kSscRangeAt]) return fail(208);
    if (s.ExtendEraseInterval != p[cid::kExtendEraseAt]) return fail(210);
    if (int d = flags({{211, s.Smart5Be0, cid::kSmart5Be0},
                       {212, s.SmartC4Be0, cid::kSmartC4Be0},
                       {213, s.SmartC3Be0, cid::kSmartC3Be0}})) {
        return fail(d);
    }
    if ((o.ShowThermalStage || o.EnableBasicThermalThrottle || o.ShowThermalThrottlingPolicy) &&
        (s.EnThermalThrottling != 0) != bit(cid::kThermalThrottling)) {
        return fail(218);
    }
    return 1;
}

int DoQCProcedure(VRXTest* test) {
    BeginStep(test, "QC Procedure");
    // Must precede the first FlagOn, since the tool's defaults are what the flag words hold in
    // that mode.
    if (test->BeQCTool) SetDefaultQCFeatureFlags(test);
    test->errorCode = 0;
    test->commandStatusValue = 0;
    const QCCheckRecord& qc = test->image.qcCheck;
    const DriveHandle handle = test->image.driveHandle;
    CmdStatus status{};
    uint8_t identify[512];
    if (!ReadIdentify(&status, handle, identify, test->transport)) {
        return StepFail(test, kErrReadIdentify, &status);
    }
    uint8_t parameter[512];
    if (!ReadParameter(&status, handle, parameter, test->transport)) {
        return StepFail(test, kErrReadParam, &status);
    }
    std::vector<uint8_t> page0(kPage0Bytes);
    // The parameter block has to be read before this, because its bytes 36 and 32 locate the two
    // pages. Both pages are read whatever flags are set, so an unreadable one fails the drive even
    // if no check needs it.
    if (!ReadSystemData(&status, handle, Le16(parameter + 36), 0, 0, kSystemDataType, page0.data(),
                        kPage0Bytes, test->transport)) {
        return StepFail(test, kErrReadSystemBlock, &status);
    }
    std::vector<uint8_t> page2(kPageBytes);
    if (!ReadSystemData(&status, handle, Le16(parameter + 32), 2, 0, kSystemDataType, page2.data(),
                        kPageBytes, test->transport)) {
        return StepFail(test, kErrReadSystemBlock, &status);
    }

    if (test->image.runSettings[kRunSettingsCheckIdTableWord] != 0) {
        // Without the table file there is nothing the drive could match.
        if (!qc.idTableRead) {
            PortLog(test, "[DoQCProcedure]: no ID table was read to compare with\r\n");
            return StepFail(test, kErrIdTable);
        }
        if (std::memcmp(identify, qc.idTable, sizeof identify) != 0) {
            return StepFail(test, kErrIdTable);
        }
    }
    // Shared by the model, vendor and firmware checks; each one refills it just before comparing.
    uint8_t text[124];
    if (FlagOn(test, kQcCheckModelName)) {
        CopyIdentifyModel(identify, text);
        if (!PaddedMatch(text, ExpectedText(qc.modelString, sizeof qc.modelString, kModelChars))) {
            return StepFail(test, kErrModelName);
        }
    }
    if (FlagOn(test, kQcCheckVendorSpecific)) {
        CopyIdentifyVendorSpecific(identify, text);
        if (!LooseMatch(text,
                        ExpectedText(qc.vendorSpecific, sizeof qc.vendorSpecific, kVendorChars))) {
            return StepFail(test, kErrVendorSpecific);
        }
    }
    uint8_t serial[kSerialChars];
    // Copied outside the serial check because the length check at the end uses it even when that
    // flag is off.
    CopyIdentifySerial(identify, serial);
    if (FlagOn(test, kQcCheckSn)) {
        // The expected serial comes from the port's run settings and not from the QC record, as
        // each port expects a different one.
        const char* portSerial =
            reinterpret_cast<const char*>(test->image.runSettings + kRunSettingsSerialWord);
        if (!LooseMatch(serial, ExpectedText(portSerial, kSerialChars, kSerialChars))) {
            return StepFail(test, kErrSerial);
        }
    }
    if (FlagOn(test, kQcCheckFwVer)) {
        CopyIdentifyFirmware(identify, text);
        if (!PaddedMatch(text, ExpectedText(qc.firmwareVersion, sizeof qc.firmwareVersion,
                                            kFirmwareChars))) {
            return StepFail(test, kErrFirmwareVersion);
        }
    }
    if (FlagOn(test, kQcCheckIspVersion) &&
        !PaddedMatch(page0.data() + kIspVersionAt,
                     ExpectedText(qc.ispVersion, sizeof qc.ispVersion, kFirmwareChars))) {
        return StepFail(test, kErrIspVersion);
    }
    // Has no feature flag: WwnCheck itself passes a drive whose configuration sets no WWN. It has
    // already stored its error, so 0 is returned without StepFail.
    if (!WwnCheck(test, identify)) return 0;
    if (CheckPortTimeout(test)) return 0;
    // In either test form the CID and DRAM comparisons are skipped, while disk size, form factor
    // and the checks below still apply.
    const bool testForm = qc.doRDT || qc.doLTS;
    // QCCheckItems clears the port's error on entry, which loses nothing here because every
    // earlier failure has already returned.
    if (FlagOn(test, kQcCheckCid) && !testForm && !QCCheckItems(test)) return 0;
    if (FlagOn(test, kQcCheckDramSetting) && !testForm && !QCCheckDramSetting(test)) return 0;
    if (FlagOn(test, kQcCheckDiskSize) && !QCCheckPages(test)) return 0;
    // Only the low four bits count: a byte of 0x13 satisfies form factor 3.
    if (FlagOn(test, kQcCheckFormFactor) && qc.formFactor != (page2[kFormFactorAt] & 0x0F)) {
        return StepFail(test, kErrFormFactor);
    }
    // The setting is a list position and the drive stores a code: option 2 expects 4 and option 3
    // expects 16. A position outside the list gives -1 and switches the check off.
    static constexpr int32_t kPretestOptionCodes[] = {1, 0, 4, 16};
    const int32_t optionCode = TableValue(kPretestOptionCodes, qc.pretestOption);
    if (FlagOn(test, kQcCheckPretestOption) && optionCode >= 0 &&
        page2[kPretestOptionAt] != optionCode) {
        return StepFail(test, kErrPretestOption);
    }
    static constexpr int32_t kDiskTypeWords[] = {0x0040, 0x044A, 0x848A};
    const int32_t diskType = TableValue(kDiskTypeWords, qc.diskType);
    // Compared with the first identify word and tied to no feature flag, so the default position 0
    // already demands 0x0040. Only a position outside the table skips it.
    if (diskType >= 0 && Le16(identify) != diskType) return StepFail(test, kErrDiskType);
    // A right-justified serial is exempt from the length rule; any other must have exactly snLen
    // counted characters.
    if (!SettingFlags.BarcodeSNRightJustify) {
        const size_t length =
            CountedSerialLength(reinterpret_cast<const char*>(serial), kSerialChars);
        if (static_cast<int32_t>(length) != qc.snLen) return StepFail(test, kErrSerialLength);
    }
    return 1;
}
