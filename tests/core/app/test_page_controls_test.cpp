// The Test page's option boxes, tool buttons, hot keys, list mouse actions,
// port detail windows and close, pressed as the operator presses them and
// judged by the boxes, the flags the run reads and the files the page keeps.
#include "app/test_page_controls.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "pages/device_detail_dlg.h"
#include "pages/error_code_dlg.h"
#include "state/legacy_state.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"

namespace runtest {
namespace {

using namespace tp;

// Where a box keeps its state between starts of the program.
struct BoxKey {
    const char* file;
    const char* section;
    const char* key;
};
const std::map<int, BoxKey> kBoxKeys = {
    {IDC_AUTO_TEST, {"VUV_IR/Setting.set", "OPTION", "ENABLEAUTOTEST"}},
    {IDC_ENABLE_LOG, {"VUV_IR/Setting.set", "OPTION", "SaveLogFile"}},
    {IDC_CLEAR_SMART, {"VUV_IR/Setting.set", "OPTION", "ClearSmart"}},
    {IDC_QC_TEST_ONLY, {"VUV_IR/Setting.set", "FUNCTION", "QCTestOnly"}},
    {IDC_ONLY_CHECK_MIXED, {"VUV_IR/Setting.set", "FUNCTION", "OnlyCheckIfMixedFlash"}},
    {IDC_ONLY_CHECK_B16_MIXED, {"VUV_IR/Setting.set", "FUNCTION", "OnlyCheckIfB16MixedFlash"}},
    {IDC_BACKUP_CAP_TEST, {"VUV_IR/Setting.set", "FUNCTION", "DoBackupCapTest"}},
    {IDC_PROGRAM_EFUSE, {"default.ini", "MAIN", "PROGRAMEFUSE"}},
};

class TestPageControlsTest : public RunTest {
  protected:
    void Open() {
        Init();
        page_->scanHandler = [] {};
    }
    void Press(int id) {
        auto* button = page_->control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    std::string Key(const BoxKey& k) const {
        char text[16] = {};
        testsupport::GetPrivateProfileString(k.section, k.key, "(none)", text, sizeof text,
                                             (dir_ / k.file).c_str());
        return text;
    }
    // The flag the run reads for each box.
    int32_t Flag(int id) {
        switch (id) {
            case IDC_AUTO_TEST:
                return page_->AutoTestFlag();
            case IDC_UPDATE_TESTER:
                return page_->Controls().UpdateTesterFlag();
            case IDC_ENABLE_LOG:
                return page_->SaveLogFileFlag();
            case IDC_CLEAR_SMART:
                return g_ClearSmartMode;
            case IDC_ERASE_SYSTEM_BLOCK:
                return g_EraseSystemBlockMode;
            case IDC_QC_TEST_ONLY:
                return SettingFlags.QCTestOnly;
            case IDC_ONLY_CHECK_MIXED:
                return SettingFlags.OnlyCheckIfMixedFlash;
            case IDC_ONLY_CHECK_B16_MIXED:
                return SettingFlags.OnlyCheckIfB16MixedFlash;
            case IDC_BACKUP_CAP_TEST:
                return page_->DoBackupCapTestFlag();
            case IDC_PROGRAM_EFUSE:
                return page_->EfuseChecked();
            case IDC_DRIVE_ON_SATA:
                return SettingFlags.ENABLEPATAPASSTHROUGHUDMA;
            default:
                ADD_FAILURE() << id;
                return -1;
        }
    }
    void SendKey(int key, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(page_->PortList(), &event);
    }
    bool StartPressed() const { return !page_->RunState().runStartTime.empty(); }
    // A mouse press on a cell of the port list, as the operator's click.
    void ClickCell(int row, int column, QEvent::Type type, Qt::MouseButton button) {
        controls::CReportListCtrl* list = page_->PortList();
        const QPoint at = list->visualRect(list->model()->index(row, column)).center();
        QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &event);
    }
};

const int kOptionBoxes[] = {IDC_AUTO_TEST,        IDC_UPDATE_TESTER,        IDC_ENABLE_LOG,
                            IDC_CLEAR_SMART,      IDC_ERASE_SYSTEM_BLOCK,   IDC_QC_TEST_ONLY,
                            IDC_ONLY_CHECK_MIXED, IDC_ONLY_CHECK_B16_MIXED, IDC_BACKUP_CAP_TEST,
                            IDC_PROGRAM_EFUSE,    IDC_DRIVE_ON_SATA};

// Each box turned on with every other box on: the boxes it excludes are
// cleared with their flags and their keys, the rest stay as they were.
TEST_F(TestPageControlsTest, ABoxTurnedOnClearsTheBoxesItExcludesWithTheirFlagsAndKeys) {
    const std::map<int, std::set<int>> exclusions = {
        {IDC_AUTO_TEST, {IDC_UPDATE_TESTER}},
        {IDC_UPDATE_TESTER, {}},
        {IDC_ENABLE_LOG, {}},
        {IDC_CLEAR_SMART,
         {IDC_PROGRAM_EFUSE, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY, IDC_ONLY_CHECK_B16_MIXED}},
        {IDC_ERASE_SYSTEM_BLOCK, {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_QC_TEST_ONLY}},
        {IDC_QC_TEST_ONLY,
         {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_ERASE_SYSTEM_BLOCK, IDC_ONLY_CHECK_B16_MIXED,
          IDC_BACKUP_CAP_TEST}},
        {IDC_ONLY_CHECK_MIXED,
         {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY}},
        {IDC_ONLY_CHECK_B16_MIXED,
         {IDC_PROGRAM_EFUSE, IDC_CLEAR_SMART, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY,
          IDC_ONLY_CHECK_MIXED, IDC_BACKUP_CAP_TEST}},
        {IDC_BACKUP_CAP_TEST,
         {IDC_PROGRAM_EFUSE, IDC_ERASE_SYSTEM_BLOCK, IDC_QC_TEST_ONLY, IDC_ONLY_CHECK_MIXED,
          IDC_ONLY_CHECK_B16_MIXED}},
        {IDC_PROGRAM_EFUSE, {}},
        {IDC_DRIVE_ON_SATA, {}},
    };
    Open();
    for (const auto& [pressed, cleared] : exclusions) {
        SCOPED_TRACE(pressed);
        // Every other box on, as boxes, flags and keys: the page's own flags
        // through their boxes (Backup Cap Test first, its exclusions undone
        // after), the shared ones set as a loaded tool state file sets them.
        auto checkAll = [&] {
            for (int id : kOptionBoxes) {
                page_->Show(id, true);
                page_->control(id)->setEnabled(true);
                page_->Check(id, id != pressed);
            }
        };
        checkAll();
        for (int id : {IDC_BACKUP_CAP_TEST, IDC_AUTO_TEST, IDC_UPDATE_TESTER, IDC_ENABLE_LOG,
                       IDC_DRIVE_ON_SATA}) {
            if (id == pressed) continue;
            page_->Controls().OnOptionBox(id);
            checkAll();
        }
        page_->SaveProgramEfuseSetting();
        for (int32_t* flag : {&g_ClearSmartMode, &SettingFlags.ClearSmart, &g_EraseSystemBlockMode,
                              &SettingFlags.QCTestOnly, &SettingFlags.OnlyCheckIfMixedFlash,
                              &SettingFlags.OnlyCheckIfB16MixedFlash}) {
            *flag = 1;
        }
        for (const auto& [id, key] : kBoxKeys) {
            if (id != IDC_PROGRAM_EFUSE)
                testpage::WriteKey(dir_ / key.file, key.section, key.key, "1");
        }
        for (int id : kOptionBoxes) {
            if (id == pressed || (pressed == IDC_AUTO_TEST && id == IDC_UPDATE_TESTER)) continue;
            ASSERT_EQ(Flag(id), 1) << id;
            if (kBoxKeys.count(id)) {
                ASSERT_EQ(Key(kBoxKeys.at(id)), "1") << id;
            }
        }

        Press(pressed);
        // Turned on, "Auto Test" leaves "Update Tester" out of reach.
        EXPECT_EQ(page_->control(IDC_UPDATE_TESTER)->isEnabled(), pressed != IDC_AUTO_TEST);

        EXPECT_TRUE(page_->IsChecked(pressed));
        EXPECT_EQ(Flag(pressed), 1);
        if (kBoxKeys.count(pressed)) {
            EXPECT_EQ(Key(kBoxKeys.at(pressed)), "1");
        }
        for (int id : kOptionBoxes) {
            if (id == pressed) continue;
            const bool isCleared = cleared.count(id) != 0;
            EXPECT_EQ(page_->IsChecked(id), !isCleared) << id;
            EXPECT_EQ(Flag(id), isCleared ? 0 : 1) << id;
            if (kBoxKeys.count(id)) {
                EXPECT_EQ(Key(kBoxKeys.at(id)), isCleared ? "0" : "1") << id;
            }
        }
    }
}

// "Update Tester" is the flag the legacy jobs read when they start: pressed
// on and off, and cleared by "Auto Test".
TEST_F(TestPageControlsTest, TheUpdateTesterBoxSetsTheLegacyJobsFlag) {
    Open();
    page_->Show(IDC_UPDATE_TESTER, true);
    page_->control(IDC_UPDATE_TESTER)->setEnabled(true);
    page_->Show(IDC_AUTO_TEST, true);
    g_LegacyUpdateTester = 0;
    Press(IDC_UPDATE_TESTER);
    EXPECT_EQ(g_LegacyUpdateTester.load(), 1);
    Press(IDC_UPDATE_TESTER);
    EXPECT_EQ(g_LegacyUpdateTester.load(), 0);
    Press(IDC_UPDATE_TESTER);
    ASSERT_EQ(g_LegacyUpdateTester.load(), 1);
    page_->Check(IDC_AUTO_TEST, false);
    Press(IDC_AUTO_TEST);
    EXPECT_FALSE(page_->IsChecked(IDC_UPDATE_TESTER));
    EXPECT_EQ(g_LegacyUpdateTester.load(), 0);
    g_LegacyUpdateTester = 0;
}

TEST_F(TestPageControlsTest, ABoxTurnedOffClearsNothingElseAndKeepsItsOwnKeyOff) {
    Open();
    for (int id : {IDC_QC_TEST_ONLY, IDC_ONLY_CHECK_MIXED}) page_->Show(id, true);
    page_->Check(IDC_ONLY_CHECK_MIXED, true);
    page_->Controls().OnOptionBox(IDC_ONLY_CHECK_MIXED);
    page_->Check(IDC_QC_TEST_ONLY, true);
    SettingFlags.QCTestOnly = 1;

    Press(IDC_QC_TEST_ONLY);  // off

    EXPECT_EQ(SettingFlags.QCTestOnly, 0);
    EXPECT_EQ(Key(kBoxKeys.at(IDC_QC_TEST_ONLY)), "0");
    EXPECT_TRUE(page_->IsChecked(IDC_ONLY_CHECK_MIXED));
    EXPECT_EQ(SettingFlags.OnlyCheckIfMixedFlash, 1);
    // "Erase System Block" is never kept in the tool state file.
    page_->Show(IDC_ERASE_SYSTEM_BLOCK, true);
    Press(IDC_ERASE_SYSTEM_BLOCK);
    EXPECT_EQ(g_EraseSystemBlockMode, 1);
    EXPECT_FALSE(page_->IsChecked(IDC_ONLY_CHECK_MIXED) && page_->IsChecked(IDC_QC_TEST_ONLY));
}

// What the boxes showed when the page closed is what the next start shows.
TEST_F(TestPageControlsTest, TheNextStartShowsTheBoxesAsTheExclusionLeftThem) {
    Open();
    page_->Show(IDC_CLEAR_SMART, true);
    page_->Check(IDC_CLEAR_SMART, true);
    page_->Controls().OnOptionBox(IDC_CLEAR_SMART);
    Press(IDC_QC_TEST_ONLY);
    ASSERT_TRUE(page_->IsChecked(IDC_QC_TEST_ONLY));
    page_.reset();
    g_ClearSmartMode = 0;

    Init();
    EXPECT_EQ(g_ClearSmartMode, 0);
    EXPECT_FALSE(page_->IsChecked(IDC_CLEAR_SMART));
}

TEST_F(TestPageControlsTest, HotKeysFollowSupportHotKey) {
    struct Case {
        int32_t supportHotKey;
        int key;
        bool autoRepeat;
        int scans;
        bool start;
    };
    const Case cases[] = {
        {1, Qt::Key_R, false, 1, false},    {1, Qt::Key_Space, false, 0, true},
        {0, Qt::Key_R, false, 0, false},    {0, Qt::Key_Space, false, 0, true},
        {1, Qt::Key_Space, true, 0, false}, {1, Qt::Key_T, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "SupportHotKey " << c.supportHotKey << " key " << c.key
                                          << " repeat " << c.autoRepeat);
        Open();
        SettingFlags.SupportHotKey = c.supportHotKey;
        const int before = page_->scanRequests();
        SendKey(c.key, c.autoRepeat);
        EXPECT_EQ(page_->scanRequests() - before, c.scans);
        EXPECT_EQ(StartPressed(), c.start);
        ASSERT_TRUE(WaitRunEnd(30000));
        page_.reset();
    }
}

TEST_F(TestPageControlsTest, ADeviceChangeScansOnlyWithAutoScanAndOnlyForNodesChanged) {
    Open();
    DeviceChangeSink& sink = *page_;
    const int before = page_->scanRequests();
    sink.OnDeviceChange(kDevNodesChanged, 0);
    EXPECT_EQ(page_->scanRequests(), before);
    SettingFlags.AutoScan = 1;
    sink.OnDeviceChange(0x8000, 0);  // an arrival on its own is not the event
    EXPECT_EQ(page_->scanRequests(), before);
    sink.OnDeviceChange(kDevNodesChanged, 0);
    EXPECT_EQ(page_->scanRequests(), before + 1);
}

TEST_F(TestPageControlsTest, DramTestAsksForTheDramTestAndStartsOnlyAfterAScan) {
    Open();
    g_TestPageScan.done = 0;
    Press(IDC_DRAM_TEST);
    EXPECT_EQ(g_DramTestRequest, 0);
    EXPECT_FALSE(StartPressed());

    g_TestPageScan.done = 1;
    Press(IDC_DRAM_TEST);
    EXPECT_EQ(g_DramTestRequest, 1);
    EXPECT_TRUE(StartPressed());
    ASSERT_TRUE(WaitRunEnd(30000));
}

TEST_F(TestPageControlsTest, FixUsbPortRecordsTheSlotsAgainAndTheBarCodeEntryScansAtTheNextMove) {
    Open();
    g_TestPageScan.firstFixedScan = 0;
    int before = page_->scanRequests();
    Press(IDC_FIX_USB_PORT);
    EXPECT_EQ(g_TestPageScan.firstFixedScan, 1);
    EXPECT_EQ(page_->scanRequests(), before + 1);

    auto move = [&] {
        QMouseEvent event(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page_.get(), &event);
    };
    before = page_->scanRequests();
    g_BarcodePendingScan = 1;
    move();  // not in bar-code mode
    EXPECT_EQ(page_->scanRequests(), before);
    g_BarcodeMode = 1;
    move();
    move();
    EXPECT_EQ(page_->scanRequests(), before + 1) << "one scan per entry";
    EXPECT_EQ(g_BarcodePendingScan, 0);
}

TEST_F(TestPageControlsTest, BarCodeButtonsTakeTheDialogsEntries) {
    Open();
    std::strcpy(g_BarcodeTables.serial[2], "OLDSERIAL-LONGER-THAN-SIX");
    page_->Controls().runBarcodeSerialDialog = [](BarcodeSerialEntry& e) {
        e.shortEntry = true;
        std::memcpy(e.shortSerial[2], "AB1234", 6);
        return 0;  // taken whatever the dialog answers
    };
    Press(IDC_BAR_CODE);
    EXPECT_STREQ(g_BarcodeTables.serial[2], "AB1234");

    SettingFlags.ShowPPID = 0;
    SettingFlags.ShowBarcodePSIDMSID = 1;
    int32_t runningInDialog = 0;
    int answer = 1;
    page_->Controls().runBarcodeIdentityDialog = [&](BarcodeIdentityEntry& e) {
        runningInDialog = g_BarcodeRunning;
        std::strcpy(e.serial[0], "SN-PORT1");
        std::memset(e.wwn[0], 'W', sizeof e.wwn[0]);  // all 17 bytes: no terminator
        std::strcpy(e.ppid[0], "PPID1");
        std::strcpy(e.psid[0], "PSID1");
        std::strcpy(e.msid[0], "MSID1");
        return answer;
    };
    Press(IDC_BAR_CODE_SN_WWN);
    EXPECT_EQ(runningInDialog, 1);
    EXPECT_EQ(g_BarcodeRunning, 0);
    EXPECT_EQ(g_BarcodeFlagTable[0], 1);
    EXPECT_STREQ(g_BarcodeTables.serial[0], "SN-PORT1");
    EXPECT_EQ(std::string(g_BarcodeTables.wwn[0]), std::string(16, 'W'));
    EXPECT_STREQ(g_BarcodeTables.ppid[0], "") << "PPIDs only with ShowPPID";
    EXPECT_STREQ(g_BarcodeTables.psid[0], "PSID1");
    EXPECT_STREQ(g_BarcodeTables.msid[0], "MSID1");

    answer = 0;
    std::strcpy(g_BarcodeTables.serial[0], "KEPT");
    Press(IDC_BAR_CODE_SN_WWN);
    EXPECT_STREQ(g_BarcodeTables.serial[0], "KEPT") << "a cancelled entry changes nothing";

    page_->Controls().runBarcodeSerialDialog = nullptr;
    Press(IDC_BAR_CODE);
    EXPECT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
}

TEST_F(TestPageControlsTest, ErrorCodeDefineOpensTheReferenceModally) {
    Open();
    std::string seen;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CErrorCodeDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        QTableWidget* list = dialog->List();
        seen =
            dialog->windowTitle().toStdString() + "|" + list->item(0x21, 1)->text().toStdString();
        dialog->control<QAbstractButton>(errcode::IDC_SHOW_PRETEST_SUB)->click();
        seen += "|" + list->item(0x01, 1)->text().toStdString() + "|" +
                list->horizontalHeaderItem(0)->text().toStdString();
        // Its keys are its own: Space there does not press the page's Start.
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &space);
        dialog->reject();
    });
    Press(IDC_ERROR_CODE_DEFINE);
    EXPECT_EQ(seen, "Dialog|Download MPISP Fail|Dram Training Fail|Sub Error Code");
    EXPECT_FALSE(StartPressed());
}

TEST_F(TestPageControlsTest, ARightClickOpensThePortsDetailWithItsCodesAndStatus) {
    Open();
    page_->show();
    QCoreApplication::processEvents();
    PortCardFlags[1] = 1;
    PortStepCodes[0] = 0x30;
    PortErrorCodes[0] = 0x04;
    page_->PortList()->SetItemText(0, g_ColumnIndex[2], "Pretest Fail(30/04)");

    ClickCell(0, 1, QEvent::MouseButtonPress, Qt::RightButton);
    QPointer<CDeviceDetailDlg> first = page_->Controls().PortDetail(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "[ Port - 1 ]");
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->control<QPlainTextEdit>(devdetail::IDC_STATUS_TEXT)->toPlainText(),
              "Pretest Fail(30/04)");
    // No drive behind the port: its analysis says it cannot read one.
    EXPECT_EQ(first->ReportText(),
              "STEP : Pretest Procedure  (0x30)\nERROR : Find error from DRAM data.  (0x04)\n\n"
              "<<<<< Pretest ERROR Analysis >>>>> \n\n"
              "Open handle fail. \nCan't analysis error condition.");

    // Closed by the operator: hidden, and replaced by the next click.
    first->reject();
    EXPECT_FALSE(first->isVisible());
    ASSERT_NE(first, nullptr);
    PortErrorCodes[0] = 0x06;
    ClickCell(0, 2, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(page_->Controls().PortDetail(0), nullptr);
    EXPECT_NE(page_->Controls().PortDetail(0)->ReportText().find("Check CardSize Mismatch."),
              std::string::npos);

    // A port without a drive, and a left click, open nothing.
    ClickCell(1, 1, QEvent::MouseButtonPress, Qt::RightButton);
    ClickCell(2, 1, QEvent::MouseButtonPress, Qt::LeftButton);
    PortCardFlags[3] = 1;
    ClickCell(2, 1, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(page_->Controls().PortDetail(1), nullptr);
    EXPECT_EQ(page_->Controls().PortDetail(2), nullptr);

    // The page's close takes its detail windows with it.
    QPointer<CDeviceDetailDlg> open = page_->Controls().PortDetail(0);
    page_.reset();
    EXPECT_EQ(open, nullptr);
}

TEST_F(TestPageControlsTest, ADoubleClickOnAPortsItemCellRunsThePortsCommand) {
    Open();
    page_->show();
    QCoreApplication::processEvents();
    std::vector<int> opened;
    page_->openSsdInformation = [&](int port) { opened.push_back(port); };
    PortCardFlags[3] = 1;
    ClickCell(2, 3, QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_TRUE(opened.empty()) << "only on the row's leading cell";
    page_->PortList()->SelectRow(2, true);
    ClickCell(2, 0, QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<int>{3});
    EXPECT_EQ(page_->SelectedPort(), 3);
}

TEST_F(TestPageControlsTest, ClosingThePageKeepsAHiddenColumnsWidthAndSavesTheShownOnes) {
    const auto defaults = dir_ / "default.ini";
    testpage::WriteKey(defaults, "TEST", "ENPROG", "0");
    testpage::WriteKey(defaults, "TEST", "PROGWIDTH", "77");
    testpage::WriteKey(defaults, "TEST", "ENCAP", "1");
    testpage::WriteKey(defaults, "TEST", "CAPWIDTH", "90");
    Open();
    ASSERT_LE(g_ColumnIndex[1], 0);
    ASSERT_GT(g_ColumnIndex[2], 0);
    page_->PortList()->SetColumnWidth(g_ColumnIndex[2], 151);
    page_->PortList()->SetColumnWidth(g_ColumnIndex[3], 123);
    page_.reset();
    auto read = [&](const char* key) {
        return testsupport::GetPrivateProfileInt("TEST", key, -1, defaults.c_str());
    };
    EXPECT_EQ(read("PROGWIDTH"), 77);
    EXPECT_EQ(read("STATUSWIDTH"), 151);
    EXPECT_EQ(read("CAPWIDTH"), 123);
}

// Exit during a run: the window closes, the running ports are stopped and
// booked, the links are closed, not reopened.
TEST_F(TestPageControlsTest, ExitDuringARunStopsAndBooksThePortsAndClosesTheLinks) {
    sim::DriveFaults slow;
    slow.latencyMicros = 3000;
    AddDrive(1, Healthy(), slow);
    Init();
    page_->show();
    QCoreApplication::processEvents();
    MarkFound(1);  // the first paint clears what no scan found
    int fixtureCloses = 0;
    int handlerCloses = 0;
    page_->Controls().closeFixtureLink = [&] { ++fixtureCloses; };
    page_->Controls().closeAutoHandler = [&] { ++handlerCloses; };
    OnBUTTONStart(*page_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_PortLaunch[1].state.load() != 1 && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(g_PortLaunch[1].state.load(), 1) << ::testing::PrintToString(Boxes());
    g_AutoHandlerConnected = 1;

    Press(IDC_QUIT);
    EXPECT_TRUE(page_->isVisible()) << "the close is posted, as a quit message";
    QCoreApplication::processEvents();
    EXPECT_FALSE(page_->isVisible());
    page_.reset();

    EXPECT_EQ(g_PortLaunch[1].state.load(), 2);
    EXPECT_EQ(PortPassFail[1].load(), 2) << "a drive stopped half-way never passes";
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(g_RunningPortMask.load(), 0u);
    EXPECT_EQ(fixtureCloses, 1);
    EXPECT_EQ(handlerCloses, 1);
}

TEST(FormatErrorTextTest, NamesTheCodeAndPadsToTwentyFiveCharacters) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x30, "30.Pretest Error"},
        {0x40, "40.Write CID Error"},
        {0x41, "41.Download ISP Error"},
        {0x80, "80.Copy Compare Error"},
        {0x90, "90.Time Out"},
        {0xA6, "A6.Format Error"},
        {0xBE, "BE.Device Over Current"},
        {0xBF, "BF.Device Not Find"},
        {0x00, "00.Un-Known Error"},
        {0x31, "31.Un-Known Error"},
    };
    for (const auto& [code, text] : cases) {
        const std::string formatted = FormatErrorText(code);
        EXPECT_EQ(formatted.size(), 25u) << code;
        EXPECT_EQ(formatted.substr(0, std::strlen(text)), text);
        EXPECT_EQ(formatted.find_first_not_of(' ', std::strlen(text)), std::string::npos);
    }
}

}  // namespace
}  // namespace runtest
