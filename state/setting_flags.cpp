/*
 * Reads the settings file into the process-wide SettingFlags record and the few globals beside it.
 * Each Load function makes its own reading of the file and replaces just its own fields, so the
 * rest keep what an earlier load or ResetSettingFlags left; TIMEOUT is the one field two of them
 * write. The Test page's words go through a table of key and member pointer, and
 * ReadConfigGateWords reuses that table to fill a caller's record from a reading already made.
 * SettingFileTextFault stands apart and looks at the raw bytes.
 */
#include "state/setting_flags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "state/key_fields.h"

SettingFlagsRecord SettingFlags;
std::string g_SettingFileProblems;
std::string g_SettingFileNotes;
// 2424 when the controller version names 7093AA, else 2423; g_ChipFlag is 1 or 0 to match, and
// both are set together.
int32_t g_ChipCode = 2423;
std::atomic<int32_t> g_ChipFlag{0};
uint8_t g_B16MixedSkipList[8] = {};
// 1 when the skip text was not empty, even if no number in it was usable, so it does not tell how
// many entries the list holds.
int32_t g_B16MixedSkipFlag = 0;

void ResetSettingFlags() {
    SettingFlags = SettingFlagsRecord{};
    g_ChipCode = 2423;
    g_ChipFlag = 0;
    std::memset(g_B16MixedSkipList, 0, sizeof g_B16MixedSkipList);
    g_B16MixedSkipFlag = 0;
    g_SettingFileProblems.clear();
    g_SettingFileNotes.clear();
}

void LoadMainSetting(const char* settingFile) {
    using keys::Set;
    const keys::SettingReading file(settingFile);
    // A search anywhere in the text, so a prefix or suffix around 7093AA still matches; an empty
    // version falls to 2423 and flag 0. Both globals are written on each load, so a change of
    // controller leaves nothing of the previous one.
    const bool is7093AA = file.Text(Set::CONTROLLER_ICVersion).find("7093AA") != std::string::npos;
    g_ChipCode = is7093AA ? 2424 : 2423;
    g_ChipFlag = is7093AA ? 1 : 0;
    SettingFlags.EnableStandbyFunc = file.Int(Set::FUNCTION_EnableStandbyFunc);
    // Its field holds what the buffer does: a longer title is refused, never cut.
    const std::string title = file.Text(Set::OPTION_TITLEBARSTR);
    // The title goes in as an argument, not as the format, so a percent sign in it is copied as it
    // stands.
    std::snprintf(SettingFlags.TITLEBARSTR, sizeof SettingFlags.TITLEBARSTR, "%s", title.c_str());
    SettingFlags.ENABLEMAXWINDOWS = file.Int(Set::OPTION_ENABLEMAXWINDOWS);
    SettingFlags.Vavira = file.Int(Set::OPTION_Vavira);
}

// Returns an empty string when the bytes pass, or a message naming the first control byte. A
// UTF-16 file that starts FF FE 5B 00 passes its first three bytes and is told as byte 0x00 at
// offset 3.
std::string SettingFileTextFault(const char* settingFile) {
    std::string bytes;
    // A file that cannot be read also gives an empty string, so an empty answer does not prove
    // that the file exists.
    if (!platform::fs::ReadFile(settingFile, bytes)) return {};
    // Ctrl-Z bytes that end the file mark its end, as an old editor leaves them.
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\x1A') --end;
    // Only the run of 0x1A at the very end is out of range here; one followed by other bytes is
    // reported. An empty file, or one of nothing but 0x1A, has end at 0 and passes.
    for (size_t i = 0; i < end; ++i) {
        // Without the cast a byte from 0x80 up would be negative where char is signed and fail the
        // test below; with it, accented or multi-byte text passes.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 || c == '\t' || c == '\r' || c == '\n') continue;
        // Holds the fixed words, two hex digits and even a 20-digit offset, 62 characters in all;
        // the path is joined outside it, so a long one is not cut.
        char text[96];
        std::snprintf(text, sizeof text, " is not a text file (byte 0x%02X at offset %zu)", c, i);
        return std::string(settingFile) + text +
               ": none of its settings can be read. Please restore Setting.set.";
    }
    return {};
}

void LoadPageFlags(const char* settingFile) {
    SettingFlagsRecord& f = SettingFlags;
    using keys::Set;
    const keys::SettingReading file(settingFile);
    auto word = [&file](Set id) { return file.Int(id); };
    f.PHYMODIFY = word(Set::FUNCTION_PHYMODIFY);
    f.ENABLECLEARSMARTTOOL = word(Set::OPTION_ENABLECLEARSMARTTOOL);
    // Cleared first because these three count only under ENABLECLEARSMARTTOOL: with that word 0
    // their keys are not even read, and a 1 from an earlier load would otherwise stay.
    f.ShowSecurityLock = 0;
    f.ShowDownloadMicrocode = 0;
    f.ShowSetMID = 0;
    if (f.ENABLECLEARSMARTTOOL) {
        f.ShowSecurityLock = word(Set::OPTION_ShowSecurityLock);
        f.ShowDownloadMicrocode = word(Set::OPTION_ShowDownloadMicrocode);
        f.ShowSetMID = word(Set::OPTION_ShowSetMID);
    }
    f.BeQCTool = word(Set::FUNCTION_BeQCTool);
    f.EnRirivMode = word(Set::OPTION_EnRirivMode);
    f.ENABLEPNYMODE = word(Set::OPTION_ENABLEPNYMODE);
    f.ENDARARAREZFEATURE = word(Set::OPTION_ENDARARAREZFEATURE);
    f.ENABLEPNYZUDEDI = word(Set::OPTION_ENABLEPNYZUDEDI);
    f.ENABLEATPMODE = word(Set::OPTION_ENABLEATPMODE);
    f.EnableZezaduruMode = word(Set::OPTION_EnableZezaduruMode);
    f.EnableVUZIMode = word(Set::OPTION_EnableVUZIMode);
}

namespace {

using R = SettingFlagsRecord;
// In the order the Test page reads them. ENABLELEDFIXTURE follows ENABLESORTUSB
// only when that is set, so it is read apart.
constexpr SettingWord kTestPageWords[] = {
    {keys::Set::FUNCTION_ENABLESORTUSB, &R::ENABLESORTUSB},
    {keys::Set::FUNCTION_ENPROGRAMEFUSE, &R::ENPROGRAMEFUSE},
    {keys::Set::FUNCTION_ENDEBUGLOG, &R::ENDEBUGLOG},
    {keys::Set::FUNCTION_EnAutoRunTest, &R::EnAutoRunTest},
    {keys::Set::FUNCTION_ENABLEBARCODEWWN, &R::ENABLEBARCODEWWN},
    {keys::Set::FUNCTION_ENABLEBARCODE, &R::ENABLEBARCODE},
    {keys::Set::FUNCTION_ShowTrainingWindow, &R::ShowTrainingWindow},
    {keys::Set::FUNCTION_ENDBGMODE, &R::ENDBGMODE},
    {keys::Set::FUNCTION_ENABLENETCONNECT, &R::ENABLENETCONNECT},
    {keys::Set::FUNCTION_AUTOCONNECTNET, &R::AUTOCONNECTNET},
    {keys::Set::FUNCTION_ENABLENEWPSD, &R::ENABLENEWPSD},
    {keys::Set::FUNCTION_ENABLECLEARSMARTFEATURE, &R::ENABLECLEARSMARTFEATURE},
    {keys::Set::FUNCTION_QCTestOnly, &R::QCTestOnly},
    {keys::Set::FUNCTION_OnlyCheckIfMixedFlash, &R::OnlyCheckIfMixedFlash},
    {keys::Set::FUNCTION_ENABLEAVANTWWN, &R::ENABLEAVANTWWN},
    {keys::Set::FUNCTION_OnlyCheckIfB16MixedFlash, &R::OnlyCheckIfB16MixedFlash},
    {keys::Set::FUNCTION_ENABLECPGWWN, &R::ENABLECPGWWN},
    {keys::Set::MES_ENABLEMES, &R::ENABLEMES},
    {keys::Set::SNINDICATOR_ENSNINDICATOR, &R::ENSNINDICATOR},
    {keys::Set::OPTION_EnInitCardWithSNChanger, &R::EnInitCardWithSNChanger},
    {keys::Set::OPTION_SkipWWN, &R::SkipWWN},
    {keys::Set::OPTION_SkipFillPSID, &R::SkipFillPSID},
    {keys::Set::OPTION_SETTINGBYPASSVOLUMES, &R::SETTINGBYPASSVOLUMES},
    {keys::Set::OPTION_ShowSetPeakTemp, &R::ShowSetPeakTemp},
    {keys::Set::OPTION_ShowDisableSmartC7Option, &R::ShowDisableSmartC7Option},
    {keys::Set::OPTION_ShowSmartC7Always0Option, &R::ShowSmartC7Always0Option},
    {keys::Set::OPTION_IntelL06B, &R::IntelL06B},
    {keys::Set::OPTION_ENABLEPATAPASSTHROUGHUDMA, &R::ENABLEPATAPASSTHROUGHUDMA},
    {keys::Set::OPTION_ENADATA, &R::ENADATA},
    {keys::Set::OPTION_ENABLE_MP_LOG, &R::ENABLE_MP_LOG},
    {keys::Set::OPTION_ShowForceDramECC, &R::ShowForceDramECC},
    {keys::Set::OPTION_ShowAdjFailBypass, &R::ShowAdjFailBypass},
    {keys::Set::OPTION_ShowSSCRange, &R::ShowSSCRange},
    {keys::Set::OPTION_ShowManualFlashDriving, &R::ShowManualFlashDriving},
    {keys::Set::OPTION_ENABLEADATARESULTFORMAT, &R::ENABLEADATARESULTFORMAT},
    {keys::Set::OPTION_OpenScan, &R::OpenScan},
    {keys::Set::OPTION_OpenMP, &R::OpenMP},
    {keys::Set::OPTION_FinishClose, &R::FinishClose},
    {keys::Set::OPTION_ENABLEDEFAULTWWN, &R::ENABLEDEFAULTWWN},
    {keys::Set::OPTION_ShowDownloadSPI, &R::ShowDownloadSPI},
    {keys::Set::OPTION_ShowL06BDirectWrite, &R::ShowL06BDirectWrite},
    {keys::Set::OPTION_SupportHotKey, &R::SupportHotKey},
    {keys::Set::OPTION_ENABLEERASESYSTEMBLOCK, &R::ENABLEERASESYSTEMBLOCK},
    {keys::Set::OPTION_SN16, &R::SN16},
    {keys::Set::OPTION_ForceGenesys4Port, &R::ForceGenesys4Port},
    {keys::Set::OPTION_ShowOutputDriveStrength, &R::ShowOutputDriveStrength},
    {keys::Set::OPTION_ENAUTOBATCHMODE, &R::ENAUTOBATCHMODE},
    {keys::Set::OPTION_RerevuvLog, &R::RerevuvLog},
    {keys::Set::OPTION_ShowSataSignalAdjustment, &R::ShowSataSignalAdjustment},
    {keys::Set::OPTION_ShowRun2Plane, &R::ShowRun2Plane},
    {keys::Set::OPTION_ShowNoRestriction, &R::ShowNoRestriction},
    {keys::Set::OPTION_ShowMoreFlashClock, &R::ShowMoreFlashClock},
    {keys::Set::OPTION_ShowDarararezATASecurity, &R::ShowDarararezATASecurity},
    {keys::Set::OPTION_ShowThermalStage, &R::ShowThermalStage},
    {keys::Set::OPTION_EnableBasicThermalThrottle, &R::EnableBasicThermalThrottle},
    {keys::Set::OPTION_AutoScan, &R::AutoScan},
    {keys::Set::OPTION_ShowNoRAIDISP, &R::ShowNoRAIDISP},
    {keys::Set::OPTION_AllowSLCNum, &R::AllowSLCNum},
    {keys::Set::OPTION_FrontBlockAddress, &R::FrontBlockAddress},
    {keys::Set::OPTION_ShowIgnoreEraseFailStatus, &R::ShowIgnoreEraseFailStatus},
    {keys::Set::OPTION_EnableLoadPSID, &R::EnableLoadPSID},
    {keys::Set::OPTION_ShowTranAdjMaxECC, &R::ShowTranAdjMaxECC},
    {keys::Set::OPTION_ShowDeviceCategory, &R::ShowDeviceCategory},
    {keys::Set::OPTION_ShowNandPECycle, &R::ShowNandPECycle},
    {keys::Set::OPTION_ShowPPID, &R::ShowPPID},
    {keys::Set::OPTION_CheckFlashIdCount, &R::CheckFlashIdCount},
    {keys::Set::OPTION_ShowTMP102, &R::ShowTMP102},
    {keys::Set::OPTION_ShowShortStroke, &R::ShowShortStroke},
    {keys::Set::OPTION_B16, &R::B16},
    {keys::Set::OPTION_ShowBarcodePSIDMSID, &R::ShowBarcodePSIDMSID},
    {keys::Set::OPTION_BarcodeSNRightJustify, &R::BarcodeSNRightJustify},
    {keys::Set::OPTION_ShowSmartOption, &R::ShowSmartOption},
    {keys::Set::OPTION_ShowDynamicSLCSize, &R::ShowDynamicSLCSize},
    {keys::Set::OPTION_ShowPowerOnSwapAct0, &R::ShowPowerOnSwapAct0},
    {keys::Set::OPTION_ShowWholeDriveStrongPage, &R::ShowWholeDriveStrongPage},
    {keys::Set::OPTION_DoNotCheckThermalStage, &R::DoNotCheckThermalStage},
    {keys::Set::OPTION_DoNotCheckB16Mix, &R::DoNotCheckB16Mix},
    {keys::Set::OPTION_ShowThermalThrottlingPolicy, &R::ShowThermalThrottlingPolicy},
    {keys::Set::OPTION_ShowEnableShallowErase, &R::ShowEnableShallowErase},
    {keys::Set::OPTION_ShowTestWritePerformance, &R::ShowTestWritePerformance},
    {keys::Set::OPTION_ShowReadCountSetting, &R::ShowReadCountSetting},
    {keys::Set::OPTION_ShowBackupCapTest, &R::ShowBackupCapTest},
    {keys::Set::OPTION_ShowSupportSCP, &R::ShowSupportSCP},
    {keys::Set::OPTION_ChannelCacheRead, &R::ChannelCacheRead},
    {keys::Set::OPTION_VaviraUpdateOptionToBin, &R::VaviraUpdateOptionToBin},
    {keys::Set::OPTION_WriteVaviraNewRDTOption, &R::WriteVaviraNewRDTOption},
    {keys::Set::OPTION_SNALIGNRIGHT, &R::SNALIGNRIGHT},
    {keys::Set::OPTION_ShowGUID, &R::ShowGUID},
    {keys::Set::OPTION_CheckBarcodeSNAllInput, &R::CheckBarcodeSNAllInput},
    {keys::Set::OPTION_CheckBarcodeAllInput, &R::CheckBarcodeAllInput},
    {keys::Set::OPTION_B27RDT, &R::B27RDT},
    {keys::Set::FUNCTION_ENABLEVARAVUWWN, &R::ENABLEVARAVUWWN},
    {keys::Set::OPTION_ShowVARIZIzozavuCustomization, &R::ShowVARIZIzozavuCustomization},
    {keys::Set::OPTION_DisablePartialSwapAct0, &R::DisablePartialSwapAct0},
    {keys::Set::OPTION_B27, &R::B27},
    {keys::Set::OPTION_ENGINEERMODE, &R::ENGINEERMODE},
    {keys::Set::OPTION_ShowFLASHODT, &R::ShowFLASHODT},
    {keys::Set::OPTION_HardResetNoP26P27Off, &R::HardResetNoP26P27Off},
    {keys::Set::OPTION_ENHPESSDCAPA, &R::ENHPESSDCAPA},
    {keys::Set::OPTION_DURUVEarlyMovePolicy, &R::DURUVEarlyMovePolicy},
    {keys::Set::OPTION_JudgeAct1PolicyOn, &R::JudgeAct1PolicyOn},
    {keys::Set::OPTION_DURUVInternalTest, &R::DURUVInternalTest},
    {keys::Set::OPTION_EnRizevHPSmart, &R::EnRizevHPSmart},
    {keys::Set::OPTION_EnableABS, &R::EnableABS},
    // Read here as well for the pages that share this record: the clear-SMART
    // box, the PSID changer and the flash database's list.
    {keys::Set::OPTION_ClearSmart, &R::ClearSmart},
    {keys::Set::SNINDICATOR_ENPSIDChange, &R::ENPSIDChange},
    {keys::Set::FUNCTION_UseBetaDataBase, &R::UseBetaDataBase},
};

// The words that decide which keys of a configuration are read and written
// (the gates of the configuration's key tables) and how a read value is
// corrected: Start takes them from its own reading of the file.
constexpr int32_t R::*kConfigGateWords[] = {
    &R::B16,
    &R::B27RDT,
    &R::ENABLEVARAVUWWN,
    &R::ENGINEERMODE,
    &R::EnableABS,
    &R::EnableBasicThermalThrottle,
    &R::EnableLoadPSID,
    &R::IntelL06B,
    &R::RerevuvLog,
    &R::ShowAdjFailBypass,
    &R::ShowDarararezATASecurity,
    &R::ShowDeviceCategory,
    &R::ShowDisableSmartC7Option,
    &R::ShowDownloadSPI,
    &R::ShowEnableShallowErase,
    &R::ShowFLASHODT,
    &R::ShowGUID,
    &R::ShowIgnoreEraseFailStatus,
    &R::ShowL06BDirectWrite,
    &R::ShowMoreFlashClock,
    &R::ShowNandPECycle,
    &R::ShowNoRAIDISP,
    &R::ShowOutputDriveStrength,
    &R::ShowReadCountSetting,
    &R::ShowRun2Plane,
    &R::ShowSataSignalAdjustment,
    &R::ShowSetPeakTemp,
    &R::ShowSmartC7Always0Option,
    &R::ShowSmartOption,
    &R::ShowSupportSCP,
    &R::ShowTMP102,
    &R::ShowThermalStage,
    &R::ShowTranAdjMaxECC,
    &R::ShowVARIZIzozavuCustomization,
    &R::ShowWholeDriveStrongPage,
};

// Options this tool never offers: off whatever the file says.
constexpr int32_t R::*kAlwaysOff[] = {
    &R::ShowDownloadSPI, &R::ShowNoRAIDISP,       &R::ShowDeviceCategory,
    &R::ShowShortStroke, &R::ShowPowerOnSwapAct0, &R::ShowTestWritePerformance,
};

}  // namespace

// Turns a comma-separated list of decimal numbers into up to eight bytes. "3,300,x,7" gives 3, 7
// and six zeros: 300 is out of range and x has no digits, and neither uses up a slot. A stored 0
// looks the same as an unused slot.
void ParseB16MixedSkipValue(const char* text) {
    std::memset(g_B16MixedSkipList, 0, sizeof g_B16MixedSkipList);
    g_B16MixedSkipFlag = (text && *text) ? 1 : 0;
    // Null and empty text both end here with the flag 0 and the list already cleared, so nothing
    // of an earlier parse remains.
    if (!g_B16MixedSkipFlag) return;
    size_t count = 0;
    const char* p = text;
    while (*p && count < sizeof g_B16MixedSkipList) {
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        // end equals p when strtol found no digits. Text after the digits is ignored, so "12ab"
        // gives 12, and a number too large for long comes back as the limit of long, which the
        // range test drops.
        if (end != p && value >= 0 && value <= 255) {
            g_B16MixedSkipList[count++] = static_cast<uint8_t>(value);
        }
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
}

// The order matters: the table fills the record, the always-off words are then cleared over it,
// and ENABLELEDFIXTURE and the skip list are worked out from fields just set.
void LoadTestPageSetting(const char* settingFile) {
    using keys::Set;
    const keys::SettingReading file(settingFile);
    // The whole file is checked here, once: what its fields refuse stops
    // every road that would build, allocate or write from these settings.
    g_SettingFileProblems = file.ProblemsText();
    g_SettingFileNotes = file.NotesText();
    for (const SettingWord& w : kTestPageWords) SettingFlags.*w.field = file.Int(w.id);
    for (int32_t R::*field : kAlwaysOff) SettingFlags.*field = 0;
    SettingFlags.ENABLELEDFIXTURE =
        SettingFlags.ENABLESORTUSB ? file.Int(Set::FUNCTION_ENABLELEDFIXTURE) : 0;

    // The field keeps the root short enough for the file name; a root that
    // is refused reads as the default drive.
    std::string folder = file.Text(Set::FIXUSBPORT_PortInfo_RootPath) + ":\\VRX_Port_Info";
    // A root of "D" gives a folder of 16 characters, and the file name with its backslash adds 15,
    // 31 in all, which needs 32 bytes with the closing zero; hence >= and not >.
    if (folder.size() + std::strlen("\\FixUsbPort.set") >= sizeof SettingFlags.FixUsbPortFile) {
        folder = "C:\\VRX_Port_Info";
    }
    const std::string fixedPortFile = folder + "\\FixUsbPort.set";
    std::memcpy(SettingFlags.PortInfoRoot, folder.c_str(), folder.size() + 1);
    std::memcpy(SettingFlags.FixUsbPortFile, fixedPortFile.c_str(), fixedPortFile.size() + 1);

    std::snprintf(SettingFlags.B16MixedSkipValue, sizeof SettingFlags.B16MixedSkipValue, "%s",
                  file.Text(Set::OPTION_B16MixedSkipValue).c_str());
    // Parses the copy in the record, so the list agrees with the text kept there, even where the
    // buffer cut it.
    ParseB16MixedSkipValue(SettingFlags.B16MixedSkipValue);
    SettingFlags.TIMEOUT = file.Int(Set::OPTION_TIMEOUT);
}

// Fills the gate words of the record passed in, which need not be SettingFlags, and otherwise
// touches only the always-off words. A gate word is found by walking the Test page's table, so one
// missing from that table would never be read; a new one belongs in both.
void ReadConfigGateWords(const keys::SettingReading& file, SettingFlagsRecord& flags) {
    for (const SettingWord& w : kTestPageWords) {
        if (std::find(std::begin(kConfigGateWords), std::end(kConfigGateWords), w.field) ==
            std::end(kConfigGateWords)) {
            continue;
        }
        flags.*w.field = file.Int(w.id);
    }
    // Three of the six are gate words and lose the value just read; the other three are cleared as
    // well though the loop never reads them.
    for (int32_t R::*field : kAlwaysOff) flags.*field = 0;
}

std::span<int32_t SettingFlagsRecord::*const> ConfigGateWords() {
    // The span points at an array with static storage, so it stays valid after the return.
    return kConfigGateWords;
}

// Returns the message for the TIMEOUT key, or empty text when that key has none; problems of other
// keys are passed over here.
std::string LoadTimeoutSetting(const char* settingFile) {
    // A time-out that wraps or is 0 would end a job at once (or never poll):
    // such a value is not taken, and is told.
    const keys::SettingReading file(settingFile);
    SettingFlags.TIMEOUT = file.Int(keys::Set::OPTION_TIMEOUT);
    for (const keys::KeyProblem& p : file.Problems()) {
        // The section must match exactly while the key matches in any letter case; the first match
        // ends the search.
        if (p.section == "OPTION" && platform::EqualsNoCase(p.key, "TIMEOUT")) return p.Line();
    }
    return {};
}
