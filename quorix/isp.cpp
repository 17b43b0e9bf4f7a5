/*
 * Signs a combined firmware image in place and checks a raw ISP file against a keyed digest.
 * Signing imports the key, finds the ISP bin through the header table, writes the public key's
 * digest into the bin and the bin's digest into the table, then lets the key context sign the
 * result, so the signature covers both writes. Checking needs no RSA key: it compares the embedded
 * ISP key, then recomputes the digest.
 */
#include "quorix/isp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "quorix/builtin_keys.h"
#include "quorix/key_context.h"
#include "quorix/log.h"
#include "quorix/quorix.h"

namespace quorix {

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

int RSA_ISP(uint8_t* image, unsigned length, const char* pem, int pemLength) {
    QuorixLog("RSA_ISP Entry");
    CRSAKeyContext context;
    if (!context.ImportPrivateKey(pem, pemLength)) {
        QuorixLog("Import Private key fail");
        return QUORIX_KEY_FAILED;
    }
    uint8_t blob[kPublicKeyBlobSize];
    if (!context.ExtractPublicKey(blob)) {
        QuorixLog("Extract Publick key fail");
        return QUORIX_KEY_FAILED;
    }
    // This length check also bounds the table scan below: seven 48-byte entries from byte 656 end
    // at 992, inside the 1024 header bytes.
    if (!image || length < CSS_HEADER_SIZE) {
        QuorixLog("BufferLength LESS CSS_HEADER_SIZE");
        return QUORIX_BUFFER_FAILED;
    }

    uint8_t* entry = nullptr;
    for (size_t i = 0; i < kBinEntryCount; ++i) {
        uint8_t* candidate = image + kBinTableAt + kBinEntrySize * i;
        const uint32_t type = ReadU32(candidate);
        if (type == kBinTypeEnd) break;
        if (type == kBinTypeIsp) {
            entry = candidate;
            break;
        }
    }
    if (!entry) {
        QuorixLog("Can't find isp bin type in CSS header");
        return QUORIX_NO_ISP_BIN;
    }

    // The bin, its header and its key-digest field must lie inside the signed
    // part; the header is read and written, so 64-bit sums keep a wrapped
    // offset from passing.
    const uint64_t signedLength = uint64_t{length} - CSS_HEADER_SIZE;
    // The offset counts from the start of the image. The second test covers the key-digest field,
    // which ends 515088 bytes into the bin.
    const uint64_t bin = ReadU32(entry + 4);
    if (bin + 8 > signedLength || bin + kIspKeyDigestAt + kDigestSize > signedLength) {
        QuorixLog("ISP bin lies outside the signed part");
        return QUORIX_BUFFER_FAILED;
    }
    // A header length of 1024 and an image size of 655360 give an extent of 656384. A 32-bit sum
    // could wrap to a small extent and pass the test below.
    const uint64_t extent = uint64_t{ReadU32(image + bin)} + ReadU32(image + bin + 4);
    if (bin + extent > signedLength) {
        QuorixLog("ISP bin lies outside the signed part");
        return QUORIX_BUFFER_FAILED;
    }

    // The order matters: the key digest goes into the bin before the bin is hashed, so the table
    // entry matches the bin's final bytes.
    if (!Sha256(blob, sizeof blob, image + bin + kIspKeyDigestAt) ||
        !Sha256(image + bin, static_cast<size_t>(extent), entry + kBinEntryDigestAt)) {
        QuorixLog("Sign hash fail");
        return QUORIX_SIGN_FAILED;
    }
    return context.SignAndAppendISP(image, static_cast<size_t>(signedLength));
}

// No length is passed, so the caller must supply kIspFileSize readable bytes. A null pointer gets
// the no-memory status.
int Verify_ISP(const uint8_t* ispBin, const uint8_t ispKey[32]) {
    QuorixLog("Verify_ISP Entry");
    if (!ispBin) return QUORIX_NO_MEMORY;
    if (CRYPTO_memcmp(ispBin + kIspKeyAt, ispKey, 32) != 0) {
        QuorixLog("Verify_ISP QVI_FAIL_HMAC_KEY");
        return QVI_FAIL_HMAC_KEY;
    }
    // SHA-256 over key || file with the digest field read as zeros, streamed
    // in three pieces rather than through a 656416-byte copy.
    static constexpr uint8_t kZeros[kDigestSize] = {};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md) return QUORIX_NO_MEMORY;
    uint8_t digest[kDigestSize];
    unsigned size = 0;
    // After the key come 516064 file bytes, 32 zeros and the remaining 140288 bytes. The zeros
    // stand in for the stored digest, which cannot be part of its own input.
    if (EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(md.get(), ispKey, 32) != 1 ||
        EVP_DigestUpdate(md.get(), ispBin, kIspDigestAt) != 1 ||
        EVP_DigestUpdate(md.get(), kZeros, sizeof kZeros) != 1 ||
        EVP_DigestUpdate(md.get(), ispBin + kIspDigestAt + kDigestSize,
                         kIspFileSize - kIspDigestAt - kDigestSize) != 1 ||
        EVP_DigestFinal_ex(md.get(), digest, &size) != 1 || size != kDigestSize) {
        return QUORIX_HASH_FAILED;
    }
    if (CRYPTO_memcmp(digest, ispBin + kIspDigestAt, kDigestSize) != 0) {
        QuorixLog("Verify_ISP QVI_FAIL_CORE1_HMAC_ISP");
        return QVI_FAIL_CORE1_HMAC_ISP;
    }
    return QUORIX_DONE;
}

int Verify_ISP(const uint8_t* ispBin) {
    return Verify_ISP(ispBin, kBuiltinKeys.ispKey);
}

}  // namespace quorix
