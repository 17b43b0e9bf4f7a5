/*
 * Drives a shown CHoverButton with synthetic Qt events and judges it mostly by the pixels it
 * paints. The Button fixture gives each widget test a black 120 by 48 button with a red caption,
 * and FindInk measures where one colour landed in a grab. A grab is a snapshot, so it has to be
 * taken after the state change it is meant to show. The tool-tip test sends help events through
 * RestOn instead and reads QToolTip, which the whole application shares.
 */
#include "controls/hover_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QToolTip>

#include "controls/string_table.h"

namespace {

using controls::CHoverButton;

// The bounding box of the pixels of one colour (within a small tolerance,
// for the edges of glyphs), and how many there are.
struct Ink {
    // Starts as a null rectangle, which united() ignores, so the first matching pixel becomes the
    // box by itself instead of stretching it from the origin.
    QRect box;
    int count = 0;
};
// A channel may differ by at most 7: for red (255, 0, 0) a pixel of (248, 7, 0) counts and (247,
// 0, 0) does not. With no match the box stays null and the count 0.
Ink FindInk(const QImage& image, QColor color) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 8 && std::abs(c.green() - color.green()) < 8 &&
                std::abs(c.blue() - color.blue()) < 8) {
                ink.box = ink.box.united(QRect(x, y, 1, 1));
                ++ink.count;
            }
        }
    }
    return ink;
}

struct Button {
    // Declared before the button, so it exists when the constructor passes its address on and is
    // destroyed after the button.
    QPixmap bitmap{120, 48};
    CHoverButton button;
    Button() {
        // A new QPixmap has undefined contents; black is also far from the caption colours FindInk
        // looks for.
        bitmap.fill(Qt::black);
        button.SetBitmaps(&bitmap);
        button.SetTextAndColors("P1", 60, 24, QColor(255, 0, 0), 16);
        button.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&button));
        // The pointer may start over the new window: begin with it away.
        leave();
    }
    QImage grab() { return button.grab().toImage(); }
    void enter() {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&button, &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&button, &e);
    }
};

TEST(HoverButton, TakesTheBitmapAndItsSizeButNotANullOne) {
    Button b;
    EXPECT_EQ(b.button.size(), QSize(120, 48));
    QPixmap empty;
    b.button.SetBitmaps(&empty);
    b.button.SetBitmaps(nullptr);
    EXPECT_EQ(b.button.size(), QSize(120, 48));
    // The caller's bitmap may go: the button keeps showing its own reference.
    {
        QPixmap green(30, 20);
        green.fill(Qt::green);
        b.button.SetBitmaps(&green);
    }
    EXPECT_EQ(b.button.size(), QSize(30, 20));
    EXPECT_EQ(b.grab().pixelColor(2, 2), QColor(Qt::green));
}

TEST(HoverButton, TheCaptionIsCentredOnItsPointWithItsTopHalfAFontAbove) {
    Button b;
    Ink ink = FindInk(b.grab(), QColor(255, 0, 0));
    ASSERT_GT(ink.count, 5);
    // Half of the 16-pixel font is 8, so the ink has to begin in rows 16 to 23 and end by row 32,
    // around the anchor at (60, 24).
    EXPECT_GE(ink.box.top(), 24 - 8);
    EXPECT_LT(ink.box.top(), 24);
    EXPECT_LE(ink.box.bottom(), 24 + 8);
    EXPECT_NEAR(ink.box.center().x(), 60, 2);
}

TEST(HoverButton, HoverAndLeaveChangeTheCaptionColour) {
    Button b;
    const QColor bright(14, 175, 255);
    EXPECT_FALSE(b.button.isHovered());
    EXPECT_EQ(FindInk(b.grab(), bright).count, 0);

    b.enter();
    EXPECT_TRUE(b.button.isHovered());
    QImage hovered = b.grab();
    EXPECT_GT(FindInk(hovered, bright).count, 5);
    EXPECT_EQ(FindInk(hovered, QColor(255, 0, 0)).count, 0);

    b.leave();
    EXPECT_FALSE(b.button.isHovered());
    QImage left = b.grab();
    EXPECT_EQ(FindInk(left, bright).count, 0);
    EXPECT_GT(FindInk(left, QColor(255, 0, 0)).count, 5);
}

TEST(HoverButton, APressedCaptionIsBrightAndMovesOnePixel) {
    Button b;
    Ink normal = FindInk(b.grab(), QColor(255, 0, 0));
    b.button.setDown(true);
    Ink pressed = FindInk(b.grab(), QColor(14, 175, 255));
    ASSERT_GT(pressed.count, 5);
    // Text and font are the same in both grabs, so the two boxes can be compared corner to corner.
    EXPECT_EQ(pressed.box.topLeft(), normal.box.topLeft() + QPoint(1, 1));
}

TEST(HoverButton, ADisabledButtonShowsItsCaptionGrey) {
    Button b;
    b.button.setEnabled(false);
    QImage image = b.grab();
    EXPECT_GT(FindInk(image, QColor(192, 192, 192)).count, 5);
    EXPECT_EQ(FindInk(image, QColor(255, 0, 0)).count, 0);
}

TEST(HoverButton, CaptionColourRules) {
    const QColor red(255, 0, 0), bright(14, 175, 255), grey(192, 192, 192);
    struct Case {
        bool pressed, hover, enabled;
        QColor expected;
    };
    // The last case fixes the precedence: pressed and hovered together give the bright colour even
    // when the button is disabled.
    for (const Case& c : {Case{false, false, true, red}, Case{false, false, false, grey},
                          Case{false, true, true, bright}, Case{true, false, true, bright},
                          Case{true, true, false, bright}}) {
        EXPECT_EQ(CHoverButton::CaptionColor(c.pressed, c.hover, c.enabled, red), c.expected)
            << c.pressed << c.hover << c.enabled;
    }
}

// What the tool-tip shows when the mouse rests on the button ("" for none).
QString RestOn(CHoverButton& button) {
    // Qt closes a tip after a short delay, so the old one may still be visible below; the accepted
    // flag is what tells that this event showed a tip.
    QToolTip::hideText();
    const QPoint at(5, 5);
    QHelpEvent rest(QEvent::ToolTip, at, button.mapToGlobal(at));
    QApplication::sendEvent(&button, &rest);
    // A button without a tip lets the event pass on unshown.
    return rest.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A tool-tip shows while it is active, with the text given by value or by
// its id in the string table; an id without text leaves the tip as it was.
TEST(HoverButton, ToolTipsShowTheirTextWhileActive) {
    Button b;
    EXPECT_EQ(RestOn(b.button), "") << "no tip until one is given";
    b.button.ActivateTooltip(true);
    EXPECT_EQ(RestOn(b.button), "");
    b.button.SetTooltipText("Port 1", true);
    EXPECT_EQ(RestOn(b.button), "Port 1");
    b.button.ActivateTooltip(false);
    EXPECT_EQ(RestOn(b.button), "");
    b.button.ActivateTooltip(true);
    EXPECT_EQ(RestOn(b.button), "Port 1");

    controls::AddResourceStrings({{9001, "From the table"}, {9002, ""}});
    b.button.SetTooltipTextById(9001, true);
    EXPECT_EQ(RestOn(b.button), "From the table");
    // 9002 has an empty text and 9999 is not among the added ids. Both calls pass false and the
    // tip still shows, so an id without text changes neither the text nor the activation.
    for (int empty : {9002, 9999}) {
        b.button.SetTooltipTextById(empty, false);
        EXPECT_EQ(RestOn(b.button), "From the table") << empty;
    }
    b.button.SetTooltipTextById(9001, false);
    EXPECT_EQ(RestOn(b.button), "");
    QToolTip::hideText();
}

TEST(HoverButton, MultiLineCaptionsWrapBelowTheTopMargin) {
    Button b;
    b.button.SetMultiLine();
    b.button.SetTextAndColors("Port 1 Ready to go", 0, 0, QColor(255, 0, 0), 16);
    Ink ink = FindInk(b.grab(), QColor(255, 0, 0));
    ASSERT_GT(ink.count, 5);
    // The anchor is (0, 0), where a single-line caption would be cut off at row 0; ink from row 14
    // down shows that the multi-line layout doesn't centre on that point.
    EXPECT_GE(ink.box.top(), 14);
}

}  // namespace
