// The device detail window of a port: the step and error lines of its last
// run, and the analyses that read the port's simulated drive again, for
// healthy and faulty drives; and the window as the Test page opens it on a
// right-click after a real run.
#include "pages/device_detail_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/test_page_controls.h"
#include "tests/core/app/run_fixture.h"

namespace {

using runtest::RunTest;
namespace ps = platform::storage;

// Fragments that must appear in this order.
::testing::AssertionResult InOrder(const std::string& report,
                                   const std::vector<std::string>& fragments) {
    size_t at = 0;
    for (const std::string& fragment : fragments) {
        const size_t found = report.find(fragment, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure()
                   << "missing after offset " << at << ": \"" << fragment << "\" in\n"
                   << report;
        }
        at = found + fragment.size();
    }
    return ::testing::AssertionSuccess();
}

TEST(DeviceDetailLinesTest, TheReportNamesTheStepAndExplainsTheError) {
    struct Case {
        uint32_t step;
        uint32_t error;
        const char* lines;
    };
    const Case cases[] = {
        {0x30, 0x04,
         "STEP : Pretest Procedure  (0x30)\r\nERROR : Find error from DRAM data.  (0x04)\r\n\r\n"},
        {0x42, 0x03, "STEP : Download MPISP  (0x42)\r\nERROR : Not MPISP Mode.  (0x03)\r\n\r\n"},
        {0x12, 0x06, "ERROR : Check CardSize Mismatch.  (0x06)\r\n\r\n"},  // prescan: no step line
        {0x25, 0xB7,
         "STEP : Authentication Unlock  (0x25)\r\nERROR : Check Intel Flash  Fail.  "
         "(0xB7)\r\n\r\n"},
        {0xF0, 0xC4,
         "Case : VEDido TimeOut Setting  (0xF0)\r\nERROR : Authentication Unlock CMD Fail.  "
         "(0xC4)\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.step << "/" << c.error);
        CDeviceDetailDlg dialog;
        dialog.row = 4;
        dialog.stepCode = c.step;
        dialog.errorCode = c.error;
        dialog.statusText = "Fail";
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.windowTitle(), "[ Port - 5 ]");
        // The analyses that some codes add follow these lines.
        EXPECT_EQ(dialog.ReportBytes().rfind(c.lines, 0), 0u) << dialog.ReportBytes();
        EXPECT_EQ(dialog.control<QPlainTextEdit>(devdetail::IDC_STATUS_TEXT)->toPlainText(),
                  "Fail");
    }
}

TEST(DeviceDetailLinesTest, ClosingHidesTheWindowAndTellsTheOwnerItsRow) {
    CDeviceDetailDlg dialog;
    dialog.row = 7;
    dialog.errorCode = 0x06;
    int told = -1;
    dialog.onClosed = [&](int row) { told = row; };
    dialog.OnInitDialog();
    dialog.show();
    dialog.reject();
    EXPECT_EQ(told, 7);
    EXPECT_FALSE(dialog.isVisible());
}

class DeviceDetailTest : public RunTest {
  protected:
    void TearDown() override {
        g_RunningPortMask = 0;
        SettingFlags.AllowSLCNum = SettingFlags.FrontBlockAddress = 0;
        SettingFlags.B16 = SettingFlags.OnlyCheckIfB16MixedFlash = 0;
        RunTest::TearDown();
    }

    // The port's report as the window builds it for these codes.
    std::string Report(int port, uint32_t step, uint32_t error, bool b16Flash = false) {
        CDeviceDetailDlg dialog;
        dialog.row = port - 1;
        dialog.stepCode = step;
        dialog.errorCode = error;
        dialog.configPath = ConfigFile();
        std::memcpy(dialog.selectedFlashId, enginekit::SharedKit().flashId, 6);
        dialog.flashB16B17 = b16Flash;
        dialog.OnInitDialog();
        // What the operator sees is the same text.
        QString shown = QString::fromStdString(dialog.ReportBytes());
        shown.replace("\r\n", "\n");
        EXPECT_EQ(QString::fromStdString(dialog.ReportText()), shown);
        return dialog.ReportBytes();
    }

    // One vendor operation on the port's drive, as the run sent it.
    void Send(int port, const std::function<int(CmdStatus*, DriveHandle)>& operation) {
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(port - 1));
        ASSERT_NE(handle, ps::kInvalidDriveHandle);
        CmdStatus status{};
        EXPECT_EQ(operation(&status, handle), 1);
        ps::CloseDrive(handle);
    }
    void RunPretest(int port) {
        Send(port, [](CmdStatus* s, DriveHandle h) { return RunPretestCmd(s, h, kTransportScsi); });
    }
    // A drive in MPISP whose pretest has run with this result.
    void AddPretestedDrive(int port, uint8_t result,
                           const std::function<void(sim::VxProfile&)>& change = {}) {
        sim::VxProfile profile = Healthy();
        profile.initialState = sim::VxFwState::kMpisp;
        profile.pretestResult = result;
        if (change) change(profile);
        AddDrive(port, profile);
        RunPretest(port);
    }
    sim::VxProfile Produced() {
        sim::VxProfile profile = Healthy();
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        return profile;
    }
};

// The pretest's records, each read from the drive's memory and shown on the
// physical die: the drive names CH1/CE0 (position 1) as the failing die.
TEST_F(DeviceDetailTest, APretestFailureIsExplainedFromTheDrivesMemory) {
    SetConfig("TestWriteMinSpeed", "150", "CID");
    struct Case {
        uint8_t result;
        uint32_t step;
        std::vector<std::string> fragments;
    };
    const Case cases[] = {
        {0x11,
         0x31,
         {"<<<<< Pretest ERROR Analysis >>>>> \r\n\r\n(0x11) : TrainADJ Fail! \r\n\r\n",
          "CE0  0xF0  0x1C  0xF0  0xF0  \r\n", "( Ch1, Ce0 )  =  0x1C\r\n"}},
        {0x0F,
         0x10,
         {"<<<<< Prescan ERROR Analysis >>>>> \r\n\r\n",
          "(0x0F) : TrainADJ WCmdQHalt fail.  CH:1, CE:0 \r\n\r\n"}},
        {0x21, 0x30, {"(0x21) : Particular Slot Empty. \r\n\r\n  CH:1, CE:0 \r\n\r\n"}},
        {0x15,
         0x30,
         {"Fail Die : CH=1, CE=0 \r\n\r\n", "--- Fail Retry Table information for this die ---",
          "0000  0D  14  1B  22", "03F0  "}},
        {0x44,
         0x31,
         {"--- Test Speed requirment: 150MB/S ---", "CE0  210  095  210  210  \r\n",
          "CE1  210  210  210  210  \r\nCE2  000  000  000  000  "}},
        {0x41, 0x31, {"Maybe swich mode fail!\r\nPlease turn on 'Force IM Set Feature'"}},
        {0x01, 0x30, {"(0x01) : DRAM Training Fail! \r\n\r\n"}},
    };
    int port = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.result));
        AddPretestedDrive(port, c.result);
        const std::string report = Report(port, c.step, 0x04);
        EXPECT_TRUE(InOrder(report, c.fragments));
        EXPECT_EQ(report.find("Can't"), std::string::npos) << report;
        ++port;
    }
    // The training record carries one failing die; nothing else is listed.
    const std::string adj = Report(1, 0x31, 0x04);
    EXPECT_EQ(adj.find("( Ch", adj.find("( Ch1, Ce0 )") + 1), std::string::npos) << adj;
}

// Too much bad: the bitmap the pretest left, with the front-block table
// when its settings ask for it.
TEST_F(DeviceDetailTest, TooMuchBadShowsTheBadPlanesOfEachDie) {
    // The sample drive's factory bad blocks: CH0/CE0 plane 1, CH2/CE1 plane 0.
    AddPretestedDrive(1, 0, [](sim::VxProfile& p) { p.dieBadBlockLimit = 0; });
    ASSERT_EQ(Vx(1).profile().factoryBad.size(), 2u);
    SettingFlags.AllowSLCNum = 1;
    SettingFlags.FrontBlockAddress = 500;
    const std::string report = Report(1, 0x31, 0x04);
    EXPECT_TRUE(InOrder(
        report, {"(0x13) : Too Much Bad! \r\n\r\n",
                 "--- Total Plane Bad Block numbers for each channel and ce ---",
                 "CE0   0001   0000   0000   0000   \r\n", "CE1   0000   0000   0001   0000   \r\n",
                 "Allow SLC Number = 1,  Front Block Address = 500\r\n",
                 "CE0   0001   0000   0000   0000\r\n", "CE1   0000   0000   0001   0000\r\n"}));

    // A front-block limit the dies stay under prints no second table.
    SettingFlags.AllowSLCNum = 2;
    EXPECT_EQ(Report(1, 0x31, 0x04).find("Allow SLC Number"), std::string::npos);
}

TEST_F(DeviceDetailTest, APretestAnalysisThatCannotReadTheDriveSaysWhy) {
    struct Case {
        const char* name;
        int failOpcode;
        uint32_t failOnCount;
        const char* text;
    };
    const Case cases[] = {
        {"flash ID", 0x20, 1, "Read FlashID fail. \r\nCan't analysis error condition."},
        {"configuration sector", 0x2A, 1,
         "Fail to read DRAM Data. \r\nCan't more analysis error condition."},
        {"pretest record", 0x2A, 2,
         "Fail to read DRAM Data. \r\nCan't more analysis error condition."},
    };
    int port = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddPretestedDrive(port, 0x11, [&](sim::VxProfile& p) {
            p.failOpcode = c.failOpcode;
            p.failOnCount = c.failOnCount;
        });
        const std::string report = Report(port, 0x31, 0x04);
        EXPECT_TRUE(
            InOrder(report, {"ERROR : Find error from DRAM data.  (0x04)\r\n\r\n", c.text}));
        EXPECT_EQ(report.find("AdjTrain"), std::string::npos) << report;
        ++port;
    }
    // No drive behind the port at all.
    EXPECT_TRUE(
        InOrder(Report(9, 0x31, 0x04), {"Open handle fail. \r\nCan't analysis error condition."}));
}

// A running port's drive is in the middle of its sequence: the window reads
// nothing from it.
TEST_F(DeviceDetailTest, APortThatIsRunningIsNotReadAgain) {
    AddPretestedDrive(1, 0x11);
    Vx(1).SetReceivedLog(true);
    g_RunningPortMask = 1u << 0;
    const std::string report = Report(1, 0x31, 0x04);
    EXPECT_NE(report.find("Port is running now. \r\nCan't analysis error condition."),
              std::string::npos)
        << report;
    EXPECT_TRUE(Vx(1).received().empty());
}

// The run holds a port from the moment its thread takes it (before the
// process-wide mask is set) and while Start has it waiting for its turn.
TEST_F(DeviceDetailTest, APortTheRunHoldsInAnyWayIsNotReadAgain) {
    AddDrive(1, Produced());
    Vx(1).SetReceivedLog(true);
    const std::function<void()> holds[] = {
        [] { g_PortLaunch[1].state = 1; },
        [] {
            g_PortLaunch[1].state = 0;
            g_MPRunning = 1;
        },
    };
    for (const auto& hold : holds) {
        hold();
        EXPECT_TRUE(InOrder(Report(1, 0xFF, 0x00),
                            {"Port is running now. \r\nCan't analysis error condition."}));
        EXPECT_TRUE(Vx(1).received().empty());
        ResetRunState();
    }
    // A port whose run has ended is read.
    g_PortLaunch[1].state = 2;
    EXPECT_EQ(Report(1, 0xFF, 0x00).find("Port is running now."), std::string::npos);
    EXPECT_FALSE(Vx(1).received().empty());
}

// The flash-ID table of the drive by channel, two CEs a line, after the
// user's flash choice when one is made.
TEST_F(DeviceDetailTest, TheFlashIdAnalysisLaysTheTableOutByChannel) {
    sim::VxProfile profile = Produced();
    profile.absentDies = {1};  // CE0 CH1: no die
    AddDrive(1, profile);
    const uint8_t* id = enginekit::SharedKit().flashId;
    char idText[40];
    std::snprintf(idText, sizeof idText, "%02X %02X %02X %02X %02X %02X", id[0], id[1], id[2],
                  id[3], id[4], id[5]);
    char chosen[64];
    std::snprintf(chosen, sizeof chosen,
                  "Select ID :  0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X", id[0], id[1],
                  id[2], id[3], id[4], id[5]);
    CDeviceDetailDlg dialog;
    dialog.row = 0;
    std::memcpy(dialog.selectedFlashId, id, 6);
    dialog.flashSelectionActive = true;
    dialog.flashMakerIndex = 6;
    dialog.flashLayoutMask = 0x0301;  // CE0, CH0 and CH1
    std::string report;
    dialog.AnalyzeFlashID(report);
    const std::string both = std::string(idText) + "  /  " + idText;
    EXPECT_TRUE(InOrder(
        report,
        {"<<<<< Flash ID Content Aanlysis >>>>> \r\n\r\n", "Select Maker : Micron(0x2C/0xB5)\r\n",
         "Select CE : CE0  \r\n", "Select CH : CH0  CH1  \r\n", std::string(chosen) + "\r\n\r\n",
         "---- Channel 0,  Total CE count = 2 ----\r\n", " CE (0-1) : " + both + "\r\n",
         " CE (2-3) : 00 00 00 00 00 00  /  00 00 00 00 00 00\r\n",
         "---- Channel 1,  Total CE count = 1 ----\r\n",
         " CE (0-1) : 00 00 00 00 00 00  /  " + std::string(idText),
         "---- Channel 3,  Total CE count = 2 ----\r\n"}));

    // No choice made: the table alone.
    dialog.flashSelectionActive = false;
    report.clear();
    dialog.AnalyzeFlashID(report);
    EXPECT_EQ(report.find("Select"), std::string::npos) << report;
    EXPECT_EQ(report.rfind("<<<<< Flash ID Content Aanlysis >>>>> \r\n\r\n---- Channel 0", 0), 0u);

    // Failures: each its line, and nothing sent to a running port.
    const std::pair<std::function<void()>, const char*> failures[] = {
        {[] { g_RunningPortMask = 1u << 0; },
         "Port is running now. \r\nCan't analysis FlashID buffer.\r\n"},
        {[&] {
             g_RunningPortMask = 0;
             dialog.row = 8;  // no drive behind port 9
         },
         "Open handle fail. \r\nCan't analysis FlashID buffer.\r\n"},
    };
    for (const auto& [setUp, text] : failures) {
        setUp();
        Vx(1).SetReceivedLog(true);
        report.clear();
        dialog.AnalyzeFlashID(report);
        EXPECT_EQ(report, text);
        EXPECT_TRUE(Vx(1).received().empty());
    }
    sim::VxProfile refuses = Produced();
    refuses.failOpcode = 0x20;
    AddDrive(2, refuses);
    dialog.row = 1;
    report.clear();
    dialog.AnalyzeFlashID(report);
    EXPECT_EQ(report, "Read fail. \r\nCan't analysis FlashID buffer.\r\n");
}

TEST(DeviceDetailLinesTest, TheFirstIdIsPlacedAtTheSelectedPositionOnlyWhenAsked) {
    uint8_t table[32];
    for (int i = 0; i < 32; ++i) table[i] = static_cast<uint8_t>(i + 1);
    uint8_t same[32];
    std::memcpy(same, table, sizeof same);
    CDeviceDetailDlg dialog;
    dialog.selectedChannel = 2;
    dialog.selectedCe = 3;
    dialog.PlaceFirstIdAtSelectedPosition(table);
    EXPECT_EQ(std::memcmp(table, same, sizeof table), 0) << "not asked";
    dialog.placeFirstIdEnabled = true;
    dialog.PlaceFirstIdAtSelectedPosition(table);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(table[i], i == 2 + 3 * 8 ? 1 : 0) << i;
    // A position past the table leaves it as it was.
    std::memcpy(table, same, sizeof table);
    dialog.selectedChannel = 0;
    dialog.selectedCe = 4;
    dialog.PlaceFirstIdAtSelectedPosition(table);
    EXPECT_EQ(std::memcmp(table, same, sizeof table), 0);
}

TEST_F(DeviceDetailTest, TheCapacitorTimerOfTheLastBackupCapTest) {
    struct Case {
        const char* name;
        bool fails;
        int failOpcode;
        const char* text;
    };
    const Case cases[] = {
        {"capacitor gave up", true, -1, "Cap Timer = 3 ms"},
        {"capacitor held", false, -1, "Cap Timer = 42 ms (Backup Cap Test Result is Pass)"},
        {"result refused", true, 0x1E,
         "Read Backup Cap Test result fail. \r\nCan't analysis error condition."},
    };
    int port = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile = Produced();
        profile.backupCapFails = c.fails;
        // The run's test is taken; a refusing firmware fails the result read after it.
        profile.failOpcode = c.failOpcode;
        profile.failOnCount = 2;
        AddDrive(port, profile);
        Send(port, [](CmdStatus* s, DriveHandle h) {
            uint8_t reply[512];
            return BackupCapTestCmd(s, h, 0, reply, sizeof reply, kTransportScsi);
        });
        const std::string report = Report(port, 0x54, 0x2B);
        EXPECT_EQ(report, std::string("STEP : Backup Cap Test  (0x54)\r\n"
                                      "ERROR : Backup Cap Test Result is Fail.  (0x2B)\r\n\r\n") +
                              c.text);
        ++port;
    }
}

TEST_F(DeviceDetailTest, MixedGradeDiesOnTheDieMap) {
    // Not a B16/B17 flash: the grade bytes the MP package measured.
    AddPretestedDrive(1, 0, [](sim::VxProfile& p) {
        p.otherGradeDies[5] = {0x2C, 0xC4, 0xE5, 0x32, 0xAA, 0x00};
    });
    EXPECT_TRUE(
        InOrder(Report(1, 0x07, 0x70), {"ERROR : Flash Mixed Different Grade.  (0x70)\r\n\r\n",
                                        "Different Grade Die :\r\nCH1 CE1\r\n"}));
    AddPretestedDrive(2, 0);
    const std::string even = Report(2, 0x07, 0x70);
    EXPECT_EQ(even.substr(even.size() - 33), "(0x70)\r\n\r\nDifferent Grade Die :\r\n")
        << "no die listed";

    // A B16/B17 flash: the die information of the Micron dies.
    sim::VxProfile mixed = Produced();
    mixed.otherGradeDies[6] = {0x2C, 0xC4, 0xE5, 0x32, 0xAB, 0x00};
    AddDrive(3, mixed);
    const std::string b16 = Report(3, 0x24, 0x70, true);
    EXPECT_TRUE(InOrder(b16, {"CH/CE Die Map :\r\n", "CE0   O      O      O      O\r\n",
                              "CE1   O      O      O      O\r\n",
                              "CE2   X      X      X      X\r\n", "Different Grade Die :\r\n",
                              "CE0   2CC4E532AA    2CC4E532AA    2CC4E532AA    2CC4E532AA    \r\n",
                              "CE1   2CC4E532AA    2CC4E532AA    2CC4E532AB    2CC4E532AA    \r\n",
                              "CE2   FFFFFFFFF0",
                              "\u201C"
                              "FFFFFFFFF0 means CHx/CEx no flash\r\n"}));

    sim::VxProfile refusing = Produced();
    refusing.failOpcode = 0xDE;
    AddDrive(4, refusing);
    EXPECT_TRUE(
        InOrder(Report(4, 0x24, 0x70, true),
                {"(0x70)\r\n\r\nRead Die information fail. \r\nCan't analysis error condition."}));
}

// A passed port (and any error without its own text) totals the bad blocks
// of the firmware's record, read from the drive's flash.
TEST_F(DeviceDetailTest, BadBlockTotalsOfAProducedDrive) {
    AddDrive(1, Produced());
    const std::string report = Report(1, 0xFF, 0x00);
    EXPECT_EQ(report.rfind("<< Total bad block numbers for each channel and CE >>\r\n\r\n", 0), 0u)
        << report;
    // Two planes: CH0/CE0 lost plane 1 of a block, CH2/CE1 plane 0.
    EXPECT_TRUE(InOrder(report, {"(All-Plane)\r\nCE0    001   000   000   000   \r\n"
                                 "CE1    000   000   001   000   \r\n"
                                 "CE2    ---    ---    ---    ---    \r\n",
                                 "(Plane-0)\r\nCE0    000   000   000   000   \r\n"
                                 "CE1    000   000   001   000   \r\n",
                                 "(Plane-1)\r\nCE0    001   000   000   000   \r\n"
                                 "CE1    000   000   000   000   \r\n",
                                 "(Plane-3)\r\nCE0    000   000   000   000   \r\n"}));
    EXPECT_EQ(Report(1, 0x60, 0x1A), "STEP : Verify Disksize  (0x60)\r\n" + report)
        << "an error without text gets the same totals";

    // With B16 and the B16 mixed check on, a pass shows the die map too.
    SettingFlags.B16 = 1;
    SettingFlags.OnlyCheckIfB16MixedFlash = 1;
    EXPECT_TRUE(InOrder(Report(1, 0xFF, 0x00, true), {"(Plane-3)", "CH/CE Die Map :\r\n"}));
}

TEST_F(DeviceDetailTest, BadBlockTotalsThatCannotBeReadSayWhy) {
    struct Case {
        const char* name;
        std::function<void(sim::VxProfile&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"not ISP firmware", [](sim::VxProfile& p) { p.initialState = sim::VxFwState::kMpisp; },
         "Read Parameter information Fail. \r\nCan't analysis error condition."},
        {"flash ID refused", [](sim::VxProfile& p) { p.failOpcode = 0x20; },
         "Read FlashID fail. \r\nCan't analysis error condition."},
        {"record unreadable", [](sim::VxProfile& p) { p.failOpcode = 0x12; },
         "Read TotalBad information Fail !!\r\nCan't analysis error condition."},
        // The record's pages end below where they start: nothing to size a buffer with.
        {"end before first page", [](sim::VxProfile& p) { p.superBlockTablePage = 100; },
         "TotalBad array Size Fail!!\r\nCan't analysis error condition."},
        {"no page geometry", [](sim::VxProfile& p) { p.geometry.pageBytes = 2048; },
         "Can't get SectorsPerPage information !!\r\nCan't analysis error condition."},
    };
    int port = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile = Produced();
        c.change(profile);
        AddDrive(port, profile);
        EXPECT_EQ(Report(port, 0xFF, 0x00), c.text);
        ++port;
    }
}

// The operator's road: a run with one drive whose pretest fails on AdjTrain,
// then a right-click on that port's row of the Test page.
TEST_F(DeviceDetailTest, ARightClickAfterARunExplainsThePortsPretestFailure) {
    AddDrive(1);
    sim::VxProfile failing = Healthy();
    failing.pretestResult = 0x11;
    failing.pretestFailDie = 6;  // CH2/CE1
    AddDrive(2, failing);
    testpage::WriteKey(dir_ / "VUV_IR/Setting.set", "INITIAL", "LISTNO", "FullProduction");
    ASSERT_TRUE(testpage::OpenTestPage(page_));
    page_->RunState().portStartStaggerMs = 20;
    page_->RunState().portPollMs = 5;
    page_->show();
    page_->control<QAbstractButton>(tp::IDC_SCAN)->click();
    page_->control<QAbstractButton>(tp::IDC_START)->click();
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(PortStepCodes[0].load(), 255u) << RowStatus(1);
    ASSERT_EQ(PortErrorCodes[1].load(), 0x04u) << RowStatus(2);

    controls::CReportListCtrl* list = page_->PortList();
    const QPoint at = list->visualRect(list->model()->index(1, 1)).center();
    QMouseEvent click(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &click);

    CDeviceDetailDlg* detail = page_->Controls().PortDetail(1);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->windowTitle(), "[ Port - 2 ]");
    EXPECT_EQ(
        detail->control<QPlainTextEdit>(devdetail::IDC_STATUS_TEXT)->toPlainText().toStdString(),
        RowStatus(2));
    EXPECT_TRUE(InOrder(detail->ReportText(),
                        {"ERROR : Find error from DRAM data.  (0x04)\n\n",
                         "<<<<< Pretest ERROR Analysis >>>>> \n\n(0x11) : TrainADJ Fail! \n\n",
                         "CE1  0xF0  0xF0  0x1C  0xF0  \n", "( Ch2, Ce1 )  =  0x1C\n"}));
}

}  // namespace
