/*
 * Checks how settings files become global state and how a lock shared between threads keeps its
 * holders apart. The settings tests write small INI files to a temporary directory, run the
 * loaders on them and read the results from globals, so a test's outcome can depend on what an
 * earlier load left there. The lock test first probes the lock from one thread, then has sixteen
 * threads compete for it.
 */
#include "app/shell_globals.h"

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(ShellSettingsTest, ChipCodeFollowsTheControllerVersion) {
    testsupport::TempDir dir;
    struct Case {
        const char* file;
        int32_t chip;
        int32_t flag;
    };
    // 7093AA counts even inside a longer value such as VX7093AA-B, and section and key match in
    // either letter case.
    const Case cases[] = {
        {"[CONTROLLER]\r\nICVersion=7093AA\r\n", 2424, 1},
        {"[CONTROLLER]\r\nICVersion=VX7093AA-B\r\n", 2424, 1},
        {"[CONTROLLER]\r\nICVersion=7093AB\r\n", 2423, 0},
        {"[controller]\r\nicversion = 7093AA \r\n", 2424, 1},
        {"", 2423, 0},
    };
    // The globals are not reset between cases, so a 2423 case after a 2424 one also shows that a
    // load overwrites the old result.
    for (const auto& c : cases) {
        std::string file = dir.write("Setting.set", c.file);
        LoadMainSetting(file.c_str());
        EXPECT_EQ(g_ChipCode, c.chip) << c.file;
        EXPECT_EQ(g_ChipFlag, c.flag) << c.file;
    }
}

TEST(ShellSettingsTest, TestPageWordsAndTheFixedPortFileName) {
    testsupport::TempDir dir;
    std::string file = dir.write("VUV_IR/Setting.set",
                                 "[FUNCTION]\r\nENDEBUGLOG=1\r\nENABLESORTUSB=1\r\n"
                                 "[OPTION]\r\nIntelL06B=1\r\nShowBarcodePSIDMSID=2\r\nVavira=1\r\n"
                                 "[FIXUSBPORT]\r\nPortInfo_RootPath=D\r\n");
    SettingFlags = SettingFlagsRecord{};
    LoadMainSetting(file.c_str());
    LoadTestPageSetting(file.c_str());
    EXPECT_EQ(SettingFlags.ENDEBUGLOG, 1);
    EXPECT_EQ(SettingFlags.ENABLESORTUSB, 1);
    EXPECT_EQ(SettingFlags.IntelL06B, 1);
    EXPECT_EQ(SettingFlags.Vavira, 1);
    EXPECT_EQ(SettingFlags.ENABLEBARCODEWWN, 0) << "missing words read as 0";
    EXPECT_FALSE(IsBarcodePsidMsidShown()) << "only exactly 1 counts as set";
    EXPECT_STREQ(SettingFlags.FixUsbPortFile, "D:\\VRX_Port_Info\\FixUsbPort.set");

    std::string bare = dir.write("bare.set", "");
    // SettingFlags still holds the D: path here, so the C: result proves that a missing root is
    // written as a default.
    LoadTestPageSetting(bare.c_str());
    EXPECT_STREQ(SettingFlags.FixUsbPortFile, "C:\\VRX_Port_Info\\FixUsbPort.set");
    EXPECT_EQ(SettingFlags.TIMEOUT, 600);
    SettingFlags = SettingFlagsRecord{};
}

TEST(ReportLockTest, OneHolderAtATime) {
    ASSERT_TRUE(ReportLock.TryAcquire());
    EXPECT_FALSE(ReportLock.TryAcquire()) << "count 1: a second taker waits";
    EXPECT_FALSE(ReportLock.Acquire(10));
    // The writers below need the single count back before they can enter.
    ReportLock.Release();

    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::vector<std::thread> writers;
    for (int port = 1; port <= 16; ++port) {
        writers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                ReportLockGuard guard;
                int now = ++inside;
                int seen = maxInside.load();
                // A failed exchange reloads seen, so the loop ends once now is stored or another
                // thread has recorded at least as much. Two overlapping holders would leave 2.
                while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                }
                --inside;
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_TRUE(ReportLock.TryAcquire()) << "released after the last writer";
    ReportLock.Release();
}

}  // namespace
