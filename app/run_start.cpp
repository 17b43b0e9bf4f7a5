// Start and the serial-number allocation.
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"

std::atomic<uint8_t> PortPassFail[kMaxPorts + 1];

void OnBUTTONStart(CTestPageDlg&) {}

void AllocateSNAndStartPorts(CTestPageDlg&) {}
