// The real program with nobody at the screen: drawn off screen on a kit folder
// that is damaged the way a factory meets it, it must say each box on
// standard error and end by itself with a non-zero exit, never wait for an
// answer. And one program per folder: a second one is refused at its start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/ini.h"
#include "tests/support/program_run.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramOutcome;

// The exit status of `timeout` when the program had to be stopped.
constexpr int kTimedOut = 124;

class UnattendedRunTest : public ::testing::Test {
  protected:
    void SetUp() override { MakeKit("--rigs --run-options"); }

    void MakeKit(const std::string& options) {
        const ProgramOutcome kit = testsupport::RunCommand(
            std::string("'") + MASTREL_KIT_BINARY + "' '" + kit_ + "' " + options, dir_.path());
        ASSERT_EQ(kit.status, 0) << kit.out << kit.err;
    }

    std::string Read(const std::string& name) const {
        return testsupport::TempDir::read(kit_ + "/" + name);
    }
    void Write(const std::string& name, const std::string& data) const {
        fs::remove(kit_ + "/" + name);
        dir_.write("kit/" + name, data);
    }
    std::string ConfigPath() const { return kit_ + "/Config/FullProduction.ini"; }

    // The program as a factory script starts it, off screen on the healthy rig;
    // args empty for the window.
    ProgramOutcome Run(const std::string& args = "") const {
        return testsupport::RunCommand("cd '" + dir_.path() + "' && MASTREL_HOME='" + kit_ +
                                           "' MASTREL_SIM='" + kit_ +
                                           "/rig-healthy.ini' QT_QPA_PLATFORM=offscreen "
                                           "timeout 150 '" +
                                           MASTREL_BINARY + "' " + args,
                                       dir_.path());
    }

    // Ended by itself with a failure, not waiting for an answer.
    static void ExpectEndedByItself(const ProgramOutcome& o) {
        EXPECT_NE(o.status, kTimedOut) << "still waiting for an answer: " << o.err;
        EXPECT_NE(o.status, 0) << o.err;
        EXPECT_NE(o.status, -1) << "killed: " << o.err;
    }
    // ... and with its box on standard error.
    static void ExpectEndedWithBox(const ProgramOutcome& o, const std::string& box) {
        ExpectEndedByItself(o);
        EXPECT_NE(o.err.find(box), std::string::npos) << "expected " << box << " in:\n" << o.err;
    }

    // Whether text holds a line "[caption] text", as a box is said.
    static bool HasBoxLine(const std::string& text) {
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            const size_t close = line.find("] ");
            if (!line.empty() && line[0] == '[' && close != std::string::npos &&
                close + 2 < line.size()) {
                return true;
            }
            at = end + 1;
        }
        return false;
    }

    // Today's report file under "Log file" whose name ends in suffix.
    std::string DayFile(const std::string& suffix) const {
        for (const auto& entry : fs::directory_iterator(kit_ + "/Log file")) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 8 + suffix.size() && name.substr(8) == suffix) {
                return testsupport::TempDir::read(entry.path().string());
            }
        }
        ADD_FAILURE() << "no day file *" << suffix;
        return {};
    }

    testsupport::TempDir dir_;
    const std::string kit_ = dir_ / "kit";
};

TEST_F(UnattendedRunTest, AMissingFactoryKeyEndsTheStartWithItsBox) {
    fs::remove(kit_ + "/Quorix/private.pem");
    const ProgramOutcome o = Run();
    ExpectEndedWithBox(o, "[WARNNING] Cannot Open " + kit_ + "\\Quorix\\private.pem");
    EXPECT_EQ(o.status, 1);
    // The window closed before its pages came up.
    EXPECT_FALSE(fs::exists(kit_ + "/Log file"));
}

TEST_F(UnattendedRunTest, ADamagedOrTruncatedPackageEndsTheStartWithItsBox) {
    const std::string package = Read("Package.pkg");
    ASSERT_GT(package.size(), 4096u);
    struct Case {
        const char* what;
        std::string data;
        // Beside the status: the package and the check it failed.
        std::string cause;
    };
    std::string flipped = package;
    flipped[flipped.size() / 2] ^= 0x5A;
    const Case cases[] = {
        {"a byte changed", flipped, " failed the signature check: "},
        {"cut in half", package.substr(0, package.size() / 2), " is cut short: "},
        {"cut inside its header", package.substr(0, 100), " is too short: its 100 bytes"},
        {"empty", "", " is too short: its 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("Package.pkg", c.data);
        const ProgramOutcome o = Run();
        ExpectEndedWithBox(o, "[WARNNING] Quorix Decrypt Image is not valid(status = 0x");
        EXPECT_NE(o.err.find(")\n" + kit_ + "\\Package.pkg" + c.cause), std::string::npos) << o.err;
        EXPECT_EQ(o.status, 1);
    }
}

// A folder of the program that Quorix cannot write the package into: the box
// says which file, not only the status.
TEST_F(UnattendedRunTest, AFolderThePackageCannotBeWrittenIntoNamesTheFile) {
    fs::remove_all(kit_ + "/Firmware/7093/OriginalFW");
    Write("Firmware/7093/OriginalFW", "a file where the firmware folder goes");
    const ProgramOutcome o = Run();
    const std::string folder = kit_ + "\\Firmware\\7093\\OriginalFW";
    ExpectEndedWithBox(
        o, "[WARNNING] Quorix Decrypt Image is not valid(status = 0x8)\n" + folder + "\\");
    EXPECT_NE(o.err.find(" could not be written from Package.pkg: its folder " + folder +
                         " cannot be written\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.status, 1);
}

// A tool state file that is not text: said so at the start, instead of a run
// on defaults that blames a missing key.
TEST_F(UnattendedRunTest, ASettingFileThatIsNotTextIsSaidSo) {
    std::string garbage(2048, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    }
    Write("VUV_IR/Setting.set", garbage);
    const ProgramOutcome o = Run();
    ExpectEndedWithBox(
        o, "[ERROR] " + kit_ + "\\VUV_IR\\Setting.set is not a text file (byte 0x07 at offset 0)");
    EXPECT_EQ(o.err.find("LISTNO"), std::string::npos) << o.err;
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(fs::exists(kit_ + "/Log file"));
}

TEST_F(UnattendedRunTest, ATruncatedOrGarbageConfigurationEndsWithoutARun) {
    const std::string config = Read("Config/FullProduction.ini");
    std::string garbage(config.size(), '\0');
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    }
    struct Case {
        const char* what;
        std::string data;
    };
    const Case cases[] = {
        {"cut in half", config.substr(0, config.size() / 2)},
        {"cut after its first lines", config.substr(0, config.find('\n', 40) + 1)},
        {"empty", ""},
        {"garbage bytes", garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("Config/FullProduction.ini", c.data);
        const ProgramOutcome o = Run();
        // Whichever check refuses it says so in a box of its own.
        ExpectEndedByItself(o);
        EXPECT_TRUE(HasBoxLine(o.err)) << o.err;
        // Refused before any drive was touched: no port ran.
        EXPECT_EQ(o.status, 255) << o.err;
        EXPECT_FALSE(fs::exists(kit_ + "/Log file/VX7092_Port1.log"));
        // The drives were there: the end of the run does not say there were none.
        EXPECT_EQ(o.err.find("no drive was found"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("16 drive(s) were found, but no port ran"), std::string::npos)
            << o.err;
    }
}

TEST_F(UnattendedRunTest, TheEndOfTheSerialRangeStopsTheStartsAndLetsTheStartedDrivesFinish) {
    // Three numbers left for sixteen drives.
    ASSERT_EQ(platform::WritePrivateProfileString("TEST", "SERIALBEGIN", "VX2612000001",
                                                  ConfigPath().c_str()),
              1);
    ASSERT_EQ(platform::WritePrivateProfileString("TEST", "SERIALEND", "VX2612000004",
                                                  ConfigPath().c_str()),
              1);
    const ProgramOutcome o = Run();
    ExpectEndedWithBox(o,
                       "[Please check the serial number setting] Caution! Current serial number "
                       "is same as end serial number!");
    // Ports 4 to 16 got no number: failed.
    EXPECT_EQ(o.status, 255) << o.err;
    // No number beyond the end was handed out.
    EXPECT_EQ(testsupport::RawIni::Load(ConfigPath()).GetString("TEST", "SERIALBEGIN"),
              "VX2612000004");
    // The three drives that got theirs were finished, not cut off.
    const std::string report = DayFile("_VRX.txt");
    for (const char* serial : {"VX2612000001", "VX2612000002", "VX2612000003"}) {
        const size_t at = report.find(serial);
        ASSERT_NE(at, std::string::npos) << serial << " in\n" << report;
        const std::string row = report.substr(at, report.find("\r\n", at) - at);
        EXPECT_EQ(row.substr(row.size() - 6), "Pass  ") << row;
    }
}

// --- One program per folder ------------------------------------------------------

// A first program on the kit, started the way an operator starts it (the
// window, no automatic run), so that it keeps the folder until it is killed.
class SecondProgramTest : public UnattendedRunTest {
  protected:
    void SetUp() override { MakeKit("--rigs"); }
    void TearDown() override {
        if (first_ > 0) {
            ::kill(first_, SIGKILL);
            ::waitpid(first_, nullptr, 0);
        }
    }

    void StartFirst() {
        first_ = ::fork();
        if (first_ == 0) {
            ::setenv("MASTREL_HOME", kit_.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const int out = ::open((dir_ / "first.out").c_str(), O_WRONLY | O_CREAT, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(MASTREL_BINARY, MASTREL_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(first_, 0);
        // Its pages make the log folders, after it has taken the folder's
        // lock (a probe of the lock itself could take it from under it).
        ASSERT_FALSE(fs::exists(kit_ + "/Log file"));
        for (int tries = 0; tries < 1200; ++tries) {
            if (fs::is_directory(kit_ + "/Log file/7093")) return;
            ASSERT_EQ(::waitpid(first_, nullptr, WNOHANG), 0)
                << "the first program ended: " << testsupport::TempDir::read(dir_ / "first.out");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the first program never took its folder";
    }
    bool FirstStillRuns() const { return ::waitpid(first_, nullptr, WNOHANG) == 0; }

    pid_t first_ = -1;
};

TEST_F(SecondProgramTest, ASecondProgramOnTheFolderIsRefusedWithItsBox) {
    StartFirst();
    const std::string box =
        "[ERROR] Another Mastrel is already running on the program folder " + kit_ + ".\n";
    const char* const roads[] = {"", "out FullProduction.ini"};
    for (const char* args : roads) {
        SCOPED_TRACE(std::string("arguments: ") + args);
        const ProgramOutcome o = Run(args);
        ExpectEndedWithBox(o, box);
        EXPECT_EQ(o.status, 1);
    }
    // The refused ones built nothing and left the first one alone.
    EXPECT_FALSE(fs::exists(kit_ + "/out"));
    EXPECT_TRUE(FirstStillRuns());

    // A first program that dies without cleaning up leaves the folder free.
    ::kill(first_, SIGKILL);
    ::waitpid(first_, nullptr, 0);
    first_ = -1;
    const ProgramOutcome o = Run("out FullProduction.ini");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(kit_ + "/out/ISP7093.bin"));
}

}  // namespace
