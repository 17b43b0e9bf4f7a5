// What the tests of the code-download steps (the MPISP download, the DRAM
// test) share: a VX7081 fresh from assembly in a fixture port, a job on it
// with the kit's images and a configuration in a program folder of its own,
// and views of what reached the controller and the fixture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_job.h"
#include "platform/fs.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/vx7081_rig.h"
#include "tests/support/legacy_rig.h"
#include "tests/support/temp_dir.h"

namespace legacytest {

inline constexpr uint32_t kMpBase = sim::kVx7081MpispLoadAddress;
inline constexpr uint32_t kDramBase = sim::kVx7081DramTestLoadAddress;

// The job's row as a page would see it.
class DownloadRow : public PortEventSink {
  public:
    void Status(int, const std::string& text, int) override { texts.push_back(text); }
    void Cell(int, PortCell, const std::string&) override {}
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}
    std::vector<std::string> texts;
};

inline uint32_t Le32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The job's own copy of an image, as the step that loads one holds it.
inline LegacyImage HeldImage(const Bytes& image) {
    LegacyImage held(new uint8_t[std::max<size_t>(image.size(), 1)]);
    std::copy(image.begin(), image.end(), held.get());
    return held;
}

class DownloadStepsTest : public Vx7081RigTest {
  protected:
    void SetUp() override {
        Vx7081RigTest::SetUp();
        platform::fs::SetProgramFolderForTesting(dir_.path());
        Install("");
    }
    void TearDown() override {
        platform::fs::SetProgramFolderForTesting("");
        Vx7081RigTest::TearDown();
    }
    // A VX7081 fresh from assembly (ROM code) in a fixture port, with extra keys.
    void Install(const std::string& keys) {
        InstallVx7081(keys);
        if (HasFatalFailure()) return;
        job_.ListCtrl = &row_;
        std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "Line7081");
        SetMpisp(65536 * 2 + 4096);
        SetDramTest(8192);
        row_.texts.clear();
        vx().SetReceivedLog(true);
        drive().SetCommandLog(true);
    }
    // flip: a payload byte changed after the image was made.
    void SetMpisp(uint32_t payload, uint32_t address = kMpBase, int flip = -1) {
        mpisp_ = sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp, address, payload, "MPISP7081");
        if (flip >= 0) mpisp_[32 + flip] ^= 0xFF;
        job_.MpImage = HeldImage(mpisp_);
        job_.MpImageSize = static_cast<uint32_t>(mpisp_.size());
    }
    void SetDramTest(uint32_t payload) {
        dram_ = sim::MakeVx7081Image(sim::Vx7081CodeKind::kDramTest, kDramBase, payload, "DRAM");
        job_.DramImage = HeldImage(dram_);
        job_.DramImageSize = static_cast<uint32_t>(dram_.size());
    }
    void WriteConfig(const std::string& testKeys) {
        dir_.write("Config/Line7081.ini", "[TEST]\r\n" + testKeys);
    }
    // The code-download commands (F1 27, F1 28) the controller took.
    std::vector<sim::Vx7081Controller::Received> Downloads() {
        std::vector<sim::Vx7081Controller::Received> out;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == 0xF1 && (r.sector[1] == 0x27 || r.sector[1] == 0x28)) {
                out.push_back(r);
            }
        }
        return out;
    }
    // The fixture watchdog CDBs sent, as (switch, seconds).
    std::vector<std::pair<int, int>> Watchdogs() {
        std::vector<std::pair<int, int>> out;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (r.cdbLength == 16 && r.cdb[0] == 0xF1 && r.cdb[1] == 0x81 && r.cdb[2] == 0x01 &&
                r.cdb[3] == 0x05) {
                out.emplace_back(r.cdb[4], r.cdb[5] << 8 | r.cdb[6]);
            }
        }
        return out;
    }
    bool Shown(const std::string& text) const {
        return std::find(row_.texts.begin(), row_.texts.end(), text) != row_.texts.end();
    }

    testsupport::TempDir dir_;
    DownloadRow row_;
    Bytes mpisp_;
    Bytes dram_;
};

}  // namespace legacytest
