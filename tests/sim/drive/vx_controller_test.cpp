#include "sim/drive/vx_controller.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/storage.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/rig.h"
#include "tests/support/signed_code.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;
using sim::VxFwState;

sim::DriveConfig Config() {
    sim::DriveConfig config;
    config.sectors = 1 << 22;
    config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
    return config;
}

// One raw ATA command on the drive: the ending status register.
uint8_t Ata(sim::Drive& drive, ps::AtaRegisters registers, uint8_t flags, uint8_t* data,
            uint32_t length) {
    return drivetest::Ata(drive, registers, flags, data, length).status();
}

// The controller model running the given firmware.
std::unique_ptr<sim::Controller> Model(VxFwState state) {
    sim::VxProfile profile;
    profile.initialState = state;
    return std::make_unique<sim::VxController>(profile);
}
uint8_t ReadSector(sim::Drive& drive, uint32_t lba, uint8_t* out) {
    return Ata(drive, {0, 1, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16), 0xE0, 0xC8},
               ps::kAtaDataIn, out, 512);
}
uint8_t WriteSector(sim::Drive& drive, uint32_t lba, const uint8_t* in) {
    return Ata(drive, {0, 1, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16), 0xE0, 0xCA},
               ps::kAtaDataOut, const_cast<uint8_t*>(in), 512);
}
void Knock(sim::Drive& drive, uint8_t* reply) {
    for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u}) ReadSector(drive, lba, reply);
    ReadSector(drive, 0x55AA, reply);
}
uint8_t Vendor(sim::Drive& drive, uint8_t features, uint8_t count, uint8_t flags, uint8_t* data,
               uint32_t length, uint8_t lbaHigh = 0x56) {
    return Ata(drive, {features, count, 0x58, 0x52, lbaHigh, 0xE0, 0xF0}, flags, data, length);
}

sim::VxController& Vx(sim::Drive& drive) {
    return dynamic_cast<sim::VxController&>(drive.controller());
}

TEST(FlashArrayTest, PagesProgramOnceUntilErasedAndBadBlocksRefuseBoth) {
    sim::FlashGeometry g;
    g.blocksPerPlane = 8;
    g.pagesPerBlock = 4;
    g.pageBytes = 512;
    g.spareBytes = 16;
    sim::FlashArray flash(g);
    Bytes page(528);
    ASSERT_TRUE(flash.Read({1, 1, 1, 7, 3}, page.data()));
    EXPECT_EQ(page, Bytes(528, 0xFF));
    Bytes data(520, 0x12);
    EXPECT_TRUE(flash.Program({1, 1, 1, 7, 3}, data.data(), 520));
    EXPECT_FALSE(flash.Program({1, 1, 1, 7, 3}, data.data(), 520));  // not erased
    ASSERT_TRUE(flash.Read({1, 1, 1, 7, 3}, page.data()));
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 520), data);
    EXPECT_EQ(Bytes(page.begin() + 520, page.end()), Bytes(8, 0xFF));
    EXPECT_TRUE(flash.Erase(1, 1, 1, 7));
    EXPECT_EQ(flash.EraseCount(1, 1, 1, 7), 1u);
    EXPECT_TRUE(flash.Program({1, 1, 1, 7, 3}, data.data(), 520));

    flash.MarkBad(0, 1, 0, 2);
    EXPECT_FALSE(flash.Erase(0, 1, 0, 2));
    EXPECT_FALSE(flash.Program({0, 1, 0, 2, 0}, data.data(), 16));
    EXPECT_TRUE(flash.Erase(0, 1, 1, 2));  // the other plane is fine
    for (sim::FlashAddress outside : {sim::FlashAddress{4, 0, 0, 0, 0},
                                      {0, 2, 0, 0, 0},
                                      {0, 0, 2, 0, 0},
                                      {0, 0, 0, 8, 0},
                                      {0, 0, 0, 0, 4},
                                      {-1, 0, 0, 0, 0}}) {
        EXPECT_FALSE(flash.Read(outside, page.data()));
    }
}

TEST(VxControllerTest, LoaderFirmwareShowsItsModelAtTheMailboxAndIspKeepsUserData) {
    sim::VxProfile profile;
    profile.modelText = "VX7092";
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
    Bytes user(512, 0x3D);
    drive.WriteStore(0x55AA, 1, user.data());
    Bytes sector(512);
    ASSERT_EQ(ReadSector(drive, 0x55AA, sector.data()), sim::kStatusGood);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&sector[46]), 6), "VX7092");
    EXPECT_EQ(sector[4], 0);  // ROM code

    Vx(drive).SetState(VxFwState::kIsp);
    ASSERT_EQ(ReadSector(drive, 0x55AA, sector.data()), sim::kStatusGood);
    EXPECT_EQ(sector, user);
    Knock(drive, sector.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&sector[46]), 6), "VX7092");
    // A knock armed the mailbox for one command; plain data is not one.
    Bytes data(512, 0x11);
    ASSERT_EQ(WriteSector(drive, 0x55AA, data.data()), sim::kStatusGood);
    Bytes stored(512);
    drive.ReadStore(0x55AA, 1, stored.data());
    EXPECT_EQ(stored, data);
}

TEST(VxControllerTest, LoaderTakesACommandAfterAnyMailboxReadButNotWithoutOne) {
    sim::Drive drive(Config(), Model(VxFwState::kMpisp));
    Vx(drive).SetReceivedLog(true);
    Bytes command(512, 0);
    command[0] = 0xF0;
    command[1] = 0x2C;
    command[2] = 1;
    ASSERT_EQ(WriteSector(drive, 0x55AA, command.data()), sim::kStatusGood);
    EXPECT_EQ(Vx(drive).state(), VxFwState::kMpisp);  // stored, not run
    Bytes sector(512);
    ASSERT_EQ(ReadSector(drive, 0x55AA, sector.data()), sim::kStatusGood);
    EXPECT_EQ(sector[4], 1);
    ASSERT_EQ(WriteSector(drive, 0x55AA, command.data()), sim::kStatusGood);
    EXPECT_EQ(Vx(drive).state(), VxFwState::kRomCode);
    EXPECT_EQ(Vx(drive).received().size(), 1u);
}

TEST(VxControllerTest, ACommandWithoutAKnockIsPlainData) {
    sim::Drive drive(Config(), Model(VxFwState::kIsp));
    Vx(drive).SetReceivedLog(true);
    Bytes command(512, 0);
    command[0] = 0xF0;
    command[1] = 0x2C;
    command[2] = 1;
    ASSERT_EQ(WriteSector(drive, 0x55AA, command.data()), sim::kStatusGood);
    EXPECT_TRUE(Vx(drive).received().empty());
    EXPECT_EQ(Vx(drive).state(), VxFwState::kIsp);
    Bytes stored(512);
    drive.ReadStore(0x55AA, 1, stored.data());
    EXPECT_EQ(stored, command);
}

TEST(VxControllerTest, DirectRoadTakesOnlyItsOwnDataPhase) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kIsp;
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
    Bytes block(512, 0);
    block[0] = 0xF0;
    block[1] = 0x20;
    Bytes reply(1024);
    // A data phase with no block before it.
    EXPECT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusError);
    // The block, then a data phase of another opcode.
    ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512), sim::kStatusGood);
    EXPECT_EQ(Vendor(drive, 0x04, 1, ps::kAtaDataIn, reply.data(), 512), sim::kStatusError);
    // The block again, but its data phase is gone after the mismatch above.
    EXPECT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusError);
    // Without the signature the command is not the controller's.
    EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512, 0x00), sim::kStatusError);
    ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512), sim::kStatusGood);
    ASSERT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusGood);
    EXPECT_EQ(reply[4], 2);

    // A plain disk aborts 0xF0 outright.
    profile.vendorMode = false;
    sim::Drive plain(Config(), std::make_unique<sim::VxController>(profile));
    EXPECT_EQ(Vendor(plain, 0x55, 1, ps::kAtaDataOut, block.data(), 512), sim::kStatusError);
}

TEST(VxControllerTest, HostValuesOutsideTheControllerAreRefused) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kRomCode;
    profile.memoryLimit = 3 * 65536;  // three 64 KB pages
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
    auto send = [&](std::vector<std::pair<int, uint8_t>> bytes, uint8_t count, uint8_t flags,
                    uint8_t* data, uint32_t length) {
        Bytes block(512, 0);
        for (auto [at, value] : bytes) block[at] = value;
        if (Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512) != sim::kStatusGood) {
            return sim::kStatusError;
        }
        return Vendor(drive, block[1], count, flags, data, length);
    };
    Bytes big(255 * 512, 0x5A);
    // Downloads up to the memory the controller has, not beyond.
    EXPECT_EQ(send({{0, 0xF1}, {1, 0x27}, {9, 0x40}}, 255, ps::kAtaDataOut, big.data(), big.size()),
              sim::kStatusGood);
    EXPECT_EQ(send({{0, 0xF1}, {1, 0x27}, {8, 0x10}, {9, 0x40}}, 255, ps::kAtaDataOut, big.data(),
                   big.size()),
              sim::kStatusError);
    // A write that would run past the top of the address space.
    EXPECT_EQ(send({{0, 0xF1}, {1, 0x27}, {6, 0xFF}, {7, 0xFF}, {8, 0xFF}, {9, 0xFF}}, 1,
                   ps::kAtaDataOut, big.data(), 512),
              sim::kStatusError);
    // A read that runs past it comes back as zeros.
    Bytes out(1024, 0xEE);
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x2A}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0x00}, {11, 2}}, 2,
                   ps::kAtaDataIn, out.data(), 1024),
              sim::kStatusGood);
    EXPECT_EQ(out, Bytes(1024, 0));
    // Blocks and pages past the array, an eFuse range past the fuses.
    Bytes page(37 * 512);
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x12}, {2, 0x02}, {3, 0xC8}}, 37, ps::kAtaDataIn, page.data(),
                   page.size()),
              sim::kStatusError);
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x0C}, {2, 0x0F}, {3, 0xFF}, {11, 1}}, 1, ps::kAtaDataIn,
                   page.data(), 512),
              sim::kStatusError);
    Vx(drive).SetState(VxFwState::kMpisp);
    ASSERT_EQ(send({{0, 0xF1}, {1, 0x63}}, 1, ps::kAtaDataOut, big.data(), 512), sim::kStatusGood);
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x64}, {2, 200}, {4, 100}}, 0, 0, nullptr, 0),
              sim::kStatusError);
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x64}, {2, 200}, {4, 56}}, 0, 0, nullptr, 0), sim::kStatusGood);
}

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

Bytes Block(uint8_t dir, uint8_t op, uint8_t count = 0) {
    Bytes b(512, 0);
    b[0] = dir;
    b[1] = op;
    b[11] = count;
    return b;
}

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

TEST(VxControllerTest, AHungFirmwareEndsEachCommandOnlyAfterItsOwnWaitingTime) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kMpisp;
    profile.hangOpcode = 0x61;
    sim::DriveConfig config = Config();
    config.timeoutMicrosPerSecond = 10;
    sim::Drive drive(config, std::make_unique<sim::VxController>(profile));
    std::vector<std::chrono::microseconds> waits;
    drive.SetWaitForTesting([&waits](std::chrono::microseconds w) { waits.push_back(w); });
    auto send = [&](ps::AtaRegisters registers, uint8_t flags, uint8_t* data, uint32_t length,
                    uint32_t timeout) {
        return drivetest::Ata(drive, registers, flags, data, length, {}, timeout).systemError;
    };
    // The flash ID still comes back at once.
    Bytes flashId = Block(0xF0, 0x20, 2);
    Bytes reply(1024);
    EXPECT_EQ(
        send({0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataOut, flashId.data(), 512, 30),
        0u);
    EXPECT_EQ(send({0x20, 2, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataIn, reply.data(), 1024, 30),
              0u);
    EXPECT_TRUE(waits.empty());
    // The pretest hangs it: its own 30000 s, then every later command's own.
    Bytes pretest = Block(0xF0, 0x61, 1);
    EXPECT_EQ(
        send({0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataOut, pretest.data(), 512, 30000),
        platform::kErrorSemTimeout);
    uint8_t identify[512];
    EXPECT_EQ(send({0, 1, 0, 0, 0, 0xE0, 0xEC}, ps::kAtaDataIn, identify, 512, 7),
              platform::kErrorSemTimeout);
    EXPECT_TRUE(Vx(drive).Hung());
    EXPECT_EQ(waits, (std::vector<std::chrono::microseconds>{std::chrono::microseconds(300000),
                                                             std::chrono::microseconds(70)}));
}

TEST(VxRigTest, DriveSectionsNameTheControllerAndItsState) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\n"
        "[Drive1]\nController=VX7093\nFwState=4\nRdtForm=1\nPretestResult=0x13\n"
        "FlashId=98 3C 98 B3 76 72\n"
        "[Drive2]\nController=VX7092\nVendorMode=0\n"
        "[Drive4]\nController=VX7093\nGrownBadBlocks=70\nBadBlockLimit=64\nCorruptIspCopy=1\n"
        "HangOpcode=0x61\nHangOnCount=2\nEfuseBlown=1\nLocked=1\n"
        "DramSetSecureStatus=0x50\nPretestSecureStatus=0x46\n",
        &error);
    ASSERT_TRUE(rig) << error;
    EXPECT_EQ(dynamic_cast<sim::VxController*>(&rig->drive(0)->controller()), nullptr);
    auto& one = Vx(*rig->drive(1));
    EXPECT_EQ(one.state(), VxFwState::kIspRdt);
    EXPECT_EQ(one.ispCopies(), 3);  // a drive that runs ISP has it in the flash
    EXPECT_EQ(one.profile().pretestResult, 0x13);
    EXPECT_EQ(one.profile().flashId[0], 0x98);
    EXPECT_EQ(one.profile().flashId[6], 0x00);
    EXPECT_EQ(Vx(*rig->drive(2)).profile().modelText, "VX7092");
    EXPECT_FALSE(Vx(*rig->drive(2)).profile().vendorMode);
    const sim::VxProfile& faulty = Vx(*rig->drive(4)).profile();
    EXPECT_EQ(faulty.grownBadBlocks, 70u);
    EXPECT_EQ(faulty.badBlockLimit, 64u);
    EXPECT_EQ(faulty.corruptIspCopy, 1);
    EXPECT_EQ(faulty.hangOpcode, 0x61);
    EXPECT_EQ(faulty.hangOnCount, 2u);
    EXPECT_TRUE(faulty.efuseBlown);
    EXPECT_TRUE(faulty.locked);
    EXPECT_EQ(faulty.dramSetSecureStatus, 0x50);
    EXPECT_EQ(faulty.pretestSecureStatus, 0x46);
    EXPECT_EQ(Vx(*rig->drive(1)).profile().dramSetSecureStatus, 0);
    EXPECT_EQ(Vx(*rig->drive(1)).profile().corruptIspCopy, -1);
    EXPECT_EQ(Vx(*rig->drive(1)).profile().hangOpcode, -1);

    for (const char* bad :
         {"Controller=VX9999\n", "Controller=VX7093\nFwState=5\n",
          "Controller=VX7093\nVendorMode=2\n", "Controller=VX7093\nPretestResult=0x100\n",
          "Controller=VX7093\nFlashId=01 02 03 04 05 06 07 08 09\n",
          "Controller=VX7093\nCorruptIspCopy=2\n", "Controller=VX7093\nHangOpcode=0x100\n",
          "Controller=VX7093\nHangOnCount=0\n", "Controller=VX7093\nGoneOpcode=0x100\n",
          "Controller=VX7093\nGoneOpcode=-1\n", "Controller=VX7093\nGoneOnCount=0\n",
          "Controller=VX7093\nDramSetSecureStatus=0x100\n",
          "Controller=VX7093\nPretestSecureStatus=x\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\n") + bad, &error), nullptr);
        EXPECT_NE(error.find("[Drive3]"), std::string::npos);
    }
}

uint16_t Le16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A drive back from its reliability test: the result page holds the counts,
// the records in the order ECC, program, erase, and the verdict the
// thresholds give; the failed program and erase blocks are retired.
// A drive that drops off the bus at a vendor opcode: the command that did it
// and everything after it find the device gone, on either road, and the rig
// no longer lists or opens it; the drives beside it work on.
TEST(VxFaultTest, ADriveThatDropsOffAtAnOpcodeStaysGone) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nGoneOpcode=0x2C\nGoneOnCount=2\n"
        "[Drive1]\nController=VX7093\nGoneOpcode=0x2C\n"
        "[Drive2]\nController=VX7093\n",
        &error);
    ASSERT_TRUE(rig) << error;
    ps::SetBackend(rig->MakeBackend());
    EXPECT_EQ(Vx(*rig->drive(0)).profile().goneOpcode, 0x2C);
    EXPECT_EQ(Vx(*rig->drive(0)).profile().goneOnCount, 2u);
    EXPECT_EQ(Vx(*rig->drive(2)).profile().goneOpcode, -1);

    Bytes jump = Block(0xF0, 0x2C);
    jump[2] = 1;  // to ROM code
    const Bytes flashIdBlock = Block(0xF0, 0x20);
    Bytes reply(1024);
    auto directBlock = [&](sim::Drive& drive, Bytes block) {
        return drivetest::Ata(drive, {0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataOut,
                              block.data(), 512);
    };
    auto flashId = [&](sim::Drive& drive) {
        directBlock(drive, flashIdBlock);
        return drivetest::Ata(drive, {0x20, 2, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataIn,
                              reply.data(), 1024);
    };

    // Direct road: the first arrival is taken, the second drops the drive.
    sim::Drive& second = *rig->drive(0);
    ASSERT_EQ(directBlock(second, jump).systemError, 0u);
    ASSERT_EQ(Vendor(second, 0x2C, 0, 0, nullptr, 0), sim::kStatusGood);
    ASSERT_EQ(flashId(second).status(), sim::kStatusGood);
    EXPECT_EQ(directBlock(second, jump).systemError, platform::kErrorDevNotExist);
    EXPECT_EQ(flashId(second).systemError, platform::kErrorDevNotExist);
    const uint8_t testUnitReady[6] = {};
    ps::ScsiRequest tur{testUnitReady, 6};
    ps::ScsiReply scsi;
    second.Scsi(tur, scsi);
    EXPECT_EQ(scsi.systemError, platform::kErrorDevNotExist);
    EXPECT_TRUE(second.gone());

    // Mailbox road: a knocked command sector with the opcode drops it at once.
    sim::Drive& first = *rig->drive(1);
    Bytes sector(512);
    Knock(first, sector.data());
    EXPECT_EQ(
        drivetest::Ata(first, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xCA}, ps::kAtaDataOut, jump.data(), 512)
            .systemError,
        platform::kErrorDevNotExist);
    EXPECT_EQ(
        drivetest::Ata(first, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xC8}, ps::kAtaDataIn, sector.data(), 512)
            .systemError,
        platform::kErrorDevNotExist);

    // The rig has only the third drive left; it takes the same commands.
    EXPECT_EQ(ps::EnumeratePhysicalDrives(), (std::vector<int>{2}));
    EXPECT_EQ(ps::OpenDrive("\\\\.\\PhysicalDrive0"), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    sim::Drive& healthy = *rig->drive(2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(directBlock(healthy, jump).systemError, 0u);
        EXPECT_EQ(Vendor(healthy, 0x2C, 0, 0, nullptr, 0), sim::kStatusGood);
    }
    EXPECT_EQ(flashId(healthy).status(), sim::kStatusGood);
    EXPECT_FALSE(healthy.gone());
    ps::SetBackend(nullptr);
}

TEST(VxRdtTest, ResultPageFollowsWhatTheTestFound) {
    struct Case {
        const char* keys;
        uint16_t ecc, program, erase;
        uint8_t verdict;
    };
    const Case cases[] = {
        {"", 1, 0, 0, 0x00},
        {"RdtEccFails=21\n", 21, 0, 0, 0x01},  // over 20
        {"RdtEccFails=2\nRdtProgramFails=1\nRdtEraseFails=3\n", 2, 1, 3, 0x00},
        {"RdtEraseFails=11\n", 0, 0, 11, 0x01},                                        // over 10
        {"RdtProgramFails=10\nRdtEraseFails=10\nRdtEccFails=11\n", 11, 10, 10, 0x08},  // 31 > 30
        {"RdtTemperature=86\n", 1, 0, 0, 0x04},
        {"RdtTemperature=200\nRdtTemperatureThreshold=255\n", 1, 0, 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string error;
        auto rig = sim::Rig::FromText(
            std::string("[Drive0]\nController=VX7093\nFwState=4\nRdtForm=1\n") + c.keys, &error);
        ASSERT_TRUE(rig) << error;
        sim::VxController& vx = Vx(*rig->drive(0));
        const std::vector<uint8_t>& page = vx.rdtResult();
        ASSERT_EQ(page.size(), vx.RdtResultSectors() * 512u);
        EXPECT_EQ(std::string(page.begin() + 12, page.begin() + 15), "RDT");
        EXPECT_EQ(Le16At(page, 4), c.ecc);
        EXPECT_EQ(Le16At(page, 6), c.program);
        EXPECT_EQ(Le16At(page, 8), c.erase);
        EXPECT_EQ(Le16At(page, 10), c.ecc + c.program + c.erase);
        EXPECT_EQ(page[15], c.verdict);
        const uint32_t records = c.ecc + c.program + c.erase;
        for (uint32_t k = 0; k < records; ++k) {
            const uint8_t* entry = page.data() + 64 + 32 * k;
            const uint8_t kind = k < c.ecc ? 0 : k < c.ecc + c.program ? 1 : 2;
            EXPECT_EQ(entry[6], kind) << k;
            const uint16_t block = static_cast<uint16_t>(entry[2] | entry[3] << 8);
            EXPECT_EQ(vx.flash().IsBad(entry[9], entry[8], entry[16], block), kind != 0) << k;
        }
        EXPECT_TRUE(std::all_of(page.begin() + 64 + 32 * records, page.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(VxRdtTest, DamagedResultsAndBadKeys) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nFwState=4\nRdtFault=CountsBeyondPage\n"
        "[Drive1]\nController=VX7093\nFwState=4\nRdtFault=NoSignature\n"
        "[Drive2]\nController=VX7093\nFwState=4\nRdtRan=0\n"
        "[Drive3]\nController=VX7093\nFwState=2\n",
        &error);
    ASSERT_TRUE(rig) << error;
    const std::vector<uint8_t>& beyond = Vx(*rig->drive(0)).rdtResult();
    EXPECT_GT(Le16At(beyond, 4) * 32u + 64u, beyond.size());
    const std::vector<uint8_t>& untagged = Vx(*rig->drive(1)).rdtResult();
    EXPECT_EQ(std::string(untagged.begin() + 12, untagged.begin() + 15), std::string(3, '\0'));
    EXPECT_NE(untagged[0] | untagged[1] | untagged[2] | untagged[3], 0);
    // No test ran on these: nothing to show.
    EXPECT_TRUE(Vx(*rig->drive(2)).rdtResult().empty());
    EXPECT_TRUE(Vx(*rig->drive(3)).rdtResult().empty());

    for (const char* bad : {"RdtFault=Broken\n", "RdtEccFails=65536\n", "RdtRan=2\n",
                            "RdtTemperature=256\n", "RdtRunTime=0x100000000\n", "RdtRetry=2\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\nController=VX7093\n") + bad, &error),
                  nullptr);
        EXPECT_NE(error.find("[Drive3] Rdt"), std::string::npos) << error;
    }
}

}  // namespace

namespace {

TEST(VxRigTest, IdentityFaultKeysReachTheProfile) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nFlashId=2C A4 64 32 AA 04\nAbsentDies=1 5\n"
        "OtherGradeDies=4\nIdTableIgnores=0x11\nBackupCapFails=1\nTcgSupported=0\n"
        "DieBadBlockLimit=3\nPsidWithoutMsid=1\nPpidFieldOnly=1\n"
        "[Drive1]\nController=VX7093\n",
        &error);
    ASSERT_TRUE(rig) << error;
    const sim::VxProfile& p = Vx(*rig->drive(0)).profile();
    EXPECT_EQ(p.absentDies, (std::vector<int>{1, 5}));
    ASSERT_EQ(p.otherGradeDies.count(4), 1u);
    // Another grade of the selected part: the same ID but its last byte.
    const std::array<uint8_t, 8> other = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05, 0, 0};
    EXPECT_EQ(p.otherGradeDies.at(4), other);
    EXPECT_EQ(p.idTableIgnores, 0x11);
    EXPECT_TRUE(p.backupCapFails);
    EXPECT_FALSE(p.tcgSupported);
    EXPECT_EQ(p.dieBadBlockLimit, 3u);
    EXPECT_TRUE(p.psidWithoutMsid);
    EXPECT_TRUE(p.ppidFieldOnly);
    const sim::VxProfile& healthy = Vx(*rig->drive(1)).profile();
    EXPECT_TRUE(healthy.absentDies.empty());
    EXPECT_TRUE(healthy.otherGradeDies.empty());
    EXPECT_TRUE(healthy.tcgSupported);
    EXPECT_FALSE(healthy.backupCapFails);
    EXPECT_FALSE(healthy.psidWithoutMsid);
    EXPECT_FALSE(healthy.ppidFieldOnly);

    for (const char* bad : {"AbsentDies=32\n", "AbsentDies=1 x\n", "OtherGradeDies=-1\n",
                            "IdTableIgnores=0x100\n", "BackupCapFails=2\n", "TcgSupported=yes\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\nController=VX7093\n") + bad, &error),
                  nullptr);
        EXPECT_NE(error.find("[Drive3]"), std::string::npos);
    }
}

}  // namespace
