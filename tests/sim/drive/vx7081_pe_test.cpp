// The VX7081 model's PE test records: where the RDT firmware laid each loop,
// what a record read answers and refuses, and the serial in the information
// page; and the rig keys that describe them.
#include <gtest/gtest.h>

#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;

// 2 channels x 1 CE, 2 planes of 8 sectors, 128 pages, 16 blocks a plane:
// a record of 2 x 2 x 128 x 32 = 16384 bytes, two pages of 8 KiB.
const char* kGeometry =
    "Channels=2\nCesPerChannel=1\nPlanes=2\nPageBytes=4096\nPagesPerBlock=128\n"
    "BlocksPerPlane=16\n";

Bytes PeRead(uint16_t row, uint16_t number, uint8_t mode, uint8_t sectors = 9, uint8_t tag = 2) {
    Bytes block(16, 0);
    block[0] = 0xF0;
    block[1] = 0x33;
    block[2] = static_cast<uint8_t>(row >> 8);
    block[3] = static_cast<uint8_t>(row);
    block[8] = mode;
    block[9] = static_cast<uint8_t>(number >> 8);
    block[10] = static_cast<uint8_t>(number);
    block[11] = sectors;
    block[13] = tag;
    return block;
}

TEST(Vx7081PeTest, ARecordReadGivesThePlanesBytesAndTheLoopTrailer) {
    auto drive = MakeDrive(std::string(kGeometry) +
                           "PeLoops=3:6 7:9\nPeEccBits=1\nPeBytes=3:0x1000:0x85 3:0x2003:0xC4\n");
    ASSERT_TRUE(drive);
    struct Case {
        uint16_t row, number;
        uint8_t plane;
        uint32_t streamAt;  // where the plane's bytes start in the record
        uint8_t loop;
    };
    // Page number 1 is die 1's page 0, the record's second 8 KiB.
    const Case cases[] = {{6, 0, 0, 0, 3},
                          {6, 0, 1, 0x1000, 3},
                          {6, 1, 1, 0x3000, 3},
                          {6, 1, 0, 0x2000, 3},
                          {9, 0, 1, 0x1000, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.row << "/" << c.number << "/" << int(c.plane));
        Bytes reply(9 * 512, 0xEE);
        ASSERT_TRUE(VendorRead(*drive, PeRead(c.row, c.number, 0x05 | c.plane << 6), reply.data(),
                               reply.size()));
        for (uint32_t i = 0; i < 4096; ++i) {
            uint8_t want = 0x01;
            if (c.loop == 3 && c.streamAt + i == 0x1000) want = 0x85;
            if (c.loop == 3 && c.streamAt + i == 0x2003) want = 0xC4;
            ASSERT_EQ(reply[i], want) << i;
        }
        EXPECT_EQ(reply[4096 + 3], c.loop);
        EXPECT_EQ(Text(reply, 4096 + 4, 4), "LOOP");
    }
    // Past the record, and a row no loop went to: erased, no mark.
    for (auto [row, number] : {std::pair<uint16_t, uint16_t>{6, 2}, {7, 0}}) {
        Bytes reply(9 * 512);
        ASSERT_TRUE(VendorRead(*drive, PeRead(row, number, 0x05), reply.data(), reply.size()));
        EXPECT_EQ(reply[0], 0xFF);
        EXPECT_NE(Text(reply, 4096 + 4, 4), "LOOP");
    }
}

TEST(Vx7081PeTest, ReadsThisFirmwareCannotServeAreRefused) {
    auto drive = MakeDrive(std::string(kGeometry) + "PeLoops=0:6\n");
    ASSERT_TRUE(drive);
    struct Case {
        const char* name;
        Bytes block;
    };
    const Case cases[] = {
        {"strong-page mode", PeRead(6, 0, 0x15)},
        {"a plane the array lacks", PeRead(6, 0, 0x05 | 2 << 6)},
        {"a whole unit instead of a plane", PeRead(6, 0, 0x05, 17)},
        {"a row past the array", PeRead(16, 0, 0x05)},
        {"a page past the block", PeRead(6, 256, 0x05)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply(c.block[11] * 512);
        EXPECT_FALSE(VendorRead(*drive, c.block, reply.data(), reply.size()));
    }
}

TEST(Vx7081PeTest, TheInformationPageHoldsTheSerialPairSwapped) {
    for (const char* pageBytes : {"8192", "4096"}) {
        SCOPED_TRACE(pageBytes);
        auto drive =
            MakeDrive(std::string("FwState=2\nIspInstalled=1\nSerial=AB12345\nPageBytes=") +
                      pageBytes + "\n");
        ASSERT_TRUE(drive);
        Bytes block = {0xF0, 0x0A, 0, 0, 1, 0, 0, 0, 0x11, 0, 0, 0x10};
        Bytes reply(8192);
        ASSERT_TRUE(VendorRead(*drive, block, reply.data(), reply.size()));
        EXPECT_EQ(Text(reply, 0, 10), "VX7081PARA");
        // Blank-padded to 20, each byte pair swapped.
        EXPECT_EQ(Text(reply, 5932, 20), "BA2143 5            ");
        EXPECT_EQ(reply[5952], 0xFF);
    }
}

TEST(Vx7081PeTest, RigKeysOutsideTheArrayAreRefused) {
    for (const char* keys :
         {"PeLoops=0:3\n", "PeLoops=0:16\n", "PeLoops=256:8\n", "PeLoops=0\n", "PeEccBits=64\n",
          "PeBytes=0:1\n", "PeBytes=0:1:256\n", "BlocksPerPlane=7\n", "BlocksPerPlane=65536\n"}) {
        SCOPED_TRACE(keys);
        std::string error;
        EXPECT_EQ(sim::Rig::FromText(
                      std::string("[Drive0]\nController=VX7081\n") + keys + kGeometry, &error),
                  nullptr);
        EXPECT_NE(error, "");
    }
}

}  // namespace
