// The Test page's drive scan: finds the drives, reads each one's flash ID,
// parameter block and IDENTIFY data, and fills the port rows and tiles.
#pragma once

class CTestPageDlg;

// Scan Drive, OpenScan and every other scan request.
void OnButtonScanusb(CTestPageDlg& page);
