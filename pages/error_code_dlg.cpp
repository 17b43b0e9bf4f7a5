/*
 * Looks up the text for an error code and shows a whole code table in a list widget. Four constant
 * arrays hold pairs of code and text; CodeDescription picks the array for a Table value and
 * searches it through Find. The constructor builds the widgets, connects the buttons and ends by
 * showing the main table. Each of the four show buttons ends up in ShowTable, which refills the
 * one list and label from scratch and asks CodeDescription for the text of each row. The current
 * table is not stored anywhere; only the label and the column heading tell which one is on screen.
 */
#include "pages/error_code_dlg.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>

namespace errcode {
namespace {

// One table entry. The text must not be null, because Find turns it into a std::string; the string
// literals used here live as long as the program, so nothing has to free them.
struct CodeText {
    int code;
    const char* text;
};

// The codes have gaps: 0x07 is followed by 0x10, so the rows 0x08 to 0x0F show no description. A
// text does not identify its code either, since 0x21 and 0x42 both read "Download MPISP Fail".
const CodeText kMainCodes[] = {
    {0x01, "Create Debug Log File Fail"},
    {0x02, "Get Device Info Fail"},
    {0x03, "Flash ID Mismatch with Flash Database"},
    {0x04, "Flash CE is not balance"},
    {0x05, "Erase System Block"},
    {0x06, "Clear SMART and Un-Format"},
    {0x07, "Check if Flash Mixed"},
    {0x10, "Force Rom Code Fail"},
    {0x11, "Check RDT Fail"},
    {0x20, "Download Shim Fail"},
    {0x21, "Download MPISP Fail"},
    {0x22, "Check Flash ID Change"},
    {0x23, "Check Intel Flash"},
    {0x24, "Check B16/B17 Flash"},
    {0x30, "Run Pretest Fail"},
    {0x31, "Check Pretest Fail"},
    {0x40, "Download ISP Fail"},
    {0x41, "Program eFuse Fail"},
    {0x42, "Download MPISP Fail"},
    {0x43, "Find INFO Block Fail"},
    {0x44, "Check Download ISP Fail"},
    {0x45, "SN Changer Fail"},
    {0x46, "PSID Changer Fail"},
    {0x50, "Reset CPU Fail"},
    {0x51, "Check ISP Fail"},
    {0x52, "Read ISP Fail"},
    {0x53, "Write PPID Fail"},
    {0x54, "Backup Cap Test Fail"},
    {0x60, "Check Card Size Fail"},
    {0x70, "Copy Test Fail"},
    {0x71, "Clean Copy Test Fail"},
    {0x80, "QC Fail"},
    {0xF0, "VEDido Fail Timeout Fail"},
};
// A sub code has a meaning only together with its table: 0x10 is "Copy Test Allocate Memory Fail"
// here but "Force Rom Code Fail" among the main codes. Within this table 0xA0 and 0xAA share one
// text.
const CodeText kOtherSubCodes[] = {
    {0x01, "Not Rom Code Fail"},
    {0x02, "Not Shim Code Fail"},
    {0x03, "Not MPISP Fail"},
    {0x04, "Pretest Has Fail"},
    {0x05, "Not ISP Code Fail"},
    {0x06, "Verify Card Size Fail"},
    {0x07, "Device Flash ID Mismatch with User Select"},
    {0x08, "Device Flash ID is Changed and Mismatch with User Selection"},
    {0x09, "Intel Flash ID is different with User Selection"},
    {0x0A, "Flash CE has no Balance"},
    {0x0B, "Not ROM CODE"},
    {0x0C, "Not ISP CODE"},
    {0x0D, "This FW Not Support"},
    {0x0E, "Device is not 4CH"},
    {0x0F, "L06B not support 1CH, 3CH or CE Unbalance Fail"},
    {0x10, "Copy Test Allocate Memory Fail"},
    {0x11, "Copy Test Allocate CUSTOMIZE Fail"},
    {0x12, "Copy Test Open CUSTOMIZE File Fail"},
    {0x13, "Copy Test Allocate Write Pattern Fail"},
    {0x14, "Copy Test Write Fail"},
    {0x15, "Copy Test Read Fail"},
    {0x16, "Copy Test Compare Fail"},
    {0x17, "Copy Test Compare N Bytes Fail"},
    {0x20, "Read ISP1 to Compare Fail"},
    {0x21, "Read ISP2 to Compare Fail"},
    {0x22, "No RDT Info Fail"},
    {0x23, "RDT Result Fail"},
    {0x24, "Channel or Die Num = 0 Fail"},
    {0x25, "Download ISP 0 & 1 Fail"},
    {0x26, "Download ISP 0 Fail"},
    {0x27, "Download ISP 1 Fail"},
    {0x28, "Authentication Offset No Value Fail"},
    {0x29, "Authentication Offset Value Mismatch"},
    {0x2A, "PPID Value Mismatch"},
    {0x2B, "Backup Cap Test Result is Fail"},
    {0x30, "QC: IDTable Mismatch with File"},
    {0x31, "QC: Model Name Mismatch"},
    {0x32, "QC: Vendor Specific Mismatch"},
    {0x33, "QC: SN Mismatch"},
    {0x34, "QC: FW Version Mismatch"},
    {0x35, "QC: CID Mismatch"},
    {0x36, "QC: WWN Value Mismatch"},
    {0x37, "QC: Dram Size Mismatch"},
    {0x38, "QC: Dual Dram Mismatch"},
    {0x39, "QC: Dram Vendor Mismatch"},
    {0x3A, "QC: Dram Clock Mismatch"},
    {0x40, "QC: PSID Mismatch"},
    {0x41, "QC: MSID Mismatch"},
    {0x42, "QC: Disk Size Mismatch"},
    {0x43, "QC: Form Factor Mismatch"},
    {0x44, "QC: ISP Version Mismatch"},
    {0x45, "QC: Pretest Option Mismatch"},
    {0x46, "QC: Enable Dram ECC Mismatch"},
    {0x47, "QC: Force Dram ECC Mismatch"},
    {0x48, "QC: Disk Type Mismatch"},
    {0x49, "QC: SN Length Mismatch"},
    {0x70, "Flash Mixed Different Grade"},
    {0xA0, "Read Flash ID CMD Fail"},
    {0xA1, "Force Rom Code CMD Fail"},
    {0xA2, "Move Code CMD Fail"},
    {0xA3, "Run Shim CMD Fail"},
    {0xA4, "Active MPISP CMD Fail"},
    {0xA5, "Do Pretest CMD Fail"},
    {0xA6, "Check Pretest Result Fail"},
    {0xA8, "Reset CPU CMD Fail"},
    {0xA9, "Test Unit Ready CMD Fail"},
    {0xAA, "Read Flash ID CMD Fail"},
    {0xAB, "Read IDTable CMD Fail"},
    {0xAC, "Download eFuse Key Fail"},
    {0xAD, "Write eFuse Key Fail"},
    {0xAE, "Write Product Flag Fail"},
    {0xAF, "Read Para CMD Fail"},
    {0xB0, "Read Flash CMD Fail"},
    {0xB1, "Read RDT Result CMD Fail"},
    {0xB2, "Find Info Block CMD Fail"},
    {0xB3, "Get Erase Count CMD Fail"},
    {0xB4, "Read System Block Page CMD Fail"},
    {0xB5, "Check ISP Download Status CMD Fail"},
    {0xB6, "Micron/Intel Hard Reset CMD Fail"},
    {0xB7, "Check Intel Flash is L06B or B0KB Fail"},
    {0xB8, "Erase Flash Fail"},
    {0xB9, "Clear Smart Fail"},
    {0xBA, "Get Super Block Bad Number Fail"},
    {0xBB, "Write FW Authentication Offset Fail"},
    {0xBC, "Read Write FW Authentication Status Fail"},
    {0xBD, "Write PPID Fail"},
    {0xBE, "Read PPID Fail"},
    {0xBF, "Check Micron B16 Fail"},
    {0xC0, "Check Intel B16 Fail"},
    {0xC1, "Run Backup Cap Test CMD Fail"},
    {0xC2, "Get Backup Cap Test Result CMD Fail"},
};
// The numbers overlap those of the other tables, so a new entry has to be unique only within this
// array. A gap such as 0x24, between 0x23 and 0x25, still gets its row in the list, with an empty
// description.
const CodeText kPretestSubCodes[] = {
    {0x01, "Dram Training Fail"},
    {0x02, "Dram Miss Compare Fail"},
    {0x03, "Channel Num is 0 Fail"},
    {0x04, "Data Base Tag Fail"},
    {0x05, "Data Base No Bank Fail"},
    {0x06, "Data Base Page Size Fail"},
    {0x07, "Data Base Flash Type Fail"},
    {0x08, "No Plane in Data Base Fail"},
    {0x09, "EnMPModeBut1Plane Fail"},
    {0x0A, "Flash No Sync Fail"},
    {0x0B, "SLC but Program MSB Fail"},
    {0x0C, "Too Much Bank Fail"},
    {0x0D, "No Check defect Bad Rule Fail"},
    {0x0E, "Ecc Level Error Fail"},
    {0x0F, "TrainADJWCmdQHalt Fail"},
    {0x10, "TrainADJRCmdQHalt Fail"},
    {0x11, "TrainADJFail Fail"},
    {0x12, "Dram Too Small Fail"},
    {0x13, "Too Much Bad Fail"},
    {0x14, "No Support IM20nm SLC"},
    {0x15, "Hynix RR Table Fail"},
    {0x16, "Cache0 Too Small Fail"},
    {0x17, "Data Bus Err Ch0 Fail"},
    {0x18, "Data Bus Err Ch1 Fail"},
    {0x19, "Data Bus Err Ch2 Fail"},
    {0x1A, "Data Bus Err Ch3 Fail"},
    {0x1B, "Too Much SLC Bad Fail"},
    {0x1C, "Data Base Page Num Fail"},
    {0x1D, "SLC Block Region Error Fail"},
    {0x1E, "No Info Page Fail"},
    {0x1F, "Dual DRAM MisMatch Fail"},
    {0x20, "Bad Count Over TH Fail"},
    {0x21, "Particular Slot Empty Fail"},
    {0x22, "ECC Engine Error Fail"},
    {0x23, "RAM Test Fail"},
    {0x25, "PP Capacitor Fail"},
    {0x30, "SPI Read Compare Fail"},
    {0x31, "Full Capacity Card Size Fail"},
    {0x40, "Dram ECC Fail"},
    {0x41, "Program Verify Fail"},
    {0x42, "POR Check Info Block Fail"},
    {0x43, "Reliable Pin GPIO25 Fail"},
    {0x44, "Test Write Performance not achieved"},
};
// The texts name a setting, such as "NCQ" or "DIPM", and do not describe a failure. The first
// entry is 0x02, so the list opens with two rows without a description, and 0xD1 and 0xDD share
// the text "Flash Interface Setting".
const CodeText kCheckCidSubCodes[] = {
    {0x02, "NCQ"},
    {0x03, "Program Fail Handle"},
    {0x04, "Enable Early Move and Retire"},
    {0x09, "Cache Program"},
    {0x0A, "Return UNC"},
    {0x0B, "Standby Mode"},
    {0x0C, "DIPM"},
    {0x0D, "HIPM"},
    {0x0E, "Partial to Slumber"},
    {0x11, "Output UART"},
    {0x12, "Max SATA Speed"},
    {0x18, "Ignore Erase Fail Status"},
    {0x39, "ATA Write Cache"},
    {0x54, "Thermal Throttling Stage1"},
    {0x55, "Thermal Throttling Stage2"},
    {0x56, "Device Category"},
    {0x57, "Nand PE Cycle"},
    {0x62, "Pyrite"},
    {0x63, "Opalite"},
    {0x67, "AES"},
    {0x68, "Opal"},
    {0x69, "eDrive"},
    {0x6A, "Enable Darararez Security"},
    {0x6B, "Enable SMART"},
    {0x73, "HW Write Protect"},
    {0x74, "Output Drive Strength"},
    {0x75, "Early Move Threshold"},
    {0x76, "Early Retire Threshold"},
    {0x8A, "Fix Device Temperature"},
    {0x8E, "Set Peak Temperature"},
    {0x8F, "Disable Smart C7"},
    {0x90, "Smart C7 Be 0"},
    {0x91, "Flash Interface Speed"},
    {0x96, "SCT"},
    {0x97, "PHY Event"},
    {0x99, "WWN/WWN16"},
    {0x9B, "Support DEVSLP"},
    {0x9C, "Disable Smart Temperature"},
    {0x9D, "Toggle DASP"},
    {0x9E, "Disable SSC"},
    {0xA1, "Flush Dram as SPOR"},
    {0xA2, "DEVSLP without Slumber"},
    {0xA3, "Read Retry Iteration"},
    {0xA4, "Smart Vendor ID"},
    {0xA5, "SATA TX Pre-emphasis GEN1"},
    {0xA6, "SATA TX Pre-emphasis GEN2"},
    {0xA7, "SATA TX Pre-emphasis GEN3"},
    {0xA8, "SATA TX Amplitude GEN1"},
    {0xA9, "SATA TX Amplitude GEN2"},
    {0xAA, "SATA TX Amplitude GEN3"},
    {0xB2, "Early Retire PE"},
    {0xB3, "SATA PHY RX EQ"},
    {0xB6, "TMP102 Addr90"},
    {0xC0, "Enable ODT and Diff. Clock"},
    {0xC1, "Force IM Set Feature"},
    {0xC4, "Disable L06B Direct Write"},
    {0xC5, "Enable LED Low Active"},
    {0xCC, "Adjust Temperature +/-"},
    {0xCD, "Adjust Tempeature Value"},
    {0xD0, "SSC Range"},
    {0xD1, "Flash Interface Setting"},
    {0xD2, "Extend Erase Interval"},
    {0xD3, "Smart 0x5 Disable Mark Bad Count"},
    {0xD4, "Smart 0xC4 Reallocation Event Count"},
    {0xD5, "Smart 0xC3 Hardware ECC Recovered"},
    {0xD6, "SLC Cache Size 1.5GB"},
    {0xD7, "SLC Cache Size 3GB"},
    {0xD8, "SLC Cache Size 6GB"},
    {0xDA, "Enable Thermal Throttling"},
    {0xDB, "SLC Cache Size Default"},
    {0xDD, "Flash Interface Setting"},
};

// Walks the array from the front and returns the first match, so entries need not be sorted, but a
// second entry with the same code would never be found. N is deduced from the array itself, which
// lets entries be added without keeping a count. A code that is not listed gives an empty string,
// not an error.
template <size_t N>
std::string Find(const CodeText (&table)[N], int code) {
    for (const CodeText& entry : table) {
        if (entry.code == code) return entry.text;
    }
    return {};
}

}  // namespace

// The arrays differ in length and therefore in type, so each case calls its own instance of Find
// instead of choosing an array first and searching it afterwards. A new Table value needs a case
// here, or all its codes come back empty.
std::string CodeDescription(Table table, int code) {
    switch (table) {
        case Table::kMain:
            return Find(kMainCodes, code);
        case Table::kOtherSub:
            return Find(kOtherSubCodes, code);
        case Table::kPretestSub:
            return Find(kPretestSubCodes, code);
        case Table::kCheckCidSub:
            return Find(kCheckCidSubCodes, code);
    }
    // Reached only when table holds a value outside the four enumerators, as a cast could produce;
    // it then looks like an unlisted code.
    return {};
}

}  // namespace errcode

using namespace errcode;

// The widgets are created with this dialog as parent, so Qt deletes them along with it and the
// member pointers own nothing. Both the label and the list have to exist before the closing
// OnInitDialog call, because ShowTable writes to them without a null check.
CErrorCodeDlg::CErrorCodeDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Dialog");
    auto* grid = new QGridLayout(this);
    tableName_ = new QLabel("Main Error Code", this);
    addControl(IDC_TABLE_NAME, tableName_);
    // The label and the list span five grid columns, one for each button in the row below. Adding
    // a button means widening both spans.
    grid->addWidget(tableName_, 0, 0, 1, 5);
    list_ = new QTableWidget(this);
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are for reading only; without this a double click would open an editor on the text.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->setMinimumSize(860, 420);
    addControl(IDC_CODE_LIST, list_);
    grid->addWidget(list_, 1, 0, 1, 5);
    const std::pair<int, const char*> buttons[] = {
        {IDC_SHOW_MAIN, "Show Main Error Code"},
        {IDC_SHOW_OTHER_SUB, "Show Other Sub Error Code"},
        {IDC_SHOW_PRETEST_SUB, "Show Pretest Sub Error Code"},
        {IDC_SHOW_CHECK_CID_SUB, "Show Check CID Sub Error "},
        {IDC_CANCEL, "Cancel"},
    };
    // Grid column of the next button: the array order is the order on screen, from column 0 for
    // the main codes to column 4 for Cancel.
    int at = 0;
    for (const auto& [id, caption] : buttons) {
        auto* b = new QPushButton(caption, this);
        addControl(id, b);
        grid->addWidget(b, 2, at++);
    }
    onClicked(IDC_SHOW_MAIN, [this] { ShowMainErrorCodes(); });
    onClicked(IDC_SHOW_OTHER_SUB, [this] { ShowOtherSubErrorCodes(); });
    onClicked(IDC_SHOW_PRETEST_SUB, [this] { ShowPretestSubErrorCodes(); });
    onClicked(IDC_SHOW_CHECK_CID_SUB, [this] { ShowCheckCIDSubErrorCodes(); });
    onClicked(IDC_CANCEL, [this] { reject(); });
    // Fills the list during construction, so the dialog is complete before it is first shown.
    // Calling OnInitDialog again does no harm; it just returns to the main table.
    OnInitDialog();
}

void CErrorCodeDlg::OnInitDialog() {
    ShowMainErrorCodes();
}

void CErrorCodeDlg::ShowMainErrorCodes() {
    ShowTable(Table::kMain, "Error Code", "Main Error Code");
}
void CErrorCodeDlg::ShowOtherSubErrorCodes() {
    ShowTable(Table::kOtherSub, "Sub Error Code", "Other Sub Error Code");
}
void CErrorCodeDlg::ShowPretestSubErrorCodes() {
    ShowTable(Table::kPretestSub, "Sub Error Code", "Pretest Sub Error Code");
}
void CErrorCodeDlg::ShowCheckCIDSubErrorCodes() {
    ShowTable(Table::kCheckCidSub, "Sub Error Code", "QC Check CID Sub Error Code");
}

// Rebuilds the list for one table; codeTitle heads the first column and name goes into the label
// above.
void CErrorCodeDlg::ShowTable(Table table, const char* codeTitle, const char* name) {
    // clear() deletes the old items and the header labels but keeps the row and column counts,
    // which is why the headings are set again on each call.
    list_->clear();
    list_->setColumnCount(2);
    // Labels are applied only to columns that exist, so the column count has to be set before
    // this.
    list_->setHorizontalHeaderLabels({codeTitle, "Description"});
    list_->setColumnWidth(0, 150);
    list_->setColumnWidth(1, 680);
    tableName_->setText(name);
    // The rows must exist before the loop, because setItem does not accept a cell outside the
    // table. One row per byte value makes the row index equal to the code.
    list_->setRowCount(256);
    for (int code = 0; code < 256; ++code) {
        // "0xFF" and its terminator take 5 of the 8 bytes, and the loop never goes beyond two hex
        // digits. Code 10 becomes "0x0A".
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", code);
        list_->setItem(code, 0, new QTableWidgetItem(text));
        // The table takes ownership of each item. In the main table row 16 reads "0x10" and "Force
        // Rom Code Fail", while row 8 gets an item with empty text.
        list_->setItem(code, 1,
                       new QTableWidgetItem(QString::fromStdString(CodeDescription(table, code))));
    }
}
