// The "PE Test Result" page (`CPETestResultPage`): finds the blocks in
// which a drive's RDT firmware recorded each program/erase test loop (or
// takes saved loop files from a folder), classifies every page, plane and
// die, and writes the fail reports, the block- and plane-based logs, the raw
// loop files and the error-bit tables. The analysis runs on a worker; the
// page polls it with a timer and the worker hands its lines and progress to
// the user-interface thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devio/port_claim.h"
#include "devio/transport.h"
#include "pages/pe_stream.h"
#include "ui/dialog.h"

class QComboBox;
class QListWidget;
class QProgressBar;

class CPETestResultPage : public ui::Dialog {
  public:
    enum : int {
        IDC_PORT = 2042,
        IDC_TOTAL_LOOPS = 2043,
        IDC_TEST_LOOP = 2045,
        IDC_MAX_TABLE = 2046,
        IDC_AVERAGE_TABLE = 2047,
        IDC_REPORT = 2048,
        IDC_RAW_DATA = 2049,
        IDC_BLOCK_BASE = 2050,
        IDC_ANALYSIS = 2051,
        IDC_PROGRESS = 2052,
        IDC_TARGET_ECC = 2053,
        IDC_PLANE_BASE = 2054,
        IDC_DISPLAY = 2055,
        IDC_FROM_BIN = 2062,
        IDC_BROWSE = 2063,
        IDC_BIN_FOLDER = 2064,
        IDC_SAVE = 1031,
        IDC_STOP = 1080,
        kTimerId = 222,
    };

    explicit CPETestResultPage(QWidget* parent = nullptr);
    ~CPETestResultPage() override;

    bool OnInitDialog();
    // Refills the port combo from the last scan.
    void FillPortCombo();
    void OnSelchangePort();
    void OnSelchangeTotalLoops();
    void OnAnalysis();
    void OnSave();
    void OnStop();
    void OnBrowse();
    void OnFromBinFile();
    void OnTimer();
    bool OnOK() override { return false; }

    bool Running() const { return running_; }
    std::vector<std::string> ReportLines() const;
    int Progress() const;
    // The name the files of the last analysis carry.
    const std::string& DriveName() const { return name_; }

    // The worker's record: everything it needs, taken from the controls
    // before it starts, and the flags the two threads share.
    struct Work {
        bool fromFiles = false;
        bool save = false;
        bool rawData = false;
        bool blockBase = false;
        bool planeBase = false;
        bool maxTable = false;
        bool averageTable = false;
        pe::Display display = pe::Display::kBlock;
        uint32_t threshold = 0;
        uint32_t totalLoops = 1;
        int testLoop = 0;    // 0: all loops; n: loop n - 1
        std::string folder;  // where the logs and raw files go
        std::string separator = "\\";
        std::string name;
        int port = -1;
        // The drive is the page's from its first command to the analysis's end.
        PortDrive drive{"PE Test Result"};
        DriveHandle handle = INVALID_HANDLE_VALUE;
        pe::Geometry geometry;
        std::atomic<bool> userBreak{false};
        std::atomic<bool> done{false};
    };

  private:
    void RefillTestLoops();
    void EnableControls(bool enable);
    void ApplySource();
    bool Checked(int id) const;
    void Worker(Work* work);
    // The worker's way to the widgets.
    void PostLine(const Work& work, const std::string& line);
    void PostProgress(int percent);

    QComboBox* port_ = nullptr;
    QComboBox* totalLoops_ = nullptr;
    QComboBox* testLoop_ = nullptr;
    QComboBox* display_ = nullptr;
    QListWidget* report_ = nullptr;
    QProgressBar* progress_ = nullptr;

    std::unique_ptr<Work> work_;
    std::thread thread_;
    bool running_ = false;
    bool saveNext_ = false;  // SAVE: the same files, no report lines
    bool finished_ = false;  // set on the user-interface thread by the worker's last message
    std::string name_;
};
