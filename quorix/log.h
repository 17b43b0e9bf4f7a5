// The library's diagnostics: "[Quorix]<text>\n" lines on the debugger output
// (platform::debug, whose sink tests replace).
#pragma once

namespace quorix {

void QuorixLog(const char* text);

}  // namespace quorix
