// The rig keys that lay out a VX7081's flash array and the fault that makes
// its flash-ID reply name another write unit than the array's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;

// Each row is a rig text and the geometry and reply bytes it must give. The first row has no keys
// and so pins the defaults: 2 planes of 8192 bytes make a unit of 16384 bytes, or 32 sectors, the
// value expected in reply byte 3.
TEST(Vx7081LayoutKeysTest, TheKeysLayOutTheArrayAndTheReplyDescribesIt) {
    struct Case {
        std::string keys;
        int channels, ces, planes;
        uint32_t pageBytes, pages;
        uint8_t byte3, byte11, byte43, byte45;
    } cases[] = {
        {"", 4, 2, 2, 8192, 256, 32, 0x19, 0x22, 0x20},
        {"Channels=1\nCesPerChannel=1\nPlanes=1\nPageBytes=4096\nPagesPerBlock=64\n", 1, 1, 1, 4096,
         64, 8, 0x00, 0x01, 0x00},
        {"Channels=2\nCesPerChannel=4\nPlanes=4\nPageBytes=16384\nPagesPerBlock=128\n", 2, 4, 4,
         16384, 128, 128, 0x0B, 0x14, 0x60},
        {"Channels=3\nCesPerChannel=8\nPageBytes=32768\nPagesPerBlock=192\n", 3, 8, 2, 32768, 192,
         128, 0x17, 0x48, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto drive = MakeDrive("FwState=1\n" + c.keys);
        // A failed ASSERT leaves the whole test, not just this row, so a null drive is not
        // dereferenced below.
        ASSERT_TRUE(drive);
        const sim::FlashGeometry& g = Model(*drive).flash().geometry();
        EXPECT_EQ(g.channels, c.channels);
        EXPECT_EQ(g.ces, c.ces);
        EXPECT_EQ(g.planes, c.planes);
        EXPECT_EQ(g.pageBytes, c.pageBytes);
        EXPECT_EQ(g.pagesPerBlock, c.pages);
        const Bytes reply = FlashId(*drive);
        EXPECT_EQ(reply[3], c.byte3);
        EXPECT_EQ(reply[11], c.byte11);
        EXPECT_EQ(reply[43], c.byte43);
        EXPECT_EQ(reply[45], c.byte45);
    }
}

// The key changes what the reply says, 0x30 or 48 sectors, while a full 32-sector write must still
// succeed.
TEST(Vx7081LayoutKeysTest, AReplyThatNamesAnotherUnitLeavesTheArrayAsItIs) {
    auto drive = MakeDrive("FwState=1\nReplyUnitSectors=0x30\n");
    ASSERT_TRUE(drive);
    EXPECT_EQ(FlashId(*drive)[3], 0x30);
    // The array still takes units of its own 32 sectors.
    Bytes answer(512);
    // Byte 3 picks block 5, the same block the write below goes to, and byte 11 asks for the one
    // sector that answer holds.
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x0C, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    Bytes sector(512, 0);
    sector[0] = 0xF1;
    sector[1] = 0x0B;
    sector[3] = 5;
    sector[8] = 0x01;
    sector[11] = 32;
    std::memset(&sector[256], 0xE4, 64);
    sector[257] = 0;
    // 32 sectors of 512 bytes, 16384 in all, match the count in sector[11].
    Bytes data(32 * 512, 0x5A);
    Bytes status;
    EXPECT_TRUE(VendorWrite(*drive, sector, data.data(), uint32_t(data.size()), &status));
    EXPECT_EQ(status[0], 0);
}

TEST(Vx7081LayoutKeysTest, ALayoutNoVx7081CanNameIsRefused) {
    for (const char* bad :
         {"Channels=0", "Channels=5", "CesPerChannel=9", "Planes=0", "Planes=5", "PageBytes=2048",
          "PageBytes=12288", "PagesPerBlock=100", "PagesPerBlock=1024", "ReplyUnitSectors=0x100"}) {
        std::string error;
        auto rig =
            sim::Rig::FromText(std::string("[Drive0]\nController=VX7081\n") + bad + "\n", &error);
        EXPECT_FALSE(rig) << bad;
        // The text before the equals sign is the key, so "Channels=5" must give an error
        // containing "Channels". Every entry needs an equals sign for this pointer subtraction to
        // be valid.
        const std::string key(bad, std::strchr(bad, '=') - bad);
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
}

}  // namespace
