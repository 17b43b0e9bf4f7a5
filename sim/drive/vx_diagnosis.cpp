// What the simulated controller leaves for a failure to be explained
// afterwards: the pretest's records in controller memory (its view of the
// enabled channels and CEs, and per failure the die it names, the AdjTrain
// values, the write speeds or the die's retry table), and the firmware's
// bad-block record that it keeps in the first ISP copy block.
#include <cstring>
#include <vector>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

// The pretest's configuration sector: channel and CE enable masks.
constexpr uint32_t kDramConfigAddress = 0x10000000;
constexpr uint32_t kConfigChannelMask = 24;
constexpr uint32_t kConfigCeMask = 25;

// Pretest results whose record names a die, or carries a table.
constexpr uint8_t kTrainWriteHalt = 0x0F;
constexpr uint8_t kTrainReadHalt = 0x10;
constexpr uint8_t kTrainAdjustFail = 0x11;
constexpr uint8_t kRetryTableFail = 0x15;
constexpr uint8_t kSlotEmpty = 0x21;
constexpr uint8_t kWriteTooSlow = 0x44;

// An AdjTrain entry of a die that trained.
constexpr uint8_t kAdjTrainPassed = 0xF0;
constexpr uint32_t kRetryTableBytes = 1024;

// The k-th enabled channel (or CE) is logical index k.
int LogicalIndex(uint32_t mask, int physical) {
    int index = 0;
    for (int bit = 0; bit < physical; ++bit) index += mask >> bit & 1;
    return index;
}

}  // namespace

uint8_t VxController::ChannelEnableMask() const {
    return static_cast<uint8_t>((1u << std::min(profile_.geometry.channels, 4)) - 1);
}

uint8_t VxController::CeEnableMask() const {
    return static_cast<uint8_t>((1u << std::min(profile_.geometry.ces, 8)) - 1);
}

void VxController::LeavePretestRecords() {
    uint8_t config[kSectorSize] = {};
    config[kConfigChannelMask] = ChannelEnableMask();
    config[kConfigCeMask] = CeEnableMask();
    WriteMemory(kDramConfigAddress, config, sizeof config);

    pretestRecordLeft_ = false;
    const int position = profile_.pretestFailDie;
    const int logicalChannel = LogicalIndex(ChannelEnableMask(), position % 4);
    const int logicalCe = LogicalIndex(CeEnableMask(), position / 4);
    std::vector<uint8_t> record;
    switch (pretestResult_) {
        case kTrainWriteHalt:
        case kTrainReadHalt:
        case kSlotEmpty:
            record.assign(kSectorSize, 0);
            record[0] = static_cast<uint8_t>(logicalChannel);
            record[1] = static_cast<uint8_t>(logicalCe);
            break;
        case kTrainAdjustFail:
            record.assign(kSectorSize, 0);
            std::memset(record.data(), kAdjTrainPassed, 32);
            record[static_cast<size_t>(logicalChannel * 8 + logicalCe)] =
                profile_.adjTrainFailValue;
            break;
        case kWriteTooSlow:
            record.assign(kSectorSize, 0);
            for (int ch = 0; ch < std::min(profile_.geometry.channels, 4); ++ch) {
                for (int ce = 0; ce < std::min(profile_.geometry.ces, 8); ++ce) {
                    const bool slow = ch == logicalChannel && ce == logicalCe;
                    record[static_cast<size_t>(2 * (ch * 8 + ce))] =
                        slow ? profile_.slowWriteSpeed : profile_.writeSpeed;
                }
            }
            break;
        case kRetryTableFail:
            // The die's read-retry table as the firmware found it.
            record.assign(kRetryTableBytes, 0);
            for (uint32_t i = 0; i < kRetryTableBytes; ++i) {
                record[i] = static_cast<uint8_t>(i * 7 + position * 13);
            }
            break;
        default:
            return;
    }
    failLogicalChannel_ = static_cast<uint8_t>(logicalChannel);
    failLogicalCe_ = static_cast<uint8_t>(logicalCe);
    pretestRecordLeft_ = WriteMemory(profile_.pretestRecordAddress, record.data(),
                                     static_cast<uint32_t>(record.size()));
}

void VxController::PutPretestRecordFields(uint8_t* reply) const {
    if (state_ != VxFwState::kMpisp || !pretestRun_ || !pretestRecordLeft_) return;
    reply[14] = failLogicalChannel_;
    reply[15] = failLogicalCe_;
    PutBe32(reply + 20, profile_.pretestRecordAddress);
}

// The record covers every block: 32 bytes a block, a 4-byte word per CE, a
// nibble per channel, a bit per plane; the page of plane q of page i holds
// bytes [(i x planes + q) x pageBytes, + pageBytes) of it, zero-padded.
void VxController::WriteBadBlockRecord() {
    const FlashGeometry& g = profile_.geometry;
    const uint32_t block = profile_.ispCopyBlocks[0];
    const int first = profile_.badRecordFirstPage;
    const int half = (profile_.superBlockTablePage - first) / 2;
    if (half < 1) return;
    const int planes = std::min(g.planes, 4);
    std::vector<uint8_t> map(static_cast<size_t>(g.blocksPerPlane) * kMarkBadBytesPerBlock);
    FillBadMap(map.data(), g.blocksPerPlane);
    const size_t recordBytes = static_cast<size_t>(half) * planes * g.pageBytes;
    map.resize(std::max(map.size(), recordBytes), 0);
    // The ISP's programming erased the block's planes: the record's pages are free.
    for (int i = 0; i < half; ++i) {
        for (int q = 0; q < planes; ++q) {
            const size_t at = (static_cast<size_t>(i) * planes + q) * g.pageBytes;
            flash_.Program({0, 0, q, block, static_cast<uint32_t>(first + half + i)},
                           map.data() + at, g.pageBytes);
        }
    }
}

}  // namespace sim
