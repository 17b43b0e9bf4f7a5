// The "Other Setting" dialog on a kit configuration: what Save writes key by
// key, what stays (hidden groups, lists without a selection), the security
// check-box rules, every refusal, and the page's button that opens it.
#include "settings/other_setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "settings/option_dialog_keys.h"
#include "state/scan_state.h"
#include "tests/settings_ui/option_dialog_fixture.h"

namespace pagetest {
namespace {

using D = COtherSettingDlg;

// Exactly as long as Save asks for: 32 characters here and 16 in the MSID below. Tests pass
// substr(1) of this one to get 31, one short, for the length check.
const std::string kPsid32 = "0123456789ABCDEF0123456789ABCDEF";
const std::string kMsid16 = "FEDCBA9876543210";

// Each test sets flags and stored keys first, then opens a dialog, works its controls, presses
// Save and compares the file key by key with a snapshot. The order matters, since the flags are
// handed over at construction and the keys are read when the dialog initialises.
class OtherSettingTest : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        // Has to follow the base SetUp, which writes the configuration edited here. The tests take
        // their snapshots later, so these serials never show up as a change made by Save.
        UseSerialsEveryWwnRuleTakes(Config("FullProduction"));
    }
    // Every group of the dialog shown.
    void OpenAllGroups() {
        // Has no effect on a dialog that is already open. A test that wants one group hidden calls
        // this first and then clears that one flag before Open.
        flags_.B16 = 1;
        flags_.ShowDynamicSLCSize = 1;
        flags_.ShowThermalThrottlingPolicy = 1;
        flags_.ShowGUID = 1;
        flags_.ShowSupportSCP = 1;
        flags_.ShowEnableShallowErase = 1;
        flags_.EnableLoadPSID = 1;
        flags_.ShowReadCountSetting = 1;
        flags_.ENABLEVARAVUWWN = 1;
        flags_.ShowVARIZIzozavuCustomization = 1;
        flags_.EnableABS = 1;
        flags_.Vavira = 1;
    }
    std::unique_ptr<D> Open(const std::string& path) {
        // The path must be set before OnInitDialog, which fills the controls from that file. There
        // is no Parameter page behind the dialog, so nothing reports thermal throttling as on and
        // the policy control opens disabled.
        auto dlg = std::make_unique<D>(nullptr, flags_);
        dlg->SetParameterPage(nullptr);
        dlg->m_ConfigPath = path;
        dlg->OnInitDialog();
        return dlg;
    }
    // Save pressed: true when the dialog closed.
    static bool Save(D& dlg) {
        // -1 is neither Accepted (1) nor Rejected (0), so an Accepted left from an earlier press
        // cannot pass for this one. A refused Save leaves the dialog open and the result is not
        // Accepted.
        dlg.setResult(-1);
        dlg.control<QPushButton>(ui::IDOK)->click();
        return dlg.result() == QDialog::Accepted;
    }
    static void Type(D& dlg, int id, const std::string& text) {
        // In Qt, setText emits textChanged but not textEdited, so a slot tied to textEdited does
        // not run for text entered this way.
        dlg.control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    static QCheckBox* Box(D& dlg, int id) { return dlg.control<QCheckBox>(id); }
    static QComboBox* List(D& dlg, int id) { return dlg.control<QComboBox>(id); }
    void SetKey(const char* section, const char* key, const char* value) {
        // WritePrivateProfileString returns 1 on success. A fatal assertion returns from the
        // function it stands in, so the check needs a void helper and a failed write marks the
        // test as failed without leaving the test body.
        ASSERT_EQ(platform::WritePrivateProfileString(section, key, value,
                                                      Config("FullProduction").c_str()),
                  1);
    }
    std::string Path() const { return Config("FullProduction"); }
};

TEST_F(OtherSettingTest, SaveWritesTheChangedKeysAndTheKeysOfDisabledControls) {
    OpenAllGroups();
    // A key the file lacks behind a shown but disabled control (no thermal
    // throttling on the page) is still written.
    ASSERT_EQ(platform::ini::Update(
                  Path(),
                  [](platform::ini::IniFile& f) { f.RemoveKey("CID", "ThermalThrottlingPolicy"); }),
              1);
    // Taken after the key is removed, so the policy key counts as a change when Save puts it back
    // as 0.
    const Keys before = ReadKeys(Path());
    auto dlg = Open(Path());
    EXPECT_FALSE(dlg->control(D::IDC_TT_POLICY)->isEnabled());
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();

    Type(*dlg, D::IDC_DYNAMIC_SLC, "12");
    Type(*dlg, D::IDC_GUID, "00112233445566778899AABBCCDDEEFF");
    // This one click accounts for two of the expected keys, TCG=1 and AES=1, because checking Opal
    // checks AES as well. It also enables the PSID edit filled next.
    Box(*dlg, D::IDC_OPAL)->click();
    Type(*dlg, D::IDC_PSID, kPsid32);
    Type(*dlg, D::IDC_MSID, kMsid16);
    Box(*dlg, D::IDC_VARAVU_WWN)->click();
    // The file does not get the index here: entry 4 is stored as 160. ThermalTH below does store
    // its index, so entry 30 is written as 30.
    List(*dlg, D::IDC_LTT_PLL)->setCurrentIndex(4);  // 50MHz
    List(*dlg, D::IDC_THERMAL_TH)->setCurrentIndex(30);
    List(*dlg, D::IDC_PUBLIC_KEY)->setCurrentIndex(2);
    // The RDT controls are addressed by their offset from IDC_RDT_FIRST, and they differ in kind:
    // offset 8 is a text edit, offset 3 a list. A wrong offset therefore reaches another key or
    // the wrong type of widget.
    Type(*dlg, D::IDC_RDT_FIRST + 8, "00A0");              // TLCSamplingCycle
    List(*dlg, D::IDC_RDT_FIRST + 3)->setCurrentIndex(0);  // TLCFullDieBadTH "Don't care"
    ASSERT_TRUE(Save(*dlg)) << LastBox();

    // The whole map is compared, so a key that Save changed without being asked fails the test
    // just as a missing one does. Keys rewritten with the value they already had do not appear.
    const Keys expected = {{"[CID] DynamicSLCSize", "12"},
                           {"[CID] GUIDSTR", "00112233445566778899AABBCCDDEEFF"},
                           {"[CID] AES", "1"},
                           {"[CID] TCG", "1"},
                           {"[CID] PSID", kPsid32},
                           {"[CID] MSID", kMsid16},
                           {"[CID] EnVARAVUWWN", "1"},
                           {"[CID] LTTFlashPLL", "160"},
                           {"[CID] ThermalTH", "30"},
                           {"[Others] PublicKey", "2"},
                           {"[RDT] TLCSamplingCycle", "00A0"},
                           {"[RDT] TLCFullDieBadTH", "0"},
                           {"[CID] ThermalThrottlingPolicy", "0"}};
    EXPECT_EQ(Changed(before, ReadKeys(Path())), expected);
}

// Four stored values that the dialog would refuse or cannot select are saved over twice, first
// with their groups hidden and then with all but one group shown.
TEST_F(OtherSettingTest, HiddenGroupsAndListsWithoutASelectionKeepTheStoredValues) {
    SetKey("CID", "LTTFlashPLL", "150");  // no entry of the list
    SetKey("CID", "ThermalTH", "200");    // beyond the list's 61 entries
    SetKey("CID", "DynamicSLCSize", "999");
    SetKey("RDT", "TLCSamplingCycle", "XYZ1");
    const Keys before = ReadKeys(Path());
    {
        // Every group hidden: only the security keys are written, unchanged.
        auto dlg = Open(Path());
        // isVisibleTo asks whether the control would show if the dialog did. The dialog is never
        // shown in this test, so isVisible would be false for every control and prove nothing.
        EXPECT_FALSE(dlg->control(D::IDC_VAVIRA_FRAME)->isVisibleTo(dlg.get()));
        EXPECT_FALSE(dlg->control(D::IDC_LTT_PLL)->isVisibleTo(dlg.get()));
        EXPECT_TRUE(dlg->control(D::IDC_PSID)->isVisibleTo(dlg.get()));
        ASSERT_TRUE(Save(*dlg)) << LastBox();
        EXPECT_EQ(Changed(before, ReadKeys(Path())), Keys{});
    }
    OpenAllGroups();
    // Keeps the sampling cycle's group hidden, so its stored XYZ1 is neither checked nor written
    // by the Save below, which would otherwise refuse it as a bad format.
    flags_.Vavira = 0;
    auto dlg = Open(Path());
    // The unusable values are said at opening and select nothing.
    const std::string box = LastBox();
    // 0 is listed as a value the key may hold even though the list has no entry for it, so the
    // accepted values and the list's entries are not the same set.
    EXPECT_NE(box.find("[CID] LTTFlashPLL: \"150\" is not one of 0, 18, 20, 22, 24, 26, 146, 148, "
                       "152, 156, 160; nothing is selected\n"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("[CID] ThermalTH: \"200\" is not a decimal number from 0 to 60; nothing is "
                       "selected\n"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("[CID] DynamicSLCSize: \"999\" is not a decimal number from 0 to 255"),
              std::string::npos)
        << box;
    // -1 is Qt's index for no selection. Save skips a list in that state, which is why 150 and 200
    // are still in the file afterwards.
    EXPECT_EQ(List(*dlg, D::IDC_LTT_PLL)->currentIndex(), -1);
    EXPECT_EQ(List(*dlg, D::IDC_THERMAL_TH)->currentIndex(), -1);
    // Typing 7 gives the edit a value within 0 to 255, so this key changes while the two lists
    // left alone keep theirs.
    Type(*dlg, D::IDC_DYNAMIC_SLC, "7");
    ASSERT_TRUE(Save(*dlg)) << LastBox();
    const Keys after = ReadKeys(Path());
    EXPECT_EQ(after.at("[CID] LTTFlashPLL"), "150");
    EXPECT_EQ(after.at("[CID] ThermalTH"), "200");
    EXPECT_EQ(after.at("[CID] DynamicSLCSize"), "7");
    EXPECT_EQ(after.at("[RDT] TLCSamplingCycle"), "XYZ1") << "Vavira hidden: not written";
}

TEST_F(OtherSettingTest, AMissingKeyShowsAndWritesTheKeyTablesDefault) {
    OpenAllGroups();
    // The test puts nothing in this file before opening it, so the values shown come from the
    // defaults and the keys found after Save were written by Save.
    const std::string empty = dir_ / "Config/Empty.ini";
    auto dlg = Open(empty);
    // 85 is the entry's text, not what the key holds: the key takes an index from 0 to 60.
    EXPECT_EQ(List(*dlg, D::IDC_THERMAL_TH)->currentText(), "85");
    EXPECT_EQ(List(*dlg, D::IDC_TT_DELTA_T2)->currentText(), "10");
    EXPECT_EQ(dlg->control<QLineEdit>(D::IDC_POH_TH_A)->text(), "720");
    ASSERT_TRUE(Save(*dlg)) << LastBox();
    // Everything written is what the Parameter page's loader would take for
    // a missing key, so the file loads the same before and after.
    const Keys written = ReadKeys(empty);
    // Without this the loop below would pass on a file to which nothing was written.
    ASSERT_FALSE(written.empty());
    for (const auto& [name, value] : written) {
        // Splits a name such as "[CID] ThermalTH": the bracket closes at index 4, so the section
        // is the 3 characters from index 1, and the key starts at index 6, past the bracket and
        // the space.
        const size_t close = name.find(']');
        const std::string section = name.substr(1, close - 1), key = name.substr(close + 2);
        EXPECT_EQ(value, option_dialog::TableDefault(section.c_str(), key.c_str(), "<unknown>"))
            << name;
    }
    // The PLL default (0) is no entry of the list: nothing selected, nothing written.
    EXPECT_EQ(written.count("[CID] LTTFlashPLL"), 0u);
}

TEST_F(OtherSettingTest, SecurityCheckBoxRules) {
    flags_.EnableLoadPSID = 1;
    auto dlg = Open(Path());
    // Gives the boxes as six digits in the order AES, Opal, eDrive, Pyrite, Opalite, load PSID.
    // "110010" thus means AES, Opal and Opalite are checked. It reads the boxes anew at each call.
    auto state = [&] {
        std::string s;
        for (int id : {D::IDC_AES, D::IDC_OPAL, D::IDC_EDRIVE, D::IDC_PYRITE, D::IDC_OPALITE,
                       D::IDC_LOAD_PSID})
            s += Box(*dlg, id)->isChecked() ? '1' : '0';
        return s;
    };
    Box(*dlg, D::IDC_OPAL)->click();
    EXPECT_EQ(state(), "110000") << "Opal checks AES";
    EXPECT_TRUE(dlg->control(D::IDC_PSID)->isEnabled());
    // Pyrite is checked first so that the click on Opalite has something to clear. Without it the
    // expected digits would hold even if the two boxes were independent.
    Box(*dlg, D::IDC_PYRITE)->click();
    Box(*dlg, D::IDC_OPALITE)->click();
    EXPECT_EQ(state(), "110010") << "Opalite clears Pyrite";
    Box(*dlg, D::IDC_EDRIVE)->click();
    EXPECT_EQ(state(), "111000") << "eDrive clears Opalite";
    Box(*dlg, D::IDC_LOAD_PSID)->click();
    EXPECT_FALSE(dlg->control(D::IDC_PSID)->isEnabled());
    // Unchecks the box again so that the PSID is typed by hand. It is checked once more after the
    // typing, so that before AES goes off the state is "111001" with both texts filled, and the
    // clearing has real work to do.
    Box(*dlg, D::IDC_LOAD_PSID)->click();
    Type(*dlg, D::IDC_PSID, kPsid32);
    Type(*dlg, D::IDC_MSID, kMsid16);
    Box(*dlg, D::IDC_LOAD_PSID)->click();
    Box(*dlg, D::IDC_AES)->click();  // AES off clears everything behind it
    EXPECT_EQ(state(), "000000");
    EXPECT_EQ(dlg->control<QLineEdit>(D::IDC_PSID)->text(), "");
    EXPECT_EQ(dlg->control<QLineEdit>(D::IDC_MSID)->text(), "");
    EXPECT_FALSE(dlg->control(D::IDC_EDRIVE)->isEnabled());
    EXPECT_FALSE(dlg->control(D::IDC_PSID)->isEnabled());

    // The open dialog was built before this flag was set, so the WWN boxes are tried on a second
    // one.
    flags_.ENABLEVARAVUWWN = 1;
    auto wwn = Open(Path());
    // Checked first so that the click on the other WWN box must clear it; the two exclude each
    // other.
    Box(*wwn, D::IDC_DAZOD_WWN)->click();
    Box(*wwn, D::IDC_VARAVU_WWN)->click();
    EXPECT_FALSE(Box(*wwn, D::IDC_DAZOD_WWN)->isChecked());
    Box(*wwn, D::IDC_VARAVU_WWN)->click();  // clicking the checked one keeps it
    EXPECT_TRUE(Box(*wwn, D::IDC_VARAVU_WWN)->isChecked());
}

// Each refusal shows its text and writes nothing, not even the keys that the
// save would have written before the failing check.
TEST_F(OtherSettingTest, EveryRefusalWritesNothing) {
    struct Case {
        const char* name;
        // Either function may be left empty as {}, and the loop tests for that before calling,
        // since calling an empty std::function throws.
        std::function<void(SettingFlagsRecord&)> flags;
        std::function<void(D&)> edit;
        std::string text;
        std::string caption;
    };
    // Fills in a complete security setting that the length checks accept. Each case that uses it
    // then spoils one thing, so the refusal seen can come from nothing else.
    auto opal = [](D& d) {
        d.control<QCheckBox>(D::IDC_OPAL)->click();
        d.control<QLineEdit>(D::IDC_PSID)->setText(QString::fromStdString(kPsid32));
        d.control<QLineEdit>(D::IDC_MSID)->setText(QString::fromStdString(kMsid16));
    };
    // Save names the mapped path in its message, so the expected text is built by the same
    // mapping. The cases here rely on no such file being in the program folder.
    const std::string psidFile =
        platform::fs::MapPath(platform::fs::ProgramFolder() + "\\psid.txt");
    const std::vector<Case> cases = {
        {"PSID 31",
         {},
         [&](D& d) {
             opal(d);
             d.control<QLineEdit>(D::IDC_PSID)->setText(QString::fromStdString(kPsid32.substr(1)));
         },
         "Please check PSID length whether is 32!!\n",
         "ERROR"},
        {"MSID 15",
         {},
         [&](D& d) {
             opal(d);
             d.control<QLineEdit>(D::IDC_MSID)->setText("123456789012345");
         },
         "Please check MSID length whether is 16!!\n",
         "ERROR"},
        {"no psid.txt", [](SettingFlagsRecord& f) { f.EnableLoadPSID = 1; },
         [&](D& d) {
             // The setting is filled in before the box is checked, because checking it disables
             // the PSID edit.
             opal(d);
             d.control<QCheckBox>(D::IDC_LOAD_PSID)->click();
         },
         "Can't find psid file - " + psidFile + "\n", "ERROR"},
        {"barcode without AES",
         [](SettingFlagsRecord& f) { f.ShowBarcodePSIDMSID = 1; },
         {},
         "Please check AES because you turn on ShowBarcodePSIDMSID!",
         "Mastrel"},
        {"barcode without Opal", [](SettingFlagsRecord& f) { f.ShowBarcodePSIDMSID = 1; },
         [](D& d) { d.control<QCheckBox>(D::IDC_AES)->click(); },
         "Please check Opal because you turn on ShowBarcodePSIDMSID!", "Mastrel"},
        {"SLC 256",
         {},
         [](D& d) { d.control<QLineEdit>(D::IDC_DYNAMIC_SLC)->setText("256"); },
         "Dynamic SLC Cache Size > 255 or < 0!",
         "Mastrel"},
        {"SLC -1",
         {},
         [](D& d) { d.control<QLineEdit>(D::IDC_DYNAMIC_SLC)->setText("-1"); },
         "Dynamic SLC Cache Size > 255 or < 0!",
         "Mastrel"},
        {"SLC not a number",
         {},
         [](D& d) { d.control<QLineEdit>(D::IDC_DYNAMIC_SLC)->setText("1a"); },
         "Dynamic SLC Cache Size > 255 or < 0!",
         "Mastrel"},
        {"policy 300",
         {},
         [](D& d) { d.control<QLineEdit>(D::IDC_TT_POLICY)->setText("300"); },
         "Thermal Throttling Policy > 255 or < 0!",
         "Mastrel"},
        {"GUID 31 digits",
         {},
         [](D& d) {
             // One digit short, with every character valid hex, so the length alone causes the
             // refusal. The next GUID has all 32 characters but ends in G, so there it is the
             // digit check.
             d.control<QLineEdit>(D::IDC_GUID)->setText("0123456789ABCDEF0123456789ABCDE");
         },
         "Please Check GUID format!",
         "Mastrel"},
        {"GUID not hex",
         {},
         [](D& d) {
             d.control<QLineEdit>(D::IDC_GUID)->setText("0123456789ABCDEF0123456789ABCDEG");
         },
         "Please Check GUID format!",
         "Mastrel"},
        {"rollback epoch not hex",
         {},
         [](D& d) { d.control<QLineEdit>(D::IDC_ROLLBACK_EPOCH)->setText("12G4"); },
         "Please Check Rollback Epoch format!",
         "ERROR"},
        {"sampling cycle empty",
         {},
         [](D& d) { d.control<QLineEdit>(D::IDC_RDT_FIRST + 8)->setText(""); },
         "Please Check TLC Sampling Cycle format!",
         "ERROR"},
        {"POH not a number",
         {},
         [](D& d) { d.control<QLineEdit>(D::IDC_POH_TH_W)->setText("1x"); },
         "Please Check POH TH W value!",
         "Mastrel"},
    };
    // Taken once for all cases, since none may write. A key written by one case would also show up
    // as a change in the cases after it.
    const Keys before = ReadKeys(Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingFlagsRecord kept = flags_;
        OpenAllGroups();
        if (c.flags) c.flags(flags_);
        auto dlg = Open(Path());
        // Puts the fixture's flags back so that one case's flags do not leak into the next. The
        // barcode cases still expect their refusal at the Save that follows, so the dialog must go
        // on using the flags it was built with.
        flags_ = kept;
        // Changes the save would write first (Vavira, shallow erase).
        List(*dlg, D::IDC_PUBLIC_KEY)->setCurrentIndex(1);
        Box(*dlg, D::IDC_SHALLOW_ERASE)->click();
        if (c.edit) c.edit(*dlg);
        // Counted after opening and editing, so boxes shown until then are left out. Exactly one
        // more must follow, which means that Save stops at its first failing check.
        const size_t shownBefore = prompter_.shown().size();
        EXPECT_FALSE(Save(*dlg));
        const auto shown = prompter_.shown();
        ASSERT_EQ(shown.size(), shownBefore + 1);
        EXPECT_EQ(shown.back().text, c.text);
        EXPECT_EQ(shown.back().caption, c.caption);
        EXPECT_EQ(Changed(before, ReadKeys(Path())), Keys{});
    }
}

TEST_F(OtherSettingTest, SkippedPsidChecksAndAPsidFileLetTheSaveThrough) {
    OpenAllGroups();
    // Lets a PSID of 31 characters through, the same text that the refusal cases see turned down.
    flags_.SkipFillPSID = 1;
    auto dlg = Open(Path());
    Box(*dlg, D::IDC_OPAL)->click();
    Type(*dlg, D::IDC_PSID, kPsid32.substr(1));
    Type(*dlg, D::IDC_MSID, kMsid16);
    ASSERT_TRUE(Save(*dlg)) << LastBox();
    EXPECT_EQ(ReadKeys(Path()).at("[CID] PSID"), kPsid32.substr(1));

    // With the length check back on, the file still holds the 31-character PSID saved above. The
    // second Save passes because the list file stands in for the typed PSID, and it writes that
    // key empty.
    flags_.SkipFillPSID = 0;
    dir_.write("psid.txt", "psid list\n");
    // permissions replaces the whole mode by default, so the owner is left with read access and no
    // write access.
    std::filesystem::permissions(dir_ / "psid.txt", std::filesystem::perms::owner_read);
    auto fromFile = Open(Path());
    Box(*fromFile, D::IDC_LOAD_PSID)->click();
    // A read-only list is enough: the check only reads it.
    ASSERT_TRUE(Save(*fromFile)) << LastBox();
    EXPECT_EQ(ReadKeys(Path()).at("[CID] EnLoadPSIDFile"), "1");
    EXPECT_EQ(ReadKeys(Path()).at("[CID] PSID"), "");
}

// A mask has one bit for each CE, so "3" is binary 11, two CEs on channel 0. With a drive scanned
// that unchecks the box although the file stores 1; with none scanned, or with mask "1", the
// stored 1 stays.
TEST_F(OtherSettingTest, ShallowEraseIsClearedForAMultiWayDrive) {
    flags_.ShowEnableShallowErase = 1;
    flags_.B16 = 1;
    flags_.ChannelCacheRead = 1;
    SetKey("CID", "EnShadowErase", "1");
    SetKey("TEST", "AdjustChannelCE", "1");
    for (const char* key : {"RestrictCH1CE", "RestrictCH2CE", "RestrictCH3CE"})
        SetKey("CID", key, "1");
    struct Case {
        int scanned;
        const char* ch0;  // CE mask of channel 0; the others have one CE each
        bool checked;
    };
    for (const Case& c : {Case{0, "3", true}, Case{1, "3", false}, Case{1, "1", true}}) {
        SCOPED_TRACE(std::string(c.ch0) + " scanned " + std::to_string(c.scanned));
        // Set before Open, as is the mask below, because the box is decided while the dialog
        // initialises.
        g_ScanDeviceCount = c.scanned;
        SetKey("CID", "RestrictCH0CE", c.ch0);
        auto dlg = Open(Path());
        EXPECT_EQ(Box(*dlg, D::IDC_SHALLOW_ERASE)->isChecked(), c.checked);
    }
}

// The page's own button opens the dialog on the page's configuration; the
// page's next save keeps what the dialog wrote, and the next load reads it.
TEST_F(OtherSettingTest, ThePagesButtonOpensItAndThePageKeepsWhatItWrote) {
    // Set before MakeDialog, which hands the flags to the page when it builds it.
    flags_.B16 = 1;
    flags_.ShowDynamicSLCSize = 1;
    flags_.ShowThermalThrottlingPolicy = 1;
    flags_.ShowThermalStage = 1;
    flags_.EnableABS = 1;
    auto page = MakeDialog();
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* thermal = page->control<QCheckBox>(pp::IDC_THERMAL_THROTTLING);
    // A click toggles, so it is made just when the box is off. Throttling ends up on whatever the
    // kit's configuration stores.
    if (!thermal->isChecked()) thermal->click();
    ASSERT_EQ(page->Page().ThermalThrottlingShown(), 1);
    // Noted while the dialog is open and checked after it has closed, when its controls are no
    // longer at hand.
    bool policyEnabled = false;
    // Registered before the click that opens the dialog, so that the edits and the OK are carried
    // out while it is up.
    WhenShown<D>([&](D& d) {
        policyEnabled = d.control(D::IDC_TT_POLICY)->isEnabled();
        d.control<QLineEdit>(D::IDC_DYNAMIC_SLC)->setText("33");
        d.control<QLineEdit>(D::IDC_TT_POLICY)->setText("4");
        d.control<QComboBox>(D::IDC_REMAINING_LIFE_TH)->setCurrentIndex(70);
        d.control<QPushButton>(ui::IDOK)->click();
    });
    page->control<QPushButton>(pp::IDC_OTHER_SETTING)->click();
    EXPECT_TRUE(policyEnabled) << "thermal throttling is on in the page";
    // The page loaded its options before the dialog wrote to the same file. This save would undo
    // the three values if it put back what it had read then.
    page->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    EXPECT_EQ(page->Page().ConfigSaved(), 1) << LastBox();

    const Keys after = ReadKeys(Path());
    EXPECT_EQ(after.at("[CID] DynamicSLCSize"), "33");
    EXPECT_EQ(after.at("[CID] ThermalThrottlingPolicy"), "4");
    EXPECT_EQ(after.at("[CID] RemainingLifeTH"), "70");
    // The first page is destroyed before another is made, so the values compared below come from
    // the file and not from what the first page held.
    page.reset();
    auto again = MakeDialog();
    const ConfigOptions& o = again->Page().Options();
    EXPECT_STREQ(o.DynamicSLCSize, "33");
    EXPECT_STREQ(o.ThermalThrottlingPolicy, "4");
    EXPECT_EQ(o.RemainingLifeTH, 70);
}

}  // namespace
}  // namespace pagetest
