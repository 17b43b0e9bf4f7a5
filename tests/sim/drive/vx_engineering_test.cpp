// What the engineers' pages read of a simulated VX controller: the PHY
// mailbox and its pace, the LTS record, the training windows on the ISP
// information page, and the rig keys that set them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "drive_support.h"
#include "sim/drive/byte_order.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;

// --- The PHY mailbox on its own ---------------------------------------------

constexpr uint32_t kData = sim::VxPhy::kWindowBase + sim::VxPhy::kDataOffset;
constexpr uint32_t kCommand = sim::VxPhy::kWindowBase + sim::VxPhy::kCommandOffset;

// The window as the host reads it (0x400 bytes from the base).
Bytes ReadWindow(sim::VxPhy& phy) {
    Bytes window(sim::VxPhy::kWindowBytes, 0xEE);
    phy.Read(sim::VxPhy::kWindowBase, window.data(), static_cast<uint32_t>(window.size()));
    return window;
}

TEST(VxPhyTest, ACommandRunsOnlyAfterItsReadsAndNothingMayBeWrittenOverItMeanwhile) {
    sim::VxPhy phy(3);
    phy.SetRegister(0x0203, 0xCAFE);
    const uint8_t take[3] = {0x03, 0x02, sim::VxPhy::kTakeAddress};
    ASSERT_TRUE(phy.Write(kData, take, 3));
    EXPECT_TRUE(phy.Busy());
    // Too early: the read command written over the pending one is refused.
    const uint8_t read[1] = {sim::VxPhy::kReadRegister};
    EXPECT_FALSE(phy.Write(kCommand, read, 1));
    EXPECT_EQ(ReadWindow(phy)[sim::VxPhy::kCommandOffset], sim::VxPhy::kTakeAddress);
    EXPECT_EQ(ReadWindow(phy)[sim::VxPhy::kCommandOffset], sim::VxPhy::kTakeAddress);
    EXPECT_EQ(ReadWindow(phy)[sim::VxPhy::kCommandOffset], 0);  // the third read runs it
    ASSERT_TRUE(phy.Write(kCommand, read, 1));
    Bytes window = ReadWindow(phy);
    // Still pending: the address the host left stands where the value will.
    EXPECT_EQ(sim::Be16(window.data() + 0x68), 0x0302);
    ReadWindow(phy);
    window = ReadWindow(phy);
    EXPECT_EQ(window[0x6A], 0);
    EXPECT_EQ(window[0x68] | window[0x69] << 8, 0xCAFE);
    EXPECT_EQ(phy.commandsRun(), 2u);
}

TEST(VxPhyTest, WritesTakeEffectOnlyThroughTheWriteCommand) {
    sim::VxPhy phy(0);
    const uint8_t take[3] = {0x10, 0x00, sim::VxPhy::kTakeAddress};
    const uint8_t value[3] = {0x34, 0x12, sim::VxPhy::kTakeData};
    const uint8_t write[1] = {sim::VxPhy::kWriteRegister};
    const uint8_t unknown[1] = {0x55};
    ASSERT_TRUE(phy.Write(kData, take, 3));
    ASSERT_TRUE(phy.Write(kData, value, 3));
    EXPECT_EQ(phy.Register(0x0010), sim::VxPhy::ResetValue(0x0010));
    ASSERT_TRUE(phy.Write(kCommand, unknown, 1));  // dropped, and the mailbox frees
    EXPECT_FALSE(phy.Busy());
    ASSERT_TRUE(phy.Write(kCommand, write, 1));
    EXPECT_EQ(phy.Register(0x0010), 0x1234);
    // Nothing reaches past the window.
    EXPECT_FALSE(phy.Write(sim::VxPhy::kWindowBase + sim::VxPhy::kWindowBytes - 1, take, 2));
    EXPECT_FALSE(phy.Write(sim::VxPhy::kWindowBase - 1, take, 2));
    EXPECT_NE(sim::VxPhy::ResetValue(0), 0);
    EXPECT_NE(sim::VxPhy::ResetValue(1), sim::VxPhy::ResetValue(2));
}

// --- Through the controller's direct road -----------------------------------

uint8_t Vendor(sim::Drive& drive, uint8_t features, uint8_t count, uint8_t flags, uint8_t* data,
               uint32_t length) {
    return drivetest::Ata(drive, {features, count, 0x58, 0x52, 0x56, 0xE0, 0xF0}, flags, data,
                          length)
        .status();
}

// One vendor command: its block, then its data phase; true when both went.
bool Command(sim::Drive& drive, const Bytes& block16, Bytes& data) {
    Bytes sector(512, 0);
    std::memcpy(sector.data(), block16.data(), 16);
    if (Vendor(drive, 0x55, 1, ps::kAtaDataOut, sector.data(), 512) & 0x01) return false;
    const uint8_t flags = block16[0] == 0xF1 ? ps::kAtaDataOut : ps::kAtaDataIn;
    const auto count = static_cast<uint8_t>(data.size() / 512);
    return (Vendor(drive, block16[1], count, flags, data.data(),
                   static_cast<uint32_t>(data.size())) &
            0x01) == 0;
}

Bytes Block(uint8_t dir, uint8_t op, uint8_t sectors) {
    Bytes b(16, 0);
    b[0] = dir;
    b[1] = op;
    b[11] = sectors;
    return b;
}

std::unique_ptr<sim::Drive> MakeDrive(sim::VxProfile profile) {
    sim::DriveConfig config;
    config.sectors = 1 << 22;
    config.timeoutMicrosPerSecond = 0;
    return std::make_unique<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
}

sim::VxProfile Produced() {
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    return profile;
}

sim::VxController& Vx(sim::Drive& drive) {
    return dynamic_cast<sim::VxController&>(drive.controller());
}

TEST(VxEngineeringTest, TheMailboxTakesTheBigEndianFormAndAnotherByteOrderMissesIt) {
    sim::VxProfile profile = Produced();
    profile.phyBusyReads = 0;
    auto owned = MakeDrive(profile);
    sim::Drive& drive = *owned;
    auto write = [&](uint32_t address, bool bigEndian, Bytes bytes) {
        Bytes b = Block(0xF1, 0x2B, 2);
        for (int i = 0; i < 4; ++i) {
            b[2 + i] =
                static_cast<uint8_t>(bigEndian ? address >> (24 - 8 * i) : address >> (8 * i));
        }
        b[7] = static_cast<uint8_t>(bytes.size() - 1);
        bytes.resize(1024, 0xA5);  // the rest of the data phase is not stored
        return Command(drive, b, bytes);
    };
    ASSERT_TRUE(write(kData, true, {0x40, 0x00, 0x18}));
    ASSERT_TRUE(write(kData, true, {0x0D, 0xF0, 0x14}));
    ASSERT_TRUE(write(kCommand, true, {0x11}));
    EXPECT_EQ(Vx(drive).phy().Register(0x0040), 0xF00D);
    // The same sequence with the address little-endian lands in plain memory.
    ASSERT_TRUE(write(kData, false, {0x41, 0x00, 0x18}));
    ASSERT_TRUE(write(kData, false, {0x0D, 0xF0, 0x14}));
    ASSERT_TRUE(write(kCommand, false, {0x11}));
    EXPECT_EQ(Vx(drive).phy().Register(0x0041), sim::VxPhy::ResetValue(0x0041));
    EXPECT_EQ(Vx(drive).phy().commandsRun(), 3u);
    // The mailbox reads back through the memory read, the bytes beside it
    // as the window holds them.
    Bytes window(1024, 0xEE);
    Bytes read = Block(0xF0, 0x2A, 2);
    sim::PutBe32(read.data() + 2, sim::VxPhy::kWindowBase);
    ASSERT_TRUE(Command(drive, read, window));
    EXPECT_EQ(window[0x68], 0x0D);
    EXPECT_EQ(window[0x6A], 0);
    EXPECT_EQ(window[0x6B], 0);
}

TEST(VxEngineeringTest, TheMarkBadReadGivesTheLtsRecordOnlyAfterAnLtsRan) {
    sim::VxProfile lts = Produced();
    lts.lts = {true, false, 123456};
    auto ownedWith = MakeDrive(lts);
    auto ownedWithout = MakeDrive(Produced());
    sim::Drive& with = *ownedWith;
    sim::Drive& without = *ownedWithout;
    Bytes info(1024, 0xEE);
    ASSERT_TRUE(Command(with, Block(0xF0, 0xBE, 2), info));
    EXPECT_EQ(info[0], 0);
    EXPECT_EQ(sim::Le32(info.data() + 4), 123456u);
    EXPECT_EQ(std::string(info.begin() + 12, info.begin() + 15), "LTS");
    ASSERT_TRUE(Command(without, Block(0xF0, 0xBE, 2), info));
    EXPECT_NE(std::string(info.begin() + 12, info.begin() + 15), "LTS");
}

TEST(VxEngineeringTest, TheIspInformationPageHoldsTheTrainingWindowsThePretestMeasured) {
    sim::VxProfile profile = Produced();
    profile.absentDies = {3};  // CE 0, channel 3
    auto owned = MakeDrive(profile);
    sim::Drive& drive = *owned;
    sim::VxController& vx = Vx(drive);
    auto readPage2 = [&](uint16_t block, uint8_t type) {
        Bytes page(32768, 0xEE);
        Bytes b = Block(0xF0, 0x0A, 64);
        sim::PutBe16(b.data() + 2, block);
        b[4] = 2;
        b[8] = type;
        EXPECT_TRUE(Command(drive, b, page));
        return page;
    };
    for (int copy = 0; copy < 2; ++copy) {
        const Bytes page = readPage2(static_cast<uint16_t>(vx.profile().ispCopyBlocks[copy]), 0x11);
        for (int ch = 0; ch < 4; ++ch) {
            for (int ce = 0; ce < 8; ++ce) {
                EXPECT_EQ(page[2304 + 8 * ch + ce], vx.TrainingWindow(ce, ch)) << ce << "/" << ch;
            }
        }
    }
    EXPECT_EQ(vx.TrainingWindow(0, 3), 0);
    EXPECT_NE(vx.TrainingWindow(0, 2), 0);
    EXPECT_EQ(vx.TrainingWindow(2, 0), 0);  // beyond the drive's two CEs
    // A plain raw read of the same page gives the code the copy holds.
    const auto first = static_cast<uint16_t>(vx.profile().ispCopyBlocks[0]);
    const Bytes code = readPage2(first, 0x01);
    const Bytes info = readPage2(first, 0x11);
    EXPECT_NE(Bytes(code.begin() + 2304, code.begin() + 2336),
              Bytes(info.begin() + 2304, info.begin() + 2336));
}

TEST(VxEngineeringTest, RigKeysSetTheLtsRecordAndThePhyPace) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nFwState=2\nIspInstalled=1\nLtsRan=1\nLtsPassed=0\n"
        "LtsRunTime=72000\nPhyBusyReads=7\n"
        "[Drive1]\nController=VX7093\n",
        &error);
    ASSERT_TRUE(rig) << error;
    const sim::VxProfile& one = Vx(*rig->drive(0)).profile();
    EXPECT_TRUE(one.lts.ran);
    EXPECT_FALSE(one.lts.passed);
    EXPECT_EQ(one.lts.runTimeTenths, 72000u);
    EXPECT_EQ(one.phyBusyReads, 7u);
    EXPECT_FALSE(Vx(*rig->drive(1)).profile().lts.ran);
    for (const char* bad :
         {"LtsRan=2\n", "LtsPassed=x\n", "LtsRunTime=0x100000000\n", "PhyBusyReads=1001\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\nController=VX7093\n") + bad, &error),
                  nullptr);
        EXPECT_NE(error.find("[Drive3]"), std::string::npos);
    }
}

}  // namespace
