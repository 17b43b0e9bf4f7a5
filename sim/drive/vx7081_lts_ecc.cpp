// What the VX7081 ISP keeps of the tests it runs on its own: the LTS block
// (F1 BE, taken as a read) and the ECC statistics its RDT leaves in the
// flash, which the host reads back with ordinary page reads (F0 0A).
//
// LTS block (1024 bytes unless byte 11 names the sectors): byte 0 the
// verdict (1 passed), bytes 4-7 the run time in seconds (little-endian),
// bytes 12-14 "LTS" when the block is tagged; the rest zeros.
//
// ECC statistics: in the block row rdtEccBlock, on each die, unit pages
// from 0 hold the error-bit dump (blocks a CE x planes x 120 bytes, blocks
// a CE as the flash-ID reply names them), unit by unit, plane 0 first; the
// unit page right after the dump's last holds the histogram (its first 276
// bytes). A geometry whose dump does not fit the block leaves none.
//
// ECC report of a page read (mode 0x1): the spare sector's bytes 26 and 27
// are the bits the ECC corrected on the first and the second plane the read
// covers (the bits a flipping page flips), byte 28 is 1 when any of them
// lies in a bad block.
#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kLtsBytes = 1024;
constexpr uint32_t kEccBytesPerBlockPlane = 120;
constexpr uint32_t kHistogramBytes = 276;
constexpr uint32_t kSpareEccAt = 26;
constexpr uint32_t kSpareBadAt = 28;

}  // namespace

bool Vx7081Controller::OpLtsBlock(Drive&, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(pending_[11] != 0 ? pending_[11] * kSectorSize : kLtsBytes);
    std::memset(out, 0, replyLength_);
    const Vx7081Profile::Lts& lts = profile_.lts;
    out[0] = lts.passed ? 1 : 0;
    PutLe32(out + 4, lts.runSeconds);
    if (lts.tagged) std::memcpy(out + 12, "LTS", 3);
    return true;
}

std::vector<uint8_t> Vx7081Controller::EccDump(int channel, int ce) const {
    const FlashGeometry& g = flash_.geometry();
    // The firmware sizes the dump by the block count its reply names (16 bits).
    const uint32_t blocksPerCe =
        static_cast<uint16_t>(g.blocksPerPlane * static_cast<uint32_t>(g.planes));
    std::vector<uint8_t> dump(static_cast<size_t>(blocksPerCe) * g.planes * kEccBytesPerBlockPlane);
    for (size_t i = 0; i < dump.size(); ++i) {
        // Error bits of 0 to 40: a period that no page size divides.
        dump[i] = static_cast<uint8_t>(
            (i * 37 + static_cast<size_t>(channel) * 11 + static_cast<size_t>(ce) * 5) % 41);
    }
    return dump;
}

std::vector<uint8_t> Vx7081Controller::EccHistogram(int channel, int ce) const {
    std::vector<uint8_t> histogram(kHistogramBytes);
    for (size_t i = 0; i < histogram.size(); ++i) {
        histogram[i] = static_cast<uint8_t>(i * 3 + static_cast<size_t>(channel) * 17 +
                                            static_cast<size_t>(ce) * 29 + 1);
    }
    return histogram;
}

void Vx7081Controller::InstallEccDump() {
    if (eccDumpInstalled_ || profile_.rdtEccBlock < 0) return;
    eccDumpInstalled_ = true;
    const FlashGeometry& g = flash_.geometry();
    const uint32_t row = static_cast<uint32_t>(profile_.rdtEccBlock);
    const size_t unitBytes = static_cast<size_t>(UnitSectors()) * kSectorSize;
    const size_t planeBytes = static_cast<size_t>(SectorsPerPage()) * kSectorSize;
    for (int channel = 0; channel < g.channels; ++channel) {
        for (int ce = 0; ce < g.ces; ++ce) {
            if (!DiePresent(ce, channel)) continue;
            std::vector<uint8_t> stream = EccDump(channel, ce);
            const size_t dumpPages = (stream.size() + unitBytes - 1) / unitBytes;
            if (dumpPages + 1 > g.pagesPerBlock) return;
            stream.resize(dumpPages * unitBytes, 0);
            const std::vector<uint8_t> histogram = EccHistogram(channel, ce);
            stream.insert(stream.end(), histogram.begin(), histogram.end());
            stream.resize((dumpPages + 1) * unitBytes, 0);
            std::vector<uint8_t> raw(g.rawPageBytes());
            for (uint32_t page = 0; page <= dumpPages; ++page) {
                for (int plane = 0; plane < g.planes; ++plane) {
                    std::fill(raw.begin(), raw.end(), 0xFF);
                    std::memcpy(
                        raw.data(),
                        stream.data() + page * unitBytes + static_cast<size_t>(plane) * planeBytes,
                        planeBytes);
                    flash_.Program({channel, ce, plane, row, page}, raw.data(), g.rawPageBytes());
                }
            }
        }
    }
}

void Vx7081Controller::PutEccSpare(uint32_t row, uint32_t page, int channel, int ce, int firstPlane,
                                   uint8_t* spare) const {
    const FlashGeometry& g = flash_.geometry();
    const FlashFaults& faults = profile_.flashFaults;
    const uint8_t bits =
        faults.Flips(row, page) ? static_cast<uint8_t>(std::popcount(faults.flipMask)) : 0;
    for (int i = 0; i < 2; ++i) {
        const int plane = firstPlane + i;
        if (plane >= g.planes) break;
        spare[kSpareEccAt + static_cast<uint32_t>(i)] = bits;
        if (flash_.IsBad(channel, ce, plane, row)) spare[kSpareBadAt] = 1;
    }
}

}  // namespace sim
