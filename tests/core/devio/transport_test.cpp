/*
 * Drives the sector, microcode and vendor commands over three transport modes and checks the
 * command sent, the data moved and the status record left behind. Most tests install a simulated
 * rig, open drive 0 through the storage layer, issue a call, then compare the drive's command log
 * and its stored sectors with literal expectations. Two smaller fakes stand in where the rig does
 * not serve: a device that moves half the data, and a kernel that answers SG_IO requests. The
 * backend and the pass-through setting are shared by the whole process, so tests must close their
 * handle before swapping the backend and put both back at the end.
 */
#include "devio/transport.h"

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/storage_sat.h"
#include "platform/storage_sgio.h"
#include "sim/drive/rig.h"
#include "state/setting_flags.h"
#include "tests/support/sim_rig.h"

namespace ps = platform::storage;

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // i * 13 repeats every 256 bytes, so on its own it would make all sectors alike. Adding i >>
    // 9, the sector number, makes neighbouring sectors differ, and a transfer that lands one
    // sector off is noticed.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return bytes;
}

std::vector<uint8_t> Cdb(const sim::CommandRecord& record) {
    return std::vector<uint8_t>(record.cdb, record.cdb + record.cdbLength);
}

// A record full of 0xA5 shows up any field that a call fails to set; a zeroed one would hide it.
CmdStatus Garbage() {
    CmdStatus status;
    std::memset(&status, 0xA5, sizeof status);
    return status;
}

// The expected status in the order of the literals below: {1, 2, 3, 0, kClassOther} means result
// 1, SCSI status 2, sense byte 2 equal to 3, no system error, class other.
struct Fields {
    uint8_t result, scsiStatus, senseByte2;
    uint32_t systemError, errorClass;
};

// Packed fields are copied out before comparing: gtest takes references.
void ExpectFields(const CmdStatus& s, Fields f) {
    uint8_t result = s.result, scsiStatus = s.scsiStatus, senseByte2 = s.senseByte2;
    uint32_t systemError = s.systemError, errorClass = s.errorClass;
    EXPECT_EQ(result, f.result);
    EXPECT_EQ(scsiStatus, f.scsiStatus);
    EXPECT_EQ(senseByte2, f.senseByte2);
    EXPECT_EQ(systemError, f.systemError);
    EXPECT_EQ(errorClass, f.errorClass);
}

// Returns a copy, so that gtest does not have to bind a reference to a packed field.
uint32_t ClassOf(const CmdStatus& s) {
    return s.errorClass;
}

// Drives of a rig file behind the storage seam, drive 0 opened.
class TransportTest : public ::testing::Test {
  protected:
    // May be called again within a test: the old handle is closed before its rig is replaced, and
    // the new drive starts with its own store and command count.
    void Install(const std::string& rigText) {
        Close();
        // A time-out is seen at once (the key lands in the last section).
        ASSERT_NO_FATAL_FAILURE(
            testsupport::InstallRig(rigText + "\nTimeoutMicrosPerSecond=0\n", rig_));
        handle_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle_, ps::kInvalidDriveHandle);
        // Logging is switched on after the open, since the tests count records and expect just
        // their own commands.
        drive().SetCommandLog(true);
    }
    void SetUp() override { Install("[Drive0]\nSectors=0x200000000\n"); }
    // The handle goes first, while the backend it came from is still installed. The setting is a
    // global and would otherwise send the next test's commands down the ATA road.
    void TearDown() override {
        Close();
        ps::SetBackend(nullptr);
        SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 0;
    }
    // Resetting the handle makes a second call harmless, which Install and TearDown rely on.
    void Close() {
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }

    sim::Drive& drive() { return *rig_->drive(0); }
    // Returns the commands since the previous call, or since Install. Loops use this to look at
    // one round at a time.
    std::vector<sim::CommandRecord> Log() {
        std::vector<sim::CommandRecord> log = drive().CommandLog();
        drive().SetCommandLog(true);  // start afresh
        return log;
    }
    // Reads the drive's store directly, so a write can be checked without trusting the read path
    // under test.
    std::vector<uint8_t> Stored(uint64_t lba, uint32_t count) {
        std::vector<uint8_t> bytes(count * 512);
        drive().ReadStore(lba, count, bytes.data());
        return bytes;
    }

    std::shared_ptr<sim::Rig> rig_;
    DriveHandle handle_ = ps::kInvalidDriveHandle;
};

// ---- the three roads ----

TEST_F(TransportTest, EachRoadSendsItsOwnCommandBlock) {
    struct Case {
        TransportMode mode;
        bool write;
        // Both forms carry the address 0x55AA. The ten-byte SCSI block has the high byte first
        // (0x55, 0xAA); the ATA registers and the 0xA1 block have the low byte first (0xAA, 0x55).
        std::vector<uint8_t> cdb;  // empty: an ATA task file
        ps::AtaRegisters task;
        uint8_t flags;
    };
    const Case cases[] = {
        {kTransportScsi, true, {0x2A, 0, 0, 0, 0x55, 0xAA, 0, 0, 1, 0}, {}, 0},
        {kTransportScsi, false, {0x28, 0, 0, 0, 0x55, 0xAA, 0, 0, 1, 0}, {}, 0},
        {kTransportTester, true, {0xA1, 0x16, 0x06, 0, 1, 0xAA, 0x55, 0, 0xE0, 0xCA, 0, 0}, {}, 0},
        {kTransportTester, false, {0xA1, 0x14, 0x0E, 0, 1, 0xAA, 0x55, 0, 0xE0, 0xC8, 0, 0}, {}, 0},
        {kTransportAta, true, {}, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xCA}, 0x15},
        {kTransportAta, false, {}, {0, 1, 0xAA, 0x55, 0, 0xE0, 0xC8}, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(c.mode) << (c.write ? " write" : " read"));
        // Mode and direction give each case its own seed, so data left at the same address by an
        // earlier case cannot pass for this one's.
        std::vector<uint8_t> data = Pattern(512, static_cast<uint8_t>(c.mode * 2 + c.write));
        CmdStatus status = Garbage();
        if (c.write) {
            ASSERT_EQ(WriteSectors(&status, handle_, 0x55AA, data.data(), 512, 30, c.mode), 1);
            EXPECT_EQ(Stored(0x55AA, 1), data);
        } else {
            // The data is planted behind the transport's back, so the read is tested without a
            // preceding write.
            drive().WriteStore(0x55AA, 1, data.data());
            std::vector<uint8_t> back(512);
            ASSERT_EQ(ReadSectors(&status, handle_, 0x55AA, back.data(), 512, 30, c.mode), 1);
            EXPECT_EQ(back, data);
        }
        std::vector<sim::CommandRecord> log = Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].timeoutSeconds, 30u);
        EXPECT_EQ(log[0].dataLength, 512u);
        if (c.cdb.empty()) {
            EXPECT_TRUE(log[0].ata);
            EXPECT_EQ(log[0].current, c.task);
            EXPECT_EQ(log[0].flags, c.flags);
            EXPECT_EQ(uint8_t{status.result}, 1);  // the ATA road marks the call that went through
        } else {
            EXPECT_FALSE(log[0].ata);
            EXPECT_EQ(Cdb(log[0]), c.cdb);
            EXPECT_EQ(uint8_t{status.result}, 0);  // a SCSI success leaves the record all zero
        }
        // The OR is zero only if all four fields are zero, and it also turns the packed fields
        // into a plain value for gtest.
        EXPECT_EQ(status.scsiStatus | status.senseByte2 | status.systemError | status.errorClass,
                  0u);
    }
}

TEST_F(TransportTest, ThePassThroughSettingSendsEveryModeDownTheAtaRoad) {
    // With this set, the mode argument no longer picks the road. The loop checks that for all
    // three modes and for reads, writes, microcode and a vendor command.
    SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 1;
    std::vector<uint8_t> data = Pattern(1024, 4);
    for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
        CmdStatus status;
        ASSERT_EQ(WriteSectors(&status, handle_, 0x40, data.data(), 1024, 30, mode), 1);
        std::vector<uint8_t> back(1024);
        ASSERT_EQ(ReadSectors(&status, handle_, 0x40, back.data(), 1024, 30, mode), 1);
        EXPECT_EQ(back, data);
        ASSERT_EQ(DownloadMicrocode(&status, handle_, 0, 3, 2, data.data(), 1024, 30, mode), 1);
        ASSERT_EQ(AtaVendorFA_B0(&status, handle_, data.data(), 600, mode), 1);
        for (const sim::CommandRecord& record : Log()) EXPECT_TRUE(record.ata) << int(mode);
    }
}

TEST_F(TransportTest, DataWrittenOnOneRoadReadsBackOnEveryOther) {
    for (TransportMode writer : {kTransportScsi, kTransportTester, kTransportAta}) {
        std::vector<uint8_t> data = Pattern(8 * 512, static_cast<uint8_t>(writer + 1));
        // Each writer gets its own range: 8 sectors starting 16 apart, so one writer's data cannot
        // satisfy the check of another.
        uint32_t lba = 0x1000 + writer * 16;
        CmdStatus status;
        ASSERT_EQ(WriteSectors(&status, handle_, lba, data.data(), 8 * 512, 30, writer), 1);
        for (TransportMode reader : {kTransportScsi, kTransportTester, kTransportAta}) {
            std::vector<uint8_t> back(8 * 512);
            ASSERT_EQ(ReadSectors(&status, handle_, lba, back.data(), 8 * 512, 30, reader), 1);
            EXPECT_EQ(back, data) << int(writer) << " -> " << int(reader);
        }
    }
}

// Transfers the short forms cannot carry go in a long form, never wrapped.
TEST_F(TransportTest, LongTransfersAndHighAddressesReachTheRightSectors) {
    struct Case {
        uint32_t lba;
        uint32_t sectors;
    };
    const Case cases[] = {
        {0x100, 255},        // the most the short forms carry
        {0x100, 256},        // count byte would wrap to 0
        {0x200, 300},        // would wrap to 44
        {0x01234567, 1},     // beyond 24 bits: the device register carries bits 27..24
        {0x0FFFFFFF, 1},     // the last 28-bit address
        {0x12345678, 2},     // beyond 28 bits
        {0xFFFFFF00, 0x80},  // top of the 32-bit range
    };
    for (const Case& c : cases) {
        for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
            SCOPED_TRACE(testing::Message() << std::hex << "lba 0x" << c.lba << " sectors 0x"
                                            << c.sectors << " mode " << int(mode));
            uint32_t bytes = c.sectors * 512;
            // The seed varies with mode and length, so data differs between the rounds on the same
            // address.
            std::vector<uint8_t> data = Pattern(bytes, static_cast<uint8_t>(mode + c.sectors));
            CmdStatus status;
            ASSERT_EQ(WriteSectors(&status, handle_, c.lba, data.data(), bytes, 30, mode), 1);
            EXPECT_EQ(Stored(c.lba, c.sectors), data);
            std::vector<uint8_t> back(bytes);
            ASSERT_EQ(ReadSectors(&status, handle_, c.lba, back.data(), bytes, 30, mode), 1);
            EXPECT_EQ(back, data);
            // Nothing spilled over either side.
            EXPECT_EQ(Stored(c.lba - 1, 1), std::vector<uint8_t>(512, 0));
            // The sum is taken in 64 bits so that an address near the top of the 32-bit range
            // cannot wrap to a low sector.
            EXPECT_EQ(Stored(uint64_t{c.lba} + c.sectors, 1), std::vector<uint8_t>(512, 0));
            // Zeros go back because later rounds expect empty neighbours. The 256-sector case
            // fills 0x100 to 0x1FF, and the case at 0x200 then checks that 0x1FF is blank.
            drive().WriteStore(c.lba, c.sectors, std::vector<uint8_t>(bytes, 0).data());
        }
    }
}

TEST_F(TransportTest, LongFormsNameTheirCountAndAddressInFull) {
    std::vector<uint8_t> data(300 * 512);
    CmdStatus status;
    ASSERT_EQ(ReadSectors(&status, handle_, 0x01234567, data.data(), 300 * 512, 30, kTransportScsi),
              1);
    ASSERT_EQ(ReadSectors(&status, handle_, 0x01234567, data.data(), 512, 30, kTransportTester), 1);
    ASSERT_EQ(
        ReadSectors(&status, handle_, 0x12345678, data.data(), 300 * 512, 30, kTransportTester), 1);
    ASSERT_EQ(ReadSectors(&status, handle_, 0x01234567, data.data(), 512, 30, kTransportAta), 1);
    ASSERT_EQ(ReadSectors(&status, handle_, 0x12345678, data.data(), 300 * 512, 30, kTransportAta),
              1);
    std::vector<sim::CommandRecord> log = Log();
    ASSERT_EQ(log.size(), 5u);
    // The ten-byte block has room for a 32-bit address and a 16-bit count, so the opcode stays
    // 0x28: address 01 23 45 67, count 01 2C, which is 300.
    EXPECT_EQ(Cdb(log[0]),
              (std::vector<uint8_t>{0x28, 0, 0x01, 0x23, 0x45, 0x67, 0, 0x01, 0x2C, 0}));
    // One sector at 0x01234567 still fits 28 bits: the low 24 go out as 67 45 23 and the top
    // nibble 1 joins 0xE0 to make 0xE1.
    EXPECT_EQ(Cdb(log[1]),
              (std::vector<uint8_t>{0xA1, 0x14, 0x0E, 0, 1, 0x67, 0x45, 0x23, 0xE1, 0xC8, 0, 0}));
    // Past 28 bits the 16-byte block takes over, with each register as a high and low pair: count
    // 01 2C, then 12 78, 00 56 and 00 34 for address 0x12345678. The device byte returns to 0xE0,
    // since it no longer carries address bits.
    EXPECT_EQ(Cdb(log[2]), (std::vector<uint8_t>{0x85, 0x15, 0x0E, 0, 0, 0x01, 0x2C, 0x12, 0x78, 0,
                                                 0x56, 0, 0x34, 0xE0, 0x25, 0}));
    EXPECT_EQ(log[3].current, (ps::AtaRegisters{0, 1, 0x67, 0x45, 0x23, 0xE1, 0xC8}));
    EXPECT_EQ(log[3].flags, 0x13);
    EXPECT_EQ(log[4].current, (ps::AtaRegisters{0, 0x2C, 0x78, 0x56, 0x34, 0xE0, 0x25}));
    // The previous registers hold the high halves: 0x01 of the count 0x012C and 0x12, bits 31 to
    // 24 of the address.
    EXPECT_EQ(log[4].previous, (ps::AtaRegisters{0, 0x01, 0x12, 0, 0, 0, 0}));
    EXPECT_EQ(log[4].flags, 0x1B);  // DRDY, data in, 48-bit, DMA
}

// The buffer is a single sector, while some cases name up to 0x10000 of them. The refusal must
// therefore come from the arguments alone, before any data is touched.
TEST_F(TransportTest, TransfersNoFormCarriesAreRefusedBeforeAnythingIsSent) {
    std::vector<uint8_t> data(512);
    struct Case {
        const char* what;
        uint32_t byteLength;
        TransportMode mode;
    };
    const Case cases[] = {
        {"not whole sectors", 700, kTransportScsi},
        {"not whole sectors (ATA)", 100, kTransportAta},
        {"more sectors than any count holds", 0x10000 * 512, kTransportScsi},
        {"more sectors than any count holds (Tester)", 0x10000 * 512, kTransportTester},
        {"no such mode", 512, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdStatus status = Garbage();
        EXPECT_EQ(ReadSectors(&status, handle_, 0, data.data(), c.byteLength, 30, c.mode), 0);
        ExpectFields(status, {0, 0, 0, platform::kErrorInvalidParameter, kClassOther});
        status = Garbage();
        EXPECT_EQ(WriteSectors(&status, handle_, 0, data.data(), c.byteLength, 30, c.mode), 0);
        ExpectFields(status, {0, 0, 0, platform::kErrorInvalidParameter, kClassOther});
    }
    // Nothing to move is done at once on every road.
    for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
        // A zero length counts as success, and the garbage record must still come back cleared.
        CmdStatus status = Garbage();
        EXPECT_EQ(ReadSectors(&status, handle_, 0, data.data(), 0, 30, mode), 1);
        ExpectFields(status, {0, 0, 0, 0, 0});
    }
    // The log has not been read earlier in this test, so this covers the refused and the empty
    // calls together.
    EXPECT_TRUE(Log().empty());
}

// ---- the command status record ----

TEST_F(TransportTest, CommandStatusFieldsForEachOutcome) {
    // Fixed-format sense data: byte 2 holds the sense key, here 3, which is the value expected in
    // senseByte2.
    const char* kSense = "Sense=70 00 03 00 00 00 00 0A 00 00 00 00 11 00\n";
    struct Case {
        const char* what;
        std::string faults;
        TransportMode mode;
        int routine;  // 0 read, 1 write, 2 TEST UNIT READY
        int ok;
        Fields expected;
    };
    // On the SCSI and Tester roads a check condition fills result, SCSI status and sense byte. The
    // ATA road has no sense to report, so the same fault appears as kAtaStatusErrorCode with the
    // other fields at 0. Time-outs and vanished drives give the same record on all roads.
    const Case cases[] = {
        {"SCSI read, success", "", kTransportScsi, 0, 1, {0, 0, 0, 0, 0}},
        {"SCSI write, success", "", kTransportScsi, 1, 1, {0, 0, 0, 0, 0}},
        {"ready", "", kTransportScsi, 2, 1, {0, 0, 0, 0, 0}},
        {"SCSI read, check condition",
         std::string("SenseOnCommand=1\n") + kSense,
         kTransportScsi,
         0,
         0,
         {1, 2, 3, 0, kClassOther}},
        {"SCSI write, check condition",
         std::string("SenseOnCommand=1\n") + kSense,
         kTransportScsi,
         1,
         0,
         {1, 2, 3, 0, kClassOther}},
        {"not ready",
         std::string("SenseOnCommand=1\n") + kSense,
         kTransportScsi,
         2,
         0,
         {1, 2, 3, 0, kClassOther}},
        {"SCSI read, time-out",
         "TimeoutOnCommand=1\n",
         kTransportScsi,
         0,
         0,
         {0, 0, 0, 121, kClassTimeout}},
        {"Tester write, time-out",
         "TimeoutOnCommand=1\n",
         kTransportTester,
         1,
         0,
         {0, 0, 0, 121, kClassTimeout}},
        {"TEST UNIT READY, time-out",
         "TimeoutOnCommand=1\n",
         kTransportScsi,
         2,
         0,
         {0, 0, 0, 121, kClassTimeout}},
        {"SCSI read, gone",
         "GoneFromCommand=1\n",
         kTransportScsi,
         0,
         0,
         {0, 0, 0, 55, kClassDeviceGone}},
        {"TEST UNIT READY, gone",
         "GoneFromCommand=1\n",
         kTransportScsi,
         2,
         0,
         {0, 0, 0, 55, kClassDeviceGone}},
        {"ATA read, success", "", kTransportAta, 0, 1, {1, 0, 0, 0, 0}},
        {"ATA write, success", "", kTransportAta, 1, 1, {1, 0, 0, 0, 0}},
        {"ATA read, drive aborts",
         std::string("SenseOnCommand=1\n") + kSense,
         kTransportAta,
         0,
         0,
         {0, 0, 0, kAtaStatusErrorCode, kClassOther}},
        {"ATA write, drive aborts",
         std::string("SenseOnCommand=1\n") + kSense,
         kTransportAta,
         1,
         0,
         {0, 0, 0, kAtaStatusErrorCode, kClassOther}},
        {"ATA read, time-out",
         "TimeoutOnCommand=1\n",
         kTransportAta,
         0,
         0,
         {0, 0, 0, 121, kClassTimeout}},
        {"ATA write, gone",
         "GoneFromCommand=1\n",
         kTransportAta,
         1,
         0,
         {0, 0, 0, 55, kClassDeviceGone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults are keyed to a command number, so each case needs a fresh rig on which its call
        // is command 1.
        Install("[Drive0]\nSectors=4096\n" + c.faults);
        std::vector<uint8_t> data = Pattern(512, 3);
        CmdStatus status = Garbage();
        int ok = 0;
        if (c.routine == 0) ok = ReadSectors(&status, handle_, 9, data.data(), 512, 30, c.mode);
        if (c.routine == 1) ok = WriteSectors(&status, handle_, 9, data.data(), 512, 30, c.mode);
        if (c.routine == 2) ok = TestUnitReady(&status, handle_);
        EXPECT_EQ(ok, c.ok);
        ExpectFields(status, c.expected);
        // A failed write must not have reached the medium: sector 9 of the new drive is still
        // zero.
        if (c.routine == 1 && !c.ok) {
            EXPECT_EQ(Stored(9, 1), std::vector<uint8_t>(512, 0));
        }
    }
}

TEST_F(TransportTest, AtaReadyInTheSenseIsNoFailureClassOnlyOnTheBufferedReadAndTheWrite) {
    // Non-data FLUSH CACHE with CK_COND: buffered form, drive reports status 0x50.
    const uint8_t flush[12] = {0xA1, 0x06, 0x20, 0, 0, 0, 0, 0, 0xE0, 0xE7, 0, 0};
    CmdStatus status = Garbage();
    // The call returns 0 although the drive finished the command, because a check condition counts
    // as failure here. Only the class tells a caller that the ATA status was good. Sense byte 2 is
    // 0 since descriptor-format sense keeps the additional code there, not the key.
    EXPECT_EQ(SPTISSD_ReadCMD(&status, flush, 12, 0, nullptr, 30, handle_), 0);
    ExpectFields(status, {1, 2, 0x00, 0, kClassNone});

    // IDENTIFY with CK_COND: the direct form gives class 4 for the same status.
    const uint8_t identify[12] = {0xA1, 0x08, 0x2E, 0, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0};
    uint8_t id[512];
    status = Garbage();
    // Same drive status as the flush, but data goes straight into the caller's buffer, and this
    // form reports class other.
    EXPECT_EQ(SPTISSD_ReadCMD(&status, identify, 12, 512, id, 30, handle_), 0);
    ExpectFields(status, {1, 2, 0x00, 0, kClassOther});

    // Set MID with CK_COND: the write keeps class 0.
    const uint8_t setMid[12] = {0xA1, 0x0A, 0x23, 0xB0, 1, 0, 0, 0, 0xE0, 0xFA, 0, 0};
    std::vector<uint8_t> mid = Pattern(512, 8);
    status = Garbage();
    // 0x23 in byte 2 is the usual 0x03 of this command plus the 0x20 bit that asks for the
    // registers back.
    EXPECT_EQ(SPTISSD_WriteCMD(&status, setMid, 12, 512, mid.data(), 30, handle_), 0);
    ExpectFields(status, {1, 2, 0x00, 0, kClassNone});

    // An aborted command carries status 0x51 at byte 21: class 4 in every form.
    const uint8_t unknown[12] = {0xA1, 0x06, 0x20, 0, 0, 0, 0, 0, 0xE0, 0xB7, 0, 0};
    status = Garbage();
    // Status 0x51 has the error bit set, unlike 0x50, so even the buffered form gives a failure
    // class.
    EXPECT_EQ(SPTISSD_ReadCMD(&status, unknown, 12, 0, nullptr, 30, handle_), 0);
    ExpectFields(status, {1, 2, 0x00, 0, kClassOther});
}

TEST_F(TransportTest, BufferedReadHandsBackShortDataAndTheDirectFormUsesTheCallersBuffer) {
    // INQUIRY of 4 bytes goes through the block; 36 bytes straight into the buffer.
    const uint8_t inquiry4[6] = {0x12, 0, 0, 0, 4, 0};
    // The 0xEE filling proves that the short reply was really copied out of the intermediate
    // block.
    uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    CmdStatus status;
    ASSERT_EQ(SPTISSD_ReadCMD(&status, inquiry4, 6, 4, small, 30, handle_), 1);
    EXPECT_EQ(small[2], 0x05);
    const uint8_t inquiry36[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t full[36] = {};
    ASSERT_EQ(SPTISSD_ReadCMD(&status, inquiry36, 6, 36, full, 30, handle_), 1);
    // In INQUIRY data the vendor name starts at byte 8, so this checks that the longer reply sits
    // at the right offset in the caller's buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(full + 8), 3), "ATA");
}

TEST_F(TransportTest, AtaWriteStartsFromAClearRecord) {
    // Members run features, count, address low, mid, high, device, command, so this writes one
    // sector at address 5.
    AtaTaskFile taskFile = {0, 1, 5, 0, 0, 0xE0, 0xCA};
    AtaTaskFile previous = {};
    std::vector<uint8_t> data = Pattern(512, 6);
    CmdStatus status = Garbage();
    ASSERT_EQ(
        PATAWrite(&status, &taskFile, &previous, 512, data.data(), kAtaMode28Dma, 30, handle_), 1);
    ExpectFields(status, {1, 0, 0, 0, 0});
    EXPECT_EQ(Stored(5, 1), data);
}

TEST_F(TransportTest, AtaErrorStatusFailsReadsAndWritesAndLeavesTheBufferAlone) {
    Install("[Drive0]\nSectors=100\n");
    std::vector<uint8_t> buffer(512, 0xEE);
    for (uint8_t mode : {kAtaMode28Pio, kAtaMode28Dma}) {
        // A drive of 100 sectors ends at address 99, so 100 is the first one past the end and the
        // drive itself reports the error.
        AtaTaskFile pastEnd = {0, 1, 100, 0, 0, 0xE0, 0x20};
        CmdStatus status = Garbage();
        EXPECT_EQ(PATARead(&status, &pastEnd, nullptr, 512, buffer.data(), mode, 30, handle_), 0);
        ExpectFields(status, {0, 0, 0, kAtaStatusErrorCode, kClassOther});
        EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0xEE));
        pastEnd.command = 0x30;
        status = Garbage();
        EXPECT_EQ(PATAWrite(&status, &pastEnd, nullptr, 512, buffer.data(), mode, 30, handle_), 0);
        ExpectFields(status, {0, 0, 0, kAtaStatusErrorCode, kClassOther});
    }
    // A time-out leaves the buffer alone as well.
    Install("[Drive0]\nSectors=100\nTimeoutOnCommand=1\n");
    AtaTaskFile read = {0, 1, 0, 0, 0, 0xE0, 0xC8};
    CmdStatus status;
    EXPECT_EQ(PATARead(&status, &read, nullptr, 512, buffer.data(), kAtaMode28Dma, 30, handle_), 0);
    // The filling survives both the error status and the time-out, so a caller can keep old
    // contents until a read returns 1.
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0xEE));
    EXPECT_EQ(ClassOf(status), kClassTimeout);
}

// The drive runs the command (a read's data does arrive) and then ends it
// with the status of the case: a device fault fails it like an error does,
// and nothing of the read reaches the caller.
TEST_F(TransportTest, DeviceFaultOrErrorInTheAtaStatusFailsReadsAndWrites) {
    // What decides is the device fault bit 0x20 and the error bit 0x01 of the status: 0x70 and
    // 0x20 have the first, 0x51 the second, 0x71 both. 0x50 has neither, so the read succeeds even
    // with 0x04 in the error register.
    struct Case {
        const char* what;
        uint8_t status, error;
        bool fails;
    };
    const Case cases[] = {
        {"device fault", 0x70, 0x00, true},
        {"device fault, not ready", 0x20, 0x00, true},
        {"error", 0x51, 0x04, true},
        {"device fault and error", 0x71, 0x04, true},
        {"ready, a stale error register", 0x50, 0x04, false},
    };
    const std::vector<uint8_t> onMedia = Pattern(512, 0x42);
    // The texts printed here come to 72 characters and a terminator. snprintf would cut a longer
    // one silently and drop the last key, so widen this along with the text.
    char faults[96];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fields failed = {0, 0, 0, kAtaStatusErrorCode, kClassOther};
        const Fields good = {1, 0, 0, 0, 0};
        // The number picks which command after Install gets the bad ending.
        for (int command : {1, 2}) {
            std::snprintf(faults, sizeof faults,
                          "[Drive0]\nSectors=4096\nAtaStatusOnCommand=%d\nAtaStatus=0x%02X\n"
                          "AtaError=0x%02X\n",
                          command, c.status, c.error);
            Install(faults);
            // Install brings a new, empty store, so the sector must be planted after it.
            drive().WriteStore(9, 1, onMedia.data());
            // The sector read: the first command, or the second, after a
            // clean read has left the sector in this thread's staging.
            std::vector<uint8_t> buffer(512, 0xEE);
            CmdStatus status;
            if (command == 2) {
                ASSERT_EQ(ReadSectors(&status, handle_, 9, buffer.data(), 512, 30, kTransportAta),
                          1);
                // Without the refill, the good data of the first read would still be in the buffer
                // and could not be told from data leaked by the second.
                std::fill(buffer.begin(), buffer.end(), 0xEE);
            }
            status = Garbage();
            EXPECT_EQ(ReadSectors(&status, handle_, 9, buffer.data(), 512, 30, kTransportAta),
                      c.fails ? 0 : 1);
            ExpectFields(status, c.fails ? failed : good);
            // All or nothing: a failed read leaves every 0xEE in place, and a good one delivers
            // the whole sector.
            EXPECT_EQ(buffer, c.fails ? std::vector<uint8_t>(512, 0xEE) : onMedia);
        }

        // The same ending on a write, through the sector routine and PATAWrite.
        std::vector<uint8_t> data = Pattern(512, 0x17);
        // The fault is tied to opcode 0xCA instead of a command number, so it hits the write from
        // either routine.
        for (int routine : {0, 1}) {
            std::snprintf(faults, sizeof faults,
                          "[Drive0]\nSectors=4096\nAtaStatusOpcode=0xCA\nAtaStatus=0x%02X\n"
                          "AtaError=0x%02X\n",
                          c.status, c.error);
            Install(faults);
            CmdStatus status = Garbage();
            int ok = 0;
            if (routine == 0) {
                ok = WriteSectors(&status, handle_, 9, data.data(), 512, 30, kTransportAta);
            } else {
                AtaTaskFile write = {0, 1, 9, 0, 0, 0xE0, 0xCA};
                ok = PATAWrite(&status, &write, nullptr, 512, data.data(), kAtaMode28Dma, 30,
                               handle_);
            }
            EXPECT_EQ(ok, c.fails ? 0 : 1) << routine;
            ExpectFields(status, c.fails ? failed : good);
        }
    }
    // Only the faulted opcode: a read on the same drive still succeeds.
    Install("[Drive0]\nSectors=4096\nAtaStatusOpcode=0xCA\n");
    std::vector<uint8_t> buffer(512);
    CmdStatus status;
    // The read goes out as 0xC8 and is spared. The write fails although no AtaStatus was given, so
    // the rig's default ending for a chosen opcode is a failing one.
    EXPECT_EQ(ReadSectors(&status, handle_, 9, buffer.data(), 512, 30, kTransportAta), 1);
    EXPECT_EQ(WriteSectors(&status, handle_, 9, buffer.data(), 512, 30, kTransportAta), 0);
}

TEST_F(TransportTest, AtaReadHandsBackOnlyTheBytesTheDriveSent) {
    // A sector read first, so that this thread's staging holds its data.
    std::vector<uint8_t> sector = Pattern(512, 0x31);
    drive().WriteStore(7, 1, sector.data());
    AtaTaskFile read = {0, 1, 7, 0, 0, 0xE0, 0xC8};
    std::vector<uint8_t> buffer(512);
    CmdStatus status;
    ASSERT_EQ(PATARead(&status, &read, nullptr, 512, buffer.data(), kAtaMode28Dma, 30, handle_), 1);
    ASSERT_EQ(buffer, sector);

    // FLUSH CACHE sends no data although a sector was asked for: the caller's
    // buffer keeps its own bytes, never those of the read before.
    AtaTaskFile flush = {0, 0, 0, 0, 0, 0xE0, 0xE7};
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // The call succeeds with nothing transferred, and what is copied out follows the number of
    // bytes sent, not the 512 asked for. ReadSectors is stricter and treats a short transfer as a
    // failure.
    EXPECT_EQ(PATARead(&status, &flush, nullptr, 512, buffer.data(), kAtaMode28Dma, 30, handle_),
              1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0xEE));
}

TEST_F(TransportTest, AtaModesSetTheFlagsAndSendThePreviousTaskFileOnlyWhen48Bit) {
    // The fields are wider than the registers: 0x1FF must go out as 0xFF and 0x125 as command
    // 0x25.
    AtaTaskFile current = {0x1FF, 0x101, 0x102, 0x103, 0x104, 0x1E0, 0x125};  // high bytes dropped
    AtaTaskFile previous = {0x11, 0x00, 0x22, 0x33, 0x44, 0x55, 0x66};
    struct Case {
        uint8_t mode;
        uint8_t flags;
        bool previousSent;
    };
    // The flags start at 0x03; 48-bit modes add 0x08 and DMA modes add 0x10, so mode 3 gives 0x1B.
    // A mode outside 0 to 3, such as 9, is handled like 3.
    const Case cases[] = {
        {0, 0x03, false}, {1, 0x0B, true}, {2, 0x13, false}, {3, 0x1B, true}, {9, 0x1B, true}};
    std::vector<uint8_t> data(512);
    for (const Case& c : cases) {
        CmdStatus status;
        // The result is ignored on purpose: the registers are made up to test their passage, and
        // the log shows them whether or not the drive accepts the command.
        PATARead(&status, &current, &previous, 512, data.data(), c.mode, 7, handle_);
        std::vector<sim::CommandRecord> log = Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].flags, c.flags) << int(c.mode);
        EXPECT_EQ(log[0].current, (ps::AtaRegisters{0xFF, 1, 2, 3, 4, 0xE0, 0x25}));
        EXPECT_EQ(log[0].previous, c.previousSent
                                       ? (ps::AtaRegisters{0x11, 0, 0x22, 0x33, 0x44, 0x55, 0x66})
                                       : ps::AtaRegisters{});
        EXPECT_EQ(log[0].timeoutSeconds, 7u);
    }
}

// ---- DOWNLOAD MICROCODE and the 0xFA commands ----

TEST_F(TransportTest, MicrocodeInPiecesBuildsTheImageOnBothRoads) {
    for (TransportMode mode : {kTransportScsi, kTransportAta}) {
        Install("[Drive0]\n");
        std::vector<uint8_t> image = Pattern(0x300 * 512, static_cast<uint8_t>(mode));
        // The image of 0x300 sectors goes in six pieces of 0x80, which explains the six log
        // records. A piece count has to fit the 8-bit argument.
        const uint32_t piece = 0x80;  // sectors
        for (uint32_t offset = 0; offset < 0x300; offset += piece) {
            CmdStatus status;
            ASSERT_EQ(DownloadMicrocode(&status, handle_, static_cast<uint16_t>(offset), 3,
                                        static_cast<uint8_t>(piece), image.data() + offset * 512,
                                        piece * 512, 600, mode),
                      1);
        }
        // Compares the assembled image, so a piece placed at the wrong offset fails here even if
        // each call returned 1.
        EXPECT_EQ(drive().controller().microcode(), image);
        std::vector<sim::CommandRecord> log = Log();
        ASSERT_EQ(log.size(), 6u);
        if (mode == kTransportScsi) {
            // The third piece has sector offset 0x100, split low byte first into 0x00 and 0x01 in
            // the mid and high address positions. The count 0x80 and subcommand 3 stand in the
            // count and features positions.
            EXPECT_EQ(Cdb(log[2]), (std::vector<uint8_t>{0xA1, 0x0A, 0x03, 0x03, 0x80, 0, 0x00,
                                                         0x01, 0xE0, 0x92, 0, 0}));
        } else {
            EXPECT_EQ(log[2].current, (ps::AtaRegisters{0x03, 0x80, 0, 0x00, 0x01, 0xE0, 0x92}));
            EXPECT_EQ(log[2].flags, 0x15);
        }
        EXPECT_EQ(log[2].timeoutSeconds, 600u);
    }
}

TEST_F(TransportTest, SetMidLockAndLockStateOnBothRoads) {
    for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
        SCOPED_TRACE(int(mode));
        Install("[Drive0]\n");
        // The identifier fills the first 16 bytes and the rest stays zero. The state read must
        // return exactly this sector.
        std::vector<uint8_t> mid(512, 0);
        std::memcpy(mid.data(), "MID-0123456789AB", 16);
        CmdStatus status;
        ASSERT_EQ(AtaVendorFA_B0(&status, handle_, mid.data(), 600, mode), 1);
        std::vector<uint8_t> state(512);
        ASSERT_EQ(AtaVendorFA_20(&status, handle_, state.data(), mode), 1);
        EXPECT_EQ(state, mid);
        // Order matters: the identifier is set first, read back while the drive is still open to
        // it, and only then is the lock applied.
        ASSERT_EQ(AtaVendorFA_B4(&status, handle_, mode), 1);
        EXPECT_TRUE(drive().controller().securityLocked());
        // Once locked the state read must fail; that failure is the proof of the lock.
        std::fill(state.begin(), state.end(), 0xEE);
        EXPECT_EQ(AtaVendorFA_20(&status, handle_, state.data(), mode), 0);
        EXPECT_EQ(ClassOf(status), kClassOther);

        std::vector<sim::CommandRecord> log = Log();
        // The refused state read is logged too, which makes four.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0].timeoutSeconds, 600u);
        // AtaVendorFA_20 and AtaVendorFA_B4 take no time-out argument and go out with 30 seconds;
        // only AtaVendorFA_B0 lets the caller choose.
        EXPECT_EQ(log[1].timeoutSeconds, 30u);
        EXPECT_EQ(log[2].timeoutSeconds, 30u);
        if (mode != kTransportAta) {
            using V = std::vector<uint8_t>;
            EXPECT_EQ(Cdb(log[0]), (V{0xA1, 0x0A, 0x03, 0xB0, 1, 0, 0, 0, 0xE0, 0xFA, 0, 0}));
            EXPECT_EQ(Cdb(log[1]), (V{0xA1, 0x08, 0x0E, 0x20, 1, 0, 0, 0, 0xE0, 0xFA, 0, 0}));
            EXPECT_EQ(Cdb(log[2]), (V{0xA1, 0x06, 0x00, 0xB4, 0, 0, 0, 0, 0xE0, 0xFA, 0, 0}));
            EXPECT_EQ(log[2].dataLength, 0u);
        } else {
            EXPECT_EQ(log[0].current, (ps::AtaRegisters{0xB0, 1, 0, 0, 0, 0xE0, 0xFA}));
            EXPECT_EQ(log[1].current, (ps::AtaRegisters{0x20, 1, 0, 0, 0, 0xE0, 0xFA}));
            EXPECT_EQ(log[2].current, (ps::AtaRegisters{0xB4, 0, 0, 0, 0, 0xE0, 0xFA}));
            // The lock has a count of 0 on both roads, yet the ATA road still hands over a
            // 512-byte buffer where the SCSI form has none.
            EXPECT_EQ(log[2].dataLength, 512u);
        }
    }
}

// ---- bad handles and bad replies ----

TEST_F(TransportTest, InvalidHandleSendsNothingAndLeavesTheRecordClear) {
    std::vector<uint8_t> data(512);
    AtaTaskFile taskFile = {0, 1, 0, 0, 0, 0xE0, 0xC8};
    // Six zero bytes are a TEST UNIT READY block; here they just serve as a valid command.
    const uint8_t tur[6] = {};
    using Call = std::function<int(CmdStatus*)>;
    const std::vector<Call> calls = {
        [&](CmdStatus* s) {
            return SPTISSD_ReadCMD(s, tur, 6, 0, nullptr, 30, INVALID_HANDLE_VALUE);
        },
        [&](CmdStatus* s) {
            return SPTISSD_WriteCMD(s, tur, 6, 512, data.data(), 30, INVALID_HANDLE_VALUE);
        },
        [&](CmdStatus* s) {
            return PATARead(s, &taskFile, nullptr, 512, data.data(), 2, 30, INVALID_HANDLE_VALUE);
        },
        [&](CmdStatus* s) {
            return PATAWrite(s, &taskFile, nullptr, 512, data.data(), 2, 30, INVALID_HANDLE_VALUE);
        },
        [&](CmdStatus* s) {
            return ReadSectors(s, INVALID_HANDLE_VALUE, 0, data.data(), 512, 30, 0);
        },
        [&](CmdStatus* s) {
            return WriteSectors(s, INVALID_HANDLE_VALUE, 0, data.data(), 512, 30, 2);
        },
        [&](CmdStatus* s) { return TestUnitReady(s, INVALID_HANDLE_VALUE); },
        [&](CmdStatus* s) { return AtaVendorFA_B4(s, INVALID_HANDLE_VALUE, 1); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        CmdStatus status = Garbage();
        EXPECT_EQ(calls[i](&status), 0) << i;
        // The record is cleared but names no error, so a caller with an invalid handle learns of
        // the failure from the return value alone.
        ExpectFields(status, {0, 0, 0, 0, 0});
    }
    // A handle that was never opened reaches no drive either, and says so.
    CmdStatus status;
    // Unlike INVALID_HANDLE_VALUE, an unknown handle value gets as far as the storage layer, which
    // supplies the error code.
    EXPECT_EQ(ReadSectors(&status, handle_ + 1, 0, data.data(), 512, 30, 0), 0);
    ExpectFields(status, {0, 0, 0, platform::kErrorInvalidHandle, kClassOther});
    EXPECT_TRUE(Log().empty());
}

// A device that answers with less data than asked, as a failing bridge may.
class ShortDevice : public ps::Device {
  public:
    void Scsi(const ps::ScsiRequest& request, ps::ScsiReply& reply) override {
        // A command without data may come with a null buffer, so the fill is skipped for it.
        if (request.dataLength != 0) std::memset(request.data, 0x11, request.dataLength / 2);
        // The cleared reply looks like a success; the byte count is the single sign that something
        // is missing.
        reply = {};
        reply.transferred = request.dataLength / 2;
    }
    void Ata(const ps::AtaRequest& request, ps::AtaReply& reply) override {
        reply = {};
        // A reply carries the drive's status in the command register. 0x50 means ready without an
        // error, so the transport has to notice the short count itself.
        reply.current.command = 0x50;
        reply.transferred = request.dataLength / 2;
    }
};

class ShortBackend : public ps::Backend {
  public:
    // Just drive 0 is listed, and each open gets a new device without state.
    std::vector<int> PhysicalDrives() override { return {0}; }
    std::unique_ptr<ps::Device> OpenPhysicalDrive(int, const ps::OpenOptions&, uint32_t*) override {
        return std::make_unique<ShortDevice>();
    }
    std::unique_ptr<ps::Device> OpenVolume(char, const ps::OpenOptions&, uint32_t* error) override {
        *error = platform::kErrorFileNotFound;
        return nullptr;
    }
};

TEST_F(TransportTest, ShortSectorTransferIsAFailureOnEveryRoad) {
    // The handle belongs to the rig's backend and must be closed before that is replaced. The new
    // one is left to TearDown.
    Close();
    ps::SetBackend(std::make_shared<ShortBackend>());
    handle_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    std::vector<uint8_t> data(1024);
    for (TransportMode mode : {kTransportScsi, kTransportTester, kTransportAta}) {
        CmdStatus status;
        EXPECT_EQ(ReadSectors(&status, handle_, 0, data.data(), 1024, 30, mode), 0) << int(mode);
        // Asked for 1024 bytes, the device moves 512. Result is 1 here despite the failure, and it
        // is also 1 for a good ATA call, so that field does not tell success from failure.
        ExpectFields(status, {1, 0, 0, platform::kErrorIoDevice, kClassOther});
        EXPECT_EQ(WriteSectors(&status, handle_, 0, data.data(), 1024, 30, mode), 0) << int(mode);
        EXPECT_EQ(ClassOf(status), kClassOther);
    }
}

// ---- many ports at once ----

TEST_F(TransportTest, PortsWorkTheirOwnDrivesInParallel) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += "[Drive" + std::to_string(i) + "]\n";
    Install(text);
    std::vector<std::thread> workers;
    // Each thread touches its own element and the vector is not resized, so no lock is needed. The
    // main thread reads it after the joins.
    std::vector<int> failures(4, 0);
    for (int port = 0; port < 4; ++port) {
        workers.emplace_back([port, &failures] {
            // Every worker opens its own handle and keeps its own status record; the fixture's
            // handle on drive 0 stays open but idle meanwhile.
            DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(port));
            CmdStatus status;
            // Four ports over three modes: ports 0 and 3 share a mode, so one road is also used by
            // two threads at once.
            TransportMode mode = static_cast<TransportMode>(port % 3);
            for (uint32_t lba = 0; lba < 64; ++lba) {
                // The seeds run from 0 to 255 with none repeated, for example 2 * 64 + 5 = 133 for
                // port 2, sector 5. Data crossing between ports or sectors therefore cannot match.
                std::vector<uint8_t> data = Pattern(512, static_cast<uint8_t>(port * 64 + lba));
                std::vector<uint8_t> back(512);
                if (!WriteSectors(&status, handle, lba, data.data(), 512, 30, mode) ||
                    !ReadSectors(&status, handle, lba, back.data(), 512, 30, mode) ||
                    back != data) {
                    ++failures[port];
                }
            }
            ps::CloseDrive(handle);
        });
    }
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    for (int port = 0; port < 4; ++port) {
        std::vector<uint8_t> back(512);
        // Checks the last sector on each drive's own store, so a swap of drives that both write
        // and read shared would still show.
        rig_->drive(port)->ReadStore(63, 1, back.data());
        EXPECT_EQ(back, Pattern(512, static_cast<uint8_t>(port * 64 + 63)));
    }
}

// ---- the same roads on the Linux backend ----

// One disk; every SG_IO call is recorded and answered as the kernel and a
// SAT bridge would: sector data, a check condition carrying the ATA
// registers for a pass-through block, a time-out or a vanished device.
class OneDiskKernel : public ps::SgIoSystem {
  public:
    enum class Answer { kGood, kDriveError, kTimeout, kGone };
    // Set by the test before each call; the kernel object is shared with the backend, so the
    // change takes effect at once.
    Answer answer = Answer::kGood;
    std::vector<uint8_t> cdb;

    std::vector<std::string> DiskNames() override { return {"sda"}; }
    // Any path opens with the made-up descriptor 3. No real file is behind it, so Close has
    // nothing to release.
    int Open(const std::string&, int, int* err) override {
        *err = 0;
        return 3;
    }
    void Close(int) override {}
    int SgIo(int, sg_io_hdr* h) override {
        // The bytes are copied because the header's pointer is only good for the duration of the
        // call.
        cdb.assign(h->cmdp, h->cmdp + h->cmd_len);
        namespace sat = ps::sat;
        switch (answer) {
            case Answer::kTimeout:
                // A time-out is reported through the return value as an errno code. The other
                // answers return 0 and put their outcome in the header.
                return ETIMEDOUT;
            case Answer::kGone:
                h->host_status = 0x01;  // no connect
                return 0;
            case Answer::kGood:
                if (h->dxfer_direction == SG_DXFER_FROM_DEV) {
                    std::memset(h->dxferp, 0x5A, h->dxfer_len);
                }
                h->resid = 0;
                // CK_COND asks for the registers even when the command ends well.
                if (cdb[0] == sat::kOpAtaPassThrough16 && (cdb[2] & 0x20) != 0) {
                    CheckCondition(h, sat::kSenseRecoveredError, 0x1D, 0x50, 0);
                }
                return 0;
            case Answer::kDriveError:
                // The residue equals the whole length: nothing was moved, so the caller's buffer
                // must stay untouched.
                h->resid = static_cast<int>(h->dxfer_len);
                // Plain SCSI reads and writes get fixed-format sense with a medium error.
                // Pass-through blocks get the ATA registers instead, with status 0x51 and error
                // 0x04.
                if (cdb[0] == 0x28 || cdb[0] == 0x2A) {
                    h->sb_len_wr =
                        sat::BuildFixedSense(sat::kSenseMediumError, 0x11, 0, h->sbp, h->mx_sb_len);
                    SetCheckCondition(h);
                } else {
                    CheckCondition(h, sat::kSenseAbortedCommand, 0, 0x51, 0x04);
                }
                return 0;
        }
        return 0;
    }

  private:
    static void SetCheckCondition(sg_io_hdr* h) {
        // The same outcome is given in all the places the sg driver uses: the raw status 2, the
        // masked status, which is the raw one shifted right by one, the driver's sense flag and
        // the info bit.
        h->status = 2;
        h->masked_status = 1;
        h->driver_status = 0x08;
        h->info = SG_INFO_CHECK;
    }
    static void CheckCondition(sg_io_hdr* h, uint8_t key, uint8_t ascq, uint8_t ataStatus,
                               uint8_t ataError) {
        // The register set is reused for the reply: the drive's status sits in the command slot
        // and its error in the features slot.
        ps::AtaRegisters registers;
        registers.command = ataStatus;
        registers.features = ataError;
        h->sb_len_wr =
            ps::sat::BuildAtaStatusSense(key, 0, ascq, registers, {}, false, h->sbp, h->mx_sb_len);
        SetCheckCondition(h);
    }
};

TEST(TransportOverSgIoTest, EachRoadReachesTheKernelAndItsAnswersFillTheStatus) {
    using Answer = OneDiskKernel::Answer;
    using V = std::vector<uint8_t>;
    struct Case {
        const char* what;
        TransportMode mode;
        Answer answer;
        int ok;
        Fields expected;
    };
    // Indexed by the mode. The ATA road has no call of its own here and becomes a 16-byte
    // pass-through block; its third byte 0x2E includes the 0x20 bit that brings the registers
    // back.
    const V readCdb[3] = {
        {0x28, 0, 0, 0, 0x55, 0xAA, 0, 0, 1, 0},
        {0xA1, 0x14, 0x0E, 0, 1, 0xAA, 0x55, 0, 0xE0, 0xC8, 0, 0},
        {0x85, 0x0C, 0x2E, 0, 0, 0, 1, 0, 0xAA, 0, 0x55, 0, 0, 0xE0, 0xC8, 0},
    };
    const Case cases[] = {
        {"SCSI, good", kTransportScsi, Answer::kGood, 1, {0, 0, 0, 0, 0}},
        {"Tester, good", kTransportTester, Answer::kGood, 1, {0, 0, 0, 0, 0}},
        {"ATA, good", kTransportAta, Answer::kGood, 1, {1, 0, 0, 0, 0}},
        {"SCSI, medium error", kTransportScsi, Answer::kDriveError, 0, {1, 2, 3, 0, kClassOther}},
        {"Tester, aborted", kTransportTester, Answer::kDriveError, 0, {1, 2, 0, 0, kClassOther}},
        {"ATA, aborted",
         kTransportAta,
         Answer::kDriveError,
         0,
         {0, 0, 0, kAtaStatusErrorCode, kClassOther}},
        {"SCSI, time-out", kTransportScsi, Answer::kTimeout, 0, {0, 0, 0, 121, kClassTimeout}},
        {"Tester, time-out", kTransportTester, Answer::kTimeout, 0, {0, 0, 0, 121, kClassTimeout}},
        {"ATA, time-out", kTransportAta, Answer::kTimeout, 0, {0, 0, 0, 121, kClassTimeout}},
        {"SCSI, gone", kTransportScsi, Answer::kGone, 0, {0, 0, 0, 55, kClassDeviceGone}},
        {"Tester, gone", kTransportTester, Answer::kGone, 0, {0, 0, 0, 55, kClassDeviceGone}},
        {"ATA, gone", kTransportAta, Answer::kGone, 0, {0, 0, 0, 55, kClassDeviceGone}},
    };
    auto kernel = std::make_shared<OneDiskKernel>();
    // This test has no fixture, so it installs the backend itself and must take it out again at
    // the end.
    ps::SetBackend(ps::MakeSgIoBackend(kernel));
    DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(handle, ps::kInvalidDriveHandle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kernel->answer = c.answer;
        std::vector<uint8_t> sector(512, 0xEE);
        CmdStatus status = Garbage();
        EXPECT_EQ(ReadSectors(&status, handle, 0x55AA, sector.data(), 512, 30, c.mode), c.ok);
        ExpectFields(status, c.expected);
        // The command block is the same whatever the answer, so it is checked for the failing
        // cases too.
        EXPECT_EQ(kernel->cdb, readCdb[c.mode]);
        // 0x5A comes from the fake kernel, 0xEE from the filling above: after a failure no byte
        // may have changed.
        EXPECT_EQ(sector, V(512, c.ok ? 0x5A : 0xEE));
    }
    ps::CloseDrive(handle);
    ps::SetBackend(nullptr);
}

TEST(AlignedBufferTest, AlignedBlockAlwaysHoldsTheSizeAsked) {
    // A mask is the alignment minus one: 0 allows any address, 15 asks for multiples of 16 and
    // 4095 for multiples of 4096.
    for (size_t mask : {size_t{0}, size_t{1}, size_t{3}, size_t{15}, size_t{4095}}) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{512}, size_t{2128}}) {
            void* aligned = nullptr;
            void* raw = nullptr;
            ASSERT_EQ(AllocAlignedBuffer(size, mask, &aligned, &raw), 1);
            uintptr_t a = reinterpret_cast<uintptr_t>(aligned);
            EXPECT_EQ(a % (mask + 1), 0u) << mask;
            EXPECT_GE(a, reinterpret_cast<uintptr_t>(raw));
            // The aligned pointer may lie at most mask bytes into the allocation, so the slack
            // needed for it is bounded.
            EXPECT_LE(a - reinterpret_cast<uintptr_t>(raw), mask);
            if (size != 0) std::memset(aligned, 0xAB, size);  // the sanitizers watch this
            // The raw pointer is the one that came from the allocator; the aligned one may point
            // inside the block and must not be freed.
            std::free(raw);
        }
    }
    // Non-null starting values prove that a refusal clears both pointers. SIZE_MAX plus a mask of
    // 3 would wrap round to 2, and a tiny block would pass for a huge one.
    void* aligned = reinterpret_cast<void*>(1);
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(AllocAlignedBuffer(SIZE_MAX, 3, &aligned, &raw), 0);
    EXPECT_EQ(aligned, nullptr);
    EXPECT_EQ(raw, nullptr);
}

}  // namespace
