// The signed packages for the Linux tool on the sample kit, each re-parsed and
// its digests and signatures checked with OpenSSL and the key set's public
// modulus alone.
#include "settings/linux_tool_packages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "state/setting_flags.h"
#include "tests/quorix/openssl_helpers.h"
#include "tests/settings/kit_folder.h"

namespace {

using quorix_test::Bytes;

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

class LinuxToolPackagesTest : public settingstest::KitFolderTest {
  protected:
    void SetUp() override {
        KitFolderTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string setting = dir_ / "VUV_IR/Setting.set";
        platform::WritePrivateProfileString("OPTION", "Vavira", "1", setting.c_str());
        LoadTestPageSetting(setting.c_str());
        LoadMainSetting(setting.c_str());
        ASSERT_EQ(RunSecurityStartup(1), 1) << ::testing::PrintToString(Boxes());
    }

    int Create(const char* version = "V1.2.0A", const char* publicKey = "0") {
        platform::WritePrivateProfileString("Others", "PublicKey", publicKey,
                                            (dir_ / "Config/FullProduction.ini").c_str());
        FirmwareSetConfig config;
        if (!LoadFirmwareSetConfig("FullProduction", config)) return -1;
        return CreateRSABinFiles(config, version);
    }
    std::string Package(int kind) const {
        return Read(std::string("File For Linux Tool/RSABin/") + PackageFileName(kind));
    }

    // The signature at `at` over the SHA-256 of `length` bytes of data,
    // verified with the modulus.
    static bool Verifies(const std::string& data, size_t length, const std::string& signature,
                         const std::string& modulus) {
        const Bytes digest = quorix_test::Sha256(data.data(), length);
        return quorix_test::VerifyWithModulus(reinterpret_cast<const uint8_t*>(modulus.data()),
                                              reinterpret_cast<const uint8_t*>(signature.data()),
                                              digest);
    }
    static std::string Sha(const std::string& s, size_t at, size_t length) {
        const Bytes d = quorix_test::Sha256(s.data() + at, length);
        return std::string(d.begin(), d.end());
    }

    void ExpectHeader(const std::string& package, int kind, const std::string& publicKey,
                      uint8_t keyBit) {
        SCOPED_TRACE(kind);
        const std::string h = package.substr(0, 1024);
        EXPECT_EQ(h.substr(0, 4), std::string("\0\x04\0\0", 4));
        EXPECT_EQ(h.substr(4, 28), std::string(28, '\xFF'));
        const bool isp = kind == kPackageIsp || kind == kPackageRdtIsp;
        EXPECT_EQ(U32(h, 32), isp ? 4u : static_cast<uint32_t>(kind));
        const bool headerOnly = kind == kPackageUnlockAccess || kind == kPackageInvalidKeyFlag;
        EXPECT_EQ(U32(h, 36), headerOnly ? 0xFFFFFFFFu : 1024u);
        EXPECT_EQ(h.substr(496, 256), publicKey);
        EXPECT_EQ(U32(h, 752), 0xDDBBCCAAu);
        EXPECT_EQ(static_cast<uint8_t>(h[756]), keyBit);
        EXPECT_EQ(h.substr(757, 11), std::string(11, '\xFF'));
        std::string signedPart = h.substr(0, 768);
        // The unlock file is signed over the PSID that its bytes 128..159 no
        // longer show (the kit's PSID is empty).
        if (kind == kPackageUnlockAccess) {
            EXPECT_EQ(h.substr(128, 32), std::string(32, '\xFF'));
            signedPart.replace(128, 32, std::string(32, '\0'));
        }
        EXPECT_TRUE(Verifies(signedPart, 768, h.substr(768, 256), publicKey));
    }
};

TEST_F(LinuxToolPackagesTest, EveryPackageIsSignedWithTheChosenKeySet) {
    ASSERT_EQ(Create(), 1) << ::testing::PrintToString(Boxes());
    const std::string publicA = Read("RSAKey/A/public.bin");
    const std::string source = "Firmware/7093/OriginalFW/";

    const std::map<int, std::pair<uint32_t, std::string>> layouts = {
        {kPackageDramSet, {0x1C00, std::string("\0\0\x08\x40", 4)}},
        {kPackageMpisp, {0x28000, std::string("\xA0\x20\x04\x40", 4)}},
        {kPackagePretest, {0x23800, std::string("\0\0\x02\x80", 4)}}};
    for (const auto& [kind, layout] : layouts) {
        const std::string package = Package(kind);
        ASSERT_EQ(package.size(), 1024u + layout.first) << kind;
        ExpectHeader(package, kind, publicA, 1);
        EXPECT_EQ(U32(package, 40), layout.first);
        EXPECT_EQ(package.substr(44, 4), layout.second);
        EXPECT_EQ(package.substr(48, 32), Sha(package, 1024, layout.first)) << kind;
    }
    // DRAM and MPISP images as they are in the firmware folder, zeros behind.
    std::string dram = Read(source + "DRAMSET7093.bin");
    EXPECT_EQ(Package(kPackageDramSet).substr(1024), dram);
    std::string mpisp = Read(source + "MPISP7093.bin");
    EXPECT_EQ(Package(kPackageMpisp).substr(1024), mpisp);

    // The pretest package: the pretest image with the signed boot ISP at 0x20000.
    const std::string pretest = Package(kPackagePretest);
    const std::string boot = pretest.substr(1024 + 0x20000, 14336);
    EXPECT_EQ(pretest.substr(1024, 0x1E000), Read(source + "PTEST7093.bin"));
    EXPECT_EQ(boot.substr(6576, 11), std::string("\x80\x09\x15\x15\x15\x54\x54\x60\0\0\x03", 11));
    EXPECT_EQ(boot.substr(6608, 32), Sha(boot, 7168, 14336 - 7168));
    EXPECT_EQ(boot.substr(6640, 256), publicA);
    EXPECT_TRUE(Verifies(boot, 6912, boot.substr(6912, 256), publicA));
    const std::string bootSource = Read(source + "BootISP7093.bin");
    EXPECT_EQ(boot.substr(0, 6576), bootSource.substr(0, 6576));
    EXPECT_EQ(boot.substr(7168), bootSource.substr(7168));

    // ISP and RDT packages: header digests of the front and the body, the
    // image's own key block and bottom signature.
    for (int kind : {kPackageIsp, kPackageRdtIsp}) {
        SCOPED_TRACE(kind);
        const std::string package = Package(kind);
        ASSERT_EQ(package.size(), 1024u + 0xA0400);
        ExpectHeader(package, kind, publicA, 1);
        EXPECT_EQ(U32(package, 40), 0x400u);
        EXPECT_EQ(U32(package, 80), static_cast<uint32_t>(kind));
        EXPECT_EQ(U32(package, 84), 0x800u);
        EXPECT_EQ(U32(package, 88), 655360u);
        const std::string image = package.substr(1024);
        EXPECT_EQ(package.substr(48, 32), Sha(image, 0, 1024));
        EXPECT_EQ(package.substr(96, 32), Sha(image, 1024, 655360));
        EXPECT_EQ(image.substr(655856, 256), publicA);
        EXPECT_EQ(U32(image, 656112), 0xDDBBCCAAu);
        EXPECT_TRUE(Verifies(image, 656128, image.substr(656128, 256), publicA));
        const std::string raw =
            Read(source + (kind == kPackageIsp ? "ISP7093.bin" : "ISP_SelfTest.bin"));
        EXPECT_EQ(image.substr(0, 655856), raw.substr(0, 655856));
    }
    ExpectHeader(Package(kPackageUnlockAccess), kPackageUnlockAccess, publicA, 1);
    ExpectHeader(Package(kPackageInvalidKeyFlag), kPackageInvalidKeyFlag, publicA, 1);
    EXPECT_EQ(Package(kPackageUnlockAccess).size(), 1024u);

    const std::string efuse = Read("File For Linux Tool/RSABin/DownloadefuseKey.bin");
    ASSERT_EQ(efuse.size(), 1024u);
    EXPECT_EQ(U32(efuse, 0), 7u);
    EXPECT_EQ(efuse.substr(4, 256), publicA);
    EXPECT_EQ(efuse.substr(260, 256), Read("RSAKey/B/public.bin"));
    EXPECT_EQ(efuse.substr(516, 256), Read("RSAKey/C/public.bin"));
    EXPECT_EQ(efuse.substr(772), std::string(252, '\0'));

    // Header files: the DRAM one with the packed DRAM options (DRAMSetting 1;
    // DRAMSize 2, DRAMVENDOR 2 << 4, DRAMCLOCK 3 << 7 cut to a byte).
    const std::string dramHeader = Read("File For Linux Tool/RSABin/DRAMSetH_RSA.bin");
    ASSERT_EQ(dramHeader.size(), 512u);
    EXPECT_EQ(dramHeader.substr(0, 10), std::string("\xF0\x27\0\0\0\0\0\x70\x01\x40", 10));
    EXPECT_EQ(static_cast<uint8_t>(dramHeader[16]), 1);
    EXPECT_EQ(static_cast<uint8_t>(dramHeader[17]), static_cast<uint8_t>(2 | 2 << 4 | 3 << 7));
    EXPECT_EQ(Read("File For Linux Tool/RSABin/ISPH_RSA.bin").substr(0, 10),
              std::string("\xF0\x27\0\0\0\0\0\0\x02\x80", 10));
    const std::string pretHeader = Read("File For Linux Tool/RSABin/PRETH_RSA.bin");
    EXPECT_EQ(pretHeader.substr(304, 12), "VX2612000001");
    EXPECT_EQ(pretHeader.substr(340, 21), "VX7093 SATA SSD 512GB");
}

TEST_F(LinuxToolPackagesTest, KeySetFollowsTheConfiguration) {
    ASSERT_EQ(Create("V1.2.0A", "1"), 1) << ::testing::PrintToString(Boxes());
    ExpectHeader(Package(kPackageMpisp), kPackageMpisp, Read("RSAKey/B/public.bin"), 2);
    ASSERT_EQ(Create("V1.2.0A", "2"), 1) << ::testing::PrintToString(Boxes());
    ExpectHeader(Package(kPackageMpisp), kPackageMpisp, Read("RSAKey/C/public.bin"), 4);
    // A set that does not exist is refused with the configuration, before
    // anything is signed: the packages of set C stand.
    const std::string before = Package(kPackageMpisp);
    EXPECT_EQ(Create("V1.2.0A", "5"), -1);
    const std::string box = Boxes().back();
    EXPECT_NE(box.find("FullProduction.ini has values that can't be used as written"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("[Others] PublicKey: \"5\" is not a decimal number from 0 to 2"),
              std::string::npos)
        << box;
    EXPECT_EQ(Package(kPackageMpisp), before);
}

TEST_F(LinuxToolPackagesTest, FailuresLeaveTheFolderAsItWas) {
    ASSERT_EQ(Create(), 1);
    const std::string before = Package(kPackageIsp);
    EXPECT_EQ(Create("V1.2.0B"), 0);
    EXPECT_EQ(Boxes().back(), "Please Check FW Version(G).");
    EXPECT_EQ(prompter_.shown().back().caption, "Warnning!");

    std::filesystem::remove(dir_ / "Firmware/7093/OriginalFW/BootISP7093.bin");
    EXPECT_EQ(Create("V1.2.0A", "1"), 0);
    EXPECT_EQ(Boxes().back(),
              "Cannot Open " + dir_.path() + "\\Firmware\\7093\\OriginalFW\\BootISP7093.bin");
    // Nothing of the failed run reached the folder: set A's files stand.
    EXPECT_EQ(Package(kPackageIsp), before);
    EXPECT_EQ(Package(kPackageMpisp).substr(496, 256), Read("RSAKey/A/public.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "File For Linux Tool/RSABin.building"));
}

// An ISP source shorter than the package's image would be signed with zeros
// for its missing tail: it is refused, and the set made before stands.
TEST_F(LinuxToolPackagesTest, AShortIspSourceIsRefused) {
    ASSERT_EQ(Create(), 1) << ::testing::PrintToString(Boxes());
    const std::string before = Package(kPackageIsp);
    const std::string beforeRdt = Package(kPackageRdtIsp);
    const std::string beforeUnlock = Package(kPackageUnlockAccess);
    struct Case {
        const char* source;
        size_t length;
    };
    const Case cases[] = {{"ISP7093.bin", kPackageIspImageSize - 1},
                          {"ISP7093.bin", 655856},  // up to its key block
                          {"ISP_SelfTest.bin", kPackageIspImageSize - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " of " + std::to_string(c.length));
        const std::string name = std::string("Firmware/7093/OriginalFW/") + c.source;
        const std::string whole = Read(name);
        ASSERT_EQ(whole.size(), kPackageIspImageSize);
        dir_.write(name, whole.substr(0, c.length));
        EXPECT_EQ(Create(), 0);
        EXPECT_EQ(Boxes().back(),
                  "Cannot Open " + dir_.path() + "\\Firmware\\7093\\OriginalFW\\" + c.source);
        EXPECT_EQ(prompter_.shown().back().caption, "WARNNING");
        EXPECT_EQ(Package(kPackageIsp), before);
        EXPECT_EQ(Package(kPackageRdtIsp), beforeRdt);
        EXPECT_EQ(Package(kPackageUnlockAccess), beforeUnlock);
        dir_.write(name, whole);
    }
    // Whole again, it builds.
    EXPECT_EQ(Create(), 1) << ::testing::PrintToString(Boxes());
}

// The pretest header file carries the drive parameter block's identity and
// RDT bytes where the Linux tool looks for them, from the configuration.
TEST_F(LinuxToolPackagesTest, PretestHeaderFileCarriesTheConfiguredIdentityAndRdtBytes) {
    const std::string file = dir_ / "Config/FullProduction.ini";
    const std::string psid = "PSID0123456789ABCDEFGHIJKLMNOPQR";
    const std::string msid = "MSID0123456789AB";
    const std::map<std::string, std::string> cid = {{"AES", "1"},
                                                    {"TCG", "1"},
                                                    {"PSID", psid},
                                                    {"MSID", msid},
                                                    {"WWN", "1"},
                                                    {"WWN16", "0"},
                                                    {"WWNStr", "5000C500A1B2C3D4"},
                                                    {"RDTAccessMethod", "1"},
                                                    {"DoRDT", "1"},
                                                    {"DoLTS", "0"},
                                                    {"RDTHours", "48"},
                                                    {"RDTTempFailTH", "0"},
                                                    {"LTSSetupTime", "5"},
                                                    {"LTSTestTime", "6"},
                                                    {"RDTECCFailTH", "11"},
                                                    {"RDTEraseFailTH", "12"},
                                                    {"RDTProgramFailTH", "13"},
                                                    {"RDTLoops", "3"},
                                                    {"RDTErrCntTH", "20"},
                                                    {"RDTSLCErrBitsTH", "40"}};
    for (const auto& [key, value] : cid) {
        platform::WritePrivateProfileString("CID", key.c_str(), value.c_str(), file.c_str());
    }
    platform::WritePrivateProfileString("TEST", "DownloadNoRaidISP", "1", file.c_str());
    SettingFlags.ShowNoRAIDISP = 1;
    ASSERT_EQ(Create(), 1) << ::testing::PrintToString(Boxes());

    const std::string h = Read("File For Linux Tool/RSABin/PRETH_RSA.bin");
    ASSERT_EQ(h.size(), 512u);
    EXPECT_EQ(h.substr(256, 32), psid);
    EXPECT_EQ(h.substr(288, 16), msid);
    EXPECT_EQ(h.substr(324, 16),
              std::string("\x50\x00\xC5\x00\xA1\xB2\xC3\xD4", 8) + std::string(8, '\0'));
    EXPECT_EQ(h.substr(380, 13),
              std::string("\x06\x30\xFF\x05\x06\x01\x0B\x0C\x0D\x03\x15\x03\x29", 13));
    EXPECT_EQ(h.substr(393, 448 - 393), std::string(448 - 393, '\0'));
}

// A signed run's pretest key record is the block the pretest package's
// header file carries: the same SATA signal values, taken from the ISP
// source when the configuration does not set them.
TEST_F(LinuxToolPackagesTest, TheRunsPretestKeyRecordCarriesTheIspSourcesSignalValues) {
    const std::string source = dir_ / "Firmware/7093/OriginalFW/ISP7093.bin";
    std::string isp = Read("Firmware/7093/OriginalFW/ISP7093.bin");
    ASSERT_GT(isp.size(), 480u);
    const std::string signal = "\x15\x16\x17\x51\x52\x53";
    isp.replace(464, 6, signal);
    isp[479] = '\x2A';
    dir_.write("Firmware/7093/OriginalFW/ISP7093.bin", isp);
    // The configuration leaves the signal values to the firmware.
    platform::WritePrivateProfileString("OPTION", "ShowSataSignalAdjustment", "0",
                                        (dir_ / "VUV_IR/Setting.set").c_str());
    ASSERT_EQ(Create(), 1) << ::testing::PrintToString(Boxes());

    FirmwareSetConfig config;
    ASSERT_EQ(LoadFirmwareSetConfig("FullProduction", config), 1);
    ASSERT_EQ(config.flags.ShowSataSignalAdjustment, 0);
    uint8_t options[2] = {};
    uint8_t record[kDriveParamBlockSize] = {};
    ASSERT_EQ(BuildSignedRunRecords(config, options, record), RunRecords::kBuilt);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record) + 38, 6), signal);
    // Bytes 0..239 of the record are what the header file holds from byte 16.
    const std::string header = Read("File For Linux Tool/RSABin/PRETH_RSA.bin");
    ASSERT_EQ(header.size(), 512u);
    EXPECT_EQ(header.substr(16, 240), std::string(reinterpret_cast<const char*>(record), 240));

    // Without its ISP source a run has no signal values to give: no record.
    std::filesystem::remove(source);
    std::memset(record, 0x77, sizeof record);
    EXPECT_EQ(BuildSignedRunRecords(config, options, record), RunRecords::kNoIspSource);
    EXPECT_EQ(record[38], 0);
}

// The signing library's Sign_Hash, failing on one call of a run (counted
// from 1) and signing every other one as the library does.
SigningSignHashFn g_librarySign = nullptr;
int g_signCalls = 0;
int g_signFailsOn = 0;
int SignFailingOnce(const unsigned char* digest32, unsigned char* signature256) {
    if (++g_signCalls == g_signFailsOn) {
        std::memset(signature256, 0x5A, 256);  // what a failed signer may leave
        return 3;
    }
    return g_librarySign(digest32, signature256);
}

// A run signs, in order: the MPISP and DRAM headers (1, 2), the boot ISP and
// the pretest header (3, 4), the ISP and RDT images and headers (5 to 8),
// then the unlock and invalid-key flag files (9, 10). Whichever fails, the
// run stops there with its message and no key-flag file is written.
TEST_F(LinuxToolPackagesTest, AFailedSignatureEndsTheRunWithoutKeyFlagFiles) {
    ASSERT_NE(Sign_Hash, nullptr);
    g_librarySign = Sign_Hash;
    Sign_Hash = SignFailingOnce;
    const std::filesystem::path folder = dir_ / "File For Linux Tool/RSABin";
    struct Case {
        int failsOn;
        const char* message;
        const char* caption;  // nullptr: not checked
    };
    const Case cases[] = {
        {1, "Sign hash fail!!", nullptr},
        {3, "Boot ISP Sign hash fail!!", nullptr},
        {4, "Sign hash fail!!", nullptr},
        {5, "ISP bottom Sign hash fail!!", nullptr},
        {8, "ISP header Sign hash fail!!", nullptr},
        {9, "Sign hash fail!!", "Error"},
        {10, "Sign hash fail!!", "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failsOn);
        std::filesystem::remove_all(folder);
        g_signCalls = 0;
        g_signFailsOn = c.failsOn;
        const size_t shown = Boxes().size();
        EXPECT_EQ(Create(), 0);
        ASSERT_EQ(Boxes().size(), shown + 1) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(Boxes().back(), c.message);
        if (c.caption != nullptr) {
            EXPECT_EQ(prompter_.shown().back().caption, c.caption);
        }
        EXPECT_EQ(g_signCalls, c.failsOn) << "nothing is signed after the failure";
        EXPECT_FALSE(std::filesystem::exists(folder / "UnlockAccess.bin"));
        EXPECT_FALSE(std::filesystem::exists(folder / "SetInvalidKeyFlag.bin"));
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_FALSE(std::filesystem::exists(dir_ / "File For Linux Tool/RSABin.building"));
    }

    // Over a set made before, the failed run leaves its key-flag files as
    // they were.
    g_signCalls = 0;
    g_signFailsOn = 0;
    ASSERT_EQ(Create(), 1) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(g_signCalls, 10);
    const std::string unlock = Package(kPackageUnlockAccess);
    const std::string invalid = Package(kPackageInvalidKeyFlag);
    for (int failsOn : {9, 10}) {
        g_signCalls = 0;
        g_signFailsOn = failsOn;
        EXPECT_EQ(Create("V1.2.0A", "1"), 0);
        EXPECT_EQ(Boxes().back(), "Sign hash fail!!");
        EXPECT_EQ(Package(kPackageUnlockAccess), unlock) << failsOn;
        EXPECT_EQ(Package(kPackageInvalidKeyFlag), invalid) << failsOn;
    }
}

// The DriveParamBlock from byte 304 on, byte by byte: zero up to the PSID at
// 512 (32), the MSID at 544 (16), the WWN field at 580 (16), the RDT bytes
// 636..648. The serial (560) and the model (596) are left out here.
TEST(LinuxToolLayoutTest, DriveParamBlockIdentityAndRdtBytes) {
    const std::string psid = "PSID0123456789ABCDEFGHIJKLMNOPQR";
    const std::string msid = "MSID0123456789AB";
    struct Case {
        const char* what;
        int wwn, wwn16;
        const char* wwnText;
        std::vector<uint8_t> wwnField;  // bytes 580..595
        int access, doRdt, doLts, temp, noRaid;
        std::vector<uint8_t> rdt;  // bytes 636..648
    };
    const std::vector<uint8_t> hexWwn = {0x50, 0x00, 0xC5, 0x00, 0xA1, 0xB2, 0xC3, 0xD4,
                                         0,    0,    0,    0,    0,    0,    0,    0};
    const std::string text16 = "5000c500A1B2C3D4";
    const std::vector<uint8_t> textWwn(text16.begin(), text16.end());
    // RDTHours 48, LTSSetupTime 5, LTSTestTime 6, RDTECCFailTH 11,
    // RDTEraseFailTH 12, RDTProgramFailTH 13, RDTLoops 3, RDTErrCntTH 20,
    // RDTSLCErrBitsTH 40 in every case.
    const Case cases[] = {
        {"hex WWN, every RDT flag",
         1,
         0,
         "5000C500A1B2C3D4",
         hexWwn,
         1,
         1,
         1,
         70,
         1,
         {0x0E, 48, 89, 5, 6, 1, 11, 12, 13, 3, 21, 3, 41}},
        {"hex WWN wins over WWN16, lower-case text",
         1,
         1,
         "5000c500a1b2c3d4",
         hexWwn,
         1,
         0,
         0,
         0,
         0,
         {0x02, 48, 0xFF, 5, 6, 0, 11, 12, 13, 3, 21, 3, 41}},
        {"16-character WWN text",
         0,
         1,
         "5000c500A1B2C3D4",
         textWwn,
         0,
         1,
         0,
         1,
         0,
         {0x04, 48, 20, 5, 6, 0, 11, 12, 13, 3, 21, 3, 41}},
        {"no WWN",
         0,
         0,
         "5000C500A1B2C3D4",
         std::vector<uint8_t>(16, 0),
         0,
         0,
         1,
         0,
         1,
         {0x08, 48, 0xFF, 5, 6, 1, 11, 12, 13, 3, 21, 3, 41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareSetConfig config;
        ConfigOptions& o = config.options;
        std::memcpy(o.PSID, psid.data(), 32);
        std::memcpy(o.MSID, msid.data(), 16);
        std::snprintf(o.WWNStr, sizeof o.WWNStr, "%s", c.wwnText);
        o.WWN = c.wwn;
        o.WWN16 = c.wwn16;
        o.RDTAccessMethod = c.access;
        o.DoRDT = c.doRdt;
        o.DoLTS = c.doLts;
        o.RDTTempFailTH = c.temp;
        o.DownloadNoRaidISP = c.noRaid;
        o.RDTHours = 48;
        o.LTSSetupTime = 5;
        o.LTSTestTime = 6;
        o.RDTECCFailTH = 11;
        o.RDTEraseFailTH = 12;
        o.RDTProgramFailTH = 13;
        o.RDTLoops = 3;
        o.RDTErrCntTH = 20;
        o.RDTSLCErrBitsTH = 40;
        std::snprintf(o.SERIALBEGIN, sizeof o.SERIALBEGIN, "%s", "SN0001");
        std::snprintf(o.MODELSTRING, sizeof o.MODELSTRING, "%s", "MODEL");

        std::vector<uint8_t> expected(kDriveParamBlockSize, 0);
        std::copy(psid.begin(), psid.end(), expected.begin() + 512);
        std::copy(msid.begin(), msid.end(), expected.begin() + 544);
        std::copy(c.wwnField.begin(), c.wwnField.end(), expected.begin() + 580);
        std::copy(c.rdt.begin(), c.rdt.end(), expected.begin() + 636);

        uint8_t block[kDriveParamBlockSize];
        std::memset(block, 0xA5, sizeof block);
        const uint8_t signal[7] = {};
        BuildDriveParamBlock(config, 1000, signal, block);
        for (size_t at = 304; at < kDriveParamBlockSize; ++at) {
            if ((at >= 560 && at < 580) || (at >= 596 && at < 636)) continue;
            EXPECT_EQ(block[at], expected[at]) << "byte " << at;
        }
    }
}

TEST(LinuxToolLayoutTest, CheckPackageIdReadsTheKindFields) {
    testsupport::TempDir dir;
    uint8_t header[1024];
    const uint8_t key[256] = {};
    for (int kind : {kPackageDramSet, kPackageIsp, kPackageRdtIsp, kPackageUnlockAccess}) {
        BuildPackageHeader(kind, 0, key, header);
        dir.write(PackageFileName(kind), std::string(reinterpret_cast<char*>(header), 1024));
        EXPECT_EQ(CheckPackageId(dir.path(), kind), 1) << kind;
    }
    // An ISP header carrying the RDT kind in its second field is refused.
    BuildPackageHeader(kPackageRdtIsp, 0, key, header);
    dir.write(PackageFileName(kPackageIsp), std::string(reinterpret_cast<char*>(header), 1024));
    EXPECT_EQ(CheckPackageId(dir.path(), kPackageIsp), 0);
    EXPECT_EQ(CheckPackageId(dir.path(), kPackageMpisp), 0);  // no file
}

}  // namespace
