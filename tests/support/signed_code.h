// The signatures of signed code as the factory's signing library makes them,
// for tests that hand the simulated secure ROM a package signed with the
// kit's keys, or with a key it does not trust.
//
// A package header (1024 bytes) carries the signing key's modulus at 496 and,
// at 768, the PKCS#1 v1.5 signature of the SHA-256 of its bytes 0..767. An
// ISP image (656384 bytes) carries its key block from 655856 (the modulus,
// the mark 0xDDBBCCAA at 656112, the key-set bit at 656116, eleven 0xFF) and
// the signature of the SHA-256 of its bytes 0..656127 at 656128.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "sim/kit/firmware_kit.h"

namespace testsupport {

// The private key of one of the kit's key sets ('a', 'b' or 'c').
inline std::string KitKeySetPem(char set) {
    std::string pem;
    platform::fs::ReadFile(simkit::DefaultFirmwareKitSources().keyDir + "/rsakey_" + set + ".pem",
                           pem);
    return pem;
}

// A fresh RSA-2048 private key that no drive trusts.
inline std::string OtherKeyPem() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

namespace signed_code_detail {

struct Key {
    EVP_PKEY* key = nullptr;
    explicit Key(const std::string& pem) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    ~Key() { EVP_PKEY_free(key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool Modulus(uint8_t out[256]) const {
        BIGNUM* n = nullptr;
        if (!key || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return false;
        const bool ok = BN_bn2binpad(n, out, 256) == 256;
        BN_free(n);
        return ok;
    }
    bool Sign(const uint8_t* data, size_t length, uint8_t signature[256]) const {
        uint8_t digest[32];
        unsigned size = 0;
        if (!key || EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1)
            return false;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        size_t out = 256;
        const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_sign(ctx, signature, &out, digest, 32) == 1 && out == 256;
        EVP_PKEY_CTX_free(ctx);
        return ok;
    }
};

}  // namespace signed_code_detail

// n and d of a key, 256 bytes big-endian each: the "public.bin" and
// "private.bin" of a key-set folder.
inline bool KeyBins(const std::string& pem, std::string& n256, std::string& d256) {
    const signed_code_detail::Key key(pem);
    BIGNUM* d = nullptr;
    if (!key.key || EVP_PKEY_get_bn_param(key.key, OSSL_PKEY_PARAM_RSA_D, &d) != 1) return false;
    n256.assign(256, '\0');
    d256.assign(256, '\0');
    const bool ok = key.Modulus(reinterpret_cast<uint8_t*>(n256.data())) &&
                    BN_bn2binpad(d, reinterpret_cast<uint8_t*>(d256.data()), 256) == 256;
    BN_clear_free(d);
    return ok;
}

// Signs a package header with signingPem; the header names the key of
// namedPem (the signer's own when empty).
inline bool SignPackageHeader(uint8_t* header, const std::string& signingPem,
                              const std::string& namedPem = {}) {
    const signed_code_detail::Key signer(signingPem);
    const signed_code_detail::Key named(namedPem.empty() ? signingPem : namedPem);
    return named.Modulus(header + 496) && signer.Sign(header, 768, header + 768);
}

// Fills an ISP image's key block for key set `set` (0 to 2) and signs the
// image with signingPem; the block names the key of namedPem (the signer's
// own when empty).
inline bool SignIspImage(uint8_t* image, const std::string& signingPem, int set = 0,
                         const std::string& namedPem = {}) {
    const signed_code_detail::Key signer(signingPem);
    const signed_code_detail::Key named(namedPem.empty() ? signingPem : namedPem);
    const uint8_t mark[4] = {0xAA, 0xCC, 0xBB, 0xDD};
    std::memcpy(image + 656112, mark, 4);
    image[656116] = static_cast<uint8_t>(1u << set);
    std::memset(image + 656117, 0xFF, 11);
    return named.Modulus(image + 655856) && signer.Sign(image, 656128, image + 656128);
}

}  // namespace testsupport
