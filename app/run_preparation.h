// What a run needs before its ports start: the configuration's run
// settings, the PSID file, the signed package images, the bar-code checks,
// the firmware set and the QC start.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/config_file.h"

class CTestPageDlg;

// One image of a run: loaded once per run into the page, copied per port.
// The buffer always has the size of the file last read into it.
struct ImageSlot {
    bool loaded = false;
    std::vector<uint8_t> data;
};

// The selected configuration's run settings, as LoadRunSettings reads them.
struct PageRunSettings {
    int32_t TIMEOUT = 1;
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

// What the run preparation keeps on the page between Start and the ports.
struct RunPreparationState {
    PageRunSettings settings;
    // "MPISPPKG_RSA.bin", "DRAMSETPKG_RSA.bin", "PRETPKG_RSA.bin",
    // "RDTPKG_RSA.bin", "ISPPKG_RSA.bin" of "\File For Linux Tool\RSABin".
    ImageSlot rsaPackages[5];
};

// The configuration's run settings into the page; 0 when the QC settings
// cannot be loaded.
int LoadRunSettings(CTestPageDlg& page);
// Builds the firmware set of the selected configuration; nonzero on success.
int GenerateFirmwareSet(CTestPageDlg& page);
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
