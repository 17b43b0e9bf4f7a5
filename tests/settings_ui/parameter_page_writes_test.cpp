// The Parameter page's Save writes only what the next load takes, checked by
// the same fields and rules across keys as the load, and never replaces a
// stored value its controls could not show by one nobody chose.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "settings/config_writes.h"
#include "tests/settings_ui/field_walk.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

// A begin or end serial whose length is not the one SNLEN gives is refused by
// the load's rule across keys, so the save refuses it too, naming the key and
// the rule, and writes nothing.
TEST_F(PageTest, ASerialOfAnotherLengthThanSnlenGivesIsRefusedBySave) {
    struct Case {
        int edit;
        const char* text;
        const char* key;
    };
    const Case cases[] = {
        {pp::IDC_SERIAL_BEGIN, "AA00000001", "SERIALBEGIN"},
        {pp::IDC_SERIAL_END, "AA99999999", "SERIALEND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string before = Read(Config("FullProduction"));
        auto dlg = MakeDialog();
        dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
        dlg->control<QComboBox>(pp::IDC_SN_RULE)->setCurrentIndex(0);
        dlg->control<QComboBox>(pp::IDC_SN_LEN)->setCurrentIndex(2);  // serials of 12
        dlg->control<QLineEdit>(c.edit)->setText(c.text);
        const size_t boxes = prompter_.shown().size();
        dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        EXPECT_EQ(LastBox(), NotSavedText(Config("FullProduction"),
                                          std::string("[TEST] ") + c.key + ": \"" + c.text +
                                              "\" holds 10 characters; SNLEN 2 gives serials of "
                                              "12"));
        EXPECT_EQ(Read(Config("FullProduction")), before);
        EXPECT_EQ(dlg->Page().ConfigSaved(), 0);
    }
}

// The cases seen on the rig: a plain Save after the load's box used to write
// the default of each refused value. Each stays as stored, the box names
// them, and a control the person works writes the person's choice.
TEST_F(PageTest, APlainSaveKeepsEveryStoredValueTheLoadRefused) {
    struct Stored {
        const char* section;
        const char* key;
        const char* value;
    };
    const Stored stored[] = {
        {"TEST", "DRAMVENDOR", "8"},   {"TEST", "SNRULE", "7"},
        {"CID", "EarlyMoveTH", "300"}, {"TEST", "FormFactor", "17"},
        {"CID", "EnableSMART", "2"},   {"TEST", "TIMEOUT", "ten minutes"},
        {"TEST", "MANUALCAP", "1e6"},
    };
    const std::string config = Config("FullProduction");
    for (const Stored& s : stored) {
        platform::WritePrivateProfileString(s.section, s.key, s.value, config.c_str());
    }
    const std::string before = Read(config);
    auto dlg = MakeDialog();
    ASSERT_EQ(prompter_.shown().size(), 1u);
    for (const Stored& s : stored) {
        EXPECT_NE(LastBox().find(std::string("[") + s.section + "] " + s.key), std::string::npos)
            << s.key;
    }
    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    ASSERT_EQ(prompter_.shown().size(), 1u) << LastBox();
    EXPECT_EQ(dlg->Page().ConfigSaved(), 1);
    EXPECT_EQ(Read(config), before) << "an untouched save changes no byte";

    // Worked controls write what they show; the others stay as stored.
    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    dlg->control<QComboBox>(pp::IDC_DRAM_VENDOR)->setCurrentIndex(1);
    auto* smart = dlg->control<QCheckBox>(pp::IDC_ENABLE_SMART);
    ASSERT_FALSE(smart->isChecked());
    smart->click();
    smart->click();  // off, as shown: the person's choice now
    dlg->control<QLineEdit>(pp::IDC_TIMEOUT)->setText("900");
    dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    ASSERT_EQ(prompter_.shown().size(), 1u) << LastBox();
    const Keys after = ReadKeys(config);
    EXPECT_EQ(after.at("[TEST] DRAMVENDOR"), "1");
    EXPECT_EQ(after.at("[CID] EnableSMART"), "0");
    EXPECT_EQ(after.at("[TEST] TIMEOUT"), "900");
    EXPECT_EQ(after.at("[TEST] SNRULE"), "7");
    EXPECT_EQ(after.at("[CID] EarlyMoveTH"), "300");
    EXPECT_EQ(after.at("[TEST] FormFactor"), "17");
    EXPECT_EQ(after.at("[TEST] MANUALCAP"), "1e6");
}

// Values the fields take but the controls cannot show as written survive an
// untouched save too: a peak temperature of 255 (unset) on a check box, a
// time-out written with a leading zero.
TEST_F(PageTest, AValueTheControlCannotShowAsWrittenSurvivesAnUntouchedSave) {
    flags_.ShowSetPeakTemp = 1;
    const std::string config = Config("FullProduction");
    platform::WritePrivateProfileString("CID", "SetPeakTemp", "255", config.c_str());
    platform::WritePrivateProfileString("TEST", "TIMEOUT", "0600", config.c_str());
    const std::string before = Read(config);
    auto page = MakePage();
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
    EXPECT_TRUE(page->Kept().Keeps(keys::Cfg::CID_SetPeakTemp));
    page->Click(pp::IDC_EDIT_CONFIG);
    page->Click(pp::IDC_SAVE_CONFIG);
    EXPECT_EQ(Read(config), before);

    page->Click(pp::IDC_EDIT_CONFIG);
    page->Click(pp::IDC_SET_PEAK_TEMP);
    page->Click(pp::IDC_SET_PEAK_TEMP);
    page->Click(pp::IDC_SAVE_CONFIG);
    EXPECT_EQ(ReadKeys(config).at("[CID] SetPeakTemp"), "0");
    EXPECT_EQ(ReadKeys(config).at("[TEST] TIMEOUT"), "0600");
}

}  // namespace
}  // namespace pagetest
