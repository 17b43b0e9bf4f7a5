/*
 * Supplies one shared sink without state that discards its events, built on first use and kept
 * until the program ends.
 */
#include "engine/port_events.h"

namespace {

class DroppingSink final : public PortEventSink {
  public:
    void Status(int, const std::string&, int) override {}
    void Cell(int, PortCell, const std::string&) override {}
    void ProgressDone(int) override {}
    void Finished(int, uint32_t, uint32_t) override {}
};

}  // namespace

PortEventSink& DroppedPortEvents() {
    static DroppingSink sink;
    return sink;
}
