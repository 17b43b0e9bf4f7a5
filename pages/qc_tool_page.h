// The "QC Tool" tab page (`CQCToolPage`): checks up to 8 finished drives
// against a QC settings file of the QC Tool dialect. The operator picks a
// file, scans ("Scan Drive", or "Fix Usb Port" to bind the fixed USB ports
// first) and presses "QC Start": each ready drive is read through the older
// vendor transport and its row shows "QC Pass" or "QC Fail" with the drive's
// values, the failed ones on red.
//
// Everything runs on the window's thread, one port after the other; the
// window's events are handled between two ports, with the page's controls
// held still until the last port is done. A QC
// check never runs on a file it cannot read or whose values it would take
// for something else (a QC Test file), nor while a production run uses the
// drives; a port's read failure is shown in its row and the next port goes
// on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devio/transport.h"
#include "pages/qc_settings_file.h"
#include "pages/qc_tool_checks.h"
#include "ui/dialog.h"

namespace controls {
class CReportListCtrl;
}
class CQCToolSettingDlg;
class QComboBox;

namespace qctool {
inline constexpr int kPortCount = 8;
inline constexpr int kColumnCount = 11;
// Colours of the report list's table.
inline constexpr int kBlue = 7;
inline constexpr int kRed = 10;
inline constexpr int kWhite = 13;
inline constexpr int kNavy = 14;
inline constexpr int kGreen = 15;
inline constexpr int kGrey = 20;
inline constexpr int kPaleYellow = 25;

// The five reads of one drive, with the text of the first that fails and,
// where its reply was refused as no answer of its kind (or a parameter page
// names ISP copies outside the flash-ID reply's system blocks), why in
// *cause (else nullptr). The drive must be open; it is not closed here.
bool ReadQcToolReplies(DriveHandle handle, QcToolReplies& replies, const char** failure,
                       const char** cause);
}  // namespace qctool

class CQCToolPage : public ui::Dialog {
  public:
    enum : int {
        IDC_QC_START = 1811,
        IDC_SCAN_DRIVE = 1812,
        IDC_QC_SETTING = 1813,
        IDC_LIST = 1815,
        IDC_FILE_COMBO = 1829,
        IDC_FIX_USB_PORT = 1873,
    };

    explicit CQCToolPage(QWidget* parent = nullptr);
    ~CQCToolPage() override;

    int OnInitDialog();

    void OnButtonScanDrive();
    void OnButtonQCSetting();
    void OnButtonQCStart();
    void OnSelchangeQCFile();
    void OnButtonFixUsbPort();

    // Empties columns 2 to 10 of a row.
    void ClearRow(int row);
    // The fixed-port file and mode, the tester port map. False when the
    // fixed-port folder or file could not be made: the error is shown and
    // fixed-port use stays off, the rest of the page works.
    bool LoadFixUsbPortSetting();
    // [TEST] NUMOFBUTTON of "\Config\default.ini" (8 when missing).
    void ReadNumOfButton();
    void ListQCSettingFiles();
    // The drive walk of a scan.
    void ScanDrive();

    controls::CReportListCtrl* List() const { return list_; }
    QComboBox* FileCombo() const;
    const std::string& SelectedName() const { return selectedName_; }
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& FixedPortFile() const { return fixedPortFile_; }
    int NumOfButton() const { return numOfButton_; }
    // The values row 0 shows, as the selected file holds them.
    const qcfile::QcSettings& ShownSettings() const { return shown_; }

    // Runs the QC Setting dialog; modal by default, replaced by tests.
    std::function<int(CQCToolSettingDlg&)> runSettingDialog;

  private:
    void Build();
    void CheckPort(int port, const qcfile::QcSettings& settings);
    void ShowPortFailure(int row, const std::string& text);
    void WriteBackFixedPorts();

    controls::CReportListCtrl* list_ = nullptr;
    std::string programFolder_;
    std::string settingFile_;
    std::string defaultConfigFile_;
    std::string selectedName_;
    std::string fixedPortFile_;
    bool fixPortRequest_ = false;
    bool fixedPortsUsable_ = true;
    bool scanDone_ = false;
    // QC Start holds the page (PageBusy): it handles events between ports.
    bool busy_ = false;
    int numOfButton_ = 8;
    qcfile::QcSettings shown_;
};
