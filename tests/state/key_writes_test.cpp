// Writes into the hand-edited settings files: each value checked by its
// field, the file as the write would leave it read again by the load's rules,
// all or nothing; a stored text that reads as the value written keeps its
// bytes; what the file held wrong before in keys the write leaves alone stays.
#include "state/key_writes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/ini.h"
#include "tests/support/temp_dir.h"

namespace {

using keys::Cfg;
using keys::KeyProblem;
using keys::KeyWrite;

// A configuration with two keys whose values must agree, like a serial and
// the length its SNLEN gives: the rule a loader adds across keys.
constexpr const char* kConfig =
    "[TEST]\r\nTIMEOUT=0600\r\nSNLEN=0\r\nSERIALBEGIN=AA00000001\r\nDRAMVENDOR=9\r\n";

std::vector<KeyProblem> SerialLengthRule(std::string_view path,
                                         const platform::ini::IniFile& file) {
    const keys::ConfigReading reading(path, file);
    std::vector<KeyProblem> found = reading.Problems();
    const size_t length = static_cast<size_t>(reading.Int(Cfg::TEST_SNLEN)) + 10;
    if (reading.Text(Cfg::TEST_SERIALBEGIN).size() != length) {
        found.push_back({{}, 0, "TEST", "SERIALBEGIN", "is not SNLEN + 10 characters"});
    }
    return found;
}

class KeyWritesTest : public ::testing::Test {
  protected:
    std::string Write(const std::vector<KeyWrite>& writes, int expect) {
        std::string failure;
        EXPECT_EQ(
            keys::WriteKeys(keys::FileKind::kConfig, path_, writes, &failure, SerialLengthRule),
            expect)
            << failure;
        return failure;
    }
    std::string Text() const { return testsupport::TempDir::read(path_); }

    testsupport::TempDir dir_;
    std::string path_ = dir_.write("Config/Line.ini", kConfig);
};

// Refused before the file is looked at: a value its field refuses, or a line
// break; the failure names the key and the field, and no byte is written.
TEST_F(KeyWritesTest, AValueItsFieldRefusesWritesNothing) {
    struct Case {
        KeyWrite write;
        std::string failure;
    };
    const Case cases[] = {
        {{Cfg::TEST_TIMEOUT, "ten minutes"},
         "[TEST] TIMEOUT: \"ten minutes\" is not a decimal number from 0 to 2147481"},
        {{Cfg::CID_PSID, "P\xC3\xA9"},
         "[CID] PSID: \"P\xC3\xA9\" is not printable text "
         "(characters 0x20 to 0x7E) of at most 32 characters"},
        {{Cfg::TEST_MODELSTRING, "A\r\nB"},
         "[TEST] MODELSTRING: \"A\\x0D\\x0AB\" is not printable text (characters 0x20 to 0x7E) "
         "of at most 40 characters"},
        {{keys::Set::INITIAL_LISTNO, "Line"}, "a key of another file was given to write"},
    };
    for (const Case& c : cases) {
        // Written with a good value beside it: still nothing at all.
        EXPECT_EQ(Write({{Cfg::TEST_AUTODATEMASK, "1"}, c.write}, 0), c.failure);
        EXPECT_EQ(platform::GetLastError(), 87u);
        EXPECT_EQ(Text(), kConfig);
    }
}

// A stored text that reads as the value to write keeps its bytes ("0600" is
// 600); a changed one is written in place, the rest of the file untouched.
TEST_F(KeyWritesTest, AStoredTextThatReadsAsTheValueKeepsItsBytes) {
    Write({{Cfg::TEST_TIMEOUT, "600"}}, 1);
    EXPECT_EQ(Text(), kConfig);
    Write({{Cfg::TEST_TIMEOUT, "900"}, {Cfg::TEST_AUTODATEMASK, "1"}}, 1);
    EXPECT_EQ(Text(),
              "[TEST]\r\nTIMEOUT=900\r\nSNLEN=0\r\nSERIALBEGIN=AA00000001\r\nDRAMVENDOR=9\r\n"
              "AUTODATEMASK=1\r\n");
}

// The file as it would be, read by the load's rules: a write that breaks a
// rule across keys is refused, naming the key the rule names; a finding the
// file already had about a key the write leaves alone does not stop it.
TEST_F(KeyWritesTest, TheLoadsRulesDecideOnTheFileAsItWouldBe) {
    ASSERT_FALSE(SerialLengthRule(path_, platform::ini::IniFile::FromText(kConfig)).empty())
        << "DRAMVENDOR 9 is refused before any write";
    EXPECT_EQ(Write({{Cfg::TEST_SNLEN, "2"}}, 0),
              "[TEST] SERIALBEGIN: is not SNLEN + 10 characters");
    EXPECT_EQ(Text(), kConfig);
    // Both at once agree: written, with DRAMVENDOR left as the file's own.
    Write({{Cfg::TEST_SNLEN, "2"}, {Cfg::TEST_SERIALBEGIN, "AA0000000001"}}, 1);
    EXPECT_EQ(Text(),
              "[TEST]\r\nTIMEOUT=0600\r\nSNLEN=2\r\nSERIALBEGIN=AA0000000001\r\nDRAMVENDOR=9\r\n");
    // A write that mends one refused value but breaks a rule is refused all the same.
    EXPECT_NE(Write({{Cfg::TEST_DRAMVENDOR, "7"}, {Cfg::TEST_SNLEN, "1"}}, 0).find("SERIALBEGIN"),
              std::string::npos);
}

// Without rules of its own a write is read by the file's reading: a key of
// Setting.set is checked by its field and the file's grammar.
TEST_F(KeyWritesTest, OneKeyOfTheToolStateFile) {
    const std::string setting = dir_.write("VUV_IR/Setting.set", "[INITIAL]\r\nLISTNO=Line\r\n");
    std::string failure;
    EXPECT_EQ(keys::WriteKey(keys::Set::INITIAL_ISLOADCONFIGAS, "2", setting, &failure), 0);
    EXPECT_EQ(failure, "[INITIAL] ISLOADCONFIGAS: \"2\" is not a decimal number from 0 to 1");
    EXPECT_EQ(keys::WriteKey(keys::Set::INITIAL_ISLOADCONFIGAS, "1", setting, &failure), 1);
    EXPECT_EQ(testsupport::TempDir::read(setting),
              "[INITIAL]\r\nLISTNO=Line\r\nISLOADCONFIGAS=1\r\n");
}

}  // namespace
