// The assembly verification page on simulated drives that run their ISP:
// its own Scan, Bar Code and Compare All buttons, the five items and the
// drive's failures, the DRAM clock table, the details box, and the
// verification files of the DAD folder.
#include "pages/assembly_verify_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/page_tab_ctrl.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/vendor.h"
#include "pages/barcode_dlg.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_claim.h"
#include "ui/prompter.h"

namespace {

namespace ps = platform::storage;
using namespace assemblypage;

void NoWait(uint32_t) {}

// A produced drive as the rig file describes it; keys come first, so that
// they win over the defaults behind them.
std::string DriveSection(int disk, const std::string& serial, const std::string& keys = "") {
    return "[Drive" + std::to_string(disk) + "]\n" + keys +
           "Controller=VX7093\nFwState=2\nIspInstalled=1\nParameterFlag=1\n"
           "TimeoutMicrosPerSecond=0\nSectors=500118192\nModel=VX SSD 256GB\n"
           "Firmware=P1206B01\nSerial=" +
           serial + "\nTotalBadBlocks=12\nOriginalBadBlocks=2\nDramPllCode=38\n";
}

// What the drives above are verified against.
const char* kGoodFile =
    "[VERIFICATION]\nCAPACITY=500118192\nRUNTIME_BAD=20\nDDR_PLL_FREQUENCY_MHZ=200\n"
    "FW_VER=P1206B01\n";

class AssemblyPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        SetVendorSleep(NoWait);
        SettingFlags = SettingFlagsRecord{};
        g_BarcodePendingScan = 0;
        std::filesystem::create_directories(dir_ / "DAD");
    }
    void TearDown() override {
        page_.reset();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        SettingFlags = SettingFlagsRecord{};
        g_BarcodePendingScan = 0;
        platform::fs::SetProgramFolderForTesting("");
    }

    void UseRig(const std::string& text) { testsupport::InstallRig(text, rig_); }
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / ("DAD/" + name), std::ios::binary) << text;
    }
    // The bar codes come from barcodes_ unless the page's own dialog is wanted.
    void OpenPage(bool scriptedBarCode = true) {
        page_ = std::make_unique<CAssemblyVerifyPage>();
        if (scriptedBarCode) {
            page_->runBarCodeDialog = [this](char(&serials)[assembly::kPorts][kSerialChars]) {
                for (int i = 0; i < assembly::kPorts; ++i) {
                    std::strncpy(serials[i], barcodes_[i].c_str(), kSerialChars);
                }
            };
        }
        page_->OnInitDialog();
    }
    QAbstractButton* Button(int id) { return page_->control<QAbstractButton>(id); }
    void Press(int id) {
        ASSERT_TRUE(Button(id)->isEnabled()) << id;
        Button(id)->click();
    }
    // Scan, the bar codes entered, Compare All: the road an operator takes.
    void ScanEnterCompare() {
        Press(IDC_SCAN_DRIVE);
        Press(IDC_BAR_CODE);
        Press(IDC_COMPARE_ALL);
    }
    QColor StatusColour(int port) const {
        return page_->control<QLabel>(StatusId(port))->palette().color(QPalette::WindowText);
    }
    void SelectFile(const std::string& name) {
        auto* combo = page_->control<QComboBox>(IDC_INI_FILE);
        const int index = combo->findText(QString::fromStdString(name));
        ASSERT_GE(index, 0) << name;
        combo->setCurrentIndex(index);
    }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    std::string barcodes_[assembly::kPorts];
    std::unique_ptr<CAssemblyVerifyPage> page_;
};

TEST(AssemblyPllTable, EveryPairBothWaysAndNothingElse) {
    std::vector<std::pair<int, int>> pairs = {{35, 154}, {50, 8},  {60, 10},
                                              {70, 12},  {80, 14}, {100, 18}};
    for (int mhz = 105; mhz <= 200; mhz += 5) pairs.push_back({mhz, mhz / 5 - 2});
    ASSERT_EQ(pairs.size(), 26u);
    for (auto [mhz, code] : pairs) {
        EXPECT_EQ(CAssemblyVerifyPage::FrequencyToPllCode(mhz), code) << mhz;
        EXPECT_EQ(CAssemblyVerifyPage::PllCodeToFrequency(static_cast<uint8_t>(code)), mhz) << code;
    }
    // The whole frequency counts: 291 is not 35 though its low byte is.
    for (int mhz : {0, 36, 102, 201, 205, 291, 256 + 50, -35}) {
        EXPECT_EQ(CAssemblyVerifyPage::FrequencyToPllCode(mhz), 0) << mhz;
    }
    for (int code : {0, 7, 9, 17, 39, 153, 155, 255}) {
        EXPECT_EQ(CAssemblyVerifyPage::PllCodeToFrequency(static_cast<uint8_t>(code)), 0) << code;
    }
}

// The keys of an assembled drive hold what its fields hold, and no more.
TEST(AssemblyRigKeys, ValuesBeyondTheirFieldsAreRefused) {
    std::string error;
    for (const char* bad : {"TotalBadBlocks=65536\n", "OriginalBadBlocks=-1\n", "DramPllCode=256\n",
                            "DramPllCode=x\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim::Rig::FromText(std::string("[Drive2]\nController=VX7093\n") + bad, &error),
                  nullptr);
        EXPECT_NE(error.find("[Drive2]"), std::string::npos) << error;
    }
    EXPECT_NE(sim::Rig::FromText("[Drive2]\nController=VX7093\nTotalBadBlocks=65535\n"
                                 "OriginalBadBlocks=0\nDramPllCode=255\n",
                                 &error),
              nullptr)
        << error;
}

TEST_F(AssemblyPageTest, GoodDrivePassesEveryItemAndShowsItsDetails) {
    UseRig(DriveSection(0, "AV0000000001"));
    WriteFile("Line_A.ini", kGoodFile);
    barcodes_[0] = "AV0000000001";
    OpenPage();
    EXPECT_FALSE(Button(IDC_COMPARE_ALL)->isEnabled());

    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    EXPECT_EQ(page_->ResultValue(1), assembly::kReady);
    EXPECT_EQ(StatusColour(1), QColor(0, 0, 200));
    EXPECT_EQ(page_->StatusText(2), "Tester not connected!");
    EXPECT_EQ(Button(IDC_SCAN_DRIVE)->text(), "Scan Drive");
    EXPECT_TRUE(Button(IDC_COMPARE_ALL)->isEnabled());

    Press(IDC_BAR_CODE);
    EXPECT_TRUE(page_->BarcodeEntered());
    Press(IDC_COMPARE_ALL);
    EXPECT_EQ(page_->StatusText(1), "All Item Pass!");
    EXPECT_EQ(page_->ResultValue(1), assembly::kAllPassed);
    EXPECT_EQ(StatusColour(1), QColor(0, 200, 0));
    // The serial number and model name are whole IDENTIFY fields.
    const std::string details =
        "SN : AV0000000001        \n"
        "Cap : 500118192\n"
        "FW Version : P1206B01\n"
        "WWN : 0000 0000 0000 0000\n"
        "Model Name : VX SSD 256GB" +
        std::string(28, ' ') +
        "\n"
        "=======================\n"
        "Marked Bad Blk : 10\n"
        "Original Bad BLk : 2\n"
        "DDR PLL Freq : 200 MHz\n";
    EXPECT_EQ(page_->DetailText(1), details);
    // The ports without a drive say so, in red, and count nothing.
    for (int port = 2; port <= assembly::kPorts; ++port) {
        EXPECT_EQ(page_->StatusText(port), "Drive" + std::to_string(port) + " not connected!!");
        EXPECT_EQ(page_->ResultValue(port), 0);
        EXPECT_EQ(StatusColour(port), QColor(200, 0, 0));
    }
    EXPECT_TRUE(prompter_.shown().empty());
    // A new scan leaves the details of the last comparison.
    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    EXPECT_EQ(page_->DetailText(1), details);
    Press(IDC_CLEAR_SCREEN);
    EXPECT_EQ(page_->DetailText(1), "");
}

// One thing wrong at a time: the first failing item is named, and the
// result value counts the items that passed before it.
TEST_F(AssemblyPageTest, EachItemFailsOnItsOwnFault) {
    struct Case {
        const char* name;
        std::string driveKeys;
        std::string file;
        std::string barcode;
        const char* status;
        int result;
    };
    const std::string good = kGoodFile;
    auto with = [&](const std::string& key, const std::string& value) {
        std::string file = good;
        const size_t at = file.find(key + "=");
        const size_t end = file.find('\n', at);
        return file.replace(at, end - at, key + "=" + value);
    };
    const Case cases[] = {
        {"no bar code", "", good, "", "SN Compare fail !", 0},
        {"another serial", "", good, "AV0000000002", "SN Compare fail !", 0},
        {"a longer serial", "", good, "AV00000000011", "SN Compare fail !", 0},
        {"smaller drive", "Sectors=468862128\n", good, "AV0000000001", "Capacity Compare fail !",
         1},
        {"file wants more", "", with("CAPACITY", "500118193"), "AV0000000001",
         "Capacity Compare fail !", 1},
        {"older firmware", "Firmware=P1205B01\n", good, "AV0000000001", "FW Ver. Compare fail !",
         2},
        {"short version in the file", "", with("FW_VER", "P1206B"), "AV0000000001",
         "FW Ver. Compare fail !", 2},
        {"run-time bad at the limit", "TotalBadBlocks=22\n", good, "AV0000000001",
         "Runtime Bad Blk too much !", 3},
        {"fewer bad blocks than it came with", "TotalBadBlocks=1\nOriginalBadBlocks=3\n", good,
         "AV0000000001", "Runtime Bad Blk count invalid !", 3},
        {"slower DRAM", "DramPllCode=37\n", good, "AV0000000001", "DDR PLL Frequency fail !", 4},
        {"frequency matched whole", "DramPllCode=154\n", with("DDR_PLL_FREQUENCY_MHZ", "291"),
         "AV0000000001", "DDR PLL Frequency fail !", 4},
        {"frequency outside the table against code 0", "DramPllCode=0\n",
         with("DDR_PLL_FREQUENCY_MHZ", "36"), "AV0000000001", "All Item Pass!", 5},
        {"one below the limit", "TotalBadBlocks=21\n", good, "AV0000000001", "All Item Pass!", 5},
        // IDENTIFY pads the serial with blanks; the scanned code has none.
        {"short serial", "Serial=AV01\n", good, "AV01", "All Item Pass!", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_.reset();
        UseRig(DriveSection(0, "AV0000000001", c.driveKeys));
        WriteFile("Line_A.ini", c.file);
        barcodes_[0] = c.barcode;
        OpenPage();
        ScanEnterCompare();
        EXPECT_EQ(page_->StatusText(1), c.status);
        EXPECT_EQ(page_->ResultValue(1), c.result);
        EXPECT_EQ(StatusColour(1), c.result == 5 ? QColor(0, 200, 0) : QColor(200, 0, 0));
        // The details are shown whatever the verdict.
        EXPECT_NE(page_->DetailText(1).find("Cap : "), std::string::npos);
    }
}

// A parameter page the drive never filled (blank, erased, the command
// block handed back, a buffer it left as it was) holds no counts to vouch
// for: its read fails, and the drive with it; the details say why, where a
// blank, erased or echoed page once reached the comparison and failed only
// its bad-block item.
TEST_F(AssemblyPageTest, AParameterPageTheDriveNeverFilledFailsItsRead) {
    const struct {
        const char* fault;
        const char* detail;
    } cases[] = {
        {"Blank", "The reply reads blank\n"},
        {"Erased", "The reply reads erased\n"},
        // The mailbox as the command left it: its 16 bytes, then zeros.
        {"Echo", "The reply is the command block sent back\n"},
        {"Unfilled", "The reply was never filled by the drive\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        page_.reset();
        UseRig(DriveSection(0, "AV0000000001",
                            std::string("ReplyFaultOpcode=0x04\nReplyFault=") + c.fault + "\n"));
        WriteFile("Line_A.ini", kGoodFile);
        barcodes_[0] = "AV0000000001";
        OpenPage();
        ScanEnterCompare();
        EXPECT_EQ(page_->StatusText(1), "Read Parameter Page Fail !!");
        EXPECT_EQ(page_->ResultValue(1), 0);
        EXPECT_EQ(StatusColour(1), QColor(200, 0, 0));
        EXPECT_EQ(page_->DetailText(1), c.detail);
    }
}

TEST_F(AssemblyPageTest, LargeDrivesAreCountedAndShownUnsigned) {
    // 2048 GB and exactly 2^31 sectors: past what a signed count holds.
    for (const char* sectors : {"4000000000", "2147483648"}) {
        SCOPED_TRACE(sectors);
        page_.reset();
        UseRig(DriveSection(0, "AV0000000001", std::string("Sectors=") + sectors + "\n"));
        std::string file = kGoodFile;
        file.replace(file.find("500118192"), 9, sectors);
        WriteFile("Line_A.ini", file);
        barcodes_[0] = "AV0000000001";
        OpenPage();
        ScanEnterCompare();
        EXPECT_EQ(page_->StatusText(1), "All Item Pass!");
        EXPECT_NE(page_->DetailText(1).find(std::string("Cap : ") + sectors + "\n"),
                  std::string::npos)
            << page_->DetailText(1);
    }
}

// A port whose drive cannot be read says which read failed; the next port
// is still checked.
TEST_F(AssemblyPageTest, DeviceFailuresStayOnTheirPort) {
    struct Case {
        const char* name;
        std::string keys;
        const char* status;
    };
    // The table of ports is set as a scan leaves it, so that the scan's own
    // reads do not count against the faults.
    const Case cases[] = {
        {"flash ID", "FailOpcode=0x20\n", "Read Flash ID Fail !!"},
        {"not running its ISP", "ParameterFlag=0\n", "It is not ISP mode!!"},
        {"information page", "FailOpcode=0x0A\n", "Read InfoPage Fail !!"},
        {"IDENTIFY", "FailOpcode=0x3F\n", "Read ID Table Fail !!"},
        {"parameter block", "FailOpcode=0x04\n", "Read Parameter Page Fail !!"},
        {"run-time information", "FailOpcode=0x0A\nFailOnCount=2\n", "Read RDT Info Fail !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_.reset();
        UseRig(DriveSection(0, "AV0000000001", c.keys) + DriveSection(1, "AV0000000002"));
        WriteFile("Line_A.ini", kGoodFile);
        barcodes_[0] = "AV0000000001";
        barcodes_[1] = "AV0000000002";
        OpenPage();
        for (int port = 1; port <= 2; ++port) {
            PortFoundFlags[port] = PortCardFlags[port] = 1;
            PortDriveTable[port] = static_cast<uint8_t>(port - 1);
        }
        Press(IDC_BAR_CODE);
        Press(IDC_COMPARE_ALL);
        EXPECT_EQ(page_->StatusText(1), c.status);
        EXPECT_EQ(page_->ResultValue(1), 0);
        EXPECT_EQ(page_->DetailText(1), "");
        EXPECT_EQ(page_->StatusText(2), "All Item Pass!");
    }
}

// The run-time information is five sectors; the controller takes a read
// of it only whole, which is why the page reads all five.
TEST_F(AssemblyPageTest, RunTimeInformationIsReadWhole) {
    UseRig(DriveSection(0, "AV0000000001"));
    DriveHandle handle = GetHandleID(testsupport::TestClaim::OfDisk(0).pass(), 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    uint8_t block[16] = {0xF0, 0x0A, 0x00, 0x01};
    block[8] = 0x11;
    block[11] = 5;
    std::vector<uint8_t> data(2560);
    EXPECT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle, data.data(), 1024, block), 0);
    EXPECT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle, data.data(), 2560, block), 1);
    UnlockAndCloseHandle(handle);
}

TEST_F(AssemblyPageTest, SelectedFileStaysThroughRepaintsAndRefreshes) {
    UseRig(DriveSection(0, "AV0000000001"));
    WriteFile("Line_A.ini", kGoodFile);
    std::string other = kGoodFile;
    other.replace(other.find("500118192"), 9, "1000215216");
    WriteFile("Line_B.ini", other);
    // The name is all but the extension, dots and all.
    WriteFile("Line.v2.ini", kGoodFile);
    std::filesystem::create_directories(dir_ / "DAD/Old.ini");
    barcodes_[0] = "AV0000000001";
    OpenPage();
    auto* combo = page_->control<QComboBox>(IDC_INI_FILE);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Line.v2");

    SelectFile("Line_B");
    page_->show();
    page_->repaint();
    page_->ListVerificationFiles();  // the page host does this when the tab is shown
    EXPECT_EQ(page_->SelectedFile(), "Line_B");
    ScanEnterCompare();
    EXPECT_EQ(page_->StatusText(1), "Capacity Compare fail !");

    SelectFile("Line.v2");
    Press(IDC_COMPARE_ALL);
    EXPECT_EQ(page_->StatusText(1), "All Item Pass!");
}

TEST_F(AssemblyPageTest, FolderAndFileErrorsAreShownAndThePageGoesOn) {
    UseRig(DriveSection(0, "AV0000000001"));
    std::filesystem::remove_all(dir_ / "DAD");
    OpenPage();
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, "Fail to find any Assembly Verification INI folder");
    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "Ready!");

    std::filesystem::create_directories(dir_ / "DAD");
    page_->ListVerificationFiles();
    ASSERT_EQ(prompter_.shown().size(), 2u);
    EXPECT_EQ(prompter_.shown()[1].text, "Find no any Assembly Verification INI Files");

    // Compare All with no file says so and leaves the ports as they were.
    Press(IDC_COMPARE_ALL);
    ASSERT_EQ(prompter_.shown().size(), 4u);
    EXPECT_NE(prompter_.shown()[2].text.find("Can't find the Assembly Verification INI file"),
              std::string::npos);
    EXPECT_EQ(page_->StatusText(1), "Ready!");

    // A file that vanished after it was listed: the same, and the list is
    // brought up to date.
    WriteFile("Line_A.ini", kGoodFile);
    page_->ListVerificationFiles();
    std::filesystem::remove(dir_ / "DAD/Line_A.ini");
    const size_t before = prompter_.shown().size();
    Press(IDC_COMPARE_ALL);
    EXPECT_EQ(prompter_.shown().size(), before + 2);
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    for (int id : {IDC_SCAN_DRIVE, IDC_BAR_CODE, IDC_COMPARE_ALL, IDC_CLEAR_SCREEN}) {
        EXPECT_TRUE(Button(id)->isEnabled()) << id;
    }
}

TEST_F(AssemblyPageTest, WorkOrderModeSkipsTheSerialAndNamesTheFirmware) {
    SettingFlags.ENABLEPNYZUDEDI = 1;
    UseRig(DriveSection(0, "AV0000000001"));
    WriteFile("Line_A.ini", kGoodFile);
    OpenPage();
    EXPECT_TRUE(Button(IDC_BAR_CODE)->isHidden());
    Press(IDC_SCAN_DRIVE);
    // The scan that found a controller is what opens Compare All here.
    Press(IDC_COMPARE_ALL);
    EXPECT_EQ(page_->StatusText(1), "All Item Pass!");
    // A produced drive's system data carries its marker where a plain
    // firmware has blanks.
    EXPECT_EQ(page_->DetailText(1).rfind("It is NOT Normal F.W.\nSN : AV0000000001        \n", 0),
              0u)
        << page_->DetailText(1);
}

TEST_F(AssemblyPageTest, BarCodeOpensCompareOnlyWithAnEntry) {
    UseRig(DriveSection(0, "AV0000000001"));
    WriteFile("Line_A.ini", kGoodFile);
    OpenPage();
    Press(IDC_BAR_CODE);
    EXPECT_FALSE(page_->BarcodeEntered());
    EXPECT_FALSE(Button(IDC_COMPARE_ALL)->isEnabled());
    barcodes_[2] = "AV0000000003";
    Press(IDC_BAR_CODE);
    EXPECT_TRUE(page_->BarcodeEntered());
    EXPECT_TRUE(Button(IDC_COMPARE_ALL)->isEnabled());
}

// Bar Code opens the bar-code dialog itself; what the operator enters there
// for each port is what Compare All holds the drive to.
TEST_F(AssemblyPageTest, TheBarCodeDialogsEntriesAreWhatTheDrivesAreComparedWith) {
    UseRig(DriveSection(0, "AV0000000001") + DriveSection(1, "AV0000000002"));
    WriteFile("Line_A.ini", kGoodFile);
    OpenPage(/*scriptedBarCode=*/false);
    Press(IDC_SCAN_DRIVE);
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CBarCodeDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        sawDialog = true;
        // Port 2 gets a serial that is not its drive's.
        for (const char* serial : {"AV0000000001", "AV0000000009"}) {
            dialog->EntryField()->setText(serial);
            dialog->OnOK();
        }
        dialog->control<QLineEdit>(barcode::IDC_LOG_FOLDER)
            ->setText(QString::fromStdString(dir_.path()));
        dialog->control<QPushButton>(barcode::IDC_FINISH)->click();
        if (dialog->isVisible()) dialog->reject();
    });
    Press(IDC_BAR_CODE);
    ASSERT_TRUE(sawDialog);
    EXPECT_TRUE(page_->BarcodeEntered());
    Press(IDC_COMPARE_ALL);
    EXPECT_EQ(page_->StatusText(1), "All Item Pass!");
    EXPECT_EQ(page_->StatusText(2), "SN Compare fail !");
}

TEST_F(AssemblyPageTest, MouseMovesScanOnceAndAgainWhenTheBarCodeAsks) {
    UseRig(DriveSection(0, "AV0000000001"));
    WriteFile("Line_A.ini", kGoodFile);
    OpenPage();
    page_->show();
    auto move = [&] {
        QMouseEvent event(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page_.get(), &event);
    };
    move();
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    Press(IDC_CLEAR_SCREEN);
    EXPECT_EQ(page_->StatusText(1), "");
    move();
    EXPECT_EQ(page_->StatusText(1), "");

    // The request alone scans only with ENABLEPNYMODE.
    g_BarcodePendingScan = 1;
    move();
    EXPECT_EQ(page_->StatusText(1), "");
    SettingFlags.ENABLEPNYMODE = 1;
    move();
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    EXPECT_EQ(g_BarcodePendingScan, 0);
}

// A drive in a test fixture that asks for the wake-up: the fixture's port
// numbers it, the wake-up brings it into vendor mode, and it is compared
// like any other.
TEST_F(AssemblyPageTest, AFixturesDriveIsWokenAndCompared) {
    UseRig(DriveSection(0, "AV0000000001",
                        "Letter=E\nBridge=Fixture\nBridgePort=2\nConfigByte497=8\n"));
    WriteFile("Line_A.ini", kGoodFile);
    barcodes_[1] = "AV0000000001";
    OpenPage();
    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "Tester not connected!");
    EXPECT_EQ(page_->StatusText(2), "Ready!");
    Press(IDC_BAR_CODE);
    Press(IDC_COMPARE_ALL);
    EXPECT_EQ(page_->StatusText(2), "All Item Pass!");
}

TEST_F(AssemblyPageTest, ScanOfAnEmptyRigLeavesCompareClosed) {
    UseRig("");
    WriteFile("Line_A.ini", kGoodFile);
    OpenPage();
    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "Tester not connected!");
    EXPECT_FALSE(Button(IDC_COMPARE_ALL)->isEnabled());
}

// A drive a production run holds is compared by nobody else: its line says
// so and its drive is sent nothing; the other ports are compared.
TEST_F(AssemblyPageTest, CompareAllLeavesAPortTheRunHoldsAlone) {
    UseRig(DriveSection(0, "AV0000000001") + DriveSection(1, "AV0000000002"));
    WriteFile("Line_A.ini", kGoodFile);
    barcodes_[0] = "AV0000000001";
    barcodes_[1] = "AV0000000002";
    OpenPage();
    Press(IDC_SCAN_DRIVE);
    Press(IDC_BAR_CODE);
    rig_->drive(0)->SetCommandLog(true);
    g_PortLaunch[1].state = 1;
    Press(IDC_COMPARE_ALL);
    EXPECT_EQ(page_->StatusText(1), RunHoldsPortText(1));
    EXPECT_EQ(page_->ResultValue(1), 0);
    EXPECT_EQ(page_->DetailText(1), "");
    EXPECT_EQ(page_->StatusText(2), "All Item Pass!");
    EXPECT_TRUE(rig_->drive(0)->CommandLog().empty());
    // No scan while the run holds a drive: it would open it between the
    // run's commands.
    Press(IDC_SCAN_DRIVE);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_NE(prompter_.shown()[0].text.find("production run"), std::string::npos);
    EXPECT_TRUE(rig_->drive(0)->CommandLog().empty());
}

// The page's scan takes the window's one scan flag: while the Test page's
// scan holds it the page starts none.
TEST_F(AssemblyPageTest, ScanWaitsWhileTheTestPagesScanHoldsTheFlag) {
    UseRig(DriveSection(0, "AV0000000001"));
    OpenPage();
    rig_->drive(0)->SetCommandLog(true);
    g_PortScanRunning = 1;
    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "");
    EXPECT_TRUE(rig_->drive(0)->CommandLog().empty());
    EXPECT_EQ(g_PortScanRunning.load(), 1);
    g_PortScanRunning = 0;
    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    EXPECT_EQ(g_PortScanRunning.load(), 0);
}

// In the assembly mode the page host's only tab holds the page, and its
// buttons reach the drives.
TEST_F(AssemblyPageTest, TheAssemblyModeTabHoldsTheWorkingPage) {
    UseRig(DriveSection(0, "AV0000000001"));
    WriteFile("Line_A.ini", kGoodFile);
    struct ModeGuard {
        ModeGuard() { g_AssemblyVerifyMode = 1; }
        ~ModeGuard() { g_AssemblyVerifyMode = 0; }
    } mode;
    CPageTabCtrl host;
    host.CreatePages();
    ASSERT_EQ(host.count(), 1);
    EXPECT_EQ(host.tabText(0).toStdString(), "Assembly Verification");
    auto* page = dynamic_cast<CAssemblyVerifyPage*>(host.PageOfKind(kPageAssemblyVerify));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->SelectedFile(), "Line_A");
    page->control<QAbstractButton>(IDC_SCAN_DRIVE)->click();
    EXPECT_EQ(page->StatusText(1), "Ready!");
}

}  // namespace
