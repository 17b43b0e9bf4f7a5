/*
 * Reads the RDT record of the drives on the ports, shows a verdict and a detail text per port, and
 * saves RDT or LTS results as CSV files. A scan fills the shared tables PortFoundFlags and
 * PortCardFlags and enables the detail button; the detail read then goes by those tables. A port
 * that a production run holds is refused with a text, and other work claims the drive through a
 * local PortDrive that lasts as long as that port's turn. Which file a save writes follows from
 * the globals SaveRDTResult and SaveLTSResult, which the check boxes set and the setting file
 * keeps. A failing port gets its own status line and does not stop the others.
 */
#include "pages/eight_port_rdt_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>

#include "devio/device_info.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/page_scan.h"
#include "devio/system_helpers.h"
#include "devio/vendor_wrappers.h"
#include "pages/fixture_recovery.h"
#include "pages/page_guard.h"
#include "pages/port_drive.h"
#include "pages/port_panels.h"
#include "pages/rdt_records.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/key_fields.h"
#include "state/key_writes.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/tester_port_mapping.h"
#include "ui/prompter.h"

using namespace eightport;

namespace eightport {
// Ports count from 1 and the argument is not checked, so callers must stay within 1 to kPorts. A
// table is needed because the numbers are not consecutive: port 1 is 1768 and port 2 is 1770.
int DetailId(int port) {
    static const int kIds[kPorts] = {1768, 1770, 1771, 1772, 1773, 1774, 1775, 1776};
    return kIds[port - 1];
}
// Port 1 is 1794, port 2 is 1795 and so on.
int StatusId(int port) {
    return 1793 + port;
}
}  // namespace eightport

namespace {

// The one setting file of the page: OnInitDialog takes the port mapping and the two save choices
// from it, and WriteChecks puts the choices back.
std::string ToolStateFile() {
    return platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
}

// The page's reads hold their port's drive against a production run.
constexpr const char* kPageOwner = "8P RDT Result";

// Opens the port's drive for the page's work: false when a run holds it or it does not open.
bool OpenPortDrive(PortDrive& drive, int port) {
    // The claim has to come first: when it fails, && skips the open, so a drive in use by a run is
    // not touched.
    return drive.Claim(port) && drive.Open(port);
}

// The page size check of the page view: the unit of the lowest bit times the planes.
bool PageSizeMatches(const uint8_t* flashId) {
    // A unit of 16 sectors with 2 planes must meet a stored 32. Two zeros would match as well,
    // which is why the callers also test the stored byte for zero before they size a buffer with
    // it.
    return rdt::PageUnitFirstBit(flashId[rdt::kPageUnitAt]) * rdt::PlaneCount(flashId) ==
           flashId[rdt::kSectorsPerPageAt];
}

}  // namespace

C8PortRDTResultPage::C8PortRDTResultPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("C8PortRDTResultPage");
    Build();
}

// The widgets are registered by ID with addControl, and the rest of the page reaches them through
// control(). The addWidget calls run in screen order, so the check boxes stand between the detail
// and the save button.
void C8PortRDTResultPage::Build() {
    auto* top = new QVBoxLayout(this);
    top->addLayout(BuildPortPanels(*this, kPorts, StatusId, DetailId), 1);
    auto* buttons = new QHBoxLayout;
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        addControl(id, b);
        buttons->addWidget(b);
    };
    button(IDC_SCAN_DRIVE, "Scan Drive");
    button(IDC_ALL_PORT_DETAIL, "All Port Detail");
    auto* rdtBox = new QCheckBox("RDT Result", this);
    auto* ltsBox = new QCheckBox("Save LTS Result", this);
    addControl(IDC_RDT_RESULT, rdtBox);
    addControl(IDC_SAVE_LTS_RESULT, ltsBox);
    buttons->addWidget(rdtBox);
    buttons->addWidget(ltsBox);
    button(IDC_SAVE_RESULT, "Save RDT/LTS Result");
    top->addLayout(buttons);

    onClicked(IDC_SCAN_DRIVE, [this] { OnScanDrive(); });
    onClicked(IDC_ALL_PORT_DETAIL, [this] { OnAllPortDetail(); });
    onClicked(IDC_RDT_RESULT, [this] { OnRDTResult(); });
    onClicked(IDC_SAVE_LTS_RESULT, [this] { OnSaveLTSResult(); });
    onClicked(IDC_SAVE_RESULT, [this] { OnSaveRDTLTSResult(); });
}

// Brings the page to its state before a scan: the mapping is loaded, the ports are cleared and the
// save choices come from the file.
void C8PortRDTResultPage::OnInitDialog() {
    const std::string setting = ToolStateFile();
    LoadTesterPortMapping(setting.c_str());
    for (int port = 1; port <= kPorts; ++port) {
        status_[port] = kCleared;
        present_[port] = passed_[port] = false;
        SetStatus(port, kCleared, "");
        SetDetail(port, "");
    }
    // Stays off until OnScanDrive ends with a DetectedController, because the detail read relies
    // on the card flags that a scan sets.
    control(IDC_ALL_PORT_DETAIL)->setEnabled(false);
    const keys::SettingReading file(setting);
    SaveRDTResult = file.Int(keys::Set::TEST_SaveRDTResult);
    SaveLTSResult = file.Int(keys::Set::TEST_SaveLTSResult);
    control<QCheckBox>(IDC_SAVE_LTS_RESULT)->setChecked(SaveLTSResult != 0);
    control<QCheckBox>(IDC_RDT_RESULT)->setChecked(false);
}

std::string C8PortRDTResultPage::DetailText(int port) const {
    return control<QPlainTextEdit>(DetailId(port))->toPlainText().toStdString();
}

std::string C8PortRDTResultPage::StatusText(int port) const {
    return control<QLabel>(StatusId(port))->text().toStdString();
}

void C8PortRDTResultPage::SetStatus(int port, uint8_t status, const std::string& text) {
    status_[port] = status;
    // The status text ends in CR LF where the drive's verdict is shown; the line shows one row.
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    // There are three tones for the states: whatever is neither passed nor ready, kCleared
    // included, is drawn in the failed one.
    ShowPortStatus(*this, StatusId(port),
                   status == kPassed  ? PortTone::kPassed
                   : status == kReady ? PortTone::kReady
                                      : PortTone::kFailed,
                   shown);
}

void C8PortRDTResultPage::SetDetail(int port, const std::string& text) {
    ShowPortDetail(*this, DetailId(port), text);
}

// Shows the choices as exclusive: if both globals were set, the RDT box alone would be checked.
void C8PortRDTResultPage::ShowChecks() {
    control<QCheckBox>(IDC_RDT_RESULT)->setChecked(SaveRDTResult != 0);
    control<QCheckBox>(IDC_SAVE_LTS_RESULT)->setChecked(SaveRDTResult == 0 && SaveLTSResult != 0);
}

// Both keys go into one WriteKeys call. If it fails, the operator is told and the globals keep the
// new choice, so it still holds while the program runs.
void C8PortRDTResultPage::WriteChecks() {
    const std::string setting = ToolStateFile();
    const keys::KeyWrite writes[] = {
        {keys::Set::TEST_SaveRDTResult, std::to_string(SaveRDTResult)},
        {keys::Set::TEST_SaveLTSResult, std::to_string(SaveLTSResult)},
    };
    std::string failure;
    if (!keys::WriteKeys(keys::FileKind::kSetting, setting, writes, &failure)) {
        ui::MessageBox(keys::NotSavedText(setting, failure), "ERROR", ui::MB_ICONERROR);
    }
}

// Any click here drops the LTS choice, even one that clears the box. SavePort tests SaveLTSResult
// alone, so with both values at 0 it writes the RDT file.
void C8PortRDTResultPage::OnRDTResult() {
    SaveRDTResult = control<QCheckBox>(IDC_RDT_RESULT)->isChecked() ? 1 : 0;
    SaveLTSResult = 0;
    WriteChecks();
    ShowChecks();
}

// The mirror of OnRDTResult. Clearing this box leaves both values at 0, and the next save then
// writes RDT files.
void C8PortRDTResultPage::OnSaveLTSResult() {
    SaveLTSResult = control<QCheckBox>(IDC_SAVE_LTS_RESULT)->isChecked() ? 1 : 0;
    SaveRDTResult = 0;
    WriteChecks();
    ShowChecks();
}

// Returns 1 when the record was read and shown, even if its verdict is "Fail", and 0 when some
// step could not be done. The order is fixed by the data: the flash-ID reply gives the page size
// for the RDT read and the block for the CID read.
int C8PortRDTResultPage::ShowPortRDTResult(int port) {
    // What an earlier read showed of this port goes before this one starts.
    present_[port] = passed_[port] = false;
    SetStatus(port, kCleared, "");
    SetDetail(port, "");
    // Returns 0 itself, so that a failing step can show its text and leave in one statement.
    auto fail = [&](const std::string& text) {
        SetStatus(port, kFailed, text);
        return 0;
    };
    if (PortCardFlags[port] == 0) return fail("Drive not connected!!");
    if (RunHoldsPort(port)) return fail(RunHoldsPortText(port));
    PortDrive drive(kPageOwner);
    char text[64];
    std::snprintf(text, sizeof text, "Open Drive Port%d Fail !!", port);
    if (!OpenPortDrive(drive, port)) return fail(text);
    CmdStatus status{};
    uint8_t flashId[1024] = {};
    if (!ReadFlashID(&status, drive.handle(), flashId, sizeof flashId, drive.mode())) {
        return fail("Read Flash ID Fail !!");
    }
    // Besides the mismatch this refuses a size of zero, which would make an empty page buffer.
    if (!PageSizeMatches(flashId) || flashId[rdt::kSectorsPerPageAt] == 0) {
        return fail("Sector per page count fail !!");
    }
    // The stored count is in sectors of 512 bytes: 32 gives a page of 16384 bytes.
    const uint32_t pageBytes = flashId[rdt::kSectorsPerPageAt] * 512u;
    std::vector<uint8_t> page(pageBytes);
    if (!ReadRDTResult(&status, drive.handle(), page.data(), pageBytes, drive.mode())) {
        return fail("Read RDT Result Fail !!");
    }
    const rdt::Header header = rdt::ReadHeader(page.data(), pageBytes);
    // A page without the signature, or with a test time of zero, counts as no record at all. It is
    // not reported as a failed test.
    if (!header.signature || header.seconds() == 0) {
        PumpMessages();
        return fail("RDT Info is not exist !");
    }
    // Set before the ISP block is read: if that read fails, the port counts as having a record but
    // not as passed.
    present_[port] = true;
    std::vector<uint8_t> cid(rdt::kCidPageBytes);
    if (!ReadSystemData(&status, drive.handle(), static_cast<uint16_t>(rdt::IspBlock(flashId)), 0,
                        0, rdt::kSystemDataType, cid.data(), rdt::kCidPageBytes, drive.mode())) {
        return fail("Read ISP block Fail !!");
    }
    // A pass needs two things: no flag set in the header, and counts that do not reach beyond the
    // page that was read.
    passed_[port] = header.flags == 0 && !rdt::CountsBeyondPage(header, pageBytes);
    // A failed verdict is stored as kCleared, while kFailed marks a port whose record could not be
    // read. SetStatus draws both in the same tone.
    SetStatus(port, passed_[port] ? kPassed : kCleared,
              std::string("RDT Self Test Result: ") + (passed_[port] ? "Pass" : "Fail") + "\r\n");
    SetDetail(port, rdt::EightPortDetailText(header, rdt::ReadCidSummary(cid.data())));
    return 1;
}

// busy_ keeps a second click from starting another round while this one runs; PageBusy holds it
// for the length of the loop. The results are ignored, so a port that fails does not keep the next
// from being read.
void C8PortRDTResultPage::OnAllPortDetail() {
    if (busy_) return;
    PageBusy hold(*this, busy_);
    for (int port = 1; port <= kPorts; ++port) ShowPortRDTResult(port);
}

// Fills the port tables that OnScanDrive reads afterwards, so it belongs between
// BeginPageScanOrSay and EndPageScan. A refused walk is reported in a message box, and the caller
// goes on with the tables as they are.
void C8PortRDTResultPage::ScanPorts() {
    TraceLog("[OnBUTTON8PortRDTScanDrive] : ScanDrive START\n");
    // The ports forget the last scan, except those a production run is
    // using: their drives stay where the run finds them. They are cleared
    // before the slot update so that the disk numbers it gives them stand.
    PageDiskWalk walk;
    walk.slotUpdate = 1;
    walk.clearFirst = true;
    walk.fixedPortsPlainOnly = true;
    if (!WalkPageScanDisks(walk)) ui::MessageBox(kFixedPortTesterRefusal, "WARNNING");
    TraceLog("[OnBUTTON8PortRDTScanDrive] : ScanDrive END\n");
}

void C8PortRDTResultPage::OnScanDrive() {
    // All Port Detail has the drives and the lines.
    if (busy_) return;
    // The old lines are removed and painted before the walk starts, because the walk keeps this
    // thread busy. repaint draws at once, where update would wait for the event loop.
    for (int port = 1; port <= kPorts; ++port) {
        SetStatus(port, kCleared, "");
        SetDetail(port, "");
    }
    repaint();
    PumpMessages();
    platform::debug::OutputDebugStringF("Hello VEDido");
    // The window's one scan flag: the Test page's scan and this one never
    // fill the port tables at once, and none runs beside a production run.
    if (!BeginPageScanOrSay()) return;
    // From here on there must be no early return: EndPageScan, the button's text and its detail
    // neighbour are set right after the loop. A port that drops out uses continue.
    auto* scan = control<QPushButton>(IDC_SCAN_DRIVE);
    scan->setText("Scanning..");
    control(IDC_ALL_PORT_DETAIL)->setEnabled(false);
    // Reset before the walk so that a value other than -1 at the end comes from this scan. That
    // test decides whether All Port Detail is enabled.
    DetectedController = -1;
    ScanPorts();

    for (int port = 1; port <= kPorts; ++port) {
        // A production run owns its port's drive and tables.
        if (RunHoldsPort(port)) {
            SetStatus(port, kFailed, RunHoldsPortText(port));
            continue;
        }
        // Two different absences: PortFoundFlags speaks of the tester's port, PortCardFlags of the
        // drive in it.
        if (!PortFoundFlags[port]) {
            SetStatus(port, kCleared, "Tester not connected!");
            continue;
        }
        if (!PortCardFlags[port]) {
            SetStatus(port, kCleared, "No Card!");
            continue;
        }
        PortDrive drive(kPageOwner);
        if (!OpenPortDrive(drive, port)) {
            // Clearing the flag makes a later ShowPortRDTResult refuse this port with "Drive not
            // connected!!" instead of trying the drive again.
            PortCardFlags[port] = 0;
            SetStatus(port, kCleared, "Card Fail!");
            continue;
        }
        if (g_TesterType == kTesterFixture) {
            const FixtureRecovery woken = RecoverFixturePort(drive.handle());
            // A drive that never woke is no drive to read: it is not shown
            // as ready.
            if (woken == FixtureRecovery::kNoAnswer) {
                PortCardFlags[port] = 0;
                SetStatus(port, kCleared, "Card Fail!");
                continue;
            }
            // Unlike kNoAnswer this is no failure text: the port falls through to the block below
            // and gets an empty line.
            if (woken == FixtureRecovery::kNoDrive) PortCardFlags[port] = 0;
        }
        // While a run is going no "Ready!" is written, and the port keeps the blank line set at
        // the start.
        if (!g_MPRunning) {
            if (PortCardFlags[port]) {
                SetStatus(port, kReady, "Ready!");
            } else {
                SetStatus(port, kCleared, "");
            }
        }
    }
    EndPageScan();
    scan->setText("Scan Drive");
    control(IDC_ALL_PORT_DETAIL)->setEnabled(DetectedController != -1);
}

// failure must not be null. "return *failure = text, false" uses the comma operator: it stores the
// text and returns false. On success the status line is set here; on failure the caller shows the
// text.
bool C8PortRDTResultPage::SavePort(int port, std::string* failure) {
    if (RunHoldsPort(port)) return *failure = RunHoldsPortText(port), false;
    PortDrive drive(kPageOwner);
    if (!OpenPortDrive(drive, port)) return *failure = "Open Drive Fail !!", false;
    CmdStatus status{};
    uint8_t identify[512] = {};
    uint8_t serial[20] = {};
    // The file is named by the drive's serial: without it, drives whose
    // IDENTIFY failed would all write one file over each other.
    if (!ReadIdentify(&status, drive.handle(), identify, drive.mode())) {
        return *failure = "Read Identify Fail !!", false;
    }
    CopyIdentifySerial(identify, serial);
    // The serial fills its 20 bytes with no terminating zero, so the length is passed explicitly.
    const std::string stem = rdt::FileStem(std::string(reinterpret_cast<char*>(serial), 20));
    const std::string logFolder = platform::fs::ProgramFolder() + "\\Log file";

    if (SaveLTSResult) {
        uint8_t lts[1024] = {};
        if (!ReadMarkBadInfo(&status, drive.handle(), lts, sizeof lts, drive.mode())) {
            return *failure = "Read Mark Bad Info Fail !!", false;
        }
        // Bytes 4 to 7 form a number, low byte first, that is divided by 10 as an integer: 0 to 9
        // give zero and count as no LTS record, and 10 is the first value that is saved.
        if ((uint32_t{lts[4]} | uint32_t{lts[5]} << 8 | uint32_t{lts[6]} << 16 |
             uint32_t{lts[7]} << 24) /
                10 ==
            0) {
            return *failure = "LTS Info is not exist!!", false;
        }
        const std::string folder = logFolder + "\\LTS";
        // The result is not tested: where the folder cannot be made, the write below fails and the
        // port says "Open File Fail !!".
        platform::fs::CreateDirectories(folder);
        if (!platform::fs::WriteFileAtomic(folder + "\\" + stem + "_LTS.csv", rdt::LtsFile(lts))) {
            return *failure = "Open File Fail !!", false;
        }
        SetStatus(port, kPassed, "Save LTS File successs!!");
        return true;
    }

    // Reached whenever LTS is not chosen, also with both boxes clear. The drive is read afresh,
    // because ShowPortRDTResult keeps no record to save from.
    uint8_t flashId[1024] = {};
    if (!ReadFlashID(&status, drive.handle(), flashId, sizeof flashId, drive.mode())) {
        return *failure = "Read Flash ID Fail !!", false;
    }
    if (!PageSizeMatches(flashId) || flashId[rdt::kSectorsPerPageAt] == 0) {
        return *failure = "Sector per page count fail !!", false;
    }
    const uint32_t pageBytes = flashId[rdt::kSectorsPerPageAt] * 512u;
    std::vector<uint8_t> page(pageBytes);
    if (!ReadRDTResult(&status, drive.handle(), page.data(), pageBytes, drive.mode())) {
        return *failure = "Read RDT Result Fail !!", false;
    }
    const rdt::Header header = rdt::ReadHeader(page.data(), pageBytes);
    if (header.seconds() == 0) return *failure = "RDT Info is not exist!!", false;
    // Everything the file says is read before it is made: a failed read
    // leaves no empty file that looks like a result.
    std::vector<uint8_t> cid(rdt::kCidPageBytes);
    if (!ReadSystemData(&status, drive.handle(), static_cast<uint16_t>(rdt::IspBlock(flashId)), 0,
                        0, rdt::kSystemDataType, cid.data(), rdt::kCidPageBytes, drive.mode())) {
        return *failure = "Read ISP block Fail !!", false;
    }
    const std::string folder = logFolder + "\\RDT";
    platform::fs::CreateDirectories(folder);
    // The last argument is the pass rule of ShowPortRDTResult written out again; change both
    // together, or the file and the page would give different verdicts.
    if (!platform::fs::WriteFileAtomic(
            folder + "\\" + stem + "_RDT.csv",
            rdt::EightPortRdtFile(
                header, rdt::ReadCidSummary(cid.data()),
                header.flags == 0 && !rdt::CountsBeyondPage(header, pageBytes)))) {
        return *failure = "Open File Fail !!", false;
    }
    SetStatus(port, kPassed, "Save RDT File successs!!");
    return true;
}

// Not started while the scan or detail work holds busy_. The lines are cleared for all ports
// first, so no result of an earlier action can be taken for one of this save.
void C8PortRDTResultPage::OnSaveRDTLTSResult() {
    if (busy_) return;
    for (int port = 1; port <= kPorts; ++port) SetStatus(port, kCleared, "");
    repaint();
    for (int port = 1; port <= kPorts; ++port) {
        std::string failure;
        if (!SavePort(port, &failure)) SetStatus(port, kFailed, failure);
    }
}
