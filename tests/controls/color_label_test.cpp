/*
 * Checks a label control that paints gradients, solid fills and styled text, and that can blink,
 * rotate and open links. The painting tests show the label, wait for its window and grab it into
 * an image, which they judge by exact pixels or by counts of matching ones. The link tests replace
 * the process-wide shell opener with a recorder and clear it before their locals go out of scope.
 */
#include "controls/color_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "ui/dialog.h"
#include "ui/shell_open.h"

namespace {

using controls::CColorLabel;
using controls::GradientBands;

template <class Pred>
int CountPixels(const QImage& image, Pred pred) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) n += pred(image.pixelColor(x, y));
    }
    return n;
}

// A pixel counts when each channel differs by less than 8, so (250, 5, 0) passes for pure red.
int CountNear(const QImage& image, QColor color) {
    return CountPixels(image, [&](QColor c) {
        return std::abs(c.red() - color.red()) < 8 && std::abs(c.green() - color.green()) < 8 &&
               std::abs(c.blue() - color.blue()) < 8;
    });
}

TEST(ColorLabel, GradientBandsSpanTheWidthFromOneColourToTheOther) {
    auto wide = GradientBands(250, QColor(255, 0, 0), QColor(0, 0, 255), 100);
    ASSERT_EQ(wide.size(), 100u);
    EXPECT_EQ(wide.front().left, 0);
    // 250 pixels in 100 bands is 2.5 each, cut to whole pixels, so the first band runs from 0 to
    // 2; each band starts where the one before ended, which leaves no gap.
    EXPECT_EQ(wide.front().right, 2);
    EXPECT_EQ(wide.front().color, QColor(255, 0, 0));
    EXPECT_EQ(wide.back().right, 250) << "the last band reaches the right edge";
    // The last band, index 99 of 100, is mixed at 99/100: red 255 - 252.45 gives 2 and blue 252.45
    // gives 252, so the end colour is not quite reached.
    EXPECT_EQ(wide.back().color, QColor(2, 0, 252));
    for (size_t i = 1; i < wide.size(); ++i) {
        EXPECT_EQ(wide[i].left, wide[i - 1].right);
        EXPECT_LE(wide[i].color.red(), wide[i - 1].color.red());
    }
    // With fewer pixels than bands asked for, the count drops to the width; a width of 0 gives no
    // band.
    auto narrow = GradientBands(40, QColor(255, 0, 0), QColor(0, 0, 255), 100);
    ASSERT_EQ(narrow.size(), 40u);
    for (const auto& band : narrow) EXPECT_EQ(band.right - band.left, 1);
    EXPECT_EQ(GradientBands(1, Qt::red, Qt::blue, 100).size(), 1u);
    EXPECT_TRUE(GradientBands(0, Qt::red, Qt::blue, 100).empty());
}

TEST(ColorLabel, PaintsItsGradientAndSolidBackgrounds) {
    CColorLabel label;
    label.resize(200, 30);
    label.SetBkColor(QColor(255, 0, 0), QColor(0, 0, 255), true);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    QImage image = label.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 15), QColor(255, 0, 0));
    // 200 pixels make 100 bands of 2, so column 199 lies in the last band and has its colour, not
    // pure blue.
    EXPECT_EQ(image.pixelColor(199, 15), QColor(2, 0, 252));
    EXPECT_LT(image.pixelColor(100, 15).red(), 140);
    EXPECT_GT(image.pixelColor(100, 15).red(), 115);

    label.SetBkColor(QColor(0, 128, 0));
    EXPECT_EQ(label.grab().toImage().pixelColor(100, 15), QColor(0, 128, 0));
}

TEST(ColorLabel, TheNoticeChainShowsBoldRedTextOverTheParent) {
    QWidget parent;
    parent.resize(300, 80);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    parent.setPalette(pal);
    auto* label = new CColorLabel(&parent);
    label->setGeometry(10, 10, 280, 60);
    label->SetText("BETA")
        .SetFontName("Verdana", 0)
        .SetTextColor(QColor(255, 0, 0))
        .SetFontBold(true)
        .SetTransparent(true)
        .SetFontSize(20);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(label->logFont().weight, 700);
    EXPECT_EQ(label->logFont().faceName, "Verdana");
    EXPECT_LT(label->logFont().height, 0);
    // The label spans x 10 to 289 and y 10 to 69, so (280, 65) is inside it but clear of the text.
    QImage image = parent.grab().toImage();
    // The parent shows through around the text, and the text is red.
    EXPECT_EQ(image.pixelColor(280, 65), QColor(0, 0, 128));
    EXPECT_GT(CountNear(image, QColor(255, 0, 0)), 30);
}

// A notice in a large size asks its layout for the room its text needs, so
// that the page never shows it cut off.
TEST(ColorLabel, ALargeNoticeAsksForTheRoomOfItsText) {
    CColorLabel label;
    const QSize before = label.sizeHint();
    label.SetText("BETA").SetFontName("Verdana", 0).SetFontBold(true).SetFontSize(40);
    // The height is negative, so its sign is turned; at the usual 96 dpi, 40 points are about 53
    // pixels.
    const int glyphs = -label.logFont().height;
    ASSERT_GT(glyphs, 40);
    EXPECT_GE(label.sizeHint().height(), glyphs);
    EXPECT_GT(label.sizeHint().width(), before.width());
    EXPECT_TRUE(label.SetTransparent(true).transparent());
    EXPECT_FALSE(label.SetTransparent(false).transparent());
}

TEST(ColorLabel, FlashingTextVanishesAndComesBackThenStays) {
    CColorLabel label;
    label.resize(120, 40);
    label.SetBkColor(QColor(255, 255, 255)).SetTextColor(QColor(0, 0, 0)).SetText("WWWW");
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    auto ink = [&] { return CountNear(label.grab().toImage(), QColor(0, 0, 0)); };
    ASSERT_GT(ink(), 10);

    label.FlashText(true);
    EXPECT_TRUE(label.blinking());
    EXPECT_EQ(ink(), 0) << "the blink starts in its off phase";
    // The blink runs on the event loop, so both phases are awaited with a limit: the text must
    // return, then vanish again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ink() > 10; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ink() == 0; }, 3000));

    label.FlashText(false);
    EXPECT_FALSE(label.blinking());
    EXPECT_GT(ink(), 10);
    // Stopping must leave the text visible for good; the wait gives a leftover blink tick time to
    // hide it.
    QTest::qWait(600);
    EXPECT_GT(ink(), 10);
}

TEST(ColorLabel, LinkClicksOpenOnlyAddresses) {
    std::vector<std::string> opened;
    // Records the address instead of opening it. The lambda holds a local by reference, so the
    // opener must be cleared before the test returns.
    ui::setShellOpener([&](const std::string& a) {
        opened.push_back(a);
        return true;
    });
    CColorLabel label;
    label.resize(200, 20);
    label.show();
    auto click = [&] { QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5)); };

    label.SetText("qa@example.com").SetMailLink(true, false);
    click();
    label.SetLink(true, false).SetLinkURL("https://example.com/help");
    click();
    // Without an address the label's own text is opened, and only when it is one.
    label.SetLinkURL("").SetText("www.example.com");
    click();
    label.SetText("rm -rf /");
    click();
    label.SetLink(false, false);
    click();
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:qa@example.com", "https://example.com/help",
                                                "http://www.example.com"}));
    ui::setShellOpener(nullptr);
}

TEST(ColorLabel, ANotifyingLinkTellsItsDialogInstead) {
    std::vector<std::string> opened;
    ui::setShellOpener([&](const std::string& a) {
        opened.push_back(a);
        return true;
    });
    ui::Dialog dlg;
    auto* label = new CColorLabel(&dlg);
    label->setGeometry(0, 0, 100, 20);
    dlg.addControl(1201, label);
    int notified = 0;
    // With the notify flag set, the click goes to the handler registered for control 1201, and the
    // opener must stay unused.
    dlg.onNotify(1201, CColorLabel::kLinkClicked, [&] { ++notified; });
    label->SetText("http://example.com").SetLink(true, true);
    dlg.show();
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(opened.empty());
    ui::setShellOpener(nullptr);
}

TEST(ColorLabel, RotatedTextRunsUpTheLabel) {
    CColorLabel label;
    label.resize(120, 120);
    label.SetBkColor(QColor(255, 255, 255)).SetTextColor(QColor(0, 0, 0)).SetText("MMMMMM");
    label.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    // A null QRect united with a pixel's rectangle gives that rectangle, so box grows from nothing
    // to the smallest one round the dark pixels.
    auto inkBox = [&] {
        QImage image = label.grab().toImage();
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).lightness() < 100) box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    QRect flat = inkBox();
    label.SetRotationAngle(90, true);
    // Escapement counts tenths of a degree, so 90 becomes 900.
    EXPECT_EQ(label.logFont().escapement, 900);
    QRect turned = inkBox();
    EXPECT_GT(flat.width(), flat.height());
    EXPECT_GT(turned.height(), turned.width());
    // Turned by 90 degrees, the text's old width becomes its height; 4 pixels allow for smoothing.
    EXPECT_NEAR(turned.height(), flat.width(), 4);
}

TEST(ColorLabel, ThreeDTextDrawsAShiftedCopy) {
    CColorLabel label;
    label.resize(120, 40);
    label.SetBkColor(QColor(0, 0, 0)).SetTextColor(QColor(255, 0, 0)).SetText("HHH");
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    // Glyph edges are smoothed: count the pixels where green clearly leads.
    auto green = [&] {
        return CountPixels(label.grab().toImage(),
                           [](QColor c) { return c.green() > 150 && c.red() < 60; });
    };
    EXPECT_EQ(green(), 0);
    label.Set3DText(true, 1).Set3DTextColor(QColor(0, 255, 0));
    EXPECT_GT(green(), 5);
}

}  // namespace
