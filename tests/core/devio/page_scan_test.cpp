// The pages' disk walk on its own: what each page's choice of it changes
// where no page's own test reaches (the pages' tests press Scan Drive on
// rigs of plain disks and the QC pages' fixture refusal).
#include "devio/page_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devio/port_claim.h"
#include "tests/core/devio/scan_support.h"
#include "tests/support/held_port_read.h"

namespace {

using namespace scantest;

constexpr const char* kVx = "Controller=VX7093\nTimeoutMicrosPerSecond=0\n";

std::string DriveOn(int number, const std::string& place, const std::string& extra = kVx) {
    return "[Drive" + std::to_string(number) + "]\n" + extra + "UsbPort=" + place + "\n";
}

class PageScanTest : public ScanFixture {
  protected:
    void FixedPorts() {
        SettingFlags.ENABLESORTUSB = 1;
        std::snprintf(SettingFlags.FixUsbPortFile, sizeof SettingFlags.FixUsbPortFile,
                      "C:\\VRX_Port_Info\\FixUsbPort.set");
    }
    static std::vector<int> FoundPorts() {
        std::vector<int> found;
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (PortFoundFlags[port]) found.push_back(port);
        }
        return found;
    }
};

// The machine's own disk is passed over, a drive found but refused keeps its
// port, and a walk ends at its last port without touching the drives after.
TEST_F(PageScanTest, PlainDisksTakeThePortsInTurnUpToTheLast) {
    Load(std::string("[Drive0]\n") + kVx + "[Drive1]\n" + kVx + "SystemDisk=1\n" + "[Drive2]\n" +
         kVx + "ModelText=VX9999\n" + "[Drive3]\n" + kVx);
    PageDiskWalk walk;
    walk.lastPort = 2;
    ASSERT_TRUE(WalkPageScanDisks(walk));
    EXPECT_EQ(FoundPorts(), (std::vector<int>{1, 2}));
    EXPECT_EQ(PortDiskTable[1], 0);
    EXPECT_EQ(PortCardFlags[1], 1);
    EXPECT_EQ(PortDiskTable[2], 2);
    EXPECT_EQ(PortCardFlags[2], 0) << "refused, yet its port is taken";
    EXPECT_EQ(rig_->drive(1)->commandCount(), 0u);
    EXPECT_EQ(rig_->drive(3)->commandCount(), 0u);

    ASSERT_TRUE(WalkPageScanDisks(PageDiskWalk{}));
    EXPECT_EQ(FoundPorts(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(PortDiskTable[3], 3);
}

// In fixed-port mode a disk number names a slot. The identity-update scan
// and the 8P RDT page clear the ports before the slot update and so keep the
// disk numbers it gives them; the QC pages clear after it. The Assembly Verify page passes
// over the slot that bears the system disk's number.
TEST_F(PageScanTest, FixedPortsFollowEachPagesOrder) {
    FixedPorts();
    // Slots 0 and 1 hold drives 0 and 2; drive 1, the system disk, is on no port.
    Load("[UsbHost0]\nPorts=4\n" + DriveOn(0, "Host0.1") + DriveOn(2, "Host0.2") + "[Drive1]\n" +
         kVx + "SystemDisk=1\n");
    struct Case {
        bool clearFirst, skipOwnDisks;
        std::vector<int> found;
        int disk1, disk2;
    } const cases[] = {
        {false, false, {1, 2}, -1, -1},
        {true, false, {1, 2}, 0, 2},
        {false, true, {1}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clearFirst << c.skipOwnDisks);
        PageDiskWalk walk;
        walk.slotUpdate = 1;
        walk.clearFirst = c.clearFirst;
        walk.skipOwnDisksWhenFixed = c.skipOwnDisks;
        ASSERT_TRUE(WalkPageScanDisks(walk));
        EXPECT_EQ(FoundPorts(), c.found);
        EXPECT_EQ(PortDiskTable[1], c.disk1);
        EXPECT_EQ(PortDiskTable[2], c.disk2);
    }
}

// A page's Scan Drive in fixed-port mode while a run's port waits inside a
// command (its block written, its reply not yet read back): the walk's slot
// update knocks only the disks no one holds and the disk scan leaves the
// held drive alone, found on its port as in use. The held drive gets no
// command of the walk, and the run's read gets its own reply.
TEST_F(PageScanTest, TheWalkSendsADriveAnotherHolderHasNothing) {
    FixedPorts();
    Load("[UsbHost0]\nPorts=4\n" + DriveOn(0, "Host0.1") + DriveOn(1, "Host0.2"));
    PageDiskWalk learn;
    learn.slotUpdate = 1;
    ASSERT_TRUE(WalkPageScanDisks(learn));
    ASSERT_EQ(FoundPorts(), (std::vector<int>{1, 2}));

    PortClaim run;
    ASSERT_TRUE(run.Take(1, DriveHolder("the production run")));
    const std::vector<uint8_t> own = testsupport::ReadPortFlashId(run.pass(), 1);
    ASSERT_FALSE(own.empty());
    sim::Drive& drive = *rig_->drive(0);
    testsupport::HeldPortRead read(drive, 1, run.pass());
    ASSERT_TRUE(read.Held());
    const uint64_t before = drive.commandCount();
    PageDiskWalk walk;
    walk.slotUpdate = 0;
    EXPECT_TRUE(WalkPageScanDisks(walk));
    const uint64_t during = drive.commandCount() - before;
    const std::vector<uint8_t> reply = read.Finish();

    EXPECT_EQ(during, 0u) << "the walk sent the held drive commands";
    EXPECT_EQ(reply, own) << "the run's read got another command's reply";
    EXPECT_EQ(FoundPorts(), (std::vector<int>{1, 2}));
    EXPECT_EQ(PortScanFailures[1], kScanInUse);
    EXPECT_EQ(PortCardFlags[2], 1);
}

}  // namespace
