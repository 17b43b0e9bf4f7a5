// Start and the QC button on settings files kept by hand in a text editor: a
// title line, "#" comments, a key put out of use with "#", a key written
// twice with one value and a Ctrl-Z at the end are read as the Windows
// profile reader reads them; the keys the older readers take from [TEST],
// names and titles beyond ASCII and a count past its range are taken; a
// file edited after start-up is read once by Start, for its load, its build
// and its run alike. The operator presses the page's own buttons.
#include <gtest/gtest.h>

#include <QComboBox>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/app/run_fixture.h"
#include "tests/support/hand_kept_file.h"

namespace runtest {
namespace {

class HandKeptSettingsRunTest : public OperatorTest {
  protected:
    std::string SettingFile() const { return dir_ / "VUV_IR/Setting.set"; }
    std::string DefaultsFile() const { return dir_ / "default.ini"; }

    // How many lines of the configuration read "key=value".
    size_t ConfigLines(const std::string& line, const std::string& file = {}) const {
        std::string text;
        EXPECT_TRUE(platform::fs::ReadFile(file.empty() ? ConfigFile() : file, text));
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

// What a person writes that the program reads: the [TEST] copies of the
// [CID] words older readers take from there (saying the same), the chosen
// configuration, its title and the window's title in letters beyond ASCII,
// and a flash-ID count past its range, which is taken as 6 and said.
TEST_F(HandKeptSettingsRunTest, KnownCopiesTextsBeyondAsciiAndAClampedCountRun) {
    const std::string line3 = dir_ / "Config/L\xC3\xADnea3.ini";
    std::filesystem::copy_file(ConfigFile(), line3);
    for (const char* key : {"RestrictCH0CE", "RestrictCH3CE"}) {
        testpage::WriteKey(line3, "TEST", key, "15");
    }
    testpage::WriteKey(line3, "TEST", "WWN16", "0");
    testpage::WriteKey(line3, "TEST", "EnLoadPSIDFile", "0");
    SetOption("INITIAL", "LISTNO", "L\xC3\xADnea3");
    SetOption("INITIAL", "LOADCONFIGASFILENAMETITLE", "L\xC3\xADnea3");
    SetOption("OPTION", "TITLEBARSTR", "L\xC3\xADnea 3 \xC2\xB7 512 GB");
    SetOption("OPTION", "CheckFlashIdCount", "8");
    const int countLine =
        keys::SettingReading(SettingFile()).LineOf(keys::Set::OPTION_CheckFlashIdCount);
    AddDrive(1);
    OpenPage();
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{
                  "WARNING: These settings are taken otherwise than written:\r\n" +
                  platform::fs::MapPath(SettingFile()) + " line " + std::to_string(countLine) +
                  ": [OPTION] CheckFlashIdCount: \"8\" is taken as 6 (it counts 3 to 6)"});
    EXPECT_EQ(SettingFlags.CheckFlashIdCount, 6);
    EXPECT_EQ(page_->control<QComboBox>(tp::IDC_CONFIG_COMBO)->currentText().toStdString(),
              "L\xC3\xADnea3");
    ScanAndStart();
    EXPECT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_EQ(ConfigLines("SERIALBEGIN=VX2612000002", line3), 1u) << "the chosen file ran";
    EXPECT_EQ(ConfigLines("SERIALBEGIN=VX2612000001"), 1u);
}

// The drive's CID settings byte at `at`, as its system block holds it.
uint8_t DriveCidByte(sim::VxController& vx, uint16_t at) {
    std::vector<uint8_t> page(vx.profile().geometry.rawPageBytes());
    EXPECT_TRUE(vx.flash().Read({0, 0, 0, vx.profile().systemBlock, 0}, page.data()));
    return page[at];
}

// A gate word switched on in the tool state file after start-up: Start reads
// the file once, and the configuration's load and the set's build both take
// the word from that reading, so the drive gets the configuration's value of
// the key the word opens, never the key's default.
TEST_F(HandKeptSettingsRunTest, TheLoadAndTheBuildTakeTheGateWordsOfStartsOneReading) {
    constexpr uint16_t kThermalCalibrationAAt = 474;
    SetConfig("ThrmlClbrtA", "40", "CID");
    AddDrive(1);
    OpenPage();
    ASSERT_EQ(SettingFlags.ShowVARIZIzozavuCustomization, 0);
    SetOption("OPTION", "ShowVARIZIzozavuCustomization", "1");
    ScanAndStart();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(Passed(1)) << RowStatus(1);
    EXPECT_EQ(DriveCidByte(Vx(1), kThermalCalibrationAAt), 0x40);
    EXPECT_EQ(page_->RunState().prep.settings.options.ThrmlClbrtA, std::string("40"));
}

}  // namespace
}  // namespace runtest
