#include "legacy_engine/legacy_qc_isp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devio/diagnostics.h"
#include "devio/legacy_transport.h"
#include "devio/reply_shapes.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_isp_download.h"
#include "legacy_engine/legacy_step_helpers.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kSettingsSectors = 9;
constexpr uint32_t kSettingsAt = 2558;
constexpr uint32_t kMarginSectors = 33;
constexpr uint32_t kMarginAt = 2304;
constexpr uint32_t kMarginBytes = 32;
// The IDENTIFY image inside an ISP image: the drive fills it in itself.
constexpr uint32_t kIdentifyFrom = 0x20400;
constexpr uint32_t kIdentifyTo = 0x20600;

constexpr uint32_t kErrorFirstCopy = 209;
constexpr uint32_t kErrorSecondCopy = 210;
constexpr uint32_t kErrorImageDiffers = 82;

int Fail(VRXTest7081* job, uint32_t code) {
    job->DetailCode = code;
    job->SubCode = code;
    return 0;
}

// Reads one copy unit by unit as the download laid it: the header unit's
// first 1024 bytes, then every body unit's data, appended into out (which
// is zeroed first and never written past). False when a read fails or the
// copy's units run past the block (a page list that leaves no room).
bool ReadCopy(VRXTest7081* job, const IspDownloadGeometry& g, const std::vector<uint16_t>& list,
              uint8_t location, uint8_t copyBlock, uint32_t units, std::vector<uint8_t>& out) {
    const uint32_t sectors = g.split ? g.unitSectors / 2 : g.unitSectors;
    const uint32_t dataBytes = sectors * kSector;
    std::vector<uint8_t> unit((sectors + 1) * kSector);
    std::fill(out.begin(), out.end(), 0);
    const uint32_t reads = IspReadUnits(g, units);
    size_t filled = 0;
    uint32_t taken = 0;
    for (uint32_t h = 0; taken < reads; ++h) {
        const IspUnitPlace place = IspUnitPlace7081(g, g.split ? h / 2 : h);
        if (place.page >= g.pagesPerBlock) {
            TraceLog("[ReadBackISPForQC7081]: copy %02X ends at page %u before its %u units\n",
                     copyBlock, place.page, units);
            return false;
        }
        if (!list.empty() && !IspPageListed(list.data(), place.page)) continue;
        const uint32_t index = taken++;
        // The header unit's second half is padding.
        if (g.split && index == 1) continue;
        uint8_t block[16];
        IspReadBlock(g, location, copyBlock, place, g.split && (h & 1) != 0, block);
        if (!VendorCmdRead7081(job->UsbMode, job->UsbPipeIn, job->UsbPipeOut, job->DriveHandle,
                               unit.data(), static_cast<uint32_t>(unit.size()), block)) {
            return false;
        }
        // A unit the download wrote holds the image: the header unit an ISP
        // header, any other never an erased page. Without a compare the CID
        // the QC takes from the copy is only as good as this.
        const char* broken = index == 0 ? IspHeaderShape7081(unit.data(), kIspHeaderBytes)
                             : std::all_of(unit.begin(), unit.begin() + dataBytes,
                                           [](uint8_t b) { return b == 0xFF; })
                                 ? "reads erased"
                                 : nullptr;
        if (broken != nullptr) {
            TraceLog("[ReadBackISPForQC7081]: unit %u of copy %02X %s\n", index, copyBlock, broken);
            return false;
        }
        const size_t take =
            std::min<size_t>(index == 0 ? kIspHeaderBytes : dataBytes, out.size() - filled);
        std::memcpy(out.data() + filled, unit.data(), take);
        filled += take;
    }
    return true;
}

bool SameImage(const uint8_t* copy, const uint8_t* image, uint32_t size) {
    auto same = [&](uint32_t from, uint32_t to) {
        to = std::min(to, size);
        return from >= to || std::memcmp(copy + from, image + from, to - from) == 0;
    };
    return same(kIspHeaderBytes, kIdentifyFrom) && same(kIdentifyTo, size);
}

}  // namespace

int ReadISPBlockForQC7081(VRXTest7081* job, const uint8_t* flashId, uint8_t* page512) {
    std::vector<uint8_t> answer(kSettingsSectors * kSector);
    if (!ReadInfoPage7081(job, flashId, answer.data(), kSettingsSectors)) return 0;
    std::memcpy(page512, answer.data() + kSettingsAt, kQcIspPageBytes7081);
    return 1;
}

int CheckISPBlockForQC7081(VRXTest7081* job, const uint8_t* flashId) {
    // The read names 33 sectors, so it takes 33.
    std::vector<uint8_t> answer(kMarginSectors * kSector);
    if (!ReadInfoPage7081(job, flashId, answer.data(), kMarginSectors)) return 0;
    const uint8_t threshold = static_cast<uint8_t>(NibbleDifference(job->QcOption4));
    for (uint32_t i = 0; i < kMarginBytes; ++i) {
        const uint8_t margin = static_cast<uint8_t>(NibbleDifference(answer[kMarginAt + i]));
        if (margin < threshold) {
            TraceLog("[CheckISPBlockForQC7081]: margin byte %u is %02X, below %02X\n", i,
                     answer[kMarginAt + i], job->QcOption4);
            return 0;
        }
    }
    return 1;
}

int ReadBackISPForQC7081(VRXTest7081* job, const uint8_t* flashId, QcIspReadBack7081* out) {
    *out = QcIspReadBack7081{};
    uint8_t info[2 * kSector] = {};
    if (!ReadInfoPage7081(job, flashId, info, 2)) return Fail(job, kQcIspInfoRead);
    uint8_t reply[kFlashIdReplyBytes] = {};
    {
        uint8_t block[16] = {0xF0, 0x20};
        block[11] = 2;
        if (!SCSICommandRead(job, block, reply, sizeof reply)) {
            return Fail(job, kQcIspFlashIdRead);
        }
    }

    // The image decides how much of a copy is read; one the buffers cannot
    // hold, or none at all, leaves nothing to read or compare.
    const uint8_t* image = job->IspImage.get();
    const uint32_t imageBytes = job->IspImageSize;
    if (image == nullptr || imageBytes <= kIspHeaderBytes || imageBytes > kIspBufferBytes) {
        TraceLog("[ReadBackISPForQC7081]: ISP image %s (%u bytes)\n",
                 image == nullptr ? "missing" : "size", imageBytes);
        return Fail(job, kQcIspNoImage);
    }

    const IspDownloadGeometry g = IspDownloadGeometry7081(reply, info);
    std::vector<uint16_t> list;
    if (g.pageList) {
        uint8_t raw[2 * kIspPageListEntries] = {};
        uint8_t block[16] = {0xF0, 0x1B};
        block[11] = 2;
        if (!SCSICommandRead(job, block, raw, sizeof raw)) return Fail(job, kQcIspListRead);
        list.resize(kIspPageListEntries);
        for (uint32_t i = 0; i < kIspPageListEntries; ++i) {
            list[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        }
    }
    if (static_cast<uint8_t>(g.unitSectors) != reply[3] || IspGeometryProblem(g) != nullptr) {
        return Fail(job, kQcIspGeometry);
    }
    const IspImageUnits units = IspImageUnits7081(imageBytes, g.unitSectors);

    const bool compare = job->QcCheck2 != 0 || job->QcOption != 0;
    // The copies are where the run's download put them, or, for a QC that
    // runs alone, where the drive says they are (and blocks that can be).
    if (!TakeIspCopyBlocks7081(job, reply)) return Fail(job, kQcIspFlashIdRead);
    const uint8_t location = job->IspBlockHigh1;
    const uint8_t blocks[2] = {job->IspBlockLow1, job->IspBlockLow2};
    std::vector<uint8_t> copy(kIspBufferBytes);
    bool unread[2] = {false, false};
    bool differs[2] = {false, false};
    for (int c = 0; c < 2; ++c) {
        if (!ReadCopy(job, g, list, location, blocks[c], units.units, copy)) {
            unread[c] = true;
            continue;
        }

        // Each copy is held to the image: the drive boots whichever is whole.
        if (compare) differs[c] = !SameImage(copy.data(), image, imageBytes);
        if (c == 1) std::memcpy(out->cid, copy.data() + kQcCidAt7081, kQcCidBytes7081);
    }
    if (unread[0] || unread[1]) {
        job->ErrorCode = unread[0] ? kErrorFirstCopy : kErrorSecondCopy;
        job->DetailCode = kQcIspCopyUnread;
        return 0;
    }
    if (differs[0] || differs[1]) {
        TraceLog("[ReadBackISPForQC7081]: ISP copy %d differs from the image\n",
                 differs[0] ? 0 : 1);
        if (job->QcCheck2 != 0) {
            out->imageMismatch = true;
        } else {
            job->ErrorCode = job->DetailCode = kErrorImageDiffers;
            return 0;
        }
    }
    return 1;
}

namespace {

constexpr uint32_t kErrorNewBad = 222;
constexpr uint32_t kErrorNewBadOver = 223;
constexpr uint32_t kCellBufferBytes = 262144;

// Sectors of a page by the lowest of reply byte 43 bits 0-3 (0 when none).
uint32_t NewBadPageSectors(uint8_t r43) {
    for (uint32_t bit = 0; bit < 4; ++bit) {
        if ((r43 & (1u << bit)) != 0) return 4u << bit;
    }
    return 0;
}

}  // namespace

int CheckNewBad7081(VRXTest7081* job) {
    SetPortStatusText7081(job, "Check New Bad");
    job->ErrorCode = kErrorNewBad;
    uint8_t reply[kFlashIdReplyBytes] = {};
    if (!ReadFlashID7081(job, reply, 1) || reply[4] != 2) return 0;
    uint8_t parameter[kSector] = {};
    {
        uint8_t block[16] = {0xF0, 0x04};
        block[11] = 1;
        if (!SCSICommandRead(job, block, parameter, sizeof parameter)) return 0;
    }
    const int32_t newBad = parameter[70] | parameter[71] << 8;
    const int32_t total = (parameter[54] | parameter[55] << 8) - newBad;
    if (reply[560] == 0 && reply[561] == 0) return 0;

    const uint32_t sectors = NewBadPageSectors(reply[43]);
    const uint32_t planes = static_cast<uint32_t>(reply[45] >> 5) + 1;
    uint8_t lowMask = 0, highMask = 0;
    switch (planes) {
        case 1:
            lowMask = 0x01, highMask = 0x10;
            break;
        case 2:
            lowMask = 0x03, highMask = 0x30;
            break;
        case 4:
            lowMask = 0x0F, highMask = 0xF0;
            break;
        default:
            // A plane count the bitmap cannot hold counts nothing: never a pass.
            return 0;
    }
    const uint32_t unit = (sectors * 2) << (planes / 2);
    // Byte 11 names the unit and its spare sector in one byte.
    if (unit == 0 || unit + 1 > 0xFF) return 0;

    // A range that runs backwards, or whose halves do not both hold a page,
    // is no table: counting nothing from it would pass as no new bad block.
    if (parameter[129] < parameter[128] || parameter[129] - parameter[128] < 2) return 0;
    std::vector<uint8_t> cells(kCellBufferBytes, 0);
    std::vector<uint8_t> answer((unit + 1) * kSector);
    const size_t unitBytes = static_cast<size_t>(unit) * kSector;
    size_t filled = 0;
    for (uint32_t page : NewBadPages7081(parameter[128], parameter[129])) {
        if (filled == cells.size()) break;
        uint8_t block[16] = {0xF0, 0x33, reply[560], reply[561]};
        block[8] = 0x11;
        block[9] = static_cast<uint8_t>(page >> 8);
        block[10] = static_cast<uint8_t>(page & 0xFF);
        block[11] = static_cast<uint8_t>(unit + 1);
        if (!SCSICommandRead(job, block, answer.data(), static_cast<uint32_t>(answer.size()))) {
            return 0;
        }
        // Pages past the buffer's room are not gathered.
        const size_t take = std::min(unitBytes, cells.size() - filled);
        std::memcpy(cells.data() + filled, answer.data(), take);
        filled += take;
    }

    uint32_t counters[8][8] = {};
    for (size_t group = 0; group < cells.size() / 4; ++group) {
        const size_t row = group % 8;
        for (size_t j = 0; j < 4; ++j) {
            const uint8_t byte = cells[group * 4 + j];
            counters[row][2 * j] += static_cast<uint32_t>(__builtin_popcount(byte & lowMask));
            counters[row][2 * j + 1] += static_cast<uint32_t>(__builtin_popcount(byte & highMask));
        }
    }

    if (job->NewBadTotalSwitch != 0 && total > static_cast<int64_t>(job->NewBadTotalLimit)) {
        return 0;
    }
    if (job->NewBadSwitch != 0 && newBad > static_cast<int64_t>(job->NewBadLimit)) {
        job->ErrorCode = kErrorNewBadOver;
        return 0;
    }
    if (job->NewBadCellSwitch == 0) return 1;
    for (const auto& row : counters) {
        for (uint32_t counter : row) {
            if (counter > job->NewBadCellLimit) {
                job->ErrorCode = kErrorNewBadOver;
                return 0;
            }
        }
    }
    return 1;
}

std::vector<uint32_t> NewBadPages7081(uint8_t first, uint8_t end) {
    std::vector<uint32_t> pages;
    if (end < first) return pages;
    const uint32_t count = static_cast<uint32_t>(end - first);
    for (uint32_t i = count / 2; i < count; ++i) pages.push_back(first + i);
    return pages;
}
