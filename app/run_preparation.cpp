// Run preparation.
#include "app/run_preparation.h"

#include "app/test_page_dlg.h"

int LoadRunSettings(CTestPageDlg&) { return 1; }
int GenerateFirmwareSet(CTestPageDlg&) { return 1; }
void LoadRsaPackageBins(CTestPageDlg&) {}
int LoadPsidFile(CTestPageDlg&) { return 0; }
int TakeNextPsid(CTestPageDlg&, char*) { return 0; }
int WritePsidFile(CTestPageDlg&) { return 0; }
void LoadSnChangerOptions(CTestPageDlg&) {}
int CheckBarcodeEntries(CTestPageDlg&) { return 1; }
void ClearBarcodeTables() {}
