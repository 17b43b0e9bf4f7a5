// The PHY mailbox of the simulated VX controller.
#include "sim/drive/vx_phy.h"

#include <algorithm>
#include <cstring>

#include "sim/drive/byte_order.h"

namespace sim {

bool VxPhy::Touches(uint32_t address, uint64_t length) {
    // The 64-bit sum keeps a range near the top of the address space from wrapping. The end is
    // exclusive: one byte at 0x4FFFFFFF misses the window, two bytes touch it.
    const uint64_t end = uint64_t{address} + length;
    return length != 0 && address < kWindowBase + uint64_t{kWindowBytes} && end > kWindowBase;
}

uint16_t VxPhy::ResetValue(uint16_t address) {
    // Distinct, never zero: a read that returns nothing real shows.
    return static_cast<uint16_t>(((address * 0x9E37u) ^ 0x5A5Au) | 0x0100u);
}

uint16_t VxPhy::Register(uint16_t address) const {
    auto it = registers_.find(address);
    return it == registers_.end() ? ResetValue(address) : it->second;
}

void VxPhy::Read(uint32_t address, uint8_t* out, uint32_t length) {
    // Runs before the copy, so the read that completes the wait already sees the result. With
    // busyReads_ at 2, the first read shows the command pending and the second shows it done.
    if (Busy() && ++waited_ >= busyReads_) Run();
    const uint64_t from = std::max<uint64_t>(address, kWindowBase);
    const uint64_t to = std::min<uint64_t>(uint64_t{address} + length, kWindowBase + kWindowBytes);
    if (from < to) {
        std::memcpy(out + (from - address), window_ + (from - kWindowBase),
                    static_cast<size_t>(to - from));
    }
}

bool VxPhy::Write(uint32_t address, const uint8_t* data, uint32_t length) {
    if (address < kWindowBase || uint64_t{address} + length > kWindowBase + kWindowBytes) {
        return false;
    }
    if (Busy()) return false;
    const uint32_t at = address - kWindowBase;
    std::memcpy(window_ + at, data, length);
    // One write may carry value and command together: 3 bytes at 0x68 cover 0x6A.
    const bool command = at <= kCommandOffset && at + length > kCommandOffset;
    if (!command || window_[kCommandOffset] == 0) return true;
    waited_ = 0;
    if (busyReads_ == 0) Run();
    return true;
}

void VxPhy::Run() {
    const uint16_t value =
        static_cast<uint16_t>(window_[kDataOffset] | window_[kDataOffset + 1] << 8);
    switch (window_[kCommandOffset]) {
        case kTakeAddress:
            address_ = value;
            break;
        case kTakeData:
            data_ = value;
            break;
        case kReadRegister:
            // Uses the address latched by an earlier kTakeAddress, which stays in place for
            // further commands.
            PutLe16(window_ + kDataOffset, Register(address_));
            break;
        case kWriteRegister:
            registers_[address_] = data_;
            break;
        default:
            // An unknown command is dropped; the mailbox frees all the same.
            break;
    }
    ++commandsRun_;
    // Cleared for known and unknown commands alike, since Write refuses everything while this byte
    // is set.
    window_[kCommandOffset] = 0;
}

}  // namespace sim
