// The VX7081's protocol: the knock, the mailbox in vendor and non-vendor
// mode, the SMART road, the check of a command sector against the opcode
// table and the reset. What the firmware answers lives in vx7081_replies.cpp.
#include "sim/drive/vx7081_controller.h"

#include <algorithm>
#include <cstring>

#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint64_t kMailboxLba = 0x55AA;
constexpr uint64_t kKnockLbas[4] = {0xAA, 0xAA00, 0x55, 0x5500};
constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadLog = 0xD5;
constexpr uint8_t kSmartWriteLog = 0xD6;
constexpr uint8_t kVendorFa = 0xFA;
constexpr uint8_t kFaSignature[4] = {'V', 'X', '8', '1'};
constexpr uint8_t kFaDevice = 0xA0;
constexpr uint8_t kLetters[3] = {0x56, 0x52, 0x58};  // V R X: LBA low, mid, high
constexpr size_t kModelAt = 46;
constexpr size_t kModelBytes = 8;

constexpr uint8_t Bit(Vx7081State state) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(state));
}
constexpr uint8_t kAny = 0x07;
constexpr uint8_t kIspOnly = Bit(Vx7081State::kIsp);
constexpr uint8_t kLoaders = Bit(Vx7081State::kRomCode) | Bit(Vx7081State::kMpisp);
// The ROM code reads the flash (it boots from it) but programs nothing.
constexpr uint8_t kWriters = Bit(Vx7081State::kMpisp) | Bit(Vx7081State::kIsp);
// The bad-table restore is the MPISP's work.
constexpr uint8_t kMpispOnly = Bit(Vx7081State::kMpisp);

// A code download's byte 11 holds image flags, not its data phase's sectors.
bool CountInByte11(const uint8_t* sector) {
    return !(sector[0] == kDirOut && (sector[1] == 0x27 || sector[1] == 0x28));
}

// F1 commands whose data phase still comes to the host.
bool OutAnsweredIn(const uint8_t* sector) {
    return sector[0] == kDirOut && (sector[1] == 0xBE || sector[1] == 0xBC || sector[1] == 0xBD);
}

}  // namespace

const Vx7081Controller::Opcode* Vx7081Controller::Find(uint8_t direction, uint8_t code) {
    using C = Vx7081Controller;
    static constexpr Opcode kOpcodes[] = {
        {0x04, false, kAny, &C::OpParameter},        // parameter page
        {0x0A, false, kAny, &C::OpFlashPage},        // page read
        {0x0B, true, kWriters, &C::OpProgramUnit},   // page program
        {0x0C, false, kAny, &C::OpEraseBlock},       // erase a block row
        {0x1B, false, kAny, &C::OpIspList},          // the ISP page list
        {0x33, false, kAny, &C::OpPlaneRead},        // plane read by page number
        {0x0D, false, kIspOnly, &C::OpClearSmart},   // clear SMART and unformat
        {0x20, false, kAny, &C::OpFlashId},          // flash ID and firmware state
        {0x27, true, kLoaders, &C::OpDownload},      // code download piece
        {0x28, true, kLoaders, &C::OpStart},         // start the downloaded code
        {0x2A, false, kAny, &C::OpMemoryRead},       // memory and register read
        {0x2B, true, kAny, &C::OpMemoryWrite},       // memory and register write
        {0x2C, false, kAny, &C::OpReset},            // reset the CPU
        {0x3F, false, kAny, &C::OpIdentify},         // IDENTIFY
        {0x80, false, kIspOnly, &C::OpQuiet},        // trim the device
        {0xBC, false, kIspOnly, &C::OpRdtResult},    // RDT result block
        {0xBD, false, kIspOnly, &C::OpEraseCounts},  // erase-count table
        {0xCC, false, kAny, &C::OpAesState},         // AES state
        {0x81, false, kIspOnly, &C::OpQuiet},        // standby
        {0xBE, true, kIspOnly, &C::OpLtsBlock},      // the LTS block, taken as a read
        // The older firmware's RDT result and erase counts, taken as reads.
        {0xBC, true, kIspOnly, &C::OpOlderRdtResult},
        {0xBD, true, kIspOnly, &C::OpOlderEraseCounts},
        // Erase counts by block and the logical-to-physical table.
        {0x06, false, kIspOnly, &C::OpEraseCountTable},
        {0x32, false, kIspOnly, &C::OpTranslationTable},

        // The bad-table restore: its pieces (F1 11), then the restore (F1 6B).
        {0x11, true, kMpispOnly, &C::OpBadTablePiece},
        {0x6B, true, kMpispOnly, &C::OpRestoreBadTable},
        {0x3E, false, kIspOnly, &C::OpSmartData},  // SMART data
    };
    const bool out = direction == kDirOut;
    for (const Opcode& op : kOpcodes) {
        if (op.code == code && op.out == out) return &op;
    }
    return nullptr;
}

Vx7081Controller::Vx7081Controller(Vx7081Profile profile)
    : profile_(std::move(profile)),
      flash_(profile_.geometry, profile_.flashFaults),
      tester_(profile_.tester),
      state_(profile_.initialState),
      reply_(kReplyCapacity) {
    for (const FlashAddress& bad : profile_.factoryBad) {
        flash_.MarkBad(bad.channel, bad.ce, bad.plane, bad.block);
    }
    ApplyRdtHistory();
    BuildOriginalBadTable();
    // The image a produced drive holds carries the drive's identity: it is
    // laid down once the drive is known (Attached).
    installPending_ = profile_.ispInstalled || state_ == Vx7081State::kIsp;
}

void Vx7081Controller::SetReceivedLog(bool on) {
    logging_ = on;
    received_.clear();
}

void Vx7081Controller::Attached(const DriveConfig& config) {
    InstallEccDump();
    RecordPeLoops();
    if (!installPending_) return;
    installPending_ = false;
    InstallSystemArea(config);
    if (state_ == Vx7081State::kIsp && !BootIsp()) state_ = Vx7081State::kRomCode;
}

bool Vx7081Controller::Ready() {
    if (starting_ == 0) return true;
    --starting_;
    return false;
}

bool Vx7081Controller::PollPretest() {
    if (pretestLeft_ == 0) return true;
    if (pretestStarted_ && profile_.pretestHangs) return false;
    if (--pretestLeft_ != 0) return false;
    if (pretestStarted_) FinishPretest();
    return true;
}

bool Vx7081Controller::FrontCommand(const platform::storage::ScsiRequest& request,
                                    platform::storage::ScsiReply& reply) {
    return tester_.Command(*this, request, reply);
}

void Vx7081Controller::Disarm() {
    knockStep_ = 0;
    mailbox_ = Mailbox::kIdle;
}

void Vx7081Controller::Reset() {
    const bool forced = forceRom() && !profile_.ignoresForceRom;
    if (!forced && BootIsp()) {
        state_ = Vx7081State::kIsp;
    } else {
        state_ = Vx7081State::kRomCode;
        bootImage_.clear();
        bootCopy_ = -1;
    }
    Disarm();
    resetPending_ = false;
    pretestLeft_ = 0;
    pretestStarted_ = false;
    memory_.clear();
    ClearRam();
    ClearBadTableRam();
    starting_ = profile_.notReadyAfterReset;
    ++resets_;
}

void Vx7081Controller::PowerOff() {
    Disarm();
    register_.fill(0);  // the register is RAM: a power cycle forgets the force-ROM bit
    resetPending_ = false;
    pretestLeft_ = 0;
    pretestStarted_ = false;
    memory_.clear();
    ClearRam();
    ClearBadTableRam();
}

void Vx7081Controller::PowerOn() {
    ++powerCycles_;
    ++smart_.powerCycles;
    register_.fill(0);
    Reset();
}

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
        const uint32_t given = static_cast<uint32_t>(std::min<uint64_t>(bytes, replyLength_));
        std::memcpy(out, reply_.data(), given);
        std::memset(out + given, 0, bytes - given);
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

AtaResult Vx7081Controller::Execute(Drive& drive, AtaCall& call) {
    if (!tester_.DriveReachable()) return AtaResult::Abort();
    if (call.current.command == kSmart) return SmartRoad(drive, call);
    if (call.current.command == kVendorFa) {
        const uint8_t f = call.current.features;
        if (f == 0x55 || f == 0xAA || f == 0x3E) return VendorFa7081(call);
    }
    return Controller::Execute(drive, call);
}

// 0xFA: features 0x3E takes one sector (count 1), 0xAA gives it back and
// 0x55 answers with the status sector (the model text at byte 46); the two
// reads only with the signature "VX81" in the count and LBA low, mid and
// high registers and device 0xA0.
AtaResult Vx7081Controller::VendorFa7081(AtaCall& call) {
    const AtaRegisters& r = call.current;
    if (r.features == 0x3E) {
        if (r.count != 1) return AtaResult::Abort();
        const uint8_t* in = call.port->FromHost(kSectorSize);
        if (in == nullptr) return AtaResult::Abort();
        std::memcpy(faSector_.data(), in, kSectorSize);
        return AtaResult::Good();
    }
    if (r.count != kFaSignature[0] || r.lbaLow != kFaSignature[1] || r.lbaMid != kFaSignature[2] ||
        r.lbaHigh != kFaSignature[3] || r.device != kFaDevice) {
        return AtaResult::Abort();
    }
    uint8_t* out = call.port->ToHost(kSectorSize);
    if (out == nullptr) return AtaResult::Abort();
    if (r.features == 0x55) {
        BuildStatusSector(out);
    } else {
        std::memcpy(out, faSector_.data(), kSectorSize);
    }
    return AtaResult::Good();
}

AtaResult Vx7081Controller::SmartRoad(Drive& drive, AtaCall& call) {
    const AtaRegisters& r = call.current;
    if (r.lbaLow != kLetters[0] || r.lbaMid != kLetters[1] || r.lbaHigh != kLetters[2]) {
        return AtaResult::Abort();  // the drive keeps no SMART of its own on this road
    }
    const uint32_t count = r.count;
    const uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
    // The count register is the whole transfer: the host's buffer must be
    // exactly that, no more, no less.
    if (count == 0 || call.port->hostLength() != bytes) return AtaResult::Abort();
    switch (r.features) {
        case kSmartReadData:
            // Only the knock's mailbox read comes this way.
            if (knockStep_ != 4 || count != 1) {
                Disarm();
                return AtaResult::Abort();
            }
            [[fallthrough]];
        case kSmartReadLog: {
            uint8_t* out = call.port->ToHost(bytes);
            if (out == nullptr) return AtaResult::Abort();
            return MailboxRead(drive, count, out, true);
        }
        case kSmartWriteLog: {
            const uint8_t* in = call.port->FromHost(bytes);
            if (in == nullptr) return AtaResult::Abort();
            return MailboxWrite(drive, count, in, true);
        }
        default:
            return AtaResult::Abort();
    }
}

bool Vx7081Controller::Accept(const Drive& drive, const uint8_t* sector, bool smart) {
    if (profile_.hangOpcode == sector[1] && ++hangSeen_ >= profile_.hangOnCount) {
        hung_ = true;
        return false;
    }
    if (profile_.goneOpcode == sector[1] && ++goneSeen_ >= profile_.goneOnCount) {
        gone_ = true;
        return false;
    }
    if (profile_.failOpcode == sector[1] && ++failSeen_ >= profile_.failOnCount) return false;
    const Opcode* op = Find(sector[0], sector[1]);
    if (op == nullptr || (op->states & Bit(state_)) == 0) return false;
    std::memcpy(pending_.data(), sector, pending_.size());
    if (logging_) {
        Received record;
        record.sector = pending_;
        record.smart = smart;
        record.timeoutSeconds = drive.commandTimeoutSeconds();
        received_.push_back(std::move(record));
    }
    return true;
}

bool Vx7081Controller::Run(Drive& drive, const uint8_t* data, uint32_t length) {
    if (logging_ && data != nullptr && !received_.empty()) {
        received_.back().data.assign(data, data + length);
    }
    replyLength_ = 0;
    const Opcode* op = Find(pending_[0], pending_[1]);
    return op != nullptr && (this->*op->handler)(drive, data, length);
}

}  // namespace sim
