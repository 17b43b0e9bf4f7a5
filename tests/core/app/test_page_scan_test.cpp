// The Test page's drive scan on a rig of simulated drives: rows, card flags,
// marks, the ready mask, a rescan over stale rows, and the scan's guard.
#include "app/test_page_scan.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/port_rows.h"
#include "app/shell_globals.h"
#include "controls/hover_button.h"
#include "devio/usb_port_map.h"
#include "devio/vendor.h"
#include "platform/debug.h"
#include "tests/core/app/run_page_fixture.h"
#include "tests/support/raw_reads.h"

namespace {

using runpage::RunPageTest;

class ScanTest : public RunPageTest {
  protected:
    void SetUp() override {
        RunPageTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Init());
    }
    std::string Row(int port) const { return g_TestPageScan.rowText[port]; }
};

// A firmware that hangs at the scan's read: each command then ends only at
// its own time-out, whose seconds pass here in microseconds.
constexpr const char* kHangs = "HangOpcode=0x20\nTimeoutMicrosPerSecond=10\n";

std::string SixteenDrives() {
    std::string text;
    for (int i = 0; i < 16; ++i) text += RunPageTest::HealthyDrive(i);
    return text;
}

TEST_F(ScanTest, SixteenHealthyDrivesAreReadyWithTheirCapacitySerialAndBadBlocks) {
    LoadRig(SixteenDrives());
    OnButtonScanusb(*page_);

    // The kit shows every column the scan writes.
    ASSERT_GT(g_StatusColumn, 0);
    ASSERT_GT(g_CapacityColumn, 0);
    ASSERT_GT(g_SerialColumn, 0);
    ASSERT_GT(g_ColumnIndex[6], 0);
    ASSERT_GT(g_ColumnIndex[7], 0);
    for (int port = 1; port <= 16; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortCardFlags[port], 1);
        EXPECT_EQ(Row(port), "Ready");
        EXPECT_EQ(Cell(port, g_StatusColumn), "Ready");
        // 1,000,215,216 sectors / 2048.
        EXPECT_EQ(Cell(port, g_CapacityColumn), "488386 MB");
        EXPECT_EQ(g_TestPageScan.tileText[port], "488386 M");
        EXPECT_EQ(page_->PortTile(port)->caption(), "488386 M");
        // The controller's parameter block reports 0x0100 bad blocks.
        EXPECT_EQ(g_TestPageScan.badBlocks[port], 256);
        char serial[32];
        std::snprintf(serial, sizeof serial, "SIM%04d             ", port - 1);
        EXPECT_STREQ(PortDriveSerialTable[port - 1], serial);
        EXPECT_EQ(Cell(port, g_SerialColumn), serial);
        EXPECT_EQ(Cell(port, g_ColumnIndex[7]), "256");
        EXPECT_EQ(Cell(port, g_ColumnIndex[6]), FlashMakerName(g_DriveFlashId[0]));
    }
    EXPECT_EQ(g_TestPageScan.readyPortMask, 0xFFFFu);
    EXPECT_EQ(g_TestPageScan.readyMaskHigh, 0xFFFFu);
    EXPECT_EQ(g_TestPageScan.done.load(), 1);
    EXPECT_EQ(g_TestPageScan.running.load(), 0);
    // The scan kept the first valid flash ID for the run's flash check.
    const uint8_t none[6] = {};
    EXPECT_NE(std::memcmp(g_DriveFlashId, none, 6), 0);
    // The buttons are back.
    EXPECT_TRUE(page_->control(tp::IDC_SCAN)->isEnabled());
    EXPECT_TRUE(page_->control(tp::IDC_START)->isEnabled());
    EXPECT_EQ(page_->control<QAbstractButton>(tp::IDC_SCAN)->text(), "Scan Drive");
}

TEST_F(ScanTest, EachFailureKindGetsItsRowMarkAndNoCardFlag) {
    LoadRig(HealthyDrive(0) +
            // every flash-ID entry has 0xFF among bytes 1-5, though the maker is known
            HealthyDrive(1, "FlashId=2C FF 64 32 AA 04 00 00\n") +
            // a controller still in ROM code: 2,097,152 sectors, nothing more to read
            "[Drive2]\nController=VX7093\n" + HealthyDrive(3));
    page_->Check(tp::IDC_PORT_CHECK_BASE + 3, false);  // port 4's box cleared
    OnButtonScanusb(*page_);

    EXPECT_EQ(Row(1), "Ready");
    EXPECT_EQ(Row(2), "WARNING! FlashID Empty!");
    EXPECT_EQ(PortCardFlags[2], 0);
    EXPECT_EQ(PortResultMark(2), kMarkFlashIdEmpty);
    EXPECT_EQ(Row(3), "Ready");
    EXPECT_EQ(Cell(3, g_CapacityColumn), "1024 MB(romcode)");
    EXPECT_EQ(g_TestPageScan.badBlocks[3], 0) << "no parameter read outside the ISP";
    EXPECT_EQ(PortDriveSerialTable[2][0], '\0');
    // Port 4 holds a drive, but its box is cleared.
    EXPECT_EQ(Row(4), "No Card !");
    EXPECT_EQ(PortCardFlags[4], 0);
    for (int port = 5; port <= 16; ++port) {
        EXPECT_EQ(Row(port), "") << port;
        EXPECT_EQ(g_TestPageScan.tileText[port], "N") << port;
    }
    EXPECT_EQ(g_TestPageScan.readyPortMask, 1u << 0 | 1u << 2);
}

// A drive that fails the scan keeps its port and shows why, with its mark
// and a failed tile; the drives after it keep their own ports. A port whose
// box is cleared is left out whatever its drive does.
TEST_F(ScanTest, ADriveThatFailsTheScanKeepsItsPortAndShowsWhy) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1, kHangs) + HealthyDrive(2, "ModelText=VX9999\n") +
            // answers the discovery, then hangs at the page's own read
            HealthyDrive(3, std::string(kHangs) + "HangOnCount=2\n") + HealthyDrive(4) +
            HealthyDrive(5, kHangs));
    page_->Check(tp::IDC_PORT_CHECK_BASE + 5, false);  // port 6's box cleared
    OnButtonScanusb(*page_);

    struct Case {
        int port;
        const char* row;
        int mark;
        const char* tile;
        bool failed;
    };
    const Case cases[] = {
        {1, "Ready", 0, "488386 M", false},
        {2, "Read FlashID Fail!!", kMarkFlashIdNotRead, "X", true},
        {3, "Controller is not VX7092/VX7093 !!", kMarkOtherModel, "X", true},
        {4, "Read FlashID Fail!!", kMarkFlashIdNotRead, "X", true},
        {5, "Ready", 0, "488386 M", false},
        {6, "No Card !", 0, "N", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(Row(c.port), c.row);
        EXPECT_EQ(PortResultMark(c.port), c.mark);
        EXPECT_EQ(g_TestPageScan.tileText[c.port], c.tile);
        EXPECT_EQ(page_->PortTile(c.port)->caption(), c.tile);
        EXPECT_EQ(g_TestPageScan.failed[c.port], c.failed);
        EXPECT_EQ(PortFoundFlags[c.port], 1);
        EXPECT_EQ(PortDiskTable[c.port], c.port - 1) << "each drive on its own port";
    }
    EXPECT_EQ(g_TestPageScan.readyPortMask, 1u << 0 | 1u << 4);
}

// The ROM code's size is 1024 MB exactly; a drive a sector larger is a
// drive of 1024 MB, not a controller still in its ROM code. A run writes the
// cell by the same rule (the engine's suite holds the same boundaries).
TEST_F(ScanTest, OnlyExactlyTheRomCodesSectorCountReadsAsRomCode) {
    struct Case {
        const char* sectors;
        const char* capacity;
        const char* tile;
    };
    const Case cases[] = {
        {"2097152", "1024 MB(romcode)", "1024 M"}, {"2097153", "1024 MB", "1024 M"},
        {"2099199", "1024 MB", "1024 M"},          {"2097151", "1023 MB", "1023 M"},
        {"2099200", "1025 MB", "1025 M"},
    };
    const int count = static_cast<int>(std::size(cases));
    std::string rig;
    for (int i = 0; i < count; ++i) {
        rig += "[Drive" + std::to_string(i) +
               "]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=SIZE" + std::to_string(i) +
               "\nSectors=" + cases[i].sectors + "\n";
    }
    LoadRig(rig);
    OnButtonScanusb(*page_);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].sectors);
        EXPECT_EQ(Row(i + 1), "Ready");
        EXPECT_EQ(Cell(i + 1, g_CapacityColumn), cases[i].capacity);
        EXPECT_EQ(g_TestPageScan.tileText[i + 1], cases[i].tile);
    }
}

TEST_F(ScanTest, ARescanReplacesTheRowsOfTheEarlierScan) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1));
    OnButtonScanusb(*page_);
    ASSERT_EQ(Row(2), "Ready");
    const int makerColumn = g_ColumnIndex[6];
    ASSERT_FALSE(Cell(1, makerColumn).empty());

    // Drive 1 is pulled; drive 0 now shows dies only where the maker probes
    // do not look, so no maker is named for it.
    LoadRig(HealthyDrive(0, "AbsentDies=0 2 4 6 8 10 12 14 16 18 20 22 24 26 28 30\n"));
    OnButtonScanusb(*page_);
    EXPECT_EQ(Row(1), "Ready");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(PortCardFlags[2], 0);
    EXPECT_EQ(g_TestPageScan.readyPortMask, 1u);
    ASSERT_GT(makerColumn, 0);
    EXPECT_EQ(Cell(1, makerColumn), "");

    // A drive still in ROM code on that port has no serial number to show.
    ASSERT_FALSE(Cell(1, g_SerialColumn).empty());
    LoadRig("[Drive0]\nController=VX7093\n");
    OnButtonScanusb(*page_);
    EXPECT_EQ(Row(1), "Ready");
    EXPECT_EQ(Cell(1, g_CapacityColumn), "1024 MB(romcode)");
    EXPECT_EQ(Cell(1, g_SerialColumn), "");
}

TEST_F(ScanTest, NoScanDuringARunOrAnotherScan) {
    LoadRig(HealthyDrive(0));
    g_MPRunning = 1;
    OnButtonScanusb(*page_);
    EXPECT_EQ(rig_->drive(0)->commandCount(), 0u);
    EXPECT_EQ(Row(1), "");
    g_MPRunning = 0;

    g_TestPageScan.running = 1;
    OnButtonScanusb(*page_);
    EXPECT_EQ(rig_->drive(0)->commandCount(), 0u);
    g_TestPageScan.running = 0;

    OnButtonScanusb(*page_);
    EXPECT_GT(rig_->drive(0)->commandCount(), 0u);
    EXPECT_EQ(Row(1), "Ready");
}

// The auto-handler thread scans on its own thread; the rows still change on
// the page's thread.
TEST_F(ScanTest, AScanFromAWorkerThreadShowsItsRowsThroughThePagesThread) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1));
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        OnButtonScanusb(*page_);
        finished = true;
    });
    while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(1), "Ready");
    EXPECT_EQ(Row(2), "Ready");
    EXPECT_EQ(Cell(1, g_StatusColumn), "Ready");
    EXPECT_EQ(g_TestPageScan.readyPortMask, 3u);
}

TEST_F(ScanTest, AutoHandlerHostDecidesWhichPortsRun) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1) + HealthyDrive(2, kHangs) + HealthyDrive(3, kHangs));
    g_AutoHandlerConnected = 1;
    // Named: port 1 (drive), port 3 (a drive that fails the scan), port 5
    // (nothing there). Not named: port 2 (drive), port 4 (a drive that fails
    // the scan), port 6.
    g_TestPageScan.hostNamedPorts = 1u << 0 | 1u << 2 | 1u << 4;
    OnButtonScanusb(*page_);

    struct Case {
        int port;
        const char* row;
        int mark;
        int card;
        bool failed;
    };
    const Case cases[] = {
        {1, "Ready", 0xFF00, 1, false},
        {2, "AutoHandler Skip !", kMarkHostSkip, 0, false},
        {3, "Read FlashID Fail!!", kMarkFlashIdNotRead, 0, true},
        {4, "No Card !", 0, 0, false},
        {5, "Can't find device !", kMarkHostNoDevice, 0, false},
        {6, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(Row(c.port), c.row);
        EXPECT_EQ(PortResultMark(c.port), c.mark);
        EXPECT_EQ(PortCardFlags[c.port], c.card);
        EXPECT_EQ(g_TestPageScan.failed[c.port], c.failed);
    }
    EXPECT_EQ(g_TestPageScan.readyPortMask, 1u);
}

TEST_F(ScanTest, APortWithoutItsBarcodeSerialNumberIsWarnedAndNotRun) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1));
    SettingFlags.ENABLEBARCODE = 1;
    g_BarcodeTables.entered = 1;
    std::snprintf(g_BarcodeTables.serial[0], 64, "%s", "BC0001");
    OnButtonScanusb(*page_);
    EXPECT_EQ(Row(1), "Ready");
    EXPECT_EQ(PortCardFlags[1], 1);
    EXPECT_EQ(Row(2), "No Serial Number in Barcode!");
    EXPECT_EQ(PortCardFlags[2], 0);
    EXPECT_EQ(g_TestPageScan.readyPortMask, 1u);
}

// SN changer values are written by the ISP: a ready drive still in ROM code
// turns them off for the run that follows this scan.
TEST_F(ScanTest, ADriveOutsideItsIspTurnsTheSnChangerOff) {
    SetOption("SNINDICATOR", "ENSNINDICATOR", "1");
    SetOption("SNINDICATOR", "ENPSIDChange", "1");
    struct Case {
        const char* name;
        std::string rig;
        int32_t changer;
    };
    const Case cases[] = {
        {"all in ISP", HealthyDrive(0) + HealthyDrive(1), 1},
        {"one in ROM code", HealthyDrive(0) + "[Drive1]\nController=VX7093\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRig(c.rig);
        OnButtonScanusb(*page_);
        EXPECT_EQ(g_TestPageScan.readyPortMask, 3u);
        EXPECT_EQ(SettingFlags.ENSNINDICATOR, c.changer);
        EXPECT_EQ(SettingFlags.ENPSIDChange, c.changer);
    }
}

// Every scan finds out afresh whether a controller answered: one that an
// earlier scan saw does not stand for the drives of this one.
TEST_F(ScanTest, EachScanAsksAfreshWhetherAControllerAnswered) {
    auto pressScan = [this] { page_->control<QAbstractButton>(tp::IDC_SCAN)->click(); };
    LoadRig(HealthyDrive(0));
    pressScan();
    EXPECT_EQ(DetectedController.load(), kDetectedChip7093);
    EXPECT_EQ(g_TestPageScan.readyPortMask, 1u);

    // Only a plain disk now.
    LoadRig("[Drive0]\n");
    std::mutex mutex;
    std::string trace;
    platform::debug::SetSink([&](std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex);
        trace += line;
    });
    pressScan();
    platform::debug::SetSink(nullptr);
    EXPECT_EQ(DetectedController.load(), -1);
    EXPECT_NE(trace.find("Not detected any Controller!"), std::string::npos) << trace;
    EXPECT_EQ(g_TestPageScan.readyPortMask, 0u);

    // A controller is seen again.
    LoadRig(HealthyDrive(0));
    pressScan();
    EXPECT_EQ(DetectedController.load(), kDetectedChip7093);
}

// The LED board of a SATA tester is told which ports hold a ready drive.
TEST_F(ScanTest, TheTesterVolumeHearsTheReadyPortMask) {
    LoadRig(HealthyDrive(0) + HealthyDrive(1) + "[Drive5]\nBridge=LedBoard\nLetter=E\n");
    SettingFlags.ENABLELEDFIXTURE = 1;
    rig_->drive(5)->SetCommandLog(true);
    page_->Check(tp::IDC_PORT_CHECK_BASE + 0, false);  // port 1 is left out
    OnButtonScanusb(*page_);
    EXPECT_TRUE(g_TestPageScan.testerKnown);
    EXPECT_STREQ(g_TestPageScan.testerPath, "\\\\.\\E:");
    EXPECT_EQ(g_TestPageScan.readyPortMask, 2u);
    std::vector<std::vector<uint8_t>> sent;
    for (const sim::CommandRecord& r : rig_->drive(5)->CommandLog()) {
        if (!r.ata && r.cdb[0] == 0xF0) sent.emplace_back(r.cdb, r.cdb + r.cdbLength);
    }
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0xF0, 0x50, 0x01, 0x00, 0x02, 0x00}}));
}

// Fixed-port mode: the ports follow the USB places, and the first scan
// after start-up records the slots in the fixed-port file that start-up reads.
class FixedPortScanTest : public RunPageTest {
  protected:
    // A root hub with one 4-port hub on it; drive d sits on hub port places[d].
    void LoadHubRig(const std::vector<std::pair<int, int>>& drives) {
        std::string rig = "[UsbHost0]\nPorts=2\n[UsbHub1]\nOn=Host0.1\nPorts=4\n";
        for (const auto& [drive, place] : drives)
            rig += HealthyDrive(drive, "UsbPort=Hub1." + std::to_string(place) + "\n");
        LoadRig(rig);
    }
    void PressScan() { page_->control<QAbstractButton>(tp::IDC_SCAN)->click(); }
    std::string FixedPortValue(int slot) const {
        char value[16] = {};
        const std::string key = "PORTINDEX" + std::to_string(slot);
        testsupport::GetPrivateProfileString("INITIAL", key.c_str(), "", value, sizeof value,
                                             SettingFlags.FixUsbPortFile);
        return value;
    }
};

TEST_F(FixedPortScanTest, PortsFollowTheUsbPlacesAndTheFirstScanRecordsThem) {
    SetOption("FUNCTION", "ENABLESORTUSB", "1");
    ASSERT_TRUE(Init());
    // Drive numbers run against the hub's port order.
    LoadHubRig({{2, 1}, {1, 2}, {0, 3}});
    PressScan();
    for (int port = 1; port <= 3; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(g_TestPageScan.rowText[port], "Ready");
        EXPECT_EQ(PortDiskTable[port], 3 - port);
    }
    EXPECT_EQ(g_TestPageScan.readyPortMask, 7u);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_NE(UsbPortSlotTable[slot], 0u);
        EXPECT_EQ(FixedPortValue(slot), std::to_string(UsbPortSlotTable[slot])) << slot;
    }
    EXPECT_EQ(FixedPortValue(3), "") << "a free slot is not written";
    // The tool state file keeps no slots of its own.
    char value[16] = {};
    testsupport::GetPrivateProfileString("INITIAL", "PORTINDEX0", "", value, sizeof value,
                                         (dir_ / "VUV_IR/Setting.set").c_str());
    EXPECT_STREQ(value, "");

    // Only the first scan writes them.
    platform::WritePrivateProfileString("INITIAL", "PORTINDEX0", "99", SettingFlags.FixUsbPortFile);
    PressScan();
    EXPECT_EQ(FixedPortValue(0), "99");
    EXPECT_EQ(g_TestPageScan.readyPortMask, 7u);
}

// What the first scan learned is what the next start-up reads: a drive keeps
// its port though the drive before it is gone, and a new place takes the
// next free port.
TEST_F(FixedPortScanTest, LearnedPortsSurviveARestart) {
    SetOption("FUNCTION", "ENABLESORTUSB", "1");
    ASSERT_TRUE(Init());
    LoadHubRig({{0, 1}, {1, 2}, {2, 3}});
    PressScan();
    ASSERT_EQ(g_TestPageScan.readyPortMask, 7u);
    uint32_t learned[3];
    std::memcpy(learned, UsbPortSlotTable, sizeof learned);

    // The program starts again; the drive on the first place is gone and a
    // new one sits on the fourth.
    page_.reset();
    ResetTestPageScan();
    LoadHubRig({{1, 2}, {2, 3}, {3, 4}});
    ASSERT_TRUE(Init());
    EXPECT_EQ(FixedPortCount, 3);
    EXPECT_EQ(std::vector<uint32_t>(UsbPortSlotTable, UsbPortSlotTable + 3),
              std::vector<uint32_t>(learned, learned + 3));
    PressScan();
    EXPECT_EQ(g_TestPageScan.rowText[1], "");
    EXPECT_EQ(PortCardFlags[1], 0);
    for (int port = 2; port <= 4; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(g_TestPageScan.rowText[port], "Ready");
        EXPECT_EQ(PortDiskTable[port], port - 1);
    }
    EXPECT_EQ(g_TestPageScan.readyPortMask, 0xEu);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(FixedPortValue(slot), std::to_string(UsbPortSlotTable[slot])) << slot;
    }
}

// Learned ports that could not be written are said at once, and the next
// scan writes them.
TEST_F(FixedPortScanTest, AFixedPortFileThatCannotBeWrittenIsSaidAndWrittenLater) {
    SetOption("FUNCTION", "ENABLESORTUSB", "1");
    ASSERT_TRUE(Init());
    LoadHubRig({{0, 1}, {1, 2}});
    // A plain file where the file's folder belongs.
    std::filesystem::remove_all(dir_ / "drives/C/VRX_Port_Info");
    dir_.write("drives/C/VRX_Port_Info", "in the way");
    PressScan();
    EXPECT_EQ(g_TestPageScan.readyPortMask, 3u) << "the scan itself goes on";
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(prompter_.shown()[0].text,
              "Can't write file = C:\\VRX_Port_Info\\FixUsbPort.set\r\n"
              "The fixed USB ports are not saved.");

    std::filesystem::remove(dir_ / "drives/C/VRX_Port_Info");
    PressScan();
    EXPECT_EQ(prompter_.shown().size(), 1u);
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_NE(UsbPortSlotTable[slot], 0u);
        EXPECT_EQ(FixedPortValue(slot), std::to_string(UsbPortSlotTable[slot])) << slot;
    }
}

TEST(FlashIdRules, ValidityAndMakerNames) {
    uint8_t reply[1024] = {};
    EXPECT_EQ(FindValidFlashId(reply), nullptr);
    // A known maker with an 0xFF among bytes 1-5 does not count; the next one does.
    const uint8_t bad[8] = {0xEC, 0xD7, 0xFF, 0x72, 0x57, 0x50, 0, 0};
    const uint8_t unknown[8] = {0x11, 0xD7, 0x94, 0x72, 0x57, 0x50, 0, 0};
    const uint8_t good[8] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0, 0};
    std::memcpy(reply + 48, bad, 8);
    std::memcpy(reply + 56, unknown, 8);
    std::memcpy(reply + 64, good, 8);
    EXPECT_EQ(FindValidFlashId(reply), reply + 64);
    reply[64 + 5] = 0xFF;
    EXPECT_EQ(FindValidFlashId(reply), nullptr);

    EXPECT_STREQ(FlashMakerName(0x9B), "YMTC");
    EXPECT_STREQ(FlashMakerName(0xB5), "MICRON");
    EXPECT_EQ(FlashMakerName(0x11), nullptr);
}

}  // namespace
