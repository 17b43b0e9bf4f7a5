// The "Flash Management" dialog edits a caller's maker index and CE/channel
// mask: what each mask shows, what OK builds from the boxes, "Don't Care",
// and that nothing reaches the caller without OK.
#include "settings/flash_management_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <cstdint>
#include <vector>

#include "state/setting_flags.h"
#include "tests/settings_ui/dialog_answer.h"
#include "ui/prompter.h"

namespace {

using Dlg = CFlashManagementDlg;

// Saves the global chip code before each test and puts it back afterwards, since the dialog's
// channel boxes depend on it and tests overwrite it. The helpers reach the eight CE and eight CH
// boxes by consecutive control ids, so an index must stay within 0 to 7.
class FlashManagementTest : public ::testing::Test {
  protected:
    void SetUp() override { savedChip_ = g_ChipCode; }
    void TearDown() override { g_ChipCode = savedChip_; }

    static QCheckBox* Ce(Dlg& d, int i) { return d.control<QCheckBox>(Dlg::IDC_CE_FIRST + i); }
    static QCheckBox* Ch(Dlg& d, int i) { return d.control<QCheckBox>(Dlg::IDC_CH_FIRST + i); }
    // The mask the boxes show, as OK would build it.
    static uint32_t Shown(Dlg& d) {
        // CE i is bit i and CH i is bit 8 + i: CE 0 with CH 0 and CH 1 gives 0x0001 + 0x0100 +
        // 0x0200 = 0x0301. Hidden or disabled boxes count too, as only the check state is read.
        uint32_t m = 0;
        for (int i = 0; i < 8; ++i) {
            if (Ce(d, i)->isChecked()) m |= 1u << i;
            if (Ch(d, i)->isChecked()) m |= 1u << (8 + i);
        }
        return m;
    }
    // True only when all sixteen boxes match the asked state, so passing false demands that every
    // one is disabled, not merely that some are.
    static bool AllBoxesEnabled(Dlg& d, bool on) {
        for (int i = 0; i < 8; ++i) {
            if (Ce(d, i)->isEnabled() != on || Ch(d, i)->isEnabled() != on) return false;
        }
        return true;
    }
    int32_t savedChip_ = 0;
};

TEST_F(FlashManagementTest, EachMaskShowsItsBoxesAndOkGivesItBack) {
    // With chip code 0 no channel box is hidden, so the full 16-bit range can be tried.
    g_ChipCode = 0;
    for (uint32_t mask : {0x0301u, 0x0u, 0xFFFFu, 0x80A5u, 0xF000u}) {
        uint32_t maker = 3;
        uint32_t value = mask;
        Dlg d;
        d.Open(&maker, &value);
        EXPECT_FALSE(d.control<QCheckBox>(Dlg::IDC_DONT_CARE)->isChecked()) << std::hex << mask;
        EXPECT_TRUE(AllBoxesEnabled(d, true)) << std::hex << mask;
        EXPECT_EQ(Shown(d), mask);
        d.accept();
        EXPECT_EQ(value, mask) << "bits 16 to 31 stay zero";
        EXPECT_EQ(maker, 3u);
    }
    // Naming single boxes pins the bit layout independently of Shown.
    uint32_t maker = 0, mask = 0x0301;
    Dlg d;
    d.Open(&maker, &mask);
    EXPECT_TRUE(Ce(d, 0)->isChecked());
    EXPECT_TRUE(Ch(d, 0)->isChecked());
    EXPECT_TRUE(Ch(d, 1)->isChecked());
    EXPECT_FALSE(Ce(d, 1)->isChecked());
}

TEST_F(FlashManagementTest, DontCareDisablesAndClearsAndItsClearRestoresTheCallersMask) {
    uint32_t maker = 0, mask = Dlg::kDontCare;
    Dlg d;
    d.Open(&maker, &mask);
    auto* dontCare = d.control<QCheckBox>(Dlg::IDC_DONT_CARE);
    EXPECT_TRUE(dontCare->isChecked());
    EXPECT_TRUE(AllBoxesEnabled(d, false));
    dontCare->click();
    EXPECT_TRUE(AllBoxesEnabled(d, true));
    EXPECT_EQ(Shown(d), 0u) << "a Don't Care mask checks nothing";
    d.accept();
    EXPECT_EQ(mask, 0u) << "nothing checked and Don't Care cleared";

    // 0x0402 is CE 1 and CH 2. Clicking CE 5 makes the boxes show 0x0422, and that extra bit must
    // be gone once Don't Care is set and cleared again.
    uint32_t other = 0x0402;
    Dlg e;
    e.Open(&maker, &other);
    Ce(e, 5)->click();
    e.control<QCheckBox>(Dlg::IDC_DONT_CARE)->click();
    EXPECT_EQ(Shown(e), 0u);
    EXPECT_TRUE(AllBoxesEnabled(e, false));
    e.control<QCheckBox>(Dlg::IDC_DONT_CARE)->click();
    EXPECT_EQ(Shown(e), 0x0402u) << "back to the caller's mask, not the clicks";
    // OK with the box set must write kDontCare, although the cleared boxes alone would give 0.
    e.control<QCheckBox>(Dlg::IDC_DONT_CARE)->click();
    e.accept();
    EXPECT_EQ(other, Dlg::kDontCare);
}

TEST_F(FlashManagementTest, FourChannelControllersHideChannelsFourToSeven) {
    // Chip code 0 is the contrast case, where all eight channels stay available.
    for (int32_t chip : {2423, 2424, 0}) {
        g_ChipCode = chip;
        uint32_t maker = 0, mask = 0xF00F;
        Dlg d;
        d.Open(&maker, &mask);
        for (int i = 0; i < 8; ++i) {
            // The dialog is never shown here, so isVisible would be false for every box; isHidden
            // tells the explicitly hidden ones apart.
            EXPECT_EQ(Ch(d, i)->isHidden(), chip != 0 && i >= 4) << chip << " CH " << i;
        }
        // Checking CH 0 adds bit 8: 0xF00F becomes 0xF10F, with CH 4 to 7 still set.
        Ch(d, 0)->click();
        d.accept();
        // A hidden box keeps its bit: OK never drops what the caller had.
        EXPECT_EQ(mask, 0xF10Fu) << chip;
    }
}

TEST_F(FlashManagementTest, MakerChoiceAndAnIndexOutsideTheList) {
    uint32_t maker = 4, mask = 0;
    Dlg d;
    d.Open(&maker, &mask);
    auto* combo = d.control<QComboBox>(Dlg::IDC_MAKER);
    ASSERT_EQ(combo->count(), 11);
    EXPECT_EQ(combo->itemText(0), "Don't Care");
    EXPECT_EQ(combo->itemText(10), "YMTC");
    EXPECT_EQ(combo->currentText(), "STM");
    combo->setCurrentIndex(10);
    d.accept();
    EXPECT_EQ(maker, 10u);

    // The list's indexes run from 0 to 10, so 42 selects nothing.
    uint32_t odd = 42;
    Dlg e;
    e.Open(&odd, &mask);
    EXPECT_EQ(e.control<QComboBox>(Dlg::IDC_MAKER)->currentIndex(), -1);
    e.accept();
    EXPECT_EQ(odd, 42u) << "no selection keeps the caller's value";
}

TEST_F(FlashManagementTest, ModalRunChangesTheCallerOnlyOnOk) {
    uint32_t maker = 2, mask = 0x0101;
    // The answer must be queued before ShowWithSettings, which does not return until the dialog
    // closes; the timer fires inside its modal loop.
    pagetest::WhenShown<Dlg>([](Dlg& d) {
        Ce(d, 1)->click();
        d.control<QComboBox>(Dlg::IDC_MAKER)->setCurrentIndex(6);
        d.control<QPushButton>(ui::IDCANCEL)->click();
    });
    Dlg d;
    EXPECT_EQ(d.ShowWithSettings(&maker, &mask), ui::IDCANCEL);
    EXPECT_EQ(maker, 2u);
    EXPECT_EQ(mask, 0x0101u);

    pagetest::WhenShown<Dlg>([](Dlg& shown) {
        EXPECT_EQ(shown.windowTitle(), "Flash Management");
        Ce(shown, 1)->click();
        shown.control<QComboBox>(Dlg::IDC_MAKER)->setCurrentIndex(6);
        shown.control<QPushButton>(ui::IDOK)->click();
    });
    // The same dialog object runs again. If the cancelled click on CE 1 had survived, this second
    // click would clear it and give 0x0101 instead of 0x0103.
    EXPECT_EQ(d.ShowWithSettings(&maker, &mask), ui::IDOK);
    EXPECT_EQ(maker, 6u);
    EXPECT_EQ(mask, 0x0103u);

    // No answer is queued for this call, so it has to return without opening a modal loop.
    EXPECT_EQ(d.ShowWithSettings(nullptr, &mask), ui::IDCANCEL) << "no caller's value, no dialog";
}

}  // namespace
