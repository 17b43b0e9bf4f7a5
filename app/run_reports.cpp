// The run's reports and logs.
#include "app/run_reports.h"

#include "app/test_page_dlg.h"
#include "engine/port_object.h"

int RunReportTab(CTestPageDlg&, VRXTest&) { return 0; }
int RunReportText(CTestPageDlg&, VRXTest&, int) { return 0; }
int RunReportCsv(CTestPageDlg&, VRXTest&) { return 0; }
int DriveResultLog(CTestPageDlg&, VRXTest&) { return 0; }
int BadBlockSummary(CTestPageDlg&, VRXTest&) { return 0; }
