// The identity-update page on a rig of VX7081 drives, pressed as an operator
// presses it: its package check, its settings in the controls, the scan
// button filling rows and inputs, and START through to the drives.
#include "legacy_pages/update_cid_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "legacy_engine/legacy_tester_update.h"
#include "legacy_engine/legacy_worker.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "tests/support/raw_reads.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vx7081_drive.h"
#include "ui/prompter.h"

namespace {

using Page = CUpdateCIDPage;

// Takes the place of the vendor sleep while a test runs, so the waits that go through it take no
// time. SetUp installs it and TearDown hands back nullptr.
void NoWait(uint32_t) {}

// The least a settings file needs to pass the page's package check. Tests append further sections
// to it directly, so it has to end in a line break.
const char* const kPackage = "[CONTROLLER]\r\nICVersion=VX7081EN\r\n";

// A finished drive (its ISP running) of the rig; its own keys first.
std::string Drive(int index, const std::string& serial, const std::string& keys = "") {
    // The index counts from 0 while the page counts ports from 1: index 0 is the drive shown as
    // "Port 1". The serial goes in apart from the keys, so a test can give a drive other states
    // and still know what a scan should read.
    return testsupport::Vx7081ProducedDrive(
        index, keys, 1000215216, "Serial=" + serial + "\nModel=VX SSD 512GB\nTester=None\n");
}

// Each test gets a program folder of its own, a rig and a prompter that records the message boxes.
// The usual order is Files, Rig if drives are wanted, then Open, because the page reads its
// settings in OnInitDialog. Timers are mostly driven by calling OnTimer by hand, so no test waits
// for a real tick.
class UpdateCidPageTest : public ::testing::Test {
  protected:
    // The program folder is set first because the path on the next line is built from it. The
    // empty rig gives tests that never call Rig a backend without drives, so they don't reach the
    // machine's own disks.
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        platform::fs::CreateDirectories(platform::fs::ProgramFolder() + "\\VUV_IR");
        SetVendorSleep(NoWait);
        ResetScanState();
        ResetLegacyFlashState();
        Rig("");
    }
    // The page goes first, while the backend, folder and global state it was working with still
    // stand. The rest is process-wide and would otherwise carry over into the next test.
    void TearDown() override {
        page_.reset();
        platform::storage::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::fs::SetProgramFolderForTesting("");
        ClearPortScanTables();
        ResetLegacyState();
        ResetLegacyFlashState();
    }
    void Rig(const std::string& text) { testsupport::InstallRig(text, rig_); }
    // Call it before Open. With no defaults given, no default ini is written and the page falls
    // back on its fixed values. A failed ASSERT here leaves this helper, not the calling test.
    void Files(const std::string& setting, const std::string& defaults = "") {
        ASSERT_EQ(platform::fs::WriteFileAtomic(UpdateCidStateFilePath(), setting), 1);
        if (!defaults.empty()) {
            ASSERT_EQ(platform::fs::WriteFileAtomic(UpdateCidDefaultIniPath(), defaults), 1);
        }
    }
    // When a page is already open, the new one is constructed before the assignment destroys the
    // old one, and OnInitDialog runs after that. The result is kept rather than asserted, since
    // some tests expect a refusal.
    Page& Open() {
        page_ = std::make_unique<Page>();
        page_->resize(1200, 900);
        initResult_ = page_->OnInitDialog();
        return *page_;
    }
    // Qt ignores click() on a disabled button, so without the enabled check a press that did
    // nothing would go unnoticed. The click runs the connected slots before it returns, so a test
    // can look at the result at once.
    void Press(int id) {
        auto* button = page_->control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    std::string Edit(int id) { return page_->control<QLineEdit>(id)->text().toStdString(); }
    // Ports count from 1 and list items from 0: Row(1, column) reads item 0.
    std::string Row(int port, int column) { return page_->List()->GetItemText(port - 1, column); }
    std::string Caption(int id) {
        return page_->control<QAbstractButton>(id)->text().toStdString();
    }
    // Joins each recorded box as "caption: text", so one comparison covers the wording, the number
    // and the order of the boxes.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& s : prompter_.shown()) texts.push_back(s.caption + ": " + s.text);
        return texts;
    }
    // The run's threads end, then what they posted reaches the page.
    void FinishRun() {
        // The join comes first: once the threads have ended they can post nothing more, and the
        // event passes then deliver what they left. The second pass picks up events posted while
        // the first was being handled. Never call this while a worker is held up by the test
        // itself, as the join would not return.
        JoinUpdateCidThreads(page_->RunState());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the folder outlives the prompter, the rig and the
    // page declared after it.
    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    std::unique_ptr<Page> page_;
    // What OnInitDialog returned for the page opened last; false means the page refused to start.
    bool initResult_ = false;
};

TEST_F(UpdateCidPageTest, AnotherGenerationsPackageLeavesThePageDisabledWithTheMessage) {
    Files("[CONTROLLER]\r\nICVersion=VX7093\r\n");
    Page& page = Open();
    EXPECT_FALSE(initResult_);
    EXPECT_FALSE(page.Initialised());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "ERROR: This package is not VX7081EN's package, please check it."}));
    for (int id : {Page::IDC_START, Page::IDC_SCAN, Page::IDC_MODEL, Page::IDC_BEGIN_SERIAL,
                   Page::IDC_AUTO_TEST}) {
        EXPECT_FALSE(page.control(id)->isEnabled()) << id;
    }
    // Nothing reaches the drives or the run, even when called directly.
    page.OnStart();
    // Direct calls get past the disabled buttons, so this covers the handlers' own refusal. The
    // box count staying at 1 shows that they refuse without a second message.
    page.Scanusb();
    EXPECT_EQ(page.RunState().RunFlag, 0);
    EXPECT_EQ(prompter_.shown().size(), 1u);
}

// A folder that is not there, or holds no tool state file, is named before
// the package refusal, so that the operator knows what to look for.
TEST_F(UpdateCidPageTest, AMissingFolderOrSettingsFileIsNamedBeforeThePackageRefusal) {
    // Has no "ERROR: " in front, because it is compared with the text of the box alone and the
    // caption is checked separately.
    const std::string refusal = "This package is not VX7081EN's package, please check it.";
    const std::string gone = dir_.path() + "/gone";
    // This folder is created and the other one is not, which separates "no folder" from "folder
    // without a settings file".
    const std::string empty = dir_.path() + "/empty";
    ASSERT_EQ(platform::fs::CreateDirectories(empty), 1);
    const struct {
        const char* name;
        std::string folder;
        std::string said;
    } cases[] = {
        {"a missing folder", gone, "The program folder " + gone + " is missing.\r\n" + refusal},
        {"an empty folder", empty,
         "The settings file " + empty + "/VUV_IR/Setting.set is missing.\r\n" + refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::fs::SetProgramFolderForTesting(c.folder);
        // The prompter keeps its boxes across both cases, so each case is checked by growth of one
        // and by the last box.
        const size_t before = prompter_.shown().size();
        Page& page = Open();
        EXPECT_FALSE(initResult_);
        ASSERT_EQ(prompter_.shown().size(), before + 1);
        EXPECT_EQ(prompter_.shown().back().text, c.said);
        EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        EXPECT_FALSE(page.control(Page::IDC_START)->isEnabled());
        page_.reset();
    }
    // Looking for the settings must not create the folder that was reported missing.
    EXPECT_FALSE(platform::fs::Exists(gone));
}

TEST_F(UpdateCidPageTest, WithoutKeptSettingsThePageStartsWithTheFixedRange) {
    // The file does hold a 12-character serial, but KeepLastSNSetting=0 makes the page pass over
    // it. What shows instead is 20 characters long: "AA" and 18 digits, with the mask shaped the
    // same way.
    Files(kPackage, "[TEST]\r\nKeepLastSNSetting=0\r\nSNLEN=12\r\nSERIALBEGIN=LG8100000001\r\n");
    Page& page = Open();
    ASSERT_TRUE(initResult_);
    EXPECT_EQ(Edit(Page::IDC_BEGIN_SERIAL), "AA000000000000000000");
    EXPECT_EQ(Edit(Page::IDC_END_SERIAL), "AA999999999999999999");
    EXPECT_EQ(Edit(Page::IDC_SERIAL_MASK), "AA##################");
    EXPECT_EQ(page.control<QComboBox>(Page::IDC_SNLEN)->currentText().toStdString(), "20");
    // The first entry of the method combo carries the current length in its text, so it has to
    // follow the length combo.
    EXPECT_EQ(page.control<QComboBox>(Page::IDC_SN_METHOD)->itemText(0).toStdString(), "20 Bytes");
    EXPECT_TRUE(page.control(Page::IDC_START)->isEnabled());
    EXPECT_EQ(Row(1, kCidColItem), "Port 1");
    EXPECT_EQ(Row(16, kCidColItem), "Port 16");
    EXPECT_EQ(page.List()->progressBarCount(), 16);
    EXPECT_EQ(GetLegacyOwnerWindow(), &page);
}

TEST_F(UpdateCidPageTest, KeptSettingsAreShownAndTheLengthComboReshapesThem) {
    Files(kPackage,
          "[TEST]\r\nKeepLastSNSetting=1\r\nSNLEN=12\r\nSERIALBEGIN=LG8100000001\r\n"
          "SERIALEND=LG8100099999\r\nSERIALMASK=LG81########\r\n");
    Page& page = Open();
    EXPECT_EQ(Edit(Page::IDC_BEGIN_SERIAL), "LG8100000001");
    EXPECT_EQ(page.control<QComboBox>(Page::IDC_SNLEN)->currentText().toStdString(), "12");
    EXPECT_EQ(page.control<QLabel>(Page::IDC_SNLEN_LABEL1)->text().toStdString(), "12");

    // The length combo starts at 10, so a length of 14 is index 14 - 10 = 4. The mask keeps its
    // text and is filled up with '#': "LG81" and 8 marks make 12, and two more marks make 14.
    page.control<QComboBox>(Page::IDC_SNLEN)->setCurrentIndex(14 - 10);
    EXPECT_EQ(Edit(Page::IDC_SERIAL_MASK), "LG81##########");
    EXPECT_EQ(page.control<QComboBox>(Page::IDC_SN_METHOD)->itemText(0).toStdString(), "14 Bytes");
    EXPECT_EQ(page.control<QLabel>(Page::IDC_SNLEN_LABEL3)->text().toStdString(), "14");
    EXPECT_EQ(page.control<QLineEdit>(Page::IDC_BEGIN_SERIAL)->maxLength(), 14);

    // Only the "%d Bytes" method takes a length.
    page.control<QComboBox>(Page::IDC_SN_METHOD)->setCurrentIndex(2);
    EXPECT_FALSE(page.control(Page::IDC_SNLEN)->isEnabled());
    page.control<QComboBox>(Page::IDC_SN_METHOD)->setCurrentIndex(0);
    EXPECT_TRUE(page.control(Page::IDC_SNLEN)->isEnabled());
}

TEST_F(UpdateCidPageTest, AMaskPositionTypedAboveTwentyBecomesTwenty) {
    Files(kPackage);
    Page& page = Open();
    // The mask positions belong to the auto date option; ticking it is what lets the edits below
    // take input.
    Press(Page::IDC_AUTODATE);
    auto* start = page.control<QLineEdit>(Page::IDC_MASK_START);
    ASSERT_TRUE(start->isEnabled());
    start->clear();
    // Typed as key events, because setText does not emit textEdited as an operator's typing does.
    // After "2" the value is still in range; the "5" makes it 25, which is cut to 20 in the edit
    // and in the settings alike.
    QTest::keyClicks(start, "25");
    EXPECT_EQ(start->text().toStdString(), "20");
    EXPECT_EQ(page.Settings().Serial.AutoDateStart, 20);
    auto* end = page.control<QLineEdit>(Page::IDC_MASK_END);
    end->clear();
    // A value within the limit passes through unchanged.
    QTest::keyClicks(end, "7");
    EXPECT_EQ(end->text().toStdString(), "7");
    EXPECT_EQ(page.Settings().Serial.AutoDateEnd, 7);
}

TEST_F(UpdateCidPageTest, TheCidSectionShowsOnlyWithItsOption) {
    // Both values run through the same checks, each with a rewritten settings file and a newly
    // opened page.
    for (int show : {0, 1}) {
        Files(std::string(kPackage) + "[OPTION]\r\nMainPageOnlyUpdateCID_Identify_ShowCID=" +
              std::to_string(show) + "\r\n");
        Page& page = Open();
        // Samples the section at its edges: offset 127 is the last of the 128 byte edits.
        const int ids[] = {Page::IDC_CID_GROUP, Page::IDC_UPDATE_CID, Page::IDC_CID_BYTE_FIRST,
                           Page::IDC_CID_BYTE_FIRST + 127, Page::IDC_CID_ROW_LABEL_FIRST + 7};
        for (int id : ids) {
            // Asks isHidden and not isVisible: the page itself is never shown here, so isVisible
            // would be false for either setting.
            EXPECT_EQ(page.control(id)->isHidden(), show == 0) << "show " << show << " id " << id;
        }
        // The byte edits are filled with "00" even when the section is hidden, so reading them
        // never meets an empty text.
        EXPECT_EQ(Edit(Page::IDC_CID_BYTE_FIRST + 5), "00");
        EXPECT_EQ(page.control<QLineEdit>(Page::IDC_CID_BYTE_FIRST)->maxLength(), 2);
    }
}

TEST_F(UpdateCidPageTest, TheAutoTestAndKeepSnBoxesAreWrittenToDefaultIni) {
    Files(kPackage,
          "[TEST]\r\nKeepLastSNSetting=0\r\nSNLEN=12\r\nSERIALBEGIN=LG8100000001\r\n"
          "SERIALEND=LG8100099999\r\nSERIALMASK=LG81########\r\n");
    Page& page = Open();
    const std::string ini = UpdateCidDefaultIniPath();
    Press(Page::IDC_AUTO_TEST);
    // The fallback of -1 tells a key that was never written from one written as 0.
    EXPECT_EQ(testsupport::GetPrivateProfileInt("TEST", "ENABLEAUTOTEST", -1, ini.c_str()), 1);
    // Turning Keep SN on brings the stored serial settings in.
    Press(Page::IDC_KEEP_SN);
    EXPECT_EQ(testsupport::GetPrivateProfileInt("TEST", "KeepLastSNSetting", -1, ini.c_str()), 1);
    EXPECT_EQ(Edit(Page::IDC_BEGIN_SERIAL), "LG8100000001");
    EXPECT_EQ(page.control<QComboBox>(Page::IDC_SNLEN)->currentText().toStdString(), "12");
}

TEST_F(UpdateCidPageTest, ScanDriveFillsTheRowsAndTheInputsFromTheFirstReadyDrive) {
    Files(std::string(kPackage) + "[OPTION]\r\nMainPageOnlyUpdateCID_Identify_ShowCID=1\r\n");
    // The first drive is given the state without a running ISP, so the scan has to find a ready
    // drive further on. The fourth port stays empty to cover the row of a missing drive.
    Rig(Drive(0, "LG7900000001", "FwState=0\nIspInstalled=0\n") + Drive(1, "LG7900000002") +
        Drive(2, "LG7900000003"));
    Page& page = Open();
    Press(Page::IDC_SCAN);
    QCoreApplication::processEvents();

    EXPECT_EQ(Row(1, kCidColStatus), "Not ISP Mode");
    EXPECT_EQ(Row(2, kCidColStatus), "Ready");
    EXPECT_EQ(Row(3, kCidColStatus), "Ready");
    EXPECT_EQ(Row(4, kCidColStatus), "No Card !");
    EXPECT_EQ(Row(2, kCidColSerial), "LG7900000002");
    EXPECT_EQ(Row(3, kCidColModel), "VX SSD 512GB");
    // rfind with position 0 is a prefix test: the part after the bracket is left open and printed
    // on failure.
    EXPECT_EQ(Row(2, kCidColFlash).rfind("TOSHIBA (", 0), 0u) << Row(2, kCidColFlash);
    // The ROM-code drive on port 1 is passed over: port 2 fills the inputs.
    EXPECT_EQ(Edit(Page::IDC_MODEL), "VX SSD 512GB");
    EXPECT_EQ(Edit(Page::IDC_BEGIN_SERIAL), "LG7900000002");
    EXPECT_EQ(page.control<QComboBox>(Page::IDC_SNLEN)->currentText().toStdString(), "12");
    // The drive's serial is 12 characters long, so the fixed mask shrinks to "AA" and 10 marks.
    EXPECT_EQ(Edit(Page::IDC_SERIAL_MASK), "AA##########");
    // The end serial takes the drive's letters and fills the digits with nines: "LG" and 10 nines
    // again make 12.
    EXPECT_EQ(Edit(Page::IDC_END_SERIAL), "LG9999999999");
    EXPECT_FALSE(Edit(Page::IDC_FIRMWARE).empty());
    // The CID edits hold the drive's CID bytes.
    bool anyByte = false;
    // Two digits in each edit shows that the bytes are padded, and one value other than "00" shows
    // that they came from the drive and are not the initial filling.
    for (int i = 0; i < 128; ++i) {
        const std::string text = Edit(Page::IDC_CID_BYTE_FIRST + i);
        ASSERT_EQ(text.size(), 2u) << i;
        anyByte = anyByte || text != "00";
    }
    EXPECT_TRUE(anyByte);
    // The scan ends in the idle state.
    EXPECT_EQ(Caption(Page::IDC_SCAN), "Scan Drive");
    EXPECT_TRUE(page.control(Page::IDC_START)->isEnabled());
    // The marks are indexed by port number, so entry 2 belongs to "Port 2" and not to the third
    // port.
    EXPECT_EQ(page.RunState().ReadyMarks[2], 1);
}

TEST_F(UpdateCidPageTest, StartWithoutAModelOrWhileARunGoesStartsNothing) {
    Files(kPackage);
    Page& page = Open();
    // Nothing has been scanned, so the model edit is empty and START stops at its input check.
    Press(Page::IDC_START);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "No Device or ATA string is empty: No Device please insert device and "
                           "press scan device or fill the string in specific field!\n"}));
    EXPECT_EQ(page.RunState().RunFlag, 0);
    EXPECT_EQ(Caption(Page::IDC_START), "START");
    EXPECT_FALSE(page.timerActive(kUpdateCidEndRunTimer));

    // Set by hand to look like a run in progress. Model and firmware are filled in so that START
    // gets past the input check and reaches the running check.
    page.RunState().RunFlag = 1;
    page.control<QLineEdit>(Page::IDC_MODEL)->setText("VX SSD 512GB");
    page.control<QLineEdit>(Page::IDC_FIRMWARE)->setText("VX1.02");
    Press(Page::IDC_START);
    EXPECT_EQ(Boxes().back(), "WARNING: Thread is running");
    EXPECT_FALSE(page.timerActive(kUpdateCidEndRunTimer));
    // Put back before TearDown closes the page, since no thread stands behind this flag.
    page.RunState().RunFlag = 0;
}

TEST_F(UpdateCidPageTest, AMissingVendorFileStopsStart) {
    Files(kPackage);
    Page& page = Open();
    page.control<QLineEdit>(Page::IDC_MODEL)->setText("VX SSD 512GB");
    page.control<QLineEdit>(Page::IDC_FIRMWARE)->setText("VX1.02");
    page.control<QLineEdit>(Page::IDC_VENDOR)->setText("missing.txt");
    // The vendor file name counts once this box is ticked; START then tries to load it before any
    // run begins.
    Press(Page::IDC_LOAD_VENDOR_FILE);
    Press(Page::IDC_START);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("ERROR: Fail to load Vendor Specific information from < ", 0), 0u);
    EXPECT_NE(Boxes()[0].find("VendorSpecific"), std::string::npos);
    EXPECT_EQ(page.RunState().RunFlag, 0);
}

TEST_F(UpdateCidPageTest, StartUpdatesEveryReadyDriveWithItsOwnSerialAndEndsIdle) {
    Files(kPackage,
          "[TEST]\r\nKeepLastSNSetting=1\r\nSNLEN=12\r\nSERIALBEGIN=LG8100000001\r\n"
          "SERIALEND=LG8100099999\r\nSERIALMASK=LG81########\r\n");
    // Two drives, so that the serials must advance within one run: port 1 gets ...0001, port 2
    // gets ...0002, and ...0003 is left as the next one.
    Rig(Drive(0, "LG7900000001") + Drive(1, "LG7900000002"));
    Page& page = Open();
    Press(Page::IDC_SCAN);
    QCoreApplication::processEvents();
    ASSERT_EQ(Row(1, kCidColStatus), "Ready");
    ASSERT_EQ(Row(2, kCidColStatus), "Ready");
    // Keep SN: the range stays the stored one.
    page.control<QLineEdit>(Page::IDC_BEGIN_SERIAL)->setText("LG8100000001");
    Press(Page::IDC_UPDATE_SERIAL);

    // TIMEOUT is in seconds and shared by the process, so it is changed just around START. The
    // limit checked below is still 90 * 1000 ms after the value went back to 600, which shows that
    // the run took it over at START.
    SettingFlags.TIMEOUT = 90;
    Press(Page::IDC_START);
    SettingFlags.TIMEOUT = 600;
    EXPECT_EQ(Caption(Page::IDC_START), "STOP");
    EXPECT_TRUE(page.control(Page::IDC_START)->isEnabled());
    EXPECT_FALSE(page.control(Page::IDC_SCAN)->isEnabled());
    EXPECT_TRUE(page.timerActive(kUpdateCidEndRunTimer));
    EXPECT_EQ(page.RunState().PortLimitMs, 90u * 1000u);  // a port's limit: TIMEOUT
    FinishRun();
    EXPECT_EQ(page.RunState().RunFlag, 0);
    EXPECT_FALSE(page.EndTimeText().empty());

    // The run has ended, but the controls go back to idle in the end-run timer's handler, not when
    // the threads finish. One tick by hand stands for that.
    page.OnTimer(kUpdateCidEndRunTimer);
    EXPECT_FALSE(page.timerActive(kUpdateCidEndRunTimer));
    EXPECT_EQ(Caption(Page::IDC_START), "START");
    EXPECT_TRUE(page.control(Page::IDC_SCAN)->isEnabled());
    // Two serials were given: the next one is shown and kept.
    EXPECT_EQ(Edit(Page::IDC_BEGIN_SERIAL), "LG8100000003");
    // The next serial must be in the ini as well as in the edit, or a page opened later would hand
    // out the same numbers again.
    char kept[32] = {};
    testsupport::GetPrivateProfileString("TEST", "SERIALBEGIN", "", kept, sizeof kept,
                                         UpdateCidDefaultIniPath().c_str());
    EXPECT_STREQ(kept, "LG8100000003");

    // The drives hold their new serials: a new scan reads them back.
    Press(Page::IDC_SCAN);
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(1, kCidColSerial), "LG8100000001");
    EXPECT_EQ(Row(2, kCidColSerial), "LG8100000002");
}

TEST_F(UpdateCidPageTest, TheAutoTestRunsUntilStartStopsItAndAnimatesTheScanButton) {
    Files(kPackage, "[TEST]\r\nENABLEAUTOTEST=1\r\n");
    Page& page = Open();
    ASSERT_TRUE(page.control<QCheckBox>(Page::IDC_AUTO_TEST)->isChecked());
    page.control<QLineEdit>(Page::IDC_MODEL)->setText("VX SSD 512GB");
    page.control<QLineEdit>(Page::IDC_FIRMWARE)->setText("VX1.02");
    Press(Page::IDC_START);
    EXPECT_EQ(page.RunState().AutoTestRunning, 1u);
    EXPECT_TRUE(page.timerActive(kUpdateCidAutoTestTimer));
    EXPECT_FALSE(page.timerActive(kUpdateCidEndRunTimer));
    EXPECT_EQ(Caption(Page::IDC_START), "STOP");
    EXPECT_FALSE(page.control(Page::IDC_SCAN)->isEnabled());
    FinishRun();  // the detect round over an empty rig
    // No drive was found in the round, so no port was started.
    EXPECT_EQ(page.RunState().AutoBuildStarted, 0u);

    const char* const expected[] = {"S", "Sc", "Sca"};
    for (const char* text : expected) {
        // Each tick shows one letter more of "Scan Drive". FinishRun then ends what the tick
        // started before the next one comes.
        page.OnTimer(kUpdateCidAutoTestTimer);
        EXPECT_EQ(Caption(Page::IDC_SCAN), text);
        FinishRun();
    }
    // An auto test gets its end time when it is stopped, not after each round.
    EXPECT_EQ(page.EndTimeText(), "");

    // No port is running at this point, so the page can go idle within the press itself, without
    // the end-run timer.
    Press(Page::IDC_START);  // STOP
    EXPECT_EQ(page.RunState().AutoTestRunning, 0u);
    EXPECT_FALSE(page.timerActive(kUpdateCidAutoTestTimer));
    EXPECT_EQ(Caption(Page::IDC_START), "START");
    EXPECT_EQ(Caption(Page::IDC_SCAN), "Scan Drive");
    EXPECT_TRUE(page.control(Page::IDC_SCAN)->isEnabled());
    // The clock differs from run to run, so just the length is compared: 19 characters of date and
    // time.
    EXPECT_EQ(page.EndTimeText().size(), std::string("2026/12/14 03:51:38").size());
    EXPECT_TRUE(prompter_.shown().empty());
}

// Written on one thread and read on another: the port's worker reports that it has arrived, and
// the test lets it go. They are globals, so the test sets both back before use.
std::atomic<bool> g_updateHeld{false};
std::atomic<bool> g_updateReleased{false};

TEST_F(UpdateCidPageTest, AStoppedAutoTestStaysBusyUntilItsStartedPortsHaveEnded) {
    Files(kPackage, "[TEST]\r\nENABLEAUTOTEST=1\r\n");
    Rig(Drive(0, "LG7900000001"));
    // The port's update holds until the test lets it go.
    g_updateHeld = false;
    g_updateReleased = false;
    // Replaces the update step with one that spins until released. It then restores the real steps
    // and calls the real update, so the port still ends with a true result and "Update Success!"
    // can be checked.
    LegacyWorkerSteps().UpdateIspProcedure = [](VRXTest7081* job) {
        g_updateHeld = true;
        while (!g_updateReleased) std::this_thread::yield();
        ResetLegacyWorkerSteps();
        return LegacyWorkerSteps().UpdateIspProcedure(job);
    };
    Page& page = Open();
    page.control<QLineEdit>(Page::IDC_MODEL)->setText("VX SSD 512GB");
    page.control<QLineEdit>(Page::IDC_FIRMWARE)->setText("VX1.02");
    Press(Page::IDC_START);
    // Joining is possible here because a detect round does not reach the held step.
    FinishRun();  // the first detect round finds the drive
    ASSERT_EQ(page.RunState().ReadyMarks[1].load(), 1);
    // From here until g_updateReleased is set, FinishRun must not be called: it would wait for a
    // worker that is itself waiting for the test.
    page.OnTimer(kUpdateCidAutoTestTimer);  // starts port 1
    while (!g_updateHeld) std::this_thread::yield();

    // STOP ends the auto test at once, but not the port already started. START therefore stays
    // disabled and the end-run timer takes over the waiting.
    Press(Page::IDC_START);  // STOP while port 1 runs
    EXPECT_EQ(page.RunState().AutoTestRunning, 0u);
    EXPECT_FALSE(page.control(Page::IDC_START)->isEnabled()) << "a new run could take its drive";
    EXPECT_TRUE(page.timerActive(kUpdateCidEndRunTimer));
    // A tick that finds the port still busy changes nothing and leaves the timer on for the next
    // try.
    page.OnTimer(kUpdateCidEndRunTimer);
    EXPECT_TRUE(page.timerActive(kUpdateCidEndRunTimer)) << "idle while the port still runs";
    EXPECT_EQ(page.EndTimeText(), "");

    // The release has to come before the join in FinishRun, or the test would hang.
    g_updateReleased = true;
    FinishRun();
    page.OnTimer(kUpdateCidEndRunTimer);
    EXPECT_FALSE(page.timerActive(kUpdateCidEndRunTimer));
    EXPECT_TRUE(page.control(Page::IDC_START)->isEnabled());
    EXPECT_EQ(Caption(Page::IDC_START), "START");
    EXPECT_FALSE(page.EndTimeText().empty());
    EXPECT_EQ(Row(1, kCidColStatus), "Update Success!");
    ResetLegacyWorkerSteps();
}

TEST_F(UpdateCidPageTest, APortsProgressTimerMovesItsBarUntilTheJobKillsIt) {
    Files(kPackage);
    Page& page = Open();
    page.StartPortProgress(3);  // as a run's thread arms it
    QCoreApplication::processEvents();
    // Each port has a timer of its own, the base plus the port number. Port 3 moves the bar of
    // list item 2.
    const int timer = kUpdateCidProgressTimerBase + 3;
    ASSERT_TRUE(page.timerActive(timer));
    EXPECT_EQ(page.timerInterval(timer), 1000);
    // Each tick adds 10, so nine ticks give 90. The tenth would reach 100 and starts again at 0,
    // and the eleventh shows 10.
    for (int tick = 1; tick <= 9; ++tick) page.OnTimer(timer);
    EXPECT_EQ(page.List()->GetCellProgress(2), 90);
    page.OnTimer(timer);  // 100 wraps to 0
    EXPECT_EQ(page.List()->GetCellProgress(2), 0);
    page.OnTimer(timer);
    EXPECT_EQ(page.List()->GetCellProgress(2), 10);
    EXPECT_EQ(page.List()->GetCellProgress(3), 0);  // the next port's bar stays

    // The job ends: it kills the timer through the owner window.
    GetLegacyOwnerWindow()->KillPortTimer(static_cast<uint32_t>(timer));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.timerActive(timer));
    page.ResetPortProgress(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.List()->GetCellProgress(2), 0);
}

TEST_F(UpdateCidPageTest, RowsWrittenFromAWorkerThreadArriveThroughThePagesThread) {
    Files(kPackage);
    Page& page = Open();
    std::thread worker([&page] {
        page.RowSink()->Status(4, "ISP Update", 6);
        page.RowSink()->Cell(4, PortCell::kSerial, "LG8100000007");
        page.PortCellText(4, kCidColFlash, "TOSHIBA (TLC)");
    });
    // After the join the three calls have surely been made, so the empty row below means their
    // texts are queued and not merely late.
    worker.join();
    EXPECT_EQ(Row(4, kCidColStatus), "");  // nothing touched the list off its thread
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(4, kCidColStatus), "ISP Update");
    EXPECT_EQ(Row(4, kCidColSerial), "LG8100000007");
    EXPECT_EQ(Row(4, kCidColFlash), "TOSHIBA (TLC)");
}

// Shown, the list's columns take their share of the laid-out list: the
// Progress column (10 %) is wide enough to show its bars.
TEST_F(UpdateCidPageTest, TheProgressColumnIsSizedOnTheLaidOutList) {
    Files(kPackage);
    Page& page = Open();
    // The layout has to run before the list has its real width, so this test shows the page.
    page.show();
    QCoreApplication::processEvents();
    controls::CReportListCtrl* list = page.List();
    // Makes sure the layout did run: on a list still at a small default width the share below
    // would prove little.
    ASSERT_GT(list->width(), 600);
    // A list 1020 wide gives (1020 - 20) * 10 / 100 = 100. The division drops the remainder, so
    // the test has to calculate in the same order.
    EXPECT_EQ(list->GetColumnWidth(kCidColProgress), (list->width() - 20) * 10 / 100);
    EXPECT_EQ(list->GetColumnWidth(kCidColItem), 75);
    EXPECT_EQ(list->GetColumnWidth(kCidColStatus), 170);
    EXPECT_EQ(list->GetColumnWidth(kCidColSerial), 150);
    page.hide();
}

// The tester update's first step clears the row as its report list has it:
// the column before the status and the seven after it.
TEST_F(UpdateCidPageTest, TheTesterUpdateClearsTheRowAroundItsStatus) {
    Files(kPackage);
    Page& page = Open();
    // Fills the rows of ports 5 and 6, though the job is for port 6 alone, to show that clearing
    // stops at its own row. Columns start at 1 to leave the port's name in column 0.
    for (int row : {4, 5}) {
        for (int c = 1; c < kCidColumnCount; ++c) page.List()->SetItemText(row, c, "old");
    }
    VRXTest7081 job;
    // PortIndex counts from 0, so 5 is the row of "Port 6".
    job.PortIndex = 5;
    job.ListCtrl = page.RowSink();
    EXPECT_EQ(TesterInitialStep(&job), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(6, kCidColStatus), "Initial");
    for (int c = 1; c < kCidColumnCount; ++c) {
        if (c != kCidColStatus) {
            EXPECT_EQ(Row(6, c), "") << "column " << c;
        }
    }
    EXPECT_EQ(Row(6, kCidColItem), "Port 6");
    EXPECT_EQ(Row(5, kCidColFlash), "old") << "another port's row";
}

// The pretest time goes into the Bad Block column of the page's list.
TEST_F(UpdateCidPageTest, ThePretestTimeReachesItsColumn) {
    Files(kPackage);
    Page& page = Open();
    VRXTest7081 job;
    job.PortIndex = 2;
    job.ListCtrl = page.RowSink();
    // 2048 sectors of 512 bytes are 1 MB, so 2048 * 512 sectors are shown as "512 MB".
    job.CapacitySectors = 2048 * 512;
    job.PretestSeconds = 137;
    std::snprintf(job.SerialNumber, sizeof job.SerialNumber, "%s", "LG8100000003");
    EXPECT_EQ(ShowPortCapacity7081(&job), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(3, kCidColCapacity), "512 MB");
    EXPECT_EQ(Row(3, kCidColSerial), "LG8100000003");
    EXPECT_EQ(Row(3, kCidColBadBlock), "137");
}

// The page runs legacy jobs: once it stands, the jobs know the window has
// started up (a bridge's pretest polling is ended at each job's end).
TEST_F(UpdateCidPageTest, AnInitialisedPageMarksTheStartUp) {
    Files(kPackage);
    // The mark is shared by the process; it has to be 0 beforehand for the 1 below to come from
    // this page.
    ASSERT_EQ(g_LegacyStartedUp.load(), 0);
    Open();
    ASSERT_TRUE(initResult_);
    EXPECT_EQ(g_LegacyStartedUp.load(), 1);
}

TEST_F(UpdateCidPageTest, LeavingAnEndSerialEqualToTheBeginEndsItInNines) {
    Files(kPackage);
    Page& page = Open();
    auto* end = page.control<QLineEdit>(Page::IDC_END_SERIAL);
    // With no default ini the page starts on the fixed range, whose begin serial is this same
    // text.
    end->setText("AA000000000000000000");  // the begin serial as stored
    QFocusEvent out(QEvent::FocusOut);
    // sendEvent delivers the focus loss directly, so the page need not be shown or hold the focus.
    // The last three digits become 999, in the edit and in the settings, which leaves a usable
    // range above the begin serial.
    QApplication::sendEvent(end, &out);
    EXPECT_EQ(end->text().toStdString(), "AA000000000000000999");
    EXPECT_EQ(page.Settings().Serial.End, "AA000000000000000999");
}

TEST_F(UpdateCidPageTest, TheScanOfTheStartSettingRunsOnceAndAScanDuringARunDoesNothing) {
    Files(std::string(kPackage) + "[FUNCTION]\r\nAUTOSCANDEVICE=1\r\n");
    Rig(Drive(0, "LG7900000001"));
    Page& page = Open();
    // Opening the page just queues the scan; the row fills once events are processed.
    EXPECT_EQ(Row(1, kCidColStatus), "");  // not before the page's loop runs
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(1, kCidColStatus), "Ready");

    // A marker in the row of port 1: a scan that did run would replace it with "Ready".
    page.List()->SetItemText(0, kCidColStatus, "ISP Update");
    page.RunState().RunFlag = 1;
    page.Scanusb();
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(1, kCidColStatus), "ISP Update");
    page.RunState().RunFlag = 0;
}

TEST_F(UpdateCidPageTest, AClosedPageIsNoLongerTheEnginesOwnerWindow) {
    Files(kPackage);
    Open();
    EXPECT_EQ(GetLegacyOwnerWindow(), page_.get());
    // Closing must clear the registration, or the engine would keep a pointer to a destroyed page
    // and a later job could call through it.
    page_.reset();
    EXPECT_EQ(GetLegacyOwnerWindow(), nullptr);
}

}  // namespace
