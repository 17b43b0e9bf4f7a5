// The firmware state machine of the simulated VX controller: memory and
// code downloads, the start of code and its signature and digest checks,
// ISP programming, resets, the lock, and the identity data it keeps.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"
#include "sim/drive/vx_qc_fields.h"

namespace sim {

namespace {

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
constexpr uint8_t kProducedMarker = 0x52;       // system block byte 15 of a produced drive

// The ID table's digest, over the bytes before it.
constexpr uint32_t kIdTableDigest = 992;

// System page 0: PSID, MSID and the CID block (byte 36 bit 4: TCG).
constexpr uint32_t kSystemPsid = 53;
constexpr uint32_t kSystemMsid = 101;
constexpr uint32_t kSystemCid = 384;
constexpr uint8_t kCidTcgBit = 0x10;

// Secure status of a PSID write the firmware could not take.
constexpr uint8_t kSecurePsidRefused = 0x4C;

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
constexpr uint32_t kIspHeadBytes = 1024;       // the head an ISP copy keeps in its page 0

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

bool Sha256(const uint8_t* data, size_t length, uint8_t out[32]) {
    unsigned size = 0;
    return EVP_Digest(data, length, out, &size, EVP_sha256(), nullptr) == 1 && size == 32;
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
    if (VxPhy::Touches(Be32(b + 2), bytes)) phy_.Read(Be32(b + 2), reply_.data(), bytes);
    return true;
}

bool VxController::OpMemoryWrite(Drive&, const uint8_t* data, uint32_t length) {
    const uint8_t* b = pending_.data();
    // The PHY mailbox takes the engineers' form: the address big-endian,
    // bytes 6-7 the count to store less one.
    if (VxPhy::Touches(Be32(b + 2), 1)) {
        const uint32_t count = Be16(b + 6) + 1u;
        return count <= length && phy_.Write(Be32(b + 2), data, count);
    }
    if (b[11] == kStagedWriteSectors) return StagedMemoryWrite(data, length);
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

bool VxController::OpStartCode(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    // Bytes 16 on (direct-ATA road only): two option bytes, or a key block.
    if (!Activate(Le32(b + 6), !AllZero(b + 18, kSectorSize - 18), !AllZero(b + 16, 2))) {
        return false;
    }
    StatusSector(0);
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

// What the copies hold, as the ISP read-back collects them: a 1024-byte head
// (the CID settings the firmware keeps beside its code) in page 0, and the
// ISP code from page 1 on, a page of each plane in turn. Of a checked image
// the head is the front of the CID bin's data and the code the ISP bin's
// data; the CSS container and the bins' headers stay behind. Of a signed or
// a raw image the head is its first 1024 bytes and the code the rest.
bool VxController::ProgramIsp(uint32_t address, bool fromHost, bool signedImage) {
    const FlashGeometry& g = profile_.geometry;
    if (ispImageEnd_ <= address) return false;
    const uint64_t length = ispImageEnd_ - address;
    if (length > static_cast<uint64_t>(g.pagesPerBlock) * g.pageBytes) return false;
    // A signed image was verified by its package header; its ISP bin starts
    // behind the CID area, whose 1024 bytes stand in for the bin's header.
    const bool css = fromHost && profile_.checkImages && !signedImage;
    uint32_t bin = 0;
    if (css && (!CheckCssImage(address, kBinTypeIsp, &bin) || uint64_t{bin} + 8 > length)) {
        return false;
    }
    std::vector<uint8_t> image(static_cast<size_t>(length));
    ReadMemory(address, image.data(), static_cast<uint32_t>(length));
    uint32_t cidBin = 0;
    const bool cid =
        css && CheckCssImage(address, kBinTypeCid, &cidBin) && uint64_t{cidBin} + 8 <= length;
    // Where the head and the code lie in the image.
    uint64_t headAt = 0;
    uint64_t headLength = std::min<uint64_t>(kIspHeadBytes, length);
    uint64_t codeAt = headLength;
    uint64_t codeLength = length - headLength;
    if (css) {
        auto data = [&](uint32_t at, uint64_t* from, uint64_t* size) {
            *from = uint64_t{at} + Le32(image.data() + at);
            *size = *from < length ? std::min<uint64_t>(Le32(image.data() + at + 4), length - *from)
                                   : 0;
        };
        headLength = 0;
        if (cid) {
            data(cidBin, &headAt, &headLength);
            headLength = std::min<uint64_t>(headLength, kIspHeadBytes);
        }
        data(bin, &codeAt, &codeLength);
    }
    const auto planes = static_cast<uint64_t>(std::max(g.planes, 1));
    const uint64_t pagesOfCode = (codeLength + g.pageBytes - 1) / g.pageBytes;
    if (1 + (pagesOfCode + planes - 1) / planes > g.pagesPerBlock) return false;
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
        if (signedImage && profile_.checkImages && length >= kSignedIspCidBytes) {
            std::memcpy(cidPage_.data(), image.data(),
                        std::min<size_t>(cidPage_.size(), kSignedIspCidBytes));
            hasCid_ = true;
        } else if (cid) {
            const uint64_t at = uint64_t{cidBin} + Le32(image.data() + cidBin);
            const uint64_t size = std::min<uint64_t>(
                {Le32(image.data() + cidBin + 4), cidPage_.size(), at < length ? length - at : 0});
            cidPage_.fill(0);
            std::memcpy(cidPage_.data(), image.data() + at, static_cast<size_t>(size));
            hasCid_ = size != 0;
        }
        bootCapacity_ = mpCapacity_;
    }
    ispCopies_ = 0;
    std::vector<uint8_t> page(g.rawPageBytes());
    // Each page is read back and compared with what it was given.
    auto program = [&](const FlashAddress& where, const uint8_t* from, uint32_t n,
                       int64_t wrongAt) {
        std::memcpy(page.data(), from, n);
        if (wrongAt >= 0) page[static_cast<size_t>(wrongAt)] ^= 0x5A;
        return flash_.Program(where, page.data(), n) && flash_.Read(where, page.data()) &&
               std::memcmp(page.data(), from, n) == 0;
    };
    for (int copy = 0; copy < 2; ++copy) {
        uint32_t block = profile_.ispCopyBlocks[copy];
        // A corrupting copy writes one byte of its code wrong; the read-back finds it.
        const bool corrupt = copy == profile_.corruptIspCopy && codeLength != 0;
        const uint64_t corruptAt = codeLength / 2;
        bool ok = true;
        for (int plane = 0; plane < static_cast<int>(planes); ++plane) {
            ok = flash_.Erase(0, 0, plane, block) && ok;
        }
        if (ok && headLength != 0) {
            ok = program({0, 0, 0, block, 0}, image.data() + headAt,
                         static_cast<uint32_t>(headLength), -1);
        }
        for (uint64_t k = 0; ok && k < pagesOfCode; ++k) {
            const uint64_t at = k * g.pageBytes;
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(g.pageBytes, codeLength - at));
            FlashAddress where{0, 0, static_cast<int>(k % planes), block,
                               static_cast<uint32_t>(1 + k / planes)};
            const bool wrong = corrupt && corruptAt >= at && corruptAt < at + n;
            ok = program(where, image.data() + codeAt + at, n,
                         wrong ? static_cast<int64_t>(corruptAt - at) : -1);
        }
        if (ok) ispCopies_ |= static_cast<uint8_t>(1u << copy);
    }
    ispLength_ = static_cast<uint32_t>(codeLength);
    if (ispCopies_ & 1u) WriteBadBlockRecord();
    if (ispCopies_ != 0 && !locked_) WriteSystemBlock();
    return ispCopies_ != 0;
}

// The system data of a produced drive: the marker that spares it the unlock.
void VxController::WriteSystemBlock() {
    std::vector<uint8_t> data(1024, 0);
    if (hasCid_) std::memcpy(data.data(), cidPage_.data(), cidPage_.size());
    data[15] = kProducedMarker;
    PutVersionRecord(data.data());
    // A PSID written by command replaces the one the image brought.
    if (!hasCid_ || psidWritten_) {
        std::memcpy(data.data() + kSystemPsid, psid_.data(), 32);
        std::memcpy(data.data() + kSystemMsid, psid_.data() + 32, 16);
    }
    if (profile_.tcgSupported) data[kSystemCid + 36] |= kCidTcgBit;
    ApplyCidSataSpeed(data.data(), profile_);
    if (profile_.rdtForm || state_ == VxFwState::kIspRdt) {
        // The reliability test's settings travel with its firmware.
        WriteRdtSettings(profile_.rdt, data.data());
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
    CountPowerCycle();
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

}  // namespace sim
