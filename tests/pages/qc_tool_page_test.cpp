// The QC Tool page on simulated finished drives: its own Scan Drive and QC
// Start buttons, the row each drive gets, a drive that differs in one value
// failing exactly that item, read failures, the checks it refuses to run,
// its QC Setting dialog and the fixed-port file.
#include "pages/qc_tool_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/usb_port_map.h"
#include "devio/vendor.h"
#include "pages/qc_checks.h"
#include "pages/qc_tool_setting_dlg.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

namespace ps = platform::storage;
using namespace qctool;
using qcfile::QcDialect;
using qcfile::QcSettings;

void NoWait(uint32_t) {}

// What the good drives are, and the QC file that says so.
constexpr const char* kModel = "VX SSD 8GB";
constexpr const char* kFirmware = "P1206B01";
constexpr uint64_t kSectors = 1 << 24;  // 8 GB: the default list's index 5

QcSettings GoodSettings() {
    QcSettings s;
    s.Dialect = QcDialect::kTool;
    for (int i = 0; i < qcfile::kToolItemCount; ++i) s.Items.Item[i] = 1;
    qcfile::SetModelName(s.Config, kModel);
    qcfile::SetSerialNumber(s.Config, "SN10##");
    qcfile::SetFwVersion(s.Config, kFirmware);
    s.Config.BadBlockLimit = 300;  // the drives report 256
    s.Config.SataSpeed = 2;
    s.Config.DiskSizeType = 0;
    s.Config.Capacity = 5;
    s.Config.DramSize = 2;  // 64 MB, as the board carries
    s.FlashMode = 1;
    s.Config.Ncq = 0;
    return s;
}

class QcToolPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        SetVendorSleep(NoWait);
        SettingFlags = SettingFlagsRecord{};
        g_MPRunning = 0;
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        SaveQc("Good", GoodSettings());
    }
    void TearDown() override {
        page_.reset();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        SettingFlags = SettingFlagsRecord{};
        g_MPRunning = 0;
        platform::fs::SetProgramFolderForTesting("");
    }

    void SaveQc(const std::string& name, const QcSettings& s) {
        std::filesystem::create_directories(dir_ / "QC");
        std::string failure;
        ASSERT_EQ(qcfile::SaveQcSettings(dir_ / ("QC/" + name + ".ini"), s, &failure), 1)
            << failure;
    }

    static sim::VxProfile Finished() {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        profile.parameterFlag = true;
        return profile;
    }
    static sim::DriveConfig Config(int disk) {
        sim::DriveConfig config;
        config.sectors = kSectors;
        config.model = kModel;
        config.serial = "SN" + std::to_string(1000 + disk);
        config.firmware = kFirmware;
        config.timeoutMicrosPerSecond = 0;
        return config;
    }
    // A finished drive on disk `disk` (the scan puts disk n on port n + 1).
    void AddDrive(int disk, sim::VxProfile profile = Finished(),
                  sim::DriveConfig config = Config(-1)) {
        if (config.serial == Config(-1).serial) config = Config(disk);
        rig_->Add(disk, std::make_shared<sim::Drive>(config,
                                                     std::make_unique<sim::VxController>(profile)));
    }

    void OpenPage() {
        page_ = std::make_unique<CQCToolPage>();
        ASSERT_EQ(page_->OnInitDialog(), 1);
    }
    void Press(int id) {
        auto* button = page_->control<QPushButton>(id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    void Select(const std::string& name) {
        QComboBox* combo = page_->FileCombo();
        const int i = combo->findText(QString::fromStdString(name));
        ASSERT_GE(i, 0) << name;
        combo->setCurrentIndex(i);
    }
    std::string Cell(int row, int column) const { return page_->List()->GetItemText(row, column); }
    QColor Text(int row, int column) const { return page_->List()->GetCellTextColor(row, column); }
    QColor Back(int row, int column) const { return page_->List()->GetCellBkColor(row, column); }
    static QColor Colour(int index) { return controls::GetReportColor(index); }
    // The columns of a row whose background is red.
    std::vector<int> RedColumns(int row) const {
        std::vector<int> red;
        for (int c = 2; c < kColumnCount; ++c) {
            if (Back(row, c) == Colour(kRed)) red.push_back(c);
        }
        return red;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<sim::Rig> rig_;
    std::unique_ptr<CQCToolPage> page_;
    ui::ScriptedPrompter prompter_;
};

TEST_F(QcToolPageTest, ItOpensOnTheFirstFileAndShowsItsValues) {
    SaveQc("Idema", [] {
        QcSettings s = GoodSettings();
        s.Config.DiskSizeType = 1;
        s.Config.Capacity = 1;
        s.FlashMode = 0;
        s.Items.Item[0] = 0;
        return s;
    }());
    OpenPage();
    EXPECT_EQ(page_->List()->realColumnCount(), kColumnCount);
    EXPECT_EQ(page_->List()->GetItemCount(), 9);
    EXPECT_EQ(Cell(8, 0), "Port 8");
    ASSERT_EQ(page_->FileCombo()->count(), 2);
    EXPECT_EQ(page_->SelectedName(), "Good");
    EXPECT_EQ(Cell(0, 1), "Good.ini");
    EXPECT_EQ(Cell(0, 2), kModel);
    EXPECT_EQ(Cell(0, 6), "6Gb");
    EXPECT_EQ(Cell(0, 7), "8GB");
    EXPECT_EQ(Cell(0, 8), "64MB");
    EXPECT_EQ(Cell(0, 9), "DDR");
    EXPECT_EQ(Back(0, 5), Colour(kPaleYellow));
    EXPECT_EQ(Text(0, 5), Colour(kBlue));
    // Values show whether or not their item is checked.
    Select("Idema");
    EXPECT_EQ(Cell(0, 1), "Idema.ini");
    EXPECT_EQ(Cell(0, 2), kModel);
    EXPECT_EQ(Cell(0, 7), "32GB");
    EXPECT_EQ(Cell(0, 9), "SDR");
    // Without the fixed-port mode there is no "Fix Usb Port".
    EXPECT_TRUE(page_->control(CQCToolPage::IDC_FIX_USB_PORT)->isHidden());
    EXPECT_TRUE(prompter_.shown().empty());
}

TEST_F(QcToolPageTest, WithNoQcFolderItSaysSoAndStaysUsable) {
    std::filesystem::remove_all(dir_ / "QC");
    OpenPage();
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, "Can't find QC Setting Folder [QC]");
    EXPECT_EQ(prompter_.shown()[0].caption, "FAIL");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "QC")) << "the page does not make the folder";
    // QC Start with no file is refused, whatever the drives.
    AddDrive(0);
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    Press(CQCToolPage::IDC_QC_START);
    ASSERT_EQ(prompter_.shown().size(), 2u);
    EXPECT_NE(prompter_.shown()[1].text.find("No QC setting file is selected"), std::string::npos);
    EXPECT_EQ(Cell(1, 1), "Ready!") << "the rows stay as the scan left them";
}

TEST_F(QcToolPageTest, AScanWithoutAControllerLeavesQcStartDisabled) {
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    EXPECT_FALSE(page_->control(CQCToolPage::IDC_QC_START)->isEnabled());
    EXPECT_TRUE(page_->control(CQCToolPage::IDC_QC_SETTING)->isEnabled());
    EXPECT_EQ(page_->control<QPushButton>(CQCToolPage::IDC_SCAN_DRIVE)->text(), "Scan Drive");
    EXPECT_EQ(Cell(1, 1), "Tester not connected!");
    EXPECT_EQ(Text(1, 1), Colour(kGrey));
}

// The page's own buttons on finished drives: every item checked passes.
TEST_F(QcToolPageTest, GoodDrivesPassEveryItem) {
    AddDrive(0);
    AddDrive(1);
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(Cell(1, 1), "Ready!");
    EXPECT_EQ(Text(1, 1), Colour(kBlue));
    Press(CQCToolPage::IDC_QC_START);
    EXPECT_TRUE(prompter_.shown().empty()) << prompter_.shown().front().text;
    for (int port : {1, 2}) {
        EXPECT_EQ(Cell(port, 1), "QC Pass") << port;
        EXPECT_EQ(Text(port, 1), Colour(kGreen));
        EXPECT_TRUE(RedColumns(port).empty()) << ::testing::PrintToString(RedColumns(port));
        EXPECT_EQ(Text(port, 2), Colour(kNavy));
    }
    EXPECT_EQ(Cell(1, 2), std::string(kModel) + std::string(40 - std::strlen(kModel), ' '));
    EXPECT_EQ(Cell(2, 3), "SN1001              ");
    EXPECT_EQ(Cell(1, 4), kFirmware);
    EXPECT_EQ(Cell(1, 5), "256");
    EXPECT_EQ(Cell(1, 6), "6Gb");
    EXPECT_EQ(Cell(1, 7), "8192 MB");
    EXPECT_EQ(Cell(1, 8), "64MB");
    EXPECT_EQ(Cell(1, 9), "DDR");
    EXPECT_EQ(Cell(1, 10), "Disable");
    EXPECT_EQ(Cell(3, 1), "Drive3 not connected!!");
    EXPECT_EQ(Text(3, 1), Colour(kGrey));
}

// One value of one drive differs from the file: that item, and only it, fails.
TEST_F(QcToolPageTest, EachSingleFaultFailsExactlyItsItem) {
    struct Fault {
        const char* name;
        int column;
        std::function<void(sim::VxProfile&, sim::DriveConfig&, QcSettings&)> apply;
    };
    const Fault faults[] = {
        {"model name", 2, [](auto&, auto& c, auto&) { c.model = "VX SSD 8G"; }},
        {"serial number", 3, [](auto&, auto& c, auto&) { c.serial = "SX1000"; }},
        {"serial number length", 3, [](auto&, auto& c, auto&) { c.serial = "SN10001"; }},
        {"firmware version", 4, [](auto&, auto& c, auto&) { c.firmware = "P1206B02"; }},
        {"bad blocks", 5, [](auto& p, auto&, auto&) { p.parameterValue = 300; }},
        {"SATA speed", 6, [](auto& p, auto&, auto&) { p.cidSataSpeed = 1; }},
        {"SATA speed expected", 6, [](auto&, auto&, auto& s) { s.Config.SataSpeed = 1; }},
        {"capacity", 7, [](auto&, auto& c, auto&) { c.sectors = kSectors + 2048; }},
        {"capacity list", 7, [](auto&, auto&, auto& s) { s.Config.Capacity = 6; }},
        {"DRAM size", 8, [](auto& p, auto&, auto&) { p.dramSetting = 0xA3; }},
        {"flash mode", 9, [](auto& p, auto&, auto&) { p.flashDdr = false; }},
        {"NCQ", 10, [](auto&, auto&, auto& s) { s.Config.Ncq = 1; }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        sim::VxProfile profile = Finished();
        sim::DriveConfig config = Config(0);
        QcSettings settings = GoodSettings();
        f.apply(profile, config, settings);
        SaveQc("Good", settings);
        AddDrive(0, profile, config);
        AddDrive(1);  // a good drive beside it
        OpenPage();
        Press(CQCToolPage::IDC_SCAN_DRIVE);
        Press(CQCToolPage::IDC_QC_START);
        const bool driveFault = settings.Config.SataSpeed == 2 && settings.Config.Ncq == 0 &&
                                settings.Config.Capacity == 5;
        EXPECT_EQ(Cell(1, 1), "QC Fail");
        EXPECT_EQ(Text(1, 1), Colour(kRed));
        EXPECT_EQ(RedColumns(1), std::vector<int>{f.column});
        // A fault of the drive leaves its neighbour passing.
        if (driveFault) {
            EXPECT_EQ(Cell(2, 1), "QC Pass");
        }
        page_.reset();
    }
}

// A parameter page the drive answers without filling it (blank or erased,
// with good status) holds no bad-block count: the bad-block item fails and
// its cell says why, where a blank page once passed as a drive without a
// bad block; the drive beside it passes.
// A parameter page the drive never filled (blank, erased, the command
// block handed back, a buffer it left as it was) holds no bad-block count:
// its read fails the drive, and the next drive goes on.
TEST_F(QcToolPageTest, AParameterPageTheDriveNeverFilledFailsItsRead) {
    for (const sim::VxReplyFault fault : {sim::VxReplyFault::kBlank, sim::VxReplyFault::kErased,
                                          sim::VxReplyFault::kEcho, sim::VxReplyFault::kUnfilled}) {
        SCOPED_TRACE(sim::ReplyFaultName(fault));
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        sim::VxProfile profile = Finished();
        profile.replyFaultOpcode = 0x04;
        profile.replyFault = fault;
        AddDrive(0, profile);
        AddDrive(1);
        OpenPage();
        Press(CQCToolPage::IDC_SCAN_DRIVE);
        Press(CQCToolPage::IDC_QC_START);
        EXPECT_EQ(Cell(1, 1), "Read Parameter Page Fail !!");
        EXPECT_EQ(Cell(1, 5), "");
        EXPECT_EQ(Cell(2, 1), "QC Pass");
        EXPECT_EQ(Cell(2, 5), "256");
        page_.reset();
    }
}

// A CID page the drive answers without filling it holds no settings: its
// read fails with the cause beside it, where a blank page once passed NCQ
// off and the SATA speed at 6 Gb. The drive beside it passes.
TEST_F(QcToolPageTest, ACidPageTheDriveDidNotFillFailsItsRead) {
    const struct {
        sim::VxReplyFault fault;
        const char* cause;
    } cases[] = {{sim::VxReplyFault::kBlank, "reply reads blank"},
                 {sim::VxReplyFault::kEcho, "reply is the command block sent back"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        sim::VxProfile profile = Finished();
        profile.replyFaultOpcode = 0x0A;  // the CID read, and the pretest page after it
        profile.replyFault = c.fault;
        AddDrive(0, profile);
        AddDrive(1);
        QcSettings speedAndNcq = GoodSettings();
        for (int i = 0; i < qcfile::kToolItemCount; ++i) speedAndNcq.Items.Item[i] = 0;
        speedAndNcq.Items.Item[4] = 1;
        speedAndNcq.Items.Item[8] = 1;
        SaveQc("SpeedAndNcq", speedAndNcq);
        OpenPage();
        Select("SpeedAndNcq");
        Press(CQCToolPage::IDC_SCAN_DRIVE);
        Press(CQCToolPage::IDC_QC_START);
        EXPECT_EQ(Cell(1, 1), "Read ISP Buffer Fail !!");
        EXPECT_EQ(Cell(1, 2), c.cause);
        for (int column = 3; column <= 10; ++column) EXPECT_EQ(Cell(1, column), "") << column;
        EXPECT_EQ(Cell(2, 1), "QC Pass");
        page_.reset();
    }
}

// Drives whose firmware states their size by the flash geometry: 17,067
// blocks of a super block of 6 dies x 64 pages x 64 sectors are 200 GiB,
// which the market rounding makes a 120 GB drive. A drive reporting one CE
// field with an interleave shift of 1 has 2 CEs: 6 dies, even.
TEST_F(QcToolPageTest, DrivesSizedByTheirGeometryAreJudgedOnTheirShiftedDies) {
    auto sizedByGeometry = [](int ces, uint8_t shift, uint32_t blocks) {
        sim::VxProfile profile = Finished();
        profile.capacityByGeometry = true;
        profile.interleaveShift = shift;
        profile.geometry.channels = 3;
        profile.geometry.ces = ces;
        profile.geometry.planes = 2;
        profile.geometry.pageBytes = 16384;
        profile.geometry.pagesPerBlock = 64;
        profile.geometry.blocksPerPlane = blocks;
        return profile;
    };
    const struct {
        const char* name;
        int ces;
        uint8_t shift;
        uint32_t blocks;
        uint64_t sectors;
        bool passes;
    } drives[] = {
        {"2 CEs told as 1 shifted by 1", 2, 1, 17'067, 234'441'648, true},
        {"the same sized by the 15/16 rule", 2, 1, 17'067, 365'326'416, false},
        {"2 CEs told as 2", 2, 0, 17'067, 234'441'648, true},
        // Three dies are odd: the 15/16 rule, 187 GB.
        {"1 CE, 3 channels", 1, 0, 34'134, 365'326'416, true},
    };
    for (int d = 0; d < 4; ++d) {
        sim::DriveConfig config = Config(d);
        config.sectors = drives[d].sectors;
        AddDrive(d, sizedByGeometry(drives[d].ces, drives[d].shift, drives[d].blocks), config);
    }
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    Press(CQCToolPage::IDC_QC_START);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(drives[d].name);
        const int port = d + 1;
        EXPECT_EQ(Cell(port, 1), drives[d].passes ? "QC Pass" : "QC Fail");
        EXPECT_EQ(RedColumns(port), drives[d].passes ? std::vector<int>{} : std::vector<int>{7});
        EXPECT_EQ(Cell(port, 7), CapacityText(static_cast<uint32_t>(drives[d].sectors)));
    }
}

TEST_F(QcToolPageTest, AnUncheckedItemPassesWhateverItsValue) {
    QcSettings s = GoodSettings();
    s.Items.Item[0] = 0;  // model name
    s.Items.Item[6] = 0;  // DRAM size
    SaveQc("Good", s);
    sim::VxProfile profile = Finished();
    profile.dramSetting = 0xA7;
    sim::DriveConfig config = Config(0);
    config.model = "OTHER";
    AddDrive(0, profile, config);
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    Press(CQCToolPage::IDC_QC_START);
    EXPECT_EQ(Cell(1, 1), "QC Pass");
    EXPECT_EQ(Cell(1, 8), "2GB");
}

// A read that fails names itself in the row; the next port is still checked.
TEST_F(QcToolPageTest, AReadFailureIsShownAndTheNextPortGoesOn) {
    const struct {
        const char* name;
        int failOpcode;
        uint32_t onCount;
        bool parameterFlag;
        const char* shows;
    } cases[] = {
        {"flash ID", 0x20, 1, true, "Read Flash ID Fail !!"},
        {"not ISP", -1, 1, false, "It is not ISP mode!!"},
        {"CID", 0x0A, 1, true, "Read ISP Buffer Fail !!"},
        {"pretest header", 0x0A, 2, true, "Read PretestHeader Fail !!"},
        {"IDENTIFY", 0x3F, 1, true, "Read ID Table Fail !!"},
        {"parameter", 0x04, 1, true, "Read Parameter Page Fail !!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        AddDrive(0);
        AddDrive(1);
        OpenPage();
        Press(CQCToolPage::IDC_SCAN_DRIVE);
        ASSERT_EQ(Cell(1, 1), "Ready!");
        // Swapped for one that fails from here on, on the port the scan found.
        sim::VxProfile profile = Finished();
        profile.failOpcode = c.failOpcode;
        profile.failOnCount = c.onCount;
        profile.parameterFlag = c.parameterFlag;
        AddDrive(0, profile);
        Press(CQCToolPage::IDC_QC_START);
        EXPECT_EQ(Cell(1, 1), c.shows);
        EXPECT_EQ(Text(1, 1), Colour(kRed));
        EXPECT_EQ(Cell(1, 2), "") << "the row's values are cleared";
        EXPECT_EQ(Cell(2, 1), "QC Pass");
        page_.reset();
    }
}

// A drive a production run holds is read by nobody else: its line says so
// in red and its drive is sent nothing; the other ports are checked.
TEST_F(QcToolPageTest, QcStartLeavesAPortTheRunHoldsAlone) {
    AddDrive(0);
    AddDrive(1);
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    rig_->drive(0)->SetCommandLog(true);
    g_RunningPortMask = 1u << 0;
    Press(CQCToolPage::IDC_QC_START);
    EXPECT_TRUE(prompter_.shown().empty());
    EXPECT_EQ(Cell(1, 1), RunHoldsPortText(1));
    EXPECT_EQ(Text(1, 1), Colour(kRed));
    EXPECT_EQ(Cell(2, 1), "QC Pass");
    EXPECT_TRUE(rig_->drive(0)->CommandLog().empty());
    g_RunningPortMask = 0;
    Press(CQCToolPage::IDC_QC_START);
    EXPECT_EQ(Cell(1, 1), "QC Pass");
}

// QC Start handles the window's events between two ports: Scan Drive, QC
// Start and the file pressed then find the page held, the next drive gets
// nothing from them and every row ends with its own verdict.
TEST_F(QcToolPageTest, TheControlsWaitUntilQcStartHasDoneTheLastPort) {
    AddDrive(0);
    AddDrive(1);
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    bool pressed = false;
    bool enabled[3] = {true, true, true};
    uint64_t sentBefore = 0, sentAfter = 0;
    rig_->drive(0)->SetBeforeCommandForTesting([&](const sim::CommandRecord&) {
        if (pressed) return;
        pressed = true;
        // Runs at the pause before port 2.
        QTimer::singleShot(0, page_.get(), [&] {
            enabled[0] = page_->control(CQCToolPage::IDC_SCAN_DRIVE)->isEnabled();
            enabled[1] = page_->control(CQCToolPage::IDC_QC_START)->isEnabled();
            enabled[2] = page_->FileCombo()->isEnabled();
            sentBefore = rig_->drive(1)->commandCount();
            page_->OnButtonScanDrive();
            page_->OnButtonQCStart();
            page_->OnButtonFixUsbPort();
            sentAfter = rig_->drive(1)->commandCount();
        });
    });
    Press(CQCToolPage::IDC_QC_START);
    ASSERT_TRUE(pressed);
    QCoreApplication::processEvents();
    EXPECT_FALSE(enabled[0]);
    EXPECT_FALSE(enabled[1]);
    EXPECT_FALSE(enabled[2]);
    EXPECT_EQ(sentAfter, sentBefore);
    EXPECT_TRUE(prompter_.shown().empty()) << prompter_.shown().front().text;
    for (int port : {1, 2}) EXPECT_EQ(Cell(port, 1), "QC Pass") << port;
    EXPECT_EQ(Cell(0, 1), "Good.ini");
    EXPECT_TRUE(page_->control(CQCToolPage::IDC_SCAN_DRIVE)->isEnabled());
    EXPECT_TRUE(page_->control(CQCToolPage::IDC_QC_START)->isEnabled());
    EXPECT_TRUE(page_->FileCombo()->isEnabled());
}

// A scan while the Test page's scan holds the window's one scan flag (or
// while a production run uses the drives) starts nothing.
TEST_F(QcToolPageTest, ScanWaitsForTheWindowsScanFlagAndAProductionRun) {
    AddDrive(0);
    OpenPage();
    rig_->drive(0)->SetCommandLog(true);
    g_PortScanRunning = 1;
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(g_PortScanRunning.load(), 1) << "the Test page's scan keeps it";
    EXPECT_EQ(Cell(1, 1), "");
    g_PortScanRunning = 0;
    g_MPRunning = 1;
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(Cell(1, 1), "");
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_NE(prompter_.shown()[0].text.find("production run"), std::string::npos);
    EXPECT_TRUE(rig_->drive(0)->CommandLog().empty());
    g_MPRunning = 0;
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(g_PortScanRunning.load(), 0) << "given back";
    EXPECT_EQ(Cell(1, 1), "Ready!");
}

// A QC Test file takes ITEM7, ITEM8 and CAPACITY for other things: the QC
// Tool does not check by it, and says why.
TEST_F(QcToolPageTest, QcStartRefusesAFileItWouldMisread) {
    QcSettings testFile;
    testFile.Dialect = QcDialect::kTest;
    testFile.Items.Item[6] = 1;
    testFile.Config.Capacity = 3;
    SaveQc("FromQcTest", testFile);
    AddDrive(0);
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    Select("FromQcTest");
    Press(CQCToolPage::IDC_QC_START);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_NE(prompter_.shown()[0].text.find("QC Test page"), std::string::npos)
        << prompter_.shown()[0].text;
    EXPECT_EQ(Cell(1, 1), "Ready!");
    // The file is read afresh at QC Start: one removed since is refused too.
    Select("Good");
    std::filesystem::remove(dir_ / "QC/Good.ini");
    Press(CQCToolPage::IDC_QC_START);
    ASSERT_EQ(prompter_.shown().size(), 2u);
    EXPECT_NE(prompter_.shown()[1].text.find("Can't find"), std::string::npos);
}

// A file with every item off would pass every drive: refused, by the rule
// and words of the QC Test page.
TEST_F(QcToolPageTest, AFileThatChecksNoItemIsRefused) {
    QcSettings nothing = GoodSettings();
    for (int i = 0; i < qcfile::kToolItemCount; ++i) nothing.Items.Item[i] = 0;
    SaveQc("Nothing", nothing);
    sim::DriveConfig other = Config(0);
    other.model = "OTHER";
    AddDrive(0, Finished(), other);
    OpenPage();
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    Select("Nothing");
    Press(CQCToolPage::IDC_QC_START);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, qccheck::NothingCheckedText("Nothing.ini"));
    EXPECT_NE(prompter_.shown()[0].text.find("Nothing.ini checks no item"), std::string::npos);
    EXPECT_EQ(Cell(1, 1), "Ready!") << "no drive was judged";
}

TEST_F(QcToolPageTest, QcSettingSavesANewFileAndSelectsIt) {
    OpenPage();
    page_->runSettingDialog = [this](CQCToolSettingDlg& dlg) {
        EXPECT_EQ(dlg.LoadedPath(), dir_.path() + "\\QC\\Good.ini");
        dlg.control<QComboBox>(CQCToolSettingDlg::IDC_COMBO_NCQ)->setCurrentIndex(1);
        prompter_.queuePath(dir_ / "QC/Line 7 NCQ");
        dlg.control<QPushButton>(ui::IDOK)->click();
        return dlg.result();
    };
    Press(CQCToolPage::IDC_QC_SETTING);
    EXPECT_EQ(page_->SelectedName(), "Line 7 NCQ");
    EXPECT_EQ(page_->FileCombo()->currentText(), "Line 7 NCQ");
    EXPECT_EQ(Cell(0, 1), "Line 7 NCQ.ini");
    EXPECT_EQ(Cell(0, 10), "Enable");
    EXPECT_EQ(Cell(0, 2), kModel) << "the rest as the file it opened on";

    // Cancelled, nothing changes.
    page_->runSettingDialog = [](CQCToolSettingDlg&) { return int(QDialog::Rejected); };
    Select("Good");
    Press(CQCToolPage::IDC_QC_SETTING);
    EXPECT_EQ(page_->SelectedName(), "Good");
}

TEST_F(QcToolPageTest, AFixedPortFolderThatCannotBeMadeLeavesThePageUsable) {
    dir_.write("VUV_IR/Setting.set", "[FUNCTION]\r\nENABLESORTUSB=1\r\n");
    // The drive-letter folders cannot be made under a file.
    dir_.write("drives", "not a folder");
    AddDrive(0);
    OpenPage();
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(prompter_.shown()[0].text.rfind("Can't create ", 0), 0u);
    EXPECT_FALSE(page_->control(CQCToolPage::IDC_FIX_USB_PORT)->isEnabled());
    Press(CQCToolPage::IDC_SCAN_DRIVE);
    Press(CQCToolPage::IDC_QC_START);
    EXPECT_EQ(Cell(1, 1), "QC Pass");
}

TEST_F(QcToolPageTest, TheFixedPortFileIsMadeWhenMissingAndReadWhenThere) {
    dir_.write("VUV_IR/Setting.set",
               "[FUNCTION]\r\nENABLESORTUSB=1\r\n[FIXUSBPORT]\r\nPortInfo_RootPath=D\r\n");
    OpenPage();
    EXPECT_TRUE(prompter_.shown().empty());
    EXPECT_FALSE(page_->control(CQCToolPage::IDC_FIX_USB_PORT)->isHidden());
    EXPECT_EQ(page_->FixedPortFile(), "D:\\VRX_Port_Info\\FixUsbPort.set");
    EXPECT_TRUE(platform::fs::Exists(page_->FixedPortFile()));
    page_.reset();
    platform::WritePrivateProfileString("INITIAL", "PORTINDEX3", "7",
                                        "D:\\VRX_Port_Info\\FixUsbPort.set");
    OpenPage();
    EXPECT_EQ(UsbPortSlotTable[3], 7u);
    EXPECT_EQ(UsbPortSlotTable[0], 0u);
}

}  // namespace

namespace {

// "Fix Usb Port" writes the slots back after its scan: every slot, so that a
// port taken off the fixture does not come back from a stale key.
TEST_F(QcToolPageTest, FixUsbPortWritesEverySlotBack) {
    dir_.write("VUV_IR/Setting.set", "[FUNCTION]\r\nENABLESORTUSB=1\r\n");
    const std::string file = "C:\\VRX_Port_Info\\FixUsbPort.set";
    platform::fs::CreateDirectories("C:\\VRX_Port_Info");
    platform::WritePrivateProfileString("INITIAL", "PORTINDEX3", "7", file.c_str());
    platform::WritePrivateProfileString("INITIAL", "PORTINDEX4", "8", file.c_str());
    OpenPage();
    ASSERT_EQ(UsbPortSlotTable[3], 7u);
    // The port of slot 3 left the fixture since.
    UsbPortSlotTable[3] = 0;
    Press(CQCToolPage::IDC_FIX_USB_PORT);
    for (int slot = 0; slot < 16; ++slot) {
        const std::string key = "PORTINDEX" + std::to_string(slot);
        char text[16] = {};
        testsupport::GetPrivateProfileString("INITIAL", key.c_str(), "missing", text, sizeof text,
                                             file.c_str());
        EXPECT_EQ(std::string(text), std::to_string(UsbPortSlotTable[slot])) << key;
    }
    EXPECT_EQ(UsbPortSlotTable[3], 0u) << "no USB device took the slot again";
}

}  // namespace
