// The QC Test page and its setting dialog on a kit folder with a rig of
// drives that already run their ISP: what row 0 shows of a file, the scan's
// rows, QC Start's refusals and its per-port read failures, and the dialog's
// save with its refusals, pressed through the page's own buttons.
#include "pages/qc_test_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "pages/id_table_page.h"
#include "pages/qc_test_setting_dlg.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "state/run_state.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/held_command.h"
#include "tests/support/sim_rig.h"
#include "tests/support/test_claim.h"

namespace {

using qcfile::QcSettings;

// Works the QC Test page through its own buttons against simulated drives described as text. A
// scan marks the ports, the selected file sets the expectation in row 0, and QC Start writes each
// port's outcome into its row, which the tests read back as cell text and colour. The page is
// built on first use, while the port tables and g_MPRunning are shared by the whole process and
// therefore reset around each test. A derived fixture opens the setting dialog by itself, and the
// last test joins dialog and page again.
class QcTestPageTest : public settingstest::KitFolderTest {
  protected:
    void SetUp() override {
        KitFolderTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // about here before going on.
        if (HasFatalFailure()) return;
        ::setenv("MASTREL_DRIVES", (dir_ / "drives").c_str(), 1);
        ClearPortScanTables();
        g_MPRunning = 0;
    }
    void TearDown() override {
        // The page goes first, while the simulated backends and the kit folder are still there;
        // the base fixture is torn down last.
        page_.reset();
        platform::storage::SetBackend(nullptr);
        platform::usb::SetBackend(nullptr);
        ::unsetenv("MASTREL_DRIVES");
        ClearPortScanTables();
        g_MPRunning = 0;
        KitFolderTest::TearDown();
    }

    // Drives 0.. that run their ISP, each with its own extra rig keys.
    void LoadRig(const std::vector<std::string>& extras) {
        std::string text;
        // The first of two keys counts: a drive's own keys go first.
        for (size_t i = 0; i < extras.size(); ++i) {
            // Drive i becomes [Drive i] with serial QC(1000 + i), so the fourth drive is QC1003.
            // An extra must end with a newline, or the Controller key would run into its last
            // line.
            text += "[Drive" + std::to_string(i) + "]\n" + extras[i] +
                    "Controller=VX7093\nFwState=2\nIspInstalled=1\nSectors=1000215216\n"
                    "Serial=QC" +
                    std::to_string(1000 + i) + "\n";
        }
        // The rig is handed back through rig_, so that a test can reach one drive: rig_->drive(0)
        // is the drive the page shows as port 1.
        testsupport::InstallRig(text, rig_, testsupport::RigSeams::kStorageAndUsb);
    }

    // Builds and initialises the page on the first call and returns the same one until page_ is
    // reset. Press, Cell and the colour helpers come through here, so whichever is called first
    // opens the page.
    CQCTestPage& Page() {
        if (!page_) {
            page_ = std::make_unique<CQCTestPage>();
            page_->OnInitDialog();
        }
        return *page_;
    }
    void Press(int id) { Page().control<QPushButton>(id)->click(); }
    // Row 0 holds the selected file's expectation, and row n the drive on port n.
    std::string Cell(int row, int column) { return Page().List().GetItemText(row, column); }
    // The colour argument is one of the page's colour numbers; GetReportColor turns it into the
    // value the list cell holds.
    bool Background(int row, int column, int colour) {
        return Page().List().GetCellBkColor(row, column) == controls::GetReportColor(colour);
    }
    bool TextColour(int row, int column, int colour) {
        return Page().List().GetCellTextColor(row, column) == controls::GetReportColor(colour);
    }
    void Select(const std::string& name) {
        auto* combo = Page().control<QComboBox>(CQCTestPage::IDC_QC_FILE);
        const int index = combo->findText(QString::fromStdString(name));
        // findText gives -1 for a name the combo does not list. The assertion then leaves Select
        // only, and the calling test carries on.
        ASSERT_GE(index, 0) << name;
        combo->setCurrentIndex(index);  // the selection-change handler runs
        ASSERT_EQ(Page().SelectedName(), name);
    }
    // Tests call this before the page is first built, or reset the page afterwards, so that a
    // newly opened page finds the file.
    void WriteQcFile(const std::string& name, const std::string& text) {
        dir_.write("QC/" + name + ".ini", text);
    }

    std::shared_ptr<sim::Rig> rig_;
    std::unique_ptr<CQCTestPage> page_;
};

using Col = CQCTestPage::Column;

TEST_F(QcTestPageTest, RowZeroShowsTheSelectedFilesExpectation) {
    WriteQcFile("Mixed",
                "[QCCHECK]\r\nITEM1=1\r\nITEM2=0\r\nITEM3=1\r\nITEM4=1\r\nITEM5=1\r\nITEM6=1\r\n"
                "ITEM7=1\r\nITEM8=1\r\n[QCCONFIG]\r\nMODELNAME=VX7093\r\nSN=X\r\nFWVERSION=FW1\r\n"
                "BADBLOCK=12\r\nSATASPEED=0\r\nDISKSIZETYPE=0\r\nCAPACITY=5\r\nNCQ=0\r\n"
                "DRAMSIZE=6\r\n");
    Select("Mixed");
    EXPECT_EQ(Cell(0, Col::kColDisk), "");
    EXPECT_EQ(Cell(0, Col::kColState), "Mixed.ini");
    EXPECT_EQ(Cell(0, Col::kColModel), "VX7093");
    EXPECT_EQ(Cell(0, Col::kColSerial), "-");  // ITEM2 off
    EXPECT_EQ(Cell(0, Col::kColFirmware), "FW1");
    EXPECT_EQ(Cell(0, Col::kColBadBlock), "12");
    // From here on the file holds codes and the row shows their meaning: SATASPEED 0 is Gen1,
    // CAPACITY 5 with DISKSIZETYPE 0 is the 2048GB size, NCQ 0 is Disable and DRAMSIZE 6 is 1GB.
    EXPECT_EQ(Cell(0, Col::kColSata), "Gen1 (1.5Gb/s)");
    EXPECT_EQ(Cell(0, Col::kColCapacity), "IDEMA-2048GB");
    EXPECT_EQ(Cell(0, Col::kColNcq), "Disable");
    EXPECT_EQ(Cell(0, Col::kColDram), "1GB");
    // Runs over the column numbers from State to Dram, so the dash of the unchecked serial number
    // must carry the same colours as the real values.
    for (int column = Col::kColState; column <= Col::kColDram; ++column) {
        EXPECT_TRUE(Background(0, column, CQCTestPage::kPaleYellow)) << column;
        EXPECT_TRUE(TextColour(0, column, CQCTestPage::kBlue)) << column;
    }
    EXPECT_EQ(Page().FileNote(), "");

    // A sector count, and a file made for the other page says what it is.
    Select("QCTest_Sectors");
    EXPECT_EQ(Cell(0, Col::kColCapacity), "16777216 Sectors");
    EXPECT_EQ(Cell(0, Col::kColModel), "-");
    Select("QCTool_512GB");
    EXPECT_NE(Page().FileNote().find("written by the QC Tool page"), std::string::npos)
        << Page().FileNote();
}

TEST_F(QcTestPageTest, TheScanMarksReadyPortsAndLeavesTheOthersEmpty) {
    LoadRig({"", ""});
    ASSERT_FALSE(HasFatalFailure());
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    for (int port = 1; port <= 2; ++port) {
        EXPECT_EQ(Cell(port, Col::kColState), "Ready") << port;
        EXPECT_TRUE(TextColour(port, Col::kColState, CQCTestPage::kBlue));
    }
    // With two drives in the rig, port 3 keeps its label but gets no state.
    EXPECT_EQ(Cell(3, Col::kColState), "");
    EXPECT_EQ(Cell(3, Col::kColDisk), "Port 3");
    // The scan is over by the time the click returns: the button reads Scan Drive and QC Start can
    // be pressed.
    EXPECT_EQ(Page().control<QPushButton>(CQCTestPage::IDC_SCAN_DRIVE)->text(), "Scan Drive");
    EXPECT_TRUE(Page().control(CQCTestPage::IDC_QC_START)->isEnabled());
}

TEST_F(QcTestPageTest, QcStartChecksEachReadyDriveAndReportsReadFailuresPerPort) {
    // Port 2's firmware refuses the parameter read, port 3 runs its ROM code.
    LoadRig({"", "FailOpcode=0x04\n", "FwState=0\nIspInstalled=0\n", ""});
    ASSERT_FALSE(HasFatalFailure());
    // A drive that was never produced offers no command queueing.
    WriteQcFile("Ncq", "[QCCHECK]\r\nITEM7=1\r\n[QCCONFIG]\r\nNCQ=0\r\n");
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    Select("Ncq");
    Press(CQCTestPage::IDC_QC_START);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    EXPECT_EQ(Cell(1, Col::kColState), "QC Pass");
    EXPECT_TRUE(TextColour(1, Col::kColState, CQCTestPage::kGreen));
    EXPECT_EQ(Cell(1, Col::kColNcq), "Disable");
    // The ATA serial number field is 20 characters long, so the six of QC1000 are followed by 14
    // blanks, and the cell shows them untrimmed.
    EXPECT_EQ(Cell(1, Col::kColSerial), "QC1000              ");
    // Shifting by 11 divides by 2048, the number of 512-byte sectors in a megabyte: 1000215216
    // sectors give 488386 MB, the remainder being dropped.
    EXPECT_EQ(Cell(1, Col::kColCapacity), std::to_string(1000215216u >> 11) + " MB");
    EXPECT_EQ(Cell(1, Col::kColSata), "Gen3 (6Gb/s)");

    // Indexed by port - 2: port 2 takes the first text and port 3 the second.
    const std::string failing[] = {"Read Parameter Fail", "Not ISP mode"};
    for (int port : {2, 3}) {
        if (Cell(port, Col::kColState) == "Ready") continue;  // the scan left it without a card
        EXPECT_EQ(Cell(port, Col::kColState), failing[port - 2]) << port;
        EXPECT_TRUE(TextColour(port, Col::kColState, CQCTestPage::kRed)) << port;
        // These two failures carry no reason, so the model cell, where an unfilled reply is
        // explained in the next test, stays empty.
        EXPECT_EQ(Cell(port, Col::kColModel), "") << port;
    }
    // The port after the failures is still checked, and every drive was closed again.
    EXPECT_EQ(Cell(4, Col::kColState), "QC Pass");
    for (int port = 1; port <= 4; ++port) {
        // Starts out invalid because the close below runs even when the open failed: EXPECT_EQ
        // records the failure and goes on.
        DriveHandle handle = INVALID_HANDLE_VALUE;
        if (PortCardFlags[port] == 0) continue;
        // Opening the port again is the proof that QC Start let go of it; the close afterwards
        // keeps this check from holding the drive itself.
        EXPECT_EQ(OpenDriveHandle(testsupport::TestClaim(port).pass(), port, &handle, 1), 1)
            << "port " << port << " left locked";
        CloseDriveHandle(port, handle, 1);
    }
}

// A reply the drive answered without filling it (or with what was no answer
// of its own) vouches for nothing: the port fails with the read it came from
// and the row says why, where a blank parameter page passed the bad-block
// item, a blank CID page the Gen3 speed and a blank IDENTIFY NCQ off. The
// drive beside them passes.
TEST_F(QcTestPageTest, AReplyTheDriveDidNotFillFailsItsPortWithTheRead) {
    // One drive per case, in this order: the first case is port 1, the seventh port 7. The opcode
    // picks the reply to spoil, and the expected state names the read that used it.
    const struct {
        const char* keys;
        const char* state;
        const char* why;
    } cases[] = {
        {"ReplyFaultOpcode=0x04\nReplyFault=Blank\n", "Read Parameter Fail", "reply reads blank"},
        {"ReplyFaultOpcode=0x04\nReplyFault=Echo\n", "Read Parameter Fail",
         "reply is the command block sent back"},
        {"ReplyFaultOpcode=0x12\nReplyFault=Blank\n", "Read CID Fail", "reply reads blank"},
        {"ReplyFaultOpcode=0x12\nReplyFault=Erased\n", "Read CID Fail", "reply reads erased"},
        {"ReplyFaultOpcode=0x3F\nReplyFault=Blank\n", "Read IDtable Fail", "reply reads blank"},
        {"ReplyFaultOpcode=0x3F\nReplyFault=Random\n", "Read IDtable Fail", "reply reads as noise"},
        {"ReplyFaultOpcode=0x20\nReplyFault=Echo\nReplyFaultOnCount=2\n", "ReadFlashID Fail",
         "reply is the command block sent back"},
    };
    std::vector<std::string> drives;
    for (const auto& c : cases) drives.push_back(c.keys);
    // A drive without extra keys comes last, on port 8, to show that the failures before it do not
    // spill over.
    drives.push_back("");
    LoadRig(drives);
    ASSERT_FALSE(HasFatalFailure());
    // Only the bad-block, SATA speed and NCQ items are on, with values an ordinary drive meets, as
    // port 8 shows. A port that fails here does so because of its reply and not because of a
    // mismatch.
    WriteQcFile("Unfilled",
                "[QCCHECK]\r\nITEM4=1\r\nITEM5=1\r\nITEM7=1\r\n[QCCONFIG]\r\nBADBLOCK=999\r\n"
                "SATASPEED=2\r\nNCQ=0\r\n");
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    Select("Unfilled");
    Press(CQCTestPage::IDC_QC_START);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    int port = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(Cell(port, Col::kColState), c.state);
        EXPECT_TRUE(TextColour(port, Col::kColState, CQCTestPage::kRed));
        // The reason takes the place of the model name, in red like the state.
        EXPECT_EQ(Cell(port, Col::kColModel), c.why);
        EXPECT_TRUE(TextColour(port, Col::kColModel, CQCTestPage::kRed));
        // Nothing from the spoiled reply may reach the row as if it had been measured.
        EXPECT_EQ(Cell(port, Col::kColBadBlock), "");
        ++port;
    }
    // The loop has stepped past the seven cases, so port is now 8, the ordinary drive.
    EXPECT_EQ(Cell(port, Col::kColState), "QC Pass");
}

// QC Start holds each drive it reads as one piece of work: pressed while
// QC Start waits inside port 1's flash-ID read (its command block written,
// its reply not yet read back), the ID Table page's Read ID Table is refused
// that drive, says who holds it and sends it nothing, and QC Start's own
// reply is its flash ID: the drive passes rather than read another
// command's data. Once QC Start has ended the ID Table reads the drive.
TEST_F(QcTestPageTest, AnotherPagesButtonIsRefusedTheDriveQcStartHolds) {
    LoadRig({""});
    ASSERT_FALSE(HasFatalFailure());
    WriteQcFile("Ncq", "[QCCHECK]\r\nITEM7=1\r\n[QCCONFIG]\r\nNCQ=0\r\n");
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    Select("Ncq");
    ASSERT_EQ(Cell(1, Col::kColState), "Ready");
    CIDTablePage idTable;
    idTable.OnInitDialog();

    sim::Drive& drive = *rig_->drive(0);
    // Set up after the scan, so that the read it catches is the one QC Start makes.
    testsupport::HeldCommand held(drive, testsupport::MailboxReplyRead());
    uint64_t sentBefore = 0, sentAfter = 0;
    size_t boxesBefore = 0;
    bool pressed = false;
    // Runs while QC Start's command is held. The command count is taken on both sides of the click
    // and before the release, because QC Start's own commands would raise it afterwards.
    held.WhenHeld([&] {
        sentBefore = drive.commandCount();
        boxesBefore = prompter_.shown().size();
        idTable.control<QPushButton>(idtable::IDC_READ_ID_TABLE)->click();
        sentAfter = drive.commandCount();
        pressed = true;
        // Comes last: QC Start can finish its read only once the command is let go.
        held.Release();
    });
    Press(CQCTestPage::IDC_QC_START);
    // Without this check a hold that never happened would leave both counts at 0, and the
    // comparison below would pass without having tested anything.
    ASSERT_TRUE(pressed) << "QC Start never read the drive";
    EXPECT_EQ(sentAfter, sentBefore) << "the ID Table sent the held drive a command";
    ASSERT_EQ(prompter_.shown().size(), boxesBefore + 1) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes().back(), "Port1 is in use by the QC check !!");
    EXPECT_EQ(idTable.List()->rowCount(), 0);
    EXPECT_EQ(Cell(1, Col::kColState), "QC Pass");

    // The same button on the same page now works: no further box appears and the table fills, so
    // the refusal came from the hold alone.
    idTable.control<QPushButton>(idtable::IDC_READ_ID_TABLE)->click();
    EXPECT_EQ(prompter_.shown().size(), boxesBefore + 1) << ::testing::PrintToString(Boxes());
    EXPECT_GT(idTable.List()->rowCount(), 0);
}

TEST_F(QcTestPageTest, QcStartIsRefusedWithoutAFileOrItemsAndDuringAProductionRun) {
    LoadRig({""});
    ASSERT_FALSE(HasFatalFailure());
    // No file at all: the kit's files go.
    std::filesystem::remove_all(dir_ / "QC");
    // The folder is put back empty before the page is first opened, so the page meets a folder
    // without files and not a missing folder.
    std::filesystem::create_directory(dir_ / "QC");
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    ASSERT_EQ(Cell(1, Col::kColState), "Ready");
    EXPECT_FALSE(Page().Loaded());
    Press(CQCTestPage::IDC_QC_START);
    // Boxes add up over the whole test: each refusal must add exactly one, and its text is then
    // read at the next index.
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_NE(Boxes()[0].find("No QC setting file is loaded"), std::string::npos) << Boxes()[0];
    EXPECT_EQ(Cell(1, Col::kColState), "Ready");  // nothing was checked

    // A file that checks nothing would pass every drive.
    WriteQcFile("Nothing", "[QCCHECK]\r\nITEM1=0\r\n[QCCONFIG]\r\nMODELNAME=X\r\n");
    // A new page reads the folder again. No Select call follows, so the page picks the only file
    // there by itself, as the refusal naming Nothing.ini confirms.
    page_.reset();
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    Press(CQCTestPage::IDC_QC_START);
    ASSERT_EQ(prompter_.shown().size(), 2u);
    EXPECT_NE(Boxes()[1].find("Nothing.ini checks no item"), std::string::npos) << Boxes()[1];
    EXPECT_EQ(Cell(1, Col::kColState), "Ready");

    // A production run holds the drives: neither a scan nor a check starts.
    WriteQcFile("Nothing", "[QCCHECK]\r\nITEM7=1\r\n[QCCONFIG]\r\nNCQ=0\r\n");
    // The file of the same name now checks one item; the page is rebuilt so that it loads the new
    // content.
    page_.reset();
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    // Raised only after the scan, so that port 1 is Ready and the production run is the one reason
    // left to refuse.
    g_MPRunning = 1;
    Press(CQCTestPage::IDC_QC_START);
    ASSERT_EQ(prompter_.shown().size(), 3u);
    EXPECT_NE(Boxes()[2].find("A production run is using the drives"), std::string::npos);
    EXPECT_EQ(Cell(1, Col::kColState), "Ready");
    // Emptied first, so that a scan that did run would show up as a set flag for port 1. The
    // refused scan shows no box either: the next one counted is the fourth.
    ClearPortScanTables();
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(PortCardFlags[1], 0);  // no scan ran
    g_MPRunning = 0;
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    Press(CQCTestPage::IDC_QC_START);
    EXPECT_EQ(Cell(1, Col::kColState), "QC Pass");

    // A scan elsewhere in the window holds the flag.
    bool held = true;
    // With held true beginScan returns false, which is how the page learns that a scan is under
    // way; QC Start asks the same link.
    Page().Links().beginScan = [&held] { return !held; };
    Page().Links().endScan = [] {};
    Press(CQCTestPage::IDC_QC_START);
    ASSERT_EQ(prompter_.shown().size(), 4u);
    EXPECT_NE(Boxes()[3].find("A drive scan is running"), std::string::npos);
}

TEST_F(QcTestPageTest, AFolderThatCannotBeMadeIsSaidAndThePageStaysUsable) {
    std::filesystem::remove_all(dir_ / "QC");
    // A plain file under the folder's name makes creating the folder fail, whatever rights the
    // test runs with.
    dir_.write("QC", "a file where the folder belongs");
    LoadRig({""});
    ASSERT_FALSE(HasFatalFailure());
    // Called only to open the page, since the message has to appear during its initialisation.
    Page();
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    // rfind with position 0 matches at the start of the text only; what follows is the path, which
    // changes with the temporary folder.
    EXPECT_EQ(
        Boxes()[0].rfind("Can't create folder, please help to create it manually.\r\nPath = ", 0),
        0u)
        << Boxes()[0];
    EXPECT_EQ(Page().control<QComboBox>(CQCTestPage::IDC_QC_FILE)->count(), 0);
    Press(CQCTestPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(Cell(1, Col::kColState), "Ready");
}

// --- The setting dialog --------------------------------------------------------------------

class QcSettingDlgTest : public QcTestPageTest {
  protected:
    static QcSettings Sample() {
        QcSettings s;
        // Odd indexes are on, which are the even item numbers: Item[0] is ITEM1 and off, Item[1]
        // is ITEM2 and on, Item[5] is ITEM6, the capacity, and on.
        for (int i = 0; i < qcfile::kTestItemCount; ++i) s.Items.Item[i] = i % 2;
        qcfile::SetModelName(s.Config, "VX7093 SATA SSD 512GB");
        qcfile::SetSerialNumber(s.Config, "VX26########");
        qcfile::SetFwVersion(s.Config, "V1.2.0A");
        s.Config.BadBlockLimit = 20;
        s.Config.SataSpeed = 1;
        s.Config.DiskSizeType = 0;
        s.Config.Capacity = 19;  // 360 GB: the list does not offer it
        s.Config.Ncq = 1;
        s.Config.DramSize = 5;
        return s;
    }
    // The folder, items and config must be set before OnInitDialog, which fills the controls from
    // them. The dialog is never run as a modal window; the tests press its buttons directly.
    std::unique_ptr<CQCTestSettingDlg> Open(const QcSettings& s) {
        auto dlg = std::make_unique<CQCTestSettingDlg>();
        dlg->programFolder = dir_.path();
        dlg->items = s.Items;
        dlg->config = s.Config;
        dlg->OnInitDialog();
        return dlg;
    }
    static void Type(CQCTestSettingDlg& dlg, int id, const char* text) {
        dlg.control<QLineEdit>(id)->setText(text);
    }
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // helper serves them all.
    static void Click(CQCTestSettingDlg& dlg, int id) { dlg.control<QAbstractButton>(id)->click(); }
    // Reads the file back with the loader for this page's dialect. A missing file is recorded as a
    // failure, and the caller still gets a settings object.
    QcSettings Saved(const std::string& name) {
        QcSettings s;
        const qcfile::QcLoadResult r =
            qcfile::LoadQcSettings(dir_ / ("QC/" + name + ".ini"), qcfile::QcDialect::kTest, s);
        EXPECT_TRUE(r.fileFound) << name;
        return s;
    }
};

TEST_F(QcSettingDlgTest, OkSavesWhatTheControlsShowAndKeepsAnUnlistedCode) {
    auto dlg = Open(Sample());
    auto* list = dlg->control<QComboBox>(CQCTestSettingDlg::IDC_IDEMA_LIST);
    // Code 19 is not among the sizes on offer, yet the combo has to show it, or OK would save some
    // other capacity.
    EXPECT_EQ(list->currentText(), "360GB");
    EXPECT_FALSE(dlg->control(CQCTestSettingDlg::IDC_MODEL_NAME)->isEnabled());  // ITEM1 off
    EXPECT_TRUE(dlg->control(CQCTestSettingDlg::IDC_SERIAL)->isEnabled());
    EXPECT_TRUE(dlg->control(CQCTestSettingDlg::IDC_IDEMA)->isEnabled());  // ITEM6 on
    // DiskSizeType 0 picks the size list, so the sector count is greyed.
    EXPECT_FALSE(dlg->control(CQCTestSettingDlg::IDC_SECTORS)->isEnabled());

    // Queued before the click because OK asks for a file name. The ending .v2 is not taken for a
    // file type, so .ini is added after it.
    prompter_.queuePath((dir_ / "QC") + "/Line.v2");
    Click(*dlg, CQCTestSettingDlg::IDC_OK);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->savedTitle, "Line.v2");
    ASSERT_TRUE(std::filesystem::exists(dir_ / "QC/Line.v2.ini"));
    const QcSettings saved = Saved("Line.v2");
    const QcSettings sample = Sample();
    for (int i = 0; i < qcfile::kTestItemCount; ++i) EXPECT_EQ(saved.Items.Item[i], i % 2) << i;
    EXPECT_STREQ(saved.Config.ModelName, sample.Config.ModelName);
    EXPECT_STREQ(saved.Config.SerialNumber, "VX26########");
    EXPECT_EQ(saved.Config.Capacity, 19u);
    EXPECT_EQ(saved.Config.SataSpeed, 1);
    EXPECT_EQ(saved.Config.DramSize, 5);
    // The keys in the dialect's order.
    const std::string text = Read("QC/Line.v2.ini");
    EXPECT_LT(text.find("ITEM8="), text.find("MODELNAME="));
    EXPECT_LT(text.find("CAPACITY=19"), text.find("NCQ="));
    EXPECT_LT(text.find("NCQ="), text.find("DRAMSIZE="));

    // Unchecking Capacity greys both radios but the choice is still saved.
    auto manual = Open(Sample());
    // Moves the choice from the size list to a sector count, which opens the sector box; the later
    // click on Capacity turns ITEM6 off.
    Click(*manual, CQCTestSettingDlg::IDC_MANUAL);
    // The largest number 32 bits can hold, which has to come back from the file unchanged.
    Type(*manual, CQCTestSettingDlg::IDC_SECTORS, "4294967295");
    Click(*manual, CQCTestSettingDlg::IDC_CHECK_CAPACITY);
    EXPECT_FALSE(manual->control(CQCTestSettingDlg::IDC_IDEMA)->isEnabled());
    EXPECT_FALSE(manual->control(CQCTestSettingDlg::IDC_MANUAL)->isEnabled());
    EXPECT_TRUE(manual->control(CQCTestSettingDlg::IDC_SECTORS)->isEnabled());
    prompter_.queuePath((dir_ / "QC") + "/Manual.txt");
    Click(*manual, CQCTestSettingDlg::IDC_OK);
    EXPECT_EQ(manual->savedTitle, "Manual");
    const QcSettings m = Saved("Manual");
    // Item[5] is ITEM6: the item is off, while the size type and the count are still written.
    EXPECT_EQ(m.Items.Item[5], 0);
    EXPECT_EQ(m.Config.DiskSizeType, 1);
    EXPECT_EQ(m.Config.Capacity, 4'294'967'295u);
}

TEST_F(QcSettingDlgTest, FileNamesKeepEveryDotButATypedFileType) {
    // A typed .txt or .INI gives way to .ini, the latter whatever its letter case; .v2 and .x are
    // part of the name and stay.
    struct Case {
        const char* typed;
        const char* file;
    } cases[] = {
        {"Plain", "Plain.ini"},
        {"Plain2.txt", "Plain2.ini"},
        {"Dotted.v2.INI", "Dotted.v2.ini"},
        {"Two.dots.x", "Two.dots.x.ini"},
    };
    for (const Case& c : cases) {
        auto dlg = Open(Sample());
        prompter_.queuePath((dir_ / "QC") + "/" + c.typed);
        Click(*dlg, CQCTestSettingDlg::IDC_OK);
        EXPECT_EQ(dlg->result(), QDialog::Accepted) << c.typed;
        EXPECT_TRUE(std::filesystem::exists(dir_ / (std::string("QC/") + c.file))) << c.typed;
        // The title is the name the page lists the file by.
        EXPECT_EQ(qcfile::QcSettingsName(c.file), dlg->savedTitle) << c.typed;
    }
    // Cutting the name at its first dot would have made this file out of Two.dots.x.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "QC/Two.ini"));
}

TEST_F(QcSettingDlgTest, NumbersThatTheFileCannotHoldAreRefusedBeforeTheSaveQuestion) {
    struct Case {
        const char* what;
        void (*set)(CQCTestSettingDlg&);
        const char* says;
    } cases[] = {
        {"letters in the limit",
         [](CQCTestSettingDlg& d) {
             // setChecked leaves the box on whether or not it was on already; a click would switch
             // off the bad-block item, which the sample has on.
             d.control<QAbstractButton>(CQCTestSettingDlg::IDC_CHECK_BAD_BLOCK)->setChecked(true);
             d.control<QLineEdit>(CQCTestSettingDlg::IDC_BAD_BLOCK)->setText("12a");
         },
         "is not a decimal number"},
        {"a count beyond 32 bits",
         [](CQCTestSettingDlg& d) {
             // The sample starts on the size list, so the dialog is first switched to the sector
             // count.
             d.OnButtonManual();
             // One more than 4294967295, the largest count the 32-bit field can take.
             d.control<QLineEdit>(CQCTestSettingDlg::IDC_SECTORS)->setText("4294967296");
         },
         "is not a decimal number of at most 4294967295"},
        {"no sectors to check",
         [](CQCTestSettingDlg& d) {
             d.OnButtonManual();
             // Zero is a proper number that fits the field, so it gets past the number check and
             // is refused by the range of CAPACITY instead.
             d.control<QLineEdit>(CQCTestSettingDlg::IDC_SECTORS)->setText("0");
         },
         "CAPACITY 0 is outside"},
        {"a negative limit",
         [](CQCTestSettingDlg& d) {
             d.control<QAbstractButton>(CQCTestSettingDlg::IDC_CHECK_BAD_BLOCK)->setChecked(true);
             d.control<QLineEdit>(CQCTestSettingDlg::IDC_BAD_BLOCK)->setText("-1");
         },
         "is not a decimal number"},
    };
    for (const Case& c : cases) {
        const size_t before = prompter_.shown().size();
        auto dlg = Open(Sample());
        c.set(*dlg);
        Click(*dlg, CQCTestSettingDlg::IDC_OK);
        ASSERT_EQ(prompter_.shown().size(), before + 1) << c.what;
        EXPECT_NE(prompter_.shown().back().text.find(c.says), std::string::npos)
            << c.what << ": " << prompter_.shown().back().text;
        EXPECT_NE(dlg->result(), QDialog::Accepted) << c.what;
    }
    // Covers all four cases together: the number check comes before the file question, so no
    // question was ever recorded.
    EXPECT_TRUE(prompter_.asked().empty()) << "a refused save asked for a file";
}

TEST_F(QcSettingDlgTest, SkippingTheSaveClosesAsCancelAndNoStaysOpen) {
    auto dlg = Open(Sample());
    int ended = 0;
    // The endings are counted because result() cannot tell them apart: a QDialog that is still
    // open already reads as Rejected.
    QObject::connect(dlg.get(), &QDialog::finished, [&ended](int) { ++ended; });
    // An empty path stands for a file question closed without a choice; the answer queued next is
    // for the box asking whether to skip the save.
    prompter_.queuePath(std::nullopt);
    prompter_.queueAnswer(ui::IDNO);
    Click(*dlg, CQCTestSettingDlg::IDC_OK);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, "Not selected any file to save new setting, skip it?");
    EXPECT_EQ(prompter_.shown()[0].caption, "WARNING");
    EXPECT_EQ(ended, 0);  // still open

    // The same dialog is used again, which shows that answering No left it working.
    prompter_.queuePath(std::nullopt);
    prompter_.queueAnswer(ui::IDYES);
    Click(*dlg, CQCTestSettingDlg::IDC_OK);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(dlg->savedTitle, "");
}

TEST_F(QcSettingDlgTest, ThePagesQcSettingButtonSelectsTheSavedFileAndASkipKeepsTheOld) {
    Select("QCTest_Sectors");
    // The dialog as the operator uses it: switch on the model name, type it, OK.
    Page().Links().runSettingDialog = [this](CQCTestSettingDlg& dlg) {
        // This function replaces showing the dialog, so it has to initialise it itself. The dialog
        // must come up with the selected file's sector count, and the result is turned into the
        // IDOK or IDCANCEL the page expects.
        dlg.OnInitDialog();
        EXPECT_TRUE(dlg.control<QRadioButton>(CQCTestSettingDlg::IDC_MANUAL)->isChecked());
        EXPECT_EQ(dlg.control<QLineEdit>(CQCTestSettingDlg::IDC_SECTORS)->text(), "16777216");
        // The selected file leaves the model name unchecked, so one click turns the item on.
        dlg.control<QAbstractButton>(CQCTestSettingDlg::IDC_CHECK_MODEL_NAME)->click();
        dlg.control<QLineEdit>(CQCTestSettingDlg::IDC_MODEL_NAME)->setText("VX7093 SATA SSD");
        prompter_.queuePath((dir_ / "QC") + "/Made");
        dlg.control<QAbstractButton>(CQCTestSettingDlg::IDC_OK)->click();
        return dlg.result() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
    };
    Press(CQCTestPage::IDC_QC_SETTING);
    // The page has to list the new file and select it without any help from the test.
    EXPECT_EQ(Page().SelectedName(), "Made");
    EXPECT_EQ(Page().control<QComboBox>(CQCTestPage::IDC_QC_FILE)->currentText(), "Made");
    EXPECT_EQ(Cell(0, Col::kColState), "Made.ini");
    EXPECT_EQ(Cell(0, Col::kColModel), "VX7093 SATA SSD");
    // The sector count came from the file selected before and was saved along with the new model
    // name.
    EXPECT_EQ(Cell(0, Col::kColCapacity), "16777216 Sectors");

    // Skipping the save changes nothing on the page.
    Page().Links().runSettingDialog = [this](CQCTestSettingDlg& dlg) {
        dlg.OnInitDialog();
        prompter_.queuePath(std::nullopt);
        prompter_.queueAnswer(ui::IDYES);
        dlg.control<QAbstractButton>(CQCTestSettingDlg::IDC_OK)->click();
        return dlg.result() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
    };
    Press(CQCTestPage::IDC_QC_SETTING);
    EXPECT_EQ(Page().SelectedName(), "Made");
    EXPECT_TRUE(Page().Loaded());

    // Saved outside the QC folder: the page keeps its file and says where it looks.
    Page().Links().runSettingDialog = [this](CQCTestSettingDlg& dlg) {
        dlg.OnInitDialog();
        prompter_.queuePath(dir_ / "Elsewhere");
        dlg.control<QAbstractButton>(CQCTestSettingDlg::IDC_OK)->click();
        return dlg.result() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
    };
    // Taken just before the press, since the skipped save above has already left a box of its own.
    const size_t before = prompter_.shown().size();
    Press(CQCTestPage::IDC_QC_SETTING);
    // The save itself succeeds and the file exists; only the page declines to switch to it, and
    // says so in a single box.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Elsewhere.ini"));
    EXPECT_EQ(Page().SelectedName(), "Made");
    EXPECT_EQ(Cell(0, Col::kColState), "Made.ini");
    ASSERT_EQ(prompter_.shown().size(), before + 1);
    EXPECT_NE(prompter_.shown().back().text.find("is not in the QC folder"), std::string::npos);
}

}  // namespace
