// The "Ignore Volume Settings" dialog's call beyond itself: the handler that
// the window passes down runs once, after OK saved the map, and never when
// nothing was saved; a dialog without one saves alone.
#include "settings/ignore_volume_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "tests/support/program_folder.h"
#include "tests/support/raw_reads.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kMap = "C:\\VRX_Port_Info\\BypassVol.map";

class IgnoreVolumeSavedTest : public testsupport::ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        ::setenv("MASTREL_DRIVES", (dir_ / "drives").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("MASTREL_DRIVES");
        ProgramFolderTest::TearDown();
    }
    static std::string MapValue() {
        char value[260] = {};
        testsupport::GetPrivateProfileString("MAP", "VOL", "<none>", value, sizeof value, kMap);
        return value;
    }
    // Records each call with the map as the window would then read it.
    std::function<void()> Recorder() {
        return [this] { seen_.push_back(MapValue()); };
    }
    std::vector<std::string> seen_;
    ui::ScriptedPrompter prompter_;
};

TEST_F(IgnoreVolumeSavedTest, OkCallsTheHandlerOnceAfterTheMapIsWritten) {
    CIgnoreVolumeDlg dlg;
    dlg.SetSavedHandler(Recorder());
    dlg.control<QCheckBox>(CIgnoreVolumeDlg::IDC_VOLUME_FIRST + ('F' - 'C'))->setChecked(true);
    dlg.accept();
    EXPECT_EQ(seen_, std::vector<std::string>{"F,"});
}

TEST_F(IgnoreVolumeSavedTest, NothingSavedCallsNothing) {
    {
        CIgnoreVolumeDlg dlg;
        dlg.SetSavedHandler(Recorder());
        dlg.control<QCheckBox>(CIgnoreVolumeDlg::IDC_SELECT_ALL)->click();
        dlg.reject();
    }
    // A file where the folder should be: the map cannot be written.
    std::filesystem::create_directories(dir_ / "drives/C");
    testsupport::TempDir::read(dir_.write("drives/C/VRX_Port_Info", "not a folder"));
    CIgnoreVolumeDlg dlg;
    dlg.SetSavedHandler(Recorder());
    dlg.setResult(-1);
    dlg.accept();
    EXPECT_EQ(dlg.result(), -1);
    EXPECT_TRUE(seen_.empty());
    EXPECT_FALSE(prompter_.shown().empty());
}

TEST_F(IgnoreVolumeSavedTest, WithoutAHandlerOkStillSavesTheMap) {
    CIgnoreVolumeDlg dlg;
    dlg.control<QCheckBox>(CIgnoreVolumeDlg::IDC_VOLUME_FIRST)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(MapValue(), "C,");
}

// The runner the window uses hands its handler to the dialog it shows.
TEST_F(IgnoreVolumeSavedTest, TheRunnerPassesItsHandlerToTheDialog) {
    QTimer::singleShot(0, [] {
        QWidget* shown = QApplication::activeModalWidget();
        auto* dlg = dynamic_cast<CIgnoreVolumeDlg*>(shown);
        if (dlg == nullptr) {
            ADD_FAILURE() << "no Ignore Volume dialog is shown";
            if (shown != nullptr) shown->close();
            return;
        }
        dlg->control<QCheckBox>(CIgnoreVolumeDlg::IDC_VOLUME_FIRST + ('Z' - 'C'))->setChecked(true);
        dlg->accept();
    });
    RunIgnoreVolumeDialog(Recorder());
    EXPECT_EQ(seen_, std::vector<std::string>{"Z,"});
}

}  // namespace
