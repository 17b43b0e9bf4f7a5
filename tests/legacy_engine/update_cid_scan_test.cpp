// The identity-update scan on a rig of VX7081 drives: which ports are ready,
// what each row shows, and what the first ready drive hands the page.
#include "legacy_engine/update_cid_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/scan_state.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vx7081_drive.h"

namespace {

void NoWait(uint32_t) {}

// The page side of the scan: every cell it was given, by port and column.
class RecordingHost : public UpdateCidRunHost {
  public:
    void PortStatus(int port, const std::string& text, int colorIndex) override {
        std::lock_guard<std::mutex> hold(lock_);
        cells[{port, kCidColStatus}] = text;
        colors[port] = colorIndex;
    }
    PortEventSink* RowSink() override { return nullptr; }
    void StartPortProgress(int) override {}
    void ResetPortProgress(int) override {}
    void ShowMessage(const std::string& text, const std::string&) override {
        std::lock_guard<std::mutex> hold(lock_);
        messages.push_back(text);
    }
    void StampEndTime() override {}
    void PortCellText(int port, int column, const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        cells[{port, column}] = text;
    }
    std::string At(int port, int column) {
        auto it = cells.find({port, column});
        return it == cells.end() ? "(none)" : it->second;
    }
    std::map<std::pair<int, int>, std::string> cells;
    std::map<int, int> colors;
    std::vector<std::string> messages;

  private:
    std::mutex lock_;
};

// A finished drive's keys; a port's own keys come first and win.
std::string Drive(int index, const std::string& keys, const std::string& serial) {
    return testsupport::Vx7081ProducedDrive(
        index, keys, 1000215216,
        "Serial=" + serial + "\nModel=VX SSD 512GB\nFirmware=VX1.02\nTester=None\n");
}

class UpdateCidScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        SetVendorSleep(NoWait);
        ResetScanState();
        ResetLegacyFlashState();
    }
    void TearDown() override {
        platform::storage::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        ClearPortScanTables();
        ResetLegacyFlashState();
    }
    void Rig(const std::string& text) { testsupport::InstallRig(text, rig_); }
    UpdateCidScanResult Scan() {
        EnumerateUpdateCidDrives(state_);
        return ScanUpdateCidPorts(state_, host_);
    }

    testsupport::TempDir dir_;
    std::shared_ptr<sim::Rig> rig_;
    UpdateCidRunState state_;
    RecordingHost host_;
};

TEST_F(UpdateCidScanTest, FinishedDrivesAreReadyWithTheirCellsAndTheFirstFillsTheInputs) {
    Rig(Drive(0, "", "LG7900000001") + Drive(1, "FlashId=EC D7 94 76 54 43\n", "LG7900000002"));
    const UpdateCidScanResult result = Scan();

    EXPECT_EQ(result.ReadyPorts, 2);
    for (int port : {1, 2}) {
        EXPECT_EQ(host_.At(port, kCidColStatus), "Ready") << port;
        EXPECT_EQ(host_.colors[port], kCidScanColorReady);
        EXPECT_EQ(state_.ReadyMarks[port], 1);
        EXPECT_EQ(host_.At(port, kCidColModel), "VX SSD 512GB");
        // The running ISP firmware names its own revision.
        EXPECT_EQ(host_.At(port, kCidColFwVer), "V1.06");
    }
    EXPECT_EQ(host_.At(1, kCidColSerial), "LG7900000001");
    EXPECT_EQ(host_.At(2, kCidColSerial), "LG7900000002");
    // The capacity the ISP reports, in MB.
    EXPECT_EQ(host_.At(1, kCidColCapacity), std::to_string(1000215216 / 2048) + " MB");
    EXPECT_NE(host_.At(1, kCidColBadBlock), "(none)");
    // The flash cell names the maker the scan found first, on both ports.
    EXPECT_EQ(host_.At(1, kCidColFlash).rfind("TOSHIBA (", 0), 0u) << host_.At(1, kCidColFlash);
    EXPECT_EQ(host_.At(2, kCidColFlash).rfind("TOSHIBA (", 0), 0u) << host_.At(2, kCidColFlash);
    EXPECT_EQ(result.ExpectedFlashId[0], 0x98);
    EXPECT_EQ(g_LegacyScanFlashId[0].load(), 0x98);
    EXPECT_EQ(result.ExpectedFlashId[1], 0xDE);

    ASSERT_TRUE(result.Fill.Filled);
    EXPECT_EQ(result.Fill.Port, 1);
    EXPECT_EQ(result.Fill.ModelName, "VX SSD 512GB");
    EXPECT_EQ(result.Fill.FirmwareVersion, "V1.06");
    EXPECT_EQ(result.Fill.Serial, "LG7900000001");
    EXPECT_TRUE(result.Fill.CidRead);
    // Every drive is closed again: the run opens them with their lock.
    for (int index : {0, 1}) {
        ASSERT_TRUE(rig_->drive(index)->Acquire(true)) << index;
        rig_->drive(index)->Release(true);
    }
}

TEST_F(UpdateCidScanTest, RowsThatCannotBeUpdatedSayWhyAndAreNotFilledIn) {
    Rig(Drive(0, "FwState=0\nIspInstalled=0\n", "LG7900000001") +
        Drive(1, "FlashId=11 22 33 44 55 66\n", "LG7900000002") + Drive(2, "", "LG7900000003"));
    const UpdateCidScanResult result = Scan();

    EXPECT_EQ(host_.At(1, kCidColStatus), "Not ISP Mode");
    EXPECT_EQ(host_.colors[1], kCidScanColorNeutral);
    EXPECT_EQ(host_.At(2, kCidColStatus), "FlashID is Empty!");
    EXPECT_EQ(host_.At(3, kCidColStatus), "Ready");
    EXPECT_EQ(host_.At(4, kCidColStatus), "No Card !");
    EXPECT_EQ(host_.At(16, kCidColStatus), "No Card !");
    // Neither failing drive shows drive cells; the ROM-code drive does not
    // fill the inputs: the third port does.
    EXPECT_EQ(host_.At(1, kCidColSerial), "(none)");
    EXPECT_EQ(host_.At(2, kCidColSerial), "(none)");
    EXPECT_EQ(result.ReadyPorts, 1);
    ASSERT_TRUE(result.Fill.Filled);
    EXPECT_EQ(result.Fill.Port, 3);
    EXPECT_EQ(result.Fill.Serial, "LG7900000003");
}

TEST_F(UpdateCidScanTest, FixtureDrivesSitOnTheirFixturePortsAndTheTesterIsAskedFirst) {
    auto fixture = [](int port) {
        // Configuration byte 497 = 8: the fixture's ports are brought out of
        // their busy state before a drive is read.
        return "Tester=Fixture\nBridge=Fixture\nConfigByte497=8\nBridgePort=" +
               std::to_string(port) + "\nLetter=" + std::string(1, static_cast<char>('D' + port)) +
               "\n";
    };
    Rig(Drive(0, fixture(3), "LG7900000003") + Drive(1, fixture(6), "LG7900000006"));
    EnumerateUpdateCidDrives(state_);
    rig_->drive(0)->SetCommandLog(true);  // from the per-port part on
    const UpdateCidScanResult result = ScanUpdateCidPorts(state_, host_);

    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        const bool there = port == 3 || port == 6;
        EXPECT_EQ(host_.At(port, kCidColStatus), there ? "Ready" : "No Card !") << port;
        EXPECT_EQ(state_.ReadyMarks[port], there ? 1 : 0) << port;
    }
    EXPECT_EQ(host_.At(6, kCidColSerial), "LG7900000006");
    EXPECT_EQ(result.Fill.Port, 3);
    // The tester's status block was read on the port before the drive.
    ASSERT_FALSE(rig_->drive(0)->CommandLog().empty());
    int statusReads = 0;
    for (const sim::CommandRecord& r : rig_->drive(0)->CommandLog()) {
        if (r.cdbLength == 16 && r.cdb[0] == 0xF0 && r.cdb[1] == 0x83 && r.cdb[11] == 1) {
            ++statusReads;
        }
    }
    EXPECT_GE(statusReads, 1);
}

TEST_F(UpdateCidScanTest, NoDriveAtAllLeavesEveryPortWithoutACard) {
    Rig("");
    const UpdateCidScanResult result = Scan();
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        EXPECT_EQ(host_.At(port, kCidColStatus), "No Card !") << port;
        EXPECT_EQ(state_.ReadyMarks[port], 0);
        EXPECT_EQ(state_.DeviceMap[port], 0xFF);
    }
    EXPECT_FALSE(result.Fill.Filled);
    EXPECT_EQ(result.ReadyPorts, 0);
}

TEST(UpdateCidIdentifyText, WordsAreByteSwappedAndTrailingBlanksDropped) {
    uint8_t identify[512] = {};
    const char serial[] = "LG79000012          ";  // ATA order: each word's bytes swapped
    for (int i = 0; i < 20; i += 2) {
        identify[20 + i] = static_cast<uint8_t>(serial[i + 1]);
        identify[20 + i + 1] = static_cast<uint8_t>(serial[i]);
    }
    EXPECT_EQ(IdentifyWordsText(identify, 10, 19), "LG79000012");
    EXPECT_EQ(IdentifyWordsText(identify, 10, 10), "LG");
    EXPECT_EQ(IdentifyWordsText(identify, 27, 46), "");
}

}  // namespace
