// Simulated VX7081 drives on chosen ports, found as a scan finds them, for
// the diagnosis pages that open a port's drive per button press. The rig
// text names each drive's keys; boxes and file questions are answered by
// script; the device layer's waits take no time.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "state/setting_flags.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vx7081_drive.h"
#include "ui/prompter.h"

namespace diagtest {

inline std::vector<uint32_t> g_waits;
inline void RecordWait(uint32_t milliseconds) {
    g_waits.push_back(milliseconds);
}

class Vx7081PageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_waits.clear();
        SetVendorSleep(RecordWait);
        platform::fs::SetProgramFolderForTesting(dir_.path());
        g_ChipCode = 2423;
    }
    void TearDown() override {
        platform::storage::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        g_ChipCode = 2423;
        for (int port = 0; port <= kMaxPorts; ++port) {
            PortCardFlags[port] = 0;
            PortFoundFlags[port] = 0;
            PortDriveTable[port] = kNoDriveId;
        }
    }

    // A produced drive (ISP running) in a fixture on each port, with these
    // keys first so that they win over the defaults behind them.
    void Rig(const std::map<int, std::string>& keysByPort) {
        std::string text;
        for (const auto& [port, keys] : keysByPort) {
            text += testsupport::Vx7081ProducedDrive(port - 1, keys, 1000000);
        }
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(text, rig_));
        for (const auto& entry : keysByPort) {
            const int port = entry.first;
            PortDriveTable[port] = static_cast<uint8_t>(port - 1);
            PortFoundFlags[port] = 1;
            PortCardFlags[port] = 1;
            PortTransportModes[port] = kTransportScsi;
            Vx(port).SetReceivedLog(true);
        }
    }
    sim::Drive& DriveOf(int port) { return *rig_->drive(port - 1); }
    sim::Vx7081Controller& Vx(int port) {
        return dynamic_cast<sim::Vx7081Controller&>(DriveOf(port).controller());
    }
    // Whether the port's drive is open now (each handler closes what it opened).
    bool DriveOpen(int port) {
        sim::Drive& drive = DriveOf(port);
        if (!drive.Acquire(true)) return true;
        drive.Release(true);
        return false;
    }
    // The opcodes of the vendor commands the firmware took, in order.
    std::vector<int> Opcodes(int port) {
        std::vector<int> ops;
        for (const auto& r : Vx(port).received()) ops.push_back(r.sector[0] << 8 | r.sector[1]);
        return ops;
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& s : prompter_.shown()) texts.push_back(s.text);
        return texts;
    }
    std::vector<std::string> BoxesSince(size_t seen) const {
        std::vector<std::string> texts = Boxes();
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(seen));
        return texts;
    }
    std::string Path(const std::string& name) const { return dir_ / name; }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
};

}  // namespace diagtest
