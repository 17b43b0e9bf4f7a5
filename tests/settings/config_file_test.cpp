#include "settings/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/error.h"
#include "platform/ini.h"
#include "tests/settings/settings_support.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

using settingstest::AllGatesClosed;
using settingstest::AllGatesOpen;

// The form "[section] key" serves both for failure texts and for comparing the table with the keys
// found in a file, so the two sides must build it alike.
std::string RowName(const ConfigKey& row) {
    return std::string("[") + row.section + "] " + row.key;
}

// How many values a number field holds.
int64_t Span(const keys::Field& field) {
    const keys::Shape& s = field.shape;
    // Both ends of a range belong to it: 0 to 255 gives 256 values, -99 to 127 gives 227. A field
    // with a list has as many values as the list has entries, and its low and high are not used.
    return s.list.empty() ? s.high - s.low + 1 : static_cast<int64_t>(s.list.size());
}

// Digit `round` of n written in base span: over the rounds, two rows with
// different n differ in at least one digit, however few values a field holds.
int64_t Digit(int64_t n, int64_t span, int round) {
    // Row 6 in a check box (span 2) gives 0, 1, 1 over rounds 0, 1 and 2, the binary digits of 6
    // from the lowest up. Once n has come down to 0, later rounds give 0.
    for (int i = 0; i < round && n > 0; ++i) n /= span;
    return n % span;
}

// The text of row n in `round` that its field takes, filling as much of its
// word as the field allows.
std::string FieldValue(const ConfigKey& row, int n, int round) {
    const keys::Field& field = *row.field;
    const keys::Shape& s = field.shape;
    if (field.number()) {
        // The digit is a position among the field's values, from 0 to the span less 1, so the
        // result cannot leave the field. In a field from -99 to 127, row 5 takes -94 in round 0.
        const int64_t at = Digit(n, Span(field), round);
        const int64_t value = s.list.empty() ? s.low + at : s.list[static_cast<size_t>(at)];
        char text[32];
        if (s.form == keys::Form::kHex) {
            // Padded with zeros to the field's least number of characters; a shorter text might
            // not be one the field takes.
            std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(s.minChars),
                          static_cast<unsigned long long>(value));
        } else {
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        }
        return text;
    }
    // The field and the word each limit the text; the smaller limit is used, so the text fits
    // both.
    const size_t length = std::min<size_t>(row.textLength, s.maxChars);
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) {
        // Row, round and position are added, so neighbouring rows start on different characters
        // and a row's text changes from round to round. Row 1 starts with B in round 0, or with 1
        // in a hexadecimal text. No blank is ever placed, so trimming on load takes nothing away.
        text[i] = s.form == keys::Form::kHexText ? "0123456789ABCDEF"[(n + round + i) % 16]
                                                 : static_cast<char>('A' + (n + round + i) % 26);
    }
    return text;
}

// A value of its own for every word, inside the field of its key, so that a
// word read from or written to the wrong key shows: words whose fields hold
// few values (check boxes) take the digits of their row's number, one digit
// a round, so that any two rows differ in some round. Texts fill their whole
// field, the serial length is 15, and the words the loader corrects (RDT
// modes, SetPeakTemp 255, the security chain) are set so nothing changes.
constexpr int kRounds = 9;  // 2^9 rows and more
// Returns a record that a save accepts and a load gives back unchanged, which the round trips rely
// on. A new key with a rule across keys may need its word fixed below the loop, as the serials and
// the RDT modes are.
ConfigOptions DistinctOptions(int round = 0) {
    ConfigOptions o;
    // Gives every word a defined value first, also those that the loop passes over.
    ResetConfigOptions(o);
    int n = 0;
    for (const ConfigKey& row : ConfigKeyTable()) {
        // Counts the rows from 1, including those that take no value here, so a row's number is
        // its place in the table and not its place among rows of its kind.
        ++n;
        const std::string value = FieldValue(row, n, round);
        switch (row.encoding) {
            case ConfigEncoding::kText:
                // Copies the terminating zero too. FieldValue never gives more than textLength
                // characters, and the word has room for the zero after them.
                std::memcpy(row.textWord(o), value.c_str(), value.size() + 1);
                break;
            case ConfigEncoding::kPatternOrder:
                o.*row.stringWord = value;
                break;
            case ConfigEncoding::kSerial:
                break;  // below
            default:
                // Turned into a number by the field itself, so hexadecimal and decimal texts both
                // end up as the value the loader would hold.
                o.*row.intWord = static_cast<int32_t>(row.field->NumberOf(value));
        }
    }
    // The serial length is 10 plus SNLEN, so 5 gives 15. Each serial below has SN and 13 digits,
    // and the mask counts just those 13 places; a letter under a counting place or another length
    // would be told as a problem.
    o.SNLEN = 5;
    o.SerialLength = 15;
    std::strcpy(o.SERIALBEGIN, "SN0000000000001");
    std::strcpy(o.SERIALEND, "SN0000000009999");
    std::strcpy(o.SERIALMASK, "SN#############");
    // This generation's DRAM set-up keeps three bits of the shared key.
    o.DRAMSize %= 8;
    // 255 stands for "not set": the loader would take MaxTemp54 instead.
    o.SetPeakTemp = round % 2;
    // With RDTMode1 at 0 the loader clears the scan and cache words, which would then differ from
    // what was saved.
    o.RDTMode1 = 1;
    o.RDTScanSLCMode = 1;
    // The loader drops the rest of the security chain unless both AES and TCG are 1.
    o.AES = 1;
    o.TCG = 1;
    return o;
}

// Compares every word that a row reads; returns the names that differ.
std::vector<std::string> Differences(const ConfigOptions& a, const ConfigOptions& b,
                                     bool (*include)(const ConfigKey&)) {
    std::vector<std::string> out;
    // textWord gives a writable pointer into the record it is handed, so the texts are reached
    // through copies while a and b stay const.
    ConfigOptions ca = a, cb = b;
    for (const ConfigKey& row : ConfigKeyTable()) {
        // A word that the loader does not read through this row says nothing about the load;
        // include narrows the rest to the rows a test asks about.
        if (!row.isReadByLoader() || !include(row)) continue;
        bool same = true;
        switch (row.encoding) {
            case ConfigEncoding::kText:
            case ConfigEncoding::kSerial:
                // Texts are equal up to their terminating zero; leftover bytes behind it do not
                // count as a difference.
                same = std::strcmp(row.textWord(ca), row.textWord(cb)) == 0;
                break;
            case ConfigEncoding::kPatternOrder:
                same = a.*row.stringWord == b.*row.stringWord;
                break;
            default:
                same = a.*row.intWord == b.*row.intWord;
        }
        if (!same) out.push_back(RowName(row));
    }
    return out;
}

// Handed to Differences as a plain function, like DialogRow below; the two choose separate sets of
// rows.
bool SavedRow(const ConfigKey& row) {
    return row.isWrittenBySave();
}
// Rows only their dialogs write; MaxTemp54 only stands in for SetPeakTemp.
bool DialogRow(const ConfigKey& row) {
    return !row.isWrittenBySave() && std::strcmp(row.key, "MaxTemp54") != 0;
}

class ConfigFileTest : public ::testing::Test {
  protected:
    // Uses one path for the whole test, so a second call replaces the file that an earlier case
    // loaded or saved.
    std::string Write(const std::string& text) { return dir_.write("Config/x.ini", text); }
    testsupport::TempDir dir_;
};

// With every gate open, each row that the save can write is written and read, so a row with a
// wrong word, key or encoding shows as a difference in one of the rounds.
TEST_F(ConfigFileTest, SaveThenLoadKeepsEveryWrittenWordWithEveryGateOpen) {
    const SettingFlagsRecord open = AllGatesOpen();
    // The round files are made by the save and not through dir_.write, so their folder is made
    // here.
    std::filesystem::create_directories(dir_ / "Config");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ConfigOptions original = DistinctOptions(round);
        // A new file for each round: in a shared one, a key the save failed to write could still
        // hold the value of the round before.
        const std::string path = dir_ / ("Config/round" + std::to_string(round) + ".ini");
        std::string failure;
        ASSERT_EQ(SaveConfigFile(path, original, open, &failure), 1) << failure;

        // What the save wrote loads without a word, and as it was.
        ConfigOptions loaded = DistinctOptions(round + 1);  // anything left over would show
        const std::vector<ConfigProblem> problems = LoadConfigFile(path, loaded, open);
        // Each problem is reported with its own text, so a refused value names its key in the test
        // output.
        for (const ConfigProblem& p : problems) ADD_FAILURE() << p.Text();
        EXPECT_EQ(Differences(original, loaded, SavedRow), std::vector<std::string>{});

        // Keys only their dialogs write are not in a file the save made: they
        // load as their defaults.
        ConfigOptions defaults;
        ResetConfigOptions(defaults);
        // The record held other values before the load, so a default here was set by the loader
        // and did not merely survive.
        std::vector<std::string> notDefault = Differences(defaults, loaded, DialogRow);
        EXPECT_TRUE(notDefault.empty()) << ::testing::PrintToString(notDefault);

        // Every key the save wrote is one the table writes, and nothing else.
        testsupport::RawIni file = testsupport::RawIni::Load(path);
        std::set<std::string> inFile;
        for (const std::string& section : file.Sections()) {
            for (const std::string& key : file.Keys(section))
                inFile.insert("[" + section + "] " + key);
        }
        std::set<std::string> written;
        for (const ConfigKey& row : ConfigKeyTable()) {
            if (row.isWrittenBySave()) written.insert(RowName(row));
        }
        // Equality of the sets works both ways: a row the save skipped is missing from the file's
        // keys, and a key written outside the table is one too many.
        EXPECT_EQ(inFile, written);
    }
}

// A value its field refuses is never written: the next load, and so the
// next Start, would refuse the file. The save names the key and the field,
// and leaves the file as it was.
TEST_F(ConfigFileTest, SaveRefusesAValueItsFieldCannotHold) {
    // edit spoils one word of a default record, and failure is the beginning of the text the save
    // must give, with the key, the refused value and what the field takes.
    struct Case {
        const char* name;
        void (*edit)(ConfigOptions&);
        const char* failure;
    };
    // The cases reach the refusal by different kinds of word: integers past their range, a number
    // kept as text, a printable text with a control byte, and a pattern order whose comma is no
    // hexadecimal digit.
    const Case cases[] = {
        {"a byte of 300", [](ConfigOptions& o) { o.LTSSetupTime = 300; },
         "[CID] LTSSetupTime: \"300\" is not a decimal number from 0 to 255"},
        {"a check box of 2", [](ConfigOptions& o) { o.ENNCQ = 2; },
         "[CID] ENNCQ: \"2\" is not a decimal number from 0 to 1"},
        {"a decimal text of four digits in a byte",
         [](ConfigOptions& o) { std::strcpy(o.ReadRetryIteration, "300"); },
         "[CID] ReadRetryIteration: \"300\" is not a decimal number from 0 to 255"},
        {"a model name with a control byte",
         [](ConfigOptions& o) { std::strcpy(o.MODELSTRING, "SSD\x7F"); },
         "[TEST] MODELSTRING: \"SSD\\x7F\" is not printable text"},
        {"a pattern order that is not hexadecimal digits",
         [](ConfigOptions& o) { o.COPYCOMPAREPATTERNORDER = "1,2"; },
         "[TEST] COPYCOMPAREPATTERNORDER: \"1,2\" is not at most 255 hexadecimal digits"},
    };
    const std::string before = "[TEST]\r\nTIMEOUT=300\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, so an earlier case cannot be the reason that the bytes
        // compared at the end are right or wrong.
        const std::string path = Write(before);
        ConfigOptions o;
        ResetConfigOptions(o);
        c.edit(o);
        std::string failure;
        EXPECT_EQ(SaveConfigFile(path, o, AllGatesOpen(), &failure), 0);
        EXPECT_EQ(platform::GetLastError(), 87u);
        // Only the start has to match; what the save adds after the field's description is left
        // open.
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        // Byte for byte: TIMEOUT stays 300 although the record holds the default 600, so nothing
        // was written ahead of the refusal.
        EXPECT_EQ(testsupport::TempDir::read(path), before);
    }
}

// A closed gate must work in both directions. On load the word gets its default, whatever the file
// says; on save the key keeps the value the file already has, so a tool that hides an option does
// not wipe it out.
TEST_F(ConfigFileTest, GatedKeysRoundTripBothWays) {
    const SettingFlagsRecord open = AllGatesOpen();
    const SettingFlagsRecord closed = AllGatesClosed();
    const ConfigOptions original = DistinctOptions();
    const std::string path = Write("");
    std::string failure;
    ASSERT_EQ(SaveConfigFile(path, original, open, &failure), 1) << failure;

    // Loaded with every gate closed: each gated word is its default, never the
    // value of the configuration loaded before.
    ConfigOptions loaded = original;
    const std::vector<ConfigProblem> problems = LoadConfigFile(path, loaded, closed);
    for (const ConfigProblem& p : problems) ADD_FAILURE() << p.Text();
    ConfigOptions defaults;
    ResetConfigOptions(defaults);
    for (const ConfigKey& row : ConfigKeyTable()) {
        // Only rows whose gate kept them from being read are compared. The gate is asked with the
        // loaded record as well as the option words, so this has to come after the load.
        if (!row.isReadByLoader() || row.read(closed, loaded)) continue;
        if (row.encoding == ConfigEncoding::kInteger) {
            EXPECT_EQ(loaded.*row.intWord, defaults.*row.intWord) << RowName(row);
        } else if (row.encoding == ConfigEncoding::kText) {
            EXPECT_STREQ(row.textWord(loaded), row.textWord(defaults)) << RowName(row);
        }
    }
    // Fixed numbers, so that a fault shared by the loader and ResetConfigOptions cannot hide here.
    // The file holds SetPeakTemp 0, and 255 shows that it was not taken.
    EXPECT_EQ(loaded.TLCFullDieECCTH, 49);
    EXPECT_EQ(loaded.SetPeakTemp, 255);

    // Saved with every gate closed: the gated keys stay in the file as they
    // were; the ungated ones take the new values.
    ConfigOptions changed = original;
    changed.TIMEOUT = 77;
    // Subtracting from 1 flips a word that is 0 or 1, so the new value is certain to differ from
    // the one in the file.
    changed.STRONGPAGEMODE = 1 - original.STRONGPAGEMODE;
    changed.SyncMode = 1 - original.SyncMode;
    ASSERT_EQ(SaveConfigFile(path, changed, closed, &failure), 1) << failure;
    testsupport::RawIni file = testsupport::RawIni::Load(path);
    EXPECT_EQ(file.GetString("TEST", "TIMEOUT"), "77");
    // The fallback -1 is no value of this key, so a key the save removed fails just as one it
    // overwrote.
    EXPECT_EQ(file.GetInt("TEST", "STRONGPAGEMODE", -1), original.STRONGPAGEMODE);
    EXPECT_EQ(file.GetInt("TEST", "SyncMode", -1), original.SyncMode) << "B16 set: not written";
    ConfigOptions reloaded;
    // Opened again with all gates, the file must give back the first record except for TIMEOUT,
    // the one ungated word that was changed.
    EXPECT_TRUE(LoadConfigFile(path, reloaded, open).empty());
    EXPECT_EQ(Differences(original, reloaded,
                          [](const ConfigKey& row) {
                              return row.isWrittenBySave() && std::strcmp(row.key, "TIMEOUT") != 0;
                          }),
              std::vector<std::string>{});
}

// A file that is not there is no problem to tell: the load returns an empty list and sets the
// defaults. The record is filled with other values beforehand, so the numbers below come from this
// load.
TEST_F(ConfigFileTest, MissingFileLoadsTheDefaults) {
    ConfigOptions o = DistinctOptions();
    SettingFlagsRecord flags = AllGatesOpen();
    // The one gate shut again among the open ones, so that the fixed MT1 clocks apply, as with
    // RDTMT1SystemClock 20 below.
    flags.ENGINEERMODE = 0;
    std::vector<ConfigProblem> problems = LoadConfigFile(dir_ / "Config/none.ini", o, flags);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(o.TIMEOUT, 600);
    EXPECT_STREQ(o.MODELSTRING, "SSD DISK");
    EXPECT_STREQ(o.VENDORSPECIFIC, "SSD DISK");
    EXPECT_EQ(o.COPYCOMPAREPATTERNORDER, "0");
    // A missing SNLEN counts as 0, which gives serials of 10, and the default serials and mask are
    // cut to that length.
    EXPECT_EQ(o.SerialLength, 10);
    EXPECT_STREQ(o.SERIALBEGIN, "AA00000000") << "the default cut to the default length";
    EXPECT_STREQ(o.SERIALMASK, "AA########");
    EXPECT_EQ(o.FormFactor, 1);
    EXPECT_EQ(o.MaxSATAspeed, 2);
    EXPECT_EQ(o.SlaveAddress, 0x63);
    EXPECT_EQ(o.DetectTime, 0x45);
    EXPECT_EQ(o.POHTHA, 720);
    EXPECT_EQ(o.SetPeakTemp, 0) << "neither SetPeakTemp nor MaxTemp54";
    EXPECT_EQ(o.FlashDDRSpeed, 1);
    EXPECT_EQ(o.FlashSpeedIndex, 1);
    EXPECT_EQ(o.RDTMT1SystemClock, 20) << "B27RDT without ENGINEERMODE";
    EXPECT_EQ(o.DisableL06BDirectWrite, 1);
    EXPECT_STREQ(o.RollbackEpoch, "0000");
    EXPECT_STREQ(o.TLCSamplingBlockQuantity, "0100");
}

TEST_F(ConfigFileTest, UnreadableFileLoadsTheDefaultsAndSaysSo) {
    // A folder where the file should be: there, yet not readable as a file.
    const std::string path = dir_ / "Config/folder.ini";
    // Makes a folder with the file's name: it exists, so the load cannot treat it as missing, yet
    // reading it as a file fails.
    std::filesystem::create_directories(path);
    ConfigOptions o = DistinctOptions();
    std::vector<ConfigProblem> problems = LoadConfigFile(path, o, AllGatesClosed());
    // The callers' boxes name the file; the problem says what became of it.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].section, "");
    EXPECT_EQ(problems[0].key, "");
    EXPECT_EQ(problems[0].line, 0);
    EXPECT_NE(problems[0].message.find("cannot be read (error "), std::string::npos)
        << problems[0].message;
    EXPECT_NE(problems[0].message.find("none of its settings can be used"), std::string::npos)
        << problems[0].message;
    // Even after a failed read the record is set to defaults and keeps nothing of what it held
    // before the call.
    EXPECT_EQ(o.TIMEOUT, 600);
    EXPECT_STREQ(o.MODELSTRING, "SSD DISK");
}

// Small files, mostly of one or two keys, each with the option words it needs, a condition on the
// loaded record and the number of problems. The pairs show what one option changes: flash speed 7
// is entry 3 on the short list and entry 7 on the long one, and a speed that is not on the list
// selects entry 2.
TEST_F(ConfigFileTest, SingleKeyCases) {
    struct Case {
        const char* name;
        const char* file;
        void (*flags)(SettingFlagsRecord&);
        bool (*check)(const ConfigOptions&);
        // Only the count is compared. A value that a gate hides or a later rule overrides is
        // expected with 0 here, since neither is an error in the file.
        size_t problems;
    };
    auto none = [](SettingFlagsRecord&) {};
    // A refused value gives the default, never a part of it: TIMEOUT=12abc loads as 600 and not
    // 12. Of a repeated key the first setting stands, so with 1, 2 and 3 in the file TIMEOUT is 1
    // and the two later lines are each told.
    const Case cases[] = {
        {"empty pattern order reads as 0", "[TEST]\nCOPYCOMPAREPATTERNORDER=\n", none,
         [](const ConfigOptions& o) { return o.COPYCOMPAREPATTERNORDER == "0"; }, 0},
        {"pattern order kept", "[TEST]\nCOPYCOMPAREPATTERNORDER=560A\n", none,
         [](const ConfigOptions& o) { return o.COPYCOMPAREPATTERNORDER == "560A"; }, 0},
        {"a pattern order of other characters is told and reads as 0",
         "[TEST]\nCOPYCOMPAREPATTERNORDER=5,6,0-255\n", none,
         [](const ConfigOptions& o) { return o.COPYCOMPAREPATTERNORDER == "0"; }, 1},
        {"names match without regard to case", "[test]\ntimeout=42\n", none,
         [](const ConfigOptions& o) { return o.TIMEOUT == 42; }, 0},
        {"first match wins and each later setting is told",
         "[TEST]\nTIMEOUT=1\nTIMEOUT=2\n[TEST]\nTIMEOUT=3\n", none,
         [](const ConfigOptions& o) { return o.TIMEOUT == 1; }, 2},
        {"an empty number is told and reads as the default", "[TEST]\nTIMEOUT=\n", none,
         [](const ConfigOptions& o) { return o.TIMEOUT == 600; }, 1},
        {"a number with letters after it is told, not cut", "[TEST]\nTIMEOUT=12abc\n", none,
         [](const ConfigOptions& o) { return o.TIMEOUT == 600; }, 1},
        {"no digits is told, not read as 0", "[TEST]\nTIMEOUT=abc\n", none,
         [](const ConfigOptions& o) { return o.TIMEOUT == 600; }, 1},
        {"a number beyond 32 bits is told, not wrapped", "[TEST]\nTIMEOUT=99999999999\n", none,
         [](const ConfigOptions& o) { return o.TIMEOUT == 600; }, 1},
        {"negative integers", "[CID]\nAdjustTemperatureValue=-12\n", none,
         [](const ConfigOptions& o) { return o.AdjustTemperatureValue == -12; }, 0},
        {"a text that fills its field",
         "[TEST]\nMODELSTRING=0123456789012345678901234567890123456789\n", none,
         [](const ConfigOptions& o) {
             // These 40 characters fill the word to its end. The case after it adds three more and
             // gets the default with a problem, so a text is taken whole or not at all.
             return std::string(o.MODELSTRING) == "0123456789012345678901234567890123456789";
         },
         0},
        {"a text longer than its field is told, not cut",
         "[TEST]\nMODELSTRING=0123456789012345678901234567890123456789XYZ\n", none,
         [](const ConfigOptions& o) { return std::string(o.MODELSTRING) == "SSD DISK"; }, 1},
        {"values are trimmed", "[TEST]\nMODELSTRING=  Factory SSD  \n", none,
         [](const ConfigOptions& o) { return std::string(o.MODELSTRING) == "Factory SSD"; }, 0},
        {"SNLEN 0 keeps 10 serial characters and says so",
         "[TEST]\nSNLEN=0\nSERIALBEGIN=AB123456789012345678\n", none,
         [](const ConfigOptions& o) { return std::string(o.SERIALBEGIN) == "AB12345678"; }, 1},
        {"SNLEN 10 keeps 20", "[TEST]\nSNLEN=10\nSERIALBEGIN=AB123456789012345678\n", none,
         [](const ConfigOptions& o) {
             // SNLEN 10 gives 10 + 10 characters, just the length of this serial, so nothing is
             // cut or told.
             return o.SerialLength == 20 && std::string(o.SERIALBEGIN) == "AB123456789012345678";
         },
         0},
        {"SNLEN beyond the list falls back to 0",
         "[TEST]\nSNLEN=40\nSERIALBEGIN=AB123456789012345678\n", none,
         [](const ConfigOptions& o) {
             // Two problems from one cause: 40 is refused and SNLEN becomes 0, and then the
             // 20-character serial is too long for the 10 that 0 gives and is cut.
             return o.SNLEN == 0 && o.SerialLength == 10 &&
                    std::string(o.SERIALBEGIN) == "AB12345678";
         },
         2},
        {"SNLEN at the top of 32 bits falls back to 0",
         "[TEST]\nSNLEN=2147483647\nSERIALBEGIN=AB123456789012345678\n", none,
         [](const ConfigOptions& o) {
             // The largest 32-bit number must be refused before 10 is added to it, since the sum
             // would overflow.
             return o.SNLEN == 0 && o.SerialLength == 10 &&
                    std::string(o.SERIALBEGIN) == "AB12345678";
         },
         2},
        {"negative SNLEN falls back to 0", "[TEST]\nSNLEN=-3\n", none,
         [](const ConfigOptions& o) { return o.SNLEN == 0 && o.SerialLength == 10; }, 1},
        {"mask position 12", "[TEST]\nSTARTMASKCHAR=12\n", none,
         [](const ConfigOptions& o) { return o.STARTMASKCHAR == 12; }, 0},
        {"mask position 123 is told, not cut to two characters", "[TEST]\nENDMASKCHAR=123\n", none,
         [](const ConfigOptions& o) { return o.ENDMASKCHAR == 0; }, 1},
        {"hex bytes of one or two digits; anything else is told and reads as the default",
         "[CID]\nSlaveAddress=7Fxyz\nSTORAGE33=a\nSTORAGE50=zz\nRELEASE33=7F\n",
         [](SettingFlagsRecord& f) { f.ShowVARIZIzozavuCustomization = 1; },
         [](const ConfigOptions& o) {
             // SlaveAddress and STORAGE50 are the two that are told, and they get their defaults
             // 0x63 and 0x7F. The single digit a is a good byte, 0x0A, and RELEASE50 is missing
             // from the file, which gives 0x17 without a problem.
             return o.SlaveAddress == 0x63 && o.STORAGE33 == 0x0A && o.STORAGE50 == 0x7F &&
                    o.RELEASE33 == 0x7F && o.RELEASE50 == 0x17;
         },
         2},
        {"decimal texts", "[CID]\nPOHTHA=1000\nPOHTHW=x\n",
         [](SettingFlagsRecord& f) { f.EnableABS = 1; },
         [](const ConfigOptions& o) { return o.POHTHA == 1000 && o.POHTHW == 168; }, 1},
        {"MaxTemp54 stands in for a missing SetPeakTemp", "[CID]\nMaxTemp54=1\n",
         [](SettingFlagsRecord& f) { f.ShowSetPeakTemp = 1; },
         [](const ConfigOptions& o) { return o.SetPeakTemp == 1; }, 0},
        {"SetPeakTemp present wins over MaxTemp54", "[CID]\nSetPeakTemp=0\nMaxTemp54=1\n",
         [](SettingFlagsRecord& f) { f.ShowSetPeakTemp = 1; },
         [](const ConfigOptions& o) { return o.SetPeakTemp == 0; }, 0},
        {"SetPeakTemp 255 in the file also falls back", "[CID]\nSetPeakTemp=255\nMaxTemp54=1\n",
         [](SettingFlagsRecord& f) { f.ShowSetPeakTemp = 1; },
         [](const ConfigOptions& o) { return o.SetPeakTemp == 1; }, 0},
        {"SetPeakTemp not shown keeps its default", "[CID]\nSetPeakTemp=1\nMaxTemp54=1\n", none,
         [](const ConfigOptions& o) { return o.SetPeakTemp == 255; }, 0},
        {"SetPeakTemp outside its list is told, shown or not", "[CID]\nSetPeakTemp=4\n", none,
         [](const ConfigOptions& o) { return o.SetPeakTemp == 255; }, 1},
        {"TCG behind AES", "[CID]\nAES=0\nTCG=1\nIEEE1667=1\nPSID=ABC\n", none,
         [](const ConfigOptions& o) {
             // With AES 0 the file's TCG, IEEE1667 and PSID are all passed over, and none of them
             // is told.
             return o.AES == 0 && o.TCG == 0 && o.IEEE1667 == 0 && o.PSID[0] == '\0';
         },
         0},
        {"AES without TCG leaves the rest", "[CID]\nAES=1\nTCG=0\nPyrite=1\nMSID=X\n", none,
         [](const ConfigOptions& o) {
             return o.AES == 1 && o.TCG == 0 && o.Pyrite == 0 && o.MSID[0] == '\0';
         },
         0},
        {"AES and TCG read the chain",
         "[CID]\nAES=1\nTCG=1\nIEEE1667=1\nPSID=PSID0123\nMSID=MSID01\nPyrite=1\nOpalite=1\n"
         "EnLoadPSIDFile=1\n",
         none,
         [](const ConfigOptions& o) {
             // The whole chain is read except EnLoadPSIDFile, which waits for the option
             // EnableLoadPSID as well; the next case sets it and gets 1.
             return o.IEEE1667 == 1 && std::string(o.PSID) == "PSID0123" &&
                    std::string(o.MSID) == "MSID01" && o.Pyrite == 1 && o.Opalite == 1 &&
                    o.EnLoadPSIDFile == 0;
         },
         0},
        {"PSID file behind EnableLoadPSID", "[CID]\nAES=1\nTCG=1\nEnLoadPSIDFile=1\n",
         [](SettingFlagsRecord& f) { f.EnableLoadPSID = 1; },
         [](const ConfigOptions& o) { return o.EnLoadPSIDFile == 1; }, 0},
        {"RDT mode 1 off clears the scan and cache words",
         "[CID]\nRDTMode1=0\nRDTScanSLCMode=1\nRDTExtraReadVerify=1\nRDTTestDelayTime=9\n"
         "RDTCacheProgramSLC=1\nRDTCacheReadSLC=1\nRDTCacheProgramTLC=1\n",
         [](SettingFlagsRecord& f) { f.B27RDT = 1; },
         [](const ConfigOptions& o) {
             // RDTMode1=0 clears the words that depend on it although the file sets them.
             // RDTCacheProgramTLC does not depend on it and keeps its 1.
             return o.RDTScanSLCMode == 0 && o.RDTExtraReadVerify == 0 && o.RDTTestDelayTime == 0 &&
                    o.RDTCacheProgramSLC == 0 && o.RDTCacheReadSLC == 0 &&
                    o.RDTCacheProgramTLC == 1;
         },
         0},
        {"without ENGINEERMODE the MT1 clocks are fixed",
         "[CID]\nRDTMode1=1\nRDTScanSLCMode=1\nRDTCacheReadSLC=1\nRDTCompareFailCNTTH=7\n"
         "RDTMT1FlashClock=0\nRDTMT1SystemClock=4\nRDTMT1LDPCClock=5\nRDTMT1DELTA=6\n",
         [](SettingFlagsRecord& f) { f.B27RDT = 1; },
         [](const ConfigOptions& o) {
             // The file asks for 4, 5 and 6, but without ENGINEERMODE the record gets 20, 16 and
             // 5, and RDTCompareFailCNTTH becomes 0 instead of 7. RDTCacheReadSLC is no engineer's
             // word and is taken from the file.
             return o.RDTCacheReadSLC == 1 && o.RDTCompareFailCNTTH == 0 &&
                    o.RDTMT1FlashClock == 0 && o.RDTMT1SystemClock == 20 &&
                    o.RDTMT1LDPCClock == 16 && o.RDTMT1DELTA == 5;
         },
         0},
        {"with ENGINEERMODE the file's clocks stand",
         "[CID]\nRDTMode1=1\nRDTMT1SystemClock=4\nRDTMT1LDPCClock=5\n",
         [](SettingFlagsRecord& f) {
             f.B27RDT = 1;
             // The only option that differs from the case before, and with it the file's 4 and 5
             // are kept.
             f.ENGINEERMODE = 1;
         },
         [](const ConfigOptions& o) { return o.RDTMT1SystemClock == 4 && o.RDTMT1LDPCClock == 5; },
         0},
        {"RDT words not read without B27RDT", "[CID]\nRDTMode1=1\nRDTLoops=4\n", none,
         [](const ConfigOptions& o) { return o.RDTMode1 == 0 && o.RDTLoops == 4; }, 0},
        {"flash speed 7 on the short list", "[CID]\nFlashDDRSpeed=7\n", none,
         [](const ConfigOptions& o) { return o.FlashSpeedIndex == 3; }, 0},
        {"flash speed 7 on the long list", "[CID]\nFlashDDRSpeed=7\n",
         [](SettingFlagsRecord& f) { f.ShowMoreFlashClock = 1; },
         [](const ConfigOptions& o) { return o.FlashSpeedIndex == 7; }, 0},
        {"flash speed missing from the list selects entry 2", "[CID]\nFlashDDRSpeed=4\n", none,
         [](const ConfigOptions& o) { return o.FlashSpeedIndex == 2; }, 0},
        {"AdjFailBypass read only when shown", "[TEST]\nADJUSTTRANNINGFAILBYPASS=1\n", none,
         [](const ConfigOptions& o) { return o.ADJUSTTRANNINGFAILBYPASS == 0; }, 0},
        {"SyncMode read only while B16 is 0", "[TEST]\nSyncMode=1\n",
         [](SettingFlagsRecord& f) { f.B16 = 1; },
         [](const ConfigOptions& o) { return o.SyncMode == 0; }, 0},
        {"L06B direct write needs both words", "[CID]\nDisableL06BDirectWrite=0\n",
         [](SettingFlagsRecord& f) { f.ShowL06BDirectWrite = 1; },
         [](const ConfigOptions& o) { return o.DisableL06BDirectWrite == 1; }, 0},
        {"SmartC7Be0 with the SMART option", "[CID]\nSmartC7Be0=1\nSmart5Be0=1\n",
         [](SettingFlagsRecord& f) { f.ShowSmartOption = 1; },
         [](const ConfigOptions& o) { return o.SmartC7Be0 == 1 && o.Smart5Be0 == 1; }, 0},
    };
    for (const Case& c : cases) {
        SettingFlagsRecord flags = AllGatesClosed();
        // B16 works the other way round from the other gates: SyncMode is read while it is 0. The
        // cases start with it at 0, and since their own words are applied afterwards, a case can
        // set it again.
        flags.B16 = 0;
        c.flags(flags);
        // Filled with other values, so a default that a case expects must have been set by the
        // load.
        ConfigOptions o = DistinctOptions();
        std::vector<ConfigProblem> problems = LoadConfigFile(Write(c.file), o, flags);
        EXPECT_TRUE(c.check(o)) << c.name;
        EXPECT_EQ(problems.size(), c.problems) << c.name;
    }
}

// The problem carries section, key and line as separate members, and Text() joins them to the
// message. The end serial has 13 characters where SNLEN 0 gives 10, and it stands on the third
// line of the file.
TEST_F(ConfigFileTest, ProblemsNameTheKeyAndTheValue) {
    ConfigOptions o;
    std::vector<ConfigProblem> problems =
        LoadConfigFile(Write("[TEST]\nSNLEN=0\nSERIALEND=AA99999999999\n"), o, AllGatesClosed());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].section, "TEST");
    EXPECT_EQ(problems[0].key, "SERIALEND");
    EXPECT_EQ(problems[0].line, 3);
    EXPECT_EQ(problems[0].Text(),
              "line 3: [TEST] SERIALEND: \"AA99999999999\" holds 13 characters; SNLEN 0 gives "
              "serials of 10");
}

// A value its field cannot hold (the overall time-out's timer, a byte or a
// 16-bit word of the set), a decimal text that is not one, a serial that is
// not text or that the counter cannot step, and the [CID] copy of a [TEST]
// word that says another value: each is told with its key, its value and
// what it may be, so that the build and Start refuse the file.
TEST_F(ConfigFileTest, ValuesTheirFieldsCannotHoldAreToldWithTheirRange) {
    // A null key marks a file that must load without a problem; otherwise exactly one problem is
    // expected, for that key.
    struct Case {
        const char* name;
        std::string file;
        void (*flags)(SettingFlagsRecord&);
        const char* key;      // the key told, or nullptr for none
        const char* message;  // what its message holds
    };
    // The options decide whether a key's value is used, not in general whether its range is
    // checked: the thermal stage of 300 is told with ShowThermalStage and without it.
    auto none = [](SettingFlagsRecord&) {};
    auto thermal = [](SettingFlagsRecord& f) { f.ShowThermalStage = 1; };
    auto nandPe = [](SettingFlagsRecord& f) { f.ShowNandPECycle = 1; };
    auto eraseFail = [](SettingFlagsRecord& f) { f.ShowIgnoreEraseFailStatus = 1; };
    // Makes the serial counter step in hexadecimal, so the A under a counting place, refused in
    // decimal, is accepted.
    auto sn16 = [](SettingFlagsRecord& f) { f.SN16 = 1; };
    // Ranges are tried at their last value and just past it, as with 2147481 and 2147482.
    // EarlyRetirePE may be left empty, unlike TIMEOUT. The [CID] copy is told when it differs from
    // [TEST] but not when it is missing, and the erase-fail copy only counts with its option.
    // Serial positions count from 1: in VX26X2000001 the second X is at 5.
    const Case cases[] = {
        {"the longest time-out the timer holds", "[TEST]\nTIMEOUT=2147481\n", none, nullptr, ""},
        {"no overall time-out", "[TEST]\nTIMEOUT=0\n", none, nullptr, ""},
        {"a time-out that wraps the timer", "[TEST]\nTIMEOUT=2147482\n", none, "TIMEOUT",
         "\"2147482\" is not a decimal number from 0 to 2147481"},
        {"a negative time-out", "[TEST]\nTIMEOUT=-1\n", none, "TIMEOUT",
         "\"-1\" is not a decimal number from 0 to 2147481"},
        {"a thermal stage a byte holds", "[CID]\nThermalThrottlingStage1=255\n", thermal, nullptr,
         ""},
        {"a thermal stage past a byte", "[CID]\nThermalThrottlingStage1=300\n", thermal,
         "ThermalThrottlingStage1", "\"300\" is not a decimal number from 0 to 255"},
        {"a thermal stage is checked where its option hides it too",
         "[CID]\nThermalThrottlingStage3=300\n", none, "ThermalThrottlingStage3",
         "\"300\" is not a decimal number from 0 to 255"},
        {"the SSC range at the end of its list", "[CID]\nSSCRange=8\n", none, nullptr, ""},
        {"the SSC range one past its list", "[CID]\nSSCRange=9\n", none, "SSCRange",
         "\"9\" is not a decimal number from 0 to 8"},
        {"the temperature adjustment at its ends", "[CID]\nAdjustTemperatureValue=-99\n", none,
         nullptr, ""},
        {"the temperature adjustment past the byte's seven bits",
         "[CID]\nAdjustTemperatureValue=200\n", none, "AdjustTemperatureValue",
         "\"200\" is not a decimal number from -99 to 127"},
        {"the temperature adjustment below the page's range",
         "[CID]\nAdjustTemperatureValue=-100\n", none, "AdjustTemperatureValue",
         "\"-100\" is not a decimal number from -99 to 127"},
        {"PE cycles a 16-bit word holds", "[CID]\nNandPECycle=65535\n", nandPe, nullptr, ""},
        {"PE cycles past 16 bits", "[CID]\nNandPECycle=70000\n", nandPe, "NandPECycle",
         "\"70000\" is not a decimal number from 0 to 65535"},
        {"an early retire PE count", "[CID]\nEarlyRetirePE=1500\n", none, nullptr, ""},
        {"an early retire PE count left empty", "[CID]\nEarlyRetirePE=\n", none, nullptr, ""},
        {"an early retire PE count written in hexadecimal", "[CID]\nEarlyRetirePE=0x10\n", none,
         "EarlyRetirePE", "\"0x10\" is not a decimal number from 0 to 65535"},
        {"a read retry iteration past a byte", "[CID]\nReadRetryIteration=300\n", none,
         "ReadRetryIteration", "\"300\" is not a decimal number from 0 to 255"},
        {"the erase interval one past its list", "[TEST]\nExtendEraseInterval=51\n", none,
         "ExtendEraseInterval", "\"51\" is not a decimal number from 0 to 50"},
        {"the erase interval's copy agrees",
         "[TEST]\nExtendEraseInterval=2\n[CID]\nExtendEraseInterval=2\n", none, nullptr, ""},
        {"the erase interval without its copy", "[TEST]\nExtendEraseInterval=2\n", none, nullptr,
         ""},
        {"the erase interval's copy disagrees",
         "[TEST]\nExtendEraseInterval=1\n[CID]\nExtendEraseInterval=2\n", none,
         "ExtendEraseInterval",
         "\"2\" differs from [TEST] ExtendEraseInterval 1, which the firmware set is built with"},
        {"the erase-fail switch's copy disagrees",
         "[TEST]\nIgnoreEraseFailStatus=1\n[CID]\nIgnoreEraseFailStatus=0\n", eraseFail,
         "IgnoreEraseFailStatus", "\"0\" differs from [TEST] IgnoreEraseFailStatus 1"},
        {"the erase-fail switch's copy is not read without its option",
         "[TEST]\nIgnoreEraseFailStatus=1\n[CID]\nIgnoreEraseFailStatus=0\n", none, nullptr, ""},
        {"a begin serial with control bytes",
         "[TEST]\nSNLEN=2\nSERIALBEGIN=VX2612\x01\x02\x03\x04\x05\x06\n", none, "SERIALBEGIN",
         "\"VX2612\\x01\\x02\\x03\\x04\\x05\\x06\" is not printable text (characters 0x20 to "
         "0x7E)"},
        {"an end serial with a control byte",
         "[TEST]\nSNLEN=2\nSERIALEND=VX26129999\x1F"
         "9\n",
         none, "SERIALEND", "\"VX26129999\\x1F9\" is not printable text"},
        {"a misspelt check key is told with the key it is nearest", "[QC]\nCheckDiskSise=1\n", none,
         "CheckDiskSise", "is not a key this program reads in [QC]; did you mean CheckDiskSize?"},
        {"a begin serial with a letter where the mask counts",
         "[TEST]\nSNLEN=2\nSERIALBEGIN=VX26X2000001\nSERIALMASK=VX##########\n", none,
         "SERIALBEGIN",
         "\"VX26X2000001\" holds 'X' at position 5, where SERIALMASK counts ('#'); the serial "
         "counter steps digits only"},
        {"a letter where the mask counts, with the rule that does not count",
         "[TEST]\nSNRULE=1\nSNLEN=2\nSERIALBEGIN=VX26X2000001\nSERIALMASK=VX##########\n", none,
         nullptr, ""},
        {"a hexadecimal digit where the mask counts in hexadecimal",
         "[TEST]\nSNLEN=2\nSERIALBEGIN=VX26A2000001\nSERIALMASK=VX##########\n", sn16, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingFlagsRecord flags = AllGatesClosed();
        flags.B16 = 0;
        c.flags(flags);
        ConfigOptions o;
        const std::vector<ConfigProblem> problems = LoadConfigFile(Write(c.file), o, flags);
        // No problem of any key may come up here. The text behind the expectation is evaluated
        // only when it fails, so front() is never called on an empty list.
        if (c.key == nullptr) {
            EXPECT_TRUE(problems.empty())
                << problems.front().key << ": " << problems.front().message;
            continue;
        }
        // Exactly one: a bad value must not bring a second problem in its wake, and the list must
        // have an entry before it is indexed.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].key, c.key);
        // Looked for anywhere in the message, since several cases give only the part that matters
        // to them.
        EXPECT_NE(problems[0].message.find(c.message), std::string::npos) << problems[0].message;
    }
}

// The function passed to the load sees the record with the file's values already in it and may
// still change it; what it writes is what the caller gets.
TEST_F(ConfigFileTest, SerialHookRunsAfterTheLoad) {
    ConfigOptions o;
    int calls = 0;
    LoadConfigFile(Write("[TEST]\nSNLEN=2\nSERIALMASK=XY##########\n"), o, AllGatesClosed(),
                   [&](ConfigOptions& loaded) {
                       ++calls;
                       EXPECT_STREQ(loaded.SERIALMASK, "XY##########");
                       // Has the 12 characters of SNLEN 2 and digits at the mask's counting
                       // places. The file gives no begin serial, so this value can only come from
                       // here.
                       std::strcpy(loaded.SERIALBEGIN, "XY0000000001");
                   });
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(o.SERIALBEGIN, "XY0000000001");
}

// Looks at keys whose writing does not simply follow their reading: words kept in two sections, a
// key written while its read gate is shut, and keys the save leaves to a dialog.
TEST_F(ConfigFileTest, SaveWritesTheCopiesAndSpecialKeys) {
    ConfigOptions o;
    ResetConfigOptions(o);
    o.IgnoreEraseFailStatus = 1;
    o.ExtendEraseInterval = 3;
    o.ADJUSTTRANNINGFAILBYPASS = 1;
    o.STARTMASKCHAR = 4;
    o.ODS_VALUE = 2;
    std::strcpy(o.ThermalThrottlingStage1, "90");
    o.COPYCOMPAREPATTERNORDER = "0AB5";
    // All gates are closed first and then single ones opened, so that each key found or missing
    // below can be put down to one option.
    SettingFlagsRecord flags = AllGatesClosed();
    flags.B16 = 0;
    flags.ShowIgnoreEraseFailStatus = 1;
    flags.EnableBasicThermalThrottle = 1;
    flags.ShowOutputDriveStrength = 1;
    // The save starts from an empty file, so any key found afterwards was written by it.
    const std::string path = Write("");
    std::string failure;
    ASSERT_EQ(SaveConfigFile(path, o, flags, &failure), 1) << failure;
    testsupport::RawIni file = testsupport::RawIni::Load(path);
    // One word of the record goes to both sections. If only one copy were written, the next load
    // could find the two at odds and refuse the file.
    EXPECT_EQ(file.GetString("TEST", "IgnoreEraseFailStatus"), "1");
    EXPECT_EQ(file.GetString("CID", "IgnoreEraseFailStatus"), "1");
    EXPECT_EQ(file.GetString("TEST", "ExtendEraseInterval"), "3");
    EXPECT_EQ(file.GetString("CID", "ExtendEraseInterval"), "3");
    EXPECT_EQ(file.GetString("TEST", "ADJUSTTRANNINGFAILBYPASS"), "1")
        << "written even though its read is gated off";
    EXPECT_EQ(file.GetString("TEST", "STARTMASKCHAR"), "4");
    // EnableBasicThermalThrottle is enough for the first stage to be written; the second needs the
    // option that is still closed.
    EXPECT_EQ(file.GetString("CID", "ThermalThrottlingStage1"), "90");
    EXPECT_FALSE(file.Get("CID", "ThermalThrottlingStage2")) << "only with ShowThermalStage";
    EXPECT_EQ(file.GetString("CID", "ODS_VALUE"), "2");
    EXPECT_EQ(file.GetString("CID", "OutputDriveStrength"), "1");
    // Written because B16 was set to 0 above; with B16 set the save leaves this key alone.
    EXPECT_EQ(file.GetString("TEST", "SyncMode"), "0");
    EXPECT_EQ(file.GetString("TEST", "COPYCOMPAREPATTERNORDER"), "0AB5");
    EXPECT_FALSE(file.Get("CID", "AES")) << "the security keys belong to their dialog";
    EXPECT_FALSE(file.Get("CID", "MaxTemp54"));
}

// A save edits the file in place and does not write it out anew, so whatever the key table does
// not know has to come through as it was.
TEST_F(ConfigFileTest, SaveKeepsWhatItDoesNotWrite) {
    // Holds a comment line, the key FLASHNAME in a section the save does write to, and two
    // sections of other content; TIMEOUT is the one line here expected to change.
    const std::string before =
        "; production line 3\r\n"
        "[TEST]\r\nTIMEOUT=300\r\nFLASHNAME=Vendor_X\r\n"
        "[QC]\r\nCheckSN=1\r\n"
        "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n";
    const std::string path = Write(before);
    ConfigOptions o;
    ResetConfigOptions(o);
    o.TIMEOUT = 450;
    ASSERT_EQ(SaveConfigFile(path, o, AllGatesClosed()), 1);
    const std::string after = testsupport::TempDir::read(path);
    // Matches the start of the file as one piece: the new TIMEOUT stands where the old one stood,
    // between the same neighbours and with the same line ends.
    EXPECT_EQ(
        after.rfind("; production line 3\r\n[TEST]\r\nTIMEOUT=450\r\nFLASHNAME=Vendor_X\r\n", 0),
        0u)
        << after;
    // The place is left open, since the keys the save adds may move the later sections down; only
    // their own lines must stay together.
    EXPECT_NE(after.find("[QC]\r\nCheckSN=1\r\n"), std::string::npos);
    EXPECT_NE(after.find("[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n"), std::string::npos);
}

// Covers two ways to fail: the file cannot be written, and a value is refused. Both return 0, set
// an error and name the path or the key in the failure text.
TEST_F(ConfigFileTest, FailedSaveIsReportedAndChangesNothing) {
    ConfigOptions o;
    ResetConfigOptions(o);
    // The folder is a file: the write cannot happen.
    dir_.write("Blocked", "not a folder");
    std::string failure;
    EXPECT_EQ(SaveConfigFile(dir_ / "Blocked/x.ini", o, AllGatesClosed(), &failure), 0);
    EXPECT_NE(platform::GetLastError(), 0u);
    EXPECT_NE(failure.find("Blocked/x.ini"), std::string::npos) << failure;

    // A text with a line break would not read back: refused, file untouched.
    const std::string path = Write("[TEST]\r\nTIMEOUT=300\r\n");
    // Written as it is, this text would end the line after SSD, and the next load would take the
    // rest as a TIMEOUT of 1.
    std::strcpy(o.MODELSTRING, "SSD\r\nTIMEOUT=1");
    // Emptied, so that the text looked at below can only come from the second save.
    failure.clear();
    EXPECT_EQ(SaveConfigFile(path, o, AllGatesClosed(), &failure), 0);
    EXPECT_EQ(platform::GetLastError(), 87u);
    EXPECT_NE(failure.find("MODELSTRING"), std::string::npos) << failure;
    // The refusal comes before any write: the file still has its 300 and no other key.
    EXPECT_EQ(testsupport::TempDir::read(path), "[TEST]\r\nTIMEOUT=300\r\n");
}

TEST_F(ConfigFileTest, EveryWordHasOneDefaultAndEachKeyOneRow) {
    // A key spelled twice in one section would be read twice and written twice.
    std::set<std::string> seen;
    for (const ConfigKey& row : ConfigKeyTable()) {
        const std::string name = RowName(row);
        // insert reports false for a name that is already in the set, so the second row of a
        // repeated key is the one named.
        EXPECT_TRUE(seen.insert(name).second) << name;
        if (row.encoding == ConfigEncoding::kText) {
            // textLength leaves out the terminating zero, so a default of just that length still
            // fits. A longer one would be cut or run past its word when the defaults are set.
            EXPECT_LE(std::strlen(row.textDefault), row.textLength) << name;
        }
    }
}

}  // namespace
