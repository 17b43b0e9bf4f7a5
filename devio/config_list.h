#pragma once

#include <cstddef>

// The production configurations found under "<program folder>\Config\": names
// without their extension. Entries are allocated on first use and kept for the
// process; filled and read on the user-interface thread only.
inline constexpr int kConfigListMax = 100;
inline constexpr size_t kConfigNameSize = 260;
extern char* g_ConfigList[kConfigListMax];
extern int g_ConfigCount;

// Fills g_ConfigList from "<program folder>\Config\*.ini" without touching the
// current directory. 1, or 0 after an error box.
int ListConfigIniFiles();
