/*
 * Checks command-line splitting, then starts real shell scripts to test how child processes are
 * run, waited for, stopped and closed. The fixture points the program folder at a temporary folder
 * that holds the scripts. A process test goes through CreateProcess, WaitForProcess and
 * GetExitCodeProcess in that order, since the final code exists only once the program has ended.
 * The start, stop, exit-code and close calls return 1 or 0, with the reason for a failure in
 * GetLastError, while waiting has result codes of its own.
 */
#include "platform/proc.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace proc = platform::proc;
using testsupport::TempDir;

namespace {

class ProcTest : public ::testing::Test {
  protected:
    // The program folder is set outside the fixture object, so TearDown sets it again to keep one
    // test's folder from reaching the next.
    void SetUp() override { platform::fs::SetProgramFolderForTesting(dir.path()); }
    void TearDown() override { platform::fs::SetProgramFolderForTesting(""); }

    // A shell script made executable; returns its path.
    std::string script(const std::string& name, const std::string& body) {
        // The #! line has to come first, because the system reads the interpreter from the start
        // of the file. The .exe ending plays no part in that.
        std::string path = dir.write(name, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }

    // The test framework builds a new fixture for each test, so the two tests that write ok.exe do
    // not share a file.
    TempDir dir;
};

TEST(SplitCommandLine, SplitsAsTheWindowsRunTimeDoes) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    // C++ escapes double the backslashes shown here. The row for 2n+1 really holds one backslash
    // before the quote, so n is 0 and the result is a"b. The row for 2n holds two, so n is 1: one
    // backslash stays, the quote closes the group, and b becomes a second argument. Blanks alone
    // give no argument, whereas a bare pair of quotes gives one empty argument.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" {name=GET_WWN} {value=SN:A1@IP:10.0.0.1}",
         {"{name=GET_WWN}", "{value=SN:A1@IP:10.0.0.1}"}},
        {"a  b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},                    // a group inside a word
        {"\"\"", {""}},                              // an empty argument in quotes
        {"a\\\\b", {"a\\\\b"}},                      // backslashes not before a quote stay
        {"a\\\"b", {"a\"b"}},                        // 2n+1 backslashes: n and a literal quote
        {"\"a\\\\\" b", {"a\\", "b"}},               // 2n backslashes: n, and the quote closes
        {"\"a\"\"b\" c", {"a\"b", "c"}},             // "" inside a group is a quote
        {"\"open to the end", {"open to the end"}},  // an unclosed group runs to the end
    };
    for (const auto& c : cases) EXPECT_EQ(proc::SplitCommandLine(c.line), c.args) << c.line;
}

TEST_F(ProcTest, TheProgramGetsItsArgumentsFolderAndNoConsole) {
    std::string out = dir / "out.txt";
    // The script writes each argument in brackets so that borders and inner spaces can be seen,
    // then its working folder. Its read fails at once when standard input is at its end, which
    // gives the eof line.
    script("bin/Client.exe", "for a in \"$@\"; do echo \"[$a]\" >> '" + out +
                                 "'; done\n"
                                 "pwd >> '" +
                                 out +
                                 "'\n"
                                 "if read line; then echo input >> '" +
                                 out + "'; else echo eof >> '" + out +
                                 "'; fi\n"
                                 "exit 3\n");
    // Writing a file inside work is what makes the folder exist.
    dir.write("work/.keep", "");

    proc::StartOptions options;
    options.workingFolder = dir.path() + "\\WORK";  // found whatever its case
    proc::Process p;
    // The Windows-style name is mapped and its case looked up.
    ASSERT_EQ(proc::CreateProcess(dir.path() + "\\BIN\\client.EXE",
                                  " {name=GET_WWN} \"two words\" {value=SN:X@IP:h}", options, &p),
              1);
    EXPECT_TRUE(p.valid());
    // The output file is complete only after the script has ended, so the wait comes before
    // reading the code or the file.
    ASSERT_EQ(proc::WaitForProcess(p, proc::kInfinite), proc::kWaitObject0);
    uint32_t code = 0;
    ASSERT_EQ(proc::GetExitCodeProcess(p, &code), 1);
    EXPECT_EQ(code, 3u);
    // Three arguments give three bracketed lines: the leading space adds none, and the quoted
    // words stay together without their quotes. The folder appears in its real spelling, work,
    // although it was asked for as WORK.
    EXPECT_EQ(TempDir::read(out),
              "[{name=GET_WWN}]\n[two words]\n[{value=SN:X@IP:h}]\n" + dir.path() + "/work\neof\n");
    EXPECT_EQ(proc::CloseProcess(p), 1);
    EXPECT_FALSE(p.valid());
}

TEST_F(ProcTest, AStartThatCannotHappenSaysWhy) {
    std::string plain = dir.write("plain.exe", "#!/bin/sh\nexit 0\n");
    // Without execute permission the file is found but cannot be run, so the error is access
    // denied and not file not found.
    chmod(plain.c_str(), 0644);
    std::string good = script("good.exe", "exit 0\n");
    proc::StartOptions inMissingFolder;
    // This folder is paired with a program that can run, so the folder alone causes the failure.
    inMissingFolder.workingFolder = dir / "nowhere";
    struct Case {
        std::string program;
        proc::StartOptions options;
        uint32_t error;
    };
    const Case cases[] = {
        {dir / "missing.exe", {}, platform::kErrorFileNotFound},
        {plain, {}, platform::kErrorAccessDenied},
        {dir.path(), {}, platform::kErrorAccessDenied},  // a folder is no program
        {good, inMissingFolder, platform::kErrorPathNotFound},
        {"", {}, platform::kErrorInvalidParameter},
    };
    for (const auto& c : cases) {
        proc::Process p;
        // Cleared first, so the number checked below must come from this CreateProcess and not
        // from the case before.
        platform::SetLastError(0);
        EXPECT_EQ(proc::CreateProcess(c.program, "", c.options, &p), 0) << c.program;
        EXPECT_EQ(platform::GetLastError(), c.error) << c.program;
        EXPECT_FALSE(p.valid());
        // A process that never started makes the wait fail with an invalid handle; it does not run
        // into the time limit.
        EXPECT_EQ(proc::WaitForProcess(p, 10), proc::kWaitFailed);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
    }
}

// /proc/<pid>/stat's state letter, or 0 when the process is gone.
char ProcessState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The program name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the last one is searched for. In "42 (a) b) S 1" the state letter S is two characters
    // after it.
    size_t close = text.rfind(')');
    // When the process is gone the file cannot be opened, the text stays empty and no parenthesis
    // is found, which gives 0.
    if (close == std::string::npos || close + 2 >= text.size()) return 0;
    return text[close + 2];
}

TEST_F(ProcTest, AHungProgramTimesOutAndIsStoppedWithWhatItStarted) {
    std::string childPid = dir / "child.pid";
    std::string ready = dir / "ready";
    // The child's number is written before the ready file appears, so once ready exists child.pid
    // can be read. The final wait keeps the script running for as long as its background sleep.
    script("hang.exe", "sleep 300 &\necho $! > '" + childPid + "'\n: > '" + ready + "'\nwait\n");
    proc::Process p;
    ASSERT_EQ(proc::CreateProcess(dir / "hang.exe", "", {}, &p), 1);
    // Still running after a short wait, and its exit code says so.
    while (!platform::fs::Exists(ready)) {
        // Each short wait also proves that the script is still running; if it ended early, the
        // assertion leaves the test and the loop does not go on forever.
        ASSERT_EQ(proc::WaitForProcess(p, 20), proc::kWaitTimeout);
    }
    uint32_t code = 0;
    ASSERT_EQ(proc::GetExitCodeProcess(p, &code), 1);
    EXPECT_EQ(code, proc::kStillActive);

    ASSERT_EQ(proc::TerminateProcess(p, 1460), 1);
    // The stop is waited out before the code is read, so that the code is no longer kStillActive.
    ASSERT_EQ(proc::WaitForProcess(p, proc::kInfinite), proc::kWaitObject0);
    ASSERT_EQ(proc::GetExitCodeProcess(p, &code), 1);
    EXPECT_EQ(code, 1460u) << "the code given to the stop, not the signal's";

    // The sleep it started went with it (gone, or a zombie of its new parent).
    int sleeper = std::stoi(TempDir::read(childPid));
    // The sleep is a child of the script, not of this test, so its end is watched through /proc,
    // for a bounded number of rounds. A zombie counts as stopped: it runs no more code and only
    // waits to be collected.
    for (int i = 0; i < 500 && ProcessState(sleeper) != 0 && ProcessState(sleeper) != 'Z'; ++i)
        proc::WaitForProcess(p, 10);
    char state = ProcessState(sleeper);
    EXPECT_TRUE(state == 0 || state == 'Z') << "state " << state;
}

TEST_F(ProcTest, ExitCodesOfAProgramThatEndedOnItsOwn) {
    script("ok.exe", "exit 0\n");
    // $$ is the shell's own process number, so the script ends itself by a signal. That is
    // reported as 128 plus the signal number: SIGTERM is 15, which gives 143.
    script("killed.exe", "kill -TERM $$\n");
    struct Case {
        const char* name;
        uint32_t code;
    };
    for (const Case& c : {Case{"ok.exe", 0u}, Case{"killed.exe", 128u + SIGTERM}}) {
        proc::Process p;
        ASSERT_EQ(proc::CreateProcess(dir / c.name, "", {}, &p), 1);
        ASSERT_EQ(proc::WaitForProcess(p, proc::kInfinite), proc::kWaitObject0);
        // A stop after the end changes nothing.
        EXPECT_EQ(proc::TerminateProcess(p, 99), 1);
        uint32_t code = 7;
        ASSERT_EQ(proc::GetExitCodeProcess(p, &code), 1);
        // The program's own result is kept: the 99 passed to the late stop must not replace it.
        EXPECT_EQ(code, c.code) << c.name;
    }
}

TEST_F(ProcTest, AProcessMovesAndClosesOnce) {
    script("ok.exe", "exit 5\n");
    proc::Process a;
    ASSERT_EQ(proc::CreateProcess(dir / "ok.exe", "", {}, &a), 1);
    // The move hands the running process to b and leaves a invalid, so from here on only b can
    // wait for it or close it.
    proc::Process b = std::move(a);
    EXPECT_FALSE(a.valid());
    ASSERT_EQ(proc::WaitForProcess(b, proc::kInfinite), proc::kWaitObject0);
    uint32_t code = 0;
    ASSERT_EQ(proc::GetExitCodeProcess(b, &code), 1);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(proc::CloseProcess(b), 1);
    // The first close made b invalid, so a second one returns 0 and sets the invalid handle error.
    EXPECT_EQ(proc::CloseProcess(b), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
}

}  // namespace
