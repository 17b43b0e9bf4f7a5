// The one check every page makes before it reaches a drive (does a
// production run hold the port?), and the window's one scan flag.
#include <gtest/gtest.h>

#include "state/run_state.h"
#include "state/scan_state.h"

namespace {

TEST(RunHoldsPortTest, FromTheRunTakingThePortUntilItsThreadEnds) {
    struct Case {
        const char* what;
        uint32_t mask;
        int32_t state;
        int32_t running;
        bool held;
    };
    // Port n is bit n - 1 of the mask but entry n of the launch table, so port 3 is bit 2 and
    // g_PortLaunch[3]. The mask bit or state 1 holds the port alone; without them g_MPRunning
    // holds it while state is 0, and state 2 lets it go.
    const Case cases[] = {
        {"no run", 0, 0, 0, false},
        {"its thread runs (mask)", 1u << 2, 0, 0, true},
        {"its thread runs (launch record)", 0, 1, 0, true},
        {"taken by Start, its turn to come", 0, 0, 1, true},
        {"its run has ended, others still run", 0, 2, 1, false},
        {"another port's thread", 1u << 1 | 1u << 3, 2, 1, false},
        {"a finished run left it", 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRunState();
        g_RunningPortMask = c.mask;
        g_PortLaunch[3].state = c.state;
        g_MPRunning = c.running;
        EXPECT_EQ(RunHoldsPort(3), c.held);
    }
    ResetRunState();
    // With all 32 bits set, port 17 would find bit 16 set, so its false answer has to come from
    // the range of port numbers.
    g_RunningPortMask = 0xFFFFFFFFu;
    for (int port : {-1, 0, 17}) EXPECT_FALSE(RunHoldsPort(port)) << port;
    ResetRunState();
    EXPECT_EQ(RunHoldsPortText(3), "Port3 is in a production run !!");
}

TEST(PageScanFlagTest, OneScanAtATimeAndNoneBesideAProductionRun) {
    ResetRunState();
    ResetScanState();
    ASSERT_TRUE(BeginPageScan());
    EXPECT_EQ(g_PortScanRunning.load(), 1);
    EXPECT_FALSE(BeginPageScan()) << "the flag is held";
    EndPageScan();
    EXPECT_EQ(g_PortScanRunning.load(), 0);
    // The flag is free here, so the refusal that follows comes from the run alone.
    g_MPRunning = 1;
    EXPECT_FALSE(BeginPageScan());
    EXPECT_EQ(g_PortScanRunning.load(), 0) << "a refused scan holds nothing";
    g_MPRunning = 0;
    // Succeeds only because the refused call left the flag at 0.
    EXPECT_TRUE(BeginPageScan());
    EndPageScan();
}

}  // namespace
