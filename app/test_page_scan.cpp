// The Test page's drive scan.
#include "app/test_page_scan.h"

#include "app/test_page_dlg.h"

void OnButtonScanusb(CTestPageDlg&) {}
