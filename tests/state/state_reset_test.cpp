#include <gtest/gtest.h>

#include <cstring>

#include "state/state.h"

namespace {

// Leaves something in every piece of shared state, as a run and a scan would.
void DirtyEverything() {
    SettingFlags.OpenMP = 1;
    SettingFlags.TIMEOUT = 5;
    std::strcpy(SettingFlags.TITLEBARSTR, "line 3");
    g_ChipCode = 2424;
    g_ChipFlag = 1;
    ParseB16MixedSkipValue("3,4");
    g_PortLaunch[3].port = 3;
    g_PortLaunch[3].state = 2;
    g_PortLaunch[3].timedOut = 1;
    std::strcpy(g_PortLaunch[3].serialNumber, "VX1");
    g_PortLaunch[3].givenWwn = 1;
    PortStepCodes[2] = 0x30;
    PortErrorCodes[2] = 0xA5;
    g_PortPassMark[2] = 1;
    g_PassCount = 4;
    g_FailCount = 2;
    g_TotalCount = 6;
    g_RunningPortMask = 0x4;
    g_PortProgress[3] = 70;
    StopAllFlag = 1;
    g_MPRunning = 1;
    g_CommandLineMode = 1;
    ASSERT_TRUE(ReportLock.TryAcquire());
    std::strcpy(g_RunWwnText, "5000000000000001");
    g_EraseSystemBlockMode = 1;
    g_ClearSmartMode = 1;
    g_ScanFlashIdReply[10] = 0x2C;
    g_ScanDeviceCount = 3;
    g_DriveFlashId[0] = 0x2C;
    g_ScanFoundFlag = 1;
    g_PortScanRunning = 1;
    PortRunningFlags[5] = 1;
    FixedPortCount = 4;
    VolumeBypassTable[2] = {1, 'E'};
    TesterPortMapOn = 1;
    TesterPortMap[1] = 9;
}

void ExpectFresh() {
    EXPECT_EQ(SettingFlags.OpenMP, 0);
    EXPECT_EQ(SettingFlags.TIMEOUT, 600);
    EXPECT_STREQ(SettingFlags.TITLEBARSTR, "");
    EXPECT_EQ(g_ChipCode, 2423);
    EXPECT_EQ(g_ChipFlag, 0);
    EXPECT_EQ(g_B16MixedSkipFlag, 0);
    EXPECT_EQ(g_B16MixedSkipList[0], 0);
    EXPECT_EQ(g_PortLaunch[3].port, 0);
    EXPECT_EQ(g_PortLaunch[3].state, 0);
    EXPECT_EQ(g_PortLaunch[3].timedOut, 0);
    EXPECT_STREQ(g_PortLaunch[3].serialNumber, "");
    EXPECT_EQ(g_PortLaunch[3].givenWwn, 0);
    EXPECT_EQ(PortStepCodes[2], 0u);
    EXPECT_EQ(PortErrorCodes[2], 0u);
    EXPECT_EQ(g_PortPassMark[2], 0);
    EXPECT_EQ(g_PassCount, 0u);
    EXPECT_EQ(g_FailCount, 0u);
    EXPECT_EQ(g_TotalCount, 0u);
    EXPECT_EQ(g_RunningPortMask, 0u);
    EXPECT_EQ(g_PortProgress[3], 0);
    EXPECT_EQ(StopAllFlag, 0);
    EXPECT_EQ(g_MPRunning, 0);
    EXPECT_EQ(g_CommandLineMode, 0);
    // The report lock is free again: a test that failed while holding it
    // does not hang the next one.
    EXPECT_TRUE(ReportLock.TryAcquire());
    ReportLock.Release();
    EXPECT_STREQ(g_RunWwnText, "");
    EXPECT_EQ(g_EraseSystemBlockMode, 0);
    EXPECT_EQ(g_ClearSmartMode, 0);
    EXPECT_EQ(g_ScanFlashIdReply[10], 0);
    EXPECT_EQ(g_PortScanRunning, 0);
    EXPECT_EQ(g_ScanDeviceCount, 0);
    EXPECT_EQ(g_DriveFlashId[0], 0);
    EXPECT_EQ(g_ScanFoundFlag, 0);
    EXPECT_EQ(PortRunningFlags[5], 0u);
    EXPECT_EQ(FixedPortCount, 0);
    EXPECT_EQ(VolumeBypassTable[2].skip, 0);
    EXPECT_EQ(VolumeBypassTable[2].letter, 0);
    EXPECT_EQ(TesterPortMapOn, 0);
    EXPECT_EQ(TesterPortMap[1], 0);
}

TEST(SharedStateTest, OneResetPutsEveryPieceBack) {
    DirtyEverything();
    ResetSharedState();
    ExpectFresh();
}

// The two tests below run in this order: the first leaves state behind on
// purpose, the second sees what the suites' shared reset made of it.
TEST(SharedStateTest, ATestMayLeaveStateBehind) {
    DirtyEverything();
    EXPECT_EQ(g_MPRunning, 1);
}

TEST(SharedStateTest, TheNextTestStartsFresh) {
    ExpectFresh();
}

}  // namespace
