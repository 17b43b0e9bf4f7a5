// What a VX7081's information page keeps for QC (the training windows and
// the production settings), the bad-block bitmap its information block
// holds, and the rig key that moves that block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;

// Unit bytes a read of the information page as system data gives: F0 0A
// mode 0x11, page 1, die 0.
Bytes SystemPage(sim::Drive& drive, uint8_t row, uint8_t sectors) {
    Bytes block = {0xF0, 0x0A, 0, row, 1, 0, 0, 0, 0x11, 0, 0, sectors};
    Bytes out(sectors * 512u);
    EXPECT_TRUE(VendorRead(drive, block, out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

TEST(Vx7081InfoPageTest, TheRowTheReplyNamesHoldsTheWindowsAndTheSettings) {
    // Channel 2 of CE 1 has no die (position CE x 4 + channel = 6).
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nInfoBlock=8\nAbsentDies=6\n");
    ASSERT_TRUE(drive);
    const Bytes reply = FlashId(*drive);
    EXPECT_EQ(reply[560] << 8 | reply[561], 8);
    const Bytes page = SystemPage(*drive, 8, 33);
    EXPECT_EQ(Text(page, 0, 10), "VX7081PARA");
    for (int channel = 0; channel < 4; ++channel) {
        for (int ce = 0; ce < 8; ++ce) {
            const uint8_t window = page[2304 + ce + 8 * channel];
            SCOPED_TRACE(testing::Message() << "CH " << channel << " CE " << ce);
            if (ce < 2 && !(ce == 1 && channel == 2)) {
                // A trained die: its upper edge above its lower, a margin of 6 to 9.
                const int margin = (window >> 4) - (window & 0x0F);
                EXPECT_GE(margin, 6);
                EXPECT_LE(margin, 9);
            } else {
                EXPECT_EQ(window, 0xF0);
            }
        }
    }
    // No pretest ran on this drive: no production settings.
    EXPECT_EQ(Bytes(page.begin() + 2558, page.begin() + 3070), Bytes(512, 0));
    // Row 0 holds nothing.
    EXPECT_FALSE(Model(*drive).flash().Programmed({0, 0, 0, 0, 1}));
}

TEST(Vx7081InfoPageTest, ABadBlockIsOneBitOfTheBitmapInBothHalvesTheParameterPageNames) {
    // CH 3, CE 1, plane 1, block 100: group 100 x 8 + 1, byte 1, bit 1 + 4.
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nInfoBlock=8\nBadBlocks=1:3:1:100\n");
    ASSERT_TRUE(drive);
    Bytes parameter(512);
    ASSERT_TRUE(
        VendorRead(*drive, {0xF0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, parameter.data(), 512));
    // The same table pages as the information page names.
    Bytes info(1024);
    ASSERT_TRUE(
        VendorRead(*drive, {0xF0, 0x0A, 0, 8, 1, 0, 0, 0, 0x11, 0, 0, 2}, info.data(), 1024));
    EXPECT_EQ(parameter[128], info[128]);
    EXPECT_EQ(parameter[129], info[129]);
    const int pages = parameter[129] - parameter[128];
    ASSERT_GT(pages, 0);
    const uint32_t at = (100 * 8 + 1) * 4 + 1;
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE(half);
        const uint8_t page = static_cast<uint8_t>(parameter[128] + half * (pages / 2));
        Bytes block = {0xF0, 0x33, 0, 8, 0, 0, 0, 0, 0x11, 0, page, 33};
        Bytes data(33 * 512);
        ASSERT_TRUE(VendorRead(*drive, block, data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(data[at], 0x20);
        size_t set = 0;
        for (size_t i = 0; i < 16384; ++i) set += data[i] != 0;
        EXPECT_EQ(set, 1u);
    }
}

TEST(Vx7081InfoPageTest, TheSystemRowsAreNeverShared) {
    struct Case {
        const char* keys;
        const char* key;  // the key the error names
    };
    const Case cases[] = {
        {"InfoBlock=1", "InfoBlock"},
        {"InfoBlock=2", "InfoBlock"},
        {"InfoBlock=3", "InfoBlock"},
        {"InfoBlock=x", "InfoBlock"},
        {"InfoBlock=65536", "InfoBlock"},
        {"BlocksPerPlane=64\nInfoBlock=64", "InfoBlock"},
        // A dump or a PE record laid over a system row or over each other.
        {"InfoBlock=8\nRdtEccDumpBlock=8", "RdtEccDumpBlock"},
        {"RdtEccDumpBlock=2", "RdtEccDumpBlock"},
        {"InfoBlock=8\nPeLoops=0:8", "PeLoops"},
        {"RdtEccDumpBlock=40\nPeLoops=1:40", "PeLoops"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto rig = sim::Rig::FromText(std::string("[Drive0]\nController=VX7081\n") + c.keys + "\n",
                                      &error);
        EXPECT_FALSE(rig) << c.keys;
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
    }
}

}  // namespace
