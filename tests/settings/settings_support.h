// Settings words for the configuration tests: every gate of the key table
// open, or every gate closed.
#pragma once

#include "app/shell_globals.h"

namespace settingstest {

inline constexpr int32_t SettingFlagsRecord::*kGateWords[] = {
    &SettingFlagsRecord::Vavira,
    &SettingFlagsRecord::IntelL06B,
    &SettingFlagsRecord::RerevuvLog,
    &SettingFlagsRecord::B27RDT,
    &SettingFlagsRecord::ENGINEERMODE,
    &SettingFlagsRecord::EnableABS,
    &SettingFlagsRecord::EnableBasicThermalThrottle,
    &SettingFlagsRecord::EnableLoadPSID,
    &SettingFlagsRecord::ShowAdjFailBypass,
    &SettingFlagsRecord::ShowDarararezATASecurity,
    &SettingFlagsRecord::ShowDeviceCategory,
    &SettingFlagsRecord::ShowDisableSmartC7Option,
    &SettingFlagsRecord::ShowDownloadSPI,
    &SettingFlagsRecord::ShowEnableShallowErase,
    &SettingFlagsRecord::ShowFLASHODT,
    &SettingFlagsRecord::ShowGUID,
    &SettingFlagsRecord::ShowIgnoreEraseFailStatus,
    &SettingFlagsRecord::ShowL06BDirectWrite,
    &SettingFlagsRecord::ShowMoreFlashClock,
    &SettingFlagsRecord::ShowNandPECycle,
    &SettingFlagsRecord::ShowNoRAIDISP,
    &SettingFlagsRecord::ShowOutputDriveStrength,
    &SettingFlagsRecord::ShowReadCountSetting,
    &SettingFlagsRecord::ShowRun2Plane,
    &SettingFlagsRecord::ShowSataSignalAdjustment,
    &SettingFlagsRecord::ShowSetPeakTemp,
    &SettingFlagsRecord::ShowSmartC7Always0Option,
    &SettingFlagsRecord::ShowSmartOption,
    &SettingFlagsRecord::ShowSupportSCP,
    &SettingFlagsRecord::ShowTMP102,
    &SettingFlagsRecord::ShowThermalStage,
    &SettingFlagsRecord::ShowTranAdjMaxECC,
    &SettingFlagsRecord::ShowVARIZIzozavuCustomization,
    &SettingFlagsRecord::ShowWholeDriveStrongPage,
};

// B16 gates SyncMode the other way round: open while it is 0.
inline SettingFlagsRecord AllGatesOpen() {
    SettingFlagsRecord f;
    for (auto word : kGateWords) f.*word = 1;
    f.B16 = 0;
    return f;
}

inline SettingFlagsRecord AllGatesClosed() {
    SettingFlagsRecord f;
    for (auto word : kGateWords) f.*word = 0;
    f.B16 = 1;
    return f;
}

}  // namespace settingstest
