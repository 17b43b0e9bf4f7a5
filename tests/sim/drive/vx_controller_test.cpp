/*
 * Checks a simulated storage controller from the host's side: tests send ATA commands to a drive
 * and compare replies, backing store, flash and waits with what the firmware state and injected
 * faults call for. Vendor commands travel two roads. On the mailbox road, a read or knock at
 * sector 0x55AA arms the controller, and the next write there can carry a command. On the direct
 * road, a 512-byte block names an opcode, and a data phase with that opcode must follow. Faults
 * are set in a VxProfile, either in code or through rig text.
 */
#include "sim/drive/vx_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/storage.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_support.h"

namespace ps = platform::storage;

namespace {

using namespace vxtest;

// Works on the flash array alone, with no controller in front of it. A small geometry of 8 blocks
// and 4 pages puts the last valid address, block 7 page 3, next to the first invalid ones used at
// the end.
TEST(FlashArrayTest, PagesProgramOnceUntilErasedAndBadBlocksRefuseBoth) {
    sim::FlashGeometry g;
    g.blocksPerPlane = 8;
    g.pagesPerBlock = 4;
    g.pageBytes = 512;
    g.spareBytes = 16;
    sim::FlashArray flash(g);
    // A read returns the page and its spare area together: 512 + 16 = 528 bytes.
    Bytes page(528);
    ASSERT_TRUE(flash.Read({1, 1, 1, 7, 3}, page.data()));
    EXPECT_EQ(page, Bytes(528, 0xFF));
    // Deliberately 8 bytes short of the full 528, so the read-back can show that a partial program
    // leaves the tail of the page at the erased value 0xFF.
    Bytes data(520, 0x12);
    EXPECT_TRUE(flash.Program({1, 1, 1, 7, 3}, data.data(), 520));
    EXPECT_FALSE(flash.Program({1, 1, 1, 7, 3}, data.data(), 520));  // not erased
    ASSERT_TRUE(flash.Read({1, 1, 1, 7, 3}, page.data()));
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 520), data);
    EXPECT_EQ(Bytes(page.begin() + 520, page.end()), Bytes(8, 0xFF));
    EXPECT_TRUE(flash.Erase(1, 1, 1, 7));
    EXPECT_EQ(flash.EraseCount(1, 1, 1, 7), 1u);
    // The same page that refused a second program above takes one again, because the erase in
    // between reset it.
    EXPECT_TRUE(flash.Program({1, 1, 1, 7, 3}, data.data(), 520));

    flash.MarkBad(0, 1, 0, 2);
    EXPECT_FALSE(flash.Erase(0, 1, 0, 2));
    EXPECT_FALSE(flash.Program({0, 1, 0, 2, 0}, data.data(), 16));
    EXPECT_TRUE(flash.Erase(0, 1, 1, 2));  // the other plane is fine
    // Each address leaves the valid range in one field only, by the smallest possible step, so a
    // missing bound check on that field cannot hide behind another. The last one covers a negative
    // index.
    for (sim::FlashAddress outside : {sim::FlashAddress{4, 0, 0, 0, 0},
                                      {0, 2, 0, 0, 0},
                                      {0, 0, 2, 0, 0},
                                      {0, 0, 0, 8, 0},
                                      {0, 0, 0, 0, 4},
                                      {-1, 0, 0, 0, 0}}) {
        EXPECT_FALSE(flash.Read(outside, page.data()));
    }
}

TEST(VxControllerTest, LoaderFirmwareShowsItsModelAtTheMailboxAndIspKeepsUserData) {
    sim::VxProfile profile;
    profile.modelText = "VX7092";
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
    Bytes user(512, 0x3D);
    // User data is placed under the mailbox sector first. The loader has to hide it behind its own
    // identification, while the ISP has to return it unchanged, so both halves of the test depend
    // on this write.
    drive.WriteStore(0x55AA, 1, user.data());
    Bytes sector(512);
    ASSERT_EQ(ReadSector(drive, 0x55AA, sector.data()), sim::kStatusGood);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&sector[46]), 6), "VX7092");
    EXPECT_EQ(sector[4], 0);  // ROM code

    // The state is switched in place on the same drive, so the store still holds the sector
    // written above.
    Vx(drive).SetState(VxFwState::kIsp);
    ASSERT_EQ(ReadSector(drive, 0x55AA, sector.data()), sim::kStatusGood);
    EXPECT_EQ(sector, user);
    // The knock leaves the controller's identification sector in the buffer, which is why the
    // model text can be checked without another read.
    Knock(drive, sector.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&sector[46]), 6), "VX7092");
    // A knock armed the mailbox for one command; plain data is not one.
    Bytes data(512, 0x11);
    // Being armed is not enough to make a write a command: this sector does not start with a
    // command signature, so it must land in the store like any other data.
    ASSERT_EQ(WriteSector(drive, 0x55AA, data.data()), sim::kStatusGood);
    Bytes stored(512);
    drive.ReadStore(0x55AA, 1, stored.data());
    EXPECT_EQ(stored, data);
}

// The order of the two writes is the point: identical bytes are stored before a mailbox read and
// executed after one. The received log tells the two apart, since it must end with a single entry.
TEST(VxControllerTest, LoaderTakesACommandAfterAnyMailboxReadButNotWithoutOne) {
    sim::Drive drive(Config(), Model(VxFwState::kMpisp));
    Vx(drive).SetReceivedLog(true);
    Bytes command(512, 0);
    // The command is a firmware jump, opcode 0x2C with target 1, chosen because its effect shows
    // in the state: MPISP changes to ROM code only if it really ran.
    command[0] = 0xF0;
    command[1] = 0x2C;
    command[2] = 1;
    ASSERT_EQ(WriteSector(drive, 0x55AA, command.data()), sim::kStatusGood);
    EXPECT_EQ(Vx(drive).state(), VxFwState::kMpisp);  // stored, not run
    Bytes sector(512);
    // This read is what arms the loader for the next write. Byte 4 of the reply carries the
    // firmware state: 0 for ROM code, 1 for MPISP and 2 for ISP in these tests.
    ASSERT_EQ(ReadSector(drive, 0x55AA, sector.data()), sim::kStatusGood);
    EXPECT_EQ(sector[4], 1);
    ASSERT_EQ(WriteSector(drive, 0x55AA, command.data()), sim::kStatusGood);
    EXPECT_EQ(Vx(drive).state(), VxFwState::kRomCode);
    EXPECT_EQ(Vx(drive).received().size(), 1u);
}

// Uses the same jump command as the loader test, but in the ISP state and with no knock. Three
// things must agree: nothing logged, state unchanged, and the sector stored byte for byte.
TEST(VxControllerTest, ACommandWithoutAKnockIsPlainData) {
    sim::Drive drive(Config(), Model(VxFwState::kIsp));
    Vx(drive).SetReceivedLog(true);
    Bytes command(512, 0);
    command[0] = 0xF0;
    command[1] = 0x2C;
    command[2] = 1;
    ASSERT_EQ(WriteSector(drive, 0x55AA, command.data()), sim::kStatusGood);
    EXPECT_TRUE(Vx(drive).received().empty());
    EXPECT_EQ(Vx(drive).state(), VxFwState::kIsp);
    Bytes stored(512);
    drive.ReadStore(0x55AA, 1, stored.data());
    EXPECT_EQ(stored, command);
}

// A block leaves one pending opcode behind, and only the data phase of that opcode may use it up.
// The steps build on each other on one drive, so their order matters.
TEST(VxControllerTest, DirectRoadTakesOnlyItsOwnDataPhase) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kIsp;
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
    Bytes block(512, 0);
    block[0] = 0xF0;
    block[1] = 0x20;
    Bytes reply(1024);
    // A data phase with no block before it.
    EXPECT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusError);
    // The block, then a data phase of another opcode.
    ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512), sim::kStatusGood);
    // The mismatch is refused and also drops the pending block, so a host has to start again with
    // a new block rather than retry the data phase.
    EXPECT_EQ(Vendor(drive, 0x04, 1, ps::kAtaDataIn, reply.data(), 512), sim::kStatusError);
    // The block again, but its data phase is gone after the mismatch above.
    EXPECT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusError);
    // Without the signature the command is not the controller's.
    EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512, 0x00), sim::kStatusError);
    ASSERT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512), sim::kStatusGood);
    // The full sequence works after all the refusals above, which shows that none of them leaves
    // the drive stuck.
    ASSERT_EQ(Vendor(drive, 0x20, 2, ps::kAtaDataIn, reply.data(), 1024), sim::kStatusGood);
    EXPECT_EQ(reply[4], 2);

    // A plain disk aborts 0xF0 outright.
    profile.vendorMode = false;
    sim::Drive plain(Config(), std::make_unique<sim::VxController>(profile));
    EXPECT_EQ(Vendor(plain, 0x55, 1, ps::kAtaDataOut, block.data(), 512), sim::kStatusError);
}

// Each request is well formed but carries an address, index or length beyond what the controller
// has. The refusals have to come back as an error status.
TEST(VxControllerTest, HostValuesOutsideTheControllerAreRefused) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kRomCode;
    profile.memoryLimit = 3 * 65536;  // three 64 KB pages
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
    // Sends a block built from a few offset and value pairs, the rest zero, and then its data
    // phase. The data phase takes its opcode from byte 1 of the block, so pairs must set that
    // byte. A refusal in either phase comes back as the same error status, so callers cannot tell
    // which phase refused.
    auto send = [&](std::vector<std::pair<int, uint8_t>> bytes, uint8_t count, uint8_t flags,
                    uint8_t* data, uint32_t length) {
        Bytes block(512, 0);
        for (auto [at, value] : bytes) block[at] = value;
        if (Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512) != sim::kStatusGood) {
            return sim::kStatusError;
        }
        return Vendor(drive, block[1], count, flags, data, length);
    };
    // 255 sectors are 130560 bytes, just under two 64 KB pages. One such download fits into the
    // limit of 196608 bytes, but two of them at separate addresses do not.
    Bytes big(255 * 512, 0x5A);
    // Downloads up to the memory the controller has, not beyond.
    EXPECT_EQ(send({{0, 0xF1}, {1, 0x27}, {9, 0x40}}, 255, ps::kAtaDataOut, big.data(), big.size()),
              sim::kStatusGood);
    // The address in bytes 6 to 9 is little-endian, so byte 8 moves this download 0x100000 higher.
    // It needs new memory instead of overwriting the first one, and that goes over the limit.
    EXPECT_EQ(send({{0, 0xF1}, {1, 0x27}, {8, 0x10}, {9, 0x40}}, 255, ps::kAtaDataOut, big.data(),
                   big.size()),
              sim::kStatusError);
    // A write that would run past the top of the address space.
    EXPECT_EQ(send({{0, 0xF1}, {1, 0x27}, {6, 0xFF}, {7, 0xFF}, {8, 0xFF}, {9, 0xFF}}, 1,
                   ps::kAtaDataOut, big.data(), 512),
              sim::kStatusError);
    // A read that runs past it comes back as zeros.
    Bytes out(1024, 0xEE);
    // Opcode 0x2A takes its address big-endian in bytes 2 to 5. This read starts at 0xFFFFFF00,
    // only 256 bytes below the top, and asks for 1024. Unlike the write above it succeeds, and the
    // buffer's 0xEE fill proves that the zeros were really delivered.
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x2A}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0x00}, {11, 2}}, 2,
                   ps::kAtaDataIn, out.data(), 1024),
              sim::kStatusGood);
    EXPECT_EQ(out, Bytes(1024, 0));
    // Blocks and pages past the array, an eFuse range past the fuses.
    Bytes page(37 * 512);
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x12}, {2, 0x02}, {3, 0xC8}}, 37, ps::kAtaDataIn, page.data(),
                   page.size()),
              sim::kStatusError);
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x0C}, {2, 0x0F}, {3, 0xFF}, {11, 1}}, 1, ps::kAtaDataIn,
                   page.data(), 512),
              sim::kStatusError);
    Vx(drive).SetState(VxFwState::kMpisp);
    ASSERT_EQ(send({{0, 0xF1}, {1, 0x63}}, 1, ps::kAtaDataOut, big.data(), 512), sim::kStatusGood);
    // Bytes 2 and 4 add up to 200 + 100 = 300, more than the 256 that is allowed.
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x64}, {2, 200}, {4, 100}}, 0, 0, nullptr, 0),
              sim::kStatusError);
    // 200 + 56 = 256 ends exactly on the limit and must still pass, which pins the check to
    // "greater than" rather than "greater or equal".
    EXPECT_EQ(send({{0, 0xF0}, {1, 0x64}, {2, 200}, {4, 56}}, 0, 0, nullptr, 0), sim::kStatusGood);
}

// Once hung, the drive answers nothing, and each command costs the host the timeout that command
// was given, not the timeout of the one that caused the hang.
TEST(VxControllerTest, AHungFirmwareEndsEachCommandOnlyAfterItsOwnWaitingTime) {
    sim::VxProfile profile;
    profile.initialState = VxFwState::kMpisp;
    profile.hangOpcode = 0x61;
    sim::DriveConfig config = Config();
    // Scales waiting time down to 10 microseconds for each second of timeout, so a 30000 s timeout
    // becomes 300000 microseconds and 7 s becomes 70.
    config.timeoutMicrosPerSecond = 10;
    sim::Drive drive(config, std::make_unique<sim::VxController>(profile));
    std::vector<std::chrono::microseconds> waits;
    // Collects every wait the drive asks for, so the test can compare exact durations instead of
    // measuring elapsed time.
    drive.SetWaitForTesting([&waits](std::chrono::microseconds w) { waits.push_back(w); });
    // Returns the system error rather than the ATA status, because a command that times out is
    // reported there.
    auto send = [&](ps::AtaRegisters registers, uint8_t flags, uint8_t* data, uint32_t length,
                    uint32_t timeout) {
        return drivetest::Ata(drive, registers, flags, data, length, {}, timeout).systemError;
    };
    // The flash ID still comes back at once.
    Bytes flashId = Block(0xF0, 0x20, 2);
    Bytes reply(1024);
    EXPECT_EQ(
        send({0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataOut, flashId.data(), 512, 30),
        0u);
    EXPECT_EQ(send({0x20, 2, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataIn, reply.data(), 1024, 30),
              0u);
    EXPECT_TRUE(waits.empty());
    // The pretest hangs it: its own 30000 s, then every later command's own.
    Bytes pretest = Block(0xF0, 0x61, 1);
    // The hang begins with the block itself, before any data phase, so this first command already
    // times out.
    EXPECT_EQ(
        send({0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataOut, pretest.data(), 512, 30000),
        platform::kErrorSemTimeout);
    uint8_t identify[512];
    // An ordinary IDENTIFY DEVICE, command 0xEC, has to time out too: the hang is not limited to
    // vendor opcodes.
    EXPECT_EQ(send({0, 1, 0, 0, 0, 0xE0, 0xEC}, ps::kAtaDataIn, identify, 512, 7),
              platform::kErrorSemTimeout);
    EXPECT_TRUE(Vx(drive).Hung());
    EXPECT_EQ(waits, (std::vector<std::chrono::microseconds>{std::chrono::microseconds(300000),
                                                             std::chrono::microseconds(70)}));
}

// A firmware that answers an opcode with no reply of its own, with good
// status, from its Nth arrival on: the reply reads erased, blank, as noise,
// cut off in its middle, as the command block or naming another block, or
// a short (or empty) data phase moves only the bytes it names and leaves the
// rest of the host's buffer as it was.
TEST(VxControllerTest, AReplyFaultAnswersWithGoodStatusButNoReplyOfItsOwn) {
    using sim::VxReplyFault;
    // The ISP's flash-ID reply on the direct road, from the block's arrival on.
    auto flashId = [](sim::Drive& drive, uint32_t* transferred) {
        Bytes block = Block(0xF0, 0x20, 2);
        EXPECT_EQ(Vendor(drive, 0x55, 1, ps::kAtaDataOut, block.data(), 512), sim::kStatusGood);
        // The 0x5A fill marks bytes the drive never wrote, which is how the short and unfilled
        // faults are told from a reply that really contains zeros or 0xFF.
        Bytes reply(1024, 0x5A);
        const ps::AtaReply answer = drivetest::Ata(drive, {0x20, 2, 0x58, 0x52, 0x56, 0xE0, 0xF0},
                                                   ps::kAtaDataIn, reply.data(), 1024);
        EXPECT_EQ(answer.status(), sim::kStatusGood);
        *transferred = answer.transferred;
        return reply;
    };
    // A drive without faults supplies the reference reply. The comparisons rely on every drive in
    // this state giving the same flash-ID reply.
    sim::Drive healthy(Config(), Model(VxFwState::kIsp));
    uint32_t moved = 0;
    const Bytes whole = flashId(healthy, &moved);
    ASSERT_EQ(whole[4], 2);  // an ISP's reply
    // The byte count has a meaning only for kShort, where it is the length of the data phase; the
    // other faults leave it at 0.
    struct Case {
        VxReplyFault fault;
        uint32_t bytes;
    } cases[] = {
        {VxReplyFault::kErased, 0},   {VxReplyFault::kBlank, 0},  {VxReplyFault::kRandom, 0},
        {VxReplyFault::kCut, 0},      {VxReplyFault::kShort, 64}, {VxReplyFault::kShort, 0},
        {VxReplyFault::kUnfilled, 0}, {VxReplyFault::kEcho, 0},   {VxReplyFault::kOtherBlock, 0}};
    for (const Case& c : cases) {
        // Packs fault and byte count into one number, so the two kShort cases show up differently
        // in a failure message.
        SCOPED_TRACE(static_cast<int>(c.fault) * 100 + static_cast<int>(c.bytes));
        sim::VxProfile profile;
        profile.initialState = VxFwState::kIsp;
        profile.replyFaultOpcode = 0x20;
        profile.replyFault = c.fault;
        // The fault starts with the second arrival. The first must be answered whole, and the loop
        // covers the second and third to show that the fault stays on.
        profile.replyFaultOnCount = 2;
        profile.replyFaultBytes = c.bytes;
        sim::Drive drive(Config(), std::make_unique<sim::VxController>(profile));
        EXPECT_EQ(flashId(drive, &moved), whole) << "the first arrival is answered whole";
        EXPECT_EQ(moved, 1024u);
        for (int arrival = 2; arrival <= 3; ++arrival) {
            SCOPED_TRACE(arrival);
            const Bytes spoilt = flashId(drive, &moved);
            // Only kShort admits to moving fewer bytes. Every other fault reports the full 1024,
            // even kUnfilled, which writes nothing, so the count alone does not reveal a bad
            // reply.
            EXPECT_EQ(moved, c.fault == VxReplyFault::kShort ? c.bytes : 1024u);
            switch (c.fault) {
                case VxReplyFault::kErased:
                    EXPECT_EQ(spoilt, Bytes(1024, 0xFF));
                    break;
                case VxReplyFault::kBlank:
                    EXPECT_EQ(spoilt, Bytes(1024, 0x00));
                    break;
                // The noise cannot be predicted here, so the test only demands that it is neither
                // the real reply nor all zeros.
                case VxReplyFault::kRandom:
                    EXPECT_NE(spoilt, whole);
                    EXPECT_NE(std::count(spoilt.begin(), spoilt.end(), 0x00), 1024);
                    break;
                // The cut falls on the sector boundary: the first 512 bytes are genuine and the
                // second 512 read as erased flash.
                case VxReplyFault::kCut:
                    EXPECT_EQ(Bytes(spoilt.begin(), spoilt.begin() + 512),
                              Bytes(whole.begin(), whole.begin() + 512));
                    EXPECT_EQ(Bytes(spoilt.begin() + 512, spoilt.end()), Bytes(512, 0xFF));
                    break;
                // One check serves both faults. With 64 bytes, the first 64 match the real reply
                // and the other 960 keep 0x5A; with 0 bytes, which includes kUnfilled, the whole
                // buffer must keep it.
                case VxReplyFault::kShort:
                case VxReplyFault::kUnfilled:
                    EXPECT_EQ(Bytes(spoilt.begin(), spoilt.begin() + c.bytes),
                              Bytes(whole.begin(), whole.begin() + c.bytes));
                    EXPECT_EQ(Bytes(spoilt.begin() + c.bytes, spoilt.end()),
                              Bytes(1024 - c.bytes, 0x5A));
                    break;
                // Only the first 16 bytes of the command block come back; the rest of the 1024 is
                // zero.
                case VxReplyFault::kEcho: {
                    Bytes echoed(1024, 0x00);
                    const Bytes block = Block(0xF0, 0x20, 2);
                    std::copy(block.begin(), block.begin() + 16, echoed.begin());
                    EXPECT_EQ(spoilt, echoed);
                    break;
                }
                case VxReplyFault::kOtherBlock: {
                    // The system block it names is block 0, the rest as built.
                    Bytes other = whole;
                    // The block number sits big-endian in bytes 564 and 565. It must not be 0
                    // already, or the altered reply would equal the real one and the comparison
                    // would prove nothing.
                    ASSERT_NE(whole[564] << 8 | whole[565], 0);
                    other[564] = other[565] = 0;
                    EXPECT_EQ(spoilt, other);
                    break;
                }
                case VxReplyFault::kPrevious:
                    break;  // the reply before is another command's: its own test
            }
        }
    }
    // A fault for a number of arrivals only: the one after is whole again.
    sim::VxProfile once;
    once.initialState = VxFwState::kIsp;
    once.replyFaultOpcode = 0x20;
    once.replyFault = VxReplyFault::kBlank;
    once.replyFaultOnCount = 2;
    // Together with the start at arrival 2, a single faulty arrival gives the sequence whole,
    // blank, whole.
    once.replyFaultTimes = 1;
    sim::Drive drive(Config(), std::make_unique<sim::VxController>(once));
    EXPECT_EQ(flashId(drive, &moved), whole);
    EXPECT_EQ(flashId(drive, &moved), Bytes(1024, 0x00));
    EXPECT_EQ(flashId(drive, &moved), whole);
}

// Parses one rig text and follows its keys into the profiles. The section numbers skip 3 on
// purpose: the drive number comes from the section name, not from its position.
TEST(VxRigTest, DriveSectionsNameTheControllerAndItsState) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\n"
        "[Drive1]\nController=VX7093\nFwState=4\nRdtForm=1\nPretestResult=0x13\n"
        "FlashId=98 3C 98 B3 76 72\n"
        "[Drive2]\nController=VX7092\nVendorMode=0\n"
        "[Drive4]\nController=VX7093\nGrownBadBlocks=70\nBadBlockLimit=64\nCorruptIspCopy=1\n"
        "IspReadBack=PageCut\nIspReadBackPages=17-63\n"
        "ReplyFaultOpcode=0x04\nReplyFault=Short\nReplyFaultOnCount=3\nReplyFaultBytes=64\n"
        "HangOpcode=0x61\nHangOnCount=2\nEfuseBlown=1\nLocked=1\n"
        "DramSetSecureStatus=0x50\nPretestSecureStatus=0x46\n",
        &error);
    ASSERT_TRUE(rig) << error;
    // A section without a Controller key gets some other controller. The pointer form of
    // dynamic_cast is used because a null result is the expected answer here, where a reference
    // cast would throw.
    EXPECT_EQ(dynamic_cast<sim::VxController*>(&rig->drive(0)->controller()), nullptr);
    auto& one = Vx(*rig->drive(1));
    EXPECT_EQ(one.state(), VxFwState::kIspRdt);
    EXPECT_EQ(one.ispCopies(), 3);  // a drive that runs ISP has it in the flash
    EXPECT_EQ(one.profile().pretestResult, 0x13);
    EXPECT_EQ(one.profile().flashId[0], 0x98);
    // Only six ID bytes are given, indexes 0 to 5, and the bytes after them are filled with zero.
    EXPECT_EQ(one.profile().flashId[6], 0x00);
    EXPECT_EQ(Vx(*rig->drive(2)).profile().modelText, "VX7092");
    EXPECT_FALSE(Vx(*rig->drive(2)).profile().vendorMode);
    const sim::VxProfile& faulty = Vx(*rig->drive(4)).profile();
    EXPECT_EQ(faulty.grownBadBlocks, 70u);
    EXPECT_EQ(faulty.badBlockLimit, 64u);
    EXPECT_EQ(faulty.corruptIspCopy, 1);
    EXPECT_EQ(faulty.ispReadBack, sim::IspReadBack::kPageCut);
    EXPECT_EQ(faulty.ispReadBackPages.first, 17u);
    EXPECT_EQ(faulty.ispReadBackPages.last, 63u);
    EXPECT_EQ(faulty.replyFaultOpcode, 0x04);
    EXPECT_EQ(faulty.replyFault, sim::VxReplyFault::kShort);
    EXPECT_EQ(faulty.replyFaultOnCount, 3u);
    EXPECT_EQ(faulty.replyFaultBytes, 64u);
    EXPECT_EQ(faulty.hangOpcode, 0x61);
    EXPECT_EQ(faulty.hangOnCount, 2u);
    EXPECT_TRUE(faulty.efuseBlown);
    EXPECT_TRUE(faulty.locked);
    EXPECT_EQ(faulty.dramSetSecureStatus, 0x50);
    EXPECT_EQ(faulty.pretestSecureStatus, 0x46);
    // Keys set for drive 4 must not leak into drive 1. An unset opcode is -1, which lies outside
    // the 0x00 to 0xFF range that the key accepts.
    EXPECT_EQ(Vx(*rig->drive(1)).profile().dramSetSecureStatus, 0);
    EXPECT_EQ(Vx(*rig->drive(1)).profile().corruptIspCopy, -1);
    EXPECT_EQ(Vx(*rig->drive(1)).profile().hangOpcode, -1);

    // Each text has one bad value: an unknown name, a number just past its range, a reversed page
    // range or one ID byte too many. Counts of 0 are refused because arrivals are counted from 1.
    // GoneOpcode=-1 is refused as well, although -1 is the profile's own value for unset.
    for (const char* bad :
         {"Controller=VX9999\n", "Controller=VX7093\nFwState=5\n",
          "Controller=VX7093\nVendorMode=2\n", "Controller=VX7093\nPretestResult=0x100\n",
          "Controller=VX7093\nFlashId=01 02 03 04 05 06 07 08 09\n",
          "Controller=VX7093\nCorruptIspCopy=2\n", "Controller=VX7093\nIspReadBack=Half\n",
          "Controller=VX7093\nIspReadBackPages=9-3\n", "Controller=VX7093\nReplyFault=Gone\n",
          "Controller=VX7093\nReplyFaultOpcode=0x100\n", "Controller=VX7093\nReplyFaultOnCount=0\n",
          "Controller=VX7093\nHangOpcode=0x100\n", "Controller=VX7093\nHangOnCount=0\n",
          "Controller=VX7093\nGoneOpcode=0x100\n", "Controller=VX7093\nGoneOpcode=-1\n",
          "Controller=VX7093\nGoneOnCount=0\n", "Controller=VX7093\nDramSetSecureStatus=0x100\n",
          "Controller=VX7093\nPretestSecureStatus=x\n"}) {
        SCOPED_TRACE(bad);
        // A bad key makes the whole rig fail to load, not just its drive, and the error has to
        // name the section so the user can find it.
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\n") + bad, &error), nullptr);
        EXPECT_NE(error.find("[Drive3]"), std::string::npos);
    }
}

// Reads a little-endian 16-bit value, so the bytes 0x15 0x00 give 21. The caller must make sure
// that at + 1 is inside the vector, because operator[] does not check it.
uint16_t Le16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A drive back from its reliability test: the result page holds the counts,
// the records in the order ECC, program, erase, and the verdict the
// thresholds give; the failed program and erase blocks are retired.
// A drive that drops off the bus at a vendor opcode: the command that did it
// and everything after it find the device gone, on either road, and the rig
// no longer lists or opens it; the drives beside it work on.
TEST(VxFaultTest, ADriveThatDropsOffAtAnOpcodeStaysGone) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nGoneOpcode=0x2C\nGoneOnCount=2\n"
        "[Drive1]\nController=VX7093\nGoneOpcode=0x2C\n"
        "[Drive2]\nController=VX7093\n",
        &error);
    ASSERT_TRUE(rig) << error;
    // Makes this rig the source of the physical drives that EnumeratePhysicalDrives and OpenDrive
    // see. The setting is global, so it is taken back at the end of the test.
    ps::SetBackend(rig->MakeBackend());
    EXPECT_EQ(Vx(*rig->drive(0)).profile().goneOpcode, 0x2C);
    EXPECT_EQ(Vx(*rig->drive(0)).profile().goneOnCount, 2u);
    EXPECT_EQ(Vx(*rig->drive(2)).profile().goneOpcode, -1);

    Bytes jump = Block(0xF0, 0x2C);
    jump[2] = 1;  // to ROM code
    const Bytes flashIdBlock = Block(0xF0, 0x20);
    Bytes reply(1024);
    // Takes the block by value, so each call sends its own copy and the const flash-ID block can
    // be reused.
    auto directBlock = [&](sim::Drive& drive, Bytes block) {
        return drivetest::Ata(drive, {0x55, 1, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataOut,
                              block.data(), 512);
    };
    // Ignores the result of the block and returns that of the data phase. On a lost drive the data
    // phase reports the missing device by itself.
    auto flashId = [&](sim::Drive& drive) {
        directBlock(drive, flashIdBlock);
        return drivetest::Ata(drive, {0x20, 2, 0x58, 0x52, 0x56, 0xE0, 0xF0}, ps::kAtaDataIn,
                              reply.data(), 1024);
    };

    // Direct road: the first arrival is taken, the second drops the drive.
    sim::Drive& second = *rig->drive(0);
    ASSERT_EQ(directBlock(second, jump).systemError, 0u);
    // The data phase of the jump does not count as an arrival of 0x2C. If it did, it would be the
    // second one, and the drive would be gone before the flash-ID read that follows.
    ASSERT_EQ(Vendor(second, 0x2C, 0, 0, nullptr, 0), sim::kStatusGood);
    ASSERT_EQ(flashId(second).status(), sim::kStatusGood);
    EXPECT_EQ(directBlock(second, jump).systemError, platform::kErrorDevNotExist);
    EXPECT_EQ(flashId(second).systemError, platform::kErrorDevNotExist);
    // Six zero bytes are the SCSI command TEST UNIT READY. It shows that the SCSI path also finds
    // the device gone, not only the ATA path that lost it.
    const uint8_t testUnitReady[6] = {};
    ps::ScsiRequest tur{testUnitReady, 6};
    ps::ScsiReply scsi;
    second.Scsi(tur, scsi);
    EXPECT_EQ(scsi.systemError, platform::kErrorDevNotExist);
    EXPECT_TRUE(second.gone());

    // Mailbox road: a knocked command sector with the opcode drops it at once.
    sim::Drive& first = *rig->drive(1);
    Bytes sector(512);
    Knock(first, sector.data());
    EXPECT_EQ(
        drivetest::Ata(first, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xCA}, ps::kAtaDataOut, jump.data(), 512)
            .systemError,
        platform::kErrorDevNotExist);
    // In the registers, 0xAA and 0x55 are the low and middle bytes of sector 0x55AA. Even a plain
    // read of the mailbox finds no device any more.
    EXPECT_EQ(
        drivetest::Ata(first, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xC8}, ps::kAtaDataIn, sector.data(), 512)
            .systemError,
        platform::kErrorDevNotExist);

    // The rig has only the third drive left; it takes the same commands.
    EXPECT_EQ(ps::EnumeratePhysicalDrives(), (std::vector<int>{2}));
    // The remaining drive keeps its number 2 instead of moving down to 0, so opening drive 0 must
    // fail rather than reach its neighbour.
    EXPECT_EQ(ps::OpenDrive("\\\\.\\PhysicalDrive0"), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    sim::Drive& healthy = *rig->drive(2);
    // Sends the jump twice, the count that removed drive 0, to show that this drive has no such
    // fault.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(directBlock(healthy, jump).systemError, 0u);
        EXPECT_EQ(Vendor(healthy, 0x2C, 0, 0, nullptr, 0), sim::kStatusGood);
    }
    EXPECT_EQ(flashId(healthy).status(), sim::kStatusGood);
    EXPECT_FALSE(healthy.gone());
    ps::SetBackend(nullptr);
}

TEST(VxRdtTest, ResultPageFollowsWhatTheTestFound) {
    // The rig keys to add, the three failure counts the page must then show, and the expected
    // verdict byte.
    struct Case {
        const char* keys;
        uint16_t ecc, program, erase;
        uint8_t verdict;
    };
    // A limit is broken only by going over it. In the fifth row the counts 11, 10 and 10 each stay
    // within their own limits, but their sum of 31 breaks the limit of 30, giving 0x08 instead of
    // 0x01. A rig that names no failure count still gets one ECC failure, hence the 1 in those
    // rows.
    const Case cases[] = {
        {"", 1, 0, 0, 0x00},
        {"RdtEccFails=21\n", 21, 0, 0, 0x01},  // over 20
        {"RdtEccFails=2\nRdtProgramFails=1\nRdtEraseFails=3\n", 2, 1, 3, 0x00},
        {"RdtEraseFails=11\n", 0, 0, 11, 0x01},                                        // over 10
        {"RdtProgramFails=10\nRdtEraseFails=10\nRdtEccFails=11\n", 11, 10, 10, 0x08},  // 31 > 30
        {"RdtTemperature=86\n", 1, 0, 0, 0x04},
        {"RdtTemperature=200\nRdtTemperatureThreshold=255\n", 1, 0, 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string error;
        auto rig = sim::Rig::FromText(
            std::string("[Drive0]\nController=VX7093\nFwState=4\nRdtForm=1\n") + c.keys, &error);
        ASSERT_TRUE(rig) << error;
        sim::VxController& vx = Vx(*rig->drive(0));
        const std::vector<uint8_t>& page = vx.rdtResult();
        ASSERT_EQ(page.size(), vx.RdtResultSectors() * 512u);
        EXPECT_EQ(std::string(page.begin() + 12, page.begin() + 15), "RDT");
        EXPECT_EQ(Le16At(page, 4), c.ecc);
        EXPECT_EQ(Le16At(page, 6), c.program);
        EXPECT_EQ(Le16At(page, 8), c.erase);
        EXPECT_EQ(Le16At(page, 10), c.ecc + c.program + c.erase);
        EXPECT_EQ(page[15], c.verdict);
        const uint32_t records = c.ecc + c.program + c.erase;
        for (uint32_t k = 0; k < records; ++k) {
            // Records follow a 64-byte header and take 32 bytes each, so record 2 starts at 64 +
            // 32 * 2 = 128.
            const uint8_t* entry = page.data() + 64 + 32 * k;
            // The kind follows from the position alone. With counts 2, 1 and 3, records 0 and 1
            // are ECC (0), record 2 is program (1) and records 3 to 5 are erase (2).
            const uint8_t kind = k < c.ecc ? 0 : k < c.ecc + c.program ? 1 : 2;
            EXPECT_EQ(entry[6], kind) << k;
            const uint16_t block = static_cast<uint16_t>(entry[2] | entry[3] << 8);
            // Checks both directions: program and erase failures must have marked their block bad,
            // while a block with only an ECC failure must stay in use.
            EXPECT_EQ(vx.flash().IsBad(entry[9], entry[8], entry[16], block), kind != 0) << k;
        }
        // Nothing may follow the last record. With six records the zeros begin at 64 + 32 * 6 =
        // 256.
        EXPECT_TRUE(std::all_of(page.begin() + 64 + 32 * records, page.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

// Covers result pages that are damaged or absent, so that code reading them has such cases to work
// against, and then the keys the parser must refuse.
TEST(VxRdtTest, DamagedResultsAndBadKeys) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nFwState=4\nRdtFault=CountsBeyondPage\n"
        "[Drive1]\nController=VX7093\nFwState=4\nRdtFault=NoSignature\n"
        "[Drive2]\nController=VX7093\nFwState=4\nRdtRan=0\n"
        "[Drive3]\nController=VX7093\nFwState=2\n",
        &error);
    ASSERT_TRUE(rig) << error;
    const std::vector<uint8_t>& beyond = Vx(*rig->drive(0)).rdtResult();
    // The stored ECC count alone claims more 32-byte records than fit behind the header, so a
    // reader that follows it without checking would run past the page.
    EXPECT_GT(Le16At(beyond, 4) * 32u + 64u, beyond.size());
    const std::vector<uint8_t>& untagged = Vx(*rig->drive(1)).rdtResult();
    // The string is built from a length and a character because a literal of NUL characters would
    // be read as empty. The next check shows that only the tag is missing and the page itself was
    // written.
    EXPECT_EQ(std::string(untagged.begin() + 12, untagged.begin() + 15), std::string(3, '\0'));
    EXPECT_NE(untagged[0] | untagged[1] | untagged[2] | untagged[3], 0);
    // No test ran on these: nothing to show.
    EXPECT_TRUE(Vx(*rig->drive(2)).rdtResult().empty());
    EXPECT_TRUE(Vx(*rig->drive(3)).rdtResult().empty());

    // The numeric values are one past what their field can hold: 65536 for a 16-bit count, 256 for
    // a byte and 0x100000000 for 32 bits. The two keys set to 2 are refused as well.
    for (const char* bad : {"RdtFault=Broken\n", "RdtEccFails=65536\n", "RdtRan=2\n",
                            "RdtTemperature=256\n", "RdtRunTime=0x100000000\n", "RdtRetry=2\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\nController=VX7093\n") + bad, &error),
                  nullptr);
        // The message must name the start of the key as well as the section, which shows that the
        // Rdt key caused the refusal and not the rest of the text.
        EXPECT_NE(error.find("[Drive3] Rdt"), std::string::npos) << error;
    }
}

}  // namespace

namespace {

// Sets all the identity faults on one drive and none on the other, so the second drive shows the
// defaults and proves that the keys stay within their section.
TEST(VxRigTest, IdentityFaultKeysReachTheProfile) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nFlashId=2C A4 64 32 AA 04\nAbsentDies=1 5\n"
        "OtherGradeDies=4\nIdTableIgnores=0x11\nBackupCapFails=1\nTcgSupported=0\n"
        "DieBadBlockLimit=3\nPsidWithoutMsid=1\nPpidFieldOnly=1\n"
        "[Drive1]\nController=VX7093\n",
        &error);
    ASSERT_TRUE(rig) << error;
    const sim::VxProfile& p = Vx(*rig->drive(0)).profile();
    EXPECT_EQ(p.absentDies, (std::vector<int>{1, 5}));
    // Stops here if die 4 is missing, because the at() call below would throw instead of reporting
    // a failed check.
    ASSERT_EQ(p.otherGradeDies.count(4), 1u);
    // Another grade of the selected part: the same ID but its last byte.
    const std::array<uint8_t, 8> other = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05, 0, 0};
    EXPECT_EQ(p.otherGradeDies.at(4), other);
    EXPECT_EQ(p.idTableIgnores, 0x11);
    EXPECT_TRUE(p.backupCapFails);
    EXPECT_FALSE(p.tcgSupported);
    EXPECT_EQ(p.dieBadBlockLimit, 3u);
    EXPECT_TRUE(p.psidWithoutMsid);
    EXPECT_TRUE(p.ppidFieldOnly);
    const sim::VxProfile& healthy = Vx(*rig->drive(1)).profile();
    EXPECT_TRUE(healthy.absentDies.empty());
    EXPECT_TRUE(healthy.otherGradeDies.empty());
    // TCG support is on by default, unlike the fault flags around it, so its key is used to switch
    // something off.
    EXPECT_TRUE(healthy.tcgSupported);
    EXPECT_FALSE(healthy.backupCapFails);
    EXPECT_FALSE(healthy.psidWithoutMsid);
    EXPECT_FALSE(healthy.ppidFieldOnly);

    // Die numbers end at 31, so 32 and -1 are refused. In "1 x" a single bad entry spoils the
    // whole list, instead of being skipped, and flags take numbers, not words such as "yes".
    for (const char* bad : {"AbsentDies=32\n", "AbsentDies=1 x\n", "OtherGradeDies=-1\n",
                            "IdTableIgnores=0x100\n", "BackupCapFails=2\n", "TcgSupported=yes\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive3]\nController=VX7093\n") + bad, &error),
                  nullptr);
        EXPECT_NE(error.find("[Drive3]"), std::string::npos);
    }
}

}  // namespace
