// The VX7081's mailbox: the knock, the media reads and writes that carry
// it, a command sector and its data phase in vendor and non-vendor mode, the
// status sector and the reply buffer.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint64_t kMailboxLba = 0x55AA;
constexpr uint64_t kKnockLbas[4] = {0xAA, 0xAA00, 0x55, 0x5500};
constexpr size_t kModelAt = 46;
constexpr size_t kModelBytes = 8;

// A code download's byte 11 holds image flags, not its data phase's sectors.
bool CountInByte11(const uint8_t* sector) {
    return !(sector[0] == kDirOut && (sector[1] == 0x27 || sector[1] == 0x28));
}

// F1 commands whose data phase still comes to the host.
bool OutAnsweredIn(const uint8_t* sector) {
    return sector[0] == kDirOut && (sector[1] == 0xBE || sector[1] == 0xBC || sector[1] == 0xBD);
}

}  // namespace

void Vx7081Controller::BuildStatusSector(uint8_t* out) const {
    std::memset(out, 0, kSectorSize);
    out[0] = lastStatus_;
    out[4] = static_cast<uint8_t>(state_);
    for (size_t i = 0; i < kModelBytes; ++i) {
        out[kModelAt + i] =
            static_cast<uint8_t>(i < profile_.modelText.size() ? profile_.modelText[i] : ' ');
    }
}

uint8_t* Vx7081Controller::BeginReply(uint32_t length) {
    replyLength_ = std::min(length, kReplyCapacity);
    std::memset(reply_.data(), 0, replyLength_);
    return reply_.data();
}

void Vx7081Controller::GiveReply(uint8_t* out, uint32_t bytes) {
    const bool spoiled = replyFaults_.Give(reply_.data(), replyLength_, out, bytes);
    if (spoiled && logging_ && !received_.empty()) received_.back().spoiled = true;
}

AtaResult Vx7081Controller::ReadMedia(Drive& drive, uint64_t lba, uint32_t count, uint8_t* out) {
    // ATA commands come past the board's SCSI front: an unpowered port
    // stops them here.
    if (!tester_.DriveReachable()) return AtaResult::Abort();
    if (lba == kMailboxLba) return MailboxRead(drive, count, out, false);
    // The knock goes on only with its next read, one sector each.
    const bool next = count == 1 && knockStep_ < 4 && lba == kKnockLbas[knockStep_];
    knockStep_ = next ? knockStep_ + 1 : (count == 1 && lba == kKnockLbas[0] ? 1 : 0);
    mailbox_ = Mailbox::kIdle;
    if (resetPending_) Reset();
    if (!LoaderRunning()) return Controller::ReadMedia(drive, lba, count, out);
    // The loaders keep no user data: they answer zeros.
    std::memset(out, 0, static_cast<size_t>(count) * kSectorSize);
    return AtaResult::Good();
}

AtaResult Vx7081Controller::WriteMedia(Drive& drive, uint64_t lba, uint32_t count,
                                       const uint8_t* in) {
    if (!tester_.DriveReachable()) return AtaResult::Abort();
    if (lba == kMailboxLba) return MailboxWrite(drive, count, in, false);
    Disarm();
    if (resetPending_) Reset();
    // A loader has nowhere to keep user data.
    if (LoaderRunning()) return AtaResult::Abort();
    const AtaResult result = Controller::WriteMedia(drive, lba, count, in);
    if (result.status == kStatusGood) smart_.sectorsWritten += count;
    return result;
}

AtaResult Vx7081Controller::MailboxRead(Drive& drive, uint32_t count, uint8_t* out, bool smart) {
    const uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
    if (mailbox_ == Mailbox::kReplyPending) {
        const uint8_t sectors = pending_[11];
        if ((sectors != 0 && count != sectors) || bytes > kReplyCapacity) {
            Finish(false);
            return AtaResult::Abort();
        }
        GiveReply(out, static_cast<uint32_t>(bytes));
        Finish(true);
        return AtaResult::Good();
    }
    if (mailbox_ == Mailbox::kStatus && count == 1 && profile_.vendorMode) {
        BuildStatusSector(out);
        return AtaResult::Good();
    }
    if (knockStep_ == 4 && count == 1) {
        if (resetPending_) Reset();
        BuildStatusSector(out);
        knockStep_ = 0;
        mailbox_ = Mailbox::kArmed;
        return AtaResult::Good();
    }
    // The road the knock's mailbox read takes on the SMART road is only the knock's.
    Disarm();
    if (resetPending_) Reset();
    if (smart) return AtaResult::Abort();
    if (!LoaderRunning() || !profile_.vendorMode) {
        return Controller::ReadMedia(drive, kMailboxLba, count, out);
    }
    std::memset(out, 0, bytes);
    BuildStatusSector(out);
    return AtaResult::Good();
}

AtaResult Vx7081Controller::MailboxWrite(Drive& drive, uint32_t count, const uint8_t* in,
                                         bool smart) {
    if (profile_.vendorMode && mailbox_ == Mailbox::kArmed && count == 1 &&
        (in[0] == kDirIn || in[0] == kDirOut)) {
        if (!Accept(drive, in, smart)) {
            Finish(false);
            return AtaResult::Abort();
        }
        if (pending_[0] == kDirOut && !OutAnsweredIn(pending_.data())) {
            mailbox_ = Mailbox::kDataOutPending;
            return AtaResult::Good();
        }
        if (!Run(drive, nullptr, 0)) {
            Finish(false);
            return AtaResult::Abort();
        }
        mailbox_ = Mailbox::kReplyPending;
        return AtaResult::Good();
    }
    if (mailbox_ == Mailbox::kDataOutPending) {
        const uint8_t sectors = CountInByte11(pending_.data()) ? pending_[11] : 0;
        const bool fits = sectors == 0 || count == sectors;
        const bool ok = fits && Run(drive, in, count * kSectorSize);
        Finish(ok);
        return ok ? AtaResult::Good() : AtaResult::Abort();
    }
    Disarm();
    if (resetPending_) Reset();
    if (smart) return AtaResult::Abort();
    // Not a command: in non-vendor mode, or with no knock before it, the
    // sector is the user's (a loader has nowhere to keep it).
    if (LoaderRunning() && profile_.vendorMode) return AtaResult::Abort();
    return Controller::WriteMedia(drive, kMailboxLba, count, in);
}

void Vx7081Controller::Finish(bool ok) {
    lastStatus_ = ok ? 0 : 1;
    knockStep_ = 0;
    mailbox_ = Mailbox::kStatus;
    if (resetPending_ && ok) {
        // The CPU resets once its answer is out: the status read after it
        // already comes from the firmware it booted.
        Reset();
        mailbox_ = Mailbox::kStatus;
    }
}

}  // namespace sim
