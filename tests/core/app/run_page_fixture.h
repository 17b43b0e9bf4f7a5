// A Test page on a kit program folder, with a rig of simulated drives behind
// the storage and USB seams, for the scan and run-preparation suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "app/run_preparation.h"
#include "app/test_page_dlg.h"
#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/usb_port_map.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "platform/sysinfo.h"
#include "platform/usb.h"
#include "settings/parameter_page.h"
#include "sim/drive/rig.h"
#include "tests/core/app/test_page_support.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/sim_rig.h"

namespace runpage {

class RunPageTest : public settingstest::KitFolderTest {
  protected:
    void SetUp() override {
        KitFolderTest::SetUp();
        if (HasFatalFailure()) return;
        ::setenv("MASTREL_DRIVES", (dir_ / "drives").c_str(), 1);
        ResetTestPageScan();
    }
    void TearDown() override {
        page_.reset();
        platform::storage::SetBackend(nullptr);
        platform::usb::SetBackend(nullptr);
        ::unsetenv("MASTREL_DRIVES");
        g_BarcodeTables = BarcodeTables{};
        ResetTestPageScan();
        KitFolderTest::TearDown();
    }

    // What a fresh program has on the Test page's side: its scan record, the
    // ports' launch states, the drives' flash IDs, the fixed-port USB slots
    // and the port scan tables. The suite resets the shared scan state
    // (state/scan_state.h) before every test.
    static void ResetTestPageScan() {
        g_TestPageScan.running = 0;
        g_TestPageScan.done = 0;
        g_TestPageScan.hostNamedPorts = 0;
        g_TestPageScan.firstFixedScan = 1;
        for (int port = 0; port <= kMaxPorts; ++port) {
            g_TestPageScan.rowText[port].clear();
            g_TestPageScan.tileText[port].clear();
            g_TestPageScan.failed[port] = false;
            g_PortLaunch[port].state = 0;
        }
        std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);
        // Fixed-port mode's slots.
        FixedPortCount = 0;
        std::memset(UsbPortSlotTable, 0, sizeof UsbPortSlotTable);
        std::memset(&UsbDiskTable, 0, sizeof UsbDiskTable);
        std::memset(g_UsbSlotValid, 0, sizeof g_UsbSlotValid);
        UsbWalkPortCounter = 0;
        ClearPortScanTables();
    }

    void SetOption(const char* section, const char* key, const char* value,
                   const std::string& file = "VUV_IR/Setting.set") {
        testpage::WriteKey(dir_ / file, section, key, value);
    }

    bool Init() { return testpage::OpenTestPage(page_); }

    void LoadRig(const std::string& text) {
        testsupport::InstallRig(text, rig_, testsupport::RigSeams::kStorageAndUsb);
    }

  public:
    // A drive whose controller runs its ISP and answers the scan fully.
    static std::string HealthyDrive(int number, const std::string& extra = "") {
        char serial[32];
        std::snprintf(serial, sizeof serial, "SIM%04d", number);
        return "[Drive" + std::to_string(number) +
               "]\nController=VX7093\nFwState=2\nIspInstalled=1\nSectors=1000215216\n"
               "Serial=" +
               serial + "\n" + extra;
    }

  protected:
    std::string Cell(int port, int column) const {
        return page_->PortList()->GetItemText(port - 1, column);
    }

    std::unique_ptr<CTestPageDlg> page_;
    std::shared_ptr<sim::Rig> rig_;
};

}  // namespace runpage
