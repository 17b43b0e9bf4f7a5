#include "state/setting_flags.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "state/run_state.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SettingFlagsTest, ChipCodeFollowsTheControllerVersion) {
    testsupport::TempDir dir;
    struct Case {
        const char* file;
        int32_t chip;
        int32_t flag;
    };
    const Case cases[] = {
        {"[CONTROLLER]\r\nICVersion=7093AA\r\n", 2424, 1},
        {"[CONTROLLER]\r\nICVersion=VX7093AA-B\r\n", 2424, 1},
        {"[CONTROLLER]\r\nICVersion=7093AB\r\n", 2423, 0},
        {"[controller]\r\nicversion = 7093AA \r\n", 2424, 1},
        {"", 2423, 0},
    };
    for (const auto& c : cases) {
        std::string file = dir.write("Setting.set", c.file);
        LoadMainSetting(file.c_str());
        EXPECT_EQ(g_ChipCode, c.chip) << c.file;
        EXPECT_EQ(g_ChipFlag, c.flag) << c.file;
    }
}

// Only a file that is there and is not text is refused; where the first
// byte that is not text stands is named.
TEST(SettingFlagsTest, ASettingFileThatIsNotTextIsNamedWithItsFirstBadByte) {
    testsupport::TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::string fault;  // after the path; empty when it reads as text
    };
    const Case cases[] = {
        {"CR LF lines and tabs", "[OPTION]\r\nOpenMP\t=1\r\n", ""},
        {"bare LF lines and a code-page text", "[OPTION]\nTITLEBARSTR=L\xC3\xA4nge\n", ""},
        {"empty", "", ""},
        {"a zero byte", std::string("[OPTION]\r\nOpenMP=1\0\r\n", 21),
         " is not a text file (byte 0x00 at offset 18)"},
        {"an escape byte", "[OPTION]\x1B", " is not a text file (byte 0x1B at offset 8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.write("Setting.set", c.bytes);
        const std::string fault = SettingFileTextFault(file.c_str());
        if (c.fault.empty()) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_EQ(fault.substr(0, file.size() + c.fault.size()), file + c.fault) << fault;
        }
    }
    EXPECT_EQ(SettingFileTextFault((dir.path() + "/missing.set").c_str()), "");
}

TEST(SettingFlagsTest, EveryTestPageWordComesFromItsOwnSectionAndKey) {
    testsupport::TempDir dir;
    // Each word a value of its own, so a word read from the wrong key shows.
    std::string file = dir.write("VUV_IR/Setting.set",
                                 "[FUNCTION]\r\n"
                                 "ENABLESORTUSB=1\r\nENDEBUGLOG=2\r\nENABLEBARCODEWWN=3\r\n"
                                 "ENABLENEWPSD=4\r\nENABLEAVANTWWN=5\r\nENABLECPGWWN=6\r\n"
                                 "ENABLEVARAVUWWN=7\r\n"
                                 "[OPTION]\r\n"
                                 "SkipWWN=8\r\nSETTINGBYPASSVOLUMES=9\r\nIntelL06B=10\r\n"
                                 "ENABLEPATAPASSTHROUGHUDMA=11\r\nForceGenesys4Port=12\r\n"
                                 "RerevuvLog=13\r\nClearSmart=14\r\nShowBarcodePSIDMSID=15\r\n"
                                 "Vavira=16\r\n"
                                 "[SNINDICATOR]\r\nENPSIDChange=17\r\n"
                                 "[FIXUSBPORT]\r\nPortInfo_RootPath=D\r\n");
    SettingFlags = SettingFlagsRecord{};
    LoadMainSetting(file.c_str());
    LoadTestPageSetting(file.c_str());
    const SettingFlagsRecord& f = SettingFlags;
    const std::pair<const char*, int32_t> words[] = {
        {"ENABLESORTUSB", f.ENABLESORTUSB},
        {"ENDEBUGLOG", f.ENDEBUGLOG},
        {"ENABLEBARCODEWWN", f.ENABLEBARCODEWWN},
        {"ENABLENEWPSD", f.ENABLENEWPSD},
        {"ENABLEAVANTWWN", f.ENABLEAVANTWWN},
        {"ENABLECPGWWN", f.ENABLECPGWWN},
        {"ENABLEVARAVUWWN", f.ENABLEVARAVUWWN},
        {"SkipWWN", f.SkipWWN},
        {"SETTINGBYPASSVOLUMES", f.SETTINGBYPASSVOLUMES},
        {"IntelL06B", f.IntelL06B},
        {"ENABLEPATAPASSTHROUGHUDMA", f.ENABLEPATAPASSTHROUGHUDMA},
        {"ForceGenesys4Port", f.ForceGenesys4Port},
        {"RerevuvLog", f.RerevuvLog},
        {"ClearSmart", f.ClearSmart},
        {"ShowBarcodePSIDMSID", f.ShowBarcodePSIDMSID},
        {"Vavira", f.Vavira},
        {"ENPSIDChange", f.ENPSIDChange},
    };
    for (size_t i = 0; i < std::size(words); ++i) {
        EXPECT_EQ(words[i].second, static_cast<int32_t>(i + 1)) << words[i].first;
    }
    EXPECT_FALSE(IsBarcodePsidMsidShown()) << "only exactly 1 counts as set";
    EXPECT_STREQ(SettingFlags.FixUsbPortFile, "D:\\VRX_Port_Info\\FixUsbPort.set");

    std::string bare = dir.write("bare.set", "");
    LoadTestPageSetting(bare.c_str());
    EXPECT_EQ(SettingFlags.ENDEBUGLOG, 0) << "missing words read as 0";
    EXPECT_EQ(SettingFlags.ENPSIDChange, 0);
    EXPECT_STREQ(SettingFlags.FixUsbPortFile, "C:\\VRX_Port_Info\\FixUsbPort.set");
    EXPECT_EQ(SettingFlags.TIMEOUT, 600);
    SettingFlags = SettingFlagsRecord{};
}

TEST(SettingFlagsTest, B16SkipListTakesUpToEightNumbers) {
    struct Case {
        const char* text;
        int32_t flag;
        std::vector<uint8_t> list;
    };
    const Case cases[] = {
        {"", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"3", 1, {3, 0, 0, 0, 0, 0, 0, 0}},
        {"1,2, 3,255", 1, {1, 2, 3, 255, 0, 0, 0, 0}},
        {"1,2,3,4,5,6,7,8,9,10", 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"300,x,,7", 1, {7, 0, 0, 0, 0, 0, 0, 0}},  // never cut 300 to a byte
        {"abc", 1, {0, 0, 0, 0, 0, 0, 0, 0}},       // a text is still "not empty"
    };
    for (const auto& c : cases) {
        std::memset(g_B16MixedSkipList, 0xEE, sizeof g_B16MixedSkipList);
        ParseB16MixedSkipValue(c.text);
        EXPECT_EQ(g_B16MixedSkipFlag, c.flag) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(g_B16MixedSkipList, g_B16MixedSkipList + 8), c.list)
            << c.text;
    }

    testsupport::TempDir dir;
    std::string file = dir.write("s.set", "[OPTION]\r\nB16MixedSkipValue=4,5\r\n");
    LoadTestPageSetting(file.c_str());
    EXPECT_EQ(g_B16MixedSkipFlag, 1);
    EXPECT_EQ(g_B16MixedSkipList[1], 5);
    ParseB16MixedSkipValue("");
}

TEST(ReportLockTest, OneHolderAtATime) {
    ASSERT_TRUE(ReportLock.TryAcquire());
    EXPECT_FALSE(ReportLock.TryAcquire()) << "count 1: a second taker waits";
    EXPECT_FALSE(ReportLock.Acquire(10));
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
