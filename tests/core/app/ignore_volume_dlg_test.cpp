// The "Ignore Volume Settings" dialog: what OK writes to the bypass map and
// the scan's table, Select All, Cancel, and a map that cannot be written.
#include "settings/ignore_volume_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <filesystem>
#include <string>

#include "app/mass_production_dlg.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/scan_state.h"
#include "tests/support/program_folder.h"
#include "tests/support/raw_reads.h"
#include "ui/prompter.h"

namespace {

// A drive-letter path: with MASTREL_DRIVES set by the fixture it lands under the test's own
// folder, C: being drives/C there, so no real C: drive is touched.
constexpr const char* kMap = "C:\\VRX_Port_Info\\BypassVol.map";

class IgnoreVolumeDlgTest : public testsupport::ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        ::setenv("MASTREL_DRIVES", (dir_ / "drives").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("MASTREL_DRIVES");
        ProgramFolderTest::TearDown();
    }
    // The box ids run on from IDC_VOLUME_FIRST in letter order, starting at C: 'E' is the first id
    // plus 2, 'Z' plus 23. A letter below 'C' would give an id before the first box.
    static void Check(CIgnoreVolumeDlg& dlg, char letter, bool on = true) {
        dlg.control<QCheckBox>(CIgnoreVolumeDlg::IDC_VOLUME_FIRST + (letter - 'C'))->setChecked(on);
    }
    // The letters the scan would skip, in the table's order and not in the order they were
    // checked.
    static std::string Skipped() {
        std::string letters;
        for (const VolumeBypassEntry& e : VolumeBypassTable) {
            if (e.skip) letters += e.letter;
        }
        return letters;
    }
    static std::string MapValue() {
        char value[260] = {};
        testsupport::GetPrivateProfileString("MAP", "VOL", "<none>", value, sizeof value, kMap);
        return value;
    }
    ui::ScriptedPrompter prompter_;
};

TEST_F(IgnoreVolumeDlgTest, OkWritesTheCheckedLettersInOrderAndTheScanTable) {
    CIgnoreVolumeDlg dlg;
    // Checked out of order on purpose: the map must still come out as D, E, Z, with a comma after
    // the last letter too.
    Check(dlg, 'E');
    Check(dlg, 'D');
    Check(dlg, 'Z');
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(MapValue(), "D,E,Z,");
    EXPECT_EQ(Skipped(), "DEZ");
    // What the dialog wrote is what the start-up reads back.
    EXPECT_EQ(LoadBypassVolumeMap(), 1);
    EXPECT_EQ(Skipped(), "DEZ");
    EXPECT_TRUE(prompter_.shown().empty());
}

TEST_F(IgnoreVolumeDlgTest, SelectAllChecksAndClearsEveryBox) {
    CIgnoreVolumeDlg dlg;
    auto* all = dlg.control<QCheckBox>(CIgnoreVolumeDlg::IDC_SELECT_ALL);
    // click() and not setChecked(), since only a click emits Qt's clicked signal, as a user's
    // press does.
    all->click();
    dlg.accept();
    std::string every;
    for (char c = 'C'; c <= 'Z'; ++c) every += std::string(1, c) + ",";
    EXPECT_EQ(MapValue(), every);

    CIgnoreVolumeDlg again;
    Check(again, 'F');
    // The first click checks every box and the second clears them all, F included, though it was
    // checked by hand.
    again.control<QCheckBox>(CIgnoreVolumeDlg::IDC_SELECT_ALL)->click();
    again.control<QCheckBox>(CIgnoreVolumeDlg::IDC_SELECT_ALL)->click();
    again.accept();
    EXPECT_EQ(MapValue(), "");
    EXPECT_EQ(Skipped(), "");
}

TEST_F(IgnoreVolumeDlgTest, CancelLeavesTheMapAndTheScanTableAsTheyWere) {
    ASSERT_EQ(platform::fs::CreateDirectories("C:\\VRX_Port_Info"), 1);
    ASSERT_EQ(platform::WritePrivateProfileString("MAP", "VOL", "G,", kMap), 1);
    // Fills the scan's table from the map, so that Cancel has a G to leave in place.
    ASSERT_EQ(LoadBypassVolumeMap(), 1);
    ASSERT_EQ(Skipped(), "G");
    CIgnoreVolumeDlg dlg;
    // Open, the scan still leaves G alone.
    EXPECT_EQ(Skipped(), "G");
    Check(dlg, 'H');
    dlg.reject();
    EXPECT_EQ(MapValue(), "G,");
    EXPECT_EQ(Skipped(), "G");
}

TEST_F(IgnoreVolumeDlgTest, AMapThatCannotBeWrittenIsSaidAndKeepsTheDialogOpen) {
    // A file where the folder should be: neither the folder nor the map can be made.
    std::filesystem::create_directories(dir_ / "drives/C");
    testsupport::TempDir::read(dir_.write("drives/C/VRX_Port_Info", "not a folder"));
    CIgnoreVolumeDlg dlg;
    Check(dlg, 'D');
    // -1 is neither Accepted (1) nor Rejected (0), so finding it unchanged after accept() shows
    // that the dialog did not finish.
    dlg.setResult(-1);
    dlg.accept();
    EXPECT_EQ(dlg.result(), -1);
    EXPECT_EQ(Skipped(), "") << "a choice that was not saved does not reach the scan";
    const auto shown = prompter_.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().caption, "ERROR");
    EXPECT_NE(shown.back().text.find("BypassVol.map"), std::string::npos) << shown.back().text;
}

}  // namespace
