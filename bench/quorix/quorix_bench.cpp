// Package verification (16 MiB) through the library beside the bare OpenSSL
// calls that the operation needs, and `_Quorix_RSA_ISP` on the kit's ISP
// image beside the same digests and signature made with bare EVP calls (the
// library also checks what it wrote, as the operation must). The ratio of
// the pairs shows what the library adds: it should add no copy or pass over
// the data.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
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
#include "settings/firmware_set.h"
#include "sim/package/package_writer.h"
#include "tests/core/engine/engine_kit.h"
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

// The kit's ISP image as the firmware-set builder hands it to the library:
// the built "\CSS\ISP7093.bin" in a buffer of the signing length, and the
// kit's private key in the 2048-byte zero-filled buffer Mastrel passes.
struct IspFixture {
    std::vector<uint8_t> image;
    std::string pem = std::string(2048, '\0');
    bool ok = false;

    IspFixture() {
        const enginekit::Kit& kit = enginekit::SharedKit();
        if (!kit.ok() || kit.isp.size() > kIspSignLength) return;
        image.assign(kIspSignLength, 0);
        std::copy(kit.isp.begin(), kit.isp.end(), image.begin());
        const std::string key = ReadText(kit.folder + "/Quorix/private.pem");
        if (key.empty() || key.size() > pem.size()) return;
        std::copy(key.begin(), key.end(), pem.begin());
        ok = true;
    }
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The same signing with bare EVP calls, nothing more: import the key, stamp
// the digest of its public-key blob into the ISP bin, record the bin's
// digest in its entry, digest the signed part and sign it into the block.
bool BareSign(std::vector<uint8_t>& image, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (!key) return false;
    uint8_t blob[260] = {};
    BN_bn2binpad(GetBn(key.get(), OSSL_PKEY_PARAM_RSA_N).get(), blob, 256);
    BN_bn2bin(GetBn(key.get(), OSSL_PKEY_PARAM_RSA_E).get(), blob + 256);
    uint8_t* entry = nullptr;
    for (size_t i = 0; i < 7 && !entry; ++i) {
        uint8_t* candidate = image.data() + 656 + 48 * i;
        if (Le32(candidate) == 5) entry = candidate;
    }
    if (!entry) return false;
    uint8_t* bin = image.data() + Le32(entry + 4);
    Sha256(blob, sizeof blob, bin + 515056);
    Sha256(bin, uint64_t{Le32(bin)} + Le32(bin + 4), entry + 16);
    const size_t signedLength = image.size() - 1024;
    uint8_t digest[32];
    Sha256(image.data(), signedLength, digest);
    uint8_t* block = image.data() + signedLength;
    std::memset(block, 0, 1024);
    std::memcpy(block, blob, sizeof blob);
    return Pkcs1Sha256(key.get(), true, block + 272, digest);
}

void BM_IspSign_Quorix(benchmark::State& state) {
    IspFixture f;
    if (!f.ok) return state.SkipWithError("the kit's image could not be made");
    // The two must give the same bytes, or the comparison means nothing.
    std::vector<uint8_t> bare = f.image;
    if (quorix::RSA_ISP(f.image.data(), kIspSignLength, f.pem.data(), 2048) != 0 ||
        !BareSign(bare, f.pem) || bare != f.image) {
        return state.SkipWithError("the library and the bare calls differ");
    }
    for (auto _ : state) {
        int status = quorix::RSA_ISP(f.image.data(), kIspSignLength, f.pem.data(), 2048);
        if (status != 0) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(f.image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kIspSignLength);
}

void BM_IspSign_BareEvp(benchmark::State& state) {
    IspFixture f;
    if (!f.ok) return state.SkipWithError("the kit's image could not be made");
    for (auto _ : state) {
        if (!BareSign(f.image, f.pem)) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(f.image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kIspSignLength);
}

// The two in turn, each pair timed on its own, so that a busy machine
// weighs on both alike: quorix_ms and bare_ms are the medians of their
// times, ratio the median of the pairs' ratios (the figure to watch).
void BM_IspSign_Ratio(benchmark::State& state) {
    IspFixture f;
    if (!f.ok) return state.SkipWithError("the kit's image could not be made");
    std::vector<uint8_t> bare = f.image;
    std::vector<double> ours, theirs, ratios;
    using Clock = std::chrono::steady_clock;
    bool oursFirst = true;  // each goes first in every other pair
    for (auto _ : state) {
        double ms[2] = {};
        bool ok = true;
        for (int turn = 0; turn < 2; ++turn) {
            const bool mine = (turn == 0) == oursFirst;
            const auto start = Clock::now();
            ok = (mine ? quorix::RSA_ISP(f.image.data(), kIspSignLength, f.pem.data(), 2048) == 0
                       : BareSign(bare, f.pem)) &&
                 ok;
            ms[mine ? 0 : 1] =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        oursFirst = !oursFirst;
        if (!ok) state.SkipWithError("signing failed");
        ours.push_back(ms[0]);
        theirs.push_back(ms[1]);
        ratios.push_back(ms[0] / ms[1]);
    }
    if (bare != f.image) state.SkipWithError("the library and the bare calls differ");
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["quorix_ms"] = median(ours);
    state.counters["bare_ms"] = median(theirs);
    state.counters["ratio"] = median(ratios);
}

BENCHMARK(BM_PackageVerify_Quorix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageVerify_BareOpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IspSign_Quorix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IspSign_BareEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IspSign_Ratio)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
