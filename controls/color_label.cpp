/*
 * Implements a QLabel that paints its background, text and frame itself instead of leaving them to
 * QLabel. Setters store state and see to a repaint where the look changes; those that touch the
 * font description also go through rebuildFont, which turns logFont_ into displayFont_ and hands
 * it to the label for sizing. paintEvent reads that state, and while something blinks a timer
 * flips blinkPhase_ and asks for another painting. A click ends in mousePressEvent, which either
 * notifies the dialog or opens an address.
 */
#include "controls/color_label.h"

#include <QApplication>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "controls/gdi_font.h"
#include "ui/dialog.h"
#include "ui/shell_open.h"

namespace controls {

// Cuts the width into equal bands and gives the last one whatever the division leaves: width 10 in
// 4 bands yields 0-2, 2-4, 4-6 and 6-10. A width or band count of zero or less gives no bands.
std::vector<GradientBand> GradientBands(int width, QColor a, QColor b, int n) {
    std::vector<GradientBand> bands;
    if (width <= 0 || n <= 0) return bands;
    // With no more bands than pixels, bandWidth below is at least 1.
    n = std::min(n, width);
    const int divisor = n < 2 ? 1 : n;
    // 8.8 fixed point per channel, stepping from a towards b.
    int r = a.red() * 256, g = a.green() * 256, bl = a.blue() * 256;
    // The fraction bits matter for close colours: from 0 to 50 in 100 bands the step is 50 * 256 /
    // 100 = 128, half a level, where whole levels would give 0. With two or more bands the last
    // one stays a step short of b.
    const int dr = (b.red() - a.red()) * 256 / divisor;
    const int dg = (b.green() - a.green()) * 256 / divisor;
    const int db = (b.blue() - a.blue()) * 256 / divisor;
    const int bandWidth = width / n;
    int left = 0;
    for (int i = 0; i < n; ++i) {
        const int right = i == n - 1 ? width : left + bandWidth;
        bands.push_back({left, right, QColor(r / 256, g / 256, bl / 256)});
        left = right;
        r += dr;
        g += dg;
        bl += db;
    }
    return bands;
}

CColorLabel::CColorLabel(QWidget* parent)
    : QLabel(parent), textColor_(QApplication::palette().color(QPalette::WindowText)) {
    setWordWrap(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The description starts from the font the label was given.
    const QFontInfo info(font());
    // Negative, so that MakeFont takes the number as the glyph size itself and does not scale it
    // down as a cell height.
    logFont_.height = -info.pixelSize();
    logFont_.weight = info.weight();
    logFont_.italic = info.italic();
    logFont_.underline = info.underline();
    logFont_.faceName = info.family();
    rebuildFont();
}

// Defined here because the header only declares QTimer, and destroying the unique_ptr needs the
// full type.
CColorLabel::~CColorLabel() = default;

// Must follow a change to the face, height, weight or style in logFont_, since painting uses
// displayFont_. MakeFont takes only the first three, so the styles are set on its result.
void CColorLabel::rebuildFont() {
    displayFont_ = MakeFont({logFont_.faceName}, logFont_.height, logFont_.weight);
    displayFont_.setItalic(logFont_.italic);
    displayFont_.setUnderline(logFont_.underline);
    displayFont_.setStrikeOut(logFont_.strikeOut);
    // The layout sizes the label by its own font: a large notice gets its room.
    setFont(displayFont_);
}

void CColorLabel::redraw() {
    // A transparent label shows its parent through: repaint both at once.
    repaint();
    if (parentWidget()) parentWidget()->update(geometry());
}

// A gradient leaves colorBrush_ empty and paintEvent works from the two stored colours; a solid
// colour goes into the brush. Until the first call the brush is empty and the palette's button
// colour is painted.
CColorLabel& CColorLabel::SetBkColor(QColor color, QColor second, bool gradient) {
    bkColor_ = color;
    secondColor_ = second;
    gradient_ = gradient;
    colorBrush_.reset();
    if (!gradient) colorBrush_ = color;
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetTextColor(QColor color) {
    textColor_ = color;
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetText(const QString& text) {
    setText(text);
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontBold(bool on) {
    logFont_.weight = on ? 700 : 400;
    rebuildFont();
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontName(const QString& face, int charSet) {
    logFont_.faceName = face;
    logFont_.charSet = charSet;
    rebuildFont();
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontUnderline(bool on) {
    logFont_.underline = on;
    rebuildFont();
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontItalic(bool on) {
    logFont_.italic = on;
    rebuildFont();
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetFontSize(int points) {
    // Points at the screen's resolution, as a point font of that size measures.
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // Adding 36, half of 72, rounds to the nearest pixel: 10 points at 96 dpi give (960 + 36) / 72
    // = 13. The lower limit of 1 matters because MakeFont leaves the size unset for a height of 0.
    logFont_.height = -std::max(1, (points * dpi + 36) / 72);
    logFont_.width = 0;
    rebuildFont();
    redraw();
    return *this;
}

// Shares the one frame style with SetBorder: the later call wins, and turning either off removes
// the other's frame too.
CColorLabel& CColorLabel::SetSunken(bool on) {
    setFrameStyle(on ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
    return *this;
}

CColorLabel& CColorLabel::SetBorder(bool on) {
    setFrameStyle(on ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    return *this;
}

CColorLabel& CColorLabel::SetTransparent(bool on) {
    transparent_ = on;
    redraw();
    return *this;
}

// Starts in the off phase, so the text or background is missing for the first 500 ms. The timer is
// created and connected once and then reused; a second connection would flip the phase twice per
// tick.
void CColorLabel::startBlink(int mode) {
    if (blinkTimer_) blinkTimer_->stop();
    blinkPhase_ = false;
    if (!blinkTimer_) {
        blinkTimer_ = std::make_unique<QTimer>();
        QObject::connect(blinkTimer_.get(), &QTimer::timeout, this, [this] {
            blinkPhase_ = !blinkPhase_;
            redraw();
        });
    }
    blinkTimer_->start(500);
    blinkMode_ = mode;
}

CColorLabel& CColorLabel::FlashText(bool on) {
    return flash(on, 1);
}

CColorLabel& CColorLabel::FlashBackground(bool on) {
    return flash(on, 2);
}

// Text and background share one timer and one blinkMode_, so starting one ends the other and
// switching either off stops both. Mode 0 makes paintEvent ignore the phase, so nothing stays
// hidden.
CColorLabel& CColorLabel::flash(bool on, int mode) {
    if (blinkTimer_) blinkTimer_->stop();
    if (on) {
        startBlink(mode);
    } else {
        blinkMode_ = 0;
    }
    redraw();
    return *this;
}

bool CColorLabel::blinking() const {
    return blinkTimer_ && blinkTimer_->isActive();
}

// Shares linkMode_ and notify_ with SetMailLink: the later call replaces the earlier, and passing
// false ends either kind.
CColorLabel& CColorLabel::SetLink(bool on, bool notifyParent) {
    linkMode_ = on ? 1 : 0;
    notify_ = notifyParent;
    return *this;
}

CColorLabel& CColorLabel::SetMailLink(bool on, bool notifyParent) {
    linkMode_ = on ? 2 : 0;
    notify_ = notifyParent;
    return *this;
}

CColorLabel& CColorLabel::SetLinkCursor(std::optional<QCursor> cursor) {
    linkCursor_ = std::move(cursor);
    if (linkCursor_) {
        setCursor(*linkCursor_);
    } else {
        unsetCursor();
    }
    return *this;
}

CColorLabel& CColorLabel::Set3DText(bool on, int direction) {
    text3d_ = on;
    direction3d_ = direction;
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetRotationAngle(int degrees, bool rotate) {
    // Kept in tenths of a degree, 90 as 900; paintEvent applies the angle only when rotate is set.
    logFont_.escapement = logFont_.orientation = degrees * 10;
    rotate_ = rotate;
    rebuildFont();
    redraw();
    return *this;
}

CColorLabel& CColorLabel::Set3DTextColor(QColor color) {
    color3d_ = color;
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetLogFont(LogFont font) {
    logFont_ = std::move(font);
    rebuildFont();
    redraw();
    return *this;
}

CColorLabel& CColorLabel::SetLinkURL(const QString& url) {
    linkUrl_ = url;
    return *this;
}

void CColorLabel::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect r = contentsRect();
    const QColor face = palette().color(QPalette::Button);
    if (!transparent_) {
        // While the background blinks, its off phase shows the plain face.
        const bool backgroundOff = blinkMode_ == 2 && !blinkPhase_;
        if (gradient_ && !backgroundOff) {
            for (const GradientBand& band : GradientBands(r.width(), bkColor_, secondColor_, 100)) {
                p.fillRect(QRect(r.left() + band.left, r.top(), band.right - band.left, r.height()),
                           band.color);
            }
        } else {
            p.fillRect(r, colorBrush_ && !backgroundOff ? *colorBrush_ : face);
        }
    }
    // While the text blinks, its off phase shows no text at all.
    const bool textOff = blinkMode_ == 1 && !blinkPhase_;
    if (!textOff && !text().isEmpty()) {
        p.setFont(displayFont_);
        const QString t = text();
        if (!rotate_) {
            int flags = Qt::TextExpandTabs;
            const Qt::Alignment a = alignment();
            if (a & Qt::AlignHCenter) {
                flags |= Qt::AlignHCenter;
            } else if (a & Qt::AlignRight) {
                flags |= Qt::AlignRight;
            } else {
                flags |= Qt::AlignLeft;
            }
            // Vertical centring implies a single line here, so the word wrap set in the
            // constructor counts only for text drawn from the top.
            if ((a & Qt::AlignVCenter) && !t.contains("\r\n")) {
                flags |= Qt::AlignVCenter | Qt::TextSingleLine;
            } else {
                flags |= Qt::AlignTop;
                if (wordWrap()) flags |= Qt::TextWordWrap;
            }
            p.setPen(textColor_);
            p.drawText(r, flags, t);
            if (text3d_) {
                // The second copy lies over the first, one pixel up and left for direction 0, down
                // and right otherwise.
                const int d = direction3d_ == 0 ? -1 : 1;
                p.setPen(color3d_);
                p.drawText(r.translated(d, d), flags, t);
            }
        } else {
            p.setPen(textColor_);
            // Rotated text is centred by its width on the label's middle; alignment and wrapping
            // do not apply. The angle is negated because QPainter turns clockwise.
            p.translate(r.center());
            p.rotate(-logFont_.escapement / 10.0);
            const int w = p.fontMetrics().horizontalAdvance(t);
            p.drawText(-w / 2, 0, t);
        }
    }
    QFrame::drawFrame(&p);
    (void)e;
}

void CColorLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && linkMode_ != 0) {
        // Notifying takes precedence, and then nothing is opened here. Otherwise an address link
        // opens linkUrl_, or the label's own text when that is empty, and a mail link uses the
        // text.
        if (notify_) {
            ui::Dialog::notifyParent(this, kLinkClicked);
        } else if (linkMode_ == 1) {
            ui::ShellOpen((linkUrl_.isEmpty() ? text() : linkUrl_).toStdString());
        } else {
            ui::ShellOpen("mailto:" + text().toStdString());
        }
    }
    QLabel::mousePressEvent(e);
}

}  // namespace controls
