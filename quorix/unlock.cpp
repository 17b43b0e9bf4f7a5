/*
 * Signs the answer to an unlock challenge and builds, reads back and proves the SK map.
 * RSA_Gen_SK_MAP imports the PEM key, sets the predefined key, lets GenSKMap fill the map and
 * accepts it only after SKMapSelfTest has recovered a working key through DecodeSKMap. Generation
 * and decoding mirror each other, so a change to chunk order, permutation or XOR range has to be
 * made in both. The seed source is the only state shared between calls.
 */
#include "quorix/unlock.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

#include "quorix/builtin_keys.h"
#include "quorix/key_context.h"
#include "quorix/log.h"
#include "quorix/openssl_ptr.h"
#include "quorix/quorix.h"

namespace quorix {

namespace {

constexpr size_t kPermutationSize = 256;
constexpr size_t kPreDefKeySize = 64;
constexpr size_t kSkChunkCount = 8;
constexpr size_t kKeyChunk = 7;

uint32_t ClockSeed() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// Null stands for ClockSeed. The pointer is atomic, so it can be set while another thread is
// building a map.
std::atomic<SeedSource> g_seedSource{nullptr};

// `count` distinct values 1..count in random order, one byte each (256 is
// stored as 0). A value already drawn is drawn again.
void GenRandomPermutation(std::mt19937& generator, uint8_t* field, unsigned count) {
    // Indexed by the value itself, 1..256, hence the extra element; entry 0 stays unused.
    bool used[kPermutationSize + 1] = {};
    for (unsigned i = 0; i < count; ++i) {
        unsigned value;
        do {
            value = generator() % count + 1;
        } while (used[value]);
        used[value] = true;
        // With count 256 a draw of 256 wraps to 0, so the field holds each byte value exactly once
        // and can index a whole payload.
        field[i] = static_cast<uint8_t>(value);
    }
}

uint8_t* Permutation(uint8_t* map, size_t chunk) {
    return map + kSkChunkSize * chunk;
}
uint8_t* Payload(uint8_t* map, size_t chunk) {
    return map + kSkChunkSize * chunk + kPermutationSize;
}

// Needs the chunk's permutation to be in place already. Its entries are distinct, so no byte lands
// on another; with a count below 256 the remaining payload bytes keep what they held.
void Scatter(uint8_t* map, size_t chunk, const uint8_t* content, size_t count) {
    const uint8_t* p = Permutation(map, chunk);
    uint8_t* payload = Payload(map, chunk);
    for (size_t i = 0; i < count; ++i) payload[p[i]] = content[i];
}

// Big-endian from the start of the field, zeros behind; false when it does
// not fit.
bool PutLeftAligned(const BIGNUM* value, uint8_t* field, size_t width) {
    // BN_bn2bin writes only the value's own bytes; the zeros behind it come from the caller's
    // cleared buffer.
    return value && static_cast<size_t>(BN_num_bytes(value)) <= width &&
           BN_bn2bin(value, field) >= 0;
}

}  // namespace

int RSA_Unlock(uint8_t* buffer, const char* pem, int pemLength) {
    QuorixLog("RSA_Unlock Entry");
    CRSAKeyContext context;
    // The key is imported before the buffer is looked at, so a bad key gives 15 even when the
    // buffer is null.
    if (!context.ImportPrivateKey(pem, pemLength)) {
        QuorixLog("Import Private key fail");
        return QUORIX_KEY_FAILED;
    }
    if (!buffer) {
        QuorixLog("Sign hash fail");
        return QUORIX_SIGN_FAILED;
    }
    return context.SignAndAppendUnlock(buffer, kChallengeSize);
}

void SetSkMapSeedSource(SeedSource source) {
    g_seedSource.store(source);
}

// Every failing return comes before the first write to `map`. The same key and seed give the same
// map, which holds only while the order of the draws below stays as it is.
bool GenSKMap(const CRSAKeyContext& context, uint8_t map[kSkMapSize], uint32_t seed) {
    if (!context.HasPrivateKey() || context.PreDefKeyLength() != kPreDefKeySize) return false;
    const uint8_t* key = context.PreDefKey();
    Bn p = GetBn(context.PrivateKey(), OSSL_PKEY_PARAM_RSA_FACTOR1);
    Bn q = GetBn(context.PrivateKey(), OSSL_PKEY_PARAM_RSA_FACTOR2);
    Bn n = GetBn(context.PrivateKey(), OSSL_PKEY_PARAM_RSA_N);
    Bn d = GetBn(context.PrivateKey(), OSSL_PKEY_PARAM_RSA_D);

    // The contents of the chunks O[1..5], built before anything is drawn.
    uint8_t contents[6][kPermutationSize] = {};
    if (!PutLeftAligned(p.get(), contents[1], 128) ||
        !PutLeftAligned(q.get(), contents[1] + 128, 128) ||
        !PutLeftAligned(n.get(), contents[2], 256) || !PutLeftAligned(d.get(), contents[3], 256))
        return false;

    // All chunks are built in the clear in `work`, because Scatter has to read the permutations
    // back as plain bytes.
    std::mt19937 generator(seed);
    uint8_t work[kSkMapSize];
    std::memset(work, 0xFF, sizeof work);
    for (size_t k = 0; k < kSkChunkCount; ++k)
        GenRandomPermutation(generator, Permutation(work, k), kPermutationSize);

    uint8_t order[kPermutationSize] = {};
    // The first six entries are a permutation of 1..6, so contents never land in chunk 0 or 7.
    // With 4,2,6,1,3,5 the direct filler goes to chunk 4, p||q to 2, n to 6 and d to 1. The other
    // 250 entries only pad the table.
    GenRandomPermutation(generator, order, 6);
    GenRandomPermutation(generator, order + 6, 250);
    Scatter(work, 0, order, kPermutationSize);

    // The filler goes in first and the key replaces 64 of its bytes; the other way round the key
    // would be lost.
    GenRandomPermutation(generator, Payload(work, kKeyChunk), kPermutationSize);
    Scatter(work, kKeyChunk, key, kPreDefKeySize);

    GenRandomPermutation(generator, Payload(work, order[0]), kPermutationSize);
    GenRandomPermutation(generator, contents[4], kPermutationSize);
    GenRandomPermutation(generator, contents[5], kPermutationSize);
    for (size_t position = 1; position <= 5; ++position)
        Scatter(work, order[position], contents[position], kPermutationSize);

    // The XOR covers chunks 0 to 6 (7 * 512 = 3584) and repeats the key every 64 bytes: byte 100
    // uses key[36]. Chunk 7 is copied as it is, since the decoder must get the key from it first.
    for (size_t i = 0; i < kSkXorLength; ++i) map[i] = work[i] ^ key[i % kPreDefKeySize];
    std::memcpy(map + kSkXorLength, work + kSkXorLength, kSkMapSize - kSkXorLength);
    return true;
}

bool DecodeSKMap(const uint8_t map[kSkMapSize], uint8_t* out, unsigned selector) {
    uint8_t key[kPreDefKeySize];
    const uint8_t* keyPermutation = map + kSkChunkSize * kKeyChunk;
    const uint8_t* keyPayload = keyPermutation + kPermutationSize;
    for (size_t i = 0; i < kPreDefKeySize; ++i) key[i] = keyPayload[keyPermutation[i]];
    // Has to be tested before the range check below, which would answer this selector with zeros.
    if (selector == kSkMapKeySelector) {
        std::memcpy(out, key, sizeof key);
        return true;
    }
    if (selector > 3) {
        std::memset(out, 0, kPermutationSize);
        return true;
    }
    // The map as it was before the XOR, byte by byte.
    auto plain = [&](size_t at) -> uint8_t {
        return at < kSkXorLength ? map[at] ^ key[at % kPreDefKeySize] : map[at];
    };
    auto gather = [&](size_t chunk, uint8_t* content) {
        const size_t base = kSkChunkSize * chunk;
        for (size_t i = 0; i < kPermutationSize; ++i)
            content[i] = plain(base + kPermutationSize + plain(base + i));
    };
    uint8_t order[kPermutationSize];
    gather(0, order);
    // An index of 8 or more would read past the 4096 bytes of the map. `out` is untouched in this
    // case.
    if (order[selector] >= kSkChunkCount) return false;
    gather(order[selector], out);
    return true;
}

bool SKMapSelfTest(const uint8_t map[kSkMapSize]) {
    uint8_t pq[256], d[256], n[256];
    if (!DecodeSKMap(map, pq, 1) || !DecodeSKMap(map, d, 3) || !DecodeSKMap(map, n, 2))
        return false;
    Bn bnP(BN_bin2bn(pq, 128, nullptr));
    Bn bnQ(BN_bin2bn(pq + 128, 128, nullptr));
    Bn bnD(BN_bin2bn(d, sizeof d, nullptr));
    Bn bnN(BN_bin2bn(n, sizeof n, nullptr));
    Bn product(BN_new());
    BN_CTX* bnContext = BN_CTX_new();
    // The chain stops at the first null, so a failed allocation counts as a mismatch.
    const bool factorsMatch = bnP && bnQ && bnD && bnN && product && bnContext &&
                              BN_mul(product.get(), bnP.get(), bnQ.get(), bnContext) == 1 &&
                              BN_cmp(product.get(), bnN.get()) == 0;
    BN_CTX_free(bnContext);
    // The signature alone would not notice wrong factors: OpenSSL signs
    // with d when the CRT values are missing.
    if (!factorsMatch) return false;

    // Built from the decoded n and d without the factors, so the round below tests d against n.
    Pkey privateKey(MakeRsaKey(bnN.get(), nullptr, bnD.get()));
    Pkey publicKey(MakeRsaKey(bnN.get(), nullptr, nullptr));
    static constexpr char kText[] = "The quick brown fox jumps over the lazy dog";
    uint8_t digest[kDigestSize];
    uint8_t signature[kSignatureSize];
    return privateKey && publicKey && Sha256(kText, sizeof kText - 1, digest) &&
           SignSha256Digest(privateKey.get(), digest, signature) &&
           VerifySha256Digest(publicKey.get(), signature, sizeof signature, digest);
}

int RSA_Gen_SK_MAP(uint8_t* map, const char* pem, int pemLength, const uint8_t preDefKey[64]) {
    QuorixLog("RSA_Gen_SK_MAP Entry");
    CRSAKeyContext context;
    if (!context.ImportPrivateKey(pem, pemLength)) {
        QuorixLog("Fail to import PEM");
        return QUORIX_KEY_FAILED;
    }
    if (!context.SetPreDefKey(preDefKey, kPreDefKeySize)) {
        QuorixLog("Fail to import PreDefKey");
        return QUORIX_KEY_FAILED;
    }
    // Loaded once, so the null test and the call below see the same pointer even if the source is
    // changed meanwhile.
    const SeedSource source = g_seedSource.load();
    // The order matters: a null map stops before anything is generated, and the self-test reads
    // what GenSKMap has just written. After a failed self-test the map keeps the rejected
    // contents.
    if (!map || !GenSKMap(context, map, source ? source() : ClockSeed()) || !SKMapSelfTest(map)) {
        QuorixLog("Fail to Gen SK map");
        return QUORIX_BUFFER_FAILED;
    }
    return QUORIX_DONE;
}

int RSA_Gen_SK_MAP(uint8_t* map, const char* pem, int pemLength) {
    return RSA_Gen_SK_MAP(map, pem, pemLength, kBuiltinKeys.preDefKey);
}

}  // namespace quorix
