// A port's list row and tile during a scan or a run. Callable from any
// thread: the widgets are changed on the user-interface thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CTestPageDlg;

// The row's status text with its colour index, and the port's tile text,
// colour (0x00BBGGRR) and font size. An empty tile text with tileSize 0
// leaves the tile alone; a negative rowColor leaves the row alone. A tile
// that is set takes the bitmap set tileBitmap names (kTileBitmapReady or
// kTileBitmapEmpty; any other value keeps the tile's bitmap).
inline constexpr int kTileBitmapEmpty = 176;
inline constexpr int kTileBitmapReady = 177;
void UpdatePortItem(CTestPageDlg& page, int port, const std::string& rowText, int rowColor,
                    const std::string& tileText, uint32_t tileColor, int tileSize,
                    int tileBitmap = 0);
// The port's result mark (step code x 256 + error code) for the host's
// "@TEST_DONE" report.
void SetPortResultMark(int port, int stepCode, int errorCode);
int PortResultMark(int port);
// The run's verdict in the port's mark, booked once: false (the mark left
// as it is) when the host's time-out took the port first. Negative codes
// book the mark as it stands (a scan's failure).
bool BookPortResultMark(int port, int stepCode, int errorCode);
// The host's last lot takes the port's mark: FFFF (no result in that lot)
// unless the port's own run has booked its verdict, which then stays. A run
// still going on the port runs on, but its verdict no longer changes the
// mark. True when the port was marked.
bool HostLotPortResultMark(int port);
// The host's "@TIME_OUT+" for one port: the same, and the port is told to stop.
bool TimeOutPortResultMark(int port);
// A scan's mark for the port: written, unless the scan is the host's
// (forHost) and the host's lot has taken the port's mark, which the scan
// never writes over.
void ScanPortResultMark(int port, int stepCode, int errorCode, bool forHost);
// Held while the host's time-out marks the ports: a verdict being booked
// (its flag taken, its mark not yet written) ends first, so no port's mark
// changes under the report. The booking takes it for its two writes.
std::unique_lock<std::recursive_mutex> HoldResultMarkBooking();
