// The pages beside the Test page while a production run holds a drive (its
// firmware hung inside a command and held there): selecting a tab or
// pressing a page's button sends that drive nothing and says why in the
// port's line; once the run has ended the pages reach the drive again. And a
// page's scan while the Test page scans: the window has one scan flag, and
// a Start pressed while a page scans.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "app/page_tab_ctrl.h"
#include "app/test_page_scan.h"
#include "pages/clear_smart_page.h"
#include "pages/eight_port_rdt_page.h"
#include "pages/self_test_result_page.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "tests/core/app/run_fixture.h"
#include "tests/core/app/run_page_fixture.h"
#include "tests/support/held_command.h"

namespace {

using runtest::RunTest;

class PageRunGuardTest : public RunTest {
  protected:
    void TearDown() override {
        // A run thread held in the drive is let go before the run is stopped.
        held_.reset();
        RunTest::TearDown();
    }
    static void ClickTab(CPageTabCtrl& host, int kind) {
        int slot = -1;
        for (int i = 0; i < host.PageCount(); ++i) {
            if (host.KindOfSlot(i) == kind) slot = i;
        }
        ASSERT_GE(slot, 0) << kind;
        QTest::mouseClick(host.tabBar(), Qt::LeftButton, {}, host.tabBar()->tabRect(slot).center());
        ASSERT_EQ(host.CurrentSlot(), slot);
    }
    std::unique_ptr<testsupport::HeldCommand> held_;
};

TEST_F(PageRunGuardTest, APortTheRunHoldsIsSentNothingFromTheResultPages) {
    sim::VxProfile hangs = Healthy();
    hangs.hangOpcode = 0x20;  // the run's flash-ID read never comes back
    std::shared_ptr<sim::Drive> drive = AddDrive(1, hangs);
    // The window's pages first: its own Test page clears the run's flags and
    // the scan's tables as it starts and is first drawn.
    CPageTabCtrl host;
    host.CreatePages();
    host.show();
    QCoreApplication::processEvents();
    Init();
    ASSERT_FALSE(HasFatalFailure());
    held_ = std::make_unique<testsupport::HeldCommand>(*drive);
    OnBUTTONStart(*page_);
    ASSERT_TRUE(held_->PumpUntilHeld()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(RunHoldsPort(1));
    EXPECT_EQ(g_RunningPortMask.load() & 1u, 1u) << "the run's threads are marked";

    const uint64_t sent = drive->commandCount();
    const size_t boxes = prompter_.shown().size();
    ClickTab(host, kPageSelfTestResult);
    auto* selfTest = dynamic_cast<CSelfTestResultPage*>(host.PageOfKind(kPageSelfTestResult));
    ASSERT_NE(selfTest, nullptr);
    ASSERT_EQ(selfTest->portCombo()->count(), 1);
    EXPECT_EQ(selfTest->FieldText(selftest::IDC_RESULT), RunHoldsPortText(1));
    EXPECT_TRUE(selfTest->resultNotPass());
    EXPECT_EQ(drive->commandCount(), sent);

    ClickTab(host, kPage8PortRdtResult);
    auto* eightPort = dynamic_cast<C8PortRDTResultPage*>(host.PageOfKind(kPage8PortRdtResult));
    ASSERT_NE(eightPort, nullptr);
    eightPort->OnAllPortDetail();
    EXPECT_EQ(eightPort->StatusText(1), RunHoldsPortText(1));
    EXPECT_EQ(eightPort->PortStatus(1), eightport::kFailed);
    eightPort->control<QAbstractButton>(eightport::IDC_SAVE_RESULT)->click();
    EXPECT_EQ(eightPort->StatusText(1), RunHoldsPortText(1));
    EXPECT_EQ(drive->commandCount(), sent);
    EXPECT_EQ(prompter_.shown().size(), boxes) << "the lines say it, no box";

    // The run ends: the drive is the pages' again.
    held_->Release();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_FALSE(RunHoldsPort(1));
    ClickTab(host, kPage8PortRdtResult);
    ClickTab(host, kPageSelfTestResult);
    EXPECT_GT(drive->commandCount(), sent);
    EXPECT_NE(selfTest->FieldText(selftest::IDC_RESULT), RunHoldsPortText(1));
}

// Start pressed at the Clear SMART page's scan's first pause (pressed while
// the scan's first drive command is held in the drive, so its click is
// handled where the scan next handles events): the scan holds the window's
// one scan flag, so Start refuses to run, and no drive gets commands from
// both the page's scan and a run. The flag is given back with the scan's
// end, and the next Start runs the drives.
TEST_F(PageRunGuardTest, StartAtTheClearSmartScansFirstPauseDoesNotRun) {
    std::shared_ptr<sim::Drive> drives[2] = {AddDrive(1), AddDrive(2)};
    Init();
    ASSERT_FALSE(HasFatalFailure());
    CClearSmartPage clear;
    clear.today = [](int& y, int& m, int& d) { y = 2026, m = 12, d = 13; };
    ASSERT_TRUE(clear.OnInitDialog());

    const std::thread::id window = std::this_thread::get_id();
    std::mutex mutex;
    bool fromPage[2] = {}, fromRun[2] = {};
    std::atomic<bool> pressed{false};
    int32_t flagAtPress = -1;
    for (int i = 0; i < 2; ++i) {
        drives[i]->SetBeforeCommandForTesting([&, i](const sim::CommandRecord&) {
            const bool page = std::this_thread::get_id() == window;
            {
                std::lock_guard lock(mutex);
                (page ? fromPage : fromRun)[i] = true;
            }
            if (!page || pressed.exchange(true)) return;
            QTimer::singleShot(0, page_.get(), [&] {
                flagAtPress = g_PortScanRunning.load();
                page_->control<QAbstractButton>(tp::IDC_START)->click();
            });
        });
    }
    clear.control<QAbstractButton>(CClearSmartPage::IDC_SCAN_DRIVE)->click();
    ASSERT_TRUE(pressed.load());
    // A run started at the pause would still be going: let it show itself.
    WaitRunEnd();
    for (auto& drive : drives) drive->SetBeforeCommandForTesting(nullptr);
    EXPECT_EQ(flagAtPress, 1) << "the page's scan holds the window's scan flag";
    for (int i = 0; i < 2; ++i) {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(fromPage[i]) << "port " << i + 1 << " was scanned";
        EXPECT_FALSE(fromRun[i]) << "port " << i + 1 << " got commands from a run during the scan";
    }
    EXPECT_EQ(PortPassFail[1].load(), 0) << "no run booked port 1";
    EXPECT_EQ(g_PortScanRunning.load(), 0) << "the scan gave the flag back";

    page_->control<QAbstractButton>(tp::IDC_START)->click();
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    EXPECT_EQ(PortPassFail[2].load(), 1) << RowStatus(2);
}

class PageScanFlagTest : public runpage::RunPageTest {};

// The 8P page's Scan Drive pressed while the Test page's scan waits on a
// drive: the page neither scans nor rewrites the port tables, and the Test
// page's scan keeps the flag to its end.
TEST_F(PageScanFlagTest, ThePagesScanWaitsForTheTestPagesScan) {
    LoadRig(HealthyDrive(0, "HangOpcode=0x20\nTimeoutMicrosPerSecond=0\n") + HealthyDrive(1));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Init());
    C8PortRDTResultPage eightPort;
    eightPort.OnInitDialog();
    testsupport::HeldCommand held(*rig_->drive(0));
    uint64_t sentBefore = 0, sentAfter = 0;
    int32_t flagDuring = 0;
    bool pressed = false;
    held.WhenHeld([&] {
        sentBefore = rig_->drive(1)->commandCount();
        eightPort.control<QAbstractButton>(eightport::IDC_SCAN_DRIVE)->click();
        sentAfter = rig_->drive(1)->commandCount();
        flagDuring = g_PortScanRunning.load();
        pressed = true;
        held.Release();
    });
    OnButtonScanusb(*page_);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(sentAfter, sentBefore) << "the 8P page sent the drives nothing";
    EXPECT_EQ(flagDuring, 1) << "the Test page's scan kept the flag";
    for (int port = 1; port <= eightport::kPorts; ++port) {
        EXPECT_EQ(eightPort.StatusText(port), "") << port;
    }
    // The Test page's scan ends as its own: the drive behind the hung one is ready.
    EXPECT_EQ(g_PortScanRunning.load(), 0);
    EXPECT_EQ(PortCardFlags[2], 1);
    EXPECT_NE(Cell(2, g_ColumnIndex[2]).find("Ready"), std::string::npos)
        << Cell(2, g_ColumnIndex[2]);
}

}  // namespace
