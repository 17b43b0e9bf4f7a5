// The fixture link on a pseudo-terminal with the fixture double at the far
// end: the reader's texts and marks, the sends and their busy flag, and a
// close that never waits for ever.
#include "app/plc_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/fixture/fixture_double.h"
#include "state/fixture_state.h"
#include "ui/prompter.h"

namespace {

// A read window of 64 + 30 ms: a text sent, then a 250 ms gap, is one read.
constexpr int kGapMs = 250;

// Joins a link under test to a simulated fixture. SetUp points MASTREL_COM2 at the double's
// device, so opening port 2 reaches it. The owner that OpenRecording installs stores each text in
// handed_, and tests read it back through WaitHanded; mutex_ guards the list between the link's
// reader and the test.
class PLCLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fixture_.Open());
        ::setenv("MASTREL_COM2", fixture_.DevicePath().c_str(), 1);
        // Set before a test opens the link. The 1 and the 30 make the read window: 64 bytes at 1
        // ms each plus 30 ms is 94 ms, well inside the 250 ms gap, so two texts sent kGapMs apart
        // cannot fall into one read.
        link_.timeouts = {65535, 1, 30, 20, 10};
    }
    void TearDown() override {
        // Closed here rather than left to the members' destruction: the recording owner uses
        // handed_, changed_ and mutex_, which are declared after link_ and so are destroyed before
        // it.
        link_.Close();
        // The sleep hook is not part of link_, so it would otherwise carry over into the next
        // test.
        SetPLCSleep(nullptr);
        ::unsetenv("MASTREL_COM2");
    }

    // Opens the link with an owner that records what it is handed.
    void OpenRecording() {
        ASSERT_EQ(link_.Open(2,
                             [this](const PLCCommand& message) {
                                 std::lock_guard lock(mutex_);
                                 handed_.push_back(message);
                                 changed_.notify_all();
                             }),
                  1);
    }
    // Waits until the owner has been handed count texts.
    std::vector<PLCCommand> WaitHanded(size_t count) {
        std::unique_lock lock(mutex_);
        // Gives up after 10 seconds and returns whatever has arrived, so a caller must check the
        // size before it indexes the result. The count covers the whole test, as handed_ is not
        // emptied between waits.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return handed_.size() >= count; });
        return handed_;
    }

    sim::FixtureDouble fixture_;
    CPLCLink link_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PLCCommand> handed_;
};

TEST(PLCText, DownloadRequestsGiveTheCommandAndTheName) {
    struct Case {
        const char* text;
        const char* command;
        const char* second;
    } const cases[] = {
        {"DOWNLOADINI@Line2.ini+", "DOWNLOADINI", "Line2.ini"},
        {"xxDOWNLOADINI@a.ini+yy", "DOWNLOADINI", "a.ini"},
        {"DOWNLOADINI@+", "DOWNLOADINI", ""},
        {"DOWNLOADINI@a.ini", "DOWNLOADINI@a.ini", "DOWNLOADINI@a.ini"},
        {"DOWNLOADINI", "DOWNLOADINI", "DOWNLOADINI"},
        {"@a.ini+DOWNLOADINI", "@a.ini+DOWNLOADINI", "@a.ini+DOWNLOADINI"},
        {"START_TEST", "START_TEST", "START_TEST"},
    };
    for (const Case& c : cases) {
        const PLCCommand message = ParsePLCText(c.text);
        EXPECT_EQ(message.command, c.command) << c.text;
        EXPECT_EQ(message.second, c.second) << c.text;
    }
}

// The prompter is not passed to the link, yet it collects the link's messages, so it has to exist
// before the first Open.
TEST_F(PLCLinkTest, PortZeroAndAMissingPortDoNotOpen) {
    ui::ScriptedPrompter prompter;
    EXPECT_EQ(link_.Open(0, nullptr), 0);
    EXPECT_TRUE(prompter.shown().empty()) << "port 0 fails without a word";
    ::setenv("MASTREL_COM5", "/nonexistent/tty", 1);
    EXPECT_EQ(link_.Open(5, nullptr), 0);
    ::unsetenv("MASTREL_COM5");
    // Still one message in total: the one for port 5.
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "Open Com 5 Error");
    EXPECT_EQ(prompter.shown()[0].caption, "PLC");
    EXPECT_FALSE(link_.IsOpen());
    EXPECT_EQ(link_.SnedPLCCommand("POWEROFF"), 0) << "nothing to send on";
}

TEST_F(PLCLinkTest, EachReadIsOneTextAndTheMarksFollowTheFixtureKind) {
    OpenRecording();
    struct Case {
        std::string bytes;
        std::string command;  // what the owner is handed
        bool marksPort1;
    };
    // A mark needs "#NEXT%" or "#START%" somewhere in the text, even amid junk. The explicit
    // length 5 keeps the zero byte in the string; the owner gets the text up to it, "AB". Bytes
    // above 0x7F must come through unchanged.
    const std::vector<Case> cases = {
        {"#NEXT%", "#NEXT%", true},
        {"#START%", "#START%", true},
        {"junk#NEXT%junk", "junk#NEXT%junk", true},
        {"#ENDRESULT%", "#ENDRESULT%", false},
        {"START_TEST\r\n", "START_TEST\r\n", false},
        {std::string("AB\0CD", 5), "AB", false},
        {"\xff\xfe\x01\x80", "\xff\xfe\x01\x80", false},
        {"DOWNLOADINI@L.ini+", "DOWNLOADINI", false},
    };
    size_t handed = 0;
    for (const Case& c : cases) {
        // Cleared for each case, so that a mark left by an earlier text cannot pass for this
        // one's.
        g_Fixture.ready[1] = 0;
        fixture_.Send(c.bytes, kGapMs);
        const auto got = WaitHanded(++handed);
        ASSERT_EQ(got.size(), handed) << c.command;
        EXPECT_EQ(got.back().command, c.command);
        // Read with no further wait, which holds only if the reader sets the mark before it hands
        // the text to the owner.
        EXPECT_EQ(g_Fixture.ready[1].load(), c.marksPort1 ? 1 : 0) << c.command;
        EXPECT_TRUE(got.back().Live());
    }
    EXPECT_EQ(handed_.back().second, "L.ini");
    // These ports are not cleared in the loop, so a mark set by any of the cases would still show
    // here.
    for (int port = 2; port <= kMaxPorts; ++port) EXPECT_EQ(g_Fixture.ready[port].load(), 0);
}

// A read takes at most 64 bytes, so 150 bytes sent in one go arrive as 64 + 64 + 22.
TEST_F(PLCLinkTest, AnOverLongLineComesAsTextsOf64Bytes) {
    OpenRecording();
    fixture_.Send(std::string(150, 'Q'), kGapMs);
    const auto got = WaitHanded(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].command.size(), 64u);
    EXPECT_EQ(got[1].command.size(), 64u);
    EXPECT_EQ(got[2].command.size(), 22u);
}

// With multiPort set, "#NEXT%" is still handed to the owner but marks nothing, while "#START%"
// marks ports 1 to portCount, here 1 to 4, and leaves the rest at 0.
TEST_F(PLCLinkTest, AMultiPortFixtureStartsEveryPortAndIgnoresNext) {
    g_Fixture.multiPort = 1;
    g_Fixture.portCount = 4;
    OpenRecording();
    fixture_.Send("#NEXT%", kGapMs);
    WaitHanded(1);
    for (int port = 1; port <= kMaxPorts; ++port) EXPECT_EQ(g_Fixture.ready[port].load(), 0);
    fixture_.Send("#START%", kGapMs);
    WaitHanded(2);
    for (int port = 1; port <= kMaxPorts; ++port)
        EXPECT_EQ(g_Fixture.ready[port].load(), port <= 4 ? 1 : 0) << port;
}

TEST_F(PLCLinkTest, ASendIsWrittenWholeAndFreesTheBusyFlag) {
    OpenRecording();
    EXPECT_NE(link_.SnedPLCCommand("POWEROFF"), 0);
    EXPECT_NE(link_.SnedPLCCommand("@LOT42+"), 0);
    // Waiting for the second text ensures that both have arrived before the list is compared.
    ASSERT_TRUE(fixture_.WaitFor("@LOT42+", 5000));
    EXPECT_EQ(fixture_.Received(), (std::vector<std::string>{"POWEROFF", "@LOT42+"}));
    EXPECT_EQ(g_Fixture.busy.load(), 0u);
}

// The hook replaces the real sleep, so 10000 steps of 10 ms, 100 seconds in all, are counted
// without being waited for.
TEST_F(PLCLinkTest, ASendWaitsForTheBusyFlagTenThousandStepsThenGivesUp) {
    OpenRecording();
    // Static, so that the hooks can reach it without a capture.
    static std::atomic<int> sleeps;
    sleeps = 0;
    SetPLCSleep([](uint32_t ms) {
        EXPECT_EQ(ms, 10u);
        ++sleeps;
    });
    g_Fixture.busy = 1;
    EXPECT_EQ(link_.SnedPLCCommand("POWEROFF"), 0);
    EXPECT_EQ(sleeps.load(), 10000);
    EXPECT_EQ(g_Fixture.busy.load(), 1u) << "another sender's flag is left alone";

    // Freed during the wait: the send goes out.
    sleeps = 0;
    // The third sleep frees the flag. Exactly three sleeps then show that the sender looks at the
    // flag again after each step.
    SetPLCSleep([](uint32_t) {
        if (++sleeps == 3) g_Fixture.busy = 0;
    });
    EXPECT_NE(link_.SnedPLCCommand("POWEROFF"), 0);
    EXPECT_EQ(sleeps.load(), 3);
    EXPECT_TRUE(fixture_.WaitFor("POWEROFF", 5000));
}

TEST_F(PLCLinkTest, SendsFromManyThreadsNeverInterleave) {
    OpenRecording();
    // Yielding keeps the contending senders from spending 10 ms on each step of their wait.
    SetPLCSleep([](uint32_t) { std::this_thread::yield(); });
    std::vector<std::thread> senders;
    std::set<std::string> sent;
    for (int t = 0; t < 4; ++t) {
        // The numbers do not overlap between threads (0 to 19, 100 to 119, up to 319), which gives
        // 80 distinct texts.
        for (int k = 0; k < 20; ++k) sent.insert("@LOT" + std::to_string(t * 100 + k) + "+");
        senders.emplace_back([this, t] {
            for (int k = 0; k < 20; ++k) {
                const std::string text = "@LOT" + std::to_string(t * 100 + k) + "+";
                EXPECT_NE(link_.SnedPLCCommand(text.c_str()), 0);
            }
        });
    }
    for (auto& sender : senders) sender.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Joined senders have finished writing, but the double may still be reading, so its list is
    // polled until it is long enough or 10 seconds have passed.
    while (fixture_.Received().size() < sent.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto received = fixture_.Received();
    EXPECT_EQ(std::set<std::string>(received.begin(), received.end()), sent);
    // The set comparison finds a mixed or lost text; the count also finds one that was received
    // twice.
    EXPECT_EQ(received.size(), sent.size());
}

TEST_F(PLCLinkTest, AReplyComesThroughTheReaderAndNotToTheOwner) {
    OpenRecording();
    // Started before the send, because the send blocks until its reply comes and the answer
    // therefore needs a thread of its own.
    auto answer = std::async(std::launch::async, [this] {
        if (fixture_.WaitFor("STATUS?", 5000)) fixture_.Send("STATUS_OK");
    });
    char reply[126] = {};
    EXPECT_NE(link_.SnedPLCCommand("STATUS?", reply, sizeof reply), 0);
    answer.get();
    EXPECT_STREQ(reply, "STATUS_OK");
    fixture_.Send("#NEXT%", kGapMs);
    // A reply passed on to the owner would be the first entry here, ahead of "#NEXT%".
    const auto got = WaitHanded(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, "#NEXT%") << "the reply was not handed on";

    // No answer: the send fails after its reads, with an empty reply.
    std::strcpy(reply, "stale");
    EXPECT_EQ(link_.SnedPLCCommand("STATUS?", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "");
}

// The owner is held inside its callback while another thread closes the link. Close must return
// all the same, and the message must then report through Live() that its link is gone.
TEST_F(PLCLinkTest, CloseDoesNotWaitForAnOwnerThatIsStillHandlingAText) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> liveAfterClose{true};
    std::atomic<int> calls{0};
    ASSERT_EQ(link_.Open(2,
                         [&](const PLCCommand& message) {
                             // A promise may be set only once; a second call would throw, so only
                             // the first one signals.
                             if (calls++ == 0) entered.set_value();
                             // The owner's thread is the one closing.
                             released.wait();
                             liveAfterClose = message.Live();
                         }),
              1);
    fixture_.Send("START_TEST");
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto closing = std::async(std::launch::async, [&] { link_.Close(); });
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "Close waited for the owner";
    EXPECT_FALSE(link_.IsOpen());
    // Released only after Close has returned, so the owner's Live() is certain to be asked of a
    // closed link.
    release.set_value();
    // The reader ends by itself; the text it held is known to be stale.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The flag starts as true and turns false once the owner has stored its answer, so the loop
    // also waits for the callback to get that far.
    while (liveAfterClose && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(liveAfterClose.load());
    EXPECT_EQ(calls.load(), 1);
}

// The second Open comes with no Close between. Were the first reader still running, it could take
// the text or hand it over a second time. Closing twice is allowed, and a send afterwards returns
// 0.
TEST_F(PLCLinkTest, ReopeningClosesTheFirstReaderAndTheLineStillWorks) {
    OpenRecording();
    OpenRecording();
    fixture_.Send("#NEXT%", kGapMs);
    const auto got = WaitHanded(1);
    ASSERT_EQ(got.size(), 1u) << "one reader, one hand-over";
    link_.Close();
    link_.Close();
    EXPECT_EQ(link_.SnedPLCCommand("POWEROFF"), 0);
}

}  // namespace
