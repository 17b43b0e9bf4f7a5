// Package verification (16 MiB) and ISP signing (768 KiB) through the
// library, each beside the bare OpenSSL calls that the operation needs. The
// ratio of the pairs shows what the library adds: it should add no copy or
// pass over the data.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorix/isp.h"
#include "quorix/package.h"
#include "sim/package/package_writer.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string DemoKey(const char* name) {
    return ReadText(std::string(MASTREL_SOURCE_DIR) + "/sim/kit/keys/demo/" + name);
}

EVP_PKEY* PrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

std::vector<uint8_t> Modulus(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    std::vector<uint8_t> out(256);
    BN_bn2binpad(n, out.data(), 256);
    BN_free(n);
    return out;
}

EVP_PKEY* PublicKey(const uint8_t* modulus) {
    BIGNUM* n = BN_bin2bn(modulus, 256, nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(b);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(b);
    BN_free(n);
    BN_free(e);
    return key;
}

bool Pkcs1(EVP_PKEY* key, bool sign, uint8_t* signature, const uint8_t* digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = 256;
    bool ok = (sign ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_init(ctx)) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
              (sign ? EVP_PKEY_sign(ctx, signature, &length, digest, 32)
                    : EVP_PKEY_verify(ctx, signature, 256, digest, 32)) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

void Sha256(const void* data, size_t length, uint8_t* digest) {
    unsigned n = 0;
    EVP_Digest(data, length, digest, &n, EVP_sha256(), nullptr);
}

// A 16 MiB package whose one file already stands in the target folder, so
// that a run verifies and keeps it.
struct PackageFixture {
    std::string root = std::filesystem::temp_directory_path() / "quorix-bench";
    std::string path = root + "/Package.pkg";
    std::string home = root + "/home";
    std::vector<uint8_t> modulus;

    PackageFixture() {
        const std::string pem = DemoKey("package_private.pem");
        EVP_PKEY* key = PrivateKey(pem);
        modulus = Modulus(key);
        EVP_PKEY_free(key);
        std::string data(16 << 20, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
        std::filesystem::create_directories(home);
        std::string error;
        if (!sim::package::WritePackage(path, {{"Firmware.bin", data}}, pem, &error))
            std::fprintf(stderr, "package: %s\n", error.c_str());
        std::ofstream(home + "/Firmware.bin") << "kept";
    }
    ~PackageFixture() { std::filesystem::remove_all(root); }
};

void BM_PackageVerify_Quorix(benchmark::State& state) {
    PackageFixture f;
    for (auto _ : state) {
        int status = quorix::DecryptFrameImage(f.path.c_str(), f.modulus.data(), 256, f.home);
        if (status != 0) state.SkipWithError("package did not verify");
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (16 << 20));
}

void BM_PackageVerify_BareOpenSSL(benchmark::State& state) {
    PackageFixture f;
    for (auto _ : state) {
        // The same work: read the file whole, digest twice, make the key, verify.
        FILE* file = std::fopen(f.path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        const size_t size = static_cast<size_t>(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        auto* buffer = static_cast<uint8_t*>(std::calloc(size, 1));
        if (std::fread(buffer, 1, size, file) != size) state.SkipWithError("short read");
        std::fclose(file);
        uint8_t digest[32];
        Sha256(buffer, size - 256, digest);
        Sha256(digest, 32, digest);
        EVP_PKEY* key = PublicKey(f.modulus.data());
        if (!Pkcs1(key, false, buffer + size - 256, digest)) state.SkipWithError("bad signature");
        EVP_PKEY_free(key);
        std::free(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (16 << 20));
}

constexpr size_t kImageSize = 768 << 10;

std::vector<uint8_t> IspImage() {
    std::vector<uint8_t> image(kImageSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memset(image.data(), 0, 656);
    std::memset(image.data() + 656, 0xFF, 1024 - 656);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    put(656, 5);
    put(660, 1024);
    std::memset(image.data() + 664, 0, 40);
    put(1024, 512);
    put(1028, 656384 - 512);
    return image;
}

void BM_IspSign_Quorix(benchmark::State& state) {
    const std::string pem = DemoKey("factory_private.pem");
    std::vector<uint8_t> image = IspImage();
    for (auto _ : state) {
        int status =
            quorix::RSA_ISP(image.data(), kImageSize, pem.data(), static_cast<int>(pem.size()));
        if (status != 0) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

void BM_IspSign_BareOpenSSL(benchmark::State& state) {
    const std::string pem = DemoKey("factory_private.pem");
    std::vector<uint8_t> image = IspImage();
    for (auto _ : state) {
        // The same work: import the key, digest the key blob, the bin and the
        // image, sign, then digest again and verify with the written modulus.
        EVP_PKEY* key = PrivateKey(pem);
        std::vector<uint8_t> blob = Modulus(key);
        blob.insert(blob.end(), {1, 0, 1, 0});
        Sha256(blob.data(), blob.size(), image.data() + 1024 + 515056);
        Sha256(image.data() + 1024, 656384, image.data() + 656 + 16);
        uint8_t* block = image.data() + kImageSize - 1024;
        uint8_t digest[32];
        Sha256(image.data(), kImageSize - 1024, digest);
        std::memset(block, 0, 1024);
        std::memcpy(block, blob.data(), 260);
        Pkcs1(key, true, block + 272, digest);
        Sha256(image.data(), kImageSize - 1024, digest);
        EVP_PKEY* pub = PublicKey(block);
        if (!Pkcs1(pub, false, block + 272, digest)) state.SkipWithError("verify failed");
        EVP_PKEY_free(pub);
        EVP_PKEY_free(key);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

BENCHMARK(BM_PackageVerify_Quorix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageVerify_BareOpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IspSign_Quorix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IspSign_BareOpenSSL)->Unit(benchmark::kMillisecond);

}  // namespace
