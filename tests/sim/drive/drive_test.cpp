/*
 * Drives a simulated disk over its two command roads, SCSI blocks (some with ATA commands packed
 * inside) and raw ATA task files, and checks that both reach the same sectors and report failures
 * in their own way. Every test builds its own drive, so nothing carries over between tests. Scsi
 * and Ata send a command and hand back the reply, while WriteStore and ReadStore go straight to
 * the media to plant or verify data. Later tests plug a firmware model in behind the dispatch or
 * inject faults through the configuration; faults may count commands, so the order of commands
 * matters there.
 */
#include "sim/drive/drive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/storage_sat.h"
#include "sim/drive/drive_support.h"

namespace ps = platform::storage;
namespace sat = platform::storage::sat;

namespace {

// One SCSI command against a drive, with room for sense.
struct Scsi {
    ps::ScsiReply reply;
    uint8_t sense[32] = {};

    // The command runs inside the constructor, so reply and sense are final once the object
    // exists. The block is taken by value, which lets callers pass a braced list; the request
    // merely points into it and into sense, and both outlive the call.
    Scsi(sim::Drive& drive, std::vector<uint8_t> cdb, ps::Direction direction, uint8_t* data,
         uint32_t length) {
        ps::ScsiRequest request{cdb.data(),   static_cast<uint8_t>(cdb.size()),
                                direction,    data,
                                length,       sense,
                                sizeof sense, 30};
        drive.Scsi(request, reply);
    }
    uint8_t key() const { return sat::SenseKey(sense, reply.senseLength); }
    // Fixed-format sense (0x70) keeps the additional sense code at byte 12, descriptor format
    // (0x72) at byte 2.
    uint8_t asc() const { return sense[0] == 0x70 ? sense[12] : sense[2]; }
};

// The address goes big-endian into bytes 2 to 5 and the count into bytes 7 and 8: Read10(0x1234,
// 2) gives 28 00 00 00 12 34 00 00 02 00.
std::vector<uint8_t> Read10(uint32_t lba, uint16_t count) {
    return {0x28,         0, uint8_t(lba >> 24),  uint8_t(lba >> 16), uint8_t(lba >> 8),
            uint8_t(lba), 0, uint8_t(count >> 8), uint8_t(count),     0};
}
// WRITE(10) has the same layout as READ(10), so swapping the opcode is enough.
std::vector<uint8_t> Write10(uint32_t lba, uint16_t count) {
    std::vector<uint8_t> cdb = Read10(lba, count);
    cdb[0] = 0x2A;
    return cdb;
}

// Byte i is seed + 7 * i cut to eight bits: Pattern(3, 250) gives 250, 1, 8. The sequence repeats
// after 256 bytes.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// The default of 1 << 20 sectors of 512 bytes makes a 512 MiB drive. Tests that need a high
// address or a nearby end pass their own count.
sim::DriveConfig SmallDrive(uint64_t sectors = 1 << 20) {
    sim::DriveConfig config;
    config.sectors = sectors;
    config.model = "SIM MODEL";
    config.serial = "SN0123";
    config.firmware = "FW12";
    config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
    return config;
}

TEST(SectorStoreTest, UnwrittenSectorsReadZeroAndCostNothing) {
    sim::Drive drive(SmallDrive(1000000000000ull / 512));  // a 1 TB drive
    std::vector<uint8_t> data = Pattern(512 * 3, 1);
    // The drive has 1953125000 sectors, so this write covers the last three, 1953124997 to
    // 1953124999.
    uint64_t far = drive.sectors() - 3;
    drive.WriteStore(far, 3, data.data());
    drive.WriteStore(7, 3, data.data());  // across a chunk edge
    // The bound is 16384 bytes on a drive of 1 TB: memory is spent on the areas written, not on
    // the capacity.
    EXPECT_LE(drive.store().BytesHeld(), 4u * 4096);
    std::vector<uint8_t> back(512 * 3);
    drive.ReadStore(far, 3, back.data());
    EXPECT_EQ(back, data);
    drive.ReadStore(7, 3, back.data());
    EXPECT_EQ(back, data);
    // The 0xEE fill shows that ReadStore really writes the zeros. Sectors 5 and 6 lie just below
    // the written 7 to 9, and 10 and 11 just above, so unwritten neighbours of written data must
    // read as zero too.
    std::vector<uint8_t> zeros(512 * 2, 0xEE);
    drive.ReadStore(5, 2, zeros.data());
    EXPECT_EQ(zeros, std::vector<uint8_t>(1024, 0));
    drive.ReadStore(10, 2, zeros.data());
    EXPECT_EQ(zeros, std::vector<uint8_t>(1024, 0));
}

TEST(DriveScsiTest, ReadAndWriteTenAndSixteenReachTheSameSectors) {
    sim::Drive drive(SmallDrive());
    std::vector<uint8_t> data = Pattern(1024, 3);
    Scsi write(drive, Write10(0x1234, 2), ps::Direction::kOut, data.data(), 1024);
    EXPECT_EQ(write.reply.scsiStatus, 0);
    EXPECT_EQ(write.reply.transferred, 1024u);

    std::vector<uint8_t> back(1024);
    // READ(16) holds the address in bytes 2 to 9 and the count in bytes 10 to 13. Here that is one
    // sector at 0x1235, the second of the two written at 0x1234, hence the comparison with data +
    // 512.
    std::vector<uint8_t> read16 = {0x88, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x35, 0, 0, 0, 1, 0, 0};
    Scsi read(drive, read16, ps::Direction::kIn, back.data(), 512);
    EXPECT_EQ(read.reply.scsiStatus, 0);
    EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 512, 512));

    // Transfer length 0 moves nothing and is not an error.
    Scsi none(drive, Read10(0, 0), ps::Direction::kIn, back.data(), 512);
    EXPECT_EQ(none.reply.scsiStatus, 0);
    EXPECT_EQ(none.reply.transferred, 0u);
}

TEST(DriveScsiTest, CommandsOutsideTheDriveOrUnknownEndInCheckCondition) {
    sim::Drive drive(SmallDrive(1000));
    uint8_t data[1024];
    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
        uint8_t key, asc;
    };
    // On 1000 sectors, 999 + 2 is one too many. The address 0xFFFFFFFF plus 1 would wrap to 0 in
    // 32 bits and seem to fit, so the range check needs wider arithmetic. The codes are 0x21 for
    // an address out of range, 0x20 for an unknown opcode and 0x24 for a bad field in the block.
    const Case cases[] = {
        {"past the end", Read10(999, 2), sat::kSenseIllegalRequest, 0x21},
        {"far past the end", Read10(0xFFFFFFFF, 1), sat::kSenseIllegalRequest, 0x21},
        {"unknown opcode", {0xC1, 0, 0, 0, 0, 0}, sat::kSenseIllegalRequest, 0x20},
        {"READ(10) cut short", {0x28, 0, 0, 0}, sat::kSenseIllegalRequest, 0x24},
        {"vital product data", {0x12, 1, 0x80, 0, 36, 0}, sat::kSenseIllegalRequest, 0x24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scsi s(drive, c.cdb, ps::Direction::kIn, data, 1024);
        // The transport succeeded and the drive itself refused: systemError stays 0 and the reason
        // travels as status 2, check condition, with sense.
        EXPECT_EQ(s.reply.systemError, 0u);
        EXPECT_EQ(s.reply.scsiStatus, 2);
        EXPECT_EQ(s.key(), c.key);
        EXPECT_EQ(s.asc(), c.asc);
        EXPECT_EQ(s.reply.transferred, 0u);
    }
    // Sector 999 is the last valid one, which pins the limit from the other side.
    Scsi last(drive, Read10(999, 1), ps::Direction::kIn, data, 512);
    EXPECT_EQ(last.reply.scsiStatus, 0);
}

TEST(DriveScsiTest, HostBufferTooSmallOrWrongWayIsAnOverrunThatMovesNothing) {
    sim::Drive drive(SmallDrive());
    std::vector<uint8_t> data = Pattern(1024, 9);
    drive.WriteStore(0, 2, data.data());
    // The fill has two uses: after the read it proves that no part of the data arrived, and as the
    // source of the short write it would show up in sectors 0 and 1 had the drive stored any of
    // it.
    std::vector<uint8_t> small(512, 0xEE);
    Scsi shortBuffer(drive, Read10(0, 2), ps::Direction::kIn, small.data(), 512);
    EXPECT_EQ(shortBuffer.reply.systemError, platform::kErrorIoDevice);
    EXPECT_EQ(small, std::vector<uint8_t>(512, 0xEE));

    // A write the host sends too little for does not half-write the media.
    Scsi shortWrite(drive, Write10(0, 2), ps::Direction::kOut, small.data(), 512);
    EXPECT_EQ(shortWrite.reply.systemError, platform::kErrorIoDevice);
    std::vector<uint8_t> back(1024);
    drive.ReadStore(0, 2, back.data());
    EXPECT_EQ(back, data);

    // The size fits here, but READ(10) sends data to the host while the request says the host is
    // sending.
    Scsi wrongWay(drive, Read10(0, 1), ps::Direction::kOut, small.data(), 512);
    EXPECT_EQ(wrongWay.reply.systemError, platform::kErrorIoDevice);

    // A larger buffer is an underrun: the drive moves what it has.
    std::vector<uint8_t> large(2048);
    Scsi under(drive, Read10(0, 2), ps::Direction::kIn, large.data(), 2048);
    EXPECT_EQ(under.reply.systemError, 0u);
    EXPECT_EQ(under.reply.transferred, 1024u);
}

TEST(DriveScsiTest, InquiryAndCapacityDescribeTheDrive) {
    sim::Drive drive(SmallDrive(0x123456789ull));
    uint8_t inquiry[96] = {};
    Scsi s(drive, {0x12, 0, 0, 0, 96, 0}, ps::Direction::kIn, inquiry, sizeof inquiry);
    EXPECT_EQ(s.reply.scsiStatus, 0);
    // The host allows 96 bytes, but the drive has 36 bytes of standard inquiry data and reports
    // what it moved.
    EXPECT_EQ(s.reply.transferred, 36u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "ATA     ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 16), "SIM MODEL       ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 32), 4), "FW12");
    // The allocation length limits what comes back.
    uint8_t small[8];
    Scsi limited(drive, {0x12, 0, 0, 0, 8, 0}, ps::Direction::kIn, small, sizeof small);
    EXPECT_EQ(limited.reply.transferred, 8u);

    uint8_t cap10[8];
    // The last sector, 0x123456788, does not fit in the 32-bit address field, so READ CAPACITY(10)
    // answers 0xFFFFFFFF, which tells a host to use the 16-byte form. The other four bytes are the
    // block size, 0x200 or 512.
    Scsi c10(drive, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ps::Direction::kIn, cap10, 8);
    EXPECT_EQ(std::vector<uint8_t>(cap10, cap10 + 8),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}));
    uint8_t cap16[32];
    // The answer is the address of the last sector, not the count: 0x123456789 sectors give
    // 0x123456788, in eight big-endian bytes ahead of the block size.
    Scsi c16(drive, {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, ps::Direction::kIn,
             cap16, 32);
    EXPECT_EQ(std::vector<uint8_t>(cap16, cap16 + 12),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x23, 0x45, 0x67, 0x88, 0, 0, 2, 0}));
}

// ---- ATA commands inside SCSI blocks ----

TEST(DriveSatTest, PassThroughReadsAndWritesWithBothBlockSizes) {
    // The drive must be larger than the default, because the target 0x30A55AA lies far beyond 1 <<
    // 20 sectors.
    sim::Drive drive(SmallDrive(1ull << 30));
    std::vector<uint8_t> data = Pattern(512, 5);
    // WRITE DMA at 0x0A55AA with LBA bits 27..24 = 3 in the device register.
    Scsi w(drive, {0xA1, 0x16, 0x06, 0, 1, 0xAA, 0x55, 0x0A, 0xE3, 0xCA, 0, 0}, ps::Direction::kOut,
           data.data(), 512);
    EXPECT_EQ(w.reply.scsiStatus, 0);
    std::vector<uint8_t> back(512);
    // The low nibble of the device byte 0xE3 goes above the bytes 0A 55 AA, which gives 0x30A55AA.
    drive.ReadStore(0x30A55AA, 1, back.data());
    EXPECT_EQ(back, data);

    // READ DMA EXT of the same sector through the 16-byte block.
    std::vector<uint8_t> got(512);
    // The 16-byte block puts the high-order byte of a register pair before the low one. The pairs
    // 03 AA, 00 55 and 00 0A therefore give the current bytes 0A 55 AA with 03 above them,
    // 0x030A55AA. Protocol byte 0x0D is UDMA in (6 << 1) with the extend bit set.
    Scsi r(drive, {0x85, 0x0D, 0x0E, 0, 0, 0, 1, 0x03, 0xAA, 0, 0x55, 0, 0x0A, 0xE0, 0x25, 0},
           ps::Direction::kIn, got.data(), 512);
    EXPECT_EQ(r.reply.scsiStatus, 0);
    EXPECT_EQ(got, data);
}

TEST(DriveSatTest, CheckConditionBitReturnsTheRegistersWithStatusAtByte21) {
    sim::Drive drive(SmallDrive());
    // Byte 2 is 0x20, the bit that asks for the registers back even when the command succeeds.
    // Sense is their carrier, so a good FLUSH CACHE still ends in status 2, with the key
    // "recovered error".
    Scsi s(drive, {0xA1, 0x06, 0x20, 0, 0, 0, 0, 0, 0xE0, 0xE7, 0, 0}, ps::Direction::kNone,
           nullptr, 0);
    EXPECT_EQ(s.reply.scsiStatus, 2);
    // 22 bytes are the 8-byte descriptor header plus the 14-byte ATA return descriptor. Its last
    // byte, 21, is the status register; 0x50 means ready without an error.
    EXPECT_EQ(s.reply.senseLength, 22);
    EXPECT_EQ(s.sense[0], 0x72);
    EXPECT_EQ(s.key(), sat::kSenseRecoveredError);
    EXPECT_EQ(s.sense[3], sat::kAscAtaInformationAvailableQ);
    EXPECT_EQ(s.sense[21], 0x50);
}

TEST(DriveSatTest, AbortedAtaCommandIsAbortedCommandWithTheErrorRegisters) {
    sim::Drive drive(SmallDrive(100));
    uint8_t data[512];
    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
        uint8_t error;
    };
    // The drive has 100 sectors, so address 100 is the first one outside. The last case sends
    // device 0xA0, which lacks the 0x40 bit that selects LBA addressing.
    const Case cases[] = {
        {"unknown command", {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0xE0, 0xB7, 0, 0}, sim::kErrorAbort},
        {"past the end",
         {0xA1, 0x14, 0x0E, 0, 1, 100, 0, 0, 0xE0, 0xC8, 0, 0},
         sim::kErrorIdNotFound},
        {"no LBA bit", {0xA1, 0x14, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xC8, 0, 0}, sim::kErrorAbort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Protocol byte 0x06 is non-data, so that case goes without a buffer; the two reads get
        // one sector of room.
        Scsi s(drive, c.cdb, c.cdb[1] == 0x06 ? ps::Direction::kNone : ps::Direction::kIn,
               c.cdb[1] == 0x06 ? nullptr : data, c.cdb[1] == 0x06 ? 0 : 512);
        EXPECT_EQ(s.reply.systemError, 0u);
        EXPECT_EQ(s.reply.scsiStatus, 2);
        EXPECT_EQ(s.key(), sat::kSenseAbortedCommand);
        // Within the ATA return descriptor, which starts at byte 8, the error register is at
        // offset 3 and the status register at offset 13: bytes 11 and 21 of the sense.
        EXPECT_EQ(s.sense[21], sim::kStatusError);
        EXPECT_EQ(s.sense[11], c.error);
    }
}

TEST(DriveSatTest, BlocksThatContradictThemselvesAreRefused) {
    sim::Drive drive(SmallDrive());
    uint8_t data[512];
    const std::vector<uint8_t> cases[] = {
        {0xA1, 0x14, 0x06, 0, 1, 0, 0, 0, 0xE0, 0xC8, 0, 0},  // UDMA in, T_DIR out
        {0xA1, 0x16, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xCA, 0, 0},  // UDMA out, T_DIR in
        {0xA1, 0x06, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xC8, 0, 0},  // non-data with a length
        {0xA1, 0x08, 0x08, 0, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0},  // PIO in without a length
        {0xA1, 0x1E, 0x00, 0, 0, 0, 0, 0, 0xE0, 0xE7, 0, 0},  // protocol 15
    };
    // The key is "illegal request" with 0x24, a bad field in the block, which separates these from
    // commands that the ATA side aborts. Protocol is byte 1 shifted right by one: 0x14 is 10, UDMA
    // in, and 0x1E is 15.
    for (const std::vector<uint8_t>& cdb : cases) {
        Scsi s(drive, cdb, ps::Direction::kIn, data, 512);
        EXPECT_EQ(s.reply.scsiStatus, 2);
        EXPECT_EQ(s.key(), sat::kSenseIllegalRequest);
        EXPECT_EQ(s.asc(), 0x24);
    }
}

TEST(DriveSatTest, ReadUnderANonDataProtocolCannotMoveItsData) {
    sim::Drive drive(SmallDrive());
    // READ DMA sent as non-data: the drive wants to send a sector nobody takes.
    Scsi s(drive, {0xA1, 0x06, 0x00, 0, 1, 0, 0, 0, 0xE0, 0xC8, 0, 0}, ps::Direction::kNone,
           nullptr, 0);
    // This block announces no transfer and so does not contradict itself. The mismatch appears
    // when the command has data to deliver, and it ends as a system error instead of sense.
    EXPECT_EQ(s.reply.systemError, platform::kErrorIoDevice);
}

// ---- raw ATA task files ----

using drivetest::Ata;

TEST(DriveAtaTest, TwentyEightAndFortyEightBitAddressesReachTheirSectors) {
    // 1 << 33 sectors are needed because 0x123456789 takes 33 bits.
    sim::Drive drive(SmallDrive(1ull << 33));
    std::vector<uint8_t> data = Pattern(512 * 2, 11);
    const uint8_t in = ps::kAtaDrdyRequired | ps::kAtaDataIn | ps::kAtaUseDma;
    const uint8_t out = ps::kAtaDrdyRequired | ps::kAtaDataOut | ps::kAtaUseDma;
    // 48-bit write at 0x1_2345_6789, two sectors.
    ps::AtaReply w = Ata(drive, {0, 2, 0x89, 0x67, 0x45, 0xE0, 0x35}, out | ps::kAta48Bit,
                         data.data(), 1024, {0, 0, 0x23, 0x01, 0, 0, 0});
    EXPECT_EQ(w.systemError, 0u);
    EXPECT_EQ(w.status(), sim::kStatusGood);
    std::vector<uint8_t> back(1024);
    drive.ReadStore(0x123456789ull, 2, back.data());
    EXPECT_EQ(back, data);

    // The same EXT command without the 48-bit flag loses the high bytes.
    std::vector<uint8_t> low(512, 0xEE);
    // Without the flag the previous registers do not count, so the address shrinks to 0x456789.
    // Nothing was written there, and the zeros that replace the 0xEE fill show that this sector
    // was read.
    ps::AtaReply r = Ata(drive, {0, 1, 0x89, 0x67, 0x45, 0xE0, 0x25}, in, low.data(), 512,
                         {0, 0, 0x23, 0x01, 0, 0, 0});
    EXPECT_EQ(r.status(), sim::kStatusGood);
    EXPECT_EQ(low, std::vector<uint8_t>(512, 0));

    // 28-bit read with bits 27..24 in the device register.
    drive.WriteStore(0x0ABCDEF, 1, data.data());
    std::vector<uint8_t> got(512);
    // The bytes AB CD EF and the low nibble 0 of device 0xE0 form the address 0x0ABCDEF planted
    // above.
    ps::AtaReply r28 = Ata(drive, {0, 1, 0xEF, 0xCD, 0xAB, 0xE0, 0xC8}, in, got.data(), 512);
    EXPECT_EQ(r28.status(), sim::kStatusGood);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 512));
}

TEST(DriveAtaTest, CountZeroMeansAFullBlockThatASmallBufferCannotHold) {
    sim::Drive drive(SmallDrive());
    std::vector<uint8_t> small(512, 0xEE);
    // In a 28-bit command a count of 0 stands for 256 sectors, 131072 bytes. The 512-byte buffer
    // is refused as a whole, with its fill intact, instead of receiving the first sector.
    ps::AtaReply r = Ata(drive, {0, 0, 0, 0, 0, 0xE0, 0xC8},
                         ps::kAtaDrdyRequired | ps::kAtaDataIn | ps::kAtaUseDma, small.data(), 512);
    EXPECT_EQ(r.systemError, platform::kErrorIoDevice);
    EXPECT_EQ(small, std::vector<uint8_t>(512, 0xEE));
    std::vector<uint8_t> full(256 * 512);
    r = Ata(drive, {0, 0, 0, 0, 0, 0xE0, 0xC8},
            ps::kAtaDrdyRequired | ps::kAtaDataIn | ps::kAtaUseDma, full.data(), 256 * 512);
    EXPECT_EQ(r.systemError, 0u);
    EXPECT_EQ(r.transferred, 256u * 512);
}

TEST(DriveAtaTest, ErrorsComeBackInTheStatusAndErrorRegisters) {
    sim::Drive drive(SmallDrive(64));
    uint8_t data[512];
    const uint8_t in = ps::kAtaDrdyRequired | ps::kAtaDataIn;
    // Address 64 is the first beyond a 64-sector drive. The exchange itself works, so systemError
    // is 0 and the failure is found in the returned registers.
    ps::AtaReply past = Ata(drive, {0, 1, 64, 0, 0, 0xE0, 0x20}, in, data, 512);
    EXPECT_EQ(past.systemError, 0u);
    EXPECT_EQ(past.status(), sim::kStatusError);
    EXPECT_EQ(past.error(), sim::kErrorIdNotFound);
    // The plain controller aborts opcode 0xF0; the model further down accepts the same opcode.
    ps::AtaReply unknown = Ata(drive, {0, 0, 0, 0, 0, 0xE0, 0xF0}, in, nullptr, 0);
    EXPECT_EQ(unknown.status(), sim::kStatusError);
    EXPECT_EQ(unknown.error(), sim::kErrorAbort);
}

TEST(DriveAtaTest, IdentifyDescribesTheDriveInAtaOrder) {
    sim::Drive drive(SmallDrive(0x1D1C0BEB0ull));
    uint8_t id[512];
    ps::AtaReply r =
        Ata(drive, {0, 1, 0, 0, 0, 0xE0, 0xEC}, ps::kAtaDrdyRequired | ps::kAtaDataIn, id, 512);
    // The checks below read id, which holds nothing defined unless the command succeeded, so a
    // failure stops the test here.
    ASSERT_EQ(r.status(), sim::kStatusGood);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 20), 6), "NS1032");  // "SN0123" swapped
    // Bytes are swapped within each 16-bit word: "SIM MODEL " becomes "IS MOMED L", the blank
    // being padding of the field.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 54), 10), "IS MOMED L");
    uint64_t sectors = 0;
    // Words 100 to 103 hold the 48-bit sector count with the lowest word first, so the loop starts
    // at the highest word and shifts the others in below it.
    for (int i = 3; i >= 0; --i) sectors = sectors << 16 | (id[200 + 2 * i] | id[201 + 2 * i] << 8);
    EXPECT_EQ(sectors, 0x1D1C0BEB0ull);
    // Words 60 and 61 hold the 28-bit count. This drive has more sectors than 28 bits can express,
    // so the field stays at its ceiling, 0x0FFFFFFF.
    EXPECT_EQ(id[120] | id[121] << 8 | id[122] << 16 | id[123] << 24, 0x0FFFFFFF);
}

// ---- the plain firmware's own commands ----

TEST(DriveControllerTest, MicrocodeArrivesAtTheOffsetsItNames) {
    sim::Drive drive(SmallDrive());
    std::vector<uint8_t> image = Pattern(4 * 512, 21);
    const uint8_t out = ps::kAtaDrdyRequired | ps::kAtaDataOut;
    // Second half first: offset 2 blocks, 2 blocks.
    ps::AtaReply r = Ata(drive, {0x03, 2, 0, 2, 0, 0xE0, 0x92}, out, image.data() + 1024, 1024);
    EXPECT_EQ(r.status(), sim::kStatusGood);
    Scsi s(drive, {0xA1, 0x0A, 0x03, 0x03, 2, 0, 0, 0, 0xE0, 0x92, 0, 0}, ps::Direction::kOut,
           image.data(), 1024);
    EXPECT_EQ(s.reply.scsiStatus, 0);
    // Both roads fill one microcode buffer, and the pieces are placed by offset, not by arrival.
    EXPECT_EQ(drive.controller().microcode(), image);
    EXPECT_EQ(drive.controller().microcodeCommands(), 2u);

    // Unknown subcommand, no blocks, or less data than announced: aborted.
    EXPECT_EQ(Ata(drive, {0x01, 1, 0, 0, 0, 0xE0, 0x92}, out, image.data(), 512).status(),
              sim::kStatusError);
    EXPECT_EQ(Ata(drive, {0x03, 0, 0, 0, 0, 0xE0, 0x92}, out, image.data(), 512).status(),
              sim::kStatusError);
    EXPECT_EQ(Ata(drive, {0x03, 2, 0, 0, 0, 0xE0, 0x92}, out, image.data(), 512).systemError,
              platform::kErrorIoDevice);
    // The counter still stands at 2, so the three failed attempts were not counted.
    EXPECT_EQ(drive.controller().microcodeCommands(), 2u);
}

TEST(DriveControllerTest, LockedDriveRefusesTheLockStateRead) {
    sim::Drive drive(SmallDrive());
    std::vector<uint8_t> mid = Pattern(512, 42);
    const uint8_t in = ps::kAtaDrdyRequired | ps::kAtaDataIn;
    const uint8_t out = ps::kAtaDrdyRequired | ps::kAtaDataOut;
    // The features register selects the action of command 0xFA: 0xB0 stores a sector, 0x20 reads
    // it back and 0xB4 locks. The read has to succeed before the lock, so that its later refusal
    // can be put down to the lock alone.
    EXPECT_EQ(Ata(drive, {0xB0, 1, 0, 0, 0, 0xE0, 0xFA}, out, mid.data(), 512).status(),
              sim::kStatusGood);
    std::vector<uint8_t> state(512);
    EXPECT_EQ(Ata(drive, {0x20, 1, 0, 0, 0, 0xE0, 0xFA}, in, state.data(), 512).status(),
              sim::kStatusGood);
    EXPECT_EQ(state, mid);
    EXPECT_EQ(Ata(drive, {0xB4, 0, 0, 0, 0, 0xE0, 0xFA}, in, nullptr, 0).status(),
              sim::kStatusGood);
    EXPECT_TRUE(drive.controller().securityLocked());
    ps::AtaReply refused = Ata(drive, {0x20, 1, 0, 0, 0, 0xE0, 0xFA}, in, state.data(), 512);
    EXPECT_EQ(refused.status(), sim::kStatusError);
    EXPECT_EQ(refused.error(), sim::kErrorAbort);
    EXPECT_EQ(Ata(drive, {0x99, 0, 0, 0, 0, 0xE0, 0xFA}, in, nullptr, 0).status(),
              sim::kStatusError);
}

// A firmware model plugs in behind the dispatch: here one that answers a
// mailbox sector and a vendor command of its own.
class MailboxModel : public sim::Controller {
  public:
    // The base class fills the buffer first and the text is laid over it; the other way round, the
    // stored sector would overwrite the text.
    sim::AtaResult ReadMedia(sim::Drive& drive, uint64_t lba, uint32_t count,
                             uint8_t* out) override {
        sim::AtaResult result = Controller::ReadMedia(drive, lba, count, out);
        // The mailbox may sit anywhere in a longer read. For lba 0x55A8 and count 4 it is the
        // third sector, so the text lands at 2 * 512 + 46 = 1070.
        if (lba <= 0x55AA && 0x55AA < lba + count) {
            std::memcpy(out + (0x55AA - lba) * 512 + 46, "VX7093", 6);
        }
        return result;
    }
    // Opcode 0xF0 is answered here and not passed on; other commands keep the behaviour of the
    // plain controller.
    sim::AtaResult Execute(sim::Drive& drive, sim::AtaCall& call) override {
        if (call.current.command == 0xF0) {
            ++vendorCalls;
            return sim::AtaResult::Good();
        }
        return Controller::Execute(drive, call);
    }
    int vendorCalls = 0;
};

TEST(DriveControllerTest, AModelSeesEveryRoadToTheMedia) {
    auto model = std::make_unique<MailboxModel>();
    // The drive takes ownership of the model in the next step, so the plain pointer is taken
    // first. It is valid as long as the drive lives.
    MailboxModel* seen = model.get();
    sim::Drive drive(SmallDrive(), std::move(model));
    std::vector<uint8_t> sector(512);
    Scsi s(drive, Read10(0x55AA, 1), ps::Direction::kIn, sector.data(), 512);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector.data() + 46), 6), "VX7093");
    // Clearing the buffer keeps the second check from passing on text left by the SCSI read.
    std::fill(sector.begin(), sector.end(), 0);
    Ata(drive, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xC8}, ps::kAtaDataIn, sector.data(), 512);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector.data() + 46), 6), "VX7093");
    Scsi v(drive, {0xA1, 0x06, 0x00, 0x55, 0, 0x58, 0x52, 0x56, 0xE0, 0xF0, 0, 0},
           ps::Direction::kNone, nullptr, 0);
    EXPECT_EQ(v.reply.scsiStatus, 0);
    EXPECT_EQ(seen->vendorCalls, 1);
}

// ---- faults ----

TEST(DriveFaultTest, TimeoutGoneAndSenseFaultsHitTheCommandsTheyName) {
    struct Case {
        const char* what;
        sim::DriveFaults faults;
        // system error (or -2 for check condition) of commands 1..5, all READ(10)
        // except command 3, a SAT READ DMA.
        std::vector<int> expected;
    };
    sim::DriveFaults onThird;
    onThird.timeoutOnCommand = 3;
    sim::DriveFaults onReadDma;
    onReadDma.timeoutOpcode = 0xC8;
    sim::DriveFaults onRead10;
    onRead10.timeoutOpcode = 0x28;
    sim::DriveFaults goneFromFourth;
    goneFromFourth.goneFromCommand = 4;
    sim::DriveFaults senseOnSecond;
    senseOnSecond.senseOnCommand = 2;
    senseOnSecond.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
    // 121 is the system error for a time-out and 55 the one for a device that no longer exists.
    // The READ DMA fault hits command 3 although that arrives in an 0xA1 block: the opcode
    // compared is the ATA command inside. A time-out affects its own command, while a drive that
    // is gone stays gone.
    const Case cases[] = {
        {"time-out on the 3rd command", onThird, {0, 0, 121, 0, 0}},
        {"time-out on READ DMA", onReadDma, {0, 0, 121, 0, 0}},
        {"time-out on READ(10)", onRead10, {121, 121, 0, 121, 121}},
        {"gone from the 4th command", goneFromFourth, {0, 0, 0, 55, 55}},
        {"sense on the 2nd command", senseOnSecond, {0, -2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::DriveConfig config = SmallDrive();
        config.faults = c.faults;
        // A new drive for each case starts the command count afresh, which the faults by number
        // depend on.
        sim::Drive drive(config);
        for (int n = 1; n <= 5; ++n) {
            uint8_t data[512];
            std::vector<uint8_t> cdb =
                n == 3 ? std::vector<uint8_t>{0xA1, 0x14, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xC8, 0, 0}
                       : Read10(0, 1);
            Scsi s(drive, cdb, ps::Direction::kIn, data, 512);
            int expected = c.expected[n - 1];
            if (expected == -2) {
                EXPECT_EQ(s.reply.systemError, 0u) << n;
                EXPECT_EQ(s.reply.scsiStatus, 2) << n;
                // 14 is the size of the injected sense, which comes back in full because it fits
                // the 32-byte buffer.
                EXPECT_EQ(s.reply.senseLength, 14) << n;
                EXPECT_EQ(s.sense[2], 0x02) << n;
                EXPECT_EQ(s.reply.transferred, 0u) << n;
            } else {
                EXPECT_EQ(s.reply.systemError, static_cast<uint32_t>(expected)) << n;
                EXPECT_EQ(s.reply.scsiStatus, 0) << n;
            }
        }
        // Commands that time out or meet a missing drive are counted as well.
        EXPECT_EQ(drive.commandCount(), 5u);
        EXPECT_EQ(drive.gone(), c.faults.goneFromCommand != 0);
    }
}

// The host's driver gives up on a command only when its own time-out has
// passed: the drive reports 121 after that command's waiting time, scaled
// by the drive's setting, and an answered command waits for nothing.
TEST(DriveFaultTest, ACommandWithoutAnAnswerEndsOnlyAfterItsOwnWaitingTime) {
    struct Case {
        const char* what;
        uint32_t microsPerSecond;
        bool ata;  // the command goes as an ATA task file, else as READ(10)
    };
    for (const Case& c :
         {Case{"real time, SCSI road", 1000000, false}, Case{"shortened, SCSI road", 10, false},
          Case{"shortened, ATA road", 250, true}}) {
        SCOPED_TRACE(c.what);
        sim::DriveConfig config = SmallDrive();
        config.timeoutMicrosPerSecond = c.microsPerSecond;
        config.faults.timeoutOnCommand = 2;
        sim::Drive drive(config);
        std::vector<std::chrono::microseconds> waits;
        // The hook takes the place of real waiting and records the requested time, so the
        // real-time case does not hold up the test for 30 seconds.
        drive.SetWaitForTesting([&waits](std::chrono::microseconds w) { waits.push_back(w); });
        // The three time-outs differ, so the recorded wait shows whose it was: the second
        // command's 30 seconds, not 7 or 5.
        const uint32_t timeouts[3] = {7, 30, 5};
        std::vector<uint32_t> errors;
        for (uint32_t timeout : timeouts) {
            uint8_t data[512];
            if (c.ata) {
                ps::AtaRequest request;
                request.current = {0, 1, 0, 0, 0, 0xE0, 0xC8};
                request.flags = ps::kAtaDrdyRequired | ps::kAtaDataIn;
                request.data = data;
                request.dataLength = 512;
                request.timeoutSeconds = timeout;
                ps::AtaReply reply;
                drive.Ata(request, reply);
                errors.push_back(reply.systemError);
            } else {
                std::vector<uint8_t> cdb = Read10(0, 1);
                uint8_t sense[32];
                ps::ScsiRequest request{cdb.data(), 10,     ps::Direction::kIn, data, 512, sense,
                                        32,         timeout};
                ps::ScsiReply reply;
                drive.Scsi(request, reply);
                errors.push_back(reply.systemError);
            }
        }
        EXPECT_EQ(errors, (std::vector<uint32_t>{0, platform::kErrorSemTimeout, 0}));
        // Exactly one wait is expected: 30 * 1000000 is 30 seconds, 30 * 10 is 300 microseconds
        // and 30 * 250 is 7500 microseconds.
        EXPECT_EQ(waits, (std::vector<std::chrono::microseconds>{
                             std::chrono::microseconds(uint64_t{30} * c.microsPerSecond)}));
    }
}

TEST(DriveFaultTest, TimedOutWriteLeavesTheMediaAsItWas) {
    sim::DriveConfig config = SmallDrive();
    config.faults.timeoutOpcode = 0xCA;
    sim::Drive drive(config);
    std::vector<uint8_t> data = Pattern(512, 1);
    ps::AtaReply r = Ata(drive, {0, 1, 0, 0, 0, 0xE0, 0xCA}, ps::kAtaDrdyRequired | ps::kAtaDataOut,
                         data.data(), 512);
    EXPECT_EQ(r.systemError, platform::kErrorSemTimeout);
    // Sector 0 was not written before, so zeros mean that the timed-out WRITE DMA stored nothing;
    // the 0xEE fill shows that the read took place.
    std::vector<uint8_t> back(512, 0xEE);
    drive.ReadStore(0, 1, back.data());
    EXPECT_EQ(back, std::vector<uint8_t>(512, 0));
}

TEST(DriveFaultTest, SenseFaultOnTheAtaRoadIsAnAbortAndSenseIsCutToTheBuffer) {
    sim::DriveConfig config = SmallDrive();
    config.faults.senseOpcode = 0xC8;
    config.faults.sense = std::vector<uint8_t>(40, 0x71);
    sim::Drive drive(config);
    uint8_t data[512];
    // A task file has no room for sense, so the same fault appears as an error in the status
    // register.
    ps::AtaReply r = Ata(drive, {0, 1, 0, 0, 0, 0xE0, 0xC8}, ps::kAtaDataIn, data, 512);
    EXPECT_EQ(r.systemError, 0u);
    EXPECT_EQ(r.status(), sim::kStatusError);

    uint8_t sense[24];
    std::vector<uint8_t> cdb = {0xA1, 0x14, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xC8, 0, 0};
    // The configured sense has 40 bytes and this buffer 24, so the reply must report 24 and not
    // the full length.
    ps::ScsiRequest request{cdb.data(), 12, ps::Direction::kIn, data, 512, sense, 24, 30};
    ps::ScsiReply reply;
    drive.Scsi(request, reply);
    EXPECT_EQ(reply.scsiStatus, 2);
    EXPECT_EQ(reply.senseLength, 24);
}

TEST(DriveFaultTest, CommandLogRecordsWhatArrived) {
    sim::Drive drive(SmallDrive());
    uint8_t data[512];
    // This command comes before the log is switched on, which is why two records are expected
    // below and not three.
    Scsi before(drive, Read10(1, 1), ps::Direction::kIn, data, 512);
    drive.SetCommandLog(true);
    Scsi s(drive, Write10(0x55AA, 1), ps::Direction::kOut, data, 512);
    Ata(drive, {0, 1, 2, 3, 4, 0xE0, 0xC8}, ps::kAtaDataIn | ps::kAtaUseDma, data, 512);
    std::vector<sim::CommandRecord> log = drive.CommandLog();
    // The records are indexed next, so a wrong count has to stop the test here.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].ata);
    EXPECT_EQ(std::vector<uint8_t>(log[0].cdb, log[0].cdb + log[0].cdbLength), Write10(0x55AA, 1));
    EXPECT_EQ(log[0].direction, ps::Direction::kOut);
    EXPECT_EQ(log[0].dataLength, 512u);
    EXPECT_TRUE(log[1].ata);
    EXPECT_EQ(log[1].current, (ps::AtaRegisters{0, 1, 2, 3, 4, 0xE0, 0xC8}));
    EXPECT_EQ(log[1].flags, ps::kAtaDataIn | ps::kAtaUseDma);
}

}  // namespace
