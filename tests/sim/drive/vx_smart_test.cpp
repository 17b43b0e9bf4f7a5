// The simulated controller's SMART table (its read, the update of one
// attribute, the clear, the history a rig gives a drive) and the seal of
// its IDENTIFY pages, on the direct-ATA road.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"

namespace {

namespace ps = platform::storage;
using Bytes = std::vector<uint8_t>;

// One vendor command: the command sector, then its 512-byte data-in phase.
uint8_t Command(sim::Drive& drive, Bytes block, Bytes* reply) {
    // The block comes in by value, so callers can pass just its leading bytes; the zero fill makes
    // a full sector of it and keeps block[1] readable below.
    block.resize(512, 0);
    auto ata = [&](uint8_t features, uint8_t count, uint8_t flags, uint8_t* data, uint32_t n) {
        return drivetest::Ata(drive, {features, count, 0x58, 0x52, 0x56, 0xE0, 0xF0}, flags, data,
                              n)
            .status();
    };
    // A refused command sector ends the exchange here: the data-in phase is not issued and the
    // reply keeps what it held.
    if (ata(0x55, 1, ps::kAtaDataOut, block.data(), 512) != sim::kStatusGood) {
        return sim::kStatusError;
    }
    // Tests reuse one reply buffer, so it is zeroed first and bytes of an earlier command cannot
    // pass for this one's. The second phase repeats the operation, block[1], in the features
    // register.
    reply->assign(512, 0);
    return ata(block[1], 1, ps::kAtaDataIn, reply->data(), 512);
}

// Byte 3 picks the action of operation 0x3E: 0xD0 reads the table, 0xFF updates one attribute.
// Byte 11 asks for one sector.
Bytes SmartRead(sim::Drive& drive) {
    Bytes reply;
    EXPECT_EQ(Command(drive, {0xF0, 0x3E, 0, 0xD0, 0, 0, 0, 0, 0, 0, 0, 1}, &reply),
              sim::kStatusGood);
    return reply;
}

// The raw value of the attribute in a SMART reply, or -1 when it is absent.
int64_t RawOf(const Bytes& smart, uint8_t id) {
    // Entries of 12 bytes start at offset 2, so the thirty end at byte 362 of the 512.
    for (int i = 0; i < 30; ++i) {
        const uint8_t* e = smart.data() + 2 + 12 * i;
        if (e[0] != id) continue;
        int64_t raw = 0;
        // The raw value lies least significant byte first in entry bytes 5-10, hence the walk down
        // from 10: B0 04 00 00 00 00 gives 0x04B0, 1200. Six bytes cannot turn the int64_t
        // negative, so -1 stays free to mean absent.
        for (int b = 10; b >= 5; --b) raw = raw << 8 | e[b];
        return raw;
    }
    return -1;
}

// The sum wraps at 256; a sealed page comes to 0.
uint8_t Sum(const Bytes& page) {
    uint8_t sum = 0;
    for (uint8_t b : page) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

// Overrides the firmware state whatever the caller's profile says, and leaves its other settings,
// such as smartRaw, alone.
std::unique_ptr<sim::Drive> MakeDrive(sim::VxProfile profile = {}) {
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    return std::make_unique<sim::Drive>(sim::DriveConfig{},
                                        std::make_unique<sim::VxController>(profile));
}

TEST(VxSmartTest, TheReadCarriesTheHistoryInSixRawBytesAndASum) {
    sim::VxProfile profile;
    profile.smartRaw = {{0x09, 1200}, {0xF1, 0xA1B2C3D4E5F6ULL}};
    auto drive = MakeDrive(profile);
    const Bytes smart = SmartRead(*drive);
    EXPECT_EQ(RawOf(smart, 0x09), 1200);
    EXPECT_EQ(RawOf(smart, 0xF1), 0xA1B2C3D4E5F6LL);
    // Zero, not -1: attributes the profile gives no history are still in the table.
    EXPECT_EQ(RawOf(smart, 0x05), 0);
    EXPECT_EQ(RawOf(smart, 0x0C), 0);
    EXPECT_EQ(Sum(smart), 0);
}

TEST(VxSmartTest, AnUpdateSetsOneAttributeAndUnknownOnesAreRefused) {
    auto drive = MakeDrive();
    Bytes reply;
    // Raw bytes most significant first in bytes 5-10.
    ASSERT_EQ(
        Command(*drive, {0xF0, 0x3E, 0, 0xFF, 0xAD, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1}, &reply),
        sim::kStatusGood);
    // The request's byte order is the reverse of the table's: 0x12, sent first, comes back in
    // entry byte 10.
    EXPECT_EQ(RawOf(SmartRead(*drive), 0xAD), 0x123456789ABCLL);

    const std::vector<Bytes> refused = {
        {0xF0, 0x3E, 0, 0xFF, 0x00, 0, 0, 0, 0, 0, 7, 1},  // ID 0 is an empty entry
        {0xF0, 0x3E, 0, 0xFF, 0x42, 0, 0, 0, 0, 0, 7, 1},  // an attribute the drive lacks
        {0xF0, 0x3E, 0, 0x00, 0xAD, 0, 0, 0, 0, 0, 7, 1},  // neither read nor update
    };
    for (const Bytes& block : refused) {
        EXPECT_EQ(Command(*drive, block, &reply), sim::kStatusError) << int(block[4]);
    }
    // Each refused block carried the value 7, so a write that slipped through would show here as a
    // changed 0xAD or a new 0x42 entry.
    const Bytes after = SmartRead(*drive);
    EXPECT_EQ(RawOf(after, 0xAD), 0x123456789ABCLL);
    EXPECT_EQ(RawOf(after, 0x42), -1);
}

TEST(VxSmartTest, ResetsCountPowerCyclesAndTheClearZeroesEveryCounter) {
    sim::VxProfile profile;
    profile.smartRaw = {{0x0C, 5}, {0x09, 77}};
    auto drive = MakeDrive(profile);
    Bytes reply;
    // A CPU reset (0x2C) is a power cycle to the firmware.
    ASSERT_EQ(Command(*drive, {0xF0, 0x2C}, &reply), sim::kStatusGood);
    auto& vx = dynamic_cast<sim::VxController&>(drive->controller());
    // The profile's 5 plus this one reset; the model's counter and the table it reports must
    // agree.
    EXPECT_EQ(vx.smartPowerCycles(), 6u);
    EXPECT_EQ(RawOf(SmartRead(*drive), 0x0C), 6);
    ASSERT_EQ(Command(*drive, {0xF0, 0x0D}, &reply), sim::kStatusGood);
    const Bytes cleared = SmartRead(*drive);
    EXPECT_EQ(RawOf(cleared, 0x0C), 0);
    EXPECT_EQ(RawOf(cleared, 0x09), 0);
}

TEST(VxSmartTest, IdentifyPagesAreSealedWhateverWroteIntoThem) {
    // Built by hand because MakeDrive would force the ISP state on both rounds.
    for (sim::VxFwState state : {sim::VxFwState::kRomCode, sim::VxFwState::kIsp}) {
        sim::VxProfile profile;
        profile.initialState = state;
        profile.ispInstalled = state == sim::VxFwState::kIsp;
        sim::Drive drive(sim::DriveConfig{}, std::make_unique<sim::VxController>(profile));
        Bytes identify;
        ASSERT_EQ(Command(drive, {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, &identify),
                  sim::kStatusGood);
        // ATA's integrity word: the signature 0xA5 in byte 510, then a checksum in byte 511 that
        // brings the whole page to zero.
        EXPECT_EQ(identify[510], 0xA5) << int(state);
        EXPECT_EQ(Sum(identify), 0) << int(state);
    }
}

TEST(VxSmartTest, TheRigGivesADriveItsSmartHistory) {
    // Ends at the open Smart key, so each case below only appends its value.
    const std::string head = "[Drive0]\nController=VX7093\nFwState=2\nIspInstalled=1\nSmart=";
    std::string error;
    auto rig = sim::Rig::FromText(head + "09:1200 F1:0x2540BE400\n", &error);
    ASSERT_NE(rig, nullptr) << error;
    const Bytes smart = SmartRead(*rig->drive(0));
    EXPECT_EQ(RawOf(smart, 0x09), 1200);
    // IDs are hex without a prefix, values decimal or 0x hex; 0x2540BE400 is ten billion, more
    // than 32 bits hold.
    EXPECT_EQ(RawOf(smart, 0xF1), 10000000000LL);

    // In turn: no value, the empty entry's ID, an ID over one byte (hex 100 is 256), a value of
    // 2^48, one more than six bytes hold, an ID that is not hex, and a value that is not a number.
    for (const char* bad : {"09", "00:1", "100:1", "09:0x1000000000000", "ZZ:1", "09:x"}) {
        EXPECT_EQ(sim::Rig::FromText(head + bad + "\n", &error), nullptr) << bad;
        EXPECT_NE(error.find("Smart"), std::string::npos) << error;
    }
}

}  // namespace
