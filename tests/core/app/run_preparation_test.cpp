// The run preparation on a Test page over the kit's program folder: run and
// DRAM settings, the PSID file, the package images, the SN changer, the
// bar-code checks, the option warnings, the firmware set and the QC layout.
#include "app/run_preparation.h"

#include <sys/resource.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <filesystem>

#include "app/test_page_scan.h"
#include "settings/quorix_binding.h"
#include "tests/core/app/run_page_fixture.h"
#include "tests/support/raw_reads.h"

namespace {

using runpage::RunPageTest;

// Opens the Test page on the kit's folder before each test and lets a test look at just the
// message boxes its own steps caused. Tests change files or settings, call one preparation
// function, then read the page's run state, the global tables and the boxes.
class PrepTest : public RunPageTest {
  protected:
    void SetUp() override {
        RunPageTest::SetUp();
        if (HasFatalFailure()) return;
        // The page has to be open before anything else, since every helper below works through
        // page_. Boxes shown while it opened are printed if that fails and otherwise skipped by
        // ClearBoxes.
        ASSERT_TRUE(Init()) << ::testing::PrintToString(Boxes());
        ClearBoxes();
    }
    // The configuration made current and shown, as the operator's choice.
    void UseConfig(const std::string& name) {
        // The order matters: the folder is listed again first so that a file the test has just
        // written is known, then the combo is filled, and only then is the name made current and
        // reloaded. The last check proves the combo really shows that configuration.
        ASSERT_EQ(ListConfigIniFiles(), 1);
        page_->FillConfigCombo();
        std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
        page_->ReloadCurrentConfig();
        ASSERT_EQ(page_->control<QComboBox>(tp::IDC_CONFIG_COMBO)->currentText().toStdString(),
                  name);
    }
    // Returns a reference into the live page, not a copy. A test that keeps a reference to the
    // settings therefore sees what a later load writes, as the DRAM checks do.
    RunPreparationState& Prep() { return page_->RunState().prep; }
    // The boxes shown since the last ClearBoxes.
    void ClearBoxes() { seen_ = prompter_.shown().size(); }
    // Copies the prompter's list from the mark onward. With 5 boxes shown and a mark of 3 it gives
    // the last two; the min keeps the start within the list.
    std::vector<ui::ScriptedPrompter::Shown> NewShown() const {
        const auto all = prompter_.shown();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end()};
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& shown : NewShown()) texts.push_back(shown.text);
        return texts;
    }
    // How many boxes the prompter had shown at the last ClearBoxes. The prompter's own list is
    // never emptied, only this mark moves.
    size_t seen_ = 0;
    std::string PsidFile() const { return page_->Paths().psidFile; }
};

// Three different PSIDs of exactly 32 characters, the length the loader demands. The third mixes
// digits with both letter cases, so a change of case on the way through would show.
const std::string kPsidA(32, 'A');
const std::string kPsidB(32, 'B');
const std::string kPsidC = "0123456789abcdef0123456789ABCDEF";

TEST_F(PrepTest, RunSettingsTakeTheirDefaultsFromAnEmptyConfiguration) {
    dir_.write("Config/Empty.ini", "[TEST]\r\n");
    UseConfig("Empty");
    // A leftover value that the load must replace with the default of 600, rather than keep
    // because the file has no TIMEOUT key.
    Prep().settings.TIMEOUT = 77;
    ASSERT_EQ(LoadRunSettings(*page_), 1);
    const PageRunSettings& s = Prep().settings;
    // The production configuration's own defaults, as the firmware set is
    // built with them: a run of ten minutes and no step the file does not ask.
    EXPECT_EQ(s.TIMEOUT, 600);
    EXPECT_STREQ(s.MODELSTRING, "SSD DISK");
    EXPECT_EQ(s.PRETEST, 0);
    EXPECT_EQ(s.DOWNLOADISP, 0);
    EXPECT_EQ(s.COPYCOMPARE, 0);
    EXPECT_EQ(s.CHECKRDT, 0);
    EXPECT_EQ(s.QC, 0);
    EXPECT_EQ(s.WWN16, 0);
    EXPECT_EQ(s.EnLoadPSIDFile, 0);
    EXPECT_EQ(s.flashNameB16B17, 0);
    ASSERT_EQ(LoadDramSettings(*page_), 1);
    for (int v : s.dram) EXPECT_EQ(v, 0);
}

TEST_F(PrepTest, RunSettingsAndDramSettingsComeFromTheConfiguration) {
    // Values differ from the defaults where a default could hide a key that was not read: 900
    // against 600, and a model string other than SSD DISK.
    dir_.write("Config/Mine.ini",
               "[TEST]\r\nTIMEOUT=900\r\nMODELSTRING=FACTORY SSD 512\r\nPRETEST=0\r\n"
               "PRETEST_OPTION=3\r\nDOWNLOADISP=0\r\nQC=0\r\nCOPYCOMPARE=0\r\n"
               "FLASHNAME=MICRON_B17A_TLC\r\nDRAMSetting=1\r\nDRAMSize=5\r\nForceDramECC=1\r\n"
               "[CID]\r\nDoRDT=1\r\nWWN16=0\r\nEnLoadPSIDFile=1\r\nRestrictCH2CE=5\r\nAES=1\r\n"
               "TCG=1\r\n");
    // The PSID file is asked for only where its option is offered.
    SettingFlags.EnableLoadPSID = 1;
    UseConfig("Mine");
    ASSERT_EQ(LoadRunSettings(*page_), 1);
    const PageRunSettings& s = Prep().settings;
    EXPECT_EQ(s.TIMEOUT, 900);
    EXPECT_STREQ(s.MODELSTRING, "FACTORY SSD 512");
    EXPECT_EQ(s.PRETEST, 0);
    EXPECT_EQ(s.PRETEST_OPTION, 3);
    EXPECT_EQ(s.DOWNLOADISP, 0);
    EXPECT_EQ(s.DoRDT, 1);
    EXPECT_EQ(s.WWN16, 0);
    EXPECT_EQ(s.EnLoadPSIDFile, 1);
    // The channel number in the key is the index, so RestrictCH2CE=5 lands in element 2.
    EXPECT_EQ(s.RestrictCE[2], 5);
    EXPECT_EQ(s.TCG, 1);
    // No key sets this flag; it follows from the flash name, which here contains B17.
    EXPECT_EQ(s.flashNameB16B17, 1);
    // The engine's copy of the whole configuration is the same file's.
    EXPECT_EQ(s.options.TIMEOUT, 900);
    // The DRAM keys go to fixed places in one array: DRAMSetting to 0, DRAMSize to 1 and
    // ForceDramECC to 7. The reference s taken above sees them without being fetched again.
    ASSERT_EQ(LoadDramSettings(*page_), 1);
    EXPECT_EQ(s.dram[0], 1);
    EXPECT_EQ(s.dram[1], 5);
    EXPECT_EQ(s.dram[7], 1);
}

// The last key of a configuration may well read 0: success is said apart
// from it, and only the QC settings' failure gives 0.
TEST_F(PrepTest, OnlyAFailingQcLoadRefusesTheRunSettings) {
    dir_.write("Config/LastZero.ini", "[TEST]\r\nQC=0\r\n[CID]\r\nEnCISCOWWN=0\r\n");
    UseConfig("LastZero");
    EXPECT_EQ(LoadRunSettings(*page_), 1);
    // QC is on and its ID table names a file that does not exist, so the QC settings cannot load.
    dir_.write("Config/BadQc.ini",
               "[TEST]\r\nQC=1\r\n[QC]\r\nCheckIDTable=1\r\nCheckIDTableFilePath=missing.bin\r\n");
    UseConfig("BadQc");
    EXPECT_EQ(LoadRunSettings(*page_), 0);
}

TEST_F(PrepTest, PsidFileRoundTrip) {
    dir_.write("psid.txt", kPsidA + "\r\n\r\n" + kPsidB + "\n" + kPsidC + "  \n");
    ASSERT_EQ(LoadPsidFile(*page_), 1) << ::testing::PrintToString(Boxes());
    // 32 characters and the terminating zero.
    char psid[33] = {};
    ASSERT_EQ(TakeNextPsid(*page_, psid), 1);
    EXPECT_EQ(psid, kPsidA);
    ASSERT_EQ(WritePsidFile(*page_), 1);
    // Writing back saves only the PSIDs not yet taken, one to a line with a bare LF, so the empty
    // line and the trailing blanks are gone.
    EXPECT_EQ(Read("psid.txt"), kPsidB + "\n" + kPsidC + "\n");

    // A reload sees only what is left; taking the rest empties the file.
    ASSERT_EQ(LoadPsidFile(*page_), 1);
    ASSERT_EQ(TakeNextPsid(*page_, psid), 1);
    EXPECT_EQ(psid, kPsidB);
    ASSERT_EQ(TakeNextPsid(*page_, psid), 1);
    EXPECT_EQ(psid, kPsidC);
    // An empty list gives 0 and is no error: no box is shown, and the write after it still
    // succeeds with an empty file.
    EXPECT_EQ(TakeNextPsid(*page_, psid), 0);
    ASSERT_EQ(WritePsidFile(*page_), 1);
    EXPECT_EQ(Read("psid.txt"), "");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PrepTest, APsidLineOfTheWrongLengthRefusesTheFile) {
    // A good list is loaded first, so that the last check can tell a cleared list from one that
    // was kept.
    dir_.write("psid.txt", kPsidC + "\n");
    ASSERT_EQ(LoadPsidFile(*page_), 1);
    for (const std::string& wrong : {std::string(31, 'X'), std::string(33, 'X')}) {
        ClearBoxes();
        dir_.write("psid.txt", kPsidA + "\n" + wrong + "\n" + kPsidB + "\n");
        EXPECT_EQ(LoadPsidFile(*page_), 0);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0],
                  "PSID file " + PsidFile() + " line 2 is not 32 characters, please check.");
    }
    char psid[33] = {};
    EXPECT_EQ(TakeNextPsid(*page_, psid), 0)
        << "nothing of the refused file, nor of the earlier list, is handed out";
}

TEST_F(PrepTest, AMissingPsidFileIsSaid) {
    std::filesystem::remove(dir_ / "psid.txt");
    EXPECT_EQ(LoadPsidFile(*page_), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Can't find PSID file - " + PsidFile()});
}

TEST_F(PrepTest, AFailingPsidWriteKeepsTheWholeList) {
    const std::string before = kPsidA + "\n" + kPsidB + "\n" + kPsidC + "\n";
    dir_.write("psid.txt", before);
    ASSERT_EQ(LoadPsidFile(*page_), 1);
    char psid[33] = {};
    ASSERT_EQ(TakeNextPsid(*page_, psid), 1);
    // A disk that fills after a few bytes.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that WritePsidFile can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // 16 bytes is less than a single PSID line of 33, so the 66 bytes left to write cannot fit.
    // Only the soft limit is lowered; keeping the hard one allows the old limit to be put back.
    const struct rlimit small = {16, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int written = WritePsidFile(*page_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal handler are both restored before the first expectation, because the limit
    // holds for every file this process writes.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(written, 0);
    // The file still lists the PSID already taken, so a failed write leaves the old content whole
    // instead of a cut one.
    EXPECT_EQ(Read("psid.txt"), before);
    // Once the disk has room the remainder is written.
    EXPECT_EQ(WritePsidFile(*page_), 1);
    EXPECT_EQ(Read("psid.txt"), kPsidB + "\n" + kPsidC + "\n");
}

TEST_F(PrepTest, PackageImagesFollowTheirFiles) {
    const std::string folder = "File For Linux Tool/RSABin/";
    // Each package gets its own length, 100 to 104 bytes, and its own letter, so a file loaded
    // into the wrong slot shows up by size.
    for (int i = 0; i < 5; ++i)
        dir_.write(folder + kRsaPackageNames[i], std::string(100 + i, 'a' + i));
    LoadRsaPackageBins(*page_);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(RsaPackageSlot(page_->RunState(), i).loaded) << i;
        EXPECT_EQ(RsaPackageSlot(page_->RunState(), i).data.size(), 100u + i) << i;
    }
    // One package grew, one is gone.
    dir_.write(folder + kRsaPackageNames[2], std::string(5000, 'z'));
    std::filesystem::remove(dir_ / (folder + kRsaPackageNames[4]));
    // The second load runs over filled slots. The grown package must have all 5000 bytes, not the
    // 102 from before, and the removed one must lose both its flag and its old bytes.
    LoadRsaPackageBins(*page_);
    const ImageSlot& grown = RsaPackageSlot(page_->RunState(), 2);
    ASSERT_TRUE(grown.loaded);
    EXPECT_EQ(std::string(grown.data.begin(), grown.data.end()), std::string(5000, 'z'));
    EXPECT_FALSE(RsaPackageSlot(page_->RunState(), 4).loaded);
    EXPECT_TRUE(RsaPackageSlot(page_->RunState(), 4).data.empty());
}

TEST_F(PrepTest, SnChangerTablesFromTheToolStateFile) {
    // The keys go into the file the page reads its options from. Drive 1 gets a serial, drive 2 no
    // key and drive 3 an empty value, which are three separate cases below.
    SetOption("SNINDICATOR", "ENSNINDICATOR", "1");
    SetOption("SNINDICATOR", "PHYSICALDRIVE1_SN", "SN0000000000000001");
    SetOption("SNINDICATOR", "PHYSICALDRIVE3_SN", "");
    SetOption("SNINDICATOR", "ENPSIDChange", "1");
    SetOption("SNINDICATOR", "PSID1", kPsidA.c_str());
    SetOption("SNINDICATOR", "PSID2", std::string(31, 'P').c_str());
    SetOption("OPTION", "SkipWWN", "1");
    LoadSnChangerOptions(*page_);
    EXPECT_EQ(SettingFlags.SkipWWN, 1);
    // Marks are indexed by drive number from 1, the serials from 0, so drive 1 has marks[1] and
    // serial[0].
    EXPECT_EQ(g_SnIndicator.marks[1], 1);
    EXPECT_EQ(std::string(g_SnIndicator.serial[0], 18), "SN0000000000000001");
    EXPECT_EQ(g_SnIndicator.marks[2], 0) << "DEFAULT";
    EXPECT_EQ(g_SnIndicator.marks[3], 1);
    // An empty value still counts as given: the drive is marked and its serial becomes 20 blanks.
    // The length is passed explicitly because the field is compared as fixed-width text.
    EXPECT_EQ(std::string(g_SnIndicator.serial[2], 20), std::string(20, ' '));
    // PSID marks do not read like the serial marks. Here 0 goes with a full 32-character PSID, 2
    // with one of the wrong length (31), and 1 with drive 3, for which this test writes no PSID.
    EXPECT_EQ(g_PsidIndicator.marks[1], 0);
    EXPECT_EQ(std::string(g_PsidIndicator.psid[0]), kPsidA);
    EXPECT_EQ(g_PsidIndicator.marks[2], 2);
    EXPECT_EQ(g_PsidIndicator.marks[3], 1);
}

TEST_F(PrepTest, BarcodeChecksNameTheFirstMissingEntry) {
    struct Case {
        const char* name;
        int barcode, barcodeWwn, showPpid, showPsidMsid;
        // Names the table whose entry is blanked; any name other than the first four picks msid.
        const char* emptied;  // entry of port 2 left empty
        const char* box;      // "" when the check passes
    };
    // Serial numbers are checked under the plain bar-code option, the WWN under its own, and PPID
    // and the PSID/MSID pair only when their show options are on too. The rows expecting no box
    // blank an entry whose option is off.
    const Case cases[] = {
        {"serial", 1, 0, 0, 0, "serial", "Port 2 Serial Number is empty in Barcode!"},
        {"wwn", 0, 1, 0, 0, "wwn", "Port 2 WWN is empty in Barcode!"},
        {"wwn not asked", 1, 0, 0, 0, "wwn", ""},
        {"ppid", 0, 1, 1, 0, "ppid", "Port 2 PPID is empty in Barcode!"},
        {"psid", 0, 1, 0, 1, "psid", "Port 2 PSID is empty in Barcode!"},
        {"msid", 0, 1, 0, 1, "msid", "Port 2 MSID is empty in Barcode!"},
        {"bar codes off", 0, 0, 0, 0, "serial", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearBoxes();
        SettingFlags.ENABLEBARCODE = c.barcode;
        SettingFlags.ENABLEBARCODEWWN = c.barcodeWwn;
        SettingFlags.ShowPPID = c.showPpid;
        SettingFlags.ShowBarcodePSIDMSID = c.showPsidMsid;
        ClearBarcodeTables();
        // Fills all entries for three ports, so the one blanked below is the only thing that can
        // fail. The WWN is 13 fixed digits and 3 counted ones, 16 characters in a field of 17.
        for (int i = 0; i < 3; ++i) {
            std::snprintf(g_BarcodeTables.serial[i], 64, "SN%d", i);
            std::snprintf(g_BarcodeTables.wwn[i], 17, "5000000000000%03d", i);
            std::snprintf(g_BarcodeTables.ppid[i], 24, "PPID%d", i);
            std::snprintf(g_BarcodeTables.psid[i], 32, "PSID%d", i);
            std::snprintf(g_BarcodeTables.msid[i], 16, "MSID%d", i);
        }
        const std::string e = c.emptied;
        // Tables count from 0 and ports from 1, so index 1 is port 2, the port the message names.
        char* entry = e == "serial" ? g_BarcodeTables.serial[1]
                      : e == "wwn"  ? g_BarcodeTables.wwn[1]
                      : e == "ppid" ? g_BarcodeTables.ppid[1]
                      : e == "psid" ? g_BarcodeTables.psid[1]
                                    : g_BarcodeTables.msid[1];
        entry[0] = '\0';
        // Ports 1-3 hold cards; port 4 has none and is never asked about.
        std::memset(PortCardFlags, 0, sizeof PortCardFlags);
        // Card flags are indexed by port number, unlike the bar-code tables, so element 0 is left
        // unused here.
        PortCardFlags[1] = PortCardFlags[2] = PortCardFlags[3] = 1;
        const int passed = CheckBarcodeEntries(*page_);
        if (std::string(c.box).empty()) {
            EXPECT_EQ(passed, 1);
            EXPECT_TRUE(NewShown().empty());
        } else {
            EXPECT_EQ(passed, 0);
            ASSERT_EQ(NewShown().size(), 1u);
            EXPECT_EQ(NewShown()[0].text, c.box);
            EXPECT_EQ(NewShown()[0].caption, "WARNING!!");
        }
    }
    // A quick mode needs no bar codes at all.
    SettingFlags.ENABLEBARCODE = 1;
    // With bar codes on and every table empty the check would fail at the first port with a card,
    // so passing shows that the quick mode skips it.
    ClearBarcodeTables();
    SettingFlags.OnlyCheckIfMixedFlash = 1;
    ClearBoxes();
    EXPECT_EQ(CheckBarcodeEntries(*page_), 1);
    EXPECT_TRUE(NewShown().empty());
    ClearBarcodeTables();
    EXPECT_EQ(g_BarcodeTables.wwn[0][0], '\0');
}

TEST_F(PrepTest, OptionConflictsAreEachSaid) {
    SettingFlags.ShowSmartC7Always0Option = 1;
    SettingFlags.RerevuvLog = 1;
    // With the third option off just one conflict remains, so its exact text can be checked.
    // Switching it on raises the count to three boxes, one for each conflict.
    SettingFlags.ShowSmartOption = 0;
    WarnOptionConflicts(*page_);
    ASSERT_EQ(NewShown().size(), 1u);
    EXPECT_EQ(NewShown()[0].caption, "WARNNING");
    EXPECT_EQ(NewShown()[0].text,
              "Setting.set ShowSmartC7Always0Option = 1 and RerevuvLog = 1\n"
              "Please set ShowSmartC7Always0Option = 0");
    ClearBoxes();
    SettingFlags.ShowSmartOption = 1;
    WarnOptionConflicts(*page_);
    EXPECT_EQ(NewShown().size(), 3u);
    ClearBoxes();
    // A fresh record clears every option at once, and no box may be left.
    SettingFlags = SettingFlagsRecord{};
    WarnOptionConflicts(*page_);
    EXPECT_TRUE(NewShown().empty());
}

TEST_F(PrepTest, B16SkipValuesSplitAtCommas) {
    // The text is cut at the comma and each part read as a number: "3,7" sets the flag and puts 3
    // and 7 in the list in that order.
    std::snprintf(SettingFlags.B16MixedSkipValue, sizeof SettingFlags.B16MixedSkipValue, "3,7");
    ParseB16SkipValues();
    EXPECT_EQ(g_B16MixedSkipFlag, 1);
    EXPECT_EQ(g_B16MixedSkipList[0], 3);
    EXPECT_EQ(g_B16MixedSkipList[1], 7);
}

TEST_F(PrepTest, TheKitsConfigurationBuildsItsFirmwareSet) {
    UseConfig("FullProduction");
    // Removing the output folder proves that the three files found afterwards come from this
    // build, and that the build creates the folder itself.
    std::filesystem::remove_all(dir_ / "CSS");
    ASSERT_EQ(GenerateFirmwareSet(*page_), 1) << ::testing::PrintToString(Boxes());
    for (const char* name : {"Shim7093.bin", "MP7093.bin", "ISP7093.bin"})
        EXPECT_FALSE(Read(std::string("CSS/") + name).empty()) << name;
    EXPECT_EQ(Prep().build.configName, "FullProduction");
    EXPECT_FALSE(Prep().build.builtAt.empty());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    // The plain merge Start runs does the same build.
    std::filesystem::remove_all(dir_ / "CSS");
    // The folder is removed again first, or the files of the first build would satisfy the check
    // below.
    ASSERT_EQ(BuildFirmwareBin(*page_), 1) << ::testing::PrintToString(Boxes());
    EXPECT_FALSE(Read("CSS/ISP7093.bin").empty());
}

// With [OPTION] Vavira the build makes the signed packages of the Linux
// tool, and the run loads exactly those.
TEST_F(PrepTest, AVaviraBuildMakesThePackagesTheRunLoads) {
    const std::string setting = dir_ / "VUV_IR/Setting.set";
    SetOption("OPTION", "Vavira", "1");
    // The option is written to the file first and reaches the program through these two loaders.
    // Security startup then has to succeed before the build is asked for signed packages.
    LoadTestPageSetting(setting.c_str());
    LoadMainSetting(setting.c_str());
    ASSERT_EQ(RunSecurityStartup(1), 1) << ::testing::PrintToString(Boxes());
    UseConfig("FullProduction");
    ASSERT_EQ(GenerateFirmwareSet(*page_), 1) << ::testing::PrintToString(Boxes());
    LoadRsaPackageBins(*page_);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kRsaPackageNames[i]);
        // The expected bytes are read from disk after the build and compared whole, so a slot
        // holding another package or a cut one fails.
        const std::string file =
            Read(std::string("File For Linux Tool/RSABin/") + kRsaPackageNames[i]);
        ASSERT_FALSE(file.empty());
        const ImageSlot& slot = RsaPackageSlot(page_->RunState(), i);
        EXPECT_TRUE(slot.loaded);
        EXPECT_EQ(std::string(slot.data.begin(), slot.data.end()), file);
    }
}

TEST_F(PrepTest, ABrokenConfigurationBuildsNothingAndSaysSo) {
    std::string config = Read("Config/FullProduction.ini");
    // The flash name matches no known flash, so the configuration can be selected but not built.
    dir_.write("Config/Broken.ini", "[TEST]\r\nFLASHNAME=NO_SUCH_FLASH\r\n");
    UseConfig("Broken");
    ASSERT_EQ(GenerateFirmwareSet(*page_), 0);
    ASSERT_FALSE(Boxes().empty());
    // Only the last box is compared, as others may come before it. The same failure ends in a
    // different text through each of the two entry points.
    EXPECT_EQ(Boxes().back(), "Generage bin Fail.");
    EXPECT_TRUE(Prep().build.configName.empty());
    ClearBoxes();
    EXPECT_EQ(BuildFirmwareBin(*page_), 0);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "Merge bin Fail.");
}

TEST_F(PrepTest, QcLayoutPutsTheQcButtonInStartsPlace) {
    // The eFuse box is shown and ticked first; otherwise finding it hidden and unticked afterwards
    // would prove nothing.
    page_->Show(tp::IDC_PROGRAM_EFUSE, true);
    page_->Check(tp::IDC_PROGRAM_EFUSE, true);
    // A copy taken before the layout changes, to compare the QC button's new place with.
    const QRect startPlace = page_->control(tp::IDC_START)->geometry();
    ArrangeQcLayout(*page_);
    EXPECT_TRUE(page_->control(tp::IDC_START)->isHidden());
    EXPECT_FALSE(page_->control(tp::IDC_QC)->isHidden());
    EXPECT_EQ(page_->control(tp::IDC_QC)->geometry(), startPlace);
    EXPECT_TRUE(page_->control(tp::IDC_PROGRAM_EFUSE)->isHidden());
    EXPECT_FALSE(page_->IsChecked(tp::IDC_PROGRAM_EFUSE));
}

TEST_F(PrepTest, QcStartIsRefusedDuringARunAndWithoutAConfiguration) {
    // Stands in for a run in progress. The press must stop at this check, before it looks at the
    // configuration or the images.
    g_MPRunning = 1;
    OnButtonQcStart(*page_);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Thread is running"});
    g_MPRunning = 0;
    ClearBoxes();
    // Index -1 leaves the combo with no selection. The refusal must leave neither the running flag
    // nor the run clock set.
    page_->control<QComboBox>(tp::IDC_CONFIG_COMBO)->setCurrentIndex(-1);
    OnButtonQcStart(*page_);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please selected one List No. First"});
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
}

TEST_F(PrepTest, QcStartLoadsTheImagesAndTheRunSettingsThenRuns) {
    // With no image folder the first image to be opened, the shim, fails. A single box shows that
    // the press stops there and does not go on to the other two.
    std::filesystem::remove_all(dir_ / "CSS");
    OnButtonQcStart(*page_);
    ASSERT_EQ(NewShown().size(), 1u);
    EXPECT_EQ(NewShown()[0].text, "Open Shim file fail");
    EXPECT_EQ(NewShown()[0].caption, "ERROR");
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_EQ(g_MPRunning.load(), 0);

    ClearBoxes();
    for (const char* name : {"Shim7093.bin", "MP7093.bin", "ISP7093.bin"})
        dir_.write(std::string("CSS/") + name, "image");
    // A marker value that the start has to overwrite. Were the engine's copy of the options not
    // reloaded, the comparison with the file's TIMEOUT below would find -7.
    Prep().settings.options.TIMEOUT = -7;
    OnButtonQcStart(*page_);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_EQ(g_MPRunning.load(), 1);
    // The ports copy the images and every run setting from the page.
    for (const ImageSlot* slot :
         {&page_->RunState().shim, &page_->RunState().mpisp, &page_->RunState().isp}) {
        EXPECT_TRUE(slot->loaded);
        EXPECT_EQ(std::string(slot->data.begin(), slot->data.end()), "image");
    }
    // Reads the file by a separate reader, so the expected values do not come from the loader
    // being tested.
    const testsupport::RawIni config = testsupport::RawIni::Load(page_->ConfigPath());
    EXPECT_EQ(std::string(Prep().settings.MODELSTRING),
              config.GetString("TEST", "MODELSTRING", "SSD DISK"));
    EXPECT_EQ(Prep().settings.options.TIMEOUT, config.GetInt("TEST", "TIMEOUT", 1));

    // Pressed again while its run goes on, it stops that run.
    OnButtonQcStart(*page_);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    // A second press ends the QC run and stops its clock at once, but leaves the running flag at
    // 1.
    EXPECT_FALSE(page_->RunState().qcRunActive);
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    EXPECT_EQ(g_MPRunning.load(), 1) << "the run still ends by its end-of-run check";
}

// The QC button refuses a configuration that lacks a key a run needs as
// Start does, before it would blame WWN.ini for a WWN16 the file never set.
TEST_F(PrepTest, QcStartRefusesAConfigurationLackingARunKey) {
    UseConfig("FullProduction");
    // The images are in place, so the missing key is the only thing left to refuse.
    for (const char* name : {"Shim7093.bin", "MP7093.bin", "ISP7093.bin"})
        dir_.write(std::string("CSS/") + name, "image");
    // A null value deletes the key, which is not the same as setting it to 0.
    ASSERT_EQ(
        platform::WritePrivateProfileString("CID", "WWN16", nullptr, page_->ConfigPath().c_str()),
        1);
    OnButtonQcStart(*page_);
    ASSERT_EQ(NewShown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(NewShown()[0].text,
              "Config\\FullProduction.ini lacks [CID] WWN16, which a run needs");
    EXPECT_EQ(NewShown()[0].caption, "ERROR");
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));

    ClearBoxes();
    // With the key back and set to 1 the press gets past the missing-key check and stops at the
    // WWN file instead, which shows the order of the two.
    ASSERT_EQ(platform::WritePrivateProfileString("CID", "WWN16", "1", page_->ConfigPath().c_str()),
              1);
    OnButtonQcStart(*page_);
    ASSERT_EQ(NewShown().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(NewShown()[0].text, "Please Check the WWN.ini file!");
    EXPECT_EQ(g_MPRunning.load(), 0);
}

// The QC button expects what Start's build writes for the configuration's
// flash: a flash the database lacks builds nothing, and the QC says so
// rather than judge drives by values no build wrote.
TEST_F(PrepTest, QcStartRefusesAConfigurationWhoseFlashTheDatabaseLacks) {
    for (const char* name : {"Shim7093.bin", "MP7093.bin", "ISP7093.bin"})
        dir_.write(std::string("CSS/") + name, "image");
    // The name is replaced in the selected configuration after the page has opened, so the press
    // itself has to read the file again to notice it.
    ASSERT_EQ(platform::WritePrivateProfileString("TEST", "FLASHNAME", "NoSuchFlash_TLC",
                                                  page_->ConfigPath().c_str()),
              1);
    OnButtonQcStart(*page_);
    ASSERT_EQ(NewShown().size(), 1u) << ::testing::PrintToString(Boxes());
    // Looks for the part that names the flash, so the rest of the message may vary.
    EXPECT_NE(NewShown()[0].text.find("Can't find flash information for NoSuchFlash_TLC"),
              std::string::npos)
        << NewShown()[0].text;
    EXPECT_EQ(NewShown()[0].caption, "ERROR");
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->RunState().qcRunActive);
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
}

// The page keeps handling events while a scan reads the drives; a QC press
// then must not start ports on the half-filled tables of that scan, nor one
// before any scan has found the drives.
TEST_F(PrepTest, TheQcButtonWaitsForAFinishedScan) {
    for (const char* name : {"Shim7093.bin", "MP7093.bin", "ISP7093.bin"})
        dir_.write(std::string("CSS/") + name, "image");
    LoadRig(HealthyDrive(0, "LatencyMicros=20000\n"));
    auto* qc = page_->control<QAbstractButton>(tp::IDC_QC);
    // The images and the drive are ready, so only the absence of a scan holds this press back.
    qc->click();
    EXPECT_EQ(g_MPRunning.load(), 0) << "no scan yet";
    EXPECT_EQ(SettingFlags.QCTestOnly, 0);
    bool pressedDuringScan = false;
    // The timer is queued before the scan begins and can fire only when the scan lets events
    // through. It notes whether the scan was running at that moment, since a press outside it
    // would test nothing.
    QTimer::singleShot(0, page_.get(), [&] {
        pressedDuringScan = g_TestPageScan.running.load() == 1;
        qc->click();
    });
    OnButtonScanusb(*page_);
    ASSERT_TRUE(pressedDuringScan);
    EXPECT_EQ(g_MPRunning.load(), 0);
    EXPECT_FALSE(page_->timerActive(tp::kTimerRunClock));
    // The refused press did not disturb the scan: it finished and found the card on port 1.
    EXPECT_EQ(PortCardFlags[1], 1);

    // After the scan the same press runs the QC-only sequence.
    qc->click();
    // Set only now. It was still 0 after the first refused press, so a refusal does not switch the
    // page to QC only.
    EXPECT_EQ(SettingFlags.QCTestOnly, 1);
    EXPECT_TRUE(page_->IsChecked(tp::IDC_QC_TEST_ONLY));
    EXPECT_EQ(g_MPRunning.load(), 1);
    EXPECT_TRUE(page_->timerActive(tp::kTimerRunClock));
}

}  // namespace
