/*
 * Drives real Qt widgets to check dialogs, tabbed pages and status bar panes. The dialog cases
 * register a control, handler or timer under an integer id, cause the event with a click, a wait
 * or a direct call, then compare counters that the handlers captured by reference. Timers and the
 * modal loop need Qt events to run, so those cases wait or enter exec() before they check.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/page_host.h"
#include "ui/status_bar.h"

namespace {

constexpr int IDC_START = 1001;
constexpr int IDC_FLASH = 1002;

TEST(Dialog, ControlsAreFoundByIdAndForgottenWhenDestroyed) {
    ui::Dialog dlg;
    auto* start = new QPushButton("Start", &dlg);
    dlg.addControl(IDC_START, start);
    EXPECT_EQ(dlg.control(IDC_START), start);
    EXPECT_EQ(dlg.control<QPushButton>(IDC_START), start);
    EXPECT_EQ(dlg.control<QComboBox>(IDC_START), nullptr);
    EXPECT_EQ(ui::Dialog::controlId(start), IDC_START);
    EXPECT_EQ(dlg.control(IDC_FLASH), nullptr);
    // Deleting a child early is legal in Qt, as it leaves its parent's child list; the id must
    // then give null, not a dangling pointer.
    delete start;
    EXPECT_EQ(dlg.control(IDC_START), nullptr);
}

TEST(Dialog, ClickAndSelectionHandlersRunByControlId) {
    ui::Dialog dlg;
    auto* start = new QPushButton("Start", &dlg);
    auto* flash = new QComboBox(&dlg);
    // Filling the empty box already selects index 0. That happens before the handler is attached,
    // so the later move from 0 to 1 is the one change counted.
    flash->addItems({"A", "B"});
    dlg.addControl(IDC_START, start);
    dlg.addControl(IDC_FLASH, flash);
    int clicks = 0, changes = 0;
    EXPECT_TRUE(dlg.onClicked(IDC_START, [&] { ++clicks; }));
    EXPECT_TRUE(dlg.onSelChange(IDC_FLASH, [&] { ++changes; }));
    // Wrong kinds of control and unknown ids are refused.
    EXPECT_FALSE(dlg.onClicked(IDC_FLASH, [] {}));
    EXPECT_FALSE(dlg.onSelChange(IDC_START, [] {}));
    EXPECT_FALSE(dlg.onClicked(9999, [] {}));

    dlg.show();
    QTest::mouseClick(start, Qt::LeftButton);
    flash->setCurrentIndex(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 1);
}

TEST(Dialog, TimersRepeatAreReplacedByIdAndStopWhenKilled) {
    ui::Dialog dlg;
    int ticksA = 0, ticksB = 0;
    dlg.onTimer(7, 10, [&] { ++ticksA; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksA >= 2; }, 2000));
    // The same id again replaces the first timer.
    dlg.onTimer(7, 10, [&] { ++ticksB; });
    // No events run between the replacement and this copy, so any later rise in ticksA would come
    // from the old timer.
    const int frozenA = ticksA;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksB >= 2; }, 2000));
    EXPECT_EQ(ticksA, frozenA);

    EXPECT_TRUE(dlg.killTimer(7));
    EXPECT_FALSE(dlg.timerActive(7));
    EXPECT_FALSE(dlg.killTimer(7));
    const int frozenB = ticksB;
    // Five periods of the 10 ms timer, enough for a survivor to show itself.
    QTest::qWait(50);
    EXPECT_EQ(ticksB, frozenB);
}

TEST(Dialog, ATimerHandlerMayKillItsOwnTimer) {
    ui::Dialog dlg;
    int ticks = 0;
    dlg.onTimer(3, 5, [&] {
        ++ticks;
        dlg.killTimer(3);
    });
    // A loaded machine may be late with the first tick; wait for it, then
    // give a surviving timer room for several more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 1; }, 5000));
    QTest::qWait(60);
    EXPECT_EQ(ticks, 1);
}

// OnOK decides whether accept() may close the dialog; asked counts how often it was consulted.
class RefusingDialog : public ui::Dialog {
  public:
    bool allow = false;
    int asked = 0;
    bool OnOK() override {
        ++asked;
        return allow;
    }
};

TEST(Dialog, ARefusedOkKeepsTheModalDialogOpen) {
    RefusingDialog dlg;
    // Queued before exec() because exec() blocks; the lambda runs inside the modal loop. Its two
    // accept() calls, one refused and one allowed, give asked == 2.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.accept();  // refused
        EXPECT_TRUE(dlg.isVisible());
        dlg.allow = true;
        dlg.accept();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.asked, 2);
}

TEST(Dialog, NotificationsReachTheDialogAboveTheControl) {
    ui::Dialog dlg;
    auto* box = new QWidget(&dlg);
    // The label sits two levels below the dialog, so the notification has to climb past a plain
    // widget to find its handler.
    auto* label = new QWidget(box);
    dlg.addControl(55, label);
    int seen = 0;
    dlg.onNotify(55, 0x8200, [&] { ++seen; });
    EXPECT_TRUE(ui::Dialog::notifyParent(label, 0x8200));
    EXPECT_FALSE(ui::Dialog::notifyParent(label, 0x8201));
    EXPECT_EQ(seen, 1);
    QWidget orphan;
    EXPECT_FALSE(ui::Dialog::notifyParent(&orphan, 0x8200));
}

TEST(PageHost, PagesAreModelessTabsThatEscapeDoesNotClose) {
    ui::PageHost host;
    auto* test = new ui::Dialog;
    auto* parameter = new ui::Dialog;
    EXPECT_EQ(host.addPage(test, "Test"), 0);
    EXPECT_EQ(host.addPage(parameter, "Parameter"), 1);
    // A null page takes no tab, which is why the count is still 2 at the end.
    EXPECT_EQ(host.addPage(nullptr, "None"), -1);
    EXPECT_EQ(host.page(1), parameter);
    EXPECT_EQ(host.page(5), nullptr);
    EXPECT_EQ(host.findPage("Parameter"), 1);
    EXPECT_EQ(host.findPage("QC"), -1);
    EXPECT_TRUE(test->isPage());

    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_TRUE(test->isVisible());
    // Escape makes an ordinary QDialog reject itself and hide, so both the key and a direct
    // reject() are tried on the page.
    QTest::keyClick(test, Qt::Key_Escape);
    test->reject();
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(host.count(), 2);
}

TEST(StatusBar, PanesAreSetByIndexAndOthersRefused) {
    ui::StatusBar bar;
    // A width of 0 still makes a pane: three widths give the valid indexes 0 to 2, and 3 is the
    // first one refused.
    bar.setPanes({120, 0, 80});
    EXPECT_EQ(bar.paneCount(), 3);
    EXPECT_TRUE(bar.setPaneText(1, "Ready"));
    EXPECT_EQ(bar.paneText(1), "Ready");
    EXPECT_FALSE(bar.setPaneText(3, "x"));
    EXPECT_FALSE(bar.setPaneText(-1, "x"));
    EXPECT_EQ(bar.paneText(3), "");
    bar.setPanes({50});
    EXPECT_EQ(bar.paneCount(), 1);
    EXPECT_EQ(bar.paneText(0), "");
}

}  // namespace
