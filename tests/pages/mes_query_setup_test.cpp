// The MES set-up of the bar-code dialog's opening: where it looks for the
// client and its settings, and the message of each missing piece.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "pages/mes_query.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using testsupport::TempDir;

// Each test runs in its own temporary folder, which stands in for the program folder, with the
// clock held at one date and a settings file that enables MES. TearDown withdraws both overrides
// while dir still exists, since members are destroyed only after it has run.
class MesSetUpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir.path());
        // 2027-03-04 noon, local time.
        std::tm t{};
        // tm_year counts from 1900 and tm_mon from 0, so 127, 2 and 4 give 4 March 2027. A
        // tm_isdst of -1 lets mktime work out daylight saving itself.
        t.tm_year = 127, t.tm_mon = 2, t.tm_mday = 4, t.tm_hour = 12, t.tm_isdst = -1;
        platform::sysinfo::SetClockForTesting(std::mktime(&t));
        dir.write("VUV_IR/Setting.set", "[MES]\r\nENABLEMES=1\r\n");
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        platform::fs::SetProgramFolderForTesting("");
    }

    std::string settings() const { return dir / "VUV_IR/Setting.set"; }

    // A client folder with its program and settings.
    void InstallClient(const std::string& folder, const char* host, const char* logPath) {
        // The content is only filler, as the set-up looks for the file and the "no INI" case below
        // gets by with an empty one.
        dir.write(folder + "/MIDShell.exe", "#!/bin/sh\n");
        std::string ini = dir / (folder + "/MESAPP.ini");
        platform::WritePrivateProfileString("SERVER", "HOST", host, ini.c_str());
        platform::WritePrivateProfileString("SERVER", "LOGPATH", logPath, ini.c_str());
    }

    TempDir dir;
};

TEST_F(MesSetUpTest, BuildsThePathsOfTheClientInMesAppDir) {
    InstallClient("client", "10.20.30.40", "D:\\MESLOG");
    // The key joins the [MES] section that SetUp wrote, so ENABLEMES stays in the same file.
    platform::WritePrivateProfileString("MES", "MESAPPDIR", (dir / "client").c_str(),
                                        settings().c_str());
    ui::ScriptedPrompter prompter;
    mes::MesFields f;
    ASSERT_EQ(mes::SetUpMesQuery(f), 1);
    EXPECT_TRUE(prompter.shown().empty());
    EXPECT_EQ(f.SettingFilePath, dir.path() + "\\VUV_IR\\Setting.set");
    // Paths are compared as text: MESAPPDIR keeps its forward slash and the file name is joined
    // with a backslash, hence the mixed separators.
    EXPECT_EQ(f.MesProgramPath, dir.path() + "/client\\MIDShell.exe");
    EXPECT_EQ(f.MesIniPath, dir.path() + "/client\\MESAPP.ini");
    EXPECT_EQ(f.MesHost, "10.20.30.40");
    EXPECT_EQ(f.MesLogFolder, "D:\\MESLOG");
    // The log's name is the fixed clock's date as YYYYMMDD, so this line depends on the date
    // chosen in SetUp.
    EXPECT_EQ(f.MesLogPath, "D:\\MESLOG\\20270304.log");
}

TEST_F(MesSetUpTest, EachMissingPieceStopsTheSetUpWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
        // What was built before the stop.
        bool program, ini, host;
    };
    const std::string folder = dir / "client";
    auto useClientFolder = [&] {
        platform::WritePrivateProfileString("MES", "MESAPPDIR", folder.c_str(), settings().c_str());
    };
    // The cases follow the order of the checks, each getting one step further than the one before.
    // A path is filled in before its file is looked for, so program is true even where the program
    // is missing.
    const Case cases[] = {
        {"no client",
         [&] {
             useClientFolder();
             InstallClient("client", "h", "L");
             // Installing everything and then deleting the program leaves a valid INI behind, so
             // only the program can cause the stop.
             platform::fs::DeleteFile(folder + "/MIDShell.exe");
         },
         "Can't find '" + folder + "\\MIDShell.exe', please check!", true, false, false},
        {"no INI",
         [&] {
             useClientFolder();
             dir.write("client/MIDShell.exe", "");
         },
         "Can't find '" + folder + "\\MESAPP.ini', please check!", true, true, false},
        {"empty HOST",
         [&] {
             useClientFolder();
             InstallClient("client", "", "L");
         },
         "Can't find MES Host IP position", true, true, false},
        {"empty LOGPATH",
         [&] {
             useClientFolder();
             InstallClient("client", "h", "");
         },
         "Not assign any Folder path to save log file", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the previous case would otherwise hide the piece this case leaves out.
        std::filesystem::remove_all(folder);
        c.arrange();
        // A new prompter and new fields for each case keep the box count and the emptiness checks
        // free of earlier results.
        ui::ScriptedPrompter prompter;
        mes::MesFields f;
        EXPECT_EQ(mes::SetUpMesQuery(f), 0);
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].text, c.message);
        EXPECT_EQ(prompter.shown()[0].caption, "ERROR");
        EXPECT_EQ(f.MesProgramPath.empty(), !c.program);
        EXPECT_EQ(f.MesIniPath.empty(), !c.ini);
        EXPECT_EQ(f.MesHost.empty(), !c.host);
        EXPECT_TRUE(f.MesLogFolder.empty());
        EXPECT_TRUE(f.MesLogPath.empty());
    }
}

TEST_F(MesSetUpTest, AnEmptyOrMissingMesAppDirMeansTheProgramFolder) {
    // The folder "." puts the client straight into the program folder.
    InstallClient(".", "h", "L");
    // A null value removes the key, as in the Windows profile API, while "" leaves it empty. The
    // cast gives both list elements one type, without which the loop would not compile.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        platform::WritePrivateProfileString("MES", "MESAPPDIR", value, settings().c_str());
        ui::ScriptedPrompter prompter;
        mes::MesFields f;
        EXPECT_EQ(mes::SetUpMesQuery(f), 1);
        EXPECT_TRUE(prompter.shown().empty());
        EXPECT_EQ(f.MesProgramPath, dir.path() + "\\MIDShell.exe");
        EXPECT_EQ(f.MesIniPath, dir.path() + "\\MESAPP.ini");
    }
}

TEST_F(MesSetUpTest, CheckFileExistsOpensTheFile) {
    ui::ScriptedPrompter prompter;
    std::string file = dir.write("x.txt", "x");
    EXPECT_EQ(mes::CheckFileExists(file), 1);
    // A file that exists but cannot be read is as good as missing
    // (root reads everything, so this part needs an ordinary user).
    if (geteuid() != 0) {
        chmod(file.c_str(), 0);
        EXPECT_EQ(mes::CheckFileExists(file), 0);
        chmod(file.c_str(), 0644);
    }
    EXPECT_EQ(mes::CheckFileExists(dir / "none.txt"), 0);
    // Calling back() on an empty list is undefined, so this has to stop the test. Only the last
    // box is compared, because the number before it depends on whether the unreadable part ran.
    ASSERT_FALSE(prompter.shown().empty());
    EXPECT_EQ(prompter.shown().back().text,
              "Can't find '" + (dir / "none.txt") + "', please check!");
}

}  // namespace
