/*
 * Sends diagnostic text to the debugger output, a log file or a message box, and keeps no state
 * between calls. Tracing depends on platform::debug::Enabled and the port log on ENDEBUGLOG, while
 * a hex dump checks neither.
 */
#include "devio/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/debug.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

void TraceLog(const char* format, ...) {
    if (format == nullptr || !platform::debug::Enabled()) return;
    va_list args;
    va_start(args, format);
    std::optional<std::string> line = platform::debug::FormatV(format, args);
    va_end(args);
    if (!line) return;
    // Callers write bare lines; ending them keeps a shared log readable.
    if (line->empty() || line->back() != '\n') line->push_back('\n');
    platform::debug::OutputDebugString(*line);
}

int WritePortLog(platform::fs::FileHandle file, const void* text, uint32_t length) {
    // With the log off this is a success before the handle is looked at, so a port without an open
    // log file still gets 1.
    if (!SettingFlags.ENDEBUGLOG) return 1;
    if (file == platform::fs::kInvalidFileHandle || file < 0) return 0;
    if (length == 0) return 1;
    if (text == nullptr) return 0;
    uint32_t written = 0;
    return platform::fs::WriteFile(file, text, length, &written) ? 1 : 0;
}

void ShowHexDump(const uint8_t* bytes, uint32_t count, int toBox) {
    std::string text;
    // Five characters a byte ("0x0A ") and two for the CR LF: 16 bytes reserve 82.
    text.reserve(static_cast<size_t>(count) * 5 + 2);
    for (uint32_t i = 0; bytes != nullptr && i < count; ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "0x%.2X ", bytes[i]);
        text += item;
    }
    text += "\r\n";
    if (toBox) {
        ui::MessageBox(text, "Mastrel");
    } else {
        platform::debug::OutputDebugString(text);
    }
}
