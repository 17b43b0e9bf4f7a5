// The error-code reference and the device detail window that the Test page
// opens: their tables and the report lines they build from a port's codes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTableWidget>

#include "pages/device_detail_dlg.h"
#include "pages/error_code_dlg.h"

namespace {

using errcode::Table;

// One dialog object serves all four tables: each button refills the same list, changes the name
// label and sets the first column's title, which is "Error Code" for the main table and "Sub Error
// Code" for the other three.
TEST(ErrorCodeDlgTest, EveryTableHasOneRowPerCodeAndItsOwnTitles) {
    CErrorCodeDlg dialog;
    struct Case {
        int button;
        const char* name;
        const char* codeTitle;
        int code;
        const char* text;
    };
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
        // The main table comes last, so the second round also covers the change from it back to a
        // sub-code table.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            dialog.control<QAbstractButton>(c.button)->click();
            QTableWidget* list = dialog.List();
            EXPECT_EQ(dialog.control<QLabel>(errcode::IDC_TABLE_NAME)->text(), c.name);
            // These two are ASSERTs because the lines below dereference header items and cells,
            // which are null when a column or row is missing. With 256 rows the row index is the
            // code itself: 0xA0 is read from row 160.
            ASSERT_EQ(list->columnCount(), 2);
            ASSERT_EQ(list->rowCount(), 256);
            EXPECT_EQ(list->horizontalHeaderItem(0)->text(), c.codeTitle);
            EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Description");
            EXPECT_EQ(list->item(c.code, 1)->text(), c.text);
            EXPECT_EQ(list->item(0xFF, 0)->text(), "0xFF");
            // A code without text still has a cell, holding an empty string, so item() can be
            // dereferenced for each row.
            EXPECT_EQ(list->item(0xFF, 1)->text(), "");
            EXPECT_EQ(list->item(0x00, 1)->text(), "");
        }
    }
}

// Two codes of one table may share a text, so a description does not lead back to a single code.
TEST(ErrorCodeDlgTest, SharedTextsAndCodesWithoutText) {
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x21), "Download MPISP Fail");
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x42), "Download MPISP Fail");
    EXPECT_EQ(errcode::CodeDescription(Table::kOtherSub, 0xAA), "Read Flash ID CMD Fail");
    EXPECT_EQ(errcode::CodeDescription(Table::kCheckCidSub, 0xD1), "Flash Interface Setting");
    // Steps the engine reports that the reference has no text for.
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x25), "");
    EXPECT_EQ(errcode::CodeDescription(Table::kMain, 0x26), "");
    EXPECT_EQ(errcode::CodeDescription(Table::kPretestSub, 0x24), "");
}

// The report depends on both codes. Step 0x30 with error 0x04 gives a STEP line, an ERROR line and
// a blank line; step 0x25 with 0x1A gives the STEP line alone, with no blank line after it; 0xF0
// gives a "Case" line instead.
TEST(DeviceDetailDlgTest, TheReportNamesTheStepAndExplainsTheError) {
    struct Case {
        uint32_t step;
        uint32_t error;
        const char* report;
    };
    const Case cases[] = {
        {0x30, 0x04,
         "STEP : Pretest Procedure  (0x30)\nERROR : Find error from DRAM data.  (0x04)\n\n"},
        {0x42, 0x03, "STEP : Download MPISP  (0x42)\nERROR : Not MPISP Mode.  (0x03)\n\n"},
        {0x12, 0x04, "ERROR : Find error from DRAM data.  (0x04)\n\n"},  // prescan: no step line
        {0x25, 0x1A, "STEP : Authentication Unlock  (0x25)\n"},          // 0x1A: no error line
        {0xF0, 0x00, "Case : VEDido TimeOut Setting  (0xF0)\n"},
        {0xFF, 0x00, ""},  // passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.step << "/" << c.error);
        CDeviceDetailDlg dialog;
        // Rows count from zero and the title from one, so row 4 reads "Port - 5".
        dialog.row = 4;
        dialog.stepCode = c.step;
        dialog.errorCode = c.error;
        dialog.statusText = "Fail";
        // The fields must be set before this call, which makes the title and report from them.
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.windowTitle(), "[ Port - 5 ]");
        EXPECT_EQ(dialog.ReportText(), c.report);
    }
}

TEST(DeviceDetailDlgTest, ClosingHidesTheWindowAndTellsTheOwnerItsRow) {
    CDeviceDetailDlg dialog;
    dialog.row = 7;
    // -1 is no row, so a 7 afterwards proves that the callback ran.
    int told = -1;
    dialog.onClosed = [&](int row) { told = row; };
    dialog.OnInitDialog();
    dialog.show();
    // In Qt this is also the path the Escape key takes.
    dialog.reject();
    EXPECT_EQ(told, 7);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
