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
        {"a Ctrl-Z that ends it", "[OPTION]\r\nOpenMP=1\r\n\x1A", ""},
        {"Ctrl-Z bytes right after the last value", "[OPTION]\r\nOpenMP=1\x1A\x1A", ""},
        {"a Ctrl-Z before the end", "[OPTION]\x1A\r\nOpenMP=1\r\n",
         " is not a text file (byte 0x1A at offset 8)"},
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

// Each word from its own section and key: each key alone is set in a file of
// its own, so a word read from another key (or section) shows as the wrong
// word set.
TEST(SettingFlagsTest, EveryTestPageWordComesFromItsOwnSectionAndKey) {
    testsupport::TempDir dir;
    const SettingFlagsRecord& f = SettingFlags;
    struct Word {
        const char* section;
        const char* key;
        const int32_t* word;
    };
    const Word words[] = {
        {"FUNCTION", "ENABLESORTUSB", &f.ENABLESORTUSB},
        {"FUNCTION", "ENDEBUGLOG", &f.ENDEBUGLOG},
        {"FUNCTION", "ENABLEBARCODEWWN", &f.ENABLEBARCODEWWN},
        {"FUNCTION", "ENABLENEWPSD", &f.ENABLENEWPSD},
        {"FUNCTION", "ENABLEAVANTWWN", &f.ENABLEAVANTWWN},
        {"FUNCTION", "ENABLECPGWWN", &f.ENABLECPGWWN},
        {"FUNCTION", "ENABLEVARAVUWWN", &f.ENABLEVARAVUWWN},
        {"OPTION", "SkipWWN", &f.SkipWWN},
        {"OPTION", "SETTINGBYPASSVOLUMES", &f.SETTINGBYPASSVOLUMES},
        {"OPTION", "IntelL06B", &f.IntelL06B},
        {"OPTION", "ENABLEPATAPASSTHROUGHUDMA", &f.ENABLEPATAPASSTHROUGHUDMA},
        {"OPTION", "ForceGenesys4Port", &f.ForceGenesys4Port},
        {"OPTION", "RerevuvLog", &f.RerevuvLog},
        {"OPTION", "ClearSmart", &f.ClearSmart},
        {"OPTION", "ShowBarcodePSIDMSID", &f.ShowBarcodePSIDMSID},
        {"OPTION", "Vavira", &f.Vavira},
        {"SNINDICATOR", "ENPSIDChange", &f.ENPSIDChange},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(w.key);
        const std::string file = dir.write(
            "VUV_IR/Setting.set", std::string("[") + w.section + "]\r\n" + w.key + "=1\r\n");
        SettingFlags = SettingFlagsRecord{};
        LoadMainSetting(file.c_str());
        LoadTestPageSetting(file.c_str());
        EXPECT_EQ(g_SettingFileProblems, "");
        for (const Word& other : words) EXPECT_EQ(*other.word, &other == &w ? 1 : 0) << other.key;
    }

    const std::string rooted =
        dir.write("VUV_IR/Setting.set", "[FIXUSBPORT]\r\nPortInfo_RootPath=D\r\n");
    LoadTestPageSetting(rooted.c_str());
    EXPECT_STREQ(SettingFlags.FixUsbPortFile, "D:\\VRX_Port_Info\\FixUsbPort.set");

    std::string bare = dir.write("bare.set", "");
    LoadTestPageSetting(bare.c_str());
    EXPECT_EQ(SettingFlags.ENDEBUGLOG, 0) << "missing words read as 0";
    EXPECT_EQ(SettingFlags.ENPSIDChange, 0);
    EXPECT_STREQ(SettingFlags.FixUsbPortFile, "C:\\VRX_Port_Info\\FixUsbPort.set");
    EXPECT_EQ(SettingFlags.TIMEOUT, 600);
    SettingFlags = SettingFlagsRecord{};
}

// A flag other than 0 or 1, or a misspelt option, is told as the file's
// problem (Start refuses while there is one) and the word reads as its
// default rather than as a value nobody meant. A count the program keeps
// within its range is taken at the nearer end and said, not refused.
TEST(SettingFlagsTest, AFlagOutsideItsFieldOrAMisspeltKeyIsTold) {
    testsupport::TempDir dir;
    const std::string file = dir.write("VUV_IR/Setting.set",
                                       "[OPTION]\r\nOpenMP=2\r\nOpenScn=1\r\n"
                                       "CheckFlashIdCount=9\r\n");
    LoadTestPageSetting(file.c_str());
    EXPECT_EQ(SettingFlags.OpenMP, 0);
    EXPECT_EQ(SettingFlags.CheckFlashIdCount, 6);
    EXPECT_EQ(g_SettingFileProblems,
              file + " line 2: [OPTION] OpenMP: \"2\" is not a decimal number from 0 to 1\r\n" +
                  file +
                  " line 3: [OPTION] OpenScn: is not a key this program reads in "
                  "[OPTION]; did you mean OpenScan?");
    EXPECT_EQ(g_SettingFileNotes,
              file + " line 4: [OPTION] CheckFlashIdCount: \"9\" is taken as 6 (it counts 3 to 6)");
    ResetSettingFlags();
}

// [OPTION] TIMEOUT: the VX7081 jobs' time-out, read by the Test page's
// loader; a value its readers would wrap or that would end a job at once is
// not taken, and the refusal says the file, the key, the value and the range.
TEST(SettingFlagsTest, TheTimeOutIsReadWithItsRange) {
    testsupport::TempDir dir;
    struct Case {
        const char* stored;  // nullptr: no key
        int32_t taken;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, 600, false},       {"1200", 1200, false},  {"1", 1, false},
        {"2147481", 2147481, false}, {"0", 600, true},       {"-1", 600, true},
        {"2147482", 600, true},      {"4294968", 600, true}, {"ten minutes", 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        const std::string file = dir.write(
            "VUV_IR/Setting.set",
            c.stored ? std::string("[OPTION]\r\nTIMEOUT=") + c.stored + "\r\n" : std::string());
        SettingFlags.TIMEOUT = 77;
        LoadTestPageSetting(file.c_str());
        EXPECT_EQ(SettingFlags.TIMEOUT, c.taken);
        const std::string why = LoadTimeoutSetting(file.c_str());
        EXPECT_EQ(SettingFlags.TIMEOUT, c.taken);
        if (!c.refused) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_EQ(why, file + " line 2: [OPTION] TIMEOUT: \"" + c.stored +
                           "\" is not a decimal number from 1 to 2147481");
    }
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
