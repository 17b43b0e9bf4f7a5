#include "quorix/key_context.h"

#include <gmock/gmock.h>

#include <cstring>

#include "quorix/log.h"
#include "tests/quorix/support.h"

namespace {

using namespace quorix_test;
using quorix::CRSAKeyContext;
using ::testing::ElementsAre;

TEST(QuorixLogTest, LinesCarryThePrefixAndANewline) {
    LogCapture log;
    quorix::QuorixLog("RSA_ISP Entry");
    // A text longer than the line buffer is cut, never overrun.
    quorix::QuorixLog(std::string(3000, 'x').c_str());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[Quorix]RSA_ISP Entry\n");
    EXPECT_EQ(lines[1].size(), 2047u);
    EXPECT_EQ(lines[1].rfind("[Quorix]xxx", 0), 0u);
}

TEST(KeyContextTest, ImportsAPemFollowedByZeroBytes) {
    const TestKey& key = DemoFactoryKey();
    const std::string buffer = key.PemBuffer();
    CRSAKeyContext context;
    ASSERT_TRUE(context.ImportPrivateKey(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_TRUE(context.HasPrivateKey());
    EXPECT_TRUE(context.HasPublicKey());

    uint8_t modulus[256];
    ASSERT_TRUE(context.GetModulus(modulus));
    EXPECT_EQ(Bytes(modulus, modulus + 256), key.modulus);

    // The exponent stands left-aligned: 65537 reads 01 00 01 00.
    uint8_t blob[260];
    ASSERT_TRUE(context.ExtractPublicKey(blob));
    EXPECT_EQ(Bytes(blob, blob + 256), key.modulus);
    EXPECT_THAT(Bytes(blob + 256, blob + 260), ElementsAre(0x01, 0x00, 0x01, 0x00));
}

TEST(KeyContextTest, ReadsTraditionalAndPkcs8PemAlike) {
    const TestKey& key = DemoFactoryKey();
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, key.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    const std::string traditional(data, static_cast<size_t>(n));
    BIO_free(bio);
    ASSERT_NE(traditional.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
    ASSERT_NE(key.pem.find("BEGIN PRIVATE KEY"), std::string::npos);

    for (const std::string& pem : {traditional, key.pem}) {
        CRSAKeyContext context;
        ASSERT_TRUE(context.ImportPrivateKey(pem.data(), static_cast<int>(pem.size())));
        uint8_t modulus[256];
        ASSERT_TRUE(context.GetModulus(modulus));
        EXPECT_EQ(Bytes(modulus, modulus + 256), key.modulus);
    }
}

TEST(KeyContextTest, AnUnreadableKeyLeavesBothKeysNullAndTouchesNoOutput) {
    const std::string good = DemoFactoryKey().pem;
    std::string encrypted;
    {
        // A password-protected key: no password may ever be asked for.
        Pkey k = FromPem(good);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, k.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                 const_cast<char*>("secret"));
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        encrypted.assign(data, static_cast<size_t>(n));
        BIO_free(bio);
    }
    std::string ecKey;
    {
        Pkey ec(EVP_EC_gen("P-256"));
        ecKey = ToPem(ec.get());
    }
    std::string small;
    {
        Pkey k(EVP_RSA_gen(1024));
        small = ToPem(k.get());
    }
    struct Case {
        const char* what;
        std::string pem;
        int length;
    } cases[] = {
        {"garbage", "not a key at all", 16},
        {"truncated", good.substr(0, good.size() / 2), static_cast<int>(good.size() / 2)},
        {"length cuts the text", good, 100},
        {"zero length", good, 0},
        {"negative length", good, -1},
        {"password protected", encrypted, static_cast<int>(encrypted.size())},
        {"not RSA", ecKey, static_cast<int>(ecKey.size())},
        {"not 2048 bits", small, static_cast<int>(small.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRSAKeyContext context;
        // A good key first: a failed import must drop it.
        ASSERT_TRUE(context.ImportPrivateKey(good.data(), static_cast<int>(good.size())));
        EXPECT_FALSE(context.ImportPrivateKey(c.pem.data(), c.length));
        EXPECT_FALSE(context.HasPrivateKey());
        EXPECT_FALSE(context.HasPublicKey());

        uint8_t out[1024 + 512];
        std::memset(out, 0xA5, sizeof out);
        EXPECT_FALSE(context.GetModulus(out));
        EXPECT_FALSE(context.ExtractPublicKey(out));
        uint8_t digest[32] = {};
        EXPECT_FALSE(context.SignDigest(digest, out));
        EXPECT_FALSE(context.VerifyDigest(out, 256, digest));
        for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
    }
}

TEST(KeyContextTest, SignedDigestsVerifyAsRsaSignWithSha256) {
    const TestKey& key = DemoFactoryKey();
    CRSAKeyContext context;
    ASSERT_TRUE(context.ImportPrivateKey(key.pem.data(), static_cast<int>(key.pem.size())));
    Bytes digest = Sha256("challenge", 9);
    uint8_t signature[256];
    ASSERT_TRUE(context.SignDigest(digest.data(), signature));
    EXPECT_TRUE(VerifyWithModulus(key.modulus.data(), signature, digest));
    EXPECT_TRUE(context.VerifyDigest(signature, 256, digest.data()));

    // A public key made from a modulus verifies the same signature, and only it.
    CRSAKeyContext pub;
    ASSERT_TRUE(pub.ImportPublicModulus(key.modulus.data(), key.modulus.size()));
    EXPECT_FALSE(pub.HasPrivateKey());
    EXPECT_TRUE(pub.VerifyDigest(signature, 256, digest.data()));
    signature[100] ^= 1;
    EXPECT_FALSE(pub.VerifyDigest(signature, 256, digest.data()));
    signature[100] ^= 1;
    EXPECT_FALSE(pub.VerifyDigest(signature, 255, digest.data())) << "a short signature";

    CRSAKeyContext other;
    ASSERT_TRUE(other.ImportPublicModulus(OtherKey().modulus.data(), 256));
    EXPECT_FALSE(other.VerifyDigest(signature, 256, digest.data()));
}

TEST(KeyContextTest, PredefinedKeyUpTo512Bytes) {
    CRSAKeyContext context;
    EXPECT_EQ(context.PreDefKeyLength(), 0u);
    uint8_t key[513] = {1, 2, 3};
    EXPECT_TRUE(context.SetPreDefKey(key, 64));
    EXPECT_EQ(context.PreDefKeyLength(), 64u);
    EXPECT_EQ(std::memcmp(context.PreDefKey(), key, 64), 0);
    EXPECT_TRUE(context.SetPreDefKey(key, 512));
    EXPECT_FALSE(context.SetPreDefKey(key, 513));
    EXPECT_EQ(context.PreDefKeyLength(), 0u);
}

TEST(KeyContextTest, SignatureBlockLayouts) {
    const TestKey& key = DemoFactoryKey();
    CRSAKeyContext context;
    ASSERT_TRUE(context.ImportPrivateKey(key.pem.data(), static_cast<int>(key.pem.size())));
    struct Case {
        bool isp;
        size_t signatureAt;
    } cases[] = {{true, 272}, {false, 260}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isp ? "ISP layout" : "unlock layout");
        Bytes data(100 + 1024, 0xEE);
        for (size_t i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
        int status = c.isp ? context.SignAndAppendISP(data.data(), 100)
                           : context.SignAndAppendUnlock(data.data(), 100);
        ASSERT_EQ(status, 0);
        const uint8_t* block = data.data() + 100;
        EXPECT_EQ(Bytes(block, block + 256), key.modulus);
        EXPECT_THAT(Bytes(block + 256, block + 260), ElementsAre(0x01, 0x00, 0x01, 0x00));
        EXPECT_TRUE(VerifyWithModulus(block, block + c.signatureAt, Sha256(data.data(), 100)));
        for (size_t i = 260; i < 1024; ++i) {
            if (i >= c.signatureAt && i < c.signatureAt + 256) continue;
            ASSERT_EQ(block[i], 0) << "block byte " << i;
        }
    }
}

}  // namespace
