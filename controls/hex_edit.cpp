/*
 * Shows a block of bytes as offsets, hex digits and text in a scrolling view, and edits its own
 * copy of them. Positions are byte addresses: top_ is the first byte shown, caret_ the byte being
 * edited, column_ the part of the row the caret is in, and selStart_ to selEnd_ a range that may
 * run backwards until normaliseSelection orders it. Changes to data or options mark the layout
 * dirty, and ensureLayout recomputes it before the next use. Scrolling goes through setTop, and
 * placeCaret turns the caret's address into pixels for paintEvent.
 */
#include "controls/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace controls {

// Qt's name for a Windows clipboard format called BinaryData. Copy and Paste must agree on it,
// since it carries the raw bytes that the text form cannot give back.
const char* const kBinaryDataMime = "application/x-qt-windows-mime;value=\"BinaryData\"";

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Plain ASCII only, 0x20 to 0x7E; drawRow and Copy put a dot for other bytes.
bool Printable(uint8_t b) {
    return b >= 0x20 && b < 0x7F;
}

}  // namespace

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Sideways scrolling is not handled: the columns are laid out to fit.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    font_.setFamilies({"Courier New", "DejaVu Sans Mono", "Liberation Mono", "Monospace"});
    font_.setStyleHint(QFont::TypeWriter);
    font_.setFixedPitch(true);
    updateScrollBars();
}

CHexEdit::~CHexEdit() = default;

// Copies the bytes, so the caller keeps its buffer. A null buffer or negative length means no
// data, which turns off painting and editing; a length of 0 with a buffer is valid, empty data
// that can still be inserted into.
void CHexEdit::SetData(const uint8_t* buffer, int length, int address) {
    if (!buffer || length < 0) {
        data_.clear();
        hasData_ = false;
    } else {
        data_ = QByteArray(reinterpret_cast<const char*>(buffer), length);
        hasData_ = true;
    }
    // The start address must lie inside the data, or nothing would be shown.
    const int last = std::max(0, static_cast<int>(data_.size()) - 1);
    // The address becomes the first byte shown and need not be a multiple of the row length: with
    // address 5, byte 5 stands in the first column.
    top_ = caret_ = std::clamp(address, 0, last);
    caretX_ = caretY_ = 0;
    column_ = HexHigh;
    clearSelection();
    layoutDirty_ = true;
    ensureLayout();
    placeCaret();
    viewport()->update();
}

void CHexEdit::SetOptions(bool showOffsets, bool showHex, bool showText, bool longOffsets) {
    showOffsets_ = showOffsets;
    showHex_ = showHex;
    showText_ = showText;
    longOffsets_ = longOffsets;
    layoutDirty_ = true;
    viewport()->update();
}

int CHexEdit::GetDataLength() const {
    return static_cast<int>(data_.size());
}

int CHexEdit::GetData(uint8_t* buffer, int maximum) const {
    return GetDataFrom(buffer, maximum, 0);
}

// Copies at most maximum bytes from offset, but returns the length of all the data, not the number
// copied. A null buffer therefore just asks for the size, and an offset outside the data copies
// nothing.
int CHexEdit::GetDataFrom(uint8_t* buffer, int maximum, int offset) const {
    if (!hasData_) return 0;
    const int length = GetDataLength();
    if (buffer && offset >= 0 && offset <= length && maximum > 0) {
        const int n = std::min(maximum, length - offset);
        std::copy_n(data_.constData() + offset, n, reinterpret_cast<char*>(buffer));
    }
    return length;
}

void CHexEdit::SetBytesPerRow(int count) {
    // Rows and columns are found by dividing by bpr_, so it must not be 0.
    bpr_ = std::max(1, count);
    layoutDirty_ = true;
    viewport()->update();
}

void CHexEdit::EnsureVisible(int address) {
    ensureLayout();
    if (address >= top_ && address <= top_ + rows_ * bpr_) return;
    // Puts the address about a third of the way down: with 16 bytes per row and 12 rows, address
    // 1000 starts its row at 992, and 4 rows less makes the top 928.
    setTop(std::max(0, address - address % bpr_ - (rows_ / 3) * bpr_));
    viewport()->update();
}

// Draws the caret at another address without moving the editing position. The next placeCaret puts
// it back at caret_.
void CHexEdit::ShowCaretAt(int address) {
    const int saved = caret_;
    caret_ = address;
    placeCaret();
    caret_ = saved;
}

void CHexEdit::normaliseSelection() {
    if (selStart_ > selEnd_) std::swap(selStart_, selEnd_);
}

// Derives the column positions, row height and row count from the font, the options and the
// viewport. Does nothing without data, so code that divides by the cell sizes must check hasData_
// first.
void CHexEdit::ensureLayout() {
    if (!layoutDirty_ || !hasData_) return;
    QFont base = font();
    // A font set in points reports a pixel size of -1, so the point size is used then.
    if (base.pixelSize() > 0) {
        font_.setPixelSize(base.pixelSize());
    } else {
        font_.setPointSizeF(base.pointSizeF());
    }
    QFontMetrics fm(font_);
    // Cells are whole pixels at least as wide as a glyph, so that nothing overlaps.
    charWidth_ = std::max(
        1, static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0')))));
    lineHeight_ = std::max(1, fm.height());
    // Eight or four digits plus a blank. With long offsets, 16 bytes per row and cells 8 pixels
    // wide, the hex part starts at 72 and the text at 72 + 48 * 8 = 456.
    const int offsetChars = showOffsets_ ? (longOffsets_ ? 9 : 5) : 0;
    hexX_ = offsetChars * charWidth_;
    textX_ = hexX_ + (showHex_ ? bpr_ * 3 * charWidth_ : 0);
    const int length = GetDataLength();
    rows_ = viewport()->height() / lineHeight_;
    shortData_ = false;
    // When the data does not fill the view, the row count comes from the data instead, and
    // shortData_ records that its last row is incomplete.
    if (rows_ * bpr_ > length) {
        rows_ = (length + bpr_ / 2) / bpr_;
        if (length % bpr_ != 0) {
            shortData_ = true;
            ++rows_;
        }
    }
    layoutDirty_ = false;
    updateScrollBars();
}

// The bar counts rows, not bytes. Setting its range or value calls scrollContentsBy, and
// settingScroll_ keeps that from being taken for a scroll by the user.
void CHexEdit::updateScrollBars() {
    QScrollBar* bar = verticalScrollBar();
    settingScroll_ = true;
    const int lines = hasData_ ? GetDataLength() / bpr_ : 0;
    const int maximum = std::max(0, lines - rows_);
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(1, rows_));
    bar->setSingleStep(1);
    bar->setValue(top_ / bpr_);
    // Kept visible, disabled when nothing can scroll.
    bar->setEnabled(maximum > 0);
    settingScroll_ = false;
}

// The one place where the view scrolls after SetData. Only the lower limit is enforced here; the
// upper one is left to the callers.
void CHexEdit::setTop(int top) {
    top = std::max(0, top);
    const int delta = top - top_;
    top_ = top;
    // Scrolling by mouse or scroll bar takes the caret along; keys place it themselves.
    if (!inKey_ && hasData_ && GetDataLength() > 0) {
        caret_ = std::clamp(caret_ + delta, 0, GetDataLength() - 1);
    }
    // Without the flag, setValue would come back here through scrollContentsBy.
    settingScroll_ = true;
    verticalScrollBar()->setValue(top_ / bpr_);
    settingScroll_ = false;
    placeCaret();
    viewport()->update();
}

void CHexEdit::scrollLineUp() {
    if (top_ > 0) setTop(top_ - bpr_);
}

void CHexEdit::scrollLineDown() {
    if (top_ < GetDataLength() - rows_ * bpr_) setTop(top_ + bpr_);
}

void CHexEdit::scrollContentsBy(int, int) {
    if (settingScroll_) return;
    setTop(verticalScrollBar()->value() * bpr_);
}

// Gives the top left corner of a byte's cell, in pixels. With 16 bytes per row, top_ + 18 is row
// 1, position 2: its high digit is 6 cells right of hexX_, its low digit 7, its character 2 cells
// right of textX_. The address must not lie before top_.
QPoint CHexEdit::cellPosition(int address, CaretColumn column) {
    ensureLayout();
    const int rel = address - top_;
    const int row = rel / bpr_, p = rel % bpr_;
    switch (column) {
        case OffsetColumn:
            return {0, row * lineHeight_};
        case TextColumn:
            return {textX_ + p * charWidth_, row * lineHeight_};
        case HexHigh:
            return {hexX_ + 3 * p * charWidth_, row * lineHeight_};
        case HexLow:
            break;
    }
    return {hexX_ + (3 * p + 1) * charWidth_, row * lineHeight_};
}

// Call it after changing caret_, column_ or top_. A caret scrolled out of the viewport keeps its
// address but is not shown.
void CHexEdit::placeCaret() {
    caretShown_ = false;
    if (caret_ >= top_ && hasData_) {
        const QPoint at = cellPosition(caret_, column_);
        caretX_ = at.x();
        caretY_ = at.y();
        caretShown_ = viewport()->rect().contains(at);
    }
    viewport()->update();
}

// Moves the caret by dx steps and dy rows. In the hex part a step is one digit, so going right
// from a high digit stays on the byte and from a low digit reaches the next; in the text part a
// step is one byte. From the offset column nothing moves.
void CHexEdit::move(int dx, int dy) {
    if (column_ == OffsetColumn) return;
    const int old = caret_;
    if (column_ == TextColumn) {
        caret_ += dx + dy * bpr_;
    } else {
        if (dx > 0) {
            if (column_ == HexHigh) {
                column_ = HexLow;
            } else {
                column_ = HexHigh;
                ++caret_;
            }
        } else if (dx < 0) {
            if (column_ == HexHigh) {
                column_ = HexLow;
                --caret_;
            } else {
                column_ = HexHigh;
            }
        }
        caret_ += dy * bpr_;
    }
    // Moving before the data stops at byte 0, while moving past its end leaves the caret on its
    // old byte. The view then follows by one row at most, so longer jumps set the top themselves.
    if (caret_ < 0) caret_ = 0;
    if (caret_ >= GetDataLength()) caret_ = old;
    if (caret_ < top_) scrollLineUp();
    if (caret_ >= top_ + rows_ * bpr_) scrollLineDown();
    placeCaret();
}

// Finds the byte and column under a point, and returns false without touching out when there is
// none. A click on an offset gives the first byte of that row.
bool CHexEdit::hit(QPoint pt, Hit* out) const {
    if (!hasData_ || charWidth_ <= 0 || lineHeight_ <= 0 || pt.x() < 0 || pt.y() < 0) {
        return false;
    }
    const int cell = pt.x() / charWidth_;
    const int row = pt.y() / lineHeight_;
    const int length = GetDataLength();
    const int rowAddress = top_ + row * bpr_;
    if (row > rows_ || rowAddress >= length) return false;
    int byte = -1;
    CaretColumn column = OffsetColumn;
    if (showOffsets_ && cell < (longOffsets_ ? 8 : 4)) {
        *out = {rowAddress, OffsetColumn};
        return true;
    }
    const int r = cell - hexX_ / charWidth_;
    const int j = cell - textX_ / charWidth_;
    // Each byte takes three cells: high digit, low digit, gap. Cell 7 is the low digit of byte 2,
    // and cell 8, the gap after it, counts as the high digit of byte 3. The limit leaves out the
    // gap after the last byte, which has no byte to its right.
    if (showHex_ && r >= 0 && r <= 3 * bpr_ - 2) {
        byte = r / 3 + (r % 3 == 2 ? 1 : 0);
        column = r % 3 == 1 ? HexLow : HexHigh;
    } else if (showText_ && j >= 0 && j < bpr_) {
        byte = j;
        column = TextColumn;
    } else {
        return false;
    }
    // A cell past the end of the data's last row lands on the last byte.
    *out = {std::min(rowAddress + byte, length - 1), column};
    return true;
}

// Out-of-range ends are clamped, and an end before start removes nothing, so the selection has to
// be in order before it is passed in. The caret may be left one past the last byte. Callers see to
// the caret and the repaint.
void CHexEdit::deleteRange(int start, int end) {
    const int length = GetDataLength();
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    data_.remove(start, end - start);
    clearSelection();
    if (caret_ > GetDataLength()) {
        caret_ = GetDataLength();
        placeCaret();
    }
    layoutDirty_ = true;
}

// A position equal to the length appends. The caret keeps its address, so it then stands on the
// first inserted byte if that was the position.
void CHexEdit::insertBytes(int position, const QByteArray& bytes) {
    data_.insert(std::clamp(position, 0, GetDataLength()), bytes);
    clearSelection();
    layoutDirty_ = true;
}

// Overwrites the byte under the caret and never lengthens the data; with the caret past the end
// nothing changes.
void CHexEdit::typeCharacter(char16_t c) {
    clearSelection();
    if (caret_ >= 0 && caret_ < GetDataLength()) {
        char& byte = data_[caret_];
        if (column_ == TextColumn) {
            if (c <= 0xFF) {
                byte = static_cast<char>(c);
                move(1, 0);
            }
        } else if (column_ == HexHigh || column_ == HexLow) {
            int nibble = -1;
            if (c >= '0' && c <= '9') nibble = c - '0';
            if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
            if (nibble >= 0) {
                const auto value = static_cast<uint8_t>(byte);
                // Only the digit under the caret is replaced: typing a on the high digit of 0x3C
                // gives 0x0C | 0xA0 = 0xAC, and the caret goes on to the low digit.
                byte = static_cast<char>(column_ == HexHigh ? (value & 0x0F) | (nibble << 4)
                                                            : (value & 0xF0) | nibble);
                move(1, 0);
            }
        }
    }
    viewport()->update();
}

// Goes before a caret movement, with extendEnd after it. With Shift it anchors a new selection at
// the old caret, or keeps the anchor of an existing one; without Shift it drops the selection.
void CHexEdit::extendBegin(bool shift) {
    if (shift) {
        if (!hasSelection()) selStart_ = caret_;
    } else if (hasSelection()) {
        clearSelection();
        viewport()->update();
    }
}

void CHexEdit::extendEnd(bool shift) {
    if (!shift) return;
    selEnd_ = caret_;
    caretShown_ = false;
    viewport()->update();
}

bool CHexEdit::event(QEvent* e) {
    // The control takes every key, Tab included, as an edit control that asks
    // its dialog for all keys does.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    // Accepting the override keeps shortcuts elsewhere in the window from taking the key, which
    // then arrives as an ordinary key press.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

// Works in stages: movement and editing keys first, then Ctrl combinations, then Backspace, and
// last the key's own text. Each key is accepted, even without data, so none goes on to the parent.
void CHexEdit::keyPressEvent(QKeyEvent* e) {
    e->accept();
    if (!hasData_) return;
    ensureLayout();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int length = GetDataLength();
    bool handled = true;
    // While this is set, setTop leaves the caret alone, because the cases below place it
    // themselves.
    inKey_ = true;
    switch (e->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            column_ = column_ == HexHigh || column_ == HexLow ? TextColumn : HexHigh;
            placeCaret();
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            extendBegin(shift);
            const int page = rows_ * bpr_;
            if (e->key() == Qt::Key_PageUp) {
                setTop(std::max(0, top_ - page));
            } else {
                // Stops where the last page fills the view: with 512 bytes, a page of 160 and top
                // 320, the new top is 352, not 480. The outer maximum keeps short data from
                // scrolling backwards.
                setTop(std::max(top_, std::min(top_ + page, length - page)));
            }
            move(0, 0);
            extendEnd(shift);
            break;
        }
        case Qt::Key_Home:
            extendBegin(shift);
            if (ctrl) {
                setTop(0);
                caret_ = 0;
            } else {
                // Back to a multiple of the row length: 37 becomes 32 with 16 bytes per row. End
                // goes the other way, to 47 or the last byte.
                caret_ -= caret_ % bpr_;
            }
            move(0, 0);
            extendEnd(shift);
            break;
        case Qt::Key_End:
            extendBegin(shift);
            if (ctrl) {
                caret_ = std::max(0, length - 1);
                int thumb = std::max(0, (length + bpr_ / 2) / bpr_ - rows_);
                if (!shift && shortData_) thumb = 0;
                setTop(thumb * bpr_);
            } else {
                caret_ = std::min(caret_ - caret_ % bpr_ + bpr_ - 1, std::max(0, length - 1));
            }
            move(0, 0);
            extendEnd(shift);
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down: {
            extendBegin(shift);
            const int k = e->key();
            move(k == Qt::Key_Left    ? -1
                 : k == Qt::Key_Right ? 1
                                      : 0,
                 k == Qt::Key_Up     ? -1
                 : k == Qt::Key_Down ? 1
                                     : 0);
            extendEnd(shift);
            // The end of a selection is exclusive, so in the hex part one is added to take in the
            // byte under the caret. Shift+Right on the high digit of byte 10 only reaches its low
            // digit, yet selects 10 to 11, the whole byte.
            if (shift && (k == Qt::Key_Right || k == Qt::Key_Down) &&
                (column_ == HexHigh || column_ == HexLow)) {
                selEnd_ = caret_ + 1;
            }
            break;
        }
        case Qt::Key_Insert: {
            // Inserts as many zero bytes as are selected, or one without a selection. The count is
            // taken first because insertBytes clears the selection; the selected bytes themselves
            // stay.
            const int count = selEnd_ - selStart_ >= 1 ? selEnd_ - selStart_ : 1;
            insertBytes(caret_, QByteArray(count, '\0'));
            viewport()->update();
            break;
        }
        case Qt::Key_Delete:
            if (!hasSelection()) {
                if (caret_ < length) deleteRange(caret_, caret_ + 1);
                viewport()->update();
            } else {
                Clear();
            }
            break;
        default:
            handled = false;
            break;
    }
    inKey_ = false;
    if (handled) return;

    if (ctrl) {
        switch (e->key()) {
            case Qt::Key_C:
                if (hasSelection()) Copy();
                return;
            case Qt::Key_V:
                Paste();
                return;
            case Qt::Key_X:
                if (hasSelection()) Cut();
                return;
            case Qt::Key_Z:
                return;
            default:
                break;
        }
        // Other Ctrl+letter keys type their control code, as the character
        // message would carry it.
        if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
            // Ctrl+A gives code 1, for example. Such a code is written in the text column only, as
            // it is no hex digit.
            typeCharacter(static_cast<char16_t>(e->key() - Qt::Key_A + 1));
            return;
        }
    }
    // Has to come before the text below, since Backspace carries a control character that would be
    // typed into the data.
    if (e->key() == Qt::Key_Backspace) {
        if (caret_ > 0) {
            --caret_;
            deleteRange(caret_, caret_ + 1);
            placeCaret();
        }
        viewport()->update();
        return;
    }
    const QString text = e->text();
    if (text.isEmpty()) return;
    typeCharacter(text.at(0).unicode());
}

void CHexEdit::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton || !hasData_) return;
    ensureLayout();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // The anchor is the caret from before the click, so it must be taken before caret_ changes.
    if (shift) selStart_ = caret_;
    Hit h;
    if (hit(e->position().toPoint(), &h)) {
        caret_ = h.address;
        column_ = h.column;
        placeCaret();
    }
    if (shift) {
        selEnd_ = caret_ + (column_ == HexHigh || column_ == HexLow ? 1 : 0);
        viewport()->update();
    } else {
        dragArmed_ = true;
        pressPoint_ = e->position().toPoint();
        if (hasSelection()) {
            clearSelection();
            viewport()->update();
        }
    }
    if (!hasSelection()) placeCaret();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton) || !hasData_) return;
    QPoint pt = e->position().toPoint();
    // A selection starts only once the mouse has moved the drag distance, so a slightly unsteady
    // click just places the caret. It is anchored at the caret set by the press.
    if (dragArmed_ && !hasSelection()) {
        if ((pt - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
        selStart_ = selEnd_ = caret_;
    }
    if (selStart_ < 0) return;
    // Above or below the view, each mouse movement scrolls one row, and the point is pulled back
    // to the edge so that hit still finds a row.
    if (pt.y() < 0) {
        scrollLineUp();
        pt.setY(0);
    } else if (pt.y() >= viewport()->height()) {
        scrollLineDown();
        pt.setY(viewport()->height() - 1);
    }
    Hit h;
    if (!hit(pt, &h)) return;
    const int end = h.address + (h.column == HexHigh || h.column == HexLow ? 1 : 0);
    caretShown_ = false;
    if (end != selEnd_) {
        selEnd_ = end;
        viewport()->update();
    }
}

void CHexEdit::mouseReleaseEvent(QMouseEvent*) {
    dragArmed_ = false;
}

// Swallows the double click, so its second press neither moves the caret nor starts a selection.
void CHexEdit::mouseDoubleClickEvent(QMouseEvent*) {}

void CHexEdit::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    if (hasData_ && !hasSelection()) placeCaret();
}

void CHexEdit::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void CHexEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    const bool selection = hasData_ && hasSelection();
    menu.addAction(tr("&Undo"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, [this] { Cut(); })->setEnabled(selection);
    menu.addAction(tr("&Copy"), this, [this] { Copy(); })->setEnabled(selection);
    menu.addAction(tr("&Paste"), this, [this] { Paste(); })->setEnabled(hasData_);
    menu.addAction(tr("&Delete"), this, [this] { Clear(); })->setEnabled(selection);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, [this] { SelectAll(); })->setEnabled(hasData_);
    menu.exec(e->globalPos());
}

// Removes the selected bytes without touching the clipboard, and leaves the caret where they
// began.
void CHexEdit::Clear() {
    if (!hasData_ || !hasSelection()) return;
    normaliseSelection();
    caret_ = selStart_;
    deleteRange(selStart_, selEnd_);
    placeCaret();
    viewport()->update();
}

void CHexEdit::Copy() {
    if (!hasData_ || !hasSelection()) return;
    normaliseSelection();
    const int start = std::clamp(selStart_, 0, GetDataLength());
    const int end = std::clamp(selEnd_, start, GetDataLength());
    if (end <= start) return;
    const QByteArray bytes = data_.mid(start, end - start);
    QString text;
    text.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        // The text form follows the caret's column: bytes 41 and 0A become "A." from the text part
        // and "41 0A " otherwise.
        if (column_ == TextColumn) {
            text += Printable(b) ? QChar(b) : QChar('.');
        } else {
            text += QChar(kHexDigits[b >> 4]);
            text += QChar(kHexDigits[b & 0x0F]);
            text += QChar(' ');
        }
    }
    auto* mime = new QMimeData;
    mime->setData(kBinaryDataMime, bytes);
    mime->setText(text);
    // The clipboard takes ownership of the object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void CHexEdit::Cut() {
    if (!hasData_ || !hasSelection()) return;
    // Copy has to come first, not only to save the bytes: it also puts the selection in order, and
    // deleteRange would remove nothing from a backwards one.
    Copy();
    deleteRange(selStart_, selEnd_);
    placeCaret();
    viewport()->update();
}

// Prefers the raw bytes and falls back to text, whose characters are inserted as they are: the
// text "41" adds two bytes, 0x34 and 0x31. A selection is replaced.
void CHexEdit::Paste() {
    if (!hasData_) return;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime) return;
    QByteArray bytes;
    if (mime->hasFormat(kBinaryDataMime)) {
        bytes = mime->data(kBinaryDataMime);
    } else if (mime->hasText()) {
        // The text's own characters, without a terminator.
        bytes = mime->text().toLatin1();
    } else {
        return;
    }
    const int saved = caret_;
    if (hasSelection()) {
        normaliseSelection();
        // Kept aside because deleteRange clears the selection.
        const int start = selStart_;
        deleteRange(selStart_, selEnd_);
        insertBytes(start, bytes);
    } else {
        // On a low digit the bytes go in after the current byte, otherwise before it.
        insertBytes(caret_ + (column_ == HexLow ? 1 : 0), bytes);
    }
    caret_ = std::min(saved, std::max(0, GetDataLength() - 1));
    placeCaret();
    viewport()->update();
}

void CHexEdit::SelectAll() {
    if (!hasData_) return;
    selStart_ = 0;
    selEnd_ = GetDataLength();
    caretShown_ = false;
    viewport()->update();
}

// Draws one row, where row counts from the top of the viewport and address is its first byte. Both
// loops stop at the end of the data, so the last row may be short.
void CHexEdit::drawRow(QPainter& p, int row, int address) {
    const QFontMetrics fm(font_);
    const int baseline = row * lineHeight_ + fm.ascent();
    const int length = GetDataLength();
    const QColor text = palette().color(QPalette::Active, QPalette::Text);
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor highlightText = palette().color(QPalette::Active, QPalette::HighlightedText);
    p.setPen(text);
    if (showOffsets_) {
        p.drawText(
            0, baseline,
            QString::asprintf(longOffsets_ ? "%08X" : "%04X", static_cast<unsigned>(address)));
    }
    int selLo = -1, selHi = -1;
    if (hasSelection()) {
        // Sorted into local copies, because during a drag the selection may run backwards and
        // painting must not change it.
        selLo = std::min(selStart_, selEnd_);
        selHi = std::max(selStart_, selEnd_);
    }
    // Just one part is highlighted, the one the caret is in, which is also the form Copy puts on
    // the clipboard as text.
    const bool hexSelected = selLo >= 0 && (column_ == HexHigh || column_ == HexLow);
    const bool textSelected = selLo >= 0 && column_ == TextColumn;
    if (showHex_) {
        // Each group sits on its own cells, where the caret and clicks expect it.
        for (int i = 0; i < bpr_ && address + i < length; ++i) {
            const auto b = static_cast<uint8_t>(data_[address + i]);
            const bool in = hexSelected && address + i >= selLo && address + i < selHi;
            const QRect cell(hexX_ + 3 * i * charWidth_, row * lineHeight_, 3 * charWidth_,
                             lineHeight_);
            if (in) p.fillRect(cell, highlight);
            p.setPen(in ? highlightText : text);
            p.drawText(cell.left(), baseline, QString(QChar(kHexDigits[b >> 4])));
            p.drawText(cell.left() + charWidth_, baseline, QString(QChar(kHexDigits[b & 0x0F])));
        }
    }
    if (showText_) {
        for (int i = 0; i < bpr_ && address + i < length; ++i) {
            const auto b = static_cast<uint8_t>(data_[address + i]);
            const bool in = textSelected && address + i >= selLo && address + i < selHi;
            const QRect cell(textX_ + i * charWidth_, row * lineHeight_, charWidth_, lineHeight_);
            if (in) p.fillRect(cell, highlight);
            p.setPen(in ? highlightText : text);
            p.drawText(cell.left(), baseline, QString(Printable(b) ? QChar(b) : QChar('.')));
        }
    }
}

void CHexEdit::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    if (!hasData_) return;
    ensureLayout();
    p.setFont(font_);
    // Whole rows only: a height of 100 with rows of 15 gives 90, so six rows are drawn and no
    // seventh is cut off.
    const int drawable = viewport()->height() / lineHeight_ * lineHeight_;
    const int length = GetDataLength();
    for (int row = 0, address = top_; address < length && (row + 1) * lineHeight_ <= drawable;
         ++row, address += bpr_) {
        drawRow(p, row, address);
    }
    if (hasFocus() && caretShown_ && !hasSelection()) {
        const int width = column_ == OffsetColumn && showOffsets_
                              ? (longOffsets_ ? 8 : 4) * charWidth_
                              : charWidth_;
        // Exclusive-or with white inverts what lies beneath, so the digit under the caret stays
        // readable. It must therefore be drawn after the rows.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(QRect(caretX_, caretY_, width, lineHeight_), Qt::white);
    }
}

}  // namespace controls
