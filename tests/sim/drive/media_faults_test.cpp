// The user data of a simulated drive: what was written reads back, on every
// road and at the LBA each command form carries; the media faults (bits that
// flip on read-back, writes that are dropped, unreadable sectors) and their
// rig keys; and the VX controller serving user data only while its ISP runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage_sat.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"

namespace {

namespace ps = platform::storage;
namespace sat = platform::storage::sat;
using Bytes = std::vector<uint8_t>;

Bytes Filled(uint32_t sectors, uint8_t seed) {
    Bytes data(sectors * sim::kSectorSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i * 13);
    return data;
}

// READ(10) / WRITE(10); the ATA status and the sense key of the reply.
struct ScsiResult {
    uint8_t scsiStatus;
    uint8_t senseKey;
};
ScsiResult Scsi10(sim::Drive& drive, bool write, uint32_t lba, uint16_t count, uint8_t* data) {
    uint8_t cdb[10] = {static_cast<uint8_t>(write ? 0x2A : 0x28),
                       0,
                       static_cast<uint8_t>(lba >> 24),
                       static_cast<uint8_t>(lba >> 16),
                       static_cast<uint8_t>(lba >> 8),
                       static_cast<uint8_t>(lba),
                       0,
                       static_cast<uint8_t>(count >> 8),
                       static_cast<uint8_t>(count),
                       0};
    uint8_t sense[32] = {};
    ps::ScsiRequest request{cdb,
                            sizeof cdb,
                            write ? ps::Direction::kOut : ps::Direction::kIn,
                            data,
                            count * sim::kSectorSize,
                            sense,
                            sizeof sense,
                            30};
    ps::ScsiReply reply;
    drive.Scsi(request, reply);
    return {reply.scsiStatus, sat::SenseKey(sense, reply.senseLength)};
}

// READ/WRITE DMA or their EXT forms as raw task files; the ending status.
uint8_t AtaDma(sim::Drive& drive, bool write, bool ext, uint64_t lba, uint16_t count,
               uint8_t* data) {
    ps::AtaRegisters current{};
    ps::AtaRegisters previous{};
    current.count = static_cast<uint8_t>(count);
    current.lbaLow = static_cast<uint8_t>(lba);
    current.lbaMid = static_cast<uint8_t>(lba >> 8);
    current.lbaHigh = static_cast<uint8_t>(lba >> 16);
    if (ext) {
        current.device = 0x40;
        current.command = write ? 0x35 : 0x25;
        previous.count = static_cast<uint8_t>(count >> 8);
        previous.lbaLow = static_cast<uint8_t>(lba >> 24);
        previous.lbaMid = static_cast<uint8_t>(lba >> 32);
        previous.lbaHigh = static_cast<uint8_t>(lba >> 40);
    } else {
        current.device = static_cast<uint8_t>(0xE0 | ((lba >> 24) & 0x0F));
        current.command = write ? 0xCA : 0xC8;
    }
    uint8_t flags = (write ? ps::kAtaDataOut : ps::kAtaDataIn) | (ext ? ps::kAta48Bit : 0);
    return drivetest::Ata(drive, current, flags, data, count * sim::kSectorSize, previous)
        .current.command;
}

sim::DriveConfig Config(uint64_t sectors, sim::DriveFaults faults = {}) {
    sim::DriveConfig config;
    config.sectors = sectors;
    config.faults = std::move(faults);
    return config;
}

TEST(MediaTest, EachCommandFormWritesExactlyTheLbaItCarries) {
    constexpr uint64_t kHigh = (1ull << 28) + 5;  // beyond what a 28-bit command reaches
    sim::Drive drive(Config((1ull << 28) + 4096));
    Bytes data = Filled(2, 0x31);
    ASSERT_EQ(AtaDma(drive, true, true, kHigh, 2, data.data()), sim::kStatusGood);
    Bytes back(data.size());
    drive.ReadStore(kHigh, 2, back.data());
    EXPECT_EQ(back, data);
    drive.ReadStore(5, 2, back.data());
    EXPECT_EQ(back, Bytes(back.size(), 0)) << "the EXT form must not wrap to low sectors";

    // A 28-bit command carries bits 27..24 in the device register only: the
    // same LBA bits below 2^28 are what it addresses.
    Bytes low = Filled(1, 0x77);
    ASSERT_EQ(AtaDma(drive, true, false, kHigh, 1, low.data()), sim::kStatusGood);
    Bytes lowBack(512);
    drive.ReadStore(5, 1, lowBack.data());
    EXPECT_EQ(lowBack, low);
    drive.ReadStore(kHigh, 1, lowBack.data());
    EXPECT_EQ(lowBack, Bytes(data.begin(), data.begin() + 512));

    Bytes read(1024);
    ASSERT_EQ(AtaDma(drive, false, true, kHigh, 2, read.data()), sim::kStatusGood);
    EXPECT_EQ(read, data);
}

// IDENTIFY words 60-61 give 28-bit commands the sectors below 0FFFFFFFh: a
// 28-bit transfer that would touch that LBA or cross 2^28 is refused (ID not
// found) and writes nothing; the EXT form reaches every sector.
TEST(MediaTest, TwentyEightBitCommandsReachOnlyTheSectorsIdentifyGivesThem) {
    sim::Drive drive(Config((1ull << 28) + 4096));
    struct Case {
        uint64_t lba;
        uint16_t count;
        bool reached28;
    };
    const Case cases[] = {
        {0x0FFFFFF7, 8, true},
        {0x0FFFFFF8, 8, false},
        {0x0FFFFFFC, 8, false},
        {0x0FFFFFFF, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lba);
        Bytes data = Filled(c.count, static_cast<uint8_t>(c.lba));
        Bytes stored(data.size());
        EXPECT_EQ(AtaDma(drive, true, false, c.lba, c.count, data.data()) == sim::kStatusGood,
                  c.reached28);
        drive.ReadStore(c.lba, c.count, stored.data());
        EXPECT_EQ(stored == data, c.reached28);
        Bytes read(data.size());
        EXPECT_EQ(AtaDma(drive, false, false, c.lba, c.count, read.data()) == sim::kStatusGood,
                  c.reached28);
        ASSERT_EQ(AtaDma(drive, true, true, c.lba, c.count, data.data()), sim::kStatusGood);
        ASSERT_EQ(AtaDma(drive, false, true, c.lba, c.count, read.data()), sim::kStatusGood);
        EXPECT_EQ(read, data);
    }
}

TEST(MediaTest, FlippedBitsDroppedWritesAndUnreadableSectorsOnEveryRoad) {
    sim::DriveFaults faults;
    faults.flipOnRead = {100, 2};
    faults.flipByte = 17;
    faults.flipMask = 0x10;
    faults.dropWrites = {200, 1};
    faults.unreadable = {300, 1};
    for (bool scsi : {true, false}) {
        SCOPED_TRACE(scsi ? "READ/WRITE(10)" : "READ/WRITE DMA");
        sim::Drive drive(Config(4096, faults));
        auto io = [&](bool write, uint32_t lba, uint16_t count, uint8_t* data) {
            if (scsi) return Scsi10(drive, write, lba, count, data).scsiStatus == 0;
            return AtaDma(drive, write, false, lba, count, data) == sim::kStatusGood;
        };
        // Bits flip in the read-back only, in each sector of the range.
        Bytes data = Filled(4, 0x10);
        ASSERT_TRUE(io(true, 99, 4, data.data()));
        Bytes stored(data.size());
        drive.ReadStore(99, 4, stored.data());
        EXPECT_EQ(stored, data);
        Bytes read(data.size());
        ASSERT_TRUE(io(false, 99, 4, read.data()));
        for (size_t i = 0; i < read.size(); ++i) {
            const bool flipped = (i == 512 + 17 || i == 1024 + 17);
            EXPECT_EQ(read[i], flipped ? data[i] ^ 0x10 : data[i]) << "byte " << i;
        }
        // A dropped write reports success and keeps the old sector; its
        // neighbours in the same transfer take their data.
        Bytes old = Filled(1, 0x99);
        drive.WriteStore(200, 1, old.data());
        Bytes fresh = Filled(3, 0x44);
        ASSERT_TRUE(io(true, 199, 3, fresh.data()));
        Bytes after(3 * 512);
        drive.ReadStore(199, 3, after.data());
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + 512, fresh.begin()));
        EXPECT_TRUE(std::equal(after.begin() + 512, after.begin() + 1024, old.begin()));
        EXPECT_TRUE(std::equal(after.begin() + 1024, after.end(), fresh.begin() + 1024));
        // An unreadable sector fails the read that touches it, not its neighbours.
        Bytes sector(512);
        EXPECT_FALSE(io(false, 298, 4, read.data()));
        EXPECT_TRUE(io(false, 299, 1, sector.data()));
        EXPECT_TRUE(io(false, 301, 1, sector.data()));
        EXPECT_TRUE(io(true, 300, 1, sector.data()));  // writes still go through
    }
    // The SCSI road reports a medium error.
    sim::Drive drive(Config(4096, faults));
    Bytes read(512);
    EXPECT_EQ(Scsi10(drive, false, 300, 1, read.data()).senseKey, sat::kSenseMediumError);
}

TEST(MediaTest, FlipOnTheFirstReadsOnlyAndFaultsThatChangeBetweenCommands) {
    sim::DriveFaults faults;
    faults.flipOnRead = {7, 1};
    faults.flipReads = 1;
    sim::Drive drive(Config(64, faults));
    Bytes data = Filled(1, 3);
    ASSERT_EQ(Scsi10(drive, true, 7, 1, data.data()).scsiStatus, 0);
    Bytes read(512);
    ASSERT_EQ(Scsi10(drive, false, 7, 1, read.data()).scsiStatus, 0);
    EXPECT_NE(read, data);
    ASSERT_EQ(Scsi10(drive, false, 7, 1, read.data()).scsiStatus, 0);
    EXPECT_EQ(read, data);
    drive.SetFaults(faults);  // the count starts again
    ASSERT_EQ(Scsi10(drive, false, 7, 1, read.data()).scsiStatus, 0);
    EXPECT_NE(read, data);
    drive.SetFaults({});
    ASSERT_EQ(Scsi10(drive, false, 7, 1, read.data()).scsiStatus, 0);
    EXPECT_EQ(read, data);
}

TEST(MediaTest, RigKeysGiveTheMediaFaults) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\r\nSectors=8192\r\nFlipOnRead=0x100-0x107\r\nFlipByte=17\r\nFlipMask=0x10\r\n"
        "FlipReads=2\r\nDropWrites=4096-4103\r\nUnreadable=5000\r\n",
        &error);
    ASSERT_NE(rig, nullptr) << error;
    const sim::DriveFaults& f = rig->drive(0)->config().faults;
    EXPECT_EQ(f.flipOnRead.first, 0x100u);
    EXPECT_EQ(f.flipOnRead.count, 8u);
    EXPECT_EQ(f.flipByte, 17u);
    EXPECT_EQ(f.flipMask, 0x10);
    EXPECT_EQ(f.flipReads, 2u);
    EXPECT_EQ(f.dropWrites.first, 4096u);
    EXPECT_EQ(f.dropWrites.count, 8u);
    EXPECT_EQ(f.unreadable.first, 5000u);
    EXPECT_EQ(f.unreadable.count, 1u);

    for (const char* bad : {"FlipOnRead=9-3", "FlipOnRead=x", "DropWrites=8192", "Unreadable=1-",
                            "FlipByte=512", "FlipMask=0", "FlipMask=0x100"}) {
        SCOPED_TRACE(bad);
        std::string key(bad, std::strchr(bad, '=') - bad);
        EXPECT_EQ(
            sim::Rig::FromText(std::string("[Drive0]\r\nSectors=8192\r\n") + bad + "\r\n", &error),
            nullptr);
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
}

// A VX controller in each firmware state: the loaders hold no user data.
TEST(MediaTest, VxControllerServesUserDataOnlyWhileItsIspRuns) {
    using sim::VxFwState;
    for (VxFwState state : {VxFwState::kRomCode, VxFwState::kShim, VxFwState::kMpisp}) {
        sim::VxProfile profile;
        profile.initialState = state;
        sim::Drive drive(Config(4096), std::make_unique<sim::VxController>(profile));
        Bytes kept = Filled(1, 0x5C);
        drive.WriteStore(10, 1, kept.data());
        Bytes data = Filled(1, 0x21);
        EXPECT_NE(Scsi10(drive, true, 10, 1, data.data()).scsiStatus, 0);
        Bytes stored(512);
        drive.ReadStore(10, 1, stored.data());
        EXPECT_EQ(stored, kept);
        Bytes read(512, 0xEE);
        ASSERT_EQ(Scsi10(drive, false, 10, 1, read.data()).scsiStatus, 0);
        EXPECT_EQ(read, Bytes(512, 0));
    }
    sim::VxProfile profile;
    profile.initialState = VxFwState::kIsp;
    profile.ispInstalled = true;
    sim::Drive drive(Config(4096), std::make_unique<sim::VxController>(profile));
    Bytes data = Filled(2, 0x21);
    ASSERT_EQ(Scsi10(drive, true, 10, 2, data.data()).scsiStatus, 0);
    Bytes read(1024);
    ASSERT_EQ(Scsi10(drive, false, 10, 2, read.data()).scsiStatus, 0);
    EXPECT_EQ(read, data);
}

}  // namespace
