// What a port's worker shows on the screen. Nothing here touches a widget on
// the worker's thread: each update is posted to the user-interface thread
// with its values copied, so it stays valid after the port object is gone.
#pragma once

#include <string>

namespace controls {
class CReportListCtrl;
}
namespace ui {
class Dialog;
}

// A cell's text with its text colour (colorIndex < 0 leaves the colour).
void PostCellText(controls::CReportListCtrl* list, int row, int column, std::string text,
                  int colorIndex);
// The in-cell progress bar of a row.
void PostCellProgress(controls::CReportListCtrl* list, int row, int position);

// The page whose timers the port threads arm and the engine kills (the Test
// page registers itself; null while there is none).
void SetPortTimerOwner(ui::Dialog* page);
ui::Dialog* PortTimerOwner();
// Kills one of the owner's timers on its own thread.
void PostKillPortTimer(int timerId);
