// The identity-update page's settings without its widgets: what the page
// reads from the tool state file and default.ini, the serial-number settings
// it keeps in default.ini, the rules that make an end serial from a mask and
// refresh the serial fields, and the flash tables its scan shows.
#pragma once

#include <cstdint>
#include <string>

// The serial-number settings of the page ([TEST] in default.ini).
struct UpdateCidSerialSettings {
    uint32_t Method = 0;  // UpdateCidSnMethod
    int32_t SnLen = 20;   // 10 to 20
    std::string Begin = "AA000000000000000000";
    std::string End = "AA999999999999999999";
    std::string Mask = "AA##################";
    uint32_t AutoDate = 0;
    uint32_t AutoDateAdjust = 0;
    int32_t AutoDateStart = 3;
    int32_t AutoDateEnd = 10;
    std::string HexChars;  // up to 15
};

// The page's settings.
struct UpdateCidPageSettings {
    uint32_t AutoScanDevice = 0;  // [FUNCTION] AUTOSCANDEVICE
    uint32_t Sn16 = 0;            // [OPTION] SN16: serial digits count in hexadecimal
    uint32_t ShowCid = 0;         // [OPTION] MainPageOnlyUpdateCID_Identify_ShowCID
    std::string LogPath;          // [OPTION] ENABLELOGPATH, up to 260
    uint32_t KeepSnSetting = 0;   // [TEST] KeepLastSNSetting of default.ini
    uint32_t EnableAutoTest = 0;  // [TEST] ENABLEAUTOTEST of default.ini
    UpdateCidSerialSettings Serial;
};

// The two files under the program folder: "\VUV_IR\Setting.set" and
// "\default.ini" (mapped as every other settings path).
std::string UpdateCidStateFilePath();
std::string UpdateCidDefaultIniPath();

// True when [CONTROLLER] ICVersion of the tool state file names "VX7081".
bool UpdateCidPackageMatches(const std::string& stateFile);
// The page's refusal of a package that is not the VX7081 generation's.
inline constexpr const char* kUpdateCidWrongPackageText =
    "This package is not VX7081EN's package, please check it.";
// Why the page cannot open on this program folder, or "" when it can: a
// missing program folder or tool state file is named first (by its path),
// then the refusal of the package; a state file of another generation gets
// that refusal alone.
std::string UpdateCidPackageProblem(const std::string& stateFile);
// What START refuses before any drive is written: every value of the tool
// state file and the tool defaults that its declared field refuses, and
// every key or section the program does not know, with the file and line;
// "" when there is none.
std::string UpdateCidFilesProblem(const std::string& stateFile, const std::string& defaultIni);

// The fixed serial settings that a page without KeepLastSNSetting starts with.
UpdateCidSerialSettings FixedSerialSettings();
// The serial settings from [TEST] of default.ini (the three serial texts cut
// to SNLEN characters). An SNLEN outside 10 to 20 is kept as it stands (the
// texts then read up to 20 characters): START refuses it
// (SerialStartProblem) rather than run with another length.
UpdateCidSerialSettings LoadSerialSettings(const std::string& defaultIni);
// Whether a length is one of the SN Length combo's, 10 to 20.
bool SnLenInRange(int snLen);

// What START refuses of the serial settings it would run with, or empty:
// - an SNLEN outside 10 to 20 (only default.ini can hold one; the file is
//   named, and left as it is);
// - for the methods that write the begin serial (from the range, no
//   increase), a begin serial that is not text, and for the range an end
//   serial that is not text, or a begin serial that holds anything but a
//   digit where the mask counts and the serial is stepped (increase).
// beginSource names where the begin serial came from (its edit, or the
// drive it was read from).
std::string SerialStartProblem(const UpdateCidSerialSettings& settings, bool sn16, bool increase,
                               const std::string& defaultIni, const std::string& beginSource);
// Writes the ten keys back (numbers as "%d") in one replacement of the file,
// each checked by its field; false (nothing written, failure saying why)
// when one is refused or the write failed.
bool SaveSerialSettings(const std::string& defaultIni, const UpdateCidSerialSettings& settings,
                        std::string* failure = nullptr);
// Everything the page reads at its start; with KeepLastSNSetting 0 the serial
// settings are the fixed ones.
UpdateCidPageSettings LoadUpdateCidPageSettings(const std::string& stateFile,
                                                const std::string& defaultIni);

// The end serial of a begin serial: every position where the mask has "#"
// becomes "F" (sn16) or "9".
std::string EndSerialFromMask(const std::string& begin, const std::string& mask, bool sn16);
// The mask padded with "#" to snLen characters (a longer mask is cut).
std::string PadMask(const std::string& mask, int snLen);
// The serial fields' refresh rule on what the edits hold: when the end
// serial equals the begin serial kept from before, its last three
// characters become "F" (sn16) or "9".
std::string RefreshedEndSerial(const std::string& end, const std::string& storedBegin, bool sn16);
// The Mask Start and Mask End entries: at most 20 (a larger number becomes 20).
int ClampMaskPos(int value);

// The serial settings after a scan filled the begin serial from the first
// ready drive: unless keepSn, SNLEN becomes the serial's length (within 10
// to 20) and the end serial the begin serial under the mask; the mask is
// padded with "#" to SNLEN.
void ApplyScannedSerial(UpdateCidSerialSettings& settings, const std::string& serial, bool keepSn,
                        bool sn16);

// The maker name of a flash-ID maker byte; empty for an unknown one.
std::string FlashMakerName7081(uint8_t maker);
// " (MLC)" when bit 6 of flash-ID reply byte 42 is set, else " (TLC)" when
// bit 7 is, else " (SLC)".
const char* FlashCellSuffix7081(uint8_t byte42);
// The 6-byte ID of the first of the 32 ID entries (8 bytes each from reply
// byte 48) whose maker byte is a known maker and whose next four bytes are
// below 0xFF; false when none is.
bool SelectFlashIdEntry7081(const uint8_t* reply1024, uint8_t id[6]);
