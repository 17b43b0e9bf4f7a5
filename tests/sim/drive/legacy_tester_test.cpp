/*
 * Sends command blocks to simulated drives and checks how the tester board in front of the drive
 * answers, refuses or acts on them. Helpers wrap Cdb() with a transfer direction, and each test
 * builds its drive from rig keys, sends commands, then compares the reply bytes with the state the
 * tester and controller models report. The board's power state links the two sides: cutting it
 * silences the drive, while the board's own commands still answer. Order matters throughout,
 * because polls, power cycles and flash steps change what the next command returns.
 */
#include "sim/drive/legacy_tester.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/drive/bulk_recorder.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;

// Shares its first two bytes with kPowerRequest; bytes 7 and 11 tell the two apart. The replies
// differ in their signature at bytes 30 and 31: 55 AA here, AA 55 for the power request.
const Bytes kStatusRequest = {0xF0, 0x83, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1};
const Bytes kPowerRequest = {0xF0, 0x83, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1};
const Bytes kDriveStatus = {0xF8, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Bytes kPowerOff = {0xF1, 0x81, 0x01, 0x06, 0, 0};

// The buffer's size becomes the transfer length, so callers must size it first. The board checks
// that length: kStatusRequest succeeds with 512 bytes and is refused with 16.
Outcome In(sim::Drive& drive, const Bytes& cdb, Bytes& data) {
    return Cdb(drive, cdb, ps::Direction::kIn, data.data(), static_cast<uint32_t>(data.size()));
}
Outcome NoData(sim::Drive& drive, const Bytes& cdb) {
    return Cdb(drive, cdb, ps::Direction::kNone, nullptr, 0);
}

// Replies start out as 0xEE, so a byte the board leaves unwritten cannot pass for an answer. Bit 0
// of 0xEE is clear, which keeps the "& 1" checks meaningful as well.
TEST(LegacyTesterTest, FixtureAnswersItsCommands) {
    auto drive = MakeDrive("Tester=Fixture\nBridgePort=5\nConfigByte497=8\nConfigByte511=1\n");
    sim::LegacyTester& tester = Model(*drive).tester();
    Bytes reply(512, 0xEE);
    ASSERT_TRUE(In(*drive, kStatusRequest, reply).ok());
    EXPECT_EQ(reply[12] & 1, 1);  // a drive in the port
    EXPECT_EQ(reply[26], 1);      // powered
    EXPECT_EQ(reply[29], 5);
    EXPECT_EQ(reply[30], 0x55);
    EXPECT_EQ(reply[31], 0xAA);

    reply.assign(512, 0xEE);
    ASSERT_TRUE(In(*drive, kPowerRequest, reply).ok());
    EXPECT_EQ(reply[11], 1);
    EXPECT_EQ(reply[30], 0xAA);
    EXPECT_EQ(reply[31], 0x55);

    Bytes status(16, 0xEE);
    ASSERT_TRUE(In(*drive, kDriveStatus, status).ok());
    EXPECT_EQ(Text(status, 0, 3), "VRX");
    EXPECT_EQ(status[7] & 1, 1);

    reply.assign(512, 0);
    ASSERT_TRUE(In(*drive, {0xF0, 0x02, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 1}, reply).ok());
    // These two values come from the ConfigByte497 and ConfigByte511 keys of the rig text above.
    EXPECT_EQ(reply[497], 8);
    EXPECT_EQ(reply[511], 1);

    // The watchdog on for 1200 s, then off; the lamps of a passed drive.
    ASSERT_TRUE(NoData(*drive, {0xF1, 0x81, 0x01, 0x05, 0x01, 0x04, 0xB0}).ok());
    // Byte 4 of the command is the switch, and bytes 5 and 6 hold the seconds with the high byte
    // first: 0x04B0 is 4 * 256 + 176 = 1200.
    EXPECT_EQ(tester.watchdogSwitch(), 1);
    EXPECT_EQ(tester.watchdogSeconds(), 1200);
    ASSERT_TRUE(NoData(*drive, {0xF1, 0x81, 0x01, 0x05, 0x00, 0x00, 0x00}).ok());
    EXPECT_EQ(tester.watchdogSwitch(), 0);
    ASSERT_TRUE(NoData(*drive, {0xF1, 0x81, 0x01, 0x04, 0x01, 0x00, 0x00}).ok());
    // The three lamp values are bytes 4 to 6 of the command, kept in that order.
    EXPECT_EQ(Bytes(tester.lamps(), tester.lamps() + 3), (Bytes{1, 0, 0}));
    EXPECT_TRUE(NoData(*drive, {0xF1, 0x81, 0x01, 0x03, 0x01}).ok());
    EXPECT_TRUE(NoData(*drive, {0xF0, 0x84}).ok());
}

// A fixture command must match in direction and length as well as in its bytes. Each case breaks
// one of these and must end in an error with no data moved.
TEST(LegacyTesterTest, CommandsOfTheWrongDataPhaseAreRefused) {
    auto drive = MakeDrive();
    struct Case {
        const char* what;
        Bytes cdb;
        ps::Direction direction;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"status request of 16 bytes", kStatusRequest, ps::Direction::kIn, 16},
        {"status request as data out", kStatusRequest, ps::Direction::kOut, 512},
        {"drive status of 1024 bytes", kDriveStatus, ps::Direction::kIn, 1024},
        {"watchdog with data",
         {0xF1, 0x81, 0x01, 0x05, 0x01, 0x00, 0x10},
         ps::Direction::kOut,
         512},
        {"poll with data", {0xF0, 0x89, 0x01}, ps::Direction::kIn, 512},
        {"poll of another kind", {0xF0, 0x89, 0x02}, ps::Direction::kNone, 0},
        {"unknown fixture command", {0xF1, 0x81, 0x01, 0x09}, ps::Direction::kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data(c.bytes);
        Outcome outcome = Cdb(*drive, c.cdb, c.direction, data.data(), c.bytes);
        // Status 2 is CHECK CONDITION and sense key 5 is ILLEGAL REQUEST: the command itself is
        // rejected, which differs from the not-ready key 2 of an unpowered drive.
        EXPECT_EQ(outcome.reply.scsiStatus, 2);
        EXPECT_EQ(outcome.senseKey, 0x05);
        EXPECT_EQ(outcome.reply.transferred, 0u);
    }
    // The refused watchdog command carried a switch byte of 1, so a 0 here shows that the refusal
    // came before any state changed.
    EXPECT_EQ(Model(*drive).tester().watchdogSwitch(), 0);
}

TEST(LegacyTesterTest, BridgeTypeFollowsWhichRequestTheBoardAnswers) {
    // What the host's bridge-type probe reads: the status request's signature
    // first, else the drive status's maker letters.
    struct Case {
        const char* kind;
        bool signature;
        bool letters;
    };
    for (const Case& c :
         {Case{"Fixture", true, true}, Case{"Bridge", false, true}, Case{"None", false, false}}) {
        SCOPED_TRACE(c.kind);
        auto drive = MakeDrive(std::string("Tester=") + c.kind + "\n");
        Bytes reply(512);
        Outcome status = In(*drive, kStatusRequest, reply);
        // The reply starts zeroed and counts only after a good status, so a board that refuses the
        // request compares as having no signature.
        EXPECT_EQ(status.ok() && reply[30] == 0x55 && reply[31] == 0xAA, c.signature);
        Bytes answer(512);
        Outcome drive_status = In(*drive, kDriveStatus, answer);
        EXPECT_EQ(drive_status.ok() && Text(answer, 0, 3) == "VRX", c.letters);
    }
}

// Follows one power cut and return: while the port is off the drive fails SCSI and ATA commands
// alike but the board still reports, and when power returns the drive boots again.
TEST(LegacyTesterTest, StartStopUnitSwitchesThePortAndTheDriveBootsAgain) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nNotReadyAfterReset=1\n");
    sim::Vx7081Controller& model = Model(*drive);
    ASSERT_TRUE(NoData(*drive, {0x1B, 0, 0, 0, 2}).ok());
    EXPECT_FALSE(model.tester().powered());
    Outcome tur = NoData(*drive, {0x00});
    EXPECT_EQ(tur.senseKey, 0x02);  // not ready
    Bytes sector(512);
    EXPECT_FALSE(Read(*drive, 0, sector.data(), 512));
    Bytes reply(512);
    ASSERT_TRUE(In(*drive, kStatusRequest, reply).ok());
    // The board reports the power state from its own side, so this request succeeds although the
    // drive is unpowered.
    EXPECT_EQ(reply[26], 0);
    Bytes status(16);
    ASSERT_TRUE(In(*drive, kDriveStatus, status).ok());
    EXPECT_EQ(status[7] & 1, 0);
    // Nor does an ATA command reach it.
    EXPECT_EQ(
        drivetest::Ata(*drive, {0, 1, 0xAA, 0, 0, 0xE0, 0xC8}, ps::kAtaDataIn, sector.data(), 512)
            .status(),
        sim::kStatusError);

    ASSERT_TRUE(NoData(*drive, {0x1B, 0, 0, 0, 0}).ok());
    EXPECT_EQ(model.powerCycles(), 1u);
    // NotReadyAfterReset=1 makes the first TEST UNIT READY after the boot fail. This call uses up
    // that one failure, so the next must succeed; another command in between could change the
    // sequence.
    EXPECT_FALSE(NoData(*drive, {0x00}).ok());  // the firmware is starting
    EXPECT_TRUE(NoData(*drive, {0x00}).ok());
    EXPECT_TRUE(Read(*drive, 0, sector.data(), 512));
    EXPECT_EQ(model.state(), sim::Vx7081State::kIsp);
}

// Each board reads byte 4 of START STOP UNIT its own way: the fixture's
// boards cut the power with 2 and give it with 0, the Genesys bridge stops
// the drive with 0 and starts it with 1. A board's own cycle reboots the
// drive; the other board's sequence leaves it without one.
TEST(LegacyTesterTest, EachBoardsStartStopValuesSwitchThePortItsWay) {
    struct Case {
        const char* board;
        uint8_t first, second;
        bool poweredBetween, poweredAfter;
        uint32_t cycles;  // the port's power given back after a cut
    };
    // A cycle counts only when power returns after a cut. Genesys with 0 then 1 cuts and restores,
    // giving 1. Genesys with 2 then 0 goes off and stays off, giving 0. Fixture with 0 then 1
    // never loses power, also giving 0.
    const Case cases[] = {
        {"Fixture", 2, 0, false, true, 1},  {"Bridge", 2, 0, false, true, 1},
        {"Genesys", 0, 1, false, true, 1},  {"Fixture", 0, 1, true, true, 0},
        {"Genesys", 2, 0, false, false, 0}, {"Genesys", 1, 2, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.first) + " then " +
                     std::to_string(c.second));
        auto drive = MakeDrive(std::string("Tester=") + c.board + "\nFwState=2\nIspInstalled=1\n");
        sim::Vx7081Controller& model = Model(*drive);
        // Resets are compared as a difference from this point, so any made while the drive was
        // being set up do not count.
        const uint32_t resets = model.resets();
        ASSERT_TRUE(NoData(*drive, {0x1B, 0, 0, 0, c.first}).ok());
        EXPECT_EQ(model.tester().powered(), c.poweredBetween);
        EXPECT_EQ(NoData(*drive, {0x00}).ok(), c.poweredBetween) << "TEST UNIT READY";
        ASSERT_TRUE(NoData(*drive, {0x1B, 0, 0, 0, c.second}).ok());
        EXPECT_EQ(model.tester().powered(), c.poweredAfter);
        // The board and the controller keep separate counts, and both must agree: a cycle seen by
        // the board has to reach the drive behind it.
        EXPECT_EQ(model.tester().powerCycles(), c.cycles);
        EXPECT_EQ(model.powerCycles(), c.cycles);
        EXPECT_EQ(model.resets() - resets, c.cycles) << "a power cycle boots the firmware";
        Bytes sector(512);
        EXPECT_EQ(Read(*drive, 0, sector.data(), 512), c.poweredAfter);
    }
}

// After this power-off no start command is sent; the polls themselves bring the port back. With
// PowerOnPolls=2 the first two polls report 0 in byte 11 and the third reports 1.
TEST(LegacyTesterTest, FixturePowerOffComesBackAfterItsPolls) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nPowerOnPolls=2\n");
    sim::Vx7081Controller& model = Model(*drive);
    ASSERT_TRUE(NoData(*drive, kPowerOff).ok());
    EXPECT_FALSE(model.tester().powered());
    std::vector<int> ready;
    for (int poll = 0; poll < 4; ++poll) {
        Bytes reply(512);
        ASSERT_TRUE(In(*drive, kPowerRequest, reply).ok());
        EXPECT_EQ(reply[30], 0xAA);
        EXPECT_EQ(reply[31], 0x55);
        ready.push_back(reply[11]);
    }
    EXPECT_EQ(ready, (std::vector<int>{0, 0, 1, 1}));
    // The later polls must not add cycles: four polls after a single power-off still give one.
    EXPECT_EQ(model.powerCycles(), 1u);
    EXPECT_EQ(model.state(), sim::Vx7081State::kIsp);
}

// A poll succeeds when no pretest is running. With PretestPolls=3, the first two polls after the
// start fail, the third succeeds, and later ones keep succeeding.
TEST(LegacyTesterTest, PretestPollSucceedsOnlyOnceThePretestFinished) {
    auto drive = MakeDrive("PretestPolls=3\n");
    sim::Vx7081Controller& model = Model(*drive);
    EXPECT_TRUE(NoData(*drive, {0xF0, 0x89, 0x01}).ok());  // nothing runs
    model.StartPretest();
    // Byte 2 is 0 here and 1 in the polls. This form leaves polling() false, and it does not use
    // up one of the three polls counted below.
    ASSERT_TRUE(NoData(*drive, {0xF0, 0x89, 0x00}).ok());
    EXPECT_FALSE(model.tester().polling());
    std::vector<bool> answers;
    for (int poll = 0; poll < 4; ++poll) answers.push_back(NoData(*drive, {0xF0, 0x89, 0x01}).ok());
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true, true}));
    EXPECT_TRUE(model.tester().polling());
}

// With no drive in the port, drive commands fail as not ready, while both status commands succeed
// and show the absence in bit 0 of byte 12 and of byte 7.
TEST(LegacyTesterTest, EmptyPortAnswersOnlyTheTester) {
    auto drive = MakeDrive("Card=0\n");
    Outcome tur = NoData(*drive, {0x00});
    EXPECT_EQ(tur.senseKey, 0x02);
    Bytes sector(512);
    EXPECT_FALSE(Read(*drive, 0xAA, sector.data(), 512));
    Bytes reply(512);
    ASSERT_TRUE(In(*drive, kStatusRequest, reply).ok());
    EXPECT_EQ(reply[12] & 1, 0);
    Bytes status(16);
    ASSERT_TRUE(In(*drive, kDriveStatus, status).ok());
    EXPECT_EQ(status[7] & 1, 0);
}

// The tester's commands through a USB bridge's bulk-only blocks: CBW out,
// data in, CSW; the bridge keeps the blocks it took.
TEST(LegacyTesterTest, TesterCommandsThroughBulkOnlyBlocks) {
    auto drive = MakeDrive("BridgePort=3\n");
    sim::RecordingBulkBridge bridge(drive);
    // Builds a 31-byte command block wrapper: signature at 0, data length at 8 with the low byte
    // first, direction at 12, command length at 14, command from 15. Only the low 16 bits of the
    // length are stored, enough for 512 (bytes 00 02).
    auto block = [](const Bytes& cdb, uint32_t length, uint8_t cbLength) {
        Bytes b(31, 0);
        std::memcpy(b.data(), "USBC", 4);
        b[8] = uint8_t(length);
        b[9] = uint8_t(length >> 8);
        b[12] = length != 0 ? 0x80 : 0;
        b[14] = cbLength;
        // The copy stops at 16 bytes because 15 + 16 fills the 31-byte block exactly. Shorter
        // commands, such as the six-byte power-off, stay padded with zeros.
        std::memcpy(b.data() + 15, cdb.data(), std::min<size_t>(cdb.size(), 16));
        return b;
    };
    uint32_t moved = 0, error = 0;
    uint8_t csw[13] = {};
    // The status request: 512 bytes in, then a good CSW.
    Bytes cbw = block(kStatusRequest, 512, 16);
    ASSERT_EQ(bridge.WritePipe(cbw.data(), 31, &moved, &error), 1);
    Bytes reply(512);
    ASSERT_EQ(bridge.ReadPipe(reply.data(), 512, &moved, &error), 1);
    EXPECT_EQ(moved, 512u);
    EXPECT_EQ(reply[29], 3);
    EXPECT_EQ(reply[30], 0x55);
    ASSERT_EQ(bridge.ReadPipe(csw, 13, &moved, &error), 1);
    // Byte 12 of the status wrapper is the command's result, where 0 means passed. It has to be
    // read after the data and before the next command block is written.
    EXPECT_EQ(csw[12], 0);
    // The power-off, without data.
    cbw = block(kPowerOff, 0, 16);
    ASSERT_EQ(bridge.WritePipe(cbw.data(), 31, &moved, &error), 1);
    ASSERT_EQ(bridge.ReadPipe(csw, 13, &moved, &error), 1);
    EXPECT_EQ(csw[12], 0);
    EXPECT_FALSE(Model(*drive).tester().powered());
    // A command block length of 22 is no command block: the bridge stalls.
    cbw = block(kDriveStatus, 16, 22);
    EXPECT_EQ(bridge.WritePipe(cbw.data(), 31, &moved, &error), 0);
    // The refused block is recorded too, as the third entry, with its bad length byte intact.
    ASSERT_EQ(bridge.blocks().size(), 3u);
    EXPECT_EQ(bridge.blocks()[2][14], 22);
    EXPECT_EQ(std::memcmp(bridge.blocks()[0].data(), block(kStatusRequest, 512, 16).data(), 31), 0);
}

// A drive that dozed off in its port answers nothing but the board's own
// commands until the board has cut and given back its power as often as the
// drive needs; the same board stands in front of both controller models.
TEST(LegacyTesterTest, ASleepingDriveWakesOnlyAfterItsPowerCycles) {
    struct Behind {
        const char* what;
        const char* keys;
    };
    const Behind models[] = {
        {"VX7081", "Controller=VX7081\nFwState=2\nIspInstalled=1\n"},
        {"VX7093 on a multi-port fixture", "Controller=VX7093\nBridge=Fixture\n"},
    };
    for (const Behind& model : models) {
        // A count of 0 stands for a drive that no number of power cycles wakes.
        for (int wakeCycles : {1, 2, 0}) {
            SCOPED_TRACE(std::string(model.what) + ", wake cycles " + std::to_string(wakeCycles));
            std::string error;
            // AsleepFromCommand=2 lets the first command through and has the drive asleep from the
            // second, which is why the two reads below differ.
            auto rig = sim::Rig::FromText(std::string("[Drive0]\nSectors=0x400000\n") +
                                              "TimeoutMicrosPerSecond=0\nAsleepFromCommand=2\n" +
                                              "WakeCycles=" + std::to_string(wakeCycles) + "\n" +
                                              model.keys,
                                          &error);
            ASSERT_TRUE(rig) << error;
            sim::Drive& drive = *rig->drive(0);
            // The board is reached in two ways: as the drive's own fixture object when there is
            // one, otherwise through the VX7081 controller model. Model() is called only in the
            // second case.
            sim::LegacyTester& front =
                drive.fixture() != nullptr ? *drive.fixture() : Model(drive).tester();
            Bytes sector(512);
            EXPECT_TRUE(Read(drive, 0xAA, sector.data(), 512));  // awake at its first command
            EXPECT_FALSE(Read(drive, 0xAA, sector.data(), 512));
            EXPECT_TRUE(front.asleep());
            EXPECT_EQ(NoData(drive, {0x00}).senseKey, 0x02);
            // The board still answers, and still reports the drive in its port.
            Bytes reply(512);
            ASSERT_TRUE(In(drive, {0xF0, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, reply).ok());
            EXPECT_EQ(reply[12] & 1, 1);
            std::vector<bool> reads;
            for (int cycle = 0; cycle < 3; ++cycle) {
                // Byte 4 of 2 cuts the power and 0 gives it back, so this pair makes one cycle.
                ASSERT_TRUE(NoData(drive, {0x1B, 0, 0, 0, 2}).ok());
                ASSERT_TRUE(NoData(drive, {0x1B, 0, 0, 0, 0}).ok());
                reads.push_back(Read(drive, 0xAA, sector.data(), 512));
            }
            // One entry for each cycle: a wake count of 1 gives true, true, true; 2 gives false,
            // true, true; 0 gives false three times.
            const std::vector<bool> expected = {wakeCycles == 1, wakeCycles == 1 || wakeCycles == 2,
                                                wakeCycles != 0};
            EXPECT_EQ(reads, expected);
            // The board counts its cycles whether or not the drive woke.
            EXPECT_EQ(front.powerCycles(), 3u);
        }
    }
}

}  // namespace

namespace {

using namespace vx7081test;

// Takes the data by value, so a const pattern or a temporary can be passed while Cdb() gets a
// writable pointer to the copy.
Outcome Out(sim::Drive& drive, const Bytes& cdb, Bytes data) {
    return Cdb(drive, cdb, ps::Direction::kOut, data.data(), static_cast<uint32_t>(data.size()));
}
Outcome Flash(sim::Drive& drive, const Bytes& cdb) {
    return Cdb(drive, cdb, ps::Direction::kNone, nullptr, 0);
}

const Bytes kEnter = {0xF3, 0x06, 0, 0, 0, 0};
const Bytes kWriteEnable = {0xF3, 0x01, 0, 0, 0x01, 0};
const Bytes kChipErase = {0xF3, 0x09, 0xC7, 0, 0, 0};
const Bytes kLeave = {0xF3, 0x00, 0, 0, 0, 0};

// Builds a flash transfer of 0x40 = 64 bytes, with the address high byte first in bytes 2 and 3:
// address 64 becomes 00 40. The data buffer passed along must be 64 bytes to match. The tests
// write with op 0xE5 and read with 0xE4.
Bytes Block(uint8_t op, uint16_t address) {
    return {op, 0x00, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x40, 0};
}

// Walks the flash through its order: enter programming mode, enable writing, erase, write, leave.
// Steps tried too early must fail and leave the contents as they were.
TEST(LegacyTesterFlashTest, TheBridgeFlashTakesWritesOnlyInItsOrder) {
    auto drive = MakeDrive("Tester=Genesys\n");
    sim::LegacyTester& tester = Model(*drive).tester();
    // The pattern has both set and clear bits, so a write that merely clears bits can be told from
    // one that replaces the byte.
    const Bytes ones(64, 0x0F);

    // Outside programming mode a write is refused and changes nothing.
    const std::vector<uint8_t> before = tester.spi();
    EXPECT_FALSE(Out(*drive, Block(0xE5, 0), ones).ok());
    EXPECT_EQ(tester.spi(), before);

    // An erase needs its write enable.
    ASSERT_TRUE(Flash(*drive, kEnter).ok());
    EXPECT_FALSE(Flash(*drive, kChipErase).ok());
    EXPECT_EQ(tester.spi(), before);

    // A write on an unerased flash only clears bits.
    ASSERT_TRUE(Out(*drive, Block(0xE5, 64), ones).ok());
    // Programming combines old and new with AND: an old 0xFF would become 0x0F, but an old 0xF0
    // would become 0x00. That is why the erase has to come before data can be stored faithfully.
    EXPECT_EQ(tester.spi()[64], before[64] & 0x0F);

    ASSERT_TRUE(Flash(*drive, kWriteEnable).ok());
    ASSERT_TRUE(Flash(*drive, kChipErase).ok());
    EXPECT_EQ(tester.spi()[sim::kTesterSpiDescriptor], 0xFF)
        << "the erase takes the descriptor too";
    ASSERT_TRUE(Out(*drive, Block(0xE5, 64), ones).ok());
    Bytes back(64, 0);
    ASSERT_TRUE(In(*drive, Block(0xE4, 64), back).ok());
    // The erase left this block at 0xFF, and 0xFF & 0x0F is 0x0F, so the pattern now reads back
    // unchanged.
    EXPECT_EQ(back, ones);

    // A block past the flash's end is refused.
    EXPECT_FALSE(Out(*drive, Block(0xE5, sim::kTesterSpiBytes - 32), ones).ok());
    ASSERT_TRUE(Flash(*drive, kLeave).ok());
    // Leaving programming mode restarts the bridge; the refused steps before it must not have done
    // so.
    EXPECT_EQ(tester.bridgeRestarts(), 1u);
}

TEST(LegacyTesterFlashTest, TheFixtureSdCardIsTheFixturesAndItsF080WithoutDataTheDrives) {
    auto drive = MakeDrive("Tester=Bridge\n");
    // A board without an SD card refuses the SD write.
    EXPECT_FALSE(
        Out(*drive, {0xF1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0}, Bytes(65536)).ok());
    auto fixture = MakeDrive("Tester=Fixture\n");
    Bytes half(65536, 0x3C);
    // Byte 11 asks for 128 sectors, and 128 * 512 = 65536 bytes matches the buffer. Byte 10 is 1,
    // which puts the data at offset 65536 of the card.
    ASSERT_TRUE(Out(*fixture, {0xF1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 1, 128, 0, 0, 0, 0}, half).ok());
    EXPECT_EQ(Model(*fixture).tester().sd()[65536], 0x3C);
    EXPECT_NE(Model(*fixture).tester().sd()[0], 0x3C) << "only the second half";
}

}  // namespace
