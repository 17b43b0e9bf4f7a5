/*
 * Reads five vendor replies from each drive, has them decoded and judged against the selected QC
 * settings, and paints one table row per port. Row 0 shows the settings file's values and rows 1
 * to 8 the ports, so a port number is also its row number. A scan belongs before a check: it sorts
 * the ports by the shared port flags, clears the card flag of a drive that fails to open, and
 * leaves the start button enabled only when a controller was detected. A check loads the settings
 * file afresh, then takes each port through open, read, close, judge and paint.
 */
#include "pages/qc_tool_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/page_scan.h"
#include "devio/port_claim.h"
#include "devio/reply_agreement.h"
#include "devio/system_helpers.h"
#include "devio/usb_port_map.h"
#include "devio/vendor.h"
#include "pages/fixture_recovery.h"
#include "pages/page_guard.h"
#include "pages/qc_checks.h"
#include "pages/qc_tool_setting_dlg.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/key_fields.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "state/tester_port_mapping.h"
#include "ui/prompter.h"

namespace qctool {
namespace {

// A vendor read through the older transport, on the drive handle, its reply
// judged as the kind its block tells or as the page the read knows it is.
bool Read(DriveHandle handle, const uint8_t* block, void* data, uint32_t length) {
    return VendorCmdRead7081(0, nullptr, nullptr, handle, data, length, block) != 0;
}
// For the CID and parameter pages, where the caller states the kind of reply it expects instead of
// leaving it to be told from the command block.
bool ReadAs(ReplyKind kind, DriveHandle handle, const uint8_t* block, void* data, uint32_t length) {
    return VendorCmdRead7081As(kind, 0, nullptr, nullptr, handle, data, length, block) != 0;
}

}  // namespace

// The flash-ID reply has to come first: it supplies the address bytes of the CID and pretest
// commands and is needed again to check the parameter page. The first failure ends the sequence,
// and *failure is written only then, so the caller must give it a value beforehand.
bool ReadQcToolReplies(DriveHandle handle, QcToolReplies& r, const char** failure,
                       const char** cause) {
    // Zeroes all five replies, so that a sequence that stops early leaves no bytes of an earlier
    // drive behind.
    r = QcToolReplies{};
    *cause = nullptr;
    // The refusal is fetched at once, while the failed read is still the last vendor command;
    // *cause therefore belongs to the step named in *failure.
    auto fail = [&](const char* text) {
        *failure = text;
        *cause = LastRefusedVendorReply();
        return false;
    };
    uint8_t flashId[16] = {0xF0, 0x20};
    // In each of the five command blocks byte 11 is the read length in 512-byte sectors and must
    // match the buffer: 2 here for 1024 bytes, 5 for the 2560 of the CID page.
    flashId[11] = 2;
    if (!Read(handle, flashId, r.flashId.data(), kFlashIdBytes)) {
        return fail("Read Flash ID Fail !!");
    }
    // Bit 7 of byte 9 must be set: 0x80 goes on, 0x7F stops here. The reply itself was accepted,
    // so *cause stays null.
    if ((r.flashId[9] & 0x80) == 0) {
        *failure = "It is not ISP mode!!";
        return false;
    }
    uint8_t cid[16] = {0xF0, 0x0A};
    // Where the CID page lies differs per drive, so the two bytes are copied from the flash-ID
    // reply and not fixed here.
    cid[2] = r.flashId[564];
    cid[3] = r.flashId[565];
    cid[8] = 17;
    cid[11] = 5;
    if (!ReadAs(ReplyKind::kCidPage7081, handle, cid, r.cid.data(), kCidBytes)) {
        return fail("Read ISP Buffer Fail !!");
    }
    // The pretest page comes as the 0x21 sectors the block asks for, into a
    // buffer of that size; the header is taken from it.
    uint8_t pretest[16] = {0xF0, 0x0A};
    // Same scheme as for the CID page, but with the flash-ID bytes at 560 and 561 and with byte 4
    // set to 1.
    pretest[2] = r.flashId[560];
    pretest[3] = r.flashId[561];
    pretest[4] = 1;
    pretest[8] = 17;
    pretest[11] = kPretestReadSectors;
    std::vector<uint8_t> page(kPretestReadBytes);
    if (!Read(handle, pretest, page.data(), kPretestReadBytes)) {
        return fail("Read PretestHeader Fail !!");
    }
    // The header takes bytes 2558 to 3069 of the 16896 read. It starts two bytes before the end of
    // sector 4 and runs on into sector 5, so no single-sector read would hold it.
    std::memcpy(r.pretestHeader.data(), page.data() + kPretestHeaderAt, kPretestHeaderBytes);
    uint8_t identify[16] = {0xF0, 0x3F};
    identify[11] = 1;
    if (!Read(handle, identify, r.identify.data(), kIdentifyBytes)) {
        return fail("Read ID Table Fail !!");
    }
    uint8_t parameter[16] = {0xF0, 0x04};
    parameter[11] = 2;
    if (!ReadAs(ReplyKind::kIspParameter7081, handle, parameter, r.parameter.data(),
                kParameterBytes)) {
        return fail("Read Parameter Page Fail !!");
    }
    // Copies outside the blocks the flash-ID reply gives the system are no
    // page of this drive's.
    if (const char* why = ParameterCopiesProblem(r.parameter.data(), r.flashId.data())) {
        *failure = "Read Parameter Page Fail !!";
        *cause = why;
        // Does not go through fail(): the read succeeded, and the reason comes from the comparison
        // of the two replies, not from a refused one.
        return false;
    }
    // Only on this path are all five replies filled; nothing should be decoded from them after a
    // false result.
    return true;
}

}  // namespace qctool

using namespace qctool;

namespace {

// One heading per column, in table order. From column 2 on they follow the Item enum, because
// CheckPort writes item i to column i + 2; a heading can't be moved without moving its item.
const char* kStateTexts[] = {"Disk",       "State",      "Model Name", "Serial Number",
                             "FW Version", "Bad Block",  "Sata Speed", "Capacity(MB)",
                             "DRAM Size",  "Flash Mode", "NCQ"};
constexpr int kWidths[kColumnCount] = {50, 140, 120, 160, 90, 80, 90, 110, 90, 90, 70};
// Who holds a drive while the page's scan or QC reads it.
constexpr const char* kPageOwner = "QC Tool";

}  // namespace

CQCToolPage::CQCToolPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CQCToolPage");
    Build();
}

CQCToolPage::~CQCToolPage() = default;

QComboBox* CQCToolPage::FileCombo() const {
    return control<QComboBox>(IDC_FILE_COMBO);
}

// Controls are registered under their IDs first, and the handlers are then bound to the same IDs.
// The list gets the stretch factor, so extra window height goes to the table.
void CQCToolPage::Build() {
    auto* layout = new QVBoxLayout(this);
    list_ = new controls::CReportListCtrl(kColumnCount, this);
    addControl(IDC_LIST, list_);
    layout->addWidget(list_, 1);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel("Select QC setting File : ", this));
    auto* combo = new QComboBox(this);
    combo->setMinimumWidth(220);
    addControl(IDC_FILE_COMBO, combo);
    row->addWidget(combo);
    row->addStretch(1);
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        addControl(id, b);
        row->addWidget(b);
    };
    button(IDC_QC_SETTING, "QC Setting");
    button(IDC_FIX_USB_PORT, "Fix Usb Port");
    button(IDC_SCAN_DRIVE, "Scan Drive");
    button(IDC_QC_START, "QC Start");
    layout->addLayout(row);

    onClicked(IDC_SCAN_DRIVE, [this] { OnButtonScanDrive(); });
    onClicked(IDC_QC_SETTING, [this] { OnButtonQCSetting(); });
    onClicked(IDC_QC_START, [this] { OnButtonQCStart(); });
    onClicked(IDC_FIX_USB_PORT, [this] { OnButtonFixUsbPort(); });
    onSelChange(IDC_FILE_COMBO, [this] { OnSelchangeQCFile(); });
}

// The paths must be set before the two loaders run, since these read settingFile_ and
// defaultConfigFile_. The table must have its rows before OnSelchangeQCFile writes to row 0.
int CQCToolPage::OnInitDialog() {
    const std::vector<std::string> names(std::begin(kStateTexts), std::end(kStateTexts));
    // The shares add up to 100: ten times 9 and one 10. The widths of kWidths are set column by
    // column right afterwards.
    const std::vector<uint8_t> percents = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10};
    list_->SetColumns(&names, &percents);
    for (int c = 0; c < kColumnCount; ++c) list_->SetColumnWidth(c, kWidths[c]);
    list_->SetListFont(16);
    list_->SetGridLines(true);
    list_->DeleteAllRows();
    // Nine rows: row 0 for the settings file, which gets no port label, then one for each port.
    for (int r = 0; r <= kPortCount; ++r) {
        std::vector<std::string> texts(kColumnCount);
        if (r > 0) texts[0] = "Port " + std::to_string(r);
        list_->InsertRow(&texts, r);
    }

    programFolder_ = platform::fs::ProgramFolder();
    settingFile_ = programFolder_ + "\\VUV_IR\\Setting.set";
    defaultConfigFile_ = programFolder_ + "\\Config\\default.ini";
    LoadFixUsbPortSetting();
    ReadNumOfButton();
    selectedName_.clear();
    ListQCSettingFiles();
    shown_ = qcfile::QcSettings{};
    shown_.Dialect = qcfile::QcDialect::kTool;
    // Called by hand because ListQCSettingFiles fills the combo with its signals blocked; without
    // it row 0 would stay empty until the operator picks a file.
    OnSelchangeQCFile();
    return 1;
}

// The setting holds the drive letter alone: "D" gives D:\VRX_Port_Info\FixUsbPort.set. The mode
// flag is stored in the shared SettingFlags, not in the page.
bool CQCToolPage::LoadFixUsbPortSetting() {
    const keys::SettingReading setting(settingFile_);
    const std::string folder =
        setting.Text(keys::Set::FIXUSBPORT_PortInfo_RootPath) + ":\\VRX_Port_Info";
    fixedPortFile_ = folder + "\\FixUsbPort.set";
    SettingFlags.ENABLESORTUSB = setting.Int(keys::Set::FUNCTION_ENABLESORTUSB);
    auto* fix = control(IDC_FIX_USB_PORT);
    bool ok = true;
    if (SettingFlags.ENABLESORTUSB == 0) {
        fix->hide();
    } else {
        fix->show();
        if (platform::fs::Exists(fixedPortFile_)) {
            LoadFixedUsbPortSlots(fixedPortFile_.c_str());
        } else {
            // No file yet means no slot is bound, so the table is zeroed and a file with just the
            // [INITIAL] section is made, the section WriteBackFixedPorts later writes its keys to.
            std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
            std::string failed;
            // A false result from the creation counts as a failure only if the folder is not there
            // either.
            if (!platform::fs::CreateDirectories(folder) && !platform::fs::IsDirectory(folder)) {
                failed = folder;
            } else if (!platform::fs::WriteFileAtomic(fixedPortFile_, "[INITIAL]\r\n")) {
                failed = fixedPortFile_;
            }
            if (!failed.empty()) {
                // The page stays: scans and QC checks do not need the fixed ports.
                ui::MessageBox("Can't create " + failed, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
                // The mode is switched off in the shared flags too, not just on this page's
                // button.
                SettingFlags.ENABLESORTUSB = 0;
                fix->setEnabled(false);
                ok = false;
            }
        }
    }
    // Also true when the settings leave the mode off; it turns false only when the folder or file
    // could not be made.
    fixedPortsUsable_ = ok;
    // Loaded on every path, since the tester map does not depend on the fixed ports.
    LoadTesterPortMapping(settingFile_.c_str());
    return ok;
}

void CQCToolPage::ReadNumOfButton() {
    numOfButton_ = keys::ReadInt(keys::Cfg::TEST_NUMOFBUTTON, defaultConfigFile_);
}

// Signals stay blocked while the list is rebuilt, so clearing and adding entries loads no settings
// file; the caller follows up with OnSelchangeQCFile. If nothing is listed, the combo stays empty
// and selectedName_ keeps its former value.
void CQCToolPage::ListQCSettingFiles() {
    QComboBox* combo = FileCombo();
    const QSignalBlocker quiet(combo);
    combo->clear();
    std::vector<std::string> names;
    switch (qcfile::ListQcSettingNames(names)) {
        case qcfile::QcListing::kNoFolder:
            ui::MessageBox("Can't find QC Setting Folder [QC]", "FAIL");
            return;
        case qcfile::QcListing::kNoFiles:
            ui::MessageBox("Can't find any QC Setting INI file", "FAIL");
            return;
        case qcfile::QcListing::kListed:
            break;
    }
    for (const std::string& name : names) combo->addItem(QString::fromStdString(name));
    selectedName_ = names.front();
    combo->setCurrentIndex(0);
}

// Column 0 (port label) and column 1 (state) are left alone. Only texts go, not colours, so a
// caller that needs a white background sets it itself.
void CQCToolPage::ClearRow(int row) {
    for (int c = 2; c < kColumnCount; ++c) list_->SetItemText(row, c, "");
}

void CQCToolPage::OnSelchangeQCFile() {
    if (busy_) return;
    QComboBox* combo = FileCombo();
    if (combo->count() == 0 || combo->currentIndex() < 0) return;
    selectedName_ = combo->currentText().toStdString();
    const std::string path = qcfile::QcSettingsPath(selectedName_);
    ClearRow(0);
    for (int c = 1; c < kColumnCount; ++c) {
        list_->SetCellBkColor(kPaleYellow, 0, c);
        list_->SetCellTextColor(kBlue, 0, c);
    }
    list_->SetItemText(0, 1, selectedName_ + ".ini");
    // This load is for display only. OnButtonQCStart loads the file again and decides there
    // whether it can be used.
    qcfile::LoadQcSettings(path, qcfile::QcDialect::kTool, shown_);
    const qcfile::QCConfigRecord& c = shown_.Config;
    list_->SetItemText(0, 2, c.ModelName);
    list_->SetItemText(0, 3, c.SerialNumber);
    list_->SetItemText(0, 4, c.FwVersion);
    list_->SetItemText(0, 5, std::to_string(c.BadBlockLimit));
    // A speed index outside 0 to 2 leaves the cell blank instead of showing "Unknown".
    list_->SetItemText(0, 6,
                       c.SataSpeed >= 0 && c.SataSpeed <= 2 ? SataSpeedText(c.SataSpeed) : "");
    list_->SetItemText(0, 7, SizeListText(c.DiskSizeType, static_cast<int>(c.Capacity)));
    list_->SetItemText(0, 8, DramText(c.DramSize));
    list_->SetItemText(0, 9, shown_.FlashMode == 1 ? "DDR" : "SDR");
    list_->SetItemText(0, 10, c.Ncq == 1 ? "Enable" : "Disable");
}

void CQCToolPage::ScanDrive() {
    platform::debug::OutputDebugString("[QCTool] : ScanDrive START\n");
    PageDiskWalk walk;
    walk.slotUpdate = fixPortRequest_ ? 1 : 0;
    // The request is cleared before the file is written, so one press of the button writes the
    // slots once even if the walk should call back again.
    walk.afterSlotUpdate = [this] {
        if (fixPortRequest_) {
            fixPortRequest_ = false;
            WriteBackFixedPorts();
        }
    };
    walk.fixedPortsPlainOnly = true;
    // A refused walk is reported, yet the scan goes on, and the rows are then painted from the
    // port flags as they stand.
    if (!WalkPageScanDisks(walk)) ui::MessageBox(kFixedPortTesterRefusal, "WARNNING");
    platform::debug::OutputDebugString("[QCTool] : ScanDrive END\n");
}

// Every slot is written, a free one as 0, so that a port taken off the
// fixture does not come back from the file at the next start.
void CQCToolPage::WriteBackFixedPorts() {
    // Slot n goes to key PORTINDEXn, counted from 0: the first is PORTINDEX0.
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        char key[16], value[16];
        std::snprintf(key, sizeof key, "PORTINDEX%d", slot);
        std::snprintf(value, sizeof value, "%d", static_cast<int>(UsbPortSlotTable[slot]));
        platform::WritePrivateProfileString("INITIAL", key, value, fixedPortFile_.c_str());
    }
}

void CQCToolPage::OnButtonFixUsbPort() {
    if (busy_ || !fixedPortsUsable_) return;
    // Must be set before the scan starts, because ScanDrive reads it when it prepares the walk.
    // The rest is an ordinary scan.
    fixPortRequest_ = true;
    OnButtonScanDrive();
}

// The drive walk comes first, then each port ends in one of these outcomes: held by a run, no
// tester, no card, not opened, or ready. The port flags are shared state, and CheckPort later
// reads the card flag as this method leaves it.
void CQCToolPage::OnButtonScanDrive() {
    // QC Start has the drives open one after the other.
    if (busy_) return;
    PumpMessages();
    platform::debug::OutputDebugString("Hello VEDido");
    // The window's one scan flag, shared with the Test page's scan.
    if (!BeginPageScanOrSay()) return;
    // The scan flag is held from here to EndPageScan. The loop below leaves a port with continue
    // only; a return in between would leave the flag set and the buttons disabled.
    auto* scan = control<QPushButton>(IDC_SCAN_DRIVE);
    scan->setText("Scanning..");
    control(IDC_QC_START)->setEnabled(false);
    control(IDC_QC_SETTING)->setEnabled(false);
    scanDone_ = false;
    // Reset so that the test at the end, which enables the start button, tells of this scan and
    // not of an earlier one.
    DetectedController = -1;
    g_PortFoundCount = 0;
    ScanDrive();

    for (int port = 1; port <= kPortCount; ++port) {
        for (int c = 2; c < kColumnCount; ++c) list_->SetCellBkColor(kWhite, port, c);
        // Asked before any other test, so a port that belongs to a run is neither opened nor
        // judged by its flags.
        if (RunHoldsPort(port)) {
            ShowPortFailure(port, RunHoldsPortText(port));
            continue;
        }
        if (!PortFoundFlags[port]) {
            ClearRow(port);
            list_->SetCellTextColor(kGrey, port, 1);
            list_->SetItemText(port, 1, "Tester not connected!");
            continue;
        }
        if (!PortCardFlags[port]) {
            ClearRow(port);
            list_->SetCellTextColor(kGrey, port, 1);
            list_->SetItemText(port, 1, "No Card!");
            continue;
        }
        // The drive is the scan's while it reads it.
        PortDrive drive(kPageOwner);
        if (!drive.Open(port)) {
            // A refusal text means the drive was denied to the page, not that it failed, so its
            // card flag stays set.
            if (!drive.RefusalText().empty()) {
                ShowPortFailure(port, drive.RefusalText());
                continue;
            }
            // The open itself failed. With the flag cleared, a later QC Start reports the port as
            // not connected instead of trying it again.
            PortCardFlags[port] = 0;
            ClearRow(port);
            list_->SetCellTextColor(kRed, port, 1);
            list_->SetItemText(port, 1, "Card Fail!");
            continue;
        }
        // Needs the open handle, so it runs only after Open succeeded; drive goes out of scope at
        // the end of each pass.
        if (g_TesterType.load() == kTesterFixture && g_FixtureFlagA) {
            RecoverFixturePort(drive.handle(), StatusPoll::kAfterEachFailedTry);
        }
        if (g_MPRunning.load() == 0) {
            list_->SetCellTextColor(kBlue, port, 1);
            list_->SetItemText(port, 1, "Ready!");
        }
    }

    EndPageScan();
    scanDone_ = true;
    scan->setText("Scan Drive");
    control(IDC_QC_SETTING)->setEnabled(true);
    // With no controller detected there is nothing to check, so the start button stays disabled.
    control(IDC_QC_START)->setEnabled(DetectedController.load() != -1);
}

// The dialog is filled by OnInitDialog before it runs, so the modal call and a replaced
// runSettingDialog see the same contents. After a save the list is read again, as the file may be
// a new one.
void CQCToolPage::OnButtonQCSetting() {
    if (busy_) return;
    CQCToolSettingDlg dlg(programFolder_, selectedName_, this);
    dlg.OnInitDialog();
    const int result = runSettingDialog ? runSettingDialog(dlg) : dlg.exec();
    if (result != QDialog::Accepted) return;
    ListQCSettingFiles();
    QComboBox* combo = FileCombo();
    const int found = combo->findText(QString::fromStdString(dlg.SavedTitle()));
    if (found < 0) return;
    {
        // Blocked so that the call below is the only load. That call is needed in any case: the
        // saved file may be the one already selected, and then the index does not change.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(found);
    }
    OnSelchangeQCFile();
}

void CQCToolPage::ShowPortFailure(int row, const std::string& text) {
    ClearRow(row);
    list_->SetCellTextColor(kRed, row, 1);
    list_->SetItemText(row, 1, text);
}

// Everything that can refuse the check is settled before the first drive is opened: a selected
// name, a file that exists, the right dialect without problems, and at least one checked item.
void CQCToolPage::OnButtonQCStart() {
    if (busy_) return;
    QComboBox* combo = FileCombo();
    if (combo->count() == 0 || combo->currentIndex() < 0) {
        ui::MessageBox(
            "No QC setting file is selected; choose one (or make one with \"QC "
            "Setting\") before QC Start.",
            "WARNNING");
        return;
    }
    const std::string name = combo->currentText().toStdString();
    const std::string path = qcfile::QcSettingsPath(name);
    // A local copy, loaded once: it picks up changes made to the file since it was selected, and
    // all ports are judged by the same values.
    qcfile::QcSettings settings;
    const qcfile::QcLoadResult load =
        qcfile::LoadQcSettings(path, qcfile::QcDialect::kTool, settings);
    std::string refusal;
    if (!load.fileFound) {
        refusal = "Can't find the QC setting file " + path + ".";
    } else if (load.dialectMismatch || !load.problems.empty()) {
        refusal = name + ".ini can't be used for a QC check:";
        for (const qcfile::QcProblem& p : load.problems) refusal += "\r\n" + p.message;
    } else if (!qccheck::AnyItemChecked(settings)) {
        refusal = qccheck::NothingCheckedText(name + ".ini");
    }
    // Problems of unchecked items do not matter; the loader names only
    // those that do, and a file of the other dialect always.
    if (!refusal.empty()) {
        ui::MessageBox(refusal, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // Events are handled between two ports: no other handler of the page may
    // reach the drives or rewrite the rows until the last port is done.
    PageBusy hold(*this, busy_);
    for (int port = 1; port <= kPortCount; ++port) {
        // Pumped before each port, so the row of the port just done is drawn before the next one
        // blocks the thread.
        PumpMessages();
        for (int c = 2; c < kColumnCount; ++c) list_->SetCellBkColor(kWhite, port, c);
        CheckPort(port, settings);
    }
}

// Handles one port from start to end and reports every failure in that port's row, so the caller's
// loop goes on to the next port whatever happens here.
void CQCToolPage::CheckPort(int port, const qcfile::QcSettings& settings) {
    char text[64];
    if (!PortCardFlags[port]) {
        ClearRow(port);
        std::snprintf(text, sizeof text, "Drive%d not connected!!", port);
        list_->SetCellTextColor(kGrey, port, 1);
        list_->SetItemText(port, 1, text);
        return;
    }
    // The drives other work holds belong to it; a QC read between its
    // commands would break both.
    PortDrive drive(kPageOwner);
    if (!drive.Open(port)) {
        std::snprintf(text, sizeof text, "Open Drive Port%d Fail !!", port);
        ShowPortFailure(port, drive.NotOpenedText(text));
        return;
    }
    QcToolReplies replies;
    const char* failure = "";
    const char* cause = nullptr;
    const bool read = ReadQcToolReplies(drive.handle(), replies, &failure, &cause);
    // Closed as soon as the reads are done: decoding and judging work on the copied replies, so
    // the drive need not be held for them.
    drive.Close();
    if (!read) {
        ShowPortFailure(port, failure);
        // Why the drive's reply was refused, where the row has room to say it.
        if (cause != nullptr) {
            list_->SetCellTextColor(kRed, port, 2);
            list_->SetItemText(port, 2, qccheck::QcRefusedReplyText(cause));
        }
        return;
    }
    const QcToolValues v = DecodeQcToolValues(replies);
    const QcToolVerdict verdict = JudgeQcTool(settings, replies, v);
    const bool passed = verdict.AllPassed();
    list_->SetCellTextColor(passed ? kGreen : kRed, port, 1);
    list_->SetItemText(port, 1, passed ? "QC Pass" : "QC Fail");
    // In the order of the Item enum, because the loop below uses one index for both cells and
    // verdict.passed. Capacity, item 5, lands in column 7.
    const std::string cells[kItemCount] = {
        v.modelName,
        v.serialNumber,
        v.fwVersion,
        std::to_string(v.badBlocks),
        SataSpeedText(v.sataSpeed),
        CapacityText(v.capacitySectors),
        DramText(v.dramIndex),
        v.flashMode == 1 ? "DDR" : "SDR",
        v.ncq == 1 ? "Enable" : "Disable",
    };
    for (int i = 0; i < kItemCount; ++i) {
        const int column = i + 2;
        list_->SetCellTextColor(kNavy, port, column);
        // Red marks only failed items. An unchecked item counts as passed, so it shows the drive's
        // value on white.
        list_->SetCellBkColor(verdict.passed[i] ? kWhite : kRed, port, column);
        list_->SetItemText(port, column, cells[i]);
    }
}
