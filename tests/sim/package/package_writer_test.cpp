/*
 * Builds packages in memory and on disk and takes them apart again by offset. A package is a
 * header in whole 512-byte sectors, then the files' data, then a 256-byte signature. The header
 * holds its sector count, the file count, a pair of data and name lengths per file, and the names.
 * LayOut makes header and data, Build adds the signature and WritePackage stores the result. U32
 * reads the header's numbers, and SignatureVerifies checks the signature with OpenSSL, apart from
 * the code that made it.
 */
#include "sim/package/package_writer.h"

#include <gmock/gmock.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <sstream>

#include "tests/quorix/openssl_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using sim::package::PackageFile;

std::string DemoKey(const char* name) {
    return quorix_test::ReadText(quorix_test::DemoKeyPath(name));
}

// Reads four bytes with the lowest first: 01 02 00 00 gives 513. The top byte is made unsigned
// before its shift, as a value of 0x80 or more would not fit an int. The caller makes sure that
// four bytes are there.
uint32_t U32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The package's signature checked the way the library checks it: the SHA-256
// DigestInfo of SHA-256(SHA-256(data)), with the public key of the set.
bool SignatureVerifies(const std::string& package, const std::string& publicPem) {
    // A shorter text has no room for a signature, and the subtraction below would wrap around to a
    // huge length.
    if (package.size() < 256) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(package.data());
    const quorix_test::Bytes inner = quorix_test::Sha256(bytes, package.size() - 256);
    const quorix_test::Bytes digest = quorix_test::Sha256(inner);
    // The BIO reads the caller's text in place, so the text has to last until the key is parsed.
    BIO* bio = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
    quorix_test::Pkey key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key &&
           quorix_test::Pkcs1Sha256(
               key.get(), false, const_cast<uint8_t*>(bytes + package.size() - 256), digest.data());
}

TEST(PackageWriterTest, LaysOutHeaderNamesAndDataAndSignsTheDoubleDigest) {
    // The second file holds a zero byte, so its length is given explicitly; the third has no data,
    // and the one after it would start at the same offset.
    const std::vector<PackageFile> files = {
        {"default.ini", "[TEST]\r\n"},
        {"Firmware\\7093\\Shim.bin", std::string("\0\1\2", 3)},
        {"empty", ""},
    };
    auto package = sim::package::Build(files, DemoKey("package_private.pem"));
    ASSERT_TRUE(package.has_value());
    const std::string& p = *package;

    EXPECT_EQ(U32(p, 0), 1u) << "one header sector";
    EXPECT_EQ(U32(p, 4), 3u);
    // The names start after the two counts and three pairs, at 32. They take 11, 22 and 5 bytes
    // and end at 70, so 442 bytes of padding follow. The data takes 8 + 3 + 0 bytes, which makes
    // the package 512 + 11 + 256 = 779 bytes.
    size_t names = 8 + 8 * 3;
    size_t data = 512;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(U32(p, 8 + 8 * i), files[i].data.size());
        EXPECT_EQ(U32(p, 12 + 8 * i), files[i].name.size());
        EXPECT_EQ(p.substr(names, files[i].name.size()), files[i].name);
        EXPECT_EQ(p.substr(data, files[i].data.size()), files[i].data);
        names += files[i].name.size();
        data += files[i].data.size();
    }
    EXPECT_EQ(p.substr(names, 512 - names), std::string(512 - names, '\0')) << "zero padding";
    EXPECT_EQ(p.size(), data + 256);
    EXPECT_TRUE(SignatureVerifies(p, DemoKey("package_public.pem")));

    // Signing over the single digest would be another signature.
    std::string tampered = p;
    // Byte 20 is the second file's name length, so this shows that the signature covers the header
    // too.
    tampered[20] ^= 1;
    EXPECT_FALSE(SignatureVerifies(tampered, DemoKey("package_public.pem")));
}

TEST(PackageWriterTest, HeaderGrowsToWholeSectors) {
    // Header bytes: 8 + 8 per file + the names.
    struct Case {
        size_t files;
        size_t nameLength;
        uint32_t sectors;
    } cases[] = {
        {0, 0, 1},     // 8
        {25, 12, 1},   // 8 + 200 + 300 = 508
        {2, 244, 1},   // 8 + 16 + 488 = 512, exactly one sector
        {2, 245, 2},   // 514
        {40, 100, 9},  // 8 + 320 + 4000 = 4328
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.files << " names of " << c.nameLength);
        std::vector<PackageFile> files;
        size_t dataLength = 0;
        for (size_t i = 0; i < c.files; ++i) {
            std::string name = std::to_string(i) + "_";
            // The number in front keeps the names different, and the filling brings each to the
            // exact length the case needs.
            name.resize(c.nameLength, 'n');
            files.push_back({name, "d" + std::to_string(i)});
            dataLength += files.back().data.size();
        }
        auto body = sim::package::LayOut(files);
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(U32(*body, 0), c.sectors);
        // LayOut's result ends with the data; the 256 signature bytes are not part of it.
        EXPECT_EQ(body->size(), size_t{c.sectors} * 512 + dataLength);
        if (!files.empty()) {
            EXPECT_EQ(body->substr(c.sectors * 512, 2), "d0") << "data follows";
        }
    }
}

TEST(PackageWriterTest, RefusesWhatTheReaderWouldRefuse) {
    const std::string key = DemoKey("package_private.pem");
    const char* names[] = {"", "..\\x", "a\\..\\..\\x", "\\root", "/root", "C:\\x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string error;
        // A valid file comes first, so the refusal has to come from the second name.
        EXPECT_FALSE(sim::package::Build({{"ok", "1"}, {name, "2"}}, key, &error));
        EXPECT_THAT(error, ::testing::HasSubstr("name refused"));
    }
    std::string error;
    EXPECT_FALSE(sim::package::Build({{std::string(256, 'n'), "x"}}, key, &error));
    EXPECT_TRUE(sim::package::Build({{std::string(255, 'n'), "x"}}, key).has_value());

    std::string small;
    {
        // A 1024-bit key makes signatures of 128 bytes, which cannot fill the 256 a package ends
        // with.
        EVP_PKEY* k = EVP_RSA_gen(1024);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        // The data still belongs to the BIO, so it is copied before the BIO is freed.
        small.assign(data, static_cast<size_t>(n));
        BIO_free(bio);
        EVP_PKEY_free(k);
    }
    for (const std::string& badKey :
         {std::string(), std::string("garbage"), DemoKey("package_public.pem"), small}) {
        error.clear();
        EXPECT_FALSE(sim::package::Build({{"ok", "1"}}, badKey, &error));
        EXPECT_THAT(error, ::testing::Not(::testing::IsEmpty()));
    }
}

TEST(PackageWriterTest, WritesTheFileByItsProgramName) {
    testsupport::TempDir dir;
    const std::string key = DemoKey("package_private.pem");
    std::string error;
    ASSERT_TRUE(
        sim::package::WritePackage(dir.path() + "\\Package.pkg", {{"a.bin", "A"}}, key, &error))
        << error;
    const std::string written = testsupport::TempDir::read(dir / "Package.pkg");
    // PKCS #1 v1.5 signatures contain nothing random, so a second build with the same key gives
    // the same bytes.
    EXPECT_EQ(written, *sim::package::Build({{"a.bin", "A"}}, key));
    EXPECT_TRUE(SignatureVerifies(written, DemoKey("package_public.pem")));

    EXPECT_FALSE(
        sim::package::WritePackage(dir / "missing/folder/Package.pkg", {{"a", "A"}}, key, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("cannot write"));
}

}  // namespace
