// What a run needs before its ports start: the configuration's run
// settings, the PSID file, the signed package images, the bar-code checks,
// the firmware set and the QC start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/firmware_set.h"

class CTestPageDlg;

// One image of a run: loaded once per run into the page, copied per port.
// The buffer always has the size of the file last read into it.
struct ImageSlot {
    bool loaded = false;
    std::vector<uint8_t> data;
};

// The selected configuration's run settings, as LoadRunSettings reads them.
struct PageRunSettings {
    int32_t TIMEOUT = kDefaultRunTimeoutSeconds;
    char MODELSTRING[41] = {};
    int32_t PRETEST = 1;
    int32_t PRETEST_OPTION = 0;
    int32_t DOWNLOADISP = 1;
    int32_t ISP_TYPE = 0;
    int32_t COPYCOMPARE = 1;
    int32_t DoRDT = 0;
    int32_t CHECKRDT = 1;
    int32_t QC = 1;
    int32_t AdjustChannelCE = 0;
    uint8_t RestrictCE[4] = {};  // [CID] RestrictCH0CE..RestrictCH3CE
    int32_t WWN16 = 1;
    int32_t EnLoadPSIDFile = 0;
    int32_t flashNameB16B17 = 0;  // [TEST] FLASHNAME names a B16 or B17 flash
    int32_t AES = 0;
    int32_t TCG = 0;
    int32_t EnVARAVUWWN = 0;
    int32_t EnCISCOWWN = 0;
    // DRAMSetting, DRAMSize, DRAMVENDOR, DRAMCLOCK, DUALDRAM, DRAMTESTLOOP,
    // EnableDramECC, ForceDramECC.
    int32_t dram[8] = {};
    // The whole configuration, for the engine's run settings.
    ConfigOptions options;
};

// One line of the PSID file.
struct PsidRecord {
    bool used = false;
    char psid[33] = {};
};

// What the last firmware-set build was made from, for the run's logs.
struct RunBuildSummary {
    std::string configName;
    std::string firmwareFiles[3];
    std::string flashName;
    // The flash-ID bytes of the flash database record the set was built with.
    uint8_t flashId[6] = {};
    std::string serialBegin;
    std::string serialEnd;
    // "%.4d/%.2d/%.2d %.2d:%.2d:%.2d"
    std::string builtAt;
    // What the build wrote into the CID beyond the file's [CID] keys.
    BuiltCidValues cid;
};

// What the run preparation keeps on the page between Start and the ports.
struct RunPreparationState {
    // The tool state file as this Start (or QC start) read it, once: its
    // checks, the configuration's load, the build and the port threads'
    // reloads take the gate words from here (CheckSettingFiles makes it).
    std::optional<ToolStateWords> words;
    PageRunSettings settings;
    // "RDTPKG_RSA.bin" of the signed set; its other packages go to the
    // page's image slots (RsaPackageSlot).
    ImageSlot rdtPackage;
    // The PSID file's lines in file order; psidLoaded once a load succeeded.
    std::vector<PsidRecord> psids;
    bool psidLoaded = false;
    RunBuildSummary build;
};

inline constexpr const char* kRsaPackageNames[5] = {"MPISPPKG_RSA.bin", "DRAMSETPKG_RSA.bin",
                                                    "PRETPKG_RSA.bin", "RDTPKG_RSA.bin",
                                                    "ISPPKG_RSA.bin"};

struct TestPageRunState;
// Where LoadRsaPackageBins puts package i of kRsaPackageNames: the MPISP,
// DRAMSET, pretest and ISP packages are the signed set's images that each
// port copies.
ImageSlot& RsaPackageSlot(TestPageRunState& state, int i);

// The bar-code entries of ports 1-16 (index port - 1), filled by the bar-code
// entry dialogs and read by the scan and Start.
struct BarcodeTables {
    char serial[16][64] = {};
    char wwn[16][17] = {};
    char ppid[16][24] = {};
    char psid[16][32] = {};
    char msid[16][16] = {};
    // The entries were taken from the dialog.
    int32_t entered = 0;
    // The serial numbers or WWNs are not required for this batch.
    int32_t serialWaived = 0;
    int32_t wwnWaived = 0;
};
extern BarcodeTables g_BarcodeTables;

// One of the quick modes (erase the system block, clear S.M.A.R.T., the
// mixed-flash checks) is on: they need no bar codes.
bool QuickModeOn(CTestPageDlg& page);

// The configuration's run settings into the page; 0 (after a box) when a
// value can't be used as written or the QC settings cannot be loaded.
int LoadRunSettings(CTestPageDlg& page);
// Builds the firmware set of the selected configuration; nonzero on success.
int GenerateFirmwareSet(CTestPageDlg& page);
// After LoadRunSettings: the QC's CID check expects what a build of the
// configuration writes (BuiltCidValuesOf: the values as the build reads
// them, the drive strength from the configuration's choice and its flash),
// not a [CID] ODS_VALUE that was saved for another flash nor a [CID] copy
// of a [TEST] word. Start gives what its build wrote; the QC button what the
// build would write.
void ExpectBuiltCidValues(CTestPageDlg& page, const BuiltCidValues& built);
// The signed package images into the page's slots ([OPTION] Vavira).
void LoadRsaPackageBins(CTestPageDlg& page);
// The PSID file: load it, take the next unused PSID (psid holds 33
// characters), write the unused ones back. Each 1 on success.
int LoadPsidFile(CTestPageDlg& page);
int TakeNextPsid(CTestPageDlg& page, char* psid);
int WritePsidFile(CTestPageDlg& page);
// [OPTION] EnInitCardWithSNChanger, SkipWWN and the [SNINDICATOR] tables.
void LoadSnChangerOptions(CTestPageDlg& page);
// 1 when every bar-code entry a run needs is there, else 0 (after a message).
int CheckBarcodeEntries(CTestPageDlg& page);
void ClearBarcodeTables();
// The local time as the run's start and end times and the build show it,
// "%.4d/%.2d/%.2d %.2d:%.2d:%.2d".
std::string LocalTimeText();

// [TEST] DRAMSetting .. ForceDramECC of the configuration; 1.
int LoadDramSettings(CTestPageDlg& page);
// [OPTION] B16MixedSkipValue into g_B16MixedSkipList and its flag.
void ParseB16SkipValues();
// The option pairs that cannot work together, each said in a box.
void WarnOptionConflicts(CTestPageDlg& page);
// The QC button in Start's place, the options a QC run has no use for hidden.
void ArrangeQcLayout(CTestPageDlg& page);
// The QC button: after a finished scan, QCTestOnly set and the QC start.
void OnButtonQc(CTestPageDlg& page);
// The QC start: Start without the firmware-set build and the bar-code and
// PSID checks, with the QC check's settings and the images loaded, on
// Start's roads (the host's, auto-test mode, every ready port at once).
// Pressed while its run is active it stops that run (StopQcRun).
void OnButtonQcStart(CTestPageDlg& page);
// The QC run stopped: its auto-test mode ended, the run clock and the
// launcher timer killed, the captions and buttons back, the stop time shown.
// Ports already started run to their end.
void StopQcRun(CTestPageDlg& page);
// The plain firmware set that Start builds without [OPTION] Vavira: the
// configuration's bins merged and copied into "\CSS\" (and, with
// ENABLEBARCODEWWN, the ISP image for the Linux tool). 1, or 0 after its box.
int BuildFirmwareBin(CTestPageDlg& page);
