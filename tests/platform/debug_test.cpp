#include "platform/debug.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dbg = platform::debug;

namespace {

struct Capture {
    Capture() {
        dbg::SetSink([this](std::string_view t) { lines.emplace_back(t); });
    }
    ~Capture() { dbg::SetSink({}); }
    std::vector<std::string> lines;
};

TEST(DebugTest, LinesReachTheInstalledSinkWhole) {
    Capture cap;
    EXPECT_TRUE(dbg::Enabled());
    dbg::OutputDebugString("[Quorix] plain\n");
    dbg::OutputDebugStringF("%s=%d\n", "count", 7);
    std::string longText(5000, 'x');
    dbg::OutputDebugStringF("<%s>", longText.c_str());
    ASSERT_EQ(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[0], "[Quorix] plain\n");
    EXPECT_EQ(cap.lines[1], "count=7\n");
    EXPECT_EQ(cap.lines[2], "<" + longText + ">") << "long lines are not cut";
}

TEST(DebugTest, WithoutASinkOrEnvironmentNothingIsWritten) {
    // The suite runs with MASTREL_DEBUG empty.
    dbg::SetSink({});
    EXPECT_FALSE(dbg::Enabled());
    dbg::OutputDebugString("dropped");
}

TEST(DebugTest, ConcurrentWritersNeverInterleaveALine) {
    Capture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) dbg::OutputDebugStringF("port %d line %d\n", t, i);
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(cap.lines.size(), 1600u);
    for (const auto& line : cap.lines) {
        int port = -1, n = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "port %d line %d\n", &port, &n), 2) << line;
    }
}

}  // namespace
