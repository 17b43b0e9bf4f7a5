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
#include "tests/quorix/openssl_helpers.h"

namespace {

using namespace quorix_test;

std::string DemoKey(const char* name) {
    return ReadText(DemoKeyPath(name));
}

Bytes Modulus(EVP_PKEY* key) {
    return BigEndian(GetBn(key, OSSL_PKEY_PARAM_RSA_N).get(), 256);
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
    Bytes modulus;

    PackageFixture() {
        const std::string pem = DemoKey("package_private.pem");
        modulus = Modulus(FromPem(pem).get());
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
        Pkey key = PublicKey(f.modulus.data());
        if (!Pkcs1Sha256(key.get(), false, buffer + size - 256, digest))
            state.SkipWithError("bad signature");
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
        Pkey key = FromPem(pem);
        Bytes blob = Modulus(key.get());
        blob.insert(blob.end(), {1, 0, 1, 0});
        Sha256(blob.data(), blob.size(), image.data() + 1024 + 515056);
        Sha256(image.data() + 1024, 656384, image.data() + 656 + 16);
        uint8_t* block = image.data() + kImageSize - 1024;
        uint8_t digest[32];
        Sha256(image.data(), kImageSize - 1024, digest);
        std::memset(block, 0, 1024);
        std::memcpy(block, blob.data(), 260);
        Pkcs1Sha256(key.get(), true, block + 272, digest);
        Sha256(image.data(), kImageSize - 1024, digest);
        Pkey pub = PublicKey(block);
        if (!Pkcs1Sha256(pub.get(), false, block + 272, digest))
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

BENCHMARK(BM_PackageVerify_Quorix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageVerify_BareOpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IspSign_Quorix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IspSign_BareOpenSSL)->Unit(benchmark::kMillisecond);

}  // namespace
