// A Parameter page on the sample kit's settings: a fresh program folder with
// the tool state file, the configurations and the flash database, the
// configuration list read as the Test page reads it, message boxes and file
// questions answered by script, and the password question answered yes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/parameter_page.h"
#include "settings/parameter_page_dlg.h"
#include "sim/kit/settings_kit.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace pagetest {

using Keys = std::map<std::string, std::string>;  // "[SECTION] KEY" -> value

// Every key of an INI file, for key-by-key comparisons.
inline Keys ReadKeys(const std::string& path) {
    const testsupport::RawIni file = testsupport::RawIni::Load(path);
    Keys keys;
    for (const std::string& section : file.Sections()) {
        for (const std::string& key : file.Keys(section)) {
            keys["[" + section + "] " + key] = file.GetString(section, key);
        }
    }
    return keys;
}

class PageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
        platform::fs::SetProgramFolderForTesting(dir_.path());
        LoadTestPageSetting(Setting().c_str());
        flags_ = SettingFlags;
        ASSERT_EQ(ListConfigIniFiles(), 1);
        SelectAtStart("FullProduction");
    }
    void TearDown() override { platform::fs::SetProgramFolderForTesting(""); }

    // g_ConfigIndex as the Test page sets it from LISTNO.
    void SelectAtStart(const std::string& name) {
        g_ConfigIndex = 0;
        for (int i = 0; i < g_ConfigCount; ++i) {
            if (name == g_ConfigList[i]) g_ConfigIndex = i;
        }
    }

    std::string Setting() const { return dir_ / "VUV_IR/Setting.set"; }
    std::string Config(const std::string& name) const { return dir_ / ("Config/" + name + ".ini"); }
    std::string Read(const std::string& path) const { return testsupport::TempDir::read(path); }
    // Serials every WWN rule makes a WWN of (all digits, a leading number
    // within 32 bits), for the tests that switch each rule on in turn: the
    // kit's "VX..." serials give none by the rule of the serial's number.
    void UseSerialsEveryWwnRuleTakes(const std::string& config) {
        ASSERT_EQ(platform::ini::Update(config,
                                        [](platform::ini::IniFile& f) {
                                            f.Set("TEST", "SERIALMASK", "############");
                                            f.Set("TEST", "SERIALBEGIN", "000012000001");
                                            f.Set("TEST", "SERIALEND", "000012999999");
                                        }),
                  1);
    }

    // A page without a window (the rules and the files, no widgets).
    std::unique_ptr<CParameterPage> MakePage() {
        auto page = std::make_unique<CParameterPage>(true, flags_);
        page->Links().askPassword = [](int, int) { return 1; };
        page->OnInitDialog();
        return page;
    }
    std::unique_ptr<CParameterPageDlg> MakeDialog() {
        auto dlg = std::make_unique<CParameterPageDlg>(nullptr, flags_);
        dlg->Page().Links().askPassword = [](int, int) { return 1; };
        dlg->OnInitDialog();
        return dlg;
    }

    std::string LastBox() const {
        const auto shown = prompter_.shown();
        return shown.empty() ? std::string() : shown.back().text;
    }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    SettingFlagsRecord flags_;
};

}  // namespace pagetest
