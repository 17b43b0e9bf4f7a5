// The debugger output of the program: diagnostic lines that a Windows build
// would send to an attached debugger. MASTREL_DEBUG chooses where they go:
// unset or empty discards them, "stderr" prints them, any other text names a
// file to append to. Tests capture them with SetSink.
#pragma once

#include <cstdarg>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::debug {

void OutputDebugString(std::string_view text);
void OutputDebugStringF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OutputDebugStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The printf-style text, however long; nothing when it cannot be formatted
// (e.g. a wide character with no narrow form). args is left for the caller.
std::optional<std::string> FormatV(const char* format, va_list args)
    __attribute__((format(printf, 1, 0)));

// True when a line would go anywhere; callers skip formatting otherwise.
bool Enabled();

using Sink = std::function<void(std::string_view)>;
// Replaces the sink (tests); an empty function returns to the MASTREL_DEBUG rule.
void SetSink(Sink sink);

}  // namespace platform::debug
