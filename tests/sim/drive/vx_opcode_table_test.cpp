// The controller's opcode table: which command sectors the firmware takes in
// which state, on both roads. A command it does not take ends the way the
// firmware refuses (the command write or the ATA command is aborted) and
// reaches no handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/vx_controller.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;
using sim::VxFwState;

constexpr uint8_t kIn = 0xF0;
constexpr uint8_t kOut = 0xF1;

// A bit per firmware state.
constexpr uint8_t kRom = 1u << static_cast<int>(VxFwState::kRomCode);
constexpr uint8_t kMpisp = 1u << static_cast<int>(VxFwState::kMpisp);
constexpr uint8_t kIsp = 1u << static_cast<int>(VxFwState::kIsp);
constexpr uint8_t kShim = 1u << static_cast<int>(VxFwState::kShim);
constexpr uint8_t kIspRdt = 1u << static_cast<int>(VxFwState::kIspRdt);
constexpr uint8_t kAll = kRom | kMpisp | kIsp | kShim | kIspRdt;
constexpr uint8_t kIspForms = kIsp | kIspRdt;
constexpr uint8_t kLoaders = kRom | kShim | kMpisp;

constexpr VxFwState kStates[] = {VxFwState::kRomCode, VxFwState::kMpisp, VxFwState::kIsp,
                                 VxFwState::kShim, VxFwState::kIspRdt};

// Every command sector the vendor wrappers send: its opcode, direction and
// byte 2 where it matters, the firmware states that take it, and whether a
// locked controller takes it too.
struct OpcodeCase {
    uint8_t code;
    uint8_t direction;
    uint8_t arg2;
    uint8_t states;
    bool whileLocked;
};

constexpr OpcodeCase kEngineOpcodes[] = {
    {0x04, kIn, 0, kIspForms, false},   // ReadParameter
    {0x06, kIn, 0, kAll, false},        // ReadEraseCount
    {0x0A, kIn, 0, kAll, false},        // ReadFlashRaw
    {0x0C, kIn, 0, kAll, false},        // EraseBlockCmd
    {0x0D, kIn, 0, kIspForms, false},   // FormatCmd
    {0x12, kIn, 0, kAll, true},         // ReadSystemData
    {0x19, kIn, 0, kAll, false},        // ReadPPID
    {0x19, kOut, 0, kAll, false},       // WritePPID
    {0x1E, kIn, 0, kIspForms, false},   // BackupCapTestCmd
    {0x20, kIn, 0, kAll, true},         // ReadFlashID
    {0x27, kOut, 0, kLoaders, false},   // DownloadCode
    {0x28, kOut, 0, kAll, false},       // ActiveShimCode
    {0x2A, kIn, 0, kAll, false},        // ReadDRAM
    {0x2B, kOut, 0, kAll, false},       // WriteDRAM
    {0x2C, kIn, 0, kAll, false},        // ResetCPU
    {0x2C, kIn, 1, kAll, true},         // ForceRom
    {0x37, kOut, 0, kIspForms, false},  // WriteIDTableCmd
    {0x3E, kIn, 0, kAll, false},        // ReadSmartData
    {0x3F, kIn, 0, kAll, true},         // ReadIdentify
    {0x60, kIn, 0, kAll, false},        // ActiveISPCode
    {0x61, kIn, 0, kMpisp, false},      // RunPretestCmd
    {0x63, kOut, 0, kMpisp, false},     // DownloadSignatureKey
    {0x64, kIn, 0, kMpisp, false},      // WriteEfuse
    {0x66, kIn, 0, kAll, false},        // ActiveCode
    {0x6F, kIn, 0, kMpisp, false},      // WriteProductFlag
    {0x70, kIn, 0, kAll, false},        // FindInfoBlockCmd
    {0xBC, kIn, 0, kIspForms, false},   // ReadRDTResult
    {0xBD, kIn, 0, kIspForms, false},   // ReadRDTInfo
    {0xBE, kIn, 0, kIspForms, false},   // ReadMarkBadInfo
    {0xBF, kIn, 0, kIspForms, false},   // ReadRDTRetryInfo
    {0xC1, kIn, 0, kAll, false},        // ReadISPStatus
    {0xC2, kIn, 0, kAll, false},        // CheckFlashVendorC2
    {0xC3, kIn, 0, kAll, false},        // CheckFlashVendorC3
    {0xC4, kIn, 0, kAll, false},        // ReadInfoC4
    {0xCC, kOut, 0, kAll, false},       // WritePSID
    {0xCD, kIn, 0, kAll, false},        // ReadPSID
    {0xDE, kIn, 0, kAll, false},        // ReadDieInfoDE
    {0xDF, kIn, 0, kAll, false},        // ReadDieInfoDF
    {0xF0, kIn, 0, kAll, true},         // ReadUnlockChallenge
    {0xF1, kOut, 0, kAll, true},        // WriteUnlockAnswer
    // ... and those the debug dialog builds itself.
    {0x0B, kOut, 0, kAll, false},      // page write
    {0x10, kOut, 0, kAll, false},      // write-protect registers
    {0x22, kIn, 0, kIspForms, false},  // TLC table
    {0x26, kIn, 0, kAll, false},       // SFR read
    {0x32, kIn, 0, kIspForms, false},  // LBA translation
    {0x33, kIn, 0, kAll, false},       // page translation
    {0x4A, kIn, 0, kAll, false},       // chunk ECC status
    {0xFF, kOut, 0, kAll, false},      // memory write by address
};

std::string Name(const OpcodeCase& c, VxFwState state) {
    char text[64];
    std::snprintf(text, sizeof text, "opcode %02X %s arg %u in state %d", c.code,
                  c.direction == kOut ? "out" : "in", c.arg2, static_cast<int>(state));
    return text;
}

struct Target {
    explicit Target(VxFwState state, bool locked = false) {
        sim::DriveConfig config;
        config.sectors = 1 << 22;
        config.timeoutMicrosPerSecond = 0;
        sim::VxProfile profile;
        profile.initialState = state;
        profile.locked = locked;
        drive = std::make_unique<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
        vx().SetReceivedLog(true);
    }
    sim::VxController& vx() { return dynamic_cast<sim::VxController&>(drive->controller()); }

    // The direct-ATA road's command block alone: the firmware takes it or
    // aborts it, and nothing runs before its data phase.
    uint8_t SendBlock(uint8_t direction, uint8_t code, uint8_t arg2 = 0) {
        Bytes block(512, 0);
        block[0] = direction;
        block[1] = code;
        block[2] = arg2;
        return drivetest::Ata(*drive, {0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataOut,
                              block.data(), 512)
            .status();
    }

    // The mailbox road: the knock, then the command sector written to the
    // mailbox.
    uint8_t SendMailbox(uint8_t direction, uint8_t code, uint8_t arg2 = 0) {
        Bytes sector(512);
        for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u, 0x55AAu}) {
            drivetest::Ata(*drive, {0, 1, uint8_t(lba), uint8_t(lba >> 8), 0, 0xE0, 0xC8},
                           ps::kAtaDataIn, sector.data(), 512);
        }
        Bytes block(512, 0);
        block[0] = direction;
        block[1] = code;
        block[2] = arg2;
        return drivetest::Ata(*drive, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xCA}, ps::kAtaDataOut,
                              block.data(), 512)
            .status();
    }

    std::unique_ptr<sim::Drive> drive;
};

TEST(VxOpcodeTableTest, EachOpcodeTheWrappersSendIsTakenExactlyInItsStates) {
    for (VxFwState state : kStates) {
        Target rig(state);
        for (const OpcodeCase& c : kEngineOpcodes) {
            SCOPED_TRACE(Name(c, state));
            const bool takes = (c.states & (1u << static_cast<int>(state))) != 0;
            const size_t before = rig.vx().received().size();
            EXPECT_EQ(rig.SendBlock(c.direction, c.code, c.arg2),
                      takes ? sim::kStatusGood : sim::kStatusError);
            ASSERT_EQ(rig.vx().received().size(), before + (takes ? 1 : 0));
            if (takes) {
                EXPECT_EQ(rig.vx().received().back().sector[1], c.code);
                EXPECT_TRUE(rig.vx().received().back().direct);
            }
            // Only the block was sent: the state is the one the rig began in.
            EXPECT_EQ(rig.vx().state(), state);
        }
    }
}

TEST(VxOpcodeTableTest, TheMailboxRoadRefusesAnOpcodeOutsideItsStatesAlike) {
    for (VxFwState state : kStates) {
        for (const OpcodeCase& c : kEngineOpcodes) {
            if ((c.states & (1u << static_cast<int>(state))) != 0) continue;
            SCOPED_TRACE(Name(c, state));
            Target rig(state);
            EXPECT_EQ(rig.SendMailbox(c.direction, c.code, c.arg2), sim::kStatusError);
            EXPECT_TRUE(rig.vx().received().empty());
            EXPECT_EQ(rig.vx().state(), state);
        }
    }
}

// Any other opcode, and an opcode of the table in the direction it does not
// move data, is refused in every state on both roads.
TEST(VxOpcodeTableTest, UnknownOpcodesAndWrongDirectionsAreRefusedEverywhere) {
    auto known = [](uint8_t code, uint8_t direction) {
        for (const OpcodeCase& c : kEngineOpcodes) {
            if (c.code == code && c.direction == direction) return true;
        }
        return false;
    };
    for (VxFwState state : kStates) {
        Target rig(state);
        for (int code = 0; code < 256; ++code) {
            for (uint8_t direction : {kIn, kOut}) {
                if (known(static_cast<uint8_t>(code), direction)) continue;
                SCOPED_TRACE(Name({static_cast<uint8_t>(code), direction, 0, 0, false}, state));
                EXPECT_EQ(rig.SendBlock(direction, static_cast<uint8_t>(code)), sim::kStatusError);
            }
        }
        // Neither a direction byte but F0 and F1.
        EXPECT_EQ(rig.SendBlock(0x00, 0x20), sim::kStatusError);
        EXPECT_EQ(rig.SendBlock(0xF2, 0x20), sim::kStatusError);
        EXPECT_TRUE(rig.vx().received().empty());
        // ... and the mailbox road alike, for a few of them.
        for (uint8_t code : {0x00, 0x21, 0x65, 0xFF}) {
            EXPECT_EQ(rig.SendMailbox(kIn, code), sim::kStatusError);
        }
        EXPECT_EQ(rig.SendMailbox(kIn, 0x27), sim::kStatusError);   // a download is data out
        EXPECT_EQ(rig.SendMailbox(kOut, 0x20), sim::kStatusError);  // the flash ID is data in
        EXPECT_TRUE(rig.vx().received().empty());
        EXPECT_EQ(rig.vx().state(), state);
    }
}

TEST(VxOpcodeTableTest, ALockedControllerTakesOnlyWhoItIsAndTheUnlock) {
    for (VxFwState state : kStates) {
        Target rig(state, true);
        for (const OpcodeCase& c : kEngineOpcodes) {
            SCOPED_TRACE(Name(c, state));
            const bool takes = c.whileLocked && (c.states & (1u << static_cast<int>(state))) != 0;
            EXPECT_EQ(rig.SendBlock(c.direction, c.code, c.arg2),
                      takes ? sim::kStatusGood : sim::kStatusError);
        }
        EXPECT_TRUE(rig.vx().locked());
    }
}

}  // namespace
