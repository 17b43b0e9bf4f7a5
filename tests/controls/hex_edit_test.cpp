/*
 * Drives a hex editor control with simulated keys, mouse and clipboard, and compares the bytes
 * read back with what the edit should leave. Apart from the first test, each builds an Editor over
 * a byte vector, acts on it, then checks data, caret or selection. An address and a column
 * (offset, high nibble, low nibble or text) place the caret; a selection is its start and one past
 * its end, with (-1, -1) for none. The clipboard outlives a test, so each paste test fills it
 * first.
 */
#include "controls/hex_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <numeric>
#include <vector>

namespace {

using controls::CHexEdit;
using Bytes = std::vector<uint8_t>;

// A shown, focused editor over a copy of bytes, with all four options on.
struct Editor {
    CHexEdit edit;
    explicit Editor(const Bytes& bytes, int height = 200) {
        edit.resize(640, height);
        edit.SetOptions(true, true, true, true);
        edit.SetData(bytes.data(), static_cast<int>(bytes.size()), 0);
        edit.show();
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&edit));
        edit.activateWindow();
        edit.setFocus();
    }
    Bytes data() {
        Bytes out(static_cast<size_t>(edit.GetDataLength()));
        // GetData returns the whole length held, not the number of bytes copied; here the two are
        // equal.
        EXPECT_EQ(edit.GetData(out.data(), static_cast<int>(out.size())), edit.GetDataLength());
        return out;
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, int times = 1) {
        for (int i = 0; i < times; ++i) QTest::keyClick(&edit, k, m);
    }
    void type(const char* text) { QTest::keyClicks(&edit, text); }
    // A point inside the cell of address in column.
    QPoint cell(int address, CHexEdit::CaretColumn column) {
        return edit.cellPosition(address, column) + QPoint(2, 3);
    }
    void click(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // Mouse events go to the viewport, the child widget in which a Qt scroll area shows its
        // content; keys go to the control itself.
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, m, p);
    }
};

Bytes Sequence(int n) {
    Bytes b(static_cast<size_t>(n));
    // The byte wraps after 255, so Sequence(1024) runs through 0 to 255 four times.
    std::iota(b.begin(), b.end(), uint8_t{0});
    return b;
}

void SetClipboard(const QByteArray* binary, const QString* text) {
    auto* mime = new QMimeData;
    if (binary) mime->setData(controls::kBinaryDataMime, *binary);
    if (text) mime->setText(*text);
    // The clipboard takes ownership of the object, so it is not deleted here; a null argument
    // leaves its format out.
    QApplication::clipboard()->setMimeData(mime);
}

TEST(HexEdit, BeforeAnyDataNothingIsHeldAndKeysDoNothing) {
    CHexEdit edit;
    edit.show();
    uint8_t guard[4] = {9, 9, 9, 9};
    EXPECT_EQ(edit.GetDataLength(), 0);
    // Reading an empty control must leave the caller's buffer alone; the 9s would show a stray
    // write.
    EXPECT_EQ(edit.GetData(guard, 4), 0);
    QTest::keyClicks(&edit, "a5");
    QTest::keyClick(&edit, Qt::Key_Insert);
    EXPECT_EQ(edit.GetDataLength(), 0);
    EXPECT_EQ(guard[0], 9);
}

TEST(HexEdit, TypingHexOverwritesNibblesAndMovesOn) {
    Editor e(Bytes(512, 0));
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexHigh);
    // The first digit replaces the high nibble only (0x00 to 0xA0), the second the low one (0xA5),
    // and then the caret steps to the next byte.
    e.type("a");
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexLow);
    e.type("5");
    EXPECT_EQ(e.data()[0], 0xA5);
    EXPECT_EQ(e.edit.caretAddress(), 1);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexHigh);

    // Only digits and lower-case a-f are taken: nothing else writes or moves.
    e.type("AgZ ");
    EXPECT_EQ(e.data()[1], 0x00);
    EXPECT_EQ(e.edit.caretAddress(), 1);
    e.type("0f");
    EXPECT_EQ(e.data()[1], 0x0F);
}

TEST(HexEdit, TypingInTheTextColumnWritesCharacterCodes) {
    Editor e(Bytes(32, 0));
    e.key(Qt::Key_Tab);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::TextColumn);
    e.type("Hi!");
    Bytes d = e.data();
    EXPECT_EQ(d[0], 'H');
    EXPECT_EQ(d[1], 'i');
    EXPECT_EQ(d[2], '!');
    EXPECT_EQ(e.edit.caretAddress(), 3);
    // Enter is a character too: it writes its code.
    e.key(Qt::Key_Return);
    EXPECT_EQ(e.data()[3], '\r');
    e.key(Qt::Key_Tab);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexHigh);
    EXPECT_EQ(e.edit.GetDataLength(), 32);
}

TEST(HexEdit, EditsAtTheEndOfTheBufferStayInside) {
    Editor e(Bytes(20, 0x11));
    e.key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(e.edit.caretAddress(), 19);
    e.type("ff");
    EXPECT_EQ(e.data()[19], 0xFF);
    // The step past the last byte is taken back; the nibble flip stays.
    EXPECT_EQ(e.edit.caretAddress(), 19);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexHigh);
    e.key(Qt::Key_Right);
    e.key(Qt::Key_Right);
    EXPECT_EQ(e.edit.caretAddress(), 19);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexHigh);
    e.key(Qt::Key_Tab);
    // Each letter writes byte 19 and its step to 20 is taken back, so y replaces x and z replaces
    // y; byte 18 and the length stay.
    e.type("xyz");
    EXPECT_EQ(e.data()[19], 'z');
    EXPECT_EQ(e.edit.GetDataLength(), 20);
    EXPECT_EQ(e.data()[18], 0x11);
}

TEST(HexEdit, BackspaceInsertAndDelete) {
    Editor e(Sequence(8));
    e.key(Qt::Key_Backspace);  // at address 0: nothing
    EXPECT_EQ(e.data(), Sequence(8));

    e.key(Qt::Key_Right, Qt::NoModifier, 6);  // byte 3, high nibble
    ASSERT_EQ(e.edit.caretAddress(), 3);
    e.key(Qt::Key_Backspace);
    EXPECT_EQ(e.data(), (Bytes{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(e.edit.caretAddress(), 2);

    // Insert puts a zero byte at the caret and Delete takes the byte at the caret, so the second
    // undoes the first.
    e.key(Qt::Key_Insert);
    EXPECT_EQ(e.data(), (Bytes{0, 1, 0, 3, 4, 5, 6, 7}));
    e.key(Qt::Key_Delete);
    EXPECT_EQ(e.data(), (Bytes{0, 1, 3, 4, 5, 6, 7}));

    // With a selection of three bytes, Insert adds three zeros and Delete
    // removes the selection.
    // Shift+Right in the hex column ends the selection one past the caret's byte.
    e.key(Qt::Key_Right, Qt::ShiftModifier, 4);
    ASSERT_EQ(e.edit.GetSelection(), std::make_pair(2, 5));
    // Addresses 2 to 4 hold 3, 4 and 5 by now; these go, and the caret lands where the selection
    // began.
    e.key(Qt::Key_Delete);
    EXPECT_EQ(e.data(), (Bytes{0, 1, 6, 7}));
    EXPECT_EQ(e.edit.caretAddress(), 2);
}

TEST(HexEdit, CopyOffersBinaryDataAndTextByColumn) {
    Editor e(Bytes{0x41, 0x00, 0x42});
    e.key(Qt::Key_Right, Qt::ShiftModifier, 2);
    ASSERT_EQ(e.edit.GetSelection(), std::make_pair(0, 2));
    e.key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data(controls::kBinaryDataMime), QByteArray("\x41\x00", 2));
    // The hex form writes each byte as two digits and a space, the last one included; the text
    // form below shows the zero as a dot.
    EXPECT_EQ(mime->text(), "41 00 ");

    e.key(Qt::Key_Tab);  // the same selection, copied from the text column
    e.key(Qt::Key_C, Qt::ControlModifier);
    // A copy replaces the clipboard's data, so the pointer taken before may be stale and is
    // fetched again.
    mime = QApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->data(controls::kBinaryDataMime), QByteArray("\x41\x00", 2));
    EXPECT_EQ(mime->text(), "A.");
    EXPECT_EQ(e.data(), (Bytes{0x41, 0x00, 0x42})) << "copy leaves the data";
}

TEST(HexEdit, CopyWithoutASelectionLeavesTheClipboard) {
    Editor e(Bytes{1, 2, 3});
    QString keep = "keep";
    SetClipboard(nullptr, &keep);
    e.key(Qt::Key_C, Qt::ControlModifier);
    e.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "keep");
    EXPECT_EQ(e.data(), (Bytes{1, 2, 3}));
}

TEST(HexEdit, PasteInsertsAfterTheByteWhenOnItsLowNibble) {
    Editor e(Sequence(32));
    QByteArray four("\xDE\xAD\xBE\xEF", 4);
    SetClipboard(&four, nullptr);
    // A byte takes two steps: 21 steps are 10 bytes and one nibble.
    e.key(Qt::Key_Right, Qt::NoModifier, 21);  // byte 10, low nibble
    ASSERT_EQ(e.edit.caretAddress(), 10);
    ASSERT_EQ(e.edit.caretColumn(), CHexEdit::HexLow);
    e.key(Qt::Key_V, Qt::ControlModifier);
    Bytes d = e.data();
    ASSERT_EQ(d.size(), 36u);
    EXPECT_EQ(d[10], 10);
    EXPECT_EQ((Bytes{d[11], d[12], d[13], d[14]}), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    // Old byte 11 has moved up by the four inserted bytes to 15, and the caret stays on byte 10.
    EXPECT_EQ(d[15], 11);
    EXPECT_EQ(e.edit.caretAddress(), 10);

    // On a high nibble the bytes go before the caret's byte.
    e.key(Qt::Key_Home, Qt::ControlModifier);
    e.key(Qt::Key_Left);
    ASSERT_EQ(e.edit.caretColumn(), CHexEdit::HexHigh);
    e.key(Qt::Key_V, Qt::ControlModifier);
    d = e.data();
    EXPECT_EQ((Bytes{d[0], d[1], d[2], d[3], d[4]}), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0}));
}

TEST(HexEdit, PasteOfTextInsertsItsCharactersOnly) {
    Editor e(Bytes{1, 2});
    QString text = "AB";
    SetClipboard(nullptr, &text);
    // With no binary format on the clipboard the paste takes the text, and puts it before byte 0
    // because the caret is on the high nibble.
    e.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.data(), (Bytes{'A', 'B', 1, 2})) << "no terminator is inserted";
}

TEST(HexEdit, PasteReplacesTheSelection) {
    Editor e(Sequence(8));
    QByteArray two("\xAA\xBB", 2);
    SetClipboard(&two, nullptr);
    e.key(Qt::Key_Right, Qt::NoModifier, 2);  // byte 1
    // Four nibble steps from byte 1 reach byte 3, so the selection covers 1 to 3; the paste swaps
    // those three bytes for two.
    e.key(Qt::Key_Right, Qt::ShiftModifier, 4);
    ASSERT_EQ(e.edit.GetSelection(), std::make_pair(1, 4));
    e.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.data(), (Bytes{0, 0xAA, 0xBB, 4, 5, 6, 7}));
    EXPECT_EQ(e.edit.GetSelection(), std::make_pair(-1, -1));
}

TEST(HexEdit, CutRemovesWhatItCopied) {
    Editor e(Sequence(6));
    e.key(Qt::Key_Tab);
    // In the text column a step is a whole byte and the selection ends at the caret, not one past
    // it, so three steps take bytes 0 to 2.
    e.key(Qt::Key_Right, Qt::ShiftModifier, 3);
    e.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(e.data(), (Bytes{3, 4, 5}));
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data(controls::kBinaryDataMime),
              QByteArray("\x00\x01\x02", 3));
}

TEST(HexEdit, APasteLargerThanTheBufferGrowsItAndReadsBackBounded) {
    Editor e(Bytes(16, 0x77));
    QByteArray big(1000, '\x5A');
    SetClipboard(&big, nullptr);
    // The caret is on byte 0, so the 1000 new bytes come first and the old 16 end up at 1000 to
    // 1015.
    e.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.edit.GetDataLength(), 1016);
    // A caller's buffer of the old size gets only what fits.
    Bytes out(17, 0xEE);
    // The return value is the full length, 1016, though only 16 bytes are copied; the extra byte
    // out[16] shows a write past the limit.
    EXPECT_EQ(e.edit.GetData(out.data(), 16), 1016);
    EXPECT_EQ(out[15], 0x5A);
    EXPECT_EQ(out[16], 0xEE);
    // Bytes 1010 to 1015 are old ones (0x77) and fill out[0] to out[5]; out[6] keeps 0x5A from the
    // read before.
    EXPECT_EQ(e.edit.GetDataFrom(out.data(), 16, 1010), 1016);
    EXPECT_EQ(out[5], 0x77);
    EXPECT_EQ(out[6], 0x5A) << "only the six bytes from 1010 are copied";
}

TEST(HexEdit, ClicksPickTheByteAndColumnUnderThePointer) {
    Editor e(Sequence(64));
    // Rows hold 16 bytes, so the three cells clicked lie in rows 1, 2 and 3: 16 + 5 = 21, 33 and
    // 48.
    e.click(e.cell(16 + 5, CHexEdit::TextColumn));
    EXPECT_EQ(e.edit.caretAddress(), 21);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::TextColumn);
    e.click(e.cell(33, CHexEdit::HexLow));
    EXPECT_EQ(e.edit.caretAddress(), 33);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexLow);
    e.click(e.cell(48, CHexEdit::OffsetColumn));
    EXPECT_EQ(e.edit.caretAddress(), 48);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::OffsetColumn);
    // In the offset column typing changes nothing.
    e.type("ff");
    EXPECT_EQ(e.data(), Sequence(64));

    // Shift+click extends a selection from the caret, one past a hex byte.
    e.click(e.cell(2, CHexEdit::HexHigh));
    e.click(e.cell(6, CHexEdit::HexHigh), Qt::ShiftModifier);
    EXPECT_EQ(e.edit.GetSelection(), std::make_pair(2, 7));
}

TEST(HexEdit, ADragSelectsFromPressToPointer) {
    Editor e(Sequence(64));
    QTest::mousePress(e.edit.viewport(), Qt::LeftButton, {}, e.cell(3, CHexEdit::HexHigh));
    // Built by hand to carry the state of a drag: no button changes during a move, but the left
    // one is held.
    QMouseEvent move(QEvent::MouseMove, e.cell(9, CHexEdit::HexHigh),
                     e.edit.viewport()->mapToGlobal(e.cell(9, CHexEdit::HexHigh)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.edit.viewport(), &move);
    QTest::mouseRelease(e.edit.viewport(), Qt::LeftButton, {}, e.cell(9, CHexEdit::HexHigh));
    EXPECT_EQ(e.edit.GetSelection(), std::make_pair(3, 10));
    // A plain click then clears it.
    e.click(e.cell(1, CHexEdit::HexHigh));
    EXPECT_EQ(e.edit.GetSelection(), std::make_pair(-1, -1));
}

TEST(HexEdit, ArrowsScrollOneLineAtTheEdgeAndCtrlHomeEndJump) {
    Editor e(Sequence(1024) /* 64 rows */, 120);
    const int rows = e.edit.rowsShown();
    ASSERT_GT(rows, 1);
    ASSERT_LT(rows, 64);
    // These steps reach the last visible row without scrolling; one more moves the top by one
    // line, 16 bytes.
    e.key(Qt::Key_Down, Qt::NoModifier, rows - 1);
    EXPECT_EQ(e.edit.topAddress(), 0);
    e.key(Qt::Key_Down);
    EXPECT_EQ(e.edit.caretAddress(), rows * 16);
    EXPECT_EQ(e.edit.topAddress(), 16);

    e.key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(e.edit.caretAddress(), 1023);
    // The last page ends with row 63, so its top row is 64 - rows and no empty line shows under
    // the data.
    EXPECT_EQ(e.edit.topAddress(), (64 - rows) * 16);
    e.key(Qt::Key_Home);
    EXPECT_EQ(e.edit.caretAddress(), 1008);
    e.key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(e.edit.caretAddress(), 0);
    EXPECT_EQ(e.edit.topAddress(), 0);
    e.key(Qt::Key_Up);
    EXPECT_EQ(e.edit.caretAddress(), 0);
}

TEST(HexEdit, TheScrollBarMovesTheViewAndTheCaretAlong) {
    Editor e(Sequence(1024), 120);
    QScrollBar* bar = e.edit.verticalScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), 64 - e.edit.rowsShown());
    e.key(Qt::Key_Right, Qt::NoModifier, 6);  // byte 3
    // The bar counts rows: 5 rows are 80 bytes, and the caret shifts by as much, 3 + 80 = 83,
    // keeping its place on the screen.
    bar->setValue(5);
    EXPECT_EQ(e.edit.topAddress(), 80);
    EXPECT_EQ(e.edit.caretAddress(), 83);
    bar->setValue(0);
    EXPECT_EQ(e.edit.caretAddress(), 3);

    // Short data: nothing to scroll, the bar stays but is disabled.
    Editor small(Sequence(40));
    EXPECT_FALSE(small.edit.verticalScrollBar()->isEnabled());
    EXPECT_TRUE(small.edit.verticalScrollBar()->isVisible());
}

TEST(HexEdit, SelectAllAndTheSelectionShowsOnlyInTheCaretsColumn) {
    Editor e(Sequence(32));
    e.edit.SelectAll();
    EXPECT_EQ(e.edit.GetSelection(), std::make_pair(0, 32));
    const QRgb highlight = QApplication::palette().color(QPalette::Highlight).rgb();
    auto highlightedXs = [&] {
        QImage image = e.edit.viewport()->grab().toImage();
        // These start values mean nothing found: hi stays -1, which the ASSERT_GE below catches.
        int lo = image.width(), hi = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == highlight) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
        }
        return std::make_pair(lo, hi);
    };
    auto hex = highlightedXs();
    ASSERT_GE(hex.second, 0);
    EXPECT_GE(hex.first, e.edit.cellPosition(0, CHexEdit::HexHigh).x());
    EXPECT_LT(hex.second, e.edit.cellPosition(0, CHexEdit::TextColumn).x());
    e.key(Qt::Key_Tab);
    auto text = highlightedXs();
    EXPECT_GE(text.first, e.edit.cellPosition(0, CHexEdit::TextColumn).x());
}

TEST(HexEdit, SetDataKeepsTheStartInsideAndResetsTheSelection) {
    Editor e(Sequence(32));
    e.edit.SelectAll();
    Bytes other = Sequence(8);
    e.edit.SetData(other.data(), 8, 100);
    // A start of 100 is past the 8 bytes and is brought back to the last one, 7.
    EXPECT_EQ(e.edit.caretAddress(), 7);
    EXPECT_EQ(e.edit.GetSelection(), std::make_pair(-1, -1));
    e.edit.SetData(other.data(), 8, 3);
    EXPECT_EQ(e.edit.caretAddress(), 3);
    EXPECT_EQ(e.edit.caretColumn(), CHexEdit::HexHigh);
    e.type("ee");
    EXPECT_EQ(e.data()[3], 0xEE);
    EXPECT_EQ(other[3], 3) << "the control edits its own copy";
}

}  // namespace
