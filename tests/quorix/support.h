// Keys and independent checks for the Quorix tests. Everything here uses
// OpenSSL directly, never the library's own helpers, so that a fault in the
// library cannot hide itself.
#pragma once

#include <gtest/gtest.h>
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

namespace quorix_test {

using Bytes = std::vector<uint8_t>;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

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

inline Bn GetBn(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    return Bn(bn);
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

// A test key: the PEM text, the key, and its big-endian parts.
struct TestKey {
    std::string pem;
    Pkey key;
    Bytes modulus;  // 256 bytes

    static TestKey FromKey(Pkey key) {
        TestKey k;
        k.pem = ToPem(key.get());
        Bn n = GetBn(key.get(), OSSL_PKEY_PARAM_RSA_N);
        k.modulus = BigEndian(n.get(), 256);
        k.key = std::move(key);
        return k;
    }
    static TestKey Generate() { return FromKey(Pkey(EVP_RSA_gen(2048))); }
    static TestKey FromFile(const std::string& path) { return FromKey(FromPem(ReadText(path))); }

    // As Mastrel passes it: the text, zero bytes behind it up to 2048.
    std::string PemBuffer() const {
        std::string buffer = pem;
        buffer.resize(2048, '\0');
        return buffer;
    }
};

// Keys are slow to make: one of each per test program.
inline const TestKey& DemoFactoryKey() {
    static const TestKey key = TestKey::FromFile(DemoKeyPath("factory_private.pem"));
    return key;
}
inline const TestKey& DemoPackageKey() {
    static const TestKey key = TestKey::FromFile(DemoKeyPath("package_private.pem"));
    return key;
}
inline const TestKey& OtherKey() {
    static const TestKey key = TestKey::Generate();
    return key;
}

// RSA_verify(NID_sha256) of a 32-byte digest against a modulus, e = 65537.
inline bool VerifyWithModulus(const uint8_t* modulus, const uint8_t* signature,
                              const Bytes& digest) {
    Bn n(BN_bin2bn(modulus, 256, nullptr));
    Bn e(BN_new());
    BN_set_word(e.get(), 65537);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e.get());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = EVP_PKEY_verify_init(vctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(vctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(vctx, EVP_sha256()) == 1 &&
              EVP_PKEY_verify(vctx, signature, 256, digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(vctx);
    EVP_PKEY_free(key);
    return ok;
}

inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace quorix_test

#include <mutex>

#include "platform/debug.h"

namespace quorix_test {

// The debugger output of the library while it lives.
class LogCapture {
  public:
    LogCapture() {
        platform::debug::SetSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { platform::debug::SetSink({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quorix_test
