/*
 * Tests the answer to an unlock challenge and the building of the 4096-byte SK map. Results are
 * checked with OpenSSL directly and with a second decoder written here from the map's format, so
 * that an error shared by the library's encoder and decoder would still show. The map tests run
 * with a fixed seed source, which makes a map repeatable. The last ones use a specially made key
 * and damaged maps to make the self-test fail.
 */
#include "quorix/unlock.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "quorix/builtin_keys.h"
#include "quorix/key_context.h"
#include "quorix/quorix.h"
#include "tests/quorix/support.h"

namespace {

using namespace quorix_test;

// The 1536-byte buffer holds question and answer: challenge at 0, modulus at 512, exponent at 768,
// signature at 772, zeros from 1028. The exponent is little-endian, 65537 as 1, 0, 1, 0, though
// the modulus is big-endian. The 0xAA fill proves that the zeros were written.
TEST(RsaUnlockTest, AnswersTheChallengeWithASignedBlock) {
    const TestKey& key = DemoFactoryKey();
    const std::string pem = key.PemBuffer();
    Bytes buffer(1536, 0xAA);
    for (size_t i = 0; i < 512; ++i) buffer[i] = static_cast<uint8_t>(i ^ 0x5C);
    const Bytes challenge(buffer.begin(), buffer.begin() + 512);

    LogCapture log;
    ASSERT_EQ(quorix::RSA_Unlock(buffer.data(), pem.data(), 2048), QUORIX_DONE);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("[Quorix]RSA_Unlock Entry\n"));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 512), challenge);
    EXPECT_EQ(Bytes(buffer.begin() + 512, buffer.begin() + 768), key.modulus);
    EXPECT_EQ(Bytes(buffer.begin() + 768, buffer.begin() + 772), Bytes({1, 0, 1, 0}));
    EXPECT_TRUE(VerifyWithModulus(key.modulus.data(), buffer.data() + 772, Sha256(challenge)));
    EXPECT_EQ(Bytes(buffer.begin() + 1028, buffer.end()), Bytes(508, 0));
}

TEST(RsaUnlockTest, AnUnreadableKeyLeavesTheBufferAlone) {
    Bytes buffer(1536, 0xAA);
    LogCapture log;
    EXPECT_EQ(quorix::RSA_Unlock(buffer.data(), "garbage", 7), QUORIX_KEY_FAILED);
    EXPECT_EQ(buffer, Bytes(1536, 0xAA));
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("[Quorix]RSA_Unlock Entry\n",
                                                    "[Quorix]Import Private key fail\n"));
}

// The SK map read back from its format alone.
struct DecodedMap {
    Bytes key;    // 64 bytes from chunk 7
    Bytes plain;  // the map before the XOR
    Bytes order;  // chunk 0's content
    // A 512-byte chunk is a permutation of 256 places followed by a payload, and content byte i
    // lies at the place that entry i names. If plain[1024 + 5] is 9, byte 5 of chunk 2 is
    // plain[1024 + 256 + 9].
    Bytes Gather(size_t chunk) const {
        Bytes content(256);
        for (size_t i = 0; i < 256; ++i)
            content[i] = plain[512 * chunk + 256 + plain[512 * chunk + i]];
        return content;
    }
};

// The order matters: the key comes from chunk 7, which is stored in clear, then strips the XOR
// from the first 3584 bytes, and only then can chunk 0 be gathered. Its first six bytes name the
// chunks that hold each item. map must have 4096 bytes.
DecodedMap Decode(const Bytes& map) {
    DecodedMap d;
    for (size_t i = 0; i < 64; ++i) d.key.push_back(map[3584 + 256 + map[3584 + i]]);
    d.plain = map;
    for (size_t i = 0; i < 3584; ++i) d.plain[i] ^= d.key[i % 64];
    d.order = d.Gather(0);
    return d;
}

bool IsPermutationOf(const uint8_t* values, size_t count, unsigned first) {
    std::vector<unsigned> sorted(values, values + count);
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < count; ++i)
        if (sorted[i] != first + i) return false;
    return true;
}

uint32_t FixedSeed() {
    return 20261212;
}
uint32_t OtherSeed() {
    return 7;
}

// The seed source outlives a single test, so TearDown withdraws it; otherwise FixedSeed, or the
// OtherSeed that one test switches to, would last into later tests.
class SkMapTest : public ::testing::Test {
  protected:
    void SetUp() override { quorix::SetSkMapSeedSource(FixedSeed); }
    void TearDown() override { quorix::SetSkMapSeedSource(nullptr); }
    static int Generate(Bytes& map, const std::string& pem) {
        return quorix::RSA_Gen_SK_MAP(map.data(), pem.data(), static_cast<int>(pem.size()));
    }
};

TEST_F(SkMapTest, PacksTheKeyAsTheFormatSays) {
    const TestKey& key = DemoFactoryKey();
    Bytes map(4096, 0);
    LogCapture log;
    ASSERT_EQ(Generate(map, key.PemBuffer()), QUORIX_DONE);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("[Quorix]RSA_Gen_SK_MAP Entry\n"));

    const DecodedMap d = Decode(map);
    EXPECT_EQ(d.key, Bytes(quorix::kBuiltinKeys.preDefKey, quorix::kBuiltinKeys.preDefKey + 64));
    // Six chunk numbers, 1 to 6, since chunk 0 holds this table and chunk 7 the key. The other 250
    // bytes hold 1 to 250, once each.
    EXPECT_TRUE(IsPermutationOf(d.order.data(), 6, 1));
    EXPECT_TRUE(IsPermutationOf(d.order.data() + 6, 250, 1));
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        std::vector<uint8_t> p(d.plain.begin() + 512 * k, d.plain.begin() + 512 * k + 256);
        std::vector<unsigned> sorted(p.begin(), p.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << "P_k is a permutation";
    }
    // Chunk 7 stands in clear.
    EXPECT_TRUE(std::equal(map.begin() + 3584, map.end(), d.plain.begin() + 3584));

    Bn p = GetBn(key.key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1);
    Bn q = GetBn(key.key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);
    Bn n = GetBn(key.key.get(), OSSL_PKEY_PARAM_RSA_N);
    Bn dd = GetBn(key.key.get(), OSSL_PKEY_PARAM_RSA_D);
    Bytes pq = LeftAligned(p.get(), 128);
    Bytes qBytes = LeftAligned(q.get(), 128);
    pq.insert(pq.end(), qBytes.begin(), qBytes.end());
    EXPECT_EQ(d.Gather(d.order[1]), pq);
    EXPECT_EQ(d.Gather(d.order[2]), LeftAligned(n.get(), 256));
    EXPECT_EQ(d.Gather(d.order[3]), LeftAligned(dd.get(), 256));
    // Fillers: one written directly as a payload, two scattered permutations.
    for (size_t position : {0, 4, 5}) {
        Bytes content = position == 0 ? Bytes(d.plain.begin() + 512 * d.order[0] + 256,
                                              d.plain.begin() + 512 * d.order[0] + 512)
                                      : d.Gather(d.order[position]);
        std::sort(content.begin(), content.end());
        Bytes all(256);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(content, all) << "filler " << position;
    }
    // The key chunk's payload is a permutation with the key scattered in.
    Bytes payload7(map.begin() + 3840, map.end());
    // 64 of the payload places carry key bytes, which may repeat values found elsewhere. The other
    // 192 still belong to the permutation and must differ from each other.
    std::vector<bool> seen(256, false);
    for (size_t i = 0; i < 256; ++i) {
        bool keyPlace = std::find(map.begin() + 3584, map.begin() + 3584 + 64,
                                  static_cast<uint8_t>(i)) != map.begin() + 3584 + 64;
        if (keyPlace) continue;
        EXPECT_FALSE(seen[payload7[i]]) << "payload byte " << i << " repeats";
        seen[payload7[i]] = true;
    }

    // The library's own decoder agrees, selector by selector.
    uint8_t out[256];
    ASSERT_TRUE(quorix::DecodeSKMap(map.data(), out, 0xF000));
    EXPECT_EQ(Bytes(out, out + 64), d.key);
    // Every selector gathers, the directly written filler too.
    for (unsigned selector : {0u, 1u, 2u, 3u}) {
        ASSERT_TRUE(quorix::DecodeSKMap(map.data(), out, selector));
        EXPECT_EQ(Bytes(out, out + 256), d.Gather(d.order[selector])) << "selector " << selector;
    }
    // Selector 4 succeeds but yields zeros, even though order[4] names a chunk. The 0xAB fill
    // shows that they were really written.
    std::memset(out, 0xAB, sizeof out);
    ASSERT_TRUE(quorix::DecodeSKMap(map.data(), out, 4));
    EXPECT_EQ(Bytes(out, out + 256), Bytes(256, 0));
}

// The last check compares two permutations in their stored form. The XOR key repeats every 64
// bytes and chunks are 512 apart, so both are XORed with the same bytes and differ exactly when
// the plain ones do.
TEST_F(SkMapTest, TheSeedDecidesTheMap) {
    const std::string pem = DemoFactoryKey().pem;
    Bytes first(4096), second(4096), third(4096);
    ASSERT_EQ(Generate(first, pem), QUORIX_DONE);
    ASSERT_EQ(Generate(second, pem), QUORIX_DONE);
    EXPECT_EQ(first, second) << "the same seed (the same second) gives the same map";
    quorix::SetSkMapSeedSource(OtherSeed);
    ASSERT_EQ(Generate(third, pem), QUORIX_DONE);
    EXPECT_NE(first, third);
    EXPECT_EQ(Decode(first).Gather(Decode(first).order[2]),
              Decode(third).Gather(Decode(third).order[2]))
        << "both hold the same modulus";
    // Within one map the chunks' permutations differ from each other.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 256, first.begin() + 512));
}

TEST_F(SkMapTest, UnreadableKeyWritesNothing) {
    Bytes map(4096, 0x33);
    LogCapture log;
    EXPECT_EQ(quorix::RSA_Gen_SK_MAP(map.data(), "garbage", 7), QUORIX_KEY_FAILED);
    EXPECT_EQ(map, Bytes(4096, 0x33));
    EXPECT_THAT(log.lines(), ::testing::Contains("[Quorix]Fail to import PEM\n"));

    // Two refusals one level down: a context without a key, and one with a private key but no
    // predefined key. Both must fail before map is touched.
    quorix::CRSAKeyContext noKey;
    EXPECT_FALSE(quorix::GenSKMap(noKey, map.data(), 1));
    quorix::CRSAKeyContext noPreDef;
    const std::string pem = DemoFactoryKey().pem;
    ASSERT_TRUE(noPreDef.ImportPrivateKey(pem.data(), static_cast<int>(pem.size())));
    EXPECT_FALSE(quorix::GenSKMap(noPreDef, map.data(), 1));
    EXPECT_EQ(map, Bytes(4096, 0x33));
}

// An RSA-2048 key whose private exponent needs fewer than 256 bytes: both
// primes are 1 modulo 2^16, so lcm(p-1, q-1) and with it d stay below 2^2032.
std::string ShortExponentKeyPem() {
    BN_CTX* ctx = BN_CTX_new();
    Bn add(BN_new()), rem(BN_new()), e(BN_new());
    BN_set_word(add.get(), 1u << 16);
    BN_set_word(rem.get(), 1);
    BN_set_word(e.get(), 65537);
    std::string pem;
    while (pem.empty()) {
        Bn p(BN_new()), q(BN_new()), n(BN_new()), p1(BN_new()), q1(BN_new()), g(BN_new()),
            lambda(BN_new()), d(BN_new()), dmp1(BN_new()), dmq1(BN_new()), iqmp(BN_new());
        BN_generate_prime_ex(p.get(), 1024, 0, add.get(), rem.get(), nullptr);
        BN_generate_prime_ex(q.get(), 1024, 0, add.get(), rem.get(), nullptr);
        BN_mul(n.get(), p.get(), q.get(), ctx);
        BN_sub(p1.get(), p.get(), BN_value_one());
        BN_sub(q1.get(), q.get(), BN_value_one());
        // Both p - 1 and q - 1 are multiples of 65536, so g is at least 65536 and lambda stays
        // below 2^2048 / 2^16. d, reduced modulo lambda, then fits in 254 bytes.
        BN_gcd(g.get(), p1.get(), q1.get(), ctx);
        BN_mul(lambda.get(), p1.get(), q1.get(), ctx);
        BN_div(lambda.get(), nullptr, lambda.get(), g.get(), ctx);
        // A product one bit short, or a lambda that 65537 divides, gives no usable key, so new
        // primes are drawn.
        if (BN_num_bits(n.get()) != 2048 || !BN_mod_inverse(d.get(), e.get(), lambda.get(), ctx))
            continue;
        BN_mod(dmp1.get(), d.get(), p1.get(), ctx);
        BN_mod(dmq1.get(), d.get(), q1.get(), ctx);
        BN_mod_inverse(iqmp.get(), q.get(), p.get(), ctx);
        OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_N, n.get());
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_E, e.get());
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_D, d.get());
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get());
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get());
        OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get());
        // The builder keeps pointers to the pushed numbers, so they must live until this call has
        // turned them into parameters. It also frees b.
        Pkey key = KeyFromParams(b, EVP_PKEY_KEYPAIR);
        if (key) pem = ToPem(key.get());
    }
    BN_CTX_free(ctx);
    return pem;
}

TEST_F(SkMapTest, AShortPrivateExponentFailsTheSelfTestButTheMapStays) {
    const std::string pem = ShortExponentKeyPem();
    Pkey key = FromPem(pem);
    ASSERT_TRUE(key);
    Bn d = GetBn(key.get(), OSSL_PKEY_PARAM_RSA_D);
    ASSERT_LT(BN_num_bytes(d.get()), 256);

    Bytes map(4096, 0x33);
    LogCapture log;
    // The map is already written when the failure is returned, so this code does not mean an
    // untouched buffer, unlike QUORIX_KEY_FAILED above. A d of 254 bytes stored from the front has
    // two zeros behind it, and the 256 bytes read as one big-endian number are d times 65536.
    EXPECT_EQ(Generate(map, pem), QUORIX_BUFFER_FAILED);
    EXPECT_THAT(log.lines(), ::testing::Contains("[Quorix]Fail to Gen SK map\n"));
    const DecodedMap decoded = Decode(map);
    EXPECT_EQ(decoded.Gather(decoded.order[3]), LeftAligned(d.get(), 256))
        << "the generated map is in the buffer";
}

TEST_F(SkMapTest, SelfTestRejectsFactorsThatDoNotMakeTheModulus) {
    Bytes map(4096);
    ASSERT_EQ(Generate(map, DemoFactoryKey().pem), QUORIX_DONE);
    EXPECT_TRUE(quorix::SKMapSelfTest(map.data()));

    // Change p's last byte in the map; n and d are untouched, so a signature
    // made with them still verifies.
    const DecodedMap d = Decode(map);
    const size_t chunk = d.order[1];
    // Content byte 127 is p's last, and entry 127 of the chunk's permutation gives its place. The
    // entry is read from d.plain because the map holds it XORed. Flipping a bit of an XORed byte
    // flips the same bit after decoding, so broken can be changed directly.
    const size_t at = 512 * chunk + 256 + d.plain[512 * chunk + 127];
    Bytes broken = map;
    broken[at] ^= 0x02;
    EXPECT_NE(Decode(broken).Gather(chunk), d.Gather(chunk));
    EXPECT_EQ(Decode(broken).Gather(d.order[2]), d.Gather(d.order[2]));
    EXPECT_EQ(Decode(broken).Gather(d.order[3]), d.Gather(d.order[3]));
    EXPECT_FALSE(quorix::SKMapSelfTest(broken.data()));

    // And a changed d fails the signature round.
    Bytes badD = map;
    const size_t dChunk = d.order[3];
    badD[512 * dChunk + 256 + d.plain[512 * dChunk + 200]] ^= 0x10;
    EXPECT_FALSE(quorix::SKMapSelfTest(badD.data()));
}

}  // namespace
