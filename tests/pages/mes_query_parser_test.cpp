// The MES answer as the bar-code dialog reads it from the client's daily log:
// which line counts, what gives a WWN, and what every refusal shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages/mes_query.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using testsupport::TempDir;

// Feeds hand-written logs to mes::ParseMESLog, with no client involved, and checks the small
// helpers that build the question and the log's path. Parse writes the text as the day's log and
// asks for one serial number from a given offset. A verdict shows in four places that have to
// agree: the return value, the WWN slot, MesError with MesReport in the shared fields, and the
// message box. The last line with text after the offset decides, and a refusal leaves the slot as
// it was.
constexpr const char* kAsked = "SN0001";

// The client's answer line for kAsked with the given tail after the serial.
std::string Answer(const std::string& tail, const std::string& serial = kAsked) {
    // The stamp and its blank are 16 characters, so substr(16) on a result starts at MES_R. The
    // tail has to bring the closing "]}" itself, which lets a case leave it out.
    return "20261213-101010 MES_R {name=GET_WWN} {value=[" + serial + "] " + tail;
}

class MesParserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The parser reads the path it finds here rather than working out today's, so a fixed date
        // will do. The backslash is kept in the messages, while the file itself is the one Parse
        // writes into dir.
        fields.MesLogPath = dir.path() + "\\20261213.log";
        // Nine bytes are the eight letters and the terminator. Finding this text afterwards proves
        // that a refusal wrote nothing.
        std::memcpy(slot, "OLDVALUE", 9);
    }

    // Each call replaces the whole log, so cases don't see each other's lines. The slot is not
    // reset here; a test that needs the old value back copies it in again.
    int Parse(const std::string& log, std::string_view asked = kAsked, int64_t offset = 0) {
        dir.write("20261213.log", log);
        return mes::ParseMESLog(fields, 3, asked, slot, offset);
    }

    TempDir dir;
    ui::ScriptedPrompter prompter;
    mes::MesFields fields;
    char slot[17] = {};
};

TEST_F(MesParserTest, AnswerLinesGiveAWwnOrSayWhyNot) {
    struct Case {
        const char* what;
        std::string log;
        std::string asked;
        std::string wwn;    // empty: refused, slot unchanged
        std::string error;  // MesError afterwards
        std::string box;    // the one box shown ("" none), then its caption
        std::string caption;
    };
    // An answered serial number is compared at its full length: with one more X behind these 20
    // characters it is a mismatch, though the first 20 agree.
    const std::string longSn = "ABCDEFGHIJKLMNOPQRST";  // the 20 characters asked
    // MesError gets the short reason and the box the fuller text, mostly with the report. A
    // MES_ERROR reason runs from the colon to "]}", or to the line's end if that is absent;
    // without a colon the word itself is the reason. A line without MES_R leaves MesError empty
    // and shows what follows the first blank, or the whole line if it has none. As a WWN, 6 and 16
    // hex digits pass in either case of letter, while none, 17 or a G are refused.
    const std::vector<Case> cases = {
        {"good", Answer("MES_OK:5000C500A1B2C3D4]}\r\n"), kAsked, "5000C500A1B2C3D4", "", "", ""},
        {"earlier lines and CR LF ends",
         "20261213-101009 MES_S {name=GET_WWN} {value=SN:SN0001@IP:1.2.3.4}\r\n" +
             Answer("MES_OK:5000c500a1b2c3d4]}\r\n"),
         kAsked, "5000c500a1b2c3d4", "", "", ""},
        {"trailing empty lines", Answer("MES_OK:0123456789ABCDEF]}\r\n\r\n\n\r\n"), kAsked,
         "0123456789ABCDEF", "", "", ""},
        {"last line without an end", Answer("MES_OK:ABCDEF]}"), kAsked, "ABCDEF", "", "", ""},
        {"SN mismatch", Answer("MES_OK:5000C500A1B2C3D4]}\r\n", "SN0002"), kAsked, "",
         "SN is not match", "SN is not match!\r\n Input : SN0001\r\n Output : SN0002\r\n", "ERROR"},
        {"answered SN longer than 20", Answer("MES_OK:5000C500A1B2C3D4]}\r\n", longSn + "X"),
         longSn, "", "SN is not match",
         "SN is not match!\r\n Input : " + longSn + "\r\n Output : " + longSn + "X\r\n", "ERROR"},
        {"MES_ERROR closed", Answer("MES_ERROR:SN not registered]}\r\n"), kAsked, "",
         "SN not registered", Answer("MES_ERROR:SN not registered]}").substr(16), "MES ERROR"},
        {"MES_ERROR open", Answer("MES_ERROR:server busy\r\n"), kAsked, "", "server busy",
         Answer("MES_ERROR:server busy").substr(16), "MES ERROR"},
        {"MES_ERROR without a colon after it",
         "x MES_R {name=GET_WWN} {value=[SN0001]} MES_ERROR\r\n", kAsked, "", "MES_ERROR",
         "MES_R {name=GET_WWN} {value=[SN0001]} MES_ERROR", "MES ERROR"},
        {"no MES_R", "20261213-101040 No reply from MES server 1.2.3.4\r\n", kAsked, "", "",
         "No reply from MES server 1.2.3.4", "MES ERROR"},
        {"no MES_R and no blank", "NOREPLY\r\n", kAsked, "", "", "NOREPLY", "MES ERROR"},
        {"no GET_WWN", "t MES_R {name=GET_SN} {value=[SN0001] MES_OK:1234]}\r\n", kAsked, "",
         "Can't find [GET_WWN] string",
         "Can't find [GET_WWN] of  MES_R {name=GET_SN} {value=[SN0001] MES_OK:1234]}", "ERROR"},
        {"no brackets", "t MES_R {name=GET_WWN} {value=SN0001 MES_OK:1234}\r\n", kAsked, "",
         "Can't find [SN] information",
         "Can't find [SN] information of  MES_R {name=GET_WWN} {value=SN0001 MES_OK:1234}",
         "ERROR"},
        {"no MES_OK", Answer("MES_FINE:1234]}\r\n"), kAsked, "", "Can't find [MES_OK:xxxxxxxx]",
         "Can't find [MES_OK:xxxxxxxx] of  " + Answer("MES_FINE:1234]}").substr(16), "MES ERROR"},
        {"no end point", Answer("MES_OK:1234}\r\n"), kAsked, "",
         "Can't find end point ']}' of report string",
         "Can't find end point ']}' of  " + Answer("MES_OK:1234}").substr(16), "MES ERROR"},
        // The slot holds 16 characters and the drive takes hex digits.
        {"over-long WWN", Answer("MES_OK:5000C500A1B2C3D4E]}\r\n"), kAsked, "",
         "MES WWN is invalid", "", "MES ERROR"},
        {"non-hex WWN", Answer("MES_OK:5000C500A1B2C3DG]}\r\n"), kAsked, "", "MES WWN is invalid",
         "", "MES ERROR"},
        {"empty WWN", Answer("MES_OK:]}\r\n"), kAsked, "", "MES WWN is invalid", "", "MES ERROR"},
        {"a good line above a bad last line",
         Answer("MES_OK:5000C500A1B2C3D4]}\r\n") + Answer("MES_ERROR:locked]}\r\n"), kAsked, "",
         "locked", Answer("MES_ERROR:locked]}").substr(16), "MES ERROR"},
        {"only line ends", "\r\n\r\n", kAsked, "", "Can't find any Log string",
         "Can't find any Log string at '" + dir.path() + "\\20261213.log' file", "ERROR"},
        {"empty log", "", kAsked, "", "Can't find any Log string",
         "Can't find any Log string at '" + dir.path() + "\\20261213.log' file", "ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::ScriptedPrompter boxes;
        // The slot is shared by all cases, and a good one before this would have left its WWN in
        // it.
        std::memcpy(slot, "OLDVALUE", 9);
        const int result = Parse(c.log, c.asked);
        // An empty wwn in the table stands for a refusal, so it sets the expected result as well
        // as the expected slot.
        EXPECT_EQ(result, c.wwn.empty() ? 0 : 1);
        EXPECT_STREQ(slot, c.wwn.empty() ? "OLDVALUE" : c.wwn.c_str());
        EXPECT_EQ(fields.MesError, c.error);
        const auto shown = boxes.shown();
        if (c.wwn.empty()) {
            ASSERT_EQ(shown.size(), 1u);
            // For a refused case an empty box text means that the text is not compared; one box
            // with the right caption is still required. The three invalid WWN cases use this.
            if (!c.box.empty()) {
                EXPECT_EQ(shown[0].text, c.box);
            }
            EXPECT_EQ(shown[0].caption, c.caption);
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

TEST_F(MesParserTest, TheReportStartsAtMesRAndHasNoLineEnd) {
    // The junk line above must not get into the report, nor the stamp in front of MES_R.
    ASSERT_EQ(Parse("junk\r\n" + Answer("MES_OK:5000C500A1B2C3D4]}\r\n")), 1);
    EXPECT_EQ(fields.MesReport, "MES_R {name=GET_WWN} {value=[SN0001] MES_OK:5000C500A1B2C3D4]}");
    // A new parse starts clean.
    ASSERT_EQ(Parse(Answer("MES_OK:5000C500A1B2C3D4]}"), "SN0009"), 0);
    // The call before this one failed on a serial number that did not match and left its reason in
    // MesError. This refusal sets no reason of its own, so the empty string below shows that the
    // old one was cleared.
    ASSERT_EQ(Parse("NOREPLY"), 0);
    EXPECT_EQ(fields.MesError, "");
}

TEST_F(MesParserTest, OnlyWhatFollowsTheOffsetIsTheAnswer) {
    // Its size in bytes is where the log ended when the question was asked, and so the offset to
    // read from.
    const std::string before = Answer("MES_OK:5000C500A1B2C3D4]}\r\n");
    // Nothing written since the question: the old answer does not count.
    EXPECT_EQ(Parse(before, kAsked, static_cast<int64_t>(before.size())), 0);
    // The same reason as for an empty log: a good line in front of the offset counts as nothing.
    EXPECT_EQ(fields.MesError, "Can't find any Log string");
    // An answer after it does.
    EXPECT_EQ(Parse(before + Answer("MES_OK:0000000000000001]}\r\n"), kAsked,
                    static_cast<int64_t>(before.size())),
              1);
    // The two lines carry different WWNs, so this also shows which of them was read.
    EXPECT_STREQ(slot, "0000000000000001");
    // A log shorter than before was started anew: all of it is new.
    EXPECT_EQ(Parse(Answer("MES_OK:0000000000000002]}\r\n"), kAsked, 100000), 1);
    // The offset of 100000 lies far past the end of this one-line log, so reading started at its
    // beginning instead of finding nothing.
    EXPECT_STREQ(slot, "0000000000000002");
}

TEST_F(MesParserTest, AMissingLogIsRefusedWithItsPath) {
    // The folder does not exist, so the open itself fails. That has its own reason, apart from the
    // one for a log that opens but holds no line.
    fields.MesLogPath = dir.path() + "\\nowhere\\20261213.log";
    // Called directly because Parse would write a log first; the offset is left to its default.
    EXPECT_EQ(mes::ParseMESLog(fields, 1, kAsked, slot), 0);
    EXPECT_EQ(fields.MesError, "Can't open Log file");
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "Can't open '" + fields.MesLogPath + "' log file");
    EXPECT_EQ(prompter.shown()[0].caption, "ERROR");
    EXPECT_STREQ(slot, "OLDVALUE");
}

TEST(MesCommandLine, SerialNumbersThatWouldChangeTheQuestionAreRefused) {
    struct Case {
        const char* serial;
        bool safe;
    };
    const Case cases[] = {
        {"SN0001", true},
        {"A1-B2_C3.D4/E5\\F6", true},
        {"ABCDEFGHIJKLMNOPQRST", true},  // 20
        {"ABCDEFGHIJKLMNOPQRSTU", false},
        {"", false},
        {"SN 0001", false},
        {"SN0001}", false},
        {"{SN0001", false},
        {"SN\"0001", false},
        {"SN'0001", false},
        {"SN@IP:1.1.1.1", false},
        {"SN\t01", false},
        {"SN\r", false},
        {"SN\xC3\xA9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mes::IsSafeMesSerial(c.serial), c.safe) << c.serial;
    EXPECT_EQ(mes::BuildMesCommandLine("SN0001", "10.1.2.3"),
              " {name=GET_WWN} {value=SN:SN0001@IP:10.1.2.3}");
    // Uncut, this line would have 432 characters: 31 up to the address, the 400 of the host and
    // the closing brace. The result is held to 259.
    EXPECT_EQ(mes::BuildMesCommandLine("S", std::string(400, 'h')).size(), 259u);
    // The month counts from 1 here, unlike tm_mon, and month and day are padded to two digits:
    // 2027, 1, 5 gives 20270105.
    EXPECT_EQ(mes::DailyLogPath("D:\\MES\\Log", 2027, 1, 5), "D:\\MES\\Log\\20270105.log");
}

}  // namespace
