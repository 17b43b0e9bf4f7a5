#include "quorix/isp.h"

#include <gmock/gmock.h>

#include <cstring>

#include "quorix/builtin_keys.h"
#include "quorix/quorix.h"
#include "tests/quorix/support.h"

namespace {

using namespace quorix_test;

constexpr size_t kImageSize = 789504;
constexpr size_t kIspBinAt = 5120;
constexpr uint32_t kIspHeader = 512;
constexpr uint32_t kIspImage = 656384 - 512;

// A combined image as the firmware-set builder makes it: the CSS header with
// a front bin and the ISP bin, recognisable bytes everywhere else.
Bytes MakeImage(size_t ispEntry = 1) {
    Bytes image(kImageSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memset(image.data(), 0, 656);
    std::memset(image.data() + 656, 0xFF, 1024 - 656);
    auto entry = [&](size_t i) { return image.data() + 656 + 48 * i; };
    for (size_t i = 0; i < ispEntry; ++i) {
        PutU32(entry(i), 4);
        PutU32(entry(i) + 4, 1024);
        std::memset(entry(i) + 8, 0, 40);
    }
    PutU32(entry(ispEntry), 5);
    PutU32(entry(ispEntry) + 4, kIspBinAt);
    std::memset(entry(ispEntry) + 8, 0, 40);
    PutU32(image.data() + 1024, 64);
    PutU32(image.data() + 1028, 2000);
    PutU32(image.data() + kIspBinAt, kIspHeader);
    PutU32(image.data() + kIspBinAt + 4, kIspImage);
    return image;
}

int Sign(Bytes& image, const std::string& pem, size_t length = kImageSize) {
    return quorix::RSA_ISP(image.data(), static_cast<unsigned>(length), pem.data(),
                           static_cast<int>(pem.size()));
}

TEST(RsaIspTest, StampsTheKeyDigestTheBinDigestAndTheSignatureBlock) {
    const TestKey& key = DemoFactoryKey();
    const Bytes original = MakeImage();
    Bytes image = original;
    LogCapture log;
    ASSERT_EQ(Sign(image, key.PemBuffer()), QUORIX_DONE);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("[Quorix]RSA_ISP Entry\n"));

    Bytes blob = key.modulus;
    blob.insert(blob.end(), {0x01, 0x00, 0x01, 0x00});
    const size_t keyDigestAt = kIspBinAt + 515056;
    EXPECT_EQ(Bytes(image.begin() + keyDigestAt, image.begin() + keyDigestAt + 32), Sha256(blob));
    // The bin's digest covers the key digest just written.
    const size_t entryDigestAt = 656 + 48 + 16;
    EXPECT_EQ(Bytes(image.begin() + entryDigestAt, image.begin() + entryDigestAt + 32),
              Sha256(image.data() + kIspBinAt, kIspHeader + kIspImage));

    const uint8_t* block = image.data() + kImageSize - 1024;
    EXPECT_EQ(Bytes(block, block + 256), key.modulus);
    EXPECT_EQ(Bytes(block + 256, block + 272),
              Bytes({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(block + 528, block + 1024), Bytes(496, 0));
    EXPECT_TRUE(VerifyWithModulus(key.modulus.data(), block + 272,
                                  Sha256(image.data(), kImageSize - 1024)));

    // Nothing else changed.
    for (size_t i = 0; i < kImageSize - 1024; ++i) {
        if (i >= keyDigestAt && i < keyDigestAt + 32) continue;
        if (i >= entryDigestAt && i < entryDigestAt + 32) continue;
        ASSERT_EQ(image[i], original[i]) << "byte " << i;
    }
}

TEST(RsaIspTest, FindsTheFirstIspEntryOfTheTable) {
    const std::string pem = DemoFactoryKey().pem;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
        int expected;
    } cases[] = {
        {"ISP bin in the seventh entry", [](Bytes& im) { im = MakeImage(6); }, QUORIX_DONE},
        {"table ends before the ISP entry", [](Bytes& im) { PutU32(im.data() + 656, 0xFFFFFFFF); },
         QUORIX_NO_ISP_BIN},
        {"seven entries of other types",
         [](Bytes& im) {
             for (size_t i = 0; i < 7; ++i) PutU32(im.data() + 656 + 48 * i, 2);
         },
         QUORIX_NO_ISP_BIN},
        {"ISP type only past the seventh entry",
         [](Bytes& im) {
             for (size_t i = 0; i < 7; ++i) PutU32(im.data() + 656 + 48 * i, 8);
             PutU32(im.data() + 656 + 48 * 7, 5);  // the 0xFF trailer area
         },
         QUORIX_NO_ISP_BIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = MakeImage();
        c.edit(image);
        const Bytes before = image;
        LogCapture log;
        EXPECT_EQ(Sign(image, pem), c.expected);
        if (c.expected == QUORIX_NO_ISP_BIN) {
            EXPECT_EQ(image, before);
            EXPECT_THAT(log.lines(),
                        ::testing::Contains("[Quorix]Can't find isp bin type in CSS header\n"));
        }
    }
}

TEST(RsaIspTest, RefusesBadKeysShortBuffersAndBinsOutsideTheSignedPart) {
    const std::string pem = DemoFactoryKey().pem;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
        std::string pem;
        size_t length;
        int expected;
        const char* logged;
    } cases[] = {
        {"unreadable key", nullptr, "-----BEGIN PRIVATE KEY-----\nAAAA\n", kImageSize,
         QUORIX_KEY_FAILED, "Import Private key fail"},
        {"shorter than the CSS header", nullptr, pem, 1023, QUORIX_BUFFER_FAILED,
         "BufferLength LESS CSS_HEADER_SIZE"},
        {"exactly the header, no ISP entry",
         [](Bytes& im) { PutU32(im.data() + 656 + 48, 0xFFFFFFFF); }, pem, 1024, QUORIX_NO_ISP_BIN,
         nullptr},
        {"exactly the header, an ISP entry", nullptr, pem, 1024, QUORIX_BUFFER_FAILED, nullptr},
        // The signature block of an image under 2048 bytes overlaps its own header.
        {"2047 bytes, no ISP entry", [](Bytes& im) { PutU32(im.data() + 656 + 48, 0xFFFFFFFF); },
         pem, 2047, QUORIX_NO_ISP_BIN, nullptr},
        {"2047 bytes, an ISP entry", nullptr, pem, 2047, QUORIX_BUFFER_FAILED, nullptr},
        {"1500 bytes, a small ISP bin inside the signed part",
         [](Bytes& im) {
             PutU32(im.data() + 656 + 48 + 4, 16);
             PutU32(im.data() + 16, 8);
             PutU32(im.data() + 20, 0);
         },
         pem, 1500, QUORIX_BUFFER_FAILED, nullptr},
        {"key-digest field past the signed part",
         [](Bytes& im) { PutU32(im.data() + 656 + 48 + 4, kImageSize - 1024 - 515056 - 31); }, pem,
         kImageSize, QUORIX_BUFFER_FAILED, nullptr},
        {"bin extent past the signed part",
         [](Bytes& im) { PutU32(im.data() + kIspBinAt + 4, kImageSize); }, pem, kImageSize,
         QUORIX_BUFFER_FAILED, nullptr},
        {"bin extent that wraps in 32 bits",
         [](Bytes& im) {
             PutU32(im.data() + kIspBinAt, 0xFFFFFFFF);
             PutU32(im.data() + kIspBinAt + 4, 0x10);
         },
         pem, kImageSize, QUORIX_BUFFER_FAILED, nullptr},
        {"bin offset that wraps in 32 bits",
         [](Bytes& im) { PutU32(im.data() + 656 + 48 + 4, 0xFFFFFF00); }, pem, kImageSize,
         QUORIX_BUFFER_FAILED, nullptr},
        {"bin inside the signature block",
         [](Bytes& im) { PutU32(im.data() + 656 + 48 + 4, kImageSize - 1024); }, pem, kImageSize,
         QUORIX_BUFFER_FAILED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = MakeImage();
        if (c.edit) c.edit(image);
        const Bytes before = image;
        LogCapture log;
        EXPECT_EQ(Sign(image, c.pem, c.length), c.expected);
        EXPECT_EQ(image, before) << "nothing written";
        if (c.logged) {
            EXPECT_THAT(log.lines(),
                        ::testing::Contains("[Quorix]" + std::string(c.logged) + "\n"));
        }
    }
}

TEST(RsaIspTest, SigningTwiceGivesTheSameDigestsAndAValidBlock) {
    const TestKey& key = DemoFactoryKey();
    Bytes image = MakeImage();
    ASSERT_EQ(Sign(image, key.pem), QUORIX_DONE);
    const Bytes first = image;
    ASSERT_EQ(Sign(image, key.pem), QUORIX_DONE);
    EXPECT_EQ(image, first) << "same key, same bin: the same bytes";

    // Another key: another key digest, so another bin digest.
    ASSERT_EQ(Sign(image, OtherKey().pem), QUORIX_DONE);
    const size_t entryDigestAt = 656 + 48 + 16;
    EXPECT_NE(Bytes(image.begin() + entryDigestAt, image.begin() + entryDigestAt + 32),
              Bytes(first.begin() + entryDigestAt, first.begin() + entryDigestAt + 32));
    EXPECT_TRUE(VerifyWithModulus(OtherKey().modulus.data(), image.data() + kImageSize - 1024 + 272,
                                  Sha256(image.data(), kImageSize - 1024)));
}

// The written block is checked with the key it names, the modulus with
// exponent 65537: a key of another exponent signs, but its block does not
// check out, and the operation says so.
TEST(RsaIspTest, AKeyOfAnotherExponentSignsButFailsTheCheckOfTheBlock) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    Bn three(BN_new());
    BN_set_word(three.get(), 3);
    EVP_PKEY* raw = nullptr;
    ASSERT_TRUE(ctx && EVP_PKEY_keygen_init(ctx) == 1 &&
                EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) == 1 &&
                EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, three.get()) == 1 &&
                EVP_PKEY_keygen(ctx, &raw) == 1);
    EVP_PKEY_CTX_free(ctx);
    const TestKey key = TestKey::FromKey(Pkey(raw));
    Bytes image = MakeImage();
    LogCapture log;
    EXPECT_EQ(Sign(image, key.PemBuffer()), QUORIX_SIGN_FAILED);
    EXPECT_THAT(log.lines(),
                ::testing::ElementsAre("[Quorix]RSA_ISP Entry\n", "[Quorix]Verify fail\n"));
    const uint8_t* block = image.data() + kImageSize - 1024;
    EXPECT_EQ(Bytes(block, block + 256), key.modulus);
    EXPECT_EQ(Bytes(block + 256, block + 260), (Bytes{0x03, 0x00, 0x00, 0x00}));
    // The signature is the key's own; only the exponent the block is read
    // with does not match it.
    const Bytes digest = Sha256(image.data(), kImageSize - 1024);
    EXPECT_FALSE(VerifyWithModulus(key.modulus.data(), block + 272, digest));
    EVP_PKEY_CTX* verify = EVP_PKEY_CTX_new(key.key.get(), nullptr);
    EXPECT_TRUE(verify && EVP_PKEY_verify_init(verify) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(verify, RSA_PKCS1_PADDING) == 1 &&
                EVP_PKEY_CTX_set_signature_md(verify, EVP_sha256()) == 1 &&
                EVP_PKEY_verify(verify, block + 272, 256, digest.data(), 32) == 1);
    EVP_PKEY_CTX_free(verify);
}

TEST(VerifyIspTest, KeyFieldAndKeyedDigest) {
    const Bytes key(quorix::kBuiltinKeys.ispKey, quorix::kBuiltinKeys.ispKey + 32);
    Bytes otherKey = key;
    otherKey[0] ^= 0x80;
    auto changed = [&](size_t at) {
        Bytes f = MakeIspFile(key, key);
        f[at] ^= 0x01;
        return f;
    };
    struct Case {
        const char* what;
        Bytes file;
        int expected;
        const char* logged;
    } cases[] = {
        {"valid", MakeIspFile(key, key), QUORIX_DONE, nullptr},
        {"key field differs", MakeIspFile(otherKey, key), QVI_FAIL_HMAC_KEY,
         "Verify_ISP QVI_FAIL_HMAC_KEY"},
        {"digest made with another key", MakeIspFile(key, otherKey), QVI_FAIL_CORE1_HMAC_ISP,
         "Verify_ISP QVI_FAIL_CORE1_HMAC_ISP"},
        {"first byte", changed(0), QVI_FAIL_CORE1_HMAC_ISP, nullptr},
        {"key-digest field", changed(515056), QVI_FAIL_CORE1_HMAC_ISP, nullptr},
        {"byte before the digest", changed(516063), QVI_FAIL_HMAC_KEY, nullptr},
        {"digest field", changed(516064), QVI_FAIL_CORE1_HMAC_ISP, nullptr},
        {"byte after the digest", changed(516096), QVI_FAIL_CORE1_HMAC_ISP, nullptr},
        {"last byte", changed(656383), QVI_FAIL_CORE1_HMAC_ISP, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = c.file;
        LogCapture log;
        EXPECT_EQ(quorix::Verify_ISP(c.file.data()), c.expected);
        EXPECT_EQ(c.file, before);
        auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "[Quorix]Verify_ISP Entry\n");
        if (c.logged) {
            EXPECT_THAT(lines, ::testing::Contains("[Quorix]" + std::string(c.logged) + "\n"));
        }
    }
    // The key is a parameter of the check, not only the built-in one.
    Bytes file = MakeIspFile(otherKey, otherKey);
    EXPECT_EQ(quorix::Verify_ISP(file.data(), otherKey.data()), QUORIX_DONE);
    EXPECT_EQ(quorix::Verify_ISP(file.data()), QVI_FAIL_HMAC_KEY);
}

}  // namespace
