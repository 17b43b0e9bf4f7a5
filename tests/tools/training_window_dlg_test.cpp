// The training window dialog: the table's layout in its text, the read of
// the ISP information page of a rig drive, and each failure on the way.
#include "tools/training_window_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/test_page_dlg.h"
#include "app/test_page_factory.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/drive/byte_order.h"
#include "sim/kit/settings_kit.h"
#include "state/run_state.h"
#include "tests/support/engineering_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/modal.h"

namespace {

// Each byte is ch * 16 + ce, so the high digit names the channel and the low digit the CE: entry 8
// * 2 + 5 is 0x25 and must land in row CE5, column 2. A formatter that swapped the two indexes
// would print another grid.
TEST(TrainingWindowTextTest, RowsAreCesAndColumnsChannelsOfAChannelMajorTable) {
    uint8_t table[32];
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 8; ++ce) table[8 * ch + ce] = static_cast<uint8_t>(ch * 16 + ce);
    }
    // The last entry would be 0x37. As 0xFF it shows that the final byte of the 32 is read and
    // that hex letters come out in upper case.
    table[8 * 3 + 7] = 0xFF;
    const QString text = CTrainingWindowDlg::TrainingWindowText(table);
    EXPECT_EQ(text,
              "--- Training Window Value For Each Channel and CE ---\r\n\r\n"
              "CH       0       1        2        3\r\n"
              "CE0  0x00  0x10  0x20  0x30\r\n"
              "CE1  0x01  0x11  0x21  0x31\r\n"
              "CE2  0x02  0x12  0x22  0x32\r\n"
              "CE3  0x03  0x13  0x23  0x33\r\n"
              "CE4  0x04  0x14  0x24  0x34\r\n"
              "CE5  0x05  0x15  0x25  0x35\r\n"
              "CE6  0x06  0x16  0x26  0x36\r\n"
              "CE7  0x07  0x17  0x27  0xFF\r\n");
}

class TrainingWindowRigTest : public testsupport::EngineeringRigTest {
  protected:
    // The F0 0A reads the drive took.
    std::vector<std::array<uint8_t, 512>> RawReads(int port) {
        // The sectors are copied out of the drive's log, so a test can still index them whatever
        // the drive receives later.
        std::vector<std::array<uint8_t, 512>> reads;
        for (const auto& r : Vx(port).received()) {
            if (r.sector[0] == 0xF0 && r.sector[1] == 0x0A) reads.push_back(r.sector);
        }
        return reads;
    }
    // The click runs the button's handler before it returns, so callers check the text and the
    // boxes straight after.
    void Press(CTrainingWindowDlg& dialog) {
        dialog.control<QPushButton>(CTrainingWindowDlg::IDC_READ_TRAINING_WINDOW)->click();
    }
    // Takes the values from the simulated controller but the layout from the dialog's own
    // formatter. Tests that use it therefore prove which drive was read and in what index order;
    // the layout itself is pinned by the literal text in the test above.
    static QString Expected(sim::VxController& vx) {
        uint8_t table[32];
        for (int ch = 0; ch < 4; ++ch) {
            for (int ce = 0; ce < 8; ++ce) table[8 * ch + ce] = vx.TrainingWindow(ce, ch);
        }
        // QPlainTextEdit hands its text back with bare line feeds, so the CR of each line end has
        // to go before the two can be equal.
        return CTrainingWindowDlg::TrainingWindowText(table).replace("\r\n", "\n");
    }
};

TEST_F(TrainingWindowRigTest, OffersThePortsWithADriveAndShowsWhatThePretestMeasured) {
    sim::VxProfile profile = Produced();
    profile.absentDies = {6};  // CE 1, channel 2
    // Port 7 is added before port 2, so the list order checked below is by port number and not by
    // order of arrival.
    AddDrive(7, profile);
    sim::VxController& vx = AddDrive(2);
    PortCardFlags[0] = 1;  // never offered
    PortCardFlags[9] = 0;
    CTrainingWindowDlg dialog;
    dialog.OnInitDialog();
    QComboBox* disk = dialog.DiskCombo();
    ASSERT_EQ(disk->count(), 2);
    EXPECT_EQ(disk->itemText(0), "Port 2");
    EXPECT_EQ(disk->itemText(1), "Port 7");
    EXPECT_EQ(disk->currentIndex(), 0);

    // Nothing has been selected yet: this reads port 2, the entry the dialog starts on.
    Press(dialog);
    EXPECT_EQ(dialog.ResultEdit()->toPlainText(), Expected(vx));
    disk->setCurrentIndex(1);
    Press(dialog);
    const QString seven = dialog.ResultEdit()->toPlainText();
    EXPECT_EQ(seven, Expected(Vx(7)));
    EXPECT_NE(seven, Expected(vx));  // the absent die reads 0 on port 7 only
    EXPECT_NE(vx.TrainingWindow(1, 2), 0);
    EXPECT_EQ(Vx(7).TrainingWindow(1, 2), 0);
    EXPECT_TRUE(Boxes().empty());

    // Page 2 of the first ISP copy, as the system-data type, 64 sectors.
    const auto reads = RawReads(7);
    // Two presses were made, but only the one with port 7 selected may reach this drive.
    ASSERT_EQ(reads.size(), 1u);
    // Bytes 2 and 3 of the command carry the block number, high byte first.
    EXPECT_EQ(sim::Be16(reads[0].data() + 2), vx.profile().ispCopyBlocks[0]);
    EXPECT_EQ(reads[0][4], 2);
    EXPECT_EQ(reads[0][7], 0);
    EXPECT_EQ(reads[0][8], 0x11);
    EXPECT_EQ(reads[0][10], 0);
    EXPECT_EQ(reads[0][11], 64);
    EXPECT_FALSE(DriveOpen(2));
    EXPECT_FALSE(DriveOpen(7));
}

TEST_F(TrainingWindowRigTest, ReadsTheSecondIspCopyWhenOnlyItIsValid) {
    sim::VxProfile profile = Produced();
    profile.corruptIspCopy = 0;
    sim::VxController& vx = AddDrive(4, profile);
    // The copies are a bit mask: 0x02 has bit 1 alone set, so copy 0 is out and copy 1 is left.
    // Without this check the test could pass on a drive whose first copy still works.
    ASSERT_EQ(vx.ispCopies(), 0x02);
    CTrainingWindowDlg dialog;
    dialog.OnInitDialog();
    Press(dialog);
    EXPECT_EQ(dialog.ResultEdit()->toPlainText(), Expected(vx));
    const auto reads = RawReads(4);
    // A single read means the bad copy is passed over beforehand, not read first and then given
    // up.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(sim::Be16(reads[0].data() + 2), vx.profile().ispCopyBlocks[1]);
}

TEST_F(TrainingWindowRigTest, EachFailureIsSaidLeavesTheDialogOpenAndTheDriveClosed) {
    struct Case {
        const char* what;
        sim::VxProfile profile;
        const char* box;
        const char* caption;
    };
    sim::VxProfile fresh;  // ROM code, no ISP copies written yet
    sim::VxProfile noFlashId = Produced();
    noFlashId.hangOpcode = 0x20;
    sim::VxProfile noPage = Produced();
    // This is the opcode of the page read itself, so the steps before it succeed and the failure
    // comes at the last one.
    noPage.hangOpcode = 0x0A;
    const Case cases[] = {
        {"no ISP", fresh, "No valid ISP block, the drive holds no training window information", ""},
        {"flash ID", noFlashId, "Read disk information fail", ""},
        {"page", noPage, "Read training window information fail", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new prompter for each case starts its list of boxes empty, so exactly one box is
        // expected every time.
        ui::ScriptedPrompter prompter;
        AddDrive(5, c.profile);
        CTrainingWindowDlg dialog;
        dialog.OnInitDialog();
        // Marker text: a failed read must neither clear nor replace the result shown before it.
        dialog.ResultEdit()->setPlainText("earlier");
        Press(dialog);
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].text, c.box);
        EXPECT_EQ(prompter.shown()[0].caption, c.caption);
        EXPECT_EQ(dialog.ResultEdit()->toPlainText(), "earlier");
        EXPECT_FALSE(DriveOpen(5));
    }
    // A fresh drive's raw read never went out: no block of a drive without ISP is read.
    EXPECT_TRUE(RawReads(5).empty());
}

TEST_F(TrainingWindowRigTest, NoDriveOrADriveInUseIsSaidWithTheApplicationCaption) {
    {
        // This dialog fills its list while no drive exists. The scope ends it before port 1 is
        // added, and the second dialog builds its own list.
        CTrainingWindowDlg dialog;
        dialog.OnInitDialog();
        Press(dialog);
    }
    AddDrive(1);
    sim::Drive& drive = *drives_.at(1);
    ASSERT_TRUE(drive.Acquire(true));  // another program holds it
    CTrainingWindowDlg dialog;
    dialog.OnInitDialog();
    Press(dialog);
    // Given back before the assertions, since a failing ASSERT leaves the test at once and would
    // skip it.
    drive.Release(true);
    ASSERT_EQ(prompter_.shown().size(), 2u);
    EXPECT_EQ(prompter_.shown()[0].text, "No device, please scan device first");
    EXPECT_EQ(prompter_.shown()[0].caption, "Mastrel");
    EXPECT_EQ(prompter_.shown()[1].text, "Open device handle fail");
    EXPECT_EQ(prompter_.shown()[1].caption, "Mastrel");
}

// A drive a production run holds (here the auto test's next start) is the
// run's alone: the read is refused before any command reaches it.
TEST_F(TrainingWindowRigTest, ADriveARunHoldsIsRefusedBeforeAnyCommand) {
    AddDrive(1);
    g_PortLaunch[1].state = 1;
    CTrainingWindowDlg dialog;
    dialog.OnInitDialog();
    Press(dialog);
    // The launch table is global, so the state is reset before an ASSERT can return early and
    // leave port 1 held for later tests.
    g_PortLaunch[1].state = 0;
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, RunHoldsPortText(1));
    EXPECT_TRUE(Vx(1).received().empty());
    EXPECT_FALSE(DriveOpen(1));
}

TEST_F(TrainingWindowRigTest, OpenedForAPortItShowsThatPortsWindows) {
    AddDrive(3);
    sim::VxProfile profile = Produced();
    // With a die missing, port 8 measures differently from port 3, so showing the wrong drive's
    // table would be noticed.
    profile.absentDies = {0};
    sim::VxController& vx = AddDrive(8, profile);
    std::vector<std::pair<int, QString>> shown;
    for (int port : {8, 5}) {
        bool seen = false;
        // Set up before the dialog is opened, because the call below does not return while the
        // dialog is modal.
        testsupport::WhenModal<CTrainingWindowDlg>(
            [&](CTrainingWindowDlg& dialog) {
                // No button is pressed here: the text must already be there because the dialog was
                // opened for this port. The item's data holds the bare port number, its text the
                // "Port 8" form.
                shown.emplace_back(dialog.DiskCombo()->currentData().toInt(),
                                   dialog.ResultEdit()->toPlainText());
            },
            &seen);
        ShowTrainingWindowOfPort(port);
        EXPECT_TRUE(seen) << port;
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_pair(8, Expected(vx)));
    // A port without a drive: the dialog opens on the first port, nothing read.
    EXPECT_EQ(shown[1], std::make_pair(3, QString()));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(DriveOpen(8));
}

TEST_F(TrainingWindowRigTest, EnterDoesNotCloseTheDialog) {
    CTrainingWindowDlg dialog;
    dialog.OnInitDialog();
    // Shown first, as a dialog that was never visible could not prove that accept() left it open.
    dialog.show();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
}

// The Test page's "Show Training Windows" opens the dialog on the drives of
// the last scan.
class TrainingWindowFromTestPageTest : public TrainingWindowRigTest {
  protected:
    void SetUp() override {
        TrainingWindowRigTest::SetUp();
        std::string failure;
        ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ::setenv("MASTREL_DRIVES", (dir_ / "drives").c_str(), 1);
        // Has to follow WriteSettingsKit, which lays down the settings this key is set in. The key
        // turns on the button that the test expects not to be hidden.
        ASSERT_EQ(platform::WritePrivateProfileString("FUNCTION", "ShowTrainingWindow", "1",
                                                      (dir_ / "VUV_IR/Setting.set").c_str()),
                  1);
    }
    void TearDown() override {
        // The page goes first, while the folder and the environment it was created under are still
        // in place. If the test stopped before creating it, the pointer is null and delete does
        // nothing.
        delete page_;
        ::unsetenv("MASTREL_DRIVES");
        platform::fs::SetProgramFolderForTesting("");
        TrainingWindowRigTest::TearDown();
    }
    testsupport::TempDir dir_;
    // Created without a parent, so no Qt object frees it and the fixture has to.
    ui::Dialog* page_ = nullptr;
};

TEST_F(TrainingWindowFromTestPageTest, TheTestPagesButtonOpensItOnTheScannedDrives) {
    page_ = CreateTestPage(nullptr);
    ASSERT_NE(page_, nullptr);
    auto* button = page_->control<QAbstractButton>(tp::IDC_TRAINING_WINDOWS);
    ASSERT_NE(button, nullptr);
    // The page itself is never shown, so isVisible() would be false in any case; isHidden() tells
    // whether the button was hidden on its own account.
    EXPECT_FALSE(button->isHidden());
    sim::VxController& vx = AddDrive(6);  // the scan after the page came up
    bool seen = false;
    testsupport::WhenModal<CTrainingWindowDlg>(
        [&](CTrainingWindowDlg& dialog) {
            // A failing ASSERT in here leaves only the lambda; the test body carries on after the
            // click.
            ASSERT_EQ(dialog.DiskCombo()->count(), 1);
            EXPECT_EQ(dialog.DiskCombo()->itemText(0), "Port 6");
            Press(dialog);
            EXPECT_EQ(dialog.ResultEdit()->toPlainText(), Expected(vx));
        },
        &seen);
    button->click();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(DriveOpen(6));
}

}  // namespace
