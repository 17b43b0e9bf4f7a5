// A bitmap button that shows a caption over its bitmap and changes the
// caption's colour while the mouse rests on it or presses it. The pages show
// a port's state with it.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

namespace controls {

class CHoverButton : public QAbstractButton {
  public:
    explicit CHoverButton(QWidget* parent = nullptr);

    // Shows *bitmap in every state and takes its size; a null pointer or an
    // empty bitmap leaves everything as it was. The button keeps its own
    // reference, so the caller may replace or drop the bitmap afterwards.
    void SetBitmaps(const QPixmap* bitmap);
    // The caption, the point it is centred on (its top lies half the font
    // height above y), its colour in the normal state and the font height.
    void SetTextAndColors(const QString& caption, int x, int y, QColor color, int fontHeight);
    void SetFontHeight(int height) { fontHeight_ = height; }
    void SetFaceName(const QString& face) { faceName_ = face; }
    void SetFontWeight(int weight) { fontWeight_ = weight; }
    void SetMultiLine() { multiLine_ = true; }
    // The tip shown while the mouse rests on the button; an inactive tip
    // keeps its text for when it is activated again.
    void SetTooltipText(const QString& text, bool activate);
    // The text of a string-table id; an id without text changes nothing.
    void SetTooltipTextById(int stringId, bool activate);
    void ActivateTooltip(bool activate);

    bool isHovered() const { return hover_; }
    QString caption() const { return caption_; }

    // The caption's colour: pressed and hovered captions are bright blue, a
    // disabled button's normal caption grey.
    static QColor CaptionColor(bool pressed, bool hover, bool enabled, QColor normal);
    // The face used when none is set: the system's Japanese or western face.
    static QString DefaultFace();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    QSize sizeHint() const override;

  private:
    bool multiLine_ = false;
    QString faceName_;
    int fontHeight_ = 16;
    int fontWeight_ = 600;
    bool hover_ = false;
    QPixmap normal_, hoverBitmap_, pressed_;
    QString caption_;
    int captionX_ = 0, captionY_ = 0;
    QColor captionColor_ = Qt::black;
    QString tooltip_;
};

}  // namespace controls
