// The chunk ECC dump: the range and the file are settled before the port
// opens; one status command per page, its answer written as it comes, so a
// failure leaves every page read so far in the file.
#include "tools/chunk_ecc_dlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "tools/flash_access.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

constexpr uint8_t kChunkStatusOpcode = 0x4A;
constexpr uint32_t kTimeout = 30;
constexpr const char* kTxtFilter = "TXT Files (*.txt);;All Files(*.*) (*)";

// printf into a std::string for short table cells; vsnprintf cuts anything beyond 31 characters.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char text[32];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool EndsInTxt(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // tolower is undefined for negative values, so the cast to unsigned char is needed for path
    // bytes above 0x7F where char is signed.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".txt";
}

}  // namespace

namespace chunkecc {

// Each plane answers one byte per chunk and one more, shown under "Spr", at every retry level.
// With 16 chunks, 4 planes and 8 retries that is 17 * 4 * 8 = 544 bytes, which 512-byte sectors
// would round up to 1024. No retries gives 0, which OnButtonChunkECC takes as a failure.
uint32_t Geometry::TransferBytes() const {
    const uint32_t bytes = (chunks + 1) * planes * retries;
    return (bytes + kVendorSectorSize - 1) / kVendorSectorSize * kVendorSectorSize;
}

// Reads as far as byte 45, so flashId must point to at least 46 bytes.
Geometry GeometryOf(const uint8_t* flashId) {
    Geometry g;
    g.retries = flashId[8];
    static constexpr uint32_t kChunks[4] = {4, 8, 16, 32};
    for (int bit = 0; bit < 4; ++bit) {
        // The search goes up from bit 0 and stops at the first one set: 0x0C has bits 2 and 3 set
        // and gives 16 chunks. With none set, chunks keeps its 0.
        if (flashId[43] & (1u << bit)) {
            g.chunks = kChunks[bit];
            break;
        }
    }
    // The top three bits hold the number of planes less one: 0x60 gives 3 + 1 = 4, and the result
    // lies between 1 and 8.
    g.planes = (flashId[45] >> 5) + 1u;
    return g;
}

VendorCmdBlock StatusBlock(uint16_t block, uint16_t page, int channel, int ce,
                           uint32_t transferBytes) {
    VendorCmdBlock b{};
    b.bytes[0] = kVendorDataIn;
    b.bytes[1] = kChunkStatusOpcode;
    b.bytes[2] = static_cast<uint8_t>(block >> 8);
    b.bytes[3] = static_cast<uint8_t>(block);
    b.bytes[4] = static_cast<uint8_t>(page);
    // The page is split over bytes that do not touch: its low byte is in byte 4 and its high byte
    // here, unlike the block, which fills bytes 2 and 3 high byte first.
    b.bytes[7] = static_cast<uint8_t>(page >> 8);
    // The channel takes the low three bits and the CE the bits above: channel 2 on CE 3 gives 26.
    // The combo boxes offer channels 0-3 and CEs 0-7, so the value is at most 59.
    b.bytes[10] = static_cast<uint8_t>(channel + 8 * ce);
    b.bytes[11] = static_cast<uint8_t>(transferBytes / kVendorSectorSize);
    return b;
}

// Walks the answer once from front to back, by retry level, then plane, then chunk, with each
// plane's extra byte after its chunks. The answer must hold (chunks + 1) * planes * retries bytes;
// a buffer of TransferBytes does.
std::string PageText(uint16_t block, uint16_t page, const Geometry& g, const uint8_t* answer) {
    char line[64];
    std::snprintf(line, sizeof line, "Block : %04X, Page : %03X \r\n", block, page);
    std::string text = line;
    text += "Chunk : ";
    for (uint32_t p = 0; p < g.planes; ++p) {
        for (uint32_t c = 0; c < g.chunks; ++c) text += Format("%3X", c);
        text += Format("  Spr%1d", p);
    }
    text += "\r\n";
    const uint8_t* at = answer;
    for (uint32_t r = 0; r < g.retries; ++r) {
        text += Format(" RR%2d : ", r);
        for (uint32_t p = 0; p < g.planes; ++p) {
            for (uint32_t c = 0; c < g.chunks; ++c) text += Format("%3x", *at++);
            // Six characters wide like "  Spr0" in the header, and the row label is as wide as
            // "Chunk : ", so the columns line up while retry numbers have at most two digits.
            text += Format("   %3x", *at++);
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace chunkecc

CDumpChunkECCDlg::CDumpChunkECCDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Dump Chunk ECC status");
    auto* grid = new QGridLayout(this);
    auto edit = [this, grid](int id, int row, int column) {
        auto* e = new QLineEdit(this);
        e->setFixedWidth(70);
        addControl(id, e);
        grid->addWidget(e, row, column);
    };
    grid->addWidget(new QLabel("Block : ", this), 0, 0);
    edit(IDC_START_BLOCK, 0, 1);
    grid->addWidget(new QLabel("-", this), 0, 2);
    edit(IDC_END_BLOCK, 0, 3);
    grid->addWidget(new QLabel("(Hex)", this), 0, 4);
    grid->addWidget(new QLabel("Page : ", this), 1, 0);
    edit(IDC_START_PAGE, 1, 1);
    grid->addWidget(new QLabel("-", this), 1, 2);
    edit(IDC_END_PAGE, 1, 3);
    grid->addWidget(new QLabel("(Hex)", this), 1, 4);
    auto combo = [this, grid](int id, int row, const char* label) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* c = new QComboBox(this);
        addControl(id, c);
        grid->addWidget(c, row, 1);
    };
    combo(IDC_CHANNEL, 2, "Channel : ");
    combo(IDC_CE, 3, "CE : ");
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    grid->addWidget(progress_, 5, 0, 1, 5);
    auto* run = new QPushButton("Chunk ECC", this);
    run->setAutoDefault(false);
    addControl(IDC_CHUNK_ECC, run);
    onClicked(IDC_CHUNK_ECC, [this] { OnButtonChunkECC(); });
    grid->addWidget(run, 4, 1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setAutoDefault(false);
    addControl(ui::IDCANCEL, cancel);
    connect(cancel, &QPushButton::clicked, this, &ui::Dialog::reject);
    grid->addWidget(cancel, 4, 3);
}

bool CDumpChunkECCDlg::OnInitDialog() {
    for (int id : {IDC_START_BLOCK, IDC_END_BLOCK}) {
        control<QLineEdit>(id)->setMaxLength(4);
        control<QLineEdit>(id)->setText("0");
    }
    for (int id : {IDC_START_PAGE, IDC_END_PAGE}) {
        control<QLineEdit>(id)->setMaxLength(3);
        control<QLineEdit>(id)->setText("0");
    }
    auto* channel = control<QComboBox>(IDC_CHANNEL);
    auto* ce = control<QComboBox>(IDC_CE);
    // DoModal comes through here each time, so without clearing, a second showing would list every
    // channel and CE twice.
    channel->clear();
    ce->clear();
    for (int i = 0; i <= 3; ++i) channel->addItem(QString::asprintf("%d", i));
    for (int i = 0; i <= 7; ++i) ce->addItem(QString::asprintf("%d", i));
    channel->setCurrentIndex(0);
    ce->setCurrentIndex(0);
    return true;
}

int CDumpChunkECCDlg::DoModal() {
    OnInitDialog();
    return exec();
}

// Borrows the owner's open port. A return of 1 has to be matched by CloseDevice, which also
// forgets the handle.
int CDumpChunkECCDlg::OpenDevice() {
    if (owner == nullptr || !owner->OpenPortDevice()) return 0;
    handle_ = owner->Handle();
    return 1;
}

int CDumpChunkECCDlg::CloseDevice() {
    if (owner != nullptr) owner->ClosePortDevice();
    handle_ = INVALID_HANDLE_VALUE;
    return 1;
}

// Goes through fields, range, file, port and flash ID in that order, and any of them can end the
// run. Once the file is open, each way out has to close it. From the flash ID on, errors are
// collected in failure and writeFailed instead of returning, so that file and port are closed in
// one place and one message tells the outcome.
void CDumpChunkECCDlg::OnButtonChunkECC() {
    const struct {
        int id;
        const char* empty;
    } fields[] = {{IDC_START_BLOCK, "Please input Start block address!"},
                  {IDC_END_BLOCK, "Please input End block address!"},
                  {IDC_START_PAGE, "Please input Start page address!"},
                  {IDC_END_PAGE, "Please input End page address!"}};
    // Filled in the order of fields: start block, end block, start page, end page.
    uint32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::string text = control<QLineEdit>(fields[i].id)->text().trimmed().toStdString();
        if (text.empty()) {
            ui::MessageBox(fields[i].empty, "", ui::MB_OK);
            return;
        }
        // Text that is not hex would silently read as 0 and dump another range.
        const auto value = flashaccess::ParseHex(text, 10, 0xFFFF);
        if (!value) {
            ui::MessageBox("Block and page addresses must be hex numbers from 0 to FFFF", "",
                           ui::MB_OK);
            return;
        }
        values[i] = *value;
    }
    // Wide counters: an end address of FFFF still ends the loops.
    const uint32_t startBlock = values[0], endBlock = values[1];
    const uint32_t startPage = values[2], endPage = values[3];
    if (startBlock > endBlock || startPage > endPage) {
        ui::MessageBox("Please Check Start and End Block/Page address!", "", ui::MB_OK);
        return;
    }
    auto chosen =
        ui::AskSaveFile("Save Chunk ECC status", platform::fs::ProgramFolder(), kTxtFilter);
    if (!chosen || chosen->empty()) return;
    std::string path = *chosen;
    // "report" becomes "report.txt", while "A.TXT" is kept, as the ending is compared in lower
    // case.
    if (!EndsInTxt(path)) path += ".txt";
    // Binary mode writes the "\r\n" of PageText as it stands, and "w" empties a file that already
    // exists.
    FILE* file = platform::fs::OpenFile(path, "wb+");
    if (file == nullptr) {
        ui::MessageBox("Can't create file " + path, "", ui::MB_OK);
        return;
    }
    const int channel = control<QComboBox>(IDC_CHANNEL)->currentIndex();
    const int ce = control<QComboBox>(IDC_CE)->currentIndex();
    if (!OpenDevice()) {
        std::fclose(file);
        return;
    }
    // Fetched here so that the work on the other thread need not touch owner.
    const TransportMode mode = owner->Transport();
    uint8_t flashId[kFlashIdReplySize] = {};
    CmdStatus status{};
    std::string failure;
    chunkecc::Geometry g;
    // The reply fixes the size and the layout of every later answer, so it has to be read before
    // the first status command.
    if (!ReadFlashID(&status, handle_, flashId, sizeof flashId, mode)) {
        failure = "Vendor Command =>Read Flash ID Fail!";
    } else if (g = chunkecc::GeometryOf(flashId); g.TransferBytes() == 0) {
        // chunks + 1 and planes are never 0, so a size of 0 can only come from the retry count. g
        // was set in the condition above and is used by the dump.
        failure = "Vendor Command =>Retry count is 0!";
    }
    bool writeFailed = false;
    if (failure.empty()) {
        // A range of blocks is long work: it runs off the window's thread,
        // with the Cancel button stopping it between two pages.
        running_ = true;
        // Cleared for each run, or a Cancel from an earlier dump would stop this one before its
        // first page.
        cancel_ = false;
        // The window goes on handling events during the work, so a second click would otherwise
        // start another dump inside this one.
        control(IDC_CHUNK_ECC)->setEnabled(false);
        progress_->setValue(0);
        // Counted in 64 bits because 0 to FFFF for both blocks and pages would be 65536 * 65536,
        // one more than 32 bits can hold.
        const uint64_t pages = uint64_t{endBlock - startBlock + 1} * (endPage - startPage + 1);
        // The work may use this function's locals by reference because the call returns only when
        // the work is over. The returns inside end the work alone; the clean-up below still runs.
        ui::RunOffUiThread([&] {
            const uint32_t bytes = g.TransferBytes();
            std::vector<uint8_t> answer(bytes);
            uint64_t done = 0;
            for (uint32_t block = startBlock; block <= endBlock; ++block) {
                for (uint32_t page = startPage; page <= endPage; ++page, ++done) {
                    // Tested before each command, so a page already under way is still read and
                    // written. The flag is atomic because OnCancel sets it from the window's
                    // thread.
                    if (cancel_) {
                        failure = "Chunk ECC dump cancelled";
                        return;
                    }
                    const VendorCmdBlock cmd =
                        chunkecc::StatusBlock(static_cast<uint16_t>(block),
                                              static_cast<uint16_t>(page), channel, ce, bytes);
                    // The buffer is used again for every page; clearing it keeps bytes of the page
                    // before from showing up as this page's status.
                    std::fill(answer.begin(), answer.end(), 0);
                    CmdStatus pageStatus{};
                    if (!VRX_VDR_CMD(&pageStatus, handle_, cmd.bytes, sizeof cmd.bytes,
                                     answer.data(), bytes, kTimeout, kVendorReadData, mode)) {
                        failure = "Vendor Command =>Read Physical  flash Fail!";
                        return;
                    }
                    const std::string text =
                        chunkecc::PageText(static_cast<uint16_t>(block),
                                           static_cast<uint16_t>(page), g, answer.data());
                    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
                        writeFailed = true;
                        return;
                    }
                    // done counts the pages finished before this one, hence the + 1. With 8 pages
                    // the first gives 12 and the last 100.
                    const int percent = static_cast<int>((done + 1) * 100 / pages);
                    // Widgets may be touched only on the window's thread, so the new value is
                    // posted there. With the bar as context, the call is dropped if the bar is
                    // gone by then.
                    ui::post(progress_, [bar = progress_, percent] { bar->setValue(percent); });
                }
                std::fwrite("\r\n\r\n", 1, 4, file);
            }
        });
        control(IDC_CHUNK_ECC)->setEnabled(true);
        running_ = false;
    }
    // fclose flushes what is still buffered, so a full disk may show itself only here.
    if (std::fclose(file) != 0) writeFailed = true;
    CloseDevice();
    // A write error replaces any earlier text, even that of a cancelled dump, since the file is
    // then not to be relied on.
    if (writeFailed) failure = "Can't write file " + path;
    ui::MessageBox(failure.empty() ? "Check Chunk ECC status success!" : failure, "", ui::MB_OK);
}

bool CDumpChunkECCDlg::OnCancel() {
    // While a dump runs, Cancel stops it and the dialog stays.
    if (!running_) return true;
    // The work sees this before its next page. Closing the dialog at once could take handle_ and
    // progress_ away while the work still uses them.
    cancel_ = true;
    return false;
}
