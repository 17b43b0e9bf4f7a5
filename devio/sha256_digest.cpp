/*
 * Hashes one block of bytes in a single EVP_Digest call.
 */
#include "devio/sha256_digest.h"

#include <openssl/evp.h>

#include <cstring>

int CalcSHA256(const void* data, uint32_t length, uint8_t digest[32]) {
    if (digest == nullptr) return 0;
    static const uint8_t kNothing = 0;
    if (data == nullptr) {
        if (length != 0) {
            std::memset(digest, 0, 32);
            return 0;
        }
        data = &kNothing;
    }
    unsigned int size = 0;
    if (EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1 || size != 32) {
        std::memset(digest, 0, 32);
        return 0;
    }
    return 1;
}
