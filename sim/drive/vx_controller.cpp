// The controller's protocol: the two roads a command comes by, the check of
// a command sector against the opcode table, and the dispatch to the
// handler of its opcode. The handlers live beside it: vx_firmware.cpp
// (downloads, activation, signatures, resets), vx_replies.cpp (what the
// firmware answers) and vx_reliability.cpp (pretest and reliability test).
#include "sim/drive/vx_controller.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "sim/drive/byte_order.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint64_t kMailboxLba = 0x55AA;
constexpr uint64_t kKnockLbas[4] = {0xAA, 0xAA00, 0x55, 0x5500};
constexpr uint8_t kVendorCommand = 0xF0;
constexpr uint8_t kBlockFeatures = 0x55;
constexpr uint8_t kSignature[3] = {0x58, 0x52, 0x56};  // "XRV"

constexpr uint8_t Bit(VxFwState state) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(state));
}
constexpr uint8_t kAny = 0x1F;
constexpr uint8_t kIspStates = Bit(VxFwState::kIsp) | Bit(VxFwState::kIspRdt);
constexpr uint8_t kLoadStates =
    Bit(VxFwState::kRomCode) | Bit(VxFwState::kShim) | Bit(VxFwState::kMpisp);
constexpr uint8_t kMpispOnly = Bit(VxFwState::kMpisp);
// The ISP a produced drive holds: a raw ISP file's size, its head, and
// where its code carries the ISP key (from the file's start).
constexpr uint64_t kInstalledIspBytes = 656384;
constexpr uint64_t kInstalledIspHead = 1024;
constexpr uint64_t kInstalledIspKeyAt = 516032;
// The head names the code's length; the keyed digest covers the key and
// the whole ISP with the digest's own field zeroed.
constexpr uint64_t kInstalledIspLengthAt = 16;
constexpr uint64_t kInstalledIspDigestAt = 516064;

// What a produced drive's ISP carries of itself: its length and, when it
// holds them, its key and keyed digest.
void SealInstalledIsp(std::vector<uint8_t>& image, const std::array<uint8_t, 32>& key) {
    if (image.size() < kInstalledIspHead) return;
    PutLe32(image.data() + kInstalledIspLengthAt,
            static_cast<uint32_t>(image.size() - kInstalledIspHead));
    if (image.size() < kInstalledIspDigestAt + 32) return;
    std::copy(key.begin(), key.end(), image.begin() + kInstalledIspKeyAt);
    std::fill_n(image.begin() + kInstalledIspDigestAt, 32, 0);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned size = 0;
    uint8_t digest[32] = {};
    if (md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1 &&
        EVP_DigestUpdate(md.get(), key.data(), key.size()) == 1 &&
        EVP_DigestUpdate(md.get(), image.data(), image.size()) == 1 &&
        EVP_DigestFinal_ex(md.get(), digest, &size) == 1) {
        std::copy_n(digest, 32, image.begin() + kInstalledIspDigestAt);
    }
}

// What a locked controller still answers: who it is and how to unlock it.
// It takes the jump to ROM code too, but does not leave its firmware for it.
bool AnsweredWhileLocked(const uint8_t* sector) {
    const uint8_t code = sector[1];
    return code == 0x20 || code == 0x3F || code == 0x12 || code == 0xF0 || code == 0xF1 ||
           (code == 0x2C && sector[2] == 1);
}

}  // namespace

// The operations of the firmware: the form of their data phase, the
// firmware states that take them and the handler that runs them.
const VxController::Opcode* VxController::Find(uint8_t code) {
    using C = VxController;
    static constexpr Opcode kOpcodes[] = {
        {0x04, Form::kIn, kIspStates, &C::OpInfoBlock},      // parameter / information block
        {0x06, Form::kIn, kAny, &C::OpEraseCounts},          // erase counts
        {0x0A, Form::kIn, kAny, &C::OpRawPage},              // raw flash page
        {0x0B, Form::kOut, kAny, &C::OpPageWrite},           // program a flash page
        {0x0C, Form::kIn, kAny, &C::OpEraseBlock},           // erase a block
        {0x0D, Form::kIn, kIspStates, &C::OpClearSmart},     // clear SMART, unformat
        {0x10, Form::kOut, kAny, &C::OpWproWrite},           // write-protect registers
        {0x12, Form::kIn, kAny, &C::OpSystemPage},           // system data page
        {0x19, Form::kEither, kAny, &C::OpPpid},             // PPID
        {0x1E, Form::kIn, kIspStates, &C::OpBackupCap},      // backup-capacitor test
        {0x20, Form::kIn, kAny, &C::OpFlashId},              // flash ID and firmware state
        {0x22, Form::kIn, kIspStates, &C::OpTlcTable},       // TLC table
        {0x26, Form::kIn, kAny, &C::OpSfrRead},              // special-function registers
        {0x27, Form::kOut, kLoadStates, &C::OpDownload},     // code download
        {0x28, Form::kOut, kAny, &C::OpStartShim},           // start the Shim
        {0x2A, Form::kIn, kAny, &C::OpMemoryRead},           // memory read
        {0x2B, Form::kOut, kAny, &C::OpMemoryWrite},         // memory write
        {0x2C, Form::kIn, kAny, &C::OpReset},                // reset, or jump to ROM code
        {0x32, Form::kIn, kIspStates, &C::OpLbaTranslate},   // where an LBA lies
        {0x33, Form::kIn, kAny, &C::OpPageTranslate},        // a block's global page
        {0x37, Form::kOut, kIspStates, &C::OpIdTable},       // ID table
        {0x3E, Form::kIn, kAny, &C::OpSmart},                // SMART data
        {0x3F, Form::kIn, kAny, &C::OpIdentify},             // IDENTIFY
        {0x4A, Form::kIn, kAny, &C::OpChunkStatus},          // chunk ECC status
        {0x60, Form::kIn, kAny, &C::OpStartCode},            // start MPISP / program ISP
        {0x61, Form::kIn, kMpispOnly, &C::OpPretest},        // pretest
        {0x63, Form::kOut, kMpispOnly, &C::OpSignatureKey},  // signature key
        {0x64, Form::kIn, kMpispOnly, &C::OpEfuse},          // eFuse
        {0x66, Form::kIn, kAny, &C::OpStartCode},            // start code
        {0x6F, Form::kIn, kMpispOnly, &C::OpProductFlag},    // product flag
        {0x70, Form::kIn, kAny, &C::OpFindInfoBlock},        // find the information block
        {0xBC, Form::kIn, kIspStates, &C::OpRdtResult},      // RDT result
        {0xBD, Form::kIn, kIspStates, &C::OpRdtInfo},        // RDT information
        {0xBE, Form::kIn, kIspStates, &C::OpMarkBad},        // mark-bad information
        {0xBF, Form::kIn, kIspStates, &C::OpRdtRetry},       // RDT retry information
        {0xC1, Form::kIn, kAny, &C::OpIspStatus},            // ISP status
        {0xC2, Form::kIn, kAny, &C::OpFlashHardReset},       // flash hard reset
        {0xC3, Form::kIn, kAny, &C::OpFlashType},            // flash type check
        {0xC4, Form::kIn, kAny, &C::OpCardMode},             // card-mode information
        {0xCC, Form::kOut, kAny, &C::OpPsidWrite},           // PSID write
        {0xCD, Form::kIn, kAny, &C::OpPsidRead},             // PSID read
        {0xDE, Form::kIn, kAny, &C::OpDieInfo},              // die information
        {0xDF, Form::kIn, kAny, &C::OpDieInfo},              // die information
        {0xF0, Form::kIn, kAny, &C::OpUnlockChallenge},      // unlock challenge
        {0xF1, Form::kOut, kAny, &C::OpUnlockAnswer},        // unlock answer
        {0xFF, Form::kOut, kAny, &C::OpMemoryPoke},          // memory write by address
    };
    for (const Opcode& op : kOpcodes) {
        if (op.code == code) return &op;
    }
    return nullptr;
}

VxController::VxController(VxProfile profile)
    : profile_(std::move(profile)),
      flash_(profile_.geometry, profile_.flashFaults),
      state_(profile_.initialState),
      reply_(kReplyCapacity),
      locked_(profile_.locked) {
    for (const FlashAddress& bad : profile_.factoryBad) {
        flash_.MarkBad(bad.channel, bad.ce, bad.plane, bad.block);
    }
    InitSmart();
    // A drive that runs ISP has it in the flash already: a raw ISP of the
    // kit's size with its key in place, as much of it as a copy block holds.
    if (profile_.ispInstalled || IspRunning()) {
        const FlashGeometry& g = profile_.geometry;
        const uint64_t planes = static_cast<uint64_t>(std::max(g.planes, 1));
        const uint64_t room =
            std::min<uint64_t>(uint64_t{g.pagesPerBlock} * g.pageBytes,
                               kInstalledIspHead + (g.pagesPerBlock - 1) * planes * g.pageBytes);
        std::vector<uint8_t> image(
            static_cast<size_t>(std::min<uint64_t>(kInstalledIspBytes, room)));
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
        SealInstalledIsp(image, profile_.ispKey);
        WriteMemory(profile_.ispAddress, image.data(), static_cast<uint32_t>(image.size()));
        ProgramIsp(profile_.ispAddress, false);
        memory_.clear();
        ispImageEnd_ = 0;
        // ... and what its pretest left in the system area.
        uint32_t bad = 0;
        WritePretestPages(SuperBlockTable(&bad));
        badSuperBlocks_ = bad;
    }
    if (state_ == VxFwState::kIspRdt && profile_.rdt.ran) RunReliabilityTest();
    if (profile_.efuseBlown) {
        for (size_t i = 0; i < 68; ++i) efuse_[i] = static_cast<uint8_t>(0xE0 | (i & 0x0F));
    }
    NewChallenge(profile_.modelText);
}

bool VxController::LoaderRunning() const {
    return !IspRunning();
}

bool VxController::IspRunning() const {
    return state_ == VxFwState::kIsp || state_ == VxFwState::kIspRdt;
}

void VxController::SetReceivedLog(bool on) {
    logging_ = on;
    received_.clear();
}

bool VxController::Ready() {
    if (starting_ == 0) return true;
    --starting_;
    return false;
}

void VxController::Disarm() {
    knockStep_ = 0;
    mailbox_ = Mailbox::kIdle;
}

AtaResult VxController::ReadMedia(Drive& drive, uint64_t lba, uint32_t count, uint8_t* out) {
    if (!profile_.vendorMode) return Controller::ReadMedia(drive, lba, count, out);
    if (lba == kMailboxLba && mailbox_ == Mailbox::kReplyPending) {
        uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
        if (!DataPhaseFits(static_cast<uint32_t>(bytes))) {
            Disarm();
            return AtaResult::Abort();
        }
        GiveReply(out, static_cast<uint32_t>(bytes));
        Disarm();
        return AtaResult::Good();
    }
    // The ISP guards the user's mailbox sector behind the knock; the loaders
    // hold no user data and answer any read of it.
    if (lba == kMailboxLba && count == 1 && (knockStep_ == 4 || LoaderRunning())) {
        BuildKnockReply(out);
        knockStep_ = 0;
        mailbox_ = Mailbox::kArmed;
        return AtaResult::Good();
    }
    // The knock goes on only with its next read, one sector each.
    bool next = count == 1 && knockStep_ < 4 && lba == kKnockLbas[knockStep_];
    knockStep_ = next ? knockStep_ + 1 : (count == 1 && lba == kKnockLbas[0] ? 1 : 0);
    mailbox_ = Mailbox::kIdle;
    if (!LoaderRunning()) return Controller::ReadMedia(drive, lba, count, out);
    // The loaders keep no user data (only the ISP maps the user area): they
    // answer zeros, and the mailbox always shows who answers.
    std::memset(out, 0, static_cast<size_t>(count) * kSectorSize);
    if (lba <= kMailboxLba && kMailboxLba < lba + count) {
        BuildKnockReply(out + (kMailboxLba - lba) * kSectorSize);
    }
    return AtaResult::Good();
}

AtaResult VxController::WriteMedia(Drive& drive, uint64_t lba, uint32_t count, const uint8_t* in) {
    if (!profile_.vendorMode) return Controller::WriteMedia(drive, lba, count, in);
    if (lba == kMailboxLba) {
        if (mailbox_ == Mailbox::kArmed && count == 1 && (in[0] == kDirIn || in[0] == kDirOut)) {
            Disarm();
            if (!Accept(in, false)) return AtaResult::Abort();
            if (IsDataOut()) {
                mailbox_ = Mailbox::kDataOutPending;
                return AtaResult::Good();
            }
            if (!Run(drive, nullptr, 0)) return AtaResult::Abort();
            mailbox_ = Mailbox::kReplyPending;
            return AtaResult::Good();
        }
        if (mailbox_ == Mailbox::kDataOutPending) {
            Disarm();
            return Run(drive, in, count * kSectorSize) ? AtaResult::Good() : AtaResult::Abort();
        }
    }
    Disarm();
    // A loader takes the mailbox sector only; it has nowhere to keep user data.
    if (LoaderRunning()) return lba == kMailboxLba ? AtaResult::Good() : AtaResult::Abort();
    return Controller::WriteMedia(drive, lba, count, in);
}

AtaResult VxController::Execute(Drive& drive, AtaCall& call) {
    if (profile_.vendorMode && call.current.command == 0x92) return IspMicrocode(call);
    if (profile_.vendorMode && call.current.command == 0xFA) return ServiceFA(drive, call);
    if (call.current.command != kVendorCommand || !profile_.vendorMode) {
        return Controller::Execute(drive, call);
    }
    Disarm();
    const AtaRegisters& r = call.current;
    if (r.lbaLow != kSignature[0] || r.lbaMid != kSignature[1] || r.lbaHigh != kSignature[2]) {
        directPending_ = false;
        return AtaResult::Abort();
    }
    if (r.features == kBlockFeatures) {
        directPending_ = false;
        if (r.count != 1) return AtaResult::Abort();
        const uint8_t* in = call.port->FromHost(kSectorSize);
        if (in == nullptr || !Accept(in, true)) return AtaResult::Abort();
        directPending_ = true;
        return AtaResult::Good();
    }
    // The data phase belongs to the block just taken, and to no other.
    if (!directPending_ || r.features != pending_[1]) {
        directPending_ = false;
        return AtaResult::Abort();
    }
    directPending_ = false;
    uint32_t bytes = static_cast<uint32_t>(r.count) * kSectorSize;
    if (IsDataOut()) {
        const uint8_t* in = bytes == 0 ? nullptr : call.port->FromHost(bytes);
        if (in == nullptr) return AtaResult::Abort();
        return Run(drive, in, bytes) ? AtaResult::Good() : AtaResult::Abort();
    }
    if (bytes != 0 && !DataPhaseFits(bytes)) return AtaResult::Abort();
    if (!Run(drive, nullptr, 0)) return AtaResult::Abort();
    // A short data phase moves part of what was asked and still ends well.
    bytes = replyFaults_.PhaseBytes(bytes);
    if (bytes != 0) {
        uint8_t* out = call.port->ToHost(bytes);
        if (out == nullptr) return AtaResult::Abort();
        GiveReply(out, bytes);
    }
    return AtaResult::Good();
}

bool VxController::Accept(const uint8_t* sector, bool direct) {
    if (profile_.hangOpcode == sector[1] && ++hangSeen_ >= profile_.hangOnCount) {
        hung_ = true;
        return false;
    }
    if (profile_.goneOpcode == sector[1] && ++goneSeen_ >= profile_.goneOnCount) {
        gone_ = true;
        return false;
    }
    if (profile_.failOpcode == sector[1] && ++failSeen_ >= profile_.failOnCount) return false;
    const Opcode* op = Find(sector[1]);
    if (op == nullptr || (sector[0] != kDirIn && sector[0] != kDirOut)) return false;
    bool out = sector[0] == kDirOut;
    if ((op->form == Form::kIn && out) || (op->form == Form::kOut && !out)) return false;
    if ((op->states & Bit(state_)) == 0) return false;
    if (locked_ && !AnsweredWhileLocked(sector)) return false;
    std::memcpy(pending_.data(), sector, pending_.size());
    replyFaults_.Arrives(sector[1]);
    if (logging_) {
        Received record;
        record.sector = pending_;
        record.direct = direct;
        received_.push_back(std::move(record));
    }
    return true;
}

bool VxController::Run(Drive& drive, const uint8_t* data, uint32_t length) {
    if (logging_ && data != nullptr && !received_.empty()) {
        received_.back().data.assign(data, data + length);
    }
    replyLength_ = 0;
    // Accept took only opcodes of the table; an unknown one fails all the same.
    const Opcode* op = Find(pending_[1]);
    if (op == nullptr || !(this->*op->handler)(drive, data, length)) return false;
    if (replyFaults_.striking()) {
        // What a failing firmware puts in place of the reply it built.
        replyFaults_.Spoil(pending_, {0x0A, 0x12}, reply_, &replyLength_,
                           [&] { return (this->*op->handler)(drive, nullptr, 0); });
    }
    return true;
}

void VxController::GiveReply(uint8_t* out, uint32_t bytes) {
    const bool spoiled = replyFaults_.Give(reply_.data(), replyLength_, out, bytes);
    if (spoiled && logging_ && !received_.empty()) received_.back().spoiled = true;
}

}  // namespace sim
