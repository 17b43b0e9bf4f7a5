// What a finished VX7081 pretest leaves for the host to read: its result
// page and the failure data of a failing code in the controller's memory
// (read with F0 2A), and the fields of the flash-ID reply that name them.
// All of it lives in RAM: a reset or power cycle forgets it, while the
// information block a passing pretest wrote stays in the flash.
//
// Memory, by address:
//   0x10000000  the result page: byte 24 the mask of the channels found,
//               byte 25 the mask of the CEs found.
//   0x10001000  codes 0x0F, 0x10, 0x21: byte 0 the logical CH, byte 1 the
//               logical CE of the die the code names.
//   0x10002000  code 0x11: the adjust-train sector; entry CE + 8 x CH of
//               the windows (bytes 0-31), the fail patterns (32-63) and the
//               fail addresses (64-191, u32 least significant byte first).
//   0x10003000  code 0x15: the 1024 bytes of retry table the die gave back.
//   0x10100000  codes 0x13, 0x20: the bad-block bitmap, 0x40000 bytes: unit
//               (4 bytes) block x 8 + CE; byte CH / 2 of it; bit plane of
//               its low nibble (even CH) or high nibble (odd CH).
// Flash-ID reply: byte 1 the result code; bytes 20-23 the address of the
// failure data (most significant byte first); bytes 14 and 15 the logical
// CH and CE of a retry-table failure; bytes 572-575, one per logical
// channel, bit CE set for a die that cannot run in SLC mode (code 0x14).
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kResultPage = 0x10000000;
constexpr uint32_t kDieRecord = 0x10001000;
constexpr uint32_t kTrainRecord = 0x10002000;
constexpr uint32_t kRetryRecord = 0x10003000;
constexpr uint32_t kBadBitmap = 0x10100000;
constexpr uint32_t kBadBitmapBytes = 0x40000;
constexpr uint32_t kBitmapBlocks = kBadBitmapBytes / 4 / 8;  // 8192
constexpr uint32_t kRetryTableBytes = 1024;
constexpr uint32_t kRetrySetBytes = 64;  // a set and its inverse, eight copies

constexpr uint8_t kTrainWriteHalt = 0x0F;
constexpr uint8_t kTrainReadHalt = 0x10;
constexpr uint8_t kAdjustTrainFail = 0x11;
constexpr uint8_t kTooMuchBad = 0x13;
constexpr uint8_t kNoImSlc = 0x14;
constexpr uint8_t kRetryTableFail = 0x15;
constexpr uint8_t kBadOverLimit = 0x20;
constexpr uint8_t kSlotEmpty = 0x21;

// What the training of a die that trained leaves, and of the one that did not.
constexpr uint8_t kGoodWindow = 0x1C;
constexpr uint8_t kFailWindow = 0x03;
constexpr uint8_t kFailPattern = 0xA5;
constexpr uint32_t kFailAddressBase = 0x00000800;

constexpr size_t kRetryChannelAt = 14;
constexpr size_t kRetryCeAt = 15;
constexpr size_t kFailureAddressAt = 20;
constexpr size_t kNoSlcAt = 572;

using Memory = std::map<uint32_t, std::array<uint8_t, 512>>;

// Whole sectors from address on; the last one padded with zeros.
void PutMemory(Memory& memory, uint32_t address, const uint8_t* data, uint32_t bytes) {
    for (uint32_t at = 0; at < bytes; at += kSectorSize) {
        std::array<uint8_t, 512>& sector = memory[address + at];
        sector.fill(0);
        std::memcpy(sector.data(), data + at, std::min<uint32_t>(kSectorSize, bytes - at));
    }
}

// Where the failure data of a code lies; 0 for a code that leaves none.
uint32_t FailureData(uint8_t code) {
    switch (code) {
        case kTrainWriteHalt:
        case kTrainReadHalt:
        case kSlotEmpty:
            return kDieRecord;
        case kAdjustTrainFail:
            return kTrainRecord;
        case kTooMuchBad:
        case kBadOverLimit:
            return kBadBitmap;
        case kRetryTableFail:
            return kRetryRecord;
        default:
            return 0;
    }
}

int Dies(uint8_t mask) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) n += (mask >> bit) & 1;
    return n;
}

}  // namespace

void Vx7081Controller::LeavePretestRecords() {
    const Vx7081PretestOutcome& p = pretest_;
    uint8_t page[kSectorSize] = {};
    page[24] = p.channelMask;
    page[25] = p.ceMask;
    PutMemory(memory_, kResultPage, page, kSectorSize);

    switch (p.code) {
        case kTrainWriteHalt:
        case kTrainReadHalt:
        case kSlotEmpty: {
            uint8_t die[kSectorSize] = {p.failChannel, p.failCe};
            PutMemory(memory_, kDieRecord, die, kSectorSize);
            break;
        }
        case kAdjustTrainFail: {
            // Every die it found trained but the one it names.
            uint8_t train[kSectorSize] = {};
            const int channels = std::min(Dies(p.channelMask), 4);
            const int ces = Dies(p.ceMask);
            for (int ce = 0; ce < ces; ++ce) {
                for (int ch = 0; ch < channels; ++ch) {
                    const int entry = ce + 8 * ch;
                    const bool failed = ch == p.failChannel && ce == p.failCe;
                    train[entry] = failed ? kFailWindow : kGoodWindow;
                    train[32 + entry] = failed ? kFailPattern : 0;
                    PutLe32(train + 64 + 4 * entry,
                            failed ? kFailAddressBase + static_cast<uint32_t>(entry) : 0);
                }
            }
            PutMemory(memory_, kTrainRecord, train, kSectorSize);
            break;
        }
        case kTooMuchBad:
        case kBadOverLimit: {
            std::vector<uint8_t> bitmap(kBadBitmapBytes, 0);
            for (const Vx7081PretestOutcome::BadBlock& b : p.bad) {
                // The map has room for eight CEs and channels, four planes
                // and 8192 blocks; anything past it is not recorded.
                if (b.ce >= 8 || b.channel >= 8 || b.plane >= 4 || b.block >= kBitmapBlocks) {
                    continue;
                }
                const size_t at = 4 * (static_cast<size_t>(b.block) * 8 + b.ce) + b.channel / 2;
                bitmap[at] |= static_cast<uint8_t>(1u << (b.plane + 4 * (b.channel % 2)));
            }
            PutMemory(memory_, kBadBitmap, bitmap.data(), kBadBitmapBytes);
            break;
        }
        case kRetryTableFail: {
            // Eight copies of the die's set and its inverse, none of them
            // whole: that is why the pretest gave up on the table.
            uint8_t table[kRetryTableBytes];
            for (uint32_t copy = 0; copy < kRetryTableBytes / (2 * kRetrySetBytes); ++copy) {
                uint8_t* set = table + copy * 2 * kRetrySetBytes;
                for (uint32_t i = 0; i < kRetrySetBytes; ++i) {
                    set[i] = static_cast<uint8_t>(i * 0x0D + p.failCe * 0x10 + p.failChannel);
                    set[kRetrySetBytes + i] = static_cast<uint8_t>(~set[i]);
                }
                set[kRetrySetBytes + (copy * 5) % kRetrySetBytes] ^= 0x01;
            }
            PutMemory(memory_, kRetryRecord, table, kRetryTableBytes);
            break;
        }
        default:
            break;
    }
}

void Vx7081Controller::PutPretestReplyFields(uint8_t* reply) const {
    if (!pretest_.finished) return;
    const Vx7081PretestOutcome& p = pretest_;
    reply[1] = p.code;
    if (const uint32_t address = FailureData(p.code); address != 0) {
        PutBe32(reply + kFailureAddressAt, address);
    }
    if (p.code == kRetryTableFail) {
        reply[kRetryChannelAt] = p.failChannel;
        reply[kRetryCeAt] = p.failCe;
    }
    if (p.code == kNoImSlc && p.failChannel < 4 && p.failCe < 8) {
        reply[kNoSlcAt + p.failChannel] |= static_cast<uint8_t>(1u << p.failCe);
    }
}

}  // namespace sim
