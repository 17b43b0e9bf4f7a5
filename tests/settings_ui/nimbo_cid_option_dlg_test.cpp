// The "Nimbo CID option" dialog: each control set shows the process's
// values, OK stores what the set shows, Cancel stores nothing.
#include "settings/nimbo_cid_option_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "state/option_dialog_state.h"
#include "ui/prompter.h"

namespace {

using D = CNimboCIDOptionDlg;

// Works CNimboCIDOptionDlg, which edits the process-wide g_NimboCidOptions instead of a file.
// OnInitDialog shows the stored values, OK stores what the controls hold, and Cancel leaves the
// record alone. g_NimboCidPageFlag chooses between two control sets, so it is set before a dialog
// is built. The globals outlive a test, so a stored value is still there for the next one in the
// same process. Visibility is asked relative to the dialog, which works without showing it.
bool Shown(D& dlg, int id) {
    return dlg.control(id)->isVisibleTo(&dlg);
}

TEST(NimboCidOption, SetAShowsAndStoresItsListsAndBoxes) {
    g_NimboCidPageFlag = 0;
    g_NimboCidOptions.ScanPageDiv = 128;
    // Stored as a list position whose text is one higher: 0 shows "1", and position 9 chosen below
    // shows "10".
    g_NimboCidOptions.ContinueReadLength = 0;
    g_NimboCidOptions.RefreshErrorBitTH = 43;  // beyond the list: no choice shown
    g_NimboCidOptions.LookAhead = 1;
    D dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(Shown(dlg, D::IDC_SCAN_PAGE_DIV));
    EXPECT_FALSE(Shown(dlg, D::IDC_DATA_FLUSH_GPIO));
    EXPECT_FALSE(Shown(dlg, D::IDC_DRAM_CACHE_SIZE));
    auto* scan = dlg.control<QComboBox>(D::IDC_SCAN_PAGE_DIV);
    // 129 entries make the positions 0 to 128, so the stored 128 is the last one that can be
    // shown.
    EXPECT_EQ(scan->count(), 129);
    EXPECT_EQ(scan->currentText().toStdString(), "128");
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_CONTINUE_READ_LENGTH)->currentText().toStdString(),
              "1");
    // 43 entries end at position 42, so the stored 43 lies one past the end and selects nothing.
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_REFRESH_ERROR_BIT_TH)->count(), 43);
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_REFRESH_ERROR_BIT_TH)->currentIndex(), -1);
    EXPECT_TRUE(dlg.control<QCheckBox>(D::IDC_LOOK_AHEAD)->isChecked());

    dlg.control<QComboBox>(D::IDC_POWER_ON_REFRESH_TIME_TH)->setCurrentIndex(200);
    dlg.control<QComboBox>(D::IDC_CONTINUE_READ_LENGTH)->setCurrentIndex(9);  // "10"
    // LookAhead was opened as 1, so this click clears it; the click on DmaForNcq goes the other
    // way.
    dlg.control<QCheckBox>(D::IDC_LOOK_AHEAD)->click();
    dlg.control<QCheckBox>(D::IDC_DMA_FOR_NCQ)->click();
    dlg.control<QPushButton>(ui::IDOK)->click();
    const NimboCidOptions& o = g_NimboCidOptions;
    EXPECT_EQ(o.PowerOnRefreshTimeTH, 200);
    EXPECT_EQ(o.ContinueReadLength, 9);
    EXPECT_EQ(o.RefreshErrorBitTH, 43);  // a list without a choice keeps its value
    EXPECT_EQ(o.LookAhead, 0);
    EXPECT_EQ(o.DmaForNcq, 1);
    EXPECT_EQ(o.DataFlushGpio, 0);
}

TEST(NimboCidOption, SetBReadsItsEditsAndFollowsItsTwoBoxes) {
    g_NimboCidPageFlag = 1;
    g_NimboCidOptions.ReadThreshold = 12;
    g_NimboCidOptions.DramCacheSize = 6;
    g_NimboCidOptions.WearLevelingDelta = 250;
    g_NimboCidOptions.CustomWearLevelingDelta = 1;
    D dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_FALSE(Shown(dlg, D::IDC_SCAN_PAGE_DIV));
    EXPECT_TRUE(Shown(dlg, D::IDC_FLASH_MAX_PE));
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_DRAM_CACHE_SIZE)->currentText().toStdString(),
              "2048KB");
    auto* delta = dlg.control<QComboBox>(D::IDC_WEAR_LEVELING_DELTA);
    // 251 entries end at position 250, whose text carries a space on each side.
    EXPECT_EQ(delta->count(), 251);
    EXPECT_EQ(delta->currentText().toStdString(), " 250 ");
    EXPECT_TRUE(delta->isEnabled());
    auto* threshold = dlg.control<QLineEdit>(D::IDC_READ_THRESHOLD);
    EXPECT_EQ(threshold->text().toStdString(), "12");
    EXPECT_FALSE(threshold->isEnabled());  // Support Idle Scan is off
    EXPECT_EQ(threshold->maxLength(), 3);
    EXPECT_EQ(dlg.control<QLineEdit>(D::IDC_SMART_MIN_SPARE)->maxLength(), 5);

    // setText works on a disabled edit too, so OK has to go by the Support Idle Scan box and not
    // by the text: the 99 is dropped and 12 stays.
    threshold->setText("99");
    dlg.control<QLineEdit>(D::IDC_DELAY_TIME_D2H)->setText("20");
    dlg.control<QLineEdit>(D::IDC_FLASH_MAX_PE)->setText("300");
    // Leading digits count and the rest is ignored: "12x" is stored as 12, and "abc", without any
    // digit, as 0.
    dlg.control<QLineEdit>(D::IDC_SMART_MAX_PE)->setText("12x");
    dlg.control<QLineEdit>(D::IDC_SMART_MIN_SPARE)->setText("abc");
    // The box was on, so the click switches it off and disables the list. OK then stores 100 and
    // not the 250 still selected.
    dlg.control<QCheckBox>(D::IDC_CUSTOM_WEAR_LEVELING_DELTA)->click();
    EXPECT_FALSE(delta->isEnabled());
    dlg.control<QCheckBox>(D::IDC_ENABLE_LBA48)->click();
    dlg.control<QPushButton>(ui::IDOK)->click();
    const NimboCidOptions& o = g_NimboCidOptions;
    EXPECT_EQ(o.ReadThreshold, 12);  // read only while Support Idle Scan is on
    EXPECT_EQ(o.DelayTimeD2H, 20);
    EXPECT_EQ(o.FlashMaxPE, 300);
    EXPECT_EQ(o.SmartMaxPE, 12);
    EXPECT_EQ(o.SmartMinSpare, 0);
    EXPECT_EQ(o.WearLevelingDelta, 100);  // the box is off
    EXPECT_EQ(o.CustomWearLevelingDelta, 0);
    EXPECT_EQ(o.EnableLba48, 1);
    EXPECT_EQ(o.DramCacheSize, 6);

    // Opens on what the first dialog stored. Both boxes are off now, so one click each switches
    // them on and frees the edit and the list.
    D again;
    ASSERT_TRUE(again.OnInitDialog());
    again.control<QCheckBox>(D::IDC_SUPPORT_IDLE_SCAN)->click();
    again.control<QCheckBox>(D::IDC_CUSTOM_WEAR_LEVELING_DELTA)->click();
    EXPECT_TRUE(again.control(D::IDC_READ_THRESHOLD)->isEnabled());
    again.control<QLineEdit>(D::IDC_READ_THRESHOLD)->setText("7");
    // The first entry is stored as 0, which differs from the 100 that stands for a box switched
    // off.
    again.control<QComboBox>(D::IDC_WEAR_LEVELING_DELTA)->setCurrentIndex(0);
    again.control<QPushButton>(ui::IDOK)->click();
    EXPECT_EQ(g_NimboCidOptions.ReadThreshold, 7);
    EXPECT_EQ(g_NimboCidOptions.WearLevelingDelta, 0);  // "Disable"
}

TEST(NimboCidOption, CancelStoresNothing) {
    for (int flag : {0, 1}) {
        g_NimboCidPageFlag = flag;
        // A copy of the whole record is the base, because earlier tests may have left other values
        // in it.
        const NimboCidOptions before = g_NimboCidOptions;
        D dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.control<QCheckBox>(flag ? D::IDC_ENABLE_LBA48 : D::IDC_ENABLE_DEBUG)->click();
        dlg.control<QComboBox>(flag ? D::IDC_DRAM_CACHE_SIZE : D::IDC_SCAN_PAGE_DIV)
            ->setCurrentIndex(3);
        dlg.control<QPushButton>(ui::IDCANCEL)->click();
        // The fields of both sets are compared in each round, so a write to the set that is not
        // shown would be noticed as well.
        EXPECT_EQ(g_NimboCidOptions.EnableLba48, before.EnableLba48);
        EXPECT_EQ(g_NimboCidOptions.EnableDebug, before.EnableDebug);
        EXPECT_EQ(g_NimboCidOptions.DramCacheSize, before.DramCacheSize);
        EXPECT_EQ(g_NimboCidOptions.ScanPageDiv, before.ScanPageDiv);
    }
}

}  // namespace
