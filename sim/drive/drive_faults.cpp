// The faults of a simulated drive: set between commands under the drive's
// lock, drawn for each command as it arrives (a time-out, the drive gone,
// check condition, an ATA status of the fault's choosing), and laid on the
// user data the firmware reads and writes.
#include <cstring>

#include "sim/drive/drive.h"
#include "sim/drive/vx7081_controller.h"

namespace sim {

AtaResult Drive::ReadUserData(uint64_t lba, uint32_t count, uint8_t* out) {
    const DriveFaults& f = config_.faults;
    store_.Read(lba, count, out);
    if (f.unreadable.Overlaps(lba, count)) {
        // What the drive could not correct never reaches the host as data.
        const auto [first, end] = f.unreadable.Within(lba, count);
        std::memset(out + (first - lba) * kSectorSize, 0, (end - first) * kSectorSize);
        return AtaResult::Fail(kErrorUncorrectable);
    }
    if (f.flipOnRead.Overlaps(lba, count) && (f.flipReads == 0 || flippedReads_ < f.flipReads)) {
        ++flippedReads_;
        const auto [first, end] = f.flipOnRead.Within(lba, count);
        for (uint64_t s = first; s < end; ++s) {
            out[(s - lba) * kSectorSize + f.flipByte % kSectorSize] ^= f.flipMask;
        }
    }
    return AtaResult::Good();
}

AtaResult Drive::WriteUserData(uint64_t lba, uint32_t count, const uint8_t* in) {
    if (config_.faults.unwritable.Overlaps(lba, count)) return AtaResult::Abort();
    const DriveFaults::SectorRange& dropped = config_.faults.dropWrites;
    if (!dropped.Overlaps(lba, count)) {
        store_.Write(lba, count, in);
        return AtaResult::Good();
    }
    // The sectors around the dropped range still take their data.
    const uint64_t end = lba + count;
    const auto [dropFirst, dropEnd] = dropped.Within(lba, count);
    if (dropFirst > lba) store_.Write(lba, dropFirst - lba, in);
    if (dropEnd < end) store_.Write(dropEnd, end - dropEnd, in + (dropEnd - lba) * kSectorSize);
    return AtaResult::Good();
}

void Drive::SetFaults(DriveFaults faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_.faults = std::move(faults);
    flippedReads_ = 0;
}

uint32_t Drive::LatencyMicros() const {
    // SetFaults may change it while a port's thread is between commands.
    std::lock_guard<std::mutex> lock(mutex_);
    return config_.faults.latencyMicros;
}

Drive::Fault Drive::NextCommand(int opcode, int innerOpcode) {
    const DriveFaults& f = config_.faults;
    ++commands_;
    statusFault_ = false;
    if (fixture_) {
        fixture_->CountCommand(commands_);
    } else if (auto* legacy = dynamic_cast<Vx7081Controller*>(controller_.get())) {
        legacy->tester().CountCommand(commands_);
    }
    if (f.goneFromCommand != 0 && commands_ >= f.goneFromCommand) gone_ = true;
    if (gone_) return Fault::kGone;
    auto matches = [&](int wanted) {
        return wanted >= 0 && (wanted == opcode || wanted == innerOpcode);
    };
    if (commands_ == f.timeoutOnCommand || matches(f.timeoutOpcode)) return Fault::kTimeout;
    if (commands_ == f.senseOnCommand || matches(f.senseOpcode)) return Fault::kSense;
    if (commands_ == f.ataStatusOnCommand || matches(f.ataStatusOpcode)) {
        statusFault_ = true;
        return Fault::kAtaStatus;
    }
    return Fault::kNone;
}

AtaResult Drive::Ending(AtaResult result) const {
    if (!statusFault_) return result;
    return {config_.faults.ataStatus, config_.faults.ataError};
}

}  // namespace sim
