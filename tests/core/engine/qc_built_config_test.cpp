// The QC procedure against what the set builder made from a configuration:
// a key edited after the build, the whole road from configuration to set to
// drive to QC, a PSID written by command, every CID item the QC compares,
// and a drive judged by its own WWN.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/test_page_settings.h"
#include "devio/vendor_wrappers.h"
#include "engine/identity_steps.h"
#include "engine/qc_procedure.h"
#include "platform/ini.h"
#include "settings/config_file.h"
#include "settings/firmware_set.h"
#include "settings/image_patchers.h"
#include "settings/quorix_binding.h"
#include "sim/kit/firmware_kit.h"
#include "tests/core/engine/engine_support.h"
#include "tests/core/engine/qc_fixture.h"

namespace enginetest {
namespace {

// The configuration the set was built from, then one [CID] key edited after
// the build: the produced drive no longer matches, and the detail names it.
TEST_F(QcTest, AKeyChangedAfterTheBuildIsFoundOnTheDrive) {
    Produce();
    Refill();
    ASSERT_EQ(QCCheckItems(test_.get()), 1) << ErrorCodeText(*test_);
    struct Case {
        const char* key;
        const char* value;
        int32_t detail;
        const char* text;
    };
    const Case cases[] = {
        {"ENNCQ", "0", 2, "/(35-02) CID Mismatch<NCQ>"},
        {"MaxSATAspeed", "1", 18, "/(35-12) CID Mismatch<Max SATA Speed>"},
        {"EarlyMoveTH", "2", 117, "/(35-75) CID Mismatch<Early Move Threshold>"},
        {"ReadRetryIteration", "7", 163, "/(35-A3) CID Mismatch<Read Retry Iteration>"},
        {"AdjustTemperatureValue", "-5", 204, "/(35-CC) CID Mismatch<Adjust Temperature +/->"},
        {"SataTxAmplitudeGen2", "85", 169, "/(35-A9) CID Mismatch<SATA TX Amplitude GEN2>"},
    };
    const std::string edited = kit().folder + "/Config/QcEdited.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::filesystem::copy_file(kit().configPath, edited,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(platform::WritePrivateProfileString("CID", c.key, c.value, edited.c_str()), 1);
        CIDCheckRecord cid;
        LoadCIDCheckSetting(edited.c_str(), cid);
        FillQcSettings(test_->image, qc_, cid);
        EXPECT_EQ(QCCheckItems(test_.get()), 0);
        EXPECT_EQ(test_->errorCode, 53u);
        EXPECT_EQ(test_->commandStatusValue, c.detail);
        EXPECT_EQ(ErrorCodeText(*test_), c.text);
    }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// A set built from the kit's configuration as it stands, downloaded to a
// fresh drive: every item of that same configuration passes, and one key
// edited after the build is found.
TEST_F(QcTest, ConfigurationToSetToDriveToQcRoundTrip) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mastrel-qc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    std::string failure;
    ASSERT_TRUE(simkit::WriteKit(folder, simkit::DefaultFirmwareKitSources(), &failure)) << failure;
    const std::string config = folder + "/Config/QcRoundTrip.ini";
    std::filesystem::copy_file(folder + "/Config/FullProduction.ini", config);
    for (const char* key : {"CheckModelName", "CheckVendorSpecific", "CheckSN", "CheckFWVer",
                            "CheckCID", "CheckDramSetting", "CheckDiskSize", "CheckFormFactor"}) {
        ASSERT_EQ(platform::WritePrivateProfileString("QC", key, "1", config.c_str()), 1);
    }
    platform::fs::SetProgramFolderForTesting(folder);
    FirmwareSetConfig set;
    const bool loaded = LoadFirmwareSetConfig("QcRoundTrip", set);
    const bool bound = loaded && PrepareQuorixForBuild();
    int built = 0;
    if (bound) {
        FirmwareSetBuilder builder(set);
        built = builder.GenerateCSSFiles();
    }
    FreeQuorixDll();
    shim_ = enginekit::ReadImage(folder + "/CSS/Shim7093.bin");
    mp_ = enginekit::ReadImage(folder + "/CSS/MP7093.bin");
    isp_ = enginekit::ReadImage(folder + "/CSS/ISP7093.bin");
    platform::fs::SetProgramFolderForTesting(kit().folder);
    ASSERT_TRUE(loaded && bound && built);

    // The drive: the port's WWN patched in, the DRAM the set names.
    const ConfigOptions& o = set.options;
    ASSERT_EQ(PatchImageWWN(isp_.data(), static_cast<uint32_t>(isp_.size()), o.WWNStr), 1);
    ASSERT_EQ(UpdateCSSDigests(isp_.data(), static_cast<uint32_t>(isp_.size())), 1);
    profile_.dramSetting =
        static_cast<uint8_t>(o.DRAMSize | o.DUALDRAM << 3 | o.DRAMVENDOR << 4 | o.DRAMCLOCK << 7);
    profile_.dramEcc = static_cast<uint8_t>(o.EnableDramECC | o.ForceDramECC << 1);
    profile_.initialState = sim::VxFwState::kRomCode;
    options_ = o;
    ASSERT_EQ(LoadQCCheckSetting(config.c_str(), qc_, cid_), 1);
    EXPECT_EQ(qc_.checkCID, 1);
    FillImageRecordSettings(record_, options_, 0);
    FillQcSettings(record_, qc_, cid_);
    SetSerial(kDriveSerial);
    Prepare();
    test_->image.PRETEST = 1;
    test_->image.DOWNLOADISP = 1;
    test_->image.QC = 1;
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_EQ(test_->report.stage[kStageQc], kStageFinished);

    ASSERT_EQ(platform::WritePrivateProfileString("CID", "HIPM", "0", config.c_str()), 1);
    ASSERT_EQ(LoadQCCheckSetting(config.c_str(), qc_, cid_), 1);
    FillQcSettings(test_->image, qc_, cid_);
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(ErrorCodeText(*test_), "/(35-0D) CID Mismatch<HIPM>");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// The PSID and MSID that a command wrote replace the image's in the system
// data; the configuration's then no longer match, the written ones do.
TEST_F(QcTest, APsidWrittenByCommandIsTheOneCompared) {
    Produce();
    cid_.TCG = 1;
    cid_.AES = 0;
    Refill();
    ASSERT_EQ(QCCheckItems(test_.get()), 1) << ErrorCodeText(*test_);
    uint8_t block[512];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, "PSIDPSIDPSIDPSIDPSIDPSIDPSIDPSID", 32);
    std::memcpy(block + 32, "MSIDMSIDMSIDMSID", 16);
    CmdStatus status{};
    ASSERT_EQ(WritePSID(&status, handle_, block, kTransportScsi), 1);
    EXPECT_EQ(QCCheckItems(test_.get()), 0);
    EXPECT_EQ(ErrorCodeText(*test_), "/(40) PSID Mismatch");
    std::memcpy(cid_.PSID, block, 32);
    Refill();
    EXPECT_EQ(QCCheckItems(test_.get()), 0);
    EXPECT_EQ(ErrorCodeText(*test_), "/(41) MSID Mismatch");
    std::memcpy(cid_.MSID, block + 32, 16);
    Refill();
    EXPECT_EQ(QCCheckItems(test_.get()), 1) << ErrorCodeText(*test_);
    // A drive that came with its own PSID and MSID skips both compares.
    cid_.PSID[0] = cid_.MSID[0] = 'X';
    Refill();
    test_->launchFlags[3] = 1;
    test_->msidGiven = 1;
    std::vector<uint8_t> page = SystemPage();
    page[384 + 36] |= 0x18;
    WriteSystemPage(page);
    EXPECT_EQ(QCCheckItems(test_.get()), 1) << ErrorCodeText(*test_);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// One configuration edit (and the tool state options it needs) whose CID
// page, as the set builder makes it, must pass the same configuration's
// CID items.
struct BuiltCidCase {
    std::string name;
    std::vector<std::array<const char*, 3>> keys;  // section, key, value
    std::vector<const char*> options;              // [OPTION] words set to 1
};

std::vector<BuiltCidCase> BuiltCidCases() {
    static const std::string kPsid(32, 'P');
    std::vector<BuiltCidCase> cases = {
        {"power and error flags",
         {{"CID", "ENUNC", "1"},
          {"CID", "STANDBY", "0"},
          {"CID", "DIPM", "0"},
          {"CID", "HIPM", "0"},
          {"CID", "FwPartialToSlumber", "1"},
          {"CID", "OutputUART", "1"},
          {"CID", "EnATAWriteCache", "0"}},
         {}},
        {"Gen1", {{"CID", "MaxSATAspeed", "0"}}, {}},
        {"Gen2", {{"CID", "MaxSATAspeed", "1"}}, {}},
        {"early thresholds",
         {{"CID", "EarlyMoveTH", "0"},
          {"CID", "EarlyRetireTH", "66"},
          {"CID", "EarlyRetirePE", "1500"}},
         {}},
        {"early move and retire off", {{"CID", "ENEARLYMOVERETIRE", "0"}}, {}},
        {"fixed temperature",
         {{"CID", "FixDeviceTemperature", "1"}, {"CID", "AdjustTemperatureValue", "-5"}},
         {}},
        {"peak temperature",
         {{"CID", "SetPeakTemp", "1"}, {"CID", "AdjustTemperatureValue", "12"}},
         {"ShowSetPeakTemp"}},
        {"SMART C7 be 0 without the Disable Smart C7 option",
         {{"CID", "SmartC7Be0", "1"}},
         {"ShowSmartC7Always0Option"}},
        {"Disable Smart C7", {{"CID", "DisableSmartC7", "1"}}, {"ShowDisableSmartC7Option"}},
        {"SMART off", {{"CID", "EnableSMART", "0"}}, {}},
        {"ATA security", {{"CID", "EnDarararezATASecurity", "1"}}, {"ShowDarararezATASecurity"}},
        {"TCG Opal",
         {{"CID", "AES", "1"},
          {"CID", "TCG", "1"},
          {"CID", "IEEE1667", "1"},
          {"CID", "Pyrite", "1"},
          {"CID", "Opalite", "1"},
          {"CID", "PSID", kPsid.c_str()},
          {"CID", "MSID", "MSID0123456789AB"}},
         {}},
        {"thermal stages",
         {{"CID", "EnThermalThrottling", "1"},
          {"CID", "ThermalThrottlingStage1", "70"},
          {"CID", "ThermalThrottlingStage2", "90"},
          {"CID", "ThermalThrottlingStage3", "110"}},
         {"ShowThermalStage"}},
        {"no thermal throttling", {{"CID", "EnThermalThrottling", "0"}}, {"ShowThermalStage"}},
        {"TMP102", {{"CID", "TMP102", "1"}}, {"ShowTMP102"}},
        {"L06B direct write box",
         {{"CID", "DisableL06BDirectWrite", "0"}},
         {"IntelL06B", "ShowL06BDirectWrite"}},
        {"L06B without its box", {{"CID", "DisableL06BDirectWrite", "0"}}, {"IntelL06B"}},
        {"flash interface",
         {{"CID", "EnableODTandDiffClock", "0"},
          {"CID", "ForceIMSetFeature", "1"},
          {"CID", "RDTLedLowActive", "1"}},
         {}},
        {"ignore erase fail",
         {{"TEST", "IgnoreEraseFailStatus", "1"}, {"CID", "IgnoreEraseFailStatus", "1"}},
         {"ShowIgnoreEraseFailStatus"}},
        {"no WWN", {{"CID", "WWN", "0"}, {"CID", "WWN16", "0"}}, {}},
        {"SMART attributes",
         {{"CID", "Smart5Be0", "1"}, {"CID", "SmartC3Be0", "1"}, {"CID", "SmartC4Be0", "1"}},
         {"ShowSmartOption"}},
    };
    // Every speed of the flash interface list, each at its own place.
    static const char* const kSpeeds[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
    for (const char* speed : kSpeeds) {
        cases.push_back(
            {std::string("flash speed ") + speed, {{"CID", "FlashDDRSpeed", speed}}, {}});
    }
    return cases;
}

TEST_F(QcTest, EveryCidItemTheQcComparesIsBuiltFromTheConfiguration) {
    Produce();
    const std::vector<uint8_t> produced = SystemPage();
    const std::string setting = kit().folder + "/VUV_IR/Setting.set";
    const std::string settingText = ReadFile("VUV_IR/Setting.set");
    const std::string edited = kit().folder + "/Config/QcBuilt.ini";
    for (const BuiltCidCase& c : BuiltCidCases()) {
        SCOPED_TRACE(c.name);
        SettingFlagsGuard flags;
        for (const char* option : c.options) {
            ASSERT_EQ(platform::WritePrivateProfileString("OPTION", option, "1", setting.c_str()),
                      1);
        }
        LoadTestPageSetting(setting.c_str());
        std::filesystem::copy_file(kit().configPath, edited,
                                   std::filesystem::copy_options::overwrite_existing);
        for (const auto& [section, key, value] : c.keys) {
            ASSERT_EQ(platform::WritePrivateProfileString(section, key, value, edited.c_str()), 1);
        }
        FirmwareSetConfig config;
        ASSERT_EQ(LoadFirmwareSetConfig("QcBuilt", config), 1);
        std::vector<uint8_t> page = produced;
        BuildCIDStrings(config, page.data());
        BuildCIDSettings(config, page.data());
        WriteSystemPage(page);

        cid_ = CIDCheckRecord{};
        LoadCIDCheckSetting(edited.c_str(), cid_);
        Refill();
        EXPECT_EQ(QCCheckItems(test_.get()), 1) << ErrorCodeText(*test_);
        ASSERT_TRUE(platform::fs::WriteFileAtomic(setting, settingText));
    }
    LoadTestPageSetting(setting.c_str());
    std::filesystem::remove(edited);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// A drive given a WWN of its own (made from its serial number, scanned or
// from the SN changer) carries that one in its image, not the
// configuration's: the QC judges it by the port's WWN.
TEST_F(QcTest, ADriveGivenItsOwnWwnIsJudgedByIt) {
    SettingFlagsGuard flags;
    Produce();  // the image carries the configuration's WWN
    ASSERT_EQ(cid_.WWN, 1);
    const std::string onDrive = cid_.WWNStr;
    std::strcpy(cid_.WWNStr, "5000000000000002");
    Refill();
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 54u) << "the configuration's WWN is not the drive's";

    std::snprintf(test_->wwnText, sizeof test_->wwnText, "%s", onDrive.c_str());
    test_->launchFlags[1] = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << ErrorCodeText(*test_);

    std::strcpy(test_->wwnText, "5888914612000001");
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 54u) << "a port WWN the drive does not carry";

    // With SkipWWN the port's WWN was never written: the configuration's
    // decides again.
    std::snprintf(test_->wwnText, sizeof test_->wwnText, "%s", onDrive.c_str());
    SettingFlags.SkipWWN = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 54u);
}

}  // namespace
}  // namespace enginetest
