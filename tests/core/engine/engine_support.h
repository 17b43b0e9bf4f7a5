// One simulated VX drive on port 1 with a port object ready to run over it:
// the kit's firmware set in the image record, the drive's flash selected,
// the engine's and the protocol's waits recorded instead of slept, and its
// port events recorded.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/worker.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/core/engine/engine_kit.h"
#include "tests/core/engine/recording_sink.h"

namespace enginetest {

namespace ps = platform::storage;

// A copy of a field of the packed report record: the checks take references,
// which a packed field cannot give.
template <typename T>
T Packed(T value) {
    return value;
}

// The waits the engine asked for, and what a test does at one of them.
inline std::vector<uint32_t>& Sleeps() {
    static std::vector<uint32_t> sleeps;
    return sleeps;
}
inline std::function<void(uint32_t)>& OnSleep() {
    static std::function<void(uint32_t)> hook;
    return hook;
}
inline void RecordSleep(uint32_t milliseconds) {
    Sleeps().push_back(milliseconds);
    if (OnSleep()) OnSleep()(milliseconds);
}
inline void NoSleep(uint32_t) {}

// A port object over record, as the per-port driver makes it, with the kit
// drive's flash selected and all six ID bytes compared.
inline void LoadKitPort(VRXTest& test, PortImageRecord& record, int port) {
    test.LoadPortSettings(&record, port);
    std::memcpy(test.selectedFlashId, enginekit::SharedKit().flashId, 6);
    test.CheckFlashIdCount = 6;
}

class EngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(enginekit::SharedKit().ok()) << enginekit::SharedKit().failure;
    }

    void SetUp() override {
        Sleeps().clear();
        OnSleep() = nullptr;
        SetEngineSleep(RecordSleep);
        SetVendorSleep(NoSleep);
        SettingFlags.ENDEBUGLOG = 1;
        FreshProfile();
        for (auto& code : PortStepCodes) code = 0;
        for (auto& code : PortErrorCodes) code = 0;
    }
    void TearDown() override {
        test_.reset();
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        ps::SetBackend(nullptr);
        SetEngineSleep(nullptr);
        SetVendorSleep(nullptr);
        OnSleep() = nullptr;
        SettingFlags.ENDEBUGLOG = 0;
        StopAllFlag = 0;
    }

    static const enginekit::Kit& kit() { return enginekit::SharedKit(); }

    // A healthy drive of the kit's flash.
    void FreshProfile() {
        profile_ = sim::VxProfile{};
        profile_.flashId = {kit().flashId[0],
                            kit().flashId[1],
                            kit().flashId[2],
                            kit().flashId[3],
                            kit().flashId[4],
                            kit().flashId[5],
                            0,
                            0};
    }

    // The drive with profile_ and faults_; the port object with the kit's
    // images and the full download-and-pretest road switched on.
    void Prepare() {
        sim::DriveConfig config;
        config.sectors = sectors_;
        config.faults = faults_;
        config.serial = serial_;
        config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
        drive_ =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile_));
        rig_ = std::make_shared<sim::Rig>();
        rig_->Add(0, drive_);
        ps::SetBackend(rig_->MakeBackend());
        handle_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle_, ps::kInvalidDriveHandle);
        vx().SetReceivedLog(true);

        record_.driveHandle = handle_;
        record_.shimImage = shim_.data();
        record_.shimSize = static_cast<uint32_t>(shim_.size());
        record_.mpImage = mp_.data();
        record_.mpSize = static_cast<uint32_t>(mp_.size());
        record_.ispImage = isp_.data();
        record_.ispSize = static_cast<uint32_t>(isp_.size());
        std::snprintf(record_.configPath, sizeof record_.configPath, "%s",
                      kit().configPath.c_str());
        test_ = std::make_unique<VRXTest>();
        test_->events = &events_;
        LoadKitPort(*test_, record_, port_);
        std::memcpy(test_->databaseFlashId, kit().flashId, 6);
        test_->transport = kTransportScsi;
    }

    // Starts the worker and waits for it as the per-port driver does.
    void Run(PortLaunchRecord* launch = nullptr) {
        const char noWwn[33] = {};
        test_->SetReportInfo(noWwn, "");
        test_->Begin();
        WaitPortWorker(*test_, launch, 1);
        QCoreApplication::processEvents();
    }

    std::string ResultText() const { return PortResultText(*test_); }
    sim::VxController& vx() { return dynamic_cast<sim::VxController&>(drive_->controller()); }
    // The vendor opcodes the controller took, in order.
    std::vector<uint8_t> Opcodes() {
        std::vector<uint8_t> codes;
        for (const auto& r : vx().received()) codes.push_back(r.sector[1]);
        return codes;
    }
    std::string ReadFile(const std::string& name) const {
        std::string text;
        platform::fs::ReadFile(kit().folder + "/" + name, text);
        return text;
    }

    sim::VxProfile profile_;
    sim::DriveFaults faults_;
    std::string serial_ = sim::DriveConfig{}.serial;
    uint64_t sectors_ = 1 << 24;
    PortImageRecord record_;
    std::vector<uint8_t> shim_ = kit().shim, mp_ = kit().mp, isp_ = kit().isp;
    int port_ = 1;
    std::shared_ptr<sim::Drive> drive_;
    std::shared_ptr<sim::Rig> rig_;
    DriveHandle handle_ = ps::kInvalidDriveHandle;
    // What the port reported; outlives the port object.
    RecordingSink events_;
    std::unique_ptr<VRXTest> test_;
};

}  // namespace enginetest
