// A port event sink that keeps what the engine reported, in order, for the
// checks of the engine's tests (events come from the worker's thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/port_events.h"

namespace enginetest {

struct PortEvent {
    enum Kind { kStatus, kCell, kProgressDone, kFinished };
    Kind kind = kStatus;
    int port = 0;
    std::string text;  // status or cell text
    int color = -1;    // the status colour
    PortCell cell = PortCell::kCapacity;
    uint32_t stepCode = 0;
    uint32_t errorCode = 0;
};

class RecordingSink final : public PortEventSink {
  public:
    void Status(int port, const std::string& text, int colorIndex) override {
        PortEvent e = Make(PortEvent::kStatus, port);
        e.text = text;
        e.color = colorIndex;
        Add(std::move(e));
    }
    void Cell(int port, PortCell cell, const std::string& text) override {
        PortEvent e = Make(PortEvent::kCell, port);
        e.cell = cell;
        e.text = text;
        Add(std::move(e));
    }
    void ProgressDone(int port) override { Add(Make(PortEvent::kProgressDone, port)); }
    void Finished(int port, uint32_t stepCode, uint32_t errorCode) override {
        PortEvent e = Make(PortEvent::kFinished, port);
        e.stepCode = stepCode;
        e.errorCode = errorCode;
        Add(std::move(e));
    }

    std::vector<PortEvent> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The texts of the events of one kind, in order.
    std::vector<std::string> Texts(PortEvent::Kind kind) const {
        std::vector<std::string> texts;
        for (const PortEvent& e : Events()) {
            if (e.kind == kind) texts.push_back(e.text);
        }
        return texts;
    }
    // The last text of a cell kind; "" when none came.
    std::string LastCell(PortCell cell) const {
        std::string text;
        for (const PortEvent& e : Events()) {
            if (e.kind == PortEvent::kCell && e.cell == cell) text = e.text;
        }
        return text;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    static PortEvent Make(PortEvent::Kind kind, int port) {
        PortEvent e;
        e.kind = kind;
        e.port = port;
        return e;
    }
    void Add(PortEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<PortEvent> events_;
};

}  // namespace enginetest
