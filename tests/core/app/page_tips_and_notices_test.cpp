// The Test page's own use of its custom controls: the port tiles' tool-tips
// and the notices of its two colour labels.
#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <thread>

#include "app/page_notices.h"
#include "app/test_page_dlg.h"
#include "controls/color_label.h"
#include "controls/hover_button.h"
#include "tests/core/app/run_page_fixture.h"

namespace {

using runpage::RunPageTest;

class PageTipsAndNoticesTest : public RunPageTest {
  protected:
    void SetUp() override {
        RunPageTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Init());
        page_->show();
    }
    void TearDown() override {
        QToolTip::hideText();
        RunPageTest::TearDown();
    }
    // What the tool-tip shows when the mouse rests on a port's tile.
    QString TipOf(int port) {
        QToolTip::hideText();
        controls::CHoverButton* tile = page_->PortTile(port);
        const QPoint at(tile->width() / 2, tile->height() / 2);
        QHelpEvent rest(QEvent::ToolTip, at, tile->mapToGlobal(at));
        QApplication::sendEvent(tile, &rest);
        return rest.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

// Resting on a tile tells the operator what its caption means, before a
// scan and after one.
TEST_F(PageTipsAndNoticesTest, EveryPortTileExplainsItsCaption) {
    const QString legend =
        "N: no drive   <size> M: ready, its capacity   Init: running   O: passed   X: failed";
    for (int port : {1, 7, 16}) EXPECT_EQ(TipOf(port), legend) << port;
    LoadRig(HealthyDrive(0));
    page_->control<QAbstractButton>(tp::IDC_SCAN)->click();
    ASSERT_EQ(page_->PortTile(1)->caption(), "488386 M");
    EXPECT_EQ(TipOf(1), legend);
    EXPECT_EQ(TipOf(2), legend);
}

// The page's two notices share the label beside the run-time box; each is
// red bold Verdana in its own size, over the page's background, with room
// for its text.
TEST_F(PageTipsAndNoticesTest, BetaAndB16NoticesShowInTheirSizes) {
    auto* label = page_->control<controls::CColorLabel>(tp::IDC_BETA);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isHidden()) << "nothing shows a notice at start-up";
    struct Case {
        void (*show)(CTestPageDlg&);
        const char* text;
        int points;
    };
    const Case cases[] = {
        {ShowBetaNotice, "BETA", 40},
        {ShowB16Warning, "Warning: B16 do not check same grade", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.show(*page_);
        QApplication::processEvents();
        EXPECT_FALSE(label->isHidden());
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->logFont().faceName, "Verdana");
        EXPECT_EQ(label->logFont().charSet, 0);
        EXPECT_EQ(label->logFont().weight, 700);
        EXPECT_EQ(label->textColor(), QColor(255, 0, 0));
        EXPECT_TRUE(label->transparent());
        const int dpi = label->logicalDpiY() > 0 ? label->logicalDpiY() : 96;
        const int glyphs = (c.points * dpi + 36) / 72;
        EXPECT_EQ(label->logFont().height, -glyphs);
        EXPECT_GE(label->height(), glyphs) << "the page gives the notice its room";
    }
    // The log warning keeps its own label.
    auto* log = page_->control<controls::CColorLabel>(tp::IDC_LOG_MODIFIED);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isHidden());
}

// A notice asked for by a run's thread reaches the label on the page's thread.
TEST_F(PageTipsAndNoticesTest, ANoticeFromAWorkerThreadArrives) {
    std::thread worker([this] { ShowB16Warning(*page_); });
    worker.join();
    auto* label = page_->control<controls::CColorLabel>(tp::IDC_BETA);
    // The worker has ended: its request waits in the page's queue.
    QApplication::processEvents();
    ASSERT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), "Warning: B16 do not check same grade");
}

}  // namespace
