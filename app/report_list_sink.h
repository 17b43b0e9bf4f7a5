// The Test page's side of the engine's port events: each event becomes an
// update posted to the report list on the user-interface thread, with its
// values copied, so it stays valid after the port object is gone. Which list
// column shows which cell is decided here, from the page's column indexes.
#pragma once

#include <string>

#include "engine/port_events.h"

namespace controls {
class CReportListCtrl;
}
namespace ui {
class Dialog;
}

// A cell's text with its text colour (colorIndex < 0 leaves the colour).
void PostCellText(controls::CReportListCtrl* list, int row, int column, std::string text,
                  int colorIndex);

// The page whose timers the port threads arm and the port runs kill (the
// Test page registers itself; null while there is none).
void SetPortTimerOwner(ui::Dialog* page);
ui::Dialog* PortTimerOwner();
// Kills one of the owner's timers on its own thread.
void PostKillPortTimer(int timerId);

// The port events of a run shown in list (null: shown nowhere): the status
// in the status column, each cell in its column when that column is shown,
// and the end of the run kills the port's progress timer on the timer owner.
class ReportListSink final : public PortEventSink {
  public:
    explicit ReportListSink(controls::CReportListCtrl* list) : list_(list) {}

    void Status(int port, const std::string& text, int colorIndex) override;
    void Cell(int port, PortCell cell, const std::string& text) override;
    void ProgressDone(int port) override;
    // The result is already in the status cell, and the port's driver wakes
    // on the port object itself: nothing more to show.
    void Finished(int port, uint32_t stepCode, uint32_t errorCode) override;

  private:
    controls::CReportListCtrl* list_;
};
