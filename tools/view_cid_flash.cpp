// The debug dialog's flash, memory and command-block tools. Each opens the
// port, sends its commands on it, shows what came back in the hex view and
// closes the port on every way out. Fields are checked before the port is
// opened, so that a typing error never reaches the drive.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "controls/hex_edit.h"
#include "devio/byte_helpers.h"
#include "devio/vendor_wrappers.h"
#include "settings/debug_setting_dlg.h"
#include "state/setting_flags.h"
#include "tools/view_cid_dlg.h"
#include "tools/view_cid_port_session.h"
#include "ui/prompter.h"

namespace fa = flashaccess;

namespace {

constexpr uint32_t kShort = 30;   // seconds: reads, erases, page writes of a block
constexpr uint32_t kLong = 3000;  // seconds: writes of a page, memory or a typed block
// The least size of a page write's buffer; a larger page makes it grow.
constexpr uint32_t kPageBuffer = 66048;
// Pages of this many sectors or more are refused, since the sector count is cast to one byte and
// 256 would be sent as 0.
constexpr uint32_t kMaxPageSectors = 256;
constexpr uint32_t kMaxSectorCount = 65535;
constexpr const char* kBinFilter = "bin Files (*.bin);;All Files(*.*) (*)";

// An empty optional means that the file could not be opened. An empty file is no failure and gives
// an empty vector.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// High byte first, as the command blocks want their numbers: 0x1234 is stored as 12 34.
void PutBigEndian16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Rounds up, so that a single byte already counts as one sector, while no bytes count as none.
uint32_t SectorsOf(size_t bytes) {
    return static_cast<uint32_t>((bytes + kVendorSectorSize - 1) / kVendorSectorSize);
}

}  // namespace

// The one way by which this dialog's hand-built command blocks reach the open port. It needs
// handle_ and transportMode_ from a port session that is still running. The status is dropped, so
// callers learn just whether the command went through.
bool CViewCidDlg::Send(const VendorCmdBlock& block, void* bytes, uint32_t length, uint32_t timeout,
                       int direction) {
    CmdStatus status{};
    // A transfer of no bytes goes out as a command without data, whatever direction the caller
    // asked for; a typed read block with a sector count of 0 relies on this.
    if (length == 0) direction = kVendorNoData;
    return VRX_VDR_CMD(&status, handle_, block.bytes, sizeof block.bytes, bytes, length, timeout,
                       direction, transportMode_) != 0;
}

// ---- page reads ----

void CViewCidDlg::ReadFlashPage(const fa::FlashFields& fields) {
    // Shared by the Read Flash button and by the block, page and chunk steps. It opens a port
    // session of its own, so a caller should not hold one across the call.
    PortSession port(*this);
    if (!port) return;
    // bufferSectors_ counts from zero: a value of 15 reads 16 sectors.
    const uint32_t length = static_cast<uint32_t>(bufferSectors_ + 1) * kVendorSectorSize;
    std::vector<uint8_t> buffer(length);
    const fa::FlashAddressBytes address = fa::PackFlashAddress(fields);
    bool ok;
    // With the die-base box ticked the page is read as system data, and the die number is the top
    // two bits of Intlv: 0x80 gives 2. Otherwise a plain page read is built from the packed
    // address.
    if (control<QCheckBox>(IDC_DIE_BASE)->isChecked()) {
        CmdStatus status{};
        ok = ReadSystemData(&status, handle_, fields.block, fields.page,
                            static_cast<uint8_t>(fields.intlv >> 6), kSystemDataType, buffer.data(),
                            length, transportMode_) != 0;
    } else {
        VendorCmdBlock block =
            fa::FlashBlock(kVendorDataIn, 0x0A, address, static_cast<uint8_t>(bufferSectors_ + 1));
        // Bytes 14 and 15 are filled just for chips that carry the soft mode. They are set after
        // FlashBlock has built the rest of the block.
        if (fa::CarriesSoftMode(g_ChipCode)) {
            block.bytes[14] =
                static_cast<uint8_t>(control<QComboBox>(IDC_SOFT_MODE)->currentIndex());
            block.bytes[15] = static_cast<uint8_t>(control<QComboBox>(IDC_STEP_SZ)->currentIndex());
        }
        ok = Send(block, buffer.data(), length, kShort, kVendorReadData);
    }
    // A failure is reported, but the buffer is shown all the same, so that what the view holds
    // belongs to this attempt and not to an earlier read.
    if (!ok) ui::MessageBox("Read Flash Fail", "", ui::MB_OK);
    ShowInHexView(buffer.data(), static_cast<int>(length), OffsetRow());
}

void CViewCidDlg::OnButtonReadFlash() {
    if (auto fields = GetFlashRWArgs()) ReadFlashPage(*fields);
}

void CViewCidDlg::OnButtonPageTrans() {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    const uint32_t length = static_cast<uint32_t>(bufferSectors_ + 1) * kVendorSectorSize;
    std::vector<uint8_t> buffer(length);
    VendorCmdBlock block = fa::FlashBlock(kVendorDataIn, 0x33, fa::PackFlashAddress(*fields),
                                          static_cast<uint8_t>(bufferSectors_ + 1));
    // Written after FlashBlock, over whatever it put there, so that the full 16 bits of G.P stand
    // in bytes 9 and 10: 0x0123 gives 01 and 23.
    PutBigEndian16(block.bytes + 9, fields->gp);
    if (fa::CarriesSoftMode(g_ChipCode)) {
        block.bytes[14] = static_cast<uint8_t>(control<QComboBox>(IDC_SOFT_MODE)->currentIndex());
        block.bytes[15] = static_cast<uint8_t>(control<QComboBox>(IDC_STEP_SZ)->currentIndex());
    }
    if (!Send(block, buffer.data(), length, kShort, kVendorReadData)) {
        ui::MessageBox("Page Trans Fail", "", ui::MB_OK);
    }
    ShowInHexView(buffer.data(), static_cast<int>(length), OffsetRow());
}

void CViewCidDlg::OnButtonTransLBA() {
    // An empty field gets its own message before DecimalField looks at the text.
    if (control<QLineEdit>(IDC_LBA)->text().trimmed().isEmpty()) {
        ui::MessageBox("Please input LBA Address!!", "", ui::MB_OK);
        return;
    }
    auto lba = DecimalField(IDC_LBA, "LBA");
    if (!lba) return;
    PortSession port(*this);
    if (!port) return;
    const uint32_t length = static_cast<uint32_t>(bufferSectors_ + 1) * kVendorSectorSize;
    std::vector<uint8_t> buffer(length);
    // The LBA goes into bytes 2 to 5 high byte first: 1000 is sent as 00 00 03 E8.
    VendorCmdBlock block{};
    block.bytes[0] = kVendorDataIn;
    block.bytes[1] = 0x32;
    PutBigEndian32(block.bytes + 2, *lba);
    block.bytes[11] = static_cast<uint8_t>(bufferSectors_ + 1);
    if (!Send(block, buffer.data(), length, kShort, kVendorReadData)) {
        ui::MessageBox("TransLBA Fail", "", ui::MB_OK);
    }
    ShowInHexView(buffer.data(), static_cast<int>(length), OffsetRow());
}

// ---- erase and writes of one page ----

void CViewCidDlg::OnButtonEraseFlash() {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    uint8_t answer[kVendorSectorSize] = {};
    // The erase answers one status sector, whatever its sector count says.
    const VendorCmdBlock block =
        fa::FlashBlock(kVendorDataIn, 0x0C, fa::PackFlashAddress(*fields), 0);
    if (!Send(block, answer, sizeof answer, kShort, kVendorReadData)) {
        ui::MessageBox("Erase Fail", "", ui::MB_OK);
    }
    // After a failure this shows zeros, or whatever part of the answer arrived, because the array
    // was cleared first.
    ShowInHexView(answer, sizeof answer);
}

void CViewCidDlg::OnButtonWriteFlash() {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    // The page size has to come from the drive itself, since it sets both the sector count in the
    // command and the length of the transfer.
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Read Flash ID fail!", "ERROR", ui::MB_OK);
        return;
    }
    const uint32_t sectors = fa::SectorsPerPage(flashId_);
    if (sectors >= kMaxPageSectors) {
        ui::MessageBox("It exceeds 256 sectorperpage", "", ui::MB_OK);
        return;
    }
    // The buffer holds a whole page whatever its size, and never more of
    // the view than fits.
    std::vector<uint8_t> buffer(std::max(kPageBuffer, sectors * kVendorSectorSize));
    // A view shorter than the page is followed by zeros, because the buffer starts out cleared;
    // what the view holds beyond the buffer is left out.
    const std::vector<uint8_t> view = HexViewData();
    std::copy_n(view.begin(), std::min(view.size(), buffer.size()), buffer.begin());
    const VendorCmdBlock block = fa::FlashBlock(kVendorDataOut, 0x0B, fa::PackFlashAddress(*fields),
                                                static_cast<uint8_t>(sectors));
    const bool ok =
        Send(block, buffer.data(), sectors * kVendorSectorSize, kLong, kVendorWriteData);
    ui::MessageBox(ok ? "Write Flash OK" : "Write Flash Fail", "", ui::MB_OK);
    ShowInHexView(buffer.data(), (bufferSectors_ + 1) * static_cast<int>(kVendorSectorSize));
}

void CViewCidDlg::OnButtonWriteMem() {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    const fa::FlashAddressBytes address = fa::PackFlashAddress(*fields);
    VendorCmdBlock block{};
    block.bytes[0] = kVendorDataOut;
    block.bytes[1] = 0xFF;
    // The address bytes keep one offset throughout: address[i] goes to byte i + 2. So 0 to 7 fill
    // bytes 2 to 9, and address[11] goes to byte 13 below. Bytes 10 and 12 stay zero.
    for (int i = 0; i < 8; ++i) block.bytes[2 + i] = address[i];
    // Byte 11 = 2 names the memory port to the firmware; one sector follows.
    block.bytes[11] = 2;
    block.bytes[13] = address[11];
    uint8_t bytes[kVendorSectorSize] = {};
    const std::vector<uint8_t> view = HexViewData();
    // One sector is sent: the first one of the view, followed by zeros if the view is shorter.
    std::copy_n(view.begin(), std::min<size_t>(view.size(), sizeof bytes), bytes);
    if (!Send(block, bytes, sizeof bytes, kLong, kVendorWriteData)) {
        ui::MessageBox("Write Mem Fail", "", ui::MB_OK);
    }
    ShowInHexView(bytes, sizeof bytes);
}

void CViewCidDlg::OnButtonReadSFR() {
    PortSession port(*this);
    if (!port) return;
    uint8_t answer[kVendorSectorSize] = {};
    // This read takes no address, so the fields are not looked at and the block is fixed.
    VendorCmdBlock block{};
    block.bytes[0] = kVendorDataIn;
    block.bytes[1] = 0x26;
    block.bytes[11] = 1;
    if (!Send(block, answer, sizeof answer, kShort, kVendorReadData)) {
        ui::MessageBox("Read SFR Fail", "", ui::MB_OK);
    }
    ShowInHexView(answer, sizeof answer);
}

void CViewCidDlg::OnButtonWriteWPRO() {
    PortSession port(*this);
    if (!port) return;
    uint8_t bytes[kVendorSectorSize] = {};
    const std::vector<uint8_t> view = HexViewData();
    // As with Write Mem, the view's first sector is the data, with zeros behind a shorter view.
    std::copy_n(view.begin(), std::min<size_t>(view.size(), sizeof bytes), bytes);
    VendorCmdBlock block{};
    block.bytes[0] = kVendorDataOut;
    block.bytes[1] = 0x10;
    block.bytes[11] = 1;
    if (!Send(block, bytes, sizeof bytes, kLong, kVendorWriteData)) {
        ui::MessageBox("Write WPRO Fail", "", ui::MB_OK);
    }
    ShowInHexView(bytes, sizeof bytes);
}

// ---- typed command blocks ----

void CViewCidDlg::OnButtonSCSIRead() {
    auto block = GetCommandBlockArgs();
    if (!block) return;
    PortSession port(*this);
    if (!port) return;
    // Byte 11 of the typed block is taken as the sector count, so it decides how much is read: 4
    // asks for four sectors.
    const uint32_t length = block->bytes[11] * kVendorSectorSize;
    // At least one sector is allocated and shown. With a count of 0 no data is transferred, and
    // the view gets one sector of zeros.
    std::vector<uint8_t> buffer(std::max<uint32_t>(length, kVendorSectorSize));
    if (!Send(*block, buffer.data(), length, kShort, kVendorReadData)) {
        ui::MessageBox("SCSI Read Fail", "", ui::MB_OK);
    }
    ShowInHexView(buffer.data(), static_cast<int>(std::max<uint32_t>(length, kVendorSectorSize)));
}

void CViewCidDlg::OnButtonSCSIWrite() {
    auto block = GetCommandBlockArgs();
    if (!block) return;
    const std::vector<uint8_t> view = HexViewData();
    // The length is worked out from the typed block and the size of the view. The pieces are later
    // copied out of the view by offset, so it must not lead past the view's end.
    const uint32_t length =
        fa::CommandWriteLength(block->bytes, static_cast<uint32_t>(view.size()));
    // Each piece carries its index in byte 10, and one byte can number 256 pieces. The check comes
    // before the port is opened and before a first piece could be written.
    if (length > fa::kWritePieceBytes * fa::kMaxWritePieces) {
        ui::MessageBox("The data exceed the 256 pieces of 64 KB a command block can number",
                       "ERROR", ui::MB_OK);
        return;
    }
    WriteSectorCountArgs(length / kVendorSectorSize);
    PortSession port(*this);
    if (!port) return;
    bool ok = true;
    if (length == 0) {
        ok = Send(*block, nullptr, 0, kLong, kVendorNoData);
    } else {
        std::vector<uint8_t> piece(fa::kWritePieceBytes);
        for (const fa::WritePiece& p : fa::SplitCommandWrite(length)) {
            // Cleared for each piece, so that a last piece that does not fill its sectors is
            // followed by zeros and not by the data of the piece before.
            std::fill(piece.begin(), piece.end(), 0);
            std::copy_n(view.begin() + p.offset, p.length, piece.begin());
            // The typed values in bytes 10 and 11 are replaced piece by piece, and the other bytes
            // go out as typed. The first failure ends the loop, and the pieces sent before it stay
            // written.
            block->bytes[10] = p.index;
            block->bytes[11] = p.sectors;
            if (!Send(*block, piece.data(), p.sectors * kVendorSectorSize, kLong,
                      kVendorWriteData)) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) ui::MessageBox("SCSI Write Fail", "", ui::MB_OK);
    // The view keeps its contents, as nothing was read back; it is just repainted.
    hex_->viewport()->update();
}

// ---- sectors ----

void CViewCidDlg::OnButtonLWrite() {
    TransferSectors(true);
}

void CViewCidDlg::OnButtonLRead() {
    TransferSectors(false);
}

// "L Write" sends the hex view (zero-padded to Count sectors), "L Read" shows
// what it read; both time the transfer and say a failure.
void CViewCidDlg::TransferSectors(bool write) {
    auto lba = DecimalField(IDC_LBA, "LBA");
    if (!lba) return;
    auto count = DecimalField(IDC_COUNT, "Count");
    if (!count) return;
    if (*count == 0 || *count > kMaxSectorCount) {
        ui::MessageBox("Count must be from 1 to 65535 sectors", "ERROR", ui::MB_OK);
        return;
    }
    auto* result = control<QLabel>(IDC_RESULT_TEXT);
    // Blanked first, so that the time of an earlier transfer does not stay on show if the port
    // cannot be opened.
    result->setText("          ");
    PortSession port(*this);
    if (!port) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(*count) * kVendorSectorSize);
    if (write) {
        // The vector starts as zeros, so a view shorter than Count sectors is padded, and a longer
        // one is cut.
        const std::vector<uint8_t> view = HexViewData();
        std::copy_n(view.begin(), std::min(view.size(), bytes.size()), bytes.begin());
    }
    CmdStatus status{};
    // The clock starts after the buffer has been allocated and filled, so the time covers the
    // transfer command alone.
    const auto start = std::chrono::steady_clock::now();
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const int ok =
        write ? WriteSectors(&status, handle_, *lba, bytes.data(), length, kShort, transportMode_)
              : ReadSectors(&status, handle_, *lba, bytes.data(), length, kShort, transportMode_);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    result->setText(
        QString::asprintf(write ? "Write : %d" : "Read : %d", static_cast<int>(ms.count())));
    if (!ok) ui::MessageBox(write ? "L Write Fail" : "L Read Fail", "", ui::MB_OK);
    // A write leaves the view as it is, since its data came from there.
    if (!write) ShowInHexView(bytes.data(), static_cast<int>(bytes.size()));
}

// ---- the information block and whole-flash erases ----

void CViewCidDlg::ReadInfoBlock() {
    PortSession port(*this);
    if (!port) return;
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Can't get FlashID information", "ERROR", ui::MB_OK);
        return;
    }
    uint8_t block[1024] = {};
    CmdStatus status{};
    // Bit 7 of ID byte 9 selects the parameter read. Without it, either of the two low bits
    // selects a raw read of the block whose number stands in ID bytes 560 and 561, high byte
    // first. With neither there is nothing to read: 0x80 takes the first way, 0x01 the second,
    // 0x04 the last.
    if (flashId_[9] & 0x80) {
        ReadParameter(&status, handle_, block, transportMode_);
    } else if (flashId_[9] & 0x03) {
        ReadFlashRaw(&status, handle_, GetBigEndian16(flashId_ + 560), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     block, sizeof block, transportMode_);
    } else {
        ui::MessageBox("Info Block is not exist!!", "", ui::MB_OK);
        return;
    }
    ShowInHexView(block, kVendorSectorSize);
}

void CViewCidDlg::EraseAllBlocks() {
    // Needed after the braces, which end the port session before the view is cleared and the
    // closing message waits for the user.
    bool allErased = false;
    {
        PortSession port(*this);
        if (!port) return;
        if (!ReadFlashIdOpen()) {
            ui::MessageBox("Can't get FlashID information", "ERROR", ui::MB_OK);
            return;
        }
        if (!(flashId_[9] & 0x80) || flashId_[kFlashIdFwStateByte] != kFwIsp) {
            ui::MessageBox("It is not ISP mode, can't erase all block", "", ui::MB_OK);
            return;
        }
        // Asked only once the drive is known to be able to do it, and before the first erase;
        // Cancel leaves the flash as it was.
        if (ui::MessageBox("Erase All Block(included Info and ISP block)? \r\n It will take much "
                           "time to erase all block.",
                           "Warning!!", ui::MB_OKCANCEL) != ui::IDOK) {
            return;
        }
        const uint32_t blocks = GetBigEndian16(flashId_ + 16);
        allErased = true;
        // Starts at block 0, so the info and ISP blocks go along with the user blocks. The first
        // failure ends the run, and the blocks before it stay erased.
        for (uint32_t b = 0; b < blocks; ++b) {
            CmdStatus status{};
            if (!EraseBlockCmd(&status, handle_, static_cast<uint16_t>(b), transportMode_, 1)) {
                ui::MessageBox(QString::asprintf("Erase Block 0x%X Fail", b).toStdString(), "",
                               ui::MB_OK);
                allErased = false;
                break;
            }
            // Counts the block just done, so the last one gives exactly 100: block 511 of 1024
            // gives 512 * 100 / 1024 = 50.
            progress_->setValue(static_cast<int>((b + 1) * 100 / blocks));
        }
    }
    // The view is zeroed after a failed run too. The wait comes after the port has been released
    // and before success is announced.
    const uint8_t zeros[kVendorSectorSize] = {};
    ShowInHexView(zeros, sizeof zeros);
    VendorWait(3000);
    if (allErased) ui::MessageBox("Erase All Block success!", "", ui::MB_OK);
}

void CViewCidDlg::EraseInfoBlock() {
    // The last block to erase, itself included, so 7 means the eight blocks 0 to 7. That value
    // holds for a drive without a running ISP; otherwise ID bytes 566 and 567 replace it.
    uint32_t last = 7;
    {
        PortSession port(*this);
        if (!port) return;
        if (!ReadFlashIdOpen()) {
            ui::MessageBox("Can't get FlashID information", "ERROR", ui::MB_OK);
            return;
        }
        if (flashId_[9] & 0x80) {
            last = GetBigEndian16(flashId_ + 566);
            // A block number past the flash would erase user blocks it does not name.
            const uint32_t blocks = GetBigEndian16(flashId_ + 16);
            if (last >= blocks) {
                ui::MessageBox(
                    QString::asprintf("Info block 0x%X lies past the 0x%X blocks of the flash",
                                      last, blocks)
                        .toStdString(),
                    "ERROR", ui::MB_OK);
                return;
            }
            if (ui::MessageBox("Erase Info and ISP Block?", "", ui::MB_OKCANCEL) != ui::IDOK)
                return;
            bool ok = true;
            // Runs up to and including last, and the test of ok ends it after the first block that
            // fails.
            for (uint32_t b = 0; b <= last && ok; ++b) {
                CmdStatus status{};
                ok = EraseBlockCmd(&status, handle_, static_cast<uint16_t>(b), transportMode_, 1);
            }
            ui::MessageBox(ok ? "Erase Info Block Success!!" : "Erase Info Block Fail", "",
                           ui::MB_OK);
            ShowInHexView(flashId_, sizeof flashId_);
            // This way is complete and must not fall through to the download below.
            return;
        }
    }
    // Without a running ISP the debug MPISP erases the info blocks.
    OnButtonDLAEMPISP();
    // The download opens and closes the port through its own callbacks, which is why the first
    // session had to end at the brace above and a second one starts here.
    PortSession port(*this);
    if (!port) return;
    if (ui::MessageBox("Erase Info Block?", "", ui::MB_OKCANCEL) != ui::IDOK) return;
    bool ok = true;
    for (uint32_t b = 0; b <= last && ok; ++b) {
        CmdStatus status{};
        ok = EraseBlockCmd(&status, handle_, static_cast<uint16_t>(b), transportMode_, 1);
    }
    ui::MessageBox(ok ? "Erase Info Block Success!!" : "Erase Info Block Fail", "", ui::MB_OK);
    ShowInHexView(flashId_, sizeof flashId_);
}

// ---- a block from the view ----

void CViewCidDlg::WriteBlockFromFile() {
    // With the TLC box ticked, WriteTlcBlock does the whole job and the page range below is not
    // read.
    if (control<QCheckBox>(IDC_TLC)->isChecked()) {
        WriteTlcBlock();
        return;
    }
    const std::string startText =
        control<QLineEdit>(IDC_START_PAGE)->text().trimmed().toStdString();
    const std::string endText = control<QLineEdit>(IDC_END_PAGE)->text().trimmed().toStdString();
    if (startText.empty()) {
        ui::MessageBox("Please input Start Page address!", "", ui::MB_OK);
        return;
    }
    if (endText.empty()) {
        ui::MessageBox("Please input End Page address!", "", ui::MB_OK);
        return;
    }
    // Both pages are hexadecimal, so "10" is page 16. The text may have up to ten digits, but the
    // value may not pass 0xFFFF.
    auto start = fa::ParseHex(startText, 10, 0xFFFF);
    auto end = fa::ParseHex(endText, 10, 0xFFFF);
    if (!start || !end || *start > *end) {
        ui::MessageBox("Please Check Start and End Page address!", "", ui::MB_OK);
        return;
    }
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    PortSession port(*this);
    if (!port) return;
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Read Flash ID fail!", "ERROR", ui::MB_OK);
        return;
    }
    const uint32_t pages = fa::PagesPerBlock(flashId_);
    // Pages count from zero, so a block of 128 pages ends at 0x7F, and 0x80 is refused.
    if (*start >= pages || *end >= pages) {
        ui::MessageBox("Start or End Page address exceeds page number per block!", "", ui::MB_OK);
        return;
    }
    const uint32_t sectors = fa::SectorsPerPage(flashId_);
    if (sectors >= kMaxPageSectors) {
        ui::MessageBox("It exceeds 256 sectorperpage", "", ui::MB_OK);
        return;
    }
    std::vector<uint8_t> buffer(std::max(kPageBuffer, sectors * kVendorSectorSize));
    const std::vector<uint8_t> view = HexViewData();
    // Filled once, before the loop: every page of the range receives the same data, namely the
    // first page's worth of the view.
    std::copy_n(view.begin(), std::min(view.size(), buffer.size()), buffer.begin());
    for (uint32_t page = *start; page <= *end; ++page) {
        // A copy with just the page replaced, so block, chunk and the other fields stay as typed.
        fa::FlashFields at = *fields;
        at.page = static_cast<uint16_t>(page);
        const VendorCmdBlock block = fa::FlashBlock(kVendorDataOut, 0x0B, fa::PackFlashAddress(at),
                                                    static_cast<uint8_t>(sectors));
        if (!Send(block, buffer.data(), sectors * kVendorSectorSize, kShort, kVendorWriteData)) {
            ui::MessageBox(QString::asprintf("Write Page 0x%x fail", page).toStdString(), "",
                           ui::MB_OK);
            // The pages before the failing one stay written, and the success message is not
            // reached.
            return;
        }
        // Relative to the range and not to the block: for pages 0x10 to 0x13, the first one done
        // gives 1 * 100 / 4 = 25.
        progress_->setValue(static_cast<int>((page - *start + 1) * 100 / (*end - *start + 1)));
    }
    ui::MessageBox("Write Block OK", "", ui::MB_OK);
}

// ---- the options dialog ----

void CViewCidDlg::OnButtonSet() {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    // Intlv carries the plane switch (bits 6-7) and the program mode; the
    // low byte of G.P the interleave and the channel; Option the switches.
    CDebugSettingDlg dlg(this);
    // A reference, so the same record feeds the dialog and holds the user's choices once DoModal
    // returns.
    DebugSettingRecord& r = dlg.m_Record;
    r.planeSwitch = static_cast<uint8_t>(fields->intlv & 0xC0);
    r.programMode = static_cast<uint8_t>(fields->intlv & 0x03);
    r.channel = static_cast<uint8_t>(fields->gp & 0x03);
    // Bits 3 to 5 of G.P: a low byte of 0x19 gives 3 here and channel 1 above.
    r.intlvOddA = static_cast<uint8_t>((fields->gp >> 3) & 0x07);
    r.planeMode = fields->option & 0x01;
    // Option holds one switch per bit: 0x0A sets bits 1 and 3, so eccMode and scramble are on and
    // the other three are off.
    r.eccMode = (fields->option >> 1) & 0x01;
    r.strongPage = (fields->option >> 2) & 0x01;
    r.scramble = (fields->option >> 3) & 0x01;
    r.disableOrphanTable = (fields->option >> 4) & 0x01;
    // Unless the dialog ends with OK, the three edits keep their text.
    if (dlg.DoModal() != ui::IDOK) return;
    // Rebuilt from the record alone, with the same masks and shifts as above. Intlv bits 2 to 5
    // therefore come out zero, while the high byte of G.P is carried over: 0x0219 left unchanged
    // in the dialog gives 0x0200 | 3 << 3 | 1, which is 0x0219 again. The masks keep one choice
    // from spilling into the bits of the next.
    const uint8_t intlv = static_cast<uint8_t>((r.planeSwitch & 0xC0) | (r.programMode & 0x03));
    const uint16_t gp =
        static_cast<uint16_t>((fields->gp & 0xFF00) | (r.intlvOddA & 7) << 3 | (r.channel & 3));
    const uint8_t option =
        static_cast<uint8_t>((r.planeMode & 1) | (r.eccMode & 1) << 1 | (r.strongPage & 1) << 2 |
                             (r.scramble & 1) << 3 | (r.disableOrphanTable & 1) << 4);
    SetEditText(IDC_INTLV, QString::asprintf("%.2X", intlv));
    SetEditText(IDC_GP, QString::asprintf("%.2X", gp));
    SetEditText(IDC_OPTION, QString::asprintf("%.2X", option));
}

// ---- the view's data ----

void CViewCidDlg::OnButtonFillData() {
    // Filling keeps the size of the view. An empty view has no size to keep, so the buffer size
    // chosen for reads is taken.
    std::vector<uint8_t> bytes = HexViewData();
    if (bytes.empty()) bytes.resize(static_cast<size_t>(bufferSectors_ + 1) * kVendorSectorSize);
    const std::string text = control<QLineEdit>(IDC_FILL)->text().trimmed().toStdString();
    // An empty fill field asks for random bytes, seeded anew at each press.
    if (text.empty()) {
        std::random_device seed;
        std::mt19937 random(seed());
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    } else {
        auto pattern = fa::FillPattern(text, bytes.size());
        if (!pattern) {
            ui::MessageBox("The fill value must be one to four hex digits", "ERROR", ui::MB_OK);
            return;
        }
        bytes = std::move(*pattern);
    }
    ShowInHexView(bytes.data(), static_cast<int>(bytes.size()));
}

void CViewCidDlg::OnButtonOpenFile() {
    auto path = ui::AskOpenFile("Open File", {}, kBinFilter);
    if (!path || path->empty()) return;
    auto bytes = ReadWholeFile(*path);
    if (!bytes) {
        ui::MessageBox("open file fail", "", ui::MB_OK);
        return;
    }
    // The sector count follows the file, rounded up, so a command sent next covers its last bytes
    // too.
    WriteSectorCountArgs(SectorsOf(bytes->size()));
    ShowInHexView(bytes->data(), static_cast<int>(bytes->size()));
}

void CViewCidDlg::OnButtonSaveFile() {
    auto path = ui::AskSaveFile("Save File", {}, kBinFilter);
    if (!path || path->empty()) return;
    const std::vector<uint8_t> bytes = HexViewData();
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open or to write stays in the failed state, so this one test after
    // the flush covers all three steps.
    if (!out.flush()) ui::MessageBox("Save File Fail", "", ui::MB_OK);
}

void CViewCidDlg::OnButtonCheckSum() {
    auto path = ui::AskOpenFile("CheckSum", {}, kBinFilter);
    if (!path || path->empty()) return;
    auto bytes = ReadWholeFile(*path);
    if (!bytes) {
        ui::MessageBox("Read File Fail", "", ui::MB_OK);
        return;
    }
    // The sum is taken over the file's bytes as read and not over the view, and is shown as eight
    // hex digits.
    const uint32_t sum = fa::ByteSum(bytes->data(), bytes->size());
    WriteSectorCountArgs(SectorsOf(bytes->size()));
    ShowInHexView(bytes->data(), static_cast<int>(bytes->size()));
    ui::MessageBox(QString::asprintf("%.8X", sum).toStdString(), "CheckSum", ui::MB_OK);
}

void CViewCidDlg::OnButtonCalculateAddr() {
    auto value = fa::ParseHex(EditText(IDC_CALC_ADDR), 8, 0xFFFFFFFFu);
    // Text that does not parse leaves the last result in place. A good value shows its two low
    // bytes: 1234ABCD gives "AB ....... CD".
    if (!value) return;
    control<QLabel>(IDC_CALC_RESULT)
        ->setText(QString::asprintf("%.2X ....... %.2X", (*value >> 8) & 0xFF, *value & 0xFF));
}

void CViewCidDlg::OnButtonFormatNTFS() {
    // It opens the port and does nothing else: the port is closed again, so
    // that the volume is not left locked and dismounted.
    PortSession port(*this);
}

// ---- field steps ----

void CViewCidDlg::OnStepBlock(int direction) {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    fields->block = fa::StepBlock(fields->block, direction);
    // Always four digits: block 0x12 is written as "0012". The edit is set before the read, so it
    // names the block the view was asked for even if the read fails.
    SetEditText(IDC_BLOCK, QString::asprintf("%02X%02X", fields->block >> 8, fields->block & 0xFF));
    ReadFlashPage(*fields);
}

void CViewCidDlg::OnStepPage(int direction) {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    // The step works on the parsed field, and the read uses the same struct, so the edit does not
    // have to be parsed again.
    fields->page = fa::StepPage(fields->page, direction);
    SetEditText(IDC_PAGE, QString::asprintf("%X", fields->page));
    ReadFlashPage(*fields);
}

void CViewCidDlg::OnStepChunk(int direction) {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    fields->chunk = fa::StepChunk(fields->chunk, direction);
    SetEditText(IDC_CHUNK, QString::asprintf("%X", fields->chunk));
    ReadFlashPage(*fields);
}

void CViewCidDlg::OnStepRetry(int direction) {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    // Unlike the steps above, this one changes the edit alone and reads nothing.
    SetEditText(IDC_RETRY, QString::asprintf("%X", fa::StepRetry(fields->retry, direction)));
}

void CViewCidDlg::OnStepGlobalPage(int direction) {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    {
        // The port is needed here just for the ID, which gives the upper bound of the step. The
        // braces end this session because OnButtonPageTrans below opens its own.
        PortSession port(*this);
        if (!port) return;
        if (!ReadFlashIdOpen()) {
            ui::MessageBox("Read Flash ID fail!", "ERROR", ui::MB_OK);
            return;
        }
    }
    fields->gp = fa::StepGlobalPage(fields->gp, direction, fa::GlobalPages(flashId_));
    // Has to be set before the transfer, because OnButtonPageTrans parses the edits again and
    // takes G.P from there.
    SetEditText(IDC_GP, QString::asprintf("%4.4X", fields->gp));
    OnButtonPageTrans();
}

// ---- the bulk page write ----

void CViewCidDlg::WriteBulkPages() {
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    // The block number comes from two places: its high byte from this edit, its low byte from the
    // Block field. The Offset edit serves here as the number of blocks.
    auto high = fa::ParseHex(EditText(IDC_BLOCK_HIGH), 10, 0xFF);
    auto count = fa::ParseDecimal(EditText(IDC_OFFSET), 0xFFFF);
    if (!high || !count) {
        ui::MessageBox("The block's high byte must be hex and Offset a decimal block count",
                       "ERROR", ui::MB_OK);
        return;
    }
    PortSession port(*this);
    if (!port) return;
    constexpr uint32_t kBulkBlockLimit = 1024;
    // A high byte of 01 and a block field of 0x20 give block 0x120, or 288.
    const uint32_t start = *high << 8 | (fields->block & 0xFF);
    // The run ends before block 1024: from block 1000, a count of 100 still ends at 1024. A start
    // at or past the limit writes nothing.
    const uint32_t end = std::min(start + *count, kBulkBlockLimit);
    // The page number travels in one byte: the last page is at most 255.
    const uint32_t lastPage = std::min<uint32_t>(fields->page >= 64 ? fields->page : 64, 0xFF);
    // Two sectors of FF go to each page, which must match the sector count in byte 11 below.
    std::vector<uint8_t> ones(2 * kVendorSectorSize, 0xFF);
    uint32_t block = start;
    for (; block < end; ++block) {
        // The last page is included: a Page field of 10 gives pages 0 to 64, one of 200 gives
        // pages 0 to 200, and one of 300 gives pages 0 to 255.
        for (uint32_t page = 0; page <= lastPage; ++page) {
            VendorCmdBlock b{};
            b.bytes[0] = kVendorDataOut;
            b.bytes[1] = 0x0B;
            PutBigEndian16(b.bytes + 2, static_cast<uint16_t>(block));
            b.bytes[4] = static_cast<uint8_t>(page);
            // A chunk field of 0 is sent as 3; other values go out as typed.
            b.bytes[5] = fields->chunk == 0 ? 3 : fields->chunk;
            b.bytes[6] = fields->retry;
            b.bytes[8] = fields->intlv;
            b.bytes[11] = 2;
            Send(b, ones.data(), static_cast<uint32_t>(ones.size()), kLong, kVendorWriteData);
            // The loop runs on the interface thread, so events are handled between two pages to
            // keep the window drawn.
            QCoreApplication::processEvents();
        }
        progress_->setValue(
            static_cast<int>((block - start + 1) * 100 / std::max(end - start, 1u)));
    }
    // After the loop, block is the first one not written, so another press carries on from there:
    // a run that ends before 0x200 leaves "02" and "00" in the two edits.
    SetEditText(IDC_BLOCK_HIGH, QString::asprintf("%.2X", (block >> 8) & 0xFF));
    SetEditText(IDC_BLOCK, QString::asprintf("%.2X", block & 0xFF));
}
