// Every key the QC Setting page writes, walked through the page's own
// controls, its Edit Config and its Save Config (tests/settings_ui/dialog_walk.h).
#include <gtest/gtest.h>

#include <QPushButton>
#include <memory>
#include <string>

#include "devio/config_list.h"
#include "pages/qc_setting_page.h"
#include "platform/fs.h"
#include "settings/parameter_page.h"
#include "sim/kit/settings_kit.h"
#include "state/setting_flags.h"
#include "tests/settings_ui/dialog_walk.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace pagetest {
namespace {

using P = CQCSettingPage;

// Walks the QC Setting page twice over a throwaway settings kit, once per test. SetUp builds the
// kit, points the program folder at it and prepares the flags and the configuration file; Walk()
// then describes the page to the shared walk as a control table and callbacks that open it in edit
// mode, supply text and save. Both tests hand that description over with the same file path, flags
// and prompter, and differ only in which walk they run.
class QCSettingWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
        platform::fs::SetProgramFolderForTesting(dir_.path());
        LoadTestPageSetting((dir_ / "VUV_IR/Setting.set").c_str());
        // Copied after the load, so it starts from the kit's own Setting.set; the changes below
        // reach this copy and leave the global as loaded.
        flags_ = SettingFlags;
        // Every control of the page shown.
        for (int32_t SettingFlagsRecord::*w :
             {&SettingFlagsRecord::ShowSataSignalAdjustment,
              &SettingFlagsRecord::ShowManualFlashDriving,
              &SettingFlagsRecord::ShowIgnoreEraseFailStatus, &SettingFlagsRecord::ShowForceDramECC,
              &SettingFlagsRecord::ShowDisableSmartC7Option,
              &SettingFlagsRecord::ShowSmartC7Always0Option, &SettingFlagsRecord::ShowSSCRange,
              &SettingFlagsRecord::ShowDarararezATASecurity}) {
            flags_.*w = 1;
        }
        flags_.IntelL06B = 1;
        flags_.ShowL06BDirectWrite = 1;
        flags_.SkipFillPSID = 0;
        config_ = dir_ / "Config/FullProduction.ini";
        // Serials kept from the drives: the page's SN length is free of the range's.
        platform::WritePrivateProfileString("TEST", "SNRULE", "2", config_.c_str());
        dir_.write("WWN.ini", "[WWN]\r\nWWN16=50,00,00,00,00,00,00,01,00,00,00,00,00,00,AB,CD\r\n");
    }
    void TearDown() override { platform::fs::SetProgramFolderForTesting(""); }

    DialogWalk Walk() {
        DialogWalk d{"QC Setting page", P::KeyControls(),
                     [](const std::string&, const SettingFlagsRecord& flags) {
                         EXPECT_EQ(ListConfigIniFiles(), 1);
                         // Index 0 stands if no entry is called FullProduction; otherwise the loop
                         // moves it to the matching entry, wherever the listing put it.
                         g_ConfigIndex = 0;
                         for (int i = 0; i < g_ConfigCount; ++i) {
                             if (std::string("FullProduction") == g_ConfigList[i])
                                 g_ConfigIndex = i;
                         }
                         auto page = std::make_unique<P>(nullptr, flags);
                         // Must be in place before the Edit Config click below: it answers the
                         // password question with 1.
                         page->Links().askPassword = [] { return 1; };
                         page->OnInitDialog();
                         page->control<QPushButton>(P::IDC_EDIT_CONFIG)->click();
                         return std::unique_ptr<ui::Dialog>(std::move(page));
                     }};
        // With Opal on, PSID and MSID must be full.
        d.text = [](const KeyControl& c, bool high) -> std::string {
            // The low end gives no text for any control; the high end fills PSID with 32
            // characters and MSID with 16.
            if (!high) return {};
            if (c.id == P::IDC_PSID) return std::string(32, '1');
            if (c.id == P::IDC_MSID) return std::string(16, '1');
            return {};
        };
        d.ok = [](ui::Dialog& dlg) {
            auto& page = dynamic_cast<P&>(dlg);
            page.control<QPushButton>(P::IDC_SAVE_CONFIG)->click();
            // A save counts as done when the page has left edit mode; a page still editing after
            // the click makes this return false.
            return !page.EditMode();
        };
        return d;
    }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    SettingFlagsRecord flags_;
    std::string config_;
};

TEST_F(QCSettingWalkTest, EveryKeyAtBothEndsSavesLoadsAndAnUntouchedSaveKeepsItsBytes) {
    WalkBothEnds(Walk(), {config_, flags_, prompter_});
}

TEST_F(QCSettingWalkTest, StoredRefusedValuesStayUntilTheirControlIsWorked) {
    WalkFromRefused(Walk(), {config_, flags_, prompter_});
}

}  // namespace
}  // namespace pagetest
