// A hex editor over a private copy of a byte buffer: an offset column, a hex
// column of "XX " groups and a text column. Overwrites by nibble or character,
// inserts and deletes bytes, keeps a selection, and exchanges bytes with the
// clipboard as "BinaryData" and as text. User-interface thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QFont>
#include <cstdint>
#include <utility>
#include <vector>

namespace controls {

// The clipboard format that carries raw bytes (registered as "BinaryData").
extern const char* const kBinaryDataMime;

class CHexEdit : public QAbstractScrollArea {
  public:
    enum CaretColumn { OffsetColumn = 0, TextColumn = 1, HexHigh = 2, HexLow = 3 };

    explicit CHexEdit(QWidget* parent = nullptr);
    ~CHexEdit() override;

    // Takes a copy of length bytes; the caret starts on address (kept inside
    // the data), in the hex column.
    void SetData(const uint8_t* buffer, int length, int address = 0);
    void SetOptions(bool showOffsets, bool showHex, bool showText, bool longOffsets);
    // The number of bytes held (0 before any data).
    int GetDataLength() const;
    // Copies at most maximum bytes; returns the length, or 0 without data.
    int GetData(uint8_t* buffer, int maximum) const;
    int GetDataFrom(uint8_t* buffer, int maximum, int offset) const;
    void SetBytesPerRow(int count);
    void EnsureVisible(int address);
    std::pair<int, int> GetSelection() const { return {selStart_, selEnd_}; }
    void ShowCaretAt(int address);

    // Where the cell of address in column is drawn (viewport coordinates,
    // its top-left corner); the caret is placed the same way.
    QPoint cellPosition(int address, CaretColumn column);

    int caretAddress() const { return caret_; }
    CaretColumn caretColumn() const { return column_; }
    int topAddress() const { return top_; }
    int rowsShown() const { return rows_; }

    // The edit commands.
    void Clear();
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    void Undo() {}

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Hit {
        int address;
        CaretColumn column;
    };

    bool hasData() const { return hasData_; }
    bool hasSelection() const { return selStart_ >= 0 && selEnd_ >= 0; }
    void clearSelection() { selStart_ = selEnd_ = -1; }
    void normaliseSelection();
    void ensureLayout();
    void updateScrollBars();
    void setTop(int top);
    void scrollLineUp();
    void scrollLineDown();
    void move(int dx, int dy);
    void placeCaret();
    bool hit(QPoint p, Hit* out) const;
    void typeCharacter(char16_t c);
    void deleteRange(int start, int end);
    void insertBytes(int position, const QByteArray& bytes);
    void extendBegin(bool shift);
    void extendEnd(bool shift);
    void drawRow(class QPainter& p, int row, int address);

    QByteArray data_;
    bool hasData_ = false;
    int top_ = 0;
    int caret_ = 0;
    CaretColumn column_ = OffsetColumn;
    int selStart_ = -1, selEnd_ = -1;
    int bpr_ = 16;
    int rows_ = 0;
    bool showOffsets_ = true, showText_ = true, showHex_ = true, longOffsets_ = true;
    bool inKey_ = false;
    bool shortData_ = true;
    QFont font_;
    int lineHeight_ = 0, charWidth_ = 0;
    bool layoutDirty_ = true;
    int hexX_ = 0, textX_ = 0;
    int caretX_ = 0, caretY_ = 0;
    bool caretShown_ = false;
    bool settingScroll_ = false;
    // A press without Shift starts a drag selection once the mouse moves far enough.
    bool dragArmed_ = false;
    QPoint pressPoint_;
    Hit pressHit_{0, HexHigh};
};

}  // namespace controls
