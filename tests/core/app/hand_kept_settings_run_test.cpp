// Start and the QC button on settings files kept by hand in a text editor: a
// title line, "#" comments, a key put out of use with "#", a key written
// twice with one value and a Ctrl-Z at the end are read as the Windows
// profile reader reads them, and the run goes as on the files the program
// wrote, the operator pressing the page's own buttons.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/app/run_fixture.h"
#include "tests/support/hand_kept_file.h"

namespace runtest {
namespace {

class HandKeptSettingsRunTest : public OperatorTest {
  protected:
    std::string SettingFile() const { return dir_ / "VUV_IR/Setting.set"; }
    std::string DefaultsFile() const { return dir_ / "default.ini"; }

    // How many lines of the configuration read "key=value".
    size_t ConfigLines(const std::string& line) const {
        std::string text;
        EXPECT_TRUE(platform::fs::ReadFile(ConfigFile(), text));
        size_t count = 0;
        for (size_t at = text.find("\n" + line + "\r"); at != std::string::npos;
             at = text.find("\n" + line + "\r", at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(HandKeptSettingsRunTest, StartAndTheQcButtonRunOnFilesKeptByHand) {
    // The begin serial written twice: the run's write-back keeps both lines
    // reading one way.
    ASSERT_TRUE(testsupport::KeepByHand(ConfigFile(), "SERIALBEGIN"));
    ASSERT_TRUE(testsupport::KeepByHand(SettingFile(), "OpenMP"));
    ASSERT_TRUE(testsupport::KeepByHand(DefaultsFile()));
    ASSERT_EQ(ConfigLines("SERIALBEGIN=VX2612000001"), 2u);
    AddDrive(1);
    AddDrive(2);
    OpenPage();
    ScanAndStart();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_TRUE(Passed(2)) << RowStatus(2);
    EXPECT_EQ(DriveSerial(1), "VX2612000001");
    EXPECT_EQ(DriveSerial(2), "VX2612000002");
    EXPECT_EQ(ConfigLines("SERIALBEGIN=VX2612000003"), 2u);

    // The QC station on the same files.
    page_.reset();
    ResetRunGlobals();
    SetOption("FUNCTION", "BeQCTool", "1");
    LoadPageFlags(SettingFile().c_str());
    OpenPage();
    g_TestPageScan.done = 0;
    Press(tp::IDC_SCAN);
    ASSERT_EQ(PortCardFlags[1], 1) << ::testing::PrintToString(Boxes());
    Press(tp::IDC_QC);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_TRUE(Passed(2)) << RowStatus(2);
    // A QC gives out no serial.
    EXPECT_EQ(ConfigLines("SERIALBEGIN=VX2612000003"), 2u);
}

}  // namespace
}  // namespace runtest
