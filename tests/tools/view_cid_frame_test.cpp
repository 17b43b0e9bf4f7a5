// The debug dialog's frame: what it keeps in Arg.set, its sizes, its buffer
// choice, its command files and the duplicate view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "controls/hex_edit.h"
#include "platform/ini.h"
#include "state/setting_flags.h"
#include "tests/support/program_folder.h"
#include "tests/support/raw_reads.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"

namespace {

// Tests seed Arg.set through Store, build a dialog with Open, work its controls with Text and
// Press, and read the file back through Stored. Destroying one dialog and opening another stands
// in for closing and reopening the tool, so what the second one shows must have come through the
// file.
class ViewCidFrameTest : public testsupport::ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Only the folder is made here. Arg.set itself is left out, so a test can start without
        // it.
        std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "VUV_IR");
    }

    std::filesystem::path ArgFile() const {
        return std::filesystem::path(dir_.path()) / "VUV_IR" / "Arg.set";
    }

    // A failed ASSERT returns from this helper only: the test is marked as failed but its body
    // goes on, so later mismatches may just follow from a value that was not stored.
    void Store(const char* section, const char* key, const char* value) {
        ASSERT_EQ(platform::WritePrivateProfileString(section, key, value, ArgFile().c_str()), 1);
    }
    std::string Stored(const char* section, const char* key) const {
        char text[256] = {};
        testsupport::GetPrivateProfileString(section, key, "<none>", text, sizeof text,
                                             ArgFile().c_str());
        return text;
    }

    // A dialog as it stands after its initialisation and first paint.
    std::unique_ptr<CViewCidDlg> Open() {
        // The two steps are called by hand because the dialog is not shown here. A test that
        // depends on window positions has to call show() and process events itself.
        auto dlg = std::make_unique<CViewCidDlg>();
        dlg->OnInitDialog();
        dlg->FirstPaint();
        return dlg;
    }

    static std::string Text(CViewCidDlg& dlg, int id) {
        return dlg.control<QLineEdit>(id)->text().toStdString();
    }
    // click() does nothing on a disabled button, so a press that was not possible shows up only in
    // the checks after it.
    static void Press(CViewCidDlg& dlg, int id) { dlg.control<QAbstractButton>(id)->click(); }

    ui::ScriptedPrompter prompter_;
};

TEST_F(ViewCidFrameTest, AMissingArgSetGivesTheDefaultsAndIsCreatedByTheFirstWrite) {
    ASSERT_FALSE(std::filesystem::exists(ArgFile()));
    auto dlg = Open();
    // The edits are reached by adding an index to the first id, so the ids of each group must stay
    // consecutive.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_FLASH_ARG0 + i), "0") << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_CMD_ARG0 + i), "0") << i;
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_TEST_LOOP), "1");
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_START_BLOCK), "0");
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_PORT_EDIT), "0");
    // Two sectors of 512 bytes are the 1K that the combo shows.
    EXPECT_EQ(dlg->BufferSectors(), 2);
    EXPECT_EQ(dlg->control<QComboBox>(CViewCidDlg::IDC_BUFFER_SIZE)->currentText(), "1K");
    EXPECT_FALSE(dlg->Extended());
    EXPECT_TRUE(std::filesystem::exists(ArgFile()));
    EXPECT_EQ(Stored("UISETTING", "EXTENDWINDOW"), "0");
}

TEST_F(ViewCidFrameTest, AStoredPortAboveSixteenStartsWithNoPort) {
    // 16 is the highest port taken from the file. 17 and the negative value both fall back to 0,
    // which stands for no port.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"5", "5"}, {"16", "16"}, {"17", "0"}, {"-3", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A closing dialog writes its port back, so each row stores its own value after the
        // previous row's dialog has gone and before the next one opens.
        Store("ARG", "PORTIDX", c.stored);
        auto dlg = Open();
        EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_PORT_EDIT), c.shown);
        EXPECT_EQ(dlg->PortIndex(), std::stoi(c.shown));
    }
}

// The port typed is the one kept when the dialog goes.
TEST_F(ViewCidFrameTest, ThePortIsKeptWhenTheDialogCloses) {
    {
        // The inner block ends the dialog's life before the file is read.
        auto dlg = Open();
        dlg->control<QLineEdit>(CViewCidDlg::IDC_PORT_EDIT)->setText("7");
    }
    EXPECT_EQ(Stored("ARG", "PORTIDX"), "7");
}

TEST_F(ViewCidFrameTest, TheWindowOpensInItsStoredSizeAndTheToggleKeepsIt) {
    Store("UISETTING", "EXTENDWINDOW", "1");
    auto dlg = Open();
    EXPECT_TRUE(dlg->Extended());
    EXPECT_EQ(dlg->width(), CViewCidDlg::kExtendedWidth);
    EXPECT_EQ(dlg->control<QAbstractButton>(CViewCidDlg::IDC_EXTEND)->text(), "<<");
    EXPECT_FALSE(dlg->control(CViewCidDlg::IDC_SCSI_READ)->isHidden());
    EXPECT_EQ(Stored("UISETTING", "EXTENDWINDOW"), "1");

    Press(*dlg, CViewCidDlg::IDC_EXTEND);
    EXPECT_FALSE(dlg->Extended());
    EXPECT_EQ(dlg->width(), CViewCidDlg::kNormalWidth);
    EXPECT_EQ(dlg->control<QAbstractButton>(CViewCidDlg::IDC_EXTEND)->text(), ">>");
    // The new state is in the file while the dialog is still open; it does not wait for the close.
    EXPECT_EQ(Stored("UISETTING", "EXTENDWINDOW"), "0");
    // The first dialog goes before the next opens, so the reopened one reads what is left after a
    // full close.
    dlg.reset();
    EXPECT_FALSE(Open()->Extended());
}

// Every size, 32K too, is the size the dialog reopens with.
TEST_F(ViewCidFrameTest, TheBufferSizeChosenComesBack) {
    // Choice n stands for 2 << n sectors: choice 0 is 2 sectors (1K), choice 5 is 64 sectors, or
    // 64 * 512 = 32K.
    const int sectors[] = {2, 4, 8, 16, 32, 64};
    for (int choice = 0; choice < 6; ++choice) {
        SCOPED_TRACE(choice);
        {
            auto dlg = Open();
            dlg->control<QComboBox>(CViewCidDlg::IDC_BUFFER_SIZE)->setCurrentIndex(choice);
            EXPECT_EQ(dlg->BufferSectors(), sectors[choice]);
        }
        auto again = Open();
        EXPECT_EQ(again->BufferSectors(), sectors[choice]);
        EXPECT_EQ(again->control<QComboBox>(CViewCidDlg::IDC_BUFFER_SIZE)->currentIndex(), choice);
    }
}

TEST_F(ViewCidFrameTest, TheHiddenSizeButtonsCheckOnlyThemselves) {
    auto dlg = Open();
    // The button ids follow the same order as the combo's choices: offset 3 gives 2 << 3 = 16
    // sectors.
    Press(*dlg, CViewCidDlg::IDC_BUFFER_1K + 3);
    EXPECT_EQ(dlg->BufferSectors(), 16);
    Press(*dlg, CViewCidDlg::IDC_BUFFER_1K + 1);
    EXPECT_EQ(dlg->BufferSectors(), 4);
    // The earlier press on offset 3 must have been undone by the press on offset 1, so exactly one
    // of these five stays checked.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dlg->control<QAbstractButton>(CViewCidDlg::IDC_BUFFER_1K + i)->isChecked(),
                  i == 1);
    }
    // The file holds the choice's index, 1, and not its 4 sectors.
    EXPECT_EQ(Stored("UISETTING", "BUFFER1K2K"), "1");
}

// The LBA key is read as "LBAAddress" and written as "LBAADDRESS": the
// same key, so what the user typed comes back.
TEST_F(ViewCidFrameTest, TypedFieldsAreKeptAsTheyChange) {
    {
        auto dlg = Open();
        QTest::keyClicks(dlg->control<QLineEdit>(CViewCidDlg::IDC_LBA), "123456");
        QTest::keyClicks(dlg->control<QLineEdit>(CViewCidDlg::IDC_COUNT), "8");
        auto* loop = dlg->control<QLineEdit>(CViewCidDlg::IDC_TEST_LOOP);
        // This field starts with its default "1"; without the clear the typed digits would join
        // it.
        loop->clear();
        QTest::keyClicks(loop, "12");
        auto* block = dlg->control<QLineEdit>(CViewCidDlg::IDC_BLOCK);
        block->setText("1F");
        ASSERT_TRUE(dlg->GetFlashRWArgs());
    }
    EXPECT_EQ(Stored("LBAREADWRITE", "LBAADDRESS"), "123456");
    EXPECT_EQ(Stored("ARGFlashRW", "ARG0"), "1F");
    auto dlg = Open();
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_LBA), "123456");
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_COUNT), "8");
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_TEST_LOOP), "12");
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_BLOCK), "1F");
}

TEST_F(ViewCidFrameTest, CommandFilesKeepTheSixteenBytes) {
    auto dlg = Open();
    for (int i = 0; i < 16; ++i) {
        // The edits get a0 to af. QString::number writes lower-case hex, so CMD15 is expected
        // below as "af", the text just as it was entered.
        dlg->control<QLineEdit>(CViewCidDlg::IDC_CMD_ARG0 + i)
            ->setText(QString::number(i + 0xA0, 16));
    }
    // ".CMD" is added unless the name ends in ".cmd" in any case.
    const struct {
        const char* asked;
        const char* written;
    } names[] = {{"probe", "probe.CMD"}, {"read.cmd", "read.cmd"}, {"WRITE.Cmd", "WRITE.Cmd"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.asked);
        // The path is queued before the press, because the press is what asks for it.
        prompter_.queuePath((std::filesystem::path(dir_.path()) / n.asked).string());
        Press(*dlg, CViewCidDlg::IDC_SAVE_CMD);
        const auto file = std::filesystem::path(dir_.path()) / n.written;
        ASSERT_TRUE(std::filesystem::exists(file));
        char text[16] = {};
        testsupport::GetPrivateProfileString("COMMAND", "CMD15", "", text, sizeof text,
                                             file.c_str());
        EXPECT_STREQ(text, "af");
    }

    // A file lacking keys loads "0" into those edits.
    const auto partial = std::filesystem::path(dir_.path()) / "partial.CMD";
    // The key numbers are decimal, so CMD11 belongs to the edit at offset 11. The temporary stream
    // closes at the end of this statement, which puts the text on disk before the load.
    std::ofstream(partial) << "[COMMAND]\r\nCMD00=F0\r\nCMD11=2\r\n";
    prompter_.queuePath(partial.string());
    Press(*dlg, CViewCidDlg::IDC_LOAD_CMD);
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_CMD_ARG0), "F0");
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_CMD_ARG0 + 11), "2");
    // This edit held "a1" and the last one "af" from the save above, so "0" shows that the load
    // replaces old values and does not skip missing keys.
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_CMD_ARG0 + 1), "0");
    EXPECT_EQ(Text(*dlg, CViewCidDlg::IDC_CMD_ARG0 + 15), "0");
}

TEST_F(ViewCidFrameTest, TheDuplicateViewKeepsACopyDockedAtTheRight) {
    auto dlg = Open();
    // The frame positions compared below need a shown window whose pending events have been
    // handled.
    dlg->show();
    QApplication::processEvents();
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    dlg->ShowInHexView(data.data(), static_cast<int>(data.size()));
    // The offset is hexadecimal and counts rows of 16 bytes: 1A is row 26, so the caret lands on
    // byte 416.
    dlg->control<QLineEdit>(CViewCidDlg::IDC_OFFSET2)->setText("1A");
    Press(*dlg, CViewCidDlg::IDC_DUPLICATE);
    QApplication::processEvents();
    CDuplicateDataDlg* view = dlg->DuplicateView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // QRect::right() is the last column inside the frame, so + 1 is the first one beyond it: the
    // windows touch without overlapping.
    EXPECT_EQ(view->frameGeometry().left(), dlg->frameGeometry().right() + 1);
    std::vector<uint8_t> copy(512);
    ASSERT_EQ(view->HexView()->GetData(copy.data(), 512), 512);
    EXPECT_EQ(copy, data);
    EXPECT_EQ(view->HexView()->caretAddress(), 0x1A * 16);

    // The copy is its own: the dialog's view may change under it.
    const uint8_t other[4] = {9, 9, 9, 9};
    dlg->ShowInHexView(other, 4);
    EXPECT_EQ(view->HexView()->GetDataLength(), 512);

    // It follows the dialog dragged in small steps while docked ...
    for (int step = 0; step < 3; ++step) {
        // Events are processed after every step so that the view can catch up before the next
        // move; run together, the steps would add up to a 30-pixel jump.
        dlg->move(dlg->pos() + QPoint(10, 4));
        QApplication::processEvents();
    }
    EXPECT_EQ(view->frameGeometry().left(), dlg->frameGeometry().right() + 1);
    EXPECT_EQ(view->frameGeometry().top(), dlg->frameGeometry().top());
    // ... and stays where it is once the dialog jumps away from it.
    const int left = view->frameGeometry().left();
    // One move of 40 pixels is enough to leave the view behind, where steps of 10 kept it docked.
    dlg->move(dlg->pos() + QPoint(40, 0));
    QApplication::processEvents();
    EXPECT_EQ(view->frameGeometry().left(), left);
}

TEST_F(ViewCidFrameTest, TheSignedDownloadsShowOnlyWithTheSigningOption) {
    for (int vavira : {0, 1}) {
        SCOPED_TRACE(vavira);
        // The option is set before Open, so the dialog is built with it already in place.
        SettingFlags.Vavira = vavira;
        auto dlg = Open();
        // isHidden() tells whether the control itself was hidden. isVisible() would be false for
        // every control here, since the dialog is never shown.
        EXPECT_EQ(!dlg->control(CViewCidDlg::IDC_DL_DRAMSET)->isHidden(), vavira == 1);
        EXPECT_EQ(!dlg->control(CViewCidDlg::IDC_DL_PRETEST)->isHidden(), vavira == 1);
        EXPECT_FALSE(dlg->control(CViewCidDlg::IDC_DL_MPISP)->isHidden());
    }
    // SettingFlags is global and outlives the test, so the option is put back for the tests that
    // follow.
    SettingFlags.Vavira = 0;
}

TEST_F(ViewCidFrameTest, InitialisationFillsTheModeCombosAndTiesCmpTlcToTlc) {
    auto dlg = Open();
    auto* soft = dlg->control<QComboBox>(CViewCidDlg::IDC_SOFT_MODE);
    auto* step = dlg->control<QComboBox>(CViewCidDlg::IDC_STEP_SZ);
    EXPECT_EQ(soft->count(), 4);
    EXPECT_EQ(step->count(), 9);
    // With nine entries, index 8 is the last, and its text equals its index.
    EXPECT_EQ(step->itemText(8), "8");
    EXPECT_EQ(soft->currentIndex(), 0);
    // The control starts disabled and is enabled only by the click on IDC_TLC below, so the check
    // before the click matters as much as the one after.
    EXPECT_FALSE(dlg->control(CViewCidDlg::IDC_CMP_TLC)->isEnabled());
    dlg->control<QAbstractButton>(CViewCidDlg::IDC_TLC)->click();
    EXPECT_TRUE(dlg->control(CViewCidDlg::IDC_CMP_TLC)->isEnabled());
    dlg->control<QAbstractButton>(CViewCidDlg::IDC_DIE_BASE)->click();
    EXPECT_FALSE(dlg->control(CViewCidDlg::IDC_WRITE_FLASH)->isEnabled());
    EXPECT_EQ(dlg->control<QLineEdit>(CViewCidDlg::IDC_RETRY)->maxLength(), 2);
    EXPECT_EQ(dlg->control<QLineEdit>(CViewCidDlg::IDC_FILL)->maxLength(), 4);
    EXPECT_EQ(dlg->control<QLineEdit>(CViewCidDlg::IDC_DRAM_ADDR)->maxLength(), 8);
}

}  // namespace
