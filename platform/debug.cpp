/*
 * Hands finished lines of diagnostic text to one process-wide target: a sink set in code, else the
 * stream or file that the environment names. The formatting calls end in OutputDebugString, which
 * writes under the mutex that also guards the shared state. An atomic copy of "is there a target"
 * lets callers return before they format or lock anything.
 */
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
    // Set on the first look at the environment; later changes of the variable have no effect.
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
        // When the file cannot be opened, file stays null and output counts as off.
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
    // Must come before the lock: Enabled may take the same mutex, which is not recursive.
    if (!Enabled()) return;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.custom) {
        // The sink runs with the mutex held, so it must not call SetSink or print through this
        // module.
        s.custom(text);
    } else if (s.file) {
        std::fwrite(text.data(), 1, text.size(), s.file);
        std::fflush(s.file);
    }
}

std::optional<std::string> FormatV(const char* format, va_list args) {
    // Most lines fit the stack buffer; longer ones are formatted a second time.
    char small[1024];
    va_list first;
    va_copy(first, args);
    const int n = std::vsnprintf(small, sizeof small, format, first);
    va_end(first);
    if (n < 0) return std::nullopt;
    // vsnprintf returns the length without the terminator: 1023 characters still fit, 1024 go to
    // the second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_list second;
    va_copy(second, args);
    std::vsnprintf(big.data(), big.size(), format, second);
    va_end(second);
    big.resize(static_cast<size_t>(n));
    return big;
}

void OutputDebugStringV(const char* format, va_list args) {
    if (!Enabled()) return;
    if (auto text = FormatV(format, args)) OutputDebugString(*text);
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
