// Binding Quorix by name, the start-up security sequence on the sample kit,
// and the outside signing library's stand-in.
#include "settings/quorix_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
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

TEST_F(KitFolderTest, ATamperedPackageStopsTheStartUp) {
    std::string package = Read("Package.pkg");
    package[package.size() / 2] ^= 0x01;
    dir_.write("Package.pkg", package);
    EXPECT_EQ(RunSecurityStartup(0), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Quorix Decrypt Image is not valid(status = 0x7)");
    EXPECT_EQ(prompter_.shown()[0].caption, "WARNNING");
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
