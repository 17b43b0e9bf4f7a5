// A drive the run builds passes its own QC: Start builds the firmware set of
// the configuration, the port programs the drive with it and the QC at the
// end of the run checks the drive against that same configuration, its CID
// feature settings included. For every flash of the database (and a B17
// part, which adds the backup-capacitor test) and for each option of the
// tool state file that changes what the CID carries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/result_codes.h"
#include "sim/kit/settings_kit.h"
#include "tests/core/app/run_fixture.h"

namespace runtest {
namespace {

struct Key {
    const char* section;
    const char* key;
    const char* value;
};

struct BuiltCase {
    std::string name;
    std::string flash;  // the configuration's FLASHNAME
    std::vector<Key> setting;
    std::vector<Key> config;
};

// The flash information line of a database entry of the kit, with the name
// of a B17 part of the same geometry added.
constexpr const char* kB17Flash = "B17A_TLC_512Gb_4CE";

std::string FlashInfo(std::string_view name) {
    if (name == kB17Flash) name = "B27B_TLC_512Gb_4CE";
    for (const simkit::KitFlash& flash : simkit::KitFlashes()) {
        if (name == flash.name) return flash.info;
    }
    return {};
}

sim::VxProfile DriveOf(const std::string& info) {
    sim::VxProfile profile;
    for (size_t i = 0, at = 0; i < 6; ++i) {
        profile.flashId[i] = static_cast<uint8_t>(std::stoul(info.substr(at, 2), nullptr, 16));
        at = info.find(',', at) + 1;
    }
    profile.flashId[6] = profile.flashId[7] = 0;
    return profile;
}

std::vector<BuiltCase> Cases() {
    std::vector<BuiltCase> cases;
    // Every flash of the database with the kit's options; the beta flash
    // is listed once the beta database is in use. The flash-ID step finds a
    // drive's own ID only among the makers it produces (Hynix and SanDisk
    // parts end the run there, before anything is built).
    for (const simkit::KitFlash& flash : simkit::KitFlashes()) {
        const std::string_view maker = std::string_view(flash.info).substr(0, 2);
        if (maker == "AD" || maker == "45") continue;
        BuiltCase c{std::string("flash ") + flash.name, flash.name, {}, {}};
        if (flash.beta) c.setting.push_back({"FUNCTION", "UseBetaDataBase", "1"});
        if (std::string_view(flash.name).starts_with("L06B")) {
            c.setting.push_back({"OPTION", "IntelL06B", "1"});
            c.setting.push_back({"OPTION", "ShowL06BDirectWrite", "1"});
        }
        cases.push_back(c);
    }
    // The B17 part as a line builds it: with B16, the backup-capacitor test
    // shown and on.
    cases.push_back({"B17 part with B16 and the backup-capacitor test",
                     kB17Flash,
                     {{"OPTION", "B16", "1"},
                      {"OPTION", "ShowBackupCapTest", "1"},
                      {"FUNCTION", "DoBackupCapTest", "1"}},
                     {}});
    // Each option that changes the CID, on the kit's own flash; those the
    // kit sets are turned off, the others on.
    const char* const turnedOff[] = {"ShowOutputDriveStrength", "ShowSataSignalAdjustment",
                                     "ShowThermalStage",        "ShowNandPECycle",
                                     "ShowSetPeakTemp",         "B27RDT"};
    for (const char* option : turnedOff) {
        cases.push_back({std::string(option) + " off", "", {{"OPTION", option, "0"}}, {}});
    }
    const char* const turnedOn[] = {"B16",
                                    "ShowIgnoreEraseFailStatus",
                                    "EnableBasicThermalThrottle",
                                    "ShowThermalThrottlingPolicy",
                                    "ShowTMP102",
                                    "ShowDisableSmartC7Option",
                                    "ShowDarararezATASecurity",
                                    "ShowFLASHODT",
                                    "ShowSupportSCP",
                                    "ShowReadCountSetting",
                                    "ShowDynamicSLCSize",
                                    "ShowVARIZIzozavuCustomization",
                                    "EnableABS",
                                    "HardResetNoP26P27Off",
                                    "ShowGUID"};
    for (const char* option : turnedOn) {
        cases.push_back({std::string(option) + " on", "", {{"OPTION", option, "1"}}, {}});
    }
    // The output strength the line chose, for a flash whose list differs
    // from the kit's.
    for (const char* strength : {"2", "3"}) {
        cases.push_back({std::string("B27A with output strength ") + strength,
                         "B27A_TLC_256Gb_2CE",
                         {},
                         {{"CID", "OutputDriveStrength", strength}}});
    }
    return cases;
}

class RunBuiltQcTest : public RunTest {
  protected:
    // One run of a fresh drive on port 1 under the case's settings; the
    // files are as the kit wrote them again afterwards.
    void RunCase(const BuiltCase& c) {
        const std::string setting = dir_ / "VUV_IR/Setting.set";
        const std::string flashSet = dir_ / "FlashDB/7093/Flash.SET";
        std::string settingText, configText, flashSetText;
        ASSERT_TRUE(platform::fs::ReadFile(setting, settingText));
        ASSERT_TRUE(platform::fs::ReadFile(ConfigFile(), configText));
        ASSERT_TRUE(platform::fs::ReadFile(flashSet, flashSetText));

        const std::string flash = c.flash.empty() ? ConfigValue("FLASHNAME") : c.flash;
        const std::string info = FlashInfo(flash);
        ASSERT_FALSE(info.empty()) << flash;
        testpage::WriteKey(flashSet, "VX7093-DataBase", kB17Flash, FlashInfo(kB17Flash).c_str());
        SetConfig("FLASHNAME", flash.c_str());
        SetConfig("FLASHDBINFO", info.c_str());
        for (const Key& k : c.setting) testpage::WriteKey(setting, k.section, k.key, k.value);
        for (const Key& k : c.config) SetConfig(k.key, k.value, k.section);

        AddDrive(1, DriveOf(info));
        Init();
        // What the scan read of the drive's flash.
        for (int i = 0; i < 6; ++i) g_DriveFlashId[i] = Vx(1).profile().flashId[i];
        OnBUTTONStart(*page_);
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(PortStepCodes[0].load(), 255u)
            << "step " << PortStepCodes[0].load() << " error " << PortErrorCodes[0].load() << ": "
            << RowStatus(1);
        EXPECT_EQ(Vx(1).state(), sim::VxFwState::kIsp);

        page_.reset();
        ResetRunGlobals();
        ASSERT_TRUE(platform::fs::WriteFileAtomic(setting, settingText));
        ASSERT_TRUE(platform::fs::WriteFileAtomic(ConfigFile(), configText));
        ASSERT_TRUE(platform::fs::WriteFileAtomic(flashSet, flashSetText));
        LoadTestPageSetting(setting.c_str());
    }
};

TEST_F(RunBuiltQcTest, EveryFlashAndEveryCidOptionPassesItsOwnQc) {
    ASSERT_EQ(ConfigValue("QC"), "1");
    ASSERT_EQ(platform::GetPrivateProfileInt("QC", "CheckCID", 0, ConfigFile().c_str()), 1);
    for (const BuiltCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        RunCase(c);
    }
}

}  // namespace
}  // namespace runtest
