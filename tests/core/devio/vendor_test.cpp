/*
 * Runs the vendor command functions against a simulated drive and judges them by the commands the
 * drive logged, the status class they report and the sectors left in its store. A test starts a
 * drive, may fill the sectors a command could touch, restarts the log, makes its calls and
 * compares the logged transfers in order. SettingFlags.Vavira picks the road: 0 goes through the
 * mailbox sector 0x55AA after a knock, 1 sends a block and then the data phase as ATA commands.
 * That flag and DetectedController are process-wide, so tests set them before the calls that
 * depend on them.
 */
#include "devio/vendor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "devio/vendor_wrappers.h"
#include "platform/debug.h"
#include "tests/core/devio/vendor_support.h"

namespace {

using namespace vendortest;
using sim::VxFwState;
using Bytes = std::vector<uint8_t>;

// The LBA of a sector transfer on any road, and whether it wrote.
uint32_t LbaOf(const sim::CommandRecord& r) {
    // The address sits in three places, by record kind: ATA registers, a 0xA1 pass-through CDB
    // with the low byte first in bytes 5 to 7, and the read/write CDB with the high byte first in
    // bytes 2 to 5. For 0x55AA the first two hold 0xAA, 0x55, 0x00 and the last holds 0x00, 0x00,
    // 0x55, 0xAA. The first two give 24 bits, enough for the sectors compared here.
    if (r.ata) return r.current.lbaLow | r.current.lbaMid << 8 | r.current.lbaHigh << 16;
    if (r.cdb[0] == 0xA1) return r.cdb[5] | r.cdb[6] << 8 | r.cdb[7] << 16;
    return static_cast<uint32_t>(r.cdb[2] << 24 | r.cdb[3] << 16 | r.cdb[4] << 8 | r.cdb[5]);
}
// An ATA record tells its direction in the flags, a SCSI record in its direction field. A command
// that moves no data counts as a read.
bool IsWrite(const sim::CommandRecord& r) {
    if (r.ata) return (r.flags & ps::kAtaDataOut) != 0;
    return r.direction == ps::Direction::kOut;
}
// Reduces a logged command to what the sequence checks need, so one expected list holds for SCSI,
// Tester and ATA transports alike. The defaulted equality lets whole vectors be compared.
struct Transfer {
    bool write;
    uint32_t lba;
    bool operator==(const Transfer&) const = default;
};
// GoogleTest uses this to print a sequence that differs: a write to the mailbox shows as W55aa, a
// read as R55aa.
std::ostream& operator<<(std::ostream& os, const Transfer& t) {
    return os << (t.write ? "W" : "R") << std::hex << t.lba;
}
std::vector<Transfer> Transfers(const std::vector<sim::CommandRecord>& log) {
    std::vector<Transfer> out;
    for (const auto& r : log) out.push_back({IsWrite(r), LbaOf(r)});
    return out;
}
// The order is part of the protocol. KnockOutOfOrderFindsNoController swaps 0xAA00 and 0x55 and
// gets plain user data from 0x55AA. Tests that cover a whole mailbox command build their expected
// list around these five reads.
std::vector<Transfer> KnockReads() {
    return {{false, 0xAA}, {false, 0xAA00}, {false, 0x55}, {false, 0x5500}, {false, 0x55AA}};
}

// A plain disk whose sector at 0x55AA happens to read like a knock reply.
Bytes UserMailbox() {
    // Offset 46 is where the model check looks in firmware states 0, 1 and 3. With the text there
    // the knock succeeds even without a controller, and the command goes on to write over the
    // sector, which is what makes a restore necessary.
    Bytes sector = Pattern(512, 0x40);
    std::memcpy(sector.data() + 46, "VX7093", 6);
    return sector;
}

// Besides the knock sectors, 0x55AB is covered because a 1024-byte data phase at 0x55AA spans two
// sectors, and LBA 0 because a refused command is followed by a read there.
constexpr uint32_t kUserLbas[] = {0xAA, 0xAA00, 0x55, 0x5500, 0x55AA, 0x55AB, 0};

class VendorProtocolTest : public VendorFixture {
  protected:
    // User data at every knock LBA, the mailbox and around it.
    void FillUserData(const Bytes& mailbox) {
        // Call this after each start: a start creates a new drive, while user_ keeps the copies
        // from the round before until they are replaced here. The pattern is seeded with the low
        // byte of the LBA, so 0xAA00, 0x5500 and 0 hold the same bytes.
        for (uint32_t lba : kUserLbas) {
            Bytes data = lba == 0x55AA ? mailbox : Pattern(512, static_cast<uint8_t>(lba));
            drive().WriteStore(lba, 1, data.data());
            user_[lba] = data;
        }
    }
    // Reads the drive's store directly rather than through the device functions, so the comparison
    // doesn't depend on the code under test.
    void ExpectUserDataIntact() {
        for (const auto& [lba, data] : user_) EXPECT_EQ(Stored(lba), data) << std::hex << lba;
    }
    // Asks the controller for its state with a real flash-ID command, so it adds commands to the
    // log and needs a working road. It gives -1 when the command fails, a value no expected state
    // matches.
    int FwStateNow(TransportMode mode = kTransportScsi) {
        Bytes reply(1024);
        CmdStatus status;
        if (!ReadFlashID(&status, handle_, reply.data(), 1024, mode)) return -1;
        return FlashIdFwState(reply.data(), 1024);
    }
    std::map<uint32_t, Bytes> user_;
};

// ---- the knock ----

TEST_F(VendorProtocolTest, KnockReadsItsFourSectorsThenTheMailboxOnEveryRoad) {
    for (const char* model : {"VX7093", "VX7092"}) {
        sim::VxProfile profile;
        profile.modelText = model;
        profile.initialState = VxFwState::kIsp;
        for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
            SCOPED_TRACE(testing::Message() << model << " mode " << int(mode));
            StartVx(profile);
            // The detected model is process-wide, so it is cleared before each knock; otherwise a
            // hit from the previous round would pass for one in this round. Both model texts lead
            // to the same value, 2424.
            DetectedController = -1;
            CmdStatus status;
            ASSERT_EQ(VRX_CMD_START(&status, handle_, mode), 1);
            EXPECT_EQ(DetectedController.load(), 2424);
            EXPECT_EQ(ClassOf(status), 0u);
            EXPECT_EQ(Transfers(Log()), KnockReads());
        }
    }
}

TEST_F(VendorProtocolTest, KnockFailuresCarryTheirClassAndLeaveUserDataAlone) {
    struct Case {
        const char* name;
        bool vendor;            // the controller model, else a plain disk
        const char* modelText;  // what the controller answers
        sim::DriveFaults faults;
        uint32_t errorClass;
        size_t commands;
    };
    // The numbers count commands from 1, and the knock is the first thing sent, so command 3 is
    // the read of 0x55 and command 5 the mailbox read.
    sim::DriveFaults firstTimesOut, midKnockTimesOut, goneAtMailbox;
    firstTimesOut.timeoutOnCommand = 1;
    midKnockTimesOut.timeoutOnCommand = 3;
    goneAtMailbox.goneFromCommand = 5;
    // A missing model text is worth retrying: 50 commands are ten rounds of the five knock reads,
    // ending in class 1. A time-out (class 2) or a vanished drive (class 3) ends the knock at the
    // failing command, so the command count equals the number of the fault.
    const Case cases[] = {
        {"plain disk", false, nullptr, {}, 1, 50},
        {"wrong model text", true, "VX7091", {}, 1, 50},
        {"time-out on the first read", true, "VX7093", firstTimesOut, 2, 1},
        {"time-out mid-knock", true, "VX7093", midKnockTimesOut, 2, 3},
        {"gone at the mailbox read", true, "VX7093", goneAtMailbox, 3, 5},
    };
    for (const Case& c : cases) {
        for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << int(mode));
            // The plain disk's modelText is null, so it is used only in the branch that has a
            // controller.
            if (c.vendor) {
                sim::VxProfile profile;
                profile.modelText = c.modelText;
                profile.initialState = VxFwState::kIsp;
                StartVx(profile, c.faults);
            } else {
                Start(nullptr, c.faults);
            }
            FillUserData(Pattern(512, 0x77));
            Log();
            DetectedController = -1;
            CmdStatus status;
            EXPECT_EQ(VRX_CMD_START(&status, handle_, mode), 0);
            EXPECT_EQ(ClassOf(status), c.errorClass);
            EXPECT_EQ(Log().size(), c.commands);
            EXPECT_EQ(DetectedController.load(), -1);
            ExpectUserDataIntact();
        }
    }
}

TEST_F(VendorProtocolTest, AKnockReadThatFailsOtherwiseDoesNotStopTheKnock) {
    sim::DriveFaults faults;
    // Sense data is a failure of another kind than a time-out: the knock reads its remaining four
    // sectors and then starts over, which gives 5 + 5 = 10 commands and a success.
    faults.senseOnCommand = 1;
    faults.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0};
    StartIn(VxFwState::kIsp, faults);
    CmdStatus status;
    EXPECT_EQ(VRX_CMD_START(&status, handle_, kTransportScsi), 1);
    // The controller never saw the failed read, so the first try found no
    // model text; the second found it.
    std::vector<Transfer> twice = KnockReads();
    for (const Transfer& t : KnockReads()) twice.push_back(t);
    EXPECT_EQ(Transfers(Log()), twice);
}

TEST_F(VendorProtocolTest, KnockOutOfOrderFindsNoController) {
    StartIn(VxFwState::kIsp);
    FillUserData(Pattern(512, 0x10));
    // The same reads in another order: the mailbox is plain user data.
    for (uint32_t lba : {0xAAu, 0x55u, 0xAA00u, 0x5500u, 0x55AAu}) {
        Bytes sector(512);
        CmdStatus status;
        ASSERT_EQ(ReadSectors(&status, handle_, lba, sector.data(), 512, 30, kTransportScsi), 1);
        if (lba == 0x55AA) {
            EXPECT_EQ(sector, user_[0x55AA]);
        }
    }
}

// ---- the mailbox road ----

TEST_F(VendorProtocolTest, MailboxCommandRunsSaveKnockCommandDataAndCheck) {
    StartIn(VxFwState::kIsp);
    FillUserData(Pattern(512, 0x21));
    Log();
    Bytes reply(1024);
    CmdStatus status;
    ASSERT_EQ(ReadFlashID(&status, handle_, reply.data(), 1024, kTransportScsi), 1);
    std::vector<Transfer> expected = {{false, 0x55AA}};
    for (const Transfer& t : KnockReads()) expected.push_back(t);
    expected.push_back({true, 0x55AA});   // the command sector
    expected.push_back({false, 0x55AA});  // the data phase
    expected.push_back({false, 0x55AA});  // the check
    std::vector<sim::CommandRecord> log = Log();
    EXPECT_EQ(Transfers(log), expected);
    // Index 0 is the save, 1 to 5 the knock, 6 the command sector, 7 the data phase and 8 the
    // check. The 1024 bytes travel in a single command, not one for each sector.
    EXPECT_EQ(log[7].dataLength, 1024u);
    // Byte 4 of the flash-ID reply is the firmware state, and 2 is what a controller started in
    // kIsp answers.
    EXPECT_EQ(reply[4], 2);
    ExpectUserDataIntact();
}

TEST_F(VendorProtocolTest, PlainDiskGetsItsMailboxBackFromEveryKindOfCommand) {
    struct Kind {
        const char* name;
        std::function<int(CmdStatus*, DriveHandle, TransportMode)> call;
    };
    // One call for each form of data phase: in, out and none. The restore has to come at the end
    // of all three, whatever the command did to the mailbox before it failed.
    const Kind kinds[] = {
        {"data in",
         [](CmdStatus* s, DriveHandle h, TransportMode m) {
             Bytes reply(1024);
             return ReadFlashID(s, h, reply.data(), 1024, m);
         }},
        {"data out",
         [](CmdStatus* s, DriveHandle h, TransportMode m) {
             Bytes ppid = Pattern(512, 0x99);
             return WritePPID(s, h, ppid.data(), m);
         }},
        {"no data",
         [](CmdStatus* s, DriveHandle h, TransportMode m) { return ActiveCode(s, h, 1, m); }},
    };
    for (bool vxWithoutVendorMode : {false, true}) {
        for (const Kind& kind : kinds) {
            for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
                SCOPED_TRACE(testing::Message() << kind.name << " mode " << int(mode)
                                                << (vxWithoutVendorMode ? " vx" : " plain"));
                // With vendorMode off the controller model is present but takes no vendor
                // commands, so the user's sector has to survive just as on a plain disk.
                if (vxWithoutVendorMode) {
                    sim::VxProfile profile;
                    profile.vendorMode = false;
                    StartVx(profile);
                } else {
                    Start(nullptr);
                }
                FillUserData(UserMailbox());
                Log();
                CmdStatus status;
                EXPECT_EQ(kind.call(&status, handle_, mode), 0);
                // The caller must see a failure although the restoring write at the end goes
                // through, so that write must not leave the status looking like a success.
                EXPECT_NE(ClassOf(status), 0u);
                std::vector<Transfer> transfers = Transfers(Log());
                ASSERT_FALSE(transfers.empty());
                EXPECT_EQ(transfers.back(), (Transfer{true, 0x55AA}));  // the restore
                ExpectUserDataIntact();
            }
        }
    }
}

TEST_F(VendorProtocolTest, MailboxCommandStopsAtTheFirstTimeOutOrVanishedDrive) {
    struct Case {
        const char* name;
        uint64_t timeoutOn, goneFrom;  // command numbers from 1: 1 save, 2-6 knock, 7 command
        uint32_t errorClass;
        size_t commands;
        bool traced;  // the sender's own trace, not the knock's
    };
    // A zero leaves that fault off. The command count equals the number of the failing command, so
    // nothing follows it: no retry, no check and no restore. For example, a time-out on 4 hits the
    // third knock read, after the save and the reads of 0xAA and 0xAA00, and the log ends at four
    // commands.
    const Case cases[] = {
        {"save read times out", 1, 0, 2, 1, true},
        {"knock read times out", 4, 0, 2, 4, false},
        {"drive gone at the knock's mailbox read", 0, 6, 3, 6, false},
        {"command write times out", 7, 0, 2, 7, true},
        {"drive gone in the data phase", 0, 8, 3, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveFaults faults;
        faults.timeoutOnCommand = c.timeoutOn;
        faults.goneFromCommand = c.goneFrom;
        StartIn(VxFwState::kIsp, faults);
        FillUserData(Pattern(512, 0x2E));
        std::string trace;
        platform::debug::SetSink([&](std::string_view line) { trace += line; });
        Bytes ppid = Pattern(512, 0x99);
        CmdStatus status;
        EXPECT_EQ(WritePPID(&status, handle_, ppid.data(), kTransportScsi), 0);
        // The sink holds a reference to the local trace string, so it must be removed before the
        // string goes out of scope at the end of the round.
        platform::debug::SetSink(nullptr);
        EXPECT_EQ(ClassOf(status), c.errorClass);
        EXPECT_EQ(Log().size(), c.commands);
        // When the knock itself fails the sender passes the failure on without its own trace line;
        // it writes that line for the save, the command write and the data phase.
        EXPECT_EQ(
            trace.find("[VRX_VDR_CMD]: CMD timeout or device abnormal ...") != std::string::npos,
            c.traced);
        ExpectUserDataIntact();
    }
}

TEST_F(VendorProtocolTest, PlainDiskWithoutModelTextSeesNoWriteAtAll) {
    Start(nullptr);
    // This pattern has no model text where the check looks, so the command gives up after the
    // knock, before the step that writes the command sector.
    FillUserData(Pattern(512, 0x5C));
    Log();
    Bytes ppid = Pattern(512, 0x99);
    CmdStatus status;
    EXPECT_EQ(WritePPID(&status, handle_, ppid.data(), kTransportTester), 0);
    EXPECT_EQ(ClassOf(status), 1u);
    for (const Transfer& t : Transfers(Log())) EXPECT_FALSE(t.write);
    ExpectUserDataIntact();
}

TEST_F(VendorProtocolTest, MailboxThatAlreadyHoldsTheCommandSectorIsNotRestored) {
    StartIn(VxFwState::kIsp);
    // This is the very sector that ReadFlashID writes to the mailbox for a 512-byte reply. What
    // was saved then equals what was written, leaving nothing to put back, so the sender can skip
    // the check.
    Bytes command(512, 0);
    command[0] = 0xF0;
    command[1] = 0x20;
    command[11] = 1;
    FillUserData(command);
    Log();
    Bytes reply(512);
    CmdStatus status;
    ASSERT_EQ(ReadFlashID(&status, handle_, reply.data(), 512, kTransportScsi), 1);
    EXPECT_EQ(Log().size(), 8u);  // save, knock, command, data; no check
    ExpectUserDataIntact();
}

TEST_F(VendorProtocolTest, CommandWithoutDataPhaseMovesNoData) {
    StartIn(VxFwState::kIsp);
    const uint8_t block[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The 0xEE fill marks the buffer, so a data phase that ran anyway would show up as changed
    // bytes as well as a ninth command.
    Bytes buffer(512, 0xEE);
    for (int direction : {2, -1, 1}) {
        SCOPED_TRACE(direction);
        CmdStatus status;
        Log();
        uint32_t length = direction == 1 ? 0 : 512;  // direction 1 with no length: none either
        ASSERT_EQ(VRX_VDR_CMD(&status, handle_, block, 16, buffer.data(), length, 30, direction,
                              kTransportTester),
                  1);
        std::vector<Transfer> transfers = Transfers(Log());
        ASSERT_EQ(transfers.size(), 8u);  // save, knock, command, check
        EXPECT_EQ(transfers[6], (Transfer{true, 0x55AA}));
        EXPECT_EQ(buffer, Bytes(512, 0xEE));
    }
}

TEST_F(VendorProtocolTest, ResetWaitsAroundItsStatusAndSkipsTheWakeReadWhenRefused) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kIsp;
    StartVx(profile);
    CmdStatus status;
    // The variant that reads the status waits 1 ms and then 1000 ms, plain ForceRom just the 1000
    // ms. The waits are recorded, not slept, and the list is cleared between the calls so that
    // each is compared on its own.
    ASSERT_EQ(ForceRomReadStatus(&status, handle_, kTransportScsi), 1);
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{1, 1000}));
    Sleeps().clear();
    ASSERT_EQ(ForceRom(&status, handle_, kTransportScsi), 1);
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{1000}));

    // A locked controller refuses the reset's command sector: no wake read.
    profile.locked = true;
    StartVx(profile);
    Sleeps().clear();
    EXPECT_EQ(ResetCPU(&status, handle_, kTransportScsi), 0);
    EXPECT_EQ(ClassOf(status), 4u);
    EXPECT_EQ(status.scsiStatus, 2);
    std::vector<Transfer> transfers = Transfers(Log());
    for (const Transfer& t : transfers) EXPECT_NE(t.lba, 0u);
    // The long wait takes place even when the reset is refused; what is left out is the read of
    // LBA 0.
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{1000}));
    EXPECT_EQ(vx().state(), VxFwState::kIsp);

    // Any other refused command is followed by a read of LBA 0, and keeps
    // the failure of its command write.
    Bytes parameter(512);
    EXPECT_EQ(ReadParameter(&status, handle_, parameter.data(), kTransportScsi), 0);
    // More commands run after the refused write, at least the read of LBA 0, yet the status must
    // still describe the write: class 4 with SCSI status 2, check condition. A follow-up that
    // overwrote it would hide the reason for the refusal.
    EXPECT_EQ(ClassOf(status), 4u);
    EXPECT_EQ(status.scsiStatus, 2);
    transfers = Transfers(Log());
    ASSERT_GE(transfers.size(), 8u);
    EXPECT_EQ(transfers[6], (Transfer{true, 0x55AA}));
    EXPECT_EQ(transfers[7], (Transfer{false, 0}));
}

TEST_F(VendorProtocolTest, UnknownOpcodeIsRefusedOnBothRoadsAndTheMailboxKeepsItsData) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kIsp;
    // Each road gets a fresh controller and its own flag setting, so the refusal is tested for the
    // three mailbox transports and the two direct ones with the same block.
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        StartVx(profile);
        Use(road);
        FillUserData(Pattern(512, 0x3C));
        const uint8_t block[16] = {0xF0, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        Bytes reply(512, 0xEE);
        CmdStatus status;
        EXPECT_EQ(VRX_VDR_CMD(&status, handle_, block, 16, reply.data(), 512, 30, 1, road.mode), 0);
        EXPECT_EQ(ClassOf(status), 4u);
        EXPECT_EQ(reply, Bytes(512, 0xEE));
        // The controller model lists the commands it took up; one with an unknown opcode never
        // gets that far.
        EXPECT_TRUE(vx().received().empty());
        ExpectUserDataIntact();
    }
}

TEST_F(VendorProtocolTest, RawReadOfACeTheArrayLacksIsRefused) {
    StartIn(VxFwState::kIsp);
    Bytes page(37 * 512);
    CmdStatus status;
    EXPECT_EQ(ReadFlashRaw(&status, handle_, 2, 0x0102, 0, 0, 0, 3, 5, 0, 0, 0, page.data(),
                           page.size(), kTransportScsi),
              0);
    // Unlike an unknown opcode, this command is taken up and recorded before its arguments are
    // found wrong, so a refusal doesn't imply an empty list.
    ASSERT_EQ(vx().received().size(), 1u);
    EXPECT_EQ(vx().received()[0].sector[10], 0x2B);
}

// ---- the direct-ATA road ----

TEST_F(VendorProtocolTest, DirectRoadSendsTheBlockThenTheDataPhaseAsSecondCommand) {
    StartIn(VxFwState::kIsp);
    SettingFlags.Vavira = 1;
    CmdStatus status;
    Bytes reply(1024);
    ASSERT_EQ(ReadFlashID(&status, handle_, reply.data(), 1024, kTransportScsi), 1);
    Bytes ppid = Pattern(512, 3);
    ASSERT_EQ(WritePPID(&status, handle_, ppid.data(), kTransportScsi), 1);
    ASSERT_EQ(ForceRom(&status, handle_, kTransportScsi), 1);
    std::vector<sim::CommandRecord> log = Log();
    // Three calls give two commands each: records 0 and 1 for the flash ID, 2 and 3 for the PPID,
    // 4 and 5 for ForceRom. The second command is sent even when there is no data to move.
    ASSERT_EQ(log.size(), 6u);
    auto cdb = [](const sim::CommandRecord& r) { return Bytes(r.cdb, r.cdb + r.cdbLength); };
    const Bytes block = {0xA1, 0x16, 0x26, 0x55, 0x01, 0x58, 0x52, 0x56, 0xE0, 0xF0, 0, 0};
    EXPECT_EQ(cdb(log[0]), block);
    // Byte 1 follows the data phase: 0x14 for data in, 0x16 for data out, 0x06 for none. Byte 3
    // carries the opcode, here 0x20 as in byte 1 of the flash-ID block, and byte 4 the sector
    // count: 2 for 1024 bytes, 1 for 512, 0 without data. The remaining address bytes are the same
    // as in the block command.
    EXPECT_EQ(cdb(log[1]),
              (Bytes{0xA1, 0x14, 0x0E, 0x20, 0x02, 0x58, 0x52, 0x56, 0xE0, 0xF0, 0, 0}));
    EXPECT_EQ(cdb(log[2]), block);
    EXPECT_EQ(cdb(log[3]),
              (Bytes{0xA1, 0x16, 0x03, 0x19, 0x01, 0x58, 0x52, 0x56, 0xE0, 0xF0, 0, 0}));
    EXPECT_EQ(cdb(log[5]),
              (Bytes{0xA1, 0x06, 0x00, 0x2C, 0x00, 0x58, 0x52, 0x56, 0xE0, 0xF0, 0, 0}));
    EXPECT_EQ(log[5].dataLength, 0u);
    EXPECT_TRUE(Sleeps().empty());  // the direct road has no waits of its own

    // The ATA road: the same task files, in 28-bit DMA.
    ASSERT_EQ(ReadFlashID(&status, handle_, reply.data(), 512, kTransportAta), 1);
    log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].current, (ps::AtaRegisters{0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}));
    // The block goes out to the controller even for a command that reads, so the first flags say
    // data out and just the second follow the real direction.
    EXPECT_EQ(log[0].flags, ps::kAtaDrdyRequired | ps::kAtaDataOut | ps::kAtaUseDma);
    EXPECT_EQ(log[1].current, (ps::AtaRegisters{0x20, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}));
    EXPECT_EQ(log[1].flags, ps::kAtaDrdyRequired | ps::kAtaDataIn | ps::kAtaUseDma);
}

TEST_F(VendorProtocolTest, DirectRoadDataOutFollowsBlockByteZeroNotTheDirection) {
    StartIn(VxFwState::kIsp);
    SettingFlags.Vavira = 1;
    // Byte 0 is 0xF1 here, where the flash-ID block has 0xF0, and that makes the data phase go out
    // although the caller names a read. Byte 11 is left at zero, and the 512 bytes still arrive in
    // full.
    const uint8_t block[16] = {0xF1, 0xCC};
    Bytes psid = Pattern(512, 0x44);
    CmdStatus status;
    ASSERT_EQ(VRX_VDR_CMD(&status, handle_, block, 16, psid.data(), 512, 30, kVendorReadData,
                          kTransportScsi),
              1);
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].direction, ps::Direction::kOut);
    EXPECT_EQ(Bytes(vx().psid(), vx().psid() + 512), psid);
}

// Block byte 0 alone decides the direct road's data phase: a data-out block
// hands its data to the controller whatever direction the caller named, on
// both ATA roads.
TEST_F(VendorProtocolTest, DirectRoadSendsTheDataOfADataOutBlockWhateverTheDirection) {
    for (TransportMode mode : {kTransportScsi, kTransportAta}) {
        for (int direction : {kVendorWriteData, kVendorReadData, kVendorNoData, -1}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " direction " << direction);
            StartIn(VxFwState::kIsp);
            SettingFlags.Vavira = 1;
            const uint8_t block[16] = {0xF1, 0xCC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            // The seed changes with the direction, so the bytes found in the controller can belong
            // to this round alone.
            Bytes psid = Pattern(512, static_cast<uint8_t>(0x40 + direction));
            CmdStatus status;
            ASSERT_EQ(
                VRX_VDR_CMD(&status, handle_, block, 16, psid.data(), 512, 30, direction, mode), 1);
            std::vector<sim::CommandRecord> log = Log();
            ASSERT_EQ(log.size(), 2u);
            EXPECT_TRUE(IsWrite(log[1]));
            EXPECT_EQ(log[1].dataLength, 512u);
            EXPECT_EQ(Bytes(vx().psid(), vx().psid() + 512), psid);
        }
    }
    // Data that no sector count carries is refused before the block goes out.
    StartIn(VxFwState::kIsp);
    SettingFlags.Vavira = 1;
    const uint8_t block[16] = {0xF1, 0xCC};
    // 700 is no multiple of 512: one sector is too short and two would run past the buffer. The
    // refusal comes as system error 87, the Windows code for an invalid parameter, even though the
    // direction says there is no data, because byte 0 governs here too.
    Bytes odd(700, 0x11);
    CmdStatus status;
    EXPECT_EQ(VRX_VDR_CMD(&status, handle_, block, 16, odd.data(), 700, 30, kVendorNoData,
                          kTransportScsi),
              0);
    EXPECT_EQ(ErrorOf(status), 87u);
    EXPECT_TRUE(Log().empty());
}

TEST_F(VendorProtocolTest, DirectRoadReportsTheOutcomeOfBothCommands) {
    struct Case {
        const char* name;
        sim::DriveFaults faults;
        bool locked;
        uint32_t errorClass;
    };
    // On this road the block is command 1 and the data phase command 2, so goneFromCommand = 2
    // lets the block through and fails the data, while a time-out on 1 fails the block itself.
    // Both must reach the caller as a failure.
    sim::DriveFaults goneAtData, blockTimesOut;
    goneAtData.goneFromCommand = 2;
    blockTimesOut.timeoutOnCommand = 1;
    const Case cases[] = {
        {"drive gone before the data phase", goneAtData, false, 3},
        {"block command times out", blockTimesOut, false, 2},
        {"controller refuses the block", {}, true, 4},
    };
    for (const Case& c : cases) {
        for (TransportMode mode : {kTransportScsi, kTransportAta}) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << int(mode));
            sim::VxProfile profile;
            profile.initialState = VxFwState::kIsp;
            profile.locked = c.locked;
            StartVx(profile, c.faults);
            SettingFlags.Vavira = 1;
            Bytes parameter(512);
            CmdStatus status;
            EXPECT_EQ(ReadParameter(&status, handle_, parameter.data(), mode), 0);
            EXPECT_EQ(ClassOf(status), c.errorClass);
        }
    }
}

// ---- firmware states ----

// What the engine's download steps send, in 64 KB pieces.
int Download(CmdStatus* status, DriveHandle handle, uint32_t address, const Bytes& image,
             TransportMode mode) {
    // Each piece sits in a zeroed 64 KB buffer and its length is rounded up to whole sectors, so
    // the tail is padded with zeros and never read past the image. 70000 bytes go as 65536 at the
    // address and 4464, rounded to 4608, at the address plus 65536. An empty image sends nothing
    // and counts as a success; the first failed piece ends the download with its status in place.
    for (size_t at = 0; at < image.size(); at += 65536) {
        size_t n = std::min<size_t>(65536, image.size() - at);
        Bytes piece(65536, 0);
        std::memcpy(piece.data(), image.data() + at, n);
        uint32_t length = static_cast<uint32_t>((n + 511) / 512 * 512);
        if (!DownloadCode(status, handle, address + static_cast<uint32_t>(at), piece.data(), length,
                          mode)) {
            return 0;
        }
    }
    return 1;
}

TEST_F(VendorProtocolTest, ProductionSequenceTakesTheControllerFromIspThroughRomBackToIsp) {
    for (bool rdt : {false, true}) {
        for (TransportMode mode : {kTransportScsi, kTransportAta}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (rdt ? " rdt" : ""));
            sim::VxProfile profile;
            profile.initialState = VxFwState::kIsp;
            profile.rdtForm = rdt;
            // The states are under test here; the engine tests send real images.
            profile.checkImages = false;
            StartVx(profile);
            CmdStatus s;
            Bytes shim = Pattern(3000, 1), mp = Pattern(70000, 2), isp = Pattern(100000, 3);
            ASSERT_EQ(ForceRomReadStatus(&s, handle_, mode), 1);
            EXPECT_EQ(FwStateNow(mode), kFwRomCode);
            // Each stage is loaded and started by the one before it: ROM code takes the Shim, the
            // Shim takes the MPISP code, and the pretest and the flash programming need MPISP. A
            // step moved earlier is refused, as
            // OperationsOutOfSequenceAreRefusedAndLeaveTheStateAlone shows.
            ASSERT_EQ(Download(&s, handle_, 0x40000000, shim, mode), 1);
            ASSERT_EQ(ActiveShimCode(&s, handle_, 0x40000000, mode), 1);
            EXPECT_EQ(FwStateNow(mode), kFwShim);
            ASSERT_EQ(Download(&s, handle_, 0x40040000, mp, mode), 1);
            ASSERT_EQ(ActiveISPCode(&s, handle_, 0x40040000, mode), 1);
            EXPECT_EQ(FwStateNow(mode), kFwMpisp);
            ASSERT_EQ(RunPretestCmd(&s, handle_, mode), 1);
            ASSERT_EQ(Download(&s, handle_, 0x80000000, isp, mode), 1);
            // The same call started the code at 0x40040000 above; with 0x80000000 it programs the
            // flash and leaves the running firmware alone, so the state stays MPISP until the
            // reset.
            ASSERT_EQ(ActiveISPCode(&s, handle_, 0x80000000, mode), 1);
            Bytes ispStatus(512);
            ASSERT_EQ(ReadISPStatus(&s, handle_, ispStatus.data(), mode), 1);
            EXPECT_EQ(ispStatus[0], 3);
            EXPECT_EQ(FwStateNow(mode), kFwMpisp);  // the new ISP runs after a reset
            ASSERT_EQ(ResetCPUReadStatus(&s, handle_, mode), 1);
            Bytes reply(1024);
            ASSERT_EQ(ReadFlashID(&s, handle_, reply.data(), 1024, mode), 1);
            EXPECT_EQ(reply[4], rdt ? kFwIspRdt : kFwIsp);
            // The ISP in the flash is the image sent: its 1024-byte head in
            // page 0, then its code from page 1 on, a page of each plane.
            Bytes page(37 * 512);
            ASSERT_EQ(ReadSystemData(&s, handle_, 2, 0, 0, 17, page.data(), page.size(), mode), 1);
            EXPECT_EQ(Bytes(page.begin(), page.begin() + 1024),
                      Bytes(isp.begin(), isp.begin() + 1024));
            for (uint8_t plane : {0, 1}) {
                ASSERT_EQ(
                    ReadSystemData(&s, handle_, 2, 1, plane, 17, page.data(), page.size(), mode),
                    1);
                // The code starts after the 1024-byte head, so plane 0 holds the image from offset
                // 1024 and plane 1 from 17408. The last byte compared is below 33792, well inside
                // the 100000-byte image. The page buffer has 18944 bytes, of which the first 16384
                // are compared.
                const auto from = isp.begin() + 1024 + plane * 16384;
                EXPECT_EQ(Bytes(page.begin(), page.begin() + 16384), Bytes(from, from + 16384))
                    << "plane " << int(plane);
            }
        }
    }
}

// eFuses are one-time programmable: the same key again is a no-op, another
// key is refused and leaves the fuses as they were.
TEST_F(VendorProtocolTest, EfusesTakeOneKeyOnly) {
    StartIn(VxFwState::kMpisp);
    CmdStatus s;
    Bytes first(512, 0), second(512, 0);
    // The key occupies bytes 4 to 71 of the record, 68 bytes. The second key has the top bit set
    // throughout, and since the first stays below 72, the two differ in each byte.
    for (int i = 4; i < 72; ++i) {
        first[i] = static_cast<uint8_t>(i);
        second[i] = static_cast<uint8_t>(0x80 | i);
    }
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DownloadSignatureKey(&s, handle_, first.data(), kTransportScsi), 1);
        EXPECT_EQ(WriteEfuse(&s, handle_, 0, 68, kTransportScsi), 1) << round;
    }
    // Downloading another key still succeeds, since that doesn't touch the fuses; the refusal
    // comes from WriteEfuse.
    ASSERT_EQ(DownloadSignatureKey(&s, handle_, second.data(), kTransportScsi), 1);
    EXPECT_EQ(WriteEfuse(&s, handle_, 0, 68, kTransportScsi), 0);
    EXPECT_EQ(Bytes(vx().efuse(), vx().efuse() + 68), Bytes(first.begin() + 4, first.begin() + 72));
}

TEST_F(VendorProtocolTest, VaviraSequenceUsesOneLoadAddressAndStartsCodeWithItsBlock) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kIsp;
    profile.pretestResult = 0x13;
    profile.checkImages = false;
    StartVx(profile);
    SettingFlags.Vavira = 1;
    CmdStatus s;
    // This sequence goes from ROM code to MPISP without a Shim stage. The later loads reuse
    // 0x40017000, so each image has to be started before the next one is downloaded over it.
    ASSERT_EQ(ForceRom(&s, handle_, kTransportAta), 1);
    ASSERT_EQ(Download(&s, handle_, 0x40017000, Pattern(5000, 1), kTransportAta), 1);
    ASSERT_EQ(ActiveCode(&s, handle_, 0x40017000, kTransportAta), 1);
    EXPECT_EQ(FwStateNow(kTransportAta), kFwMpisp);
    Bytes dramSet = Pattern(512, 2);
    ASSERT_EQ(
        DownloadCodeWithOption(&s, handle_, 0x40017000, dramSet.data(), 512, 5, 6, kTransportAta),
        1);
    ASSERT_EQ(ActiveCodeWithOption(&s, handle_, 0x40017000, 5, 6, kTransportAta), 1);
    EXPECT_TRUE(vx().dramConfigured());
    Bytes record = Pattern(kCodeKeyRecordSize, 9);
    ASSERT_EQ(Download(&s, handle_, 0x40017000, Pattern(4096, 3), kTransportAta), 1);
    ASSERT_EQ(ActiveCodeWithKey(&s, handle_, 0x40017000, record.data(), kTransportAta), 1);
    Bytes reply(1024);
    ASSERT_EQ(ReadFlashID(&s, handle_, reply.data(), 1024, kTransportAta), 1);
    EXPECT_EQ(FlashIdFwState(reply.data(), 1024), kFwMpisp);
    // The profile was given 0x13 as its pretest result, so finding it here shows that the value
    // comes from the controller and is read from the right place in the reply.
    EXPECT_EQ(FlashIdPretestResult(reply.data(), 1024), 0x13);
    ASSERT_EQ(Download(&s, handle_, 0x80020000, Pattern(20000, 4), kTransportAta), 1);
    ASSERT_EQ(ActiveCode(&s, handle_, 0x80020000, kTransportAta), 1);
    ASSERT_EQ(ResetCPU(&s, handle_, kTransportAta), 1);
    // The reset lands in ISP because the image sent to 0x80020000 was put in the flash by the
    // ActiveCode before it; without an ISP there, the controller would stay in ROM code.
    EXPECT_EQ(FwStateNow(kTransportAta), kFwIsp);
}

TEST_F(VendorProtocolTest, OperationsOutOfSequenceAreRefusedAndLeaveTheStateAlone) {
    struct Case {
        const char* name;
        VxFwState state;
        std::function<int(CmdStatus*, DriveHandle)> call;
    };
    const Case cases[] = {
        {"Shim started with nothing loaded", VxFwState::kRomCode,
         [](CmdStatus* s, DriveHandle h) { return ActiveShimCode(s, h, 0x40000000, 0); }},
        {"ISP programmed from ROM code", VxFwState::kRomCode,
         [](CmdStatus* s, DriveHandle h) {
             Bytes isp = Pattern(512, 1);
             // The result of this download is not checked: the call under test is the
             // ActiveISPCode after it, which overwrites the status and must be refused either way.
             DownloadCode(s, h, 0x80000000, isp.data(), 512, 0);
             return ActiveISPCode(s, h, 0x80000000, 0);
         }},
        {"pretest outside MPISP", VxFwState::kShim,
         [](CmdStatus* s, DriveHandle h) { return RunPretestCmd(s, h, 0); }},
        {"download while ISP runs", VxFwState::kIsp,
         [](CmdStatus* s, DriveHandle h) {
             Bytes code = Pattern(512, 1);
             return DownloadCode(s, h, 0x40040000, code.data(), 512, 0);
         }},
        {"parameter block before ISP", VxFwState::kMpisp,
         [](CmdStatus* s, DriveHandle h) {
             Bytes block(512);
             return ReadParameter(s, h, block.data(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile;
        profile.initialState = c.state;
        StartVx(profile);
        CmdStatus status;
        EXPECT_EQ(c.call(&status, handle_), 0);
        EXPECT_EQ(ClassOf(status), 4u);
        // Reads the state from the model directly, since a flash-ID command would send further
        // traffic to the controller being checked.
        EXPECT_EQ(vx().state(), c.state);
    }
}

TEST_F(VendorProtocolTest, ResetWithoutAnIspInTheFlashStaysInRomCode) {
    StartIn(VxFwState::kMpisp);
    CmdStatus status;
    // The reset itself succeeds; what tells that the flash holds no ISP is the state afterwards,
    // so a caller can't rely on the return value for that.
    ASSERT_EQ(ResetCPU(&status, handle_, kTransportScsi), 1);
    EXPECT_EQ(FwStateNow(), kFwRomCode);
}

// ---- the model check and the flash-ID reply ----

TEST(VendorReplyTest, ModelCheckLooksWhereTheStateSays) {
    struct Case {
        int fwState;
        uint32_t at;
        const char* text;
        uint32_t length;
        bool detected;
    };
    // State 2 looks at offset 672 and accepts just VX7093; states 0, 1 and 3 look at offset 46.
    // The six characters must fit within the stated length: 672 + 6 = 678 fails for 677, and 46 +
    // 6 = 52 fails for 51. The buffer is 1024 bytes in each case, so the length argument is what
    // the check has to respect.
    const Case cases[] = {
        {0, 46, "VX7093", 512, true},    {1, 46, "VX7092", 512, true},
        {3, 46, "VX7091", 512, false},   {2, 672, "VX7093", 1024, true},
        {2, 672, "VX7092", 1024, false}, {2, 46, "VX7093", 1024, false},
        {2, 672, "VX7093", 677, false},  {0, 46, "VX7093", 51, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fwState << " " << c.text << " " << c.length);
        Bytes reply(1024, 0);
        std::memcpy(reply.data() + c.at, c.text, 6);
        DetectedController = -1;
        CheckControllerModel(c.fwState, reply.data(), c.length);
        EXPECT_EQ(DetectedController.load(), c.detected ? 2424 : -1);
    }
}

TEST(VendorReplyTest, FlashIdTableReadsStayInsideTheReply) {
    Bytes reply(1024);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(FlashIdEntry(reply.data(), 1024, 0, 0), reply.data() + 48);
    // Rows are 32 bytes apart and entries 8 bytes, from offset 48 on, with row indexes 0 to 7 and
    // entry indexes 0 to 3. Entry (7, 3) starts at 48 + 224 + 24 = 296 and ends at 304, which is
    // why a 300-byte reply yields null for it.
    EXPECT_EQ(FlashIdEntry(reply.data(), 1024, 7, 3), reply.data() + 48 + 7 * 32 + 24);
    EXPECT_EQ(FlashIdEntry(reply.data(), 1024, 8, 0), nullptr);
    EXPECT_EQ(FlashIdEntry(reply.data(), 1024, 0, 4), nullptr);
    EXPECT_EQ(FlashIdEntry(reply.data(), 1024, -1, 0), nullptr);
    EXPECT_EQ(FlashIdEntry(reply.data(), 300, 7, 3), nullptr);  // past a short reply
    // The state is at offset 4, so four bytes are one too few and give -1, while five suffice. The
    // reply holds its own indexes, so the value read is 4.
    EXPECT_EQ(FlashIdFwState(reply.data(), 4), -1);
    EXPECT_EQ(FlashIdFwState(reply.data(), 5), 4);
}

}  // namespace
