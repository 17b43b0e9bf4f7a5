// A legacy job on one simulated VX7081 drive in a fixture port, with a
// program folder of its own: what the flash-identification and capacity
// tests share. The scan's flash ID is the drive's own unless a test says
// otherwise.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_job.h"
#include "platform/fs.h"
#include "sim/drive/vx7081_controller.h"
#include "state/legacy_flash_state.h"
#include "tests/legacy_engine/vx7081_rig.h"
#include "tests/support/legacy_rig.h"
#include "tests/support/temp_dir.h"

namespace legacytest {

// The drive's ID bytes in the rig below and the 128 GB drive's LBA count.
inline constexpr std::array<uint8_t, 6> kDriveId = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51};
inline constexpr uint64_t kDriveSectors = 250069680;

inline void SetScanId(const uint8_t* id) {
    for (int i = 0; i < 5; ++i) g_LegacyScanFlashId[i] = id[i];
}
inline void SetExpectedId(const uint8_t* id) {
    for (int i = 0; i < 6; ++i) g_LegacyExpectedFlashId[i] = id[i];
}

// A job's own copy of an image.
inline LegacyImage ImageOf(const std::vector<uint8_t>& bytes) {
    LegacyImage image(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), image.get());
    return image;
}

class Vx7081JobTest : public Vx7081RigTest {
  protected:
    void SetUp() override {
        Vx7081RigTest::SetUp();
        platform::fs::SetProgramFolderForTesting(dir_.path());
    }
    void TearDown() override {
        platform::fs::SetProgramFolderForTesting("");
        g_TesterType = 0;
        Vx7081RigTest::TearDown();
    }
    // A 128 GB VX7081 drive with these extra rig keys, its job in step 2
    // (the first flash-ID compare of a run).
    void Install(const std::string& keys, uint64_t sectors = kDriveSectors) {
        InstallVx7081(keys, std::to_string(sectors));
        if (HasFatalFailure()) return;
        job_.StepCode = 2;
        SetScanId(kDriveId.data());
        SetExpectedId(kDriveId.data());
        job_.FlashIdCompareCount = 6;
        vx().SetReceivedLog(true);
        drive().SetCommandLog(true);
    }
    // The 16-byte blocks of the vendor commands the firmware took, in order.
    std::vector<Bytes> Blocks() {
        std::vector<Bytes> blocks;
        for (const auto& r : vx().received())
            blocks.emplace_back(r.sector.begin(), r.sector.begin() + 16);
        return blocks;
    }
    std::vector<Bytes> Blocks(uint8_t opcode) {
        std::vector<Bytes> blocks;
        for (const Bytes& b : Blocks()) {
            if (b[1] == opcode) blocks.push_back(b);
        }
        return blocks;
    }
    static Bytes Block(std::initializer_list<std::pair<int, uint8_t>> bytes) {
        Bytes block(16, 0);
        for (auto [at, value] : bytes) block[at] = value;
        return block;
    }

    testsupport::TempDir dir_;
};

}  // namespace legacytest
