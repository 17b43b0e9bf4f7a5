// Binding Quorix by name, the start-up security sequence on the sample kit,
// and the outside signing library's stand-in.
#include "settings/quorix_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "sim/package/package_writer.h"
#include "tests/quorix/openssl_helpers.h"
#include "tests/settings/kit_folder.h"

namespace {

using settingstest::KitFolderTest;

// Lines sent to the debugger output while it lives.
class DebugLines {
  public:
    DebugLines() {
        platform::debug::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    ~DebugLines() { platform::debug::SetSink({}); }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

std::vector<void*> BoundPointers() {
    return {reinterpret_cast<void*>(_Get_Quorix_Version),
            reinterpret_cast<void*>(_Get_Quorix_Project_Name),
            reinterpret_cast<void*>(_Quorix_Decrypt_Frame_Image),
            reinterpret_cast<void*>(_Quorix_Verify_ISP),
            reinterpret_cast<void*>(_Quorix_RSA_ISP),
            reinterpret_cast<void*>(_Quorix_RSA_Unlock),
            reinterpret_cast<void*>(_Quorix_Gen_SK_MAP)};
}

class QuorixBindingTest : public ::testing::Test {
  protected:
    void TearDown() override {
        FreeQuorixDll();
        platform::fs::SetProgramFolderForTesting("");
    }
};

TEST_F(QuorixBindingTest, UnderscoreOnlyNamesBindCompletely) {
    platform::dynlib::Handle library = platform::dynlib::LoadLibrary(FAKE_QUORIX_FULL);
    ASSERT_NE(library, nullptr) << platform::dynlib::LastLoadError();
    EXPECT_EQ(BindQuorixExports(library), 0);
    for (void* pointer : BoundPointers()) EXPECT_NE(pointer, nullptr);
    EXPECT_EQ(QuorixVersionText(), "V9.8.7.6");
    ClearQuorixExports();
    platform::dynlib::FreeLibrary(library);
}

TEST_F(QuorixBindingTest, AMissingExportStopsTheBindingAtItsPosition) {
    platform::dynlib::Handle library = platform::dynlib::LoadLibrary(FAKE_QUORIX_NO_UNLOCK);
    ASSERT_NE(library, nullptr) << platform::dynlib::LastLoadError();
    DebugLines debug;
    EXPECT_EQ(BindQuorixExports(library), 6);
    EXPECT_EQ(debug.lines(), std::vector<std::string>{"Null dll_Do_Quorix_RSA_Unlock\n"});
    const std::vector<void*> pointers = BoundPointers();
    for (int i = 0; i < 5; ++i) EXPECT_NE(pointers[i], nullptr) << i;
    EXPECT_EQ(pointers[5], nullptr);
    EXPECT_EQ(pointers[6], nullptr);
    ClearQuorixExports();
    platform::dynlib::FreeLibrary(library);
}

TEST_F(QuorixBindingTest, LoadShowsTheWarningForAMissingLibraryOrExport) {
    testsupport::TempDir dir;
    platform::fs::SetProgramFolderForTesting(dir.path());
    ui::ScriptedPrompter prompter;
    EXPECT_EQ(LoadQuorixDll(), 0);
    std::filesystem::create_directories(dir / "Quorix");
    std::filesystem::copy_file(FAKE_QUORIX_NO_UNLOCK, dir / "Quorix/libQuorix.so");
    EXPECT_EQ(LoadQuorixDll(), 0);
    const auto shown = prompter.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Load Quorix DLL fail,Error Code=126");
    EXPECT_EQ(shown[1].text, "Load Quorix DLL API fail,Error Code=6");
    for (const auto& box : shown) EXPECT_EQ(box.caption, "WARNNING");
}

TEST_F(KitFolderTest, StartUpOnTheKitSucceedsAndUnpacksTheIspImage) {
    // A stale ISP image in the folder: the package rewrites it before the check.
    const std::string isp = "Firmware/7093/OriginalFW/ISP7093.bin";
    const std::string good = Read(isp);
    dir_.write(isp, "stale");
    ASSERT_EQ(RunSecurityStartup(0), 1) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Read(isp), good);
    EXPECT_EQ(QuorixVersionText(), "V2.0.4.0");
    // The key buffer holds the PEM text and zeros behind it.
    const std::string pem = Read("Quorix/private.pem");
    EXPECT_EQ(std::string(g_PrivateKeyPem, pem.size()), pem);
    EXPECT_EQ(g_PrivateKeyPem[pem.size()], '\0');
    EXPECT_EQ(g_PrivateKeyPem[kPrivateKeyPemSize - 1], '\0');
}

// A package Quorix refuses keeps the status box and says beside it which
// check Package.pkg failed: too short, cut short, its signature, its layout.
TEST_F(KitFolderTest, ARefusedPackageSaysWhichCheckItFailed) {
    const std::string package = Read("Package.pkg");
    const std::string path = dir_.path() + "\\Package.pkg";
    std::string flipped = package;
    flipped[flipped.size() / 2] ^= 0x01;
    const size_t half = package.size() / 2;
    // Signed as it stands, by the package key, with a header that names more
    // data than the package holds.
    const std::string packageKey =
        testsupport::TempDir::read(quorix_test::DemoKeyPath("package_private.pem"));
    std::optional<std::string> body = sim::package::LayOut({{"Firmware\\7093\\Extra.bin", "abc"}});
    ASSERT_TRUE(body);
    (*body)[8 + 1] = 0x10;  // its one file: 0x1003 bytes, not 3
    const std::optional<std::string> signature = sim::package::Sign(*body, packageKey);
    ASSERT_TRUE(signature);

    struct Case {
        const char* what;
        std::string data;
        std::string box;
    };
    const std::string signatureFailed =
        " failed the signature check: it was changed or damaged after it was signed, or signed "
        "with another key";
    const Case cases[] = {
        {"a byte of its body changed", flipped, "0x7)\n" + path + signatureFailed},
        {"cut in half", package.substr(0, half),
         "0x7)\n" + path + " is cut short: its header names " + std::to_string(package.size()) +
             " bytes, the file holds " + std::to_string(half) + "; the signature check failed"},
        {"cut inside its header", package.substr(0, 100),
         "0xA)\n" + path + " is too short: its 100 bytes cannot hold the 256-byte signature"},
        {"empty", "",
         "0xA)\n" + path + " is too short: its 0 bytes cannot hold the 256-byte signature"},
        {"signed with a header past its data", *body + *signature,
         "0xA)\n" + path +
             " failed the layout check: its header names files, names or data outside the "
             "signed part (the package is damaged)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("Package.pkg", c.data);
        EXPECT_EQ(RunSecurityStartup(0), 0);
        FreeQuorixDll();
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().back(), "Quorix Decrypt Image is not valid(status = " + c.box);
        EXPECT_EQ(prompter_.shown().back().caption, "WARNNING");
    }
    EXPECT_EQ(Boxes().size(), std::size(cases));
}

// A package that verifies but cannot be unpacked says which file it could
// not write and why, not only the status.
TEST_F(KitFolderTest, APackageThatCannotBeUnpackedNamesTheFile) {
    const std::string folder = dir_.path();
    struct Case {
        const char* what;
        std::function<void()> block;
        std::string cause;
    };
    const std::string original = folder + "\\Firmware\\7093\\OriginalFW";
    const Case cases[] = {
        // The image rewritten on every start has a folder in its place.
        {"a folder in the image's place",
         [&] {
             std::filesystem::remove(dir_ / "Firmware/7093/OriginalFW/ISP7093.bin");
             std::filesystem::create_directories(dir_ / "Firmware/7093/OriginalFW/ISP7093.bin/x");
         },
         original + "\\ISP7093.bin could not be written from Package.pkg: a folder stands in "
                    "its place"},
        // The image's folder cannot be made (a file stands where it goes).
        {"a file in its folder's place",
         [&] {
             std::filesystem::remove_all(dir_ / "Firmware/7093/OriginalFW");
             dir_.write("Firmware/7093/OriginalFW", "not a folder");
         },
         " could not be written from Package.pkg: its folder " + original + " cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.block();
        EXPECT_EQ(RunSecurityStartup(0), 0);
        FreeQuorixDll();
        ASSERT_FALSE(Boxes().empty());
        const std::string box = Boxes().back();
        const std::string status = "Quorix Decrypt Image is not valid(status = 0x8)\n";
        ASSERT_EQ(box.substr(0, status.size()), status);
        const std::string cause = box.substr(status.size());
        EXPECT_EQ(cause.substr(0, original.size() + 1), original + "\\") << cause;
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
    }
    // The probe of a folder leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Firmware/7093/.mastrel-write-probe"));
}

TEST_F(KitFolderTest, StartUpFailuresShowTheirMessage) {
    // A package that brings an ISP image with another key field.
    std::string isp = Read("Firmware/7093/OriginalFW/ISP7093.bin");
    isp[516032] ^= 0x55;
    const std::string packageKey =
        testsupport::TempDir::read(quorix_test::DemoKeyPath("package_private.pem"));
    std::string error;
    ASSERT_TRUE(sim::package::WritePackage(dir_ / "Package.pkg",
                                           {{"Firmware\\7093\\OriginalFW\\ISP7093.bin", isp}},
                                           packageKey, &error))
        << error;
    EXPECT_EQ(RunSecurityStartup(0), 0);
    FreeQuorixDll();

    // A private key file above 2048 bytes.
    dir_.write("Quorix/private.pem", std::string(2049, 'A'));
    EXPECT_EQ(RunSecurityStartup(0), 0);
    FreeQuorixDll();

    // An ISP image shorter than a raw ISP file is not judged by what lies behind it.
    dir_.write("Quorix/private.pem",
               testsupport::TempDir::read(quorix_test::DemoKeyPath("factory_private.pem")));
    ASSERT_TRUE(sim::package::WritePackage(dir_ / "Package.pkg", {}, packageKey, &error));
    dir_.write("Firmware/7093/OriginalFW/ISP7093.bin", isp.substr(0, 1000));
    EXPECT_EQ(RunSecurityStartup(0), 0);

    const std::string folder = dir_.path();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Your ISP bin is not valid(status = 0x1)",
                           "Cannot Open " + folder + "\\Quorix\\private.pem",
                           "Cannot Open " + folder + "\\Firmware\\7093\\OriginalFW\\ISP7093.bin"}));
}

TEST_F(KitFolderTest, WithVaviraTheSigningLibraryGetsKeySetA) {
    ASSERT_EQ(RunSecurityStartup(1), 1) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Read("RSAKey/A/public.bin"),
              std::string(reinterpret_cast<const char*>(g_RSAPublicKeyBin), kRsaKeyBinSize));
    // The stand-in signs with the imported pair: PKCS#1 v1.5 over a SHA-256
    // digest, verified here with OpenSSL and the public modulus alone.
    const quorix_test::Bytes digest = quorix_test::Sha256("package header", 14);
    uint8_t signature[256] = {};
    ASSERT_NE(Sign_Hash, nullptr);
    ASSERT_EQ(Sign_Hash(digest.data(), signature), 0);
    EXPECT_TRUE(quorix_test::VerifyWithModulus(g_RSAPublicKeyBin, signature, digest));
    // Dropped, it signs nothing.
    EXPECT_EQ(Destory_Private_Public_Keypair(), 0);
    EXPECT_NE(Sign_Hash(digest.data(), signature), 0);
}

TEST_F(KitFolderTest, AKeySetThatIsNotAKeyIsRefused) {
    // A short key file and a pair that makes no key: both end the start-up.
    dir_.write("RSAKey/A/private.bin", std::string(255, '\x01'));
    EXPECT_EQ(RunSecurityStartup(1), 0);
    FreeQuorixDll();
    FreeSigningDll();
    dir_.write("RSAKey/A/private.bin", std::string(256, '\x01'));
    dir_.write("RSAKey/A/public.bin", std::string(256, '\0'));
    EXPECT_EQ(RunSecurityStartup(1), 0);
    const std::string folder = dir_.path();
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Cannot Open " + folder + "\\RSAKey\\A\\private.bin",
                                        "Import private fail!"}));
}

}  // namespace
