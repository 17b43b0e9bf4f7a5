// The Test page commanded by a fixture over a pseudo-terminal: its COM
// controls, the fixture's texts, a whole run it starts, and the power-off
// of a port that timed out.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "app/fixture_link.h"
#include "app/plc_link.h"
#include "devio/device_info.h"
#include "settings/firmware_set.h"
#include "sim/fixture/fixture_double.h"
#include "sim/kit/firmware_kit.h"
#include "state/fixture_state.h"
#include "tests/core/app/run_fixture.h"
#include "tests/core/engine/signed_images.h"
#include "tests/support/raw_reads.h"

namespace runtest {
namespace {

class FixtureRunTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        ASSERT_TRUE(fixture_.Open());
        ::setenv("MASTREL_COM3", fixture_.DevicePath().c_str(), 1);
        ::setenv("MASTREL_DRIVES", (dir_ / "drives").c_str(), 1);
        // Short read windows, so that each text is taken at once.
        g_PLCLink.timeouts = {65535, 1, 30, 20, 10};
        SetDefault("ENABLEPLCSHOW", "1");
        SetDefault("COMPORTIDX", "2");
    }
    void TearDown() override {
        if (page_) page_->CloseFixtureLink();
        g_PLCLink.Close();
        g_PLCLink.timeouts = {65535, 20, 10, 20, 10};
        ::unsetenv("MASTREL_COM3");
        ::unsetenv("MASTREL_DRIVES");
        RunTest::TearDown();
    }
    void SetDefault(const char* key, const char* value) {
        testpage::WriteKey(dir_ / "default.ini", "EXTRA", key, value);
    }
    std::string DefaultValue(const char* key) const {
        return std::to_string(
            testsupport::GetPrivateProfileInt("EXTRA", key, -1, (dir_ / "default.ini").c_str()));
    }
    // Presses the COM check box as the operator does.
    void ClickComCheck() {
        static_cast<QAbstractButton*>(page_->control(tp::IDC_COM_CHECK))->click();
    }
    // Pumps the page's events until done() or a ceiling.
    template <class Done>
    bool PumpUntil(Done done, int ceilingMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (done()) return true;
        }
        return false;
    }
    // Sends a text and waits until the page has handled it.
    void FixtureSays(const std::string& text) {
        const uint64_t before = g_PLCLink.TextsHanded();
        fixture_.Send(text);
        EXPECT_TRUE(PumpUntil([&] { return g_PLCLink.TextsHanded() > before; })) << text;
    }

    sim::FixtureDouble fixture_;
};

TEST_F(FixtureRunTest, TheComControlsOpenAndCloseTheLinkAndKeepTheirSettings) {
    Init();
    auto* combo = page_->control<QComboBox>(tp::IDC_COM_COMBO);
    ASSERT_TRUE(combo);
    EXPECT_FALSE(page_->control(tp::IDC_COM_CHECK)->isHidden()) << "ENABLEPLCSHOW shows them";
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_FALSE(g_PLCLink.IsOpen()) << "ENABLECOMPORT is off";

    ClickComCheck();
    EXPECT_EQ(DefaultValue("ENABLECOMPORT"), "1");
    EXPECT_TRUE(g_PLCLink.IsOpen());
    EXPECT_EQ(g_Fixture.comOpen.load(), 1);
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(4), "Connecting");
    EXPECT_TRUE(combo->isEnabled());

    // The link really carries the fixture's texts to the page.
    FixtureSays("@LOT7+");
    EXPECT_TRUE(fixture_.WaitFor("@LOT7+", 5000));

    combo->setCurrentIndex(5);
    EXPECT_EQ(DefaultValue("COMPORTIDX"), "5");

    ClickComCheck();
    EXPECT_EQ(DefaultValue("ENABLECOMPORT"), "0");
    EXPECT_FALSE(g_PLCLink.IsOpen());
    EXPECT_EQ(g_Fixture.comOpen.load(), 0);
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(4), "");
    EXPECT_FALSE(combo->isEnabled());
}

TEST_F(FixtureRunTest, APortThatDoesNotOpenShowsDisConnected) {
    SetDefault("COMPORTIDX", "4");  // COM 5: no such line
    ::setenv("MASTREL_COM5", "/nonexistent/tty", 1);
    Init();
    ClickComCheck();
    ::unsetenv("MASTREL_COM5");
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(4), "DisConnected");
    EXPECT_EQ(g_Fixture.comOpen.load(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"PLC: Open Com 5 Error"}));
}

TEST_F(FixtureRunTest, TheLinkOpensAtStartWhenEnabledAndClosesWithThePage) {
    SetDefault("ENABLECOMPORT", "1");
    Init();
    EXPECT_TRUE(g_PLCLink.IsOpen());
    EXPECT_EQ(page_->StatusBarCtrl()->paneText(4), "Connecting");
    page_->CloseFixtureLink();
    EXPECT_FALSE(g_PLCLink.IsOpen()) << "closed, not opened again for a page that goes";
    EXPECT_EQ(g_Fixture.comOpen.load(), 0);
}

TEST_F(FixtureRunTest, SeatAndStartTestRunTheSeatedPortToItsResult) {
    AddDrive(1);
    SetDefault("ENABLECOMPORT", "1");
    Init();
    ASSERT_TRUE(g_PLCLink.IsOpen());
    FixtureSays("#NEXT%");
    EXPECT_EQ(g_Fixture.ready[1].load(), 1);
    FixtureSays("START_TEST");
    FixtureSays("START_TEST");  // the same start, not a second one
    ASSERT_TRUE(PumpUntil([] { return g_MPRunning.load() != 0; })) << "the fixture started no run";
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortPassFail[1].load(), 1);
    for (const std::string& box : Boxes())
        EXPECT_EQ(box.find("Thread is running"), std::string::npos);
    EXPECT_EQ(RowStatus(1).rfind("Pass!", 0), 0u) << RowStatus(1);
    EXPECT_EQ(PortResultMark(1), 0);
    EXPECT_EQ(g_Fixture.ready[1].load(), 0) << "the start took the mark";
    EXPECT_EQ(fixture_.Count("POWEROFF"), 0);
}

TEST_F(FixtureRunTest, AStartTestWithAMissingDriveWaitsForTheTimersAndThenRuns) {
    SetDefault("ENABLECOMPORT", "1");
    Init();
    FixtureSays("#NEXT%");
    FixtureSays("START_TEST");
    EXPECT_EQ(g_MPRunning.load(), 0) << "port 1 is seated but its drive is not seen yet";
    EXPECT_TRUE(page_->timerActive(tp::kTimerFixtureStart));
    EXPECT_TRUE(page_->timerActive(tp::kTimerFixtureWait));
    EXPECT_EQ(page_->timerInterval(tp::kTimerFixtureWait), 20000);

    // Still missing at the poll: it waits on.
    FixtureStartTimer(*page_, tp::kTimerFixtureStart);
    EXPECT_TRUE(page_->timerActive(tp::kTimerFixtureStart));

    // The drive arrives; the next poll scans and starts.
    AddDrive(1);
    page_->scanHandler = [] { MarkFound(1); };
    FixtureStartTimer(*page_, tp::kTimerFixtureStart);
    EXPECT_FALSE(page_->timerActive(tp::kTimerFixtureStart));
    EXPECT_FALSE(page_->timerActive(tp::kTimerFixtureWait));
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortPassFail[1].load(), 1);
}

TEST_F(FixtureRunTest, ThePortsTimeOutSwitchesTheFixtureOff) {
    AddDrive(1, Healthy(), [] {
        sim::DriveFaults faults;
        faults.senseOpcode = 0x00;
        faults.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
        return faults;
    }());
    SetDefault("ENABLECOMPORT", "1");
    Init();
    SetEngineSleep(nullptr);
    page_->RunState().portTimeoutMs = 300;
    FixtureSays("#NEXT%");
    FixtureSays("START_TEST");
    ASSERT_TRUE(PumpUntil([] { return g_MPRunning.load() != 0; })) << "the fixture started no run";
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_TRUE(fixture_.WaitFor("POWEROFF", 5000));
    EXPECT_EQ(fixture_.Count("POWEROFF"), 1);
}

TEST_F(FixtureRunTest, TheFixturesTextsAndWhatThePageAnswers) {
    SetDefault("ENABLECOMPORT", "1");
    Init();
    ASSERT_TRUE(g_PLCLink.IsOpen());
    std::filesystem::create_directories(dir_ / "drives/C");
    std::ofstream(dir_ / "drives/C/Line2.ini") << "[TEST]\r\nFLASHNAME=X\r\n";
    // An older copy of a name the fixture asks for, with no source.
    std::ofstream(dir_ / "Stale.ini") << "old";
    std::ofstream(dir_ / "drives/Secret.ini") << "outside the root";

    struct Case {
        const char* text;
        const char* reply;  // "" for none
    } const cases[] = {
        {"@LOT123+", "@LOT123+"},
        {"@LOT123", ""},
        {"DOWNLOADINI@Line2.ini+", "DOWNLOADINIOK"},
        {"DOWNLOADINI@Stale.ini+", "DOWNLOADINIFAIL"},
        {"DOWNLOADINI@..\\Secret.ini+", "DOWNLOADINIFAIL"},
        {"DOWNLOADINI@../Secret.ini+", "DOWNLOADINIFAIL"},
        {"DOWNLOADINI@+", "DOWNLOADINIFAIL"},
        {"#ENDRESULT%", ""},
        {"\x01\x02garbage\xff", ""},
    };
    for (const Case& c : cases) {
        const size_t before = fixture_.Received().size();
        const int sent = *c.reply ? fixture_.Count(c.reply) : 0;
        FixtureSays(c.text);
        if (*c.reply) {
            EXPECT_TRUE(fixture_.WaitFor(c.reply, 5000, sent + 1)) << c.text;
            EXPECT_EQ(fixture_.Received().size(), before + 1) << c.text;
            EXPECT_EQ(fixture_.Received().back(), c.reply) << c.text;
        } else {
            EXPECT_EQ(fixture_.Received().size(), before) << c.text << " has no answer";
        }
    }
    EXPECT_EQ(page_->ConfigPath(), std::string(page_->Paths().programFolder) + "\\Line2.ini");
    EXPECT_TRUE(page_->windowTitle().endsWith("___Line2.ini___"))
        << page_->windowTitle().toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Secret.ini"));
    EXPECT_EQ(g_MPRunning.load(), 0) << "nothing here starts a run";
}

// A configuration the fixture fetches is the one Start builds and runs: the
// firmware set, the run settings, the QC checks and the serial counter all
// come from it, never from the combo's configuration. It is the kit's
// production configuration with another firmware version and serial range.
class FetchedConfigTest : public FixtureRunTest {
  protected:
    static constexpr const char* kVersion = "V9.9.9Z";

    void WriteFetchedConfig() {
        std::filesystem::create_directories(dir_ / "drives/C");
        const std::string fetched = dir_ / "drives/C/Line2.ini";
        std::filesystem::copy_file(ConfigFile(), fetched);
        testpage::WriteKey(fetched, "TEST", "FIRMWAREVERSION", kVersion);
        testpage::WriteKey(fetched, "TEST", "SERIALBEGIN", "LN2612000001");
        testpage::WriteKey(fetched, "TEST", "SERIALEND", "LN2612999999");
        testpage::WriteKey(fetched, "TEST", "SERIALMASK", "LN##########");
        testpage::WriteKey(fetched, "TEST", "PhyLossLevel", "5");
        ASSERT_EQ(testsupport::GetPrivateProfileInt("QC", "CheckFWVer", 0, fetched.c_str()), 1);
    }
    // Fetches Line2.ini and starts the run on the drives, as the fixture does.
    // Each drive passes; on the plain road its QC checked the firmware
    // version it answers (the signed road's run has no QC step).
    void FetchAndRun(int ports, bool plain) {
        FixtureSays("DOWNLOADINI@Line2.ini+");
        ASSERT_TRUE(fixture_.WaitFor("DOWNLOADINIOK", 5000));
        FixtureSays("#NEXT%");
        FixtureSays("START_TEST");
        ASSERT_TRUE(PumpUntil([] { return g_MPRunning.load() != 0; }))
            << ::testing::PrintToString(Boxes());
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
        for (int port = 1; port <= ports; ++port) {
            SCOPED_TRACE(port);
            EXPECT_EQ(PortPassFail[port].load(), 1) << RowStatus(port);
            EXPECT_EQ(PortResultMark(port), 0);
            if (plain) {
                EXPECT_EQ(DriveFirmware(port), kVersion);
            }
        }
        EXPECT_EQ(BuildPortResultMask(), 0u);
        // The fetched file's counter gave the numbers; the combo's is untouched.
        const std::string fetched = dir_ / "Line2.ini";
        char next[32] = {};
        testsupport::GetPrivateProfileString("TEST", "SERIALBEGIN", "", next, sizeof next,
                                             fetched.c_str());
        char expected[32];
        std::snprintf(expected, sizeof expected, "LN2612%06d", ports + 1);
        EXPECT_EQ(std::string(next), expected);
        EXPECT_EQ(ConfigValue("SERIALBEGIN"), "VX2612000001");
        EXPECT_EQ(std::string(g_PortLaunch[1].serialNumber), "LN2612000001");
        // The list's choice stays a configuration of the list.
        char listed[64] = {};
        testsupport::GetPrivateProfileString("INITIAL", "LISTNO", "", listed, sizeof listed,
                                             (dir_ / "VUV_IR/Setting.set").c_str());
        EXPECT_EQ(std::string(listed), "FullProduction");
    }
    // The firmware revision the drive answers in IDENTIFY (words 23-26).
    std::string DriveFirmware(int port) {
        const std::vector<uint8_t> identify = DriveIdentify(port);
        if (identify.empty()) return "(no identify)";
        uint8_t text[8];
        CopyIdentifyFirmware(identify.data(), text);
        std::string version(reinterpret_cast<char*>(text), 8);
        while (!version.empty() && version.back() == ' ') version.pop_back();
        return version;
    }
};

TEST_F(FetchedConfigTest, TheFetchedConfigurationIsBuiltAndRunOnThePlainRoad) {
    AddDrive(1);
    AddDrive(2);
    SetDefault("ENABLECOMPORT", "1");
    WriteFetchedConfig();
    Init();
    ASSERT_TRUE(g_PLCLink.IsOpen());
    FetchAndRun(2, true);
    // The set in "\CSS\" is the fetched configuration's.
    std::string isp;
    ASSERT_TRUE(platform::fs::ReadFile(dir_ / "CSS/ISP7093.bin", isp));
    std::vector<CssBinRef> bins;
    auto* bytes = reinterpret_cast<uint8_t*>(isp.data());
    ASSERT_TRUE(ListCssBins(bytes, static_cast<uint32_t>(isp.size()), bins));
    const auto ispBin = std::find_if(bins.begin(), bins.end(),
                                     [](const CssBinRef& b) { return b.type == kBinIsp; });
    ASSERT_NE(ispBin, bins.end());
    uint8_t version[8];
    CopyIdentifyFirmware(bytes + ispBin->offset + ispBin->headerLength + kIdentifyAt, version);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(version), 8), std::string(kVersion) + " ");
}

// The signed road: the firmware pieces carry the fetched version (the signed
// build takes the version only when the pieces say the same), and the ports
// load the fetched file's records.
TEST_F(FetchedConfigTest, TheFetchedConfigurationIsBuiltAndRunOnTheSignedRoad) {
    ASSERT_TRUE(enginekit::SharedSignedImages().ok());
    AddDrive(1);
    SetDefault("ENABLECOMPORT", "1");
    testpage::WriteKey(dir_ / "VUV_IR/Setting.set", "OPTION", "Vavira", "1");
    WriteFetchedConfig();
    Init();
    SettingFlags.Vavira = 1;
    ASSERT_EQ(RunSecurityStartup(1), 1) << ::testing::PrintToString(Boxes());
    // After the start-up, which unpacks the firmware package over the pieces:
    // ISP pieces of the fetched version, with their keyed digests.
    std::string failure;
    const std::string revision = std::string(kVersion) + " ";
    for (const simkit::KitPiece& piece : simkit::MakeFirmwarePieces(
             simkit::DefaultFirmwareKitSources().keyDir, &failure, revision.c_str())) {
        if (piece.name != "ISP7093.bin" && piece.name != "ISP_SelfTest.bin") continue;
        ASSERT_TRUE(platform::fs::WriteFileAtomic(dir_ / ("Firmware/7093/OriginalFW/" + piece.name),
                                                  piece.data));
    }
    ASSERT_TRUE(failure.empty()) << failure;
    FetchAndRun(1, false);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Vx(1).state(), sim::VxFwState::kIsp);
    // The drive was set up with the fetched file's records (its PHY level).
    FirmwareSetConfig fetched;
    uint8_t options[2] = {};
    uint8_t keyRecord[kCodeKeyRecordSize] = {};
    ASSERT_TRUE(LoadFirmwareSetConfigFile(dir_ / "Line2.ini", fetched) &&
                BuildSignedRunRecords(fetched, options, keyRecord) == RunRecords::kBuilt);
    SettingFlags.Vavira = 0;
    ASSERT_EQ(fetched.options.PhyLossLevel, 5);
    bool keyed = false;
    for (const auto& r : Vx(1).received()) {
        if (r.sector[1] == 0x66 &&
            std::equal(r.sector.begin() + 16, r.sector.begin() + 256, keyRecord)) {
            keyed = true;
        }
    }
    EXPECT_TRUE(keyed) << "the pretest started with the fetched file's key record";
    // The signed ISP package is of the fetched version.
    std::string package;
    ASSERT_TRUE(
        platform::fs::ReadFile(dir_ / "File For Linux Tool/RSABin/ISPPKG_RSA.bin", package));
    ASSERT_GT(package.size(), 1024u + 352u);
    EXPECT_EQ(package.substr(1024 + 8, 8), revision);
    EXPECT_EQ(package.substr(1024 + 344, 8), revision);
}

TEST_F(FixtureRunTest, CloseApClosesTheProgramAndStartTestDuringARunIsIgnored) {
    Init();
    int closes = 0;
    page_->RunState().closeProgram = [&closes] { ++closes; };
    g_MPRunning = 1;
    page_->OnPLCCommand("START_TEST", "START_TEST");
    EXPECT_FALSE(page_->timerActive(tp::kTimerFixtureStart));
    page_->OnPLCCommand("DOWNLOADINI", "Line2.ini");
    EXPECT_EQ(page_->ConfigPath().find("Line2"), std::string::npos);
    g_MPRunning = 0;
    page_->OnPLCCommand("CLOSE_AP\r\n", "CLOSE_AP\r\n");
    page_->OnPLCCommand("CLOSE_AP", "CLOSE_AP");
    EXPECT_TRUE(PumpUntil([&] { return closes > 0; }, 2000));
    EXPECT_EQ(closes, 1);
}

TEST(FixtureTexts, TheTitleCarriesTheConfigurationNameWithinItsLength) {
    struct Case {
        const char* title;
        const char* path;
        std::string expected;
    } const cases[] = {
        // From the "_" on the title is blanks; the tag takes the end.
        {"Mastrel V1.2_Old", "C:\\Tool\\New.ini", "Mas___New.ini___"},
        {"Mastrel V1.2", "C:\\Tool\\a.ini",
         "Mastrel V1.2" + std::string(50 - 11, ' ') + "___a.ini___"},
        {"Mastrel_X", "NoBackslash.ini", "Mastrel_X"},
        {"Mastrel_X", "\\Root.ini", "Mastrel_X"},
        // The name is longer than the title: cut, never written before it.
        {"AB_", "C:\\VeryLongConfigurationName.ini", "___"},
        {"", "C:\\x.ini", std::string(39, ' ') + "___x.ini___"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleWithConfigName(c.title, c.path), c.expected) << c.title << " / " << c.path;
    }
    const std::string longTitle(300, 'T');
    EXPECT_EQ(TitleWithConfigName(longTitle, "C:\\n.ini").size(), 259u);
}

TEST(FixtureTexts, BareFileNamesOnly) {
    for (const char* good : {"Line2.ini", "a", "x y.ini", "A.B.C"})
        EXPECT_TRUE(IsBareFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "..\\x.ini", "../x.ini", "a/b.ini", "a\\b.ini",
                            "C:x.ini", "a..b", "tab\there"})
        EXPECT_FALSE(IsBareFileName(bad)) << bad;
    EXPECT_FALSE(IsBareFileName(std::string(201, 'n')));
}

TEST(FixtureTexts, StartTestResultHasAPositionForEach32) {
    uint8_t cards[kMaxPorts + 1] = {0, 1, 0, 1, 1};
    EXPECT_EQ(StartTestResultText(1, 4, cards), "@START_TEST_RES0200" + std::string(28, '2') + "+");
    EXPECT_EQ(StartTestResultText(0, 4, cards), "@START_TEST_RES1211" + std::string(28, '2') + "+");
    EXPECT_EQ(StartTestResultText(1, 99, cards).size(), std::string("@START_TEST_RES").size() + 33);
}

}  // namespace
}  // namespace runtest
