// The ID Table page on simulated drives: its port list, its five buttons
// pressed, what the list shows and the files the saves write, and what a
// drive that does not answer leaves behind (nothing saved, nothing stale).
#include "pages/id_table_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/page_tab_ctrl.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "pages/identify_decode.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_claim.h"
#include "ui/prompter.h"

namespace {

namespace ps = platform::storage;
namespace fs = std::filesystem;
using namespace idtable;

// Takes the place of the vendor layer's sleep and returns at once, so waits made through that hook
// cost the tests no time.
void NoWait(uint32_t) {}

// "caption: text" of every box shown.
std::vector<std::string> Boxes(const ui::ScriptedPrompter& prompter) {
    std::vector<std::string> texts;
    // A box without a caption comes out as ": text", which is why several expected strings begin
    // with a colon, as in ": Open device handle fail".
    for (const auto& s : prompter.shown()) texts.push_back(s.caption + ": " + s.text);
    return texts;
}

// The fixture swaps process-wide hooks (program folder, vendor sleep, storage backend) for test
// ones and puts them back after each test. A test adds its drives first, then touches the page
// through Page() or Press(), because the page builds its port list when it is first used. The
// prompter answers the page's dialogs and records its boxes, while the temporary directory
// receives the files.
class IdTablePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The QC folder that the binary save makes then lands inside dir_, where the tests look
        // for it.
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ::setenv("MASTREL_HOME", dir_.path().c_str(), 1);
        SetVendorSleep(NoWait);
        rig_ = std::make_shared<sim::Rig>();
        // The page reaches storage through this backend, so it sees just the drives added to rig_.
        ps::SetBackend(rig_->MakeBackend());
    }
    void TearDown() override {
        // The page goes first, while the backend, sleep hook and program folder it was built with
        // are still in place.
        page_.reset();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        ::unsetenv("MASTREL_HOME");
    }

    // A produced drive (its ISP running) on port, as the scan leaves it.
    sim::VxController& AddDrive(int port, const std::string& serial, sim::VxProfile profile = {}) {
        // These two settings overwrite whatever the caller's profile holds; a test chooses the
        // other fields, such as SMART values or a hang.
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        sim::DriveConfig config;
        // More than a 28-bit count can hold (268435455), so the drive exercises both the short and
        // the long capacity fields.
        config.sectors = 1000215216;
        config.serial = serial;
        config.model = "VX SSD 512GB";
        config.firmware = "VX1.02";
        config.timeoutMicrosPerSecond = 0;
        auto drive =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
        // Rig positions count from 0 and ports from 1: port 3 is added at position 2, and
        // PortDriveTable[3] holds the same 2.
        rig_->Add(port - 1, drive);
        // The drive owns its controller, so this share keeps the returned reference valid until
        // drives_ is cleared.
        drives_.push_back(drive);
        PortDriveTable[port] = static_cast<uint8_t>(port - 1);
        PortFoundFlags[port] = 1;
        // This flag is what puts a port in the page's list; the found flag alone does not, as the
        // port list test shows with port 7.
        PortCardFlags[port] = 1;
        return dynamic_cast<sim::VxController&>(drive->controller());
    }

    // Builds the page on the first call and returns the same one afterwards. Drives added later
    // appear only after another FillDiskCombo(), and resetting page_ makes the next call build a
    // new page.
    CIDTablePage& Page() {
        if (!page_) {
            page_ = std::make_unique<CIDTablePage>();
            page_->resize(1000, 700);
            page_->OnInitDialog();
        }
        return *page_;
    }
    // The click runs the button's handler before it returns, so results can be checked on the next
    // line, and a path for a save dialog must be queued beforehand. A failed assertion here leaves
    // this helper, not the calling test.
    void Press(int id) {
        auto* button = Page().control<QPushButton>(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // A cell without an item and a cell with empty text both give "", so callers need no null
    // check.
    std::string Cell(int row, int column) {
        const QTableWidgetItem* item = Page().List()->item(row, column);
        return item ? item->text().toStdString() : "";
    }
    std::vector<std::string> Headers() {
        std::vector<std::string> headers;
        QTableWidget* list = Page().List();
        for (int c = 0; c < list->columnCount(); ++c) {
            headers.push_back(list->horizontalHeaderItem(c)->text().toStdString());
        }
        return headers;
    }
    // The Description of the title row whose item begins with prefix.
    std::string Value(const std::string& prefix) {
        for (int row = 0; row < Page().List()->rowCount(); ++row) {
            // rfind with position 0 matches only at the start of the text. Rows with an empty
            // first cell are description rows and are passed over.
            if (!Cell(row, 0).empty() && Cell(row, 0).rfind(prefix, 0) == 0) return Cell(row, 1);
        }
        // Returned in place of an empty string, so a failed comparison names the row that was
        // sought.
        return "(no row " + prefix + ")";
    }
    bool HasDescription(const std::string& text) {
        for (int row = 0; row < Page().List()->rowCount(); ++row) {
            // An empty first cell marks a description row; the same text beside a titled item does
            // not count.
            if (Cell(row, 0).empty() && Cell(row, 1) == text) return true;
        }
        return false;
    }

    testsupport::TempDir dir_;
    // Nothing passes this to the page: a ScriptedPrompter receives the boxes and file questions
    // once it is constructed.
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    std::vector<std::shared_ptr<sim::Drive>> drives_;
    std::unique_ptr<CIDTablePage> page_;
};

TEST_F(IdTablePageTest, ThePortListHoldsThePortsWithADriveAndRefillsFromFirst) {
    AddDrive(2, "SN-A");
    AddDrive(5, "SN-B");
    PortFoundFlags[7] = 1;  // found, but no card answered: not listed
    QComboBox* disk = Page().DiskCombo();
    ASSERT_EQ(disk->count(), 2);
    EXPECT_EQ(disk->itemText(0).toStdString(), "Port 2");
    EXPECT_EQ(disk->itemData(1).toInt(), 5);
    EXPECT_EQ(disk->currentIndex(), 0);
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Item", "Description"}));

    // Port 5 is chosen at index 1. Once port 2 goes and port 9 arrives, the refilled list is 5, 9
    // with index 0 selected.
    disk->setCurrentIndex(1);
    AddDrive(9, "SN-C");
    PortCardFlags[2] = 0;  // that drive went in a later scan
    Page().FillDiskCombo();
    ASSERT_EQ(disk->count(), 2);
    EXPECT_EQ(disk->itemText(0).toStdString(), "Port 5");
    EXPECT_EQ(disk->itemText(1).toStdString(), "Port 9");
    EXPECT_EQ(disk->currentIndex(), 0);
}

TEST_F(IdTablePageTest, ReadIdTableShowsTheChosenDrivesIdentity) {
    AddDrive(1, "SN-FIRST");
    AddDrive(3, "SN-THIRD");
    // The index counts listed drives, not ports: index 1 is port 3 here.
    Page().DiskCombo()->setCurrentIndex(1);
    Press(IDC_READ_ID_TABLE);
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
    // ATA strings come padded with blanks, as the drive keeps them.
    EXPECT_EQ(Value("Words (10:19)"), "SN-THIRD" + std::string(12, ' '));
    // Each word holds two characters, so words 27 to 46 give 40: 12 of text and 28 blanks. The
    // serial number's ten words give 20, the firmware's four give 8.
    EXPECT_EQ(Value("Words (27:46)"), "VX SSD 512GB" + std::string(28, ' '));
    EXPECT_EQ(Value("Word (23:26)"), "VX1.02  ");
    // 1000215216 sectors = 0x3B9E12B0: past the 28-bit field, which is full.
    EXPECT_EQ(Value("Word (61:60)"), "0x0FFFFFFF");
    EXPECT_EQ(Value("Words (103:100)"), "0x000000003B9E12B0");
    EXPECT_TRUE(HasDescription(" Checksum is valid"));
    EXPECT_EQ(Page().ListCaption()->text().toStdString(), "ID Table");
    // The drive was closed again: a second read opens it anew.
    Press(IDC_READ_ID_TABLE);
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
}

TEST_F(IdTablePageTest, ReadSmartShowsTheDrivesAttributesWithLargeCountersWhole) {
    sim::VxProfile profile;
    // 50000000000 is 0xBA43B7400 and needs more than 32 bits; cut to 32 it would show as
    // 0xA43B7400.
    profile.smartRaw = {{0x09, 1200}, {0xF1, 50000000000ULL}};
    sim::VxController& vx = AddDrive(1, "SN-SMART", profile);
    // A SMART change sets one attribute: attribute 0xAD, all six raw bytes.
    {
        DriveHandle handle{};
        ASSERT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1), 1);
        // The raw value goes in highest byte first: 12 34 56 78 9A BC must read back as
        // 0x123456789ABC. The four bytes not listed are zero.
        uint8_t block[16] = {0xF0, 0x3E, 0, 0xFF, 0xAD, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1};
        uint8_t reply[512];
        CmdStatus status{};
        EXPECT_EQ(VRX_VDR_CMD(&status, handle, block, 16, reply, 512, 30, 1, kTransportScsi), 1);
        CloseDriveHandle(1, handle, 1);
    }
    // Confirms that the drive took the value, so a wrong "AD" row further down points to the page
    // and not to the command.
    ASSERT_EQ(vx.SmartRaw(0xAD), 0x123456789ABCULL);

    Press(IDC_READ_SMART);
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
    EXPECT_EQ(Headers(), (std::vector<std::string>{"ID", "Current", "Worst", "Data"}));
    EXPECT_EQ(Page().ListCaption()->text().toStdString(), "SMART Data");
    // Keying by ID makes the checks independent of row order. A repeated ID would overwrite its
    // earlier row, so the size check counts distinct IDs, and a missing one reads as an empty
    // string.
    std::map<std::string, std::string> data;
    for (int row = 0; row < Page().List()->rowCount(); ++row) data[Cell(row, 0)] = Cell(row, 3);
    EXPECT_EQ(data.size(), vx.smartAttributes().size());
    // The data column shows the six raw bytes as twelve hexadecimal digits, then the decimal
    // value: 1200 is 0x4B0.
    EXPECT_EQ(data["09"], "0x0000000004B0 (1200)");
    EXPECT_EQ(data["F1"], "0x000BA43B7400 (50000000000)");
    EXPECT_EQ(data["AD"], "0x123456789ABC (20015998343868)");
    EXPECT_EQ(Cell(0, 1), "0x64 (100)");

    // Back to the IDENTIFY rows: the caption says so again.
    Press(IDC_READ_ID_TABLE);
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Item", "Description"}));
    EXPECT_EQ(Page().ListCaption()->text().toStdString(), "ID Table");
}

TEST_F(IdTablePageTest, AFailedReadSaysSoAndLeavesNoOtherDrivesRows) {
    struct Case {
        const char* what;
        int hangOpcode;  // -1: no drive at all
        int button;
        const char* box;
    };
    const Case cases[] = {
        {"no drive", -1, IDC_READ_ID_TABLE, ": Open device handle fail"},
        {"no drive", -1, IDC_READ_SMART, ": Open device handle fail"},
        {"IDENTIFY unanswered", 0x3F, IDC_READ_ID_TABLE, ": Read IDTable information fail"},
        {"SMART unanswered", 0x3E, IDC_READ_SMART, ": Read SMART information fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig and page for each case.
        page_.reset();
        drives_.clear();
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        // Unlists the previous case's drive, so the "no drive" cases start with an empty port
        // list. Ports run from 1 to kMaxPorts inclusive.
        for (int port = 1; port <= kMaxPorts; ++port) PortCardFlags[port] = 0;
        // A prompter for each case, so the boxes compared below belong to that case alone.
        ui::ScriptedPrompter prompter;
        if (c.hangOpcode >= 0) {
            // The drive answers the first read and hangs at the second.
            sim::VxProfile profile;
            profile.hangOpcode = c.hangOpcode;
            // The first press must succeed and fill the list; otherwise an empty list after the
            // failure would prove nothing.
            profile.hangOnCount = 2;
            AddDrive(1, "SN-HANGS", profile);
            Press(c.button);
            ASSERT_GT(Page().List()->rowCount(), 0);
        }
        Press(c.button);
        // Exactly one box is expected, so this also shows that the successful first press said
        // nothing.
        EXPECT_EQ(Boxes(prompter), std::vector<std::string>{c.box});
        EXPECT_EQ(Page().List()->rowCount(), 0);
    }
}

TEST_F(IdTablePageTest, RowsStayOnlyUnderThePortTheyWereReadFrom) {
    AddDrive(1, "SN-ONE");
    AddDrive(2, "SN-TWO");
    Press(IDC_READ_ID_TABLE);
    const int rows = Page().List()->rowCount();
    ASSERT_GT(rows, 0);
    // A click on the tab refills the list with port 1 still first: the rows stay.
    Page().FillDiskCombo();
    EXPECT_EQ(Page().List()->rowCount(), rows);
    // Another port chosen: port 1's rows go, and do not come back with port 1.
    Page().DiskCombo()->setCurrentIndex(1);
    EXPECT_EQ(Page().List()->rowCount(), 0);
    Page().DiskCombo()->setCurrentIndex(0);
    EXPECT_EQ(Page().List()->rowCount(), 0);
    // Port 1 gone in a later scan: the list refills from port 2, without port 1's rows.
    Press(IDC_READ_SMART);
    ASSERT_GT(Page().List()->rowCount(), 0);
    PortCardFlags[1] = 0;
    // The selected index is 0 before and after this refill, but the port behind it changes from 1
    // to 2. Comparing indexes alone would leave port 1's rows under port 2.
    Page().FillDiskCombo();
    EXPECT_EQ(Page().DiskCombo()->itemText(0).toStdString(), "Port 2");
    EXPECT_EQ(Page().List()->rowCount(), 0);
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
}

// --- Saves -------------------------------------------------------------------

TEST_F(IdTablePageTest, SaveIdTextFileWritesTheFreshRowsPaddedTo79) {
    AddDrive(1, "SN-TEXT");
    prompter_.queuePath(dir_ / "out/ids");
    // The target folder has to exist before the press, because a save into a missing folder fails.
    fs::create_directories(dir_ / "out");
    // No read button was pressed before: the save reads the drive itself and also fills the list,
    // which the row count below relies on.
    Press(IDC_SAVE_ID_TEXT);
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(fs::path(prompter_.asked()[0].startPath).filename(), "IDTable_");
    const std::string text = testsupport::TempDir::read(dir_ / "out/ids.txt");
    std::vector<std::string> lines;
    // Each pass takes the text up to the next CR LF and steps over those two characters. A last
    // line without its ending would not be collected, and the count below would differ.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    ASSERT_EQ(static_cast<int>(lines.size()), Page().List()->rowCount());
    // The item text is 29 characters long, so 50 blanks bring the description to column 79,
    // counted from 0.
    EXPECT_EQ(lines[0], "Word 0: General configuration" + std::string(79 - 29, ' ') +
                            "0x0040  Fixed Media Device");
    EXPECT_EQ(lines[1], "Word 1: Obsolete" + std::string(79 - 16, ' ') + "0x0000(0000)");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Words (10:19): Serial number" + std::string(79 - 28, ' ') + "SN-TEXT" +
                            std::string(13, ' ')),
              lines.end());
    // A description row: 79 blanks, then its text.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(79, ' ') + " Checksum is valid"),
              lines.end());
}

TEST_F(IdTablePageTest, SaveSmartTextFileWritesTheHeaderAndFourColumns) {
    sim::VxProfile profile;
    profile.smartRaw = {{0x09, 7}};
    AddDrive(1, "SN-SMART", profile);
    // The capital extension already counts as .txt, so the file keeps this exact name.
    prompter_.queuePath(dir_ / "smart.TXT");
    Press(IDC_SAVE_SMART_TEXT);
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
    const std::string text = testsupport::TempDir::read(dir_ / "smart.TXT");
    const std::string header = "ID        Current           Worst             Data\r\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    // The columns are 10, 18, 18 and 26 characters wide. The last one is padded too, whereas the
    // header line ends right after "Data".
    const std::string first =
        "09        0x64 (100)        0x64 (100)        0x000000000007 (7)        \r\n";
    EXPECT_EQ(text.substr(header.size(), first.size()), first);
    // One line for the header and one for each row of the list.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + Page().List()->rowCount());
}

TEST_F(IdTablePageTest, ASaveAfterAFailedReadSavesNothingAndSaysSo) {
    AddDrive(1, "SN-GOOD");
    sim::VxProfile profile;
    profile.hangOpcode = 0x3F;
    // This drive fails at its very first IDENTIFY, so the saves have no fresh data to write.
    profile.hangOnCount = 1;
    AddDrive(2, "SN-HANGS", profile);
    // The list holds the first drive's rows, and a file from before exists.
    Press(IDC_READ_ID_TABLE);
    ASSERT_EQ(Value("Words (10:19)"), "SN-GOOD" + std::string(13, ' '));
    const std::string before = dir_.write("keep.txt", "earlier\r\n");
    const std::string binary = dir_.write("keep.bin", "earlier");
    Page().DiskCombo()->setCurrentIndex(1);
    for (int button : {IDC_SAVE_ID_TEXT, IDC_SAVE_ID_BINARY}) {
        // These paths name the existing files, so a save that went ahead would overwrite them.
        // They stay unused, because the read fails before any dialog opens.
        prompter_.queuePath(button == IDC_SAVE_ID_TEXT ? before : binary);
        Press(button);
    }
    EXPECT_EQ(Boxes(prompter_),
              (std::vector<std::string>{": Read IDTable information fail\r\nNothing was saved.",
                                        ": Read IDTable information fail\r\nNothing was saved."}));
    EXPECT_TRUE(prompter_.asked().empty()) << "no file was asked for";
    EXPECT_EQ(testsupport::TempDir::read(before), "earlier\r\n");
    EXPECT_EQ(testsupport::TempDir::read(binary), "earlier");
    // The read also comes before the QC folder is made, so a failed read leaves no folder behind.
    EXPECT_FALSE(fs::exists(dir_ / "QC"));
}

TEST_F(IdTablePageTest, SaveIdBinaryWritesTheDrivesBytesWhereTheUserChose) {
    AddDrive(1, "SN-BIN");
    fs::create_directories(dir_ / "elsewhere");
    // ".old" is not the binary extension, so ".bin" is added after it and the file becomes
    // dump.old.bin.
    prompter_.queuePath(dir_ / "elsewhere/dump.old");
    Press(IDC_SAVE_ID_BINARY);
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
    // The dialog opens in the QC folder, made for it.
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir_ / "QC"));
    EXPECT_EQ(fs::path(prompter_.asked()[0].startPath).parent_path(), fs::path(dir_ / "QC"));
    const std::string bytes = testsupport::TempDir::read(dir_ / "elsewhere/dump.old.bin");
    ASSERT_EQ(bytes.size(), 512u);
    // The bytes are the drive's page, its seal intact.
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(VerifyChecksum(raw), Checksum::kValid);
    // Decoding the saved bytes with the page's own decoder ties the file to this drive: its serial
    // number, 6 characters and 14 blanks, must come back.
    const std::vector<IdRow> rows = DecodeIdentify(raw);
    EXPECT_EQ(std::find_if(rows.begin(), rows.end(),
                           [](const IdRow& r) { return r.item == "Words (10:19): Serial number"; })
                  ->description,
              "SN-BIN" + std::string(14, ' '));
    // QC is just where the dialog starts; the file goes to the chosen folder and no copy stays
    // here.
    EXPECT_TRUE(fs::is_empty(dir_ / "QC"));
}

TEST_F(IdTablePageTest, SaveFailuresAreSaidAndCancelWritesNothing) {
    AddDrive(1, "SN-FAIL");
    // Cancel in each dialog: nothing written, nothing said.
    for (int button : {IDC_SAVE_ID_TEXT, IDC_SAVE_SMART_TEXT, IDC_SAVE_ID_BINARY}) {
        // An empty optional stands for the user cancelling the dialog.
        prompter_.queuePath(std::nullopt);
        Press(button);
    }
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes(prompter_));
    // The binary save makes QC before it asks for a file, so the folder remains after a cancel.
    // is_empty throws for a path that does not exist, so this line needs the folder to be there.
    EXPECT_TRUE(fs::is_empty(dir_ / "QC"));

    // A file in a folder that is not there.
    const std::string missing = dir_ / "no/such/folder/x";
    prompter_.queuePath(missing);
    Press(IDC_SAVE_ID_TEXT);
    prompter_.queuePath(missing);
    Press(IDC_SAVE_SMART_TEXT);
    prompter_.queuePath(missing);
    Press(IDC_SAVE_ID_BINARY);
    // The messages give the path with its extension already added, the name that was really tried.
    EXPECT_EQ(Boxes(prompter_), (std::vector<std::string>{
                                    "ERROR: Can't save IDTable to Path = " + missing + ".txt",
                                    "ERROR: Can't save SMART data to Path = " + missing + ".txt",
                                    "ERROR: Can't save IDTable to Path = " + missing + ".bin"}));
}

TEST_F(IdTablePageTest, AQcFolderThatCannotBeMadeStopsTheBinarySave) {
    AddDrive(1, "SN-QC");
    // A plain file that already has the name QC makes creating the folder fail.
    dir_.write("QC", "a file where the folder should be");
    Press(IDC_SAVE_ID_BINARY);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    // The division binds tighter than the plus, so the full QC path is built first and then
    // appended to the message.
    EXPECT_EQ(prompter_.shown()[0].text,
              "Can't create folder, please help to create it manually.\r\nPath = " + dir_ / "QC");
    EXPECT_TRUE(prompter_.asked().empty());
}

TEST(IdTableFileNames, TheExtensionIsAddedUnlessThere) {
    struct Case {
        const char* chosen;
        const char* text;
        const char* binary;
    };
    // The extension is compared without regard to case and must include its dot: "a.TXT" stays as
    // it is for text, while a bare "txt" becomes "txt.txt". Any other extension is kept and the
    // new one goes after it.
    const Case cases[] = {
        {"/d/a.TXT", "/d/a.TXT", "/d/a.TXT.bin"},
        {"/d/a.log", "/d/a.log.txt", "/d/a.log.bin"},
        {"/d/abc", "/d/abc.txt", "/d/abc.bin"},
        {"/d/dump.old.Bin", "/d/dump.old.Bin.txt", "/d/dump.old.Bin"},
        {"txt", "txt.txt", "txt.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextFileName(c.chosen), c.text) << c.chosen;
        EXPECT_EQ(BinaryFileName(c.chosen), c.binary) << c.chosen;
    }
}

// --- In the page host ----------------------------------------------------------

class IdTableHostTest : public settingstest::KitFolderTest {};

TEST_F(IdTableHostTest, TheTabHoldsThePageAndAClickOnItRefillsThePortList) {
    CPageTabCtrl host;
    host.CreatePages();
    auto* page = dynamic_cast<CIDTablePage*>(host.PageOfKind(kPageIdTable));
    ASSERT_NE(page, nullptr);
    // The tab is found by its label, so the test does not depend on the order of the pages in the
    // host.
    int slot = -1;
    for (int i = 0; i < host.count(); ++i) {
        if (host.tabText(i) == "ID Table") slot = i;
    }
    ASSERT_EQ(host.PageOfSlot(slot), page);
    EXPECT_EQ(page->DiskCombo()->count(), 0);
    // Two columns show that the host has already set the page up, although its tab has not been
    // selected by the test yet.
    EXPECT_EQ(page->List()->columnCount(), 2);
    // A scan found a drive since: the click on the tab shows it.
    PortCardFlags[4] = 1;
    // The test does not call FillDiskCombo() itself: the change of tab has to reach the page
    // through the host and refill the list.
    host.setCurrentIndex(slot);
    ASSERT_EQ(page->DiskCombo()->count(), 1);
    EXPECT_EQ(page->DiskCombo()->itemText(0).toStdString(), "Port 4");
}

}  // namespace
