// The "QC Test" tab page (`CQCTestPage`): checks finished drives, up to 16
// at a time, against one QC settings file of the QC folder. "Scan Drive"
// finds the drives, "QC Start" reads each ready one (flash ID, parameter
// block, CID block, IDENTIFY) and compares it item by item; row 0 shows what
// the file expects, each port's row "QC Pass" or "QC Fail" with the drive's
// values, failed values on red. The page writes nothing and changes nothing
// on the drives. The page host makes it when [OPTION] EnRirivMode is set.
//
// The reads run on a worker while the window stays live; the page holds the
// window's scan-in-progress flag meanwhile, so that no scan and no
// production run reach the drives it has open.
#pragma once

#include <functional>
#include <string>

#include "pages/qc_checks.h"
#include "pages/qc_settings_file.h"
#include "ui/dialog.h"

class QComboBox;
class QLabel;
class CQCTestSettingDlg;
namespace controls {
class CReportListCtrl;
}

// What the page asks of the window. Empty functions are skipped.
struct QCTestPageLinks {
    // The window's scan-in-progress flag, tested and set in one step: false
    // when a scan already runs. Without it the page keeps a flag of its own.
    std::function<bool()> beginScan;
    std::function<void()> endScan;
    // Runs the QC Setting dialog (tests answer it); its DoModal otherwise.
    std::function<int(CQCTestSettingDlg&)> runSettingDialog;
};

class CQCTestPage : public ui::Dialog {
  public:
    enum : int {
        IDC_QC_FILE = 1829,
        IDC_LIST = 1935,
        IDC_QC_START = 1936,
        IDC_SCAN_DRIVE = 1937,
        IDC_QC_SETTING = 2319,
        IDC_FILE_LABEL = 3101,
        IDC_FILE_NOTE = 3102,
    };
    // List columns after "Disk" and "State".
    enum Column : int {
        kColDisk = 0,
        kColState = 1,
        kColModel = 2,
        kColSerial = 3,
        kColFirmware = 4,
        kColBadBlock = 5,
        kColSata = 6,
        kColCapacity = 7,
        kColNcq = 8,
        kColDram = 9,
        kColumnCount = 10,
    };
    static constexpr int kPorts = 16;
    // Colour table indices.
    enum Colour : int {
        kBlue = 7,
        kRed = 10,
        kWhite = 13,
        kNavy = 14,
        kGreen = 15,
        kGrey = 20,
        kPaleYellow = 25,
    };

    explicit CQCTestPage(QWidget* parent = nullptr);
    ~CQCTestPage() override;

    bool OnInitDialog();
    QCTestPageLinks& Links() { return links_; }

    void OnButtonScanDrive();
    void OnButtonQCStart();
    void OnButtonQCSetting();
    void OnSelchangeQCFile();

    void ScanDrive();
    void ClearRow(int row);
    void ListQCSettingFiles();
    void LoadQCSetting(const std::string& path);
    void ShowQCSetting();
    static bool MatchSerialNumber(std::string_view expected, std::string_view actual) {
        return qccheck::MatchSerialNumber(expected, actual);
    }
    bool CheckCapacity(uint64_t sectors) const {
        const uint64_t expected = qccheck::ExpectedSectors(settings_.Config);
        return expected != 0 && sectors == expected;
    }

    // What the page holds and shows (tests, screenshots).
    controls::CReportListCtrl& List() const { return *list_; }
    const std::string& SelectedName() const { return selectedName_; }
    const qcfile::QcSettings& Settings() const { return settings_; }
    bool Loaded() const { return loaded_; }
    // The note under the combo: what is wrong with the file, if anything.
    std::string FileNote() const;
    bool Busy() const { return busy_; }

    bool OnOK() override { return false; }  // Enter does nothing

  private:
    void Build();
    bool BeginScan();
    void EndScan();
    // The reason QC Start cannot run now, or empty.
    std::string RefusalReason() const;
    void ShowPortResult(int port, qccheck::QcReadError error, const qccheck::QcDriveReplies& r);
    void SetCell(int row, int column, const std::string& text);

    controls::CReportListCtrl* list_ = nullptr;
    QLabel* note_ = nullptr;
    std::string programFolder_;
    std::string selectedName_;
    qcfile::QcSettings settings_;
    qcfile::QcLoadResult loadResult_;
    bool loaded_ = false;
    bool busy_ = false;
    bool ownScanFlag_ = false;  // the flag of a page without a window around it
    QCTestPageLinks links_;
};
