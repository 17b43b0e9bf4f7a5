// The PE Test Result page.
#include "pages/pe_test_result_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devio/ata_text.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/port_claim.h"
#include "pages/port_combo.h"
#include "platform/fs.h"
#include "state/run_state.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

namespace fs = platform::fs;
using pe::Format;

constexpr uint32_t kIspReadBytes = 8192;
constexpr uint32_t kSerialAt = 5932;
constexpr uint32_t kSerialChars = 20;
// A PE record read: mode 5 (plus the strong-page and plane bits) and the
// recording tag in byte 13.
constexpr uint8_t kPeReadMode = 0x05;
constexpr uint8_t kPeReadTag = 2;

// The controls an analysis keeps the user away from.
constexpr int kLocked[] = {
    CPETestResultPage::IDC_PORT,          CPETestResultPage::IDC_TOTAL_LOOPS,
    CPETestResultPage::IDC_TARGET_ECC,    CPETestResultPage::IDC_MAX_TABLE,
    CPETestResultPage::IDC_AVERAGE_TABLE, CPETestResultPage::IDC_RAW_DATA,
    CPETestResultPage::IDC_BLOCK_BASE,    CPETestResultPage::IDC_PLANE_BASE,
    CPETestResultPage::IDC_SAVE,          CPETestResultPage::IDC_TEST_LOOP,
    CPETestResultPage::IDC_DISPLAY,       CPETestResultPage::IDC_ANALYSIS,
    CPETestResultPage::IDC_FROM_BIN,      CPETestResultPage::IDC_BROWSE,
    CPETestResultPage::IDC_BIN_FOLDER,
};

int VendorRead(DriveHandle handle, void* data, uint32_t length, const uint8_t* block16) {
    return VendorCmdRead7081(0, nullptr, nullptr, handle, data, length, block16);
}

// One plane's part of page g of a recording block, with its trailer last.
int ReadPePlane(DriveHandle handle, const pe::Geometry& g, uint32_t block, uint32_t page,
                uint32_t plane, uint8_t* out) {
    // Block and page go in high byte first. out must hold pageUnit + 1 sectors: for a pageUnit of
    // 16 that is 17 x 512 = 8704 bytes.
    uint8_t cmd[16] = {0xF0, 0x33};
    cmd[2] = static_cast<uint8_t>(block >> 8);
    cmd[3] = static_cast<uint8_t>(block);
    // Plane 1 on strong pages gives 0x10 + 0x05 + 0x40 = 0x55.
    cmd[8] = static_cast<uint8_t>((g.strong ? 0x10 : 0) + kPeReadMode + plane * 64);
    cmd[9] = static_cast<uint8_t>(page >> 8);
    cmd[10] = static_cast<uint8_t>(page);
    // The sector count, one more than the plane's data for the trailer; it has to agree with the
    // byte length passed below.
    cmd[11] = static_cast<uint8_t>(g.pageUnit + 1);
    cmd[13] = kPeReadTag;
    return VendorRead(handle, out, (g.pageUnit + 1) * pe::kSector, cmd);
}

// Needs 8 readable bytes. The mark tells a recording block from others in the search and a written
// page from the end of the record in the analysis.
bool IsLoopTrailer(const uint8_t* trailer) {
    return std::memcmp(trailer + 4, "LOOP", 4) == 0;
}

// A file the worker writes and closes on every road out.
struct File {
    // Null means closed, and both Close and Write accept that state, so a log that is switched off
    // can be written to without a test.
    FILE* f = nullptr;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }
    bool Open(const std::string& name, const char* mode) {
        Close();
        f = fs::OpenFile(name, mode);
        return f != nullptr;
    }
    void Close() {
        if (f != nullptr) std::fclose(f);
        f = nullptr;
    }
    void Write(const std::string& text) {
        if (f != nullptr) std::fwrite(text.data(), 1, text.size(), f);
    }
};

}  // namespace

CPETestResultPage::CPETestResultPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CPETestResultPage");
    setWindowTitle("PE Test Result");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;

    // The page is made at start-up, before any scan: its list of ports is
    // taken again each time it drops down.
    auto* port = new PortCombo(this);
    port->onDropDown = [this] {
        // A refill during an analysis would change the selection under the run, and
        // OnSelchangePort would enable buttons that EnableControls has locked.
        if (!running_) FillPortCombo();
    };
    port_ = port;
    addControl(IDC_PORT, port_);
    totalLoops_ = new QComboBox(this);
    addControl(IDC_TOTAL_LOOPS, totalLoops_);
    testLoop_ = new QComboBox(this);
    addControl(IDC_TEST_LOOP, testLoop_);
    display_ = new QComboBox(this);
    addControl(IDC_DISPLAY, display_);
    grid->addWidget(new QLabel("Device", this), 0, 0);
    grid->addWidget(port_, 0, 1);
    grid->addWidget(new QLabel("Total loops", this), 0, 2);
    grid->addWidget(totalLoops_, 0, 3);
    grid->addWidget(new QLabel("Test loop", this), 0, 4);
    grid->addWidget(testLoop_, 0, 5);
    grid->addWidget(new QLabel("Display", this), 0, 6);
    grid->addWidget(display_, 0, 7);

    auto check = [&](int id, const char* text, int row, int column, int span) {
        auto* box = new QCheckBox(text, this);
        addControl(id, box);
        grid->addWidget(box, row, column, 1, span);
        return box;
    };
    check(IDC_MAX_TABLE, "Max error bit of block per loop", 1, 0, 4);
    check(IDC_AVERAGE_TABLE, "Average of max error bit of block per loop", 1, 4, 4);
    check(IDC_RAW_DATA, "All Raw Data", 2, 0, 2);
    check(IDC_BLOCK_BASE, "Analysis result (Block base)", 2, 2, 3);
    check(IDC_PLANE_BASE, "Analysis result (Plane base)", 2, 5, 3);

    grid->addWidget(new QLabel("Target ECC", this), 3, 0);
    auto* ecc = new QLineEdit(this);
    ecc->setFixedWidth(40);
    addControl(IDC_TARGET_ECC, ecc);
    grid->addWidget(ecc, 3, 1);
    check(IDC_FROM_BIN, "Analysis from bin file", 3, 2, 2);
    auto* folder = new QLineEdit(this);
    addControl(IDC_BIN_FOLDER, folder);
    grid->addWidget(folder, 3, 4, 1, 3);
    auto* browse = new QPushButton("Browse", this);
    addControl(IDC_BROWSE, browse);
    grid->addWidget(browse, 3, 7);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    for (auto [id, text] : {std::pair{IDC_ANALYSIS, "Analysis"}, std::pair{IDC_SAVE, "SAVE"},
                            std::pair{IDC_STOP, "STOP"}}) {
        auto* button = new QPushButton(text, this);
        addControl(id, button);
        buttons->addWidget(button);
    }
    progress_ = new QProgressBar(this);
    addControl(IDC_PROGRESS, progress_);
    buttons->addWidget(progress_, 1);
    layout->addLayout(buttons);

    report_ = new QListWidget(this);
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    report_->setFont(mono);
    addControl(IDC_REPORT, report_);
    layout->addWidget(report_, 1);
    resize(760, 560);

    onSelChange(IDC_PORT, [this] { OnSelchangePort(); });
    onSelChange(IDC_TOTAL_LOOPS, [this] { OnSelchangeTotalLoops(); });
    // These three boxes write whole files, and RefillTestLoops offers ALL alone while one is
    // checked.
    for (int id : {IDC_RAW_DATA, IDC_BLOCK_BASE, IDC_PLANE_BASE}) {
        onClicked(id, [this] { RefillTestLoops(); });
    }
    onClicked(IDC_FROM_BIN, [this] { OnFromBinFile(); });
    onClicked(IDC_BROWSE, [this] { OnBrowse(); });
    onClicked(IDC_ANALYSIS, [this] { OnAnalysis(); });
    onClicked(IDC_SAVE, [this] { OnSave(); });
    onClicked(IDC_STOP, [this] { OnStop(); });
}

// The worker uses this page and its Work, so it is told to stop and joined before either goes
// away. It looks at userBreak between reads, so the join can wait for the read in progress.
CPETestResultPage::~CPETestResultPage() {
    if (work_) work_->userBreak = true;
    if (thread_.joinable()) thread_.join();
    if (work_ && work_->handle != INVALID_HANDLE_VALUE) {
        CloseDriveHandle(work_->port, work_->handle, 1);
    }
}

bool CPETestResultPage::OnInitDialog() {
    totalLoops_->clear();
    // Item n stands at index n - 1, so OnAnalysis gets the count as index + 1.
    for (uint32_t n = 1; n <= pe::kMaxLoops; ++n) totalLoops_->addItem(Format("%d ", n).c_str());
    totalLoops_->setCurrentIndex(0);
    display_->clear();
    display_->addItem("Plane");
    display_->addItem("Block");
    display_->setCurrentIndex(1);
    control<QLineEdit>(IDC_TARGET_ECC)->setMaxLength(2);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    control<QWidget>(IDC_STOP)->setEnabled(false);
    RefillTestLoops();
    FillPortCombo();
    ApplySource();
    return true;
}

void CPETestResultPage::FillPortCombo() {
    // Taken before clear() drops the selection. The port number is kept as item data, since the
    // list index shifts when ports come and go.
    const int chosen = port_->currentIndex() >= 0 ? port_->currentData().toInt() : -1;
    port_->clear();
    for (int port = 1; port <= kMaxPorts && port_->count() < 16; ++port) {
        if (PortCardFlags[port] == 1) port_->addItem(Format(" Port %d ", port).c_str(), port);
    }
    // The port chosen before stays chosen while it is still there.
    const int keep = port_->findData(chosen);
    if (port_->count() > 0) port_->setCurrentIndex(keep >= 0 ? keep : 0);
    // Called directly so that the buttons also follow a list that came out empty.
    OnSelchangePort();
}

bool CPETestResultPage::Checked(int id) const {
    auto* box = control<QAbstractButton>(id);
    return box != nullptr && box->isChecked();
}

// Analysis needs a port or the bin file source; SAVE needs a port whatever the source.
void CPETestResultPage::OnSelchangePort() {
    const bool port = port_->currentIndex() >= 0;
    control<QWidget>(IDC_ANALYSIS)->setEnabled(port || Checked(IDC_FROM_BIN));
    control<QWidget>(IDC_SAVE)->setEnabled(port);
}

void CPETestResultPage::OnSelchangeTotalLoops() {
    RefillTestLoops();
}

// Index 0 is ALL and index n is loop n - 1: a total of 3 lists ALL, 0, 1, 2, so index 2 means loop
// 1. Worker undoes the same shift.
void CPETestResultPage::RefillTestLoops() {
    testLoop_->clear();
    testLoop_->addItem(" ALL ");
    if (!Checked(IDC_RAW_DATA) && !Checked(IDC_BLOCK_BASE) && !Checked(IDC_PLANE_BASE)) {
        const int total = totalLoops_->currentIndex() + 1;
        for (int n = 0; n < total; ++n) testLoop_->addItem(Format(" %d ", n).c_str());
    }
    testLoop_->setCurrentIndex(0);
}

// Sets what the chosen source allows: raw data can only be dumped from a drive, the folder only
// matters for files. OnSelchangePort then settles the two action buttons.
void CPETestResultPage::ApplySource() {
    const bool fromBin = Checked(IDC_FROM_BIN);
    auto* raw = control<QAbstractButton>(IDC_RAW_DATA);
    if (fromBin && raw->isChecked()) {
        // Qt's setChecked emits no clicked signal, so the loop list has to be refilled here.
        raw->setChecked(false);
        RefillTestLoops();
    }
    raw->setEnabled(!fromBin);
    control<QWidget>(IDC_BROWSE)->setEnabled(fromBin);
    control<QWidget>(IDC_BIN_FOLDER)->setEnabled(fromBin);
    OnSelchangePort();
}

void CPETestResultPage::OnFromBinFile() {
    ApplySource();
}

void CPETestResultPage::OnBrowse() {
    if (auto path = ui::AskFolder("Select Bin files Directory")) {
        control<QLineEdit>(IDC_BIN_FOLDER)->setText(QString::fromStdString(*path));
    }
}

// Only raises the flag. The worker ends at its next check, and OnTimer does the closing work as
// after a full run.
void CPETestResultPage::OnStop() {
    if (work_) work_->userBreak = true;
}

// When it starts a run, OnAnalysis copies saveNext_ into the Work before it returns, so the flag
// can be dropped at once while the worker goes on. The run is the same as for Analysis, except
// that PostLine keeps its lines out of the report.
void CPETestResultPage::OnSave() {
    saveNext_ = true;
    OnAnalysis();
    saveNext_ = false;
}

void CPETestResultPage::EnableControls(bool enable) {
    for (int id : kLocked) control<QWidget>(id)->setEnabled(enable);
    control<QWidget>(IDC_STOP)->setEnabled(!enable);
    // What the source and the port allow stays as they say.
    if (enable) ApplySource();
}

std::vector<std::string> CPETestResultPage::ReportLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < report_->count(); ++i)
        lines.push_back(report_->item(i)->text().toStdString());
    return lines;
}

int CPETestResultPage::Progress() const {
    return progress_->value();
}

void CPETestResultPage::OnAnalysis() {
    if (running_) return;
    report_->clear();
    auto work = std::make_unique<Work>();
    work->fromFiles = Checked(IDC_FROM_BIN);
    work->save = saveNext_;
    std::vector<uint8_t> flashId(pe::kFlashIdBytes, 0);
    if (!work->fromFiles) {
        work->port = port_->currentIndex() >= 0 ? port_->currentData().toInt() : -1;
        if (work->port < 1 || work->port > kMaxPorts) {
            ui::MessageBox("Not selected any device, please check.", "ERROR");
            return;
        }
        // A drive other work holds is sent nothing.
        if (!work->drive.Open(work->port)) {
            ui::MessageBox(work->drive.NotOpenedText("Open disk handle fail"), "ERROR");
            return;
        }
        work->handle = work->drive.handle();
        auto fail = [&](const std::string& text) {
            work->drive.Close();
            ui::MessageBox(text, "ERROR");
        };
        uint8_t cmd[16] = {0xF0, 0x20};
        // Byte 11 counts sectors: 2 x 512 is the 1024 bytes of kFlashIdBytes.
        cmd[11] = 2;
        if (!VendorRead(work->handle, flashId.data(), pe::kFlashIdBytes, cmd)) {
            return fail("Can't get FlashID information");
        }
        uint8_t isp[16] = {0xF0, 0x0A, 0, 0, 1};
        isp[8] = 0x11;
        isp[11] = 0x10;
        std::vector<uint8_t> block(kIspReadBytes, 0);
        std::string name;
        // A failed read here does not stop the analysis: name stays empty and the port supplies
        // one, such as SerialNumber__Port03 for port 3.
        if (VendorRead(work->handle, block.data(), kIspReadBytes, isp)) {
            // The serial is kept as 16-bit words, each with its bytes swapped.
            const std::string serial = AtaText(block.data() + kSerialAt, kSerialChars);
            name = pe::SafeName(serial);
        }
        if (name.empty()) name = Format("SerialNumber__Port%02d", work->port);
        work->name = name;
        work->folder = fs::ProgramFolder() + "\\RDT File";
        fs::CreateDirectories(work->folder);
        const std::string cfg = work->folder + "\\" + name + ".cfg";
        // The raw reply is saved so that a later run from files decodes the same geometry. The
        // File closes at the end of this branch.
        File file;
        if (!file.Open(cfg, "w+b") ||
            std::fwrite(flashId.data(), 1, flashId.size(), file.f) != flashId.size()) {
            return fail(Format("Can't create <%s> to save device informaiton.", cfg.c_str()));
        }
    } else {
        work->folder = control<QLineEdit>(IDC_BIN_FOLDER)->text().toStdString();
        // No folder is no saved set (never the root of the file system).
        if (work->folder.empty()) return;
        // The folder the user chose is a path of this system.
        work->separator = work->folder.find('\\') == std::string::npos ? "/" : "\\";
        // The first .cfg that is not a folder names the set; a folder without one ends the start
        // silently.
        const std::vector<fs::DirEntry> found =
            fs::FindFiles(work->folder + work->separator + "*.cfg");
        auto cfg = std::find_if(found.begin(), found.end(),
                                [](const fs::DirEntry& e) { return !e.isDirectory; });
        if (cfg == found.end()) return;
        // Cuts the four characters of .cfg: ABC.cfg gives ABC, the stem of ABC_PE_LOOP0.bin and
        // the logs.
        work->name = cfg->name.substr(0, cfg->name.size() - 4);
        // Only read: the saved set may sit on a medium the user cannot write.
        File file;
        if (!file.Open(work->folder + work->separator + cfg->name, "rb") ||
            std::fread(flashId.data(), 1, flashId.size(), file.f) != flashId.size()) {
            return;
        }
    }
    work->geometry = pe::DecodeGeometry(flashId.data());
    // A page of no bytes would never move the stream on.
    if (work->geometry.pageBytes() == 0 || work->geometry.pagesPerBlock == 0) {
        work->drive.Close();
        ui::MessageBox("Can't allocate memory to read information", "ERROR");
        return;
    }
    name_ = work->name;
    // From files the raw data exists already, and writing it would truncate the very file being
    // read.
    work->rawData = Checked(IDC_RAW_DATA) && !work->fromFiles;
    work->blockBase = Checked(IDC_BLOCK_BASE);
    work->planeBase = Checked(IDC_PLANE_BASE);
    work->maxTable = Checked(IDC_MAX_TABLE);
    work->averageTable = Checked(IDC_AVERAGE_TABLE);
    work->display = display_->currentIndex() == 0 ? pe::Display::kPlane : pe::Display::kBlock;
    // Text that is no number gives 0, and then each correctable page with at least one error bit
    // counts as over threshold.
    work->threshold = control<QLineEdit>(IDC_TARGET_ECC)->text().trimmed().toUInt();
    work->totalLoops = static_cast<uint32_t>(totalLoops_->currentIndex() + 1);
    work->testLoop = std::max(0, testLoop_->currentIndex());

    EnableControls(false);
    progress_->setValue(0);
    running_ = true;
    // Cleared before the thread and the timer start, or the first tick could take the last run's
    // end for this one's.
    finished_ = false;
    // Assigning to a joinable std::thread ends the program, so an earlier one is joined first.
    if (thread_.joinable()) thread_.join();
    // The Work moves into the page before the thread starts; OnStop reaches it through work_, and
    // the worker uses the plain pointer, so work_ must not be replaced until the thread is joined.
    work_ = std::move(work);
    Work* w = work_.get();
    thread_ = std::thread([this, w] { Worker(w); });
    onTimer(kTimerId, 100, [this] { OnTimer(); });
}

// Polls every 100 ms on the UI thread; the end of a run is handled here and not in the worker
// because it touches widgets.
void CPETestResultPage::OnTimer() {
    if (!finished_) return;
    // Stopped before the box opens, so a later tick cannot run this end a second time.
    killTimer(kTimerId);
    // The join comes before the drive is closed, so no read can still be using the handle.
    if (thread_.joinable()) thread_.join();
    progress_->setValue(100);
    if (work_->userBreak) report_->addItem(" *********** User break analysis action ***********");
    work_->drive.Close();
    work_->handle = INVALID_HANDLE_VALUE;
    running_ = false;
    ui::MessageBox("Analysis completed", "PE TEST RESULT");
    EnableControls(true);
}

// Called on the worker, which must not touch widgets, so the line is posted to the UI thread. The
// text is copied into the closure because line may be gone when it runs.
void CPETestResultPage::PostLine(const Work& work, const std::string& line) {
    if (work.save) return;
    ui::post(this, [this, text = QString::fromStdString(line)] { report_->addItem(text); });
}

void CPETestResultPage::PostProgress(int percent) {
    ui::post(this, [this, percent] { progress_->setValue(std::clamp(percent, 0, 100)); });
}

namespace {

// The report view and the open logs, as the analysis writes them.
class WorkOutput : public pe::Output {
  public:
    // Holds the two files by reference, so they must outlive it; Worker declares them first.
    WorkOutput(std::function<void(const std::string&)> view, File& block, File& plane,
               std::function<void()> section)
        : view_(std::move(view)), block_(block), plane_(plane), section_(std::move(section)) {}
    void View(const std::string& line) override { view_(line); }
    void BlockLog(const std::string& text) override { block_.Write(text); }
    void PlaneLog(const std::string& text) override { plane_.Write(text); }
    void SectionDone() override { section_(); }

  private:
    std::function<void(const std::string&)> view_;
    File& block_;
    File& plane_;
    std::function<void()> section_;
};

}  // namespace

// Runs on its own thread: it finds the recording block of each loop on a drive, opens the logs,
// then parses and reports loop by loop and ends with the tables. Files skip the search. It reads
// its settings from the Work alone and reaches widgets only through posted calls.
void CPETestResultPage::Worker(Work* work) {
    const pe::Geometry& g = work->geometry;
    File blockLog, planeLog;
    auto view = [this, work](const std::string& line) { PostLine(*work, line); };
    // Item 0 is ALL; a testLoop of 3 gives first 2 and end 3, so one loop.
    const uint32_t first = work->testLoop == 0 ? 0 : static_cast<uint32_t>(work->testLoop - 1);
    const uint32_t end = work->testLoop == 0 ? work->totalLoops : first + 1;
    // The sections of every loop share what the search leaves of the bar.
    const int base = work->fromFiles ? 0 : 50;
    // Four sections per loop. With two loops from a drive there are 8, and after the third the bar
    // stands at 50 + 3 x 50 / 8 = 68.
    const uint64_t sections = uint64_t{4} * (end - first);
    uint64_t sectionsDone = 0;
    WorkOutput out(view, blockLog, planeLog, [&] {
        ++sectionsDone;
        PostProgress(base + static_cast<int>(sectionsDone * (100 - base) / sections));
    });

    pe::DeviceInformation(g, out);
    // Indexed by the loop number, a byte in the trailer, so 256 entries cover each value it can
    // have.
    std::vector<uint16_t> recordBlock(pe::kMaxLoops, pe::kNoBlock);
    const uint32_t trailerRead = (g.pageUnit + 1) * pe::kSector;
    std::vector<uint8_t> read(trailerRead);
    if (!work->fromFiles) {
        view("<<<  Search PE test result recording FBlock index  >>>");
        for (uint32_t block = g.startBlock + 1; block < g.blocks; ++block) {
            if (work->userBreak) break;
            // The search fills the first half of the bar: block 500 of 1000 shows 25.
            PostProgress(static_cast<int>(block * 100 / g.blocks / 2));
            if (!ReadPePlane(work->handle, g, block, 0, 0, read.data())) continue;
            const uint8_t* trailer = read.data() + trailerRead - pe::kSector;
            if (!IsLoopTrailer(trailer)) continue;
            const uint8_t loop = trailer[3];
            // The first block found for a loop is the one analysed; a later one is only reported.
            if (recordBlock[loop] == pe::kNoBlock) {
                recordBlock[loop] = static_cast<uint16_t>(block);
                view(Format(" Loop %d : FBlock = 0x%04X", loop, block));
            } else {
                view(Format(" <ERROR> => Loop %d : FBlock = 0x%04X (Duplicated)", loop, block));
            }
        }
    }

    if (work->blockBase || work->planeBase) {
        const std::string stem = work->folder + work->separator + work->name;
        struct Log {
            bool on;
            File& file;
            const char* suffix;
            const char* what;
        };
        for (const Log& log : {Log{work->blockBase, blockLog, "_PE_BLOCK.log", "Block"},
                               Log{work->planeBase, planeLog, "_PE_PLANE.log", "Plane"}}) {
            if (!log.on) continue;
            const std::string path = stem + log.suffix;
            // A log that fails to open stays closed and its writes do nothing, so the analysis
            // carries on with the view.
            if (log.file.Open(path, "w+b")) {
                view(Format(" [FILE] => %s base log file put at <%s> ", log.what, path.c_str()));
            } else {
                view(Format(" <ERROR> => Can't create <%s> to save %s base result ", path.c_str(),
                            log.what));
            }
        }
    }

    const uint32_t pageBytes = g.pageBytes();
    const uint32_t planeBytes = g.pageUnit * pe::kSector;
    std::vector<uint8_t> page(pageBytes + pe::kSector);
    // results owns and analysed points into it. The unique_ptr keeps each LoopResult at one
    // address while the vector grows.
    std::vector<std::unique_ptr<pe::LoopResult>> results;
    std::vector<pe::AnalysedLoop> analysed;
    for (uint32_t loop = first; loop < end; ++loop) {
        if (work->userBreak) break;
        view(Format("<<<  Analysis LOOP - %d  >>", loop));
        const std::string mark = Format("\r\n********* Loop  %d\r\n", loop);
        blockLog.Write(mark);
        planeLog.Write(mark);
        auto result = std::make_unique<pe::LoopResult>(g);
        File source, raw;
        if (!work->fromFiles && recordBlock[loop] == pe::kNoBlock) {
            view(" <ERROR> => Can't find corresponding FBlock index");
            pe::Separator(out);
            continue;
        }
        int64_t rest = 0;
        if (work->fromFiles) {
            const std::string path = work->folder + work->separator +
                                     Format("%s_PE_LOOP%d.bin", work->name.c_str(), loop);
            if (!source.Open(path, "rb") || std::fseek(source.f, 0, SEEK_END) != 0 ||
                (rest = std::ftell(source.f)) < 0 || std::fseek(source.f, 0, SEEK_SET) != 0) {
                view(Format(" <ERROR> => Can't find <%s> to analysis result for Loop %d ",
                            path.c_str(), loop));
                pe::Separator(out);
                continue;
            }
        }
        if (work->rawData) {
            const std::string path = work->folder + work->separator +
                                     Format("%s_PE_LOOP%d.bin", work->name.c_str(), loop);
            if (raw.Open(path, "w+b")) {
                view(Format(" [FILE] => Loop%d Raw data put at <%s> ", loop, path.c_str()));
            } else {
                view(Format(" <ERROR> => Can't create <%s> to save Raw data for Loop %d ",
                            path.c_str(), loop));
            }
        }
        uint64_t offset = 0;
        if (work->fromFiles) {
            while (rest > 0 && !work->userBreak) {
                // Reads pageBytes at a time; the last piece may be shorter. Only a read that falls
                // short of want counts as an error and ends the loop.
                const size_t want = static_cast<size_t>(std::min<int64_t>(rest, pageBytes));
                const size_t got = std::fread(page.data(), 1, want, source.f);
                if (got != want) {
                    view(" <ERROR> File read fail ");
                    view(pe::LostLine(g, offset, want));
                    break;
                }
                pe::ParsingPEtestResult(g, work->threshold, offset, page.data(), got, result.get());
                offset += pageBytes;
                rest -= static_cast<int64_t>(got);
            }
        } else {
            const uint32_t block = recordBlock[loop];
            const uint32_t pages = g.pagesPerBlock * g.dies();
            bool ended = false;
            for (uint32_t gp = 0; gp < pages && !ended && !work->userBreak; ++gp) {
                bool lost = false;
                for (uint32_t plane = 0; plane < g.planes; ++plane) {
                    // A failed read loses the whole step, all planes, and the loop goes on with
                    // the next; a missing trailer means the record has ended.
                    if (!ReadPePlane(work->handle, g, block, gp, plane, read.data())) {
                        view(
                            Format(" <ERROR> Read fail => (FBlock, GHP, plane) = (0x%04X, "
                                   "0x%04X, %d) ",
                                   block, gp, plane));
                        view(pe::LostLine(g, offset, pageBytes));
                        lost = true;
                        break;
                    }
                    if (!IsLoopTrailer(read.data() + planeBytes)) {
                        ended = true;
                        break;
                    }
                    // Planes lie side by side without their trailers: with a pageUnit of 16, plane
                    // 1 starts at byte 8192.
                    std::memcpy(page.data() + plane * planeBytes, read.data(), planeBytes);
                }
                if (ended) break;
                if (!lost) {
                    if (raw.f != nullptr) {
                        // Seeking to the stream offset leaves a gap for a lost step, so the bytes
                        // after it stay where a later run from the file expects them.
                        std::fseek(raw.f, static_cast<long>(offset), SEEK_SET);
                        std::fwrite(page.data(), 1, pageBytes, raw.f);
                    }
                    pe::ParsingPEtestResult(g, work->threshold, offset, page.data(), pageBytes,
                                            result.get());
                }
                // Moves on for a lost step too, or Locate would give every later byte the wrong
                // place.
                offset += pageBytes;
            }
        }
        // Also reached after a break or a failed read, so the sections then cover what was parsed
        // so far.
        pe::WriteFailSections(g, work->display, work->threshold, result.get(), out);
        pe::WriteSummary(*result, out);
        pe::Separator(out);
        // The tables use only the maxima and sums, so the records need not pile up over the loops.
        result->fails.clear();
        analysed.push_back({loop, result.get()});
        results.push_back(std::move(result));
    }
    if (!analysed.empty()) pe::WriteTables(g, analysed, work->maxTable, work->averageTable, out);
    blockLog.Close();
    planeLog.Close();
    // Set by a posted call on the UI thread, where OnTimer reads it, after the logs are closed.
    ui::post(this, [this] { finished_ = true; });
}
