// The command-line road (in this process and through the real program), the
// failed-port exit mask and the usage text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/mass_production_app.h"
#include "app/shell_globals.h"
#include "app/test_page_run.h"
#include "platform/ini.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/program_run.h"

namespace {

using settingstest::KitFolderTest;

class CommandLineRoadTest : public KitFolderTest {
  protected:
    void TearDown() override {
        g_CommandLineMode = 0;
        KitFolderTest::TearDown();
    }

    struct Outcome {
        int result;
        std::string out;
        std::string err;
    };
    Outcome Generate(const std::string& commandLine) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int result = GenerateFwBinFromConfig(commandLine);
        Outcome o{result, ::testing::internal::GetCapturedStdout(),
                  ::testing::internal::GetCapturedStderr()};
        return o;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    void ExpectImagesEqualCss(const std::string& folder) const {
        for (const char* name : kFwBinFiles) {
            const std::string copy = Read(folder + "/" + name);
            EXPECT_FALSE(copy.empty()) << name;
            EXPECT_EQ(copy, Read(std::string("CSS/") + name)) << name;
        }
    }
};

TEST_F(CommandLineRoadTest, BuildsTheSetAndCopiesTheFourImages) {
    const Outcome o = Generate("  out   FullProduction.ini");
    EXPECT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.out, "Hello to Generate FW Bin\nGnerate VRX FW bin file success.\n");
    ExpectImagesEqualCss("out");
    EXPECT_EQ(g_CommandLineMode, 1);
    // Nothing of Quorix stays bound or in memory behind the build.
    EXPECT_EQ(g_hQuorixDll, nullptr);
    EXPECT_EQ(g_PrivateKeyPem[0], '\0');
}

TEST_F(CommandLineRoadTest, AnExistingOutputFolderIsUsedAndItsFilesOverwritten) {
    dir_.write("out/MP7093.bin", "stale");
    dir_.write("out/notes.txt", "kept");
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 1) << o.err;
    ExpectImagesEqualCss("out");
    EXPECT_EQ(Read("out/notes.txt"), "kept");
}

TEST_F(CommandLineRoadTest, AMissingConfigurationBuildsNothing) {
    struct Case {
        const char* commandLine;
        const char* err;
    };
    const Case cases[] = {
        {"out Missing.ini", "Error!There is no Missing.ini file in ./Config\n"},
        // The name is the file's own: without its extension it is not there.
        {"out FullProduction", "Error!There is no FullProduction file in ./Config\n"},
        {"out Config", "Error!There is no Config file in ./Config\n"},
        {"out", "Error!There is no configuration file name after the output folder\n"},
    };
    dir_.write("Config/Config/x.ini", "");
    for (const Case& c : cases) {
        const Outcome o = Generate(c.commandLine);
        EXPECT_EQ(o.result, 0) << c.commandLine;
        EXPECT_EQ(o.out, "Hello to Generate FW Bin\n") << c.commandLine;
        EXPECT_EQ(o.err, c.err) << c.commandLine;
        EXPECT_FALSE(Exists("CSS")) << c.commandLine;
        EXPECT_FALSE(Exists("out")) << c.commandLine;
    }
}

TEST_F(CommandLineRoadTest, AnOutputFolderThatCannotBeMadeStopsAtTheFirstCopy) {
    dir_.write("out", "a file where the folder should be");
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "Hello to Generate FW Bin\n");
    EXPECT_EQ(o.err.rfind("Can't copy file from .\\CSS\\Shim7093.bin to .\\out\\Shim7093.bin, "
                          "s32ErrorCode = ",
                          0),
              0u)
        << o.err;
    // One line: the remaining files are not tried.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    // The set itself was built.
    EXPECT_TRUE(Exists("CSS/SelfTest7093.bin"));
}

TEST_F(CommandLineRoadTest, TheSetFolderItselfAsOutputLeavesTheSetWhole) {
    const Outcome o = Generate("css FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err,
              "Can't copy file from .\\CSS\\Shim7093.bin to .\\css\\Shim7093.bin, "
              "s32ErrorCode = 32\n");
    for (const char* name : kFwBinFiles) {
        // Made as "css" (the name asked first), found by the set's own name.
        EXPECT_GT(platform::fs::FileSize(dir_.path() + "\\CSS\\" + name), 1024) << name;
    }
}

TEST_F(CommandLineRoadTest, WithoutQuorixNothingIsBuilt) {
    std::filesystem::remove(dir_ / "Quorix/libQuorix.so");
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Load Quorix DLL fail,Error Code=126"});
    EXPECT_NE(o.err.find("Quorix could not be loaded"), std::string::npos) << o.err;
    EXPECT_FALSE(Exists("CSS"));
    EXPECT_FALSE(Exists("out/Shim7093.bin"));
}

TEST_F(CommandLineRoadTest, AQuorixWithoutAnExportBuildsNothingAndIsLetGo) {
    const std::filesystem::path library = dir_ / "Quorix/libQuorix.so";
    const std::string good = Read("Quorix/libQuorix.so");
    std::filesystem::copy_file(FAKE_QUORIX_NO_UNLOCK, library,
                               std::filesystem::copy_options::overwrite_existing);
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Load Quorix DLL API fail,Error Code=6"});
    EXPECT_NE(o.err.find("Quorix could not be loaded"), std::string::npos) << o.err;
    EXPECT_FALSE(Exists("CSS"));
    EXPECT_EQ(g_hQuorixDll, nullptr);
    EXPECT_EQ(_Quorix_RSA_ISP, nullptr);

    // The next build loads the library afresh, not the half-bound one.
    std::filesystem::remove(library);
    dir_.write("Quorix/libQuorix.so", good);
    const Outcome again = Generate("out FullProduction.ini");
    EXPECT_EQ(again.result, 1) << again.err;
    ExpectImagesEqualCss("out");
}

TEST_F(CommandLineRoadTest, WithoutTheFactoryKeyNothingIsBuilt) {
    std::filesystem::remove(dir_ / "Quorix/private.pem");
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("Cannot Open ", 0), 0u) << Boxes()[0];
    EXPECT_FALSE(Exists("CSS"));
}

TEST_F(CommandLineRoadTest, AFailedBuildNeverHandsOutTheImagesOfAnEarlierSet) {
    ASSERT_EQ(Generate("first FullProduction.ini").result, 1);
    ASSERT_EQ(platform::WritePrivateProfileString("TEST", "FLASHNAME", "NoSuchFlash",
                                                  (dir_ / "Config/FullProduction.ini").c_str()),
              1);
    const Outcome o = Generate("second FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_NE(o.err.find("Can't generate the firmware set of FullProduction.ini"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.out.find("success"), std::string::npos);
    for (const char* name : kFwBinFiles) EXPECT_FALSE(Exists(std::string("second/") + name));
}

// --- The real program --------------------------------------------------------

class ProgramTest : public KitFolderTest {
  protected:
    using Outcome = testsupport::ProgramOutcome;
    Outcome Run(const std::string& args) {
        return testsupport::RunCommand(std::string("'") + MASTREL_BINARY + "' " + args,
                                       dir_.path());
    }
};

TEST_F(ProgramTest, BuildsIntoTheOutputFolderAndExitsZero) {
    const Outcome o = Run("out FullProduction.ini");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Hello to Generate FW Bin\nGnerate VRX FW bin file success.\n");
    EXPECT_EQ(o.err, "");
    for (const char* name : kFwBinFiles) {
        EXPECT_EQ(Read(std::string("out/") + name), Read(std::string("CSS/") + name)) << name;
    }
}

TEST_F(ProgramTest, EveryFailureExitsNonZeroWithItsMessageOnStandardError) {
    dir_.write("blocked", "a file");
    struct Case {
        const char* args;
        const char* err;  // the start of standard error
    };
    const Case cases[] = {
        {"out Missing.ini", "Error!There is no Missing.ini file in ./Config\n"},
        {"out", "Error!There is no configuration file name after the output folder\n"},
        {"blocked FullProduction.ini",
         "Can't copy file from .\\CSS\\Shim7093.bin to .\\blocked\\Shim7093.bin, s32ErrorCode = "},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_EQ(o.out, "Hello to Generate FW Bin\n") << c.args;
        EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << c.args << ": " << o.err;
    }
}

TEST_F(ProgramTest, HelpPrintsTheUsage) {
    const Outcome o = Run("--help");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("OUTPUT_FOLDER CONFIG_FILE"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Config folder"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
}

TEST_F(ProgramTest, ABadRigFileStopsTheWindowBeforeItOpens) {
    ::setenv("MASTREL_SIM", (dir_ / "no-such-rig.ini").c_str(), 1);
    const Outcome o = Run("");
    ::unsetenv("MASTREL_SIM");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("Error!MASTREL_SIM: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("no-such-rig.ini"), std::string::npos) << o.err;
}

// --- The exit mask -------------------------------------------------------------

class PortResultMaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < kMaxPorts; ++i) saved_[i] = PortStepCodes[i].load();
        for (auto& mark : PortPassFail) mark = 0;
    }
    void TearDown() override {
        for (int i = 0; i < kMaxPorts; ++i) PortStepCodes[i] = saved_[i];
        for (auto& mark : PortPassFail) mark = 0;
    }
    uint32_t saved_[kMaxPorts] = {};
};

TEST_F(PortResultMaskTest, FailedPortsSetTheirBits) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int32_t>> steps;  // port, step code; others 0
        uint32_t mask;
    };
    std::vector<std::pair<int, int32_t>> allPassed;
    for (int port = 1; port <= 16; ++port) allPassed.push_back({port, 255});
    const Case cases[] = {
        {"all passed", allPassed, 0},
        {"ports 1 and 3 failed", {{1, 0x40}, {2, 255}, {3, 240}, {4, 255}}, 5},
        {"none ran", {}, 0x12345678},
        {"255 passes", {{7, 255}}, 0},
        {"negative is not set", {{2, -1}, {5, 0x23}}, 0x10},
        {"only a negative code ran", {{9, -5}}, 0},
        {"port 16 failed", {{16, 1}}, 0x8000},
    };
    for (const Case& c : cases) {
        for (auto& code : PortStepCodes) code = 0;
        for (auto [port, step] : c.steps) PortStepCodes[port - 1] = static_cast<uint32_t>(step);
        EXPECT_EQ(BuildPortResultMask(), c.mask) << c.what;
    }
}

TEST_F(PortResultMaskTest, APortThatFailedBeforeItsEngineRanCountsAsFailed) {
    for (auto& code : PortStepCodes) code = 0;
    // Port 4's drive did not open: no step code, booked as failed.
    PortPassFail[4] = 2;
    EXPECT_EQ(BuildPortResultMask(), 0x8u);
    PortStepCodes[0] = 255;
    PortPassFail[1] = 1;
    PortStepCodes[1] = 0x31;
    PortPassFail[2] = 2;
    EXPECT_EQ(BuildPortResultMask(), 0xAu);
    EXPECT_EQ(ExitStatusForMask(BuildPortResultMask()), 0xA);
}

TEST(ExitStatusTest, AMaskThatDoesNotFitAByteNeverReadsAsSuccess) {
    EXPECT_EQ(ExitStatusForMask(0), 0);
    EXPECT_EQ(ExitStatusForMask(5), 5);
    EXPECT_EQ(ExitStatusForMask(0x80), 0x80);
    EXPECT_EQ(ExitStatusForMask(0x100), 255);
    EXPECT_EQ(ExitStatusForMask(0x12345678), 255);
}

}  // namespace
