// A drive the run builds passes its own QC: Start builds the firmware set of
// the configuration, the port programs the drive with it and the QC at the
// end of the run checks the drive against that same configuration, its CID
// feature settings included; then a QC station's page checks the same drive
// with its Scan and QC buttons. For every flash of the database (and a B17
// part, which adds the backup-capacitor test) and for each option of the
// tool state file that changes what the CID carries.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/result_codes.h"
#include "settings/cid_layout.h"
#include "sim/kit/settings_kit.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"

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

class RunBuiltQcTest : public OperatorTest {
  protected:
    std::string SettingFile() const { return dir_ / "VUV_IR/Setting.set"; }

    // The case's files in place of the kit's, restored when the case ends.
    class CaseFiles {
      public:
        explicit CaseFiles(std::vector<std::string> files) {
            for (std::string& file : files) {
                std::string text;
                EXPECT_TRUE(platform::fs::ReadFile(file, text)) << file;
                kept_.emplace_back(std::move(file), std::move(text));
            }
        }
        ~CaseFiles() {
            for (const auto& [file, text] : kept_) {
                EXPECT_TRUE(platform::fs::WriteFileAtomic(file, text)) << file;
            }
        }
        CaseFiles(const CaseFiles&) = delete;
        CaseFiles& operator=(const CaseFiles&) = delete;

      private:
        std::vector<std::pair<std::string, std::string>> kept_;
    };

    // A fresh drive on port 1 under the case's settings, built by Start and
    // passed by the QC at the end of its run.
    void BuildWithStart(const BuiltCase& c) {
        const std::string flashSet = dir_ / "FlashDB/7093/Flash.SET";
        const std::string flash = c.flash.empty() ? ConfigValue("FLASHNAME") : c.flash;
        const std::string info = FlashInfo(flash);
        ASSERT_FALSE(info.empty()) << flash;
        testpage::WriteKey(flashSet, "VX7093-DataBase", kB17Flash, FlashInfo(kB17Flash).c_str());
        SetConfig("FLASHNAME", flash.c_str());
        SetConfig("FLASHDBINFO", info.c_str());
        for (const Key& k : c.setting) {
            testpage::WriteKey(SettingFile(), k.section, k.key, k.value);
        }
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
    }

    // The QC station: the page of the QC mode on the same files, its Scan
    // and QC buttons pressed as an operator presses them.
    void OpenQcPageAndPressScanAndQc() {
        testpage::WriteKey(SettingFile(), "FUNCTION", "BeQCTool", "1");
        // The page host reads the page mode before it makes the page.
        LoadPageFlags(SettingFile().c_str());
        ASSERT_TRUE(testpage::OpenTestPage(page_)) << ::testing::PrintToString(Boxes());
        page_->RunState().portStartStaggerMs = 20;
        page_->RunState().portPollMs = 5;
        ASSERT_FALSE(page_->control(tp::IDC_QC)->isHidden());
        g_TestPageScan.done = 0;
        Press(tp::IDC_SCAN);
        ASSERT_EQ(PortCardFlags[1], 1) << ::testing::PrintToString(Boxes());
        Press(tp::IDC_QC);
        ASSERT_EQ(SettingFlags.QCTestOnly, 1);
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    }

    // The page closed and the run state cleared; the tool state file as
    // the case restores it read again.
    void EndCase() {
        page_.reset();
        ResetRunGlobals();
        g_TestPageScan.done = 0;
        LoadTestPageSetting(SettingFile().c_str());
        LoadPageFlags(SettingFile().c_str());
    }

    // One case: Start builds the drive, then the QC button's road checks the
    // same drive. The kit's files are back afterwards; after a fatal failure
    // the case's run is left to the test's end.
    void RunCase(const BuiltCase& c) {
        {
            CaseFiles files({SettingFile(), ConfigFile(), dir_ / "FlashDB/7093/Flash.SET"});
            BuildWithStart(c);
            if (HasFatalFailure()) return;
            SCOPED_TRACE("the QC button");
            OpenQcPageAndPressScanAndQc();
            if (HasFatalFailure()) return;
            EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
            EXPECT_EQ(PortStepCodes[0].load(), 255u)
                << "step " << PortStepCodes[0].load() << " error " << PortErrorCodes[0].load()
                << ": " << RowStatus(1);
            EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
            page_.reset();
        }
        EndCase();
    }

    // The drive's CID settings byte at `at`, as its system block holds it.
    uint8_t DriveCidByte(uint16_t at) {
        sim::VxController& vx = Vx(1);
        std::vector<uint8_t> page(vx.profile().geometry.rawPageBytes());
        EXPECT_TRUE(vx.flash().Read({0, 0, 0, vx.profile().systemBlock, 0}, page.data()));
        return page[at];
    }
    void SetDriveCidByte(uint16_t at, uint8_t value) {
        sim::VxController& vx = Vx(1);
        const uint16_t block = vx.profile().systemBlock;
        std::vector<uint8_t> page(vx.profile().geometry.rawPageBytes());
        ASSERT_TRUE(vx.flash().Read({0, 0, 0, block, 0}, page.data()));
        page.resize(1024);
        page[at] = value;
        ASSERT_TRUE(vx.flash().Erase(0, 0, 0, block));
        ASSERT_TRUE(vx.flash().Program({0, 0, 0, block, 0}, page.data(), 1024));
    }
};

TEST_F(RunBuiltQcTest, EveryFlashAndEveryCidOptionPassesItsOwnQcAndTheQcButtons) {
    ASSERT_EQ(ConfigValue("QC"), "1");
    ASSERT_EQ(testsupport::GetPrivateProfileInt("QC", "CheckCID", 0, ConfigFile().c_str()), 1);
    for (const BuiltCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        RunCase(c);
        if (HasFatalFailure()) return;
    }
}

// The B17 part's build writes an output drive strength of its own flash,
// not the [CID] ODS_VALUE the file keeps for the B27B part it was saved
// with. The QC button checks the byte against what the build wrote: a drive
// that carries the file's value instead has not been built by this
// configuration and fails with the item named.
TEST_F(RunBuiltQcTest, TheQcButtonJudgesTheOutputDriveStrengthByWhatTheBuildWrote) {
    const std::vector<BuiltCase> cases = Cases();
    const auto b17 = std::find_if(cases.begin(), cases.end(),
                                  [](const BuiltCase& c) { return c.flash == kB17Flash; });
    ASSERT_NE(b17, cases.end());
    BuildWithStart(*b17);
    if (HasFatalFailure()) return;
    const int32_t saved =
        testsupport::GetPrivateProfileInt("CID", "ODS_VALUE", 255, ConfigFile().c_str());
    const uint8_t built = DriveCidByte(cid::kOutputDriveStrengthAt);
    ASSERT_NE(saved, built) << "the case is one where the file and the build differ";

    SetDriveCidByte(cid::kOutputDriveStrengthAt, static_cast<uint8_t>(saved));
    if (HasFatalFailure()) return;
    OpenQcPageAndPressScanAndQc();
    if (HasFatalFailure()) return;
    EXPECT_EQ(PortPassFail[1].load(), 2) << RowStatus(1);
    EXPECT_NE(RowStatus(1).find("CID Mismatch<Output Drive Strength>"), std::string::npos)
        << RowStatus(1);
}

}  // namespace
}  // namespace runtest
