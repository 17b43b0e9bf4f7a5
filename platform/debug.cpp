#include "platform/debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform::debug {

namespace {

struct SinkState {
    std::mutex mutex;
    Sink custom;
    bool resolved = false;
    FILE* file = nullptr;  // stderr or the MASTREL_DEBUG file
};

SinkState& State() {
    static SinkState state;
    return state;
}

// -1 unknown, 0 off, 1 on: lets the common "nobody listens" case skip formatting.
std::atomic<int> g_enabled{-1};

void ResolveEnvironment(SinkState& s) {
    if (s.resolved) return;
    s.resolved = true;
    const char* target = std::getenv("MASTREL_DEBUG");
    if (!target || !*target) return;
    if (std::string_view(target) == "stderr") {
        s.file = stderr;
    } else {
        s.file = std::fopen(target, "ab");
    }
}

}  // namespace

bool Enabled() {
    int e = g_enabled.load(std::memory_order_relaxed);
    if (e >= 0) return e == 1;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    ResolveEnvironment(s);
    e = (s.custom || s.file) ? 1 : 0;
    g_enabled.store(e, std::memory_order_relaxed);
    return e == 1;
}

void OutputDebugString(std::string_view text) {
    if (!Enabled()) return;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.custom) {
        s.custom(text);
    } else if (s.file) {
        std::fwrite(text.data(), 1, text.size(), s.file);
        std::fflush(s.file);
    }
}

void OutputDebugStringV(const char* format, va_list args) {
    if (!Enabled()) return;
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        OutputDebugString(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(static_cast<size_t>(n));
    OutputDebugString(big);
}

void OutputDebugStringF(const char* format, ...) {
    if (!Enabled()) return;
    va_list args;
    va_start(args, format);
    OutputDebugStringV(format, args);
    va_end(args);
}

void SetSink(Sink sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.custom = std::move(sink);
    ResolveEnvironment(s);
    g_enabled.store((s.custom || s.file) ? 1 : 0, std::memory_order_relaxed);
}

}  // namespace platform::debug
