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
