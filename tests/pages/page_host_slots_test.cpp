// The page host's slots of the VX7081 pages: with their flags set (or the
// identity-update mode) the window's tabs hold the working pages, and their
// own buttons reach the drives behind the ports.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/page_tab_ctrl.h"
#include "controls/report_list.h"
#include "legacy_engine/update_cid_scan.h"
#include "legacy_engine/update_cid_settings.h"
#include "legacy_pages/update_cid_page.h"
#include "pages/flash_diagnosis_page.h"
#include "pages/mark_bad_info_page.h"
#include "pages/pe_test_result_page.h"
#include "pages/port_combo.h"
#include "platform/fs.h"
#include "settings/quorix_binding.h"
#include "sim/kit/firmware_kit.h"
#include "state/legacy_state.h"
#include "tests/pages/vx7081_page_rig.h"

namespace {

// Factory bad blocks on CE 1 channel 1 (every plane of block 6) and mark-bad
// records of two blocks.
const char* kDiagnosedDrive =
    "BadBlocks=1:1:0:6 1:1:1:6\n"
    "MarkBadRecords=900:12:0:9:0:2:1:350:40 901:3:3:44:1:2:255:900:30\n";

class HostSlotsTest : public diagtest::Vx7081PageTest {
  protected:
    void TearDown() override {
        g_UpdateCidMode = 0;
        FreeQuorixDll();
        FreeSigningDll();
        ::unsetenv("MASTREL_HOME");
        ResetLegacyState();
        Vx7081PageTest::TearDown();
    }
    // A sample program folder, so that the Test page of the default set has
    // its configuration.
    void WriteKit() {
        std::string failure;
        ASSERT_EQ(simkit::WriteKit(dir_.path(), simkit::DefaultFirmwareKitSources(), &failure), 1)
            << failure;
        ::setenv("MASTREL_HOME", dir_.path().c_str(), 1);
    }
    static std::vector<std::string> Tabs(const CPageTabCtrl& host) {
        std::vector<std::string> tabs;
        for (int i = 0; i < host.count(); ++i) tabs.push_back(host.tabText(i).toStdString());
        return tabs;
    }
    static int SlotOf(const CPageTabCtrl& host, int kind) {
        for (int slot = 0; slot < host.PageCount(); ++slot) {
            if (host.KindOfSlot(slot) == kind) return slot;
        }
        return -1;
    }
    // The user's click on a tab.
    static void ClickTab(CPageTabCtrl& host, int kind) {
        const int slot = SlotOf(host, kind);
        ASSERT_GE(slot, 0) << kind;
        QTest::mouseClick(host.tabBar(), Qt::LeftButton, {}, host.tabBar()->tabRect(slot).center());
        ASSERT_EQ(host.CurrentSlot(), slot);
    }
};

TEST_F(HostSlotsTest, TheDiagnosisAndPeTestSlotsHoldTheirWorkingPages) {
    WriteKit();
    ASSERT_FALSE(HasFatalFailure());
    CPageTabCtrl host;
    for (int kind : {kPageFlashDiagnosis, kPageMarkBadInfo, kPagePeTestResult}) {
        host.SetPageFlag(kind, true);
    }
    host.CreatePages();
    EXPECT_EQ(Tabs(host), (std::vector<std::string>{
                              "Test", "Parameter", "ID Table", "Flash Diagnosis", "Mark BAD Info",
                              "Self Test Result", "LTS Info", "8P RDT Result", "PE Test Result"}));
    auto* diagnosis = dynamic_cast<CFlashDiagnosisPage*>(host.PageOfKind(kPageFlashDiagnosis));
    auto* markBad = dynamic_cast<CMarkBadInfoPage*>(host.PageOfKind(kPageMarkBadInfo));
    auto* peTest = dynamic_cast<CPETestResultPage*>(host.PageOfKind(kPagePeTestResult));
    ASSERT_NE(diagnosis, nullptr);
    ASSERT_NE(markBad, nullptr);
    ASSERT_NE(peTest, nullptr);
    // The pages are made at start-up; the drive is found by a scan after.
    Rig({{1, kDiagnosedDrive}});
    host.show();

    // Each page lists the port the scan found once its tab is shown, and its
    // own button reads the drive.
    ClickTab(host, kPageFlashDiagnosis);
    ASSERT_EQ(diagnosis->DiskCombo()->count(), 1);
    diagnosis->control<QAbstractButton>(CFlashDiagnosisPage::IDC_ORIGINAL_DIAGNOSIS)->click();
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(diagnosis->GridEdit(1, 1)->text(), "002");
    EXPECT_EQ(diagnosis->TotalEdit()->text(), "2");

    ClickTab(host, kPageMarkBadInfo);
    ASSERT_EQ(markBad->DiskCombo()->count(), 1);
    markBad->control<QAbstractButton>(CMarkBadInfoPage::IDC_SHOW_RESULT)->click();
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(markBad->TotalEdit()->text(), "2");
    EXPECT_FALSE(DriveOpen(1));

    ClickTab(host, kPagePeTestResult);
    auto* ports = peTest->control<PortCombo>(CPETestResultPage::IDC_PORT);
    ASSERT_NE(ports, nullptr);
    ports->showPopup();
    ports->hidePopup();
    ASSERT_EQ(ports->count(), 1);
    EXPECT_EQ(ports->currentData().toInt(), 1);
}

// A flag set twice counts once; a kind without a page is no slot.
TEST_F(HostSlotsTest, APageFlagCountsItsPageOnce) {
    WriteKit();
    ASSERT_FALSE(HasFatalFailure());
    CPageTabCtrl host;
    const int before = host.PageCount();
    host.SetPageFlag(kPageMarkBadInfo, true);
    host.SetPageFlag(kPageMarkBadInfo, true);
    host.SetPageFlag(1, true);
    EXPECT_EQ(host.PageCount(), before + 1);
    host.SetPageFlag(kPageMarkBadInfo, false);
    EXPECT_EQ(host.PageCount(), before);
    host.CreatePages();
    EXPECT_EQ(host.count(), before);
    EXPECT_EQ(host.PageOfKind(kPageMarkBadInfo), nullptr);
}

// In the identity-update mode the only tab holds the update page, and its
// Scan Drive finds the VX7081 drives.
TEST_F(HostSlotsTest, TheIdentityUpdateModeTabHoldsTheUpdatePage) {
    platform::fs::CreateDirectories(platform::fs::ProgramFolder() + "\\VUV_IR");
    ASSERT_EQ(platform::fs::WriteFileAtomic(UpdateCidStateFilePath(),
                                            "[CONTROLLER]\r\nICVersion=VX7081EN\r\n"),
              1);
    Rig({{1, "Serial=LG7900000001\nTester=None\n"}, {2, "Serial=LG7900000002\nTester=None\n"}});
    g_UpdateCidMode = 1;
    CPageTabCtrl host;
    host.CreatePages();
    EXPECT_EQ(Tabs(host), std::vector<std::string>{"Only Update CID/Identify"});
    auto* page = dynamic_cast<CUpdateCIDPage*>(host.PageOfKind(kPageUpdateCid));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Initialised()) << ::testing::PrintToString(Boxes());
    page->control<QAbstractButton>(CUpdateCIDPage::IDC_SCAN)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->List()->GetItemText(0, kCidColStatus), "Ready");
    EXPECT_EQ(page->List()->GetItemText(1, kCidColStatus), "Ready");
    EXPECT_EQ(page->List()->GetItemText(1, kCidColSerial), "LG7900000002");
}

}  // namespace
