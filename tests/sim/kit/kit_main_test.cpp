// The kit generator as the demo runs it: a program folder in one call, a
// clear message and a non-zero exit when it cannot be written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sim/kit/settings_kit.h"
#include "tests/support/temp_dir.h"

namespace {

struct KitRun {
    int exitCode;
    std::string output;
};

KitRun RunKit(const std::string& arguments) {
    const std::string command = std::string(KIT_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(KitProgramTest, WritesTheProgramFolder) {
    testsupport::TempDir dir;
    const KitRun run = RunKit("'" + dir.path() + "/kit'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* file : {"VUV_IR/Setting.set", "default.ini", "FlashDB/7093/Flash.SET",
                             "Config/FullProduction.ini", "Config/PretestOnly.ini",
                             "Config/CopyCompare.ini", "Config/QCOnly.ini",
                             "Firmware/7093/CSSDef.SET", "Firmware/7093/OriginalFW/ISP7093.bin",
                             "Firmware/7093/OriginalFW/BootISP7093.bin", "Quorix/private.pem",
                             "Quorix/libQuorix.so", "Package.pkg", "libMSSHA256DLL.so",
                             "RSAKey/A/public.bin", "RSAKey/C/private.bin"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("kit/" + std::string(file)))) << file;
    }
    // Written as the program's own writes are: CRLF line ends.
    const std::string db = testsupport::TempDir::read(dir / "kit/FlashDB/7093/Flash.SET");
    EXPECT_NE(db.find("[VX7093-DataBase]\r\nA0=B27A_TLC_256Gb_2CE\r\n"), std::string::npos);
}

TEST(KitProgramTest, FailuresSayWhatAndExitNonZero) {
    testsupport::TempDir dir;
    dir.write("blocked", "a file, not a folder");
    const KitRun run = RunKit("'" + dir.path() + "/blocked/kit'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("blocked/kit"), std::string::npos) << run.output;

    const KitRun usage = RunKit("");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage: mastrel-kit"), std::string::npos);

    std::string failure;
    EXPECT_EQ(simkit::WriteSettingsKit(dir / "blocked/kit", &failure), 0);
    EXPECT_FALSE(failure.empty());
}

}  // namespace
