// The VX controller's locks: the unlock challenge and its signed answer, and
// the secure ROM that starts and programs only code signed by the kit's keys.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_support.h"
#include "tests/support/signed_code.h"

namespace ps = platform::storage;

namespace {

using namespace vxtest;

// An RSA-2048 key made for a test, with the unlock answer it signs.
struct TestKey {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    ~TestKey() { EVP_PKEY_free(key); }
    std::string PublicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(length));
        BIO_free(bio);
        return pem;
    }
    Bytes Modulus() const {
        BIGNUM* n = nullptr;
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
        Bytes out(256);
        BN_bn2binpad(n, out.data(), 256);
        BN_free(n);
        return out;
    }
    // The 1536-byte answer: challenge, modulus, 01 00 01 00, signature.
    Bytes Answer(const Bytes& challenge, uint8_t requested) const {
        Bytes answer(1536, 0);
        std::copy(challenge.begin(), challenge.begin() + 512, answer.begin());
        answer[17] = requested;
        const Bytes n = Modulus();
        std::copy(n.begin(), n.end(), answer.begin() + 512);
        const uint8_t exponent[4] = {0x01, 0x00, 0x01, 0x00};
        std::copy(exponent, exponent + 4, answer.begin() + 768);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t length = 256;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        EVP_DigestSign(ctx, answer.data() + 772, &length, answer.data(), 512);
        EVP_MD_CTX_free(ctx);
        return answer;
    }
};

// The challenge through the direct-ATA road.
Bytes Challenge(sim::Drive& drive) {
    Bytes b = Block(0xF0, 0xF0, 1);
    Bytes reply(512);
    EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusGood);
    EXPECT_EQ(Vendor(drive, 0xF0, 1, ps::kAtaDataIn, reply.data(), 512), sim::kStatusGood);
    return reply;
}
uint8_t SendAnswer(sim::Drive& drive, Bytes answer) {
    const uint8_t sectors = static_cast<uint8_t>(answer.size() / 512);
    Bytes b = Block(0xF1, 0xF1, sectors);
    EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusGood);
    return Vendor(drive, 0xF1, sectors, ps::kAtaDataOut, answer.data(),
                  static_cast<uint32_t>(answer.size()));
}

TEST(VxControllerTest, LockedControllerAnswersOnlyWhoItIsAndTheUnlock) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kIsp;
    profile.locked = true;
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
    Bytes reply(1024);
    Bytes b = Block(0xF0, 0x20);
    ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusGood);
    ASSERT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusGood);
    EXPECT_EQ(reply[480], profile.secureStatusLocked);
    // The ISP's reads and the CPU reset are refused; the jump to ROM code is
    // taken but the firmware stays.
    b = Block(0xF0, 0x04);
    EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusError);
    b = Block(0xF0, 0x2C);
    EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusError);
    b[2] = 1;
    ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusGood);
    ASSERT_EQ(Vendor(drive, 0x2C, 0, 0, nullptr, 0), sim::kStatusGood);
    EXPECT_EQ(Vx(drive).state(), VxFwState::kIsp);

    // Byte 16 is the state; every challenge carries a fresh nonce.
    const Bytes first = Challenge(drive);
    const Bytes second = Challenge(drive);
    EXPECT_EQ(first[16], 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(Bytes(second.begin(), second.end()),
              Bytes(Vx(drive).lastChallenge(), Vx(drive).lastChallenge() + 512));
}

// Only an answer signed by the factory key for the last challenge, asking
// for state 1, unlocks; every other answer is taken and changes nothing.
TEST(VxControllerTest, UnlockAnswerOpensTheControllerOnlyWhenItVerifies) {
    const TestKey factory;
    const TestKey other;
    ASSERT_NE(factory.key, nullptr);
    ASSERT_NE(other.key, nullptr);
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes& challenge, const Bytes& stale)> answer;
        bool opens;
    };
    const Case cases[] = {
        {"the factory key's answer",
         [&](const Bytes& c, const Bytes&) { return factory.Answer(c, 1); }, true},
        {"asks for state 0", [&](const Bytes& c, const Bytes&) { return factory.Answer(c, 0); },
         false},
        {"another key", [&](const Bytes& c, const Bytes&) { return other.Answer(c, 1); }, false},
        {"another key's signature under the factory modulus",
         [&](const Bytes& c, const Bytes&) {
             Bytes a = other.Answer(c, 1);
             const Bytes n = factory.Modulus();
             std::copy(n.begin(), n.end(), a.begin() + 512);
             return a;
         },
         false},
        {"an earlier challenge",
         [&](const Bytes&, const Bytes& stale) { return factory.Answer(stale, 1); }, false},
        {"a challenge byte changed",
         [&](const Bytes& c, const Bytes&) {
             Bytes changed = c;
             changed[300] ^= 1;
             return factory.Answer(changed, 1);
         },
         false},
        {"the signature damaged",
         [&](const Bytes& c, const Bytes&) {
             Bytes a = factory.Answer(c, 1);
             a[900] ^= 0x80;
             return a;
         },
         false},
        {"another exponent",
         [&](const Bytes& c, const Bytes&) {
             Bytes a = factory.Answer(c, 1);
             a[768] = 3;
             return a;
         },
         false},
        {"cut short before the signature",
         [&](const Bytes& c, const Bytes&) {
             Bytes a = factory.Answer(c, 1);
             a.resize(1024);
             return a;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile;
        profile.initialState = VxFwState::kIsp;
        profile.locked = true;
        profile.unlockKeyPem = factory.PublicPem();
        sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
        const Bytes stale = Challenge(drive);
        const Bytes challenge = Challenge(drive);
        EXPECT_EQ(SendAnswer(drive, c.answer(challenge, stale)), sim::kStatusGood);
        EXPECT_EQ(Vx(drive).locked(), !c.opens);
        EXPECT_EQ(Challenge(drive)[16], c.opens ? 1 : 0);
    }
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Sha256Into(const uint8_t* data, size_t length, uint8_t* out) {
    unsigned int n = 0;
    EVP_Digest(data, length, out, &n, EVP_sha256(), nullptr);
}

// A signed package as the factory's tool lays it out: a 1024-byte header
// (kind at 32, hashed length at 40 and its SHA-256 at 48, the mark at 752;
// an ISP's header hashes its first 1024 bytes and the 655360 behind them),
// signed with signingPem and naming the key of namedPem, then the body.
Bytes SignedPackage(uint32_t kind, const Bytes& body, const std::string& signingPem,
                    const std::string& namedPem = {}) {
    Bytes package(1024, 0xFF);
    const bool isp = kind == 4;
    const uint32_t hashed = isp ? 1024 : static_cast<uint32_t>(body.size());
    PutLe32(package.data() + 32, kind);
    PutLe32(package.data() + 40, hashed);
    Sha256Into(body.data(), hashed, package.data() + 48);
    if (isp) Sha256Into(body.data() + 1024, 655360, package.data() + 96);
    PutLe32(package.data() + 752, 0xDDBBCCAA);
    EXPECT_TRUE(testsupport::SignPackageHeader(package.data(), signingPem, namedPem));
    package.insert(package.end(), body.begin(), body.end());
    return package;
}

const std::string& KeyA() {
    static const std::string pem = testsupport::KitKeySetPem('a');
    return pem;
}
const std::string& KeyC() {
    static const std::string pem = testsupport::KitKeySetPem('c');
    return pem;
}
const std::string& Stranger() {
    static const std::string pem = testsupport::OtherKeyPem();
    return pem;
}

// Downloads bytes to controller memory with 0x27 in 64 KiB pieces; then
// starts the code there with 0x66, whose block carries `startTail` from its
// byte 16 (the DRAMSET options or the pretest's key record). The start's
// ending status.
uint8_t DownloadAndStart(sim::Drive& drive, uint32_t address, Bytes bytes,
                         const Bytes& startTail = {}) {
    constexpr uint32_t kPiece = 128 * 512;
    for (uint32_t at = 0; at < bytes.size(); at += kPiece) {
        const uint32_t n = std::min<uint32_t>(kPiece, static_cast<uint32_t>(bytes.size()) - at);
        Bytes b = Block(0xF1, 0x27);
        PutLe32(b.data() + 6, address + at);
        EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusGood);
        EXPECT_EQ(Vendor(drive, 0x27, static_cast<uint8_t>(n / 512), ps::kAtaDataOut,
                         bytes.data() + at, n),
                  sim::kStatusGood);
    }
    Bytes b = Block(0xF0, 0x66);
    PutLe32(b.data() + 6, address);
    std::copy(startTail.begin(), startTail.end(), b.begin() + 16);
    EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, b.data(), 512), sim::kStatusGood);
    return Vendor(drive, 0x66, 0, 0, nullptr, 0);
}

constexpr uint32_t kMpispAt = 0x40017000;
constexpr uint32_t kIspAt = 0x80020000;

Bytes MpispBody() {
    Bytes mpisp(0x28000);
    for (size_t i = 0; i < mpisp.size(); ++i) mpisp[i] = static_cast<uint8_t>(i * 7 + 1);
    return mpisp;
}

// The ISP file: its CID area, then the ISP bin with the drive's IDENTIFY
// data (signature byte 0xA5 at 510) 128 KiB behind the area; its key block
// and signature at its end, made with signingPem for the key of namedPem.
Bytes IspBody(const std::string& signingPem = KeyA(), const std::string& namedPem = {}) {
    Bytes isp(0xA0400);
    for (size_t i = 0; i < isp.size(); ++i) isp[i] = static_cast<uint8_t>(i * 13 + 5);
    std::fill(isp.begin() + 0x20400, isp.begin() + 0x20600, 0);
    const char model[] = "SIGNED ISP MODEL";
    std::copy(model, model + 16, isp.begin() + 0x20400 + 54);
    isp[0x20400 + 510] = 0xA5;
    EXPECT_TRUE(testsupport::SignIspImage(isp.data(), signingPem, 0, namedPem));
    return isp;
}

TEST(VxControllerTest, SecureRomStartsSignedMpispAndProgramsSignedIspOnlyWhenTheyVerify) {
    const Bytes mpisp = MpispBody();
    const Bytes isp = IspBody();
    struct Case {
        const char* name;
        std::function<void(Bytes& mpispPackage, Bytes& ispPackage)> change;
        uint8_t mpispStatus;  // the secure status the MPISP load leaves (0: it runs)
        bool ispProgrammed;
    };
    const Case cases[] = {
        {"both verify", [](Bytes&, Bytes&) {}, 0, true},
        {"MPISP body byte changed", [](Bytes& m, Bytes&) { m[1024 + 0x1000] ^= 1; }, 0x46, false},
        {"MPISP header names another kind",
         [](Bytes& m, Bytes&) {
             m[32] = 1;
             testsupport::SignPackageHeader(m.data(), KeyA());
         },
         0x45, false},
        {"ISP CID area changed", [](Bytes&, Bytes& i) { i[1024 + 100] ^= 1; }, 0, false},
        {"ISP bin changed near its end", [](Bytes&, Bytes& i) { i[1024 + 0xA0000] ^= 1; }, 0,
         false},
        {"ISP header names another kind",
         [](Bytes&, Bytes& i) {
             i[32] = 5;
             testsupport::SignPackageHeader(i.data(), KeyA());
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile;
        profile.initialState = VxFwState::kRomCode;
        sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
        Bytes mpispPackage = SignedPackage(2, mpisp, KeyA());
        Bytes ispPackage = SignedPackage(4, isp, KeyA());
        c.change(mpispPackage, ispPackage);

        // The secure ROM takes the start and says in its status whether the
        // code runs.
        EXPECT_EQ(DownloadAndStart(drive, kMpispAt, mpispPackage), sim::kStatusGood);
        EXPECT_EQ(Vx(drive).loadStatus(), c.mpispStatus);
        EXPECT_EQ(Vx(drive).state(), c.mpispStatus == 0 ? VxFwState::kMpisp : VxFwState::kRomCode);
        // Without MPISP running the ISP is refused whatever it holds.
        EXPECT_EQ(DownloadAndStart(drive, kIspAt, ispPackage),
                  c.ispProgrammed ? sim::kStatusGood : sim::kStatusError);
        EXPECT_EQ(Vx(drive).ispCopies(), c.ispProgrammed ? 3 : 0);
        if (!c.ispProgrammed) continue;
        // The boot after a reset runs the programmed ISP with the image's identity.
        Bytes reset = Block(0xF0, 0x2C, 1);
        Bytes status(512);
        ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, reset.data(), 512), sim::kStatusGood);
        ASSERT_EQ(Vendor(drive, 0x2C, 1, ps::kAtaDataIn, status.data(), 512), sim::kStatusGood);
        EXPECT_EQ(Vx(drive).state(), VxFwState::kIsp);
        EXPECT_TRUE(Vx(drive).hasImageIdentity());
    }
}

// The secure ROM holds the public keys of the kit's key sets: a header
// signed with another key, or made to look signed with one of them, is
// refused with its secure status, and so is an ISP image whose own
// signature is not one of theirs.
TEST(VxControllerTest, SecureRomTakesSignedCodeOnlyFromTheKitsKeys) {
    enum class Load { kMpisp, kDramSet, kPretest, kIsp };
    struct Case {
        const char* name;
        Load load;
        std::function<Bytes()> package;
        uint8_t status;  // 0: taken
    };
    const Bytes dramSet(0x1C00, 0x3C);
    const Bytes pretest(0x23800, 0x5A);
    auto resigned = [](Bytes package, size_t at) {
        package[at] ^= 0x01;  // a changed header field after signing
        return package;
    };
    const Case cases[] = {
        {"MPISP signed with key set A", Load::kMpisp,
         [] { return SignedPackage(2, MpispBody(), KeyA()); }, 0},
        {"MPISP signed with key set C", Load::kMpisp,
         [] { return SignedPackage(2, MpispBody(), KeyC()); }, 0},
        {"MPISP signed with a key the drive does not know", Load::kMpisp,
         [] { return SignedPackage(2, MpispBody(), Stranger()); }, 0x41},
        {"MPISP naming key set A, signed with another key", Load::kMpisp,
         [] { return SignedPackage(2, MpispBody(), Stranger(), KeyA()); }, 0x42},
        {"MPISP load address changed after signing", Load::kMpisp,
         [&] { return resigned(SignedPackage(2, MpispBody(), KeyA()), 44); }, 0x42},
        {"DRAMSET signed with key set A", Load::kDramSet,
         [&] { return SignedPackage(1, dramSet, KeyA()); }, 0},
        {"DRAMSET signed with a key the drive does not know", Load::kDramSet,
         [&] { return SignedPackage(1, dramSet, Stranger()); }, 0x41},
        {"DRAMSET naming key set A, signed with another key", Load::kDramSet,
         [&] { return SignedPackage(1, dramSet, Stranger(), KeyA()); }, 0x42},
        {"pretest signed with key set A", Load::kPretest,
         [&] { return SignedPackage(11, pretest, KeyA()); }, 0},
        {"pretest naming key set A, signed with another key", Load::kPretest,
         [&] { return SignedPackage(11, pretest, Stranger(), KeyA()); }, 0x42},
        {"ISP signed with key set A", Load::kIsp,
         [] { return SignedPackage(4, IspBody(), KeyA()); }, 0},
        {"ISP header signed with a key the drive does not know", Load::kIsp,
         [] { return SignedPackage(4, IspBody(), Stranger()); }, 0x41},
        {"ISP image signed with a key the drive does not know", Load::kIsp,
         [] { return SignedPackage(4, IspBody(Stranger()), KeyA()); }, 0x41},
        {"ISP image naming key set A, signed with another key", Load::kIsp,
         [] { return SignedPackage(4, IspBody(Stranger(), KeyA()), KeyA()); }, 0x42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile;
        profile.initialState = c.load == Load::kMpisp ? VxFwState::kRomCode : VxFwState::kMpisp;
        sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
        const Bytes package = c.package();
        switch (c.load) {
            case Load::kMpisp:
                EXPECT_EQ(DownloadAndStart(drive, kMpispAt, package), sim::kStatusGood);
                EXPECT_EQ(Vx(drive).state(),
                          c.status == 0 ? VxFwState::kMpisp : VxFwState::kRomCode);
                break;
            case Load::kDramSet:
                EXPECT_EQ(DownloadAndStart(drive, kMpispAt, package, {0x13, 0x21}),
                          sim::kStatusGood);
                EXPECT_EQ(Vx(drive).dramConfigured(), c.status == 0);
                break;
            case Load::kPretest:
                EXPECT_EQ(DownloadAndStart(drive, kMpispAt, package, Bytes(400, 0x77)),
                          sim::kStatusGood);
                EXPECT_EQ(Vx(drive).pretestRun(), c.status == 0);
                break;
            case Load::kIsp:
                EXPECT_EQ(DownloadAndStart(drive, kIspAt, package),
                          c.status == 0 ? sim::kStatusGood : sim::kStatusError);
                EXPECT_EQ(Vx(drive).ispCopies(), c.status == 0 ? 3 : 0);
                break;
        }
        EXPECT_EQ(Vx(drive).loadStatus(), c.status);
        // The flash ID says so too, where the production steps look.
        Bytes flashId = Block(0xF0, 0x20, 2);
        Bytes reply(1024);
        ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, flashId.data(), 512), sim::kStatusGood);
        ASSERT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusGood);
        EXPECT_EQ(reply[480], c.status);
    }
}

}  // namespace
