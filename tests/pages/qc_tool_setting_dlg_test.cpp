// The QC Tool page's setting dialog: what it opens on, the two capacity
// lists, the file it writes from OK and the values it refuses to write.
#include "pages/qc_tool_setting_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "pages/qc_settings_file.h"
#include "tests/support/program_folder.h"
#include "ui/prompter.h"

namespace {

using namespace qcfile;
using Dlg = CQCToolSettingDlg;

// Gives each test a program folder with an empty QC subfolder, a helper that opens the dialog on
// it and helpers that read back what OK wrote. The tests drive the real controls and then check
// the controls, the saved file or the prompter's records.
class QcToolSettingDlgTest : public testsupport::ProgramFolderTest {
  protected:
    void SetUp() override {
        // GoogleTest calls just the override, so the base class's SetUp runs only because it is
        // called here.
        ProgramFolderTest::SetUp();
        // Left empty on purpose: a test that needs a settings file writes it itself, and the
        // cancelled save is proved by this folder still being empty.
        std::filesystem::create_directories(dir_ / "QC");
    }
    std::string Folder() const { return dir_.path(); }
    // A QC settings file in the QC folder.
    void WriteQc(const std::string& name, const std::string& text) {
        dir_.write("QC/" + name + ".ini", text);
    }
    // Calls OnInitDialog by hand, so the controls are filled without showing the dialog. The
    // selected name has neither folder nor ending, as in "Line7" for QC/Line7.ini; an empty name
    // stands for no selection.
    std::unique_ptr<Dlg> Open(const std::string& selected) {
        auto dlg = std::make_unique<Dlg>(Folder(), selected);
        dlg->OnInitDialog();
        return dlg;
    }
    static QComboBox* Combo(Dlg& d, int id) { return d.control<QComboBox>(id); }
    static QCheckBox* Check(Dlg& d, int id) { return d.control<QCheckBox>(id); }
    static QLineEdit* Edit(Dlg& d, int id) { return d.control<QLineEdit>(id); }
    // Copies the texts out as UTF-8 strings, so a list can be indexed and compared after the combo
    // box has changed.
    static std::vector<std::string> Entries(QComboBox* combo) {
        std::vector<std::string> out;
        for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
        return out;
    }
    // Reads a saved file through the Tool dialect, so most checks compare parsed fields and don't
    // depend on the layout of the text.
    QcSettings Read(const std::string& path) {
        QcSettings s;
        LoadQcSettings(path, QcDialect::kTool, s);
        return s;
    }

    // Answers the save question from a queue and records what was asked and shown. A test queues
    // its path before OnOK, and the records add up over all the dialogs that one test opens.
    ui::ScriptedPrompter prompter_;
};

TEST_F(QcToolSettingDlgTest, WithNoFileItOpensOnTheDefaultsOfANewFile) {
    auto dlg = Open("");
    // Compared as plain text, backslashes included. No settings file has been written at this
    // point, so the path is the default name and not proof of a file.
    EXPECT_EQ(dlg->LoadedPath(), Folder() + "\\QC\\QCSetting.ini");
    EXPECT_EQ(Edit(*dlg, Dlg::IDC_EDIT_MODEL_NAME)->text(), "USB DISK");
    EXPECT_EQ(Edit(*dlg, Dlg::IDC_EDIT_SERIAL_NUMBER)->text(), "AA0123456789999");
    EXPECT_EQ(Edit(*dlg, Dlg::IDC_EDIT_FW_VERSION)->text(), "20080112");
    EXPECT_EQ(Edit(*dlg, Dlg::IDC_EDIT_BAD_BLOCK)->text(), "0");
    // The list as the dialog opens on it has a blank before each unit.
    const std::vector<std::string> list = Entries(Combo(*dlg, Dlg::IDC_COMBO_CAPACITY));
    // Stops the test here if the length is wrong, since the lines below index up to 13. The
    // entries are Auto, 512 MB and twelve sizes from 1 GB to 2048 GB.
    ASSERT_EQ(list.size(), 14u);
    EXPECT_EQ(list[0], "Auto");
    EXPECT_EQ(list[1], "512 MB");
    EXPECT_EQ(list[2], "1 GB");
    EXPECT_EQ(list[13], "2048 GB");
    EXPECT_TRUE(dlg->control<QPushButton>(Dlg::IDC_BUTTON_DEFAULT)->isChecked());
    EXPECT_FALSE(dlg->control<QPushButton>(Dlg::IDC_BUTTON_IDEMA)->isChecked());
    // Nothing checked, so every value control is off.
    for (int id : {Dlg::IDC_EDIT_MODEL_NAME, Dlg::IDC_EDIT_BAD_BLOCK, Dlg::IDC_COMBO_SATA_SPEED,
                   Dlg::IDC_COMBO_CAPACITY, Dlg::IDC_BUTTON_IDEMA, Dlg::IDC_COMBO_NCQ}) {
        EXPECT_FALSE(dlg->control(id)->isEnabled()) << id;
    }
}

TEST_F(QcToolSettingDlgTest, ItOpensOnTheSelectedFilesValues) {
    // The ITEM keys count from 1 while Items.Item counts from 0, so ITEM6, the capacity check, is
    // Item[5]. Items 1, 5, 6 and 8 are on here; the rest are left out and must read as off.
    WriteQc("Line7",
            "[QCCHECK]\nITEM1=1\nITEM5=1\nITEM6=1\nITEM8=1\n[QCCONFIG]\n"
            "MODELNAME=SIM SSD\nSN=AB##\nFWVERSION=FW01\nBADBLOCK=42\nSATASPEED=1\n"
            "DISKSIZETYPE=1\nCAPACITY=9\nDRAMSIZE=6\nFLASHMODE=1\nNCQ=1\n");
    auto dlg = Open("Line7");
    EXPECT_EQ(Edit(*dlg, Dlg::IDC_EDIT_MODEL_NAME)->text(), "SIM SSD");
    EXPECT_EQ(Edit(*dlg, Dlg::IDC_EDIT_BAD_BLOCK)->text(), "42");
    EXPECT_EQ(Combo(*dlg, Dlg::IDC_COMBO_SATA_SPEED)->currentText(), "3Gb");
    EXPECT_TRUE(dlg->control<QPushButton>(Dlg::IDC_BUTTON_IDEMA)->isChecked());
    // DISKSIZETYPE=1 has to be applied before CAPACITY, because index 9 means 250GB only in the
    // IDEMA list.
    EXPECT_EQ(Combo(*dlg, Dlg::IDC_COMBO_CAPACITY)->currentText(), "250GB");
    // ITEM7 is off, yet the value is still shown: the check decides whether the control is
    // enabled, not whether its value is loaded.
    EXPECT_EQ(Combo(*dlg, Dlg::IDC_COMBO_DRAM_SIZE)->currentText(), "1GB");
    EXPECT_EQ(Combo(*dlg, Dlg::IDC_COMBO_FLASH_MODE)->currentText(), "DDR");
    EXPECT_EQ(Combo(*dlg, Dlg::IDC_COMBO_NCQ)->currentText(), "Enable");
    EXPECT_TRUE(Check(*dlg, Dlg::IDC_CHECK_MODEL_NAME)->isChecked());
    EXPECT_TRUE(Check(*dlg, Dlg::IDC_CHECK_FLASH_MODE)->isChecked());  // ITEM8
    EXPECT_FALSE(Check(*dlg, Dlg::IDC_CHECK_DRAM_SIZE)->isChecked());  // ITEM7
    EXPECT_TRUE(dlg->control(Dlg::IDC_COMBO_FLASH_MODE)->isEnabled());
    EXPECT_FALSE(dlg->control(Dlg::IDC_COMBO_DRAM_SIZE)->isEnabled());
    // The capacity check governs both list buttons, so Default is enabled although IDEMA is the
    // one pressed in.
    EXPECT_TRUE(dlg->control(Dlg::IDC_BUTTON_DEFAULT)->isEnabled());
}

TEST_F(QcToolSettingDlgTest, ACheckBoxClickSwitchesItsValueControl) {
    auto dlg = Open("");
    // click() toggles the box and emits the signals of a real press, so the dialog's own handler
    // has to do the switching.
    Check(*dlg, Dlg::IDC_CHECK_CAPACITY)->click();
    EXPECT_TRUE(dlg->control(Dlg::IDC_COMBO_CAPACITY)->isEnabled());
    EXPECT_TRUE(dlg->control(Dlg::IDC_BUTTON_IDEMA)->isEnabled());
    Check(*dlg, Dlg::IDC_CHECK_NCQ)->click();
    EXPECT_TRUE(dlg->control(Dlg::IDC_COMBO_NCQ)->isEnabled());
    // The second click clears the box again, which shows that the handler follows the state and
    // doesn't merely enable.
    Check(*dlg, Dlg::IDC_CHECK_NCQ)->click();
    EXPECT_FALSE(dlg->control(Dlg::IDC_COMBO_NCQ)->isEnabled());
}

// The saved CAPACITY is the index in the list shown when OK was pressed.
TEST_F(QcToolSettingDlgTest, SwitchingListsStartsAtTheFirstEntryAndSavesTheShownIndex) {
    auto dlg = Open("");
    Check(*dlg, Dlg::IDC_CHECK_CAPACITY)->click();
    auto* capacity = Combo(*dlg, Dlg::IDC_COMBO_CAPACITY);
    // Any index but 0 would do: it makes the return to the first entry after the switch visible.
    capacity->setCurrentIndex(7);
    dlg->control<QPushButton>(Dlg::IDC_BUTTON_IDEMA)->click();
    EXPECT_FALSE(dlg->control<QPushButton>(Dlg::IDC_BUTTON_DEFAULT)->isChecked());
    // Both lists have 14 entries, so the count can't tell them apart. The last text can: 512GB
    // here against 2048 GB in the default list.
    EXPECT_EQ(capacity->count(), 14);
    EXPECT_EQ(capacity->currentIndex(), 0);
    EXPECT_EQ(capacity->itemText(13), "512GB");
    capacity->setCurrentIndex(1);  // 32GB
    dlg->control<QPushButton>(Dlg::IDC_BUTTON_DEFAULT)->click();
    EXPECT_EQ(capacity->currentIndex(), 0);
    EXPECT_EQ(capacity->itemText(1), "512MB");  // the button's texts have no blank
    capacity->setCurrentIndex(5);               // 8GB
    // Queued without an ending; OK adds ".ini", which is why the file is read back as Sized.ini.
    prompter_.queuePath(Folder() + "/QC/Sized");
    EXPECT_TRUE(dlg->OnOK());
    const QcSettings saved = Read(Folder() + "/QC/Sized.ini");
    // Type 0 is the default list, the one shown last. Index 5 counts Auto, 512MB, 1GB, 2GB, 4GB,
    // 8GB from 0, so a 5 saved with the other type would name another size.
    EXPECT_EQ(saved.Config.DiskSizeType, 0);
    EXPECT_EQ(saved.Config.Capacity, 5u);
    EXPECT_EQ(saved.Items.Item[5], 1);
}

TEST_F(QcToolSettingDlgTest, OkWritesTheToolDialectAndKeepsTheSavedName) {
    auto dlg = Open("");
    for (int id : {Dlg::IDC_CHECK_MODEL_NAME, Dlg::IDC_CHECK_SERIAL_NUMBER,
                   Dlg::IDC_CHECK_BAD_BLOCK, Dlg::IDC_CHECK_DRAM_SIZE, Dlg::IDC_CHECK_NCQ}) {
        Check(*dlg, id)->click();
    }
    Edit(*dlg, Dlg::IDC_EDIT_MODEL_NAME)->setText("MASTREL 8G");
    Edit(*dlg, Dlg::IDC_EDIT_SERIAL_NUMBER)->setText("VX26##");
    Edit(*dlg, Dlg::IDC_EDIT_BAD_BLOCK)->setText("250");
    Combo(*dlg, Dlg::IDC_COMBO_DRAM_SIZE)->setCurrentIndex(7);
    Combo(*dlg, Dlg::IDC_COMBO_NCQ)->setCurrentIndex(1);
    // The flash mode's box stays off, so this checks that a changed value is saved even when its
    // item is not to be checked.
    Combo(*dlg, Dlg::IDC_COMBO_FLASH_MODE)->setCurrentIndex(1);
    prompter_.queuePath(Folder() + "/QC/Line.7");
    ASSERT_TRUE(dlg->OnOK());
    // "Line.7" is no ".ini" name: it gets the ending, and keeps its whole
    // name, which is what the page lists it by.
    EXPECT_EQ(dlg->SavedTitle(), "Line.7");
    ASSERT_TRUE(std::filesystem::exists(Folder() + "/QC/Line.7.ini"));
    std::vector<std::string> names;
    // The listing takes no folder argument, so it has to find the fixture's program folder by
    // itself and return the very name that SavedTitle gave.
    ASSERT_EQ(ListQcSettingNames(names), QcListing::kListed);
    EXPECT_NE(std::find(names.begin(), names.end(), dlg->SavedTitle()), names.end());

    const QcSettings saved = Read(Folder() + "/QC/Line.7.ini");
    // In item order: model name, serial number, firmware version, bad block, SATA speed, capacity,
    // DRAM size, flash mode, NCQ. The five clicked boxes give the ones.
    const int expected[kToolItemCount] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < kToolItemCount; ++i) EXPECT_EQ(saved.Items.Item[i], expected[i]) << i;
    EXPECT_STREQ(saved.Config.ModelName, "MASTREL 8G");
    EXPECT_STREQ(saved.Config.SerialNumber, "VX26##");
    // Never edited and not checked, so the default the dialog opened on is what gets written.
    EXPECT_STREQ(saved.Config.FwVersion, "20080112");
    EXPECT_EQ(saved.Config.BadBlockLimit, 250);
    EXPECT_EQ(saved.Config.DramSize, 7);
    EXPECT_EQ(saved.Config.Ncq, 1);
    EXPECT_EQ(saved.FlashMode, 1);
    // Both lists are written in the Tool dialect's keys.
    const std::string text = testsupport::TempDir::read(Folder() + "/QC/Line.7.ini");
    // Looks at the raw text because reading back would also succeed if writer and reader agreed on
    // a wrong key. ITEM9 is Item[8], the NCQ check.
    EXPECT_NE(text.find("ITEM9=1"), std::string::npos);
    EXPECT_NE(text.find("FLASHMODE=1"), std::string::npos);
}

TEST_F(QcToolSettingDlgTest, TheIniEndingIsAddedOnlyWhenMissing) {
    // The ending is recognised in any letter case and kept as typed. "ab" is shorter than ".ini"
    // itself, and "old.txt" keeps its foreign ending as part of the title.
    const struct {
        const char* chosen;
        const char* written;
        const char* title;
    } cases[] = {
        {"abc", "abc.ini", "abc"},
        {"Line7.INI", "Line7.INI", "Line7"},
        {"Mixed.InI", "Mixed.InI", "Mixed"},
        {"ab", "ab.ini", "ab"},
        {"old.txt", "old.txt.ini", "old.txt"},
    };
    for (const auto& c : cases) {
        auto dlg = Open("");
        prompter_.queuePath(Folder() + "/QC/" + c.chosen);
        ASSERT_TRUE(dlg->OnOK()) << c.chosen;
        EXPECT_TRUE(std::filesystem::exists(Folder() + "/QC/" + c.written)) << c.chosen;
        EXPECT_EQ(dlg->SavedTitle(), c.title) << c.chosen;
    }
}

TEST_F(QcToolSettingDlgTest, ACancelledSaveQuestionWritesNothingAndKeepsTheDialog) {
    auto dlg = Open("");
    // An empty optional is the operator's Cancel.
    prompter_.queuePath(std::nullopt);
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_TRUE(prompter_.shown().empty()) << "no box after a cancelled save question";
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].startPath, Folder() + "\\QC\\");
    EXPECT_TRUE(dlg->SavedTitle().empty());
    // Would throw if the folder were missing, so it relies on SetUp having made it.
    EXPECT_TRUE(std::filesystem::is_empty(Folder() + "/QC"));
}

TEST_F(QcToolSettingDlgTest, WrongValuesAreRefusedBeforeAnythingIsAsked) {
    // The first three rows leave every box alone, so the bad block text is checked even when its
    // item is off. The last has a valid number, which leaves the SATA speed as the reason for the
    // refusal.
    const struct {
        const char* name;
        const char* badBlock;
        bool checkSata;
        const char* shows;
    } cases[] = {
        {"letters", "12a", false, "Bad Block must be a number"},
        {"empty", "", false, "Bad Block must be a number"},
        {"sign", "-1", false, "Bad Block must be a number"},
        // SATASPEED 7 is in no list; checked, it cannot be written.
        {"unlisted and checked", "10", true, "SATASPEED"},
    };
    for (const auto& c : cases) {
        WriteQc("Odd", "[QCCONFIG]\nSATASPEED=7\n");
        auto dlg = Open("Odd");
        Edit(*dlg, Dlg::IDC_EDIT_BAD_BLOCK)->setText(c.badBlock);
        if (c.checkSata) Check(*dlg, Dlg::IDC_CHECK_SATA_SPEED)->click();
        // The prompter is shared by all the rounds, so each one counts from the boxes already
        // shown.
        const size_t before = prompter_.shown().size();
        EXPECT_FALSE(dlg->OnOK()) << c.name;
        ASSERT_EQ(prompter_.shown().size(), before + 1) << c.name;
        EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        EXPECT_NE(prompter_.shown().back().text.find(c.shows), std::string::npos)
            << c.name << ": " << prompter_.shown().back().text;
        EXPECT_TRUE(prompter_.asked().empty()) << c.name;
    }
}

// A value no list shows is kept as the file holds it unless the operator
// picks another: opening and saving changes nothing the operator did not.
TEST_F(QcToolSettingDlgTest, UnlistedValuesAreWrittenBackAsTheyWere) {
    WriteQc("Odd", "[QCCONFIG]\nSATASPEED=7\nDISKSIZETYPE=1\nCAPACITY=20\nDRAMSIZE=9\nNCQ=1\n");
    auto dlg = Open("Odd");
    // -1 is Qt's index for no selection. Writing the index straight back would lose the 7, so the
    // save has to fall back on the loaded value.
    EXPECT_EQ(Combo(*dlg, Dlg::IDC_COMBO_SATA_SPEED)->currentIndex(), -1);
    EXPECT_EQ(Combo(*dlg, Dlg::IDC_COMBO_CAPACITY)->currentIndex(), -1);
    // Saves over the file it was opened from, so an unwanted change would replace the original
    // value.
    prompter_.queuePath(Folder() + "/QC/Odd.ini");
    ASSERT_TRUE(dlg->OnOK()) << ::testing::PrintToString(prompter_.shown().size());
    const QcSettings saved = Read(Folder() + "/QC/Odd.ini");
    EXPECT_EQ(saved.Config.SataSpeed, 7);
    EXPECT_EQ(saved.Config.DiskSizeType, 1);
    EXPECT_EQ(saved.Config.Capacity, 20u);
    EXPECT_EQ(saved.Config.DramSize, 9);
    EXPECT_EQ(saved.Config.Ncq, 1);
}

}  // namespace
