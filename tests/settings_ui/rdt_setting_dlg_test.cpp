// The "RDT Setting" dialog on the kit's configurations: what it shows for
// the stored values, what Save writes key by key, what it keeps when the
// file holds a value no entry stands for, and the Parameter page's RDT Set.
#include "settings/rdt_setting_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

using D = CRDTSettingDlg;

// Opens the dialog without a modal loop and finds its controls by key name through IdOfKey, so
// tests speak in the keys of [CID] and not in control ids.
class RdtDialogTest : public PageTest {
  protected:
    // A dialog opened on a configuration, as ShowWithConfig opens it.
    std::unique_ptr<D> Open(const std::string& path) {
        // The flags go in at construction, so a test sets B27RDT and ENGINEERMODE before it calls
        // Open.
        auto dlg = std::make_unique<D>(nullptr, flags_);
        dlg->SetConfigPath(path);
        // Comes after SetConfigPath because this step fills the controls from the file. Warnings
        // about stored values are raised here, which is why tests count boxes right after Open.
        dlg->OnInitDialog();
        return dlg;
    }
    static QComboBox* List(D& dlg, const char* key) {
        return dlg.control<QComboBox>(D::IdOfKey(key));
    }
    static QCheckBox* Box(D& dlg, const char* key) {
        return dlg.control<QCheckBox>(D::IdOfKey(key));
    }
    static std::string Shown(D& dlg, const char* key) {
        // Gives an empty string when the list has no choice, that is at index -1.
        return List(dlg, key)->currentText().toStdString();
    }
    // The configuration with [CID] values replaced (nullptr value: key removed).
    std::string WithCid(const std::vector<std::pair<const char*, const char*>>& values,
                        const std::string& name = "FullProduction") {
        const std::string path = Config(name);
        for (const auto& [key, value] : values) {
            // The write is checked so that a failed setup is reported here and not as a puzzling
            // result of the dialog later.
            EXPECT_EQ(platform::WritePrivateProfileString("CID", key, value, path.c_str()), 1);
        }
        return path;
    }
    // Returns "<missing>" for an absent key, which keeps it apart from a key stored with an empty
    // value and avoids the exception at() would throw.
    static std::string Cid(const Keys& keys, const std::string& key) {
        auto it = keys.find("[CID] " + key);
        return it == keys.end() ? "<missing>" : it->second;
    }
};

TEST_F(RdtDialogTest, SaveWritesEveryKeyShownHiddenOrDisabledAndNothingElse) {
    flags_.B27RDT = 0;  // most controls hidden: their keys are written all the same
    flags_.ENGINEERMODE = 0;
    // The clock of 3 is there to be overridden: with ENGINEERMODE 0 the save is expected to write
    // 20 for it. The three boxes are hidden in this mode and have to keep their 1.
    const std::string path = WithCid({{"RDTMT1SystemClock", "3"},
                                      {"RDTMode1", "1"},
                                      {"RDTScanSLCMode", "1"},
                                      {"RDTCacheReadSLC", "1"}});
    const Keys before = ReadKeys(path);
    auto dlg = Open(path);
    // The index of an entry is the number stored, so index 12 is saved as "12" whatever text the
    // entry shows.
    List(*dlg, "RDTHours")->setCurrentIndex(12);
    List(*dlg, "RDTTempFailTH")->setCurrentIndex(5);
    dlg->control<QRadioButton>(D::IDC_WRITE_ALL_THEN_READ)->click();
    dlg->control<QPushButton>(ui::IDOK)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    Keys expected = before;
    // The expectation is built in layers and the order counts: first 0 for each saved key, then
    // the chosen values, then the lists nobody touched. A later layer overwrites an earlier one.
    for (const char* key : D::SavedKeys()) expected["[CID] " + std::string(key)] = "0";
    // RDTHours, RDTTempFailTH and RDTAccessMethod come from the actions above. The clocks 20 and
    // 16 and the delta 5 come from ENGINEERMODE 0, and the three boxes from the file.
    const std::vector<std::pair<std::string, std::string>> chosen = {
        {"RDTHours", "12"},        {"RDTTempFailTH", "5"},  {"RDTMT1SystemClock", "20"},
        {"RDTMT1LDPCClock", "16"}, {"RDTMT1DELTA", "5"},    {"RDTAccessMethod", "1"},
        {"RDTMode1", "1"},         {"RDTScanSLCMode", "1"}, {"RDTCacheReadSLC", "1"}};
    for (const auto& [key, value] : chosen) expected["[CID] " + key] = value;
    // Lists left alone write what they showed.
    for (const char* key :
         {"RDTErrCntTH", "RDTSLCLoops", "RDTLoops", "RDTSLCErrBitsTH", "RDTECCFailTH",
          "RDTEraseFailTH", "RDTProgramFailTH", "RDTTotalFailTH"}) {
        // A list whose key is missing opens on entry 0, so the save adds the key with "0". A
        // stored value is written back unchanged.
        const std::string was = Cid(before, key);
        expected["[CID] " + std::string(key)] = was == "<missing>" ? "0" : was;
    }
    // The expectation above is built from SavedKeys itself, so a key dropped from that list could
    // go unnoticed there. The fixed count catches it.
    EXPECT_EQ(D::SavedKeys().size(), 37u);
    EXPECT_EQ(ReadKeys(path), expected);
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
}

TEST_F(RdtDialogTest, AFileWithoutCidOpensOnTheDefaults) {
    const std::string path = dir_.write("Config/Empty.ini", "[TEST]\r\nTIMEOUT=600\r\n");
    // With this flag off three lists do not open on entry 0: the system clock shows entry 20
    // (200MHz), the LDPC clock entry 16 (150MHz) and the delta 5. The other lists show their first
    // entry, as for a stored 0.
    flags_.ENGINEERMODE = 0;
    auto dlg = Open(path);
    const std::pair<const char*, const char*> shown[] = {
        {"RDTHours", "Disable"},
        {"RDTSLCLoops", "Disable"},
        {"RDTLoops", "Disable"},
        {"RDTErrCntTH", "1 bits"},
        {"RDTSLCErrBitsTH", "1 bits"},
        {"RDTECCFailTH", "Don't care"},
        {"RDTEraseFailTH", "Don't care"},
        {"RDTProgramFailTH", "Don't care"},
        {"RDTTempFailTH", "Don't care"},
        {"RDTTotalFailTH", "Don't care"},
        {"RDTMT1SystemClock", "200MHz"},
        {"RDTMT1LDPCClock", "150MHz"},
        {"RDTMT1DELTA", "5"},
        {"RDTMT1FlashClock", "387.5MHz"},
        {"RDTStartDelayTime", "0s"},
    };
    for (const auto& [key, text] : shown) EXPECT_EQ(Shown(*dlg, key), text) << key;
    EXPECT_TRUE(dlg->control<QRadioButton>(D::IDC_ONE_BLOCK_WRITE_READ)->isChecked());
    EXPECT_FALSE(dlg->control<QRadioButton>(D::IDC_WRITE_ALL_THEN_READ)->isChecked());
    // A missing key is not a refused value, so opening raises no warning.
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
}

TEST_F(RdtDialogTest, StoredIndexesPickTheirEntries) {
    // Needed for the two clocks below to show their stored entries, 35 and 0, in place of the
    // forced 20 and 16.
    flags_.ENGINEERMODE = 1;
    // Entry text and stored number differ in several lists: 7 shows "8 bits" because entry 0 is "1
    // bits", and 3 shows "15s". The values 35 and 255 sit on the last entry of their lists.
    const std::string path = WithCid({{"RDTTempFailTH", "5"},
                                      {"RDTStartDelayTime", "3"},
                                      {"RDTErrCntTH", "7"},
                                      {"RDTMT1SystemClock", "35"},
                                      {"RDTMT1LDPCClock", "0"},
                                      {"RDTCompareFailCNTTH", "255"},
                                      {"RDTHours", "255"}});
    auto dlg = Open(path);
    const std::pair<const char*, const char*> shown[] = {
        {"RDTTempFailTH", "24'C"},
        {"RDTStartDelayTime", "15s"},
        {"RDTErrCntTH", "8 bits"},
        {"RDTMT1SystemClock", "550MHz"},
        {"RDTMT1LDPCClock", "28.125MHz"},
        {"RDTCompareFailCNTTH", "255 counts"},
        {"RDTHours", "255"},
    };
    for (const auto& [key, text] : shown) EXPECT_EQ(Shown(*dlg, key), text) << key;
    // Counts of 82, 255 and 36 mean top indexes of 81, 254 and 35. The first two are the upper
    // bounds that the refusal messages name.
    EXPECT_EQ(List(*dlg, "RDTTempFailTH")->count(), 82);
    EXPECT_EQ(List(*dlg, "RDTErrCntTH")->count(), 255);
    EXPECT_EQ(List(*dlg, "RDTMT1SystemClock")->count(), 36);
}

TEST_F(RdtDialogTest, ValuesNoEntryStandsForAreShownEmptySaidAndKept) {
    struct Case {
        const char* key;
        const char* stored;
        const char* message;
    };
    // Covers each way to miss the list: past the end (90 over 81, 255 over 254, 256 over 255),
    // negative, digits followed by letters that must not pass as 12, and a number too large for 32
    // bits that must not wrap into range.
    const Case cases[] = {
        {"RDTTempFailTH", "90", "[CID] RDTTempFailTH: \"90\" is not an entry of Temp. (0 to 81)"},
        {"RDTHours", "-1", "[CID] RDTHours: \"-1\" is not an entry of RDT Hours (0 to 255)"},
        {"RDTErrCntTH", "255",
         "[CID] RDTErrCntTH: \"255\" is not an entry of RDT TLC ECC TH (0 to 254)"},
        {"RDTMT1IN", "256", "[CID] RDTMT1IN: \"256\" is not an entry of MT1 In (0 to 255)"},
        {"RDTECCFailTH", "12abc",
         "[CID] RDTECCFailTH: \"12abc\" is not an entry of ECC (0 to 255)"},
        {"RDTStartDelayTime", "99999999999",
         "[CID] RDTStartDelayTime: \"99999999999\" is not an entry of Start Delay Time (0 to "
         "255)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string path = WithCid({{c.key, c.stored}});
        // The prompter keeps its boxes from one round to the next, so each round checks for one
        // more than before.
        const size_t boxes = prompter_.shown().size();
        auto dlg = Open(path);
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        EXPECT_EQ(prompter_.shown().back().caption, "WARNING");
        // The line break is part of the search, so the message has to end where the expected text
        // ends.
        EXPECT_NE(LastBox().find(std::string(c.message) + "\n"), std::string::npos) << LastBox();
        EXPECT_EQ(List(*dlg, c.key)->currentIndex(), -1);
        // A change to another list shows that the save really writes, so the refused key is kept
        // by choice and not because nothing was saved.
        List(*dlg, "RDTLoops")->setCurrentIndex(9);
        ASSERT_TRUE(dlg->OnOK());
        const Keys after = ReadKeys(path);
        // The value stays as the file had it; never "-1", never an index made of it.
        EXPECT_EQ(Cid(after, c.key), c.stored);
        EXPECT_EQ(Cid(after, "RDTLoops"), "9");
        // Puts an accepted value back. Otherwise the refused one would stay in the file and the
        // dialog of the next round would report it as well.
        WithCid({{c.key, "0"}});
    }
}

TEST_F(RdtDialogTest, AChoiceReplacesAValueThatWasRefused) {
    const std::string path = WithCid({{"RDTTempFailTH", "90"}});
    auto dlg = Open(path);
    // 90 lies outside 0 to 81, so the list opens without a choice. Picking an entry ends the
    // keeping of the stored text, and index 11 replaces it.
    List(*dlg, "RDTTempFailTH")->setCurrentIndex(11);
    ASSERT_TRUE(dlg->OnOK());
    EXPECT_EQ(Cid(ReadKeys(path), "RDTTempFailTH"), "11");
}

TEST_F(RdtDialogTest, CancelAndOpeningLeaveTheFileAsItWas) {
    flags_.ENGINEERMODE = 0;  // the forced clocks must not reach the file without a Save
    const std::string path = WithCid({{"RDTMT1SystemClock", "3"}, {"RDTTempFailTH", "90"}});
    // Compared as raw text, so a forced clock, a rewritten 90 or a mere change of layout would
    // each fail.
    const std::string before = Read(path);
    auto dlg = Open(path);
    List(*dlg, "RDTHours")->setCurrentIndex(40);
    Box(*dlg, "RDTMode3")->click();
    dlg->control<QPushButton>(ui::IDCANCEL)->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(Read(path), before);
}

TEST_F(RdtDialogTest, Mode1AndScanSlcGateTheirBoxes) {
    flags_.B27RDT = 1;
    // RDTMode1 is 0 while the settings that depend on it are stored as set. Opening must clear and
    // lock them even so, instead of showing the stored 1s and the 9.
    const std::string path = WithCid({{"RDTMode1", "0"},
                                      {"RDTScanSLCMode", "1"},
                                      {"RDTCacheReadSLC", "1"},
                                      {"RDTCacheProgramSLC", "1"},
                                      {"RDTExtraReadVerify", "1"},
                                      {"RDTTestDelayTime", "9"}});
    auto dlg = Open(path);
    for (const char* key :
         {"RDTScanSLCMode", "RDTCacheReadSLC", "RDTCacheProgramSLC", "RDTExtraReadVerify"}) {
        EXPECT_FALSE(Box(*dlg, key)->isChecked()) << key;
        EXPECT_FALSE(Box(*dlg, key)->isEnabled()) << key;
    }
    EXPECT_EQ(Shown(*dlg, "RDTTestDelayTime"), "0s");
    EXPECT_FALSE(List(*dlg, "RDTTestDelayTime")->isEnabled());

    // Mode 1 on opens Scan SLC; Scan SLC on opens the two cache boxes.
    Box(*dlg, "RDTMode1")->click();
    EXPECT_TRUE(Box(*dlg, "RDTScanSLCMode")->isEnabled());
    EXPECT_TRUE(List(*dlg, "RDTTestDelayTime")->isEnabled());
    // Scan SLC has become usable but is still unchecked, so the cache box under it stays locked.
    EXPECT_FALSE(Box(*dlg, "RDTCacheReadSLC")->isEnabled());
    Box(*dlg, "RDTScanSLCMode")->click();
    // Works because the click before it unlocked this box; click() on a disabled box does nothing.
    Box(*dlg, "RDTCacheReadSLC")->click();
    // Moves the delay off its first entry, so the return to "0s" below is a real reset.
    List(*dlg, "RDTTestDelayTime")->setCurrentIndex(30);
    // Mode 1 off again: everything below it is cleared, the delay back to 0 s.
    Box(*dlg, "RDTMode1")->click();
    EXPECT_FALSE(Box(*dlg, "RDTScanSLCMode")->isChecked());
    EXPECT_FALSE(Box(*dlg, "RDTCacheReadSLC")->isChecked());
    EXPECT_FALSE(Box(*dlg, "RDTCacheReadSLC")->isEnabled());
    EXPECT_EQ(Shown(*dlg, "RDTTestDelayTime"), "0s");

    ASSERT_TRUE(dlg->OnOK());
    const Keys after = ReadKeys(path);
    // RDTCacheProgramSLC and RDTExtraReadVerify were never clicked, yet their stored 1 becomes 0.
    // Values cleared by the gating are saved as shown, unlike values the load refused, which are
    // kept.
    for (const char* key : {"RDTMode1", "RDTScanSLCMode", "RDTCacheReadSLC", "RDTCacheProgramSLC",
                            "RDTExtraReadVerify", "RDTTestDelayTime"}) {
        EXPECT_EQ(Cid(after, key), "0") << key;
    }
}

TEST_F(RdtDialogTest, EngineerModeDecidesTheClockListsAndWhatSaveKeeps) {
    // Apart from the flash clock, each stored value differs from what is saved with the mode off,
    // so the two rounds cannot be mistaken for each other.
    const std::vector<std::pair<const char*, const char*>> stored = {{"RDTCompareFailCNTTH", "4"},
                                                                     {"RDTMT1FlashClock", "0"},
                                                                     {"RDTMT1SystemClock", "3"},
                                                                     {"RDTMT1LDPCClock", "2"},
                                                                     {"RDTMT1DELTA", "9"}};
    const char* const engineerLists[] = {"RDTCompareFailCNTTH", "RDTMT1FlashClock",
                                         "RDTMT1SystemClock", "RDTMT1LDPCClock", "RDTMT1DELTA"};
    for (int engineer : {1, 0}) {
        SCOPED_TRACE(engineer);
        flags_.ENGINEERMODE = engineer;
        // Writes the five values again in each round, because the save of the round before may
        // have changed them.
        const std::string path = WithCid(stored);
        auto dlg = Open(path);
        for (const char* key : engineerLists) {
            EXPECT_EQ(List(*dlg, key)->isEnabled(), engineer == 1) << key;
        }
        // The lock covers the five lists above and not the other MT1 settings.
        EXPECT_TRUE(List(*dlg, "RDTMT1IN")->isEnabled());
        ASSERT_TRUE(dlg->OnOK());
        const Keys after = ReadKeys(path);
        // Follows the order of engineerLists, as the loop pairs them by index. With the mode off,
        // 4, 0, 3, 2, 9 become 0, 0, 20, 16, 5.
        const char* const want[] = {engineer ? "4" : "0", "0", engineer ? "3" : "20",
                                    engineer ? "2" : "16", engineer ? "9" : "5"};
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Cid(after, engineerLists[i]), want[i]);
    }
}

TEST_F(RdtDialogTest, B27RdtChoosesTheControlSet) {
    for (int b27 : {1, 0}) {
        SCOPED_TRACE(b27);
        flags_.B27RDT = b27;
        auto dlg = Open(Config("FullProduction"));
        // The dialog is never shown here, so isVisible() would be false for each control.
        // isVisibleTo asks whether the control would appear if the dialog did.
        auto shown = [&](int id) { return dlg->control(id)->isVisibleTo(dlg.get()); };
        for (const char* key : {"RDTHours", "RDTSLCLoops", "RDTLoops", "RDTErrCntTH",
                                "RDTSLCErrBitsTH", "RDTECCFailTH", "RDTEraseFailTH",
                                "RDTProgramFailTH", "RDTTempFailTH", "RDTTotalFailTH"}) {
            EXPECT_TRUE(shown(D::IdOfKey(key))) << key;
        }
        for (const char* key :
             {"RDTCompareFailCNTTH", "RDTMT1IN", "RDTMT1DELTA", "RDTTestDelayTime",
              "RDTStartDelayTime", "RDTSLCByPassCnt", "RDTTLCByPassCnt", "RDTMT1FlashClock",
              "RDTMT1SystemClock", "RDTMT1LDPCClock"}) {
            EXPECT_EQ(shown(D::IdOfKey(key)), b27 == 1) << key;
        }
        // Walks the dialog's own table of check boxes, so a row added there is covered without a
        // change here.
        for (const D::CheckRow& row : D::RdtChecks()) {
            EXPECT_EQ(shown(D::IdOfKey(row.key)), b27 == 1) << row.key;
        }
        EXPECT_EQ(shown(D::IDC_ONE_PLANE_LABEL), b27 == 1);
        // The two radios go the opposite way: they appear when B27RDT is 0.
        EXPECT_EQ(shown(D::IDC_ONE_BLOCK_WRITE_READ), b27 == 0);
        EXPECT_EQ(shown(D::IDC_WRITE_ALL_THEN_READ), b27 == 0);
    }
}

TEST_F(RdtDialogTest, TheAccessMethodRadiosAreOneChoice) {
    // The radios belong to the control set of this flag value. They are two controls for one key,
    // where 0 is one block and 1 is write all.
    flags_.B27RDT = 0;
    auto dlg = Open(WithCid({{"RDTAccessMethod", "1"}}));
    auto* oneBlock = dlg->control<QRadioButton>(D::IDC_ONE_BLOCK_WRITE_READ);
    auto* writeAll = dlg->control<QRadioButton>(D::IDC_WRITE_ALL_THEN_READ);
    EXPECT_TRUE(writeAll->isChecked());
    EXPECT_FALSE(oneBlock->isChecked());
    oneBlock->click();
    EXPECT_TRUE(oneBlock->isChecked());
    EXPECT_FALSE(writeAll->isChecked());
    writeAll->click();
    writeAll->click();  // a second click keeps it chosen
    EXPECT_TRUE(writeAll->isChecked());
    EXPECT_FALSE(oneBlock->isChecked());
}

// A check box or the access method whose stored value is no 0 or 1 is said
// at opening and shows its default; a Save keeps the value as stored until
// the box is changed, as a list without a choice keeps its value.
TEST_F(RdtDialogTest, BoxesWhoseStoredValueIsRefusedAreSaidAndKeptUntilChanged) {
    struct Case {
        int b27;
        const char* key;
        const char* stored;
        int control;  // what the user clicks to choose a value
    };
    // Each row sets B27RDT to the value under which its control is visible: 0 for the radios, 1
    // for the check boxes. The access method names a radio directly, the one that stands for 1.
    const Case cases[] = {
        {0, "RDTAccessMethod", "7", D::IDC_WRITE_ALL_THEN_READ},
        {1, "RDTMode3", "2", D::IdOfKey("RDTMode3")},
        {1, "RDTIOBusTest", "yes", D::IdOfKey("RDTIOBusTest")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        flags_.B27RDT = c.b27;
        const std::string path = WithCid({{c.key, c.stored}});
        const size_t boxes = prompter_.shown().size();
        auto dlg = Open(path);
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        EXPECT_NE(LastBox().find("[CID] " + std::string(c.key) + ": \"" + c.stored +
                                 "\" is not a decimal number from 0 to 1\n"),
                  std::string::npos)
            << LastBox();
        // QAbstractButton is the common base of radios and check boxes, so one loop can handle
        // both kinds.
        EXPECT_FALSE(dlg->control<QAbstractButton>(c.control)->isChecked()) << "the default, 0";
        List(*dlg, "RDTLoops")->setCurrentIndex(9);
        ASSERT_TRUE(dlg->OnOK());
        EXPECT_EQ(Cid(ReadKeys(path), c.key), c.stored);
        EXPECT_EQ(Cid(ReadKeys(path), "RDTLoops"), "9");

        // Chosen on the dialog, the box's value replaces it.
        auto again = Open(path);
        again->control<QAbstractButton>(c.control)->click();
        ASSERT_TRUE(again->OnOK());
        EXPECT_EQ(Cid(ReadKeys(path), c.key), "1");
    }
}

TEST_F(RdtDialogTest, ASaveThatCannotWriteSaysSoAndStaysOpen) {
    // A file where the Config folder's entry should be a folder: no write can land.
    const std::string path = dir_.write("Blocked", "x") + "/RDT.ini";
    auto dlg = Open(path);
    // A value that is neither Accepted nor Rejected, so finding it unchanged shows the dialog did
    // not close.
    dlg->setResult(-1);
    dlg->control<QPushButton>(ui::IDOK)->click();
    EXPECT_EQ(dlg->result(), -1);
    // Must be an ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(prompter_.shown().empty());
    EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
    EXPECT_NE(LastBox().find("Nothing was saved in"), std::string::npos) << LastBox();
}

// Presses OK (or Cancel) on the RDT dialog once it runs, after choose() changed it.
void AnswerRdt(std::function<void(D&)> choose, bool ok) {
    // The timer fires once an event loop runs, which here is the dialog's own. So this is called
    // before the click that opens the dialog, and the callback is moved into the lambda because it
    // runs after this function has returned.
    QTimer::singleShot(0, [choose = std::move(choose), ok] {
        auto* dlg = dynamic_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // Runs before the button is pressed, so a Cancel also has a change to throw away.
        choose(*dlg);
        dlg->control<QPushButton>(ok ? ui::IDOK : ui::IDCANCEL)->click();
    });
}

// The page's RDT Set runs the dialog on the page's configuration; the page's
// words follow a Save (a set built next carries them), a Save Config keeps
// them, and a load gives them back.
TEST_F(RdtDialogTest, ThePagesRdtSetButtonOpensTheDialogOnItsConfiguration) {
    flags_.B27RDT = 1;
    // With the flag off the system clock list would be locked and saved as 20, not as the 7 chosen
    // below.
    flags_.ENGINEERMODE = 1;
    auto page = MakeDialog();
    const std::string path = Config("FullProduction");
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* doRdt = page->control<QCheckBox>(pp::IDC_DO_RDT);
    // A click toggles, so it is made only when the box is clear. RDT Set is expected to be enabled
    // with this box on.
    if (!doRdt->isChecked()) doRdt->click();
    auto* set = page->control<QPushButton>(pp::IDC_RDT_SET);
    ASSERT_TRUE(set->isEnabled());

    const std::string cancelled = Read(path);
    AnswerRdt([](D& d) { List(d, "RDTHours")->setCurrentIndex(99); }, false);
    set->click();
    EXPECT_EQ(Read(path), cancelled);
    // Cancel must leave the page's words in memory alone too, not just the file.
    EXPECT_NE(page->Page().Options().RDTHours, 99);

    AnswerRdt(
        [](D& d) {
            List(d, "RDTHours")->setCurrentIndex(48);
            List(d, "RDTMT1SystemClock")->setCurrentIndex(7);
            Box(d, "RDTMode4")->click();
        },
        true);
    // Returns after the dialog has closed, so the file and the page's words can be checked at
    // once.
    set->click();
    EXPECT_EQ(Cid(ReadKeys(path), "RDTHours"), "48");
    // A reference, so the comparison after Save Config reads the page's words as they are then.
    const ConfigOptions& words = page->Page().Options();
    EXPECT_EQ(words.RDTHours, 48);
    EXPECT_EQ(words.RDTMT1SystemClock, 7);
    EXPECT_EQ(words.RDTMode4, 1);

    page->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    ConfigOptions loaded;
    LoadConfigFile(path, loaded, flags_);
    for (const char* key : D::SavedKeys()) {
        for (const ConfigKey& row : ConfigKeyTable()) {
            // string_view makes this a comparison of text and not of pointers. The section is
            // checked too, as a key name alone need not be unique in the table.
            if (row.key == std::string_view(key) && row.section == std::string_view("CID")) {
                EXPECT_EQ(loaded.*row.intWord, words.*row.intWord) << key;
            }
        }
    }
    // A fixed number beside the loop, which would pass without comparing anything if no row
    // matched.
    EXPECT_EQ(loaded.RDTHours, 48);
}

// Every key the dialog writes is one the configuration loads, with the
// default the dialog shows for a missing key.
TEST(RdtDialogKeys, EveryKeyIsInTheKeyTableWithDefaultZero) {
    for (const char* key : CRDTSettingDlg::SavedKeys()) {
        const ConfigKey* found = nullptr;
        for (const ConfigKey& row : ConfigKeyTable()) {
            if (row.section == std::string_view("CID") && row.key == std::string_view(key)) {
                found = &row;
            }
        }
        // Must be an ASSERT, since found is dereferenced in the checks that follow.
        ASSERT_NE(found, nullptr) << key;
        EXPECT_TRUE(found->isReadByLoader()) << key;
        EXPECT_EQ(found->encoding, ConfigEncoding::kInteger) << key;
        // A missing key loads as 0, which matches the first entry or clear box the dialog shows
        // for it. Another default would make the page and the dialog disagree about the same file.
        EXPECT_EQ(found->intDefault, 0) << key;
    }
}

}  // namespace
}  // namespace pagetest
