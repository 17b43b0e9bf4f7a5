// OpenSSL done directly, for the tests and benchmarks of Quorix: never
// through the library's own helpers, so that a fault in the library cannot
// hide itself. Needs MASTREL_SOURCE_DIR.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quorix/openssl_ptr.h"

namespace quorix_test {

using Bytes = std::vector<uint8_t>;

// Owning handles only; every computation below is OpenSSL's own.
using quorix::Bn;
using quorix::GetBn;
using quorix::Pkey;

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string DemoKeyPath(const std::string& name) {
    return std::string(MASTREL_SOURCE_DIR) + "/sim/kit/keys/demo/" + name;
}

inline Bytes Sha256(const void* data, size_t length) {
    Bytes digest(32);
    unsigned n = 0;
    EVP_Digest(data, length, digest.data(), &n, EVP_sha256(), nullptr);
    return digest;
}
inline Bytes Sha256(const Bytes& data) {
    return Sha256(data.data(), data.size());
}

inline Bytes BigEndian(const BIGNUM* bn, int width) {
    Bytes out(static_cast<size_t>(width));
    BN_bn2binpad(bn, out.data(), width);
    return out;
}
// Big-endian from the start of the field, zeros behind.
inline Bytes LeftAligned(const BIGNUM* bn, size_t width) {
    Bytes out(width, 0);
    BN_bn2bin(bn, out.data());
    return out;
}

inline std::string ToPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

inline Pkey FromPem(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return Pkey(key);
}

// An RSA key from the parameters pushed so far (freed here).
inline Pkey KeyFromParams(OSSL_PARAM_BLD* build, int selection) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, selection, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return Pkey(key);
}

// The public key of a 256-byte big-endian modulus, e = 65537.
inline Pkey PublicKey(const uint8_t* modulus) {
    Bn n(BN_bin2bn(modulus, 256, nullptr));
    Bn e(BN_new());
    BN_set_word(e.get(), 65537);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e.get());
    return KeyFromParams(build, EVP_PKEY_PUBLIC_KEY);
}

// RSA_sign / RSA_verify with NID_sha256 of a 32-byte digest; verification
// counts only an answer of exactly 1.
inline bool Pkcs1Sha256(EVP_PKEY* key, bool sign, uint8_t* signature, const uint8_t* digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = 256;
    bool ok = ctx && (sign ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_init(ctx)) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
              (sign ? EVP_PKEY_sign(ctx, signature, &length, digest, 32)
                    : EVP_PKEY_verify(ctx, signature, 256, digest, 32)) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

inline bool VerifyWithModulus(const uint8_t* modulus, const uint8_t* signature,
                              const Bytes& digest) {
    Pkey key = PublicKey(modulus);
    return key && Pkcs1Sha256(key.get(), false, const_cast<uint8_t*>(signature), digest.data());
}

inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A raw ISP file that carries `key` and the keyed digest made with
// `digestKey`: SHA-256(key || file with the digest field zeroed).
inline Bytes MakeIspFile(const Bytes& key, const Bytes& digestKey) {
    Bytes file(656384);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + 1);
    std::copy(key.begin(), key.end(), file.begin() + 516032);
    Bytes work = digestKey;
    work.insert(work.end(), file.begin(), file.end());
    std::fill(work.begin() + 32 + 516064, work.begin() + 32 + 516096, 0);
    Bytes digest = Sha256(work);
    std::copy(digest.begin(), digest.end(), file.begin() + 516064);
    return file;
}

}  // namespace quorix_test
