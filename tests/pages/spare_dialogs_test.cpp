// The four stand-alone dialogs, each driven through its own OK button: what
// they store, and what they refuse.
#include "pages/spare_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <string>

#include "state/spare_dialog_state.h"
#include "ui/prompter.h"

namespace {

// Presses OK on a shown dialog; true when it closed with OK.
bool PressOk(ui::Dialog& dialog) {
    // Resets the result first, because the tests press OK twice on one dialog and an Accepted left
    // from an earlier press must not count for this one.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    dialog.control<QPushButton>(ui::IDOK)->click();
    // Both halves are checked: a handler that refuses leaves the dialog on screen, and one that
    // closes it some other way leaves a result other than Accepted.
    return !dialog.isVisible() && dialog.result() == QDialog::Accepted;
}

void SetEdit(ui::Dialog& dialog, int id, const char* text) {
    dialog.control<QLineEdit>(id)->setText(text);
}

// Leading spaces and one sign are taken, then digits up to the first other character, so "12abc"
// gives 12. Without a digit there is no value, as for "-". A number outside int32_t also gives no
// value instead of being clamped: 2147483647 passes and 2147483648 does not.
TEST(LeadingDecimalTest, TakesTheNumberAPercentDScanTakes) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LeadingDecimal(c.text), c.value) << c.text;
}

TEST(AddNewConfigDlgTest, AnEmptyListNumberKeepsTheDialogOpen) {
    ui::ScriptedPrompter prompter;
    CAddNewConfigDlg dialog;
    // Filled beforehand so that the empty string expected below proves that even a refused press
    // writes the edit's text into the global buffer.
    std::strcpy(NewConfigListNo, "old");
    EXPECT_FALSE(PressOk(dialog));
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "Please Input New List No. ");
    EXPECT_EQ(prompter.shown()[0].caption, "Mastrel");
    EXPECT_STREQ(NewConfigListNo, "");

    SetEdit(dialog, CAddNewConfigDlg::IDC_EDIT_LIST_NO, "L-0042");
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_STREQ(NewConfigListNo, "L-0042");
    // Still the one box from the first press, so the accepted press asked nothing.
    EXPECT_EQ(prompter.shown().size(), 1u);
}

// Of the 200 digits typed, kNewConfigListNoSize - 1 are kept and the last byte is left for the
// terminator. Building a std::string from the buffer reads up to that terminator, so the
// comparison checks length and ending together. The typed text must stay at least that long if the
// buffer size grows.
TEST(AddNewConfigDlgTest, AListNumberFillsTheBufferWithoutOverrunningIt) {
    CAddNewConfigDlg dialog;
    const std::string longText(200, '7');
    SetEdit(dialog, CAddNewConfigDlg::IDC_EDIT_LIST_NO, longText.c_str());
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(std::string(NewConfigListNo), std::string(kNewConfigListNoSize - 1, '7'));
}

// The dialog gets addresses, not values: SetUp points it at flags_ and values_, OnInitDialog reads
// through them into the controls, and OK writes back through them. A test can therefore still
// change an array element after SetUp, as long as it does so before OnInitDialog.
class QCCIDSettingDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < CQCCIDSettingDlg::kItemCount; ++i) {
            // Sets items 0, 3, 6 and so on and leaves the others clear, so that a box wired to its
            // neighbour's flag shows up.
            flags_[i] = i % 3 == 0 ? 1 : 0;
            dialog_.ItemFlag[i] = &flags_[i];
        }
        dialog_.CheckFormFactor = &values_[0];
        dialog_.CheckMaxExtIntlv = &values_[1];
        dialog_.CheckSpareRatio = &values_[2];
        dialog_.CheckSnLength = &values_[3];
        dialog_.SnLength = &values_[4];
        dialog_.CheckIspFile = &values_[5];
    }
    QComboBox* Length() {
        return dialog_.control<QComboBox>(CQCCIDSettingDlg::IDC_COMBO_SN_LENGTH);
    }
    QCheckBox* Box(int id) { return dialog_.control<QCheckBox>(id); }

    uint8_t flags_[CQCCIDSettingDlg::kItemCount] = {};
    //           form factor, max intlv, spare, check SN len, SN len, ISP file
    int32_t values_[6] = {1, 0, 7, 1, 12, 0};
    // Declared after the arrays it points into, so it is destroyed before them.
    CQCCIDSettingDlg dialog_;
};

TEST_F(QCCIDSettingDlgTest, ShowsEveryFlagAndValueAndWritesTheBoxesBackOnOk) {
    dialog_.OnInitDialog();
    for (int i = 0; i < CQCCIDSettingDlg::kItemCount; ++i) {
        const CQCCIDSettingDlg::Item& item = CQCCIDSettingDlg::kItems[i];
        EXPECT_EQ(Box(item.id)->isChecked(), flags_[i] != 0) << item.caption;
        EXPECT_EQ(Box(item.id)->text().toStdString(), item.caption);
    }
    EXPECT_TRUE(Box(CQCCIDSettingDlg::IDC_CHECK_FORM_FACTOR)->isChecked());
    EXPECT_FALSE(Box(CQCCIDSettingDlg::IDC_CHECK_MAX_EXT_INTLV)->isChecked());
    EXPECT_TRUE(Box(CQCCIDSettingDlg::IDC_CHECK_SPARE_RATIO)->isChecked());  // 7 is nonzero
    EXPECT_FALSE(Box(CQCCIDSettingDlg::IDC_CHECK_ISP_FILE)->isChecked());
    ASSERT_EQ(Length()->count(), 20);
    EXPECT_EQ(Length()->itemText(0), "1");
    EXPECT_EQ(Length()->itemText(19), "20");
    // Row n holds length n + 1, so the stored length 12 selects row 11.
    EXPECT_EQ(Length()->currentIndex(), 11);
    EXPECT_TRUE(Length()->isEnabled());

    // Flip every item box; switch max intlv on and spare ratio off; length 5.
    for (const CQCCIDSettingDlg::Item& item : CQCCIDSettingDlg::kItems) Box(item.id)->click();
    Box(CQCCIDSettingDlg::IDC_CHECK_MAX_EXT_INTLV)->click();
    Box(CQCCIDSettingDlg::IDC_CHECK_SPARE_RATIO)->click();
    // Row 4 reads "5", and 5 is what OK must store in values_[4].
    Length()->setCurrentIndex(4);
    EXPECT_TRUE(PressOk(dialog_));
    for (int i = 0; i < CQCCIDSettingDlg::kItemCount; ++i) {
        // The inverse of the pattern from SetUp: item 0 went from 1 to 0, item 1 from 0 to 1.
        EXPECT_EQ(flags_[i], i % 3 == 0 ? 0 : 1) << CQCCIDSettingDlg::kItems[i].caption;
    }
    EXPECT_EQ(values_[0], 1);
    EXPECT_EQ(values_[1], 1);
    EXPECT_EQ(values_[2], 0);  // a box stores 1 or 0, not the old 7
    EXPECT_EQ(values_[3], 1);
    EXPECT_EQ(values_[4], 5);
    EXPECT_EQ(values_[5], 0);
}

// The check flag is cleared before OnInitDialog, so the list starts disabled. After that each
// click alone must switch it, with no OK in between.
TEST_F(QCCIDSettingDlgTest, TheLengthListFollowsItsCheckBox) {
    values_[3] = 0;
    dialog_.OnInitDialog();
    EXPECT_FALSE(Length()->isEnabled());
    Box(CQCCIDSettingDlg::IDC_CHECK_SN_LENGTH)->click();
    EXPECT_TRUE(Length()->isEnabled());
    Box(CQCCIDSettingDlg::IDC_CHECK_SN_LENGTH)->click();
    EXPECT_FALSE(Length()->isEnabled());
}

TEST_F(QCCIDSettingDlgTest, ALengthOfZeroShowsNoChoice) {
    ui::ScriptedPrompter prompter;
    values_[4] = 0;
    dialog_.OnInitDialog();
    // The list runs from 1 to 20, so 0 has no row and the combo box is left at -1, Qt's index for
    // no selection.
    EXPECT_EQ(Length()->currentIndex(), -1);

    // The length is to be checked but none is chosen: refused, nothing stored.
    const uint8_t before = flags_[1];
    // A pending change to item 1 makes a partial store visible: if OK wrote the flags before
    // checking the length, flags_[1] would differ from before.
    Box(CQCCIDSettingDlg::kItems[1].id)->click();
    EXPECT_FALSE(PressOk(dialog_));
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "Please choose the serial number length to check.");
    EXPECT_EQ(flags_[1], before);
    EXPECT_EQ(values_[3], 1);

    // Not checked: the missing choice stores a length of 0.
    Box(CQCCIDSettingDlg::IDC_CHECK_SN_LENGTH)->click();
    EXPECT_TRUE(PressOk(dialog_));
    EXPECT_EQ(values_[3], 0);
    // The same row-to-length step gives -1 + 1 = 0.
    EXPECT_EQ(values_[4], 0);
    // The click on item 1 made before the refusal is still in its box, so this second press stores
    // it: 0 becomes 1.
    EXPECT_EQ(flags_[1], before ? 0 : 1);
}

TEST_F(QCCIDSettingDlgTest, CancelChangesNothing) {
    dialog_.OnInitDialog();
    for (const CQCCIDSettingDlg::Item& item : CQCCIDSettingDlg::kItems) Box(item.id)->click();
    // Row 0 would store length 1, so the 12 expected at the end shows that Cancel wrote nothing.
    Length()->setCurrentIndex(0);
    dialog_.show();
    dialog_.control<QPushButton>(ui::IDCANCEL)->click();
    EXPECT_EQ(dialog_.result(), QDialog::Rejected);
    for (int i = 0; i < CQCCIDSettingDlg::kItemCount; ++i) EXPECT_EQ(flags_[i], i % 3 == 0 ? 1 : 0);
    EXPECT_EQ(values_[4], 12);
}

TEST(RDTResultSetDlgTest, EachEditThatHoldsANumberSetsItsThreshold) {
    // The thresholds are global, so all six are set here, each to a different number, before
    // OnInitDialog copies them into the edits.
    RDTResultThresholds = {10, 20, 30, 40, 50, 60};
    CRDTResultSetDlg dialog;
    dialog.OnInitDialog();
    struct Case {
        int id;
        const char* shown;
        const char* typed;
        // A pointer to member lets one loop check a different field for each row.
        int32_t RDTResultThresholdSet::*field;
        int32_t after;
    };
    const Case cases[] = {
        {CRDTResultSetDlg::IDC_ECC_TH1, "10", "abc", &RDTResultThresholdSet::EccThreshold1, 10},
        {CRDTResultSetDlg::IDC_ECC_TH2, "20", "-3", &RDTResultThresholdSet::EccThreshold2, -3},
        {CRDTResultSetDlg::IDC_NEW_BAD_TH1, "30", " 7x", &RDTResultThresholdSet::NewBadThreshold1,
         7},
        {CRDTResultSetDlg::IDC_NEW_BAD_TH2, "40", "", &RDTResultThresholdSet::NewBadThreshold2, 40},
        {CRDTResultSetDlg::IDC_SUM_BAD_TH1, "50", "99999999999",
         &RDTResultThresholdSet::SumBadThreshold1, 50},
        {CRDTResultSetDlg::IDC_SUM_BAD_TH2, "60", "0", &RDTResultThresholdSet::SumBadThreshold2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialog.control<QLineEdit>(c.id)->text().toStdString(), c.shown);
        SetEdit(dialog, c.id, c.typed);
    }
    EXPECT_EQ(dialog.control(ui::IDCANCEL), nullptr);  // OK is its only button
    // Text that holds no number does not keep this dialog open: OK closes it, and the fields for
    // "abc", "" and the overflowing 99999999999 keep 10, 40 and 50.
    EXPECT_TRUE(PressOk(dialog));
    for (const Case& c : cases) EXPECT_EQ(RDTResultThresholds.*c.field, c.after) << c.typed;
}

// Stricter than LeadingDecimal: spaces around the number are allowed, but "12abc", a minus sign
// and a count too large are refused. A refusal shows one box, leaves the dialog open and keeps the
// old SectorCount.
TEST(SectorCountDlgTest, OkTakesADecimalCountAndRefusesAnythingElse) {
    struct Case {
        const char* typed;
        bool accepted;
        int32_t count;
    };
    const Case cases[] = {
        {"512", true, 512}, {" 42 ", true, 42},  {"0", true, 0},
        {"abc", false, 0},  {"12abc", false, 0}, {"", false, 0},
        {"-1", false, 0},   {"4 2", false, 0},   {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new prompter for each case starts the box count at zero.
        ui::ScriptedPrompter prompter;
        CSectorCountDlg dialog;
        // Set before OnInitDialog, which shows it in the edit. No case types 7, so a 7 afterwards
        // means that nothing was stored.
        dialog.SectorCount = 7;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.control<QLineEdit>(CSectorCountDlg::IDC_EDIT_SECTOR_COUNT)->text(), "7");
        SetEdit(dialog, CSectorCountDlg::IDC_EDIT_SECTOR_COUNT, c.typed);
        EXPECT_EQ(PressOk(dialog), c.accepted);
        EXPECT_EQ(dialog.SectorCount, c.accepted ? c.count : 7);
        EXPECT_EQ(prompter.shown().size(), c.accepted ? 0u : 1u);
    }
}

}  // namespace
