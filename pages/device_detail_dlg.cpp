/*
 * Builds the failure report of one port and shows it in a window. ShowStep starts the text with
 * the step line, and AnalyzeError adds the error line and lets the error code choose the analyses
 * that read the drive again. An analysis opens the drive with OpenPort, reads into local buffers,
 * calls ClosePort and hands the bytes to the printers of the devdetail namespace. The drive, its
 * transport mode and the channel and CE maps are members that the analyses share, so they run one
 * after another, and a way out that skips ClosePort would keep the port held. Failures are written
 * into the report as text.
 */
#include "pages/device_detail_dlg.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "devio/byte_helpers.h"
#include "devio/drive_scan.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "settings/parameter_page.h"
#include "state/key_fields.h"
#include "state/limits.h"
#include "state/run_state.h"
#include "state/setting_flags.h"

namespace devdetail {
namespace {

// A row of the two code tables. The code is an int here but a uint32_t in the callers, so Find
// casts it before comparing.
struct CodeText {
    int code;
    const char* text;
};

// Find searches from the front, so the rows need no order: 0x42 stands beside 0x21 with the same
// text. A step without a row gets no step line, apart from 0xF0, which StepLine words itself.
const CodeText kStepTexts[] = {
    {0x02, "Get Device Info"},
    {0x03, "Compare Device Flash ID with Database"},
    {0x04, "Check Flash is Balance or not"},
    {0x05, "Erase System Block"},
    {0x06, "Clear Smart and Un-format"},
    {0x07, "Check if Flash Mixed"},
    {0x10, "Force Rom Code"},
    {0x11, "Check RDT content"},
    {0x20, "Download Shim"},
    {0x21, "Download MPISP"},
    {0x42, "Download MPISP"},
    {0x22, "Check if Flash ID is Changed"},
    {0x23, "Check Intel Flash is L06B or B0KB"},
    {0x24, "Check B16/B17 Flash is the same grade"},
    {0x25, "Authentication Unlock"},
    {0x26, "Download DramSet"},
    {0x30, "Pretest Procedure"},
    {0x31, "Pretest Procedure"},
    {0x40, "Download ISP"},
    {0x41, "Progream eFuse"},
    {0x44, "Check Download ISP Success"},
    {0x45, "SN Changer"},
    {0x46, "PSID Changer"},
    {0x50, "Reset device"},
    {0x51, "Check ISP mode"},
    {0x52, "Read ISP back to Compare"},
    {0x53, "Write PPID"},
    {0x54, "Backup Cap Test"},
    {0x60, "Verify Disksize"},
    {0x70, "Copy Compare Procedure"},
    {0x71, "Clean Copy Compare Procedure"},
    {0x80, "QC Procedure"},
};
// A row here decides more than the wording. AnalyzeError takes a code without text as the sign to
// read the bad-block totals, so adding a row for a code also turns that analysis off for it.
const CodeText kErrorTexts[] = {
    {0x01, "Not RomCode Mode."},
    {0x02, "Not Shim Mode."},
    {0x03, "Not MPISP Mode."},
    {0x04, "Find error from DRAM data."},
    {0x05, "Not ISP Mode."},
    {0x06, "Check CardSize Mismatch."},
    {0x07, "Device Flash ID Mismatch with User Select."},
    {0x08, "Device Flash ID is Changed and Mismatch with User Selection."},
    {0x09, "Intel Flash ID is Different with User Selection."},
    {0x0A, "Flash CE has no Balance!Please Check Flash ID Layout."},
    {0x0B, "Device is not rom code."},
    {0x0C, "Device is not ISP code."},
    {0x0D, "This FW not support."},
    {0x0E, "Device is not 4CH!Please Check Flash ID Layout."},
    {0x0F, "Device doesn't support 1CH, 3CH or CE Unbalance!Please Check Flash ID Layout."},
    {0x10, "Copy Compare Allocate Read/Write Buffer Fail."},
    {0x11, "Copy Compare Allocate Customized Buffer Fail."},
    {0x12, "Copy Compare Open Customized File Fail."},
    {0x13, "Copy Compare Allocate Pattern Buffer Fail."},
    {0x14, "Copy Compare Write Fail."},
    {0x15, "Copy Compare Read Fail."},
    {0x16, "Copy Compare Compare Fail."},
    {0x17, "Copy Compare N Bytes Fail."},
    {0x20, "Read ISP1 to compare has mismatch."},
    {0x21, "Read ISP2 to compare has mismatch."},
    {0x22, "No RDT Info Block."},
    {0x23, "RDT Result Fail."},
    {0x24, "Channel or Die Num = 0."},
    {0x25, "Download ISP 0 & 1 Fail."},
    {0x26, "Download ISP 0 Fail."},
    {0x27, "Download ISP 1 Fail."},
    {0x28, "Authentication Offset No Value Fail."},
    {0x29, "Authentication Offset Value Mismatch."},
    {0x2A, "PPID Value Mismatch."},
    {0x2B, "Backup Cap Test Result is Fail."},
    {0x2C, "Quorix RSA Unlock Fail."},
    {0x2D, "Unlock State is Not Requested State."},
    {0x30, "IDTable Mismatch with File."},
    {0x31, "Model Name Mismatch."},
    {0x32, "Vendor Specific Mismatch."},
    {0x33, "SN Mismatch."},
    {0x34, "FW Version Mismatch."},
    {0x35, "CID Mismatch."},
    {0x36, "WWN Value Mismatch."},
    {0x37, "Dram Size Mismatch."},
    {0x38, "Dual Dram Mismatch."},
    {0x39, "Dram Vendor Mismatch."},
    {0x3A, "Dram Clock Mismatch."},
    {0x40, "PSID Mismatch."},
    {0x41, "MSID Mismatch."},
    {0x42, "Disk Size Mismatch."},
    {0x43, "Form Factor Mismatch."},
    {0x44, "ISP Version Mismatch."},
    {0x45, "Pretest Option Mismatch."},
    {0x46, "Enable Dram ECC Mismatch."},
    {0x47, "Force Dram ECC Mismatch."},
    {0x48, "Disk Type Mismatch."},
    {0x49, "SN Length Mismatch."},
    {0x70, "Flash Mixed Different Grade."},
    {0xA0, "Get FW Status Fail."},
    {0xA2, "Move Code Fail."},
    {0xA3, "Active Shim Fail."},
    {0xA4, "Active Code Fail."},
    {0xA5, "Get pretest Result Fail."},
    {0xA8, "Reset CPU Fail."},
    {0xA9, "Test Unit Ready Fail."},
    {0xAA, "Read FlashID CMD Fail."},
    {0xAB, "Read IDTable Fail."},
    {0xAC, "Download eFuse key Fail."},
    {0xAD, "Write eFuse key Fail."},
    {0xAE, "Write product flag Fail."},
    {0xAF, "Read Parameter Fail."},
    {0xB0, "Read Flash Fail."},
    {0xB1, "Read RDT Result Fail."},
    {0xB2, "Find Info Block Fail."},
    {0xB3, "Read Erase Count Fail."},
    {0xB4, "Read System Block Page Fail."},
    {0xB5, "Check ISP Download Status Fail."},
    {0xB6, "Micron/Intel Hard Reset Fail."},
    {0xB7, "Check Intel Flash  Fail."},
    {0xB8, "Erase Flash Fail."},
    {0xB9, "Clear Smart Fail."},
    {0xBA, "Get Super Block Bad Number Fail."},
    {0xBB, "Write FW Authentication Offset Fail."},
    {0xBC, "Read Write FW Authentication Status Fail."},
    {0xBD, "Write PPID Fail."},
    {0xBE, "Read PPID Fail."},
    {0xBF, "Check Micron B16 Fail."},
    {0xC0, "Check Intel B16 Fail."},
    {0xC1, "Run Backup Cap Test CMD Fail."},
    {0xC2, "Get Backup Cap Result CMD Fail."},
    {0xC3, "Get Challenge Data CMD Fail."},
    {0xC4, "Authentication Unlock CMD Fail."},
};

// N is deduced from the array, so a table can grow with no count to keep in step. The first
// matching row wins, and nullptr means the code has no row. The text returned is a string literal
// and needs no freeing.
template <size_t N>
const char* Find(const CodeText (&table)[N], uint32_t code) {
    for (const CodeText& entry : table) {
        if (static_cast<uint32_t>(entry.code) == code) return entry.text;
    }
    return nullptr;
}

}  // namespace

// 0xF0 is handled before the table because its line opens with "Case :" instead of "STEP :". Step
// 0x30 gives "STEP : Pretest Procedure  (0x30)" and a line end.
std::string StepLine(uint32_t stepCode) {
    char line[160];
    if (stepCode == 0xF0) {
        std::snprintf(line, sizeof line, "Case : VEDido TimeOut Setting  (0x%02X)\r\n", stepCode);
        return line;
    }
    const char* text = Find(kStepTexts, stepCode);
    if (!text) return {};
    std::snprintf(line, sizeof line, "STEP : %s  (0x%02X)\r\n", text, stepCode);
    return line;
}

// The empty result is a signal as well as a missing text: AnalyzeError tests it to choose
// AnalyzeItems. Code 0 has no row and so gives the empty string, while 0x04 gives its text and two
// line ends, which leave a blank line before the analysis.
std::string ErrorLine(uint32_t errorCode) {
    const char* text = Find(kErrorTexts, errorCode);
    if (!text) return {};
    char line[256];
    std::snprintf(line, sizeof line, "ERROR : %s  (0x%02X)\r\n\r\n", text, errorCode);
    return line;
}

}  // namespace devdetail

using namespace devdetail;

namespace {

// Starts with a line end, so the reason written before it keeps a line of its own. OpenPort also
// uses it when the caller names no closing line.
constexpr const char* kCantAnalyse = "\r\nCan't analysis error condition.";
constexpr uint32_t kSector = 512;
// One DRAM read carries at most 128 sectors.
constexpr uint32_t kDramPieceSectors = 128;
// The sector of controller memory from which BuildChannelCeMaps takes the two enable masks.
constexpr uint32_t kDramConfigAddress = 0x10000000;
constexpr uint32_t kDieInfoBytes = 512;
// The bad-block record is counted as far as the pretest's bitmap reaches.
constexpr uint64_t kBadRecordLimit = 0x40000;

// Writes text and nothing else: a caller that holds the drive still has to call ClosePort and
// return.
void Fail(std::string& report, const char* what) {
    report += what;
    report += kCantAnalyse;
}

}  // namespace

// Makes the widgets and leaves them empty, because the owner sets the public fields after
// construction and OnInitDialog shows them. The widgets have this window as parent, so Qt deletes
// them with it.
CDeviceDetailDlg::CDeviceDetailDlg(QWidget* owner) : ui::Dialog(owner) {
    setWindowTitle("Device Detail Information");
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel("Status / ErrorCode :", this));
    status_ = new QPlainTextEdit(this);
    status_->setReadOnly(true);
    status_->setMaximumHeight(60);
    addControl(IDC_STATUS_TEXT, status_);
    column->addWidget(status_);
    column->addWidget(new QLabel("Information :", this));
    information_ = new QPlainTextEdit(this);
    information_->setReadOnly(true);
    information_->setMinimumSize(560, 300);
    // The tables line up in columns.
    QFont fixed("Monospace");
    // The hint lets Qt pick another fixed-width font where none named "Monospace" is installed.
    // NoWrap below keeps a table row on one line, since a wrapped row would break the columns.
    fixed.setStyleHint(QFont::TypeWriter);
    information_->setFont(fixed);
    information_->setLineWrapMode(QPlainTextEdit::NoWrap);
    addControl(IDC_INFORMATION, information_);
    column->addWidget(information_, 1);
}

// Run this after the owner has filled the fields. The row counts from 0 and the port from 1, so
// row 0 is titled "[ Port - 1 ]". The drive reads happen inside ShowStep, so this returns when the
// report is complete.
void CDeviceDetailDlg::OnInitDialog() {
    setWindowTitle(QString::asprintf("[ Port - %d ]", row + 1));
    // The status column holds at most 1024 characters.
    status_->setPlainText(QString::fromUtf8(statusText.substr(0, 1024)));
    ShowStep();
}

// report_ is assigned, not appended to, so a second call starts a new report and reads the drive
// again. It keeps its CR LF line ends for ReportBytes; the copy for the edit alone gets plain
// newlines.
void CDeviceDetailDlg::ShowStep() {
    report_ = StepLine(stepCode);
    AnalyzeError(report_);
    QString text = QString::fromUtf8(report_);
    text.replace("\r\n", "\n");
    information_->setPlainText(text);
}

// A code with a text but no branch, such as 0x05, ends with its error line. 0x2B to 0x2D read the
// capacitor timer, 0x04 the pretest record and 0x70 the die map. A code without text goes to
// AnalyzeItems.
void CDeviceDetailDlg::AnalyzeError(std::string& report) {
    const std::string line = ErrorLine(errorCode);
    report += line;
    if (line.empty()) {
        AnalyzeItems(report);
    } else if (errorCode == 0x04) {
        AnalyzePretestError(report);
    } else if (errorCode >= 0x2B && errorCode <= 0x2D) {
        ShowCapTimer(report);
    } else if (errorCode == 0x70) {
        ShowDieMap(report);
    }
    // Stands outside the chain because code 0 has already gone through AnalyzeItems. That analysis
    // has closed the drive by now, so ShowDieMap can claim it again and append its map to the same
    // report.
    if (errorCode == 0 && SettingFlags.B16 && SettingFlags.OnlyCheckIfB16MixedFlash) {
        ShowDieMap(report);
    }
}

// A path set by the owner wins. The fallback is put together at each call, so it follows
// g_ConfigName as it is at that moment.
std::string CDeviceDetailDlg::GetConfigPath() const {
    if (!configPath.empty()) return configPath;
    return platform::fs::ProgramFolder() + "\\Config\\" + g_ConfigName + ".ini";
}

// An empty std::function throws when called, hence the test. The window is still used after the
// callback, so the owner must not destroy it from inside onClosed.
bool CDeviceDetailDlg::OnCancel() {
    // Hidden, not destroyed: the owner destroys it when the row is opened
    // again or the page closes.
    if (onClosed) onClosed(row);
    hide();
    return false;
}

std::string CDeviceDetailDlg::ReportText() const {
    return information_->toPlainText().toStdString();
}

// After true the caller must reach ClosePort; after false there is nothing left to close. The
// claim comes before the open, and a failed open calls Close so that the port does not stay
// claimed.
bool CDeviceDetailDlg::OpenPort(std::string& report, DriveHandle* handle, const char* cannot) {
    if (cannot == nullptr) cannot = kCantAnalyse;
    // The analyses send vendor commands: never into a port's running sequence.
    if (!drive_.Claim(Port())) {
        report += "Port is running now. ";
        report += cannot;
        return false;
    }
    if (!drive_.Open(Port())) {
        drive_.Close();
        report += "Open handle fail. ";
        report += cannot;
        return false;
    }
    *handle = drive_.handle();
    // Taken anew at each open, because the drive reads of the analyses pass this member along. A
    // read made before OpenPort would go out with the mode of an earlier drive.
    transport_ = GetTransportMode(*handle);
    return true;
}

// Ends the claim together with the handle. The copy of the handle that OpenPort gave out must not
// be used after this.
void CDeviceDetailDlg::ClosePort() {
    drive_.Close();
}

// The buffer must hold sectors x 512 bytes. The whole pretest bitmap, 512 sectors, takes four
// reads of 128; a retry table of 2 sectors takes one. The first failing piece ends the read with 0
// and leaves the earlier pieces in the buffer.
int CDeviceDetailDlg::ReadDramData(DriveHandle handle, uint32_t address, uint32_t sectors,
                                   uint8_t* buffer) {
    while (sectors > 0) {
        const uint32_t piece = std::min(sectors, kDramPieceSectors);
        CmdStatus status{};
        if (!ReadDRAM(&status, handle, address, buffer, piece * kSector, transport_)) return 0;
        sectors -= piece;
        address += kDramPieceSectors * kSector;
        buffer += kDramPieceSectors * kSector;
    }
    return 1;
}

// Needs the drive open. Byte 24 is the channel mask and byte 25 the CE mask: a channel mask of
// 0x05 maps logical 0 to physical 0, logical 1 to physical 2 and the other two to kNoMapEntry. If
// the read fails, the maps keep their old content, so the caller must stop.
int CDeviceDetailDlg::BuildChannelCeMaps(DriveHandle handle) {
    uint8_t config[kSector] = {};
    if (!ReadDramData(handle, kDramConfigAddress, 1, config)) return 0;
    channelMap_ = ChannelMapFromMask(config[24]);
    ceMap_ = CeMapFromMask(config[25]);
    return 1;
}

// Works in two stages. The flash-ID reply gives the pretest's result code in byte 1 and,
// big-endian at byte 20, the DRAM address of its record; then the record is read and the code
// chooses how it is printed.
void CDeviceDetailDlg::AnalyzePretestError(std::string& report) {
    if (stepCode == 0x30 || stepCode == 0x31) {
        report += "<<<<< Pretest ERROR Analysis >>>>> \r\n\r\n";
    } else if (stepCode == 0x10 || stepCode == 0x12) {
        report += "<<<<< Prescan ERROR Analysis >>>>> \r\n\r\n";
    }
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenPort(report, &handle)) return;
    CmdStatus status{};
    std::vector<uint8_t> reply(kFlashIdReplySize, 0);
    if (!ReadFlashID(&status, handle, reply.data(), kFlashIdReplySize, transport_)) {
        Fail(report, "Read FlashID fail. ");
        ClosePort();
        return;
    }
    const uint8_t code = reply[1];
    ShowPretestErrorCode(report, code);
    std::vector<uint8_t> record(kPretestDataBytes, 0);
    // The length follows the code: 0x13 needs the whole bitmap, 0x40000 / 512 = 512 sectors, 0x15
    // the 1024 bytes of the retry table, and the rest one sector. The buffer has the largest size
    // and starts zeroed, so the part not read stays zero.
    const uint32_t sectors = code == 0x13 ? kPretestDataBytes / kSector : code == 0x15 ? 2 : 1;
    if (!BuildChannelCeMaps(handle) ||
        !ReadDramData(handle, GetBigEndian32(reply.data() + 20), sectors, record.data())) {
        report += "Fail to read DRAM Data. \r\nCan't more analysis error condition.";
        ClosePort();
        return;
    }
    // The printers below work from the buffers and the maps, so the port is given back before
    // them.
    ClosePort();
    char line[96];
    switch (code) {
        case 0x0F:
        case 0x10:
        case 0x21:
            // The record names logical positions and the operator needs physical ones. The cast to
            // int8_t makes kNoMapEntry, 0xFF, print as -1 instead of 255.
            std::snprintf(line, sizeof line, "  CH:%d, CE:%d \r\n\r\n",
                          static_cast<int8_t>(MapEntry(channelMap_, record[0])),
                          static_cast<int8_t>(MapEntry(ceMap_, record[1])));
            report += line;
            break;
        case 0x11:
            ShowAdjTrainTable(report, record.data(), channelMap_, ceMap_);
            break;
        case 0x13:
            ShowPlaneBadTable(report, record, PlaneCount(reply.data()), channelMap_, ceMap_);
            ShowBadBlocks(report, record, SettingFlags.AllowSLCNum, SettingFlags.FrontBlockAddress);
            break;
        case 0x15:
            // For this code the failing die is named by bytes 14 and 15 of the flash-ID reply,
            // because the record itself is the retry table.
            std::snprintf(line, sizeof line, "Fail Die : CH=%d, CE=%d \r\n\r\n",
                          static_cast<int8_t>(MapEntry(channelMap_, reply[14])),
                          static_cast<int8_t>(MapEntry(ceMap_, reply[15])));
            report += line;
            ShowFailRetryTable(report, record.data());
            break;
        case 0x41:
            report +=
                "Maybe swich mode fail!\r\nPlease turn on 'Force IM Set Feature' option then MP "
                "again!\r\n";
            break;
        case 0x44: {
            // The minimum is read from the configuration file now, so it is the file's present
            // value that is printed beside the measured speeds.
            const std::string speed =
                keys::ReadText(keys::Cfg::CID_TestWriteMinSpeed, GetConfigPath());
            ShowTestWriteSpeed(report, record.data(), speed.c_str());
            break;
        }
        default:
            break;
    }
}

// Byte 0 of the result is zero when the test failed, and bytes 2 and 3 hold the timer, low byte
// first: 0x2C 0x01 prints 300 ms. The branches meet again at the single ClosePort.
void CDeviceDetailDlg::ShowCapTimer(std::string& report) {
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenPort(report, &handle)) return;
    CmdStatus status{};
    uint8_t result[kSector] = {};
    char line[96];
    if (!BackupCapTestCmd(&status, handle, 1, result, sizeof result, transport_)) {
        Fail(report, "Read Backup Cap Test result fail. ");
    } else if (result[0] == 0) {
        std::snprintf(line, sizeof line, "Cap Timer = %d ms", Le16(result + 2));
        report += line;
    } else {
        // The capacitor held when it was tested last: the timer is still worth seeing.
        std::snprintf(line, sizeof line, "Cap Timer = %d ms (Backup Cap Test Result is Pass)",
                      Le16(result + 2));
        report += line;
    }
    ClosePort();
}

// flashB16B17 comes from the configuration, not from the drive. Without it the flash-ID reply is
// enough to list the differing grades; with it the die information is read too.
void CDeviceDetailDlg::ShowDieMap(std::string& report) {
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenPort(report, &handle)) return;
    CmdStatus status{};
    std::vector<uint8_t> reply(kFlashIdReplySize, 0);
    if (!ReadFlashID(&status, handle, reply.data(), kFlashIdReplySize, transport_)) {
        Fail(report, "Read FlashID fail. ");
        ClosePort();
        return;
    }
    if (!flashB16B17) {
        ShowDifferentGradeDies(report, reply.data());
        ClosePort();
        return;
    }
    std::vector<uint8_t> dies(kDieInfoBytes, 0);
    const uint8_t maker = DieMapReferenceMaker(reply.data());
    // With no known maker nothing is read and the map is printed from the zeroed buffer. Otherwise
    // the maker byte picks the command: 0x89, Intel, takes ReadDieInfoDF and the other one
    // ReadDieInfoDE.
    if (maker != 0) {
        const int read =
            maker == 0x89 ? ReadDieInfoDF(&status, handle, dies.data(), kDieInfoBytes, transport_)
                          : ReadDieInfoDE(&status, handle, dies.data(), kDieInfoBytes, transport_);
        if (!read) {
            // Without it every die would print as if it had no grade.
            Fail(report, "Read Die information fail. ");
            ClosePort();
            return;
        }
    }
    ShowB16DieMap(report, reply.data(), dies.data());
    ClosePort();
}

// The parameter sector gives the page range and the flash-ID reply the geometry, the block and the
// firmware state. The checks come before the system reads because the buffer sizes and page
// numbers are computed from these values.
void CDeviceDetailDlg::AnalyzeItems(std::string& report) {
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenPort(report, &handle)) return;
    CmdStatus status{};
    uint8_t parameter[kSector] = {};
    if (!ReadParameter(&status, handle, parameter, transport_)) {
        Fail(report, "Read Parameter information Fail. ");
        ClosePort();
        return;
    }
    const int firstPage = parameter[128];
    const int endPage = parameter[129];
    std::vector<uint8_t> reply(kFlashIdReplySize, 0);
    if (!ReadFlashID(&status, handle, reply.data(), kFlashIdReplySize, transport_)) {
        Fail(report, "Read FlashID fail. ");
        ClosePort();
        return;
    }
    // Here the maps come from where the configured flash ID is found in the reply, not from the
    // DRAM masks that BuildChannelCeMaps reads.
    SelectedFlashMaps(reply.data(), selectedFlashId, channelMap_, ceMap_);
    const uint16_t block = GetBigEndian16(reply.data() + 560);
    const int planes = PlaneCount(reply.data());
    const uint32_t sectorsPerPage = static_cast<uint32_t>(SectorsPerPage(reply.data()));
    const uint32_t size = sectorsPerPage * static_cast<uint32_t>(planes);
    // PlaneCount is at least one, so a zero product means that the reply gave no sectors per page.
    if (size == 0) {
        Fail(report, "Can't get SectorsPerPage information !!");
        ClosePort();
        return;
    }
    if (reply[kFlashIdFwStateByte] != kFwIsp) {
        Fail(report, "It's not ISP mode !!");
        ClosePort();
        return;
    }
    // The record's pages lie in the upper half of [first, end): an end at
    // or below the first page leaves nothing to read (and no negative size).
    const int half = (endPage - firstPage) / 2;
    const uint64_t pageSetBytes = uint64_t{size} * kSector;
    // half is tested first, so a negative value never reaches the unsigned cast. With 32 sectors
    // per page and 2 planes a page set is 32768 bytes: a half of 16 gives 524288, halved 262144,
    // which just passes, and 17 is refused.
    if (half < 1 || pageSetBytes * static_cast<uint64_t>(half) / 2 > kBadRecordLimit) {
        Fail(report, "TotalBad array Size Fail!!");
        ClosePort();
        return;
    }
    // Three bits plus one can give up to 8 planes, while BadTotals has rows for four.
    if (planes > 4) {
        // A record cell holds four planes' bits.
        Fail(report, "Plane count is not supported !!");
        ClosePort();
        return;
    }
    // One sector longer than the page set, because a plane's read asks for one sector more than
    // its page. With 32 sectors and 2 planes, plane 0 fills sectors 0 to 32 and plane 1 sectors 32
    // to 64, the last of 65.
    std::vector<uint8_t> page((size + 1) * kSector, 0);
    std::vector<uint8_t> record;
    record.reserve(static_cast<size_t>(pageSetBytes) * static_cast<size_t>(half));
    // For pages 10 to 20 half is 5, so pages 15 to 19 are read.
    for (int i = 0; i < half; ++i) {
        // The planes must be read in ascending order: the extra sector of one read lies where the
        // next plane begins and is overwritten by it. The extra sector of the last plane is left
        // out when the set is added to the record.
        for (int q = 0; q < planes; ++q) {
            if (!ReadSystemData(&status, handle, block, static_cast<uint16_t>(firstPage + half + i),
                                static_cast<uint8_t>(q), 0x11,
                                page.data() + q * sectorsPerPage * kSector,
                                (sectorsPerPage + 1) * kSector, transport_)) {
                Fail(report, "Read TotalBad information Fail !!");
                ClosePort();
                return;
            }
        }
        record.insert(record.end(), page.begin(), page.begin() + static_cast<long>(pageSetBytes));
    }
    ClosePort();
    ShowBadTotals(report, CountBadRecord(record, planes), channelMap_, ceMap_);
}

// Passes its own closing line to OpenPort. The result of the read is kept in a variable so that
// one ClosePort serves both success and failure.
void CDeviceDetailDlg::AnalyzeFlashID(std::string& report) {
    constexpr const char* kCantAnalyseId = "\r\nCan't analysis FlashID buffer.\r\n";
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenPort(report, &handle, kCantAnalyseId)) return;
    CmdStatus status{};
    std::vector<uint8_t> reply(kFlashIdReplySize, 0);
    const int read = ReadFlashID(&status, handle, reply.data(), kFlashIdReplySize, transport_);
    ClosePort();
    if (!read) {
        report += "Read fail. ";
        report += kCantAnalyseId;
        return;
    }
    FlashSelection selection;
    selection.makerIndex = flashMakerIndex;
    selection.layoutMask = flashLayoutMask;
    std::copy(std::begin(selectedFlashId), std::end(selectedFlashId), selection.expectedId);
    // The null pointer tells the printer that the user made no choice, so it leaves that part out.
    ShowFlashIdContent(report, reply.data(), flashSelectionActive ? &selection : nullptr);
}

// When disabled, the table stays untouched. Channel 1 with CE 2 puts the first entry at 1 + 2 x 8
// = 17.
void CDeviceDetailDlg::PlaceFirstIdAtSelectedPosition(uint8_t (&table)[32]) const {
    if (placeFirstIdEnabled) PlaceFirstIdAt(table, selectedChannel, selectedCe);
}
