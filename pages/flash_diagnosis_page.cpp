// The Flash Diagnosis page.
#include "pages/flash_diagnosis_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "devio/bad_table_image.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "pages/page_guard.h"
#include "pages/port_combo.h"
#include "pages/port_drive.h"
#include "platform/fs.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

using namespace flashdiag;

// Reads a drive's bad-block records, shows them per CE and channel or saves them, writes a saved
// bitmap back, and writes an erase-count report. A button's work first tests and takes the busy
// flag, opens the chosen port, then runs its drive commands off the UI thread. That work fills
// local variables and a failure text; apart from posted progress, widgets and boxes are touched
// after it has returned. Bitmap and record reads go in a fixed order, flash ID, geometry,
// information block, pages, because each command is built from the reply before it.
const std::array<std::array<int, 8>, 8> CFlashDiagnosisPage::kGridIds = {{
    {1404, 1405, 1406, 1407, 1422, 1423, 1424, 1425},
    {1408, 1409, 1410, 1411, 1426, 1427, 1428, 1429},
    {1412, 1413, 1019, 1020, 1433, 1434, 1021, 1022},
    {1414, 1415, 1028, 1029, 1421, 1435, 1030, 1031},
    {1416, 1417, 1036, 1037, 1436, 1437, 1038, 1039},
    {1418, 1419, 1045, 1046, 1438, 1439, 1047, 1048},
    {1051, 1052, 1053, 1054, 1055, 1056, 1057, 1058},
    {1059, 1420, 1061, 1062, 1060, 1440, 1063, 1064},
}};

namespace {

// What a production run that finds the drive held is told.
constexpr const char* kPageOwner = "Flash Diagnosis";
constexpr const char* kAppCaption = "Mastrel";
constexpr const char* kBadFilter = "Bad Files (*.Bad);;All Files(*.*)";
constexpr const char* kTxtFilter = "TXT Files (*.txt);;All Files(*.*)";
// One piece is 128 sectors, so the 262144-byte image goes to the drive in four of them.
constexpr uint32_t kPieceBytes = 65536;
// The head of the MPISP file serves as its command block and is not sent as code.
constexpr uint32_t kMpispHeaderBytes = 32;

using Progress = std::function<void(int)>;

// Byte 0 is set to F0 whatever the caller put there. The sector count in byte 11 stays the
// caller's job and has to match length: 2 sectors for 1024 bytes, for example.
bool Read(DriveHandle handle, uint8_t* cmd16, void* data, uint32_t length) {
    cmd16[0] = 0xF0;
    return VendorCmdRead7081(0, nullptr, nullptr, handle, data, length, cmd16) != 0;
}

// The reply must have room for kFlashIdBytes, which is what the two sectors asked for in byte 11
// bring.
bool ReadFlashId(DriveHandle handle, uint8_t* reply) {
    uint8_t cmd[16] = {0xF0, 0x20};
    cmd[11] = 2;
    return Read(handle, cmd, reply, kFlashIdBytes);
}

// F0 2C with one sector in: a reset, or the jump to ROM code once no ISP
// copy is left.
bool ResetCpu(DriveHandle handle) {
    uint8_t cmd[16] = {0xF0, 0x2C};
    cmd[11] = 1;
    uint8_t reply[512];
    return Read(handle, cmd, reply, sizeof reply);
}

// High byte first, as the flash-ID reply stores the block numbers of the ISP copies: 01 2C gives
// 300.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// Low byte first, as the parameter block stores its fields: 2C 01 gives 300.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Goes from byte 7 down to byte 0, so that each shift moves the higher bytes up and byte 0 ends
// lowest.
uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// What every bitmap and record read starts with: the flash ID, the bitmap
// geometry and the information block.
struct DriveTables {
    // Zeroed from the start, so that a step ReadTables did not reach leaves zeros and no stray
    // bytes.
    uint8_t reply[kFlashIdBytes] = {};
    uint8_t info[kInfoBlockBytes] = {};
    BitmapGeometry geometry;
    // Why the info page read is no info page of the drive's, or nullptr.
    const char* infoProblem = nullptr;
};

// The step at which ReadTables stopped. Callers pair each value with their own text, since the
// same failure reads differently from one button to the next.
enum class TableFailure { kNone, kNoInfoBlock, kNoBitmap, kInfoBlock };

// Data bytes one bitmap page gives the image.
uint32_t KeptBytesPerPage(const BitmapGeometry& geometry) {
    // Adds up keepBytes instead of taking readSectors * 512, because a part keeps less than it
    // transfers.
    uint32_t bytes = 0;
    for (const ReadPart& part : ReadPlan(geometry)) bytes += part.keepBytes;
    return bytes;
}

// Fills t step by step and stops at the first failure. After kNone the readers below may rely on a
// geometry with a page size and on either half of the bitmap fitting into kImageBytes; after any
// other result they must not be called.
TableFailure ReadTables(DriveHandle handle, DriveTables* t) {
    // The order matters: the reply is tested for an information block only once it has been read.
    // A failed read and a drive without the block end in the same failure.
    if (!ReadFlashId(handle, t->reply) || !HasInfoBlock(t->reply))
        return TableFailure::kNoInfoBlock;
    t->geometry = BitmapGeometryOf(t->reply);
    // Has to come before the first use of ReadPlan, as the readers take the plan's first part
    // without asking whether there is one.
    if (t->geometry.readSectors == 0) return TableFailure::kNoBitmap;
    // The page of the information block that holds the table's page numbers depends on the chip.
    const uint8_t page = g_ChipCode == 2423 ? 2 : 1;
    // The table's pages come from this page: one the drive did not fill
    // names none, and an empty table read from it would pass as a drive
    // without a bad block. The one way in refuses it.
    if (!SendRawVendorReadF00AAs(ReplyKind::kTableInfoPage7081, handle, InfoBlock(t->reply), page,
                                 t->info, kInfoBlockBytes)) {
        // Keeps the reason for the box; InfoBlockFailure puts it behind the caller's text.
        t->infoProblem = LastRefusedVendorReply();
        return TableFailure::kInfoBlock;
    }
    const BitmapPages pages = BitmapPagesOf(t->info);
    // Rounded up, because an odd count gives its extra page to the second half: of 5 pages the
    // first half has 2 and the second 3. Checking the larger half covers both. The 64-bit type
    // keeps the product below from wrapping.
    const uint64_t half = pages.count - pages.count / 2;
    // Where a page keeps 3584 bytes, for example, 73 pages (261632 bytes) pass and 74 (265216
    // bytes) are refused.
    if (half * KeptBytesPerPage(t->geometry) > kImageBytes) {
        t->infoProblem = "names more table pages than the table holds";
        return TableFailure::kInfoBlock;
    }
    return TableFailure::kNone;
}

// The box of an info block that could not be read, with why its page was
// refused when it was.
std::string InfoBlockFailure(const char* text, const DriveTables& t) {
    // Without a reason the text stands alone. With one, the box reads like "Read Info block Fail!!
    // (info page names more table pages than the table holds)".
    if (t.infoProblem == nullptr) return text;
    return std::string(text) + " (info page " + t.infoProblem + ")";
}

// One half of the bitmap pages into the image, from its start; pages that
// would run past the image are not read.
bool ReadBitmapHalf(DriveHandle handle, const DriveTables& t, bool secondHalf, uint8_t* image,
                    const Progress& progress) {
    // Needs tables for which ReadTables returned kNone and an image of kImageBytes. On a failed
    // read it returns at once and leaves the pages copied so far in the image, so the caller must
    // not use the image then.
    const BitmapPages pages = BitmapPagesOf(t.info);
    // The range is relative to pages.first: a count of 5 gives pages 0 and 1 to the first half and
    // 2 to 4 to the second. A count of 0 reads nothing and still succeeds, leaving the image as
    // the caller filled it.
    const uint32_t from = secondHalf ? pages.count / 2 : 0;
    const uint32_t to = secondHalf ? pages.count : pages.count / 2;
    const std::vector<ReadPart> plan = ReadPlan(t.geometry);
    // Sized by the first part and used again for the others, which relies on no later part moving
    // more sectors than the first.
    std::vector<uint8_t> read(static_cast<size_t>(plan.front().transferSectors) * 512);
    const uint16_t block = InfoBlock(t.reply);
    size_t at = 0;
    for (uint32_t p = from; p < to; ++p) {
        for (const ReadPart& part : plan) {
            // ReadTables refused a range the image cannot hold.
            if (at + part.keepBytes > kImageBytes) return false;
            // The number within the block, not within the half: the loop counts from the start of
            // the bitmap's range.
            const uint32_t page = pages.first + p;
            uint8_t cmd[16] = {0xF0, 0x33, static_cast<uint8_t>(block >> 8),
                               static_cast<uint8_t>(block)};
            // The part's plane bits are added to the base value: mode bits of 0x40 make 0x51.
            cmd[8] = static_cast<uint8_t>(0x11 + part.modeBits);
            // Pages are numbered high byte first, as the block is in bytes 2 and 3: page 300 goes
            // out as 01 2C.
            cmd[9] = static_cast<uint8_t>(page >> 8);
            cmd[10] = static_cast<uint8_t>(page);
            // One byte is enough because large pages are split. A page can reach 32 x 2 x 4 = 256
            // sectors, which would not fit here, but a part moves 64 at most.
            cmd[11] = static_cast<uint8_t>(part.transferSectors);
            if (!Read(handle, cmd, read.data(), part.transferSectors * 512)) return false;
            // The kept bytes of the parts are packed one behind the other, so the image has no gap
            // where a left-out sector was. CountImage takes the CE from a byte's offset and would
            // count into the wrong rows if there were one.
            std::memcpy(image + at, read.data(), part.keepBytes);
            at += part.keepBytes;
        }
        // Percent of this half, not of the whole bitmap: with pages 2 to 4 to read, the first one
        // done gives 1 * 100 / 3 = 33.
        progress(static_cast<int>((p - from + 1) * 100 / std::max<uint32_t>(to - from, 1)));
    }
    return true;
}

// The mark-bad record page, the information block's byte 133.
bool ReadMarkBad(DriveHandle handle, const DriveTables& t, std::vector<uint8_t>* records) {
    // The record page is read with the same plan as a bitmap page, so it too comes in parts whose
    // last sectors are left out. ReadTables must have returned kNone before.
    const std::vector<ReadPart> plan = ReadPlan(t.geometry);
    // Sized for the page with its left-out sectors and zeroed. The kept parts are packed from the
    // start, so the end of the buffer stays zero.
    records->assign(static_cast<size_t>(t.geometry.readSectors) * 512, 0);
    std::vector<uint8_t> read(static_cast<size_t>(plan.front().transferSectors) * 512);
    const uint16_t block = InfoBlock(t.reply);
    size_t at = 0;
    for (const ReadPart& part : plan) {
        uint8_t cmd[16] = {0xF0, 0x33, static_cast<uint8_t>(block >> 8),
                           static_cast<uint8_t>(block)};
        cmd[8] = static_cast<uint8_t>(0x11 + part.modeBits);
        // Byte 9 stays zero: the information block gives this page number in a single byte, so it
        // lies between 0 and 255.
        cmd[10] = t.info[133];
        cmd[11] = static_cast<uint8_t>(part.transferSectors);
        if (!Read(handle, cmd, read.data(), part.transferSectors * 512)) return false;
        std::memcpy(records->data() + at, read.data(), part.keepBytes);
        at += part.keepBytes;
    }
    return true;
}

// Why the table pages put together are no table of this drive: pages it
// did not fill (erased, blank, another read's answer, noise) mark no bad
// block, or dies the flash-ID reply does not give it. Counted or saved, such
// an image would stand for the drive's bad blocks. The second half adds the
// drive's mark-bad records as it keeps them, dies it does not have too.
const char* TableImageProblem(const std::vector<uint8_t>& image, const DriveTables& t,
                              bool secondHalf) {
    // Without a reply there are no dies to compare with, so the second half is judged by its bytes
    // alone.
    return BadTableImageProblem(image.data(), image.size(), secondHalf ? nullptr : t.reply);
}

// An existing file of that name is emptied first. True means that the last buffered byte was
// written out too, not just handed over.
bool WriteWhole(const std::string& path, const void* data, size_t size) {
    FILE* file = platform::fs::OpenFile(path, "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, since a full disk may show only when the buffer is flushed.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

// Builds the widgets and registers the ones used later under their control IDs, by which the
// getters below find them again. Widgets are made with the dialog as parent, so Qt deletes them
// with it.
CFlashDiagnosisPage::CFlashDiagnosisPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CFlashDiagnosisPage");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Disk", this));
    auto* disk = new PortCombo(this);
    disk->setMinimumWidth(140);
    // Filled again whenever the list is opened, so the choice does not stay at what the first
    // showing of the page found.
    disk->onDropDown = [this] { FillDiskCombo(); };
    addControl(IDC_DISK, disk);
    top->addWidget(disk);
    top->addWidget(new QLabel("Flash", this));
    auto* flash = new QComboBox(this);
    flash->setMinimumWidth(200);
    addControl(IDC_FLASH, flash);
    top->addWidget(flash);
    auto* select = new QPushButton("Select Flash", this);
    addControl(IDC_SELECT_FLASH, select);
    top->addWidget(select);
    top->addStretch(1);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("CH", this), 0, 0);
    // Row 0 and column 0 of the layout carry the headings, which is why the field of CE ce and
    // channel c sits at ce + 1, c + 1.
    for (int c = 0; c < 8; ++c) {
        grid->addWidget(new QLabel(QString(QChar('A' + c)), this), 0, c + 1, Qt::AlignCenter);
    }
    for (int ce = 0; ce < 8; ++ce) {
        grid->addWidget(new QLabel(QString("CE %1").arg(ce), this), ce + 1, 0);
        for (int c = 0; c < 8; ++c) {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly(true);
            edit->setFixedWidth(44);
            addControl(kGridIds[ce][c], edit);
            grid->addWidget(edit, ce + 1, c + 1);
        }
    }
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(new QLabel("Total Bad Block Sum:", this));
    auto* total = new QLineEdit(this);
    total->setReadOnly(true);
    total->setFixedWidth(90);
    addControl(IDC_TOTAL, total);
    totalRow->addWidget(total);
    totalRow->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addLayout(totalRow);
    middle->addLayout(left);

    auto* buttons = new QVBoxLayout;
    const std::pair<int, const char*> kButtons[] = {
        {IDC_ORIGINAL_DIAGNOSIS, "Bad Block (Original) Diagnosis"},
        {IDC_ALL_DIAGNOSIS, "Bad Block (Original+NEW+Runtime) Diagnosis"},
        {IDC_RUNTIME_DIAGNOSIS, "Bad Block (RunTime) Diagnosis"},
        {IDC_CAUSE_DIAGNOSIS, "Bad Block (by cause) Diagnosis"},
        {IDC_SAVE_BIN_ORIGINAL, "Save Bin (Original)"},
        {IDC_SAVE_BIN_ALL, "Save Bin (Ori.+ New)"},
        {IDC_RESTORE_BAD, "Restore Bad From Bin"},
        {IDC_SAVE_ERASE_COUNT, "Save Erase Count"},
        {IDC_SAVE_ERASE_COUNT_ALL, "Save Erase Count(All Block)"},
    };
    // A button made here does nothing until an onClicked below names its ID, so a new one needs
    // both.
    for (const auto& [id, text] : kButtons) {
        auto* button = new QPushButton(text, this);
        addControl(id, button);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    middle->addLayout(buttons);
    middle->addStretch(1);
    layout->addLayout(middle);

    auto* progress = new QProgressBar(this);
    progress->setRange(0, 100);
    progress->setValue(0);
    addControl(IDC_PROGRESS, progress);
    layout->addWidget(progress);

    layout->addWidget(new QLabel("Bad Block Counts", this));
    // The order named here is the order in which DiagnoseRunTime prints the four counts of a cell;
    // change them together.
    layout->addWidget(new QLabel("     ECC Fail / Prog Fail / Erase Fail / Early Retire", this));
    auto* list = new QTableWidget(this);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    addControl(IDC_LIST, list);
    layout->addWidget(list, 1);

    onClicked(IDC_SELECT_FLASH, [this] { OnSelectFlash(); });
    onClicked(IDC_ORIGINAL_DIAGNOSIS, [this] { OnOriginalDiagnosis(); });
    onClicked(IDC_ALL_DIAGNOSIS, [this] { OnAllDiagnosis(); });
    onClicked(IDC_RUNTIME_DIAGNOSIS, [this] { OnRunTimeDiagnosis(); });
    onClicked(IDC_CAUSE_DIAGNOSIS, [this] { OnCauseDiagnosis(); });
    onClicked(IDC_SAVE_BIN_ORIGINAL, [this] { OnSaveBinOriginal(); });
    onClicked(IDC_SAVE_BIN_ALL, [this] { OnSaveBinAll(); });
    onClicked(IDC_RESTORE_BAD, [this] { OnRestoreBadFromBin(); });
    onClicked(IDC_SAVE_ERASE_COUNT, [this] { OnSaveEraseCount(); });
    onClicked(IDC_SAVE_ERASE_COUNT_ALL, [this] { OnSaveEraseCountAll(); });
}

PortCombo* CFlashDiagnosisPage::DiskCombo() const {
    return control<PortCombo>(IDC_DISK);
}
QComboBox* CFlashDiagnosisPage::FlashCombo() const {
    return control<QComboBox>(IDC_FLASH);
}
// Both arguments must be 0 to 7, as they index the table unchecked. The control IDs do not run in
// sequence, so they cannot be computed: CE 2, channel C is 1019.
QLineEdit* CFlashDiagnosisPage::GridEdit(int ce, int column) const {
    return control<QLineEdit>(kGridIds[static_cast<size_t>(ce)][static_cast<size_t>(column)]);
}
QLineEdit* CFlashDiagnosisPage::TotalEdit() const {
    return control<QLineEdit>(IDC_TOTAL);
}
QTableWidget* CFlashDiagnosisPage::List() const {
    return control<QTableWidget>(IDC_LIST);
}
QProgressBar* CFlashDiagnosisPage::Progress() const {
    return control<QProgressBar>(IDC_PROGRESS);
}

// Sets up the cause list: one column for the CE names and eight for the channels. The count cells
// stay empty until a diagnosis by cause fills them.
bool CFlashDiagnosisPage::OnInitDialog() {
    QTableWidget* list = List();
    list->setColumnCount(9);
    list->setRowCount(8);
    list->setHorizontalHeaderItem(0, new QTableWidgetItem("CH"));
    list->setColumnWidth(0, 45);
    for (int c = 0; c < 8; ++c) {
        list->setHorizontalHeaderItem(c + 1, new QTableWidgetItem(QString(QChar('A' + c))));
        list->setColumnWidth(c + 1, 110);
    }
    for (int ce = 0; ce < 8; ++ce)
        list->setItem(ce, 0, new QTableWidgetItem(QString("CE %1").arg(ce)));
    return true;
}

void CFlashDiagnosisPage::showEvent(QShowEvent* event) {
    ui::Dialog::showEvent(event);
    // Qt sends a show event each time the page appears. The flag limits this to one filling, so a
    // port chosen earlier is not lost when the user comes back to the page.
    if (!filled_) {
        filled_ = true;
        FillDiskCombo();
    }
}

void CFlashDiagnosisPage::FillDiskCombo() {
    FillPortCombo(DiskCombo());
}

void CFlashDiagnosisPage::SetProgress(int percent) {
    // Called from work off the UI thread, where Qt widgets must not be touched, so the value is
    // posted. It is captured by copy because the call may have returned before the bar is set.
    ui::post(this, [this, percent] { Progress()->setValue(percent); });
}

void CFlashDiagnosisPage::ShowGrid(const Grid& grid) {
    for (int ce = 0; ce < 8; ++ce) {
        for (int c = 0; c < 8; ++c) {
            // At least three digits: 7 shows as 007, while 1234 keeps its four.
            GridEdit(ce, c)->setText(QString::asprintf("%03u", grid[ce][c]));
        }
    }
    TotalEdit()->setText(QString::number(Sum(grid)));
}

// Fills the flash list from the drive's own reply. The restore needs this to have run, because it
// sends the index chosen in that list to the drive.
void CFlashDiagnosisPage::OnSelectFlash() {
    if (busy_ || DiskCombo()->count() == 0) return;
    // Lives until the method ends, so it spans the early returns below as well as the full run.
    PageBusy busy(*this, busy_);
    // Cleared before the port is opened. If anything fails after this, the list stays empty and a
    // restore is refused instead of using a flash found on another drive.
    FlashCombo()->clear();
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()), "Open drive fail !!")) return;
    uint8_t reply[kFlashIdBytes] = {};
    bool read = false;
    const DriveHandle handle = drive.handle();
    ui::RunOffUiThread([&] { read = ReadFlashId(handle, reply); });
    // The flash the drive reports: each different ID of its dies.
    std::vector<QString> found;
    // The reply has places for 32 IDs of 8 bytes from byte 48 on, so place 3 starts at 72. A first
    // byte of 00 or FF marks an empty place. After a failed read the loop is not entered, and the
    // user gets the same box as for a drive without a known ID.
    for (int group = 0; read && group < 32; ++group) {
        const uint8_t* id = reply + 48 + 8 * group;
        if (id[0] == 0x00 || id[0] == 0xFF) continue;
        QString text;
        for (int i = 0; i < 6; ++i) text += QString::asprintf(i ? " %02X" : "%02X", id[i]);
        // Equal dies give one entry, and the entries keep the order in which they were first seen.
        // That order decides the index the restore sends.
        if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(text);
    }
    if (found.empty()) {
        ui::MessageBox("WARNING!! Flash Not Support", "", ui::MB_OK);
        return;
    }
    for (const QString& text : found) FlashCombo()->addItem(text);
    FlashCombo()->setCurrentIndex(0);
    if (found.size() >= 2) {
        char text[64];
        std::snprintf(text, sizeof text, "Found %d Flash, Please Select Your Flash",
                      static_cast<int>(found.size()));
        ui::MessageBox(text, "", ui::MB_OK);
    }
}

// Serves both bitmap diagnoses, which differ in the half they read and in their texts. On a
// failure the grid is left untouched, so it still shows the counts of the run before.
void CFlashDiagnosisPage::Diagnose(bool secondHalf, const ReadTexts& texts) {
    if (busy_) return;
    PageBusy busy(*this, busy_);
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()), texts.open)) return;
    const DriveHandle handle = drive.handle();
    std::string failure;
    // The zeros matter: the count goes over the whole image, and bytes behind the last page read
    // must add no bad blocks.
    std::vector<uint8_t> image(kImageBytes, 0);
    DriveTables tables;
    // Works on this method's locals by reference, and failure is tested right behind the call.
    // That holds only while RunOffUiThread returns after the work is done.
    ui::RunOffUiThread([&] {
        switch (ReadTables(handle, &tables)) {
            case TableFailure::kNoInfoBlock:
                failure = texts.noInfoBlock;
                return;
            case TableFailure::kNoBitmap:
                failure = texts.noBitmap;
                return;
            case TableFailure::kInfoBlock:
                failure = InfoBlockFailure(texts.infoBlock, tables);
                return;
            case TableFailure::kNone:
                break;
        }
        if (!ReadBitmapHalf(handle, tables, secondHalf, image.data(),
                            [this](int p) { SetProgress(p); })) {
            failure = texts.page;
        } else if (const char* why = TableImageProblem(image, tables, secondHalf)) {
            failure = std::string(texts.page) + " (table " + why + ")";
        }
    });
    if (!failure.empty()) {
        ui::MessageBox(failure, "", ui::MB_OK);
        return;
    }
    ShowGrid(CountImage(image.data(), image.size(), tables.geometry));
}

void CFlashDiagnosisPage::OnOriginalDiagnosis() {
    Diagnose(false, {"Open drive fail !!", "Can't find info block!!", "Info block is not exist!!",
                     "Read Info block Fail!!", "Show Bad Block Info(Orig.) Fail (4)!!"});
}

void CFlashDiagnosisPage::OnAllDiagnosis() {
    Diagnose(true, {"Open drive fail !!", "Show Bad Block Info(Orig.) Fail (3)!!",
                    "Info block is not exist!!", "Read Info block Fail!!",
                    "Show Bad Block Info(Orig.) Fail (4)!!"});
}

// One read of the mark-bad records with two views: plain counts go into the grid and the total,
// counts by cause into the list. Each view leaves the other as it was.
void CFlashDiagnosisPage::DiagnoseRunTime(bool byCause) {
    if (busy_) return;
    PageBusy busy(*this, busy_);
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()), "Show Bad Block Info(Run Time) Fail (1)!!"))
        return;
    const DriveHandle handle = drive.handle();
    std::string failure;
    std::vector<uint8_t> records;
    ui::RunOffUiThread([&] {
        // Local to the work, since the records alone are needed once it is done.
        DriveTables tables;
        switch (ReadTables(handle, &tables)) {
            case TableFailure::kNoInfoBlock:
                failure = "Show Bad Block Info(Orig.) Fail (3)!!";
                return;
            case TableFailure::kNoBitmap:
                failure = "Info block is not exist!!";
                return;
            case TableFailure::kInfoBlock:
                failure = InfoBlockFailure("Read Info block Fail!!", tables);
                return;
            case TableFailure::kNone:
                break;
        }
        if (!ReadMarkBad(handle, tables, &records))
            failure = "Show Bad Block Info(Run Time) Fail (5)!!";
    });
    if (!failure.empty()) {
        ui::MessageBox(failure, "", ui::MB_OK);
        return;
    }
    const auto entries = DecodeMarkBad(records.data(), records.size());
    if (!byCause) {
        ShowGrid(CountMarkBad(entries));
        return;
    }
    const CauseGrid causes = CountCauses(entries);
    QTableWidget* list = List();
    for (int ce = 0; ce < 8; ++ce) {
        for (int c = 0; c < 8; ++c) {
            const auto& n = causes[ce][c];
            // Column 0 keeps the CE name, so channel c goes to column c + 1. setItem deletes the
            // item it replaces, so repeated runs do not pile up.
            list->setItem(ce, c + 1,
                          new QTableWidgetItem(
                              QString::asprintf("%u / %u / %u / %u", n[0], n[1], n[2], n[3])));
        }
    }
}

void CFlashDiagnosisPage::OnRunTimeDiagnosis() {
    DiagnoseRunTime(false);
}

void CFlashDiagnosisPage::OnCauseDiagnosis() {
    DiagnoseRunTime(true);
}

// Reads and checks the bitmap half as Diagnose does, but hands the image to a file. The file name
// is asked for after the drive has answered, so a failed read never touches an earlier file.
void CFlashDiagnosisPage::SaveBin(bool secondHalf) {
    const char* kind = secondHalf ? "(Orig.+ NEW)" : "(Orig.)";
    char success[96], writeFail[96];
    std::snprintf(success, sizeof success, "Save Bad Block Info Bin File%s Success!!", kind);
    std::snprintf(writeFail, sizeof writeFail, "Save Bad Block Info Bin File%s Fail (5)!!", kind);
    if (busy_) return;
    PageBusy busy(*this, busy_);
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()),
                      "Save Bad Block Info Bin File(Orig.) Fail (1)!!")) {
        return;
    }
    const DriveHandle handle = drive.handle();
    std::string failure;
    std::vector<uint8_t> image(kImageBytes, 0);
    ui::RunOffUiThread([&] {
        DriveTables tables;
        switch (ReadTables(handle, &tables)) {
            case TableFailure::kNoInfoBlock:
                failure = "save Bad Block Info(Orig.) Fail (3)!!";
                return;
            case TableFailure::kNoBitmap:
                failure = "Info block is not exist!!";
                return;
            case TableFailure::kInfoBlock:
                failure = InfoBlockFailure("Read Info block Fail!!", tables);
                return;
            case TableFailure::kNone:
                break;
        }
        constexpr const char* kPageFail = "Show Bad Block Info(Orig.) Fail (4)!!";
        if (!ReadBitmapHalf(handle, tables, secondHalf, image.data(),
                            [this](int p) { SetProgress(p); })) {
            failure = kPageFail;
            return;
        }
        // What is saved is what a restore writes back as the drive's table:
        // never pages the drive did not fill.
        if (const char* why = TableImageProblem(image, tables, secondHalf)) {
            failure = std::string(kPageFail) + " (table " + why + ")";
        }
    });
    if (!failure.empty()) {
        ui::MessageBox(failure, "", ui::MB_OK);
        return;
    }
    const std::optional<std::string> name =
        ui::AskSaveFile("Save As", secondHalf ? "BadBlockLog_2" : "BadBlockLog_1", kBadFilter);
    // A cancelled dialog ends without a box; nothing has been written by then.
    if (!name) return;
    // Writes the full 262144 bytes, zeros behind the last page included, because the restore
    // accepts no other size.
    const bool ok = WriteWhole(WithBadSuffix(*name), image.data(), image.size());
    ui::MessageBox(ok ? success : writeFail, "", ui::MB_OK);
}

void CFlashDiagnosisPage::OnSaveBinOriginal() {
    SaveBin(false);
}

void CFlashDiagnosisPage::OnSaveBinAll() {
    SaveBin(true);
}

// What can be checked without a drive command comes first: the flash choice, the table file and
// the MPISP file. Then come the test of the table against the drive, the ISP erase, the MPISP
// load, the table, the restore command and a reset. A failed step stops the ones after it, and
// nothing already done is undone, so a new check belongs before the erase.
void CFlashDiagnosisPage::OnRestoreBadFromBin() {
    if (busy_) return;
    PageBusy busy(*this, busy_);
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()), "Open drive handle fail !!", "ERROR")) return;
    const std::optional<std::string> name = ui::AskOpenFile("Open", "BadBlockLog", kBadFilter);
    if (!name) return;
    // The restore names the flash to the firmware: without a chosen one
    // it would name whatever index happened to be there.
    const int flashIndex = FlashCombo()->currentIndex();
    if (flashIndex < 0) {
        ui::MessageBox("Flash DataBase Error!", kAppCaption, ui::MB_OK);
        return;
    }
    // Only a whole bitmap may replace the drive's factory record.
    std::string image;
    // The name goes through the same suffix rule as on saving, so a name typed without an ending
    // finds the file saved under it.
    if (!platform::fs::ReadFile(WithBadSuffix(*name), image) || image.size() != kImageBytes) {
        ui::MessageBox("Open BadBlockLog.bin file fail!\n", kAppCaption, ui::MB_OK);
        return;
    }
    // The restore erases the drive's ISP before it loads the MPISP: an MPISP
    // that cannot be loaded whole would leave a drive that boots nothing.
    const std::string mpispPath = platform::fs::ProgramFolder() + kMpispFile;
    std::string mpisp;
    // Asks for at least one byte of code behind the header, which also keeps the subtractions of
    // the header size below from wrapping.
    if (!platform::fs::ReadFile(mpispPath, mpisp) || mpisp.size() <= kMpispHeaderBytes) {
        ui::MessageBox("Open " + mpispPath + " fail", kAppCaption, ui::MB_OK);
        return;
    }
    if (mpisp.size() - kMpispHeaderBytes > kImageBytes) {
        ui::MessageBox(mpispPath + " holds more code than the restore loads (262144 bytes)!",
                       kAppCaption, ui::MB_OK);
        return;
    }
    const DriveHandle handle = drive.handle();
    std::string failure;
    SetProgress(0);
    ui::RunOffUiThread([&] {
        bool armed = false;
        // A lambda of its own, so that a return from any step still reaches the switching off of
        // the watchdog behind it.
        auto steps = [&] {
            // The drive's flash ID says which dies, planes and blocks it has:
            // a table that marks others is not this drive's, and nothing is
            // written for it.
            uint8_t reply[kFlashIdBytes] = {};
            if (!ReadFlashId(handle, reply)) {
                failure = "Erase ISP block fail!\n";
                return;
            }
            if (const char* why = BadTableImageProblem(
                    reinterpret_cast<const uint8_t*>(image.data()), image.size(), reply)) {
                failure = std::string("BadBlockLog.bin is not this drive's table (") + why + ")!\n";
                return;
            }
            // A fixture in front of the drive: its watchdog is switched on.
            uint8_t status[512] = {};
            uint8_t statusCdb[16] = {0xF0, 0x83};
            statusCdb[6] = 1;
            statusCdb[15] = 1;
            // Both marker bytes must be there. Without an answer or a marker there is taken to be
            // no fixture, and the restore goes on without a watchdog.
            if (SendCDBRead7081(0, nullptr, nullptr, handle, status, sizeof status, statusCdb) &&
                status[30] == 0x55 && status[31] == 0xAA) {
                uint8_t watchdog[16] = {0xF1, 0x81, 0x01, 0x05, 0x01};
                if (!SendCDBWrite7081(0, nullptr, nullptr, handle, nullptr, 0, watchdog)) {
                    failure = "Restore bad Failed!\n";
                    return;
                }
                // Set after the switch-on succeeded, so the off command goes to no drive that has
                // no fixture.
                armed = true;
            }
            SetProgress(10);
            // With bit 7 clear there is no ISP to get rid of, and the erase and reset are skipped.
            if ((reply[9] & 0x80) != 0) {
                // Each ISP copy by its own whole block number, so that the
                // firmware cannot boot again.
                const uint16_t copies[2] = {Be16(reply + 564), Be16(reply + 566)};
                if (copies[0] != 0 || copies[1] != 0) {
                    for (uint16_t block : copies) {
                        uint8_t erase[16] = {0xF0, 0x0C, static_cast<uint8_t>(block >> 8),
                                             static_cast<uint8_t>(block)};
                        erase[11] = 1;
                        uint8_t sector[512];
                        if (!Read(handle, erase, sector, sizeof sector)) {
                            failure = "Erase ISP block fail!\n";
                            return;
                        }
                    }
                    VendorWait(2000);
                }
                if (!ResetCpu(handle)) {
                    failure = "Erase ISP block fail!\n";
                    return;
                }
                VendorWait(3000);
                // Reads the ID afresh to see what the reset led to. Bit 7 still set means that the
                // firmware is running again, and the MPISP must not be loaded over it.
                if (!ReadFlashId(handle, reply) || (reply[9] & 0x80) != 0) {
                    failure = "Erase ISP block fail!\n";
                    return;
                }
            }
            SetProgress(30);
            // The MPISP: a 32-byte command block, then the code in 64 KB pieces.
            uint8_t command[512] = {};
            // The header fills the first 32 bytes of the command sector; the other 480 stay zero.
            std::memcpy(command, mpisp.data(), kMpispHeaderBytes);
            // The load address, low byte first in bytes 6 to 9: 00 00 02 00 gives 0x00020000.
            const uint32_t base = static_cast<uint32_t>(command[6]) | command[7] << 8 |
                                  command[8] << 16 | static_cast<uint32_t>(command[9]) << 24;
            const uint8_t* code =
                reinterpret_cast<const uint8_t*>(mpisp.data()) + kMpispHeaderBytes;
            const uint32_t codeBytes = static_cast<uint32_t>(mpisp.size()) - kMpispHeaderBytes;
            // The last piece carries the rest: 150000 bytes of code go as 65536, 65536 and 18928.
            for (uint32_t offset = 0; offset < codeBytes; offset += kPieceBytes) {
                uint8_t piece[512];
                std::memcpy(piece, command, sizeof piece);
                const uint32_t address = base + offset;
                // Puts the piece's own address back where the base came from: with a base of
                // 0x00020000 the second piece goes to 0x00030000, written as 00 00 03 00.
                for (int i = 0; i < 4; ++i) piece[6 + i] = static_cast<uint8_t>(address >> (8 * i));
                const uint32_t size = std::min(kPieceBytes, codeBytes - offset);
                if (!VendorCmdWrite7081(0, nullptr, nullptr, handle, code + offset, size, piece)) {
                    failure = "Restore bad Failed!\n";
                    return;
                }
            }
            uint8_t start[512];
            std::memcpy(start, command, sizeof start);
            // Starts from the untouched header, since the pieces changed their own copies. Bytes 6
            // to 9 therefore still hold the base address and not that of the last piece.
            start[1] = 0x28;
            const uint8_t startData[512] = {};
            if (!VendorCmdWrite7081(0, nullptr, nullptr, handle, startData, sizeof startData,
                                    start)) {
                failure = "Restore bad Failed!\n";
                return;
            }
            SetProgress(50);
            const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
            for (uint32_t piece = 0; piece < kImageBytes / kPieceBytes; ++piece) {
                // The table pieces carry no address; their number in byte 2, 0 to 3, says which
                // quarter of the image this is.
                uint8_t write[512] = {0xF1, 0x11, static_cast<uint8_t>(piece)};
                write[11] = kPieceBytes / 512;
                if (!VendorCmdWrite7081(0, nullptr, nullptr, handle, bytes + piece * kPieceBytes,
                                        kPieceBytes, write)) {
                    failure = "download BadBlockLog.bin file Failed!\n";
                    return;
                }
            }
            SetProgress(70);
            // The command sector names the flash; one blank sector goes with it.
            uint8_t restore[512] = {0xF1, 0x6B};
            restore[11] = 1;
            // The plain place in the flash list, so the entries must stay in the order
            // OnSelectFlash gave them.
            restore[19] = static_cast<uint8_t>(flashIndex);
            const uint8_t blank[512] = {};
            if (!VendorCmdWrite7081(0, nullptr, nullptr, handle, blank, sizeof blank, restore)) {
                failure = "Restore Original Bad Fail(1)!\n";
                return;
            }
            // An accepted command does not yet count as a restored table. A new flash-ID reply has
            // to show bit 0 of byte 1 set.
            if (!ReadFlashId(handle, reply) || (reply[1] & 0x01) == 0) {
                failure = "Restore Original Bad Fail(Read ID)!\n";
                return;
            }
            SetProgress(90);
            // By now the table has been restored, so a failure here gets its own text and, further
            // down, a box without the error caption.
            if (!ResetCpu(handle)) {
                failure = "Reset CPU fail!\n";
                return;
            }
            VendorWait(3000);
        };
        steps();
        // The watchdog goes off again whichever way the restore ended, so
        // that the fixture never cuts a drive nobody watches over any more.
        if (armed) {
            // The switch-on command with byte 4 cleared. Its result is not looked at, so the
            // failure text of the steps stands as it is.
            uint8_t off[16] = {0xF1, 0x81, 0x01, 0x05, 0x00};
            SendCDBWrite7081(0, nullptr, nullptr, handle, nullptr, 0, off);
        }
    });
    if (!failure.empty()) {
        ui::MessageBox(failure, failure == "Reset CPU fail!\n" ? "" : kAppCaption, ui::MB_OK);
        return;
    }
    ui::MessageBox("Restore Original Bad Success\n", "", ui::MB_OK);
    // Done after a success alone; after a failure the bar stays at the step that was reached.
    Progress()->setValue(0);
}

void CFlashDiagnosisPage::SaveEraseCount(bool allBlocks) {
    constexpr const char* kFail = "Save Total FBlock Erase Count File Fail!!";
    if (busy_) return;
    PageBusy busy(*this, busy_);
    PortDrive drive(kPageOwner);
    if (!OpenPagePort(drive, ChosenPort(DiskCombo()), kFail)) return;
    // Only the 2423's parameter block says where its blocks are.
    if (g_ChipCode != 2423) {
        ui::MessageBox("Erase count report unsupported on this chip!!", "", ui::MB_OK);
        return;
    }
    const DriveHandle handle = drive.handle();
    // Stays false through each early return below, so a failed read and a report that could not be
    // made end in the same box.
    bool ok = false;
    std::string text;
    ui::RunOffUiThread([&] {
        uint8_t reply[kFlashIdBytes] = {};
        if (!ReadFlashId(handle, reply)) return;
        uint8_t parameter[kParameterBytes] = {};
        uint8_t cmd[16] = {0xF0, 0x04};
        cmd[11] = 1;
        if (!Read(handle, cmd, parameter, sizeof parameter)) return;
        EraseCountInput in;
        in.allBlocks = allBlocks;
        in.tlc = (reply[42] & 0x80) != 0;
        in.blockSectors = BlockSectorsOf(reply);
        in.hostWriteSectors = Le64(reply + kHostWriteSectorsAt);
        in.eraseTotal = Le64(reply + kEraseTotalAt);
        // The parameter block's fields are low byte first, unlike the ISP block numbers in the
        // flash-ID reply.
        in.firstBlock = Le16(parameter + 48);
        in.endBlock = Le16(parameter + 64);
        in.badBlocks = Le16(parameter + 70);
        in.maxSpare = Le16(parameter + 74);
        in.table.assign(kEraseTableBytes, 0);
        uint8_t table[16] = {0xF0, 0x06};
        // 128 sectors of 512 bytes are the 65536 of kEraseTableBytes; a new table size has to
        // change both.
        table[11] = 0x80;
        if (!Read(handle, table, in.table.data(), kEraseTableBytes)) return;
        ok = EraseCountReport(in, &text);
    });
    if (!ok) {
        ui::MessageBox(kFail, "", ui::MB_OK);
        return;
    }
    const std::optional<std::string> name = ui::AskSaveFile(
        "Save As", allBlocks ? "TotalFBlock_EraseCnt_AllBk" : "TotalFBlock_EraseCnt", kTxtFilter);
    if (!name) return;
    // Written in binary mode, so the line ends stay as the report made them, and without a closing
    // zero byte.
    const bool written = WriteWhole(WithTxtSuffix(*name), text.data(), text.size());
    ui::MessageBox(written ? "Save Total FBlock Erase Count File Success!!" : kFail, "", ui::MB_OK);
}

void CFlashDiagnosisPage::OnSaveEraseCount() {
    SaveEraseCount(false);
}

void CFlashDiagnosisPage::OnSaveEraseCountAll() {
    SaveEraseCount(true);
}
