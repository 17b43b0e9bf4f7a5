/*
 * Exercises the legacy transport against a simulated drive and judges it by the commands that
 * drive logged as well as by the data returned. A request goes either to the drive handle (usb 0)
 * or as command blocks through two pipes onto a bulk-only bridge (usb 1); global switches turn
 * handle transfers into ATA commands. The layers build on each other: sector routines, then the
 * knock that looks for a known model name in the mailbox sector, then vendor commands that knock
 * before they send. Reading the log also empties it, so exact command counts depend on where Log()
 * is called.
 */
#include "devio/legacy_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "platform/debug.h"
#include "sim/drive/bulk_bridge.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_controller.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/support/legacy_rig.h"

namespace ps = platform::storage;

namespace {

using namespace legacytest;

// Holds one rig drive reachable by both roads: handle_ from the base class, and a pipe pair that
// ends at the same drive. A test can therefore write by one road and inspect the store or the log
// without caring which road was used.
class LegacyTransportTest : public LegacyRigTest {
  protected:
    // The base set-up has to run first, because Install uses the rig support it prepares. The
    // default is a plain disk with no controller, which simply stores whatever is written to the
    // mailbox sector.
    void SetUp() override {
        LegacyRigTest::SetUp();
        Install("[Drive0]\nSectors=0x100000\n");
    }
    // Replaces the whole rig, so a test may call it again in mid-run with other keys. The bridge
    // is made from the new drive and the pipes from the new bridge, hence this order. Pointers
    // taken from readPipe_ or writePipe_ before a call are stale after it.
    void Install(const std::string& rigText) {
        OpenRig(rigText);
        // A fatal assertion inside OpenRig returns only from OpenRig itself. Without this check
        // the next line would go on to use a drive that may not exist.
        if (HasFatalFailure()) return;
        bridge_ = std::make_unique<sim::BulkOnlyBridge>(rig_->drive(0));
        readPipe_ = std::make_unique<BridgePipe>(*bridge_);
        writePipe_ = std::make_unique<BridgePipe>(*bridge_);
        // A new rig means a new drive, so logging has to be switched on again after each install.
        drive().SetCommandLog(true);
    }

    // Members are destroyed in reverse order, so both pipes go before the bridge they were made
    // from. Keep the bridge declared first.
    std::unique_ptr<sim::BulkOnlyBridge> bridge_;
    std::unique_ptr<BridgePipe> readPipe_;
    std::unique_ptr<BridgePipe> writePipe_;
};

// ---- the sector routines, road by road ----

TEST_F(LegacyTransportTest, HandleRoadSendsTenByteCommandInSixteenByteBlock) {
    // 1024 bytes are two 512-byte sectors, which is the count of 2 expected in both CDBs. The
    // read-back alone would also pass if both directions used the same wrong address, so the store
    // is checked at 0x1234 too.
    Bytes data = Pattern(1024, 3);
    ASSERT_EQ(VRXWritesector(0, nullptr, nullptr, handle_, 0x1234, data.data(), 1024, 0x2A), 1);
    Bytes back(1024);
    ASSERT_EQ(VRXReadSector(0, nullptr, nullptr, handle_, 0x1234, back.data(), 1024, 0x28), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(Stored(0x1234, 2), data);

    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 2u);
    struct Expect {
        Bytes cdb;
        ps::Direction direction;
    } expected[] = {{MailboxCdb(0x2A, 0x1234, 2), ps::Direction::kOut},
                    {MailboxCdb(0x28, 0x1234, 2), ps::Direction::kIn}};
    // Both commands must be plain SCSI transfers. The length logged is that of the data phase, 2 *
    // 512 = 1024, and 60 s is the time-out a transfer gets when nothing else is asked for.
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(log[i].ata);
        EXPECT_EQ(CdbOf(log[i]), expected[i].cdb);
        EXPECT_EQ(log[i].direction, expected[i].direction);
        EXPECT_EQ(log[i].dataLength, 1024u);
        EXPECT_EQ(log[i].timeoutSeconds, 60u);
    }
}

TEST_F(LegacyTransportTest, LengthsThatAreNoWholeSectorsArePaddedOrRefused) {
    // A read of 700 bytes asks for two whole sectors and hands back 700.
    Bytes stored = Pattern(1024, 9);
    drive().WriteStore(0x40, 2, stored.data());
    // The filler makes a stray byte visible: 700 bytes belong to the caller, while the 324 bytes
    // up to 1024 arrive from the drive and must be dropped.
    Bytes buffer(1024, 0xEE);
    ASSERT_EQ(VRXReadSector(0, nullptr, nullptr, handle_, 0x40, buffer.data(), 700, 0x28), 1);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 700, stored.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 700, buffer.end(), [](uint8_t b) {
        return b == 0xEE;
    })) << "the reply went beyond the caller's length";
    // A write of 700 bytes sends two sectors, zeros after the caller's bytes.
    Bytes data = Pattern(700, 1);
    // The source vector ends at byte 700, so the remaining 1024 - 700 = 324 bytes cannot be taken
    // from it. They must be zeros supplied by the routine.
    ASSERT_EQ(VRXWritesector(0, nullptr, nullptr, handle_, 0x80, data.data(), 700, 0x2A), 1);
    Bytes expect(1024, 0);
    std::copy(data.begin(), data.end(), expect.begin());
    EXPECT_EQ(Stored(0x80, 2), expect);
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(CdbOf(log[0]), MailboxCdb(0x28, 0x40, 2));
    EXPECT_EQ(log[0].dataLength, 1024u);
    EXPECT_EQ(CdbOf(log[1]), MailboxCdb(0x2A, 0x80, 2));

    // Nothing that would go out with a count of 0, or more sectors than the
    // count holds, is sent.
    g_LegacySmartSwitchA = 1;
    LegacyTransfer smart;
    smart.smart = LegacySmartForm::kLog;
    // 256 * 512 bytes are 256 sectors, one more than a one-byte count register can hold; the count
    // would wrap to 0. The check matters on the ATA road, hence the SMART form on this write.
    Bytes big(256 * 512);
    EXPECT_EQ(VRXReadSector(0, nullptr, nullptr, handle_, 0x55AA, buffer.data(), 0, 0x28), 0);
    EXPECT_EQ(VRXWritesector(0, nullptr, nullptr, handle_, 0x55AA, buffer.data(), 0, 0x2A), 0);
    EXPECT_EQ(
        VRXWritesector(0, nullptr, nullptr, handle_, 0x55AA, big.data(), 256 * 512, 0x2A, smart),
        0);
    EXPECT_TRUE(Log().empty());
}

// Checks which road the two global switches and the transfer's form select, and the exact
// registers that result. SMART needs both its switch and a form; UDMA needs only its own setting,
// and gives way when SMART applies.
TEST_F(LegacyTransportTest, SmartAndAtaRoadsSendTheirTaskFiles) {
    struct Case {
        const char* name;
        int32_t smartSwitch;
        int32_t udma;
        LegacySmartForm form;
        bool write;
        ps::AtaRegisters task;  // features, count, lba low/mid/high, device, command
        uint8_t flags;
    };
    // The SMART rows ignore the caller's LBA and carry fixed address registers, while the UDMA
    // rows split 0x55AA into low 0xAA and mid 0x55. Flags are 0x05 for data out and 0x03 for data
    // in, with 0x10 added on the UDMA rows: 0x15 and 0x13. The count is 2 throughout, for 1024
    // bytes.
    const Case cases[] = {
        {"write log",
         1,
         0,
         LegacySmartForm::kLog,
         true,
         {0xD6, 2, 0x56, 0x52, 0x58, 0xE0, 0xB0},
         0x05},
        {"read log",
         1,
         0,
         LegacySmartForm::kLog,
         false,
         {0xD5, 2, 0x56, 0x52, 0x58, 0xE0, 0xB0},
         0x03},
        {"read data",
         1,
         0,
         LegacySmartForm::kReadData,
         false,
         {0xD0, 2, 0x56, 0x52, 0x58, 0xE0, 0xB0},
         0x03},
        {"smart wins over udma",
         1,
         1,
         LegacySmartForm::kLog,
         true,
         {0xD6, 2, 0x56, 0x52, 0x58, 0xE0, 0xB0},
         0x05},
        {"udma write", 0, 1, LegacySmartForm::kLog, true, {0, 2, 0xAA, 0x55, 0, 0xE0, 0xCA}, 0x15},
        {"udma read", 0, 1, LegacySmartForm::kNone, false, {0, 2, 0xAA, 0x55, 0, 0xE0, 0xC8}, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_LegacySmartSwitchA = c.smartSwitch;
        SettingFlags.ENABLEPATAPASSTHROUGHUDMA = c.udma;
        LegacyTransfer transfer;
        transfer.smart = c.form;
        Bytes data(1024, 0x5A);
        // The results are left unchecked on purpose: a plain drive aborts the SMART commands, as
        // the next test shows, but it still logs the registers it was sent.
        if (c.write) {
            VRXWritesector(0, nullptr, nullptr, handle_, 0x55AA, data.data(), 1024, 0x2A, transfer);
        } else {
            VRXReadSector(0, nullptr, nullptr, handle_, 0x55AA, data.data(), 1024, 0x28, transfer);
        }
        std::vector<sim::CommandRecord> log = Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].ata);
        EXPECT_EQ(log[0].current, c.task);
        EXPECT_EQ(log[0].flags, c.flags);
        EXPECT_EQ(log[0].dataLength, 1024u);
        EXPECT_EQ(log[0].timeoutSeconds, 60u);
    }
    // Without the switch a SMART form is a plain sector transfer.
    g_LegacySmartSwitchA = 0;
    // The last case left the UDMA setting on. It has to be cleared as well, or this read would go
    // out as an ATA command and not as the plain CDB expected below.
    SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 0;
    LegacyTransfer log;
    log.smart = LegacySmartForm::kLog;
    Bytes sector(512);
    VRXReadSector(0, nullptr, nullptr, handle_, 0x55AA, sector.data(), 512, 0x28, log);
    std::vector<sim::CommandRecord> plain = Log();
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].ata);
    EXPECT_EQ(CdbOf(plain[0]), MailboxCdb(0x28, 0x55AA, 1));
}

TEST_F(LegacyTransportTest, AnAtaCommandTheDriveAbortsIsAFailure) {
    // A plain drive knows no SMART mailbox: it aborts the command, and a
    // write it aborted must not count as written.
    g_LegacySmartSwitchA = 1;
    LegacyTransfer transfer;
    transfer.smart = LegacySmartForm::kLog;
    Bytes data(512, 1);
    EXPECT_EQ(
        VRXWritesector(0, nullptr, nullptr, handle_, 0x55AA, data.data(), 512, 0x2A, transfer), 0);
    EXPECT_EQ(VRXReadSector(0, nullptr, nullptr, handle_, 0x55AA, data.data(), 512, 0x28, transfer),
              0);
    // The routine is called directly with no usable handle. The zeroed task file is where the LBA
    // of 0x0000 in the expected message comes from.
    AtaTaskFile tf = {};
    EXPECT_EQ(PATAWrite7081(ps::kInvalidDriveHandle, &tf, &tf, data.data(), 512, kAtaMode28Pio), 0);
    EXPECT_TRUE(Said("[PATAWrite]: Write LBA = 0x0000, Disk handle invalid"));
}

TEST_F(LegacyTransportTest, BulkRoadCarriesEachTransferInCommandBlocks) {
    // The drive handle is invalid here, so success proves that the bulk road needs nothing but the
    // two pipes.
    Bytes data = Pattern(512, 4);
    ASSERT_EQ(VRXWritesector(1, readPipe_.get(), writePipe_.get(), ps::kInvalidDriveHandle, 0x55AA,
                             data.data(), 512, 0x2A),
              1);
    Bytes back(512);
    ASSERT_EQ(VRXReadSector(1, readPipe_.get(), writePipe_.get(), ps::kInvalidDriveHandle, 0x55AA,
                            back.data(), 512, 0x28),
              1);
    EXPECT_EQ(back, data);
    // Out on the write pipe: the write's block and its data, the read's block.
    ASSERT_EQ(writePipe_->written.size(), 3u);
    // The block is 31 bytes: signature, four tag bytes, the data length with its low byte first
    // (00 02 is 0x200, or 512), a direction byte, the LUN, the command length 10, then the CDB.
    // Inside the CDB the order is high byte first, so the LBA reads 55 AA and the count 00 01.
    const Bytes writeBlock = {'U', 'S',  'B', 'C', 0,    0, 0, 0, 0x00, 0x02, 0,
                              0,   0x00, 0,   10,  0x2A, 0, 0, 0, 0x55, 0xAA, 0,
                              0,   1,    0,   0,   0,    0, 0, 0, 0};
    // It differs from the write's block in two bytes only: direction 0x80 for data in, and opcode
    // 0x28.
    const Bytes readBlock = {'U', 'S',  'B', 'C', 0,    0, 0, 0, 0x00, 0x02, 0,
                             0,   0x80, 0,   10,  0x28, 0, 0, 0, 0x55, 0xAA, 0,
                             0,   1,    0,   0,   0,    0, 0, 0, 0};
    EXPECT_EQ(writePipe_->written[0], writeBlock);
    EXPECT_EQ(writePipe_->written[1], data);
    EXPECT_EQ(writePipe_->written[2], readBlock);
    EXPECT_TRUE(readPipe_->written.empty());
    // The bridge handed the drive the same ten bytes.
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 2u);
    // The CDB starts after the 15-byte header, so bytes 15 to 24 are the ten command bytes. The
    // padding up to byte 31 must not reach the drive.
    EXPECT_EQ(CdbOf(log[0]), Bytes(writeBlock.begin() + 15, writeBlock.begin() + 25));
    EXPECT_EQ(CdbOf(log[1]), Bytes(readBlock.begin() + 15, readBlock.begin() + 25));
}

TEST_F(LegacyTransportTest, BulkStatusFailedFailsTheTransferThoughTheDataMoved) {
    // The drive moves the sector and then reports a device fault: the
    // bridge sends the data and a failed status block.
    Install("[Drive0]\nSectors=0x100000\nAtaStatusOpcode=0x28\n");
    // The store is filled behind the command interface, so the fault set on opcode 0x28 can hit
    // only the read under test.
    Bytes stored = Pattern(512, 6);
    drive().WriteStore(0x10, 1, stored.data());
    Bytes back(512, 0);
    // The result must come from the status block. A full buffer is no proof of success, and a
    // caller that trusted it would accept a sector the drive reported as bad.
    EXPECT_EQ(VRXReadSector(1, readPipe_.get(), writePipe_.get(), ps::kInvalidDriveHandle, 0x10,
                            back.data(), 512, 0x28),
              0);
    EXPECT_EQ(back, stored) << "the data phase ran";
    // A missing pipe fails without a transfer on the other.
    EXPECT_EQ(VRXReadSector(1, nullptr, writePipe_.get(), ps::kInvalidDriveHandle, 0x10,
                            back.data(), 512, 0x28),
              0);
}

// ---- the knock ----

TEST_F(LegacyTransportTest, KnockAcceptsOnlyTheModelsOfThisGeneration) {
    // VX7085AB and VX7085AC differ only in their eighth character, so the comparison has to reach
    // that far. A shorter match would accept a model the knock must refuse.
    struct Case {
        const char* model;
        int result;
    } cases[] = {{"VX7085AA", 1}, {"VX7085AB", 1}, {"VX7085AC", 0},
                 {"VX7092", 1},   {"VX7093", 1},   {"VX7081", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        NameMailbox(c.model);
        // Empties the log so that the counts below cover the knock alone.
        Log();
        EXPECT_EQ(VX708Start(0, nullptr, nullptr, handle_), c.result);
        std::vector<sim::CommandRecord> log = Log();
        // One round of five reads when it answers, five rounds when not.
        ASSERT_EQ(log.size(), c.result ? 5u : 25u);
        // Four reads lead up to the fifth, at 0x55AA, which is the mailbox whose content is
        // compared. A refused model repeats the same sequence, so index i % 5 fits both the
        // 5-entry and the 25-entry log.
        const uint32_t lbas[] = {0xAA, 0xAA00, 0x55, 0x5500, 0x55AA};
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(CdbOf(log[i]), MailboxCdb(0x28, lbas[i % 5], 1)) << i;
        }
    }
    // The hex bytes are the ASCII codes of VX7081, the last model in the table, and the 5 agrees
    // with the fifth and final round.
    EXPECT_TRUE(Said("(5) VX708Start success but content is mismatch ! 56 58 37 30 38 31"));
    EXPECT_TRUE(Said("VX708Start Command Broken !"));
}

TEST_F(LegacyTransportTest, KnockOnTheControllerModelAndItsSmartForm) {
    Install("[Drive0]\nSectors=0x100000\nController=VX7093\n");
    // No model name was written to the mailbox here: the controller supplies its own, and does so
    // in the first round.
    EXPECT_EQ(VX708Start(0, nullptr, nullptr, handle_), 1);
    EXPECT_EQ(Log().size(), 5u);
    // In SMART mode only the mailbox read takes the read-data form.
    g_LegacySmartSwitchA = 1;
    VX708Start(0, nullptr, nullptr, handle_);
    std::vector<sim::CommandRecord> log = Log();
    // Only the first round is examined, so the test does not depend on whether the knock succeeds
    // in this mode or how often it repeats.
    ASSERT_GE(log.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(log[i].ata) << i;
    ASSERT_TRUE(log[4].ata);
    EXPECT_EQ(log[4].current.features, 0xD0);
    EXPECT_EQ(log[4].current.command, 0xB0);
}

// ---- the 0xFA vendor commands ----

// The VX7081 takes the three 0xFA commands only with their signature: 0x3E
// leaves a sector with it, 0xAA gives it back, 0x55 answers with the
// controller's status sector (its firmware state at byte 4, its model text
// at byte 46).
TEST_F(LegacyTransportTest, TheFaVendorCommandsCarryTheirSignature) {
    // The order of the first two commands matters: 0x3E deposits the sector that 0xAA then has to
    // return unchanged.
    Install("[Drive0]\nSectors=0x100000\nController=VX7081\nFwState=2\nIspInstalled=1\n");
    const Bytes sector = Pattern(512, 0x3E);
    ASSERT_EQ(AtaVendorFA_3E_7081(handle_, sector.data()), 1);
    Bytes back(512, 0);
    ASSERT_EQ(AtaVendorFA_AA_7081(handle_, back.data()), 1);
    EXPECT_EQ(back, sector);
    Bytes status(512, 0);
    ASSERT_EQ(AtaVendorFA_55_7081(handle_, status.data()), 1);
    // The text reported is VX7085AA although the rig names the controller VX7081. VX7085AA is a
    // name the knock accepts, while VX7081 itself is refused.
    EXPECT_EQ(std::string(status.begin() + 46, status.begin() + 54), "VX7085AA");
    EXPECT_EQ(status[4], 2) << "the ISP runs";

    const std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 3u);
    // The four signature bytes travel in the count and the three LBA registers. Features is left 0
    // here and filled in for each command below.
    const ps::AtaRegisters withSignature = {0,
                                            kLegacyFaSignature[0],
                                            kLegacyFaSignature[1],
                                            kLegacyFaSignature[2],
                                            kLegacyFaSignature[3],
                                            0xA0,
                                            0xFA};
    struct Expect {
        uint8_t features;
        bool signature;
        uint8_t flags;
    } expected[] = {{0x3E, false, 0x05}, {0xAA, true, 0x03}, {0x55, true, 0x03}};
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(log[i].ata);
        ps::AtaRegisters want = withSignature;
        want.features = expected[i].features;
        // The write, 0x3E, has an ordinary count of 1 and zero address registers; the two reads
        // put the signature there instead. The flags follow the same split, 0x05 for data out and
        // 0x03 for data in.
        if (!expected[i].signature) {
            want.count = 1;
            want.lbaLow = want.lbaMid = want.lbaHigh = 0;
        }
        EXPECT_EQ(log[i].current, want);
        EXPECT_EQ(log[i].flags, expected[i].flags);
        EXPECT_EQ(log[i].dataLength, 512u);
        EXPECT_EQ(log[i].timeoutSeconds, 60u);
    }

    // A plain drive knows none of them.
    Install("[Drive0]\nSectors=0x100000\n");
    EXPECT_EQ(AtaVendorFA_55_7081(handle_, status.data()), 0);
    EXPECT_EQ(AtaVendorFA_AA_7081(handle_, back.data()), 0);
    EXPECT_EQ(AtaVendorFA_3E_7081(handle_, sector.data()), 0);
    EXPECT_EQ(AtaVendorFA_55_7081(ps::kInvalidDriveHandle, status.data()), 0);
}

// ---- vendor commands ----

TEST_F(LegacyTransportTest, VendorReadOfTheFlashIdOnTheControllerModel) {
    Install("[Drive0]\nSectors=0x100000\nController=VX7093\n");
    Bytes user = Pattern(512, 2);
    // Puts known user data where the command will be sent. The mailbox is an ordinary sector of
    // the disk, so a vendor read must leave its content as it found it.
    drive().WriteStore(kLegacyMailboxLba, 1, user.data());
    uint8_t block[16] = {0xF0, 0x20};
    // Byte 11 is the sector count of the reply and has to agree with the length passed: 1024 / 512
    // = 2.
    block[11] = 2;
    Bytes reply(1024, 0);
    ASSERT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle_, reply.data(), 1024, block), 1);
    EXPECT_TRUE(std::any_of(reply.begin() + 48, reply.begin() + 56, [](uint8_t b) { return b; }))
        << "the flash-ID table is empty";
    std::vector<sim::CommandRecord> log = Log();
    // Save, knock (5), command sector, data, restore check.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(CdbOf(log[0]), MailboxCdb(0x28, 0x55AA, 1));
    EXPECT_EQ(CdbOf(log[6]), MailboxCdb(0x2A, 0x55AA, 1));
    EXPECT_EQ(CdbOf(log[7]), MailboxCdb(0x28, 0x55AA, 2));
    // The final read finds the user's sector intact, because the controller took the command
    // instead of storing it. No write-back follows, so the log ends at nine entries.
    EXPECT_EQ(CdbOf(log[8]), MailboxCdb(0x28, 0x55AA, 1));
    EXPECT_EQ(Stored(kLegacyMailboxLba), user) << "the user's mailbox sector changed";
}

// A plain disk with a model name in its mailbox passes the knock but cannot run commands. The data
// phase then returns the command sector itself, which does not count as a reply, so the result is
// 0.
TEST_F(LegacyTransportTest, VendorReadOnADriveNotInVendorModeRestoresTheMailbox) {
    NameMailbox("VX7093");
    Bytes before = Stored(kLegacyMailboxLba);
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 1;
    Bytes reply(512);
    EXPECT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle_, reply.data(), 512, block), 0);
    EXPECT_EQ(Stored(kLegacyMailboxLba), before);
    std::vector<sim::CommandRecord> log = Log();
    // One save, five knock reads, the command write, the data read, the check and the write-back
    // make ten. The last entry is the extra one compared with a real controller.
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(CdbOf(log[6]), MailboxCdb(0x2A, 0x55AA, 1));  // the command, stored as data
    EXPECT_EQ(CdbOf(log[8]), MailboxCdb(0x28, 0x55AA, 1));  // the check finds it there
    EXPECT_EQ(CdbOf(log[9]), MailboxCdb(0x2A, 0x55AA, 1));  // and writes the user's sector back
}

// The save is command 1 and the knock is 2 to 6, so the fault at 7 hits the command write. One
// more read follows, of LBA 0, and its data must not reach the caller: the reply keeps its 0xC3
// filler and LBA 0 holds a different pattern to expose a leak.
TEST_F(LegacyTransportTest, VendorReadWhoseCommandWriteFailsReadsLbaZeroIntoScratch) {
    // The 7th command (the command sector) gets no answer.
    Install("[Drive0]\nSectors=0x100000\nController=VX7093\nTimeoutOnCommand=7\n");
    Bytes reply(512, 0xC3);
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 1;
    drive().WriteStore(0, 1, Pattern(512, 8).data());
    EXPECT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle_, reply.data(), 512, block), 0);
    EXPECT_EQ(reply, Bytes(512, 0xC3)) << "LBA 0 landed in the caller's buffer";
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(CdbOf(log[7]), MailboxCdb(0x28, 0, 1));
}

TEST_F(LegacyTransportTest, ClearSmartReadRunsItsTransfersAtItsOwnTimeout) {
    NameMailbox("VX7093");
    // The second byte, 0x0D, is what selects the long time-out; the flash-ID read below differs in
    // it and stays at 60 s.
    uint8_t block[16] = {0xF0, 0x0D};
    block[11] = 1;
    Bytes reply(512);
    VendorCmdRead7081(0, nullptr, nullptr, handle_, reply.data(), 512, block);
    std::vector<sim::CommandRecord> log = Log();
    // Save and knock at 60 s; the command sector, data and restore at 30000 s.
    ASSERT_EQ(log.size(), 10u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(log[i].timeoutSeconds, 60u) << i;
    for (size_t i = 6; i < 10; ++i) EXPECT_EQ(log[i].timeoutSeconds, 30000u) << i;
    // The next command starts again at the plain time-out.
    uint8_t flashId[16] = {0xF0, 0x20};
    flashId[11] = 1;
    // The first command restored the mailbox, so the model name is still there and this knock can
    // pass. Were the long time-out left in shared state, it would show in this log.
    VendorCmdRead7081(0, nullptr, nullptr, handle_, reply.data(), 512, flashId);
    log = Log();
    ASSERT_FALSE(log.empty());
    for (const sim::CommandRecord& r : log) EXPECT_EQ(r.timeoutSeconds, 60u);
}

// The long time-out needs both the switch and one of the opcodes 0x6B or 0x28. It is then at least
// 3000 s: a setting of 600 gives 3000, while 5000 is used as it stands. In the other rows the
// command stays at 60 s whatever the setting says.
TEST_F(LegacyTransportTest, VendorWriteTimeoutFollowsTheSwitchAndTheBlock) {
    struct Case {
        int32_t longSwitch;
        uint8_t opcode;
        int32_t setting;
        uint32_t timeout;
    } cases[] = {{1, 0x6B, 600, 3000},
                 {1, 0x28, 5000, 5000},
                 {0, 0x6B, 600, 60},
                 {1, 0x0B, 600, 60},
                 {2, 0x28, 600, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode) << " switch " << c.longSwitch);
        // A vendor write does not save or restore the mailbox, so the previous case left its data
        // there. The name must be written again or the knock would have nothing to recognise.
        NameMailbox("VX7093");
        SettingFlags.TIMEOUT = c.setting;
        Bytes block(512, 0);
        block[0] = 0xF1;
        block[1] = c.opcode;
        Bytes data = Pattern(1024, 5);
        Log();
        // The plain disk stores the command and the data and reads its
        // mailbox back as the status sector.
        EXPECT_EQ(VendorCmdWrite7081(0, nullptr, nullptr, handle_, data.data(), 1024, block.data(),
                                     c.longSwitch == 1),
                  1);
        std::vector<sim::CommandRecord> log = Log();
        // Five knock reads at 60 s, then the command sector, two sectors of data and the status
        // read. The last three share the command's own time-out.
        ASSERT_EQ(log.size(), 8u);
        EXPECT_EQ(CdbOf(log[5]), MailboxCdb(0x2A, 0x55AA, 1));
        EXPECT_EQ(CdbOf(log[6]), MailboxCdb(0x2A, 0x55AA, 2));
        EXPECT_EQ(CdbOf(log[7]), MailboxCdb(0x28, 0x55AA, 1));
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(log[i].timeoutSeconds, 60u) << i;
        for (size_t i = 5; i < 8; ++i) EXPECT_EQ(log[i].timeoutSeconds, c.timeout) << i;
        // The next command is back at 60 s.
        uint8_t read[16] = {0xF0, 0x04};
        Bytes reply(512);
        VendorCmdRead7081(0, nullptr, nullptr, handle_, reply.data(), 512, read);
        for (const sim::CommandRecord& r : Log()) EXPECT_EQ(r.timeoutSeconds, 60u);
    }
}

// With no save beforehand, the knock is commands 1 to 5, the command sector is 6 and the data is
// 7. A failure at either step must end the sequence there, so the log holds 6 or 7 entries and
// never the eighth, the status read.
TEST_F(LegacyTransportTest, VendorWriteFailsWhenItsCommandOrDataDoesNotArrive) {
    // A controller that refuses the command write; then a data write that
    // gets no answer.
    struct Case {
        const char* faults;
        size_t sent;
    } cases[] = {{"AtaStatusOnCommand=6\nAtaError=4\nAtaStatus=0x51\n", 6},
                 {"TimeoutOnCommand=7\n", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Install(std::string("[Drive0]\nSectors=0x100000\n") + c.faults);
        // Must follow Install, which replaces the drive and its store. It does not count as a
        // command, or the fault numbers above would be off by one.
        NameMailbox("VX7093");
        Bytes block(512, 0);
        block[0] = 0xF1;
        block[1] = 0x0B;
        Bytes data(512, 7);
        EXPECT_EQ(VendorCmdWrite7081(0, nullptr, nullptr, handle_, data.data(), 512, block.data()),
                  0);
        EXPECT_EQ(Log().size(), c.sent) << "the status sector was read after a failed transfer";
    }
}

// The status byte is returned as the result, so failure needs a value outside 0 to 255: -1. The
// first call leaves 512 bytes of 7 in the mailbox, which gives status 7 and also removes the model
// name the second call's knock looks for.
TEST_F(LegacyTransportTest, VendorWriteStatusGivesByteZeroOfTheStatusSector) {
    NameMailbox("VX7093");
    Bytes block(512, 0);
    block[0] = 0xF1;
    block[1] = 0x0B;
    // The plain disk's mailbox holds the data last written: its status.
    Bytes data(512, 7);
    EXPECT_EQ(
        VendorCmdWriteStatus7081(0, nullptr, nullptr, handle_, data.data(), 512, block.data()), 7);
    // Now the mailbox names no model: the knock fails and so does the command.
    EXPECT_EQ(
        VendorCmdWriteStatus7081(0, nullptr, nullptr, handle_, data.data(), 512, block.data()), -1);
}

// The same two commands must arrive identically by each road. What the controller received is
// compared, not just what the transport returned, and its smart mark tells which form carried the
// command.
TEST_F(LegacyTransportTest, VendorCommandsReachTheVx7081ByEveryRoad) {
    struct Road {
        const char* name;
        uint32_t usb;
        int32_t smart;
    } roads[] = {{"drive handle", 0, 0}, {"bulk pipes", 1, 0}, {"SMART form", 0, 1}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Install("[Drive0]\nSectors=0x100000\nController=VX7081\nFwState=2\nIspInstalled=1\n");
        // The cast to a reference throws if the rig built another controller, so a wrong key ends
        // the test here. It is repeated for each road because Install made a new drive.
        auto& vx = dynamic_cast<sim::Vx7081Controller&>(drive().controller());
        vx.SetReceivedLog(true);
        g_LegacySmartSwitchA = road.smart;
        // Taken after Install, which has just rebuilt both pipes. The handle is passed on each
        // road, but the pipes stay null unless usb is 1.
        BulkPipes* in = road.usb ? readPipe_.get() : nullptr;
        BulkPipes* out = road.usb ? writePipe_.get() : nullptr;
        // The force-ROM register: the whole 512-byte block goes as the command sector.
        Bytes block(512, 0);
        const uint8_t head[16] = {0xF1, 0x2B, 0x50, 0x00, 0x00, 0x0C, 0x02, 0x00, 0, 0, 0, 1};
        std::copy(head, head + 16, block.begin());
        // A mark beyond the first sixteen bytes shows that a vendor write sends its caller's full
        // 512-byte block. A vendor read takes only sixteen and fills the rest with zeros, as
        // checked further down.
        block[100] = 0x77;
        Bytes reg(512, 0);
        reg[0] = 0x40;
        ASSERT_EQ(VendorCmdWrite7081(road.usb, in, out, handle_, reg.data(), 512, block.data()), 1);
        EXPECT_TRUE(vx.forceRom());
        ASSERT_EQ(vx.received().size(), 1u);
        EXPECT_EQ(Bytes(vx.received()[0].sector.begin(), vx.received()[0].sector.end()), block);
        EXPECT_EQ(vx.received()[0].data, reg);
        EXPECT_EQ(vx.received()[0].smart, road.smart == 1);
        // The flash ID: sixteen block bytes and zeros.
        const uint8_t flashId[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        Bytes reply(1024, 0);
        ASSERT_EQ(VendorCmdRead7081(road.usb, in, out, handle_, reply.data(), 1024, flashId), 1);
        EXPECT_EQ(reply[4], 2);
        ASSERT_EQ(vx.received().size(), 2u);
        Bytes sent(512, 0);
        std::copy(flashId, flashId + 16, sent.begin());
        EXPECT_EQ(Bytes(vx.received()[1].sector.begin(), vx.received()[1].sector.end()), sent);
        EXPECT_EQ(vx.received()[1].smart, road.smart == 1);
        g_LegacySmartSwitchA = 0;
    }
}

// ---- raw CDBs ----

TEST_F(LegacyTransportTest, RawCdbsOnTheHandleAndOnTheBridge) {
    Install("[Drive0]\nSectors=0x100000\nBridge=Fixture\n");
    const uint8_t tur[16] = {};
    // The same sixteen bytes serve for reads and writes below. The direction therefore comes from
    // the routine called, not from the command.
    const uint8_t f083[16] = {0xF0, 0x83, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    Bytes reply(512, 0);
    EXPECT_EQ(SendCDBRead7081(0, nullptr, nullptr, handle_, nullptr, 0, tur), 1);
    EXPECT_EQ(SendCDBRead7081(0, nullptr, nullptr, handle_, reply.data(), 512, f083), 1);
    EXPECT_EQ(reply[30], 0x55);
    EXPECT_EQ(reply[31], 0xAA);
    Bytes out(512, 3);
    SendCDBWrite7081(0, nullptr, nullptr, handle_, out.data(), 512, f083);
    SendCDB16Read7081(0, nullptr, nullptr, handle_, nullptr, 0, tur);
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 4u);
    // The entries follow the order of the calls: two short reads at 5 s, the write at 300 s and
    // the sixteen-byte read routine at 20 s. The commands without data are logged with no
    // direction.
    const uint32_t timeouts[] = {5, 5, 300, 20};
    const ps::Direction directions[] = {ps::Direction::kNone, ps::Direction::kIn,
                                        ps::Direction::kOut, ps::Direction::kNone};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].cdbLength, 16) << i;
        EXPECT_EQ(log[i].timeoutSeconds, timeouts[i]) << i;
        EXPECT_EQ(log[i].direction, directions[i]) << i;
    }
    EXPECT_EQ(CdbOf(log[1]), Bytes(f083, f083 + 16));

    // On the bridge: a command block of 16 command bytes (a length the
    // bridge takes), the data from the read pipe, the write's own tag.
    reply.assign(512, 0);
    EXPECT_EQ(SendCDBRead7081(1, readPipe_.get(), writePipe_.get(), ps::kInvalidDriveHandle,
                              reply.data(), 512, f083),
              1);
    EXPECT_EQ(reply[30], 0x55);
    SendCDB16Write7081(1, readPipe_.get(), writePipe_.get(), ps::kInvalidDriveHandle, out.data(),
                       512, f083);
    // Entry 0 is the read's command block, entry 1 the write's block and entry 2 the write's data.
    // The read's own data came back on the other pipe and is not in this list.
    ASSERT_EQ(writePipe_->written.size(), 3u);
    Bytes block = writePipe_->written[0];
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 15),
              (Bytes{'U', 'S', 'B', 'C', 0, 0, 0, 0, 0x00, 0x02, 0, 0, 0x80, 0, 16}));
    EXPECT_EQ(Bytes(block.begin() + 15, block.end()), Bytes(f083, f083 + 16));
    EXPECT_EQ(Bytes(writePipe_->written[1].begin(), writePipe_->written[1].begin() + 15),
              (Bytes{'U', 'S', 'B', 'C', 1, 2, 3, 4, 0x00, 0x02, 0, 0, 0x00, 0, 16}));
}

TEST_F(LegacyTransportTest, RawVendorReadF00ABuildsItsBlock) {
    NameMailbox("VX7093");
    Bytes reply(1024);
    // The plain disk hands the command sector back as the data phase: no
    // reply, and nothing of it reaches the caller's buffer.
    EXPECT_EQ(SendRawVendorReadF00A(handle_, 0x1234, 7, reply.data(), 1024), 0);
    EXPECT_EQ(reply, Bytes(1024, 0));
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(CdbOf(log[6]), MailboxCdb(0x2A, 0x55AA, 1));
    EXPECT_EQ(CdbOf(log[7]), MailboxCdb(0x28, 0x55AA, 2));
    // A controller takes the block as sent.
    Install("[Drive0]\nSectors=0x100000\nController=VX7093\nFwState=2\n");
    auto& vx = dynamic_cast<sim::VxController&>(drive().controller());
    vx.SetReceivedLog(true);
    SendRawVendorReadF00A(handle_, 0x1234, 7, reply.data(), 1024);
    ASSERT_EQ(vx.received().size(), 1u);
    // 0x1234 goes into bytes 2 and 3 with the high byte first, 7 into byte 4, and byte 11 is the
    // sector count, 1024 / 512 = 2. The 0x11 in byte 8 comes from none of the arguments.
    const uint8_t block[16] = {0xF0, 0x0A, 0x12, 0x34, 7, 0, 0, 0, 0x11, 0, 0, 2};
    EXPECT_EQ(Bytes(vx.received()[0].sector.begin(), vx.received()[0].sector.begin() + 16),
              Bytes(block, block + 16));
    // Too long for the block's one-byte count: refused, nothing sent.
    drive().SetCommandLog(true);
    Bytes huge(256 * 512);
    EXPECT_EQ(SendRawVendorReadF00A(handle_, 1, 0, huge.data(), 256 * 512), 0);
    EXPECT_TRUE(Log().empty());
}

// The argument 9 lands in byte 2 of the CDB. Exactly one wait, of 3000, must be recorded in
// g_sleeps for the call.
TEST_F(LegacyTransportTest, F280SendsItsCdbAndWaits) {
    EXPECT_EQ(SendCDB_F280_7081(handle_, 9), 1);
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(CdbOf(log[0]), (Bytes{0xF2, 0x80, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{3000});
}

}  // namespace
