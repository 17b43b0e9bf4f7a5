/*
 * Formats diagnostic text into a prefixed line and hands it to the debugger output when that is
 * enabled.
 */
#include "quorix/log.h"

#include <cstdio>

#include "platform/debug.h"

namespace quorix {

void QuorixLog(const char* text) {
    if (!platform::debug::Enabled()) return;
    char line[2048];
    const int n = std::snprintf(line, sizeof line, "[Quorix]%s\n", text);
    if (n < 0) return;
    // snprintf reports the length before truncation, so it is capped at 2047.
    const size_t length =
        static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    platform::debug::OutputDebugString(std::string_view(line, length));
}

}  // namespace quorix
