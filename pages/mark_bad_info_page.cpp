// The Mark BAD Info page.
#include "pages/mark_bad_info_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <optional>

#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/system_helpers.h"
#include "pages/flash_diagnosis.h"
#include "pages/page_guard.h"
#include "pages/port_combo.h"
#include "pages/port_drive.h"
#include "platform/fs.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

// What a production run that finds the drive held is told.
constexpr const char* kPageOwner = "Mark BAD Info";
// The reply buffer must hold kFlashIdBytes, since that is the length requested whatever the caller
// passes. Both handlers treat a zero return as failure and use the reply's bytes to size their
// later reads, so this has to succeed first.
int ReadFlashId(DriveHandle handle, uint8_t* reply) {
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    return VendorCmdRead7081(0, nullptr, nullptr, handle, reply, flashdiag::kFlashIdBytes, block);
}

// The lowest set bit among bits 0-3 wins: 0x0C has bits 2 and 3 set, so the loop stops at bit 2
// and gives 8 << 2 = 32. With none of the four set the answer is 8. The result is therefore 8, 16,
// 32 or 64, never 0, and the caller can size buffers with it directly.
uint32_t SectorsPerRead(uint8_t byte43) {
    for (int bit = 0; bit < 4; ++bit) {
        if ((byte43 & (1u << bit)) != 0) return 8u << bit;
    }
    return 8;
}

// Entry i here belongs to entry i of kWidths. Entry 0 is shown only with the UNC setting on.
// OnInitDialog walks both arrays with a fixed count of 10, so a new column needs both arrays and
// that count changed together.
const char* const kColumns[] = {
    "UNC Page Addr", "Block", "Page",         "Fail Reason",    "ECC Error Bits", "CE",
    "Channel",       "Plane", "Erase Counts", "Time Stamp(Hrs)"};
const int kWidths[] = {120, 110, 110, 110, 110, 60, 100, 60, 110, 150};

}  // namespace

// Each control is registered under its id, and the accessors below find it again by that id. The
// table gets no columns here because their number depends on the setting that OnInitDialog reads.
CMarkBadInfoPage::CMarkBadInfoPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CMarkBadInfoPage");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Disk", this));
    auto* disk = new PortCombo(this);
    disk->setMinimumWidth(160);
    addControl(IDC_DISK, disk);
    top->addWidget(disk);
    auto* show = new QPushButton("Show Result", this);
    addControl(IDC_SHOW_RESULT, show);
    top->addWidget(show);
    auto* unc = new QPushButton("UNC Page", this);
    addControl(IDC_UNC_PAGE, unc);
    top->addWidget(unc);
    top->addWidget(new QLabel("Total Marked Bad Block counts :", this));
    auto* total = new QLineEdit(this);
    total->setReadOnly(true);
    total->setFixedWidth(80);
    addControl(IDC_TOTAL, total);
    top->addWidget(total);
    top->addStretch(1);
    layout->addLayout(top);

    auto* list = new QTableWidget(this);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    addControl(IDC_LIST, list);
    layout->addWidget(list, 1);

    auto* status = new QLineEdit(this);
    status->setReadOnly(true);
    addControl(IDC_STATUS, status);
    layout->addWidget(status);

    onClicked(IDC_SHOW_RESULT, [this] { OnShowResult(); });
    onClicked(IDC_UNC_PAGE, [this] { OnUNCPage(); });
}

PortCombo* CMarkBadInfoPage::DiskCombo() const {
    return control<PortCombo>(IDC_DISK);
}
QTableWidget* CMarkBadInfoPage::List() const {
    return control<QTableWidget>(IDC_LIST);
}
QLineEdit* CMarkBadInfoPage::TotalEdit() const {
    return control<QLineEdit>(IDC_TOTAL);
}
QLineEdit* CMarkBadInfoPage::StatusEdit() const {
    return control<QLineEdit>(IDC_STATUS);
}

bool CMarkBadInfoPage::OnInitDialog() {
    const std::string setting = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    showUnc_ = keys::ReadInt(keys::Set::FUNCTION_SHOW_UNCPageInfo, setting) != 0;
    control(IDC_UNC_PAGE)->setVisible(showUnc_);
    QTableWidget* list = List();
    // With the flag off, first is 1: the table has 9 columns and "Block" moves from column 1 to
    // column 0. AddRow's callers must use the same shift.
    const int first = showUnc_ ? 0 : 1;
    list->setColumnCount(10 - first);
    for (int c = first; c < 10; ++c) {
        list->setHorizontalHeaderItem(c - first, new QTableWidgetItem(kColumns[c]));
        list->setColumnWidth(c - first, kWidths[c]);
    }
    return true;
}

void CMarkBadInfoPage::showEvent(QShowEvent* event) {
    ui::Dialog::showEvent(event);
    if (!filled_) {
        // Set once, so showing the page again neither refills the combo nor loses the port the
        // user chose.
        filled_ = true;
        FillPortCombo();
    }
}

// The leading :: is needed to reach the free function: inside the class the bare name finds this
// member, which takes no argument.
void CMarkBadInfoPage::FillPortCombo() {
    ::FillPortCombo(DiskCombo());
}

// Appends one row at the bottom and puts cells[0] in firstColumn; columns to its left stay without
// an item. The table takes ownership of the items.
void CMarkBadInfoPage::AddRow(const std::vector<std::string>& cells, int firstColumn) {
    QTableWidget* list = List();
    const int row = list->rowCount();
    list->insertRow(row);
    for (size_t i = 0; i < cells.size(); ++i) {
        list->setItem(row, firstColumn + static_cast<int>(i),
                      new QTableWidgetItem(QString::fromStdString(cells[i])));
    }
}

void CMarkBadInfoPage::OnShowResult() {
    // A press that comes while busy_ is set is dropped before it touches the drive or the table.
    if (busy_) return;
    PageBusy busy(*this, busy_);
    StatusEdit()->clear();
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()), "Open Drive Fail !!")) return;
    const DriveHandle handle = drive.handle();
    const char* failure = nullptr;
    std::vector<uint8_t> result;
    // The worker touches only locals, because Qt widgets may be used only on the UI thread. It
    // leaves its outcome in failure and result, which are read right after the call, so the call
    // has to return only when the work is done.
    ui::RunOffUiThread([&] {
        uint8_t reply[flashdiag::kFlashIdBytes] = {};
        if (!ReadFlashId(handle, reply)) {
            failure = "Read Flash ID Fail !!";
            return;
        }
        if (reply[3] == 0) {
            failure = "Can't get SectorsPerPage information !! ";
            return;
        }
        const uint16_t block = flashdiag::InfoBlock(reply);
        // Chip codes 2423 and 2424 ask for a count of 2, others for 1; the buffer length stays
        // kInfoBlockBytes in both cases.
        const uint8_t count = g_ChipCode == 2423 || g_ChipCode == 2424 ? 2 : 1;
        uint8_t para[flashdiag::kInfoBlockBytes] = {};
        if (!SendRawVendorReadF00A(handle, block, count, para, sizeof para)) {
            failure = "Read PARA Fail !!";
            return;
        }
        // Plane numbers go in bits 6-7 of the command: four planes at most.
        const uint32_t planes = std::min<uint32_t>(static_cast<uint32_t>(reply[45] >> 5) + 1, 4);
        const uint32_t sectors = SectorsPerRead(reply[43]);
        // One slice per plane, back to back: 2 planes of 16 sectors make 2 * 16 * 512 = 16384
        // bytes. The read buffer holds one sector more than a slice, because each command asks for
        // sectors + 1.
        result.assign(static_cast<size_t>(planes) * sectors * 512, 0);
        std::vector<uint8_t> read((sectors + 1) * 512);
        for (uint32_t p = 0; p < planes; ++p) {
            uint8_t cmd[16] = {0xF0, 0x33, reply[560], reply[561]};
            // The shift binds before the OR, so planes 0 to 3 give 0x15, 0x55, 0x95 and 0xD5. A
            // fifth plane would shift out of the byte and repeat plane 0.
            cmd[8] = static_cast<uint8_t>(0x15 | p << 6);
            cmd[9] = 0;
            cmd[10] = para[133];
            cmd[11] = static_cast<uint8_t>(sectors + 1);
            if (!VendorCmdRead7081(0, nullptr, nullptr, handle, read.data(),
                                   static_cast<uint32_t>(read.size()), cmd)) {
                failure = "Read MarkBad information fail !!";
                return;
            }
            // Only the first `sectors` sectors are kept; the extra one is dropped. With 8 sectors,
            // plane 1 starts at byte 4096 of result.
            std::memcpy(result.data() + static_cast<size_t>(p) * sectors * 512, read.data(),
                        static_cast<size_t>(sectors) * 512);
        }
    });
    // Returning here leaves the rows and the total of the previous reading on screen; they are
    // replaced only after every plane was read.
    if (failure != nullptr) {
        ui::MessageBox(failure, "", ui::MB_OK);
        return;
    }
    const auto entries = flashdiag::DecodeMarkBad(result.data(), result.size());
    TotalEdit()->setText(QString::number(entries.size()));
    List()->setRowCount(0);
    // Mark-bad rows begin with the block, so with the UNC column shown they start at column 1 and
    // leave "UNC Page Addr" empty.
    for (const auto& entry : entries) AddRow(flashdiag::MarkBadRow(entry), showUnc_ ? 1 : 0);
}

void CMarkBadInfoPage::OnUNCPage() {
    if (busy_) return;
    PageBusy busy(*this, busy_);
    StatusEdit()->setText("It is reading UNC page info, please wait a moment!\n");
    // Lets the status text appear before the flash ID read, which in this handler runs on the UI
    // thread.
    PumpMessages();
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()), "Open Drive Fail !!")) return;
    const DriveHandle handle = drive.handle();
    const char* failure = nullptr;
    uint8_t reply[flashdiag::kFlashIdBytes] = {};
    if (!ReadFlashId(handle, reply)) {
        ui::MessageBox("Read Flash ID Fail !!", "", ui::MB_OK);
        return;
    }
    // Bytes 20-23 are big-endian: 00 01 00 00 gives 65536. Each byte is widened before its shift,
    // since a byte of 0x80 or more shifted left by 24 would not fit a signed int.
    const uint64_t totalLba = static_cast<uint64_t>(reply[20]) << 24 |
                              static_cast<uint64_t>(reply[21]) << 16 |
                              static_cast<uint64_t>(reply[22]) << 8 | reply[23];
    const uint32_t spp = reply[3];
    // Without a page size the walk would never move.
    if (spp == 0) {
        ui::MessageBox("Can't get SectorsPerPage information !! ", "", ui::MB_OK);
        return;
    }
    List()->setRowCount(0);
    std::vector<flashdiag::UncPage> found;
    ui::RunOffUiThread([&] {
        std::vector<uint8_t> table(flashdiag::kTransBytes);
        // Each table read moves the walk on by spp * kTransEntries LBAs. The step is 64-bit so
        // that lba can pass a totalLba near the 32-bit limit and end the loop instead of wrapping.
        const uint64_t step = static_cast<uint64_t>(spp) * flashdiag::kTransEntries;
        for (uint64_t lba = 0; lba < totalLba; lba += step) {
            uint8_t cmd[16] = {0xF0, 0x32};
            // The LBA goes in high byte first: 0x00012000 fills cmd[2] to cmd[5] with 00 01 20 00.
            // Four bytes suffice because lba stays below totalLba, itself built from four bytes.
            for (int i = 0; i < 4; ++i) cmd[2 + i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
            cmd[11] = 32;
            if (!VendorCmdRead7081(0, nullptr, nullptr, handle, table.data(),
                                   flashdiag::kTransBytes, cmd)) {
                failure = "Read TransLBA Fail !!";
                return;
            }
            for (const auto& unc : flashdiag::DecodeTrans(table.data(), lba, spp)) {
                found.push_back(unc);
            }
        }
    });
    // Rows are added before failure is tested, so pages found before a failed read still show.
    // Column 0 exists here because the button is visible only with the UNC setting on.
    for (const auto& unc : found) AddRow(flashdiag::UncRow(unc), 0);
    if (failure != nullptr) {
        ui::MessageBox(failure, "", ui::MB_OK);
        return;
    }
    if (!found.empty()) {
        StatusEdit()->setText("Read UNC page info completely!\n");
        PumpMessages();
    } else {
        ui::MessageBox("There are no any UNC page existing!!", "", ui::MB_OK);
    }
}
