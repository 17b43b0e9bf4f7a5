// Settings words for the configuration tests: every gate of the key table
// open, or every gate closed.
#pragma once

#include "state/setting_flags.h"

namespace settingstest {

// Every [OPTION] word that opens or closes a row of the key table, by its key.
struct GateWord {
    const char* key;
    // A pointer to member names a word without an object, so one loop can set that word in
    // whichever record it is given, as f.*g.word.
    int32_t SettingFlagsRecord::*word;
};
// A gate missing from this list keeps the record's own default in both functions below, so a new
// gate of the key table needs a row here to be opened and closed by the tests. B16 has no row
// because its sense is reversed; each function sets it by itself.
inline constexpr GateWord kGateWords[] = {
    {"Vavira", &SettingFlagsRecord::Vavira},
    {"IntelL06B", &SettingFlagsRecord::IntelL06B},
    {"RerevuvLog", &SettingFlagsRecord::RerevuvLog},
    {"B27RDT", &SettingFlagsRecord::B27RDT},
    {"ENGINEERMODE", &SettingFlagsRecord::ENGINEERMODE},
    {"EnableABS", &SettingFlagsRecord::EnableABS},
    {"EnableBasicThermalThrottle", &SettingFlagsRecord::EnableBasicThermalThrottle},
    {"EnableLoadPSID", &SettingFlagsRecord::EnableLoadPSID},
    {"ShowAdjFailBypass", &SettingFlagsRecord::ShowAdjFailBypass},
    {"ShowDarararezATASecurity", &SettingFlagsRecord::ShowDarararezATASecurity},
    {"ShowDeviceCategory", &SettingFlagsRecord::ShowDeviceCategory},
    {"ShowDisableSmartC7Option", &SettingFlagsRecord::ShowDisableSmartC7Option},
    {"ShowDownloadSPI", &SettingFlagsRecord::ShowDownloadSPI},
    {"ShowEnableShallowErase", &SettingFlagsRecord::ShowEnableShallowErase},
    {"ShowFLASHODT", &SettingFlagsRecord::ShowFLASHODT},
    {"ShowGUID", &SettingFlagsRecord::ShowGUID},
    {"ShowIgnoreEraseFailStatus", &SettingFlagsRecord::ShowIgnoreEraseFailStatus},
    {"ShowL06BDirectWrite", &SettingFlagsRecord::ShowL06BDirectWrite},
    {"ShowMoreFlashClock", &SettingFlagsRecord::ShowMoreFlashClock},
    {"ShowNandPECycle", &SettingFlagsRecord::ShowNandPECycle},
    {"ShowNoRAIDISP", &SettingFlagsRecord::ShowNoRAIDISP},
    {"ShowOutputDriveStrength", &SettingFlagsRecord::ShowOutputDriveStrength},
    {"ShowReadCountSetting", &SettingFlagsRecord::ShowReadCountSetting},
    {"ShowRun2Plane", &SettingFlagsRecord::ShowRun2Plane},
    {"ShowSataSignalAdjustment", &SettingFlagsRecord::ShowSataSignalAdjustment},
    {"ShowSetPeakTemp", &SettingFlagsRecord::ShowSetPeakTemp},
    {"ShowSmartC7Always0Option", &SettingFlagsRecord::ShowSmartC7Always0Option},
    {"ShowSmartOption", &SettingFlagsRecord::ShowSmartOption},
    {"ShowSupportSCP", &SettingFlagsRecord::ShowSupportSCP},
    {"ShowTMP102", &SettingFlagsRecord::ShowTMP102},
    {"ShowThermalStage", &SettingFlagsRecord::ShowThermalStage},
    {"ShowTranAdjMaxECC", &SettingFlagsRecord::ShowTranAdjMaxECC},
    {"ShowVARIZIzozavuCustomization", &SettingFlagsRecord::ShowVARIZIzozavuCustomization},
    {"ShowWholeDriveStrongPage", &SettingFlagsRecord::ShowWholeDriveStrongPage},
};

// B16 gates SyncMode the other way round: open while it is 0.
inline SettingFlagsRecord AllGatesOpen() {
    SettingFlagsRecord f;
    // Any nonzero value would do for a simple test of the word; 1 is what both loops' callers see
    // as an open gate.
    for (const GateWord& g : kGateWords) f.*g.word = 1;
    // Putting B16 into the list would set it to 1 here and so close SyncMode in the record that
    // should have everything open.
    f.B16 = 0;
    return f;
}

// The exact opposite of AllGatesOpen: the listed words go to 0 and B16 goes to 1, so a word that
// is in neither place reads the same in both records.
inline SettingFlagsRecord AllGatesClosed() {
    SettingFlagsRecord f;
    for (const GateWord& g : kGateWords) f.*g.word = 0;
    f.B16 = 1;
    return f;
}

}  // namespace settingstest
