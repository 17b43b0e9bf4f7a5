/*
 * Checks the report list from two sides: what its setters return and store, and which colours it
 * paints in a grab of its viewport. Tests that fill a list set the columns first, then the rows,
 * then the progress bars, because a bar needs a row that exists. Fixture does this for a shown
 * list and turns a row, a column and a fraction of the width into one pixel. The last test writes
 * from one thread per row and expects the list to gather those writes into a single repaint on the
 * user-interface thread.
 */
#include "controls/report_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTest>
#include <thread>
#include <vector>

namespace {

using controls::CReportListCtrl;
using controls::GetReportColor;
using Texts = std::vector<std::string>;
using Percents = std::vector<uint8_t>;

// A shown list of three columns 20/40/40 with rows of empty texts, so that
// pixels inside a cell show only its colours.
struct Fixture {
    CReportListCtrl list{3};
    explicit Fixture(int rows = 4, bool progress = false) {
        // Columns share the width less 20, so 420 leaves 400 and the percents 20/40/40 give 80,
        // 160 and 160 pixels.
        list.resize(420, 20 + rows * 20);
        // Set ahead of SetColumns, which is the call that puts an out-of-range height back to 16.
        list.SetListFont(16);
        Texts names{"Port", "Progress", "Status"};
        Percents percents{20, 40, 40};
        EXPECT_EQ(list.SetColumns(&names, &percents), 0);
        // One text for each column, since InsertRow refuses a vector of another length.
        Texts empty(3);
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(list.InsertRow(&empty, r), r);
            // Comes after the insertion, because a row number equal to the row count gets no bar.
            if (progress) list.CreateCellProgress(r);
        }
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    // visualRect() answers in viewport coordinates, so the viewport alone is grabbed; with the
    // header and frame in the image the sampled points would be shifted.
    QImage grab() { return list.viewport()->grab().toImage(); }
    QRect cell(int row, int column) { return list.visualRect(list.model()->index(row, column)); }
    // The colour at a fraction of a cell's width, in its vertical middle.
    QRgb at(const QImage& image, int row, int column, double fraction) {
        // The fraction is cut to a whole pixel: 0.5 of a 160-pixel cell samples 80 pixels from its
        // left edge.
        QRect r = cell(row, column);
        return image.pixel(r.left() + static_cast<int>(r.width() * fraction), r.center().y());
    }
};

TEST(ReportList, SetColumnsRefusesBadArraysAndInsertsNothing) {
    CReportListCtrl list(3);
    Texts three{"a", "b", "c"}, two{"a", "b"};
    Percents p30{30, 30, 30}, p100{20, 30, 50}, p2{50, 50};
    struct Case {
        const Texts* names;
        const Percents* percents;
        int result;
    };
    // The codes also show the order of the checks. Two names with two percents give 2 and not 3,
    // so the names are counted before the percents, and p30 passes both counts but adds up to 90,
    // which gives 4.
    const Case cases[] = {
        {nullptr, &p100, 1}, {&three, nullptr, 1}, {&two, &p2, 2},
        {&three, &p2, 3},    {&three, &p30, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.SetColumns(c.names, c.percents), c.result);
        // A refused call leaves no column behind, which is why the same list can serve each case
        // and the good call after them.
        EXPECT_EQ(list.realColumnCount(), 0);
    }
    EXPECT_EQ(list.SetColumns(&three, &p100), 0);
    EXPECT_EQ(list.realColumnCount(), 3);
}

TEST(ReportList, SetColumnsResetsAnOutOfRangeRowHeightEvenWhenItFails) {
    // Null arrays make SetColumns fail with 1, yet the height has been corrected by then, so that
    // step comes before the array checks. A height of 20 survives the same failing call.
    for (int height : {-12, 29, 40}) {
        CReportListCtrl list(2);
        list.SetListFont(height);
        EXPECT_EQ(list.SetColumns(nullptr, nullptr), 1);
        EXPECT_EQ(list.rowHeight(), 16) << height;
    }
    CReportListCtrl list(2);
    list.SetListFont(20);
    EXPECT_EQ(list.SetColumns(nullptr, nullptr), 1);
    EXPECT_EQ(list.rowHeight(), 20);
}

TEST(ReportList, ColumnWidthsArePercentsOfTheWindowLessTwenty) {
    CReportListCtrl list(2);
    list.resize(520, 100);
    Texts names{"Port", "Status"};
    Percents percents{25, 75};
    ASSERT_EQ(list.SetColumns(&names, &percents), 0);
    // 520 less 20 is 500, of which 25 percent is 125 and 75 percent is 375.
    EXPECT_EQ(list.GetColumnWidth(0), 125);
    EXPECT_EQ(list.GetColumnWidth(1), 375);
    EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal).toString(), "Status");
}

TEST(ReportList, InsertRowClampsThePositionAndChecksTheTexts) {
    CReportListCtrl list(2);
    list.resize(300, 100);
    Texts names{"A", "B"};
    Percents percents{50, 50};
    ASSERT_EQ(list.SetColumns(&names, &percents), 0);
    Texts r0{"p1", "x"}, r1{"p2", "y"}, r2{"p0", "z"}, bad{"only one"};
    EXPECT_EQ(list.InsertRow(&r0, 0), 0);
    EXPECT_EQ(list.InsertRow(&r1, 99), 1);  // beyond the end: appended
    EXPECT_EQ(list.InsertRow(&r2, -5), 0);  // before the start: first
    EXPECT_EQ(list.InsertRow(&bad, 0), -1);
    EXPECT_EQ(list.InsertRow(nullptr, 0), -1);
    // The order grew from p1 to p1, p2 and then p0, p1, p2; the two refused inserts added nothing.
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 0), "p0");
    EXPECT_EQ(list.GetItemText(1, 0), "p1");
    EXPECT_EQ(list.GetItemText(2, 1), "y");

    // Row 3 equals the count and is one past the last row, so it is refused.
    EXPECT_EQ(list.DeleteRow(3), 0);
    EXPECT_EQ(list.DeleteRow(0), 1);
    EXPECT_EQ(list.GetItemText(0, 0), "p1");
}

TEST(ReportList, CellSettersRefuseCellsThatDoNotExist) {
    Fixture f(2);
    auto& list = f.list;
    struct Case {
        int row, sub, result;
    };
    // The list has two rows and three columns: (1, 2) is its last cell, and the refused cases step
    // just past one edge each.
    for (const Case& c : {Case{0, 0, 1}, Case{1, 2, 1}, Case{0, 3, 0}, Case{0, -1, 0},
                          Case{2, 0, 0}, Case{-1, 0, 0}}) {
        EXPECT_EQ(list.SetCellTextColor(10, c.row, c.sub), c.result) << c.row << "," << c.sub;
        EXPECT_EQ(list.SetCellBkColor(12, c.row, c.sub), c.result) << c.row << "," << c.sub;
        EXPECT_EQ(list.SetItemText(c.row, c.sub, "t"), c.result) << c.row << "," << c.sub;
    }
    // Read after the refused calls, so this also shows that none of them spilled into a
    // neighbouring cell.
    EXPECT_EQ(list.GetCellTextColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(list.GetCellBkColor(1, 2), QColor(255, 255, 0));
    // Never set: the window colours; a sub-item out of range reads as those too.
    EXPECT_EQ(list.GetCellBkColor(0, 1), GetReportColor(0));
    EXPECT_EQ(list.GetCellTextColor(0, 1), GetReportColor(1));
    EXPECT_EQ(list.GetCellTextColor(0, 7), GetReportColor(1));
}

TEST(ReportList, ColourTableFixedEntriesAndOutOfRange) {
    EXPECT_EQ(GetReportColor(6), QColor(0, 0, 0));
    EXPECT_EQ(GetReportColor(7), QColor(0, 0, 255));
    EXPECT_EQ(GetReportColor(10), QColor(255, 0, 0));
    EXPECT_EQ(GetReportColor(22), QColor(166, 202, 240));
    EXPECT_EQ(GetReportColor(25), QColor(243, 235, 182));
    // 25 is the last entry and 26 the first number past it; numbers outside the table get one
    // fixed dark green.
    for (int bad : {-1, 26, 1000}) EXPECT_EQ(GetReportColor(bad), QColor(0, 128, 0)) << bad;
    // Entry 0 follows the desktop palette, so it is compared with the palette and not with fixed
    // numbers.
    EXPECT_EQ(GetReportColor(0), QApplication::palette().color(QPalette::Base));
}

TEST(ReportList, CellsShowTheirBackgroundColours) {
    Fixture f;
    ASSERT_EQ(f.list.SetCellBkColor(10, 0, 2), 1);  // red
    ASSERT_EQ(f.list.SetCellBkColor(25, 1, 0), 1);  // pale yellow
    // The setter checks the cell and not the colour number, so 99 is accepted with 1 and paints as
    // the fallback green.
    ASSERT_EQ(f.list.SetCellBkColor(99, 2, 2), 1);  // outside the table
    QImage image = f.grab();
    EXPECT_EQ(f.at(image, 0, 2, 0.5), qRgb(255, 0, 0));
    EXPECT_EQ(f.at(image, 1, 0, 0.5), qRgb(243, 235, 182));
    EXPECT_EQ(f.at(image, 2, 2, 0.5), qRgb(0, 128, 0));
    // Only the coloured cell changed.
    EXPECT_EQ(f.at(image, 0, 0, 0.5), GetReportColor(0).rgb());
    EXPECT_EQ(f.at(image, 3, 2, 0.5), GetReportColor(0).rgb());
}

TEST(ReportList, CellTextIsDrawnInItsTextColour) {
    Fixture f;
    f.list.SetItemText(1, 2, "PASS");
    f.list.SetCellTextColor(7, 1, 2);  // blue
    QImage image = f.grab();
    QRect r = f.cell(1, 2);
    int blue = 0, red = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Loose limits, because the edges of glyphs blend with the background and few pixels
            // carry the pure colour.
            if (c.blue() > 150 && c.red() < 100 && c.green() < 100) ++blue;
            if (c.red() > 150 && c.blue() < 100) ++red;
        }
    }
    EXPECT_GT(blue, 10);
    EXPECT_EQ(red, 0);
    // The text starts at the cell's left, not centred.
    bool inkOnLeftQuarter = false;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // A quarter of this 160-pixel cell is its first 40 pixels; a short centred word would
        // begin further right.
        for (int x = r.left(); x < r.left() + r.width() / 4; ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 100) inkOnLeftQuarter = true;
        }
    }
    EXPECT_TRUE(inkOnLeftQuarter);
}

TEST(ReportList, ProgressBarsShowTheirPositionInTheSecondColumn) {
    Fixture f;
    for (int row : {0, 1, 2}) f.list.CreateCellProgress(row);
    f.list.SetCellProgress(1, 50);
    f.list.SetCellProgress(2, 100);
    const QRgb bar = QApplication::palette().color(QPalette::Highlight).rgb();
    QImage image = f.grab();
    struct Case {
        int row;
        bool quarterFilled, threeQuartersFilled;
    };
    // Two probes tell three positions apart: at 50 the bar covers the point at 0.25 but not the
    // one at 0.75. Row 0 is never given a value and shows a new bar as empty.
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}}) {
        EXPECT_EQ(f.at(image, c.row, 1, 0.25) == bar, c.quarterFilled) << "row " << c.row;
        EXPECT_EQ(f.at(image, c.row, 1, 0.75) == bar, c.threeQuartersFilled) << "row " << c.row;
    }
    // A row without a bar shows a plain cell there.
    EXPECT_EQ(f.at(image, 3, 1, 0.25), GetReportColor(0).rgb());
}

TEST(ReportList, BarsFollowColumnResizesAndScrolling) {
    Fixture f(16, true);
    // Full bars, so a probe anywhere in the cell finds the bar colour if the bar covers the cell.
    for (int row = 0; row < 16; ++row) f.list.SetCellProgress(row, 100);
    const QRgb bar = QApplication::palette().color(QPalette::Highlight).rgb();
    ASSERT_EQ(f.list.SetColumnWidth(1, 260), 1);
    QImage wide = f.grab();
    // 0.9 of 260 is pixel 234 of the cell, beyond the original width of 160, so a bar left at its
    // old size would miss it.
    EXPECT_EQ(f.at(wide, 0, 1, 0.9), bar);
    EXPECT_GT(f.cell(0, 1).width(), 250);

    f.list.resize(420, 120);  // most rows now below the fold
    f.list.scrollToBottom();
    QImage scrolled = f.grab();
    const QRect last = f.cell(15, 1);
    // Asserted first, since a pixel outside the viewport has no meaningful colour.
    ASSERT_TRUE(f.list.viewport()->rect().contains(last.center()));
    EXPECT_EQ(f.at(scrolled, 15, 1, 0.5), bar);
    EXPECT_NE(f.at(scrolled, 15, 2, 0.5), bar);
}

TEST(ReportList, ProgressIsClampedAndNeedsABar) {
    Fixture f(2);
    f.list.CreateCellProgress(2);  // the row count: no bar
    f.list.CreateCellProgress(-1);
    EXPECT_EQ(f.list.progressBarCount(), 0);
    f.list.SetCellProgress(0, 40);  // no bar yet: nothing happens
    // -1 stands for a row without a bar and differs from the 0 of a new one.
    EXPECT_EQ(f.list.GetCellProgress(0), -1);

    f.list.CreateCellProgress(0);
    EXPECT_EQ(f.list.GetCellProgress(0), 0);
    // Below 0 becomes 0, above 100 becomes 100, and 73 stays as it is.
    for (auto [in, out] : {std::pair{-5, 0}, {150, 100}, {73, 73}}) {
        f.list.SetCellProgress(0, in);
        EXPECT_EQ(f.list.GetCellProgress(0), out) << in;
    }
    f.list.CreateCellProgress(1);
    EXPECT_EQ(f.list.DeleteAllRows(), 1);
    EXPECT_EQ(f.list.GetItemCount(), 0);
    EXPECT_EQ(f.list.progressBarCount(), 0);
    // With the rows gone there is nothing to place, and the call must not bring bars back.
    f.list.RepositionProgressBars();
    EXPECT_EQ(f.list.progressBarCount(), 0);
}

TEST(ReportList, SelectedRowsTakeTheSelectionColoursByFocus) {
    Fixture f;
    // Both rows get the same red, so row 0 serves as the control when row 1 is painted as
    // selected.
    f.list.SetCellBkColor(10, 0, 0);
    f.list.SetCellBkColor(10, 1, 0);
    ASSERT_EQ(f.list.SelectRow(1, true), 1);
    EXPECT_EQ(f.list.SelectRow(9, true), 0);
    EXPECT_EQ(f.list.SetRowState(-1, controls::LVIS_SELECTED, controls::LVIS_SELECTED), 0);

    f.list.clearFocus();
    QImage unfocused = f.grab();
    EXPECT_EQ(f.at(unfocused, 1, 0, 0.5), GetReportColor(4).rgb());
    EXPECT_EQ(f.at(unfocused, 0, 0, 0.5), qRgb(255, 0, 0));

    f.list.activateWindow();
    f.list.setFocus();
    // Focus is granted by the window system through events, so the test has to wait for it;
    // without it the colours checked next would be those of an unfocused list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.list.hasFocus(); }, 2000));
    QImage focused = f.grab();
    EXPECT_EQ(f.at(focused, 1, 0, 0.5), GetReportColor(2).rgb());
    // Taking the focus does not give the first row the focus look.
    EXPECT_EQ(f.at(focused, 0, 0, 0.5), qRgb(255, 0, 0));

    f.list.SelectRow(1, false);
    // The selection covers the cell's own colour without replacing it, so red returns once the row
    // is deselected.
    EXPECT_EQ(f.at(f.grab(), 1, 0, 0.5), qRgb(255, 0, 0));
}

TEST(ReportList, GridLinesAreDrawnAtColumnEdgesOnlyWhenOn) {
    Fixture f;
    const QColor grid = GetReportColor(5);
    auto gridPixels = [&](const QImage& image) {
        // The line lies on the last pixel of the column: with a width of 80 that is x = 79.
        const int x = f.list.GetColumnWidth(0) - 1;
        int n = 0;
        // The comparison adds 1 for a pixel of the grid colour and 0 otherwise.
        for (int y = 0; y < image.height(); ++y) n += image.pixel(x, y) == grid.rgb();
        return n;
    };
    EXPECT_GT(gridPixels(f.grab()), 10);
    f.list.SetGridLines(false);
    EXPECT_EQ(gridPixels(f.grab()), 0);
}

TEST(ReportList, HideAndShowKeepTheLogicalColumnMap) {
    CReportListCtrl list(4);
    list.resize(500, 100);
    Texts names{"Port", "Progress", "Status", "Serial"};
    Percents percents{25, 25, 25, 25};
    ASSERT_EQ(list.SetColumns(&names, &percents), 0);
    Texts row{"1", "", "Ready", "SN1"};
    ASSERT_EQ(list.InsertRow(&row, 0), 0);
    list.CreateCellProgress(0);
    // ShowColumn is passed no heading, so the table of names is filled before a column is shown
    // again.
    for (int i = 0; i < 4; ++i) controls::g_ColumnNameTable[i] = names[static_cast<size_t>(i)];

    // The index is the logical column and the value its present position in the list, with -1 for
    // hidden. The array belongs to the caller, and HideColumn and ShowColumn rewrite it in place.
    int map[4] = {0, 1, 2, 3};
    ASSERT_EQ(list.HideColumn(2, map, 4), 1);
    // With Status gone, Serial moves from position 3 to 2, so position 2 holds "SN1" below. The
    // bar stays, as its own column is still shown.
    EXPECT_EQ(std::vector<int>(map, map + 4), (std::vector<int>{0, 1, -1, 2}));
    EXPECT_EQ(list.realColumnCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 2), "SN1");
    EXPECT_EQ(list.progressBarCount(), 1);
    EXPECT_EQ(list.HideColumn(2, map, 4), 0) << "already hidden";

    ASSERT_EQ(list.ShowColumn(2, map, 4), 1);
    EXPECT_EQ(std::vector<int>(map, map + 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.model()->headerData(2, Qt::Horizontal).toString(), "Status");
    EXPECT_GT(list.GetColumnWidth(2), 0);
    EXPECT_EQ(list.ShowColumn(2, map, 4), 0) << "already shown";

    // Hiding the progress column drops every bar.
    ASSERT_EQ(list.HideColumn(1, map, 4), 1);
    EXPECT_EQ(list.progressBarCount(), 0);
    EXPECT_EQ(std::vector<int>(map, map + 4), (std::vector<int>{0, -1, 1, 2}));
    // Shown again after logical 0, the only earlier shown column.
    ASSERT_EQ(list.ShowColumn(1, map, 4), 1);
    EXPECT_EQ(std::vector<int>(map, map + 4), (std::vector<int>{0, 1, 2, 3}));

    // A logical column outside 0 to 3 and a null map are both refused.
    EXPECT_EQ(list.HideColumn(4, map, 4), 0);
    EXPECT_EQ(list.ShowColumn(-1, map, 4), 0);
    EXPECT_EQ(list.HideColumn(0, nullptr, 4), 0);
}

TEST(ReportList, PortThreadsWriteTheirRowsAndOneRepaintFollows) {
    constexpr int kPorts = 16, kUpdates = 200;
    Fixture f(kPorts, true);
    auto& list = f.list;
    // Lets a repaint still pending from the setup finish, so that it isn't counted as one caused
    // by the threads.
    QTest::qWait(40);
    const uint64_t before = list.flushCount();

    std::vector<std::thread> ports;
    for (int port = 0; port < kPorts; ++port) {
        // The port is captured by value because the loop variable changes while the threads run;
        // the list is shared by reference and outlives them because they are joined below.
        ports.emplace_back([&list, port] {
            // Runs through kUpdates itself, so the last percentage is 200 * 100 / 200 = 100 and
            // the last text "Step 200".
            for (int i = 0; i <= kUpdates; ++i) {
                list.SetCellProgress(port, i * 100 / kUpdates);
                list.SetCellTextColor(6, port, 2);
                list.SetItemText(port, 2, "Step " + std::to_string(i));
            }
            // Written after the loop, so these must win over the loop's own colour for the same
            // cell.
            list.SetCellTextColor(port % 2 ? 7 : 10, port, 2);
            list.SetCellBkColor(port % 2 ? 8 : 12, port, 0);
        });
    }
    for (auto& t : ports) t.join();
    // Thousands of updates while the user-interface thread was busy: one repaint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.flushCount() > before; }, 2000));
    // Gives a second repaint time to turn up; without the wait the exact count could pass too
    // early.
    QTest::qWait(40);
    EXPECT_EQ(list.flushCount(), before + 1);

    QImage image = list.viewport()->grab().toImage();
    const QRgb bar = QApplication::palette().color(QPalette::Highlight).rgb();
    for (int port = 0; port < kPorts; ++port) {
        EXPECT_EQ(list.GetItemText(port, 2), "Step " + std::to_string(kUpdates));
        EXPECT_EQ(list.GetCellProgress(port), 100);
        EXPECT_EQ(list.GetCellTextColor(port, 2), GetReportColor(port % 2 ? 7 : 10));
        QRect bg = list.visualRect(list.model()->index(port, 0));
        // Three pixels in from the right edge keeps clear of the grid line on the column's last
        // pixel.
        EXPECT_EQ(image.pixel(bg.right() - 3, bg.center().y()),
                  GetReportColor(port % 2 ? 8 : 12).rgb())
            << port;
        QRect pr = list.visualRect(list.model()->index(port, 1));
        // A point this close to the right edge has the bar colour only if the bar is drawn nearly
        // full.
        EXPECT_EQ(image.pixel(pr.right() - 3, pr.center().y()), bar) << port;
    }
}

}  // namespace
