// The Test page's sink of port events: each event lands in the list column
// the page shows it in, in its colour, only in the port's own row, and the end
// of a run kills the port's progress timer on the timer owner.
#include "app/report_list_sink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "app/test_page_run.h"
#include "controls/report_list.h"
#include "engine/result_codes.h"
#include "ui/dialog.h"

namespace {

// Gives each test a five-column, three-row list and a sink writing to it. Ports count from 1 and
// rows from 0, so port 2 is checked in row 1. The tests run the event loop between the sink's
// calls and their checks, so an update that is queued rather than made at once has landed by then.
class ReportListSinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<std::string> names = {"Port", "Status", "Capacity", "SN", "Param"};
        const std::vector<uint8_t> widths = {10, 40, 20, 20, 10};
        // A fatal failure here or at the row count skips the test body, so no test reads cells
        // that don't exist; TearDown still runs.
        ASSERT_EQ(list_.SetColumns(&names, &widths), 0);
        const std::vector<std::string> row = {"", "", "", "", ""};
        for (int r = 0; r < 3; ++r) list_.InsertRow(&row, r);
        ASSERT_EQ(list_.GetItemCount(), 3);
        // These globals hold column indexes matching the order of the names above: Status is 1,
        // Parameter is 4. They outlive the fixture, hence the reset in TearDown.
        g_StatusColumn = 1;
        g_CapacityColumn = 2;
        g_SerialColumn = 3;
        g_ParameterColumn = 4;
    }
    void TearDown() override {
        ResetWindowGlobals();
        // The owner may be a page local to a test body; clearing it keeps that pointer from
        // reaching the next test.
        SetPortTimerOwner(nullptr);
    }
    std::string Text(int row, int column) const { return list_.GetItemText(row, column); }

    controls::CReportListCtrl list_{5};
    // Declared after the list whose address it takes, so it is also destroyed before it.
    ReportListSink sink_{&list_};
};

TEST_F(ReportListSinkTest, StatusGoesIntoThePortsStatusCellInItsColour) {
    sink_.Status(2, "Download ISP", kColorStatus);
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(1, 1), "Download ISP");
    EXPECT_EQ(list_.GetCellTextColor(1, 1), controls::GetReportColor(kColorStatus));
    // A second status for the same port must replace both the text and the colour of the first.
    sink_.Status(2, "Pass!  Firmware: V1.2.0A ", kColorPass);
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(1, 1), "Pass!  Firmware: V1.2.0A ");
    EXPECT_EQ(list_.GetCellTextColor(1, 1), controls::GetReportColor(kColorPass));
    sink_.Status(3, "TimeOut Fail(F0)", kColorFail);
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(2, 1), "TimeOut Fail(F0)");
    EXPECT_EQ(list_.GetCellTextColor(2, 1), controls::GetReportColor(kColorFail));
    EXPECT_EQ(Text(0, 1), "");
    EXPECT_EQ(Text(1, 2), "") << "no other cell of the row changes";
}

TEST_F(ReportListSinkTest, EachCellGoesIntoTheColumnOfItsKind) {
    sink_.Cell(1, PortCell::kCapacity, "8192 MB");
    sink_.Cell(1, PortCell::kSerial, "SER0001");
    sink_.Cell(1, PortCell::kParameter, "7");
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(0, 1), "");
    EXPECT_EQ(Text(0, 2), "8192 MB");
    EXPECT_EQ(Text(0, 3), "SER0001");
    EXPECT_EQ(Text(0, 4), "7");
}

TEST_F(ReportListSinkTest, AHiddenColumnIsNeverWritten) {
    // The page's columns: 0 (or less) when it does not show the kind; column
    // 0 is the port's own "Item" cell and must keep its text.
    list_.SetItemText(0, 0, "1");
    g_StatusColumn = 0;
    g_ParameterColumn = 0;
    sink_.Status(1, "Initial", kColorStatus);
    sink_.Cell(1, PortCell::kParameter, "7");
    // Capacity keeps its column 2, which shows that a hidden column silences its own kind only.
    sink_.Cell(1, PortCell::kCapacity, "8192 MB");
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(0, 0), "1");
    EXPECT_EQ(Text(0, 4), "");
    EXPECT_EQ(Text(0, 2), "8192 MB");
}

TEST_F(ReportListSinkTest, EventsWithoutAPortOrAListChangeNothing) {
    // Port 0 has no row: counting from 1, it would come out as row -1.
    sink_.Status(0, "Initial", kColorStatus);
    sink_.Cell(0, PortCell::kSerial, "SER");
    ReportListSink nowhere(nullptr);
    nowhere.Status(1, "Initial", kColorStatus);
    nowhere.Cell(1, PortCell::kSerial, "SER");
    QCoreApplication::processEvents();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) EXPECT_EQ(Text(row, column), "");
    }
}

TEST_F(ReportListSinkTest, TheEndOfARunKillsOnlyThatPortsProgressTimer) {
    ui::Dialog page;
    SetPortTimerOwner(&page);
    for (int port = 1; port <= 3; ++port) page.onTimer(tp::kTimerProgressBase + port, 1000, [] {});
    sink_.ProgressDone(2);
    sink_.Finished(2, kStepPass, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.timerActive(tp::kTimerProgressBase + 1));
    EXPECT_FALSE(page.timerActive(tp::kTimerProgressBase + 2));
    EXPECT_TRUE(page.timerActive(tp::kTimerProgressBase + 3));
    // With no page registered the end kills nothing.
    SetPortTimerOwner(nullptr);
    // Port 3's timer still runs from the loop above, so a kill through the former owner would
    // show.
    sink_.ProgressDone(3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.timerActive(tp::kTimerProgressBase + 3));
}

}  // namespace
