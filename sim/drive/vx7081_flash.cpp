// The VX7081 firmware's flash commands: page program (F1 0B), page read
// (F0 0A), plane read by page number (F0 33), block-row erase (F0 0C), the
// ISP page list (F0 1B); and the ROM code's boot from an ISP copy.
//
// Addressing. Command bytes 2-3 name a block row (high byte first): the same
// block of every plane of every die. Byte 4 is the page, byte 7 its bits
// 8-15 (blocks of up to 512 pages). Byte 10 names the die: CE x 8 + channel.
// A unit is one page of every plane of a die: S sectors a plane (S = page
// bytes / 512), P planes, U = S x P sectors, plane 0 first. The flash-ID
// reply tells the host so: byte 3 = U, byte 11 bits 0-2 CEs per channel - 1
// and bits 3-5 channels - 1, byte 43 the page size and pages per block,
// byte 45 bits 5-7 planes - 1.
//
// The host's steps name some of these fields differently. The ISP update's
// page walk calls the number in bytes 4 and 7 a block and reads reply byte 11
// as planes and ways (the download as channels and CEs); this firmware
// counts pages of the block row there and means CEs and channels, and read
// that way the update's units land where the download's do. A reply byte 43 carries one bit of each
// half, so that a reader that takes the lowest set bit and one that takes the highest agree; an
// array whose pages a block it cannot name (not 64, 128, 192, 256, 258 or 512) is not a VX7081's.
//
// Program (F1 0B): byte 8 = 0x01, byte 11 = U (or 0), U x 512 bytes of data.
// The command sector carries the unit's spare bytes: 32 a plane at sector
// bytes 256 + 32q, each plane's opening with the ISP page marker 0xE4; byte
// 257 is the unit's placement (where it sits in the image). A plane without
// its marker, a die that is not there, or any plane's page not erased refuse
// the whole unit, as a multi-plane program fails as one.
//
// Read (F0 0A): byte 8 is the mode (0 in the older firmware is its data
// read). Bits 0-3: 0x1 data, 0x5 data then the
// spare sector (the ISP road). Bit 4: the system page (0x11) or, on the ISP
// road, long-mode addressing, which this firmware does not use (0x15 is
// refused). Bit 6: the read starts at plane 1 (a plane of a page); bit 7: it
// starts at the odd half of the unit (units of 128 sectors or more are read
// in halves). With 0x5, byte 11 is the data sectors plus one and the reply
// is those sectors from the start, then the spare sector; with 0x1 the reply
// is byte 11 sectors of the unit from the start, the spare sector after the
// last data sector (a half of a unit of 128 sectors or more read with one
// sector more ends with it too). The spare sector: zeros, the ECC report at
// 26-28 (vx7081_lts_ecc.cpp), and at 256 + 32q plane q's 32 spare bytes
// (0xFF where the page is erased).
//
// Read by page number (F0 33): byte 8 = 0x11 with bits 6 and 7 as the page
// read's (so plane p of four is 0x11 + (p << 6)) (0x15 for the
// bad-table record page, vx7081_bad_tables.cpp; 0x10, from plane 0, in the
// older firmware), bytes 9-10 a
// page number counted through the dies as an ISP copy is laid out (number n
// is page n / I of die n mod I, I = channels x CEs, channel first), byte 11 the
// data sectors plus one: that many sectors from the plane's start (S + 1:
// the plane's page; U + 1 from plane 0: the whole unit), then the spare
// sector.
//
// Erase (F0 0C): the block row on every die and plane; a bad block fails it.
//
// Boot: the ROM code reads an ISP copy unit by unit in the order the host
// writes it (unit u is page u / I of die u mod I, pages the list leaves out
// skipped): the header unit (the image's first 1024 bytes), then the body
// units; the body's descriptor (vx7081_isp_image.h) says how long the body
// is and so how many units make the image. Each unit must carry its marker
// on every plane and the placement byte the host gives it, and the body must
// be whole; otherwise the copy is broken and the ROM code tries the other.
//
// A failing firmware (the profile's ispReadBack, isp_read_back.h) answers
// the host's page reads of the ISP copy rows with erased pages, noise, or
// erased units from the middle of the image on; the ROM code's boot reads
// the flash itself and is not touched.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx7081_isp_image.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kPageMarker = 0xE4;
constexpr uint32_t kSpareAt = 256;
constexpr uint32_t kSparePerPlane = 32;
constexpr uint32_t kPlacementAt = 257;
constexpr uint8_t kProgramMode = 0x01;
constexpr uint8_t kModeData = 0x01;
constexpr uint8_t kModeDataSpare = 0x05;
constexpr uint8_t kModeLong = 0x10;
constexpr uint8_t kModePlane = 0x40;
constexpr uint8_t kModeOddHalf = 0x80;
constexpr uint8_t kPlaneReadMode = 0x11;
constexpr uint8_t kRecordReadMode = 0x15;
constexpr uint8_t kOlderPlaneReadMode = 0x10;
constexpr uint8_t kPeRecordTag = 2;  // byte 13: a PE test record (vx7081_pe.cpp)
constexpr uint32_t kListEntries = 512;
constexpr uint32_t kListSearched = 256;
constexpr uint32_t kPlacementEntries = 128;

}  // namespace

uint32_t Vx7081Controller::SectorsPerPage() const {
    return flash_.geometry().pageBytes / kSectorSize;
}

uint32_t Vx7081Controller::UnitSectors() const {
    return SectorsPerPage() * static_cast<uint32_t>(flash_.geometry().planes);
}

uint32_t Vx7081Controller::Interleave() const {
    return static_cast<uint32_t>(flash_.geometry().channels * flash_.geometry().ces);
}

bool Vx7081Controller::DieOf(uint8_t byte10, int* channel, int* ce) const {
    *ce = byte10 >> 3;
    *channel = byte10 & 7;
    return DiePresent(*ce, *channel);
}

void Vx7081Controller::DieOfNumber(uint32_t r, int* channel, int* ce) const {
    const uint32_t channels = static_cast<uint32_t>(flash_.geometry().channels);
    *ce = static_cast<int>(r / channels);
    *channel = static_cast<int>(r % channels);
}

bool Vx7081Controller::ReadUnit(uint32_t row, uint32_t page, int channel, int ce,
                                uint8_t* out) const {
    const FlashGeometry& g = flash_.geometry();
    const uint32_t planeBytes = SectorsPerPage() * kSectorSize;
    uint8_t* spare = out + static_cast<size_t>(UnitSectors()) * kSectorSize;
    std::memset(spare, 0, kSectorSize);
    std::vector<uint8_t> raw(g.rawPageBytes());
    for (int plane = 0; plane < g.planes; ++plane) {
        if (!flash_.Read({channel, ce, plane, row, page}, raw.data())) return false;
        std::memcpy(out + static_cast<size_t>(plane) * planeBytes, raw.data(), planeBytes);
        std::memcpy(spare + kSpareAt + kSparePerPlane * static_cast<uint32_t>(plane),
                    raw.data() + g.pageBytes, std::min(kSparePerPlane, g.spareBytes));
    }
    return true;
}

bool Vx7081Controller::ProgramUnit(uint32_t row, uint32_t page, int channel, int ce,
                                   const uint8_t* data, const uint8_t* spare) {
    const FlashGeometry& g = flash_.geometry();
    for (int plane = 0; plane < g.planes; ++plane) {
        const FlashAddress at{channel, ce, plane, row, page};
        if (!flash_.Contains(at) || flash_.IsBad(channel, ce, plane, row) ||
            flash_.Programmed(at)) {
            return false;
        }
    }
    const uint32_t planeBytes = SectorsPerPage() * kSectorSize;
    std::vector<uint8_t> raw(g.rawPageBytes(), 0xFF);
    for (int plane = 0; plane < g.planes; ++plane) {
        std::memcpy(raw.data(), data + static_cast<size_t>(plane) * planeBytes, planeBytes);
        std::memcpy(raw.data() + g.pageBytes, spare + kSparePerPlane * static_cast<uint32_t>(plane),
                    std::min(kSparePerPlane, g.spareBytes));
        if (!flash_.Program({channel, ce, plane, row, page}, raw.data(), g.rawPageBytes())) {
            return false;
        }
    }
    return true;
}

bool Vx7081Controller::OpProgramUnit(Drive&, const uint8_t* data, uint32_t length) {
    const uint32_t unit = UnitSectors();
    if (pending_[8] != kProgramMode || (pending_[11] != 0 && pending_[11] != unit) ||
        length != unit * kSectorSize || data == nullptr) {
        return false;
    }
    int channel = 0, ce = 0;
    if (!DieOf(pending_[10], &channel, &ce)) return false;
    uint8_t spare[4 * kSparePerPlane];
    const int planes = flash_.geometry().planes;
    for (int plane = 0; plane < planes; ++plane) {
        const uint8_t* field = &pending_[kSpareAt + kSparePerPlane * static_cast<uint32_t>(plane)];
        for (uint32_t i = 0; i < kSparePerPlane; ++i) {
            const bool placement = plane == 0 && kSpareAt + i == kPlacementAt;
            if (!placement && field[i] != kPageMarker) return false;
        }
        std::memcpy(spare + kSparePerPlane * static_cast<uint32_t>(plane), field, kSparePerPlane);
    }
    const uint32_t row = Be16(&pending_[2]);
    const uint32_t page = pending_[4] | static_cast<uint32_t>(pending_[7]) << 8;
    if (!ProgramUnit(row, page, channel, ce, data, spare)) return false;
    BeginReply(0);
    return true;
}

bool Vx7081Controller::OpFlashPage(Drive&, const uint8_t*, uint32_t) {
    const uint8_t mode = pending_[8];
    // The older firmware's plain read (byte 8 = 0) is its data read.
    const uint8_t kind = profile_.olderFirmware && mode == 0 ? kModeData : mode & 0x0F;
    const uint32_t sectors = pending_[11];
    if ((kind != kModeData && kind != kModeDataSpare) || sectors == 0) return false;
    if (kind == kModeDataSpare && (mode & kModeLong) != 0) return false;
    int channel = 0, ce = 0;
    if (!DieOf(pending_[10], &channel, &ce)) return false;
    const uint32_t row = Be16(&pending_[2]);
    const uint32_t page = pending_[4] | static_cast<uint32_t>(pending_[7]) << 8;
    if (!flash_.Contains({channel, ce, 0, row, page})) return false;
    const uint32_t unit = UnitSectors();
    const uint32_t start = ((mode & kModePlane) != 0 ? SectorsPerPage() : 0) +
                           ((mode & kModeOddHalf) != 0 ? unit / 2 : 0);
    if (start >= unit) return false;
    std::vector<uint8_t> stream((static_cast<size_t>(unit) + 1) * kSectorSize);
    if (!ReadUnit(row, page, channel, ce, stream.data())) return false;
    const uint8_t* from = stream.data() + static_cast<size_t>(start) * kSectorSize;
    uint8_t* spare = stream.data() + static_cast<size_t>(unit) * kSectorSize;
    const int firstPlane = static_cast<int>(start / SectorsPerPage());
    PutEccSpare(row, page, channel, ce, firstPlane, spare);
    const uint32_t die = static_cast<uint32_t>(ce) * flash_.geometry().channels + channel;
    if (kind == kModeDataSpare) {
        const uint32_t dataSectors = sectors - 1;
        if (dataSectors == 0 || dataSectors > unit - start) return false;
        uint8_t* out = BeginReply(sectors * kSectorSize);
        std::memcpy(out, from, dataSectors * kSectorSize);
        std::memcpy(out + dataSectors * kSectorSize, spare, kSectorSize);
        SpoilIspCopyRead(row, page, die, out, sectors * kSectorSize);
        return true;
    }
    if (sectors > unit - start + 1) return false;
    uint8_t* out = BeginReply(sectors * kSectorSize);
    std::memcpy(out, from, sectors * kSectorSize);
    // A half of a unit read with one sector more ends with the spare sector,
    // as the whole unit does.
    if (unit >= 128 && sectors == unit / 2 + 1) {
        std::memcpy(out + (sectors - 1) * kSectorSize, spare, kSectorSize);
    }
    SpoilIspCopyRead(row, page, die, out, sectors * kSectorSize);
    return true;
}

bool Vx7081Controller::OpPlaneRead(Drive&, const uint8_t*, uint32_t) {
    if (pending_[13] == kPeRecordTag) return OpPeRead();
    const uint8_t mode = pending_[8];
    const uint32_t unit = UnitSectors();
    // As the page read: bit 6 one plane on, bit 7 the unit's second half
    // (plane p of four is p << 6).
    const uint32_t start = ((mode & kModePlane) != 0 ? SectorsPerPage() : 0) +
                           ((mode & kModeOddHalf) != 0 ? unit / 2 : 0);
    const uint32_t sectors = pending_[11];
    // The mark-bad record page is also read in the data-then-spare mode.
    const bool recordMode = (mode & 0x3F) == kRecordReadMode;
    // The older firmware's read by page number names no plane and no data bit.
    const bool olderMode = profile_.olderFirmware && mode == kOlderPlaneReadMode;
    if (((mode & 0x3F) != kPlaneReadMode && !recordMode && !olderMode) || start >= unit ||
        sectors < 2 || sectors - 1 > unit - start) {
        return false;
    }
    const uint32_t number = Be16(&pending_[9]);
    const uint32_t dies = Interleave();
    int channel = 0, ce = 0;
    DieOfNumber(number % dies, &channel, &ce);
    const uint32_t row = Be16(&pending_[2]);
    const uint32_t page = number / dies;
    std::vector<uint8_t> stream((static_cast<size_t>(unit) + 1) * kSectorSize);
    // The table block's table and record pages (vx7081_bad_tables.cpp).
    const bool table = BadTableUnit(row, number, stream.data());
    if (recordMode && (!table || number != MarkBadRecordPage())) return false;
    if (!table) {
        if (!DiePresent(ce, channel) || !flash_.Contains({channel, ce, 0, row, page})) return false;
        if (!ReadUnit(row, page, channel, ce, stream.data())) return false;
    }
    const uint32_t dataSectors = sectors - 1;
    uint8_t* out = BeginReply(sectors * kSectorSize);
    std::memcpy(out, stream.data() + static_cast<size_t>(start) * kSectorSize,
                dataSectors * kSectorSize);
    std::memcpy(out + dataSectors * kSectorSize,
                stream.data() + static_cast<size_t>(unit) * kSectorSize, kSectorSize);
    if (!table) SpoilIspCopyRead(row, page, number % dies, out, sectors * kSectorSize);
    return true;
}

bool Vx7081Controller::OpEraseBlock(Drive&, const uint8_t*, uint32_t) {
    const FlashGeometry& g = flash_.geometry();
    const uint32_t row = Be16(&pending_[2]);
    if (row >= g.blocksPerPlane) return false;
    bool ok = true;
    for (int channel = 0; channel < g.channels; ++channel) {
        for (int ce = 0; ce < g.ces; ++ce) {
            if (!DiePresent(ce, channel)) continue;
            for (int plane = 0; plane < g.planes; ++plane) {
                ok = flash_.Erase(channel, ce, plane, row) && ok;
            }
        }
    }
    if (!ok) return false;
    BeginReply(kSectorSize);
    return true;
}

// The strong pages of an MLC block: 0 and 1, then two of every four.
std::vector<uint16_t> Vx7081Controller::IspPageList() const {
    std::vector<uint16_t> pages;
    const uint32_t n = flash_.geometry().pagesPerBlock;
    for (uint32_t p = 0; p < n && pages.size() < kListEntries; ++p) {
        if (p < 2 || (p - 2) % 4 < 2) pages.push_back(static_cast<uint16_t>(p));
    }
    return pages;
}

bool Vx7081Controller::OpIspList(Drive&, const uint8_t*, uint32_t) {
    if (!profile_.ispPageList || pending_[11] != 2) return false;
    uint8_t* out = BeginReply(kListEntries * 2);
    std::memset(out, 0xFF, kListEntries * 2);
    const std::vector<uint16_t> pages = IspPageList();
    for (size_t i = 0; i < pages.size(); ++i) PutLe16(out + 2 * i, pages[i]);
    return true;
}

namespace {

// Whether the host's download puts an ISP unit on this page of a copy.
bool Listed(const std::vector<uint16_t>& list, bool inUse, uint32_t page) {
    if (!inUse) return true;
    const size_t searched = std::min<size_t>(list.size(), kListSearched);
    return std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(searched), page) !=
           list.begin() + static_cast<std::ptrdiff_t>(searched);
}

// The placement byte of the kth unit of a copy of `units` units (0 the
// header unit): the body units of the first 256 sectors are numbered from 0,
// and so are the ones after them; the spare units that repeat the image
// carry 0.
uint8_t Placement(uint32_t k, uint32_t unitSectors, uint32_t units) {
    if (k == 0) return 0;
    const uint32_t j = k - 1;
    const uint32_t first = 256 / unitSectors;
    if (j >= kPlacementEntries) return 0;
    if (j < first) return static_cast<uint8_t>(j);
    return static_cast<uint8_t>(j + 1 < units ? j - first : 0);
}

}  // namespace

std::vector<uint8_t> Vx7081Controller::ReadIspCopy(int copy) const {
    const FlashGeometry& g = flash_.geometry();
    const uint32_t unit = UnitSectors();
    const uint32_t unitBytes = unit * kSectorSize;
    const uint32_t dies = Interleave();
    const uint32_t row = kIspBlocks[copy];
    const std::vector<uint16_t> list = IspPageList();
    std::vector<uint8_t> stream(static_cast<size_t>(unitBytes) + kSectorSize);
    std::vector<uint8_t> image;
    uint32_t wanted = 2;  // units: the header's and the first body unit's, until it says more
    uint32_t k = 0;
    for (uint32_t u = 0; k < wanted; ++u) {
        const uint32_t page = u / dies;
        if (page >= g.pagesPerBlock) return {};
        if (!Listed(list, profile_.ispPageList, page)) continue;
        int channel = 0, ce = 0;
        DieOfNumber(u % dies, &channel, &ce);
        if (!DiePresent(ce, channel) || !ReadUnit(row, page, channel, ce, stream.data())) {
            return {};
        }
        const uint8_t* spare = stream.data() + unitBytes;
        for (int plane = 0; plane < g.planes; ++plane) {
            if (spare[kSpareAt + kSparePerPlane * static_cast<uint32_t>(plane)] != kPageMarker) {
                return {};
            }
        }
        if (spare[kPlacementAt] != Placement(k, unit, wanted)) return {};
        if (k == 0) {
            image.assign(stream.begin(), stream.begin() + kVx7081IspHeaderBytes);
        } else {
            image.insert(image.end(), stream.begin(), stream.begin() + unitBytes);
        }
        if (k == 1) {
            // The body's descriptor names its length.
            const uint32_t length = Le32(stream.data() + kVx7081CodeLengthAt);
            if (std::memcmp(stream.data(), kVx7081CodeMagic, sizeof kVx7081CodeMagic) != 0 ||
                length < kVx7081IspMinBodyBytes ||
                length > kVx7081IspMaxImageBytes - kVx7081IspHeaderBytes) {
                return {};
            }
            wanted = 1 + (length + unitBytes - 1) / unitBytes;
        }
        ++k;
    }
    if (image.size() <= kVx7081IspHeaderBytes) return {};
    const uint32_t length = Le32(image.data() + kVx7081IspHeaderBytes + kVx7081CodeLengthAt);
    image.resize(kVx7081IspHeaderBytes + length);
    if (!Vx7081IspImageWhole(image.data(), static_cast<uint32_t>(image.size()))) return {};
    return image;
}

uint32_t Vx7081Controller::IspMiddleUnit(int copy) const {
    const std::vector<uint8_t> image = ReadIspCopy(copy);
    if (image.size() <= kVx7081IspHeaderBytes) {
        return flash_.geometry().pagesPerBlock * Interleave();
    }
    const uint32_t unitBytes = UnitSectors() * kSectorSize;
    const uint32_t body = static_cast<uint32_t>(image.size()) - kVx7081IspHeaderBytes;
    return (1 + (body + unitBytes - 1) / unitBytes) / 2;
}

void Vx7081Controller::SpoilIspCopyRead(uint32_t row, uint32_t page, uint32_t die, uint8_t* bytes,
                                        uint32_t length) const {
    const IspReadBack fault = profile_.ispReadBack;
    if (fault == IspReadBack::kWhole || !profile_.ispReadBackPages.Holds(page)) return;
    for (int copy = 0; copy < 2; ++copy) {
        if (row != kIspBlocks[copy]) continue;
        uint32_t at = 0;
        uint32_t middle = 0;
        if (fault == IspReadBack::kCut) {
            // The unit's place in the copy: the listed pages before its own.
            const std::vector<uint16_t> list = IspPageList();
            uint32_t before = 0;
            for (uint32_t p = 0; p < page; ++p) before += Listed(list, profile_.ispPageList, p);
            at = before * Interleave() + die;
            middle = IspMiddleUnit(copy);
        }
        SpoilIspRead(fault, at, middle, (row << 20) ^ (page << 6) ^ die, bytes, length);
    }
}

bool Vx7081Controller::HasIspCopy() const {
    return !ReadIspCopy(0).empty() || !ReadIspCopy(1).empty();
}

bool Vx7081Controller::BootIsp() {
    for (int copy = 0; copy < 2; ++copy) {
        std::vector<uint8_t> image = ReadIspCopy(copy);
        if (!image.empty()) {
            bootImage_ = std::move(image);
            bootCopy_ = copy;
            return true;
        }
    }
    bootImage_.clear();
    bootCopy_ = -1;
    return false;
}

// The host's layout (unit 0 the header, then the body units repeating until
// eight spare units a die are written, pages off the list filled with noise).
bool Vx7081Controller::WriteIspCopy(uint32_t row, const std::vector<uint8_t>& image) {
    const FlashGeometry& g = flash_.geometry();
    const uint32_t unit = UnitSectors();
    const uint32_t unitBytes = unit * kSectorSize;
    const uint32_t dies = Interleave();
    if (image.size() <= kVx7081IspHeaderBytes) return false;
    const uint32_t body = static_cast<uint32_t>(image.size()) - kVx7081IspHeaderBytes;
    const uint32_t bodyUnits = (body + unitBytes - 1) / unitBytes;
    const uint32_t units = bodyUnits + 1;
    uint32_t limit = std::min(units + 8 * dies, g.pagesPerBlock * dies);
    const std::vector<uint16_t> list = IspPageList();
    std::vector<uint8_t> data(unitBytes);
    uint8_t spare[4 * kSparePerPlane];
    std::memset(spare, kPageMarker, sizeof spare);
    uint32_t k = 0;
    uint32_t noise = 0x2545F491;
    for (uint32_t u = 0; u < limit && u < g.pagesPerBlock * dies; ++u) {
        const uint32_t page = u / dies;
        int channel = 0, ce = 0;
        DieOfNumber(u % dies, &channel, &ce);
        if (!DiePresent(ce, channel)) return false;
        if (!Listed(list, profile_.ispPageList, page)) {
            for (uint8_t& b : data) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                b = static_cast<uint8_t>(noise);
            }
            spare[1] = Placement(k, unit, units);
            if (!ProgramUnit(row, page, channel, ce, data.data(), spare)) return false;
            ++limit;
            continue;
        }
        std::fill(data.begin(), data.end(), 0);
        if (k == 0) {
            std::memcpy(data.data(), image.data(), kVx7081IspHeaderBytes);
        } else {
            const uint32_t from = ((k - 1) % bodyUnits) * unitBytes;
            const uint32_t n = std::min(unitBytes, body - from);
            std::memcpy(data.data(), image.data() + kVx7081IspHeaderBytes + from, n);
        }
        spare[1] = Placement(k, unit, units);
        if (!ProgramUnit(row, page, channel, ce, data.data(), spare)) return false;
        ++k;
    }
    return true;
}

}  // namespace sim
