// The firmware set built on the sample kit, checked byte by byte against the
// layout: CSS headers and bin tables, bin headers from CSSDef.SET, the pieces'
// bytes where nothing is patched, the patched fields, digests recomputed here
// and the ISP signature verified with OpenSSL directly. Then the inputs that
// must stop a build, each leaving "\CSS\" as it was.
#include "settings/firmware_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/quorix/openssl_helpers.h"
#include "tests/quorix/support.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/raw_reads.h"

namespace {

using quorix_test::Bytes;
using settingstest::KitFolderTest;

uint32_t U32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

std::string Sha(const std::string& s, size_t at, size_t length) {
    const Bytes d = quorix_test::Sha256(s.data() + at, length);
    return std::string(d.begin(), d.end());
}

// ATA string order: pairs swapped, blanks behind.
std::string Swapped(std::string text, size_t length) {
    text.resize(length, ' ');
    for (size_t i = 0; i + 1 < length; i += 2) std::swap(text[i], text[i + 1]);
    return text;
}

// Equal outside the listed (offset, length) ranges.
void ExpectSameExcept(const std::string& actual, size_t actualAt, const std::string& expected,
                      size_t expectedAt, size_t length,
                      std::vector<std::pair<size_t, size_t>> skips, const char* what) {
    size_t at = 0;
    std::sort(skips.begin(), skips.end());
    skips.push_back({length, 0});
    for (const auto& [from, count] : skips) {
        if (from > at) {
            EXPECT_EQ(
                actual.compare(actualAt + at, from - at, expected, expectedAt + at, from - at), 0)
                << what << ": bytes " << at << ".." << from << " differ from the source";
        }
        at = std::max(at, from + count);
    }
}

class FirmwareSetTest : public KitFolderTest {
  protected:
    void SetUp() override {
        KitFolderTest::SetUp();
        if (HasFatalFailure()) return;
        LoadTestPageSetting((dir_ / "VUV_IR/Setting.set").c_str());
    }

    // Loads the configuration, binds Quorix and builds as the command-line
    // road does. The builder's result.
    int Build(const char* configName = "FullProduction") {
        FirmwareSetConfig config;
        if (!LoadFirmwareSetConfig(configName, config)) return -1;
        if (!PrepareQuorixForBuild()) return -2;
        FirmwareSetBuilder builder(config);
        return builder.GenerateCSSFiles();
    }

    std::map<std::string, std::string> Snapshot(const std::string& folder) const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder)) {
            files[entry.path().filename().string()] =
                Read(folder + "/" + entry.path().filename().string());
        }
        return files;
    }

    std::string Piece(const std::string& name) const {
        return Read("Firmware/7093/OriginalFW/" + name);
    }

    // The CSS header: zero, the entries given, 0xFF behind them.
    void ExpectHeader(const std::string& image, std::vector<std::pair<uint32_t, uint32_t>> bins) {
        ASSERT_GE(image.size(), 1024u);
        EXPECT_EQ(image.substr(0, 656), std::string(656, '\0'));
        for (size_t i = 0; i < 7; ++i) {
            const size_t entry = 656 + 48 * i;
            if (i < bins.size()) {
                EXPECT_EQ(U32(image, entry), bins[i].first) << i;
                EXPECT_EQ(U32(image, entry + 4), bins[i].second) << i;
                EXPECT_EQ(image.substr(entry + 8, 8), std::string(8, '\0'));
                const uint32_t h = U32(image, bins[i].second);
                const uint32_t s = U32(image, bins[i].second + 4);
                EXPECT_EQ(image.substr(entry + 16, 32), Sha(image, bins[i].second, h + s))
                    << "digest of bin " << i;
            } else {
                EXPECT_EQ(image.substr(entry, 48), std::string(48, '\xFF')) << i;
            }
        }
        EXPECT_EQ(image.substr(992, 32), std::string(32, '\xFF'));
    }

    // A bin header: the CSSDef.SET words, zero up to its length.
    void ExpectBinHeader(const std::string& image, size_t at, std::vector<uint32_t> words,
                         uint32_t length, bool restZero = true) {
        words.resize(8, 0);
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(U32(image, at + 4 * i), words[i]) << "header word " << i << " at " << at;
        }
        if (restZero) {
            EXPECT_EQ(image.substr(at + 32, length - 32), std::string(length - 32, '\0'));
        }
    }
};

TEST_F(FirmwareSetTest, KitBuildMatchesTheLayoutByteByByte) {
    ASSERT_EQ(Build(), 1) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    const auto css = Snapshot("CSS");
    EXPECT_EQ(css.size(), 5u);
    EXPECT_FALSE(css.count("SPI7093.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS.building"));

    // Shim: one bin, the piece from its start.
    const std::string shim = css.at("Shim7093.bin");
    ASSERT_EQ(shim.size(), 1024u + 0x200 + 0x8000);
    ExpectHeader(shim, {{8, 1024}});
    ExpectBinHeader(shim, 1024, {0x200, 0x8000, 0x40010000}, 0x200);
    EXPECT_EQ(shim.substr(1024 + 0x200), Piece("Shim7093.bin"));

    // MP and MPISP_Debug: DRAM bin and MPISP bin with the parameter block.
    const std::string dram = Piece("DRAMSET7093.bin");
    std::string pretest = Piece("PTEST7093.bin");
    const std::string boot = Piece("BootISP7093.bin");
    pretest.resize(std::max<size_t>(pretest.size(), 120864 + boot.size() + 32), '\0');
    pretest.replace(120864, boot.size(), boot);
    const uint32_t mpispBin = 1024 + 0x200 + 0x1BE0;
    for (const auto& [file, source] : {std::pair{"MP7093.bin", "MPISP7093.bin"},
                                       std::pair{"MPISP7093_Debug.bin", "MPISP_Debug.bin"}}) {
        SCOPED_TRACE(file);
        const std::string mp = css.at(file);
        ASSERT_EQ(mp.size(), mpispBin + 0x400 + 0x27FE0 + 0x21000);
        ExpectHeader(mp, {{1, 1024}, {2, mpispBin}});
        // DRAM options at byte 12: DRAMSetting 1 | DRAMVENDOR 2 << 1 | DRAMSize 2 << 4,
        // DRAMCLOCK 1 << 4.
        ExpectBinHeader(mp, 1024, {0x200, 0x1BE0, 0x40080000, 0x1025}, 0x200);
        EXPECT_EQ(mp.compare(1024 + 0x200, 0x1BE0, dram, 32, 0x1BE0), 0);
        // Its header also holds the parameter block and the flash record.
        ExpectBinHeader(mp, mpispBin, {0x400, 0x48FE0, 0x400420A0, 0, 0x27FE0, 0x21000}, 0x400,
                        false);
        const std::string mpisp = Piece(source);
        const size_t data = mpispBin + 0x400;
        EXPECT_EQ(mp.compare(data, 0x27FE0, mpisp, 32, 0x27FE0), 0);
        const size_t tag = data + 0x27FE0 + 116736;
        EXPECT_EQ(mp.substr(tag, 16), "VRXSSDRetryTable");
        ExpectSameExcept(mp, data + 0x27FE0, pretest, 32, 0x21000, {{116736, 16}}, "pretest");

        // Parameter block (bin byte 32) and the flash record behind it.
        const std::string block = mp.substr(mpispBin + 32, 176);
        EXPECT_EQ(static_cast<uint8_t>(block[1]), 2);  // capacity set
        EXPECT_EQ(static_cast<uint8_t>(block[2]), 1);  // PRETEST_OPTION 0
        EXPECT_EQ(U32(block, 8), 97696368u + 1953504u * (512 - 50));
        EXPECT_EQ(block.substr(16, 8), std::string(8, '\xFF'));
        EXPECT_EQ(static_cast<uint8_t>(block[24]), 1 | 8);       // DRAMCLOCK, DRAMSetting << 3
        EXPECT_EQ(static_cast<uint8_t>(block[25]), 2 | 2 << 4);  // DRAMVENDOR, DRAMSize
        EXPECT_EQ(static_cast<uint8_t>(block[31]), 1);           // EnableDramECC
        EXPECT_EQ(block.substr(38, 6), std::string("\x15\x15\x15\x54\x54\x60"));
        EXPECT_EQ(block.substr(79, 4), std::string("\0\x1E\0\x01", 4));
        EXPECT_EQ(block.substr(96, 40), Swapped("VX7093 SATA SSD 512GB", 40));
        EXPECT_EQ(static_cast<uint8_t>(block[171]), 1 << 2);  // FlashDDRSpeed 2
        EXPECT_EQ(block.substr(174, 2), "\xFF\xFF");
        // Record bytes 64..879 from bin byte 208; the ID first.
        EXPECT_EQ(mp.substr(mpispBin + 208, 6), std::string("\x2C\xC4\xE5\x32\xAA\x04"));
        // Byte 194 takes the output strength (ODS_VALUE 2) in its high half.
        EXPECT_EQ(static_cast<uint8_t>(mp[mpispBin + 208 + 194 - 64]) >> 4, 2);
    }

    // ISP and SelfTest: CID bin from the source's front, ISP bin from its byte 1024.
    const uint32_t ispBin = 1024 + 0x400 + 0x1FC00;
    for (const auto& [file, source] : {std::pair{"ISP7093.bin", "ISP7093.bin"},
                                       std::pair{"SelfTest7093.bin", "ISP_SelfTest.bin"}}) {
        SCOPED_TRACE(file);
        const bool signedImage = std::string(file) == "ISP7093.bin";
        const std::string isp = css.at(file);
        ASSERT_EQ(isp.size(), signedImage ? 789504u : ispBin + 0x400 + 0xA0000 + 992u);
        ExpectHeader(isp, {{4, 1024}, {5, ispBin}});
        ExpectBinHeader(isp, 1024, {0x400, 0x1FC00, 0x80000000}, 0x400);
        const std::string raw = Piece(source);
        const size_t cid = 1024 + 0x400;
        ExpectSameExcept(isp, cid, raw, 0, 0x1FC00,
                         {{53, 32},
                          {101, 16},
                          {192, 62},
                          {268, 20},
                          {296, 40},
                          {344, 10},
                          {384, 208},
                          {704, 64},
                          {768, 224}},
                         "CID bin");
        EXPECT_EQ(isp.substr(cid + 268, 20), Swapped("VX2612000001", 20));
        EXPECT_EQ(isp.substr(cid + 296, 40), Swapped("VX7093 SATA SSD 512GB", 40));
        EXPECT_EQ(isp.substr(cid + 344, 8), Swapped("V1.2.0A", 8));
        EXPECT_EQ(isp.substr(cid + 352, 2), std::string("\x40\x00", 2));
        EXPECT_EQ(isp.substr(cid + 704, 18), "B27B_TLC_512Gb_4CE");
        EXPECT_EQ(isp.substr(cid + 768, 12), "2C,C4,E5,32,");
        EXPECT_EQ(static_cast<uint8_t>(isp[cid + 397]), 85);  // thermal stages
        EXPECT_EQ(static_cast<uint8_t>(isp[cid + 398]), 100);
        EXPECT_EQ(U32(isp, cid + 414) & 0xFFFF, 146u + 2 * (20 - 13));  // system clock 20
        EXPECT_EQ(static_cast<uint8_t>(isp[cid + 441]), 70 + 19);

        // Bytes 8..15 come from the source.
        ExpectBinHeader(isp, ispBin, {0x400, 0xA0000, U32(raw, 8), U32(raw, 12)}, 0x400);
        const size_t data = ispBin + 0x400;
        const size_t identify = 131072;
        const size_t page = 517152 - data;
        ExpectSameExcept(isp, data, raw, 1024, 0xA0000,
                         {{identify, 512}, {page, 1024}, {515056 - 1024, 32}}, "ISP bin");
        const std::string id = isp.substr(data + identify, 512);
        EXPECT_EQ(id.substr(20, 20), Swapped("VX2612000001", 20));
        EXPECT_EQ(id.substr(46, 8), Swapped("V1.2.0A", 8));
        EXPECT_EQ(id.substr(54, 40), Swapped("VX7093 SATA SSD 512GB", 40));
        EXPECT_EQ(static_cast<uint8_t>(id[152]), 0x0E);
        EXPECT_EQ(id.substr(216, 8), std::string("\x00\x50\x00\x00\x00\x00\x01\x00", 8));
        EXPECT_EQ(id.substr(258, 10), Swapped("VX7093 SSD", 10));
        EXPECT_EQ(isp.substr(517152 + 1, 6), std::string("\x15\x15\x15\x54\x54\x60"));
        EXPECT_EQ(isp.substr(517152 + 1008, 16), "VX7093AA CIDPAGE");
    }

    // The ISP image carries the signer's key digest and a signature block
    // over everything before it, made with the factory key.
    const std::string isp = css.at("ISP7093.bin");
    const quorix_test::TestKey& key = quorix_test::DemoFactoryKey();
    std::string blob(key.modulus.begin(), key.modulus.end());
    blob += std::string("\x01\x00\x01\x00", 4);
    EXPECT_EQ(isp.substr(ispBin + 515056, 32), Sha(blob, 0, blob.size()));
    const size_t block = 789504 - 1024;
    EXPECT_EQ(isp.substr(block, 260), blob);
    const Bytes digest = quorix_test::Sha256(isp.data(), block);
    EXPECT_TRUE(quorix_test::VerifyWithModulus(
        reinterpret_cast<const uint8_t*>(isp.data() + block),
        reinterpret_cast<const uint8_t*>(isp.data() + block + 272), digest));
    EXPECT_EQ(Read("File For Linux Tool/SKMap.bin").size(), 4096u);
    // The SelfTest image is not signed: its 992 appended bytes stay zero.
    const std::string selfTest = css.at("SelfTest7093.bin");
    EXPECT_EQ(selfTest.substr(selfTest.size() - 992), std::string(992, '\0'));
}

TEST_F(FirmwareSetTest, AFailingBuildLeavesTheFirmwareSetAsItWas) {
    ASSERT_EQ(Build(), 1) << ::testing::PrintToString(Boxes());
    const auto before = Snapshot("CSS");
    const std::string skMap = Read("File For Linux Tool/SKMap.bin");
    const std::string cssDef = Read("Firmware/7093/CSSDef.SET");
    const std::string mpisp = Piece("MPISP7093.bin");
    const std::string pem = Read("Quorix/private.pem");
    const std::string folder = dir_.path();

    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
        int result;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a truncated piece",
         [&] { dir_.write("Firmware/7093/OriginalFW/MPISP7093.bin", mpisp.substr(0, 4096)); },
         [&] { dir_.write("Firmware/7093/OriginalFW/MPISP7093.bin", mpisp); }, 0,
         "MPISP7093.bin is shorter than CSSDef.SET asks (0x27FE0 bytes from 0x20), please check."},
        {"a missing piece",
         [&] { std::filesystem::remove(dir_ / "Firmware/7093/OriginalFW/ISP_SelfTest.bin"); },
         [&] {
             dir_.write("Firmware/7093/OriginalFW/ISP_SelfTest.bin",
                        Read("Firmware/7093/OriginalFW/ISP7093.bin"));
         },
         0,
         "Can't open " + folder + "\\Firmware\\7093\\OriginalFW\\ISP_SelfTest.bin, please check."},
        {"a CSSDef.SET without a key",
         [&] {
             std::string text = cssDef;
             text.erase(text.find("PRETSize="),
                        text.find("\r\n", text.find("PRETSize=")) + 2 - text.find("PRETSize="));
             dir_.write("Firmware/7093/CSSDef.SET", text);
         },
         [&] { dir_.write("Firmware/7093/CSSDef.SET", cssDef); }, 0,
         "Can't find [MPISP] : PRETSize, please check."},
        {"a private key that is no key",
         [&] {
             dir_.write("Quorix/private.pem",
                        "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
             std::memset(g_PrivateKeyPem, 0, sizeof g_PrivateKeyPem);
         },
         [&] {
             dir_.write("Quorix/private.pem", pem);
             std::memset(g_PrivateKeyPem, 0, sizeof g_PrivateKeyPem);
         },
         0, "ISP RSA Fail(status = 0xF)"},
        {"a configuration naming a flash the database lacks",
         [&] {
             platform::WritePrivateProfileString("TEST", "FLASHNAME", "No_Such_Flash",
                                                 (dir_ / "Config/FullProduction.ini").c_str());
         },
         [&] {
             platform::WritePrivateProfileString("TEST", "FLASHNAME", "B27B_TLC_512Gb_4CE",
                                                 (dir_ / "Config/FullProduction.ini").c_str());
         },
         -1,
         "Can't find flash information for No_Such_Flash at " + folder +
             "/FlashDB/7093/Flash.SET file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t shown = Boxes().size();
        c.spoil();
        EXPECT_EQ(Build(), c.result);
        ASSERT_EQ(Boxes().size(), shown + 1);
        EXPECT_EQ(Boxes().back(), c.message);
        EXPECT_EQ(Snapshot("CSS"), before);
        EXPECT_EQ(Read("File For Linux Tool/SKMap.bin"), skMap);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS.building"));
        c.mend();
    }
    // Mended, it builds again.
    EXPECT_EQ(Build(), 1) << ::testing::PrintToString(Boxes());
}

TEST_F(FirmwareSetTest, AnSkMapThatFailedItsSelfTestIsNeverWritten) {
    // A library whose map generator fails, in place before any load.
    std::filesystem::remove(dir_ / "Quorix/libQuorix.so");
    std::filesystem::copy_file(FAKE_QUORIX_SK_MAP_FAILS, dir_ / "Quorix/libQuorix.so");
    dir_.write("CSS/ISP7093.bin", "the previous set");
    const auto before = Snapshot("CSS");
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(Boxes().back(), "Gen SK MAP Fail(status = 0x12)");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "File For Linux Tool/SKMap.bin"));
    EXPECT_EQ(Snapshot("CSS"), before);
}

TEST_F(FirmwareSetTest, WithoutQuorixTheIspImageIsNotLeftUnsigned) {
    FirmwareSetConfig config;
    ASSERT_EQ(LoadFirmwareSetConfig("FullProduction", config), 1);
    FirmwareSetBuilder builder(config);
    EXPECT_EQ(builder.GenerateCSSFiles(), 0);
    EXPECT_EQ(Boxes().back(),
              "Quorix or the private key is not loaded, the ISP image can't be signed.");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
}

TEST_F(FirmwareSetTest, UnsavedConfigurationAsksFirst) {
    FirmwareSetConfig config;
    ASSERT_EQ(LoadFirmwareSetConfig("FullProduction", config), 1);
    const int32_t savedDriveStrength = config.options.ODS_VALUE;
    ASSERT_NE(savedDriveStrength, 0) << "the kit's flash and configuration set a drive strength";
    ASSERT_EQ(PrepareQuorixForBuild(), 1);
    FirmwareSetBuilder builder(config);
    ASSERT_EQ(builder.CombineBinFiles(), 1);
    config.configSaved = false;
    std::strcpy(config.options.MODELSTRING, "UNSAVED MODEL");
    prompter_.queueAnswer(ui::IDNO);
    EXPECT_EQ(builder.CopyFirmwareToCSS(), 0);
    EXPECT_EQ(Boxes().back(), "Please click [Save Config] first.");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
    // Yes builds with the saved configuration.
    prompter_.queueAnswer(ui::IDYES);
    EXPECT_EQ(builder.CopyFirmwareToCSS(), 1);
    EXPECT_STREQ(config.options.MODELSTRING, "VX7093 SATA SSD 512GB");
    EXPECT_EQ(config.options.ODS_VALUE, savedDriveStrength);
    const std::string isp = Read("CSS/ISP7093.bin");
    EXPECT_EQ(isp.substr(1024 + 0x400 + 296, 40), Swapped("VX7093 SATA SSD 512GB", 40));
}

TEST_F(FirmwareSetTest, AConfigurationThatDoesNotLoadAsWrittenBuildsNothing) {
    ASSERT_EQ(Build(), 1) << ::testing::PrintToString(Boxes());
    const std::string before = Read("CSS/ISP7093.bin");
    // A serial range longer than SNLEN allows would be cut to another range.
    const std::string config = dir_ / "Config/FullProduction.ini";
    platform::WritePrivateProfileString("TEST", "SNLEN", "2", config.c_str());
    platform::WritePrivateProfileString("TEST", "SERIALBEGIN", "SN0000000000001", config.c_str());
    FirmwareSetConfig options;
    EXPECT_EQ(LoadFirmwareSetConfig("FullProduction", options), 0);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_NE(Boxes().back().find("SERIALBEGIN"), std::string::npos) << Boxes().back();
    EXPECT_EQ(Build(), -1) << "the load refuses";
    EXPECT_EQ(Read("CSS/ISP7093.bin"), before);
}

// Built from the command line, the SelfTest image's CID byte 458 gets bits 2
// and 3 on top of what the configuration gives it (RDTAccessMethod sets bit 1
// here, DoRDT and DoLTS are off); nothing else of the set changes.
TEST_F(FirmwareSetTest, CommandLineBuildSetsTheSelfTestRdtBits) {
    platform::WritePrivateProfileString("CID", "RDTAccessMethod", "1",
                                        (dir_ / "Config/FullProduction.ini").c_str());
    const size_t cid = 1024 + 0x400;
    ASSERT_EQ(Build(), 1) << ::testing::PrintToString(Boxes());
    const std::string windowSelfTest = Read("CSS/SelfTest7093.bin");
    const std::string windowIsp = Read("CSS/ISP7093.bin");
    const uint8_t configured = static_cast<uint8_t>(windowSelfTest[cid + 458]);
    ASSERT_EQ(configured & 0x0E, 0x02) << "RDTAccessMethod alone";

    g_CommandLineMode = 1;
    const int built = Build();
    g_CommandLineMode = 0;
    ASSERT_EQ(built, 1) << ::testing::PrintToString(Boxes());
    const std::string selfTest = Read("CSS/SelfTest7093.bin");
    ASSERT_EQ(selfTest.size(), windowSelfTest.size());
    EXPECT_EQ(static_cast<uint8_t>(selfTest[cid + 458]), configured | 0x0C);
    // Besides that byte only the CID bin's digest differs (entry 0, bytes 16..47).
    ExpectSameExcept(selfTest, 0, windowSelfTest, 0, selfTest.size(),
                     {{656 + 16, 32}, {cid + 458, 1}}, "SelfTest image");
    ExpectHeader(selfTest, {{4, 1024}, {5, static_cast<uint32_t>(cid + 0x1FC00)}});
    // The ISP image keeps the configured byte.
    EXPECT_EQ(Read("CSS/ISP7093.bin")[cid + 458], windowIsp[cid + 458]);
    EXPECT_EQ(static_cast<uint8_t>(windowIsp[cid + 458]), configured);
}

TEST_F(FirmwareSetTest, SpiImageOnlyWithItsOption) {
    platform::WritePrivateProfileString("OPTION", "ShowDownloadSPI", "1",
                                        (dir_ / "VUV_IR/Setting.set").c_str());
    ASSERT_EQ(Build(), 1) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Read("CSS/SPI7093.bin"), Piece("SPI7093.bin"));
    EXPECT_EQ(Read("Firmware/7093/SPI7093.bin").size(), 2u << 20);
}

// --- Byte layouts -------------------------------------------------------------

TEST(FirmwareSetLayoutTest, CapacityBySettingType) {
    struct Case {
        int type;
        int size;
        const char* manual;
        int tcg;
        int ok;
        uint32_t sectors;
    };
    const Case cases[] = {
        {0, 0, "", 0, 1, 0},
        {0, 5, "", 0, 1, 3959422976u},
        {0, 6, "", 0, 0, 0},
        {1, 9, "", 0, 1, 1000215216u},
        {1, 24, "", 0, 1, 97696368u + 1953504u * 1950},
        {1, 25, "", 0, 0, 0},
        {1, -1, "", 0, 0, 0},
        {2, 0, "500118192", 0, 1, 500118192u},
        {2, 0, "5000000000", 0, 0, 0},
        {3, 0, "50", 0, 1, 97696368u},
        {3, 0, "49", 0, 1, 95742864u},
        {3, 0, "2199", 0, 0, 0},
        {4, 18, "", 0, 1, 3750748848u},
        {4, 1, "", 1, 1, 97696368u + 0x8A000},
        {0, 0, "", 1, 1, 0},
        {7, 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        ConfigOptions o;
        o.CAPACITYTYPE = c.type;
        o.DISKSIZE = c.size;
        std::strcpy(o.MANUALCAP, c.manual);
        o.TCG = c.tcg;
        uint32_t sectors = 12345;
        EXPECT_EQ(CalcCapacitySectors(o, &sectors), c.ok)
            << c.type << "/" << c.size << "/" << c.manual;
        if (c.ok) {
            EXPECT_EQ(sectors, c.sectors) << c.type << "/" << c.size << "/" << c.manual;
        }
    }
}

TEST(FirmwareSetLayoutTest, ClockIndexes) {
    const std::pair<int, uint16_t> cases[] = {{0, 402},  {4, 416}, {5, 274}, {12, 288}, {13, 146},
                                              {21, 162}, {22, 18}, {35, 44}, {36, 32},  {-1, 32}};
    for (const auto& [index, value] : cases) EXPECT_EQ(ClockIndexToValue(index), value) << index;
}

TEST(FirmwareSetLayoutTest, SerialPatchPadsSwapsAndAligns) {
    // An image with a CID bin and an ISP bin, each 16-byte header.
    std::string image(1024 + 16 + 400 + 16 + 131072 + 512, '\0');
    auto put = [&](size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    std::memset(image.data() + 656, 0xFF, 1024 - 656);
    put(656, 4), put(660, 1024), put(704, 5), put(708, 1024 + 16 + 400);
    std::memset(image.data() + 656 + 8, 0, 40);
    std::memset(image.data() + 704 + 8, 0, 40);
    put(1024, 16), put(1028, 400), put(1440, 16), put(1444, 131072 + 512);
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    ASSERT_EQ(PatchImageSerialNumber(bytes, static_cast<uint32_t>(image.size()), "ABC12"), 1);
    EXPECT_EQ(image.substr(1024 + 16 + 268, 20), "BA1C 2              ");
    EXPECT_EQ(image.substr(1440 + 16 + 131072 + 20, 20), "BA1C 2              ");
    ASSERT_EQ(PatchImageSerialNumber(bytes, static_cast<uint32_t>(image.size()), "ABC12", true), 1);
    EXPECT_EQ(image.substr(1024 + 16 + 268, 20), "              A CB21");
    // Longer than 20 characters: refused, nothing written.
    const std::string before = image;
    EXPECT_EQ(
        PatchImageSerialNumber(bytes, static_cast<uint32_t>(image.size()), "123456789012345678901"),
        0);
    EXPECT_EQ(image, before);
    // A bin table pointing outside the image: refused.
    EXPECT_EQ(PatchImageSerialNumber(bytes, 1500, "X"), 0);
}

TEST(FirmwareSetLayoutTest, ParameterBlockFollowsItsOptionGates) {
    FirmwareSetConfig config;
    ConfigOptions& o = config.options;
    o.STRONGPAGEMODE = 1;
    o.SyncMode = 1;
    o.ForceDramECC = 1;
    o.SSCRange = 5;
    o.EnProgramMTP = 1;
    o.CAPHealthFAIL = 0x81;
    o.SlaveAddress = 0x63, o.ApplicationReg = 0x34, o.STORAGE33 = 0x7F, o.STORAGE50 = 0x7E;
    o.RELEASE33 = 0x02, o.RELEASE50 = 0x17, o.ISOMOSReg = 0x64, o.BSTMOSandISOMOSReg = 0x16;
    o.DetectTime = 0x45, o.CapcitorDetect = 0x18, o.RegulatorReg = 0x0F;
    o.PhyLossLevel = 9, o.PhyAdjustLevel = 8, o.SataIPM = 7;
    o.AdjustChannelCE = 1, o.RestrictCH0CE = 1, o.RestrictCH1CE = 3, o.RestrictCH2CE = 7,
    o.RestrictCH3CE = 15;
    o.FlashDDRSpeed = 8;
    o.PRETEST_OPTION = 3;
    const uint8_t signal[7] = {1, 2, 3, 4, 5, 6, 7};
    uint8_t closed[256], open[256], vavira[256];
    BuildParameterBlock(config, 0, signal, closed);
    config.flags.ShowWholeDriveStrongPage = config.flags.ShowForceDramECC = 1;
    config.flags.ShowSSCRange = config.flags.ShowVARIZIzozavuCustomization = 1;
    config.flags.B16 = 1;
    BuildParameterBlock(config, 0, signal, open);
    config.flags.ShowVARIZIzozavuCustomization = 0;
    config.flags.Vavira = 1;
    BuildParameterBlock(config, 0, signal, vavira);

    EXPECT_EQ(closed[1], 0);  // no strong page, no capacity
    EXPECT_EQ(open[1], 1);
    EXPECT_EQ(closed[2], 16);
    EXPECT_EQ(closed[3], 8);  // SyncMode without B16, training bypass cleared
    EXPECT_EQ(open[3], 0);    // B16 keeps SyncMode's bit as it was
    EXPECT_EQ(closed[31], 0);
    EXPECT_EQ(open[31], 2);
    EXPECT_EQ(closed[37], 0);
    EXPECT_EQ(open[37], 5);
    EXPECT_EQ(std::vector<uint8_t>(closed + 16, closed + 24),
              (std::vector<uint8_t>{1, 3, 7, 15, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(closed + 38, closed + 44),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(closed[46], 0);
    EXPECT_EQ(std::vector<uint8_t>(open + 46, open + 58),
              (std::vector<uint8_t>{0x81, 0x63, 0x34, 0x7F, 0x7E, 0x02, 0x17, 0x64, 0x16, 0x45,
                                    0x18, 0x0F}));
    EXPECT_EQ(std::vector<uint8_t>(vavira + 46, vavira + 49), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(closed[170] & 0x81, 0x81);  // speed 8
    EXPECT_EQ(closed[171], 0);
}

}  // namespace

namespace {

TEST(FirmwareSetLayoutTest, CidSettingsFollowTheirOptionGates) {
    FirmwareSetConfig config;
    ConfigOptions& o = config.options;
    o.RDTMT1IN = 7;
    o.RDTHours = 3;
    o.RDTTempFailTH = 70;
    o.ODS_VALUE = 0x25;
    o.SupportSCP = 1;
    o.ENEARLYMOVERETIRE = 1;
    o.EarlyMoveTH = 5;
    o.EarlyRetireTH = 1;
    o.AdjustTemperatureValue = -5;
    o.EnFullDieTest = 1;
    o.TLCFullDieECCTH = 48;
    o.DoRDT = 1;
    o.DisableSmartC7 = 1;
    o.EnThermalThrottling = 1;
    std::vector<uint8_t> closed(1024, 0xAA), open(1024, 0xAA), vavira(1024, 0xAA);
    BuildCIDSettings(config, closed.data());
    CssBuildFlags& f = config.flags;
    f.B27RDT = f.ShowOutputDriveStrength = f.ShowSupportSCP = f.ShowDisableSmartC7Option = 1;
    f.ShowThermalThrottlingPolicy = f.WriteVaviraNewRDTOption = 1;
    BuildCIDSettings(config, open.data());
    f.Vavira = 1;
    BuildCIDSettings(config, vavira.data());

    struct Byte {
        int at;
        uint8_t closed, open, vavira;
    };
    const Byte bytes[] = {
        {403, 0xAA, 7, 7},        // B27RDT
        {424, 0xAA, 0x25, 0x25},  // output strength
        {438, 0xAA, 0x15, 0x15},  // SCP 1
        {426, 4, 4, 4},           // early move 5 -> 4
        {427, 0xFF, 0xFF, 0xFF},  // 1 -> 0xFF
        {440, 3, 3, 0xAA},        // only without Vavira
        {441, 89, 89, 0xAA},
        // The RDT bits (1-3) only without Vavira; the feature bits the QC
        // compares (0, 4-7) always, whatever the options show.
        {458, 0x24, 0x24, 0x2A},
        {490, 0x85, 0x85, 0x85},  // -5 in sign-magnitude
        {495, 0x28, 0xA8, 0xA8},  // bit 7 only with a thermal option shown
        {512, 0xAA, 0xAA, 0xA9},  // Vavira with its new RDT option
        {518, 0xAA, 0xAA, 49},
    };
    for (const Byte& b : bytes) {
        EXPECT_EQ(closed[b.at], b.closed) << b.at;
        EXPECT_EQ(open[b.at], b.open) << b.at;
        EXPECT_EQ(vavira[b.at], b.vavira) << b.at;
    }
}

}  // namespace

namespace {

TEST_F(FirmwareSetTest, CreateButtonBuildsTheSetAndCopiesTheIspImage) {
    FirmwareSetConfig config;
    ASSERT_EQ(LoadFirmwareSetConfig("FullProduction", config), 1);
    ASSERT_EQ(PrepareQuorixForBuild(), 1);
    g_MPRunning = 1;
    EXPECT_EQ(CreateCssFileWithAllParameter(config, "V1.2.0A"), 0);
    EXPECT_EQ(Boxes().back(), "Thread is running");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
    g_MPRunning = 0;
    EXPECT_EQ(CreateCssFileWithAllParameter(config, "V1.2.0A"), 1);
    EXPECT_EQ(Boxes().back(), "All CSS bin file already created on .\\CSS folder.");
    EXPECT_EQ(Read("File For Linux Tool/DLMicroCode.bin"), Read("CSS/ISP7093.bin"));
}

}  // namespace

namespace {

// The database line of the configuration's flash with token 8 made no
// number: the window's road (the build before a run) refuses it and says
// where it is; nothing of it reaches "\CSS\".
TEST_F(FirmwareSetTest, AMalformedDatabaseLineBuildsNothing) {
    const std::string database = dir_ / "FlashDB/7093/Flash.SET";
    const std::string name = testsupport::RawIni::Load(dir_ / "Config/FullProduction.ini")
                                 .GetString("TEST", "FLASHNAME");
    std::string info = testsupport::RawIni::Load(database).GetString("VX7093-DataBase", name);
    size_t at = 0;
    for (int comma = 0; comma < 8; ++comma) at = info.find(',', at) + 1;
    info.insert(at, "Z");
    ASSERT_EQ(platform::WritePrivateProfileString("VX7093-DataBase", name.c_str(), info.c_str(),
                                                  database.c_str()),
              1);
    const std::string text = Read("FlashDB/7093/Flash.SET");
    int line = 1;
    for (size_t i = 0; i < text.find(name + "="); ++i) line += text[i] == '\n';

    FirmwareSetConfig config;
    EXPECT_EQ(LoadFirmwareSetConfig("FullProduction", config), 0);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_NE(Boxes().back().find("The flash information of " + name + " at line " +
                                  std::to_string(line) + " of "),
              std::string::npos)
        << Boxes().back();
    EXPECT_EQ(Build(), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
}

// A build with no flash selected would put an empty flash record into every
// image: it is refused before anything is written.
TEST_F(FirmwareSetTest, ASetWithoutAFlashIsNotBuilt) {
    FirmwareSetConfig config;
    ASSERT_EQ(LoadFirmwareSetConfig("FullProduction", config), 1);
    config.flashRecord = FlashDBRecord{};
    config.flashName[0] = '\0';
    config.flashDbInfo[0] = '\0';
    ASSERT_EQ(PrepareQuorixForBuild(), 1);
    FirmwareSetBuilder builder(config);
    EXPECT_EQ(builder.GenerateCSSFiles(), 0);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "No flash is selected for this configuration, please check.");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
}

// The set in "\CSS\" names the configuration the tool starts with.
TEST_F(FirmwareSetTest, CopyFirmwareToCssStoresTheConfigurationListChoice) {
    const std::string setting = dir_ / "VUV_IR/Setting.set";
    ASSERT_EQ(
        platform::WritePrivateProfileString("INITIAL", "LISTNO", "PretestOnly", setting.c_str()),
        1);
    FirmwareSetConfig config;
    ASSERT_EQ(LoadFirmwareSetConfig("FullProduction", config), 1);
    ASSERT_EQ(PrepareQuorixForBuild(), 1);
    FirmwareSetBuilder builder(config);
    ASSERT_EQ(builder.CombineBinFiles(), 1);
    // Refused at the unsaved-configuration question: nothing is stored.
    config.configSaved = false;
    prompter_.queueAnswer(ui::IDNO);
    EXPECT_EQ(builder.CopyFirmwareToCSS(), 0);
    EXPECT_EQ(testsupport::RawIni::Load(setting).GetString("INITIAL", "LISTNO"), "PretestOnly");
    config.configSaved = true;
    EXPECT_EQ(builder.CopyFirmwareToCSS(), 1) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(testsupport::RawIni::Load(setting).GetString("INITIAL", "LISTNO"), "FullProduction");
}

}  // namespace
