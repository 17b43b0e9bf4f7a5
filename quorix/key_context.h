// The RSA key context that every keyed operation makes on its own stack:
// the keys it imports, its predefined key, and the signing and hashing steps
// shared by the ISP, unlock and SK map operations. Keys are RSA-2048 with
// exponent 65537; signatures are PKCS#1 v1.5 over a SHA-256 DigestInfo.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

namespace quorix {

inline constexpr size_t kModulusSize = 256;
inline constexpr size_t kSignatureSize = 256;
inline constexpr size_t kDigestSize = 32;
inline constexpr size_t kPublicKeyBlobSize = 260;
inline constexpr size_t kSignatureBlockSize = 1024;
inline constexpr size_t kIspSignatureAt = 272;     // in the block, ISP layout
inline constexpr size_t kUnlockSignatureAt = 260;  // in the block, unlock layout

// SHA-256 in one pass; false when no digest was produced.
bool Sha256(const void* data, size_t length, uint8_t digest[kDigestSize]);

class CRSAKeyContext {
  public:
    CRSAKeyContext() = default;
    virtual ~CRSAKeyContext();
    CRSAKeyContext(const CRSAKeyContext&) = delete;
    CRSAKeyContext& operator=(const CRSAKeyContext&) = delete;

    bool SetPreDefKey(const uint8_t* key, unsigned length);
    // PEM text in memory, possibly followed by zero bytes up to pemLength;
    // no password is ever asked for. Only 2048-bit RSA keys are taken, since
    // every block this library writes has 256-byte fields.
    bool ImportPrivateKey(const char* pemText, int pemLength);
    bool ImportPublicModulus(const uint8_t* modulus, size_t length);

    bool GetModulus(uint8_t out[kModulusSize]) const;
    // Modulus big-endian, then the exponent's big-endian bytes left-aligned
    // in four (65537: 01 00 01 00).
    bool ExtractPublicKey(uint8_t blob[kPublicKeyBlobSize]) const;
    bool Sha256(const void* data, size_t length, uint8_t digest[kDigestSize]) const {
        return quorix::Sha256(data, length, digest);
    }
    // True only when the verify call answers exactly 1.
    bool VerifyDigest(const uint8_t* signature, size_t signatureLength,
                      const uint8_t digest[kDigestSize]) const;
    // PKCS#1 v1.5 signature of a SHA-256 digest with the private key.
    bool SignDigest(const uint8_t digest[kDigestSize], uint8_t signature[kSignatureSize]) const;

    // Writes the 1024-byte signature block behind data[0..length), in the ISP
    // or the unlock layout. Both answer 0 or the status of the failing step
    // (logged) and leave the block zeroed on a signing failure.
    int SignAndAppendISP(uint8_t* data, size_t length) const;
    int SignAndAppendUnlock(uint8_t* data, size_t length) const;

    bool HasPrivateKey() const { return privateKey_ != nullptr; }
    bool HasPublicKey() const { return publicKey_ != nullptr; }
    const uint8_t* PreDefKey() const { return preDefKey_; }
    unsigned PreDefKeyLength() const { return preDefKeyLength_; }
    EVP_PKEY* PrivateKey() const { return privateKey_; }

  private:
    int SignAndAppend(uint8_t* data, size_t length, size_t signatureAt) const;
    void FreeKeys();

    EVP_PKEY* privateKey_ = nullptr;
    EVP_PKEY* publicKey_ = nullptr;
    uint8_t preDefKey_[512] = {};
    unsigned preDefKeyLength_ = 0;
};

// An RSA key of n, e (null: 65537) and, for a private key, d. Null on
// failure. The caller frees it.
EVP_PKEY* MakeRsaKey(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d);

// PKCS#1 v1.5 sign/verify of a 32-byte SHA-256 digest (the DigestInfo is
// added), as RSA_sign/RSA_verify with NID_sha256.
bool SignSha256Digest(EVP_PKEY* key, const uint8_t digest[kDigestSize],
                      uint8_t signature[kSignatureSize]);
bool VerifySha256Digest(EVP_PKEY* key, const uint8_t* signature, size_t signatureLength,
                        const uint8_t digest[kDigestSize]);

}  // namespace quorix
