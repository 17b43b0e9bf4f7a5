/*
 * Each test writes a small INI text or binary file into a temporary folder, runs one loader on it
 * and compares what the loader stored. The state file's words land in the global SettingFlags
 * record, with complaints in g_SettingFileProblems, while the configuration and side file loaders
 * mostly fill records passed in by the caller. Refused or missing values must read as defaults,
 * and the tests pin that for numbers, texts and tables. Since the globals outlive a test, each
 * test either sets them first or relies on the loader to overwrite them, so the order of setup,
 * load and check matters.
 */
#include "app/test_page_settings.h"

#include <cstring>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "platform/ini.h"
#include "state/setting_flags.h"
#include "tests/support/program_folder.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

// --- The tool state file's words ------------------------------------------------------

class TestPageWordsTest : public ::testing::Test {
  protected:
    // The framework builds a new fixture for each test, so no test in this group finds a state
    // file written by another.
    testsupport::TempDir dir_;
};

// Each key is set alone in a file of its own (to a value inside its field),
// so a word read from another key shows as the wrong word set.
TEST_F(TestPageWordsTest, EveryWordReachesItsMember) {
    using R = SettingFlagsRecord;
    // A pointer to member lets one row serve both to write a key and to read its field back, and
    // lets the two special words be picked out by comparing fields.
    struct Word {
        const char* section;
        const char* key;
        int32_t R::*field;
    };
    // A word without a row is neither set nor checked against stray writes, so a new word needs
    // its section, key and field added here.
    const Word words[] = {
        {"FUNCTION", "ENABLESORTUSB", &R::ENABLESORTUSB},
        {"FUNCTION", "ENABLELEDFIXTURE", &R::ENABLELEDFIXTURE},
        {"FUNCTION", "ENPROGRAMEFUSE", &R::ENPROGRAMEFUSE},
        {"FUNCTION", "EnAutoRunTest", &R::EnAutoRunTest},
        {"FUNCTION", "ENABLEBARCODE", &R::ENABLEBARCODE},
        {"FUNCTION", "ShowTrainingWindow", &R::ShowTrainingWindow},
        {"FUNCTION", "ENDBGMODE", &R::ENDBGMODE},
        {"FUNCTION", "ENABLENETCONNECT", &R::ENABLENETCONNECT},
        {"FUNCTION", "AUTOCONNECTNET", &R::AUTOCONNECTNET},
        {"FUNCTION", "ENABLECLEARSMARTFEATURE", &R::ENABLECLEARSMARTFEATURE},
        {"FUNCTION", "QCTestOnly", &R::QCTestOnly},
        {"FUNCTION", "OnlyCheckIfMixedFlash", &R::OnlyCheckIfMixedFlash},
        {"FUNCTION", "OnlyCheckIfB16MixedFlash", &R::OnlyCheckIfB16MixedFlash},
        {"MES", "ENABLEMES", &R::ENABLEMES},
        {"SNINDICATOR", "ENSNINDICATOR", &R::ENSNINDICATOR},
        {"OPTION", "EnInitCardWithSNChanger", &R::EnInitCardWithSNChanger},
        {"OPTION", "SkipFillPSID", &R::SkipFillPSID},
        {"OPTION", "ENADATA", &R::ENADATA},
        {"OPTION", "ENABLE_MP_LOG", &R::ENABLE_MP_LOG},
        {"OPTION", "ENABLEADATARESULTFORMAT", &R::ENABLEADATARESULTFORMAT},
        {"OPTION", "OpenScan", &R::OpenScan},
        {"OPTION", "OpenMP", &R::OpenMP},
        {"OPTION", "FinishClose", &R::FinishClose},
        {"OPTION", "ENABLEDEFAULTWWN", &R::ENABLEDEFAULTWWN},
        {"OPTION", "SupportHotKey", &R::SupportHotKey},
        {"OPTION", "ENABLEERASESYSTEMBLOCK", &R::ENABLEERASESYSTEMBLOCK},
        {"OPTION", "ENAUTOBATCHMODE", &R::ENAUTOBATCHMODE},
        {"OPTION", "ShowNoRestriction", &R::ShowNoRestriction},
        {"OPTION", "AutoScan", &R::AutoScan},
        {"OPTION", "AllowSLCNum", &R::AllowSLCNum},
        {"OPTION", "FrontBlockAddress", &R::FrontBlockAddress},
        {"OPTION", "ShowPPID", &R::ShowPPID},
        {"OPTION", "CheckFlashIdCount", &R::CheckFlashIdCount},
        {"OPTION", "BarcodeSNRightJustify", &R::BarcodeSNRightJustify},
        {"OPTION", "ShowDynamicSLCSize", &R::ShowDynamicSLCSize},
        {"OPTION", "DoNotCheckB16Mix", &R::DoNotCheckB16Mix},
        {"OPTION", "ShowBackupCapTest", &R::ShowBackupCapTest},
        {"OPTION", "ChannelCacheRead", &R::ChannelCacheRead},
        {"OPTION", "VaviraUpdateOptionToBin", &R::VaviraUpdateOptionToBin},
        {"OPTION", "WriteVaviraNewRDTOption", &R::WriteVaviraNewRDTOption},
        {"OPTION", "SNALIGNRIGHT", &R::SNALIGNRIGHT},
        {"OPTION", "CheckBarcodeSNAllInput", &R::CheckBarcodeSNAllInput},
        {"OPTION", "CheckBarcodeAllInput", &R::CheckBarcodeAllInput},
        {"OPTION", "DisablePartialSwapAct0", &R::DisablePartialSwapAct0},
        {"OPTION", "B27", &R::B27},
        {"OPTION", "HardResetNoP26P27Off", &R::HardResetNoP26P27Off},
        {"OPTION", "DURUVEarlyMovePolicy", &R::DURUVEarlyMovePolicy},
        {"OPTION", "JudgeAct1PolicyOn", &R::JudgeAct1PolicyOn},
        {"OPTION", "DURUVInternalTest", &R::DURUVInternalTest},
        {"OPTION", "EnRizevHPSmart", &R::EnRizevHPSmart},
    };
    // What a word holds when its key is not set: 6 for the flash-ID count
    // (3 when set), 0 for the rest (1 when set).
    auto unset = [](const Word& w) { return w.field == &R::CheckFlashIdCount ? 6 : 0; };
    // The count cannot use 1 like the others, as it is kept within 3 to 6; 3 is inside that range
    // and still differs from the unset value 6.
    auto set = [](const Word& w) { return w.field == &R::CheckFlashIdCount ? 3 : 1; };
    // Every file is checked against the whole table, so the test catches a key that changes a
    // neighbour's field as well as one that misses its own.
    for (const Word& w : words) {
        SCOPED_TRACE(w.key);
        // The LED fixture word is read only in fixed-port mode.
        const bool led = w.field == &R::ENABLELEDFIXTURE;
        // For the fixture word the text becomes [FUNCTION], ENABLESORTUSB=1, ENABLELEDFIXTURE=1.
        // The extra line can follow the same header because both keys belong to FUNCTION.
        const std::string text = "[" + std::string(w.section) + "]\r\n" +
                                 (led ? "ENABLESORTUSB=1\r\n" : "") + w.key + "=" +
                                 std::to_string(set(w)) + "\r\n";
        const std::string file = dir_.write("Setting.set", text);
        // Clears what the previous turn loaded, so a value left over from it cannot pass for one
        // just read.
        SettingFlags = SettingFlagsRecord{};
        LoadTestPageSetting(file.c_str());
        // The chosen values all fit their fields, so any complaint here means a valid word was
        // refused.
        EXPECT_EQ(g_SettingFileProblems, "");
        for (const Word& other : words) {
            // A row is recognised by its address, which is why both loops take rows by reference;
            // with copies no row would match itself. The fixture word's turn expects two fields
            // set, its own and ENABLESORTUSB.
            const bool on = &other == &w || (led && other.field == &R::ENABLESORTUSB);
            EXPECT_EQ(SettingFlags.*other.field, on ? set(other) : unset(other)) << other.key;
        }
    }
}

// The file exists and has a section, but holds none of the words checked here. SettingFlags is not
// cleared first, so the loader itself must write the defaults over whatever an earlier test left.
TEST_F(TestPageWordsTest, MissingWordsReadAsTheirDefaults) {
    const std::string file = dir_.write("Setting.set", "[FUNCTION]\r\nENDEBUGLOG=1\r\n");
    LoadTestPageSetting(file.c_str());
    EXPECT_EQ(SettingFlags.OpenScan, 0);
    EXPECT_EQ(SettingFlags.ENADATA, 0);
    EXPECT_EQ(SettingFlags.CheckFlashIdCount, 6);
    EXPECT_STREQ(SettingFlags.PortInfoRoot, "C:\\VRX_Port_Info");
    // The file path is the folder plus \FixUsbPort.set, so it has to follow whenever the folder
    // changes.
    EXPECT_STREQ(SettingFlags.FixUsbPortFile, "C:\\VRX_Port_Info\\FixUsbPort.set");
}

// A text where a number belongs is no number: told, and the word reads as its
// default rather than as 0.
TEST_F(TestPageWordsTest, NonNumbersAreToldAndLedFixtureOnlyWithSortUsb) {
    const std::string file = dir_.write("Setting.set",
                                        "[OPTION]\r\nOpenMP=yes\r\nCheckFlashIdCount=x\r\n"
                                        "[FUNCTION]\r\nENABLESORTUSB=0\r\nENABLELEDFIXTURE=1\r\n");
    LoadTestPageSetting(file.c_str());
    EXPECT_EQ(SettingFlags.OpenMP, 0);
    // This is the check that tells a default from a failed conversion: "x" turned into a number
    // would give 0, as it would for OpenMP, whose default is 0 as well.
    EXPECT_EQ(SettingFlags.CheckFlashIdCount, 6);
    // Only the start of the message is matched, so its closing words may change without breaking
    // the test; the line, section, key and quoted text may not.
    EXPECT_NE(g_SettingFileProblems.find("line 2: [OPTION] OpenMP: \"yes\" is not"),
              std::string::npos)
        << g_SettingFileProblems;
    EXPECT_NE(g_SettingFileProblems.find("line 3: [OPTION] CheckFlashIdCount: \"x\" is not"),
              std::string::npos)
        << g_SettingFileProblems;
    EXPECT_EQ(SettingFlags.ENABLELEDFIXTURE, 0) << "read only in fixed-port mode";
}

// All six keys are set to 1 in the file and must still load as 0. ShowPPID sits in the same
// section as a control, so a loader that skipped the whole section would fail too.
TEST_F(TestPageWordsTest, SixOptionsStayOffWhateverTheFileSays) {
    const std::string file =
        dir_.write("Setting.set",
                   "[OPTION]\r\nShowDownloadSPI=1\r\nShowNoRAIDISP=1\r\nShowDeviceCategory=1\r\n"
                   "ShowShortStroke=1\r\nShowPowerOnSwapAct0=1\r\nShowTestWritePerformance=1\r\n"
                   "ShowPPID=1\r\n");
    LoadTestPageSetting(file.c_str());
    const SettingFlagsRecord& f = SettingFlags;
    for (int32_t v : {f.ShowDownloadSPI, f.ShowNoRAIDISP, f.ShowDeviceCategory, f.ShowShortStroke,
                      f.ShowPowerOnSwapAct0, f.ShowTestWritePerformance}) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(f.ShowPPID, 1) << "only those six";
}

// The key holds only a drive letter, and the loader adds the rest: D becomes D:\VRX_Port_Info. A
// value that does not fit falls back to drive C as a whole.
TEST_F(TestPageWordsTest, PortInfoRootNamesTheFixedPortFolder) {
    struct Case {
        std::string root;
        const char* folder;
    };
    const Case cases[] = {
        {"D", "D:\\VRX_Port_Info"},
        {std::string(300, 'x'), "C:\\VRX_Port_Info"},  // too long: the default, never a cut name
    };
    for (const Case& c : cases) {
        const std::string file =
            dir_.write("Setting.set", "[FIXUSBPORT]\r\nPortInfo_RootPath=" + c.root + "\r\n");
        LoadTestPageSetting(file.c_str());
        EXPECT_STREQ(SettingFlags.PortInfoRoot, c.folder);
        // Checked for both cases because the file name must be built from the folder finally
        // chosen, not from the raw key text.
        EXPECT_EQ(std::string(SettingFlags.FixUsbPortFile),
                  std::string(c.folder) + "\\FixUsbPort.set");
    }
}

// An out-of-range number moves to the nearer bound, so 10 gives 6 and 0 gives 3. That differs from
// a missing or non-numeric key, which reads as the default 6.
TEST(CheckFlashIdCountTest, KeptWithinThreeToSix) {
    const std::pair<int32_t, int32_t> cases[] = {{10, 6}, {7, 6}, {6, 6}, {5, 5},
                                                 {3, 3},  {2, 3}, {0, 3}, {-4, 3}};
    for (const auto& [in, out] : cases) EXPECT_EQ(ClampCheckFlashIdCount(in), out) << in;
}

// --- Configuration loaders ----------------------------------------------------------------

class ConfigLoaderTest : public testsupport::ProgramFolderTest {
  protected:
    // Every call uses the same path, so a path kept from an earlier call leads to the newest text.
    // Run the loader on one text before writing the next.
    std::string Config(const std::string& text) { return dir_.write("Config/x.ini", text); }
};

TEST_F(ConfigLoaderTest, CopyCompareSettingAndPatterns) {
    // Key 2 is left out of the pattern section to show the gap, and the fail count is a text that
    // its numeric field cannot take.
    const std::string file = Config(
        "[TEST]\r\nCOPYCOMPARETYPE=1\r\nCOPYCOMPAREPERCENTAGE=30\r\nCOPYCOMPAREPERCENTAGEMB=2\r\n"
        "COPYCOMPAREFAILCOUNT=abc\r\nCOPYCOMPARERANDOM=1\r\nCOPYCOMPARELBACOUNT=64\r\n"
        "COPYCOMPAREPATTERNORDER=012\r\n"
        "[CopyCmpPattern]\r\n0=0-255\r\n1=A5\r\n3=5A\r\n");
    CopyCompareRecord r;
    LoadCopyCompareSetting(file.c_str(), r);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.percentage, 30);
    EXPECT_EQ(r.percentageMB, 2);
    EXPECT_EQ(r.failCount, 0) << "a text its field refuses reads as the default";
    EXPECT_EQ(r.random, 1);
    EXPECT_EQ(r.lbaCount, 64);
    EXPECT_STREQ(r.patternOrder, "012");
    EXPECT_STREQ(r.configPath, file.c_str());
    // Each pattern at its own key: a missing key moves no later one.
    ASSERT_EQ(r.patternCount, 4) << "one past the last key that holds a pattern";
    // The range 0-255 is stored as 256, one above the largest single byte, so it cannot be
    // confused with a byte pattern such as A5.
    EXPECT_EQ(r.patterns[0], 256);
    EXPECT_EQ(r.patterns[1], 0xA5);
    EXPECT_EQ(r.patterns[2], kNoPattern);
    EXPECT_EQ(r.patterns[3], 0x5A);
}

// The run must get the whole order the Parameter page saved: a reader that
// kept fewer characters would drop the last patterns without a word.
// An order longer than that is refused by both, never cut by one of them.
TEST_F(ConfigLoaderTest, PatternOrderKeepsAsManyCharactersAsThePageLoader) {
    std::string order;
    // The fifteen characters repeat, so position 14 holds E and position 15 holds 0 again, until
    // the order is exactly as long as the limit allows.
    for (size_t i = 0; i < kPatternOrderMaxChars; ++i) order += "0123456789ABCDE"[i % 15];
    // The first text fills the limit exactly and the second is one character over it, so a loader
    // whose limit is off by one fails on one of them.
    for (const std::string& stored : {order, order + "0"}) {
        SCOPED_TRACE(stored.size());
        const std::string file = Config("[TEST]\r\nCOPYCOMPAREPATTERNORDER=" + stored + "\r\n");
        CopyCompareRecord r;
        LoadCopyCompareSetting(file.c_str(), r);
        ConfigOptions options;
        // The same file goes through the page's loader, which reports refusals as a list, whereas
        // the run's loader shows them only by the value it stores.
        const std::vector<ConfigProblem> problems = LoadConfigFile(file, options);
        const bool whole = stored.size() <= kPatternOrderMaxChars;
        EXPECT_EQ(problems.empty(), whole);
        EXPECT_EQ(std::string(r.patternOrder), whole ? stored : "");
        // A refused order leaves different defaults behind: an empty text in the run's record, but
        // "0" in the page's options.
        EXPECT_EQ(options.COPYCOMPAREPATTERNORDER, whole ? stored : "0");
    }
}

TEST_F(ConfigLoaderTest, PatternCodesAndBounds) {
    // The values are hexadecimal in either case: ff gives 255 and 11 gives 17. 1FF would be 511,
    // more than a byte can hold, so it counts as no pattern.
    std::string text =
        "[CopyCmpPattern]\r\n0=Customize1\r\n1=Customize2\r\n2=Customize3\r\n"
        "3=1FF\r\n4=ff\r\n5=\r\n6=11\r\n";
    CopyCompareRecord r;
    LoadCopyComparePattern(Config(text).c_str(), r);
    // Only patternCount entries are copied, so the comparison checks the count as well: the last
    // pattern is at key 6, which must give seven entries.
    const std::vector<int32_t> got(r.patterns, r.patterns + r.patternCount);
    EXPECT_EQ(got, (std::vector<int32_t>{256, kNoPattern, kNoPattern, kNoPattern, 0xFF, kNoPattern,
                                         0x11}))
        << "pattern 0 is always 0 - 255; a file name outside patterns 9 to 11, 1FF and an "
           "empty key hold no pattern; each keeps its place";

    // Seventy keys are more than the table may take. The record still holds the patterns of the
    // first load, so this load must also replace them.
    text = "[CopyCmpPattern]\r\n";
    for (int i = 0; i < 70; ++i) text += std::to_string(i) + "=1\r\n";
    LoadCopyComparePattern(Config(text).c_str(), r);
    EXPECT_EQ(r.patternCount, kCopyComparePatternMax) << "never past the table";
    // Key 9 holds the text 1 like the others, yet its slot reads 257: for places 9 to 11 the place
    // decides the code, not the text. Place 12 takes its value from the text again.
    EXPECT_EQ(r.patterns[9], 257) << "pattern 9 is the first pattern file";
    EXPECT_EQ(r.patterns[12], 1);
}

// The same two records go through all the loads in this test, so each load must replace what the
// one before it stored, not just add to it.
TEST_F(ConfigLoaderTest, QCCheckSettingDefaultsAndValues) {
    QCCheckRecord qc;
    CIDCheckRecord cid;
    ASSERT_EQ(LoadQCCheckSetting(Config("").c_str(), qc, cid), 1);
    EXPECT_STREQ(qc.modelString, "SSD DISK");
    EXPECT_EQ(qc.formFactor, 1);
    // A missing SNLEN gives 10, while a key that says 10 gives 20 further down. Absent and present
    // are thus different cases, and the serial rule loader is held to the same pair.
    EXPECT_EQ(qc.snLen, 10);

    // The model string has exactly 40 characters, the longest that is still taken; the last part
    // of this test uses 41.
    const std::string file = Config(
        "[QC]\r\nCheckModelName=1\r\nCheckVendorSpecific=1\r\nCheckSN=1\r\nCheckFWVer=1\r\n"
        "CheckDiskSize=1\r\nCheckFormFactor=1\r\nCheckCID=1\r\n"
        "[TEST]\r\nMODELSTRING=" +
        std::string(40, 'M') +
        "\r\nVENDORSPECIFIC=VS\r\n"
        "FIRMWAREVERSION=FW123456\r\nISPVersion=ISP00001\r\nCAPACITYTYPE=2\r\nDISKSIZE=7\r\n"
        "MANUALCAP=1234567890\r\nFormFactor=3\r\nPRETEST_OPTION=2\r\nDISKTYPE=1\r\nSNLEN="
        "10\r\n"
        "[CID]\r\nENNCQ=1\r\n");
    ASSERT_EQ(LoadQCCheckSetting(file.c_str(), qc, cid), 1);
    EXPECT_EQ(qc.checkModelName, 1);
    EXPECT_EQ(std::string(qc.modelString), std::string(40, 'M'));
    EXPECT_STREQ(qc.vendorSpecific, "VS");
    EXPECT_EQ(qc.checkSN, 1);
    EXPECT_STREQ(qc.firmwareVersion, "FW123456");
    EXPECT_STREQ(qc.ispVersion, "ISP00001");
    EXPECT_EQ(qc.checkCID, 1);
    EXPECT_EQ(cid.ENNCQ, 1) << "CheckCID loads the CID record";
    EXPECT_EQ(qc.capacityType, 2);
    EXPECT_EQ(qc.diskSize, 7);
    EXPECT_STREQ(qc.manualCap, "1234567890");
    EXPECT_EQ(qc.formFactor, 3);
    EXPECT_EQ(qc.pretestOption, 2);
    EXPECT_EQ(qc.diskType, 1);
    EXPECT_EQ(qc.snLen, 20) << "SNLEN 10 gives 20";

    // Texts longer than their fields are not cut into other values the drive
    // is then compared with: they read as the defaults (and Start refuses
    // such a file before the QC runs).
    const std::string longer =
        Config("[TEST]\r\nMODELSTRING=" + std::string(41, 'M') +
               "\r\nMANUALCAP=123456789012345\r\nFIRMWAREVERSION=FW1234567\r\n");
    // Refused texts do not make the load fail: it still returns 1, and the default in the field is
    // the only sign of them in the record.
    ASSERT_EQ(LoadQCCheckSetting(longer.c_str(), qc, cid), 1);
    EXPECT_STREQ(qc.modelString, "SSD DISK");
    EXPECT_STREQ(qc.manualCap, "");
}

// The WWN item and the QC tool's own CID items need the [CID] values whether
// or not CheckCID asks for the CID items, and a record of an earlier
// configuration must not stand in for them.
TEST_F(ConfigLoaderTest, QCReadsTheCidRecordWithoutCheckCid) {
    QCCheckRecord qc;
    CIDCheckRecord cid;
    ASSERT_EQ(
        LoadQCCheckSetting(Config("[QC]\r\nCheckCID=1\r\n[CID]\r\nENNCQ=1\r\n").c_str(), qc, cid),
        1);
    // The later check for 0 proves something only if the value was 1 beforehand, so the test stops
    // here if this first load did not set it.
    ASSERT_EQ(cid.ENNCQ, 1);
    // CheckCID=0 turns off the item, not the reading: the WWN values must arrive, and ENNCQ,
    // absent from this text, must fall back to 0.
    ASSERT_EQ(
        LoadQCCheckSetting(
            Config("[QC]\r\nCheckCID=0\r\n[CID]\r\nWWN=1\r\nWWNStr=5000000000000001\r\n").c_str(),
            qc, cid),
        1);
    EXPECT_EQ(qc.checkCID, 0);
    EXPECT_EQ(cid.WWN, 1);
    EXPECT_STREQ(cid.WWNStr, "5000000000000001");
    EXPECT_EQ(cid.ENNCQ, 0) << "the earlier configuration's value stayed";
    EXPECT_EQ(cid.ReadRetryIteration, 1) << "the key's default, not zero";
}

TEST_F(ConfigLoaderTest, QCIdTableTakesTheFirst512BytesOrFails) {
    std::string table(600, '\0');
    // Multiplying by 7 and keeping the low byte gives 256 different values before the pattern
    // repeats, so a copy that starts a few bytes off does not match. For example, byte 37 is 259 -
    // 256 = 3.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char>(i * 7);
    const std::string tablePath = dir_.write("idtable.bin", table);
    QCCheckRecord qc;
    CIDCheckRecord cid;
    ASSERT_EQ(
        LoadQCCheckSetting(
            Config("[QC]\r\nCheckIDTable=1\r\nCheckIDTableFilePath=" + tablePath + "\r\n").c_str(),
            qc, cid),
        1)
        << "a table file over 512 bytes is read, not refused or overrun";
    // The table contains zero bytes, the first of them at index 0, so it has to be compared by
    // length and not as a text.
    EXPECT_EQ(std::memcmp(qc.idTable, table.data(), 512), 0);
    EXPECT_EQ(qc.idTableRead, 1);

    const std::string missing =
        Config("[QC]\r\nCheckIDTable=1\r\nCheckIDTableFilePath=" + (dir_ / "none.bin") + "\r\n");
    QCCheckRecord fresh;
    // A table that was asked for but cannot be read makes the whole load return 0, unlike a
    // refused text, which leaves the result at 1.
    EXPECT_EQ(LoadQCCheckSetting(missing.c_str(), fresh, cid), 0);
    EXPECT_EQ(fresh.idTableRead, 0) << "the QC check must know there is no table";
}

// With both versions given, the load has no need of a firmware image, and none is written here.
// The two forms must be read on this path too, and from [CID] into the QC record even though
// CheckCID is not set.
TEST_F(ConfigLoaderTest, QCTestFormsAreReadWithVersionsGiven) {
    QCCheckRecord qc;
    CIDCheckRecord cid;
    LoadQCCheckSetting(Config("[TEST]\r\nFIRMWAREVERSION=FW000001\r\nISPVersion=ISP00001\r\n"
                              "[CID]\r\nDoRDT=1\r\nDoLTS=1\r\n")
                           .c_str(),
                       qc, cid);
    EXPECT_EQ(qc.doRDT, 1);
    EXPECT_EQ(qc.doLTS, 1);
}

TEST_F(ConfigLoaderTest, EmptyVersionsComeFromTheReferenceImage) {
    std::string image(64, '\0');
    // The version is the eight bytes from offset 8, stored without a terminator. The reader has to
    // end the text itself, hence the nine-character target.
    std::memcpy(&image[8], "V7093ISP", 8);
    std::string image92(64, '\0');
    std::memcpy(&image92[8], "V7092ISP", 8);
    std::string selfTest(32, '\0');
    std::memcpy(&selfTest[8], "SELFTEST", 8);

    char target[9] = "unset!!!";
    EXPECT_EQ(ReadIspVersionFromImage(0, target), 0) << "no image at all";
    EXPECT_STREQ(target, "unset!!!") << "target unchanged";

    // The 7092 image is written alone first, since the fallback can be seen only while ISP7093.bin
    // does not exist. The reader takes no path, so the images must stand in the program folder of
    // the fixture.
    dir_.write("Firmware/7093/OriginalFW/ISP7092.bin", image92);
    EXPECT_EQ(ReadIspVersionFromImage(0, target), 1) << "kind 0 falls back to the 7092 image";
    EXPECT_STREQ(target, "V7092ISP");
    dir_.write("Firmware/7093/OriginalFW/ISP7093.bin", image);
    dir_.write("Firmware/7093/OriginalFW/ISP_SelfTest.bin", selfTest);
    // A version ends at byte 8 + 8 = 16, so a ten-byte file cannot hold one.
    dir_.write("Firmware/7093/OriginalFW/ISP7093NR.bin", std::string(10, 'x'));  // too short
    const std::pair<int, const char*> cases[] = {
        {0, "V7093ISP"}, {1, "SELFTEST"}, {7, "V7093ISP"}, {2, "V7093ISP"}};
    for (const auto& [kind, expected] : cases) {
        // Eight bytes are restored and the terminator at index 8 stays. This clears SELFTEST left
        // by kind 1, and for kind 2, which finds no version, the text put here is what must
        // remain.
        std::memcpy(target, "V7093ISP", 8);
        ReadIspVersionFromImage(kind, target);
        EXPECT_STREQ(target, expected) << kind;
    }
    EXPECT_EQ(ReadIspVersionFromImage(2, target), 0) << "a short image has no version";

    QCCheckRecord qc;
    CIDCheckRecord cid;
    // Neither version key is given, so both fields are filled from the image, and ISP_TYPE=1
    // selects the self-test one.
    LoadQCCheckSetting(Config("[TEST]\r\nISP_TYPE=1\r\n[CID]\r\nDoRDT=1\r\n").c_str(), qc, cid);
    EXPECT_STREQ(qc.firmwareVersion, "SELFTEST");
    EXPECT_STREQ(qc.ispVersion, "SELFTEST");
    EXPECT_EQ(qc.ispType, 1);
    EXPECT_EQ(qc.doRDT, 1);
}

TEST_F(ConfigLoaderTest, CIDCheckDefaultsConversionsAndTexts) {
    CIDCheckRecord c;
    LoadCIDCheckSetting(Config("").c_str(), c);
    // The values are copied here, right after the empty file was loaded, so the second load below
    // cannot change them. They pair with expected by position, so a row added to one list needs
    // its partner at the same place in the other.
    const std::pair<const char*, int32_t> defaults[] = {
        {"ThermalThrottlingStage1", c.ThermalThrottlingStage1},
        {"ThermalThrottlingStage2", c.ThermalThrottlingStage2},
        {"ThermalThrottlingStage3", c.ThermalThrottlingStage3},
        {"ODS_VALUE", c.ODS_VALUE},
        {"SetPeakTemp", c.SetPeakTemp},
        {"ReadRetryIteration", c.ReadRetryIteration},
        {"SataTxPreEmphasisGen3", c.SataTxPreEmphasisGen3},
        {"SataTxAmplitudeGen2", c.SataTxAmplitudeGen2},
        {"SataTxAmplitudeGen3", c.SataTxAmplitudeGen3},
        {"ENNCQ", c.ENNCQ},
        {"DeviceCategory", c.DeviceCategory},
    };
    // The declared defaults, the values the firmware set is built with.
    const int32_t expected[] = {85, 100, 120, 255, 255, 1, 21, 84, 96, 0, 0};
    for (size_t i = 0; i < std::size(defaults); ++i) {
        EXPECT_EQ(defaults[i].second, expected[i]) << defaults[i].first;
    }

    // The two numbers tell the bases apart: 1F is no decimal number, and 3000 read as hexadecimal
    // would be 12288. The WWN text is two characters over its 16, and cutting it would leave a
    // plausible but different WWN.
    LoadCIDCheckSetting(
        Config("[CID]\r\nDeviceCategory=1F\r\nNandPECycle=3000\r\nThermalThrottlingStage1=abc\r\n"
               "EnThermalThrottling=1\r\nSmartC4Be0=1\r\nPSID=" +
               std::string(40, 'P') + "\r\nMSID=" + std::string(20, 'M') +
               "\r\nWWNStr=5000000000000001FF\r\n"
               "WWN16StrBackup=0123456789ABCDEF0123456789ABCDEF99\r\n")
            .c_str(),
        c);
    EXPECT_EQ(c.DeviceCategory, 0x1F) << "hexadecimal";
    EXPECT_EQ(c.NandPECycle, 3000) << "decimal";
    EXPECT_EQ(c.ThermalThrottlingStage1, 85) << "a non-number reads as the default";
    EXPECT_EQ(c.EnThermalThrottling, 1);
    EXPECT_EQ(c.SmartC4Be0, 1);
    // Texts longer than their fields are never compared cut: they read as
    // the defaults (and Start refuses such a file before any QC).
    EXPECT_STREQ(c.PSID, "");
    EXPECT_STREQ(c.MSID, "");
    EXPECT_STREQ(c.WWNStr, "");
    EXPECT_STREQ(c.WWN16StrBackup, "");
}

TEST_F(ConfigLoaderTest, FlashIdFromTheFirstSixFields) {
    struct Case {
        const char* info;
        std::vector<uint8_t> id;
    };
    const Case cases[] = {
        {"98,3C,A8,93,7A,E4,08,04,rest", {0x98, 0x3C, 0xA8, 0x93, 0x7A, 0xE4}},
        {"2c,a4", {0x2C, 0xA4, 0, 0, 0, 0}},  // short: the rest reads as 00
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The bytes start as 1, so one the loader fails to write shows up, even where the expected
        // value is 0.
        uint8_t id[6] = {1, 1, 1, 1, 1, 1};
        LoadFlashIdFromConfig(
            Config(std::string("[TEST]\r\nFLASHDBINFO=") + c.info + "\r\n").c_str(), id);
        EXPECT_EQ(std::vector<uint8_t>(id, id + 6), c.id) << c.info;
    }
}

TEST_F(ConfigLoaderTest, SerialRuleResetsTheLaunchRecords) {
    // Port 3 is filled with the remains of an earlier run, so the zeros and the empty serial
    // expected below can only come from the reset.
    g_PortLaunch[3].state = 2;
    g_PortLaunch[3].result = 1;
    std::strcpy(g_PortLaunch[3].serialNumber, "OLD");
    g_PortLaunch[3].givenWwn = 1;
    // The transport mode is kept outside the launch record. It must survive the reset and appear
    // in the record's own transportMode field.
    PortTransportModes[3] = 2;
    SerialRuleRecord rule;
    int32_t enables[17];
    std::fill(std::begin(enables), std::end(enables), 1);
    bool checks[16] = {};
    // The check boxes count from 0 and the enables from 1, so checks[0] belongs to enables[1] and
    // the unticked checks[1] to enables[2].
    checks[0] = true;
    // The text gives neither a first serial nor a mask, so both come from the defaults.
    LoadSerialRule(Config("[TEST]\r\nSNLEN=10\r\nSNRULE=2\r\n").c_str(), rule, enables, checks);
    EXPECT_STREQ(rule.serialBegin, "AA000000000000000001");
    EXPECT_STREQ(rule.serialMask, "AA##################");
    EXPECT_EQ(rule.snLen, 20);
    EXPECT_EQ(rule.snRule, 2);
    EXPECT_EQ(g_PortLaunch[3].state, 0);
    EXPECT_EQ(g_PortLaunch[3].result, 0);
    EXPECT_STREQ(g_PortLaunch[3].serialNumber, "");
    EXPECT_EQ(g_PortLaunch[3].givenWwn, 0);
    EXPECT_EQ(g_PortLaunch[3].transportMode, 2);
    EXPECT_EQ(enables[2], 1) << "without auto batch mode the enables stay";

    // Only this flag changes the treatment of the enables: entry 2 was still 1 after the first
    // load and must now follow its unticked box.
    SettingFlags.ENAUTOBATCHMODE = 1;
    LoadSerialRule(Config("").c_str(), rule, enables, checks);
    EXPECT_EQ(enables[1], 1);
    EXPECT_EQ(enables[2], 0) << "auto batch: from the port's check box";
    EXPECT_EQ(rule.snLen, 10);
    // The array is global and outlives the test, so the mode is put back for the tests that run
    // later.
    PortTransportModes[3] = 0;
}

// --- Side files --------------------------------------------------------------------------

TEST(SideFileTest, SNIndicatorMarksAndPaddedSlots) {
    testsupport::TempDir dir;
    const std::string file =
        dir.write("Setting.set",
                  "[SNINDICATOR]\r\nPHYSICALDRIVE1_SN=SN0001\r\nPHYSICALDRIVE1_MD=Model X\r\n"
                  "PHYSICALDRIVE1_WWN=5000ABCD00000001\r\nPHYSICALDRIVE1_PSID=PSIDTEXT\r\n"
                  "PHYSICALDRIVE2_SN=\r\nPHYSICALDRIVE3_SN=DEFAULT\r\nPHYSICALDRIVE3_MD=ignored\r\n"
                  "PHYSICALDRIVE4_SN=" +
                      std::string(30, 'L') + "\r\n");
    SnIndicatorTables t;
    LoadSNIndicator(file.c_str(), t);
    // The marks are indexed by port number, from 1, but the text tables from 0, so the texts of
    // port 1 are in row 0. The same shift holds for every port below.
    EXPECT_EQ(t.marks[1], 1);
    EXPECT_EQ(std::string(t.serial[0]), "SN0001" + std::string(14, ' '))
        << "blank-padded to 20 characters and terminated";
    // The widths differ by field: the model is padded to 7 + 33 = 40 characters and the WWN to 16
    // + 16 = 32, while the PSID is left unpadded.
    EXPECT_EQ(std::string(t.model[0]), "Model X" + std::string(33, ' '));
    EXPECT_EQ(std::string(t.wwn[0]), "5000ABCD00000001" + std::string(16, ' '));
    EXPECT_STREQ(t.psid[0], "PSIDTEXT");
    EXPECT_EQ(t.marks[2], 1) << "an empty serial still marks the port";
    EXPECT_EQ(std::string(t.serial[1]), std::string(20, ' '));
    EXPECT_EQ(t.marks[3], 0) << "DEFAULT";
    // Once the serial says DEFAULT, the port's other keys are not taken, so the model given for
    // port 3 must leave only blanks.
    EXPECT_EQ(std::string(t.model[2]), std::string(40, ' ')) << "nothing else taken for it";
    // A serial longer than its field is no serial, never its first 20
    // characters: the port reads as DEFAULT (and Start refuses the file).
    EXPECT_EQ(t.marks[4], 0);
    EXPECT_EQ(std::string(t.serial[3]), std::string(20, ' '));
    EXPECT_EQ(t.marks[16], 0) << "missing key reads as DEFAULT";
}

TEST(SideFileTest, PSIDIndicatorMarks) {
    testsupport::TempDir dir;
    const std::string psid32(32, 'A');
    // PSID5 is left out to stand for a missing key. The other values lie around the only accepted
    // length, 32: one below, one above, empty and far too long.
    const std::string file = dir.write(
        "Setting.set", "[SNINDICATOR]\r\nPSID1=DEFAULT\r\nPSID2=" + psid32 +
                           "\r\nPSID3=" + std::string(31, 'B') + "\r\nPSID4=\r\n" +
                           "PSID6=" + psid32 + "C\r\nPSID7=" + std::string(300, 'D') + "\r\n");
    PsidIndicatorTables t;
    LoadPSIDIndicator(file.c_str(), t);
    // These marks run opposite to those of the serial numbers: 0 means a usable PSID, 1 means none
    // was given, and 2 means a text that fits the field but has the wrong length.
    EXPECT_EQ(t.marks[1], 1);
    EXPECT_EQ(t.marks[2], 0);
    EXPECT_EQ(std::string(t.psid[1]), psid32);
    EXPECT_EQ(t.marks[3], 2) << "31 characters";
    EXPECT_EQ(t.marks[4], 2) << "empty";
    EXPECT_EQ(t.marks[5], 1) << "missing reads as DEFAULT";
    // Longer values are no PSID, never their first 32 characters: their
    // field refuses them, so the port has none (and Start refuses the file).
    EXPECT_EQ(t.marks[6], 1) << "33 characters";
    EXPECT_EQ(std::string(t.psid[5]), "");
    EXPECT_EQ(t.marks[7], 1) << "300 characters";
}

TEST(SideFileTest, TcpIpBypassEfuseAndLayout) {
    testsupport::TempDir dir;
    TcpIpSetting tcp;
    // A file that does not exist is no error for this reader: the address and port take their
    // defaults.
    ReadTcpIpSetting((dir / "none.def").c_str(), tcp);
    EXPECT_STREQ(tcp.hostIp, "0.0.0.0");
    EXPECT_EQ(tcp.hostPort, 0);
    ReadTcpIpSetting(
        dir.write("TCPIP.def", "[TCPIP]\r\nHOST_IP_ADDR=192.168.1.20\r\nHOST_PORT=5001\r\n")
            .c_str(),
        tcp);
    // The address is stored as text and also as four numbers; the copy into int makes a failure
    // print the numbers instead of characters.
    EXPECT_EQ(std::vector<int>(tcp.ip, tcp.ip + 4), (std::vector<int>{192, 168, 1, 20}));
    EXPECT_EQ(tcp.hostPort, 5001);

    char volumes[260];
    ReadBypassVolumeText(dir.write("BypassVol.map", "[MAP]\r\nVOL=D,E\r\n").c_str(), volumes,
                         sizeof volumes);
    EXPECT_STREQ(volumes, "D,E");

    const std::string defaults = dir.write("default.ini", "[MAIN]\r\nOTHER=1\r\n");
    // The writer must change its one key in place. Both values are read back with the test support
    // reader, and OTHER shows that the rest of the section was kept.
    ASSERT_EQ(WriteProgramEfuseSetting(defaults.c_str(), 1), 1);
    EXPECT_EQ(testsupport::GetPrivateProfileInt("MAIN", "PROGRAMEFUSE", 0, defaults.c_str()), 1);
    EXPECT_EQ(testsupport::GetPrivateProfileInt("MAIN", "OTHER", 0, defaults.c_str()), 1);

    PortListLayout layout;
    ReadPortListLayout((dir / "none.ini").c_str(), layout);
    EXPECT_EQ(layout.fontSize, 16);
    EXPECT_EQ(layout.portCount, 16);
    EXPECT_EQ(layout.shown[1], 0) << "Progress hidden unless ENPROG";
    for (int c = 2; c <= 9; ++c) {
        EXPECT_EQ(layout.shown[c], 1) << c;
        EXPECT_EQ(layout.width[c], 58) << c;
    }
    // A count outside 1..16 would reach past the port tables: refused, so the
    // default stands.
    const std::pair<const char*, int32_t> counts[] = {{"8", 8}, {"40", 16}, {"0", 16}, {"-3", 16}};
    // All four texts go through the same layout record, and 8 comes first on purpose: a refused 40
    // must then give 16, not keep the 8 from the turn before.
    for (const auto& [text, count] : counts) {
        ReadPortListLayout(
            dir.write("d.ini", std::string("[TEST]\r\nNUMOFBUTTON=") + text + "\r\n").c_str(),
            layout);
        EXPECT_EQ(layout.portCount, count) << "NUMOFBUTTON=" << text;
    }
}

}  // namespace
