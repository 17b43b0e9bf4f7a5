/*
 * Checks where the run's log files go, how their folders get made and when a new day begins. A
 * small fixture replaces the two things a test must not touch, the end of the program and the
 * clock, and collects the exit codes and message boxes that the calls produce. Path tests hand a
 * run log state to a builder and read the finished paths back from it, while folder tests look at
 * the disk. The day test shares one stored start date across its steps, so their order matters.
 */
#include "app/run_logs.h"

#include <ctime>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/setting_flags.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

// Fills a tm the way the C library counts: years from 1900 and months from 0, so 2024, 3, 5
// becomes tm_year 124, tm_mon 2, tm_mday 5. The -1 leaves it to mktime to work out daylight saving
// time.
std::tm Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

std::time_t At(int year, int month, int day, int hour = 12) {
    std::tm t = Date(year, month, day, hour);
    return std::mktime(&t);
}

class RunLogsTest : public testsupport::ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Records the exit code instead of ending the test process. The lambda holds this
        // fixture's pointer, so TearDown has to take it out again before the object goes away.
        SetProgramEndForTesting([this](int code) { ends_.push_back(code); });
    }
    void TearDown() override {
        SetProgramEndForTesting(nullptr);
        platform::sysinfo::SetClockForTesting(std::nullopt);
        ProgramFolderTest::TearDown();
    }
    std::string Setting(const std::string& text) { return dir_.write("VUV_IR/Setting.set", text); }

    std::vector<int> ends_;
    ui::ScriptedPrompter prompter_;
};

TEST_F(RunLogsTest, RunLogNamesFollowTheLogOptions) {
    struct Case {
        int mpLog;
        int rerevuv;
        const char* run;
        const char* csv;
    };
    // The four rows cover both options on and off. Without the MP log the CSV path stays the bare
    // folder; with it, both files share the _VRX name.
    const Case cases[] = {
        {0, 0, "\\Log file\\20240305.txt", "\\Log file"},
        {1, 0, "\\Log file\\20240305_VRX.txt", "\\Log file\\20240305_VRX.csv"},
        {0, 1, "\\Log file\\A0B1C2D3E4F5_20240305070809.txt", "\\Log file"},
        {1, 1, "\\Log file\\20240305_VRX.txt", "\\Log file\\20240305_VRX.csv"},  // MP log wins
    };
    for (const Case& c : cases) {
        RunLogState state;
        std::snprintf(state.macText, sizeof state.macText, "A0B1C2D3E4F5");
        // Set to 1 beforehand, so that reading 0 afterwards proves the builder cleared it.
        state.logOpen = 1;
        ASSERT_EQ(BuildRunLogPaths("P", Date(2024, 3, 5, 7, 8, 9), c.mpLog, c.rerevuv, state), 1);
        EXPECT_EQ(std::string(state.runLogPath), std::string("P") + c.run);
        EXPECT_EQ(std::string(state.csvLogPath), std::string("P") + c.csv);
        EXPECT_EQ(state.logOpen, 0) << "the next writer writes the header";
    }
    RunLogState state;
    // The folder's 250 characters and the 22 of "\Log file\20240305.txt" make 272, which the
    // builder refuses, leaving the path empty.
    EXPECT_EQ(BuildRunLogPaths(std::string(250, 'p').c_str(), Date(2024, 3, 5), 0, 0, state), 0);
    EXPECT_STREQ(state.runLogPath, "") << "never a cut path";
}

TEST_F(RunLogsTest, MesLogInTheLogFolderOrMesLogDir) {
    platform::sysinfo::SetClockForTesting(At(2024, 3, 5));
    RunLogState state;
    ASSERT_EQ(BuildMesLogPath(Setting("").c_str(), "P", state), 1);
    EXPECT_STREQ(state.runLogPath, "P\\Log file\\20240305_000.txt");

    // An existing folder, and one made with its parents: no message.
    for (const std::string& folder : {dir_.path(), dir_ / "mes/logs/day"}) {
        ASSERT_EQ(
            BuildMesLogPath(Setting("[MES]\r\nMESLOGDIR=" + folder + "\r\n").c_str(), "P", state),
            1);
        EXPECT_EQ(std::string(state.runLogPath), folder + "\\20240305_000.txt");
        EXPECT_TRUE(platform::fs::IsDirectory(folder));
    }
    EXPECT_TRUE(prompter_.shown().empty());
    EXPECT_TRUE(ends_.empty());
}

TEST_F(RunLogsTest, UncreatableMesLogDirEndsTheProgram) {
    // A plain file named blocker sits where a parent folder is needed, so creating blocker/logs
    // must fail on any system.
    dir_.write("blocker", "a file where a folder should be");
    const std::string folder = dir_ / "blocker/logs";
    RunLogState state;
    EXPECT_EQ(BuildMesLogPath(Setting("[MES]\r\nMESLOGDIR=" + folder + "\r\n").c_str(), "P", state),
              0);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text,
              "Can't create 'MESLOGDIR' folder, please help to create it manually.\r\nPath = " +
                  folder + "\r\n");
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(ends_, (std::vector<int>{1}));
}

TEST_F(RunLogsTest, LogFoldersAreMadeWithTheirParentsAndOnlyUnderTheirOptions) {
    struct Case {
        int rerevuvLog;
        int vavira;
        bool customerFolder;  // "\Log file\Log file", the customer log's
        bool signedFolder;    // "\File For Linux Tool\RSABin", the signed packages'
    };
    const Case cases[] = {
        {0, 0, false, false},
        {1, 0, true, false},
        {0, 1, false, true},
        {1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "RerevuvLog " << c.rerevuvLog << " Vavira " << c.vavira);
        // A new folder for each row, or the optional folders made by one row would still be there
        // for the next.
        testsupport::TempDir folder;
        SettingFlags.RerevuvLog = c.rerevuvLog;
        SettingFlags.Vavira = c.vavira;
        CreateLogFolders(folder.path().c_str());
        // Every run needs these, on a fresh folder too.
        for (const char* always : {"Log file/7093", "File For Linux Tool", "QC", "RDT File"}) {
            EXPECT_TRUE(platform::fs::IsDirectory(folder / always)) << always;
        }
        EXPECT_EQ(platform::fs::Exists(folder / "Log file/Log file"), c.customerFolder);
        EXPECT_EQ(platform::fs::Exists(folder / "File For Linux Tool/RSABin"), c.signedFolder);
        CreateLogFolders(folder.path().c_str());  // again: nothing to do, nothing fails
        EXPECT_TRUE(platform::fs::IsDirectory(folder / "Log file/7093"));
    }
}

TEST_F(RunLogsTest, NewDayComparesTheWholeDate) {
    SetRunStartDate(Date(2024, 3, 5, 9));
    // Each step is compared with the date the step before left behind. 6 March at 0:00 reports a
    // new day and is stored, so 18:00 that day gives 0; 6 April and then 6 April 2025 differ only
    // in month or year.
    const struct {
        std::time_t now;
        int newDay;
    } steps[] = {
        {At(2024, 3, 5, 23), 0},
        {At(2024, 3, 6, 0), 1},  // the stored date moves on
        {At(2024, 3, 6, 18), 0},
        {At(2024, 4, 6, 10), 1},  // same day number a month later is still a new day
        {At(2025, 4, 6, 10), 1},
    };
    for (const auto& s : steps) {
        platform::sysinfo::SetClockForTesting(s.now);
        EXPECT_EQ(IsNewDay(), s.newDay) << s.now;
    }
    // The last new day was in 2025, and 2025 - 1900 is 125.
    EXPECT_EQ(GetRunStartDate().tm_year, 125);
}

}  // namespace
