// The VX7081 ROM code's download and start, and the DRAM its DRAM test
// image exercises.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_loader.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kDualDramBit = 0x20;
constexpr uint8_t kStuckBit = 0x08;

// The DRAM cells of the chips under test; the bad cell loses its bit 3.
class DramCells {
  public:
    DramCells(const Vx7081DramConfig& dram, uint32_t chips)
        : cells_(static_cast<size_t>(dram.chipBytes) * chips), badCell_(dram.badCell) {}
    size_t size() const { return cells_.size(); }
    void Write(size_t at, uint8_t value) {
        cells_[at] = static_cast<int64_t>(at) == badCell_ ? value & ~kStuckBit : value;
    }
    uint8_t Read(size_t at) const { return cells_[at]; }

  private:
    std::vector<uint8_t> cells_;
    int64_t badCell_;
};

}  // namespace

bool Vx7081Loader::Piece(uint32_t address, const uint8_t* data, uint32_t length) {
    const bool sized = length != 0 && length % kSectorSize == 0 && length <= kPieceBytes;
    // A load goes on only where it ends, and only after full pieces.
    const bool follows =
        image_.empty() || (image_.size() % kPieceBytes == 0 &&
                           address == base_ + static_cast<uint32_t>(image_.size()));
    const uint64_t end = static_cast<uint64_t>(image_.size()) + length;
    if (!sized || !follows || end > kRamBytes || data == nullptr) {
        Clear();
        return false;
    }
    if (image_.empty()) base_ = address;
    image_.insert(image_.end(), data, data + length);
    pieces_.push_back({address, length});
    return true;
}

Vx7081CodeKind Vx7081Loader::Start(uint32_t address) {
    Vx7081CodeKind kind = Vx7081CodeKind::kNone;
    if (!image_.empty() && address == base_ && image_.size() >= kVx7081DescriptorBytes) {
        const uint8_t* code = image_.data();
        const uint32_t length = Le32(code + kVx7081CodeLengthAt);
        const uint8_t named = code[kVx7081CodeKindAt];
        const bool whole = std::memcmp(code, kVx7081CodeMagic, sizeof kVx7081CodeMagic) == 0 &&
                           length >= kVx7081DescriptorBytes && length <= image_.size() &&
                           Le32(code + kVx7081CodeSumAt) == Vx7081CodeSum(code, length);
        // The pretest finds its tables after its code: without them it cannot run.
        const bool tables = named != static_cast<uint8_t>(Vx7081CodeKind::kPretest) ||
                            image_.size() >= kVx7081PretestPayloadMin;
        if (whole && tables &&
            (named == static_cast<uint8_t>(Vx7081CodeKind::kMpisp) ||
             named == static_cast<uint8_t>(Vx7081CodeKind::kDramTest) ||
             named == static_cast<uint8_t>(Vx7081CodeKind::kPretest))) {
            kind = static_cast<Vx7081CodeKind>(named);
        }
    }
    // The RAM now holds running code or nothing usable: a new load begins afresh.
    running_.clear();
    if (kind != Vx7081CodeKind::kNone) running_.swap(image_);
    image_.clear();
    return kind;
}

void Vx7081Loader::Clear() {
    image_.clear();
    base_ = 0;
}

Vx7081DramVerdict RunVx7081DramTest(const Vx7081DramConfig& dram, uint8_t flags11,
                                    uint8_t setting18, uint8_t loops27) {
    const bool dual = (flags11 & kDualDramBit) != 0;
    if (setting18 != dram.setting || (dual && dram.chips < 2)) {
        return Vx7081DramVerdict::kTrainingFailed;
    }
    DramCells cells(dram, dual ? 2 : 1);
    const int loops = std::max<int>(loops27, 1);
    constexpr int kAddressPattern = -1;
    for (int loop = 0; loop < loops; ++loop) {
        for (int pattern : {0x00, 0xFF, 0x55, 0xAA, kAddressPattern}) {
            auto expected = [&](size_t at) {
                return static_cast<uint8_t>(pattern == kAddressPattern ? at : pattern);
            };
            for (size_t at = 0; at < cells.size(); ++at) cells.Write(at, expected(at));
            for (size_t at = 0; at < cells.size(); ++at) {
                if (cells.Read(at) != expected(at)) return Vx7081DramVerdict::kMissCompare;
            }
        }
    }
    return Vx7081DramVerdict::kPass;
}

bool Vx7081Controller::OpDownload(Drive&, const uint8_t* data, uint32_t length) {
    return loader_.Piece(Le32(&pending_[kVx7081LoadAddressAt]), data, length);
}

bool Vx7081Controller::OpStart(Drive&, const uint8_t*, uint32_t length) {
    if (length != kSectorSize) {
        loader_.Clear();
        return false;
    }
    switch (loader_.Start(Le32(&pending_[kVx7081LoadAddressAt]))) {
        case Vx7081CodeKind::kMpisp:
            state_ = Vx7081State::kMpisp;
            return true;
        case Vx7081CodeKind::kPretest:
            // The pretest works on the flash on its own from here; it keeps
            // the loader's mailbox service, so the host reads its outcome.
            state_ = Vx7081State::kMpisp;
            RunPretest(pending_.data());
            return true;
        case Vx7081CodeKind::kDramTest:
            // The test image reports back and hands the CPU to the ROM code.
            dramVerdict_ = static_cast<uint8_t>(
                RunVx7081DramTest(profile_.dram, pending_[11], pending_[18], pending_[27]));
            return true;
        default:
            return false;
    }
}

void Vx7081Controller::ClearRam() {
    loader_.Forget();
    dramVerdict_ = 0;
    // The pretest's outcome and records are RAM too.
    pretest_ = Vx7081PretestOutcome{};
}

}  // namespace sim
