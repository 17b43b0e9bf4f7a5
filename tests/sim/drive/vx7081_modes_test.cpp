// What the VX7081 firmware does with the commands of the one-shot modes:
// clear SMART and unformat, and a boot that ignores the force-ROM bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;
using sim::Vx7081State;

// In these commands byte 11 is the sector count, 1, which is why each transfer in the tests below
// is 512 bytes long.
const Bytes kClearSmart = {0xF0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Bytes kRegisterRead = {0xF0, 0x2A, 0x50, 0x00, 0x00, 0x0C, 0, 0, 0, 0, 0, 1};
const Bytes kRegisterWrite = {0xF1, 0x2B, 0x50, 0x00, 0x00, 0x0C, 0x02, 0x00, 0, 0, 0, 1};
const Bytes kReset = {0xF0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Sends two START STOP UNIT commands, eject (byte 4 is 2) and then stop (0). The second goes out
// only if the first succeeded.
bool PowerCycle(sim::Drive& drive) {
    return Cdb(drive, {0x1B, 0, 0, 0, 2}, ps::Direction::kNone, nullptr, 0).ok() &&
           Cdb(drive, {0x1B, 0, 0, 0, 0}, ps::Direction::kNone, nullptr, 0).ok();
}

TEST(Vx7081ClearSmartTest, ClearsTheCountersAndTheUserDataButKeepsTheIsp) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    sim::Vx7081Controller& model = Model(*drive);
    Bytes data(2048, 0x5A);
    ASSERT_TRUE(Write(*drive, 4000, data.data(), 2048));
    ASSERT_TRUE(PowerCycle(*drive));
    ASSERT_TRUE(Write(*drive, 9000, data.data(), 512));
    // 2048 bytes are 4 sectors and 512 are 1, so 5 in all. One write falls on each side of the
    // power cycle, so the count must also survive it.
    EXPECT_EQ(model.smart().sectorsWritten, 5u);
    EXPECT_EQ(model.smart().powerCycles, 1u);
    // The ISP takes the command, and says so in the flash-ID reply.
    EXPECT_EQ(FlashId(*drive)[9] & 0x80, 0x80);

    Bytes answer(512);
    ASSERT_TRUE(VendorRead(*drive, kClearSmart, answer.data(), 512));
    EXPECT_EQ(model.smart().sectorsWritten, 0u);
    EXPECT_EQ(model.smart().powerCycles, 0u);
    Bytes read(2048);
    ASSERT_TRUE(Read(*drive, 4000, read.data(), 2048));
    EXPECT_EQ(read, Bytes(2048, 0));
    ASSERT_TRUE(Read(*drive, 9000, read.data(), 512));
    // The buffer still has its 2048 bytes, but this read fills only the first 512, so only those
    // are compared.
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 512), Bytes(512, 0));
    EXPECT_EQ(model.state(), Vx7081State::kIsp);
    EXPECT_TRUE(model.HasIspCopy());
    EXPECT_TRUE(model.HasInfoBlock());
}

// Bit 7 of reply byte 9 and the outcome of the command must agree: clear here, where the command
// fails, and set in the ISP test above, where it works.
TEST(Vx7081ClearSmartTest, CodeBelowIspRefusesItAndSaysSo) {
    for (const char* keys : {"", "FwState=1\n"}) {
        SCOPED_TRACE(keys);
        auto drive = MakeDrive(keys);
        EXPECT_EQ(FlashId(*drive)[9] & 0x80, 0);
        Bytes answer(512);
        EXPECT_FALSE(VendorRead(*drive, kClearSmart, answer.data(), 512));
    }
}

TEST(Vx7081ResetTest, ABootThatIgnoresTheForceRomBitStaysInIspWhileACopyIsLeft) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nIgnoreForceRom=1\n");
    sim::Vx7081Controller& model = Model(*drive);
    Bytes value(512);
    ASSERT_TRUE(VendorRead(*drive, kRegisterRead, value.data(), 512));
    // Setting the bit in the value just read keeps the register's other bits as they were when it
    // is written back.
    value[0] |= 0x40;
    ASSERT_TRUE(VendorWrite(*drive, kRegisterWrite, value.data(), 512));
    // Without the bit set before the reset, staying in ISP would prove nothing about
    // IgnoreForceRom.
    ASSERT_TRUE(model.forceRom());
    Bytes answer(512);
    ASSERT_TRUE(VendorRead(*drive, kReset, answer.data(), 512));
    EXPECT_EQ(model.state(), Vx7081State::kIsp);
    // The state is ISP both before and after, so the counter is what shows that a reset took
    // place.
    EXPECT_EQ(model.resets(), 1u);
    // Without an ISP copy there is nothing but ROM code to boot.
    for (uint8_t block : {2, 3}) {
        // Byte 3 carries the block number. Both blocks must be dealt with before the next reset,
        // since one remaining copy is enough to boot ISP.
        ASSERT_TRUE(
            VendorRead(*drive, {0xF0, 0x0C, 0, block, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    }
    ASSERT_TRUE(VendorRead(*drive, kReset, answer.data(), 512));
    EXPECT_EQ(model.state(), Vx7081State::kRomCode);

    std::string error;
    // The key takes 0 or 1 as a flag, so 2 must fail while the rig text is read, with the key
    // named in the error.
    EXPECT_FALSE(sim::Rig::FromText("[Drive0]\nController=VX7081\nIgnoreForceRom=2\n", &error));
    EXPECT_NE(error.find("IgnoreForceRom"), std::string::npos) << error;
}

}  // namespace
