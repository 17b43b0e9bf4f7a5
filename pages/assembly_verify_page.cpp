/*
 * Runs the page's two device jobs, the port scan and the comparison, and shows their results as
 * status lines and detail boxes. Both jobs lock the controls through SetBusy and walk ports 1 to 8
 * off the window's thread, while widgets change only on it. The comparison loads the selected
 * verification file once, then takes each port through ReadDrive, Judge and DetailText. Compare
 * All opens up after a scan that detects a controller or once a serial number is entered, and
 * result_ keeps each port's last result for its colour.
 */
#include "pages/assembly_verify_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/page_scan.h"
#include "devio/port_claim.h"
#include "devio/system_helpers.h"
#include "devio/vendor.h"
#include "pages/barcode_dlg.h"
#include "pages/fixture_recovery.h"
#include "pages/page_guard.h"
#include "pages/port_panels.h"
#include "platform/fs.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "state/tester_port_mapping.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

using namespace assemblypage;
using assembly::kPorts;

namespace {

constexpr size_t kNameChars = 256;

// Stops at the first zero byte or at size, so a field with all its bytes in use needs no
// terminator.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

CAssemblyVerifyPage::CAssemblyVerifyPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CAssemblyVerifyPage");
    Build();
    runBarCodeDialog = [this](char(&serials)[kPorts][kSerialChars]) {
        CBarCodeDlg dialog(this);
        dialog.DoModal();
        // Each row is copied as kSerialChars whole bytes, whatever DoModal returned, so the
        // dialog's rows must be at least that wide.
        for (int i = 0; i < kPorts; ++i)
            std::memcpy(serials[i], dialog.SerialNumbers[i], kSerialChars);
    };
}

void CAssemblyVerifyPage::Build() {
    auto* top = new QVBoxLayout(this);
    // The status ids of ports 1 to 8 run from 1801 to 1808, exactly between IDC_SCAN_DRIVE (1800)
    // and IDC_CLEAR_SCREEN (1809). A ninth port would collide with the latter.
    top->addLayout(BuildPortPanels(*this, kPorts, StatusId, DetailId), 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("Seclected  INI file : ", this));
    auto* files = new QComboBox(this);
    files->setMinimumWidth(180);
    addControl(IDC_INI_FILE, files);
    bottom->addWidget(files);
    bottom->addStretch(1);
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        addControl(id, b);
        bottom->addWidget(b);
    };
    button(IDC_SCAN_DRIVE, "Scan Drive");
    button(IDC_BAR_CODE, "Bar Code");
    button(IDC_COMPARE_ALL, "Compare All");
    button(IDC_CLEAR_SCREEN, "Clear Screen");
    top->addLayout(bottom);

    onClicked(IDC_SCAN_DRIVE, [this] { OnButtonScanDrive(); });
    onClicked(IDC_BAR_CODE, [this] { OnButtonBarCode(); });
    onClicked(IDC_COMPARE_ALL, [this] { OnButtonCompareAll(); });
    onClicked(IDC_CLEAR_SCREEN, [this] { OnButtonClearScreen(); });
    onSelChange(IDC_INI_FILE, [this] { OnSelchangeIniFile(); });
    // The first move of the mouse over the page scans it.
    setMouseTracking(true);
}

void CAssemblyVerifyPage::OnInitDialog() {
    // Arms the scan again: the next mouse move over the page starts it.
    initialScan_ = true;
    const std::string setting = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    LoadTesterPortMapping(setting.c_str());
    // With this flag set Compare All skips the serial item, so there is no bar code to enter.
    control(IDC_BAR_CODE)->setVisible(SettingFlags.ENABLEPNYZUDEDI == 0);
    for (int port = 1; port <= kPorts; ++port) SetStatus(port, 0, "");
    g_BarcodePendingScan = 0;
    compareEnabled_ = false;
    control(IDC_COMPARE_ALL)->setEnabled(false);
    ListVerificationFiles();
}

std::string CAssemblyVerifyPage::VerificationPath(const std::string& name) const {
    return platform::fs::ProgramFolder() + "\\DAD\\" + name + ".ini";
}

std::string CAssemblyVerifyPage::SelectedFile() const {
    return control<QComboBox>(IDC_INI_FILE)->currentText().toStdString();
}

void CAssemblyVerifyPage::ListVerificationFiles() {
    auto* combo = control<QComboBox>(IDC_INI_FILE);
    // Taken before clear(), which empties the current text as well.
    const QString kept = combo->currentText();
    combo->clear();
    const std::string folder = platform::fs::ProgramFolder() + "\\DAD";
    if (!platform::fs::IsDirectory(folder)) {
        // The list stays empty here and SelectedFile gives "", which Compare All reports as a
        // missing file.
        ui::MessageBox("Fail to find any Assembly Verification INI folder", "");
        return;
    }
    for (const platform::fs::DirEntry& entry : platform::fs::FindFiles(folder + "\\*.ini")) {
        if (entry.isDirectory) continue;
        // The name is all but the extension: "v1.2.ini" is "v1.2".
        std::string name = entry.name.substr(0, entry.name.rfind('.'));
        if (name.size() > kNameChars) name.resize(kNameChars);
        combo->addItem(QString::fromStdString(name));
    }
    if (combo->count() == 0) {
        ui::MessageBox("Find no any Assembly Verification INI Files", "");
        return;
    }
    // findText gives -1 when the kept file is gone or nothing was selected; the first file is then
    // chosen.
    const int index = combo->findText(kept);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

std::string CAssemblyVerifyPage::StatusText(int port) const {
    return control<QLabel>(StatusId(port))->text().toStdString();
}

std::string CAssemblyVerifyPage::DetailText(int port) const {
    return control<QPlainTextEdit>(DetailId(port))->toPlainText().toStdString();
}

// Result 5 takes the passed colour and 6 the ready one. The rest, 0 to 4, take the failed colour,
// whether a drive failed an item or was never judged.
void CAssemblyVerifyPage::SetStatus(int port, int result, const std::string& text) {
    result_[port] = result;
    ShowPortStatus(*this, StatusId(port),
                   result == assembly::kAllPassed ? PortTone::kPassed
                   : result == assembly::kReady   ? PortTone::kReady
                                                  : PortTone::kFailed,
                   text);
}

void CAssemblyVerifyPage::SetDetail(int port, const std::string& text) {
    ShowPortDetail(*this, DetailId(port), text);
}

// Empties the texts but passes result_ back in, so the stored results survive a Clear Screen.
void CAssemblyVerifyPage::ClearPorts() {
    for (int port = 1; port <= kPorts; ++port) {
        SetStatus(port, result_[port], "");
        SetDetail(port, "");
    }
}

// While a job runs the wish is only stored, and SetBusy(false) applies it. Setting the button
// directly would open Compare All in the middle of a scan.
void CAssemblyVerifyPage::EnableCompare(bool on) {
    compareEnabled_ = on;
    if (!busy_) control(IDC_COMPARE_ALL)->setEnabled(on);
}

void CAssemblyVerifyPage::SetBusy(bool busy) {
    busy_ = busy;
    for (int id : {IDC_SCAN_DRIVE, IDC_BAR_CODE, IDC_CLEAR_SCREEN, IDC_INI_FILE}) {
        control(id)->setEnabled(!busy);
    }
    control(IDC_COMPARE_ALL)->setEnabled(!busy && compareEnabled_);
}

void CAssemblyVerifyPage::OnButtonClearScreen() {
    if (busy_) return;
    ClearPorts();
    repaint();
}

void CAssemblyVerifyPage::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove();
    ui::Dialog::mouseMoveEvent(event);
}

void CAssemblyVerifyPage::OnMouseMove() {
    // Returns before the flags are looked at, so a scan that is due waits for a later move.
    if (busy_) return;
    if (initialScan_) {
        // Spent before the scan starts, so a scan that BeginPageScanOrSay turns down is not asked
        // for again by the next move.
        initialScan_ = false;
        OnButtonScanDrive();
    }
    if (g_BarcodePendingScan && SettingFlags.ENABLEPNYMODE) {
        g_BarcodePendingScan = 0;
        OnButtonScanDrive();
    }
}

void CAssemblyVerifyPage::OnButtonBarCode() {
    if (busy_) return;
    char serials[kPorts][kSerialChars] = {};
    runBarCodeDialog(serials);
    // Replaces all eight rows, so a serial number from an earlier entry does not outlive a port
    // now left empty.
    std::memcpy(barcodeSerials_, serials, sizeof barcodeSerials_);
    for (int port = 1; port <= kPorts; ++port) {
        // One serial number is enough to open Compare All. A port left empty still gets compared,
        // and Judge fails it on the serial item unless that item is skipped.
        if (serials[port - 1][0] == '\0') continue;
        barcodeEntered_ = true;
        EnableCompare(true);
    }
}

void CAssemblyVerifyPage::OnBUTTONAsseVeriScanDrive() {
    TraceLog("[OnBUTTONAsseVeriScanDrive] : ScanDrive START\n");
    PageDiskWalk walk;
    walk.skipOwnDisksWhenFixed = true;
    WalkPageScanDisks(walk);
    TraceLog("[OnBUTTONAsseVeriScanDrive] : ScanDrive END\n");
}

void CAssemblyVerifyPage::OnButtonScanDrive() {
    // The detail boxes keep the last comparison; only Clear Screen empties them.
    repaint();
    TraceLog("Hello VEDido");
    // The window's one scan flag, shared with the Test page's scan.
    if (busy_ || !BeginPageScanOrSay()) return;
    // From here on the scan flag is held, so every way out has to reach EndPageScan and
    // SetBusy(false).
    SetBusy(true);
    auto* scan = control<QPushButton>(IDC_SCAN_DRIVE);
    scan->setText("Scanning..");
    EnableCompare(false);
    // Reset before the walk, so the test after the scan sees what this scan detected and not an
    // earlier one.
    DetectedController = -1;
    g_PortFoundCount = 0;

    struct Line {
        int result = 0;
        std::string text;
    };
    // Indexed by port, with entry 0 unused. The worker fills it and the window's thread shows it
    // afterwards, so RunOffUiThread must not return before the worker is done.
    Line lines[kPorts + 1];
    ui::RunOffUiThread([this, &lines] {
        OnBUTTONAsseVeriScanDrive();
        for (int port = 1; port <= kPorts; ++port) {
            Line& line = lines[port];
            // Tested first, so that a port held by a production run is never opened here.
            if (RunHoldsPort(port)) {
                line.text = RunHoldsPortText(port);
                continue;
            }
            if (!PortFoundFlags[port]) {
                line.text = "Tester not connected!";
                continue;
            }
            if (!PortCardFlags[port]) {
                line.text = "No Card!";
                continue;
            }
            // The drive is the scan's while it reads it.
            PortDrive drive(assembly::kPageOwner);
            if (!drive.Open(port)) {
                // A refusal leaves the card flag set, so Compare All may still try this port.
                if (!drive.RefusalText().empty()) {
                    line.text = drive.RefusalText();
                    continue;
                }
                // ReadDrive tests this flag too: Compare All will report the port as not connected
                // without trying to open it.
                PortCardFlags[port] = 0;
                line.text = "Card Fail!";
                continue;
            }
            if (g_TesterType.load() == kTesterFixture && g_FixtureFlagA) {
                RecoverFixturePort(drive.handle(), StatusPoll::kAfterEachFailedTry);
            }
            // A production run owns the drives it found ready.
            if (g_MPRunning.load() == 0) {
                // During a run the port keeps result 0 and an empty text instead.
                line.result = assembly::kReady;
                line.text = "Ready!";
            }
        }
    });
    for (int port = 1; port <= kPorts; ++port)
        SetStatus(port, lines[port].result, lines[port].text);

    scan->setText("Scan Drive");
    EndPageScan();
    SetBusy(false);
    // Overrides what a bar-code entry opened: a scan that detects no controller closes Compare All
    // even with serial numbers entered.
    EnableCompare(DetectedController.load() != -1);
}

void CAssemblyVerifyPage::OnButtonCompareAll() {
    if (busy_) return;
    const std::string name = SelectedFile();
    const std::string path = VerificationPath(name);
    // Compared against nothing, every drive would fail for a file that is
    // not there: say so instead.
    if (name.empty() || !platform::fs::Exists(path)) {
        char text[600];
        std::snprintf(text, sizeof text,
                      "Can't find the Assembly Verification INI file.\r\nPath = %s", path.c_str());
        ui::MessageBox(text, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        // The selected file may have gone since the list was filled, so the list is read again.
        ListVerificationFiles();
        return;
    }
    // Must come before ClearPorts, which redraws each line with its stored result; otherwise a
    // port that passed last time would keep that colour while it is read.
    for (int port = 1; port <= kPorts; ++port) result_[port] = 0;
    const assembly::Verification expected = assembly::LoadVerification(path);
    ClearPorts();
    const bool skipSerial = SettingFlags.ENABLEPNYZUDEDI != 0;
    // Copied out before the worker starts, so it does not touch the page's own buffer. Port 1
    // takes row 0.
    std::string barcodes[kPorts + 1];
    for (int port = 1; port <= kPorts; ++port) {
        barcodes[port] = FieldText(barcodeSerials_[port - 1], kSerialChars);
    }

    SetBusy(true);
    ui::RunOffUiThread([this, &expected, &barcodes, skipSerial] {
        for (int port = 1; port <= kPorts; ++port) {
            // Fresh for each port, so a refusal reason cannot carry over to the next one.
            assembly::DriveFacts facts;
            // The drives a production run holds are read by nobody else.
            const std::string failure =
                RunHoldsPort(port) ? RunHoldsPortText(port) : assembly::ReadDrive(port, &facts);
            int result = 0;
            std::string status = failure, detail;
            if (failure.empty()) {
                // The result counts the items passed: with serial number and capacity right but
                // another firmware version, it is 2 with "FW Ver. Compare fail !".
                const assembly::Verdict verdict =
                    assembly::Judge(facts, expected, barcodes[port], skipSerial);
                result = verdict.result;
                status = verdict.text;
                detail = assembly::DetailText(facts, skipSerial);
            } else if (facts.refused != nullptr) {
                detail = assembly::RefusedDetailText(facts.refused);
            }
            // Captured by value: the loop's variables may be gone by the time the window's thread
            // runs this.
            ui::post(this, [this, port, result, status, detail] {
                SetStatus(port, result, status);
                SetDetail(port, detail);
            });
        }
    });
    SetBusy(false);
}
