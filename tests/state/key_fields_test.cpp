// The declared fields of the settings files: every declared key refuses what
// a person might type that its field cannot hold, a reading of a file tells
// each such value with its file, line, key and field, and keys or sections
// the program does not know are told with the nearest known name.
#include "state/key_fields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "tests/support/raw_reads.h"

namespace {

using keys::Field;
using keys::FileKind;
using keys::Form;

std::string Hex(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// What a person might type into the key that its field must refuse: one past
// each end, a sign the field has no room for, the other base, an exponent,
// trailing letters, 300 characters, a control byte, and (where the default
// is not empty) nothing at all.
std::vector<std::string> Mistypes(const Field& f) {
    const keys::Shape& s = f.shape;
    std::vector<std::string> out = {std::string(300, '7'), "1\x01"};
    switch (s.form) {
        case Form::kDecimal:
            out.push_back("1e3");
            out.push_back("12abc");
            // A field that clamps takes a number past its ends.
            if (!s.clamp) {
                out.push_back(std::to_string(s.high + 1));
                out.push_back(std::to_string(s.low - 1));
            }
            out.push_back("0x1");
            out.push_back("+1");
            out.push_back(" 1 2");
            if (!s.list.empty()) {
                // A value between two of the list's entries, when there is one.
                for (int64_t v = s.low; v <= s.high; ++v) {
                    bool listed = false;
                    for (int32_t l : s.list) listed = listed || l == v;
                    if (!listed) {
                        out.push_back(std::to_string(v));
                        break;
                    }
                }
            }
            if (f.def[0] != '\0' && !s.emptyOk) out.push_back("");
            break;
        case Form::kHex:
            out.push_back("1x");
            if (s.maxChars < 16) out.push_back(std::string(s.maxChars + 1u, '1'));
            if (s.high < INT64_MAX / 16) out.push_back(Hex(s.high + 1));
            out.push_back("-1");
            out.push_back("0x1");
            out.push_back("G");
            if (f.def[0] != '\0' && !s.emptyOk) out.push_back("");
            break;
        case Form::kHexText:
            out.push_back("1x");
            out.push_back(std::string(s.maxChars + 1u, 'A'));
            out.push_back("G");
            if (s.minChars > 1) out.push_back(std::string(s.minChars - 1u, 'A'));
            break;
        case Form::kText:
        case Form::kPrintable:
            out = {std::string(s.maxChars + 1u, 'x'), "a\x01", "a\x7F", "\t"};
            if (s.form == Form::kPrintable) out.push_back("caf\xC3\xA9");
            if (s.minChars > 0) out.push_back("");
            break;
    }
    // A text field may take what a number field refuses; keep only what
    // this field cannot.
    std::vector<std::string> refused;
    for (const std::string& v : out) {
        bool word = false;
        for (const char* w : s.words) word = word || v == w;
        if (!word) refused.push_back(v);
    }
    return refused;
}

// A value the field takes: its default where that fits, else the least.
std::string Fitting(const Field& f) {
    if (f.Refusal(f.def).empty()) return f.def;
    const keys::Shape& s = f.shape;
    switch (s.form) {
        case Form::kDecimal:
            return std::to_string(s.list.empty() ? s.low : s.list[0]);
        case Form::kHex:
            return std::string(s.minChars ? s.minChars : 1u, '0');
        case Form::kHexText:
            return std::string(s.minChars, '0');
        default:
            return std::string(s.minChars, 'a');
    }
}

std::string Shown(const std::string& v) {
    return ::testing::PrintToString(v);
}

struct Kind {
    FileKind kind;
    const char* name;
};
const Kind kKinds[] = {{FileKind::kConfig, "configuration"},
                       {FileKind::kSetting, "Setting.set"},
                       {FileKind::kDefaults, "default.ini"},
                       {FileKind::kCid, "CID file"}};

// Every declared key of every file refuses each mistype with a text that
// names the value and says the field, and takes a value that fits.
TEST(KeyFieldsTest, EveryDeclaredKeyRefusesWhatItsFieldCannotHold) {
    size_t walked = 0;
    for (const Kind& k : kKinds) {
        for (const Field& f : keys::FieldsOf(k.kind)) {
            SCOPED_TRACE(std::string(k.name) + " [" + f.section + "] " + f.key);
            ++walked;
            EXPECT_EQ(f.Refusal(Fitting(f)), "") << Fitting(f);
            for (const std::string& v : Mistypes(f)) {
                const std::string why = f.Refusal(v);
                ASSERT_NE(why, "") << "took " << Shown(v);
                EXPECT_NE(why.find(f.Describe()), std::string::npos) << why;
                if (!v.empty() && v.size() < 40 &&
                    v.find_first_of("\x01\x7F\t") == std::string::npos) {
                    EXPECT_NE(why.find("\"" + v + "\""), std::string::npos) << why;
                }
            }
        }
    }
    EXPECT_GT(walked, 500u);
}

// Through a file: each mistype of each key is told by a reading with the
// file, the line, the key and the field, and the key reads as its default.
TEST(KeyFieldsTest, AReadingTellsEachRefusedValueAndReadsItsDefault) {
    for (const Kind& k : kKinds) {
        for (const Field& f : keys::FieldsOf(k.kind)) {
            const std::string key = f.KeyName(f.numbered() ? f.shape.firstIndex : 0);
            const std::string v = Mistypes(f).front();
            SCOPED_TRACE(std::string(k.name) + " [" + f.section + "] " + key);
            const std::string text =
                std::string("; a hand edit\r\n[") + f.section + "]\r\n" + key + "=" + v + "\r\n";
            const keys::FileReading reading(k.kind, "/tmp/typed.ini",
                                            platform::ini::IniFile::FromText(text));
            ASSERT_EQ(reading.Problems().size(), 1u) << reading.ProblemsText();
            const keys::KeyProblem& p = reading.Problems().front();
            EXPECT_EQ(p.line, 3);
            EXPECT_EQ(p.key, key);
            EXPECT_NE(
                p.Line().find("/tmp/typed.ini line 3: [" + std::string(f.section) + "] " + key),
                std::string::npos)
                << p.Line();
            const int index = f.numbered() ? f.shape.firstIndex : 0;
            if (f.number()) {
                EXPECT_EQ(reading.Int(f, index), f.NumberOf(""));
            }
            EXPECT_EQ(reading.Text(f, index), f.def);
        }
    }
}

// A value inside its field reads as it is written, whatever its case of
// hexadecimal digits or its leading zeros.
TEST(KeyFieldsTest, ValuesInsideTheirFieldsReadAsWritten) {
    const struct {
        keys::Cfg id;
        const char* text;
        int64_t value;
    } cases[] = {
        {keys::Cfg::TEST_MANUALCAP, "1000215216", 1000215216},
        {keys::Cfg::TEST_MANUALCAP, "4294967295", 4294967295},
        {keys::Cfg::CID_ThrmlClbrtA, "5a", 0x5A},
        {keys::Cfg::CID_ThrmlClbrtB, "8640", 0x8640},
        {keys::Cfg::CID_AdjustTemperatureValue, "-99", -99},
        {keys::Cfg::CID_ThermalThrottlingStage1, "085", 85},
        {keys::Cfg::CID_POHTHA, "65535", 65535},
        {keys::Cfg::CID_FlashDDRSpeed, "8", 8},
    };
    for (const auto& c : cases) {
        const Field& f = keys::FieldOf(c.id);
        SCOPED_TRACE(std::string(f.key) + "=" + c.text);
        EXPECT_EQ(f.Refusal(c.text), "");
        EXPECT_EQ(f.NumberOf(c.text), c.value);
    }
}

// The issue's own mistypes of the configuration, each refused with its field.
TEST(KeyFieldsTest, TheConfigurationsMistypesAreRefusedByKeyAndField) {
    const struct {
        keys::Cfg id;
        const char* text;
        const char* field;
    } cases[] = {
        {keys::Cfg::TEST_MANUALCAP, "1e6", "a decimal number from 0 to 4294967295"},
        {keys::Cfg::TEST_MANUALCAP, "900000abc", "a decimal number"},
        {keys::Cfg::TEST_MANUALCAP, "0xF4240", "a decimal number"},
        {keys::Cfg::CID_WWNStr, "5000000000O00001", "exactly 16 hexadecimal digits, or empty"},
        {keys::Cfg::CID_WWNStr, "500000000001", "exactly 16 hexadecimal digits"},
        {keys::Cfg::TEST_FormFactor, "17", "from 0 to 4"},
        {keys::Cfg::TEST_DRAMVENDOR, "8", "from 0 to 7"},
        {keys::Cfg::TEST_DRAMCLOCK, "4", "from 0 to 1"},
        {keys::Cfg::TEST_DRAMSize, "16", "from 0 to 15"},
        {keys::Cfg::TEST_DRAMTESTLOOP, "256", "from 0 to 255"},
        {keys::Cfg::TEST_DRAMTESTLOOP, "-1", "from 0 to 255"},
        {keys::Cfg::CID_EarlyMoveTH, "300", "from 0 to 67"},
        {keys::Cfg::CID_RDTECCFailTH, "256", "from 0 to 255"},
        {keys::Cfg::CID_RDTHours, "256", "from 0 to 255"},
        {keys::Cfg::CID_RDTTempFailTH, "300", "from 0 to 81"},
        {keys::Cfg::CID_RDTLoops, "300", "from 0 to 255"},
        {keys::Cfg::CID_LTSSetupTime, "300", "from 0 to 255"},
        {keys::Cfg::CID_RDTMT1IN, "300", "from 0 to 255"},
        {keys::Cfg::CID_RestrictCHNCE, "256", "from 0 to 255"},
        {keys::Cfg::CID_ThrmlClbrtA, "5Z", "hexadecimal digits"},
        {keys::Cfg::CID_POHTHA, "70000", "from 0 to 65535"},
        {keys::Cfg::TEST_SNRULE, "7", "from 0 to 3"},
        {keys::Cfg::TEST_SNRULE, "-1", "from 0 to 3"},
        {keys::Cfg::CID_PSID, "PSID\x01", "printable text"},
        {keys::Cfg::CID_MSID, "MSID\x7F", "printable text"},
        {keys::Cfg::TEST_MODELSTRING, "SSD\x02", "printable text"},
    };
    for (const auto& c : cases) {
        const Field& f = keys::FieldOf(c.id);
        SCOPED_TRACE(std::string(f.key) + "=" + c.text);
        const std::string why = f.Refusal(c.text);
        EXPECT_NE(why.find(c.field), std::string::npos) << why;
    }
}

keys::FileReading ConfigText(const std::string& text) {
    return keys::FileReading(FileKind::kConfig, "/tmp/Config/x.ini",
                             platform::ini::IniFile::FromText(text));
}

// A misspelt section or key is told with its line and the nearest name the
// program knows; a key set again to another value is told with both lines.
TEST(KeyFieldsTest, UnknownSectionsAndKeysAreToldWithTheNearestKnownName) {
    const keys::FileReading reading = ConfigText(
        "[TEST]\r\nQC=1\r\n[QCC]\r\nCheckDiskSize=1\r\n[QC]\r\nCheckDiskSise=1\r\n"
        "[CID]\r\nEnableSMRT=1\r\nEnableSMART=1\r\nEnableSMART=0\r\nnot a key\r\n"
        "ZZZZZZZZZZZZZZ=1\r\n");
    std::vector<std::string> lines;
    for (const keys::KeyProblem& p : reading.Problems()) lines.push_back(p.Line());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "/tmp/Config/x.ini line 3: [QCC]: is not a section this program reads; did you "
                  "mean [QC]?",
                  "/tmp/Config/x.ini line 6: [QC] CheckDiskSise: is not a key this program reads "
                  "in [QC]; did you mean CheckDiskSize?",
                  "/tmp/Config/x.ini line 8: [CID] EnableSMRT: is not a key this program reads in "
                  "[CID]; did you mean EnableSMART?",
                  "/tmp/Config/x.ini line 10: [CID] EnableSMART: is set again to \"0\"; line 9 "
                  "sets it to \"1\", the value a read takes: keep one",
                  "/tmp/Config/x.ini line 12: [CID] ZZZZZZZZZZZZZZ: is not a key this program "
                  "reads in [CID]",
              }));
    // The first value is the one read, as every reader of the file takes it.
    EXPECT_EQ(reading.Int(keys::FieldOf(keys::Cfg::CID_EnableSMART)), 1);
}

// The Windows reader's grammar: what it passes over passes (a title line, "#"
// and ";" comments, a key put out of use with "#", a key written again with
// the same value, a Ctrl-Z at the end), in every kind of file; what it would
// not read as written is told naming both lines: a key set again to another
// value, and any key of a later section of a name, which it never reads.
TEST(KeyFieldsTest, TheWindowsReadersHabitsPassAndWhatItWouldNotReadIsToldByBothLines) {
    struct Case {
        FileKind kind;
        std::string text;
        std::vector<std::string> told;  // each problem's line, without the file
    };
    const std::string habits =
        "Line 3 configuration, 512 GB\r\n"
        "# line 3, 512 GB\r\n"
        "[TEST]\r\n"
        "#MANUALCAP=1000215216\r\n"
        "; MANUALCAP=7\r\n"
        "SNLEN=2\r\n"
        "snlen = \"2\"\r\n"
        "MODELSTRING without an equals sign\r\n"
        "\x1A";
    const Case cases[] = {
        {FileKind::kConfig, habits, {}},
        {FileKind::kSetting,
         "Tool state of line 3\r\n# kept by hand\r\n[OPTION]\r\n#SNALIGNRIGHT=1\r\n"
         "OpenMP=1\r\nOpenMP=1\r\n\x1A\x1A",
         {}},
        {FileKind::kDefaults, "Defaults = line 3\r\n[TEST]\r\nFONTSIZE=16\r\n#FONTSIZE=99", {}},
        {FileKind::kCid, "# CID of line 3\r\n[CID]\r\nStrongPageOffset=1\r\n\x1A", {}},
        {FileKind::kConfig,
         "[TEST]\r\nSNLEN=2\r\nQC=1\r\nSNLEN=5\r\n",
         {"line 4: [TEST] SNLEN: is set again to \"5\"; line 2 sets it to \"2\", the value a "
          "read takes: keep one"}},
        {FileKind::kConfig,
         "[TEST]\r\nQC=1\r\n[CID]\r\nWWN=0\r\n[Test]\r\nMODELSTRING=Other\r\n"
         "CheckDiskSise=1\r\n",
         {"line 6: [Test] MODELSTRING: stands in the second [Test] at line 5, which is never read; "
          "the [Test] that is read begins at line 1",
          "line 7: [Test] CheckDiskSise: stands in the second [Test] at line 5, which is never "
          "read; the [Test] that is read begins at line 1"}},
        {FileKind::kSetting,
         "[OPTION]\r\nOpenMP=1\r\n[OPTION]\r\nSNALIGNRIGHT=1\r\n",
         {"line 4: [OPTION] SNALIGNRIGHT: stands in the second [OPTION] at line 3, which is "
          "never read; the [OPTION] that is read begins at line 1"}},
        {FileKind::kCid,
         "[CID]\r\nStrongPageOffset=1\r\nStrongPageOffset=2\r\n[CID]\r\nAnything=1\r\n",
         {"line 3: [CID] StrongPageOffset: is set again to \"2\"; line 2 sets it to \"1\", the "
          "value a read takes: keep one",
          "line 5: [CID] Anything: stands in the second [CID] at line 4, which is never read; the "
          "[CID] that is read begins at line 1"}},
        // A key of this file before any section was meant to count.
        {FileKind::kConfig,
         "SNLEN=2\r\n[TEST]\r\nQC=1\r\n",
         {"line 1: [] SNLEN: stands before any [section], where nothing is read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const keys::FileReading reading(c.kind, "/tmp/x.ini",
                                        platform::ini::IniFile::FromText(c.text));
        std::vector<std::string> told;
        for (const keys::KeyProblem& p : reading.Problems()) {
            told.push_back(p.Line().substr(std::string("/tmp/x.ini ").size()));
        }
        EXPECT_EQ(told, c.told);
    }
    // The values read are the Windows reader's.
    const keys::ConfigReading config("/tmp/Config/x.ini", platform::ini::IniFile::FromText(habits));
    EXPECT_EQ(config.Int(keys::Cfg::TEST_SNLEN), 2);
    EXPECT_FALSE(config.Has(keys::Cfg::TEST_MANUALCAP));
    const keys::ConfigReading twice(
        "/tmp/Config/x.ini",
        platform::ini::IniFile::FromText("[TEST]\r\nMODELSTRING=A\r\n[TEST]\r\nMODELSTRING=B\r\n"));
    EXPECT_EQ(twice.Text(keys::Cfg::TEST_MODELSTRING), "A");
}

// Keys older readers keep in [TEST] are known; a count the program keeps within its range
// is taken at the nearer end and said; a text that never reaches a drive
// takes letters beyond ASCII, and one that reaches a drive stays printable
// ASCII; a WWN the SN changer writes is one the drive carries.
TEST(KeyFieldsTest, NamedKeysClampedCountsTextsAndChangerWwnsTakeTheirFields) {
    for (const char* key : {"WWN16", "EnLoadPSIDFile", "RestrictCH0CE", "RestrictCH3CE"}) {
        EXPECT_NE(keys::FindField(FileKind::kConfig, "TEST", key), nullptr) << key;
    }
    EXPECT_EQ(keys::FindField(FileKind::kConfig, "TEST", "RestrictCH4CE"), nullptr);

    const std::string beyondAscii = "L\xC3\xADnea3";
    const std::string setting = "[OPTION]\r\nCheckFlashIdCount=8\r\nTITLEBARSTR=" + beyondAscii +
                                " \xC2\xB7 512 GB\r\nDEFAULT_INI_SELECT=" + beyondAscii +
                                "\r\n[INITIAL]\r\nLISTNO=" + beyondAscii +
                                "\r\nLOADCONFIGASFILENAMETITLE=" + beyondAscii + "\r\n";
    const keys::SettingReading reading("/tmp/Setting.set",
                                       platform::ini::IniFile::FromText(setting));
    EXPECT_EQ(reading.ProblemsText(), "");
    EXPECT_EQ(reading.NotesText(),
              "/tmp/Setting.set line 2: [OPTION] CheckFlashIdCount: \"8\" is taken as 6 (it "
              "counts 3 to 6)");
    EXPECT_EQ(reading.Int(keys::Set::OPTION_CheckFlashIdCount), 6);
    EXPECT_EQ(reading.Text(keys::Set::INITIAL_LISTNO), beyondAscii);
    EXPECT_EQ(reading.Text(keys::Set::INITIAL_LOADCONFIGASFILENAMETITLE), beyondAscii);

    const Field& count = keys::FieldOf(keys::Set::OPTION_CheckFlashIdCount);
    EXPECT_EQ(count.NumberOf("1"), 3);
    EXPECT_EQ(count.NumberOf("5"), 5);
    EXPECT_EQ(count.Clamping("5"), "");
    EXPECT_NE(count.Refusal("x"), "");
    EXPECT_NE(count.Refusal("8x"), "");

    EXPECT_NE(keys::FieldOf(keys::Cfg::TEST_MODELSTRING).Refusal(beyondAscii), "")
        << "a model name reaches the drive";
    EXPECT_NE(keys::FieldOf(keys::Set::INITIAL_LISTNO).Refusal("L\x01nea3"), "");

    const Field& wwn = keys::FieldOf(keys::Set::SNINDICATOR_PHYSICALDRIVEN_WWN);
    for (const std::string& fits :
         std::vector<std::string>{"", "5000000000000001", std::string(32, 'A')}) {
        EXPECT_EQ(wwn.Refusal(fits), "") << fits;
    }
    for (const std::string& refused : std::vector<std::string>{
             "500000000001", "500000000000001", std::string(17, '5'), std::string(31, '5')}) {
        EXPECT_EQ(wwn.Refusal(refused),
                  "\"" + refused + "\" is not exactly 16 or 32 hexadecimal digits, or empty")
            << refused;
    }
}

// Numbered families know exactly their entries; the CID file and the other
// kinds keep their own key lists.
TEST(KeyFieldsTest, NumberedKeysAndKindsAreTheirOwn) {
    const struct {
        FileKind kind;
        const char* section;
        const char* key;
        bool known;
    } cases[] = {
        {FileKind::kConfig, "FWAuth", "FWAuthenticationOffset1", true},
        {FileKind::kConfig, "fwauth", "fwauthenticationoffset32", true},
        {FileKind::kConfig, "FWAuth", "FWAuthenticationOffset33", false},
        {FileKind::kConfig, "FWAuth", "FWAuthenticationOffset01", false},
        {FileKind::kConfig, "CopyCmpPattern", "0", true},
        {FileKind::kConfig, "CopyCmpPattern", "63", true},
        {FileKind::kConfig, "CopyCmpPattern", "64", false},
        {FileKind::kSetting, "SNINDICATOR", "PHYSICALDRIVE16_SN", true},
        {FileKind::kSetting, "SNINDICATOR", "PHYSICALDRIVE0_SN", false},
        {FileKind::kSetting, "OPTION", "TIMEOUT", true},
        {FileKind::kConfig, "OPTION", "TIMEOUT", false},
        {FileKind::kCid, "CID", "StrongPageOffset", true},
        {FileKind::kConfig, "CID", "StrongPageOffset", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        EXPECT_EQ(keys::FindField(c.kind, c.section, c.key) != nullptr, c.known);
    }
    const Field& pattern = keys::FieldOf(keys::Cfg::CopyCmpPattern_N);
    for (const char* word : {"0-255", "Customize3", "A5", "0"})
        EXPECT_EQ(pattern.Refusal(word), "");
    EXPECT_NE(pattern.Refusal("Customize4"), "");
}

// A key named by its text must be a plain declared key: an entry of a
// numbered family named so would read entry 0, an undeclared one nothing.
TEST(KeyFieldsDeathTest, ATableKeyIsAPlainDeclaredKey) {
    EXPECT_EQ(keys::Declared(FileKind::kConfig, "cid", "flashddrspeed").key,
              std::string("FlashDDRSpeed"));
    EXPECT_DEATH(keys::Declared(FileKind::kConfig, "CID", "FLASH_ID3"), "read it by id and index");
    EXPECT_DEATH(keys::Declared(FileKind::kConfig, "CID", "NoSuchKey"), "has no declaration");
    const Field& flashId = keys::FieldOf(keys::Cfg::CID_FLASH_IDN);
    EXPECT_EQ(flashId.IndexOf("FLASH_ID3"), 3);
    EXPECT_EQ(flashId.IndexOf("flash_id5"), 5);
}

// A value shown in a message keeps its control bytes visible and a long one
// short.
TEST(KeyFieldsTest, ShownValuesAreVisibleAndShort) {
    EXPECT_EQ(keys::ShownValue("VX\x01\x7F"), "VX\\x01\\x7F");
    const std::string shown = keys::ShownValue(std::string(300, 'a'));
    EXPECT_EQ(shown, std::string(48, 'a') + "... (300 bytes)");
}

// A file that is there but cannot be read (here a folder in its place) is
// told, not taken for a file of defaults.
TEST(KeyFieldsTest, AFileThatCannotBeReadIsTold) {
    const std::string dir = ::testing::TempDir() + "key_fields_unreadable";
    std::filesystem::remove_all(dir);
    const std::string path = dir + "/Setting.set";
    std::filesystem::create_directories(path);
    const keys::SettingReading reading(path);
    ASSERT_NE(reading.loadError(), 0u);
    ASSERT_EQ(reading.Problems().size(), 1u);
    EXPECT_NE(reading.ProblemsText().find("cannot be read"), std::string::npos);
    EXPECT_EQ(reading.Int(keys::Set::CONTROLLER_ICVersion), 0);
}

}  // namespace
