// The run's reports and logs: one row per finished port, written under
// ReportLock with one write at the end of its file.
#pragma once

class CTestPageDlg;
class VRXTest;

// Each 1 when the row was written, 0 when the file could not be written.
int RunReportTab(CTestPageDlg& page, VRXTest& test);
int RunReportText(CTestPageDlg& page, VRXTest& test, int mode);
int RunReportCsv(CTestPageDlg& page, VRXTest& test);
int DriveResultLog(CTestPageDlg& page, VRXTest& test);
int BadBlockSummary(CTestPageDlg& page, VRXTest& test);
