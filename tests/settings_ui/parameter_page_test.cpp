// Loading, saving, Save As and Load Config from on the Parameter page, driven
// through the page's widgets by control id where a user would act.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "settings/config_writes.h"
#include "settings/quorix_binding.h"
#include "sim/kit/firmware_kit.h"
#include "tests/settings/settings_support.h"
#include "tests/settings_ui/page_fixture.h"
#include "tests/support/raw_reads.h"

namespace pagetest {
namespace {

// Follows configurations between files and the page, and compares the files' keys or raw bytes
// before and after. A usual test prepares the files, builds a page or dialog, unlocks the editor,
// edits and then saves, and checks the file together with the saved and lock states, the current
// name and the boxes shown. The current name, the run flag and the drive's flash ID are globals,
// so tests set them deliberately. An answer for a file dialog must be queued before the action
// that asks for it, and a new configuration file must be listed before it can be chosen.
TEST_F(PageTest, LoadChangeSaveReloadComparesKeyByKey) {
    const Keys before = ReadKeys(Config("FullProduction"));
    auto dlg = MakeDialog();
    EXPECT_EQ(dlg->control<QLineEdit>(pp::IDC_MODEL)->text().toStdString(),
              before.at("[TEST] MODELSTRING"));
    EXPECT_FALSE(dlg->control<QLineEdit>(pp::IDC_MODEL)->isEnabled()) << "the editor starts locked";

    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    ASSERT_TRUE(dlg->control<QLineEdit>(pp::IDC_MODEL)->isEnabled());
    dlg->control<QLineEdit>(pp::IDC_MODEL)->setText("VX7093 FACTORY 512GB");
    dlg->control<QLineEdit>(pp::IDC_TIMEOUT)->setText("900");
    dlg->control<QCheckBox>(pp::IDC_NCQ)->click();
    dlg->control<QComboBox>(pp::IDC_DRAM_VENDOR)->setCurrentIndex(3);
    // The capacity mode comes first because it fills the disk-size list. In mode 0 the file stores
    // the position, so index 4 is saved as 4 and shown as "1024GB".
    dlg->control<QComboBox>(pp::IDC_CAPACITY)->setCurrentIndex(0);
    dlg->control<QComboBox>(pp::IDC_DISK_SIZE)->setCurrentIndex(4);
    dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
    EXPECT_EQ(dlg->Page().ConfigSaved(), 1);
    EXPECT_FALSE(dlg->control<QLineEdit>(pp::IDC_MODEL)->isEnabled()) << "locked again";

    // The keys that may differ, with their new values. NCQ was clicked and so is the opposite of
    // what the file held, while any key not named here must keep its value.
    const Keys changed = {{"[TEST] MODELSTRING", "VX7093 FACTORY 512GB"},
                          {"[TEST] TIMEOUT", "900"},
                          {"[CID] ENNCQ", before.at("[CID] ENNCQ") == "1" ? "0" : "1"},
                          {"[TEST] DRAMVENDOR", "3"},
                          {"[TEST] CAPACITYTYPE", "0"},
                          {"[TEST] DISKSIZE", "4"}};
    const Keys after = ReadKeys(Config("FullProduction"));
    // Going through the keys from before the save finds lost ones as well as changed ones. Keys
    // that the save adds are not looked at.
    for (const auto& [key, value] : before) {
        ASSERT_TRUE(after.count(key)) << key << " was lost";
        const auto it = changed.find(key);
        EXPECT_EQ(after.at(key), it == changed.end() ? value : it->second) << key;
    }

    // A fresh page shows what was saved.
    dlg.reset();
    auto again = MakeDialog();
    EXPECT_EQ(again->control<QLineEdit>(pp::IDC_MODEL)->text(), "VX7093 FACTORY 512GB");
    EXPECT_EQ(again->control<QLineEdit>(pp::IDC_TIMEOUT)->text(), "900");
    EXPECT_EQ(again->control<QComboBox>(pp::IDC_DRAM_VENDOR)->currentIndex(), 3);
    // The text is compared and not the index, which also shows that the list was filled for the
    // saved capacity mode.
    EXPECT_EQ(again->control<QComboBox>(pp::IDC_DISK_SIZE)->currentText(), "1024GB");
    EXPECT_EQ(testsupport::RawIni::Load(Setting()).GetString("INITIAL", "LISTNO"),
              "FullProduction");
}

// Loading, choosing other configurations, unlocking the editor and typing
// without saving leave every configuration file as it was.
TEST_F(PageTest, BrowsingAndEditingWithoutSavingRewritesNothing) {
    std::map<std::string, std::string> files;
    // The raw bytes are kept, not parsed keys, so a rewrite that changed just the order or spacing
    // would be noticed too.
    for (const simkit::KitConfig& c : simkit::KitConfigs()) files[c.name] = Read(Config(c.name));
    auto dlg = MakeDialog();
    auto* list = dlg->control<QComboBox>(pp::IDC_LIST_NO);
    // Choosing each entry in turn loads each configuration once. The walk ends on the last entry,
    // so FullProduction is chosen again by name before the editing starts.
    for (int i = 0; i < list->count(); ++i) list->setCurrentIndex(i);
    list->setCurrentIndex(list->findText("FullProduction"));
    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    dlg->control<QLineEdit>(pp::IDC_SERIAL_BEGIN)->setText("ZZ0000000009");
    dlg->control<QLineEdit>(pp::IDC_SERIAL_MASK)->setText("ZZ##########");
    dlg->control<QCheckBox>(pp::IDC_ADJ_CHANNEL_CE)->click();
    dlg->control<QComboBox>(pp::IDC_SN_LEN)->setCurrentIndex(5);
    dlg->control<QPushButton>(pp::IDC_FLASH_MANUAL)->click();
    auto* flashes = dlg->control<QComboBox>(pp::IDC_FLASH_LIST);
    const std::vector<std::string>& listed = dlg->Page().FindControl(pp::IDC_FLASH_LIST)->items;
    // The widget's list must mirror the page's own items. The counts are compared first because
    // the loop below uses the widget's count to index the page's items.
    ASSERT_EQ(flashes->count(), static_cast<int>(listed.size()));
    for (int i = 0; i < flashes->count(); ++i) {
        EXPECT_EQ(flashes->itemText(i).toStdString(), listed[static_cast<size_t>(i)]);
    }
    flashes->setCurrentIndex(1);
    for (const auto& [name, bytes] : files) EXPECT_EQ(Read(Config(name)), bytes) << name;
}

// One edit that makes a save fail. The edit runs on an unlocked page just before Save Config, and
// the message is the bare text of the failed check, without the wrapping that names the file.
struct Refusal {
    const char* name;
    std::function<void(CParameterPage&)> edit;
    const char* message;
};

// A refused save writes nothing: not the configuration, not LISTNO. Each
// case changes the controls only (the file's values pass every check), so a
// refusal also shows that the checks test the values being saved.
TEST_F(PageTest, ARefusedSaveLeavesEveryFileByteIdentical) {
    const Refusal cases[] = {
        {"manual size -5",
         [](CParameterPage& p) {
             // Mode 2 has to be chosen before typing, because it is what opens the manual capacity
             // field.
             p.SelectItem(pp::IDC_CAPACITY, 2);
             p.TypeText(pp::IDC_MANUAL_CAP, "-5");
         },
         "Manual Disk Size, it must > 0 !!\n"},
        {"manual IDEMA 0",
         [](CParameterPage& p) {
             // Mode 3 uses the same field with another unit. Zero is the nearest value that fails
             // the rule of being above 0.
             p.SelectItem(pp::IDC_CAPACITY, 3);
             p.TypeText(pp::IDC_MANUAL_CAP, "0");
         },
         "Manual Disk Size, it must > 0 !!\n"},
        {"adjust temperature 128",
         [](CParameterPage& p) { p.TypeText(pp::IDC_ADJUST_TEMPERATURE, "128"); },
         "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n"},
        {"Tx amplitude 128", [](CParameterPage& p) { p.TypeText(pp::IDC_TX_AMP_GEN2, "128"); },
         "Sata Tx Amplitude > 128!"},
        {"Tx pre-emphasis 80", [](CParameterPage& p) { p.TypeText(pp::IDC_TX_PRE_GEN3, "80"); },
         "Sata Tx PreEmphasis > 80!"},
        {"nand PE 65536", [](CParameterPage& p) { p.TypeText(pp::IDC_NAND_PE_CYCLE, "65536"); },
         "Please Check Nand PE Value(Only support 0 ~ 65535) !!\n"},
        {"thermal stages 90 80 100",
         [](CParameterPage& p) {
             // Each number is within its own range of 20 to 100 or 20 to 120. The save is refused
             // because stage 2, at 80, is below stage 1, at 90.
             p.TypeText(pp::IDC_STAGE1, "90");
             p.TypeText(pp::IDC_STAGE2, "80");
             p.TypeText(pp::IDC_STAGE3, "100");
         },
         "Stage1/Stage2 value must 20~100;Stage3 value must 20~120\nStage2 >= Stage1 and Stage3 >= "
         "Stage1/Stage2!"},
        {"RDT image without RDT or LTS",
         [](CParameterPage& p) { p.SelectItem(pp::IDC_ISP_TYPE, 1); },
         "Please check do RDT or do LTS because download RDT FW!"},
        {"output strength not chosen",
         [](CParameterPage& p) { p.SelectItem(pp::IDC_OUTPUT_STRENGTH, 0); },
         "Please selected Flash Output Strength!"},
        // A number is taken whole: never the 12 of "12abc".
        {"time-out 12abc", [](CParameterPage& p) { p.TypeText(pp::IDC_TIMEOUT, "12abc"); },
         "[TEST] TIMEOUT: \"12abc\" is not a decimal number from 0 to 2147481"},
        {"time-out empty", [](CParameterPage& p) { p.TypeText(pp::IDC_TIMEOUT, ""); },
         "[TEST] TIMEOUT: an empty value is not a decimal number from 0 to 2147481"},
        // Edits that take more digits than their key's field holds.
        {"read retry 300", [](CParameterPage& p) { p.TypeText(pp::IDC_READ_RETRY, "300"); },
         "[CID] ReadRetryIteration: \"300\" is not a decimal number from 0 to 255, in at most 3 "
         "characters"},
        {"SMART vendor ID 1e2",
         [](CParameterPage& p) { p.TypeText(pp::IDC_SMART_VENDOR_ID, "1e2"); },
         "[CID] SmartVendorID: \"1e2\" is not a decimal number from 0 to 255, in at most 3 "
         "characters"},
        {"early retire PE 65536",
         [](CParameterPage& p) { p.TypeText(pp::IDC_EARLY_RETIRE_PE, "65536"); },
         "[CID] EarlyRetirePE: \"65536\" is not a decimal number from 0 to 65535, in at most 5 "
         "characters, or empty"},
        {"manual size past 32 bits",
         [](CParameterPage& p) {
             p.SelectItem(pp::IDC_CAPACITY, 2);
             // This is one more than 4294967295, the largest 32-bit value. It has ten characters,
             // so the length rule lets it pass and the range has to stop it.
             p.TypeText(pp::IDC_MANUAL_CAP, "4294967296");
         },
         "[TEST] MANUALCAP: \"4294967296\" is not a decimal number from 0 to 4294967295, in at "
         "most 10 characters, or empty"},
    };
    for (const Refusal& c : cases) {
        // A fresh page for each case reloads the unchanged file, so an edit left over from the
        // case before cannot be what causes the refusal.
        auto page = MakePage();
        const std::string config = Read(Config("FullProduction"));
        const std::string setting = Read(Setting());
        page->Click(pp::IDC_EDIT_CONFIG);
        c.edit(*page);
        page->Click(pp::IDC_SAVE_CONFIG);
        // The page's own checks say it alone; the writer's names the file too.
        const std::string shown = LastBox();
        // Two forms are accepted: the bare message, and the same message wrapped by NotSavedText
        // with the file's path.
        EXPECT_TRUE(shown == c.message ||
                    shown == NotSavedText(Config("FullProduction"), c.message))
            << c.name << ": " << shown;
        EXPECT_EQ(Read(Config("FullProduction")), config) << c.name;
        EXPECT_EQ(Read(Setting()), setting) << c.name;
        // The save state must stay 0, or a refused save would look like a finished one.
        EXPECT_EQ(page->ConfigSaved(), 0) << c.name;
        EXPECT_EQ(page->EditorUnlocked(), 1) << c.name << ": the editor stays open";
    }
}

// An LTS time is a byte of the set, while its edit takes three digits: the
// save refuses 300 with the key, the value and the field, writes nothing and
// keeps the editor open; mended on the page, it saves and loads without a word.
TEST_F(PageTest, AValueItsKeysFieldCannotHoldIsToldByTheSave) {
    // The bytes from before the refused save. The second save, with 255, is then expected to go
    // through from the same page, without a reload.
    const std::string before = Read(Config("FullProduction"));
    auto dlg = MakeDialog();
    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* doLts = dlg->control<QCheckBox>(pp::IDC_DO_LTS);
    // The LTS times are open only with Do LTS checked. A click toggles the box, so it is sent only
    // when the box is clear.
    if (!doLts->isChecked()) doLts->click();
    auto* setup = dlg->control<QLineEdit>(pp::IDC_LTS_SETUP_TIME);
    ASSERT_TRUE(setup->isEnabled());
    setup->setText("300");
    dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    // Exactly one box means that the value was not also reported while it was typed. The assertion
    // also protects the next line, which takes the last box shown.
    ASSERT_EQ(prompter_.shown().size(), 1u) << LastBox();
    EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
    EXPECT_EQ(LastBox(),
              NotSavedText(Config("FullProduction"),
                           "[CID] LTSSetupTime: \"300\" is not a decimal number from 0 to 255"));
    EXPECT_EQ(Read(Config("FullProduction")), before);
    EXPECT_EQ(dlg->Page().ConfigSaved(), 0);
    EXPECT_TRUE(setup->isEnabled()) << "the editor stays open";

    setup->setText("255");
    dlg->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    // The count still stands at one, the box of the first save, so neither typing 255 nor saving
    // it added another.
    EXPECT_EQ(prompter_.shown().size(), 1u) << LastBox();
    EXPECT_EQ(ReadKeys(Config("FullProduction")).at("[CID] LTSSetupTime"), "255");
    ConfigOptions loaded;
    // The loader returns its problems as a list, so an empty list runs the loop no times and
    // passes. Anything found is reported with its own text.
    for (const ConfigProblem& p : LoadConfigFile(Config("FullProduction"), loaded, flags_)) {
        ADD_FAILURE() << p.Text();
    }
    EXPECT_EQ(loaded.LTSSetupTime, 255);
}

// What the page saves loads without a word: each of the kit's configurations
// and a new, empty one, saved with the page's own button with every option
// of the tool state file that gates a key open, and with all closed.
TEST_F(PageTest, WhatThePageSavesLoadsWithoutAWordWithEveryOptionOpenOrClosed) {
    // Fresh is an empty file, so what the page saves for it comes from the defaults and not from
    // stored keys.
    std::vector<std::string> names = {"Fresh"};
    for (const simkit::KitConfig& c : simkit::KitConfigs()) names.push_back(c.name);
    // A copy of the flags as the fixture set them. Each round starts from it, so flags that are
    // not gates are the same in both rounds.
    const SettingFlagsRecord kit = flags_;
    for (const bool open : {true, false}) {
        flags_ = kit;
        // Each table entry holds a pointer to a member of the flags record, so the loop reaches
        // every listed gate without naming it.
        for (const settingstest::GateWord& g : settingstest::kGateWords) {
            flags_.*g.word = open ? 1 : 0;
        }
        // B16 is set the other way round from the gates: 0 when they are open and 1 when they are
        // closed.
        flags_.B16 = open ? 0 : 1;
        // The file is emptied again in each round, because the save of the first round has filled
        // it. It must be listed before it can be selected.
        dir_.write("Config/Fresh.ini", "");
        ASSERT_EQ(ListConfigIniFiles(), 1);
        for (const std::string& name : names) {
            SCOPED_TRACE(name + (open ? ", every option open" : ", every option closed"));
            SelectAtStart(name);
            // Boxes add up over the whole test, so the count from before this page is the base. It
            // is taken before MakePage, which makes a box at load count as a failure too.
            const size_t boxes = prompter_.shown().size();
            auto page = MakePage();
            // A page that fell back to another configuration would save that one, and the checks
            // below would then test the wrong file.
            ASSERT_EQ(std::string(g_ConfigName), name);
            page->Click(pp::IDC_EDIT_CONFIG);
            page->Click(pp::IDC_SAVE_CONFIG);
            ASSERT_EQ(prompter_.shown().size(), boxes) << LastBox();
            EXPECT_EQ(page->ConfigSaved(), 1);
            ConfigOptions loaded;
            for (const ConfigProblem& p : LoadConfigFile(Config(name), loaded, flags_)) {
                ADD_FAILURE() << p.Text();
            }
        }
    }
}

// The reverse: values that fail in the file but are mended on the page save.
TEST_F(PageTest, TheChecksTestTheValuesBeingSavedNotTheLastLoad) {
    // Stage 1 at 90 lies above stage 2 at 80, which the save's check refuses. Typing 70 on the
    // page puts the pair in order again, while the file still holds 90 until the save has written.
    platform::WritePrivateProfileString("CID", "ThermalThrottlingStage1", "90",
                                        Config("FullProduction").c_str());
    platform::WritePrivateProfileString("CID", "ThermalThrottlingStage2", "80",
                                        Config("FullProduction").c_str());
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    page->TypeText(pp::IDC_STAGE1, "70");
    page->Click(pp::IDC_SAVE_CONFIG);
    // No box has appeared since the test began, so loading the file with its stages out of order
    // was silent as well.
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
    EXPECT_EQ(ReadKeys(Config("FullProduction")).at("[CID] ThermalThrottlingStage1"), "70");
}

// Saving under a name outside the Config folder makes two files: the configuration in the Config
// folder and an equal copy at the chosen place. It then switches "Load Config from" on for that
// copy.
TEST_F(PageTest, SaveAsNamesTheFileInTheConfigFolderAndKeepsTheLoadAsState) {
    struct Case {
        const char* chosen;       // under the test folder
        const char* configName;   // what appears in "\Config\"
        const char* outsideCopy;  // the copy beside the chosen name, or nullptr
    };
    // Only the last extension is replaced, so "line.3.cfg" becomes the configuration "line.3". A
    // name without one, like "plain", simply gets .ini added.
    const Case cases[] = {
        {"outside/new.cfg", "new", "outside/new.ini"},
        {"outside/line.3.cfg", "line.3", "outside/line.3.ini"},
        {"outside/plain", "plain", "outside/plain.ini"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(dir_ / "outside");
        // The page is built anew in each round and loads the configuration saved by the round
        // before, which is then the current one.
        auto page = MakePage();
        page->Click(pp::IDC_EDIT_CONFIG);
        page->TypeText(pp::IDC_MODEL, std::string("SAVED AS ") + c.configName);
        // The answer is queued before the call, because the save asks for the file name while it
        // runs.
        prompter_.queuePath(dir_ / c.chosen);
        ASSERT_EQ(page->OnButtonSaveConfigAs(), 1) << c.chosen << ": " << LastBox();
        const Keys inConfig = ReadKeys(Config(c.configName));
        EXPECT_EQ(inConfig.at("[TEST] MODELSTRING"), std::string("SAVED AS ") + c.configName);
        // Keys the save does not write come along from the configuration it came from.
        EXPECT_EQ(inConfig.at("[CID] RestrictCH0CE"),
                  ReadKeys(Config("FullProduction")).at("[CID] RestrictCH0CE"));
        // The two files are compared byte for byte, so the copy cannot lag behind or lack the keys
        // that were carried over.
        EXPECT_EQ(Read(dir_ / c.outsideCopy), Read(Config(c.configName))) << c.chosen;
        const testsupport::RawIni setting = testsupport::RawIni::Load(Setting());
        EXPECT_EQ(setting.GetString("INITIAL", "LOADCONFIGASFILENAMEPATH"), dir_ / c.outsideCopy);
        EXPECT_EQ(setting.GetString("INITIAL", "LOADCONFIGASFILENAMETITLE"), c.configName);
        EXPECT_EQ(setting.GetString("INITIAL", "ISLOADCONFIGAS"), "1");
        EXPECT_EQ(setting.GetString("INITIAL", "LISTNO"), c.configName);
        EXPECT_EQ(std::string(g_ConfigName), c.configName);
        EXPECT_EQ(page->EditorUnlocked(), 0);
        // Back to the Config folder for the next case.
        platform::WritePrivateProfileString("INITIAL", "ISLOADCONFIGAS", "0", Setting().c_str());
    }
}

// A name chosen inside the Config folder is already where the tool looks, so no outside copy is
// recorded and just the configuration list's choice moves.
TEST_F(PageTest, SaveAsIntoTheConfigFolderLeavesTheLoadAsStateAlone) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    const Keys settingBefore = ReadKeys(Setting());
    // The folder is given in the form that MapPath returns, and the page must still recognise it
    // as the Config folder.
    prompter_.queuePath(platform::fs::MapPath(dir_ / "Config") + "/Line7.ini");
    ASSERT_EQ(page->OnButtonSaveConfigAs(), 1) << LastBox();
    EXPECT_TRUE(std::filesystem::exists(Config("Line7")));
    Keys settingAfter = ReadKeys(Setting());
    EXPECT_EQ(settingAfter.at("[INITIAL] LISTNO"), "Line7");
    // LISTNO is expected to change, so its old value is put back. Comparing the whole maps then
    // shows that it was the only key that did.
    settingAfter["[INITIAL] LISTNO"] = settingBefore.at("[INITIAL] LISTNO");
    EXPECT_EQ(settingAfter, settingBefore);
}

// The current configuration's own file named in other case is that file: it
// is saved in place, keys and all, not copied onto itself.
TEST_F(PageTest, SaveAsUnderItsOwnNameInOtherCaseWritesInPlace) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    page->TypeText(pp::IDC_MODEL, "IN PLACE");
    // This key is not written by the save. If the file were emptied or rebuilt instead of updated
    // in place, it would be gone afterwards.
    const std::string restrict = ReadKeys(Config("FullProduction")).at("[CID] RestrictCH0CE");
    prompter_.queuePath(dir_ / "Config/fullproduction.ini");
    EXPECT_EQ(page->OnButtonSaveConfigAs(), 1) << LastBox();
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
    const Keys saved = ReadKeys(Config("FullProduction"));
    EXPECT_EQ(saved.at("[TEST] MODELSTRING"), "IN PLACE");
    EXPECT_EQ(saved.at("[CID] RestrictCH0CE"), restrict);
    // Where file names are case-sensitive, writing to the name as typed would leave a second file
    // beside the real one.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Config/fullproduction.ini"));
}

// The page's own button, with names that make a configuration and names that
// cannot: a refused name leaves the Config folder and the current
// configuration as they were.
TEST_F(PageTest, SaveConfigAsButtonTakesOnlyANameOfOneTo63Characters) {
    // An empty configTitle marks a refusal, and the loop branches on it: a title leads to the
    // checks for a new configuration, an empty one to the checks that nothing changed.
    struct Case {
        const char* name;
        std::optional<std::string> chosen;  // under the test folder; nullopt: cancelled
        const char* configTitle;            // the configuration made, or "" when refused
        const char* box;                    // part of the refusal's box
    };
    // The accepted cases come first and change the current configuration, so the refusals that
    // follow start from "Line3". The last case is one character over the limit of 63.
    const Case cases[] = {
        {"dots keep the name", "Config/Line.v2.cfg", "Line.v2", ""},
        {"no extension", "Config/Line3", "Line3", ""},
        {"cancelled", std::nullopt, "", "Not selected any file to save new setting."},
        {"only an extension", "Config/.cfg", "", "\"\" must have 1 to 63 characters"},
        {"64 characters", "Config/" + std::string(64, 'n') + ".ini", "",
         "must have 1 to 63 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = MakePage();
        page->Click(pp::IDC_EDIT_CONFIG);
        // Taken anew in each round, since the accepted cases before it have changed which
        // configuration is current.
        const std::string current = g_ConfigName;
        std::vector<std::string> before;
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "Config"))
            before.push_back(e.path().filename());
        prompter_.queuePath(c.chosen ? std::optional<std::string>(dir_ / *c.chosen) : std::nullopt);
        page->Click(pp::IDC_SAVE_CONFIG_AS);
        if (*c.configTitle) {
            EXPECT_TRUE(std::filesystem::exists(Config(c.configTitle))) << LastBox();
            EXPECT_EQ(std::string(g_ConfigName), c.configTitle);
            EXPECT_EQ(page->EditorUnlocked(), 0);
            continue;
        }
        // Only part of the text is looked for, as the box for a bad name says more than the part
        // given in the table.
        EXPECT_NE(LastBox().find(c.box), std::string::npos) << LastBox();
        std::vector<std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "Config"))
            after.push_back(e.path().filename());
        // A directory is listed in no fixed order, so both lists are sorted before they are
        // compared.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(std::string(g_ConfigName), current);
    }
}

// Four refusals run on one page: a cancelled choice, a name that is too long, and a bad value
// saved to a new file and over an existing one. The folder and the current name must come through
// them unchanged.
TEST_F(PageTest, SaveAsRefusalsWriteNothing) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    // Lists the Config folder afresh at each call and sorts the names, so that two results can be
    // compared directly.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "Config"))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = listing();
    prompter_.queuePath(std::nullopt);
    EXPECT_EQ(page->OnButtonSaveConfigAs(), 0);
    EXPECT_EQ(LastBox(), "Not selected any file to save new setting.");

    prompter_.queuePath(dir_ / (std::string(64, 'n') + ".ini"));
    EXPECT_EQ(page->OnButtonSaveConfigAs(), 0);
    EXPECT_NE(LastBox().find("63 characters"), std::string::npos) << LastBox();

    // 200 is above the limit of 127 and stays in the field to the end of the test, so it is the
    // reason for both remaining refusals.
    page->TypeText(pp::IDC_ADJUST_TEMPERATURE, "200");
    prompter_.queuePath(dir_ / "refused.ini");
    EXPECT_EQ(page->OnButtonSaveConfigAs(), 0);
    EXPECT_EQ(LastBox(), "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n");
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "refused.ini"));
    EXPECT_EQ(std::string(g_ConfigName), "FullProduction");

    // A refused save over another configuration leaves that one as it was.
    const std::string other = Read(Config("PretestOnly"));
    prompter_.queuePath(dir_ / "Config/PretestOnly.ini");
    // Save As has to check the values before it copies anything over the target. A check after the
    // copy would refuse just as well, but PretestOnly would already be changed.
    EXPECT_EQ(page->OnButtonSaveConfigAs(), 0);
    EXPECT_EQ(LastBox(), "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n");
    EXPECT_EQ(Read(Config("PretestOnly")), other);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(std::string(g_ConfigName), "FullProduction");
}

// Checking the box stores the switch at once and closes the configuration list. Browse then copies
// the chosen file into the Config folder and loads the copy.
TEST_F(PageTest, LoadConfigFromCopiesTheFileInAndCancelTurnsItOff) {
    auto page = MakePage();
    const std::string outside = dir_.write("elsewhere/Imported.ini", Read(Config("PretestOnly")));
    // The changed time-out sets the outside file apart from PretestOnly, so 321 on the page shows
    // that the imported file was loaded.
    platform::WritePrivateProfileString("TEST", "TIMEOUT", "321", outside.c_str());
    page->Click(pp::IDC_LOAD_CONFIG_FROM);
    EXPECT_EQ(ReadKeys(Setting()).at("[INITIAL] ISLOADCONFIGAS"), "1");
    EXPECT_FALSE(page->FindControl(pp::IDC_LIST_NO)->enabled);

    prompter_.queuePath(outside);
    page->Click(pp::IDC_BROWSE_CONFIG);
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
    // The copy is exact to the byte, so loading it writes nothing into it.
    EXPECT_EQ(Read(Config("Imported")), Read(outside));
    EXPECT_EQ(std::string(g_ConfigName), "Imported");
    EXPECT_EQ(page->Options().TIMEOUT, 321);
    const Keys setting = ReadKeys(Setting());
    EXPECT_EQ(setting.at("[INITIAL] LOADCONFIGASFILENAMEPATH"), outside);
    EXPECT_EQ(setting.at("[INITIAL] LOADCONFIGASFILENAMETITLE"), "Imported");
    EXPECT_EQ(setting.at("[INITIAL] LISTNO"), "Imported");

    // A file that cannot be copied is reported and nothing else changes.
    prompter_.queuePath(dir_ / "elsewhere/Missing.ini");
    // The failed copy leaves Imported current and the box checked. The cancelled choice below
    // needs that, since Browse is closed while the box is clear.
    page->Click(pp::IDC_BROWSE_CONFIG);
    EXPECT_EQ(LastBox(), "Can't copy selected file to Config folder");
    EXPECT_EQ(std::string(g_ConfigName), "Imported");

    prompter_.queuePath(std::nullopt);
    page->Click(pp::IDC_BROWSE_CONFIG);
    EXPECT_EQ(LastBox(), "Not selected any file. Changed to use Config folder content.");
    // Cancelling stores the switch as 0, so the next start uses the Config folder again. It also
    // opens the list, which was closed when the box was checked.
    EXPECT_EQ(ReadKeys(Setting()).at("[INITIAL] ISLOADCONFIGAS"), "0");
    EXPECT_FALSE(page->FindControl(pp::IDC_LOAD_CONFIG_FROM)->checked);
    EXPECT_TRUE(page->FindControl(pp::IDC_LIST_NO)->enabled);
}

// With "Load Config from" on, the start-up copies the outside file over the
// configuration in use: what Save Config stored must be in that file too, or
// the next start silently brings back the old values.
TEST_F(PageTest, ASaveOfTheLoadAsConfigurationSurvivesTheNextStart) {
    const std::string outside = dir_.write("elsewhere/Imported.ini", Read(Config("PretestOnly")));
    {
        // The page lives in its own block and is gone before the restart, so nothing can pass to
        // the next page except through the files.
        auto page = MakePage();
        page->Click(pp::IDC_LOAD_CONFIG_FROM);
        prompter_.queuePath(outside);
        page->Click(pp::IDC_BROWSE_CONFIG);
        ASSERT_EQ(std::string(g_ConfigName), "Imported") << LastBox();
        page->Click(pp::IDC_EDIT_CONFIG);
        page->TypeText(pp::IDC_TIMEOUT, "777");
        page->Click(pp::IDC_SAVE_CONFIG);
        EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
        EXPECT_EQ(page->ConfigSaved(), 1);
    }
    // Save Config works on the copy in the Config folder, but the new time-out must reach the
    // outside file as well.
    EXPECT_EQ(ReadKeys(outside).at("[TEST] TIMEOUT"), "777");
    auto restarted = MakePage();
    // The load of the outside file is run once more by a direct call. Had the outside file kept
    // its old value, this is where it would replace the saved 777.
    EXPECT_EQ(restarted->LoadConfigAs(), 1);
    EXPECT_EQ(std::string(g_ConfigName), "Imported");
    EXPECT_EQ(restarted->Options().TIMEOUT, 777);
    // The copy in the Config folder is checked last, after the outside file has been copied over
    // it.
    EXPECT_EQ(ReadKeys(Config("Imported")).at("[TEST] TIMEOUT"), "777");
}

// Prepares a start with the switch on and a path that leads to no file. The page must drop the
// path, the title and the check, and go on with the configuration that the list names.
TEST_F(PageTest, AStartUpLoadAsFileThatIsGoneClearsTheLoadAsState) {
    platform::WritePrivateProfileString("INITIAL", "ISLOADCONFIGAS", "1", Setting().c_str());
    platform::WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMEPATH",
                                        (dir_ / "gone/Gone.ini").c_str(), Setting().c_str());
    platform::WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMETITLE", "Gone",
                                        Setting().c_str());
    auto page = MakePage();
    // The direct call reports the failure as 0. The path and title are empty afterwards, so later
    // code cannot use the missing file's name.
    EXPECT_EQ(page->LoadConfigAs(), 0);
    EXPECT_TRUE(page->LoadConfigAsPath().empty());
    EXPECT_TRUE(page->LoadConfigAsTitle().empty());
    EXPECT_FALSE(page->FindControl(pp::IDC_LOAD_CONFIG_FROM)->checked);
    EXPECT_EQ(std::string(g_ConfigName), "FullProduction");
}

// While a run is going nothing may change the configuration in use.
TEST_F(PageTest, ConfigurationCommandsAreRefusedDuringARun) {
    auto page = MakePage();
    const std::string config = Read(Config("FullProduction"));
    g_MPRunning = 1;
    page->Click(pp::IDC_EDIT_CONFIG);
    EXPECT_EQ(LastBox(), "Thread is running");
    EXPECT_EQ(page->EditorUnlocked(), 0);

    // The run is stopped to open the editor and type a change, then started again. The save is
    // therefore refused although it has an open editor and something to write.
    g_MPRunning = 0;
    page->Click(pp::IDC_EDIT_CONFIG);
    page->TypeText(pp::IDC_MODEL, "CHANGED DURING RUN");
    g_MPRunning = 1;
    // The refused Edit Config has already shown a box, so the boxes of the next commands are
    // counted from here.
    const size_t boxes = prompter_.shown().size();
    page->Click(pp::IDC_SAVE_CONFIG);
    EXPECT_EQ(page->OnButtonSaveConfigAs(), 0);
    page->Click(pp::IDC_BROWSE_CONFIG);
    page->SelectItem(pp::IDC_LIST_NO, 1);
    page->Click(pp::IDC_FLASH_MANUAL);
    EXPECT_EQ(prompter_.shown().size(), boxes + 4);  // browse is disabled while the box is clear
    for (size_t i = boxes; i < prompter_.shown().size(); ++i) {
        EXPECT_EQ(prompter_.shown()[i].text, "Thread is running");
    }
    EXPECT_TRUE(prompter_.asked().empty()) << "no file question during a run";
    EXPECT_EQ(std::string(g_ConfigName), "FullProduction");
    // A refused choice puts the list's selection back to the configuration in use. Otherwise the
    // list would name one configuration while the page holds another.
    EXPECT_EQ(page->FindControl(pp::IDC_LIST_NO)->selection, g_SelectedConfigIndex);
    EXPECT_EQ(Read(Config("FullProduction")), config);
}

// The pointer is set when the dialog is built and cleared when it goes. A page built with false as
// its first argument must not take it over, even while it loads a flash.
TEST_F(PageTest, TheGlobalPagePointerFollowsTheWindowedPageOnly) {
    g_pParameterPage = nullptr;
    {
        auto dlg = MakeDialog();
        EXPECT_EQ(g_pParameterPage, &dlg->Page());
        // The command-line road's page leaves the windowed one in place.
        CParameterPage windowless(false, flags_);
        EXPECT_EQ(windowless.LoadFlashConfig("FullProduction.ini"), 0);
        EXPECT_EQ(g_pParameterPage, &dlg->Page());
    }
    // The dialog has ended with the block. A pointer left behind would lead to a page that no
    // longer exists.
    EXPECT_EQ(g_pParameterPage, nullptr);
}

TEST_F(PageTest, EditConfigAsksThePasswordAndAWrongOneKeepsTheEditorLocked) {
    auto page = MakePage();
    // The link answers 0, a wrong password, just when both modes are 0. The refusal therefore also
    // shows that Edit Config asks with exactly these modes.
    page->Links().askPassword = [](int modeA, int modeB) {
        return modeA == 0 && modeB == 0 ? 0 : 1;
    };
    page->Click(pp::IDC_EDIT_CONFIG);
    EXPECT_EQ(LastBox(), "Password error!");
    EXPECT_EQ(page->EditorUnlocked(), 0);
    // A failed unlock leaves the configuration marked as saved. The mark drops to 0 when the
    // editor really opens and stays there until a save succeeds.
    EXPECT_EQ(page->ConfigSaved(), 1);
    page->Links().askPassword = [](int, int) { return 1; };
    page->Click(pp::IDC_EDIT_CONFIG);
    EXPECT_EQ(page->EditorUnlocked(), 1);
    EXPECT_EQ(page->ConfigSaved(), 0);
}

TEST_F(PageTest, CommandLinePageReadsTheFlashOfTheConfiguration) {
    // Run2Plane is set to 1 before the call, which then returns 1. The same call for
    // FullProduction in the test of the global pointer returns 0.
    platform::WritePrivateProfileString("TEST", "Run2Plane", "1", Config("PretestOnly").c_str());
    CParameterPage page(false, flags_);
    EXPECT_EQ(page.LoadFlashConfig("PretestOnly.ini"), 1);
    const Keys keys = ReadKeys(Config("PretestOnly"));
    EXPECT_EQ(std::string(page.Record().Name()), keys.at("[TEST] FLASHNAME"));
    // The page keeps the first 224 characters of the stored text, so the file's value is cut to
    // that length before the comparison.
    EXPECT_EQ(page.FlashDBInfo(), keys.at("[TEST] FLASHDBINFO").substr(0, 224));
    // The expected record is parsed here from the file's own text, independently of the page. The
    // name is compared on its own above, and the byte comparison leaves out the first 64 bytes of
    // both records.
    FlashDBRecord expected;
    ParseFlashDBInfo(expected, keys.at("[TEST] FLASHDBINFO").c_str(), 0);
    EXPECT_EQ(0,
              std::memcmp(page.Record().bytes + 64, expected.bytes + 64, kFlashDBRecordSize - 64));
}

}  // namespace
}  // namespace pagetest

namespace pagetest {
namespace {

// Three keys get values of different faulty kinds: a number out of range, words in place of a
// number and a text that is too long. One box must name them together, and the page must still
// come up.
TEST_F(PageTest, OddValuesInAHandEditedFileAreToldAndNothingOverruns) {
    const std::string config = Config("FullProduction");
    platform::WritePrivateProfileString("TEST", "SNLEN", "99", config.c_str());
    platform::WritePrivateProfileString("TEST", "TIMEOUT", "ten minutes", config.c_str());
    platform::WritePrivateProfileString("TEST", "MODELSTRING", std::string(60, 'M').c_str(),
                                        config.c_str());
    const std::string before = Read(config);
    auto page = MakePage();
    const std::string box = LastBox();
    EXPECT_NE(box.find("[TEST] SNLEN"), std::string::npos) << box;
    EXPECT_NE(box.find("[TEST] TIMEOUT"), std::string::npos) << box;
    EXPECT_NE(box.find("[TEST] MODELSTRING"), std::string::npos) << box;
    // The message gives the text's length, 60 bytes, which sets this refusal apart from those of
    // the two numbers.
    EXPECT_NE(box.find("(60 bytes)\" is not printable text"), std::string::npos) << box;
    // Refused values are never taken cut: each word shows its default.
    EXPECT_EQ(page->Options().SNLEN, 0);
    EXPECT_EQ(page->Options().TIMEOUT, 600);
    EXPECT_EQ(page->FindControl(pp::IDC_MODEL)->text, "SSD DISK");
    EXPECT_EQ(Read(config), before) << "a load never rewrites";

    // A configuration whose name does not fit is refused, not cut.
    const std::string longName(70, 'L');
    dir_.write("Config/" + longName + ".ini", Read(config));
    // The new file has to be listed, and the page's list filled again, before the page that is
    // already open can offer it.
    ASSERT_EQ(ListConfigIniFiles(), 1);
    page->FillConfigList();
    const auto& items = page->FindControl(pp::IDC_LIST_NO)->items;
    // If the name is missing, the search ends at the end of the list and the index equals the
    // list's size. The assertion below catches that before the index is used.
    const int index =
        static_cast<int>(std::find(items.begin(), items.end(), longName) - items.begin());
    ASSERT_LT(index, static_cast<int>(items.size()));
    page->SelectItem(pp::IDC_LIST_NO, index);
    EXPECT_NE(LastBox().find("longer than 63 characters"), std::string::npos) << LastBox();
    EXPECT_EQ(std::string(g_ConfigName), "FullProduction");
}

// Auto looks the flash up by the drive's ID and the list then feeds the save. The ID is a global,
// so the test plays the drive by writing to it.
TEST_F(PageTest, ManualAutoAndTheFlashListFeedTheSave) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    // An ID of zeros matches no flash, so Auto warns and leaves the list empty.
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);
    page->Click(pp::IDC_FLASH_AUTO);
    EXPECT_EQ(LastBox(), "WARNING!! Please Connect Your Device or Your Flash doesn't Support Now");
    EXPECT_TRUE(page->FindControl(pp::IDC_FLASH_LIST)->items.empty());

    // The drive's ID finds its flash; choosing another by hand refills the
    // output-strength list for that flash's kind.
    const simkit::KitFlash* other = nullptr;
    // Runs through the whole kit and keeps the last flash that is neither beta nor a B27B. The
    // kind matters because the output-strength list depends on it.
    for (const simkit::KitFlash& f : simkit::KitFlashes()) {
        if (!f.beta && std::string(f.name).find("B27B") == std::string::npos) other = &f;
    }
    ASSERT_NE(other, nullptr);
    FlashDBRecord id;
    ParseFlashDBInfo(id, other->info, 1);
    // The six ID bytes are taken from the flash's own record, so the simulated drive is sure to
    // match an entry.
    std::memcpy(g_DriveFlashId, id.FlashId(), 6);
    page->Click(pp::IDC_FLASH_AUTO);
    const PageControl& list = *page->FindControl(pp::IDC_FLASH_LIST);
    ASSERT_FALSE(list.items.empty());
    EXPECT_EQ(list.items[static_cast<size_t>(list.selection)], other->name);
    EXPECT_EQ(page->FindControl(pp::IDC_OUTPUT_STRENGTH)->items.size(), 4u) << "not a B27B flash";
    EXPECT_EQ(page->B27BFlag(), 0);
    // The ID is cleared for the tests that follow. It also means that the save below has to take
    // the flash from the list, not from the drive.
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);

    // Finding the flash has refilled this list, so a strength is chosen after it. Index 0 would
    // make the save refuse.
    page->SelectItem(pp::IDC_OUTPUT_STRENGTH, 2);
    page->Click(pp::IDC_SAVE_CONFIG);
    ASSERT_EQ(page->ConfigSaved(), 1) << LastBox();
    const Keys saved = ReadKeys(Config("FullProduction"));
    EXPECT_EQ(saved.at("[TEST] FLASHNAME"), other->name);
    EXPECT_EQ(saved.at("[TEST] FLASHDBINFO"), other->info);
    EXPECT_EQ(page->FindControl(pp::IDC_FLASH_NAME)->text, other->name);
}

}  // namespace
}  // namespace pagetest

namespace pagetest {
namespace {

// The configuration is saved in the Config folder first and copied to the chosen place afterwards.
// When that copy fails the call returns 0, although the first step is done and stays.
TEST_F(PageTest, SaveAsReportsACopyThatFails) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    const Keys settingBefore = ReadKeys(Setting());
    prompter_.queuePath(dir_ / "no such folder/Copy.ini");
    EXPECT_EQ(page->OnButtonSaveConfigAs(), 0);
    // A reverse search limited to position 0 tests whether the text begins with these words. The
    // path that follows is looked for separately.
    EXPECT_EQ(LastBox().rfind("Can't copy ", 0), 0u) << LastBox();
    EXPECT_NE(LastBox().find("no such folder/Copy.ini"), std::string::npos) << LastBox();
    // Saved in the Config folder and in use; the load-as state is not
    // pointed at a file that is not there.
    EXPECT_TRUE(std::filesystem::exists(Config("Copy")));
    EXPECT_EQ(std::string(g_ConfigName), "Copy");
    Keys settingAfter = ReadKeys(Setting());
    EXPECT_EQ(settingAfter.at("[INITIAL] LISTNO"), "Copy");
    // LISTNO is the one key that may move, so it is set back before the whole files are compared.
    // A changed load-as path, title or switch would then show.
    settingAfter["[INITIAL] LISTNO"] = settingBefore.at("[INITIAL] LISTNO");
    EXPECT_EQ(settingAfter, settingBefore);
}

// Auto lists the flashes of the connected drive and drops the list down so
// that the operator picks one; with none found there is nothing to drop.
TEST_F(PageTest, AutoDropsTheFlashListDownWhenItFindsFlashes) {
    auto dlg = MakeDialog();
    // The list can drop down visibly only from a window that is shown, so the dialog is not left
    // hidden here.
    dlg->show();
    dlg->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* combo = dlg->control<QComboBox>(pp::IDC_FLASH_LIST);
    auto* autoButton = dlg->control<QPushButton>(pp::IDC_FLASH_AUTO);
    ASSERT_TRUE(autoButton->isEnabled());
    // The first click runs with an empty ID and must leave the list empty and closed. The second
    // has the ID of the kit's first flash and must open it.
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);
    autoButton->click();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_FALSE(combo->view()->isVisible()) << "nothing found: nothing to drop down";

    FlashDBRecord id;
    ParseFlashDBInfo(id, simkit::KitFlashes()[0].info, 1);
    std::memcpy(g_DriveFlashId, id.FlashId(), 6);
    autoButton->click();
    EXPECT_GT(combo->count(), 0);
    EXPECT_TRUE(combo->view()->isVisible()) << "the flashes found wait for a choice";
    // The list is closed by hand so that the check after Manual starts from a closed one. Left
    // open, it would look as if Manual had dropped it down.
    combo->hidePopup();
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);
    // Manual lists them all and leaves the list as it is.
    dlg->control<QPushButton>(pp::IDC_FLASH_MANUAL)->click();
    EXPECT_FALSE(combo->view()->isVisible());
}

// The set the button builds into "\CSS\" is of the page's configuration:
// the build stores it as the configuration list's choice, so that the tool
// starts with it next time even if another was chosen since.
TEST_F(PageTest, CreateCssStoresTheConfigurationItBuilds) {
    std::string failure;
    // The kit's files are written into the test folder first, since the build needs them as input.
    // If that fails, its own reason is printed.
    ASSERT_EQ(simkit::WriteKit(dir_.path(), simkit::DefaultFirmwareKitSources(), &failure), 1)
        << failure;
    ::setenv("MASTREL_HOME", dir_.path().c_str(), 1);
    auto page = MakePage();
    ASSERT_EQ(std::string(g_ConfigName), "FullProduction");
    // The stored choice is changed behind the page's back, so the file names PretestOnly while the
    // page still holds FullProduction. The build must follow the page.
    ASSERT_EQ(
        platform::WritePrivateProfileString("INITIAL", "LISTNO", "PretestOnly", Setting().c_str()),
        1);
    // The library is prepared before the click that builds and released right after it, so it
    // stays loaded just for the build.
    ASSERT_EQ(PrepareQuorixForBuild(), 1);
    page->Click(pp::IDC_CREATE_CSS);
    FreeQuorixDll();
    ::unsetenv("MASTREL_HOME");
    EXPECT_EQ(LastBox(), "All CSS bin file already created on .\\CSS folder.");
    // FullProduction is back in the file, where PretestOnly was written before the click, so the
    // value was stored by the build and is not left from the start.
    EXPECT_EQ(testsupport::RawIni::Load(Setting()).GetString("INITIAL", "LISTNO"),
              "FullProduction");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "CSS/ISP7093.bin"));
}

}  // namespace
}  // namespace pagetest
