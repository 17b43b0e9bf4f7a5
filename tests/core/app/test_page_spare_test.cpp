// The Test page's spare routines: the big text, the hook that renames the
// next box's buttons, and the handle check of the ports with a card, on a
// page over simulated drives.
#include "app/test_page_spare.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QPainter>

#include "devio/port_claim.h"
#include "tests/core/app/run_fixture.h"

namespace runtest {
namespace {

// The big text lands with its top-left corner where asked, in its colour,
// within its height, on the surface as it was (no background painted), and
// leaves the painter as it found it.
TEST(DrawBigText, DrawsAtItsCornerInItsColourAndLeavesThePainterAsItWas) {
    QImage image(240, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont before("Courier");
    before.setPixelSize(9);
    painter.setFont(before);
    painter.setPen(Qt::green);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::blue);

    DrawBigText(painter, 30, 20, "HX", 0x0000FF, 48);  // red as 0x00BBGGRR

    EXPECT_EQ(painter.font(), before);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    EXPECT_EQ(painter.backgroundMode(), Qt::OpaqueMode);
    painter.end();

    int red = 0, other = 0;
    int top = image.height(), bottom = -1, left = image.width();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == Qt::white) continue;
            // Anti-aliased edges blend red into white: never another hue.
            if (c.red() == 255 && c.green() == c.blue()) {
                ++red;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            } else {
                ++other;
            }
        }
    }
    EXPECT_GT(red, 200) << "the text is drawn";
    EXPECT_EQ(other, 0) << "nothing but the text's colour: no background, no other pen";
    EXPECT_GE(top, 20);
    EXPECT_GE(left, 30);
    EXPECT_LT(bottom, 20 + 48) << "within the cell height";
    EXPECT_GT(bottom - top, 48 / 2) << "a big text, not the painter's own small font";
}

// The hook renames the buttons of the next box only, as the hook procedure
// removes itself once it has done so.
TEST(MessageBoxHook, RenamesTheNextBoxOnly) {
    ui::ScriptedPrompter prompter;
    prompter.queueAnswer(ui::IDOK);
    InstallMessageBoxHook();
    EXPECT_EQ(ui::MessageBox("Keep going?", "", ui::MB_OKCANCEL), ui::IDOK);
    ui::MessageBox("Again?", "", ui::MB_OKCANCEL);
    const auto shown = prompter.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].buttons.yes, "&Yes");
    EXPECT_EQ(shown[0].buttons.no, "&No");
    EXPECT_EQ(shown[0].buttons.ok, "Continue");
    EXPECT_EQ(shown[0].buttons.cancel, "Exit");
    EXPECT_TRUE(shown[1].buttons.empty());
}

class CheckPortHandlesTest : public RunTest {};

// Each port with a card gets its verdict in its status cell: a drive that
// opens passes, a card whose drive is gone cannot be opened. Ports without
// a card are left alone, and the main buttons come back.
TEST_F(CheckPortHandlesTest, EachPortWithACardIsOpenedAndJudged) {
    AddDrive(1);
    AddDrive(2);
    Init();
    MarkFound(3);  // the scan saw a card here, but its drive is gone
    controls::CReportListCtrl* list = page_->PortList();
    list->SetItemText(3, g_ColumnIndex[2], "untouched");

    page_->CheckPortHandles();

    const int status = g_ColumnIndex[2];
    EXPECT_EQ(RowStatus(1), "PASS !");
    EXPECT_EQ(RowStatus(2), "PASS !");
    EXPECT_EQ(RowStatus(3), "Can't get device handle !");
    EXPECT_EQ(RowStatus(4), "untouched") << "no card on port 4";
    EXPECT_EQ(list->GetCellTextColor(0, status), controls::GetReportColor(7));
    EXPECT_EQ(list->GetCellTextColor(2, status), controls::GetReportColor(10));
    for (int id : {tp::IDC_START, tp::IDC_SCAN}) {
        EXPECT_TRUE(page_->control(id)->isEnabled()) << id;
    }
    // The check left the drives free: each could be taken whole now. (A
    // second open from this program would succeed beside a handle the check
    // forgot, so the drives themselves are asked.)
    for (int port : {1, 2}) {
        sim::Drive& drive = *drives_.at(port);
        EXPECT_TRUE(drive.Acquire(true)) << "port " << port << " still has a handle open";
        drive.Release(true);
    }

    // While a run holds the drives, nothing is opened nor judged.
    list->SetItemText(0, status, "Running");
    g_MPRunning = 1;
    page_->CheckPortHandles();
    g_MPRunning = 0;
    EXPECT_EQ(RowStatus(1), "Running");
}

// A drive a page's device work holds is left to it: the check names the
// work in the port's row instead of judging the drive.
TEST_F(CheckPortHandlesTest, ADriveInAPagesWorkIsNamedNotJudged) {
    AddDrive(1);
    AddDrive(2);
    Init();
    PortClaim work;
    ASSERT_TRUE(work.Take(2, DriveHolder("SSD Information")));
    page_->CheckPortHandles();
    EXPECT_EQ(RowStatus(1), "PASS !");
    EXPECT_EQ(RowStatus(2), "Port2 is in use by SSD Information !!");
    std::string holder;
    EXPECT_TRUE(DriveHeld(1, &holder)) << "the page still holds it";
    EXPECT_EQ(holder, "SSD Information");
}

}  // namespace
}  // namespace runtest
