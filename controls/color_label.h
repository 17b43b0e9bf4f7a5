// A static text that paints itself: text and background colours (solid or a
// left-to-right gradient), its own font description, sunken, border and
// transparent looks, blinking, 3-D and rotated text, and a link mode that
// opens an address or a mail address when clicked. Every setter returns the
// label so that calls chain. User-interface thread only.
#pragma once

#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace controls {

// The label's font description.
struct LogFont {
    int height = 0;  // pixels; negative: the glyphs alone
    int width = 0;
    int escapement = 0;  // tenths of a degree, counter-clockwise
    int orientation = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = 0;
    QString faceName;
};

// One band of a gradient: [left, right) filled with color.
struct GradientBand {
    int left, right;
    QColor color;
};
// The bands of a gradient from a (left) to b (right) over width pixels in at
// most n bands.
std::vector<GradientBand> GradientBands(int width, QColor a, QColor b, int n);

class CColorLabel : public QLabel {
  public:
    // The notification code a click sends the dialog when the label notifies.
    static constexpr int kLinkClicked = 0x8200;

    explicit CColorLabel(QWidget* parent = nullptr);
    ~CColorLabel() override;

    CColorLabel& SetBkColor(QColor color, QColor second = QColor(), bool gradient = false);
    CColorLabel& SetTextColor(QColor color);
    CColorLabel& SetText(const QString& text);
    CColorLabel& SetFontBold(bool on);
    CColorLabel& SetFontName(const QString& face, int charSet = 0);
    CColorLabel& SetFontUnderline(bool on);
    CColorLabel& SetFontItalic(bool on);
    CColorLabel& SetFontSize(int points);
    CColorLabel& SetSunken(bool on);
    CColorLabel& SetBorder(bool on);
    CColorLabel& SetTransparent(bool on);
    CColorLabel& FlashText(bool on);
    CColorLabel& FlashBackground(bool on);
    CColorLabel& SetLink(bool on, bool notifyParent);
    CColorLabel& SetLinkCursor(std::optional<QCursor> cursor);
    CColorLabel& Set3DText(bool on, int direction = 0);
    CColorLabel& SetRotationAngle(int degrees, bool rotate);
    CColorLabel& Set3DTextColor(QColor color);
    CColorLabel& SetLogFont(LogFont font);
    CColorLabel& SetMailLink(bool on, bool notifyParent);
    CColorLabel& SetLinkURL(const QString& url);

    const LogFont& logFont() const { return logFont_; }
    QColor textColor() const { return textColor_; }
    bool transparent() const { return transparent_; }
    bool blinking() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    void rebuildFont();
    void redraw();
    void startBlink(int mode);
    CColorLabel& flash(bool on, int mode);

    QColor textColor_;
    QColor color3d_ = Qt::white;
    std::optional<QColor> colorBrush_;
    LogFont logFont_;
    QFont displayFont_;
    bool blinkPhase_ = false;
    std::unique_ptr<QTimer> blinkTimer_;
    int linkMode_ = 0;  // 0 none, 1 address, 2 mail
    bool transparent_ = false;
    bool text3d_ = false;
    bool notify_ = false;
    bool rotate_ = false;
    int blinkMode_ = 0;  // 0 none, 1 text, 2 background
    std::optional<QCursor> linkCursor_;
    int direction3d_ = 0;
    bool gradient_ = false;
    QColor secondColor_;
    QColor bkColor_;
    QString linkUrl_;
};

}  // namespace controls
