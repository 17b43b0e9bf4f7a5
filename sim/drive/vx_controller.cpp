#include "sim/drive/vx_controller.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr uint64_t kMailboxLba = 0x55AA;
constexpr uint64_t kKnockLbas[4] = {0xAA, 0xAA00, 0x55, 0x5500};
constexpr uint8_t kVendorCommand = 0xF0;
constexpr uint8_t kBlockFeatures = 0x55;
constexpr uint8_t kSignature[3] = {0x58, 0x52, 0x56};  // "XRV"
constexpr uint8_t kDirIn = 0xF0;
constexpr uint8_t kDirOut = 0xF1;

// A reply never exceeds what one data phase carries: 255 sectors.
constexpr uint32_t kReplyCapacity = 255 * kSectorSize;
constexpr uint32_t kMemoryPageBytes = 64 * 1024;

// Where the replies put what they carry.
constexpr uint32_t kFlashIdBytes = 1024;
constexpr uint32_t kInfoBlockBytes = 1024;
constexpr uint32_t kModelTextBytes = 6;
constexpr uint32_t kKnockModelOffset = 46;
constexpr uint32_t kFlashIdModelOffset = 672;
constexpr uint32_t kFlashIdTable = 48;
constexpr uint32_t kFlashIdSecureStatus = 480;
constexpr uint32_t kMarkBadBytesPerBlock = 32;
// Die information: one 8-byte entry per flash-ID position from byte 16.
constexpr uint32_t kDieInfoAt = 16;
constexpr uint32_t kDieInfoBytes = 8;
// A window of registers in the memory map: the chip code and the firmware state.
constexpr uint32_t kRegisterBase = 0x1FFF0000;
constexpr uint32_t kRegisterBytes = 16;
constexpr uint16_t kChipCode = 2424;
// Production images: a CSS header with its bin table, and code pieces.
constexpr uint32_t kCssHeaderBytes = 1024;
constexpr uint32_t kCssBinTable = 656;
constexpr uint32_t kCssBinEntryBytes = 48;
constexpr int kCssBinEntries = 7;
constexpr uint32_t kCssBinDigest = 16;
constexpr uint32_t kBinTypeEnd = 0xFFFFFFFF;
constexpr uint32_t kBinTypeMpisp = 2;
constexpr uint32_t kBinTypeCid = 4;
constexpr uint32_t kBinTypeIsp = 5;
constexpr uint32_t kBinTypeShim = 8;
constexpr uint32_t kBinMaxBytes = 16u << 20;
constexpr uint32_t kPieceHeaderBytes = 32;
constexpr uint32_t kParameterBlockInBin = 32;   // MPISP bin; capacity at its bytes 8..11
constexpr uint32_t kIdentifyInIspBin = 131072;  // behind the ISP bin's header
constexpr uint8_t kIdentifySignature = 0xA5;    // low byte of IDENTIFY word 255
constexpr uint8_t kProducedMarker = 0x52;       // system block byte 15 of a produced drive
constexpr uint8_t kPretestTooManyBad = 0x20;
constexpr uint8_t kPretestTooMuchBad = 0x13;  // one CH/CE past its limit
// Flash-ID reply: the system-block count - 1 (ISP) and the grade per position.
constexpr uint32_t kFlashIdSystemBlockCount = 571;
constexpr uint32_t kFlashIdGrades = 704;
constexpr uint8_t kGradeSame = 1;
constexpr uint8_t kGradeOther = 0;
constexpr uint8_t kGradeNoDie = 0xFF;
// The ID table: flags, serial, model, WWN, and the digest over the rest.
constexpr uint32_t kIdTableSerial = 16;
constexpr uint32_t kIdTableModel = 48;
constexpr uint32_t kIdTableWwn = 160;
constexpr uint32_t kIdTableDigest = 992;
// System page 0: PSID, MSID and the CID block (byte 36 bit 4: TCG).
constexpr uint32_t kSystemPsid = 53;
constexpr uint32_t kSystemMsid = 101;
constexpr uint32_t kSystemCid = 384;
constexpr uint8_t kCidTcgBit = 0x10;
// System page 2 of the pretest's block: the DRAM ECC bits.
constexpr uint32_t kSystemPage2Bytes = 4096;
constexpr uint32_t kSystemDramEcc = 2671;
// ... and from this byte the parameter block the MP package ran with
// (pretest option code at +2, form factor in the low nibble of +4).
constexpr uint32_t kSystemParameterBlock = 2640;
static_assert(kSystemDramEcc == kSystemParameterBlock + 31, "the ECC bits are parameter byte 31");
// Secure status of a PSID write the firmware could not take.
constexpr uint8_t kSecurePsidRefused = 0x4C;
constexpr uint32_t kSuperBlockTableBytes = 512;
// The unlock challenge and answer: the state at challenge byte 16, the state
// an answer asks for at 17; the answer's signature block behind the challenge.
constexpr uint32_t kChallengeBytes = 512;
constexpr uint32_t kChallengeState = 16;
constexpr uint32_t kChallengeRequest = 17;
constexpr uint32_t kAnswerModulus = 512;
constexpr uint32_t kAnswerExponent = 768;
constexpr uint32_t kAnswerSignature = 772;
constexpr uint32_t kRsaBytes = 256;
// Signed packages: a 1024-byte header with the kind at 32, the hashed
// length at 40, the SHA-256 of that much of the body at 48 and the package
// mark at 752. The secure ROM also takes the MPISP and the ISP this way; the
// ISP's header hashes its first 1024 bytes at 48 and the next 655360 at 96.
constexpr uint32_t kPackageHeaderBytes = 1024;
constexpr uint32_t kPackageKindDramSet = 1;
constexpr uint32_t kPackageKindMpisp = 2;
constexpr uint32_t kPackageKindIsp = 4;
constexpr uint32_t kPackageKindPretest = 11;
constexpr uint32_t kPackageMarkAt = 752;
constexpr uint32_t kPackageMark = 0xDDBBCCAA;
constexpr uint32_t kIspBodyHashAt = 96;
constexpr uint32_t kIspBodyBytes = 655360;
constexpr uint32_t kSignedIspCidBytes = 1024;  // the signed ISP image's CID area
// A package header names its signer's key at 496 and carries the signature
// of its first 768 bytes at 768; a signed ISP image names its key at 655856
// and carries the signature of its first 656128 bytes behind them.
constexpr uint32_t kPackageKeyAt = 496;
constexpr uint32_t kPackageSignedBytes = 768;
constexpr uint32_t kIspImageBytes = 1024 + kIspBodyBytes;
constexpr uint32_t kIspImageKeyAt = 655856;
constexpr uint32_t kIspImageSignedBytes = 656128;
constexpr uint8_t kSecureKeyCompareFail = 0x41;
constexpr uint8_t kSecureRsaVerifyFail = 0x42;
constexpr uint8_t kSecureTypeInvalid = 0x45;
constexpr uint8_t kSecureHashFail = 0x46;
// The pretest's key block carries the parameter block from byte 16; its
// capacity sits at parameter bytes 8..11.
constexpr uint32_t kKeyBlockCapacity = 16 + 8;

constexpr uint8_t Bit(VxFwState state) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(state));
}
constexpr uint8_t kAny = 0x1F;
constexpr uint8_t kIspStates = Bit(VxFwState::kIsp) | Bit(VxFwState::kIspRdt);
constexpr uint8_t kLoadStates =
    Bit(VxFwState::kRomCode) | Bit(VxFwState::kShim) | Bit(VxFwState::kMpisp);
constexpr uint8_t kMpispOnly = Bit(VxFwState::kMpisp);

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, static_cast<uint16_t>(v));
    PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}

bool Sha256(const uint8_t* data, size_t length, uint8_t out[32]) {
    unsigned size = 0;
    return EVP_Digest(data, length, out, &size, EVP_sha256(), nullptr) == 1 && size == 32;
}

void PutModelText(uint8_t* out, const std::string& text) {
    for (uint32_t i = 0; i < kModelTextBytes; ++i) {
        out[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    }
}

bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// What a locked controller still answers: who it is and how to unlock it.
// It takes the jump to ROM code too, but does not leave its firmware for it.
bool AnsweredWhileLocked(const uint8_t* sector) {
    const uint8_t code = sector[1];
    return code == 0x20 || code == 0x3F || code == 0x12 || code == 0xF0 || code == 0xF1 ||
           (code == 0x2C && sector[2] == 1);
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// The public key of a 256-byte big-endian modulus, exponent 65537.
std::unique_ptr<EVP_PKEY, PkeyFree> PublicKeyOf(const uint8_t* modulus) {
    std::unique_ptr<BIGNUM, BnFree> n(BN_bin2bn(modulus, kRsaBytes, nullptr));
    std::unique_ptr<BIGNUM, BnFree> e(BN_new());
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || BN_set_word(e.get(), 65537) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

std::unique_ptr<EVP_PKEY, PkeyFree> ReadPublicKey(const std::string& pem) {
    if (pem.empty() || pem.size() > 65536) return nullptr;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// The key's RSA component, big-endian in kRsaBytes; false when it has none
// or it does not fit.
bool RsaComponent(const EVP_PKEY* key, const char* name, uint8_t out[kRsaBytes]) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
    std::unique_ptr<BIGNUM, BnFree> bn(raw);
    return BN_bn2binpad(bn.get(), out, kRsaBytes) == static_cast<int>(kRsaBytes);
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
        {0x0C, Form::kIn, kAny, &C::OpEraseBlock},           // erase a block
        {0x0D, Form::kIn, kIspStates, &C::OpClearSmart},     // clear SMART, unformat
        {0x12, Form::kIn, kAny, &C::OpSystemPage},           // system data page
        {0x19, Form::kEither, kAny, &C::OpPpid},             // PPID
        {0x1E, Form::kIn, kIspStates, &C::OpBackupCap},      // backup-capacitor test
        {0x20, Form::kIn, kAny, &C::OpFlashId},              // flash ID and firmware state
        {0x27, Form::kOut, kLoadStates, &C::OpDownload},     // code download
        {0x28, Form::kOut, kAny, &C::OpStartShim},           // start the Shim
        {0x2A, Form::kIn, kAny, &C::OpMemoryRead},           // memory read
        {0x2B, Form::kOut, kAny, &C::OpMemoryWrite},         // memory write
        {0x2C, Form::kIn, kAny, &C::OpReset},                // reset, or jump to ROM code
        {0x37, Form::kOut, kIspStates, &C::OpIdTable},       // ID table
        {0x3E, Form::kIn, kAny, &C::OpSmart},                // SMART data
        {0x3F, Form::kIn, kAny, &C::OpIdentify},             // IDENTIFY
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
    };
    for (const Opcode& op : kOpcodes) {
        if (op.code == code) return &op;
    }
    return nullptr;
}

VxController::VxController(VxProfile profile)
    : profile_(std::move(profile)),
      flash_(profile_.geometry),
      state_(profile_.initialState),
      reply_(kReplyCapacity),
      locked_(profile_.locked) {
    for (const FlashAddress& bad : profile_.factoryBad) {
        flash_.MarkBad(bad.channel, bad.ce, bad.plane, bad.block);
    }
    // A drive that runs ISP has it in the flash already.
    if (profile_.ispInstalled || IspRunning()) {
        std::vector<uint8_t> image(4 * kMemoryPageBytes);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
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

// ---- the two roads ----

AtaResult VxController::ReadMedia(Drive& drive, uint64_t lba, uint32_t count, uint8_t* out) {
    if (!profile_.vendorMode) return Controller::ReadMedia(drive, lba, count, out);
    if (lba == kMailboxLba && mailbox_ == Mailbox::kReplyPending) {
        uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
        uint32_t given = static_cast<uint32_t>(std::min<uint64_t>(bytes, replyLength_));
        std::memcpy(out, reply_.data(), given);
        std::memset(out + given, 0, bytes - given);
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
    if (!Run(drive, nullptr, 0)) return AtaResult::Abort();
    if (bytes != 0) {
        uint8_t* out = call.port->ToHost(bytes);
        if (out == nullptr) return AtaResult::Abort();
        uint32_t given = std::min(bytes, replyLength_);
        std::memcpy(out, reply_.data(), given);
        std::memset(out + given, 0, bytes - given);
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
    const Opcode* op = Find(sector[1]);
    if (op == nullptr || (sector[0] != kDirIn && sector[0] != kDirOut)) return false;
    bool out = sector[0] == kDirOut;
    if ((op->form == Form::kIn && out) || (op->form == Form::kOut && !out)) return false;
    if ((op->states & Bit(state_)) == 0) return false;
    if (locked_ && !AnsweredWhileLocked(sector)) return false;
    std::memcpy(pending_.data(), sector, pending_.size());
    if (logging_) {
        Received record;
        record.sector = pending_;
        record.direct = direct;
        received_.push_back(std::move(record));
    }
    return true;
}

// ---- the operations ----

uint8_t* VxController::BeginReply(uint32_t length) {
    replyLength_ = std::min(length, kReplyCapacity);
    std::memset(reply_.data(), 0, replyLength_);
    return reply_.data();
}

void VxController::StatusSector(uint8_t code) {
    uint8_t* out = BeginReply(kSectorSize);
    out[0] = code;
    out[4] = static_cast<uint8_t>(state_);
}

bool VxController::Run(Drive& drive, const uint8_t* data, uint32_t length) {
    if (logging_ && data != nullptr && !received_.empty()) {
        received_.back().data.assign(data, data + length);
    }
    replyLength_ = 0;
    // Accept took only opcodes of the table; an unknown one fails all the same.
    const Opcode* op = Find(pending_[1]);
    return op != nullptr && (this->*op->handler)(drive, data, length);
}

// ---- the handlers, one per operation ----

bool VxController::OpFlashId(Drive& drive, const uint8_t*, uint32_t) {
    BuildFlashIdReply(drive);
    return true;
}

bool VxController::OpInfoBlock(Drive&, const uint8_t*, uint32_t) {
    BuildInfoBlock(BeginReply(kInfoBlockBytes));
    return true;
}

bool VxController::OpEraseCounts(Drive&, const uint8_t*, uint32_t) {
    BuildEraseCounts(kReplyCapacity);
    return true;
}

bool VxController::OpRawPage(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    // Byte 10: second position (CE) x 8 + first position (channel);
    // the read type's top two bits name the plane.
    FlashAddress at{b[10] & 7, b[10] >> 3, b[8] >> 6, Be16(b + 2),
                    static_cast<uint32_t>(b[4] | b[7] << 8)};
    return ReadPage(at, kReplyCapacity);
}

bool VxController::OpEraseBlock(Drive&, const uint8_t*, uint32_t) {
    return EraseSuperBlock(Be16(pending_.data() + 2));
}

bool VxController::OpClearSmart(Drive&, const uint8_t*, uint32_t) {
    smartPowerCycles_ = 0;
    StatusSector(0);
    return true;
}

bool VxController::OpSystemPage(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    return ReadPage({0, 0, b[5], Be16(b + 2), Be16(b + 9)}, kReplyCapacity);
}

bool VxController::OpPpid(Drive&, const uint8_t* data, uint32_t length) {
    if (pending_[0] == kDirOut) {
        if (length < kSectorSize) return false;
        std::memcpy(ppid_.data(), data, ppid_.size());
        if (profile_.ppidFieldOnly) std::fill(ppid_.begin() + 24, ppid_.end(), 0);
        return true;
    }
    std::memcpy(BeginReply(kSectorSize), ppid_.data(), ppid_.size());
    return true;
}

bool VxController::OpBackupCap(Drive&, const uint8_t*, uint32_t) {
    // Argument 0 runs the test; 1 reads its result: byte 0 nonzero
    // when the capacitor held, bytes 2..3 how long it held (ms).
    if (pending_[2] == 0) {
        backupCapTested_ = true;
        StatusSector(0);
        return true;
    }
    uint8_t* out = BeginReply(kSectorSize);
    const bool held = backupCapTested_ && !profile_.backupCapFails;
    out[0] = held ? 1 : 0;
    PutLe16(out + 2, !backupCapTested_ ? 0
                     : held            ? profile_.backupCapMillis
                                       : profile_.backupCapFailMillis);
    return true;
}

bool VxController::OpDownload(Drive&, const uint8_t* data, uint32_t length) {
    const uint8_t* b = pending_.data();
    if (!WriteMemory(Le32(b + 6), data, length)) return false;
    if (!AllZero(b + 16, 2)) std::memcpy(dramOptions_, b + 16, 2);
    return true;
}

bool VxController::OpStartShim(Drive&, const uint8_t*, uint32_t) {
    const uint32_t address = Le32(pending_.data() + 6);
    // The Shim starts only from ROM code, from code that was loaded.
    if (state_ != VxFwState::kRomCode || !HasCode(address)) return false;
    if (profile_.checkImages && !CheckCodePiece(address, kBinTypeShim)) return false;
    state_ = VxFwState::kShim;
    return true;
}

bool VxController::OpMemoryRead(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    uint32_t bytes = std::max<uint32_t>(b[11], 1) * kSectorSize;
    ReadMemory(Be32(b + 2), BeginReply(bytes), bytes);
    return true;
}

bool VxController::OpMemoryWrite(Drive&, const uint8_t* data, uint32_t length) {
    const uint8_t* b = pending_.data();
    uint32_t address = Le32(b + 2);
    if (length != 0) return WriteMemory(address, data, length);
    uint8_t value[2];
    PutBe16(value, Be16(b + 6));
    return WriteMemory(address, value, sizeof value);
}

bool VxController::OpReset(Drive&, const uint8_t*, uint32_t) {
    // Locked firmware stays where it is until it is unlocked.
    if (!locked_) Reset(pending_[2] == 1);
    StatusSector(0);
    return true;
}

bool VxController::OpIdTable(Drive&, const uint8_t* data, uint32_t length) {
    if (length < idTable_.size()) return false;
    std::memcpy(idTable_.data(), data, idTable_.size());
    return true;
}

bool VxController::OpSmart(Drive&, const uint8_t*, uint32_t) {
    if (pending_[3] != 0xD0) return false;
    BuildSmart();
    return true;
}

bool VxController::OpIdentify(Drive& drive, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(kSectorSize);
    if (!IspRunning() || !hasIdentity_) {
        FillIdentify(drive.config(), out);
        if (IspRunning()) ApplyIdTable(out);
        return true;
    }
    // The ISP answers with the identity its image carries and the
    // capacity the MP package set.
    std::memcpy(out, identity_.data(), identity_.size());
    ApplyIdTable(out);
    const uint64_t sectors = IspCapacity(drive);
    const uint32_t sectors28 = static_cast<uint32_t>(std::min<uint64_t>(sectors, 0x0FFFFFFF));
    PutLe16(out + 120, static_cast<uint16_t>(sectors28));
    PutLe16(out + 122, static_cast<uint16_t>(sectors28 >> 16));
    for (int i = 0; i < 4; ++i) {
        PutLe16(out + 200 + 2 * i, static_cast<uint16_t>(sectors >> (16 * i)));
    }
    return true;
}

bool VxController::OpStartCode(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    // Bytes 16 on (direct-ATA road only): two option bytes, or a key block.
    if (!Activate(Le32(b + 6), !AllZero(b + 18, kSectorSize - 18), !AllZero(b + 16, 2))) {
        return false;
    }
    StatusSector(0);
    return true;
}

bool VxController::OpPretest(Drive&, const uint8_t*, uint32_t) {
    RunPretestOnFlash();
    StatusSector(pretestResult_);
    return true;
}

bool VxController::OpSignatureKey(Drive&, const uint8_t* data, uint32_t length) {
    if (length < kSectorSize) return false;
    std::memcpy(signatureKey_.data(), data, signatureKey_.size());
    keyLoaded_ = true;
    return true;
}

bool VxController::OpEfuse(Drive&, const uint8_t*, uint32_t) {
    // eFuse bytes first..first+count from the key's bytes 4 on. The
    // fuses are one-time programmable: a blown fuse takes only the
    // value it holds, so a different key is refused whole.
    uint32_t first = pending_[2], count = pending_[4];
    if (!keyLoaded_ || first + count > efuse_.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t have = efuse_[first + i], want = signatureKey_[4 + first + i];
        if (have != 0 && have != want) return false;
    }
    for (uint32_t i = 0; i < count; ++i) efuse_[first + i] = signatureKey_[4 + first + i];
    StatusSector(0);
    return true;
}

bool VxController::OpProductFlag(Drive&, const uint8_t*, uint32_t) {
    productFlag_ = true;
    StatusSector(0);
    return true;
}

bool VxController::OpFindInfoBlock(Drive&, const uint8_t*, uint32_t) {
    if (ispCopies_ == 0) return false;
    uint8_t* out = BeginReply(kSectorSize);
    PutLe16(out, static_cast<uint16_t>(profile_.ispCopyBlocks[0]));
    PutLe16(out + 2, static_cast<uint16_t>(profile_.ispCopyBlocks[1]));
    return true;
}

bool VxController::OpRdtResult(Drive&, const uint8_t*, uint32_t) {
    return BuildRdtResult();
}

bool VxController::OpRdtRetry(Drive&, const uint8_t*, uint32_t) {
    BuildRdt(pending_[1], kReplyCapacity);
    return true;
}

bool VxController::OpRdtInfo(Drive&, const uint8_t*, uint32_t) {
    if (profile_.rdt.fault == VxRdtFault::kInfoUnreadable) return false;
    BuildRdtInfo(kReplyCapacity);
    return true;
}

bool VxController::OpMarkBad(Drive&, const uint8_t*, uint32_t) {
    BuildMarkBad(kReplyCapacity);
    return true;
}

bool VxController::OpIspStatus(Drive&, const uint8_t*, uint32_t) {
    BeginReply(kSectorSize)[0] = ispCopies_;
    return true;
}

bool VxController::OpFlashHardReset(Drive&, const uint8_t*, uint32_t) {
    StatusSector(0);
    return true;
}

bool VxController::OpFlashType(Drive&, const uint8_t*, uint32_t) {
    StatusSector(profile_.flashType);
    return true;
}

bool VxController::OpCardMode(Drive&, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(kSectorSize);
    out[1] = static_cast<uint8_t>(profile_.geometry.channels);
    out[2] = static_cast<uint8_t>(profile_.geometry.ces);
    out[3] = static_cast<uint8_t>(profile_.geometry.planes);
    return true;
}

bool VxController::OpPsidWrite(Drive&, const uint8_t* data, uint32_t length) {
    if (length < kSectorSize) return false;
    // Without TCG the firmware has nowhere to keep it: it says so in
    // the secure status and keeps what it had.
    if (!profile_.tcgSupported) {
        psidStatus_ = kSecurePsidRefused;
        return true;
    }
    psidStatus_ = 0;
    psidWritten_ = true;
    std::memcpy(psid_.data(), data, psid_.size());
    if (profile_.psidWithoutMsid) std::fill(psid_.begin() + 32, psid_.begin() + 48, 0xFF);
    if (IspRunning()) WriteSystemBlock();
    return true;
}

bool VxController::OpPsidRead(Drive&, const uint8_t*, uint32_t) {
    std::memcpy(BeginReply(kSectorSize), psid_.data(), psid_.size());
    return true;
}

// The two maker families ask by their own commands.
bool VxController::OpDieInfo(Drive&, const uint8_t*, uint32_t) {
    BuildDieInfo(kReplyCapacity);
    return true;
}

bool VxController::OpUnlockChallenge(Drive& drive, const uint8_t*, uint32_t) {
    NewChallenge(drive.config().serial);
    std::memcpy(BeginReply(kChallengeBytes), challenge_.data(), kChallengeBytes);
    return true;
}

bool VxController::OpUnlockAnswer(Drive&, const uint8_t* data, uint32_t length) {
    // The firmware takes any answer; only one signed for its last
    // challenge changes the state (to the one the answer asks for).
    if (AnswerVerifies(data, length)) locked_ = data[kChallengeRequest] != 1;
    return true;
}

bool VxController::WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0) return false;
    uint64_t end = static_cast<uint64_t>(address) + length;
    if (end > (1ull << 32)) return false;
    // Count the pages this write adds before touching anything.
    uint64_t added = 0;
    for (uint64_t page = address / kMemoryPageBytes; page <= (end - 1) / kMemoryPageBytes; ++page) {
        if (memory_.count(static_cast<uint32_t>(page)) == 0) ++added;
    }
    if ((memory_.size() + added) * kMemoryPageBytes > profile_.memoryLimit) return false;
    for (uint64_t at = address; at < end;) {
        auto page = static_cast<uint32_t>(at / kMemoryPageBytes);
        auto& bytes = memory_[page];
        if (!bytes) {
            bytes = std::make_unique<uint8_t[]>(kMemoryPageBytes);
            std::memset(bytes.get(), 0, kMemoryPageBytes);
        }
        uint64_t offset = at % kMemoryPageBytes;
        uint64_t n = std::min<uint64_t>(kMemoryPageBytes - offset, end - at);
        std::memcpy(bytes.get() + offset, data + (at - address), n);
        at += n;
    }
    if (address >= profile_.ispAddress) ispImageEnd_ = std::max(ispImageEnd_, end);
    return true;
}

void VxController::ReadMemory(uint32_t address, uint8_t* out, uint32_t length) const {
    for (uint32_t i = 0; i < length;) {
        uint64_t at = static_cast<uint64_t>(address) + i;
        if (at >= (1ull << 32)) {
            std::memset(out + i, 0, length - i);
            return;
        }
        uint64_t offset = at % kMemoryPageBytes;
        uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>(kMemoryPageBytes - offset, length - i));
        auto it = memory_.find(static_cast<uint32_t>(at / kMemoryPageBytes));
        if (it == memory_.end()) {
            std::memset(out + i, 0, n);
        } else {
            std::memcpy(out + i, it->second.get() + offset, n);
        }
        i += n;
    }
    // The register window: chip code, then the running firmware.
    const uint64_t end = static_cast<uint64_t>(address) + length;
    if (end <= kRegisterBase || address >= kRegisterBase + kRegisterBytes) return;
    for (uint32_t i = 0; i < length; ++i) {
        uint64_t at = static_cast<uint64_t>(address) + i;
        if (at < kRegisterBase || at >= kRegisterBase + kRegisterBytes) continue;
        uint32_t reg = static_cast<uint32_t>(at - kRegisterBase);
        out[i] = reg < 2 ? static_cast<uint8_t>(kChipCode >> (8 * reg))
                         : (reg == 4 ? static_cast<uint8_t>(state_) : 0);
    }
}

bool VxController::HasCode(uint32_t address) const {
    return memory_.count(address / kMemoryPageBytes) != 0;
}

bool VxController::IsPackage(uint32_t address) const {
    uint8_t mark[4] = {};
    ReadMemory(address + kPackageMarkAt, mark, sizeof mark);
    return Le32(mark) == kPackageMark;
}

uint8_t VxController::CheckIspPackage(uint32_t address) const {
    if (const uint8_t status = CheckPackage(address, kPackageKindIsp)) return status;
    if (!profile_.checkImages) return 0;
    uint8_t header[kPackageHeaderBytes];
    ReadMemory(address, header, sizeof header);
    std::vector<uint8_t> image(kIspImageBytes);
    ReadMemory(address + kPackageHeaderBytes, image.data(), kIspImageBytes);
    uint8_t digest[32];
    if (!Sha256(image.data() + 1024, kIspBodyBytes, digest) ||
        std::memcmp(digest, header + kIspBodyHashAt, 32) != 0) {
        return kSecureHashFail;
    }
    // The image itself must be signed with a trusted key, whoever signed
    // the header.
    return CheckSignature(image.data() + kIspImageKeyAt, image.data(), kIspImageSignedBytes,
                          image.data() + kIspImageSignedBytes);
}

uint8_t VxController::CheckSignature(const uint8_t* modulus, const uint8_t* data, size_t length,
                                     const uint8_t* signature) const {
    const bool trusted = std::any_of(
        profile_.romKeys.begin(), profile_.romKeys.end(),
        [&](const auto& key) { return std::memcmp(key.data(), modulus, kRsaBytes) == 0; });
    if (!trusted) return kSecureKeyCompareFail;
    auto key = PublicKeyOf(modulus);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // PKCS#1 v1.5 is the RSA default; only exactly 1 is a valid signature.
    if (!key || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), signature, kRsaBytes, data, length) != 1) {
        return kSecureRsaVerifyFail;
    }
    return 0;
}

bool VxController::Activate(uint32_t address, bool withKey, bool withOptions) {
    if (!HasCode(address)) return false;
    if (address >= profile_.ispAddress) {
        if (state_ != VxFwState::kMpisp) return false;
        // A signed ISP is programmed only when it verifies; the image
        // follows its header.
        if (IsPackage(address)) {
            loadStatus_ = CheckIspPackage(address);
            if (loadStatus_ != 0) return false;
            return ProgramIsp(address + kPackageHeaderBytes, true, true);
        }
        return ProgramIsp(address, true);
    }
    switch (state_) {
        case VxFwState::kRomCode:
        case VxFwState::kShim: {
            // Signed MPISP code runs once its header verifies; it carries no
            // parameter block (the pretest's key block brings the capacity).
            // The secure ROM takes the start of signed code, but runs it
            // only when it verifies; its status says why it did not.
            const bool signedCode = IsPackage(address);
            if (signedCode) {
                loadStatus_ = CheckPackage(address, kPackageKindMpisp);
                if (loadStatus_ != 0) return true;
            }
            const bool parameterBlock = profile_.checkImages && !signedCode;
            uint32_t bin = 0;
            if (parameterBlock && !CheckCssImage(address, kBinTypeMpisp, &bin)) return false;
            uint8_t capacity[4] = {};
            if (parameterBlock) ReadMemory(address + bin + kParameterBlockInBin + 8, capacity, 4);
            mpCapacity_ = Le32(capacity);
            loadStatus_ = 0;
            hasMpParameter_ = parameterBlock;
            if (hasMpParameter_) {
                ReadMemory(address + bin + kParameterBlockInBin, mpParameter_.data(),
                           static_cast<uint32_t>(mpParameter_.size()));
            }
            state_ = VxFwState::kMpisp;
            pretestRun_ = false;
            dramConfigured_ = false;
            return true;
        }
        case VxFwState::kMpisp:
            // MPISP runs helper code: the pretest comes with its key block,
            // the DRAM settings with their options. Signed code it refuses
            // leaves its secure status and runs nothing.
            if (pending_[1] == 0x60) return false;
            if (withKey) {
                loadStatus_ = CheckPackage(address, kPackageKindPretest);
                if (loadStatus_ == 0) loadStatus_ = profile_.pretestSecureStatus;
                if (loadStatus_ != 0) return true;
                // The key block's parameter block sets the capacity.
                if (const uint32_t capacity = Le32(pending_.data() + kKeyBlockCapacity))
                    mpCapacity_ = capacity;
                RunPretestOnFlash();
            } else {
                loadStatus_ = CheckPackage(address, kPackageKindDramSet);
                if (loadStatus_ == 0) loadStatus_ = profile_.dramSetSecureStatus;
                if (loadStatus_ != 0) return true;
                dramConfigured_ = true;
                if (withOptions) std::memcpy(dramOptions_, pending_.data() + 16, 2);
            }
            return true;
        default:
            return false;
    }
}

uint8_t VxController::CheckPackage(uint32_t address, uint32_t kind) const {
    if (!profile_.checkImages) return 0;
    uint8_t header[kPackageHeaderBytes];
    ReadMemory(address, header, sizeof header);
    // Nothing the header says counts before its signature holds.
    if (const uint8_t status = CheckSignature(header + kPackageKeyAt, header, kPackageSignedBytes,
                                              header + kPackageSignedBytes)) {
        return status;
    }
    if (Le32(header + 32) != kind) return kSecureTypeInvalid;
    const uint32_t length = Le32(header + 40);
    if (length == 0 || length > kBinMaxBytes) return kSecureHashFail;
    std::vector<uint8_t> body(length);
    ReadMemory(address + kPackageHeaderBytes, body.data(), length);
    uint8_t digest[32];
    if (!Sha256(body.data(), body.size(), digest) || std::memcmp(digest, header + 48, 32) != 0)
        return kSecureHashFail;
    return 0;
}

void VxController::NewChallenge(const std::string& salt) {
    // A fresh nonce per challenge, different per drive (its serial) and
    // repeatable from run to run.
    ++challengeCount_;
    for (uint32_t at = 0; at < kChallengeBytes; at += 32) {
        uint8_t seed[64] = {};
        std::memcpy(seed, salt.data(), std::min<size_t>(salt.size(), 32));
        PutLe32(seed + 36, static_cast<uint32_t>(challengeCount_));
        PutLe32(seed + 40, at);
        Sha256(seed, sizeof seed, challenge_.data() + at);
    }
    challenge_[kChallengeState] = locked_ ? 0 : 1;
    challenge_[kChallengeRequest] = 0;
}

bool VxController::AnswerVerifies(const uint8_t* answer, uint32_t length) const {
    if (answer == nullptr || length < kAnswerSignature + kRsaBytes) return false;
    // The challenge as handed out, but for the state the answer asks for.
    if (std::memcmp(answer, challenge_.data(), kChallengeRequest) != 0 ||
        std::memcmp(answer + kChallengeRequest + 1, challenge_.data() + kChallengeRequest + 1,
                    kChallengeBytes - kChallengeRequest - 1) != 0) {
        return false;
    }
    if (answer[kChallengeRequest] > 1) return false;
    auto key = ReadPublicKey(profile_.unlockKeyPem);
    if (!key) return false;
    uint8_t modulus[kRsaBytes];
    uint8_t exponent[kRsaBytes];
    static const uint8_t kExponentBytes[4] = {0x01, 0x00, 0x01, 0x00};
    if (!RsaComponent(key.get(), OSSL_PKEY_PARAM_RSA_N, modulus) ||
        !RsaComponent(key.get(), OSSL_PKEY_PARAM_RSA_E, exponent) ||
        std::memcmp(answer + kAnswerModulus, modulus, kRsaBytes) != 0 ||
        std::memcmp(answer + kAnswerExponent, kExponentBytes, 4) != 0 ||
        !std::all_of(exponent, exponent + kRsaBytes - 3, [](uint8_t b) { return b == 0; }) ||
        std::memcmp(exponent + kRsaBytes - 3, kExponentBytes, 3) != 0) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // PKCS#1 v1.5 is the RSA default; only exactly 1 is a valid signature.
    return EVP_DigestVerify(ctx.get(), answer + kAnswerSignature, kRsaBytes, answer,
                            kChallengeBytes) == 1;
}

bool VxController::ProgramIsp(uint32_t address, bool fromHost, bool signedImage) {
    const FlashGeometry& g = profile_.geometry;
    if (ispImageEnd_ <= address) return false;
    uint64_t length = ispImageEnd_ - address;
    if (length > static_cast<uint64_t>(g.pagesPerBlock) * g.pageBytes) return false;
    // A signed image was verified by its package header; its ISP bin starts
    // behind the CID area, whose 1024 bytes stand in for the bin's header.
    const bool css = fromHost && profile_.checkImages && !signedImage;
    uint32_t bin = 0;
    if (css && !CheckCssImage(address, kBinTypeIsp, &bin)) return false;
    std::vector<uint8_t> image(static_cast<size_t>(length));
    ReadMemory(address, image.data(), static_cast<uint32_t>(length));
    uint64_t keepFrom = 0;
    if (fromHost) {
        // New firmware starts without the results of the old one's test.
        rdtResult_.clear();
        // The identity the ISP will answer with: its IDENTIFY data, when the
        // image holds a signed one.
        hasIdentity_ = false;
        if (profile_.checkImages && uint64_t{bin} + 4 <= length) {
            const uint64_t header = signedImage ? kSignedIspCidBytes : Le32(image.data() + bin);
            const uint64_t at = uint64_t{bin} + header + kIdentifyInIspBin;
            if (at + identity_.size() <= length && image[at + 510] == kIdentifySignature) {
                std::memcpy(identity_.data(), image.data() + at, identity_.size());
                hasIdentity_ = true;
            }
        }
        // The feature settings the firmware keeps in its system data: the
        // image's CID bin.
        hasCid_ = false;
        uint32_t cidBin = 0;
        if (signedImage && profile_.checkImages && length >= kSignedIspCidBytes) {
            std::memcpy(cidPage_.data(), image.data(),
                        std::min<size_t>(cidPage_.size(), kSignedIspCidBytes));
            hasCid_ = true;
        } else if (css && CheckCssImage(address, kBinTypeCid, &cidBin) &&
                   uint64_t{cidBin} + 8 <= length) {
            const uint64_t at = uint64_t{cidBin} + Le32(image.data() + cidBin);
            const uint64_t size = std::min<uint64_t>(
                {Le32(image.data() + cidBin + 4), cidPage_.size(), at < length ? length - at : 0});
            cidPage_.fill(0);
            std::memcpy(cidPage_.data(), image.data() + at, static_cast<size_t>(size));
            hasCid_ = size != 0;
        }
        // The copies hold the ISP bin, header first, which the boot loads;
        // the CSS container stays behind.
        if (profile_.checkImages) keepFrom = bin;
        bootCapacity_ = mpCapacity_;
    }
    length -= keepFrom;
    ispCopies_ = 0;
    std::vector<uint8_t> page(g.rawPageBytes());
    for (int copy = 0; copy < 2; ++copy) {
        uint32_t block = profile_.ispCopyBlocks[copy];
        // A corrupting copy writes one byte wrong; the read-back finds it.
        const bool corrupt = copy == profile_.corruptIspCopy && length != 0;
        const uint64_t corruptAt = length / 2;
        bool ok = flash_.Erase(0, 0, 0, block);
        for (uint64_t at = 0; ok && at < length; at += g.pageBytes) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(g.pageBytes, length - at));
            FlashAddress where{0, 0, 0, block, static_cast<uint32_t>(at / g.pageBytes)};
            // Each page is read back and compared with the image in memory.
            const uint8_t* from = image.data() + keepFrom + at;
            std::memcpy(page.data(), from, n);
            if (corrupt && corruptAt >= at && corruptAt < at + n) page[corruptAt - at] ^= 0x5A;
            ok = flash_.Program(where, page.data(), n) && flash_.Read(where, page.data()) &&
                 std::memcmp(page.data(), from, n) == 0;
        }
        if (ok) ispCopies_ |= static_cast<uint8_t>(1u << copy);
    }
    ispLength_ = static_cast<uint32_t>(length);
    if (ispCopies_ != 0 && !locked_) WriteSystemBlock();
    return ispCopies_ != 0;
}

// The system data of a produced drive: the marker that spares it the unlock.
void VxController::WriteSystemBlock() {
    std::vector<uint8_t> data(1024, 0);
    if (hasCid_) std::memcpy(data.data(), cidPage_.data(), cidPage_.size());
    data[15] = kProducedMarker;
    // A PSID written by command replaces the one the image brought.
    if (!hasCid_ || psidWritten_) {
        std::memcpy(data.data() + kSystemPsid, psid_.data(), 32);
        std::memcpy(data.data() + kSystemMsid, psid_.data() + 32, 16);
    }
    if (profile_.tcgSupported) data[kSystemCid + 36] |= kCidTcgBit;
    if (profile_.rdtForm || state_ == VxFwState::kIspRdt) {
        // The reliability test's settings travel with its firmware.
        const VxRdtProfile& rdt = profile_.rdt;
        data[441] = rdt.temperatureThreshold;
        data[445] = rdt.eccFailCountThreshold;
        data[446] = rdt.eraseFailCountThreshold;
        data[447] = rdt.programFailCountThreshold;
        data[451] = rdt.tlcEccBitThreshold;
        data[459] = rdt.totalFailCountThreshold;
        data[491] = rdt.slcEccBitThreshold;
    }
    if (flash_.Erase(0, 0, 0, profile_.systemBlock)) {
        flash_.Program({0, 0, 0, profile_.systemBlock, 0}, data.data(),
                       static_cast<uint32_t>(data.size()));
    }
}

bool VxController::CheckCodePiece(uint32_t address, uint32_t type) const {
    uint8_t header[kPieceHeaderBytes];
    ReadMemory(address, header, sizeof header);
    const uint32_t length = Le32(header + 8);
    if (std::memcmp(header, "VXFW", 4) != 0 || Le32(header + 4) != type || length > kBinMaxBytes) {
        return false;
    }
    std::vector<uint8_t> body(length);
    ReadMemory(address + kPieceHeaderBytes, body.data(), length);
    uint8_t digest[32];
    return Sha256(body.data(), body.size(), digest) && std::memcmp(digest, header + 24, 8) == 0;
}

bool VxController::CheckCssImage(uint32_t address, uint32_t wantType, uint32_t* binOffset) const {
    uint8_t header[kCssHeaderBytes];
    ReadMemory(address, header, sizeof header);
    bool found = false;
    std::vector<uint8_t> bin;
    for (int i = 0; i < kCssBinEntries; ++i) {
        const uint8_t* entry = header + kCssBinTable + kCssBinEntryBytes * i;
        const uint32_t type = Le32(entry);
        if (type == kBinTypeEnd) break;
        const uint32_t offset = Le32(entry + 4);
        uint8_t sizes[8];
        ReadMemory(address + offset, sizes, sizeof sizes);
        const uint64_t length = uint64_t{Le32(sizes)} + Le32(sizes + 4);
        if (offset < kCssHeaderBytes || length > kBinMaxBytes) return false;
        bin.resize(static_cast<size_t>(length));
        ReadMemory(address + offset, bin.data(), static_cast<uint32_t>(length));
        uint8_t digest[32];
        if (!Sha256(bin.data(), bin.size(), digest) ||
            std::memcmp(digest, entry + kCssBinDigest, 32) != 0) {
            return false;
        }
        if (type == wantType && !found) {
            *binOffset = offset;
            found = true;
        }
    }
    return found;
}

// The pretest scans the whole array: a super block is bad when any of its
// blocks is; the table goes to its place in the system area, and the result
// says whether the drive can be produced.
void VxController::RunPretestOnFlash() {
    const FlashGeometry& g = profile_.geometry;
    for (uint32_t i = 0; i < profile_.grownBadBlocks; ++i) {
        flash_.MarkBad(static_cast<int>(i % g.channels), static_cast<int>(i / g.channels % g.ces),
                       0, (100 + 3 * i) % g.blocksPerPlane);
    }
    uint32_t bad = 0;
    WritePretestPages(SuperBlockTable(&bad));
    badSuperBlocks_ = bad;
    // Bad blocks of each CH/CE, any plane.
    bool tooMuch = false;
    for (int ch = 0; ch < g.channels && !tooMuch; ++ch) {
        for (int ce = 0; ce < g.ces && !tooMuch; ++ce) {
            uint32_t count = 0;
            for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
                for (int plane = 0; plane < g.planes; ++plane) {
                    if (flash_.IsBad(ch, ce, plane, block)) {
                        ++count;
                        break;
                    }
                }
            }
            tooMuch = count > profile_.dieBadBlockLimit;
        }
    }
    pretestRun_ = true;
    pretestResult_ = profile_.pretestResult != 0    ? profile_.pretestResult
                     : tooMuch                      ? kPretestTooMuchBad
                     : bad > profile_.badBlockLimit ? kPretestTooManyBad
                                                    : 0;
    // A pretest that gives up on bad blocks leaves its map in memory.
    badMapLeft_ = false;
    if (pretestResult_ == kPretestTooMuchBad) {
        std::vector<uint8_t> map(static_cast<size_t>(profile_.badMapBlocks) *
                                 kMarkBadBytesPerBlock);
        FillBadMap(map.data(), profile_.badMapBlocks);
        badMapLeft_ =
            WriteMemory(profile_.badMapAddress, map.data(), static_cast<uint32_t>(map.size()));
    }
}

// A super block is bad when any of its blocks is.
std::vector<uint8_t> VxController::SuperBlockTable(uint32_t* bad) const {
    const FlashGeometry& g = profile_.geometry;
    std::vector<uint8_t> table(kSuperBlockTableBytes, 0);
    *bad = 0;
    for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
        bool isBad = false;
        for (int ch = 0; ch < g.channels && !isBad; ++ch) {
            for (int ce = 0; ce < g.ces && !isBad; ++ce) {
                for (int plane = 0; plane < g.planes && !isBad; ++plane) {
                    isBad = flash_.IsBad(ch, ce, plane, block);
                }
            }
        }
        if (!isBad) continue;
        ++*bad;
        if (block < kSuperBlockTableBytes * 8)
            table[block / 8] |= static_cast<uint8_t>(1u << (block % 8));
    }
    return table;
}

// The table goes on the page after the pretest's page; system page 2 holds
// what the pretest found of the DRAM.
void VxController::WritePretestPages(const std::vector<uint8_t>& table) {
    const uint32_t block = profile_.superBlockTableBlock;
    if (!flash_.Erase(0, 0, 0, block)) return;
    flash_.Program({0, 0, 0, block, static_cast<uint32_t>(profile_.superBlockTablePage + 1)},
                   table.data(), static_cast<uint32_t>(table.size()));
    std::vector<uint8_t> page2(kSystemPage2Bytes, 0);
    // The ECC bits are the parameter block's byte 31: what the package asked
    // for stands; the profile speaks only for a package the model never saw.
    page2[kSystemDramEcc] = profile_.dramEcc;
    if (hasMpParameter_) {
        std::memcpy(page2.data() + kSystemParameterBlock, mpParameter_.data(), mpParameter_.size());
    }
    flash_.Program({0, 0, 0, block, 2}, page2.data(), static_cast<uint32_t>(page2.size()));
}

uint64_t VxController::IspCapacity(const Drive& drive) const {
    return hasIdentity_ && bootCapacity_ != 0 ? bootCapacity_ : drive.sectors();
}

void VxController::Reset(bool toRom) {
    pretestRun_ = false;
    dramConfigured_ = false;
    loadStatus_ = 0;
    if (toRom) {
        state_ = VxFwState::kRomCode;
        return;
    }
    // A reset clears the memory and boots what the flash holds.
    ++resets_;
    ++smartPowerCycles_;
    starting_ = profile_.notReadyAfterReset;
    memory_.clear();
    ispImageEnd_ = 0;
    keyLoaded_ = false;
    if (ispCopies_ != 0) {
        state_ = profile_.rdtForm ? VxFwState::kIspRdt : VxFwState::kIsp;
        // The ISP takes the ID table written before the reset when its
        // digest holds; otherwise it keeps the one it had.
        uint8_t digest[32];
        if (idTable_[0] != 0 && Sha256(idTable_.data(), kIdTableDigest, digest) &&
            std::memcmp(digest, idTable_.data() + kIdTableDigest, 32) == 0) {
            bootIdTable_ = idTable_;
            idTableApplied_ = true;
        }
    } else {
        state_ = VxFwState::kRomCode;
    }
}

bool VxController::EraseSuperBlock(uint32_t block) {
    const FlashGeometry& g = profile_.geometry;
    if (block >= g.blocksPerPlane) return false;
    uint8_t failed = 0;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                if (!flash_.Erase(ch, ce, plane, block)) ++failed;
            }
        }
    }
    // What the erased blocks held is gone: an ISP copy, the system data.
    for (int copy = 0; copy < 2; ++copy) {
        if (block == profile_.ispCopyBlocks[copy])
            ispCopies_ = static_cast<uint8_t>(ispCopies_ & ~(1u << copy));
    }
    if (block == profile_.systemBlock) {
        idTableApplied_ = false;
        idTable_.fill(0);
        psid_.fill(0);
        psidWritten_ = false;
        hasCid_ = false;
    }
    StatusSector(failed);
    return true;
}

bool VxController::ReadPage(const FlashAddress& at, uint32_t capacity) {
    uint32_t raw = profile_.geometry.rawPageBytes();
    if (raw > capacity || !flash_.Contains(at)) return false;
    flash_.Read(at, BeginReply(raw));
    return true;
}

// ---- the replies ----

void VxController::BuildKnockReply(uint8_t* out) const {
    std::memset(out, 0, kSectorSize);
    out[4] = static_cast<uint8_t>(state_);
    PutModelText(out + kKnockModelOffset, profile_.modelText);
}

void VxController::BuildFlashIdReply(Drive& drive) {
    const FlashGeometry& g = profile_.geometry;
    uint8_t* out = BeginReply(kFlashIdBytes);
    out[1] = state_ == VxFwState::kMpisp && pretestRun_ ? pretestResult_ : 0;
    out[4] = static_cast<uint8_t>(state_);
    uint64_t capacity = IspRunning() ? IspCapacity(drive) : profile_.romCapacity;
    PutBe32(out + 20, static_cast<uint32_t>(std::min<uint64_t>(capacity, 0xFFFFFFFFu)));
    out[9] = ispCopies_;
    // The pretest that gave up on bad blocks points at its map instead.
    if (state_ == VxFwState::kMpisp && pretestRun_ && pretestResult_ == kPretestTooMuchBad &&
        badMapLeft_) {
        PutBe32(out + 20, profile_.badMapAddress);
    }
    for (int ce = 0; ce < std::min(g.ces, 8); ++ce) {
        for (int ch = 0; ch < std::min(g.channels, 4); ++ch) {
            if (!DiePresent(ce, ch)) continue;
            std::memcpy(out + kFlashIdTable + 32 * ce + 8 * ch, profile_.flashId.data(), 8);
        }
    }
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) out[kFlashIdGrades + 4 * ce + ch] = DieGrade(ce, ch);
    }
    if (IspRunning())
        out[kFlashIdSystemBlockCount] = static_cast<uint8_t>(profile_.systemBlockCount - 1);
    out[kFlashIdSecureStatus] = locked_            ? profile_.secureStatusLocked
                                : loadStatus_ != 0 ? loadStatus_
                                                   : psidStatus_;
    PutBe16(out + 560, static_cast<uint16_t>(profile_.ispCopyBlocks[0]));
    PutBe16(out + 562, static_cast<uint16_t>(profile_.ispCopyBlocks[1]));
    PutBe16(out + 564, profile_.systemBlock);
    // The page geometry and the SLC/TLC split that the reliability test's pages follow.
    const uint32_t unit = g.pageBytes / kSectorSize;
    out[43] = unit == 8 ? 1 : unit == 16 ? 2 : unit == 32 ? 4 : unit == 64 ? 8 : 0;
    out[45] = static_cast<uint8_t>((std::clamp(g.planes, 1, 8) - 1) << 5);
    if (RdtResultSectors() <= 0xFF) out[3] = static_cast<uint8_t>(RdtResultSectors());
    PutBe16(out + 16, static_cast<uint16_t>(std::min<uint32_t>(g.blocksPerPlane, 0xFFFF)));
    PutBe16(out + 636, profile_.rdt.tlcStartBlock);
    if (IspRunning()) PutModelText(out + kFlashIdModelOffset, profile_.modelText);
}

void VxController::BuildInfoBlock(uint8_t* out) const {
    const FlashGeometry& g = profile_.geometry;
    out[12] = profile_.dramSetting;
    out[24] = static_cast<uint8_t>((1u << std::min(g.ces, 8)) - 1);
    out[27] = static_cast<uint8_t>(g.pageBytes / 4096);
    out[29] = static_cast<uint8_t>((g.planes - 1) << 5);
    PutLe16(out + 36, static_cast<uint16_t>(profile_.ispCopyBlocks[0]));
    PutLe16(out + 38, static_cast<uint16_t>(profile_.ispCopyBlocks[1]));
    PutLe16(out + 32, profile_.superBlockTableBlock);
    out[129] = profile_.superBlockTablePage;
    PutLe16(out + 54, profile_.parameterValue);
    PutLe16(out + 70, profile_.parameterWord);
}

void VxController::BuildSmart() {
    uint8_t* out = BeginReply(kSectorSize);
    PutLe16(out, 0x0010);
    struct Attribute {
        uint8_t id;
        uint32_t raw;
    };
    const Attribute attributes[] = {{0x09, 0}, {0x0C, smartPowerCycles_}, {0xC7, 0}};
    uint8_t* at = out + 2;
    for (const Attribute& a : attributes) {
        at[0] = a.id;
        at[1] = 0x32;  // flags
        at[3] = 100;   // current
        at[4] = 100;   // worst
        for (int i = 0; i < 4; ++i) at[5 + i] = static_cast<uint8_t>(a.raw >> (8 * i));
        at += 12;
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kSectorSize - 1; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out[kSectorSize - 1] = static_cast<uint8_t>(-sum);
}

void VxController::BuildMarkBad(uint32_t capacity) {
    uint32_t blocks = std::min(profile_.geometry.blocksPerPlane, capacity / kMarkBadBytesPerBlock);
    FillBadMap(BeginReply(blocks * kMarkBadBytesPerBlock), blocks);
}

void VxController::FillBadMap(uint8_t* out, uint32_t blocks) const {
    const FlashGeometry& g = profile_.geometry;
    std::memset(out, 0, static_cast<size_t>(blocks) * kMarkBadBytesPerBlock);
    for (uint32_t block = 0; block < std::min(blocks, g.blocksPerPlane); ++block) {
        for (int ce = 0; ce < std::min(g.ces, 8); ++ce) {
            for (int ch = 0; ch < std::min(g.channels, 4); ++ch) {
                for (int plane = 0; plane < std::min(g.planes, 4); ++plane) {
                    if (!flash_.IsBad(ch, ce, plane, block)) continue;
                    uint8_t& cell = out[block * kMarkBadBytesPerBlock + ce * 4 + ch / 2];
                    cell = static_cast<uint8_t>(cell | 1u << ((ch % 2) * 4 + plane));
                }
            }
        }
    }
}

bool VxController::DiePresent(int ce, int channel) const {
    const FlashGeometry& g = profile_.geometry;
    if (ce >= g.ces || channel >= g.channels) return false;
    const int position = ce * 4 + channel;
    return std::find(profile_.absentDies.begin(), profile_.absentDies.end(), position) ==
           profile_.absentDies.end();
}

// The MP package measures the grade of each die it finds; nothing else
// reports one.
uint8_t VxController::DieGrade(int ce, int channel) const {
    if (state_ != VxFwState::kMpisp) return kGradeOther;
    if (!DiePresent(ce, channel)) return kGradeNoDie;
    return profile_.otherGradeDies.count(ce * 4 + channel) != 0 ? kGradeOther : kGradeSame;
}

// IDENTIFY strings are stored with each byte pair swapped.
void VxController::ApplyIdTable(uint8_t* out) const {
    if (!idTableApplied_) return;
    const uint8_t flags = static_cast<uint8_t>(bootIdTable_[0] & ~profile_.idTableIgnores);
    auto put = [&](uint32_t from, int firstWord, int bytes) {
        for (int i = 0; i < bytes; i += 2) {
            out[2 * firstWord + i] = bootIdTable_[from + i + 1];
            out[2 * firstWord + i + 1] = bootIdTable_[from + i];
        }
    };
    if (flags & 0x01) put(kIdTableSerial, 10, 20);
    if (flags & 0x02) put(kIdTableModel, 27, 40);
    if (flags & 0x10) put(kIdTableWwn, 108, 16);
    if (out[510] == kIdentifySignature) {
        uint8_t sum = 0;
        for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + out[i]);
        out[511] = static_cast<uint8_t>(-sum);
    }
}

// The highest erase count of a block over every die and plane.
uint32_t VxController::MostErases(uint32_t block) const {
    const FlashGeometry& g = profile_.geometry;
    uint32_t most = 0;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                most = std::max(most, flash_.EraseCount(ch, ce, plane, block));
            }
        }
    }
    return most;
}

void VxController::BuildEraseCounts(uint32_t capacity) {
    uint32_t blocks = std::min(profile_.geometry.blocksPerPlane, capacity / 2);
    uint8_t* out = BeginReply(blocks * 2);
    for (uint32_t block = 0; block < blocks; ++block) {
        PutLe16(out + 2 * block,
                static_cast<uint16_t>(std::min<uint32_t>(MostErases(block), 0xFFFF)));
    }
}

void VxController::BuildRdtInfo(uint32_t capacity) {
    uint32_t blocks = std::min(profile_.geometry.blocksPerPlane, capacity / 4);
    uint8_t* out = BeginReply(blocks * 4);
    for (uint32_t block = 0; block < blocks; ++block) PutLe32(out + 4 * block, MostErases(block));
}

void VxController::BuildDieInfo(uint32_t capacity) {
    const FlashGeometry& g = profile_.geometry;
    uint8_t* out = BeginReply(std::min(capacity, kSectorSize));
    for (int ce = 0; ce < std::min(g.ces, 8); ++ce) {
        for (int ch = 0; ch < std::min(g.channels, 4); ++ch) {
            const int position = ce * 4 + ch;
            auto other = profile_.otherGradeDies.find(position);
            const uint8_t* id = other != profile_.otherGradeDies.end() ? other->second.data()
                                                                       : profile_.flashId.data();
            std::memcpy(out + kDieInfoAt + kDieInfoBytes * position, id, kDieInfoBytes);
        }
    }
}

void VxController::BuildRdt(uint8_t opcode, uint32_t capacity) {
    uint8_t* out = BeginReply(std::min(capacity, kSectorSize));
    out[0] = opcode;
    out[1] = state_ == VxFwState::kIspRdt ? 1 : 0;  // an RDT ran
    if (opcode == 0xBF) std::memcpy(out + 4, pending_.data() + 4, 3);
}

uint32_t VxController::RdtResultSectors() const {
    const FlashGeometry& g = profile_.geometry;
    return g.pageBytes / kSectorSize * static_cast<uint32_t>(std::max(g.planes, 1));
}

// The test cycles every block outside the system area, retires the blocks
// that failed a program or an erase, and leaves one result page: the counts
// and verdict in its header, the fail records behind it in the order ECC,
// program, erase.
void VxController::RunReliabilityTest() {
    const FlashGeometry& g = profile_.geometry;
    const VxRdtProfile& rdt = profile_.rdt;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                for (uint32_t block = rdt.firstTestedBlock; block < g.blocksPerPlane; ++block) {
                    flash_.Cycle(ch, ce, plane, block, rdt.cycles);
                }
            }
        }
    }
    std::vector<VxRdtFail> records;
    uint32_t counts[3] = {};
    for (uint8_t kind = 0; kind < 3; ++kind) {
        for (const VxRdtFail& fail : rdt.fails) {
            if (fail.kind != kind) continue;
            records.push_back(fail);
            ++counts[kind];
            if (kind != 0) flash_.MarkBad(fail.channel, fail.ce, fail.plane, fail.block);
        }
    }
    const uint32_t total = counts[0] + counts[1] + counts[2];
    uint32_t badSuperBlocks = 0;
    for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
        bool bad = false;
        for (int ch = 0; ch < g.channels && !bad; ++ch) {
            for (int ce = 0; ce < g.ces && !bad; ++ce) {
                for (int plane = 0; plane < g.planes && !bad; ++plane) {
                    bad = flash_.IsBad(ch, ce, plane, block);
                }
            }
        }
        if (bad) ++badSuperBlocks;
    }
    auto over = [](uint32_t value, uint8_t threshold) {
        return threshold != 0 && value > threshold;
    };
    uint8_t verdict = 0;
    if (over(counts[0], rdt.eccFailCountThreshold) ||
        over(counts[1], rdt.programFailCountThreshold) ||
        over(counts[2], rdt.eraseFailCountThreshold)) {
        verdict |= 0x01;
    }
    if (badSuperBlocks > profile_.badBlockLimit) verdict |= 0x02;
    if (rdt.temperatureThreshold != 0xFF && rdt.highestTemperature > rdt.temperatureThreshold) {
        verdict |= 0x04;
    }
    if (over(total, rdt.totalFailCountThreshold)) verdict |= 0x08;

    const uint32_t bytes = RdtResultSectors() * kSectorSize;
    rdtResult_.assign(std::max<uint32_t>(bytes, 64), 0);
    uint8_t* out = rdtResult_.data();
    const uint32_t fit = (static_cast<uint32_t>(rdtResult_.size()) - 64) / 32;
    // A page that cannot hold its records still counts them all.
    const uint32_t extra = rdt.fault == VxRdtFault::kCountsBeyondPage ? fit + 1 : 0;
    PutLe32(out, rdt.runTimeTenths);
    PutLe16(out + 4, static_cast<uint16_t>(std::min<uint32_t>(counts[0] + extra, 0xFFFF)));
    PutLe16(out + 6, static_cast<uint16_t>(std::min<uint32_t>(counts[1], 0xFFFF)));
    PutLe16(out + 8, static_cast<uint16_t>(std::min<uint32_t>(counts[2], 0xFFFF)));
    PutLe16(out + 10, static_cast<uint16_t>(std::min<uint32_t>(total + extra, 0xFFFF)));
    if (rdt.fault != VxRdtFault::kNoSignature) std::memcpy(out + 12, "RDT", 3);
    out[15] = verdict;
    out[31] = rdt.highestTemperature;
    for (uint32_t i = 0; i < records.size() && i < fit; ++i) {
        const VxRdtFail& fail = records[i];
        uint8_t* entry = out + 64 + 32 * i;
        PutLe16(entry + 2, fail.block);
        PutLe16(entry + 4, fail.page);
        entry[6] = fail.source;
        entry[7] = fail.eccBits;
        entry[8] = static_cast<uint8_t>(fail.ce);
        entry[9] = static_cast<uint8_t>(fail.channel);
        PutLe32(entry + 10,
                rdt.runTimeTenths / (static_cast<uint32_t>(records.size()) + 1) * (i + 1));
        entry[16] = static_cast<uint8_t>(fail.plane);
    }
}

bool VxController::BuildRdtResult() {
    if (profile_.rdt.fault == VxRdtFault::kResultUnreadable) return false;
    const uint32_t bytes = RdtResultSectors() * kSectorSize;
    uint8_t* out = BeginReply(bytes);
    // Without a test since the ISP was programmed the page holds nothing.
    if (!rdtResult_.empty()) {
        std::memcpy(out, rdtResult_.data(), std::min<size_t>(replyLength_, rdtResult_.size()));
    }
    return true;
}

std::vector<VxRdtFail> MakeRdtFails(const FlashGeometry& geometry, uint16_t firstBlock,
                                    uint32_t ecc, uint32_t program, uint32_t erase) {
    std::vector<VxRdtFail> fails;
    const uint32_t counts[3] = {ecc, program, erase};
    const uint32_t span =
        geometry.blocksPerPlane > firstBlock ? geometry.blocksPerPlane - firstBlock : 1;
    uint32_t n = 0;
    for (uint8_t kind = 0; kind < 3; ++kind) {
        for (uint32_t i = 0; i < counts[kind]; ++i, ++n) {
            VxRdtFail fail;
            fail.kind = kind;
            fail.channel = static_cast<int>(n % static_cast<uint32_t>(geometry.channels));
            fail.ce = static_cast<int>(n / static_cast<uint32_t>(geometry.channels) %
                                       static_cast<uint32_t>(geometry.ces));
            fail.plane = static_cast<int>(n % static_cast<uint32_t>(geometry.planes));
            fail.block = static_cast<uint16_t>(firstBlock + (7 * n + 3) % span);
            fail.page = static_cast<uint16_t>(kind == 2 ? 0 : (13 * n) % geometry.pagesPerBlock);
            fail.source = kind;
            fail.eccBits = kind == 0 ? static_cast<uint8_t>(60 + n % 20) : 0;
            fails.push_back(fail);
        }
    }
    return fails;
}

}  // namespace sim
