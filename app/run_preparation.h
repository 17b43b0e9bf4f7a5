// What a run needs before its ports start: the configuration's run
// settings, the PSID file, the signed package images, the bar-code checks,
// the firmware set and the QC start.
#pragma once

class CTestPageDlg;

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
