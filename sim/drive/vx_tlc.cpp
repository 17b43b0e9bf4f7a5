// The TLC side of the simulated VX7093: its table, and the page commands
// that move whole pages over every plane. Such a command (page read 0x0A or
// program 0x0B from plane 0 whose sector count is a whole number of pages
// over all planes, data without spare, plane after plane) reads one page of
// any block; in a TLC block its page number may instead be a program step,
// and then it moves the whole word line that step passes over. A step
// without a word line, or a transfer that is not its word line's size, is
// refused, and so is a step taken out of order or twice before an erase.
#include "sim/drive/vx_tlc.h"

#include <algorithm>
#include <cstring>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kTlcFlash = 3;     // the flash type a TLC die reports
constexpr uint8_t kLayoutShort = 3;  // the layout with short first word lines
constexpr uint8_t kTableSectors = VxTlcLayout::kTableBytes / kSectorSize;

uint32_t PagesOfType(uint8_t type, uint32_t wordLine) {
    if (type != kLayoutShort) return 3;
    return wordLine == 0 ? 1 : wordLine <= 2 ? 2 : 3;
}

FlashAddress PageAddressOf(const uint8_t* b) {
    return FlashAddress{b[10] & 7, b[10] >> 3, b[8] >> 6, Be16(b + 2),
                        static_cast<uint32_t>(b[4] | b[7] << 8)};
}

}  // namespace

VxTlcLayout::VxTlcLayout(uint8_t type, uint32_t pagesPerBlock) : type_(type) {
    // A word line's number travels in one byte of the table, 0xFF aside.
    uint32_t page = 0;
    for (uint32_t w = 0; w < kNoWordLine && page + PagesOfType(type, w) <= pagesPerBlock; ++w) {
        first_.push_back(page);
        page += PagesOfType(type, w);
    }
    const uint32_t lines = wordLines();
    auto take = [&](uint32_t w) {
        if (w < lines) order_.push_back(w);
    };
    // The head, then groups that give word line n its last pass after the
    // first passes of n + 1 and n + 2.
    const bool shortLines = type == kLayoutShort;
    const std::vector<uint32_t> head =
        shortLines ? std::vector<uint32_t>{0, 1, 2, 1, 3} : std::vector<uint32_t>{0, 1, 0, 2, 1, 0};
    for (uint32_t w : head) take(w);
    for (uint32_t n = shortLines ? 2 : 1; n < lines; ++n) {
        take(n + 2);
        take(n + 1);
        take(n);
    }
}

std::optional<uint32_t> VxTlcLayout::WordLineOf(uint32_t index) const {
    if (index >= order_.size()) return std::nullopt;
    return order_[index];
}

uint32_t VxTlcLayout::PagesOf(uint32_t wordLine) const {
    return PagesOfType(type_, wordLine);
}

void VxTlcLayout::FillTable(uint8_t* out, uint16_t firstTlcBlock) const {
    std::memset(out, 0, kEntriesAt);
    PutBe16(out, static_cast<uint16_t>(wordLines()));
    PutBe16(out + 2, firstTlcBlock);
    out[4] = type_;
    std::memset(out + kEntriesAt, kNoWordLine, kTableBytes - kEntriesAt);
    const size_t entries = std::min<size_t>(order_.size(), kTableBytes - kEntriesAt);
    for (size_t i = 0; i < entries; ++i) out[kEntriesAt + i] = static_cast<uint8_t>(order_[i]);
}

// ---- the controller ----

bool VxController::OpTlcTable(Drive&, const uint8_t*, uint32_t) {
    // Only TLC flash has the table; the firmware answers exactly its size.
    if (profile_.flashType != kTlcFlash || pending_[11] != kTableSectors) return false;
    tlc_.FillTable(BeginReply(VxTlcLayout::kTableBytes), profile_.rdt.tlcStartBlock);
    return true;
}

std::optional<uint32_t> VxController::WholePages() const {
    const uint8_t* b = pending_.data();
    const FlashGeometry& g = profile_.geometry;
    const uint32_t span = g.pageBytes * static_cast<uint32_t>(g.planes);
    const uint32_t bytes = b[11] * kSectorSize;
    if ((b[8] >> 6) != 0 || bytes == 0 || span == 0 || bytes % span != 0) return std::nullopt;
    return bytes / span;
}

std::optional<uint32_t> VxController::TlcWordLine(uint32_t block, uint32_t index,
                                                  uint32_t pages) const {
    if (profile_.flashType != kTlcFlash || block < profile_.rdt.tlcStartBlock) return std::nullopt;
    std::optional<uint32_t> w = tlc_.WordLineOf(index);
    if (!w || tlc_.PagesOf(*w) != pages) return std::nullopt;
    return w;
}

bool VxController::WholePageRead(bool* ok) {
    const std::optional<uint32_t> pages = WholePages();
    if (!pages) return false;
    const FlashGeometry& g = profile_.geometry;
    FlashAddress at = PageAddressOf(pending_.data());
    uint32_t first = at.page;
    if (std::optional<uint32_t> w = TlcWordLine(at.block, at.page, *pages)) {
        first = tlc_.FirstPageOf(*w);
    } else if (*pages != 1) {
        // Several pages at once are a word line's, or nothing.
        *ok = false;
        return true;
    }
    uint8_t* out = BeginReply(*pages * g.pageBytes * static_cast<uint32_t>(g.planes));
    std::vector<uint8_t> raw(g.rawPageBytes());
    for (uint32_t u = 0; u < *pages; ++u) {
        for (int plane = 0; plane < g.planes; ++plane) {
            at.page = first + u;
            at.plane = plane;
            if (!flash_.Read(at, raw.data())) {
                *ok = false;
                return true;
            }
            const uint32_t slot =
                u * static_cast<uint32_t>(g.planes) + static_cast<uint32_t>(plane);
            std::memcpy(out + slot * g.pageBytes, raw.data(), g.pageBytes);
        }
    }
    *ok = true;
    return true;
}

bool VxController::WholePageProgram(const uint8_t* data, bool* ok) {
    const std::optional<uint32_t> pages = WholePages();
    if (!pages) return false;
    FlashAddress at = PageAddressOf(pending_.data());
    const uint32_t step = at.page;
    const std::optional<uint32_t> w = TlcWordLine(at.block, step, *pages);
    // Single pages of any block are programmed as such.
    if (!w) return false;
    const FlashGeometry& g = profile_.geometry;
    uint64_t stamp = 0;
    for (int plane = 0; plane < g.planes; ++plane) {
        stamp += flash_.EraseCount(at.channel, at.ce, plane, at.block);
    }
    const uint64_t key = static_cast<uint64_t>(at.channel * 8 + at.ce) << 32 | at.block;
    VxTlcBlockPasses& passes = tlcPasses_[key];
    if (passes.passed.empty() || passes.eraseStamp != stamp) {
        passes = {stamp, -1, std::vector<bool>(tlc_.wordLines(), false)};
    }
    // The cells take the steps of a block in order, each once per erase.
    if (static_cast<int64_t>(step) <= passes.lastStep) {
        *ok = false;
        return true;
    }
    if (!passes.passed[*w]) {
        const uint32_t first = tlc_.FirstPageOf(*w);
        for (uint32_t u = 0; u < *pages; ++u) {
            for (int plane = 0; plane < g.planes; ++plane) {
                at.page = first + u;
                at.plane = plane;
                const uint32_t slot =
                    u * static_cast<uint32_t>(g.planes) + static_cast<uint32_t>(plane);
                if (!flash_.Program(at, data + slot * g.pageBytes, g.pageBytes)) {
                    *ok = false;
                    return true;
                }
            }
        }
        passes.passed[*w] = true;
    }
    passes.lastStep = step;
    StatusSector(0);
    *ok = true;
    return true;
}

}  // namespace sim
