/*
 * Checks how a text database of flashes becomes a list, a chosen entry and a binary record with
 * fixed offsets. The first tests hand single lines to ParseFlashDBInfo; the others drive a
 * FlashDatabase built from two paths, the database file and a configuration file. The list has to
 * be filled first, by a search, a manual or automatic listing or a configuration load, because
 * SelectFlash takes a position in that list. It then reads the file again, fills the record and
 * writes the information line to the configuration. Messages are caught by a ScriptedPrompter that
 * is never passed to the database: the one created last receives them.
 */
#include "settings/flash_db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/kit/settings_kit.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One line with a distinct value in every field, separated every way the
// database writes them, and a 72nd token that must be ignored.
const char* kFullLine =
    "98,3C 98\tB3,,76 , 72 4 2 16384 70000 300 305419896 1 DEADBEEF 1 2 3 4 AB 300 7F 9 C0 C1 "
    "1234 A B C 10 11 12 13 14 15 16 E0 E1 E2 E3 20 21 22 F0 F1 F2 F3 3 5 3 31 32 33 41 42 43 "
    "66 66 66 66 66 66 66 66 BEEF 1 2 3 1 0 5 22 99";

// The line holds 71 tokens that count and one that does not. Tokens 0 to 5 are the flash ID at
// offset 64, and later ones are read as hexadecimal or decimal depending on their position, so
// "10" at token 28 gives 10 while "31" at token 49 gives 0x31. Wider fields are stored low byte
// first.
TEST(ParseFlashDBInfoTest, EveryTokenLandsAtItsOffset) {
    struct Field {
        size_t offset;
        Bytes bytes;
    };
    // Offsets are not evenly packed: nothing is expected in bytes 132 to 175 or past 194. Two
    // fields take three tokens each, a, b and n, combined as a·10^n + b·10^(n-2), which is why "3
    // 5 3" fills only the two bytes at 127.
    const Field expected[] = {
        {64, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72}},
        {70, {4, 2}},
        {72, {0x00, 0x40, 0x00, 0x00}},  // 16384
        {76, {0x70, 0x11, 0x01, 0x00}},  // 70000
        {80, {0x2C, 0x01}},              // 300
        {82, {0x78, 0x56, 0x34, 0x12}},
        {86, {1, 0, 0, 0}},
        {90, {0xEF, 0xBE, 0xAD, 0xDE}},
        {94, {1, 2, 3, 4}},
        {98, {0xAB, 0x2C, 0x7F, 9, 0xC0, 0xC1}},  // 300 into a byte keeps 0x2C
        {104, {0x34, 0x12}},
        {106, {0x0A, 0x0B, 0x0C, 10, 11, 12, 13,   14,   15,   16,  0xE0,
               0xE1, 0xE2, 0xE3, 20, 21, 22, 0xF0, 0xF1, 0xF2, 0xF3}},
        {127, {0xEA, 0x0B}},  // 3·10^3 + 5·10^1 = 3050
        {129, {0x31, 0x32, 0x33}},
        {176, {0x41, 0x42, 0x43, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0xEF, 0xBE}},
        {189, {1, 2, 3}},
        {192, {0xA0, 0x86}},  // 1·10^5 = 100000 keeps its low 16 bits
        {194, {0x22}},
    };
    FlashDBRecord record;
    EXPECT_EQ(ParseFlashDBInfo(record, kFullLine, 0), 0);
    // The expected record starts as zeros and the fields are laid over it, so the comparison also
    // catches a byte written into a gap, into the name area before offset 64 or by the extra token
    // 99.
    Bytes want(kFlashDBRecordSize, 0);
    for (const Field& f : expected)
        std::copy(f.bytes.begin(), f.bytes.end(), want.begin() + f.offset);
    const Bytes got(record.bytes, record.bytes + kFlashDBRecordSize);
    for (size_t i = 0; i < kFlashDBRecordSize; ++i) {
        EXPECT_EQ(got[i], want[i]) << "record byte " << i;
    }
    // Both accessors are tried at offsets that are not multiples of their width. Bytes EA 0B at
    // 127 read as 0x0BEA, which is 3050.
    EXPECT_EQ(record.U16(127), 3050);
    EXPECT_EQ(record.U32(82), 0x12345678u);
}

TEST(ParseFlashDBInfoTest, ShortLinesAndIdOnly) {
    FlashDBRecord record;
    std::memset(record.bytes + 70, 0x5A, 4);  // fields whose tokens are missing stay as they are
    // The third argument is idOnly. With 1, the seventh token is not stored, so the 0x5A placed at
    // offset 70 survives; with 0, the same line puts 7 there.
    EXPECT_EQ(ParseFlashDBInfo(record, "2C A4 64 32 AA 04 7", 1), 0);
    EXPECT_EQ(Bytes(record.FlashId(), record.FlashId() + 6),
              (Bytes{0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04}));
    EXPECT_EQ(record.bytes[70], 0x5A) << "idOnly stops after the flash ID";

    FlashDBRecord shortLine;
    EXPECT_EQ(ParseFlashDBInfo(shortLine, "2C A4 64 32 AA 04 7", 0), 0);
    EXPECT_EQ(shortLine.bytes[70], 7);
    for (size_t i = 71; i < kFlashDBRecordSize; ++i) ASSERT_EQ(shortLine.bytes[i], 0) << i;

    // A line made only of separators has no tokens, so like the empty line it is neither an error
    // nor a change to the record. A return of 0 therefore does not prove that a flash ID was read.
    FlashDBRecord empty;
    EXPECT_EQ(ParseFlashDBInfo(empty, "", 0), 0);
    EXPECT_EQ(ParseFlashDBInfo(empty, " ,\t, ", 0), 0);
    for (uint8_t b : empty.bytes) ASSERT_EQ(b, 0);
}

// The return value is the number of malformed tokens, not a success flag, and parsing carries on
// after one. The cases pair that count with what is left in the record.
TEST(ParseFlashDBInfoTest, MalformedTokensAreCountedAndNeverOverrun) {
    struct Case {
        const char* line;
        int malformed;
        size_t offset;
        uint16_t value;  // u16 at offset, or the byte when small is set
        bool small = false;
    };
    // Forty-six zeros use up tokens 0 to 45, so the next three tokens are the ones that make up
    // the 16-bit value at offset 127.
    const std::string prefix46 =
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
        "0 ";
    const std::string l1 = prefix46 + "3 5 1";                       // 30.5 -> 30
    const std::string l2 = prefix46 + "3 5 -5";                      // a fraction -> 0
    const std::string l3 = prefix46 + "9 0 40";                      // beyond 64 bits
    // The fourth token after the prefix is token 49, stored at offset 129. Its overflow is
    // counted, but the 3050 already computed from tokens 46 to 48 has to stay.
    const std::string l4 = prefix46 + "3 5 3 99999999999999999999";  // hex token out of range
    // Zero times any power is zero, so an exponent that still fits 64 bits is accepted however
    // large it is. In the next two lines the exponent token itself does not fit, and that is
    // counted even though the result is 0 as well.
    const std::string l5 = prefix46 + "0 0 9223372036854775807";     // zero by a huge power
    const std::string l6 = prefix46 + "0 0 99999999999999999999";    // and one past 64 bits
    const std::string l7 = prefix46 + "3 5 -99999999999999999999";   // a power below 64 bits
    // A token with no usable digits, "zz", leaves its byte at 0, while "4x" stores the 4 in front
    // of the bad character; both count as malformed. A 0x prefix is accepted on a hexadecimal
    // token: bytes 98 3C read as the 16-bit value 0x3C98. The cases keep pointers into the strings
    // above, so those must outlive the table.
    const Case cases[] = {
        {"98 3C zz B3 76 72", 1, 66, 0, true},
        {"98 3C 98 B3 76 72 4x", 1, 70, 4, true},
        {"0x98 3C", 0, 64, 0x3C98},
        {l1.c_str(), 0, 127, 30},
        {l2.c_str(), 0, 127, 0},
        {l3.c_str(), 1, 127, 0},
        {l4.c_str(), 1, 127, 3050},
        {l5.c_str(), 0, 127, 0},
        {l6.c_str(), 1, 127, 0},
        {l7.c_str(), 1, 127, 0},
    };
    for (const Case& c : cases) {
        FlashDBRecord record;
        EXPECT_EQ(ParseFlashDBInfo(record, c.line, 0), c.malformed) << c.line;
        EXPECT_EQ(c.small ? record.bytes[c.offset] : record.U16(c.offset), c.value) << c.line;
    }
    // Far more tokens than the table: the rest is ignored.
    std::string many;
    // Token 70 is the last one stored, as 0x11 at offset 194, and byte 195 must stay 0. The
    // repeated 11 is harmless in the scaled fields too: 11·10^11 + 11·10^9 fits 64 bits, so no
    // token is counted as malformed.
    for (int i = 0; i < 5000; ++i) many += "11 ";
    FlashDBRecord record;
    EXPECT_EQ(ParseFlashDBInfo(record, many.c_str(), 0), 0);
    EXPECT_EQ(record.bytes[194], 0x11);
    EXPECT_EQ(record.bytes[195], 0);
}

// Gives each test a temporary folder, a prompter that records messages and a fresh set of flags.
// The database text is supplied by the test itself.
class FlashDatabaseTest : public ::testing::Test {
  protected:
    // Only the folder is made. Config/x.ini does not exist until something writes to it.
    void SetUp() override { std::filesystem::create_directories(dir_ / "Config"); }
    // Each call writes the same Flash.SET, so a database built earlier in the test points at the
    // newer text from then on.
    FlashDatabase Database(const std::string& text) {
        return FlashDatabase(dir_.write("FlashDB/7093/Flash.SET", text), dir_ / "Config/x.ini");
    }
    // Returns the numbers from the keys, such as 6 for A6, which differ from the positions in the
    // list as soon as a key is skipped.
    std::vector<int32_t> Indexes(const FlashDatabase& db) {
        std::vector<int32_t> out;
        for (const FlashListEntry& e : db.Entries()) out.push_back(e.keyIndex);
        return out;
    }
    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    SettingFlagsRecord flags_;
};

// The section name is the text in brackets on the line that carries the tag VX7093-DataBase, and
// the tag may stand inside or outside those brackets. Lines starting with a semicolon and tagged
// lines without brackets are passed over, which is why the third case gives New and the fourth
// Real VX7093-DataBase.
TEST_F(FlashDatabaseTest, SectionComesFromTheTagLine) {
    struct Case {
        const char* text;
        const char* section;
    };
    const Case cases[] = {
        {"[Other]\r\nX=1\r\n[VX7093-DataBase]\r\nA0=F\r\n", "VX7093-DataBase"},
        {"\r\n\r\nList: [Main DB] VX7093-DataBase\r\n[Main DB]\r\n", "Main DB"},
        {"; [VX7093-DataBase] retired\r\n[New] VX7093-DataBase\r\n", "New"},
        {"VX7093-DataBase without brackets\r\n[Real VX7093-DataBase]\r\n", "Real VX7093-DataBase"},
    };
    for (const Case& c : cases) {
        FlashDatabase db = Database(c.text);
        // Room for the longest accepted name and its terminator.
        char section[kFlashNameSize + 1];
        EXPECT_EQ(db.ReadFlashDBSection(section), 1) << c.text;
        EXPECT_STREQ(section, c.section);
    }
    EXPECT_TRUE(prompter_.shown().empty());
}

TEST_F(FlashDatabaseTest, SectionReadFailuresSayWhy) {
    char section[kFlashNameSize + 1];
    FlashDatabase missing(dir_ / "FlashDB/none.SET", dir_ / "Config/x.ini");
    EXPECT_EQ(missing.ReadFlashDBSection(section), 0);

    FlashDatabase untagged = Database("[Flash]\r\nA0=X\r\n");
    EXPECT_EQ(untagged.ReadFlashDBSection(section), 0);
    // A name that would not fit its 64 characters is no usable section.
    FlashDatabase tooLong = Database("[" + std::string(65, 'S') + "] VX7093-DataBase\r\n");
    EXPECT_EQ(tooLong.ReadFlashDBSection(section), 0);

    // Exactly one message per failed read is expected, in the order of the calls. The copy is
    // taken here because the search further down reads the section again.
    const auto shown = prompter_.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Can't find " + (dir_ / "FlashDB/none.SET") + " file, please check.");
    EXPECT_EQ(shown[0].caption, "ERROR");
    EXPECT_EQ(shown[1].text,
              "It's not VX7093 flash database.\r\nCan't find  VX7093-DataBase  string at " +
                  (dir_ / "FlashDB/7093/Flash.SET") + " file.");
    EXPECT_EQ(shown[1].caption, "ERROR");

    // A failed section read leaves the list empty.
    EXPECT_EQ(untagged.SearchAllFlashList(1, nullptr, flags_), 0);
    EXPECT_TRUE(untagged.Entries().empty());

    // "Auto" on such a database: the error, then the warning that nothing
    // was found, as for any empty list.
    ui::ScriptedPrompter autoPrompter;
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    // Two messages must appear in this order: the failed section read reports the error, and the
    // empty list that results then triggers the warning. Selected() is -1 when there is no entry
    // to point at.
    EXPECT_EQ(untagged.ListAuto(id, flags_), 0);
    EXPECT_EQ(untagged.Selected(), -1);
    const auto autoShown = autoPrompter.shown();
    ASSERT_EQ(autoShown.size(), 2u);
    EXPECT_EQ(autoShown[0].caption, "ERROR");
    EXPECT_EQ(autoShown[1].text,
              "WARNING!! Please Connect Your Device or Your Flash doesn't Support Now");
}

TEST_F(FlashDatabaseTest, ListingSkipsGapsStopsAtEndAndKeepsToTheTable) {
    FlashDatabase db = Database(
        "[VX7093-DataBase]\r\nA0=F0\r\nA5=\r\nA6=F6\r\nA7=F7\r\nA8=[END] of list\r\nA9=F9\r\n"
        "B0=Beta0\r\nB2=Beta2\r\n");
    // The 1 means that the search worked; it is not a count, since three entries are listed. A1 to
    // A4 are absent and A5 is empty, so they are skipped, while the [END] value at A8 stops the
    // search before A9.
    EXPECT_EQ(db.SearchAllFlashList(1, nullptr, flags_), 1);
    EXPECT_EQ(Indexes(db), (std::vector<int32_t>{0, 6, 7}));
    EXPECT_STREQ(db.Entries()[1].name, "F6");

    // With this flag the search reads the B keys in place of the A keys. The new result replaces
    // the old list and is not appended to it.
    flags_.UseBetaDataBase = 1;
    db.SearchAllFlashList(1, nullptr, flags_);
    EXPECT_EQ(Indexes(db), (std::vector<int32_t>{0, 2}));
    EXPECT_STREQ(db.Entries()[1].name, "Beta2");

    // A list longer than the table: keys past A699 are never read.
    std::string text = "[VX7093-DataBase]\r\n";
    // Writes 751 keys, A0 to A750, of which the first 700 fit the table.
    for (int i = 0; i <= 750; ++i)
        text += "A" + std::to_string(i) + "=N" + std::to_string(i) + "\r\n";
    FlashDatabase big = Database(text);
    flags_.UseBetaDataBase = 0;
    big.SearchAllFlashList(1, nullptr, flags_);
    ASSERT_EQ(big.Entries().size(), 700u);
    EXPECT_EQ(big.Entries().back().keyIndex, 699);
}

TEST_F(FlashDatabaseTest, TagNamingAMissingSectionListsNothing) {
    FlashDatabase db = Database(
        "; VX7093 list in [Gone] VX7093-DataBase\r\nList: [Gone] VX7093-DataBase\r\n"
        "[Other]\r\nA0=F0\r\nF0=98 3C 98 B3 76 72\r\n");
    // The tag line names a section that the file does not contain. ListManual returns 0 without a
    // message, so the single message checked below comes from ListAuto.
    EXPECT_EQ(db.ListManual(flags_), 0);
    EXPECT_STREQ(db.Section(), "Gone");
    EXPECT_EQ(db.Selected(), -1);
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    EXPECT_EQ(db.ListAuto(id, flags_), 0);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text,
              "WARNING!! Please Connect Your Device or Your Flash doesn't Support Now");
}

TEST_F(FlashDatabaseTest, LongNamesListCutYetSelectByTheirWholeName) {
    // The name has 73 characters. A list entry keeps 63 and a terminator, which as a record name
    // fills the 64 bytes in front of the flash ID. Looking up the information line with the cut
    // name would find nothing, so the selection has to take the whole name from the A0 key again.
    const std::string longName = std::string(63, 'L') + "_TAIL_PART";
    FlashDatabase db = Database("[VX7093-DataBase]\r\nA0=" + longName + "\r\n" + longName +
                                "=2C C4 E5 32 AA 04 1\r\n");
    db.SearchAllFlashList(1, nullptr, flags_);
    ASSERT_EQ(db.Entries().size(), 1u);
    EXPECT_EQ(std::string(db.Entries()[0].name), std::string(63, 'L'));
    ASSERT_EQ(db.SelectFlash(0, flags_), 1)
        << (prompter_.shown().empty() ? "" : prompter_.shown()[0].text);
    EXPECT_EQ(std::string(db.Record().Name()), std::string(63, 'L'));
    EXPECT_EQ(db.Record().FlashId()[0], 0x2C);
}

TEST_F(FlashDatabaseTest, SelectionFailuresShowTheirMessage) {
    const std::string path = dir_ / "FlashDB/7093/Flash.SET";
    FlashDatabase db = Database("[VX7093-DataBase]\r\nA0=F0\r\nA1=F1\r\nF0=98 3C\r\n");
    db.SearchAllFlashList(1, nullptr, flags_);
    EXPECT_EQ(db.SelectFlash(1, flags_), 0);  // F1 has no information line
    // The database changes under the list.
    dir_.write("FlashDB/7093/Flash.SET", "[VX7093-DataBase]\r\nA0=G0\r\nG0=98\r\n");
    // Position 0 still says F0 in the list while A0 now says G0, so the selection stops at the
    // name comparison. Position 1 fails sooner, because its key A1 is gone from the file. Without
    // these checks a stale list could select a different flash than the one on screen.
    EXPECT_EQ(db.SelectFlash(0, flags_), 0);
    EXPECT_EQ(db.SelectFlash(1, flags_), 0);
    const auto shown = prompter_.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Can't find flash information for F1 at " + path + " file");
    EXPECT_EQ(shown[1].text, "Flash Name is mismatch");
    EXPECT_EQ(shown[2].text, "Can't find Tag=A1 at " + path + " file");
    for (const auto& s : shown) EXPECT_EQ(s.caption, "ERROR");
    for (uint8_t b : db.Record().bytes)
        ASSERT_EQ(b, 0) << "a failed selection leaves no record behind";

    // Positions outside the list, below or above it, return 0 before any message is shown.
    EXPECT_EQ(db.SelectFlash(-1, flags_), 0);
    EXPECT_EQ(db.SelectFlash(7, flags_), 0);
    EXPECT_EQ(prompter_.shown().size(), 3u) << "no entry selected: nothing to say";
}

// A line that does not read as numbers is never taken for a flash: the
// selection is refused with where the line is, the record stays empty and
// the configuration keeps what it had.
TEST_F(FlashDatabaseTest, AMalformedLineIsRefusedWithItsLineNumber) {
    const std::string path = dir_ / "FlashDB/7093/Flash.SET";
    FlashDatabase db = Database(
        "; the production flashes\r\n[VX7093-DataBase]\r\nA0=Good\r\nA1=Bad\r\nA2=Short\r\n"
        "A3=Hex\r\n\r\nGood=98 3C 98 B3 76 72 4 2\r\nBad=98 3C 98 B3 76 72 4 2x\r\n"
        "Short=98 3C 98\r\nHex=98 3C 98 B3 76 7G\r\n");
    db.SearchAllFlashList(1, nullptr, flags_);
    ASSERT_EQ(db.Entries().size(), 4u);
    // A good selection comes first, so that the record and the information line hold something
    // that each refusal must clear.
    EXPECT_EQ(db.SelectFlash(0, flags_), 1);
    struct Case {
        int position;
        std::string text;
    };
    const Case cases[] = {
        {1, "The flash information of Bad at line 9 of " + path +
                " is malformed: token 7 \"2x\" is not a decimal number."},
        {2, "The flash information of Short at line 10 of " + path +
                " is malformed: it ends before the 6 bytes of the flash ID."},
        {3, "The flash information of Hex at line 11 of " + path +
                " is malformed: token 5 \"7G\" is not a hexadecimal number."},
    };
    const std::string config = dir_ / "Config/x.ini";
    // Taken after the good selection, so an equal text later shows that a refused line was turned
    // down before anything was written to the configuration.
    const std::string before = testsupport::TempDir::read(config);
    for (const Case& c : cases) {
        EXPECT_EQ(db.SelectFlash(c.position, flags_), 0) << c.text;
        ASSERT_FALSE(prompter_.shown().empty());
        EXPECT_EQ(prompter_.shown().back().text, c.text);
        EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        for (uint8_t b : db.Record().bytes) ASSERT_EQ(b, 0) << c.text;
        EXPECT_TRUE(db.FlashDBInfoLine().empty());
        EXPECT_EQ(testsupport::TempDir::read(config), before) << c.text;
    }
}

TEST_F(FlashDatabaseTest, EachParseStartsFromAnEmptyRecord) {
    // A configuration load selects its flash and parses it again without the
    // combo box's change: nothing of the flash parsed before may remain.
    FlashDatabase db = Database(
        "[VX7093-DataBase]\r\nA0=Long_Flash_Name\r\nA1=Short\r\n"
        "Long_Flash_Name=98 3C 98 B3 76 72 4 2 16384 70000 300\r\n"
        "Short=2C A4 64 32 AA 04\r\n");
    platform::WritePrivateProfileString("TEST", "FLASHNAME", "Short",
                                        (dir_ / "Config/x.ini").c_str());
    db.SearchAllFlashList(1, nullptr, flags_);
    ASSERT_EQ(db.SelectFlash(0, flags_), 1);
    ASSERT_EQ(db.LoadConfiguredFlash(flags_), "Short");
    ASSERT_EQ(db.Selected(), 1);
    // The explicit parse is the step under test: the record still has to be moved from
    // Long_Flash_Name to the entry that the load has just selected.
    ASSERT_EQ(db.ParseFlashDataBaseInfo(flags_), 1);
    // Only the five letters of the name and the six ID bytes may be set. Leftovers would show in
    // the tail of the longer name, bytes 5 to 14, or from offset 70 on, where the first flash had
    // 4, 2, 16384, 70000 and 300.
    Bytes want(kFlashDBRecordSize, 0);
    std::memcpy(want.data(), "Short", 5);
    const Bytes id = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    std::copy(id.begin(), id.end(), want.begin() + 64);
    EXPECT_EQ(Bytes(db.Record().bytes, db.Record().bytes + kFlashDBRecordSize), want);
}

TEST_F(FlashDatabaseTest, FailedConfigurationWriteIsReported) {
    // A plain file takes the place of the Config folder, so a path below it cannot be created. The
    // remove works because the folder is still empty.
    std::filesystem::remove(dir_ / "Config");
    dir_.write("Config", "a file where the folder should be");
    FlashDatabase db = Database("[VX7093-DataBase]\r\nA0=F0\r\nF0=98 3C 98 B3 76 72\r\n");
    db.SearchAllFlashList(1, nullptr, flags_);
    EXPECT_EQ(db.SelectFlash(0, flags_), 0);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the rest open.
    EXPECT_EQ(
        prompter_.shown()[0].text.rfind("Can't write FLASHDBINFO to " + (dir_ / "Config/x.ini"), 0),
        0u)
        << prompter_.shown()[0].text;
    // A failed write returns 0 like a refused line, but here the record was filled before the
    // write and is kept. Callers cannot tell the two apart by the return value alone.
    EXPECT_EQ(db.Record().FlashId()[0], 0x98) << "the record is still the selected flash";
}

// The sample kit's database and configurations.
class KitFlashDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        // A fatal failure in SetUp keeps the test body from running against a folder that is only
        // partly written.
        ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
    }
    FlashDatabase Database(const std::string& config = "FullProduction") {
        return FlashDatabase(dir_ / "FlashDB/7093/Flash.SET", dir_ / ("Config/" + config + ".ini"));
    }
    std::vector<std::string> Names(const FlashDatabase& db) {
        std::vector<std::string> out;
        for (const FlashListEntry& e : db.Entries()) out.push_back(e.name);
        return out;
    }
    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    SettingFlagsRecord flags_;
};

TEST_F(KitFlashDatabaseTest, ManualListsEveryProductionFlash) {
    FlashDatabase db = Database();
    EXPECT_EQ(db.ListManual(flags_), 9);
    EXPECT_EQ(Names(db),
              (std::vector<std::string>{
                  "B27A_TLC_256Gb_2CE", "B27B_TLC_512Gb_4CE", "B27B_Industrial_512Gb_4CE",
                  "T4_TLC_256Gb_2CE", "T4_TLC_256Gb_2CE_QuadPlane", "T2_MLC_64Gb_2CE_8KPage",
                  "S5_TLC_512Gb_4CE", "H3_TLC_256Gb_2CE", "L06B_MLC_128Gb_1CE"}));
    EXPECT_EQ(db.Entries()[3].keyIndex, 4) << "A3 is a gap";
    // Listing also selects the first entry, so a list with entries has a valid position right
    // away.
    EXPECT_EQ(db.Selected(), 0);
    EXPECT_TRUE(prompter_.shown().empty());

    flags_.UseBetaDataBase = 1;
    EXPECT_EQ(db.ListManual(flags_), 10);
    EXPECT_EQ(Names(db).back(), "X9_QLC_1Tb_4CE_Beta");
}

TEST_F(KitFlashDatabaseTest, ProgramFolderNamesFindTheKitFiles) {
    // The override is set through a free function and outlives the fixture, so the last line has
    // to take the temporary folder out again. The checks in between are EXPECTs, which continue
    // after a failure and still reach that line.
    platform::fs::SetProgramFolderForTesting(dir_.path());
    FlashDatabase db(FlashDatabase::DefaultFlashSetPath(),
                     FlashDatabase::ConfigPathFor("CopyCompare"));
    EXPECT_EQ(db.ListManual(flags_), 9);
    EXPECT_EQ(db.LoadConfiguredFlash(flags_), "B27B_TLC_512Gb_4CE");
    platform::fs::SetProgramFolderForTesting("");
}

TEST_F(KitFlashDatabaseTest, AutoListsTheFlashesOfTheConnectedDrive) {
    struct Case {
        Bytes id;
        std::vector<std::string> names;
        const char* message;  // nullptr: none
    };
    // Two matches bring up a request to choose, one match is taken silently, and none gives the
    // warning. The second and third IDs differ only in the last byte, 01 against 02, so a match on
    // the first five bytes is not enough.
    const Case cases[] = {
        {{0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72},
         {"T4_TLC_256Gb_2CE", "T4_TLC_256Gb_2CE_QuadPlane"},
         "Found 2 Flash, Please Select Your Flash"},
        {{0x2C, 0xC4, 0xE5, 0x32, 0xAA, 0x01}, {"B27B_Industrial_512Gb_4CE"}, nullptr},
        {{0x2C, 0xC4, 0xE5, 0x32, 0xAA, 0x02},
         {},
         "WARNING!! Please Connect Your Device or Your Flash doesn't Support Now"},
        {{0, 0, 0, 0, 0, 0},
         {},
         "WARNING!! Please Connect Your Device or Your Flash doesn't Support Now"},
    };
    for (const Case& c : cases) {
        // Created inside the loop so that each case starts with no messages and receives its own
        // in place of the fixture's prompter.
        ui::ScriptedPrompter prompter;
        FlashDatabase db = Database();
        EXPECT_EQ(db.ListAuto(c.id.data(), flags_), static_cast<int>(c.names.size()));
        EXPECT_EQ(Names(db), c.names);
        EXPECT_EQ(db.Selected(), c.names.empty() ? -1 : 0);
        const auto shown = prompter.shown();
        if (c.message == nullptr) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(shown[0].caption, "Mastrel");
        }
    }
}

TEST_F(KitFlashDatabaseTest, SelectingAFlashFillsTheRecordAndTheConfiguration) {
    FlashDatabase db = Database("PretestOnly");
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    db.ListAuto(id, flags_);
    // Position 1 refers to the two entries that ListAuto kept, not to the whole database. The same
    // flash is entry 4 of the kit's own table.
    ASSERT_EQ(db.SelectFlash(1, flags_), 1);
    const simkit::KitFlash& flash = simkit::KitFlashes()[4];
    ASSERT_STREQ(flash.name, "T4_TLC_256Gb_2CE_QuadPlane");
    EXPECT_STREQ(db.Record().Name(), flash.name);
    EXPECT_EQ(Bytes(db.Record().FlashId(), db.Record().FlashId() + 6), Bytes(id, id + 6));
    EXPECT_EQ(db.Record().bytes[70], 4) << "token 6 of the line";
    EXPECT_EQ(db.Record().U16(127), 3050);

    const std::string line = flash.info;
    // The line must be longer than the part kept in memory, or the next check would pass even if
    // nothing were cut. The configuration file gets the uncut line.
    ASSERT_GT(line.size(), kFlashDBInfoKept);
    EXPECT_EQ(std::string(db.FlashDBInfo()), line.substr(0, kFlashDBInfoKept));
    testsupport::RawIni config = testsupport::RawIni::Load(dir_ / "Config/PretestOnly.ini");
    EXPECT_EQ(config.GetString("TEST", "FLASHDBINFO"), line) << "the whole line goes to the file";
    EXPECT_EQ(config.GetString("TEST", "MODELSTRING"), "VX7093 SATA SSD 256GB")
        << "nothing else changes";
}

TEST_F(KitFlashDatabaseTest, LoadingAConfigurationSelectsItsFlash) {
    for (const simkit::KitConfig& c : simkit::KitConfigs()) {
        FlashDatabase db = Database(c.name);
        // No listing call comes first: the load fills the list itself and then looks for the
        // configured name in it.
        EXPECT_EQ(db.LoadConfiguredFlash(flags_), c.flashName);
        // Stops the test at -1, which the cast below would turn into a huge index.
        ASSERT_GE(db.Selected(), 0) << c.name;
        EXPECT_STREQ(db.Entries()[static_cast<size_t>(db.Selected())].name, c.flashName);
    }
    // A name the database lacks selects the first entry.
    platform::WritePrivateProfileString("TEST", "FLASHNAME", "Gone_Flash",
                                        (dir_ / "Config/QCOnly.ini").c_str());
    FlashDatabase db = Database("QCOnly");
    // The configured name is returned and kept although the selection falls back to entry 0, so
    // FlashName() and the selected entry can name different flashes.
    EXPECT_EQ(db.LoadConfiguredFlash(flags_), "Gone_Flash");
    EXPECT_STREQ(db.FlashName(), "Gone_Flash");
    EXPECT_EQ(db.Selected(), 0);
}

}  // namespace
