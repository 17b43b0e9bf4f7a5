#include "legacy_engine/legacy_isp_download.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "devio/diagnostics.h"
#include "devio/legacy_transport.h"
#include "devio/reply_shapes.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "platform/fs.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kErrorCode = 65;
// Command byte 10 names channel x 8 + CE in one byte.
constexpr uint64_t kMaxChannels = 32;

constexpr uint32_t kPhaseCheck = 177;
constexpr uint32_t kPhaseCidRead = 178;
constexpr uint32_t kPhasePageList = 185;
constexpr uint32_t kPhaseGeometry = 36;
constexpr uint32_t kPhaseErase = 15;
constexpr uint32_t kPhaseTooLarge = 37;
constexpr uint32_t kPhaseWrite = 180;
constexpr uint32_t kPhaseReadBack = 182;
constexpr uint32_t kPhaseCompare = 38;
constexpr uint32_t kPhaseToolFile = 39;

bool NoDevice() {
    return g_LegacyNoDevice.load(std::memory_order_relaxed) != 0;
}

int Fail(VRXTest7081* job, uint32_t detail, uint32_t phase, uint32_t sub) {
    job->DetailCode = detail;
    job->PhaseCode = phase;
    job->SubCode = sub;
    return 0;
}

const char* StatusText(const VRXTest7081* job) {
    if (job->DownloadIsp != 0) return "Download RDT ISP";
    if (job->SaveOriginalBad != 0) return "Download LTS ISP";
    return "Download ISP";
}

bool WriteWhole(const std::string& name, const uint8_t* bytes, uint32_t length) {
    if (platform::fs::WriteFileAtomic(
            name, std::string_view(reinterpret_cast<const char*>(bytes), length))) {
        return true;
    }
    TraceLog("[DL_ISP7081]: cannot write %s\n", name.c_str());
    return false;
}

// What one copy's walk needs besides the geometry.
struct CopyWalk {
    const IspDownloadGeometry& g;
    const std::vector<uint16_t>& list;  // empty: no page list
    uint8_t location;
    uint8_t block;

    bool Listed(uint32_t page) const { return list.empty() || IspPageListed(list.data(), page); }
};

// Writes one copy: the header unit, the body units repeated up to the write
// limit, and a filler unit (or nothing) for every die of a page off the list.
int WriteCopy(VRXTest7081* job, const CopyWalk& walk, int copy, const IspImageUnits& units,
              const std::vector<uint8_t>& header, const std::vector<uint8_t>& body,
              const std::vector<uint8_t>& filler) {
    const IspDownloadGeometry& g = walk.g;
    const uint32_t unitBytes = g.unitSectors * kSector;
    uint32_t limit = IspWriteUnits(g, units.units);
    uint32_t written = 0;  // header and body units of this copy
    for (uint32_t u = 0; u < limit; ++u) {
        const IspUnitPlace place = IspUnitPlace7081(g, u);
        if (place.page >= g.pagesPerBlock) {
            // The block ends before the write limit (the list left pages
            // out): the spare units stop there. The image itself was found
            // to fit before the erase.
            if (written >= units.units) return 1;
            job->ErrorCode = kErrorCode + 1 + copy;
            return Fail(job, 6, kPhaseWrite, 8);
        }
        uint8_t sector[kSector];
        IspWriteCommandSector(g, walk.location, walk.block, place,
                              IspPlacementByte(g.unitSectors, units.units, written), sector);
        if (!walk.Listed(place.page)) {
            ++limit;
            if (g.noFiller) continue;
            if (!SCSICommandWrite(job, sector, filler.data(), unitBytes)) {
                return Fail(job, 6, kPhaseWrite, 6);
            }
            continue;
        }
        const bool isHeader = written == 0;
        const uint8_t* data =
            isHeader
                ? header.data()
                : body.data() + static_cast<size_t>((written - 1) % units.dataUnits) * unitBytes;
        if (!SCSICommandWrite(job, sector, data, unitBytes)) {
            job->ErrorCode = kErrorCode + 1 + copy;
            return Fail(job, 6, kPhaseWrite, isHeader ? 7 : 8);
        }
        ++written;
    }
    return 1;
}

// Reads one copy back into readBack (its first 1024 bytes from the header
// unit, then every further unit's data): 1 when every read went through.
int ReadCopy(VRXTest7081* job, const CopyWalk& walk, const IspImageUnits& units,
             std::vector<uint8_t>& readBack) {
    const IspDownloadGeometry& g = walk.g;
    const uint32_t sectors = g.split ? g.unitSectors / 2 : g.unitSectors;
    const uint32_t dataBytes = sectors * kSector;
    std::vector<uint8_t> unit((sectors + 1) * kSector);
    const uint32_t reads = IspReadUnits(g, units.units);
    std::fill(readBack.begin(), readBack.end(), 0);
    size_t filled = 0;
    uint32_t taken = 0;
    for (uint32_t h = 0; taken < reads; ++h) {
        const uint32_t u = g.split ? h / 2 : h;
        const IspUnitPlace place = IspUnitPlace7081(g, u);
        if (place.page >= g.pagesPerBlock) return 0;
        if (!walk.Listed(place.page)) continue;
        const uint32_t index = taken++;
        // The header unit's second half holds nothing but padding.
        if (g.split && index == 1) continue;
        uint8_t block[16];
        IspReadBlock(g, walk.location, walk.block, place, g.split && (h & 1) != 0, block);
        if (!VendorCmdRead7081(job->UsbMode, job->UsbPipeIn, job->UsbPipeOut, job->DriveHandle,
                               unit.data(), static_cast<uint32_t>(unit.size()), block)) {
            return 0;
        }
        const size_t take = index == 0 ? kIspHeaderBytes : dataBytes;
        const size_t n = std::min(take, readBack.size() - filled);
        std::memcpy(readBack.data() + filled, unit.data(), n);
        filled += n;
    }
    return 1;
}

// Whether a copy holds an image the drive may boot: 1 when its header unit
// reads back as an ISP header (the checksum of a body, an identity of
// text), 0 when it reads erased (no image), -1 when it cannot be read or
// reads as neither (no answer of the drive's to go by).
int CopyHoldsImage(VRXTest7081* job, const CopyWalk& walk) {
    const IspDownloadGeometry& g = walk.g;
    if (!walk.Listed(0)) return 0;
    const uint32_t sectors = g.split ? g.unitSectors / 2 : g.unitSectors;
    std::vector<uint8_t> unit((sectors + 1) * kSector);
    uint8_t block[16];
    IspReadBlock(g, walk.location, walk.block, IspUnitPlace7081(g, 0), false, block);
    if (!VendorCmdRead7081(job->UsbMode, job->UsbPipeIn, job->UsbPipeOut, job->DriveHandle,
                           unit.data(), static_cast<uint32_t>(unit.size()), block)) {
        return -1;
    }
    if (IspHeaderShape7081(unit.data(), kIspHeaderBytes) == nullptr) return 1;
    const size_t data = static_cast<size_t>(sectors) * kSector;
    if (std::all_of(unit.begin(), unit.begin() + data, [](uint8_t b) { return b == 0xFF; })) {
        return 0;
    }
    TraceLog("[DL_ISP7081]: the header unit of copy %02X reads as neither an image nor erased\n",
             walk.block);
    return -1;
}

}  // namespace

IspDownloadGeometry IspDownloadGeometry7081(const uint8_t* r, const uint8_t* cid) {
    IspDownloadGeometry g;
    const uint8_t pageBits = r[43] & 0x0F;
    g.sectorsPerPage = (pageBits & 0x08) != 0   ? 64
                       : (pageBits & 0x04) != 0 ? 32
                       : (pageBits & 0x02) != 0 ? 16
                                                : 8;
    g.planes = static_cast<uint32_t>(r[45] >> 5) + 1;
    g.unitSectors = g.sectorsPerPage * g.planes;
    g.split = g.unitSectors >= 128;

    uint64_t channels = static_cast<uint64_t>(r[11] & 0x07) + 1;
    if ((r[10] & 0x01) != 0 && cid[62] != 0) channels <<= (cid[62] & 0x1F);
    g.ces = static_cast<uint32_t>((r[11] & 0x38) >> 3) + 1;
    // Kept past what the command can name, so the problem check sees it.
    g.channels = static_cast<uint32_t>(std::min<uint64_t>(channels, 0xFFFFFFFFu));
    g.interleave = static_cast<uint32_t>(std::min<uint64_t>(channels * g.ces, 0xFFFFFFFFu));

    const uint8_t blockBits = r[43];
    g.pagesPerBlock = (blockBits & 0x10) != 0   ? 128
                      : (blockBits & 0x20) != 0 ? 256
                      : (blockBits & 0x40) != 0 ? 192
                      : (blockBits & 0x80) != 0 ? 258
                      : (r[47] & 0x80) != 0     ? 512
                                                : 64;
    g.longMode = (r[47] & 0x26) != 0 || (r[44] & 0x01) != 0;
    g.noFiller =
        (r[47] & 0x26) != 0 || (r[42] & 0x80) != 0 || (r[44] & 0x10) != 0 || (r[44] & 0x01) != 0;
    g.pageList = (r[42] & 0x40) != 0 && !g.longMode;
    return g;
}

const char* IspGeometryProblem(const IspDownloadGeometry& g) {
    if (g.unitSectors == 0) return "no write unit";
    if (g.unitSectors > kIspMostUnitSectors7081) return "more sectors a unit than a command names";
    if (g.interleave == 0 || g.ces == 0) return "no die";
    if (g.channels > kMaxChannels) return "more channels than a command names";
    return nullptr;
}

IspImageUnits IspImageUnits7081(uint32_t imageBytes, uint32_t unitSectors) {
    IspImageUnits units;
    units.bodyBytes = imageBytes > kIspHeaderBytes ? imageBytes - kIspHeaderBytes : 0;
    const uint64_t unitBytes = static_cast<uint64_t>(unitSectors) * kSector;
    if (unitBytes == 0 || units.bodyBytes == 0) return units;
    units.dataUnits = static_cast<uint32_t>((units.bodyBytes + unitBytes - 1) / unitBytes);
    units.units = units.dataUnits + 1;
    return units;
}

uint32_t IspWriteUnits(const IspDownloadGeometry& g, uint32_t units) {
    const uint64_t wanted = units + 8ull * g.interleave;
    const uint64_t cap = static_cast<uint64_t>(g.pagesPerBlock) * g.interleave;
    return static_cast<uint32_t>(std::min<uint64_t>({wanted, cap, 0xFFFFFFFFu}));
}

uint32_t IspReadUnits(const IspDownloadGeometry& g, uint32_t units) {
    return g.split ? 2 * units : units;
}

IspUnitPlace IspUnitPlace7081(const IspDownloadGeometry& g, uint32_t unit) {
    IspUnitPlace place;
    if (g.interleave == 0 || g.ces == 0) return place;
    place.page = unit / g.interleave;
    const uint32_t die = unit % g.interleave;
    place.channel = die / g.ces;
    place.ce = die % g.ces;
    return place;
}

uint8_t IspPlacementByte(uint32_t unitSectors, uint32_t units, uint32_t written) {
    if (written == 0 || unitSectors == 0) return 0;
    const uint32_t entry = written - 1;
    // Past the table's 128 entries there is nothing to place: 0.
    if (entry >= kIspPlacementEntries) return 0;
    const uint32_t own = 256 / unitSectors;
    if (entry < own) return static_cast<uint8_t>(entry);
    const uint32_t following = units > own + 1 ? units - 1 - own : 0;
    if (entry - own < following) return static_cast<uint8_t>(entry - own);
    return 0;
}

void IspWriteCommandSector(const IspDownloadGeometry& g, uint8_t location, uint8_t block,
                           const IspUnitPlace& place, uint8_t placement, uint8_t sector[512]) {
    std::memset(sector, 0, kSector);
    sector[0] = 0xF1;
    sector[1] = 0x0B;
    sector[2] = location;
    sector[3] = block;
    sector[4] = static_cast<uint8_t>(place.page);
    // Pages past 255 (large blocks with many pages off the list) carry their
    // high byte here rather than wrap onto page 0.
    sector[7] = static_cast<uint8_t>(place.page >> 8);
    sector[8] = g.longMode ? 0x11 : 0x01;
    sector[10] = static_cast<uint8_t>(place.channel * 8 + place.ce);
    sector[11] = static_cast<uint8_t>(g.unitSectors);
    for (uint32_t q = 0; q < g.planes && 256 + 32 * (q + 1) <= kSector; ++q) {
        std::memset(sector + 256 + 32 * q, 0xE4, 32);
    }
    sector[257] = placement;
}

void IspReadBlock(const IspDownloadGeometry& g, uint8_t location, uint8_t block,
                  const IspUnitPlace& place, bool oddHalf, uint8_t out[16]) {
    std::memset(out, 0, 16);
    out[0] = 0xF0;
    out[1] = 0x0A;
    out[2] = location;
    out[3] = block;
    out[4] = static_cast<uint8_t>(place.page);
    out[7] = static_cast<uint8_t>(place.page >> 8);
    out[8] = static_cast<uint8_t>((g.longMode ? 0x15 : 0x05) | (oddHalf ? 0x80 : 0x00));
    out[10] = static_cast<uint8_t>(place.channel * 8 + place.ce);
    const uint32_t sectors = g.split ? g.unitSectors / 2 : g.unitSectors;
    out[11] = static_cast<uint8_t>(sectors + 1);
}

bool IspPageListed(const uint16_t* list, uint32_t page) {
    return std::find(list, list + kIspPageListSearched, page) != list + kIspPageListSearched;
}

uint32_t IspCopyCapacity(const IspDownloadGeometry& g, const uint16_t* list) {
    uint64_t pages = g.pagesPerBlock;
    if (list != nullptr) {
        pages = 0;
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) pages += IspPageListed(list, p) ? 1 : 0;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(pages * g.interleave, 0xFFFFFFFFu));
}

namespace {

// The step's body. copyByCopy: each copy is erased, written and read back
// before the next is touched (so a drive keeps one whole copy whatever
// fails); otherwise both are erased, then both written, then both read back.
int DownloadIsp7081(VRXTest7081* job, bool copyByCopy) {
    job->ErrorCode = kErrorCode;
    job->PhaseCode = 0;
    job->DetailCode = 0;
    job->SubCode = 0;
    SetPortStatusText7081(job, StatusText(job));

    uint8_t flashId[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, flashId, 1)) {
        job->DetailCode = job->PhaseCode;
        job->SubCode = 1;
        return 0;
    }
    // The copies go where the run took them from the drive; a reply naming
    // others (or block 0, or a system block) changes nothing on the drive.
    if (!TakeIspCopyBlocks7081(job, flashId)) return Fail(job, kPhaseCheck, kPhaseCheck, 1);
    uint8_t cid[2 * kSector] = {};
    if (!ReadInfoPage7081(job, flashId, cid, 2)) {
        return Fail(job, kPhaseCidRead, kPhaseCidRead, 11);
    }
    const IspDownloadGeometry g = IspDownloadGeometry7081(flashId, cid);
    std::vector<uint16_t> list;
    if (g.pageList) {
        uint8_t raw[2 * kSector] = {};
        uint8_t block[16] = {0xF0, 0x1B};
        block[11] = 2;
        if (!SCSICommandRead(job, block, raw, sizeof raw)) {
            return Fail(job, kPhasePageList, kPhasePageList, 2);
        }
        list.resize(kIspPageListEntries);
        for (uint32_t i = 0; i < kIspPageListEntries; ++i) {
            list[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        }
    }

    // The image is checked before it is copied, saved or sent: a missing or
    // oversized one never reaches the drive.
    const uint8_t* image = job->IspImage.get();
    const uint32_t imageBytes = job->IspImageSize;
    if (image == nullptr || imageBytes == 0 || imageBytes > kIspBufferBytes) {
        TraceLog("[DL_ISP7081]: ISP image %s (%u bytes)\n", image == nullptr ? "missing" : "size",
                 imageBytes);
        return Fail(job, 5, kPhaseTooLarge, 5);
    }
    if (job->MixFlashCheck != 0) {
        const std::string folder = platform::fs::ProgramFolder() + "\\File For Linux Tool";
        platform::fs::CreateDirectories(folder);
        const bool saved = WriteWhole(folder + "\\ISP.bin", image, imageBytes);
        // Without a drive the file is all the step makes.
        if (NoDevice()) return saved ? 1 : Fail(job, 12, kPhaseToolFile, 12);
    }

    if (static_cast<uint8_t>(g.unitSectors) != flashId[3] || IspGeometryProblem(g) != nullptr) {
        return Fail(job, 3, kPhaseGeometry, 3);
    }
    // Everything that can refuse the image is decided before the erase: a
    // refusal after it would leave the drive with no ISP at all.
    const IspImageUnits units = IspImageUnits7081(imageBytes, g.unitSectors);
    if (units.dataUnits == 0 || units.units > kIspMaxUnits ||
        units.units > IspCopyCapacity(g, list.empty() ? nullptr : list.data())) {
        return Fail(job, 5, kPhaseTooLarge, 5);
    }

    const uint8_t location = job->IspBlockHigh1;
    const uint8_t blocks[2] = {job->IspBlockLow1, job->IspBlockLow2};
    auto erase = [&](int copy) {
        uint8_t block[16] = {0xF0, 0x0C, location, blocks[copy]};
        block[11] = 1;
        uint8_t answer[kSector];
        return SCSICommandRead(job, block, answer, sizeof answer) != 0;
    };

    const uint32_t unitBytes = g.unitSectors * kSector;
    std::vector<uint8_t> header(unitBytes, 0);
    std::memcpy(header.data(), image, std::min(imageBytes, kIspHeaderBytes));
    // The last body unit is padded with zeros.
    std::vector<uint8_t> body(static_cast<size_t>(units.dataUnits) * unitBytes, 0);
    std::memcpy(body.data(), image + kIspHeaderBytes, units.bodyBytes);
    std::vector<uint8_t> filler;
    if (!list.empty() && !g.noFiller) {
        filler.resize(unitBytes);
        std::minstd_rand random(static_cast<uint32_t>(std::time(nullptr)));
        for (uint8_t& b : filler) b = static_cast<uint8_t>(random() & 0xFF);
    }

    // Sized to what the reads deliver: the header's 1024 bytes and D units.
    std::vector<uint8_t> readBack(kIspHeaderBytes + body.size());
    // A copy read back: 1 equal, 0 different (its read-back saved), -1 unread.
    auto verify = [&](int copy) {
        const CopyWalk walk{g, list, location, blocks[copy]};
        if (!ReadCopy(job, walk, units, readBack)) return -1;
        if (std::memcmp(readBack.data(), image, imageBytes) == 0) return 1;
        char name[32];
        std::snprintf(name, sizeof name, "\\Fail_ISPBlock%02X.bin", blocks[copy]);
        WriteWhole(platform::fs::ProgramFolder() + name, readBack.data(), imageBytes);
        return 0;
    };
    auto write = [&](int copy) {
        const CopyWalk walk{g, list, location, blocks[copy]};
        return WriteCopy(job, walk, copy, units, header, body, filler) != 0;
    };

    // A drive whose copies hold what it boots gets the new image one copy at
    // a time, each written and read back before the other is erased, so that
    // a refused write still leaves it one whole copy: a copy that holds no
    // image first, then the one that does. A drive with none gets the
    // step's own order.
    bool holds[2] = {false, false};
    if (!copyByCopy) {
        for (int copy = 0; copy < 2; ++copy) {
            const int found = CopyHoldsImage(job, CopyWalk{g, list, location, blocks[copy]});
            if (found < 0) return Fail(job, 9, kPhaseReadBack, 9);
            holds[copy] = found == 1;
        }
    }
    if (copyByCopy || holds[0] || holds[1]) {
        const int order[2] = {holds[0] && !holds[1] ? 1 : 0, holds[0] && !holds[1] ? 0 : 1};
        for (int copy : order) {
            if (!erase(copy)) return Fail(job, 4, kPhaseErase, 4);
            if (!write(copy)) return 0;
            const int verified = verify(copy);
            if (verified < 0) return Fail(job, 9, kPhaseReadBack, 9);
            if (verified == 0) return Fail(job, 10, kPhaseCompare, 10);
        }
        job->PhaseCode = 0;
        return 1;
    }

    for (int copy = 0; copy < 2; ++copy) {
        if (!erase(copy)) return Fail(job, 4, kPhaseErase, 4);
    }
    // Both copies are written before either is read back.
    for (int copy = 0; copy < 2; ++copy) {
        if (!write(copy)) return 0;
    }
    bool differs = false;
    for (int copy = 0; copy < 2; ++copy) {
        const int verified = verify(copy);
        if (verified < 0) return Fail(job, 9, kPhaseReadBack, 9);
        differs = differs || verified == 0;
    }
    if (differs) return Fail(job, 10, kPhaseCompare, 10);
    job->PhaseCode = 0;
    return 1;
}

}  // namespace

int DL_ISP7081(VRXTest7081* job) {
    return DownloadIsp7081(job, false);
}

int DownloadIspCopyByCopy7081(VRXTest7081* job) {
    return DownloadIsp7081(job, true);
}
