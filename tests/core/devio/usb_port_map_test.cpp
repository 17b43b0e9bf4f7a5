/*
 * Sets up small USB trees, as rig text or as sysfs files, and checks which disks the port map
 * finds, in which slot and under which port number. The scan tests load a rig, then either call
 * the walk directly or run a scan, whose results land in global tables that the checks read. Slots
 * count from 0 and ports from 1, so slot 5 is port 6. The fixed-port tests rely on a slot keeping
 * its walk number from one scan to the next. The descriptor tests put a backend over a temporary
 * folder in place of the USB backend and clear it on teardown.
 */
#include "devio/usb_port_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "sim/drive/vx_controller.h"
#include "tests/core/devio/scan_support.h"
#include "tests/support/raw_reads.h"
#include "tests/support/test_claim.h"

namespace {

using namespace scantest;

constexpr const char* kVx = "Controller=VX7093\n";

// The extra lines go in between the section header and the UsbPort line, so each must bring its
// own newline. Passing an empty extra leaves out the Controller line, which gives a disk that does
// not answer the knock.
std::string DriveOn(int number, const std::string& place, const std::string& extra = kVx) {
    return "[Drive" + std::to_string(number) + "]\n" + extra + "UsbPort=" + place + "\n";
}

// The two vectors run in parallel: entry i of each describes slot i, so both must have the same
// length. The order is that of the walk, not that of the drive numbers or of the sections in the
// rig.
struct WalkCase {
    const char* name;
    std::string rig;
    std::vector<uint32_t> portIds;  // by slot, in walk order
    std::vector<int> drives;        // the drive each slot's name names
};

class UsbWalkTest : public ScanFixture, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(UsbWalkTest, NumbersHubPortsInWalkOrder) {
    const WalkCase& c = GetParam();
    Load(c.rig);
    // The walk fills caller-owned buffers through an array of pointers, so each pointer must be
    // aimed at its own row before the call.
    char names[kMaxPorts][kDevicePathSize] = {};
    char* pointers[kMaxPorts];
    for (int i = 0; i < kMaxPorts; ++i) pointers[i] = names[i];
    uint32_t ids[kMaxPorts] = {};
    int count = EnumerateUsbDisks(pointers, ids, 0);
    // This has to be an ASSERT: the loop below indexes the expected vectors with count, and a
    // larger count would read past their end.
    ASSERT_EQ(count, static_cast<int>(c.portIds.size()));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(ids[i], c.portIds[i]) << i;
        EXPECT_EQ(UsbPortSlotTable[i], c.portIds[i]) << i;
        std::string name = names[i];
        EXPECT_NE(name.find("usbstor"), std::string::npos) << name;
        // The # on both sides keeps drive 1 from matching the name of drive 10 or 16.
        EXPECT_NE(name.find("#rigdrive" + std::to_string(c.drives[i]) + "#"), std::string::npos)
            << name;
        EXPECT_EQ(GetDeviceNumber(names[i]), c.drives[i]);
    }
    // Slots beyond the last disk found must read 0, the value of a free slot.
    for (int i = count; i < kMaxPorts; ++i) EXPECT_EQ(UsbPortSlotTable[i], 0u) << i;
}

// The ports of a hub are numbered in one run before the walk goes down into the hubs on them. In
// HubsDepthFirst the root ports take 1 and 2, HubA 3 and 4, HubC below it 5 and 6, and only then
// HubB 7 and 8. So HubC.2 is 6 and HubB.1 is 7. Empty ports and ports whose device is passed over
// still use up their number, and a second controller continues the count. The case names become
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Topologies, UsbWalkTest,
    ::testing::Values(
        WalkCase{"DiskOnPort3OfTheFirstRootHub",
                 "[UsbHost0]\nPorts=4\n" + DriveOn(0, "Host0.3"),
                 {3},
                 {0}},
        WalkCase{"BehindAHubOnRootPort2",
                 "[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.2\nPorts=4\n" + DriveOn(4, "HubA.3"),
                 {5},
                 {4}},
        WalkCase{"SecondControllerGoesOnFromTheFirst",
                 "[UsbHost0]\nPorts=2\n[UsbHost1]\nPorts=3\n" + DriveOn(1, "Host1.2"),
                 {4},
                 {1}},
        WalkCase{"AllPortsOfAHubBeforeItsHubs",
                 "[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.1\nPorts=4\n" + DriveOn(0, "Host0.2") +
                     DriveOn(1, "HubA.4"),
                 {2, 6},
                 {0, 1}},
        WalkCase{"HubsDepthFirst",
                 "[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.1\nPorts=2\n[UsbHubB]\nOn=Host0.2\n"
                 "Ports=2\n[UsbHubC]\nOn=HubA.1\nPorts=2\n" +
                     DriveOn(7, "HubB.1") + DriveOn(3, "HubC.2"),
                 {6, 7},
                 {3, 7}},
        WalkCase{"NoVendorIdIsNoDevice",
                 "[UsbHost0]\nPorts=3\n" +
                     DriveOn(0, "Host0.1", std::string(kVx) + "UsbId=0000:0000\n") +
                     DriveOn(1, "Host0.3"),
                 {3},
                 {1}},
        WalkCase{"ADiskThatDoesNotKnockIsNotTaken",
                 "[UsbHost0]\nPorts=2\n" + DriveOn(0, "Host0.1", "") + DriveOn(1, "Host0.2"),
                 {2},
                 {1}},
        WalkCase{"NoControllerNoDisks", DriveOn(0, "Host0.1").substr(0, 9), {}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ScanFixture, TheWalkLogsEveryDeviceItMeetsAndStopsAtSixteenDisks) {
    std::string rig = "[UsbHost0]\nPorts=5\n";
    for (int hub = 1; hub <= 5; ++hub) {
        rig +=
            "[UsbHub" + std::to_string(hub) + "]\nOn=Host0." + std::to_string(hub) + "\nPorts=4\n";
    }
    // Drives fill the hubs four at a time: drive 6 sits on Hub2.3 and drive 16, the seventeenth,
    // on Hub5.1.
    for (int d = 0; d < 17; ++d) {
        rig += DriveOn(d, "Hub" + std::to_string(d / 4 + 1) + "." + std::to_string(d % 4 + 1));
    }
    rig += DriveOn(17, "Hub5.2", "");  // answers no knock
    Load(rig);
    char names[kMaxPorts][kDevicePathSize] = {};
    char* pointers[kMaxPorts];
    for (int i = 0; i < kMaxPorts; ++i) pointers[i] = names[i];
    uint32_t ids[kMaxPorts] = {};
    ASSERT_EQ(EnumerateUsbDisks(pointers, ids, 0), 16);
    // Root ports take 1 to 5, hub 1 takes 6 to 9, hub 2 10 to 13, hub 3 14 to 17 and hub 4 18 to
    // 21. The sixteen drives taken therefore have the numbers 6 to 21 without a gap.
    EXPECT_EQ(ids[0], 6u);    // after the five root ports
    EXPECT_EQ(ids[15], 21u);  // the last port of hub 4
    std::string log = testsupport::TempDir::read(dir_ / "FixPortHubCreatName.txt");
    EXPECT_NE(log.find("#rigdrive16#"), std::string::npos) << "the 17th disk is met, not taken";
    EXPECT_NE(log.find("#rigdrive17#"), std::string::npos) << "the silent disk is logged too";
    // The trailing \r shows that the interface class ends the logged name, with nothing appended
    // to it.
    EXPECT_NE(log.find("#rigdrive0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}\r"), std::string::npos);
}

// ---- fixed-port mode ----

class FixedPortTest : public ScanFixture {
  protected:
    void SetUp() override {
        ScanFixture::SetUp();
        SettingFlags.ENABLESORTUSB = 1;
        std::snprintf(SettingFlags.FixUsbPortFile, sizeof SettingFlags.FixUsbPortFile,
                      "C:\\VRX_Port_Info\\FixUsbPort.set");
    }

    // Sixteen drives behind four 4-port hubs on a 5-port root hub (the fifth
    // root port holds an empty hub). Drive numbers run against the hub
    // order, so that only the walk can put them in port order.
    static std::string SixteenDrives() {
        std::string rig = "[UsbHost0]\nPorts=5\n";
        for (int hub = 1; hub <= 5; ++hub) {
            rig += "[UsbHub" + std::to_string(hub) + "]\nOn=Host0." + std::to_string(hub) +
                   "\nPorts=4\n";
        }
        for (int i = 0; i < 16; ++i) {
            // For i = 5 this puts drive 10 on Hub2.2. Five root ports, four ports of hub 1 and two
            // of hub 2 make that walk port 11, which lands in slot 5 and comes out as port 6. In
            // general, i gives walk port 6 + i, port i + 1 and drive 15 - i.
            rig += DriveOn(15 - i,
                           "Hub" + std::to_string(i / 4 + 1) + "." + std::to_string(i % 4 + 1));
        }
        return rig;
    }

    // Builds the (port, drive) pairs that ReadyPorts should return for SixteenDrives. The skip
    // list holds port numbers, counted from 1, not slots or drives: {6} drops the pair (6, 10) and
    // leaves the other pairs with their numbers unchanged.
    static std::vector<std::pair<int, int>> Expected(std::vector<int> skip = {}) {
        std::vector<std::pair<int, int>> ports;
        for (int i = 0; i < 16; ++i) {
            if (std::find(skip.begin(), skip.end(), i + 1) == skip.end()) {
                ports.push_back({i + 1, 15 - i});
            }
        }
        return ports;
    }
};

TEST_F(FixedPortTest, SixteenDrivesBehindHubsComeOutAsPorts1To16EveryTime) {
    Load(SixteenDrives());
    // The repeated scans show that known walk numbers are matched to the slots they already have.
    // If a scan appended them again, the second round would find no free slot.
    for (int round = 0; round < 3; ++round) {
        Scan();
        EXPECT_EQ(searchResult_, 1);
        ASSERT_EQ(ReadyPorts(), Expected()) << "round " << round;
        for (int port = 1; port <= 16; ++port) EXPECT_EQ(State(port), "Ready") << port;
    }
    EXPECT_TRUE(prompter_.shown().empty());
    for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(UsbPortSlotTable[slot], 6u + slot) << slot;
}

TEST_F(FixedPortTest, UnpluggingAndPluggingBetweenScansKeepsEveryPortNumber) {
    Load(SixteenDrives());
    Scan();
    ASSERT_EQ(ReadyPorts(), Expected());
    // Fetched before the unplug, because its configuration is needed afterwards to build the
    // replacement on the same USB port.
    auto drive10 = rig_->drive(10);  // on port 6
    rig_->Unplug(10);
    Scan();
    EXPECT_EQ(ReadyPorts(), Expected({6}));
    EXPECT_EQ(State(6), "");
    DriveHandle handle;
    // Port 6 has no disk now, so the open must fail rather than reach a neighbour's drive. The
    // temporary claim lives until the end of the full expression and so covers the whole call.
    EXPECT_EQ(OpenDriveHandle(testsupport::TestClaim(6).pass(), 6, &handle, 1), 0);

    sim::DriveConfig config = drive10->config();
    // A new drive object with the old configuration stands for plugging in again. It returns to
    // walk port 11, which slot 5 still holds, so it becomes port 6 again instead of taking another
    // slot.
    rig_->Add(10, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>()));
    Scan();
    EXPECT_EQ(ReadyPorts(), Expected());
    EXPECT_EQ(State(6), "Ready");
}

// A drive that drops off the bus while its port runs (a reset in the run)
// keeps its port: the scan leaves running ports alone.
TEST_F(FixedPortTest, AScanDuringARunLeavesTheRunningPortsSlotAlone) {
    Load(SixteenDrives());
    Scan();
    ASSERT_EQ(ReadyPorts(), Expected());
    char name[kDevicePathSize];
    // The name is copied out because the table entry itself is what the next scan could overwrite.
    std::memcpy(name, UsbDiskTable.names[5], sizeof name);
    // The two running marks are indexed differently: g_PortLaunch by port number, PortRunningFlags
    // by slot. Port 6 therefore needs index 6 in one and index 5 in the other.
    g_PortLaunch[6].state = 1;  // port 6 (slot 5, drive 10) runs
    PortRunningFlags[5] = 1;
    auto drive10 = rig_->drive(10);
    rig_->Unplug(10);
    Scan();
    // Port 6 still counts as ready although its drive is off the bus: the scan neither clears nor
    // refills the entries of a running port. The name, the valid flag and the walk number 11 must
    // all survive, as the reopen below depends on them.
    EXPECT_EQ(ReadyPorts(), Expected());
    EXPECT_STREQ(UsbDiskTable.names[5], name);
    EXPECT_EQ(g_UsbSlotValid[5], 1u);
    EXPECT_EQ(UsbPortSlotTable[5], 11u);

    // Back on the bus, the run reopens it on its own port.
    rig_->Add(
        10, std::make_shared<sim::Drive>(drive10->config(), std::make_unique<sim::VxController>()));
    DriveHandle handle;
    EXPECT_EQ(OpenDriveHandle(testsupport::TestClaim(6).pass(), 6, &handle, 1), 1);
    CloseDriveHandle(6, handle, 1);
    // Both marks go back to idle, so that the port does not stay marked as running in the globals
    // once the test is done.
    g_PortLaunch[6].state = 0;
    PortRunningFlags[5] = 0;
}

TEST_F(FixedPortTest, AFullFixtureScansItsKnownPortsAndRefusesOnlyANewDisk) {
    Load(SixteenDrives());
    Scan();
    // Saving and loading again turns the sixteen slots just scanned into known fixed ports, which
    // leaves no slot free for a new walk number.
    ASSERT_EQ(SaveFixedUsbPortSlots(SettingFlags.FixUsbPortFile), 1);
    ASSERT_EQ(LoadFixedUsbPortSlots(SettingFlags.FixUsbPortFile), 16);
    EXPECT_EQ(FixedPortCount.load(), 16);

    // A seventeenth drive on the empty hub, and a drive pulled off port 2.
    sim::DriveConfig config;
    // Hub5.1 is walk port 22, just past the numbers 6 to 21 that the slots hold.
    config.usbPort = "Hub5.1";
    rig_->Add(20, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>()));
    // Drive 14 sits on Hub1.2, walk port 7, slot 1. Its slot stays reserved for that number while
    // the drive is away, so the new disk may not move into port 2 and the fixture still counts as
    // full.
    rig_->Unplug(14);
    Scan();
    EXPECT_EQ(searchResult_, 1);
    EXPECT_EQ(ReadyPorts(), Expected({2}));
    // One new disk gives exactly one message, and the scan still succeeds for the fifteen drives
    // it knows.
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(prompter_.shown()[0].text,
              "Fixed USB Port number exceed maximum port index!\r\nIf want fixed port again, "
              "please delete original file \\VRX_Port_Info\\FixUsbPort.set");
    EXPECT_EQ(rig_->drive(20)->commandCount(), 5u) << "the walk's knock only";
}

TEST_F(FixedPortTest, ADiskThatVanishesAfterTheWalkIsNotScanned) {
    Load(SixteenDrives());
    // These calls take the scan apart to open a gap between the walk and the first open. The
    // tables are cleared first and the drives rescanned before the search fills the slots.
    ClearPortScanTables();
    RescanDrives();
    ASSERT_EQ(SearchUsbPort(1), 1);
    rig_->Unplug(15);  // slot 0, between the walk and its open
    uint8_t reply[1024];
    // Slot 0 still has the name the walk stored, but the device behind it is gone, so the result
    // is 0. Slot 1 is untouched by that and gives 2. Slot 16 is one past the last valid index and
    // must be refused.
    EXPECT_EQ(ScanSingleUsbDevice(0, 'C', 0, reply), 0);
    EXPECT_EQ(ScanSingleUsbDevice(1, 'C', 1, reply), 2);
    EXPECT_EQ(PortFoundFlags[1], 0);
    EXPECT_EQ(ScanSingleUsbDevice(16, 'C', 16, reply), 0) << "no slot 16";
}

TEST_F(FixedPortTest, AMovedDriveTakesTheNextFreeSlot) {
    Load("[UsbHost0]\nPorts=4\n" + DriveOn(0, "Host0.1") + DriveOn(1, "Host0.2"));
    Scan();
    ASSERT_EQ(ReadyPorts(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}}));
    sim::DriveConfig config = rig_->drive(0)->config();
    rig_->Unplug(0);
    config.usbPort = "Host0.4";
    rig_->Add(0, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>()));
    Scan();
    // Host0.4 is walk number 4, which no slot holds. Slot 0 still keeps number 1 for the empty
    // Host0.1, and slot 1 has number 2, so the drive goes to slot 2 and changes from port 1 to
    // port 3.
    EXPECT_EQ(ReadyPorts(), (std::vector<std::pair<int, int>>{{2, 1}, {3, 0}}));
    EXPECT_EQ(UsbPortSlotTable[0], 1u) << "the old slot keeps its place in the file";
    EXPECT_EQ(UsbPortSlotTable[2], 4u);
}

TEST_F(FixedPortTest, TheFixedPortFileLeavesBadSlotsFree) {
    std::string file = SettingFlags.FixUsbPortFile;
    ASSERT_EQ(platform::fs::CreateDirectories("C:\\VRX_Port_Info"), 1);
    // Only indexes 0 and 15 are usable. The others fail for one reason each: no number, a negative
    // number, a walk number already held by slot 0, a value beyond 32 bits, trailing text, and an
    // index past slot 15. A bad entry leaves its own slot at 0 and does not stop the entries after
    // it from loading.
    const char* entries[][2] = {{"PORTINDEX0", "5"},           {"PORTINDEX1", "abc"},
                                {"PORTINDEX2", "-3"},          {"PORTINDEX3", "5"},
                                {"PORTINDEX4", "99999999999"}, {"PORTINDEX5", "12x"},
                                {"PORTINDEX15", "7"},          {"PORTINDEX16", "9"}};
    for (auto& [key, value] : entries) {
        ASSERT_EQ(platform::WritePrivateProfileString("INITIAL", key, value, file.c_str()), 1);
    }
    EXPECT_EQ(LoadFixedUsbPortSlots(file.c_str()), 2);
    EXPECT_EQ(FixedPortCount.load(), 2);
    uint32_t expected[kMaxPorts] = {};
    expected[0] = 5;
    expected[15] = 7;
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        EXPECT_EQ(UsbPortSlotTable[slot], expected[slot]) << slot;
    }

    std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
    UsbPortSlotTable[3] = 12;
    UsbPortSlotTable[9] = 40;
    testsupport::TempDir other;
    // The sub folder is not created here, so the save has to make it before it can write.
    std::string saved = other.path() + "/sub/FixUsbPort.set";
    ASSERT_EQ(SaveFixedUsbPortSlots(saved.c_str()), 1);
    EXPECT_EQ(testsupport::GetPrivateProfileInt("INITIAL", "PORTINDEX3", -1, saved.c_str()), 12);
    EXPECT_EQ(testsupport::GetPrivateProfileInt("INITIAL", "PORTINDEX9", -1, saved.c_str()), 40);
    // The default of -1 coming back shows that a free slot gets no key at all, rather than a key
    // with the value 0.
    EXPECT_EQ(testsupport::GetPrivateProfileInt("INITIAL", "PORTINDEX0", -1, saved.c_str()), -1);
    // The table is filled with a non-zero pattern so that a slot the load fails to clear would
    // show. Slots without a key in the file must come back as 0.
    std::memset(UsbPortSlotTable, 0xAB, sizeof UsbPortSlotTable);
    EXPECT_EQ(LoadFixedUsbPortSlots(saved.c_str()), 2);
    EXPECT_EQ(UsbPortSlotTable[3], 12u);
    EXPECT_EQ(UsbPortSlotTable[9], 40u);
    EXPECT_EQ(UsbPortSlotTable[0], 0u);
}

TEST_F(FixedPortTest, KnownSlotsFromTheFileGiveTheirPortsAtOnce) {
    Load(SixteenDrives());
    // The file knows port 9 for the drive on walk port 18 (hub 4, port 1).
    UsbPortSlotTable[8] = 18;
    FixedPortCount = 1;
    Scan();
    // Walk port 18 belongs to i = 12 in SixteenDrives, which is drive 3. Without the known slot it
    // would have come out as port 13. The other fifteen drives fill the remaining slots, so
    // sixteen ports are found.
    ASSERT_EQ(PortCardFlags[9], 1);
    EXPECT_EQ(PortDiskTable[9], 3);
    EXPECT_EQ(g_PortFoundCount, 16u);
}

TEST(UsbPortSetPathTest, IsInTheProgramFolderAndNeverCut) {
    testsupport::TempDir dir;
    platform::fs::SetProgramFolderForTesting(dir.path());
    char out[600];
    int n = GetUsbPortSetPath(out, sizeof out);
    EXPECT_EQ(std::string(out), dir.path() + "\\USBPort.Set");
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    // Starts out non-empty so that the check can tell a cleared buffer from an untouched one. When
    // the path does not fit, the result is 0 and an empty string, never a shortened path that
    // would name some other file.
    char tiny[4] = "abc";
    EXPECT_EQ(GetUsbPortSetPath(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
    platform::fs::SetProgramFolderForTesting("");
}

}  // namespace

namespace {

TEST(UsbDescriptionTest, EnhancedHostControllerText) {
    // Exactly one character, whichever it is, may stand between "2.0" and "Enhanced". "USB
    // 2.0-Enhanced" is 16 characters long and so sits right on the minimum length.
    const std::pair<const char*, int> cases[] = {
        {"Intel(R) USB 2.0 Enhanced Host Controller", 1},
        {"Standard USB 2.0 eXtensible Host Controller", 0},
        {"USB 2.0-Enhanced", 1},
        {"2.0 Enhanced", 0},  // shorter than 16
        {"USB 1.1 Enhanced Host Controller", 0},
        {"USB 2.0  Enhanced Host Controller", 0},  // two characters between
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(IsEnhancedHostController(text, std::strlen(text)), expected) << text;
    }
    // A null text must give 0 even when the length passed with it is not zero.
    EXPECT_EQ(IsEnhancedHostController(nullptr, 40), 0);
}

TEST(UsbDescriptionTest, ConfigDescriptorStringsWithinItsLength) {
    // A configuration (9 bytes) and one interface (9 bytes), total 18.
    std::vector<uint8_t> d = {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 0};
    // The result is 1 when a descriptor names a string, that is, when a string index is not 0.
    // Here both indexes, byte 6 for the configuration and byte 17 for the interface, are 0.
    EXPECT_EQ(ParseConfigDescriptor(d.data(), d.size()), 0);
    d[17] = 3;  // iInterface
    EXPECT_EQ(ParseConfigDescriptor(d.data(), d.size()), 1);
    // Byte 17 holds 3 at this point, but with 17 bytes the interface is one byte short of its
    // stated 9, so it must not be read.
    EXPECT_EQ(ParseConfigDescriptor(d.data(), 17), 0) << "the interface is cut off";
    d[17] = 0;
    d[6] = 2;  // iConfiguration
    EXPECT_EQ(ParseConfigDescriptor(d.data(), d.size()), 1);
    // The total claims 65535 bytes where 11 exist, and the descriptor after the configuration has
    // length 0, which would give a parser no step forward. The size passed in must win over the
    // total, and the parse must end.
    std::vector<uint8_t> lying = {9, 2, 0xFF, 0xFF, 1, 1, 0, 0x80, 50, 0, 4};
    EXPECT_EQ(ParseConfigDescriptor(lying.data(), lying.size()), 0);
}

TEST_F(ScanFixture, KeepSlotsWalkAddsOnlyTheDisksTheCallerDoesNotKnow) {
    Load("[UsbHost0]\nPorts=4\n" + DriveOn(0, "Host0.1") + DriveOn(1, "Host0.2") +
         DriveOn(2, "Host0.4"));
    char names[kMaxPorts][kDevicePathSize] = {};
    char* pointers[kMaxPorts];
    for (int i = 0; i < kMaxPorts; ++i) pointers[i] = names[i];
    uint32_t ids[kMaxPorts] = {};
    ASSERT_EQ(EnumerateUsbDisks(pointers, ids, 0), 3);
    // The caller knows drive 1 only, at its fourth entry.
    char known[kMaxPorts][kDevicePathSize] = {};
    char* knownPointers[kMaxPorts];
    for (int i = 0; i < kMaxPorts; ++i) knownPointers[i] = known[i];
    uint32_t knownIds[kMaxPorts] = {};
    // Entry 3 rather than entry 0 is used, so that the gaps before a known disk have to be filled
    // around it.
    std::memcpy(known[3], names[1], kDevicePathSize);
    knownIds[3] = ids[1];
    // The port counter is global and is cleared before this walk, so that the numbers expected
    // below, 1 and 4, again count from the first root port.
    UsbWalkPortCounter = 0;
    // The result counts the known disk as well as the two added. Drives 0 and 2 go to the first
    // free entries, 0 and 1, entry 2 stays empty, and drive 1 keeps entry 3.
    EXPECT_EQ(EnumerateUsbDisksKeepSlots(knownPointers, knownIds, 0), 3);
    EXPECT_STREQ(known[0], names[0]);
    EXPECT_EQ(knownIds[0], 1u);
    EXPECT_STREQ(known[1], names[2]);
    EXPECT_EQ(knownIds[1], 4u);
    EXPECT_STREQ(known[3], names[1]);
    EXPECT_EQ(known[2][0], '\0');

    char paths[2][1024] = {};
    char* pathPointers[2] = {paths[0], paths[1]};
    // Three disks are present but there is room for two paths, so the call must stop at the count
    // it is given. The order matches that of the walk.
    EXPECT_EQ(GetDeviceInterfacePaths(platform::usb::kDiskInterfaceClass, pathPointers, 2,
                                      sizeof paths[0]),
              2);
    EXPECT_STREQ(paths[1], names[1]);
    EXPECT_EQ(GetDeviceInterfacePaths("{00000000-0000-0000-0000-000000000000}", pathPointers, 2,
                                      sizeof paths[0]),
              0);
}

}  // namespace

// ---- the descriptor walk and the driver keys, on a machine's sysfs ----

namespace {

// Raw descriptors as the kernel hands them out: the device descriptor, then
// the configuration with its first interface and first endpoint.
std::string Descriptors(uint8_t interfaceClass, uint8_t subclass, uint8_t protocol,
                        uint16_t maxPacket) {
    // The total length of 32 is 9 + 9 + 7 + 7. The packet size is stored low byte first, so 512
    // becomes 0x00, 0x02. Tests that patch single bytes rely on the configuration starting at
    // offset 18.
    const uint8_t raw[] = {
        18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x2D, 0x15, 0x78, 0x05, 0, 1, 1, 2, 3, 1,
        // configuration: 9 + interface 9 + two endpoints of 7
        9, 2, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, interfaceClass, subclass, protocol, 0, 7, 5,
        0x81, 2, static_cast<uint8_t>(maxPacket), static_cast<uint8_t>(maxPacket >> 8), 0, 7, 5,
        0x02, 2, static_cast<uint8_t>(maxPacket), static_cast<uint8_t>(maxPacket >> 8), 0};
    // The explicit size is needed because the data contains zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

// Bus 1: a 4-port hub on root port 1 with a high-speed SATA bridge on its
// port 3 and a keyboard on root port 2. Bus 2: a full-speed stick on its
// port 1. Bus 3: a full-speed stick that is no bulk-only device.
class DescriptorWalkTest : public ::testing::Test {
  protected:
    // Device names follow sysfs: usb1 is the root hub of bus 1, 1-1 the device on its port 1, and
    // 1-1.3 the device on port 3 of that hub. The backend is set last, when the tree is in place.
    void SetUp() override {
        Device("usb1", "09", 2, 1, "");
        Device("usb2", "09", 1, 1, "");
        Device("usb3", "09", 1, 1, "");
        Device("1-1", "09", 4, 2, "");
        Device("1-1.3", "00", 0, 5, Descriptors(8, 6, 0x50, 512));
        Device("1-2", "00", 0, 3, Descriptors(3, 1, 1, 8));
        Device("2-1", "00", 0, 7, Descriptors(8, 6, 0x50, 64));
        Device("3-1", "00", 0, 4, Descriptors(8, 6, 0x62, 64));  // UAS, not bulk-only
        platform::usb::SetBackend(platform::usb::MakeSysfsBackend(dir_.path()));
    }
    // Runs before the members are destroyed, so the backend is dropped while the folder it was
    // built on still exists.
    void TearDown() override { platform::usb::SetBackend(nullptr); }

    void Device(const std::string& name, const char* cls, int ports, int devnum,
                const std::string& descriptors) {
        const std::string at = "sys/bus/usb/devices/" + name + "/";
        dir_.write(at + "idVendor", "152d\n");
        dir_.write(at + "idProduct", "0578\n");
        dir_.write(at + "bDeviceClass", std::string(cls) + "\n");
        dir_.write(at + "maxchild", std::to_string(ports) + "\n");
        dir_.write(at + "devnum", std::to_string(devnum) + "\n");
        // The hubs pass no descriptors and get no such file; they are described by their class and
        // port count.
        if (!descriptors.empty()) dir_.write(at + "descriptors", descriptors);
    }

    testsupport::TempDir dir_;
};

TEST_F(DescriptorWalkTest, ConnectionDescriptorIsTheConfigurationWithItsInterfaces) {
    const std::vector<uint8_t> bridge = GetConnectionDescriptor("\\\\.\\1-1", 3, 0);
    // The first 18 bytes are the device descriptor, which the call does not hand out.
    const std::string raw = Descriptors(8, 6, 0x50, 512).substr(18);
    EXPECT_EQ(bridge, std::vector<uint8_t>(raw.begin(), raw.end()));
    struct Case {
        const char* hub;
        int port, index;
    };
    const Case none[] = {
        {"\\\\.\\1-1", 3, 1},                          // one configuration only
        {"\\\\.\\1-1", 1, 0},                          // an empty port
        {"\\\\.\\1-1", 5, 0},                          // no such port
        {"\\\\.\\1-1", 0, 0},   {"\\\\.\\9-9", 1, 0},  // no such hub
        {"\\\\.\\1-1.3", 1, 0},                        // no hub at all
    };
    for (const Case& c : none) {
        EXPECT_TRUE(GetConnectionDescriptor(c.hub, c.port, c.index).empty())
            << c.hub << " port " << c.port << " index " << c.index;
    }
}

TEST_F(DescriptorWalkTest, TheWalkFindsAFullSpeedBulkOnlyDiskOnly) {
    // The bridge and the stick on bus 2 have the same descriptors except for the packet size, 512
    // against 64. That difference alone keeps the bridge out of the count.
    EXPECT_EQ(EnumerateRootHubDevices(0), 0) << "a high-speed bridge and a keyboard";
    EXPECT_EQ(EnumerateRootHubDevices(1), 1);
    EXPECT_EQ(EnumerateRootHubDevices(2), 0) << "a stick that is not bulk-only";
    EXPECT_EQ(EnumerateRootHubDevices(3), 0) << "no fourth controller";
    EXPECT_EQ(EnumerateFirstControllerDevices(), 0);
    // The second argument is the number of ports to walk, counted from port 1.
    EXPECT_EQ(EnumerateHubPortsDescriptors("\\\\.\\usb2", 1, 0), 1);
    EXPECT_EQ(EnumerateHubPortsDescriptors("\\\\.\\usb1", 2, 0), 0);
}

TEST_F(DescriptorWalkTest, TheWalkLooksBelowHubs) {
    // The full-speed stick moves onto the hub's port 4.
    std::filesystem::rename(dir_ / "sys/bus/usb/devices/2-1", dir_ / "sys/bus/usb/devices/1-1.4");
    EXPECT_EQ(EnumerateRootHubDevices(0), 1);
    EXPECT_EQ(EnumerateFirstControllerDevices(), 1);
    EXPECT_EQ(EnumerateHubPortsDescriptors("\\\\.\\1-1", 4, 1), 1);
    EXPECT_EQ(EnumerateHubPortsDescriptors("\\\\.\\1-1", 3, 1), 0) << "port 4 is not walked";
}

// What a device reports is read within its own lengths: descriptors that
// do not hold together are none at all.
TEST_F(DescriptorWalkTest, DescriptorsThatDoNotHoldTogetherAreNone) {
    const std::string good = Descriptors(8, 6, 0x50, 64);
    struct Case {
        const char* name;
        std::string raw;
        size_t configSize;  // what GetConnectionDescriptor hands out
    };
    std::string longer = good;
    // Byte 20 is the low byte of the total, which becomes 255 while only 32 bytes follow the
    // device descriptor.
    longer[18 + 2] = static_cast<char>(0xFF);  // wTotalLength beyond the file
    std::string noDevice = good;
    noDevice[1] = 2;                                   // no device descriptor first
    std::string cut = good.substr(0, 18 + 9 + 9 + 3);  // the endpoint cut off
    // The total is lowered to 21 to match the shortened data. The configuration as a whole is then
    // consistent, and only the endpoint inside it, which claims 7 bytes and has 3, is broken.
    cut[18 + 2] = 9 + 9 + 3;
    std::string zeroLength = good;
    zeroLength[18 + 9] = 0;  // an interface of length 0
    // The sizes show two separate checks. GetConnectionDescriptor compares only the total with the
    // data present, so it still hands out the 21 and 32 byte cases. The walk steps through the
    // descriptors inside and rejects those two as well.
    const Case cases[] = {
        {"total beyond the file", longer, 0},
        {"no device descriptor", noDevice, 0},
        {"endpoint cut off", cut, 21},
        {"a descriptor of length 0", zeroLength, 32},
        {"device descriptor only", good.substr(0, 18), 0},
        {"one byte", good.substr(0, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("sys/bus/usb/devices/2-1/descriptors", c.raw);
        EXPECT_EQ(EnumerateRootHubDevices(1), 0);
        EXPECT_EQ(GetConnectionDescriptor("\\\\.\\usb2", 1, 0).size(), c.configSize);
    }
    dir_.write("sys/bus/usb/devices/2-1/descriptors", good);
    // With the good bytes back the stick is found again, so the zeros above came from the
    // descriptors and not from the setup.
    EXPECT_EQ(EnumerateRootHubDevices(1), 1);
}

TEST_F(DescriptorWalkTest, DriverKeyNumberOfTheDeviceOnAHubPort) {
    // The number returned is the devnum given in SetUp: 2 for 1-1, 3 for 1-2 and 5 for 1-1.3. An
    // empty port, a port beyond the hub's last, an unknown hub and a null name all give 0.
    EXPECT_EQ(GetDeviceConnectionDriverKey("\\\\.\\usb1", 1), 2u);
    EXPECT_EQ(GetDeviceConnectionDriverKey("\\\\.\\usb1", 2), 3u);
    EXPECT_EQ(GetDeviceConnectionDriverKey("\\\\.\\1-1", 3), 5u);
    EXPECT_EQ(GetDeviceConnectionDriverKey("\\\\.\\1-1", 2), 0u) << "an empty port";
    EXPECT_EQ(GetDeviceConnectionDriverKey("\\\\.\\1-1", 9), 0u);
    EXPECT_EQ(GetDeviceConnectionDriverKey("\\\\.\\7-1", 1), 0u);
    EXPECT_EQ(GetDeviceConnectionDriverKey(nullptr, 1), 0u);
}

}  // namespace
