// The LTS check against the simulated VX7081's LTS block, and its result file.
#include "legacy_engine/legacy_lts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fs.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// Drive keys the tests start from. The last part of ReadFailuresFailWithoutAFile installs a drive
// without them, and there the check fails even though a run time is set.
constexpr const char* kProduced = "FwState=2\nIspInstalled=1\n";

class LtsTest : public Vx7081JobTest {
  protected:
    // The case's keys go after the produced ones in one configuration text. The serial matters
    // because the result file is named after it.
    void InstallLts(const std::string& keys) {
        Install(std::string(kProduced) + keys);
        std::strcpy(job_.SerialNumber, "SN0001");
    }
    std::string LtsFile(const std::string& serial = "SN0001") {
        std::string bytes;
        if (!platform::fs::ReadFile(
                platform::fs::ProgramFolder() + "\\Log file\\LTS\\" + serial + "_lts.txt", bytes)) {
            return "<none>";
        }
        return bytes;
    }
    // The file as written: the two lines, then the zeros of the 512-byte text.
    static std::string Expected(const std::string& lines) {
        std::string bytes = lines;
        size_t newlines = 0;
        for (char c : lines) newlines += c == '\n';
        // The carriage returns lie outside the 512 bytes, so each line feed adds one byte to the
        // file. For the 3600-second pass, the lines hold 55 bytes with 2 line feeds: 512 - 53 =
        // 459 zeros follow, 514 bytes in all.
        bytes.append(512 - (lines.size() - newlines), '\0');
        return bytes;
    }
};

TEST_F(LtsTest, VerdictsAgainstTheDrivesBlock) {
    // A verdict is written to the file whether it passes or fails; a run time of 0 ends the check
    // before that. In the last case 0x80000001 is 2147483649, which less 2^32 reads as
    // -2147483647.
    struct Case {
        const char* name;
        const char* keys;
        uint32_t answer;
        uint32_t errorCode;
        const char* file;  // nullptr: none written
        const char* lastStatus;
    } cases[] = {
        {"passed", "LtsRunTime=3600\n", 1, 118,
         "LTS result ==> PASS!\r\nTotal Run Time is 3600 seconds.\r\n", "SAVE LTS File"},
        {"failed verdict", "LtsRunTime=7200\nLtsPassed=0\n", 0, 117,
         "LTS result ==> Fail!\r\nTotal Run Time is 7200 seconds.\r\n", "Check LTS"},
        {"tag missing, verdict pass", "LtsRunTime=60\nLtsTag=0\n", 0, 117,
         "LTS Info is not exist !\r\nTotal Run Time is 60 seconds.\r\n", "Check LTS"},
        {"run time 0 with the tag", "LtsRunTime=0\n", 0, 117, nullptr, "LTS not Exist!"},
        // The firmware's u32 shown as the file's signed number.
        {"run time past 31 bits", "LtsRunTime=0x80000001\n", 1, 118,
         "LTS result ==> PASS!\r\nTotal Run Time is -2147483647 seconds.\r\n", "SAVE LTS File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallLts(c.keys);
        // Without this, a file left by an earlier case could pass for this case's own, or break
        // the case that expects none.
        platform::fs::DeleteFile(platform::fs::ProgramFolder() + "\\Log file\\LTS\\SN0001_lts.txt");
        EXPECT_EQ(CheckLTS7081(&job_), c.answer);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        EXPECT_STREQ(job_.StatusText, c.lastStatus);
        if (c.file == nullptr) {
            EXPECT_EQ(LtsFile(), "<none>");
        } else {
            const std::string file = LtsFile();
            EXPECT_EQ(file.size(), 514u);
            EXPECT_EQ(file, Expected(c.file));
        }
        // The block goes out as F1 BE and comes back as data, after the flash ID.
        const std::vector<Bytes> blocks = Blocks();
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0], Block({{0, 0xF0}, {1, 0x20}, {11, 2}}));
        EXPECT_EQ(blocks[1], Block({{0, 0xF1}, {1, 0xBE}}));
    }
}

TEST_F(LtsTest, ReadFailuresFailWithoutAFile) {
    // The first key fails the flash ID read, the second the LTS block read. The run time is not 0,
    // so the missing-LTS path cannot be what gives 117.
    for (const char* keys :
         {"LtsRunTime=5\nFailOpcode=0x20\n", "LtsRunTime=5\nFailOpcode=0xBE\n"}) {
        SCOPED_TRACE(keys);
        InstallLts(keys);
        EXPECT_EQ(CheckLTS7081(&job_), 0u);
        EXPECT_EQ(job_.ErrorCode, 117u);
        EXPECT_EQ(LtsFile(), "<none>");
    }
    // A loader has no LTS block to give.
    Install("LtsRunTime=5\n");
    std::strcpy(job_.SerialNumber, "SN0001");
    EXPECT_EQ(CheckLTS7081(&job_), 0u);
    EXPECT_EQ(job_.ErrorCode, 117u);
}

// 118 is also the code of a saved pass, so only the return value of 0 tells the two apart.
TEST_F(LtsTest, StatusesCarryTheSerialAndAPassThatCannotBeSavedIs118) {
    InstallLts("LtsRunTime=3600\n");
    RowRecorder row;
    job_.ListCtrl = &row;
    job_.PortIndex = 2;
    StatusColumnIndex = 1;
    SerialColumnIndex = 3;
    // A plain file where the LTS folder belongs: nothing can be written there.
    platform::fs::CreateDirectories(platform::fs::ProgramFolder() + "\\Log file");
    ASSERT_TRUE(platform::fs::WriteFileAtomic(platform::fs::ProgramFolder() + "\\Log file\\LTS",
                                              "not a folder"));
    EXPECT_EQ(CheckLTS7081(&job_), 0u);
    EXPECT_EQ(job_.ErrorCode, 118u);
    std::vector<std::string> texts;
    for (const auto& s : row.statuses) {
        // Statuses count ports from 1, so PortIndex 2 shows as port 3.
        EXPECT_EQ(s.port, 3);
        texts.push_back(s.text);
    }
    // The save status is shown even though the save then fails, so it marks the attempt and not
    // its success.
    EXPECT_EQ(texts, (std::vector<std::string>{"Check LTS", "LTS PASS!", "SAVE LTS File"}));
    ASSERT_EQ(row.cells.size(), 3u);
    for (const auto& cell : row.cells) {
        EXPECT_EQ(cell.cell, PortCell::kSerial);
        EXPECT_EQ(cell.text, "SN0001");
    }
}

TEST_F(LtsTest, ASerialWithPathCharactersStaysInTheLtsFolder) {
    InstallLts("LtsRunTime=10\n");
    std::strcpy(job_.SerialNumber, "..\\..\\x/y");
    EXPECT_EQ(CheckLTS7081(&job_), 1u);
    // Each backslash and slash becomes an underscore while the dots stay, so the name can no
    // longer climb out of the folder.
    EXPECT_EQ(LtsFile(".._.._x_y"),
              Expected("LTS result ==> PASS!\r\nTotal Run Time is 10 seconds.\r\n"));
}

}  // namespace
