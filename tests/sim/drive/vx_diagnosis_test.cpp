// What a simulated controller leaves to explain a failure: the rig keys of
// the die a failing pretest names and of an opcode the firmware fails, the
// pretest's records in memory and the bad-block record in the flash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;

sim::VxController& Vx(sim::Drive& drive) {
    return dynamic_cast<sim::VxController&>(drive.controller());
}

// One vendor block through the direct-ATA road and its data phase in: the
// status of the data phase (the block's own refusal fails it too).
uint8_t DirectIn(sim::Drive& drive, uint8_t opcode, Bytes block, Bytes& reply) {
    block[0] = 0xF0;
    block[1] = opcode;
    block[11] = static_cast<uint8_t>(reply.size() / 512);
    const ps::AtaReply sent = drivetest::Ata(drive, {0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0},
                                             ps::kAtaDataOut, block.data(), 512);
    if (sent.status() != sim::kStatusGood) return sent.status();
    return drivetest::Ata(drive, {opcode, block[11], 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataIn,
                          reply.data(), static_cast<uint32_t>(reply.size()))
        .status();
}

TEST(VxDiagnosisTest, RigKeysOfTheFailingDieAndTheFailingOpcode) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nPretestFailDie=6\nFailOpcode=0x2A\nFailOnCount=2\n"
        "[Drive1]\nController=VX7093\n",
        &error);
    ASSERT_TRUE(rig) << error;
    const sim::VxProfile& p = Vx(*rig->drive(0)).profile();
    EXPECT_EQ(p.pretestFailDie, 6);
    EXPECT_EQ(p.failOpcode, 0x2A);
    EXPECT_EQ(p.failOnCount, 2u);
    EXPECT_EQ(Vx(*rig->drive(1)).profile().failOpcode, -1);
    for (const char* bad :
         {"PretestFailDie=32\n", "FailOpcode=0x100\n", "FailOpcode=x\n", "FailOnCount=0\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\nController=VX7093\n") + bad, &error),
                  nullptr);
        EXPECT_NE(error.find("[Drive3]"), std::string::npos);
    }
}

// From its Nth arrival on the opcode is refused; other opcodes still run.
TEST(VxDiagnosisTest, AFailingOpcodeIsRefusedFromItsNthArrivalOn) {
    sim::VxProfile profile;
    profile.failOpcode = 0x2A;
    profile.failOnCount = 2;
    sim::DriveConfig config;
    config.timeoutMicrosPerSecond = 0;
    sim::Drive drive(config, std::make_unique<sim::VxController>(profile));
    Bytes memory(512), flashId(1024);
    const Bytes block(512, 0);
    EXPECT_EQ(DirectIn(drive, 0x2A, block, memory), sim::kStatusGood);
    EXPECT_NE(DirectIn(drive, 0x2A, block, memory), sim::kStatusGood);
    EXPECT_EQ(DirectIn(drive, 0x20, block, flashId), sim::kStatusGood);
    EXPECT_NE(DirectIn(drive, 0x2A, block, memory), sim::kStatusGood);
}

// A failed pretest leaves its view of the dies and the record of its
// failure in memory, and points at the record from the flash-ID reply.
TEST(VxDiagnosisTest, AFailedPretestLeavesItsRecordWhereTheReplyPoints) {
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kMpisp;
    profile.pretestResult = 0x11;
    profile.pretestFailDie = 6;  // CH2/CE1
    sim::DriveConfig config;
    config.timeoutMicrosPerSecond = 0;
    sim::Drive drive(config, std::make_unique<sim::VxController>(profile));
    Bytes status(512), reply(1024), sector(512);
    Bytes block(512, 0);
    ASSERT_EQ(DirectIn(drive, 0x20, block, reply), sim::kStatusGood);
    EXPECT_EQ(reply[1], 0) << "no pretest ran yet";
    ASSERT_EQ(DirectIn(drive, 0x61, block, status), sim::kStatusGood);
    ASSERT_EQ(DirectIn(drive, 0x20, block, reply), sim::kStatusGood);
    EXPECT_EQ(reply[1], 0x11);
    EXPECT_EQ(reply[14], 2);
    EXPECT_EQ(reply[15], 1);
    const uint32_t record =
        static_cast<uint32_t>(reply[20] << 24 | reply[21] << 16 | reply[22] << 8 | reply[23]);
    EXPECT_EQ(record, profile.pretestRecordAddress);

    // The configuration sector: four channels, two CEs enabled.
    block[2] = 0x10;
    ASSERT_EQ(DirectIn(drive, 0x2A, block, sector), sim::kStatusGood);
    EXPECT_EQ(sector[24], 0x0F);
    EXPECT_EQ(sector[25], 0x03);
    // AdjTrain values: only the failing die's is not the trained mark.
    for (int i = 0; i < 4; ++i) block[2 + i] = static_cast<uint8_t>(record >> (24 - 8 * i));
    ASSERT_EQ(DirectIn(drive, 0x2A, block, sector), sim::kStatusGood);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(sector[i], i == 2 * 8 + 1 ? profile.adjTrainFailValue : 0xF0) << i;
    }
}

}  // namespace
