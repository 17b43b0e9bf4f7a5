// The plain firmware of a simulated drive: IDENTIFY, DOWNLOAD MICROCODE into
// a buffer and the 0xFA lock and MID commands; the models of real
// controllers build on it.
#include <algorithm>
#include <cstring>
#include <string>

#include "sim/drive/byte_order.h"
#include "sim/drive/drive.h"

namespace sim {

namespace {

// Largest firmware image DOWNLOAD MICROCODE may build up.
constexpr uint64_t kMicrocodeLimit = 64u << 20;

// IDENTIFY words are little-endian.
void PutWord(uint8_t* sector, int word, uint16_t value) {
    // Word n starts at byte 2n, so word 60 is written at byte 120.
    PutLe16(sector + word * 2, value);
}

}  // namespace

AtaResult Controller::Execute(Drive& drive, AtaCall& call) {
    switch (call.current.command) {
        case 0xEC:
            return Identify(drive, call);
        case 0x92:
            return DownloadMicrocode(call);
        case 0xFA:
            return VendorFA(call);
        // WriteMedia hands sectors straight to the drive, so there is nothing held here to flush.
        case 0xE7:  // FLUSH CACHE
        case 0xEA:  // FLUSH CACHE EXT
            return AtaResult::Good();
        default:
            return AtaResult::Abort();
    }
}

AtaResult Controller::ReadMedia(Drive& drive, uint64_t lba, uint32_t count, uint8_t* out) {
    return drive.ReadUserData(lba, count, out);
}

AtaResult Controller::WriteMedia(Drive& drive, uint64_t lba, uint32_t count, const uint8_t* in) {
    return drive.WriteUserData(lba, count, in);
}

AtaResult Controller::Identify(Drive& drive, AtaCall& call) {
    uint8_t* out = call.port->ToHost(kSectorSize);
    // The port gives no space when the transfer is not towards the host or has less than a sector
    // left.
    if (out == nullptr) return AtaResult::Abort();
    FillIdentify(drive.config(), out);
    return AtaResult::Good();
}

// Clears the sector first, so words not set below read as 0. The texts begin at words 10, 23 and
// 27, given here as byte offsets 20, 46 and 54.
void Controller::FillIdentify(const DriveConfig& config, uint8_t* out) {
    std::memset(out, 0, kSectorSize);
    PutWord(out, 0, 0x0040);
    PutAtaText(out + 20, config.serial, 20);
    PutAtaText(out + 46, config.firmware, 8);
    PutAtaText(out + 54, config.model, 40);
    PutWord(out, 49, 0x0300);  // LBA and DMA
    uint64_t sectors = config.sectors;
    // The 28-bit count is capped, not truncated, so a larger drive shows the limit here and its
    // full size in words 100 to 103.
    uint32_t sectors28 = static_cast<uint32_t>(std::min<uint64_t>(sectors, kSectors28));
    PutWord(out, 60, static_cast<uint16_t>(sectors28));
    PutWord(out, 61, static_cast<uint16_t>(sectors28 >> 16));
    // Bit 10 reports 48-bit support here and, in word 86, that it is enabled; bit 14 marks word 83
    // as valid.
    PutWord(out, 83, 0x4400);  // 48-bit addressing
    PutWord(out, 86, 0x0400);
    // Lowest word first: 0x100000002 sectors give 2, 0, 1, 0.
    for (int i = 0; i < 4; ++i) PutWord(out, 100 + i, static_cast<uint16_t>(sectors >> (16 * i)));
}

// Block count and offset are each split over two registers, low byte first: count 0x10 with lbaLow
// 0x02 means 0x0210, or 528 blocks. Both count sectors, not bytes.
AtaResult Controller::DownloadMicrocode(AtaCall& call) {
    uint8_t subcommand = call.current.features;
    uint32_t blocks = call.current.count | call.current.lbaLow << 8;
    uint32_t offset = call.current.lbaMid | call.current.lbaHigh << 8;
    if (subcommand == 0x0F) return AtaResult::Good();  // activate what was saved
    if (subcommand != 0x03 && subcommand != 0x07 && subcommand != 0x0E) return AtaResult::Abort();
    if (blocks == 0) return AtaResult::Abort();
    if (subcommand == 0x07) offset = 0;
    uint64_t bytes = static_cast<uint64_t>(blocks) * kSectorSize;
    uint64_t end = static_cast<uint64_t>(offset) * kSectorSize + bytes;
    // Checked before the port is asked for data and before the buffer grows, so a refused command
    // changes neither.
    if (end > kMicrocodeLimit) return AtaResult::Abort();
    const uint8_t* in = call.port->FromHost(bytes);
    if (in == nullptr) return AtaResult::Abort();
    // Segments may come in any order; a gap left by a later offset is filled with zeros until its
    // own segment arrives.
    if (microcode_.size() < end) microcode_.resize(end);
    std::memcpy(microcode_.data() + static_cast<size_t>(offset) * kSectorSize, in, bytes);
    // Counts accepted transfers; the 0x0F activation returned earlier and is not included.
    ++microcodeCommands_;
    return AtaResult::Good();
}

// The host learns the lock state from whether 0x20 succeeds; while unlocked it returns the sector
// last stored by 0xB0. Setting the MID does not test locked_, and no command here clears it.
AtaResult Controller::VendorFA(AtaCall& call) {
    switch (call.current.features) {
        case 0xB4:  // security lock, no data
            locked_ = true;
            return AtaResult::Good();
        case 0xB0: {  // set MID: one sector out
            if (call.current.count != 1) return AtaResult::Abort();
            const uint8_t* in = call.port->FromHost(kSectorSize);
            if (in == nullptr) return AtaResult::Abort();
            std::memcpy(mid_, in, kSectorSize);
            return AtaResult::Good();
        }
        case 0x20: {  // lock state: refused once locked
            if (locked_ || call.current.count != 1) return AtaResult::Abort();
            uint8_t* out = call.port->ToHost(kSectorSize);
            if (out == nullptr) return AtaResult::Abort();
            std::memcpy(out, mid_, kSectorSize);
            return AtaResult::Good();
        }
        default:
            return AtaResult::Abort();
    }
}

}  // namespace sim
