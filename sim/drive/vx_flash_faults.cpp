/*
 * Turns a rig section's fault keys into page ranges and answers, by block and page, which faults
 * apply. ParseFlashFaultKeys fills a FlashFaults, which FlashArray then queries on reads and
 * programs. Absent keys leave their defaults, and parsing stops at the first invalid value, with
 * whatever was read before it already stored.
 */
#include "sim/drive/vx_flash_faults.h"

#include <algorithm>
#include <sstream>

#include "platform/ini.h"
#include "sim/drive/rig_internal.h"

namespace sim {

namespace {

bool AnyHolds(const std::vector<FlashPageRange>& ranges, uint32_t block, uint32_t page) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const FlashPageRange& r) { return r.Holds(block, page); });
}

// "block:page" or "block:first-last", blank-separated.
bool ParseRanges(const std::string& text, std::vector<FlashPageRange>* out) {
    // Blank text has no words and succeeds without adding a range.
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const size_t colon = word.find(':');
        if (colon == std::string::npos) return false;
        const std::string pages = word.substr(colon + 1);
        const size_t dash = pages.find('-');
        std::optional<uint64_t> block = ParseNumber(word.substr(0, colon));
        // With no dash, substr(0, npos) takes the whole text, so "5:3" becomes block 5, pages 3 to
        // 3, while "7:0-15" splits into 0 and 15.
        std::optional<uint64_t> first = ParseNumber(pages.substr(0, dash));
        std::optional<uint64_t> last =
            dash == std::string::npos ? first : ParseNumber(pages.substr(dash + 1));
        // Bounding last and requiring first <= last bounds first too, so the casts to 32 bits lose
        // nothing.
        if (!block || !first || !last || *block > 0xFFFF || *last > 0xFFFF || *first > *last) {
            return false;
        }
        out->push_back({static_cast<uint32_t>(*block), static_cast<uint32_t>(*first),
                        static_cast<uint32_t>(*last)});
    }
    return true;
}

}  // namespace

bool FlashFaults::Flips(uint32_t block, uint32_t page) const {
    return AnyHolds(flip, block, page);
}

bool FlashFaults::Unreadable(uint32_t block, uint32_t page) const {
    return AnyHolds(unreadable, block, page);
}

bool FlashFaults::DropsProgram(uint32_t block, uint32_t page) const {
    return AnyHolds(dropPrograms, block, page);
}

// Erased wins when a page is in both lists. The -1 lies outside the byte range, so a zero fill
// stays distinct from no fault.
int FlashFaults::ReadsAs(uint32_t block, uint32_t page) const {
    if (AnyHolds(readErased, block, page)) return 0xFF;
    if (AnyHolds(readZero, block, page)) return 0x00;
    return -1;
}

bool FlashFaults::ReadsNoise(uint32_t block, uint32_t page) const {
    return AnyHolds(readNoise, block, page);
}

const char* ParseFlashFaultKeys(const RigFile& file, const std::string& section,
                                FlashFaults* faults) {
    for (auto [key, out] : {std::pair{"FlashFlipPages", &faults->flip},
                            {"FlashUnreadablePages", &faults->unreadable},
                            {"FlashDropPrograms", &faults->dropPrograms},
                            {"FlashErasedPages", &faults->readErased},
                            {"FlashZeroPages", &faults->readZero},
                            {"FlashNoisePages", &faults->readNoise}}) {
        if (auto value = file.Get(section, key); value && !ParseRanges(*value, out)) return key;
    }
    if (auto value = file.Get(section, "FlashFlipByte")) {
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        // This limit is not the page size; FlashArray::Read skips a flip byte past the end of the
        // page.
        if (!n || *n > 0xFFFFF) return "FlashFlipByte";
        faults->flipByte = static_cast<uint32_t>(*n);
    }
    if (auto value = file.Get(section, "FlashFlipDie")) {
        const std::string text = Trim(*value);
        const size_t colon = text.find(':');
        std::optional<uint64_t> channel = ParseNumber(text.substr(0, colon));
        // Without a colon there is no CE, so a lone channel number is refused.
        std::optional<uint64_t> ce =
            colon == std::string::npos ? std::nullopt : ParseNumber(text.substr(colon + 1));
        if (!channel || !ce || *channel > 7 || *ce > 7) return "FlashFlipDie";
        faults->flipChannel = static_cast<int>(*channel);
        faults->flipCe = static_cast<int>(*ce);
    }
    if (auto value = file.Get(section, "FlashFlipMask")) {
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        // A zero mask would flip nothing, since the byte is XORed with it.
        if (!n || *n == 0 || *n > 0xFF) return "FlashFlipMask";
        faults->flipMask = static_cast<uint8_t>(*n);
    }
    return nullptr;
}

}  // namespace sim
