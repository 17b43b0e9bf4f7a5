// The command-line road (in this process and through the real program), the
// failed-port exit mask and the usage text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mass_production_app.h"
#include "app/test_page_run.h"
#include "platform/ini.h"
#include "settings/firmware_set.h"
#include "settings/flash_db.h"
#include "state/run_state.h"
#include "tests/settings/kit_folder.h"
#include "tests/support/hand_kept_file.h"
#include "tests/support/program_run.h"
#include "tests/support/raw_reads.h"

namespace {

using settingstest::KitFolderTest;

// Runs the build inside the test process, which lets a test look at the program's globals
// afterwards as well as at the files in the kit folder.
class CommandLineRoadTest : public KitFolderTest {
  protected:
    // A build sets g_CommandLineMode to 1 for the whole process, so it is cleared here; otherwise
    // the next test would begin in command-line mode.
    void TearDown() override {
        g_CommandLineMode = 0;
        KitFolderTest::TearDown();
    }

    struct Outcome {
        // 1 means success and 0 failure, the reverse of the exit status of the real program.
        int result;
        std::string out;
        std::string err;
    };
    Outcome Generate(const std::string& commandLine) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both streams are captured around this one call. GoogleTest allows one capture of a
        // stream at a time, so both are collected before returning or the next call could not
        // start its own.
        const int result = GenerateFwBinFromConfig(commandLine);
        Outcome o{result, ::testing::internal::GetCapturedStdout(),
                  ::testing::internal::GetCapturedStderr()};
        return o;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    // Expects the four images in the folder to be byte for byte those of the CSS folder. Two empty
    // results would compare equal, so each copy must first prove to have content.
    void ExpectImagesEqualCss(const std::string& folder) const {
        for (const char* name : kFwBinFiles) {
            const std::string copy = Read(folder + "/" + name);
            EXPECT_FALSE(copy.empty()) << name;
            EXPECT_EQ(copy, Read(std::string("CSS/") + name)) << name;
        }
    }
};

TEST_F(CommandLineRoadTest, BuildsTheSetAndCopiesTheFourImages) {
    // The leading blanks and the run of blanks between the words must not become part of a name.
    const Outcome o = Generate("  out   FullProduction.ini");
    EXPECT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.out, "Hello to Generate FW Bin\nGnerate VRX FW bin file success.\n");
    ExpectImagesEqualCss("out");
    EXPECT_EQ(g_CommandLineMode, 1);
    // Nothing of Quorix stays bound or in memory behind the build.
    EXPECT_EQ(g_hQuorixDll, nullptr);
    // An empty first byte means the key text has been wiped from the global buffer, which would
    // otherwise outlive the build.
    EXPECT_EQ(g_PrivateKeyPem[0], '\0');
}

TEST_F(CommandLineRoadTest, AnExistingOutputFolderIsUsedAndItsFilesOverwritten) {
    // One file has the name of an image and one does not: the first must be replaced, while the
    // second shows that the folder isn't emptied beforehand.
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
    // Makes Config/Config a folder, so that "out Config" names something that exists but is no
    // file; a bare existence check would let it through.
    dir_.write("Config/Config/x.ini", "");
    for (const Case& c : cases) {
        const Outcome o = Generate(c.commandLine);
        EXPECT_EQ(o.result, 0) << c.commandLine;
        EXPECT_EQ(o.out, "Hello to Generate FW Bin\n") << c.commandLine;
        EXPECT_EQ(o.err, c.err) << c.commandLine;
        // Neither folder appears, so the configuration is looked up before anything is written.
        EXPECT_FALSE(Exists("CSS")) << c.commandLine;
        EXPECT_FALSE(Exists("out")) << c.commandLine;
    }
}

TEST_F(CommandLineRoadTest, AnOutputFolderThatCannotBeMadeStopsAtTheFirstCopy) {
    // A plain file already holds the name, so no folder can be made there.
    dir_.write("out", "a file where the folder should be");
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "Hello to Generate FW Bin\n");
    // rfind with position 0 tests for a beginning: the message has to start with this text, while
    // the error number after it is left open.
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
    // The name differs from the set's folder in letter case alone and is resolved to that same
    // folder, so the first copy would be of a file onto itself.
    const Outcome o = Generate("css FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err,
              "Can't copy file from .\\CSS\\Shim7093.bin to .\\css\\Shim7093.bin, "
              "s32ErrorCode = 32\n");
    // A copy that opened its target for writing before noticing would have cut the source to
    // nothing; sizes above 1024 show that the set survived.
    for (const char* name : kFwBinFiles) {
        // Made as "css" (the name asked first), found by the set's own name.
        EXPECT_GT(platform::fs::FileSize(dir_.path() + "\\CSS\\" + name), 1024) << name;
    }
}

TEST_F(CommandLineRoadTest, WithoutQuorixNothingIsBuilt) {
    // The configuration and the rest of the kit stay in place, so the failure can come from the
    // missing library alone.
    std::filesystem::remove(dir_ / "Quorix/libQuorix.so");
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Load Quorix DLL fail,Error Code=126"});
    EXPECT_NE(o.err.find("Quorix could not be loaded"), std::string::npos) << o.err;
    EXPECT_FALSE(Exists("CSS"));
    // Checks the image and not the folder, so an output folder left empty would be accepted.
    EXPECT_FALSE(Exists("out/Shim7093.bin"));
}

TEST_F(CommandLineRoadTest, AQuorixWithoutAnExportBuildsNothingAndIsLetGo) {
    const std::filesystem::path library = dir_ / "Quorix/libQuorix.so";
    // Read before the file is overwritten, so the working library can be put back for the second
    // half of the test.
    const std::string good = Read("Quorix/libQuorix.so");
    // The replacement takes the same name, and without overwrite_existing copy_file would fail on
    // the file already there.
    std::filesystem::copy_file(FAKE_QUORIX_NO_UNLOCK, library,
                               std::filesystem::copy_options::overwrite_existing);
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Load Quorix DLL API fail,Error Code=6"});
    EXPECT_NE(o.err.find("Quorix could not be loaded"), std::string::npos) << o.err;
    EXPECT_FALSE(Exists("CSS"));
    // A failed binding must leave neither the library handle nor a function pointer, or a later
    // build could call into a library that has been released.
    EXPECT_EQ(g_hQuorixDll, nullptr);
    EXPECT_EQ(_Quorix_RSA_ISP, nullptr);

    // The next build loads the library afresh, not the half-bound one.
    std::filesystem::remove(library);
    // The bad library is removed first, so the good bytes go into a new file and not into the one
    // that was just loaded.
    dir_.write("Quorix/libQuorix.so", good);
    const Outcome again = Generate("out FullProduction.ini");
    EXPECT_EQ(again.result, 1) << again.err;
    ExpectImagesEqualCss("out");
}

TEST_F(CommandLineRoadTest, WithoutTheFactoryKeyNothingIsBuilt) {
    // The library itself still loads; what is lacking is the key file beside it.
    std::filesystem::remove(dir_ / "Quorix/private.pem");
    const Outcome o = Generate("out FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(Boxes().size(), 1u);
    // Just the beginning is compared, as the rest of the message depends on which file could not
    // be opened.
    EXPECT_EQ(Boxes()[0].rfind("Cannot Open ", 0), 0u) << Boxes()[0];
    EXPECT_FALSE(Exists("CSS"));
}

TEST_F(CommandLineRoadTest, AFailedBuildNeverHandsOutTheImagesOfAnEarlierSet) {
    // Leaves a complete set in the CSS folder. Those older images are what a careless second run
    // could copy.
    ASSERT_EQ(Generate("first FullProduction.ini").result, 1);
    // A firmware piece gone: the set cannot be combined.
    ASSERT_TRUE(std::filesystem::remove(dir_ / "Firmware/7093/OriginalFW/ISP7093.bin"));
    const Outcome o = Generate("second FullProduction.ini");
    EXPECT_EQ(o.result, 0);
    EXPECT_NE(o.err.find("Can't generate the firmware set of FullProduction.ini"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.out.find("success"), std::string::npos);
    // Copying has to depend on this run's build having succeeded and not on images being present,
    // so none may reach the new folder.
    for (const char* name : kFwBinFiles) EXPECT_FALSE(Exists(std::string("second/") + name));
}

// --- The real program --------------------------------------------------------

class ProgramTest : public KitFolderTest {
  protected:
    using Outcome = testsupport::ProgramOutcome;
    // The program's path is put in single quotes so that blanks in it survive. The arguments are
    // joined on as they are, so a test that needs a quoted or empty word writes the quotes itself.
    Outcome Run(const std::string& args) {
        return testsupport::RunCommand(std::string("'") + MASTREL_BINARY + "' " + args,
                                       dir_.path());
    }
};

TEST_F(ProgramTest, BuildsIntoTheOutputFolderAndExitsZero) {
    const Outcome o = Run("out FullProduction.ini");
    // Success is 0 here, where the function called in the process returns 1.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Hello to Generate FW Bin\nGnerate VRX FW bin file success.\n");
    EXPECT_EQ(o.err, "");
    for (const char* name : kFwBinFiles) {
        EXPECT_EQ(Read(std::string("out/") + name), Read(std::string("CSS/") + name)) << name;
    }
}

TEST_F(ProgramTest, EveryFailureExitsNonZeroWithItsMessageOnStandardError) {
    // A file under the name that one case uses as its output folder, so that case gets through the
    // build and fails at the copy.
    dir_.write("blocked", "a file");
    struct Case {
        const char* args;
        const char* err;  // the start of standard error
    };
    const Case cases[] = {
        {"out Missing.ini", "Error!There is no Missing.ini file in ./Config\n"},
        {"blocked FullProduction.ini",
         "Can't copy file from .\\CSS\\Shim7093.bin to .\\blocked\\Shim7093.bin, s32ErrorCode = "},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        // 1 means a run that failed; a command line that can't be understood gives 2.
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
    // Asking for help must not start a build.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS"));
}

// A word missing or too many, an empty name or an option-looking word: the
// usage where errors go and exit 2, before anything is built.
TEST_F(ProgramTest, ABadCommandLinePrintsTheUsageAndExitsTwo) {
    // These cover one word, three words, an unknown option in either place and an empty name in
    // either place.
    for (const char* args :
         {"out", "out FullProduction.ini extra", "a b c", "--rigs FullProduction.ini", "out -x",
          "'' FullProduction.ini", "out ''"}) {
        const Outcome o = Run(args);
        EXPECT_EQ(o.status, 2) << args;
        // Even the greeting is absent, so the words are judged before the build function is
        // entered.
        EXPECT_EQ(o.out, "") << args;
        EXPECT_NE(o.err.find("OUTPUT_FOLDER CONFIG_FILE"), std::string::npos) << args << o.err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS")) << args;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out")) << args;
    }
    // A name that starts with "-" is written as a path.
    const Outcome o = Run("./-out FullProduction.ini");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "-out/MP7093.bin"));
}

TEST_F(ProgramTest, ABadRigFileStopsTheWindowBeforeItOpens) {
    ::setenv("MASTREL_SIM", (dir_ / "no-such-rig.ini").c_str(), 1);
    // Without arguments the program goes for its window, and the rig named in the environment is
    // read before that. The variable is set just around this run, so later programs started by the
    // tests don't inherit it.
    const Outcome o = Run("");
    ::unsetenv("MASTREL_SIM");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("Error!MASTREL_SIM: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("no-such-rig.ini"), std::string::npos) << o.err;
}

// A rig file that reads as something it does not say is refused as a missing
// one is, naming the file, the key and its line, and the range where there is
// one: a misspelt key (the drive would be a plain disk the scan skips), a file
// of no section (random bytes read as a rig of no drive), a size no drive
// holds, and a line that would drop a drive (a misspelt section, a header
// without its brackets, a drive described twice, noise around one header).
TEST_F(ProgramTest, ARigFileThatDoesNotSayWhatItMeansStopsTheWindowBeforeItOpens) {
    struct Case {
        const char* name;
        std::string text;
        // Pieces that must each occur somewhere in the message, so the wording between them is
        // left free.
        std::vector<std::string> said;
    };
    std::string noise;
    // A fixed formula and not a random generator, so a failure can be repeated. It begins 7, 158,
    // 53, and because 151 is odd each block of 256 bytes holds every byte value once.
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 151 + 7) % 256);
    std::string noiseWithAHeader = noise.substr(0, 2048);
    noiseWithAHeader.insert(1000, "\n[Drive0]\n");
    const Case cases[] = {
        {"a misspelt key",
         "[UsbHost0]\nPorts=4\n[Drive0]\nSectors=1000000\nControler=VX7093\nFwState=2\n",
         {"[Drive0] Controler=VX7093 (line 5)", "not a key"}},
        {"random bytes", noise, {"not a rig file"}},
        {"a size past 48-bit addressing",
         "[Drive0]\nController=VX7093\nSectors=18446744073709551615\n",
         {"[Drive0] Sectors=18446744073709551615 (line 3)", "1 to 281474976710656 sectors"}},
        {"a capacity past 48-bit addressing",
         "[Drive0]\nCapacity=200000T\n",
         {"[Drive0] Capacity=200000T (line 2)", "1 to 281474976710656 sectors"}},
        {"a misspelt drive section",
         "[Drive0]\nController=VX7093\n[Drvie1]\nController=VX7093\n",
         {"bad-rig.ini line 3: [Drvie1] is not a section of a rig file"}},
        {"a header without its brackets",
         "[Drive0]\nController=VX7093\nDrive1\nController=VX7093\n",
         {"bad-rig.ini line 3: \"Drive1\" is neither a [section] nor a key=value line"}},
        {"a drive described twice",
         "[Drive0]\nController=VX7093\n[Drive0]\nController=VX7093\n",
         {"bad-rig.ini line 3: [Drive0] is described twice (first at line 1)"}},
        {"noise around one header", noiseWithAHeader, {"bad-rig.ini line 1: "}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below, since they all use the same file name.
        SCOPED_TRACE(c.name);
        dir_.write("bad-rig.ini", c.text);
        ::setenv("MASTREL_SIM", (dir_ / "bad-rig.ini").c_str(), 1);
        const Outcome o = Run("");
        ::unsetenv("MASTREL_SIM");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err.rfind("Error!MASTREL_SIM: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("bad-rig.ini"), std::string::npos) << o.err;
        for (const std::string& text : c.said) {
            EXPECT_NE(o.err.find(text), std::string::npos) << o.err;
        }
    }
}

// --- Arguments as a shell passes them, and where they may lead --------------

TEST(SplitCommandLineTest, WordsAreSplitAsAShellSplitsThem) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    // Quotes may begin inside a word, so a"b c"d is the one word "ab cd". A backslash escapes
    // outside quotes and before a double quote inside them, but is kept as it is inside single
    // quotes. An empty pair of quotes makes an empty word, while a blank line makes no words at
    // all.
    const Case cases[] = {
        {"out FullProduction.ini", {"out", "FullProduction.ini"}},
        {"  out \t  a.ini  ", {"out", "a.ini"}},
        {"\"FW out\" a.ini", {"FW out", "a.ini"}},
        {"'FW out' 'Line 3.ini'", {"FW out", "Line 3.ini"}},
        {"FW\\ out a.ini", {"FW out", "a.ini"}},
        {"\"say \\\"hi\\\"\" x", {"say \"hi\"", "x"}},
        {"'a\\b' x", {"a\\b", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" a.ini", {"", "a.ini"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST_F(CommandLineRoadTest, AQuotedFolderWithBlanksIsOneFolder) {
    const Outcome o = Generate("\"FW out\" FullProduction.ini");
    EXPECT_EQ(o.result, 1) << o.err;
    ExpectImagesEqualCss("FW out");
    // This folder would appear if the name were split at the blank in spite of the quotes.
    EXPECT_FALSE(Exists("FW"));
}

class ProgramPathTest : public ProgramTest {
  protected:
    // Gives a test the value that the kit's file really holds, so expectations follow the file and
    // aren't written out a second time.
    std::string ConfigValue(const char* section, const char* key,
                            const std::string& file = "Config/FullProduction.ini") const {
        return testsupport::RawIni::Load(dir_ / file).GetString(section, key);
    }
    // A copy of the kit's production configuration under another name, with
    // one key changed (nullptr: removed).
    void WriteVariant(const std::string& name, const char* section, const char* key,
                      const char* value) {
        // Starts again from the kit's file on each call, so a variant differs from it by one key
        // even when its name is reused. A failed ASSERT in here leaves just this helper; the
        // calling test goes on with the failure recorded.
        dir_.write("Config/" + name, Read("Config/FullProduction.ini"));
        ASSERT_EQ(platform::WritePrivateProfileString(section, key, value,
                                                      (dir_ / ("Config/" + name)).c_str()),
                  1);
    }
    // Looks for the CSS folder and for the images in "out". An "out" folder without images passes.
    void ExpectNothingBuilt(const std::string& what) {
        EXPECT_FALSE(std::filesystem::exists(dir_ / "CSS")) << what;
        for (const char* name : kFwBinFiles) {
            EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string("out/") + name)))
                << what << ": " << name;
        }
    }
};

TEST_F(ProgramPathTest, AQuotedOutputFolderWithBlanksIsOneNestedFolder) {
    const Outcome o = Run("'FW out/line 3' FullProduction.ini");
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char* name : kFwBinFiles) {
        EXPECT_EQ(Read(std::string("FW out/line 3/") + name), Read(std::string("CSS/") + name))
            << name;
    }
    // "FW" or "line" would appear if the path were split at one of its blanks.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "FW"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "line"));
}

TEST_F(ProgramPathTest, APathThatLeavesTheProgramFolderIsRefused) {
    // A complete configuration, so a refusal can only be about where it lies.
    dir_.write("Outside.ini", Read("Config/FullProduction.ini"));
    const std::filesystem::path home(dir_.path());
    // The neighbour's name begins with the program folder's own name, so a check that merely
    // compared the beginnings of the two paths as text would take it for a place inside.
    const std::string sibling = home.filename().string() + "-escape";
    const std::filesystem::path escaped = home.parent_path() / sibling;
    struct Case {
        std::string args;
        std::string err;
    };
    // The paths leave in different ways: straight up, up after a harmless first folder, from the
    // root with either kind of slash, and "." for the program folder itself, which is not under
    // itself. The last two do the same with the configuration file.
    const Case cases[] = {
        {"../" + sibling + " FullProduction.ini",
         "Error!The output folder ../" + sibling + " is not a folder under the program folder\n"},
        {"'out/../../" + sibling + "' FullProduction.ini",
         "Error!The output folder out/../../" + sibling +
             " is not a folder under the program folder\n"},
        {"/tmp FullProduction.ini",
         "Error!The output folder /tmp is not a folder under the program folder\n"},
        {"'\\out' FullProduction.ini",
         "Error!The output folder \\out is not a folder under the program folder\n"},
        {". FullProduction.ini",
         "Error!The output folder . is not a folder under the program folder\n"},
        {"out ../Outside.ini", "Error!The configuration file ../Outside.ini is not in ./Config\n"},
        {"out /etc/hostname", "Error!The configuration file /etc/hostname is not in ./Config\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_EQ(o.out, "Hello to Generate FW Bin\n") << c.args;
        EXPECT_EQ(o.err, c.err) << c.args;
        ExpectNothingBuilt(c.args);
        EXPECT_FALSE(std::filesystem::exists(escaped)) << c.args;
        std::error_code ec;
        // Removes what a run that did escape would leave, so one failing case can't make the next
        // fail too. The error-code form doesn't throw.
        std::filesystem::remove_all(escaped, ec);
    }
    // Up and down again stays inside: the configuration is found.
    const Outcome o = Run("out ../Config/FullProduction.ini");
    EXPECT_EQ(o.status, 0) << o.err;
}

// The command line takes the flash as the configuration was saved with it
// ([TEST] FLASHDBINFO), whatever the database says today.
TEST_F(ProgramPathTest, TheFlashComesFromTheConfigurationsOwnFlashLine) {
    // Name and line are taken from the configuration before the database is changed; they are the
    // source of the values expected below.
    const std::string name = ConfigValue("TEST", "FLASHNAME");
    const std::string info = ConfigValue("TEST", "FLASHDBINFO");
    ASSERT_FALSE(name.empty());
    ASSERT_FALSE(info.empty());
    // The database has since lost the flash's line.
    const std::string database = dir_ / "FlashDB/7093/Flash.SET";
    // A null value deletes the key, so from here on a lookup by name in the database finds no line
    // to build from.
    ASSERT_EQ(platform::WritePrivateProfileString("VX7093-DataBase", name.c_str(), nullptr,
                                                  database.c_str()),
              1);
    const Outcome o = Run("out FullProduction.ini");
    ASSERT_EQ(o.status, 0) << o.err;

    std::string text = Read("CSS/ISP7093.bin");
    // Copied into unsigned bytes, the form in which ListCssBins takes an image.
    std::vector<uint8_t> isp(text.begin(), text.end());
    std::vector<CssBinRef> bins;
    ASSERT_TRUE(ListCssBins(isp.data(), static_cast<uint32_t>(isp.size()), bins));
    // The type is checked before offsets are applied, since they mean something only inside this
    // kind of piece.
    ASSERT_EQ(bins[0].type, static_cast<uint32_t>(kBinCid));
    // A piece begins with its header, so its data lies at the offset plus the header length.
    const char* cid =
        reinterpret_cast<const char*>(isp.data() + bins[0].offset + bins[0].headerLength);
    std::string storedName(cid + 704, 64);
    // The name fills a field of 64 bytes padded with zeros. The subtraction needs a name of at
    // most 64 characters, as a longer one would wrap around.
    EXPECT_EQ(storedName, name + std::string(64 - name.size(), '\0'));
    // The line follows directly, at 704 + 64 = 768, in a field of 224 bytes: a longer line is cut
    // and a shorter one padded with zeros.
    std::string kept = info.substr(0, 224);
    kept.resize(224, '\0');
    EXPECT_EQ(std::string(cid + 768, 224), kept);

    text = Read("CSS/MP7093.bin");
    std::vector<uint8_t> mp(text.begin(), text.end());
    ASSERT_TRUE(ListCssBins(mp.data(), static_cast<uint32_t>(mp.size()), bins));
    ASSERT_EQ(bins[1].type, static_cast<uint32_t>(kBinMpisp));
    FlashDBRecord expected;
    // The expected record is parsed from the line saved in the configuration, so a match shows
    // that the build used that line.
    ASSERT_EQ(ParseFlashDBInfo(expected, info.c_str(), 0), 0);
    // Record bytes 64 on follow the parameter block; the drive-strength byte
    // (194) is the configuration's own, so it is left out here.
    const uint8_t* record = mp.data() + bins[1].offset + kFlashRecordAt;
    // Compares 130 bytes, record bytes 64 to 193, and stops just before the drive-strength byte.
    EXPECT_EQ(0, std::memcmp(record, expected.bytes + 64, 194 - 64));
}

TEST_F(ProgramPathTest, AConfigurationWithoutTheKeysARunNeedsIsRefused) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // nullptr: the key is removed
    };
    // The flash line appears twice, once removed and once present but empty: both count as lacking
    // and give the same message.
    const Case cases[] = {
        {"TEST", "FLASHDBINFO", nullptr},
        {"TEST", "FLASHDBINFO", ""},
        {"TEST", "FLASHNAME", nullptr},
        {"CID", "WWN16", nullptr},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.section) + " " + c.key;
        WriteVariant("Lacking.ini", c.section, c.key, c.value);
        const Outcome o = Run("out Lacking.ini");
        EXPECT_EQ(o.status, 1) << what;
        EXPECT_EQ(o.out, "Hello to Generate FW Bin\n") << what;
        // The whole message is compared, so a second complaint after the first would fail the
        // test.
        EXPECT_EQ(o.err, "Error!Config\\Lacking.ini lacks [" + std::string(c.section) + "] " +
                             c.key + ", which a run needs\n")
            << what;
        // The keys are checked before the build begins, so not even the CSS folder appears.
        ExpectNothingBuilt(what);
    }
}

// A value its field refuses (a number cut at a letter, a byte past its field,
// a misspelt section) builds nothing: exit 1, the file, line, key, value and
// field said on standard error, no image in the output folder.
TEST_F(ProgramPathTest, AValueItsFieldRefusesBuildsNothing) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* said;
    };
    // A reader that stops at the first letter would take "1e6" as 1. 256 is one past what a byte
    // holds and would wrap to 0. The last case adds a whole section under an unknown name, and the
    // message speaks of the section instead of its key.
    const Case cases[] = {
        {"TEST", "MANUALCAP", "1e6",
         "[TEST] MANUALCAP: \"1e6\" is not a decimal number from 0 to 4294967295"},
        {"TEST", "DRAMTESTLOOP", "256",
         "[TEST] DRAMTESTLOOP: \"256\" is not a decimal number from 0 to 255"},
        {"CID", "RDTHours", "256", "[CID] RDTHours: \"256\" is not a decimal number from 0 to 255"},
        {"QCC", "CheckDiskSize", "1", "[QCC]: is not a section this program reads"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.section) + " " + c.key;
        WriteVariant("Typed.ini", c.section, c.key, c.value);
        const Outcome o = Run("out Typed.ini");
        EXPECT_EQ(o.status, 1) << what;
        EXPECT_NE(o.err.find("Typed.ini has values that can't be used as written"),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        ExpectNothingBuilt(what);
    }
    // The tool state file the build takes its gates from, likewise.
    ASSERT_EQ(platform::WritePrivateProfileString("OPTION", "TIMEOUT", "1e4",
                                                  (dir_ / "VUV_IR/Setting.set").c_str()),
              1);
    // Uses the kit's own configuration, which this test has left alone, so the refusal can only
    // come from the state file.
    const Outcome o = Run("out FullProduction.ini");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("[OPTION] TIMEOUT: \"1e4\" is not a decimal number from 1 to 2147481"),
              std::string::npos)
        << o.err;
    ExpectNothingBuilt("a tool state file with a mistyped time-out");
}

// Files kept by hand in a text editor build as the Windows reader reads
// them (a title line, "#" comments, a key put out of use, a key written twice
// with one value, a Ctrl-Z at the end); a key in a second section of its name,
// which that reader never reads, builds nothing and names both lines.
TEST_F(ProgramPathTest, FilesKeptByHandBuildAndAKeyInASecondSectionIsRefused) {
    // Each of the three files a run reads is altered in place, so the first run has to cope with
    // the editing habits in all of them at once.
    ASSERT_TRUE(testsupport::KeepByHand(dir_ / "Config/FullProduction.ini", "MODELSTRING"));
    ASSERT_TRUE(testsupport::KeepByHand(dir_ / "VUV_IR/Setting.set"));
    ASSERT_TRUE(testsupport::KeepByHand(dir_ / "default.ini"));
    Outcome o = Run("out FullProduction.ini");
    EXPECT_EQ(o.status, 0) << o.err;
    // Accepted without a word: these habits must not even cause a warning.
    EXPECT_EQ(o.err, "");
    for (const char* name : kFwBinFiles) {
        EXPECT_EQ(Read(std::string("out/") + name), Read(std::string("CSS/") + name)) << name;
    }
    // Clears away the good build, as the check at the end would otherwise find its folder and
    // images.
    std::filesystem::remove_all(dir_ / "out");
    std::filesystem::remove_all(dir_ / "CSS");

    std::string text = Read("Config/FullProduction.ini");
    // Goes in before the last character, the Ctrl-Z that ends the file, since text behind that
    // mark would not be read.
    text.insert(text.size() - 1, "[TEST]\r\nMODELSTRING=VX7093 LINE3 SSD\r\n");
    dir_.write("Config/Twice.ini", text);
    const int header = static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
    o = Run("out Twice.ini");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("line " + std::to_string(header + 1) +
                         ": [TEST] MODELSTRING: stands in the second [TEST] at line " +
                         std::to_string(header) +
                         ", which is never read; the [TEST] that is read begins at line 3"),
              std::string::npos)
        << o.err;
    ExpectNothingBuilt("a model name in a second [TEST]");
}

TEST_F(ProgramPathTest, AMalformedFlashLineIsRefusedWithItsLineNumber) {
    std::string info = ConfigValue("TEST", "FLASHDBINFO");
    // Token 8 is a decimal count.
    size_t at = 0;
    // Each round moves past one more comma, so after eight of them the position is at the start of
    // token 8, counted from 0.
    for (int comma = 0; comma < 8; ++comma) at = info.find(',', at) + 1;
    // A letter in front makes the count unreadable as a number while the number of tokens stays
    // the same, so the complaint has to be about this token.
    info.insert(at, "Z");
    WriteVariant("Malformed.ini", "TEST", "FLASHDBINFO", info.c_str());
    const std::string text = Read("Config/Malformed.ini");
    int line = 1;
    // Counts the newlines before the key, starting from 1, and so gets the line number an editor
    // would show.
    for (size_t i = 0; i < text.find("FLASHDBINFO="); ++i) line += text[i] == '\n';
    const Outcome o = Run("out Malformed.ini");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("line " + std::to_string(line) + " of "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Malformed.ini"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("token 8"), std::string::npos) << o.err;
    ExpectNothingBuilt("malformed");
}

// --- The exit mask -------------------------------------------------------------

class PortResultMaskTest : public ::testing::Test {
  protected:
    // The marks are global and count towards the mask, so they are cleared before each test and
    // again after it. The step codes are cleared by the tests themselves.
    void SetUp() override {
        for (auto& mark : PortPassFail) mark = 0;
    }
    void TearDown() override {
        for (auto& mark : PortPassFail) mark = 0;
    }
};

TEST_F(PortResultMaskTest, FailedPortsSetTheirBits) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int32_t>> steps;  // port, step code; others 0
        uint32_t mask;
    };
    std::vector<std::pair<int, int32_t>> allPassed;
    for (int port = 1; port <= 16; ++port) allPassed.push_back({port, 255});
    // Port n has bit n - 1: ports 1 and 3 give 1 + 4 = 5, port 5 gives 0x10 and port 16 gives
    // 0x8000. A code of 255 is a pass and another positive code a failure. When no port has a code
    // the result is a fixed marker instead of 0, but a lone negative code gives 0, so it counts
    // neither as a failure nor as nothing having run.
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
        // Ports a case doesn't list must read as not run, and not keep codes from the case before.
        for (auto& code : PortStepCodes) code = 0;
        // Codes are listed by port number from 1 but stored from index 0. The cast stores a
        // negative code as its unsigned bit pattern, -1 as 0xFFFFFFFF.
        for (auto [port, step] : c.steps) PortStepCodes[port - 1] = static_cast<uint32_t>(step);
        EXPECT_EQ(BuildPortResultMask(), c.mask) << c.what;
    }
}

TEST_F(PortResultMaskTest, APortThatFailedBeforeItsEngineRanCountsAsFailed) {
    for (auto& code : PortStepCodes) code = 0;
    // Port 4's drive did not open: no step code, booked as failed.
    PortPassFail[4] = 2;
    // Port 4 is bit 3, or 8. The marks are indexed by the port number itself, unlike the step
    // codes, which start at 0 for port 1.
    EXPECT_EQ(BuildPortResultMask(), 0x8u);
    PortStepCodes[0] = 255;
    PortPassFail[1] = 1;
    PortStepCodes[1] = 0x31;
    PortPassFail[2] = 2;
    // Port 1 passed, port 2 failed with a step code and a mark, and port 4 still has its mark
    // alone: 2 + 8 = 0xA. Being failed in both tables sets a port's bit once.
    EXPECT_EQ(BuildPortResultMask(), 0xAu);
    EXPECT_EQ(ExitStatusForMask(BuildPortResultMask()), 0xA);
}

TEST(ExitStatusTest, AMaskThatDoesNotFitAByteNeverReadsAsSuccess) {
    EXPECT_EQ(ExitStatusForMask(0), 0);
    EXPECT_EQ(ExitStatusForMask(5), 5);
    EXPECT_EQ(ExitStatusForMask(0x80), 0x80);
    // The system hands just the low eight bits of an exit status to the parent, so 0x100, port 9
    // failing alone, would arrive as 0 and look like success. Masks above 255 therefore become
    // 255.
    EXPECT_EQ(ExitStatusForMask(0x100), 255);
    EXPECT_EQ(ExitStatusForMask(0x12345678), 255);
}

}  // namespace
