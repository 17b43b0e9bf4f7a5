// The bulk pipes of a test fixture or USB bridge for the older generation's
// bulk road: the device on a hub port, found in the USB tree, with its two
// bulk endpoints opened as the legacy transport's read and write pipes.
#pragma once

#include "devio/legacy_transport.h"

// PIPE00 and PIPE01 of the device on port `port` of the hub that hubPath
// names ("\\.\" and the hub's driver key, as the port map names hubs): its
// first interface's first two bulk endpoints, in the order the device lists
// them. 1 with both pipes (close each with CloseFixturePipe), or 0 with
// both nullptr and GetLastError() set (2: no such device or pipes).
int OpenFixturePipes(UsbPipeHandle* pipe0, UsbPipeHandle* pipe1, const char* hubPath, int port);
// The same pipes: each of their transfers ends within its own time-out, as
// a caller waiting on an overlapped transfer would have it.
int OpenFixturePipesOverlapped(UsbPipeHandle* pipe0, UsbPipeHandle* pipe1, const char* hubPath,
                               int port);
// Closes a pipe of the two; nullptr is nothing.
void CloseFixturePipe(UsbPipeHandle pipe);
