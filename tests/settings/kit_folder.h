// A test on a complete sample program folder (settings, firmware pieces,
// keys, libraries and package), with message boxes answered by script. The
// program folder reaches the loaded Quorix too (it reads MASTREL_HOME).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "settings/quorix_binding.h"
#include "sim/kit/firmware_kit.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace settingstest {

class KitFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        ASSERT_EQ(simkit::WriteKit(dir_.path(), simkit::DefaultFirmwareKitSources(), &failure), 1)
            << failure;
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ::setenv("MASTREL_HOME", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        FreeQuorixDll();
        FreeSigningDll();
        std::memset(g_PrivateKeyPem, 0, sizeof g_PrivateKeyPem);
        platform::fs::SetProgramFolderForTesting("");
        ::unsetenv("MASTREL_HOME");
    }

    std::string Read(const std::string& name) const {
        return testsupport::TempDir::read(dir_ / name);
    }
    // The texts of the boxes shown so far.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& shown : prompter_.shown()) texts.push_back(shown.text);
        return texts;
    }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
};

}  // namespace settingstest
