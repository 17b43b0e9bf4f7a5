// The debug dialog's dumps: the spare-area surveys, the full-disk dump, the
// fail-ECC pages, the erase counts and their report, a block's pages to
// files, the DRAM dump and its write-back; and the two child dialogs. Long
// dumps run off the user-interface thread with every other tool disabled
// and a Cancel that stops them between two reads; their boxes show once the
// work is back on the user-interface thread.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <cstdarg>
#include <cstring>

#include "controls/hex_edit.h"
#include "devio/drive_scan.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "tools/change_smart_dlg.h"
#include "tools/chunk_ecc_dlg.h"
#include "tools/dumps.h"
#include "tools/full_disk_dump.h"
#include "tools/view_cid_dlg.h"
#include "tools/view_cid_port_session.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

// The time limit, in seconds, of the commands these dumps build and pass to Send themselves.
constexpr uint32_t kShort = 30;
// Both erase-count buttons ask for this fixed size whatever the block count is, so what they show
// or evaluate has to stay within it.
constexpr uint32_t kEraseTableBytes = 64 * 1024;
constexpr const char* kBinFilter = "bin Files (*.bin);;All Files(*.*) (*)";
constexpr const char* kTxtFilter = "TXT Files (*.txt);;All Files(*.*) (*)";
// Indexed by the dumps::Kind value, so the order here must follow the numbers behind kDps, kDbs
// and kDds.
constexpr const char* kKindNames[3] = {"DPS", "DBS", "DDS"};

// Formats into a fixed buffer: text past 255 characters is cut, because vsnprintf keeps to the
// size it is given and ends the string. The format attribute lets the compiler check the arguments
// against the format, as it does for printf itself.
__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Write RAM asked of a port other than the one the DRAM data came from.
std::string OtherPortText(int dumped, int asked) {
    // Port 0 stands for "no port chosen", so it gets a sentence of its own instead of being named
    // as a port.
    const std::string which =
        asked == 0
            ? Printf("The DRAM data was dumped from port %d and no port is chosen.", dumped)
            : Printf("The DRAM data was dumped from port %d, not from port %d.", dumped, asked);
    return which + "\r\nPlease Dump DRAM data for updating!!";
}

// Folds the case of text but not of tail, so tail must be passed in lower case: "EC.TXT" ends with
// ".txt", but nothing ends with ".TXT". The length check comes first because the substr offset
// would wrap if tail were the longer one.
bool EndsWith(std::string text, std::string tail) {
    if (text.size() < tail.size()) return false;
    text = text.substr(text.size() - tail.size());
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == tail;
}

}  // namespace

// ---- layout and the long-work frame ----

void CViewCidDlg::AddDumpControls(QBoxLayout* column) {
    auto* box = new QGroupBox("Dumps", this);
    auto* grid = new QGridLayout(box);
    const struct {
        int id;
        const char* caption;
        void (CViewCidDlg::*handler)();
    } buttons[] = {
        {IDC_DPS, "D P S", &CViewCidDlg::OnButtonDPS},
        {IDC_DBS, "D B S", &CViewCidDlg::OnButtonDBS},
        {IDC_DDS, "D D S", &CViewCidDlg::OnButtonDDS},
        {IDC_DUMP_FULL_DISK, "Dump Full Disk", &CViewCidDlg::OnButtonDumpFullDisk},
        {IDC_D_FAIL_ECC, "D Fail ECC", &CViewCidDlg::OnButtonDFailECC},
        {IDC_ERASE_CNT, "Erase Cnt", &CViewCidDlg::OnButtonEraseCnt},
        {IDC_SAVE_EC, "Save EC", &CViewCidDlg::OnButtonSaveEC},
        {IDC_SV_PG_TO_F, "SvPgToF", &CViewCidDlg::OnButtonSvPgToF},
        {IDC_DUMP_DRAM, "DumpDRAM", &CViewCidDlg::OnButtonDumpDRAM},
        {IDC_WRITE_RAM, "Write RAM", &CViewCidDlg::OnButtonWriteRAM},
        {IDC_DUMP_CANCEL, "Cancel", &CViewCidDlg::OnButtonDumpCancel},
    };
    // Six buttons to a row: button 7 lands in row 1, column 1. The eleven buttons fill rows 0 and
    // 1, which leaves row 2 for the result line below; a thirteenth button would run into it.
    int n = 0;
    for (const auto& b : buttons) {
        grid->addWidget(AddButton(b.id, b.caption, b.handler), n / 6, n % 6);
        ++n;
    }
    // There is nothing to stop until a long dump runs. The dumps hand this button's id to
    // RunLongWork for that time.
    control(IDC_DUMP_CANCEL)->setEnabled(false);
    auto* result = new QLabel(box);
    addControl(IDC_DUMP_RESULT, result);
    grid->addWidget(result, 2, 0, 1, 6);
    column->addWidget(box);
}

// The dump loops call this from the work thread, where a widget must not be touched, so the new
// value is posted to the interface thread. The lambda holds the bar's pointer and the number, and
// not the dialog.
void CViewCidDlg::SetDumpProgress(int percent) {
    ui::post(progress_, [bar = progress_, percent] { bar->setValue(percent); });
}

void CViewCidDlg::OnButtonDumpCancel() {
    // This raises a flag and nothing more. The loops test it before they send the next command, so
    // a read already under way finishes and its result is kept.
    cancelWork_ = true;
}

bool CViewCidDlg::OnCancel() {
    // The window stays while long work uses its port; Cancel stops it first.
    return !busy_;
}

// ---- the child dialogs ----

void CViewCidDlg::OnButtonChunkECC() {
    CDumpChunkECCDlg dlg(nullptr);
    // The constructor gets no parent, so owner is the dialog's link back to this one and has to be
    // set before DoModal starts it.
    dlg.owner = this;
    dlg.DoModal();
}

void CViewCidDlg::OnButtonChangeSmartData() {
    CChangeSmartDataDlg dlg(nullptr);
    dlg.owner = this;
    dlg.DoModal();
}

// ---- the spare-area surveys ----

void CViewCidDlg::OnButtonDPS() {
    // The member records which survey was asked for last; RunDump itself goes by its argument.
    dumpKind_ = dumps::kDps;
    DumpDPS();
}

void CViewCidDlg::OnButtonDBS() {
    dumpKind_ = dumps::kDbs;
    DumpDBS();
}

void CViewCidDlg::OnButtonDDS() {
    dumpKind_ = dumps::kDds;
    DumpDDS();
}

void CViewCidDlg::DumpDPS() {
    RunDump(dumps::kDps);
}

void CViewCidDlg::DumpDBS() {
    RunDump(dumps::kDbs);
}

void CViewCidDlg::DumpDDS() {
    RunDump(dumps::kDds);
}

// Sends one vendor read per survey step and turns the bytes behind the page data into one 16-byte
// record. Fields, port and geometry are settled first, and just the command loop runs as long
// work. That loop fills locals by reference, so RunLongWork must not return before the loop has
// ended.
void CViewCidDlg::RunDump(int kindValue) {
    const auto kind = static_cast<dumps::Kind>(kindValue);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    const auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    // This needs the port that the session has just opened. It fills flashId_, from which the
    // whole geometry of the survey is taken.
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Can't get flash information", "ERROR", ui::MB_OK);
        return;
    }
    if (flashId_[3] == 0) {
        ui::MessageBox("Can't get SectorsPerPage information !!", "ERROR", ui::MB_OK);
        return;
    }
    const dumps::SurveyGeometry g = dumps::SurveyGeometryOf(flashId_);
    // A page whose read would not fit the buffer (or byte 11) is refused,
    // not read past the buffer's end.
    if (!g.ReadFits() || g.planes * g.sectorsPerPage == 0) {
        ui::MessageBox(Printf("Can't allocate memory to execute %s", kKindNames[kind]), "ERROR",
                       ui::MB_OK);
        return;
    }
    // Only the DDS survey asks the drive for this page count, stored low byte first: 0x80 and 0x01
    // give 0x0180, or 384. If the read fails the value stays empty, and SurveyCount is told so
    // instead of getting a made-up number.
    std::optional<uint16_t> parameterPages;
    if (kind == dumps::kDds) {
        uint8_t parameter[kVendorSectorSize] = {};
        CmdStatus status{};
        if (ReadParameter(&status, handle_, parameter, transportMode_)) {
            parameterPages = static_cast<uint16_t>(parameter[58] | parameter[59] << 8);
        }
    }
    const uint32_t count = dumps::SurveyCount(kind, g, parameterPages);
    // Filled with FF beforehand, so a step that fails, is skipped or is never reached because of
    // Cancel shows as a row of FF. The rows are sized by kRecordBytes here and placed at i * 16
    // below, so the two must agree.
    std::vector<uint8_t> records(static_cast<size_t>(count) * dumps::kRecordBytes, 0xFF);
    dumps::SurveyFields f;
    f.block = fields->block;
    f.byteA = fields->intlv;
    // The survey command takes just the low byte of G.P.
    f.byteB = static_cast<uint8_t>(fields->gp);
    f.bits3 = fields->option;
    uint32_t failed = 0;
    bool cancelled = false;
    RunLongWork(IDC_DUMP_CANCEL, [&] {
        std::vector<uint8_t> buffer(dumps::kSurveyBuffer);
        for (uint32_t i = 0; i < count; ++i) {
            if (cancelWork_) {
                cancelled = true;
                return;
            }
            // An optional hook, called with the step number before the step's command goes out.
            if (onDumpStep) onDumpStep(i);
            // The product is taken in 64 bits, since i * 100 would wrap 32 bits from step
            // 42,949,673 on. Of 200 steps, step 50 gives 25 and the last one gives 199 * 100 / 200
            // = 99, so the loop by itself does not bring the bar to 100.
            SetDumpProgress(static_cast<int>(uint64_t{i} * 100 / count));
            const VendorCmdBlock cmd = dumps::SurveyBlock(kind, i, f, g);
            if (!Send(cmd, buffer.data(), g.ReadBytes(), kShort, kVendorReadData)) {
                // One unreadable page does not end the survey: it is counted for the result line
                // and its row stays FF.
                ++failed;
                continue;
            }
            // The spare bytes follow the page's sectors in the answer, so a page of 16 sectors has
            // them at 16 * kVendorSectorSize.
            const uint8_t* extra = buffer.data() + g.sectorsPerPage * kVendorSectorSize;
            // The DBS survey leaves a page out when its first spare byte is FF, and the row keeps
            // its FF filling. The other two surveys record such a page like any other.
            if (kind == dumps::kDbs && extra[0] == 0xFF) continue;
            dumps::SpareRecord(extra, records.data() + static_cast<size_t>(i) * 16);
        }
    });
    // The table is shown after a Cancel too, with the rows read so far; the label tells that it is
    // incomplete.
    ShowInHexView(records.data(), static_cast<int>(records.size()), 0);
    control<QLabel>(IDC_DUMP_RESULT)
        ->setText(QString::fromStdString(Printf("%s: %u records, %u unreadable%s", kKindNames[kind],
                                                count, failed, cancelled ? ", cancelled" : "")));
}

// ---- the full disk ----

void CViewCidDlg::OnButtonDumpFullDisk() {
    // The values are not used here, but fields that do not parse still stop the dump.
    if (!GetFlashRWArgs()) return;
    // The file is chosen and created before the port is opened, so a path that cannot be written
    // costs the drive nothing.
    const auto path = ui::AskSaveFile("Dump Full Disk", platform::fs::ProgramFolder(), kBinFilter);
    if (!path || path->empty()) return;
    FILE* file = platform::fs::OpenFile(*path, "wb");
    if (file == nullptr) {
        ui::MessageBox("Can't create file " + *path, "ERROR", ui::MB_OK);
        return;
    }
    dumps::FullDiskResult result;
    {
        PortSession port(*this);
        if (!port) {
            // The file is a plain FILE pointer with no owner to close it, so this way out has to
            // do it.
            std::fclose(file);
            return;
        }
        // Blocks the array does not have are not read.
        const dumps::FullDiskPlan plan =
            ReadFlashIdOpen() ? dumps::FullDiskPlanOf(flashId_) : dumps::FullDiskPlan{};
        // A failed ID read does not stop the dump: it then runs with a default-built plan. The
        // plan, the file and the result live outside the lambda and must last until RunLongWork
        // returns.
        RunLongWork(IDC_DUMP_CANCEL, [&] {
            result = dumps::DumpFullDisk(
                handle_, transportMode_, plan, file, cancelWork_,
                [this](int percent) { SetDumpProgress(percent); }, onDumpStep);
        });
    }
    // Buffered data may reach the disk only now, so a failing close counts as a failed write. The
    // port session has already ended at the brace above, and the drive is not held while the
    // message box waits.
    const bool closed = std::fclose(file) == 0;
    progress_->setValue(0);
    std::string text =
        Printf("Dump Full Disk %s: %u sectors written, %u unreadable (written as FF)",
               result.cancelled ? "cancelled" : "finish", result.sectors, result.unreadable);
    if (result.writeFailed || !closed) text = "Write file fail!! " + text;
    control<QLabel>(IDC_DUMP_RESULT)->setText(QString::fromStdString(text));
    // A finished dump is still titled ERROR when a single sector was unreadable, because the file
    // then holds FF that did not come from the drive.
    ui::MessageBox(text, result.writeFailed || !closed || result.unreadable ? "ERROR" : "",
                   ui::MB_OK);
}

// ---- fail-ECC pages ----

void CViewCidDlg::OnButtonDFailECC() {
    DumpFailECCPages();
}

// Asks for the ECC status of every chunk of the one block named in the fields and lists the chunks
// whose status decodes to a failure. A command that fails is counted apart from a chunk that
// fails, so the final text keeps the two numbers separate.
void CViewCidDlg::DumpFailECCPages() {
    const auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Can't get flash information", "ERROR", ui::MB_OK);
        return;
    }
    // With bit 7 of ID byte 9 clear, the controller is taken to run its ROM code, and the survey
    // ends before it sends a status command.
    if ((flashId_[9] & 0x80) == 0) {
        ui::MessageBox("It is ROM code mode", "", ui::MB_OK);
        return;
    }
    const dumps::FailEccGeometry g = dumps::FailEccGeometryOf(flashId_);
    // Zero-filled, unlike the surveys' tables: rows past the last failure read as zeros.
    std::vector<uint8_t> table(dumps::kFailEccTable, 0);
    uint32_t fails = 0, unreadable = 0;
    bool cancelled = false;
    RunLongWork(IDC_DUMP_CANCEL, [&] {
        uint8_t answer[dumps::kFailEccRead];
        // The first factor is widened so that the whole product is computed in 64 bits. If one of
        // the counts is zero the loops do not reach their body, and the division by total is never
        // carried out.
        const uint64_t total = uint64_t{g.a} * g.b * g.planes * g.pages * g.chunks;
        uint64_t step = 0;
        for (uint32_t a = 0; a < g.a; ++a)
            for (uint32_t b = 0; b < g.b; ++b)
                for (uint32_t plane = 0; plane < g.planes; ++plane)
                    for (uint32_t page = 0; page < g.pages; ++page)
                        for (uint32_t chunk = 0; chunk < g.chunks; ++chunk, ++step) {
                            if (cancelWork_) {
                                cancelled = true;
                                // This returns from the lambda and so leaves all five loops at
                                // once; the rows found so far stay in the table.
                                return;
                            }
                            if (onDumpStep) onDumpStep(static_cast<uint32_t>(step));
                            // One update for every 64 chunks keeps the work from posting an event
                            // to the interface thread with each command.
                            if (step % 64 == 0)
                                SetDumpProgress(static_cast<int>(step * 100 / total));
                            // Cleared each time, so that a status left over from the chunk before
                            // cannot be taken for this one's.
                            std::memset(answer, 0, sizeof answer);
                            const VendorCmdBlock cmd = dumps::FailEccBlock(
                                fields->block, a, b, plane, page, chunk, fields->option);
                            // A chunk whose status cannot be read is counted, not
                            // taken as clean.
                            if (!Send(cmd, answer, sizeof answer, kShort, kVendorReadData)) {
                                ++unreadable;
                                continue;
                            }
                            const uint8_t status = answer[dumps::kFailEccStatusAt];
                            const dumps::ChunkFail fail = dumps::DecodeEccStatus(status, plane);
                            if (!fail.any()) continue;
                            // The count goes up before the table's end is checked, so the final
                            // text gives the full number of failures while the table keeps the
                            // first ones that fit. Failure 1 goes to offset 0, failure 2 to offset
                            // kRecordBytes.
                            if (++fails > dumps::kFailEccTable / dumps::kRecordBytes) continue;
                            uint8_t* r = table.data() + (fails - 1) * dumps::kRecordBytes;
                            // A row holds the raw status, the two decoded values, the two outer
                            // loop indices, the plane, the block, the page and the chunk. Block
                            // and page are stored high byte first: block 0x0123 becomes 01 23 in
                            // bytes 6 and 7. The rest of the row stays zero.
                            r[0] = status;
                            r[1] = fail.first;
                            r[2] = fail.second;
                            r[3] = static_cast<uint8_t>(a);
                            r[4] = static_cast<uint8_t>(b);
                            r[5] = static_cast<uint8_t>(plane);
                            r[6] = static_cast<uint8_t>(fields->block >> 8);
                            r[7] = static_cast<uint8_t>(fields->block);
                            r[8] = static_cast<uint8_t>(page >> 8);
                            r[9] = static_cast<uint8_t>(page);
                            r[10] = static_cast<uint8_t>(chunk);
                        }
    });
    ShowInHexView(table.data(), static_cast<int>(table.size()), 0);
    std::string text = fails != 0 ? "Dump fail ECC Finish" : "No fail ECC Page";
    if (fails != 0) text += Printf(" (%u fail chunks)", fails);
    if (unreadable != 0) text += Printf(", %u chunk reads failed", unreadable);
    if (cancelled) text += ", cancelled";
    control<QLabel>(IDC_DUMP_RESULT)->setText(QString::fromStdString(text));
    ui::MessageBox(text, "", ui::MB_OK);
}

// ---- erase counts ----

void CViewCidDlg::OnButtonEraseCnt() {
    PortSession port(*this);
    if (!port) return;
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Can't get flash information", "ERROR", ui::MB_OK);
        return;
    }
    std::vector<uint8_t> table(kEraseTableBytes);
    CmdStatus status{};
    if (!ReadEraseCount(&status, handle_, table.data(), kEraseTableBytes, transportMode_)) {
        ui::MessageBox("Can't get EraseCnt information", "ERROR", ui::MB_OK);
        return;
    }
    // A byte per block and the base count after them.
    const uint32_t length =
        std::min<uint32_t>((flashId_[16] << 8 | flashId_[17]) + 4u, kEraseTableBytes);
    // The block count comes from ID bytes 16 and 17, high byte first: 0x04 and 0x00 mean 1024
    // blocks, so 1028 bytes are shown. A count of 0xFFFF would make 65539 bytes and is cut to the
    // 65536 of the buffer.
    ShowInHexView(table.data(), static_cast<int>(length), 0);
}

void CViewCidDlg::OnButtonSaveEC() {
    // Declared outside the braces so that the report outlives the port session: the drive is
    // released before the save dialog waits for the user.
    std::string text;
    {
        PortSession port(*this);
        if (!port) return;
        if (!ReadFlashIdOpen()) {
            ui::MessageBox("Can't get flash information", "ERROR", ui::MB_OK);
            return;
        }
        if (flashId_[kFlashIdFwStateByte] != kFwIsp) {
            ui::MessageBox("It's not ISP mode", "ERROR", ui::MB_OK);
            return;
        }
        uint8_t parameter[kVendorSectorSize] = {};
        CmdStatus status{};
        if (!ReadParameter(&status, handle_, parameter, transportMode_)) {
            ui::MessageBox("Can't get parameter information", "ERROR", ui::MB_OK);
            return;
        }
        std::vector<uint8_t> table(kEraseTableBytes);
        if (!ReadEraseCount(&status, handle_, table.data(), kEraseTableBytes, transportMode_)) {
            ui::MessageBox("Can't get EraseCnt information", "ERROR", ui::MB_OK);
            return;
        }
        // The report needs the ID, the parameter block and the table together. It comes back empty
        // when the block count would lead past the table, and then no file is asked for.
        const auto report = dumps::EraseReport(dumps::EraseReportInputOf(flashId_, parameter),
                                               table.data(), kEraseTableBytes);
        if (!report) {
            ui::MessageBox("The block count of the parameter block is beyond the erase-count table",
                           "ERROR", ui::MB_OK);
            return;
        }
        text = *report;
    }
    auto path = ui::AskSaveFile("Save EC", platform::fs::ProgramFolder() + "\\TotalFBlock_EraseCnt",
                                kTxtFilter);
    if (!path || path->empty()) return;
    std::string file = *path;
    // The ending is compared without regard to case: "ec.TXT" stays as it is, "ec" becomes
    // "ec.txt" and "ec.bin" becomes "ec.bin.txt".
    if (!EndsWith(file, ".txt")) file += ".txt";
    FILE* out = platform::fs::OpenFile(file, "wb");
    bool ok = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose stands to the left of && so that the file is closed even when the write has already
    // failed.
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    if (!ok) ui::MessageBox("Save Total FBlock Erase Count File Fail!!", "ERROR", ui::MB_OK);
}

// ---- a block's pages to files ----

void CViewCidDlg::OnButtonSvPgToF() {
    const auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Can't get flash information", "ERROR", ui::MB_OK);
        return;
    }
    const uint32_t sectors = flashId_[3];
    // The read asks for one sector more than the page holds, and that count travels in a single
    // byte, so 254 sectors is the largest page accepted.
    if (sectors == 0 || sectors + 1 > 0xFF) {
        ui::MessageBox("Can't get SectorsPerPage information !!", "ERROR", ui::MB_OK);
        return;
    }
    uint32_t pages = 0;
    // Bits 3 to 5 of ID byte 11 are a code and not a count: 0x08 gives code 1 and 128 pages, 0x20
    // gives code 4 and 192 pages. A code not listed leaves pages at zero, which is refused below.
    switch ((flashId_[11] >> 3) & 7) {
        case 0:
            pages = 64;
            break;
        case 1:
            pages = 128;
            break;
        case 2:
            pages = 256;
            break;
        case 4:
            pages = 192;
            break;
        default:
            break;
    }
    if (pages == 0) {
        ui::MessageBox("Unknown page count of the block", "ERROR", ui::MB_OK);
        return;
    }
    const std::string folder = platform::fs::ProgramFolder() + "\\All Page File";
    if (!platform::fs::CreateDirectories(folder)) {
        ui::MessageBox("Creat Folder Fail!! " + folder, "ERROR", ui::MB_OK);
        return;
    }
    uint32_t written = 0, notCreated = 0;
    // Page 0 can fail as well, so -1 stands for "no read failed".
    int readFailed = -1;
    bool cancelled = false;
    RunLongWork(IDC_DUMP_CANCEL, [&] {
        std::vector<uint8_t> buffer((sectors + 1) * kVendorSectorSize);
        for (uint32_t page = 0; page < pages; ++page) {
            if (cancelWork_) {
                cancelled = true;
                return;
            }
            if (onDumpStep) onDumpStep(page);
            SetDumpProgress(static_cast<int>(page * 100 / pages));
            // The block goes into bytes 2 and 3 high byte first. The page has one byte, which is
            // enough because the largest page count above is 256 and the last page therefore 255.
            VendorCmdBlock cmd{};
            cmd.bytes[0] = kVendorDataIn;
            cmd.bytes[1] = 0x0A;
            cmd.bytes[2] = static_cast<uint8_t>(fields->block >> 8);
            cmd.bytes[3] = static_cast<uint8_t>(fields->block);
            cmd.bytes[4] = static_cast<uint8_t>(page);
            cmd.bytes[6] = fields->retry;
            cmd.bytes[8] = fields->intlv;
            cmd.bytes[10] = static_cast<uint8_t>(fields->gp);
            cmd.bytes[11] = static_cast<uint8_t>(sectors + 1);
            if (!Send(cmd, buffer.data(), static_cast<uint32_t>(buffer.size()), kShort,
                      kVendorReadData)) {
                // A failed read ends the run, whereas a file that cannot be written is counted and
                // the next page is tried.
                readFailed = static_cast<int>(page);
                return;
            }
            // Three digits keep the names in page order when they are sorted: page 7 becomes
            // PageFile007.bin.
            const std::string name = Printf("%s\\All Page File\\PageFile%03d.bin",
                                            platform::fs::ProgramFolder().c_str(), page);
            FILE* out = platform::fs::OpenFile(name, "wb");
            // Only the page's own sectors are saved; the extra sector that was read behind them is
            // dropped.
            const size_t bytes = sectors * kVendorSectorSize;
            bool ok = out != nullptr && std::fwrite(buffer.data(), 1, bytes, out) == bytes;
            if (out != nullptr) ok = std::fclose(out) == 0 && ok;
            ok ? ++written : ++notCreated;
        }
    });
    progress_->setValue(0);
    if (readFailed >= 0) ui::MessageBox(Printf("Read Page %d Fail!!", readFailed), "", ui::MB_OK);
    std::string text = notCreated != 0 || readFailed >= 0 || cancelled
                           ? Printf("Creat File Fail!! %u of %u page files written", written, pages)
                           : "Creat File Success!!";
    control<QLabel>(IDC_DUMP_RESULT)->setText(QString::fromStdString(text));
    // A read failure has already had its box above, so here the summary goes to the label alone.
    if (readFailed < 0) ui::MessageBox(text, "", ui::MB_OK);
}

// ---- controller memory ----

void CViewCidDlg::OnButtonDumpDRAM() {
    const std::string text = EditText(IDC_DRAM_ADDR);
    if (QString::fromStdString(text).trimmed().isEmpty()) {
        ui::MessageBox("Please input DRAM Address!!", "", ui::MB_OK);
        return;
    }
    const auto address = flashaccess::ParseHex(text, 8, 0xFFFFFFFFu);
    if (!address) {
        ui::MessageBox("DRAM Address must be a hex number of up to 8 digits", "ERROR", ui::MB_OK);
        return;
    }
    PortSession port(*this);
    if (!port) return;
    // bufferSectors_ is one less than the number of sectors, so 0 means a dump of one sector.
    std::vector<uint8_t> memory(static_cast<size_t>(bufferSectors_ + 1) * kVendorSectorSize);
    CmdStatus status{};
    if (!ReadDRAM(&status, handle_, *address, memory.data(), static_cast<uint32_t>(memory.size()),
                  transportMode_)) {
        ui::MessageBox("Dump DRAM Fail!", "", ui::MB_OK);
        return;
    }
    // These members are what Write RAM later compares and aims with: the data, its address, the
    // port and the drive. They are set only after a good read, so a failed dump leaves the earlier
    // reference in force. The port is the one really opened, which need not be the chosen one.
    dramReference_ = memory;
    dramAddress_ = *address;
    dramPort_ = openedPort_;
    dramDrive_ = PortDriveTable[openedPort_];
    dramDumped_ = true;
    ShowInHexView(memory.data(), static_cast<int>(memory.size()), OffsetRow());
    // The port is released before the box waits for the user. The session still ends at the
    // closing brace, so closing must tolerate a port that is already closed.
    ClosePortDevice();
    ui::MessageBox("Dump DRAM Success!", "", ui::MB_OK);
}

void CViewCidDlg::OnButtonWriteRAM() {
    if (!dramDumped_) {
        ui::MessageBox("Please Dump DRAM data for updating!!", "", ui::MB_OK);
        return;
    }
    // The view is taken as it stands, edits included; its differences from the reference are what
    // gets written.
    const std::vector<uint8_t> view = HexViewData();
    if (view.empty()) {
        ui::MessageBox("DRAM data length is 0,please check!!", "", ui::MB_OK);
        return;
    }
    if (QString::fromStdString(EditText(IDC_DRAM_ADDR)).trimmed().isEmpty()) {
        ui::MessageBox("Please Dump DRAM data for updating!!", "", ui::MB_OK);
        return;
    }
    // The changes go back where the reference came from, whatever the
    // address edit says now: to the same drive too, since another drive's
    // memory differs from the reference in ways nobody typed.
    if (portIndex_ != dramPort_) {
        ui::MessageBox(OtherPortText(dramPort_, portIndex_), "WARNING", ui::MB_OK);
        return;
    }
    const std::vector<dumps::DramRun> runs = dumps::DramRuns(dramReference_, view);
    bool ok = true;
    {
        PortSession port(*this);
        if (!port) return;
        // A scan since the dump may have left another drive on the port, or
        // none, so that another port's drive stood in.
        if (openedPort_ != dramPort_ || PortDriveTable[openedPort_] != dramDrive_) {
            // Copied before the port is closed, because the text below still needs the number.
            const int opened = openedPort_;
            ClosePortDevice();
            const std::string text =
                opened != dramPort_
                    ? OtherPortText(dramPort_, opened)
                    : Printf(
                          "The drive on port %d is not the one whose DRAM was dumped.\r\n"
                          "Please Dump DRAM data for updating!!",
                          opened);
            ui::MessageBox(text, "WARNING", ui::MB_OK);
            return;
        }
        // Each command carries a full piece, with the run at its start and zeros behind it. The
        // buffer is cleared for each run, or the tail of a longer run before it would go along. A
        // run must not be longer than kDramWritePiece, or the copy would leave the buffer.
        std::vector<uint8_t> buffer(dumps::kDramWritePiece);
        for (const dumps::DramRun& run : runs) {
            std::fill(buffer.begin(), buffer.end(), 0);
            std::copy_n(view.begin() + run.offset, run.length, buffer.begin());
            const VendorCmdBlock cmd = dumps::DramWriteBlock(dramAddress_, run);
            if (!Send(cmd, buffer.data(), dumps::kDramWritePiece, kShort, kVendorWriteData)) {
                // The runs already sent stay written. The reference is not updated on this way
                // out, so another press compares with the old dump and sends those runs again.
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        ui::MessageBox("Write DRAM data fail!!", "", ui::MB_OK);
        return;
    }
    // The view becomes the new reference, so the next press sends just what was changed since. The
    // smaller size limits the copy because view and dump may differ in length.
    std::copy_n(view.begin(), std::min(view.size(), dramReference_.size()), dramReference_.begin());
    ui::MessageBox("Write DRAM data success!!", "", ui::MB_OK);
}
