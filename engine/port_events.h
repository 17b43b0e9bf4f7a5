// What a port's worker tells the world about its run. The engine's status
// and result routines report here instead of writing a window's list: the
// window posts the events to its report list, tests record them, and a run
// with no one watching drops them. Events come from the port's worker thread
// and carry their values by copy; an implementation must not block the
// worker for long, and must never touch a widget on its thread.
#pragma once

#include <cstdint>
#include <string>

// The cells of a port's row that the engine fills besides its status, by what
// they hold (which list column shows them is the window's business).
enum class PortCell : int {
    kCapacity,
    kSerial,
    kParameter,
    // The identity-update run's model name and firmware revision.
    kModel,
    kFirmware,
};

class PortEventSink {
  public:
    virtual ~PortEventSink() = default;
    // The port's status text in a report-list colour index (the status,
    // pass and fail colours of result_codes.h).
    virtual void Status(int port, const std::string& text, int colorIndex) = 0;
    // A cell of the port's row; its colour is left as it is.
    virtual void Cell(int port, PortCell cell, const std::string& text) = 0;
    // A cell of the port's row by the list's own column index (a list whose
    // columns the writer knows); a sink without such columns drops it.
    virtual void ColumnText(int /*port*/, int /*column*/, const std::string& /*text*/) {}
    // The port's progress display is done: its run has ended.
    virtual void ProgressDone(int port) = 0;
    // The run ended with these codes; the last event of a run, sent just
    // before the port object's finished flag is raised.
    virtual void Finished(int port, uint32_t stepCode, uint32_t errorCode) = 0;
};

// A sink that drops every event (runs with no one watching, benchmarks, and
// every port object until its creator gives it another).
PortEventSink& DroppedPortEvents();
