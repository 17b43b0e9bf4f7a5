#include "legacy_engine/legacy_isp_update.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "devio/ata_text.h"
#include "devio/byte_helpers.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_isp_download.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kStateIsp = 2;
constexpr uint32_t kListBytes = kIspListEntries7081 * 2;
constexpr uint32_t kPageLimit = 130;  // an image of this many pages does not fit

// Header places of the identity texts.
constexpr size_t kVendorAt = 192;
constexpr size_t kSerialAt = 268;
constexpr size_t kModelAt = 296;
constexpr size_t kFirmwareAt = 344;
constexpr size_t kCidAt = 384;
// Their IDENTIFY words, as byte offsets.
constexpr size_t kIdSerialAt = 20;    // words 10-19
constexpr size_t kIdFirmwareAt = 46;  // words 23-26
constexpr size_t kIdModelAt = 54;     // words 27-46
constexpr size_t kIdVendorAt = 258;   // words 129-159

constexpr uint32_t kPollTries = 10;
constexpr uint32_t kPollWaitMs = 1000;

// Error codes and details of the update.
constexpr uint32_t kErrFlashId = 2;
constexpr uint32_t kErrParameter = 10;
constexpr uint32_t kErrNotIsp = 155;
constexpr uint32_t kErrDump = 157;
constexpr uint32_t kErrErase = 158;
constexpr uint32_t kErrWrite = 159;
constexpr uint32_t kErrNotBack = 80;
constexpr uint32_t kErrIdentify = 9;
constexpr uint32_t kErrSerial = 72;
constexpr uint32_t kDetailList = 12;
constexpr uint32_t kDetailAlloc = 156;
constexpr uint32_t kDetailUnit = 36;
constexpr uint32_t kDetailPages = 37;
constexpr uint32_t kDetailUnread = 182;
constexpr uint32_t kDetailDiffers = 38;
// The dump's: the image runs on past what the copy gave, or the copy gave
// no image its own header describes.
constexpr uint32_t kDetailLonger = 37;
constexpr uint32_t kDetailNotValid = 38;
constexpr uint32_t kDetailCopiesDisagree = 39;
// The serial-number update's, in SubCode.
constexpr uint32_t kSubNotValid = 11;
constexpr uint32_t kSubLonger = 12;
constexpr uint32_t kSubCopyBlocks = 13;
constexpr uint32_t kSubCopiesDisagree = 14;
// The header's checksum of the body, which every update renews.
constexpr size_t kChecksumAt = 1020;

uint32_t CeilDiv(uint64_t a, uint64_t b) {
    return static_cast<uint32_t>((a + b - 1) / b);
}

// The lowest set bit of mask's low `bits` bits, or -1.
int LowestBit(uint8_t mask, int bits) {
    for (int i = 0; i < bits; ++i) {
        if ((mask >> i) & 1) return i;
    }
    return -1;
}

// Each pair of characters swapped, as ATA IDENTIFY keeps text.
void PutSwapped(uint8_t* out, const std::string& text) {
    SwapBytePairs(text.data(), out, text.size());
}

std::string SwappedText(const uint8_t* words, size_t bytes) {
    const std::string out = AtaText(words, bytes);
    return out.substr(0, out.find('\0'));
}

// The location bytes of ISP copy 0 or 1 (command bytes 2 and 3).
uint8_t CopyHigh(const uint8_t* reply, int copy) {
    return reply[564 + 2 * copy];
}
uint8_t CopyLow(const uint8_t* reply, int copy) {
    return reply[565 + 2 * copy];
}

bool Allocate(std::vector<uint8_t>& buffer, size_t size) {
    try {
        buffer.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Reads copy `copy` by the dump's walk into out until `limit` bytes are
// gathered or the walk ends: the bytes gathered, or -1 when a read failed.
int64_t GatherCopy(VRXTest7081* job, const uint8_t* reply, const IspGeometry7081& g,
                   const uint16_t* list, int copy, uint8_t* out, uint32_t limit) {
    if (!IspAddressable7081(g)) return -1;
    const uint32_t unit = IspDumpUnit7081(g);
    std::vector<uint8_t> page;
    if (!Allocate(page, (unit + 1) * kSector)) return -2;
    uint32_t gathered = 0;
    for (const IspDumpRead7081& read : IspDumpWalk7081(g, g.listInUse ? list : nullptr)) {
        if (gathered >= limit) break;
        uint8_t block[16] = {0xF0, 0x0A};
        block[2] = CopyHigh(reply, copy);
        block[3] = CopyLow(reply, copy);
        block[4] = static_cast<uint8_t>(read.block);
        block[7] = static_cast<uint8_t>(read.block >> 8);
        block[8] = static_cast<uint8_t>(0x05 + (read.pagePlane << 6) + (g.alternate ? 0x10 : 0));
        block[10] = static_cast<uint8_t>((read.way & 7) + (read.plane & 7) * 8);
        block[11] = static_cast<uint8_t>(unit + 1);
        if (!SCSICommandRead(job, block, page.data(), static_cast<uint32_t>(page.size()))) {
            return -1;
        }
        const uint32_t take = std::min(read.dataBytes, limit - gathered);
        std::memcpy(out + gathered, page.data(), take);
        gathered += take;
    }
    return gathered;
}

// Bytes [from, to) of the ISP header an update writes anew.
struct HeaderField {
    size_t from;
    size_t to;
};

// Whether two reads of the ISP header agree on every byte the update
// carries over from the copy it read (all but the fields it writes anew):
// the checksum covers only the body, so a byte the copy gave wrong in the
// header itself would otherwise go into both copies.
bool HeadersAgree(const uint8_t* read, const uint8_t* other,
                  std::initializer_list<HeaderField> rewritten) {
    for (size_t i = 0; i < kIspHeaderBytes7081; ++i) {
        const bool written =
            std::any_of(rewritten.begin(), rewritten.end(),
                        [i](const HeaderField& f) { return i >= f.from && i < f.to; });
        if (!written && read[i] != other[i]) {
            TraceLog("[HeadersAgree]: the ISP copies' headers differ at byte %zu (%02X, %02X)\n", i,
                     read[i], other[i]);
            return false;
        }
    }
    return true;
}

// A header that reads all erased or all zero is no image.
bool HeaderEmpty(const uint8_t* image) {
    return std::all_of(image, image + kIspHeaderBytes7081, [](uint8_t b) { return b == 0xFF; }) ||
           std::all_of(image, image + kIspHeaderBytes7081, [](uint8_t b) { return b == 0x00; });
}

bool AllZero(const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

// The most the serial-number update reads back: as much as the dump of the
// update gathers (the whole buffer, at most 129 pages), so that the image's
// own header decides its length, whatever image the job holds.
uint32_t SerialReadLimit(const IspGeometry7081& g) {
    const uint32_t unitBytes = g.pageBytes();
    uint32_t pages = CeilDiv(kIspBufferBytes7081 - kIspHeaderBytes7081, unitBytes) + 1;
    pages = std::min(pages, kIspMaxPages7081);
    // A unit that does not divide the buffer (three planes) would reach past it.
    return std::min(kIspHeaderBytes7081 + (pages - 1) * unitBytes, kIspBufferBytes7081);
}

}  // namespace

IspGeometry7081 IspGeometryOf7081(const uint8_t* reply, const uint8_t* parameter) {
    IspGeometry7081 g;
    const uint8_t r43 = reply[43];
    const int pageBit = LowestBit(r43, 4);
    g.sectorsPerPage = pageBit < 0 ? 8 : 8u << pageBit;
    constexpr uint32_t kBlockPages[4] = {128, 256, 192, 258};
    const int blockBit = LowestBit(static_cast<uint8_t>(r43 >> 4), 4);
    if (blockBit >= 0) {
        g.pagesPerBlock = kBlockPages[blockBit];
    } else {
        g.pagesPerBlock = (reply[47] & 0x80) != 0 ? 512 : 64;
    }
    g.planes = (reply[11] & 7) + 1;
    const uint32_t shift = parameter[62] & 0x1F;
    if ((reply[10] & 1) != 0 && shift != 0) g.planes <<= shift;
    g.ways = ((reply[11] >> 3) & 7) + 1;
    g.pagePlanes = (reply[45] >> 5) + 1;
    g.alternate = (reply[47] & 0x26) != 0 || (reply[44] & 0x01) != 0;
    g.listInUse = (reply[42] & 0x40) != 0 && !g.alternate;
    g.noFiller = (reply[47] & 0x26) != 0 || (reply[42] & 0x80) != 0 || (reply[44] & 0x11) != 0;
    return g;
}

bool IspAddressable7081(const IspGeometry7081& g) {
    return g.planes >= 1 && g.planes <= 8 && g.ways >= 1 && g.ways <= 8;
}

bool IspUnitFits7081(const IspGeometry7081& g) {
    return g.pageBytes() / kSector <= kIspMostUnitSectors7081;
}

bool IspPageListed7081(const uint16_t* list, uint32_t block) {
    return std::find(list, list + kIspListSearched7081, block) != list + kIspListSearched7081;
}

uint32_t IspDumpUnit7081(const IspGeometry7081& g) {
    const uint32_t unit = g.sectorsPerPage * g.pagePlanes;
    return unit >= 128 ? g.sectorsPerPage : unit;
}

std::vector<IspDumpRead7081> IspDumpWalk7081(const IspGeometry7081& g, const uint16_t* list) {
    std::vector<IspDumpRead7081> walk;
    if (!IspAddressable7081(g)) return walk;
    const uint32_t unit = IspDumpUnit7081(g);
    const bool big = unit != g.sectorsPerPage * g.pagePlanes;
    const uint32_t unitBytes = unit * kSector;
    // As many reads as fill the buffer: the header's, then a unit each, so
    // that the longest image a copy takes comes up whole.
    uint32_t pages = CeilDiv(kIspBufferBytes7081 - kIspHeaderBytes7081, unitBytes) + 1;
    // A copy runs over every plane and way of the block's pages, as the
    // write lays it down: one block's worth of reads would end inside an
    // image that a small page spreads over more.
    const uint64_t extent = g.pagesPerBlock * g.interleave() * (big ? g.pagePlanes : 1);
    pages = static_cast<uint32_t>(std::min<uint64_t>(pages, extent));
    uint32_t gathered = 0;
    for (uint32_t p = 0; p < pages; ++p) {
        IspDumpRead7081 read;
        read.index = p;
        const uint32_t stripe = big ? p / g.pagePlanes : p;  // the page command's place
        read.pagePlane = static_cast<uint8_t>(big ? p % g.pagePlanes : 0);
        read.block = static_cast<uint32_t>(stripe / g.interleave());
        if (read.block >= g.pagesPerBlock) break;  // past the block's pages
        read.way = static_cast<uint8_t>(stripe % g.ways);
        read.plane = static_cast<uint8_t>((stripe / g.ways) % g.planes);
        // The header page's other planes hold only the header's zeros: passed
        // over, they push the walk's end on as a page off the list does.
        if (big && read.pagePlane != 0 && read.way == 0 && read.plane == 0 && read.block == 0) {
            ++pages;
            continue;
        }
        // A page the list leaves out holds no ISP data: pass it over and go
        // one page further, so the image still comes whole.
        if (list != nullptr && !IspPageListed7081(list, read.block)) {
            ++pages;
            continue;
        }
        // The last read keeps what the buffer still has room for: a unit that
        // does not divide it (three planes) still brings the image's end.
        if (gathered >= kIspBufferBytes7081) break;
        read.dataBytes = std::min(walk.empty() ? kIspHeaderBytes7081 : unitBytes,
                                  kIspBufferBytes7081 - gathered);
        gathered += read.dataBytes;
        walk.push_back(read);
        if (walk.size() == kIspMaxPages7081) break;
    }
    return walk;
}

IspReadBack7081 CheckIspReadBack7081(const uint8_t* image, uint32_t read, uint32_t pageBytes,
                                     uint32_t* length) {
    *length = 0;
    if (image == nullptr || read < kIspHeaderBytes7081 || pageBytes == 0 || HeaderEmpty(image)) {
        return IspReadBack7081::kNotValid;
    }
    const uint64_t want = GetBigEndian32(image + kCidChecksumAt7081);
    // The sum only grows (a megabyte of bytes cannot wrap it), so the first
    // length that reaches it is the one.
    uint64_t sum = 0;
    uint32_t end = kIspHeaderBytes7081;
    while (sum < want && end < read) sum += image[end++];
    if (sum < want) {
        // Past what the buffer still holds even of 0xFF bytes, no image of
        // this length could be read whole: the checksum is no image's.
        const uint64_t room =
            static_cast<uint64_t>(kIspBufferBytes7081 - std::min(read, kIspBufferBytes7081));
        return want - sum > 0xFF * room ? IspReadBack7081::kNotValid
                                        : IspReadBack7081::kLongerThanRead;
    }
    if (sum > want || end < kIspIdentifyAt7081 + kSector) return IspReadBack7081::kNotValid;
    // The write pads the image's last page with zeros: anything else there
    // is no image of this length (an erased tail that happened to reach the
    // sum, say).
    const uint64_t body = end - kIspHeaderBytes7081;
    uint64_t pageEnd = kIspHeaderBytes7081 + (body + pageBytes - 1) / pageBytes * pageBytes;
    if (!AllZero(image + end, image + std::min<uint64_t>(pageEnd, read))) {
        return IspReadBack7081::kNotValid;
    }
    // Whole pages of zeros after it are the image's own: the copy goes on
    // with the body again, never with a page of zeros.
    uint64_t zeros = pageEnd;
    while (zeros + pageBytes <= read && AllZero(image + zeros, image + zeros + pageBytes)) {
        zeros += pageBytes;
    }
    *length = static_cast<uint32_t>(zeros > pageEnd ? zeros : end);
    return IspReadBack7081::kWhole;
}

uint32_t IspImagePages7081(const IspGeometry7081& g, uint32_t imageSize) {
    if (imageSize <= kIspHeaderBytes7081) return 0;
    return CeilDiv(imageSize - kIspHeaderBytes7081, g.pageBytes()) + 1;
}

uint8_t IspPlacementByte7081(uint32_t written, uint32_t imagePages, uint32_t unitSectors) {
    if (written == 0 || unitSectors == 0) return 0;
    const uint32_t entry = written - 1;
    const uint32_t first = 256 / unitSectors;  // pages of the first run
    if (entry >= 128) return 0;                // the firmware's table holds 128
    if (entry < first) return static_cast<uint8_t>(entry);
    const uint32_t i = entry - first;
    if (imagePages > first + 1 && i < imagePages - 1 - first) return static_cast<uint8_t>(i);
    return 0;
}

std::vector<IspPageWrite7081> IspWritePlan7081(const IspGeometry7081& g, uint32_t imageSize,
                                               const uint16_t* list, bool* complete) {
    std::vector<IspPageWrite7081> plan;
    if (!IspAddressable7081(g)) {
        if (complete != nullptr) *complete = false;
        return plan;
    }
    const uint32_t pages = IspImagePages7081(g, imageSize);
    const uint64_t interleave = g.interleave();
    const uint64_t extent = static_cast<uint64_t>(g.pagesPerBlock) * interleave;
    uint64_t limit = std::min<uint64_t>(pages + 8 * interleave, extent);
    const uint32_t unitSectors = g.sectorsPerPage * g.pagePlanes;
    uint32_t written = 0;
    for (uint64_t p = 0; p < limit && p < extent && pages != 0; ++p) {
        IspPageWrite7081 w;
        w.index = static_cast<uint32_t>(p);
        w.block = static_cast<uint32_t>(p / interleave);
        w.way = static_cast<uint8_t>(p % g.ways);
        w.plane = static_cast<uint8_t>((p / g.ways) % g.planes);
        w.placement = IspPlacementByte7081(written, pages, unitSectors);
        if (list != nullptr && !IspPageListed7081(list, w.block)) {
            ++limit;
            if (!g.noFiller) {
                w.kind = IspPageWrite7081::kFiller;
                plan.push_back(w);
            }
            continue;
        }
        if (written == 0) {
            w.kind = IspPageWrite7081::kHeader;
        } else {
            w.kind = IspPageWrite7081::kBody;
            // The image repeats from its first body page to the page limit.
            w.offset = kIspHeaderBytes7081 + ((written - 1) % (pages - 1)) * g.pageBytes();
        }
        plan.push_back(w);
        ++written;
    }
    if (complete != nullptr) *complete = pages != 0 && written >= pages;
    return plan;
}

void PatchIdentifyModel7081(VRXTest7081* job, uint8_t* image) {
    const std::string text = PaddedText(job->ModelName, sizeof job->ModelName, 40, ' ');
    PutSwapped(image + kModelAt, text);
    PutSwapped(image + kIspIdentifyAt7081 + kIdModelAt, text);
}

void PatchIdentifyFirmware7081(VRXTest7081* job, uint8_t* image) {
    const std::string text = PaddedText(job->FirmwareVersion, sizeof job->FirmwareVersion, 8, ' ');
    // The header keeps the revision as plain text; IDENTIFY as ATA words.
    std::memcpy(image + kFirmwareAt, text.data(), text.size());
    PutSwapped(image + kIspIdentifyAt7081 + kIdFirmwareAt, text);
}

void PatchIdentifyText62_7081(VRXTest7081* job, uint8_t* image) {
    const std::string text = PaddedText(job->VendorText, sizeof job->VendorText, 62, '\0');
    PutSwapped(image + kVendorAt, text);
    PutSwapped(image + kIspIdentifyAt7081 + kIdVendorAt, text);
}

void PatchIdentifySerial7081(VRXTest7081* job, uint8_t* image) {
    const std::string text = PaddedText(job->SerialNumber, sizeof job->SerialNumber, 20, ' ');
    PutSwapped(image + kSerialAt, text);
    PutSwapped(image + kIspIdentifyAt7081 + kIdSerialAt, text);
}

int ReadISPInfo7081(VRXTest7081* job, uint16_t* list512) {
    uint8_t block[16] = {0xF0, 0x1B};
    block[11] = kListBytes / kSector;
    uint8_t raw[kListBytes] = {};
    const int ok = SCSICommandRead(job, block, raw, sizeof raw);
    if (ok) {
        for (uint32_t i = 0; i < kIspListEntries7081; ++i) {
            list512[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        }
    }
    return ok;
}

int DumpOriginalISP7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                        uint16_t* list512, uint8_t* image) {
    job->ErrorCode = kErrDump;
    const IspGeometry7081 g = IspGeometryOf7081(reply, parameter);
    if (g.listInUse && !ReadISPInfo7081(job, list512)) {
        job->ErrorDetail = kDetailList;
        return 0;
    }
    const int64_t gathered = GatherCopy(job, reply, g, list512, 0, image, kIspBufferBytes7081);
    if (gathered == -2) job->ErrorDetail = kDetailAlloc;
    if (gathered < 0) return 0;
    // What goes back must be the whole image the copy holds, by its own
    // header; never what the reads happened to gather.
    uint32_t length = 0;
    switch (CheckIspReadBack7081(image, static_cast<uint32_t>(gathered), g.pageBytes(), &length)) {
        case IspReadBack7081::kWhole:
            break;
        case IspReadBack7081::kLongerThanRead:
            TraceLog("[DumpOriginalISP7081]: the image runs on past the %lld bytes read\n",
                     static_cast<long long>(gathered));
            job->ErrorDetail = kDetailLonger;
            return 0;
        case IspReadBack7081::kNotValid:
            TraceLog(
                "[DumpOriginalISP7081]: the %lld bytes read hold no image its header "
                "describes\n",
                static_cast<long long>(gathered));
            job->ErrorDetail = kDetailNotValid;
            return 0;
    }
    job->IspImageSize = length;
    return 1;
}

int EraseISPCopy7081(VRXTest7081* job, const uint8_t* reply, int copy) {
    job->ErrorCode = kErrErase;
    uint8_t block[16] = {0xF0, 0x0C};
    block[2] = CopyHigh(reply, copy);
    block[3] = CopyLow(reply, copy);
    block[11] = 1;  // the one sector its answer takes
    uint8_t answer[kSector];
    return SCSICommandRead(job, block, answer, sizeof answer);
}

int EraseISPBlocks7081(VRXTest7081* job, const uint8_t* reply) {
    for (int copy = 0; copy < 2; ++copy) {
        if (!EraseISPCopy7081(job, reply, copy)) return 0;
    }
    job->ErrorCode = 0;
    return 1;
}

int WriteISPCopy7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                     const uint16_t* list512, const uint8_t* image, int copy) {
    job->ErrorCode = kErrWrite;
    const IspGeometry7081 g = IspGeometryOf7081(reply, parameter);
    if (!IspUnitFits7081(g)) {
        job->ErrorDetail = kDetailUnit;
        return 0;
    }
    const uint32_t size = job->IspImageSize;
    const uint32_t pages = IspImagePages7081(g, size);
    bool complete = false;
    const std::vector<IspPageWrite7081> plan =
        IspWritePlan7081(g, size, g.listInUse ? list512 : nullptr, &complete);
    if (image == nullptr || size > kIspBufferBytes7081 || pages >= kPageLimit || !complete) {
        job->ErrorDetail = kDetailPages;
        return 0;
    }
    const uint32_t pageBytes = g.pageBytes();
    std::vector<uint8_t> data;
    std::vector<uint8_t> filler;
    if (!Allocate(data, pageBytes) || (g.listInUse && !Allocate(filler, pageBytes))) {
        job->ErrorDetail = kDetailAlloc;
        return 0;
    }
    if (g.listInUse) {
        std::mt19937 random(
            static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
        for (uint8_t& b : filler) b = static_cast<uint8_t>(random());
    }
    for (const IspPageWrite7081& w : plan) {
        uint8_t sector[kSector] = {0xF1, 0x0B};
        sector[2] = CopyHigh(reply, copy);
        sector[3] = CopyLow(reply, copy);
        sector[4] = static_cast<uint8_t>(w.block);
        sector[7] = static_cast<uint8_t>(w.block >> 8);
        sector[8] = static_cast<uint8_t>(0x01 + (g.alternate ? 0x10 : 0));
        sector[10] = static_cast<uint8_t>((w.way & 7) + (w.plane & 7) * 8);
        sector[11] = static_cast<uint8_t>(pageBytes / kSector);  // the data phase's sectors
        for (uint32_t k = 0; k < g.pagePlanes && k < 8; ++k) {
            std::memset(sector + 256 + 32 * k, 0xE4, 32);
        }
        sector[257] = w.placement;
        const uint8_t* out = data.data();
        std::fill(data.begin(), data.end(), 0);
        if (w.kind == IspPageWrite7081::kFiller) {
            out = filler.data();
        } else if (w.kind == IspPageWrite7081::kHeader) {
            std::memcpy(data.data(), image, kIspHeaderBytes7081);
        } else {
            std::memcpy(data.data(), image + w.offset, std::min(pageBytes, size - w.offset));
        }
        if (!SCSICommandWrite(job, sector, out, pageBytes)) {
            job->ErrorCode = kErrWrite;  // the write's code, not the command layer's
            return 0;
        }
    }
    return 1;
}

int UpdateISPBlocks7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                        const uint16_t* list512, const uint8_t* image) {
    for (int copy = 0; copy < 2; ++copy) {
        if (!WriteISPCopy7081(job, reply, parameter, list512, image, copy)) return 0;
    }
    return 1;
}

int VerifyISPCopy7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                      const uint16_t* list512, const uint8_t* image, int copy) {
    job->ErrorCode = kErrWrite;
    const IspGeometry7081 g = IspGeometryOf7081(reply, parameter);
    const uint32_t size = job->IspImageSize;
    std::vector<uint8_t> back;
    if (!Allocate(back, kIspBufferBytes7081)) {
        job->ErrorDetail = kDetailAlloc;
        return 0;
    }
    const int64_t gathered = GatherCopy(job, reply, g, list512, copy, back.data(), size);
    if (gathered < 0) {
        job->ErrorDetail = gathered == -2 ? kDetailAlloc : kDetailUnread;
        return 0;
    }
    if (gathered != size || std::memcmp(back.data(), image, size) != 0) {
        job->ErrorDetail = kDetailDiffers;
        return 0;
    }
    return 1;
}

int UpdateISPProcedure7081(VRXTest7081* job) {
    job->ErrorDetail = 0;  // a detail is only ever this run's
    SetPortStatusText7081(job, "Initial ....");
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) {
        job->ErrorCode = kErrFlashId;
        return 0;
    }
    if (reply[4] != kStateIsp) {
        job->ErrorCode = kErrNotIsp;
        return 0;
    }
    // The copies read, erased and written are the ones the drive keeps its
    // ISP in, never blocks a broken reply names.
    if (!TakeIspCopyBlocks7081(job, reply)) {
        job->ErrorCode = kErrFlashId;
        return 0;
    }
    uint8_t parameter[kSector];
    if (!ReadParameter7081(job, parameter)) {
        job->ErrorCode = kErrParameter;
        return 0;
    }

    // A page unit the write command cannot name would reach the drive as
    // another size: refused before anything is read or erased.
    const IspGeometry7081 g = IspGeometryOf7081(reply, parameter);
    if (!IspUnitFits7081(g)) {
        TraceLog("[UpdateISPProcedure7081]: a page of %u sectors does not fit the write's byte\n",
                 g.pageBytes() / kSector);
        job->ErrorCode = kErrWrite;
        job->ErrorDetail = kDetailUnit;
        return 0;
    }

    SetPortStatusText7081(job, "Dump original ISP  ....");
    job->ErrorCode = kErrDump;
    std::vector<uint8_t> image;
    if (!Allocate(image, kIspBufferBytes7081)) {
        job->ErrorDetail = kDetailAlloc;
        return 0;
    }
    uint16_t list[kIspListEntries7081] = {};
    // Nothing is erased before the dump is known to be the whole image the
    // copy holds, and one that the copies can take back whole.
    if (!DumpOriginalISP7081(job, reply, parameter, list, image.data())) return 0;
    bool complete = false;
    IspWritePlan7081(g, job->IspImageSize, g.listInUse ? list : nullptr, &complete);
    if (IspImagePages7081(g, job->IspImageSize) >= kPageLimit || !complete) {
        job->ErrorCode = kErrWrite;
        job->ErrorDetail = kDetailPages;
        return 0;
    }

    // The second copy's header: what the update carries over from the
    // first must be what both hold.
    uint8_t other[kIspHeaderBytes7081];
    if (GatherCopy(job, reply, g, list, 1, other, sizeof other) !=
        static_cast<int64_t>(sizeof other)) {
        job->ErrorDetail = kDetailNotValid;
        return 0;
    }
    const auto& on = job->UpdateItems;
    const bool serial = on[kUpdateSerialNumber] && job->SnMethod != 1;
    if (!HeadersAgree(image.data(), other,
                      {{kModelAt, on[kUpdateModelName] ? kModelAt + 40 : kModelAt},
                       {kFirmwareAt, on[kUpdateFirmwareVersion] ? kFirmwareAt + 8 : kFirmwareAt},
                       {kVendorAt, on[kUpdateVendorSpecific] ? kVendorAt + 62 : kVendorAt},
                       {kCidAt, on[kUpdateCid] ? kCidAt + 128 : kCidAt},
                       {kSerialAt, serial ? kSerialAt + 20 : kSerialAt},
                       {kChecksumAt, kIspHeaderBytes7081}})) {
        job->ErrorDetail = kDetailCopiesDisagree;
        return 0;
    }

    SetPortStatusText7081(job, "Update CID & ID information  ....");
    uint8_t* bytes = image.data();
    if (job->UpdateItems[kUpdateModelName]) PatchIdentifyModel7081(job, bytes);
    if (job->UpdateItems[kUpdateFirmwareVersion]) PatchIdentifyFirmware7081(job, bytes);
    if (job->UpdateItems[kUpdateVendorSpecific]) PatchIdentifyText62_7081(job, bytes);
    if (job->UpdateItems[kUpdateCid]) std::memcpy(bytes + kCidAt, job->CidBytes, 128);
    if (job->UpdateItems[kUpdateSerialNumber] && job->SnMethod != 1) {
        PatchIdentifySerial7081(job, bytes);
    }
    // The identity lies in the body too: the header's checksum follows it,
    // so the image stays one that a later read-back takes as whole.
    PutCidImageChecksum7081(bytes, job->IspImageSize);

    // One copy at a time, each read back before the other is touched, so
    // that a failure leaves one whole copy to boot from.
    for (int copy = 0; copy < 2; ++copy) {
        SetPortStatusText7081(job, "Erase ISP Blocks ....");
        if (!EraseISPCopy7081(job, reply, copy)) return 0;
        SetPortStatusText7081(job, "Update ISP  ....");
        if (!WriteISPCopy7081(job, reply, parameter, list, bytes, copy)) return 0;
        if (!VerifyISPCopy7081(job, reply, parameter, list, bytes, copy)) return 0;
    }
    return 1;
}

int CardReset7081(VRXTest7081* job) {
    SetPortStatusText7081(job, "Card Reset ...");
    if (!DoResetCPU7081(job) || !DoTestUnitReady7081(job)) return 0;
    SetPortStatusText7081(job, "Check ISP running");
    job->ErrorCode = kErrNotBack;
    if (g_TesterType.load(std::memory_order_relaxed) == 1) {
        bool present = false;
        for (uint32_t i = 0; i < kPollTries && !present; ++i) {
            VendorWait(kPollWaitMs);
            uint8_t cdb[16] = {0xF8, 0x00};
            cdb[11] = 1;
            uint8_t answer[16] = {};
            present = SendPortCDB(job, cdb, answer, sizeof answer, 0) && (answer[7] & 1) != 0;
        }
        if (!present) {
            job->SubCode = 1;
            return 0;
        }
    }
    for (uint32_t i = 0; i < kPollTries; ++i) {
        VendorWait(kPollWaitMs);
        uint8_t reply[kFlashIdReplyBytes];
        if (ReadFlashID7081(job, reply, 0) && reply[4] == kStateIsp) return 1;
    }
    return 0;
}

int ReadSerialToList7081(VRXTest7081* job) {
    uint8_t identify[kSector];
    if (!ReadIdentify7081(job, identify)) {
        job->ErrorCode = kErrIdentify;
        return 0;
    }
    if (job->ListCtrl == nullptr) return 1;
    const int port = static_cast<int>(job->PortIndex) + 1;
    if (job->UpdateItems[kUpdateSerialNumber] && SerialColumnIndex >= 1) {
        job->ListCtrl->Cell(port, PortCell::kSerial, SwappedText(identify + kIdSerialAt, 20));
    }
    if (job->UpdateItems[kUpdateModelName] && ModelColumnIndex >= 1) {
        job->ListCtrl->Cell(port, PortCell::kModel, SwappedText(identify + kIdModelAt, 40));
    }
    if (job->UpdateItems[kUpdateFirmwareVersion] && FirmwareColumnIndex >= 1) {
        job->ListCtrl->Cell(port, PortCell::kFirmware, SwappedText(identify + kIdFirmwareAt, 8));
    }
    return 1;
}

int UpdateISPSerialNumber7081(VRXTest7081* job) {
    job->SubCode = 0;
    job->ErrorCode = kErrSerial;
    SetPortStatusText7081(job, "Update ISP Serialnumber");
    std::vector<uint8_t> image;
    if (!Allocate(image, kIspBufferBytes7081)) {
        job->SubCode = 2;
        return 0;
    }
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) {
        job->SubCode = 1;
        return 0;
    }
    if (reply[3] == 0) {
        job->SubCode = 3;
        return 0;
    }
    // The copy read here and the two the download writes are the ones this
    // reply names, and they must be copies.
    if (!TakeIspCopyBlocks7081(job, reply)) {
        job->SubCode = kSubCopyBlocks;
        return 0;
    }
    // The page size by the rule of the dump and the download, so that the
    // planes read here are the ones they wrote. No plane shift on this road.
    const uint8_t noShift[kSector] = {};
    const IspGeometry7081 g = IspGeometryOf7081(reply, noShift);
    const uint32_t planeBytes = g.sectorsPerPage * kSector;
    std::vector<uint8_t> plane;
    if (!Allocate(plane, planeBytes + kSector)) {
        job->SubCode = 4;
        return 0;
    }
    // Units on pages the list leaves out are filler, not image.
    uint16_t list[kIspListEntries7081] = {};
    if (g.listInUse && !ReadISPInfo7081(job, list)) {
        job->SubCode = 9;
        return 0;
    }
    const uint32_t limit = SerialReadLimit(g);
    const uint64_t extent = g.pagesPerBlock * g.interleave();
    uint32_t gathered = 0;
    bool header = true;
    for (uint64_t unit = 0; unit < extent && unit <= 0xFFFF && gathered < limit; ++unit) {
        if (g.listInUse && !IspPageListed7081(list, static_cast<uint32_t>(unit / g.interleave()))) {
            continue;
        }
        for (uint32_t j = 0; j < g.pagePlanes && gathered < limit; ++j) {
            uint8_t block[16] = {0xF0, 0x33};
            block[2] = reply[564];
            block[3] = reply[565];
            block[8] = static_cast<uint8_t>(0x11 + (j << 6));
            block[9] = static_cast<uint8_t>(unit >> 8);
            block[10] = static_cast<uint8_t>(unit);
            block[11] = static_cast<uint8_t>(g.sectorsPerPage + 1);
            if (!SCSICommandRead(job, block, plane.data(), static_cast<uint32_t>(plane.size()))) {
                job->SubCode = 9;
                return 0;
            }
            // The header page gives its first 1024 bytes, from its first plane.
            if (header && j != 0) continue;
            const uint32_t take =
                std::min(header ? kIspHeaderBytes7081 : planeBytes, limit - gathered);
            std::memcpy(image.data() + gathered, plane.data(), take);
            gathered += take;
        }
        header = false;
    }
    // Nothing goes down (and nothing is erased) unless the whole image that
    // the copy's own header describes came up.
    uint32_t size = 0;
    const IspReadBack7081 back = CheckIspReadBack7081(image.data(), gathered, g.pageBytes(), &size);
    if (back != IspReadBack7081::kWhole) {
        TraceLog("[UpdateISPSerialNumber7081]: the %u bytes read back %s\n", gathered,
                 back == IspReadBack7081::kLongerThanRead ? "end inside the image"
                                                          : "hold no image its header describes");
        job->SubCode = back == IspReadBack7081::kLongerThanRead ? kSubLonger : kSubNotValid;
        return 0;
    }
    // The second copy's header, read the same way: what goes back into
    // both copies besides the serial number must be what both hold.
    {
        uint8_t block[16] = {0xF0, 0x33};
        block[2] = reply[566];
        block[3] = reply[567];
        block[8] = 0x11;
        block[11] = static_cast<uint8_t>(g.sectorsPerPage + 1);
        if (!SCSICommandRead(job, block, plane.data(), static_cast<uint32_t>(plane.size()))) {
            job->SubCode = 9;
            return 0;
        }
        if (!HeadersAgree(image.data(), plane.data(),
                          {{kSerialAt, kSerialAt + 20}, {kChecksumAt, kIspHeaderBytes7081}})) {
            job->SubCode = kSubCopiesDisagree;
            return 0;
        }
    }
    PatchIdentifySerial7081(job, image.data());
    PutCidImageChecksum7081(image.data(), size);
    LegacyImage held(new (std::nothrow) uint8_t[size]);
    if (!held) {
        job->SubCode = 2;
        return 0;
    }
    std::memcpy(held.get(), image.data(), size);
    job->IspImage = held;
    job->IspImageSize = size;
    // The drive boots from these copies: one is written and read back whole
    // before the other is erased, so that it always keeps one. The download
    // leaves its own codes; this step's stay in front of them.
    const int downloaded = DownloadIspCopyByCopy7081(job);
    job->ErrorCode = kErrSerial;
    if (!downloaded) {
        job->SubCode = 10;
        return 0;
    }
    return 1;
}
