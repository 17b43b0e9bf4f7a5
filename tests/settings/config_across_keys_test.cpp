// The rules across a configuration's keys, through the one entry point the
// load and every writer call: two copies of one word, the begin serial shaped
// as the run shapes it (its alignment, the WWN rule, the QC's count) and the
// SN changer's serials of the tool state file. A Start takes the gate words of
// its load and its build from its one reading of the tool state file.
#include "settings/config_across_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/firmware_set.h"
#include "tests/settings/settings_support.h"
#include "tests/support/temp_dir.h"

namespace {

// A serial range the counter steps, of the length SNLEN 2 gives.
std::string SerialsWith(const std::string& rule) {
    return "[TEST]\n" + rule +
           "\nSNLEN=2\nSERIALBEGIN=VX2612000001\nSERIALEND=VX2612999999\n"
           "SERIALMASK=VX##########\n";
}
const std::string kSerials = SerialsWith("QC=1\nSNRULE=0");

// One configuration, the option words it is loaded under and the complete list of problems the
// load must return, in order. An empty list means the load must find nothing at all, not merely
// nothing about the key in question.
struct Case {
    const char* name;
    std::string config;
    // May be null; the case then runs with the option words as SettingFlagsRecord starts them.
    std::function<void(SettingFlagsRecord&)> flags;
    std::vector<std::string> told;  // each problem's Text(), the file path left out
    std::string setting = {};       // the tool state file, when the case has one
};

class ConfigAcrossKeysTest : public ::testing::Test {
  protected:
    // Writes the case's files, loads the configuration through LoadConfigFile and returns the text
    // of each problem in the order told. Both files are written anew on each call, so nothing of
    // an earlier case in the same test is left in them.
    std::vector<std::string> Told(const Case& c) {
        SettingFlagsRecord flags;
        if (c.flags) c.flags(flags);
        const std::string path = dir_.write("Config/x.ini", c.config);
        // Written even when the case has no such text, but an empty one is not handed to the load:
        // the null pointer passed below means that the load has no tool state file to look at.
        const std::string settingPath = dir_.write("VUV_IR/Setting.set", c.setting);
        const keys::SettingReading setting(settingPath);
        ConfigOptions options;
        std::vector<std::string> told;
        for (const ConfigProblem& p :
             LoadConfigFile(path, options, flags, {}, c.setting.empty() ? nullptr : &setting)) {
            std::string text = p.Text();
            const std::string shown = platform::fs::MapPath(settingPath);
            if (text.rfind(shown, 0) == 0) text = "Setting.set" + text.substr(shown.size());
            told.push_back(text);
        }
        return told;
    }
    testsupport::TempDir dir_;
};

// The problem is told at the [TEST] copy, and the comparison is with the [CID] value in effect,
// not with its text. A missing [CID] WWN16 counts as 0, so WWN16=1 in [TEST] alone differs.
// EnLoadPSIDFile stands as 1 in both sections of the last two cases, yet without EnableLoadPSID
// the [CID] word is in effect 0 and the copies disagree.
TEST_F(ConfigAcrossKeysTest, CopiesOfOneWordSayTheSame) {
    const Case cases[] = {
        {"[TEST] copies that agree with the [CID] words read",
         "[TEST]\nRestrictCH1CE=7\nWWN16=1\nEnLoadPSIDFile=0\n[CID]\nRestrictCH1CE=7\nWWN16=1\n",
         nullptr,
         {}},
        {"a channel's CE mask that disagrees",
         "[TEST]\nRestrictCH1CE=7\n[CID]\nRestrictCH1CE=3\n",
         nullptr,
         {"line 2: [TEST] RestrictCH1CE: \"7\" differs from [CID] RestrictCH1CE 3, which the "
          "build and the run take; the two must hold the same value"}},
        {"WWN16 set in [TEST] alone",
         "[TEST]\nWWN16=1\n",
         nullptr,
         {"line 2: [TEST] WWN16: \"1\" differs from [CID] WWN16 0, which the build and the run "
          "take; the two must hold the same value"}},
        {"the PSID file taken where the run takes it too",
         "[TEST]\nEnLoadPSIDFile=1\n[CID]\nAES=1\nTCG=1\nEnLoadPSIDFile=1\n",
         [](SettingFlagsRecord& f) { f.EnableLoadPSID = 1; },
         {}},
        {"the PSID file asked for in [TEST] where the run does not take it",
         "[TEST]\nEnLoadPSIDFile=1\n[CID]\nAES=1\nTCG=1\nEnLoadPSIDFile=1\n",
         nullptr,
         {"line 2: [TEST] EnLoadPSIDFile: \"1\" differs from [CID] EnLoadPSIDFile 0, which the "
          "run takes (behind [CID] AES and TCG and [OPTION] EnableLoadPSID); the two must hold "
          "the same value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so an extra problem, a missing one or another order fails
        // the case.
        EXPECT_EQ(Told(c), c.told);
    }
}

// Begins with a serial that passes both the QC and the WWN rule, then changes one condition at a
// time. With SNRULE 2 or 3 the serials do not come from SERIALBEGIN, so the problem is told at
// SNRULE instead, and the random rule is judged by an example serial.
TEST_F(ConfigAcrossKeysTest, TheBeginSerialIsShapedAsTheRunShapesIt) {
    auto align = [](SettingFlagsRecord& f) { f.SNALIGNRIGHT = 1; };
    auto avant = [](SettingFlagsRecord& f) { f.ENABLEAVANTWWN = 1; };
    // The 12 characters of VX2612000001 right-aligned in 20 columns have 8 blanks in front. The
    // QC's count ends at the first blank, hence 0 characters against the 12 of SNLEN 2.
    const std::string qcCounts =
        "line 5: [TEST] SERIALBEGIN: \"VX2612000001\", right-aligned in 20 columns by [OPTION] "
        "SNALIGNRIGHT, is counted by the QC ([TEST] QC) as 0 characters where SNLEN 2 gives 12: "
        "every drive would fail \"SN Length Mismatch\"";
    // Without the alignment the same serial passes this rule: its last 9 characters are 612000001,
    // which with the 7 fixed digits make the 16 hexadecimal digits of a WWN.
    const std::string noWwnAligned =
        "line 5: [TEST] SERIALBEGIN: \"VX2612000001\", right-aligned in 20 columns by [OPTION] "
        "SNALIGNRIGHT, gives no WWN by [FUNCTION] ENABLEAVANTWWN (\"5888914\" and the serial's "
        "last 9 characters, which must be hexadecimal digits): every drive would fail \"Make WWN "
        "from serial number fail !!\"";
    // Cases worth tracing: a 20-character serial (SNLEN 10) fills the columns, so aligning adds no
    // blanks. The last 8 characters of VX26Z2000001 are Z2000001, and Z is no hexadecimal digit.
    // The number rule needs both its option and [CID] EnVARAVUWWN; VX2612000001 starts with no
    // digit and fails it, while 000000000001 gives 1 and passes.
    const Case cases[] = {
        {"the kit's serials", kSerials, nullptr, {}},
        {"the serials' own WWN", kSerials, avant, {}},
        {"right-aligned where the QC counts them", kSerials, align, {qcCounts}},
        {"right-aligned and made a WWN of",
         kSerials,
         [](SettingFlagsRecord& f) {
             // Both faults of one serial are told, the QC's count ahead of the WWN; the first does
             // not hide the second.
             f.SNALIGNRIGHT = 1;
             f.ENABLEAVANTWWN = 1;
         },
         {qcCounts, noWwnAligned}},
        {"right-aligned where the QC reads them right-justified",
         kSerials,
         [](SettingFlagsRecord& f) {
             f.SNALIGNRIGHT = 1;
             // This word alone takes away the QC problem that the alignment gave two cases
             // earlier.
             f.BarcodeSNRightJustify = 1;
         },
         {}},
        {"right-aligned without a QC", SerialsWith("QC=0\nSNRULE=0"), align, {}},
        {"twenty characters fill the columns",
         "[TEST]\nQC=1\nSNLEN=10\nSERIALBEGIN=VX261200000000000001\n"
         "SERIALEND=VX269999999999999999\nSERIALMASK=VX##################\n",
         align,
         {}},
        {"a fixed letter where the WWN rule takes hexadecimal digits",
         "[TEST]\nSNLEN=2\nSERIALBEGIN=VX26Z2000001\nSERIALEND=VX26Z2999999\n"
         "SERIALMASK=VX26Z2######\n",
         [](SettingFlagsRecord& f) { f.ENABLECPGWWN = 1; },
         {"line 3: [TEST] SERIALBEGIN: \"VX26Z2000001\" gives no WWN by [FUNCTION] ENABLECPGWWN "
          "(\"500A0751\" and the serial's last 8 characters, which must be hexadecimal digits): "
          "every drive would fail \"Make WWN from serial number fail !!\""}},
        {"a serial with no leading number for the number rule",
         kSerials + "[CID]\nEnVARAVUWWN=1\n",
         [](SettingFlagsRecord& f) { f.ENABLEVARAVUWWN = 1; },
         {"line 5: [TEST] SERIALBEGIN: \"VX2612000001\" gives no WWN by [FUNCTION] "
          "ENABLEVARAVUWWN with [CID] EnVARAVUWWN (the serial's leading decimal number, which "
          "must fit 32 bits): every drive would fail \"Make WWN from serial number fail !!\""}},
        {"a serial whose leading number the rule takes",
         "[TEST]\nSNLEN=2\nSERIALBEGIN=000000000001\nSERIALEND=000099999999\n"
         "SERIALMASK=############\n[CID]\nEnVARAVUWWN=1\n",
         [](SettingFlagsRecord& f) { f.ENABLEVARAVUWWN = 1; },
         {}},
        {"serials from scanned labels are not the file's",
         kSerials,
         [](SettingFlagsRecord& f) {
             f.SNALIGNRIGHT = 1;
             f.ENABLEAVANTWWN = 1;
             // The two words above gave two problems for this same file; with labels scanned, the
             // file's serials are not the ones used and nothing is told about them.
             f.ENABLEBARCODE = 1;
         },
         {}},
        {"a random serial the WWN rule makes no WWN of",
         SerialsWith("QC=1\nSNRULE=3"),
         [](SettingFlagsRecord& f) { f.ENABLECPGWWN = 1; },
         {"line 3: [TEST] SNRULE: a random serial (SNRULE 3) such as \"ZZZZZZZZZZZZ\" gives no "
          "WWN by [FUNCTION] ENABLECPGWWN (\"500A0751\" and the serial's last 8 characters, which "
          "must be hexadecimal digits): every drive would fail \"Make WWN from serial number fail "
          "!!\""}},
        {"the drive's own serial, right-aligned where the QC counts it",
         "[TEST]\nQC=1\nSNRULE=2\nSNLEN=2\n",
         align,
         {"line 3: [TEST] SNRULE: a kept serial (SNRULE 2) of 12 characters, right-aligned in 20 "
          "columns by [OPTION] SNALIGNRIGHT, is counted by the QC ([TEST] QC) as 0 characters "
          "where SNLEN 2 gives 12: every drive would fail \"SN Length Mismatch\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Told(c), c.told);
    }
}

TEST_F(ConfigAcrossKeysTest, TheSnChangersSerialsAreTheFieldTheDriveCarries) {
    auto changer = [](SettingFlagsRecord& f) {
        f.ENSNINDICATOR = 1;
        f.ENABLEAVANTWWN = 1;
    };
    // Drive 5 has the right 12 characters, but the count ends at the blank after V, giving 1,
    // while its last 9 characters still make a WWN. Drive 6 passes the count, but its last 9 are
    // 612Z00001. Drive 4 is told for its length alone, although ABCD could make no WWN either.
    const std::string setting =
        "[SNINDICATOR]\nENSNINDICATOR=1\nPHYSICALDRIVE1_SN=VX2612000077\nPHYSICALDRIVE2_SN="
        "DEFAULT\n"
        "PHYSICALDRIVE3_SN=\nPHYSICALDRIVE4_SN=ABCD\nPHYSICALDRIVE5_SN=V 2612000001\n"
        "PHYSICALDRIVE6_SN=VX2612Z00001\n";
    const Case withChanger{
        "the changer's serials, each of its own", kSerials, changer, {}, setting};
    // The file the message names is the configuration's own path.
    const std::vector<std::string> told = Told(withChanger);
    // Must hold before the texts are indexed below.
    ASSERT_EQ(told.size(), 3u) << ::testing::PrintToString(told);
    // This message has the configuration's temporary path in its middle, so its start and its end
    // are matched apart.
    EXPECT_EQ(told[0].rfind("Setting.set line 6: [SNINDICATOR] PHYSICALDRIVE4_SN: \"ABCD\" holds 4 "
                            "characters; SNLEN 2 of ",
                            0),
              0u)
        << told[0];
    EXPECT_NE(told[0].find("x.ini gives serials of 12"), std::string::npos) << told[0];
    EXPECT_EQ(told[1],
              "Setting.set line 7: [SNINDICATOR] PHYSICALDRIVE5_SN: \"V 2612000001\" is counted by "
              "the QC ([TEST] QC) as 1 characters where SNLEN 2 gives 12: every drive would fail "
              "\"SN Length Mismatch\"");
    EXPECT_EQ(told[2],
              "Setting.set line 8: [SNINDICATOR] PHYSICALDRIVE6_SN: \"VX2612Z00001\" gives no WWN "
              "by [FUNCTION] ENABLEAVANTWWN (\"5888914\" and the serial's last 9 characters, which "
              "must be hexadecimal digits): every drive would fail \"Make WWN from serial number "
              "fail !!\"");
    // Without the changer its values reach no drive; without the file (a
    // load that is no Start's) they are not looked at.
    Case off = withChanger;
    // Replaces both words of the changer case: ENSNINDICATOR goes, the WWN rule stays. The file's
    // own serials pass that rule, so any text left would come from the changer's values.
    off.flags = [](SettingFlagsRecord& f) { f.ENABLEAVANTWWN = 1; };
    EXPECT_TRUE(Told(off).empty()) << ::testing::PrintToString(Told(off));
    Case noFile = withChanger;
    // Told then passes no reading to the load, although the changer's word is still set.
    noFile.setting.clear();
    EXPECT_TRUE(Told(noFile).empty()) << ::testing::PrintToString(Told(noFile));
}

// A writer checks what it is about to save by the same entry point: a
// reading of the file as the save would leave it, with the words it saves.
TEST_F(ConfigAcrossKeysTest, AWriterChecksWhatItWouldSaveByTheSameRules) {
    ConfigOptions options;
    SettingFlagsRecord flags;
    // Fills options from a file without problems, so what is told later can come only from the
    // edits below.
    ASSERT_TRUE(LoadConfigFile(dir_.write("Config/x.ini", kSerials), options, flags).empty());
    // The edits are made in memory only. The serial must change both here and in options, as a
    // writer would have it: the reading supplies the text and its line number, the options supply
    // the loaded word.
    platform::ini::IniFile saved = platform::ini::IniFile::FromText(kSerials);
    saved.Set("TEST", "SERIALBEGIN", "VX26120001");
    std::snprintf(options.SERIALBEGIN, sizeof options.SERIALBEGIN, "%s", "VX26120001");
    const keys::ConfigReading reading(dir_ / "Config/x.ini", saved);
    std::vector<std::string> told;
    for (const ConfigProblem& p : CheckConfigAcrossKeys(reading, options, flags)) {
        told.push_back(p.Text());
    }
    EXPECT_EQ(told, std::vector<std::string>{"line 5: [TEST] SERIALBEGIN: \"VX26120001\" holds 10 "
                                             "characters; SNLEN 2 gives serials of 12"});
    flags.SNALIGNRIGHT = 1;
    // Restores the 12-character serial, so that the alignment switched on above is the only cause
    // of a problem.
    saved.Set("TEST", "SERIALBEGIN", "VX2612000001");
    std::snprintf(options.SERIALBEGIN, sizeof options.SERIALBEGIN, "%s", "VX2612000001");
    const keys::ConfigReading aligned(dir_ / "Config/x.ini", saved);
    ASSERT_EQ(CheckConfigAcrossKeys(aligned, options, flags).size(), 1u);
    EXPECT_NE(CheckConfigAcrossKeys(aligned, options, flags)[0].message.find("SN Length Mismatch"),
              std::string::npos);
}

// A Start reads the tool state file once: the words that gate the
// configuration's keys, and the builder's own, come from that reading; the
// rest stay what start-up read. Every word a gate of the key tables reads is
// such a word.
TEST_F(ConfigAcrossKeysTest, StartsReadingGivesTheGateWordsOfTheLoadAndTheBuild) {
    const std::string path =
        dir_.write("VUV_IR/Setting.set",
                   "[OPTION]\r\nShowVARIZIzozavuCustomization=1\r\nOpenMP=0\r\n"
                   "SNALIGNRIGHT=1\r\nShowDownloadSPI=1\r\n");
    // Start-up's words are made to differ from the file, so each expectation shows which of the
    // two a word came from: OpenMP is 1 here and 0 in the file.
    SettingFlagsRecord startUp;
    startUp.OpenMP = 1;
    const ToolStateWords words(path, startUp);
    EXPECT_EQ(words.flags.ShowVARIZIzozavuCustomization, 1);
    EXPECT_EQ(words.flags.ShowDownloadSPI, 0) << "an option this tool never offers";
    EXPECT_EQ(words.flags.OpenMP, 1) << "not a gate: start-up's";
    EXPECT_EQ(words.flags.SNALIGNRIGHT, 0) << "not a gate: start-up's";
    EXPECT_EQ(words.build.ShowVARIZIzozavuCustomization, 1);
    EXPECT_EQ(words.build.SNALIGNRIGHT, 1) << "the builder's words as the file holds them";

    // The list holds pointers to members of SettingFlagsRecord, so a word is looked up by identity
    // and not by its name.
    const auto gates = ConfigGateWords();
    auto listed = [&](int32_t SettingFlagsRecord::*word) {
        return std::find(gates.begin(), gates.end(), word) != gates.end();
    };
    // Each word the tests know as a gate must be in the program's list. One left out would keep
    // start-up's value through a Start, and keys would open or close by an outdated option.
    for (const settingstest::GateWord& g : settingstest::kGateWords) {
        if (g.word == &SettingFlagsRecord::Vavira) continue;  // the road start-up chose
        EXPECT_TRUE(listed(g.word)) << g.key;
    }
    // Named outright, so these two are covered whatever the table above lists.
    EXPECT_TRUE(listed(&SettingFlagsRecord::B16));
    EXPECT_TRUE(listed(&SettingFlagsRecord::ENABLEVARAVUWWN));
}

}  // namespace
