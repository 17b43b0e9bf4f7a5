// The identity-update page's settings: where they come from, how they are
// kept, and the serial and flash rules the page shows.
#include "legacy_engine/update_cid_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "legacy_engine/update_cid_run.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks how the page's settings are read from two INI files, saved again and vetted before START,
// and then the serial and flash rules that need no file. The fixture moves the program folder into
// a temporary directory for each test, so tests write INI text there, then load, save or ask for
// the problem text. The plain TESTs build UpdateCidSerialSettings or a drive reply in memory and
// call one rule at a time. Refusal messages are compared whole, so a changed word, limit or line
// number in them fails a test.
class UpdateCidSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The redirect has to come first: ProgramFolder() on the next line then names the
        // temporary directory, and the subfolder is made there instead of in the real program
        // folder.
        platform::fs::SetProgramFolderForTesting(dir_.path());
        platform::fs::CreateDirectories(platform::fs::ProgramFolder() + "\\VUV_IR");
    }
    // The override is set through a free function and outlives the fixture object, so it is
    // dropped here. GoogleTest destroys dir_ only after TearDown, so the folder still exists at
    // this point.
    void TearDown() override { platform::fs::SetProgramFolderForTesting(""); }
    // A failed ASSERT leaves only this helper, not the test that called it. The test then carries
    // on with the file missing or unchanged, but is already marked as failed.
    void Write(const std::string& file, const std::string& text) {
        ASSERT_EQ(platform::fs::WriteFileAtomic(file, text), 1);
    }
    testsupport::TempDir dir_;
};

// With the switch at 0, none of the stored serial keys may leak through. Each stored value differs
// from its default (12 against 20, method 2 against 0, AUTODATE 1 against 0), so a key read by
// mistake shows up at once.
TEST_F(UpdateCidSettingsTest, WithoutKeepLastSnSettingTheStoredSerialsAreIgnored) {
    Write(UpdateCidDefaultIniPath(),
          "[TEST]\r\nKeepLastSNSetting=0\r\nSNLEN=12\r\nSERIALBEGIN=LG8100000001\r\n"
          "SERIALMETHOD=2\r\nAUTODATE=1\r\nHEXCHARS=ABC\r\n");
    const UpdateCidPageSettings p =
        LoadUpdateCidPageSettings(UpdateCidStateFilePath(), UpdateCidDefaultIniPath());
    EXPECT_EQ(p.KeepSnSetting, 0u);
    EXPECT_EQ(p.Serial.SnLen, 20);
    EXPECT_EQ(p.Serial.Method, 0u);
    // The default serials and mask agree with the default length: two fixed letters and eighteen
    // counted positions make 20 characters.
    EXPECT_EQ(p.Serial.Begin, "AA000000000000000000");
    EXPECT_EQ(p.Serial.End, "AA999999999999999999");
    EXPECT_EQ(p.Serial.Mask, "AA##################");
    EXPECT_EQ(p.Serial.AutoDate, 0u);
    EXPECT_EQ(p.Serial.AutoDateStart, 3);
    EXPECT_EQ(p.Serial.AutoDateEnd, 10);
    EXPECT_EQ(p.Serial.HexChars, "");
}

// The same load with the switch at 1. The stored values again differ from the defaults, so each
// check proves that its key was read from the file.
TEST_F(UpdateCidSettingsTest, WithKeepLastSnSettingTheStoredSerialsAreReadCutToTheirLength) {
    // SERIALBEGIN holds 15 characters while SNLEN is 12, so the load keeps the first 12 and drops
    // "XYZ". The end serial and the mask are 12 long already and come back unchanged.
    Write(UpdateCidDefaultIniPath(),
          "[TEST]\r\nKeepLastSNSetting=1\r\nSNLEN=12\r\nSERIALMETHOD=2\r\n"
          "SERIALBEGIN=LG8100000001XYZ\r\nSERIALEND=LG8100099999\r\nSERIALMASK=LG81########\r\n"
          "AUTODATE=1\r\nAUTODATEADJUST=1\r\nAUTODATESTART=4\r\nAUTODATEEND=9\r\n"
          "HEXCHARS=0123456789ABCDE\r\n");
    // The page's own options live in the state file, spread over two sections. KeepLastSNSetting
    // and the serial keys come from the default INI instead, which is why the load takes both
    // paths.
    Write(UpdateCidStateFilePath(),
          "[FUNCTION]\r\nAUTOSCANDEVICE=1\r\n[OPTION]\r\nSN16=1\r\n"
          "MainPageOnlyUpdateCID_Identify_ShowCID=1\r\nENABLELOGPATH=D:\\Logs\r\n");
    const UpdateCidPageSettings p =
        LoadUpdateCidPageSettings(UpdateCidStateFilePath(), UpdateCidDefaultIniPath());
    EXPECT_EQ(p.AutoScanDevice, 1u);
    EXPECT_EQ(p.Sn16, 1u);
    EXPECT_EQ(p.ShowCid, 1u);
    EXPECT_EQ(p.LogPath, "D:\\Logs");
    EXPECT_EQ(p.KeepSnSetting, 1u);
    EXPECT_EQ(p.Serial.SnLen, 12);
    EXPECT_EQ(p.Serial.Method, 2u);
    EXPECT_EQ(p.Serial.Begin, "LG8100000001");  // cut to SNLEN
    EXPECT_EQ(p.Serial.End, "LG8100099999");
    EXPECT_EQ(p.Serial.Mask, "LG81########");
    EXPECT_EQ(p.Serial.AutoDate, 1u);
    EXPECT_EQ(p.Serial.AutoDateAdjust, 1u);
    EXPECT_EQ(p.Serial.AutoDateStart, 4);
    EXPECT_EQ(p.Serial.AutoDateEnd, 9);
    EXPECT_EQ(p.Serial.HexChars, "0123456789ABCDE");  // 15 characters, the most it takes
    // A begin serial longer than SNLEN is no reason to refuse the file: its 15 characters fit the
    // field's limit of 20, and the cut to 12 happens on load.
    EXPECT_EQ(UpdateCidFilesProblem(UpdateCidStateFilePath(), UpdateCidDefaultIniPath()), "");
}

// What the next load would refuse is never written, and a refusal of one key
// writes none of the ten: the file stays as it was, byte for byte.
TEST_F(UpdateCidSettingsTest, SerialSettingsTheLoadWouldRefuseAreNotSaved) {
    const std::string ini = UpdateCidDefaultIniPath();
    // The file starts without serial keys other than SNLEN, so even one key written before a
    // refusal would change its bytes.
    Write(ini, "[TEST]\r\nKeepLastSNSetting=1\r\nSNLEN=12\r\n");
    struct Case {
        // Applied on top of settings that are otherwise valid, so exactly one key is wrong and the
        // message has to name that one.
        std::function<void(UpdateCidSerialSettings&)> change;
        std::string failure;
    };
    // Each case breaks one limit. 25 is above the longest length. The begin serial is only 12
    // bytes long, so it fails for its two bytes above 0x7E and not for its size. The hex
    // characters number 16, one past the limit.
    const Case cases[] = {
        {[](UpdateCidSerialSettings& s) { s.SnLen = 25; },
         "[TEST] SNLEN: \"25\" is not a decimal number from 10 to 20"},
        {[](UpdateCidSerialSettings& s) { s.Begin = "QX00000004\xC3\xA9"; },
         "[TEST] SERIALBEGIN: \"QX00000004\xC3\xA9\" is not printable text (characters 0x20 "
         "to 0x7E) of at most 20 characters"},
        {[](UpdateCidSerialSettings& s) { s.HexChars = "0123456789ABCDEF"; },
         "[TEST] HEXCHARS: \"0123456789ABCDEF\" is not printable text (characters 0x20 to "
         "0x7E) of at most 15 characters"},
    };
    for (const Case& c : cases) {
        const std::string before = testsupport::TempDir::read(ini);
        UpdateCidSerialSettings s;
        // The valid base: two letters and nine digits make 11 characters for begin, end and mask
        // alike.
        s.SnLen = 11;
        s.Begin = "QX000000042";
        s.End = "QX000000099";
        s.Mask = "QX#########";
        c.change(s);
        std::string failure;
        EXPECT_FALSE(SaveSerialSettings(ini, s, &failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(testsupport::TempDir::read(ini), before);
    }
}

// A save followed by a load must return the same values, and keys the save does not own must
// survive it, both in the same section (TIMEOUT) and in another one (A).
TEST_F(UpdateCidSettingsTest, SavedSerialSettingsReadBackAndKeepTheRestOfTheFile) {
    const std::string ini = UpdateCidDefaultIniPath();
    Write(ini, "[TEST]\r\nKeepLastSNSetting=1\r\nTIMEOUT=77\r\n[OTHER]\r\nA=1\r\n");
    // Method, length, serials, date positions and hex characters are all set away from their
    // defaults, so a key the save dropped would read back as its default and fail below.
    UpdateCidSerialSettings s;
    s.Method = 4;
    s.SnLen = 11;
    s.Begin = "QX000000042";
    s.End = "QX000000099";
    s.Mask = "QX#########";
    s.AutoDate = 1;
    s.AutoDateAdjust = 1;
    s.AutoDateStart = 5;
    s.AutoDateEnd = 8;
    s.HexChars = "ABCDEF";
    ASSERT_TRUE(SaveSerialSettings(ini, s));

    const UpdateCidSerialSettings back = LoadSerialSettings(ini);
    EXPECT_EQ(back.Method, s.Method);
    EXPECT_EQ(back.SnLen, s.SnLen);
    EXPECT_EQ(back.Begin, s.Begin);
    EXPECT_EQ(back.End, s.End);
    EXPECT_EQ(back.Mask, s.Mask);
    EXPECT_EQ(back.AutoDate, 1u);
    EXPECT_EQ(back.AutoDateAdjust, 1u);
    EXPECT_EQ(back.AutoDateStart, 5);
    EXPECT_EQ(back.AutoDateEnd, 8);
    EXPECT_EQ(back.HexChars, "ABCDEF");
    // Read with the test support's profile functions instead of LoadSerialSettings, so an error
    // that save and load had in common could not hide here.
    EXPECT_EQ(testsupport::GetPrivateProfileInt("TEST", "TIMEOUT", 0, ini.c_str()), 77);
    EXPECT_EQ(testsupport::GetPrivateProfileInt("OTHER", "A", 0, ini.c_str()), 1);
    char text[32] = {};
    testsupport::GetPrivateProfileString("TEST", "SNLEN", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "11");
}

// A stored length outside the combo's, or hex characters past their 15,
// read as their defaults: no serial is cut to a length nobody chose. START
// refuses the file by them, with its line and the field each must fit.
TEST_F(UpdateCidSettingsTest, AStoredLengthOrHexCharsOutsideTheirFieldsAreRefusedByName) {
    const std::string ini = UpdateCidDefaultIniPath();
    // The stored begin serial has 16 characters, which makes the length in use visible: at the
    // default 20 it comes back whole, at 10 it is cut to "LG81000000". Both 10 and 20 are
    // accepted, so the range includes its ends, and "12abc" is refused outright, not read as 12.
    const struct {
        const char* key;
        const char* stored;
        int32_t snLen;
        const char* begin;
        const char* hexChars;
        const char* field;  // nullptr: the value fits
    } cases[] = {
        {"SNLEN", "40", 20, "LG81000000012345", "", "a decimal number from 10 to 20"},
        {"SNLEN", "3", 20, "LG81000000012345", "", "a decimal number from 10 to 20"},
        {"SNLEN", "-1", 20, "LG81000000012345", "", "a decimal number from 10 to 20"},
        {"SNLEN", "12abc", 20, "LG81000000012345", "", "a decimal number from 10 to 20"},
        {"SNLEN", "10", 10, "LG81000000", "", nullptr},
        {"SNLEN", "20", 20, "LG81000000012345", "", nullptr},
        {"HEXCHARS", "0123456789ABCDEFG", 20, "LG81000000012345", "",
         "printable text (characters 0x20 to 0x7E) of at most 15 characters"},
        {"HEXCHARS", "ABCDEF", 20, "LG81000000012345", "ABCDEF", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        Write(ini, std::string("[TEST]\r\nSERIALBEGIN=LG81000000012345\r\n") + c.key + "=" +
                       c.stored + "\r\n");
        const UpdateCidSerialSettings s = LoadSerialSettings(ini);
        EXPECT_EQ(s.SnLen, c.snLen);
        EXPECT_EQ(s.Begin, c.begin);
        EXPECT_EQ(s.HexChars, c.hexChars);
        // The loaded settings pass this check even for a bad file, because the refused value has
        // already been replaced by its default. Only UpdateCidFilesProblem, which is given the
        // files themselves, can still report what was written.
        EXPECT_EQ(SerialStartProblem(s, false, true, ini, "Begin Serial"), "");
        // No state file exists in this test, and the cases that fit still expect an empty result,
        // so its absence alone is not a problem.
        EXPECT_EQ(UpdateCidFilesProblem(UpdateCidStateFilePath(), ini),
                  c.field == nullptr ? std::string()
                                     : "These settings can't be used as written:\r\n" +
                                           platform::fs::MapPath(ini) + " line 3: [TEST] " + c.key +
                                           ": \"" + c.stored + "\" is not " + c.field +
                                           "\r\nPlease correct them first; no drive was written.");
    }
}

// A length outside the combo's that reaches START some other way than the
// file (a page's own settings) is still refused by its name.
TEST(UpdateCidSerialRules, StartRefusesALengthOutsideTheCombo) {
    // 9 and 21 lie one step outside the range on either side; -1 covers a negative length.
    for (const int32_t snLen : {9, 21, -1}) {
        SCOPED_TRACE(snLen);
        UpdateCidSerialSettings s;
        s.SnLen = snLen;
        EXPECT_EQ(SerialStartProblem(s, false, true, "\\default.ini", "Begin Serial"),
                  "[TEST] SNLEN of " + platform::fs::MapPath("\\default.ini") + ": " +
                      std::to_string(snLen) + " is outside 10 to 20; please choose the SN Length.");
    }
}

// The serials START would count with or write: text, and digits where the
// mask counts, for the methods that use them.
TEST(UpdateCidSerialRules, StartRefusesSerialsThatAreNotTextOrNotCountable) {
    // "LG79" followed by four control bytes. Messages count positions from 1, so the first of
    // them, 0x01, is reported at position 5.
    const std::string notText("LG79\x01\x02\x03\x04", 8);
    // The begin serial is checked as text for kSnFromRange and kSnNoIncrease, but not for kSnNone
    // and kSnRandom, where the same bytes pass. The digit rule applies only when the serial is
    // stepped: the 'X' at position 8 falls under a '#', is refused with increase set and accepted
    // without it. With sn16 set, an 'A' in that place counts as a digit.
    const struct {
        const char* name;
        uint32_t method;
        std::string begin, end, mask;
        bool sn16, increase;
        std::string why;
    } cases[] = {
        {"a clean range", kSnFromRange, "LG8100000001", "LG8100099999", "LG81########", false, true,
         ""},
        {"a begin serial with control bytes", kSnFromRange, notText, "LG8100099999", "LG81########",
         false, true,
         "Begin Serial: \"LG79\\x01\\x02\\x03\\x04\" holds byte 0x01 at position 5, which is not "
         "a printable character."},
        {"the same serial for every drive", kSnNoIncrease, notText, "LG8100099999", "LG81########",
         false, true,
         "Begin Serial: \"LG79\\x01\\x02\\x03\\x04\" holds byte 0x01 at position 5, which is not "
         "a printable character."},
        {"no serial written", kSnNone, notText, "LG8100099999", "LG81########", false, true, ""},
        {"random serials", kSnRandom, notText, "LG8100099999", "LG81########", false, true, ""},
        {"an end serial with a control byte", kSnFromRange, "LG8100000001",
         std::string("LG81\x1F", 5), "LG81########", false, true,
         "End Serial: \"LG81\\x1F\" holds byte 0x1F at position 5, which is not a printable "
         "character."},
        {"a letter where the mask counts", kSnFromRange, "LG81000X0001", "LG8100099999",
         "LG81########", false, true,
         "Begin Serial: \"LG81000X0001\" holds 'X' at position 8, where the Serial Mask counts "
         "('#'); the serial counter steps digits only."},
        {"a letter where the mask counts, never stepped", kSnFromRange, "LG81000X0001",
         "LG8100099999", "LG81########", false, false, ""},
        {"a hexadecimal digit counted in hexadecimal", kSnFromRange, "LG81000A0001", "LG8100099999",
         "LG81########", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateCidSerialSettings s;
        s.Method = c.method;
        s.SnLen = 12;
        s.Begin = c.begin;
        s.End = c.end;
        s.Mask = c.mask;
        // The last argument is the label for the begin serial in the message. A bad end serial is
        // still reported as "End Serial", although the same label is passed.
        EXPECT_EQ(SerialStartProblem(s, c.sn16, c.increase, "default.ini", "Begin Serial"), c.why);
    }
}

// The version counts only under [CONTROLLER]: the same key in [OPTION] does not match, nor does an
// empty file. A suffix after VX7081, such as "EN", is allowed.
TEST_F(UpdateCidSettingsTest, OnlyAVx7081PackageMatches) {
    const struct {
        const char* file;
        bool matches;
    } cases[] = {
        {"[CONTROLLER]\r\nICVersion=VX7081EN\r\n", true},
        {"[CONTROLLER]\r\nICVersion=VX7092\r\n", false},
        {"[OPTION]\r\nICVersion=VX7081EN\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Write(UpdateCidStateFilePath(), c.file);
        EXPECT_EQ(UpdateCidPackageMatches(UpdateCidStateFilePath()), c.matches) << c.file;
    }
}

// Each '#' becomes '9', or 'F' when the last argument asks for hexadecimal; the other positions
// stay.
TEST(UpdateCidSerialRules, EndSerialFromMaskFillsEveryHashPosition) {
    EXPECT_EQ(EndSerialFromMask("LG8100000001", "LG81########", false), "LG8199999999");
    EXPECT_EQ(EndSerialFromMask("LG8100000001", "LG81########", true), "LG81FFFFFFFF");
    // A "#" in the middle only changes that position.
    EXPECT_EQ(EndSerialFromMask("AB12CD", "A#1#C#", false), "A919C9");
    // A mask shorter than the serial leaves the rest alone.
    EXPECT_EQ(EndSerialFromMask("XY123", "X#", true), "XF123");
}

// An end equal to the stored begin would leave a range of one serial. In both examples the last
// three characters are raised, 0001 to 0999 or 0FFF, while an end that already differs is returned
// untouched.
TEST(UpdateCidSerialRules, RefreshMakesAnEndEqualToTheStoredBeginEndInNines) {
    EXPECT_EQ(RefreshedEndSerial("AA0001", "AA0001", false), "AA0999");
    EXPECT_EQ(RefreshedEndSerial("AA0001", "AA0001", true), "AA0FFF");
    EXPECT_EQ(RefreshedEndSerial("AA0500", "AA0001", false), "AA0500");
}

// 20 itself passes unchanged, so the cap is inclusive.
TEST(UpdateCidSerialRules, MaskPositionsAboveTwentyBecomeTwenty) {
    EXPECT_EQ(ClampMaskPos(25), 20);
    EXPECT_EQ(ClampMaskPos(20), 20);
    EXPECT_EQ(ClampMaskPos(7), 7);
}

TEST(UpdateCidSerialRules, AScannedSerialSetsLengthAndRangeUnlessKept) {
    UpdateCidSerialSettings s;  // mask "AA##################", 20
    s.Mask = "LG##";
    // The scanned serial has 10 characters, which becomes the length, and the four-character mask
    // grows to 10 with '#'. Were the mask padded before the end is worked out, the end would be
    // "LG99999999".
    ApplyScannedSerial(s, "LG79000012", false, false);
    EXPECT_EQ(s.Begin, "LG79000012");
    EXPECT_EQ(s.SnLen, 10);
    EXPECT_EQ(s.Mask, "LG########");
    // The end comes from the mask as it was; only then is the mask padded.
    EXPECT_EQ(s.End, "LG99000012");

    UpdateCidSerialSettings kept;
    kept.SnLen = 12;
    kept.Mask = "LG81########";
    kept.End = "LG8100099999";
    // With the keep flag set only the begin serial changes. The length stays 12 even though the
    // scanned serial has 10 characters.
    ApplyScannedSerial(kept, "LG79000012", true, false);
    EXPECT_EQ(kept.Begin, "LG79000012");
    EXPECT_EQ(kept.SnLen, 12);
    EXPECT_EQ(kept.End, "LG8100099999");
}

TEST(UpdateCidFlashTables, MakerNamesAndCellTypes) {
    // Two bytes, 0x2C and 0xB5, share one name. A byte without an entry gives an empty name, not
    // an error.
    const struct {
        uint8_t maker;
        const char* name;
    } makers[] = {{0x07, "RENESES"}, {0x20, "ST"},       {0x2C, "MICRON"},    {0x45, "SANDISK"},
                  {0x89, "INTEL"},   {0x98, "TOSHIBA"},  {0x9B, "YMTC"},      {0xAD, "HYNIX"},
                  {0xB5, "MICRON"},  {0xC1, "INFINEON"}, {0xC8, "POWERCHIP"}, {0xEC, "SAMSUNG"},
                  {0x01, ""},        {0xFF, ""}};
    // The cast makes a failure print the maker as a number; a uint8_t would be streamed as a
    // character.
    for (const auto& m : makers) EXPECT_EQ(FlashMakerName7081(m.maker), m.name) << int(m.maker);
    // 0x40 is looked at before 0x80, so 0xC0, which has both bits, reads as MLC. 0x3F has neither
    // and falls through to SLC.
    EXPECT_STREQ(FlashCellSuffix7081(0x40), " (MLC)");
    EXPECT_STREQ(FlashCellSuffix7081(0xC0), " (MLC)");  // MLC wins over TLC
    EXPECT_STREQ(FlashCellSuffix7081(0x80), " (TLC)");
    EXPECT_STREQ(FlashCellSuffix7081(0x3F), " (SLC)");
}

TEST(UpdateCidFlashTables, TheFirstKnownMakerEntryWithRealBytesIsTaken) {
    uint8_t reply[1024] = {};
    // The ID table starts at byte 48 of the reply: 32 entries of 8 bytes, 256 in all. Filled with
    // 0xFF it holds no known maker, so the selection returns false.
    std::fill(reply + 48, reply + 48 + 256, 0xFF);
    uint8_t id[6] = {};
    EXPECT_FALSE(SelectFlashIdEntry7081(reply, id));

    // Entry 0: unknown maker; entry 1: known maker but a 0xFF byte; entry 2 counts.
    const uint8_t unknown[8] = {0x11, 0xDE, 0x94, 0x93, 0x76, 0x51, 0, 0};
    const uint8_t cut[8] = {0x98, 0xDE, 0xFF, 0x93, 0x76, 0x51, 0, 0};
    const uint8_t good[8] = {0xEC, 0xD7, 0x94, 0x76, 0x54, 0x43, 0, 0};
    const uint8_t later[8] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51, 0, 0};
    std::copy(unknown, unknown + 8, reply + 48);
    std::copy(cut, cut + 8, reply + 56);
    std::copy(good, good + 8, reply + 64);
    // This entry would qualify as well, so the result below also shows that the search stops at
    // the first match.
    std::copy(later, later + 8, reply + 72);
    ASSERT_TRUE(SelectFlashIdEntry7081(reply, id));
    // Only the first six bytes of the 8-byte entry are handed out.
    EXPECT_EQ(std::vector<uint8_t>(id, id + 6), std::vector<uint8_t>(good, good + 6));

    // The last of the 32 entries is still looked at.
    std::fill(reply + 48, reply + 48 + 256, 0xFF);
    // Entry 31 starts at 48 + 248 = 296. A search ending one entry early would find only 0xFF and
    // return false.
    std::copy(later, later + 8, reply + 48 + 31 * 8);
    ASSERT_TRUE(SelectFlashIdEntry7081(reply, id));
    EXPECT_EQ(id[0], 0x98);
}

}  // namespace
