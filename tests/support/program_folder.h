// A test whose program folder is a fresh temporary folder (dir_), returned to
// the normal rule afterwards so later tests see the real one.
#pragma once

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class ProgramFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::fs::SetProgramFolderForTesting(dir_.path()); }
    void TearDown() override { platform::fs::SetProgramFolderForTesting(""); }
    TempDir dir_;
};

}  // namespace testsupport
