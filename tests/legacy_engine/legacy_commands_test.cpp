/*
 * Runs the vendor commands, raw CDBs, sector transfers and small helpers against a simulated drive
 * and checks both their results and the exact commands they send. Install opens a rig from its
 * text, resets the job and starts the command log; a test then makes its call and compares what
 * Log returns. Fault keys such as TimeoutOnCommand count commands from 1, so the order of commands
 * is part of what a test fixes. Log also empties the record it returns, so each call shows only
 * what was sent since the one before. Waits, debug text and the timeout setting live in shared
 * state next to the job.
 */
#include "legacy_engine/legacy_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "legacy_engine/legacy_helpers.h"
#include "platform/debug.h"
#include "sim/drive/bulk_bridge.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/support/legacy_rig.h"

namespace ps = platform::storage;

namespace {

using namespace legacytest;

// The 10-byte sector CDB of the copy-compare transfers.
Bytes Rw10(uint8_t op, uint32_t lba, uint8_t count) {
    // The LBA fills bytes 2 to 5 with the high byte first, so 0x1080 becomes 00 00 10 80. The
    // sector count has byte 8 to itself, which limits this helper to 255 sectors.
    return {op,
            0,
            static_cast<uint8_t>(lba >> 24),
            static_cast<uint8_t>(lba >> 16),
            static_cast<uint8_t>(lba >> 8),
            static_cast<uint8_t>(lba),
            0,
            0,
            count,
            0};
}

// The job's row as a page would see it.
class StatusRecorder : public PortEventSink {
  public:
    // Keeps each text in order, but only the latest port and color.
    void Status(int port, const std::string& text, int color) override {
        statuses.push_back(text);
        lastPort = port;
        lastColor = color;
    }
    void Cell(int, PortCell, const std::string&) override {}
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}
    std::vector<std::string> statuses;
    int lastPort = 0;
    int lastColor = 0;
};

// Starts each test on a VX7093 drive in firmware state 2. Tests that need another drive call
// Install again, which replaces both the rig and the job.
class LegacyCommandsTest : public LegacyRigTest {
  protected:
    void SetUp() override {
        LegacyRigTest::SetUp();
        Install("[Drive0]\nSectors=0x400000\nController=VX7093\nFwState=2\n");
    }
    void Install(const std::string& rigText) {
        OpenRig(rigText);
        // A fatal check inside OpenRig only leaves OpenRig itself. Without this test Install would
        // go on to use a drive that was never opened.
        if (HasFatalFailure()) return;
        // Drops codes and flags left by the previous rig. row_ is not reset here, so a test that
        // installs twice must clear its statuses itself.
        job_ = VRXTest7081{};
        job_.DriveHandle = handle_;
        job_.PortIndex = 4;
        job_.ListCtrl = &row_;
        // Comes last, so the log holds only what the test sends after the drive is open.
        drive().SetCommandLog(true);
    }
    // A plain disk whose mailbox sector happens to name a model.
    void PlainDiskNaming(const char* model, const std::string& faults = "") {
        Install("[Drive0]\nSectors=0x400000\n" + faults);
        // Must follow Install, because the name is written to the drive that Install has just
        // opened.
        NameMailbox(model);
    }

    VRXTest7081 job_;
    StatusRecorder row_;
};

// Byte 11 is the reply length in sectors: 2 for the 1024 bytes that the callers provide.
const uint8_t kFlashIdBlock[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// ---- the mailbox vendor read ----

TEST_F(LegacyCommandsTest, VendorReadSendsSaveKnockCommandDataAndCheck) {
    Bytes user = Pattern(512, 1);
    // Puts recognizable user data where the mailbox lies, so the last check of this test can show
    // that the command left it intact.
    drive().WriteStore(kLegacyMailboxLba, 1, user.data());
    Bytes reply(1024, 0);
    ASSERT_EQ(SCSICommandRead(&job_, kFlashIdBlock, reply.data(), 1024), 1);
    EXPECT_EQ(reply[4], 2) << "the flash-ID reply names the running ISP";
    std::vector<sim::CommandRecord> log = Log();
    // The nine commands are one read that saves the sector, five reads that make up the knock, the
    // write of the command block, the two-sector read of the data and a final check read.
    const Bytes expected[] = {
        MailboxCdb(0x28, 0x55AA, 1), MailboxCdb(0x28, 0xAA, 1),   MailboxCdb(0x28, 0xAA00, 1),
        MailboxCdb(0x28, 0x55, 1),   MailboxCdb(0x28, 0x5500, 1), MailboxCdb(0x28, 0x55AA, 1),
        MailboxCdb(0x2A, 0x55AA, 1), MailboxCdb(0x28, 0x55AA, 2), MailboxCdb(0x28, 0x55AA, 1)};
    // A fatal check, because the loop indexes expected by the length of the log.
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(CdbOf(log[i]), expected[i]) << i;
        EXPECT_EQ(log[i].timeoutSeconds, 60u) << i;
    }
    EXPECT_EQ(Stored(kLegacyMailboxLba), user);
}

TEST_F(LegacyCommandsTest, VendorReadOnADriveNotInVendorModeRestoresAndFails) {
    PlainDiskNaming("VX7093");
    Bytes before = Stored(kLegacyMailboxLba);
    Bytes reply(1024);
    EXPECT_EQ(SCSICommandRead(&job_, kFlashIdBlock, reply.data(), 1024), 0);
    EXPECT_EQ(Stored(kLegacyMailboxLba), before);
    std::vector<sim::CommandRecord> log = Log();
    // The usual nine commands and one more: with no vendor mode the command block was stored on
    // the disk as data, so the tenth command writes the saved sector back.
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(CdbOf(log[9]), MailboxCdb(0x2A, 0x55AA, 1));
}

TEST_F(LegacyCommandsTest, VendorReadFailures) {
    struct Case {
        const char* name;
        std::string rig;  // extra keys of the drive
        bool plainNaming;
        // A failed knock gives one save read and 25 knock reads, five times the five-read
        // sequence. In the time-out case a try takes 8 commands: save, five knocks, the command
        // write and the dummy read.
        size_t sent;
        const char* said;
    } cases[] = {
        // No model answers: the knock fails once and nothing is retried.
        {"knock", "", false, 1 + 25, "Vendor Read Command Broken ! F0 20 0 0"},
        // The drive is gone from the first command on.
        {"gone", "Controller=VX7093\nGoneFromCommand=1\n", false, 1 + 25,
         "Vendor Read Command Broken !"},
        // Every command sector times out: ten tries, each with its dummy read.
        {"time-out", "Controller=VX7093\nFwState=2\nTimeoutOpcode=0x2A\n", false, 10 * 8,
         "Vendor Read Command Fail ! F0 20 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install("[Drive0]\nSectors=0x400000\n" + c.rig);
        // The text of the first case contains what the second one looks for, so old output would
        // let the second pass without saying anything.
        debug_.clear();
        Bytes reply(1024);
        EXPECT_EQ(SCSICommandRead(&job_, kFlashIdBlock, reply.data(), 1024), 0);
        EXPECT_EQ(Log().size(), c.sent);
        EXPECT_TRUE(Said(c.said));
    }
}

TEST_F(LegacyCommandsTest, VendorReadRetriesAfterAFailedCommandWrite) {
    // The first command sector gets no answer; the second try goes through.
    Install("[Drive0]\nSectors=0x400000\nController=VX7093\nFwState=2\nTimeoutOnCommand=7\n");
    // Gives LBA 0 known contents, so that its data can be recognized if the dummy read delivers it
    // to the caller.
    drive().WriteStore(0, 1, Pattern(512, 0x40).data());
    Bytes reply(1024, 0xC3);
    ASSERT_EQ(SCSICommandRead(&job_, kFlashIdBlock, reply.data(), 1024), 1);
    EXPECT_EQ(reply[4], 2);
    EXPECT_NE(Bytes(reply.begin(), reply.begin() + 512), Stored(0))
        << "the dummy read of LBA 0 landed in the caller's buffer";
    std::vector<sim::CommandRecord> log = Log();
    // The failed try takes 8 commands, with the dummy read as the last, and the good one the full
    // 9.
    ASSERT_EQ(log.size(), 17u);
    EXPECT_EQ(CdbOf(log[6]), MailboxCdb(0x2A, 0x55AA, 1));
    EXPECT_EQ(CdbOf(log[7]), MailboxCdb(0x28, 0, 2));  // the dummy read, the data's length
    EXPECT_EQ(CdbOf(log[8]), MailboxCdb(0x28, 0x55AA, 1));
    EXPECT_TRUE(Said("Retry 0 - SCSICommandRead VRXWritesector Fail! F0 20 0 0"));
}

TEST_F(LegacyCommandsTest, ClearSmartGetsOneTryItsTimeoutAndFailsWithItsData) {
    // The data phase (the 8th command) gets no answer.
    Install("[Drive0]\nSectors=0x400000\nController=VX7093\nFwState=2\nTimeoutOnCommand=8\n");
    SettingFlags.TIMEOUT = 40000;
    const uint8_t block[16] = {0xF0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes reply(512);
    EXPECT_EQ(SCSICommandRead(&job_, block, reply.data(), 512), 0);
    std::vector<sim::CommandRecord> log = Log();
    // Seven commands up to the command write, the data read that times out, and the check read.
    // Unlike the flash-ID read, F0 0D is not sent a second time.
    ASSERT_EQ(log.size(), 9u) << "one try, then the check read";
    EXPECT_EQ(log[6].timeoutSeconds, 40000u);
    EXPECT_EQ(log[7].timeoutSeconds, 40000u);
    EXPECT_EQ(log[8].timeoutSeconds, 40000u);
    // The next command runs at 60 s again.
    Bytes flashId(1024);
    // The result does not matter here, only the timeouts. SettingFlags.TIMEOUT is still 40000, yet
    // this opcode does not take it.
    SCSICommandRead(&job_, kFlashIdBlock, flashId.data(), 1024);
    for (const sim::CommandRecord& r : Log()) EXPECT_EQ(r.timeoutSeconds, 60u);
}

// ErrorCode is 81 on success and failure alike; SubCode tells them apart, 0 for done and 2 for a
// command that did not get through.
TEST_F(LegacyCommandsTest, ResetCpuWaitsAndLeavesItsCodes) {
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    EXPECT_EQ(job_.ErrorCode, 81u);
    EXPECT_EQ(job_.SubCode, 0u);
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{1000, 3000}));
    std::vector<sim::CommandRecord> log = Log();
    // Only a lower bound, enough to index the command write. How many commands follow the reset is
    // left open.
    ASSERT_GE(log.size(), 7u);
    EXPECT_EQ(CdbOf(log[6]), MailboxCdb(0x2A, 0x55AA, 1));

    Install("[Drive0]\nSectors=0x400000\n");  // nothing answers the knock
    EXPECT_EQ(DoResetCPU7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 81u);
    EXPECT_EQ(job_.SubCode, 2u);
}

// With the flag set both directions report success without touching the drive, so a return of 1 is
// then no proof that the reply buffer was filled.
TEST_F(LegacyCommandsTest, NoDeviceAnswersWithoutSending) {
    g_LegacyNoDevice = 1;
    Bytes reply(1024);
    Bytes sector(512, 0);
    sector[0] = 0xF1;
    EXPECT_EQ(SCSICommandRead(&job_, kFlashIdBlock, reply.data(), 1024), 1);
    EXPECT_EQ(SCSICommandWrite(&job_, sector.data(), reply.data(), 512), 1);
    EXPECT_TRUE(Log().empty());
}

// ---- the mailbox vendor write ----

TEST_F(LegacyCommandsTest, VendorWriteSendsCommandDataAndReadsTheStatusSector) {
    // With the flag set, 0x28 under a setting of 600 waits 3000 and 0x6B under 9000 waits 9000.
    // Clearing the flag, or sending 0x0B, leaves the wait at 60.
    struct Case {
        int32_t longFlag;
        uint8_t opcode;
        int32_t setting;
        uint32_t timeout;
    } cases[] = {
        {1, 0x28, 600, 3000}, {1, 0x6B, 9000, 9000}, {0, 0x28, 600, 60}, {1, 0x0B, 600, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode) << " flag " << c.longFlag);
        // A plain disk that names a model still passes the knock, and because it stores what is
        // written, the test can see what each transfer left behind.
        PlainDiskNaming("VX7093");
        job_.LongCommandFlag = static_cast<uint32_t>(c.longFlag);
        SettingFlags.TIMEOUT = c.setting;
        Bytes sector(512, 0);
        sector[0] = 0xF1;
        sector[1] = c.opcode;
        Bytes data = Pattern(1024, 2);
        // The sector buffer works both ways: it carries the command out and comes back overwritten
        // with the status sector, so a caller must rebuild it before sending again.
        ASSERT_EQ(SCSICommandWrite(&job_, sector.data(), data.data(), 1024), 1);
        // The plain disk's mailbox holds the first data sector: that is
        // what came back as the status sector.
        EXPECT_EQ(sector, Bytes(data.begin(), data.begin() + 512));
        std::vector<sim::CommandRecord> log = Log();
        // Five knock reads, the command, the data and the status read. Unlike the vendor read, the
        // write does not save the mailbox sector first, which makes the command write index 5 and
        // not 6.
        ASSERT_EQ(log.size(), 8u);
        EXPECT_EQ(CdbOf(log[5]), MailboxCdb(0x2A, 0x55AA, 1));
        EXPECT_EQ(CdbOf(log[6]), MailboxCdb(0x2A, 0x55AA, 2));
        EXPECT_EQ(CdbOf(log[7]), MailboxCdb(0x28, 0x55AA, 1));
        for (size_t i = 5; i < 8; ++i) EXPECT_EQ(log[i].timeoutSeconds, c.timeout) << i;
    }
}

TEST_F(LegacyCommandsTest, VendorWriteFailures) {
    struct Case {
        const char* name;
        std::string faults;
        uint32_t errorCode;
        // Six is the knock of five and the refused command. Eight adds the data write that times
        // out and the status read after it.
        size_t sent;
    } cases[] = {
        // The command sector is refused: code 200, nothing more is sent.
        {"command", "AtaStatusOnCommand=6\nAtaStatus=0x51\nAtaError=4\n", 200, 6},
        // The data does not arrive: the status sector is still read, and
        // the command fails.
        {"data", "TimeoutOnCommand=7\n", 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainDiskNaming("VX7093", c.faults);
        // Cleared so that the 0 expected in the data case shows that only a refused command sets a
        // code.
        job_.ErrorCode = 0;
        Bytes sector(512, 0);
        sector[0] = 0xF1;
        sector[1] = 0x0B;
        Bytes data(512, 9);
        EXPECT_EQ(SCSICommandWrite(&job_, sector.data(), data.data(), 512), 0);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        EXPECT_EQ(Log().size(), c.sent);
        EXPECT_TRUE(Said("SCSICommandWrite VRXWritesector ! F1 B 0 0"));
    }
    // No model answers the knock.
    Install("[Drive0]\nSectors=0x400000\n");
    Bytes sector(512, 0);
    sector[0] = 0xF1;
    EXPECT_EQ(SCSICommandWrite(&job_, sector.data(), nullptr, 0), 0);
    EXPECT_TRUE(Said("Vendor Write Command Broken ! F1 0 0 0"));
}

// ---- raw CDBs ----

TEST_F(LegacyCommandsTest, PortCdbOnTheBridgeCarriesTheLunOnlyForD3) {
    // Both bridges lead to the same drive. What differs is the pipe pair, so the blocks recorded
    // on each pair show which one a call used.
    sim::BulkOnlyBridge first(rig_->drive(0));
    sim::BulkOnlyBridge second(rig_->drive(0));
    BridgePipe in1(first), out1(first), in2(second), out2(second);
    job_.UsbMode = 1;
    job_.UsbPipeIn = &in1;
    job_.UsbPipeOut = &out1;
    job_.UsbPipeIn2 = &in2;
    job_.UsbPipeOut2 = &out2;
    job_.Lun = 2;
    const uint8_t d3[16] = {0xD3, 0x01};
    EXPECT_EQ(SendTestUnitReady(&job_), 1);
    SendPortCDB(&job_, d3, nullptr, 0, 0);
    Bytes capacity(8);
    const uint8_t readCapacity[16] = {0x25};
    // The last argument selects the pipe pair: 0 is the first, 1 the second.
    EXPECT_EQ(SendPortCDB(&job_, readCapacity, capacity.data(), 8, 1), 1);
    // 0x400000 sectors make the last LBA 0x3FFFFF, sent high byte first as 00 3F FF FF, so byte 1
    // is 0x3F.
    EXPECT_EQ(capacity[1], 0x3F) << "the capacity came back on the second pair";

    ASSERT_EQ(out1.written.size(), 2u);
    // The 31-byte command block: signature, tag, a transfer length of 0, flags, LUN, the CDB
    // length of 16 and then the CDB. The flags byte is 0x80 even though no data follows.
    const Bytes turBlock = {'U', 'S', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 16, 0,
                            0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0};
    EXPECT_EQ(out1.written[0], turBlock);
    EXPECT_EQ(out1.written[1][13], 2) << "D3 goes to the job's LUN";
    EXPECT_EQ(out1.written[1][15], 0xD3);
    ASSERT_EQ(out2.written.size(), 1u);
    // Read Capacity goes to LUN 0 although the job's LUN is 2.
    EXPECT_EQ(out2.written[0][13], 0);
    // The transfer length is little-endian from byte 8 on, so 8 bytes show up here.
    EXPECT_EQ(out2.written[0][8], 8);
    EXPECT_EQ(in2.reads, 2) << "data and status from the second pair's read pipe";
}

TEST_F(LegacyCommandsTest, TesterCdbsOnTheDriveHandle) {
    Install("[Drive0]\nSectors=0x400000\nBridge=Fixture\n");
    const uint8_t f083[16] = {0xF0, 0x83, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    Bytes status(512);
    EXPECT_EQ(SendPortCDB(&job_, f083, status.data(), 512, 0), 1);
    EXPECT_EQ(status[30], 0x55);
    EXPECT_EQ(status[31], 0xAA);
    // The time goes into bytes 5 and 6 with the high byte first: 1200 is 0x04B0.
    SendFixturePortCommand(job_.DriveHandle, 1, 1200);
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].timeoutSeconds, 5u);
    EXPECT_EQ(CdbOf(log[1]),
              (Bytes{0xF1, 0x81, 0x01, 0x05, 1, 0x04, 0xB0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[1].direction, ps::Direction::kNone);
    CloseRig();
    job_.DriveHandle = ps::kInvalidDriveHandle;
    // With an invalid handle the call fails at once, and the empty log shows that nothing was
    // sent.
    EXPECT_EQ(SendTestUnitReady(&job_), 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(LegacyCommandsTest, TestUnitReadyShowsItsTextsAndGivesUpAfter200) {
    EXPECT_EQ(DoTestUnitReady7081(&job_), 1);
    EXPECT_EQ(row_.statuses, (std::vector<std::string>{"Test Unit Ready", "Test Unit Ready ok"}));
    EXPECT_EQ(row_.lastPort, 5);
    EXPECT_EQ(row_.lastColor, 6);
    EXPECT_STREQ(job_.StatusText, "Test Unit Ready ok");

    // An unpowered fixture port never gets ready.
    Install("[Drive0]\nSectors=0x400000\nBridge=Fixture\nPowered=0\n");
    // Install leaves row_ alone, so the texts of the successful run have to go first.
    row_.statuses.clear();
    EXPECT_EQ(DoTestUnitReady7081(&job_), 0);
    EXPECT_EQ(job_.SubCode, 88u);
    // One command and one wait for each of the 200 tries.
    EXPECT_EQ(Log().size(), 200u);
    EXPECT_EQ(g_sleeps.size(), 200u);
    EXPECT_EQ(row_.statuses.back(), "Retry Test Unit Ready");
}

// ---- sector transfers ----

TEST_F(LegacyCommandsTest, LongTransfersGoInPiecesPaddedToWholeSectors) {
    Install("[Drive0]\nSectors=0x400000\n");
    // One byte more than a full piece of 65536 bytes, or 128 sectors. The second piece starts at
    // 0x1000 + 128 = 0x1080 and has a single byte to carry.
    Bytes data = Pattern(65537, 3);
    ASSERT_EQ(WriteSectorsC2(&job_, 0x1000, data.data(), 65537, 0x2A), 1);
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(CdbOf(log[0]), Rw10(0x2A, 0x1000, 128));
    EXPECT_EQ(log[0].dataLength, 65536u);
    EXPECT_EQ(CdbOf(log[1]), Rw10(0x2A, 0x1080, 1));
    EXPECT_EQ(log[1].dataLength, 512u);
    EXPECT_EQ(log[1].timeoutSeconds, 60u);
    Bytes last = Stored(0x1080);
    EXPECT_EQ(last[0], data[65536]);
    // The rest of the last sector is filled with zeros and not with whatever follows the caller's
    // data in memory.
    EXPECT_TRUE(std::all_of(last.begin() + 1, last.end(), [](uint8_t b) { return b == 0; }));

    // The 16 extra bytes act as a guard: the drive delivers a whole last sector, but only one byte
    // of it may reach the caller.
    Bytes back(65537 + 16, 0xEE);
    ASSERT_EQ(ReadSectorsC2(&job_, 0x1000, back.data(), 65537, 0x28), 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[65537], 0xEE) << "the last piece went beyond the caller's length";

    // Empties the log, so that the check at the end covers only the refused calls.
    Log();
    EXPECT_EQ(WriteSectorsC2(&job_, 0, data.data(), 0, 0x2A), 0);
    EXPECT_EQ(ReadSectorsC2(&job_, 0, back.data(), 0, 0x28), 0);
    // An LBA beyond 32 bits would wrap in the CDB: refused.
    EXPECT_EQ(VRXReadSectorC2(&job_, 0x100000000ull, back.data(), 512, 0x28), 0);
    // 256 sectors is one more than the count byte can hold, and the request is turned down before
    // anything is sent.
    EXPECT_EQ(VRXWriteSectorC2(&job_, 0, data.data(), 256 * 512, 0x2A), 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(LegacyCommandsTest, ALongReadFailsWhenAnyPieceFails) {
    // The first piece is unreadable, the last one is not.
    Install("[Drive0]\nSectors=0x400000\nUnreadable=0x2010\n");
    // The pieces cover 0x2000 to 0x207F and 0x2080 to 0x20FF. The bad sector 0x2010 lies in the
    // first, so a result taken from the last piece alone would hide the failure.
    Bytes back(65536 * 2);
    EXPECT_EQ(ReadSectorsC2(&job_, 0x2000, back.data(), 65536 * 2, 0x28), 0);
    EXPECT_EQ(Log().size(), 2u) << "every piece is read";
    // A write stops at the first piece that fails.
    Install("[Drive0]\nSectors=0x400000\nTimeoutOnCommand=1\n");
    EXPECT_EQ(WriteSectorsC2(&job_, 0x2000, back.data(), 65536 * 2, 0x2A), 0);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(LegacyCommandsTest, BufferSpeedLoopChecksEveryByte) {
    Install("[Drive0]\nSectors=0x400000\n");  // reads zeros
    // The low byte of 0x100 is zero, so against a disk of zeros a check of that byte alone would
    // pass. The mismatch only shows when the whole word is compared.
    job_.PatternWord = 0x100;
    EXPECT_EQ(BufferSpeedLoop(&job_), 0);
    EXPECT_EQ(job_.SubCode, 3u);
    job_.PatternWord = 0;
    EXPECT_EQ(BufferSpeedLoop(&job_), 1);
    EXPECT_EQ(job_.SubCode, 0u);
    std::vector<sim::CommandRecord> log = Log();
    // 52428800 bytes are 102400 sectors, so the last piece of 128 starts at 102272 and ends
    // exactly at that limit.
    EXPECT_EQ(CdbOf(log.back()), Rw10(0x28, 52428800 / 512 - 128, 128));
}

// ---- raw-handle vendor reads ----

TEST_F(LegacyCommandsTest, RawVendorReadsBuildTheirBlocks) {
    struct Case {
        const char* name;
        std::function<int(DriveHandle, void*, uint32_t)> send;
        Bytes block;
    } cases[] = {
        {"F0 04", SendRawVendorReadF004, {0xF0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"F0 BC", SendRawVendorReadF0BC, {0xF0, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"F0 BD", SendRawVendorReadF0BD, {0xF0, 0xBD}},
        {"F0 06", SendRawVendorReadF006, {0xF0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"F0 0A",
         [](DriveHandle h, void* b, uint32_t n) {
             // The block number goes into bytes 2 and 3 with the high byte first: 0x1234 becomes
             // 12 34.
             return SendRawVendorReadF00ABlock(h, 0x1234, b, n);
         },
         {0xF0, 0x0A, 0x12, 0x34, 0, 0, 0, 0, 0x11, 0, 0, 1}},
        {"F0 12",
         [](DriveHandle h, void* b, uint32_t n) {
             // The arguments do not lie in order in the block: 0x0102 fills bytes 2 and 3, 0x0304
             // bytes 9 and 10, and 0x05 byte 8 between them.
             return SendRawVendorReadF012(h, 0x0102, 0x0304, 0x05, b, n);
         },
         {0xF0, 0x12, 0x01, 0x02, 0, 0, 0, 0, 0x05, 0x03, 0x04, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install("[Drive0]\nSectors=0x400000\nController=VX7093\nFwState=2\n");
        auto& vx = dynamic_cast<sim::VxController&>(drive().controller());
        // The log belongs to the controller of the current rig, so it has to be turned on again
        // after each Install.
        vx.SetReceivedLog(true);
        Bytes reply(512, 0);
        // The return value is left unchecked on purpose; the test is about the block the
        // controller receives.
        c.send(job_.DriveHandle, reply.data(), 512);
        ASSERT_EQ(vx.received().size(), 1u);
        EXPECT_EQ(Bytes(vx.received()[0].sector.begin(), vx.received()[0].sector.begin() + 16),
                  [&] {
                      Bytes block = c.block;
                      // The table lists only the leading bytes, and the rest of the 16 must be
                      // zero.
                      block.resize(16, 0);
                      return block;
                  }());
    }
    // A plain disk stores the command sector as data and hands it back:
    // no reply, and nothing of it reaches the caller's buffer.
    PlainDiskNaming("VX7093");
    Bytes reply(512, 0x3C);
    EXPECT_EQ(SendRawVendorReadF004(job_.DriveHandle, reply.data(), 512), 0);
    EXPECT_EQ(reply, Bytes(512, 0x3C));
    // A new rig starts with an empty log, so the commands of the call before do not count in the
    // check below.
    PlainDiskNaming("VX7093");
    Bytes huge(256 * 512);
    EXPECT_EQ(SendRawVendorReadF004(job_.DriveHandle, huge.data(), 256 * 512), 0);
    EXPECT_TRUE(Log().empty());
}

// Each command leaves its own code, 167 for F0 80 and 168 for F0 81, even though both fail.
TEST_F(LegacyCommandsTest, RawJobCommandsSetTheirCodes) {
    EXPECT_EQ(RawCmdF080Job7081(&job_), 0) << "the ISP refuses F0 80";
    EXPECT_EQ(job_.ErrorCode, 167u);
    EXPECT_EQ(RawCmdF081Job7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 168u);
}

// ---- small helpers ----

TEST(LegacyHelpersTest, Checksum16SumsWholeWords) {
    const uint8_t bytes[] = {0x01, 0x02, 0xFF, 0xFF, 0x10};
    // Words are little-endian and the sum keeps 16 bits: 0x0201 + 0xFFFF = 0x10200, which leaves
    // 0x0200.
    EXPECT_EQ(Checksum16(bytes, 5), 0x0201 + 0xFFFF - 0x10000);  // the odd byte is left out
    EXPECT_EQ(Checksum16(bytes, 1), 0);
}

// The first digit of the ID joins a leading 5, the next digits go in pairs, and a seventh nibble
// fills the high half of the last byte: ABCDEF gives 5A BC DE F0. A pair is read up to its first
// bad character, so in 12G4 the pair 2G counts as 02 and the single 4 as 04.
TEST(LegacyHelpersTest, WwnHighBytesFromTheCompanyId) {
    struct Case {
        const char* id;
        uint8_t bytes[4];
    } cases[] = {{"", {0x05, 0, 0, 0}},
                 {"ABCDEF", {0x5A, 0xBC, 0xDE, 0xF0}},
                 {"12G4", {0x51, 0x02, 0x04, 0x00}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::snprintf(g_WwnCompanyId, sizeof g_WwnCompanyId, "%s", c.id);
        // Filled with a value no case expects, so a byte that the call does not write is noticed.
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        BuildWwnHighBytes(out);
        EXPECT_EQ(Bytes(out, out + 4), Bytes(c.bytes, c.bytes + 4));
    }
    // The ID is global and would otherwise carry over into later tests.
    g_WwnCompanyId[0] = '\0';
}

TEST(LegacyHelpersTest, SataTxSettingsWithTheirDefaults) {
    std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "legacy_cid.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(file) << "[CID]\r\nTX_PREEPS_GEN2=5\r\nTX_AMP_GEN3=99\r\n";
    uint32_t pre[3] = {}, amp[3] = {};
    ReadSataTxSettings(pre, amp, file.c_str());
    // Each array runs from generation 1 to 3. Only the second value here and the third below come
    // from the file; the others are the defaults for missing keys.
    EXPECT_EQ(std::vector<uint32_t>(pre, pre + 3), (std::vector<uint32_t>{21, 5, 8}));
    EXPECT_EQ(std::vector<uint32_t>(amp, amp + 3), (std::vector<uint32_t>{84, 84, 99}));
}

TEST(LegacyHelpersTest, SingleRunLatchLetsOneSlotIn) {
    // The latch is global and has no release of its own in this test; only the reset opens it
    // again, so the test resets at its start and at its end.
    ResetLegacyState();
    EXPECT_EQ(SingleRunLatch(3), 1);
    EXPECT_EQ(SingleRunLatch(4), 0);
    // A value of 0 stands for taken here, and the refused call for slot 4 must not have changed
    // it.
    EXPECT_EQ(g_SingleRunBusy.load(), 0u) << "the busy word stays held";
    EXPECT_EQ(SingleRunLatch(17), 0);
    ResetLegacyState();
    EXPECT_EQ(SingleRunLatch(4), 1);
    ResetLegacyState();
}

}  // namespace
