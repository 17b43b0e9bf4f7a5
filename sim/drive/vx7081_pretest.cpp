// The VX7081 pretest firmware: started by the start command of a pretest
// image, it checks the parameter block the host built into that command
// sector against the flash it finds, scans the flash for bad blocks, and
// decides. It works on its own for the profile's number of tester polls;
// once finished, a pass leaves the information block (tag and parameters)
// in the flash, and every outcome leaves its records for the host to read.
//
// Parameter block fields it reads (command sector offsets): the tag
// "VX7081PARA" at 48, the dies' ID bytes at 58-63, the page size code at 66
// (4/8/16/32 KiB as 1-4), the planes at 67, the ECC level (bits a 1 KiB
// chunk corrects) at 26, the bad-count limit at 28-29 and the fewest good
// blocks a die must keep at 79-80 (both most significant byte first; 0 no
// limit).
#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr char kTag[] = "VX7081PARA";
constexpr size_t kTagAt = 48;
constexpr size_t kTagBytes = 10;
constexpr size_t kFlashIdAt = 58;
constexpr size_t kFlashIdBytes = 6;
constexpr size_t kPageSizeAt = 66;
constexpr size_t kPlanesAt = 67;
constexpr size_t kEccLevelAt = 26;
constexpr size_t kBadLimitAt = 28;
constexpr size_t kMinimumBlocksAt = 79;

// The pretest's result codes.
constexpr uint8_t kZeroChannel = 0x03;
constexpr uint8_t kTagFail = 0x04;
constexpr uint8_t kPageSizeFail = 0x06;
constexpr uint8_t kFlashTypeFail = 0x07;
constexpr uint8_t kNoPlane = 0x08;
constexpr uint8_t kEccLevelError = 0x0E;
constexpr uint8_t kTooMuchBad = 0x13;
constexpr uint8_t kBadExceedsThreshold = 0x20;

// Parity of one corrected bit in a 1 KiB chunk, and the chunk's own
// metadata in the spare area.
constexpr uint32_t kParityBitsPerLevel = 14;
constexpr uint32_t kChunkMetaBytes = 2;
constexpr uint32_t kChunkBytes = 1024;

// The page size code the parameter block uses.
uint8_t PageSizeCode(uint32_t pageBytes) {
    switch (pageBytes) {
        case 4096:
            return 1;
        case 8192:
            return 2;
        case 16384:
            return 3;
        case 32768:
            return 4;
        default:
            return 0;
    }
}

// The highest ECC level the spare area of a page can hold parity for.
uint32_t MaxEccLevel(const FlashGeometry& g) {
    const uint32_t chunks = std::max<uint32_t>(g.pageBytes / kChunkBytes, 1);
    const uint32_t perChunk = g.spareBytes / chunks;
    if (perChunk <= kChunkMetaBytes) return 0;
    return (perChunk - kChunkMetaBytes) * 8 / kParityBitsPerLevel;
}

// The controller numbers the channels and CEs it found from 0 up,
// skipping the empty ones.
uint8_t Logical(uint8_t mask, int physical) {
    return static_cast<uint8_t>(
        std::popcount(static_cast<unsigned>(mask) & ((1u << physical) - 1)));
}

}  // namespace

void Vx7081Controller::RunPretest(const uint8_t* commandSector) {
    std::memcpy(pretestSector_.data(), commandSector, pretestSector_.size());
    const std::vector<uint8_t>& code = loader_.running();
    const uint32_t from = kVx7081PretestTablesAt - kVx7081ImageHeaderBytes;
    const uint32_t to = kVx7081PretestTablesEnd - kVx7081ImageHeaderBytes;
    pretestTables_.assign(code.begin() + std::min<size_t>(from, code.size()),
                          code.begin() + std::min<size_t>(to, code.size()));
    pretest_ = {};
    pretestStarted_ = true;
    // A hanging pretest stays busy even when it would be done at once.
    pretestLeft_ = profile_.pretestHangs ? std::max<uint32_t>(profile_.pretestPolls, 1)
                                         : profile_.pretestPolls;
    if (pretestLeft_ == 0) FinishPretest();
}

// What the pretest checks in its parameter block before it touches the
// flash; 0 when it can go on.
uint8_t Vx7081Controller::CheckPretestSector() const {
    const FlashGeometry& g = profile_.geometry;
    const uint8_t* s = pretestSector_.data();
    if (std::memcmp(s + kTagAt, kTag, kTagBytes) != 0) return kTagFail;
    if (pretest_.channelMask == 0) return kZeroChannel;
    if (s[kPageSizeAt] == 0 || s[kPageSizeAt] != PageSizeCode(g.pageBytes)) return kPageSizeFail;
    for (int ce = 0; ce < g.ces; ++ce) {
        for (int ch = 0; ch < g.channels; ++ch) {
            if (DiePresent(ce, ch) &&
                std::memcmp(s + kFlashIdAt, DieFlashId(ce, ch).data(), kFlashIdBytes) != 0) {
                return kFlashTypeFail;
            }
        }
    }
    if (s[kPlanesAt] == 0) return kNoPlane;
    if (s[kEccLevelAt] == 0 || s[kEccLevelAt] > MaxEccLevel(g)) return kEccLevelError;
    return 0;
}

// Every block of every die and plane present: the bad ones, by logical
// CE and channel.
void Vx7081Controller::ScanForBadBlocks() {
    const FlashGeometry& g = profile_.geometry;
    for (int ce = 0; ce < g.ces; ++ce) {
        for (int ch = 0; ch < g.channels; ++ch) {
            if (!DiePresent(ce, ch)) continue;
            for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
                for (int plane = 0; plane < g.planes; ++plane) {
                    if (!flash_.IsBad(ch, ce, plane, block)) continue;
                    pretest_.bad.push_back({Logical(pretest_.ceMask, ce),
                                            Logical(pretest_.channelMask, ch),
                                            static_cast<uint8_t>(plane), block});
                }
            }
        }
    }
}

void Vx7081Controller::FinishPretest() {
    const FlashGeometry& g = profile_.geometry;
    pretestLeft_ = 0;
    pretestStarted_ = false;
    pretest_.finished = true;
    for (int ce = 0; ce < g.ces; ++ce) {
        for (int ch = 0; ch < g.channels; ++ch) {
            if (!DiePresent(ce, ch)) continue;
            pretest_.channelMask |= static_cast<uint8_t>(1u << ch);
            pretest_.ceMask |= static_cast<uint8_t>(1u << ce);
        }
    }
    auto name = [&](int ce, int ch) {
        pretest_.failCe = Logical(pretest_.ceMask, ce);
        pretest_.failChannel = Logical(pretest_.channelMask, ch);
    };
    uint8_t code = CheckPretestSector();
    if (code == kFlashTypeFail) {
        for (int die = 0; die < g.ces * 4; ++die) {
            const int ce = die / 4, ch = die % 4;
            if (DiePresent(ce, ch) && std::memcmp(pretestSector_.data() + kFlashIdAt,
                                                  DieFlashId(ce, ch).data(), kFlashIdBytes) != 0) {
                name(ce, ch);
                break;
            }
        }
    }
    if (code == 0) {
        ScanForBadBlocks();
        // Per die: bad (block, plane) pairs, and blocks with no bad plane.
        const uint32_t limit = Be16(pretestSector_.data() + kBadLimitAt);
        const uint32_t minimum = Be16(pretestSector_.data() + kMinimumBlocksAt);
        uint8_t found = 0;
        for (int ce = 0; ce < g.ces && found != kTooMuchBad; ++ce) {
            for (int ch = 0; ch < g.channels && found != kTooMuchBad; ++ch) {
                if (!DiePresent(ce, ch)) continue;
                uint32_t badPairs = 0, badBlocks = 0;
                for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
                    uint32_t planes = 0;
                    for (int plane = 0; plane < g.planes; ++plane) {
                        planes += flash_.IsBad(ch, ce, plane, block) ? 1 : 0;
                    }
                    badPairs += planes;
                    badBlocks += planes != 0 ? 1 : 0;
                }
                if (minimum != 0 && g.blocksPerPlane - badBlocks < minimum) {
                    found = kTooMuchBad;
                    name(ce, ch);
                } else if (limit != 0 && badPairs > limit && found == 0) {
                    found = kBadExceedsThreshold;
                    name(ce, ch);
                }
            }
        }
        code = found;
        if (profile_.pretestResult != 0) {
            code = profile_.pretestResult;
            name(profile_.pretestFailDie / 4, profile_.pretestFailDie % 4);
        }
    }
    pretest_.code = code;
    if (code == 0) WritePretestInfoBlock();
    LeavePretestRecords();
}

// The information block's page: the tag, the CH and CE masks of the dies
// it found at 24 and 25, the pretest time at 54; its second sector the
// command sector the pretest ran with.
void Vx7081Controller::WritePretestInfoBlock() {
    const FlashGeometry& g = flash_.geometry();
    for (int plane = 0; plane < g.planes; ++plane) flash_.Erase(0, 0, plane, profile_.infoBlock);
    std::vector<uint8_t> page(2 * kSectorSize, 0);
    std::memcpy(page.data(), kTag, kTagBytes);
    PutDieMasks(page.data());
    PutLe16(page.data() + 54, profile_.pretestSeconds);
    PutBadTableFields(page.data());
    std::memcpy(page.data() + kSectorSize, pretestSector_.data(), kSectorSize);
    page.resize(std::max(g.pageBytes, kInfoPageRecordsEnd), 0xFF);
    PutInfoPageRecords(page.data());
    // Page 2 keeps a second copy, where the firmware of the 2423 chip looks;
    // the older firmware keeps one on page 0.
    for (uint32_t at : {uint32_t{kInfoPage}, uint32_t{kInfoPage + 1}}) {
        flash_.Program({0, 0, 0, profile_.infoBlock, at}, page.data(),
                       static_cast<uint32_t>(page.size()));
    }
    if (profile_.olderFirmware) {
        flash_.Program({0, 0, 0, profile_.infoBlock, 0}, page.data(),
                       static_cast<uint32_t>(page.size()));
    }
}

}  // namespace sim
