// "Clear SMART Tool" (`CClearSmartPage`): a small service station for up to
// eight drives that already run their ISP firmware. Scan finds and
// identifies them; Run starts one `ClearSmartRunThread` per drive, which
// (as chosen) downloads a microcode image, clears SMART with a quick erase,
// resets the CPU, writes the MID text and sets the security lock, and
// appends the drive's row to the daily log. The page host makes this page,
// alone, when [OPTION] ENABLECLEARSMARTTOOL is set.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devio/transport.h"
#include "pages/clear_smart_log.h"
#include "pages/page_guard.h"
#include "ui/dialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class CClearSmartPage;

namespace clearsmart {

inline constexpr int kPorts = 8;
// An ISP update image is exactly this long; its version is the 8 bytes at 0x418.
inline constexpr uint32_t kMicrocodeImageSize = 0xC0C00;
inline constexpr uint32_t kMicrocodeVersionAt = 0x418;
inline constexpr uint32_t kMicrocodePieceSize = 65536;

// Port status values: the colour of the port's status line.
enum PortStatus : uint32_t { kStatusIdle = 0, kStatusDone = 4, kStatusReady = 5 };

// What a run does, taken from the page's controls when Run is pressed (a
// worker never reads a widget).
struct RunOptions {
    bool clearSmartAndErase = true;  // else "Only Quick Erase"
    bool doNotReset = true;
    bool securityLock = false;
    bool downloadMicroCode = false;
    bool onlyDownloadMicroCode = false;
    bool setMid = false;
    uint8_t mid[16] = {};  // the MID text, zero-padded
};

// One port's run.
struct ClearSmartJob {
    uint32_t port = 0;
    std::atomic<uint32_t> state{2};  // 1 started, 2 finished or not started
    std::vector<uint8_t> image;      // the page's microcode image, copied
    CClearSmartPage* page = nullptr;
    LogRow row;
    RunOptions options;
};

// 1 when the firmware-version record (system data page 0) is one this
// tool serves: letter above 'P', or 'P' with digits above 1205, or 1205 with
// a sub-letter from 'B' on.
int FwVersionSupported(const uint8_t* systemData);
// The drive information text of an IDENTIFY block ("FW Version: ", "SN: ",
// "Model Name: ", "WWN: "); with identify null the labels stand empty.
std::string DriveInfoText(const uint8_t* identify);
// A drive's text field for a person: printable ASCII up to the first NUL,
// without trailing blanks.
std::string IdentifyText(const uint8_t* bytes, size_t length);

// The image in 64 KB pieces by DOWNLOAD MICROCODE with offsets, the last
// piece the remaining 3 KB; the first failing piece ends it. 1, or 0.
int DownloadMicroCodeImage(DriveHandle handle, TransportMode transportMode, const uint8_t* image);

}  // namespace clearsmart

// The per-port sequence, on a worker of its own.
void ClearSmartRunThread(clearsmart::ClearSmartJob* job);

class CClearSmartPage : public ui::Dialog {
  public:
    enum : int {
        IDC_RUN = 1904,
        IDC_SCAN_DRIVE = 1905,
        IDC_STATUS_FIRST = 1906,  // 1906-1913: ports 1-8
        IDC_INFO_FIRST = 1914,    // 1914-1921
        IDC_SECURITY_LOCK = 1024,
        IDC_DOWNLOAD_MICROCODE = 1048,
        IDC_ONLY_DOWNLOAD_MICROCODE = 1069,
        IDC_SET_MID = 1070,
        IDC_SATA_INTERFACE = 2100,
        IDC_DO_NOT_RESET = 2167,
        IDC_CLEAR_SMART_AND_ERASE = 2194,
        IDC_ONLY_QUICK_ERASE = 2195,
        IDC_ISP_SELECTION = 2261,
        IDC_LOAD_BIN = 2262,
        IDC_ISP_VERSION = 2263,
        IDC_BIN_PATH = 2264,
        IDC_EDIT = 2273,
        IDC_MID_LABEL = 2275,
        IDC_MID = 2276,
        IDC_LOCK_CONFIG = 2277,
    };

    explicit CClearSmartPage(QWidget* parent = nullptr);
    // Waits for the port workers still running.
    ~CClearSmartPage() override;

    bool OnInitDialog();
    void OnScanDrive();
    // Port discovery: the drives 0-23 onto ports from 1 on.
    void OnBUTTONCSScanDrive();
    void OnRun();
    void OnSataInterface();
    void OnClearSmartAndQuickErase();
    void OnOnlyQuickErase();
    void OnDownloadMicroCode();
    void OnOnlyDownloadMicroCode();
    void OnLoadBin();
    // 1 when the stored microcode file can be read and has the image's size.
    int CheckBinFile();
    void OnEdit();
    void OnLockConfig();
    void EnableOptionControls(int enable);

    // From the workers: the port's status value and line, its information
    // text. Any thread; the widgets change on the user-interface thread.
    void SetPortStatus(int port, uint32_t status, const std::string& text);
    void SetPortInfo(int port, const std::string& text);
    void AppendLogRow(clearsmart::LogRow& row);

    uint32_t PortStatusOf(int port) const;
    QString StatusText(int port) const;
    QString InfoText(int port) const;
    bool PortPresent(int port) const {
        return port >= 1 && port <= clearsmart::kPorts && present_[port];
    }
    // True from Run until every port's worker has ended and its last line is
    // shown; the page's controls (but Run, which says why it refuses) are
    // held still meanwhile.
    bool Running() const { return runHold_.has_value(); }
    clearsmart::DailyLog& Log() { return log_; }
    const std::vector<uint8_t>& Image() const { return image_; }
    const std::string& BinPath() const { return binPath_; }

    // The password question of "Edit" (tests answer it): 1 accepted.
    std::function<int()> askPassword;
    // The day the log is named after (tests pin it): year, month, day.
    std::function<void(int&, int&, int&)> today;

  private:
    bool Checked(int id) const;
    void SetChecked(int id, bool on);
    void Enable(int id, bool on);
    void Show(int id, bool on);
    void ShowStatusColour(int port);
    void JoinWorkers();
    // The scan's discovery and per-port identification, the page held.
    void ScanPorts();
    // On the user-interface thread, after the worker's last lines: the
    // controls come back when the last worker has ended.
    void WorkerEnded();
    // Reads the microcode file into the image; 1, or 0 after its message.
    int LoadBinFile(const std::string& path);

    std::string binPath_;
    std::vector<uint8_t> image_;
    clearsmart::DailyLog log_;
    std::atomic<uint32_t> status_[clearsmart::kPorts + 1] = {};
    uint8_t present_[clearsmart::kPorts + 1] = {};
    std::unique_ptr<clearsmart::ClearSmartJob> jobs_[clearsmart::kPorts + 1];
    std::thread workers_[clearsmart::kPorts + 1];
    bool scanning_ = false;
    // A scan or a run holds the page (PageBusy); the run's hold lives from
    // Run until its last worker has ended.
    bool busy_ = false;
    std::optional<PageBusy> runHold_;
    int workersRunning_ = 0;
    bool scanComplete_ = false;
    QLabel* status_lines_[clearsmart::kPorts + 1] = {};
    QPlainTextEdit* info_[clearsmart::kPorts + 1] = {};
};
