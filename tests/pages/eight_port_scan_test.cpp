// The 8-port RDT page's Scan Drive on a multi-port fixture: each port's drive
// is woken before the page calls it ready, by the fixture's status, the knock
// reads and, for a drive that sleeps, power cycles of its port.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devio/port_claim.h"
#include "pages/eight_port_rdt_page.h"
#include "pages/fixture_recovery.h"
#include "platform/storage.h"
#include "state/scan_state.h"
#include "tests/core/devio/scan_support.h"
#include "tests/pages/fixture_commands.h"

namespace {

using namespace eightport;
using namespace fixturecmd;
namespace ps = platform::storage;

constexpr const char* kVx = "Controller=VX7093\nTimeoutMicrosPerSecond=0\n";

class EightPortScanTest : public scantest::ScanFixture {
  protected:
    void TearDown() override {
        page_.reset();
        ScanFixture::TearDown();
    }
    // The rig, every drive's commands recorded from before the scan.
    void LoadLogged(const std::string& text) {
        Load(text);
        for (int number : rig_->numbers()) rig_->drive(number)->SetCommandLog(true);
    }
    void PressScan() {
        page_ = std::make_unique<C8PortRDTResultPage>();
        page_->OnInitDialog();
        QTest::mouseClick(page_->control<QAbstractButton>(IDC_SCAN_DRIVE), Qt::LeftButton);
    }
    int PowerOffWaits() const {
        const auto& sleeps = scantest::Sleeps();
        return static_cast<int>(std::count(sleeps.begin(), sleeps.end(), 4000u));
    }

    std::unique_ptr<C8PortRDTResultPage> page_;
};

std::string FixturePort(int drive, char letter, int port, const std::string& more = "") {
    return "[Drive" + std::to_string(drive) + "]\n" + kVx + "Letter=" + letter +
           "\nBridge=Fixture\nBridgePort=" + std::to_string(port) + "\n" + more;
}

TEST_F(EightPortScanTest, EachFixturePortIsWokenBeforeItIsCalledReady) {
    // Where in each drive's commands the recovery begins: a drive that falls
    // asleep at its first knock read is one the scan found awake.
    const std::string well = FixturePort(0, 'E', 1) + FixturePort(1, 'F', 2) +
                             FixturePort(2, 'G', 3) + FixturePort(3, 'H', 4);
    LoadLogged(well);
    PressScan();
    uint64_t firstKnock[4];
    for (int d = 0; d < 4; ++d) {
        const Recovery recovery = RecoveryOf(*rig_->drive(d));
        ASSERT_NE(recovery.statusCommand, 0u) << d;
        firstKnock[d] = recovery.statusCommand + 1;
    }
    page_.reset();

    struct Case {
        const char* what;
        std::string knobs;
        std::vector<std::string> commands;
        const char* status;
        uint8_t code;
        int powerCycles;
    };
    auto asleep = [&](int d, int wakeCycles) {
        return "AsleepFromCommand=" + std::to_string(firstKnock[d]) +
               "\nWakeCycles=" + std::to_string(wakeCycles) + "\n";
    };
    const std::vector<std::string> awake = {"status"};
    std::vector<std::string> never = awake;
    for (int round = 0; round < 5; ++round) never = never + Knock() + PowerCycle(10, false, false);
    const Case cases[] = {
        {"a drive that answers the knock", "", awake + Knock() + std::vector<std::string>{"read 0"},
         "Ready!", kReady, 0},
        {"a drive that wakes at the first power cycle", asleep(1, 1),
         awake + Knock() + PowerCycle(0, true, false) + Knock() +
             std::vector<std::string>{"read 0"},
         "Ready!", kReady, 1},
        {"a drive that needs two", asleep(2, 2),
         awake + Knock() + PowerCycle(10, false, false) + Knock() + PowerCycle(0, true, false) +
             Knock() + std::vector<std::string>{"read 0"},
         "Ready!", kReady, 2},
        {"a drive that never wakes", asleep(3, 0), never, "Card Fail!", kCleared, 5},
    };
    std::string rig;
    for (int d = 0; d < 4; ++d) {
        rig += FixturePort(d, static_cast<char>('E' + d), d + 1, cases[d].knobs);
    }
    LoadLogged(rig);
    scantest::Sleeps().clear();
    PressScan();
    int cycles = 0;
    for (int d = 0; d < 4; ++d) {
        const Case& c = cases[d];
        SCOPED_TRACE(c.what);
        const int port = d + 1;
        EXPECT_EQ(RecoveryOf(*rig_->drive(d)).commands, c.commands);
        EXPECT_EQ(rig_->drive(d)->fixture()->powerCycles(), static_cast<uint32_t>(c.powerCycles));
        EXPECT_EQ(page_->StatusText(port), c.status);
        EXPECT_EQ(page_->PortStatus(port), c.code);
        EXPECT_EQ(PortCardFlags[port], c.code == kReady ? 1 : 0);
        cycles += c.powerCycles;
    }
    // Each cut of a port's power lasts 4 s (waited, not slept, here).
    EXPECT_EQ(PowerOffWaits(), cycles);
    // The drive that never woke is not read as if it were there.
    EXPECT_EQ(page_->ShowPortRDTResult(4), 0);
    EXPECT_EQ(page_->StatusText(4), "Drive not connected!!");
    EXPECT_EQ(page_->control<QAbstractButton>(IDC_SCAN_DRIVE)->text().toStdString(), "Scan Drive");
}

TEST_F(EightPortScanTest, PlainDisksGetNoFixtureCommands) {
    LoadLogged(std::string("[Drive0]\n") + kVx + "Letter=E\n" + "[Drive1]\n" + kVx + "Letter=F\n");
    PressScan();
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        for (const sim::CommandRecord& record : rig_->drive(d)->CommandLog()) {
            EXPECT_FALSE(record.cdb[0] == 0xF0 && record.cdb[1] == 0x83) << Name(record);
            EXPECT_NE(record.cdb[0], 0x1B) << Name(record);
        }
        EXPECT_EQ(page_->StatusText(d + 1), "Ready!");
        EXPECT_EQ(page_->PortStatus(d + 1), kReady);
    }
    EXPECT_EQ(PowerOffWaits(), 0);
}

// A drive that fails the scan keeps its port; the drive after it takes the
// next one instead of being refused the taken port.
TEST_F(EightPortScanTest, ADriveThatFailsTheScanKeepsItsPort) {
    LoadLogged(std::string("[Drive0]\n") + kVx + "Letter=E\nHangOpcode=0x20\n" + "[Drive1]\n" +
               kVx + "Letter=F\n");
    PressScan();
    EXPECT_EQ(page_->StatusText(1), "No Card!");
    EXPECT_EQ(page_->StatusText(2), "Ready!");
    EXPECT_EQ(PortDiskTable[2], 1);
}

// While a production run holds a port (the auto test runs its ports without
// the run flag) the page scans nothing: a scan would open the run's drive
// between its commands and renumber the ports under it. It says why.
TEST_F(EightPortScanTest, AScanWaitsWhileARunHoldsAPort) {
    LoadLogged(FixturePort(0, 'E', 1) + FixturePort(1, 'F', 2));
    PressScan();
    ASSERT_EQ(page_->StatusText(1), "Ready!");
    const uint8_t driveIds[2] = {PortDriveTable[1], PortDriveTable[2]};
    g_PortLaunch[1].state = 1;
    for (int number : {0, 1}) rig_->drive(number)->SetCommandLog(true);
    QTest::mouseClick(page_->control<QAbstractButton>(IDC_SCAN_DRIVE), Qt::LeftButton);
    for (int number : {0, 1}) EXPECT_TRUE(rig_->drive(number)->CommandLog().empty()) << number;
    EXPECT_EQ(PortDriveTable[1], driveIds[0]);
    EXPECT_EQ(PortDriveTable[2], driveIds[1]);
    EXPECT_EQ(PortCardFlags[1], 1);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_NE(prompter_.shown()[0].text.find("production run"), std::string::npos);
    EXPECT_EQ(g_PortScanRunning.load(), 0);
    // The run has ended: the scan runs again.
    g_PortLaunch[1].state = 2;
    QTest::mouseClick(page_->control<QAbstractButton>(IDC_SCAN_DRIVE), Qt::LeftButton);
    EXPECT_EQ(page_->StatusText(1), "Ready!");
    EXPECT_EQ(page_->StatusText(2), "Ready!");
}

// All Port Detail handles the window's events where a port has no result:
// Scan Drive and Save pressed then find the page held, the next port's drive
// gets nothing from them and each line ends with its own port's verdict.
TEST_F(EightPortScanTest, AllPortDetailHoldsThePageUntilItHasReadTheLastPort) {
    const std::string rdt = std::string(kVx) + "FwState=4\nRdtForm=1\nRdtRan=1\n";
    LoadLogged("[Drive0]\nLetter=E\nRdtFault=NoSignature\n" + rdt + "[Drive1]\nLetter=F\n" + rdt);
    PressScan();
    ASSERT_EQ(page_->StatusText(2), "Ready!");
    bool pressed = false, scanEnabled = true, saveEnabled = true;
    uint64_t sentBefore = 0, sentAfter = 0;
    rig_->drive(0)->SetBeforeCommandForTesting([&](const sim::CommandRecord&) {
        if (pressed) return;
        pressed = true;
        // Runs where port 1 is found without a result.
        QTimer::singleShot(0, page_.get(), [&] {
            scanEnabled = page_->control(IDC_SCAN_DRIVE)->isEnabled();
            saveEnabled = page_->control(IDC_SAVE_RESULT)->isEnabled();
            sentBefore = rig_->drive(1)->commandCount();
            page_->OnScanDrive();
            page_->OnSaveRDTLTSResult();
            sentAfter = rig_->drive(1)->commandCount();
        });
    });
    QTest::mouseClick(page_->control<QAbstractButton>(IDC_ALL_PORT_DETAIL), Qt::LeftButton);
    ASSERT_TRUE(pressed);
    EXPECT_FALSE(scanEnabled);
    EXPECT_FALSE(saveEnabled);
    EXPECT_EQ(sentAfter, sentBefore);
    EXPECT_EQ(page_->StatusText(1), "RDT Info is not exist !");
    EXPECT_EQ(page_->PortStatus(1), kFailed);
    EXPECT_EQ(page_->StatusText(2), "RDT Self Test Result: Pass");
    EXPECT_EQ(page_->PortStatus(2), kPassed);
    for (int id : {IDC_SCAN_DRIVE, IDC_SAVE_RESULT, IDC_ALL_PORT_DETAIL}) {
        EXPECT_TRUE(page_->control(id)->isEnabled()) << id;
    }
}

// Each read of the page holds its port's drive from its first command to its
// last: a production run that starts meanwhile is refused the drive and told
// whose work holds it; once the read has ended the run takes the drive.
TEST_F(EightPortScanTest, EachReadHoldsItsDriveAgainstARun) {
    const std::string rdt = std::string(kVx) + "FwState=4\nRdtForm=1\nRdtRan=1\n";
    LoadLogged("[Drive0]\nLetter=E\n" + rdt);
    PressScan();
    ASSERT_EQ(page_->StatusText(1), "Ready!");
    struct Case {
        const char* what;
        int button;
        const char* status;
    };
    const Case cases[] = {
        {"All Port Detail", IDC_ALL_PORT_DETAIL, "RDT Self Test Result: Pass"},
        {"Save RDT/LTS Result", IDC_SAVE_RESULT, "Save RDT File successs!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int commands = 0, refused = 0;
        std::set<std::string> holders;
        rig_->drive(0)->SetBeforeCommandForTesting([&](const sim::CommandRecord&) {
            ++commands;
            PortClaim run;
            std::string holder;
            if (!run.Take(1, DriveHolder("the production run"), &holder)) {
                ++refused;
                holders.insert(holder);
            }
        });
        QTest::mouseClick(page_->control<QAbstractButton>(c.button), Qt::LeftButton);
        rig_->drive(0)->SetBeforeCommandForTesting(nullptr);
        EXPECT_EQ(page_->StatusText(1), c.status);
        EXPECT_GT(commands, 0);
        EXPECT_EQ(refused, commands);
        EXPECT_EQ(holders, std::set<std::string>{"8P RDT Result"});
        PortClaim run;
        EXPECT_TRUE(run.Take(1, DriveHolder("the production run")));
    }
}

// What the recovery makes of a port it is given, straight on the drive.
TEST_F(EightPortScanTest, RecoveryOfOnePort) {
    struct Case {
        const char* what;
        std::string drive;
        FixtureRecovery result;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"an empty fixture port",
         "Bridge=Fixture\nCard=0\n",
         FixtureRecovery::kNoDrive,
         {"status"}},
        {"a drive asleep from the start", "Bridge=Fixture\nAsleepFromCommand=1\n",
         FixtureRecovery::kAwake,
         std::vector<std::string>{"status"} + Knock() + PowerCycle(0, true, false) + Knock() +
             std::vector<std::string>{"read 0"}},
        // The drive refuses the fixture's command: nothing more is sent.
        {"no fixture at all", "", FixtureRecovery::kNotAsked, {"status"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadLogged(std::string("[Drive0]\n") + kVx + c.drive);
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(RecoverFixturePort(handle), c.result);
        ps::CloseDrive(handle);
        std::vector<std::string> sent;
        for (const sim::CommandRecord& record : rig_->drive(0)->CommandLog()) {
            sent.push_back(Name(record));
        }
        EXPECT_EQ(sent, c.commands);
    }
}

}  // namespace
