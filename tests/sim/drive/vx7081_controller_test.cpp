#include "sim/drive/vx7081_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error.h"
#include "sim/drive/bulk_recorder.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;
using sim::Vx7081State;

// Identity text as ATA keeps it: blank-padded, the two bytes of each word swapped.
std::string Swapped(const std::string& text, size_t size) {
    std::string out(size, ' ');
    for (size_t i = 0; i < size; ++i) out[i ^ 1] = i < text.size() ? text[i] : ' ';
    return out;
}

const Bytes kFlashIdBlock = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// The register helpers' blocks: address 0x5000000C, one sector.
const Bytes kRegisterRead = {0xF0, 0x2A, 0x50, 0x00, 0x00, 0x0C, 0, 0, 0, 0, 0, 1};
const Bytes kRegisterWrite = {0xF1, 0x2B, 0x50, 0x00, 0x00, 0x0C, 0x02, 0x00, 0, 0, 0, 1};
const Bytes kReset = {0xF0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

TEST(Vx7081KnockTest, OnlyTheWholeSequenceArmsTheMailbox) {
    struct Case {
        const char* what;
        std::vector<uint32_t> reads;  // before the mailbox read
        bool arms;
    };
    const Case cases[] = {
        {"the knock", {0xAA, 0xAA00, 0x55, 0x5500}, true},
        {"a read restarts it", {0xAA, 0xAA00, 0x55, 0x5500, 0xAA, 0xAA00, 0x55, 0x5500}, true},
        {"one read missing", {0xAA, 0xAA00, 0x5500}, false},
        {"out of order", {0xAA00, 0xAA, 0x55, 0x5500}, false},
        {"another read in between", {0xAA, 0xAA00, 0x55, 0x100, 0x5500}, false},
        {"no knock", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
        Bytes user(512, 0x6C);
        drive->WriteStore(kMailbox, 1, user.data());
        Bytes sector(512);
        for (uint32_t lba : c.reads) Read(*drive, lba, sector.data(), 512);
        ASSERT_TRUE(Read(*drive, kMailbox, sector.data(), 512));
        EXPECT_EQ(Model(*drive).vendorArmed(), c.arms);
        if (c.arms) {
            EXPECT_EQ(Text(sector, 46, 8), "VX7085AA");
            EXPECT_EQ(sector[4], 2);  // ISP
        } else {
            EXPECT_EQ(sector, user);  // the ISP guards the user's sector
        }
        // A command sector now is a command only after the knock; the ISP
        // keeps it as the user's data otherwise.
        Bytes command = CommandSector(kFlashIdBlock);
        EXPECT_TRUE(Write(*drive, kMailbox, command.data(), 512));
        Bytes stored(512);
        drive->ReadStore(kMailbox, 1, stored.data());
        EXPECT_EQ(stored, c.arms ? user : command);
    }
}

TEST(Vx7081MailboxTest, VendorModeAnswersTheReplyThenTheStatusSectorAndKeepsTheUserSector) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    Model(*drive).SetReceivedLog(true);
    Bytes user(512, 0x3B);
    drive->WriteStore(kMailbox, 1, user.data());
    // The legacy vendor read: save, knock, command, data, check.
    Bytes saved(512);
    ASSERT_TRUE(Read(*drive, kMailbox, saved.data(), 512));
    EXPECT_EQ(saved, user);
    Bytes reply(1024);
    ASSERT_TRUE(VendorRead(*drive, kFlashIdBlock, reply.data(), 1024));
    EXPECT_EQ(reply[4], 2);
    Bytes check(512);
    ASSERT_TRUE(Read(*drive, kMailbox, check.data(), 512));
    EXPECT_NE(check, CommandSector(kFlashIdBlock));
    EXPECT_EQ(check[0], 0);  // the command worked
    EXPECT_EQ(Text(check, 46, 8), "VX7085AA");
    Bytes stored(512);
    drive->ReadStore(kMailbox, 1, stored.data());
    EXPECT_EQ(stored, user);
    ASSERT_EQ(Model(*drive).received().size(), 1u);
    EXPECT_EQ(
        Bytes(Model(*drive).received()[0].sector.begin(), Model(*drive).received()[0].sector.end()),
        CommandSector(kFlashIdBlock));
    // Touching another sector ends the status: the mailbox is the user's again.
    Read(*drive, 0, check.data(), 512);
    ASSERT_TRUE(Read(*drive, kMailbox, check.data(), 512));
    EXPECT_EQ(check, user);
}

TEST(Vx7081MailboxTest, NonVendorModeAnswersTheKnockButStoresTheCommandAsData) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nVendorMode=0\n");
    Bytes user(512, 0x91);
    drive->WriteStore(kMailbox, 1, user.data());
    Bytes status = Knock(*drive);
    EXPECT_EQ(Text(status, 46, 8), "VX7085AA");
    Bytes command = CommandSector(kFlashIdBlock);
    ASSERT_TRUE(Write(*drive, kMailbox, command.data(), 512));
    Bytes data(1024);
    ASSERT_TRUE(Read(*drive, kMailbox, data.data(), 1024));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 512), command);
    Bytes check(512);
    ASSERT_TRUE(Read(*drive, kMailbox, check.data(), 512));
    EXPECT_EQ(check, command);  // what tells the host to restore its saved sector
    ASSERT_TRUE(Write(*drive, kMailbox, user.data(), 512));
    drive->ReadStore(kMailbox, 1, check.data());
    EXPECT_EQ(check, user);
}

TEST(Vx7081MailboxTest, DataPhasesMustBeTheSectorsTheBlockNames) {
    struct Case {
        const char* what;
        Bytes block;
        bool out;
        uint32_t bytes;
        bool ok;
    };
    const Case cases[] = {
        {"flash ID in its two sectors", kFlashIdBlock, false, 1024, true},
        {"flash ID read as one sector", kFlashIdBlock, false, 512, false},
        {"flash ID read as three", kFlashIdBlock, false, 1536, false},
        {"register read", kRegisterRead, false, 512, true},
        {"register write", kRegisterWrite, true, 512, true},
        {"register write of two sectors", kRegisterWrite, true, 1024, false},
        // The write names its length twice: bytes 6-7 must agree with byte 11.
        {"register write whose lengths disagree",
         {0xF1, 0x2B, 0x50, 0x00, 0x00, 0x0C, 0x01, 0x00, 0, 0, 0, 1},
         true,
         512,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
        Bytes data(c.bytes, 0);
        Bytes status;
        bool ok = c.out ? VendorWrite(*drive, c.block, data.data(), c.bytes, &status)
                        : VendorRead(*drive, c.block, data.data(), c.bytes);
        if (!c.out) {
            status.resize(512);
            ASSERT_TRUE(Read(*drive, kMailbox, status.data(), 512));
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(status[0], c.ok ? 0 : 1);  // the status sector tells the same
    }
}

TEST(Vx7081MailboxTest, RefusedCommandsAbortTheCommandWrite) {
    struct Case {
        const char* what;
        std::string keys;
        Bytes block;
    };
    const Case cases[] = {
        {"unknown opcode",
         "FwState=2\nIspInstalled=1\n",
         {0xF0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"wrong direction",
         "FwState=2\nIspInstalled=1\n",
         {0xF1, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"clear SMART outside ISP", "", {0xF0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"the failure knob", "FailOpcode=0x20\n", kFlashIdBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = MakeDrive(c.keys);
        Knock(*drive);
        Bytes command = CommandSector(c.block);
        Outcome write =
            Cdb(*drive, Rw10(0x2A, kMailbox, 1), ps::Direction::kOut, command.data(), 512);
        EXPECT_EQ(write.reply.scsiStatus, 2);
        Bytes status(512);
        ASSERT_TRUE(Read(*drive, kMailbox, status.data(), 512));
        EXPECT_EQ(status[0], 1);
    }
}

TEST(Vx7081FlashIdTest, ReplyMeansWhatTheLegacyStepsRead) {
    // A fresh drive in ROM code with a die missing at CE 1 / CH 2.
    auto fresh = MakeDrive("FlashId=98 DE 94 93 76 51\nAbsentDies=6\n");
    Bytes rom = FlashId(*fresh);
    EXPECT_EQ(rom[4], 0);               // ROM code
    EXPECT_EQ(rom[3], 32);              // sectors of an ISP page unit: 2 planes x 16
    EXPECT_EQ(rom[9] & 0x83, 0);        // no information block, ISP not running
    EXPECT_EQ(rom[11], 0x01 | 3 << 3);  // CEs a channel - 1, channels - 1
    EXPECT_EQ(rom[32], 0x98);           // the maker, for the plausibility rule
    EXPECT_EQ(rom[43], 0x02 | 0x20);    // 16 sectors a page, 256 pages a block
    EXPECT_EQ(rom[45] >> 5, 1);         // two planes a page
    EXPECT_EQ(rom[20] | rom[21] | rom[22] | rom[23], 0);        // no capacity before ISP
    for (int i = 560; i < 564; ++i) EXPECT_EQ(rom[i], 0) << i;  // no information block yet
    // ... but the ROM code names where the ISP copies go.
    EXPECT_EQ(rom[564] << 8 | rom[565], sim::Vx7081Controller::kIspBlocks[0]);
    EXPECT_EQ(rom[566] << 8 | rom[567], sim::Vx7081Controller::kIspBlocks[1]);
    auto group = [](const Bytes& reply, int ce, int ch) {
        return Bytes(reply.begin() + 48 + 32 * ce + 8 * ch, reply.begin() + 56 + 32 * ce + 8 * ch);
    };
    const Bytes id = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51, 0, 0};
    EXPECT_EQ(group(rom, 0, 0), id);
    EXPECT_EQ(group(rom, 1, 3), id);
    EXPECT_EQ(group(rom, 1, 2), Bytes(8, 0xFF));  // the missing die, ROM code
    EXPECT_EQ(group(rom, 2, 0), Bytes(8, 0xFF));  // only two CEs
    EXPECT_EQ(rom[608] << 8 | rom[609], 48);

    // A produced drive running ISP.
    auto produced = MakeDrive("FwState=2\nIspInstalled=1\n");
    Bytes isp = FlashId(*produced);
    EXPECT_EQ(isp[4], 2);
    EXPECT_EQ(isp[9] & 0x01, 0x01);  // an information block ...
    EXPECT_EQ(isp[560] << 8 | isp[561], sim::Vx7081Controller::kInfoBlock);  // ... here
    EXPECT_EQ(isp[564] << 8 | isp[565], sim::Vx7081Controller::kIspBlocks[0]);
    EXPECT_EQ(isp[566] << 8 | isp[567], sim::Vx7081Controller::kIspBlocks[1]);
    EXPECT_EQ(isp[9] & 0x80, 0x80);
    const uint32_t capacity = uint32_t(isp[20]) << 24 | isp[21] << 16 | isp[22] << 8 | isp[23];
    EXPECT_EQ(capacity, 0x400000u);
    // Empty slots read 0 once code of ours runs.
    auto loaded = MakeDrive("FwState=1\nAbsentDies=6\n");
    EXPECT_EQ(group(FlashId(*loaded), 1, 2), Bytes(8, 0x00));
    // Blocks of 4 CH x 2 ways x 256 pages x 32 sectors.
    EXPECT_EQ(isp[18] << 8 | isp[19], 0x400000 / (4 * 2 * 256 * 32));
}

TEST(Vx7081FlashIdTest, SystemBlocksReadWhereTheReplyPointsAndEraseTakesThemAway) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    Bytes reply = FlashId(*drive);
    // The information block: page 1 of the block at 560-561, two sectors.
    Bytes info(1024);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x0A, reply[560], reply[561], 1, 0, 0, 0, 0x11, 0, 0, 2},
                           info.data(), 1024));
    EXPECT_EQ(Text(info, 0, 10), "VX7081PARA");
    EXPECT_EQ(info[54] | info[55] << 8, 95);
    // The ISP block: five sectors, the revision at 344 as plain text.
    Bytes isp(2560);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x0A, reply[564], reply[565], 0, 0, 0, 0, 0x11, 0, 0, 5},
                           isp.data(), 2560));
    EXPECT_EQ(Text(isp, 344, 8), "V1.06   ");
    // Erasing both copies and the information block leaves nothing to point at.
    for (uint8_t block : {reply[565], reply[567], reply[561]}) {
        Bytes answer(512);
        ASSERT_TRUE(
            VendorRead(*drive, {0xF0, 0x0C, 0, block, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    }
    Bytes after = FlashId(*drive);
    EXPECT_EQ(after[9] & 0x03, 0);
    for (int i = 560; i < 564; ++i) EXPECT_EQ(after[i], 0) << i;
    EXPECT_FALSE(Model(*drive).HasIspCopy());
    ASSERT_TRUE(
        VendorRead(*drive, {0xF0, 0x0A, 0, 0, 1, 0, 0, 0, 0x11, 0, 0, 2}, info.data(), 1024));
    EXPECT_EQ(info, Bytes(1024, 0xFF));
}

TEST(Vx7081RepliesTest, ReliabilityPagesOfADriveThatNeverRanTheTest) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    Bytes result(4096, 0xEE);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0xBC}, result.data(), 4096));
    EXPECT_EQ(result[0] | result[1] | result[2] | result[3], 0);  // no run time: no result
    EXPECT_NE(Text(result, 12, 3), "RDT");
    // The erase counts follow the erases the firmware made.
    for (int i = 0; i < 2; ++i) {
        Bytes answer(512);
        ASSERT_TRUE(
            VendorRead(*drive, {0xF0, 0x0C, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    }
    Bytes counts(32768, 0xEE);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0xBD}, counts.data(), 32768));
    auto count = [&](int block) {
        const uint8_t* p = counts.data() + 4 * block;
        return p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
    };
    EXPECT_EQ(count(3), 2);
    EXPECT_EQ(count(2), 0);  // the other ISP copy, never erased
    EXPECT_EQ(count(8191), 0);
    // Only the ISP keeps these pages.
    auto rom = MakeDrive();
    EXPECT_FALSE(VendorRead(*rom, {0xF0, 0xBD}, counts.data(), 32768));
}

TEST(Vx7081RepliesTest, ParameterPageAndIdentify) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nSerial=LEG0000000042\nModel=VRX LEGACY\n");
    Bytes page(512);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, page.data(), 512));
    EXPECT_EQ(page[54] | page[55] << 8, 95);  // pretest seconds
    EXPECT_EQ(page[70] | page[71] << 8, 12);  // bad blocks
    EXPECT_EQ(page[138] | page[139] << 8, 12);
    Bytes identify(512);
    ASSERT_TRUE(
        VendorRead(*drive, {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, identify.data(), 512));
    EXPECT_EQ(Text(identify, 20, 20), Swapped("LEG0000000042", 20));
    EXPECT_EQ(Text(identify, 54, 40), Swapped("VRX LEGACY", 40));
}

// Reads the register, sets or clears the force-ROM bit, writes it back.
void SetForceRom(sim::Drive& drive, bool on) {
    Bytes value(512);
    ASSERT_TRUE(VendorRead(drive, kRegisterRead, value.data(), 512));
    value[0] = on ? value[0] | 0x40 : value[0] & ~0x40;
    ASSERT_TRUE(VendorWrite(drive, kRegisterWrite, value.data(), 512));
}

bool ResetCpu(sim::Drive& drive) {
    Bytes answer(512);
    return VendorRead(drive, kReset, answer.data(), 512);
}

bool TestUnitReady(sim::Drive& drive) {
    return Cdb(drive, {0x00}, ps::Direction::kNone, nullptr, 0).ok();
}

TEST(Vx7081ResetTest, ForceRomBitDecidesWhatTheResetBootsAndSurvivesOnlyTheReset) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nNotReadyAfterReset=2\n");
    sim::Vx7081Controller& model = Model(*drive);
    SetForceRom(*drive, true);
    EXPECT_EQ(model.state(), Vx7081State::kIsp);  // the bit alone does nothing
    ASSERT_TRUE(ResetCpu(*drive));
    EXPECT_EQ(model.state(), Vx7081State::kRomCode);
    // The firmware starts: two questions go unanswered.
    EXPECT_FALSE(TestUnitReady(*drive));
    EXPECT_FALSE(TestUnitReady(*drive));
    EXPECT_TRUE(TestUnitReady(*drive));
    // The status read right after the reset already comes from ROM code.
    Bytes status(512);
    ASSERT_TRUE(Read(*drive, kMailbox, status.data(), 512));
    EXPECT_EQ(status[4], 0);
    EXPECT_EQ(FlashId(*drive)[4], 0);
    EXPECT_TRUE(model.forceRom());  // a CPU reset keeps the register
    SetForceRom(*drive, false);
    ASSERT_TRUE(ResetCpu(*drive));
    EXPECT_EQ(model.state(), Vx7081State::kIsp);  // the ISP copies boot again
    EXPECT_EQ(model.resets(), 2u);

    // With both copies erased there is nothing but ROM code to boot.
    for (uint8_t block : {2, 3}) {
        Bytes answer(512);
        ASSERT_TRUE(
            VendorRead(*drive, {0xF0, 0x0C, 0, block, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    }
    ASSERT_TRUE(ResetCpu(*drive));
    EXPECT_EQ(model.state(), Vx7081State::kRomCode);
}

TEST(Vx7081ResetTest, PowerCycleForgetsTheForceRomBit) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    SetForceRom(*drive, true);
    ASSERT_TRUE(Cdb(*drive, {0x1B, 0, 0, 0, 2}, ps::Direction::kNone, nullptr, 0).ok());
    ASSERT_TRUE(Cdb(*drive, {0x1B, 0, 0, 0, 0}, ps::Direction::kNone, nullptr, 0).ok());
    EXPECT_FALSE(Model(*drive).forceRom());
    EXPECT_EQ(Model(*drive).state(), Vx7081State::kIsp);
    EXPECT_EQ(Model(*drive).powerCycles(), 1u);
}

TEST(Vx7081FaultTest, KnobsOfTheRig) {
    // The firmware hangs at the flash-ID read: that and every later command time out.
    {
        auto drive = MakeDrive("HangOpcode=0x20\n");
        Knock(*drive);
        Bytes command = CommandSector(kFlashIdBlock);
        Outcome write =
            Cdb(*drive, Rw10(0x2A, kMailbox, 1), ps::Direction::kOut, command.data(), 512);
        EXPECT_EQ(write.reply.systemError, platform::kErrorSemTimeout);
        Bytes sector(512);
        EXPECT_EQ(Cdb(*drive, Rw10(0x28, 0xAA, 1), ps::Direction::kIn, sector.data(), 512)
                      .reply.systemError,
                  platform::kErrorSemTimeout);
    }
    // Drops off the bus at the second reset.
    {
        auto drive = MakeDrive("GoneOpcode=0x2C\nGoneOnCount=2\n");
        EXPECT_TRUE(ResetCpu(*drive));
        EXPECT_FALSE(ResetCpu(*drive));
        EXPECT_TRUE(drive->gone());
        Bytes sector(512);
        EXPECT_EQ(
            Cdb(*drive, Rw10(0x28, 0, 1), ps::Direction::kIn, sector.data(), 512).reply.systemError,
            platform::kErrorDevNotExist);
    }
    // Refuses the flash-ID read from its second arrival on.
    {
        auto drive = MakeDrive("FailOpcode=0x20\nFailOnCount=2\n");
        Bytes reply(1024);
        EXPECT_TRUE(VendorRead(*drive, kFlashIdBlock, reply.data(), 1024));
        EXPECT_FALSE(VendorRead(*drive, kFlashIdBlock, reply.data(), 1024));
        EXPECT_FALSE(VendorRead(*drive, kFlashIdBlock, reply.data(), 1024));
    }
    // A wrong model and a wrong flash are what the drive reports.
    {
        auto drive = MakeDrive("ModelText=VX7085AC\nFlashId=EC D7 94 7E 64 44\n");
        EXPECT_EQ(Text(Knock(*drive), 46, 8), "VX7085AC");
        Bytes reply = FlashId(*drive);
        EXPECT_EQ(reply[48], 0xEC);
        EXPECT_EQ(reply[32], 0xEC);
    }
}

// A firmware whose reply to an opcode, from its Nth arrival on, is none of
// its own, each with good status: what the host's buffer holds after each
// fault, and which commands the firmware's log marks as answered so.
TEST(Vx7081FaultTest, AReplyFaultStrikesAnyCommandFromItsArrivalOn) {
    const Bytes identifyBlock = {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Copy 0's header page, five sectors.
    const Bytes headerBlock = {0xF0, 0x0A, 0, 2, 0, 0, 0, 0, 0x11, 0, 0, 5};
    auto healthy = MakeDrive("FwState=2\nIspInstalled=1\n");
    const Bytes flashId = FlashId(*healthy);
    Bytes identify(512);
    ASSERT_TRUE(VendorRead(*healthy, identifyBlock, identify.data(), 512));
    Bytes header(2560);
    ASSERT_TRUE(VendorRead(*healthy, headerBlock, header.data(), 2560));
    ASSERT_EQ(flashId[564] << 8 | flashId[565], 2);
    // The info block's page 0 as the same read names it.
    Bytes infoPage(2560);
    Bytes infoBlock = headerBlock;
    infoBlock[3] = 0;
    ASSERT_TRUE(VendorRead(*healthy, infoBlock, infoPage.data(), 2560));
    ASSERT_NE(infoPage, header);

    struct Case {
        const char* keys;
        Bytes block;  // the command the fault strikes (after a flash-ID read)
        Bytes want;   // what the host's buffer (0x5A before) holds after it
    };
    Bytes echoed(512, 0x00);
    std::copy(identifyBlock.begin(), identifyBlock.end(), echoed.begin());
    Bytes shortOne(512, 0x5A);
    std::copy(identify.begin(), identify.begin() + 64, shortOne.begin());
    Bytes cut = identify;
    std::fill(cut.begin() + 256, cut.end(), 0xFF);
    Bytes otherFlashId = flashId;
    otherFlashId[564] = 0;
    otherFlashId[565] = 1;
    const Case cases[] = {
        {"ReplyFault=Erased\n", identifyBlock, Bytes(512, 0xFF)},
        {"ReplyFault=Blank\n", identifyBlock, Bytes(512, 0x00)},
        {"ReplyFault=Cut\n", identifyBlock, cut},
        {"ReplyFault=Short\nReplyFaultBytes=64\n", identifyBlock, shortOne},
        {"ReplyFault=Unfilled\n", identifyBlock, Bytes(512, 0x5A)},
        {"ReplyFault=Echo\n", identifyBlock, echoed},
        // The reply buffer still holds the flash-ID reply read before.
        {"ReplyFault=Previous\n", identifyBlock, Bytes(flashId.begin(), flashId.begin() + 512)},
        {"ReplyFault=OtherBlock\nReplyFaultBlock=1\n", kFlashIdBlock, otherFlashId},
        // A page read of another block row than the one asked for.
        {"ReplyFault=OtherBlock\n", headerBlock, infoPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const uint8_t opcode = c.block[1];
        char keys[64];
        std::snprintf(keys, sizeof keys, "ReplyFaultOpcode=0x%02X\nReplyFaultOnCount=2\n", opcode);
        auto drive = MakeDrive(std::string("FwState=2\nIspInstalled=1\n") + keys + c.keys);
        auto& vx = Model(*drive);
        vx.SetReceivedLog(true);
        const uint32_t length = c.block[11] * 512u;
        // The first arrival is answered whole, the later ones as the fault says.
        for (int arrival = 1; arrival <= 3; ++arrival) {
            SCOPED_TRACE(arrival);
            if (opcode != 0x20) FlashId(*drive);
            Bytes got(length, 0x5A);
            ASSERT_TRUE(VendorRead(*drive, c.block, got.data(), length));
            if (arrival == 1) {
                EXPECT_EQ(got, opcode == 0x3F ? identify : opcode == 0x20 ? flashId : header);
            } else {
                EXPECT_EQ(got, c.want);
            }
        }
        std::vector<bool> spoiled;
        for (const auto& r : vx.received()) {
            if (r.sector[1] == opcode) spoiled.push_back(r.spoiled);
        }
        EXPECT_EQ(spoiled, (std::vector<bool>{false, true, true}));
    }
    // A fault the rig names wrongly refuses the drive.
    for (const char* bad : {"ReplyFault=Stale\n", "ReplyFaultOpcode=0x100\n",
                            "ReplyFaultOnCount=0\n", "ReplyFaultBlock=70000\n"}) {
        std::string error;
        EXPECT_FALSE(sim::Rig::FromText(std::string("[Drive0]\nController=VX7081\n") + bad, &error))
            << bad;
        EXPECT_NE(error.find(std::string(bad).substr(0, std::string(bad).find('='))),
                  std::string::npos)
            << error;
    }
}

TEST(Vx7081SmartRoadTest, MailboxTransfersAsSmartCommandsWithTheMakerLetters) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    drive->SetCommandLog(true);
    auto smart = [&](uint8_t features, uint8_t count, uint8_t flags, uint8_t* data, uint32_t length,
                     uint8_t low = 0x56) {
        return drivetest::Ata(*drive, {features, count, low, 0x52, 0x58, 0xE0, 0xB0}, flags, data,
                              length)
            .status();
    };
    Bytes sector(512);
    // Read data without the knock before it is refused.
    EXPECT_EQ(smart(0xD0, 1, ps::kAtaDataIn, sector.data(), 512), sim::kStatusError);
    for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u}) Read(*drive, lba, sector.data(), 512);
    ASSERT_EQ(smart(0xD0, 1, ps::kAtaDataIn, sector.data(), 512), sim::kStatusGood);
    EXPECT_EQ(Text(sector, 46, 8), "VX7085AA");
    Bytes command = CommandSector(kFlashIdBlock);
    ASSERT_EQ(smart(0xD6, 1, ps::kAtaDataOut, command.data(), 512), sim::kStatusGood);
    // The count register is the whole transfer: a larger buffer is refused.
    Bytes reply(1536);
    EXPECT_EQ(smart(0xD5, 2, ps::kAtaDataIn, reply.data(), 1536), sim::kStatusError);

    // Again, with the right buffer.
    for (uint32_t lba : {0xAAu, 0xAA00u, 0x55u, 0x5500u}) Read(*drive, lba, sector.data(), 512);
    ASSERT_EQ(smart(0xD0, 1, ps::kAtaDataIn, sector.data(), 512), sim::kStatusGood);
    ASSERT_EQ(smart(0xD6, 1, ps::kAtaDataOut, command.data(), 512), sim::kStatusGood);
    ASSERT_EQ(smart(0xD5, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusGood);
    EXPECT_EQ(reply[4], 2);
    EXPECT_EQ(reply[48], 0x98);
    ASSERT_EQ(smart(0xD5, 1, ps::kAtaDataIn, sector.data(), 512), sim::kStatusGood);
    EXPECT_EQ(sector[0], 0);  // the status sector
    // Other letters are no mailbox of ours.
    EXPECT_EQ(smart(0xD5, 1, ps::kAtaDataIn, sector.data(), 512, 0x4F), sim::kStatusError);

    // The drive saw the task files exactly as sent.
    std::vector<sim::CommandRecord> log = drive->CommandLog();
    std::vector<uint8_t> features;
    for (const sim::CommandRecord& r : log) {
        if (!r.ata) continue;
        EXPECT_EQ(r.current.command, 0xB0);
        EXPECT_EQ(r.current.lbaMid, 0x52);
        EXPECT_EQ(r.current.lbaHigh, 0x58);
        EXPECT_EQ(r.current.device, 0xE0);
        features.push_back(r.current.features);
    }
    EXPECT_EQ(features,
              (std::vector<uint8_t>{0xD0, 0xD0, 0xD6, 0xD5, 0xD0, 0xD6, 0xD5, 0xD5, 0xD5}));
}

TEST(Vx7081TransferTest, LengthsThatDisagreeWithTheSectorCountAreRefusedOnBothRoads) {
    struct Case {
        const char* what;
        uint8_t opcode;
        uint16_t sectors;
        uint32_t bytes;
        bool ok;
    };
    const Case cases[] = {
        {"read of one sector", 0x28, 1, 512, true},
        {"read of 128 sectors", 0x28, 128, 65536, true},
        {"read, count 0 with data", 0x28, 0, 512, false},
        {"read, a byte short", 0x28, 1, 511, false},
        {"read, buffer larger than the count", 0x28, 1, 1024, false},
        {"read, part of a sector", 0x28, 2, 1000, false},
        {"write of one sector", 0x2A, 1, 512, true},
        {"write, count 0 with one byte", 0x2A, 0, 1, false},
        {"write, buffer smaller than the count", 0x2A, 2, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
        Bytes data(c.bytes, 0x5A);
        const Bytes cdb = Rw10(c.opcode, 0x1000, c.sectors);
        Outcome pt = Cdb(*drive, cdb, c.opcode == 0x28 ? ps::Direction::kIn : ps::Direction::kOut,
                         data.data(), c.bytes);
        EXPECT_EQ(pt.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(pt.senseKey, 0x05);  // illegal request
            EXPECT_EQ(pt.reply.transferred, 0u);
        }
        // The same through the USB bridge's bulk-only blocks: a CSW of 0 or 1.
        sim::RecordingBulkBridge bridge(drive);
        uint8_t block[31] = {'U', 'S', 'B', 'C', 9, 0, 0, 0};
        block[8] = uint8_t(c.bytes);
        block[9] = uint8_t(c.bytes >> 8);
        block[10] = uint8_t(c.bytes >> 16);
        block[12] = c.opcode == 0x28 ? 0x80 : 0;
        block[14] = 10;
        std::memcpy(block + 15, cdb.data(), 10);
        uint32_t moved = 0, error = 0;
        ASSERT_EQ(bridge.WritePipe(block, 31, &moved, &error), 1);
        if (c.opcode == 0x28) {
            uint32_t got = 0;
            while (got < c.bytes &&
                   bridge.ReadPipe(data.data() + got, c.bytes - got, &moved, &error) == 1 &&
                   moved != 0) {
                got += moved;
            }
        } else {
            ASSERT_EQ(bridge.WritePipe(data.data(), c.bytes, &moved, &error), 1);
        }
        uint8_t csw[13] = {};
        ASSERT_EQ(bridge.ReadPipe(csw, 13, &moved, &error), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(csw), 4), "USBS");
        EXPECT_EQ(csw[12], c.ok ? 0 : 1);
        ASSERT_EQ(bridge.blocks().size(), 1u);
        EXPECT_EQ(std::memcmp(bridge.blocks()[0].data(), block, 31), 0);
    }
}

TEST(Vx7081RigTest, KeysSelectTheModelAndBadValuesNameTheKey) {
    auto drive = MakeDrive(
        "FwState=1\nModelText=VX7085AB\nNotReadyAfterReset=4\nTester=Bridge\nBridgePort=7\n");
    ASSERT_TRUE(drive);
    sim::Vx7081Controller& model = Model(*drive);
    EXPECT_EQ(model.state(), Vx7081State::kMpisp);
    EXPECT_EQ(model.profile().modelText, "VX7085AB");
    EXPECT_EQ(model.profile().notReadyAfterReset, 4u);
    EXPECT_EQ(model.tester().config().kind, sim::LegacyTesterKind::kBridge);
    EXPECT_EQ(model.tester().config().port, 7);
    EXPECT_FALSE(model.profile().ispPageList);
    auto listing = MakeDrive("IspPageList=1\nFlashUnreadablePages=3:0-2\n");
    EXPECT_TRUE(Model(*listing).profile().ispPageList);
    ASSERT_EQ(Model(*listing).profile().flashFaults.unreadable.size(), 1u);
    EXPECT_TRUE(Model(*listing).profile().flashFaults.Unreadable(3, 2));

    for (const char* bad :
         {"FwState=3", "VendorMode=2", "Tester=Usb", "TesterStuckByte=200000", "HangOnCount=0",
          "FailOpcode=0x100", "FlashId=ZZ", "AbsentDies=32", "PowerOnPolls=x", "IspPageList=2",
          "FlashFlipPages=2:x", "FlashDropPrograms=3:9-1"}) {
        std::string error;
        auto rig =
            sim::Rig::FromText(std::string("[Drive0]\nController=VX7081\n") + bad + "\n", &error);
        EXPECT_FALSE(rig) << bad;
        const std::string key(bad, std::strchr(bad, '=') - bad);
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
}

}  // namespace
