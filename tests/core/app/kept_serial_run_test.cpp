// Serial rule 2 (Keep SN) on the Test page's road, Scan Drive then Start:
// a drive keeps the serial the scan read from its IDENTIFY, and a port whose
// serial cell is not that drive's serial, as text of the configured length,
// is refused before anything is written to its drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mass_production_app.h"
#include "app/port_rows.h"
#include "app/test_page_scan.h"
#include "tests/core/app/run_fixture.h"

namespace runtest {
namespace {

class KeptSerialTest : public OperatorTest {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        SetConfig("SNRULE", "2");
        // No report files: each failed port's report waits its turn (port x
        // 100 ms), which this test does not look at.
        SetOption("OPTION", "SaveLogFile", "0");
        SetOption("OPTION", "ENABLE_MP_LOG", "0");
    }
    // A drive that has been produced before: it runs its ISP and answers
    // IDENTIFY with its serial.
    void AddProduced(int port, const std::string& serial, sim::VxProfile profile = Healthy()) {
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        sim::DriveConfig config;
        config.sectors = 1 << 24;
        config.serial = serial;
        config.timeoutMicrosPerSecond = 0;
        auto drive =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
        dynamic_cast<sim::VxController&>(drive->controller()).SetReceivedLog(true);
        rig_->Add(port - 1, drive);
        drives_[port] = drive;
    }
    static sim::VxProfile BrokenIdentify(sim::VxReplyFault fault) {
        sim::VxProfile profile = Healthy();
        profile.replyFaultOpcode = 0x3F;
        profile.replyFault = fault;
        return profile;
    }
    // Whether anything was downloaded to or written into the drive.
    bool Written(int port) {
        for (const auto& r : Vx(port).received()) {
            if (r.sector[0] == 0xF1 || r.sector[1] == 0x27 || r.sector[1] == 0x0C) return true;
        }
        return false;
    }
};

constexpr const char* kRefused = "the serial could not be read from the drive";

TEST_F(KeptSerialTest, ADriveKeepsTheSerialTheScanReadFromIt) {
    AddProduced(1, "KEEP00000001");
    AddProduced(2, "KEEP00000002");
    OpenPage();
    ScanAndStart();
    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Passed(port)) << RowStatus(port);
        EXPECT_EQ(DriveSerial(port), "KEEP0000000" + std::to_string(port));
    }
}

// The drive's own serial is known only when the scan has read it: one that
// gives no WWN by the chosen rule fails its port before anything is written,
// and no drive gets another's WWN or a made-up one.
TEST_F(KeptSerialTest, ADrivesOwnSerialThatGivesNoWwnFailsItsPort) {
    AddProduced(1, "VX26120000ZZ");
    AddProduced(2, "VX2612000002");
    OpenPage();
    SettingFlags.ENABLECPGWWN = 1;
    ScanAndStart();
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_EQ(RowStatus(1), "Make WWN from serial number fail !!");
    EXPECT_EQ(PortResultMark(1), 0x0058);
    EXPECT_FALSE(Written(1)) << "the drive was written";
    EXPECT_TRUE(Passed(2)) << RowStatus(2);
    EXPECT_EQ(std::string(g_PortLaunch[2].wwn), "500A075112000002");
    EXPECT_EQ(BuildPortResultMask(), 1u);
}

// Each drive beside a good one, with QC on (which would fail a serial of
// another length only after writing it) and off (which would pass it).
TEST_F(KeptSerialTest, APortWhoseSerialWasNotReadFromItsDriveIsRefusedBeforeAnythingIsWritten) {
    struct Drive {
        const char* what;
        std::string serial;
        sim::VxProfile profile;
        bool produced;
    };
    const std::vector<Drive> drives = {
        {"IDENTIFY answered with noise", "KEEP00000001", BrokenIdentify(sim::VxReplyFault::kRandom),
         true},
        {"IDENTIFY answered blank", "KEEP00000002", BrokenIdentify(sim::VxReplyFault::kBlank),
         true},
        {"IDENTIFY answered with its command", "KEEP00000003",
         BrokenIdentify(sim::VxReplyFault::kEcho), true},
        {"a shorter serial", "KEEP0004", Healthy(), true},
        {"a longer serial", "KEEP000000000005", Healthy(), true},
        {"an empty serial", "", Healthy(), true},
        {"a fresh drive, no IDENTIFY read", "KEEP00000007", Healthy(), false},
    };
    for (const char* qc : {"1", "0"}) {
        SCOPED_TRACE(std::string("QC=") + qc);
        rig_ = std::make_shared<sim::Rig>();
        platform::storage::SetBackend(rig_->MakeBackend());
        drives_.clear();
        ResetRunGlobals();
        g_TotalCount = 0;
        SetConfig("QC", qc);
        int port = 1;
        for (const Drive& d : drives) {
            if (d.produced) {
                AddProduced(port, d.serial, d.profile);
            } else {
                AddDrive(port, d.profile);
            }
            ++port;
        }
        const int good = port;
        AddProduced(good, "KEEP00000099");
        page_.reset();
        OpenPage();
        ScanAndStart();
        for (size_t i = 0; i < drives.size(); ++i) {
            const int p = static_cast<int>(i) + 1;
            SCOPED_TRACE(drives[i].what);
            EXPECT_FALSE(Passed(p));
            EXPECT_EQ(PortPassFail[p].load(), 2);
            EXPECT_EQ(RowStatus(p), kRefused);
            EXPECT_FALSE(Written(p)) << "the drive was written";
            if (drives[i].produced) {
                Vx(p).SetReplyFault(-1, sim::VxReplyFault::kErased);
                EXPECT_EQ(DriveSerial(p), drives[i].serial);
            }
        }
        EXPECT_TRUE(Passed(good)) << RowStatus(good);
        EXPECT_EQ(DriveSerial(good), "KEEP00000099");
    }
}

}  // namespace
}  // namespace runtest
