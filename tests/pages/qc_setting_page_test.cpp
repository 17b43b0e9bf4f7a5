// The QC Setting page on the sample kit: what it shows of a configuration,
// the password and run gates, the page's own Save Config and Save Config As
// buttons with their refusals, stored values that have no list entry, the
// dependent controls, and unsaved edits.
#include "pages/qc_setting_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <memory>
#include <string>

#include "devio/config_list.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_file.h"
#include "settings/parameter_page.h"
#include "settings/smart_option_dlg.h"
#include "sim/kit/settings_kit.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/settings_ui/dialog_answer.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using P = CQCSettingPage;

// Each test runs against its own temporary program folder holding the sample kit, so saves change
// real files that Key and Read then look at directly. Tests set flags_ and the configuration's
// keys first, then call Open or OpenEditing, because the page takes both in as it starts.
// prompter_ stands in for the operator's dialogs: it records the boxes shown and hands out the
// answers and paths queued beforehand.
class QCSettingPageTest : public ::testing::Test {
  protected:
    // The order matters: the kit has to be on disk before the program folder points at it, and
    // LoadTestPageSetting has to run before its global SettingFlags is copied. A failed ASSERT
    // here keeps the test body from running. Tests change the copy in flags_, not the global.
    void SetUp() override {
        std::string failure;
        ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
        platform::fs::SetProgramFolderForTesting(dir_.path());
        LoadTestPageSetting(Setting().c_str());
        flags_ = SettingFlags;
    }
    // The page goes first, while the program folder still points at the test's files; the empty
    // name then takes the override back so that it does not reach the next test.
    void TearDown() override {
        page_.reset();
        platform::fs::SetProgramFolderForTesting("");
    }

    // The page as the page host makes it, with the configuration list read
    // and LISTNO's entry chosen as the Test page does at start-up.
    P& Open(const std::string& start = "FullProduction") {
        // The list is read anew on each call, so a configuration written by the test, such as
        // "Bare", is found if it was written before Open. A start name that is not in the list
        // leaves entry 0 chosen.
        EXPECT_EQ(ListConfigIniFiles(), 1);
        g_ConfigIndex = 0;
        for (int i = 0; i < g_ConfigCount; ++i) {
            if (start == g_ConfigList[i]) g_ConfigIndex = i;
        }
        // When a test opens the page again in a loop, the new page is built before the assignment
        // destroys the old one.
        page_ = std::make_unique<P>(nullptr, flags_);
        // Both links must be in place before OnInitDialog, which already calls
        // refreshTestPageConfig once while it shows the first configuration. password_ is read at
        // the time of asking, so a test can change it between two clicks.
        page_->Links().askPassword = [this] { return password_; };
        // Reads the model name from the file at the moment of the call. A test can thereby tell
        // whether the save had reached the disk before the Test page was told.
        page_->Links().refreshTestPageConfig = [this] {
            ++refreshes_;
            refreshedModel_ = Key(g_ConfigName, "TEST", "MODELSTRING");
        };
        page_->OnInitDialog();
        return *page_;
    }
    // Opens the page and passes the password gate with password_ at its initial 1. The refresh
    // counter is put back to 0 afterwards, so the count a test sees leaves out the one made at
    // start-up.
    P& OpenEditing(const std::string& start = "FullProduction") {
        P& page = Open(start);
        Click(P::IDC_EDIT_CONFIG);
        EXPECT_TRUE(page.EditMode());
        refreshes_ = 0;
        return page;
    }

    std::string Setting() const { return dir_ / "VUV_IR/Setting.set"; }
    std::string Config(const std::string& name) const { return dir_ / ("Config/" + name + ".ini"); }
    // Loads the file again on each call, through the test's own raw reader, so the result is what
    // stands on disk and not what the page or the program's ini code holds.
    std::string Key(const std::string& name, const char* section, const char* key) const {
        return testsupport::RawIni::Load(Config(name)).GetString(section, key);
    }
    // Must come before Open for the page to show the value. The ASSERT returns from this helper
    // alone; the calling test is marked failed but goes on.
    void SetKey(const std::string& name, const char* section, const char* key,
                const std::string& value) {
        ASSERT_TRUE(
            platform::WritePrivateProfileString(section, key, value.c_str(), Config(name).c_str()));
    }

    // Takes a push button or a check box; control<T> gives null for a control of another type,
    // which is how the two are told apart. Qt's click() does nothing on a disabled button, so a
    // click also depends on the page having enabled the control.
    void Click(int id) {
        page_->control<QPushButton>(id) ? page_->control<QPushButton>(id)->click()
                                        : page_->control<QCheckBox>(id)->click();
    }
    // setText does not run a validator and also works on a disabled edit, so texts such as "8x" or
    // "a" reach the checks made at Save. It emits textChanged but not textEdited.
    void Type(int id, const std::string& text) {
        page_->control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    // Tries line edit, label and combo box in turn; the id has to belong to one of these, since
    // the last lookup is used without a null check.
    std::string Text(int id) const {
        if (auto* e = page_->control<QLineEdit>(id)) return e->text().toStdString();
        if (auto* l = page_->control<QLabel>(id)) return l->text().toStdString();
        return page_->control<QComboBox>(id)->currentText().toStdString();
    }
    bool Checked(int id) const { return page_->control<QCheckBox>(id)->isChecked(); }
    bool Enabled(int id) const { return page_->control(id)->isEnabled(); }
    // The operator picks an entry of a combo.
    void Pick(int id, const std::string& text) {
        // setCurrentIndex emits currentIndexChanged but not activated, which Qt keeps for a user's
        // choice. The signal is therefore emitted by hand, after the index is set, so that slots
        // see the new entry. An entry missing from the list gives index -1 and fails the test with
        // its text.
        QComboBox* c = page_->control<QComboBox>(id);
        const int index = c->findText(QString::fromStdString(text));
        ASSERT_GE(index, 0) << text;
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    std::string Read(const std::string& path) const { return testsupport::TempDir::read(path); }
    // The prompter keeps its boxes for the whole test, so this is the latest box so far, not
    // necessarily one from the last click. Before the first box it is an empty string, which lets
    // it be streamed into failure messages.
    std::string LastBox() const {
        const auto shown = prompter_.shown();
        return shown.empty() ? std::string() : shown.back().text;
    }

    // Declared before page_, so the folder and the prompter outlive the page on destruction as
    // well.
    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    SettingFlagsRecord flags_;
    std::unique_ptr<P> page_;
    // The answer of the askPassword link: 1 lets the page into edit mode, 0 brings "Password
    // error!".
    int password_ = 1;
    int refreshes_ = 0;
    // MODELSTRING as the file held it at the latest refresh, not as the page showed it.
    std::string refreshedModel_;
};

// ADJUSTTRANNINGFAILBYPASS has no control on either page: the QC Setting
// page's Save Config and the Parameter page's save leave the same value,
// with its option on (what the file held) and off (0).
TEST_F(QCSettingPageTest, AdjFailBypassIsSavedAsTheParameterPageSavesIt) {
    for (int shown : {0, 1}) {
        SCOPED_TRACE(shown ? "option on" : "option off");
        flags_.ShowAdjFailBypass = shown;
        // Set again in each round, because the round with the option off leaves 0 in the file.
        SetKey("FullProduction", "TEST", "ADJUSTTRANNINGFAILBYPASS", "1");
        // Copied before the page saves, so both ways of saving start from the same contents. The
        // last argument lets the second round replace the Twin made by the first.
        ASSERT_TRUE(platform::fs::CopyFile(Config("FullProduction"), Config("Twin"), false));
        OpenEditing();
        Click(P::IDC_SAVE_CONFIG);
        ASSERT_FALSE(page_->EditMode()) << LastBox();
        // The Parameter page's side of the comparison: the twin is loaded and saved with the same
        // flags through the functions that page uses, without opening it.
        ConfigOptions options;
        ResetConfigOptions(options);
        EXPECT_TRUE(LoadConfigFile(Config("Twin"), options, flags_).empty());
        std::string failure;
        ASSERT_EQ(SaveConfigFile(Config("Twin"), options, flags_, &failure), 1) << failure;
        EXPECT_EQ(Key("FullProduction", "TEST", "ADJUSTTRANNINGFAILBYPASS"),
                  Key("Twin", "TEST", "ADJUSTTRANNINGFAILBYPASS"));
        // Equality alone would also hold if both saves went wrong in the same way, so the value
        // itself is checked: the file's 1 survives with the option on and becomes 0 with it off.
        EXPECT_EQ(Key("FullProduction", "TEST", "ADJUSTTRANNINGFAILBYPASS"), shown ? "1" : "0");
        // Destroys the page built with this round's flags before the next round changes them and
        // rewrites the file.
        page_.reset();
    }
}

TEST_F(QCSettingPageTest, ShowsTheChosenConfigurationReadOnlyUntilThePasswordIsGiven) {
    P& page = Open("PretestOnly");
    EXPECT_EQ(Text(P::IDC_LIST_NO), "PretestOnly");
    EXPECT_EQ(page.ShownName(), "PretestOnly");
    EXPECT_EQ(Text(P::IDC_MODEL_NAME), "VX7093 SATA SSD 256GB");
    EXPECT_EQ(Text(P::IDC_MANUAL_CAP), "500118192");
    EXPECT_EQ(Text(P::IDC_WWN_STR), "5000000000000001");
    EXPECT_TRUE(Checked(P::IDC_WWN));
    EXPECT_FALSE(Enabled(P::IDC_SAVE_CONFIG));
    EXPECT_FALSE(Enabled(P::IDC_MODEL_NAME));

    // The password is refused while nothing is running, so the box can come from the password gate
    // alone.
    password_ = 0;
    Click(P::IDC_EDIT_CONFIG);
    EXPECT_EQ(LastBox(), "Password error!");
    EXPECT_FALSE(page.EditMode());
    EXPECT_FALSE(Enabled(P::IDC_SAVE_CONFIG));

    // Now the password would be accepted, which leaves the running thread as the reason for the
    // refusal. g_MPRunning is a global shared with the other tests, so it is put back before the
    // checks.
    password_ = 1;
    g_MPRunning = 1;
    Click(P::IDC_EDIT_CONFIG);
    g_MPRunning = 0;
    EXPECT_EQ(LastBox(), "Thread is running");
    EXPECT_FALSE(page.EditMode());

    // Both gates are open. The save button and the edits that were disabled above must now be
    // enabled.
    Click(P::IDC_EDIT_CONFIG);
    EXPECT_TRUE(page.EditMode());
    EXPECT_TRUE(Enabled(P::IDC_SAVE_CONFIG));
    EXPECT_TRUE(Enabled(P::IDC_MODEL_NAME));
    EXPECT_TRUE(Enabled(P::IDC_WWN_STR));
    // Capacity "IDEMA": the size list, not the sectors edit.
    EXPECT_TRUE(Enabled(P::IDC_DISK_SIZE));
    // The sectors edit shows 500118192 but stays locked in edit mode, since that number is typed
    // in only when the capacity is "Manual".
    EXPECT_FALSE(Enabled(P::IDC_MANUAL_CAP));
}

TEST_F(QCSettingPageTest, AFileWithoutTheKeysShowsTheirDefaults) {
    // FLASHNAME is not one of the page's keys, so each control below has to fall back to its
    // default. The file is written before Open so that the configuration list includes it.
    dir_.write("Config/Bare.ini", "[TEST]\r\nFLASHNAME=B27B_TLC_512Gb_4CE\r\n");
    Open("Bare");
    // The texts come from default codes, not from empty fields: FormFactor defaults to 1, shown as
    // "2.5 inch", and MaxSATAspeed to 2, shown as "Gen3 (6Gb)". The SN length is stored less 10,
    // so a default of 0 shows as "10".
    const std::pair<int, const char*> shown[] = {
        {P::IDC_FORM_FACTOR, "2.5 inch"},
        {P::IDC_MAX_SATA_SPEED, "Gen3 (6Gb)"},
        {P::IDC_OUTPUT_STRENGTH, "25 Ohms(Over)"},
        {P::IDC_EARLY_MOVE_TH, "Disable"},
        {P::IDC_EARLY_RETIRE_TH, "Disable"},
        {P::IDC_FLASH_SPEED, "DDR-300"},
        {P::IDC_SN_LENGTH, "10"},
        {P::IDC_DISK_TYPE, "SSD"},
        {P::IDC_CAPACITY, "Default"},
        {P::IDC_MODEL_NAME, "SSD DISK"},
        {P::IDC_READ_RETRY, "1"},
        {P::IDC_SMART_VENDOR_ID, "0"},
    };
    for (const auto& [id, text] : shown) EXPECT_EQ(Text(id), text) << id;
    EXPECT_TRUE(Checked(P::IDC_ODT_DIFF_CLOCK));
}

TEST_F(QCSettingPageTest, AStoredValueWithoutAListEntryIsKeptUnlessAnotherIsPicked) {
    struct Case {
        const char* name;
        // The paths are written "SECTION/KEY", for example "CID/FlashDDRSpeed", and are split at
        // the slash below.
        std::map<std::string, std::string> keys;  // [TEST] or [CID] key -> value
        int control;
        const char* shown;
        const char* keptKey;
        const char* keptValue;
        const char* picked;       // then picked by the operator
        const char* pickedValue;  // and saved as
    };
    // Codes and list positions differ. The IDEMA list has 24 entries and no code 16, yet a stored
    // 16 shows as "24GB" and must stay 16. A stored 24 lies past the last position, 23, so it can
    // only be found as a code. The same text may also carry another code elsewhere: "512GB" is 9
    // under IDEMA and 3 under Default.
    const Case cases[] = {
        {"IDEMA 16",
         {{"TEST/CAPACITYTYPE", "1"}, {"TEST/DISKSIZE", "16"}},
         P::IDC_DISK_SIZE,
         "24GB",
         "TEST/DISKSIZE",
         "16",
         "30GB",
         "18"},
        {"IDEMA code",
         {{"TEST/CAPACITYTYPE", "1"}, {"TEST/DISKSIZE", "24"}},
         P::IDC_DISK_SIZE,
         "2TB",
         "TEST/DISKSIZE",
         "24",
         "720GB",
         "23"},
        {"Default out of range",
         {{"TEST/CAPACITYTYPE", "0"}, {"TEST/DISKSIZE", "9"}},
         P::IDC_DISK_SIZE,
         "Auto",
         "TEST/DISKSIZE",
         "9",
         "512GB",
         "3"},
        {"speed 6 without more clocks",
         {{"CID/FlashDDRSpeed", "6"}},
         P::IDC_FLASH_SPEED,
         "DDR-400",
         "CID/FlashDDRSpeed",
         "6",
         "DDR-500",
         "8"},
        {"DRAM size 12",
         {{"TEST/DRAMSize", "12"}},
         P::IDC_DRAM_SIZE,
         "",
         "TEST/DRAMSize",
         "12",
         "2-GB",
         "7"},
    };
    // With the option on, the speed list would contain code 6 and that case would no longer test a
    // value without an entry.
    flags_.ShowMoreFlashClock = 0;
    // The cases share one file and run on what the earlier ones left there, so each writes the
    // keys its own control depends on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, value] : c.keys) {
            const std::string section = path.substr(0, path.find('/'));
            SetKey("FullProduction", section.c_str(), path.substr(path.find('/') + 1).c_str(),
                   value);
        }
        OpenEditing();
        EXPECT_EQ(Text(c.control), c.shown);
        const std::string keptSection =
            std::string(c.keptKey).substr(0, 3) == "TES" ? "TEST" : "CID";
        // Drops the section and its slash: for "TEST/DISKSIZE" the section has 4 characters, so
        // the key starts at position 5.
        const std::string key = std::string(c.keptKey).substr(keptSection.size() + 1);
        // Changes an unrelated field, so the save has something to write while the control under
        // test is left alone.
        Type(P::IDC_MODEL_NAME, "TOUCHED ELSEWHERE");
        // Called directly instead of clicked, because the return value 1 says that the save went
        // through before the kept value is compared.
        ASSERT_EQ(page_->OnButtonSaveConfig(), 1) << LastBox();
        EXPECT_EQ(Key("FullProduction", keptSection.c_str(), key.c_str()), c.keptValue);
        // A successful save ends edit mode, so the page has to be unlocked again before the
        // operator can pick an entry.
        Click(P::IDC_EDIT_CONFIG);
        Pick(c.control, c.picked);
        Click(P::IDC_SAVE_CONFIG);
        EXPECT_EQ(Key("FullProduction", keptSection.c_str(), key.c_str()), c.pickedValue);
    }
}

TEST_F(QCSettingPageTest, ChangingTheCapacityRefillsTheSizeListSoTheSizeMatchesIt) {
    OpenEditing();  // IDEMA, DISKSIZE 9: "512GB"
    EXPECT_EQ(Text(P::IDC_DISK_SIZE), "512GB");
    Pick(P::IDC_CAPACITY, "Default");
    // Six entries belong to "Default", against 24 for IDEMA. Without the refill the index of the
    // next pick would refer to the wrong list.
    EXPECT_EQ(page_->control<QComboBox>(P::IDC_DISK_SIZE)->count(), 6);
    Pick(P::IDC_DISK_SIZE, "256GB");
    Click(P::IDC_SAVE_CONFIG);
    EXPECT_EQ(Key("FullProduction", "TEST", "CAPACITYTYPE"), "0");
    // "256GB" is saved as 2, its code in the Default list; a 9 left over from the IDEMA "512GB"
    // would be out of range here.
    EXPECT_EQ(Key("FullProduction", "TEST", "DISKSIZE"), "2");
    Click(P::IDC_EDIT_CONFIG);
    // "Manual" turns the two controls round: the sectors edit opens and the size list is locked.
    Pick(P::IDC_CAPACITY, "Manual");
    EXPECT_TRUE(Enabled(P::IDC_MANUAL_CAP));
    EXPECT_FALSE(Enabled(P::IDC_DISK_SIZE));
}

TEST_F(QCSettingPageTest, EachRefusedSaveSaysWhyAndWritesNothing) {
    struct Case {
        const char* name;
        bool sataShown;
        bool skipFillPsid;
        // Keyed by control id, so the texts go in by id and not in the order written. That does
        // not affect the result, since the checks run at Save.
        std::map<int, std::string> typed;
        bool opal;
        const char* box;
    };
    // Exactly the lengths asked for, so that in a case with one wrong ID the other passes and the
    // expected box can come from just one check.
    const std::string psid32(32, 'P');
    const std::string msid16(16, 'M');
    // The limits themselves are refused: 80 and 128 fail, while BoundaryValuesAreSaved stores 79
    // and 127. With Gen2 pre-emphasis 90 and Gen1 amplitude 200 both out of range, the amplitude
    // box appears, which pins the order: Gen1 is checked before Gen2. SkipFillPSID waives the PSID
    // but not the MSID.
    const Case cases[] = {
        {"pre-emphasis 80",
         true,
         false,
         {{P::IDC_PRE_EMPHASIS_GEN1, "80"}},
         false,
         "Sata Tx PreEmphasis > 80!"},
        {"amplitude 128",
         true,
         false,
         {{P::IDC_AMPLITUDE_GEN3, "128"}},
         false,
         "Sata Tx Amplitude > 128!"},
        {"Gen1 amplitude before Gen2 pre-emphasis",
         true,
         false,
         {{P::IDC_PRE_EMPHASIS_GEN2, "90"}, {P::IDC_AMPLITUDE_GEN1, "200"}},
         false,
         "Sata Tx Amplitude > 128!"},
        {"empty pre-emphasis",
         true,
         false,
         {{P::IDC_PRE_EMPHASIS_GEN2, ""}},
         false,
         "Sata Tx PreEmphasis Gen2 must be a number from 0 to 79!"},
        {"letters in amplitude",
         true,
         false,
         {{P::IDC_AMPLITUDE_GEN2, "8x"}},
         false,
         "Sata Tx Amplitude Gen2 must be a number from 0 to 127!"},
        {"PSID short",
         false,
         false,
         {{P::IDC_PSID, "ABC"}, {P::IDC_MSID, msid16}},
         true,
         "Please check PSID length whether is 32!!\n"},
        {"MSID short",
         false,
         false,
         {{P::IDC_PSID, psid32}, {P::IDC_MSID, "M"}},
         true,
         "Please check MSID length whether is 16!!\n"},
        {"PSID skipped still needs MSID",
         false,
         true,
         {{P::IDC_PSID, ""}, {P::IDC_MSID, ""}},
         true,
         "Please check MSID length whether is 16!!\n"},
        {"temperature 128",
         false,
         false,
         {{P::IDC_ADJUST_TEMPERATURE, "128"}},
         false,
         "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n"},
        {"temperature not a number",
         false,
         false,
         {{P::IDC_ADJUST_TEMPERATURE, "a"}},
         false,
         "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags have to be set before OpenEditing, which builds the page from them.
        flags_.ShowSataSignalAdjustment = c.sataShown ? 1 : 0;
        flags_.SkipFillPSID = c.skipFillPsid ? 1 : 0;
        const std::string before = testsupport::TempDir::read(Config("FullProduction"));
        OpenEditing();
        // A valid edit beside the refused one. If the save wrote some fields before it reached the
        // failing check, this name would show up in the file comparison.
        Type(P::IDC_MODEL_NAME, "NOT SAVED");
        // The ID lengths are checked with Opal on. The boxes are clicked before the texts go in
        // because Opal enables the PSID and MSID edits.
        if (c.opal) {
            Click(P::IDC_AES);
            Click(P::IDC_OPAL);
        }
        for (const auto& [id, text] : c.typed) Type(id, text);
        Click(P::IDC_SAVE_CONFIG);
        EXPECT_EQ(LastBox(), c.box);
        // Compares the whole file and not single keys, so a partial save or a changed layout is
        // noticed too.
        EXPECT_EQ(testsupport::TempDir::read(Config("FullProduction")), before);
        // The Test page must not be told of a save that did not happen, and the page stays in edit
        // mode so that the operator can correct the value.
        EXPECT_EQ(refreshes_, 0);
        EXPECT_TRUE(page_->EditMode());
    }
}

TEST_F(QCSettingPageTest, BoundaryValuesAreSaved) {
    flags_.ShowSataSignalAdjustment = 1;
    flags_.SkipFillPSID = 1;
    OpenEditing();
    // The highest values accepted for pre-emphasis and amplitude, and the lowest temperature; one
    // more, or one less for the temperature, is out of range.
    Type(P::IDC_PRE_EMPHASIS_GEN3, "79");
    Type(P::IDC_AMPLITUDE_GEN3, "127");
    Type(P::IDC_ADJUST_TEMPERATURE, "-99");
    Click(P::IDC_AES);
    Click(P::IDC_OPAL);
    Type(P::IDC_MSID, std::string(16, 'M'));  // PSID may stay empty
    Click(P::IDC_SAVE_CONFIG);
    EXPECT_FALSE(page_->EditMode()) << LastBox();
    EXPECT_EQ(Key("FullProduction", "CID", "SataTxPreEmphasisGen3"), "79");
    EXPECT_EQ(Key("FullProduction", "CID", "SataTxAmplitudeGen3"), "127");
    EXPECT_EQ(Key("FullProduction", "CID", "AdjustTemperatureValue"), "-99");
    EXPECT_EQ(Key("FullProduction", "CID", "MSID"), std::string(16, 'M'));
    EXPECT_EQ(Key("FullProduction", "CID", "TCG"), "1");
    // The temperature has two ends, so the upper one, 127, needs a second save, and edit mode has
    // to be entered again for it.
    Click(P::IDC_EDIT_CONFIG);
    Type(P::IDC_ADJUST_TEMPERATURE, "127");
    Click(P::IDC_SAVE_CONFIG);
    EXPECT_EQ(Key("FullProduction", "CID", "AdjustTemperatureValue"), "127");
}

TEST_F(QCSettingPageTest, SaveConfigWritesThePageThenRefreshesTheTestPageFromTheFile) {
    // These keys have to be in the file before OpenEditing loads it. Their options are off, and
    // the two behave differently on Save: the 3 here becomes 0, while the Run2Plane value stays.
    SetKey("FullProduction", "TEST", "ADJUSTTRANNINGFAILBYPASS", "3");
    SetKey("FullProduction", "TEST", "Run2Plane", "1");
    // Serials kept from the drives: the SN length is free of the range's.
    SetKey("FullProduction", "TEST", "SNRULE", "2");
    OpenEditing();
    Type(P::IDC_MODEL_NAME, "QC LINE MODEL");
    Type(P::IDC_ISP_VERSION, "ISP00042");
    Click(P::IDC_NCQ);
    Pick(P::IDC_FORM_FACTOR, "M.2");
    Pick(P::IDC_SN_LENGTH, "16");
    // Read after the click, so the test does not depend on which way the kit has NCQ set.
    const bool ncq = Checked(P::IDC_NCQ);
    Click(P::IDC_SAVE_CONFIG);

    EXPECT_EQ(Key("FullProduction", "TEST", "MODELSTRING"), "QC LINE MODEL");
    EXPECT_EQ(Key("FullProduction", "TEST", "ISPVersion"), "ISP00042");
    EXPECT_EQ(Key("FullProduction", "CID", "ENNCQ"), ncq ? "1" : "0");
    EXPECT_EQ(Key("FullProduction", "TEST", "FormFactor"), "2");
    // The length is stored less 10: the "16" picked above is saved as 6.
    EXPECT_EQ(Key("FullProduction", "TEST", "SNLEN"), "6");
    // The page keeps one value for both sections, so the [CID] key has to match its [TEST] twin
    // after a save.
    EXPECT_EQ(Key("FullProduction", "CID", "ExtendEraseInterval"),
              Key("FullProduction", "TEST", "ExtendEraseInterval"));
    // Options that are off: Run2Plane stays as the file held it, and
    // ADJUSTTRANNINGFAILBYPASS is saved as the Parameter page saves it.
    EXPECT_EQ(Key("FullProduction", "TEST", "ADJUSTTRANNINGFAILBYPASS"), "0");
    EXPECT_EQ(Key("FullProduction", "TEST", "Run2Plane"), "1");
    // Keys outside the page come through.
    EXPECT_EQ(Key("FullProduction", "TEST", "FLASHNAME"), "B27B_TLC_512Gb_4CE");
    // Exactly one refresh for one save. The model name it read came from the file, which shows
    // that the file was written before the Test page was told.
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(refreshedModel_, "QC LINE MODEL");
    EXPECT_EQ(testsupport::RawIni::Load(Setting()).GetString("INITIAL", "LISTNO"),
              "FullProduction");
    EXPECT_FALSE(page_->EditMode());
    EXPECT_FALSE(Enabled(P::IDC_SAVE_CONFIG));
}

// The page has no serial edits: a SN length the stored range does not have,
// with serials counted from that range, would make the next load refuse the
// configuration, so Save refuses it, naming the keys, and writes nothing.
TEST_F(QCSettingPageTest, ASnLengthTheStoredRangeDoesNotHaveIsRefusedBySave) {
    // Counts serials from the stored range, which ties SNLEN to the length of SERIALBEGIN.
    // SaveConfigWritesThePageThenRefreshesTheTestPageFromTheFile picks the same "16" under rule 2
    // and is allowed to save it.
    SetKey("FullProduction", "TEST", "SNRULE", "0");
    // Taken after SetKey, so the comparison at the end covers just what Save did.
    const std::string before = Read(Config("FullProduction"));
    OpenEditing();
    Type(P::IDC_MODEL_NAME, "QC LINE MODEL");
    Pick(P::IDC_SN_LENGTH, "16");
    Click(P::IDC_SAVE_CONFIG);
    EXPECT_TRUE(page_->EditMode());
    EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
    // The stored start "VX2612000001" has 12 characters, but "16" is saved as SNLEN 6, which asks
    // for 6 + 10 = 16. The box must name the key and both lengths, since the page has no edit for
    // the serial.
    EXPECT_NE(LastBox().find("[TEST] SERIALBEGIN: \"VX2612000001\" holds 12 characters; SNLEN 6 "
                             "gives serials of 16"),
              std::string::npos)
        << LastBox();
    EXPECT_EQ(Read(Config("FullProduction")), before);
}

TEST_F(QCSettingPageTest, ChoosingAConfigurationTellsTheTestPageAndKeepsLISTNO) {
    Open();
    // The list can be used without edit mode; choosing a configuration does not ask for the
    // password.
    Pick(P::IDC_LIST_NO, "CopyCompare");
    EXPECT_EQ(std::string(g_ConfigName), "CopyCompare");
    EXPECT_EQ(page_->ConfigPath(), dir_.path() + "\\Config\\CopyCompare.ini");
    EXPECT_EQ(refreshes_, 2);  // once at start, once now
    EXPECT_EQ(testsupport::RawIni::Load(Setting()).GetString("INITIAL", "LISTNO"), "CopyCompare");

    // The Test page's combo: the page follows without calling back.
    g_SelectedConfigIndex = 0;
    // Looked up by name, because the test does not rely on the order in which the files are
    // listed.
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (std::string(g_ConfigList[i]) == "PretestOnly") g_SelectedConfigIndex = i;
    }
    page_->ReloadSelectedConfig();
    EXPECT_EQ(Text(P::IDC_LIST_NO), "PretestOnly");
    EXPECT_EQ(Text(P::IDC_MODEL_NAME), "VX7093 SATA SSD 256GB");
    // Still 2: if the page called back here, a change coming from the Test page would be sent
    // straight back to it.
    EXPECT_EQ(refreshes_, 2);
}

TEST_F(QCSettingPageTest, UnsavedEditsAreNotDroppedWithoutAsking) {
    OpenEditing();
    Type(P::IDC_MODEL_NAME, "UNSAVED");
    // Asked, and the answer is No: the edits and the configuration stay.
    prompter_.queueAnswer(ui::IDNO);
    // The combo has already moved to "PretestOnly" when the question is asked, so on No the page
    // must set it back as well as keep the edits.
    Pick(P::IDC_LIST_NO, "PretestOnly");
    EXPECT_NE(LastBox().find("not saved"), std::string::npos) << LastBox();
    EXPECT_EQ(Text(P::IDC_LIST_NO), "FullProduction");
    EXPECT_EQ(Text(P::IDC_MODEL_NAME), "UNSAVED");
    EXPECT_EQ(refreshes_, 0);
    // The Test page moved on: asked too.
    g_SelectedConfigIndex = page_->control<QComboBox>(P::IDC_LIST_NO)->findText("PretestOnly");
    prompter_.queueAnswer(ui::IDNO);
    page_->ReloadSelectedConfig();
    EXPECT_EQ(Text(P::IDC_MODEL_NAME), "UNSAVED");
    // A save still goes to the configuration shown.
    Click(P::IDC_SAVE_CONFIG);
    EXPECT_EQ(Key("FullProduction", "TEST", "MODELSTRING"), "UNSAVED");
    // g_SelectedConfigIndex still points at "PretestOnly" during this save. Had the page taken its
    // target from there, the edits would have landed in the wrong file.
    EXPECT_EQ(Key("PretestOnly", "TEST", "MODELSTRING"), "VX7093 SATA SSD 256GB");

    // Yes: the other configuration is shown, still in edit mode.
    Click(P::IDC_EDIT_CONFIG);
    Type(P::IDC_MODEL_NAME, "DROPPED");
    // Queued before Pick, because the question is asked and answered inside that call.
    prompter_.queueAnswer(ui::IDYES);
    Pick(P::IDC_LIST_NO, "PretestOnly");
    EXPECT_EQ(Text(P::IDC_MODEL_NAME), "VX7093 SATA SSD 256GB");
    EXPECT_TRUE(page_->EditMode());
    EXPECT_EQ(Key("FullProduction", "TEST", "MODELSTRING"), "UNSAVED");

    // Nothing edited: no question.
    const size_t boxes = prompter_.shown().size();
    Pick(P::IDC_LIST_NO, "CopyCompare");
    EXPECT_EQ(prompter_.shown().size(), boxes);
}

TEST_F(QCSettingPageTest, SaveConfigAsNames) {
    struct Case {
        const char* name;
        const char* chosen;       // relative to the test folder
        const char* configTitle;  // the Config file made
        const char* copy;         // the copy outside Config, or ""
    };
    // The title is the chosen file name without its last extension, so "Line.v2.txt" gives
    // "Line.v2" and not "Line". Whatever extension was chosen, both files end in ".ini". A path
    // inside Config needs no second copy.
    const Case cases[] = {
        {"another folder", "out/Line1.txt", "Line1", "out/Line1.ini"},
        {"dots keep the name", "out/Line.v2.txt", "Line.v2", "out/Line.v2.ini"},
        {"no extension", "out/Line3", "Line3", "out/Line3.ini"},
        {"in the Config folder", "Config/Line4.ini", "Line4", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a file into "out" so that the folder exists before a save goes there.
        dir_.write("out/.keep", "");
        // The previous round left the page on the configuration it had made; this starts from
        // "FullProduction" again.
        OpenEditing();
        Type(P::IDC_MODEL_NAME, std::string("AS ") + c.configTitle);
        // The path the file dialog will hand back, so it has to be queued before the click.
        prompter_.queuePath(dir_ / c.chosen);
        Click(P::IDC_SAVE_CONFIG_AS);
        EXPECT_EQ(Key(c.configTitle, "TEST", "MODELSTRING"), std::string("AS ") + c.configTitle)
            << LastBox();
        // The whole configuration came along, not only the page's keys.
        EXPECT_EQ(Key(c.configTitle, "TEST", "FLASHNAME"), "B27B_TLC_512Gb_4CE");
        if (*c.copy) {
            EXPECT_EQ(testsupport::TempDir::read(dir_ / c.copy),
                      testsupport::TempDir::read(Config(c.configTitle)));
        }
        EXPECT_EQ(Text(P::IDC_LIST_NO), c.configTitle);
        EXPECT_EQ(std::string(g_ConfigName), c.configTitle);
        EXPECT_FALSE(page_->EditMode());
        // The configuration it was made from is as it was.
        EXPECT_EQ(Key("FullProduction", "TEST", "MODELSTRING"), "VX7093 SATA SSD 512GB");
    }
    // "Line.v2" did not overwrite a "Line".
    EXPECT_FALSE(platform::fs::Exists(Config("Line")));
}

TEST_F(QCSettingPageTest, SaveConfigAsRefusalsLeaveNoFileBehind) {
    // One page serves all the refusals below. That works because a refused save leaves it in edit
    // mode with "FullProduction" still shown.
    OpenEditing();
    // Cancelled.
    Click(P::IDC_SAVE_CONFIG_AS);
    EXPECT_EQ(LastBox(), "Not selected any file to save new setting.");
    EXPECT_TRUE(page_->EditMode());
    // A check fails: no file is made.
    Click(P::IDC_AES);
    Click(P::IDC_OPAL);
    // With the PSID at its full 32 characters, the empty MSID is what stops the save.
    Type(P::IDC_PSID, std::string(32, 'P'));
    prompter_.queuePath(dir_ / "out/Refused.ini");
    Click(P::IDC_SAVE_CONFIG_AS);
    EXPECT_EQ(LastBox(), "Please check MSID length whether is 16!!\n");
    EXPECT_FALSE(platform::fs::Exists(Config("Refused")));
    EXPECT_FALSE(platform::fs::Exists(dir_ / "out/Refused.ini"));
    EXPECT_EQ(page_->ShownName(), "FullProduction");
    EXPECT_TRUE(page_->EditMode());
    // Turning Opal off clears the IDs and ends their checks; otherwise the refusals below would
    // come from the MSID and not from the names.
    Click(P::IDC_OPAL);
    // A name that g_ConfigName cannot hold.
    prompter_.queuePath(dir_ / ("out/" + std::string(64, 'n') + ".ini"));
    Click(P::IDC_SAVE_CONFIG_AS);
    EXPECT_NE(LastBox().find("must have 1 to 63 characters"), std::string::npos) << LastBox();
    // A name that is only an extension names no configuration.
    prompter_.queuePath(dir_ / "out/.cfg");
    Click(P::IDC_SAVE_CONFIG_AS);
    EXPECT_NE(LastBox().find("\"\" must have 1 to 63 characters"), std::string::npos) << LastBox();
    EXPECT_FALSE(platform::fs::Exists(dir_ / "out/.ini"));
    // Another configuration of that name: asked, and kept on No.
    const std::string pretest = testsupport::TempDir::read(Config("PretestOnly"));
    prompter_.queuePath(dir_ / "out/PretestOnly.ini");
    // On No, neither the existing configuration nor a copy in "out" may be written, so both places
    // are checked.
    prompter_.queueAnswer(ui::IDNO);
    Click(P::IDC_SAVE_CONFIG_AS);
    EXPECT_NE(LastBox().find("already exists"), std::string::npos) << LastBox();
    EXPECT_EQ(testsupport::TempDir::read(Config("PretestOnly")), pretest);
    EXPECT_FALSE(platform::fs::Exists(dir_ / "out/PretestOnly.ini"));
}

TEST_F(QCSettingPageTest, SaveConfigAsUnderItsOwnNameWritesInPlace) {
    OpenEditing();
    Type(P::IDC_MODEL_NAME, "IN PLACE");
    // The chosen path is the file already shown. No answer is queued, because its own name does
    // not count as another configuration to overwrite.
    prompter_.queuePath(Config("FullProduction"));
    Click(P::IDC_SAVE_CONFIG_AS);
    EXPECT_EQ(Key("FullProduction", "TEST", "MODELSTRING"), "IN PLACE") << LastBox();
    EXPECT_EQ(Text(P::IDC_LIST_NO), "FullProduction");
}

TEST_F(QCSettingPageTest, WWN16TakesWWNiniAndItsBackupGoesWithTheSave) {
    struct Case {
        const char* wwnIni;
        bool taken;
    };
    // The accepted form: 16 groups of two hexadecimal digits, separated by commas.
    const std::string good = "50,00,00,00,00,00,00,01,00,00,00,00,00,00,AB,CD";
    // The refused ones fail in different ways: empty, too few groups, a last group of one digit,
    // and a last group that is not hexadecimal. The good value must stay last, because its save
    // fills WWN16StrBackup, which each round expects to find empty.
    const Case cases[] = {
        {"", false},
        {"50,00,00", false},
        {"50,00,00,00,00,00,00,01,00,00,00,00,00,00,AB,C", false},
        {"50,00,00,00,00,00,00,01,00,00,00,00,00,00,AB,ZZ", false},
        {good.c_str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wwnIni);
        // Written before the click, since ticking the box is what makes the page read WWN.ini.
        dir_.write("WWN.ini", std::string("[WWN]\r\nWWN16=") + c.wwnIni + "\r\n");
        OpenEditing();
        Click(P::IDC_WWN16);
        // WWN and WWN16 exclude each other, and WWN goes off even when the file is refused, so a
        // failed attempt leaves both boxes unticked.
        EXPECT_FALSE(Checked(P::IDC_WWN));
        EXPECT_EQ(Checked(P::IDC_WWN16), c.taken);
        // Nothing is written at the click.
        EXPECT_EQ(Key("FullProduction", "CID", "WWN16StrBackup"), "");
        if (!c.taken) {
            EXPECT_EQ(LastBox(), "Please Check the WWN.ini file!\n");
            continue;
        }
        // First and last byte, which shows that the groups are read as hexadecimal and that all 16
        // places are filled in order.
        EXPECT_EQ(page_->Wwn16()[0], 0x50);
        EXPECT_EQ(page_->Wwn16()[15], 0xCD);
        Click(P::IDC_SAVE_CONFIG);
        // The backup holds the same 16 bytes as 32 digits without the commas.
        EXPECT_EQ(Key("FullProduction", "CID", "WWN16StrBackup"),
                  "5000000000000001000000000000ABCD");
        EXPECT_EQ(Key("FullProduction", "CID", "WWN16"), "1");
        EXPECT_EQ(Key("FullProduction", "CID", "WWN"), "0");
    }
}

TEST_F(QCSettingPageTest, SecurityAndTemperatureControlsFollowTheirBoxes) {
    OpenEditing();
    EXPECT_FALSE(Enabled(P::IDC_PSID));
    Click(P::IDC_AES);
    Click(P::IDC_OPAL);
    EXPECT_TRUE(Enabled(P::IDC_PSID));
    EXPECT_TRUE(Enabled(P::IDC_PYRITE));
    Click(P::IDC_EDRIVE);
    Click(P::IDC_PYRITE);
    Type(P::IDC_PSID, "X");
    Type(P::IDC_MSID, "Y");
    // AES off: eDrive and Opalite go; Opal still on keeps the IDs.
    Click(P::IDC_AES);
    EXPECT_FALSE(Checked(P::IDC_EDRIVE));
    EXPECT_TRUE(Checked(P::IDC_PYRITE));
    EXPECT_EQ(Text(P::IDC_PSID), "X");
    // Opal off: everything behind it cleared and disabled.
    Click(P::IDC_OPAL);
    EXPECT_FALSE(Checked(P::IDC_PYRITE));
    EXPECT_EQ(Text(P::IDC_PSID), "");
    EXPECT_EQ(Text(P::IDC_MSID), "");
    EXPECT_FALSE(Enabled(P::IDC_MSID));

    EXPECT_EQ(Text(P::IDC_TEMPERATURE_LABEL), "Adjust Temperature");
    // The label names the mode in force: Peak, Fix, or Adjust when neither box is ticked.
    Click(P::IDC_PEAK_TEMPERATURE);
    EXPECT_EQ(Text(P::IDC_TEMPERATURE_LABEL), "Peak Temperature");
    Click(P::IDC_FIX_TEMPERATURE);
    EXPECT_FALSE(Checked(P::IDC_PEAK_TEMPERATURE));
    EXPECT_EQ(Text(P::IDC_TEMPERATURE_LABEL), "Fix Temperature");
    // Fix had unticked Peak, and turning Fix off does not bring it back, so the label returns to
    // "Adjust Temperature".
    Click(P::IDC_FIX_TEMPERATURE);
    EXPECT_EQ(Text(P::IDC_TEMPERATURE_LABEL), "Adjust Temperature");

    // The kit's starting state is read and not assumed; the checks then ask that the threshold
    // controls follow the box in both positions.
    const bool early = Checked(P::IDC_EARLY_MOVE_RETIRE);
    EXPECT_EQ(Enabled(P::IDC_EARLY_MOVE_TH), early);
    Click(P::IDC_EARLY_MOVE_RETIRE);
    EXPECT_EQ(Enabled(P::IDC_EARLY_MOVE_TH), !early);
    EXPECT_EQ(Enabled(P::IDC_EARLY_RETIRE_PE), !early);
}

TEST_F(QCSettingPageTest, OptionalControlsShowUnderTheirFlags) {
    // Stage 1 appears through the basic throttle although ShowThermalStage is off, while stage 2
    // does not. IntelL06B by itself is not enough to show the L06B box.
    flags_.ShowSataSignalAdjustment = 1;
    flags_.ShowThermalStage = 0;
    flags_.EnableBasicThermalThrottle = 1;
    flags_.IntelL06B = 1;  // without ShowL06BDirectWrite
    Open();
    // Qt reports isVisible() as false for the children of a window that has not been shown.
    // Without this the positive checks would fail and the negative ones would mean nothing.
    page_->show();
    EXPECT_TRUE(page_->control(P::IDC_PRE_EMPHASIS_GEN1)->isVisible());
    EXPECT_TRUE(page_->control(P::IDC_STAGE1)->isVisible());
    EXPECT_FALSE(page_->control(P::IDC_STAGE2)->isVisible());
    EXPECT_FALSE(page_->control(P::IDC_DISABLE_L06B)->isVisible());
    EXPECT_FALSE(page_->control(P::IDC_REREVUV_OPTION)->isVisible());
    EXPECT_TRUE(page_->control(P::IDC_PSID)->isVisible());
}

// "Rerevuv Option" runs the SMART option dialog on the configuration the
// page shows; the dialog writes its four keys there itself.
TEST_F(QCSettingPageTest, RerevuvOptionOpensTheSmartOptionDialogOnTheCurrentConfiguration) {
    flags_.RerevuvLog = 1;
    // C4 and C7 get opposite values, so a dialog that mixed up its boxes or read another file
    // would be noticed.
    SetKey("PretestOnly", "CID", "SmartC4Be0", "1");
    SetKey("PretestOnly", "CID", "SmartC7Be0", "0");
    // Kept for comparison, because "FullProduction" must come out of this with the value it had.
    const std::string other = Key("FullProduction", "CID", "SmartC7Be0");
    OpenEditing("PretestOnly");
    page_->show();
    ASSERT_TRUE(page_->control(P::IDC_REREVUV_OPTION)->isVisible());
    ASSERT_TRUE(Enabled(P::IDC_REREVUV_OPTION));
    bool shown = false;
    // Has to be set up before the click: the dialog runs inside it, and Click does not return
    // until the dialog has closed. The lambda therefore works on the open dialog, flips C7 and
    // leaves with OK.
    pagetest::WhenShown<CSmartOptionDlg>([&](CSmartOptionDlg& dlg) {
        shown = true;
        EXPECT_EQ(dlg.m_ConfigPath, page_->ConfigPath());
        EXPECT_TRUE(dlg.control<QCheckBox>(CSmartOptionDlg::IDC_SMART_C4)->isChecked());
        EXPECT_FALSE(dlg.control<QCheckBox>(CSmartOptionDlg::IDC_SMART_C7)->isChecked());
        dlg.control<QCheckBox>(CSmartOptionDlg::IDC_SMART_C7)->click();
        dlg.control<QPushButton>(ui::IDOK)->click();
    });
    Click(P::IDC_REREVUV_OPTION);
    // Shows that the dialog really came up; otherwise the checks inside the lambda would have been
    // skipped silently.
    EXPECT_TRUE(shown);
    // Save Config was not clicked, so the new C7 value got into the file through the dialog's OK.
    // C4, which was not touched, keeps its 1.
    EXPECT_EQ(Key("PretestOnly", "CID", "SmartC7Be0"), "1");
    EXPECT_EQ(Key("PretestOnly", "CID", "SmartC4Be0"), "1");
    EXPECT_EQ(Key("FullProduction", "CID", "SmartC7Be0"), other)
        << "only the configuration shown is written";
}

}  // namespace
