// The error-code reference that the Test page's "Error Code Define" opens:
// its four tables of 256 codes.
#include "pages/error_code_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTableWidget>

namespace {

using errcode::Table;

// Clicks each of the four table buttons in turn and reads the dialog's one list after every click,
// so a title, row or text left over from the table shown before would fail the next case.
TEST(ErrorCodeDlgTest, EveryTableHasOneRowPerCodeAndItsOwnTitles) {
    CErrorCodeDlg dialog;
    struct Case {
        int button;
        const char* name;
        const char* codeTitle;
        int code;
        const char* text;
    };
    // The main table stands last, so the second round also covers the change from it back to the
    // first sub table.
    const Case cases[] = {
        {errcode::IDC_SHOW_OTHER_SUB, "Other Sub Error Code", "Sub Error Code", 0xA0,
         "Read Flash ID CMD Fail"},
        {errcode::IDC_SHOW_PRETEST_SUB, "Pretest Sub Error Code", "Sub Error Code", 0x44,
         "Test Write Performance not achieved"},
        {errcode::IDC_SHOW_CHECK_CID_SUB, "QC Check CID Sub Error Code", "Sub Error Code", 0xDD,
         "Flash Interface Setting"},
        {errcode::IDC_SHOW_MAIN, "Main Error Code", "Error Code", 0xF0, "VEDido Fail Timeout Fail"},
    };
    // Twice over: switching tables never piles up columns or rows.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // click() runs the connected handler before it returns, so the list can be read
            // straight away.
            dialog.control<QAbstractButton>(c.button)->click();
            QTableWidget* list = dialog.List();
            EXPECT_EQ(dialog.control<QLabel>(errcode::IDC_TABLE_NAME)->text(), c.name);
            // The two size checks are ASSERTs because item() and horizontalHeaderItem() return
            // null outside the table, and the lines below dereference what they return.
            ASSERT_EQ(list->columnCount(), 2);
            ASSERT_EQ(list->rowCount(), 256);
            EXPECT_EQ(list->horizontalHeaderItem(0)->text(), c.codeTitle);
            EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Description");
            // The row number is the code itself: 0xA0 is looked up in row 160.
            EXPECT_EQ(list->item(c.code, 1)->text(), c.text);
            // 0xFF is row 255, the last one. A code without text still needs an item in both
            // columns, since a cell never set gives null instead of an empty text.
            EXPECT_EQ(list->item(0xFF, 0)->text(), "0xFF");
            EXPECT_EQ(list->item(0xFF, 1)->text(), "");
            EXPECT_EQ(list->item(0x00, 1)->text(), "");
        }
    }
}

TEST(ErrorCodeDlgTest, SharedTextsAndCodesWithoutText) {
    // One text may belong to several codes of a table, so a text does not identify its code.
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x21), "Download MPISP Fail");
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x42), "Download MPISP Fail");
    EXPECT_EQ(errcode::CodeDescription(Table::kOtherSub, 0xAA), "Read Flash ID CMD Fail");
    EXPECT_EQ(errcode::CodeDescription(Table::kCheckCidSub, 0xD1), "Flash Interface Setting");
    // Steps the engine reports that the reference has no text for.
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x25), "");
    // A code without text gives an empty string, not a placeholder or an error.
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x26), "");
    EXPECT_EQ(errcode::CodeDescription(Table::kPretestSub, 0x24), "");
}

// Every described code shows, and nothing else: a lost or stray entry
// changes the count of its table.
TEST(ErrorCodeDlgTest, EachTableDescribesExactlyItsCodes) {
    CErrorCodeDlg dialog;
    // Each number is how many of the 256 rows have a description: 33 in the main table leaves 223
    // blank.
    const std::pair<int, int> tables[] = {{errcode::IDC_SHOW_MAIN, 33},
                                          {errcode::IDC_SHOW_OTHER_SUB, 91},
                                          {errcode::IDC_SHOW_PRETEST_SUB, 43},
                                          {errcode::IDC_SHOW_CHECK_CID_SUB, 71}};
    for (auto [button, described] : tables) {
        SCOPED_TRACE(button);
        dialog.control<QAbstractButton>(button)->click();
        QTableWidget* list = dialog.List();
        int withText = 0;
        // An empty list would skip this loop, but then withText stays 0 and the count check fails.
        for (int code = 0; code < list->rowCount(); ++code) {
            // Codes show as two uppercase digits padded with a zero: row 10 reads 0x0A.
            EXPECT_EQ(list->item(code, 0)->text(), QString::asprintf("0x%02X", code));
            if (!list->item(code, 1)->text().isEmpty()) ++withText;
        }
        EXPECT_EQ(withText, described);
    }
}

}  // namespace
