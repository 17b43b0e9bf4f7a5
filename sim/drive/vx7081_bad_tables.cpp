// The VX7081 firmware's bad-block bookkeeping: the table block (the block of
// flash-ID reply bytes 560-561, the information block in this firmware), its
// table pages and the mark-bad record page, and the restore of a table the
// host writes back (F1 11 pieces, then F1 6B).
//
// Page 1 of the table block (the "VX7081PARA" page) names the table: byte
// 128 the first table page f, byte 129 the last l, byte 133 the record
// page. Of the n = l - f table pages the first n / 2 hold the original table
// (the blocks the dies came bad with) and the rest the original-plus-new one
// (those and the blocks found bad since). Pages are read with F0 33 by page
// number as vx7081_flash.cpp reads any page: byte 8 = 0x11 plus the start
// plane in bits 6-7, byte 11 the data sectors plus one; a page is one unit
// (every plane of a page), then a spare sector of zeros.
//
// Table layout: 32 bytes a block (8192 blocks fill the 256 KiB table), 4 a
// CE: block b, CE c at 32 b + 4 c; in those 4 bytes byte k's low nibble is
// channel 2k and its high nibble channel 2k + 1, one bit a plane. CEs and
// channels are the physical ones.
//
// Record page: the record count (u16) at bytes 0-1, record i the 32 bytes
// at 32 i: 2-3 block, 4-5 page, 6 reason, 7 ECC bits, 8 CE, 9 channel, 14
// plane, 16-19 erase count, 20-23 hours (little-endian). Record 0's first
// two bytes are the count.
//
// Restore: only the MPISP takes it. F1 11 with byte 2 = piece (0-3) and
// 65536 bytes writes a piece of the table into RAM; F1 6B (512 bytes, byte 19
// the flash index) makes the pieces written the original table, retires
// every block it marks, and sets flash-ID reply byte 1 bit 0 until the next
// reset. F1 6B with no piece written is refused.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kTableBytes = 262144;
constexpr uint32_t kBytesPerBlock = 32;
constexpr uint32_t kTableBlocks = kTableBytes / kBytesPerBlock;
constexpr uint32_t kFirstTablePage = 16;
constexpr size_t kFirstPageAt = 128;
constexpr size_t kLastPageAt = 129;
constexpr size_t kRecordPageAt = 133;
constexpr uint32_t kRecordBytes = 32;
constexpr uint32_t kPieceBytes = 65536;
constexpr uint32_t kPieces = kTableBytes / kPieceBytes;
constexpr uint8_t kAllPlanes = 0xFF;

void Mark(std::vector<uint8_t>& table, int ce, int channel, int plane, uint32_t block) {
    if (block >= kTableBlocks || ce < 0 || ce > 7 || channel < 0 || channel > 7) return;
    uint8_t& byte = table[kBytesPerBlock * block + 4u * static_cast<uint32_t>(ce) +
                          static_cast<uint32_t>(channel) / 2];
    byte |= static_cast<uint8_t>(1u << (plane + (channel % 2 == 0 ? 0 : 4)));
}

bool Marked(const std::vector<uint8_t>& table, int ce, int channel, int plane, uint32_t block) {
    const uint8_t byte = table[kBytesPerBlock * block + 4u * static_cast<uint32_t>(ce) +
                               static_cast<uint32_t>(channel) / 2];
    return (byte >> (plane + (channel % 2 == 0 ? 0 : 4)) & 1) != 0;
}

}  // namespace

void Vx7081Controller::BuildOriginalBadTable() {
    originalTable_.assign(kTableBytes, 0);
    for (const FlashAddress& bad : profile_.factoryBad) {
        Mark(originalTable_, bad.ce, bad.channel, bad.plane, bad.block);
    }
}

std::vector<uint8_t> Vx7081Controller::TotalBadTable() const {
    const FlashGeometry& g = flash_.geometry();
    std::vector<uint8_t> table = originalTable_;
    const uint32_t blocks = std::min(g.blocksPerPlane, kTableBlocks);
    for (int ce = 0; ce < g.ces; ++ce) {
        for (int ch = 0; ch < g.channels; ++ch) {
            for (int plane = 0; plane < g.planes; ++plane) {
                for (uint32_t block = 0; block < blocks; ++block) {
                    if (flash_.IsBad(ch, ce, plane, block)) Mark(table, ce, ch, plane, block);
                }
            }
        }
    }
    for (const Vx7081Profile::MarkBadRecord& r : profile_.markBadRecords) {
        for (int plane = 0; plane < g.planes; ++plane) {
            if (r.plane == kAllPlanes || r.plane == plane) {
                Mark(table, r.ce, r.channel, plane, r.block);
            }
        }
    }
    return table;
}

uint32_t Vx7081Controller::BadTablePagesPerHalf() const {
    const uint32_t unitBytes = UnitSectors() * kSectorSize;
    const uint32_t bytes =
        std::min(flash_.geometry().blocksPerPlane, kTableBlocks) * kBytesPerBlock;
    return (bytes + unitBytes - 1) / unitBytes;
}

uint8_t Vx7081Controller::BadTableFirstPage() const {
    if (profile_.badTableFirst >= 0) return static_cast<uint8_t>(profile_.badTableFirst);
    return static_cast<uint8_t>(kFirstTablePage);
}

uint8_t Vx7081Controller::BadTableLastPage() const {
    if (profile_.badTableLast >= 0) return static_cast<uint8_t>(profile_.badTableLast);
    return static_cast<uint8_t>(kFirstTablePage + 2 * BadTablePagesPerHalf());
}

void Vx7081Controller::PutBadTableFields(uint8_t* infoPage) const {
    infoPage[kFirstPageAt] = BadTableFirstPage();
    infoPage[kLastPageAt] = BadTableLastPage();
    infoPage[kRecordPageAt] = MarkBadRecordPage();
}

bool Vx7081Controller::BadTableUnit(uint32_t row, uint32_t number, uint8_t* unit) const {
    if (row != kInfoBlock || !HasInfoBlock()) return false;
    const uint32_t unitBytes = UnitSectors() * kSectorSize;
    const int first = BadTableFirstPage();
    const int pages = BadTableLastPage() - first;  // none when the last is below the first
    const int i = static_cast<int>(number) - first;
    std::memset(unit, 0, static_cast<size_t>(unitBytes) + kSectorSize);
    if (pages > 0 && i >= 0 && i < pages) {
        const int half = pages / 2;
        const bool original = i < half;
        const std::vector<uint8_t> table = original ? originalTable_ : TotalBadTable();
        const size_t from = static_cast<size_t>(original ? i : i - half) * unitBytes;
        if (from < table.size()) {
            std::memcpy(unit, table.data() + from,
                        std::min<size_t>(unitBytes, table.size() - from));
        }
        return true;
    }
    if (number != MarkBadRecordPage()) return false;
    const auto& records = profile_.markBadRecords;
    const size_t count = std::min<size_t>(records.size(), unitBytes / kRecordBytes);
    for (size_t k = 0; k < count; ++k) {
        const Vx7081Profile::MarkBadRecord& r = records[k];
        uint8_t* e = unit + kRecordBytes * k;
        PutLe16(e + 2, r.block);
        PutLe16(e + 4, r.page);
        e[6] = r.reason;
        e[7] = r.eccBits;
        e[8] = r.ce;
        e[9] = r.channel;
        e[14] = r.plane;
        PutLe32(e + 16, r.eraseCount);
        PutLe32(e + 20, r.hours);
    }
    PutLe16(unit, static_cast<uint16_t>(count));
    return true;
}

bool Vx7081Controller::OpBadTablePiece(Drive&, const uint8_t* data, uint32_t length) {
    const uint32_t piece = pending_[2];
    if (piece >= kPieces || length != kPieceBytes || data == nullptr) return false;
    if (restorePieces_.size() != kTableBytes) restorePieces_.assign(kTableBytes, 0);
    std::memcpy(restorePieces_.data() + static_cast<size_t>(piece) * kPieceBytes, data,
                kPieceBytes);
    piecesWritten_ |= static_cast<uint8_t>(1u << piece);
    BeginReply(0);
    return true;
}

bool Vx7081Controller::OpRestoreBadTable(Drive&, const uint8_t*, uint32_t length) {
    if (length != kSectorSize || piecesWritten_ == 0) return false;
    BeginReply(0);
    if (profile_.badTableRestoreFails) return true;
    originalTable_ = restorePieces_;
    const FlashGeometry& g = flash_.geometry();
    const uint32_t blocks = std::min(g.blocksPerPlane, kTableBlocks);
    for (int ce = 0; ce < g.ces; ++ce) {
        for (int ch = 0; ch < g.channels; ++ch) {
            for (int plane = 0; plane < g.planes; ++plane) {
                for (uint32_t block = 0; block < blocks; ++block) {
                    if (Marked(originalTable_, ce, ch, plane, block)) {
                        flash_.MarkBad(ch, ce, plane, block);
                    }
                }
            }
        }
    }
    badTableRestored_ = true;
    return true;
}

void Vx7081Controller::ClearBadTableRam() {
    restorePieces_.clear();
    piecesWritten_ = 0;
    badTableRestored_ = false;
}

}  // namespace sim
