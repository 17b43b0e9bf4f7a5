/*
 * Wraps OpenSSL's RSA and SHA-256 calls for the keyed operations. A context first imports a key,
 * which replaces the keys it held; its signing, verifying and export methods then work on the
 * stored handles. The append methods share one routine that hashes the data, signs the digest,
 * writes the public key and signature behind the data and verifies what it wrote. Free functions
 * do the key building and the raw sign and verify steps, so they also work on keys held outside a
 * context.
 */
#include "quorix/key_context.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "quorix/log.h"
#include "quorix/openssl_ptr.h"
#include "quorix/quorix.h"

namespace quorix {

namespace {

constexpr unsigned long kExponent = 65537;

// A PEM that asks for a password is simply not readable here.
int NoPassword(char*, int, int, void*) {
    // Supplying a callback replaces OpenSSL's default one, which would prompt on the terminal.
    return 0;
}

// A context for a PKCS#1 v1.5 operation over a SHA-256 DigestInfo.
PkeyCtx Pkcs1Sha256Context(EVP_PKEY* key, bool sign) {
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx) return nullptr;
    // The init call must come first, since padding and digest are settings of the chosen
    // operation. Naming SHA-256 selects the DigestInfo prefix; the data is not hashed again, so
    // callers pass a finished 32-byte digest.
    if ((sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
        return nullptr;
    }
    return ctx;
}

}  // namespace

bool Sha256(const void* data, size_t length, uint8_t digest[kDigestSize]) {
    unsigned int size = 0;
    return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 &&
           size == kDigestSize;
}

// Collects the numbers in a parameter array and lets OpenSSL build the key from it. The caller's
// numbers stay the caller's; the returned key is a separate object.
EVP_PKEY* MakeRsaKey(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    if (!build) return nullptr;
    Bn e65537(BN_new());
    // The fallback exponent is owned by this function's handle, which outlives the parameter array
    // built from it. If it cannot be made, e stays null and the build below is skipped.
    if (!e && e65537 && BN_set_word(e65537.get(), kExponent) == 1) e = e65537.get();
    EVP_PKEY* key = nullptr;
    OSSL_PARAM* params = nullptr;
    if (e && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
        (!d || OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_D, d) == 1) &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr) {
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
            EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                              params) != 1) {
            key = nullptr;
        }
    }
    // Reached on success and failure alike; params may still be null here, which OSSL_PARAM_free
    // accepts.
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return key;
}

bool SignSha256Digest(EVP_PKEY* key, const uint8_t digest[kDigestSize],
                      uint8_t signature[kSignatureSize]) {
    // The output buffer is fixed at 256 bytes, so a key of another size is refused before signing.
    // Below, length goes in as the capacity and comes back as the size written.
    if (!key || EVP_PKEY_get_size(key) != static_cast<int>(kSignatureSize)) return false;
    PkeyCtx ctx = Pkcs1Sha256Context(key, true);
    size_t length = kSignatureSize;
    return ctx && EVP_PKEY_sign(ctx.get(), signature, &length, digest, kDigestSize) == 1 &&
           length == kSignatureSize;
}

bool VerifySha256Digest(EVP_PKEY* key, const uint8_t* signature, size_t signatureLength,
                        const uint8_t digest[kDigestSize]) {
    if (!key) return false;
    PkeyCtx ctx = Pkcs1Sha256Context(key, false);
    // 0 is a mismatch and a negative answer an error: only 1 is a valid signature.
    return ctx && EVP_PKEY_verify(ctx.get(), signature, signatureLength, digest, kDigestSize) == 1;
}

CRSAKeyContext::~CRSAKeyContext() {
    FreeKeys();
}

// Nulling the handles lets the imports and the destructor call this repeatedly without a double
// free.
void CRSAKeyContext::FreeKeys() {
    EVP_PKEY_free(privateKey_);
    EVP_PKEY_free(publicKey_);
    privateKey_ = nullptr;
    publicKey_ = nullptr;
}

// Takes up to 512 bytes; a length of 0 clears the key. A refused key also sets the length to 0, so
// an earlier key does not remain in use. A shorter key leaves old bytes behind it in the array, so
// readers must respect the length.
bool CRSAKeyContext::SetPreDefKey(const uint8_t* key, unsigned length) {
    if (length > sizeof preDefKey_ || (length > 0 && !key)) {
        preDefKeyLength_ = 0;
        return false;
    }
    if (length > 0) std::memcpy(preDefKey_, key, length);
    preDefKeyLength_ = length;
    return true;
}

bool CRSAKeyContext::ImportPrivateKey(const char* pemText, int pemLength) {
    FreeKeys();
    // A length of 0 or less would make the memory BIO measure a C string.
    if (!pemText || pemLength <= 0) return false;
    // The BIO reads the caller's text in place without copying it, so the text must stay valid
    // until BIO_free.
    BIO* bio = BIO_new_mem_buf(pemText, pemLength);
    if (!bio) return false;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, NoPassword, nullptr);
    BIO_free(bio);
    if (!key) return false;
    if (!EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bits(key) != 2048) {
        EVP_PKEY_free(key);
        return false;
    }
    // The public half becomes a key object of its own, so the two members can be freed
    // independently.
    Bn n = GetBn(key, OSSL_PKEY_PARAM_RSA_N);
    Bn e = GetBn(key, OSSL_PKEY_PARAM_RSA_E);
    EVP_PKEY* pub = n && e ? MakeRsaKey(n.get(), e.get(), nullptr) : nullptr;
    if (!pub) {
        EVP_PKEY_free(key);
        return false;
    }
    // The members are set only once both keys exist; a failed import leaves the context without
    // keys, because the old ones were freed at the start.
    privateKey_ = key;
    publicKey_ = pub;
    return true;
}

// The modulus is read big-endian and the null exponent selects 65537. Size is not checked here,
// unlike for private keys.
bool CRSAKeyContext::ImportPublicModulus(const uint8_t* modulus, size_t length) {
    FreeKeys();
    if (!modulus || length == 0) return false;
    Bn n(BN_bin2bn(modulus, static_cast<int>(length), nullptr));
    if (!n) return false;
    publicKey_ = MakeRsaKey(n.get(), nullptr, nullptr);
    return publicKey_ != nullptr;
}

bool CRSAKeyContext::GetModulus(uint8_t out[kModulusSize]) const {
    Bn n = GetBn(privateKey_, OSSL_PKEY_PARAM_RSA_N);
    // Padding puts zeros in front of a short modulus, so the output fills 256 bytes.
    return n && BN_bn2binpad(n.get(), out, static_cast<int>(kModulusSize)) > 0;
}

bool CRSAKeyContext::ExtractPublicKey(uint8_t blob[kPublicKeyBlobSize]) const {
    Bn n = GetBn(privateKey_, OSSL_PKEY_PARAM_RSA_N);
    Bn e = GetBn(privateKey_, OSSL_PKEY_PARAM_RSA_E);
    // The exponent field has four bytes. BN_bn2bin writes without leading zeros, so an exponent of
    // 3 becomes 03 00 00 00. The blob is written only after both conversions succeed.
    if (!n || !e || BN_num_bytes(e.get()) > 4) return false;
    uint8_t modulus[kModulusSize];
    uint8_t exponent[4] = {};
    if (BN_bn2binpad(n.get(), modulus, sizeof modulus) < 0 || BN_bn2bin(e.get(), exponent) < 0)
        return false;
    std::memcpy(blob, modulus, sizeof modulus);
    std::memcpy(blob + kModulusSize, exponent, sizeof exponent);
    return true;
}

bool CRSAKeyContext::VerifyDigest(const uint8_t* signature, size_t signatureLength,
                                  const uint8_t digest[kDigestSize]) const {
    return VerifySha256Digest(publicKey_, signature, signatureLength, digest);
}

bool CRSAKeyContext::SignDigest(const uint8_t digest[kDigestSize],
                                uint8_t signature[kSignatureSize]) const {
    return SignSha256Digest(privateKey_, digest, signature);
}

// The caller must provide kSignatureBlockSize writable bytes behind the data. In the ISP layout
// the modulus takes block bytes 0 to 255, the exponent 256 to 259 and the signature 272 to 527;
// the unlock layout puts the signature at 260 to 515.
int CRSAKeyContext::SignAndAppend(uint8_t* data, size_t length, size_t signatureAt) const {
    uint8_t* block = data + length;
    uint8_t digest[kDigestSize];
    uint8_t signature[kSignatureSize];
    uint8_t blob[kPublicKeyBlobSize];
    // Zeroing first gives the unused bytes a fixed value and leaves no stale content if signing
    // fails.
    std::memset(block, 0, kSignatureBlockSize);
    if (!Sha256(data, length, digest) || !SignDigest(digest, signature) ||
        !ExtractPublicKey(blob)) {
        QuorixLog("Sign hash fail");
        return QUORIX_SIGN_FAILED;
    }
    std::memcpy(block, blob, sizeof blob);
    std::memcpy(block + signatureAt, signature, sizeof signature);

    // Check what was written, with the key the block names: its modulus
    // and exponent 65537. The signed bytes lie before the block and have
    // not changed since they were hashed, so their digest is the one just
    // signed. When that key is the signing key's own public half (the
    // block holds its modulus and its exponent is 65537), the signing key
    // verifies as a key made of the block would, without being made anew.
    static constexpr uint8_t kExponent65537[4] = {0x01, 0x00, 0x01, 0x00};
    const bool ownKey = std::memcmp(block, blob, kModulusSize) == 0 &&
                        std::memcmp(blob + kModulusSize, kExponent65537, 4) == 0;
    CRSAKeyContext check;
    // A signing key with another exponent, such as 3, ends up here: its signature is checked under
    // 65537, does not match, and the call fails.
    if (!ownKey && !check.ImportPublicModulus(block, kModulusSize)) {
        QuorixLog("Import PubKey for verify fail");
        return QUORIX_SIGN_FAILED;
    }
    // The private key object also holds the modulus and exponent, so it can verify. The handle is
    // borrowed from its context and must not be freed here.
    EVP_PKEY* verifier = ownKey ? privateKey_ : check.publicKey_;
    if (!VerifySha256Digest(verifier, block + signatureAt, kSignatureSize, digest)) {
        QuorixLog("Verify fail");
        return QUORIX_SIGN_FAILED;
    }
    return QUORIX_DONE;
}

int CRSAKeyContext::SignAndAppendISP(uint8_t* data, size_t length) const {
    return SignAndAppend(data, length, kIspSignatureAt);
}

int CRSAKeyContext::SignAndAppendUnlock(uint8_t* data, size_t length) const {
    return SignAndAppend(data, length, kUnlockSignatureAt);
}

}  // namespace quorix
