/*
 * Exercises bulk-only transport at three levels: the framing functions on plain byte arrays, whole
 * commands sent by SendBulkCommand through a simulated bridge, and the bridge itself fed wrong
 * sequences by hand. For whole commands, Install builds a rig from INI text and BridgePipes
 * forwards pipe calls to the bridge, with a hook that can alter what a read returned. A command
 * runs as a 31-byte command block, an optional data phase and a 13-byte status block, and the
 * bridge remembers its place between calls. Outcomes are judged by the return value, the system
 * error and the sectors stored on the drive.
 */
#include "devio/bulk_only.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "sim/drive/bulk_bridge.h"
#include "sim/drive/rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    // 7 * 512 is a multiple of 256, so without the i >> 9 term every sector would hold the same
    // bytes and swapped sectors would go unnoticed. With seed 3, byte 0 is 3 and byte 512 is 4.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// Lays out the 13 bytes by hand, independent of the code under test: signature at 0, tag at 4,
// residue at 8, both low byte first, and status at 12. The tests that change a single byte rely on
// these offsets.
Bytes StatusBlock(uint32_t tag, uint32_t residue, uint8_t status) {
    Bytes block = {'U', 'S', 'B', 'S'};
    for (uint32_t v : {tag, residue}) {
        for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    block.push_back(status);
    return block;
}

TEST(BulkFramingTest, CommandBlockCarriesEveryFieldLittleEndian) {
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0x55, 0xAA, 0, 0, 1, 0};
    uint8_t block[kBulkCommandBlockSize];
    // The 0xEE fill shows that the builder clears the unused command bytes: a 10-byte command ends
    // at offset 24, and offsets 25 to 30 must come out zero.
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(BuildBulkCommandBlock(0x04030201, 0x200, true, 0, read10, 10, block), 1);
    const Bytes expected = {'U',  'S',  'B', 'C', 0x01, 0x02, 0x03, 0x04, 0x00, 0x02, 0x00,
                            0x00, 0x80, 0,   10,  0x28, 0,    0,    0,    0x55, 0xAA, 0,
                            0,    1,    0,   0,   0,    0,    0,    0,    0};
    EXPECT_EQ(Bytes(block, block + sizeof block), expected);

    // Data out, a LUN, a full 16-byte command.
    const uint8_t sixteen[16] = {0x85, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(BuildBulkCommandBlock(0, 0x01020304, false, 3, sixteen, 16, block), 1);
    // Offsets 8 to 14 hold the length, the direction flag (0 here, 0x80 for data in), the LUN and
    // the command length.
    EXPECT_EQ(Bytes(block + 8, block + 15), (Bytes{0x04, 0x03, 0x02, 0x01, 0x00, 3, 16}));
    EXPECT_EQ(Bytes(block + 15, block + 31), Bytes(sixteen, sixteen + 16));

    // Blocks no bridge can take are not built.
    EXPECT_EQ(BuildBulkCommandBlock(0, 0, true, 0, sixteen, 0, block), 0);
    EXPECT_EQ(BuildBulkCommandBlock(0, 0, true, 0, sixteen, 17, block), 0);
    // The LUN field is four bits wide, so 16 is the first value that does not fit.
    EXPECT_EQ(BuildBulkCommandBlock(0, 0, true, 16, sixteen, 16, block), 0);
    EXPECT_EQ(BuildBulkCommandBlock(0, 0, true, 0, nullptr, 10, block), 0);
}

TEST(BulkFramingTest, OnlyTheAnswerToTheBlockSentIsAStatus) {
    struct Case {
        const char* what;
        Bytes block;
        int ok;
        uint8_t status;
        uint32_t residue;
    };
    const uint32_t tag = 0xA5A50001;
    // Spoils one byte of an otherwise good block, so a refusal can only come from that byte. The
    // tag is stored as 01 00 A5 A5, so with(4, 0x02) yields 0xA5A50002, one off the expected tag.
    auto with = [&](size_t at, uint8_t value) {
        Bytes block = StatusBlock(tag, 0, 0);
        block[at] = value;
        return block;
    };
    Bytes longer = StatusBlock(tag, 0, 0);
    longer.push_back(0);
    Bytes shorter = StatusBlock(tag, 0, 0);
    shorter.pop_back();
    const Case cases[] = {
        {"good", StatusBlock(tag, 0, 0), 1, 0, 0},
        {"failed", StatusBlock(tag, 512, 1), 1, 1, 512},
        {"phase error", StatusBlock(tag, 0, 2), 1, 2, 0},
        {"residue of the whole length", StatusBlock(tag, 1024, 0), 1, 0, 1024},
        {"command signature", with(3, 'C'), 0, 0, 0},
        {"lower-case signature", with(0, 'u'), 0, 0, 0},
        {"another tag", with(4, 0x02), 0, 0, 0},
        {"tag of zero", StatusBlock(0, 0, 0), 0, 0, 0},
        {"residue beyond the length", StatusBlock(tag, 1025, 0), 0, 0, 0},
        {"unknown status", StatusBlock(tag, 0, 3), 0, 0, 0},
        {"12 bytes", shorter, 0, 0, 0},
        {"14 bytes", longer, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting values that no case expects, so a parser that accepts a block without filling
        // in both outputs is caught.
        uint8_t status = 0xEE;
        uint32_t residue = 0xEEEE;
        // 1024 is the length announced for the command and the upper limit for the residue: 1024
        // means nothing was moved and is accepted, 1025 is impossible and refused.
        EXPECT_EQ(ParseBulkStatusBlock(c.block.data(), static_cast<uint32_t>(c.block.size()), tag,
                                       1024, &status, &residue),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(residue, c.residue);
        }
    }
}

// The pipes of a simulated bridge, with a hook that may spoil what comes back.
class BridgePipes : public BulkPipes {
  public:
    explicit BridgePipes(std::shared_ptr<sim::Drive> drive) : bridge(std::move(drive)) {}

    int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
              uint32_t* systemError) override {
        ++writes;
        return bridge.WritePipe(bytes, length, moved, systemError);
    }
    int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) override {
        int ok = bridge.ReadPipe(bytes, length, moved, systemError);
        // Runs after successful reads of data and status alike, so a hook has to tell them apart
        // by the moved count. It may change that count as well as the bytes.
        if (ok && spoil) spoil(bytes, moved);
        return ok;
    }

    sim::BulkOnlyBridge bridge;
    std::function<void(uint8_t*, uint32_t*)> spoil;
    int writes = 0;
};

class BulkBridgeTest : public ::testing::Test {
  protected:
    // Replaces both the rig and the pipes, so a test can call it again to start from a new drive
    // and a bridge with no command pending. The faults text follows the [Drive0] keys and
    // therefore belongs to that section.
    void Install(const std::string& faults = "") {
        std::string error;
        rig_ = sim::Rig::FromText("[Drive0]\nSectors=0x10000\nTimeoutMicrosPerSecond=0\n" + faults,
                                  &error);
        ASSERT_TRUE(rig_) << error;
        pipes_ = std::make_unique<BridgePipes>(rig_->drive(0));
    }
    void SetUp() override { Install(); }

    // Returns 1 for success. On 0, the error tells two failures apart: it is 0 when the bridge
    // answered that the command failed, and a system error when the exchange itself went wrong.
    int Send(const Bytes& cdb, bool in, uint8_t* data, uint32_t length, uint32_t* error,
             uint32_t tag = 7) {
        BulkCommand command{tag, cdb.data(), static_cast<uint8_t>(cdb.size()), 0, in, data, length};
        return SendBulkCommand(*pipes_, command, error);
    }
    // SCSI commands carry the address and count high byte first, the reverse of the block that
    // wraps them. LBA 0x55AA with count 2 gives 00 00 55 AA at offset 2 and 00 02 at offset 7.
    static Bytes Rw10(uint8_t op, uint32_t lba, uint16_t count) {
        return {op,
                0,
                static_cast<uint8_t>(lba >> 24),
                static_cast<uint8_t>(lba >> 16),
                static_cast<uint8_t>(lba >> 8),
                static_cast<uint8_t>(lba),
                0,
                static_cast<uint8_t>(count >> 8),
                static_cast<uint8_t>(count),
                0};
    }

    std::shared_ptr<sim::Rig> rig_;
    std::unique_ptr<BridgePipes> pipes_;
};

TEST_F(BulkBridgeTest, SectorsGoOutAndComeBackThroughTheBridge) {
    Bytes data = Pattern(2 * 512, 3);
    uint32_t error = 99;
    ASSERT_EQ(Send(Rw10(0x2A, 0x55AA, 2), false, data.data(), 1024, &error), 1);
    EXPECT_EQ(error, 0u);
    Bytes stored(1024);
    // Looks at the media directly, so a mistake made alike in writing and reading cannot cancel
    // itself out.
    rig_->drive(0)->ReadStore(0x55AA, 2, stored.data());
    EXPECT_EQ(stored, data);
    Bytes back(1024);
    // A tag with all bits set must also come back unchanged in the status block.
    ASSERT_EQ(Send(Rw10(0x28, 0x55AA, 2), true, back.data(), 1024, &error, 0xFFFFFFFF), 1);
    EXPECT_EQ(back, data);
    // The bridge carries ATA pass-through blocks like any other command.
    Bytes viaAta(1024);
    // This 12-byte block names the same two sectors in ATA terms: count 2, then the LBA low byte
    // first as AA 55 00, the device byte, and 0xC8, which is READ DMA.
    ASSERT_EQ(Send({0xA1, 0x14, 0x0E, 0, 2, 0xAA, 0x55, 0, 0xE0, 0xC8, 0, 0}, true, viaAta.data(),
                   1024, &error),
              1);
    EXPECT_EQ(viaAta, data);
    // No data phase at all.
    ASSERT_EQ(Send(Bytes(6, 0), true, nullptr, 0, &error), 1);
}

TEST_F(BulkBridgeTest, FailedCommandLeavesItsSenseForRequestSense) {
    Bytes data(512);
    uint32_t error = 99;
    // The rig has 0x10000 sectors, so 0xFFFF is the last valid address and this is the first one
    // past the end.
    EXPECT_EQ(Send(Rw10(0x28, 0x10000, 1), true, data.data(), 512, &error), 0);
    EXPECT_EQ(error, 0u);  // the bridge answered: the command failed
    Bytes sense(18);
    ASSERT_EQ(Send({0x03, 0, 0, 0, 18, 0}, true, sense.data(), 18, &error), 1);
    // The sense key is the low half of byte 2; the upper bits are flags and are masked off.
    EXPECT_EQ(sense[2] & 0x0F, 0x05);  // ILLEGAL REQUEST
    EXPECT_EQ(sense[12], 0x21);        // LBA out of range
    // Read once, the sense is gone.
    ASSERT_EQ(Send({0x03, 0, 0, 0, 18, 0}, true, sense.data(), 18, &error), 1);
    EXPECT_EQ(sense[2] & 0x0F, 0x00);
}

TEST_F(BulkBridgeTest, StatusThatIsNoGoodAnswerIsAFailureNeverASuccess) {
    struct Case {
        const char* what;
        size_t at;  // byte of the status block to change
        uint8_t value;
    };
    // Send uses tag 7 by default, so 0x08 at offset 4 is another command's tag. A residue of 16
    // out of 512 and a phase error are both well-formed statuses that the parser accepts, yet the
    // command must still fail.
    const Case cases[] = {
        {"signature", 3, 'C'}, {"tag", 4, 0x08},          {"residue", 8, 0x10},
        {"status", 12, 0x04},  {"phase error", 12, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install();
        pipes_->spoil = [c](uint8_t* bytes, uint32_t* moved) {
            // The 512-byte data read passes untouched; the 13-byte status read is the one altered.
            if (*moved == kBulkStatusBlockSize) bytes[c.at] = c.value;
        };
        Bytes data(512);
        uint32_t error = 0;
        EXPECT_EQ(Send(Rw10(0x28, 0, 1), true, data.data(), 512, &error), 0);
        EXPECT_EQ(error, platform::kErrorIoDevice);
    }
    // A status block cut short.
    Install();
    pipes_->spoil = [](uint8_t*, uint32_t* moved) {
        // The buffer still holds 13 good bytes, so the shortened count is the sole sign of the
        // damage.
        if (*moved == kBulkStatusBlockSize) *moved = 12;
    };
    Bytes data(512);
    uint32_t error = 0;
    EXPECT_EQ(Send(Rw10(0x28, 0, 1), true, data.data(), 512, &error), 0);
    EXPECT_EQ(error, platform::kErrorIoDevice);
}

TEST_F(BulkBridgeTest, ShortOrMisdirectedDataPhaseFails) {
    // One sector asked for, two announced: the drive sends less and the
    // status block carries the residue.
    Bytes data(1024, 0xEE);
    uint32_t error = 0;
    EXPECT_EQ(Send(Rw10(0x28, 0, 1), true, data.data(), 1024, &error), 0);
    // A short transfer sets a system error, unlike a command the drive refused, which leaves it at
    // 0.
    EXPECT_EQ(error, platform::kErrorIoDevice);
    // A write announced as data in: the bridge ends it in a phase error and
    // nothing reaches the media.
    Bytes out = Pattern(512, 9);
    EXPECT_EQ(Send(Rw10(0x2A, 5, 1), true, out.data(), 512, &error), 0);
    EXPECT_EQ(error, platform::kErrorIoDevice);
    Bytes stored(512);
    rig_->drive(0)->ReadStore(5, 1, stored.data());
    // Sectors of a new drive read as zeros, so zeros here mean the write never arrived.
    EXPECT_EQ(stored, Bytes(512, 0));
    // And the bridge is back in step for the next command.
    ASSERT_EQ(Send(Rw10(0x2A, 5, 1), false, out.data(), 512, &error), 1);
    rig_->drive(0)->ReadStore(5, 1, stored.data());
    EXPECT_EQ(stored, out);
}

TEST_F(BulkBridgeTest, DriveFaultsReachThePipes) {
    struct Case {
        const char* faults;
        uint32_t error;
    };
    const Case cases[] = {{"TimeoutOnCommand=1\n", platform::kErrorSemTimeout},
                          {"GoneFromCommand=1\n", platform::kErrorDevNotExist}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // A new rig for each case, so a drive that timed out or vanished is not carried into the
        // next one.
        Install(c.faults);
        Bytes data(512);
        uint32_t error = 0;
        EXPECT_EQ(Send(Rw10(0x28, 0, 1), true, data.data(), 512, &error), 0);
        EXPECT_EQ(error, c.error);
        // The next command gets no further.
        EXPECT_EQ(Send(Rw10(0x28, 0, 1), true, data.data(), 512, &error), 0);
        EXPECT_EQ(error, c.error);
    }
}

// One bridge serves the whole test and its state carries over from step to step, so the order of
// the calls and the resets between them matter.
TEST(BulkBridgeSequenceTest, WrongSequencesFailOnTheBridge) {
    auto drive = std::make_shared<sim::Drive>(sim::DriveConfig{});
    sim::BulkOnlyBridge bridge(drive);
    uint32_t moved = 0, error = 0;
    uint8_t buffer[512];
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    uint8_t block[kBulkCommandBlockSize];
    ASSERT_EQ(BuildBulkCommandBlock(1, 512, true, 0, read10, 10, block), 1);

    // A read before any command block gets no answer.
    EXPECT_EQ(bridge.ReadPipe(buffer, 13, &moved, &error), 0);
    EXPECT_EQ(error, platform::kErrorSemTimeout);

    // A block that is not a command block stalls both pipes until a reset.
    uint8_t bad[kBulkCommandBlockSize];
    std::memcpy(bad, block, sizeof bad);
    // Turns the signature USBC into USBS, the one that belongs to a status block.
    bad[3] = 'S';
    EXPECT_EQ(bridge.WritePipe(bad, sizeof bad, &moved, &error), 0);
    EXPECT_EQ(bridge.WritePipe(block, sizeof block, &moved, &error), 0);
    EXPECT_EQ(bridge.ReadPipe(buffer, 13, &moved, &error), 0);
    bridge.ResetRecovery();
    uint8_t longBlock[17] = {};  // a command of 17 bytes
    std::memcpy(bad, block, sizeof bad);
    // Offset 14 is the command length; 17 is one more than the 16 bytes a block has room for.
    bad[14] = sizeof longBlock;
    EXPECT_EQ(bridge.WritePipe(bad, sizeof bad, &moved, &error), 0);
    bridge.ResetRecovery();
    EXPECT_EQ(bridge.WritePipe(block, 30, &moved, &error), 0);  // cut short
    bridge.ResetRecovery();

    // A new command block while the data is still owed: refused.
    ASSERT_EQ(bridge.WritePipe(block, sizeof block, &moved, &error), 1);
    EXPECT_EQ(moved, kBulkCommandBlockSize);
    // Unlike the malformed blocks above, this refusal needs no reset: the next read returns the
    // status block in place of the 512 bytes owed.
    EXPECT_EQ(bridge.WritePipe(block, sizeof block, &moved, &error), 0);
    // The status block then says the phase went wrong.
    ASSERT_EQ(bridge.ReadPipe(buffer, 13, &moved, &error), 1);
    ASSERT_EQ(moved, 13u);
    EXPECT_EQ(buffer[12], kBulkStatusPhaseError);

    // Data out announced, status read first: the bridge waits for the data.
    const uint8_t write10[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(BuildBulkCommandBlock(2, 512, false, 0, write10, 10, block), 1);
    ASSERT_EQ(bridge.WritePipe(block, sizeof block, &moved, &error), 1);
    // The early read must not drop the command, since the data that follows is still taken for it.
    EXPECT_EQ(bridge.ReadPipe(buffer, 13, &moved, &error), 0);
    EXPECT_EQ(error, platform::kErrorSemTimeout);
    // Sent in two pieces, the data is taken whole, then the status comes.
    uint8_t sector[512];
    std::memset(sector, 0x3C, sizeof sector);
    // 200 + 312 makes the 512 bytes announced, so the bridge has to add up the pieces before it
    // offers a status.
    ASSERT_EQ(bridge.WritePipe(sector, 200, &moved, &error), 1);
    ASSERT_EQ(bridge.WritePipe(sector + 200, 312, &moved, &error), 1);
    ASSERT_EQ(bridge.ReadPipe(buffer, 13, &moved, &error), 1);
    uint8_t status = 0xEE;
    uint32_t residue = 0xEE;
    // Tag 2 and length 512 are those of the write block built above; passing moved as the size
    // also rejects a status of the wrong length.
    ASSERT_EQ(ParseBulkStatusBlock(buffer, moved, 2, 512, &status, &residue), 1);
    EXPECT_EQ(status, kBulkStatusGood);
    EXPECT_EQ(residue, 0u);
    uint8_t stored[512];
    drive->ReadStore(0, 1, stored);
    EXPECT_EQ(std::memcmp(stored, sector, 512), 0);
}

}  // namespace
