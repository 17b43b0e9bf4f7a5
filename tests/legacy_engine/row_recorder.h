// A legacy job's row as a page would see it: every status text with its
// colour and every cell, in order.
#pragma once

#include <string>
#include <vector>

#include "engine/port_events.h"

namespace legacytest {

class RowRecorder : public PortEventSink {
  public:
    struct StatusWrite {
        int port;
        std::string text;
        int color;
    };
    struct CellWrite {
        int port;
        PortCell cell;
        std::string text;
    };
    void Status(int port, const std::string& text, int color) override {
        statuses.push_back({port, text, color});
    }
    void Cell(int port, PortCell cell, const std::string& text) override {
        cells.push_back({port, cell, text});
    }
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}

    std::vector<StatusWrite> statuses;
    std::vector<CellWrite> cells;
};

}  // namespace legacytest
