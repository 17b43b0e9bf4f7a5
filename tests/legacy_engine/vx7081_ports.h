// VX7081 drives on fixture ports, one job a port, run side by side by the
// legacy worker as the line runs them: what the walk of broken replies and
// the tests of the ISP copies share. Each port's drive is the line's with
// the road's keys and its own; the rig, the drives and the jobs stay until
// the next run, so a test can look at what each drive holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_job.h"
#include "legacy_engine/legacy_worker.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/vx7081_production.h"
#include "tests/support/reply_walk.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace legacytest {

namespace ps = platform::storage;

inline void NoPortWait(uint32_t) {}

// The rows nobody reads but a test that asks for a port's last status.
class PortRows : public PortEventSink {
  public:
    void Status(int port, const std::string& text, int) override {
        std::lock_guard<std::mutex> hold(lock_);
        last_[port] = text;
    }
    void Cell(int, PortCell, const std::string&) override {}
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}
    std::string Last(int port) {
        std::lock_guard<std::mutex> hold(lock_);
        return last_[port];
    }

  private:
    std::mutex lock_;
    std::map<int, std::string> last_;
};

using JobMaker = std::function<std::unique_ptr<VRXTest7081>(const Vx7081Line&, ps::DriveHandle,
                                                            int port, PortEventSink*)>;

// The line's production run, without and with the pretest.
inline std::unique_ptr<VRXTest7081> ProductionRunJob(const Vx7081Line& line, ps::DriveHandle drive,
                                                     int port, PortEventSink* rows) {
    return MakeVx7081ProductionJob(line, drive, port, rows);
}
inline std::unique_ptr<VRXTest7081> PretestRunJob(const Vx7081Line& line, ps::DriveHandle drive,
                                                  int port, PortEventSink* rows) {
    return MakeVx7081ProductionJob(line, drive, port, rows, true);
}
// The identity update of the model and serial number, as its page starts it.
inline std::unique_ptr<VRXTest7081> IdentityUpdateJob(const Vx7081Line&, ps::DriveHandle drive,
                                                      int port, PortEventSink* rows) {
    CIDUpdatePortRecord record;
    record.DriveHandle = drive;
    record.IspUpdateMode = 1;
    record.UpdateItems[kUpdateModelName] = 1;
    record.UpdateItems[kUpdateSerialNumber] = 1;
    SetLineText(record.ModelName, "VX SSD 256GB NEW");
    SetLineText(record.SerialNumber, "UPD7081SN" + std::to_string(100 + port));
    auto job = std::make_unique<VRXTest7081>();
    job->InitFromScanRecord(record, static_cast<uint32_t>(port));
    job->ListCtrl = rows;
    job->PortNumber = static_cast<uint32_t>(port);
    SetLineText(job->ConfigName, kLineConfig);
    return job;
}
// The serial-number update mode.
inline std::unique_ptr<VRXTest7081> SerialUpdateJob(const Vx7081Line&, ps::DriveHandle drive,
                                                    int port, PortEventSink* rows) {
    auto job = std::make_unique<VRXTest7081>();
    job->DriveHandle = drive;
    job->PortIndex = static_cast<uint32_t>(port - 1);
    job->PortNumber = static_cast<uint32_t>(port);
    job->ListCtrl = rows;
    job->UpdateIspSnMode = 1;
    job->FlashIdCompareCount = 6;
    SetLineText(job->ConfigName, kLineConfig);
    SetLineText(job->SerialNumber, "NEWSN" + std::to_string(port));
    return job;
}

// What one port's run did: its drive's commands, how the one way in judged
// their replies, the job's verdict and codes, and its drive's ISP copies.
struct PortRun : replywalk::Run {
    std::string codes;
};

class Vx7081Ports {
  protected:
    void SetUpPorts() {
        SetVendorSleep(NoPortWait);
        platform::debug::SetSink([](std::string_view) {});
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ResetLegacyState();
        ResetRunState();
        PrepareVx7081Line(dir_.path());
        g_TesterType = kTesterFixture;
    }
    void TearDownPorts() {
        Drop();
        g_TesterType = 0;
        SetVendorSleep(nullptr);
        platform::debug::SetSink(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        ResetLegacyState();
        ResetRunState();
    }

    // The job on one drive a port, each drive the line's with driveKeys and
    // its port's own keys, all at once.
    std::vector<PortRun> RunPorts(const std::string& driveKeys,
                                  const std::vector<std::string>& portKeys, const JobMaker& make) {
        Drop();
        ResetLegacyState();
        PrepareVx7081Line(dir_.path());
        std::string text;
        for (size_t i = 0; i < portKeys.size(); ++i) {
            text += Vx7081LineDrive(static_cast<int>(i) + 1, driveKeys) + portKeys[i];
        }
        testsupport::InstallRig(text, rig_);
        if (rig_ == nullptr) return {};
        std::vector<bool> bootable;
        for (size_t i = 0; i < portKeys.size(); ++i) {
            handles_.push_back(ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(i)));
            Vx(static_cast<int>(i) + 1).SetReceivedLog(true);
            bootable.push_back(Vx(static_cast<int>(i) + 1).HasIspCopy());
            jobs_.push_back(make(line_, handles_.back(), static_cast<int>(i) + 1, &rows_));
        }
        replywalk::Judgements::Of().Start();
        for (auto& job : jobs_) EXPECT_EQ(job->Begin(), 1);
        std::vector<PortRun> runs;
        for (size_t i = 0; i < jobs_.size(); ++i) {
            EXPECT_EQ(WaitForLegacyJob7081(jobs_[i].get(), 600 * 1000, 10 * 1000, 20), 1);
            const VRXTest7081& job = *jobs_[i];
            PortRun run;
            run.passed = job.ErrorCode == 0;
            run.codes = "step " + std::to_string(job.StepCode) + " error " +
                        std::to_string(job.ErrorCode) + " detail " +
                        std::to_string(job.DetailCode) + " phase " + std::to_string(job.PhaseCode) +
                        " sub " + std::to_string(job.SubCode) + " errordetail " +
                        std::to_string(job.ErrorDetail);
            sim::Vx7081Controller& vx = Vx(static_cast<int>(i) + 1);
            run.commands = replywalk::CommandsOf(vx.received());
            run.judged = replywalk::Judgements::Of().For(handles_[i]);
            run.bootableBefore = bootable[i];
            run.bootableAfter = vx.HasIspCopy();
            runs.push_back(std::move(run));
        }
        replywalk::Judgements::Of().Stop();
        return runs;
    }

    sim::Vx7081Controller& Vx(int port) {
        return dynamic_cast<sim::Vx7081Controller&>(rig_->drive(port - 1)->controller());
    }
    VRXTest7081& Job(int port) { return *jobs_[port - 1]; }
    // IDENTIFY as the port's drive answers it now.
    std::vector<uint8_t> Identify(int port) {
        std::vector<uint8_t> identify(512);
        EXPECT_EQ(ReadIdentify7081(&Job(port), identify.data()), 1) << "port " << port;
        return identify;
    }
    // The drive's copy of the ISP header in the flash, as the ROM code reads
    // it (empty when the copy holds no whole image).
    std::vector<uint8_t> CopyHeader(int port, int copy) {
        std::vector<uint8_t> image = Vx(port).ReadIspCopy(copy);
        if (image.size() > 1024) image.resize(1024);
        return image;
    }

    void Drop() {
        jobs_.clear();
        for (ps::DriveHandle h : handles_) ps::CloseDrive(h);
        handles_.clear();
        ps::SetBackend(nullptr);
        rig_.reset();
    }

    testsupport::TempDir dir_;
    Vx7081Line line_;
    PortRows rows_;
    std::shared_ptr<sim::Rig> rig_;
    std::vector<ps::DriveHandle> handles_;
    std::vector<std::unique_ptr<VRXTest7081>> jobs_;
};

}  // namespace legacytest
