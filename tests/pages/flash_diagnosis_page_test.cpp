// The Flash Diagnosis page on simulated VX7081 drives: its own buttons, the
// erase-count reports against the model's table, Select Flash, and the
// restore's command sequence with a fault at each step.
#include "pages/flash_diagnosis_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <sstream>

#include "pages/port_combo.h"
#include "sim/drive/vx7081_image.h"
#include "tests/pages/vx7081_page_rig.h"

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
        image_.resize(flashdiag::kImageBytes);
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<char>(i * 31 >> 5);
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

TEST_F(RestoreTest, AFaultAtEachStepEndsTheRestoreThereWithTheDriveClosed) {
    const std::string mpisp = platform::fs::ProgramFolder() + Page::kMpispFile;
    struct Case {
        const char* keys;
        bool removeMpisp;
        std::string box;
        std::string caption;
        std::vector<int> opcodes;  // those the firmware took
        bool ispLeft;
    };
    const std::vector<Case> cases = {
        {"FailOpcode=0x0C\n", false, "Erase ISP block fail!\n", "Mastrel", {0xF020}, true},
        {"FailOpcode=0x0C\nFailOnCount=2\n",
         false,
         "Erase ISP block fail!\n",
         "Mastrel",
         {0xF020, 0xF00C},
         true},
        {"FailOpcode=0x2C\n",
         false,
         "Erase ISP block fail!\n",
         "Mastrel",
         {0xF020, 0xF00C, 0xF00C},
         false},
        {"",
         true,
         "Open " + mpisp + " fail",
         "Mastrel",
         {0xF020, 0xF00C, 0xF00C, 0xF02C, 0xF020},
         false},
        {"FailOpcode=0x27\n",
         false,
         "Restore bad Failed!\n",
         "Mastrel",
         {0xF020, 0xF00C, 0xF00C, 0xF02C, 0xF020},
         false},
        {"FailOpcode=0x11\n",
         false,
         "download BadBlockLog.bin file Failed!\n",
         "Mastrel",
         {0xF020, 0xF00C, 0xF00C, 0xF02C, 0xF020, 0xF127, 0xF127, 0xF127, 0xF128},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + std::string(c.removeMpisp ? " no MPISP" : ""));
        const size_t seen = prompter_.shown().size();
        Prepare(c.keys);
        if (c.removeMpisp) std::filesystem::remove(dir_ / "Firmware/7081AA/MPISP7081.bin");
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

}  // namespace
