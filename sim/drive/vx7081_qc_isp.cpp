// What the VX7081 keeps on its information page for the QC of a finished
// drive, beyond the tag page that the pretest reads (bytes 0-1023):
//
//   2304-2335  the training windows of the dies, entry CE + 8 x channel: the
//              high nibble the window's upper edge, the low nibble its lower
//              edge. A position without a die keeps the widest window (0xF0):
//              there is nothing there to fail.
//   2558-3069  the settings the drive was produced with: the command sector
//              of the pretest that wrote the page (its bytes 4-5, 11-13, 18,
//              20, 25 and 27 the capacity of the SLC region, the interleave,
//              DRAM and spare settings); zeros on a drive that came with its
//              system area installed.
//
// The host reads the page as system data (F0 0A, mode 0x11) from die 0:
// nine sectors for the settings, 33 for the margins.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kWindowsAt = 2304;
constexpr uint32_t kSettingsAt = 2558;
constexpr uint8_t kNoDieWindow = 0xF0;

}  // namespace

// Each die trains to its own window, a little off the middle of the range.
uint8_t Vx7081Controller::TrainingWindow(int ce, int channel) const {
    const int die = ce * 4 + channel;
    const int upper = 0x0C - die % 3;
    const int lower = 0x03 + die % 2;
    return static_cast<uint8_t>(upper << 4 | lower);
}

void Vx7081Controller::PutInfoPageRecords(uint8_t* page) const {
    for (int channel = 0; channel < 4; ++channel) {
        for (int ce = 0; ce < 8; ++ce) {
            page[kWindowsAt + ce + 8 * channel] =
                DiePresent(ce, channel) ? TrainingWindow(ce, channel) : kNoDieWindow;
        }
    }
    std::memcpy(page + kSettingsAt, pretestSector_.data(), kSectorSize);
}

}  // namespace sim

namespace sim {

namespace {

// The bad-block bitmap: 4 bytes a (block, CE), block x 8 + CE; byte CH / 2;
// bit plane of the low nibble (even CH) or the high nibble (odd CH).
constexpr uint32_t kBitmapBytes = 0x40000;
constexpr uint32_t kBitmapBlocks = kBitmapBytes / 4 / 8;
constexpr uint32_t kBitmapFirstUnit = 16;

}  // namespace

// The information block keeps the bitmap of the blocks that are bad, twice,
// unit after unit from unit 16 (units counted through the dies as an ISP copy
// is laid out, read with F0 33), and never before page 2, which leaves the
// information page alone.
void Vx7081Controller::WriteBadBitmapRecords() {
    bitmapFirst_ = bitmapEnd_ = 0;
    const FlashGeometry& g = flash_.geometry();
    const uint32_t unitBytes = UnitSectors() * kSectorSize;
    const uint32_t dies = Interleave();
    const uint32_t perCopy = (kBitmapBytes + unitBytes - 1) / unitBytes;
    const uint32_t first = std::max(kBitmapFirstUnit, 2 * dies);
    const uint32_t end = first + 2 * perCopy;
    if (end > 0xFF || (end + dies - 1) / dies > g.pagesPerBlock) return;
    const uint32_t row = profile_.infoBlock;
    // The other dies' rows hold what an earlier bitmap left there.
    for (int channel = 0; channel < g.channels; ++channel) {
        for (int ce = 0; ce < g.ces; ++ce) {
            if ((channel == 0 && ce == 0) || !DiePresent(ce, channel)) continue;
            for (int plane = 0; plane < g.planes; ++plane) flash_.Erase(channel, ce, plane, row);
        }
    }
    std::vector<uint8_t> bitmap(static_cast<size_t>(perCopy) * unitBytes, 0);
    const uint32_t blocks = std::min<uint32_t>(g.blocksPerPlane, kBitmapBlocks);
    for (int channel = 0; channel < g.channels && channel < 4; ++channel) {
        for (int ce = 0; ce < g.ces && ce < 8; ++ce) {
            if (!DiePresent(ce, channel)) continue;
            for (int plane = 0; plane < g.planes && plane < 4; ++plane) {
                for (uint32_t block = 0; block < blocks; ++block) {
                    if (!flash_.IsBad(channel, ce, plane, block)) continue;
                    const uint32_t at = (block * 8 + static_cast<uint32_t>(ce)) * 4 +
                                        static_cast<uint32_t>(channel) / 2;
                    bitmap[at] |= static_cast<uint8_t>(1u << (plane + 4 * (channel & 1)));
                }
            }
        }
    }
    uint8_t spare[4 * 32];
    std::memset(spare, 0xFF, sizeof spare);
    for (uint32_t k = 0; k < 2 * perCopy; ++k) {
        const uint32_t n = first + k;
        const int channel = static_cast<int>(n % dies) / g.ces;
        const int ce = static_cast<int>(n % dies) % g.ces;
        const uint8_t* data = bitmap.data() + static_cast<size_t>(k % perCopy) * unitBytes;
        if (!DiePresent(ce, channel) || !ProgramUnit(row, n / dies, channel, ce, data, spare)) {
            return;
        }
    }
    bitmapFirst_ = static_cast<uint8_t>(first);
    bitmapEnd_ = static_cast<uint8_t>(end);
}

}  // namespace sim
