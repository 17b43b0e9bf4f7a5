// The 8-port RDT result page on simulated drives: the detail of a port,
// its status lines, the two exclusive save settings, and the summary file
// its save button writes.
#include "pages/eight_port_rdt_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <string>

#include "devio/drive_scan.h"
#include "platform/ini.h"
#include "state/run_state.h"
#include "tests/core/engine/engine_support.h"
#include "tests/support/raw_reads.h"
#include "ui/prompter.h"

namespace {

namespace fs = std::filesystem;
using namespace eightport;
using enginetest::EngineTest;

// A test shapes profile_ and serial_ first and then calls MakePage, so that the simulated drive is
// prepared from them before the page sends it anything. Port 1 is the one port with a drive; what
// the tests expect of ports 2 and up is how the page reports an empty port.
class EightPortPageTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::error_code ec;
        // Several tests assert that this folder is absent after a refused or failed save, so one
        // left by an earlier test would fail them. The error_code overload keeps a removal that
        // fails from throwing.
        fs::remove_all(kit().folder + "/Log file/RDT", ec);
        profile_.initialState = sim::VxFwState::kIspRdt;
        profile_.rdtForm = true;
        // The file names expected below are EP01_RDT.csv and EP01_LTS.csv: the part of the serial
        // from the space on does not reach the name.
        serial_ = "EP01 Z";
    }
    // Ticking a save box writes to Setting.set, and a new page starts from that file. Without the
    // two resets the next test could begin with a box ticked, and its Press would untick it
    // instead. The page goes first, before the base class takes down what it runs on.
    void TearDown() override {
        page_.reset();
        const std::string setting = kit().folder + "/VUV_IR/Setting.set";
        platform::WritePrivateProfileString("TEST", "SaveRDTResult", "0", setting.c_str());
        platform::WritePrivateProfileString("TEST", "SaveLTSResult", "0", setting.c_str());
        EngineTest::TearDown();
    }
    // Fills the port tables by hand in place of a scan: port 1 holds a card and maps to drive 0.
    // OnInitDialog comes last because it loads the saved choices into the page.
    void MakePage() {
        Prepare();
        PortCardFlags[1] = 1;
        PortFoundFlags[1] = 1;
        PortDriveTable[1] = 0;
        page_ = std::make_unique<C8PortRDTResultPage>();
        page_->OnInitDialog();
    }
    // A real click, so a disabled button ignores it. Tests that have not scanned therefore enable
    // All Port Detail by hand before pressing it.
    void Press(int id) { QTest::mouseClick(page_->control<QAbstractButton>(id), Qt::LeftButton); }
    QColor StatusColour(int port) const {
        return page_->control<QLabel>(StatusId(port))->palette().color(QPalette::WindowText);
    }

    ui::ScriptedPrompter prompter_;
    std::unique_ptr<C8PortRDTResultPage> page_;
};

TEST_F(EightPortPageTest, AllPortDetailShowsEachPort) {
    profile_.rdt.eccFailCountThreshold = 20;
    // The three numbers are uncorrectable ECC, program and erase failures, as the detail text
    // below shows: 2, 1 and 0, in total 3. Each stays under its threshold, so the verdict is Pass.
    profile_.rdt.fails =
        sim::MakeRdtFails(profile_.geometry, profile_.rdt.firstTestedBlock, 2, 1, 0);
    MakePage();
    page_->control(IDC_ALL_PORT_DETAIL)->setEnabled(true);
    Press(IDC_ALL_PORT_DETAIL);
    EXPECT_EQ(page_->StatusText(1), "RDT Self Test Result: Pass");
    EXPECT_EQ(page_->PortStatus(1), kPassed);
    EXPECT_EQ(StatusColour(1), QColor(0, 200, 0));
    // Thresholds are printed in hex and counts in decimal: the ECC threshold of 20 set above
    // appears as 0x14.
    EXPECT_EQ(page_->DetailText(1),
              "Total Run Time:14400 Secs!!\n\n"
              "Highest Recorded Temp.:58'C\n"
              "RDT Loops is 5 in CID.\n"
              "RDT Hours is 4 in CID.\n"
              "Criteria\n****************\n"
              "ECC Fail Threshold:0x14\n"
              "Erase Fail Threshold:0xA\n"
              "Program Fail Threshold:0xA\n"
              "Total Fail Threshold:0x1E\n\n"
              "Error Breakdown\n********************\n"
              "Uncorrectable ECC Count:2\n"
              "Erase Fail Count:0\n"
              "Program Fail Count:1\n"
              "Total Fail Count:3\n");
    // No drive on the other ports: said in red, and the first port still shown.
    for (int port = 2; port <= kPorts; ++port) {
        EXPECT_EQ(page_->StatusText(port), "Drive not connected!!") << port;
        EXPECT_EQ(StatusColour(port), QColor(200, 0, 0));
    }
}

TEST_F(EightPortPageTest, DetailOfEachKindOfResult) {
    struct Case {
        const char* name;
        std::function<void(sim::VxProfile&)> setup;
        const char* status;
        // kCleared where a result was read and the verdict is Fail, kFailed where no usable result
        // could be read.
        uint8_t code;
    };
    // Each case spoils one thing in a default profile, which passes when left alone. The last one
    // shows that a stored passing verdict is not enough: counts that overrun their page turn it
    // into Fail.
    const Case cases[] = {
        {"failed", [](sim::VxProfile& p) { p.rdt.highestTemperature = 99; },
         "RDT Self Test Result: Fail", kCleared},
        {"run time 0 under its tag", [](sim::VxProfile& p) { p.rdt.runTimeTenths = 0; },
         "RDT Info is not exist !", kFailed},
        {"no tag", [](sim::VxProfile& p) { p.rdt.fault = sim::VxRdtFault::kNoSignature; },
         "RDT Info is not exist !", kFailed},
        {"result unreadable",
         [](sim::VxProfile& p) { p.rdt.fault = sim::VxRdtFault::kResultUnreadable; },
         "Read RDT Result Fail !!", kFailed},
        {"ISP block unreadable", [](sim::VxProfile& p) { p.hangOpcode = 0x12; },
         "Read ISP block Fail !!", kFailed},
        {"counts beyond its page under a passing verdict",
         [](sim::VxProfile& p) { p.rdt.fault = sim::VxRdtFault::kCountsBeyondPage; },
         "RDT Self Test Result: Fail", kCleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_.reset();
        // Lets go of the previous case's drive so that MakePage can prepare a new one from the
        // changed profile. test_ is reset before the handle is closed, and the handle is marked
        // invalid so that it is not closed a second time.
        if (handle_ != enginetest::ps::kInvalidDriveHandle) {
            test_.reset();
            enginetest::ps::CloseDrive(handle_);
            handle_ = enginetest::ps::kInvalidDriveHandle;
        }
        // Starting from a fresh profile keeps faults from piling up: the temperature of 99 would
        // otherwise carry over into the next case. It also wipes what SetUp chose, hence the two
        // lines that follow.
        profile_ = sim::VxProfile{};
        profile_.initialState = sim::VxFwState::kIspRdt;
        profile_.rdtForm = true;
        c.setup(profile_);
        MakePage();
        // Called directly to see the return value, which tells whether a result was read and not
        // whether the drive passed: a Fail verdict still returns 1.
        EXPECT_EQ(page_->ShowPortRDTResult(1), c.code == kCleared ? 1 : 0);
        EXPECT_EQ(page_->StatusText(1), c.status);
        EXPECT_EQ(page_->PortStatus(1), c.code);
        EXPECT_EQ(StatusColour(1), QColor(200, 0, 0));
    }
}

TEST_F(EightPortPageTest, SaveChoicesAreExclusiveAndKept) {
    MakePage();
    const std::string setting = kit().folder + "/VUV_IR/Setting.set";
    auto* rdtBox = page_->control<QCheckBox>(IDC_RDT_RESULT);
    auto* ltsBox = page_->control<QCheckBox>(IDC_SAVE_LTS_RESULT);
    Press(IDC_RDT_RESULT);
    EXPECT_TRUE(rdtBox->isChecked());
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(testsupport::GetPrivateProfileInt("TEST", "SaveRDTResult", -1, setting.c_str()), 1);
    Press(IDC_SAVE_LTS_RESULT);
    EXPECT_FALSE(rdtBox->isChecked());
    EXPECT_TRUE(ltsBox->isChecked());
    EXPECT_EQ(testsupport::GetPrivateProfileInt("TEST", "SaveRDTResult", -1, setting.c_str()), 0);
    EXPECT_EQ(testsupport::GetPrivateProfileInt("TEST", "SaveLTSResult", -1, setting.c_str()), 1);
    // A new page starts with what the file says.
    C8PortRDTResultPage again;
    again.OnInitDialog();
    EXPECT_EQ(again.SaveLTSResult, 1);
    EXPECT_TRUE(again.control<QCheckBox>(IDC_SAVE_LTS_RESULT)->isChecked());
    EXPECT_FALSE(again.control<QCheckBox>(IDC_RDT_RESULT)->isChecked());
    // This presses the first page's box, not the one in "again". Exclusive means at most one
    // choice: unticking the ticked box leaves both off.
    Press(IDC_SAVE_LTS_RESULT);
    EXPECT_FALSE(rdtBox->isChecked());
    EXPECT_FALSE(ltsBox->isChecked());
}

TEST_F(EightPortPageTest, SaveWritesTheRdtSummaryAsText) {
    // 21 ECC failures are one more than the threshold of 20 (0x14), so the summary ends in Fail.
    // The port still gets kPassed below, since its status then speaks of the save and not of the
    // drive.
    profile_.rdt.fails =
        sim::MakeRdtFails(profile_.geometry, profile_.rdt.firstTestedBlock, 21, 0, 0);
    MakePage();
    Press(IDC_RDT_RESULT);
    Press(IDC_SAVE_RESULT);
    EXPECT_EQ(page_->StatusText(1), "Save RDT File successs!!");
    EXPECT_EQ(page_->PortStatus(1), kPassed);
    EXPECT_EQ(page_->StatusText(2), "Open Drive Fail !!");
    // One 512-byte block, the summary and then zero bytes, written in text
    // mode: each of its 15 line feeds gains a carriage return.
    const std::string summary =
        "Total Run Time:14400 Seconds!!\r\r\n\r\r\n"
        "Highest Recorded Temperature :58\r\r\n"
        "Criteria********************\r\r\n"
        "ECC Fail Threshold:0x14\r\r\n"
        "Erase Fail Threshold:0xA\r\r\n"
        "Program Fail Threshold:0xA\r\r\n"
        "Total Fail Threshold:0x1E\r\r\n\r\r\n"
        "Error Breakdown********************\r\r\n"
        "Uncorrectable ECC Count:21\r\r\n"
        "Erase Fail Count:0\r\r\n"
        "Program Fail Count:0\r\r\n"
        "Total Fail Count:21\r\r\n"
        "RDT Self Test Result : Fail\r\r\n";
    const std::string file = ReadFile("Log file/RDT/EP01_RDT.csv");
    // ASSERT, because the padding length below is a subtraction of unsigned sizes: a file shorter
    // than the summary would wrap it to a huge count.
    ASSERT_EQ(file.size(), 512u + 15u);
    EXPECT_EQ(file, summary + std::string(file.size() - summary.size(), '\0'));
    EXPECT_TRUE(prompter_.shown().empty());
}

TEST_F(EightPortPageTest, AFailedReadLeavesNoFile) {
    profile_.hangOpcode = 0x12;
    MakePage();
    // Neither box has been pressed: the save takes the RDT path without a choice too.
    Press(IDC_SAVE_RESULT);
    EXPECT_EQ(page_->StatusText(1), "Read ISP block Fail !!");
    EXPECT_EQ(page_->PortStatus(1), kFailed);
    EXPECT_FALSE(fs::exists(kit().folder + "/Log file/RDT/EP01_RDT.csv"));
}

// The summary file is named by the drive's serial: a drive whose IDENTIFY
// cannot be read writes none rather than one under a made-up name.
TEST_F(EightPortPageTest, ADriveWithoutItsSerialWritesNoFile) {
    profile_.hangOpcode = 0x3F;
    MakePage();
    Press(IDC_SAVE_RESULT);
    EXPECT_EQ(page_->StatusText(1), "Read Identify Fail !!");
    EXPECT_EQ(page_->PortStatus(1), kFailed);
    // Not even the folder may appear, so the serial has to be read before anything is created on
    // disk.
    EXPECT_FALSE(fs::exists(kit().folder + "/Log file/RDT"));
}

// With "Save LTS Result" the save writes the LTS summary of each drive under
// "\Log file\LTS", named by its serial: one 512-byte block, the line and
// then zero bytes, written in text mode (the line's CR LF reaches the file as
// CR CR LF). A drive whose LTS never ran is said and leaves no file.
TEST_F(EightPortPageTest, SaveWritesTheLtsSummaryUnderItsOwnFolder) {
    struct Case {
        const char* name;
        bool ran;
        bool passed;
        // Run time in tenths of a second, cut to whole seconds in the file: 7205 gives 720. A
        // value of 9 gives 0 seconds, which counts as an LTS that never ran.
        uint32_t tenths;
        const char* status;
        const char* file;  // nullptr: none
    };
    const Case cases[] = {
        {"passed", true, true, 36000, "Save LTS File successs!!",
         "Run time:3600 sec     , LTS Info: Exist     , Result:Pass\r\r\n"},
        {"failed", true, false, 7205, "Save LTS File successs!!",
         "Run time:720 sec     , LTS Info: Exist     , Result:Fail\r\r\n"},
        {"under a second", true, true, 9, "LTS Info is not exist!!", nullptr},
        {"never ran", false, true, 0, "LTS Info is not exist!!", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The earlier cases write EP01_LTS.csv, which would break the check for no file in the
        // later ones.
        fs::remove_all(kit().folder + "/Log file/LTS", ec);
        page_.reset();
        if (handle_ != enginetest::ps::kInvalidDriveHandle) {
            test_.reset();
            enginetest::ps::CloseDrive(handle_);
            handle_ = enginetest::ps::kInvalidDriveHandle;
        }
        fs::remove_all(kit().folder + "/Log file/RDT", ec);
        profile_.lts = {c.ran, c.passed, c.tenths};
        MakePage();
        // The choice outlives the page in Setting.set, so from the second case on the box is
        // already ticked and another press would turn it off.
        if (!page_->control<QCheckBox>(IDC_SAVE_LTS_RESULT)->isChecked()) {
            Press(IDC_SAVE_LTS_RESULT);
        }
        ASSERT_EQ(page_->SaveLTSResult, 1);
        Press(IDC_SAVE_RESULT);
        EXPECT_EQ(page_->StatusText(1), c.status);
        // A drive whose LTS failed still gets kPassed, as its summary was saved.
        EXPECT_EQ(page_->PortStatus(1), c.file ? kPassed : kFailed);
        const std::string path = kit().folder + "/Log file/LTS/EP01_LTS.csv";
        if (c.file == nullptr) {
            EXPECT_FALSE(fs::exists(path));
        } else {
            const std::string file = ReadFile("Log file/LTS/EP01_LTS.csv");
            ASSERT_EQ(file.size(), 513u) << "512 bytes and the carriage return text mode adds";
            EXPECT_EQ(file, c.file + std::string(513 - std::strlen(c.file), '\0'));
        }
        EXPECT_FALSE(fs::exists(kit().folder + "/Log file/RDT"));
    }
}

// A port a production run holds: All Port Detail and the save say so in its
// line and send its drive nothing.
TEST_F(EightPortPageTest, APortTheRunHoldsIsLeftAloneByDetailAndSave) {
    MakePage();
    // Bit 0 stands for port 1: the mask counts from zero, the ports from one.
    g_RunningPortMask = 1u << 0;
    page_->control(IDC_ALL_PORT_DETAIL)->setEnabled(true);
    Press(IDC_ALL_PORT_DETAIL);
    EXPECT_EQ(page_->StatusText(1), RunHoldsPortText(1));
    EXPECT_EQ(page_->PortStatus(1), kFailed);
    EXPECT_EQ(page_->DetailText(1), "");
    Press(IDC_SAVE_RESULT);
    EXPECT_EQ(page_->StatusText(1), RunHoldsPortText(1));
    // The hold covers port 1 alone; the save still goes on to port 2 and gives it its own message.
    EXPECT_EQ(page_->StatusText(2), "Open Drive Fail !!");
    EXPECT_TRUE(vx().received().empty());
    EXPECT_FALSE(fs::exists(kit().folder + "/Log file/RDT"));
    // The mask is global, so it must be cleared for later tests too. The checks above are EXPECTs,
    // which let the test reach this line even when one fails; an ASSERT there could leave the port
    // held.
    g_RunningPortMask = 0;
    Press(IDC_ALL_PORT_DETAIL);
    EXPECT_EQ(page_->StatusText(1), "RDT Self Test Result: Pass");
}

TEST_F(EightPortPageTest, ScanMarksEachPort) {
    MakePage();
    Press(IDC_SCAN_DRIVE);
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    EXPECT_EQ(page_->PortStatus(1), kReady);
    EXPECT_EQ(StatusColour(1), QColor(0, 0, 200));
    EXPECT_EQ(page_->StatusText(2), "Tester not connected!");
    // Nothing enables this button by hand here: after a scan that found a drive it has to be
    // usable.
    EXPECT_TRUE(page_->control(IDC_ALL_PORT_DETAIL)->isEnabled());
    EXPECT_EQ(page_->control<QAbstractButton>(IDC_SCAN_DRIVE)->text().toStdString(), "Scan Drive");
}

}  // namespace
