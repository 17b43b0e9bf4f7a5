// The Test page commanded by a fixture over a pseudo-terminal: its COM
// controls, the fixture's texts, a whole run it starts, and the power-off
// of a port that timed out.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "app/fixture_link.h"
#include "app/plc_link.h"
#include "sim/fixture/fixture_double.h"
#include "state/fixture_state.h"
#include "tests/core/app/run_fixture.h"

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
            platform::GetPrivateProfileInt("EXTRA", key, -1, (dir_ / "default.ini").c_str()));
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
