// The program/erase (PE) test records that the VX7081's RDT firmware leaves
// in the flash, one block row a loop, and their read (F0 33 with byte 13 =
// 2); and the information page with the drive's serial.
//
// A loop's record is a byte stream, one byte a unit of the drive (channel
// fastest, then CE, plane, page, block; the block count is the one the
// flash-ID reply names), each byte its kind in bits 7-6 (0 correctable,
// 1 erase fail, 2 program fail, 3 uncorrectable) and its error bits in 5-0.
// The firmware lays it into its block row a page at a time, page number g
// holding stream bytes g x P x S x 512 on (P planes of S sectors, plane 0
// first), page g on die g mod I (I = channels x CEs, channel first) at page
// g / I, as the page-number read counts; a stream longer than the row ends
// where the row does, the last page is padded with zeros. Each plane's page carries the
// record mark in its spare bytes: byte 3 the loop, bytes 4-7 "LOOP".
//
// Read (F0 33, byte 13 = 2): bytes 2-3 the block row, byte 8 = 0x05 with the
// plane in bits 6-7 (this firmware keeps no whole-drive strong-page mode:
// bit 4 is refused), bytes 9-10 the page number, byte 11 = S + 1. The reply
// is the plane's S sectors, then a trailer sector: the spare bytes' first 32
// at its start, zeros after. A page the firmware never wrote reads as
// erased: 0xFF data and a trailer of 0xFF, without the mark.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "sim/drive/byte_order.h"
#include "sim/drive/rig_internal.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kPeReadMode = 0x05;
constexpr uint32_t kTrailerBytes = 32;
constexpr uint32_t kSerialAt = 5932;
constexpr uint32_t kSerialChars = 20;
constexpr uint32_t kSystemBlocks = 4;

}  // namespace

void Vx7081Controller::RecordPeLoops() {
    const FlashGeometry& g = flash_.geometry();
    if (profile_.peRecords.empty()) return;
    const uint32_t dies = Interleave();
    const uint32_t planeBytes = SectorsPerPage() * kSectorSize;
    const uint64_t pageBytes = uint64_t{planeBytes} * static_cast<uint32_t>(g.planes);
    // The block count the flash-ID reply names.
    const uint64_t blocks =
        std::min<uint64_t>(uint64_t{g.blocksPerPlane} * static_cast<uint32_t>(g.planes), 0xFFFF);
    const uint64_t length = std::min<uint64_t>(
        dies * uint64_t{static_cast<uint32_t>(g.planes)} * g.pagesPerBlock * blocks,
        pageBytes * g.pagesPerBlock * dies);
    std::vector<uint8_t> stream(length);
    std::vector<uint8_t> raw(g.rawPageBytes());
    for (const Vx7081Profile::PeRecord& record : profile_.peRecords) {
        std::fill(stream.begin(), stream.end(), static_cast<uint8_t>(profile_.peEccBits & 0x3F));
        for (const Vx7081Profile::PeByte& b : profile_.peBytes) {
            if (b.loop == record.loop && b.position < length) stream[b.position] = b.value;
        }
        for (uint64_t number = 0; number * pageBytes < length; ++number) {
            int channel = 0, ce = 0;
            DieOfNumber(static_cast<uint32_t>(number % dies), &channel, &ce);
            const uint32_t page = static_cast<uint32_t>(number / dies);
            if (!DiePresent(ce, channel)) continue;
            for (int plane = 0; plane < g.planes; ++plane) {
                const uint64_t from =
                    number * pageBytes + uint64_t{planeBytes} * static_cast<uint32_t>(plane);
                std::fill(raw.begin(), raw.end(), 0xFF);
                std::fill(raw.begin(), raw.begin() + planeBytes, 0);
                if (from < length) {
                    std::memcpy(raw.data(), stream.data() + from,
                                static_cast<size_t>(std::min<uint64_t>(planeBytes, length - from)));
                }
                uint8_t* spare = raw.data() + g.pageBytes;
                std::memset(spare, 0, std::min(kTrailerBytes, g.spareBytes));
                spare[3] = record.loop;
                std::memcpy(spare + 4, "LOOP", 4);
                // A bad block keeps its pages erased: the record ends there.
                flash_.Program({channel, ce, plane, record.block, page}, raw.data(),
                               g.rawPageBytes());
            }
        }
    }
}

bool Vx7081Controller::OpPeRead() {
    const FlashGeometry& g = flash_.geometry();
    const uint8_t mode = pending_[8];
    const uint32_t plane = mode >> 6;
    const uint32_t sectors = SectorsPerPage();
    if ((mode & 0x3F) != kPeReadMode || plane >= static_cast<uint32_t>(g.planes) ||
        pending_[11] != sectors + 1) {
        return false;
    }
    const uint32_t number = Be16(&pending_[9]);
    int channel = 0, ce = 0;
    DieOfNumber(number % Interleave(), &channel, &ce);
    const FlashAddress at{channel, ce, static_cast<int>(plane), Be16(&pending_[2]),
                          number / Interleave()};
    if (!DiePresent(ce, channel) || !flash_.Contains(at)) return false;
    std::vector<uint8_t> raw(g.rawPageBytes());
    if (!flash_.Read(at, raw.data())) return false;
    uint8_t* out = BeginReply((sectors + 1) * kSectorSize);
    std::memcpy(out, raw.data(), sectors * kSectorSize);
    uint8_t* trailer = out + sectors * kSectorSize;
    std::memset(trailer, 0, kSectorSize);
    std::memcpy(trailer, raw.data() + g.pageBytes, std::min(kTrailerBytes, g.spareBytes));
    return true;
}

void Vx7081Controller::ProgramInfoUnit(const std::vector<uint8_t>& info,
                                       const std::string& serial) {
    const FlashGeometry& g = flash_.geometry();
    const uint32_t planeBytes = SectorsPerPage() * kSectorSize;
    std::vector<uint8_t> unit(static_cast<size_t>(planeBytes) * static_cast<uint32_t>(g.planes),
                              0xFF);
    std::copy(info.begin(), info.begin() + std::min(info.size(), unit.size()), unit.begin());
    const bool serialFits = kSerialAt + kSerialChars <= unit.size();
    if (serialFits) {
        // Kept as 16-bit words, each with its two bytes swapped; blank-padded.
        PutAtaText(unit.data() + kSerialAt, serial, kSerialChars);
    }
    for (int plane = 0; plane < g.planes; ++plane) {
        const uint32_t from = planeBytes * static_cast<uint32_t>(plane);
        const bool holdsInfo = plane == 0;
        const bool holdsSerial =
            serialFits && kSerialAt < from + planeBytes && kSerialAt + kSerialChars > from;
        if (!holdsInfo && !holdsSerial) continue;
        flash_.Program({0, 0, plane, profile_.infoBlock, kInfoPage}, unit.data() + from,
                       planeBytes);
    }
}

const char* ParsePeKeys(const RigFile& file, const std::string& section, Vx7081Profile* profile) {
    const FlashGeometry& g = profile->geometry;
    // Each entry a colon-separated set of numbers within its limits.
    auto entries = [&](const char* key, std::vector<uint64_t> limits,
                       std::vector<std::vector<uint64_t>>* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            std::vector<uint64_t> fields;
            std::istringstream parts(word);
            std::string part;
            while (std::getline(parts, part, ':')) {
                std::optional<uint64_t> v = ParseNumber(part);
                if (!v || fields.size() >= limits.size() || *v > limits[fields.size()]) {
                    return false;
                }
                fields.push_back(*v);
            }
            if (fields.size() != limits.size()) return false;
            out->push_back(fields);
        }
        return true;
    };
    std::vector<std::vector<uint64_t>> loops, bytes;
    if (!entries("PeLoops", {255, g.blocksPerPlane - 1}, &loops)) return "PeLoops";
    for (const auto& l : loops) {
        if (l[1] < kSystemBlocks) return "PeLoops";
        profile->peRecords.push_back({static_cast<uint8_t>(l[0]), static_cast<uint16_t>(l[1])});
    }
    if (!entries("PeBytes", {255, 0xFFFFFFFF, 0xFF}, &bytes)) return "PeBytes";
    for (const auto& b : bytes) {
        profile->peBytes.push_back(
            {static_cast<uint8_t>(b[0]), static_cast<uint32_t>(b[1]), static_cast<uint8_t>(b[2])});
    }
    if (std::optional<std::string> value = file.Get(section, "PeEccBits")) {
        std::optional<uint64_t> bits = ParseNumber(*value);
        if (!bits || *bits > 0x3F) return "PeEccBits";
        profile->peEccBits = static_cast<uint8_t>(*bits);
    }
    return nullptr;
}

}  // namespace sim
