// The "Debug/Setting" dialog: the record its opener fills is shown and
// stored back; values the lists or buttons do not hold are kept.
#include "settings/debug_setting_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

namespace {

using D = CDebugSettingDlg;

// Starts from a full record, then changes some controls and leaves others alone, so OK is checked
// both for writing edits and for carrying untouched fields through.
TEST(DebugSettingDlg, OpensTheRecordAndStoresTheChoices) {
    D dlg;
    // The plane switch is held shifted left by six bits: 3 << 6 is 0xC0 and must select list index
    // 3.
    dlg.m_Record = {2, 5, 1, 3 << 6, 1, 0, 1, 0, 1};
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_CHANNEL)->currentIndex(), 2);
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_INTLV_ODD_A)->currentIndex(), 5);
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_PLANE_SWITCH)->currentIndex(), 3);
    EXPECT_TRUE(dlg.control<QRadioButton>(D::IDC_MODE_TLC)->isChecked());
    EXPECT_TRUE(dlg.control<QRadioButton>(D::IDC_PLANE_FORCE_ONE)->isChecked());
    EXPECT_TRUE(dlg.control<QRadioButton>(D::IDC_ECC_DISABLE)->isChecked());
    EXPECT_TRUE(dlg.control<QCheckBox>(D::IDC_DISABLE_ORPHAN)->isChecked());

    // Index 2 has to come back as 2 << 6, the 0x80 expected below.
    dlg.control<QComboBox>(D::IDC_PLANE_SWITCH)->setCurrentIndex(2);
    dlg.control<QRadioButton>(D::IDC_MODE_SLC)->click();
    dlg.control<QRadioButton>(D::IDC_PLANE_MULTI)->click();
    dlg.control<QRadioButton>(D::IDC_SCRAMBLE_ENABLE)->click();
    dlg.control<QCheckBox>(D::IDC_DISABLE_ORPHAN)->click();
    dlg.accept();
    const DebugSettingRecord& r = dlg.m_Record;
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.intlvOddA, 5);
    EXPECT_EQ(r.programMode, 3);
    EXPECT_EQ(r.planeSwitch, 0x80);
    EXPECT_EQ(r.planeMode, 0u);
    // No ECC or strong page control was worked, so these two must equal what the record held
    // before opening.
    EXPECT_EQ(r.eccMode, 0u);
    EXPECT_EQ(r.strongPage, 1u);
    EXPECT_EQ(r.scramble, 1u);
    EXPECT_EQ(r.disableOrphanTable, 0u);
}

TEST(DebugSettingDlg, ValuesWithoutAControlAreKept) {
    D dlg;
    // The radios checked here store 1 for TLC and 3 for SLC; 2 belongs to none of them, so all
    // stay clear and OK must not replace it with a default.
    dlg.m_Record.programMode = 2;
    dlg.m_Record.channel = 9;
    dlg.m_Record.intlvOddA = 200;
    dlg.OnInitDialog();
    for (int id : {D::IDC_MODE_AUTO, D::IDC_MODE_TLC, D::IDC_MODE_SLC})
        EXPECT_FALSE(dlg.control<QRadioButton>(id)->isChecked()) << id;
    EXPECT_EQ(dlg.control<QComboBox>(D::IDC_CHANNEL)->currentIndex(), -1);
    dlg.accept();
    EXPECT_EQ(dlg.m_Record.programMode, 2);
    EXPECT_EQ(dlg.m_Record.channel, 9);
    EXPECT_EQ(dlg.m_Record.intlvOddA, 200);

    // Cancel leaves the record as the opener filled it.
    D cancelled;
    // The list is moved from 1 to 3 before the reject, so a dialog that wrote to the record on
    // each change would fail here.
    cancelled.m_Record.channel = 1;
    cancelled.OnInitDialog();
    cancelled.control<QComboBox>(D::IDC_CHANNEL)->setCurrentIndex(3);
    cancelled.reject();
    EXPECT_EQ(cancelled.m_Record.channel, 1);
}

}  // namespace
