#include "platform/debug.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

struct TwoFormats {
    std::optional<std::string> first, second;
};

// Formats twice from the same va_list: FormatV must leave it for its caller.
TwoFormats FormatTwice(const char* format, ...) __attribute__((format(printf, 1, 2)));
TwoFormats FormatTwice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TwoFormats result{dbg::FormatV(format, args), dbg::FormatV(format, args)};
    va_end(args);
    return result;
}

TEST(DebugTest, FormatVGivesTheWholeTextAtEveryLength) {
    // Results around the 1024-byte stack buffer, and well past it.
    for (size_t total : {3u, 4u, 1022u, 1023u, 1024u, 1025u, 5000u}) {
        std::string filler(total - 3, 'a');
        for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>('a' + i % 26);
        const TwoFormats result = FormatTwice("%s|%d", filler.c_str(), 42);
        ASSERT_TRUE(result.first.has_value()) << total;
        EXPECT_EQ(*result.first, filler + "|42") << total;
        EXPECT_EQ(result.second, result.first) << "the va_list was used up at " << total;
    }
}

TEST(DebugTest, AFormatThatFailsGivesNothingAndWritesNothing) {
    // A lone surrogate has no narrow form, so the format fails.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(FormatTwice("x%lsy", bad).first, std::nullopt);
    Capture cap;
    dbg::OutputDebugStringF("x%lsy", bad);
    EXPECT_TRUE(cap.lines.empty());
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
