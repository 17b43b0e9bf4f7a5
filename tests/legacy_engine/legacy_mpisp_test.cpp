// The MPISP download against the simulated VX7081 in its fixture: the
// pieces and the start that reach the controller, the firmware state they
// lead to, and the job's codes and texts when the image or the drive fails.
#include "legacy_engine/legacy_mpisp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_results.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/download_steps_fixture.h"
#include "tests/support/sim_rig.h"

namespace {

using namespace legacytest;

// ---- the MPISP download ----

TEST_F(DownloadStepsTest, MpispGoesInPiecesAndStarts) {
    struct Case {
        // Bytes behind the image's 32-byte header; the header itself travels in the command sector
        // and not in the data.
        uint32_t payload;
        // Full pieces of 65536 bytes, then the rest rounded up to 512-byte sectors: 65537 leaves 1
        // byte, sent as 512, and 0x28000 (163840) leaves 32768.
        std::vector<uint32_t> pieceBytes;  // as the controller received them
    } cases[] = {
        {65536, {65536}},
        {65537, {65536, 512}},
        {1000, {1024}},  // a short single piece goes whole, padded: cut, it would not start
        {0x28000, {65536, 65536, 32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        Install("");
        SetMpisp(c.payload);
        ASSERT_EQ(DL_MPISP7081(&job_), 1);
        EXPECT_EQ(vx().state(), sim::Vx7081State::kMpisp);
        // 54 is the step's own code and stays in the job after a success too; SubCode 0 and the
        // return value of 1 tell the difference.
        EXPECT_EQ(job_.ErrorCode, 54u);
        EXPECT_EQ(job_.SubCode, 0u);
        EXPECT_EQ(job_.PhaseCode, 0u);
        EXPECT_TRUE(Shown("Download MPISP"));
        auto got = Downloads();
        ASSERT_EQ(got.size(), c.pieceBytes.size() + 1);
        for (size_t i = 0; i < got.size(); ++i) {
            const bool start = i + 1 == got.size();
            // The sector is rebuilt from the image: its first 32 bytes, then zeros. From command
            // to command just the opcode in byte 1 and the load address in bytes 6 to 9 change.
            Bytes expected(512, 0);
            std::copy(mpisp_.begin(), mpisp_.begin() + 32, expected.begin());
            // Pieces load one behind the other, so the third (i = 2) goes to kMpBase + 0x20000,
            // while the start names the base itself. The address is stored low byte first.
            const uint32_t address = kMpBase + (start ? 0 : 65536 * static_cast<uint32_t>(i));
            for (int b = 0; b < 4; ++b) expected[6 + b] = static_cast<uint8_t>(address >> (8 * b));
            if (start) expected[1] = 0x28;
            EXPECT_EQ(Bytes(got[i].sector.begin(), got[i].sector.end()), expected) << i;
            if (start) {
                EXPECT_EQ(got[i].data, Bytes(512, 0));
                continue;
            }
            ASSERT_EQ(got[i].data.size(), c.pieceBytes[i]) << i;
            const size_t from = 32 + 65536 * i;
            // In the 65537 case piece 1 starts at file offset 65568 and 1 byte is left, so real is
            // 1 and the other 511 bytes must be the zero padding checked below.
            const size_t real = std::min<size_t>(c.pieceBytes[i], mpisp_.size() - from);
            EXPECT_TRUE(std::equal(mpisp_.begin() + from, mpisp_.begin() + from + real,
                                   got[i].data.begin()))
                << i;
            EXPECT_TRUE(std::all_of(got[i].data.begin() + real, got[i].data.end(),
                                    [](uint8_t b) { return b == 0; }))
                << "padding of piece " << i;
        }
    }
}

TEST_F(DownloadStepsTest, MpispWatchdogOnlyInAFixtureOrBridge) {
    struct Case {
        uint32_t testerType;
        uint32_t bridgeType;
        bool bracketed;
    } cases[] = {
        {kTesterPlainDisk, 0, false}, {kTesterFixture, 0, true}, {kTesterPlainDisk, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testerType * 10 + c.bridgeType);
        Install("");
        g_TesterType = c.testerType;
        g_BridgeType = c.bridgeType;
        ASSERT_EQ(DL_MPISP7081(&job_), 1);
        using W = std::vector<std::pair<int, int>>;
        // The whole list is compared, so a plain disk without a bridge must get no watchdog
        // command at all.
        EXPECT_EQ(Watchdogs(), (c.bracketed ? W{{1, 0}, {0, 0}} : W{}));
    }
}

TEST_F(DownloadStepsTest, MpispFailures) {
    struct Case {
        const char* name;
        const char* keys;
        uint32_t payload;  // 0: no image; 1: the header alone
        // 0xFFFF8000 plus 65536 bytes ends at 0x100008000, beyond a 32-bit address, which is why
        // that row fails before a command is sent.
        uint32_t address;
        bool corrupt;
        // SubCode tells where it failed: 3 a piece with more to follow, 2 the last of several, 4 a
        // single piece, 5 the start, 6 an image that cannot be sent. ErrorCode is 200 when a
        // command was refused and 54 otherwise; DetailCode is 181 for the start and 180 before it.
        uint32_t errorCode, subCode, detailCode;
        const char* status;  // the row's last text
        // A refused command is not counted: with the third piece refused it is 2, and the changed
        // image's 3 pieces plus its start make 4.
        size_t downloads;    // download commands the controller took
    } cases[] = {
        {"no image", "", 0, kMpBase, false, 54, 6, 180, "MPISP image missing", 0},
        {"header alone", "", 1, kMpBase, false, 54, 6, 180, "MPISP image too short", 0},
        {"past 4 GiB", "", 65536, 0xFFFF8000, false, 54, 6, 180, "MPISP image too large", 0},
        {"first of three refused", "FailOpcode=0x27\n", 0x28000, kMpBase, false, 200, 3, 180,
         "Download MPISP", 0},
        {"second of three refused", "FailOpcode=0x27\nFailOnCount=2\n", 0x28000, kMpBase, false,
         200, 3, 180, "Download MPISP", 1},
        {"last of three refused", "FailOpcode=0x27\nFailOnCount=3\n", 0x28000, kMpBase, false, 200,
         2, 180, "Download MPISP", 2},
        {"single piece refused", "FailOpcode=0x27\n", 4096, kMpBase, false, 200, 4, 180,
         "Download MPISP", 0},
        {"ISP runs: no download taken", "FwState=2\nIspInstalled=1\n", 4096, kMpBase, false, 200, 4,
         180, "Download MPISP", 0},
        {"start refused", "FailOpcode=0x28\n", 4096, kMpBase, false, 200, 5, 181, "Download MPISP",
         1},
        {"image changed: start does not take", "", 0x28000, kMpBase, true, 54, 5, 181,
         "Download MPISP", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        if (c.payload == 0) {
            job_.MpImage = nullptr;
            job_.MpImageSize = 0;
        } else if (c.payload == 1) {
            // The size alone is cut to the header's 32 bytes; the buffer behind MpImage stays as
            // it was.
            job_.MpImageSize = 32;
        } else {
            SetMpisp(c.payload, c.address, c.corrupt ? 100 : -1);
        }
        const sim::Vx7081State before = vx().state();
        EXPECT_EQ(DL_MPISP7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        EXPECT_EQ(job_.SubCode, c.subCode);
        EXPECT_EQ(job_.DetailCode, c.detailCode);
        EXPECT_EQ(job_.PhaseCode, c.detailCode);
        EXPECT_STREQ(job_.StatusText, c.status);
        EXPECT_EQ(Downloads().size(), c.downloads);
        EXPECT_EQ(vx().state(), before) << "nothing started";
        // A refused command sector is the command layer's failure; the rest are the step's.
        ReportPortResult7081(&job_, job_.ErrorCode, job_.SubCode);
        // The texts show the code in hex: 54 is 36, 200 is C8.
        EXPECT_EQ(row_.texts.back(),
                  c.errorCode == 54 ? "Download MPISP  Fail(36)" : "SCSIWrite Fail(C8)");
    }
}

TEST_F(DownloadStepsTest, MpispWithNoDeviceSendsNothing) {
    // With no device the image is not looked at: a null one, which fails with 54/6 above, passes
    // here, and ErrorCode stays 0.
    g_LegacyNoDevice = 1;
    job_.MpImage = nullptr;
    job_.MpImageSize = 0;
    EXPECT_EQ(DL_MPISP7081(&job_), 1);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_TRUE(drive().CommandLog().empty());
}

}  // namespace

namespace {

// Two ports download at once, each its own image into its own drive.
TEST(MpispTwoPortsTest, EachPortLoadsItsOwnDrive) {
    std::string rigText;
    for (int d = 0; d < 2; ++d) {
        rigText += "[Drive" + std::to_string(d) +
                   "]\nSectors=0x400000\nController=VX7081\nTimeoutMicrosPerSecond=0\n";
    }
    std::shared_ptr<sim::Rig> rig;
    ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(rigText, rig));
    SetVendorSleep([](uint32_t) {});
    VRXTest7081 jobs[2];
    Bytes images[2];
    for (int d = 0; d < 2; ++d) {
        jobs[d].DriveHandle =
            platform::storage::OpenDrive(("\\\\.\\PhysicalDrive" + std::to_string(d)).c_str());
        ASSERT_NE(jobs[d].DriveHandle, platform::storage::kInvalidDriveHandle);
        // Different sizes tell the ports apart: 0x29000 bytes make 2 full pieces and a rest, 3 in
        // all; 0x31000 make 3 and a rest, so 4.
        images[d] = sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp, kMpBase,
                                         0x28000 + 0x8000 * d + 4096, "port" + std::to_string(d));
        jobs[d].MpImage = HeldImage(images[d]);
        jobs[d].MpImageSize = static_cast<uint32_t>(images[d].size());
    }
    // One slot for each thread, read after both joins, so neither thread touches what the other
    // writes.
    int results[2] = {};
    std::thread first([&] { results[0] = DL_MPISP7081(&jobs[0]); });
    std::thread second([&] { results[1] = DL_MPISP7081(&jobs[1]); });
    first.join();
    second.join();
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(results[d], 1);
        auto& vx = dynamic_cast<sim::Vx7081Controller&>(rig->drive(d)->controller());
        EXPECT_EQ(vx.state(), sim::Vx7081State::kMpisp);
        EXPECT_EQ(vx.loader().pieces().size(), d == 0 ? 3u : 4u);
        platform::storage::CloseDrive(jobs[d].DriveHandle);
    }
    // Backend and sleep are shared by the whole process, so they are taken back for the tests that
    // follow, after the drives are closed.
    platform::storage::SetBackend(nullptr);
    SetVendorSleep(nullptr);
}

}  // namespace
