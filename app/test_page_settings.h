// The Test page's readers and writers of its settings files: the paths it
// builds on the program folder, the run-settings records it fills from the
// current production configuration, and the small side files (serial-number
// and PSID indicators in the tool state file, the auto-handler address, the
// bypass map). Each reader takes its file's path, so that tests hand it a
// small fixture; a missing file or key reads as its default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qc_records.h"
#include "settings/config_file.h"
#include "settings/copy_compare_patterns.h"
#include "state/run_state.h"

inline constexpr size_t kPagePathSize = 520;

// The page's files on the program folder.
struct TestPagePaths {
    char programFolder[kPagePathSize] = {};
    char defaultIni[kPagePathSize] = {};   // "\default.ini"
    char settingFile[kPagePathSize] = {};  // "\VUV_IR\Setting.set"
    char psidFile[kPagePathSize] = {};     // "\psid.txt"
};

// Fills the paths from the program folder. 0 (all paths empty) when the
// folder is unknown or a path would not fit.
int BuildTestPagePaths(TestPagePaths& paths);

// Copy-compare run settings ([TEST] COPYCOMPARE* and [CopyCmpPattern], whose
// patterns read as the settings dialog reads them: settings/copy_compare_patterns.h).
struct CopyCompareRecord {
    int32_t type = 0;
    int32_t percentage = 0;
    int32_t percentageMB = 0;
    int32_t failCount = 0;
    int32_t random = 0;
    int32_t lbaCount = 0;
    char patternOrder[kPatternOrderMaxChars + 1] = {};  // as long as the Parameter page keeps it
    // Entry k is [CopyCmpPattern] "k"; kNoPattern where that key holds none.
    int32_t patterns[kCopyComparePatternMax] = {};
    // One past the last key that holds a pattern.
    int32_t patternCount = 0;
    char configPath[kPagePathSize] = {};
};

// The serial-number rule of the configuration ([TEST] SERIALBEGIN, SNRULE,
// SNLEN + 10, SERIALMASK, SERIALEND).
struct SerialRuleRecord {
    char serialBegin[21] = {};
    int32_t snRule = 0;
    int32_t snLen = 0;
    char serialMask[21] = {};
    // [TEST] SERIALEND: rules 0 and 1 hand out no number at or beyond it.
    char serialEnd[21] = {};
};

// Everything the configuration loaders fill.
struct TestPageRunSettings {
    CopyCompareRecord copyCompare;
    QCCheckRecord qcCheck;
    CIDCheckRecord cidCheck;
    uint8_t flashId[6] = {};
    SerialRuleRecord serialRule;
};

// Configuration loaders; configFile is "\Config\<name>.ini".
void LoadCopyCompareSetting(const char* configFile, CopyCompareRecord& record);
void LoadCopyComparePattern(const char* configFile, CopyCompareRecord& record);
// 1, or 0 when the ID-table file named by the configuration cannot be read.
int LoadQCCheckSetting(const char* configFile, QCCheckRecord& qc, CIDCheckRecord& cid);
void LoadCIDCheckSetting(const char* configFile, CIDCheckRecord& record);
void LoadCIDCheckSetting(const keys::ConfigReading& file, CIDCheckRecord& record);
void LoadFlashIdFromConfig(const char* configFile, uint8_t flashId[6]);
// Bytes 8-15 of the reference ISP image of kind 0 ("ISP7093.bin", falling
// back to "ISP7092.bin"), 1 ("ISP_SelfTest.bin") or 2 ("ISP7093NR.bin") in
// "\Firmware\7093\OriginalFW\"; other kinds count as 0. 1 with target
// filled, 0 with target unchanged.
int ReadIspVersionFromImage(int kind, char target[8]);
// Clears the launch record of port (1-16) for a new run: no serial number,
// values or flags, state 0, with its port number, owner page and the scan's
// port type.
void ResetLaunchRecord(PortLaunchRecord& r, int port, void* ownerPage);
// Reads the rule, has the Parameter page rebuild its serial range, and resets
// the 16 launch records (port type from the scan). With ENAUTOBATCHMODE the
// port enables are taken from portChecks (index port - 1) when given.
void LoadSerialRule(const char* configFile, SerialRuleRecord& rule, int32_t portEnables[17],
                    const bool* portChecks);

// Serial-number indicator values per port ([SNINDICATOR] of the tool state
// file), read at Start. Texts are blank-padded to their width and always
// terminated.
struct SnIndicatorTables {
    uint8_t marks[kMaxPorts + 1] = {};
    char serial[kMaxPorts][32] = {};  // 20 characters
    char model[kMaxPorts][64] = {};   // 40 characters
    char wwn[kMaxPorts][64] = {};     // 32 characters
    char psid[kMaxPorts][64] = {};    // 32 characters
};
extern SnIndicatorTables g_SnIndicator;
void LoadSNIndicator(const char* settingFile, SnIndicatorTables& tables = g_SnIndicator);
// The same from a reading made already (Start's one reading of the file).
void LoadSNIndicator(const keys::SettingReading& file, SnIndicatorTables& tables = g_SnIndicator);

// [SNINDICATOR] "PSID%d": mark 1 "DEFAULT", 0 a 32-character PSID (copied),
// 2 anything else.
struct PsidIndicatorTables {
    uint8_t marks[kMaxPorts + 1] = {};
    char psid[kMaxPorts][33] = {};
};
extern PsidIndicatorTables g_PsidIndicator;
void LoadPSIDIndicator(const char* settingFile, PsidIndicatorTables& tables = g_PsidIndicator);
void LoadPSIDIndicator(const keys::SettingReading& file,
                       PsidIndicatorTables& tables = g_PsidIndicator);

// The auto-handler host of "\TCPIP.def".
struct TcpIpSetting {
    char hostIp[33] = {};
    int32_t hostPort = 0;
    int ip[4] = {};  // the address's four numbers; 0 where it does not parse
};
void ReadTcpIpSetting(const char* tcpIpFile, TcpIpSetting& setting);

// [MAP] VOL of the bypass map "C:\VRX_Port_Info\BypassVol.map".
inline constexpr const char* kBypassMapFile = "C:\\VRX_Port_Info\\BypassVol.map";
void ReadBypassVolumeText(const char* mapFile, char* out, size_t size);

// Writes [MAIN] PROGRAMEFUSE of the tool defaults as "%d". 1 when written.
int WriteProgramEfuseSetting(const char* defaultIni, int checked);

// "\default.ini" [TEST]: the port list's font, port count and columns.
struct PortListLayout {
    int32_t fontSize = 16;
    int32_t portCount = 16;  // NUMOFBUTTON, kept within 1..16
    int32_t shown[10] = {};  // column 1..9 shown (entry 0 unused)
    int32_t width[10] = {};  // its width in pixels
};
// The [TEST] show and width keys of columns 1..9.
struct ColumnKeys {
    const char* showKey;
    const char* widthKey;
    int32_t shownByDefault;
};
extern const ColumnKeys kPortListColumnKeys[10];
void ReadPortListLayout(const char* defaultIni, PortListLayout& layout);

// "\default.ini" [EXTRA]: the fixture COM port.
struct ComPortSetting {
    int32_t showPlc = 0;
    int32_t portIndex = 0;
    int32_t enabled = 0;
};
void ReadComPortSetting(const char* defaultIni, ComPortSetting& setting);

// [OPTION] CheckFlashIdCount kept within 3..6.
int32_t ClampCheckFlashIdCount(int32_t count);
