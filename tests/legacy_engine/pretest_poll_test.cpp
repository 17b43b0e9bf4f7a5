// The tester side of the pretest against the simulated fixture: polling off,
// the poll loop with its limit and texts, the end-of-run clean-up by tester
// type, and the code table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_pretest_poll.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/download_steps_fixture.h"

namespace {

using namespace legacytest;

class PretestPollTest : public DownloadStepsTest {
  protected:
    void TearDown() override {
        g_TesterType = 0;
        g_BridgeType = 0;
        DownloadStepsTest::TearDown();
    }
    // The raw CDBs sent, first bytes only (opcode, then byte 1, 2 and 4).
    std::vector<Bytes> Sent() {
        std::vector<Bytes> out;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (!r.ata) out.push_back(Bytes(r.cdb, r.cdb + r.cdbLength));
        }
        return out;
    }
    static Bytes Cdb16(std::initializer_list<std::pair<int, uint8_t>> bytes) {
        Bytes cdb(16, 0);
        for (auto [at, value] : bytes) cdb[at] = value;
        return cdb;
    }
};

TEST_F(PretestPollTest, PollingOffAndPollAreTheTestersOwnCdbs) {
    EXPECT_TRUE(vx().tester().polling());
    EXPECT_EQ(PretestPollOff7081(handle_), 1);
    EXPECT_FALSE(vx().tester().polling());
    vx().StartPretest();  // the default pretest runs for three polls
    EXPECT_EQ(PretestPollOn7081(handle_), 0);
    EXPECT_TRUE(vx().tester().polling());
    EXPECT_EQ(PretestPollOn7081(handle_), 0);
    EXPECT_EQ(PretestPollOn7081(handle_), 1);
    EXPECT_EQ(Sent(),
              (std::vector<Bytes>{
                  Cdb16({{0, 0xF0}, {1, 0x89}}), Cdb16({{0, 0xF0}, {1, 0x89}, {2, 1}}),
                  Cdb16({{0, 0xF0}, {1, 0x89}, {2, 1}}), Cdb16({{0, 0xF0}, {1, 0x89}, {2, 1}})}));
    for (const sim::CommandRecord& r : drive().CommandLog()) EXPECT_EQ(r.dataLength, 0u);
}

TEST_F(PretestPollTest, PollLoopEndsWithinTheTimeoutSetting) {
    struct Case {
        uint32_t pretestPolls;  // polls the pretest needs
        int32_t timeout;        // the TIMEOUT setting: the most polls allowed
        int result;
        size_t polls;  // F0 89 01 sent
    } cases[] = {
        {1, 5, 1, 1},                 // done at the first poll: no wait at all
        {3, 5, 1, 3},  {5, 5, 1, 5},  // done at the last allowed poll
        {6, 5, 0, 5},                 // still running when the tries run out
        {4, 0, 0, 0},                 // no poll allowed
        {4, -3, 0, 0},                // nor with a negative setting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pretestPolls) + " polls, TIMEOUT " +
                     std::to_string(c.timeout));
        Install("PretestPolls=" + std::to_string(c.pretestPolls) + "\n");
        SettingFlags.TIMEOUT = c.timeout;
        g_sleeps.clear();
        vx().StartPretest();
        EXPECT_EQ(PollPretestStatus7081(&job_), c.result);
        EXPECT_EQ(Sent().size(), c.polls);
        // A second between polls that found it running, none after the last success.
        const size_t waits = c.result == 1 ? c.polls - 1 : c.polls;
        EXPECT_EQ(g_sleeps, std::vector<uint32_t>(waits, 1000));
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.polls; ++i) texts.push_back("Polling Pretest status");
        texts.push_back(c.result == 1 ? "Pretest Finish" : "Polling Pretest Status fail");
        EXPECT_EQ(row_.texts, texts);
        EXPECT_EQ(vx().PretestRunning(), c.result == 0 && c.pretestPolls > c.polls);
    }
}

TEST_F(PretestPollTest, AHungOrUnpoweredDriveNeverReportsItsPretestDone) {
    SettingFlags.TIMEOUT = 4;
    // The firmware hangs at the next flash-ID read while its pretest runs:
    // every poll then times out, and the loop still ends.
    Install("PretestPolls=2\nHangOpcode=0x20\n");
    vx().StartPretest();
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    uint8_t reply[1024];
    ASSERT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle_, reply, sizeof reply, block), 0);
    ASSERT_TRUE(vx().Hung());
    EXPECT_EQ(PollPretestStatus7081(&job_), 0);
    EXPECT_STREQ(job_.StatusText, "Polling Pretest Status fail");
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>(4, 1000));

    // The port's power cut: the tester has nothing to ask.
    Install("PretestPolls=1\n");
    const uint8_t off[16] = {0x1B, 0, 0, 0, 2};
    ASSERT_EQ(SendCDBRead7081(0, nullptr, nullptr, handle_, nullptr, 0, off), 1);
    g_sleeps.clear();
    EXPECT_EQ(PollPretestStatus7081(&job_), 0);
    EXPECT_EQ(g_sleeps.size(), 4u);
}

TEST_F(PretestPollTest, EndOfRunCleanUpByTesterType) {
    struct Case {
        uint32_t testerType;
        int result;
        std::vector<Bytes> sent;
        bool poweredAfter;
        const char* board = "";
    } cases[] = {
        {kTesterPlainDisk, 0, {}, true},
        {kTesterFixture,
         1,
         {Cdb16({{0, 0x1B}, {4, 2}}), Cdb16({{0, 0xF0}, {1, 0x84}})},
         false},  // the port is switched off and polling ends
        // The bridge stops the drive: its port is off too.
        {kTesterGenesys, 1, {Cdb16({{0, 0x1B}})}, false, "Tester=Genesys\n"},
        {7, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testerType);
        Install(c.board);
        g_TesterType = c.testerType;
        EXPECT_EQ(EndPretestPolling7081(handle_), c.result);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(vx().tester().powered(), c.poweredAfter);
        EXPECT_EQ(vx().tester().polling(), c.testerType != kTesterFixture);
    }
}

TEST_F(PretestPollTest, EndOfRunReportsTheLastCommandsFailure) {
    // A plain board answers no tester CDB: the drive refuses F0 84.
    Install("Tester=None\n");
    g_TesterType = kTesterFixture;
    EXPECT_EQ(EndPretestPolling7081(handle_), 0);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST(LookupCodeTableTest, CodesAndEverythingElse) {
    const std::pair<int, int> cases[] = {
        {8, 0x92}, {10, 0x96}, {12, 0x9A}, {14, 0x4E}, {18, 8}, {19, 8},  {20, 9},
        {25, 11},  {37, 17},   {38, 18},   {0, 8},     {9, 8},  {11, 8},  {13, 8},
        {15, 8},   {16, 8},    {17, 8},    {39, 8},    {40, 8}, {255, 8},
    };
    for (auto [code, value] : cases) {
        EXPECT_EQ(LookupCodeTable7081(static_cast<uint8_t>(code)), value) << code;
    }
}

}  // namespace
