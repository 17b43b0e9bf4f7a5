// Flash pages that misbehave: the faults the engineering compares and dumps
// must meet on a simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A raw page here is 512 + 16 = 528 bytes, the length of the buffers and programs in the test that
// uses it. Its faulty blocks 5 to 7 and pages 0 to 4 must stay below 16 and 8.
sim::FlashGeometry Small() {
    sim::FlashGeometry g;
    g.channels = 2;
    g.ces = 1;
    g.planes = 2;
    g.blocksPerPlane = 16;
    g.pagesPerBlock = 8;
    g.pageBytes = 512;
    g.spareBytes = 16;
    return g;
}

TEST(FlashFaultsTest, FaultyPagesMisbehaveOnEveryDieAndTheirNeighboursDoNot) {
    sim::FlashFaults faults;
    // Block, first page, last page, both ends included: pages 2 and 3 flip, while 1 and 4 on
    // either side stay clean.
    faults.flip = {{5, 2, 3}};
    faults.flipByte = 17;
    faults.flipMask = 0x90;
    faults.unreadable = {{6, 1, 1}};
    faults.dropPrograms = {{7, 0, 0}};
    sim::FlashArray flash(Small(), faults);
    const Bytes data(528, 0x3C);
    Bytes page(528);
    for (int channel : {0, 1}) {
        for (int plane : {0, 1}) {
            // Channel and plane share one number in the trace: channel 1, plane 0 shows as 10.
            SCOPED_TRACE(channel * 10 + plane);
            for (uint32_t p : {1u, 2u, 3u, 4u}) {
                ASSERT_TRUE(flash.Program({channel, 0, plane, 5, p}, data.data(), 528));
                ASSERT_TRUE(flash.Read({channel, 0, plane, 5, p}, page.data()));
                Bytes expected = data;
                // The mask is XORed in, so the byte reads 0x3C ^ 0x90 = 0xAC.
                if (p == 2 || p == 3) expected[17] ^= 0x90;
                EXPECT_EQ(page, expected) << "page " << p;
            }
            // Unreadable whether written or not; the next page reads.
            ASSERT_TRUE(flash.Program({channel, 0, plane, 6, 1}, data.data(), 528));
            EXPECT_FALSE(flash.Read({channel, 0, plane, 6, 1}, page.data()));
            EXPECT_TRUE(flash.Read({channel, 0, plane, 6, 2}, page.data()));
            // A dropped program says it worked and leaves the page erased,
            // so it programs again (and is dropped again).
            EXPECT_TRUE(flash.Program({channel, 0, plane, 7, 0}, data.data(), 528));
            ASSERT_TRUE(flash.Read({channel, 0, plane, 7, 0}, page.data()));
            // Erased means 0xFF throughout, the 16 spare bytes included.
            EXPECT_EQ(page, Bytes(528, 0xFF));
            EXPECT_TRUE(flash.Program({channel, 0, plane, 7, 1}, data.data(), 528));
            ASSERT_TRUE(flash.Read({channel, 0, plane, 7, 1}, page.data()));
            EXPECT_EQ(page, data);
        }
    }
}

// Page lists are parsed from text: entries are split by spaces, numbers may be hex, and a lone
// page is a range of one. "5:3 0x10:0-15" gives page 3 of block 5 and pages 0 to 15 of block 16.
TEST(FlashFaultsTest, RigKeysReachTheControllersFlash) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\r\nSectors=8192\r\nController=VX7093\r\n"
        "FlashFlipPages=5:3 0x10:0-15\r\nFlashFlipByte=17\r\nFlashFlipMask=0x10\r\n"
        "FlashUnreadablePages=9:2\r\nFlashDropPrograms=11:0-3\r\nFlashNoisePages=12:1\r\n",
        &error);
    ASSERT_NE(rig, nullptr) << error;
    auto& vx = dynamic_cast<sim::VxController&>(rig->drive(0)->controller());
    sim::FlashArray& flash = vx.flash();
    // Read is given no length, so the buffer must hold a whole raw page of this controller's
    // geometry.
    const uint32_t raw = flash.geometry().rawPageBytes();
    Bytes page(raw);
    ASSERT_TRUE(flash.Read({0, 0, 0, 5, 3}, page.data()));
    // Nothing was programmed, so the flip shows on an erased byte: 0xFF ^ 0x10 = 0xEF.
    EXPECT_EQ(page[17], 0xFF ^ 0x10);
    // The last page of the second entry, on another channel, CE and plane: without FlashFlipDie
    // the flip is not tied to one die.
    ASSERT_TRUE(flash.Read({1, 1, 1, 16, 15}, page.data()));
    EXPECT_EQ(page[17], 0xFF ^ 0x10);
    ASSERT_TRUE(flash.Read({0, 0, 0, 5, 4}, page.data()));
    EXPECT_EQ(page[17], 0xFF);
    EXPECT_FALSE(flash.Read({0, 0, 0, 9, 2}, page.data()));
    // Zeros, so that a program that was stored after all would show against the erased 0xFF.
    const Bytes data(raw, 0x00);
    ASSERT_TRUE(flash.Program({0, 0, 0, 11, 3}, data.data(), raw));
    ASSERT_TRUE(flash.Read({0, 0, 0, 11, 3}, page.data()));
    EXPECT_EQ(page[0], 0xFF);
    // Noise, the same on every read of the page, another on its neighbour's.
    Bytes again(raw), other(raw);
    ASSERT_TRUE(flash.Read({0, 0, 0, 12, 1}, page.data()));
    ASSERT_TRUE(flash.Read({0, 0, 0, 12, 1}, again.data()));
    // Same block and page on plane 1: the noise depends on the plane too.
    ASSERT_TRUE(flash.Read({0, 0, 1, 12, 1}, other.data()));
    EXPECT_EQ(page, again);
    EXPECT_NE(page, other);
    // Rules out a page that merely reads as erased, which would also repeat identically.
    EXPECT_NE(std::count(page.begin(), page.end(), 0xFF), static_cast<long>(raw));

    // A flip kept to one die: channel 1, CE 0, every plane of it.
    auto oneDie = sim::Rig::FromText(
        "[Drive0]\r\nSectors=8192\r\nController=VX7093\r\n"
        "FlashFlipPages=5:3\r\nFlashFlipDie=1:0\r\nFlashFlipMask=0x02\r\n",
        &error);
    ASSERT_NE(oneDie, nullptr) << error;
    sim::FlashArray& dies =
        dynamic_cast<sim::VxController&>(oneDie->drive(0)->controller()).flash();
    // Channel, CE, plane, and whether the flip shows. The last two rows each leave die 1:0 by one
    // coordinate, first the channel, then the CE.
    for (auto [channel, ce, plane, flips] :
         {std::tuple{1, 0, 0, true}, {1, 0, 1, true}, {0, 0, 0, false}, {1, 1, 0, false}}) {
        ASSERT_TRUE(dies.Read({channel, ce, plane, 5, 3}, page.data()));
        // Without FlashFlipByte the flip lands on byte 0, giving 0xFD.
        EXPECT_EQ(page[0], flips ? 0xFF ^ 0x02 : 0xFF) << channel << ce << plane;
    }

    // Missing parts, a backward or open range, a non-number, a mask outside 1 to 0xFF, a negative
    // byte and channel 8 must each fail the whole rig.
    for (const char* bad :
         {"FlashFlipPages=5", "FlashFlipPages=5:9-3", "FlashUnreadablePages=x:1",
          "FlashDropPrograms=1:2-", "FlashNoisePages=3", "FlashFlipMask=0", "FlashFlipMask=0x100",
          "FlashFlipByte=-1", "FlashFlipDie=1", "FlashFlipDie=8:0"}) {
        SCOPED_TRACE(bad);
        // The key is the text before '=', so each entry above needs one; strchr would otherwise
        // return null.
        std::string key(bad, std::strchr(bad, '=') - bad);
        EXPECT_EQ(
            sim::Rig::FromText(
                std::string("[Drive0]\r\nSectors=8192\r\nController=VX7093\r\n") + bad + "\r\n",
                &error),
            nullptr);
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
}

}  // namespace
