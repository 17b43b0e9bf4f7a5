// The command layer against the simulated VX7081 controller and its tester:
// the sequences a legacy step sends, and how they end when the drive fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devio/vendor.h"
#include "legacy_engine/legacy_commands.h"
#include "platform/debug.h"
#include "sim/drive/bulk_bridge.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "state/legacy_state.h"
#include "tests/support/sim_rig.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;

// At file scope because RecordWait is a plain function and cannot reach a fixture member. It
// returns at once, so the tests check the waits without spending the time.
std::vector<uint32_t> g_waits;
void RecordWait(uint32_t milliseconds) {
    g_waits.push_back(milliseconds);
}

// Byte 11 is the reply's length in sectors: 2 here, for the 1024 bytes the callers ask for.
const uint8_t kFlashId[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// Gives each test an open drive on a fresh simulated rig, with the waits and the debug lines
// recorded. Tests that need a fault or another drive state call Install again with extra keys.
class Vx7081CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_waits.clear();
        SetVendorSleep(RecordWait);
        // The sink captures this, so TearDown has to remove it before the fixture is gone.
        platform::debug::SetSink([this](std::string_view line) { debug_.emplace_back(line); });
        Install("");
    }
    void TearDown() override {
        // The handle belongs to the installed backend and is closed while that backend is still in
        // place.
        Close();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::debug::SetSink(nullptr);
        ResetLegacyState();
    }
    // A produced VX7081 drive running ISP in a fixture port, with extra keys.
    void Install(const std::string& keys) {
        // Closes the old drive before the new rig takes its place; once job_ is overwritten below,
        // its handle would be lost.
        Close();
        // A fatal failure here leaves Install only; the calling test goes on.
        ASSERT_NO_FATAL_FAILURE(
            testsupport::InstallRig("[Drive0]\nSectors=0x400000\nController=VX7081\nFwState=2\n"
                                    "IspInstalled=1\nTimeoutMicrosPerSecond=0\n" +
                                        keys,
                                    rig_));
        job_ = VRXTest7081{};
        job_.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(job_.DriveHandle, ps::kInvalidDriveHandle);
        // Both logs are switched on after the drive is open, so a test looks at its own commands
        // and not at those of the opening.
        vx().SetReceivedLog(true);
        drive().SetCommandLog(true);
    }
    // May be called twice: the handle is set to the invalid value after closing, and a second call
    // does nothing.
    void Close() {
        if (job_.DriveHandle != ps::kInvalidDriveHandle) ps::CloseDrive(job_.DriveHandle);
        job_.DriveHandle = ps::kInvalidDriveHandle;
    }
    sim::Drive& drive() { return *rig_->drive(0); }
    sim::Vx7081Controller& vx() {
        // The cast to a reference throws if the rig's drive has another controller, so a wrong key
        // cannot go unnoticed.
        return dynamic_cast<sim::Vx7081Controller&>(drive().controller());
    }
    // The records are copied before the log is switched on again, so the returned list does not
    // depend on what that call does to the drive's own.
    std::vector<sim::CommandRecord> Log() {
        std::vector<sim::CommandRecord> log = drive().CommandLog();
        drive().SetCommandLog(true);
        return log;
    }
    // Reads the simulated store directly, without a drive command, and so adds nothing to the
    // command log.
    Bytes Stored(uint32_t lba) {
        Bytes bytes(512);
        drive().ReadStore(lba, 1, bytes.data());
        return bytes;
    }
    bool Said(const std::string& text) const {
        return std::any_of(debug_.begin(), debug_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::shared_ptr<sim::Rig> rig_;
    VRXTest7081 job_;
    std::vector<std::string> debug_;
};

TEST_F(Vx7081CommandsTest, FlashIdReadOnBothRoads) {
    for (int smart : {0, 1}) {
        SCOPED_TRACE(smart ? "SMART road" : "sector road");
        // The switch is a global that picks the road for the whole command layer; ResetLegacyState
        // in TearDown clears it.
        g_LegacySmartSwitchA = smart;
        Bytes user(512, 0x6C);
        // 0x55AA is the sector the vendor commands use as a mailbox. User data is put there first
        // to show that the command layer gives it back.
        drive().WriteStore(0x55AA, 1, user.data());
        Bytes reply(1024, 0);
        ASSERT_EQ(SCSICommandRead(&job_, kFlashId, reply.data(), 1024), 1);
        EXPECT_EQ(reply[4], 2) << "ISP runs";
        EXPECT_EQ(reply[48], 0x98) << "the die's maker code in group (0, 0)";
        // Stops the test here when nothing arrived, since back() on an empty list is undefined.
        ASSERT_FALSE(vx().received().empty());
        const sim::Vx7081Controller::Received& got = vx().received().back();
        Bytes sector(got.sector.begin(), got.sector.end());
        Bytes expect(512, 0);
        std::copy(kFlashId, kFlashId + 16, expect.begin());
        EXPECT_EQ(sector, expect);
        EXPECT_EQ(got.smart, smart == 1);
        EXPECT_EQ(Stored(0x55AA), user) << "the user's mailbox sector changed";
        if (smart) {
            // The command and its data went as SMART logs; the knock's
            // mailbox read as read-data.
            std::vector<sim::CommandRecord> log = Log();
            std::vector<uint8_t> features;
            for (const sim::CommandRecord& r : log) {
                // Only ATA commands carry a features register, so the other records are skipped.
                if (r.ata) features.push_back(r.current.features);
            }
            // D0 is SMART READ DATA, D6 SMART WRITE LOG and D5 SMART READ LOG: first the knock,
            // then the command, then its reply.
            EXPECT_EQ(features, (std::vector<uint8_t>{0xD0, 0xD6, 0xD5}));
        }
        Log();
    }
}

TEST_F(Vx7081CommandsTest, NonVendorModeStoresTheCommandAndGetsItsSectorBack) {
    Install("VendorMode=0\n");
    Bytes user(512, 0x3D);
    drive().WriteStore(0x55AA, 1, user.data());
    Bytes reply(1024);
    // Outside vendor mode the drive takes the command sector for ordinary data, so the read must
    // fail and the sector must still be put back.
    EXPECT_EQ(SCSICommandRead(&job_, kFlashId, reply.data(), 1024), 0);
    EXPECT_EQ(Stored(0x55AA), user);
    EXPECT_TRUE(vx().received().empty());
}

TEST_F(Vx7081CommandsTest, FailingDrives) {
    // A wrong ID, a time-out and a vanished drive are reported as "Broken", a refused command as
    // "Fail". The text ends with the first four command bytes in hex.
    struct Case {
        const char* name;
        const char* keys;
        const char* said;
    } cases[] = {
        {"wrong ID", "ModelText=VX7085AC\n", "Vendor Read Command Broken ! F0 20 0 0"},
        {"time-out", "HangOpcode=0x20\n", "Vendor Read Command Broken ! F0 20 0 0"},
        {"gone", "GoneOpcode=0x20\n", "Vendor Read Command Broken ! F0 20 0 0"},
        {"refused", "FailOpcode=0x20\n", "Vendor Read Command Fail ! F0 20 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        // Three cases expect the same text, so lines left from the case before would hide a
        // missing one.
        debug_.clear();
        Bytes reply(1024, 0);
        EXPECT_EQ(SCSICommandRead(&job_, kFlashId, reply.data(), 1024), 0);
        EXPECT_TRUE(Said(c.said));
    }
    // A refused write leaves code 200.
    Install("FailOpcode=0x2B\n");
    Bytes sector(512, 0);
    sector[0] = 0xF1;
    sector[1] = 0x2B;
    Bytes data(512, 0);
    EXPECT_EQ(SCSICommandWrite(&job_, sector.data(), data.data(), 512), 0);
    EXPECT_EQ(job_.ErrorCode, 200u);
}

TEST_F(Vx7081CommandsTest, ForceRomThenResetThenWaitUntilReady) {
    Install("NotReadyAfterReset=3\n");
    // The register write: address 5000000C, 512 bytes, bit 6 of byte 0.
    Bytes sector(512, 0);
    // Bytes 2 to 5 hold the address, high byte first. Bytes 6 and 7 hold the length, 0x0200 or
    // 512, and byte 11 the one sector of data.
    const uint8_t block[16] = {0xF1, 0x2B, 0x50, 0x00, 0x00, 0x0C, 0x02, 0x00, 0, 0, 0, 1};
    std::copy(block, block + 16, sector.begin());
    Bytes reg(512, 0);
    reg[0] = 0x40;
    ASSERT_EQ(SCSICommandWrite(&job_, sector.data(), reg.data(), 512), 1);
    EXPECT_TRUE(vx().forceRom());
    // The command buffer is also the status buffer: its first byte was F1 and is now 0. A caller
    // that wants to send the command again has to fill it anew.
    EXPECT_EQ(sector[0], 0) << "the status sector says the command worked";

    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    EXPECT_EQ(vx().state(), sim::Vx7081State::kRomCode);
    EXPECT_EQ(vx().resets(), 1u);
    // The drive answers "not ready" three times after its reset, and each of these answers costs
    // one of the 1000 ms waits checked below.
    ASSERT_EQ(DoTestUnitReady7081(&job_), 1);
    EXPECT_STREQ(job_.StatusText, "Test Unit Ready ok");
    // 1 s after the reset command, 3 s after the reset, three retries.
    EXPECT_EQ(g_waits, (std::vector<uint32_t>{1000, 3000, 1000, 1000, 1000}));
    Bytes reply(1024);
    ASSERT_EQ(SCSICommandRead(&job_, kFlashId, reply.data(), 1024), 1);
    // The same byte is 2 while the ISP runs, which shows that the reset really left the drive in
    // ROM code.
    EXPECT_EQ(reply[4], 0) << "ROM code runs";
}

TEST_F(Vx7081CommandsTest, RawHandleCommandsOfTheIsp) {
    EXPECT_EQ(RawCmdF080Job7081(&job_), 1);
    // The job holds code 167 although the call returned 1, so here the return value tells the
    // result and the code does not.
    EXPECT_EQ(job_.ErrorCode, 167u);
    EXPECT_EQ(RawCmdF081Job7081(&job_), 1);
    Bytes page(512);
    ASSERT_EQ(SendRawVendorReadF004(job_.DriveHandle, page.data(), 512), 1);
    // A 16-bit value, low byte first: 95 is stored as 5F 00. The shift binds tighter than the OR,
    // so no brackets are needed.
    EXPECT_EQ(page[54] | page[55] << 8, 95) << "the pretest seconds of the parameter page";
    Bytes info(512);
    EXPECT_EQ(SendRawVendorReadF00A(job_.DriveHandle, sim::Vx7081Controller::kInfoBlock,
                                    sim::Vx7081Controller::kInfoPage, info.data(), 512),
              1);
    EXPECT_EQ(std::string(info.begin(), info.begin() + 10), "VX7081PARA");
}

// One thread repeats a clearing command on drive 0 while another reads the flash ID on drive 1. If
// the time-out were shared between ports, the first command's limit would turn up in the second
// drive's log.
TEST(Vx7081TwoPortsTest, OnePortsLongCommandNeverStretchesAnothers) {
    std::shared_ptr<sim::Rig> rig;
    ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(
        "[Drive0]\nSectors=0x400000\nController=VX7081\nFwState=2\nIspInstalled=1\n"
        "TimeoutMicrosPerSecond=0\n[Drive1]\nSectors=0x400000\nController=VX7081\nFwState=2\n"
        "IspInstalled=1\nTimeoutMicrosPerSecond=0\n",
        rig));
    VRXTest7081 clearing, reading;
    clearing.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    reading.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive1");
    // Only the reading drive is logged, as it is the one whose time-outs must not change.
    rig->drive(1)->SetCommandLog(true);
    const uint8_t clearSmart[16] = {0xF0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Each counter is written by one thread and read after both joins, so neither needs a lock.
    int cleared = 0, read = 0;
    std::thread a([&] {
        Bytes reply(512);
        for (int i = 0; i < 50; ++i)
            cleared += SCSICommandRead(&clearing, clearSmart, reply.data(), 512);
    });
    std::thread b([&] {
        Bytes reply(1024);
        for (int i = 0; i < 50; ++i)
            read += SCSICommandRead(&reading, kFlashId, reply.data(), 1024);
    });
    a.join();
    b.join();
    EXPECT_EQ(cleared, 50);
    EXPECT_EQ(read, 50);
    // Every command the reading drive saw must carry 60 seconds, whatever the other thread was
    // sending at that moment.
    for (const sim::CommandRecord& r : rig->drive(1)->CommandLog()) {
        ASSERT_EQ(r.timeoutSeconds, 60u);
    }
    // This test has no fixture, so it closes its handles and removes the backend itself, in that
    // order.
    ps::CloseDrive(clearing.DriveHandle);
    ps::CloseDrive(reading.DriveHandle);
    ps::SetBackend(nullptr);
}

// ---- the tester's own CDBs ----

TEST_F(Vx7081CommandsTest, TesterCdbsThroughTheRawSenders) {
    const DriveHandle h = job_.DriveHandle;
    // Fills the CDB up to 16 bytes, so a call names only the bytes that matter. A length of 0
    // passes a null buffer, for commands that move no data.
    auto read = [&](Bytes cdb, uint32_t length, Bytes* reply) {
        cdb.resize(16, 0);
        reply->assign(std::max<uint32_t>(length, 1), 0);
        return SendCDBRead7081(0, nullptr, nullptr, h, length ? reply->data() : nullptr, length,
                               cdb.data());
    };
    Bytes reply;
    EXPECT_EQ(read({0x00}, 0, &reply), 1) << "TEST UNIT READY";
    // Byte 7 picks the status page: 0 gives the one marked 55 AA at bytes 30 and 31, 1 the one
    // marked AA 55. The marks show which page came back before its other bytes are read.
    ASSERT_EQ(read({0xF0, 0x83, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1}, 512, &reply), 1);
    EXPECT_EQ(reply[30], 0x55);
    EXPECT_EQ(reply[31], 0xAA);
    EXPECT_EQ(reply[12] & 1, 1) << "a drive sits in the port";
    ASSERT_EQ(read({0xF0, 0x83, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 512, &reply), 1);
    EXPECT_EQ(reply[30], 0xAA);
    EXPECT_EQ(reply[31], 0x55);
    EXPECT_EQ(reply[11], 1) << "powered and answering";
    ASSERT_EQ(read({0xF8, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 16, &reply), 1);
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 3), "VRX");
    EXPECT_EQ(reply[7] & 1, 1);
    EXPECT_EQ(read({0xF1, 0x81, 0x01, 0x04, 1, 0, 0}, 0, &reply), 1) << "lamps";
    EXPECT_EQ(SendFixturePortCommand(h, 1, 1200), 1);
    EXPECT_EQ(read({0xF0, 0x89, 0x01}, 0, &reply), 1) << "no pretest runs: the poll finishes";
    EXPECT_EQ(read({0xF0, 0x89, 0x00}, 0, &reply), 1);

    // START STOP UNIT: the port's power off, then on again.
    Bytes off(16, 0), on(16, 0);
    off[0] = on[0] = 0x1B;
    // Byte 4 of START STOP UNIT holds START in bit 0 and LOEJ in bit 1: 2 stops the unit and
    // switches the port off, 1 starts it again.
    off[4] = 2;
    on[4] = 1;
    EXPECT_EQ(SendCDBWrite7081(0, nullptr, nullptr, h, nullptr, 0, off.data()), 1);
    EXPECT_EQ(read({0x00}, 0, &reply), 0) << "no power, not ready";
    EXPECT_EQ(SendCDBWrite7081(0, nullptr, nullptr, h, nullptr, 0, on.data()), 1);
    // Off and on together count as one power cycle.
    EXPECT_EQ(vx().powerCycles(), 1u);

    std::vector<sim::CommandRecord> log = Log();
    ASSERT_FALSE(log.empty());
    for (const sim::CommandRecord& r : log) {
        EXPECT_EQ(r.cdbLength, 16);
        // START STOP UNIT gets 300 seconds, while each other tester CDB in this log gets 5.
        EXPECT_EQ(r.timeoutSeconds, r.cdb[0] == 0x1B ? 300u : 5u);
    }
}

TEST_F(Vx7081CommandsTest, TesterStatusOnTheBridgePipes) {
    sim::BulkOnlyBridge bridge(rig_->drive(0));
    // Adapts the simulated bridge to the pipe interface the job expects. It holds only a
    // reference, so the bridge is declared before it and outlives it.
    struct Pipe : BulkPipes {
        explicit Pipe(sim::BulkOnlyBridge& b) : bridge(b) {}
        int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
                  uint32_t* error) override {
            return bridge.WritePipe(bytes, length, moved, error);
        }
        int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* error) override {
            return bridge.ReadPipe(bytes, length, moved, error);
        }
        sim::BulkOnlyBridge& bridge;
    } pipe(bridge);
    job_.UsbMode = 1;
    // One object serves both directions. The job outlives it, which works because TearDown's Close
    // uses only the drive handle.
    job_.UsbPipeIn = &pipe;
    job_.UsbPipeOut = &pipe;
    const uint8_t f800[16] = {0xF8, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes reply(16, 0);
    ASSERT_EQ(SendPortCDB(&job_, f800, reply.data(), 16, 0), 1);
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 3), "VRX");
    // A command without data has to get through the same pipes as well, with its command and
    // status alone.
    EXPECT_EQ(SendTestUnitReady(&job_), 1);
}

}  // namespace
