// The "QC Setting" dialog on a kit configuration: what it shows, what OK
// writes (and nothing else), Cancel, a refused save, and the page's button
// with the page's own save after it.
#include "settings/qc_check_setting_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/config_writes.h"
#include "tests/settings_ui/dialog_answer.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

using Dlg = CQCCheckSettingDlg;

// Ties a check box's control id to its key name in [QC]. The key is kept without its section, so
// tests put "[QC] " in front to look it up in Keys.
struct Box {
    int id;
    const char* key;
};
// The path of the ID table is not listed because it is text in a line edit, and tests check it
// apart. A key the dialog writes beyond these rows and the path fails the test on a file without
// [QC], which compares the whole file.
const std::vector<Box> kBoxes = {
    {Dlg::IDC_CHECK_ID_TABLE, "CheckIDTable"},
    {Dlg::IDC_CHECK_MODEL_NAME, "CheckModelName"},
    {Dlg::IDC_CHECK_VENDOR_SPECIFIC, "CheckVendorSpecific"},
    {Dlg::IDC_CHECK_SN, "CheckSN"},
    {Dlg::IDC_CHECK_FW_VER, "CheckFWVer"},
    {Dlg::IDC_CHECK_CID, "CheckCID"},
    {Dlg::IDC_CHECK_DRAM_SETTING, "CheckDramSetting"},
    {Dlg::IDC_CHECK_DISK_SIZE, "CheckDiskSize"},
    {Dlg::IDC_CHECK_FORM_FACTOR, "CheckFormFactor"},
};

// The helpers are static and take the dialog, so they serve a dialog opened directly as well as
// one reached inside a captureless WhenShown callback.
class QCSettingTest : public PageTest {
  protected:
    static bool Checked(const Dlg& dlg, int id) { return dlg.control<QCheckBox>(id)->isChecked(); }
    // click() flips the box as a user would and does nothing on a disabled one, so a box wrongly
    // disabled shows up as a key that did not change.
    static void Toggle(Dlg& dlg, int id) { dlg.control<QCheckBox>(id)->click(); }
    static std::string PathText(const Dlg& dlg) {
        return dlg.control<QLineEdit>(Dlg::IDC_ID_TABLE_PATH)->text().toStdString();
    }
};

TEST_F(QCSettingTest, OpensOnTheKitAndOkWritesOnlyWhatChanged) {
    const std::string config = Config("FullProduction");
    // Stored before the snapshot is taken, so the path belongs to the state the save is compared
    // with. The edit must show it with its backslash, as written.
    platform::WritePrivateProfileString("QC", "CheckIDTableFilePath", "QC\\line3.bin",
                                        config.c_str());
    const Keys before = ReadKeys(config);
    Dlg dlg;
    dlg.Open(config);
    for (const Box& b : kBoxes) {
        // at() throws when the key is missing, so the kit file has to hold each of the nine keys.
        // Stored text other than "1" counts as a clear box.
        EXPECT_EQ(Checked(dlg, b.id), before.at(std::string("[QC] ") + b.key) == "1") << b.key;
    }
    EXPECT_EQ(PathText(dlg), "QC\\line3.bin");

    // The clicks flip whatever is stored, so the values expected below hold only while the kit
    // starts with CheckCID at 1 and the other two at 0.
    Toggle(dlg, Dlg::IDC_CHECK_CID);          // 1 -> 0
    Toggle(dlg, Dlg::IDC_CHECK_FORM_FACTOR);  // 0 -> 1
    Toggle(dlg, Dlg::IDC_CHECK_ID_TABLE);     // 0 -> 1
    dlg.control<QLineEdit>(Dlg::IDC_ID_TABLE_PATH)->setText("/plant/QC/table 7.bin");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // Starts from the old snapshot and overwrites four entries. Comparing whole maps then also
    // catches an added key, a lost key or a changed value in another section.
    Keys expected = before;
    expected["[QC] CheckCID"] = "0";
    expected["[QC] CheckFormFactor"] = "1";
    expected["[QC] CheckIDTable"] = "1";
    expected["[QC] CheckIDTableFilePath"] = "/plant/QC/table 7.bin";
    EXPECT_EQ(ReadKeys(config), expected);
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
}

// Every key the dialog writes is a key of the configuration's table, and a
// file without [QC] opens as the table's defaults and saves them as they are.
TEST_F(QCSettingTest, WithoutAQcSectionEveryBoxIsClearAndOkWritesTheDefaults) {
    const std::string config = dir_.write("Config/Bare.ini", "[TEST]\r\nQC=1\r\n");
    Dlg dlg;
    dlg.Open(config);
    for (const Box& b : kBoxes) EXPECT_FALSE(Checked(dlg, b.id)) << b.key;
    EXPECT_EQ(PathText(dlg), "");
    dlg.accept();

    // An empty path is still written as a key with an empty value, not left out, and the key named
    // QC in [TEST] stays apart from the new section.
    Keys expected = {{"[TEST] QC", "1"}, {"[QC] CheckIDTableFilePath", ""}};
    for (const Box& b : kBoxes) {
        // Must be an ASSERT, as the row is dereferenced next. A table default of 0 is what makes
        // "0" the right value to expect from an untouched box.
        const ConfigKey* row = FindConfigKey("QC", b.key);
        ASSERT_NE(row, nullptr) << b.key;
        EXPECT_EQ(row->intDefault, 0) << b.key;
        expected[std::string("[QC] ") + b.key] = "0";
    }
    ASSERT_NE(FindConfigKey("QC", "CheckIDTableFilePath"), nullptr);
    EXPECT_EQ(ReadKeys(config), expected);
}

TEST_F(QCSettingTest, CancelAfterChangesAndABrowseLeavesTheFileAsItWas) {
    const std::string config = Config("QCOnly");
    // Raw text instead of parsed keys, so a rewrite that changed just the order or the line ends
    // would fail too.
    const std::string text = Read(config);
    prompter_.queuePath(dir_ / "QC/other.bin");
    Dlg dlg;
    dlg.Open(config);
    // Leaves a change pending in a box, and the browse adds one in the edit, so reject() has both
    // to discard.
    Toggle(dlg, Dlg::IDC_CHECK_SN);
    dlg.control<QPushButton>(Dlg::IDC_BROWSE_ID_TABLE)->click();
    EXPECT_EQ(PathText(dlg), dir_ / "QC/other.bin") << "the answer goes into the edit";
    EXPECT_EQ(Read(config), text) << "a browse writes nothing";
    dlg.reject();
    EXPECT_EQ(Read(config), text);

    // The question starts in the program folder's QC folder, for .bin files.
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].startPath, platform::fs::MapPath(dir_.path() + "\\QC\\"));
    EXPECT_NE(prompter_.asked()[0].filter.find("IDTable Files (*.bin)"), std::string::npos);
}

TEST_F(QCSettingTest, ACancelledBrowseKeepsThePath) {
    Dlg dlg;
    dlg.Open(Config("FullProduction"));
    dlg.control<QLineEdit>(Dlg::IDC_ID_TABLE_PATH)->setText("kept.bin");
    // nullopt plays the cancelled question. The text was typed and never saved, so keeping it
    // shows that the edit is left alone, not refilled from the file.
    prompter_.queuePath(std::nullopt);
    dlg.control<QPushButton>(Dlg::IDC_BROWSE_ID_TABLE)->click();
    EXPECT_EQ(PathText(dlg), "kept.bin");
}

// What the dialog refuses, and that a refusal leaves the file and the edit alone.
TEST_F(QCSettingTest, RefusalsSayWhyAndWriteNothing) {
    const std::string missing = dir_ / "NoSuchFolder/x.ini";
    // 1 + 300 + 4 = 305 characters, well over the limit of 255.
    const std::string longPath = "/" + std::string(300, 'p') + ".bin";
    struct Case {
        const char* name;
        std::string config;
        // The two cases are refused at different steps, one in accept() and one in the browse, so
        // each brings its own action.
        std::function<void(Dlg&)> act;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a file that cannot be written", missing, [](Dlg& d) { d.accept(); },
         NotSavedText(missing, "Can't write " + missing + ", error 3")},
        {"a browsed path longer than a reader keeps", Config("FullProduction"),
         [&](Dlg& d) {
             prompter_.queuePath(longPath);
             d.control<QPushButton>(Dlg::IDC_BROWSE_ID_TABLE)->click();
         },
         "The path of the ID table file is longer than 255 characters:\r\n" + longPath},
    };
    for (const Case& c : cases) {
        const Keys before = ReadKeys(c.config);
        const size_t boxes = prompter_.shown().size();
        Dlg dlg;
        dlg.Open(c.config);
        Toggle(dlg, Dlg::IDC_CHECK_SN);
        // QDialog's own results are 0 and 1, and a fresh dialog already holds 0. Starting from -1
        // shows that neither accept nor reject went through.
        dlg.setResult(-1);
        c.act(dlg);
        EXPECT_EQ(dlg.result(), -1) << c.name << ": the dialog stays open";
        ASSERT_EQ(prompter_.shown().size(), boxes + 1) << c.name;
        EXPECT_EQ(LastBox(), c.text) << c.name;
        EXPECT_EQ(ReadKeys(c.config), before) << c.name;
        EXPECT_NE(PathText(dlg), longPath) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The page's own button opens the dialog on the page's configuration; the
// page's later save keeps what the dialog wrote, and a load reads it back.
TEST_F(QCSettingTest, ThePageButtonOpensItAndThePageSaveKeepsItsKeys) {
    auto page = MakeDialog();
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* qc = page->control<QPushButton>(pp::IDC_QC_SETTING);
    ASSERT_TRUE(qc->isEnabled()) << "FullProduction runs the QC procedure";
    const std::string config = Config("FullProduction");
    // Makes sure the page works on the same file the test reads. MapPath brings the page's path
    // into the form Config gives.
    ASSERT_EQ(platform::fs::MapPath(page->Page().ConfigPath()), config);

    // Has to be set up before the click: the click runs the dialog modally and returns once the
    // callback has pressed a button.
    WhenShown<Dlg>([](Dlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "QC Setting");
        Toggle(dlg, Dlg::IDC_CHECK_DRAM_SETTING);
        Toggle(dlg, Dlg::IDC_CHECK_MODEL_NAME);
        dlg.control<QPushButton>(ui::IDOK)->click();
    });
    qc->click();
    EXPECT_EQ(ReadKeys(config).at("[QC] CheckDramSetting"), "1");
    EXPECT_EQ(ReadKeys(config).at("[QC] CheckModelName"), "0");

    WhenShown<Dlg>([](Dlg& dlg) {
        Toggle(dlg, Dlg::IDC_CHECK_SN);
        dlg.control<QPushButton>(ui::IDCANCEL)->click();
    });
    const Keys afterOk = ReadKeys(config);
    qc->click();
    EXPECT_EQ(ReadKeys(config), afterOk) << "Cancel writes nothing";

    // Fails if the page writes back the [QC] values it loaded before the dialog changed the file.
    page->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    ASSERT_EQ(page->Page().ConfigSaved(), 1) << LastBox();
    ConfigOptions loaded;
    LoadConfigFile(config, loaded, flags_);
    EXPECT_EQ(loaded.CheckDramSetting, 1);
    EXPECT_EQ(loaded.CheckModelName, 0);
    // Still 1, since the toggle of this box was cancelled.
    EXPECT_EQ(loaded.CheckSN, 1);
    EXPECT_EQ(loaded.CheckCID, 1);
}

TEST_F(QCSettingTest, ThePageButtonDoesNothingDuringARun) {
    auto page = MakeDialog();
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    // A global shared with other tests, so it is put back to 0 below. The check in between is an
    // EXPECT, which does not leave the test before that.
    g_MPRunning = 1;
    page->Page().Click(pp::IDC_QC_SETTING);  // would block in a modal loop if it opened
    EXPECT_EQ(LastBox(), "Thread is running");
    g_MPRunning = 0;
}

}  // namespace
}  // namespace pagetest
