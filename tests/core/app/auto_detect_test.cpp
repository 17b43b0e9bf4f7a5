// The auto-test scan on a rig of simulated drives: what each port shows
// after a scan, what a second scan keeps, and which port a drive goes to.
#include "app/auto_detect.h"

#include <QCoreApplication>
#include <cstring>

#include "app/shell_globals.h"
#include "app/test_page_run.h"
#include "controls/hover_button.h"
#include "devio/port_claim.h"
#include "devio/usb_port_map.h"
#include "sim/drive/vx_controller.h"
#include "tests/core/app/run_page_fixture.h"
#include "tests/support/held_port_read.h"

namespace {

using runpage::RunPageTest;

class AutoDetectTest : public RunPageTest {
  protected:
    void SetUp() override {
        RunPageTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Init());
        page_->RunState().autoTest.Clear();
    }
    void Scan() {
        ScanDevice(*page_);
        QCoreApplication::processEvents();
    }
    const AutoTestState& At() const { return page_->RunState().autoTest; }
    std::string Row(int port) const { return g_TestPageScan.rowText[port]; }
    std::string Tile(int port) const { return page_->PortTile(port)->caption().toStdString(); }
};

// One drive on the first disk, as each kind of drive shows on its port.
TEST_F(AutoDetectTest, EachKindOfDriveShowsItsStateOnItsPort) {
    struct Case {
        const char* name;
        std::string drive;
        const char* status;  // the status cell
        const char* tile;
        int ready;
    };
    const Case cases[] = {
        {"healthy", HealthyDrive(0), "Ready", "488386 M", 1},
        // the discovery takes it, but no entry names a known maker
        {"no valid flash ID", HealthyDrive(0, "FlashId=11 22 33 44 55 66 00 00\n"),
         "FlashID is invalid!!", "X", 0},
        // found, but it stops answering at the flash-ID read
        {"hangs", HealthyDrive(0, "HangOpcode=0x20\nTimeoutMicrosPerSecond=0\n"), "No Card !", "N",
         0},
        // a controller in its ROM code reports 1024 MB and has no serial yet
        {"ROM code", "[Drive0]\nController=VX7093\n", "Ready", "1024 M", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRig(c.drive);
        page_->RunState().autoTest.Clear();
        for (auto& row : PortDriveSerialTable) std::memset(row, 0, sizeof row);
        Scan();
        EXPECT_EQ(Cell(1, g_StatusColumn), c.status);
        EXPECT_EQ(Tile(1), c.tile);
        EXPECT_EQ(PortCardFlags[1], c.ready);
        EXPECT_EQ(At().detected[1], c.ready);
        EXPECT_EQ(At().present[1], 1);
        EXPECT_EQ(g_PortLaunch[1].state.load(), 0);
        // Nothing on the other ports, never shown.
        EXPECT_EQ(At().present[2], 0);
        EXPECT_EQ(g_TestPageScan.tileText[2], "");
    }
}

TEST_F(AutoDetectTest, AReadyDriveShowsItsSerialNumberMakerAndCapacity) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1));
    Scan();
    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        char serial[32];
        std::snprintf(serial, sizeof serial, "SIM%04d             ", port - 1);
        EXPECT_STREQ(PortDriveSerialTable[port - 1], serial);
        EXPECT_EQ(Cell(port, g_SerialColumn), serial);
        EXPECT_EQ(Cell(port, g_CapacityColumn), "488386 M");
        EXPECT_EQ(Cell(port, g_ColumnIndex[6]), FlashMakerName(g_DriveFlashId[0]));
        EXPECT_EQ(Cell(port, g_ColumnIndex[7]), "0");
        EXPECT_EQ(At().driveId[port], port - 1);
        ASSERT_NE(At().reply[static_cast<size_t>(port)], nullptr);
        // The reply kept for the port is its own drive's flash ID.
        EXPECT_EQ(std::memcmp(At().reply[static_cast<size_t>(port)].get() + 48, g_DriveFlashId, 6),
                  0);
    }
}

// What Keep SN gives a drive is what the scan read from it: an IDENTIFY the
// drive answered without filling, or with noise, leaves its port no serial,
// and the serial an earlier drive on the port gave is not kept for it.
TEST_F(AutoDetectTest, AnIdentifyTheDriveDidNotFillLeavesItsPortNoSerial) {
    for (const char* fault : {"Random", "Blank", "Echo"}) {
        SCOPED_TRACE(fault);
        LoadRig(HealthyDrive(0, std::string("ReplyFaultOpcode=0x3F\nReplyFault=") + fault + "\n"));
        page_->RunState().autoTest.Clear();
        std::snprintf(PortDriveSerialTable[0], sizeof PortDriveSerialTable[0], "%-20s",
                      "EARLIER DRIVE");
        Scan();
        ASSERT_EQ(PortCardFlags[1], 1);
        EXPECT_STREQ(PortDriveSerialTable[0], "");
    }
}

TEST_F(AutoDetectTest, AZeroCapacityDriveSaysSoInItsStatus) {
    LoadRig(HealthyDrive(5));
    // A controller in its ROM code that reports no sectors at all.
    sim::VxProfile profile;
    profile.romCapacity = 0;
    rig_->Add(0, std::make_shared<sim::Drive>(sim::DriveConfig{},
                                              std::make_unique<sim::VxController>(profile)));
    Scan();
    ASSERT_EQ(PortDriveTable[1], 0);
    EXPECT_EQ(Tile(1), "0 M");
    EXPECT_EQ(Cell(1, g_CapacityColumn), "0 M");
    EXPECT_EQ(Cell(1, g_StatusColumn), "Can't Detect Drive!!");
    EXPECT_EQ(Cell(2, g_StatusColumn), "Ready");
}

// A port that runs is left as it is: its drive is not scanned, its tables
// stay, and the next drive takes another port.
TEST_F(AutoDetectTest, ARunningPortKeepsItsDriveAndTables) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1));
    Scan();
    ASSERT_EQ(PortCardFlags[1], 1);
    g_PortLaunch[1].state = 1;
    PortStepCodes[0] = 77;
    g_TestPageScan.rowText[1] = "running";
    rig_->Unplug(0);  // a running drive the scan would see as gone
    Scan();
    EXPECT_EQ(PortCardFlags[1], 1);
    EXPECT_EQ(PortFoundFlags[1], 1);
    EXPECT_EQ(PortDriveTable[1], 0);
    EXPECT_EQ(PortStepCodes[0].load(), 77u);
    EXPECT_EQ(Row(1), "running");
    EXPECT_EQ(g_PortLaunch[1].state.load(), 1);
    EXPECT_EQ(PortDriveTable[2], 1);
    EXPECT_EQ(PortCardFlags[2], 1);
    g_PortLaunch[1].state = 0;
}

// Drives come and go: a port shows a drive once, forgets it when it goes,
// and a drive keeps its port when the one before it leaves.
TEST_F(AutoDetectTest, DrivesThatComeAndGoKeepTheirPorts) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1));
    Scan();
    ASSERT_EQ(At().detected[1], 1);
    ASSERT_EQ(At().detected[2], 1);

    // Detected before: the scan leaves the rows alone.
    g_TestPageScan.rowText[2] = "kept";
    g_PortLaunch[1].state = 2;  // its run ended
    rig_->Unplug(0);
    Scan();
    EXPECT_EQ(At().present[1], 0);
    EXPECT_EQ(At().detected[1], 0);
    EXPECT_EQ(Tile(1), "N");
    EXPECT_EQ(Cell(1, g_StatusColumn), "");
    EXPECT_EQ(g_PortLaunch[1].state.load(), 0) << "a new drive there runs";
    EXPECT_EQ(At().detected[2], 1);
    EXPECT_EQ(PortDriveTable[2], 1) << "the second drive stays on port 2";
    EXPECT_EQ(Row(2), "kept");

    LoadRig(HealthyDrive(0) + HealthyDrive(1));
    Scan();
    EXPECT_EQ(PortDriveTable[1], 0);
    EXPECT_EQ(At().detected[1], 1);
    EXPECT_EQ(Cell(1, g_StatusColumn), "Ready");
    EXPECT_EQ(PortDriveTable[2], 1);
}

TEST_F(AutoDetectTest, TheMakerColumnNamesTheCellTypeWhenTheReplyMarksIt) {
    struct Case {
        uint8_t maker, byte9, byte42;
        const char* text;
    };
    const Case cases[] = {
        {0x2C, 0x00, 0xC0, "MICRON"},
        {0x98, 0x80, 0x40, "TOSHIBA- (MLC)"},
        {0xAD, 0x80, 0x80, "HYNIX- (TLC)"},
        {0xEC, 0x80, 0x00, "SAMSUNG- (SLC)"},
        {0x9B, 0x80, 0xC0, "YMTC- (MLC)"},
        {0x12, 0x80, 0x80, "- (TLC)"},
        {0x12, 0x00, 0x00, ""},
    };
    for (const Case& c : cases) {
        uint8_t reply[1024] = {};
        reply[9] = c.byte9;
        reply[42] = c.byte42;
        EXPECT_EQ(FlashMakerText(c.maker, reply), c.text) << int{c.maker};
    }
}

TEST_F(AutoDetectTest, ADriveFindsAFreePortThatNoOtherDriveHeld) {
    AutoTestState& at = page_->RunState().autoTest;
    at.portCount = 4;
    at.disk[1] = 7;
    at.disk[3] = 5;
    EXPECT_EQ(PortForDrive(*page_, 5), 3) << "its own port";
    EXPECT_EQ(PortForDrive(*page_, 2), 2) << "port 1 is drive 7's";
    g_PortLaunch[2].state = 1;
    EXPECT_EQ(PortForDrive(*page_, 2), 4);
    g_PortLaunch[4].state = 1;
    EXPECT_EQ(PortForDrive(*page_, 2), 1) << "drive 7's port when nothing else is free";
    PortFoundFlags[1] = 1;
    EXPECT_EQ(PortForDrive(*page_, 2), 3);
    PortFoundFlags[3] = 1;
    EXPECT_EQ(PortForDrive(*page_, 2), 255);
    g_PortLaunch[2].state = 0;
    g_PortLaunch[4].state = 0;
}

// Fixed-port mode: the auto-test scan's round while port 1 runs and its run
// waits inside a command (the flash ID's block written, its reply not yet
// read back). The round's walk of the USB disks knocks only the disks no
// one holds: port 1's drive gets no command of the round, its run reads its
// own reply, and the drive on port 2 is scanned as before.
TEST_F(AutoDetectTest, AFixedPortRoundSendsARunningPortsDriveNothing) {
    LoadRig("[UsbHost0]\nPorts=2\n[UsbHub1]\nOn=Host0.1\nPorts=4\n" +
            HealthyDrive(0, "UsbPort=Hub1.1\n") + HealthyDrive(1, "UsbPort=Hub1.2\n"));
    SettingFlags.ENABLESORTUSB = 1;
    ASSERT_EQ(SearchUsbPort(1), 1);  // the slot, as the first scan learns it
    Scan();
    ASSERT_EQ(PortCardFlags[1], 1);
    ASSERT_EQ(PortDiskTable[1], 0);
    ASSERT_EQ(PortCardFlags[2], 1);

    PortClaim run;
    ASSERT_TRUE(run.Take(1, DriveHolder("the production run")));
    const std::vector<uint8_t> own = testsupport::ReadPortFlashId(run.pass(), 1);
    ASSERT_FALSE(own.empty());
    g_PortLaunch[1].state = 1;
    sim::Drive& drive = *rig_->drive(0);
    testsupport::HeldPortRead read(drive, 1, run.pass());
    ASSERT_TRUE(read.Held());
    const uint64_t before = drive.commandCount();
    const uint64_t otherBefore = rig_->drive(1)->commandCount();
    Scan();
    const uint64_t during = drive.commandCount() - before;
    const std::vector<uint8_t> reply = read.Finish();
    g_PortLaunch[1].state = 0;

    EXPECT_EQ(during, 0u) << "the round sent the running port's drive commands";
    EXPECT_EQ(reply, own) << "the run's read got another command's reply";
    EXPECT_GT(rig_->drive(1)->commandCount(), otherBefore);
    EXPECT_EQ(PortCardFlags[2], 1) << Row(2);
}

}  // namespace
