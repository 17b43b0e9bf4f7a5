// Simulated VX drives on chosen ports, found as a scan finds them, for the
// engineering dialogs and pages that open a port's drive per button press.
// Boxes are answered by script; the device layer's waits take no time.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "ui/prompter.h"

namespace testsupport {

class EngineeringRigTest : public ::testing::Test {
  protected:
    static void NoWait(uint32_t) {}

    void SetUp() override {
        rig_ = std::make_shared<sim::Rig>();
        platform::storage::SetBackend(rig_->MakeBackend());
        SetVendorSleep(NoWait);
    }

    void TearDown() override {
        platform::storage::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        returning_ = nullptr;
    }

    // Takes the port's drive off the bus (a drive that re-enumerates after a
    // reset) until the device layer has waited `waits` times; every wait is
    // kept in waits_ instead of slept. SIZE_MAX: it never comes back.
    void ReturnAfterWaits(int port, size_t waits) {
        held_ = drives_.at(port);
        heldNumber_ = port - 1;
        backAfter_ = waits;
        waits_.clear();
        auto rig = std::make_shared<sim::Rig>();
        for (int number : rig_->numbers()) {
            if (number != heldNumber_) rig->Add(number, rig_->drive(number));
        }
        rig_ = rig;
        platform::storage::SetBackend(rig_->MakeBackend());
        returning_ = this;
        SetVendorSleep(CountWait);
    }
    std::vector<uint32_t> waits_;

    // A produced drive (ISP running) unless the profile says otherwise.
    static sim::VxProfile Produced() {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        return profile;
    }

    // A drive on the port (physical drive port - 1) that the scan found.
    sim::VxController& AddDrive(int port, sim::VxProfile profile = Produced(), char letter = 0) {
        sim::DriveConfig config;
        config.sectors = 1 << 22;
        config.letter = letter;
        config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
        auto drive =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
        rig_->Add(port - 1, drive);
        drives_[port] = drive;
        PortDriveTable[port] =
            letter != 0 ? static_cast<uint8_t>(letter) : static_cast<uint8_t>(port - 1);
        PortFoundFlags[port] = 1;
        PortCardFlags[port] = 1;
        PortTransportModes[port] = kTransportScsi;
        Vx(port).SetReceivedLog(true);
        return Vx(port);
    }

    sim::VxController& Vx(int port) {
        return dynamic_cast<sim::VxController&>(drives_.at(port)->controller());
    }

    // Whether the port's drive is open now (each handler closes what it opened).
    bool DriveOpen(int port) {
        sim::Drive& drive = *drives_.at(port);
        if (!drive.Acquire(true)) return true;
        drive.Release(true);
        return false;
    }

    // The texts of the boxes shown so far.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& s : prompter_.shown()) texts.push_back(s.text);
        return texts;
    }

    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    std::map<int, std::shared_ptr<sim::Drive>> drives_;

  private:
    static void CountWait(uint32_t milliseconds) {
        EngineeringRigTest* self = returning_;
        if (self == nullptr) return;
        self->waits_.push_back(milliseconds);
        if (self->held_ && self->waits_.size() == self->backAfter_) {
            self->rig_->Add(self->heldNumber_, self->held_);
            self->held_.reset();
        }
    }
    static inline EngineeringRigTest* returning_ = nullptr;
    std::shared_ptr<sim::Drive> held_;
    int heldNumber_ = -1;
    size_t backAfter_ = 0;
};

}  // namespace testsupport
