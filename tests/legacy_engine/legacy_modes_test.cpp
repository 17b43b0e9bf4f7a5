// The one-shot modes against the simulated VX7081 in its fixture: the
// commands each procedure sends in order, what the controller holds
// afterwards (firmware state, force-ROM bit, erased blocks, SMART and user
// data), and the codes each failing command leaves.
#include "legacy_engine/legacy_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_results.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/download_steps_fixture.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;
using sim::Vx7081State;

constexpr char kProduced[] = "FwState=2\nIspInstalled=1\n";

// A vendor command as the log below names it: its first bytes, then the
// bytes that tell one command of a kind from another.
struct Sent {
    uint8_t direction;
    uint8_t opcode;
    uint8_t b3 = 0;  // the erased block (low byte), the register address' last byte
    bool operator==(const Sent& o) const {
        return direction == o.direction && opcode == o.opcode && b3 == o.b3;
    }
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X (%02X)", s.direction, s.opcode, s.b3);
    return os << text;
}

Bytes Block16(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    Bytes block(16, 0);
    for (auto [at, value] : bytes) block[at] = value;
    return block;
}

const Sent kFlashId{0xF0, 0x20};
const Sent kRegRead{0xF0, 0x2A, 0x0C};
const Sent kRegWrite{0xF1, 0x2B, 0x0C};
const Sent kReset{0xF0, 0x2C};
const Sent kClear{0xF0, 0x0D};
Sent Erase(uint8_t block) {
    return {0xF0, 0x0C, block};
}

class ModesTest : public DownloadStepsTest {
  protected:
    void TearDown() override {
        g_TesterType = 0;
        g_BridgeType = 0;
        DownloadStepsTest::TearDown();
    }
    // A drive with these keys; the scan found its flash, as a run's would.
    void Put(const std::string& keys) {
        Install(keys);
        SetScanId(kDriveId.data());
    }
    // The vendor commands the firmware took, the code download's pieces
    // folded into one entry per download (F1 27 ... F1 28 as F1 28).
    std::vector<Sent> Commands() {
        std::vector<Sent> out;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == 0xF1 && r.sector[1] == 0x27) continue;
            const bool erase = r.sector[1] == 0x0C;
            const bool reg = r.sector[1] == 0x2A || r.sector[1] == 0x2B;
            out.push_back(
                {r.sector[0], r.sector[1], erase || reg ? r.sector[3 + 2 * reg] : uint8_t{0}});
        }
        return out;
    }
    std::vector<Bytes> Blocks(uint8_t opcode) {
        std::vector<Bytes> out;
        for (const auto& r : vx().received()) {
            if (r.sector[1] == opcode) out.emplace_back(r.sector.begin(), r.sector.begin() + 16);
        }
        return out;
    }
    // The data phases of the register writes.
    std::vector<Bytes> RegisterWrites() {
        std::vector<Bytes> out;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == 0xF1 && r.sector[1] == 0x2B) out.push_back(r.data);
        }
        return out;
    }
    // Erases the controller's flash took at each of the first blocks.
    std::vector<uint32_t> EraseCounts(uint32_t blocks) {
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < blocks; ++b) out.push_back(vx().flash().EraseCount(0, 0, 0, b));
        return out;
    }
    std::string Result() {
        ReportPortResult7081(&job_, job_.ErrorCode, job_.SubCode);
        return row_.texts.back();
    }
};

std::vector<Sent> Join(std::initializer_list<std::vector<Sent>> parts) {
    std::vector<Sent> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const std::vector<Sent> kBootErases = {Erase(0), Erase(1), Erase(2), Erase(3), Erase(4),
                                       Erase(5), Erase(6), Erase(7), Erase(8)};
const std::vector<Sent> kDownload = {{0xF1, 0x28}};

// ---- the register and reset helpers ----

TEST_F(ModesTest, RegisterHelpersAlwaysAddressTheForceRomRegister) {
    Put(kProduced);
    struct Case {
        uint32_t address;  // what the caller names: never sent
        uint32_t length;
    } cases[] = {{0, 512}, {0x10000000, 512}, {0x5000000C, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        vx().SetReceivedLog(true);
        Bytes value(c.length, 0);
        ASSERT_EQ(VendorRead2A7081(&job_, c.address, c.length, value.data()), 1);
        value[0] = 0x41;
        ASSERT_EQ(VendorWrite2B7081(&job_, c.address, c.length, value.data()), 1);
        const uint8_t sectors = static_cast<uint8_t>(c.length / 512);
        EXPECT_EQ(Blocks(0x2A)[0],
                  (Block16({{0, 0xF0}, {1, 0x2A}, {2, 0x50}, {5, 0x0C}, {11, sectors}})));
        EXPECT_EQ(Blocks(0x2B)[0], (Block16({{0, 0xF1},
                                             {1, 0x2B},
                                             {2, 0x50},
                                             {5, 0x0C},
                                             {6, static_cast<uint8_t>(c.length >> 8)},
                                             {11, sectors}})));
        EXPECT_EQ(RegisterWrites()[0], value);
        EXPECT_TRUE(vx().forceRom());
        value[0] = 0;
        ASSERT_EQ(VendorWrite2B7081(&job_, c.address, c.length, value.data()), 1);
        EXPECT_FALSE(vx().forceRom());
    }
}

TEST_F(ModesTest, SendResetCpuLeavesTheCodesAloneAndWaitsOnlyForTheCommand) {
    Put(kProduced);
    job_.ErrorCode = 25;
    job_.SubCode = 7;
    g_sleeps.clear();
    ASSERT_EQ(SendResetCPU7081(&job_), 1);
    EXPECT_EQ(Blocks(0x2C)[0], (Block16({{0, 0xF0}, {1, 0x2C}, {11, 1}})));
    EXPECT_EQ(vx().resets(), 1u);
    EXPECT_EQ(job_.ErrorCode, 25u);
    EXPECT_EQ(job_.SubCode, 7u);
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{1000});
}

// ---- force ROM code ----

TEST_F(ModesTest, ForceRomTakesAProducedDriveBackToRomCode) {
    Put(kProduced);
    ASSERT_EQ(vx().state(), Vx7081State::kIsp);
    ASSERT_EQ(DoForceToROMcode7081(&job_), 1);

    EXPECT_EQ(Commands(), Join({{kFlashId, kRegRead, kRegWrite, kReset, kFlashId},
                                kDownload,
                                {kFlashId},
                                kBootErases,
                                {kRegRead, kRegWrite, kReset, kFlashId}}));
    // The register commands as the controller took them.
    EXPECT_EQ(Blocks(0x2A)[0], (Block16({{0, 0xF0}, {1, 0x2A}, {2, 0x50}, {5, 0x0C}, {11, 1}})));
    EXPECT_EQ(Blocks(0x2B)[0],
              (Block16({{0, 0xF1}, {1, 0x2B}, {2, 0x50}, {5, 0x0C}, {6, 2}, {11, 1}})));
    for (const Bytes& b : Blocks(0x0C)) EXPECT_EQ(b[2], 0) << "blocks 0 to 8 only";
    // The bit went on, then off again, in what the register held.
    const auto writes = RegisterWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0][0] & 0x40, 0x40);
    EXPECT_EQ(writes[1][0] & 0x40, 0);

    EXPECT_EQ(vx().state(), Vx7081State::kRomCode);
    EXPECT_FALSE(vx().forceRom());
    EXPECT_FALSE(vx().HasIspCopy());
    EXPECT_FALSE(vx().HasInfoBlock());
    EXPECT_EQ(EraseCounts(10), (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(vx().resets(), 2u);
    EXPECT_EQ(job_.ErrorCode, 25u);
    EXPECT_EQ(row_.texts.front(), "Force ROM Code");
    EXPECT_TRUE(Shown("Download MPISP"));
    EXPECT_EQ(row_.texts.back(), "Reset CPU");
}

TEST_F(ModesTest, ForceRomOnADriveAlreadyInRomCodeGoesStraightToTheDownload) {
    Put("");
    ASSERT_EQ(DoForceToROMcode7081(&job_), 1);
    EXPECT_EQ(Commands(), Join({{kFlashId},
                                kDownload,
                                {kFlashId},
                                kBootErases,
                                {kRegRead, kRegWrite, kReset, kFlashId}}));
    EXPECT_EQ(vx().state(), Vx7081State::kRomCode);
    EXPECT_EQ(vx().resets(), 1u);
}

TEST_F(ModesTest, ForceRomOnAControllerThatStaysInIspFailsWithoutADownload) {
    Put(std::string(kProduced) + "IgnoreForceRom=1\n");
    EXPECT_EQ(DoForceToROMcode7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 25u);
    EXPECT_EQ(job_.SubCode, 6u);
    EXPECT_EQ(Commands(), (std::vector<Sent>{kFlashId, kRegRead, kRegWrite, kReset, kFlashId}));
    EXPECT_EQ(vx().state(), Vx7081State::kIsp);
    EXPECT_TRUE(vx().HasIspCopy());
    // The bit stays set: nothing undoes it after a failure.
    EXPECT_TRUE(vx().forceRom());
    EXPECT_EQ(Result(), "Force ROM Code Fail(19)");
}

TEST_F(ModesTest, ForceRomFailuresNameTheFailingCommand) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t errorCode;
        uint32_t subCode;
        Vx7081State stateAfter;
        bool forceRomAfter;
    } cases[] = {
        {"first flash ID", std::string(kProduced) + "FailOpcode=0x20\n", 25, 1, Vx7081State::kIsp,
         false},
        {"register read", std::string(kProduced) + "FailOpcode=0x2A\n", 25, 2, Vx7081State::kIsp,
         false},
        // A refused command sector of a write is the command layer's error.
        {"register write", std::string(kProduced) + "FailOpcode=0x2B\n", 200, 3, Vx7081State::kIsp,
         false},
        {"reset", std::string(kProduced) + "FailOpcode=0x2C\n", 25, 4, Vx7081State::kIsp, true},
        {"flash ID after the reset", std::string(kProduced) + "FailOpcode=0x20\nFailOnCount=2\n",
         25, 5, Vx7081State::kRomCode, true},
        // From here on a drive in ROM code: its first flash ID is the one before
        // the download.
        {"flash ID after the download", "FailOpcode=0x20\nFailOnCount=2\n", 25, 7,
         Vx7081State::kMpisp, false},
        {"first erase", "FailOpcode=0x0C\n", 25, 9, Vx7081State::kMpisp, false},
        {"fifth erase", "FailOpcode=0x0C\nFailOnCount=5\n", 25, 9, Vx7081State::kMpisp, false},
        {"register read to clear", "FailOpcode=0x2A\n", 25, 10, Vx7081State::kMpisp, false},
        {"register write to clear", "FailOpcode=0x2B\n", 200, 11, Vx7081State::kMpisp, false},
        {"second register read", std::string(kProduced) + "FailOpcode=0x2A\nFailOnCount=2\n", 25,
         10, Vx7081State::kMpisp, true},
        {"last reset", "FailOpcode=0x2C\n", 25, 12, Vx7081State::kMpisp, false},
        {"last flash ID", "FailOpcode=0x20\nFailOnCount=3\n", 25, 13, Vx7081State::kRomCode, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.keys);
        EXPECT_EQ(DoForceToROMcode7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        EXPECT_EQ(job_.SubCode, c.subCode);
        EXPECT_EQ(vx().state(), c.stateAfter);
        EXPECT_EQ(vx().forceRom(), c.forceRomAfter);
    }
    // The fifth erase failed: four went through and nothing after it was sent.
    Put("FailOpcode=0x0C\nFailOnCount=5\n");
    EXPECT_EQ(DoForceToROMcode7081(&job_), 0);
    EXPECT_EQ(Commands(),
              Join({{kFlashId}, kDownload, {kFlashId, Erase(0), Erase(1), Erase(2), Erase(3)}}));
    EXPECT_EQ(EraseCounts(5), (std::vector<uint32_t>{1, 1, 1, 1, 0}));
}

TEST_F(ModesTest, ForceRomReportsItsOwnCodeForFailuresAfterTheDownload) {
    // The download worked but the flash-ID read after it fails: the
    // procedure's error, not the download's.
    Put("FailOpcode=0x20\nFailOnCount=2\n");
    EXPECT_EQ(DoForceToROMcode7081(&job_), 0);
    EXPECT_EQ(Result(), "Force ROM Code Fail(19)");

    // The kit's MPISP slot holds the DRAM test image: it runs and hands the
    // CPU back to ROM code, so the controller is not in MPISP.
    Put("");
    job_.MpImage = HeldImage(dram_);
    job_.MpImageSize = static_cast<uint32_t>(dram_.size());
    EXPECT_EQ(DoForceToROMcode7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 25u);
    EXPECT_EQ(job_.SubCode, 8u);
    EXPECT_TRUE(Blocks(0x0C).empty());
}

TEST_F(ModesTest, ForceRomEndsWithTheDownloadsCodesWhenTheDownloadFails) {
    Put(std::string(kProduced) + "FailOpcode=0x27\n");
    EXPECT_EQ(DoForceToROMcode7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 200u);  // the refused piece's command sector
    EXPECT_EQ(vx().state(), Vx7081State::kRomCode);
    EXPECT_TRUE(Blocks(0x0C).empty());
    // A kit without an MPISP image: the download's own error.
    Put("");
    job_.MpImage = nullptr;
    job_.MpImageSize = 0;
    EXPECT_EQ(DoForceToROMcode7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 54u);
    EXPECT_EQ(job_.SubCode, 6u);
}

// ---- erase the system blocks ----

TEST_F(ModesTest, EraseSystemBlockErasesTheIspCopiesThenTheSystemBlocksAndResets) {
    Put(kProduced);
    ASSERT_EQ(EraseSystemBlock7081(&job_), 1);
    EXPECT_EQ(Commands(),
              (std::vector<Sent>{kFlashId, Erase(2), Erase(3), Erase(0), Erase(1), kReset}));
    for (const Bytes& b : Blocks(0x0C)) {
        EXPECT_EQ(b[2], 0);
        EXPECT_EQ(b[11], 1);
    }
    EXPECT_EQ(EraseCounts(5), (std::vector<uint32_t>{1, 1, 1, 1, 0}));
    EXPECT_FALSE(vx().HasIspCopy());
    EXPECT_FALSE(vx().HasInfoBlock());
    // Nothing left to boot but ROM code.
    EXPECT_EQ(vx().state(), Vx7081State::kRomCode);
    EXPECT_EQ(job_.SubCode, 0u);
    EXPECT_EQ(row_.texts, (std::vector<std::string>{"Erase System Block", "Reset CPU",
                                                    "Test Unit Ready", "Test Unit Ready ok"}));
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{1000, 3000}));  // the reset's waits
}

TEST_F(ModesTest, EraseSystemBlockFailures) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t errorCode;
        uint32_t subCode;
        size_t erases;
    } cases[] = {
        {"flash ID", "FailOpcode=0x20\n", 23, 2, 0},
        {"first erase", "FailOpcode=0x0C\n", 23, 0, 0},
        {"third erase", "FailOpcode=0x0C\nFailOnCount=3\n", 23, 0, 2},
        {"reset", "FailOpcode=0x2C\n", 81, 2, 4},
        {"drive not ready after the reset", "NotReadyAfterReset=250\n", 81, 88, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(std::string(kProduced) + c.keys);
        EXPECT_EQ(EraseSystemBlock7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        EXPECT_EQ(job_.SubCode, c.subCode);
        EXPECT_EQ(Blocks(0x0C).size(), c.erases);
    }
    // A flash ID that is not the scan's fails the plausibility check.
    Put(kProduced);
    const uint8_t other[5] = {0xEC, 0xD7, 0x94, 0x76, 0x54};
    SetScanId(other);
    EXPECT_EQ(EraseSystemBlock7081(&job_), 0);
    EXPECT_EQ(job_.SubCode, 2u);
    EXPECT_TRUE(Blocks(0x0C).empty());
    EXPECT_TRUE(vx().HasIspCopy());
}

// ---- clear SMART and unformat ----

TEST_F(ModesTest, ClearSmartZeroesTheCountersDropsTheUserDataAndResets) {
    Put(kProduced);
    g_TesterType = kTesterFixture;
    SettingFlags.TIMEOUT = 700;
    // A drive with a history: data written and a power cycle.
    const Bytes data = Pattern(4096, 3);
    ASSERT_EQ(VRXWriteSectorC2(&job_, 1000, data.data(), 4096, 0x2A), 1);
    const uint8_t off[16] = {0x1B, 0, 0, 0, 2};
    const uint8_t on[16] = {0x1B};
    ASSERT_EQ(SendCDBRead7081(0, nullptr, nullptr, handle_, nullptr, 0, off), 1);
    ASSERT_EQ(SendCDBRead7081(0, nullptr, nullptr, handle_, nullptr, 0, on), 1);
    ASSERT_EQ(vx().smart().sectorsWritten, 8u);
    ASSERT_EQ(vx().smart().powerCycles, 1u);
    ASSERT_EQ(Stored(1000, 8), data);
    drive().SetCommandLog(true);
    vx().SetReceivedLog(true);

    ASSERT_EQ(ClearSmartAndFormat7081(&job_), 1);
    EXPECT_EQ(Commands(), (std::vector<Sent>{kFlashId, kClear, kReset}));
    EXPECT_EQ(Blocks(0x0D)[0], (Block16({{0, 0xF0}, {1, 0x0D}, {11, 1}})));
    EXPECT_EQ(vx().smart().sectorsWritten, 0u);
    EXPECT_EQ(vx().smart().powerCycles, 0u);
    EXPECT_EQ(Stored(1000, 8), Bytes(4096, 0));
    // The ISP itself stays: the reset boots it again.
    EXPECT_EQ(vx().state(), Vx7081State::kIsp);
    EXPECT_TRUE(vx().HasIspCopy());
    EXPECT_EQ(vx().resets(), 2u);  // the power cycle's boot and the reset
    EXPECT_EQ(job_.SubCode, 0u);
    EXPECT_EQ(row_.texts, (std::vector<std::string>{"Clear SMART and Unformat", "Reset CPU",
                                                    "Test Unit Ready", "Test Unit Ready ok"}));

    // The watchdog is on for the clear command only: on before it, off after it.
    EXPECT_EQ(Watchdogs(), (std::vector<std::pair<int, int>>{{1, 1400}, {0, 0}}));
    EXPECT_EQ(vx().tester().watchdogSwitch(), 0);
    int onAt = -1, clearAt = -1, offAt = -1, i = 0;
    for (const sim::CommandRecord& r : drive().CommandLog()) {
        if (r.cdb[0] == 0xF1 && r.cdb[1] == 0x81) (onAt < 0 ? onAt : offAt) = i;
        if (r.cdb[0] == 0x2A && r.timeoutSeconds >= 30000 && clearAt < 0) clearAt = i;
        ++i;
    }
    EXPECT_LT(onAt, clearAt);
    EXPECT_LT(clearAt, offAt);
}

TEST_F(ModesTest, ClearSmartSendsTheWatchdogOnlyOnAFixtureOrABridge) {
    struct Case {
        uint32_t testerType;
        uint32_t bridgeType;
        int32_t timeout;
        std::vector<std::pair<int, int>> watchdogs;
    } cases[] = {
        {kTesterPlainDisk, 0, 600, {}},
        {kTesterGenesys, 0, 600, {}},
        {kTesterFixture, 0, 600, {{1, 1200}, {0, 0}}},
        {kTesterPlainDisk, 1, 600, {{1, 1200}, {0, 0}}},
        {kTesterFixture, 0, 40000, {{1, 65535}, {0, 0}}},  // twice the time-out, capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.testerType) + "/" + std::to_string(c.bridgeType));
        Put(kProduced);
        g_TesterType = c.testerType;
        g_BridgeType = c.bridgeType;
        SettingFlags.TIMEOUT = c.timeout;
        EXPECT_EQ(ClearSmartAndFormat7081(&job_), 1);
        EXPECT_EQ(Watchdogs(), c.watchdogs);
    }
}

TEST_F(ModesTest, ClearSmartFailures) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t errorCode;
        uint32_t subCode;  // UINT32_MAX: whatever the flash-ID read left
        bool clearSent;
        bool cleared;
        std::vector<std::pair<int, int>> watchdogs;
    } cases[] = {
        {"flash ID", std::string(kProduced) + "FailOpcode=0x20\n", 21, 2, false, false, {}},
        // Code below ISP does not take the command: reply byte 9 bit 7 is clear.
        {"ROM code", "", 21, UINT32_MAX, false, false, {}},
        {"MPISP", "FwState=1\n", 21, UINT32_MAX, false, false, {}},
        {"clear refused",
         std::string(kProduced) + "FailOpcode=0x0D\n",
         21,
         UINT32_MAX,
         false,
         false,
         {{1, 1200}, {0, 0}}},
        {"reset",
         std::string(kProduced) + "FailOpcode=0x2C\n",
         81,
         2,
         true,
         true,
         {{1, 1200}, {0, 0}}},
        {"not ready after the reset",
         std::string(kProduced) + "NotReadyAfterReset=250\n",
         81,
         88,
         true,
         true,
         {{1, 1200}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.keys);
        g_TesterType = kTesterFixture;
        if (vx().state() == Vx7081State::kIsp) {
            const Bytes data = Pattern(512, 9);
            ASSERT_EQ(VRXWriteSectorC2(&job_, 77, data.data(), 512, 0x2A), 1);
            vx().SetReceivedLog(true);
            drive().SetCommandLog(true);
        }
        EXPECT_EQ(ClearSmartAndFormat7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        if (c.subCode != UINT32_MAX) {
            EXPECT_EQ(job_.SubCode, c.subCode);
        }
        EXPECT_EQ(Blocks(0x0D).size(), c.clearSent ? 1u : 0u);
        if (vx().HasIspCopy()) {
            EXPECT_EQ(vx().smart().sectorsWritten, c.cleared ? 0u : 1u);
        }
        EXPECT_EQ(Watchdogs(), c.watchdogs);
        EXPECT_EQ(vx().tester().watchdogSwitch(), 0) << "never left on";
    }
}

}  // namespace
