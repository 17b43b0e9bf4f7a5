#include "devio/drive_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devio/vendor_wrappers.h"
#include "tests/core/devio/scan_support.h"
#include "tests/support/test_claim.h"

namespace ps = platform::storage;

namespace {

constexpr const char* kVx = "Controller=VX7093\nTimeoutMicrosPerSecond=0\n";

// The road the first command of a vendor operation took: 'M' the mailbox
// (READ(10) of the mailbox sector), 'D' the direct vendor command 0xF0.
char FirstRoad(const std::vector<sim::CommandRecord>& log) {
    if (log.empty()) return '?';
    const sim::CommandRecord& first = log.front();
    if (first.ata) return first.current.command == 0xF0 ? 'D' : 'A';
    if (first.cdb[0] == 0x28) return 'M';
    if (first.cdb[0] == 0xA1) return first.cdb[9] == 0xF0 ? 'D' : 'S';
    if (first.cdb[0] == 0x85) return first.cdb[14] == 0xF0 ? 'D' : 'S';
    return '?';
}

class DriveLinkTest : public scantest::ScanFixture {
  protected:
    // One controller on port 1, found by the scan.
    void ScanOne() {
        Load(std::string("[Drive0]\n") + kVx);
        Scan();
        ASSERT_EQ(PortCardFlags[1], 1);
    }
    char RoadOfFlashIdRead(DriveHandle handle) {
        rig_->drive(0)->SetCommandLog(true);
        CmdStatus status = {};
        uint8_t reply[1024];
        ReadFlashID(&status, handle, reply, sizeof reply, kTransportScsi);
        return FirstRoad(rig_->drive(0)->CommandLog());
    }
};

// A port's drive keeps the roads it was opened with: a setting changed while
// it is open reaches only the next opening.
TEST_F(DriveLinkTest, APortsDriveKeepsTheRoadsReadWhenItWasOpened) {
    ScanOne();
    DriveHandle handle;
    ASSERT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1), 1);
    SettingFlags.Vavira = 1;
    EXPECT_EQ(RoadOfFlashIdRead(handle), 'M');
    CloseDriveHandle(1, handle, 1);

    ASSERT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1), 1);
    SettingFlags.Vavira = 0;
    EXPECT_EQ(RoadOfFlashIdRead(handle), 'D');
    CloseDriveHandle(1, handle, 1);
}

// A handle that no port opened takes the roads of the settings as they are
// at each command.
TEST_F(DriveLinkTest, AHandleNoPortOpenedFollowsTheSettings) {
    ScanOne();
    DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RoadOfFlashIdRead(handle), 'M');
    SettingFlags.Vavira = 1;
    EXPECT_EQ(RoadOfFlashIdRead(handle), 'D');
    ps::CloseDrive(handle);
}

TEST_F(DriveLinkTest, ClosingForgetsTheRecordSoAReusedHandleReadsTheSettingsAgain) {
    ScanOne();
    DriveHandle handle;
    ASSERT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1), 1);
    EXPECT_EQ(LinkForHandle(handle, kTransportScsi).vendorRoad, VendorRoad::kMailbox);
    CloseDriveHandle(1, handle, 1);
    SettingFlags.Vavira = 1;
    EXPECT_EQ(LinkForHandle(handle, kTransportScsi).vendorRoad, VendorRoad::kDirectAta);
}

TEST(DriveLinkRecords, AttachedRecordsCarryTheCallersModeAndOnlyTheirOwnHandleDetachesThem) {
    SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 1;
    SettingFlags.Vavira = 1;
    const DriveHandle handle = 41, other = 42;
    AttachDriveLink(3, MakeDriveLink(handle, kTransportTester));
    SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 0;
    SettingFlags.Vavira = 0;

    DriveLink link = LinkForHandle(handle, kTransportScsi);
    EXPECT_EQ(link.handle, handle);
    EXPECT_EQ(link.transportMode, kTransportScsi);
    EXPECT_TRUE(link.ataPassThrough);
    EXPECT_TRUE(UsesAtaRoad(link));
    EXPECT_EQ(link.vendorRoad, VendorRoad::kDirectAta);

    DetachDriveLink(3, other);  // another drive's close leaves it
    EXPECT_EQ(LinkForHandle(handle, kTransportScsi).vendorRoad, VendorRoad::kDirectAta);
    // Ports outside 1-16 and invalid handles are never recorded.
    AttachDriveLink(0, MakeDriveLink(other, kTransportScsi));
    AttachDriveLink(17, MakeDriveLink(other, kTransportScsi));
    AttachDriveLink(4, MakeDriveLink(INVALID_HANDLE_VALUE, kTransportScsi));
    SettingFlags.Vavira = 1;
    EXPECT_EQ(LinkForHandle(other, kTransportScsi).vendorRoad, VendorRoad::kDirectAta);
    SettingFlags.Vavira = 0;
    EXPECT_EQ(LinkForHandle(other, kTransportScsi).vendorRoad, VendorRoad::kMailbox);

    DetachDriveLink(3, handle);
    link = LinkForHandle(handle, kTransportAta);
    EXPECT_FALSE(link.ataPassThrough);
    EXPECT_TRUE(UsesAtaRoad(link));  // by its mode
    EXPECT_EQ(link.vendorRoad, VendorRoad::kMailbox);
}

// The record's status follows the outcome of each command sent through it.
TEST_F(DriveLinkTest, TheRecordsStatusIsTheOutcomeOfItsLastCommand) {
    Load("[Drive0]\nSectors=4096\nTimeoutMicrosPerSecond=0\nTimeoutOnCommand=2\n");
    DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DriveLink link = MakeDriveLink(handle, kTransportScsi);
    CmdStatus status = {};
    uint8_t sector[512] = {};
    EXPECT_EQ(ReadSectorsOn(link, &status, 0, sector, sizeof sector, 30), 1);
    EXPECT_EQ(link.status, CommandOutcome::kGood);
    EXPECT_EQ(WriteSectorsOn(link, &status, 0, sector, sizeof sector, 30), 0);
    EXPECT_EQ(link.status, CommandOutcome::kTimeout);
    EXPECT_EQ(ReadSectorsOn(link, &status, 0, sector, 100, 30), 0);
    EXPECT_EQ(link.status, CommandOutcome::kRefused);
    ps::CloseDrive(handle);
}

}  // namespace
