// Owning handles for the OpenSSL objects the library makes.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>

namespace quorix {

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// A number of an RSA key by its parameter name; null when the key lacks it.
inline Bn GetBn(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, name, &bn) != 1) return nullptr;
    return Bn(bn);
}

}  // namespace quorix
