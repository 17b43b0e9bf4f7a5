/*
 * Draws a push button from a pixmap with a caption painted over it, recoloured as the mouse
 * enters, presses and leaves. The setters store bitmap, caption, colours and tip text. The enter
 * and leave handlers record the hover flag and ask for a repaint. paintEvent then combines that
 * flag with the button's own down and enabled states to pick the pixmap, the caption colour and a
 * small pressed offset.
 */
#include "controls/hover_button.h"

#include <QEnterEvent>
#include <QLocale>
#include <QPainter>

#include "controls/gdi_font.h"
#include "controls/string_table.h"

namespace controls {

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void CHoverButton::SetBitmaps(const QPixmap* bitmap) {
    if (!bitmap || bitmap->isNull()) return;
    // QPixmap shares its pixels between copies, so the three states cost one image until one of
    // them is changed.
    normal_ = hoverBitmap_ = pressed_ = *bitmap;
    resize(bitmap->size());
    update();
}

void CHoverButton::SetTextAndColors(const QString& caption, int x, int y, QColor color,
                                    int fontHeight) {
    caption_ = caption;
    captionX_ = x;
    captionY_ = y;
    captionColor_ = color;
    fontHeight_ = fontHeight;
    update();
}

void CHoverButton::SetTooltipText(const QString& text, bool activate) {
    tooltip_ = text;
    ActivateTooltip(activate);
}

void CHoverButton::SetTooltipTextById(int stringId, bool activate) {
    const QString text = LoadResourceString(stringId);
    if (!text.isEmpty()) SetTooltipText(text, activate);
}

void CHoverButton::ActivateTooltip(bool activate) {
    setToolTip(activate ? tooltip_ : QString());
}

QColor CHoverButton::CaptionColor(bool pressed, bool hover, bool enabled, QColor normal) {
    // Tested before the enabled state, so a disabled button under the mouse still gets the blue
    // caption.
    if (pressed || hover) return QColor(14, 175, 255);
    return enabled ? normal : QColor(192, 192, 192);
}

QString CHoverButton::DefaultFace() {
    return QLocale::system().language() == QLocale::Japanese ? "MS Sans Serif" : "Arial";
}

QSize CHoverButton::sizeHint() const {
    return normal_.isNull() ? QSize(64, 32) : normal_.size();
}

void CHoverButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CHoverButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CHoverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool pressed = isDown();
    const QPixmap& bitmap = pressed ? pressed_ : hover_ ? hoverBitmap_ : normal_;
    if (!bitmap.isNull()) p.drawPixmap(0, 0, bitmap);

    const QString face = faceName_.isEmpty() ? DefaultFace() : faceName_;
    p.setFont(MakeFont({face}, fontHeight_, fontWeight_));
    p.setPen(CaptionColor(pressed, hover_, isEnabled(), captionColor_));
    if (!multiLine_) {
        // Centred on x, its top half the font height above y.
        const int shift = pressed ? 1 : 0;
        // With y 20 and font height 16 the text starts at 12, or at 13 while pressed.
        const int top = captionY_ + shift - fontHeight_ / 2;
        const int x = captionX_ + shift;
        // Half the rectangle is the button width plus the text width, so a caption wider than the
        // button is not cut by it. A 64 pixel button and a 40 pixel caption give 104 on either
        // side of x.
        const int halfWidth = width() + p.fontMetrics().horizontalAdvance(caption_);
        p.drawText(QRect(x - halfWidth, top, 2 * halfWidth, std::abs(fontHeight_) * 2),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, caption_);
    } else {
        QRect r = rect();
        // Wrapped captions ignore the stored x and y: they are centred across the button from a
        // fixed top margin, and pressing moves them one pixel down.
        r.setTop(r.top() + (pressed ? 15 : 14));
        if (pressed) r.setLeft(r.left() + 1);
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption_);
    }
}

}  // namespace controls
