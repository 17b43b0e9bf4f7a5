// Stand-in for the outside signing library: one RSA key pair held for the
// process, given as two 256-byte big-endian numbers (public: the modulus n,
// private: the private exponent d; the public exponent is 65537), and
// PKCS#1 v1.5 signatures with the SHA-256 DigestInfo over a 32-byte digest.
// Every call answers 0 for success.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <mutex>

#define MSSHA256_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kKeySize = 256;
constexpr size_t kDigestSize = 32;

std::mutex g_mutex;
EVP_PKEY* g_key = nullptr;  // guarded by g_mutex

// The held key goes when the library is unloaded or the process ends.
struct KeyRelease {
    ~KeyRelease() {
        std::lock_guard lock(g_mutex);
        EVP_PKEY_free(g_key);
        g_key = nullptr;
    }
} g_keyRelease;

EVP_PKEY* MakeKey(const unsigned char* n256, const unsigned char* d256) {
    BIGNUM* n = BN_bin2bn(n256, kKeySize, nullptr);
    BIGNUM* d = BN_bin2bn(d256, kKeySize, nullptr);
    BIGNUM* e = BN_new();
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    EVP_PKEY* key = nullptr;
    if (n && d && e && build && BN_set_word(e, RSA_F4) && !BN_is_zero(n) && !BN_is_zero(d) &&
        BN_num_bits(n) == 2048 && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_D, d) &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr &&
        (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr &&
        EVP_PKEY_fromdata_init(ctx) == 1) {
        if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) != 1) key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(e);
    BN_clear_free(d);
    BN_free(n);
    return key;
}

}  // namespace

// Takes the key pair (replacing one held before). 1 for null arguments,
// 2 when the numbers do not make a 2048-bit RSA key.
MSSHA256_EXPORT int Import_PrivateKey(const unsigned char* privateKey256,
                                      const unsigned char* publicKey256) {
    if (!privateKey256 || !publicKey256) return 1;
    EVP_PKEY* key = MakeKey(publicKey256, privateKey256);
    if (!key) return 2;
    std::lock_guard lock(g_mutex);
    EVP_PKEY_free(g_key);
    g_key = key;
    return 0;
}

// Drops the held key pair; holding none is no failure.
MSSHA256_EXPORT int Destory_Private_Public_Keypair() {
    std::lock_guard lock(g_mutex);
    EVP_PKEY_free(g_key);
    g_key = nullptr;
    return 0;
}

// Signs a SHA-256 digest into 256 bytes. 1 for null arguments, 2 without a
// key, 3 when signing failed (signature256 then zeroed).
MSSHA256_EXPORT int Sign_Hash(const unsigned char* digest32, unsigned char* signature256) {
    if (!digest32 || !signature256) return 1;
    std::lock_guard lock(g_mutex);
    if (!g_key) return 2;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(g_key, nullptr);
    size_t length = kKeySize;
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_sign(ctx, signature256, &length, digest32, kDigestSize) == 1 &&
                    length == kKeySize;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        for (size_t i = 0; i < kKeySize; ++i) signature256[i] = 0;
        return 3;
    }
    return 0;
}
