// A simulated VX controller drive behind the storage seam, for the vendor
// protocol tests: drive 0 opened, the protocol's waits recorded instead of
// slept, the process-wide switches restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/setting_flags.h"

namespace vendortest {

namespace ps = platform::storage;

inline std::vector<uint32_t>& Sleeps() {
    static std::vector<uint32_t> sleeps;
    return sleeps;
}
// Port threads wait side by side (a page's run over several drives); the
// tests read the list once those threads have ended.
inline void RecordSleep(uint32_t milliseconds) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    Sleeps().push_back(milliseconds);
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return bytes;
}

// The roads a vendor command can take.
struct Road {
    const char* name;
    bool direct;  // [OPTION] Vavira
    TransportMode mode;
};
inline const Road kRoads[] = {
    {"mailbox/SCSI", false, kTransportScsi}, {"mailbox/Tester", false, kTransportTester},
    {"mailbox/ATA", false, kTransportAta},   {"direct/SCSI", true, kTransportScsi},
    {"direct/ATA", true, kTransportAta},
};

class VendorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Sleeps().clear();
        SetVendorSleep(RecordSleep);
    }
    void TearDown() override {
        Close();
        ps::SetBackend(nullptr);
        SettingFlags.Vavira = 0;
        SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 0;
    }

    // A drive with the controller model (or a plain disk when model is null).
    void Start(std::unique_ptr<sim::Controller> model, sim::DriveFaults faults = {}) {
        Close();
        sim::DriveConfig config;
        config.sectors = 1 << 22;
        config.faults = faults;
        config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
        drive_ = std::make_shared<sim::Drive>(config, std::move(model));
        rig_ = std::make_shared<sim::Rig>();
        rig_->Add(0, drive_);
        ps::SetBackend(rig_->MakeBackend());
        handle_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle_, ps::kInvalidDriveHandle);
        drive_->SetCommandLog(true);
    }
    // The controller model running the given firmware.
    void StartIn(sim::VxFwState state, sim::DriveFaults faults = {}) {
        sim::VxProfile profile;
        profile.initialState = state;
        StartVx(profile, faults);
    }
    void StartVx(sim::VxProfile profile = {}, sim::DriveFaults faults = {}) {
        Start(std::make_unique<sim::VxController>(std::move(profile)), faults);
        vx().SetReceivedLog(true);
    }
    void Close() {
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
    void Use(const Road& road) { SettingFlags.Vavira = road.direct ? 1 : 0; }

    sim::Drive& drive() { return *drive_; }
    sim::VxController& vx() { return dynamic_cast<sim::VxController&>(drive_->controller()); }
    std::vector<sim::CommandRecord> Log() {
        std::vector<sim::CommandRecord> log = drive_->CommandLog();
        drive_->SetCommandLog(true);
        return log;
    }
    std::vector<uint8_t> Stored(uint64_t lba) {
        std::vector<uint8_t> bytes(512);
        drive_->ReadStore(lba, 1, bytes.data());
        return bytes;
    }

    std::shared_ptr<sim::Drive> drive_;
    std::shared_ptr<sim::Rig> rig_;
    DriveHandle handle_ = ps::kInvalidDriveHandle;
};

inline uint32_t ClassOf(const CmdStatus& status) {
    return status.errorClass;
}
inline uint32_t ErrorOf(const CmdStatus& status) {
    return status.systemError;
}

}  // namespace vendortest
