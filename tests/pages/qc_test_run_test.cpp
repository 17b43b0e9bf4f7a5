// QC right after a production run in this process, on the demo's rig: the
// QC Test page checks the drives the run has just produced against the
// kit's QC file for its configuration. Every drive the run passed passes;
// a drive whose rig makes it leave production other than it was set up
// fails exactly the item that shows it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <map>
#include <string>

#include "app/page_tab_ctrl.h"
#include "pages/qc_test_page.h"
#include "platform/usb.h"
#include "sim/kit/run_kit.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"
#include "tests/support/sim_rig.h"

namespace {

using Col = CQCTestPage::Column;

class QcAfterRunTest : public runtest::RunTest {
  protected:
    void TearDown() override {
        qc_.reset();
        platform::usb::SetBackend(nullptr);
        RunTest::TearDown();
    }

    // The demo's rig, cut to its first ports, with extra keys for some drives.
    void LoadDemoRig(int ports, const std::map<int, std::string>& extras = {}) {
        testsupport::RawIni rig = testsupport::RawIni::FromText(simkit::HealthyRigText());
        for (int port = ports + 1; port <= simkit::kRigPorts; ++port) {
            rig.RemoveSection("Drive" + std::to_string(port - 1));
        }
        for (const auto& [port, keys] : extras) {
            size_t at = 0;
            while (at < keys.size()) {
                size_t end = keys.find('\n', at);
                if (end == std::string::npos) end = keys.size();
                const std::string line = keys.substr(at, end - at);
                const size_t eq = line.find('=');
                rig.Set("Drive" + std::to_string(port - 1), line.substr(0, eq),
                        line.substr(eq + 1));
                at = end + 1;
            }
            // What the drive was left with before, where the rig gives no other.
            if (!rig.Get("Drive" + std::to_string(port - 1), "Firmware")) {
                rig.Set("Drive" + std::to_string(port - 1), "Firmware", "V1.2.0A");
            }
        }
        ASSERT_NO_FATAL_FAILURE(
            testsupport::InstallRig(rig.Text(), rig_, testsupport::RigSeams::kStorageAndUsb));
        ports_ = ports;
    }

    // A production run on every port of the rig, to its end.
    void Produce() {
        Init();
        ASSERT_FALSE(HasFatalFailure());
        for (int port = 1; port <= ports_; ++port) MarkFound(port);
        OnBUTTONStart(*page_);
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    }

    // The QC Test page as the operator uses it: scan, choose the file, QC Start.
    void CheckWithQc(const std::string& file) {
        qc_ = std::make_unique<CQCTestPage>();
        qc_->OnInitDialog();
        qc_->control<QPushButton>(CQCTestPage::IDC_SCAN_DRIVE)->click();
        auto* combo = qc_->control<QComboBox>(CQCTestPage::IDC_QC_FILE);
        combo->setCurrentIndex(combo->findText(QString::fromStdString(file)));
        ASSERT_EQ(qc_->SelectedName(), file);
        ASSERT_EQ(qc_->FileNote(), "");
        qc_->control<QPushButton>(CQCTestPage::IDC_QC_START)->click();
    }

    std::string Cell(int row, int column) const { return qc_->List().GetItemText(row, column); }
    bool Red(int row, int column) const {
        return qc_->List().GetCellBkColor(row, column) ==
               controls::GetReportColor(CQCTestPage::kRed);
    }
    std::string Row(int port) const {
        std::string text;
        for (int column = 1; column < CQCTestPage::kColumnCount; ++column) {
            text += Cell(port, column) + (Red(port, column) ? "(red)" : "") + " | ";
        }
        return text;
    }

    int ports_ = 0;
    std::unique_ptr<CQCTestPage> qc_;
};

TEST_F(QcAfterRunTest, EveryDriveTheDemoRunPassedPassesQc) {
    LoadDemoRig(simkit::kRigPorts);
    ASSERT_FALSE(HasFatalFailure());
    Produce();
    ASSERT_FALSE(HasFatalFailure());
    CheckWithQc("QCTest_512GB");
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    for (int port = 1; port <= simkit::kRigPorts; ++port) {
        ASSERT_EQ(PortStepCodes[port - 1].load(), 255u)
            << "port " << port << " failed the run with " << PortErrorCodes[port - 1].load();
        EXPECT_EQ(Cell(port, Col::kColState), "QC Pass") << "port " << port << ": " << Row(port);
    }
    // What the drives are, as the page shows them.
    EXPECT_EQ(Cell(1, Col::kColModel), "VX7093 SATA SSD 512GB" + std::string(19, ' '));
    EXPECT_EQ(Cell(1, Col::kColCapacity), std::to_string(1'000'215'216u >> 11) + " MB");
    EXPECT_EQ(Cell(1, Col::kColSata), "Gen3 (6Gb/s)");
    EXPECT_EQ(Cell(1, Col::kColNcq), "Enable");
    EXPECT_EQ(Cell(1, Col::kColDram), "64MB");
}

TEST_F(QcAfterRunTest, EachRigFaultFailsExactlyItsItem) {
    struct Fault {
        const char* keys;
        int column;
    };
    const std::map<int, Fault> faults = {
        // Drives back from an earlier production that keep their identity:
        // one of another model, one with a serial number of another lot.
        {2, {"StaleIdentity=1\nModel=VX7093 SATA SSD 256GB\nSerial=VX2600000002", Col::kColModel}},
        {3,
         {"StaleIdentity=1\nModel=VX7093 SATA SSD 512GB\nSerial=SIM0000000000003",
          Col::kColSerial}},
        {4, {"GrownBadBlocks=30", Col::kColBadBlock}},
        {5, {"CidSataSpeed=1", Col::kColSata}},
        {6, {"CapacityShortfall=2048", Col::kColCapacity}},
        {7, {"DramSetting=0xA3", Col::kColDram}},
    };
    std::map<int, std::string> extras;
    for (const auto& [port, fault] : faults) extras[port] = fault.keys;
    LoadDemoRig(8, extras);
    ASSERT_FALSE(HasFatalFailure());
    Produce();
    ASSERT_FALSE(HasFatalFailure());
    CheckWithQc("QCTest_512GB");
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());

    for (int port = 1; port <= 8; ++port) {
        const auto fault = faults.find(port);
        const int failing = fault == faults.end() ? -1 : fault->second.column;
        EXPECT_EQ(Cell(port, Col::kColState), failing < 0 ? "QC Pass" : "QC Fail")
            << "port " << port << ": " << Row(port);
        for (int column = Col::kColModel; column <= Col::kColDram; ++column) {
            EXPECT_EQ(Red(port, column), column == failing)
                << "port " << port << " column " << column << ": " << Row(port);
        }
    }
    // The bad-block column shows the count the check compared: both counts.
    EXPECT_EQ(Cell(4, Col::kColBadBlock), std::to_string(2 + 30));
    EXPECT_EQ(Cell(5, Col::kColSata), "Gen2 (3Gb/s)");
    EXPECT_EQ(Cell(6, Col::kColCapacity), std::to_string((1'000'215'216u - 2048) >> 11) + " MB");
    EXPECT_EQ(Cell(7, Col::kColDram), "128MB");
}

// The window makes the page when the tool state file asks for it, and the
// page shares the window's one scan flag with the Test page.
TEST_F(QcAfterRunTest, TheQcTestTabHoldsThePageOnTheWindowsScanFlag) {
    LoadDemoRig(1);
    ASSERT_FALSE(HasFatalFailure());
    testpage::WriteKey(dir_ / "VUV_IR/Setting.set", "OPTION", "EnRirivMode", "1");
    CPageTabCtrl host;
    host.CreatePages();
    auto* page = dynamic_cast<CQCTestPage*>(host.PageOfKind(kPageQcTest));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(host.tabText(host.count() - 1).toStdString(), "QC Test");
    auto* combo = page->control<QComboBox>(CQCTestPage::IDC_QC_FILE);
    combo->setCurrentIndex(combo->findText("QCTest_512GB"));
    ASSERT_EQ(page->SelectedName(), "QCTest_512GB");

    // While the Test page scans, the QC page neither scans nor checks.
    g_TestPageScan.running = 1;
    page->control<QPushButton>(CQCTestPage::IDC_SCAN_DRIVE)->click();
    EXPECT_EQ(PortCardFlags[1], 0);
    g_TestPageScan.running = 0;
    page->control<QPushButton>(CQCTestPage::IDC_SCAN_DRIVE)->click();
    EXPECT_EQ(g_TestPageScan.running.load(), 0);  // given back
    EXPECT_EQ(page->List().GetItemText(1, Col::kColState), "Ready");
    g_TestPageScan.running = 1;
    page->control<QPushButton>(CQCTestPage::IDC_QC_START)->click();
    ASSERT_FALSE(prompter_.shown().empty());
    EXPECT_NE(prompter_.shown().back().text.find("A drive scan is running"), std::string::npos);
    EXPECT_EQ(page->List().GetItemText(1, Col::kColState), "Ready");
    g_TestPageScan.running = 0;
}

}  // namespace
