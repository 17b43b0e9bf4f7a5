// Where the firmware keeps its feature settings in the CID page (page 0 of
// the CID block, the first bytes of the set's CID bin): the firmware-set
// builder writes these fields from the production configuration, the QC
// procedure reads them back from a finished drive, and the engineering pages
// decode them. One table for all of them, so that a field can never be
// written at one place and checked at another.
//
// Offsets count from the start of the CID page; the settings area is the 128
// bytes from kSettingsAt. Bits count from the least significant.
#pragma once

#include <cstdint>

namespace cid {

struct Bit {
    uint16_t at;
    uint8_t bit;
};

inline constexpr uint16_t kSettingsAt = 384;
inline constexpr uint16_t kSettingsSize = 128;

// Identity strings ahead of the settings area.
inline constexpr uint16_t kPsidAt = 53;   // 32 characters
inline constexpr uint16_t kMsidAt = 101;  // 16 characters

// 384: NCQ, program-fail handling, early move and retire.
inline constexpr Bit kNcq{384, 1};
inline constexpr Bit kProgramFailHandle{384, 2};
inline constexpr Bit kEarlyMoveRetire{384, 4};
// 385: power management and error reporting.
inline constexpr Bit kReturnUnc{385, 2};
inline constexpr Bit kStandby{385, 3};
inline constexpr Bit kDipm{385, 4};
inline constexpr Bit kHipm{385, 5};
inline constexpr Bit kPartialToSlumber{385, 6};
// 386: UART output, maximum SATA speed (bits 2-3), ignore erase fail.
inline constexpr Bit kOutputUart{386, 0};
inline constexpr uint16_t kMaxSataSpeedAt = 386;
inline constexpr uint8_t kMaxSataSpeedShift = 2;
inline constexpr Bit kIgnoreEraseFail{386, 7};
inline constexpr Bit kAtaWriteCache{391, 4};
inline constexpr uint16_t kThermalStage1At = 397;
inline constexpr uint16_t kThermalStage2At = 398;
inline constexpr uint16_t kNandPeCycleAt = 400;  // u16
inline constexpr uint16_t kDynamicSlcSizeAt = 402;
// 419: flash ODT (low four bits), Pyrite, Opalite.
inline constexpr uint16_t kFlashOdtAt = 419;
inline constexpr Bit kPyrite{419, 6};
inline constexpr Bit kOpalite{419, 7};
// 420: security and SMART.
inline constexpr Bit kAes{420, 3};
inline constexpr Bit kTcg{420, 4};
inline constexpr Bit kIeee1667{420, 5};
inline constexpr Bit kAtaSecurity{420, 6};
inline constexpr Bit kSmart{420, 7};
inline constexpr Bit kHwWriteProtect{422, 7};
inline constexpr uint16_t kThermalStage3At = 423;
inline constexpr uint16_t kOutputDriveStrengthAt = 424;
inline constexpr uint16_t kEarlyMoveThAt = 426;
inline constexpr uint16_t kEarlyRetireThAt = 427;
// 458: temperature, reliability test, SMART C7, default flash rate.
inline constexpr Bit kFixTemperature{458, 0};
inline constexpr Bit kRdtAccessMethod{458, 1};
inline constexpr Bit kDoRdt{458, 2};
inline constexpr Bit kDoLts{458, 3};
inline constexpr Bit kPeakTemperature{458, 4};
inline constexpr Bit kSmartC7Off{458, 5};
inline constexpr Bit kSmartC7Be0{458, 6};
inline constexpr Bit kFlashDdr400{458, 7};
// 460: SCT, PHY event counters, WWN.
inline constexpr Bit kSct{460, 3};
inline constexpr Bit kPhyEvent{460, 4};
inline constexpr Bit kWwn{460, 6};
// 461: device sleep and friends.
inline constexpr Bit kDevSlp{461, 0};
inline constexpr Bit kSmartTemperatureOff{461, 1};
inline constexpr Bit kToggleDasp{461, 2};
inline constexpr Bit kSscOff{461, 3};
inline constexpr Bit kFlushDram{461, 6};
inline constexpr Bit kDevSlpNoSlumber{461, 7};
inline constexpr uint16_t kReadRetryAt = 462;
inline constexpr uint16_t kSmartVendorIdAt = 463;
inline constexpr uint16_t kTxPreEmphasisAt = 464;  // Gen1..Gen3
inline constexpr uint16_t kTxAmplitudeAt = 467;    // Gen1..Gen3
inline constexpr uint16_t kEarlyRetirePeAt = 477;  // u16
inline constexpr uint16_t kRxEqualizerAt = 479;
inline constexpr Bit kTmp102{480, 2};
inline constexpr Bit kFlashDdr500{480, 7};
// 483: flash interface and LED.
inline constexpr Bit kOdtDiffClock{483, 2};
inline constexpr Bit kForceImSetFeature{483, 4};
inline constexpr Bit kLedLowActive{483, 6};
inline constexpr Bit kL06bDirectWriteOff{483, 7};
// Temperature offset: bits 0-6 the value, bit 7 the sign (set = minus).
inline constexpr uint16_t kTemperatureOffsetAt = 490;
inline constexpr uint16_t kSscRangeAt = 492;
// One bit per flash interface speed code 0-7 of the speed list.
inline constexpr uint16_t kFlashDdrRateAt = 493;
inline constexpr uint16_t kExtendEraseAt = 494;
inline constexpr Bit kSmart5Be0{495, 0};
inline constexpr Bit kSmartC4Be0{495, 1};
inline constexpr Bit kSmartC3Be0{495, 2};
inline constexpr Bit kHardResetPinsOff{495, 6};
inline constexpr Bit kThermalThrottling{495, 7};

// The code of bits 2-3 of kMaxSataSpeedAt for a MaxSATAspeed choice (0 Gen1,
// 1 Gen2, 2 Gen3); -1 for a choice outside the list.
inline constexpr int32_t MaxSataSpeedCode(int32_t choice) {
    return choice == 0 ? 1 : choice == 1 ? 2 : choice == 2 ? 0 : -1;
}

// The early move and early retire thresholds as the firmware takes them:
// the list's 0 (Auto) stays 0, 1 (Disable) is 255, n is n - 1.
inline constexpr uint8_t EarlyThresholdByte(int32_t choice) {
    return choice == 0 ? 0 : choice == 1 ? 0xFF : static_cast<uint8_t>(choice - 1);
}

inline bool Get(const uint8_t* page, Bit b) {
    return (page[b.at] >> b.bit & 1) != 0;
}
inline void Put(uint8_t* page, Bit b, bool on) {
    if (on) {
        page[b.at] = static_cast<uint8_t>(page[b.at] | (1u << b.bit));
    } else {
        page[b.at] = static_cast<uint8_t>(page[b.at] & ~(1u << b.bit));
    }
}

}  // namespace cid
