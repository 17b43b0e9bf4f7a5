// Diagnostic output: the trace route, the per-port debug log and hex dumps.
#pragma once

#include <cstdint>

#include "platform/fs.h"

// printf-style diagnostic line to the debugger output (a line end is added
// when the text has none).
void TraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes length bytes of text at the file's position when [FUNCTION]
// ENDEBUGLOG is on. 1 when the log is off or all bytes were written; 0 for an
// invalid handle or a failed write. The handle stays open.
int WritePortLog(platform::fs::FileHandle file, const void* text, uint32_t length);

// "0x%.2X " for each byte, then CR LF, in a message box (toBox) or to the
// debugger output.
void ShowHexDump(const uint8_t* bytes, uint32_t count, int toBox);
