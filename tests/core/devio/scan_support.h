// A simulated rig for the scanning suites: the rig file's drives behind the
// storage seam and its USB tree behind the USB seam, the scan run the way
// the Test page runs it, the waits recorded instead of slept, message boxes
// answered by script, and every process-wide table and switch put back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/usb_port_map.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "state/tester_port_mapping.h"
#include "tests/core/devio/vendor_support.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_claim.h"
#include "ui/prompter.h"

namespace scantest {

namespace ps = platform::storage;

using vendortest::RecordSleep;
using vendortest::Sleeps;

class ScanFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Sleeps().clear();
        SetVendorSleep(RecordSleep);
        platform::fs::SetProgramFolderForTesting(dir_.path());
        Reset();
    }
    void TearDown() override {
        ps::SetBackend(nullptr);
        platform::usb::SetBackend(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        Reset();
    }

    static void Reset() {
        SettingFlags = SettingFlagsRecord{};
        TesterPortMapOn = 0;
        std::memset(TesterPortMap, 0, sizeof TesterPortMap);
        for (auto& flag : PortRunningFlags) flag = 0;
        for (auto& entry : VolumeBypassTable) entry = VolumeBypassEntry{};
        for (auto& launch : g_PortLaunch) launch.state = 0;
        FixedPortCount = 0;
        g_ChipFlag = 0;
    }

    void Load(const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(
            testsupport::InstallRig(text, rig_, testsupport::RigSeams::kStorageAndUsb));
        RescanDrives();  // the disk tables of this rig, not of the last test's
    }

    // The Test page's scan: ports not running forget the last scan, the disk
    // tables are rebuilt, in fixed-port mode the slots are brought up to date,
    // then each drive 0-23 is tried on its port (fixed-port mode: its slot;
    // else the port already holding it, or the first port no drive was found
    // on: a drive that failed the scan keeps its port).
    void Scan() {
        DetectedController = -1;
        ClearPortScanTables();
        RescanDrives();
        const bool fixed = SettingFlags.ENABLESORTUSB != 0;
        if (fixed) searchResult_ = SearchUsbPort(1);
        for (int disk = 0; disk < kMaxDisks; ++disk) {
            int letter = DiskDriveIdTable[disk] >= 'C' ? DiskDriveIdTable[disk] : 'C' + disk;
            int port = fixed ? disk : PortForDrive(disk);
            uint8_t reply[1024] = {};
            ScanSingleUsbDevice(disk, letter, port, reply);
        }
    }

    static int PortForDrive(int disk) {
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (PortFoundFlags[port] && PortDiskTable[port] == disk) return port;
        }
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (!PortFoundFlags[port]) return port;
        }
        return 255;
    }

    // The row text the Test page gives the port after a scan.
    static std::string State(int port) {
        if (!PortFoundFlags[port]) return "";
        if (!PortCardFlags[port]) return "No Card !";
        DriveHandle handle;
        if (!OpenDriveHandle(testsupport::TestClaim(port).pass(), port, &handle, 1))
            return "Card Fail !";
        CloseDriveHandle(port, handle, 1);
        return "Ready";
    }

    // Ports 1-16 with a card, and the disk number each one is on.
    static std::vector<std::pair<int, int>> ReadyPorts() {
        std::vector<std::pair<int, int>> ready;
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (PortCardFlags[port]) ready.push_back({port, PortDiskTable[port]});
        }
        return ready;
    }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    int searchResult_ = -1;
};

}  // namespace scantest
