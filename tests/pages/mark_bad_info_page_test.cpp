// The Mark BAD Info page on simulated VX7081 drives: its own buttons, the
// UNC scan over a drive's whole range, and each failure as one box with the
// drive closed.
#include "pages/mark_bad_info_page.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "pages/port_combo.h"
#include "state/run_state.h"
#include "tests/pages/vx7081_page_rig.h"
#include "tests/support/held_command.h"

namespace {

using diagtest::Vx7081PageTest;

class MarkBadInfoPageTest : public Vx7081PageTest {
  protected:
    void Open(bool uncFlag, int port) {
        dir_.write("VUV_IR/Setting.set",
                   std::string("[FUNCTION]\r\nSHOW_UNCPageInfo=") + (uncFlag ? "1" : "0") + "\r\n");
        page_ = std::make_unique<CMarkBadInfoPage>();
        page_->OnInitDialog();
        page_->FillPortCombo();
        const int index = page_->DiskCombo()->findData(port);
        ASSERT_GE(index, 0) << port;
        page_->DiskCombo()->setCurrentIndex(index);
    }
    void Press(int id) { page_->control<QPushButton>(id)->click(); }
    QString Cell(int row, int column) {
        QTableWidgetItem* item = page_->List()->item(row, column);
        return item ? item->text() : QString();
    }
    std::unique_ptr<CMarkBadInfoPage> page_;
};

TEST_F(MarkBadInfoPageTest, TheUncFlagDecidesTheButtonAndTheFirstColumn) {
    Rig({{1, ""}});
    Open(false, 1);
    EXPECT_TRUE(page_->control(CMarkBadInfoPage::IDC_UNC_PAGE)->isHidden());
    ASSERT_EQ(page_->List()->columnCount(), 9);
    EXPECT_EQ(page_->List()->horizontalHeaderItem(0)->text(), "Block");
    Open(true, 1);
    EXPECT_FALSE(page_->control(CMarkBadInfoPage::IDC_UNC_PAGE)->isHidden());
    ASSERT_EQ(page_->List()->columnCount(), 10);
    EXPECT_EQ(page_->List()->horizontalHeaderItem(0)->text(), "UNC Page Addr");
    EXPECT_EQ(page_->List()->horizontalHeaderItem(9)->text(), "Time Stamp(Hrs)");
}

TEST_F(MarkBadInfoPageTest, UncPageScansTheWholeRangePast2To31AndListsEachUncPage) {
    // 64-sector pages of two planes: one unit is 128 sectors, so a read of
    // 4096 entries covers 2^19 sectors; 0x90000000 sectors take 4608 reads.
    constexpr uint64_t kTotal = 0x90000000ull;
    constexpr uint64_t kLastPage = kTotal / 128 - 1;
    Rig({{2, "PageBytes=32768\nPlanes=2\nIspCapacity=0x90000000\nUncPages=0x10 0x" +
                 QString::number(kLastPage, 16).toStdString() + "\n"}});
    Open(true, 2);
    Press(CMarkBadInfoPage::IDC_UNC_PAGE);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    ASSERT_EQ(page_->List()->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), "0x10");
    EXPECT_EQ(Cell(0, 1), "0x8004");  // block 4, the first user block, with bit 15
    EXPECT_EQ(Cell(0, 2), "0x10");
    EXPECT_EQ(Cell(1, 0), "0x11FFFFF");
    EXPECT_EQ(page_->StatusEdit()->text(), "Read UNC page info completely!\n");
    std::vector<uint64_t> lbas;
    for (const auto& r : Vx(2).received()) {
        if (r.sector[1] != 0x32) continue;
        EXPECT_EQ(r.sector[11], 32);
        lbas.push_back(static_cast<uint64_t>(r.sector[2]) << 24 | r.sector[3] << 16 |
                       r.sector[4] << 8 | r.sector[5]);
    }
    ASSERT_EQ(lbas.size(), 4608u);
    EXPECT_EQ(lbas[1], 0x80000u);
    EXPECT_EQ(lbas.back(), kTotal - 0x80000);
    EXPECT_FALSE(DriveOpen(2));
}

TEST_F(MarkBadInfoPageTest, UncPageFailuresAndTheEmptyScanAreOneBoxEach) {
    struct Case {
        const char* keys;
        const char* box;
        size_t translationReads;
    };
    const Case cases[] = {
        {"", "There are no any UNC page existing!!", 8},  // 1000000 sectors, 131072 a read
        {"HangOpcode=0x20\n", "Read Flash ID Fail !!", 0},
        {"FailOpcode=0x32\n", "Read TransLBA Fail !!", 0},  // refused: never taken
        // A page size of 0 would never move the walk: refused before it.
        {"ReplyUnitSectors=0\n", "Can't get SectorsPerPage information !! ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const size_t seen = Boxes().size();
        Rig({{1, c.keys}});
        Open(true, 1);
        Press(CMarkBadInfoPage::IDC_UNC_PAGE);
        EXPECT_EQ(BoxesSince(seen), std::vector<std::string>{c.box});
        size_t reads = 0;
        for (const auto& r : Vx(1).received()) reads += r.sector[1] == 0x32;
        EXPECT_EQ(reads, c.translationReads);
        EXPECT_EQ(page_->List()->rowCount(), 0);
        EXPECT_FALSE(DriveOpen(1));
    }
}

TEST_F(MarkBadInfoPageTest, ShowResultFailuresStopWhereTheyHappenWithTheDriveClosed) {
    struct Case {
        const char* keys;
        const char* box;
        std::vector<int> opcodes;  // those the firmware took (a refused one is not)
    };
    const Case cases[] = {
        {"ReplyUnitSectors=0\n", "Can't get SectorsPerPage information !! ", {0xF020}},
        {"HangOpcode=0x20\n", "Read Flash ID Fail !!", {}},
        {"FailOpcode=0x0A\n", "Read PARA Fail !!", {0xF020}},
        {"FailOpcode=0x33\n", "Read MarkBad information fail !!", {0xF020, 0xF00A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const size_t seen = Boxes().size();
        Rig({{1, c.keys}});
        Open(false, 1);
        Press(CMarkBadInfoPage::IDC_SHOW_RESULT);
        EXPECT_EQ(BoxesSince(seen), std::vector<std::string>{c.box});
        EXPECT_EQ(Opcodes(1), c.opcodes);
        EXPECT_EQ(page_->List()->rowCount(), 0);
        EXPECT_FALSE(DriveOpen(1));
    }
}

TEST_F(MarkBadInfoPageTest, NoPortChosenIsOneBoxAndNothingSent) {
    Rig({{1, ""}});
    Open(false, 1);
    page_->DiskCombo()->clear();
    Press(CMarkBadInfoPage::IDC_SHOW_RESULT);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Open Drive Fail !!"});
    EXPECT_TRUE(Vx(1).received().empty());
}

TEST_F(MarkBadInfoPageTest, ShowResultListsEachRecordTheFirmwareKeeps) {
    Rig({{1,
          "Planes=2\nMarkBadRecords=900:12:0:9:0:2:1:350:40 0x1234:3:0xF3:44:1:3:255:900:30 "
          "7:0:5:1:0:0:0:1:2\n"}});
    Open(true, 1);
    Press(CMarkBadInfoPage::IDC_SHOW_RESULT);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(page_->TotalEdit()->text(), "3");
    QTableWidget* list = page_->List();
    ASSERT_EQ(list->rowCount(), 3);
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) cells << Cell(r, c);
        return cells.join("|");
    };
    // With the UNC flag the first column stays empty.
    EXPECT_EQ(row(0), "|900 (384h)|12 (Ch)|ECC Fail|************|0|2|1|350|40");
    EXPECT_EQ(row(1), "|4660 (1234h)|3 (3h)|Early Retire|44|1|3|*|900|30");
    EXPECT_EQ(row(2), "|7 (7h)|0 (0h)|Wrong Meta|************|0|0|0|1|2");
    // The parameter page of the block the reply names (page 2, chip 2423),
    // then the record page once a plane.
    const auto& received = Vx(1).received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[1].sector[1], 0x0A);
    EXPECT_EQ(received[1].sector[4], 2);
    for (int plane = 0; plane < 2; ++plane) {
        const auto& cmd = received[2 + static_cast<size_t>(plane)].sector;
        EXPECT_EQ(cmd[1], 0x33);
        EXPECT_EQ(cmd[8], 0x15 | plane << 6);
        EXPECT_EQ(cmd[9], 0);
        EXPECT_EQ(cmd[10], Vx(1).MarkBadRecordPage());
        EXPECT_EQ(cmd[11], 16 + 1);  // 8 KiB pages: byte 43 bit 1, 16 sectors a read
    }
    EXPECT_FALSE(DriveOpen(1));
}

// A port a production run holds: both buttons say so and send its drive
// nothing; once the run has ended they read it again.
TEST_F(MarkBadInfoPageTest, BothButtonsLeaveAPortTheRunHoldsAlone) {
    Rig({{1, "MarkBadRecords=900:12:0:9:0:2:1:350:40\n"}});
    Open(true, 1);
    g_RunningPortMask = 1u << 0;
    Press(CMarkBadInfoPage::IDC_SHOW_RESULT);
    Press(CMarkBadInfoPage::IDC_UNC_PAGE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{RunHoldsPortText(1), RunHoldsPortText(1)}));
    EXPECT_TRUE(Vx(1).received().empty());
    EXPECT_EQ(page_->TotalEdit()->text(), "");
    g_RunningPortMask = 0;
    Press(CMarkBadInfoPage::IDC_SHOW_RESULT);
    EXPECT_EQ(page_->TotalEdit()->text(), "1");
}

// The UNC walk runs on a worker while the window handles events: the page's
// buttons and combo wait until it has ended.
TEST_F(MarkBadInfoPageTest, TheControlsWaitWhileTheUncWalkRuns) {
    Rig({{1, "HangOpcode=0x32\nMarkBadRecords=900:12:0:9:0:2:1:350:40\n"}});
    Open(true, 1);
    testsupport::HeldCommand held(DriveOf(1));
    bool showEnabled = true, comboEnabled = true;
    size_t sentBefore = 0, sentAfter = 0;
    held.WhenHeld([&] {
        showEnabled = page_->control(CMarkBadInfoPage::IDC_SHOW_RESULT)->isEnabled();
        comboEnabled = page_->DiskCombo()->isEnabled();
        sentBefore = Vx(1).received().size();
        Press(CMarkBadInfoPage::IDC_SHOW_RESULT);
        page_->OnUNCPage();
        sentAfter = Vx(1).received().size();
        held.Release();
    });
    Press(CMarkBadInfoPage::IDC_UNC_PAGE);
    EXPECT_TRUE(held.Reached());
    EXPECT_FALSE(showEnabled);
    EXPECT_FALSE(comboEnabled);
    EXPECT_EQ(sentAfter, sentBefore);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Read TransLBA Fail !!"});
    EXPECT_EQ(page_->TotalEdit()->text(), "") << "Show Result never ran";
    EXPECT_TRUE(page_->control(CMarkBadInfoPage::IDC_SHOW_RESULT)->isEnabled());
    EXPECT_TRUE(page_->DiskCombo()->isEnabled());
    EXPECT_FALSE(DriveOpen(1));
}

}  // namespace
