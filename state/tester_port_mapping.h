// The tester port mapping of the QC and verification pages: a switch and,
// for each port a multi-port test fixture reports (1-16), the port number
// the scan gives its drive instead. Written by the pages from the tool state
// file, read by the scan.
#pragma once

#include <atomic>
#include <cstdint>

#include "state/limits.h"

extern std::atomic<int32_t> TesterPortMapOn;
// Entry 0 unused; entries 1-16 by the fixture's port number.
extern int32_t TesterPortMap[kMaxPorts + 1];

// Reads [TESTER_PORT_MAPPING] ENABLE_PORT_MAPPING and PORT1 .. PORT16 of the
// tool state file (default 0). A mapped port outside 1-16 is kept as read:
// the scan refuses a drive whose mapped port is not a port.
void LoadTesterPortMapping(const char* settingFile);
// Mapping off, every port unmapped (for tests).
void ResetTesterPortMapping();
