// The signed downloads against the simulated secure ROM: each package built
// from the unsigned sources, checked here with OpenSSL and the key set's
// public modulus alone, taken by the controller (which verifies it too) and
// saved for the Linux tool byte for byte as the drive received it; packages
// whose signature does not hold refused; missing sources and an unbound
// signing library refused before anything is sent.
#include "tools/signed_download.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devio/vendor_wrappers.h"
#include "settings/linux_tool_packages.h"
#include "settings/quorix_binding.h"
#include "tests/support/signed_code.h"
#include "tests/tools/fw_tool_fixture.h"

namespace {

using fwtools::FwToolContext;
using fwtools::FwToolResult;
using sim::VxFwState;

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// The digest comes back as 32 raw bytes, not as text, so that it compares directly with a digest
// field cut from a package. The caller keeps `at` + `length` within the string.
std::string Sha(const std::string& s, size_t at, size_t length) {
    unsigned char digest[32];
    unsigned size = 0;
    EVP_Digest(s.data() + at, length, digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), 32);
}

// Whether the 256 bytes at `signatureAt` sign (PKCS#1 v1.5, SHA-256) data's
// first `length` bytes with key set A, the one the tools sign with.
bool Signs(const std::string& data, size_t length, size_t signatureAt) {
    const std::string pem = testsupport::KitKeySetPem('a');
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The chain stops at a null key or context, and the free calls below accept null.
    // EVP_DigestVerify() returns 1 for a signature that holds and 0 or a negative value otherwise,
    // hence the comparison with 1.
    const bool ok =
        key != nullptr && ctx != nullptr &&
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(data.data() + signatureAt),
                         256, reinterpret_cast<const unsigned char*>(data.data()), length) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

std::string PublicKeyText() {
    return std::string(reinterpret_cast<const char*>(g_RSAPublicKeyBin), 256);
}

// The library's own signing function, kept when the suite is set up. Tests put substitutes into
// Sign_Hash, and TearDown() puts this one back.
SigningSignHashFn g_librarySign = nullptr;

// A signing library whose signatures do not hold: one bit of each is wrong.
int FlippedSign(const unsigned char* digest, unsigned char* signature) {
    // The library signs first and its result is passed on, so the tools take the signature for a
    // good one and send the package. The refusal then has to come from the controller.
    const int result = g_librarySign(digest, signature);
    signature[100] ^= 0x01;
    return result;
}
// A result other than 0 stands for failure, and the signature is left unwritten.
int RefusingSign(const unsigned char*, unsigned char*) {
    return 1;
}

struct SignedPath {
    const char* name;
    const char* what;  // as the messages name it
    std::function<FwToolResult(const FwToolContext&)> press;
    VxFwState start;
    std::vector<const char*> sources;
    const char* linuxFile;
    // The whole package with its 1024-byte header. Pretest: 1024 + 131072 of code + 14336 of boot
    // image = 146432. ISP: 1024 + 1024 + 655360 = 657408.
    size_t size;
    uint32_t address;
    std::vector<std::string> commands;
    VxFwState end;
    std::string message;
    std::string failMessage;  // the last, with a signature that does not hold (0x42)
    VxFwState failEnd;
};

const std::vector<SignedPath>& Paths() {
    // DRAMSET and the pretest run under MPISP and leave it running, so their states are the same
    // before and after. The ISP path sends its reset even when the package was refused; with no
    // ISP programmed the drive then comes up in ROM code, which is why failEnd differs from its
    // start.
    static const std::vector<SignedPath> paths = {
        {"MPISP",
         "MPISP",
         fwtools::DownloadSignedMPISP,
         VxFwState::kRomCode,
         {"MPISP7093.bin"},
         "Vavira_MPISP.bin",
         164864,
         0x40017000,
         {"27 @40017000 +164864", "66 @40017000", "20"},
         VxFwState::kMpisp,
         "Now it's MPISP",
         "Error: it's not MPISP",
         VxFwState::kRomCode},
        {"DRAMSET",
         "DramSet",
         fwtools::OnButtonDLDramSet,
         VxFwState::kMpisp,
         {"DRAMSET7093.bin"},
         "Vavira_Dramset.bin",
         8192,
         0x40017000,
         {"27 @40017000 +8192", "66 @40017000", "20"},
         VxFwState::kMpisp,
         "Download DramSet Success",
         "Download DramSet Fail 0x42",
         VxFwState::kMpisp},
        {"pretest",
         "Pretest",
         fwtools::OnButtonDLPretest,
         VxFwState::kMpisp,
         {"BootISP7093.bin", "PTEST7093.bin"},
         "Vavira_Pretest.bin",
         146432,
         0x40017000,
         {"27 @40017000 +146432", "66 @40017000 key", "20"},
         VxFwState::kMpisp,
         "Download Pretest Success",
         "Download Pretest Fail 0x42",
         VxFwState::kMpisp},
        {"ISP",
         "ISP",
         fwtools::DownloadSignedISP,
         VxFwState::kMpisp,
         {"ISP7093.bin"},
         "Vavira_ISP.bin",
         657408,
         0x80020000,
         {"27 @80020000 +657408", "66 @80020000", "20", "2C reset", "20"},
         VxFwState::kIsp,
         "Now it's ISP",
         "Not ISP fail",
         VxFwState::kRomCode},
    };
    return paths;
}

class SignedDownloadTest : public fwtest::FwToolTest {
  protected:
    static void SetUpTestSuite() {
        FwToolTest::SetUpTestSuite();
        // No fixture exists yet, and so no dir_; the program folder points at the shared kit while
        // the library and keys are loaded. The order matters: the library, the key pair into the
        // globals, then that pair into the library. The loaders return 1 on success, the import 0.
        platform::fs::SetProgramFolderForTesting(enginekit::SharedKit().folder);
        ASSERT_EQ(LoadSigningDll(), 1);
        ASSERT_EQ(LoadRSAKeyPair(0, g_RSAPublicKeyBin, g_RSAPrivateKeyBin), 1);
        ASSERT_EQ(Import_PrivateKey(g_RSAPrivateKeyBin, g_RSAPublicKeyBin), 0);
        platform::fs::SetProgramFolderForTesting("");
        g_librarySign = Sign_Hash;
        // The tools sign with key set A: the checks below verify with its key.
        std::string n, d;
        // With another key bound, Signs() would fail for packages that are in order, so this is
        // settled before a test runs.
        ASSERT_TRUE(testsupport::KeyBins(testsupport::KitKeySetPem('a'), n, d));
        ASSERT_EQ(n, PublicKeyText());
    }
    static void TearDownTestSuite() { FreeSigningDll(); }
    void TearDown() override {
        // Done here so that a test stopped by an ASSERT cannot leave its substitute to the next
        // one.
        Sign_Hash = g_librarySign;
        FwToolTest::TearDown();
    }

    FwToolContext SignedContext() {
        FwToolContext ctx = Context(true);
        // keyRecord_ is read when the tool asks for the record, not when the context is made.
        ctx.fillDriveParamBlock = [this](uint8_t* record) {
            for (uint32_t i = 0; i < kCodeKeyRecordSize; ++i) record[i] = keyRecord_[i];
        };
        return ctx;
    }

    // The bytes every download piece carried, in order.
    std::string Downloaded() const {
        // Addresses are ignored, so this is meant for a drive that took a single download;
        // Commands() checks where the pieces went.
        std::string bytes;
        for (const auto& r : vx_->received()) {
            if (r.sector[1] == 0x27) bytes.append(r.data.begin(), r.data.end());
        }
        return bytes;
    }

    // The package header: kind, the key set's key and bit, its digests of the
    // body, and its signature over bytes 0..767.
    void ExpectHeader(const std::string& package, int kind) {
        const std::string h = package.substr(0, 1024);
        EXPECT_EQ(U32(h, 32), kind == kPackageIsp ? 4u : static_cast<uint32_t>(kind));
        EXPECT_EQ(h.substr(496, 256), PublicKeyText());
        EXPECT_EQ(U32(h, 752), 0xDDBBCCAAu);
        EXPECT_EQ(static_cast<uint8_t>(h[756]), 1);  // key set 0
        // An ISP body has two digests, one over its first 1024 bytes and one over the 655360 after
        // them, up to 2048 + 655360 = 657408, the end of the package. The other kinds have one
        // over the whole body.
        if (kind == kPackageIsp) {
            EXPECT_EQ(h.substr(48, 32), Sha(package, 1024, 1024));
            EXPECT_EQ(h.substr(96, 32), Sha(package, 2048, 655360));
        } else {
            EXPECT_EQ(h.substr(48, 32), Sha(package, 1024, package.size() - 1024));
        }
        // The signature fills bytes 768 to 1023 and covers the header before it. The body is bound
        // through the digests, which therefore have to be in place before signing.
        EXPECT_TRUE(Signs(h, 768, 768));
    }

    std::string Source(const char* name) const {
        return Read(std::string("Firmware/7093/OriginalFW/") + name);
    }

    uint8_t keyRecord_[kCodeKeyRecordSize] = {};
};

TEST_F(SignedDownloadTest, EachPackageIsTakenByTheDriveAndSavedAsItWasSent) {
    // The pretest's start command shows " key" only if the record has bytes other than zero. The
    // cast wraps at 256: byte 37 is 37 * 7 + 1 = 260, kept as 4.
    for (uint32_t i = 0; i < kCodeKeyRecordSize; ++i)
        keyRecord_[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const SignedPath& p : Paths()) {
        SCOPED_TRACE(p.name);
        profile_ = {};
        profile_.initialState = p.start;
        shown_.clear();
        opens_ = closes_ = 0;
        Start();
        const FwToolResult result = p.press(SignedContext());
        EXPECT_TRUE(result.ok) << ::testing::PrintToString(Texts());
        EXPECT_EQ(result.message, p.message);
        EXPECT_EQ(vx().loadStatus(), 0);
        EXPECT_EQ(vx().state(), p.end);
        EXPECT_EQ(Commands(), p.commands);
        EXPECT_EQ(opens_, 1);
        EXPECT_EQ(closes_, 1);

        const std::string saved = Read(std::string("File For Linux Tool/") + p.linuxFile);
        ASSERT_EQ(saved.size(), p.size);
        const std::string sent = Downloaded();
        EXPECT_EQ(sent.substr(0, saved.size()), saved) << "the copy is what the drive received";
        // Bytes beyond the saved copy must be zero fill. The four package sizes are whole sectors,
        // 164864 being 322 * 512, so for them nothing is left over.
        EXPECT_EQ(sent.substr(saved.size()), std::string(sent.size() - saved.size(), '\0'));
    }
    // vx() is now the drive of the last row, the ISP one, whose flash must hold a copy.
    EXPECT_TRUE(vx().ispCopies() != 0);
}

TEST_F(SignedDownloadTest, PackagesHoldTheirLayoutDigestsAndSignatures) {
    // A short MPISP source is signed and sent with its zero fill; a pretest
    // image longer than its code area gives only its first 131072 bytes.
    std::string mpisp(1000, '\x6B');
    dir_.write("Firmware/7093/OriginalFW/MPISP7093.bin", mpisp);
    // 145408 is the 131072 bytes of the code area plus 14336 that must not reach the package.
    // Adding i >> 8 keeps neighbouring 256-byte blocks from being alike: byte 0 is 0, byte 256 is
    // 13 * 256 + 1, kept as 1.
    std::string pretest(145408, '\0');
    for (size_t i = 0; i < pretest.size(); ++i) pretest[i] = static_cast<char>(i * 13 + (i >> 8));
    dir_.write("Firmware/7093/OriginalFW/PTEST7093.bin", pretest);
    for (uint32_t i = 0; i < kCodeKeyRecordSize; ++i) keyRecord_[i] = static_cast<uint8_t>(i + 3);
    for (const SignedPath& p : Paths()) {
        profile_ = {};
        profile_.initialState = p.start;
        Start();
        ASSERT_TRUE(p.press(SignedContext()).ok) << p.name << ::testing::PrintToString(Texts());
    }
    const std::string folder = "File For Linux Tool/";

    const std::string mp = Read(folder + "Vavira_MPISP.bin");
    ExpectHeader(mp, kPackageMpisp);
    EXPECT_EQ(mp.substr(1024, 1000), mpisp);
    // Header and source end at 1024 + 1000 = 2024, and zeros fill the fixed size. The header's
    // digest runs over the fill too, so it has to be there before signing.
    EXPECT_EQ(mp.substr(2024), std::string(164864 - 2024, '\0'));

    const std::string dram = Read(folder + "Vavira_Dramset.bin");
    ExpectHeader(dram, kPackageDramSet);
    EXPECT_EQ(dram.substr(1024), Source("DRAMSET7093.bin"));

    const std::string pre = Read(folder + "Vavira_Pretest.bin");
    ExpectHeader(pre, kPackagePretest);
    EXPECT_EQ(pre.substr(1024, 131072), pretest.substr(0, 131072));
    const std::string boot = pre.substr(1024 + 131072);
    ASSERT_EQ(boot.size(), 14336u);
    const std::string bootSource = Source("BootISP7093.bin");
    // The boot image keeps its source except between 6576 and 7167. That range holds eleven fixed
    // bytes, the digest of the second half at 6608, the public key from 6640 to 6895 and the
    // signature from 6912 to 7167.
    EXPECT_EQ(boot.substr(0, 6576), bootSource.substr(0, 6576));
    EXPECT_EQ(boot.substr(7168), bootSource.substr(7168));
    // The length is given because the bytes include zeros, at which a plain literal would end.
    EXPECT_EQ(boot.substr(6576, 11), std::string("\x80\x09\x15\x15\x15\x54\x54\x60\0\0\x03", 11));
    EXPECT_EQ(boot.substr(6608, 32), Sha(boot, 7168, 14336 - 7168));
    EXPECT_EQ(boot.substr(6640, 256), PublicKeyText());
    // This signature covers bytes 0 to 6911, digest and key among them. The package header's
    // digest runs over the signed boot image, so the boot image has to be finished first.
    EXPECT_TRUE(Signs(boot, 6912, 6912));
    const std::string header = Read(folder + "Vavira_PretestHeader.bin");
    EXPECT_EQ(header, std::string(reinterpret_cast<char*>(keyRecord_), 512));

    const std::string isp = Read(folder + "Vavira_ISP.bin");
    ExpectHeader(isp, kPackageIsp);
    const std::string image = isp.substr(1024);
    const std::string ispSource = Source("ISP7093.bin");
    EXPECT_EQ(image.substr(0, 0xA01F0), ispSource.substr(0, 0xA01F0));
    // The image repeats the header's offsets, counted from 0xA0000: the key at 496 (0xA01F0) and
    // the signature at 768 (0xA0300). The signature ends the image at 0xA0400, inside the range of
    // the header's second digest, so the image is signed before the header.
    EXPECT_EQ(image.substr(0xA01F0, 256), PublicKeyText());
    EXPECT_EQ(U32(image, 0xA02F0), 0xDDBBCCAAu);
    EXPECT_EQ(static_cast<uint8_t>(image[0xA02F4]), 1);
    EXPECT_TRUE(Signs(image, 0xA0300, 0xA0300));
}

TEST_F(SignedDownloadTest, APackageWhoseSignatureDoesNotHoldIsRefused) {
    Sign_Hash = FlippedSign;
    for (const SignedPath& p : Paths()) {
        SCOPED_TRACE(p.name);
        profile_ = {};
        profile_.initialState = p.start;
        shown_.clear();
        Start();
        const FwToolResult result = p.press(SignedContext());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(vx().state(), p.failEnd);
        const std::vector<std::string> texts = Texts();
        // The status must be reported once. For DRAMSET and the pretest it is also the last
        // message, while MPISP and ISP follow it with a verdict on the state.
        EXPECT_EQ(std::count(texts.begin(), texts.end(),
                             std::string("Download ") + p.what + " Fail 0x42"),
                  1)
            << ::testing::PrintToString(texts);
        EXPECT_EQ(texts.back(), p.failMessage);
        EXPECT_FALSE(vx().pretestRun());
        EXPECT_FALSE(vx().dramConfigured());
        EXPECT_EQ(vx().ispCopies(), 0);
    }
}

TEST_F(SignedDownloadTest, APackageSignedWithAKeyTheDriveDoesNotTrustIsRefused) {
    // The signing library holds another key pair; the header names it.
    std::string n, d;
    ASSERT_TRUE(testsupport::KeyBins(testsupport::OtherKeyPem(), n, d));
    uint8_t keptPublic[256];
    // The globals serve the whole suite, so the public key is kept here and put back before the
    // checks. g_RSAPrivateKeyBin is not touched, which lets the old pair be imported again.
    std::memcpy(keptPublic, g_RSAPublicKeyBin, 256);
    std::memcpy(g_RSAPublicKeyBin, n.data(), 256);
    ASSERT_EQ(Import_PrivateKey(reinterpret_cast<const uint8_t*>(d.data()), g_RSAPublicKeyBin), 0);
    Start();
    const FwToolResult result = fwtools::DownloadSignedMPISP(SignedContext());
    std::memcpy(g_RSAPublicKeyBin, keptPublic, 256);
    ASSERT_EQ(Import_PrivateKey(g_RSAPrivateKeyBin, g_RSAPublicKeyBin), 0);
    // The signature fits the key named in the header, so the refusal concerns the key itself:
    // 0x41, where a signature that does not hold gives 0x42.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Download MPISP Fail 0x41", "Error: it's not MPISP"}));
    EXPECT_EQ(vx().state(), VxFwState::kRomCode);
}

TEST_F(SignedDownloadTest, MissingSourcesAreRefusedBeforeAnythingIsSent) {
    for (const SignedPath& p : Paths()) {
        for (const char* source : p.sources) {
            SCOPED_TRACE(std::string(p.name) + " without " + source);
            // Kept before the removal and written back at the end of the pass, so that one source
            // at a time is missing. The pretest has two and is tried without each.
            const std::string kept = Source(source);
            std::filesystem::remove(dir_ / (std::string("Firmware/7093/OriginalFW/") + source));
            profile_ = {};
            profile_.initialState = p.start;
            shown_.clear();
            opens_ = 0;
            Start();
            EXPECT_FALSE(p.press(SignedContext()).ok);
            ASSERT_EQ(shown_.size(), 1u);
            EXPECT_EQ(shown_[0].text, "Cannot Open " + platform::fs::ProgramFolder() +
                                          "\\Firmware\\7093\\OriginalFW\\" + source);
            EXPECT_EQ(shown_[0].caption, "WARNNING");
            // The sources are read before the port is opened, so a missing one must cost no
            // opening.
            EXPECT_EQ(opens_, 0);
            EXPECT_TRUE(Commands().empty());
            EXPECT_FALSE(Exists("File For Linux Tool"));
            dir_.write(std::string("Firmware/7093/OriginalFW/") + source, kept);
        }
    }
}

TEST_F(SignedDownloadTest, NothingIsSignedOrSentWithoutTheSigningLibrary) {
    Start();
    struct Case {
        const char* name;
        bool vavira;
        SigningSignHashFn sign;
        std::vector<std::string> messages;
    } cases[] = {
        {"no option", false, g_librarySign, {}},
        {"library not bound",
         true,
         nullptr,
         {"MSSHA256DLL is not loaded, the packages can't be signed."}},
        {"library refuses", true, RefusingSign, {"Sign hash fail!!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sign_Hash = c.sign;
        for (auto press : {fwtools::DownloadSignedMPISP, fwtools::OnButtonDLDramSet,
                           fwtools::OnButtonDLPretest, fwtools::DownloadSignedISP}) {
            shown_.clear();
            // SignedContext() sets the option, and the row overrides it in the context alone while
            // the global flag stays 1. The context's field is what decides, and without the option
            // the refusal is silent.
            FwToolContext ctx = SignedContext();
            ctx.vavira = c.vavira;
            EXPECT_FALSE(press(ctx).ok);
            EXPECT_EQ(Texts(), c.messages);
        }
    }
    // One drive served all twelve presses, three rows of four buttons, so these checks cover them
    // together.
    EXPECT_EQ(opens_, 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(Exists("File For Linux Tool"));
}

TEST_F(SignedDownloadTest, TheOptionChoosesBetweenTheSignedAndThePlainRoads) {
    // Signed: the firmware set is neither rebuilt nor read.
    std::filesystem::remove_all(dir_ / "CSS");
    Start();
    EXPECT_TRUE(fwtools::OnButtonDLMPISP(SignedContext()).ok) << ::testing::PrintToString(Texts());
    // The drive is still in MPISP from the download above, the state the ISP download starts from.
    EXPECT_TRUE(fwtools::OnButtonDownloadISP(SignedContext()).ok)
        << ::testing::PrintToString(Texts());
    EXPECT_EQ(builds_, 0);
    EXPECT_EQ(vx().state(), VxFwState::kIsp);
    // The signed package goes out at once; the plain road would begin with 2C rom.
    EXPECT_EQ(Commands().front(), "27 @40017000 +164864");

    // Plain: the unsigned sources are never read.
    std::filesystem::remove_all(dir_ / "Firmware");
    // Removed so that the last check speaks for the plain downloads alone.
    std::filesystem::remove_all(dir_ / "File For Linux Tool");
    std::filesystem::copy(enginekit::SharedKit().folder + "/CSS", dir_ / "CSS");
    profile_ = {};
    Start();
    EXPECT_TRUE(fwtools::OnButtonDLMPISP(Context()).ok) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(fwtools::OnButtonDownloadISP(Context()).ok) << ::testing::PrintToString(Texts());
    EXPECT_EQ(vx().state(), VxFwState::kIsp);
    EXPECT_FALSE(Exists("File For Linux Tool"));
}

TEST_F(SignedDownloadTest, FailuresOnTheWayAreSaid) {
    // A piece the drive does not take ends the path before anything is saved.
    profile_.hangOpcode = 0x27;
    Start();
    EXPECT_FALSE(fwtools::DownloadSignedMPISP(SignedContext()).ok);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Download MPISP code [0xF1,0x27] fail"});
    EXPECT_FALSE(Exists("File For Linux Tool"));
    EXPECT_EQ(opens_, closes_);

    // Without the state after the start nothing is judged and nothing saved.
    profile_ = {};
    profile_.hangOpcode = 0x20;
    shown_.clear();
    Start();
    EXPECT_FALSE(fwtools::DownloadSignedMPISP(SignedContext()).ok);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Can't read flash ID to check FW status"});
    EXPECT_FALSE(Exists("File For Linux Tool"));
    EXPECT_EQ(opens_, closes_);

    // A start the controller refuses is said, and the state still read: ROM
    // code programs no ISP.
    profile_ = {};
    shown_.clear();
    Start();
    EXPECT_FALSE(fwtools::DownloadSignedISP(SignedContext()).ok);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Active ISP command fail", "Not ISP fail"}));
    // The reset goes out although the start was refused. With no ISP in the flash it leads back to
    // ROM code, hence the second message.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"27 @80020000 +657408", "66 @80020000", "20",
                                                    "2C reset", "20"}));

    // ROM code takes a DRAMSET package for code of its own and refuses it.
    profile_ = {};
    shown_.clear();
    Start();
    EXPECT_FALSE(fwtools::OnButtonDLDramSet(SignedContext()).ok);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Download DramSet Fail 0x45"});

    // A copy that cannot be written is said, not lost in silence.
    profile_ = {};
    shown_.clear();
    std::filesystem::remove_all(dir_ / "File For Linux Tool");
    // A plain file under the folder's name keeps the folder from being created, which forces the
    // write to fail.
    dir_.write("File For Linux Tool", "a file where the folder belongs");
    Start();
    fwtools::DownloadSignedMPISP(SignedContext());
    EXPECT_EQ(Texts().back(), "Can't write " + platform::fs::ProgramFolder() +
                                  "\\File For Linux Tool\\Vavira_MPISP.bin, please check.");
}

}  // namespace
