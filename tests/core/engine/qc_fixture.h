// What the QC procedure suites share: a drive produced from the kit's
// firmware set on a port, with the kit configuration's QC and CID values,
// and the process-wide options restored after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/test_page_settings.h"
#include "devio/vendor_wrappers.h"
#include "engine/identity_steps.h"
#include "engine/qc_procedure.h"
#include "settings/config_file.h"
#include "settings/firmware_set.h"
#include "settings/image_patchers.h"
#include "tests/core/engine/engine_support.h"

namespace enginetest {

inline constexpr char kDriveSerial[] = "VX2612000001";  // the kit's first serial

// Restores the process-wide options a test changes.
class SettingFlagsGuard {
  public:
    SettingFlagsGuard() : saved_(SettingFlags) {}
    ~SettingFlagsGuard() { SettingFlags = saved_; }

  private:
    SettingFlagsRecord saved_;
};

class QcTest : public EngineTest {
  protected:
    // The kit's options, whatever an earlier test of the process left: the
    // set was built with them, and the CID items follow them.
    void SetUp() override {
        EngineTest::SetUp();
        saved_ = SettingFlags;
        LoadTestPageSetting((kit().folder + "/VUV_IR/Setting.set").c_str());
        SettingFlags.ENDEBUGLOG = 1;
    }
    void TearDown() override {
        EngineTest::TearDown();
        SettingFlags = saved_;
    }

    // A fresh drive taken through the download-and-pretest road with the
    // kit's set (its WWN patched in per drive, as the port's driver does),
    // then a new port object over it with the configuration's QC values.
    void Produce() {
        PrepareFresh();
        test_->image.PRETEST = 1;
        test_->image.DOWNLOADISP = 1;
        // The QC is what each test then runs on the drive itself.
        test_->image.QC = 0;
        Run();
        ASSERT_EQ(test_->stepCode, kStepPass) << ResultText();
        NewPortObject();
    }
    // The fresh drive and a port object with the configuration's values.
    void PrepareFresh() {
        FirmwareSetConfig config;
        ASSERT_TRUE(LoadFirmwareSetConfig("FullProduction", config));
        options_ = config.options;
        ASSERT_EQ(PatchImageWWN(isp_.data(), static_cast<uint32_t>(isp_.size()), options_.WWNStr),
                  1);
        ASSERT_EQ(UpdateCSSDigests(isp_.data(), static_cast<uint32_t>(isp_.size())), 1);
        // The DRAM the MP package finds is the one the configuration names.
        profile_.dramSetting =
            static_cast<uint8_t>(options_.DRAMSize | options_.DUALDRAM << 3 |
                                 options_.DRAMVENDOR << 4 | options_.DRAMCLOCK << 7);
        profile_.dramEcc =
            dramEccProfile_ >= 0
                ? static_cast<uint8_t>(dramEccProfile_)
                : static_cast<uint8_t>(options_.EnableDramECC | options_.ForceDramECC << 1);
        profile_.initialState = sim::VxFwState::kRomCode;
        LoadExpected(kit().configPath);
        FillImageRecordSettings(record_, options_, 0);
        FillQcSettings(record_, qc_, cid_);
        SetSerial(kDriveSerial);
        Prepare();
    }

    // The Test page's records of a configuration, every check on.
    void LoadExpected(const std::string& configPath) {
        qc_ = QCCheckRecord{};
        cid_ = CIDCheckRecord{};
        ASSERT_EQ(LoadQCCheckSetting(configPath.c_str(), qc_, cid_), 1);
        LoadCIDCheckSetting(configPath.c_str(), cid_);
        qc_.checkModelName = qc_.checkVendorSpecific = qc_.checkSN = qc_.checkFWVer = 1;
        qc_.checkCID = qc_.checkDramSetting = qc_.checkDiskSize = qc_.checkFormFactor = 1;
    }

    // The per-port driver's part: a port object for the next run.
    void NewPortObject() {
        FillImageRecordSettings(record_, options_, 0);
        FillQcSettings(record_, qc_, cid_);
        SetSerial(kDriveSerial);
        test_ = std::make_unique<VRXTest>();
        LoadKitPort(*test_, record_, port_);
        test_->transport = kTransportScsi;
        test_->ResetPortRun();
    }
    void SetSerial(const char* serial) {
        char* word = reinterpret_cast<char*>(record_.runSettings + kRunSettingsSerialWord);
        std::memset(word, 0, 21);
        std::memcpy(word, serial, strnlen(serial, 20));
    }
    // The expected values changed after the port object exists.
    void Refill() {
        FillQcSettings(test_->image, qc_, cid_);
        char* word = reinterpret_cast<char*>(test_->image.runSettings + kRunSettingsSerialWord);
        std::memcpy(word, record_.runSettings + kRunSettingsSerialWord, 21);
    }
    void AllFeatureFlags() {
        for (int i = 0; i < kQcFeatureFlagCount; ++i) {
            test_->image.runSettings[kRunSettingsQcFlagsWord + i] = 1;
        }
    }

    // System page 0 of the system block (its CID block from byte 384).
    std::vector<uint8_t> SystemPage() {
        std::vector<uint8_t> page(vx().profile().geometry.rawPageBytes());
        vx().flash().Read({0, 0, 0, vx().profile().systemBlock, 0}, page.data());
        page.resize(1024);
        return page;
    }
    void WriteSystemPage(const std::vector<uint8_t>& page) {
        const uint16_t block = vx().profile().systemBlock;
        ASSERT_TRUE(vx().flash().Erase(0, 0, 0, block));
        ASSERT_TRUE(vx().flash().Program({0, 0, 0, block, 0}, page.data(),
                                         static_cast<uint32_t>(page.size())));
    }
    std::vector<uint8_t> Identify() {
        CmdStatus status{};
        std::vector<uint8_t> identify(512);
        EXPECT_EQ(ReadIdentify(&status, handle_, identify.data(), kTransportScsi), 1);
        return identify;
    }

    SettingFlagsRecord saved_;
    int dramEccProfile_ = -1;  // the drive's own ECC bits; -1: the configuration's
    ConfigOptions options_;
    QCCheckRecord qc_;
    CIDCheckRecord cid_;
};

}  // namespace enginetest
