/*
 * Drives the Clear SMART page: a scan finds which ports hold a usable drive, and a run then starts
 * one worker thread for each of them. The scan leaves its verdict in present_, which OnRun reads.
 * Each worker gets its own job with a copy of the options and the microcode image, and PortRun
 * takes the drive through the chosen steps, stopping at the first failure. Workers reach the
 * widgets through calls posted to the UI thread. A hold on the page lasts from the start of a run
 * until WorkerEnded has counted the last worker out.
 */
#include "pages/clear_smart_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "devio/device_info.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/page_scan.h"
#include "devio/port_claim.h"
#include "devio/program_files.h"
#include "devio/system_helpers.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "pages/fixture_recovery.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "settings/password_dlg.h"
#include "state/limits.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

using namespace clearsmart;

namespace {

// The IDs of the controls that Edit unlocks and Lock Config locks again.
constexpr int kOptionControls[] = {
    CClearSmartPage::IDC_DO_NOT_RESET,
    CClearSmartPage::IDC_SET_MID,
    CClearSmartPage::IDC_SECURITY_LOCK,
    CClearSmartPage::IDC_DOWNLOAD_MICROCODE,
    CClearSmartPage::IDC_ONLY_DOWNLOAD_MICROCODE,
    CClearSmartPage::IDC_LOAD_BIN,
    CClearSmartPage::IDC_CLEAR_SMART_AND_ERASE,
    CClearSmartPage::IDC_ONLY_QUICK_ERASE,
    CClearSmartPage::IDC_MID,
    CClearSmartPage::IDC_LOCK_CONFIG,
};

// The controls of the microcode download option.
constexpr int kDownloadControls[] = {
    CClearSmartPage::IDC_DOWNLOAD_MICROCODE, CClearSmartPage::IDC_ONLY_DOWNLOAD_MICROCODE,
    CClearSmartPage::IDC_ISP_SELECTION,      CClearSmartPage::IDC_LOAD_BIN,
    CClearSmartPage::IDC_ISP_VERSION,        CClearSmartPage::IDC_BIN_PATH,
};

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// IDENTIFY words are stored low byte first: bytes 0x34, 0x12 give 0x1234.
int IdentifyWord(const uint8_t* identify, int word) {
    return identify[2 * word] | identify[2 * word + 1] << 8;
}

}  // namespace

namespace clearsmart {

// Compares a version of the form letter, four digits, letter, held in bytes 8 to 13, so data needs
// at least 14 bytes. The first letter decides unless it is P, then the number, then the last
// letter. P1205B and P1206A pass, P1205A and P1204Z fail, and a version starting with Q passes
// without its digits being looked at.
int FwVersionSupported(const uint8_t* data) {
    const uint8_t letter = data[8];
    if (letter < 'P') return 0;
    if (letter > 'P') return 1;
    int digits = 0;
    for (int i = 9; i <= 12; ++i) {
        // A record without four digits is not a version this tool knows.
        if (data[i] < '0' || data[i] > '9') return 0;
        digits = digits * 10 + (data[i] - '0');
    }
    if (digits < 1205) return 0;
    if (digits == 1205 && data[13] < 'B') return 0;
    return 1;
}

// Stops at the first NUL or at length, whichever comes first, so the bytes need no terminator.
// Unprintable bytes become question marks, and trailing blanks are dropped while leading ones
// stay.
std::string IdentifyText(const uint8_t* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length && bytes[i] != 0; ++i) {
        const uint8_t c = bytes[i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A null identify is allowed and gives the same labels with nothing after them; callers pass it
// when the IDENTIFY read failed.
std::string DriveInfoText(const uint8_t* identify) {
    std::string firmware, serial, model, wwn;
    if (identify != nullptr) {
        // One buffer serves all three copies and is sized for the longest, the 40-character model.
        // The length given to IdentifyText keeps leftovers of an earlier copy out of a shorter
        // text.
        uint8_t buffer[40];
        CopyIdentifyFirmware(identify, buffer);
        firmware = IdentifyText(buffer, 8);
        CopyIdentifySerial(identify, buffer);
        serial = IdentifyText(buffer, 20);
        CopyIdentifyModel(identify, buffer);
        model = IdentifyText(buffer, 40);
        for (int word = 108; word <= 111; ++word) {
            char pair[8];
            const int value = IdentifyWord(identify, word);
            // Printed high byte first, so a word of 0x5012 reads 5012 and the four words make 16
            // digits.
            std::snprintf(pair, sizeof pair, "%.2X%.2X", value >> 8, value & 0xFF);
            wwn += pair;
        }
    }
    return "FW Version: " + firmware + "\r\n\r\nSN: " + serial + "\r\n\r\nModel Name: " + model +
           "\r\n\r\nWWN: " + wwn + "\r\n\r\n";
}

// Sends the image in pieces and stops at the first one refused, returning 0 with the earlier
// pieces already sent. The image must hold kMicrocodeImageSize bytes.
int DownloadMicroCodeImage(DriveHandle handle, TransportMode transportMode, const uint8_t* image) {
    for (uint32_t offset = 0; offset < kMicrocodeImageSize; offset += kMicrocodePieceSize) {
        // The last piece is cut to what is left, so nothing past the end of the image is read. The
        // command takes offset and length in 512-byte sectors: byte offset 1024 goes out as 2.
        const uint32_t length = std::min(kMicrocodePieceSize, kMicrocodeImageSize - offset);
        CmdStatus status{};
        if (!DownloadMicrocode(&status, handle, static_cast<uint16_t>(offset / 512), 3,
                               static_cast<uint8_t>(length / 512), image + offset, length, 30,
                               transportMode)) {
            return 0;
        }
        VendorWait(10);
    }
    return 1;
}

}  // namespace clearsmart

// ---- the per-port sequence ----

namespace {

// What a production run that finds the drive held is told.
constexpr const char* kPageOwner = "Clear SMART Tool";

// The sequence's steps, each setting the step's result and saying why it
// failed; Run() ends at the first failure.
class PortRun {
  public:
    explicit PortRun(ClearSmartJob* job) : job_(job), page_(job->page), port_(job->port) {}

    // Settles the overall result, lets the drive go, and only then writes the log row, so the row
    // holds the final results of the steps. Failed runs are logged too.
    void Run() {
        const bool ok = Sequence();
        if (ok) {
            job_->row.results[kStepResult] = kPass;
            page_->SetPortStatus(port_, kStatusDone,
                                 job_->options.onlyDownloadMicroCode ? "Only Update ISP Done!"
                                                                     : "Clear SMART Done!");
        } else {
            job_->row.results[kStepResult] = kFail;
        }
        // Closed before the wait below, so the drive is not kept from other work while this thread
        // only waits for its turn at the log.
        drive_.Close();
        // The wait grows with the port number, 100 for port 1 and 400 for port 4, so ports that
        // finish together do not all append at the same moment.
        VendorWait(port_ * 100);
        page_->AppendLogRow(job_->row);
        // Set last, after the append has been tried; OnRun set it to 1 before the thread started.
        job_->state = 2;
    }

  private:
    // Returns false so that a caller can report and leave in one statement. With the default step
    // of -1 no step column is marked: a failed flash ID read logs the steps as ---- and only the
    // overall result as Fail.
    bool Fail(const std::string& text, int step = -1) {
        if (step >= 0) job_->row.results[step] = kFail;
        page_->SetPortStatus(port_, kStatusIdle, text);
        return false;
    }

    // Identifies the drive before changing anything on it: the mode, the names and the firmware
    // version are checked first, then come the download, the service steps and the new info text.
    // A false return means that Fail has already set the status line.
    bool Sequence() {
        const RunOptions& o = job_->options;
        // A drive other work holds is sent nothing: the line says whose it is.
        if (!drive_.Open(port_)) {
            char text[64];
            std::snprintf(text, sizeof text, "Open Drive Port%d Fail !!", port_);
            return Fail(drive_.NotOpenedText(text));
        }
        handle_ = drive_.handle();
        // The text from the last scan goes away once the drive is open; RefreshInfo may put a new
        // one in its place.
        page_->SetPortInfo(port_, "");
        mode_ = GetTransportMode(handle_);
        CmdStatus status{};
        uint8_t reply[kFlashIdReplySize] = {};
        if (!ReadFlashID(&status, handle_, reply, sizeof reply, mode_)) {
            return Fail("Read Flash ID Fail !!");
        }
        // The run takes either sign of the ISP (the scan wants both).
        if (!(reply[9] & 0x80) && reply[kFlashIdFwStateByte] != kFwIsp) {
            return Fail("It is not ISP mode!!");
        }
        uint8_t identify[512] = {};
        if (!ReadIdentify(&status, handle_, identify, mode_)) return Fail("Read IDTable Fail !!");
        uint8_t text[40];
        CopyIdentifySerial(identify, text);
        // Filled before the first step that changes the drive, so a run that fails later still
        // logs which drive it was.
        std::snprintf(job_->row.serialNumber, sizeof job_->row.serialNumber, "%s",
                      IdentifyText(text, 20).c_str());
        CopyIdentifyModel(identify, text);
        std::snprintf(job_->row.modelName, sizeof job_->row.modelName, "%s",
                      IdentifyText(text, 40).c_str());

        // A version record that could not be read is a read failure, not an old firmware.
        uint8_t system[1024] = {};
        // The block number is stored high byte first: 0x01, 0x02 give block 0x0102, or 258.
        const uint16_t block = static_cast<uint16_t>(reply[kSystemBlockNumberAt] << 8 |
                                                     reply[kSystemBlockNumberAt + 1]);
        if (!ReadSystemData(&status, handle_, block, 0, 0, 0x11, system, sizeof system, mode_)) {
            return Fail("Read System Data Fail !!");
        }
        if (!FwVersionSupported(system)) return Fail("This FW not support !!");

        // Either option sends the image; the second one also leaves out Service and with it the
        // clear, reset, MID and lock steps.
        const bool download = o.downloadMicroCode || o.onlyDownloadMicroCode;
        if (download) {
            page_->SetPortStatus(port_, kStatusIdle, "Download MicroCode..");
            // Each step is marked as passed before its command, and Fail overwrites the mark.
            // Steps that are not reached or not chosen stay kNotRun, which the log shows as ----.
            job_->row.results[kStepDownloadMicroCode] = kPass;
            if (!DownloadMicroCodeImage(handle_, mode_, job_->image.data())) {
                return Fail("Download Micro Fail !!", kStepDownloadMicroCode);
            }
            // Gives the drive time after the download before Service sends its first command. With
            // no service to follow there is nothing to wait for.
            if (!o.onlyDownloadMicroCode) VendorWait(3000);
        }
        if (!o.onlyDownloadMicroCode) {
            if (!Service(status)) return false;
        }
        // A download can change the firmware version shown and a lock changes the lock line, so
        // the text is read anew after either.
        if (download || o.securityLock) RefreshInfo();
        return true;
    }

    // Clear SMART, reset, MID and lock, as chosen.
    bool Service(CmdStatus& status) {
        // The order is fixed: clear, reset, MID, lock. The lock stands last, with only its own
        // check after it. Each step returns at its first failure, so a failed MID write leaves the
        // drive unlocked by this run.
        const RunOptions& o = job_->options;
        page_->SetPortStatus(port_, kStatusIdle, "Clear SMART..");
        job_->row.results[kStepClearSmart] = kPass;
        // The last argument tells the two erase options apart: 0 for clear and quick erase, 1 for
        // quick erase only.
        if (!FormatCmd(&status, handle_, mode_, o.clearSmartAndErase ? 0 : 1)) {
            return Fail("Clear SMART Fail !!", kStepClearSmart);
        }
        if (!o.doNotReset) {
            // One pause before the reset and a longer one after it, so that the next command does
            // not reach a drive that is still restarting.
            VendorWait(100);
            page_->SetPortStatus(port_, kStatusIdle, "    Reset CPU..");
            job_->row.results[kStepResetCpu] = kPass;
            if (!ResetCPUReadStatus(&status, handle_, mode_)) {
                return Fail("Reset CPU Fail !!", kStepResetCpu);
            }
            VendorWait(2000);
        }
        if (o.setMid) {
            page_->SetPortStatus(port_, kStatusIdle, "    Set MID..");
            job_->row.results[kStepSetMid] = kPass;
            uint8_t sector[512] = {};
            // The MID goes at the start of a zeroed sector, so the bytes after it are sent as
            // zeros.
            std::memcpy(sector, o.mid, sizeof o.mid);
            if (!AtaVendorFA_B0(&status, handle_, sector, 600, mode_)) {
                return Fail("Set MID Fail !!", kStepSetMid);
            }
            VendorWait(100);
        }
        if (o.securityLock) {
            page_->SetPortStatus(port_, kStatusIdle, "Security Lock..");
            job_->row.results[kStepSecurityLock] = kPass;
            if (!AtaVendorFA_B4(&status, handle_, mode_)) {
                return Fail("Security Lock Fail !!", kStepSecurityLock);
            }
            // A locked drive refuses the lock-state read.
            job_->row.results[kStepCheckSecurityLock] = kPass;
            uint8_t sector[512] = {};
            // The test is turned round: a read that succeeds means the lock did not take. The lock
            // step then stays Pass in the log while the check step shows Fail.
            if (AtaVendorFA_20(&status, handle_, sector, mode_)) {
                return Fail("Security Lock Fail !!", kStepCheckSecurityLock);
            }
        }
        return true;
    }

    // Rebuilds the info box from the drive itself. Trouble here does not fail the run, whose steps
    // have all passed by now.
    void RefreshInfo() {
        CmdStatus status{};
        uint8_t identify[512] = {};
        const bool read = ReadIdentify(&status, handle_, identify, mode_) != 0;
        std::string text = DriveInfoText(read ? identify : nullptr);
        bool locked = job_->options.securityLock;
        // The drive is asked only when no lock was requested; a refused read is shown as locked.
        if (!locked) {
            uint8_t sector[512] = {};
            locked = AtaVendorFA_20(&status, handle_, sector, mode_) == 0;
        }
        text += locked ? "Security Lock: Locked" : "Security Lock: Not Locked";
        text += "\r\n\r\n";
        page_->SetPortInfo(port_, text);
    }

    // Borrowed from the page's jobs_ table; the job has to outlive this object, which OnRun
    // ensures by joining the workers before it replaces any job.
    ClearSmartJob* job_;
    CClearSmartPage* page_;
    int port_;
    // The drive is this page's from the first command to the last.
    PortDrive drive_{kPageOwner};
    // Taken from drive_ and good only while drive_ is open. Sequence sets it and the mode before
    // the first command.
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    TransportMode mode_ = kTransportScsi;
};

}  // namespace

// The body of a worker thread. It returns after the drive is closed and the log row has been
// tried, and the page counts the worker out after that.
void ClearSmartRunThread(ClearSmartJob* job) {
    PortRun(job).Run();
}

// ---- the page ----

CClearSmartPage::CClearSmartPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CClearSmartPage");
    setWindowTitle("Clear SMART Tool");
    auto* top = new QHBoxLayout(this);

    auto* ports = new QGridLayout;
    for (int port = 1; port <= kPorts; ++port) {
        // Four ports go below each other, then a new pair of columns starts, and each port takes
        // two grid rows. Port 6 lands at row 2, column 2, with its info box in row 3 across
        // columns 2 and 3.
        const int row = (port - 1) % 4 * 2;
        const int column = (port - 1) / 4 * 2;
        ports->addWidget(new QLabel(QString("Port %1").arg(port), this), row, column);
        auto* status = new QLabel(this);
        status->setMinimumWidth(220);
        status_lines_[port] = status;
        // The IDs run on from the first one in port order, so IDC_STATUS_FIRST belongs to port 1.
        addControl(IDC_STATUS_FIRST + port - 1, status);
        ports->addWidget(status, row, column + 1);
        auto* info = new QPlainTextEdit(this);
        info->setReadOnly(true);
        info->setMinimumSize(300, 130);
        info_[port] = info;
        addControl(IDC_INFO_FIRST + port - 1, info);
        ports->addWidget(info, row + 1, column, 1, 2);
    }
    top->addLayout(ports, 1);

    auto* side = new QVBoxLayout;
    auto button = [this, side](int id, const char* caption) {
        auto* b = new QPushButton(caption, this);
        addControl(id, b);
        side->addWidget(b);
        return b;
    };
    auto check = [this](int id, const char* caption, QLayout* into) {
        auto* c = new QCheckBox(caption, this);
        addControl(id, c);
        into->addWidget(c);
        return c;
    };
    button(IDC_SCAN_DRIVE, "Scan Drive");
    button(IDC_RUN, "Run");

    auto* erase = new QGroupBox("Erase Option", this);
    auto* eraseLayout = new QVBoxLayout(erase);
    for (auto [id, caption] : {std::pair{IDC_CLEAR_SMART_AND_ERASE, "Clear Smart And Quick Erase"},
                               std::pair{IDC_ONLY_QUICK_ERASE, "Only Quick Erase"}}) {
        auto* r = new QRadioButton(caption, erase);
        r->setAutoExclusive(false);  // the handlers keep the pair exclusive
        addControl(id, r);
        eraseLayout->addWidget(r);
    }
    side->addWidget(erase);
    check(IDC_SATA_INTERFACE, "Sata Interface", side);
    check(IDC_DO_NOT_RESET, "Do not Reset", side);
    check(IDC_SECURITY_LOCK, "Security Lock", side);
    check(IDC_SET_MID, "Set MID", side);
    auto* midRow = new QHBoxLayout;
    auto* midLabel = new QLabel("MID:", this);
    addControl(IDC_MID_LABEL, midLabel);
    midRow->addWidget(midLabel);
    auto* mid = new QLineEdit(this);
    addControl(IDC_MID, mid);
    midRow->addWidget(mid);
    side->addLayout(midRow);

    auto* isp = new QGroupBox("ISP Selection", this);
    addControl(IDC_ISP_SELECTION, isp);
    auto* ispLayout = new QVBoxLayout(isp);
    check(IDC_DOWNLOAD_MICROCODE, "Download MicroCode", ispLayout);
    check(IDC_ONLY_DOWNLOAD_MICROCODE, "Only Download MicroCode", ispLayout);
    auto* load = new QPushButton("Load Bin", isp);
    addControl(IDC_LOAD_BIN, load);
    ispLayout->addWidget(load);
    auto* version = new QLabel("ISP Ver:", isp);
    addControl(IDC_ISP_VERSION, version);
    ispLayout->addWidget(version);
    auto* path = new QLineEdit(isp);
    path->setReadOnly(true);
    addControl(IDC_BIN_PATH, path);
    ispLayout->addWidget(path);
    side->addWidget(isp);

    button(IDC_EDIT, "Edit");
    button(IDC_LOCK_CONFIG, "Lock Config");
    side->addStretch(1);
    top->addLayout(side);

    onClicked(IDC_SCAN_DRIVE, [this] { OnScanDrive(); });
    onClicked(IDC_RUN, [this] { OnRun(); });
    onClicked(IDC_SATA_INTERFACE, [this] { OnSataInterface(); });
    onClicked(IDC_CLEAR_SMART_AND_ERASE, [this] { OnClearSmartAndQuickErase(); });
    onClicked(IDC_ONLY_QUICK_ERASE, [this] { OnOnlyQuickErase(); });
    onClicked(IDC_DOWNLOAD_MICROCODE, [this] { OnDownloadMicroCode(); });
    onClicked(IDC_ONLY_DOWNLOAD_MICROCODE, [this] { OnOnlyDownloadMicroCode(); });
    onClicked(IDC_LOAD_BIN, [this] { OnLoadBin(); });
    onClicked(IDC_EDIT, [this] { OnEdit(); });
    onClicked(IDC_LOCK_CONFIG, [this] { OnLockConfig(); });

    // OnEdit unlocks the options on a return of 1; any other value counts as a wrong password.
    askPassword = [this] {
        CPasswordDlg dialog(this);
        return dialog.DoModal();
    };
    // OnInitDialog calls this to choose the day's log, and the log then stays with that file.
    today = [](int& year, int& month, int& day) {
        const QDate date = QDate::currentDate();
        year = date.year();
        month = date.month();
        day = date.day();
    };
}

// The workers use the page and its jobs through plain pointers, so they must end before the
// members go. Destroying a std::thread that is still joinable would also terminate the program.
CClearSmartPage::~CClearSmartPage() {
    JoinWorkers();
}

// Blocks until the workers are done. Slots that were never started or were joined before are not
// joinable and are passed over, so repeated calls do no harm.
void CClearSmartPage::JoinWorkers() {
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

// A control that cannot be found reads as unchecked; the setters below likewise pass over a
// missing one.
bool CClearSmartPage::Checked(int id) const {
    auto* button = control<QAbstractButton>(id);
    return button != nullptr && button->isChecked();
}

void CClearSmartPage::SetChecked(int id, bool on) {
    if (auto* button = control<QAbstractButton>(id)) button->setChecked(on);
}

void CClearSmartPage::Enable(int id, bool on) {
    if (QWidget* w = control(id)) w->setEnabled(on);
}

void CClearSmartPage::Show(int id, bool on) {
    if (QWidget* w = control(id)) w->setVisible(on);
}

// Sets the page's start state. The settings decide which options are seen, and the password lock
// comes last so that nothing before it leaves an option open.
bool CClearSmartPage::OnInitDialog() {
    for (int port = 1; port <= kPorts; ++port) {
        status_[port] = kStatusIdle;
        ShowStatusColour(port);
    }
    binPath_.clear();
    // Gives the image its full size. LoadBinFile writes into this buffer without resizing it, so
    // this has to run before any load.
    image_.assign(kMicrocodeImageSize, 0);
    SetChecked(IDC_CLEAR_SMART_AND_ERASE, true);
    SetChecked(IDC_ONLY_QUICK_ERASE, false);
    SetChecked(IDC_DO_NOT_RESET, true);
    Enable(IDC_LOAD_BIN, false);
    Enable(IDC_BIN_PATH, false);
    control<QLineEdit>(IDC_MID)->setMaxLength(16);

    int year = 0, month = 0, day = 0;
    today(year, month, day);
    log_.Open(year, month, day);
    // Open must come before this, as it sets the path read here. A failure only warns, and the
    // page stays usable.
    if (!log_.LoadCounter()) {
        ui::MessageBox("Cannot open " + log_.path(), "WARNING", ui::MB_OK | ui::MB_ICONWARNING);
    }

    const SettingFlagsRecord& f = SettingFlags;
    Show(IDC_SECURITY_LOCK, f.ShowSecurityLock != 0);
    // The box is cleared as well as hidden, because OnRun reads the boxes and would otherwise act
    // on an option nobody can see. Set MID is treated the same way.
    SetChecked(IDC_SECURITY_LOCK, f.ShowSecurityLock != 0);
    for (int id : kDownloadControls) Show(id, f.ShowDownloadMicrocode != 0);
    Show(IDC_SET_MID, f.ShowSetMID != 0);
    SetChecked(IDC_SET_MID, f.ShowSetMID != 0);
    Show(IDC_MID_LABEL, f.ShowSetMID != 0);
    Show(IDC_MID, f.ShowSetMID != 0);
    if (f.ShowSetMID) control<QLineEdit>(IDC_MID)->setText("VX7092");
    EnableOptionControls(0);
    return true;
}

// Only the value 1 unlocks; any other value locks.
void CClearSmartPage::EnableOptionControls(int enable) {
    for (int id : kOptionControls) Enable(id, enable == 1);
}

// Ignored while a scan or run holds the page. An askPassword that is not set ends in the same
// message as a wrong password.
void CClearSmartPage::OnEdit() {
    if (busy_) return;
    if (askPassword && askPassword() == 1) {
        EnableOptionControls(1);
        return;
    }
    ui::MessageBox("Password error!", "", ui::MB_OK);
}

// Locks the controls but leaves their values, so the options chosen stay in force for the next
// run.
void CClearSmartPage::OnLockConfig() {
    if (busy_) return;
    EnableOptionControls(0);
}

void CClearSmartPage::OnSataInterface() {
    // Goes straight into the shared settings and not into RunOptions, so it is not among the
    // choices a run copies at its start.
    SettingFlags.ENABLEPATAPASSTHROUGHUDMA = Checked(IDC_SATA_INTERFACE) ? 1 : 0;
}

// Sets both buttons itself: with auto-exclusion off, clicking the one already chosen would
// otherwise uncheck it and leave neither on.
void CClearSmartPage::OnClearSmartAndQuickErase() {
    SetChecked(IDC_CLEAR_SMART_AND_ERASE, true);
    SetChecked(IDC_ONLY_QUICK_ERASE, false);
}

void CClearSmartPage::OnOnlyQuickErase() {
    SetChecked(IDC_ONLY_QUICK_ERASE, true);
    SetChecked(IDC_CLEAR_SMART_AND_ERASE, false);
}

// Load Bin and the path follow this box. The two download options rule each other out, so turning
// one on clears the other, and both may be off.
void CClearSmartPage::OnDownloadMicroCode() {
    const bool on = Checked(IDC_DOWNLOAD_MICROCODE);
    Enable(IDC_LOAD_BIN, on);
    Enable(IDC_BIN_PATH, on);
    if (on) SetChecked(IDC_ONLY_DOWNLOAD_MICROCODE, false);
}

void CClearSmartPage::OnOnlyDownloadMicroCode() {
    const bool on = Checked(IDC_ONLY_DOWNLOAD_MICROCODE);
    Enable(IDC_LOAD_BIN, on);
    Enable(IDC_BIN_PATH, on);
    if (on) {
        SetChecked(IDC_DOWNLOAD_MICROCODE, false);
        // A run that only downloads skips Service, where the lock is done, so the lock option is
        // cleared with this choice.
        SetChecked(IDC_SECURITY_LOCK, false);
    }
}

// Clears the buffer first, so a file of the wrong size leaves zeros and not the image loaded
// before. Returns 1 only when the whole file was taken, and only then is the version label
// changed.
int CClearSmartPage::LoadBinFile(const std::string& path) {
    std::fill(image_.begin(), image_.end(), 0);
    if (platform::fs::FileSize(path) != kMicrocodeImageSize) {
        ui::MessageBox("Bin File Size Mismatch", "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return 0;
    }
    if (!LoadFileToBuffer(path.c_str(), image_.data(), kMicrocodeImageSize, 1)) return 0;
    char version[9] = {};
    // Copies 8 bytes into a zeroed array of 9, so the text is terminated even when all 8 are used.
    std::memcpy(version, image_.data() + kMicrocodeVersionAt, 8);
    const std::string shown =
        " ISP Ver: " + IdentifyText(reinterpret_cast<const uint8_t*>(version), 8);
    control<QLabel>(IDC_ISP_VERSION)->setText(Text(shown));
    return 1;
}

void CClearSmartPage::OnLoadBin() {
    const std::optional<std::string> path =
        ui::AskOpenFile("Open", platform::fs::ProgramFolder(), "bin Files (*.bin);;All Files(*.*)");
    // Cancelling keeps the earlier path and image.
    if (!path) return;
    binPath_ = *path;
    control<QLineEdit>(IDC_BIN_PATH)->setText(Text(binPath_));
    // The result is not needed here: the path is kept either way, and OnRun checks and loads the
    // file again before it starts.
    LoadBinFile(binPath_);
}

// Judges the file on disk and leaves the image buffer alone. A path never chosen gives the same
// message as a file that cannot be opened.
int CClearSmartPage::CheckBinFile() {
    // Reading is all the run needs: a write-protected image serves as well.
    FILE* f = binPath_.empty() ? nullptr : platform::fs::OpenFile(binPath_, "rb");
    if (f == nullptr) {
        ui::MessageBox("Bin File Open Fail", "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return 0;
    }
    std::fclose(f);
    // Measured again at each run, since the file may have changed after Load Bin.
    if (platform::fs::FileSize(binPath_) != kMicrocodeImageSize) {
        ui::MessageBox("Bin File Size Mismatch", "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return 0;
    }
    return 1;
}

// Takes the options from the controls, checks them, then holds the page and starts the workers.
// Each refusal comes before the hold, so those early returns have nothing to undo.
void CClearSmartPage::OnRun() {
    // The jobs of a run still going belong to its workers.
    if (Running()) {
        ui::MessageBox("Clear SMART is still running, please wait until every port has finished.",
                       "WARNING", ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    if (busy_) return;  // a scan is filling the port tables
    // Workers of the last run have finished but are still joinable. Assigning a new thread over a
    // joinable one would terminate the program, and replacing a job needs its thread to be gone.
    JoinWorkers();
    RunOptions options;
    options.clearSmartAndErase = Checked(IDC_CLEAR_SMART_AND_ERASE);
    options.doNotReset = Checked(IDC_DO_NOT_RESET);
    options.securityLock = Checked(IDC_SECURITY_LOCK);
    options.downloadMicroCode = Checked(IDC_DOWNLOAD_MICROCODE);
    options.onlyDownloadMicroCode = Checked(IDC_ONLY_DOWNLOAD_MICROCODE);
    options.setMid = Checked(IDC_SET_MID);
    if (options.downloadMicroCode || options.onlyDownloadMicroCode) {
        if (!CheckBinFile()) return;
        // What goes to the drives is the file as it was just checked.
        if (!LoadBinFile(binPath_)) return;
    }
    const std::string mid = control<QLineEdit>(IDC_MID)->text().toStdString();
    if (SettingFlags.ShowSetMID && options.setMid && mid.empty()) {
        ui::MessageBox("Set MID value is empty, please check again", "WARNING",
                       ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // Copies no more than the array holds. The field limits characters, but UTF-8 can need several
    // bytes for one, so the byte count has to be bounded here too.
    std::memcpy(options.mid, mid.data(), std::min(mid.size(), sizeof options.mid));

    // Until the last worker has ended no other handler of the page may reach
    // the drives or change what the run was started with; Run stays live to
    // say why it refuses.
    runHold_.emplace(*this, busy_);
    Enable(IDC_RUN, true);
    // Raised here and lowered in WorkerEnded, which is posted to the UI thread and so waits until
    // this handler has returned. A quick worker cannot bring the count to zero while other ports
    // are still being started.
    workersRunning_ = 0;
    for (int port = 1; port <= kPorts; ++port) {
        // Each run starts from a fresh job, so no step result of the last run is carried into the
        // new log row.
        jobs_[port] = std::make_unique<ClearSmartJob>();
        ClearSmartJob& job = *jobs_[port];
        if (!present_[port]) {
            char text[48];
            std::snprintf(text, sizeof text, "Drive%d not connected!!", port);
            SetPortStatus(port, kStatusIdle, text);
            continue;
        }
        job.port = static_cast<uint32_t>(port);
        job.row.port = static_cast<uint32_t>(port);
        // Every job has its own copy of the image and the options, so its worker reads nothing
        // that the page could change meanwhile.
        job.image = image_;
        job.page = this;
        job.options = options;
        job.state = 1;
        ++workersRunning_;
        workers_[port] = std::thread([this, &job] {
            ClearSmartRunThread(&job);
            // Queued behind the worker's own lines, so they are all shown first.
            ui::post(this, [this] { WorkerEnded(); });
        });
    }
    // Without a present drive no worker will ever end and release the hold, so it is released
    // here.
    if (workersRunning_ == 0) runHold_.reset();
}

// Runs on the UI thread, once per worker. With three workers the count goes 2, 1, 0, and the last
// call frees the page.
void CClearSmartPage::WorkerEnded() {
    if (--workersRunning_ > 0) return;
    runHold_.reset();
}

// Called from the workers as well as from the page. The status value is stored at once, while the
// label, which only the UI thread may touch, follows through a posted call that carries its own
// copy of the text. Ports outside 1 to kPorts are ignored.
void CClearSmartPage::SetPortStatus(int port, uint32_t status, const std::string& text) {
    if (port < 1 || port > kPorts) return;
    status_[port] = status;
    ui::post(this, [this, port, text = Text(text)] {
        status_lines_[port]->setText(text);
        ShowStatusColour(port);
    });
}

// Posted like the status line, so texts set by a worker appear in the order it sent them.
void CClearSmartPage::SetPortInfo(int port, const std::string& text) {
    if (port < 1 || port > kPorts) return;
    ui::post(this, [this, port, text = Text(text)] { info_[port]->setPlainText(text); });
}

// Row numbers are given out here, in the order the ports reach the log. A failed append is only
// traced and does not change the port's result.
void CClearSmartPage::AppendLogRow(LogRow& row) {
    if (!log_.AppendRow(row))
        TraceLog("[CClearSmartPage::WriteLogRow]: cannot append to %s", log_.path().c_str());
}

uint32_t CClearSmartPage::PortStatusOf(int port) const {
    return port >= 1 && port <= kPorts ? status_[port].load() : 0;
}

// Reads the label itself, so it belongs on the UI thread and shows a worker's text only after the
// posted call has run.
QString CClearSmartPage::StatusText(int port) const {
    return port >= 1 && port <= kPorts ? status_lines_[port]->text() : QString();
}

QString CClearSmartPage::InfoText(int port) const {
    return port >= 1 && port <= kPorts ? info_[port]->toPlainText() : QString();
}

// Any status other than done or ready is red, so the progress lines of a run, sent as kStatusIdle,
// are red as well as its failures.
void CClearSmartPage::ShowStatusColour(int port) {
    const uint32_t status = status_[port].load();
    const char* colour = status == kStatusDone    ? "rgb(0,200,0)"
                         : status == kStatusReady ? "rgb(0,0,200)"
                                                  : "rgb(200,0,0)";
    status_lines_[port]->setStyleSheet(
        QString("QLabel { color: %1; font-family: 'MS Sans Serif'; font-size: 16px; "
                "font-weight: 900; }")
            .arg(colour));
}

// ---- the scan ----

void CClearSmartPage::OnScanDrive() {
    // Refused while a run's workers or another scan hold the page: the lines
    // and the drives are theirs.
    if (busy_ || scanning_) return;
    for (int port = 1; port <= kPorts; ++port) {
        status_[port] = kStatusIdle;
        status_lines_[port]->clear();
        ShowStatusColour(port);
        info_[port]->clear();
        // Painted at once, because the scan that follows keeps the UI thread busy and the old
        // texts would stay on screen.
        status_lines_[port]->repaint();
        info_[port]->repaint();
    }
    auto* scan = control<QPushButton>(IDC_SCAN_DRIVE);
    {
        // The scan pumps messages between its steps: the page's controls are
        // held still until it has ended.
        PageBusy hold(*this, busy_);
        // Handles waiting events now that the controls are held, so that a click already queued
        // does not start another handler during the scan.
        PumpMessages();
        platform::debug::OutputDebugString("Hello VEDido");
        // The window's one scan flag, shared with the Test page's scan: no
        // Start from any road runs while this scan rewrites the port tables
        // and reads the drives, and it never runs beside a production run.
        if (!BeginPageScanOrSay()) return;
        // From here on the scan flag is taken, and EndPageScan has to follow on every path.
        scan->setText("Scanning..");
        ScanPorts();
        EndPageScan();
        scan->setText("Scan Drive");
    }
    // ScanPorts sets the value to -1 at its start, so Run is live only if this scan found a
    // controller. It stands after the block, so the end of the hold cannot come later and change
    // it.
    Enable(IDC_RUN, DetectedController.load() != -1);
}

// First lets the disk walk fill the port tables, then visits each port and opens those with a
// card. A port that fails a check gets its reason on the status line and is skipped; the others go
// on.
void CClearSmartPage::ScanPorts() {
    scanComplete_ = false;
    scanning_ = true;
    // Cleared before the walk, so that a result of an earlier scan cannot pass for a new one.
    DetectedController = -1;
    g_PortFoundCount = 0;

    OnBUTTONCSScanDrive();

    for (int port = 1; port <= kPorts; ++port) {
        PumpMessages();
        // Starts from the card flag and is taken back to 0 by the failures below. OnRun starts a
        // worker only where it is still set.
        present_[port] = PortCardFlags[port];
        if (!PortFoundFlags[port]) {
            present_[port] = 0;
            status_lines_[port]->setText("Tester not connected!");
            continue;
        }
        // A drive other work held was sent nothing by the disk walk.
        if (!PortCardFlags[port] && PortScanFailures[port] == kScanInUse) {
            status_lines_[port]->setText(Text(PortInUseText(port)));
            continue;
        }
        if (!PortCardFlags[port]) {
            status_lines_[port]->setText("No Card!");
            continue;
        }
        // The drive is the scan's while it reads it: other work that holds
        // it keeps it, and the line says whose it is.
        PortDrive drive(kPageOwner);
        // The drive ID is tested first, so a port without one is never opened.
        if (PortDriveTable[port] == kNoDriveId || !drive.Open(port)) {
            present_[port] = 0;
            status_lines_[port]->setText(Text(drive.NotOpenedText("Card Fail!")));
            continue;
        }
        const DriveHandle handle = drive.handle();
        const TransportMode mode = GetTransportMode(handle);
        // Recovery is for the fixture tester with its flag set, and has to come before the first
        // read from the drive.
        if (g_TesterType.load() == kTesterFixture && g_FixtureFlagA) {
            RecoverFixturePort(handle, StatusPoll::kAfterEachFailedTry);
        }
        CmdStatus status{};
        uint8_t reply[kFlashIdReplySize] = {};
        if (!ReadFlashID(&status, handle, reply, sizeof reply, mode)) {
            present_[port] = 0;
            drive.Close();
            status_lines_[port]->setText("Get Flash information fail.");
            continue;
        }
        // Missing either sign rejects the port: a byte of 0x7F fails on the top bit even when the
        // state byte is right.
        if (reply[kFlashIdFwStateByte] != kFwIsp || !(reply[9] & 0x80)) {
            present_[port] = 0;
            drive.Close();
            status_lines_[port]->setText("Not ISP Mode!");
            continue;
        }
        uint8_t identify[512] = {};
        // A failed IDENTIFY read does not reject the port: the info box shows empty values and the
        // port can still become ready.
        const bool read = ReadIdentify(&status, handle, identify, mode) != 0;
        std::string text = DriveInfoText(read ? identify : nullptr);
        // The lock state is asked for only when the lock option is shown; a refused read counts as
        // locked.
        if (SettingFlags.ShowSecurityLock) {
            uint8_t sector[512] = {};
            text += AtaVendorFA_20(&status, handle, sector, mode) ? "Security Lock: Not Locked"
                                                                  : "Security Lock: Locked";
            text += "\r\n\r\n";
        }
        info_[port]->setPlainText(Text(text));
        // While a production run is marked as going, the line and colour stay as they were
        // cleared, though present_ remains set.
        if (g_MPRunning.load() == 0) {
            status_[port] = kStatusReady;
            status_lines_[port]->setText("Ready!");
            ShowStatusColour(port);
        }
        drive.Close();
    }

    // The loop leaves a port with continue and never returns. A return added above would leave
    // scanning_ set, and OnScanDrive would refuse every later scan.
    scanning_ = false;
    scanComplete_ = true;
}

// The disk walk on its own, with default settings. ScanPorts calls it before it looks at any port
// table.
void CClearSmartPage::OnBUTTONCSScanDrive() {
    WalkPageScanDisks(PageDiskWalk{});
}
