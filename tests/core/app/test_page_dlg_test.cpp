// The Test page built on the sample kit's program folder on the offscreen
// platform: its list, tiles, status bar, timers, configuration choice and the
// fatal set-up failures.
#include "app/test_page_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "controls/hover_button.h"
#include "controls/report_list.h"
#include "devio/shared_helpers.h"
#include "devio/usb_port_map.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "settings/parameter_page.h"
#include "sim/kit/settings_kit.h"
#include "state/run_state.h"
#include "tests/core/app/test_page_support.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"
#include "ui/status_bar.h"

namespace {

// Each test gets a fresh kit folder as its program folder, a fixed clock and a recorded program
// end. SetUp does not build the page: the test first changes the settings files with SetOption,
// then calls Init, because the page reads its options while it is set up. A test that needs a hook
// in place during set-up makes the page itself and calls OnInitDialog.
class TestPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        // The kit writer returns 1 on success. The ASSERT leaves SetUp at once on a failure, with
        // the writer's own text in the test's output.
        ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ::setenv("MASTREL_DRIVES", (dir_ / "drives").c_str(), 1);
        // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 are 5 March 2024, the
        // "20240305" in the log names the tests expect.
        std::tm day{};
        day.tm_year = 124;
        day.tm_mon = 2;
        day.tm_mday = 5;
        day.tm_hour = 12;
        // -1 lets mktime find out whether daylight saving time applies, so the local hour stays 12
        // in whatever time zone the tests run.
        day.tm_isdst = -1;
        platform::sysinfo::SetClockForTesting(std::mktime(&day));
        // The handler records the exit code and returns, so the test process lives on and set-up
        // carries on past a fatal failure. It captures this fixture, so TearDown has to take it
        // out again.
        SetProgramEndForTesting([this](int code) { ends_.push_back(code); });
    }
    // The page goes first, while its folder, clock and end handler are still in place. The hooks
    // are process-wide and would otherwise reach into the next test.
    void TearDown() override {
        page_.reset();
        SetProgramEndForTesting(nullptr);
        platform::sysinfo::SetClockForTesting(std::nullopt);
        ::unsetenv("MASTREL_DRIVES");
        platform::fs::SetProgramFolderForTesting("");
    }

    // Writes one key of the tool state file; keys of the tool defaults need "default.ini" as the
    // last argument. A value stays in the file for the rest of the test, so loops over several
    // cases have to write each option again.
    void SetOption(const char* section, const char* key, const char* value,
                   const char* file = "VUV_IR/Setting.set") {
        testpage::WriteKey(dir_ / file, section, key, value);
    }
    // May be called again in the same test: the page is then set up anew from the files as they
    // are now, which is how the loops below try several settings.
    bool Init() { return testpage::OpenTestPage(page_); }
    QWidget* W(int id) const { return page_->control(id); }
    // Shown as far as the page decides (the page itself is not on screen).
    bool Shown(int id) const { return W(id) && !W(id)->isHidden(); }
    // Every message shown so far, oldest first, each as its caption, a colon and its text, such as
    // "ERROR: Can't write ...". Comparing the whole list therefore also proves that no other
    // message came up.
    std::vector<std::string> Boxes() const { return testpage::CaptionedBoxes(prompter_); }

    // Members are destroyed in reverse order, so the folder and the prompter outlive the page even
    // if TearDown did not run to its end.
    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    std::unique_ptr<CTestPageDlg> page_;
    std::vector<int> ends_;
};

TEST_F(TestPageTest, KitFolderGivesSixteenPortsTilesCountersAndTimers) {
    ASSERT_TRUE(Init()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(g_pTestPage, page_.get());
    EXPECT_EQ(g_pTestPageList, page_->PortList());

    controls::CReportListCtrl* list = page_->PortList();
    ASSERT_EQ(list->GetItemCount(), 16);
    // List rows count from 0 and ports from 1, so row 0 belongs to port 1, and to tile 1 and
    // enable flag 1.
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(list->GetItemText(row, 0), "Port " + std::to_string(row + 1));
        controls::CHoverButton* tile = page_->PortTile(row + 1);
        ASSERT_NE(tile, nullptr);
        EXPECT_FALSE(tile->isHidden());
        EXPECT_TRUE(tile->isEnabled());
        EXPECT_EQ(tile->caption(), "N");
        EXPECT_EQ(page_->PortEnable(row + 1), 1);
    }
    // ENPROG=0: the progress column is gone and the others move up a place.
    EXPECT_LT(g_ColumnIndex[1], 1);
    EXPECT_EQ(list->realColumnCount(), 9);
    EXPECT_EQ(g_StatusColumn, 1);
    EXPECT_EQ(g_CapacityColumn, 2);
    // The width is looked up through g_ColumnIndex because a column's place shifts when another is
    // left out. The expected number comes from the same default.ini, so a new width in the kit
    // needs no change here; a missing key would read as 0.
    EXPECT_EQ(list->GetColumnWidth(g_ColumnIndex[2]),
              testsupport::GetPrivateProfileInt("TEST", "STATUSWIDTH", 0,
                                                (dir_ / "default.ini").c_str()));
    EXPECT_EQ(list->progressBarCount(), 0);

    ui::StatusBar* bar = page_->StatusBarCtrl();
    ASSERT_EQ(bar->paneCount(), 5);
    EXPECT_EQ(bar->paneText(0), "Test Count : 0");
    EXPECT_EQ(bar->paneText(1), "Pass : 0");
    EXPECT_EQ(bar->paneText(2), "Fail : 0");
    // The last pane has two uses: the connection state here, and the list of bypassed volumes when
    // SETTINGBYPASSVOLUMES is on.
    EXPECT_EQ(bar->paneText(4), "DisConnected");

    EXPECT_TRUE(page_->timerActive(tp::kTimerDriverWizard));
    EXPECT_FALSE(page_->timerActive(tp::kTimerOpenMP)) << "OpenMP is off in the kit";
    EXPECT_EQ(page_->scanRequests(), 0);
    // Nothing has painted the page yet. Work that waits for the first paint, such as the
    // auto-connect timer, has therefore not begun.
    EXPECT_TRUE(page_->FirstPaintPending());

    // The configuration that LISTNO names, with its summary.
    auto* combo = static_cast<QComboBox*>(W(tp::IDC_CONFIG_COMBO));
    EXPECT_EQ(combo->count(), g_ConfigCount);
    EXPECT_EQ(combo->currentText().toStdString(), "FullProduction");
    // The page joins its paths with backslashes, so the expected text is the host's folder path
    // followed by a backslash part. Checks on the disk itself use forward slashes.
    EXPECT_EQ(page_->ConfigPath(), dir_.path() + "\\Config\\FullProduction.ini");
    EXPECT_TRUE(static_cast<QLabel*>(W(tp::IDC_CONFIG_SUMMARY))->text().contains("Flash:"));

    // The kit keeps the MP log; its folders exist on the fresh program folder.
    EXPECT_EQ(std::string(page_->Logs().runLogPath), dir_.path() + "\\Log file\\20240305_VRX.txt");
    EXPECT_EQ(static_cast<QAbstractButton*>(W(tp::IDC_ENABLE_LOG))->text(), "Enable Virodi Log");
    EXPECT_TRUE(platform::fs::IsDirectory(dir_ / "Log file/7093"));
    EXPECT_TRUE(Shown(tp::IDC_START));
    EXPECT_FALSE(Shown(tp::IDC_PROGRAM_EFUSE));
    EXPECT_FALSE(Shown(tp::IDC_DEBUG));
}

// The sample folder's widths against texts the faulty rig's run leaves in the
// cells (a cell draws its text 1 pixel in from each side and cuts the rest).
TEST_F(TestPageTest, TheSampleFoldersStatusAndCapacityColumnsHoldARunsTexts) {
    ASSERT_TRUE(Init());
    controls::CReportListCtrl* list = page_->PortList();
    const QFontMetrics metrics(list->font());
    // The table has to be built after Init, since it copies the column places out of globals that
    // depend on which columns the page shows.
    const std::pair<int, const char*> cells[] = {
        {g_StatusColumn, "Pass!  Firmware: V1.2.0A"},
        {g_StatusColumn, "Check ISP Download Success"},
        {g_StatusColumn, "Run Pretest Fail(30)/(A5-2)"},
        {g_StatusColumn, "Check Pretest Fail(31)/0x05,Database No Bank!"},
        {g_StatusColumn, "Download ISP Fail(40)/(A4-3) Active Code fail"},
        {g_StatusColumn,
         "Flash ID Mismatch with Database(03)/(07) Device Flash ID Mismatch with User Select"},
        {g_CapacityColumn, "1024 MB(romcode)"},
        {g_CapacityColumn, "488386 MB"},
    };
    for (const auto& [column, text] : cells) {
        // A text 148 pixels wide thus needs a column of at least 150. The list's own font is
        // measured, so a change of FONTSIZE in the kit counts as well.
        EXPECT_LE(metrics.horizontalAdvance(text) + 2, list->GetColumnWidth(column)) << text;
    }
}

TEST_F(TestPageTest, ListFontSizeZeroIsTheDefault) {
    // Each pair is the written FONTSIZE and the row height it gives. The sign is dropped, so "-20"
    // gives 20 just as "12" gives 12, and "0" falls back to 16.
    const std::pair<const char*, int> cases[] = {{"0", 16}, {"-20", 20}, {"12", 12}};
    for (const auto& [text, height] : cases) {
        SetOption("TEST", "FONTSIZE", text, "default.ini");
        ASSERT_TRUE(Init());
        EXPECT_EQ(page_->PortList()->rowHeight(), height) << text;
    }
}

TEST_F(TestPageTest, EightPortsHideAndDisableTheRest) {
    SetOption("TEST", "NUMOFBUTTON", "8", "default.ini");
    // The kit has the progress column off, which would give no bars at all; with it on, the count
    // of bars can be held against the 8 rows.
    SetOption("TEST", "ENPROG", "1", "default.ini");
    ASSERT_TRUE(Init());
    EXPECT_EQ(page_->PortList()->GetItemCount(), 8);
    EXPECT_EQ(page_->PortList()->progressBarCount(), 8) << "a bar per row with ENPROG";
    // The loop runs to 16, not 8, because the page keeps a tile for every port and only hides and
    // disables those past NUMOFBUTTON.
    for (int port = 1; port <= 16; ++port) {
        const bool used = port <= 8;
        EXPECT_EQ(!page_->PortTile(port)->isHidden(), used) << port;
        EXPECT_EQ(page_->PortTile(port)->isEnabled(), used) << port;
        EXPECT_EQ(page_->PortEnable(port), used ? 1 : 0) << port;
    }
}

TEST_F(TestPageTest, StartUpOptionsArmTheirTimersAndScan) {
    SetOption("OPTION", "OpenMP", "1");
    SetOption("OPTION", "OpenScan", "1");
    SetOption("OPTION", "CheckFlashIdCount", "10");
    SetOption("FUNCTION", "ENABLENETCONNECT", "1");
    SetOption("FUNCTION", "AUTOCONNECTNET", "1");
    SetOption("FUNCTION", "ENPROGRAMEFUSE", "1");
    SetOption("MAIN", "PROGRAMEFUSE", "1", "default.ini");
    dir_.write("TCPIP.def", "[TCPIP]\r\nHOST_IP_ADDR=10.1.2.3\r\nHOST_PORT=7000\r\n");
    int scans = 0;
    // Built by hand instead of with Init: scanHandler has to be set before OnInitDialog, which
    // already asks for the OpenScan scan.
    page_ = std::make_unique<CTestPageDlg>();
    page_->scanHandler = [&] { ++scans; };
    ASSERT_TRUE(page_->OnInitDialog());
    EXPECT_TRUE(page_->timerActive(tp::kTimerOpenMP));
    EXPECT_EQ(scans, 1);
    // The written 10 lies above the range of 3 to 6 and is brought down to 6. Set-up still
    // succeeds; the message about it is checked further down.
    EXPECT_EQ(SettingFlags.CheckFlashIdCount, 6);
    EXPECT_TRUE(Shown(tp::IDC_CONNECT));
    EXPECT_EQ(page_->TcpIp().hostPort, 7000);
    // The field's text may carry padding blanks between the digits, so they are taken out before
    // the comparison. The displayed text below is compared as it stands.
    EXPECT_EQ(static_cast<QLineEdit*>(W(tp::IDC_TCP_IP))->text().remove(' ').toStdString(),
              "10.1.2.3");
    // The address shows as it is written, with no placeholders in it.
    EXPECT_EQ(static_cast<QLineEdit*>(W(tp::IDC_TCP_IP))->displayText().toStdString(), "10.1.2.3");
    EXPECT_EQ(static_cast<QLineEdit*>(W(tp::IDC_TCP_PORT))->text().toStdString(), "7000");
    EXPECT_TRUE(Shown(tp::IDC_PROGRAM_EFUSE));
    EXPECT_TRUE(static_cast<QAbstractButton*>(W(tp::IDC_PROGRAM_EFUSE))->isChecked());

    // The first paint arms the one-shot auto-connect timer.
    EXPECT_FALSE(page_->timerActive(tp::kTimerAutoConnect));
    // grab() renders the widget into a pixmap and so sends it a paint event though it is not on
    // screen. The timer is checked on both sides of it, because the paint is what arms it.
    page_->grab();
    EXPECT_FALSE(page_->FirstPaintPending());
    EXPECT_TRUE(page_->timerActive(tp::kTimerAutoConnect));

    // "Program eFuse" writes its state at once.
    static_cast<QAbstractButton*>(W(tp::IDC_PROGRAM_EFUSE))->click();
    // The box started checked from PROGRAMEFUSE=1, so the click clears it and 0 is written. The
    // default of -1 tells a missing key from a written 0.
    EXPECT_EQ(testsupport::GetPrivateProfileInt("MAIN", "PROGRAMEFUSE", -1,
                                                (dir_ / "default.ini").c_str()),
              0);
    // The flash-ID count past its range was taken as 6 and said at start-up.
    ASSERT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    // rfind with position 0 can match only at the start of the text, so 0 means that the message
    // begins with this line.
    EXPECT_EQ(Boxes()[0].rfind("WARNING: These settings are taken otherwise than written:", 0), 0u);
    EXPECT_NE(Boxes()[0].find("[OPTION] CheckFlashIdCount: \"10\" is taken as 6 (it counts 3 to "
                              "6)"),
              std::string::npos);
    // Kept so that the last check can ask for this message plus exactly one new one.
    const std::string countSaid = Boxes()[0];

    // A tool defaults file that cannot be written is said, not lost quietly.
    std::filesystem::remove(dir_ / "default.ini");
    // A folder under the file's own name makes the write fail whatever rights the test runs with.
    // The file has to be removed first, or the folder could not be created.
    std::filesystem::create_directory(dir_ / "default.ini");
    static_cast<QAbstractButton*>(W(tp::IDC_PROGRAM_EFUSE))->click();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{countSaid, "ERROR: Can't write " + dir_.path() +
                                                                "\\default.ini, the Program eFuse "
                                                                "setting is not saved."}));
}

TEST_F(TestPageTest, ConfigurationPreselection) {
    struct Case {
        const char* value;
        int pny;
        const char* selected;  // nullptr: nothing selected
        const char* refused;   // the name a message says is missing
    };
    const Case cases[] = {
        {"QCOnly", 0, "QCOnly", nullptr},
        // A name that is not listed, in any letter case, is never taken
        // for another configuration.
        {"NotListed", 0, nullptr, "NotListed"},
        {"qconly", 0, nullptr, "qconly"},
        {"QCOnly", 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Both options are written in every pass, as the files keep the values of the case before.
        SetOption("OPTION", "DEFAULT_INI_SELECT", c.value);
        SetOption("OPTION", "ENABLEPNYMODE", c.pny ? "1" : "0");
        // The prompter keeps the messages of all cases, so the count before Init is the index of
        // the first new one. "NotListed" starts at 0 and leaves 1, "qconly" starts at 1 and leaves
        // 2, and the last case has to stay at 2.
        const size_t seen = prompter_.shown().size();
        // Set-up succeeds even when nothing is selected; it returns false when there is no
        // configuration file at all, as a later test shows.
        ASSERT_TRUE(Init());
        auto* combo = static_cast<QComboBox*>(W(tp::IDC_CONFIG_COMBO));
        if (c.selected) {
            EXPECT_EQ(combo->currentText().toStdString(), c.selected) << c.value;
            EXPECT_EQ(std::string(g_ConfigName), c.selected);
        } else {
            EXPECT_EQ(combo->currentIndex(), -1) << c.value << " pny " << c.pny;
            // The first case left "QCOnly" in this global, so an empty name also shows that a page
            // set up later does not keep the earlier choice.
            EXPECT_EQ(std::string(g_ConfigName), "") << c.value;
        }
        const auto shown = prompter_.shown();
        if (c.refused) {
            ASSERT_EQ(shown.size(), seen + 1) << c.value;
            EXPECT_NE(shown[seen].text.find(std::string("\"") + c.refused + "\""),
                      std::string::npos)
                << shown[seen].text;
            EXPECT_EQ(shown[seen].caption, "ERROR");
        } else {
            EXPECT_EQ(shown.size(), seen) << c.value;
        }
        // The global index follows the combo in every case, including its -1 for no selection.
        EXPECT_EQ(g_ConfigIndex, combo->currentIndex());
        if (c.pny) {
            EXPECT_FALSE(Shown(tp::IDC_AUTO_TEST));
            page_->grab();
            EXPECT_EQ(page_->scanRequests(), 1) << "customer mode scans at the first paint";
        }
    }
}

// The configuration's summary keeps its heading's leading blanks, whichever
// configuration the combo chooses; the address field of the host shows no
// placeholder characters, empty or filled by hand.
TEST_F(TestPageTest, SummaryKeepsItsLeadingBlanksAndTheAddressFieldItsDigits) {
    ASSERT_TRUE(Init()) << ::testing::PrintToString(Boxes());
    auto* combo = static_cast<QComboBox*>(W(tp::IDC_CONFIG_COMBO));
    auto* summary = static_cast<QLabel*>(W(tp::IDC_CONFIG_SUMMARY));
    const std::string heading = std::string(23, ' ') + "== Current Parameter setting ==\n";
    ASSERT_GE(combo->count(), 2);
    // The last entry comes first, then 0. With two or more entries the second step is a real
    // change of index whatever was selected at the start, so the summary has to be rebuilt at
    // least once.
    for (int index : {combo->count() - 1, 0}) {
        combo->setCurrentIndex(index);
        const std::string text = summary->text().toStdString();
        SCOPED_TRACE(combo->currentText().toStdString());
        EXPECT_EQ(text.substr(0, heading.size()), heading);
        EXPECT_NE(text.find("\nFlash:   "), std::string::npos) << text;
        EXPECT_NE(text.back(), '\n');
    }

    auto* ip = static_cast<QLineEdit*>(W(tp::IDC_TCP_IP));
    EXPECT_EQ(ip->displayText().toStdString().find('_'), std::string::npos)
        << ip->displayText().toStdString();
    ip->clear();
    for (char c : std::string("192.168.1.20")) {
        // The event carries only the character, with key code 0, and sendEvent delivers it
        // straight to the field, which needs neither focus nor a window. Typing goes through the
        // field's input checks, while setText would pass by a validator.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(ip, &press);
    }
    EXPECT_EQ(ip->displayText().toStdString(), "192.168.1.20");
    EXPECT_TRUE(ip->hasAcceptableInput());
}

TEST_F(TestPageTest, NoConfigurationKeepsThePageUpWithoutStartUpRun) {
    for (const auto& config : platform::fs::FindFiles(dir_.path() + "/Config/*.ini")) {
        // FindFiles gives bare names, so the folder is put in front again.
        platform::fs::DeleteFile(dir_.path() + "/Config/" + config.name);
    }
    // Both options would otherwise arm the timer and ask for a scan, as
    // StartUpOptionsArmTheirTimersAndScan shows. With them on, the zeros below prove that the
    // start-up run was skipped.
    SetOption("OPTION", "OpenMP", "1");
    SetOption("OPTION", "OpenScan", "1");
    EXPECT_FALSE(Init());
    EXPECT_EQ(page_->PortList()->GetItemCount(), 16);
    EXPECT_FALSE(page_->timerActive(tp::kTimerOpenMP));
    EXPECT_EQ(page_->scanRequests(), 0);
    EXPECT_EQ(page_->SaveLogFileFlag(), 1) << "the option boxes are still set";
    EXPECT_TRUE(ends_.empty());
}

TEST_F(TestPageTest, FixedPortFileReadOrCreated) {
    SetOption("FUNCTION", "ENABLESORTUSB", "1");
    // Moves the port file from drive C to drive D. MASTREL_DRIVES maps drive letters to folders,
    // so D: is drives/D under the test's folder.
    SetOption("FIXUSBPORT", "PortInfo_RootPath", "D");
    ASSERT_TRUE(Init());
    EXPECT_TRUE(Shown(tp::IDC_FIX_USB_PORT));
    EXPECT_TRUE(platform::fs::Exists(dir_ / "drives/D/VRX_Port_Info/FixUsbPort.set"))
        << "a missing file is created";
    EXPECT_EQ(FixedPortCount, 0);

    dir_.write("drives/D/VRX_Port_Info/FixUsbPort.set",
               "[INITIAL]\r\nPORTINDEX0=3\r\nPORTINDEX5=9\r\nPORTINDEX6=0\r\n");
    ASSERT_TRUE(Init());
    // Slots 0 and 5 hold 3 and 9; slot 6 is 0, which means free and is not counted, so the count
    // is 2. Values keep their slot number: the 9 stays in slot 5 and does not move up to slot 1.
    EXPECT_EQ(FixedPortCount, 2);
    EXPECT_EQ(UsbPortSlotTable[5], 9u);
    EXPECT_TRUE(ends_.empty());
}

TEST_F(TestPageTest, FatalSetUpFailuresEndTheProgram) {
    struct Case {
        const char* blocker;  // a file or folder in the way
        bool folder;
        std::string message;
    };
    // In the first case a plain file has the folder's name, so the folder cannot be made. In the
    // second the file "x" turns FixUsbPort.set into a folder, so the folder is fine but the file
    // cannot be created.
    const Case cases[] = {
        {"drives/C/VRX_Port_Info", false,
         "Can't create folder, please help to create it manually.\r\nPath = C:\\VRX_Port_Info"},
        {"drives/C/VRX_Port_Info/FixUsbPort.set/x", true,
         "Can't create file = C:\\VRX_Port_Info\\FixUsbPort.set"},
    };
    SetOption("FUNCTION", "ENABLESORTUSB", "1");
    for (const Case& c : cases) {
        // The blocker of the case before has to go, or it would cause the earlier failure again.
        std::filesystem::remove_all(dir_ / "drives");
        dir_.write(c.blocker, "in the way");
        ends_.clear();
        const size_t before = prompter_.shown().size();
        Init();
        ASSERT_EQ(ends_, (std::vector<int>{1})) << c.blocker;
        ASSERT_GT(prompter_.shown().size(), before);
        // Set-up runs on after the recorded end and may show more messages, so only the first new
        // one is held to the case.
        EXPECT_EQ(prompter_.shown()[before].text, c.message);
        EXPECT_EQ(prompter_.shown()[before].caption, "ERROR");
    }

    std::filesystem::remove_all(dir_ / "drives");
    // The fixed-port step is switched off again, so that the ends counted below come from the log
    // folders alone.
    SetOption("FUNCTION", "ENABLESORTUSB", "0");
    SetOption("FUNCTION", "ENABLEBARCODEWWN", "1");
    // A folder cannot be made below a plain file, so "blocker/mes" fails on any file system.
    dir_.write("blocker", "a file");
    SetOption("MES", "MESLOGDIR", (dir_ / "blocker/mes").c_str());
    ends_.clear();
    Init();
    EXPECT_EQ(ends_, (std::vector<int>{1, 1})) << "the MES log and the data log both end";
    EXPECT_EQ(prompter_.shown().back().text,
              "Can't create 'MESLOGDIR' folder, please help to create it manually.\r\nPath = " +
                  (dir_ / "blocker/mes") + "\r\n");
}

TEST_F(TestPageTest, BarcodeConflictsWarnAndForceTheWwnBarcode) {
    SetOption("OPTION", "ShowPPID", "1");
    SetOption("OPTION", "ShowBarcodePSIDMSID", "1");
    SetOption("FUNCTION", "ENABLEBARCODE", "1");
    // The conflict is only reported: set-up still succeeds and the page can be used.
    ASSERT_TRUE(Init());
    const std::vector<std::string> expected = {
        "ERROR: Please Check Setting.set Conflict ShowPPID=1 and ShowBarcodePSIDMSID=1, Please "
        "modify it!",
    };
    EXPECT_EQ(Boxes(), expected);
    // The test did not set this option itself. The page turns it on, and the button's text and the
    // log's name below follow from it.
    EXPECT_EQ(SettingFlags.ENABLEBARCODEWWN, 1);
    EXPECT_TRUE(Shown(tp::IDC_BAR_CODE_SN_WWN));
    EXPECT_TRUE(Shown(tp::IDC_BAR_CODE));
    EXPECT_EQ(static_cast<QAbstractButton*>(W(tp::IDC_BAR_CODE_SN_WWN))->text(),
              "Bar Code    SN && WWN && PPID");
    EXPECT_EQ(std::string(page_->Logs().runLogPath), dir_.path() + "\\Log file\\20240305_000.txt")
        << "the WWN bar code uses the daily MES log";
}

TEST_F(TestPageTest, PortTilesOpenTheDriveInformationOnlyWhenIdleAndPresent) {
    ASSERT_TRUE(Init());
    std::vector<int> opened;
    page_->openSsdInformation = [&](int port) { opened.push_back(port); };
    // The flags are indexed by port number, so this puts a drive on port 3 and leaves port 2
    // without one.
    PortCardFlags[3] = 1;
    page_->PortTile(2)->click();  // no drive on port 2
    // The click still selects the port, though without a drive no information window opens.
    EXPECT_EQ(page_->SelectedPort(), 2);
    page_->PortTile(3)->click();
    g_MPRunning = 1;
    page_->PortTile(3)->click();  // a run is going: nothing
    // Called directly, because there is no tile 17 to click.
    page_->OnPortCommand(17);     // no such port: nothing
    g_MPRunning = 0;
    g_PortLaunch[3].state = 1;  // the auto test runs it: nothing
    page_->PortTile(3)->click();
    g_PortLaunch[3].state = 0;
    // Tile 3 was clicked three times, but only the first click found it idle, so one opening is
    // expected.
    EXPECT_EQ(opened, (std::vector<int>{3}));
    EXPECT_EQ(page_->SelectedPort(), 3);
    // This table is a global that outlives the page, so the flag is put back for the tests that
    // follow.
    PortCardFlags[3] = 0;
}

TEST_F(TestPageTest, MainButtonsAndRowCells) {
    ASSERT_TRUE(Init());
    const int mainButtons[] = {tp::IDC_START,        tp::IDC_SCAN,    tp::IDC_QUIT,   tp::IDC_DEBUG,
                               tp::IDC_FIX_USB_PORT, tp::IDC_CONNECT, tp::IDC_AUTORUN};
    // When the buttons are switched off, the second argument decides whether Start stays usable:
    // (false, true) leaves Start alone and (false, false) leaves none. (true, false) enables them
    // all, Start included.
    page_->EnableMainButtons(false, true);
    for (int id : mainButtons) EXPECT_EQ(W(id)->isEnabled(), id == tp::IDC_START) << id;
    page_->EnableMainButtons(false, false);
    for (int id : mainButtons) EXPECT_FALSE(W(id)->isEnabled()) << id;
    page_->EnableMainButtons(true, false);
    for (int id : mainButtons) EXPECT_TRUE(W(id)->isEnabled()) << id;

    controls::CReportListCtrl* list = page_->PortList();
    // Starts at column 1, because column 0 holds the port's name, which clearing must leave in
    // place. Row 4 is port 5.
    for (int column = 1; column < list->realColumnCount(); ++column) {
        list->SetItemText(4, column, "x");
    }
    page_->ClearPortRowCells(5);
    page_->ClearPortRowCells(0);  // no such port: nothing
    page_->ClearPortRowCells(99);
    EXPECT_EQ(list->GetItemText(4, 0), "Port 5");
    for (int column = 1; column < list->realColumnCount(); ++column) {
        EXPECT_EQ(list->GetItemText(4, column), "") << column;
    }
    EXPECT_EQ(list->GetItemText(3, 1), "");
}

TEST_F(TestPageTest, OptionalControlsFollowTheToolStateFile) {
    SetOption("OPTION", "SETTINGBYPASSVOLUMES", "1");
    SetOption("OPTION", "ENABLEERASESYSTEMBLOCK", "1");
    SetOption("OPTION", "ENAUTOBATCHMODE", "1");
    SetOption("FUNCTION", "ENDBGMODE", "1");
    SetOption("FUNCTION", "EnAutoRunTest", "1");
    SetOption("FUNCTION", "QCTestOnly", "1");
    SetOption("OPTION", "ENABLEPATAPASSTHROUGHUDMA", "1");
    SetOption("OPTION", "ENABLE_MP_LOG", "0");
    SetOption("EXTRA", "ENABLEPLCSHOW", "1", "default.ini");
    // The list has 20 ports with indexes 0 to 19, so 25 lies outside it and must not select some
    // other port.
    SetOption("EXTRA", "COMPORTIDX", "25", "default.ini");
    dir_.write("drives/C/VRX_Port_Info/BypassVol.map", "[MAP]\r\nVOL=D,E,F\r\n");
    ASSERT_TRUE(Init());
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(4), "D,E,F");
    EXPECT_TRUE(Shown(tp::IDC_ERASE_SYSTEM_BLOCK));
    EXPECT_TRUE(static_cast<QAbstractButton*>(W(tp::IDC_ERASE_SYSTEM_BLOCK))->isChecked());
    EXPECT_EQ(g_EraseSystemBlockMode, 1);
    EXPECT_EQ(static_cast<QAbstractButton*>(W(tp::IDC_AUTO_TEST))->text(), "Auto Batch Test");
    EXPECT_TRUE(Shown(tp::IDC_PORT_CHECK_BASE));
    // The boxes have consecutive ids from the base, so base + 15 is the box of port 16.
    EXPECT_TRUE(static_cast<QAbstractButton*>(W(tp::IDC_PORT_CHECK_BASE + 15))->isChecked());
    EXPECT_TRUE(Shown(tp::IDC_DEBUG));
    EXPECT_TRUE(Shown(tp::IDC_AUTORUN));
    EXPECT_EQ(static_cast<QAbstractButton*>(W(tp::IDC_AUTORUN))->text(), "AutoRun Test");
    EXPECT_TRUE(static_cast<QAbstractButton*>(W(tp::IDC_QC_TEST_ONLY))->isChecked());
    EXPECT_TRUE(static_cast<QAbstractButton*>(W(tp::IDC_DRIVE_ON_SATA))->isChecked());
    // With ENABLE_MP_LOG off the name is the bare date, without the kit's "_VRX", and the button's
    // text changes with it.
    EXPECT_EQ(std::string(page_->Logs().runLogPath), dir_.path() + "\\Log file\\20240305.txt");
    EXPECT_EQ(static_cast<QAbstractButton*>(W(tp::IDC_ENABLE_LOG))->text(), "Enable Log");

    auto* com = static_cast<QComboBox*>(W(tp::IDC_COM_COMBO));
    EXPECT_TRUE(Shown(tp::IDC_COM_COMBO));
    ASSERT_EQ(com->count(), 20);
    EXPECT_EQ(com->itemText(0), "COM 01");
    EXPECT_EQ(com->itemText(19), "COM 20");
    EXPECT_EQ(com->currentIndex(), -1) << "an index outside the list selects nothing";
}

TEST_F(TestPageTest, FixtureConnectsOnItsComPort) {
    SetOption("EXTRA", "ENABLECOMPORT", "1", "default.ini");
    SetOption("EXTRA", "COMPORTIDX", "2", "default.ini");
    std::vector<int> ports;
    page_ = std::make_unique<CTestPageDlg>();
    // The hook has to be set before OnInitDialog, which makes the connection. It answers false for
    // a failed connection: set-up still succeeds, the box stays checked, and the last pane reads
    // "DisConnected".
    page_->connectFixture = [&](int port) {
        ports.push_back(port);
        return false;
    };
    ASSERT_TRUE(page_->OnInitDialog());
    EXPECT_EQ(ports, (std::vector<int>{3})) << "COMPORTIDX 2 is COM 3";
    EXPECT_TRUE(static_cast<QAbstractButton*>(W(tp::IDC_COM_CHECK))->isChecked());
    EXPECT_EQ(static_cast<QComboBox*>(W(tp::IDC_COM_COMBO))->currentIndex(), 2);
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(4), "DisConnected");
    EXPECT_FALSE(Shown(tp::IDC_COM_COMBO)) << "ENABLEPLCSHOW is off";
}

TEST_F(TestPageTest, DataLogHeaderAtStartNotAtTheDaySwitch) {
    SetOption("OPTION", "ENADATA", "1");
    int headers = 0;
    page_ = std::make_unique<CTestPageDlg>();
    // Checks inside the hook that the log is not yet marked open while the header is written, and
    // counts the calls for the check after the day switch.
    page_->writeLogHeader = [&](CTestPageDlg& page) {
        ++headers;
        EXPECT_EQ(page.Logs().logOpen, 0);
    };
    ASSERT_TRUE(page_->OnInitDialog());
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(std::string(page_->Logs().runLogPath), dir_.path() + "\\Log file\\20240305_000.txt");

    std::tm next{};
    next.tm_year = 124;
    next.tm_mon = 2;
    next.tm_mday = 6;
    next.tm_hour = 1;
    next.tm_isdst = -1;
    // Moves the clock to one in the morning of 6 March 2024, so the date in the log's name has to
    // change from 20240305 to 20240306.
    platform::sysinfo::SetClockForTesting(std::mktime(&next));
    // Marks the log as in use, so that the 0 expected after the switch is the work of
    // SwitchDataLogDay and not left over from the start.
    page_->Logs().logOpen = 1;
    // If the moved clock were not seen as a new day, the checks below would prove nothing, so the
    // test stops here.
    ASSERT_EQ(IsNewDay(), 1);
    page_->SwitchDataLogDay();
    EXPECT_EQ(std::string(page_->Logs().runLogPath), dir_.path() + "\\Log file\\20240306_000.txt");
    EXPECT_EQ(page_->Logs().logOpen, 0) << "the next writer starts the new file";
    EXPECT_EQ(headers, 1) << "no header at the switch";
}

}  // namespace
