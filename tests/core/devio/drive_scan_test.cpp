/*
 * Runs the drive scan, the port opening and the device probes against simulated drives that short
 * key=value texts describe. Load builds the drives, Scan fills the global port tables, and the
 * tests then compare those tables, the state texts, the recorded waits and the commands the drives
 * logged. ReadyPorts gives pairs of port and disk. OpenDriveHandle takes its drive from the port
 * tables, so a scan has to come before it, whereas the probes work on a handle opened directly.
 * Switches such as SettingFlags and TesterPortMapOn are globals and must be set before the call
 * they are meant to steer.
 */
#include "devio/drive_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/error.h"
#include "tests/core/devio/scan_support.h"
#include "tests/support/test_claim.h"

namespace {

using namespace scantest;

// A DriveId holds either a disk number or a letter in one value, split at 'C', which is 67. So 66
// still gives PhysicalDrive66, although it is also the code of 'B', and 67 gives the volume C:.
TEST(DriveIdTest, NumbersBelowCAreDrivesAndLettersFromCAreVolumes) {
    const std::pair<DriveId, const char*> cases[] = {{0, "\\\\.\\PhysicalDrive0"},
                                                     {23, "\\\\.\\PhysicalDrive23"},
                                                     {66, "\\\\.\\PhysicalDrive66"},
                                                     {67, "\\\\.\\C:"},
                                                     {'Z', "\\\\.\\Z:"}};
    for (auto [id, path] : cases) {
        char out[kDevicePathSize] = {};
        ASSERT_EQ(DriveIdPath(id, out, sizeof out), 1);
        EXPECT_STREQ(out, path);
    }
    // Filled beforehand to show that a refused id returns 0 and leaves the caller's buffer as it
    // was.
    char out[kDevicePathSize] = "untouched";
    EXPECT_EQ(DriveIdPath(kNoDriveId, out, sizeof out), 0);
    EXPECT_STREQ(out, "untouched");
}

class DriveScanTest : public ScanFixture {};

// A time-out is seen at once.
constexpr const char* kVx = "Controller=VX7093\nTimeoutMicrosPerSecond=0\n";

TEST_F(DriveScanTest, PlainDisksThatAnswerAsControllersTakeTheFreePortsInOrder) {
    Load(std::string("[Drive0]\n") +              // a plain disk: no knock
         "[Drive1]\n" + kVx +                     // a controller in ROM code
         "[Drive2]\n" + kVx + "VendorMode=0\n" +  // plain firmware on the controller
         "[Drive3]\n" + kVx + "SystemDisk=1\n" +  // this machine's own disk
         "[Drive4]\nController=VX7092\nFwState=2\nIspInstalled=1\n");
    Scan();
    // Ports are numbered by acceptance, not by disk. Disks 0, 2 and 3 are passed over without
    // using up a port, so disk 1 gets port 1 and disk 4 gets port 2.
    EXPECT_EQ(ReadyPorts(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 4}}));
    EXPECT_EQ(PortDriveTable[1], 1);
    EXPECT_EQ(PortDriveTable[2], 4);
    EXPECT_EQ(g_PortFoundCount, 2u);
    EXPECT_EQ(State(1), "Ready");
    EXPECT_EQ(State(2), "Ready");
    EXPECT_EQ(State(3), "");
    // The machine's own disk is never even opened.
    EXPECT_EQ(rig_->drive(3)->commandCount(), 0u);
    // The drive accepted last is a VX7092, yet the value is the one for 7093, so it cannot be read
    // as the chip of the last port.
    EXPECT_EQ(DetectedController.load(), kDetectedChip7093);
}

TEST_F(DriveScanTest, TheReplyOfTheScannedDriveIsHandedBack) {
    Load(std::string("[Drive5]\n") + kVx + "FlashId=98 3C 98 B3 76 72 00 00\n");
    RescanDrives();
    uint8_t reply[1024] = {};
    // Disk 5 is offered with letter H for port 9. The return value is the port on success and 0 on
    // refusal. In the reply, byte 4 tells the code state and the flash ID starts at byte 48; six
    // of its eight configured bytes are compared.
    ASSERT_EQ(ScanSingleUsbDevice(5, 'H', 9, reply), 9);
    EXPECT_EQ(reply[4], 0);  // ROM code
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    EXPECT_EQ(0, std::memcmp(reply + 48, id, 6));
    EXPECT_EQ(PortDiskTable[9], 5);
}

// On the direct road nothing knocks, so the model text is all that tells a
// controller: a drive that shows the wrong model is refused even after an
// earlier drive showed the right one.
TEST_F(DriveScanTest, EachDriveIsAcceptedByItsOwnModelText) {
    Load(std::string("[Drive0]\n") + kVx + "[Drive1]\n" + kVx + "ModelText=VX9999\n");
    SettingFlags.Vavira = 1;
    Scan();
    // Ready means found and with a card. Port 2 is found but has no card, so it is missing here
    // and still counts in g_PortFoundCount below.
    EXPECT_EQ(ReadyPorts(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(DetectedController.load(), kDetectedChip7093);
    // It answered the vendor commands: a drive of the family, found on its
    // port without a card.
    EXPECT_EQ(g_PortFoundCount, 2u);
    EXPECT_EQ(PortScanFailures[2], kScanOtherModel);
}

// A drive of the family that fails the scan keeps its port with the reason,
// on every road; the next drive takes the next port, and disks that are not
// ours take none.
TEST_F(DriveScanTest, ADriveThatFailsTheScanKeepsItsPortWithTheReason) {
    struct Case {
        const char* what;
        std::string rig;
        int vavira;
        std::vector<std::pair<int, int>> ready;  // port, disk
        int failedPort;
        int failedDisk;
        ScanFailure failure;
    };
    const std::string plain = "[Drive3]\n";  // a plain disk: no knock at all
    // In the first case disk 0 takes port 1, disk 1 hangs and keeps port 2 without a card, and
    // disk 2 moves on to port 3 instead of reusing port 2. In the last case the failed drive keeps
    // port 5, the one its fixture reported, not the first free one.
    const Case cases[] = {
        {"a drive that hangs when its flash ID is read",
         std::string("[Drive0]\n") + kVx + "[Drive1]\n" + kVx + "HangOpcode=0x20\n" + "[Drive2]\n" +
             kVx + plain,
         0,
         {{1, 0}, {3, 2}},
         2,
         1,
         kScanNoAnswer},
        {"a knock that names another model",
         std::string("[Drive0]\n") + kVx + "ModelText=VX9999\n" + "[Drive1]\n" + kVx + plain,
         0,
         {{2, 1}},
         1,
         0,
         kScanOtherModel},
        {"another model on the direct road",
         std::string("[Drive0]\n") + kVx + "ModelText=VX9999\n" + "[Drive1]\n" + kVx + plain,
         1,
         {{2, 1}},
         1,
         0,
         kScanOtherModel},
        {"a fixture's card that hangs",
         std::string("[Drive0]\n") + kVx +
             "Letter=E\nBridge=Fixture\nBridgePort=5\nHangOpcode=0x20\n" + plain,
         0,
         {},
         5,
         0,
         kScanNoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.rig);
        SettingFlags.Vavira = c.vavira;
        Scan();
        EXPECT_EQ(ReadyPorts(), c.ready);
        EXPECT_EQ(PortFoundFlags[c.failedPort], 1);
        EXPECT_EQ(PortCardFlags[c.failedPort], 0);
        EXPECT_EQ(PortScanFailures[c.failedPort], c.failure);
        EXPECT_EQ(PortDiskTable[c.failedPort], c.failedDisk);
        // The ports that are neither ready nor failed must be empty. A port handed to the plain
        // disk that ends each rig would show up here.
        for (int port = 1; port <= kMaxPorts; ++port) {
            const bool ready = std::any_of(c.ready.begin(), c.ready.end(),
                                           [port](auto& r) { return r.first == port; });
            if (port == c.failedPort || ready) continue;
            EXPECT_EQ(PortFoundFlags[port], 0) << "port " << port;
        }
        SettingFlags.Vavira = 0;
    }
}

TEST_F(DriveScanTest, TransportModeFollowsBusQueueingAndTheAtaSwitch) {
    Load(std::string("[Drive0]\nBus=USB\nCommandQueueing=1\n[Drive1]\nBus=USB\n") +
         "[Drive2]\nCommandQueueing=1\n");
    // The tester mode needs both the USB bus and command queueing; a drive with just one of them
    // gets the SCSI mode. The ATA switch overrides both, so drive 0 changes from tester to ATA and
    // drive 1 from SCSI to ATA.
    struct Case {
        int drive;
        int ataSwitch;
        TransportMode mode;
    } cases[] = {{0, 0, kTransportTester},
                 {1, 0, kTransportScsi},
                 {2, 0, kTransportScsi},
                 {0, 1, kTransportAta},
                 {1, 1, kTransportAta}};
    for (const Case& c : cases) {
        SettingFlags.ENABLEPATAPASSTHROUGHUDMA = c.ataSwitch;
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(c.drive));
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetTransportMode(handle), c.mode) << c.drive << " " << c.ataSwitch;
        ps::CloseDrive(handle);
    }
}

TEST_F(DriveScanTest, AScanForgetsPortsWhoseDriveIsGoneButNotRunningOnes) {
    Load(std::string("[Drive0]\n") + kVx + "[Drive1]\n" + kVx + "[Drive2]\n" + kVx);
    Scan();
    ASSERT_EQ(ReadyPorts().size(), 3u);
    // Has to be set before the second scan. Disks 1 and 2 are both unplugged, but the mark on port
    // 3 keeps its entry, while port 2 is cleared back to kNoDriveId and an empty state text.
    g_PortLaunch[3].state = 1;  // a run is using port 3
    rig_->Unplug(1);
    rig_->Unplug(2);
    Scan();
    EXPECT_EQ(ReadyPorts(), (std::vector<std::pair<int, int>>{{1, 0}, {3, 2}}));
    EXPECT_EQ(PortDriveTable[2], kNoDriveId);
    EXPECT_EQ(State(2), "");
    // Left unset on purpose of the check: opening a port without a drive must still write
    // INVALID_HANDLE_VALUE to the output.
    DriveHandle handle;
    EXPECT_EQ(OpenDriveHandle(testsupport::TestClaim(2).pass(), 2, &handle, 1), 0);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
}

TEST_F(DriveScanTest, RunningCandidatesSystemDisksAndBypassedVolumesAreLeftAlone) {
    Load(std::string("[Drive0]\n") + kVx + "[Drive1]\n" + kVx + "Letter=E\n" + "[Drive2]\n" + kVx);
    RescanDrives();
    // A disk with a volume is listed by its letter, so the entry of disk 1 becomes 'E' instead of
    // 1 and its path is that of the volume. Letter slots after the last one in use hold 0xFF.
    EXPECT_EQ(DiskDriveIdTable[1], 'E');
    EXPECT_EQ(DiskLetterTable[1].letters[0], 'E');
    EXPECT_EQ(DiskLetterTable[1].letters[1], 0xFF);
    PortRunningFlags[0] = 1;
    // The bypass table starts at letter C, so E is entry 2. The letter passed to the scan decides:
    // disk 2 is refused when offered as E and accepted as F.
    VolumeBypassTable['E' - 'C'].skip = 1;
    uint8_t reply[1024];
    EXPECT_EQ(ScanSingleUsbDevice(0, 'C', 1, reply), 0);
    EXPECT_EQ(ScanSingleUsbDevice(1, 'E', 2, reply), 0);
    EXPECT_EQ(rig_->drive(0)->commandCount(), 0u);
    EXPECT_EQ(rig_->drive(1)->commandCount(), 0u);
    EXPECT_EQ(ScanSingleUsbDevice(2, 'E', 3, reply), 0) << "the letter is set aside";
    EXPECT_EQ(ScanSingleUsbDevice(2, 'F', 3, reply), 3);
    // A port number that is no port is refused, never written past the tables.
    EXPECT_EQ(ScanSingleUsbDevice(2, 'F', 17, reply), 0);
    EXPECT_EQ(ScanSingleUsbDevice(2, 'F', 0, reply), 0);
    // The disk number has its own range check. Port 1 is a valid port here, yet disks 24 and -1
    // are refused.
    EXPECT_EQ(ScanSingleUsbDevice(24, 'F', 1, reply), 0);
    EXPECT_EQ(ScanSingleUsbDevice(-1, 'F', 1, reply), 0);
}

// A drive another program holds (or with a file system mounted) is neither
// read nor handed to a run: its mailbox would be written raw.
TEST_F(DriveScanTest, ADriveInUseElsewhereIsNeverWrittenRaw) {
    Load(std::string("[Drive0]\n") + kVx + "[Drive1]\n" + kVx + "InUse=1\n");
    rig_->drive(1)->SetCommandLog(true);
    Scan();
    EXPECT_EQ(ReadyPorts(), (std::vector<std::pair<int, int>>{{1, 0}}));
    // Only the identifying INQUIRYs reached it; not one sector was read or written.
    for (const sim::CommandRecord& record : rig_->drive(1)->CommandLog()) {
        EXPECT_EQ(record.cdb[0], 0x12);
    }

    // Port 1 was ready after the scan, but use by another program is looked at again when the port
    // is opened. The open then fails with a sharing violation, hands back an invalid handle and
    // changes the port's state text.
    rig_->drive(0)->SetInUse(true);
    DriveHandle handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(State(1), "Card Fail !");

    // Without the other program the drive opens, and this program's own
    // handles share their hold on it.
    rig_->drive(0)->SetInUse(false);
    // The hold belongs to the program, not to a single handle. Closing the first handle leaves it
    // in place because the second is still open, so the third open succeeds even though the drive
    // is now marked in use. Once the third and second are closed the hold is gone and the next
    // open is refused.
    DriveHandle first, second;
    ASSERT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &first, 1), 1);
    ASSERT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &second, 1), 1);
    CloseDriveHandle(1, first, 1);
    rig_->drive(0)->SetInUse(true);
    DriveHandle third;
    EXPECT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &third, 1), 1)
        << "this program's hold is still in place";
    CloseDriveHandle(1, third, 1);
    CloseDriveHandle(1, second, 1);
    EXPECT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &third, 1), 0)
        << "released: the other program has it now";
}

TEST_F(DriveScanTest, OpenRetryGivesUpAfterTwentyTwoTries) {
    Load("[Drive0]\n");
    // Disk 9 is not in the rig. The odd start value shows that the output is overwritten with
    // INVALID_HANDLE_VALUE on failure. The recorded waits are 22 of 1500, which makes 33000 in
    // all, so a caller is held up that long before it learns of a missing drive.
    DriveHandle handle = 12345;
    EXPECT_EQ(OpenDriveHandleRetry(testsupport::TestClaim::OfDisk(9).pass(), 9, &handle), 0);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>(22, 1500));
    // Emptied so that the next check sees just the waits of the second open, which succeeds at
    // once and must not wait.
    Sleeps().clear();
    ASSERT_EQ(OpenDriveHandleRetry(testsupport::TestClaim::OfDisk(0).pass(), 0, &handle), 1);
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_EQ(UnlockAndCloseHandle(handle), 1);
    // Closing an invalid handle counts as success, so a caller may close after a failed open
    // without testing the handle first.
    EXPECT_EQ(UnlockAndCloseHandle(INVALID_HANDLE_VALUE), 1);
}

TEST_F(DriveScanTest, FlashIdRetriesStopAtATimeOutOrAVanishedDrive) {
    // A time-out or a vanished drive ends the retries in the first try, before a mailbox write is
    // sent. An error reported for the write itself is retried: five tries with one write each,
    // then failure. Without a fault one write is enough. The writes are counted as opcode 0x2A,
    // WRITE(10).
    struct Case {
        const char* fault;
        int result;
        size_t mailboxWrites;  // one command write per try that got that far
    } cases[] = {
        {"TimeoutOnCommand=1\n", 0, 0},  // the first read of the first try
        {"GoneFromCommand=3\n", 0, 0},
        {"SenseOpcode=0x2A\nSense=70 00 03 00 00 00 00 0A 00 00 00 00 0C 00\n", 0, 5},
        {"", 1, 1},
    };
    for (const Case& c : cases) {
        Load(std::string("[Drive0]\n") + kVx + c.fault);
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        rig_->drive(0)->SetCommandLog(true);
        CmdStatus status = {};
        uint8_t reply[1024];
        EXPECT_EQ(RetryToReadFlashID(&status, handle, reply, sizeof reply, kTransportScsi),
                  c.result)
            << c.fault;
        auto log = rig_->drive(0)->CommandLog();
        size_t writes = std::count_if(log.begin(), log.end(),
                                      [](const sim::CommandRecord& r) { return r.cdb[0] == 0x2A; });
        EXPECT_EQ(writes, c.mailboxWrites) << c.fault;
        ps::CloseDrive(handle);
    }
}

TEST_F(DriveScanTest, InquiryAndReadFlashIdRefusesAnInvalidHandleAndCopiesAtMost1024) {
    Load(std::string("[Drive0]\n") + kVx);
    uint8_t reply[1100];
    // The whole 1100 bytes are offered as room, so the fill byte surviving at index 1024 shows
    // that copying stops after 1024 bytes, at indexes 0 to 1023.
    std::memset(reply, 0xEE, sizeof reply);
    EXPECT_EQ(Inquiry_And_ReadFlashID(INVALID_HANDLE_VALUE, reply, sizeof reply, 0), 0);
    DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_EQ(Inquiry_And_ReadFlashID(handle, reply, sizeof reply, 0), 1);
    EXPECT_EQ(reply[1024], 0xEE);
    // With less room than 1024 the caller's size is the limit: eight bytes are copied, the same as
    // the start of the longer reply.
    uint8_t shortReply[8];
    ASSERT_EQ(Inquiry_And_ReadFlashID(handle, shortReply, sizeof shortReply, 0), 1);
    EXPECT_EQ(0, std::memcmp(shortReply, reply, sizeof shortReply));
    ps::CloseDrive(handle);
}

// ---- fixtures and bridges ----

struct BridgeCase {
    const char* name;
    std::string section;  // the drive's keys
    // When mapOn is set, mapFrom and mapTo make one entry of TesterPortMap. A fixture that reports
    // port 3 then lands on 12 if the entry says so, and is refused if the entry says 40, because
    // the mapped number must itself be a port.
    int mapOn;
    int mapFrom, mapTo;
    // Changes how a Genesys index becomes a port: index 6 lands on port 3 with the switch on and
    // on port 7 with it off.
    int forceGenesys4Port;
    int port;  // the port it lands on, 0 refused
    bool card;
};

class BridgeScanTest : public ScanFixture, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(BridgeScanTest, LandsOnTheReportedPortOrIsRefused) {
    const BridgeCase& c = GetParam();
    Load("[Drive0]\n" + std::string(kVx) + "Letter=E\n" + c.section);
    TesterPortMapOn = c.mapOn;
    if (c.mapOn) TesterPortMap[c.mapFrom] = c.mapTo;
    SettingFlags.ForceGenesys4Port = c.forceGenesys4Port;
    Scan();
    std::vector<int> found;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (PortFoundFlags[port]) found.push_back(port);
    }
    // A refused drive must leave no port marked as found. The test ends here because the checks
    // below use the port as a table index.
    if (c.port == 0) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found, std::vector<int>{c.port});
    EXPECT_EQ(PortDriveTable[c.port], 'E') << "the fixture's drive is opened by its letter";
    // A fixture without a card still keeps its port as found; the card flag and the state text
    // tell the two apart.
    EXPECT_EQ(PortCardFlags[c.port], c.card ? 1 : 0);
    EXPECT_EQ(State(c.port), c.card ? "Ready" : "No Card !");
}

// Fixtures report ports counted from 1, so 1 and 16 are accepted while 0 and 17 are refused.
// Genesys bridges report an index counted from 0 and the port is one higher: 2 gives port 3, 15
// gives 16, and 16 is refused because it would be port 17. An unpowered fixture port still ends up
// with a card.
INSTANTIATE_TEST_SUITE_P(
    Roads, BridgeScanTest,
    ::testing::Values(
        BridgeCase{"FixturePort5", "Bridge=Fixture\nBridgePort=5\n", 0, 0, 0, 0, 5, true},
        BridgeCase{"FixturePort16", "Bridge=Fixture\nBridgePort=16\n", 0, 0, 0, 0, 16, true},
        BridgeCase{"FixturePort1", "Bridge=Fixture\nBridgePort=1\n", 0, 0, 0, 0, 1, true},
        BridgeCase{"FixturePort0", "Bridge=Fixture\nBridgePort=0\n", 0, 0, 0, 0, 0, false},
        BridgeCase{"FixturePort17", "Bridge=Fixture\nBridgePort=17\n", 0, 0, 0, 0, 0, false},
        BridgeCase{"FixtureMapped", "Bridge=Fixture\nBridgePort=3\n", 1, 3, 12, 0, 12, true},
        BridgeCase{"FixtureMappedOff", "Bridge=Fixture\nBridgePort=3\n", 1, 3, 40, 0, 0, false},
        BridgeCase{"FixtureNoCard", "Bridge=Fixture\nBridgePort=4\nCard=0\n", 0, 0, 0, 0, 4, false},
        BridgeCase{"FixtureUnpowered", "Bridge=Fixture\nBridgePort=6\nPowered=0\n", 0, 0, 0, 0, 6,
                   true},
        BridgeCase{"GenesysIndex2", "Bridge=Genesys\nBridgePort=2\n", 0, 0, 0, 0, 3, true},
        BridgeCase{"Genesys4Port", "Bridge=Genesys\nBridgePort=6\n", 0, 0, 0, 1, 3, true},
        BridgeCase{"GenesysIndex6", "Bridge=Genesys\nBridgePort=6\n", 0, 0, 0, 0, 7, true},
        BridgeCase{"GenesysIndex15", "Bridge=Genesys\nBridgePort=15\n", 0, 0, 0, 0, 16, true},
        BridgeCase{"GenesysIndex16", "Bridge=Genesys\nBridgePort=16\n", 0, 0, 0, 0, 0, false},
        BridgeCase{"GenesysIndex255", "Bridge=Genesys\nBridgePort=255\n", 0, 0, 0, 0, 0, false},
        BridgeCase{"GenesysNoCard", "Bridge=Genesys\nBridgePort=0\nCard=0\n", 0, 0, 0, 0, 1,
                   false}),
    [](const auto& param) { return std::string(param.param.name); });

// Two drives that name the same port (two fixtures, or a mapping table that
// folds two fixture ports together) never share it: the first keeps it and
// the second is refused, and a port a run is using keeps its drive.
TEST_F(DriveScanTest, APortTakenInThisScanOrByARunIsNotGivenToAnotherDrive) {
    struct Case {
        const char* name;
        std::string drives;
        int mapOn;
    };
    // All three cases bring the second drive to port 5 by a different way: the fixture reports 5
    // itself, the map turns a reported 6 into 5, or Genesys index 4 becomes port 5. Disk 0 is
    // scanned first and keeps the port.
    const Case cases[] = {
        {"same fixture port",
         "[Drive0]\n" + std::string(kVx) + "Letter=E\nBridge=Fixture\nBridgePort=5\n" +
             "[Drive1]\n" + kVx + "Letter=F\nBridge=Fixture\nBridgePort=5\n",
         0},
        {"mapped onto one port",
         "[Drive0]\n" + std::string(kVx) + "Letter=E\nBridge=Fixture\nBridgePort=5\n" +
             "[Drive1]\n" + kVx + "Letter=F\nBridge=Fixture\nBridgePort=6\n",
         1},
        {"Genesys after fixture",
         "[Drive0]\n" + std::string(kVx) + "Letter=E\nBridge=Fixture\nBridgePort=5\n" +
             "[Drive1]\n" + kVx + "Letter=F\nBridge=Genesys\nBridgePort=4\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.drives);
        TesterPortMapOn = c.mapOn;
        // Starts from a map that changes nothing, so that 6 to 5 is the one entry with an effect
        // and drive E stays on port 5 when the map is on.
        for (int port = 1; port <= kMaxPorts; ++port) TesterPortMap[port] = port;
        TesterPortMap[6] = 5;
        Scan();
        EXPECT_EQ(ReadyPorts(), (std::vector<std::pair<int, int>>{{5, 0}}));
        EXPECT_EQ(PortDriveTable[5], 'E');
        // The refused drive is not counted, unlike one that fails the scan and keeps a port of its
        // own.
        EXPECT_EQ(g_PortFoundCount, 1u);
        TesterPortMapOn = 0;
    }

    // Port 5 runs with drive E; E is now busy, and F comes to claim port 5.
    Load("[Drive0]\n" + std::string(kVx) + "Letter=E\nBridge=Fixture\nBridgePort=5\n");
    Scan();
    ASSERT_EQ(PortDriveTable[5], 'E');
    g_PortLaunch[5].state = 1;
    // This rig holds drive 1 and no drive 0, so E no longer answers. The launch state set above is
    // what keeps its entry; without it port 5 would be free for F.
    Load("[Drive1]\n" + std::string(kVx) + "Letter=F\nBridge=Fixture\nBridgePort=5\n");
    Scan();
    EXPECT_EQ(PortDriveTable[5], 'E');
    EXPECT_EQ(PortDiskTable[5], 0);
    g_PortLaunch[5].state = 0;
}

TEST_F(DriveScanTest, AnUnpoweredFixturePortIsPowerCycledBeforeItsDriveIsRead) {
    Load(std::string("[Drive0]\n") + kVx + "Letter=E\nBridge=Fixture\nBridgePort=2\nPowered=0\n");
    rig_->drive(0)->SetCommandLog(true);
    Scan();
    ASSERT_EQ(PortCardFlags[2], 1);
    auto log = rig_->drive(0)->CommandLog();
    std::vector<int> power;
    // The log size stands for "no read yet", so the loop stores the index of the first READ(10),
    // opcode 0x28, and ignores later ones.
    size_t firstRead = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].cdb[0] == 0x1B) power.push_back(log[i].cdb[4]);
        if (log[i].cdb[0] == 0x28 && firstRead == log.size()) firstRead = i;
    }
    EXPECT_EQ(power, (std::vector<int>{2, 0}));
    auto lastPower = std::find_if(log.rbegin(), log.rend(),
                                  [](const sim::CommandRecord& r) { return r.cdb[0] == 0x1B; });
    // Turns the reverse iterator into a forward index. In a log of 10 with the last power command
    // at index 3, rend minus lastPower is 4, and one less gives 3. The last power command must
    // come before the first read, as the drive is not to be read until the cycle is finished.
    EXPECT_LT(static_cast<size_t>(log.rend() - lastPower - 1), firstRead);
    EXPECT_EQ(g_TesterType.load(), kTesterFixture);
}

TEST_F(DriveScanTest, AFixtureReportingPortZeroClearsTheChipFlag) {
    Load(std::string("[Drive0]\n") + kVx + "Letter=E\nBridge=Fixture\nBridgePort=0\n");
    // Raised first so that the clearing can be seen. Port 0 gives the drive no port, but the
    // report still has this effect on the flag.
    g_ChipFlag = 1;
    Scan();
    EXPECT_EQ(g_ChipFlag.load(), 0);
}

TEST_F(DriveScanTest, AFixtureDriveWithoutAVolumeIsNotTaken) {
    Load(std::string("[Drive0]\n") + kVx + "Bridge=Fixture\nBridgePort=2\n");
    // A fixture's drive is opened by its letter. This one has no Letter key, so it is not counted
    // as found, and the scan records a single wait of 200.
    Scan();
    EXPECT_EQ(g_PortFoundCount, 0u);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{200});
}

TEST_F(DriveScanTest, FreeLetterIsTheFirstUnusedFromK) {
    Load(std::string("[Drive0]\n") + kVx + "[Drive1]\nLetter=K\n[Drive2]\n" + kVx);
    Scan();
    // The plain disk 1 takes no port, so disk 2 sits on port 2. Its volume does use up K, though.
    // With L reserved and M assigned to other entries below, the search has to look at all three
    // places to arrive at N.
    ASSERT_EQ(PortDiskTable[2], 2);
    g_ReservedLetterTable[5][1] = 'L';
    g_AssignedLetterTable[7] = 'M';
    FindFreeDriveLetter(2);
    EXPECT_EQ(g_AssignedLetterTable[2], 'N');
    FindFreeDriveLetter(17);  // no port: nothing happens
    FindFreeDriveLetter(5);   // no disk on it
    EXPECT_EQ(std::count(std::begin(g_AssignedLetterTable), std::end(g_AssignedLetterTable), 'N'),
              1);
}

}  // namespace

namespace {

using namespace scantest;

TEST_F(DriveScanTest, OlderScanRoadKnocksAndReadsTheFlashId) {
    Load(std::string("[Drive0]\nController=VX7093\n[Drive1]\n[Drive2]\nController=VX7093\n") +
         "InUse=1\n");
    // This road takes a disk number rather than a port, so no scan is needed first. A result of 1
    // needs a drive that knocks and that no other program holds; a disk that is not there gives 0.
    EXPECT_EQ(Send_Inquiry_XP(testsupport::TestClaim::OfDisk(0).pass(), 0), 1);
    EXPECT_EQ(Send_Inquiry_XP(testsupport::TestClaim::OfDisk(1).pass(), 1), 0)
        << "a plain disk does not knock";
    rig_->drive(2)->SetCommandLog(true);
    EXPECT_EQ(Send_Inquiry_XP(testsupport::TestClaim::OfDisk(2).pass(), 2), 0);
    EXPECT_TRUE(rig_->drive(2)->CommandLog().empty()) << "held elsewhere: not touched";
    EXPECT_EQ(Send_Inquiry_XP(testsupport::TestClaim::OfDisk(9).pass(), 9), 0);
    // Sixteen zero bytes form a TEST UNIT READY, opcode 0, which carries no data. It succeeds even
    // on a plain disk, so a 0 for disk 7 means that the path could not be reached.
    const uint8_t tur[16] = {};
    EXPECT_EQ(
        SendScsiCmdByPath(testsupport::TestClaim::OfDisk(1).pass(), "\\\\.\\PhysicalDrive1", tur),
        1);
    EXPECT_EQ(
        SendScsiCmdByPath(testsupport::TestClaim::OfDisk(7).pass(), "\\\\.\\PhysicalDrive7", tur),
        0);
}

}  // namespace

namespace {

using namespace scantest;

// Each probe knows its own device and no other.
TEST_F(DriveScanTest, ProbesTellFixturesBridgesAndLedBoardsApart) {
    Load(
        "[Drive0]\n[Drive1]\nBridge=Fixture\n[Drive2]\nBridge=Genesys\n"
        "[Drive3]\nBridge=LedBoard\n");
    // The columns are the expected results of the probes below. A fixture answers two of them,
    // IsVrxInquiryDevice and DetectBridgeType, and a Genesys bridge also answers two, while the
    // LED board answers one and the plain disk none.
    struct Case {
        int drive;
        int led, vrx, genesys, fixture, scan;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 0, 1, 0, 1, 0},
        {2, 0, 0, 1, 0, 1},
        {3, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(c.drive));
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        uint8_t reply[512];
        EXPECT_EQ(IsLedBoardInquiry(handle), c.led) << c.drive;
        EXPECT_EQ(IsVrxInquiryDevice(handle), c.vrx) << c.drive;
        EXPECT_EQ(IsGenesysBridge(handle), c.genesys) << c.drive;
        EXPECT_EQ(DetectBridgeType(handle, reply), c.fixture) << c.drive;
        EXPECT_EQ(Send_Genesys_ScanDevice(handle, reply, sizeof reply), c.scan) << c.drive;
        ps::CloseDrive(handle);
    }
    // The INQUIRY probe of controller devices is not sent on the ATA road.
    SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 1;
    // The same fixture gave 1 in the loop above. With the ATA switch on, a 0 from this probe
    // therefore does not mean that the device is no fixture.
    DriveHandle fixture = ps::OpenDrive("\\\\.\\PhysicalDrive1");
    EXPECT_EQ(IsVrxInquiryDevice(fixture), 0);
    EXPECT_EQ(IsGenesysBridge(fixture), 0);
    ps::CloseDrive(fixture);
    EXPECT_EQ(Send_Genesys_ScanDevice(INVALID_HANDLE_VALUE, nullptr, 0), 0);
}

TEST_F(DriveScanTest, TesterConfigurationSetsTheFixtureFlags) {
    Load(
        "[Drive0]\nBridge=Fixture\n[Drive1]\nBridge=Fixture\nConfigByte497=8\nConfigByte511=1\n"
        "[Drive2]\nBridge=Fixture\nConfigByte497=9\nConfigByte511=2\n[Drive3]\n");
    // Drive 1, with 8 and 1 in the two bytes, sets both flags. Drive 2, with 9 and 2, sets
    // neither, so sharing a bit with 8 is not enough.
    const std::tuple<int, uint32_t, uint32_t> cases[] = {
        {0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 0, 0}};
    for (auto [drive, a, b] : cases) {
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(drive));
        // Seven is neither of the expected values, so both flags must really be written for each
        // drive, including the plain disk, where they become 0 instead of keeping what an earlier
        // drive left.
        g_FixtureFlagA = g_FixtureFlagB = 7;
        ReadTesterConfig(handle);
        EXPECT_EQ(g_FixtureFlagA, a) << drive;
        EXPECT_EQ(g_FixtureFlagB, b) << drive;
        ps::CloseDrive(handle);
    }
}

}  // namespace
