// The Flash Diagnosis page on simulated VX7081 drives: its own buttons, the
// erase-count reports against the model's table, Select Flash, and the
// restore's command sequence with a fault at each step.
#include "pages/flash_diagnosis_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>
#include <functional>
#include <sstream>

#include "pages/port_combo.h"
#include "sim/drive/vx7081_image.h"
#include "state/run_state.h"
#include "tests/pages/vx7081_page_rig.h"
#include "tests/support/held_command.h"

namespace {

using diagtest::Vx7081PageTest;
using Page = CFlashDiagnosisPage;

class FlashDiagnosisPageTest : public Vx7081PageTest {
  protected:
    void Open(int port) {
        page_ = std::make_unique<Page>();
        page_->OnInitDialog();
        page_->FillDiskCombo();
        const int index = page_->DiskCombo()->findData(port);
        ASSERT_GE(index, 0) << port;
        page_->DiskCombo()->setCurrentIndex(index);
    }
    void Press(int id) { page_->control<QPushButton>(id)->click(); }
    std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
            lines.push_back(text.substr(at, end - at));
        }
        EXPECT_EQ(at, text.size()) << "text after the last line end";
        return lines;
    }
    std::unique_ptr<Page> page_;
};

// The model's user blocks are 4 up to its 2048 blocks a plane; block 6 is
// bad on one die, blocks 4 and 9 have worn.
const char* kWornDrive = "SlcEraseBase=1000\nEraseWear=4:7 9:200\nBadBlocks=1:2:1:6\n";

TEST_F(FlashDiagnosisPageTest, SaveEraseCountWritesEachGoodBlockWithItsBaseAndTheSummary) {
    Rig({{1, kWornDrive}});
    Open(1);
    prompter_.queuePath(Path("report"));
    Press(Page::IDC_SAVE_ERASE_COUNT);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Save Total FBlock Erase Count File Success!!"});
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].startPath, "TotalFBlock_EraseCnt");
    const auto lines = Lines(testsupport::TempDir::read(Path("report.txt")));
    // Blocks 4-2047 less the bad one, the rule, seven summary lines.
    ASSERT_EQ(lines.size(), 2043u + 7);
    EXPECT_EQ(lines[0], "       4        1007 ");
    EXPECT_EQ(lines[1], "       5        1000 ");
    EXPECT_EQ(lines[2], "       7        1000 ");  // 6 is bad: left out
    EXPECT_EQ(lines[4], "       9        1200 ");
    EXPECT_EQ(lines[2042], "       7FF        1000 ");
    const std::vector<std::string> tail(lines.end() - 7, lines.end());
    const uint64_t total = 2043ull * 1000 + 7 + 200;
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "-------------------------------------------",
                        "-MAX spare counts #------------------------48",
                        "-Bad #-------------------------------------12",
                        "-Total Erase Count #-----------------------" + std::to_string(total),
                        "-W.A.I.(since Power-On) #------------------  0.000000000000",
                        "-Host Write Sector Count(since Power-On) #-0x0(0)",
                        "-Total Erase Count(since Power-On) #-------0x0(0)",
                    }));
    // The parameter block, then the table of 64 KB.
    EXPECT_EQ(Opcodes(1), (std::vector<int>{0xF020, 0xF004, 0xF006}));
    EXPECT_EQ(Vx(1).received()[2].sector[11], 0x80);
    EXPECT_FALSE(DriveOpen(1));
}

TEST_F(FlashDiagnosisPageTest, AllBlockReportOfATlcDriveMarksBadBlocksAndSplitsTheTotals) {
    Rig({{1, std::string(kWornDrive) + "TlcEraseBase=300\nFirstSlcBlock=8\n"}});
    Open(1);
    prompter_.queuePath(Path("all.TXT"));
    Press(Page::IDC_SAVE_ERASE_COUNT_ALL);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Save Total FBlock Erase Count File Success!!"});
    EXPECT_EQ(prompter_.asked()[0].startPath, "TotalFBlock_EraseCnt_AllBk");
    const auto lines = Lines(testsupport::TempDir::read(Path("all.TXT")));
    ASSERT_EQ(lines.size(), 1 + 2044u + 9);
    EXPECT_EQ(lines[0], "       FBlock / Erase Counts         XX is mean to bad block");
    EXPECT_EQ(lines[1], "       4        307 ");  // TLC: below block 8
    EXPECT_EQ(lines[3], "       6        XX ");
    EXPECT_EQ(lines[5], "       8        1000 ");  // the first SLC block
    EXPECT_EQ(lines[6], "       9        1200 ");
    const uint64_t tlc = 307 + 300 + 300;  // blocks 4, 5, 7
    const uint64_t slc = 2040ull * 1000 + 200;
    EXPECT_EQ(lines[lines.size() - 6],
              "-Total Erase Count(part of SLC) #-----------------------" + std::to_string(slc));
    EXPECT_EQ(lines[lines.size() - 5],
              "-Total Erase Count(part of TLC) #-----------------------" + std::to_string(tlc));
    EXPECT_EQ(lines[lines.size() - 3],
              "-W.A.I.(since Power-On) with TLC block #------------------  0.000000000000");
}

TEST_F(FlashDiagnosisPageTest, EraseCountFailuresLeaveNoFile) {
    struct Case {
        const char* keys;
        int chip;
        const char* box;
        std::vector<int> opcodes;
    };
    const Case cases[] = {
        // Another chip's parameter block does not say where its blocks are.
        {"", 2424, "Erase count report unsupported on this chip!!", {}},
        {"FailOpcode=0x20\n", 2423, "Save Total FBlock Erase Count File Fail!!", {}},
        {"FailOpcode=0x04\n",
         2423,
         "Save Total FBlock Erase Count File Fail!!",
         {0xF020}},  // refused: not taken
        {"FailOpcode=0x06\n", 2423, "Save Total FBlock Erase Count File Fail!!", {0xF020, 0xF004}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const size_t seen = Boxes().size();
        g_ChipCode = c.chip;
        Rig({{1, c.keys}});
        Open(1);
        const size_t asked = prompter_.asked().size();
        Press(Page::IDC_SAVE_ERASE_COUNT);
        EXPECT_EQ(BoxesSince(seen), std::vector<std::string>{c.box});
        EXPECT_EQ(Opcodes(1), c.opcodes);
        EXPECT_EQ(prompter_.asked().size(), asked) << "no file is asked for";
        EXPECT_FALSE(DriveOpen(1));
    }
}

TEST_F(FlashDiagnosisPageTest, SelectFlashListsEachDifferentFlashTheDriveReports) {
    Rig({{1, ""}, {2, "ForeignDies=5\n"}});
    Open(1);
    Press(Page::IDC_SELECT_FLASH);
    ASSERT_EQ(page_->FlashCombo()->count(), 1);
    EXPECT_EQ(page_->FlashCombo()->itemText(0), "98 DE 94 93 76 51");
    EXPECT_EQ(page_->FlashCombo()->currentIndex(), 0);
    EXPECT_TRUE(Boxes().empty());
    page_->DiskCombo()->setCurrentIndex(page_->DiskCombo()->findData(2));
    Press(Page::IDC_SELECT_FLASH);
    ASSERT_EQ(page_->FlashCombo()->count(), 2);
    EXPECT_EQ(page_->FlashCombo()->itemText(1), "EC D7 94 76 54 43");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Found 2 Flash, Please Select Your Flash"});
    EXPECT_FALSE(DriveOpen(1));
    EXPECT_FALSE(DriveOpen(2));
}

TEST_F(FlashDiagnosisPageTest, SelectFlashWithoutAnAnsweringDriveLeavesNothingToRestoreWith) {
    Rig({{1, "FailOpcode=0x20\n"}});
    Open(1);
    Press(Page::IDC_SELECT_FLASH);
    EXPECT_EQ(page_->FlashCombo()->count(), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"WARNING!! Flash Not Support"});
}

// Factory bad blocks on three dies (CE 1 channel 1 has 30, alternating
// planes; CE 1 channel 3 one block with both planes; CE 0 channel 2 one),
// and the firmware's own mark-bad records.
const char* kBadDrive =
    "DieBadBlocks=5:30\nBadBlocks=1:3:0:40 1:3:1:40 0:2:1:77\n"
    "MarkBadRecords=900:12:0:9:0:2:1:350:40 901:3:3:44:1:2:255:900:30 902:0:1:0:1:2:0:1:2 "
    "903:0:2:0:7:7:0:1:2 904:0:0x13:0:1:2:0:1:2\n";

TEST_F(FlashDiagnosisPageTest, OriginalDiagnosisCountsEachFactoryBadPlaneBlockInItsCell) {
    Rig({{1, kBadDrive}});
    Open(1);
    Press(Page::IDC_ORIGINAL_DIAGNOSIS);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    for (int ce = 0; ce < 8; ++ce) {
        for (int column = 0; column < 8; ++column) {
            SCOPED_TRACE(::testing::Message() << "CE " << ce << " column " << column);
            const char* expected = ce == 1 && column == 1   ? "030"
                                   : ce == 1 && column == 3 ? "002"
                                   : ce == 0 && column == 2 ? "001"
                                                            : "000";
            EXPECT_EQ(page_->GridEdit(ce, column)->text(), expected);
        }
    }
    EXPECT_EQ(page_->TotalEdit()->text(), "33");
    // The original half of the table pages, one read a page, from its first.
    std::vector<int> pages;
    for (const auto& r : Vx(1).received()) {
        if (r.sector[1] != 0x33) continue;
        EXPECT_EQ(r.sector[8], 0x11);
        EXPECT_EQ(r.sector[11], 32 + 1);
        pages.push_back(r.sector[9] << 8 | r.sector[10]);
    }
    const int first = Vx(1).BadTableFirstPage();
    const int half = (Vx(1).BadTableLastPage() - first) / 2;
    ASSERT_EQ(static_cast<int>(pages.size()), half);
    EXPECT_EQ(pages.front(), first);
    EXPECT_EQ(pages.back(), first + half - 1);
    EXPECT_FALSE(DriveOpen(1));
}

TEST_F(FlashDiagnosisPageTest, AllDiagnosisAddsTheBlocksTheFirmwareRetired) {
    Rig({{1, kBadDrive}});
    Open(1);
    Press(Page::IDC_ALL_DIAGNOSIS);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    // Block 900 plane 1 on CE 0 channel 2; 901 on CE 1 channel 2, every plane.
    EXPECT_EQ(page_->GridEdit(0, 2)->text(), "002");
    EXPECT_GE(page_->GridEdit(1, 2)->text().toInt(), 2);
    EXPECT_EQ(page_->GridEdit(1, 1)->text(), "030");
    EXPECT_GT(page_->TotalEdit()->text().toInt(), 33);
}

TEST_F(FlashDiagnosisPageTest, RunTimeAndCauseDiagnosesCountTheMarkBadRecords) {
    Rig({{1, kBadDrive}});
    Open(1);
    Press(Page::IDC_RUNTIME_DIAGNOSIS);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(page_->GridEdit(0, 2)->text(), "001");
    EXPECT_EQ(page_->GridEdit(1, 2)->text(), "003");
    EXPECT_EQ(page_->GridEdit(7, 7)->text(), "001");
    EXPECT_EQ(page_->TotalEdit()->text(), "5");
    // The record page is the information block's byte 133.
    const auto& last = Vx(1).received().back().sector;
    EXPECT_EQ(last[1], 0x33);
    EXPECT_EQ(last[10], Vx(1).MarkBadRecordPage());

    Press(Page::IDC_CAUSE_DIAGNOSIS);
    QTableWidget* list = page_->List();
    EXPECT_EQ(list->item(0, 0)->text(), "CE 0");
    EXPECT_EQ(list->item(0, 3)->text(), "1 / 0 / 0 / 0");  // CE 0, channel C
    // Reasons 3, 1 and 0x13 (bits 0-1: early retire) on CE 1 channel C.
    EXPECT_EQ(list->item(1, 3)->text(), "0 / 1 / 0 / 2");
    EXPECT_EQ(list->item(7, 8)->text(), "0 / 0 / 1 / 0");
    EXPECT_EQ(list->item(2, 1)->text(), "0 / 0 / 0 / 0");
}

TEST_F(FlashDiagnosisPageTest, DiagnosisFailuresAreOneBoxWithNothingCounted) {
    struct Case {
        const char* keys;
        int button;
        const char* box;
    };
    const Case cases[] = {
        {"IspInstalled=0\nFwState=0\n", Page::IDC_ORIGINAL_DIAGNOSIS, "Can't find info block!!"},
        {"FailOpcode=0x20\n", Page::IDC_ORIGINAL_DIAGNOSIS, "Can't find info block!!"},
        {"FailOpcode=0x0A\n", Page::IDC_ORIGINAL_DIAGNOSIS, "Read Info block Fail!!"},
        {"FailOpcode=0x33\n", Page::IDC_ORIGINAL_DIAGNOSIS,
         "Show Bad Block Info(Orig.) Fail (4)!!"},
        {"FailOpcode=0x33\nFailOnCount=3\n", Page::IDC_ALL_DIAGNOSIS,
         "Show Bad Block Info(Orig.) Fail (4)!!"},
        {"IspInstalled=0\nFwState=0\n", Page::IDC_ALL_DIAGNOSIS,
         "Show Bad Block Info(Orig.) Fail (3)!!"},
        {"FailOpcode=0x33\n", Page::IDC_RUNTIME_DIAGNOSIS,
         "Show Bad Block Info(Run Time) Fail (5)!!"},
        {"FailOpcode=0x0A\n", Page::IDC_CAUSE_DIAGNOSIS, "Read Info block Fail!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keys << c.button);
        const size_t seen = Boxes().size();
        Rig({{1, c.keys}});
        Open(1);
        Press(c.button);
        EXPECT_EQ(BoxesSince(seen), std::vector<std::string>{c.box});
        EXPECT_EQ(page_->TotalEdit()->text(), "");
        EXPECT_EQ(page_->GridEdit(0, 0)->text(), "");
        EXPECT_FALSE(DriveOpen(1));
    }
    const size_t seen = Boxes().size();
    page_->DiskCombo()->clear();
    Press(Page::IDC_RUNTIME_DIAGNOSIS);
    EXPECT_EQ(BoxesSince(seen),
              std::vector<std::string>{"Show Bad Block Info(Run Time) Fail (1)!!"});
}

TEST_F(FlashDiagnosisPageTest, SaveBinWritesTheDrivesTableAsItIs) {
    Rig({{1, kBadDrive}});
    Open(1);
    prompter_.queuePath(Path("drive1"));
    Press(Page::IDC_SAVE_BIN_ORIGINAL);
    prompter_.queuePath(Path("both.bad"));
    Press(Page::IDC_SAVE_BIN_ALL);
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Save Bad Block Info Bin File(Orig.) Success!!",
                                        "Save Bad Block Info Bin File(Orig.+ NEW) Success!!"}));
    EXPECT_EQ(prompter_.asked()[0].startPath, "BadBlockLog_1");
    EXPECT_EQ(prompter_.asked()[1].startPath, "BadBlockLog_2");
    const std::string original = testsupport::TempDir::read(Path("drive1.Bad"));
    const std::vector<uint8_t>& table = Vx(1).originalBadTable();
    ASSERT_EQ(original.size(), flashdiag::kImageBytes);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), original.begin()));
    const std::string total = testsupport::TempDir::read(Path("both.bad"));
    const std::vector<uint8_t> expected = Vx(1).TotalBadTable();
    ASSERT_EQ(total.size(), flashdiag::kImageBytes);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), total.begin()));
    // A cancelled name writes nothing.
    Press(Page::IDC_SAVE_BIN_ORIGINAL);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_FALSE(DriveOpen(1));
}

// The table's pages come from the info page, read by the page itself: an
// info page the drive did not fill (blank, erased, noise) or that names no
// table pages in one of its halves is no table, where each once read as an
// empty one and was saved as 262,144 zero bytes with "Success!!". Nothing is
// counted, no file is asked for or written.
TEST_F(FlashDiagnosisPageTest, ABrokenInfoPageGivesNoTableToCountOrSave) {
    struct Case {
        const char* keys;
        const char* why;
    };
    // The 2423 chip's firmware keeps its info page on page 2 of block 0.
    const Case cases[] = {
        {"FlashZeroPages=0:2\n", "reads blank"},
        {"FlashErasedPages=0:2\n", "reads erased"},
        {"FlashNoisePages=0:2\n", "reads as noise"},
        {"BadTablePages=16:17\n", "names no table pages"},
        {"BadTablePages=20:16\n", "names no table pages"},
    };
    for (const Case& c : cases) {
        for (int button : {Page::IDC_SAVE_BIN_ORIGINAL, Page::IDC_SAVE_BIN_ALL,
                           Page::IDC_ORIGINAL_DIAGNOSIS, Page::IDC_RUNTIME_DIAGNOSIS}) {
            SCOPED_TRACE(::testing::Message() << c.keys << button);
            const size_t seen = Boxes().size();
            const size_t asked = prompter_.asked().size();
            Rig({{1, std::string(kBadDrive) + c.keys}});
            Open(1);
            prompter_.queuePath(Path("unfilled"));
            Press(button);
            EXPECT_EQ(BoxesSince(seen),
                      std::vector<std::string>{std::string("Read Info block Fail!! (info page ") +
                                               c.why + ")"});
            EXPECT_EQ(prompter_.asked().size(), asked) << "no file is asked for";
            EXPECT_FALSE(std::filesystem::exists(Path("unfilled.Bad")));
            EXPECT_EQ(page_->TotalEdit()->text(), "");
            EXPECT_FALSE(DriveOpen(1));
        }
    }
}

// A table of no bad block at all is what table pages the drive answered
// without filling read as (every die comes with bad blocks): it is not
// saved as the drive's, and so never restored into a drive.
TEST_F(FlashDiagnosisPageTest, ATableOfNoBadBlockIsNotSaved) {
    Rig({{1, ""}});
    Open(1);
    prompter_.queuePath(Path("none"));
    Press(Page::IDC_SAVE_BIN_ORIGINAL);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Show Bad Block Info(Orig.) Fail (4)!! (table marking no bad block)"});
    EXPECT_TRUE(prompter_.asked().empty());
    EXPECT_FALSE(std::filesystem::exists(Path("none.Bad")));
    EXPECT_FALSE(DriveOpen(1));
}

// Table pages the drive answered with bytes of no table (erased, blank,
// noise, the reply to the read before) are neither counted nor saved: put
// together they mark no bad block, or dies the drive does not have, where
// such pages once showed as its counts and saved with "Success!!".
TEST_F(FlashDiagnosisPageTest, TablePagesTheDriveDidNotFillAreNeitherCountedNorSaved) {
    struct Case {
        const char* fault;
        const char* why;
    };
    const Case cases[] = {
        {"Erased", "marking blocks the drive does not have"},
        {"Blank", "marking no bad block"},
        {"Random", "marking blocks the drive does not have"},
        {"Previous", "marking blocks the drive does not have"},
    };
    for (const Case& c : cases) {
        for (int button : {Page::IDC_ORIGINAL_DIAGNOSIS, Page::IDC_SAVE_BIN_ORIGINAL}) {
            SCOPED_TRACE(::testing::Message() << c.fault << " " << button);
            const size_t seen = Boxes().size();
            const size_t asked = prompter_.asked().size();
            Rig({{1,
                  std::string(kBadDrive) + "ReplyFaultOpcode=0x33\nReplyFault=" + c.fault + "\n"}});
            Open(1);
            prompter_.queuePath(Path("unfilled"));
            Press(button);
            EXPECT_EQ(
                BoxesSince(seen),
                std::vector<std::string>{
                    std::string("Show Bad Block Info(Orig.) Fail (4)!! (table ") + c.why + ")"});
            EXPECT_EQ(prompter_.asked().size(), asked) << "no file is asked for";
            EXPECT_FALSE(std::filesystem::exists(Path("unfilled.Bad")));
            EXPECT_EQ(page_->TotalEdit()->text(), "");
            EXPECT_FALSE(DriveOpen(1));
        }
    }
}

// The restore on a produced drive: the page's flash chosen, the MPISP in
// the program folder and a whole ".Bad" file to restore.
class RestoreTest : public FlashDiagnosisPageTest {
  protected:
    void Prepare(const std::string& keys, bool selectFlash = true) {
        Rig({{1, keys}});
        dir_.write(
            "Firmware/7081AA/MPISP7081.bin",
            Text(sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp, sim::kVx7081MpispLoadAddress,
                                      65536 * 2 + 4096, "MPISP7081")));
        // The drive's own table with one more bad block on a die, a plane
        // and a block row it has: block 50, CE 1, channel 2, plane 0.
        const std::vector<uint8_t>& own = Vx(1).originalBadTable();
        image_.assign(own.begin(), own.end());
        image_.resize(flashdiag::kImageBytes, '\0');
        image_[32 * 50 + 4 * 1 + 1] |= 0x01;
        dir_.write("orig.Bad", image_);
        Open(1);
        if (selectFlash) Press(Page::IDC_SELECT_FLASH);
        Vx(1).SetReceivedLog(true);
    }
    static std::string Text(const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }
    void Restore(const std::string& name = "orig") {
        prompter_.queuePath(Path(name));
        Press(Page::IDC_RESTORE_BAD);
    }
    // The bitmap pieces the firmware took.
    std::vector<const sim::Vx7081Controller::Received*> Pieces() {
        std::vector<const sim::Vx7081Controller::Received*> pieces;
        for (const auto& r : Vx(1).received()) {
            if (r.sector[0] == 0xF1 && r.sector[1] == 0x11) pieces.push_back(&r);
        }
        return pieces;
    }
    std::string image_;
};

TEST_F(RestoreTest, NothingReachesTheDriveWithoutAWholeBitmapFileAndAChosenFlash) {
    struct Case {
        size_t fileBytes;
        bool selectFlash;
        const char* box;
    };
    const Case cases[] = {
        {flashdiag::kImageBytes - 1, true, "Open BadBlockLog.bin file fail!\n"},
        {flashdiag::kImageBytes + 512, true, "Open BadBlockLog.bin file fail!\n"},
        {0, true, "Open BadBlockLog.bin file fail!\n"},
        {flashdiag::kImageBytes, false, "Flash DataBase Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fileBytes << " " << c.selectFlash);
        const size_t seen = Boxes().size();
        Prepare("", c.selectFlash);
        dir_.write("short.Bad", image_.substr(0, std::min(c.fileBytes, image_.size())) +
                                    std::string(c.fileBytes > image_.size() ? 512 : 0, '\0'));
        Restore("short.BAD");  // used as typed: ".BAD" is a ".bad" name
        EXPECT_EQ(BoxesSince(seen), std::vector<std::string>{c.box});
        EXPECT_TRUE(Vx(1).received().empty());
        EXPECT_TRUE(Vx(1).HasIspCopy());
        EXPECT_EQ(Vx(1).state(), sim::Vx7081State::kIsp);
        EXPECT_FALSE(DriveOpen(1));
    }
}

// Only a table that can be this drive's goes into it: a file of zeros (no
// bad block at all, what an unfilled read saves), an erased one, noise, or a
// table of dies, planes or blocks the drive does not have is refused once
// the drive's flash ID is read, before anything is written.
TEST_F(RestoreTest, ATableThatCannotBeTheDrivesIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"zeros", [](std::string& t) { t.assign(t.size(), '\0'); }, "marking no bad block"},
        {"erased", [](std::string& t) { t.assign(t.size(), '\xFF'); }, "erased"},
        {"noise",
         [](std::string& t) {
             for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>(i * 31 >> 5);
         },
         "marking blocks the drive does not have"},
        // The drive has 2 CEs, 4 channels and 2 planes.
        {"a third CE", [](std::string& t) { t[32 * 50 + 4 * 2] = 0x01; },
         "marking blocks the drive does not have"},
        {"a fifth channel", [](std::string& t) { t[32 * 50 + 2] = 0x01; },
         "marking blocks the drive does not have"},
        {"a third plane", [](std::string& t) { t[32 * 50] = 0x04; },
         "marking blocks the drive does not have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t seen = prompter_.shown().size();
        Prepare("");
        std::string table = image_;
        c.make(table);
        dir_.write("other.Bad", table);
        Restore("other");
        const auto shown = prompter_.shown();
        ASSERT_EQ(shown.size(), seen + 1);
        EXPECT_EQ(shown.back().text,
                  std::string("BadBlockLog.bin is not this drive's table (") + c.why + ")!\n");
        EXPECT_EQ(shown.back().caption, "Mastrel");
        EXPECT_EQ(Opcodes(1), std::vector<int>{0xF020}) << "only its flash ID was read";
        EXPECT_TRUE(Vx(1).HasIspCopy());
        EXPECT_EQ(Vx(1).state(), sim::Vx7081State::kIsp);
        EXPECT_FALSE(DriveOpen(1));
    }
}

// The restore erases the ISP copies before it loads the MPISP: an MPISP it
// could not load whole is refused before anything reaches the drive, which
// keeps the ISP it boots from.
TEST_F(RestoreTest, AnMpispThatCannotBeLoadedWholeIsRefusedBeforeTheIspIsErased) {
    const std::string mpisp = platform::fs::ProgramFolder() + Page::kMpispFile;
    struct Case {
        const char* what;
        int bytes;  // -1: no file
        std::string box;
    };
    const Case cases[] = {
        {"missing", -1, "Open " + mpisp + " fail"},
        {"empty", 0, "Open " + mpisp + " fail"},
        {"header only", 32, "Open " + mpisp + " fail"},
        {"cut inside its header", 20, "Open " + mpisp + " fail"},
        {"more code than the restore loads", 32 + 262144 + 512,
         mpisp + " holds more code than the restore loads (262144 bytes)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t seen = prompter_.shown().size();
        Prepare("");
        const auto file = dir_ / "Firmware/7081AA/MPISP7081.bin";
        if (c.bytes < 0) {
            std::filesystem::remove(file);
        } else {
            std::string whole = testsupport::TempDir::read(file);
            whole.resize(static_cast<size_t>(c.bytes), '\x5A');
            dir_.write("Firmware/7081AA/MPISP7081.bin", whole);
        }
        Restore();
        const auto shown = prompter_.shown();
        ASSERT_EQ(shown.size(), seen + 1);
        EXPECT_EQ(shown.back().text, c.box);
        EXPECT_EQ(shown.back().caption, "Mastrel");
        EXPECT_TRUE(Vx(1).received().empty());
        EXPECT_TRUE(Vx(1).HasIspCopy());
        EXPECT_EQ(Vx(1).state(), sim::Vx7081State::kIsp);
        EXPECT_FALSE(DriveOpen(1));
    }
}

TEST_F(RestoreTest, AFaultAtEachStepEndsTheRestoreThereWithTheDriveClosed) {
    struct Case {
        const char* keys;
        std::string box;
        std::string caption;
        std::vector<int> opcodes;  // those the firmware took
        bool ispLeft;
    };
    const std::vector<Case> cases = {
        {"FailOpcode=0x0C\n", "Erase ISP block fail!\n", "Mastrel", {0xF020}, true},
        {"FailOpcode=0x0C\nFailOnCount=2\n",
         "Erase ISP block fail!\n",
         "Mastrel",
         {0xF020, 0xF00C},
         true},
        {"FailOpcode=0x2C\n",
         "Erase ISP block fail!\n",
         "Mastrel",
         {0xF020, 0xF00C, 0xF00C},
         false},
        {"FailOpcode=0x27\n",
         "Restore bad Failed!\n",
         "Mastrel",
         {0xF020, 0xF00C, 0xF00C, 0xF02C, 0xF020},
         false},
        {"FailOpcode=0x11\n",
         "download BadBlockLog.bin file Failed!\n",
         "Mastrel",
         {0xF020, 0xF00C, 0xF00C, 0xF02C, 0xF020, 0xF127, 0xF127, 0xF127, 0xF128},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const size_t seen = prompter_.shown().size();
        Prepare(c.keys);
        Restore();
        const auto shown = prompter_.shown();
        ASSERT_EQ(shown.size(), seen + 1);
        EXPECT_EQ(shown.back().text, c.box);
        EXPECT_EQ(shown.back().caption, c.caption);
        EXPECT_EQ(Opcodes(1), c.opcodes);
        EXPECT_EQ(Vx(1).HasIspCopy(), c.ispLeft);
        EXPECT_TRUE(Pieces().empty());
        EXPECT_FALSE(DriveOpen(1));
    }
}

TEST_F(RestoreTest, TheIspCopiesAreErasedByTheirOwnBlocksBeforeTheDriveIsForcedToRomCode) {
    Prepare("FailOpcode=0x11\n");
    DriveOf(1).SetCommandLog(true);
    Restore();
    // The fixture in front of the drive answered its status request with
    // 55 AA: its watchdog was switched on before anything else.
    std::vector<std::vector<uint8_t>> tester;
    for (const auto& record : DriveOf(1).CommandLog()) {
        if (record.cdb[0] == 0xF0 || record.cdb[0] == 0xF1) {
            tester.emplace_back(record.cdb, record.cdb + 5);
        }
    }
    ASSERT_GE(tester.size(), 2u);
    EXPECT_EQ(tester[0], (std::vector<uint8_t>{0xF0, 0x83, 0, 0, 0}));
    EXPECT_EQ(tester[1], (std::vector<uint8_t>{0xF1, 0x81, 0x01, 0x05, 0x01}));
    // The restore failed on the way: the watchdog is off again all the same.
    EXPECT_EQ(tester.back(), (std::vector<uint8_t>{0xF1, 0x81, 0x01, 0x05, 0x00}));
    EXPECT_EQ(Vx(1).tester().watchdogSwitch(), 0);
    const auto& received = Vx(1).received();
    ASSERT_GE(received.size(), 5u);
    // The copies the flash-ID reply names, each by its full block number.
    for (int copy = 0; copy < 2; ++copy) {
        const auto& erase = received[1 + static_cast<size_t>(copy)].sector;
        EXPECT_EQ(erase[1], 0x0C);
        EXPECT_EQ(erase[2] << 8 | erase[3], sim::Vx7081Controller::kIspBlocks[copy]);
        EXPECT_EQ(erase[11], 1);
    }
    EXPECT_EQ(received[3].sector[1], 0x2C);
    EXPECT_EQ(received[3].sector[11], 1);
    // Two seconds after the erases, three after the jump to ROM code.
    EXPECT_NE(std::find(diagtest::g_waits.begin(), diagtest::g_waits.end(), 2000u),
              diagtest::g_waits.end());
    EXPECT_NE(std::find(diagtest::g_waits.begin(), diagtest::g_waits.end(), 3000u),
              diagtest::g_waits.end());
    // The MPISP went in 64 KB pieces from its load address and was started.
    std::vector<uint32_t> addresses;
    for (const auto& r : received) {
        if (r.sector[0] != 0xF1 || (r.sector[1] != 0x27 && r.sector[1] != 0x28)) continue;
        addresses.push_back(static_cast<uint32_t>(r.sector[6]) | r.sector[7] << 8 |
                            r.sector[8] << 16 | static_cast<uint32_t>(r.sector[9]) << 24);
    }
    const uint32_t base = sim::kVx7081MpispLoadAddress;
    EXPECT_EQ(addresses, (std::vector<uint32_t>{base, base + 65536, base + 131072, base}));
    EXPECT_EQ(Vx(1).state(), sim::Vx7081State::kMpisp);
}

TEST_F(RestoreTest, ASavedTableRestoredBecomesTheDrivesOriginalTable) {
    Prepare("");
    std::vector<uint8_t> expected(image_.begin(), image_.end());
    Restore("orig.bad.BAD");  // no suffix added: the name ends in ".bad"
    dir_.write("orig.bad.BAD", image_);
    Restore("orig.bad.BAD");
    const auto shown = prompter_.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Open BadBlockLog.bin file fail!\n");  // not there yet
    EXPECT_EQ(shown[1].text, "Restore Original Bad Success\n");
    EXPECT_EQ(Vx(1).originalBadTable(), expected);
    const auto pieces = Pieces();
    ASSERT_EQ(pieces.size(), 4u);
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i]->sector[2], i);
        EXPECT_TRUE(std::equal(pieces[i]->data.begin(), pieces[i]->data.end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(i * 65536)));
    }
    std::vector<int> tail;
    for (const auto& r : Vx(1).received()) {
        if (r.sector[1] == 0x6B) {
            EXPECT_EQ(r.sector[19], 0);  // the chosen flash
        }
        tail.push_back(r.sector[0] << 8 | r.sector[1]);
    }
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(std::vector<int>(tail.end() - 3, tail.end()),
              (std::vector<int>{0xF16B, 0xF020, 0xF02C}));
    EXPECT_EQ(page_->Progress()->value(), 0);
    EXPECT_FALSE(DriveOpen(1));
}

TEST_F(RestoreTest, ARestoreTheFirmwareDidNotTakeOrAFailedResetIsReported) {
    struct Case {
        const char* keys;
        const char* box;
    };
    const Case cases[] = {
        {"FailOpcode=0x6B\n", "Restore Original Bad Fail(1)!\n"},
        {"BadTableRestoreFails=1\n", "Restore Original Bad Fail(Read ID)!\n"},
        {"FailOpcode=0x2C\nFailOnCount=2\n", "Reset CPU fail!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const size_t seen = Boxes().size();
        Prepare(c.keys);
        Restore();
        EXPECT_EQ(BoxesSince(seen), std::vector<std::string>{c.box});
        EXPECT_EQ(Pieces().size(), 4u);
        EXPECT_FALSE(DriveOpen(1));
    }
}

// A port a production run holds: each button says so and sends the drive
// nothing (the restore asks for no file either).
TEST_F(RestoreTest, EveryButtonLeavesAPortTheRunHoldsAlone) {
    Prepare("");
    g_PortLaunch[1].state = 1;
    const int buttons[] = {Page::IDC_SELECT_FLASH,     Page::IDC_ORIGINAL_DIAGNOSIS,
                           Page::IDC_ALL_DIAGNOSIS,    Page::IDC_RUNTIME_DIAGNOSIS,
                           Page::IDC_CAUSE_DIAGNOSIS,  Page::IDC_SAVE_BIN_ORIGINAL,
                           Page::IDC_SAVE_BIN_ALL,     Page::IDC_RESTORE_BAD,
                           Page::IDC_SAVE_ERASE_COUNT, Page::IDC_SAVE_ERASE_COUNT_ALL};
    for (int id : buttons) {
        SCOPED_TRACE(id);
        const size_t seen = Boxes().size();
        Press(id);
        EXPECT_EQ(BoxesSince(seen), std::vector<std::string>{RunHoldsPortText(1)});
    }
    EXPECT_TRUE(prompter_.asked().empty());
    EXPECT_TRUE(Vx(1).received().empty());
    EXPECT_TRUE(Vx(1).HasIspCopy());
    EXPECT_EQ(page_->TotalEdit()->text(), "");
    // The run has ended: the drive is the page's again.
    g_PortLaunch[1].state = 2;
    Press(Page::IDC_ORIGINAL_DIAGNOSIS);
    EXPECT_FALSE(Vx(1).received().empty());
}

// The restore's device work runs on a worker while the window handles
// events: the page's buttons and combos wait until it has ended, so a
// second press starts nothing beside the restore.
TEST_F(RestoreTest, TheControlsWaitWhileTheRestoreRuns) {
    Prepare("HangOpcode=0x11\n");  // the first bitmap piece is held in the drive
    testsupport::HeldCommand held(DriveOf(1));
    std::vector<int> enabledDuring;
    size_t sentBefore = 0, sentAfter = 0, boxesBefore = 0, boxesAfter = 0;
    held.WhenHeld([&] {
        for (int id : {Page::IDC_SAVE_ERASE_COUNT, Page::IDC_ORIGINAL_DIAGNOSIS,
                       Page::IDC_RESTORE_BAD, Page::IDC_SELECT_FLASH}) {
            if (page_->control(id)->isEnabled()) enabledDuring.push_back(id);
        }
        if (page_->DiskCombo()->isEnabled()) enabledDuring.push_back(Page::IDC_DISK);
        if (page_->FlashCombo()->isEnabled()) enabledDuring.push_back(Page::IDC_FLASH);
        sentBefore = Vx(1).received().size();
        boxesBefore = Boxes().size();
        Press(Page::IDC_SAVE_ERASE_COUNT);
        page_->OnOriginalDiagnosis();  // a call that does not come through a button
        sentAfter = Vx(1).received().size();
        boxesAfter = Boxes().size();
        held.Release();
    });
    Restore();
    EXPECT_TRUE(held.Reached());
    EXPECT_TRUE(enabledDuring.empty()) << ::testing::PrintToString(enabledDuring);
    EXPECT_EQ(sentAfter, sentBefore);
    EXPECT_EQ(boxesAfter, boxesBefore);
    EXPECT_EQ(Boxes().back(), "download BadBlockLog.bin file Failed!\n");
    // Afterwards every control is as it was.
    for (int id : {Page::IDC_SAVE_ERASE_COUNT, Page::IDC_ORIGINAL_DIAGNOSIS, Page::IDC_RESTORE_BAD,
                   Page::IDC_SELECT_FLASH, Page::IDC_DISK, Page::IDC_FLASH}) {
        EXPECT_TRUE(page_->control(id)->isEnabled()) << id;
    }
    EXPECT_FALSE(DriveOpen(1));
}

// What "Save Bin (Ori.+ New)" writes, restored, is the drive's original
// bitmap read back bit for bit, whatever the page size and plane count
// (pages of 128 sectors and more are read in parts).
TEST_F(RestoreTest, ASavedTableRestoredReadsBackTheSameForEveryGeometry) {
    for (int planes : {1, 2, 4}) {
        for (int pageBytes : {4096, 8192, 16384, 32768}) {
            SCOPED_TRACE(::testing::Message() << planes << " planes, " << pageBytes << " bytes");
            // Bad blocks that every plane count has: planes from 0 up, and a
            // block the firmware retired since on all of them.
            Prepare("Planes=" + std::to_string(planes) +
                    "\nPageBytes=" + std::to_string(pageBytes) +
                    "\nDieBadBlocks=5:30\nBadBlocks=1:3:0:40 0:2:0:77\n"
                    "MarkBadRecords=900:12:0:9:0:2:255:350:40\n");
            const size_t seen = Boxes().size();
            prompter_.queuePath(Path("total"));
            Press(Page::IDC_SAVE_BIN_ALL);
            const std::string saved = testsupport::TempDir::read(Path("total.Bad"));
            const std::vector<uint8_t> total = Vx(1).TotalBadTable();
            ASSERT_EQ(saved.size(), flashdiag::kImageBytes);
            EXPECT_EQ(saved.substr(0, total.size()), std::string(total.begin(), total.end()));
            Restore("total");
            prompter_.queuePath(Path("readback"));
            Press(Page::IDC_SAVE_BIN_ORIGINAL);
            EXPECT_EQ(BoxesSince(seen), (std::vector<std::string>{
                                            "Save Bad Block Info Bin File(Orig.+ NEW) Success!!",
                                            "Restore Original Bad Success\n",
                                            "Save Bad Block Info Bin File(Orig.) Success!!"}));
            EXPECT_EQ(testsupport::TempDir::read(Path("readback.Bad")), saved);
            EXPECT_EQ(std::string(Vx(1).originalBadTable().begin(), Vx(1).originalBadTable().end()),
                      saved);
        }
    }
}

}  // namespace
