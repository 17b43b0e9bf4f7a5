// The VX7081 model's LTS block, the ECC statistics its RDT leaves in the
// flash, and the ECC report of a page read's spare sector, on the raw
// mailbox road.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;

constexpr const char* kIsp = "FwState=2\nIspInstalled=1\n";

TEST(Vx7081LtsEccTest, TheLtsBlockComesBackForAnF1Command) {
    auto drive = MakeDrive(std::string(kIsp) + "LtsRunTime=0x01020304\nLtsPassed=0\n");
    ASSERT_TRUE(drive);
    Bytes block(1024, 0xEE);
    ASSERT_TRUE(VendorRead(*drive, {0xF1, 0xBE}, block.data(), 1024));
    Bytes expected(1024, 0);
    expected[4] = 0x04;
    expected[5] = 0x03;
    expected[6] = 0x02;
    expected[7] = 0x01;
    std::memcpy(expected.data() + 12, "LTS", 3);
    EXPECT_EQ(block, expected);

    auto untagged = MakeDrive(std::string(kIsp) + "LtsRunTime=9\nLtsTag=0\n");
    ASSERT_TRUE(VendorRead(*untagged, {0xF1, 0xBE}, block.data(), 1024));
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(Text(block, 12, 3), std::string(3, '\0'));

    // The loaders keep no LTS: the command is refused at its data phase.
    auto loader = MakeDrive("LtsRunTime=9\n");
    EXPECT_FALSE(VendorRead(*loader, {0xF1, 0xBE}, block.data(), 1024));
}

TEST(Vx7081LtsEccTest, TheDumpLiesInItsBlockRowUnitByUnit) {
    // 1 channel, 1 CE, 2 planes of 4 KiB: units of 16 sectors; 100 blocks a
    // plane, so 200 a CE: 48,000 bytes, 5 whole units and part of a sixth.
    auto drive = MakeDrive(std::string(kIsp) +
                           "Channels=1\nCesPerChannel=1\nPlanes=2\nPageBytes=4096\n"
                           "PagesPerBlock=64\nBlocksPerPlane=100\nRdtEccDumpBlock=30\n");
    ASSERT_TRUE(drive);
    const Bytes dump = Model(*drive).EccDump(0, 0);
    ASSERT_EQ(dump.size(), 48000u);
    Bytes read;
    for (uint8_t page = 0; page < 7; ++page) {
        Bytes unit(8192);
        ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x0A, 0, 30, page, 0, 0, 0, 0x11, 0, 0, 16},
                               unit.data(), 8192));
        read.insert(read.end(), unit.begin(), unit.end());
    }
    EXPECT_TRUE(Bytes(read.begin(), read.begin() + 48000) == dump);
    EXPECT_EQ(Bytes(read.begin() + 48000, read.begin() + 6 * 8192), Bytes(6 * 8192 - 48000, 0));
    const Bytes histogram = Model(*drive).EccHistogram(0, 0);
    EXPECT_EQ(Bytes(read.begin() + 6 * 8192, read.begin() + 6 * 8192 + 276), histogram);
}

TEST(Vx7081LtsEccTest, ADumpTooBigForItsBlockIsNotLeft) {
    // 2048 blocks a plane x 2 planes x 2 x 120 bytes need 121 units of 8 KiB;
    // a block has 64 pages.
    auto drive = MakeDrive(std::string(kIsp) +
                           "Channels=1\nCesPerChannel=1\nPageBytes=4096\nPagesPerBlock=64\n"
                           "RdtEccDumpBlock=30\n");
    ASSERT_TRUE(drive);
    Bytes unit(8192);
    ASSERT_TRUE(
        VendorRead(*drive, {0xF0, 0x0A, 0, 30, 0, 0, 0, 0, 0x11, 0, 0, 16}, unit.data(), 8192));
    EXPECT_EQ(unit, Bytes(8192, 0xFF));
}

TEST(Vx7081LtsEccTest, TheSpareSectorReportsCorrectedBitsAndBadBlocks) {
    // 16 KiB pages of 4 planes: units of 128 sectors, read in halves.
    auto drive = MakeDrive(std::string(kIsp) +
                           "Channels=1\nCesPerChannel=1\nPlanes=4\nPageBytes=16384\n"
                           "PagesPerBlock=64\nFlashFlipPages=9:2\nFlashFlipMask=0x0F\n"
                           "BadBlocks=0:0:3:11\n");
    ASSERT_TRUE(drive);
    struct Case {
        const char* name;
        uint8_t block, page, mode;
        uint8_t bits26, bits27, bad;
    } cases[] = {
        {"a clean page", 9, 1, 0x01, 0, 0, 0},
        {"a flipping page, first half", 9, 2, 0x01, 4, 4, 0},
        {"a flipping page, second half", 9, 2, 0x81, 4, 4, 0},
        {"a bad plane in the other half", 11, 0, 0x01, 0, 0, 0},
        {"a bad plane in this half", 11, 0, 0x81, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes answer(65 * 512);
        ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x0A, 0, c.block, c.page, 0, 0, 0, c.mode, 0, 0, 65},
                               answer.data(), uint32_t(answer.size())));
        const uint8_t* spare = answer.data() + 64 * 512;
        EXPECT_EQ(spare[26], c.bits26);
        EXPECT_EQ(spare[27], c.bits27);
        EXPECT_EQ(spare[28], c.bad);
    }
    // A read of more than half a unit is data all the way.
    Bytes answer(66 * 512);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x0A, 0, 9, 2, 0, 0, 0, 0x01, 0, 0, 66}, answer.data(),
                           uint32_t(answer.size())));
    EXPECT_EQ(answer[64 * 512 + 26], 0xFF);  // erased data of plane 2
}

TEST(Vx7081LtsEccTest, KeysOutOfRangeAreRefused) {
    for (const char* bad : {"LtsPassed=2", "LtsTag=3", "LtsRunTime=0x100000000", "BlocksPerPlane=7",
                            "BlocksPerPlane=100\nRdtEccDumpBlock=100"}) {
        std::string error;
        auto rig =
            sim::Rig::FromText(std::string("[Drive0]\nController=VX7081\n") + bad + "\n", &error);
        EXPECT_FALSE(rig) << bad;
    }
}

}  // namespace
