#include "pages/device_detail_dlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cstdio>

namespace devdetail {
namespace {

struct CodeText {
    int code;
    const char* text;
};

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

template <size_t N>
const char* Find(const CodeText (&table)[N], uint32_t code) {
    for (const CodeText& entry : table) {
        if (static_cast<uint32_t>(entry.code) == code) return entry.text;
    }
    return nullptr;
}

}  // namespace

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

std::string ErrorLine(uint32_t errorCode) {
    const char* text = Find(kErrorTexts, errorCode);
    if (!text) return {};
    char line[256];
    std::snprintf(line, sizeof line, "ERROR : %s  (0x%02X)\r\n\r\n", text, errorCode);
    return line;
}

}  // namespace devdetail

using namespace devdetail;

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
    information_->setMinimumSize(520, 260);
    addControl(IDC_INFORMATION, information_);
    column->addWidget(information_, 1);
}

void CDeviceDetailDlg::OnInitDialog() {
    setWindowTitle(QString::asprintf("[ Port - %d ]", row + 1));
    // The status column holds at most 1024 characters.
    status_->setPlainText(QString::fromLocal8Bit(statusText.substr(0, 1024)));
    ShowStep();
}

void CDeviceDetailDlg::ShowStep() {
    std::string report = StepLine(stepCode) + ErrorLine(errorCode);
    QString text = QString::fromLocal8Bit(report);
    text.replace("\r\n", "\n");
    information_->setPlainText(text);
}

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
