// The QC Tool, assembly and Clear SMART pages on drives in a multi-port
// fixture: each page's Scan Drive wakes a port's drive by the fixture's
// status, the knock reads and power cycles of the port, asking the status
// again after every TEST UNIT READY that fails; and the QC and 8P RDT pages
// refuse a fixture in the fixed-USB-port mode.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/report_list.h"
#include "pages/assembly_verify_page.h"
#include "pages/clear_smart_page.h"
#include "pages/eight_port_rdt_page.h"
#include "pages/qc_test_page.h"
#include "pages/qc_tool_page.h"
#include "sim/drive/legacy_tester.h"
#include "sim/drive/vx_controller.h"
#include "tests/core/devio/scan_support.h"
#include "tests/pages/fixture_commands.h"

namespace {

using namespace fixturecmd;

constexpr const char* kProduced =
    "Controller=VX7093\nFwState=2\nIspInstalled=1\nParameterFlag=1\nTimeoutMicrosPerSecond=0\n";

// A drive in fixture port `port` (disk `drive`), the fixture flagged for the
// wake-up (configuration byte 497 = 8).
std::string FixturePort(int drive, int port, const std::string& more = "") {
    return "[Drive" + std::to_string(drive) + "]\n" + more + kProduced +
           "Letter=" + static_cast<char>('E' + drive) +
           "\nBridge=Fixture\nConfigByte497=8\nBridgePort=" + std::to_string(port) + "\n";
}

class FixturePagesTest : public scantest::ScanFixture {
  protected:
    void LoadLogged(const std::string& text) {
        Load(text);
        for (int number : rig_->numbers()) rig_->drive(number)->SetCommandLog(true);
    }
    int PowerOffWaits() const {
        const auto& sleeps = scantest::Sleeps();
        return static_cast<int>(std::count(sleeps.begin(), sleeps.end(), 4000u));
    }

    // The four drives of the wake-up cases: one that answers the knock, one
    // that wakes at the first power cycle, one that needs two, one that
    // never wakes. `scan` presses the page's Scan Drive; a first scan of
    // drives that stay awake finds where in each drive's commands the
    // wake-up begins, so the others fall asleep exactly there.
    struct WakeCase {
        const char* what;
        int wakeCycles;  // -1: stays awake
        std::vector<std::string> commands;
        int powerCycles;
    };
    std::vector<WakeCase> WakeCases() const {
        std::vector<std::string> never = {"status"};
        for (int round = 0; round < 5; ++round) never = never + Knock() + PowerCycle(10, false);
        const std::vector<std::string> readZero = {"read 0"};
        return {
            {"a drive that answers the knock", -1,
             std::vector<std::string>{"status"} + Knock() + readZero, 0},
            {"a drive that wakes at the first power cycle", 1,
             std::vector<std::string>{"status"} + Knock() + PowerCycle(0, true) + Knock() +
                 readZero,
             1},
            {"a drive that needs two", 2,
             std::vector<std::string>{"status"} + Knock() + PowerCycle(10, false) + Knock() +
                 PowerCycle(0, true) + Knock() + readZero,
             2},
            {"a drive that never wakes", 0, never, 5},
        };
    }
    void LoadWakeCases(const std::function<void()>& scan) {
        std::string well;
        for (int d = 0; d < 4; ++d) well += FixturePort(d, d + 1);
        LoadLogged(well);
        scan();
        uint64_t firstKnock[4];
        for (int d = 0; d < 4; ++d) {
            const Recovery recovery = RecoveryOf(*rig_->drive(d));
            ASSERT_NE(recovery.statusCommand, 0u) << "no status request on drive " << d;
            firstKnock[d] = recovery.statusCommand + 1;
        }
        const std::vector<WakeCase> cases = WakeCases();
        std::string rig;
        for (int d = 0; d < 4; ++d) {
            std::string knobs;
            if (cases[d].wakeCycles >= 0) {
                knobs = "AsleepFromCommand=" + std::to_string(firstKnock[d]) +
                        "\nWakeCycles=" + std::to_string(cases[d].wakeCycles) + "\n";
            }
            rig += FixturePort(d, d + 1, knobs);
        }
        LoadLogged(rig);
        scantest::Sleeps().clear();
    }
    // readsOn: the page goes on reading the drive after the wake-up, so the
    // wake-up is the start of what the drive took and ends where no further
    // request of its own follows.
    void ExpectWakeUps(bool readsOn = false) {
        int cycles = 0;
        const std::vector<WakeCase> cases = WakeCases();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(cases[d].what);
            std::vector<std::string> took = RecoveryOf(*rig_->drive(d)).commands;
            const std::vector<std::string>& wake = cases[d].commands;
            if (readsOn && took.size() > wake.size()) {
                const std::string next = took[wake.size()];
                EXPECT_TRUE(next != "status" && next != "TUR" && next.rfind("SSU", 0) != 0) << next;
                took.resize(wake.size());
            }
            EXPECT_EQ(took, wake);
            EXPECT_EQ(rig_->drive(d)->fixture()->powerCycles(),
                      static_cast<uint32_t>(cases[d].powerCycles));
            cycles += cases[d].powerCycles;
        }
        EXPECT_EQ(PowerOffWaits(), cycles);
    }
};

TEST_F(FixturePagesTest, QcToolScanWakesEachFixturePort) {
    std::unique_ptr<CQCToolPage> page;
    auto scan = [&page] {
        page = std::make_unique<CQCToolPage>();
        page->OnInitDialog();
        page->control<QAbstractButton>(CQCToolPage::IDC_SCAN_DRIVE)->click();
    };
    LoadWakeCases(scan);
    scan();
    ExpectWakeUps();
    for (int port = 1; port <= 3; ++port) {
        EXPECT_EQ(page->List()->GetItemText(port, 1), "Ready!") << port;
    }
}

TEST_F(FixturePagesTest, AssemblyScanWakesEachFixturePort) {
    std::unique_ptr<CAssemblyVerifyPage> page;
    auto scan = [&page] {
        page = std::make_unique<CAssemblyVerifyPage>();
        page->OnInitDialog();
        page->control<QAbstractButton>(assemblypage::IDC_SCAN_DRIVE)->click();
    };
    LoadWakeCases(scan);
    scan();
    ExpectWakeUps();
}

// ---- Clear SMART ----

class ClearSmartFixtureTest : public FixturePagesTest {
  protected:
    void TearDown() override {
        page_.reset();
        FixturePagesTest::TearDown();
    }
    void OpenPage() {
        page_ = std::make_unique<CClearSmartPage>();
        page_->today = [](int& y, int& m, int& d) { y = 2026, m = 12, d = 14; };
        ASSERT_TRUE(page_->OnInitDialog());
    }
    void Press(int id) {
        auto* button = page_->control<QAbstractButton>(id);
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    std::string Status(int port) const { return page_->StatusText(port).toStdString(); }
    sim::VxController& Vx(int drive) {
        return dynamic_cast<sim::VxController&>(rig_->drive(drive)->controller());
    }
    std::unique_ptr<CClearSmartPage> page_;
};

TEST_F(ClearSmartFixtureTest, ScanWakesEachFixturePortWithTheStatusRequestAsIs) {
    auto scan = [this] {
        OpenPage();
        Press(CClearSmartPage::IDC_SCAN_DRIVE);
    };
    LoadWakeCases(scan);
    scan();
    ExpectWakeUps(true);
    for (int port = 1; port <= 3; ++port) EXPECT_EQ(Status(port), "Ready!") << port;
    EXPECT_EQ(Status(4), "Get Flash information fail.");
    EXPECT_FALSE(page_->PortPresent(4));
}

// The new microcode first, then the clear, on drives a power cycle woke.
TEST_F(ClearSmartFixtureTest, DownloadMicroCodeThenTheClear) {
    SettingFlags.ShowDownloadMicrocode = 1;
    auto scan = [this] {
        OpenPage();
        Press(CClearSmartPage::IDC_SCAN_DRIVE);
    };
    LoadWakeCases(scan);
    scan();
    ASSERT_EQ(Status(2), "Ready!");
    page_->askPassword = [] { return 1; };
    Press(CClearSmartPage::IDC_EDIT);
    page_->control<QAbstractButton>(CClearSmartPage::IDC_DOWNLOAD_MICROCODE)->click();
    std::vector<char> image(clearsmart::kMicrocodeImageSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 5 + 1);
    std::memcpy(image.data() + clearsmart::kMicrocodeVersionAt, "Q2001C07", 8);
    const std::string path = dir_ / "isp.bin";
    std::ofstream(path, std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
    prompter_.queuePath(path);
    Press(CClearSmartPage::IDC_LOAD_BIN);
    Press(CClearSmartPage::IDC_RUN);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (page_->Running() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(page_->Running());
    QCoreApplication::processEvents();
    for (int port = 1; port <= 3; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(Status(port), "Clear SMART Done!");
        EXPECT_EQ(Vx(port - 1).microcodeUpdates(), 1u);
        EXPECT_EQ(Vx(port - 1).microcodeVersion(), "Q2001C07");
        EXPECT_EQ(Vx(port - 1).quickErases(), 1u) << "the clear follows the download";
        EXPECT_NE(page_->InfoText(port).toStdString().find("FW Version: Q2001C07"),
                  std::string::npos);
    }
    EXPECT_EQ(Status(4), "Drive4 not connected!!");
    EXPECT_EQ(Vx(3).microcodeUpdates(), 0u);
}

// ---- the fixed-USB-port mode ----

// The fixed ports are those of plain disks; a fixture found on the way
// stops the walk and leaves no port found.
TEST_F(FixturePagesTest, ScanPagesRefuseAFixtureInTheFixedPortMode) {
    // Each drive on a place of one hub, the places the mode maps to ports.
    auto rig = [](const std::string& fixtures) {
        return "[UsbHost0]\nPorts=2\n[UsbHub1]\nOn=Host0.1\nPorts=4\n[Drive0]\n" +
               std::string(kProduced) + "Letter=E\nUsbPort=Hub1.1\n" + fixtures;
    };
    const std::string twoFixtures =
        FixturePort(1, 2, "UsbPort=Hub1.2\n") + FixturePort(2, 3, "UsbPort=Hub1.3\n");
    // The page's scan button: the warning once, and no port found.
    auto refused = [&](QAbstractButton* scan, int ports) {
        const size_t shown = prompter_.shown().size();
        scan->click();
        ASSERT_EQ(prompter_.shown().size(), shown + 1);
        EXPECT_EQ(prompter_.shown()[shown].text,
                  "[Fix Usb Port] function only support 'Not VRX Tester' device.");
        EXPECT_EQ(prompter_.shown()[shown].caption, "WARNNING");
        for (int port = 1; port <= ports; ++port) EXPECT_EQ(PortFoundFlags[port], 0) << port;
    };
    {
        SCOPED_TRACE("QC Tool");
        dir_.write("VUV_IR/Setting.set", "[FUNCTION]\r\nENABLESORTUSB=1\r\n");
        LoadLogged(rig(twoFixtures));
        CQCToolPage page;
        page.OnInitDialog();  // says that the QC folder is missing
        // "Fix Usb Port" learns the places and scans.
        refused(page.control<QAbstractButton>(CQCToolPage::IDC_FIX_USB_PORT), 8);
        for (int port = 1; port <= 8; ++port) {
            EXPECT_EQ(page.List()->GetItemText(port, 1), "Tester not connected!") << port;
        }
    }
    {
        SCOPED_TRACE("QC Test");
        SettingFlags.ENABLESORTUSB = 1;
        LoadLogged(rig(twoFixtures));
        CQCTestPage page;
        page.OnInitDialog();
        refused(page.control<QAbstractButton>(CQCTestPage::IDC_SCAN_DRIVE), 16);
        for (int port = 1; port <= 16; ++port) {
            EXPECT_EQ(page.List().GetItemText(port, 1), "") << port;
        }
    }
    {
        // A fixture stops the walk even where its port holds no drive.
        SCOPED_TRACE("8P RDT Result");
        SettingFlags.ENABLESORTUSB = 1;
        LoadLogged(rig(FixturePort(1, 2, "UsbPort=Hub1.2\nHangOpcode=0x20\n")));
        C8PortRDTResultPage page;
        page.OnInitDialog();
        refused(page.control<QAbstractButton>(eightport::IDC_SCAN_DRIVE), eightport::kPorts);
        for (int port = 1; port <= eightport::kPorts; ++port) {
            EXPECT_EQ(page.StatusText(port), "Tester not connected!") << port;
        }
    }
}

}  // namespace
